// Database texts of the lookup: the split of database@server and
// //server/database, the '@' search under the client locale, the absolute
// directory of a local server's database, and the process user's name.
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/locale_setup.h"
#include "locale/cx_ctype.h"
#include "net/asf_os.h"
#include "net/srv_lookup.h"
#include "oslib/nt_filio.h"
#include "oslib/nt_security.h"

namespace {

// Length of the text up to its first white space.
size_t until_blank(const char* p) {
  size_t n = 0;
  while (p[n] && !isspace(static_cast<unsigned char>(p[n]))) n++;
  return n;
}

// cap leaves out the terminator, so out needs cap + 1 bytes. A longer text is refused and out
// keeps its old content.
bool put(char* out, size_t cap, const char* p, size_t n) {
  if (n > cap) return false;
  memcpy(out, p, n);
  out[n] = '\0';
  return true;
}

// Mode 0 asks only whether the path exists, not whether it may be read.
bool exists(const std::string& path) { return !path.empty() && os_access(path.c_str(), 0) == 0; }

// The absolute form of an existing directory, without changing the
// process's current directory: 0, or a status.
int absolute_dir(const std::string& dir, std::string* out) {
  char cwd[ASF_CWD_SIZE];
  if (dir[0] != '/' && asf_getcwd(cwd) != 0) return SRV_NO_CWD;
  char resolved[PATH_MAX];
  // realpath follows symbolic links, so the result may end in another name than dir does.
  if (realpath(dir.c_str(), resolved) == nullptr) return SRV_NO_CWD;
  *out = resolved;
  return 0;
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// Without a client locale loc stays null and the search goes byte by byte.
extern "C" int mb_find_at(const char* text, int* error) {
  cx_locale* loc = nullptr;
  if (loc_ensure() == 0) loc = loc_client_locale();
  return mb_find_at_in(loc, text, error);
}

// Returns the byte offset of the first '@' or -1. *error is 0 when found, -1 when there is none or
// text is null, and another value for an invalid character.
extern "C" int mb_find_at_in(cx_locale* loc, const char* text, int* error) {
  int dummy = 0;
  if (error == nullptr) error = &dummy;
  *error = -1;
  if (text == nullptr) return -1;
  size_t n = strlen(text);
  for (size_t pos = 0; pos < n;) {
    size_t len = 1;
    if (loc != nullptr && !loc->single_byte) {
      // Steps by whole characters, because in some encodings the second byte of a character can
      // have the value of '@'.
      int l = cx_full_mblen(loc, text + pos, n - pos > 0x7fffffff ? 0x7fffffff : (int)(n - pos));
      if (l < 1 || (size_t)l > n - pos) {
        *error = loc->error ? loc->error : -1;
        // -1 already means that there is no '@', so a bad character must not report it.
        if (*error == -1) *error = 1;
        return -1;
      }
      len = (size_t)l;
    }
    if (len == 1 && text[pos] == '@') {
      *error = 0;
      return (int)pos;
    }
    pos += len;
  }
  return -1;
}

// server needs SRV_NAME_MAX + 1 bytes and database SRV_DB_MAX + 1. An '@' takes precedence over a
// leading "//": "stores@srv1" gives "stores" and "srv1".
extern "C" int srv_split_database(const char* text, char* server, char* database) {
  server[0] = database[0] = '\0';
  if (text == nullptr || *text == '\0') return 0;
  int err = 0;
  int at = mb_find_at(text, &err);
  if (err != 0 && err != -1) return SRV_NAME_TOO_LONG;
  if (err == 0) {
    const char* s = text + at + 1;
    if (!put(database, SRV_DB_MAX, text, (size_t)at)) return SRV_NAME_TOO_LONG;
    if (!put(server, SRV_NAME_MAX, s, until_blank(s))) return SRV_NAME_TOO_LONG;
    return 0;
  }
  if (text[0] == '/' && text[1] == '/') {
    const char* s = text + 2;
    const char* slash = strchr(s, '/');
    size_t sn = slash ? (size_t)(slash - s) : strlen(s);
    if (!put(server, SRV_NAME_MAX, s, sn)) return SRV_SLASH_SERVER_TOO_LONG;
    // The slash stays in the database: "//srv1/data/stores" gives "/data/stores".
    if (slash && !put(database, SRV_DB_MAX, slash, until_blank(slash))) return SRV_NAME_TOO_LONG;
    return 0;
  }
  if (!put(database, SRV_DB_MAX, text, strlen(text))) return SRV_NAME_TOO_LONG;
  return 0;
}

// Returns 0, -1 or a status. The ".dbs" ending is added only to look at the disk and is taken off
// again; if neither the directory nor its parent exists, the name stays as given.
extern "C" int srv_local_db_path(const char* text, char* path, size_t path_size, char* server,
                                 size_t server_size) {
  if (text == nullptr || path == nullptr || path_size == 0) return -1;
  char srv[SRV_NAME_MAX + 1], db[SRV_DB_MAX + 1];
  int rc = srv_split_database(text, srv, db);
  if (rc != 0) return rc;
  if (server != nullptr && server_size > 0) {
    if (strlen(srv) >= server_size) return -1;
    strcpy(server, srv);
  }
  std::string name = db;
  bool dbs = false;
  if (!name.empty() && name.back() != '/') {
    name += ".dbs";
    dbs = true;
  }
  std::string result = name;
  if (exists(name)) {
    rc = absolute_dir(name, &result);
    if (rc != 0) return rc;
  } else if (dbs) {
    size_t slash = name.find_last_of('/');
    // For "/data/stores.dbs" the parent is "/data"; for "/stores.dbs" it is "/", since cutting at
    // position 0 would leave it empty.
    std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (exists(parent)) {
      std::string abs;
      rc = absolute_dir(parent, &abs);
      if (rc != 0) return rc;
      // The root already ends in a slash, so a second one is avoided.
      result = abs == "/" ? "/" + last : abs + "/" + last;
    }
  }
  // The ending is tested again because a resolved link may lead to a directory without it.
  if (dbs && ends_with(result, ".dbs")) result.resize(result.size() - 4);
  if (result.size() >= path_size) return -1;
  memcpy(path, result.c_str(), result.size() + 1);
  return 0;
}

extern "C" int asf_current_user_name(char* out, size_t size) {
  if (out == nullptr || size == 0) return -1;
  out[0] = '\0';
  struct nt_passwd* pw = asf_getpwuid(nt_getuid());
  if (pw == nullptr || pw->pw_name == nullptr || pw->pw_name[0] == '\0') return -1;
  size_t n = strlen(pw->pw_name);
  // A name that does not fit is an error and is not cut, since a shortened name could be another
  // user's; out stays empty.
  if (n >= size) return -1;
  memcpy(out, pw->pw_name, n + 1);
  return 0;
}
