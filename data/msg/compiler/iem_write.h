// Writer of binary message catalogs (".iem").  All integers big-endian:
//   bytes 0-3   0xFE, index kind 'h' or 'i', entry count (16 bits)
//   from 4      index sorted by ascending (signed) number; kind 'h' entries
//               are {number 16 bits; length 16; offset 32}, kind 'i'
//               entries {number 32 bits; length 16; offset 32}
//   then        the texts at their offsets, each ending with a newline that
//               its length counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/msg/compiler/msg_source.h"

namespace tqmsg {

// Kind 'h' when every number fits 16 bits, else 'i'.
char choose_index_kind(const std::vector<MsgEntry>& entries);

// The catalog bytes of checked entries (any order; they are sorted here).
// Returns false with a reason when the entries cannot be represented.
bool build_iem(const std::vector<MsgEntry>& entries, char kind, std::vector<uint8_t>& out,
               std::string& error);

}  // namespace tqmsg
