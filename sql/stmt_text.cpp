// Statement text as a NULL-terminated array of pieces: the record's own
// copy (trailing blanks of the last piece cut), comparison and release.
#include <string.h>

#include "sql/sql_alloc.h"
#include "sql/stmt.h"

extern "C" int sql_text_copy(char* const* pieces, char*** out) {
  *out = nullptr;
  // A null text is no error: *out stays null and the result is 0.
  if (pieces == nullptr) return 0;
  size_t n = 0;
  while (pieces[n] != nullptr) n++;
  // The extra zeroed slot is the terminator, and it also lets sql_text_free stop at the right
  // place when copying a piece fails.
  auto** copy = static_cast<char**>(sql_calloc(n + 1, sizeof(char*)));
  if (copy == nullptr) return -1;
  for (size_t i = 0; i < n; i++) {
    size_t len = strlen(pieces[i]);
    if (i + 1 == n) {
      while (len > 0 && pieces[i][len - 1] == ' ') len--;
    }
    copy[i] = sql_strndup(pieces[i], len);
    if (copy[i] == nullptr) {
      sql_text_free(copy);
      return -1;
    }
  }
  *out = copy;
  return 0;
}

extern "C" int sql_text_equal(char* const* a, char* const* b) {
  // Two null texts count as different.
  if (a == nullptr || b == nullptr) return 0;
  size_t i = 0;
  for (; a[i] != nullptr && b[i] != nullptr; i++) {
    if (strcmp(a[i], b[i]) != 0) return 0;
  }
  // Both must end together. Pieces are compared one to one, so {"ab"} and {"a", "b"} differ
  // although they join to the same text.
  return a[i] == nullptr && b[i] == nullptr;
}

extern "C" void sql_text_free(char** pieces) {
  if (pieces == nullptr) return;
  for (size_t i = 0; pieces[i] != nullptr; i++) sql_mem_free(pieces[i]);
  sql_mem_free(pieces);
}
