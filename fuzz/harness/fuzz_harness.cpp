// The harness's own fuzz target: splits the input into lines the way the
// text readers of the tools do (LF or CR LF), checking the splitter's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t start = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n') {
      size_t end = i;
      if (end > start && data[end - 1] == '\r') end--;
      if (end < start || end > size) std::abort();
      start = i + 1;
    }
  }
  return 0;
}
