// Feeds arbitrary bytes to the reader of a handed-down association's
// records (connection parameters, database item, environment list, local
// record), as a child process reads them from its parent's pipe.  The
// first byte picks the association's kind.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "net/asf_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > ASF_HANDOFF_SIZE) return 0;
  int kind = data[0] % 3 + 1;
  // The serial buffer wants its data on a 4-byte boundary.
  unsigned char* copy = static_cast<unsigned char*>(calloc(1, size + 4));
  if (!copy) return 0;
  memcpy(copy, data + 1, size - 1);
  asf_service_block sb{};
  asf_assoc* a = asf_assoc_new(&sb, kind, nullptr);
  asf_serial_buffer* b =
      a ? asf_serial_new(0, ASF_POOL_ASSOC, copy, static_cast<unsigned>(size - 1)) : nullptr;
  if (b) {
    a->body->kind = kind;
    sb.association = a;
    if (asf_handoff_read_records(&sb, b) == 0) asf_body_free_records(a);
    asf_serial_free(b);
  }
  if (a) asf_assoc_destroy(a);
  free(copy);
  return 0;
}
