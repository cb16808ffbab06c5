// Character classes and case mapping of a locale (see cx_ctype.h).
#include "locale/cx_ctype.h"

#include <math.h>
#include <string.h>

#include "locale/cx_mbchar.h"

namespace {

struct ClassName {
  const char* name;
  unsigned mask;
};
// alnum is 4 + 8, the alpha and digit bits together, so a character with either bit gives a
// nonzero result.
const ClassName kClasses[] = {{"upper", 1},   {"lower", 2},    {"alpha", 4},    {"digit", 8},
                              {"space", 16},  {"cntrl", 32},   {"punct", 64},   {"graph", 128},
                              {"print", 256}, {"xdigit", 512}, {"blank", 1024}, {"alnum", 12}};

// Pair numbers start at 1 and pair_count itself is accepted, so pairs needs pair_count + 1 slots.
// The lookup reports to a dummy, so a character without a mapping leaves loc->error alone.
const cx_case_pair* pair_of(cx_locale* loc, cx_wchar wc) {
  int dummy = 0;
  if (!loc->ctype.case_map || !loc->ctype.pairs) return nullptr;
  const void* v = cx_map_wlookup(&dummy, wc, loc->ctype.case_map);
  if (!v) return nullptr;
  unsigned idx = cx_map_value16(v);
  // An index past the pairs the file held means no pair.
  if (idx == 0 || static_cast<int>(idx) > loc->ctype.pair_count) return nullptr;
  return &loc->ctype.pairs[idx];
}

// Packs two lengths into the result: bytes written to dst in the low 8 bits, bytes consumed from
// src above them. A two-byte character mapped to a one-byte one gives 1 + 256 * 2 = 513. A
// negative n means src has no length limit; dst gets no terminator.
int tom(cx_locale* loc, char* dst, const char* src, int n, bool upper) {
  cx_wchar wc;
  int len = cx_step(loc, src, n, &wc);
  if (len < 0) {
    if (n >= 0) return 0;
    // Invalid bytes: the bytes walked are copied.
    int walked = 0;
    cx_map_lookup_len(reinterpret_cast<const unsigned char*>(src), loc->ctype.class_map, &walked,
                      nullptr);
    memcpy(dst, src, walked);
    cx_set_error(loc, CX_EILSEQ);
    return walked + 256 * walked;
  }
  cx_wchar to = upper ? _cx_im_towupper(loc, wc) : _cx_im_towlower(loc, wc);
  if (to == wc) {
    memcpy(dst, src, len);
    return len + 256 * len;
  }
  unsigned char b[4];
  int out = cx_wchar_bytes(to, cx_term_len(loc), b);
  // A mapped character with no encoding here falls back to the source bytes, so the text keeps its
  // character.
  if (out == 0) {
    memcpy(dst, src, len);
    return len + 256 * len;
  }
  memcpy(dst, b, out);
  return out + 256 * len;
}

int tombs(cx_locale* loc, char* dst, const char* src, bool upper) {
  if (!dst || !src) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (loc->single_byte && loc->upper && loc->lower) {
    const unsigned char* table = upper ? loc->upper : loc->lower;
    int i = 0;
    for (; src[i]; i++) dst[i] = static_cast<char>(table[static_cast<unsigned char>(src[i])]);
    dst[i] = 0;
    return i;
  }
  int out = 0;
  const char* p = src;
  while (!cx_at_term(loc, p)) {
    // Checked before tom, which would copy invalid bytes and carry on. On -1 the output so far
    // stays in dst without a terminator.
    if (cx_step(loc, p, -1, nullptr) < 0) return -1;
    int r = tom(loc, dst + out, p, -1, upper);
    out += r & 0xFF;
    p += r >> 8;
  }
  memset(dst + out, 0, cx_term_len(loc));
  return out;
}

// Returns 0 on success, not a length as tombs does. With both case tables present, a value of 256
// or more lies past their end, so conversion stops with -1 and dst is left unterminated.
int towcs(cx_locale* loc, cx_wchar* dst, const cx_wchar* ws, bool upper) {
  if (!dst || !ws) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  int i = 0;
  for (; ws[i]; i++) {
    if (loc->upper && loc->lower) {
      if (ws[i] >= 256) {
        cx_set_error(loc, CX_EILSEQ);
        return -1;
      }
      dst[i] = (upper ? loc->upper : loc->lower)[ws[i]];
    } else {
      dst[i] = upper ? _cx_im_towupper(loc, ws[i]) : _cx_im_towlower(loc, ws[i]);
    }
  }
  dst[i] = 0;
  return 0;
}

}  // namespace

extern "C" {

const char* cx_version(void) { return "dozovi-3.07.TC2"; }
const char* cx_lc_version(void) { return "11"; }
const char* cx_cm_version(void) { return "3"; }
const char* cx_cv_version(void) { return "9"; }

unsigned cx_ctype(cx_locale* loc, const char* name) {
  if (!name) return 0;
  for (const auto& c : kClasses)
    if (strcmp(c.name, name) == 0) return c.mask;
  // Extra classes use the bits after blank: bit 0 gives 2048, bit 1 gives 4096. The built-in names
  // are tried first, so an extra class that shares one of those names is not reached.
  for (int i = 0; i < loc->ctype.extra_count; i++)
    if (strcmp(loc->ctype.extra[i].name, name) == 0)
      return (2048u << (loc->ctype.extra[i].bit % 32)) & 0xFFFFFFFFu;
  return 0;
}

// Returns the matching bits, not 1: a class value of 5 tested with mask 12 gives 4. Callers should
// compare with zero.
unsigned _cx_im_iswctype(cx_locale* loc, cx_wchar wc, unsigned mask) {
  const void* v = cx_map_wlookup(&loc->error, wc, loc->ctype.class_map);
  return v ? (cx_map_value16(v) & mask) : 0;
}

unsigned _cx_im_ismctype(cx_locale* loc, const char* c, unsigned mask) {
  if (!c) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  const void* v =
      cx_map_lookup(reinterpret_cast<const unsigned char*>(c), loc->ctype.class_map, &loc->error);
  return v ? (cx_map_value16(v) & mask) : 0;
}

unsigned _qmx_cx_im_ismctype(cx_locale* loc, const char* c, int n, unsigned mask) {
  if (!c) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  const void* v = cx_map_nlookup(reinterpret_cast<const unsigned char*>(c), loc->ctype.class_map, n,
                                 &loc->error);
  return v ? (cx_map_value16(v) & mask) : 0;
}

// A zero in the pair's upper field means there is no uppercase form, and wc comes back unchanged.
cx_wchar _cx_im_towupper(cx_locale* loc, cx_wchar wc) {
  const cx_case_pair* p = pair_of(loc, wc);
  return p && p->upper ? p->upper : wc;
}

cx_wchar _cx_im_towlower(cx_locale* loc, cx_wchar wc) {
  const cx_case_pair* p = pair_of(loc, wc);
  return p && p->lower ? p->lower : wc;
}

int _cx_im_tomupper(cx_locale* loc, char* dst, const char* src) {
  return tom(loc, dst, src, -1, true);
}
int _cx_im_tomlower(cx_locale* loc, char* dst, const char* src) {
  return tom(loc, dst, src, -1, false);
}
// An n of 0 or less has to be stopped here, because tom takes a negative n as no limit. The comma
// expression sets the error and yields 0.
int _qmx_cx_im_tomupper(cx_locale* loc, char* dst, const char* src, int n) {
  return n <= 0 ? (cx_set_error(loc, CX_E_INCOMPLETE), 0) : tom(loc, dst, src, n, true);
}
int _qmx_cx_im_tomlower(cx_locale* loc, char* dst, const char* src, int n) {
  return n <= 0 ? (cx_set_error(loc, CX_E_INCOMPLETE), 0) : tom(loc, dst, src, n, false);
}

int cx_tombsupper(cx_locale* loc, char* dst, const char* src) { return tombs(loc, dst, src, true); }
int cx_tombslower(cx_locale* loc, char* dst, const char* src) {
  return tombs(loc, dst, src, false);
}
int cx_towcsupper(cx_locale* loc, cx_wchar* dst, const cx_wchar* ws) {
  return towcs(loc, dst, ws, true);
}
int cx_towcslower(cx_locale* loc, cx_wchar* dst, const cx_wchar* ws) {
  return towcs(loc, dst, ws, false);
}

// Rounds the factor up before multiplying, so factor 1.5 and n 10 give 20, not 15. The product is
// formed in 64 bits and capped at the int maximum.
int cx_case_conv_outbuflen(cx_locale* loc, int n) {
  double f = ceil(loc->case_factor);
  long long r = static_cast<long long>(n) * static_cast<long long>(f);
  if (r > 2147483647LL) r = 2147483647LL;
  return static_cast<int>(r);
}

}  // extern "C"
