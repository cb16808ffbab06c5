// The registry store over the file system.
//
// Layout under the store directory:
//   HKLM/                    the local HKEY_LOCAL_MACHINE
//   HKCU/<user>/             HKEY_CURRENT_USER of each OS account (mode 0700)
//   machines/<NAME>/HKLM/    another machine's HKEY_LOCAL_MACHINE
// A key is a directory holding "meta" (its record: name, class, volatility,
// boot identity), one directory per subkey and one file per value, named as
// registry_names.h says.  Keys are created complete in a temporary directory
// and renamed into place without replacing, which makes creation atomic;
// values are written to a temporary file and renamed over the old one;
// deletion renames the key aside first.  Entries beginning with '.' are
// scratch and never names.
#include "platform/registry.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/host.h"
#include "platform/last_error.h"
#include "platform/registry_names.h"
#include "platform/registry_record.h"

// Keeps registry keys as directories and values as record files, and serves them through the
// pf_reg functions. A call turns its handle into a KeyRef, checks that the key behind it is still
// live where that is needed, and then walks or changes the entries below it. Keys and values are
// not cached in memory, so each call looks at the disk again. New keys and values are written
// under a scratch name and renamed into place, so readers meet whole records. Volatile keys carry
// a boot id and count as gone once it no longer matches.
struct pf_hkey_rec {
  // Holds kKeyMagic while the handle is open and is cleared just before the record is freed.
  uint32_t magic;
  std::string dir;  // the key's directory
  bool is_root;     // a tree root (no meta file of its own)
  // Rights given to the handle when it was made; resolve copies them into the KeyRef for later
  // checks.
  uint32_t access;
};

namespace {

using pf::reg::Record;
constexpr uint32_t kKeyMagic = 0x514b4559;  // "QKEY"

// ---- small file helpers ---------------------------------------------------

std::string unique_suffix() {
  // The process id keeps processes apart and the counter keeps calls within one process apart. The
  // random seed covers scratch names left behind by an earlier process that had the same id.
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return ((uint64_t)rd() << 32) ^ rd();
  }();
  char buf[64];
  snprintf(buf, sizeof buf, "%ld.%llu.%llx", (long)getpid(),
           (unsigned long long)counter.fetch_add(1),
           (unsigned long long)(seed ^ (uint64_t)counter.load() * 0x9e3779b97f4a7c15ull));
  return buf;
}

// dir + "/" + name.
std::string join(const std::string& dir, const std::string& name) {
  std::string r;
  r.reserve(dir.size() + 1 + name.size());
  r.append(dir);
  r.push_back('/');
  r.append(name);
  return r;
}

// lstat does not follow links, so a link to a directory does not count.
bool is_real_dir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads a whole regular file (not through a link), at most `limit` bytes.
// 0, or an errno value (EFBIG when it is larger).
int read_file(const std::string& path, size_t limit, std::string* out) {
  // A link as the last path component fails with ELOOP, which read_value_file reports as
  // corruption.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return EINVAL;
  }
  if ((size_t)st.st_size > limit) {
    close(fd);
    return EFBIG;
  }
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return e;
    }
    if (n == 0) break;
    out->append(buf, (size_t)n);
    // The limit is tested again while reading, because files under /proc report size 0 and a file
    // may grow after fstat.
    if (out->size() > limit) {
      close(fd);
      return EFBIG;
    }
  }
  close(fd);
  return 0;
}

// Writes bytes to a new file created exclusively (never through a link).
int write_new_file(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      unlink(path.c_str());
      return e;
    }
    done += (size_t)n;
  }
  // close can report a write error that came late, so it counts as part of the write and the file
  // is removed.
  if (close(fd) != 0) {
    int e = errno;
    unlink(path.c_str());
    return e;
  }
  return 0;
}

// rename() that never replaces an existing target.
int rename_noreplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /*NOREPLACE*/) == 0) {
    return 0;
  }
  // ENOSYS means the kernel lacks the call and EINVAL that the file system lacks the flag; only
  // these go on to the fallback. Other errors, EEXIST among them, are final.
  if (errno != ENOSYS && errno != EINVAL) return errno;
#endif
  // Fallback: a key directory is never empty, so rename() onto an existing
  // one fails with ENOTEMPTY or EEXIST.
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  // Both ways of finding the target taken give EEXIST, the code create_one tests for.
  return errno == ENOTEMPTY ? EEXIST : errno;
}

// Errors are ignored. Callers pass scratch paths only, and whatever cannot be removed stays under
// a dot name that the listings skip.
void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// ENOENT has no case of its own here; callers for which it means a deleted key or value test for
// it first.
uint32_t io_code(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case EROFS: return PF_ERROR_ACCESS_DENIED;
    case ENOMEM: return PF_ERROR_OUTOFMEMORY;
    default: return PF_ERROR_REGISTRY_IO_FAILED;
  }
}

// ---- boot identity ----------------------------------------------------------

std::mutex g_boot_mu;
// This and the flag below are guarded by g_boot_mu.
std::string g_boot_override;
bool g_boot_overridden = false;

std::string boot_id() {
  std::lock_guard<std::mutex> lock(g_boot_mu);
  if (g_boot_overridden) return g_boot_override;
  // The machine's own id is read once, at the first call without an override, and kept for the
  // life of the process.
  static std::string real = [] {
    std::string s;
    if (read_file("/proc/sys/kernel/random/boot_id", 4096, &s) == 0) {
      while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
      if (!s.empty()) return s;
    }
    // Without the kernel's boot id, the boot time serves.
    std::string stat;
    if (read_file("/proc/stat", 1 << 20, &stat) == 0) {
      // The leading newline makes the search match only at a line start. The line "btime
      // 1700000000" is returned whole, without its newline.
      size_t p = stat.find("\nbtime ");
      if (p != std::string::npos) {
        size_t e = stat.find('\n', p + 1);
        return stat.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
      }
    }
    return std::string("unknown-boot");
  }();
  return real;
}

// ---- store locations --------------------------------------------------------

// The store's directory, or "" when the user has no home: there is no
// fallback to a shared directory, where another user could plant a store.
std::string store_dir() {
  const char* env = getenv("QUELMARA_REGISTRY");
  // QUELMARA_REGISTRY wins over the home directory; set but empty, it counts as not set.
  if (env != nullptr && *env != '\0') return env;
  const char* home = getenv("HOME");
  std::string h;
  if (home != nullptr && *home != '\0') {
    h = home;
  } else {
    // With HOME missing or empty, the home directory comes from the account record of the
    // effective user.
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir &&
        *res->pw_dir != '\0') {
      h = res->pw_dir;
    } else {
      return "";
    }
  }
  return h + "/.quelmara/registry";
}

// 0 when the store may be used: it does not exist yet (it is made 0700), or
// it is a directory of this user that nobody else can write.  A store of
// another user, or one others can write, could hand this user planted
// server entries and settings.
int store_check(const std::string& store) {
  if (store.empty()) return PF_ERROR_PATH_NOT_FOUND;
  struct stat st;
  // stat follows a link, so it is the directory behind it that must pass the owner and mode tests.
  if (stat(store.c_str(), &st) != 0) return errno == ENOENT ? 0 : PF_ERROR_ACCESS_DENIED;
  // Mode 0755 passes, for example, while 0775 is refused because the group may write.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return PF_ERROR_ACCESS_DENIED;
  }
  return 0;
}

std::string user_dir_name() {
  char name[256];
  uint32_t size = sizeof name;
  if (pf_get_user_name(name, &size) != 0) return "UNKNOWN";
  return pf::reg::escape_folded(name);
}

// Creates the store directory and a tree root on first write.
int ensure_dir_chain(const std::string& store, const std::string& root, mode_t leaf_mode) {
  std::error_code ec;
  // A new store gets its mode set explicitly, since create_directories obeys the umask: under
  // umask 002 the directory would come out as 0775, and store_check would refuse it on the next
  // call.
  if (!std::filesystem::exists(store, ec)) {
    std::filesystem::create_directories(store, ec);
    if (ec) return io_code(ec.value());
    chmod(store.c_str(), 0700);
  }
  // An existing root is left alone and keeps the mode it has.
  if (is_real_dir(root)) return 0;
  std::filesystem::create_directories(root, ec);
  // Another process may have made the directory at the same moment; if a real directory is there,
  // that is as good as success.
  if (ec && !is_real_dir(root)) return io_code(ec.value());
  // Only HKEY_CURRENT_USER passes a mode, 0700; 0 leaves what the umask gave.
  if (leaf_mode != 0) chmod(root.c_str(), leaf_mode);
  return is_real_dir(root) ? 0 : PF_ERROR_REGISTRY_IO_FAILED;
}

// ---- handles ------------------------------------------------------------------

std::mutex g_handles_mu;
// Callers must hold g_handles_mu while they use the set.
std::set<pf_hkey_rec*>& handles() {
  // Never destroyed: what is open at exit is reclaimed with the process,
  // and stays reachable until then.
  static auto* s = new std::set<pf_hkey_rec*>;
  return *s;
}

// A copy of what a call needs from its handle, so the call can go on even if another thread closes
// the handle meanwhile.
struct KeyRef {
  std::string dir;
  bool is_root = false;
  uint32_t access = 0;
  std::string root_to_create;  // a predefined root's directory, made on write
  std::string store;
  mode_t root_mode = 0;
};

int resolve(pf_hkey key, KeyRef* ref) {
  if (key == PF_HKEY_LOCAL_MACHINE || key == PF_HKEY_CURRENT_USER) {
    ref->store = store_dir();
    if (int rc = store_check(ref->store)) return rc;
    if (key == PF_HKEY_LOCAL_MACHINE) {
      ref->dir = ref->store + "/HKLM";
    } else {
      ref->dir = ref->store + "/HKCU/" + user_dir_name();
      ref->root_mode = 0700;
    }
    ref->is_root = true;
    ref->access = PF_KEY_ALL_ACCESS;
    ref->root_to_create = ref->dir;
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_handles_mu);
  // The set is searched before key is dereferenced, so a closed or invalid pointer is refused
  // without touching its memory. Predefined roots other than the two above are not in the set and
  // end here as well.
  if (key == nullptr || handles().count(key) == 0 || key->magic != kKeyMagic) {
    return PF_ERROR_INVALID_HANDLE;
  }
  ref->dir = key->dir;
  ref->is_root = key->is_root;
  ref->access = key->access;
  return 0;
}

// The record belongs to the handle set until pf_reg_close_key takes it out and deletes it.
pf_hkey new_handle(const std::string& dir, bool is_root, uint32_t access) {
  pf_hkey h = new pf_hkey_rec{kKeyMagic, dir, is_root, access};
  std::lock_guard<std::mutex> lock(g_handles_mu);
  handles().insert(h);
  return h;
}

// ---- keys -------------------------------------------------------------------

enum class KeyState { ok, missing, stale, damaged };

struct KeyMeta {
  std::string name;
  std::string key_class;
  bool is_volatile = false;
};

// A directory is a key only through its meta record. Without the directory or the meta file it is
// missing; a volatile key from another boot is stale; whatever else cannot be read as a key is
// damaged. meta is filled in only for ok.
KeyState key_state(const std::string& dir, KeyMeta* meta) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return KeyState::missing;
  if (!S_ISDIR(st.st_mode)) return KeyState::damaged;
  std::string bytes;
  int e = read_file(dir + "/meta", 65536, &bytes);
  if (e == ENOENT) return KeyState::missing;  // being retired
  if (e != 0) return KeyState::damaged;
  Record rec;
  if (!pf::reg::decode_record(bytes.data(), bytes.size(), &rec) || rec.kind != "key") {
    return KeyState::damaged;
  }
  const std::string* name = rec.get("name");
  const std::string* vol = rec.get("volatile");
  if (name == nullptr || vol == nullptr) return KeyState::damaged;
  KeyMeta m;
  m.name = *name;
  if (const std::string* c = rec.get("class")) m.key_class = *c;
  m.is_volatile = *vol == "1";
  if (m.is_volatile) {
    const std::string* boot = rec.get("boot");
    // A volatile key without a boot entry cannot be matched to this boot and is stale too.
    if (boot == nullptr || *boot != boot_id()) return KeyState::stale;
  }
  if (meta) *meta = std::move(m);
  return KeyState::ok;
}

// The key behind a handle must still be there.
int check_handle_key(const KeyRef& ref, KeyMeta* meta = nullptr) {
  // A root has no meta to read, and a predefined one may not exist on disk before the first write.
  // It is accepted as it is, with an empty class and not volatile.
  if (ref.is_root) {
    if (meta) *meta = KeyMeta{};
    return 0;
  }
  switch (key_state(ref.dir, meta)) {
    case KeyState::ok: return 0;
    case KeyState::damaged: return PF_ERROR_BADKEY;
    // Missing and stale look the same to the holder of a handle: the key is gone.
    default: return PF_ERROR_KEY_DELETED;
  }
}

// The key behind a handle opened with the right named, still there.
int resolve_existing(pf_hkey key, uint32_t right, KeyRef* ref) {
  int rc = resolve(key, ref);
  if (rc != 0) return rc;
  // The order decides which code the caller sees: a bad handle first, then a missing right, then a
  // deleted or damaged key.
  if ((ref->access & right) == 0) return PF_ERROR_ACCESS_DENIED;
  return check_handle_key(*ref);
}

// Moves a key aside, then removes it; several removers may race.
void retire(const std::string& dir) {
  std::string parent = dir.substr(0, dir.rfind('/'));
  // The new name stays in the same parent, so the rename does not cross file systems, and its
  // leading dot hides it from listings. Of several racers, only the one whose rename succeeds
  // removes the tree.
  std::string aside = parent + "/.del." + unique_suffix();
  if (rename(dir.c_str(), aside.c_str()) == 0) remove_tree(aside);
}

// Splits a key path at '\'.  One trailing '\' is allowed; empty names are not.
int split_path(const char* subkey, std::vector<std::string>* parts) {
  parts->clear();
  if (subkey == nullptr || *subkey == '\0') return 0;
  std::string s(subkey);
  if (s.back() == '\\') s.pop_back();
  if (s.empty()) return PF_ERROR_BAD_PATHNAME;
  size_t start = 0;
  for (;;) {
    size_t p = s.find('\\', start);
    std::string part = s.substr(start, p == std::string::npos ? std::string::npos : p - start);
    if (part.empty()) return PF_ERROR_BAD_PATHNAME;
    if (part.size() > PF_REG_MAX_KEY_NAME) return PF_ERROR_INVALID_PARAMETER;
    parts->push_back(std::move(part));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return 0;
}

// The existing key behind a handle and the parts of a subkey path below it.
int resolve_below(pf_hkey key, const char* subkey, KeyRef* ref, std::vector<std::string>* parts) {
  int rc = resolve(key, ref);
  if (rc != 0) return rc;
  // A malformed path is reported before the state of the key itself.
  if ((rc = split_path(subkey, parts)) != 0) return rc;
  return check_handle_key(*ref);
}

// Creates one key atomically.  Sets *created; 0 or a code.
int create_one(const std::string& parent, const std::string& name, const std::string& key_class,
               bool is_volatile, const std::string& target, bool* created) {
  // The scratch directory lies inside the parent, so the rename needs no copying between file
  // systems, and a parent removed meanwhile shows up as ENOENT.
  std::string tmp = parent + "/.tmp." + unique_suffix();
  if (mkdir(tmp.c_str(), 0777) != 0) {
    return errno == ENOENT ? PF_ERROR_KEY_DELETED : io_code(errno);
  }
  Record rec;
  rec.kind = "key";
  rec.add("name", name);
  rec.add("class", key_class);
  rec.add("volatile", is_volatile ? "1" : "0");
  if (is_volatile) rec.add("boot", boot_id());
  // meta must be in place before the rename, because key_state takes a directory without it for a
  // missing key.
  int e = write_new_file(tmp + "/meta", pf::reg::encode_record(rec));
  if (e != 0) {
    remove_tree(tmp);
    return io_code(e);
  }
  e = rename_noreplace(tmp, target);
  if (e == 0) {
    *created = true;
    return 0;
  }
  remove_tree(tmp);
  // Losing the race is not an error: *created is false, and pf_reg_create_key then looks at the
  // key the winner made.
  if (e == EEXIST) {
    *created = false;
    return 0;
  }
  return e == ENOENT ? PF_ERROR_KEY_DELETED : io_code(e);
}

// Each level must be a live key, so a stale parent hides everything below it. With no parts the
// result is base.dir, which pf_reg_delete_key relies on for a direct subkey.
int open_path(const KeyRef& base, const std::vector<std::string>& parts, std::string* dir) {
  std::string d = base.dir;
  for (const auto& part : parts) {
    d = join(d, pf::reg::entry_name('k', part));
    switch (key_state(d, nullptr)) {
      case KeyState::ok: break;
      case KeyState::damaged: return PF_ERROR_BADKEY;
      default: return PF_ERROR_FILE_NOT_FOUND;
    }
  }
  *dir = d;
  return 0;
}

// Used for subkeys and values alike. folded is the sort key, file is the entry's name on disk, and
// key_class stays empty for values.
struct NamedEntry {
  std::string folded;
  std::string name;
  std::string key_class;
  std::string file;
};

bool entry_order(const NamedEntry& a, const NamedEntry& b) {
  if (a.folded != b.folded) return a.folded < b.folded;
  // The exact name breaks ties, so the order does not depend on what readdir returns first.
  return a.name < b.name;
}

// Live subkeys of a key directory, in enumeration order.
int list_subkeys(const std::string& dir, std::vector<NamedEntry>* out) {
  out->clear();
  DIR* d = opendir(dir.c_str());
  // A missing directory is an empty list, which is what a predefined root gives before its first
  // write.
  if (d == nullptr) return errno == ENOENT ? 0 : io_code(errno);
  while (struct dirent* de = readdir(d)) {
    const char* n = de->d_name;
    // Only names starting with k_ or kh are subkeys; this passes over meta, values and the dot
    // names of scratch entries.
    if (n[0] != 'k' || (n[1] != '_' && n[1] != 'h')) continue;
    KeyMeta meta;
    std::string path = join(dir, n);
    // Only live keys are listed. A volatile key from an earlier boot gets no index, is not counted
    // and does not stop its parent from being deleted.
    if (key_state(path, &meta) != KeyState::ok) continue;
    out->push_back({pf::reg::fold(meta.name), meta.name, meta.key_class, n});
  }
  closedir(d);
  std::sort(out->begin(), out->end(), entry_order);
  return 0;
}

// ---- values -------------------------------------------------------------------

struct Value {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

// v is filled only after the whole record has passed its checks, so on failure it keeps what it
// held.
int read_value_file(const std::string& path, Value* v) {
  std::string bytes;
  int e = read_file(path, pf::reg::kMaxRecordBytes, &bytes);
  if (e == ENOENT) return PF_ERROR_FILE_NOT_FOUND;
  if (e == EFBIG || e == EINVAL || e == ELOOP) return PF_ERROR_REGISTRY_CORRUPT;
  if (e != 0) return io_code(e);
  Record rec;
  if (!pf::reg::decode_record(bytes.data(), bytes.size(), &rec) || rec.kind != "value") {
    return PF_ERROR_REGISTRY_CORRUPT;
  }
  const std::string* name = rec.get("name");
  const std::string* type = rec.get("type");
  const std::string* data = rec.get("data");
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; larger numbers such
  // as 9999999999 fall to the range test after the loop.
  if (!name || !type || !data || type->empty() || type->size() > 10) {
    return PF_ERROR_REGISTRY_CORRUPT;
  }
  uint64_t t = 0;
  for (char c : *type) {
    if (c < '0' || c > '9') return PF_ERROR_REGISTRY_CORRUPT;
    t = t * 10 + (uint64_t)(c - '0');
  }
  if (t > 0xFFFFFFFFull || data->size() > PF_REG_MAX_DATA) return PF_ERROR_REGISTRY_CORRUPT;
  v->name = *name;
  v->type = (uint32_t)t;
  v->data = *data;
  return 0;
}

int list_values(const std::string& dir, std::vector<NamedEntry>* out) {
  out->clear();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno == ENOENT ? 0 : io_code(errno);
  int rc = 0;
  while (struct dirent* de = readdir(d)) {
    const char* n = de->d_name;
    if (n[0] != 'v' || (n[1] != '_' && n[1] != 'h')) continue;
    Value v;
    int e = read_value_file(join(dir, n), &v);
    if (e == PF_ERROR_FILE_NOT_FOUND) continue;  // deleted meanwhile
    if (e != 0) {
      // Unlike list_subkeys, one unreadable value ends the listing with its code. The loop is left
      // with break so that the directory still gets closed.
      rc = e;
      break;
    }
    out->push_back({pf::reg::fold(v.name), v.name, std::string(), n});
  }
  closedir(d);
  std::sort(out->begin(), out->end(), entry_order);
  return rc;
}

// *size is always set to the full length. Six bytes of data with room for four give
// PF_ERROR_MORE_DATA, *size 6 and nothing copied; a null buf just asks for the length.
int copy_data(const std::string& data, void* buf, uint32_t* size) {
  if (size == nullptr) return buf == nullptr ? 0 : PF_ERROR_INVALID_PARAMETER;
  uint32_t have = *size;
  *size = (uint32_t)data.size();
  if (buf == nullptr) return 0;
  if (have < data.size()) return PF_ERROR_MORE_DATA;
  if (!data.empty()) memcpy(buf, data.data(), data.size());
  return 0;
}

// The room given must include the NUL, but the size handed back does not. For the name Run, a size
// of 3 fails with *size 3, while a size of 4 copies four bytes and also sets *size to 3.
int copy_name(const std::string& name, char* buf, uint32_t* size) {
  if (size == nullptr || buf == nullptr) return PF_ERROR_INVALID_PARAMETER;
  uint32_t have = *size;
  *size = (uint32_t)name.size();
  if (have < name.size() + 1) return PF_ERROR_MORE_DATA;
  memcpy(buf, name.c_str(), name.size() + 1);
  return 0;
}

// The way out for each API function that returns a code, success included, so all results pass
// through pf::fail.
int done(int code) { return pf::fail((uint32_t)code); }

}  // namespace

// ---- the API -----------------------------------------------------------------

extern "C" int pf_reg_open_key(pf_hkey key, const char* subkey, uint32_t access, pf_hkey* out) {
  if (out == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  *out = nullptr;
  KeyRef ref;
  std::vector<std::string> parts;
  int rc = resolve_below(key, subkey, &ref, &parts);
  if (rc != 0) return done(rc);
  // Without a subkey the caller gets a second handle on the same key, to be closed on its own.
  // is_root carries over, because a root has no meta to check.
  if (parts.empty()) {
    *out = new_handle(ref.dir, ref.is_root, access);
    return done(0);
  }
  std::string dir;
  if ((rc = open_path(ref, parts, &dir)) != 0) return done(rc);
  *out = new_handle(dir, false, access);
  return done(0);
}

extern "C" int pf_reg_create_key(pf_hkey key, const char* subkey, const char* key_class,
                                 uint32_t options, uint32_t access, pf_hkey* out,
                                 uint32_t* disposition) {
  if (out == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  *out = nullptr;
  // Option bits other than the volatile one are refused, not ignored.
  if ((options & ~PF_REG_OPTION_VOLATILE) != 0) return done(PF_ERROR_INVALID_PARAMETER);
  bool want_volatile = (options & PF_REG_OPTION_VOLATILE) != 0;
  KeyRef ref;
  int rc = resolve(key, &ref);
  if (rc != 0) return done(rc);
  std::vector<std::string> parts;
  if ((rc = split_path(subkey, &parts)) != 0) return done(rc);
  // Done after the path has been accepted, so a malformed path makes nothing on disk, and before
  // the loop, because create_one needs its parent directory to exist.
  if (!ref.root_to_create.empty()) {
    if ((rc = ensure_dir_chain(ref.store, ref.root_to_create, ref.root_mode)) != 0) return done(rc);
  }
  KeyMeta base_meta;
  if ((rc = check_handle_key(ref, &base_meta)) != 0) return done(rc);
  std::string kc = key_class ? key_class : "";
  if (kc.size() > 255) return done(PF_ERROR_INVALID_PARAMETER);
  bool parent_volatile = base_meta.is_volatile;
  std::string dir = ref.dir;
  bool last_created = false;
  // Missing levels are made one by one: for A\B\C with only A present, A is opened, then B and C
  // are created, both with the given class and volatility.
  for (size_t i = 0; i < parts.size(); i++) {
    std::string child = join(dir, pf::reg::entry_name('k', parts[i]));
    // Goes round again when another creator won the race, because the key then found may be live,
    // stale or already gone. The tenth lost round gives up with an error.
    for (int attempt = 0;; attempt++) {
      KeyMeta meta;
      KeyState st = key_state(child, &meta);
      if (st == KeyState::ok) {
        last_created = false;
        parent_volatile = meta.is_volatile;
        break;
      }
      if (st == KeyState::damaged) return done(PF_ERROR_BADKEY);
      if ((ref.access & PF_KEY_CREATE_SUB_KEY) == 0 && i == 0) {
        return done(PF_ERROR_ACCESS_DENIED);
      }
      // A lasting key under a volatile one would vanish with its parent at the next boot, so it is
      // refused.
      if (parent_volatile && !want_volatile) return done(PF_ERROR_CHILD_MUST_BE_VOLATILE);
      // The old directory still holds the name and would make the rename in create_one fail with
      // EEXIST, so it has to go first.
      if (st == KeyState::stale) retire(child);
      bool created = false;
      rc = create_one(dir, parts[i], kc, want_volatile, child, &created);
      if (rc != 0) return done(rc);
      if (created) {
        last_created = true;
        parent_volatile = want_volatile;
        break;
      }
      // Someone else made it first: look at theirs.
      if (attempt > 8) return done(PF_ERROR_REGISTRY_IO_FAILED);
    }
    dir = child;
  }
  // Tells about the last part only: creating B in A\B reports a new key whether or not A existed.
  // With no parts it is an existing key.
  if (disposition) {
    *disposition = last_created ? PF_REG_CREATED_NEW_KEY : PF_REG_OPENED_EXISTING_KEY;
  }
  *out = new_handle(dir, parts.empty() && ref.is_root, access);
  return done(0);
}

extern "C" int pf_reg_close_key(pf_hkey key) {
  // Predefined roots are constants without a record, so there is nothing to free and closing them
  // succeeds.
  if (key == PF_HKEY_LOCAL_MACHINE || key == PF_HKEY_CURRENT_USER || key == PF_HKEY_CLASSES_ROOT ||
      key == PF_HKEY_USERS) {
    return done(0);
  }
  {
    std::lock_guard<std::mutex> lock(g_handles_mu);
    // Erasing under the lock settles which of two closing threads owns the record; the other gets
    // PF_ERROR_INVALID_HANDLE. From here on resolve cannot find the record, so it can be freed
    // outside the lock.
    if (key == nullptr || handles().erase(key) == 0) return done(PF_ERROR_INVALID_HANDLE);
  }
  key->magic = 0;
  delete key;
  return done(0);
}

extern "C" int pf_reg_query_value(pf_hkey key, const char* name, uint32_t* type, void* data,
                                  uint32_t* size) {
  if (data != nullptr && size == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  KeyRef ref;
  int rc = resolve_existing(key, PF_KEY_QUERY_VALUE, &ref);
  if (rc != 0) return done(rc);
  // A null name and an empty one mean the same value.
  std::string n = name ? name : "";
  if (n.size() > PF_REG_MAX_VALUE_NAME) return done(PF_ERROR_INVALID_PARAMETER);
  Value v;
  if ((rc = read_value_file(join(ref.dir, pf::reg::entry_name('v', n)), &v)) != 0) {
    return done(rc);
  }
  // The name in the record must equal the name asked for, apart from folding; otherwise the file
  // does not belong to this value and its data is not handed out.
  if (pf::reg::fold(v.name) != pf::reg::fold(n)) return done(PF_ERROR_REGISTRY_CORRUPT);
  // The type is set even when the data turns out not to fit.
  if (type) *type = v.type;
  return done(copy_data(v.data, data, size));
}

extern "C" int pf_reg_set_value(pf_hkey key, const char* name, uint32_t type, const void* data,
                                uint32_t size) {
  if (data == nullptr && size != 0) return done(PF_ERROR_INVALID_PARAMETER);
  if (size > PF_REG_MAX_DATA) return done(PF_ERROR_INVALID_PARAMETER);
  std::string n = name ? name : "";
  if (n.size() > PF_REG_MAX_VALUE_NAME) return done(PF_ERROR_INVALID_PARAMETER);
  KeyRef ref;
  int rc = resolve(key, &ref);
  if (rc != 0) return done(rc);
  if ((ref.access & PF_KEY_SET_VALUE) == 0) return done(PF_ERROR_ACCESS_DENIED);
  // A predefined root gets its directory on a write like this one; queries leave it absent.
  if (!ref.root_to_create.empty()) {
    if ((rc = ensure_dir_chain(ref.store, ref.root_to_create, ref.root_mode)) != 0) return done(rc);
  }
  if ((rc = check_handle_key(ref)) != 0) return done(rc);
  Record rec;
  rec.kind = "value";
  rec.add("name", n);
  rec.add("type", std::to_string(type));
  rec.add("data", std::string(static_cast<const char*>(data), size));
  // The scratch file sits in the key's own directory, so the rename below swaps old for new in one
  // step and a reader sees one or the other whole.
  std::string tmp = ref.dir + "/.tmp.v." + unique_suffix();
  int e = write_new_file(tmp, pf::reg::encode_record(rec));
  // ENOENT here means the key's directory was moved away after the check above.
  if (e != 0) return done(e == ENOENT ? PF_ERROR_KEY_DELETED : io_code(e));
  std::string target = join(ref.dir, pf::reg::entry_name('v', n));
  if (rename(tmp.c_str(), target.c_str()) != 0) {
    e = errno;
    unlink(tmp.c_str());
    return done(e == ENOENT ? PF_ERROR_KEY_DELETED : io_code(e));
  }
  return done(0);
}

extern "C" int pf_reg_delete_value(pf_hkey key, const char* name) {
  std::string n = name ? name : "";
  if (n.size() > PF_REG_MAX_VALUE_NAME) return done(PF_ERROR_INVALID_PARAMETER);
  KeyRef ref;
  int rc = resolve_existing(key, PF_KEY_SET_VALUE, &ref);
  if (rc != 0) return done(rc);
  std::string target = join(ref.dir, pf::reg::entry_name('v', n));
  if (unlink(target.c_str()) != 0) {
    return done(errno == ENOENT ? PF_ERROR_FILE_NOT_FOUND : io_code(errno));
  }
  return done(0);
}

extern "C" int pf_reg_delete_key(pf_hkey key, const char* subkey) {
  // A key cannot be deleted through its own handle; a subkey must be named. As split_path refuses
  // a lone backslash, parts is never empty when back() is called below.
  if (subkey == nullptr || *subkey == '\0') return done(PF_ERROR_INVALID_PARAMETER);
  KeyRef ref;
  std::vector<std::string> parts;
  int rc = resolve_below(key, subkey, &ref, &parts);
  if (rc != 0) return done(rc);
  std::string last = parts.back();
  parts.pop_back();
  std::string parent;
  if ((rc = open_path(ref, parts, &parent)) != 0) return done(rc);
  std::string target = join(parent, pf::reg::entry_name('k', last));
  switch (key_state(target, nullptr)) {
    case KeyState::ok: break;
    // A stale key does not exist as far as callers can tell, so it is cleared away and reported as
    // not found, the same as when it is opened.
    case KeyState::stale: retire(target); return done(PF_ERROR_FILE_NOT_FOUND);
    case KeyState::damaged: return done(PF_ERROR_BADKEY);
    default: return done(PF_ERROR_FILE_NOT_FOUND);
  }
  std::vector<NamedEntry> subs;
  if ((rc = list_subkeys(target, &subs)) != 0) return done(rc);
  // A key with live subkeys is refused; its values do not matter and go with it.
  if (!subs.empty()) return done(PF_ERROR_ACCESS_DENIED);
  std::string aside = parent + "/.del." + unique_suffix();
  // The rename takes the key away in one step, before the slower removal. Handles still open on it
  // then get PF_ERROR_KEY_DELETED.
  if (rename(target.c_str(), aside.c_str()) != 0) {
    return done(errno == ENOENT ? PF_ERROR_FILE_NOT_FOUND : io_code(errno));
  }
  remove_tree(aside);
  return done(0);
}

extern "C" int pf_reg_enum_key(pf_hkey key, uint32_t index, char* name, uint32_t* name_size) {
  if (name == nullptr || name_size == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  KeyRef ref;
  int rc = resolve_existing(key, PF_KEY_ENUMERATE_SUB_KEYS, &ref);
  if (rc != 0) return done(rc);
  std::vector<NamedEntry> subs;
  // The list is built and sorted anew on each call, so an index holds only while the subkeys stay
  // the same: after index 0 is deleted, the former index 1 is index 0.
  if ((rc = list_subkeys(ref.dir, &subs)) != 0) return done(rc);
  if (index >= subs.size()) return done(PF_ERROR_NO_MORE_ITEMS);
  return done(copy_name(subs[index].name, name, name_size));
}

extern "C" int pf_reg_enum_value(pf_hkey key, uint32_t index, char* name, uint32_t* name_size,
                                 uint32_t* type, void* data, uint32_t* data_size) {
  if (name == nullptr || name_size == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  if (data != nullptr && data_size == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  KeyRef ref;
  int rc = resolve_existing(key, PF_KEY_QUERY_VALUE, &ref);
  if (rc != 0) return done(rc);
  std::vector<NamedEntry> vals;
  if ((rc = list_values(ref.dir, &vals)) != 0) return done(rc);
  if (index >= vals.size()) return done(PF_ERROR_NO_MORE_ITEMS);
  Value v;
  // The data is read again here, so a value deleted since the listing gives
  // PF_ERROR_FILE_NOT_FOUND.
  if ((rc = read_value_file(join(ref.dir, vals[index].file), &v)) != 0) return done(rc);
  if (type) *type = v.type;
  int name_rc = copy_name(v.name, name, name_size);
  if (name_rc != 0) {
    // Nothing is copied when the name does not fit; the size is still told.
    if (data_size) *data_size = (uint32_t)v.data.size();
    return done(name_rc);
  }
  return done(copy_data(v.data, data, data_size));
}

extern "C" int pf_reg_query_info(pf_hkey key, pf_reg_key_info* info) {
  if (info == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  memset(info, 0, sizeof *info);
  KeyRef ref;
  int rc = resolve(key, &ref);
  if (rc != 0) return done(rc);
  KeyMeta meta;
  if ((rc = check_handle_key(ref, &meta)) != 0) return done(rc);
  snprintf(info->key_class, sizeof info->key_class, "%s", meta.key_class.c_str());
  std::vector<NamedEntry> subs, vals;
  if ((rc = list_subkeys(ref.dir, &subs)) != 0) return done(rc);
  if ((rc = list_values(ref.dir, &vals)) != 0) return done(rc);
  info->subkeys = (uint32_t)subs.size();
  // Lengths are in bytes without the NUL, so a buffer for pf_reg_enum_key needs one more than
  // max_subkey_len. The maxima start from the memset's zeros.
  for (const auto& s : subs) {
    info->max_subkey_len = std::max(info->max_subkey_len, (uint32_t)s.name.size());
    info->max_class_len = std::max(info->max_class_len, (uint32_t)s.key_class.size());
  }
  info->values = (uint32_t)vals.size();
  for (const auto& e : vals) {
    Value v;
    // A value that vanished after the listing adds nothing to the maxima but is still in the
    // count.
    if (read_value_file(join(ref.dir, e.file), &v) != 0) continue;
    info->max_value_name_len = std::max(info->max_value_name_len, (uint32_t)v.name.size());
    info->max_value_len = std::max(info->max_value_len, (uint32_t)v.data.size());
  }
  struct stat st;
  // This is the directory's modification time, which moves when entries directly in it are added,
  // replaced or removed, not when something deeper changes.
  if (stat(ref.dir.c_str(), &st) == 0) info->last_write_time = (int64_t)st.st_mtime;
  return done(0);
}

namespace {

// Leading backslashes are dropped, so \\PC and PC name the same machine.
std::string machine_key(const char* machine) {
  const char* m = machine;
  while (*m == '\\') m++;
  return std::string(m);
}

bool is_this_computer(const std::string& m) {
  char name[PF_MAX_COMPUTERNAME_LENGTH + 1];
  uint32_t size = sizeof name;
  // If the computer's own name cannot be read, the name given is treated as another machine's.
  if (pf_get_computer_name(name, &size) != 0) return false;
  return pf::reg::fold(m) == pf::reg::fold(name);
}

}  // namespace

extern "C" int pf_reg_connect(const char* machine, pf_hkey root, pf_hkey* out) {
  if (out == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  *out = nullptr;
  if (root != PF_HKEY_LOCAL_MACHINE) return done(PF_ERROR_INVALID_PARAMETER);
  std::string m = machine ? machine_key(machine) : "";
  std::string store = store_dir();
  if (int rc = store_check(store)) return done(rc);
  // A null or empty name means this computer, whose HKEY_LOCAL_MACHINE tree is made if need be.
  if (m.empty() || is_this_computer(m)) {
    std::string dir = store + "/HKLM";
    int rc = ensure_dir_chain(store, dir, 0);
    if (rc != 0) return done(rc);
    *out = new_handle(dir, true, PF_KEY_ALL_ACCESS);
    return done(0);
  }
  if (m.size() > 255) return done(PF_RPC_S_SERVER_UNAVAILABLE);
  std::string dir = store + "/machines/" + pf::reg::escape_folded(m) + "/HKLM";
  // Another machine's tree is not made here: it has to exist already, as pf_reg_add_machine leaves
  // it, or the machine counts as unavailable.
  if (!is_real_dir(dir)) return done(PF_RPC_S_SERVER_UNAVAILABLE);
  *out = new_handle(dir, true, PF_KEY_ALL_ACCESS);
  return done(0);
}

extern "C" int pf_reg_add_machine(const char* machine) {
  std::string m = machine ? machine_key(machine) : "";
  if (m.empty() || m.size() > 255) return done(PF_ERROR_INVALID_PARAMETER);
  std::string store = store_dir();
  if (int rc = store_check(store)) return done(rc);
  // Adding a machine that is already there succeeds and changes nothing.
  return done(
      ensure_dir_chain(store, store + "/machines/" + pf::reg::escape_folded(m) + "/HKLM", 0));
}

extern "C" int pf_reg_store_dir(char* buf, uint32_t size) {
  std::string s = store_dir();
  // The size must have room for the NUL. A null buf gives the same code as a short one, and the
  // length needed is not told.
  if (buf == nullptr || size < s.size() + 1) return done(PF_ERROR_MORE_DATA);
  memcpy(buf, s.c_str(), s.size() + 1);
  return done(0);
}

extern "C" void pf_reg_set_boot_id(const char* id) {
  std::lock_guard<std::mutex> lock(g_boot_mu);
  // Null goes back to the machine's own id. Volatile keys made under a different id turn stale the
  // next time key_state looks at them.
  g_boot_overridden = id != nullptr;
  g_boot_override = id ? id : "";
}
