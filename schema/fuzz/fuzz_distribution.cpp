// Fuzz target: distribution chunks and packed distributions as a server
// could send them.  The first byte picks the column type and length; the
// rest is cut into 256-character chunks (decoded as systdist rows) and is
// also unpacked directly as packed bytes.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "schema/dist_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const int types[] = {0, 1, 2, 3, 4, 5, 7, 8, 10, 13, 14, 15, 16};
  int coltype = types[data[0] % (sizeof types / sizeof types[0])];
  int collength = data[1] | (data[2] << 8);
  std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);

  std::string packed;
  size_t first = 0;
  for (size_t at = 0; at + DIST_CHUNK_CHARS <= rest.size(); at += DIST_CHUNK_CHARS) {
    int last = 0;
    size_t before = packed.size();
    if (dist_decode_chunk(rest.substr(at, DIST_CHUNK_CHARS), &packed, &last) != 0) break;
    if (at == 0) first = packed.size() - before;
    if (last) break;
  }
  dist_unpacked a;
  dist_unpack(packed, first, coltype, collength, &a);
  dist_unpacked b;
  dist_unpack(rest, rest.size() > 191 ? 191 : rest.size(), coltype, collength, &b);
  return 0;
}
