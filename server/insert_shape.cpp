// The shape of an INSERT ... VALUES statement: its literal values found,
// classified as the rewriter writes them, and left out of the key.
#include "server/insert_shape.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace tqs {

namespace {

// Builds a key from an INSERT's tokens in which each lone literal value is reduced to its kind, so
// statements that differ only in such values get equal keys. insert_shape finds the VALUES list,
// cuts it at its top-level commas and hands each piece to classify, which also yields the value to
// bind. The last two functions serve the rewritten SQL: one gives a literal's text there, the
// other swaps that text for a parameter.
bool punct_is(const Token& t, const char* p) { return t.kind == TokKind::Punct && t.text == p; }

// Significant digits of a whole number's text (leading zeros left out).
size_t significant_digits(const std::string& text) {
  size_t n = 0;
  bool lead = true;
  for (char ch : text) {
    if (ch < '0' || ch > '9') continue;
    if (lead && ch == '0') continue;
    lead = false;
    ++n;
  }
  return n;
}

// The kind and value of the value tokens [a, b), or NotLiteral.
LiteralKind classify(const std::vector<Token>& t, size_t a, size_t b, bool delimident, char* sign,
                     Value* v) {
  *sign = 0;
  size_t k = a;
  if (b - a == 2 && (punct_is(t[a], "-") || punct_is(t[a], "+"))) {
    *sign = t[a].text[0];
    ++k;
  }
  if (b - k != 1) return LiteralKind::NotLiteral;
  const Token& x = t[k];
  if (x.kind == TokKind::Number) {
    // The minus moves into the text here and the sign is cleared: -1.5 gives "-1.5" with sign 0.
    // Whole numbers below keep it apart: -5 gives 5 with sign '-'.
    if (x.text.find_first_of(".eE") != std::string::npos || x.text.size() > 18) {
      *v = Value::text((*sign == '-' ? "-" : "") + x.text);
      *sign = 0;
      return LiteralKind::ExactNumber;
    }
    for (char ch : x.text)
      if (ch < '0' || ch > '9') return LiteralKind::NotLiteral;
    // Leading zeros don't count, so 007 is still an Integer, with value 7.
    if (significant_digits(x.text) > 15) {
      *v = Value::text(x.text);
      return LiteralKind::LongNumber;
    }
    *v = Value::integer(strtoll(x.text.c_str(), nullptr, 10));
    return LiteralKind::Integer;
  }
  if (*sign != 0) return LiteralKind::NotLiteral;
  if (x.kind == TokKind::SQuoted || (x.kind == TokKind::DQuoted && !delimident)) {
    // A NUL would end the literal in the SQLite text but not in a bound value.
    if (x.text.find('\0') != std::string::npos) return LiteralKind::NotLiteral;
    *v = Value::text(x.text);
    return LiteralKind::Text;
  }
  return LiteralKind::NotLiteral;
}

// The kind letter keeps a quoted text apart from a word with the same text; the separator keeps
// "ab", "c" apart from "a", "bc".
void add_token(std::string& key, const Token& t) {
  key += static_cast<char>('A' + static_cast<int>(t.kind));
  key += t.text;
  key += '\x1f';
}

}  // namespace

// After a false return, out may be partly filled and must not be used.
bool insert_shape(const std::vector<Token>& toks, bool delimident, InsertShape* out) {
  out->key.clear();
  out->kinds.clear();
  out->signs.clear();
  out->values.clear();
  size_t n = toks.size();
  while (n > 0 && toks[n - 1].kind == TokKind::End) --n;
  if (n > 0 && punct_is(toks[n - 1], ";")) --n;
  if (n < 4 || !word_is(toks[0], "insert")) return false;
  for (size_t i = 0; i < n; ++i)
    if (toks[i].kind == TokKind::Param) return false;
  // VALUES at the top level, then its list up to the statement's end.
  size_t open = 0;
  // Depth skips the column list, so a column called values is not taken for the keyword.
  int depth = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (punct_is(toks[i], "(")) ++depth;
    if (punct_is(toks[i], ")")) --depth;
    if (depth == 0 && word_is(toks[i], "values") && punct_is(toks[i + 1], "(")) {
      open = i + 1;
      break;
    }
  }
  if (open == 0 || !punct_is(toks[n - 1], ")")) return false;
  for (size_t i = 0; i <= open; ++i) add_token(out->key, toks[i]);
  size_t from = open + 1;
  depth = 0;
  bool any = false, closed = false;
  for (size_t i = from; i < n; ++i) {
    const Token& t = toks[i];
    bool last = i == n - 1;
    // Commas inside nested parentheses don't split: f(1, 2) is one value.
    if (depth == 0 && (punct_is(t, ",") || last)) {
      if (last && !punct_is(t, ")")) return false;
      if (i == from) return false;
      char sign = 0;
      Value v;
      LiteralKind kind = classify(toks, from, i, delimident, &sign, &v);
      out->kinds.push_back(kind);
      out->signs.push_back(sign);
      // An expression stays in the key token by token and adds nothing to values. For (f(2), 5),
      // kinds has two entries but values only one, so their indexes differ.
      if (kind == LiteralKind::NotLiteral) {
        for (size_t j = from; j < i; ++j) add_token(out->key, toks[j]);
      } else {
        out->key += '\x1e';
        out->key += static_cast<char>(kind);
        // 5 and -5 get different keys, while -5 and -7 share one.
        if (sign) out->key += sign;
        out->values.push_back(std::move(v));
        any = true;
      }
      add_token(out->key, t);
      from = i + 1;
      closed = last;
      continue;
    }
    if (punct_is(t, "(")) ++depth;
    // Also refuses a second row: in (1), (2) the first parenthesis closes the list too early.
    if (punct_is(t, ")") && --depth < 0) return false;  // the list closed before the end
  }
  return any && closed;
}

std::string literal_piece(LiteralKind kind, const std::string& token_text, const Value& v) {
  return kind == LiteralKind::Integer ? token_text : sq_literal(v.s);
}

bool replace_literal(std::string& expr, const std::string& piece, const std::string& param) {
  // With these characters barred on either side, 5 is not found inside 15, 5.2 or '5'.
  auto term_char = [](char ch) {
    return isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.' || ch == '\'';
  };
  size_t at = std::string::npos;
  for (size_t from = 0;;) {
    size_t k = expr.find(piece, from);
    if (k == std::string::npos) break;
    bool whole = (k == 0 || !term_char(expr[k - 1])) &&
                 (k + piece.size() == expr.size() || !term_char(expr[k + piece.size()]));
    if (whole) {
      // A second match makes the literal's place ambiguous; expr is still unchanged here.
      if (at != std::string::npos) return false;
      at = k;
    }
    from = k + 1;
  }
  if (at == std::string::npos) return false;
  expr.replace(at, piece.size(), param);
  return true;
}

}  // namespace tqs
