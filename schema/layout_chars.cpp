// Character stepping and writing helpers shared by the statement layouts.
#include <string.h>

#include "base/client_chars.h"
#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "locale/cx_string.h"
#include "schema/layout.h"
#include "schema/put_text.h"
#include "schema/schema_settings.h"

namespace schema_layout {

// Steps through text by whole characters of the client's code set and sends pieces of it to
// put_text. The length from char_len is 0 only at the end of the span and otherwise between 1 and
// the bytes left, so loops that advance by it end and stay inside the span. The other helpers rest
// on that rule.
size_t char_len(span s, size_t i) {
  if (i >= s.n) return 0;
  int len = cc_char_len(reinterpret_cast<const unsigned char*>(s.p + i), s.n - i);
  if (len <= 0 || static_cast<size_t>(len) > s.n - i) return 1;
  return static_cast<size_t>(len);
}

// The display width of the character in the client locale (one column
// without a loaded locale, or for a character it gives no width).
int char_width(span s, size_t i) {
  if (i >= s.n) return 0;
  cx_locale* loc = loc_client_locale();
  if (loc == nullptr || loc_get_backend() != loc_library_backend()) return 1;
  size_t len = char_len(s, i);
  if (len == 1) return 1;
  int w = cx_mbspwidth(loc, s.p + i, s.p + i + len);
  return w > 0 ? w : 1;
}

bool is_space(span s, size_t i) {
  if (i >= s.n) return false;
  size_t len = char_len(s, i);
  return cc_char_is_space(reinterpret_cast<const unsigned char*>(s.p + i), static_cast<int>(len)) !=
         0;
}

bool starts_with(span s, size_t i, const char* word) {
  size_t w = strlen(word);
  // The test of i comes first because the unsigned s.n - i would wrap for a larger i.
  return i <= s.n && s.n - i >= w && memcmp(s.p + i, word, w) == 0;
}

size_t skip_space(span s, size_t i) {
  while (i < s.n && is_space(s, i)) i += char_len(s, i);
  return i;
}

void emit(const char* text) { put_text(text); }

void emit_bytes(span s, size_t i, size_t n) {
  if (i >= s.n || n == 0) return;
  if (n > s.n - i) n = s.n - i;
  put_text_n(s.p + i, static_cast<int>(n));
}

void emit_blanks(int n) {
  static const char blanks[] = "                                ";
  while (n > 0) {
    // Pieces are limited to the 32 blanks of the array: n = 70 writes 32, 32 and 6.
    int k = n < 32 ? n : 32;
    put_text_n(blanks, k);
    n -= k;
  }
}

// Needs i < s.n. The column leaves out both outer quotes: 'it''s' from i = 0 adds 5 and returns 6.
size_t copy_literal(span s, size_t i, int* column) {
  char quote = s.p[i];
  emit_bytes(s, i, 1);
  i++;
  while (i < s.n) {
    if (s.p[i] == quote) {
      if (i + 1 < s.n && s.p[i + 1] == quote) {
        emit_bytes(s, i, 2);
        *column += 2;
        i += 2;
        continue;
      }
      return i;
    }
    size_t len = char_len(s, i);
    emit_bytes(s, i, len);
    *column += static_cast<int>(len);
    i += len;
  }
  return s.n;
}

int aborted() { return schema_settings.abort_requested ? -1 : 0; }

}  // namespace schema_layout
