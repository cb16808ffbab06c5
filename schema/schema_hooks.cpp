// The hook table of the schema module and the calls through it.
#include "schema/schema_hooks.h"

#include "schema/sql_error.h"

struct schema_hooks schema_hooks = {nullptr, nullptr, nullptr};

extern "C" int schema_unload(int tabid, int mode) {
  return schema_hooks.unload != nullptr ? schema_hooks.unload(tabid, mode) : 0;
}

extern "C" int schema_tape_put_string(const char* text) {
  return schema_hooks.tape_put_string != nullptr ? schema_hooks.tape_put_string(text) : 0;
}
