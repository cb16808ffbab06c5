// Host variables as values: type maps, NULL patterns, conversions both
// ways, indicators in host variables of any type, bind items on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/types/display.h"
#include "sql/blob_locator.h"
#include "sql/conn.h"
#include "sql/host_values.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "tests/sql/fake_server.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Sizes the item first, then encodes into a buffer of exactly that size. The encoder must return
// the same count, so each test that calls this also checks that sizing and encoding agree.
Bytes bind(const typed_value& v, int as_decimal = 0) {
  int n = sql_bind_item_size(&v, as_decimal);
  EXPECT_GE(n, 0);
  Bytes out(static_cast<size_t>(n > 0 ? n : 0));
  EXPECT_EQ(sql_bind_item_encode(&v, as_decimal, out.data(), n), n);
  return out;
}

// Runs the host-to-value conversion under test. A failed conversion is recorded as a non-fatal
// failure and the value is still returned, so refusals are tested by calling sql_hostvar_to_value
// directly.
typed_value host_value(const void* data, int type, int length, const short* ind = nullptr) {
  typed_value v;
  EXPECT_EQ(sql_hostvar_to_value(data, type, &v, length, ind), 0);
  return v;
}

// Builds a SQL_CHAR value by hand, without the host conversion. The indicator is set to 0 because
// value_init leaves the value NULL. The text is borrowed, not copied, so it must outlive the
// value, and trailing blanks count in its length.
typed_value char_value(const char* text) {
  typed_value v;
  value_init(&v, SQL_CHAR);
  v.indicator = 0;
  v.v.blob.flags[1] = 0;
  v.v.text.ptr = text;
  v.v.text.len = static_cast<uint16_t>(strlen(text));
  return v;
}

TEST(TypeMaps, HostToSqlAndBack) {
  const int host[] = {100, 101, 102, 103, 104, 105, 106, 107, 108,
                      109, 110, 111, 112, 113, 114, 115, 116};
  // Runs parallel to host[]: 103 is at index 3 and maps to 2. The -1 belongs to 106, which has no
  // SQL type.
  const int sql[] = {0, 1, 2, 2, 4, 3, -1, 5, 0, 0, 7, 8, 10, 11, 13, 14, 11};
  for (size_t i = 0; i < std::size(host); i++)
    EXPECT_EQ(sql_ctype_to_sqltype(host[i]), sql[i]) << host[i];
  // Indexed by SQL type 0 to 16. The way back is not an exact inverse: 102 and 103 both map to 2,
  // which returns as 103, and 116 maps to 11, which returns as 113.
  const int back[] = {100, 101, 103, 105, 104, 107, 103, 110, 111,
                      -1,  112, 113, 113, 114, 115, 100, 114};
  for (int t = 0; t <= 16; t++) {
    EXPECT_EQ(sql_sqltype_to_ctype(t), back[t]) << t;
    // A SQL type code given in place of a host type passes through unchanged.
    EXPECT_EQ(sql_ctype_to_sqltype(t), t);
  }
  EXPECT_EQ(sql_ctype_to_sqltype(50), -1);
  EXPECT_EQ(sql_ctype_to_sqltype(200), -1);
  // The two directions treat an unknown code differently: 50 comes back as 50 here, but as -1 from
  // sql_ctype_to_sqltype.
  EXPECT_EQ(sql_sqltype_to_ctype(50), 50);
  // The not-null flag has to be masked off before the lookup, or the flagged type would match no
  // entry.
  EXPECT_EQ(sql_ctype_to_sqltype(static_cast<int>(SQL_HOST_SHORT) | SQLVAR_NOTNULL), SQL_SMALLINT);
}

TEST(NullPatterns, EachHostTypeHasOne) {
  short s = -32768;
  int32_t l = INT32_MIN;
  unsigned char ff[8];
  memset(ff, 0xFF, sizeof ff);
  decimal_value d;
  decimal_set_null(&d);
  datetime_value dt{};
  // A NULL datetime is marked in its decimal part; the rest of the struct stays zero.
  decimal_set_null(&dt.dec);
  blob_locator loc{};
  loc.null_word = -1;
  EXPECT_TRUE(sql_hostvar_is_null(101, &s));
  EXPECT_TRUE(sql_hostvar_is_null(103, &l));
  EXPECT_TRUE(sql_hostvar_is_null(102, &l));
  EXPECT_TRUE(sql_hostvar_is_null(110, &l));
  EXPECT_TRUE(sql_hostvar_is_null(104, ff));
  EXPECT_TRUE(sql_hostvar_is_null(105, ff));
  EXPECT_TRUE(sql_hostvar_is_null(107, &d));
  EXPECT_TRUE(sql_hostvar_is_null(111, &d));
  EXPECT_TRUE(sql_hostvar_is_null(112, &dt));
  EXPECT_TRUE(sql_hostvar_is_null(113, &loc));
  EXPECT_TRUE(sql_hostvar_is_null(100, ""));
  EXPECT_TRUE(sql_hostvar_is_null(SQL_CHAR, ""));
  // Host type 106 has no NULL pattern, so even bytes that are NULL for 104 and 105 read as a
  // value.
  EXPECT_FALSE(sql_hostvar_is_null(106, ff));
  s = 0;
  EXPECT_FALSE(sql_hostvar_is_null(101, &s));
  EXPECT_FALSE(sql_hostvar_is_null(100, "a"));
}

TEST(HostToValue, LengthWordsAndTypes) {
  short s = 12;
  int32_t l = 7;
  typed_value v = host_value(&s, 101, 0);
  EXPECT_EQ(v.type, SQL_SMALLINT);
  // The host length passed in is 0, so the length word comes from the type alone. A decimal
  // differs: its 0x0802 below is the caller's word, kept as given.
  EXPECT_EQ(v.length, 0x0500);
  EXPECT_EQ(v.v.integer, 12);
  v = host_value(&l, 102, 0);
  EXPECT_EQ(v.type, SQL_INTEGER);
  EXPECT_EQ(v.length, 0x0A00);
  v = host_value(&l, 110, 0);
  EXPECT_EQ(v.type, SQL_DATE);
  EXPECT_EQ(v.length, 0x0A00);
  decimal_value d;
  decimal_from_long(1234, &d);
  v = host_value(&d, 107, 0x0802);
  EXPECT_EQ(v.type, SQL_DECIMAL);
  EXPECT_EQ(v.length, 0x0802);
  v = host_value(&l, SQL_INTEGER, 0);
  EXPECT_EQ(v.type, SQL_INTEGER);
}

TEST(HostToValue, CharacterLengthsByHostType) {
  const char text[] = "abcdef";
  // Only some character hosts heed the given length. Type 100 takes 3 as given and measures the
  // string when the length is 0; 108 takes its 4. Types 114 and 109 go by the terminator, giving 6
  // whether told 20 or 2.
  EXPECT_EQ(host_value(text, 100, 3).v.text.len, 3);
  EXPECT_EQ(host_value(text, 100, 0).v.text.len, 6);
  EXPECT_EQ(host_value(text, 114, 20).v.text.len, 6);
  EXPECT_EQ(host_value(text, 108, 4).v.text.len, 4);
  EXPECT_EQ(host_value(text, 109, 2).v.text.len, 6);
  EXPECT_EQ(host_value(text, SQL_NCHAR, 0).type, SQL_NCHAR);
}

TEST(HostToValue, NullFromPatternOrIndicator) {
  short s = -32768;
  typed_value v = host_value(&s, 101, 0);
  EXPECT_TRUE(value_is_null(&v));
  int32_t l = 5;
  short ind = -1;
  // 5 is not the NULL pattern of a long, so only the negative indicator can make this value NULL.
  v = host_value(&l, 103, 0, &ind);
  EXPECT_TRUE(value_is_null(&v));
  blob_locator loc{};
  loc.null_word = -1;
  v = host_value(&loc, 113, 0);
  EXPECT_TRUE(value_is_null(&v));
  // The locator's sql_type was left at zero, and the value still gets a definite type, SQL_BYTE.
  EXPECT_EQ(v.type, SQL_BYTE);
}

TEST(HostToValue, RefusesWhatIsNoHostValue) {
  typed_value v;
  int32_t l = 0;
  EXPECT_EQ(sql_hostvar_to_value(&l, 200, &v, 0, nullptr), -1);
  EXPECT_EQ(sql_hostvar_to_value(&l, 99, &v, 0, nullptr), -1);
  decimal_value d{};
  d.sign = 1;
  // A digit-pair count outside the range is refused on both sides, 17 above and -2 below, and for
  // both decimal host types, 107 and 111.
  d.count = 17;
  EXPECT_EQ(sql_hostvar_to_value(&d, 107, &v, 0, nullptr), -1);
  d.count = -2;
  EXPECT_EQ(sql_hostvar_to_value(&d, 111, &v, 0, nullptr), -1);
  sqlvar var{};
  var.type = 201;
  var.data = reinterpret_cast<char*>(&l);
  EXPECT_EQ(sql_sqlvar_to_value(&var, &v), -1);
}

TEST(HostToValue, AnIndicatorHeldInAnotherHostType) {
  int32_t l = 5;
  int32_t ind = -1;
  sqlvar var{};
  var.type = 103;
  var.data = reinterpret_cast<char*>(&l);
  // The indicator is described by its own type, length and pointer, so it is read as a four-byte
  // long. The plain short indicator of the sqlvar stays null.
  var.ind_type = 103;
  var.ind_length = 4;
  var.ind_data = reinterpret_cast<char*>(&ind);
  typed_value v;
  ASSERT_EQ(sql_sqlvar_to_value(&var, &v), 0);
  EXPECT_TRUE(value_is_null(&v));
  ind = 0;
  ASSERT_EQ(sql_sqlvar_to_value(&var, &v), 0);
  EXPECT_FALSE(value_is_null(&v));
  var.ind_length = 0;  // no length: indicator 0
  ind = -1;
  ASSERT_EQ(sql_sqlvar_to_value(&var, &v), 0);
  EXPECT_FALSE(value_is_null(&v));
}

TEST(BindItem, ShortMinimumIsBoundAsNull) {
  short s = -32768;
  // A NULL item ends after its six header bytes: type 1, indicator 0xFFFF and a zero length word.
  // The 0x0500 that a SMALLINT normally carries is not sent, and no data follows.
  EXPECT_EQ(bind(host_value(&s, 101, 0)), (Bytes{0, 1, 0xFF, 0xFF, 0, 0}));
}

TEST(BindItem, LongIsTypeTwoWithItsLengthWord) {
  int32_t l = 0x01020304;
  // The item is laid out as type, indicator, length word and data, each with its high byte first:
  // 2, 0, 0x0A00, then the four bytes of the long.
  EXPECT_EQ(bind(host_value(&l, 103, 0)), (Bytes{0, 2, 0, 0, 0x0A, 0, 1, 2, 3, 4}));
}

TEST(BindItem, CharacterValuesAreCountedAndPadded) {
  // Character data has a two-byte count in front and is padded to an even size. "abc" has count 3
  // and gets one zero byte, which the count leaves out; "ab" is already even and gets none.
  EXPECT_EQ(bind(host_value("abc", 100, 0)), (Bytes{0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 0}));
  EXPECT_EQ(bind(host_value("ab", 114, 0)), (Bytes{0, 13, 0, 0, 0, 0, 0, 2, 'a', 'b'}));
}

TEST(BindItem, FloatGoesAsDecimalWhenAsked) {
  double d = 1.5;
  typed_value v = host_value(&d, 105, 0);
  Bytes native = bind(v, 0);
  // The native form is the six header bytes plus the eight bytes of the double.
  ASSERT_EQ(native.size(), 6u + 8u);
  EXPECT_EQ(native[1], SQL_FLOAT);
  Bytes dec = bind(v, 1);
  EXPECT_EQ(dec[1], SQL_DECIMAL);
  // 1.5 = 0.01 50 x 100^1: exponent byte 0xC1, pairs 1 and 50.
  EXPECT_EQ(Bytes(dec.begin() + 6, dec.end()), (Bytes{0, 3, 0xC1, 1, 50, 0}));
}

TEST(BindItem, ADecimalWithABadDigitCountIsSentAsNull) {
  typed_value v;
  value_init(&v, SQL_DECIMAL);
  v.indicator = 0;
  v.v.dec.sign = 1;
  // The count is planted by hand because the conversion from a host variable refuses it. The
  // encoder then leaves the indicator at 0 and sends a one-byte decimal of zero plus its pad byte,
  // so the NULL is in the data and not in the header.
  v.v.dec.count = 20;
  v.length = 0x1000;
  EXPECT_EQ(bind(v), (Bytes{0, 5, 0, 0, 0x10, 0, 0, 1, 0, 0}));
}

TEST(BindItem, ABlobSendsAZeroDescriptorWithTheServerFlag) {
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.sql_type = SQL_TEXT;
  loc.flags = LOC_SERVER_FLAG;
  Bytes b = bind(host_value(&loc, 113, 0));
  ASSERT_EQ(b.size(), 6u + 56u);
  EXPECT_EQ(b[1], SQL_TEXT);
  // The fourth short of the descriptor sits after two shorts and seven ints.
  EXPECT_EQ(b[6 + 4 + 28 + 2], 0);
  // Offset 41 is the low byte of that short. With the 0 before it, it reads 0x0010, the flag
  // carried over from the locator.
  EXPECT_EQ(b[6 + 4 + 28 + 3], 0x10);
}

TEST(BindItem, ShortRoomIsRefused) {
  int32_t l = 1;
  typed_value v = host_value(&l, 103, 0);
  unsigned char out[4];
  // The item needs ten bytes, six of header and four of data, and only four are offered.
  EXPECT_EQ(sql_bind_item_encode(&v, 0, out, sizeof out), -1);
}

// One conversion of a text to a character host. Expected strings that hold a NUL are built with an
// explicit length, since a plain literal would end at it. The indicator is the full source length
// when text was cut, otherwise 0.
struct CharCase {
  const char* value;
  int host_type;
  int host_length;
  std::string expected;  // bytes written (fixchar: no NUL)
  short indicator;
  int status;
};
class ValueToCharHost : public ::testing::TestWithParam<CharCase> {};

TEST_P(ValueToCharHost, WidthCutPadAndTerminator) {
  const CharCase& c = GetParam();
  typed_value v = char_value(c.value);
  char buf[32];
  // The filler shows which bytes were left alone: the case for host type 108 expects "ab  #",
  // which proves that nothing was written past its four bytes. The 99 in ind likewise shows that
  // the indicator is really stored.
  memset(buf, '#', sizeof buf);
  short ind = 99;
  EXPECT_EQ(sql_value_to_hostvar(&v, buf, c.host_type, c.host_length, &ind), c.status);
  EXPECT_EQ(std::string(buf, c.expected.size()), c.expected);
  EXPECT_EQ(ind, c.indicator);
}

// Type 109 drops trailing blanks, so an all-blank text becomes empty. Type 100 pads to its width
// less one and adds a NUL: in width 5, "ab" becomes "ab" with two blanks, and ten letters are cut
// to four with indicator 10. Width 1 has room only for the NUL and is an error. Type 114 adds a
// NUL without padding.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueToCharHost,
    ::testing::Values(CharCase{"abc   ", 109, 10, std::string("abc\0", 4), 0, 0},
                      CharCase{"abcdefghij", 100, 5, std::string("abcd\0", 5), 10, 0},
                      CharCase{"ab", 100, 5, std::string("ab  \0", 5), 0, 0},
                      CharCase{"abc", 100, 1, std::string("\0", 1), 0, HOST_E_TOO_SHORT},
                      CharCase{"ab", 108, 4, "ab  #", 0, 0},
                      CharCase{"ab", 114, 6, std::string("ab\0", 3), 0, 0},
                      CharCase{"      ", 109, 8, std::string("\0", 1), 0, 0}));

TEST(ValueToHost, NumbersIntoCharacterHosts) {
  int32_t l = 12345;
  typed_value v = host_value(&l, 103, 0);
  char buf[16];
  short ind = 0;
  EXPECT_EQ(sql_value_to_hostvar(&v, buf, 109, sizeof buf, &ind), 0);
  EXPECT_STREQ(buf, "12345");
  EXPECT_EQ(ind, 0);
  char small[4];
  // "12345" and its NUL need six bytes. A number that does not fit is an error, unlike text, which
  // is cut with status 0.
  EXPECT_NE(sql_value_to_hostvar(&v, small, 109, sizeof small, &ind), 0);
  EXPECT_EQ(ind, 1);
}

TEST(ValueToHost, NullStoresThePatternAndIndicator) {
  typed_value v;
  // A freshly initialised value is NULL, so no indicator has to be set. The host then gets both
  // signs of it, its own pattern and indicator -1.
  value_init(&v, SQL_INTEGER);
  int32_t l = 0;
  short ind = 0;
  EXPECT_EQ(sql_value_to_hostvar(&v, &l, 103, 4, &ind), 0);
  EXPECT_EQ(l, INT32_MIN);
  EXPECT_EQ(ind, -1);
  char text[4] = "xyz";
  EXPECT_EQ(sql_value_to_hostvar(&v, text, 100, 4, &ind), 0);
  EXPECT_EQ(text[0], '\0');
}

TEST(ValueToHost, FloatRange) {
  // A float reaches about 3.4e38, and its smallest nonzero magnitude is about 1.4e-45. 1e39 is too
  // large and 1e-46 would silently become 0; both are refused.
  double big = 1e39, tiny = 1e-46, ok = 2.5;
  float f = 0;
  typed_value vbig = host_value(&big, 105, 0), vtiny = host_value(&tiny, 105, 0),
              vok = host_value(&ok, 105, 0);
  EXPECT_EQ(sql_value_to_hostvar(&vbig, &f, 104, 4, nullptr), HOST_E_FLOAT_RANGE);
  EXPECT_EQ(sql_value_to_hostvar(&vtiny, &f, 104, 4, nullptr), HOST_E_FLOAT_RANGE);
  EXPECT_EQ(sql_value_to_hostvar(&vok, &f, 104, 4, nullptr), 0);
  EXPECT_EQ(f, 2.5f);
}

TEST(ValueToHost, LocatorsAndFileNamesTakeOnlyTheirKinds) {
  int32_t l = 3;
  typed_value num = host_value(&l, 103, 0);
  blob_locator loc{};
  EXPECT_EQ(sql_value_to_hostvar(&num, &loc, 113, 0, nullptr), HOST_E_BLOB_TYPE);
  char name[8];
  EXPECT_EQ(sql_value_to_hostvar(&num, name, 116, sizeof name, nullptr), HOST_E_BLOB_TYPE);
  typed_value text = char_value("f.txt");
  EXPECT_EQ(sql_value_to_hostvar(&text, name, 116, sizeof name, nullptr), 0);
  // A file name fills its whole width with blanks and gets no terminator: five letters and three
  // blanks make eight. The eleven letters of the next name are refused, not cut.
  EXPECT_EQ(std::string(name, 8), "f.txt   ");
  typed_value longer = char_value("longer-name");
  EXPECT_EQ(sql_value_to_hostvar(&longer, name, 116, sizeof name, nullptr), HOST_E_TOO_SHORT);
}

TEST(Indicators, ReadAndWriteInHostTypesOfAnyKind) {
  int32_t l = 0;
  EXPECT_EQ(sql_write_indicator(-1, 103, &l, 4), 0);
  EXPECT_EQ(l, -1);
  short s = 0;
  EXPECT_EQ(sql_write_indicator(7, 101, &s, 2), 0);
  EXPECT_EQ(s, 7);
  char text[8];
  EXPECT_EQ(sql_write_indicator(42, 100, text, sizeof text), 0);
  short back = 0;
  EXPECT_EQ(sql_read_indicator(100, text, sizeof text, &back), 0);
  EXPECT_EQ(back, 42);
  // With length 0 the buffer is not read as a number: the result is 0 although the text still
  // holds 42.
  EXPECT_EQ(sql_read_indicator(100, text, 0, &back), 0);
  EXPECT_EQ(back, 0);
  EXPECT_EQ(sql_write_indicator(5, 103, &l, 0), 0);  // no length: nothing
  EXPECT_EQ(l, -1);
}

TEST(Indicators, AnIndicatorThatDoesNotFitIsMinus456) {
  sql_runtime_state();
  char text[2];
  // 1234 needs four digits and the buffer has two bytes. The error is both returned and left in
  // sqlca.
  EXPECT_EQ(sql_write_indicator(1234, 100, text, sizeof text), HOST_E_INDICATOR);
  EXPECT_EQ(sqlca.sqlcode, HOST_E_INDICATOR);
}

TEST(ValueAreas, WidthByTypeAndErrors) {
  sql_runtime* rt = sql_runtime_state();
  void* area = nullptr;
  ASSERT_EQ(sql_alloc_value_area(&area, SQL_CHAR, 10, rt), 0);
  sql_mem_free(area);
  EXPECT_EQ(sql_alloc_value_area(&area, 9, 0, rt), HOST_E_NO_WIDTH);
  // Makes the next allocation fail. It is set back to 0 afterwards so that later allocations are
  // not affected.
  sql_alloc_fail_at(1);
  EXPECT_EQ(sql_alloc_value_area(&area, SQL_INTEGER, 0, rt), HOST_E_NOMEM);
  sql_alloc_fail_at(0);
}

TEST(TextRoom, GrowsInStepsOf512KeepingTheText) {
  sql_runtime* rt = sql_runtime_state();
  ASSERT_EQ(sql_text_room(10, rt), 0);
  EXPECT_EQ(rt->text_buffer_size, 512);
  strcpy(rt->text_buffer, "kept");
  ASSERT_EQ(sql_text_room(1500, rt), 0);
  // 1500 rounds up to 3 x 512 = 1536. The later request for 100 does not shrink the buffer.
  EXPECT_EQ(rt->text_buffer_size, 1536);
  EXPECT_STREQ(rt->text_buffer, "kept");
  ASSERT_EQ(sql_text_room(100, rt), 0);
  EXPECT_EQ(rt->text_buffer_size, 1536);
}

TEST(HostLength, CharacterTypesTakeTheirOwnOthersTheirWidth) {
  EXPECT_EQ(sql_host_length(100, 17), 17);
  EXPECT_EQ(sql_host_length(SQL_VARCHAR, 9), 9);
  // The 99 is ignored because a short has a fixed width. Type 106 has no width at all and gives 0.
  EXPECT_EQ(sql_host_length(101, 99), 2);
  EXPECT_EQ(sql_host_length(SQL_INTEGER, 99), 4);
  EXPECT_EQ(sql_host_length(107, 0), static_cast<int>(sizeof(decimal_value)));
  EXPECT_EQ(sql_host_length(113, 0), static_cast<int>(sizeof(blob_locator)));
  EXPECT_EQ(sql_host_length(106, 5), 0);
}

}  // namespace

namespace {

TEST(BindHostvar, WritesTheItemIntoTheStreamAndCountsBlobInputs) {
  sqltest::FakeServer& server = sqltest::install_fake_server();
  sql_runtime* rt = sqltest::connected_runtime();
  ASSERT_NE(rt, nullptr);
  int32_t l = 7;
  ASSERT_EQ(sql_bind_hostvar(&l, 103, 4, nullptr, rt), 0);
  EXPECT_EQ(server.sent, (Bytes{0, 2, 0, 0, 0x0A, 0, 0, 0, 0, 7}));
  blob_locator loc{};
  loc.sql_type = SQL_BYTE;
  ASSERT_EQ(sql_bind_hostvar(&loc, 113, 0, nullptr, rt), 0);
  short negative = -1;
  ASSERT_EQ(sql_bind_hostvar(&loc, 113, 0, &negative, rt), 0);
  ASSERT_EQ(sql_bind_hostvar("data.bin", 116, 0, nullptr, rt), 0);
  ASSERT_EQ(sql_bind_hostvar("", 116, 0, nullptr, rt), 0);
  // Two of the four blob binds count, the locator without an indicator and the name "data.bin".
  // The locator with a negative indicator and the empty name are NULL and have no data to send
  // later.
  EXPECT_EQ(rt->pending_blobs, 2);
}

TEST(BindHostvar, FloatsGoAsDecimalOnAConnectionThatAsksForIt) {
  sqltest::FakeServer& server = sqltest::install_fake_server();
  sql_runtime* rt = sqltest::connected_runtime();
  // This connection flag has the same effect as as_decimal = 1 in the encoder, and it must be set
  // before the bind.
  rt->current->db_flags[CONN_FLAG_FLOAT_DECIMAL] = 1;
  float f = 1.5f;
  ASSERT_EQ(sql_bind_hostvar(&f, 104, 4, nullptr, rt), 0);
  ASSERT_GE(server.sent.size(), 2u);
  EXPECT_EQ(server.sent[1], SQL_DECIMAL);
}

// A value that cannot be sent as it is fails the statement; nothing else
// goes in its place.
TEST(BindHostvar, AnUnknownHostTypeOrAnOutOfRangeDecimalFailsAndSendsNothing) {
  sqltest::FakeServer& server = sqltest::install_fake_server();
  sql_runtime* rt = sqltest::connected_runtime();
  int32_t l = 7;
  for (int type : {205, 117, 150}) {
    // Clearing sqlca in each round proves that -1260 comes from this bind and is not left from the
    // one before.
    sql_clear_sqlca(rt);
    EXPECT_EQ(sql_bind_hostvar(&l, type, 4, nullptr, rt), -1) << type;
    EXPECT_EQ(sqlca.sqlcode, -1260) << type;
  }
  decimal_value d{};
  d.count = 17;  // more digit pairs than a DECIMAL holds
  d.sign = 1;
  d.exponent = 1;
  for (int type : {107, 111}) {
    sql_clear_sqlca(rt);
    EXPECT_EQ(sql_bind_hostvar(&d, type, sizeof d, nullptr, rt), -1) << type;
    EXPECT_EQ(sqlca.sqlcode, -1260) << type;
  }
  // After five failed binds the stream is still empty, so a value is checked before even its type
  // word is written.
  EXPECT_TRUE(server.sent.empty());
}

TEST(BindItem, AFileNameSendsADescriptorOrNull) {
  typed_value v = host_value("f.bin", 116, 0);
  Bytes b = bind(v);
  EXPECT_EQ(b.size(), 6u + 56u);
  EXPECT_EQ(b[1], SQL_BYTE);
  // The NULL item keeps the type SQL_BYTE but drops the 56-byte descriptor, leaving only the
  // header.
  EXPECT_EQ(bind(host_value("", 116, 0)), (Bytes{0, SQL_BYTE, 0xFF, 0xFF, 0, 0}));
}

TEST(BindValue, WithoutAStreamFails) {
  // No fake server or connection is set up here, so the bind has nowhere to write and must report
  // an error.
  sql_runtime* rt = sql_runtime_state();
  int32_t l = 7;
  EXPECT_EQ(sql_bind_hostvar(&l, 103, 4, nullptr, rt), -1);
  EXPECT_LT(sqlca.sqlcode, 0);
}

}  // namespace

TEST(HostValue, ATextTooLongForAValueIsRefusedNotCut) {
  // The text length is held in 16 bits, where 70000 would wrap to 4464 and pass as a shorter text.
  // 65535 is the largest length that fits, and it is accepted below.
  std::string longer(70000, 'x');
  typed_value v;
  for (int type : {100, 109, 114}) {
    EXPECT_EQ(sql_hostvar_to_value(longer.c_str(), type, &v, 0, nullptr), -1) << type;
  }
  std::string fits(65535, 'y');
  ASSERT_EQ(sql_hostvar_to_value(fits.c_str(), 100, &v, 0, nullptr), 0);
  EXPECT_EQ(v.v.text.len, 65535);
}
