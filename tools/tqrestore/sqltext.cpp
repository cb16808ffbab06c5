// SQL text scanners of the import: procedure ends, CREATE TABLE clauses.
#include "tools/tqrestore/sqltext.h"

#include <ctype.h>
#include <string.h>

#include "tools/tqrestore/imp_hooks.h"

namespace {

// Scans SQL text in two ways and keeps no state between calls. The procedure scanners go byte by
// byte below a limit: sqltext_procedure_complete takes tokens from sqltext_procedure_token and
// starts from the beginning each time. The clause search walks terminated text by whole characters
// through step and the tests of imp_chars, so a trailing byte of a long character is not taken for
// a quote or a parenthesis.
const unsigned char* u(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

// strnlen keeps the step from looking past the terminator. Callers test for the terminator first,
// and their loops rely on a step of at least 1.
int step(const char* p) { return imp_char_step(p, strnlen(p, 4)); }

bool blank_at(const char* p) {
  if (*p == '\0') return false;
  return imp_chars()->is_space(u(p), step(p)) != 0;
}

bool c_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Prefix comparison without case of an ASCII word, within limit.
bool word_at(const char* text, int pos, int limit, const char* word) {
  // Only the text is folded, so word must be given in lower case.
  int n = static_cast<int>(strlen(word));
  if (limit - pos < n) return false;
  for (int i = 0; i < n; i++)
    if (tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
  return true;
}

// Skips white space and "{...}" and "--" comments below limit; false when
// a brace comment is not closed.
bool skip_space_comments(const char* text, int limit, int* pos) {
  int p = *pos;
  for (;;) {
    while (p < limit && c_space(text[p])) p++;
    if (p < limit && text[p] == '{') {
      // Brace comments do not nest: the first closing brace ends the comment.
      const void* close = memchr(text + p, '}', static_cast<size_t>(limit - p));
      if (close == nullptr) {
        *pos = limit;
        return false;
      }
      p = static_cast<int>(static_cast<const char*>(close) - text) + 1;
      continue;
    }
    if (p + 1 < limit && text[p] == '-' && text[p + 1] == '-') {
      while (p < limit && text[p] != '\n') p++;
      continue;
    }
    break;
  }
  *pos = p;
  return true;
}

bool ident_byte(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

extern "C" int sqltext_procedure_token(const char* text, int limit, int* pos) {
  int p = *pos;
  while (p < limit && c_space(text[p])) p++;
  if (p >= limit) {
    *pos = p;
    return SQLTOK_LIMIT;
  }
  if (text[p] == '"' || text[p] == '\'') {
    char q = text[p++];
    while (p < limit) {
      // A doubled quote stays inside the literal. In 'it''s' the quotes at 3 and 4 are passed
      // together and the one at 6 closes it, leaving p at 7. Words and semicolons inside thus
      // never reach the caller as tokens.
      if (text[p] == q) {
        if (p + 1 < limit && text[p + 1] == q) {
          p += 2;
          continue;
        }
        p++;
        break;
      }
      p++;
    }
    *pos = p;
    return SQLTOK_OTHER;
  }
  if (!skip_space_comments(text, limit, &p)) {
    *pos = p;
    return SQLTOK_OPEN_COMMENT;
  }
  if (p >= limit) {
    *pos = p;
    return SQLTOK_LIMIT;
  }
  if (word_at(text, p, limit, "end")) {
    *pos = p + 3;
    return SQLTOK_END;
  }
  if (word_at(text, p, limit, "procedure")) {
    *pos = p + 9;
    return SQLTOK_PROCEDURE;
  }
  if (text[p] == ';') {
    *pos = p + 1;
    return SQLTOK_SEMICOLON;
  }
  if (text[p] == '"' || text[p] == '\'') {  // a quote after a comment
    *pos = p;
    // Now *pos is on the quote itself, so the call goes straight to the quoted branch and does not
    // recurse again.
    return sqltext_procedure_token(text, limit, pos);
  }
  int start = p;
  while (p < limit && !c_space(text[p]) && text[p] != ';' && text[p] != '{' && text[p] != '"' &&
         text[p] != '\'' && !(text[p] == '-' && p + 1 < limit && text[p + 1] == '-'))
    p++;
  if (p == start) p++;
  *pos = p;
  return SQLTOK_OTHER;
}

extern "C" int sqltext_procedure_complete(const char* text, int n) {
  int p = 0;
  while (p < n && c_space(text[p])) p++;
  if (!word_at(text, p, n, "create")) return 0;
  p += 6;
  // Inside an open comment the kind of statement is still unknown, so more text is asked for.
  if (!skip_space_comments(text, n, &p)) return 1;
  if (word_at(text, p, n, "dba") && (p + 3 >= n || !ident_byte(text[p + 3]))) {
    p += 3;
    if (!skip_space_comments(text, n, &p)) return 1;
  }
  if (!word_at(text, p, n, "procedure")) return 0;
  p += 9;
  bool end_seen = false;
  int last = SQLTOK_OTHER, prev = SQLTOK_OTHER;
  while (p < n) {
    int t = sqltext_procedure_token(text, n, &p);
    if (t == SQLTOK_LIMIT || t == SQLTOK_OPEN_COMMENT) {
      if (t == SQLTOK_OPEN_COMMENT) last = t;
      break;
    }
    if (t == SQLTOK_PROCEDURE && prev == SQLTOK_END) end_seen = true;
    prev = t;
    last = t;
  }
  // A semicolon inside the body is not enough: "end" directly followed by "procedure" must have
  // come before, and the semicolon must be the last token. "create procedure p() end procedure"
  // gives 1, and with ";" added 0. A closed comment after the semicolon leaves last as it was.
  return end_seen && last == SQLTOK_SEMICOLON ? 0 : 1;
}

extern "C" const char* sqltext_skip_blanks(const char* p) {
  while (blank_at(p)) p += step(p);
  return p;
}

extern "C" const char* sqltext_skip_quoted(const char* p) {
  char q = *p;
  if (q == '\0') return p;
  p++;
  while (*p != '\0') {
    if (*p == q) {
      if (p[1] == q) {
        p += 2;
        continue;
      }
      return p;
    }
    p += step(p);
  }
  return p;
}

extern "C" const char* sqltext_skip_token(const char* p) {
  if (*p == '\0') return p;
  if (*p == '\'' || *p == '"') {
    const char* close = sqltext_skip_quoted(p);
    return *close != '\0' ? close + 1 : close;
  }
  const char* start = p;
  for (;;) {
    if (*p == '\0') break;
    int n = step(p);
    bool ident = *p == '_' || imp_chars()->is_alnum(u(p), n) != 0;
    if (!ident) break;
    p += n;
  }
  // A character that starts no identifier is a token by itself, so the result moves on except at
  // the terminator and sqltext_find_clause cannot stall.
  return p != start ? p : p + step(p);
}

extern "C" int sqltext_keyword_differs(const char* keyword, const char* text, int n) {
  const char* k = keyword;
  const char* t = text;
  for (int i = 0; i < n; i++) {
    if (*t == '\0' || *k == '\0') return *t != *k;
    int tl = step(t), kl = step(k);
    unsigned char folded[8];
    int fl = tl <= 4 ? imp_chars()->to_lower(u(t), tl, folded) : 0;
    // Without a usable folded form the character is compared as it stands.
    if (fl <= 0 || fl > 4) {
      memcpy(folded, t, static_cast<size_t>(tl));
      fl = tl;
    }
    if (fl != kl || memcmp(folded, k, static_cast<size_t>(kl)) != 0) return 1;
    t += tl;
    k += kl;
  }
  return 0;
}

extern "C" const char* sqltext_find_clause(const char* text, const char* keyword) {
  const char* p = text;
  int depth = 0;
  while (*p != '\0') {
    // Literals and delimited names pass whole: a ')' inside one does not
    // end the column list.
    if (*p == '\'' || *p == '"') {
      p = sqltext_skip_quoted(p);
      if (*p != '\0') p++;
      continue;
    }
    if (*p == '(') depth++;
    // Only the parenthesis that closes the column list brings depth to 0. In "(a decimal(8,2), b
    // int)" depth goes 1, 2, 1, 0.
    if (*p == ')' && --depth == 0) break;
    p += step(p);
  }
  if (*p == '\0') return p;
  p = sqltext_skip_blanks(p + 1);
  int n = 0;
  for (const char* k = keyword; *k != '\0'; k += step(k)) n++;
  while (*p != '\0' && *p != ';') {
    // The keyword must be the whole token: "nextdbs" is not "next".
    const char* end = sqltext_skip_token(p);
    // Lengths are compared in bytes here, while n counts characters for the comparison that
    // follows.
    if (end - p == static_cast<long>(strlen(keyword)) &&
        sqltext_keyword_differs(keyword, p, n) == 0) {
      return p;
    }
    p = sqltext_skip_blanks(end);
  }
  return p;
}

// The caller must have room for n bytes after last, and must pass the terminator as last if it is
// to move too. The gap keeps its old bytes: "abc" moved by 2 reads "ababc".
extern "C" void sqltext_shift_right(char* start, char* last, int n) {
  if (last < start || n <= 0) return;
  memmove(start + n, start, static_cast<size_t>(last - start + 1));
}
