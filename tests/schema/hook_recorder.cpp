// Recording stand-ins for the hooks that a linking program supplies.
#include "tests/schema/hook_recorder.h"

#include "schema/catalog.h"
#include "schema/schema_hooks.h"
#include "schema/util_messages.h"

namespace schema_test {

// Nothing here empties the record, so a test that counts pieces or calls must clear it first.
hook_record hooks;

std::string tape_text() {
  std::string all;
  for (const std::string& p : hooks.tape_pieces) all += p;
  return all;
}

}  // namespace schema_test

namespace {

// The piece is kept even when tape_result reports a failure, so a test can see what was sent last.
int record_tape(const char* text) {
  schema_test::hooks.tape_pieces.emplace_back(text);
  return schema_test::hooks.tape_result;
}

// The table needs one function for each parameter list, which is why the same refusal is written
// several times.
int refuse() { return -1; }
int refuse_text(const char*) { return -1; }
int refuse_name(const char*, const char*) { return -1; }
int refuse_run(const char*, const cat_vars*, cat_vars*) { return -1; }
int refuse_declare(const char*, const char*, int) { return -1; }
int refuse_open(const char*, const cat_vars*) { return -1; }
int refuse_fetch(const char*, cat_vars*) { return -1; }
void count_options() { schema_test::hooks.runtime_options_calls++; }

// No server: every catalog call fails; the runtime options are counted.
const cat_ops no_server = {refuse_name, refuse_run,  refuse_declare, refuse_open, refuse_fetch,
                           refuse_text, refuse_text, refuse_run,     refuse_text, refuse,
                           refuse,      refuse,      count_options};

// The constructor of the one object runs before main, so linking this code is enough to put the
// hooks in place. The table stays until another cat_set_ops() call replaces it.
struct install {
  install() {
    schema_hooks.tape_put_string = record_tape;
    cat_set_ops(&no_server);
  }
} installed;

}  // namespace
