// Loading the Unicode class and case tables: see unicode_db.h.
#include "data/csx/gen/unicode_db.h"

#include "data/csx/gen/source_text.h"

namespace csxgen {

// Loads class and case facts per Unicode value and answers lookups on them. load() turns the class
// names of each range into a mask through class_bit() and keeps the masks in one flat array, while
// the case counterparts go into sparse maps. upper() and lower() fall back to the value itself, so
// a caller detects a counterpart by comparing.
uint16_t class_bit(const std::string& n) {
  // The position gives the bit, so the order must match ClassBit: "digit" at index 3 yields 8.
  static const char* const kNames[] = {"upper", "lower", "alpha", "digit",  "space", "cntrl",
                                       "punct", "graph", "print", "xdigit", "blank", "full_width"};
  for (int i = 0; i < 12; ++i)
    if (n == kNames[i]) return static_cast<uint16_t>(1u << i);
  return 0;
}

void UnicodeDb::load(const std::string& dir) {
  classes_.assign(0x110000, 0);
  for (const auto& line : read_source(dir + "/unicode/ctype.txt")) {
    if (line.tokens.size() < 3) line.fail("expected: first last class...");
    unsigned long first = parse_number(line, line.tokens[0], 16);
    unsigned long last = parse_number(line, line.tokens[1], 16);
    // This bound keeps the fill loop below inside classes_, whose last index is 0x10FFFF.
    if (first > last || last > 0x10FFFF) line.fail("bad range");
    uint16_t mask = 0;
    for (size_t i = 2; i < line.tokens.size(); ++i) {
      uint16_t b = class_bit(line.tokens[i]);
      if (!b) line.fail("unknown class " + line.tokens[i]);
      mask |= b;
    }
    // Assigns rather than merges, so a later line replaces the mask where ranges overlap.
    for (unsigned long c = first; c <= last; ++c) classes_[c] = mask;
  }
  for (const auto& line : read_source(dir + "/unicode/case.txt")) {
    if (line.tokens.size() != 3) line.fail("expected: value upper lower");
    uint32_t c = static_cast<uint32_t>(parse_number(line, line.tokens[0], 16));
    if (line.tokens[1] != "-")
      upper_[c] = static_cast<uint32_t>(parse_number(line, line.tokens[1], 16));
    if (line.tokens[2] != "-")
      lower_[c] = static_cast<uint32_t>(parse_number(line, line.tokens[2], 16));
  }
}

uint32_t UnicodeDb::upper(uint32_t cp) const {
  auto it = upper_.find(cp);
  return it == upper_.end() ? cp : it->second;
}

uint32_t UnicodeDb::lower(uint32_t cp) const {
  auto it = lower_.find(cp);
  return it == lower_.end() ? cp : it->second;
}

}  // namespace csxgen
