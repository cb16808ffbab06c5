// The tokenizer of the text connect request.
#include "net/asf_text_tokens.h"

extern "C" int asf_text_tokens(asf_buffer* b, char** tokens, int max) {
  if (!b || !b->data || !tokens || max < 0) return -1;
  if (b->data[b->length] != '\0') return -1;
  char* p = reinterpret_cast<char*>(b->data);
  char* end = p + b->length;
  int count = 0;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\n')) *p++ = '\0';
    if (p >= end) break;
    if (*p == '\0') return -1;  // a NUL inside the line: not a text line
    if (count == max) return -1;
    tokens[count++] = p;
    while (p < end && *p != ' ' && *p != '\n') {
      if (*p == '\0') return -1;
      ++p;
    }
  }
  return count;
}
