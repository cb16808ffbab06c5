// CREATE SYNONYM statements: synonyms of this database's tables and views,
// and synonyms of tables in other databases or on other servers.
#include <stdio.h>

#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "schema/sql_names.h"
#include "schema/stmt_buffer.h"

namespace {

// Each synonym row goes to row() (0 written, else failed): the number
// written, or -1.
int synonym_rows(const char* prep, const char* cur, const std::string& text, cat_vars shape,
                 int (*row)(const cat_vars&)) {
  // Makes sure the shared statement buffer exists before the query is opened; without memory the
  // pass ends here.
  if (stmt_reset() != 0) return -1;
  return cat_each_row(prep, cur, text, shape,
                      [row](const cat_vars& r) { return row(r) == 0 ? 1 : -1; });
}

// In ANSI mode the word "private" is left out even for a synonym of type P.
const char* create_word(const std::string& type) {
  return type == "P" && !schema_db.ansi_mode ? "create private synonym " : "create synonym ";
}

// Reads the columns by their place in doLsyn's select list: synonym owner and name, base owner and
// name, type. Both names are checked before anything is written, so a refused name leaves no
// partial statement. A row may give: create synonym "ann".s1 for "bob".t1;
int local_row(const cat_vars& r) {
  std::string syn, base;
  if (sql_qualified(r[0].text, r[1].text, &syn) != 0 ||
      sql_qualified(r[2].text, r[3].text, &base) != 0)
    return -1;
  return stmt_write_plain(create_word(r[4].text) + syn + " for " + base + ";");
}

// A database or server name read from the catalog must be a plain name.
int plain_name(const std::string& name, std::string* out) {
  // These names go into the statement without quotes, so an empty one, or one with a character
  // outside the list below, is refused.
  if (name.empty()) return -1;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return -1;
  }
  *out = name;
  return 0;
}

// Columns by their place in doRsyn's select list: 0 and 1 the synonym, 2 the database, 3 the
// server, 4 and 5 the remote owner and table, 6 the type. With all of them set, a row may give:
// create synonym "ann".s1 for stores@srv1:"bob".t1;
int remote_row(const cat_vars& r) {
  std::string syn, remote_name, db, server;
  if (sql_qualified(r[0].text, r[1].text, &syn) != 0 || sql_name(r[5].text, &remote_name) != 0)
    return -1;
  if (plain_name(r[2].text, &db) != 0) {
    printf("\nThe database name %s of synonym %s cannot be written.\n", r[2].text.c_str(),
           r[1].text.c_str());
    return -1;
  }
  const std::string& s = r[3].text;
  // An empty or blank server column leaves server empty, and the target is then written as
  // stores:"bob".t1 without the '@' part.
  if (!s.empty() && s[0] != ' ') {
    if (plain_name(s, &server) != 0) {
      printf("\nThe server name %s of synonym %s cannot be written.\n", s.c_str(),
             r[1].text.c_str());
      return -1;
    }
    server = "@" + server;
  }
  return stmt_write_plain(create_word(r[6].text) + syn + " for " + db + server + ":" +
                          sql_owner(r[4].text) + "." + remote_name + ";");
}

}  // namespace

// Each filter that is zero, null or empty adds no condition, so with none given the synonyms of
// all tables, or of all views, are written. Filter texts go through sql_lit because they become
// literals in the query.
int doLsyn(int btabid, const char* owner, const char* table, const char* synowner, char basetype) {
  std::string text =
      "select s.owner, s.tabname, b.owner, b.tabname, s.tabtype"
      "  from quelmara.systables s,       quelmara.systables b,"
      "       quelmara.syssyntable sn where s.tabid > 99   and (s.tabtype = 'S' or"
      "        s.tabtype = 'P')";
  // Any basetype other than 'T' selects views.
  text += basetype == 'T' ? " and b.tabtype == 'T'" : " and b.tabtype == 'V'";
  // Takes only the rows whose btabid is set; doRsyn takes those where it is null, so no
  // syssyntable row is written by both.
  text += "   and s.tabid = sn.tabid   and sn.btabid = b.tabid   and sn.btabid is not null";
  if (btabid != 0) text += " and sn.btabid = " + std::to_string(btabid);
  if (owner && *owner) text += " and b.owner = '" + sql_lit(owner) + "'";
  if (table && *table) text += " and b.tabname = '" + sql_lit(table) + "'";
  if (synowner && *synowner) text += " and s.owner = '" + sql_lit(synowner) + "'";
  text += " order by s.tabid;";
  // One output slot per selected column, in the same order; the select list, this list and
  // local_row must change together.
  return synonym_rows(
      "synlprep", "synlcur", text,
      {cat_out_name(), cat_out_name(), cat_out_name(), cat_out_name(), cat_out_name(8)}, local_row);
}

// The owner and table filters apply to the remote table as recorded in syssyntable, while synowner
// applies to the synonym itself. There is no filter by id, since these rows have no btabid.
int doRsyn(const char* owner, const char* table, const char* synowner) {
  std::string text =
      "select s.owner, s.tabname,   sn.dbname, sn.servername, sn.owner, sn.tabname, "
      "s.tabtype   from quelmara.systables s, quelmara.syssyntable sn where s.tabid > "
      "99   and (s.tabtype = 'S' or        s.tabtype = 'P')   and s.tabid = sn.tabid"
      "   and sn.btabid is null";
  if (owner && *owner) text += " and sn.owner = '" + sql_lit(owner) + "'";
  if (table && *table) text += " and sn.tabname = '" + sql_lit(table) + "'";
  if (synowner && *synowner) text += " and s.owner = '" + sql_lit(synowner) + "'";
  text += " order by s.tabid;";
  // The seven slots follow the select list, and remote_row reads them by position.
  return synonym_rows("synrprep", "synrcur", text,
                      {cat_out_name(), cat_out_name(), cat_out_name(), cat_out_name(),
                       cat_out_name(), cat_out_name(), cat_out_name(8)},
                      remote_row);
}
