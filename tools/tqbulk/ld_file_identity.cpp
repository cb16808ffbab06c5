// File identity by name and by device and inode.
#include "tools/tqbulk/ld_file_identity.h"

#include <string.h>
#include <sys/stat.h>

#include "platform/native_path.h"

namespace {

// Names are compared as text first; only when they differ are both converted to native paths and
// looked up, and a name that cannot be converted or found makes the answer 0.
bool stat_native(const char* name, struct stat* st) {
  char path[4096];
  if (pf_native_path(name, path, sizeof path) != 0) return false;
  return stat(path, st) == 0;
}

}  // namespace

extern "C" int ld_same_file(const char* a, const char* b) {
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return 0;
  if (strcmp(a, b) == 0) return 1;
  struct stat sa, sb;
  if (!stat_native(a, &sa) || !stat_native(b, &sb)) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
