// Fuzz target of the name and text helpers that see names and data from
// the database: quoting, the name check, comment skipping and the 6-bit
// decoder.  Quoted output must round-trip: stripping the quotes and
// undoubling gives the name back.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/ident.h"
#include "base/text6.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  name = name.substr(0, strnlen(name.c_str(), name.size()));
  setenv("DELIMIDENT", (size & 1) ? "y" : "", 1);
  if (size & 2) unsetenv("DELIMIDENT");

  std::vector<char> out(IDENT_QUOTE_SIZE(name.size()));
  int rc = ident_quote(name.c_str(), out.data(), out.size());
  if (rc < 0) abort();
  if (rc == IDENT_QUOTED) {
    std::string q = out.data();
    if (q.size() < 2 || q.front() != '"' || q.back() != '"') abort();
    std::string back;
    for (size_t i = 1; i + 1 < q.size(); i++) {
      back.push_back(q[i]);
      if (q[i] == '"') i++;
    }
    std::string trimmed = name;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    if (back != trimmed) abort();
  } else if (rc == IDENT_PLAIN && ident_needs_quoting(name.c_str())) {
    abort();
  }

  char checked[IDENT_CHECK_MAX + 1];
  ident_check(name.c_str(), static_cast<int>(size & 4), checked);
  int flag = 0;
  ident_is_reserved(name.c_str(), &flag);
  const char* p = name.c_str();
  sql_skip_comments(&p);
  if (p < name.c_str() || p > name.c_str() + name.size()) abort();

  std::vector<unsigned char> decoded(
      static_cast<size_t>(text6_decoded_length(static_cast<int>(size))) + 1);
  text6_decode(reinterpret_cast<const char*>(data), decoded.data(), static_cast<int>(size));
  std::vector<char> enc(static_cast<size_t>(text6_encoded_length(static_cast<int>(size))) + 1);
  text6_encode(data, enc.data(), static_cast<int>(size));
  std::vector<unsigned char> again(size + 3);
  if (text6_decode(enc.data(), again.data(), text6_encoded_length(static_cast<int>(size))) != 0)
    abort();
  if (size && memcmp(again.data(), data, size) != 0) abort();
  return 0;
}
