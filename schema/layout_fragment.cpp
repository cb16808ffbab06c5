// Fragment layout of the "fragment by" clause of tables and indexes: one
// fragment expression per line, the extent clause after it; and the index
// layout, which sets the clause apart from the CREATE INDEX text.
#include <string.h>

#include "schema/layout.h"

namespace schema_layout {

namespace {

// Position of the first occurrence of word at or after from, or s.n.
size_t find(span s, size_t from, const char* word) {
  size_t w = strlen(word);
  for (size_t i = from; i + w <= s.n; i++) {
    if (s.p[i] == word[0] && memcmp(s.p + i + 1, word + 1, w - 1) == 0) return i;
  }
  return s.n;
}

// A plain character of the expression list.
void plain_char(span s, size_t i, int* column) {
  size_t len = char_len(s, i);
  char c = s.p[i];
  emit_bytes(s, i, len);
  *column += static_cast<int>(len);
  if (c == '\n') *column = 0;
  if (*column > 60 && c == ' ') {
    emit("\n");
    emit_blanks(14);
    *column = 14;
  }
}

}  // namespace

int fragment_layout(span s) {
  static const char head[] = "fragment by ";  // the callers found it here
  static const char expression[] = "fragment by expression ";
  // 1. The extent clause is kept apart; the clause ends one byte before it.
  span extent{nullptr, 0};
  size_t at = find(s, 0, "extent size");
  if (at < s.n) {
    extent = span{s.p + at, s.n - at};
    s.n = at > 0 ? at - 1 : 0;
  }
  int result = 0;
  emit("  fragment by ");
  // The clause begins "fragment by "; a shorter text has no rest.
  size_t rest = sizeof head - 1;
  if (rest > s.n) rest = s.n;
  if (rest < s.n && s.p[rest] == 'r') {
    // 3. Round robin: the rest wrapped.
    result = wrapped_layout(span{s.p + rest, s.n - rest});
  } else {
    // 4. One expression per line.
    emit("expression \n    ");
    int column = 4;
    int depth = 0;
    size_t i = starts_with(s, 0, expression) ? sizeof expression - 1 : rest;
    while (i < s.n) {
      char c = s.p[i];
      if (c == '\'' || c == '"') {
        i = copy_literal(s, i, &column);
        if (i >= s.n) break;
        plain_char(s, i, &column);
        i++;
      } else if (c == '(') {
        depth++;
        if (column == 60) {
          emit("\n    ");
          column = 4;
        }
        emit("(");
        column++;
        i = skip_space(s, i + 1);
      } else if (c == ')') {
        depth--;
        plain_char(s, i, &column);
        i++;
      } else if (c == ',' && depth == 0) {
        emit(",\n    ");
        column = 4;
        i = skip_space(s, i + 1);
      } else {
        size_t len = char_len(s, i);
        plain_char(s, i, &column);
        i += len;
      }
    }
    emit("\n");
  }
  // 5. and 6.
  if (extent.p != nullptr) {
    emit("  ");
    emit_bytes(extent, 0, extent.n);
  }
  emit("\n");
  if (result != 0) return -1;
  return aborted();
}

int index_layout(span s) {
  size_t at = find(s, 0, "fragment by");
  span statement = s;
  if (at < s.n) statement.n = at > 0 ? at - 1 : 0;
  if (wrapped_layout(statement) != 0) return -1;
  if (at < s.n) return fragment_layout(span{s.p + at, s.n - at});
  return 0;
}

}  // namespace schema_layout
