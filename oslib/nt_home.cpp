// Home directory of the process user, for the per-user configuration file.
#include "oslib/nt_home.h"

#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

// Finds the home directory and copies it whole or not at all, so a failure leaves the caller's
// buffer untouched. A relative or empty HOME falls through to the account entry, whose text lives
// in work; that vector must outlive the final copy.
extern "C" int nt_user_home(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return -1;
  const char* home = getenv("HOME");
  std::vector<char> work;
  if (home == nullptr || home[0] != '/') {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    work.resize(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, work.data(), work.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return -1;
    }
    home = found->pw_dir;
  }
  size_t n = strlen(home);
  if (n + 1 > size) return -1;
  memcpy(buffer, home, n + 1);
  return 0;
}
