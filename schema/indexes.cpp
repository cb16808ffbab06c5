// CREATE INDEX statements of a table, the key column list of an index,
// the fragmentation clause of a table or index, and CREATE OPTICAL CLUSTER.
#include <stdlib.h>

#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "schema/schema_settings.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/stmt_buffer.h"

namespace {

// Rebuilds index and optical cluster statements from the catalog. doidx and doopcl each loop over
// a catalog cursor, turn numbers into quoted names, append the pieces to the shared statement
// buffer and flush it once per row. idxcols and column_list only extend a string of the caller's,
// while bldfrag appends straight to the buffer, so it has to be called at the point where its
// clause belongs. Inner queries run while the outer cursor is open, which is why each uses cursor
// names of its own.
int append(const std::string& s) { return stmt_append(s.c_str()); }

// The same count sizes the select list and the row of output variables in idxcols, so the two stay
// in step.
int key_part_count() { return schema_db.full_server ? 16 : 8; }

// The comma-separated names of the nonzero column numbers.
int column_list(int tabid, const std::vector<int>& numbers, std::string& out) {
  bool first = true;
  for (int n : numbers) {
    // A zero is skipped and does not end the list, unlike in idxcols.
    if (n == 0) continue;
    std::string name, quoted;
    if (getcnm(n, tabid, name) != 0 || sql_name(name, &quoted) != 0) return -1;
    out += (first ? "" : ",") + quoted;
    first = false;
  }
  return 0;
}

}  // namespace

// The names are added to whatever out holds, with no comma ahead of the first, so callers pass an
// empty string. A null owner leaves the owner out of the search.
int idxcols(int tabid, const std::string& idxname, const char* owner, std::string& out,
            int nodesc) {
  int parts = key_part_count();
  std::string text = "select part1";
  for (int p = 2; p <= parts; p++) text += ", part" + std::to_string(p);
  text += " from quelmara.sysindexes  where tabid = " + std::to_string(tabid) +
          "  and idxname = '" + sql_lit(idxname) + "'";
  if (owner != nullptr) text += "  and owner = '" + sql_lit(owner) + "'";
  text += ";";
  if (cat_open_query("idxq", "idxqcur", text, {}) != 0) return -1;
  cat_vars row;
  for (int p = 0; p < parts; p++) row.push_back(cat_out_short());
  int rc = cat_fetch("idxqcur", &row);
  if (rc != 0) {
    print_sql_error();
    // The cursor is closed on this path too, or it would stay open after the error.
    cat_close_query("idxq", "idxqcur");
    return -1;
  }
  if (cat_close_query("idxq", "idxqcur") != 0) return -1;
  bool first = true;
  for (const cat_var& part : row) {
    // The first zero part ends the key.
    if (part.i == 0) break;
    std::string name, quoted;
    // The sign carries the direction and the absolute value the column number. Parts 3, -5, 0 give
    // the names of columns 3 and 5, the second with desc unless nodesc is set.
    if (getcnm(abs(part.i), tabid, name) != 0 || sql_name(name, &quoted) != 0) return -1;
    out += (first ? "" : ",") + quoted + (part.i < 0 && !nodesc ? " desc" : "");
    first = false;
  }
  return 0;
}

// Returns 1 when a clause was appended or the first row has strategy T, which appends nothing; 0
// when there are no rows; -1 on failure. A null idxname selects the table's own fragments.
int bldfrag(int tabid, const char* idxname) {
  std::string text =
      "select evalpos, strategy, dbspace, exprtext from quelmara.sysfragments "
      "where tabid = " +
      std::to_string(tabid) + " and ";
  if (idxname != nullptr) text += "indexname = '" + sql_lit(idxname) + "' ";
  else text += "indexname is null ";
  text += "order by evalpos;";
  if (cat_open_query("fragprep", "fragcur", text, {}) != 0) return -1;
  int rc = 0;
  bool any = false;
  for (;;) {
    cat_vars out{cat_out_int(), cat_out_name(8), cat_out_name(), cat_out_blob_text()};
    int got = cat_next("fragcur", &out);
    if (got <= 0) {
      if (got < 0) rc = -1;
      break;
    }
    char strategy = out[1].text.empty() ? ' ' : out[1].text[0];
    std::string space;
    if (sql_name(out[2].text, &space) != 0) {
      rc = -1;
      break;
    }
    const std::string& expr = out[3].text;
    std::string piece;
    // The first row by evalpos picks the opening words and later rows only extend the list. Two E
    // rows give " fragment by expression a < 10 in s1 , a >= 10 in s2 ".
    if (!any) {
      switch (strategy) {
        case 'E': piece = " fragment by expression " + expr + " in " + space + " "; break;
        case 'R': piece = " fragment by round robin in " + space + " "; break;
        case 'I': piece = " in " + space + " "; break;
        case 'T': rc = 1; break;
        default: rc = -1; break;
      }
      // The breaks above leave only the switch; this one leaves the loop.
      if (rc != 0) break;
    } else if (strategy == 'E') {
      piece = ", " + expr + " in " + space + " ";
    } else {
      piece = ", " + space + " ";
    }
    if (append(piece) != 0) {
      rc = -1;
      break;
    }
    any = true;
  }
  if (cat_close_query("fragprep", "fragcur") != 0) return -1;
  if (rc != 0) return rc;
  return any ? 1 : 0;
}

// A tabid of 0 and null or empty names mean no restriction. The tabid > 99 condition stays in
// force even when a tabid is given, so a lower one finds nothing.
int doidx(int tabid, const char* idxname, const char* owner) {
  if (stmt_reset() != 0) return -1;
  std::string text =
      "select tabid,idxname,owner,idxtype,clustered  from quelmara.sysindexes"
      "  where tabid > 99";
  if (tabid != 0) text += " and tabid = " + std::to_string(tabid);
  if (idxname && *idxname) text += " and idxname = '" + sql_lit(idxname) + "'";
  if (owner && *owner) text += " and owner = '" + sql_lit(owner) + "'";
  text += " order by tabid, idxname, owner;";
  if (cat_open_query("pidxget", "idxcur", text, {}) != 0) return -1;
  int rc = 0;
  for (;;) {
    cat_vars out{cat_out_int(), cat_out_name(), cat_out_name(), cat_out_name(8), cat_out_name(8)};
    int got = cat_next("idxcur", &out);
    if (got <= 0) {
      rc = got;
      break;
    }
    const std::string& name = out[1].text;
    // A leading blank marks an index the server made, which gets no statement here.
    if (!name.empty() && name[0] == ' ') continue;
    // rc stays -1 until the statement is flushed, so every break in between reports a failure
    // without setting it.
    rc = -1;
    std::string towner, tname, table, index, cols;
    if (gettbnm(out[0].i, towner, tname) != 0) break;
    if (sql_qualified(towner, tname, &table) != 0 || sql_qualified(out[2].text, name, &index) != 0)
      break;
    std::string head = "create";
    if (out[3].text == "U") head += " unique";
    if (out[4].text == "C") head += " cluster";
    if (append(head + " index " + index + " on " + table + " (") != 0) break;
    // With nodesc 0 the descending parts keep their desc.
    if (idxcols(out[0].i, name, out[2].text.c_str(), cols, 0) != 0) break;
    if (append(cols + ")") != 0) break;
    // Both 0 and 1 are good results here; only a negative one stops the pass.
    if (schema_db.full_server && schema_settings.server_syntax &&
        bldfrag(out[0].i, name.c_str()) < 0)
      break;
    if (objstate(name, out[2].text, 'I') != 0) break;
    if (append(";") != 0) break;
    int flushed = stmt_flush(STMT_INDEX);
    // Clearing comes before the test of flushed so that it also happens after a failed flush.
    stmt_clear();
    if (flushed != 0) break;
    rc = 0;
  }
  // Reached from every break, so the cursor is closed after errors as well; a failed close turns
  // success into -1.
  if (cat_close_query("pidxget", "idxcur") != 0) rc = -1;
  return rc < 0 ? -1 : 0;
}

int doopcl(int tabid, const char* clstrname, const char* owner) {
  if (stmt_reset() != 0) return -1;
  std::string text = "select owner, clstrname, clstrsize, tabid, blobcol1";
  // The order of this select list fixes the positions read below: four leading columns, 16 blob
  // columns, then 16 key columns.
  for (int k = 2; k <= 16; k++) text += ", blobcol" + std::to_string(k);
  for (int k = 1; k <= 16; k++) text += ", clstrkey" + std::to_string(k);
  text += " from quelmara.sysopclstr  where tabid > 99";
  if (tabid != 0) text += " and tabid = " + std::to_string(tabid);
  if (clstrname && *clstrname) text += " and clstrname = '" + sql_lit(clstrname) + "'";
  if (owner && *owner) text += " and owner = '" + sql_lit(owner) + "'";
  text += " order by tabid, clstrname, owner";
  if (cat_open_query("opclq", "opclcur", text, {}) != 0) return -1;
  int rc = 0;
  for (;;) {
    cat_vars out{cat_out_name(), cat_out_name(), cat_out_int(), cat_out_int()};
    // All 32 column numbers are bound as shorts behind the four leading values: out[4] to out[19]
    // are the blob columns, out[20] to out[35] the keys.
    for (int k = 0; k < 32; k++) out.push_back(cat_out_short());
    int got = cat_next("opclcur", &out);
    if (got <= 0) {
      rc = got;
      break;
    }
    rc = -1;
    int table_id = out[3].i;
    std::vector<int> blobs, keys;
    for (int k = 0; k < 16; k++) blobs.push_back(out[4 + k].i);
    for (int k = 0; k < 16; k++) keys.push_back(out[20 + k].i);
    std::string towner, tname, table, cluster, blob_list, key_list;
    if (gettbnm(table_id, towner, tname) != 0) break;
    if (sql_qualified(towner, tname, &table) != 0 ||
        sql_qualified(out[0].text, out[1].text, &cluster) != 0)
      break;
    // Unused slots hold 0 and drop out in column_list, so blob numbers 4, 7 and fourteen zeros
    // yield two names.
    if (column_list(table_id, blobs, blob_list) != 0 || column_list(table_id, keys, key_list) != 0)
      break;
    if (append("create optical cluster " + cluster + " for " + table + " (" + blob_list + ") on (" +
               key_list + ") clustersize " + std::to_string(out[2].i) + ";") != 0)
      break;
    int flushed = stmt_flush(STMT_PLAIN);
    stmt_clear();
    if (flushed != 0) break;
    rc = 0;
  }
  if (cat_close_query("opclq", "opclcur") != 0) rc = -1;
  // A negative result from cat_next is folded into -1, and the normal end of rows gives 0.
  return rc < 0 ? -1 : 0;
}
