// Column distributions built by UPDATE STATISTICS MEDIUM/HIGH: bins of
// the sorted values and the values frequent enough to be kept apart,
// packed and cut into 6-bit text chunks of 256 characters as the
// sysdistrib rows (and the systdist procedure) hand them out.
#pragma once

#include <string>
#include <vector>

#include "server/sqlite_db.h"

namespace tqs {

// Whether a distribution can be built for a column type.
bool distribution_supported(int coltype);

// The stored form of a value of a column (big-endian integers, blank-padded
// CHAR, length-prefixed VARCHAR, machine-order floats, packed decimals).
std::string stored_form(const Value& v, int coltype, int collength);

// The packed distribution of the sorted non-NULL values of a column.
std::string pack_distribution(const std::vector<Value>& sorted, int coltype, int collength,
                              double resolution);

// The packed bytes as 6-bit text chunks: each of 192 bytes (a marker byte
// and up to 191 data bytes) gives 256 characters.
std::vector<std::string> distribution_chunks(const std::string& packed);

// 3 bytes -> 4 characters of the 6-bit alphabet (a final 1 or 2 bytes give
// 2 or 3 characters).
std::string text6_encode(const std::string& bytes);

}  // namespace tqs
