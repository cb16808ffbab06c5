// Fuzz target of the code-set map reader, in both value sizes the library
// uses (16-bit values and five-byte conversion entries), followed by walks.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "locale/cx_map.h"
#include "locale/cx_token.h"

namespace {
// Reads a flag byte whose low three bits give the number of bytes that follow. With size 5, a flag
// of 3 fills d[0] to d[3] and leaves d[4] zero from the memset.
int read_entry(FILE* s, void* dst, int size) {
  int bad = 0;
  unsigned char* d = static_cast<unsigned char*>(dst);
  memset(d, 0, size);
  int flag = cx_read_hexbyte_chk(s, &bad);
  d[0] = static_cast<unsigned char>(flag);
  int n = flag & 7;
  // The flag can ask for up to 7 bytes, so the count is held against the room before anything is
  // stored: size 5 refuses 5, 6 and 7.
  if (n > size - 1) return -1;
  for (int i = 0; i < n; i++) d[1 + i] = static_cast<unsigned char>(cx_read_hexbyte_chk(s, &bad));
  return bad ? -1 : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int kind = 0; kind < 2; kind++) {
    FILE* f = tmpfile();
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    rewind(f);
    unsigned char zero[8] = {};
    cx_map* m = cx_map_create(kind ? 5 : 2, 0, zero);
    if (m) {
      // The value reader has to fit the value size given to cx_map_create: two bytes on the first
      // pass, five on the second.
      cx_map_read(f, m, 4, kind ? read_entry : cx_read_value16);
      int err = 0, len = 0;
      const unsigned char probes[][5] = {
          {0x41, 0, 0, 0, 0}, {0xa1, 0xa1, 0, 0, 0}, {0x81, 0x30, 0x81, 0x30, 0}, {0, 0, 0, 0, 0}};
      for (const auto& p : probes) {
        cx_map_lookup_len(p, m, &len, &err);
        cx_map_nlookup(p, m, 4, &err);
        cx_map_lookup2_swapped(p, m, 2, &err);
      }
      cx_map_wlookup(&err, 0x41, m);
      cx_map_wlookup(&err, 0xa1a1, m);
      cx_map_free(m);
    }
    fclose(f);
  }
  return 0;
}
