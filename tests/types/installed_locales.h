// Test support: a locale loader for the client locale set-up that reads the
// locale files of the build's installation tree through the locale
// library (every category from its file).
#pragma once

#include <string>

#include "locale/cx_setlocale.h"

namespace tqtest {

inline int load_installed_locale(const char* text, int, cx_locale** out, int from_file[6]) {
  std::string registry = std::string(TQ_DIST_DIR) + "/csx/cm3/registry";
  *out = nullptr;
  cx_locale* loc = nullptr;
  int rc = cx_lc_load(&loc, text, registry.c_str(), nullptr);
  if (rc != 0) {
    // A failed load hands back an unshared locale holding the error.
    cx_free_nonshared_loc(loc);
    return rc;
  }
  *out = loc;
  for (int i = 0; i < 6; i++) from_file[i] = 1;
  return 0;
}

}  // namespace tqtest
