// Bounded reading of client messages and buffered writing of replies.
#include "server/front/wire_stream.h"

#include <algorithm>
#include <cstring>

namespace tqs::front {

// Turns wire bytes into integers and strings and back. The typed reads all end in get_bytes, which
// charges the size to a running count and then copies across buffer borders, asking the source for
// a new buffer only when the current one is used up. The typed writes all end in put_bytes, which
// sends the buffer only when it is full and more bytes wait. The tail of a reply therefore leaves
// only with an explicit flush.
void BlockSource::next(const uint8_t*& data, size_t& len) {
  if (len_ == 0) throw WireError(WireFault::Closed, "end of input");
  size_t n = piece_ == 0 ? len_ : std::min(piece_, len_);
  data = data_;
  len = n;
  data_ += n;
  len_ -= n;
}

void WireReader::need() {
  while (left_ == 0) src_.next(cur_, left_);
}

// Runs before any byte is taken, so a read that would cross the limit throws with the stream still
// where it was. Reaching the limit exactly is allowed.
void WireReader::count(size_t n) {
  consumed_ += n;
  if (consumed_ > limit_) throw WireError(WireFault::TooLarge, "request too large");
}

int WireReader::get_ushort() {
  uint8_t b[2];
  get_bytes(b, 2);
  return (b[0] << 8) | b[1];
}

int WireReader::get_short() {
  // The bytes FF FE read as 65534 and become -2.
  int v = get_ushort();
  return v >= 0x8000 ? v - 0x10000 : v;
}

int32_t WireReader::get_long() {
  uint8_t b[4];
  get_bytes(b, 4);
  uint32_t u = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return static_cast<int32_t>(u);
}

// A null out skips the n bytes; they still count towards the limit.
void WireReader::get_bytes(void* out, size_t n) {
  count(n);
  auto* o = static_cast<uint8_t*>(out);
  while (n > 0) {
    need();
    size_t k = std::min(n, left_);
    if (o != nullptr) {
      std::memcpy(o, cur_, k);
      o += k;
    }
    cur_ += k;
    left_ -= k;
    n -= k;
  }
}

std::string WireReader::get_padded(size_t n) {
  // Read in pieces so that a lying length costs only what really arrives.
  std::string s;
  size_t got = 0;
  while (got < n) {
    size_t k = std::min<size_t>(n - got, 4096);
    s.resize(got + k);
    get_bytes(s.data() + got, k);
    got += k;
  }
  if (n & 1) get_bytes(nullptr, 1);
  return s;
}

std::string WireReader::get_counted() {
  size_t n = static_cast<size_t>(get_ushort());
  return get_padded(n);
}

void WireReader::skip_padded(size_t n) { get_bytes(nullptr, n + (n & 1)); }

void WireWriter::put_bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    size_t room = size_ - buf_.size();
    if (room == 0) {
      flush();
      room = size_;
    }
    size_t k = std::min(room, n);
    buf_.insert(buf_.end(), p, p + k);
    p += k;
    n -= k;
  }
}

void WireWriter::put_short(int v) {
  uint8_t b[2] = {static_cast<uint8_t>((static_cast<unsigned>(v) >> 8) & 0xFF),
                  static_cast<uint8_t>(static_cast<unsigned>(v) & 0xFF)};
  put_bytes(b, 2);
}

void WireWriter::put_long(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
  put_bytes(b, 4);
}

void WireWriter::put_padded(const void* data, size_t n) {
  put_bytes(data, n);
  if (n & 1) {
    uint8_t z = 0;
    put_bytes(&z, 1);
  }
}

void WireWriter::put_counted(const void* data, size_t n) {
  // Longer data are cut to 65535 bytes so that the length word matches the body, which then gets a
  // pad byte as its length is odd.
  if (n > 0xFFFF) n = 0xFFFF;
  put_short(static_cast<int>(n));
  put_padded(data, n);
}

void WireWriter::flush() {
  if (buf_.empty()) return;
  sink_.send(buf_.data(), buf_.size());
  // Reached only when send returns: if it throws, the bytes stay gathered.
  buf_.clear();  // keeps its capacity: no allocation per buffer
}

}  // namespace tqs::front
