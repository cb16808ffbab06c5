// SHA-256 (FIPS 180-4), HMAC-SHA-256 (RFC 2104) and PBKDF2-HMAC-SHA-256
// (RFC 8018).  The registry store hashes over-long key names with it and the
// logon stand-in keeps salted password hashes made with PBKDF2.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_SHA256_SIZE 32

typedef struct pf_sha256_ctx {
  uint32_t state[8];
  uint64_t length;  // bytes hashed so far
  uint8_t block[64];
  size_t used;  // bytes waiting in block
} pf_sha256_ctx;

void pf_sha256_init(pf_sha256_ctx* ctx);
void pf_sha256_update(pf_sha256_ctx* ctx, const void* data, size_t n);
void pf_sha256_final(pf_sha256_ctx* ctx, uint8_t out[PF_SHA256_SIZE]);
// One-shot digest of n bytes.
void pf_sha256(const void* data, size_t n, uint8_t out[PF_SHA256_SIZE]);

void pf_hmac_sha256(const void* key, size_t key_len, const void* msg, size_t msg_len,
                    uint8_t out[PF_SHA256_SIZE]);

// Derives out_len bytes from a password and salt with `iterations` rounds
// (at least 1).
void pf_pbkdf2_sha256(const void* password, size_t password_len, const void* salt, size_t salt_len,
                      uint32_t iterations, uint8_t* out, size_t out_len);

#ifdef __cplusplus
}
#endif
