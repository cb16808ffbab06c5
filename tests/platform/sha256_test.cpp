/*
 * Checks SHA-256, HMAC-SHA-256 and PBKDF2-HMAC-SHA-256 against known answers. Each test has the
 * library write raw bytes into a local array, turns them into lowercase hex with one shared helper
 * and compares the text, so a mismatch prints as two readable strings. The tests share no state.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    // High nibble first: 0xba gives 'b' (0xba >> 4 is 11), then 'a' (0xba & 15 is 10). The bytes
    // are unsigned, so the index stays within 0 to 15.
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

TEST(Sha256, StandardVectors) {
  // The third message is 56 bytes long: with the padding byte and the 8-byte length it needs 65
  // bytes, one more than a 64-byte block holds.
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [msg, want] : cases) {
    uint8_t d[PF_SHA256_SIZE];
    pf_sha256(msg.data(), msg.size(), d);
    EXPECT_EQ(hex(d, sizeof d), want) << msg.size();
  }
}

TEST(Sha256, HmacVectors) {
  // RFC 4231 test cases 1 and 2.
  uint8_t d[PF_SHA256_SIZE];
  std::string key1(20, '\x0b');
  pf_hmac_sha256(key1.data(), key1.size(), "Hi There", 8, d);
  EXPECT_EQ(hex(d, sizeof d), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  pf_hmac_sha256("Jefe", 4, "what do ya want for nothing?", 28, d);
  EXPECT_EQ(hex(d, sizeof d), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Sha256, Pbkdf2Vectors) {
  // Published PBKDF2-HMAC-SHA-256 vectors ("password", "salt").
  uint8_t out[32];
  pf_pbkdf2_sha256("password", 8, "salt", 4, 1, out, 32);
  EXPECT_EQ(hex(out, 32), "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  pf_pbkdf2_sha256("password", 8, "salt", 4, 2, out, 32);
  EXPECT_EQ(hex(out, 32), "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
  pf_pbkdf2_sha256("password", 8, "salt", 4, 4096, out, 32);
  EXPECT_EQ(hex(out, 32), "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
  // 40 bytes exceed one 32-byte SHA-256 result, so a second derived block is needed, of which 8
  // bytes are kept.
  uint8_t longer[40];
  pf_pbkdf2_sha256("passwordPASSWORDpassword", 24, "saltSALTsaltSALTsaltSALTsaltSALTsalt", 36, 4096,
                   longer, 40);
  EXPECT_EQ(hex(longer, 40),
            "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
}

}  // namespace
