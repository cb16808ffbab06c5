// Fuzz target of the import's header readers: byte 0 picks the reader, the
// rest is one statement of a schema file (or a tape volume's first bytes).
// Whatever a reader accepts must be safe to build SQL and paths from: a
// table name in its quoted form, a plain file name, sizes in range.
#include <stdint.h>
#include <string.h>

#include <string>

#include "tools/tqrestore/imp_headers.h"
#include "tools/tqrestore/imp_statement.h"
#include "tools/tqrestore/imp_tape_header.h"

namespace {

// The rebuilt name is "owner". and then a bare name or a quoted one: it
// ends the owner's quotes where it should and leaves no quote open.
void check_name(const char* name) {
  if (name[0] != '"') __builtin_trap();
  size_t n = strlen(name);
  bool in_quotes = false;
  for (size_t i = 0; i < n; i++) {
    if (name[i] == '"') {
      if (in_quotes && i + 1 < n && name[i + 1] == '"') {
        i++;
        continue;
      }
      in_quotes = !in_quotes;
    } else if (!in_quotes && (name[i] == ';' || name[i] == ' ' || name[i] == '(')) {
      __builtin_trap();
    }
  }
  if (in_quotes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string cstr = text.c_str();
  switch (data[0] % 6) {
    case 0: {
      imp_table_header h;
      if (imp_parse_table_header(cstr.c_str(), &h) == 0) {
        check_name(h.name);
        if (h.columns < 1 || h.row_size < 0 || h.index_size < 0) __builtin_trap();
      }
      break;
    }
    case 1: {
      char name[IMP_FILE_NAME_MAX + 1];
      int rows = 0;
      if (imp_parse_unload_header(cstr.c_str(), name, sizeof name, &rows) == 0) {
        if (strchr(name, '/') || strchr(name, '\\') || name[0] == '.' || rows < 0) __builtin_trap();
      }
      break;
    }
    case 2: {
      char d = 0;
      imp_parse_database_header(cstr.c_str(), &d);
      break;
    }
    case 3: {
      imp_tape_header h;
      if (imp_tape_parse_header(text.data(), text.size(), &h) == 0) {
        if (h.block_size < 1024 || h.tape_size < h.block_size || h.volume < 1) __builtin_trap();
        if (strlen(h.database) > IMP_TAPE_NAME_MAX) __builtin_trap();
      }
      break;
    }
    case 4: {
      char owner[IMP_OWNER_MAX + 1], table[IMP_TABLE_MAX + 1], name[IMP_NAME_MAX + 1];
      if (imp_split_owner_table(cstr.c_str(), owner, sizeof owner, table, sizeof table, name,
                                sizeof name) == 0) {
        check_name(name);
      }
      break;
    }
    default: {
      // Extent sizes edited into a CREATE TABLE text of any shape.
      imp_statement_reset();
      imp_stmt.capacity = static_cast<int>(cstr.size()) + 1;
      imp_stmt.text = static_cast<char*>(malloc(static_cast<size_t>(imp_stmt.capacity)));
      if (imp_stmt.text == nullptr) return 0;
      memcpy(imp_stmt.text, cstr.c_str(), cstr.size() + 1);
      imp_stmt.length = static_cast<int>(cstr.size());
      imp_add_extent_sizes(100, 24, 10000);
      if (static_cast<int>(strlen(imp_stmt.text)) != imp_stmt.length) __builtin_trap();
      imp_statement_reset();
      break;
    }
  }
  return 0;
}
