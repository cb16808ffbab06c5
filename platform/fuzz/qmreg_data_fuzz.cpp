// Fuzz target of qmreg's texts: the first byte picks a value type (or key
// and type names), the rest is the text.  Data that encodes must print back
// to the same text for the types whose printed form is exact (binary and
// DWORD), and printing never fails on any stored bytes.
#include <stddef.h>
#include <stdint.h>

#include <cctype>
#include <string>

#include "platform/qmreg/qmreg_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t type = data[0] & 0x0F;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 0x10) {
    qmreg::KeyName k;
    if (qmreg::parse_key(text, &k)) (void)qmreg::display(k, k.path);
    uint32_t t = 0;
    if (qmreg::parse_type(text, &t)) (void)qmreg::type_name(t);
    return 0;
  }
  (void)qmreg::show_data(type, text);  // any stored bytes
  std::string bytes, err;
  if (!qmreg::encode_data(type, text, &bytes, &err)) {
    if (err.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  std::string shown = qmreg::show_data(type, bytes);
  if (type == PF_REG_BINARY) {
    std::string upper = text;
    for (char& c : upper) c = (char)std::toupper((unsigned char)c);
    if (shown != upper) __builtin_trap();
  } else if (type == PF_REG_DWORD) {
    std::string again, err2;
    if (!qmreg::encode_data(type, shown, &again, &err2) || again != bytes) __builtin_trap();
  }
  return 0;
}
