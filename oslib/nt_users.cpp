// The NT user table (logged-on users by id, one chain per bucket, under one
// process-wide lock), logon and logoff, and the passwd and group look-ups.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/thread_block.h"
#include "oslib/nt_home.h"
#include "oslib/nt_security.h"
#include "oslib/nt_security_state.h"
#include "platform/error_codes.h"

namespace ntsec {

// Keeps one counted record per logged-on user id and answers passwd and group questions from those
// records, the registry and the thread block. A logon checks the password first, then registers
// the account to get its id, then enters that id in the table; a logoff undoes one entry. Look-ups
// by id try the table before the registry. Ids pick their chain by remainder, so 1 and 1754 share
// bucket 1 and the full id must still be compared. Table code expects the caller to hold
// table_lock.
user_record* table_find(int uid) {
  identity& me = id();
  if (me.table == nullptr || uid < 0) return nullptr;
  for (user_record* r = me.table[uid % kBuckets]; r; r = r->next) {
    if (r->uid == uid) return r;
  }
  return nullptr;
}

int table_enter(const std::string& user, const std::string& domain, int uid, user_record** out) {
  identity& me = id();
  if (me.table == nullptr || uid < 0) return NT_SEC_TABLE_INSERT;
  // An id already present gains a reference and keeps its first user and domain strings; the ones
  // passed in are ignored.
  if (user_record* r = table_find(uid)) {
    r->refs++;
    *out = r;
    return 0;
  }
  // A new record starts with one reference and no token; nt_logon attaches the token afterwards.
  auto* r = new (std::nothrow) user_record{nullptr, nullptr, user, domain, uid, nullptr, 1};
  if (r == nullptr) return NT_SEC_NO_MEMORY;
  user_record** link = &me.table[uid % kBuckets];
  while (*link) link = &(*link)->next;
  *link = r;
  // The record remembers the link that holds it, either the bucket head or the previous record's
  // next, so removal needs no walk and no special case for the head.
  r->prev_link = link;
  *out = r;
  return 0;
}

// Unlinks and deletes only: the token must be closed and other pointers to the record moved away
// beforehand, as nt_logoff does.
void table_remove(user_record* r) {
  *r->prev_link = r->next;
  if (r->next) r->next->prev_link = r->prev_link;
  delete r;
}

void table_free_all() {
  identity& me = id();
  if (me.table == nullptr) return;
  for (int i = 0; i < kBuckets; i++) {
    user_record* r = me.table[i];
    while (r) {
      // Read before the delete, since r is gone afterwards.
      user_record* next = r->next;
      if (r->token) ops().close_token(r->token);
      delete r;
      r = next;
    }
  }
  free(me.table);
  // With the table null, later finds return null and later entries fail with NT_SEC_TABLE_INSERT
  // instead of touching freed memory.
  me.table = nullptr;
  me.process_user = nullptr;
  me.current_user = nullptr;
}

}  // namespace ntsec

using namespace ntsec;

namespace {

// One result record for the process: each successful look-up overwrites it, so callers must copy
// what they want to keep.
nt_passwd g_passwd;
std::string g_home;

// Splits "domain\user"; a name without a backslash has no domain.
void split_account(const std::string& name, std::string* domain, std::string* user) {
  // The first backslash divides the name, so "A\B\c" gives domain "A" and user "B\c".
  size_t bs = name.find('\\');
  if (bs == std::string::npos) {
    domain->clear();
    *user = name;
  } else {
    *domain = name.substr(0, bs);
    *user = name.substr(bs + 1);
  }
}

// Turns the empty auth_machine into the null that lookup_account takes as the local machine.
const char* lookup_machine() {
  const std::string& m = id().auth_machine;
  return m.empty() ? nullptr : m.c_str();
}

// Puts the account's domain in front of a bare user name.
void qualify(const std::string& name, const char* given_domain, std::string* domain,
             std::string* user) {
  split_account(name, domain, user);
  // A domain inside the name wins over the given one: "SALES\ann" with "HR" stays in SALES. After
  // those come the account look-up and, if that fails, the process user's domain.
  if (!domain->empty()) return;
  if (given_domain && *given_domain) {
    *domain = given_domain;
    return;
  }
  char d[256];
  if (ops().lookup_account(lookup_machine(), user->c_str(), d, sizeof d) == 0) {
    *domain = d;
  } else {
    *domain = id().domain;
  }
}

nt_passwd* fill_passwd(const std::string& user, int uid) {
  lib_thread_block* b = lib_thread_block_get();
  snprintf(b->pw_name, sizeof b->pw_name, "%s", user.c_str());
  // The name lives in the thread block, and is cut there if too long; pw_dir points into g_home
  // and changes with the next look-up.
  g_passwd.pw_name = b->pw_name;
  g_passwd.pw_passwd = " ";
  g_passwd.pw_uid = uid;
  g_passwd.pw_gid = NT_USERS_GID;
  g_passwd.pw_comment = " ";
  g_passwd.pw_gecos = " ";
  // The process user's real home directory; other accounts have none here.
  g_home.clear();
  identity& me = id();
  // If the home directory cannot be found, g_home stays empty and pw_dir is "".
  if (me.process_user && uid == me.process_user->uid) {
    char home[4096];
    if (nt_user_home(home, sizeof home) == 0) g_home = home;
  }
  g_passwd.pw_dir = g_home.c_str();
  g_passwd.pw_shell = "cmd.exe";
  return &g_passwd;
}

// The account name registered for uid, or "".
std::string registered_name(int uid) {
  pf_hkey k = nullptr;
  if (pf_reg_open_key(id().root, server_key("Security\\Users\\Usernames").c_str(),
                      PF_KEY_QUERY_VALUE, &k) != 0)
    return "";
  // The Usernames key is read in both directions: "UID7" holds the account name as text, and the
  // account name holds the id as a DWORD.
  char name[32];
  snprintf(name, sizeof name, "UID%d", uid);
  char text[600] = {};
  // The last byte of the zeroed buffer is withheld from the query, so the text stays terminated
  // even if the stored value is not.
  uint32_t size = sizeof text - 1, type = 0;
  int rc = pf_reg_query_value(k, name, &type, text, &size);
  pf_reg_close_key(k);
  if (rc != 0 || type != PF_REG_SZ) return "";
  return std::string(text, strnlen(text, sizeof text));
}

// Gives -1 when the key or value is missing or is not a four-byte DWORD.
int registered_id(const std::string& account) {
  pf_hkey k = nullptr;
  if (pf_reg_open_key(id().root, server_key("Security\\Users\\Usernames").c_str(),
                      PF_KEY_QUERY_VALUE, &k) != 0)
    return -1;
  unsigned char b[4];
  uint32_t size = 4, type = 0;
  int rc = pf_reg_query_value(k, account.c_str(), &type, b, &size);
  pf_reg_close_key(k);
  if (rc != 0 || type != PF_REG_DWORD || size != 4) return -1;
  // Built low byte first whatever the host's byte order: bytes 05 01 00 00 give 261.
  return static_cast<int>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                          (uint32_t{b[3]} << 24));
}

}  // namespace

extern "C" int nt_getuid(void) {
  std::lock_guard<std::recursive_mutex> guard(table_lock());
  // Until a process user is set, the answer is NT_INVALID_UID.
  return id().process_user ? id().process_user->uid : NT_INVALID_UID;
}

extern "C" int nt_getgid(void) { return NT_USERS_GID; }

extern "C" const char* nt_login_name(void) {
  lib_thread_block* b = lib_thread_block_get();
  std::lock_guard<std::recursive_mutex> guard(table_lock());
  user_record* r = id().current_user;
  if (r == nullptr) {
    b->login_name[0] = '\0';
  } else {
    snprintf(b->login_name, sizeof b->login_name, "%s\\%s", r->domain.c_str(), r->user.c_str());
  }
  return b->login_name;
}

extern "C" struct nt_passwd* nt_getpwuid(int uid) {
  std::lock_guard<std::recursive_mutex> guard(table_lock());
  // A logged-on user is answered from memory; other ids need a registration.
  if (user_record* r = table_find(uid)) return fill_passwd(r->user, uid);
  std::string account = registered_name(uid);
  if (account.empty()) {
    nt_errno_set(PF_EINVAL);
    return nullptr;
  }
  std::string domain, user;
  split_account(account, &domain, &user);
  return fill_passwd(user, uid);
}

extern "C" struct nt_passwd* nt_getpwnam(const char* name) {
  if (name == nullptr || *name == '\0') {
    nt_errno_set(PF_EINVAL);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> guard(table_lock());
  std::string domain, user;
  qualify(name, nullptr, &domain, &user);
  char d[256];
  // Only the result counts here, and d goes unused: an account that the look-up cannot find is
  // refused even if it is still registered.
  if (ops().lookup_account(lookup_machine(), user.c_str(), d, sizeof d) != 0) {
    nt_errno_set(PF_EINVAL);
    return nullptr;
  }
  int uid = registered_id(domain + "\\" + user);
  // This rejects the -1 of a missing registration, id 0, and everything from 65535 up.
  if (uid <= 0 || uid >= NT_INVALID_UID) {
    nt_errno_set(PF_EINVAL);
    return nullptr;
  }
  return fill_passwd(user, uid);
}

extern "C" int nt_logon(char* user, const char* domain, const char* password, int* uid) {
  int dummy = 0;
  if (uid == nullptr) uid = &dummy;
  *uid = NT_INVALID_UID;
  if (user == nullptr) return PF_ERROR_INVALID_PARAMETER;
  std::string d, u;
  qualify(user, domain, &d, &u);
  // The caller's buffer is rewritten before the password is checked, so the bare name comes back
  // even when the logon fails.
  memmove(user, u.c_str(), u.size() + 1);  // the bare name is never longer
  if (password == nullptr) return PF_ERROR_INVALID_PASSWORD;
  void* token = nullptr;
  int rc = ops().logon(u.c_str(), d.c_str(), password, &token);
  if (rc != 0) return rc;
  // The password check ran without the lock; registering and entering the id happen under it as
  // one step.
  std::lock_guard<std::recursive_mutex> guard(table_lock());
  int id_value = NT_INVALID_UID;
  rc = nt_register_account((d + "\\" + u).c_str(), &id_value);
  if (rc != 0) {
    // From a successful logon until a record takes it, the token belongs to this function, so both
    // error exits must close it.
    ops().close_token(token);
    return rc;
  }
  user_record* r = nullptr;
  rc = table_enter(u, d, id_value, &r);
  if (rc != 0) {
    ops().close_token(token);
    return rc;
  }
  // A count of 1 means the record was just created. A second logon of the same id raises it to 2,
  // keeps the first token and closes the new one; two logoffs are then needed to remove the
  // record.
  if (r->refs == 1 && r != id().process_user) {
    r->token = token;
  } else {
    ops().close_token(token);
  }
  *uid = id_value;
  return 0;
}

extern "C" int nt_logoff(int uid) {
  std::lock_guard<std::recursive_mutex> guard(table_lock());
  user_record* r = table_find(uid);
  if (r == nullptr) return NT_SEC_UNKNOWN_UID;
  if (r == id().process_user) {
    // The process user's count stops at 1, so its record outlives surplus logoffs, which still
    // return 0.
    if (r->refs > 1) r->refs--;
    return 0;
  }
  if (--r->refs > 0) return 0;
  if (r->token) ops().close_token(r->token);
  // Must come before the removal, because nt_login_name follows current_user and would read a
  // deleted record.
  if (id().current_user == r) id().current_user = id().process_user;
  table_remove(r);
  return 0;
}

extern "C" const char* nt_localsystem_name(void) {
  static std::string cached;
  static bool found = false;
  // Only a success is cached; after a failure the result is "" and the next call asks again.
  if (!found) {
    char name[256];
    if (ops().lookup_sid("S-1-5-18", name, sizeof name) == 0) {
      cached = name;
      found = true;
    } else {
      cached.clear();
    }
  }
  return cached.c_str();
}

extern "C" struct nt_group* nt_group_table(int* count) {
  lib_thread_block* b = lib_thread_block_get();
  // Names and ids are refilled on each call, but gr_mem is left alone, so existing member lists
  // survive. Index 3 gets id 4, which matches NT_USERS_GID.
  for (int i = 0; i < NT_GROUP_COUNT; i++) {
    b->groups[i].gr_name = nt_security_group_name(i);
    b->groups[i].gr_passwd = "";
    b->groups[i].gr_gid = i + 1;
  }
  b->group_count = NT_GROUP_COUNT;
  if (count) *count = NT_GROUP_COUNT;
  return b->groups;
}
