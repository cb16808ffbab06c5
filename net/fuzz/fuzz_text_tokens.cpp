// Splits arbitrary bytes as a text connect request line.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "net/asf_text_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> line(data, data + size);
  line.push_back(0);
  asf_buffer b;
  memset(&b, 0, sizeof b);
  b.base = b.data = line.data();
  b.length = static_cast<unsigned>(size);
  b.capacity = static_cast<unsigned>(size + 1);
  char* tokens[64];
  int n = asf_text_tokens(&b, tokens, 64);
  for (int i = 0; i < n; ++i) {
    // Every token lies inside the line, is terminated there and holds no
    // separator.
    if (tokens[i] < reinterpret_cast<char*>(line.data()) ||
        tokens[i] >= reinterpret_cast<char*>(line.data()) + size)
      __builtin_trap();
    if (strchr(tokens[i], ' ') || strchr(tokens[i], '\n') || tokens[i][0] == '\0') __builtin_trap();
  }
  return 0;
}
