// Chunk decoding and unpacking of a packed distribution.
#include "schema/dist_unpack.h"

#include <string.h>

#include "base/text6.h"

namespace {

// Decodes the text chunks of a distribution into bytes, then parses the joined bytes into bins and
// overflow values. The caller runs dist_decode_chunk on each chunk in order, appending to one
// string, and hands that string to dist_unpack. There a cursor walks the header, the lowest value
// and the entries, and the byte sum is compared with the stored one last.
enum { HEADER_BYTES = 20, CHECKSUM_BYTES = 4 };

// A bounded cursor over the packed bytes.
struct cursor {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  size_t left() const { return n - at; }
  // Comparing k with left() instead of adding it to at keeps the test free of overflow; at never
  // passes n.
  bool take(size_t k, const uint8_t** out) {
    if (k > left()) return false;
    *out = p + at;
    at += k;
    return true;
  }
  bool u32(uint32_t* v) {
    const uint8_t* b;
    if (!take(4, &b)) return false;
    *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
  bool f32(double* v) {
    const uint8_t* b;
    if (!take(4, &b)) return false;
    *v = float_load(b);
    return true;
  }
};

bool read_value(cursor& c, int width, int coltype, int collength, typed_value* v) {
  const uint8_t* b;
  if (!c.take(static_cast<size_t>(width), &b)) return false;
  return value_from_stored(b, static_cast<size_t>(width), coltype, collength, v) == 0;
}

}  // namespace

int dist_decode_chunk(const std::string& chars, std::string* data, int* last) {
  if (chars.size() != DIST_CHUNK_CHARS) return -1;
  unsigned char bytes[DIST_CHUNK_BYTES];
  if (text6_decode(chars.data(), bytes, DIST_CHUNK_CHARS) != 0) return -1;
  unsigned marker = bytes[0];
  if (marker == 0) {
    data->append(reinterpret_cast<const char*>(bytes + 1), DIST_CHUNK_DATA);
    *last = 0;
    return 0;
  }
  // The marker is the data length plus one: 1 is an empty last chunk, 192 a full one of 191 bytes.
  if (marker - 1 > DIST_CHUNK_DATA) return -1;
  data->append(reinterpret_cast<const char*>(bytes + 1), marker - 1);
  *last = 1;
  return 0;
}

int dist_stored_width(int coltype, int collength) {
  int t = coltype & 0xff & ~0x700;
  switch (t & 0x1f) {
    case 5:
    case 8:
    case 10:
    // High byte 16 with low byte 2 gives (16 + 0 + 3) >> 1 = 9; an odd low byte such as 3 gives
    // 10.
    case 14: return (((collength >> 8) & 0xff) + (collength & 1) + 3) >> 1;
    case 13:
    case 16: return (collength & 0xff) + 1;
    default: return collength;
  }
}

int dist_unpack(const std::string& data, size_t first_chunk, int coltype, int collength,
                dist_unpacked* out) {
  int type = coltype & 0x1f;
  int width = dist_stored_width(coltype, collength);
  if (width <= 0 || width > DIST_CHUNK_DATA) return -1;
  // The size test keeps the subtraction below from wrapping.
  if (first_chunk < HEADER_BYTES || data.size() < CHECKSUM_BYTES) return -1;
  cursor c{reinterpret_cast<const uint8_t*>(data.data()), data.size() - CHECKSUM_BYTES};
  uint32_t bins, overflows, unused;
  if (!c.u32(&bins) || !c.u32(&overflows) || !c.f32(&out->last_bin_share) ||
      !c.f32(&out->bin_percent) || !c.u32(&unused))
    return -1;
  if (!read_value(c, width, type, collength, &out->lowest)) return -1;
  size_t entry = static_cast<size_t>(width) + 4;
  // Dividing avoids an overflowing product. With 100 bytes left and 8-byte entries, 10 bins pass
  // and leave room for 2 overflows.
  if (bins > c.left() / entry || overflows > (c.left() - bins * entry) / entry) return -1;
  out->bins = static_cast<int>(bins);
  out->overflows = static_cast<int>(overflows);
  for (uint32_t k = 0; k < bins + overflows; k++) {
    dist_entry e;
    if (!c.f32(&e.share) || !read_value(c, width, type, collength, &e.value)) return -1;
    (k < bins ? out->bin : out->overflow).push_back(e);
  }
  if (c.left() != 0) return -1;
  uint32_t sum = 0;
  // The sum covers the header too and wraps modulo 2^32.
  for (size_t k = 0; k < c.n; k++) sum += c.p[k];
  cursor tail{reinterpret_cast<const uint8_t*>(data.data()) + c.n, CHECKSUM_BYTES};
  tail.u32(&out->checksum_read);
  out->checksum_sum = sum;
  return out->checksum_read == sum ? 0 : -1;
}
