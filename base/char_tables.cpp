// Client character tables and their initial content.
#include "base/char_tables.h"

#include <ctype.h>

// Keeps the process-wide character classes and case maps as plain arrays. A static object fills
// them with fixed ASCII rules during start-up; later calls can replace the classes of the upper
// half or rebuild everything from the C runtime. Class entries sit one place up, so 'A' (65) is at
// index 66, while the case maps are indexed by the byte itself.
unsigned char client_ctype[258];
unsigned char client_lower[256];
unsigned char client_upper[256];

namespace {

unsigned char initial_class(int c) {
  if (c == ' ') return CC_SPACE | CC_PRINT;
  // Tab to carriage return must be caught before the general control test, which would leave out
  // CC_SPACE.
  if (c >= 9 && c <= 13) return CC_CNTRL | CC_SPACE;
  if (c < 32 || c == 127) return CC_CNTRL;
  if (c >= '0' && c <= '9') return CC_DIGIT;
  if (c >= 'A' && c <= 'F') return CC_UPPER | CC_XDIGIT;
  if (c >= 'G' && c <= 'Z') return CC_UPPER;
  if (c >= 'a' && c <= 'f') return CC_LOWER | CC_XDIGIT;
  if (c >= 'g' && c <= 'z') return CC_LOWER;
  if (c < 127) return CC_PUNCT;
  if (c <= 173) return CC_LOWER;
  return CC_PUNCT;
}

struct initialiser {
  initialiser() { cc_reset_tables(); }
} init_tables;

}  // namespace

extern "C" void cc_reset_tables(void) {
  client_ctype[0] = 0;
  for (int c = 0; c < 256; c++) {
    client_ctype[c + 1] = initial_class(c);
    client_lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    client_upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  client_ctype[257] = 0;
}

extern "C" void cc_reset_high_bytes(void) {
  for (int c = 128; c < 256; c++) client_ctype[c + 1] = c <= 173 ? CC_LOWER : CC_PUNCT;
}

// Follows the runtime locale in force at the time of the call, so a later setlocale shows here
// only after another call.
extern "C" void cc_rebuild_from_runtime(void) {
  client_ctype[0] = 0;
  client_ctype[257] = 0;
  for (int c = 0; c < 256; c++) {
    unsigned char bits = 0;
    if (isupper(c)) bits |= CC_UPPER;
    if (islower(c)) bits |= CC_LOWER;
    if (isdigit(c)) bits |= CC_DIGIT;
    if (isspace(c)) bits |= CC_SPACE;
    if (ispunct(c)) bits |= CC_PUNCT;
    if (iscntrl(c)) bits |= CC_CNTRL;
    if (isxdigit(c)) bits |= CC_XDIGIT;
    if (isalpha(c) || isdigit(c) || ispunct(c) || c == ' ') bits |= CC_PRINT;
    client_ctype[c + 1] = bits;
    client_lower[c] = static_cast<unsigned char>(tolower(c));
    client_upper[c] = static_cast<unsigned char>(toupper(c));
  }
}
