// Fuzz target of the conversion of client values into stored forms: the
// first byte picks a column type, the rest is the value's text.  Exact
// DECIMAL text must read back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/sql_types.h"
#include "server/value_convert.h"

namespace {

struct ColumnKind {
  int coltype, collength;
};

const ColumnKind kKinds[] = {
    {tqs::T_CHAR, 10},         {tqs::T_SMALLINT, 2},      {tqs::T_INTEGER, 4},
    {tqs::T_FLOAT, 8},         {tqs::T_SMALLFLOAT, 4},    {tqs::T_DECIMAL, 0x1202},
    {tqs::T_DECIMAL, 0x20ff},  {tqs::T_MONEY, 0x1002},    {tqs::T_DATE, 4},
    {tqs::T_DATETIME, 0x110d}, {tqs::T_DATETIME, 0x05cf}, {tqs::T_INTERVAL, 0x0b4a},
    {tqs::T_INTERVAL, 0x0602}, {tqs::T_VARCHAR, 0x0a64},  {tqs::T_BYTE, 56},
    {tqs::T_TEXT, 56},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 512) return 0;
  const ColumnKind& k = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (bool ansi : {false, true}) {
    try {
      tqs::Value v = tqs::to_stored(tqs::Value::text(text), k.coltype, k.collength, ansi);
      tqs::stored_to_text(v, k.coltype, k.collength);
      // A stored DECIMAL is its own exact text.
      if (k.coltype == tqs::T_DECIMAL || k.coltype == tqs::T_MONEY) {
        decimal_value d;
        if (!tqs::decimal_parse(v.s.data(), v.s.size(), d)) std::abort();
      }
    } catch (const tqs::SqlError&) {
    }
  }
  decimal_value d;
  if (tqs::decimal_parse(text.data(), text.size(), d)) {
    std::string back = tqs::decimal_text(d, -1);
    decimal_value again;
    if (!tqs::decimal_parse(back.data(), back.size(), again) || decimal_compare(&d, &again) != 0)
      std::abort();
  }
  return 0;
}
