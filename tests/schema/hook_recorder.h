// The program hooks of the schema module for tests: the tape hook records
// every piece it receives and fails on request; unload keeps its default;
// the catalog table refuses every call and counts the runtime options.
#pragma once

#include <string>
#include <vector>

namespace schema_test {

struct hook_record {
  std::vector<std::string> tape_pieces;
  int tape_result = 0;  // what tape_put_string returns
  int runtime_options_calls = 0;
};
extern hook_record hooks;

// The tape pieces joined.
std::string tape_text();

}  // namespace schema_test
