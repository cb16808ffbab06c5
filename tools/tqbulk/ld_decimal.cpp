// The lexer's number text to a DECIMAL value through the data types layer.
#include "tools/tqbulk/ld_decimal.h"

#include <string.h>

#include <string>

#include "base/types/types_locale.h"

// Copies the number with each '.' replaced by the locale's decimal point, then lets
// decimal_from_text parse it. With ',' as the point, 1.5 is passed on as 1,5. A negative len means
// NUL-terminated text.
extern "C" int ld_decimal_from_text(const char* text, int len, ld_decimal* value) {
  size_t n = len < 0 ? strlen(text) : static_cast<size_t>(len);
  const char* point = ".";
  types_lconv lc;
  memset(&lc, 0, sizeof lc);
  if (types_locale()->localeconv(&lc) == 0 && lc.decimal_point != nullptr &&
      lc.decimal_point[0] != '\0')
    point = lc.decimal_point;
  std::string s;
  s.reserve(n + 4);
  for (size_t i = 0; i < n; i++) {
    if (text[i] == '.') s += point;
    else s += text[i];
  }
  return decimal_from_text(s.c_str(), static_cast<int>(s.size()), value);
}
