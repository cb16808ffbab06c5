// Feeds arbitrary lines to the text connect reader; the line is split in
// place, so it gets a NUL behind it as the session layer's buffer has.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "net/asf_text_connect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  bytes.push_back(0);
  asf_buffer b;
  memset(&b, 0, sizeof b);
  b.base = b.data = bytes.data();
  b.length = static_cast<unsigned>(size);
  b.capacity = static_cast<unsigned>(bytes.size());
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  asf_peer_records got{};
  asf_text_connect(&sb, ASF_PDU_READ, &b, &got.version, &got.params, &got.item, &got.env,
                   &got.local, &got.rep);
  asf_peer_records_free(ASF_POOL_ASSOC, &got);
  return 0;
}
