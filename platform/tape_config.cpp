// The tape drive's settings file: parser, writer and the drive directory's
// lock.  The file is outside input: every value is range-checked before it
// sizes or positions anything.
#include "platform/tape_config.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/tape.h"

namespace {

// Turns the text of a drive's settings file into a pf_tape_config and back, and opens and locks
// the drive directory. Loading reads the whole file into memory and passes it to the parser, which
// hands its lines one by one to parse_line. Saving formats into a stack buffer, writes a temporary
// file and renames it over the real one. Load and save work relative to a directory descriptor
// from the caller and take no lock themselves; pf_tape_drive_lock returns a descriptor that can
// serve for both while it holds the lock.
const char k_config_name[] = "drive.cfg";
const char k_config_temp[] = "drive.cfg.new";

// A '\r' is cut only at the end, which is how CR LF lines are accepted. The result is a view into
// the caller's text, not a copy.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool parse_number(std::string_view s, int64_t lo, int64_t hi, int64_t* out) {
  // At most 15 digits keeps v below 10^15, so the int64_t sum cannot overflow before the range
  // check. The largest limit used here, 2^40, has 13 digits. Leading zeros count towards the 15.
  if (s.empty() || s.size() > 15) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool parse_flag(std::string_view s, int* out) {
  if (s == "yes" || s == "1") {
    *out = 1;
    return true;
  }
  if (s == "no" || s == "0") {
    *out = 0;
    return true;
  }
  return false;
}

// One "key = value" line; false when it is bad.  seen holds a bit per key.
bool parse_line(std::string_view line, pf_tape_config* cfg, unsigned* seen) {
  // The first '=' splits the line, so a second one lands in the value and makes it fail as a
  // number or flag.
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view key = trim(line.substr(0, eq));
  std::string_view value = trim(line.substr(eq + 1));
  static const char* const keys[] = {"max_block_size", "capacity", "write_protect",
                                     "autoload",       "media",    "medium"};
  unsigned index = 0;
  while (index < 6 && key != keys[index]) index++;
  // Index 6 means no key matched. A bit already set means the key came before: autoload has index
  // 3, so its second line finds bit 8 set and is refused.
  if (index == 6 || (*seen & (1u << index))) return false;
  *seen |= 1u << index;
  int64_t n = 0;
  switch (index) {
    case 0:
      if (!parse_number(value, 1, PF_TAPE_MAX_BLOCK_LIMIT, &n)) return false;
      cfg->max_block_size = (uint32_t)n;
      return true;
    case 1:
      if (!parse_number(value, 1, PF_TAPE_CAPACITY_LIMIT, &n)) return false;
      cfg->capacity = n;
      return true;
    case 2: return parse_flag(value, &cfg->write_protect);
    case 3: return parse_flag(value, &cfg->autoload);
    case 4:
      if (!parse_number(value, 1, PF_TAPE_MEDIA_LIMIT, &n)) return false;
      cfg->media = (int)n;
      return true;
    default:
      // Unlike media, medium may be 0, for an empty drive. Whether it exceeds media is checked
      // after the last line, because the two keys may come in either order.
      if (!parse_number(value, 0, PF_TAPE_MEDIA_LIMIT, &n)) return false;
      cfg->medium = (int)n;
      return true;
  }
}

}  // namespace

extern "C" void pf_tape_config_defaults(pf_tape_config* out) {
  out->max_block_size = 262144;
  out->capacity = 104857600;
  out->write_protect = 0;
  out->autoload = 1;
  out->media = 8;
  out->medium = 1;
}

extern "C" int pf_tape_config_parse(const char* text, size_t len, pf_tape_config* out) {
  pf_tape_config cfg;
  pf_tape_config_defaults(&cfg);
  // The caller's struct gets the defaults first and the parsed values collect in cfg, so a return
  // on a bad line leaves no half-read settings in out.
  pf_tape_config_defaults(out);
  std::string_view all(text == nullptr ? "" : text, text == nullptr ? 0 : len);
  unsigned seen = 0;
  int line_no = 0;
  size_t at = 0;
  while (at < all.size()) {
    size_t nl = all.find('\n', at);
    size_t stop = nl == std::string_view::npos ? all.size() : nl;
    std::string_view line = all.substr(at, stop - at);
    // A last line without a newline moves at to the end of the text, which stops the loop after
    // that line is handled.
    at = nl == std::string_view::npos ? all.size() : nl + 1;
    line_no++;
    // The raw line is tested before comments are skipped, so a NUL byte inside a comment also
    // counts as damage.
    if (line.find('\0') != std::string_view::npos) return line_no;
    std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    if (!parse_line(t, &cfg, &seen)) return line_no;
  }
  // The defaults take part in this check: a file with only "medium = 9" fails against the default
  // media of 8. The result must not be 0, which means success.
  if (cfg.medium > cfg.media) return line_no == 0 ? 1 : line_no;
  *out = cfg;
  return 0;
}

extern "C" size_t pf_tape_config_format(const pf_tape_config* cfg, char* buf, size_t size) {
  int n = snprintf(buf, size,
                   "# tape drive settings\n"
                   "max_block_size = %u\n"
                   "capacity = %lld\n"
                   "write_protect = %s\n"
                   "autoload = %s\n"
                   "media = %d\n"
                   "medium = %d\n",
                   cfg->max_block_size, (long long)cfg->capacity, cfg->write_protect ? "yes" : "no",
                   cfg->autoload ? "yes" : "no", cfg->media, cfg->medium);
  // snprintf returns the length it needed, without the terminator, so n equal to size already
  // means the text was cut.
  if (n < 0 || (size_t)n >= size) return 0;
  return (size_t)n;
}

extern "C" uint32_t pf_tape_config_load_at(int dirfd, pf_tape_config* out) {
  pf_tape_config_defaults(out);
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
  // on a FIFO, which the fstat check below then refuses.
  int fd = openat(dirfd, k_config_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is a success; out already holds the defaults.
    if (errno == ENOENT) return 0;
    return errno == ELOOP ? PF_ERROR_GEN_FAILURE : pf::win32_from_errno(errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > PF_TAPE_CONFIG_MAX_BYTES) {
    close(fd);
    return PF_ERROR_GEN_FAILURE;
  }
  std::string text((size_t)st.st_size, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t r = read(fd, text.data() + got, text.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(fd);
  // A file that shrank after fstat, or a read error, ends the loop early and is caught here.
  if (got != text.size()) return PF_ERROR_GEN_FAILURE;
  if (pf_tape_config_parse(text.data(), text.size(), out) != 0) return PF_ERROR_GEN_FAILURE;
  return 0;
}

extern "C" uint32_t pf_tape_config_save_at(int dirfd, const pf_tape_config* cfg) {
  char text[512];
  size_t n = pf_tape_config_format(cfg, text, sizeof text);
  if (n == 0) return PF_ERROR_INVALID_PARAMETER;
  // A temporary file left by an interrupted save would make the O_EXCL open fail. The result is
  // ignored because there is usually nothing to remove.
  unlinkat(dirfd, k_config_temp, 0);
  int fd = openat(dirfd, k_config_temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return pf::win32_from_errno(errno);
  size_t put = 0;
  while (put < n) {
    ssize_t w = write(fd, text + put, n - put);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    put += (size_t)w;
  }
  // EIO stands in when a short write left errno at 0, so an incomplete file never counts as
  // written.
  int err = put == n ? 0 : (errno != 0 ? errno : EIO);
  if (close(fd) != 0 && err == 0) err = errno;
  // The rename runs only after a full write and a successful close; until then drive.cfg keeps its
  // old contents.
  if (err == 0 && renameat(dirfd, k_config_temp, dirfd, k_config_name) != 0) err = errno;
  if (err != 0) {
    unlinkat(dirfd, k_config_temp, 0);
    return pf::win32_from_errno(err);
  }
  return 0;
}

extern "C" void pf_tape_medium_name(int medium, char* buf, size_t size) {
  snprintf(buf, size, "medium.%03d", medium);
}

extern "C" int pf_tape_drive_lock(int unit, uint32_t* code) {
  char root[4096];
  if (unit < 0 || unit > 999 || pf_tape_root(root, sizeof root) == nullptr) {
    *code = PF_ERROR_FILE_NOT_FOUND;
    return -1;
  }
  std::string dir = std::string(root) + "/" + std::to_string(unit);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *code = (errno == ENOENT || errno == ENOTDIR) ? PF_ERROR_FILE_NOT_FOUND
                                                  : pf::win32_from_errno(errno);
    return -1;
  }
  // LOCK_NB makes a busy drive fail at once instead of waiting. The code is taken from errno
  // before close, which could change it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *code = errno == EWOULDBLOCK ? PF_ERROR_SHARING_VIOLATION : pf::win32_from_errno(errno);
    close(fd);
    return -1;
  }
  *code = 0;
  return fd;
}
