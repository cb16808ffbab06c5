// The built-in ISO 8859-1 client code set and the current-code-set switch.
#include "tools/tqbulk/ld_charset.h"

namespace {

// Classifies and case-maps characters for a code set in which each byte is one character, and
// keeps the pointer to the code set in use. Callers go through the function table behind that
// pointer, which is the built-in set until another is installed. Each installation also raises a
// generation number, by which readers can tell that what they remember is out of date.
int latin1_class(unsigned c) {
  int m = 0;
  bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  bool lower = (c >= 'a' && c <= 'z') || (c >= 0xDF && c != 0xF7 && c <= 0xFF);
  if (upper) m |= LD_CLASS_UPPER | LD_CLASS_ALPHA;
  if (lower) m |= LD_CLASS_LOWER | LD_CLASS_ALPHA;
  if (c >= '0' && c <= '9') m |= LD_CLASS_DIGIT;
  if (c == ' ' || (c >= '\t' && c <= '\r')) m |= LD_CLASS_SPACE;
  if ((c >= 0x20 && c <= 0x7E) || c >= 0xA0) m |= LD_CLASS_PRINT;
  return m;
}

int latin1_mbtowc(cx_wchar* wc, const unsigned char* p, int n) {
  if (n < 1) return LD_MB_INCOMPLETE;
  *wc = p[0];
  return p[0] == 0 ? 0 : 1;
}

int latin1_wctomb(cx_wchar wc, unsigned char* out) {
  if (wc > 0xFF) return -1;
  out[0] = static_cast<unsigned char>(wc);
  return 1;
}

int latin1_ctype(cx_wchar wc) { return wc > 0xFF ? 0 : latin1_class(wc); }

cx_wchar latin1_tolower(cx_wchar wc) {
  if (wc > 0xFF) return wc;
  // Capitals lie 0x20 below their small letters, so 0xC9 becomes 0xE9; 0xD7, the multiplication
  // sign, has no upper-case bit and stays.
  if ((latin1_class(wc) & LD_CLASS_UPPER) != 0) return wc + 0x20;
  return wc;
}

cx_wchar latin1_toupper(cx_wchar wc) {
  if (wc > 0xFF || wc == 0xDF || wc == 0xFF) return wc;  // no single-byte capital
  if ((latin1_class(wc) & LD_CLASS_LOWER) != 0) return wc - 0x20;
  return wc;
}

const ld_charset latin1 = {
    "8859-1", 1, 1, latin1_mbtowc, latin1_wctomb, latin1_ctype, latin1_tolower, latin1_toupper};

const ld_charset* current = &latin1;
unsigned generation = 0;

}  // namespace

extern "C" {

const ld_charset* ld_client_charset(void) { return current; }

void ld_set_client_charset(const ld_charset* cs) {
  // Even installing the same set again counts as a change.
  current = cs ? cs : &latin1;
  ld_client_charset_changed();
}

unsigned ld_client_charset_generation(void) { return generation; }
void ld_client_charset_changed(void) { generation++; }

const ld_charset* ld_charset_8859_1(void) { return &latin1; }

int ld_wc_class(cx_wchar wc) { return current->ctype(wc); }
}
