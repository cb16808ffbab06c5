// QUELMARAASFDBG: scanned once at the start of the association layer.  A
// dump file is created afresh, mode 0600, never through a link, like the
// protocol trace.
#include "net/asf_debug.h"

#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "base/env.h"
#include "platform/native_path.h"

namespace {

// Turns the value of QUELMARAASFDBG into category bits, option bits and an output stream, and
// stores them in a settings record that its owner registers through asf_debug_attach.
// asf_debug_init drives the rest: it resets the record, scans the value, opens the dump file if
// one is named, and stores the results last. A bad value or an unopenable file therefore leaves
// the attached record switched off on standard error.
asf_debug_settings* g_settings = nullptr;

FILE* open_dump_file(const char* name) {
  char native[4096];
  if (pf_native_path(name, native, sizeof native) != 0) return nullptr;
  int fd = open(native, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  // fdopen takes over the descriptor only when it succeeds, so on failure it is still ours to
  // close.
  if (f == nullptr) close(fd);
  return f;
}

void write_header(FILE* f, const char* value) {
  fprintf(f, "%s  %s\n", "ASF Debug Dump", "version 6.0");
  time_t now = time(nullptr);
  char when[64];
  if (ctime_r(&now, when) == nullptr) strcpy(when, "\n");
  // ctime_r ends its text with a newline, so the format adds none; the fallback text is a bare
  // newline to match.
  fprintf(f, "Dump created on: %s", when);
  fprintf(f, "QUELMARAASFDBG = %s\n\n", value);
  fflush(f);
}

}  // namespace

extern "C" void asf_debug_attach(asf_debug_settings* settings) { g_settings = settings; }

extern "C" int asf_debug_scan(const char* value, unsigned* categories, unsigned* options,
                              int* file_at, char* bad) {
  unsigned cats = 0, opts = 0;
  *file_at = -1;
  *bad = 0;
  for (int i = 0; value[i] != '\0'; i++) {
    switch (value[i]) {
      case 'A': cats |= 0x17; break;
      case 'C': cats |= 0x2; break;
      case 'E': cats |= 0x1; break;
      case 'O': cats |= 0x4; break;
      case 'S': cats |= 0x10; break;
      case 'l': opts |= 0x2; break;
      case 't': opts |= 0x4; break;
      case ':':
        // For "CEt:out" the result is categories 0x3, options 0x4 and file_at 4. Scanning stops at
        // the first colon, so the name may contain further colons and letters.
        if (value[i + 1] != '\0') *file_at = i + 1;
        *categories = cats;
        *options = opts;
        return 0;
      default:
        *bad = value[i];
        *categories = 0;
        *options = 0;
        return -1;
    }
  }
  *categories = cats;
  *options = opts;
  return 0;
}

extern "C" void asf_debug_close(asf_debug_settings* s) {
  if (s == nullptr) return;
  if (s->stream != nullptr && s->stream != stderr) fclose(s->stream);
  s->categories = 0;
  s->options = 0;
  s->stream = stderr;
}

extern "C" int asf_debug_init(void) {
  asf_debug_settings* s = g_settings;
  if (s == nullptr) return -1;
  // Resetting first closes the dump file of an earlier init and makes the early returns below
  // leave dumping off.
  asf_debug_close(s);
  const char* value = env_get("QUELMARAASFDBG");
  if (value == nullptr) return 0;
  unsigned cats = 0, opts = 0;
  int file_at = -1;
  char bad = 0;
  if (asf_debug_scan(value, &cats, &opts, &file_at, &bad) != 0) {
    fprintf(stderr, "Error: invalid option or category - %c \n", bad);
    fflush(stderr);
    return -1;
  }
  FILE* stream = stderr;
  if (file_at >= 0) {
    stream = open_dump_file(value + file_at);
    if (stream == nullptr) {
      fprintf(stderr, "Error: can't open file - %s\n", value + file_at);
      fflush(stderr);
      return -1;
    }
    write_header(stream, value);
  }
  s->categories = cats;
  s->options = opts;
  s->stream = stream;
  return 0;
}
