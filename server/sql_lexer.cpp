// Tokenizer and statement splitter of the stand-in server.
#include "server/sql_lexer.h"

#include <algorithm>

#include <cctype>
#include <cstring>

namespace tqs {

// Cuts SQL text into tokens and scripts into single statements. tokenize and split_statements each
// walk the bytes with an index of their own, but both pass blanks and comments through skip_space
// and use the same two character tests for words, so they agree on where a word or a comment ends.
// Positions are byte offsets into the string passed in. nesting_depth and word_is work on tokens
// already made.
std::string to_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

size_t nesting_depth(const std::vector<Token>& toks) {
  size_t depth = 0, deepest = 0;
  for (const Token& t : toks) {
    if (t.kind != TokKind::Punct) continue;
    // Both bracket kinds share one counter, so "(a[1])" gives 2; whether the pairs match is not
    // checked here. A closer at depth 0 is ignored, because taking one from an unsigned 0 would
    // wrap to a huge depth.
    if (t.text == "(" || t.text == "[") deepest = std::max(deepest, ++depth);
    else if ((t.text == ")" || t.text == "]") && depth > 0) --depth;
  }
  return deepest;
}

// A quoted token never counts as a keyword, whatever its text. kw must be lower case already,
// since only the token's side is folded.
bool word_is(const Token& t, const char* kw) {
  if (t.kind != TokKind::Word) return false;
  size_t n = std::strlen(kw);
  if (t.text.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(t.text[i])) != kw[i]) return false;
  return true;
}

namespace {

// Bytes from 0x80 up count as letters, so a multi-byte UTF-8 name stays in one token. The
// parameter is unsigned because isalpha is undefined for negative values.
bool is_word_start(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool is_word_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Skips white space and comments from i; returns false at an unterminated
// comment.
bool skip_space(const std::string& s, size_t& i, size_t* bad) {
  for (;;) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && s[i] == '{') {
      // Brace comments do not nest: the first '}' closes the comment, whatever stands between.
      size_t close = s.find('}', i);
      if (close == std::string::npos) {
        *bad = i;
        return false;
      }
      i = close + 1;
      continue;
    }
    if (i + 1 < s.size() && s[i] == '-' && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    return true;
  }
}

}  // namespace

bool tokenize(const std::string& s, std::vector<Token>& out, size_t* bad_pos) {
  size_t dummy = 0;
  size_t* bad = bad_pos ? bad_pos : &dummy;
  out.clear();
  size_t i = 0;
  for (;;) {
    if (!skip_space(s, i, bad)) return false;
    Token t;
    t.pos = i;
    if (i >= s.size()) {
      t.kind = TokKind::End;
      t.end = i;
      // The End token has pos and end equal to the text size, so a successful call yields at least
      // one token even for empty text.
      out.push_back(t);
      return true;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (is_word_start(c)) {
      size_t j = i;
      while (j < s.size() && is_word_char(static_cast<unsigned char>(s[j]))) ++j;
      t.kind = TokKind::Word;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (c == '"' || c == '\'') {
      char q = static_cast<char>(c);
      size_t j = i + 1;
      std::string v;
      for (;;) {
        if (j >= s.size()) {
          *bad = i;
          return false;
        }
        if (s[j] == q) {
          // A doubled quote stands for one quote inside the text: 'it''s' spans 7 bytes but gives
          // the 4-byte text it's. Lengths in the source must therefore come from pos and end, not
          // from text.
          if (j + 1 < s.size() && s[j + 1] == q) {
            v += q;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        v += s[j++];
      }
      t.kind = q == '"' ? TokKind::DQuoted : TokKind::SQuoted;
      t.text = v;
      i = j;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        // The exponent is tried with a separate index and taken only if a digit follows. "1e+5" is
        // one number, while "1e" gives the number 1 and then the word e.
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
          j = k;
        }
      }
      t.kind = TokKind::Number;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (c == '?') {
      t.kind = TokKind::Param;
      t.text = "?";
      ++i;
    } else {
      // Two-byte operators are tried first, otherwise "<=" would come out as "<" and "=".
      static const char* two[] = {"==", "!=", "<>", "<=", ">=", "||"};
      t.kind = TokKind::Punct;
      bool matched = false;
      for (const char* op : two) {
        if (s.compare(i, 2, op) == 0) {
          t.text = op;
          i += 2;
          matched = true;
          break;
        }
      }
      if (!matched) {
        // strchr also finds the terminating zero of its list, so a zero byte needs its own test to
        // be refused.
        if (std::strchr("(),.;:@*+-/=<>[]", static_cast<int>(c)) == nullptr || c == 0) {
          *bad = i;
          return false;
        }
        t.text = std::string(1, static_cast<char>(c));
        ++i;
      }
    }
    t.end = i;
    out.push_back(t);
  }
}

std::vector<std::string> split_statements(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0, i = 0;
  int depth = 0;
  // Words of the current statement seen so far at depth 0 (lower case),
  // enough to know whether it is a procedure and where it ends.
  std::vector<std::string> words;
  bool in_proc = false, proc_ended = false;
  std::string last_word;
  // Ends the current piece just before offset end, drops it if it is all white space, and resets
  // the per-statement state. The new start skips one byte, the ';' at end.
  auto flush = [&](size_t end) {
    std::string piece = s.substr(start, end - start);
    size_t a = 0;
    while (a < piece.size() && std::isspace(static_cast<unsigned char>(piece[a]))) ++a;
    if (a < piece.size()) out.push_back(piece);
    start = end + 1;
    words.clear();
    in_proc = proc_ended = false;
    last_word.clear();
    depth = 0;
  };
  size_t bad = 0;
  while (i < s.size()) {
    if (!skip_space(s, i, &bad)) {  // unterminated comment: rest is one piece
      out.push_back(s.substr(start));
      return out;
    }
    if (i >= s.size()) break;
    char c = s[i];
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      for (;;) {
        if (j >= s.size()) {
          out.push_back(s.substr(start));
          return out;
        }
        if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      i = j + 1;
      continue;
    }
    if (is_word_start(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < s.size() && is_word_char(static_cast<unsigned char>(s[j]))) ++j;
      std::string w = to_lower(s.substr(i, j - i));
      i = j;
      // Three words are enough to recognise both "create procedure" and "create dba procedure".
      if (words.size() < 3) {
        words.push_back(w);
        if ((words.size() == 2 && words[0] == "create" && w == "procedure") ||
            (words.size() == 3 && words[0] == "create" && words[1] == "dba" && w == "procedure"))
          in_proc = true;
      }
      // Inside a procedure a ';' does not split until "end" is followed by "procedure"; "end if"
      // leaves the flag unset. Clauses after the end stay in the piece up to the next ';'.
      if (in_proc && !proc_ended) {
        if (w == "procedure" && last_word == "end") proc_ended = true;
        last_word = w;
      }
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c == ';' && depth == 0 && (!in_proc || proc_ended)) {
      flush(i);
      i = start;
      continue;
    }
    ++i;
  }
  if (start < s.size()) flush(s.size());
  return out;
}

}  // namespace tqs
