// Wrapped layout: the text on lines of about 60 columns, broken after a
// blank or comma or before a quote, continuation lines indented by four
// blanks more than the text's own indentation; string literals are never
// broken.  Also the view and text-lines layouts built on it.
#include <string.h>

#include "schema/layout.h"

namespace schema_layout {

namespace {

void line_break(int indent, int* column) {
  emit("\n    ");
  emit_blanks(indent);
  *column = indent + 5;
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

}  // namespace

int wrapped_layout(span s) {
  int indent = static_cast<int>(skip_space(s, 0));
  int column = 2;
  size_t i = 0;
  while (i < s.n) {
    char c = s.p[i];
    if (is_quote(c)) {
      i = copy_literal(s, i, &column);
      if (i >= s.n) break;
      emit_bytes(s, i, 1);
      i++;
      if (column > 60) {
        line_break(indent, &column);
      } else {
        column++;
      }
      continue;
    }
    if (column > 60) {
      // The rest of the word, then its blank or comma; a quote waits.
      size_t j = i;
      while (j < s.n && !is_space(s, j) && s.p[j] != ',' && !is_quote(s.p[j])) j += char_len(s, j);
      if (j < s.n && !is_quote(s.p[j])) j += char_len(s, j);
      emit_bytes(s, i, j - i);
      // The break stands for the white space that follows (so a text laid
      // out before is laid out the same again), and none ends a text.
      i = skip_space(s, j);
      if (i < s.n) line_break(indent, &column);
      continue;
    }
    size_t len = char_len(s, i);
    emit_bytes(s, i, len);
    column += static_cast<int>(len);
    i += len;
  }
  emit("\n");
  return aborted();
}

int view_layout(span s) {
  static const char marker[] = " select ";
  for (size_t i = 0; i + sizeof marker - 1 <= s.n; i++) {
    if (memcmp(s.p + i, marker, sizeof marker - 1) == 0) {
      // White space before the select part gives way to the line break.
      size_t head = i;
      while (head > 0 && is_space(s, head - 1)) head--;
      emit_bytes(s, 0, head);
      emit(" \n  ");
      return wrapped_layout(span{s.p + i + 1, s.n - i - 1});
    }
  }
  // No select part to set apart: the whole text wrapped.
  return wrapped_layout(s);
}

int text_lines_layout(span s) {
  size_t start = 0;
  while (start < s.n) {
    const void* nl = memchr(s.p + start, '\n', s.n - start);
    size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - s.p) : s.n;
    span line{s.p + start, end - start};
    size_t first = skip_space(line, 0);
    if (starts_with(line, first, "--")) {
      emit_bytes(line, 0, line.n);
      emit("\n");
    } else {
      wrapped_layout(line);
    }
    start = end + 1;
  }
  emit("\n");
  return 0;
}

}  // namespace schema_layout
