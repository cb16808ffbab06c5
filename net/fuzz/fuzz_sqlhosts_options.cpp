// Fuzz target: the OPTIONS text of a server entry.  The first byte picks
// the protocol; a parse either fails leaving the defaults or gives values
// inside their ranges.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "net/srv_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const protocols[] = {"soctcp", "ipcnmp", "socosi", ""};
  const char* protocol = protocols[data[0] % 4];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.c_str();
  sqlhosts_options o;
  int rc = sqlhosts_options_parse_text(text.c_str(), protocol, &o);
  if (rc == 0) {
    if (o.security > 3 || o.buffer_size < 0 || o.buffer_size > 32768) __builtin_trap();
    if (o.buffer_size != 0 && o.buffer_size < 140) __builtin_trap();
    if (o.csm != nullptr && o.multiplex != 0) __builtin_trap();
    if (strlen(o.group) > 18 || strlen(o.end_group) > 18) __builtin_trap();
    sqlhosts_options_free(&o);
  } else if (o.csm != nullptr) {
    __builtin_trap();
  }
  return 0;
}
