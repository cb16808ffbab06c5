// Character facts of Unicode scalar values, read from src/unicode: the
// class mask of every value and its simple upper and lower counterparts.
// Class bits are those of the locale files' class maps; full_width is
// kept as bit 2048 here and becomes the locale's extra class.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace csxgen {

enum ClassBit : uint16_t {
  kUpper = 1,
  kLower = 2,
  kAlpha = 4,
  kDigit = 8,
  kSpace = 16,
  kCntrl = 32,
  kPunct = 64,
  kGraph = 128,
  kPrint = 256,
  kXdigit = 512,
  kBlank = 1024,
  kFullWidth = 2048,
};

// Class name ("upper" ... "full_width") to its bit; 0 when unknown.
uint16_t class_bit(const std::string& name);

class UnicodeDb {
 public:
  void load(const std::string& src_dir);
  uint16_t classes(uint32_t cp) const { return cp < classes_.size() ? classes_[cp] : 0; }
  uint32_t upper(uint32_t cp) const;  // cp itself when none
  uint32_t lower(uint32_t cp) const;

 private:
  std::vector<uint16_t> classes_;
  std::unordered_map<uint32_t, uint32_t> upper_, lower_;
};

}  // namespace csxgen
