// Host hooks of the client for the locale library.
#include "base/loc_hooks.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/env.h"
#include "platform/native_path.h"

#include "locale/cx_hooks.h"

namespace {
// Provides the environment, error cell, stream, memory and clock functions that the locale library
// calls back, and registers them by index. Memory and stream calls go straight to the C library,
// except that fopen first maps the name to a native path. The date and time hooks share loc_now,
// which uses clock_hook when one is set and time() otherwise. loc_init has the hooks registered
// through the backend table before it loads a locale.
time_t (*clock_hook)(void) = nullptr;

bool local_now(struct tm* out) {
  time_t t = loc_now();
  // time() reports failure as -1, so a replacement clock returning -1 also makes the date and time
  // hooks fail.
  if (t == static_cast<time_t>(-1)) return false;
  return localtime_r(&t, out) != nullptr;
}
}  // namespace

extern "C" void loc_set_clock(time_t (*clock_fn)(void)) { clock_hook = clock_fn; }
extern "C" time_t loc_now(void) { return clock_hook ? clock_hook() : time(nullptr); }

extern "C" char* loc_hook_getenv(const char* name) { return const_cast<char*>(env_get(name)); }
// This relies on the object starting with its int error cell, as the pointer is used without an
// offset.
extern "C" int* loc_hook_errno(void* object) { return static_cast<int*>(object); }
extern "C" int loc_hook_fclose(FILE* f) { return fclose(f); }
extern "C" int loc_hook_feof(FILE* f) { return feof(f); }
extern "C" int loc_hook_ferror(FILE* f) { return ferror(f); }
extern "C" int loc_hook_fgetc(FILE* f) { return fgetc(f); }
extern "C" char* loc_hook_fgets(char* buf, int size, FILE* f) { return fgets(buf, size, f); }

extern "C" FILE* loc_hook_fopen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  // The extra 4096 bytes let the native path grow longer than the name. The string keeps its full
  // size, so c_str() below is read up to the first terminator.
  std::string native(strlen(name) + 4096, '\0');
  if (pf_native_path(name, native.data(), native.size()) != 0) return nullptr;
  return fopen(native.c_str(), mode);
}

extern "C" void loc_hook_free(void* p) { free(p); }
extern "C" int loc_hook_fseek(FILE* f, long offset, int origin) { return fseek(f, offset, origin); }
extern "C" long loc_hook_ftell(FILE* f) { return ftell(f); }
extern "C" size_t loc_hook_fwrite(const void* data, size_t size, size_t count, FILE* f) {
  return fwrite(data, size, count, f);
}
extern "C" int loc_hook_getc(FILE* f) { return getc(f); }
extern "C" void* loc_hook_malloc(size_t size) { return malloc(size); }
extern "C" int loc_hook_ungetc(int c, FILE* f) { return ungetc(c, f); }

extern "C" int loc_hook_putenv(char* text) {
  if (text == nullptr) return -1;
  const char* eq = strchr(text, '=');
  // The difference is the length of the name: 79 characters pass, 80 do not.
  if (eq == nullptr || eq - text >= 80) return -1;
  std::string name(text, static_cast<size_t>(eq - text));
  // The text is split at the first '=', so "A=b=c" sets A to "b=c".
  return env_put(name.c_str(), eq + 1) == 0 ? 0 : -1;
}

extern "C" int loc_hook_currdate(int16_t rec[3]) {
  struct tm tm;
  if (!local_now(&tm)) return -1;
  // tm_mon counts from 0 and tm_year from 1900: for 5 March 2024 they are 2 and 124, and the
  // record becomes {3, 5, 2024}.
  rec[0] = static_cast<int16_t>(tm.tm_mon + 1);
  rec[1] = static_cast<int16_t>(tm.tm_mday);
  rec[2] = static_cast<int16_t>(tm.tm_year + 1900);
  return 0;
}

extern "C" int loc_hook_currtime(int rec[12]) {
  struct tm tm;
  if (!local_now(&tm)) return -1;
  // Unlike in currdate, month and year keep their struct tm form, so March 2024 stays 2 and 124.
  int v[12] = {0,          tm.tm_sec,  tm.tm_min,  tm.tm_hour,  tm.tm_mday, tm.tm_mon,
               tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst, 0,          0};
  memcpy(rec, v, sizeof v);
  return 0;
}

extern "C" int loc_register_callbacks(void) {
  struct slot {
    int index;
    cx_ext_fn fn;
  };
  // Each index must be paired with the function of that hook's signature; the casts to cx_ext_fn
  // keep the compiler from noticing a mismatch.
  const slot slots[] = {
      {CX_HOOK_ERRNO, reinterpret_cast<cx_ext_fn>(loc_hook_errno)},
      {CX_HOOK_GETENV, reinterpret_cast<cx_ext_fn>(loc_hook_getenv)},
      {CX_HOOK_MALLOC, reinterpret_cast<cx_ext_fn>(loc_hook_malloc)},
      {CX_HOOK_FREE, reinterpret_cast<cx_ext_fn>(loc_hook_free)},
      {CX_HOOK_FOPEN, reinterpret_cast<cx_ext_fn>(loc_hook_fopen)},
      {CX_HOOK_FCLOSE, reinterpret_cast<cx_ext_fn>(loc_hook_fclose)},
      {CX_HOOK_FGETC, reinterpret_cast<cx_ext_fn>(loc_hook_fgetc)},
      {CX_HOOK_GETC, reinterpret_cast<cx_ext_fn>(loc_hook_getc)},
      {CX_HOOK_UNGETC, reinterpret_cast<cx_ext_fn>(loc_hook_ungetc)},
      {CX_HOOK_FGETS, reinterpret_cast<cx_ext_fn>(loc_hook_fgets)},
      {CX_HOOK_FWRITE, reinterpret_cast<cx_ext_fn>(loc_hook_fwrite)},
      {CX_HOOK_FEOF, reinterpret_cast<cx_ext_fn>(loc_hook_feof)},
      {CX_HOOK_FERROR, reinterpret_cast<cx_ext_fn>(loc_hook_ferror)},
      {CX_HOOK_CURRTIME, reinterpret_cast<cx_ext_fn>(loc_hook_currtime)},
      {CX_HOOK_CURRDATE, reinterpret_cast<cx_ext_fn>(loc_hook_currdate)},
      {CX_HOOK_PUTENV, reinterpret_cast<cx_ext_fn>(loc_hook_putenv)},
      {CX_HOOK_FSEEK, reinterpret_cast<cx_ext_fn>(loc_hook_fseek)},
      {CX_HOOK_FTELL, reinterpret_cast<cx_ext_fn>(loc_hook_ftell)},
  };
  for (const slot& s : slots) {
    int err = 0;
    // Hooks installed before the failure are not taken back. loc_init then returns without marking
    // the set-up done, so a later call registers them all again.
    if (cx_setextfunc(&err, s.index, s.fn) != 0) return -1;
  }
  return 0;
}
