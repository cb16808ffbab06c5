// Typed values and stored column forms: value -> stored bytes -> value for
// every type with NULLs and bounds, the conversion rules of the writer, the
// BYTE/TEXT descriptor field by field, and the float helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/types/display.h"
#include "base/types/typed_value.h"
#include "base/types/types_locale.h"
#include "tests/support/scoped_env.h"
#include "tests/types/fixed_clock.h"
#include "tests/types/value_helpers.h"

namespace {

using tqtest::hex;

// Checks typed values against their stored bytes, written as hex text so that a mismatch is
// readable. The table test sends a value through store, compares the bytes, reads the expected
// bytes back with value_from_stored and stores the result again. The later tests cover one rule at
// a time: conversions between types, cut characters, short input, the blob wire form, float bytes,
// host nulls and typed conversions. Settings that change how text is read or shown are fixed at
// the start of the tests that depend on them.
struct RoundTrip {
  const char* name;
  typed_value value;
  int type;
  int length_word;
  const char* bytes;
};

// Fills the buffer with 0xEE first, so bytes the writer leaves alone show up in the result:
// \"abc\" in a VARCHAR of 4 gives 03 61 62 63 EE. Without rc a failure fails the test here; with
// rc the caller must check it.
std::string store(const typed_value& v, int type, int n, int* rc = nullptr) {
  int size = type_stored_size(type, n);
  std::vector<uint8_t> buf(static_cast<size_t>(size), 0xEE);
  int r = value_to_stored(&v, buf.data(), type, n);
  if (rc) *rc = r;
  else EXPECT_EQ(r, 0);
  return hex(buf.data(), buf.size());
}

// Takes two characters per byte and steps over both, so the text must write each byte with two
// digits; a single digit at the end would carry the pointer past the terminator.
std::vector<uint8_t> unhex(const char* s) {
  std::vector<uint8_t> out;
  for (const char* p = s; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// The text a value shows, whole.
std::string shown(const typed_value& v) {
  char buf[128];
  // A failure becomes text with its code, so the comparison shows the code instead of an unset
  // buffer.
  int rc = value_to_text(&v, buf, sizeof buf, 0, 0);
  return rc == 0 ? std::string(buf) : "error " + std::to_string(rc);
}

TEST(StoredForm, RoundTripTable) {
  tqtest::ScopedEnv env;
  env.unset("DBDATE").unset("DBMONEY").unset("CX_DATETIME");
  const dt_qualifier ys = dt_qualifier_make(DT_YEAR, DT_SECOND, 0);
  const dt_qualifier d3h = dt_qualifier_make(DT_DAY, DT_HOUR, 3);
  datetime_value dtv;
  datetime_from_text("1999-12-31 23:59:59", &dtv, ys);
  typed_value dt;
  value_init(&dt, SQL_DATETIME);
  dt.indicator = 0;
  // For DATETIME and INTERVAL the length field carries the qualifier, and the value itself travels
  // as a decimal.
  dt.length = ys;
  dt.v.dec = dtv.dec;
  interval_value ivv;
  interval_from_text("-5 03", &ivv, d3h);
  typed_value iv;
  value_init(&iv, SQL_INTERVAL);
  iv.indicator = 0;
  iv.length = d3h;
  iv.v.dec = ivv.dec;

  typed_value null_dt = tqtest::null_value(SQL_DATETIME);
  null_dt.length = ys;
  typed_value null_iv = tqtest::null_value(SQL_INTERVAL);
  null_iv.length = d3h;
  typed_value dec_max = tqtest::null_value(SQL_DECIMAL);
  dec_max.indicator = 0;
  // 32 nines times 10^94 fill 16 pairs with 63 pairs before the point, the largest exponent: head
  // byte 0x80 + 64 + 63 = FF.
  ASSERT_EQ(decimal_from_text("99999999999999999999999999999999e94", -1, &dec_max.v.dec), 0);
  typed_value dec_min = tqtest::null_value(SQL_DECIMAL);
  dec_min.indicator = 0;
  // This is -10^-130, a single pair 01 with exponent -64. The positive head would be 80; inverted
  // for the sign it is 7F, and the pair becomes 100 - 1 = 99, hex 63.
  ASSERT_EQ(decimal_from_text("-0.1e-129", -1, &dec_min.v.dec), 0);
  typed_value flt_max = tqtest::float_value(3.4028235e38f);

  // Integers are stored high byte first, floats low byte first. A decimal has a head byte, then
  // base-100 pairs: 123.46 has two pairs before the point, so C2 (0x80 + 64 + 2), then 1, 23, 46.
  // For -123.46 the head is inverted to 3D and the pairs are complemented: 99 - 1, 99 - 23 and 100
  // - 46 give 62 4C 36. A null VARCHAR is length 1 with a zero byte, which keeps it apart from the
  // empty string's length 0.
  const RoundTrip cases[] = {
      {"datetime null", null_dt, SQL_DATETIME, ys, "00 00 00 00 00 00 00 00"},
      {"interval null", null_iv, SQL_INTERVAL, d3h, "00 00 00 00"},
      {"decimal largest", dec_max, SQL_DECIMAL, 0x20FF,
       "FF 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 00"},
      {"decimal smallest negative", dec_min, SQL_DECIMAL, 0x03FF, "7F 63 00"},
      {"smallfloat max", flt_max, SQL_SMALLFLOAT, 0, "FF FF 7F 7F"},
      {"char cut", tqtest::text_value("abcdefg"), SQL_CHAR, 5, "61 62 63 64 65"},
      {"char pad", tqtest::text_value("ab"), SQL_CHAR, 5, "61 62 20 20 20"},
      {"char null", tqtest::null_value(SQL_CHAR), SQL_CHAR, 5, "00 20 20 20 20"},
      {"nchar", tqtest::text_value("xy", SQL_NCHAR), SQL_NCHAR, 3, "78 79 20"},
      {"smallint max", tqtest::int_value(32767, SQL_SMALLINT), SQL_SMALLINT, 0, "7F FF"},
      {"smallint min", tqtest::int_value(-32767, SQL_SMALLINT), SQL_SMALLINT, 0, "80 01"},
      {"smallint null", tqtest::null_value(SQL_SMALLINT), SQL_SMALLINT, 0, "80 00"},
      {"integer max", tqtest::int_value(2147483647), SQL_INTEGER, 0, "7F FF FF FF"},
      {"integer -1", tqtest::int_value(-1), SQL_INTEGER, 0, "FF FF FF FF"},
      {"integer null", tqtest::null_value(SQL_INTEGER), SQL_INTEGER, 0, "80 00 00 00"},
      {"serial", tqtest::int_value(1, SQL_SERIAL), SQL_SERIAL, 0, "00 00 00 01"},
      {"date max", tqtest::int_value(DATE_MAX, SQL_DATE), SQL_DATE, 0, "00 2D 24 80"},
      {"date min", tqtest::int_value(DATE_MIN, SQL_DATE), SQL_DATE, 0, "FF F5 6A A6"},
      {"date null", tqtest::null_value(SQL_DATE), SQL_DATE, 0, "80 00 00 00"},
      {"float 1", tqtest::double_value(1.0), SQL_FLOAT, 0, "00 00 00 00 00 00 F0 3F"},
      {"float -2.5", tqtest::double_value(-2.5), SQL_FLOAT, 0, "00 00 00 00 00 00 04 C0"},
      {"float null", tqtest::null_value(SQL_FLOAT), SQL_FLOAT, 0, "FF FF FF FF FF FF FF FF"},
      {"smallfloat 1", tqtest::float_value(1.0f), SQL_SMALLFLOAT, 0, "00 00 80 3F"},
      {"smallfloat null", tqtest::null_value(SQL_SMALLFLOAT), SQL_SMALLFLOAT, 0, "FF FF FF FF"},
      {"decimal", tqtest::decimal_text_value("123.46"), SQL_DECIMAL, 0x0502, "C2 01 17 2E"},
      {"decimal neg", tqtest::decimal_text_value("-123.46"), SQL_DECIMAL, 0x0502, "3D 62 4C 36"},
      {"decimal zero", tqtest::decimal_text_value("0"), SQL_DECIMAL, 0x0502, "80 00 00 00"},
      {"decimal null", tqtest::null_value(SQL_DECIMAL), SQL_DECIMAL, 0x0502, "00 00 00 00"},
      {"decimal 32 digits", tqtest::decimal_text_value("12345678901234567890123456789012"),
       SQL_DECIMAL, 0x2000, "D0 0C 22 38 4E 5A 0C 22 38 4E 5A 0C 22 38 4E 5A 0C"},
      {"money", tqtest::decimal_text_value("1234.5", SQL_MONEY), SQL_MONEY, 0x0802,
       "C2 0C 22 32 00"},
      {"datetime", dt, SQL_DATETIME, ys, "C7 13 63 0C 1F 17 3B 3B"},
      {"interval", iv, SQL_INTERVAL, d3h, "3B 5E 61 00"},
      {"varchar", tqtest::text_value("abc", SQL_VARCHAR), SQL_VARCHAR, 4, "03 61 62 63 EE"},
      {"varchar null", tqtest::null_value(SQL_VARCHAR), SQL_VARCHAR, 4, "01 00 EE EE EE"},
      {"nvarchar", tqtest::text_value("", SQL_NVARCHAR), SQL_NVARCHAR, 2, "00 EE EE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT leaves the whole test, so the first wrong case ends the table; the trace names it.
    ASSERT_EQ(store(c.value, c.type, c.length_word), c.bytes);
    std::vector<uint8_t> bytes = unhex(c.bytes);
    typed_value back;
    ASSERT_EQ(value_from_stored(bytes.data(), bytes.size(), c.type, c.length_word, &back), 0);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(value_is_null(&back), value_is_null(&c.value));
    int t = c.type;
    // Character values may come back cut or padded (\"abcdefg\" returns from CHAR(5) as five
    // letters), so their text is not compared with the source; storing them again covers them.
    bool is_char = t == SQL_CHAR || t == SQL_NCHAR || t == SQL_VARCHAR || t == SQL_NVARCHAR;
    if (!value_is_null(&back) && !is_char) {
      typed_value expected = c.value;
      // The length word affects the shown text, for instance the decimals, so both sides use the
      // one read back from the column.
      expected.length = back.length;
      EXPECT_EQ(shown(back), shown(expected));
    }
    // Stored again, the same bytes.
    ASSERT_EQ(store(back, c.type, c.length_word), c.bytes);
  }
}

TEST(StoredForm, WriterRules) {
  // Fixes \"today\" at 2024-06-01, which is day 45443, hex B183.
  tqtest::FixedClock clock(2024, 6, 1, 12);
  tqtest::ScopedEnv env("DBMONEY", "$.");
  env.unset("DBTODAY").unset("DBDATE");
  int rc = 0;
  store(tqtest::int_value(40000), SQL_SMALLINT, 0, &rc);
  EXPECT_EQ(rc, VAL_E_SMALLINT);
  EXPECT_EQ(store(tqtest::text_value(" 12 "), SQL_SMALLINT, 0), "00 0C");
  // The null is translated to the target's own pattern; merely cutting the INTEGER null 80000000
  // to its low half would store 0.
  EXPECT_EQ(store(tqtest::null_value(SQL_INTEGER), SQL_SMALLINT, 0), "80 00");
  store(tqtest::text_value("x12"), SQL_INTEGER, 0, &rc);
  EXPECT_EQ(rc, VAL_E_NOTNUM);
  store(tqtest::decimal_text_value("2147483648"), SQL_INTEGER, 0, &rc);
  EXPECT_EQ(rc, VAL_E_INTEGER);

  EXPECT_EQ(store(tqtest::text_value("today"), SQL_DATE, 0), "00 00 B1 83");  // 2024-06-01
  EXPECT_EQ(store(tqtest::text_value("06/01/2024"), SQL_DATE, 0), "00 00 B1 83");
  store(tqtest::int_value(DATE_MAX + 1), SQL_DATE, 0, &rc);
  EXPECT_EQ(rc, VAL_E_DATE_RANGE);

  store(tqtest::double_value(1e39), SQL_SMALLFLOAT, 0, &rc);
  EXPECT_EQ(rc, VAL_E_SMALLFLOAT);
  // 1e-46 lies below the smallest float, about 1.4e-45, and would turn into 0. That counts as out
  // of range, while a true zero is stored normally.
  store(tqtest::double_value(1e-46), SQL_SMALLFLOAT, 0, &rc);
  EXPECT_EQ(rc, VAL_E_SMALLFLOAT);
  EXPECT_EQ(store(tqtest::double_value(0), SQL_SMALLFLOAT, 0), "00 00 00 00");
  EXPECT_EQ(store(tqtest::text_value("   "), SQL_FLOAT, 0), "FF FF FF FF FF FF FF FF");

  // Surplus decimals are rounded, 123.456 to 123.46, but surplus integer digits are an error:
  // 1234.5 needs four where precision 5 with scale 2 leaves three.
  EXPECT_EQ(store(tqtest::decimal_text_value("123.456"), SQL_DECIMAL, 0x0502), "C2 01 17 2E");
  store(tqtest::decimal_text_value("1234.5"), SQL_DECIMAL, 0x0502, &rc);
  EXPECT_EQ(rc, VAL_E_FIT);
  EXPECT_EQ(store(tqtest::text_value("$1,234.50"), SQL_MONEY, 0x0802), "C2 0C 22 32 00");
  EXPECT_EQ(store(tqtest::int_value(7), SQL_DECIMAL, 0x0300), "C1 07 00");

  store(tqtest::null_value(SQL_INTEGER), SQL_INTEGER | SQL_NOTNULL, 0, &rc);
  EXPECT_EQ(rc, VAL_E_NOTNULL);
  store(tqtest::int_value(5), SQL_TEXT, 0, &rc);
  EXPECT_EQ(rc, VAL_E_BLOB);
  typed_value blob = tqtest::null_value(SQL_BYTE);
  blob.indicator = 0;
  // Clears the null flag in the descriptor as well as the indicator, so the refusal is about the
  // type and not about a null.
  blob.v.blob.flags[1] = 0;
  store(blob, SQL_INTEGER, 0, &rc);
  EXPECT_EQ(rc, VAL_E_BLOB);

  // Other types into CHAR and VARCHAR go through their display text.
  EXPECT_EQ(store(tqtest::int_value(42), SQL_CHAR, 4), "34 32 20 20");
  // Text made from a number fills the VARCHAR field with blanks after the counted bytes, whereas a
  // text source leaves those bytes untouched.
  EXPECT_EQ(store(tqtest::decimal_text_value("1.5", SQL_DECIMAL, 0x0301), SQL_VARCHAR, 6),
            "03 31 2E 35 20 20 20");
  // A number that is too long for the column is refused, not cut as character text is, since 123
  // would be a different number.
  store(tqtest::int_value(123456), SQL_CHAR, 3, &rc);
  EXPECT_EQ(rc, DISPLAY_E_OVERFLOW);

  // In SQL an interval cannot span months and days, so year to day is refused with a first
  // argument of 1; a datetime may run from year to fraction.
  EXPECT_EQ(qualifier_valid(1, dt_qualifier_make(DT_YEAR, DT_DAY, 0)), VAL_E_QUALIFIER);
  EXPECT_EQ(qualifier_valid(0, dt_qualifier_make(DT_YEAR, DT_FRACTION5, 0)), 0);
  // The head stays C7 although six pairs follow: the exponent counts places down to the second, so
  // a shorter qualifier does not shift the fields.
  EXPECT_EQ(store(tqtest::text_value("2024-06-01 10:11"), SQL_DATETIME,
                  dt_qualifier_make(DT_YEAR, DT_MINUTE, 0)),
            "C7 14 18 06 01 0A 0B");
  store(tqtest::text_value("2024-13-01"), SQL_DATETIME, dt_qualifier_make(DT_YEAR, DT_DAY, 0), &rc);
  EXPECT_EQ(rc, DT_E_FIELD);
}

// An empty text is an empty value for CHAR columns, NOT NULL or not.
TEST(StoredForm, EmptyTextIsAnEmptyCharValue) {
  // Starts at -1 so that the 0 checked below must have come from store.
  int rc = -1;
  EXPECT_EQ(store(tqtest::text_value(""), SQL_CHAR, 3, &rc), "20 20 20");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(store(tqtest::text_value(""), SQL_CHAR | SQL_NOTNULL, 3, &rc), "20 20 20");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(store(tqtest::text_value("", SQL_VARCHAR), SQL_VARCHAR | SQL_NOTNULL, 3, &rc),
            "00 EE EE EE");
  EXPECT_EQ(rc, 0);
}

// Judges by the lead byte alone, so it must be called at the start of a character with at least
// one byte there. Returns -1 when the character runs past len, and does not check the bytes that
// follow.
int utf8_length(const char* text, size_t len) {
  unsigned char c = static_cast<unsigned char>(text[0]);
  int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return static_cast<size_t>(n) <= len ? n : -1;
}

TEST(StoredForm, CutMultibyteCharacterBecomesBlanks) {
  types_locale_ops ops = *types_locale_c();
  ops.char_length = utf8_length;
  types_locale_set(&ops);
  // The two-byte character would be split after its first byte C3, so a blank takes that place. In
  // the VARCHAR below the blank counts, and the length stays 2.
  EXPECT_EQ(store(tqtest::text_value("a\xC3\xA9z"), SQL_CHAR, 2), "61 20");
  EXPECT_EQ(store(tqtest::text_value("a\xC3\xA9z", SQL_VARCHAR), SQL_VARCHAR, 2), "02 61 20");
  EXPECT_EQ(store(tqtest::text_value("a\xC3\xA9z"), SQL_CHAR, 3), "61 C3 A9");
  types_locale_set(nullptr);
}

TEST(StoredForm, ReaderIsBounded) {
  typed_value v;
  const uint8_t four[4] = {0, 0, 0, 1};
  EXPECT_NE(value_from_stored(four, 3, SQL_INTEGER, 0, &v), 0);
  EXPECT_NE(value_from_stored(four, 4, SQL_FLOAT, 0, &v), 0);
  const uint8_t vc[3] = {9, 'a', 'b'};  // length byte beyond the bytes there
  // With no maximum given, the length 9 is checked against the two bytes present and refused; with
  // a maximum of 2 the next call cuts it to what is there.
  EXPECT_NE(value_from_stored(vc, 3, SQL_VARCHAR, 0, &v), 0);
  ASSERT_EQ(value_from_stored(vc, 3, SQL_VARCHAR, 2, &v), 0);  // cut to the maximum
  EXPECT_EQ(v.v.text.len, 2);
  // 0xAA is 170, outside the 0 to 99 a pair can hold.
  const uint8_t bad_pair[3] = {0xC1, 0xAA, 0x00};
  EXPECT_NE(value_from_stored(bad_pair, 3, SQL_DECIMAL, 0x0300, &v), 0);
  const uint8_t odd[1] = {0};
  ASSERT_EQ(value_from_stored(odd, 1, 9, 0, &v), 0);  // code 9: nothing read
}

TEST(BlobDesc, WireFormFieldByField) {
  blob_desc d;
  // The fields get differing bytes so that a swapped or shifted one shows. On the wire they lie at
  // offsets 0 (head), 4 (body), 32 (flags) and 40 (tail), 56 bytes in all.
  d.head[0] = 0x0102;
  d.head[1] = -2;
  for (int i = 0; i < 7; i++) d.body[i] = 0x10203040 + i;
  d.flags[0] = 0x0506;
  d.flags[1] = 0x0011;
  d.flags[2] = 0x0708;
  d.flags[3] = 0x090A;
  for (int i = 0; i < 4; i++) d.tail[i] = -1 - i;
  uint8_t w[56];
  blob_desc_to_wire(&d, w);
  EXPECT_EQ(hex(w, 4), "01 02 FF FE");
  EXPECT_EQ(hex(w + 4, 8), "10 20 30 40 10 20 30 41");
  EXPECT_EQ(hex(w + 28, 4), "10 20 30 46");
  EXPECT_EQ(hex(w + 32, 8), "05 06 00 11 07 08 09 0A");
  EXPECT_EQ(hex(w + 40, 16), "FF FF FF FF FF FF FF FE FF FF FF FD FF FF FF FC");
  blob_desc back;
  blob_desc_from_wire(w, &back);
  // Comparing raw memory works because the fields add up to the struct's 56 bytes, leaving no
  // padding.
  EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);

  typed_value v;
  // flags[1] was set to 0x0011, whose bit 0 marks a null, so the same bytes read as a null TEXT.
  ASSERT_EQ(value_from_stored(w, sizeof w, SQL_TEXT, 0, &v), 0);
  EXPECT_EQ(v.indicator, -1);  // bit 0 of the fourth short
  typed_value null = tqtest::null_value(SQL_BYTE);
  uint8_t out[56];
  ASSERT_EQ(value_to_stored(&null, out, SQL_BYTE, 0), 0);
  EXPECT_EQ(hex(out + 32, 4), "00 00 00 01");
  EXPECT_EQ(sizeof(typed_value), 64u);
  EXPECT_EQ(sizeof(blob_desc), 56u);
}

TEST(FloatBytes, LittleEndianAtAnyAlignment) {
  uint8_t buf[13];
  double_store(1.0, buf + 1);
  EXPECT_EQ(hex(buf + 1, 8), "00 00 00 00 00 00 F0 3F");
  EXPECT_EQ(double_load(buf + 1), 1.0);
  // Overwrites the middle of the double stored above, which is fine because that one has already
  // been checked.
  float_store(-2.0, buf + 3);
  EXPECT_EQ(hex(buf + 3, 4), "00 00 00 C0");
  EXPECT_EQ(float_load(buf + 3), -2.0);
  int null = 0;
  double_store_nullable(5, buf + 1, 1);
  EXPECT_EQ(double_load_nullable(buf + 1, &null), 0.0);
  EXPECT_EQ(null, 1);
  // null is still 1 from the call before, so the 0 expected below shows that loading a value
  // clears it.
  float_store_nullable(5, buf + 5, 0);
  EXPECT_EQ(float_load_nullable(buf + 5, &null), 5.0);
  EXPECT_EQ(null, 0);
}

TEST(HostNull, PatternsByHostType) {
  uint8_t area[32];
  // A nonzero fill makes sure the patterns below were really written.
  std::memset(area, 0x55, sizeof area);
  ASSERT_EQ(value_set_null(101, area), 0);
  int16_t s;
  std::memcpy(&s, area, 2);
  EXPECT_EQ(s, -32768);
  ASSERT_EQ(value_set_null(SQL_DATE, area), 0);
  int32_t i;
  std::memcpy(&i, area, 4);
  EXPECT_EQ(i, INT32_MIN);
  ASSERT_EQ(value_set_null(SQL_FLOAT, area), 0);
  EXPECT_EQ(hex(area, 8), "FF FF FF FF FF FF FF FF");
  ASSERT_EQ(value_set_null(SQL_CHAR, area), 0);
  EXPECT_EQ(area[0], 0);
  datetime_value dt;
  // The qualifier is set beforehand because nulling a DATETIME must keep it: the host variable's
  // own qualifier survives and the decimal's sign becomes the null mark.
  dt.qualifier = 0x0E0A;
  std::memcpy(area, &dt, sizeof dt);
  ASSERT_EQ(value_set_null(SQL_DATETIME, area), 0);
  std::memcpy(&dt, area, sizeof dt);
  EXPECT_EQ(dt.qualifier, 0x0E0A);
  EXPECT_EQ(dt.dec.sign, DECIMAL_SIGN_NULL);
}

TEST(ValueConvert, TypedConversions) {
  tqtest::ScopedEnv env;
  env.unset("DBMONEY");
  typed_value v = tqtest::decimal_text_value("-7.9");
  // Conversion cuts towards zero; rounding would give -8.
  EXPECT_EQ(value_to_int(&v), -7);
  EXPECT_EQ(value_to_smallint(&v), -7);
  EXPECT_EQ(value_to_double(&v), -7.9);
  v = tqtest::text_value("1.5e2");
  EXPECT_EQ(value_to_double(&v), 150.0);
  int null = 0;
  v = tqtest::text_value("  ");
  EXPECT_EQ(value_to_double_nullable(&v, &null), 0.0);
  EXPECT_EQ(null, 1);
  v = tqtest::int_value(-32768, SQL_SMALLINT);
  // -32768 is the SMALLINT null pattern, so as a value it is out of range. The return value alone
  // cannot tell the two apart; the status does.
  EXPECT_EQ(value_to_smallint(&v), -32768);
  EXPECT_EQ(types_status_get(), VAL_E_SMALLINT);
  typed_value blob = tqtest::null_value(SQL_TEXT);
  blob.indicator = 0;
  blob.v.blob.flags[1] = 0;
  EXPECT_EQ(value_to_int(&blob), INT32_MIN);
  EXPECT_EQ(types_status_get(), VAL_E_BLOB);
  decimal_value d;
  EXPECT_EQ(value_to_decimal(&blob, &d), VAL_E_BLOB);
  typed_value iv;
  value_init(&iv, SQL_INTERVAL);
  iv.indicator = 0;
  value_to_double(&iv);
  EXPECT_EQ(types_status_get(), VAL_E_CONVERT);
  // A DECIMAL becomes an interval's digits as they are.
  typed_value dec = tqtest::decimal_text_value("5030000");
  interval_value out;
  // The digits are read in pairs from the seconds up: 5|03|00|00 is 5 days, 3 hours, and the
  // qualifier keeps day and hour.
  ASSERT_EQ(value_to_interval(&dec, &out, dt_qualifier_make(DT_DAY, DT_HOUR, 3)), 0);
  char buf[16];
  interval_to_text(&out, buf, sizeof buf);
  EXPECT_STREQ(buf, "   5 03");
}

}  // namespace
