// How registry names become file names inside the store.  A name is folded
// to upper case (ASCII) and escaped: A-Z, 0-9, '-' and '_' stand for
// themselves, every other byte is "%XX".  The result never holds '/', never
// is "." or "..", and never begins with '.', so no name reaches outside its
// key.  Names whose escaped form would be too long for a file name are
// stored under the SHA-256 of their folded form instead.
#pragma once

#include <string>
#include <string_view>

namespace pf::reg {

// ASCII upper-casing: the store's notion of "the same name".
std::string fold(std::string_view name);

// Entry name of a subkey ('k') or value ('v') inside its key's directory:
// "<kind>_<escaped>" or "<kind>h<sha256 hex>".
std::string entry_name(char kind, std::string_view name);

// Escaped folded form alone (used for machine and user directories).
std::string escape_folded(std::string_view name);

}  // namespace pf::reg
