// Fuzz target: a stored procedure text as the catalog could hold it,
// through the head rewrite and the cut after end procedure.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "schema/schema_passes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = freopen("/dev/null", "w", stdout);
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  std::string out;
  if (rewrite_procedure_head(text, "own\"er", "p", out) == 0) finish_procedure_text(out);
  finish_procedure_text(text);
  return 0;
}
