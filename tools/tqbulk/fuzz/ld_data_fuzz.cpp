// Fuzz target for the loader's data-file reader.  The first input byte
// chooses the layout (bit 0 fixed lines, bit 1 the two-byte code set, bit
// 2 -X, bits 3-4 the type of field 2: character, BYTE or TEXT, bit 5 field
// 3 unused); the rest is the data file, read record by record as the load
// reads it, with temp files removed after each record.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "tests/support/twobyte_ld_charset.h"
#include "tools/tqbulk/ld_charset.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_record.h"

namespace {

void quiet_text(const char*) {}
void quiet_message(const ld_msg_record*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ld_host_hooks hooks = {};
  hooks.print_text = quiet_text;
  hooks.print_message = quiet_message;
  ld_set_hooks(&hooks);
  uint8_t flags = data[0];
  ld_set_client_charset((flags & 2) ? tq_test_twobyte_charset() : ld_charset_8859_1());
  FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (size == 1) f = fopen("/dev/null", "rb");
  if (f == nullptr) return 0;
  ld_source src;
  src.file = f;
  if (flags & 1) {
    std::string line;
    while (ld_read_line(&src, &line) == 1) {
      for (size_t i = 0; i < line.size();) {
        int n = ld_char_bytes(reinterpret_cast<const unsigned char*>(line.data() + i),
                              static_cast<int>(line.size() - i));
        i += n > 0 ? static_cast<size_t>(n) : 1;
      }
    }
  } else {
    std::vector<ld_field_spec> specs(3);
    specs[0].used = true;
    specs[0].varchar = true;
    int t = (flags >> 3) & 3;
    specs[1].used = true;
    specs[1].type = t == 1 ? LD_TYPE_BYTE : (t == 2 ? LD_TYPE_TEXT : LD_TYPE_CHAR);
    specs[2].used = (flags & 0x20) == 0;
    ld_delimited_format fmt;
    fmt.hex_escapes = (flags & 4) != 0;
    std::vector<ld_value> values;
    for (int guard = 0; guard < 100000; guard++) {
      ld_record_result r = ld_read_delimited(&src, fmt, specs, values, 0);
      for (ld_value& v : values) ld_drop_blob(&v);
      if (r.status == LD_REC_END || r.status == LD_REC_EOF_INSIDE) break;
    }
  }
  fclose(f);
  ld_set_hooks(nullptr);
  ld_set_client_charset(ld_charset_8859_1());
  return 0;
}
