// The two-byte and single-byte character tests of the import's tests.
#include "tests/tqrestore/twobyte_chars.h"

#include <ctype.h>

namespace {

bool is_lead(unsigned b) { return b >= 0x81 && b <= 0xFE; }
bool is_trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

// Returns the character's length in bytes, or -1 when the n bytes given do not begin a whole one:
// A4 A2 gives 2, but A4 alone gives -1. Testing n before s[1] keeps the read within bounds.
int tb_len(const unsigned char* s, size_t n) {
  if (n < 1) return -1;
  if (s[0] < 0x80) return 1;
  if (!is_lead(s[0]) || n < 2 || !is_trail(s[1])) return -1;
  return 2;
}
int tb_max() { return 2; }
int one_max() { return 1; }
int one_len(const unsigned char*, size_t n) { return n >= 1 ? 1 : -1; }
int c_space(const unsigned char* s, int len) { return len == 1 && isspace(s[0]); }
int c_alnum(const unsigned char* s, int len) { return len == 2 || (len == 1 && s[0] < 0x80 && isalnum(s[0])); }
int one_alnum(const unsigned char* s, int len) { return len == 1 && s[0] < 0x80 && isalnum(s[0]); }
// All len bytes are copied first, so a two-byte character passes through unchanged and only a
// single ASCII byte is lowered.
int c_lower(const unsigned char* s, int len, unsigned char* out) {
  for (int i = 0; i < len; i++) out[i] = s[i];
  if (len == 1 && s[0] < 0x80) out[0] = static_cast<unsigned char>(tolower(s[0]));
  return len;
}

// Initializers are positional and must follow the member order of imp_char_ops.
const imp_char_ops twobyte = {tb_len, tb_max, c_space, c_alnum, c_lower};
const imp_char_ops ascii = {one_len, one_max, c_space, one_alnum, c_lower};

}  // namespace

const imp_char_ops* tq_test_twobyte_chars() { return &twobyte; }
const imp_char_ops* tq_test_ascii_chars() { return &ascii; }
