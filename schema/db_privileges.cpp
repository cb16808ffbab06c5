// Database-level privileges, roles and role grants, and EXECUTE privileges
// on stored procedures (chains with the grantors seen, as for tables).
#include <stdio.h>

#include <set>
#include <vector>

#include "schema/catalog.h"
#include "schema/schema_passes.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/stmt_buffer.h"

namespace {

// Turns rows of the privilege catalogs into GRANT and CREATE ROLE statements. Database rights,
// roles and role grants take one query each. Procedure grants depend on one another, so doprocauth
// either follows them from grantor to grantee through proc_chain or, in single-user mode, has
// proc_single_user read them all and put them in order. g_proc_single_user chooses between the two
// and stays set until procedure_flags_reset clears it.
int g_proc_single_user = 0;

std::string proc_cursor_text(const char* grantee, const char* owner, const char* procname,
                             const char* grantor) {
  std::string text =
      "select a.owner, a.procname, b.grantor, b.grantee, b.procauth from"
      " quelmara.sysprocedures a, quelmara.sysprocauth b where a.procid = b.procid"
      " and not a.mode = 'P'";
  if (owner && *owner) text += " and owner = '" + sql_lit(owner) + "'";
  if (grantee && *grantee) text += " and b.grantee = '" + sql_lit(grantee) + "'";
  if (procname && *procname) text += " and a.procname = '" + sql_lit(procname) + "'";
  // With a grantor the query finds what that user passed on. Without one it starts the chain at
  // the grants made by the procedure's owner, except in single-user mode, where the grants of all
  // grantors are wanted at once.
  if (grantor != nullptr) text += " and b.grantor = '" + sql_lit(grantor) + "'";
  else if (!g_proc_single_user) text += " and b.grantor = owner";
  text += " order by a.procid, b.grantor, b.grantee;";
  return text;
}

int write_proc_grant(const cat_vars& r) {
  std::string quoted;
  if (sql_name(r[1].text, &quoted) != 0) return -1;
  // The row holds owner, procedure, grantor, grantee and procauth. Apart from quoting, the row
  // joe, p1, joe, ann, E gives "grant  execute on joe.p1 to ann with grant option as joe;". The as
  // clause keeps the original grantor when the text is replayed.
  std::string stmt = "grant  execute on " + sql_owner(r[0].text) + "." + quoted + " to " +
                     sql_owner(r[3].text) + (r[4].text == "E" ? " with grant option" : "") +
                     " as " + sql_owner(r[2].text) + ";";
  return stmt_write_plain(stmt);
}

// The slots must match the select list of proc_cursor_text in number and order.
const cat_vars proc_row_shape() {
  return {cat_out_name(), cat_out_name(), cat_out_name(), cat_out_name(), cat_out_name(8)};
}

// Writes the grants of one grantor and, below each that carries the grant option, those its
// grantee made in turn. seen is passed by value, so it holds the grantors on the current path and
// not those of sibling branches. If ann grants to bob and bob back to ann, the second grant is
// written but not followed, because ann is already in seen; this ends the recursion on a cycle.
int proc_chain(const char* grantee, const char* owner, const char* procname, const char* grantor,
               int level, std::set<std::string> seen) {
  if (grantor != nullptr) seen.insert(grantor);
  // The outer cursor is still open while the recursion runs, so the names carry the level:
  // authcur0, authcur1 and so on.
  std::string prep = "authget" + std::to_string(level), cur = "authcur" + std::to_string(level);
  return cat_each_row(
      prep.c_str(), cur.c_str(), proc_cursor_text(grantee, owner, procname, grantor),
      proc_row_shape(), [&](const cat_vars& r) {
        if (write_proc_grant(r) != 0) return -1;
        // The callback counts its own row plus those written below it.
        int n = 1;
        if (r[4].text == "E" && seen.count(r[3].text) == 0) {
          int sub = proc_chain(grantee, owner, procname, r[3].text.c_str(), level + 1, seen);
          if (sub < 0) return -1;
          n += sub;
        }
        return n;
      });
}

// Every grant of the selection at once (single-user mode), written in an
// order that can be replayed: a grant follows the one that gave its
// grantor the grant option on the procedure.
int proc_single_user(const char* grantee, const char* owner, const char* procname) {
  std::vector<cat_vars> rows;
  int rc = cat_each_row("authget0", "authcur0", proc_cursor_text(grantee, owner, procname, nullptr),
                        proc_row_shape(), [&](const cat_vars& r) {
                          rows.push_back(r);
                          return 0;
                        });
  if (rc < 0) return -1;
  std::set<std::string> may_grant;  // procedure owner and name, then the grantor
  // An owner can grant without having been granted anything, so the owners are seeded first. The
  // procedure is part of the key because a grant option on one procedure gives no right on
  // another.
  for (const cat_vars& r : rows) may_grant.insert(r[0].text + "." + r[1].text + "|" + r[0].text);
  std::vector<bool> done(rows.size(), false);
  size_t left = rows.size();
  // Repeated passes write the rows whose grantor is already in may_grant. Take owner joe with the
  // rows ann to bob and joe to ann with grant option: the first pass skips ann's row, writes joe's
  // and adds ann; the second writes ann's.
  while (left > 0) {
    size_t before = left;
    for (size_t k = 0; k < rows.size(); k++) {
      const cat_vars& r = rows[k];
      std::string proc = r[0].text + "." + r[1].text + "|";
      if (done[k] || may_grant.count(proc + r[2].text) == 0) continue;
      if (write_proc_grant(r) != 0) return -1;
      if (r[4].text == "E") may_grant.insert(proc + r[3].text);
      done[k] = true;
      left--;
    }
    // A pass that wrote nothing would repeat without end, so the rest is written in query order
    // and the loop stops.
    if (left == before) {
      // Grantors without a known grant: as they come.
      for (size_t k = 0; k < rows.size(); k++)
        if (!done[k] && write_proc_grant(rows[k]) != 0) return -1;
      break;
    }
  }
  return static_cast<int>(rows.size());
}

}  // namespace

int dodbprm(const char* username, char usertype) {
  if (stmt_reset() != 0) return -1;
  std::string text =
      "select username, usertype from quelmara.sysusers where usertype <> 'G' and "
      "usertype <> 'U' ";
  // An empty or null username and a zero usertype each drop their condition, so both together
  // select all rows the base query leaves.
  if (username && *username) text += " and username = '" + sql_lit(username) + "'";
  if (usertype != 0) {
    text += "  and usertype = '";
    text += usertype;
    text += "'";
  }
  return cat_each_row(
      "prmprep", "prmcur", text, {cat_out_name(), cat_out_name(8)}, [](const cat_vars& r) {
        const std::string& type = r[1].text;
        const char* right = type == "C"   ? "connect"
                            : type == "D" ? "dba"
                            : type == "R" ? "resource"
                                          : nullptr;
        // Returning 0 leaves the row out of the count without stopping the others.
        if (right == nullptr) {
          // No SQL grants an unknown right: say so and go on.
          printf("\nThe database right '%s' of user %s is unknown; it is not written.\n",
                 type.c_str(), r[0].text.c_str());
          fflush(stdout);
          return 0;
        }
        return stmt_write_plain(std::string("grant ") + right + " to " + sql_owner(r[0].text) +
                                ";") == 0
                   ? 1
                   : -1;
      });
}

// The query has no condition of its own on the kind of user. The caller's usertype decides which
// rows become CREATE ROLE statements, and with 0 every selected row does.
int dodbrl(const char* role, char usertype) {
  if (stmt_reset() != 0) return -1;
  std::string text = "select username, usertype from quelmara.sysusers";
  bool named = role && *role;
  if (named) text += " where username = '" + sql_lit(role) + "'";
  if (usertype != 0) {
    // The first condition needs where and a second one needs and, so the word depends on whether a
    // role name was given.
    text += named ? "  and usertype = '" : "  where usertype = '";
    text += usertype;
    text += "'";
  }
  return cat_each_row(
      "rlprep", "rlcur", text, {cat_out_name(), cat_out_name(8)}, [](const cat_vars& r) {
        return stmt_write_plain("create role " + sql_owner(r[0].text) + " ;") == 0 ? 1 : -1;
      });
}

// The second argument is not used. The grant option is marked by a lower-case "y" here, unlike the
// "E" of the procedure grants.
int dogrrl(const char* role, int) {
  if (stmt_reset() != 0) return -1;
  std::string text = "select rolename, grantee, is_grantable  from quelmara.sysroleauth";
  if (role && *role) text += " where rolename = '" + sql_lit(role) + "'";
  return cat_each_row("grrlprep", "grrlcur", text,
                      {cat_out_name(), cat_out_name(), cat_out_name(8)}, [](const cat_vars& r) {
                        std::string stmt = "grant " + sql_owner(r[0].text) + " to " +
                                           sql_owner(r[1].text) +
                                           (r[2].text == "y" ? " with grant option;" : " ;");
                        return stmt_write_plain(stmt) == 0 ? 1 : -1;
                      });
}

int doprocauth(const char* grantee, const char* owner, const char* procname, const char* grantor,
               int level) {
  // Level -1 is a request for single-user mode, not a depth, so it becomes 0 before it can reach
  // the cursor names. The mode also holds for later calls; a call that names a grantor still goes
  // through proc_chain.
  if (level == -1) {
    g_proc_single_user = 1;
    level = 0;
  }
  if (g_proc_single_user && grantor == nullptr) return proc_single_user(grantee, owner, procname);
  return proc_chain(grantee, owner, procname, grantor, level, {});
}

void procedure_flags_reset() { g_proc_single_user = 0; }
