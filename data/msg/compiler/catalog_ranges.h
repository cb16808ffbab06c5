// Which catalog file holds a message number: the rows of the library's
// number-to-file map that this system's numbers fall in.  The compiler
// refuses a number that its catalog would never be asked for.
#pragma once

#include <cstdint>
#include <string>

namespace tqmsg {

// The catalog file name for |number|; "os.iem" when no row covers it (the
// library's default catalog).
std::string catalog_for_number(int32_t number);

}  // namespace tqmsg
