// Test fixtures: locale object files built inline, in the exact text form
// the loader reads — a single-byte 8859-1 locale with a three-level
// collation (backward second level, expansions, contractions, ignorables),
// a two-byte locale whose shortest character is two bytes and which has a
// "full_width" class, and a Thai locale with the built-in Thai collation.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/locale/map_text.h"

namespace cxtest {

struct Weights {
  unsigned w[3];
};

// Sections of a locale file; each member is the text after its marker.
struct LcoText {
  std::string codeset = "8859-1";
  std::string header_extra;  // extra header lines (the count follows them)
  std::string ctype, collate, numeric, monetary, time, messages;
  std::string text() const;
};

std::string header(const std::string& codeset, int extra_lines = 0);
std::string numeric_section(const std::vector<int>& grouping = {3, 3});
std::string monetary_section(bool empty = false);
std::string messages_section();
std::string time_section(const std::string& calendar = "gregorian",
                         const std::vector<std::string>& eras = {},
                         const std::vector<std::string>& alt_digits = {}, int months = 12);

// The 8859-1 fixture.
LcoText latin1_locale();
std::string latin1_ctype(const std::string& factor_suffix = "");
std::string latin1_collate();
// The two-byte fixture (code set "unicode", shortest character 2 bytes).
LcoText twobyte_locale();
// The Thai fixture (code set "thai620", collation thai_smo).
LcoText thai_locale();

// A registry text that names the fixtures' code sets.
std::string fixture_registry();

}  // namespace cxtest
