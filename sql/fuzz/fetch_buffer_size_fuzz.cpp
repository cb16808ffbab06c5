// Fuzz target of the FET_BUF_SIZE setting: the first two bytes give a
// row size, the third the fetch-array size and the record's flags, the
// rest is the setting's value.  Whatever the value, the fetch buffer of a
// described record is never below the minimum nor above what its 16-bit
// size field holds, and holds at least one row when a row fits at all.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/support/fuzz_setting.h"
#include "sql/sqli_messages.h"
#include "sql/stmt.h"

namespace {
enum { kMinBuffer = 4096, kMaxBuffer = 32767 };
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int tuple = ((data[0] << 8) | data[1]) & 0x7fff;
  int array = data[2] & 0x0f;
  bool deferred = (data[2] & 0x10) != 0;
  std::string value(reinterpret_cast<const char*>(data + 3), size - 3);
  value = value.c_str();  // a setting is a C string
  if (value.size() > 256) value.resize(256);
  static tq_fuzz_setting* setting = new tq_fuzz_setting("FET_BUF_SIZE");
  if (data[2] & 0x20) {
    setting->unset();
  } else {
    setting->set(value.c_str());
  }
  sql_set_fetch_array_size(array);

  sql_stmt r{};
  r.tuple_size = static_cast<short>(tuple);
  r.flags = deferred ? STMT_DEFERRED : 0;
  for (int has_blob = 0; has_blob < 2; has_blob++) {
    int got = sql_fetch_buffer_size(&r, has_blob);
    if (got < kMinBuffer || got > kMaxBuffer) __builtin_trap();
    if (tuple <= kMaxBuffer && got < tuple) __builtin_trap();  // not even one row
    // The size is stored in the record's 16-bit field and sizes a buffer.
    r.fetch_buffer_size = static_cast<short>(got);
    if (r.fetch_buffer_size != got) __builtin_trap();
    char* buffer = static_cast<char*>(calloc(1, static_cast<size_t>(r.fetch_buffer_size)));
    if (buffer != nullptr && tuple > 0 && tuple <= got)
      memset(buffer, 1, static_cast<size_t>(tuple));
    free(buffer);
  }
  sql_set_fetch_array_size(0);
  setting->unset();
  return 0;
}
