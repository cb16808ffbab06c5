// Bounded big-endian cursor and the catalog parser over it.
#include "data/msg/tests/iem_reader.h"

#include <fstream>
#include <iterator>

namespace tqmsgtest {

namespace {

// Decodes catalog bytes held in memory, with a bounds check before each integer read. read_iem
// walks the index once from the front and validates each entry before copying its text, while
// lookup_by_blocks searches the same bytes without validating them first and sets a new Cursor at
// each probe. Both go through read_header and read_entry, whose byte counts must agree with the
// entry sizes 8 and 10 used for positions. A Cursor does not own its bytes, so they must outlive
// it.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size, size_t pos = 0) : data_(data), size_(size), pos_(pos) {}
  bool get8(uint8_t& v) {
    if (pos_ >= size_) return false;
    v = data_[pos_++];
    return true;
  }
  bool get16(uint16_t& v) {
    // The first test guards the unsigned subtraction: a cursor may start past the end, and size_ -
    // pos_ would then wrap to a huge value.
    if (pos_ > size_ || size_ - pos_ < 2) return false;
    v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool get32(uint32_t& v) {
    if (pos_ > size_ || size_ - pos_ < 4) return false;
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int and shifted
    // by 24, would reach the sign bit.
    v = (static_cast<uint32_t>(data_[pos_]) << 24) |
        (static_cast<uint32_t>(data_[pos_ + 1]) << 16) |
        (static_cast<uint32_t>(data_[pos_ + 2]) << 8) | data_[pos_ + 3];
    pos_ += 4;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
};

struct RawEntry {
  int32_t number;
  uint16_t length;
  uint32_t offset;
};

bool read_header(Cursor& c, char& kind, uint16_t& count) {
  uint8_t magic = 0, k = 0;
  if (!c.get8(magic) || !c.get8(k) || !c.get16(count)) return false;
  if (magic != 0xFE || (k != 'h' && k != 'i')) return false;
  kind = static_cast<char>(k);
  return true;
}

bool read_entry(Cursor& c, char kind, RawEntry& e) {
  if (kind == 'h') {
    uint16_t n = 0;
    if (!c.get16(n)) return false;
    // Going through int16_t restores the sign: 0xFFFE becomes -2, not 65534.
    e.number = static_cast<int16_t>(n);
  } else {
    uint32_t n = 0;
    if (!c.get32(n)) return false;
    e.number = static_cast<int32_t>(n);
  }
  return c.get16(e.length) && c.get32(e.offset);
}

}  // namespace

bool read_iem(const uint8_t* data, size_t size, IemCatalog& out, std::string& error) {
  // Clears results of an earlier call; after a failure, out may still hold the entries parsed
  // before the defect.
  out = IemCatalog{};
  Cursor c(data, size);
  uint16_t count = 0;
  if (!read_header(c, out.kind, count)) {
    error = "bad or short header";
    return false;
  }
  const size_t entry_size = out.kind == 'h' ? 8 : 10;
  // Covers the counted entries only; spare copies behind them lie between index_end and the texts
  // and are not parsed.
  const size_t index_end = 4 + static_cast<size_t>(count) * entry_size;
  if (index_end > size) {
    error = "index runs past the end of the file";
    return false;
  }
  for (uint16_t i = 0; i < count; i++) {
    RawEntry e{};
    if (!read_entry(c, out.kind, e)) {
      error = "short index";
      return false;
    }
    // The comparison is <=, so a repeated number is refused as well.
    if (!out.entries.empty() && e.number <= out.entries.back().number) {
      error = "index not in ascending order at entry " + std::to_string(i);
      return false;
    }
    // Must precede the newline test below, since back() on an empty string is undefined.
    if (e.length == 0) {
      error = "empty text for message " + std::to_string(e.number);
      return false;
    }
    // Checking offset > size first keeps size - e.offset from wrapping.
    if (e.offset < index_end || e.offset > size || size - e.offset < e.length) {
      error = "text of message " + std::to_string(e.number) + " out of bounds";
      return false;
    }
    std::string text(reinterpret_cast<const char*>(data) + e.offset, e.length);
    if (text.back() != '\n') {
      error = "text of message " + std::to_string(e.number) + " lacks its newline";
      return false;
    }
    if (text.find('\0') != std::string::npos) {
      error = "text of message " + std::to_string(e.number) + " holds a NUL byte";
      return false;
    }
    out.entries.push_back({e.number, std::move(text)});
  }
  return true;
}

bool read_iem_file(const std::string& path, IemCatalog& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (!read_iem(bytes.data(), bytes.size(), out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

int lookup_by_blocks(const uint8_t* data, size_t size, int32_t number, std::string& text) {
  Cursor head(data, size);
  char kind = 0;
  uint16_t count = 0;
  if (!read_header(head, kind, count)) return -1229;
  const size_t entry_size = kind == 'h' ? 8 : 10;
  const int block = count < 8 ? count : 8;
  int lo = 0, hi = static_cast<int>(count) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    Cursor c(data, size, 4 + static_cast<size_t>(mid) * entry_size);
    std::vector<RawEntry> entries(static_cast<size_t>(block));
    for (RawEntry& e : entries) {
      if (!read_entry(c, kind, e)) return -1231;
    }
    // entries[0] exists because the loop runs only when count, and so block, is at least 1.
    if (number < entries[0].number) {
      hi = mid - 1;
      continue;
    }
    for (const RawEntry& e : entries) {
      if (e.number == number) {
        if (e.offset > size || size - e.offset < e.length) return -1231;
        text.assign(reinterpret_cast<const char*>(data) + e.offset, e.length);
        return 0;
      }
    }
    // The number is not below the block's first entry and not in the block, so it can only come
    // later. With 20 entries and a large number, the probe at 9 reads 9 to 16 and the next, at 18,
    // reads 18 to 25.
    lo = mid + block;
  }
  return -1228;
}

}  // namespace tqmsgtest
