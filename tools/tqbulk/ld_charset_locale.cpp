// The client code set of the command-file reader and lexer over a locale of
// the locale library: characters through cx_full_mbtowc and
// cx_full_wctomb, classes through cx_iswctype, case through cx_towlower
// and cx_towupper.  One locale is bound at a time (the client locale).
#include <stdlib.h>

#include "base/locale_setup.h"
#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "tools/tqbulk/ld_charset.h"

namespace {

cx_locale* bound = nullptr;

int loc_mbtowc(cx_wchar* wc, const unsigned char* p, int n) {
  bound->error = 0;
  int r = cx_full_mbtowc(bound, wc, reinterpret_cast<const char*>(p), n);
  if (r >= 0) return r;
  return bound->error == CX_E_INCOMPLETE ? LD_MB_INCOMPLETE : LD_MB_INVALID;
}

int loc_wctomb(cx_wchar wc, unsigned char* out) {
  char bytes[8];
  int r = cx_full_wctomb(bound, bytes, wc);
  if (r <= 0 || r > 4) return -1;
  for (int i = 0; i < r; i++) out[i] = static_cast<unsigned char>(bytes[i]);
  return r;
}

int loc_ctype(cx_wchar wc) { return static_cast<int>(cx_iswctype(bound, wc, 0xFFFFu)); }

cx_wchar loc_tolower(cx_wchar wc) { return cx_towlower(bound, wc); }

cx_wchar loc_toupper(cx_wchar wc) { return cx_towupper(bound, wc); }

ld_charset adapter = {"client locale", 1,         1,           loc_mbtowc,
                      loc_wctomb,      loc_ctype, loc_tolower, loc_toupper};

}  // namespace

extern "C" {

const ld_charset* ld_charset_for_locale(cx_locale* loc) {
  if (loc == nullptr) return nullptr;
  ld_client_charset_changed();
  bound = loc;
  adapter.single_byte = loc->single_byte ? 1 : 0;
  int max = cx_mb_loc_max(loc);
  adapter.max_bytes = max < 1 ? 1 : (max > 4 ? 4 : max);
  return &adapter;
}

int ld_use_client_locale(void) {
  cx_locale* loc = loc_client_locale();
  ld_set_client_charset(ld_charset_for_locale(loc));
  return loc != nullptr;
}
}
