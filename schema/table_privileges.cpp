// GRANT statements for table, column and fragment privileges, written as
// chains: what the owner granted, then what each grantee WITH GRANT OPTION
// granted in turn.  Every chain carries the grantors already seen, so a
// cycle of grants (a to b, b to a) ends instead of recursing without end.
#include <ctype.h>

#include <set>

#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/put_text.h"
#include "schema/schema_passes.h"
#include "schema/schema_settings.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/stmt_buffer.h"

namespace {

// Set by dotbprm when its level is -1, and kept until privilege_flags_reset. While set, rows of
// any grantor are read, not just the owner's, and no chain is followed further.
int g_single_user = 0;

using seen_set = std::set<std::string>;

int report() {
  print_sql_error();
  return -1;
}

// A nested call opens its cursor while the outer one may still be reading, so each level needs its
// own names: level 2 of "tbacur" is "tbacur2".
std::string name_of(int level, const char* base) { return base + std::to_string(level); }

// In the privilege strings an uppercase letter means the privilege was given WITH GRANT OPTION.
bool up(char c) { return isupper(static_cast<unsigned char>(c)) != 0; }

// Builds the query for one link of a chain. Tabid 0, a null or empty name and a blank tabtype each
// drop their filter, but an empty grantor still filters; only null means the start of a chain.
std::string privilege_cursor_text(bool fragment, int tabid, const char* table, const char* grantee,
                                  const char* owner, char tabtype, const char* grantor,
                                  const char* frag) {
  std::string t = fragment
                      ? "select a.grantor, a.grantee, a.fragment, a.fragauth, a.tabid, t.tabtype"
                        " from quelmara.systables t, quelmara.sysfragauth a"
                      : "select a.grantor, a.grantee, a.tabauth, a.tabid, t.tabtype"
                        " from quelmara.systables t, quelmara.systabauth a";
  // System catalog tables have ids below 100, so this leaves only user objects.
  t += " where a.tabid > 99 and a.tabid = t.tabid";
  if (tabid != 0) t += " and a.tabid = " + std::to_string(tabid);
  if (table && *table) t += " and t.tabname = '" + sql_lit(table) + "'";
  if (grantee && *grantee) t += " and a.grantee = '" + sql_lit(grantee) + "'";
  if (owner && *owner) t += " and t.owner = '" + sql_lit(owner) + "'";
  if (tabtype != ' ') {
    t += " and t.tabtype = '";
    t += tabtype;
    t += "'";
  }
  // A chain starts from what the table's owner granted. In single-user mode this condition is
  // dropped, because later links are not walked and the other grantors' rows would be lost.
  if (grantor == nullptr) {
    if (!g_single_user) t += " and a.grantor = t.owner";
  } else {
    t += " and a.grantor = '" + sql_lit(grantor) + "'";
  }
  if (fragment && frag != nullptr) t += " and a.fragment = '" + sql_lit(frag) + "'";
  // By table, grantor and grantee (and fragment), whatever order the
  // catalog keeps the rows in.
  t += fragment ? " order by a.tabid, a.grantor, a.grantee, a.fragment;"
                : " order by a.tabid, a.grantor, a.grantee;";
  return t;
}

// Writes the column grants of one grantor and follows those that can be passed on. Level 0 uses
// the ready-made target and AS text and ignores the mask; deeper levels build both from the row,
// and the mask is the auth string of the grant that led there.
int column_grants(int tabid, const std::string& target, const std::string& as_text,
                  const std::string& grantor, const char* grantee, const std::string& object,
                  int colno, const std::string& colname, const std::string& mask, int level,
                  seen_set seen) {
  std::string text = "select colno, colauth, grantee from quelmara.syscolauth where tabid = " +
                     std::to_string(tabid) + " and grantor = '" + sql_lit(grantor) + "'";
  if (grantee && *grantee) text += " and grantee = '" + sql_lit(grantee) + "'";
  if (colno != 0) text += " and colno = " + std::to_string(colno);
  text += " order by colno, grantee;";
  std::string prep = name_of(level, "cperp"), cur = name_of(level, "ccur");
  if (cat_open_query(prep.c_str(), cur.c_str(), text, {}) != 0) return -1;
  // The set is passed by value, so it holds only the grantors on the current path. A cycle stops,
  // while the same user can still be reached by another branch.
  seen.insert(grantor);
  int rc = 0;
  for (;;) {
    cat_vars out{cat_out_int(), cat_out_name(8), cat_out_name()};
    int got = cat_next(cur.c_str(), &out);
    if (got <= 0) {
      rc = got;
      break;
    }
    int row_colno = out[0].i;
    const std::string& auth = out[1].text;
    const std::string& row_grantee = out[2].text;
    std::string name = colname, quoted;
    // Level 0 may read several columns and looks up each name; a deeper level is limited to one
    // column, whose name the caller passes.
    if (level == 0 && getcnm(row_colno, tabid, name) != 0) {
      rc = -1;
      break;
    }
    if (sql_name(name, &quoted) != 0) {
      rc = -1;
      break;
    }
    bool option = false;
    for (size_t k = 0; k < auth.size() && rc == 0; k++) {
      char c = auth[k];
      if (c == '-') continue;
      // Position k means the same privilege in both strings. With mask "S-r", a row "sur" yields
      // only select, since only S was held with grant option.
      if (level > 0 && !(k < mask.size() && up(mask[k]))) continue;
      const char* priv = privilege_name(c);
      if (priv == nullptr) continue;
      const char* with = up(c) ? " with grant option" : "";
      if (up(c)) option = true;
      std::string stmt;
      if (level == 0) {
        stmt = std::string("grant ") + priv + "(" + quoted + ") " + target + with + as_text + ";";
      } else {
        stmt = std::string("grant ") + priv + "(" + quoted + ") " + object + "to " +
               sql_owner(row_grantee) + with + " as " + sql_owner(grantor) + ";";
      }
      if (stmt_write_plain(stmt) != 0) rc = -1;
    }
    if (rc != 0) break;
    if (option && !g_single_user && seen.count(row_grantee) == 0) {
      // The null grantee opens the next level to everyone this user granted to, while the column
      // number keeps it on the same column.
      if (column_grants(tabid, target, as_text, row_grantee, nullptr, object, row_colno, name, auth,
                        level + 1, seen) != 0) {
        rc = -1;
        break;
      }
    }
  }
  if (cat_close_query(prep.c_str(), cur.c_str()) != 0) rc = -1;
  return rc < 0 ? -1 : 0;
}

// The GRANT statements of one systabauth row: the count written or -1.
int table_grant(int tabid, const std::string& g, const std::string& u, const std::string& auth,
                char tabtype, int level) {
  std::string owner, name, quoted;
  if (stmt_reset() != 0) return -1;
  if (gettbnm(tabid, owner, name) != 0) return -1;
  // The owner needs no grant on its own table, so nothing is written.
  if (!owner.empty() && owner == u) return 0;
  if (sql_name(name, &quoted) != 0) return -1;
  std::string target = "on " + sql_owner(owner) + "." + quoted + " to " + sql_owner(u);
  std::string object = "on " + sql_owner(owner) + "." + quoted + " ";
  std::string as_text;
  // Tables take an AS clause in each case, views only when the catalog names a grantor.
  if (tabtype == 'T' || (tabtype == 'V' && !g.empty() && g[0] != ' '))
    as_text = " as " + sql_owner(g);
  // A full set in one case collapses to GRANT ALL. A mixed string such as "Su-idxar" matches
  // neither test and is written letter by letter, with the option on select only.
  if (auth == "su-idxar")
    return stmt_write_plain("grant all " + target + as_text + ";") == 0 ? 1 : -1;
  if (auth == "SU-IDXAR")
    return stmt_write_plain("grant all " + target + " with grant option" + as_text + ";") == 0 ? 1
                                                                                               : -1;
  for (char c : auth) {
    if (c == '-') continue;
    // A star says that column privileges exist in syscolauth. column_grants walks its own chain
    // from level 0, so expanding the star again at deeper levels would repeat those statements.
    if (c == '*') {
      if (level == 0 || g_single_user) {
        if (column_grants(tabid, target, as_text, g, u.c_str(), object, 0, "", "SUR", 0, {}) != 0)
          return -1;
      }
      continue;
    }
    const char* priv = privilege_name(c);
    if (priv == nullptr) continue;
    std::string stmt = std::string("grant ") + priv + " " + target +
                       (up(c) ? " with grant option" : "") + as_text + ";";
    if (stmt_write_plain(stmt) != 0) return -1;
  }
  return 1;
}

// Handles one link of the table chain: each row is cut down by the mask, written, and followed
// when its grantee can grant further. The callback returns the row's count including its
// sub-chain, or -1.
int table_chain(int tabid, const char* owner, const char* table, const char* grantee, char tabtype,
                const char* grantor, const std::string& mask, int level, seen_set seen) {
  std::string prep = name_of(level, "tbaprep"), cur = name_of(level, "tbacur");
  std::string text =
      privilege_cursor_text(false, tabid, table, grantee, owner, tabtype, grantor, nullptr);
  if (grantor != nullptr) seen.insert(grantor);
  const cat_vars shape{cat_out_name(), cat_out_name(), cat_out_name(16), cat_out_int(),
                       cat_out_name(8)};
  return cat_each_row(prep.c_str(), cur.c_str(), text, shape, [&](const cat_vars& out) {
    // This is a copy, because mask_privileges blanks letters in place; the reduced string is then
    // both what is written and the mask of the next link.
    std::string auth = out[2].text;
    int r = mask_privileges(auth, mask, level);
    if (r == 0) return 0;
    char row_type = out[4].text.empty() ? ' ' : out[4].text[0];
    if (table_grant(out[3].i, out[0].text, out[1].text, auth, row_type, level) < 0) return -1;
    int count = 1;
    const std::string& next = out[1].text;
    if (r == 2 && !g_single_user && seen.count(next) == 0) {
      int sub = table_chain(out[3].i, owner, table, grantee, tabtype, next.c_str(), auth, level + 1,
                            seen);
      if (sub < 0) return -1;
      count += sub;
    }
    return count;
  });
}

// Works like table_chain for sysfragauth, with the table type fixed to T. Below the first level
// the fragment name is a filter too, so a chain stays within one fragment.
int fragment_chain(int tabid, const char* owner, const char* table, const char* grantee,
                   const char* grantor, const std::string& mask, int level, const char* frag,
                   seen_set seen) {
  std::string prep = name_of(level, "tbaprep"), cur = name_of(level, "tbacur");
  std::string text = privilege_cursor_text(true, tabid, table, grantee, owner, 'T', grantor, frag);
  if (grantor != nullptr) seen.insert(grantor);
  const cat_vars shape{cat_out_name(),   cat_out_name(), cat_out_name(),
                       cat_out_name(16), cat_out_int(),  cat_out_name(8)};
  return cat_each_row(prep.c_str(), cur.c_str(), text, shape, [&](const cat_vars& out) {
    std::string auth = out[3].text;
    int r = mask_privileges(auth, mask, level);
    if (r == 0) return 0;
    const std::string& g = out[0].text;
    const std::string& u = out[1].text;
    const std::string& fragment = out[2].text;
    std::string towner, tname, quoted, fquoted;
    int count = 0;
    if (stmt_reset() != 0 || gettbnm(out[4].i, towner, tname) != 0) return -1;
    // A grant to the owner is neither written nor counted, but its chain is still followed below.
    if (towner != u) {
      if (sql_name(tname, &quoted) != 0 || sql_name(fragment, &fquoted) != 0) return -1;
      std::string target =
          "on " + sql_owner(towner) + "." + quoted + "(" + fquoted + ") to " + sql_owner(u);
      std::string as_text = (!g.empty() && g[0] != ' ') ? " as " + sql_owner(g) : "";
      bool failed = false;
      // Only update, insert and delete have places in the fragment mask, so these two strings are
      // the full set without and with grant option.
      if (auth == "-uid--") {
        failed = stmt_write_plain("grant fragment all " + target + as_text + ";") != 0;
      } else if (auth == "-UID--") {
        failed = stmt_write_plain("grant fragment all " + target + " with grant option" + as_text +
                                  ";") != 0;
      } else {
        for (char c : auth) {
          if (c == '-') continue;
          const char* priv = privilege_name(c);
          if (priv == nullptr) continue;
          if (stmt_write_plain(std::string("grant fragment  ") + priv + " " + target +
                               (up(c) ? " with grant option" : "") + as_text + ";") != 0)
            failed = true;
        }
      }
      if (failed) return -1;
      count++;
    }
    if (r == 2 && !g_single_user && seen.count(u) == 0) {
      int sub = fragment_chain(out[4].i, owner, table, grantee, u.c_str(), auth, level + 1,
                               fragment.c_str(), seen);
      if (sub < 0) return -1;
      count += sub;
    }
    return count;
  });
}

}  // namespace

void privilege_flags_reset() {
  g_single_user = 0;
  procedure_flags_reset();
}

// Case is ignored here, since callers read the grant option from it separately. Placeholders such
// as '-' and '*' give null, which callers skip.
const char* privilege_name(char letter) {
  switch (tolower(static_cast<unsigned char>(letter))) {
    case 'a': return "alter";
    case 'd': return "delete";
    case 'i': return "insert";
    case 'r': return "references";
    case 's': return "select";
    case 'u': return "update";
    case 'x': return "index";
    default: return nullptr;
  }
}

// Blanks the letters that the mask does not let through and rates the rest: 0 nothing to write, 1
// plain grants, 2 at least one grantable. With mask "Su------", the row "su------" becomes
// "s-------" and gives 1, because update was held without the option.
int mask_privileges(std::string& auth, const std::string& mask, int level) {
  int result = 0;
  for (size_t k = 0; k < auth.size() && k < mask.size(); k++) {
    char m = mask[k];
    char a = auth[k];
    if (up(m) || m == '*') {
      // A 2 is not lowered by later letters. A star counts only at level 0, so a deeper row
      // holding nothing but column privileges gives 0 and is skipped.
      if (up(a)) result = 2;
      else if (result == 0 && (islower(static_cast<unsigned char>(a)) || (a == '*' && level == 0)))
        result = 1;
    } else {
      auth[k] = '-';
    }
  }
  return result;
}

int dotbprm(int tabid, const char* owner, const char* table, const char* grantee, char tabtype,
            const char* grantor, const char* mask, int level) {
  // Level -1 is a request for single-user mode, not a depth; the walk itself starts at 0, which
  // the cursor names and the star handling rely on.
  if (level == -1) {
    g_single_user = 1;
    level = 0;
  }
  return table_chain(tabid, owner, table, grantee, tabtype, grantor, mask, level, {});
}

int doprm(int tabid, const char* owner, const char* table, const char* grantee, int single) {
  // The mask lets all eight positions through at the first level, so only later links are
  // narrowed.
  int count = dotbprm(tabid, owner, table, grantee, 'T', nullptr, "SU*IDXAR", single);
  if (count < 0) return -1;
  if (schema_settings.server_syntax && schema_db.full_server) {
    int f = fragment_chain(tabid, owner, table, grantee, nullptr, "-UID--", 0, nullptr, {});
    if (f < 0) return -1;
    count += f;
  }
  put_text("\n");
  // For a named table, the grants on its violations and diagnostics tables are written as well.
  if (table && *table) {
    std::string text =
        "select viotid, diatid from quelmara.systables, quelmara.sysviolations "
        "where tabid = targettid ";
    if (owner && *owner) text += " and owner = '" + sql_lit(owner) + "'";
    text += " and tabname = '" + sql_lit(table) + "' and tabtype = 'T' ";
    if (cat_prepare("pvdtid", text) != 0) return report();
    cat_vars out{cat_out_int(), cat_out_int()};
    int rc = cat_execute("pvdtid", {}, &out);
    // No row means the table has no violations tables, so the counts so far are the result.
    if (rc == 100) {
      cat_free("pvdtid");
      return count;
    }
    if (rc != 0) return report();
    if (cat_free("pvdtid") != 0) return report();
    for (int id : {out[0].i, out[1].i}) {
      // The id alone selects the table. The empty name also keeps the nested call out of this
      // branch, so the recursion ends after one step.
      int n = doprm(id, "", "", grantee, 0);
      if (n < 0) return -1;
      count += n;
    }
  }
  return count;
}
