// Fuzz target: the ".cvo" conversion object reader.  Whatever loads must
// then convert its own bytes, with and without a length, without faults.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "locale/cx_cv.h"
#include "locale/cx_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<char> copy(data, data + size);
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  if (!f) return 0;
  cx_cv_object* cv = static_cast<cx_cv_object*>(cx_malloc(sizeof(cx_cv_object)));
  if (!cv) {
    fclose(f);
    return 0;
  }
  memset(cv, 0, sizeof *cv);
  if (cx_cv_read(f, cv) == 0) {
    std::vector<char> out(size * 8 + 64);
    // With a length: the file's own bytes as text.
    const char* in = copy.data();
    char* o = out.data();
    int n = static_cast<int>(size), left = static_cast<int>(out.size()), lossy = 0;
    cx_miconv(cv, &in, &n, &o, &left, &lossy);
    // Without one: a terminated text.
    std::vector<char> text(copy);
    text.insert(text.end(), 8, '\0');
    in = text.data();
    o = out.data();
    left = static_cast<int>(out.size());
    cx_miconv(cv, &in, nullptr, &o, &left, &lossy);
    cx_cv_state st = {1, 1, 0, 0};
    in = text.data();
    n = static_cast<int>(size);
    left = 3;
    cx_mconvlen(cv, &st, &in, &n, &left, &lossy);
  }
  cx_cv_unload(cv);
  return 0;
}
