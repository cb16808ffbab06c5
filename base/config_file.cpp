// Configuration file reader: the line syntax and the guarded file read.
#include "base/config_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/char_tables.h"

namespace {
// Loads a configuration file into a string and splits such text into settings. The reader checks
// the opened descriptor, then reads under a 16 MiB limit. The parser hands its callback slices of
// the caller's buffer, which are not NUL-terminated, so the callback must go by the lengths.
constexpr size_t kMaxFileSize = 16u << 20;

// Without the cast a signed char above 127 would turn negative, and byte 255 would be taken for
// end of file.
bool is_space(char c) { return cc_is_space(static_cast<unsigned char>(c)); }
}  // namespace

int cfg_parse(const char* data, size_t size, cfg_line_fn fn, void* ctx) {
  size_t pos = 0;
  while (pos < size) {
    const char* line = data + pos;
    const char* nl = static_cast<const char*>(memchr(line, '\n', size - pos));
    size_t len = nl ? static_cast<size_t>(nl - line) : size - pos;
    pos += len + (nl ? 1 : 0);
    if (len > 0 && line[len - 1] == '\r') len--;
    if (len == 0 || line[0] == '#' || is_space(line[0])) continue;
    // A NUL cannot be part of a setting's text: such a line is not a setting.
    if (memchr(line, '\0', len) != nullptr) continue;
    size_t name_len = 0;
    while (name_len < len && !is_space(line[name_len])) name_len++;
    // For "DBNLS   2" the name length is 5 and v ends at 8, leaving a value of length 1; a name
    // alone gives length 0.
    size_t v = name_len;
    while (v < len && is_space(line[v])) v++;
    int rc = fn(ctx, line, name_len, line + v, len - v);
    if (rc != 0) return rc;
  }
  return 0;
}

cfg_read_result cfg_read_file(const char* native_path, bool owner_only, std::string* out) {
  out->clear();
  // O_NONBLOCK keeps the open from waiting on a FIFO before the file type can be checked.
  int fd = open(native_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return CFG_READ_MISSING;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return CFG_READ_MISSING;
  }
  if (owner_only && (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    close(fd);
    return CFG_READ_REFUSED;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
    close(fd);
    return CFG_READ_REFUSED;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      out->clear();
      return CFG_READ_MISSING;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
    // Checked again while reading, since the file can grow after fstat.
    if (out->size() > kMaxFileSize) {
      close(fd);
      out->clear();
      return CFG_READ_REFUSED;
    }
  }
  close(fd);
  return CFG_READ_OK;
}
