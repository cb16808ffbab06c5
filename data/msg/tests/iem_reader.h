// An independent reader of binary message catalogs, written from the file
// format alone (it shares no code with the compiler), so that the tests can
// check what the build installed.  It validates everything it reads: a
// short, unsorted or out-of-bounds file is an error, never a read past the
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tqmsgtest {

struct IemEntry {
  int32_t number = 0;
  std::string text;  // as stored, final newline included
};

struct IemCatalog {
  char kind = 0;                  // 'h' or 'i'
  std::vector<IemEntry> entries;  // in file order (ascending numbers)
};

// Parses a whole catalog image.  Returns false with a reason on any defect.
bool read_iem(const uint8_t* data, size_t size, IemCatalog& out, std::string& error);

// Reads a catalog file; false with a reason when unreadable or malformed.
bool read_iem_file(const std::string& path, IemCatalog& out, std::string& error);

// The client library's lookup as it works on the file: a binary search that
// reads blocks of min(count, 8) entries from the probe position.  Returns 0
// and the text for a hit, -1228 when not found, -1229 for a bad header,
// -1231 when a block read runs past the end of the file.
int lookup_by_blocks(const uint8_t* data, size_t size, int32_t number, std::string& text);

}  // namespace tqmsgtest
