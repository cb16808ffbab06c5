// Table layout of CREATE TABLE and ALTER TABLE texts: one column or
// constraint per line inside the outer parentheses, default and check
// markers on lines of their own, long lines broken after a blank, and the
// fragmentation clause handed to the fragment layout.
#include "schema/layout.h"

namespace schema_layout {

int table_layout(span s) {
  int column = 0;
  int depth = 0;
  bool plain = false;
  size_t i = 0;
  while (i < s.n) {
    // 1. Single-quoted literals pass through whole.
    while (i < s.n && s.p[i] == '\'') {
      emit_bytes(s, i, 1);
      column++;
      i++;
      while (i < s.n && s.p[i] != '\'') {
        size_t len = char_len(s, i);
        emit_bytes(s, i, len);
        column += char_width(s, i);
        i += len;
      }
      if (i < s.n) {
        emit_bytes(s, i, 1);
        column++;
        i++;
      }
    }
    if (i >= s.n) break;
    char c = s.p[i];
    if (c == '(') {  // 2.
      if (depth++ == 0) {
        if (plain) {
          emit("(");
          i++;
        } else {
          emit("\n  (\n    ");
          column = 4;
          i = skip_space(s, i + 1);
        }
        continue;
      }
    } else if (c == ')') {  // 3.
      if (--depth == 0) {
        if (plain) {
          emit(")");
        } else {
          emit("\n  )");
          column = 2;
        }
        i++;
        continue;
      }
    } else if (c == ',' && depth == 1) {  // 4.
      emit(",\n    ");
      column = 4;
      i = skip_space(s, i + 1);
      continue;
    } else {  // 5.
      if (starts_with(s, i, "#default#")) {
        emit("\n        ");
        emit("default");
        column = 15;
        i += 9;
      }
      if (starts_with(s, i, "#check#")) {
        emit("\n    ");
        emit("check");
        column = 9;
        i += 7;
      }
      if (starts_with(s, i, "fragment by")) {
        emit("\n");
        fragment_layout(span{s.p + i, s.n - i});
        break;
      }
      if (i >= s.n) break;
    }
    // 6. A plain character.
    size_t len = char_len(s, i);
    c = s.p[i];
    emit_bytes(s, i, len);
    column += char_width(s, i);
    if (c == '\'' || c == '"') plain = !plain;
    if (c == '\n') column = 0;
    if (column > 80 && c == ' ' && depth != 3) {
      emit("\n");
      emit_blanks(14);
      column = 14;
    }
    i += len;
  }
  emit("\n");
  return aborted();
}

}  // namespace schema_layout
