// Parser and checker of the accounts file's salted password hashes.
#include "platform/accounts.h"

#include <stdio.h>
#include <string.h>
#include <sys/random.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/text_helpers.h"
#include "platform/error_codes.h"
#include "platform/sha256.h"

namespace {

// Writes and checks account lines held in memory; reading the file is left to the caller. Checking
// scans the text for the first valid line with the wanted name, hashes the offered password with
// that line's salt and count, and compares the results. Making a line draws a new salt and hashes
// with the same function, so the two sides must agree on field order and hex form.
struct Entry {
  std::string name;
  uint32_t iterations = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> hash;
};

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty input succeeds with no bytes, so callers must check the resulting size themselves.
bool parse_hex(std::string_view s, std::vector<uint8_t>* out) {
  if (s.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = hexval(s[i]), lo = hexval(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back((uint8_t)(hi * 16 + lo));
  }
  return true;
}

bool parse_line(std::string_view line, Entry* e) {
  std::vector<std::string_view> f;
  size_t start = 0;
  for (;;) {
    size_t p = line.find(':', start);
    // Empty fields are kept, so a trailing colon makes a sixth field and the line is rejected.
    f.push_back(
        line.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  if (f.size() != 5 || f[0].empty() || f[0].size() > 256 || f[1] != "pbkdf2-sha256") return false;
  // Eight digits at most keep the sum within 32 bits: 99999999 still fits, and the range test
  // below then does its work on a true value.
  if (f[2].empty() || f[2].size() > 8) return false;
  uint32_t it = 0;
  for (char c : f[2]) {
    if (c < '0' || c > '9') return false;
    it = it * 10 + (uint32_t)(c - '0');
  }
  if (it < 1 || it > PF_ACCOUNT_MAX_ITERATIONS) return false;
  if (!parse_hex(f[3], &e->salt) || e->salt.size() < 8 || e->salt.size() > 64) return false;
  if (!parse_hex(f[4], &e->hash) || e->hash.size() != PF_SHA256_SIZE) return false;
  // The name and count are set only once the whole line has passed; after a failure the salt and
  // hash may already have changed.
  e->name.assign(f[0]);
  e->iterations = it;
  return true;
}

// The first well-formed line for `name`.
bool find(const char* text, size_t n, const char* name, Entry* out) {
  if (text == nullptr || name == nullptr || *name == '\0') return false;
  std::string_view all(text, n);
  size_t start = 0;
  while (start < all.size()) {
    size_t nl = all.find('\n', start);
    std::string_view line =
        all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Moves on before the line is examined, so the skips below cannot loop on the same line.
    start = nl == std::string_view::npos ? all.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    Entry e;
    // A malformed line does not end the search; a later valid line for the same name can still
    // match.
    if (parse_line(line, &e) && pf_ascii_equal_nocase(e.name, name)) {
      *out = std::move(e);
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int pf_account_make_line(const char* name, const char* password, uint32_t iterations,
                                    char* out, size_t size) {
  // A colon or line break in the name would shift the fields or split the line when it is parsed
  // again.
  if (name == nullptr || password == nullptr || out == nullptr || *name == '\0' ||
      strlen(name) > 256 || strpbrk(name, ":\r\n") != nullptr || iterations < 1 ||
      iterations > PF_ACCOUNT_MAX_ITERATIONS) {
    return PF_ERROR_INVALID_PARAMETER;
  }
  uint8_t salt[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so the loop continues until all 16 are filled.
  while (got < sizeof salt) {
    ssize_t r = getrandom(salt + got, sizeof salt - got, 0);
    if (r <= 0) return PF_ERROR_GEN_FAILURE;
    got += (size_t)r;
  }
  uint8_t hash[PF_SHA256_SIZE];
  pf_pbkdf2_sha256(password, strlen(password), salt, sizeof salt, iterations, hash, sizeof hash);
  std::string line = std::string(name) + ":pbkdf2-sha256:" + std::to_string(iterations) + ":";
  char hx[3];
  for (uint8_t b : salt) {
    snprintf(hx, sizeof hx, "%02x", b);
    line += hx;
  }
  line += ':';
  for (uint8_t b : hash) {
    snprintf(hx, sizeof hx, "%02x", b);
    line += hx;
  }
  // The extra byte is the terminator. The longest line has 256 + 15 + 8 + 1 + 32 + 1 + 64 = 377
  // characters, within PF_ACCOUNT_LINE_MAX.
  if (line.size() + 1 > size) return PF_ERROR_INSUFFICIENT_BUFFER;
  memcpy(out, line.c_str(), line.size() + 1);
  return 0;
}

extern "C" int pf_account_check(const char* text, size_t n, const char* name,
                                const char* password) {
  if (password == nullptr) return 0;
  Entry e;
  if (!find(text, n, name, &e)) return 0;
  uint8_t hash[PF_SHA256_SIZE];
  pf_pbkdf2_sha256(password, strlen(password), e.salt.data(), e.salt.size(), e.iterations, hash,
                   sizeof hash);
  uint8_t diff = 0;
  // Any differing bit stays set in diff, and the loop has no early exit. parse_line admits only
  // hashes of this size, so the index stays in range.
  for (size_t i = 0; i < sizeof hash; i++) diff |= (uint8_t)(hash[i] ^ e.hash[i]);
  return diff == 0 ? 1 : 0;
}

extern "C" int pf_account_listed(const char* text, size_t n, const char* name) {
  Entry e;
  return find(text, n, name, &e) ? 1 : 0;
}
