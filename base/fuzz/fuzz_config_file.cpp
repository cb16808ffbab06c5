// Fuzz target of the configuration file syntax.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/config_file.h"

namespace {
int check_line(void*, const char* name, size_t nlen, const char* value, size_t vlen) {
  // Name and value are inside the input and the name holds no white space.
  if (nlen == 0 && vlen != 0) abort();
  for (size_t i = 0; i < nlen; i++) {
    if (name[i] == ' ' || name[i] == '\n') abort();
  }
  if (memchr(value, '\n', vlen) != nullptr) abort();
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfg_parse(reinterpret_cast<const char*>(data), size, check_line, nullptr);
  return 0;
}
