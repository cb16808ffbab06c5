// The accounts file of the logon stand-in: which OS accounts may log on with
// a password, and the salted hash each password must match.  Its path is
// the setting QUELMARA_ACCOUNTS; without the setting (or the file) no
// password logon succeeds.
//
// Format: text lines (LF or CR LF); blank lines and lines beginning with '#'
// are ignored; every other line is
//     NAME:pbkdf2-sha256:ITERATIONS:SALT:HASH
// NAME is a user name or DOMAIN\user (compared without regard to case),
// ITERATIONS a decimal count from 1 to 10000000, SALT 8 to 64 bytes and HASH
// exactly 32 bytes, both as lower- or upper-case hex.  HASH is
// PBKDF2-HMAC-SHA-256 (RFC 8018) of the password with that salt and count.
// A malformed line never matches.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_ACCOUNT_DEFAULT_ITERATIONS 100000u
#define PF_ACCOUNT_MAX_ITERATIONS 10000000u
#define PF_ACCOUNT_LINE_MAX 512

// Builds the line for an account with a fresh random 16-byte salt (no
// newline).  0, or 87 for bad arguments, 122 when out is too small.
int pf_account_make_line(const char* name, const char* password, uint32_t iterations, char* out,
                         size_t size);

// Checks a password against accounts-file text: 1 when `name` has a
// well-formed line whose hash the password matches, else 0.  The
// comparison of hashes takes the same time wherever they differ.
int pf_account_check(const char* text, size_t n, const char* name, const char* password);

// Whether `name` has a well-formed line at all (1 or 0).
int pf_account_listed(const char* text, size_t n, const char* name);

#ifdef __cplusplus
}
#endif
