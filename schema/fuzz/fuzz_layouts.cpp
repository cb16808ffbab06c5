// Fuzz target: every statement layout over arbitrary text, with the
// output going to a memory stream; nothing may read or write out of bounds.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "schema/schema_hooks.h"
#include "schema/schema_settings.h"
#include "schema/stmt_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = fopen("/dev/null", "w");
  if (size == 0) return 0;
  int style = data[0] % 7;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, strlen(text.c_str()));
  schema_settings.output = sink;
  schema_settings.no_echo = 1;
  if (stmt_reset() != 0) return 0;
  if (stmt_append(text.c_str()) != 0) return 0;
  stmt_flush(style);
  return 0;
}
