// Base name of a path under the client locale.
#include "net/path_basename.h"

#include <string.h>

#include "base/locale_setup.h"
#include "locale/cx_ctype.h"

namespace {

// Bytes of the character at p (n bytes left): at least 1, so a byte the
// locale rejects is stepped over on its own.
size_t char_bytes(cx_locale* loc, const char* p, size_t n) {
  if (loc == nullptr || loc->single_byte) return 1;
  int len = cx_full_mblen(loc, p, n > 0x7fffffff ? 0x7fffffff : (int)n);
  if (len < 1 || (size_t)len > n) return 1;
  return (size_t)len;
}

}  // namespace

extern "C" const char* path_basename_in(cx_locale* loc, const char* path) {
  if (path == nullptr) return nullptr;
  size_t n = strlen(path);
  size_t pos = 0;
  if (n > 0) {
    size_t first = char_bytes(loc, path, n);
    if (first < n && path[first] == ':') pos = first + 1;
  }
  const char* result = path + pos;
  while (pos < n) {
    size_t len = char_bytes(loc, path + pos, n - pos);
    if (len == 1 && (path[pos] == '/' || path[pos] == '\\')) result = path + pos + 1;
    pos += len;
  }
  return result;
}

extern "C" const char* path_basename(const char* path) {
  cx_locale* loc = nullptr;
  if (loc_ensure() == 0) loc = loc_client_locale();
  return path_basename_in(loc, path);
}
