// Finding the library's data files: a name with a directory mark, an
// absolute name, the directories of CX_PATH, or QUELMARADIR (default
// c:\quelmara\) with csx\<subdir><version> and csx\<subdir>.  Paths are
// built and logged in their Windows form; a path that does not fit the
// 1024-byte buffer counts as not found and is never opened cut short.
#include <string.h>

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"

namespace {
// Candidate paths are tried one after another and the first stream that opens is returned; when
// none opens, the result is null and CX_E_NOFILE is stored if an error cell was given.
// cx_find_and_open settles on one source of paths and does not fall through to the next, so a set
// CX_PATH shuts out the default directories. Candidates are built by join and opened by try_open,
// where through_hook chooses between the host's fopen hook and the C library.
const size_t kPathMax = 1024;

FILE* try_open(const char* path, bool through_hook) {
  FILE* f = through_hook ? _cx_ext_fopen(path, "r") : cx_c_fopen(path, "r");
  cx_logf(f ? "Opened: %s" : "Could not open: %s", path);
  return f;
}

// Joins parts with backslashes into out; false when the result does not fit.
bool join(char* out, const char* const* parts, int n) {
  size_t len = 0;
  out[0] = '\0';
  for (int i = 0; i < n; i++) {
    size_t pl = strlen(parts[i]);
    bool sep = i > 0 && len > 0 && out[len - 1] != '\\';
    // The last 1 is the terminator, so the longest accepted path has 1023 bytes. After false, out
    // holds only the parts joined so far and must not be used.
    if (len + (sep ? 1 : 0) + pl + 1 > kPathMax) return false;
    if (sep) out[len++] = '\\';
    memcpy(out + len, parts[i], pl);
    len += pl;
    out[len] = '\0';
  }
  return true;
}

// A drive without a slash, such as c:x, is not absolute and is searched for like a plain name.
bool is_absolute(const char* n) {
  if (n[0] == '\\' || n[0] == '/') return true;
  bool letter = (n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z');
  return letter && n[1] == ':' && (n[2] == '\\' || n[2] == '/');
}

FILE* not_found(int* errctx, const char* name) {
  cx_logf("Could not open: %s", name);
  if (errctx) cx_set_error(errctx, CX_E_NOFILE);
  return nullptr;
}
}  // namespace

extern "C" FILE* cx_open_marked(int* errctx, const char* path) {
  if (path == nullptr) {
    if (errctx) cx_set_error(errctx, CX_E_NOFILE);
    return nullptr;
  }
  size_t n = strlen(path);
  char* copy = static_cast<char*>(cx_malloc(n + 1));
  if (copy == nullptr) {
    if (errctx) cx_set_error(errctx, CX_E_NOMEM);
    return nullptr;
  }
  // Byte 0xFF marks a directory separator. The cast is needed because a signed char holds that
  // byte as -1. The loop runs to n inclusive to copy the terminator.
  for (size_t i = 0; i <= n; i++)
    copy[i] = static_cast<unsigned char>(path[i]) == 0xFF ? '\\' : path[i];
  FILE* f = try_open(copy, true);
  cx_free(copy);
  if (f == nullptr && errctx) cx_set_error(errctx, CX_E_NOFILE);
  return f;
}

extern "C" FILE* cx_find_and_open(int* errctx, const char* name, const char* subdir,
                                  const char* version, int through_hook) {
  if (name == nullptr) return not_found(errctx, "");
  // A marked name goes through the hook even when through_hook is 0.
  if (strchr(name, '\xff')) return cx_open_marked(errctx, name);
  bool hooked = through_hook != 0;
  char path[kPathMax];

  if (is_absolute(name)) {
    if (strlen(name) < kPathMax) {
      if (FILE* f = try_open(name, hooked)) return f;
    }
    return not_found(errctx, name);
  }

  if (const char* cxpath = cx_getenv_set("CX_PATH")) {
    // strtok_r writes into the string it splits, so it works on a copy and the environment stays
    // intact.
    char list[kPathMax];
    strncpy(list, cxpath, kPathMax - 1);
    list[kPathMax - 1] = '\0';
    char* save = nullptr;
    for (char* dir = strtok_r(list, ";", &save); dir; dir = strtok_r(nullptr, ";", &save)) {
      if (*dir == '\0') continue;
      const char* parts[] = {dir, name};
      if (!join(path, parts, 2)) continue;
      if (FILE* f = try_open(path, hooked)) return f;
    }
    return not_found(errctx, name);
  }

  char base[kPathMax];
  const char* qd = cx_getenv_set("QUELMARADIR");
  if (qd) {
    size_t l = strlen(qd);
    if (l + 2 > kPathMax) return not_found(errctx, name);
    memcpy(base, qd, l);
    base[l] = '\\';
    base[l + 1] = '\0';
  } else {
    strcpy(base, "c:\\quelmara\\");
  }
  char versioned[256];
  if (strlen(subdir) + strlen(version) + 1 > sizeof versioned) return not_found(errctx, name);
  strcpy(versioned, subdir);
  strcat(versioned, version);
  // With subdir loc and version 12, csx\loc12 is tried before csx\loc, so a versioned file wins
  // over the common one.
  const char* first[] = {base, "csx", versioned, name};
  if (join(path, first, 4)) {
    if (FILE* f = try_open(path, hooked)) return f;
  }
  const char* second[] = {base, "csx", subdir, name};
  if (join(path, second, 4)) {
    if (FILE* f = try_open(path, hooked)) return f;
  }
  return not_found(errctx, name);
}

extern "C" FILE* cx_open_libfile(int* errctx, const char* name, const char* subdir,
                                 const char* version) {
  return cx_find_and_open(errctx, name, subdir, version, 1);
}

extern "C" FILE* cx_open_libfile_c(int* errctx, const char* name, const char* subdir,
                                   const char* version) {
  return cx_find_and_open(errctx, name, subdir, version, 0);
}
