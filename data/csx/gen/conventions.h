// The NUMERIC, MONETARY, MESSAGES and TIME conventions of a locale, read
// from a file of src/locales: one key per line, followed by quoted texts
// (UTF-8, C escapes) or numbers.  The generator converts every text to the
// code set of the locale file it writes.
#pragma once

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "data/csx/gen/source_text.h"

namespace csxgen {

struct Conventions {
  std::string file;
  // Texts by key, each a list of UTF-8 strings.
  std::map<std::string, std::vector<std::string>> texts;
  // Number lists by key (grouping, the eight monetary numbers).
  std::map<std::string, std::vector<long>> numbers;
  std::string calendar;  // gregorian, hebrew, islamic, arabic
  bool empty_monetary = false;

  const std::string& text(const std::string& key) const;               // exactly one text
  const std::vector<std::string>& list(const std::string& key) const;  // any number
  const std::vector<long>& nums(const std::string& key) const;
};

Conventions load_conventions(const std::string& path);

// The eight monetary numbers in file order.
extern const char* const kMonetaryNumbers[8];

}  // namespace csxgen
