// SHA-256, HMAC-SHA-256 and PBKDF2-HMAC-SHA-256, written from the standards.
#include "platform/sha256.h"

#include <string.h>

namespace {

// Hashes a byte stream in 64-byte blocks and builds keyed digests and password-derived keys on the
// same streaming context. A caller runs init, then any number of updates, then final. Final feeds
// its padding through update and so changes the context, which needs a new init before it can hash
// another message. The HMAC and the key derivation hash a padded key ahead of the data, then hash
// that result again behind a second padded key.
const uint32_t k_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined; the callers here use 2 to 25.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; i++) {
    // Reads big-endian whatever the host's byte order: 61 62 63 80 becomes 0x61626380. The casts
    // come before the shifts so that a high byte never reaches the sign bit of an int.
    w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 |
           (uint32_t)block[4 * i + 2] << 8 | (uint32_t)block[4 * i + 3];
  }
  // Must run upwards, because w[i] depends on w[i - 2]. The sums wrap modulo 2^32, as the
  // algorithm requires.
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i++) {
    uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = h + s1 + ch + k_round[i] + w[i];
    uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = s0 + maj;
    // Moves each value one place along, starting from h so that each is read before it is
    // overwritten. t1 and t2 already hold what was needed from the old values.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adds to the state from before the block instead of replacing it; otherwise the rounds could be
  // run backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

extern "C" void pf_sha256_init(pf_sha256_ctx* ctx) {
  static const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(ctx->state, init, sizeof init);
  ctx->length = 0;
  ctx->used = 0;
}

extern "C" void pf_sha256_update(pf_sha256_ctx* ctx, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  ctx->length += n;
  while (n > 0) {
    // used is below 64 here, because a full block is compressed at once, so take is at least 1 and
    // the copy stays inside block. On a fresh context, 150 bytes compress two blocks and leave 22
    // waiting.
    size_t take = 64 - ctx->used;
    if (take > n) take = n;
    memcpy(ctx->block + ctx->used, p, take);
    ctx->used += take;
    p += take;
    n -= take;
    if (ctx->used == 64) {
      compress(ctx->state, ctx->block);
      ctx->used = 0;
    }
  }
}

extern "C" void pf_sha256_final(pf_sha256_ctx* ctx, uint8_t out[PF_SHA256_SIZE]) {
  // Taken before padding, since the updates below also raise length.
  uint64_t bits = ctx->length * 8;
  uint8_t pad = 0x80;
  pf_sha256_update(ctx, &pad, 1);
  // Zeros run until 8 bytes are left for the length. With 60 bytes waiting, the 0x80 makes 61,
  // three zeros complete that block, and 56 more go into the next.
  uint8_t zero = 0;
  while (ctx->used != 56) pf_sha256_update(ctx, &zero, 1);
  uint8_t len[8];
  for (int i = 0; i < 8; i++) len[i] = (uint8_t)(bits >> (56 - 8 * i));
  // These 8 bytes fill the block exactly, so update compresses it and state is complete when read
  // below.
  pf_sha256_update(ctx, len, 8);
  for (int i = 0; i < 8; i++) {
    out[4 * i] = (uint8_t)(ctx->state[i] >> 24);
    out[4 * i + 1] = (uint8_t)(ctx->state[i] >> 16);
    out[4 * i + 2] = (uint8_t)(ctx->state[i] >> 8);
    out[4 * i + 3] = (uint8_t)ctx->state[i];
  }
}

extern "C" void pf_sha256(const void* data, size_t n, uint8_t out[PF_SHA256_SIZE]) {
  pf_sha256_ctx ctx;
  pf_sha256_init(&ctx);
  pf_sha256_update(&ctx, data, n);
  pf_sha256_final(&ctx, out);
}

extern "C" void pf_hmac_sha256(const void* key, size_t key_len, const void* msg, size_t msg_len,
                               uint8_t out[PF_SHA256_SIZE]) {
  uint8_t k[64] = {0};
  // A longer key is replaced by its 32-byte digest; the rest of k stays zero. A key of exactly 64
  // bytes is used as it is.
  if (key_len > 64) {
    pf_sha256(key, key_len, k);
  } else if (key_len > 0) {
    memcpy(k, key, key_len);
  }
  uint8_t ipad[64], opad[64];
  for (int i = 0; i < 64; i++) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5c;
  }
  uint8_t inner[PF_SHA256_SIZE];
  pf_sha256_ctx ctx;
  pf_sha256_init(&ctx);
  pf_sha256_update(&ctx, ipad, 64);
  pf_sha256_update(&ctx, msg, msg_len);
  pf_sha256_final(&ctx, inner);
  pf_sha256_init(&ctx);
  pf_sha256_update(&ctx, opad, 64);
  pf_sha256_update(&ctx, inner, sizeof inner);
  pf_sha256_final(&ctx, out);
}

extern "C" void pf_pbkdf2_sha256(const void* password, size_t password_len, const void* salt,
                                 size_t salt_len, uint32_t iterations, uint8_t* out,
                                 size_t out_len) {
  if (iterations < 1) iterations = 1;
  // The keyed inner and outer states are computed once and copied per round.
  uint8_t k[64] = {0};
  if (password_len > 64) {
    pf_sha256(password, password_len, k);
  } else if (password_len > 0) {
    memcpy(k, password, password_len);
  }
  uint8_t ipad[64], opad[64];
  for (int i = 0; i < 64; i++) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5c;
  }
  pf_sha256_ctx inner_base, outer_base;
  pf_sha256_init(&inner_base);
  pf_sha256_update(&inner_base, ipad, 64);
  pf_sha256_init(&outer_base);
  pf_sha256_update(&outer_base, opad, 64);
  auto hmac = [&](const uint8_t* a, size_t an, const uint8_t* b, size_t bn,
                  uint8_t res[PF_SHA256_SIZE]) {
    uint8_t inner[PF_SHA256_SIZE];
    // Starting from the copied states saves two compressions per call: a 32-byte input then costs
    // two instead of four.
    pf_sha256_ctx ctx = inner_base;
    pf_sha256_update(&ctx, a, an);
    if (bn > 0) pf_sha256_update(&ctx, b, bn);
    pf_sha256_final(&ctx, inner);
    ctx = outer_base;
    pf_sha256_update(&ctx, inner, sizeof inner);
    pf_sha256_final(&ctx, res);
  };
  // Numbering starts at 1 and gives each output block its own input. For 40 bytes of output, block
  // 1 supplies 32 and block 2 the first 8 of its own.
  uint32_t block_no = 1;
  while (out_len > 0) {
    // T = U1 ^ ... ^ Uc with U1 = HMAC(P, S || INT(i)), Uj = HMAC(P, Uj-1).
    uint8_t index[4] = {(uint8_t)(block_no >> 24), (uint8_t)(block_no >> 16),
                        (uint8_t)(block_no >> 8), (uint8_t)block_no};
    uint8_t u[PF_SHA256_SIZE], t[PF_SHA256_SIZE];
    hmac(static_cast<const uint8_t*>(salt), salt_len, index, 4, u);
    memcpy(t, u, sizeof t);
    // Starts at 1 because t already holds the first value; with one iteration the loop is skipped.
    for (uint32_t i = 1; i < iterations; i++) {
      // u can be both input and result, since hmac has absorbed it into inner before writing res.
      hmac(u, sizeof u, nullptr, 0, u);
      for (int j = 0; j < PF_SHA256_SIZE; j++) t[j] ^= u[j];
    }
    size_t take = out_len < sizeof t ? out_len : sizeof t;
    memcpy(out, t, take);
    out += take;
    out_len -= take;
    block_no++;
  }
}
