// Test fixture generator for conversion object files: one logical mapping
// (source value -> flags and target value) written as ".cvo" text in any
// of the shapes the loader distinguishes (one-byte, fixed two-byte or
// variable-width source and target), plus helpers that encode logical
// texts the way each shape holds them in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/locale/map_text.h"

namespace cxtest {

// Widths of a code set in a fixture: every character one byte, every
// character two bytes, or one byte below 0x100 and two bytes above.
enum CvWidth { kOneByte = 1, kTwoByte = 2, kVariable = 0 };

struct CvEntry {
  unsigned src;
  int flags;     // CX_CV_* bits other than the count; 0 makes it unmapped
  unsigned dst;  // ignored when the entry writes nothing
  bool writes = true;
};

inline int width_min(CvWidth w) { return w == kTwoByte ? 2 : 1; }
inline int width_max(CvWidth w) { return w == kOneByte ? 1 : 2; }

// The bytes of a value in a code set of width w, as the tables list them
// (high byte first).
inline Bytes value_bytes(unsigned v, CvWidth w) {
  if (w == kOneByte) return {static_cast<unsigned char>(v)};
  if (w == kTwoByte || v > 0xFF)
    return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  return {static_cast<unsigned char>(v)};
}

inline bool host_low_first() {
  uint16_t one = 1;
  unsigned char b[2];
  std::memcpy(b, &one, 2);
  return b[0] == 1;
}

// A logical text as it stands in memory: fixed two-byte code sets hold
// host-order 16-bit units.
inline std::string memory_text(const std::vector<unsigned>& values, CvWidth w) {
  std::string out;
  for (unsigned v : values) {
    Bytes b = value_bytes(v, w);
    if (w == kTwoByte && host_low_first()) std::swap(b[0], b[1]);
    out.append(b.begin(), b.end());
  }
  return out;
}

struct CvoOptions {
  int stateful_source = 0;
  int stateful_target = 0;
  std::string sequences = "0000";  // four sequences, each digit n + n bytes
  double expansion = 2.0;
  int header_lines = 4;
};

// The map text of one table.
inline std::string cv_table(const std::vector<CvEntry>& entries, CvWidth src, CvWidth dst,
                            const std::string& default_value = "00") {
  MapText map(width_max(src), width_min(src), default_value);
  for (const CvEntry& e : entries) {
    Bytes out = e.writes ? value_bytes(e.dst, dst) : Bytes{};
    std::string v = hex(static_cast<unsigned>(e.flags) | static_cast<unsigned>(out.size()), 2);
    for (unsigned char c : out) v += hex(c, 2);
    map.add(value_bytes(e.src, src), v);
  }
  return map.text();
}

inline std::string cvo_text(const std::vector<CvEntry>& main, CvWidth src, CvWidth dst,
                            const CvoOptions& opt = {},
                            const std::vector<CvEntry>* second = nullptr) {
  std::string out = "FILE_TYPE=codeset_conversion_object\nCOMPILER_VERSION=9\n";
  out += "HEADER_LINES=" + std::to_string(opt.header_lines) + "\n";
  for (int i = 3; i < opt.header_lines; i++) out += "# fixture header line\n";
  out += std::to_string(opt.stateful_source) + " " + std::to_string(opt.stateful_target) + "\n";
  out += opt.sequences + "\n";
  out += std::to_string(width_min(dst)) + " " + std::to_string(width_max(dst)) + " 0 0 " +
         std::to_string(width_min(src)) + " " + std::to_string(width_max(src)) + " 0\n";
  char factor[32];
  std::snprintf(factor, sizeof factor, "%g", opt.expansion);
  out += std::string(factor) + "\n";
  out += cv_table(main, src, dst);
  if (second) out += cv_table(*second, src, dst);
  return out;
}

}  // namespace cxtest
