// Test helper: writes the text form of code-set maps (tree layout) from a
// list of characters and their values, and the other tokens of the
// library's data files, so that tests can build small fixtures inline.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace cxtest {

using Bytes = std::vector<unsigned char>;

inline std::string hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, v);
  return buf;
}

// A string token: byte count, a space, the bytes in hexadecimal.
inline std::string str_token(const std::string& s) {
  if (s.empty()) return "0";
  std::string out = std::to_string(s.size()) + " ";
  for (unsigned char c : s) out += hex(c, 2);
  return out;
}

// Builds the tree layout of a map whose values are written by `value`.
class MapText {
 public:
  MapText(int mb_max, int mb_min, std::string default_value)
      : mb_max_(mb_max), mb_min_(mb_min), default_(std::move(default_value)) {}

  void add(const Bytes& ch, const std::string& value) { chars_[ch] = value; }
  // Every byte in [lo, hi] as a one-byte character with the same value.
  void add_range(unsigned lo, unsigned hi, const std::string& value) {
    for (unsigned b = lo; b <= hi; b++) add({static_cast<unsigned char>(b)}, value);
  }

  std::string text() const {
    std::string out =
        std::to_string(mb_max_) + " " + std::to_string(mb_min_) + " 0\n" + default_ + "\n";
    node(out, {});
    return out;
  }

 private:
  void node(std::string& out, const Bytes& prefix) const {
    std::map<unsigned, int> classes;
    std::map<unsigned, std::string> values;
    // The characters under prefix follow it in the map's order.
    for (auto it = chars_.upper_bound(prefix); it != chars_.end(); ++it) {
      const auto& [ch, v] = *it;
      if (ch.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), ch.begin()))
        break;
      unsigned b = ch[prefix.size()];
      if (ch.size() == prefix.size() + 1) {
        classes[b] = 4;
        values[b] = v;
      } else {
        classes[b] = 1;
      }
    }
    out += classes.empty() ? "0 " : "1 ";
    out += values.empty() ? "0\n" : "1\n";
    if (!classes.empty()) {
      for (auto [b, c] : classes) out += hex(b, 2) + "001001" + hex(c, 2) + "\n";
      out += "00000000\n";
    }
    if (!values.empty()) {
      for (const auto& [b, v] : values) out += hex(b, 2) + "001001" + v + "\n";
      out += "00000000\n";
    }
    for (auto [b, c] : classes) {
      if (c != 1) continue;
      Bytes next = prefix;
      next.push_back(static_cast<unsigned char>(b));
      node(out, next);
    }
  }

  int mb_max_, mb_min_;
  std::string default_;
  std::map<Bytes, std::string> chars_;
};

}  // namespace cxtest
