// Fuzz target: the registry store's record-file decoder.  Whatever decodes
// must encode back to the same bytes.
#include <stdint.h>
#include <stdlib.h>

#include "platform/registry_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pf::reg::Record rec;
  const char* p = reinterpret_cast<const char*>(data);
  if (pf::reg::decode_record(p, size, &rec)) {
    if (pf::reg::encode_record(rec) != std::string(p, size)) abort();
  }
  return 0;
}
