// Thai collation of the single-byte Thai code set: consonants first, a
// leading vowel taken after the consonant it precedes, then the tone marks
// and diacritics with their positions.  The compare and the sort key share
// one class table, one position rule and one key: comparing two texts is
// comparing their keys, so both always order alike.  Trailing spaces do not
// count.  Keys are built in buffers sized from the text, never cut.
#include <string.h>

#include <vector>

#include "locale/cx_collate.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"

namespace {

bool leading_vowel(unsigned char c) { return c >= 0xE0 && c <= 0xE4; }
bool mark(unsigned char c) { return c >= 0xE7 && c <= 0xEE; }

// Positions up to 254 take one byte; larger ones a run of 0xFF bytes, each
// worth 254, then the remainder 1..254, which keeps their byte order.
void put_position(std::vector<unsigned char>& out, long pos) {
  while (pos > 254) {
    out.push_back(0xFF);
    pos -= 254;
  }
  out.push_back(static_cast<unsigned char>(pos));
}

std::vector<unsigned char> thai_key(const unsigned char* t, size_t len) {
  while (len > 0 && t[len - 1] == 0x20) len--;
  std::vector<unsigned char> base, marks;
  base.reserve(len + 1);
  long pos = 1;
  int pending = -1;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = t[i];
    if (leading_vowel(c)) {
      if (pending < 0) {
        pending = c;
        pos += 1;
      } else {
        base.push_back(c);
        base.push_back(static_cast<unsigned char>(pending));
        pending = -1;
        pos += 2;
      }
    } else if (mark(c)) {
      put_position(marks, pos);
      marks.push_back(static_cast<unsigned char>(c - 0xE7 + 0x8E));
    } else {
      base.push_back(c);
      if (pending >= 0) {
        base.push_back(static_cast<unsigned char>(pending));
        pending = -1;
      }
      pos += 1;
    }
  }
  if (pending >= 0) base.push_back(static_cast<unsigned char>(pending));
  base.insert(base.end(), marks.begin(), marks.end());
  return base;
}

}  // namespace

extern "C" {

int _qmx_cx_thaismoncoll(cx_locale* loc, const char* a, int an, const char* b, int bn) {
  if ((an == -1) != (bn == -1)) {
    cx_set_error(loc, CX_E_LENMIX);
    return 0;
  }
  if (!a || !b) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  if (an < -1 || bn < -1) {
    cx_set_error(loc, CX_E_INVAL);
    return 0;
  }
  size_t la = an < 0 ? strlen(a) : static_cast<size_t>(an);
  size_t lb = bn < 0 ? strlen(b) : static_cast<size_t>(bn);
  std::vector<unsigned char> ka = thai_key(reinterpret_cast<const unsigned char*>(a), la);
  std::vector<unsigned char> kb = thai_key(reinterpret_cast<const unsigned char*>(b), lb);
  size_t m = ka.size() < kb.size() ? ka.size() : kb.size();
  int r = m ? memcmp(ka.data(), kb.data(), m) : 0;
  if (r) return r < 0 ? -1 : 1;
  return ka.size() < kb.size() ? -1 : ka.size() > kb.size() ? 1 : 0;
}

int _cx_thaismocoll(cx_locale* loc, const char* a, const char* b) {
  return _qmx_cx_thaismoncoll(loc, a, -1, b, -1);
}

int _cx_thaismoxfrm(cx_locale* loc, char* out, const char* text, int n) {
  if (!text) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  std::vector<unsigned char> key =
      thai_key(reinterpret_cast<const unsigned char*>(text), strlen(text));
  if (out && n > 0) {
    // Copied like strncpy with a count of n.
    size_t i = 0;
    for (; i < static_cast<size_t>(n) && i < key.size() && key[i]; i++)
      out[i] = static_cast<char>(key[i]);
    for (; i < static_cast<size_t>(n); i++) out[i] = 0;
  }
  return static_cast<int>(key.size());
}

}  // extern "C"
