// The unload format's row writer over rows described and fetched as the
// runtime leaves them: every character, number, BYTE and TEXT case of the
// format, with and without -X, in single-byte and two-byte code sets.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/types/decimal.h"
#include "base/types/types_seam.h"
#include "tests/support/scoped_env.h"
#include "tests/tqdump/export_fixture.h"
#include "tools/tqdump/blob_temp.h"
#include "tools/tqdump/exp_chars.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/row_binding.h"
#include "tools/tqdump/row_writer.h"

namespace {

using export_test::Column;
using export_test::DescribedRow;
using export_test::ExportTest;
using export_test::MemoryStream;

// A two-byte code set: a lead byte 0x81-0xFE and a trail byte 0x40-0x7E or
// 0x80-0xFE form one printable character; 0x80 and 0xFF begin none.
int twobyte_len(const unsigned char* s, size_t n) {
  // Returns the length of the character at s, 0 for a NUL and -1 where none can be formed from the
  // n bytes given.
  if (n == 0) return -1;
  if (s[0] == 0) return 0;
  if (s[0] < 0x80) return 1;
  if (s[0] == 0x80 || s[0] == 0xFF) return -1;
  // A lead byte alone at the end gives the same -1 as a bad byte, so a caller working in chunks
  // has to decide itself whether more bytes could complete it.
  if (n < 2) return -1;
  unsigned char t = s[1];
  // 0x7F lies between the two ranges: 0x81 0x7C is one character, 0x81 0x7F is none.
  return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE) ? 2 : -1;
}
int twobyte_print(const unsigned char* s, int len) {
  // All two-byte characters count as printable. Of the single bytes, 0x01 does not, which is why
  // -X writes it as \01.
  return len == 2 || (s[0] >= 0x20 && s[0] < 0x7F);
}
int twobyte_min() { return 1; }
int twobyte_max() { return 2; }
// Filled by position; the two length functions share a type, so swapping them would compile
// unnoticed.
const exp_char_ops kTwoByte = {twobyte_len, twobyte_print, twobyte_min, twobyte_max};

class RowWriter : public ExportTest {
 protected:
  // Uses EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
  // that returns a string.
  std::string write(DescribedRow& row) {
    MemoryStream out;
    EXPECT_EQ(write_row(row.get(), out.get()), 0);
    return out.text();
  }
  // One VARCHAR(20) or CHAR(n) column holding value.
  std::string one(short sql_type, short length, const std::string& value) {
    DescribedRow row({{sql_type, length, "c"}});
    EXPECT_EQ(bind_fetch_buffers(row.get()), 0);
    // Has to come after the binding, which provides the buffers, and before the fetch, which puts
    // the value over the fill.
    if (export_settings.hex_escapes) prefill_varchars(row.get());
    export_test::fetch_text(row.at(0), value);
    return write(row);
  }
  // A temp cell holding bytes, written as the runtime writes it.
  void fill_blob(sqlvar& v, const std::string& bytes) {
    *v.indicator = 0;
    // For BYTE and TEXT the column's data is not the value but a locator, whose function pointers
    // take the bytes in.
    blob_locator* loc = reinterpret_cast<blob_locator*>(v.data);
    ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, static_cast<int>(bytes.size())), 0);
    if (!bytes.empty()) {
      ASSERT_EQ(loc->write_fn(loc, bytes.data(), static_cast<int>(bytes.size())),
                static_cast<int>(bytes.size()));
    }
    ASSERT_EQ(loc->close_fn(loc), 0);
  }
  // A member, so it is in place before SetUp runs and lasts through TearDown.
  tqtest::ScopedEnv tmp_{"TMP", ::testing::TempDir()};
};

struct char_case {
  const char* what;
  short sql_type;  // 0 CHAR, 13 VARCHAR
  short length;
  // A std::string with an explicit length where needed, because some values contain a NUL that
  // would end a C string.
  std::string value;
  int hex;
  std::string text;
};

// An empty VARCHAR is written as backslash and blank, since nothing between delimiters already
// means NULL. CHAR loses its padding but keeps one blank when it is all blank. A NUL ends a CHAR
// value without -X, while with -X it is kept as \00.
const char_case kChars[] = {
    {"empty varchar", 13, 20, "", 0, "\\ |\n"},
    {"one blank varchar", 13, 20, " ", 0, " |\n"},
    {"varchar keeps trailing blanks", 13, 20, "ab  ", 0, "ab  |\n"},
    {"char cut to its text", 0, 5, "ab", 0, "ab|\n"},
    {"blank char is one blank", 0, 5, "", 0, " |\n"},
    {"delimiter and backslash", 13, 20, "a|b\\c", 0, "a\\|b\\\\c|\n"},
    {"newline", 13, 20, "a\nb", 0, "a\\\nb|\n"},
    {"-X newline", 13, 20, "a\nb", 1, "a\\0Ab|\n"},
    {"-X control byte", 13, 20, "a\x01z", 1, "a\\01z|\n"},
    {"-X delimiter", 13, 20, "|", 1, "\\||\n"},
    {"-X empty varchar", 13, 20, "", 1, "\\ |\n"},
    {"-X varchar keeps trailing blanks", 13, 20, "ab  ", 1, "ab  |\n"},
    {"-X char with NUL", 0, 5, std::string("a\0b", 3), 1, "a\\00b|\n"},
    {"char with NUL ends before it", 0, 5, std::string("a\0b", 3), 0, "a|\n"},
    {"char starting with NUL", 0, 5, std::string("\0b", 2), 0, " |\n"},
    {"date as its display text", 7, 4, "12/31/1999", 0, "12/31/1999|\n"},
};

class CharCases : public RowWriter, public ::testing::WithParamInterface<char_case> {};

TEST_P(CharCases, Text) {
  const char_case& c = GetParam();
  // Set before one is called, because one looks at it to decide on the prefill.
  export_settings.hex_escapes = c.hex;
  EXPECT_EQ(one(c.sql_type, c.length, c.value), c.text) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Values, CharCases, ::testing::ValuesIn(kChars));

TEST_F(RowWriter, OtherDelimiter) {
  // With ';' as the delimiter, '|' is an ordinary character and goes out without a backslash.
  export_settings_reset(';');
  EXPECT_EQ(one(13, 20, "a;b|c"), "a\\;b|c;\n");
}

TEST_F(RowWriter, NumbersAndNulls) {
  // DECIMAL and MONEY lengths pack two numbers, the digits in the high byte and the scale in the
  // low one: (16 << 8) | 2 is 16 digits with 2 decimals.
  DescribedRow row({{2, 4, "i"},
                    {1, 2, "s"},
                    {6, 4, "n"},
                    {3, 8, "f"},
                    {4, 4, "r"},
                    {5, (16 << 8) | 2, "d"},
                    {5, (5 << 8) | 0, "e"},
                    {8, (8 << 8) | 2, "m"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
  // written directly as one.
  export_test::fetch_long(row.at(0), -2147483647 - 1);
  export_test::fetch_long(row.at(1), 7);
  export_test::fetch_long(row.at(2), 101);
  export_test::fetch_double(row.at(3), 0.1);
  export_test::fetch_float(row.at(4), 0.3f);
  export_test::fetch_decimal(row.at(5), "-12.5");
  export_test::fetch_decimal(row.at(6), "5");
  export_test::fetch_decimal(row.at(7), "1234.5");
  // 0.3 shows that a float is printed with a float's precision; as a double it would show
  // 0.300000012. The 5 comes out as 5.0 although its column has scale 0, and money carries no
  // symbol.
  EXPECT_EQ(write(row), "-2147483648|7|101|0.1|0.3|-12.5|5.0|1234.5|\n");
}

// Short and long DECIMAL values, with small and large exponents: each is
// written with every one of its digits, as a field of 200 bytes gives it.
TEST_F(RowWriter, DecimalsKeepEveryDigit) {
  const char* const texts[] = {"0.05",
                               "-99999999.99",
                               "12345678901234567890123456789012",
                               "0.00000000000000000000000000000000000001",
                               "1234567890123456789012345678901200000000000000000000",
                               "-0.000000000000000000000000000000000000000000000000000000000012345",
                               "7",
                               "100000000000000000000"};
  for (const char* t : texts) {
    // One column description serves all the texts, from long whole numbers to ones with many zeros
    // after the point.
    DescribedRow row({{5, (32 << 8) | 255, "d"}});
    ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
    export_test::fetch_decimal(row.at(0), t);
    decimal_value d;
    ASSERT_EQ(decimal_from_text(t, -1, &d), 0);
    // One byte more than the field, zeroed, so the text ends in a NUL even when all 200 bytes are
    // filled.
    char full[201] = {};
    ASSERT_EQ(decimal_to_fixed(&d, full, 200, -1), 0);
    std::string expected(full, 200);
    // The field is filled up with blanks, which the writer does not put out, so they are cut
    // before comparing.
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(write(row), expected + "|\n") << t;
  }
}

TEST_F(RowWriter, FloatsReadBackToTheSameValue) {
  // Chosen to hurt: thirds need 17 digits to come back exactly, and -5e-324 is the smallest step
  // below zero a double has. The comparison is therefore exact, with no tolerance.
  const double values[] = {1.0 / 3, 2.0 / 3, 1e300, 123456789.123456789, -5e-324, 1e-130, 0.1};
  for (double d : values) {
    DescribedRow row({{3, 8, "f"}});
    ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
    export_test::fetch_double(row.at(0), d);
    std::string text = write(row);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(strtod(text.c_str(), nullptr), d) << text;
  }
  // 16777217 is 2^24 + 1, which a float cannot hold, so the value tested is already the rounded
  // 16777216. The last one is the smallest normal float.
  const float floats[] = {1.0f / 3, 16777217.0f, 3.4e38f, 1.17549435e-38f};
  for (float f : floats) {
    DescribedRow row({{4, 4, "r"}});
    ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
    export_test::fetch_float(row.at(0), f);
    std::string text = write(row);
    // Parsed by strtof, so the text is rounded straight to float and not first to double.
    EXPECT_EQ(strtof(text.c_str(), nullptr), f) << text;
  }
}

TEST_F(RowWriter, MoneyTakesTheMoneySeparator) {
  tqtest::ScopedEnv env("DBMONEY", "DM,");
  // The thread keeps its number settings once loaded; clearing the flag makes it read the new
  // DBMONEY.
  tqtypes::thread_state().numbers.loaded = 0;
  DescribedRow row({{8, (8 << 8) | 2, "m"}, {5, (8 << 8) | 2, "d"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  export_test::fetch_decimal(row.at(0), "5");
  export_test::fetch_decimal(row.at(1), "5");
  std::string text = write(row);
  // Only the separator comes from DBMONEY: 5 is written as 5,0, and the symbol DM stays out.
  EXPECT_EQ(text.substr(0, text.find('|')), "5,0");
  EXPECT_EQ(text.find('$'), std::string::npos);
  EXPECT_EQ(text.find("DM"), std::string::npos);
}

TEST_F(RowWriter, AllNullRowIsOnlyDelimiters) {
  DescribedRow row({{2, 4, "i"},
                    {13, 20, "v"},
                    {0, 5, "c"},
                    {5, 0x1002, "d"},
                    {11, 56, "b"},
                    {12, 56, "t"},
                    {3, 8, "f"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  for (int c = 0; c < 7; c++) export_test::fetch_null(row.at(c));
  // Seven columns give seven delimiters, because the last field is ended by one too.
  EXPECT_EQ(write(row), "|||||||\n");
}

TEST_F(RowWriter, ByteIsHexAndItsTempFileGoes) {
  DescribedRow row({{11, 56, "b"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  // The length is given because the value starts with a NUL.
  fill_blob(row.at(0), std::string("\x00\xFF\x10|\n", 5));
  // Copied before the write, which is expected to do away with the file and may change the cell.
  std::string name = reinterpret_cast<blob_temp_cell*>(row.at(0).data)->name;
  // Two digits per byte, so the delimiter and the newline in the value become 7C and 0A and need
  // no backslash.
  EXPECT_EQ(write(row), "00FF107C0A|\n");
  EXPECT_NE(access(name.c_str(), F_OK), 0);
}

TEST_F(RowWriter, EmptyByteAndText) {
  DescribedRow row({{11, 56, "b"}, {12, 56, "t"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  fill_blob(row.at(0), "");
  fill_blob(row.at(1), "");
  // The same text as two NULLs. Unlike VARCHAR, empty BYTE and TEXT values have no mark of their
  // own.
  EXPECT_EQ(write(row), "||\n");
}

TEST_F(RowWriter, TextEscapesAndKeepsNulBytes) {
  export_settings.hex_escapes = 1;  // -X never hex-escapes TEXT
  DescribedRow row({{12, 56, "t"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  fill_blob(row.at(0), std::string("a|b\\c\nd\0e\x01", 10));
  // The 10 bytes gain three backslashes, for the delimiter, the backslash and the newline, and
  // then the closing delimiter and newline: 15. The NUL and 0x01 pass through unchanged.
  EXPECT_EQ(write(row), std::string("a\\|b\\\\c\\\nd\0e\x01|\n", 15));
}

TEST_F(RowWriter, LongTextAcrossChunks) {
  DescribedRow row({{12, 56, "t"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  std::string value;
  for (int i = 0; i < 3000; i++) value += static_cast<char>('a' + i % 26);
  // TEXT is read 1024 bytes at a time, so offset 1024 is the first byte of the second read and its
  // backslash has to fall exactly between the two.
  value[1024] = '|';
  fill_blob(row.at(0), value);
  std::string expected = value.substr(0, 1024) + "\\" + value.substr(1024) + "|\n";
  EXPECT_EQ(write(row), expected);
}

// A row's text is gathered before it is written: rows and values longer
// than what is gathered at once, with escapes on every side of its edge
// and TEXT data between them, come out whole and in order.
TEST_F(RowWriter, RowsLongerThanTheGatheredTextKeepTheirBytesInOrder) {
  // Has to agree with the amount the writer gathers, or the lengths below no longer straddle its
  // edge.
  const int gathered = 16 * 1024;
  for (int length :
       {1, gathered - 3, gathered - 2, gathered - 1, gathered, gathered + 1, 2 * gathered + 5}) {
    DescribedRow row({{0, 20000, "c"}, {12, 56, "t"}, {13, 20, "v"}});
    ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
    // The CHAR column holds 20000 bytes, so at the longest length, 32773, only the TEXT value goes
    // that far.
    std::string c(static_cast<size_t>(length > 20000 ? 20000 : length), 'x');
    // Puts a delimiter first, in the middle and last. At length 1 all three are the same byte.
    for (size_t at : {size_t{0}, c.size() / 2, c.size() - 1}) c[at] = '|';
    std::string t(static_cast<size_t>(length), 'y');
    t[t.size() - 1] = '\\';
    export_test::fetch_text(row.at(0), c);
    fill_blob(row.at(1), t);
    export_test::fetch_text(row.at(2), "a|b");
    // Builds the expected text in the simplest way, apart from the writer's own code. Newlines are
    // left out because the data has none.
    auto escaped = [](const std::string& v) {
      std::string o;
      for (char ch : v) {
        if (ch == '|' || ch == '\\') o += '\\';
        o += ch;
      }
      return o;
    };
    std::string want = escaped(c) + "|" + escaped(t) + "|a\\|b|\n";
    EXPECT_EQ(write(row), want) << length;
  }
}

TEST_F(RowWriter, AFailedWriteIsReportedOnceAndFailsTheRow) {
  // Writes to this Linux device fail as if the disk were full.
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Unbuffered, so the failure shows in the write itself and not at a later flush, when write_row
  // would already have returned 0.
  setvbuf(full, nullptr, _IONBF, 0);
  // 10 bytes fit in the gathered text and fail when it is put out at the end; 20000 exceed 16 KB,
  // so the failure can come with the second column still to write.
  for (int length : {10, 20000}) {
    DescribedRow row({{0, 20000, "c"}, {2, 4, "i"}});
    ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
    export_test::fetch_text(row.at(0), std::string(static_cast<size_t>(length), 'x'));
    export_test::fetch_long(row.at(1), 7);
    int errors = export_settings.error_count;
    EXPECT_EQ(write_row(row.get(), full), -1) << length;
    // Exactly one more, however many writes fail within the row.
    EXPECT_EQ(export_settings.error_count, errors + 1) << length;
  }
  fclose(full);
}

// Values are held in memory up to BLOB_TEMP_HOLD bytes and go to their
// temp file beyond: the text is the same on both sides of the edge, for
// values written in one piece or in pieces that cross it, and no file is
// left behind.
TEST_F(RowWriter, ByteAndTextAroundTheHeldSizeComeOutTheSame) {
  const int hold = BLOB_TEMP_HOLD;
  // Includes nothing at all and both neighbours of the limit, since a value of exactly
  // BLOB_TEMP_HOLD bytes is still to be held in memory.
  for (int size : {0, 1, hold - 1, hold, hold + 1, 2 * hold + 3}) {
    for (int piece : {1000, 1 << 20}) {
      DescribedRow row({{11, 56, "b"}, {12, 56, "t"}});
      ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
      std::string bytes;
      // 7 and 256 have no common factor, so 256 bytes in a row take every byte value once, among
      // them NUL, the delimiter, the backslash and the newline.
      for (int i = 0; i < size; i++) bytes += static_cast<char>((i * 7) % 256);
      std::string want_hex, want_text;
      for (unsigned char b : bytes) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", b);
        want_hex += hex;
        if (b == '|' || b == '\\' || b == '\n') want_text += '\\';
        want_text += static_cast<char>(b);
      }
      for (int c = 0; c < 2; c++) {
        sqlvar& v = row.at(c);
        *v.indicator = 0;
        blob_locator* loc = reinterpret_cast<blob_locator*>(v.data);
        ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, size), 0);
        for (int at = 0; at < size; at += piece) {
          // The last piece is whatever remains. At size 0 the loop does not run, and the cell is
          // only opened and closed.
          int n = size - at < piece ? size - at : piece;
          ASSERT_EQ(loc->write_fn(loc, bytes.data() + at, n), n);
        }
        ASSERT_EQ(loc->close_fn(loc), 0);
      }
      blob_temp_cell* text_cell = reinterpret_cast<blob_temp_cell*>(row.at(1).data);
      std::string name = text_cell->name;
      // Checked between close and write, the one moment at which a file may exist: at hold + 1
      // there is one, at hold there is none.
      EXPECT_EQ(std::filesystem::exists(name), size > hold) << size;
      EXPECT_EQ(write(row), want_hex + "|" + want_text + "|\n") << size << " " << piece;
      EXPECT_FALSE(std::filesystem::exists(name)) << size;
    }
  }
}

TEST_F(RowWriter, SplitTwoByteTextCharacterComesOutOnce) {
  exp_set_char_ops(&kTwoByte);
  DescribedRow row({{12, 56, "t"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  // The lead byte is the 1024th byte, its trail byte the first of the next
  // read; the trail byte 0x7C is the delimiter's code.
  std::string value(1023, 'x');
  // The first 0x7C belongs to the character and stays as it is; the one after it is a real
  // delimiter and gets its backslash.
  value += "\x81\x7C|";
  fill_blob(row.at(0), value);
  EXPECT_EQ(write(row), std::string(1023, 'x') + "\x81\x7C\\||\n");
  // Neither half was taken for a bad byte at the end of a read.
  EXPECT_EQ(row_writer_dropped_bytes(), 0);
}

TEST_F(RowWriter, TwoByteCharactersAreNeverEscapedInside) {
  exp_set_char_ops(&kTwoByte);
  // 0x5C (backslash) and 0x7C (delimiter) as trail bytes stay as they are.
  EXPECT_EQ(one(13, 20, "\x81\x5C\x82\x7C|"), "\x81\x5C\x82\x7C\\||\n");
  export_settings.hex_escapes = 1;
  // With -X, 0x01 becomes \01 while the trail byte 0x5C before it is still left alone.
  EXPECT_EQ(one(13, 20, "\x81\x5C\x01"), "\x81\x5C\\01|\n");
}

TEST_F(RowWriter, BytesFormingNoCharacterAreReported) {
  exp_set_char_ops(&kTwoByte);
  int errors = export_settings.error_count;
  // 0x80 begins no character in this code set, so it is left out and only a and z remain.
  EXPECT_EQ(one(13, 20, "a\x80z"), "az|\n");
  EXPECT_EQ(row_writer_dropped_bytes(), 1);
  // Compared with the count taken before, so that the dropped byte adds exactly one error.
  EXPECT_EQ(export_settings.error_count, errors + 1);
  EXPECT_NE(console_output().find("no character"), std::string::npos);
  // With -X they are kept as escapes, and nothing is reported.
  row_writer_set_table("t");
  export_settings.hex_escapes = 1;
  EXPECT_EQ(one(13, 20, "a\x80z"), "a\\80z|\n");
  // The count stood at 1 before the table was set and is 0 here, so it does not carry over from
  // one table to the next.
  EXPECT_EQ(row_writer_dropped_bytes(), 0);
}

TEST_F(RowWriter, ATypeThatCannotBeWrittenFailsTheRow) {
  DescribedRow row({{2, 4, "i"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  export_test::fetch_long(row.at(0), 1);
  // Changed after the binding, so the writer itself meets a type it has no case for.
  row.at(0).type = SQL_HOST_DATE;  // a host type outside the binding
  MemoryStream out;
  EXPECT_EQ(write_row(row.get(), out.get()), -1);
  // A row that fails must not leave placeholder text in the unload file, where an import would
  // take it for data.
  EXPECT_EQ(out.text().find("(BAD)"), std::string::npos);
  EXPECT_EQ(export_settings.error_count, 1);
}

TEST(HexByte, EveryByte) {
  for (int b = 0; b < 256; b++) {
    // Two digits and no terminating NUL, so the comparison below has to give the length.
    char out[2];
    hex_byte(b, out);
    char expected[3];
    snprintf(expected, sizeof expected, "%02X", b);
    EXPECT_EQ(std::string(out, 2), expected);
  }
}

// The first argument is a position and the second a type; the result is the position moved up to
// the type's boundary. Position 5 becomes 8 for type 2, and 9 becomes 16 for type 3. Types 0, 114
// and 108 leave 5 where it is.
TEST(HostTypeAlign, ByType) {
  EXPECT_EQ(host_type_align(3, 1), 4);
  EXPECT_EQ(host_type_align(3, 107), 4);
  EXPECT_EQ(host_type_align(5, 2), 8);
  EXPECT_EQ(host_type_align(5, 113), 8);
  EXPECT_EQ(host_type_align(5, 105), 8);
  EXPECT_EQ(host_type_align(9, 3), 16);
  EXPECT_EQ(host_type_align(5, 0), 5);
  EXPECT_EQ(host_type_align(5, 114), 5);
  EXPECT_EQ(host_type_align(5, 108), 5);
}

}  // namespace

namespace {

// The same writer over the shipped client locales through the locale
// set-up: Shift-JIS (two-byte, 0x7C and 0x5C are trail bytes) and 8859-1.
class RowWriterClientLocale : public RowWriter {
 protected:
  // The variables are set first and the remembered locale and environment dropped after that, so
  // loc_ensure reads the new names. The last check makes sure that a client locale was really
  // loaded.
  void use_locale(const char* name) {
    env_.set("CLIENT_LOCALE", name).set("DB_LOCALE", name);
    loc_reset_for_test();
    env_reset();
    ASSERT_EQ(loc_ensure(), 0);
    ASSERT_NE(loc_client_locale(), nullptr);
  }
  void TearDown() override {
    // Drops the test's locale again, so that the next test does not inherit it.
    loc_reset_for_test();
    env_reset();
    RowWriter::TearDown();
  }
  tqtest::ScopedEnv env_;
};

TEST_F(RowWriterClientLocale, ShiftJisCharactersAreWholeAndTheirTrailBytesUnescaped) {
  use_locale("ja_JP.sjis");
  const exp_char_ops* ch = exp_chars();
  EXPECT_EQ(ch->char_len(reinterpret_cast<const unsigned char*>("\x82\xA0"), 2), 2);
  // A lead byte alone has to give less than 1, which is how the writer can notice a character
  // split between two reads.
  EXPECT_LT(ch->char_len(reinterpret_cast<const unsigned char*>("\x82"), 1), 1);
  EXPECT_EQ(ch->max_len(), 2);
  EXPECT_EQ(one(13, 20, "\x95\x7C|\x83\x5C"), "\x95\x7C\\|\x83\x5C|\n");
  DescribedRow row({{12, 56, "t"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  // Puts the lead byte 0x95 at the end of the first 1024-byte read, now with a real locale behind
  // it. Its trail byte 0x7C stays bare, and the backslash that follows is doubled.
  std::string value(1023, 'x');
  value += "\x95\x7C\\";
  fill_blob(row.at(0), value);
  EXPECT_EQ(write(row), std::string(1023, 'x') + "\x95\x7C\\\\|\n");
}

TEST_F(RowWriterClientLocale, Latin1IsOneBytePerCharacter) {
  use_locale("en_US.8859-1");
  export_settings.hex_escapes = 1;
  // 0xE9 is a printable letter in 8859-1, so -X leaves it as one byte and escapes only 0x01.
  EXPECT_EQ(one(13, 20, "\xE9t\xE9\x01"), "\xE9t\xE9\\01|\n");
}

}  // namespace
