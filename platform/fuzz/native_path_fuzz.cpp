// Fuzz target of the native-path translation: the first byte picks the
// output size, the rest is the path.  A translated path fits its buffer,
// is terminated, holds no backslash, and is never a cut-down form of a
// longer result.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/native_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t outsize = data[0];
  std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  path = path.c_str();  // the function takes a C string
  std::vector<char> out(outsize + 1, '\x7f');
  int rc = pf_native_path(path.c_str(), out.data(), outsize);
  if (out[outsize] != '\x7f') __builtin_trap();  // wrote past its buffer
  if (rc != 0) return 0;
  size_t n = strnlen(out.data(), outsize);
  if (n >= outsize) __builtin_trap();  // not terminated inside the buffer
  if (memchr(out.data(), '\\', n) != nullptr) __builtin_trap();
  std::vector<char> big(4096 + path.size() * 2);
  if (pf_native_path(path.c_str(), big.data(), big.size()) != 0) __builtin_trap();
  if (strcmp(big.data(), out.data()) != 0) __builtin_trap();  // a smaller buffer cut it
  return 0;
}
