// The catalog readers the passes share: the table list cursor, a table's
// owner and name, its dimensions and row count, the index size estimate
// and the info statements of the column pass.
#include <stdio.h>
#include <string.h>

#include "base/msg.h"
#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/util_messages.h"
#include "sql/sqlca.h"

namespace {

// Reads the system catalog for the passes: it walks the table ids, looks up a table's names, sizes
// and row count, estimates index space and prepares statements that are run later by name.
// for_each_table joins opening, fetching and closing, and hands each id to a callback, which can
// pass it to the lookups. schema_db is shared by them: it tells which catalog columns to ask for
// and keeps the default dbspace and the names already read. Cursor names are fixed, so a walk
// started inside a callback would use the same cursor as the outer one.
enum { SQL_E_NO_SELECT_PERMISSION = -272, MSG_NO_COUNT = 42305, NOTICE_TEXT_MAX = 100 };

// Call it before any other SQL runs, since it reports the current sqlca.
int report() {
  print_sql_error();
  return -1;
}

// A catalog text of up to NOTICE_TEXT_MAX bytes cut at its first newline.
std::string notice_text(int number) {
  // The module's own text comes first and the message catalog second; when both fail, the result
  // is empty.
  const char* t = util_text(number);
  char buffer[256];
  if (t == nullptr) {
    buffer[0] = '\0';
    if (msg_get(number, buffer, sizeof buffer) != 0) buffer[0] = '\0';
    t = buffer;
  }
  std::string s(t, strnlen(t, NOTICE_TEXT_MAX));
  size_t nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  return s;
}

}  // namespace

int open_table_cursor(const char* owner, const char* table, char tabtype) {
  // The dbspace of the table with tabid 1 becomes the default. It is read only while none is
  // known, so later walks skip the query.
  if (schema_db.full_server && schema_db.default_dbspace.empty()) {
    cat_vars out{cat_out_name(19)};
    if (cat_select_into(" select dbinfo ( 'dbspace' , st . partnum ) from quelmara . systables st "
                        "where st . tabid = 1",
                        {}, &out) != 0)
      return report();
    schema_db.default_dbspace = out[0].text;
  }
  // Ids up to 99 belong to the system catalog; user tables start at 100.
  std::string text = "select tabid from quelmara.systables where tabid > 99";
  if (owner && *owner) text += " and owner = '" + sql_lit(owner) + "'";
  if (table && *table) text += " and tabname = '" + sql_lit(table) + "'";
  if (tabtype != 0) {
    text += " and tabtype = '";
    text += tabtype;
    text += "'";
  }
  // Violations and diagnostics tables are left out of the walk, whatever the other filters say.
  text += " and tabid not in (select viotid from quelmara.sysviolations)";
  text += " and tabid not in (select diatid from quelmara.sysviolations)";
  text += " order by tabid ;";
  return cat_open_query("ptbget", "tabcur", text, {}, 1);
}

int next_table_id(int* tabid) {
  cat_vars out{cat_out_int()};
  int rc = cat_next("tabcur", &out);
  if (rc == 1) *tabid = out[0].i;
  return rc;
}

int close_table_cursor() { return cat_close_query("ptbget", "tabcur"); }

int for_each_table(const char* owner, const char* table, char tabtype,
                   const std::function<int(int tabid)>& fn) {
  if (open_table_cursor(owner, table, tabtype) != 0) return -1;
  int count = 0;
  int failed = 0;
  for (;;) {
    int tabid = 0;
    int got = next_table_id(&tabid);
    if (got < 0) failed = 1;
    if (got <= 0) break;
    int rc = fn(tabid);
    if (rc != 0) {
      // A callback result of 0 counts the table and goes on, -1 stops the walk and makes it fail,
      // and any other value stops it without an error. Results 0, 0, 1 return 2, as the table that
      // stopped the walk is not counted.
      if (rc == -1) failed = 1;
      break;
    }
    count++;
  }
  // Reached however the loop ends, so the cursor is closed before the result is given; a failed
  // close turns a good count into -1.
  if (close_table_cursor() != 0) failed = 1;
  return failed ? -1 : count;
}

int gettbnm(int tabid, std::string& owner, std::string& name) {
  // Every pass asks again for the names of the tables it writes about (a
  // table's indexes, constraints and each of its grants): each is read
  // once per open database.
  auto known = schema_db.table_names.find(tabid);
  // A hit runs no SQL, so a table renamed after its first lookup keeps its old name here for as
  // long as the entry stays.
  if (known != schema_db.table_names.end()) {
    owner = known->second.first;
    name = known->second.second;
    return 0;
  }
  cat_vars out{cat_out_name(), cat_out_name()};
  if (cat_select_into(" select owner , tabname from quelmara . systables where tabid = ?",
                      {cat_var::integer(tabid)}, &out) != 0)
    return report();
  owner = out[0].text;
  name = out[1].text;
  schema_db.table_names[tabid] = {owner, name};
  return 0;
}

int get_ncols_rowsize(int tabid, int* ncols, int* rowsize) {
  cat_vars out{cat_out_int(), cat_out_int()};
  if (cat_select_into(" select ncols , rowsize from quelmara . systables where tabid = ?",
                      {cat_var::integer(tabid)}, &out) != 0)
    return report();
  *ncols = out[0].i;
  *rowsize = out[1].i;
  return 0;
}

// Returns 0 with *d filled, 2 with only the column count and row size set, or -1 with *d
// untouched. Values collect in got first, so that a failure halfway leaves the caller's record as
// it was.
int gettbdims(const std::string& owner, const std::string& name, int tabid, table_dims* d) {
  table_dims got;
  if (schema_db.full_server) {
    cat_vars out{cat_out_int(), cat_out_int(), cat_out_int(), cat_out_name(8),
                 cat_out_int(), cat_out_int(), cat_out_int()};
    if (cat_select_into(" select ncols , rowsize , partnum , locklevel , fextsize , nextsize , "
                        "flags from quelmara . systables where tabid = ?",
                        {cat_var::integer(tabid)}, &out) != 0)
      return report();
    got.ncols = out[0].i;
    got.rowsize = out[1].i;
    int partnum = out[2].i;
    got.locklevel = out[3].text;
    got.fextsize = out[4].i;
    got.nextsize = out[5].i;
    // Only the two lowest bits are kept: a flags value of 6 gives 2.
    got.flags = out[6].i & 3;
    // With partnum 0 there is no partition to ask about, and the space stays empty.
    if (partnum != 0) {
      cat_vars space{cat_out_name(19)};
      if (cat_select_into(
              " select dbinfo ( 'dbspace' , ? ) from quelmara . systables where tabid = 1",
              {cat_var::integer(partnum)}, &space) != 0)
        return report();
      got.space = space[0].text;
    }
  } else {
    cat_vars out{cat_out_int(), cat_out_int(), cat_out_name(65)};
    if (cat_select_into(
            " select ncols , rowsize , dirpath from quelmara . systables where tabid = ?",
            {cat_var::integer(tabid)}, &out) != 0)
      return report();
    got.ncols = out[0].i;
    got.rowsize = out[1].i;
    // On this kind of server the space field carries the table's directory path instead of a
    // dbspace.
    got.space = out[2].text;
  }
  std::string quoted;
  if (sql_qualified(owner, name, &quoted) != 0) return -1;
  // A table name cannot be a statement parameter, so the quoted name is built into the text. A
  // missing select permission shows up here, as the result of the prepare.
  int rc = cat_prepare("cntstmt", "select count(*) from " + quoted);
  if (rc == SQL_E_NO_SELECT_PERMISSION) {
    printf("\n\n{ %s - ( %s - %d) - %s } \n\n", notice_text(MSG_NO_COUNT).c_str(), name.c_str(), rc,
           notice_text(SQL_E_NO_SELECT_PERMISSION).c_str());
    fflush(stdout);
    // What the caller may still use: the dimensions; the storage fields
    // keep their empty values.
    d->ncols = got.ncols;
    d->rowsize = got.rowsize;
    return 2;
  }
  if (rc != 0) return report();
  cat_vars count{cat_out_int()};
  // The chain stops at the first call that fails, so report still finds that call's error.
  if (cat_declare("cntcurs", "cntstmt", 0) != 0 || cat_open("cntcurs", {}) != 0 ||
      cat_fetch("cntcurs", &count) != 0)
    return report();
  if (cat_close_query("cntstmt", "cntcurs") != 0) return -1;
  got.nrows = count[0].i;
  *d = got;
  return 0;
}

int index_part_width(int coltype, int collength) {
  // Clears the three bits of 0x700, so that a coltype of 0x105 is treated as 5.
  int t = coltype & ~0x700;
  int l = collength;
  switch (t & 0xff) {
    case 5:
    case 8:
    case 10:
    // The length is packed: the high byte counts digits, and an odd low byte adds one more before
    // halving. 0x1002 gives (16 + 0 + 3) / 2 = 9, and 0x1003 gives (16 + 1 + 3) / 2 = 10.
    case 14: return (((l >> 8) & 0xff) + (l & 1) + 3) / 2;
    case 13:
    // Only the low byte counts here, plus one: 0x0A14 gives 20 + 1 = 21.
    case 16: return (l & 0xff) + 1;
    default: return l;
  }
}

int getidxlen(int tabid, int* size) {
  int parts = schema_db.full_server ? 16 : 8;
  // A descending key part is stored negative: both signs match the column.
  std::string text =
      "select c.coltype, c.collength  from quelmara.syscolumns c, quelmara.sysindexes i"
      "  where i.tabid = c.tabid and i.tabid = " +
      std::to_string(tabid) + " and (c.colno = i.part1 or c.colno = - i.part1";
  // part1 is already in the text, so the loop starts at 2. The conditions stay inside the bracket
  // opened above; without it an "or" would escape the join on tabid.
  for (int p = 2; p <= parts; p++) {
    std::string part = "i.part" + std::to_string(p);
    text += " or c.colno = " + part + " or c.colno = - " + part;
  }
  text += ");";
  if (cat_open_query("pidxlget", "idxlget", text, {}) != 0) return -1;
  int total = 0;
  for (;;) {
    cat_vars out{cat_out_int(), cat_out_int()};
    int rc = cat_next("idxlget", &out);
    if (rc < 0) {
      // Closes the cursor on failure too, because the next table uses the same names.
      cat_close_query("pidxlget", "idxlget");
      return -1;
    }
    if (rc == 0) break;
    // A column that belongs to two indexes comes back once for each, so the total covers all the
    // table's indexes.
    total += index_part_width(out[0].i, out[1].i);
  }
  if (cat_close_query("pidxlget", "idxlget") != 0) return -1;
  // Each index adds 4 to the summed widths, and the result is raised by half: two indexes with
  // widths of 20 in all give (2 * 4 + 20) * 3 / 2 = 42.
  cat_vars n{cat_out_int()};
  if (cat_select_into(" select count ( * ) from quelmara . sysindexes where tabid = ?",
                      {cat_var::integer(tabid)}, &n) != 0)
    return report();
  *size = (n[0].i * 4 + total) * 3 / 2;
  return 0;
}

int prepare_info_statements() {
  // colmin is asked for only on a full server, so a reader of colinfo must expect four columns
  // there and three elsewhere.
  std::string colinfo = schema_db.full_server ? "select colname, coltype, collength, colmin"
                                              : "select colname, coltype, collength ";
  // The parameters are bound by position, colno before tabid; bldnull below instead takes tabid
  // twice and then colno.
  colinfo += " from quelmara.syscolumns where colno = ? and tabid = ? ;";
  const std::string texts[][2] = {
      {"colinfo", colinfo},
      {"definfo", "select type, default from quelmara.sysdefaults where colno = ? and tabid = ? ;"},
      {"bldnull",
       "select owner, constrname, constrid, constrtype from quelmara.sysconstraints sc where "
       " sc.tabid = ? and sc.constrtype = 'N' and sc.constrid in "
       " ( select scd.constrid from quelmara.syscoldepend scd  where scd.tabid = ? and "
       "scd.colno = ?) ;"},
      {"stateid",
       "select state from quelmara.sysobjstate where owner = ? and name = ? and "
       "objtype = ? ;"},
      {"violinfo",
       "select svl.viotid, svl.diatid, st0.tabname, st1.tabname, st2.tabname, st0.owner, "
       "st1.owner, st2.owner, svl.maxrows  from quelmara.sysviolations svl,  "
       "quelmara.systables st0, quelmara.systables st1,  quelmara.systables st2  where "
       "\tsvl.targettid = ? and  svl.viotid = st1.tabid and  svl.diatid = st2.tabid and  "
       "svl.targettid = st0.tabid ;"},
  };
  // Stops at the first statement that fails; those prepared before it stay prepared until they are
  // freed.
  for (const auto& t : texts)
    if (cat_prepare(t[0].c_str(), t[1]) != 0) return report();
  return 0;
}

void free_info_statements() {
  for (const char* name : {"colinfo", "definfo", "bldnull", "stateid", "tabinfo", "violinfo"})
    cat_free(name);
}
