// The reserved words that a cursor name is checked against when DBANSIWARN
// is set: a sorted table searched by binary search.
#include <string.h>

#include "base/text_util.h"
#include "sql/runtime.h"
#include "sql/stmt.h"

namespace {

// The words must stay in lower case and in ascending strcmp order, or the binary search would miss
// some. The closing null ends the count.
const char* const reserved_words[] = {
    "all",       "and",      "any",     "as",         "asc",       "authorization",
    "avg",       "begin",    "between", "by",         "char",      "character",
    "check",     "close",    "cobol",   "commit",     "continue",  "count",
    "create",    "current",  "cursor",  "dec",        "decimal",   "declare",
    "default",   "delete",   "desc",    "distinct",   "double",    "end",
    "escape",    "exec",     "exists",  "fetch",      "float",     "for",
    "foreign",   "fortran",  "found",   "from",       "go",        "goto",
    "grant",     "group",    "having",  "in",         "indicator", "insert",
    "int",       "integer",  "into",    "is",         "key",       "language",
    "like",      "max",      "min",     "module",     "not",       "null",
    "numeric",   "of",       "on",      "open",       "option",    "or",
    "order",     "pascal",   "pli",     "precision",  "primary",   "privileges",
    "procedure", "public",   "real",    "references", "rollback",  "schema",
    "section",   "select",   "set",     "smallint",   "some",      "sql",
    "sqlcode",   "sqlerror", "sum",     "table",      "to",        "union",
    "unique",    "update",   "user",    "values",     "view",      "whenever",
    "where",     "with",     "work",    nullptr};

// Size of the copy with its NUL, so names of up to 31 characters are looked up.
enum { kWordMax = 32 };

}  // namespace

// The words are counted once for a thread block; 0 there means not counted yet.
extern "C" int sql_reserved_word_count(void) {
  sql_thread_block* tb = sql_thread_block_get();
  if (tb->reserved_count == 0) {
    int n = 0;
    while (reserved_words[n] != nullptr) n++;
    tb->reserved_count = n;
  }
  return tb->reserved_count;
}

// Returns 0 for a reserved word and -1 for anything else, including a null, empty or overlong
// name.
extern "C" int sql_is_reserved_word(const char* name) {
  if (name == nullptr) return -1;
  size_t len = strlen(name);
  if (len == 0 || len >= kWordMax) return -1;
  char word[kWordMax];
  // The lower-case conversion works on a copy, which leaves the caller's name as it is.
  memcpy(word, name, len + 1);
  text_to_lower(word);
  int low = 0, high = sql_reserved_word_count() - 1;
  while (low <= high) {
    // Among the 99 words, "SELECT" is compared first with integer at 49, then with real at 74 and
    // sum at 86, and is found at 79.
    int mid = low + (high - low) / 2;
    int c = strcmp(reserved_words[mid], word);
    if (c == 0) return 0;
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return -1;
}
