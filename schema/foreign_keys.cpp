// The constraint cursor shared by the in-table and ALTER TABLE constraint
// writers, and the foreign-key pass.
#include <stdio.h>

#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/put_text.h"
#include "schema/schema_passes.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/stmt_buffer.h"

namespace {

int report() {
  print_sql_error();
  return -1;
}

int append(const std::string& s) { return stmt_append(s.c_str()); }

// The generated-name test of a foreign key by its stored name; a failed
// lookup counts as generated and is not reported.
bool generated_reference_name(const std::string& name) {
  cat_vars out{cat_out_int(), cat_out_int(), cat_out_name(8)};
  if (cat_select_into(" select constrid , tabid , constrtype from quelmara . sysconstraints where "
                      "constrname = ?",
                      {cat_var::string(name)}, &out) != 0)
    return true;
  if (out[2].text != "R") return true;
  return is_generated_constraint_name(name, out[0].i, 'R', out[1].i) == 0;
}

}  // namespace

namespace {

std::string mode_filter(int mode) {
  if (mode == 2) return " and idxname[1] = ' '";
  if (mode == 1) return " and idxname[1] != ' '";
  return "";
}

// A constraint without its sysobjstate row (or with more than one) would
// drop out of the joined cursor unseen (or come twice).  Such constraints
// of the whole database are read once, with the first cursor after the
// open (normally none): a query per table and kind would cost round trips
// of its own for every table.
int read_states() {
  schema_db.without_state.clear();
  const char* text =
      "select sc.tabid, sc.constrtype, sc.idxname from quelmara.sysconstraints sc"
      " where sc.constrtype in ('U', 'C', 'P') and (select count(*) from quelmara.sysobjstate"
      " sos where sc.owner = sos.owner and sc.constrname = sos.name and sos.objtype = 'C') <> 1"
      " order by sc.tabid;";
  int rc = cat_each_row("cnstsget", "cnstscur", text,
                        {cat_out_int(), cat_out_name(8), cat_out_name(129)}, [](const cat_vars& r) {
                          constraint_without_state c;
                          c.tabid = r[0].i;
                          c.constrtype = r[1].text.empty() ? ' ' : r[1].text[0];
                          if (!r[2].is_null && !r[2].text.empty()) {
                            c.generated_index = r[2].text[0] == ' ';
                            c.named_index = !c.generated_index;
                          } else if (!r[2].is_null) {
                            c.generated_index = 1;  // a name of blanks only
                          }
                          schema_db.without_state.push_back(c);
                          return 0;
                        });
  if (rc < 0) return -1;
  schema_db.states_read = 1;
  return 0;
}

int check_states(int tabid, const char* constrtype, int mode) {
  if (!schema_db.states_read && read_states() != 0) return -1;
  bool found = false;
  for (const constraint_without_state& c : schema_db.without_state) {
    if (c.tabid != tabid || c.constrtype != constrtype[0]) continue;
    if (mode == 0 || (mode == 2 && c.generated_index) || (mode == 1 && c.named_index)) found = true;
  }
  if (found) {
    printf("\nA constraint of table %d has no state in the catalog.\n", tabid);
    fflush(stdout);
    return -1;
  }
  return 0;
}

}  // namespace

int open_constraint_cursor(int tabid, const char* constrtype, int mode) {
  std::string text =
      "select sc.constrid, sc.constrname, sc.owner, sc.idxname, sos.state from"
      " quelmara.sysconstraints sc, quelmara.sysobjstate sos where"
      " sc.tabid = " +
      std::to_string(tabid) + " and sc.constrtype = '" + sql_lit(constrtype) + "'" +
      " and sc.owner = sos.owner and sc.constrname = sos.name and sos.objtype = 'C'";
  text += mode_filter(mode) + " order by sc.constrid;";
  if (check_states(tabid, constrtype, mode) != 0) return -1;
  return cat_open_query("cnstrget", "cnstcur", text, {});
}

int next_constraint(int* constrid, std::string& constrname, std::string& owner,
                    std::string& idxname, std::string& state) {
  cat_vars out{cat_out_int(), cat_out_name(), cat_out_name(), cat_out_name(129), cat_out_name(8)};
  int rc = cat_next("cnstcur", &out);
  if (rc != 1) return rc;
  *constrid = out[0].i;
  constrname = out[1].text;
  owner = out[2].text;
  idxname = out[3].text;
  state = out[4].text;
  return 1;
}

int close_constraint_cursor() { return cat_close_query("cnstrget", "cnstcur"); }

namespace {

// The key, unique and check constraints of the table the pass is at, read
// with one cursor: each kind and kind of index is asked for in turn (five
// times a table), a cursor each would cost two round trips every time.
struct table_constraint {
  char type = ' ';
  int null_index = 0;  // idxname NULL: in neither the generated nor the named set
  constraint_row row;
};
int g_constraints_tabid = -1;
std::vector<table_constraint> g_constraints;

int load_constraints(int tabid) {
  if (g_constraints_tabid == tabid) return 0;
  g_constraints.clear();
  g_constraints_tabid = -1;
  std::string text =
      "select sc.constrid, sc.constrname, sc.owner, sc.idxname, sos.state, sc.constrtype from"
      " quelmara.sysconstraints sc, quelmara.sysobjstate sos where sc.tabid = " +
      std::to_string(tabid) +
      " and sc.constrtype in ('U', 'C', 'P') and sc.owner = sos.owner and sc.constrname = "
      "sos.name and sos.objtype = 'C' order by sc.constrid;";
  int rc = cat_each_row("cnstrget", "cnstcur", text,
                        {cat_out_int(), cat_out_name(), cat_out_name(), cat_out_name(129),
                         cat_out_name(8), cat_out_name(8)},
                        [](const cat_vars& r) {
                          table_constraint c;
                          c.row.constrid = r[0].i;
                          c.row.name = r[1].text;
                          c.row.owner = r[2].text;
                          c.row.idxname = r[3].text;
                          c.null_index = r[3].is_null;
                          c.row.state = r[4].text;
                          c.type = r[5].text.empty() ? ' ' : r[5].text[0];
                          g_constraints.push_back(c);
                          return 0;
                        });
  if (rc < 0) return -1;
  g_constraints_tabid = tabid;
  return 0;
}

// mode 2: the index the server made (its name begins with a blank), 1: an
// index of the user's, 0: any.
bool in_mode(const table_constraint& c, int mode) {
  if (mode == 0) return true;
  if (c.null_index) return false;
  bool generated = c.row.idxname.empty() || c.row.idxname[0] == ' ';
  return mode == 2 ? generated : !generated;
}

}  // namespace

void forget_table_constraints() {
  g_constraints_tabid = -1;
  g_constraints.clear();
}

int for_each_constraint(int tabid, const char* constrtype, int mode,
                        const std::function<int(const constraint_row&)>& fn) {
  if (check_states(tabid, constrtype, mode) != 0) return -1;
  if (load_constraints(tabid) != 0) return -1;
  // A copy: fn may read another table's constraints.
  std::vector<table_constraint> rows = g_constraints;
  for (const table_constraint& c : rows) {
    if (c.type != constrtype[0] || !in_mode(c, mode)) continue;
    if (fn(c.row) != 0) return -1;
  }
  return 0;
}

int doref(const char* owner, const char* table) {
  std::string text =
      "select a.tabname, a.tabid, a.owner, b.owner, b.constrid, b.constrname, b.idxname, "
      "c.primary, c.ptabid, c.delrule from quelmara.systables a, quelmara.sysconstraints b, "
      "quelmara.sysreferences c where a.tabid = b.tabid and b.constrid = c.constrid "
      "and a.tabid > 99 and b.constrtype = 'R' ";
  if (owner && *owner) text += " and a.owner = '" + sql_lit(owner) + "'";
  if (table && *table) text += " and a.tabname = '" + sql_lit(table) + "'";
  text += " order by b.constrid;";
  if (cat_open_query("reftcget", "refcur", text, {}) != 0) return -1;
  int rc = 0;
  for (;;) {
    cat_vars out{cat_out_name(), cat_out_int(),  cat_out_name(),    cat_out_name(),
                 cat_out_int(),  cat_out_name(), cat_out_name(129), cat_out_int(),
                 cat_out_int(),  cat_out_name(8)};
    int got = cat_next("refcur", &out);
    if (got <= 0) {
      rc = got;
      break;
    }
    rc = -1;
    int tabid = out[1].i, primary = out[7].i, ptabid = out[8].i;
    const std::string& cowner = out[3].text;
    const std::string& cname = out[5].text;
    std::string table_q, cols;
    if (stmt_reset() != 0) break;
    if (sql_qualified(out[2].text, out[0].text, &table_q) != 0) break;
    if (append("alter table " + table_q + " add constraint (foreign key (") != 0) break;
    if (idxcols(tabid, out[6].text, cowner.c_str(), cols, 1) != 0) break;
    if (append(cols + ") references ") != 0) break;
    cat_vars key{cat_out_name(8), cat_out_name(129)};
    if (cat_select_into(
            " select constrtype , idxname from quelmara . sysconstraints where constrid = ?",
            {cat_var::integer(primary)}, &key) != 0) {
      report();
      break;
    }
    std::string powner, pname, ptable;
    if (gettbnm(ptabid, powner, pname) != 0) break;
    if (sql_qualified(powner, pname, &ptable) != 0) break;
    if (append(ptable + " ") != 0) break;
    if (key[0].text == "U") {
      // The referenced key's index belongs to the referenced table.
      std::string kcols;
      if (idxcols(ptabid, key[1].text, nullptr, kcols, 1) != 0) break;
      if (append("(" + kcols + ")") != 0) break;
    }
    if (out[9].text == "C" && append(" on delete cascade") != 0) break;
    if (!generated_reference_name(cname)) {
      std::string quoted;
      if (sql_name(cname, &quoted) != 0) break;
      if (append(" constraint " + sql_owner(cowner) + "." + quoted) != 0) break;
    }
    if (objstate(cname, cowner, 'C') != 0) break;
    if (append(");") != 0) break;
    int flushed = stmt_flush(STMT_WRAPPED);
    stmt_clear();
    if (flushed != 0) break;
    put_text("\n");
    rc = 0;
  }
  if (cat_close_query("reftcget", "refcur") != 0) rc = -1;
  return rc < 0 ? -1 : 0;
}
