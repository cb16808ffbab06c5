// Security start-up of the NT layer and the registration of accounts.
//
// User ids live in the registry under the server key: "Security\Users"
// holds "UIDSeed" (the last id handed out), "Usernames" maps each account
// to its id (a DWORD named by the account) and back ("UID%d" holding the
// account name).  New ids are handed out under a lock between processes:
// the volatile key "Security\Users\Lock", whose creator holds it.  The lock
// names its holder (computer and process), so a lock left behind by a
// process that died is taken over instead of blocking every later run.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "oslib/nt_security.h"
#include "oslib/nt_security_state.h"
#include "platform/error_codes.h"
#include "platform/host.h"

namespace ntsec {

namespace {

// Holds the state behind the security layer: one identity for the process, the lock that guards
// changes to it, and the table of replaceable system calls. nt_security_init fills the identity in
// order (computer, account, registry root, groups, authenticating machine), then registers the
// process account and enters it in the user table. Registration takes two locks: g_lock keeps out
// other threads, and the volatile registry key keeps out other processes. nt_security_term
// releases what start-up acquired and puts back an empty identity, after which start-up can run
// again.
identity g_identity;
// Recursive because nt_security_init holds it while calling nt_register_account, which locks it
// again.
std::recursive_mutex g_lock;

// Must stay above g_ops, which copies it: objects in one source file are initialised in the order
// they are defined.
const nt_security_ops kDefaults = nt_security_default_ops();
nt_security_ops g_ops = kDefaults;

// A REG_SZ value as text, or the Win32 code.
int read_string(pf_hkey root, const std::string& key, const char* name, std::string* out,
                uint32_t max) {
  pf_hkey k = nullptr;
  int rc = pf_reg_open_key(root, key.c_str(), PF_KEY_QUERY_VALUE, &k);
  if (rc != 0) return rc;
  std::string buf(max + 1, '\0');
  uint32_t size = max;
  uint32_t type = 0;
  rc = pf_reg_query_value(k, name, &type, buf.data(), &size);
  pf_reg_close_key(k);
  if (rc != 0) return rc;
  // A value of the wrong type is reported as a bad key and not as missing, so start-up fails on it
  // and does not fall back to a default.
  if (type != PF_REG_SZ && type != PF_REG_EXPAND_SZ) return PF_ERROR_BADKEY;
  buf.resize(size);
  size_t nul = buf.find('\0');
  if (nul != std::string::npos) buf.resize(nul);
  *out = buf;
  return 0;
}

int read_dword(pf_hkey key, const char* name, uint32_t* value) {
  unsigned char b[4];
  uint32_t size = 4, type = 0;
  int rc = pf_reg_query_value(key, name, &type, b, &size);
  if (rc != 0) return rc;
  // Both type and size must match before the four bytes are put together, lowest byte first,
  // whatever the byte order of the machine.
  if (type != PF_REG_DWORD || size != 4) return PF_ERROR_BADKEY;
  *value = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return 0;
}

int write_dword(pf_hkey key, const char* name, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return pf_reg_set_value(key, name, PF_REG_DWORD, b, 4);
}

int write_string(pf_hkey key, const char* name, const std::string& v) {
  // The size includes the ending null, as string values in the registry are stored with it.
  return pf_reg_set_value(key, name, PF_REG_SZ, v.c_str(), static_cast<uint32_t>(v.size() + 1));
}

// The registered id of an account, or -1.
int registered_id(pf_hkey usernames, const std::string& account) {
  uint32_t v = 0;
  // An id of 0 or one from NT_INVALID_UID up counts as not registered, so the account is given a
  // new one.
  if (read_dword(usernames, account.c_str(), &v) != 0 || v == 0 || v >= NT_INVALID_UID) return -1;
  return static_cast<int>(v);
}

std::string holder_text() {
  // The text is the computer name, a colon and the process id, such as "HOST1:4242". lock_is_stale
  // takes it apart again, so both must keep the same form.
  return g_identity.computer + ":" + std::to_string(static_cast<long>(getpid()));
}

// True when the lock key names a holder on this computer that no longer
// runs, or names none and is old enough that its creator cannot still be
// about to write its name.
bool lock_is_stale(pf_hkey users) {
  pf_hkey lock = nullptr;
  // A lock that cannot be opened, perhaps because it has just been released, is not called stale;
  // the caller simply tries again.
  if (pf_reg_open_key(users, "Lock", PF_KEY_READ, &lock) != 0) return false;
  char text[128] = {};
  uint32_t size = sizeof text - 1, type = 0;
  int rc = pf_reg_query_value(lock, "Holder", &type, text, &size);
  pf_reg_key_info info{};
  int info_rc = pf_reg_query_info(lock, &info);
  pf_reg_close_key(lock);
  // The creator makes the key first and writes its name second, so a lock without a holder may be
  // only moments old. It counts as stale when its last write is more than 10 seconds back.
  if (rc != 0) return info_rc == 0 && time(nullptr) - info.last_write_time > 10;
  std::string holder(text, strnlen(text, sizeof text));
  // The process id follows the last colon. Text without a colon is not a known holder, and the
  // lock is left alone.
  size_t colon = holder.rfind(':');
  if (colon == std::string::npos) return false;
  // A process id means something only on its own computer, so a lock held from another machine is
  // never judged stale by its holder.
  if (strcasecmp(holder.substr(0, colon).c_str(), g_identity.computer.c_str()) != 0) return false;
  long pid = strtol(holder.c_str() + colon + 1, nullptr, 10);
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH proves it
  // gone; a refusal for lack of permission means it is still running.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int take_lock(pf_hkey users) {
  // Makes up to 51 attempts with a 100 ms pause after each of the first 50 that finds the lock
  // held, about 5 seconds in all, then gives up with NT_SEC_LOCK_FAILED.
  for (int attempt = 0; attempt < 51; attempt++) {
    pf_hkey lock = nullptr;
    uint32_t disposition = 0;
    int rc = pf_reg_create_key(users, "Lock", nullptr, PF_REG_OPTION_VOLATILE, PF_KEY_ALL_ACCESS,
                               &lock, &disposition);
    // Creating a key that exists succeeds by opening it, so only the disposition tells the one
    // process that made the key, and so owns the lock, from those that must wait.
    if (rc == 0 && disposition == PF_REG_CREATED_NEW_KEY) {
      write_string(lock, "Holder", holder_text());
      pf_reg_close_key(lock);
      return 0;
    }
    if (rc == 0) pf_reg_close_key(lock);
    if (rc == 0 && lock_is_stale(users)) {
      pf_reg_delete_key(users, "Lock");
      continue;  // the dead holder's lock is gone: try again at once
    }
    if (attempt < 50) g_ops.sleep_ms(100);
  }
  return NT_SEC_LOCK_FAILED;
}

}  // namespace

identity& id() { return g_identity; }
std::recursive_mutex& table_lock() { return g_lock; }
const nt_security_ops& ops() { return g_ops; }

std::string server_key(const std::string& suffix) {
  // Each key of this layer sits below the server's own key, so g_identity.server has to be set
  // before this is called. An empty suffix gives the server key itself.
  std::string k = "SOFTWARE\\Quelmara\\Velora\\" + g_identity.server;
  if (!suffix.empty()) k += "\\" + suffix;
  return k;
}

}  // namespace ntsec

using namespace ntsec;

extern "C" void nt_security_set_ops(const nt_security_ops* o) {
  // Starts from the defaults each time, so replacements do not add up over calls: null restores
  // all of them, and a null member keeps the default for that call.
  g_ops = kDefaults;
  if (o == nullptr) return;
  if (o->process_account) g_ops.process_account = o->process_account;
  if (o->lookup_account) g_ops.lookup_account = o->lookup_account;
  if (o->lookup_sid) g_ops.lookup_sid = o->lookup_sid;
  if (o->logon) g_ops.logon = o->logon;
  if (o->close_token) g_ops.close_token = o->close_token;
  if (o->is_domain_controller) g_ops.is_domain_controller = o->is_domain_controller;
  if (o->dc_name) g_ops.dc_name = o->dc_name;
  if (o->sleep_ms) g_ops.sleep_ms = o->sleep_ms;
}

// Returns the id the account already has, or hands out the next one under the lock between
// processes. On failure *uid is NT_INVALID_UID; a caller that does not need the id may pass null.
extern "C" int nt_register_account(const char* account, int* uid) {
  int dummy = 0;
  if (uid == nullptr) uid = &dummy;
  *uid = NT_INVALID_UID;
  if (account == nullptr || *account == '\0') return PF_ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  pf_hkey users = nullptr;
  int rc = pf_reg_create_key(g_identity.root, server_key("Security\\Users").c_str(), nullptr,
                             PF_REG_OPTION_NON_VOLATILE, PF_KEY_ALL_ACCESS, &users, nullptr);
  if (rc != 0) return rc;
  pf_hkey names = nullptr;
  rc = pf_reg_create_key(users, "Usernames", nullptr, PF_REG_OPTION_NON_VOLATILE, PF_KEY_ALL_ACCESS,
                         &names, nullptr);
  if (rc != 0) {
    pf_reg_close_key(users);
    return rc;
  }
  std::string acct = account;
  // A registered account is answered without the lock between processes, so that lock is taken
  // only when an id may have to be written.
  int known = registered_id(names, acct);
  if (known > 0) {
    *uid = known;
    pf_reg_close_key(names);
    pf_reg_close_key(users);
    return 0;
  }
  rc = take_lock(users);
  if (rc != 0) {
    pf_reg_close_key(names);
    pf_reg_close_key(users);
    return rc;
  }
  // Another process may have registered the account while we waited.
  int result = 0;
  known = registered_id(names, acct);
  if (known > 0) {
    *uid = known;
  } else {
    uint32_t seed = 0;
    // Only a missing seed means a first registration. Any other read error stops here, since
    // starting again from 100 could hand out ids that are already in use.
    int seed_rc = read_dword(users, "UIDSeed", &seed);
    if (seed_rc == PF_ERROR_FILE_NOT_FOUND) seed = 100;  // first registration: ids from 101
    if (seed_rc != 0 && seed_rc != PF_ERROR_FILE_NOT_FOUND) {
      result = NT_SEC_WRITE_FAILED;
    } else if (seed + 1 >= NT_INVALID_UID) {
      result = NT_SEC_NO_NEW_UID;
    } else {
      uint32_t fresh = seed + 1;
      char uid_name[32];
      snprintf(uid_name, sizeof uid_name, "UID%u", fresh);
      // The seed is stored before the two account entries. If a later write fails the number is
      // lost, but it is not given to another account. With a seed of 100 the account gets 101, and
      // "UID101" leads back to it.
      if (write_dword(users, "UIDSeed", fresh) != 0 ||
          write_dword(names, acct.c_str(), fresh) != 0 ||
          write_string(names, uid_name, acct) != 0) {
        result = NT_SEC_WRITE_FAILED;
      } else {
        *uid = static_cast<int>(fresh);
      }
    }
  }
  // The lock is released on each path that took it, failures included. If the release fails the
  // call reports that, though entries already written stay in the registry.
  if (pf_reg_delete_key(users, "Lock") != 0) {
    result = NT_SEC_LOCK_FAILED;
    *uid = NT_INVALID_UID;
  }
  pf_reg_close_key(names);
  pf_reg_close_key(users);
  if (result != 0) *uid = NT_INVALID_UID;
  return result;
}

extern "C" int nt_security_init(void) {
  const char* server = getenv("QUELMARASERVER");
  if (server == nullptr) return NT_SEC_NO_SERVER;
  // The server name is one key name: it may not reach other keys.
  if (*server == '\0' || strchr(server, '\\') != nullptr) return PF_ERROR_INVALID_NAME;
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // A second call returns at once. The flag is set as the last step, so a start-up that failed
  // part way runs again from the beginning.
  if (g_identity.initialised) return 0;
  identity& me = g_identity;
  me.server = server;

  char buf[PF_MAX_COMPUTERNAME_LENGTH + 1];
  uint32_t n = sizeof buf;
  int rc = pf_get_computer_name(buf, &n);
  if (rc != 0) return rc;
  me.computer = buf;
  me.computer_unc = "\\\\" + me.computer;
  char user[256], domain[256];
  rc = g_ops.process_account(user, sizeof user, domain, sizeof domain);
  if (rc != 0) return rc;
  me.user = user;
  me.domain = domain;

  std::string regmachine;
  // This value is read from the local registry, because it is what decides where the rest of the
  // security keys are read. Its absence is normal and means the local machine.
  rc =
      read_string(PF_HKEY_LOCAL_MACHINE, server_key("Environment"), "REGMACHINE", &regmachine, 520);
  if (rc != 0 && rc != PF_ERROR_FILE_NOT_FOUND) return rc;
  me.root = PF_HKEY_LOCAL_MACHINE;
  me.remote_root = false;
  // A value that names this computer, with or without the leading backslashes and in any case,
  // also means the local registry, so no remote connection is made.
  if (rc == 0 && !regmachine.empty() &&
      strcasecmp(regmachine.c_str(), me.computer_unc.c_str()) != 0 &&
      strcasecmp(regmachine.c_str(), me.computer.c_str()) != 0) {
    pf_hkey remote = nullptr;
    rc = pf_reg_connect(regmachine.c_str(), PF_HKEY_LOCAL_MACHINE, &remote);
    if (rc != 0) return rc;
    me.root = remote;
    me.remote_root = true;
  }

  // Group names.  A machine without the group keys uses the default names
  // with the computer as their domain, so that local accounts work.
  static const char* const kGroupKeys[4] = {"QMDBSA Group", "QMDBSSO Group", "QMAAO Group",
                                            "QMUSERS Group"};
  static const char* const kGroupDefaults[4] = {"QMDBSA", "QMDBSSO", "QMAAO", "QMUSERS"};
  for (int i = 0; i < 4; i++) {
    std::string name;
    rc = read_string(me.root, server_key(std::string("Security\\") + kGroupKeys[i]), "Name", &name,
                     260);
    // A missing or empty name takes the default; any other error ends start-up, so a registry that
    // cannot be read is not mistaken for one without groups.
    if (rc == PF_ERROR_FILE_NOT_FOUND || (rc == 0 && name.empty())) {
      name = kGroupDefaults[i];
    } else if (rc != 0) {
      return rc;
    }
    me.groups[i] = name;
    // The domain is read from the first group's key only and serves all four groups.
    if (i == 0) {
      std::string gd;
      rc = read_string(me.root, server_key(std::string("Security\\") + kGroupKeys[0]), "Domain",
                       &gd, 260);
      if (rc == PF_ERROR_FILE_NOT_FOUND || (rc == 0 && gd.empty())) {
        gd = me.computer;
      } else if (rc != 0) {
        return rc;
      }
      me.group_domain = gd;
    }
  }

  // Decides who authenticates accounts. auth_machine stays empty when the group domain is this
  // computer, or when this machine is a controller of that domain; otherwise it names the
  // configured server or a domain controller.
  me.auth_machine.clear();
  me.accounts_local = false;
  if (strcasecmp(me.computer.c_str(), me.group_domain.c_str()) == 0) {
    me.accounts_local = true;
  } else if (strcasecmp(me.domain.c_str(), me.group_domain.c_str()) == 0 &&
             g_ops.is_domain_controller()) {
    // This machine authenticates the domain itself.
  } else {
    std::string das;
    // The configured server comes from the local registry even when the other keys are remote. A
    // failed read or an empty value leads to asking for a domain controller.
    rc = read_string(PF_HKEY_LOCAL_MACHINE, server_key("Environment"),
                     "Domain Authentication Server", &das, 16);
    if (rc == 0 && !das.empty()) {
      me.auth_machine = das;
    } else {
      char dc[256];
      rc = g_ops.dc_name(me.group_domain.c_str(), dc, sizeof dc);
      if (rc != 0) return rc;
      me.auth_machine = dc;
    }
  }

  table_free_all();
  // The buckets start as null pointers. The table has to exist before table_enter adds the process
  // user below.
  me.table = static_cast<user_record**>(calloc(kBuckets, sizeof(user_record*)));
  if (me.table == nullptr) return NT_SEC_NO_MEMORY;

  int uid = NT_INVALID_UID;
  // The account is registered under its domain and user name joined by a backslash, such as
  // "DOM\ann", so the same user name in two domains gets two ids.
  rc = nt_register_account((me.domain + "\\" + me.user).c_str(), &uid);
  if (rc != 0) {
    table_free_all();
    return rc;
  }
  user_record* r = nullptr;
  rc = table_enter(me.user, me.domain, uid, &r);
  if (rc != 0) {
    table_free_all();
    return rc;
  }
  // At start the current user is the process user, and both point at the same record in the table.
  me.process_user = r;
  me.current_user = r;
  me.initialised = true;
  return 0;
}

extern "C" int nt_security_term(void) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  table_free_all();
  // Only a root opened by pf_reg_connect is closed; the local root is a predefined key. This must
  // come before the identity is reset, which drops the handle.
  if (g_identity.remote_root) pf_reg_close_key(g_identity.root);
  g_identity = identity{};
  nt_free_string_lists();
  return 0;
}

// The text belongs to g_identity, so callers should copy it if they need it beyond
// nt_security_term. Before start-up it is "".
extern "C" const char* nt_security_user(void) { return g_identity.user.c_str(); }
extern "C" const char* nt_security_domain(void) { return g_identity.domain.c_str(); }
extern "C" const char* nt_security_group_name(int i) {
  // An index outside 0 to 3 gives "" and not null, so the result can be used as text without a
  // check.
  return i >= 0 && i < 4 ? g_identity.groups[i].c_str() : "";
}
extern "C" const char* nt_security_group_domain(void) { return g_identity.group_domain.c_str(); }
extern "C" const char* nt_security_auth_machine(void) { return g_identity.auth_machine.c_str(); }
extern "C" int nt_security_accounts_local(void) { return g_identity.accounts_local ? 1 : 0; }
extern "C" pf_hkey nt_security_root(void) { return g_identity.root; }
