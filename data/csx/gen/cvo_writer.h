// Code-set conversion object files (".cvo"): from one code set to another
// through their Unicode values (between two JIS code sets by JIS row and
// cell first), one table entry per source character that the target has; the source's terminator
// carries the end flag.  The file name puts the source's number first (cx_cs_nums2cv_fname order).
#pragma once

#include <string>

#include "data/csx/gen/codeset.h"

namespace csxgen {

std::string cvo_file(const Codeset& source, const Codeset& target);
std::string cvo_name(unsigned source_number, unsigned target_number);

}  // namespace csxgen
