// CREATE TABLE, CREATE INDEX, ALTER TABLE ... ADD CONSTRAINT and START
// VIOLATIONS TABLE, interpreted into the catalog and SQLite tables.
#include <cstdio>

#include "server/catalog_schema.h"
#include "server/ddl_support.h"
#include "server/sql_types.h"
#include "server/value_convert.h"

namespace tqs {

namespace {

// Turns CREATE TABLE, CREATE INDEX, ALTER TABLE ADD CONSTRAINT and START or STOP VIOLATIONS TABLE
// into catalog rows and SQLite tables. CREATE TABLE first reads its columns into ColumnDef and its
// constraints into PendingConstraint; create_table_rows then builds the table, and the constraints
// follow, because they need its tabid and column numbers. ALTER TABLE uses the same constraint
// parser and apply_constraint, and START VIOLATIONS TABLE builds its two tables through
// create_table_rows from definitions made in memory. One token cursor runs through a whole
// statement, and check conditions are kept as token positions in it, so it must outlive the
// pending constraints.
constexpr size_t kMaxDefaultText = 256;

// One column as parsed, before any tabid exists. Its position in the vector fixes its column
// number: index 0 becomes colno 1. NOT NULL is kept here instead of as a PendingConstraint because
// it also sets a bit in the catalog type and a clause in the SQLite declaration.
struct ColumnDef {
  std::string name;
  ColumnType type;
  bool not_null = false;
  ConstraintTail not_null_tail;
  char deftype = 0;  // 0 none, 'L', 'N', 'U', 'T', 'C', 'S'
  std::string deftext;
};

// A constraint parsed before it can be added. With column_index at 0 or above the constraint
// covers that one column and the columns list is ignored; at -1 the list is used, or for a check
// the words of its condition. The check positions index the tokens of the cursor that parsed it,
// so apply_constraint must be given that same cursor.
struct PendingConstraint {
  char type;
  std::vector<std::string> columns;  // for table-level ones
  int column_index = -1;             // for column-level ones
  ConstraintTail tail;
  size_t check_from = 0, check_to = 0;
  ForeignKeySpec fk;
};

// DEFAULT clause of a column.
void parse_default(Session& s, TokenCursor& c, ColumnDef& d) {
  (void)s;
  // The column type must be parsed before its default: TODAY is accepted for DATE alone, CURRENT
  // for DATETIME alone, and a literal is tested against the type and length.
  int t = d.type.coltype;
  if (c.accept("null")) {
    d.deftype = 'N';
    return;
  }
  if (c.accept("user")) {
    d.deftype = 'U';
    return;
  }
  if (c.accept("today")) {
    if (t != T_DATE) throw SqlError(E_SYNTAX);
    d.deftype = 'T';
    return;
  }
  if (c.accept("sitename") || c.accept("dbservername")) {
    d.deftype = 'S';
    return;
  }
  if (c.accept("current")) {
    if (t != T_DATETIME) throw SqlError(E_SYNTAX);
    // The qualifier after CURRENT is parsed to move past it, but its value is dropped; the catalog
    // row records just 'C'.
    if (c.is_kw("year") || c.is_kw("month") || c.is_kw("day") || c.is_kw("hour") ||
        c.is_kw("minute") || c.is_kw("second") || c.is_kw("fraction"))
      parse_qualifier(c, T_DATETIME);
    d.deftype = 'C';
    return;
  }
  d.deftype = 'L';
  std::string literal;
  if (c.is_kw("datetime") || c.is_kw("interval")) {
    int kind = c.is_kw("datetime") ? T_DATETIME : T_INTERVAL;
    c.next();
    // The text between the parentheses is cut from the source by token position, open + 1 up to
    // but not including the ')', so fields, dashes and colons stay as written and need no parsing
    // here. The scan stops at the first ')', and the End test keeps an unclosed literal from
    // looping forever.
    size_t open = c.index();
    c.expect_punct("(");
    while (!c.is_punct(")")) {
      if (c.peek().kind == TokKind::End) c.fail();
      c.next();
    }
    literal = c.slice(open + 1, c.index());
    c.expect_punct(")");
    int q = parse_qualifier(c, kind);
    // Both the keyword and the qualifier must equal the column's own: a DATETIME YEAR TO DAY
    // literal is refused for a DATETIME YEAR TO SECOND column, not widened.
    if (kind != t || q != d.type.collength) throw SqlError(E_DATETIME_FIELD);
  } else if (c.peek().kind == TokKind::SQuoted || c.peek().kind == TokKind::DQuoted) {
    literal = c.next().text;
  } else {
    // A leading plus is dropped and a minus is kept: +5 is stored as 5 and -5 as -5.
    bool neg = c.accept_punct("-");
    if (!neg) c.accept_punct("+");
    if (c.peek().kind != TokKind::Number) c.fail();
    literal = (neg ? "-" : "") + c.next().text;
  }
  // The literal must fit the column.
  to_stored(Value::text(literal), t, d.type.collength, true);
  bool character = t == T_CHAR || t == T_VARCHAR || t == T_NCHAR || t == T_NVARCHAR;
  // Character defaults are kept bare, while other types get their type number and a space in
  // front, so that prefix counts towards the size limit below.
  d.deftext = character ? literal : std::to_string(t) + " " + literal;
  // sysdefaults.default is a CHAR(256): a longer default cannot be kept.
  if (d.deftext.size() > kMaxDefaultText) throw SqlError(E_VALUE_TOO_LONG);
}

// Only peeks, so the caller can still choose between the constraint parser and a column
// definition.
bool is_constraint_start(TokenCursor& c) {
  return c.is_kw("unique") || c.is_kw("distinct") || c.is_kw("primary") || c.is_kw("check") ||
         c.is_kw("foreign") || (c.is_kw("constraint"));
}

// A parenthesized check condition: remembers its token range and text.
void parse_check(TokenCursor& c, PendingConstraint& p) {
  c.expect("check");
  // Depth starts at 1 for the opening parenthesis, so nested ones such as (a > (b + 1)) do not end
  // the condition early. The range kept is half open and includes both outer parentheses: with '('
  // at token 10 and its match at token 14, check_from is 10 and check_to is 15.
  size_t open = c.index();
  c.expect_punct("(");
  int depth = 1;
  while (depth > 0) {
    if (c.peek().kind == TokKind::End) c.fail();
    if (c.is_punct("(")) ++depth;
    if (c.is_punct(")")) --depth;
    c.next();
  }
  p.check_from = open;
  p.check_to = c.index();
}

// Needs at least one name, since an empty pair of parentheses goes straight to parse_name.
// Duplicates pass here and are caught later by colnos_of.
std::vector<std::string> name_list(Session& s, TokenCursor& c) {
  std::vector<std::string> out;
  c.expect_punct("(");
  do out.push_back(s.parse_name(c));
  while (c.accept_punct(","));
  c.expect_punct(")");
  return out;
}

// A table-level constraint (or the body of ALTER TABLE ADD CONSTRAINT).
PendingConstraint parse_table_constraint(Session& s, TokenCursor& c) {
  PendingConstraint p{};
  if (c.accept("unique") || c.accept("distinct")) {
    p.type = 'U';
    p.columns = name_list(s, c);
  } else if (c.accept("primary")) {
    c.expect("key");
    p.type = 'P';
    p.columns = name_list(s, c);
  } else if (c.is_kw("check")) {
    p.type = 'C';
    parse_check(c, p);
  } else if (c.accept("foreign")) {
    c.expect("key");
    p.type = 'R';
    p.columns = name_list(s, c);
    p.fk = parse_references(s, c);
  } else {
    c.fail();
  }
  // The optional name and state come after the constraint body, whatever its type, so the tail can
  // be read once here.
  p.tail = parse_constraint_tail(s, c);
  return p;
}

// Maps names to column numbers in the order the names were written, which is the key order: with
// a, b, c numbered 1, 2, 3, the list (c, a) gives {3, 1}. An unknown name or one listed twice
// throws.
std::vector<int> colnos_of(const std::vector<ColInfo>& cols,
                           const std::vector<std::string>& names) {
  std::vector<int> out;
  for (const std::string& n : names) {
    int no = 0;
    for (const ColInfo& ci : cols)
      if (ci.name == n) no = ci.colno;
    if (!no) throw SqlError(E_NO_COLUMN, n);
    for (int o : out)
      if (o == no) throw SqlError(E_DUP_COLUMN, n);
    out.push_back(no);
  }
  return out;
}

// Needs the table's catalog rows to exist, as cols supplies the column numbers. Only names and
// numbers are read from cols here, so one list can serve several constraints added in a row.
void apply_constraint(Session& s, TokenCursor& c, const TableRef& t, const PendingConstraint& p,
                      const std::vector<ColInfo>& cols) {
  ConstraintSpec spec;
  spec.type = p.type;
  spec.tail = p.tail;
  spec.fk = p.fk;
  // column_index counts from 0 in definition order, so cols must be in that order too. A check
  // leaves colnos empty here, even when written after a column, and fills it from its condition
  // below.
  if (p.column_index >= 0) spec.colnos = {cols[static_cast<size_t>(p.column_index)].colno};
  else if (p.type != 'C') spec.colnos = colnos_of(cols, p.columns);
  if (p.type == 'C') {
    spec.check_text = c.slice(p.check_from, p.check_to);
    spec.check_cursor = &c;
    // The text keeps the outer parentheses but the token range drops them: a stored range of 10 to
    // 15 becomes 11 to 14, which covers tokens 11, 12 and 13.
    spec.check_from = p.check_from + 1;
    spec.check_to = p.check_to - 1;
    // The columns the check names.
    for (size_t i = p.check_from; i < p.check_to; ++i) {
      const Token& tk = c.tokens()[i];
      // Only word tokens can name a column, so a quoted string with the same spelling as a column
      // is not counted. Matching is by lower-cased name, and a column used twice, as in (a > 0 and
      // a < 9), is listed once.
      if (tk.kind != TokKind::Word) continue;
      std::string w = to_lower(tk.text);
      for (const ColInfo& ci : cols)
        if (ci.name == w) {
          bool dup = false;
          for (int o : spec.colnos) dup = dup || o == ci.colno;
          if (!dup) spec.colnos.push_back(ci.colno);
        }
    }
  }
  add_constraint(s, t, spec);
}

// Creating under another owner's name takes DBA rights, and even a DBA cannot create under the
// catalog owner unless running as that user.
void check_owner_rights(Session& s, const ObjName& n) {
  if (!s.can_resource()) throw SqlError(E_NO_RESOURCE);
  if (n.owner_given && n.owner != s.user() && !s.is_dba()) throw SqlError(E_NO_DBA);
  if (n.owner_given && n.owner == kCatalogOwner && s.user() != kCatalogOwner)
    throw SqlError(E_NO_DBA);
}

}  // namespace

// Creates the table rows and SQLite table for column definitions; used by
// CREATE TABLE and by the violations tables.
static long long create_table_rows(Session& s, const std::string& owner, const std::string& name,
                                   const std::vector<ColumnDef>& defs, long long partnum_hint,
                                   int flags, int fext, int next, char locklevel) {
  Db& db = s.db();
  long long tabid = s.next_id("systables", "tabid", 100);
  long long partnum = partnum_hint;
  // The hint has three cases. Negative means no storage was given, so the dbspace is taken from
  // the table with tabid 1, or rootdbs if its number has no name. Positive keeps the hint's
  // dbspace and replaces the low 20 bits with the tabid: 0x200005 with tabid 105 gives 0x200069.
  // Zero marks a fragmented table and is stored unchanged.
  if (partnum < 0) {
    std::string space = s.store().dbspace_name(static_cast<int>(
        db.scalar("SELECT partnum FROM systables WHERE tabid = 1", {}, 1 << 20) >> 20));
    partnum = (static_cast<long long>(s.store().dbspace_number(space.empty() ? "rootdbs" : space))
               << 20) |
              (tabid & 0xfffff);
  } else if (partnum > 0) {
    partnum = (partnum & ~0xfffffLL) | (tabid & 0xfffff);
  }
  // rowsize, ncols and nindexes start at 0 and are filled in by refresh_table_row, which therefore
  // has to run after the column rows are written.
  db.run(
      "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows,"
      " created, version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname,"
      " dirpath) VALUES (?, ?, ?, ?, 0, 0, 0, 0, ?, 0, 'T', ?, 0, ?, ?, ?, '', '', '')",
      {Value::text(name), Value::text(owner), Value::integer(partnum), Value::integer(tabid),
       Value::integer(today_day_number()), Value::text(std::string(1, locklevel)),
       Value::integer(fext), Value::integer(next), Value::integer(flags)});
  std::string create = "CREATE TABLE " + sq_ident(s.sqlite_name(tabid)) + " (";
  for (size_t i = 0; i < defs.size(); ++i) {
    const ColumnDef& d = defs[i];
    for (size_t j = 0; j < i; ++j)
      if (defs[j].name == d.name) throw SqlError(E_DUP_COLUMN, d.name);
    // The NOT NULL flag travels inside the catalog's coltype, so code reading it back must mask
    // with kTypeMask before comparing types, as the violations code does.
    int coltype = d.type.coltype | (d.not_null ? kNotNullBit : 0);
    long long colno = static_cast<long long>(i) + 1;
    db.run(
        "INSERT INTO syscolumns VALUES (?, ?, ?, ?, ?, ?, 0)",
        {Value::text(d.name), Value::integer(tabid), Value::integer(colno), Value::integer(coltype),
         Value::integer(catalog_smallint(d.type.collength)), Value::integer(d.type.colmin)});
    // A deftype of 0 means no DEFAULT clause and leaves no row, unlike an explicit DEFAULT NULL,
    // which is recorded as 'N'.
    if (d.deftype)
      db.run("INSERT INTO sysdefaults VALUES (?, ?, ?, ?)",
             {Value::integer(tabid), Value::integer(colno), Value::text(std::string(1, d.deftype)),
              Value::text(d.deftext)});
    if (d.type.colmin > 0)
      db.run("INSERT INTO sysblobs VALUES (?, 'M', ?, ?)",
             {Value::text(d.type.blobspace), Value::integer(tabid), Value::integer(colno)});
    if (i) create += ", ";
    create += sq_ident(d.name) + " " + sqlite_column_type(d.type.coltype);
    if (d.not_null) create += " NOT NULL";
  }
  db.exec(create + ")");
  // A start value of 1 or less gets no row. Replacing lets a row already held under the same tabid
  // be overwritten instead of failing the insert.
  for (const ColumnDef& d : defs)
    if (d.type.coltype == T_SERIAL && d.type.serial_start > 1)
      db.run("INSERT OR REPLACE INTO tq_serial_start VALUES (?, ?)",
             {Value::integer(tabid), Value::integer(d.type.serial_start)});
  // Outside ANSI mode everyone gets access to a new table by default. The mask contains 'x', which
  // CREATE INDEX asks for, but not 'a', so this grant does not permit ALTER TABLE.
  if (!s.ansi())
    db.run("INSERT INTO systabauth VALUES (?, 'public', ?, 'su-idx--')",
           {Value::text(owner), Value::integer(tabid)});
  refresh_table_row(s, tabid);
  return tabid;
}

// Rights and the free name are checked before the definitions are read. Constraints wait in
// pending until the table exists, whether they were written after a column or as separate items.
void ddl_create_table(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  c.expect("create");
  if (c.accept("temp")) throw SqlError(E_NOT_SUPPORTED, "temp table");
  c.expect("table");
  ObjName n = s.parse_object_name(c);
  if (!n.db.empty()) throw SqlError(E_NOT_SUPPORTED, n.db);
  check_owner_rights(s, n);
  std::string owner = s.owner_for(n);
  require_name_free(s, owner, n.name, E_TABLE_EXISTS);

  std::vector<ColumnDef> defs;
  std::vector<PendingConstraint> pending;
  c.expect_punct("(");
  do {
    if (is_constraint_start(c)) {
      // A constraint's name follows its body, so an item that starts with the word constraint is a
      // syntax error here.
      if (c.is_kw("constraint")) c.fail();
      pending.push_back(parse_table_constraint(s, c));
      // In a do loop, continue still evaluates the condition, so the comma after this item is
      // consumed as usual.
      continue;
    }
    ColumnDef d;
    d.name = s.parse_name(c);
    d.type = parse_column_type(c);
    // The column is not in defs yet, so the current size is the index it will get; column-level
    // keys and references store it.
    int index = static_cast<int>(defs.size());
    if (c.accept("default")) parse_default(s, c, d);
    // NOT NULL, keys, checks and references may follow in any order and number until some other
    // token appears. A plain NULL is accepted and changes nothing.
    for (;;) {
      if (c.accept("not")) {
        c.expect("null");
        d.not_null = true;
        d.not_null_tail = parse_constraint_tail(s, c);
      } else if (c.accept("null")) {
      } else if (c.is_kw("unique") || c.is_kw("distinct") || c.is_kw("primary")) {
        // A key of this one column.
        PendingConstraint p{};
        p.type = c.accept("primary") ? 'P' : 'U';
        if (p.type == 'P') c.expect("key");
        else c.next();
        p.column_index = index;
        p.tail = parse_constraint_tail(s, c);
        pending.push_back(p);
      } else if (c.is_kw("check")) {
        PendingConstraint p{};
        p.type = 'C';
        parse_check(c, p);
        p.tail = parse_constraint_tail(s, c);
        pending.push_back(p);
      } else if (c.is_kw("references")) {
        PendingConstraint p{};
        p.type = 'R';
        p.column_index = index;
        p.fk = parse_references(s, c);
        p.tail = parse_constraint_tail(s, c);
        pending.push_back(p);
      } else {
        break;
      }
    }
    // The column is compared with the earlier ones before it is added, so it cannot clash with
    // itself.
    if (d.type.coltype == T_SERIAL) {
      for (const ColumnDef& o : defs)
        if (o.type.coltype == T_SERIAL) throw SqlError(E_TWO_SERIALS);
    }
    defs.push_back(d);
  } while (c.accept_punct(","));
  c.expect_punct(")");
  // A list holding nothing but constraints reaches this point with no columns and is refused.
  if (defs.empty()) c.fail();

  int flags = 0, fext = 16, next = 16;
  char locklevel = 'P';
  // Each option needs its own WITH; giving both sets flags to 3.
  while (c.accept("with")) {
    if (c.accept("rowids")) flags |= 1;
    else if (c.accept("crcols")) flags |= 2;
    else c.fail();
  }
  // The storage clause needs the tabid; take it now and write fragments after.
  long long tabid_next = s.next_id("systables", "tabid", 100);
  std::string dirpath;
  long long partnum = -1;
  // A quoted string after IN is a directory, anything else a dbspace for parse_storage. With a
  // directory partnum stays -1, so the table row still gets a partnum in the default dbspace, and
  // the path is added by a later update.
  if (c.is_kw("in") && c.peek(1).kind == TokKind::SQuoted) {
    // A directory, as servers of the other kind keep their tables.
    c.next();
    dirpath = c.next().text;
    if (dirpath.size() > 64) throw SqlError(E_BAD_NAME, dirpath);
  } else {
    partnum = parse_storage(s, c, tabid_next, "");
  }
  for (;;) {
    if (c.accept("extent")) {
      c.expect("size");
      fext = static_cast<int>(c.integer());
      if (fext < 1) c.fail();
    } else if (c.accept("next")) {
      c.expect("size");
      next = static_cast<int>(c.integer());
      if (next < 1) c.fail();
    } else if (c.accept("lock")) {
      c.expect("mode");
      if (c.accept("page")) locklevel = 'P';
      else if (c.accept("row")) locklevel = 'R';
      else c.fail();
    } else {
      break;
    }
  }
  // The whole statement must have parsed before the table row and SQLite table are made.
  c.expect_end();

  long long tabid =
      create_table_rows(s, owner, n.name, defs, partnum, flags, fext, next, locklevel);
  if (tabid != tabid_next) throw SqlError(E_INTERNAL, "tabid");
  if (!dirpath.empty())
    s.db().run("UPDATE systables SET dirpath = ? WHERE tabid = ?",
               {Value::text(dirpath), Value::integer(tabid)});
  TableRef t{tabid, owner, n.name, 'T'};
  // Read back after creation so that pending constraints resolve against the numbers the catalog
  // really holds.
  std::vector<ColInfo> cols = s.table_columns(tabid);
  // Constraints in the order the catalog lists them: NOT NULL first per column.
  for (size_t i = 0; i < defs.size(); ++i) {
    if (!defs[i].not_null) continue;
    ConstraintSpec spec;
    spec.type = 'N';
    // create_table_rows numbers columns from 1 in definition order, so index i is column i + 1.
    spec.colnos = {static_cast<int>(i) + 1};
    spec.tail = defs[i].not_null_tail;
    add_constraint(s, t, spec);
  }
  for (const PendingConstraint& p : pending) apply_constraint(s, c, t, p, cols);
  s.store().serial_forget(s.database(), tabid);
}

void ddl_create_index(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  c.expect("create");
  char idxtype = 'D', clustered = '-';
  for (;;) {
    // The words may come in either order; without UNIQUE or DISTINCT the type stays 'D', and
    // without CLUSTER the flag stays '-'.
    if (c.accept("unique") || c.accept("distinct")) idxtype = 'U';
    else if (c.accept("cluster")) clustered = 'C';
    else break;
  }
  c.expect("index");
  ObjName in = s.parse_object_name(c);
  c.expect("on");
  TableRef t = parse_base_table(s, c);
  if (!s.has_table_privilege(t, 'x')) throw SqlError(E_NO_INDEX_PRIV, t.name);
  s.require_unlocked(t, true);
  if (in.owner_given && in.owner != s.user() && !s.is_dba()) throw SqlError(E_NO_DBA);
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  std::vector<int> parts = parse_column_list(s, c, cols, true);
  std::string owner = s.owner_for(in);
  if (in.name.empty() || in.name[0] == ' ') throw SqlError(E_BAD_NAME, in.name);
  // The column test is skipped when this owner already has an index of that name, so a reused name
  // is not reported here as a clash over columns.
  if (s.db().scalar("SELECT count(*) FROM sysindexes WHERE idxname = ? AND owner = ?",
                    {Value::text(in.name), Value::text(owner)}, 0) == 0 &&
      !find_index_on(s, t.tabid, parts).empty())
    throw SqlError(E_INDEX_ON_COLUMNS);
  add_index(s, t, in.name, owner, idxtype, clustered, parts);
  long long part = parse_storage(s, c, t.tabid, in.name);
  // A negative result means no storage clause was written. The index then gets a fragment row of
  // its own, but only if the table itself has fragment rows of type 'T'; an unfragmented table
  // adds nothing.
  if (part < 0 &&
      s.db().scalar("SELECT count(*) FROM sysfragments WHERE tabid = ? AND fragtype = 'T'",
                    {Value::integer(t.tabid)}, 0) > 0) {
    // The index follows the table's fragmentation.
    s.db().run(
        "INSERT INTO sysfragments VALUES ('I', ?, ?, 0, 0, 'T', 'L', '', 0, NULL, 0, '', 0, 0, 0)",
        {Value::integer(t.tabid), Value::text(in.name)});
  }
  // The state words come after the storage clause, and the state is recorded once add_index has
  // created the index.
  char state = parse_object_state(c);
  set_object_state(s, 'I', owner, in.name, t.tabid, state);
  c.expect_end();
}

void ddl_alter_table(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  c.expect("alter");
  c.expect("table");
  TableRef t = parse_base_table(s, c);
  if (!s.has_table_privilege(t, 'a')) throw SqlError(E_NO_ALTER, t.name);
  s.require_unlocked(t, true);
  if (!c.accept("add")) throw SqlError(E_NOT_SUPPORTED, "alter table");
  if (!c.accept("constraint")) throw SqlError(E_NOT_SUPPORTED, "alter table add");
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  // Without parentheses exactly one constraint is accepted, as the comma is looked for only when a
  // parenthesis was opened.
  bool paren = c.accept_punct("(");
  do {
    PendingConstraint p = parse_table_constraint(s, c);
    // Each constraint is applied before the next one is parsed, so a later one in the list can
    // build on an earlier one, such as a foreign key that refers to a key just added to the same
    // table.
    apply_constraint(s, c, t, p, cols);
  } while (paren && c.accept_punct(","));
  if (paren) c.expect_punct(")");
  c.expect_end();
}

// Handles both START and STOP. STOP removes just the sysviolations row that links the target to
// its two tables, and throws if there is none.
void ddl_start_violations(Session& s, TokenCursor& c, Result& r) {
  (void)r;
  bool stop = c.accept("stop");
  if (!stop) c.expect("start");
  c.expect("violations");
  c.expect("table");
  c.expect("for");
  TableRef t = parse_base_table(s, c);
  if (t.owner != s.user() && !s.is_dba()) throw SqlError(E_NOT_OWNER, t.name);
  if (stop) {
    // The two tables stay, as ordinary tables.
    c.expect_end();
    if (s.db().scalar("SELECT count(*) FROM sysviolations WHERE targettid = ?",
                      {Value::integer(t.tabid)}, 0) == 0)
      throw SqlError(E_NO_TABLE, t.name + " violations");
    s.db().run("DELETE FROM sysviolations WHERE targettid = ?", {Value::integer(t.tabid)});
    return;
  }
  // Cutting the name to 14 bytes leaves room for the suffix within 18: customer_orders gives
  // customer_order_vio. Tables that share their first 14 bytes get the same default names, so the
  // second one needs USING to avoid the name check's error.
  std::string vio = t.name.substr(0, 14) + "_vio", dia = t.name.substr(0, 14) + "_dia";
  if (c.accept("using")) {
    vio = s.parse_name(c);
    c.expect_punct(",");
    dia = s.parse_name(c);
  }
  // Zero is stored when MAX ROWS is absent. The upper bound is the largest signed 32-bit integer.
  long long maxrows = 0;
  if (c.accept("max")) {
    c.expect("rows");
    maxrows = c.integer();
    if (maxrows < 0 || maxrows > 2147483647) c.fail();
  }
  c.expect_end();
  // A target can have one pair of tables at a time; STOP must remove the link before START works
  // again.
  if (s.db().scalar("SELECT count(*) FROM sysviolations WHERE targettid = ?",
                    {Value::integer(t.tabid)}, 0) > 0)
    throw SqlError(E_VIOLATIONS_EXIST, t.name);
  require_name_free(s, t.owner, vio, E_TABLE_EXISTS);
  require_name_free(s, t.owner, dia, E_TABLE_EXISTS);
  std::vector<ColumnDef> vdefs;
  for (const ColInfo& ci : s.table_columns(t.tabid)) {
    ColumnDef d;
    d.name = ci.name;
    // The mask strips the NOT NULL bit and not_null stays false, so the copy can hold rows with
    // nulls the target refuses. SERIAL becomes INTEGER because the copied values belong to the
    // target, and tq_tupleid is this table's own serial.
    d.type.coltype = (ci.coltype & kTypeMask) == T_SERIAL ? T_INTEGER : ci.coltype & kTypeMask;
    d.type.collength = ci.collength;
    vdefs.push_back(d);
  }
  auto extra = [](const char* name, int type, int len) {
    ColumnDef d;
    d.name = name;
    d.type.coltype = type;
    d.type.collength = len;
    return d;
  };
  vdefs.push_back(extra("tq_tupleid", T_SERIAL, 4));
  vdefs.push_back(extra("tq_optype", T_CHAR, 1));
  vdefs.push_back(extra("tq_recowner", T_CHAR, 8));
  // tq_tupleid is a plain INTEGER here, not SERIAL, so several diagnostic rows can carry the
  // number of one violations row.
  std::vector<ColumnDef> ddefs = {extra("tq_tupleid", T_INTEGER, 4), extra("objtype", T_CHAR, 1),
                                  extra("objowner", T_CHAR, 8), extra("objname", T_CHAR, 18)};
  // A positive partnum puts both tables in the target's dbspace with their own tabids in the low
  // bits. A fragmented target has 0, which is turned into -1 so that the new tables go to the
  // default dbspace and are not marked as fragmented.
  long long partnum =
      s.db().scalar("SELECT partnum FROM systables WHERE tabid = ?", {Value::integer(t.tabid)}, -1);
  long long viotid =
      create_table_rows(s, t.owner, vio, vdefs, partnum > 0 ? partnum : -1, 0, 16, 16, 'P');
  long long diatid =
      create_table_rows(s, t.owner, dia, ddefs, partnum > 0 ? partnum : -1, 0, 16, 16, 'P');
  // The link is written last because it needs the tabids of both new tables.
  s.db().run("INSERT INTO sysviolations VALUES (?, ?, ?, ?)",
             {Value::integer(t.tabid), Value::integer(viotid), Value::integer(diatid),
              Value::integer(maxrows)});
}

}  // namespace tqs
