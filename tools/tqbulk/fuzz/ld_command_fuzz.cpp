// Fuzz target for the command-file reader, lexer and parser together.
// The first input byte chooses the settings (bit 0 syntax only, bit 1 the
// two-byte code set, bit 2 DELIMIDENT, bit 3 ANSI database); the rest is the
// command file.  Program exits come back as an exception, so one process
// runs many inputs; the job lists are freed after each.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tests/support/twobyte_ld_charset.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_reader.h"
#include "tools/tqbulk/ld_settings.h"

namespace {

struct program_exit {
  int code;
};

void quiet_text(const char*) {}
void quiet_message(const ld_msg_record*) {}
void throw_exit(int code) { throw program_exit{code}; }

// Walks the job lists the way the load would, so that a broken link or
// an unterminated list shows up here.
void walk_lists() {
  int n = 0;
  for (ld_field* f = ld_pstate.fields; f != nullptr && f->end_flag == 0 && n < 100000;
       f = f->next, n++)
    for (ld_range* r = f->ranges; r != nullptr && r->end_flag == 0 && n < 100000; r = r->next) n++;
  for (ld_insert* i = ld_pstate.inserts; i != nullptr && i->end_flag == 0 && n < 100000;
       i = i->next)
    for (ld_column* c = i->columns; c != nullptr && c->end_flag == 0 && n < 100000; c = c->next) {
      if (c->field_ref && c->field == nullptr) __builtin_trap();
      n++;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  ld_host_hooks hooks = {quiet_text, quiet_message, nullptr, throw_exit, walk_lists};
  ld_set_hooks(&hooks);
  memset(&ld_config, 0, sizeof ld_config);
  ld_config.syntax_only = flags & 1;
  ld_config.delimident = (flags >> 2) & 1;
  ld_config.ansi_database = (flags >> 3) & 1;
  strcpy(ld_config.error_log, "errors.log");
  strcpy(ld_config.command_file, "commands.ctl");
  ld_set_client_charset((flags & 2) ? tq_test_twobyte_charset() : nullptr);
  ld_parse_state_reset();
  // fmemopen of zero bytes is not portable: an empty file is a temporary one.
  FILE* f = size > 1 ? fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r") : tmpfile();
  if (f == nullptr) return 0;
  try {
    ld_read_command_stream(f);
    walk_lists();
  } catch (const program_exit&) {
  }
  fclose(f);
  ld_parse_state_reset();
  ld_set_client_charset(nullptr);
  return 0;
}
