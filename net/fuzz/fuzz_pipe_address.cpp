// Feeds arbitrary address texts (as a server entry holds them) to the
// named-pipe driver's parser, turns what it accepts into a pipe path, and
// splits that path and maps its name to a file name as the pipe layer does.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "net/net_pipe_driver.h"
#include "platform/pipes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  net_address a;
  if (npipe_parse_address(nullptr, text.c_str(), &a, &sb) == 0) {
    char path[NPIPE_PATH_MAX];
    int len = sizeof path;
    if (npipe_to_native(nullptr, &a, path, &len, &sb) == 0) {
      char host[64], name[PF_PIPE_NAME_MAX + 1];
      pf_pipe_split_path(path, host, sizeof host, name, sizeof name);
    }
  }
  char host[32], name[PF_PIPE_NAME_MAX + 1], file[96];
  if (pf_pipe_split_path(text.c_str(), host, sizeof host, name, sizeof name) == 0)
    pf_pipe_file_name(name, file, sizeof file);
  pf_pipe_file_name(text.c_str(), file, sizeof file);
  return 0;
}
