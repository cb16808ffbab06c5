// Fuzz target of the settings that decide how values become text and back:
// the first byte picks DBDATE, DBCENTURY, DBTODAY, DBMONEY, DBTIME,
// CX_DATE or CX_DATETIME, the rest is its value.  Under any value, DATE,
// MONEY and DATETIME texts are written within their buffers, terminated,
// and read back without harm.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/locale_setup.h"
#include "base/types/date.h"
#include "base/types/datetime.h"
#include "base/types/decimal.h"
#include "base/types/display.h"
#include "base/types/types_seam.h"
#include "fuzz/support/fuzz_setting.h"
#include "fuzz/support/fuzz_support.h"

namespace {

const char* const kSettings[] = {"DBDATE", "DBCENTURY", "DBTODAY",    "DBMONEY",
                                 "DBTIME", "CX_DATE",   "CX_DATETIME"};
const int kSettingCount = static_cast<int>(sizeof kSettings / sizeof kSettings[0]);

void check_text(const char* buffer, size_t size) {
  if (memchr(buffer, '\0', size) == nullptr) __builtin_trap();  // not terminated
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    tq_fuzz_require(loc_ensure() == 0, "the client locale did not start");
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.c_str();  // a setting is a C string
  if (value.size() > 256) value.resize(256);
  // Fixed buffers rather than env_put, whose texts stay allocated: an input
  // that allocates more than it frees makes libFuzzer check for leaks.
  static tq_fuzz_setting** settings = [] {
    static tq_fuzz_setting* all[kSettingCount];
    for (int i = 0; i < kSettingCount; i++) all[i] = new tq_fuzz_setting(kSettings[i]);
    return all;
  }();
  int pick = data[0] % kSettingCount;
  for (int i = 0; i < kSettingCount; i++) settings[i]->unset();
  settings[pick]->set(value.c_str());
  tqtypes::types_reset_for_test();

  char out[256];
  // DATE: a few days across the range, written and read back.
  for (date_value d :
       {date_value{1}, date_value{36524}, date_value{-693594}, date_value{2958464}}) {
    memset(out, 0x7f, sizeof out);
    if (date_to_text(d, out, sizeof out) != 0) continue;
    check_text(out, sizeof out);
    date_value back = 0;
    date_from_text(out, &back);  // read back under the same setting
  }
  // MONEY: decorated amounts within their buffers.
  for (const char* amount : {"0", "-4.57", "999999999999999.99", "0.01"}) {
    decimal_value dv;
    if (decimal_from_text(amount, static_cast<int>(strlen(amount)), &dv) != 0) continue;
    memset(out, 0x7f, sizeof out);
    if (money_decorate(amount, out, sizeof out) >= 0) check_text(out, sizeof out);
  }
  // DATETIME: a value of every field written under the format.
  datetime_value dt;
  dt_qualifier q = dt_qualifier_make(DT_YEAR, DT_FRACTION5, 0);
  if (datetime_from_text("2024-02-29 12:34:56.78901", &dt, q) == 0) {
    memset(out, 0x7f, sizeof out);
    if (datetime_to_text(&dt, out, sizeof out) == 0) check_text(out, sizeof out);
  }
  settings[pick]->unset();
  tqtypes::types_reset_for_test();
  return 0;
}
