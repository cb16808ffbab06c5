// Fuzz target: the text-to-value parsers that read unload and data files
// (DECIMAL, MONEY, double, DATE, DATETIME, INTERVAL).  The first byte picks
// the parser and the qualifier; a value that parses must survive its
// stored form and its display text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/types/display.h"
#include "base/types/typed_value.h"

namespace {

// Feeds arbitrary text to one value parser per input and calls abort() when an accepted value
// breaks a round trip, which the fuzzer reports as a crash. The low three bits of the first byte
// choose the parser and the next three an entry of this table, so 0x14 means case 4 with entry 2,
// hour to fraction(5). Text that a parser refuses is an ordinary outcome and ends the run quietly.
// The double, picture and column-store cases compare nothing and look only for faults.
const dt_qualifier kQualifiers[8] = {dt_qualifier_make(DT_YEAR, DT_SECOND, 0),
                                     dt_qualifier_make(DT_YEAR, DT_DAY, 0),
                                     dt_qualifier_make(DT_HOUR, DT_FRACTION5, 0),
                                     dt_qualifier_make(DT_MONTH, DT_DAY, 0),
                                     dt_qualifier_make(DT_DAY, DT_SECOND, 9),
                                     dt_qualifier_make(DT_YEAR, DT_MONTH, 5),
                                     dt_qualifier_make(DT_FRACTION, DT_FRACTION5, 0),
                                     dt_qualifier_make(DT_SECOND, DT_SECOND + 3, 0)};

// Null is skipped because it has no digits to compare. Any other parsed decimal must fit the
// 17-byte packed form and load back equal; the fixed-width text is written only to exercise that
// code.
void check_decimal(const decimal_value& d) {
  if (d.sign == DECIMAL_SIGN_NULL) return;
  uint8_t packed[18];
  if (decimal_store_packed(&d, packed, 17) != 0) abort();
  decimal_value back;
  if (decimal_load_packed(packed, 17, &back) != 0) abort();
  if (decimal_compare(&d, &back) != 0) abort();
  char field[40];
  decimal_to_fixed(&d, field, 40, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int kind = data[0] & 7;
  dt_qualifier q = kQualifiers[(data[0] >> 3) & 7];
  // The copy adds the terminator that the fuzzer's bytes lack. Parsers given c_str() stop at the
  // first zero byte, while those given a length see the whole input.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  char out[128];
  switch (kind) {
    case 0: {
      decimal_value d;
      if (decimal_from_text(text.data(), static_cast<int>(text.size()), &d) == 0) check_decimal(d);
      break;
    }
    case 1: {
      typed_value v;
      value_init(&v, SQL_CHAR);
      v.indicator = 0;
      v.v.text.ptr = text.data();
      // The length field is 16 bits wide: without the cap, 65536 bytes would wrap to a length of
      // 0.
      v.v.text.len = static_cast<uint16_t>(text.size() > 65535 ? 65535 : text.size());
      decimal_value d;
      if (value_to_decimal2(&v, &d) == 0) check_decimal(d);
      break;
    }
    case 2: {
      double d;
      double_from_text(text.c_str(), &d);
      break;
    }
    case 3: {
      date_value d;
      if (date_from_text(text.c_str(), &d) == 0 && d != DATE_NULL) {
        // A date that parses must lie within DATE_MIN to DATE_MAX, or the parser let an overflow
        // through.
        if (d < DATE_MIN || d > DATE_MAX) abort();
        date_to_text(d, out, sizeof out);
      }
      break;
    }
    case 4: {
      datetime_value v;
      if (datetime_from_text(text.c_str(), &v, q) == 0 && v.dec.sign != DECIMAL_SIGN_NULL) {
        // The parser's result must also pass the separate field check under the same qualifier.
        if (datetime_check(&v.dec, q, 1) != 0) abort();
        uint8_t packed[20];
        decimal_store_packed(&v.dec, packed, decimal_packed_size(q));
        datetime_to_text(&v, out, sizeof out);
        datetime_value back;
        // The written text must parse again under q and compare equal, so a digit lost in either
        // direction aborts.
        if (datetime_from_text(out, &back, q) != 0) abort();
        if (decimal_compare(&back.dec, &v.dec) != 0) abort();
      }
      break;
    }
    case 5: {
      interval_value v;
      if (interval_from_text(text.c_str(), &v, q) == 0 && v.dec.sign != DECIMAL_SIGN_NULL) {
        interval_to_text(&v, out, sizeof out);
        interval_value back;
        // Same round trip as for DATETIME, without the field check and the packed form.
        if (interval_from_text(out, &back, q) != 0) abort();
        if (decimal_compare(&back.dec, &v.dec) != 0) abort();
      }
      break;
    }
    case 6: {
      date_value d;
      date_from_text_picture(&d, "yyyy/mm/dd", text.c_str());
      break;
    }
    // Kind 7 stores the same text as four column types in turn. A refused conversion is fine, so
    // the statuses are ignored; what matters is that no write leaves the 64-byte row.
    default: {
      typed_value v;
      value_init(&v, SQL_VARCHAR);
      v.indicator = 0;
      v.v.text.ptr = text.data();
      v.v.text.len = static_cast<uint16_t>(text.size() > 65535 ? 65535 : text.size());
      uint8_t row[64];
      value_to_stored(&v, row, SQL_DATE, 0);
      value_to_stored(&v, row, SQL_SMALLFLOAT, 0);
      value_to_stored(&v, row, SQL_DECIMAL, (8 << 8) | 2);
      value_to_stored(&v, row, SQL_INTERVAL, q);
      break;
    }
  }
  return 0;
}
