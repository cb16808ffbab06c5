// Catalog table definitions.  Column types follow the server's own codes
// so that the describe reply of a catalog query carries them.
#include "server/catalog_schema.h"

#include <deque>

#include "server/sql_types.h"

namespace tqs {

namespace {

// The second member of each column entry below is one of these codes and the third is its length.
// Both end up in syscolumns when create_catalog describes the catalog to itself, and the code also
// picks the SQLite type in catalog_create_sql, so changing an entry changes the declared table and
// its description together.
constexpr int C = T_CHAR, S = T_SMALLINT, I = T_INTEGER, SER = T_SERIAL, D = T_DATE,
              SF = T_SMALLFLOAT, TX = T_TEXT;

// Appends n SMALLINT columns named prefix1 to prefixn to a copy of head and returns it, so the
// caller has to assign the result back. With "part" and 16 it adds part1 to part16.
std::vector<CatalogColumn> parts_columns(std::vector<CatalogColumn> head, const char* prefix,
                                         int n) {
  // A deque does not move its elements on push_back, so the c_str() pointers given out by earlier
  // calls stay valid. A vector would move them when it grows, and short strings kept inside the
  // string object would change address.
  static std::deque<std::string> names;  // keeps the generated names alive
  for (int i = 1; i <= n; ++i) {
    names.push_back(std::string(prefix) + std::to_string(i));
  }
  // The list is shared by all calls, so this call's names begin n from the end: base is 0 for
  // "part", 16 for "blobcol" and 32 for "clstrkey".
  size_t base = names.size() - static_cast<size_t>(n);
  for (int i = 0; i < n; ++i) head.push_back({names[base + static_cast<size_t>(i)].c_str(), S, 2});
  return head;
}

// Position is meaningful here: create_catalog gives each table its index plus one as tabid, so
// systables is 1 and syscolumns 2. A table put in the middle would renumber the ones after it in
// new databases, while existing databases keep the old numbers; add new tables at the end. Column
// order likewise becomes colno, counted from 1.
std::vector<CatalogTable> build() {
  std::vector<CatalogTable> v;
  // create_catalog names these columns in its INSERT, so a renamed column must be changed there
  // too.
  v.push_back({"systables",
               {{"tabname", C, 18},
                {"owner", C, 8},
                {"partnum", I, 4},
                {"tabid", SER, 4},
                {"rowsize", S, 2},
                {"ncols", S, 2},
                {"nindexes", S, 2},
                {"nrows", I, 4},
                {"created", D, 4},
                {"version", I, 4},
                {"tabtype", C, 1},
                {"locklevel", C, 1},
                {"npused", I, 4},
                {"fextsize", I, 4},
                {"nextsize", I, 4},
                {"flags", S, 2},
                {"site", C, 18},
                {"dbname", C, 18},
                {"dirpath", C, 64}}});
  // create_catalog fills this table with an INSERT that lists no column names, so the number and
  // order of these seven columns must match its VALUES list.
  v.push_back({"syscolumns",
               {{"colname", C, 18},
                {"tabid", I, 4},
                {"colno", S, 2},
                {"coltype", S, 2},
                {"collength", S, 2},
                {"colmin", I, 4},
                {"colmax", I, 4}}});
  // Built in pieces because the numbered columns sit in the middle: idxname to clustered are colno
  // 1 to 5, part1 to part16 are 6 to 21, and levels to clust are 22 to 25.
  std::vector<CatalogColumn> idx = {
      {"idxname", C, 18}, {"owner", C, 8}, {"tabid", I, 4}, {"idxtype", C, 1}, {"clustered", C, 1}};
  idx = parts_columns(idx, "part", 16);
  idx.push_back({"levels", S, 2});
  idx.push_back({"leaves", I, 4});
  idx.push_back({"nunique", I, 4});
  idx.push_back({"clust", I, 4});
  v.push_back({"sysindexes", idx});
  v.push_back({"sysconstraints",
               {{"constrid", SER, 4},
                {"constrname", C, 18},
                {"owner", C, 8},
                {"tabid", I, 4},
                {"constrtype", C, 1},
                {"idxname", C, 18}}});
  v.push_back({"syscoldepend", {{"constrid", I, 4}, {"tabid", I, 4}, {"colno", S, 2}}});
  v.push_back(
      {"syschecks", {{"constrid", I, 4}, {"type", C, 1}, {"seqno", S, 2}, {"checktext", C, 32}}});
  v.push_back(
      {"sysdefaults", {{"tabid", I, 4}, {"colno", S, 2}, {"type", C, 1}, {"default", C, 256}}});
  v.push_back({"sysreferences",
               {{"constrid", I, 4},
                {"primary", I, 4},
                {"ptabid", I, 4},
                {"updrule", C, 1},
                {"delrule", C, 1},
                {"matchtype", C, 1},
                {"pendant", C, 1}}});
  v.push_back({"sysviews", {{"tabid", I, 4}, {"seqno", S, 2}, {"viewtext", C, 64}}});
  v.push_back(
      {"sysdepend", {{"btabid", I, 4}, {"btype", C, 1}, {"dtabid", I, 4}, {"dtype", C, 1}}});
  v.push_back({"syssyntable",
               {{"tabid", I, 4},
                {"servername", C, 18},
                {"dbname", C, 18},
                {"owner", C, 8},
                {"tabname", C, 18},
                {"btabid", I, 4}}});
  v.push_back({"sysprocedures",
               {{"procname", C, 18},
                {"owner", C, 8},
                {"procid", SER, 4},
                {"mode", C, 1},
                {"retsize", I, 4},
                {"symsize", I, 4},
                {"datasize", I, 4},
                {"codesize", I, 4},
                {"numargs", S, 2}}});
  v.push_back(
      {"sysprocbody", {{"procid", I, 4}, {"datakey", C, 1}, {"seqno", I, 4}, {"data", C, 256}}});
  v.push_back({"sysprocauth",
               {{"grantor", C, 8}, {"grantee", C, 8}, {"procid", I, 4}, {"procauth", C, 1}}});
  v.push_back({"systriggers",
               {{"trigid", SER, 4},
                {"trigname", C, 18},
                {"owner", C, 8},
                {"tabid", I, 4},
                {"event", C, 1},
                {"old", C, 18},
                {"new", C, 18},
                {"mode", C, 1}}});
  v.push_back(
      {"systrigbody", {{"trigid", I, 4}, {"datakey", C, 1}, {"seqno", I, 4}, {"data", C, 256}}});
  v.push_back(
      {"systabauth", {{"grantor", C, 8}, {"grantee", C, 8}, {"tabid", I, 4}, {"tabauth", C, 8}}});
  v.push_back({"syscolauth",
               {{"grantor", C, 8},
                {"grantee", C, 8},
                {"tabid", I, 4},
                {"colno", S, 2},
                {"colauth", C, 3}}});
  v.push_back({"sysfragauth",
               {{"grantor", C, 8},
                {"grantee", C, 8},
                {"tabid", I, 4},
                {"fragment", C, 18},
                {"fragauth", C, 6}}});
  v.push_back({"sysfragments",
               {{"fragtype", C, 1},
                {"tabid", I, 4},
                {"indexname", C, 18},
                {"colno", I, 4},
                {"partn", I, 4},
                {"strategy", C, 1},
                {"location", C, 1},
                {"servername", C, 18},
                {"evalpos", I, 4},
                {"exprtext", TX, 56},
                {"flags", I, 4},
                {"dbspace", C, 18},
                {"levels", S, 2},
                {"npused", I, 4},
                {"nrows", I, 4}}});
  // The owner's row is inserted by position as name, 'D', 9, so these three columns must keep
  // their order.
  v.push_back(
      {"sysusers",
       {{"username", C, 8}, {"usertype", C, 1}, {"priority", S, 2}}});  // no password is kept
  v.push_back({"sysroleauth", {{"rolename", C, 8}, {"grantee", C, 8}, {"is_grantable", C, 1}}});
  v.push_back({"sysdistrib",
               {{"tabid", I, 4},
                {"colno", S, 2},
                {"seqno", I, 4},
                {"constructed", D, 4},
                {"mode", C, 1},
                {"resolution", SF, 4},
                {"confidence", SF, 4},
                {"encdat", C, 256}}});
  v.push_back(
      {"sysblobs", {{"spacename", C, 18}, {"type", C, 1}, {"tabid", I, 4}, {"colno", S, 2}}});
  v.push_back(
      {"sysobjstate",
       {{"objtype", C, 1}, {"owner", C, 8}, {"name", C, 18}, {"tabid", I, 4}, {"state", C, 1}}});
  v.push_back({"sysviolations",
               {{"targettid", I, 4}, {"viotid", I, 4}, {"diatid", I, 4}, {"maxrows", I, 4}}});
  // Four fixed columns, then blobcol1 to blobcol16 as colno 5 to 20 and clstrkey1 to clstrkey16 as
  // 21 to 36.
  std::vector<CatalogColumn> op = {
      {"owner", C, 8}, {"clstrname", C, 18}, {"clstrsize", I, 4}, {"tabid", I, 4}};
  op = parts_columns(op, "blobcol", 16);
  op = parts_columns(op, "clstrkey", 16);
  v.push_back({"sysopclstr", op});
  return v;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference and
// the positions in it do not change while running.
const std::vector<CatalogTable>& catalog_tables() {
  static const std::vector<CatalogTable> tables = build();
  return tables;
}

// The match is exact and case-sensitive: "systables" gives 0, "SYSTABLES" gives -1. As 0 is a
// valid hit, callers must test for >= 0, as the authorizer does before it refuses a write.
int catalog_table_index(const std::string& name) {
  const auto& t = catalog_tables();
  for (size_t i = 0; i < t.size(); ++i)
    if (name == t[i].name) return static_cast<int>(i);
  return -1;
}

// Each name needs the tqcat_ prefix and must be unique: ensure_catalog_indexes counts indexes by
// that prefix and creates the list only when the count is below its size. An added entry therefore
// reaches older databases, but a renamed one does not, since the old index still counts.
const std::vector<CatalogIndex>& catalog_indexes() {
  // What the engine and the schema printer look up per table, constraint,
  // trigger or procedure; each list starts with the column an equality
  // names, so that the look-up is a search, not a scan.
  static const std::vector<CatalogIndex> indexes = {
      {"tqcat_systables_tabid", "systables", "tabid"},
      {"tqcat_systables_name", "systables", "tabname, owner"},
      {"tqcat_syscolumns_tabid", "syscolumns", "tabid, colno"},
      {"tqcat_sysindexes_tabid", "sysindexes", "tabid"},
      {"tqcat_sysindexes_name", "sysindexes", "idxname, owner"},
      {"tqcat_sysconstraints_tabid", "sysconstraints", "tabid"},
      {"tqcat_sysconstraints_constrid", "sysconstraints", "constrid"},
      {"tqcat_sysconstraints_name", "sysconstraints", "constrname, owner"},
      {"tqcat_syscoldepend_constrid", "syscoldepend", "constrid"},
      {"tqcat_syscoldepend_tabid", "syscoldepend", "tabid, colno"},
      {"tqcat_syschecks_constrid", "syschecks", "constrid"},
      {"tqcat_sysdefaults_tabid", "sysdefaults", "tabid, colno"},
      {"tqcat_sysreferences_constrid", "sysreferences", "constrid"},
      {"tqcat_sysreferences_ptabid", "sysreferences", "ptabid"},
      {"tqcat_sysviews_tabid", "sysviews", "tabid"},
      {"tqcat_sysdepend_btabid", "sysdepend", "btabid"},
      {"tqcat_sysdepend_dtabid", "sysdepend", "dtabid"},
      {"tqcat_syssyntable_tabid", "syssyntable", "tabid"},
      {"tqcat_syssyntable_btabid", "syssyntable", "btabid"},
      {"tqcat_sysprocedures_procid", "sysprocedures", "procid"},
      {"tqcat_sysprocedures_name", "sysprocedures", "procname, owner"},
      {"tqcat_sysprocbody_procid", "sysprocbody", "procid"},
      {"tqcat_sysprocauth_procid", "sysprocauth", "procid"},
      {"tqcat_systriggers_tabid", "systriggers", "tabid"},
      {"tqcat_systriggers_trigid", "systriggers", "trigid"},
      {"tqcat_systriggers_name", "systriggers", "trigname, owner"},
      {"tqcat_systrigbody_trigid", "systrigbody", "trigid"},
      {"tqcat_systabauth_tabid", "systabauth", "tabid"},
      {"tqcat_syscolauth_tabid", "syscolauth", "tabid"},
      {"tqcat_sysfragauth_tabid", "sysfragauth", "tabid"},
      {"tqcat_sysfragments_tabid", "sysfragments", "tabid"},
      {"tqcat_sysdistrib_tabid", "sysdistrib", "tabid, colno"},
      {"tqcat_sysblobs_tabid", "sysblobs", "tabid, colno"},
      {"tqcat_sysobjstate_name", "sysobjstate", "name, owner"},
      {"tqcat_sysobjstate_tabid", "sysobjstate", "tabid"},
      {"tqcat_sysviolations_targettid", "sysviolations", "targettid"},
      {"tqcat_sysopclstr_tabid", "sysopclstr", "tabid"},
  };
  return indexes;
}

// Turns the comma-separated column list into quoted names: "tabid, colno" becomes ("tabid",
// "colno"). IF NOT EXISTS lets ensure_catalog_indexes run the whole list when only some indexes
// are absent. The indexes are not UNIQUE, so they do not refuse duplicate rows.
std::string catalog_index_sql(const CatalogIndex& x) {
  std::string cols;
  const char* p = x.columns;
  while (*p) {
    const char* e = p;
    while (*e && *e != ',') ++e;
    if (!cols.empty()) cols += ", ";
    // Spaces are skipped only after a comma; one before it would end up inside the quotes as part
    // of the name.
    cols += "\"" + std::string(p, e) + "\"";
    // At the end of the list p stays on the terminating zero, which ends the loop; stepping past
    // it would read beyond the string.
    p = *e ? e + 1 : e;
    while (*p == ' ') ++p;
  }
  return "CREATE INDEX IF NOT EXISTS \"" + std::string(x.name) + "\" ON \"" + x.table + "\" (" +
         cols + ")";
}

// Without IF NOT EXISTS, this fails on a database that already has the table. It declares no keys
// or defaults, so SERIAL columns are plain integers here and the inserting code must supply their
// values.
std::string catalog_create_sql(const CatalogTable& t) {
  std::string s = "CREATE TABLE \"" + std::string(t.name) + "\" (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const CatalogColumn& c = t.columns[i];
    if (i) s += ", ";
    // The quotes are needed because some column names, such as "default" in sysdefaults and
    // "primary" in sysreferences, are SQL keywords.
    s += "\"" + std::string(c.name) + "\"";
    switch (c.coltype) {
      // RTRIM ignores trailing spaces in comparisons, so a blank-padded 'abc     ' equals 'abc'.
      // An index on the column takes over this collation. The declared length is not enforced by
      // SQLite.
      case T_CHAR: s += " TEXT COLLATE RTRIM"; break;
      case T_SMALLFLOAT: s += " REAL"; break;
      case T_TEXT: s += " TEXT"; break;
      // Takes SMALLINT, INTEGER, SERIAL and DATE, the last kept as a day number. A new character
      // type needs its own case, since INTEGER affinity would turn the text '007' into 7.
      default: s += " INTEGER"; break;
    }
  }
  return s + ")";
}

}  // namespace tqs
