// The table pass (CREATE TABLE, the unload hook, indexes, ALTER TABLE
// constraints, optical clusters, violations tables), the view pass, and
// the state text of constraints, indexes and triggers.
#include <ctype.h>
#include <stdio.h>

#include "base/env.h"
#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/schema_hooks.h"
#include "schema/schema_passes.h"
#include "schema/schema_timing.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/stmt_buffer.h"

namespace {

// Turns a failed catalog call into the -1 that the passes hand back, after the error text has been
// printed.
int report() {
  print_sql_error();
  return -1;
}

int append(const std::string& s) { return stmt_append(s.c_str()); }

// The flush result is kept across the clear, so the buffer is emptied even after a failed flush
// and the caller still sees the failure.
int flush_clear(int style) {
  int rc = stmt_flush(style);
  stmt_clear();
  return rc;
}

// ALTER TABLE ... ADD CONSTRAINT for the constraints of one type whose
// index the user created.
int alter_constraints(int tabid, const std::string& qualified, const char* type,
                      const char* opening, int timed_call) {
  return for_each_constraint(tabid, type, 1, [&](const constraint_row& c) {
    std::string cols, quoted, state_text;
    // The opening leaves its parenthesis open; the column list and the closing parenthesis are
    // appended together further down.
    if (append("alter table " + qualified + " add constraint " + opening) != 0) return -1;
    schema_timing_mark();
    if (idxcols(tabid, c.idxname, c.owner.c_str(), cols, 1) != 0) return -1;
    schema_timing_add(timed_call, 0);
    if (sql_name(c.name, &quoted) != 0) return -1;
    if (append(cols + ") constraint " + sql_owner(c.owner) + "." + quoted + " ") != 0) return -1;
    // State E adds no text. Any other state must be one that object_state_text knows, and an empty
    // or unknown one fails the pass instead of writing a constraint without its state.
    if (c.state != "E") {
      if (c.state.empty() || object_state_text(c.state[0], state_text) != 0) return -1;
      if (append(state_text) != 0) return -1;
    }
    if (append(" ;") != 0 || flush_clear(STMT_WRAPPED) != 0) return -1;
    return 0;
  });
}

}  // namespace

// Makes the buffered statement end in a semicolon without doubling it: text ending in "; " plus a
// newline is left alone, while text without one is trimmed first. An empty buffer also takes the
// second path.
int end_statement() {
  std::string text = stmt_text();
  size_t n = text.size();
  while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) n--;
  if (n > 0 && text[n - 1] == ';') return 0;
  stmt_trim();
  return stmt_append(";");
}

// The words carry their own blanks, so they can be appended directly to a statement. E is not
// handled here, so callers must test for it first; on -1 the output string is unchanged.
int object_state_text(char state, std::string& out) {
  switch (state) {
    case 'D': out = " disabled "; return 0;
    case 'F': out = " filtering "; return 0;
    case 'G': out = " filtering with error "; return 0;
    default: return -1;
  }
}

// The object type arrives as a character code in an int and is bound as a one-letter string. An
// enabled object appends nothing to the statement.
int objstate(const std::string& name, const std::string& owner, int objtype) {
  std::string type(1, static_cast<char>(objtype));
  cat_vars out{cat_out_name(8)};
  int rc = cat_execute(
      "stateid", {cat_var::string(owner), cat_var::string(name), cat_var::string(type)}, &out);
  if (rc != 0) {
    // Code 100 means no row was found; it gets an extra line naming the object and then fails like
    // other errors.
    if (rc == 100)
      printf("\nThe state of %s.%s is not in the catalog.\n", owner.c_str(), name.c_str());
    return report();
  }
  const std::string& state = out[0].text;
  if (state == "E") return 0;
  std::string text;
  if (state.empty() || object_state_text(state[0], text) != 0) return -1;
  return append(text);
}

// Writes the unique constraints before the primary key, with one qualified name shared by both. A
// failure in the first group skips the second.
int docon(int tabid) {
  schema_timing_mark();
  std::string owner, name, qualified;
  if (gettbnm(tabid, owner, name) != 0) return -1;
  schema_timing_add(ST_GETTBNM_C, 0);
  if (stmt_reset() != 0) return -1;
  if (sql_qualified(owner, name, &qualified) != 0) return -1;
  if (alter_constraints(tabid, qualified, "U", "unique (", ST_IDXCOLS_1) != 0) return -1;
  return alter_constraints(tabid, qualified, "P", "primary key (", ST_IDXCOLS_2);
}

int dovltns(int tabid) {
  cat_vars out{cat_out_int(),  cat_out_int(),  cat_out_name(), cat_out_name(), cat_out_name(),
               cat_out_name(), cat_out_name(), cat_out_name(), cat_out_int()};
  int rc = cat_execute("violinfo", {cat_var::integer(tabid)}, &out);
  // A table without violations tables is normal, so no row counts as success.
  if (rc == 100) return 0;
  if (rc != 0) return report();
  int viotid = out[0].i, diatid = out[1].i, maxrows = out[8].i;
  std::string target, vio, dia;
  // Columns 5 and 2 are the target's owner and name, 3 and 4 name the violations and diagnostics
  // tables, and 6 and 7 hold their owners, needed only for the revokes.
  if (sql_qualified(out[5].text, out[2].text, &target) != 0 || sql_name(out[3].text, &vio) != 0 ||
      sql_name(out[4].text, &dia) != 0)
    return -1;
  if (stmt_reset() != 0) return -1;
  std::string text = "start violations table for " + target + " using " + vio + ", " + dia;
  if (maxrows > 0) text += " max rows " + std::to_string(maxrows);
  text += ";";
  if (append(text) != 0 || flush_clear(STMT_WRAPPED) != 0) return -1;
  std::string vq, dq;
  if (sql_qualified(out[6].text, out[3].text, &vq) != 0 ||
      sql_qualified(out[7].text, out[4].text, &dq) != 0)
    return -1;
  // START VIOLATIONS TABLE creates both tables, so the revokes and the indexes have to come after
  // it in the output.
  if (append("revoke all on " + vq + " from \"public\";") != 0 || flush_clear(STMT_WRAPPED) != 0)
    return -1;
  if (append("revoke all on " + dq + " from \"public\";\n") != 0 || flush_clear(STMT_WRAPPED) != 0)
    return -1;
  if (doidx(viotid, nullptr, nullptr) != 0) return -1;
  return doidx(diatid, nullptr, nullptr);
}

int dotab(const char* owner, const char* table, int mode) {
  const char* explain = env_get("SQEXPLAIN");
  if (explain != nullptr && std::string(explain) == "1") cat_exec_immediate(" set explain on");
  if (prepare_info_statements() != 0) return -1;
  // The unload hook's 0 goes on, -1 fails the pass, any other value ends it.
  return for_each_table(owner, table, 'T', [mode](int tabid) {
    schema_timing_mark();
    if (bldtab(tabid, mode) != 0) return -1;
    schema_timing_add(ST_BLDTAB, 0);
    // CREATE TABLE goes out before the unload hook runs, and the later steps write statements that
    // need the table to exist.
    if (stmt_flush(STMT_TABLE) != 0 || stmt_clear() != 0) return -1;
    int rc = schema_unload(tabid, mode);
    schema_timing_add(ST_UNLOAD, 0);
    if (rc == 0) {
      rc = doidx(tabid, nullptr, nullptr);
      schema_timing_add(ST_DOIDX, 0);
    }
    if (rc == 0) {
      rc = docon(tabid);
      schema_timing_add(ST_DOCON, 0);
    }
    if (rc == 0 && schema_db.full_server) {
      rc = doopcl(tabid, nullptr, nullptr);
      schema_timing_add(ST_DOOPCL, 0);
    }
    if (rc == 0) {
      rc = dovltns(tabid);
      schema_timing_add(ST_DOVLTNS, 0);
    }
    return rc;
  });
}

int bldview(int tabid) {
  std::string owner, name;
  if (gettbnm(tabid, owner, name) != 0) return -1;
  if (cat_open_query(
          "vwstmt", "vwcur",
          " select viewtext , seqno from quelmara . sysviews where tabid = ? order by seqno",
          {cat_var::integer(tabid)}) != 0)
    return -1;
  int rc = 0;
  // cat_next gives a positive value for a row, 0 at the end and a negative value on error. The
  // loop leaves through break, so the cursor is closed on each of these paths.
  for (;;) {
    cat_vars out{cat_out_text(CAT_VIEWTEXT_WIDTH), cat_out_int()};
    int got = cat_next("vwcur", &out);
    if (got <= 0) {
      rc = got;
      break;
    }
    std::string piece = out[0].text;
    if (out[1].i == 0) {
      // create view NAME: an unqualified name gets the view's owner.
      size_t i = sql_skip_white(piece, 0);
      i = sql_skip_white(piece, sql_token_end(piece, i));  // create
      i = sql_skip_white(piece, sql_token_end(piece, i));  // view
      size_t name_at = i;
      size_t after = sql_skip_white(piece, sql_token_end(piece, i));
      // Only the piece with seqno 0 holds the view's name. With owner joe, "create view v1 (a) as"
      // has "(" after the name and becomes "create view 'joe'.v1 (a) as"; a dot there means the
      // name already has an owner.
      if (after >= piece.size() || piece[after] != '.') {
        std::string lit;
        for (char c : owner) {
          lit += c;
          // A quote inside the owner is doubled to keep the literal closed correctly: o'neil
          // becomes 'o''neil'.
          if (c == '\'') lit += '\'';
        }
        piece = "create view '" + lit + "'." + piece.substr(name_at);
      }
    }
    if (append(piece) != 0) {
      rc = -1;
      break;
    }
  }
  if (cat_close_query("vwstmt", "vwcur") != 0) rc = -1;
  if (rc < 0) return -1;
  return end_statement();
}

int doview(const char* owner, const char* table) {
  if (stmt_reset() != 0) return -1;
  return for_each_table(owner, table, 'V', [](int tabid) {
    if (bldview(tabid) != 0) return -1;
    // bldview only fills the buffer; it is written and emptied here, so the next view starts with
    // no leftover text.
    int rc = stmt_flush(STMT_VIEW);
    stmt_clear();
    return rc != 0 ? -1 : 0;
  });
}
