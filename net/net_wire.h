// Big-endian byte helpers and a bounded byte cursor for the wire and
// snapshot formats of the connectivity layer: a read past the end of the
// bytes is an error return, never a read outside them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace net_wire {

inline void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
inline void put32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A reader over [p, p + n).
struct Cursor {
  const unsigned char* p;
  size_t n;
  bool ok = true;

  bool take(size_t k, const unsigned char** out) {
    if (!ok || k > n) {
      ok = false;
      return false;
    }
    *out = p;
    p += k;
    n -= k;
    return true;
  }
  bool u8(uint8_t* v) {
    const unsigned char* q;
    if (!take(1, &q)) return false;
    *v = q[0];
    return true;
  }
  bool u16(uint16_t* v) {
    const unsigned char* q;
    if (!take(2, &q)) return false;
    *v = get16(q);
    return true;
  }
  bool u32(uint32_t* v) {
    const unsigned char* q;
    if (!take(4, &q)) return false;
    *v = get32(q);
    return true;
  }
};

// A writer into [p, p + n).
struct Writer {
  unsigned char* p;
  size_t n;
  size_t used = 0;
  bool ok = true;

  bool room(size_t k) {
    if (!ok || k > n - used) ok = false;
    return ok;
  }
  bool u8(uint8_t v) {
    if (!room(1)) return false;
    p[used++] = v;
    return true;
  }
  bool u16(uint16_t v) {
    if (!room(2)) return false;
    put16(p + used, v);
    used += 2;
    return true;
  }
  bool u32(uint32_t v) {
    if (!room(4)) return false;
    put32(p + used, v);
    used += 4;
    return true;
  }
};

}  // namespace net_wire
