// The file format of one registry record (a key's meta file or one value's
// file): a magic line "QMREG1 <kind>", then fields, each "<tag> <length>\n",
// that many bytes, "\n".  Byte-exact, binary-safe, read through a bounded
// cursor; unknown tags are kept so newer fields survive older readers.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf::reg {

struct Record {
  std::string kind;  // "key" or "value"
  std::vector<std::pair<std::string, std::string>> fields;

  // The field's bytes, or null when absent.
  const std::string* get(std::string_view tag) const;
  void add(std::string tag, std::string bytes) {
    fields.emplace_back(std::move(tag), std::move(bytes));
  }
};

// Largest record file the store reads (a value's data plus its name and
// the framing).
constexpr size_t kMaxRecordBytes = 1024 * 1024 + 16384 + 512;

std::string encode_record(const Record& rec);

// False for anything that is not a whole, well-formed record: bad magic, a
// tag that is not [a-z]+, a length that is not canonical decimal or runs
// past the end, a missing separator, a repeated tag, trailing bytes.
bool decode_record(const char* data, size_t n, Record* out);

}  // namespace pf::reg
