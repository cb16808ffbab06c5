// CREATE TABLE of one table: the header comments, the column list with
// defaults and NOT NULL clauses, the in-table constraints, the storage
// clause of -ss and the REVOKE of the default PUBLIC privileges.
#include <stdio.h>

#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "schema/schema_settings.h"
#include "schema/schema_timing.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/stmt_buffer.h"
#include "schema/util_messages.h"

namespace {

// Builds the text that recreates one table by appending pieces to the shared statement buffer, so
// the order of the calls is the order of the SQL. bldtab drives it: it looks up the name,
// dimensions and index length, writes the headers, then has bldcol, bldunq, bldchk and bldpky fill
// the parentheses before the storage clause and the revoke. The in-table constraints share
// constraint_tail for their name and state. A failing step returns -1 at once, and nothing here
// takes back what was already appended.
enum { MSG_TABLE_HEADER = 19112, MSG_UNLOAD_HEADER = 19113 };

int append(const std::string& s) { return stmt_append(s.c_str()); }

// A catalog format with the arguments its text takes; an empty slot
// gives an empty piece.
std::string format_header(const std::string& name, int rowsize, int ncols, int idxsize) {
  // The message text is itself the printf format, so it must take a string and three ints in this
  // order: name, row size, column count, index size. A missing text gives no header and is not an
  // error.
  const char* f = util_text(MSG_TABLE_HEADER);
  if (f == nullptr) return "";
  char b[1024];
  snprintf(b, sizeof b, f, name.c_str(), rowsize, ncols, idxsize);
  return b;
}

std::string format_unload(const std::string& file, int nrows) {
  const char* f = util_text(MSG_UNLOAD_HEADER);
  if (f == nullptr) return "";
  char b[512];
  snprintf(b, sizeof b, f, file.c_str(), nrows);
  return b;
}

// The constraint clause and state text after an in-table constraint.
int constraint_tail(int tabid, char type, int constrid, const std::string& name,
                    const std::string& owner, const std::string& state) {
  // A non-zero result is what leads to the constraint clause. On zero the name is left out, and
  // the server picks one when the SQL is run.
  if (is_generated_constraint_name(name, constrid, type, tabid) != 0) {
    std::string shown;
    if (sql_name(name, &shown) != 0) return -1;
    if (append(" constraint " + sql_owner(owner) + "." + shown) != 0) return -1;
  }
  // State E adds no text. Any other state is looked up by its first character; an empty state is
  // an error and is caught before state[0] is read.
  if (state != "E") {
    std::string text;
    if (state.empty() || object_state_text(state[0], text) != 0) return -1;
    if (append(text) != 0) return -1;
  }
  return 0;
}

// One kind of in-table key constraint: those whose index the server made.
int key_constraints(int tabid, const char* type, const char* opening) {
  // The opening brings its own comma because these constraints follow the column list. With cols
  // holding "a,b" a primary key gives ", primary key (a,b) " and then its tail.
  return for_each_constraint(tabid, type, 2, [&](const constraint_row& c) {
    std::string cols;
    if (append(opening) != 0 || idxcols(tabid, c.idxname, c.owner.c_str(), cols, 1) != 0 ||
        append(cols + ") ") != 0 ||
        constraint_tail(tabid, type[0], c.constrid, c.name, c.owner, c.state) != 0)
      return -1;
    return 0;
  });
}

void timed(int call, int column) { schema_timing_add(call, column); }

}  // namespace

int bldpky(int tabid) { return key_constraints(tabid, "P", ", primary key ("); }
int bldunq(int tabid) { return key_constraints(tabid, "U", ", unique ("); }

int bldchk(int tabid) {
  return for_each_constraint(tabid, "C", 0, [tabid](const constraint_row& c) {
    // A condition is stored as rows numbered by seqno. They are appended in that order with
    // nothing between them, since a separator could split a word that runs over two rows.
    if (append(", #check# ") != 0 ||
        cat_open_query("chkstmt", "chkcur",
                       " select checktext , seqno from quelmara . syschecks where constrid = ? "
                       "and type = 'T' order by seqno",
                       {cat_var::integer(c.constrid)}) != 0)
      return -1;
    int rc = 0;
    for (;;) {
      cat_vars out{cat_out_text(CAT_CHECKTEXT_WIDTH), cat_out_int()};
      int f = cat_next("chkcur", &out);
      if (f < 0) rc = -1;
      if (f <= 0) break;
      if (append(out[0].text) != 0) {
        rc = -1;
        break;
      }
    }
    // Reached after a failure as well, so the fixed names chkstmt and chkcur are free again for
    // the next check constraint.
    if (cat_close_query("chkstmt", "chkcur") != 0) rc = -1;
    if (rc < 0) return -1;
    stmt_trim();
    return constraint_tail(tabid, 'C', c.constrid, c.name, c.owner, c.state) != 0 ? -1 : 0;
  });
}

// The table's columns and their defaults are read with one cursor each,
// not with a statement per column: a round trip per column and table
// would dominate the run.
int bldcol(int tabid) {
  std::vector<column_info> columns;
  std::map<int, column_default> defaults;
  if (read_columns(tabid, columns) != 0 || read_defaults(tabid, defaults) != 0) return -1;
  bool first = true;
  for (const column_info& c : columns) {
    std::string type, quoted;
    timed(ST_GETCINF, 1);
    if (type_text(c.coltype, c.collength, c.colmin, type, tabid, c.colno) != 0) return -1;
    if (sql_name(c.name, &quoted) != 0) return -1;
    if (append((first ? "" : ", ") + quoted + " " + type) != 0) return -1;
    first = false;
    // The map is keyed by colno, and a column without a default has no entry. The default has to
    // come before NOT NULL in the column's text.
    auto def = defaults.find(c.colno);
    timed(ST_DEFINF, 1);
    if (def != defaults.end()) {
      std::string text;
      blddef(c.coltype, c.collength, c.colmin, def->second.type, def->second.text, text);
      if (append(text) != 0) return -1;
      timed(ST_BLDDEF, 1);
    }
    // Bit 0x100 of coltype marks a column that takes no nulls; the type itself is in the lower
    // bits.
    if (c.coltype & 0x100) {
      if (bldnotnull(tabid, c.colno) != 0) return -1;
      timed(ST_BLDNOTNULL, 1);
    }
  }
  return 0;
}

// Mode 0 writes the schema text alone. Any other mode also writes the unload header with the data
// file's name and the row count.
int bldtab(int tabid, int mode) {
  schema_timing_mark();
  // Constraints remembered from an earlier table have to go before bldunq, bldchk and bldpky ask
  // for those of this one.
  forget_table_constraints();
  std::string owner, name;
  if (gettbnm(tabid, owner, name) != 0) return -1;
  timed(ST_GETTBNM, 0);
  table_dims dims;
  int dims_rc = gettbdims(owner, name, tabid, &dims);
  if (dims_rc < 0) return -1;
  // With result 2, mode 0 can go on with just the column count and row size, fetched separately.
  // The other modes need dims.nrows for the unload header and give up.
  if (dims_rc == 2) {
    if (mode != 0) return -1;
    if (get_ncols_rowsize(tabid, &dims.ncols, &dims.rowsize) != 0) return -1;
  }
  timed(ST_GETTBDIMS, 0);
  int idxsize = 0;
  if (getidxlen(tabid, &idxsize) != 0) return -1;
  timed(ST_GETIDXLEN, 0);

  std::string qualified;
  if (sql_qualified(owner, name, &qualified) != 0) return -1;
  // The name is about to be placed inside a header comment, so one that fails this check stops the
  // table before anything is appended.
  if (sql_comment_safe(qualified) != 0) return -1;
  if (append(format_header(qualified, dims.rowsize, dims.ncols, idxsize)) != 0) return -1;
  if (mode != 0) {
    std::string file;
    unload_file_name(name, tabid, file);
    file += ".unl";
    if (append(format_unload(file, dims.nrows) + "\n") != 0) return -1;
  }
  if (append("create table " + qualified + " (") != 0) return -1;
  if (bldcol(tabid) != 0) return -1;
  timed(ST_BLDCOL, 0);
  if (bldunq(tabid) != 0) return -1;
  timed(ST_BLDUNQ, 0);
  if (bldchk(tabid) != 0) return -1;
  timed(ST_BLDCHK, 0);
  if (bldpky(tabid) != 0) return -1;
  timed(ST_BLDPKY, 0);
  if (append(")") != 0) return -1;

  if (schema_settings.server_syntax) {
    if (schema_db.full_server) {
      if ((dims.flags & 1) && append(" with rowids ") != 0) return -1;
      if ((dims.flags & 2) && append(" with crcols ") != 0) return -1;
      int frag = bldfrag(tabid, nullptr);
      if (frag < 0) return -1;
      // Without the table's dimensions (its rows could not be counted)
      // no storage text is written: nothing safe is known of it.
      if (dims_rc == 0) {
        std::string more = " ";
        // The in clause is left out if bldfrag returned more than 0 or the table lies in the
        // default dbspace. Space dbs1 with another default, extents 16 and 8 and lock level P give
        // " in dbs1 extent size 16 next size 8 lock mode page".
        if (frag == 0 && !dims.space.empty() && dims.space != schema_db.default_dbspace) {
          std::string space;
          if (sql_name(dims.space, &space) != 0) return -1;
          more += "in " + space + " ";
        }
        char b[96];
        snprintf(b, sizeof b, "extent size %d next size %d lock mode ", dims.fextsize,
                 dims.nextsize);
        more += b;
        if (dims.locklevel == "B") more += "page, row";
        else if (dims.locklevel == "P") more += "page";
        else if (dims.locklevel == "R") more += "row";
        if (append(more) != 0) return -1;
      }
    } else if (!dims.space.empty() && dims.space[0] == '/') {
      // On the other kind of server a space that starts with a slash is a path, so it is written
      // as a quoted literal and not as a name.
      if (append(" in '" + sql_lit(dims.space) + "'") != 0) return -1;
    }
    timed(ST_BLDFRAG, 0);
  }
  if (append(";") != 0) return -1;
  if (append("\nrevoke all on " + qualified + " from \"public\";\n") != 0) return -1;
  return 0;
}
