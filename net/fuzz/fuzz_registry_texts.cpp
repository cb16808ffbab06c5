// Fuzz target: texts the connectivity layer takes from outside without a
// structure of its own to guard them: a stored netrc password read back
// from the registry, the QUELMARAASFDBG value and a path's base name.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "net/asf_debug.h"
#include "net/path_basename.h"
#include "net/qmra_reg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.c_str();  // a C text ends at its first NUL
  switch (data[0] % 3) {
    case 0: {
      char stored[ENP_STORED_LEN + 1] = {0};
      strncpy(stored, text.c_str(), ENP_STORED_LEN);
      char clear[ENP_CLEAR_MAX + 1];
      if (EnP(stored, clear, "user", 2) == 0 && strlen(clear) > ENP_CLEAR_MAX) __builtin_trap();
      char again[ENP_STORED_LEN + 1];
      if (EnP(again, clear, "user", 1) == 0) {
        char back[ENP_CLEAR_MAX + 1];
        if (EnP(again, back, "user", 2) != 0 || strcmp(back, clear) != 0) __builtin_trap();
      }
      EnP(const_cast<char*>(text.c_str()), clear, "user", 2);
      break;
    }
    case 1: {
      unsigned cats = 0, opts = 0;
      int at = -1;
      char bad = 0;
      if (asf_debug_scan(text.c_str(), &cats, &opts, &at, &bad) == 0 && at >= 0 &&
          (size_t)at >= text.size())
        __builtin_trap();
      break;
    }
    default: {
      const char* base = path_basename_in(nullptr, text.c_str());
      if (base < text.c_str() || base > text.c_str() + text.size()) __builtin_trap();
      break;
    }
  }
  return 0;
}
