// The server lookup's entry point: checks the caller's specification and
// authentication, finds the server (named, or QUELMARASERVER), expands a
// group and builds the candidate list, DBPATH last.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "net/srv_lookup.h"

namespace {

// A null text leaves sb->text empty, and a text longer than the block is cut to fit. The secondary
// code goes back to 0 each time, so nothing from an earlier lookup survives.
void set_status(srv_status_block* sb, int status, const char* text) {
  sb->status = status;
  sb->secondary = 0;
  snprintf(sb->text, sizeof sb->text, "%s", text ? text : "");
}

bool spec_ok(const asf_server_spec* spec) {
  switch (spec->kind) {
    case SRV_SPEC_ADDRESS:
    case SRV_SPEC_DATABASE: return spec->text != nullptr && spec->text[0] != '\0';
    case SRV_SPEC_DEFAULT:
    case SRV_SPEC_DEFAULT_NODB: return true;  // they take no text; one given is not looked at
    default: return false;
  }
}

// ASF_AUTH_CURRENT is refused from callers: srv_lookup sets that kind itself, once it has fetched
// the process user's name.
bool auth_ok(const asf_auth* auth) {
  return auth->kind == ASF_AUTH_NONE || auth->kind == ASF_AUTH_USER || auth->kind == ASF_AUTH_CSM;
}

// //server/stores names database stores on a "vl" or "ve" server.
std::string member_database(const sqlhosts_entry* m, const std::string& db, bool slashes) {
  // With slashes set, "/stores" becomes "stores" for a "vl" or "ve" member, while "/a/b" keeps its
  // slash because a second one makes it a path. The test runs per member, so one group can yield
  // both forms.
  if (slashes && db.size() > 1 && db[0] == '/' && db.find('/', 1) == std::string::npos &&
      (strcmp(m->product, "vl") == 0 || strcmp(m->product, "ve") == 0))
    return db.substr(1);
  return db;
}

}  // namespace

extern "C" int srv_lookup(srv_status_block* sb, int no_dbpath, const asf_auth* auth_in,
                          const asf_server_spec* spec, asf_candidate_list** out) {
  if (sb == nullptr) return -1;
  set_status(sb, 0, nullptr);
  // Cleared before the checks, so a caller that ignores the result finds null after any failure.
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || auth_in == nullptr || spec == nullptr || !spec_ok(spec) ||
      !auth_ok(auth_in)) {
    set_status(sb, SRV_BAD_ARGS, nullptr);
    return -1;
  }
  asf_candidate_list* list = static_cast<asf_candidate_list*>(calloc(1, sizeof *list));
  if (list == nullptr) {
    set_status(sb, SRV_NO_MEMORY, nullptr);
    return -1;
  }
  // Works on a copy, since the fallback below rewrites kind, user and password and the caller's
  // block is const.
  asf_auth auth = *auth_in;
  char me[256] = {0};
  // An explicit user with a null or empty name counts as no user, and its password is dropped.
  // auth.user then points into me, which has to stay in scope until the last candidate is added.
  if (auth.kind == ASF_AUTH_NONE || (auth.kind == ASF_AUTH_USER && (!auth.user || !*auth.user))) {
    if (asf_current_user_name(me, sizeof me) != 0) {
      free(list);
      set_status(sb, SRV_NO_USER, nullptr);
      return -1;
    }
    auth.kind = ASF_AUTH_CURRENT;
    auth.user = me;
    auth.password = nullptr;
  }

  int rc = 0;
  char server[SRV_NAME_MAX + 1] = {0}, database[SRV_DB_MAX + 1] = {0};
  std::string text =
      spec->text && (spec->kind == SRV_SPEC_ADDRESS || spec->kind == SRV_SPEC_DATABASE) ? spec->text
                                                                                        : "";
  if (spec->kind == SRV_SPEC_DATABASE) rc = srv_split_database(text.c_str(), server, database);

  sqlhosts_entry found;
  sqlhosts_entry* members = nullptr;
  // True only when members is a list from srv_group_members; otherwise it points at found on the
  // stack, which must not be freed.
  bool owned = false;
  if (rc == 0 && spec->kind == SRV_SPEC_ADDRESS) {
    rc = srv_add_candidate(nullptr, "", &auth, list, text.c_str(), 0);
  } else if (rc == 0) {
    rc = sqlhosts_find(server[0] ? server : nullptr, &found);
    // The name is stored now because the failure path at the end keeps sb->text for SRV_NOT_FOUND
    // alone.
    if (rc == SRV_NOT_FOUND) snprintf(sb->text, sizeof sb->text, "%s", server);
    if (rc == 0 && strcmp(found.nettype, "group") == 0) {
      rc = srv_group_members(found.name, &found, &members);
      owned = rc == 0;
      if (rc == SRV_NOT_FOUND) snprintf(sb->text, sizeof sb->text, "%s", found.name);
    } else if (rc == 0) {
      // Ends the one-entry list, so the loops below treat a single server like a group.
      found.next = nullptr;
      members = &found;
    }
    bool named = server[0] != '\0';
    bool slashes = spec->kind == SRV_SPEC_DATABASE && text.compare(0, 2, "//") == 0;
    // These candidates carry a null database. A plain SRV_SPEC_DEFAULT goes to the other branch
    // and passes an empty string instead.
    if (rc == 0 && ((named && database[0] == '\0') || spec->kind == SRV_SPEC_DEFAULT_NODB)) {
      for (const sqlhosts_entry* m = members; m && rc == 0; m = m->next)
        rc = srv_add_candidate(m, nullptr, &auth, list, nullptr, 0);
    } else if (rc == 0) {
      for (const sqlhosts_entry* m = members; m && rc == 0; m = m->next)
        rc = srv_add_candidate(m, member_database(m, database, slashes).c_str(), &auth, list,
                               nullptr, 0);
      // Runs after the default server's own candidates are in, which puts the DBPATH ones last. It
      // still reads members, so the list is freed only afterwards.
      if (rc == 0 && !named && !no_dbpath)
        rc = srv_dbpath_candidates(members, database, &auth, list);
    }
  }
  if (owned) srv_free_entries(members);
  if (rc != 0) {
    srv_free_candidates(list);
    // A helper's -1 is no status of its own and is reported as SRV_NO_LIST; other codes pass
    // through unchanged.
    int status = rc == -1 ? SRV_NO_LIST : rc;
    sb->status = status;
    if (status != SRV_NOT_FOUND) sb->text[0] = '\0';
    return -1;
  }
  *out = list;
  return 0;
}
