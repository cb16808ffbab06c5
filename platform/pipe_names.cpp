// Pipe paths and where their socket files live: the split of
// "\\HOST\pipe\NAME", the mapping of a pipe name to a safe file name, and
// the private pipe directory with its ownership and mode checks.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/pipes.h"
#include "platform/sha256.h"

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Makes dir (mode 0700) when it is missing; the parent only one level up.
uint32_t ensure_dir(const std::string& dir, bool make_parent) {
  // EEXIST says only that something has this name; pf_pipe_directory checks its type, owner and
  // mode afterwards.
  if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  if (errno == ENOENT && make_parent) {
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      std::string parent = dir.substr(0, slash);
      // EEXIST is fine here too, since another process may have made the parent after the first
      // mkdir failed.
      if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return pf::win32_from_errno(errno);
      if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    }
  }
  return pf::win32_from_errno(errno);
}

}  // namespace

extern "C" uint32_t pf_pipe_split_path(const char* path, char* host, size_t host_size, char* name,
                                       size_t name_size) {
  if (!path || !is_sep(path[0]) || !is_sep(path[1])) return PF_ERROR_INVALID_NAME;
  const char* h = path + 2;
  const char* e = h;
  while (*e && !is_sep(*e)) ++e;
  if (!*e) return PF_ERROR_INVALID_NAME;
  size_t hlen = static_cast<size_t>(e - h);
  const char* p = e + 1;
  // The comparison stops at a NUL, so p[4] is read only when four characters matched and stays
  // within the string.
  if (strncasecmp(p, "pipe", 4) != 0 || !is_sep(p[4])) return PF_ERROR_INVALID_NAME;
  // The name runs to the end of the string, so further separators belong to it; pf_pipe_file_name
  // escapes them.
  const char* n = p + 5;
  size_t nlen = strlen(n);
  if (nlen == 0 || nlen > PF_PIPE_NAME_MAX) return PF_ERROR_INVALID_NAME;
  // The name is checked before the host: three backslashes, then pipe\x, give 161, but with an
  // empty name 123 wins.
  if (hlen == 0) return PF_ERROR_BAD_PATHNAME;
  if (hlen + 1 > host_size || nlen + 1 > name_size) return PF_ERROR_INVALID_NAME;
  memcpy(host, h, hlen);
  host[hlen] = '\0';
  memcpy(name, n, nlen + 1);
  return 0;
}

extern "C" uint32_t pf_pipe_file_name(const char* pipe_name, char* out, size_t size) {
  enum { KEEP_MAX = 60 };
  // 80 bytes hold either outcome: at most 60 characters of encoded name, or "%h" with 32 hex
  // digits, plus the terminator.
  if (!pipe_name || !out || size < 80) return PF_ERROR_INVALID_NAME;
  size_t len = strlen(pipe_name);
  if (len == 0 || len > PF_PIPE_NAME_MAX) return PF_ERROR_INVALID_NAME;
  std::string lowered;
  for (size_t i = 0; i < len; ++i) lowered += lower(pipe_name[i]);
  std::string enc;
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < lowered.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(lowered[i]);
    // '%' is itself escaped, so distinct lower-case names cannot share an encoding; "a b" gives
    // "a%20b". A leading dot is escaped too, which turns ".." into "%2e.".
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                (c == '.' && i > 0);
    if (keep) {
      enc += static_cast<char>(c);
    } else {
      enc += '%';
      enc += hex[c >> 4];
      enc += hex[c & 15];
    }
  }
  // The limit applies after escaping: 21 spaces become 63 characters and are hashed. 'h' is no hex
  // digit, so "%h" cannot begin an escaped name.
  if (enc.size() > KEEP_MAX) {
    uint8_t digest[PF_SHA256_SIZE];
    pf_sha256(lowered.data(), lowered.size(), digest);
    enc = "%h";
    for (int i = 0; i < 16; ++i) {
      enc += hex[digest[i] >> 4];
      enc += hex[digest[i] & 15];
    }
  }
  snprintf(out, size, "%s", enc.c_str());
  return 0;
}

extern "C" uint32_t pf_pipe_directory(char* buf, size_t size) {
  std::string dir;
  bool make_parent = false;
  const char* set = getenv("QUELMARA_PIPE_DIR");
  const char* run = getenv("XDG_RUNTIME_DIR");
  const char* home = getenv("HOME");
  // The first variable that is set and not empty decides; a failure with it does not fall back to
  // the next.
  if (set && *set) {
    dir = set;
  } else if (run && *run) {
    dir = std::string(run) + "/quelmara-pipes";
  } else if (home && *home) {
    dir = std::string(home) + "/.quelmara/pipes";
    make_parent = true;
  } else {
    return pf::fail(PF_ERROR_PATH_NOT_FOUND);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.size() + 1 > size) return pf::fail(PF_ERROR_FILENAME_EXCED_RANGE);
  uint32_t rc = ensure_dir(dir, make_parent);
  if (rc != 0) return pf::fail(rc);
  // The checks run on the directory itself, never through a link.
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A link or a non-directory in this place is refused as access denied.
  if (fd < 0)
    return pf::fail(errno == ELOOP || errno == ENOTDIR ? PF_ERROR_ACCESS_DENIED
                                                       : pf::win32_from_errno(errno));
  struct stat st;
  // Asking the open descriptor, not the path again, ties the checks to the directory that was
  // opened.
  int ok = fstat(fd, &st);
  close(fd);
  if (ok != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return pf::fail(PF_ERROR_ACCESS_DENIED);
  memcpy(buf, dir.c_str(), dir.size() + 1);
  return pf::fail(0);
}
