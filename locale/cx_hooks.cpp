// The hook table, its dispatchers and C-library defaults, and the small
// memory and environment helpers that every other file of the library uses.
#include "locale/cx_hooks.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "locale/cx_errors.h"
#include "locale/cx_internal.h"
#include "platform/native_path.h"

namespace {
// Calls to the host pass through a table with one slot per hook: a dispatcher runs the installed
// function, or the C-library default when the slot is empty. cx_setextfunc fills slots and
// cx_reset_hooks empties them all. The memory, error and environment helpers call the dispatchers
// rather than the C library, so an installed hook takes effect in them at once. The table is
// shared by the whole process and is changed without a lock.
cx_ext_fn g_hooks[CX_HOOK_COUNT];
// Lets a dispatcher skip the table while no hook was ever set. Storing a null hook also sets it.
bool g_some_hook = false;

// Null tells the dispatcher to use the default. F must be the type the function really has,
// because the table keeps only the generic type.
template <typename F>
inline F hook(int slot) {
  if (!g_some_hook) return nullptr;
  return reinterpret_cast<F>(g_hooks[slot]);
}
}  // namespace

void cx_reset_hooks(void) {
  for (auto& h : g_hooks) h = nullptr;
  g_some_hook = false;
}

extern "C" {

// A null fn brings back the default for that slot. The function's type is not checked here.
int cx_setextfunc(int* errctx, int index, cx_ext_fn fn) {
  if (index < 0 || index >= CX_HOOK_COUNT) {
    if (errctx) cx_set_error(errctx, CX_E_INVAL);
    return -1;
  }
  g_hooks[index] = fn;
  g_some_hook = true;
  return 0;
}

// ---- defaults --------------------------------------------------------------

char* cx_ext_getenv(const char* name) { return getenv(name); }
// The object's own address serves as the error cell, so under this default an object passed to
// cx_set_error must begin with an int.
int* cx_ext_errno(void* object) { return static_cast<int*>(object); }
int cx_ext_fclose(FILE* s) { return fclose(s); }
int cx_ext_feof(FILE* s) { return feof(s); }
int cx_ext_ferror(FILE* s) { return ferror(s); }
int cx_ext_fgetc(FILE* s) { return fgetc(s); }
char* cx_ext_fgets(char* buf, int size, FILE* s) { return fgets(buf, size, s); }
FILE* cx_ext_fopen(const char* name, const char* mode) { return cx_c_fopen(name, mode); }
void cx_ext_free(void* p) { free(p); }
int cx_ext_fseek(FILE* s, long offset, int origin) { return fseek(s, offset, origin); }
long cx_ext_ftell(FILE* s) { return ftell(s); }
size_t cx_ext_fwrite(const void* d, size_t size, size_t count, FILE* s) {
  return fwrite(d, size, count, s);
}
int cx_ext_getc(FILE* s) { return getc(s); }
void* cx_ext_malloc(size_t size) { return malloc(size); }
int cx_ext_ungetc(int c, FILE* s) { return ungetc(c, s); }
// putenv keeps the pointer itself, so text must stay alive and unchanged while the variable is in
// use.
int cx_ext_putenv(char* text) { return putenv(text) == 0 ? 0 : -1; }

int cx_ext_currdate(int16_t rec[3]) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  rec[0] = static_cast<int16_t>(t.tm_mon + 1);
  rec[1] = static_cast<int16_t>(t.tm_mday);
  rec[2] = static_cast<int16_t>(t.tm_year + 1900);
  return 0;
}

// Month and year stay as in struct tm, unlike in cx_ext_currdate: March 2024 is 2 and 124. An
// unknown daylight saving state, which is negative, becomes 0.
int cx_ext_currtime(int rec[12]) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  rec[0] = 0;
  rec[1] = t.tm_sec;
  rec[2] = t.tm_min;
  rec[3] = t.tm_hour;
  rec[4] = t.tm_mday;
  rec[5] = t.tm_mon;
  rec[6] = t.tm_year;
  rec[7] = t.tm_wday;
  rec[8] = t.tm_yday;
  rec[9] = t.tm_isdst > 0 ? 1 : 0;
  rec[10] = 0;
  rec[11] = 0;
  return 0;
}

FILE* cx_c_fopen(const char* name, const char* mode) {
  char native[1024];
  if (name == nullptr || pf_native_path(name, native, sizeof native) != 0) return nullptr;
  return fopen(native, mode);
}

// ---- dispatchers -----------------------------------------------------------

#define CX_HOOK_DISPATCH(UPPER, name, R, P, A)                      \
  R _cx_ext_##name P {                                              \
    if (auto f = hook<cx_##name##_fn>(CX_HOOK_##UPPER)) return f A; \
    return cx_ext_##name A;                                         \
  }
// Returning f A also works for the void hook, since C++ lets a void function return a void
// expression.
CX_HOOK_LIST(CX_HOOK_DISPATCH)
#undef CX_HOOK_DISPATCH

// ---- helpers ---------------------------------------------------------------

void cx_set_error(void* object, int err) {
  if (object == nullptr) return;
  int* cell = _cx_ext_errno(object);
  if (cell) *cell = err;
}

int cx_get_error(void* object) {
  if (object == nullptr) return 0;
  int* cell = _cx_ext_errno(object);
  return cell ? *cell : 0;
}

void* cx_malloc(size_t size) {
  // A null result therefore means either size 0 or no memory.
  if (size == 0) return nullptr;
  return _cx_ext_malloc(size);
}

// The block goes to the free hook installed now, so the malloc and free hooks must match for as
// long as blocks are live.
int cx_free(void* p) {
  if (p) _cx_ext_free(p);
  return 0;
}

int cx_destroystring(void* s) { return cx_free(s); }

// An empty variable counts as unset. The text is not a copy, so callers must not free or change
// it.
char* cx_getenv_set(const char* name) {
  char* v = _cx_ext_getenv(name);
  if (v == nullptr || *v == '\0') return nullptr;
  return v;
}

int cx_ndigits(long value, int base) {
  // Base 1 would never end the loop and base 0 would divide by zero. For 1234 in base 10 three
  // divisions give 4; zero and negative values give 1.
  if (base < 2) return 1;
  int n = 1;
  while (value >= base) {
    value /= base;
    n++;
  }
  return n;
}

}  // extern "C"
