// Rewrites the dialect's queries and expressions into SQLite text, token by
// token: table names become the SQLite tables behind them (with the rights
// check on each), owner forms and database prefixes are resolved, "==" and
// subscripts and the words user, today and current become SQLite forms,
// double-quoted strings become literals unless DELIMIDENT is on.  Every
// name is re-quoted and every literal re-escaped, so no input text reaches
// SQLite as it stands.
#include <cstring>

#include "server/engine.h"
#include "server/query_arith.h"
#include "server/sql_types.h"
#include "server/value_convert.h"

namespace tqs {

namespace {

// Words that word() passes on in upper case. Before a "(" they are not looked up as functions, so
// "in (" and "and (" pass, and alias() does not take them as a table's alias.
const char* const kKeywords[] = {
    "select",  "distinct", "all",  "where",     "and",     "or",     "not",   "in",
    "is",      "null",     "like", "escape",    "between", "exists", "as",    "order",
    "by",      "asc",      "desc", "group",     "having",  "union",  "case",  "when",
    "then",    "else",     "end",  "on",        "inner",   "left",   "outer", "cross",
    "natural", "any",      "some", "intersect", "except",  nullptr};

// Words after a table name that are not its alias.
const char* const kNotAlias[] = {"where",     "group",  "order",   "having", "union",
                                 "on",        "join",   "left",    "right",  "inner",
                                 "cross",     "outer",  "natural", "into",   "for",
                                 "intersect", "except", "limit",   nullptr};

// The scan stops only at the closing nullptr, so each list must keep it. The comparison is exact:
// w has to be in lower case already.
bool in_list(const char* const* list, const std::string& w) {
  for (size_t i = 0; list[i]; ++i)
    if (w == list[i]) return true;
  return false;
}

struct FunctionMap {
  const char* name;
  const char* sqlite;
};
// The functions a query may call; any other non-keyword word before a "(" ends in E_NO_ROUTINE. A
// function must be added here before a query can use it.
const FunctionMap kFunctions[] = {
    {"count", "count"}, {"sum", "tqsum"},   {"min", "min"},       {"max", "max"},
    {"avg", "tqavg"},   {"abs", "abs"},     {"round", "round"},   {"length", "length"},
    {"upper", "upper"}, {"lower", "lower"}, {"trim", "trim"},     {"substr", "substr"},
    {"nvl", "ifnull"},  {"hex", "hex"},     {"dbinfo", "dbinfo"}, {nullptr, nullptr}};

// One pass over a token range: i_ is the read position and pieces_ collects the output. Each
// step() either moves i_ forward or throws, which is what ends the loop in run(). Pieces stay
// separate until the end because the exact arithmetic works on tokens, not on joined text.
class Rewriter {
 public:
  Rewriter(Session& s, TokenCursor& c, const Session::RewriteOptions& o) : s_(s), c_(c), o_(o) {}

  std::string run(size_t a, size_t b) {
    i_ = a;
    end_ = b;
    while (i_ < end_) step();
    if (o_.exact_lists) return exact_select_lists(pieces_, o_.exact_items);
    if (o_.exact_value) return exact_value(pieces_);
    std::string out;
    for (const std::string& p : pieces_) {
      if (!out.empty()) out += ' ';
      out += p;
    }
    return out;
  }

 private:
  // Looking past end_ yields the last token of the statement, the End token. A rewriter of a
  // subquery therefore does not see what follows its ")".
  const Token& tok(size_t k = 0) const {
    size_t j = i_ + k;
    const auto& t = c_.tokens();
    return j < end_ && j < t.size() ? t[j] : t.back();
  }
  bool punct(const char* p, size_t k = 0) const {
    return tok(k).kind == TokKind::Punct && tok(k).text == p;
  }
  void emit(const std::string& s) { pieces_.push_back(s); }
  [[noreturn]] void fail() const { throw SqlError(E_SYNTAX); }

  // A number with more digits than a binary float keeps is given to SQLite
  // as its text, so that DECIMAL comparisons see every digit of it.
  static std::string number_literal(const std::string& text) {
    // Counts the significant digits of the mantissa: leading zeros and the exponent are left out,
    // trailing zeros count. 0.00123 has 3 and stays a number; 1234567890123456 has 16 and becomes
    // a quoted text. A double keeps any 15 decimal digits, hence the limit.
    size_t digits = 0;
    bool lead = true;
    for (char ch : text) {
      if (ch == 'e' || ch == 'E') break;
      if (ch < '0' || ch > '9') continue;
      if (lead && ch == '0') continue;
      lead = false;
      ++digits;
    }
    return digits > 15 ? sq_literal(text) : text;
  }

  std::string ident_of(const Token& t) const {
    return t.kind == TokKind::Word ? to_lower(t.text) : t.text;
  }

  // Index of the ')' matching the '(' at i_.
  size_t matching_paren() const {
    // i_ stands on the "(", so depth is 1 after the first token and the ")" that brings it back to
    // 0 is the match. Running out of tokens before that is a syntax error.
    int depth = 0;
    for (size_t j = i_; j < end_; ++j) {
      const Token& t = c_.tokens()[j];
      if (t.kind == TokKind::Punct && t.text == "(") ++depth;
      if (t.kind == TokKind::Punct && t.text == ")" && --depth == 0) return j;
    }
    fail();
  }

  void step() {
    const Token& t = tok();
    switch (t.kind) {
      case TokKind::End: i_ = end_; return;
      case TokKind::Number:
        emit(number_literal(t.text));
        ++i_;
        return;
      case TokKind::Param:
        // Numbered markers keep their statement order when the text around them is rearranged. For
        // INSERT INTO t (b, a) VALUES (?, ?) the value of b is ?1 and that of a is ?2, even if a
        // comes first in the table.
        emit(o_.param_ordinal ? "?" + std::to_string(++*o_.param_ordinal) : "?");
        ++i_;
        return;
      case TokKind::SQuoted:
        // A quoted string followed by "." is an owner name, as in 'joe'.t.c, and not a literal.
        if (punct(".", 1)) return column_ref();
        emit(sq_literal(t.text));
        ++i_;
        return;
      case TokKind::DQuoted:
        if (s_.delimident() || punct(".", 1)) return column_ref();
        emit(sq_literal(t.text));
        ++i_;
        return;
      case TokKind::Punct: return punctuation();
      case TokKind::Word: return word();
    }
  }

  void punctuation() {
    const std::string& p = tok().text;
    if (p == ";") {
      // A ";" may only close the statement. It is dropped, and a token after it within the range
      // is an error.
      if (i_ + 1 < end_ && tok(1).kind != TokKind::End) fail();
      ++i_;
      return;
    }
    // table_ref() and column_ref() consume ":", "@", "[", "]" and "." where they belong, so one
    // that arrives here is out of place.
    if (p == "==") emit("=");
    else if (p == ":" || p == "@" || p == "[" || p == "]" || p == ".") fail();
    else emit(p);
    ++i_;
  }

  void word() {
    std::string w = to_lower(tok().text);
    // Table names are resolved and checked for rights only from here. FROM takes a comma list,
    // JOIN a single table.
    if (w == "from" || w == "join") {
      emit(w == "from" ? "FROM" : "JOIN");
      ++i_;
      table_list(w == "from");
      return;
    }
    if (punct("(", 1) && !in_list(kKeywords, w)) {
      for (size_t k = 0; kFunctions[k].name; ++k)
        if (w == kFunctions[k].name) {
          emit(kFunctions[k].sqlite);
          ++i_;
          return;
        }
      throw SqlError(E_NO_ROUTINE, w);
    }
    // "unique" means DISTINCT only directly after SELECT; elsewhere it can be a column's name. The
    // test relies on keywords being emitted in upper case.
    if (w == "unique" && !pieces_.empty() && pieces_.back() == "SELECT") {
      emit("DISTINCT");
      ++i_;
      return;
    }
    if (in_list(kKeywords, w)) {
      std::string up = w;
      for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      emit(up);
      ++i_;
      return;
    }
    if (w == "matches" || w == "into" || w == "outer") throw SqlError(E_NOT_SUPPORTED, w);
    // These words are special only when unqualified: t.user is a column, while user alone is the
    // session's user.
    if (!punct(".", 1)) {
      if (w == "user") {
        emit(sq_literal(s_.user()));
        ++i_;
        return;
      }
      if (w == "today") {
        emit("tqtoday()");
        ++i_;
        return;
      }
      if (w == "current") {
        ++i_;
        int q = make_qualifier(U_YEAR, 13, 4);
        if (tok().kind == TokKind::Word) {
          static const char* units[] = {"year",   "month",  "day",     "hour",
                                        "minute", "second", "fraction"};
          bool unit = false;
          for (const char* u : units) unit = unit || word_is(tok(), u);
          // Only a unit word opens a qualifier; another word, as in "current from t", belongs to
          // what follows. parse_qualifier reads from the shared cursor, so its position is saved
          // and put back: the UPDATE compiler goes on reading there after a value is rewritten.
          if (unit) {
            size_t save = c_.index();
            c_.seek(i_);
            q = parse_qualifier(c_, T_DATETIME);
            i_ = c_.index();
            c_.seek(save);
          }
        }
        emit("tqcurrent(" + std::to_string(q) + ")");
        return;
      }
      if (w == "sitename" || w == "dbservername") {
        emit(sq_literal(s_.store().settings().sitename));
        ++i_;
        return;
      }
    }
    column_ref();
  }

  // name, alias.name, owner.table.name, and t.* forms, with a subscript.
  void column_ref() {
    std::vector<std::string> parts;
    parts.push_back(ident_of(tok()));
    ++i_;
    bool star = false;
    while (punct(".")) {
      ++i_;
      const Token& t = tok();
      if (t.kind == TokKind::Word || t.kind == TokKind::DQuoted) {
        parts.push_back(ident_of(t));
        ++i_;
      } else if (t.kind == TokKind::Punct && t.text == "*") {
        star = true;
        ++i_;
        break;
      } else {
        fail();
      }
    }
    if (parts.size() > 3 || (star && parts.size() > 2)) fail();
    // The owner is dropped: owner.t.c becomes t.c and owner.t.* becomes t.*. SQLite would read the
    // first of three parts as a schema name.
    if (parts.size() == 3 || (star && parts.size() == 2)) parts.erase(parts.begin());
    std::string ref;
    // With a column prefix set, a bare name must be one of the given columns and gets the prefix;
    // qualified names pass unchanged.
    if (parts.size() == 1 && !star && !o_.column_prefix.empty() && o_.columns) {
      bool is_col = false;
      for (const ColInfo& ci : *o_.columns) is_col = is_col || ci.name == parts[0];
      if (!is_col) throw SqlError(E_NO_COLUMN, parts[0]);
      ref = o_.column_prefix + sq_ident(parts[0]);
    } else {
      for (size_t k = 0; k < parts.size(); ++k) ref += (k ? "." : "") + sq_ident(parts[k]);
      if (star) ref += ".*";
    }
    if (punct("[")) {
      ++i_;
      if (tok().kind != TokKind::Number) fail();
      long long a = std::atoll(tok().text.c_str()), b = a;
      ++i_;
      if (punct(",")) {
        ++i_;
        if (tok().kind != TokKind::Number) fail();
        b = std::atoll(tok().text.c_str());
        ++i_;
      }
      // Subscripts count from 1 and include both ends, while substr takes a start and a length:
      // c[3,5] becomes substr(c, 3, 3), and c[4] becomes substr(c, 4, 1).
      if (!punct("]") || a < 1 || b < a || b > 32767) fail();
      ++i_;
      ref = "substr(" + ref + ", " + std::to_string(a) + ", " + std::to_string(b - a + 1) + ")";
    }
    emit(ref);
  }

  void table_list(bool list) {
    for (;;) {
      table_ref();
      if (!list || !punct(",")) return;
      emit(",");
      ++i_;
    }
  }

  void table_ref() {
    // A subquery in FROM gets its own rewriter. Only the marker counter is handed on, so numbering
    // continues through it, while the column prefix does not apply inside. Its text comes back as
    // one piece.
    if (punct("(")) {
      size_t close = matching_paren();
      Session::RewriteOptions io;
      io.param_ordinal = o_.param_ordinal;
      Rewriter inner(s_, c_, io);
      std::string sub = inner.run(i_ + 1, close);
      emit("(" + sub + ")");
      i_ = close + 1;
      alias("");
      return;
    }
    ObjName n;
    if (tok().kind == TokKind::Word && (punct(":", 1) || punct("@", 1))) {
      n.db = to_lower(tok().text);
      ++i_;
      if (punct("@")) {
        ++i_;
        if (tok().kind != TokKind::Word) fail();
        n.server = to_lower(tok().text);
        ++i_;
      }
      if (!punct(":")) fail();
      ++i_;
    }
    // The owner is kept as spelled, whereas an unquoted table name is folded to lower case.
    if (punct(".", 1)) {
      const Token& o = tok();
      if (o.kind != TokKind::Word && o.kind != TokKind::DQuoted && o.kind != TokKind::SQuoted)
        fail();
      n.owner = o.text;
      n.owner_given = true;
      i_ += 2;
    }
    const Token& nt = tok();
    if (nt.kind == TokKind::Word) n.name = to_lower(nt.text);
    else if (nt.kind == TokKind::DQuoted) n.name = nt.text;
    else fail();
    ++i_;
    TableRef t = s_.require_table(n, true);
    // This checks the right to the table as a whole; rights to the columns read are checked once
    // SQLite has prepared the statement.
    if (!s_.internal_ && !s_.has_table_privilege(t, 's')) throw SqlError(E_NO_SELECT, t.name);
    s_.referenced_.push_back(t.tabid);
    // Catalog tables, with a tabid below 100, go by their own name in SQLite. Others have an
    // internal name, so the written name is added as alias to let references such as customer.name
    // still resolve.
    std::string target = t.tabid < 100 ? t.name : s_.sqlite_name(t.tabid);
    emit(sq_ident(target));
    alias(n.name);
  }

  // An explicit alias wins over the fallback. A following word such as "where" is left for step(),
  // and a double-quoted alias counts only under DELIMIDENT. An empty fallback emits nothing.
  void alias(const std::string& fallback) {
    if (tok().kind == TokKind::Word && word_is(tok(), "as")) ++i_;
    const Token& a = tok();
    if ((a.kind == TokKind::Word && !in_list(kNotAlias, to_lower(a.text)) &&
         !in_list(kKeywords, to_lower(a.text))) ||
        (a.kind == TokKind::DQuoted && s_.delimident())) {
      emit("AS " + sq_ident(ident_of(a)));
      ++i_;
      return;
    }
    if (!fallback.empty()) emit("AS " + sq_ident(fallback));
  }

  Session& s_;
  TokenCursor& c_;
  Session::RewriteOptions o_;  // a copy: inner rewriters get temporaries
  size_t i_ = 0, end_ = 0;
  std::vector<std::string> pieces_;  // the SQLite text, a token or atom each
};

}  // namespace

// Rewrites the tokens from a up to, but not including, b. Results also go out through the pointers
// in o, which must stay valid during the call.
std::string Session::rewrite(TokenCursor& c, size_t a, size_t b, const RewriteOptions& o) {
  Rewriter r(*this, c, o);
  return r.run(a, b);
}

}  // namespace tqs
