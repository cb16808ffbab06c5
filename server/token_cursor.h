// A read position over a statement's tokens with the small helpers the
// statement parsers share; every mismatch throws a syntax error.
#pragma once

#include <string>
#include <vector>

#include "server/server_errors.h"
#include "server/sql_lexer.h"

namespace tqs {

class TokenCursor {
 public:
  TokenCursor(const std::string& text, const std::vector<Token>& toks) : text_(text), t_(toks) {}

  const Token& peek(size_t k = 0) const {
    size_t j = i_ + k;
    return j < t_.size() ? t_[j] : t_.back();
  }
  const Token& next() {
    const Token& t = peek();
    if (i_ + 1 < t_.size()) ++i_;
    return t;
  }
  bool at_end() const {
    const Token& t = peek();
    return t.kind == TokKind::End ||
           (t.kind == TokKind::Punct && t.text == ";" && peek(1).kind == TokKind::End);
  }
  bool is_kw(const char* kw, size_t k = 0) const { return word_is(peek(k), kw); }
  bool is_punct(const char* p, size_t k = 0) const {
    return peek(k).kind == TokKind::Punct && peek(k).text == p;
  }
  bool accept(const char* kw) {
    if (!is_kw(kw)) return false;
    next();
    return true;
  }
  void expect(const char* kw) {
    if (!accept(kw)) fail();
  }
  bool accept_punct(const char* p) {
    if (!is_punct(p)) return false;
    next();
    return true;
  }
  void expect_punct(const char* p) {
    if (!accept_punct(p)) fail();
  }
  // Requires the end of the statement (an optional final ';').
  void expect_end() {
    if (!at_end()) fail();
  }
  // A whole number token, with an optional sign.
  long long integer() {
    bool neg = accept_punct("-");
    if (!neg) accept_punct("+");
    const Token& t = peek();
    if (t.kind != TokKind::Number || t.text.find_first_not_of("0123456789") != std::string::npos ||
        t.text.size() > 12)
      fail();
    long long v = std::stoll(t.text);
    next();
    return neg ? -v : v;
  }
  [[noreturn]] void fail() const { throw SqlError(E_SYNTAX); }

  size_t index() const { return i_; }
  void seek(size_t i) { i_ = i; }
  const std::string& text() const { return text_; }
  const std::vector<Token>& tokens() const { return t_; }
  // The statement text from token a up to (not including) token b.
  std::string slice(size_t a, size_t b) const {
    size_t from = t_[a].pos, to = b < t_.size() ? t_[b].pos : text_.size();
    if (b > a && b <= t_.size()) to = t_[b - 1].end;
    return text_.substr(from, to - from);
  }

 private:
  const std::string& text_;
  const std::vector<Token>& t_;
  size_t i_ = 0;
};

}  // namespace tqs
