// Version option.
#include "base/version.h"

#include <string.h>

#include "oslib/nt_exit.h"
#include "oslib/nt_filio.h"

// Compares the lone argument with both spellings, returns at once on anything else, and uses the
// built-in banner when given null.
extern "C" int version_option(int argc, const char* first, const char* banner) {
  if (argc != 2 || first == nullptr) return 0;
  if (strcmp(first, "-V") != 0 && strcmp(first, "-v") != 0) return 0;
  if (banner == nullptr) banner = TQ_VERSION_BANNER;
  os_write(1, banner, strlen(banner));
  os_write(1, "\n", 1);
  nt_exit(0);
}
