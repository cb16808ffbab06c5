// The COLLATE section of a locale file, from a collation source of
// src/collate (an ordered list of characters, see latin.txt there), or in
// the code order of the code set ("bycode"), or the built-in Thai kind.
#pragma once

#include <string>

#include "data/csx/gen/codeset.h"
#include "data/csx/gen/unicode_db.h"

namespace csxgen {

// kind: "bycode", "thai_smo", or a path to a collation source.
// Returns the section content that follows the "### LC_COLLATE" line.
std::string collate_section(const std::string& kind, const Codeset& cs, const UnicodeDb& db);

}  // namespace csxgen
