// Parses arbitrary bytes as a module configuration file: either a
// configuration comes back, or no configuration and an error number.
#include <stddef.h>
#include <stdint.h>

#include "net/csm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  csm_status st{};
  csm_config* cfg = nullptr;
  int rc = csm_config_parse(&cfg, reinterpret_cast<const char*>(data), size, &st);
  if (rc == 0) {
    if (!cfg) __builtin_trap();
    csm_config_free(cfg, &st);
  } else {
    if (cfg || st.error == 0) __builtin_trap();
  }
  return 0;
}
