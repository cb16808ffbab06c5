/*
 * Builds the result in one pass through a bounds-checked appender: first the root directory when
 * the input has a drive prefix, then the rest with its backslashes turned.
 */
#include "platform/native_path.h"

#include <stdlib.h>
#include <string.h>

static bool has_drive_prefix(const char* p) {
  return ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) && p[1] == ':';
}

extern "C" int pf_native_path(const char* path, char* out, size_t outsize) {
  if (path == nullptr || out == nullptr || outsize == 0) return -1;
  size_t n = 0;
  auto put = [&](char c) {
    // Holds back one byte for the terminator: with outsize 4, the fourth character fails.
    if (n + 1 >= outsize) return false;
    out[n++] = c;
    return true;
  };
  const char* p = path;
  if (has_drive_prefix(p)) {
    const char* root = getenv("QUELMARA_DRIVE_ROOT");
    if (root == nullptr || *root == '\0') root = "/";
    for (const char* r = root; *r; r++) {
      if (!put(*r)) return -1;
    }
    p += 2;
    // "c:\x" and "c:x" both land under the root; avoid a doubled slash.
    bool root_ends_in_slash = n > 0 && out[n - 1] == '/';
    bool rest_starts_with_slash = *p == '\\' || *p == '/';
    if (root_ends_in_slash && rest_starts_with_slash) p++;
    // With root "/srv", "c:x" gives "/srv/x", while a bare "c:" stays "/srv".
    if (!root_ends_in_slash && !rest_starts_with_slash && *p != '\0') {
      if (!put('/')) return -1;
    }
  }
  for (; *p; p++) {
    if (!put(*p == '\\' ? '/' : *p)) return -1;
  }
  out[n] = '\0';
  return 0;
}
