// Fuzz target: the texts the service control manager reads back from the
// registry store and the process table.  Lists of administrators must split
// without reading past the data; deletion marks that parse must print back
// the same; status lines must never crash the start-time reader.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/services_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> entries;
  for (uint32_t type : {1u, 2u, 3u, 4u, 7u}) {
    bool ok = pf::sc::parse_principals(data, size, type, &entries);
    if (ok != (type == 1u || type == 2u || type == 7u)) abort();
    for (const auto& e : entries) {
      if (e.empty() || e.find('\0') != std::string::npos) abort();
    }
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  pf::sc::Marker m;
  if (pf::sc::parse_marker(text, &m)) {
    if (pf::sc::format_marker(m) != text) abort();
  }
  uint64_t start = 0;
  (void)pf::sc::parse_proc_start_time(text, &start);
  return 0;
}
