// 6-bit text codec; the reverse table is built per thread on first decode.
#include "base/text6.h"

#include "base/thread_block.h"

// Packs bytes into characters six bits at a time, high bits first, and unpacks them again.
// Encoding indexes text6_alphabet directly; decoding looks characters up in a reverse table in the
// calling thread's block, which the first decode on that thread fills from the same alphabet.
// Neither direction writes a terminator, so callers rely on the two length functions.
extern "C" const char text6_alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";

extern "C" int text6_encoded_length(int n) {
  // A tail of one or two bytes takes one character more than its byte count: 5 bytes give 4 + 3 =
  // 7.
  return n <= 0 ? 0 : (n / 3) * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
}
extern "C" int text6_decoded_length(int n) {
  // The inverse: 7 characters give 3 + 2 = 5 bytes.
  return n <= 0 ? 0 : (n / 4) * 3 + (n % 4 > 1 ? n % 4 - 1 : 0);
}

extern "C" void text6_encode(const unsigned char* b, char* out, int n) {
  int i = 0;
  for (; i + 3 <= n; i += 3) {
    *out++ = text6_alphabet[b[i] >> 2];
    *out++ = text6_alphabet[((b[i] & 3) << 4) | (b[i + 1] >> 4)];
    *out++ = text6_alphabet[((b[i + 1] & 15) << 2) | (b[i + 2] >> 6)];
    *out++ = text6_alphabet[b[i + 2] & 63];
  }
  if (n - i == 1) {
    *out++ = text6_alphabet[b[i] >> 2];
    *out++ = text6_alphabet[(b[i] & 3) << 4];
  } else if (n - i == 2) {
    *out++ = text6_alphabet[b[i] >> 2];
    *out++ = text6_alphabet[((b[i] & 3) << 4) | (b[i + 1] >> 4)];
    *out++ = text6_alphabet[(b[i + 1] & 15) << 2];
  }
}

extern "C" int text6_decode(const char* chars, unsigned char* out, int n) {
  lib_thread_block* tb = lib_thread_block_get();
  if (!tb->text6_built) {
    // -1 marks a character outside the alphabet, because 0 is the valid index of 'A'.
    for (int c = 0; c < 256; c++) tb->text6_reverse[c] = -1;
    for (int i = 0; i < 64; i++)
      tb->text6_reverse[static_cast<unsigned char>(text6_alphabet[i])] =
          static_cast<signed char>(i);
    tb->text6_built = 1;
  }
  int bad = 0;
  auto idx = [&](int k) {
    int v = tb->text6_reverse[static_cast<unsigned char>(chars[k])];
    if (v < 0) {
      // Decoding goes on with 0, so out is filled to its full length even when the result is -1.
      bad = 1;
      return 0;
    }
    return v;
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    int a = idx(i), b = idx(i + 1), c = idx(i + 2), d = idx(i + 3);
    *out++ = static_cast<unsigned char>((a << 2) | (b >> 4));
    *out++ = static_cast<unsigned char>(((b & 15) << 4) | (c >> 2));
    *out++ = static_cast<unsigned char>(((c & 3) << 6) | d);
  }
  int rest = n - i;
  if (rest == 2 || rest == 3) {
    int a = idx(i), b = idx(i + 1);
    *out++ = static_cast<unsigned char>((a << 2) | (b >> 4));
    if (rest == 3) {
      int c = idx(i + 2);
      *out++ = static_cast<unsigned char>(((b & 15) << 4) | (c >> 2));
    }
  } else if (rest == 1) {
    idx(i);  // a lone character carries no byte, but it is still checked
  }
  return bad ? -1 : 0;
}
