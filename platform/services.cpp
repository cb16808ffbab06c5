// The service control manager over the registry store: manager and service
// handles, the access check, deletion marks and the removal of a marked
// service (services.h says what callers may rely on).
#include "platform/services.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/registry_names.h"
#include "platform/security.h"
#include "platform/services_text.h"

namespace {

constexpr uint32_t kHandleMagic = 0x5343484eu;  // "SCHN"
constexpr const char* kDeletePending = "DeletePending";
constexpr const char* kAdministrators = "Administrators";
constexpr const char* kEveryoneSid = "S-1-1-0";

// Rights granted to callers that are no administrators.
constexpr uint32_t kManagerReadRights = PF_SC_MANAGER_CONNECT | PF_SC_MANAGER_ENUMERATE_SERVICE |
                                        PF_SC_MANAGER_QUERY_LOCK_STATUS | PF_READ_CONTROL;
constexpr uint32_t kServiceReadRights = PF_SERVICE_QUERY_CONFIG | PF_SERVICE_QUERY_STATUS |
                                        PF_SERVICE_ENUMERATE_DEPENDENTS | PF_SERVICE_INTERROGATE |
                                        PF_SERVICE_USER_DEFINED_CONTROL | PF_READ_CONTROL;

enum class Kind { manager, service };

}  // namespace

struct pf_sc_handle_rec {
  uint32_t magic;
  Kind kind;
  std::string machine;  // as given to pf_open_sc_manager ("" for this one)
  uint32_t granted;
  bool admin;           // the caller administers the manager
  std::string service;  // a service handle's name, as the caller gave it
  std::string count_key;
};

namespace {

std::mutex g_mu;
// Never destroyed: handles left open at exit are reclaimed with the process.
std::set<pf_sc_handle>& handles() {
  static auto* s = new std::set<pf_sc_handle>;
  return *s;
}
// Open service handles of this process, by machine and folded service name.
std::map<std::string, int>& open_counts() {
  static auto* m = new std::map<std::string, int>;
  return *m;
}

int done(uint32_t code) { return pf::fail(code); }
pf_sc_handle fail_handle(uint32_t code) {
  pf::fail(code);
  return nullptr;
}

// Looks a handle up; copies it so the lock is not held during store work.
bool find_handle(pf_sc_handle h, Kind kind, pf_sc_handle_rec* copy) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (h == nullptr || handles().count(h) == 0 || h->magic != kHandleMagic || h->kind != kind) {
    return false;
  }
  *copy = *h;
  return true;
}

// Closes a registry key when it goes out of scope, keeping the last error
// that the failing call being returned from has set.
struct Key {
  pf_hkey h = nullptr;
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h) {
      uint32_t last = pf_get_last_error();
      pf_reg_close_key(h);
      pf_set_last_error(last);
    }
  }
};

int open_root(const std::string& machine, Key* root) {
  return pf_reg_connect(machine.empty() ? nullptr : machine.c_str(), PF_HKEY_LOCAL_MACHINE,
                        &root->h);
}

std::string service_path(const std::string& name) {
  return std::string(PF_SERVICES_KEY) + "\\" + name;
}

// ---- who the caller is ---------------------------------------------------------

struct Caller {
  uint32_t uid = 0;
  std::set<std::string> sids;  // upper-cased: user, primary group, other groups
};

std::string upper(std::string s) { return pf::reg::fold(s); }

bool caller_identity(Caller* out) {
  pf_token* token = nullptr;
  if (pf_open_process_token(&token) != 0) return false;
  pf_token_info info;
  int rc = pf_get_token_info(token, &info);
  pf_close_token(token);
  if (rc != 0) return false;
  out->uid = info.user.uid;
  std::string user_sid = info.user.sid;
  out->sids.insert(upper(user_sid));
  out->sids.insert(upper(info.group_sid));
  // A group's SID is the user's with "-2-<gid>" for its "-1-<uid>".
  std::string tail = "-1-" + std::to_string(info.user.uid);
  if (user_sid.size() > tail.size() &&
      user_sid.compare(user_sid.size() - tail.size(), tail.size(), tail) == 0) {
    std::string prefix = user_sid.substr(0, user_sid.size() - tail.size());
    int n = getgroups(0, nullptr);
    if (n > 0) {
      std::vector<gid_t> groups((size_t)n);
      n = getgroups(n, groups.data());
      for (int i = 0; i < n; i++) {
        out->sids.insert(upper(prefix + "-2-" + std::to_string((unsigned long)groups[(size_t)i])));
      }
    }
  }
  return true;
}

bool entry_matches(const std::string& entry, const Caller& caller) {
  std::string e = upper(entry);
  if (e == kEveryoneSid) return true;
  if (e.compare(0, 2, "S-") == 0) return caller.sids.count(e) != 0;
  pf_account acct;
  if (pf_lookup_account_name(nullptr, entry.c_str(), &acct) != 0) return false;
  return caller.sids.count(upper(acct.sid)) != 0;
}

// Reads an Administrators value.  1 listed, 0 not listed, -1 no value; a
// value of another type or that cannot be read lists nobody.
int listed_in(pf_hkey key, const Caller& caller) {
  uint32_t type = 0, size = 0;
  int rc = pf_reg_query_value(key, kAdministrators, &type, nullptr, &size);
  if (rc == PF_ERROR_FILE_NOT_FOUND) return -1;
  if (rc != 0) return 0;
  std::vector<char> data(size ? size : 1);
  if (pf_reg_query_value(key, kAdministrators, &type, data.data(), &size) != 0) return 0;
  std::vector<std::string> entries;
  if (!pf::sc::parse_principals(data.data(), size, type, &entries)) return 0;
  for (const auto& e : entries) {
    if (entry_matches(e, caller)) return 1;
  }
  return 0;
}

// The owner of the store's directory administers a manager without a list.
bool owns_store(const Caller& caller) {
  char dir[4096];
  if (pf_reg_store_dir(dir, sizeof dir) != 0) return false;
  struct stat st;
  if (stat(dir, &st) != 0) return false;
  return (uint32_t)st.st_uid == caller.uid;
}

bool manager_admin(pf_hkey root, const Caller& caller) {
  Key key;
  if (pf_reg_open_key(root, PF_SERVICE_MANAGER_KEY, PF_KEY_READ, &key.h) == 0) {
    int listed = listed_in(key.h, caller);
    if (listed >= 0) return listed == 1;
  }
  return owns_store(caller);
}

// Generic rights to specific ones; MAXIMUM_ALLOWED to what is granted.
uint32_t map_rights(uint32_t asked, uint32_t granted, uint32_t all, uint32_t read, uint32_t write,
                    uint32_t execute) {
  uint32_t r = asked & ~(PF_GENERIC_ALL | PF_GENERIC_READ | PF_GENERIC_WRITE | PF_GENERIC_EXECUTE |
                         PF_MAXIMUM_ALLOWED);
  if (asked & PF_GENERIC_ALL) r |= all;
  if (asked & PF_GENERIC_READ) r |= read;
  if (asked & PF_GENERIC_WRITE) r |= write;
  if (asked & PF_GENERIC_EXECUTE) r |= execute;
  if (asked & PF_MAXIMUM_ALLOWED) r |= granted;
  return r;
}

// ---- deletion marks --------------------------------------------------------------

bool read_small_file(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  out->clear();
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, (size_t)n);
    if (out->size() > 65536) break;
  }
  close(fd);
  return !out->empty();
}

bool start_time_of(uint32_t pid, uint64_t* out) {
  std::string line;
  if (!read_small_file("/proc/" + std::to_string(pid) + "/stat", &line)) return false;
  return pf::sc::parse_proc_start_time(line, out);
}

pf::sc::Marker my_marker() {
  pf::sc::Marker m;
  m.pid = (uint32_t)getpid();
  uint64_t t = 0;
  if (start_time_of(m.pid, &t)) m.start_time = t;
  return m;
}

bool same_marker(const pf::sc::Marker& a, const pf::sc::Marker& b) {
  return a.pid == b.pid && a.start_time == b.start_time;
}

// A mark whose process still runs.  Without a process table the process
// signal test decides alone.
bool marker_alive(const pf::sc::Marker& m) {
  uint64_t t = 0;
  if (start_time_of(m.pid, &t)) return t == m.start_time;
  if (kill((pid_t)m.pid, 0) == 0 || errno == EPERM) return true;
  return false;
}

enum class Mark { none, mine, alive, stale };

// The deletion mark of an open service key.
Mark mark_of(pf_hkey service) {
  Key mark;
  if (pf_reg_open_key(service, kDeletePending, PF_KEY_READ, &mark.h) != 0) return Mark::none;
  pf_reg_key_info info;
  pf::sc::Marker m;
  if (pf_reg_query_info(mark.h, &info) != 0 || !pf::sc::parse_marker(info.key_class, &m)) {
    return Mark::stale;  // a mark without a readable owner
  }
  if (same_marker(m, my_marker())) return Mark::mine;
  return marker_alive(m) ? Mark::alive : Mark::stale;
}

// Deletes a key with all its subkeys.  0, or a registry code.
int delete_tree(pf_hkey parent, const std::string& name, int depth = 0) {
  if (depth > 64) return PF_ERROR_BADKEY;
  {
    Key key;
    int rc = pf_reg_open_key(parent, name.c_str(), PF_KEY_ALL_ACCESS, &key.h);
    if (rc == PF_ERROR_FILE_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    for (;;) {
      char sub[PF_REG_MAX_KEY_NAME + 1];
      uint32_t size = sizeof sub;
      rc = pf_reg_enum_key(key.h, 0, sub, &size);
      if (rc == PF_ERROR_NO_MORE_ITEMS) break;
      if (rc != 0) return rc;
      if ((rc = delete_tree(key.h, sub, depth + 1)) != 0) return rc;
    }
  }
  int rc = pf_reg_delete_key(parent, name.c_str());
  return rc == PF_ERROR_FILE_NOT_FOUND ? 0 : rc;
}

// Removes a service: its Type value first, so that what a failure leaves
// behind is no service, then the key tree.
int remove_service(const std::string& machine, const std::string& name) {
  Key root, services;
  int rc = open_root(machine, &root);
  if (rc != 0) return rc;
  if ((rc = pf_reg_open_key(root.h, PF_SERVICES_KEY, PF_KEY_ALL_ACCESS, &services.h)) != 0) {
    return rc;
  }
  {
    Key service;
    rc = pf_reg_open_key(services.h, name.c_str(), PF_KEY_ALL_ACCESS, &service.h);
    if (rc == PF_ERROR_FILE_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    rc = pf_reg_delete_value(service.h, "Type");
    if (rc != 0 && rc != PF_ERROR_FILE_NOT_FOUND) return rc;
  }
  return delete_tree(services.h, name);
}

// Whether an open key is a service: it has a 4-byte REG_DWORD Type.
bool is_service(pf_hkey key) {
  uint32_t type = 0, value = 0, size = sizeof value;
  return pf_reg_query_value(key, "Type", &type, &value, &size) == 0 && type == PF_REG_DWORD &&
         size == 4;
}

bool valid_service_name(const char* name) {
  size_t n = strlen(name);
  if (n == 0 || n > PF_SERVICE_NAME_MAX) return false;
  return strchr(name, '\\') == nullptr && strchr(name, '/') == nullptr;
}

std::string count_key_of(const std::string& machine, const std::string& name) {
  std::string m = machine;
  while (!m.empty() && m[0] == '\\') m.erase(0, 1);
  return upper(m) + '\n' + upper(name);
}

pf_sc_handle new_handle(const pf_sc_handle_rec& rec) {
  pf_sc_handle h = new pf_sc_handle_rec(rec);
  h->magic = kHandleMagic;
  std::lock_guard<std::mutex> lock(g_mu);
  handles().insert(h);
  if (h->kind == Kind::service) open_counts()[h->count_key]++;
  return h;
}

}  // namespace

// ---- the API ---------------------------------------------------------------------

extern "C" pf_sc_handle pf_open_sc_manager(const char* machine, const char* database,
                                           uint32_t access) {
  if (database != nullptr && *database != '\0' &&
      upper(database) != upper(PF_SERVICES_ACTIVE_DATABASE)) {
    return fail_handle(PF_ERROR_DATABASE_DOES_NOT_EXIST);
  }
  std::string m = machine ? machine : "";
  Key root;
  int rc = open_root(m, &root);
  if (rc != 0) return fail_handle((uint32_t)rc);
  Caller caller;
  if (!caller_identity(&caller)) return fail_handle(PF_ERROR_ACCESS_DENIED);
  bool admin = manager_admin(root.h, caller);
  uint32_t granted = admin ? PF_SC_MANAGER_ALL_ACCESS : kManagerReadRights;
  uint32_t asked =
      map_rights(
          access, granted, PF_SC_MANAGER_ALL_ACCESS,
          PF_READ_CONTROL | PF_SC_MANAGER_ENUMERATE_SERVICE | PF_SC_MANAGER_QUERY_LOCK_STATUS,
          PF_READ_CONTROL | PF_SC_MANAGER_CREATE_SERVICE | PF_SC_MANAGER_MODIFY_BOOT_CONFIG,
          PF_READ_CONTROL | PF_SC_MANAGER_CONNECT | PF_SC_MANAGER_LOCK) |
      PF_SC_MANAGER_CONNECT;
  if ((asked & ~granted) != 0) return fail_handle(PF_ERROR_ACCESS_DENIED);
  pf_sc_handle_rec rec{0, Kind::manager, m, asked, admin, std::string(), std::string()};
  pf_sc_handle h = new_handle(rec);
  pf::fail(0);
  return h;
}

extern "C" pf_sc_handle pf_open_service(pf_sc_handle manager, const char* name, uint32_t access) {
  pf_sc_handle_rec mgr;
  if (!find_handle(manager, Kind::manager, &mgr)) return fail_handle(PF_ERROR_INVALID_HANDLE);
  if (name == nullptr) return fail_handle(PF_ERROR_INVALID_PARAMETER);
  if (!valid_service_name(name)) return fail_handle(PF_ERROR_INVALID_NAME);
  // The longest service name is one byte more than a key name can hold.
  if (strlen(name) > PF_REG_MAX_KEY_NAME) return fail_handle(PF_ERROR_SERVICE_DOES_NOT_EXIST);
  bool service_admin = mgr.admin;
  {
    Key root, service;
    int rc = open_root(mgr.machine, &root);
    if (rc != 0) return fail_handle((uint32_t)rc);
    rc = pf_reg_open_key(root.h, service_path(name).c_str(), PF_KEY_READ, &service.h);
    if (rc == PF_ERROR_FILE_NOT_FOUND) return fail_handle(PF_ERROR_SERVICE_DOES_NOT_EXIST);
    if (rc != 0) return fail_handle((uint32_t)rc);
    bool has_type = is_service(service.h);
    if (mark_of(service.h) == Mark::stale) {
      // Its deleter ended without closing, or during the removal: finish
      // the removal now.
      remove_service(mgr.machine, name);
      return fail_handle(PF_ERROR_SERVICE_DOES_NOT_EXIST);
    }
    if (!has_type) return fail_handle(PF_ERROR_SERVICE_DOES_NOT_EXIST);
    Caller caller;
    if (!caller_identity(&caller)) return fail_handle(PF_ERROR_ACCESS_DENIED);
    int listed = listed_in(service.h, caller);
    if (listed >= 0) service_admin = listed == 1;
  }
  uint32_t granted = service_admin ? PF_SERVICE_ALL_ACCESS : kServiceReadRights;
  uint32_t asked = map_rights(access, granted, PF_SERVICE_ALL_ACCESS,
                              PF_READ_CONTROL | PF_SERVICE_QUERY_CONFIG | PF_SERVICE_QUERY_STATUS |
                                  PF_SERVICE_INTERROGATE | PF_SERVICE_ENUMERATE_DEPENDENTS,
                              PF_READ_CONTROL | PF_SERVICE_CHANGE_CONFIG,
                              PF_READ_CONTROL | PF_SERVICE_START | PF_SERVICE_STOP |
                                  PF_SERVICE_PAUSE_CONTINUE | PF_SERVICE_USER_DEFINED_CONTROL);
  if ((asked & ~granted) != 0) return fail_handle(PF_ERROR_ACCESS_DENIED);
  pf_sc_handle_rec rec{
      0, Kind::service, mgr.machine, asked, mgr.admin, name, count_key_of(mgr.machine, name)};
  pf_sc_handle h = new_handle(rec);
  pf::fail(0);
  return h;
}

extern "C" int pf_delete_service(pf_sc_handle service) {
  pf_sc_handle_rec svc;
  if (!find_handle(service, Kind::service, &svc)) return done(PF_ERROR_INVALID_HANDLE);
  if ((svc.granted & PF_DELETE) == 0) return done(PF_ERROR_ACCESS_DENIED);
  Key root, key, mark;
  int rc = open_root(svc.machine, &root);
  if (rc != 0) return done((uint32_t)rc);
  rc = pf_reg_open_key(root.h, service_path(svc.service).c_str(), PF_KEY_ALL_ACCESS, &key.h);
  if (rc == PF_ERROR_FILE_NOT_FOUND) return done(PF_ERROR_SERVICE_MARKED_FOR_DELETE);
  if (rc != 0) return done((uint32_t)rc);
  if (!is_service(key.h)) return done(PF_ERROR_SERVICE_MARKED_FOR_DELETE);
  // Creating the mark is atomic: of two deleters exactly one makes it.
  std::string marker = pf::sc::format_marker(my_marker());
  uint32_t disposition = 0;
  rc = pf_reg_create_key(key.h, kDeletePending, marker.c_str(), PF_REG_OPTION_NON_VOLATILE,
                         PF_KEY_READ, &mark.h, &disposition);
  if (rc == PF_ERROR_KEY_DELETED) return done(PF_ERROR_SERVICE_MARKED_FOR_DELETE);
  if (rc != 0) return done((uint32_t)rc);
  if (disposition != PF_REG_CREATED_NEW_KEY) return done(PF_ERROR_SERVICE_MARKED_FOR_DELETE);
  return done(0);
}

extern "C" int pf_close_service_handle(pf_sc_handle handle) {
  pf_sc_handle_rec rec;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (handle == nullptr || handles().erase(handle) == 0 || handle->magic != kHandleMagic) {
      return done(PF_ERROR_INVALID_HANDLE);
    }
    rec = *handle;
    handle->magic = 0;
    delete handle;
    if (rec.kind == Kind::service) {
      auto it = open_counts().find(rec.count_key);
      if (it != open_counts().end() && --it->second == 0) {
        open_counts().erase(it);
        last = true;
      }
    }
  }
  if (last) {
    // The last handle of the process that marked the service removes it.  A
    // removal that fails leaves the mark, which the next opener finds stale.
    Key root, service;
    if (open_root(rec.machine, &root) == 0 &&
        pf_reg_open_key(root.h, service_path(rec.service).c_str(), PF_KEY_READ, &service.h) == 0 &&
        mark_of(service.h) == Mark::mine) {
      pf_reg_close_key(service.h);
      service.h = nullptr;
      remove_service(rec.machine, rec.service);
    }
  }
  return done(0);
}
