// Variants of a generated file for fixtures: a line replaced or dropped, the
// file cut short, a piece of text replaced.  Malformed fixtures are made
// from good files this way, so they differ from them in one known place.
#pragma once

#include <string>

#include "data/csx/gen/source_text.h"

namespace csxgen {

// Applies the operation named by line.tokens[first] with its arguments.
// Operations:
//   replace-line N "text"            line N (from 1) becomes text
//   drop-line "text"                 the first line equal to text goes
//   truncate-after "text" BYTES      keep up to that line's end, then BYTES bytes
//   replace-after "text" "old" "new" the first old after that line becomes new
//   cut-end BYTES                    drop the last BYTES bytes
//   append "text"                    add text at the end
std::string mutate(const std::string& file, const SourceLine& line, size_t first);

}  // namespace csxgen
