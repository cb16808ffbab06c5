// The diagnostic log: "csx.log" in the current directory when CSXLOG begins
// with "on", standard output when CSXDEBUG does.  Each line is written with
// its own open and close, never through a link, never on a FIFO, and only
// to a file of this user.
#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "platform/checked_open.h"

namespace {
bool g_env_read = false;
bool g_log_file = false;
bool g_debug = false;

FILE* open_log() {
  static const pf_check_rule rule = {PF_CHECK_OWNER_SELF, 0};
  return pf_fopen_append_checked("csx.log", &rule, nullptr);
}

bool starts_with_on(const char* v) {
  return v && (v[0] == 'o' || v[0] == 'O') && (v[1] == 'n' || v[1] == 'N');
}

void read_env() {
  g_env_read = true;
  if (starts_with_on(_cx_ext_getenv("CSXLOG"))) {
    g_log_file = true;
    if (FILE* f = open_log()) {
      time_t now = time(nullptr);
      char when[64];
      if (ctime_r(&now, when) == nullptr) when[0] = '\0';
      fprintf(f, "----\n");
      fprintf(f, "CSX log started %s", when);
      fprintf(f, "----\n");
      fclose(f);
    }
  }
  if (starts_with_on(_cx_ext_getenv("CSXDEBUG"))) g_debug = true;
}
}  // namespace

void cx_reset_log(void) { g_env_read = g_log_file = g_debug = false; }

extern "C" void cx_log(const char* text) {
  if (!g_env_read) read_env();
  if (text == nullptr) return;
  if (g_log_file) {
    if (FILE* f = open_log()) {
      fputs(text, f);
      fputc('\n', f);
      fclose(f);
    }
  }
  if (g_debug) printf("%s: %s\n", "CSX", text);
}

extern "C" void cx_logf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  cx_log(buf);
}
