// Tokenizer of the stand-in server's SQL dialect: words, quoted names and
// strings, numbers, parameters and operators, with {...} and "--" comments
// skipped.  Every statement the engine handles is read through these
// tokens; nothing in the engine searches statement text for substrings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tqs {

enum class TokKind {
  Word,     // letters, digits, '_' ; starts with a letter or '_'
  DQuoted,  // "..." with "" for a quote inside
  SQuoted,  // '...' with '' for a quote inside
  Number,   // 12, 1.5, .5, 1e10
  Param,    // ?
  Punct,    // one operator or punctuation token: ( ) , . ; : @ * + - / = == != <> < > <= >= [ ] ||
  End
};

struct Token {
  TokKind kind = TokKind::End;
  std::string text;  // words as written; quoted forms without quotes, unescaped
  size_t pos = 0;    // byte offset of the token in the statement text
  size_t end = 0;    // byte offset just after it
};

// Splits a statement into tokens.  Returns false (and the offset of the
// fault in *bad_pos) for an unterminated string or comment or a byte that
// begins no token.
bool tokenize(const std::string& text, std::vector<Token>& out, size_t* bad_pos);

// The deepest nesting of parentheses and brackets among the tokens.  The
// engine reads nested forms (subqueries, expressions) by recursion, so a
// statement nesting deeper than kMaxNesting is refused before it is read.
constexpr size_t kMaxNesting = 64;
size_t nesting_depth(const std::vector<Token>& toks);

// Splits a script into statements at ';' outside strings, comments and
// parentheses.  A CREATE PROCEDURE statement runs to its END PROCEDURE and
// the ';' after it (or the optional DOCUMENT / WITH LISTING clauses).
// A script with an unterminated string or comment yields what precedes it
// plus the rest as a last piece, which then fails to tokenize.
std::vector<std::string> split_statements(const std::string& script);

// Case-insensitive comparison of a word token with a lower-case keyword.
bool word_is(const Token& t, const char* lower_kw);

std::string to_lower(std::string s);

}  // namespace tqs
