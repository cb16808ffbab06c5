// The two-byte test code set, the one that every test and fuzz target
// needing a two-byte client code set shares: ASCII bytes 0x00-0x7F are
// characters of their own; a lead byte 0x81-0xFE followed by a trail byte
// 0x40-0x7E or 0x80-0xFE forms a two-byte letter (alphabetic, printable, no
// case).  0x80 and 0xFF begin no character.  Trail bytes include '@'
// (0x40) and '\' (0x5C), so a separator byte may sit inside a character.
//
// Header only, with no dependencies, so that fuzz targets use it as well.
// Adapters to the layers' own character interfaces: twobyte_ld_charset.h
// (the bulk loader) and twobyte_imp_chars.h (the import) beside it, and
// tests/net/two_byte_locale.h (a locale object of the locale library).
#pragma once

#include <stddef.h>

namespace tqtest::twobyte {

constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE;

constexpr bool is_lead(unsigned b) { return b >= kLeadFirst && b <= kLeadLast; }
constexpr bool is_trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

// Bytes of the character at p, with n bytes there: 1 or 2; 0 when n is too
// short for the character that begins there; -1 when p begins none.
constexpr int char_length(const unsigned char* p, size_t n) {
  if (n < 1) return 0;
  if (p[0] < 0x80) return 1;
  if (!is_lead(p[0])) return -1;
  if (n < 2) return 0;
  return is_trail(p[1]) ? 2 : -1;
}

// A wide value (the character's bytes packed big-endian) that is a
// character of the set.
constexpr bool is_char(unsigned wc) {
  return wc < 0x80 || (wc <= 0xFFFF && is_lead(wc >> 8) && is_trail(wc & 0xFF));
}

// The wide value of the character of length len (char_length) at p.
constexpr unsigned decode(const unsigned char* p, int len) {
  return len == 2 ? (static_cast<unsigned>(p[0]) << 8) | p[1] : p[0];
}

// Writes wc's bytes to out (room for 2): their count, or -1 when wc is no
// character of the set.
inline int encode(unsigned wc, unsigned char* out) {
  if (!is_char(wc)) return -1;
  if (wc < 0x80) {
    out[0] = static_cast<unsigned char>(wc);
    return 1;
  }
  out[0] = static_cast<unsigned char>(wc >> 8);
  out[1] = static_cast<unsigned char>(wc & 0xFF);
  return 2;
}

}  // namespace tqtest::twobyte
