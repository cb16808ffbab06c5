// GRANT and REVOKE of database, table, column, fragment, procedure and
// role rights, with grantors, AS clauses and the grant option.
#include <cctype>

#include "server/catalog_schema.h"
#include "server/ddl_support.h"
#include "server/engine.h"
#include "server/sql_types.h"

namespace tqs {

namespace {

// Parses GRANT and REVOKE statements and records the rights as rows of the catalog tables.
// stmt_grant looks at the words after the verb and either handles database and role rights itself
// or passes the cursor to the routine for fragments, procedures or tables. Those parse the whole
// statement first, then settle who the grantor is, and only then write. Table, column and fragment
// rights are strings with one position per privilege: '-' means not held, a lower-case letter
// held, an upper-case letter held with the grant option.
const char kTabPos[] = "su*idxar";

// Reads one or more names separated by commas, in the order written and with duplicates kept.
std::vector<std::string> grantee_list(Session& s, TokenCursor& c) {
  std::vector<std::string> out;
  do out.push_back(grantee_token(s, c));
  while (c.accept_punct(","));
  return out;
}

// A privilege lands in letters when it covers the whole table and in column_privs when it came
// with a column list. "select (a, b), insert" gives letters "i" and one column entry for 's' with
// a and b.
struct Privs {
  std::string letters;  // table-level letters, lower case
  std::vector<std::pair<char, std::vector<std::string>>> column_privs;  // s, u, r with columns
  bool all = false;
};

// Stops before ON, which the caller expects. An unknown word fails through the cursor.
Privs parse_table_privs(Session& s, TokenCursor& c) {
  Privs p;
  if (c.accept("all")) {
    c.accept("privileges");
    p.all = true;
    p.letters = "suidxar";
    return p;
  }
  do {
    char letter = 0;
    if (c.accept("select")) letter = 's';
    else if (c.accept("update")) letter = 'u';
    else if (c.accept("insert")) letter = 'i';
    else if (c.accept("delete")) letter = 'd';
    else if (c.accept("index")) letter = 'x';
    else if (c.accept("alter")) letter = 'a';
    else if (c.accept("references")) letter = 'r';
    else c.fail();
    // Only select, update and references take a column list; after any other privilege an opening
    // parenthesis is left for the caller, which then fails to find ON.
    if ((letter == 's' || letter == 'u' || letter == 'r') && c.accept_punct("(")) {
      std::vector<std::string> cols;
      do cols.push_back(s.parse_name(c));
      while (c.accept_punct(","));
      c.expect_punct(")");
      p.column_privs.emplace_back(letter, cols);
    } else {
      p.letters += letter;
    }
  } while (c.accept_punct(","));
  return p;
}

// An optional WITH GRANT OPTION clause.
bool with_grant_option(TokenCursor& c) {
  // The clause is optional as a whole, but once "with" is read the other two words are required.
  if (!c.accept("with")) return false;
  c.expect("grant");
  c.expect("option");
  return true;
}

std::string optional_as(Session& s, TokenCursor& c) {
  if (!c.accept("as")) return "";
  return grantee_token(s, c);
}

// Who records the grant: the AS user (only a DBA or the owner may name
// one) or the session user.
std::string choose_grantor(Session& s, const std::string& as, const std::string& owner) {
  // Without an AS clause no rights are checked here; whether the grantor may pass on the privilege
  // is tested by the callers.
  if (as.empty()) return s.catalog_user();
  if (!s.is_dba() && s.user() != owner) throw SqlError(E_NO_DBA);
  return as;
}

// Gives the letter's place in a tabauth string: 's' is 0, 'u' is 1, 'i' is 3 and 'r' is 7. Place 2
// belongs to '*', the mark for column rights. Unknown letters give -1.
int pos_of(char letter) {
  for (int i = 0; kTabPos[i]; ++i)
    if (kTabPos[i] == letter) return i;
  return -1;
}

// Whether grantor may pass on a table privilege.
bool grantor_holds(Session& s, const TableRef& t, const std::string& grantor, char letter,
                   int colno) {
  // The table's owner and the catalog owner can pass on everything, with no row needed to say so.
  if (grantor == t.owner || grantor == kCatalogOwner) return true;
  // A DBA has this power only when granting in their own name; a user named with AS must hold the
  // right.
  if (grantor == s.user() && s.is_dba()) return true;
  int pos = pos_of(letter);
  for (const Row& row :
       s.db().query("SELECT tabauth FROM systabauth WHERE tabid = ? AND grantee IN (?, 'public')",
                    {Value::integer(t.tabid), Value::text(grantor)})) {
    std::string a = row[0].str();
    // Only an upper-case letter counts. With "Su------" the grantor may pass on select but not
    // update. Rows from every grantor are looked at, and so are those of public.
    if (pos >= 0 && static_cast<int>(a.size()) > pos &&
        a[static_cast<size_t>(pos)] == std::toupper(letter))
      return true;
  }
  // A colno of 0 asks about the whole table, for which a right on single columns is not enough.
  // Otherwise syscolauth is tried, whose strings have three places: select, update, references.
  if (colno > 0) {
    const char* cp = letter == 's' ? "S" : letter == 'u' ? "U" : "R";
    int cpos = letter == 's' ? 0 : letter == 'u' ? 1 : 2;
    for (const Row& row : s.db().query(
             "SELECT colauth FROM syscolauth WHERE tabid = ? AND colno = ? AND grantee = ?",
             {Value::integer(t.tabid), Value::integer(colno), Value::text(grantor)})) {
      std::string a = row[0].str();
      if (static_cast<int>(a.size()) > cpos && a[static_cast<size_t>(cpos)] == cp[0]) return true;
    }
  }
  return false;
}

// Adds letters to the one row kept for this grantor, grantee and table, or makes that row. Every
// letter must be one that pos_of knows, since its result is used as an index unchecked.
void merge_tabauth(Session& s, const std::string& grantor, const std::string& grantee,
                   long long tabid, const std::string& letters, bool option, bool star) {
  auto rows =
      s.db().query("SELECT tabauth FROM systabauth WHERE grantor = ? AND grantee = ? AND tabid = ?",
                   {Value::text(grantor), Value::text(grantee), Value::integer(tabid)});
  std::string a = rows.empty() ? "--------" : rows[0][0].str();
  a.resize(8, '-');
  for (char l : letters) {
    int pos = pos_of(l);
    char& cell = a[static_cast<size_t>(pos)];
    // The option raises a letter to upper case, but a later grant without it does not lower one:
    // "s-------" plus "su" with the option gives "SU------", and granting "s" again without it
    // changes nothing.
    if (option) cell = static_cast<char>(std::toupper(l));
    else if (cell == '-') cell = l;
  }
  if (star) a[2] = '*';
  if (rows.empty())
    s.db().run("INSERT INTO systabauth VALUES (?, ?, ?, ?)",
               {Value::text(grantor), Value::text(grantee), Value::integer(tabid), Value::text(a)});
  else
    s.db().run("UPDATE systabauth SET tabauth = ? WHERE grantor = ? AND grantee = ? AND tabid = ?",
               {Value::text(a), Value::text(grantor), Value::text(grantee), Value::integer(tabid)});
}

// The grant side first proves every right and then writes, row by row; the revoke side clears
// letters in rows that already exist.
void grant_table(Session& s, TokenCursor& c, bool grant) {
  Privs p = parse_table_privs(s, c);
  c.expect("on");
  ObjName n = s.parse_object_name(c);
  TableRef t = s.require_table(n);
  // Table ids below 100 are treated as the catalog's own, whose rights cannot be changed here.
  if (t.tabid < 100) throw SqlError(E_NOT_SUPPORTED, "rights on the catalog");
  c.expect(grant ? "to" : "from");
  std::vector<std::string> users = grantee_list(s, c);
  bool option = grant && with_grant_option(c);
  if (!grant) {
    if (c.accept("cascade") || c.accept("restrict")) {
    }
  }
  std::string as = optional_as(s, c);
  c.expect_end();
  std::string grantor = choose_grantor(s, as, t.owner);
  // ALL on a view means only select, update, insert and delete. Narrowing it before the checks
  // also spares the grantor from having to hold index, alter and references.
  if (t.tabtype == 'V' && p.all) p.letters = "suid";
  std::vector<ColInfo> cols = s.table_columns(t.tabid);
  auto colno_of = [&](const std::string& name) {
    for (const ColInfo& ci : cols)
      if (ci.name == name) return ci.colno;
    throw SqlError(E_NO_COLUMN, name);
  };
  // All privileges and column names are checked before the first write, so a refused grant leaves
  // no rows changed for some of the users.
  if (grant) {
    for (char l : p.letters)
      if (!grantor_holds(s, t, grantor, l, 0)) throw SqlError(E_GRANT_OPTION, t.name);
    for (const auto& [l, names] : p.column_privs)
      for (const std::string& cn : names)
        if (!grantor_holds(s, t, grantor, l, colno_of(cn))) throw SqlError(E_GRANT_OPTION, t.name);
  }
  for (const std::string& u : users) {
    // The owner's rights do not come from systabauth, so a row for them would mean nothing.
    if (u == t.owner) continue;
    if (grant) {
      // A grant of column rights alone has no table letters and gets its table row from the '*'
      // step below.
      if (!p.letters.empty()) merge_tabauth(s, grantor, u, t.tabid, p.letters, option, false);
      for (const auto& [l, names] : p.column_privs) {
        int cpos = l == 's' ? 0 : l == 'u' ? 1 : 2;
        for (const std::string& cn : names) {
          int colno = colno_of(cn);
          auto rows = s.db().query(
              "SELECT colauth FROM syscolauth WHERE grantor = ? AND grantee = ? AND"
              " tabid = ? AND colno = ?",
              {Value::text(grantor), Value::text(u), Value::integer(t.tabid),
               Value::integer(colno)});
          std::string a = rows.empty() ? "---" : rows[0][0].str();
          a.resize(3, '-');
          char& cell = a[static_cast<size_t>(cpos)];
          // Same rule as in merge_tabauth: the option raises a letter and its absence never lowers
          // one.
          if (option) cell = static_cast<char>(std::toupper(l));
          else if (cell == '-') cell = l;
          if (rows.empty())
            s.db().run("INSERT INTO syscolauth VALUES (?, ?, ?, ?, ?)",
                       {Value::text(grantor), Value::text(u), Value::integer(t.tabid),
                        Value::integer(colno), Value::text(a)});
          else
            s.db().run(
                "UPDATE syscolauth SET colauth = ? WHERE grantor = ? AND grantee = ? AND tabid = ?"
                " AND colno = ?",
                {Value::text(a), Value::text(grantor), Value::text(u), Value::integer(t.tabid),
                 Value::integer(colno)});
        }
        // Marks the table row with '*' to show that column rights exist. A user with no table row
        // gets "--*-----".
        merge_tabauth(s, grantor, u, t.tabid, "", false, true);
      }
      continue;
    }
    // REVOKE: from the rows this grantor (or, for the owner or a DBA, the
    // owner) recorded.
    std::vector<Value> who = {Value::text(grantor), Value::text(as.empty() ? t.owner : grantor)};
    for (const Row& row :
         s.db().query("SELECT grantor, tabauth FROM systabauth WHERE grantee = ? AND tabid = ?"
                      " AND grantor IN (?, ?)",
                      {Value::text(u), Value::integer(t.tabid), who[0], who[1]})) {
      std::string g = row[0].str();
      // Rows recorded by the owner are skipped for a user who is neither a DBA nor the owner, who
      // can take back only their own grants.
      if (g != grantor && !(s.is_dba() || s.user() == t.owner)) continue;
      std::string a = row[1].str();
      a.resize(8, '-');
      // Clears the letter in either case, so the grant option goes with it: "SU-i----" less "su"
      // leaves "---i----".
      for (char l : p.letters) a[static_cast<size_t>(pos_of(l))] = '-';
      if (p.all) a[2] = '-';
      // A string with no rights left is removed as a row rather than kept empty.
      if (a == "--------")
        s.db().run("DELETE FROM systabauth WHERE grantor = ? AND grantee = ? AND tabid = ?",
                   {Value::text(g), Value::text(u), Value::integer(t.tabid)});
      else
        s.db().run(
            "UPDATE systabauth SET tabauth = ? WHERE grantor = ? AND grantee = ? AND tabid = ?",
            {Value::text(a), Value::text(g), Value::text(u), Value::integer(t.tabid)});
    }
    // Column rights live in their own table, so clearing the table row's letters would leave them
    // standing.
    if (p.all)
      s.db().run("DELETE FROM syscolauth WHERE grantee = ? AND tabid = ? AND grantor IN (?, ?)",
                 {Value::text(u), Value::integer(t.tabid), who[0], who[1]});
  }
}

void grant_fragment(Session& s, TokenCursor& c, bool grant) {
  std::string letters;
  if (c.accept("all")) letters = "uid";
  else {
    do {
      if (c.accept("insert")) letters += 'i';
      else if (c.accept("update")) letters += 'u';
      else if (c.accept("delete")) letters += 'd';
      else c.fail();
    } while (c.accept_punct(","));
  }
  c.expect("on");
  TableRef t = s.require_table(s.parse_object_name(c));
  c.expect_punct("(");
  std::vector<std::string> frags;
  do frags.push_back(s.parse_name(c, false));
  while (c.accept_punct(","));
  c.expect_punct(")");
  c.expect(grant ? "to" : "from");
  std::vector<std::string> users = grantee_list(s, c);
  bool option = grant && with_grant_option(c);
  std::string as = optional_as(s, c);
  c.expect_end();
  std::string grantor = choose_grantor(s, as, t.owner);
  // Fragment rights cannot be passed on by a mere holder: the grantor must be the owner unless the
  // session is a DBA's.
  if (grantor != t.owner && !s.is_dba()) throw SqlError(E_GRANT_OPTION, t.name);
  // Every named fragment must exist for this table before any right is written; the name is
  // matched against dbspace.
  for (const std::string& f : frags)
    if (s.db().scalar(
            "SELECT count(*) FROM sysfragments WHERE tabid = ? AND fragtype = 'T' AND dbspace = ?",
            {Value::integer(t.tabid), Value::text(f)}, 0) == 0)
      throw SqlError(E_NO_TABLE, t.name + "(" + f + ")");
  for (const std::string& u : users)
    for (const std::string& f : frags) {
      std::vector<Value> key = {Value::text(grantor), Value::text(u), Value::integer(t.tabid),
                                Value::text(f)};
      auto rows = s.db().query(
          "SELECT fragauth FROM sysfragauth WHERE grantor = ? AND grantee = ? AND tabid = ?"
          " AND fragment = ?",
          key);
      std::string a = rows.empty() ? "------" : rows[0][0].str();
      a.resize(6, '-');
      for (char l : letters) {
        // The places differ from those of tabauth: update is 1, insert 2, delete 3. Granting
        // insert with the option on "-u----" gives "-uI---".
        size_t pos = l == 'u' ? 1 : l == 'i' ? 2 : 3;
        a[pos] = grant
                     ? (option ? static_cast<char>(std::toupper(l)) : (a[pos] == '-' ? l : a[pos]))
                     : '-';
      }
      // The row is always deleted and put back only if a right remains, so grant and revoke share
      // one path. The delete must run before key gets its fifth value, as it has four parameters.
      s.db().run(
          "DELETE FROM sysfragauth WHERE grantor = ? AND grantee = ? AND tabid = ? AND fragment = "
          "?",
          key);
      if (a != "------") {
        key.push_back(Value::text(a));
        s.db().run("INSERT INTO sysfragauth VALUES (?, ?, ?, ?, ?)", key);
      }
    }
}

void grant_execute(Session& s, TokenCursor& c, bool grant) {
  c.expect("execute");
  c.expect("on");
  ObjName n = s.parse_object_name(c);
  c.expect(grant ? "to" : "from");
  std::vector<std::string> users = grantee_list(s, c);
  bool option = grant && with_grant_option(c);
  std::string as = optional_as(s, c);
  c.expect_end();
  std::string sql = "SELECT procid, owner FROM sysprocedures WHERE procname = ?";
  std::vector<Value> p = {Value::text(n.name)};
  // The owner narrows the search only when the statement gives one.
  if (n.owner_given) {
    sql += " AND owner = ?";
    p.push_back(Value::text(n.owner));
  }
  auto rows = s.db().query(sql, p);
  if (rows.empty()) throw SqlError(E_NO_ROUTINE, n.name);
  long long procid = rows[0][0].i;
  std::string owner = rows[0][1].str();
  std::string grantor = choose_grantor(s, as, owner);
  // A grantor who is not the owner, nor a DBA acting in their own name, needs an 'E' row, that is,
  // execute with the grant option.
  if (grant && grantor != owner && !(grantor == s.user() && s.is_dba()) &&
      s.db().scalar(
          "SELECT count(*) FROM sysprocauth WHERE procid = ? AND grantee = ? AND procauth = 'E'",
          {Value::integer(procid), Value::text(grantor)}, 0) == 0)
    throw SqlError(E_GRANT_OPTION, n.name);
  for (const std::string& u : users) {
    std::vector<Value> key = {Value::text(grantor), Value::text(u), Value::integer(procid)};
    // Removes the old row in both cases; a grant then writes a fresh one. Unlike table rights, a
    // new grant without the option therefore turns "E" into "e".
    s.db().run("DELETE FROM sysprocauth WHERE grantor = ? AND grantee = ? AND procid = ?", key);
    if (grant) {
      key.push_back(Value::text(option ? "E" : "e"));
      s.db().run("INSERT INTO sysprocauth VALUES (?, ?, ?, ?)", key);
    }
  }
}

}  // namespace

// The order of the tests matters: the database levels, fragment and execute are known by their
// first word, a role only by a look ahead, and whatever is left is read as a table grant.
void stmt_grant(Session& s, TokenCursor& c, Result& r, bool grant) {
  (void)r;
  c.next();
  // Database rights.
  if (c.is_kw("dba") || c.is_kw("resource") || c.is_kw("connect")) {
    char type = c.is_kw("dba") ? 'D' : c.is_kw("resource") ? 'R' : 'C';
    c.next();
    c.expect(grant ? "to" : "from");
    std::vector<std::string> users = grantee_list(s, c);
    c.expect_end();
    if (!s.is_dba()) throw SqlError(E_NO_DBA);
    std::string owner = s.store().find(s.database()) ? s.store().find(s.database())->owner : "";
    for (const std::string& u : users) {
      if (u.size() > kMaxCatalogUser) throw SqlError(E_BAD_NAME, u);
      // The database owner keeps DBA rights: they are neither revoked nor
      // lowered by a grant.
      if (u == owner) {
        if (!grant) throw SqlError(E_NOT_OWNER, u);
        continue;
      }
      auto rows =
          s.db().query("SELECT usertype FROM sysusers WHERE username = ?", {Value::text(u)});
      // Roles share sysusers with users under type 'G', so without this test a database grant
      // would overwrite the role's row.
      if (!rows.empty() && rows[0][0].str() == "G") throw SqlError(E_ROLE_EXISTS, u);
      if (grant) {
        // A user has one row with one level, so the new level replaces the old even when it is
        // lower: granting connect to a DBA leaves 'C'.
        s.db().run("DELETE FROM sysusers WHERE username = ?", {Value::text(u)});
        s.db().run("INSERT INTO sysusers VALUES (?, ?, 5)",
                   {Value::text(u), Value::text(std::string(1, type))});
      } else {
        if (rows.empty()) throw SqlError(E_NO_USER, u);
        s.db().run("DELETE FROM sysusers WHERE username = ?", {Value::text(u)});
        // Taking DBA or resource leaves connect.
        if (type != 'C') s.db().run("INSERT INTO sysusers VALUES (?, 'C', 5)", {Value::text(u)});
      }
    }
    return;
  }
  if (c.is_kw("fragment")) {
    c.next();
    return grant_fragment(s, c, grant);
  }
  if (c.is_kw("execute")) return grant_execute(s, c, grant);
  // A role: "grant role to users" has no ON.
  bool role = false;
  {
    size_t save = c.index();
    const Token& t = c.peek();
    // Only one name directly followed by TO or FROM can be a role; a table grant has ON before
    // that word.
    if ((t.kind == TokKind::Word || t.kind == TokKind::DQuoted || t.kind == TokKind::SQuoted) &&
        (c.is_kw(grant ? "to" : "from", 1))) {
      std::string name = t.kind == TokKind::Word ? to_lower(t.text) : t.text;
      role = s.db().scalar("SELECT count(*) FROM sysusers WHERE username = ? AND usertype = 'G'",
                           {Value::text(name)}, 0) > 0;
      // Privilege words are let through to grant_table, which then reports the absent ON instead
      // of an unknown role.
      if (!role && !word_is(t, "all") && !word_is(t, "select") && !word_is(t, "insert") &&
          !word_is(t, "update") && !word_is(t, "delete") && !word_is(t, "index") &&
          !word_is(t, "alter") && !word_is(t, "references"))
        throw SqlError(E_NO_ROLE, name);
    }
    c.seek(save);
  }
  if (role) {
    std::string name = grantee_token(s, c);
    c.expect(grant ? "to" : "from");
    std::vector<std::string> users = grantee_list(s, c);
    bool option = grant && with_grant_option(c);
    c.expect_end();
    // Besides a DBA, a user who holds the role with the grant option may give it or take it away.
    if (!s.is_dba() && s.db().scalar("SELECT count(*) FROM sysroleauth WHERE rolename = ? AND "
                                     "grantee = ? AND is_grantable = 'y'",
                                     {Value::text(name), Value::text(s.user())}, 0) == 0)
      throw SqlError(E_GRANT_OPTION, name);
    for (const std::string& u : users) {
      // One row is kept for each role and grantee, so granting again replaces the option: a grant
      // without it sets "n".
      s.db().run("DELETE FROM sysroleauth WHERE rolename = ? AND grantee = ?",
                 {Value::text(name), Value::text(u)});
      if (grant)
        s.db().run("INSERT INTO sysroleauth VALUES (?, ?, ?)",
                   {Value::text(name), Value::text(u), Value::text(option ? "y" : "n")});
    }
    return;
  }
  grant_table(s, c, grant);
}

}  // namespace tqs
