// Fuzz target of the locale object file loader: any input either loads as
// a locale or fails with an error number; the loaded locale is then used
// for a few string, class and collation operations and released.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "locale/cx_collate.h"
#include "locale/cx_ctype.h"
#include "locale/cx_hooks.h"
#include "locale/cx_registry.h"
#include "locale/cx_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    int err = 0;
    cx_cache_registry(&err, "/nonexistent/registry");  // the built-in table
    return true;
  }();
  (void)once;
  FILE* f = tmpfile();
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  rewind(f);
  cx_locale* loc = nullptr;
  if (cx_create_null_locale_4(&loc) != 0) {
    fclose(f);
    return 0;
  }
  if (cx_lc_read_all(f, loc) != 0) fclose(f);
  cx_lc_finish(loc);
  // Texts end with four zero bytes, a terminator in any code set.
  static const char samples[][12] = {"abc\0\0\0", "a-b\0\0\0",  "\xe0\xa1\0\0\0",
                                     "\0\0\0",    "Zz 9\0\0\0", "\xa1\xc1\x00\x41\0\0\0"};
  static const char other[] = "abd\0\0\0";
  for (const char* a : samples) {
    char key[64];
    cx_wchar w[16];
    char up[256];
    loc->mbsxfrm(loc, key, a, sizeof key);
    loc->mbscoll(loc, a, other);
    loc->mbstowcs(loc, w, a, 16);
    cx_mbswidth(loc, a, 4);
    if (cx_mbs_endpos(loc, a) >= 0) cx_tombsupper(loc, up, a);
    cx_ismctype(loc, a, 0xFFFF);
    cx_nl_langinfo(loc, 15);
  }
  cx_destroy_locale(loc);
  return 0;
}
