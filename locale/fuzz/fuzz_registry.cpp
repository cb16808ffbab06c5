// Fuzz target of the code-set registry reader and the locale specification
// parsers: the input is a registry file; its first line is also used as a
// specification.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "locale/cx_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/tq_fuzz_registry_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  // A short write counts as a failure. Empty input skips the write and leaves an empty registry
  // file.
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  int err = 0;
  const char* names[] = {"8859-1", "latin1", "819", "mine", "70000", ""};
  // The same names are looked up twice: straight from the file, then with a null path once the
  // registry has been cached.
  for (const char* n : names) cx_cs_name2cs_num(&err, n, path);
  cx_cache_registry(&err, path);
  for (const char* n : names) cx_cs_name2cs_num(&err, n, nullptr);

  std::string spec(reinterpret_cast<const char*>(data), size);
  spec = spec.substr(0, spec.find('\n'));
  // A zero byte inside the first line would end the text for a C parser, so the string is cut
  // there too: "ab\0c" becomes "ab".
  spec = spec.substr(0, strlen(spec.c_str()));
  char out[1024];
  char lt[8], cs[8], mod[8];
  cx_lc_spec2cs_num(&err, spec.c_str(), path);
  cx_lc_spec2lc_fname(&err, spec.c_str(), out, path, nullptr);
  cx_lc_spec2lc_fname(&err, spec.c_str(), out, path, "c:\\dir");
  cx_lc_spec2msg_dname(&err, spec.c_str(), out, path, nullptr);
  cx_lc_spec2lc_norm(&err, spec.c_str(), out, path);
  cx_lc_short2lc_long(&err, spec.c_str(), out, path);
  cx_is_lc_spec(&err, spec.c_str());
  cx_lc_spec2lc_short(&err, spec.c_str(), out, path);
  cx_lc_spec2category(&err, spec.c_str(), 3, out, path);
  cx_lc_fname2lc_pieces(&err, spec.c_str(), lt, cs, mod);
  // The cache outlives a single call, so it is released here and the next input starts with its
  // own registry.
  cx_free_registry_cache();
  unlink(path);
  return 0;
}
