// Fuzz target of the catalog reader: the input is a catalog file; every
// number of its index and a few around them are looked up.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/msg.h"
#include "base/msg_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (f == nullptr) return 0;
  msg_catalog cat{};
  if (msg_cat_attach(&cat, f) == 0) {
    int numbers[] = {0, 1, -1, 1227, -1227, 32765, 32766, 19001, 70000, -70000};
    char buf[64];
    for (int n : numbers) {
      msg_index_entry e{};
      int len = 0;
      if (msg_cat_find(&cat, n, &e) == 0) msg_cat_read_text(&cat, &e, buf, sizeof buf, &len);
    }
    // The numbers the index itself names.
    for (int i = 0; i < 16 && 4 + i * cat.entry_size + cat.entry_size <= static_cast<int>(size);
         i++) {
      const uint8_t* p = data + 4 + i * cat.entry_size;
      int n =
          cat.index_kind == 0
              ? static_cast<int16_t>((p[0] << 8) | p[1])
              : static_cast<int32_t>((uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
      msg_index_entry e{};
      int len = 0;
      if (msg_cat_find(&cat, n, &e) == 0) msg_cat_read_text(&cat, &e, buf, sizeof buf, &len);
    }
  }
  msg_cat_close(&cat);
  free(cat.block);
  // The format check of the fallback texts.
  char fmt[128];
  size_t n = size < sizeof fmt - 1 ? size : sizeof fmt - 1;
  memcpy(fmt, data, n);
  fmt[n] = '\0';
  msg_format_has_one(fmt, 's');
  msg_format_has_one(fmt, 'd');
  return 0;
}
