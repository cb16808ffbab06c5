// Fuzz target: registry names to file names.  Every entry name must stay a
// single, non-hidden file name, and the escaped form must decode back to the
// folded name (so two different names never share a file).
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "platform/registry_names.h"

namespace {

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  for (char kind : {'k', 'v'}) {
    std::string e = pf::reg::entry_name(kind, name);
    if (e.empty() || e[0] != kind || e.size() > 255) abort();
    if (e.find('/') != std::string::npos || e.find('\0') != std::string::npos) abort();
    if (e[1] == '_') {
      std::string decoded;
      for (size_t i = 2; i < e.size(); i++) {
        if (e[i] != '%') {
          decoded += e[i];
          continue;
        }
        if (i + 2 >= e.size()) abort();
        int hi = hexval(e[i + 1]), lo = hexval(e[i + 2]);
        if (hi < 0 || lo < 0) abort();
        decoded += (char)(hi * 16 + lo);
        i += 2;
      }
      if (decoded != pf::reg::fold(name)) abort();
    } else if (e[1] != 'h' || e.size() != 66) {
      abort();
    }
  }
  return 0;
}
