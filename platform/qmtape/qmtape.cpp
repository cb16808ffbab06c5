// qmtape: the tape drives of this machine from the command line.  Creates a
// drive directory with its settings, changes settings, loads and unloads
// media, and lists the media with their sizes and first lines.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/error_text.h"
#include "platform/tape.h"
#include "platform/tape_config.h"

namespace {

// Runs one qmtape command on one numbered drive, which is a directory holding drive.cfg and the
// media files. main checks the unit and picks the command; apart from create, the commands run as
// callbacks inside with_drive, which locks the drive, loads its settings and saves them if the
// callback returns 0. create goes its own way because it makes the directory before it takes the
// lock. The exit code is 0 for success, 1 for a command that failed and 2 for a wrong command
// line.
int usage() {
  fprintf(stderr,
          "usage: qmtape create UNIT [key=value ...]\n"
          "       qmtape set UNIT key=value ...\n"
          "       qmtape show UNIT\n"
          "       qmtape load UNIT MEDIUM\n"
          "       qmtape unload UNIT\n"
          "       qmtape erase UNIT MEDIUM\n"
          "keys: max_block_size, capacity, write_protect, autoload, media, medium\n"
          "drives live under $QUELMARA_TAPE_DIR (default $HOME/.quelmara/tapes)\n");
  return 2;
}

int fail_code(const char* what, uint32_t code) {
  const char* text = pf_error_text(code);
  fprintf(stderr, "qmtape: %s: %s (%u)\n", what, text != nullptr ? text : "error", code);
  return 1;
}

// A decimal number in [lo, hi], or -1.
int number(const char* s, int lo, int hi) {
  // Four digits at most keep v at 9999 or below, so it cannot overflow; signs and spaces fail the
  // digit test.
  if (s == nullptr || *s == '\0' || strlen(s) > 4) return -1;
  int v = 0;
  for (const char* p = s; *p; p++) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
  }
  return v < lo || v > hi ? -1 : v;
}

// Applies key=value words on top of cfg through the settings parser, so the
// command accepts exactly what the file does.
bool apply(pf_tape_config* cfg, int argc, char** argv, int first) {
  char text[512];
  size_t n = pf_tape_config_format(cfg, text, sizeof text);
  std::string all(text, n);
  std::string given;
  for (int i = first; i < argc; i++) {
    // A newline inside a word would turn one argument into two setting lines.
    if (strchr(argv[i], '=') == nullptr || strchr(argv[i], '\n') != nullptr) {
      fprintf(stderr, "qmtape: not a key=value setting: %s\n", argv[i]);
      return false;
    }
    given += std::string(argv[i]) + "\n";
  }
  // Given keys replace the current ones: drop the current line of each.
  std::string merged;
  size_t at = 0;
  // With medium = 0 in the current settings and medium=2 given, the old line is left out and
  // medium=2 is appended after the loop. Keeping both would hand the parser the key twice.
  while (at < all.size()) {
    size_t nl = all.find('\n', at);
    std::string line = all.substr(at, nl - at);
    at = nl + 1;
    size_t eq = line.find(" = ");
    bool replaced = false;
    if (eq != std::string::npos) {
      std::string key = line.substr(0, eq);
      for (int i = first; i < argc; i++) {
        std::string word = argv[i];
        // Spaces before the equals sign are trimmed, so "medium =2" still replaces the current
        // medium line.
        std::string wkey = word.substr(0, word.find('='));
        while (!wkey.empty() && wkey.back() == ' ') wkey.pop_back();
        if (wkey == key) replaced = true;
      }
    }
    if (!replaced) merged += line + "\n";
  }
  merged += given;
  // Parsing goes into a separate object, so cfg is unchanged when a setting is refused.
  pf_tape_config out;
  int bad = pf_tape_config_parse(merged.data(), merged.size(), &out);
  if (bad != 0) {
    fprintf(stderr, "qmtape: bad or repeated setting among the arguments\n");
    return false;
  }
  *cfg = out;
  return true;
}

// An empty result means that no root directory could be found.
std::string drive_dir(int unit) {
  char root[4096];
  if (pf_tape_root(root, sizeof root) == nullptr) return "";
  return std::string(root) + "/" + std::to_string(unit);
}

int cmd_create(int unit, int argc, char** argv) {
  std::string dir = drive_dir(unit);
  if (dir.empty()) return fail_code("drive directory", 161);
  // The settings are checked before anything is made: a refused setting
  // must not leave a drive directory behind that would then work as a drive
  // with default settings.
  pf_tape_config cfg;
  pf_tape_config_defaults(&cfg);
  if (!apply(&cfg, argc, argv, 3)) return 1;
  char root[4096];
  pf_tape_root(root, sizeof root);
  std::string path;
  // Makes the root one level at a time: for /a/b it tries /a, then /a/b. Results are ignored
  // because existing levels are normal; a real failure shows up in the mkdir of the drive
  // directory below.
  for (const char* p = root; *p; p++) {
    path += *p;
    if (p[1] == '/' || p[1] == '\0') mkdir(path.c_str(), 0755);
  }
  // made records whether this run created the directory, since the cleanup further down must not
  // remove one that was there before.
  bool made = mkdir(dir.c_str(), 0755) == 0;
  if (!made && errno != EEXIST) {
    fprintf(stderr, "qmtape: cannot create %s: %s\n", dir.c_str(), strerror(errno));
    return 1;
  }
  uint32_t code = 0;
  int fd = pf_tape_drive_lock(unit, &code);
  if (fd < 0) {
    if (made) rmdir(dir.c_str());
    return fail_code("drive", code);
  }
  struct stat st;
  // Checked under the lock. drive.cfg is what makes a directory a drive, so an existing directory
  // without it can still be filled in.
  if (fstatat(fd, "drive.cfg", &st, AT_SYMLINK_NOFOLLOW) == 0) {
    close(fd);
    fprintf(stderr, "qmtape: drive %d exists (use set)\n", unit);
    return 1;
  }
  int rc = 0;
  if ((code = pf_tape_config_save_at(fd, &cfg)) != 0) {
    rc = fail_code("settings", code);
  } else {
    printf("drive %d created in %s\n", unit, dir.c_str());
  }
  close(fd);
  // remove_all is used because the directory may no longer be empty by now.
  if (rc != 0 && made) std::filesystem::remove_all(dir);
  return rc;
}

// Runs fn on the locked drive's settings and saves them when fn says so.
template <typename Fn>
int with_drive(int unit, Fn fn) {
  uint32_t code = 0;
  int fd = pf_tape_drive_lock(unit, &code);
  if (fd < 0) return fail_code("drive", code);
  pf_tape_config cfg;
  code = pf_tape_config_load_at(fd, &cfg);
  if (code != 0) {
    close(fd);
    return fail_code("settings", code);
  }
  // fn returns 0 to have the settings saved, a positive exit code to fail without saving, or a
  // negative number to succeed without saving. The descriptor from the lock call stays open from
  // load to save.
  int rc = fn(fd, &cfg);
  if (rc == 0 && (code = pf_tape_config_save_at(fd, &cfg)) != 0) rc = fail_code("settings", code);
  close(fd);
  return rc < 0 ? 0 : rc;
}

void show_media(int fd, const pf_tape_config& cfg) {
  for (int m = 1; m <= cfg.media; m++) {
    char name[32];
    pf_tape_medium_name(m, name, sizeof name);
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps the open from waiting on a FIFO; the fstat
    // below then accepts regular files only.
    int mfd = openat(fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    bool present = mfd >= 0 && fstat(mfd, &st) == 0 && S_ISREG(st.st_mode);
    char head[61] = "";
    if (present) {
      ssize_t r = read(mfd, head, sizeof head - 1);
      size_t len = r > 0 ? (size_t)r : 0;
      head[len] = '\0';
      // Shows the first line only, at most 60 bytes. Bytes outside printable ASCII become dots, so
      // a medium's content cannot send control codes to the terminal.
      for (size_t i = 0; i < len; i++) {
        if (head[i] == '\n') {
          head[i] = '\0';
          break;
        }
        if ((unsigned char)head[i] < 0x20 || (unsigned char)head[i] > 0x7e) head[i] = '.';
      }
    }
    // The star marks the loaded medium. A medium without a file is listed as blank with 0 bytes,
    // not as an error.
    printf("%c %s  %12lld bytes  %s%s\n", m == cfg.medium ? '*' : ' ', name,
           present ? (long long)st.st_size : 0LL, present ? "" : "(blank)", present ? head : "");
    if (mfd >= 0) close(mfd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  int unit = number(argv[2], 0, 999);
  if (unit < 0) {
    fprintf(stderr, "qmtape: not a drive unit (0-999): %s\n", argv[2]);
    return 2;
  }
  if (cmd == "create") return cmd_create(unit, argc, argv);
  if (cmd == "set") {
    if (argc < 4) return usage();
    return with_drive(unit,
                      [&](int, pf_tape_config* cfg) { return apply(cfg, argc, argv, 3) ? 0 : 1; });
  }
  if (cmd == "show" && argc == 3) {
    return with_drive(unit, [&](int fd, pf_tape_config* cfg) {
      char text[512];
      size_t n = pf_tape_config_format(cfg, text, sizeof text);
      printf("drive %d: %s\n%.*s", unit, drive_dir(unit).c_str(), (int)n, text);
      show_media(fd, *cfg);
      return -1;  // nothing to save
    });
  }
  if (cmd == "load" && argc == 4) {
    return with_drive(unit, [&](int, pf_tape_config* cfg) {
      // The upper bound is the drive's own media count, known only once its settings are loaded,
      // so the number is parsed inside the callback.
      int m = number(argv[3], 1, cfg->media);
      if (m < 0) {
        fprintf(stderr, "qmtape: no medium %s in drive %d (media 1-%d)\n", argv[3], unit,
                cfg->media);
        return 1;
      }
      cfg->medium = m;
      return 0;
    });
  }
  if (cmd == "unload" && argc == 3) {
    return with_drive(unit, [&](int, pf_tape_config* cfg) {
      // Media are numbered from 1, so 0 stands for an empty drive.
      cfg->medium = 0;
      return 0;
    });
  }
  if (cmd == "erase" && argc == 4) {
    return with_drive(unit, [&](int fd, pf_tape_config* cfg) {
      int m = number(argv[3], 1, cfg->media);
      if (m < 0) {
        fprintf(stderr, "qmtape: no medium %s in drive %d\n", argv[3], unit);
        return 1;
      }
      char name[32];
      pf_tape_medium_name(m, name, sizeof name);
      // A file that does not exist counts as erased already. The settings stay as they are, hence
      // the -1 below.
      if (unlinkat(fd, name, 0) != 0 && errno != ENOENT) {
        fprintf(stderr, "qmtape: cannot erase %s: %s\n", name, strerror(errno));
        return 1;
      }
      return -1;
    });
  }
  // Known commands with the wrong number of arguments end here too.
  return usage();
}
