// The client locale's character tests for the row writer; a single-byte
// "C" set while no client locale is loaded.
#include "tools/tqdump/exp_chars.h"

#include "base/locale_setup.h"
#include "locale/cx_ctype.h"

namespace {

// Tells callers how long a character is and whether it prints, through a table of functions
// fetched with exp_chars. The built-in table asks for the client locale on each call, so a locale
// loaded later takes effect by itself. The table pointer is never null, since installing null puts
// the built-in table back.
cx_locale* client() { return loc_client_locale(); }

int locale_len(const unsigned char* s, size_t n) {
  if (n == 0) return -1;
  cx_locale* loc = client();
  if (loc == nullptr || loc->single_byte) return s[0] != 0 ? 1 : 0;
  if (s[0] == 0) return 0;
  // The length test is told only of bytes that exist: with n = 2 room is 2, with n = 9 it is 4.
  int room = n < 4 ? static_cast<int>(n) : 4;
  return cx_full_mblen(loc, reinterpret_cast<const char*>(s), room);
}

int locale_print(const unsigned char* s, int len) {
  cx_locale* loc = client();
  if (loc == nullptr) return s[0] >= 0x20 && s[0] < 0x7f;
  if (len <= 1) return cx_ismctype(loc, reinterpret_cast<const char*>(s), CX_PRINT) != 0;
  return _qmx_cx_im_ismctype(loc, reinterpret_cast<const char*>(s), len, CX_PRINT) != 0;
}

int locale_min() {
  cx_locale* loc = client();
  if (loc == nullptr || loc->single_byte) return 1;
  int n = cx_mb_loc_min(loc);
  // Held to 1..4, the span locale_len examines: 0 becomes 1 and 6 becomes 4.
  return n < 1 ? 1 : n > 4 ? 4 : n;
}

int locale_max() {
  cx_locale* loc = client();
  if (loc == nullptr || loc->single_byte) return 1;
  int n = cx_mb_loc_max(loc);
  return n < 1 ? 1 : n > 4 ? 4 : n;
}

const exp_char_ops kLocale = {locale_len, locale_print, locale_min, locale_max};
const exp_char_ops* ops = &kLocale;

}  // namespace

extern "C" void exp_set_char_ops(const exp_char_ops* o) { ops = o != nullptr ? o : &kLocale; }
extern "C" const exp_char_ops* exp_chars(void) { return ops; }
extern "C" int exp_chars_single_byte(void) {
  if (ops != &kLocale) return 0;
  cx_locale* loc = client();
  return loc == nullptr || loc->single_byte;
}
