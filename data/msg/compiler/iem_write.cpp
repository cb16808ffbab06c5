// Builds the catalog image byte by byte.  After the index come a few spare
// index entries, copies of the last real one: the library's lookup reads a
// block of up to eight entries from any probe position, and these keep such
// a read inside the file and able to match only a number the catalog holds.
#include "data/msg/compiler/iem_write.h"

#include <algorithm>
#include <limits>

namespace tqmsg {

namespace {

// High byte first, keeping the low 16 bits. Callers check the range before, as a larger value
// would lose its top bits silently.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

constexpr size_t kLookupBlock = 8;

}  // namespace

// A single number outside -32768..32767 moves the whole catalog to 'i', for example 33500. An
// empty list gives 'h'.
char choose_index_kind(const std::vector<MsgEntry>& entries) {
  for (const MsgEntry& e : entries) {
    if (e.number < std::numeric_limits<int16_t>::min() ||
        e.number > std::numeric_limits<int16_t>::max()) {
      return 'i';
    }
  }
  return 'h';
}

bool build_iem(const std::vector<MsgEntry>& entries, char kind, std::vector<uint8_t>& out,
               std::string& error) {
  out.clear();
  if (kind != 'h' && kind != 'i') {
    error = "unknown index kind";
    return false;
  }
  if (entries.size() > std::numeric_limits<uint16_t>::max()) {
    error = "more entries than a 16-bit count holds";
    return false;
  }
  std::vector<const MsgEntry*> sorted;
  for (const MsgEntry& e : entries) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(),
            [](const MsgEntry* a, const MsgEntry* b) { return a->number < b->number; });
  // Sorting put equal numbers next to each other, so comparing neighbours finds every duplicate.
  for (size_t i = 1; i < sorted.size(); i++) {
    if (sorted[i]->number == sorted[i - 1]->number) {
      error = "message " + std::to_string(sorted[i]->number) + " appears twice";
      return false;
    }
  }

  const size_t entry_size = kind == 'h' ? 8 : 10;
  // Three entries get 2 spares, and eight or more get 7. The test for an empty list keeps the
  // subtraction from wrapping below zero.
  const size_t spare = sorted.empty() ? 0 : std::min(sorted.size(), kLookupBlock) - 1;
  // The texts follow the 4 header bytes and the index, spares included. Three entries of kind 'h'
  // give 4 + (3 + 2) * 8 = 44.
  const size_t text_start = 4 + (sorted.size() + spare) * entry_size;

  struct Placed {
    int32_t number;
    uint32_t length;
    uint32_t offset;
  };
  // Every length and offset is settled before the first byte is written, so a refused catalog
  // leaves out empty.
  std::vector<Placed> placed;
  uint64_t offset = text_start;
  for (const MsgEntry* e : sorted) {
    if (kind == 'h' && (e->number < std::numeric_limits<int16_t>::min() ||
                        e->number > std::numeric_limits<int16_t>::max())) {
      error = "message " + std::to_string(e->number) + " does not fit a 16-bit index";
      return false;
    }
    const uint64_t length = e->text.size() + 1;
    if (length > std::numeric_limits<uint16_t>::max()) {
      error = "message " + std::to_string(e->number) + " is longer than 65535 bytes";
      return false;
    }
    // The sum is made in 64 bits, so it cannot wrap before it is compared with the 32-bit limit.
    if (offset + length > std::numeric_limits<uint32_t>::max()) {
      error = "catalog larger than 32-bit offsets reach";
      return false;
    }
    placed.push_back({e->number, static_cast<uint32_t>(length), static_cast<uint32_t>(offset)});
    offset += length;
  }

  out.push_back(0xFE);
  out.push_back(static_cast<uint8_t>(kind));
  // The count leaves out the spare entries.
  put16(out, static_cast<uint32_t>(sorted.size()));
  auto put_entry = [&](const Placed& p) {
    if (kind == 'h') {
      // Negative numbers are stored in two's complement: -206 becomes FF 32.
      put16(out, static_cast<uint16_t>(static_cast<int16_t>(p.number)));
    } else {
      put32(out, static_cast<uint32_t>(p.number));
    }
    put16(out, p.length);
    put32(out, p.offset);
  };
  for (const Placed& p : placed) put_entry(p);
  // With no entries spare is 0, so back() is not called on an empty list.
  for (size_t i = 0; i < spare; i++) put_entry(placed.back());
  // Must use the same order as the loop that filled placed, or the offsets in the index would
  // point at other texts.
  for (const MsgEntry* e : sorted) {
    out.insert(out.end(), e->text.begin(), e->text.end());
    out.push_back('\n');
  }
  return true;
}

}  // namespace tqmsg
