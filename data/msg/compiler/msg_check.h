// The rules every catalog entry must satisfy before it is written: the
// number belongs to this catalog and appears once, the text's printf
// conversions are exactly its declared signature, and the stored text fits
// the smallest buffer a caller reads it into.  Texts of the error catalogs
// may take at most the one string (sqlerrm) that the SQL error printers
// pass; texts of secondary codes (indexed access, OS) take none.
#pragma once

#include <string>
#include <vector>

#include "data/msg/compiler/msg_source.h"

namespace tqmsg {

// Longest stored text, newline included: the export tool reads error texts
// into 132-byte buffers, and a text cut there could end inside a conversion.
constexpr size_t kMaxStoredText = 131;

// Returns one "file:line: reason" per broken rule; `catalog` is the file
// name the entries are compiled into (e.g. "sql.iem").
std::vector<std::string> check_entries(const std::vector<MsgEntry>& entries,
                                       const std::string& catalog, const std::string& source_name);

}  // namespace tqmsg
