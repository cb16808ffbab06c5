// Fuzz target: ".netrc" and trusted-hosts contents read from memory.  The
// first byte picks the reader; what comes back always fits its buffers.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "net/net_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1 ? size - 1 : 1, "r");
  if (f == nullptr) return 0;
  if (size == 1) fgetc(f);  // an empty file
  if (data[0] & 1) {
    char login[NETRC_TOKEN_MAX + 1], password[NETRC_TOKEN_MAX + 1];
    netrc_lookup_stream(f, 0, "dbhost", "me", login, password);
    if (strlen(login) > NETRC_TOKEN_MAX || strlen(password) > NETRC_TOKEN_MAX) __builtin_trap();
  } else {
    hosts_equiv_search(f, "bob", "dbhost ");
  }
  fclose(f);
  return 0;
}
