// Recording stand-ins for the hooks that a linking program supplies.
#include "tests/schema/hook_recorder.h"

#include "schema/schema_hooks.h"
#include "schema/util_messages.h"

namespace schema_test {

hook_record hooks;

std::string tape_text() {
  std::string all;
  for (const std::string& p : hooks.tape_pieces) all += p;
  return all;
}

}  // namespace schema_test

extern "C" int tape_put_string(const char* text) {
  schema_test::hooks.tape_pieces.emplace_back(text);
  return schema_test::hooks.tape_result;
}

extern "C" int unload(int, int) { return 0; }

extern "C" void runtime_options(void) { schema_test::hooks.runtime_options_calls++; }
