// The value of each byte as a hexadecimal digit, for the readers of BYTE
// values written in hexadecimal.
#pragma once

// 0 to 15 for a digit, 0xFF for any other byte (so that an OR of two
// entries above 15 tells that either is no digit).
struct tq_hex_digits {
  unsigned char v[256];
  constexpr tq_hex_digits() : v{} {
    for (int i = 0; i < 256; i++) v[i] = 0xFF;
    for (int i = 0; i < 10; i++) v['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; i++) {
      v['a' + i] = static_cast<unsigned char>(10 + i);
      v['A' + i] = static_cast<unsigned char>(10 + i);
    }
  }
};
inline constexpr tq_hex_digits tq_hex{};

// The digit's value, or -1 for a byte (or a number outside 0..255) that is none.
inline int tq_hex_value(int c) {
  return c >= 0 && c < 256 && tq_hex.v[c] != 0xFF ? tq_hex.v[c] : -1;
}
