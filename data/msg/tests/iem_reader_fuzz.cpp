// Fuzz target of the independent catalog reader: any bytes must give either
// a catalog or an error, and the block lookup must stay inside the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/msg/tests/iem_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqmsgtest::IemCatalog cat;
  std::string error;
  const bool ok = tqmsgtest::read_iem(data, size, cat, error);
  std::string text;
  if (ok) {
    for (const tqmsgtest::IemEntry& e : cat.entries) {
      tqmsgtest::lookup_by_blocks(data, size, e.number, text);
    }
  }
  tqmsgtest::lookup_by_blocks(data, size, -206, text);
  tqmsgtest::lookup_by_blocks(data, size, 19112, text);
  return 0;
}
