// Locale object files (".lco"): the header, the code-set line and the six
// sections (CTYPE, COLLATE, NUMERIC, MONETARY, TIME, MESSAGES) in their
// fixed order, built from a code set, the Unicode facts, a conventions
// file and a collation kind.
#pragma once

#include <string>
#include <vector>

#include "data/csx/gen/codeset.h"
#include "data/csx/gen/conventions.h"
#include "data/csx/gen/unicode_db.h"

namespace csxgen {

struct LocaleDef {
  std::string name;  // what the header line calls it
  const Codeset* cs = nullptr;
  std::string ctype;                    // "unicode" or "ascii" (classes and case of ASCII only)
  std::string conventions;              // path of the conventions file
  std::string collation;                // "bycode", "thai_smo" or a collation source path
  std::vector<std::string> provenance;  // further header lines
};

std::string locale_file(const LocaleDef& def, const UnicodeDb& db);

// The CTYPE section's content alone (used by the fixtures too).
std::string ctype_section(const Codeset& cs, const UnicodeDb& db, bool ascii_only);

// A string token of a locale file: byte count, one space, hex bytes.
std::string string_token(const std::string& bytes);

}  // namespace csxgen
