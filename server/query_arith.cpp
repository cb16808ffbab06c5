// Rewrite of select-list arithmetic into the exact decimal functions.
#include "server/query_arith.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace tqs {

namespace {

// A piece, a parenthesised group or a CASE ... END group.
struct Node {
  enum Kind { Atom, Group, Case } kind = Atom;
  std::string text;
  std::vector<Node> kids;
};

// Words (as the rewrite emits them) that end an arithmetic operand.
const char* const kBoundaries[] = {
    "SELECT", "DISTINCT",  "ALL",    "WHERE", "AND",   "OR",   "NOT",   "IN",    "IS",      "LIKE",
    "ESCAPE", "BETWEEN",   "EXISTS", "ORDER", "BY",    "ASC",  "DESC",  "GROUP", "HAVING",  "UNION",
    "WHEN",   "THEN",      "ELSE",   "ON",    "INNER", "LEFT", "OUTER", "CROSS", "NATURAL", "ANY",
    "SOME",   "INTERSECT", "EXCEPT", "FROM",  "JOIN",  "AS",   "=",     "<",     ">",       "<=",
    ">=",     "<>",        "!=",     ",",     ";",     nullptr};

bool is_word(const Node& n, const char* w) { return n.kind == Node::Atom && n.text == w; }

bool is_boundary(const Node& n) {
  if (n.kind != Node::Atom) return false;
  if (n.text.rfind("AS ", 0) == 0) return true;
  for (size_t k = 0; kBoundaries[k]; ++k)
    if (n.text == kBoundaries[k]) return true;
  return false;
}

bool is_op(const Node& n) {
  return n.kind == Node::Atom && (n.text == "+" || n.text == "-" || n.text == "*" ||
                                  n.text == "/" || n.text == "%" || n.text == "||");
}

// Pieces into nodes; false when parentheses or CASE ... END do not pair.
bool build(const std::vector<std::string>& pieces, size_t& i, std::vector<Node>& out,
           const char* close) {
  while (i < pieces.size()) {
    const std::string& p = pieces[i++];
    if (close && p == close) return true;
    if (p == ")" || p == "END") return false;
    Node n;
    if (p == "(" || p == "CASE") {
      n.kind = p == "(" ? Node::Group : Node::Case;
      if (!build(pieces, i, n.kids, p == "(" ? ")" : "END")) return false;
    } else {
      n.text = p;
    }
    out.push_back(std::move(n));
  }
  return close == nullptr;
}

std::string join(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!s.empty()) s += ' ';
    s += p;
  }
  return s;
}

std::string plain(const Node& n);

std::string plain_list(const std::vector<Node>& nodes, size_t a, size_t b) {
  std::vector<std::string> parts;
  for (size_t k = a; k < b; ++k) parts.push_back(plain(nodes[k]));
  return join(parts);
}

std::string plain(const Node& n) {
  if (n.kind == Node::Atom) return n.text;
  std::string inner = plain_list(n.kids, 0, n.kids.size());
  return n.kind == Node::Group ? "(" + inner + ")" : "CASE " + inner + " END";
}

std::string value_seq(const std::vector<Node>& nodes, size_t a, size_t b);

// A group or CASE with the value positions inside it rewritten: each
// argument of a call or parenthesised value, the THEN and ELSE results.
std::string value_group(const Node& n) {
  if (n.kind == Node::Group) {
    if (!n.kids.empty() && is_word(n.kids[0], "SELECT")) return plain(n);
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t k = 0; k <= n.kids.size(); ++k) {
      if (k < n.kids.size() && !is_word(n.kids[k], ",")) continue;
      parts.push_back(value_seq(n.kids, start, k));
      if (k < n.kids.size()) parts.push_back(",");
      start = k + 1;
    }
    return "(" + join(parts) + ")";
  }
  std::vector<std::string> parts;
  bool result = false;
  size_t start = 0;
  for (size_t k = 0; k <= n.kids.size(); ++k) {
    bool mark = k == n.kids.size() || is_word(n.kids[k], "WHEN") || is_word(n.kids[k], "THEN") ||
                is_word(n.kids[k], "ELSE");
    if (!mark) continue;
    parts.push_back(result ? value_seq(n.kids, start, k) : plain_list(n.kids, start, k));
    if (k < n.kids.size()) {
      parts.push_back(n.kids[k].text);
      result = !is_word(n.kids[k], "WHEN");
    }
    start = k + 1;
  }
  return "CASE " + join(parts) + " END";
}

// Precedence parse of an operand run: sum of terms of factors.
class RunParser {
 public:
  RunParser(const std::vector<Node>& nodes, size_t a, size_t b, bool arithmetic)
      : n_(nodes), i_(a), end_(b), arithmetic_(arithmetic) {}
  bool parse(std::string& out) {
    if (!sum(out)) return false;
    return i_ == end_;
  }

 private:
  bool op(const char* o) const { return i_ < end_ && is_word(n_[i_], o); }
  bool sum(std::string& out) {
    if (!term(out)) return false;
    while (op("+") || op("-")) {
      const char* f = op("+") ? "tqadd" : "tqsub";
      ++i_;
      std::string r;
      if (!term(r)) return false;
      out = std::string(f) + "(" + out + ", " + r + ")";
    }
    return true;
  }
  bool term(std::string& out) {
    if (!unary(out)) return false;
    while (op("*") || op("/") || op("%")) {
      std::string o = n_[i_].text;
      ++i_;
      std::string r;
      if (!unary(r)) return false;
      if (o == "%") out = "(" + out + " % " + r + ")";
      else out = std::string(o == "*" ? "tqmul" : "tqdiv") + "(" + out + ", " + r + ")";
    }
    return true;
  }
  bool unary(std::string& out) {
    if (op("+")) {
      ++i_;
      return unary(out);
    }
    if (op("-")) {
      ++i_;
      if (!unary(out)) return false;
      out = "tqneg(" + out + ")";
      return true;
    }
    return concat(out);
  }
  bool concat(std::string& out) {
    if (!primary(out)) return false;
    while (op("||")) {
      ++i_;
      std::string r;
      if (!primary(r)) return false;
      out = "(" + out + " || " + r + ")";
    }
    return true;
  }
  bool primary(std::string& out) {
    if (i_ >= end_ || is_op(n_[i_]) || is_boundary(n_[i_])) return false;
    const Node& p = n_[i_++];
    if (p.kind != Node::Atom) {
      out = value_group(p);
      return true;
    }
    out = p.text;
    // A number with a fraction or exponent is a floating value to SQLite:
    // an operand of the exact functions takes it as its decimal text.
    if (arithmetic_ && (std::isdigit(static_cast<unsigned char>(out[0])) || out[0] == '.') &&
        out.find_first_of(".eE") != std::string::npos)
      out = "'" + out + "'";
    if (i_ < end_ && n_[i_].kind == Node::Group) out += value_group(n_[i_++]);
    return true;
  }

  const std::vector<Node>& n_;
  size_t i_, end_;
  bool arithmetic_;
};

// nodes [a, b) in a value position: rewritten when they form one operand
// run with arithmetic in it (or a call or group holding some), else as
// they stand.
std::string value_seq(const std::vector<Node>& nodes, size_t a, size_t b) {
  bool any_op = false;
  for (size_t k = a; k < b; ++k) {
    if (is_boundary(nodes[k])) return plain_list(nodes, a, b);
    any_op = any_op || is_op(nodes[k]);
  }
  std::string out;
  RunParser rp(nodes, a, b, any_op);
  if (!rp.parse(out)) return plain_list(nodes, a, b);
  return out;
}

bool exact_call(const std::string& s) {
  for (const char* f : {"tqadd(", "tqsub(", "tqmul(", "tqdiv(", "tqneg(", "tqsum(", "tqavg("})
    if (s.rfind(f, 0) == 0) return true;
  return false;
}

}  // namespace

std::string exact_value(const std::vector<std::string>& pieces) {
  std::vector<Node> top;
  size_t i = 0;
  if (!build(pieces, i, top, nullptr)) return join(pieces);
  return value_seq(top, 0, top.size());
}

std::string exact_select_lists(const std::vector<std::string>& pieces,
                               std::vector<int>* exact_items) {
  std::vector<Node> top;
  size_t i = 0;
  if (!build(pieces, i, top, nullptr)) return join(pieces);
  std::vector<std::string> parts;
  bool first_list = true;
  size_t k = 0;
  while (k < top.size()) {
    if (!is_word(top[k], "SELECT")) {
      parts.push_back(plain(top[k++]));
      continue;
    }
    parts.push_back("SELECT");
    ++k;
    if (k < top.size() && (is_word(top[k], "DISTINCT") || is_word(top[k], "ALL")))
      parts.push_back(top[k++].text);
    // The items up to FROM (or the end), each up to its alias.
    int item = 0;
    while (k < top.size() && !is_word(top[k], "FROM")) {
      size_t start = k;
      while (k < top.size() && !is_word(top[k], ",") && !is_word(top[k], "FROM")) ++k;
      // The alias: after AS, or a name right after the value.
      size_t value_end = k;
      for (size_t j = start; j < k; ++j)
        if (is_word(top[j], "AS")) {
          value_end = j;
          break;
        }
      if (value_end == k && k - start >= 2 && top[k - 1].kind == Node::Atom &&
          top[k - 1].text[0] == '"' && !is_op(top[k - 2]))
        value_end = k - 1;
      std::string v = value_seq(top, start, value_end);
      if (exact_call(v)) {
        // Ordered by value (ORDER BY its position or alias), as a DECIMAL column is.
        v += " COLLATE tqdec";
        if (first_list && exact_items) exact_items->push_back(item);
      }
      parts.push_back(v);
      if (value_end < k) parts.push_back(plain_list(top, value_end, k));
      if (k < top.size() && is_word(top[k], ",")) parts.push_back(top[k++].text);
      ++item;
    }
    first_list = false;
  }
  return join(parts);
}

}  // namespace tqs
