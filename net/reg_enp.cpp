// The stored form of a netrc password: 56 hexadecimal characters holding a
// random 4-byte nonce, the password's length and 18 padded password bytes
// masked with a key stream drawn from HMAC-SHA-256 keyed by the user name,
// and a 5-byte check.  This scrambles, it does not protect: whoever knows
// the user name (stored beside it) can recover the password.
#include <string.h>

#include <random>

#include "net/qmra_reg.h"
#include "platform/sha256.h"

namespace {

// The layout adds up to 4 + 19 + 5 = 28 bytes, and two hexadecimal digits a byte give the 56
// characters. Changing a size here makes texts already stored unreadable.
constexpr size_t k_nonce = 4, k_body = 1 + ENP_CLEAR_MAX, k_check = 5;
constexpr size_t k_bytes = k_nonce + k_body + k_check;
static_assert(k_bytes * 2 == ENP_STORED_LEN, "stored form is 56 characters");

// HMAC-SHA-256 over label, a and b, keyed by the user name. The label keeps the mask and the check
// apart although both start from the same nonce. The message buffer leaves 8 bytes for the label;
// b may be null when bn is 0.
void keyed(const char* user, const char* label, const uint8_t* a, size_t an, const uint8_t* b,
           size_t bn, uint8_t out[PF_SHA256_SIZE]) {
  uint8_t msg[8 + k_nonce + k_body];
  size_t n = strlen(label);
  memcpy(msg, label, n);
  memcpy(msg + n, a, an);
  if (bn) memcpy(msg + n + an, b, bn);
  pf_hmac_sha256(user, strlen(user), msg, n + an + bn, out);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int scramble(char* stored, const char* clear, const char* user) {
  // Looks at 19 bytes at most: 18 characters pass, and a 19th is enough to refuse the password
  // without reading further.
  size_t len = strnlen(clear, ENP_CLEAR_MAX + 1);
  if (len > ENP_CLEAR_MAX) return -1;
  std::random_device rd;
  uint8_t bytes[k_bytes];
  for (size_t i = 0; i < k_bytes; i++) bytes[i] = (uint8_t)rd();
  uint8_t plain[k_body];
  plain[0] = (uint8_t)len;
  memcpy(plain + 1, bytes + k_nonce, ENP_CLEAR_MAX);  // random padding
  // Overwrites the front of the padding, so a 5-character password leaves 13 random bytes behind
  // it. The length in plain[0] tells them apart later.
  memcpy(plain + 1, clear, len);
  uint8_t stream[PF_SHA256_SIZE], check[PF_SHA256_SIZE];
  keyed(user, "mask", bytes, k_nonce, nullptr, 0, stream);
  // The check covers the nonce and the unmasked body, so it has to be taken from plain and not
  // from the masked bytes.
  keyed(user, "check", bytes, k_nonce, plain, k_body, check);
  for (size_t i = 0; i < k_body; i++) bytes[k_nonce + i] = plain[i] ^ stream[i];
  memcpy(bytes + k_nonce + k_body, check, k_check);
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < k_bytes; i++) {
    stored[2 * i] = digits[bytes[i] >> 4];
    stored[2 * i + 1] = digits[bytes[i] & 15];
  }
  stored[ENP_STORED_LEN] = '\0';
  return 0;
}

int unscramble(const char* stored, char* clear, const char* user) {
  clear[0] = '\0';
  if (strnlen(stored, ENP_STORED_LEN + 1) != ENP_STORED_LEN) return -1;
  uint8_t bytes[k_bytes];
  for (size_t i = 0; i < k_bytes; i++) {
    int hi = hex_value(stored[2 * i]), lo = hex_value(stored[2 * i + 1]);
    if (hi < 0 || lo < 0) return -1;
    bytes[i] = (uint8_t)(hi << 4 | lo);
  }
  uint8_t stream[PF_SHA256_SIZE], check[PF_SHA256_SIZE], plain[k_body];
  keyed(user, "mask", bytes, k_nonce, nullptr, 0, stream);
  for (size_t i = 0; i < k_body; i++) plain[i] = bytes[k_nonce + i] ^ stream[i];
  // Another user name yields another mask and another check, so a mismatch here covers both a
  // wrong user and a damaged text.
  keyed(user, "check", bytes, k_nonce, plain, k_body, check);
  if (memcmp(check, bytes + k_nonce + k_body, k_check) != 0) return -1;
  size_t len = plain[0];
  // scramble stops at the first NUL and at 18 characters, so a larger length or a NUL inside the
  // password cannot have come from it. Until this test passes, clear stays the empty text set at
  // the start.
  if (len > ENP_CLEAR_MAX || memchr(plain + 1, '\0', len) != nullptr) return -1;
  memcpy(clear, plain + 1, len);
  clear[len] = '\0';
  return 0;
}

}  // namespace

extern "C" int EnP(char* stored, char* clear, const char* user, int mode) {
  if (stored == nullptr || clear == nullptr) return -1;
  // A null user keys the same as an empty one, in both modes.
  if (user == nullptr) user = "";
  if (mode == 1) return scramble(stored, clear, user);
  if (mode == 2) return unscramble(stored, clear, user);
  return -1;
}
