// Fuzz target: the row writer's character and TEXT paths over arbitrary
// bytes, in a single-byte and a two-byte code set, with and without -X.
// The first byte holds the switches, the second the delimiter; the rest is
// the value (also written to a temp file for the TEXT path).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sql/sqlda.h"
#include "tools/tqdump/exp_chars.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/row_writer.h"

namespace {

int twobyte_len(const unsigned char* s, size_t n) {
  if (n == 0) return -1;
  if (s[0] == 0) return 0;
  if (s[0] < 0x80) return 1;
  if (s[0] == 0x80 || s[0] == 0xFF || n < 2) return -1;
  unsigned char t = s[1];
  return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE) ? 2 : -1;
}
int twobyte_print(const unsigned char* s, int len) {
  return len == 2 || (s[0] >= 0x20 && s[0] < 0x7F);
}
int one() { return 1; }
int two() { return 2; }
const exp_char_ops kTwoByte = {twobyte_len, twobyte_print, one, two};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static FILE* quiet = fopen("/dev/null", "w");
  export_settings.console_out = quiet;
  export_settings.hex_escapes = data[0] & 1;
  export_settings.tape_mode = 0;
  exp_set_char_ops(data[0] & 2 ? &kTwoByte : nullptr);
  export_settings.delimiter = static_cast<char>(data[1] == 0 ? '|' : data[1]);
  int host_type = data[0] & 4 ? SQL_HOST_VARCHAR : SQL_HOST_FIXCHAR;
  std::string value(reinterpret_cast<const char*>(data + 2), size - 2);
  char* out_data = nullptr;
  size_t out_size = 0;
  FILE* out = open_memstream(&out_data, &out_size);
  // The bound area: length L plus one byte, as the fetch binding makes it.
  int length = static_cast<int>(value.size() > 300 ? 300 : value.size()) + 1;
  std::vector<char> area(static_cast<size_t>(length) + 1, ' ');
  memcpy(area.data(), value.data(), static_cast<size_t>(length - 1));
  write_char_value(area.data(), length, host_type, out);
  char name[] = "/tmp/fuzz_row_writer_XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) {
    if (write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size()))
      write_text_escaped(name, out);
    close(fd);
    unlink(name);
  }
  fclose(out);
  free(out_data);
  export_settings.error_count = 0;
  return 0;
}
