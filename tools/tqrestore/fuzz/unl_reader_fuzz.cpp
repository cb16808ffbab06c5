// Fuzz target for the delimited-record reader.  Byte 0 chooses the
// settings (bit 0 hex escapes, bit 1 the two-byte code set, bit 2 optical
// columns read as TEXT); byte 1 the number of columns (1-8) and bytes 2-9
// their kinds (CHAR, VARCHAR-like, BYTE, TEXT); the rest is unload data,
// read row by row until the data ends or a row fails.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tests/support/twobyte_imp_chars.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/unl_reader.h"

namespace {
void quiet(int) {}
void quiet_echo(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  imp_hooks hooks = {quiet, quiet, quiet_echo, nullptr, nullptr, nullptr, nullptr};
  imp_set_hooks(&hooks);
  imp_set_char_ops((data[0] & 2) ? tq_test_twobyte_chars() : tq_test_ascii_chars());
  unl_reader_reset();
  unl_rd.hex_escapes = data[0] & 1;
  int ncols = 1 + data[1] % 8;
  unl_cell cells[8];
  short ind[8];
  int optical[8];
  memset(cells, 0, sizeof cells);
  for (int i = 0; i < ncols; i++) {
    int kind = data[2 + i] % 4;
    cells[i].type = static_cast<short>(kind == 2   ? UNL_SQL_BYTE
                                       : kind == 3 ? UNL_SQL_TEXT
                                                   : UNL_HOST_FIXCHAR);
    cells[i].word = kind == 1 ? UNL_FORMAT_VARCHAR : 0;
    cells[i].indicator = &ind[i];
    optical[i] = (data[2 + i] >> 2) & 1;
  }
  unl_rd.optical = (data[0] >> 2) & 1;
  unl_rd.optical_columns = optical;
  unl_rd.optical_count = ncols;
  if (size == 10) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data + 10), size - 10, "rb");
  if (f == nullptr) return 0;
  for (int row = 0; row < 10000; row++) {
    unl_begin_row();
    int rc = 0;
    for (int i = 0; i < ncols && rc == 0; i++) rc = unl_read_field(f, &cells[i], cells, i);
    if (rc == 0) {
      for (int i = 0; i < ncols; i++) {
        int t = cells[i].type & UNL_TYPE_MASK;
        if (t != UNL_SQL_BYTE && t != UNL_SQL_TEXT && ind[i] == 0 && cells[i].length > 0)
          (void)memchr(cells[i].data, 0, static_cast<size_t>(cells[i].length) + 1);
      }
      if (!unl_expect_newline(f)) rc = unl_skip_line(f);
    }
    unl_remove_blob_temps(cells, ncols);
    if (rc != 0) break;
  }
  fclose(f);
  unl_reader_reset();
  return 0;
}
