// Set-up checks of the fuzz targets: a failed set-up ends the run with a
// message, so the fuzz driver reports the target as failed.
#include "fuzz/support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

void tq_fuzz_require(bool ok, const char* what) {
  if (ok) return;
  const char* dir = std::getenv("QUELMARADIR");
  std::fprintf(stderr, "fuzz set-up failed: %s (QUELMARADIR=%s)\n", what,
               dir != nullptr ? dir : "(unset)");
  std::fflush(stderr);
  std::_Exit(3);
}
