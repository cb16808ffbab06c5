// The two-byte test code set.
#include "tests/tqbulk/twobyte_charset.h"

namespace {

// Converts one-byte and two-byte characters to a cx_wchar and back, and gives their class and
// case, all offered through one ld_charset table. Values below 0x80 borrow class and case from the
// 8859-1 table. A pair is stored with its lead in the high byte, so 0x81 0x61 becomes 0x8161.
bool is_lead(unsigned b) { return b >= 0x81 && b <= 0xFE; }
bool is_trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

int tb_mbtowc(cx_wchar* wc, const unsigned char* p, int n) {
  if (n < 1) return LD_MB_INCOMPLETE;
  unsigned b = p[0];
  if (b < 0x80) {
    *wc = b;
    return b == 0 ? 0 : 1;
  }
  if (!is_lead(b)) return LD_MB_INVALID;
  if (n < 2) return LD_MB_INCOMPLETE;
  if (!is_trail(p[1])) return LD_MB_INVALID;
  *wc = (static_cast<cx_wchar>(b) << 8) | p[1];
  return 2;
}

int tb_wctomb(cx_wchar wc, unsigned char* out) {
  if (wc < 0x80) {
    out[0] = static_cast<unsigned char>(wc);
    return 1;
  }
  unsigned lead = (wc >> 8) & 0xFF, trail = wc & 0xFF;
  // The masks above drop higher bits, so without the range test 0x18161 would be written as the
  // valid pair 0x81 0x61.
  if (wc > 0xFFFF || !is_lead(lead) || !is_trail(trail)) return -1;
  out[0] = static_cast<unsigned char>(lead);
  out[1] = static_cast<unsigned char>(trail);
  return 2;
}

int tb_ctype(cx_wchar wc) {
  if (wc < 0x80) return ld_charset_8859_1()->ctype(wc);
  unsigned lead = (wc >> 8) & 0xFF, trail = wc & 0xFF;
  if (wc > 0xFFFF || !is_lead(lead) || !is_trail(trail)) return 0;
  return LD_CLASS_ALPHA | LD_CLASS_PRINT;
}

cx_wchar tb_tolower(cx_wchar wc) { return wc < 0x80 ? ld_charset_8859_1()->tolower(wc) : wc; }
cx_wchar tb_toupper(cx_wchar wc) { return wc < 0x80 ? ld_charset_8859_1()->toupper(wc) : wc; }

const ld_charset twobyte = {"test-2byte", 0, 2, tb_mbtowc, tb_wctomb, tb_ctype, tb_tolower,
                            tb_toupper};

}  // namespace

const ld_charset* tq_test_twobyte_charset() { return &twobyte; }
