// SELECT, INSERT, UPDATE and DELETE: rewritten to SQLite, checked for
// rights at prepare, described with the server's own column types, run
// with their parameters.
#include <algorithm>
#include <cstring>

#include "server/insert_shape.h"
#include "server/catalog_schema.h"
#include "server/engine.h"
#include "server/marker_values.h"
#include "server/query_arith.h"
#include "server/sql_types.h"
#include "server/value_convert.h"

namespace tqs {

namespace {

// Column rights of what the prepared statement reads.
void check_reads(Session& s) {
  auto reads = std::move(s.reads_);
  s.reads_.clear();
  if (s.internal_) return;
  for (const auto& [tabid, col] : reads) {
    // A read without a column (count(*) through a view) names no column;
    // the tables a statement names were checked as it was rewritten.
    if (col.empty()) continue;
    auto rows = s.db().query("SELECT owner, tabname, tabtype FROM systables WHERE tabid = ?",
                             {Value::integer(tabid)});
    if (rows.empty()) continue;
    TableRef t{tabid, rows[0][0].str(), rows[0][1].str(), rows[0][2].str()[0]};
    int colno = static_cast<int>(
        s.db().scalar("SELECT colno FROM syscolumns WHERE tabid = ? AND colname = ?",
                      {Value::integer(tabid), Value::text(col)}, 0));
    if (!s.has_table_privilege(t, 's', colno)) throw SqlError(E_NO_SELECT, t.name);
  }
}

Stmt prepare_checked(Session& s, const std::string& sql) {
  s.reads_.clear();
  s.auth_code_ = 0;
  Stmt st;
  s.user_sql_ = true;
  try {
    st = s.db().prepare(sql);
  } catch (const SqlError&) {
    s.user_sql_ = false;
    if (s.auth_code_) throw SqlError(s.auth_code_, s.auth_arg_);
    throw;
  }
  s.user_sql_ = false;
  check_reads(s);
  return st;
}

void bind_params(Stmt& st, const std::vector<Value>& params, bool copy = true) {
  if (st.params() != static_cast<int>(params.size())) throw SqlError(E_PARAM_COUNT);
  for (size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i + 1), params[i], copy);
}

// Description of result column i of a prepared query from the column it
// comes from; false for an expression.
bool describe_origin(Session& s, Stmt& st, int i, ColumnDesc& d) {
  const char* name = sqlite3_column_name(st.raw(), i);
  const char* table = sqlite3_column_table_name(st.raw(), i);
  const char* origin = sqlite3_column_origin_name(st.raw(), i);
  d.name = name ? name : "";
  if (table && origin) {
    d.name = origin;
    if (table[0] == 't' && std::isdigit(static_cast<unsigned char>(table[1]))) {
      for (const ColInfo& ci : s.table_columns(std::atoll(table + 1)))
        if (ci.name == origin) {
          d.coltype = ci.coltype;
          d.collength = ci.collength;
          return true;
        }
    }
    int ti = catalog_table_index(table);
    if (ti >= 0)
      for (const CatalogColumn& cc : catalog_tables()[static_cast<size_t>(ti)].columns)
        if (std::strcmp(cc.name, origin) == 0) {
          d.coltype = cc.coltype == T_SERIAL ? T_INTEGER : cc.coltype;
          d.collength = cc.collength;
          return true;
        }
  }
  std::string lower = to_lower(d.name);
  if (lower.rfind("count", 0) == 0) {
    d.name = "(count(*))";
    d.coltype = T_INTEGER;
    d.collength = 4;
    return true;
  }
  d.name = "(expression)";
  if (lower.rfind("dbinfo", 0) == 0) {
    d.coltype = T_CHAR;
    d.collength = 18;
    return true;
  }
  return false;
}

}  // namespace

void describe_expression(ColumnDesc& d, int sqlite_type, size_t bytes) {
  if (sqlite_type == SQLITE_INTEGER) {
    d.coltype = T_INTEGER;
    d.collength = 4;
  } else if (sqlite_type == SQLITE_FLOAT) {
    d.coltype = T_FLOAT;
    d.collength = 8;
  } else if (sqlite_type == SQLITE_BLOB) {
    d.coltype = T_BYTE;
    d.collength = 56;
  } else {
    d.coltype = T_CHAR;
    d.collength = static_cast<int>(bytes == 0 ? 1 : bytes > 32767 ? 32767 : bytes);
  }
}

namespace {

size_t statement_end(TokenCursor& c) {
  const auto& t = c.tokens();
  size_t e = t.size() - 1;  // the End token
  if (e > 0 && t[e - 1].kind == TokKind::Punct && t[e - 1].text == ";") --e;
  return e;
}

// Runs a prepared row change; a duplicate key of a UNIQUE or PRIMARY KEY
// constraint is reported with the constraint's name.
void run_change(Session& s, Stmt& st, long long tabid) {
  try {
    while (st.step()) {
    }
  } catch (const SqlError& e) {
    if (e.sqlcode != E_DUP_INDEX_VALUE || e.arg.empty()) throw;
    std::vector<std::string> cols;
    std::string prefix = s.sqlite_name(tabid) + ".";
    size_t pos = 0;
    while (pos < e.arg.size()) {
      size_t comma = e.arg.find(", ", pos);
      std::string item =
          e.arg.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      if (item.rfind(prefix, 0) != 0) throw;
      cols.push_back(item.substr(prefix.size()));
      pos = comma == std::string::npos ? e.arg.size() : comma + 2;
    }
    std::sort(cols.begin(), cols.end());
    for (const Row& c :
         s.db().query("SELECT constrid, constrname FROM sysconstraints WHERE tabid = ? AND"
                      " constrtype IN ('P', 'U')",
                      {Value::integer(tabid)})) {
      std::vector<std::string> names;
      for (const Row& n :
           s.db().query("SELECT colname FROM syscoldepend d, syscolumns c WHERE d.constrid = ?"
                        " AND c.tabid = d.tabid AND c.colno = d.colno",
                        {c[0]}))
        names.push_back(n[0].str());
      std::sort(names.begin(), names.end());
      if (names == cols) throw SqlError(E_UNIQUE_VIOLATED, c[1].str(), ISAM_DUPLICATE);
    }
    throw SqlError(E_DUP_INDEX_VALUE, "", ISAM_DUPLICATE);
  }
}

// A value written as a lone number (with its sign) reaches the conversion
// as its text, so that no digit of it passes through binary floating point.
// Its arithmetic is exact (see query_arith.h).  ordinal (when given)
// numbers the markers in the order of the statement:
// the INSERT's values run in the table's column order.
std::string value_expr(Session& s, TokenCursor& c, size_t a, size_t b, int* ordinal = nullptr) {
  const auto& t = c.tokens();
  size_t k = a;
  std::string sign;
  if (b - a == 2 && t[a].kind == TokKind::Punct && (t[a].text == "-" || t[a].text == "+")) {
    sign = t[a].text == "-" ? "-" : "";
    ++k;
  }
  if (b - k == 1 && t[k].kind == TokKind::Number &&
      (t[k].text.find_first_of(".eE") != std::string::npos || t[k].text.size() > 18))
    return sq_literal(sign + t[k].text);
  Session::RewriteOptions o;
  o.param_ordinal = ordinal;
  o.exact_value = true;
  return "(" + s.rewrite(c, a, b, o) + ")";
}

std::string stored_expr(int coltype, int collength, bool ansi, const std::string& expr) {
  return "tqv(" + std::to_string(coltype & kTypeMask) + ", " + std::to_string(collength) + ", " +
         (ansi ? "1" : "0") + ", " + expr + ")";
}

}  // namespace

void compile_select(Session& s, TokenCursor& c, Plan& p) {
  size_t end = statement_end(c);
  // SELECT ... INTO TEMP and host-variable forms are not kept here.
  std::vector<int> exact;
  Session::RewriteOptions ro;
  ro.exact_lists = true;
  ro.exact_items = &exact;
  std::string sql = s.rewrite(c, 0, end, ro);
  p.st = prepare_checked(s, sql);
  p.kind = Plan::Query;
  p.stmt_type = ST_SELECT;
  p.nparams = p.st.params();
  int ncols = p.st.columns();
  std::vector<int> unknown;
  for (int i = 0; i < ncols; ++i) {
    ColumnDesc d;
    if (!describe_origin(s, p.st, i, d)) unknown.push_back(i);
    p.columns.push_back(std::move(d));
  }
  p.expression_columns = unknown;
  if (!unknown.empty()) {
    // Expressions are typed from a first row, with every parameter NULL.
    bool row = false;
    try {
      row = p.st.step();
    } catch (const SqlError&) {
      row = false;
    }
    for (int i : unknown) {
      ColumnDesc& d = p.columns[static_cast<size_t>(i)];
      int type = row ? sqlite3_column_type(p.st.raw(), i) : 0;
      describe_expression(d, type,
                          row ? static_cast<size_t>(sqlite3_column_bytes(p.st.raw(), i)) : 0);
      // Exact decimal arithmetic, sum() and avg() hand out decimal texts:
      // a floating DECIMAL of the largest precision.
      if (type == SQLITE_TEXT && std::find(exact.begin(), exact.end(), i) != exact.end()) {
        d.coltype = T_DECIMAL;
        d.collength = kExactDecimalLength;
      }
    }
    p.st.reset();
  }
}

namespace {

// The default of a column as an SQLite expression ("NULL" when none).
std::string default_expr(Session& s, long long tabid, const ColInfo& ci) {
  auto rows =
      s.db().query("SELECT type, \"default\" FROM sysdefaults WHERE tabid = ? AND colno = ?",
                   {Value::integer(tabid), Value::integer(ci.colno)});
  if (rows.empty()) return "NULL";
  std::string type = rows[0][0].str(), text = rows[0][1].str();
  int t = ci.coltype & kTypeMask;
  switch (type.empty() ? 'N' : type[0]) {
    case 'L': {
      bool character = t == T_CHAR || t == T_VARCHAR || t == T_NCHAR || t == T_NVARCHAR;
      if (!character) {
        size_t sp = text.find(' ');
        text = sp == std::string::npos ? "" : text.substr(sp + 1);
      }
      return sq_literal(text);
    }
    case 'U': return sq_literal(s.user());
    case 'T': return "tqtoday()";
    case 'C': return "tqcurrent(" + std::to_string(ci.collength) + ")";
    case 'S': return sq_literal(s.store().settings().sitename);
    default: return "NULL";
  }
}

void prime_serial(Session& s, long long tabid, const std::vector<ColInfo>& cols) {
  for (const ColInfo& ci : cols)
    if ((ci.coltype & kTypeMask) == T_SERIAL && !s.store().serial_primed(s.database(), tabid)) {
      bool was = s.internal_;
      s.internal_ = true;
      long long m = s.db().scalar(
          "SELECT max(" + sq_ident(ci.name) + ") FROM " + sq_ident(s.sqlite_name(tabid)), {}, 0);
      s.internal_ = was;
      long long start = s.db().scalar("SELECT start FROM tq_serial_start WHERE tabid = ?",
                                      {Value::integer(tabid)}, 1);
      s.store().serial_prime(s.database(), tabid, m + 1 > start ? m + 1 : start);
    }
}

}  // namespace

void compile_insert(Session& s, TokenCursor& c, Plan& p) {
  size_t end = statement_end(c);
  c.expect("insert");
  c.expect("into");
  ObjName n = s.parse_object_name(c);
  TableRef t = s.require_table(n);
  if (t.tabtype != 'T') throw SqlError(E_NOT_SUPPORTED, "insert into a view");
  if (t.tabid < 100) throw SqlError(E_CATALOG_UPDATE, t.name);
  s.require_table_privilege(t, 'i', E_NO_INSERT);
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  std::vector<int> target;  // indexes into cols
  if (c.accept_punct("(")) {
    do {
      std::string name = s.parse_name(c);
      int found = -1;
      for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].name == name) found = static_cast<int>(i);
      if (found < 0) throw SqlError(E_NO_COLUMN, name);
      for (int o : target)
        if (o == found) throw SqlError(E_DUP_COLUMN, name);
      target.push_back(found);
    } while (c.accept_punct(","));
    c.expect_punct(")");
  } else {
    for (size_t i = 0; i < cols.size(); ++i) target.push_back(static_cast<int>(i));
  }
  std::vector<std::string> exprs(cols.size());
  // Per column, the parameter (from 0) that is its whole value, or -1.
  std::vector<int> direct(cols.size(), -1);
  std::string with;
  if (c.accept("values")) {
    c.expect_punct("(");
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t from = c.index();
    int depth = 0;
    for (;;) {
      if (c.peek().kind == TokKind::End) c.fail();
      if (depth == 0 && (c.is_punct(",") || c.is_punct(")"))) {
        if (c.index() == from) c.fail();
        ranges.emplace_back(from, c.index());
        bool close = c.is_punct(")");
        c.next();
        from = c.index();
        if (close) break;
        continue;
      }
      if (c.is_punct("(")) ++depth;
      if (c.is_punct(")")) --depth;
      c.next();
    }
    if (c.index() != end) c.fail();
    if (ranges.size() != target.size()) throw SqlError(E_INSERT_COUNT);
    p.has_marker_columns = true;
    // Compiling a shape: each lone literal becomes a parameter, where its
    // value's text stands once in the value's expression.
    const InsertShape* shape = s.shaping_;
    if (shape && shape->kinds.size() != ranges.size()) throw NotShapeable{};
    int ordinal = 0;
    size_t literal_no = 0;
    for (size_t k = 0; k < ranges.size(); ++k) {
      if (ranges[k].second - ranges[k].first == 1 &&
          c.tokens()[ranges[k].first].kind == TokKind::Param)
        direct[static_cast<size_t>(target[k])] = ordinal;
      std::string& e = exprs[static_cast<size_t>(target[k])];
      e = value_expr(s, c, ranges[k].first, ranges[k].second, &ordinal);
      if (shape && shape->kinds[k] != LiteralKind::NotLiteral) {
        if (literal_no >= shape->values.size()) throw NotShapeable{};
        const std::string& text = c.tokens()[ranges[k].second - 1].text;
        std::string piece = literal_piece(shape->kinds[k], text, shape->values[literal_no]);
        if (!replace_literal(e, piece, "?" + std::to_string(++literal_no))) throw NotShapeable{};
      }
      // Each marker takes the type of the column its value goes to.
      const ColInfo& ci = cols[static_cast<size_t>(target[k])];
      for (size_t j = ranges[k].first; j < ranges[k].second; ++j)
        if (c.tokens()[j].kind == TokKind::Param)
          p.marker_columns.push_back({ci.name, ci.coltype, ci.collength});
    }
  } else if (c.is_kw("select")) {
    Session::RewriteOptions exact;
    exact.exact_lists = true;  // what it selects is stored
    std::string sub = s.rewrite(c, c.index(), end, exact);
    Stmt probe = prepare_checked(s, sub);
    if (probe.columns() != static_cast<int>(target.size())) throw SqlError(E_INSERT_COUNT);
    with = "WITH tq_src(";
    for (size_t k = 0; k < target.size(); ++k) {
      with += (k ? ", x" : "x") + std::to_string(k);
      exprs[static_cast<size_t>(target[k])] = "x" + std::to_string(k);
    }
    with += ") AS (" + sub + ") ";
  } else {
    c.fail();
  }
  std::string sql = with + "INSERT INTO " + sq_ident(s.sqlite_name(t.tabid)) + " (";
  std::string sel = "SELECT ", direct_sel = "SELECT ";
  bool any_direct = false;
  for (size_t i = 0; i < cols.size(); ++i) {
    const ColInfo& ci = cols[i];
    std::string e = exprs[i].empty() ? default_expr(s, t.tabid, ci) : exprs[i];
    std::string de = direct[i] >= 0 ? "?" + std::to_string(direct[i] + 1) : "";
    e = stored_expr(ci.coltype, ci.collength, s.ansi(), e);
    if (de.empty()) de = e;
    else any_direct = true;
    if ((ci.coltype & kTypeMask) == T_SERIAL) {
      e = "tqserial(" + std::to_string(t.tabid) + ", " + e + ")";
      de = "tqserial(" + std::to_string(t.tabid) + ", " + de + ")";
      p.has_serial = true;
    }
    sql += (i ? ", " : "") + sq_ident(ci.name);
    sel += (i ? ", " : "") + e;
    direct_sel += (i ? ", " : "") + de;
  }
  // One row of values goes in as VALUES (SQLite's cheapest insert).
  std::string direct_sql;
  if (with.empty()) {
    sel.replace(0, 7, "VALUES (");
    direct_sel.replace(0, 7, "VALUES (");
    direct_sql = sql + ") " + direct_sel + ")";
  }
  sql += ") " + sel + (with.empty() ? ")" : " FROM tq_src");
  p.kind = Plan::Change;
  p.stmt_type = ST_INSERT;
  for (int k : target) {
    const ColInfo& ci = cols[static_cast<size_t>(k)];
    p.columns.push_back({ci.name, ci.coltype, ci.collength});
  }
  p.st = prepare_checked(s, sql);
  p.nparams = p.st.params();
  if (s.shaping_) {
    // Its parameters are the statement's literals; it has no markers.
    if (p.nparams != static_cast<int>(s.shaping_->values.size())) throw NotShapeable{};
    p.nparams = 0;
  }
  if (any_direct && !direct_sql.empty()) {
    p.direct_st = prepare_checked(s, direct_sql);
    p.direct_params.assign(static_cast<size_t>(p.nparams), ColumnDesc{"", -1, 0});
    for (size_t i = 0; i < cols.size(); ++i)
      if (direct[i] >= 0 && direct[i] < p.nparams)
        p.direct_params[static_cast<size_t>(direct[i])] = {cols[i].name, cols[i].coltype,
                                                           cols[i].collength};
    p.direct_ansi = s.ansi();
    p.direct_scratch.resize(static_cast<size_t>(p.nparams));
    p.direct_bound.resize(static_cast<size_t>(p.nparams));
  }
  p.tabid = t.tabid;
  if (p.has_serial) prime_serial(s, t.tabid, cols);
  p.table_cols = std::move(cols);
}

void compile_update_delete(Session& s, TokenCursor& c, Plan& p, bool is_update) {
  size_t end = statement_end(c);
  c.next();
  if (!is_update) c.expect("from");
  ObjName n = s.parse_object_name(c);
  TableRef t = s.require_table(n);
  if (t.tabtype != 'T') throw SqlError(E_NOT_SUPPORTED, "a view as target");
  if (t.tabid < 100) throw SqlError(E_CATALOG_UPDATE, t.name);
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  std::string sql = std::string(is_update ? "UPDATE " : "DELETE FROM ") +
                    sq_ident(s.sqlite_name(t.tabid)) + " AS " + sq_ident(n.name);
  if (is_update) {
    c.expect("set");
    std::string sets;
    do {
      std::string name = s.parse_name(c);
      const ColInfo* col = nullptr;
      for (const ColInfo& ci : cols)
        if (ci.name == name) col = &ci;
      if (!col) throw SqlError(E_NO_COLUMN, name);
      if (!s.has_table_privilege(t, 'u', col->colno)) throw SqlError(E_NO_UPDATE, t.name);
      c.expect_punct("=");
      size_t from = c.index();
      int depth = 0;
      while (c.index() < end) {
        if (depth == 0 && (c.is_punct(",") || c.is_kw("where"))) break;
        if (c.is_punct("(")) ++depth;
        if (c.is_punct(")")) --depth;
        c.next();
      }
      if (c.index() == from) c.fail();
      std::string e = value_expr(s, c, from, c.index());
      sets += (sets.empty() ? "" : ", ") + sq_ident(name) + " = " +
              stored_expr(col->coltype, col->collength, s.ansi(), e);
    } while (c.accept_punct(","));
    sql += " SET " + sets;
    p.stmt_type = ST_UPDATE;
  } else {
    s.require_table_privilege(t, 'd', E_NO_DELETE);
    p.stmt_type = ST_DELETE;
  }
  if (c.index() < end) {
    if (!c.is_kw("where")) c.fail();
    sql += " " + s.rewrite(c, c.index(), end);
  }
  p.kind = Plan::Change;
  p.st = prepare_checked(s, sql);
  p.nparams = p.st.params();
  p.tabid = t.tabid;
  p.table_cols = std::move(cols);
}

namespace {

// Binds the parameters of an INSERT's direct statement, each value that is
// a whole column's value in its stored form; false (nothing bound) when
// the plan has none or a value fails its column's checks.
bool bind_direct(Plan& p, const std::vector<Value>& params) {
  if (!p.direct_st.raw() || params.size() != p.direct_params.size()) return false;
  std::vector<const Value*>& values = p.direct_bound;
  for (size_t i = 0; i < params.size(); ++i) {
    const ColumnDesc& d = p.direct_params[i];
    values[i] = d.coltype < 0 ? &params[i]
                              : marker_stored_value(params[i], d.coltype, d.collength,
                                                    p.direct_ansi, p.direct_scratch[i]);
    if (!values[i]) return false;
  }
  for (size_t i = 0; i < values.size(); ++i)
    p.direct_st.bind(static_cast<int>(i + 1), *values[i], false);
  return true;
}

}  // namespace

void run_change_plan(Session& s, Plan& p, const std::vector<Value>& params, Outcome& o) {
  long long serial_before = -1;
  if (p.has_serial) {
    if (!p.serial) p.serial = s.store().serial_counter(s.database(), p.tabid);
    if (!p.serial->primed()) prime_serial(s, p.tabid, p.table_cols);
    serial_before = p.serial->peek();
  }
  s.serial_takes_ = 0;
  s.last_serial_ = 0;
  s.running_serial_ = p.serial;
  s.running_serial_tabid_ = p.tabid;
  // The change runs to its end before this returns: the values need no copy.
  Stmt& st = bind_direct(p, params) ? p.direct_st : p.st;
  if (&st == &p.st) bind_params(p.st, params, false);
  try {
    try {
      run_change(s, st, p.tabid);
    } catch (const SqlError& e) {
      // A transaction that has only read yet may have read an older state
      // than another session's commit: it starts again and the change is
      // tried once more.
      if (e.sqlcode != E_IN_USE || !s.restart_read_transaction()) throw;
      st.reset();
      if (&st == &p.st) bind_params(p.st, params, false);
      else bind_direct(p, params);
      run_change(s, st, p.tabid);
    }
  } catch (...) {
    st.reset();
    // The numbers the failed statement took are given again.
    // Only numbers taken in one run from the counter, with none taken by
    // another session after them, can be given back.
    if (p.has_serial && s.serial_takes_ > 0 &&
        s.last_serial_ - serial_before + 1 == s.serial_takes_)
      p.serial->give_back(s.last_serial_ + 1, serial_before);
    s.running_serial_ = nullptr;
    throw;
  }
  o.rows_affected = s.db().changes();
  st.reset();
  s.running_serial_ = nullptr;
  s.note_write();
}

// EXECUTE PROCEDURE: the system procedure systdist(tabid, colno) hands out
// a column's distribution rows; stored procedures are kept, not run.
void compile_systdist(Session& s, TokenCursor& c, Plan& p) {
  c.expect("execute");
  c.expect("procedure");
  ObjName n = s.parse_object_name(c);
  if (n.name != "systdist" || (n.owner_given && n.owner != kCatalogOwner))
    throw SqlError(E_NO_ROUTINE, n.name);
  // Two arguments: parameters or whole numbers.
  int next_param = 0;
  c.expect_punct("(");
  for (int k = 0; k < 2; ++k) {
    if (k) c.expect_punct(",");
    Value v;
    int param = -1;
    if (c.peek().kind == TokKind::Param) {
      c.next();
      param = next_param++;
    } else {
      v = Value::integer(c.integer());
    }
    if (k == 0) {
      p.proc_tabid = v;
      p.proc_param_tabid = param;
    } else {
      p.proc_colno = v;
      p.proc_param_colno = param;
    }
  }
  c.expect_punct(")");
  c.expect_end();
  p.kind = Plan::Procedure;
  p.stmt_type = ST_EXECUTE_PROCEDURE;
  p.nparams = next_param;
  p.columns = {{"(expression)", T_INTEGER, 4},    {"(expression)", T_DATE, 4},
               {"(expression)", T_CHAR, 1},       {"(expression)", T_SMALLFLOAT, 4},
               {"(expression)", T_SMALLFLOAT, 4}, {"(expression)", T_CHAR, 256}};
  p.st = s.db().prepare(
      "SELECT seqno, constructed, mode, resolution, confidence, encdat FROM sysdistrib"
      " WHERE tabid = ? AND colno = ? AND encdat <> '' ORDER BY seqno");
}

void open_query_plan(Session& s, Plan& p, const std::vector<Value>& params) {
  if (p.kind != Plan::Procedure) {
    bind_params(p.st, params);
    return;
  }
  if (static_cast<int>(params.size()) != p.nparams) throw SqlError(E_PARAM_COUNT);
  auto arg = [&](const Value& fixed, int param) {
    return param >= 0 ? params[static_cast<size_t>(param)] : fixed;
  };
  Value tabid = to_stored(arg(p.proc_tabid, p.proc_param_tabid), T_INTEGER, 4, false);
  Value colno = to_stored(arg(p.proc_colno, p.proc_param_colno), T_SMALLINT, 2, false);
  auto rows =
      s.db().query("SELECT owner, tabname, tabtype FROM systables WHERE tabid = ?", {tabid});
  if (rows.empty()) throw SqlError(E_NO_TABLE, tabid.str());
  TableRef t{tabid.i, rows[0][0].str(), rows[0][1].str(), rows[0][2].str()[0]};
  if (!s.has_table_privilege(t, 's', static_cast<int>(colno.i)))
    throw SqlError(E_NO_SELECT, t.name);
  p.st.bind(1, tabid);
  p.st.bind(2, colno);
}

}  // namespace tqs
