// Fuzz target: the accounts-file parser, asked for a fixed user and for the
// first name the input itself holds.
#include <stdint.h>

#include <string>

#include "platform/accounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  pf_account_listed(text, size, "bob");
  std::string s(text, size);
  std::string first = s.substr(0, s.find(':'));
  if (first.size() < 64 && first.find('\0') == std::string::npos) {
    // One round only: an input's iteration count must not stall the run.
    bool cheap = true;
    const std::string tag = "pbkdf2-sha256:";
    for (size_t p = s.find(tag); p != std::string::npos; p = s.find(tag, p + 1)) {
      if (s.compare(p + tag.size(), 2, "1:") != 0) cheap = false;
    }
    if (cheap) pf_account_check(text, size, first.c_str(), "password");
  }
  return 0;
}
