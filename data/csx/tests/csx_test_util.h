// Helpers of the data tests: where the generated sets are, and reading
// them through the checker.
#pragma once

#include <string>
#include <vector>

#include "data/csx/tests/csx_checker.h"

namespace csxtest {

std::string dist_csx();       // the shipped set: <dist>/csx
std::string fixtures_root();  // the fixture tree (a QUELMARADIR): <build>/fixtures/csx
std::string source_dir();     // data/csx/src

// Files below a directory, relative to it, sorted.
std::vector<std::string> files_below(const std::string& dir);

csxcheck::Lco load_lco(const std::string& path);
csxcheck::Cvo load_cvo(const std::string& path);

// The 16-bit value a map gives for a character (class mask, index, element).
unsigned value16(const csxcheck::Map& m, const std::string& bytes);

}  // namespace csxtest
