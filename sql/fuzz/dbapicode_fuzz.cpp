// Fuzz target of the DBAPICODE file reader: the input is a translation
// file; its tables translate every byte value both ways.
#include <stdint.h>
#include <stdlib.h>

#include "sql/dbapicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char to_client[256], to_server[256];
  if (dbapicode_parse(data, size, to_client, to_server) != 0) return 0;
  for (int b = 0; b < 256; b++) {
    unsigned char round = to_client[to_server[b]];
    (void)round;
  }
  return 0;
}
