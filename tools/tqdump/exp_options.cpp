// Command line of tqdump.  Sizes are read as 64-bit numbers and checked
// against what the tape header can hold; names longer than their fields
// are refused, never cut; the password may come from a no-echo prompt or
// from the environment instead of the command line.
#include "tools/tqdump/exp_options.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "base/env.h"
#include "base/locale_setup.h"
#include "locale/cx_ctype.h"
#include "net/path_basename.h"
#include "oslib/nt_filio.h"
#include "schema/schema_settings.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"

namespace {

// Turns the command line and environment into export_settings, then copies the flags the schema
// module needs into schema_settings. check_delimiter has to run before parse_export_options,
// because it resets the settings and the parser reads fields such as database and tape_mode as its
// own record of what was given. Single values are checked as they are read, combinations of
// options after the loop, and the paths are built last.
const char* const kPasswordVariable = "QUELMARA_DBPASSWORD";

// Leaves out untouched when the value and its terminator do not fit: a field of 8 bytes takes at
// most 7 characters.
bool copy_field(char* out, size_t size, const char* value) {
  size_t n = strlen(value);
  if (n >= size) return false;
  memcpy(out, value, n + 1);
  return true;
}

// A size option's value in kilobytes: 1 and more, within the limit.
// 0 for a value that is not a positive number, -1 above the limit.
long long size_value(const char* text) {
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good value look too large.
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  // The whole text has to be a number: "12x", "0" and "-5" all give 0.
  if (end == text || *end != '\0' || v <= 0) return errno == ERANGE && v > 0 ? -1 : 0;
  // 2097151 is accepted; 2097152 gives -1.
  if (errno == ERANGE || v > EXP_SIZE_KB_MAX) return -1;
  return v;
}

int size_limit_error() {
  char text[256];
  snprintf(text, sizeof text, exp_text(19150), EXP_SIZE_KB_MAX);
  return report_message(text);
}

// The argument after an option: present and not another option.
const char* value_of(int argc, char** argv, int* i) {
  if (*i + 1 >= argc) return nullptr;
  const char* v = argv[*i + 1];
  // A lone "-" is turned away too, which is why -w looks for it before calling here. The index
  // stays put on failure.
  if (v[0] == '-') return nullptr;
  (*i)++;
  return v;
}

int usage_fail() {
  export_usage();
  return -1;
}

int char_class(const char* p, unsigned mask) {
  cx_locale* loc = loc_client_locale();
  if (loc != nullptr) return cx_ismctype(loc, p, mask) != 0;
  unsigned char c = static_cast<unsigned char>(*p);
  // Without a locale only two classes are known: a mask other than CX_SPACE is answered as a
  // hexadecimal digit.
  if (mask == CX_SPACE) return c == ' ' || (c >= '\t' && c <= '\r');
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int char_length(const char* p) {
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr || loc->single_byte) return *p != 0 ? 1 : 0;
  return cx_full_mblen(loc, p, 4);
}

}  // namespace

extern "C" {

void export_usage(void) {
  for (int n : {19098, 19099, 19100, 19101}) exp_say(exp_text(n));
}

int check_delimiter(void) {
  const char* d = env_get("DBDELIMITER");
  if (d == nullptr) d = "|";
  // The test for an empty value comes first, so the class tests have a character to look at. The
  // last two conditions refuse both "||" and a multibyte character.
  bool ok = d[0] != '\0' && d[0] != '\\' && !char_class(d, CX_SPACE) && !char_class(d, CX_XDIGIT) &&
            char_length(d) == 1 && d[1] == '\0';
  if (!ok) {
    exp_say(exp_text(21266));
    exp_say("\n");
    return -1;
  }
  export_settings_reset(d[0]);
  return 0;
}

int options_give_password(int argc, char** argv) {
  // An argument such as "-wx" counts as well, because the parser also picks this option by its
  // second character alone.
  for (int i = 1; i < argc; i++)
    if (argv[i][0] == '-' && argv[i][1] == 'w') return 1;
  const char* env = getenv(kPasswordVariable);
  return env != nullptr && *env != '\0';
}

int read_password_no_echo(char* out, int size) {
  out[0] = '\0';
  // The controlling terminal comes first, so the prompt still reaches the user when standard input
  // is redirected.
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  bool own = fd >= 0;
  if (!own) fd = STDIN_FILENO;
  struct termios saved;
  // This fails when fd is no terminal, such as a pipe; the echo is then neither changed nor
  // restored.
  bool restore = tcgetattr(fd, &saved) == 0;
  if (restore) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before the prompt, so it does not become part of the
    // password.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  const char* prompt = exp_text(19146);
  if (own) {
    ssize_t w = write(fd, prompt, strlen(prompt));
    (void)w;
  } else {
    exp_say(prompt);
  }
  int n = 0;
  bool got = false;
  for (;;) {
    char c;
    ssize_t r = read(fd, &c, 1);
    if (r <= 0) break;
    got = true;
    if (c == '\n' || c == '\r') break;
    if (n + 1 < size) out[n++] = c;
  }
  out[n] = '\0';
  if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
  if (own) {
    // The user's newline was not echoed, so one is written to move the cursor on.
    ssize_t w = write(fd, "\n", 1);
    (void)w;
    close(fd);
  }
  // Enter alone gives 0 and an empty password; -1 means the input ended or failed before the first
  // byte.
  return got ? 0 : -1;
}

int parse_export_options(int argc, char** argv) {
  struct export_settings& s = export_settings;
  strcpy(s.output_dir, ".");
  if (argc < 2) return usage_fail();
  // The log is replaced each run, but never written through a link.
  int fd = open("tqdump.out", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  s.log = fd >= 0 ? fdopen(fd, "w") : nullptr;
  // A successful fdopen takes over the descriptor; after a failed one it is still ours to close.
  if (s.log == nullptr && fd >= 0) close(fd);
  if (s.log == nullptr) {
    exp_say(exp_text(19167));
    exp_say("\n");
    return -1;
  }
  // The schema module gets the same stream, not a second one, so it has to stay open while that
  // module may write.
  schema_settings.copy = s.log;
  bool have_block = false, have_size = false, have_password = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (!copy_field(s.database, sizeof s.database, arg)) return report_msg(19094);
      continue;
    }
    const char* v = nullptr;
    switch (arg[1]) {
      case 'X': s.hex_escapes = 1; break;
      case 'b': {
        if (i + 1 >= argc) return usage_fail();
        // The next argument is taken even if it starts with '-', so "-b -5" is reported as a bad
        // size and not as wrong usage.
        long long kb = size_value(argv[++i]);
        if (kb == 0) return report_msg(19141);
        if (kb < 0) return size_limit_error();
        // The largest value gives 2097151 * 1024 = 2147482624, just under 2^31.
        s.block_size = kb * 1024;
        have_block = true;
        break;
      }
      case 'c': s.c_option = 1; break;
      case 'd': s.descriptors = 1; break;
      case 'f':
        // Catches -f after -o. The other order fails after the loop: -o bars -t, and -f without -t
        // is refused there.
        if (s.output_dir_given) return report_msg(19119);
        if ((v = value_of(argc, argv, &i)) == nullptr) return usage_fail();
        if (!copy_field(s.schema_path, sizeof s.schema_path, v)) return report_msg(19094);
        s.schema_to_file = 1;
        break;
      case 'o':
        if (s.tape_mode) return report_msg(19119);
        if (s.output_dir_given) return report_msg(19144);
        if ((v = value_of(argc, argv, &i)) == nullptr) return usage_fail();
        if (!copy_field(s.output_dir, sizeof s.output_dir, v)) return report_msg(19094);
        if (os_access(s.output_dir, 0) < 0) return report_msg(19147);
        s.output_dir_given = 1;
        break;
      case 'q': s.no_echo = 1; break;
      case 's':
        // "-ss" is a flag of its own and takes no value; other forms of -s read a size.
        if (arg[2] == 's') {
          s.server_syntax = 1;
          break;
        }
        {
          if (i + 1 >= argc) return usage_fail();
          long long kb = size_value(argv[++i]);
          if (kb == 0) return report_msg(19142);
          if (kb < 0) return size_limit_error();
          s.tape_size = kb * 1024;
          have_size = true;
        }
        break;
      case 't':
        if (s.output_dir_given) return report_msg(19119);
        if ((v = value_of(argc, argv, &i)) == nullptr) return usage_fail();
        if (!copy_field(s.device, sizeof s.device, v)) return report_msg(19094);
        s.tape_mode = 1;
        break;
      case 'w':
        if (i + 1 < argc && strcmp(argv[i + 1], "-") == 0) {
          i++;
          if (read_password_no_echo(s.password, sizeof s.password) != 0) return usage_fail();
        } else {
          if ((v = value_of(argc, argv, &i)) == nullptr) return usage_fail();
          if (!copy_field(s.password, sizeof s.password, v)) return report_msg(19094);
        }
        have_password = true;
        break;
      default: return usage_fail();
    }
  }
  // The variable is not looked at when -w was given, so an overlong value in it cannot fail such a
  // run.
  if (!have_password) {
    const char* env = getenv(kPasswordVariable);
    if (env != nullptr && !copy_field(s.password, sizeof s.password, env)) return report_msg(19094);
  }
  if (s.database[0] == '\0') return report_msg(19145);
  if (!s.tape_mode && (have_block || have_size || s.schema_to_file)) return report_msg(19148);
  if (s.tape_mode) {
    if (!have_block || !have_size) return report_msg(19093);
    // The tape has to hold at least one block: -b 64 -s 32 compares 32768 with 65536 and is
    // refused.
    if (s.tape_size < s.block_size) return report_msg(19143);
  }
  const char* base = path_basename(s.database);
  if (base == nullptr || *base == '\0') base = s.database;
  // With the default directory and a base name of "stock" this gives "./stock.exp", and the schema
  // path below becomes "./stock.exp/stock.sql".
  int n = snprintf(s.export_dir, sizeof s.export_dir, "%s/%s.exp", s.output_dir, base);
  // snprintf returns the length the full path needs, so one that is too long is refused instead of
  // being used cut short.
  if (n < 0 || n > EXP_PATH_MAX) return report_msg(19094);
  if (!s.schema_to_file) {
    n = snprintf(s.schema_path, sizeof s.schema_path, "%s/%s.sql", s.export_dir, base);
    if (n < 0 || n > EXP_PATH_MAX) return report_msg(19094);
  }
  schema_settings.tape_mode = s.tape_mode;
  schema_settings.schema_to_file = s.schema_to_file;
  schema_settings.no_echo = s.no_echo;
  schema_settings.server_syntax = s.server_syntax;
  return 0;
}

}  // extern "C"
