// Feeds arbitrary bytes to the session header reader in pieces of varying
// size, as they would arrive across receive buffers.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "net/sl_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = (data[0] % 7) + 1;
  std::vector<unsigned char> bytes(data + 1, data + size);
  sl_header_progress p;
  memset(&p, 0, sizeof p);
  size_t at = 0;
  while (at < bytes.size()) {
    size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    std::vector<unsigned char> chunk(bytes.begin() + at, bytes.begin() + at + n);
    asf_buffer b;
    memset(&b, 0, sizeof b);
    b.base = b.data = chunk.data();
    b.length = b.capacity = static_cast<unsigned>(n);
    int rc = sl_header_get(&b, &p);
    at += n - b.length;
    if (rc == 0) {
      // A header read must write back to the same bytes.
      unsigned char again[SL_HEADER_SIZE];
      sl_header_encode(&p.header, again);
      if (memcmp(again, p.bytes, SL_HEADER_SIZE) != 0) __builtin_trap();
      memset(&p, 0, sizeof p);
    }
    if (b.length == n && rc != 0) break;
  }
  return 0;
}
