// Catalog writers shared by the DDL statements.
#include "server/ddl_support.h"

#include <cstdio>

#include "server/sql_types.h"

namespace tqs {

// Tables, views and synonyms share one name space, systables. In ANSI mode a name is taken per
// owner, otherwise for the whole database. The caller passes the error code that suits its
// statement.
void require_name_free(Session& s, const std::string& owner, const std::string& name, int code) {
  std::string sql = "SELECT count(*) FROM systables WHERE tabname = ?";
  std::vector<Value> p = {Value::text(name)};
  if (s.ansi()) {
    sql += " AND owner = ?";
    p.push_back(Value::text(owner));
  }
  if (s.db().scalar(sql, p, 0) > 0) throw SqlError(code, name);
}

TableRef parse_base_table(Session& s, TokenCursor& c) {
  ObjName n = s.parse_object_name(c);
  TableRef t = s.require_table(n);
  if (t.tabtype != 'T') throw SqlError(E_NO_TABLE, n.name);
  return t;
}

// A plain word is lowered, so role and user names match whatever case they were typed in; other
// tokens are left to parse_owner_token.
std::string grantee_token(Session& s, TokenCursor& c) {
  const Token& t = c.peek();
  if (t.kind == TokKind::Word) {
    c.next();
    return to_lower(t.text);
  }
  return s.parse_owner_token(c);
}

// Maps the state words to the letter kept in sysobjstate: 'D', 'E', 'F' for filtering, 'G' for
// filtering with error. Without a word it consumes nothing and returns 'E', so new objects start
// enabled; a caller that needs a word must test for it first.
char parse_object_state(TokenCursor& c) {
  if (c.accept("disabled")) return 'D';
  if (c.accept("enabled")) return 'E';
  if (c.accept("filtering")) {
    if (c.accept("with")) {
      c.expect("error");
      return 'G';
    }
    if (c.accept("without")) c.expect("error");
    return 'F';
  }
  return 'E';
}

// Both parts are optional. If no name is given, named keeps its default and add_constraint makes
// one up.
ConstraintTail parse_constraint_tail(Session& s, TokenCursor& c) {
  ConstraintTail t;
  if (c.accept("constraint")) {
    t.name = s.parse_object_name(c);
    t.named = true;
  }
  t.state = parse_object_state(c);
  return t;
}

// Deleting before inserting makes this work for a new object and for one that has a state already,
// and leaves one row per type, owner and name.
void set_object_state(Session& s, char objtype, const std::string& owner, const std::string& name,
                      long long tabid, char state) {
  s.db().run("DELETE FROM sysobjstate WHERE objtype = ? AND owner = ? AND name = ?",
             {Value::text(std::string(1, objtype)), Value::text(owner), Value::text(name)});
  s.db().run("INSERT INTO sysobjstate VALUES (?, ?, ?, ?, ?)",
             {Value::text(std::string(1, objtype)), Value::text(owner), Value::text(name),
              Value::integer(tabid), Value::text(std::string(1, state))});
}

// Writes a long text as several rows made of the key columns, a sequence number and a piece of at
// most n bytes. With 150 bytes, n = 64 and first = 0, the pieces are 64, 64 and 22 bytes long with
// numbers 0, 1 and 2. Readers must join them in sequence order.
void store_pieces(Session& s, const std::string& table, const std::vector<Value>& key,
                  long long first, const std::string& text, size_t n) {
  std::string sql = "INSERT INTO " + sq_ident(table) + " VALUES (";
  // Two more placeholders than key columns, for the sequence number and the piece. The target
  // table must have exactly that many columns.
  for (size_t i = 0; i < key.size() + 2; ++i) sql += i ? ", ?" : "?";
  sql += ")";
  Stmt st = s.db().prepare(sql);
  long long seq = first;
  // The test off == 0 lets an empty text through once, so it still gets a row with an empty piece.
  for (size_t off = 0; off < text.size() || off == 0; off += n) {
    std::vector<Value> row = key;
    row.push_back(Value::integer(seq++));
    row.push_back(Value::text(text.substr(off, n)));
    for (size_t i = 0; i < row.size(); ++i) st.bind(static_cast<int>(i + 1), row[i]);
    st.step();
    st.reset();
    if (text.empty()) break;
  }
}

// Returns column numbers in the order written, with a descending column as a negative number: (a,
// b desc) on columns 1 and 2 gives {1, -2}. Other functions here take a number's absolute value
// before looking up the column.
std::vector<int> parse_column_list(Session& s, TokenCursor& c, const std::vector<ColInfo>& cols,
                                   bool allow_desc) {
  std::vector<int> out;
  c.expect_punct("(");
  do {
    std::string name = s.parse_name(c);
    // Column numbers start at 1, which leaves 0 free to mean not found and makes the sign usable
    // for the direction.
    int colno = 0;
    for (const ColInfo& ci : cols)
      if (ci.name == name) colno = ci.colno;
    if (!colno) throw SqlError(E_NO_COLUMN, name);
    bool desc = false;
    if (allow_desc) {
      if (c.accept("desc")) desc = true;
      else c.accept("asc");
    }
    // Both signs are compared, so (a, a desc) is a duplicate too.
    for (int o : out)
      if (o == colno || o == -colno) throw SqlError(E_DUP_COLUMN, name);
    out.push_back(desc ? -colno : colno);
  } while (c.accept_punct(","));
  c.expect_punct(")");
  // The catalog rows have 16 column slots, and the callers count on this limit.
  if (out.size() > 16) throw SqlError(E_SYNTAX);
  return out;
}

// An empty ref_columns means the parent's primary key, which find_referenced_key picks later.
// CASCADE is the one delete rule that can be written; without it the delete of a referenced key is
// refused.
ForeignKeySpec parse_references(Session& s, TokenCursor& c) {
  ForeignKeySpec fk;
  c.expect("references");
  fk.ref_table = s.parse_object_name(c);
  if (c.accept_punct("(")) {
    do fk.ref_columns.push_back(s.parse_name(c));
    while (c.accept_punct(","));
    c.expect_punct(")");
  }
  if (c.accept("on")) {
    c.expect("delete");
    c.expect("cascade");
    fk.cascade = true;
  }
  return fk;
}

// Index names are written in hex because SQLite ignores case in identifiers and keeps index names
// in one space for the whole database. Hex keeps names apart that differ in case, and the tabid
// separates tables: "ab" on table 105 becomes i105_6162. A constraint index's leading space turns
// into 20.
std::string sqlite_index_name(long long tabid, const std::string& idxname) {
  static const char hex[] = "0123456789abcdef";
  std::string h;
  for (unsigned char ch : idxname) {
    h += hex[ch >> 4];
    h += hex[ch & 15];
  }
  return "i" + std::to_string(tabid) + "_" + h;
}

namespace {

// Turns column numbers into a quoted SQL list. Parts {2, -3} of columns a, b, c give "b", "c" DESC
// with with_order set, and "b", "c" without. The prefix goes before every name, outside the
// quotes, so "c." yields c."b".
std::string col_list_sql(const std::vector<ColInfo>& cols, const std::vector<int>& parts,
                         const std::string& prefix, bool with_order) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    int no = parts[i] < 0 ? -parts[i] : parts[i];
    for (const ColInfo& ci : cols)
      if (ci.colno == no) {
        if (i) out += ", ";
        out += prefix + sq_ident(ci.name);
        if (with_order && parts[i] < 0) out += " DESC";
      }
  }
  return out;
}

}  // namespace

// Order matters but direction does not: {1, -2} equals {1, 2} and differs from {2, 1}. A key can
// thus use an index that is sorted the other way.
bool same_columns(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] < 0 ? -a[i] : a[i]) != (b[i] < 0 ? -b[i] : b[i])) return false;
  return true;
}

namespace {

// Reads the part columns from position first until a 0 or null, which marks the end of the list.
// The row must hold 16 values from there on, in the order of kPartCols.
std::vector<int> index_parts(const Row& row, size_t first) {
  std::vector<int> parts;
  for (size_t i = first; i < first + 16; ++i) {
    if (row[i].is_null() || row[i].i == 0) break;
    parts.push_back(static_cast<int>(row[i].i));
  }
  return parts;
}

// Shared by the two queries whose rows go to index_parts, which depends on this order.
const char* kPartCols =
    "part1, part2, part3, part4, part5, part6, part7, part8, part9, part10, part11, part12,"
    " part13, part14, part15, part16";

}  // namespace

// An existing index of the table over exactly these columns, or "".
std::string find_index_on(Session& s, long long tabid, const std::vector<int>& cols) {
  for (const Row& row : s.db().query(
           std::string("SELECT idxname, ") + kPartCols + " FROM sysindexes WHERE tabid = ?",
           {Value::integer(tabid)})) {
    // The type of the index is not looked at, so a non-unique one can be returned for a key;
    // uniqueness is then enforced by the constraint's own SQLite index.
    if (same_columns(index_parts(row, 1), cols)) return row[0].str();
  }
  return "";
}

namespace {

// The key constraint ('P', or 'U' over these columns) a foreign key refers to.
long long find_referenced_key(Session& s, long long ptabid, const std::vector<int>* cols,
                              std::vector<int>& key_cols) {
  // Sorting by type puts the primary key before the unique ones, so it wins if both cover the
  // columns. The parts start at column 2 of the result, after the id and type.
  for (const Row& row : s.db().query(
           std::string("SELECT c.constrid, c.constrtype, ") + kPartCols +
               " FROM sysconstraints c, sysindexes i WHERE c.tabid = ? AND i.tabid = c.tabid"
               " AND i.idxname = c.idxname AND c.constrtype IN ('P', 'U') ORDER BY c.constrtype",
           {Value::integer(ptabid)})) {
    std::vector<int> parts = index_parts(row, 2);
    // A null cols accepts the primary key alone. Otherwise the columns must match in the order
    // written. The result 0 is free to mean no key, because constraint ids start at 1.
    if (cols ? same_columns(parts, *cols) : row[1].str() == "P") {
      key_cols = parts;
      return row[0].i;
    }
  }
  return 0;
}

// Enforces the condition with two BEFORE triggers, k<id>i and k<id>u, whose abort message carries
// the error code and constraint name. The expression is rewritten with NEW. before its columns so
// that it tests the incoming row. If it yields null, NOT is null as well, the trigger does not
// fire and the row is accepted, as SQL wants it for a check.
void enforce_check(Session& s, const TableRef& t, long long constrid, const std::string& name,
                   TokenCursor& c, size_t from, size_t to) {
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  Session::RewriteOptions o;
  o.column_prefix = "NEW.";
  o.columns = &cols;
  std::string expr = s.rewrite(c, from, to, o);
  for (const char* ev : {"INSERT", "UPDATE"}) {
    std::string trig = "k" + std::to_string(constrid) + (ev[0] == 'I' ? "i" : "u");
    s.db().exec("CREATE TRIGGER " + sq_ident(trig) + " BEFORE " + ev + " ON " +
                sq_ident(s.sqlite_name(t.tabid)) + " WHEN NOT (" + expr +
                ") BEGIN SELECT RAISE(ABORT, " + sq_literal(raised_error(E_CHECK_VIOLATED, name)) +
                "); END");
  }
}

// Builds the foreign key from triggers: f<id>i and f<id>u on the child look for the parent row,
// and f<id>d on the parent either deletes the children or refuses. Parent_cols must be at least as
// long as child_cols, since columns are paired by position.
void enforce_foreign_key(Session& s, const TableRef& child, long long constrid,
                         const std::string& name, const std::vector<int>& child_cols,
                         long long ptabid, const std::vector<int>& parent_cols, bool cascade) {
  std::vector<ColInfo> cc = s.table_columns(child.tabid), pc = s.table_columns(ptabid);
  std::string ct = sq_ident(s.sqlite_name(child.tabid)), pt = sq_ident(s.sqlite_name(ptabid));
  std::string match_new, not_null, match_old;
  for (size_t i = 0; i < child_cols.size(); ++i) {
    std::string c = col_list_sql(cc, {child_cols[i]}, "", false);
    std::string p = col_list_sql(pc, {parent_cols[i]}, "", false);
    if (i) {
      match_new += " AND ";
      not_null += " AND ";
      match_old += " AND ";
    }
    // For child (a, b) and parent (x, y), match_new is "x" = NEW."a" AND "y" = NEW."b", and
    // match_old is "a" = OLD."x" AND "b" = OLD."y". The bare names belong to the table each query
    // reads.
    match_new += p + " = NEW." + c;
    not_null += "NEW." + c + " IS NOT NULL";
    match_old += c + " = OLD." + p;
  }
  std::string base = "f" + std::to_string(constrid);
  for (const char* ev : {"INSERT", "UPDATE"}) {
    // The look-up is made when all child columns are non-null. One null among them exempts the row
    // from the check.
    s.db().exec("CREATE TRIGGER " + sq_ident(base + (ev[0] == 'I' ? "i" : "u")) + " BEFORE " + ev +
                " ON " + ct + " WHEN " + not_null + " AND NOT EXISTS (SELECT 1 FROM " + pt +
                " WHERE " + match_new + ") BEGIN SELECT RAISE(ABORT, " +
                sq_literal(raised_error(E_MISSING_KEY, name)) + "); END");
  }
  if (cascade) {
    // Runs after the parent row is gone, while the refusing variant below has to run before the
    // delete to stop it.
    s.db().exec("CREATE TRIGGER " + sq_ident(base + "d") + " AFTER DELETE ON " + pt +
                " BEGIN DELETE FROM " + ct + " WHERE " + match_old + "; END");
  } else {
    s.db().exec("CREATE TRIGGER " + sq_ident(base + "d") + " BEFORE DELETE ON " + pt +
                " WHEN EXISTS (SELECT 1 FROM " + ct + " WHERE " + match_old +
                ") BEGIN SELECT RAISE(ABORT, " + sq_literal(raised_error(E_KEY_REFERENCED, name)) +
                "); END");
  }
}

}  // namespace

// Switches a stored constraint on or off in SQLite, working from the catalog alone. What enforces
// it is dropped first in either case, so switching on twice is harmless. Before check and foreign
// key triggers are created, the rows already in the table are tested, and one violation throws.
void set_constraint_enforcement(Session& s, long long constrid, bool on) {
  Db& db = s.db();
  std::string id = std::to_string(constrid);
  db.exec("DROP INDEX IF EXISTS " + sq_ident("c" + id));
  // The % is replaced by the id, so for 42 "k%i" becomes k42i. The type is not known yet, so the
  // names for both kinds of trigger are tried and IF EXISTS passes over the missing ones.
  for (const char* t : {"k%i", "k%u", "f%i", "f%u", "f%d"}) {
    std::string name = t;
    name.replace(1, 1, id);
    db.exec("DROP TRIGGER IF EXISTS " + sq_ident(name));
  }
  if (!on) return;
  auto rows = db.query(
      "SELECT c.constrname, c.tabid, c.constrtype, t.owner, t.tabname FROM sysconstraints c,"
      " systables t WHERE c.constrid = ? AND t.tabid = c.tabid",
      {Value::integer(constrid)});
  if (rows.empty()) return;
  std::string name = rows[0][0].str();
  TableRef t{rows[0][1].i, rows[0][3].str(), rows[0][4].str(), 'T'};
  char type = rows[0][2].str()[0];
  // add_constraint inserts the columns in the declared order, so reading by rowid gives that order
  // back. Key and foreign key columns are paired by it.
  auto colnos_of = [&](long long cid) {
    std::vector<int> out;
    for (const Row& r : db.query("SELECT colno FROM syscoldepend WHERE constrid = ? ORDER BY rowid",
                                 {Value::integer(cid)}))
      out.push_back(static_cast<int>(r[0].i));
    return out;
  };
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  if (type == 'U' || type == 'P') {
    // SQLite refuses to build a unique index over duplicates, so existing rows are tested by this
    // statement itself.
    db.exec("CREATE UNIQUE INDEX " + sq_ident("c" + id) + " ON " +
            sq_ident(s.sqlite_name(t.tabid)) + " (" +
            col_list_sql(cols, colnos_of(constrid), "", false) + ")");
  } else if (type == 'C') {
    // Joins the pieces that store_pieces cut, in seqno order; a word may be split between two of
    // them.
    std::string text;
    for (const Row& r : db.query(
             "SELECT checktext FROM syschecks WHERE constrid = ? AND type = 'T' ORDER BY seqno",
             {Value::integer(constrid)}))
      text += r[0].str();
    std::vector<Token> toks;
    if (!tokenize(text, toks, nullptr) || toks.size() < 3) throw SqlError(E_INTERNAL, "check text");
    TokenCursor c(text, toks);
    // The stored text has its parentheses. With the tokens ( a > 0 ) and End, size is 6 and to is
    // 4, the index of ')', so the range from 1 up to 4 is a > 0.
    size_t to = toks.size() - 2;  // before the closing ')' and the end
    Session::RewriteOptions plain;
    // The condition is rewritten twice: here with plain column names to test the stored rows, and
    // in enforce_check with NEW. for the triggers.
    plain.columns = &cols;
    std::string expr = s.rewrite(c, 1, to, plain);
    if (db.scalar("SELECT count(*) FROM " + sq_ident(s.sqlite_name(t.tabid)) + " WHERE NOT (" +
                      expr + ")",
                  {}, 0) > 0)
      throw SqlError(E_CHECK_VIOLATED, name);
    enforce_check(s, t, constrid, name, c, 1, to);
  } else if (type == 'R') {
    // The first column holds the constrid of the referenced key, whose own columns come from
    // syscoldepend. Its name is quoted because PRIMARY is an SQL keyword.
    auto ref = db.query("SELECT \"primary\", ptabid, delrule FROM sysreferences WHERE constrid = ?",
                        {Value::integer(constrid)});
    if (ref.empty()) return;
    std::vector<int> child = colnos_of(constrid), parent = colnos_of(ref[0][0].i);
    std::vector<ColInfo> pcols = s.table_columns(ref[0][1].i);
    std::string cond;
    for (size_t i = 0; i < child.size() && i < parent.size(); ++i) {
      // The child is aliased as c in the query below. The parent columns stay bare and resolve to
      // the inner table, so this also works for a table that refers to itself.
      std::string cc = col_list_sql(cols, {child[i]}, "c.", false),
                  pc = col_list_sql(pcols, {parent[i]}, "", false);
      cond += (i ? " AND " : "") + cc + " IS NOT NULL";
    }
    std::string match;
    for (size_t i = 0; i < child.size() && i < parent.size(); ++i)
      match += std::string(i ? " AND " : "") + col_list_sql(pcols, {parent[i]}, "", false) + " = " +
               col_list_sql(cols, {child[i]}, "c.", false);
    if (db.scalar("SELECT count(*) FROM " + sq_ident(s.sqlite_name(t.tabid)) + " AS c WHERE " +
                      cond + " AND NOT EXISTS (SELECT 1 FROM " +
                      sq_ident(s.sqlite_name(ref[0][1].i)) + " WHERE " + match + ")",
                  {}, 0) > 0)
      throw SqlError(E_MISSING_KEY, name);
    enforce_foreign_key(s, t, constrid, name, child, ref[0][1].i, parent, ref[0][2].str() == "C");
  }
}

// Records an index in sysindexes and, if sqlite_index is set, creates it in SQLite too. The caller
// passes false when another SQLite index already covers the columns. A name that starts with a
// space marks an index made for a constraint, which is treated differently in two places below.
void add_index(Session& s, const TableRef& t, const std::string& name, const std::string& owner,
               char idxtype, char clustered, const std::vector<int>& parts, bool sqlite_index) {
  if (s.db().scalar("SELECT count(*) FROM sysindexes WHERE idxname = ? AND owner = ?",
                    {Value::text(name), Value::text(owner)}, 0) > 0)
    throw SqlError(E_INDEX_EXISTS, name);
  if (parts.size() > (s.full_server() ? 16u : 8u)) throw SqlError(E_SYNTAX);
  std::vector<Value> v = {Value::text(name), Value::text(owner), Value::integer(t.tabid),
                          Value::text(std::string(1, idxtype)),
                          Value::text(std::string(1, clustered))};
  // Unused slots are filled with 0, the mark at which index_parts stops. Descending parts keep
  // their minus sign.
  for (size_t i = 0; i < 16; ++i) v.push_back(Value::integer(i < parts.size() ? parts[i] : 0));
  std::string sql = "INSERT INTO sysindexes VALUES (?, ?, ?, ?, ?";
  for (int i = 0; i < 16; ++i) sql += ", ?";
  sql += ", 0, 0, 0, 0)";
  s.db().run(sql, v);
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  // A constraint's own index is enforced through the constraint (so that
  // disabling the constraint lifts it); a user's unique index itself.
  bool unique = idxtype == 'U' && name[0] != ' ';
  if (sqlite_index)
    s.db().exec(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                sq_ident(sqlite_index_name(t.tabid, name)) + " ON " +
                sq_ident(s.sqlite_name(t.tabid)) + " (" + col_list_sql(cols, parts, "", true) +
                ")");
  // Constraint indexes get no state row, so SET INDEXES does not find them; they are switched
  // through their constraint.
  if (name[0] != ' ') set_object_state(s, 'I', owner, name, t.tabid, 'E');
  // The new index changes nindexes.
  refresh_table_row(s, t.tabid);
}

// Checks the name, finds or creates the index, writes the catalog rows, and then builds the
// enforcement in SQLite. A disabled constraint gets the same catalog rows without that last step,
// so that set_constraint_enforcement can build it later.
void add_constraint(Session& s, const TableRef& t, const ConstraintSpec& spec) {
  Db& db = s.db();
  long long constrid = s.next_id("sysconstraints", "constrid", 1);
  std::string owner = spec.tail.named ? s.owner_for(spec.tail.name) : t.owner;
  // Generated names use the letter u for primary and unique keys alike, r for foreign keys and c
  // for checks: primary key 7 on table 105 is u105_7. An unnamed constraint belongs to the table's
  // owner.
  char letter = spec.type == 'P' ? 'u' : static_cast<char>(std::tolower(spec.type));
  std::string name = spec.tail.named ? spec.tail.name.name
                                     : std::string(1, letter) + std::to_string(t.tabid) + "_" +
                                           std::to_string(constrid);
  if (db.scalar("SELECT count(*) FROM sysconstraints WHERE constrname = ? AND owner = ?",
                {Value::text(name), Value::text(owner)}, 0) > 0)
    throw SqlError(E_CONSTRAINT_EXISTS, name);
  std::string idxname;
  bool enforce = spec.tail.state != 'D';
  if (spec.type == 'P' || spec.type == 'U' || spec.type == 'R') {
    if (spec.type == 'P' &&
        db.scalar("SELECT count(*) FROM sysconstraints WHERE tabid = ? AND constrtype = 'P'",
                  {Value::integer(t.tabid)}, 0) > 0)
      throw SqlError(E_PRIMARY_EXISTS);
    idxname = find_index_on(s, t.tabid, spec.colnos);
    if (idxname.empty()) {
      // The leading space tells add_index that this is a constraint's own index, for example "
      // 105_7".
      idxname = " " + std::to_string(t.tabid) + "_" + std::to_string(constrid);
      std::vector<int> asc;
      for (int c : spec.colnos) asc.push_back(c < 0 ? -c : c);
      // An enforced key's own unique index (below) serves its look-ups: a
      // second SQLite index on the same columns would only cost time at
      // every insert and DDL.
      bool key = spec.type != 'R' && enforce;
      // A foreign key's index allows duplicates ('D'), since many child rows may share a parent.
      add_index(s, t, idxname, owner, spec.type == 'R' ? 'D' : 'U', '-', asc, !key);
    }
  }
  db.run("INSERT INTO sysconstraints VALUES (?, ?, ?, ?, ?, ?)",
         {Value::integer(constrid), Value::text(name), Value::text(owner), Value::integer(t.tabid),
          Value::text(std::string(1, spec.type)),
          idxname.empty() ? Value::null() : Value::text(idxname)});
  // Insert order is the key's column order, which set_constraint_enforcement relies on. Directions
  // are dropped.
  for (int c : spec.colnos)
    db.run("INSERT INTO syscoldepend VALUES (?, ?, ?)",
           {Value::integer(constrid), Value::integer(t.tabid), Value::integer(c < 0 ? -c : c)});
  set_object_state(s, 'C', owner, name, t.tabid, spec.tail.state);
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  switch (spec.type) {
    case 'P':
    case 'U':
      if (enforce)
        db.exec("CREATE UNIQUE INDEX " + sq_ident("c" + std::to_string(constrid)) + " ON " +
                sq_ident(s.sqlite_name(t.tabid)) + " (" +
                col_list_sql(cols, spec.colnos, "", false) + ")");
      break;
    case 'C':
      store_pieces(s, "syschecks", {Value::integer(constrid), Value::text("T")}, 0, spec.check_text,
                   32);
      // The trigger is built from the tokens of the running statement, so check_cursor must be set
      // and still valid here.
      if (enforce)
        enforce_check(s, t, constrid, name, *spec.check_cursor, spec.check_from, spec.check_to);
      break;
    case 'R': {
      TableRef parent = s.require_table(spec.fk.ref_table);
      if (parent.tabtype != 'T') throw SqlError(E_NO_TABLE, spec.fk.ref_table.name);
      // Referring to another table takes the references privilege on it, not just its existence.
      if (!s.has_table_privilege(parent, 'r')) throw SqlError(E_NO_REFERENCES, parent.name);
      std::vector<int> ref_cols, key_cols;
      std::vector<ColInfo> pcols = s.table_columns(parent.tabid);
      for (const std::string& n : spec.fk.ref_columns) {
        int no = 0;
        for (const ColInfo& ci : pcols)
          if (ci.name == n) no = ci.colno;
        if (!no) throw SqlError(E_NO_COLUMN, n);
        ref_cols.push_back(no);
      }
      long long primary = find_referenced_key(
          s, parent.tabid, spec.fk.ref_columns.empty() ? nullptr : &ref_cols, key_cols);
      // The size test matters when no columns were named: the primary key may have another number
      // of columns than the foreign key.
      if (!primary || key_cols.size() != spec.colnos.size())
        throw SqlError(E_NO_REFERENCED_KEY, parent.name);
      // Keeps the id of the referenced key in place of its columns; set_constraint_enforcement
      // gets them back through that id.
      db.run("INSERT INTO sysreferences VALUES (?, ?, ?, 'R', ?, 'N', 'N')",
             {Value::integer(constrid), Value::integer(primary), Value::integer(parent.tabid),
              Value::text(spec.fk.cascade ? "C" : "R")});
      if (enforce)
        enforce_foreign_key(s, t, constrid, name, spec.colnos, parent.tabid, key_cols,
                            spec.fk.cascade);
      break;
    }
    default: break;
  }
}

// Parses the optional storage clause. It returns a part number for IN, 0 for a fragmented object,
// whose placement is in sysfragments, and -1 if there is no clause.
long long parse_storage(Session& s, TokenCursor& c, long long tabid, const std::string& indexname) {
  Db& db = s.db();
  Value idx = indexname.empty() ? Value::null() : Value::text(indexname);
  Value fragtype = Value::text(indexname.empty() ? "T" : "I");
  auto add_row = [&](const char* strategy, long long evalpos, const std::string& expr,
                     const std::string& space) {
    int num = s.store().dbspace_number(space);
    // The part number has the dbspace number above bit 20 and the low 20 bits of the tabid below:
    // space 2 and table 105 give 2 * 1048576 + 105 = 2097257.
    db.run("INSERT INTO sysfragments VALUES (?, ?, ?, 0, ?, ?, 'L', '', ?, ?, 0, ?, 0, 0, 0)",
           {fragtype, Value::integer(tabid), idx,
            Value::integer((static_cast<long long>(num) << 20) | (tabid & 0xfffff)),
            Value::text(strategy), Value::integer(evalpos),
            expr.empty() ? Value::null() : Value::text(expr), Value::text(space)});
  };
  if (c.is_kw("in") && c.peek(1).kind == TokKind::Word) {
    c.next();
    std::string space = s.parse_name(c, false);
    int num = s.store().dbspace_number(space);
    // A table in a single space gets no fragment row, the returned number being enough; an index
    // gets one of strategy 'I'.
    if (!indexname.empty()) add_row("I", 0, "", space);
    return (static_cast<long long>(num) << 20) | (tabid & 0xfffff);
  }
  if (!c.accept("fragment")) return -1;
  c.expect("by");
  if (c.accept("round")) {
    c.expect("robin");
    c.expect("in");
    long long pos = 0;
    do add_row("R", pos++, "", s.parse_name(c, false));
    while (c.accept_punct(","));
    return 0;
  }
  c.expect("expression");
  long long pos = 0;
  for (;;) {
    size_t from = c.index();
    int depth = 0;
    // The expression runs to the "in <dbspace>" that ends it.
    for (;;) {
      if (c.peek().kind == TokKind::End) c.fail();
      if (c.is_punct("(")) ++depth;
      if (c.is_punct(")")) --depth;
      // IN is also an operator, so it ends the expression when it is outside parentheses and a
      // plain word without "(" follows. In "a in (1, 2) in dbs1" the first "in" is followed by "("
      // and is passed over, the second one ends it. Requiring index() > from rules out an empty
      // expression.
      if (depth == 0 && c.is_kw("in") && c.peek(1).kind == TokKind::Word && !c.is_punct("(", 2) &&
          c.index() > from)
        break;
      c.next();
    }
    std::string expr = c.slice(from, c.index());
    c.expect("in");
    add_row("E", pos++, expr, s.parse_name(c, false));
    if (!c.accept_punct(",")) break;
  }
  return 0;
}

// Recomputes the derived columns of the systables row from syscolumns and sysindexes. It must be
// called after those were changed, as it reads what is stored.
void refresh_table_row(Session& s, long long tabid) {
  int rowsize = 0, ncols = 0;
  for (const ColInfo& ci : s.table_columns(tabid)) {
    rowsize += stored_width(ci.coltype, ci.collength);
    ++ncols;
  }
  // rowsize is a SMALLINT: a wider row cannot be described, nor stored.
  if (rowsize > kMaxRowSize) {
    auto rows =
        s.db().query("SELECT tabname FROM systables WHERE tabid = ?", {Value::integer(tabid)});
    throw SqlError(E_CANNOT_CREATE_TABLE, rows.empty() ? "" : rows[0][0].str(), ISAM_ROW_TOO_LONG);
  }
  long long nidx =
      s.db().scalar("SELECT count(*) FROM sysindexes WHERE tabid = ?", {Value::integer(tabid)}, 0);
  s.db().run("UPDATE systables SET rowsize = ?, ncols = ?, nindexes = ? WHERE tabid = ?",
             {Value::integer(rowsize), Value::integer(ncols), Value::integer(nidx),
              Value::integer(tabid)});
}

// Gives the type text for a column of an SQLite table, ignoring flag bits such as NOT NULL. An
// unknown type yields an empty string.
std::string sqlite_column_type(int coltype) {
  switch (coltype & kTypeMask) {
    case T_SMALLINT:
    case T_INTEGER:
    case T_SERIAL:
    case T_DATE: return "INTEGER";
    case T_FLOAT:
    case T_SMALLFLOAT: return "REAL";
    case T_CHAR:
    // RTRIM ignores trailing spaces in comparisons, so 'ab' equals 'ab  ', as fixed-length text
    // needs.
    case T_NCHAR: return "TEXT COLLATE RTRIM";
    case T_VARCHAR:
    case T_NVARCHAR:
    case T_TEXT:
    case T_DATETIME:
    case T_INTERVAL: return "TEXT";
    case T_BYTE: return "BLOB";
    case T_DECIMAL:
    // Decimals are kept as text, which preserves their digits where REAL would round. tqdec is not
    // built into SQLite, so a connection must register that collation before it compares such
    // columns.
    case T_MONEY: return "TEXT COLLATE tqdec";
    default: return "";
  }
}

}  // namespace tqs
