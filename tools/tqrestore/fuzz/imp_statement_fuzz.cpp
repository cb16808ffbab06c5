// Fuzz target for the schema-file statement reader and the CREATE TABLE
// clause scanner.  Byte 0 bit 0 chooses the two-byte code set; the rest is
// the schema file.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "tests/support/twobyte_imp_chars.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/imp_statement.h"
#include "tools/tqrestore/sqltext.h"

namespace {
// Each input is read as a schema file from memory, statement by statement, with hooks that discard
// all output, and a trap fires when a length or a clause position falls outside the text. The
// reader's state is global, so it is reset before and after each input.
void quiet(int) {}
void quiet_echo(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  imp_hooks hooks = {quiet, quiet, quiet_echo, nullptr, nullptr, nullptr, nullptr};
  imp_set_hooks(&hooks);
  imp_set_char_ops((data[0] & 1) ? tq_test_twobyte_chars() : tq_test_ascii_chars());
  imp_statement_reset();
  if (size == 1) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (f == nullptr) return 0;
  imp_schema = imp_schema_source{f, 0, 0};
  for (int i = 0; i < 100000; i++) {
    if (imp_read_statement() != 0 || imp_stmt.text == nullptr) break;
    // Shorter is allowed, since a zero byte in the input ends strlen early; longer would mean a
    // wrong length.
    if (static_cast<int>(strlen(imp_stmt.text)) > imp_stmt.length) __builtin_trap();
    for (const char* kw : {"extent", "next", "lock"}) {
      const char* p = sqltext_find_clause(imp_stmt.text, kw);
      // The position just behind the last character is still valid.
      if (p < imp_stmt.text || p > imp_stmt.text + imp_stmt.length) __builtin_trap();
    }
    sqltext_procedure_complete(imp_stmt.text, imp_stmt.length);
  }
  fclose(f);
  imp_schema = imp_schema_source{nullptr, 0, 0};
  imp_statement_reset();
  return 0;
}
