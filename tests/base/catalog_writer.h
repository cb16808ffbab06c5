// Builds ".iem" catalog files for tests, byte by byte: 0xFE, the index
// kind, the count, the sorted index and the texts.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tqtest {

inline void put_be(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// entries: number and text (the text should end with a newline).
inline std::string make_catalog(char kind, std::vector<std::pair<int, std::string>> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  int es = kind == 'h' ? 8 : 10;
  std::string out;
  out.push_back(static_cast<char>(0xFE));
  out.push_back(kind);
  put_be(out, entries.size(), 2);
  uint32_t offset = static_cast<uint32_t>(4 + es * entries.size());
  std::string texts;
  for (const auto& [n, t] : entries) {
    put_be(out, static_cast<uint32_t>(n), kind == 'h' ? 2 : 4);
    put_be(out, t.size(), 2);
    put_be(out, offset + texts.size(), 4);
    texts += t;
  }
  return out + texts;
}

}  // namespace tqtest
