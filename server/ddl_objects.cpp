// Views, synonyms, procedures, triggers, roles, optical clusters, DROP,
// SET CONSTRAINTS/INDEXES/TRIGGERS and UPDATE STATISTICS.  Procedure and
// trigger texts are stored as written, in pieces; they are not run.
#include <algorithm>
#include <cstring>

#include "server/catalog_schema.h"
#include "server/ddl_support.h"
#include "server/distribution.h"
#include "server/sql_types.h"
#include "server/value_convert.h"

namespace tqs {

namespace {

// Finds where the statement's text stops. The token list closes with an End token, so its last
// index is the first candidate, and a ';' just before it is dropped too: "drop role x ;" has five
// tokens, so e goes from 4 to 3. The result is an exclusive bound, usable in slice and in loops
// over the tokens.
size_t statement_end(TokenCursor& c) {
  const auto& t = c.tokens();
  size_t e = t.size() - 1;
  if (e > 0 && t[e - 1].kind == TokKind::Punct && t[e - 1].text == ";") --e;
  return e;
}

// The statement text as written, without a final ';'.
std::string statement_text(TokenCursor& c) { return c.slice(0, statement_end(c)); }

// Adds the systables row that views and synonyms share and returns its new tabid, the key for the
// rows the callers add next. Numbering starts at 100, since the code below takes a tabid under 100
// for a catalog table. A view passes 0 for ncols and rowsize and has refresh_table_row fill them
// in later.
long long insert_table_row(Session& s, const std::string& owner, const std::string& name, char type,
                           int ncols, int rowsize) {
  long long tabid = s.next_id("systables", "tabid", 100);
  s.db().run(
      "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes,"
      " nrows, created, version, tabtype, locklevel, npused, fextsize, nextsize, flags, site,"
      " dbname, dirpath) VALUES (?, ?, 0, ?, ?, ?, 0, 0, ?, 0, ?, 'P', 0, 0, 0, 0, '', '', '')",
      {Value::text(name), Value::text(owner), Value::integer(tabid), Value::integer(rowsize),
       Value::integer(ncols), Value::integer(today_day_number()),
       Value::text(std::string(1, type))});
  return tabid;
}

}  // namespace

// Works in two halves. The query is rewritten and turned into a real SQLite view, then a SELECT on
// that view is prepared to learn the column names and types that go into syscolumns. The text kept
// in sysviews is the user's own statement, not the rewritten one.
void ddl_create_view(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  size_t end = statement_end(c);
  c.expect("create");
  c.expect("view");
  ObjName n = s.parse_object_name(c);
  // Creating an object under another user's name takes DBA rights; an owner that matches the
  // session's user is accepted from anyone.
  if (n.owner_given && n.owner != s.user() && !s.is_dba()) throw SqlError(E_NO_DBA);
  std::string owner = s.owner_for(n);
  require_name_free(s, owner, n.name, E_TABLE_EXISTS);
  std::vector<std::string> names;
  if (c.accept_punct("(")) {
    do names.push_back(s.parse_name(c));
    while (c.accept_punct(","));
    c.expect_punct(")");
  }
  c.expect("as");
  size_t from = c.index();
  size_t to = end;
  // "with check option" ends the text of the query.
  const auto& t = c.tokens();
  // SQLite's CREATE VIEW has no such clause, so the three words are cut from the range to rewrite.
  // Requiring to >= 3 keeps the look-back inside the token list. The text stored in sysviews still
  // has them.
  if (to >= 3 && word_is(t[to - 3], "with") && word_is(t[to - 2], "check") &&
      word_is(t[to - 1], "option"))
    to -= 3;
  if (!c.is_kw("select")) c.fail();
  // The rewrite collects the tabids of the tables it meets in referenced_. It is emptied first so
  // that tables of earlier work do not become dependencies of this view, and copied right after so
  // that later calls cannot change the list.
  s.referenced_.clear();
  std::string query = s.rewrite(c, from, to);
  std::vector<long long> bases = s.referenced_;
  long long tabid = insert_table_row(s, owner, n.name, 'V', 0, 0);
  s.set_internal(true);
  std::string names_sql;
  // For the names a and b this builds ("a", "b") in front of AS. Without a name list the string
  // stays empty and SQLite takes the column names from the query.
  for (size_t i = 0; i < names.size(); ++i) names_sql += (i ? ", " : "(") + sq_ident(names[i]);
  if (!names.empty()) names_sql += ") ";
  s.db().exec("CREATE VIEW " + sq_ident(s.sqlite_name(tabid)) + " " + names_sql + "AS " + query);
  Result probe;
  std::vector<ColumnDesc> cols;
  {
    // The statement is prepared but not stepped: names and origins of the result columns are known
    // to SQLite without reading a row. The inner block ends its life before the catalog is written
    // further.
    Stmt st = s.db().prepare("SELECT * FROM " + sq_ident(s.sqlite_name(tabid)));
    for (int i = 0; i < st.columns(); ++i) {
      ColumnDesc d;
      const char* table = sqlite3_column_table_name(st.raw(), i);
      const char* origin = sqlite3_column_origin_name(st.raw(), i);
      const char* name = sqlite3_column_name(st.raw(), i);
      d.name = name ? to_lower(name) : "expr";
      // The fallback for a column with no table column behind it, such as a computed expression,
      // for which SQLite returns a null table and origin: it is described as CHAR(255).
      d.coltype = T_CHAR;
      d.collength = 255;
      if (table && origin) {
        // User tables are called t<tabid> in SQLite, so "t105" gives 105 and its type is read from
        // syscolumns. A catalog table keeps its own name, gives 0 here and is found through
        // catalog_table_index.
        long long btab = table[0] == 't' ? std::atoll(table + 1) : 0;
        int ci = catalog_table_index(table);
        if (btab > 0) {
          auto rows = s.db().query(
              "SELECT coltype, collength FROM syscolumns WHERE tabid = ? AND"
              " colname = ?",
              {Value::integer(btab), Value::text(origin)});
          if (!rows.empty()) {
            // The NOT NULL flag belongs to the base table's column and is stripped. A serial
            // column becomes a plain INTEGER, because a view shows the number but does not
            // generate it.
            d.coltype = static_cast<int>(rows[0][0].i) & ~kNotNullBit;
            if ((d.coltype & kTypeMask) == T_SERIAL) d.coltype = T_INTEGER;
            d.collength = static_cast<int>(rows[0][1].i);
          }
        } else if (ci >= 0) {
          for (const CatalogColumn& cc : catalog_tables()[static_cast<size_t>(ci)].columns)
            if (std::strcmp(cc.name, origin) == 0) {
              // Columns of catalog tables follow the same rule for serials, with the type taken
              // from the built-in definitions instead of from syscolumns.
              d.coltype = cc.coltype == T_SERIAL ? T_INTEGER : cc.coltype;
              d.collength = cc.collength;
            }
        }
      }
      cols.push_back(d);
    }
  }
  s.set_internal(false);
  if (!names.empty()) {
    // A name list must cover the view's columns one for one; its names then replace those SQLite
    // reported, by position.
    if (names.size() != cols.size()) throw SqlError(E_VIEW_COLUMNS);
    for (size_t i = 0; i < cols.size(); ++i) cols[i].name = names[i];
  }
  for (size_t i = 0; i < cols.size(); ++i) {
    // Names are compared with the earlier columns just before their own row is inserted, so of two
    // equal names the second is reported. The check runs after the name list was applied, which is
    // how a user can resolve a clash such as a join of two tables that both have a column called
    // id.
    for (size_t j = 0; j < i; ++j)
      if (cols[j].name == cols[i].name) throw SqlError(E_DUP_COLUMN, cols[i].name);
    if (cols[i].name.size() > 18) throw SqlError(E_BAD_NAME, cols[i].name);
    s.db().run("INSERT INTO syscolumns VALUES (?, ?, ?, ?, ?, 0, 0)",
               {Value::text(cols[i].name), Value::integer(tabid),
                Value::integer(static_cast<long long>(i) + 1), Value::integer(cols[i].coltype),
                Value::integer(cols[i].collength)});
  }
  // Needs the syscolumns rows written above: it replaces the zeros passed to insert_table_row by
  // the real column count and row size, and throws if the row is too wide.
  refresh_table_row(s, tabid);
  // The whole statement goes in as pieces of 64 bytes, numbered from 0.
  store_pieces(s, "sysviews", {Value::integer(tabid)}, 0, statement_text(c), 64);
  // A table used twice in the query, as in a self-join, is listed twice; sorting and removing
  // neighbours leaves one sysdepend row for it.
  std::sort(bases.begin(), bases.end());
  bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
  for (long long b : bases) {
    // Dependencies exist so that dropping a base object takes its views along. Catalog tables
    // cannot be dropped, so they get no row.
    if (b < 100) continue;
    // Reads the first row without testing for an empty result, so a tabid in bases must have its
    // systables row at this point.
    std::string btype =
        s.db()
            .query("SELECT tabtype FROM systables WHERE tabid = ?", {Value::integer(b)})[0][0]
            .str();
    s.db().run("INSERT INTO sysdepend VALUES (?, ?, ?, 'V')",
               {Value::integer(b), Value::text(btype), Value::integer(tabid)});
  }
  // Outside ANSI mode a new view is open to everybody through a grant to public; in an ANSI
  // database other users need an explicit grant.
  if (!s.ansi())
    s.db().run("INSERT INTO systabauth VALUES (?, 'public', ?, 'su-id---')",
               {Value::text(owner), Value::integer(tabid)});
}

// Handles two kinds of target. A remote one is recorded by its names alone, without a look-up; a
// local one is resolved now and recorded by its tabid in the last column of syssyntable, with the
// name columns left null.
void ddl_create_synonym(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  c.expect("create");
  // The default depends on the database: private ('P') in ANSI mode, public ('S') otherwise. An
  // explicit keyword overrides it either way.
  char type = s.ansi() ? 'P' : 'S';
  if (c.accept("public")) type = 'S';
  else if (c.accept("private")) type = 'P';
  c.expect("synonym");
  ObjName n = s.parse_object_name(c);
  if (n.owner_given && n.owner != s.user() && !s.is_dba()) throw SqlError(E_NO_DBA);
  std::string owner = s.owner_for(n);
  c.expect("for");
  ObjName target = s.parse_object_name(c);
  c.expect_end();
  require_name_free(s, owner, n.name, E_SYNONYM_EXISTS);
  // A target in the current database that names no server counts as local, even if the database
  // was spelled out. Naming a server makes it remote although the database name is the same.
  bool remote = !target.db.empty() && (target.db != s.database() || !target.server.empty());
  if (remote) {
    if (target.db.size() > 18 || target.server.size() > 18) throw SqlError(E_BAD_NAME, target.db);
    long long tabid = insert_table_row(s, owner, n.name, type, 0, 0);
    // An owner left out of a remote name is stored as the current user.
    s.db().run(
        "INSERT INTO syssyntable VALUES (?, ?, ?, ?, ?, NULL)",
        {Value::integer(tabid), Value::text(target.server), Value::text(target.db),
         Value::text(target.owner_given ? target.owner : s.user()), Value::text(target.name)});
    return;
  }
  // The database name has been found equal to the current one or empty, so it is cleared and the
  // look-up sees a plain local name.
  target.db.clear();
  TableRef base = s.require_table(target, false);
  if (base.tabid < 100) throw SqlError(E_NOT_SUPPORTED, "synonym of a catalog table");
  long long tabid = insert_table_row(s, owner, n.name, type, 0, 0);
  s.db().run("INSERT INTO syssyntable VALUES (?, NULL, NULL, NULL, NULL, ?)",
             {Value::integer(tabid), Value::integer(base.tabid)});
}

// The body is checked just enough to store it: the parameters are counted, END PROCEDURE must
// occur, and the text is kept as written. A "dba" procedure needs DBA rights, another one the
// resource privilege.
void ddl_create_procedure(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  size_t end = statement_end(c);
  c.expect("create");
  bool dba = c.accept("dba");
  c.expect("procedure");
  ObjName n = s.parse_object_name(c);
  if (dba ? !s.is_dba() : !s.can_resource()) throw SqlError(dba ? E_NO_DBA : E_NO_RESOURCE);
  if (n.owner_given && n.owner != s.user() && !s.is_dba()) throw SqlError(E_NO_DBA);
  std::string owner = s.owner_for(n);
  c.expect_punct("(");
  bool empty_list = c.is_punct(")");
  int commas = 0, depth = 1;
  // Skips the parameter list and counts the commas at its outer level. For (a int, b
  // decimal(10,2)) the comma inside decimal(10,2) is at depth 2 and is ignored, so commas is 1 and
  // nargs is 2. Reaching the End token means the list was not closed.
  while (depth > 0) {
    if (c.peek().kind == TokKind::End) c.fail();
    if (c.is_punct("(")) ++depth;
    else if (c.is_punct(")")) --depth;
    else if (c.is_punct(",") && depth == 1) ++commas;
    c.next();
  }
  // Zero commas can mean one parameter or none, so the empty list is remembered separately.
  int nargs = empty_list ? 0 : commas + 1;
  // The body must end with END PROCEDURE (optionally DOCUMENT and WITH LISTING).
  bool ended = false;
  const auto& t = c.tokens();
  // The pair may stand anywhere after the parameters, because further clauses can follow it.
  // Stopping at i + 1 < end keeps t[i + 1] inside the statement.
  for (size_t i = c.index(); i + 1 < end; ++i)
    if (word_is(t[i], "end") && word_is(t[i + 1], "procedure")) ended = true;
  if (!ended) c.fail();
  std::string sql = "SELECT count(*) FROM sysprocedures WHERE procname = ?";
  std::vector<Value> p = {Value::text(n.name)};
  // In ANSI mode two owners may each have a procedure of this name; otherwise the name must be
  // free in the whole database.
  if (s.ansi()) {
    sql += " AND owner = ?";
    p.push_back(Value::text(owner));
  }
  if (s.db().scalar(sql, p, 0) > 0) throw SqlError(E_PROC_EXISTS, n.name);
  long long procid = s.next_id("sysprocedures", "procid", 1);
  std::string text = statement_text(c);
  s.db().run("INSERT INTO sysprocedures VALUES (?, ?, ?, ?, 0, 0, 0, ?, ?)",
             {Value::text(n.name), Value::text(owner), Value::integer(procid),
              Value::text(dba ? "D" : "O"), Value::integer(static_cast<long long>(text.size())),
              Value::integer(nargs)});
  // Unlike views and triggers, procedure text is numbered from 1. Type 'T' marks the rows as
  // source text, in pieces of 256 bytes.
  store_pieces(s, "sysprocbody", {Value::integer(procid), Value::text("T")}, 1, text, 256);
  if (!s.ansi())
    s.db().run("INSERT INTO sysprocauth VALUES (?, 'public', ?, 'e')",
               {Value::text(owner), Value::integer(procid)});
}

// Parses the header far enough to fill systriggers and stores the text in two parts, split at the
// word that begins the action. The action itself is not parsed.
void ddl_create_trigger(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  size_t end = statement_end(c);
  c.expect("create");
  c.expect("trigger");
  ObjName n = s.parse_object_name(c);
  std::string owner = s.owner_for(n);
  char event = 0;
  if (c.accept("insert")) event = 'I';
  else if (c.accept("delete")) event = 'D';
  else if (c.accept("update")) event = 'U';
  else if (c.accept("select")) event = 'S';
  else c.fail();
  ObjName tn;
  std::vector<std::string> of;
  // A column list is taken for UPDATE and SELECT; after INSERT or DELETE the word "of" fails at
  // the expected "on".
  if ((event == 'U' || event == 'S') && c.accept("of")) {
    do of.push_back(s.parse_name(c));
    while (c.accept_punct(","));
  }
  c.expect("on");
  tn = s.parse_object_name(c);
  TableRef t = s.require_table(tn);
  // A trigger needs a user's base table: views and catalog tables are reported as no such table.
  if (t.tabtype != 'T' || t.tabid < 100) throw SqlError(E_NO_TABLE, tn.name);
  if (t.owner != s.user() && !s.is_dba()) throw SqlError(E_NOT_OWNER, t.name);
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  // The columns are checked to exist but get no rows of their own; the list survives in the stored
  // header text.
  for (const std::string& col : of) {
    bool found = false;
    for (const ColInfo& ci : cols) found = found || ci.name == col;
    if (!found) throw SqlError(E_NO_COLUMN, col);
  }
  std::string oldname, newname;
  if (c.accept("referencing")) {
    // OLD and NEW may come in either order, each with an optional AS. A repeated one replaces the
    // earlier name, and one left out is stored as null.
    while (c.is_kw("old") || c.is_kw("new")) {
      bool is_old = c.accept("old");
      if (!is_old) c.expect("new");
      c.accept("as");
      (is_old ? oldname : newname) = s.parse_name(c);
    }
  }
  if (!c.is_kw("before") && !c.is_kw("after") && !c.is_kw("for")) c.fail();
  // From here on is the action. For "create trigger tr insert on t for each row (...)" the 'D'
  // rows hold the text up to "on t" and the 'A' rows start at "for".
  size_t action = c.index();
  if (action >= end) c.fail();
  if (s.db().scalar("SELECT count(*) FROM systriggers WHERE trigname = ? AND owner = ?",
                    {Value::text(n.name), Value::text(owner)}, 0) > 0)
    throw SqlError(E_TRIGGER_EXISTS, n.name);
  long long trigid = s.next_id("systriggers", "trigid", 1);
  s.db().run(
      "INSERT INTO systriggers VALUES (?, ?, ?, ?, ?, ?, ?, 'O')",
      {Value::integer(trigid), Value::text(n.name), Value::text(owner), Value::integer(t.tabid),
       Value::text(std::string(1, event)), oldname.empty() ? Value::null() : Value::text(oldname),
       newname.empty() ? Value::null() : Value::text(newname)});
  std::string head = c.slice(0, action), body = c.slice(action, end);
  while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back()))) head.pop_back();
  store_pieces(s, "systrigbody", {Value::integer(trigid), Value::text("D")}, 0, head, 256);
  store_pieces(s, "systrigbody", {Value::integer(trigid), Value::text("A")}, 0, body, 256);
  // SET TRIGGERS finds its objects in sysobjstate, so a new trigger needs a row there, enabled at
  // first.
  set_object_state(s, 'T', owner, n.name, t.tabid, 'E');
}

void ddl_create_role(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  c.expect("create");
  c.expect("role");
  std::string role = grantee_token(s, c);
  c.expect_end();
  if (!s.is_dba()) throw SqlError(E_NO_DBA);
  // grantee_token lowers a plain word, so PUBLIC in any case is refused here too.
  if (role == "public" || role.size() > 8) throw SqlError(E_BAD_NAME, role);
  // Roles are kept in sysusers beside the users, with type 'G', so a role cannot take a name
  // already in that table.
  if (s.user_exists_in_db(role)) throw SqlError(E_ROLE_EXISTS, role);
  s.db().run("INSERT INTO sysusers VALUES (?, 'G', 0)", {Value::text(role)});
}

// Records a clustering of BYTE or TEXT columns by key columns. It is catalog data: the one write
// is the row in sysopclstr.
void ddl_create_optical_cluster(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  c.expect("create");
  c.expect("optical");
  c.expect("cluster");
  ObjName n = s.parse_object_name(c);
  c.expect("for");
  TableRef t = parse_base_table(s, c);
  if (t.owner != s.user() && !s.is_dba()) throw SqlError(E_NOT_OWNER, t.name);
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  std::vector<int> blobs = parse_column_list(s, c, cols, false);
  for (int b : blobs) {
    // Column numbers start at 1 and the vector at 0, so this relies on table_columns returning the
    // columns in colno order without gaps.
    int type = cols[static_cast<size_t>(b - 1)].coltype & kTypeMask;
    if (type != T_BYTE && type != T_TEXT) throw SqlError(E_SYNTAX);
  }
  c.expect("on");
  std::vector<int> keys = parse_column_list(s, c, cols, false);
  c.expect("clustersize");
  long long size = c.integer();
  c.expect_end();
  if (size < 1 || size > 2147483647) c.fail();
  std::string owner = s.owner_for(n);
  if (s.db().scalar("SELECT count(*) FROM sysopclstr WHERE clstrname = ? AND owner = ?",
                    {Value::text(n.name), Value::text(owner)}, 0) > 0)
    throw SqlError(E_INDEX_EXISTS, n.name);
  std::vector<Value> v = {Value::text(owner), Value::text(n.name), Value::integer(size),
                          Value::integer(t.tabid)};
  std::string sql = "INSERT INTO sysopclstr VALUES (?, ?, ?, ?";
  // Fills 32 column slots, the first 16 for the blob columns and the rest for the keys, with 0 for
  // an unused slot. With blobs {3} and keys {1, 2}, slot 0 gets 3, slot 16 gets 1 and slot 17 gets
  // 2. parse_column_list allows at most 16 columns, so neither list is cut.
  for (int i = 0; i < 32; ++i) {
    const std::vector<int>& list = i < 16 ? blobs : keys;
    size_t k = static_cast<size_t>(i % 16);
    v.push_back(Value::integer(k < list.size() ? list[k] : 0));
    sql += ", ?";
  }
  s.db().run(sql + ")", v);
}

namespace {

// Removes an object with everything that hangs on it: first the views built on it, by recursion,
// then its rows in the other catalog tables, and last the SQLite table or view. Synonyms have no
// SQLite object, so for them the catalog rows are the whole work.
void drop_table_rows(Session& s, const TableRef& t) {
  Db& db = s.db();
  Value id = Value::integer(t.tabid);
  // Views over the object go with it.
  for (const Row& row : db.query("SELECT DISTINCT dtabid FROM sysdepend WHERE btabid = ?", {id})) {
    auto v = db.query("SELECT owner, tabname FROM systables WHERE tabid = ?", {row[0]});
    // A view may be gone already. If v1 reads t, and v2 reads both t and v1, dropping t lists both
    // views; the recursion for v1 removes v2, whose turn then finds no systables row.
    if (!v.empty()) drop_table_rows(s, TableRef{row[0].i, v[0][0].str(), v[0][1].str(), 'V'});
  }
  db.run("DELETE FROM sysdepend WHERE btabid = ? OR dtabid = ?", {id, id});
  // A foreign key in another table blocks the drop. One from the table to itself does not count,
  // since it goes away with the table.
  if (t.tabtype == 'T' &&
      db.scalar("SELECT count(*) FROM sysreferences r, sysconstraints c WHERE r.ptabid = ? AND"
                " c.constrid = r.constrid AND c.tabid <> ?",
                {id, id}, 0) > 0)
    throw SqlError(E_KEY_REFERENCED, t.name);
  for (const Row& row :
       db.query("SELECT constrid, constrtype FROM sysconstraints WHERE tabid = ?", {id})) {
    Value cid = row[0];
    if (row[1].str() == "R") {
      // The delete trigger of a foreign key sits on the parent table, so dropping the child table
      // would leave it behind with a reference to a missing table. The constraint's other triggers
      // are on the child and go with it.
      std::string base = "f" + std::to_string(cid.i) + "d";
      db.exec("DROP TRIGGER IF EXISTS " + sq_ident(base));
    }
    // These three tables are keyed by constrid, so they must be cleared while sysconstraints still
    // tells which ids belong to the table.
    db.run("DELETE FROM syscoldepend WHERE constrid = ?", {cid});
    db.run("DELETE FROM syschecks WHERE constrid = ?", {cid});
    db.run("DELETE FROM sysreferences WHERE constrid = ?", {cid});
  }
  for (const char* table : {"sysconstraints", "sysindexes", "syscolumns", "sysdefaults",
                            "systabauth", "syscolauth", "sysfragauth", "sysfragments", "sysblobs",
                            "sysdistrib", "sysopclstr", "sysviews", "syssyntable", "sysobjstate"})
    db.run(std::string("DELETE FROM ") + table + " WHERE tabid = ?", {id});
  // The bodies are found through systriggers, so they go before its rows do.
  for (const Row& row : db.query("SELECT trigid FROM systriggers WHERE tabid = ?", {id}))
    db.run("DELETE FROM systrigbody WHERE trigid = ?", {row[0]});
  db.run("DELETE FROM systriggers WHERE tabid = ?", {id});
  db.run("DELETE FROM systables WHERE tabid = ?", {id});
  db.run("DELETE FROM tq_serial_start WHERE tabid = ?", {id});
  if (t.tabtype == 'T') db.exec("DROP TABLE " + sq_ident(s.sqlite_name(t.tabid)));
  if (t.tabtype == 'V') db.exec("DROP VIEW " + sq_ident(s.sqlite_name(t.tabid)));
}

}  // namespace

void ddl_drop(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  c.expect("drop");
  if (c.accept("table") || c.accept("view") || c.accept("synonym")) {
    // accept has already moved past the word, so the kind is read back from the token list, where
    // it is token 1.
    std::string kind = to_lower(c.tokens()[1].text);
    ObjName n = s.parse_object_name(c);
    c.expect_end();
    TableRef t = s.require_table(n, false);
    s.require_unlocked(t, true);
    // The word must fit the object: DROP TABLE on a view or synonym is answered as if there were
    // no such table.
    bool ok = (kind == "table" && t.tabtype == 'T') || (kind == "view" && t.tabtype == 'V') ||
              (kind == "synonym" && (t.tabtype == 'S' || t.tabtype == 'P'));
    if (!ok || t.tabid < 100) throw SqlError(E_NO_TABLE, n.name);
    if (t.owner != s.user() && !s.is_dba()) throw SqlError(E_NOT_OWNER, n.name);
    if (s.db().scalar("SELECT count(*) FROM sysviolations WHERE viotid = ? OR diatid = ?",
                      {Value::integer(t.tabid), Value::integer(t.tabid)}, 0) > 0)
      throw SqlError(E_VIOLATIONS_EXIST, n.name);
    s.set_internal(true);
    drop_table_rows(s, t);
    s.set_internal(false);
    return;
  }
  if (c.accept("index")) {
    ObjName n = s.parse_object_name(c);
    c.expect_end();
    std::string owner = s.owner_for(n);
    // Without an owner in the statement, an index of any owner matches by name; the owner found in
    // the row is then used for the rights check and the deletes.
    auto rows =
        s.db().query("SELECT tabid, owner FROM sysindexes WHERE idxname = ?" +
                         std::string(n.owner_given ? " AND owner = ?" : ""),
                     n.owner_given ? std::vector<Value>{Value::text(n.name), Value::text(owner)}
                                   : std::vector<Value>{Value::text(n.name)});
    if (rows.empty()) throw SqlError(E_NO_INDEX, n.name);
    long long tabid = rows[0][0].i;
    std::string iowner = rows[0][1].str();
    if (iowner != s.user() && !s.is_dba()) throw SqlError(E_NOT_OWNER, n.name);
    // An index that a constraint relies on, its own or a user's index it adopted, stays as long as
    // the constraint does.
    if (s.db().scalar("SELECT count(*) FROM sysconstraints WHERE idxname = ? AND tabid = ?",
                      {Value::text(n.name), Value::integer(tabid)}, 0) > 0)
      throw SqlError(E_NOT_SUPPORTED, "index of a constraint");
    s.set_internal(true);
    s.db().run("DELETE FROM sysindexes WHERE idxname = ? AND owner = ?",
               {Value::text(n.name), Value::text(iowner)});
    s.db().run("DELETE FROM sysobjstate WHERE objtype = 'I' AND name = ? AND owner = ?",
               {Value::text(n.name), Value::text(iowner)});
    s.db().run("DELETE FROM sysfragments WHERE tabid = ? AND indexname = ?",
               {Value::integer(tabid), Value::text(n.name)});
    // add_index derives the SQLite name with the same function, so the two must stay in step.
    s.db().exec("DROP INDEX IF EXISTS " + sq_ident(sqlite_index_name(tabid, n.name)));
    refresh_table_row(s, tabid);
    s.set_internal(false);
    return;
  }
  if (c.accept("procedure")) {
    ObjName n = s.parse_object_name(c);
    c.expect_end();
    auto rows = s.db().query("SELECT procid, owner FROM sysprocedures WHERE procname = ?",
                             {Value::text(n.name)});
    if (rows.empty()) throw SqlError(E_NO_ROUTINE, n.name);
    if (rows[0][1].str() != s.user() && !s.is_dba()) throw SqlError(E_NOT_OWNER, n.name);
    for (const char* table : {"sysprocedures", "sysprocbody", "sysprocauth"})
      s.db().run(std::string("DELETE FROM ") + table + " WHERE procid = ?", {rows[0][0]});
    return;
  }
  if (c.accept("trigger")) {
    ObjName n = s.parse_object_name(c);
    c.expect_end();
    auto rows = s.db().query("SELECT trigid, owner FROM systriggers WHERE trigname = ?",
                             {Value::text(n.name)});
    if (rows.empty()) throw SqlError(E_NO_TRIGGER, n.name);
    if (rows[0][1].str() != s.user() && !s.is_dba()) throw SqlError(E_NOT_OWNER, n.name);
    s.db().run("DELETE FROM systriggers WHERE trigid = ?", {rows[0][0]});
    s.db().run("DELETE FROM systrigbody WHERE trigid = ?", {rows[0][0]});
    // State rows carry no trigid, so they are matched by type, name and owner.
    s.db().run("DELETE FROM sysobjstate WHERE objtype = 'T' AND name = ? AND owner = ?",
               {Value::text(n.name), rows[0][1]});
    return;
  }
  if (c.accept("role")) {
    std::string role = grantee_token(s, c);
    c.expect_end();
    if (!s.is_dba()) throw SqlError(E_NO_DBA);
    // Users share this table, so type 'G' is tested before the delete, which goes by name alone.
    // Without the test DROP ROLE could remove a user.
    if (s.db().scalar("SELECT count(*) FROM sysusers WHERE username = ? AND usertype = 'G'",
                      {Value::text(role)}, 0) == 0)
      throw SqlError(E_NO_ROLE, role);
    s.db().run("DELETE FROM sysusers WHERE username = ?", {Value::text(role)});
    // Clears both directions: grants of the role to others and grants of other roles to it.
    s.db().run("DELETE FROM sysroleauth WHERE rolename = ? OR grantee = ?",
               {Value::text(role), Value::text(role)});
    return;
  }
  c.fail();
}

void ddl_set_object_state(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  c.expect("set");
  // The last branch uses the comma operator: "indexes" is required when neither other word was
  // there, and the value is 'I'.
  char objtype = c.accept("constraints") ? 'C'
                 : c.accept("triggers")  ? 'T'
                                         : (c.expect("indexes"), 'I');
  std::vector<std::pair<std::string, std::string>> objs;  // owner, name
  // FOR takes every object of the kind recorded for the table, possibly none; otherwise each
  // listed name must have a state row.
  if (c.accept("for")) {
    TableRef t = s.require_table(s.parse_object_name(c));
    for (const Row& row :
         s.db().query("SELECT owner, name FROM sysobjstate WHERE objtype = ? AND"
                      " tabid = ?",
                      {Value::text(std::string(1, objtype)), Value::integer(t.tabid)}))
      objs.emplace_back(row[0].str(), row[1].str());
  } else {
    do {
      ObjName n = s.parse_object_name(c);
      std::string sql = "SELECT owner, name, tabid FROM sysobjstate WHERE objtype = ? AND name = ?";
      std::vector<Value> p = {Value::text(std::string(1, objtype)), Value::text(n.name)};
      if (n.owner_given) {
        sql += " AND owner = ?";
        p.push_back(Value::text(n.owner));
      }
      auto rows = s.db().query(sql, p);
      if (rows.empty())
        throw SqlError(objtype == 'I'   ? E_NO_INDEX
                       : objtype == 'T' ? E_NO_TRIGGER
                                        : E_NO_CONSTRAINT,
                       n.name);
      objs.emplace_back(rows[0][0].str(), rows[0][1].str());
    } while (c.accept_punct(","));
  }
  // parse_object_state returns 'E' when it finds no state word, so a missing word has to be caught
  // before the call.
  if (!c.is_kw("enabled") && !c.is_kw("disabled") && !c.is_kw("filtering")) c.fail();
  char state = parse_object_state(c);
  c.expect_end();
  for (const auto& [owner, name] : objs) {
    if (owner != s.user() && !s.is_dba()) throw SqlError(E_NOT_OWNER, name);
    s.db().run("UPDATE sysobjstate SET state = ? WHERE objtype = ? AND owner = ? AND name = ?",
               {Value::text(std::string(1, state)), Value::text(std::string(1, objtype)),
                Value::text(owner), Value::text(name)});
    // For triggers and indexes the UPDATE above is the whole effect. A constraint must also have
    // its SQLite index or triggers removed or rebuilt; 'F' and 'G' are enforced like 'E'. Type 'N'
    // is left out because set_constraint_enforcement has no branch for it.
    if (objtype == 'C')
      for (const Row& row :
           s.db().query("SELECT constrid FROM sysconstraints WHERE owner = ? AND constrname = ?"
                        " AND constrtype <> 'N'",
                        {Value::text(owner), Value::text(name)}))
        set_constraint_enforcement(s, row[0].i, state != 'D');
  }
}

// Low mode refreshes nrows; medium and high also rebuild the distributions in sysdistrib, reading
// all non-null values of a column in both modes.
void stmt_update_statistics(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  c.expect("update");
  c.expect("statistics");
  char mode = 'L';
  if (c.accept("low")) mode = 'L';
  else if (c.accept("medium")) mode = 'M';
  else if (c.accept("high")) mode = 'H';
  std::vector<TableRef> tables;
  std::vector<std::string> colnames;
  if (c.accept("for")) {
    // The procedure form is parsed for its syntax and changes nothing.
    if (c.accept("procedure")) {
      if (!c.at_end()) s.parse_object_name(c);
      c.expect_end();
      return;
    }
    c.expect("table");
    if (!c.at_end() && !c.is_kw("resolution") && !c.is_kw("distributions")) {
      TableRef t = s.require_table(s.parse_object_name(c));
      if (t.tabtype != 'T') throw SqlError(E_NO_TABLE, t.name);
      tables.push_back(t);
      if (c.accept_punct("(")) {
        do colnames.push_back(s.parse_name(c));
        while (c.accept_punct(","));
        c.expect_punct(")");
      }
    }
  }
  // Resolution is a percentage, finer in high mode. Confidence is stored with the distribution but
  // does not enter its computation.
  double resolution = mode == 'H' ? 0.5 : 2.5, confidence = 0.95;
  if (c.accept("resolution")) {
    const Token& t = c.next();
    if (t.kind != TokKind::Number) c.fail();
    resolution = std::atof(t.text.c_str());
    if (c.peek().kind == TokKind::Number) confidence = std::atof(c.next().text.c_str());
    if (resolution <= 0 || resolution > 50 || confidence <= 0 || confidence > 1) c.fail();
  }
  if (c.accept("distributions")) c.expect("only");
  c.expect_end();
  // No table named means all user base tables, in tabid order.
  if (tables.empty()) {
    for (const Row& row :
         s.db().query("SELECT tabid, owner, tabname FROM systables WHERE tabid > 99"
                      " AND tabtype = 'T' ORDER BY tabid"))
      tables.push_back({row[0].i, row[1].str(), row[2].str(), 'T'});
  }
  for (const TableRef& t : tables) {
    // With one table in the list a missing select privilege is an error; with several, the table
    // is skipped and the rest go on.
    if (!s.has_table_privilege(t, 's')) {
      if (tables.size() == 1) throw SqlError(E_NO_SELECT, t.name);
      continue;
    }
    s.require_unlocked(t, false);
    s.set_internal(true);
    long long n = s.db().scalar("SELECT count(*) FROM " + sq_ident(s.sqlite_name(t.tabid)), {}, 0);
    s.db().run("UPDATE systables SET nrows = ? WHERE tabid = ?",
               {Value::integer(n), Value::integer(t.tabid)});
    if (mode != 'L') {
      for (const ColInfo& ci : s.table_columns(t.tabid)) {
        bool wanted = colnames.empty();
        for (const std::string& cn : colnames) wanted = wanted || cn == ci.name;
        int type = ci.coltype & kTypeMask;
        if (!wanted || type == T_BYTE || type == T_TEXT) continue;
        // Old rows go first, as the new distribution may need fewer chunks and would leave stale
        // ones at the end.
        s.db().run("DELETE FROM sysdistrib WHERE tabid = ? AND colno = ?",
                   {Value::integer(t.tabid), Value::integer(ci.colno)});
        std::vector<std::string> chunks;
        if (distribution_supported(ci.coltype)) {
          std::vector<Value> values;
          // Nulls are left out and SQLite sorts the values, so pack_distribution receives them in
          // the column's own order.
          for (Row& row : s.db().query("SELECT " + sq_ident(ci.name) + " FROM " +
                                       sq_ident(s.sqlite_name(t.tabid)) + " WHERE " +
                                       sq_ident(ci.name) + " IS NOT NULL ORDER BY 1"))
            values.push_back(std::move(row[0]));
          if (!values.empty())
            chunks = distribution_chunks(
                pack_distribution(values, ci.coltype, ci.collength, resolution));
        }
        if (chunks.empty()) chunks.push_back("");  // kept for the statistics, no bins
        for (size_t k = 0; k < chunks.size(); ++k)
          s.db().run(
              "INSERT INTO sysdistrib VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {Value::integer(t.tabid), Value::integer(ci.colno),
               Value::integer(static_cast<long long>(k) + 1), Value::integer(today_day_number()),
               Value::text(std::string(1, mode)), Value::real(static_cast<float>(resolution)),
               Value::real(static_cast<float>(confidence)), Value::text(chunks[k])});
      }
      // A misspelt name matched no column in the loop above and was passed over silently there, so
      // it is reported here.
      for (const std::string& cn : colnames) {
        bool found = false;
        for (const ColInfo& ci : s.table_columns(t.tabid)) found = found || ci.name == cn;
        if (!found) throw SqlError(E_NO_COLUMN, cn);
      }
    }
    s.set_internal(false);
  }
}

}  // namespace tqs
