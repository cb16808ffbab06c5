// Fuzz target: the numeric picture engine over arbitrary pictures and
// values; the first eight bytes are the value, the rest the picture.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "tools/tqdump/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  double d;
  memcpy(&d, data, sizeof d);
  std::string picture(reinterpret_cast<const char*>(data + 8), size - 8);
  picture = picture.substr(0, strlen(picture.c_str()));
  char out[512];
  format_double_picture(d, picture.c_str(), out, sizeof out);
  typed_value v;
  value_init(&v, data[8] & 1 ? SQL_MONEY : SQL_DECIMAL);
  v.indicator = 0;
  if (decimal_from_double(d, &v.v.dec) == 0) picture_format(&v, picture.c_str(), out, sizeof out);
  char plain[16];
  number_text_normalize(out, plain, sizeof plain);
  char text[40];
  double_to_text(d, text, sizeof text, data[8] & 2);
  return 0;
}
