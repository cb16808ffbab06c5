// Column type texts, collength encodings, qualifiers and stored values.
#include <gtest/gtest.h>

#include "server/sql_types.h"
#include "server/value_convert.h"

namespace {

// Checks how the engine describes a column by two numbers, a type code and a collength whose
// layout depends on the type, and how values are fitted to such a column. parse() takes a type
// text through the tokenizer and the type parser and expects no token to be left over. The tests
// compare the numbers, turn them back into texts and widths, and pass values through to_stored,
// which returns the stored value or throws SqlError.
tqs::ColumnType parse(const std::string& text) {
  std::vector<tqs::Token> toks;
  EXPECT_TRUE(tqs::tokenize(text, toks, nullptr));
  tqs::TokenCursor c(text, toks);
  tqs::ColumnType t = tqs::parse_column_type(c);
  EXPECT_TRUE(c.at_end()) << text;
  return t;
}

}  // namespace

TEST(ColumnTypes, EveryTypeTextGivesItsCodeAndLength) {
  // For DECIMAL and MONEY the high byte of collength is the precision and the low byte the scale,
  // with 0xff for a floating decimal: decimal(8,2) is 0x0802 and decimal(12) 0x0cff. VARCHAR has
  // its second number in the high byte and the maximum in the low one, so varchar(100,10) is
  // 0x0a64.
  struct Case {
    const char* text;
    // A qualifier packs the total digits in the high byte, then the first and last unit in four
    // bits each. Year to second has 4 + 5 * 2 = 14 digits from unit 0 to 10, 0x0e0a; interval
    // day(5) to second has 5 + 3 * 2 = 11 from unit 4 to 10, 0x0b4a.
    int coltype, collength;
  } cases[] = {
      {"char(10)", 0, 10},
      {"char", 0, 1},
      {"smallint", 1, 2},
      {"integer", 2, 4},
      {"int", 2, 4},
      {"float", 3, 8},
      {"smallfloat", 4, 4},
      {"real", 4, 4},
      {"decimal(8,2)", 5, 0x0802},
      {"decimal(12)", 5, 0x0cff},
      {"decimal", 5, 0x10ff},
      {"numeric(5)", 5, 0x0500},
      {"serial", 6, 4},
      {"serial(100)", 6, 4},
      {"date", 7, 4},
      {"money", 8, 0x1002},
      {"money(12,2)", 8, 0x0c02},
      {"money(7)", 8, 0x0702},
      {"datetime year to second", 10, 0x0e0a},
      {"datetime year to fraction(3)", 10, 0x110d},
      {"datetime year to fraction", 10, 0x110d},
      {"datetime hour to minute", 10, 0x0468},
      {"datetime fraction to fraction(5)", 10, 0x05cf},
      {"byte", 11, 56},
      {"text", 12, 56},
      {"varchar(100,10)", 13, 0x0a64},
      {"varchar(255)", 13, 255},
      {"interval day(5) to second", 14, 0x0b4a},
      {"interval day(3) to hour", 14, 0x0546},
      {"interval year to month", 14, 0x0602},
      {"interval hour(1) to hour", 14, 0x0166},
      {"nchar(8)", 15, 8},
      {"nvarchar(50)", 16, 50},
      {"character varying(20,2)", 13, 0x0214},
  };
  for (const Case& c : cases) {
    tqs::ColumnType t = parse(c.text);
    EXPECT_EQ(t.coltype, c.coltype) << c.text;
    EXPECT_EQ(t.collength, c.collength) << c.text;
  }
  tqs::ColumnType b = parse("text in blobs1");
  // colmin tells where the blob is kept: 1 for a named blobspace, 0 for the table itself.
  EXPECT_EQ(b.colmin, 1);
  EXPECT_EQ(b.blobspace, "blobs1");
  EXPECT_EQ(parse("byte in table").colmin, 0);
}

TEST(ColumnTypes, BadTypeTextsAreRefused) {
  for (const char* text :
       {"char(0)", "varchar(256)", "varchar(10,11)", "decimal(33)", "decimal(5,6)",
        "datetime second to year", "interval year to day", "interval day(10) to hour",
        "datetime year(2) to day", "datetime year to fraction(6)", "blob", "char(1,2)"}) {
    std::vector<tqs::Token> toks;
    // The tokens must be good, so that the refusal below comes from the type parser.
    ASSERT_TRUE(tqs::tokenize(text, toks, nullptr));
    tqs::TokenCursor c(text, toks);
    EXPECT_THROW(tqs::parse_column_type(c), tqs::SqlError) << text;
  }
}

TEST(ColumnTypes, QualifierTextAndStoredWidth) {
  EXPECT_EQ(tqs::qualifier_text(14, 0x0b4a), "day(5) to second");
  EXPECT_EQ(tqs::qualifier_text(10, 0x110d), "year to fraction(3)");
  // 0x04 is four digits, two for the hour and two for the day. Two is the usual width of a leading
  // day, so the text shows none.
  EXPECT_EQ(tqs::qualifier_text(14, 0x0446), "day to hour");
  EXPECT_EQ(tqs::stored_width(5, 0x0802), 5);   // (8 + 0 + 3) / 2
  EXPECT_EQ(tqs::stored_width(10, 0x0e0a), 8);  // (14 + 0 + 3) / 2
  // One byte more than the maximum of 100; the 10 in the high byte does not count.
  EXPECT_EQ(tqs::stored_width(13, 0x0a64), 101);
  EXPECT_EQ(tqs::stored_width(0, 30), 30);
  EXPECT_EQ(tqs::type_text(13, 0x0a64), "varchar(100,10)");
  EXPECT_EQ(tqs::type_text(5, 0x0cff), "decimal(12)");
}

TEST(StoredValues, ChecksRangesLengthsAndFields) {
  using tqs::Value;
  EXPECT_EQ(tqs::to_stored(Value::text("-32767"), 1, 2, false).i, -32767);
  EXPECT_THROW(tqs::to_stored(Value::integer(32768), 1, 2, false), tqs::SqlError);
  EXPECT_THROW(tqs::to_stored(Value::text("12x"), 2, 4, false), tqs::SqlError);
  EXPECT_THROW(tqs::to_stored(Value::integer(2147483648LL), 2, 4, false), tqs::SqlError);
  EXPECT_THROW(tqs::to_stored(Value::real(1e300), 4, 4, false), tqs::SqlError);
  // The product overflows to infinity, which even the 8-byte float refuses, while 1e300 itself
  // fits.
  EXPECT_THROW(tqs::to_stored(Value::real(1e300 * 1e300), 3, 8, false), tqs::SqlError);
  EXPECT_EQ(tqs::to_stored(Value::real(1e300), 3, 8, false).d, 1e300);
  // A too long character value is cut, except in an ANSI-mode database.
  EXPECT_EQ(tqs::to_stored(Value::text("abcdefg"), 0, 5, false).s, "abcde");
  EXPECT_THROW(tqs::to_stored(Value::text("abcdefg"), 0, 5, true), tqs::SqlError);
  // Only blanks go beyond the three places, so even the ANSI mode accepts the value and drops
  // them.
  EXPECT_EQ(tqs::to_stored(Value::text("abc  "), 13, 3, true).s, "abc");
  // 0x0602 leaves four digits before the point, and 12345.5 has five.
  EXPECT_THROW(tqs::to_stored(Value::text("12345.5"), 5, 0x0602, false), tqs::SqlError);
  EXPECT_EQ(tqs::to_stored(Value::text("02/29/2000"), 7, 4, false).i, tqs::day_number(2000, 2, 29));
  // 1900 was not a leap year, as it divides by 100 but not by 400.
  EXPECT_THROW(tqs::to_stored(Value::text("02/29/1900"), 7, 4, false), tqs::SqlError);
  EXPECT_EQ(tqs::to_stored(Value::text("1999-12-31 23:59:59"), 10, 0x0e0a, false).s,
            "1999-12-31 23:59:59");
  EXPECT_THROW(tqs::to_stored(Value::text("25:00"), 10, 0x0468, false), tqs::SqlError);
  // 0x0424 is month to day; without a year the day is still checked against the month.
  EXPECT_THROW(tqs::to_stored(Value::text("02-30"), 10, 0x0424, false), tqs::SqlError);
  EXPECT_EQ(tqs::to_stored(Value::text("-5 03"), 14, 0x0546, false).s, "-5 03");
  // 0x0546 is day(3) to hour, so a day count of 1234 is one digit too long.
  EXPECT_THROW(tqs::to_stored(Value::text("1234 03"), 14, 0x0546, false), tqs::SqlError);
}

TEST(StoredValues, DayNumbersStartAt1900) {
  EXPECT_EQ(tqs::day_number(1900, 1, 1), 1);
  EXPECT_EQ(tqs::day_number(1899, 12, 31), 0);
  int y, m, d;
  tqs::date_of(tqs::day_number(2000, 2, 29), y, m, d);
  // Packs the three parts into one number, year first, to compare them at once.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
  tqs::date_of(-1, y, m, d);
  // Days before the start count down through zero: 0 is 31 December 1899, and -1 the day before.
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991230);
  EXPECT_EQ(tqs::stored_to_text(tqs::Value::integer(1), 7, 4), "01/01/1900");
}
