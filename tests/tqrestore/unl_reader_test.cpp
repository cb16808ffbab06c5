// The record reader over a table of unload lines: delimiters and escapes,
// NULL and empty values, hex escapes, BYTE and TEXT fields, multibyte
// characters, records with too many or too few fields, and values longer
// than a cell can hold.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tqrestore/reader_fixture.h"
#include "tests/support/twobyte_imp_chars.h"

using namespace imptest;

namespace {

// Two tables of records go through read_one, one expecting exact fields and the other a failing
// field with its error numbers. The single tests after them cover what a table row cannot show:
// two-byte characters, growth of the row buffer, byte sources other than a file, and stopping.
// Tests that call the reader directly first give each cell a type and an indicator address, then
// call unl_begin_row, read the fields in column order, and check for the newline last. Reader
// settings and the row buffer's position live in the global unl_rd, so a test sets its options
// there before the first read.
struct Case {
  const char* name;
  std::string data;
  std::vector<Kind> kinds;
  // Copied to unl_rd.hex_escapes before the read. With it off, \41 reads as the two characters 41;
  // with it on, as the single byte A.
  bool hex;
  std::vector<Field> expect;  // ind and value of each field
  // False when the byte after the last wanted field is not a line end, either because more fields
  // follow or because the data stops there. Neither fails the fields themselves, so rc is still 0
  // in those cases.
  bool newline;
};
// Test names and listings show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// NULL is told by the indicator -1, not by the empty value: an empty VARCHAR has an empty value
// too, but indicator 0. The last member is a filler, as the test takes the expected length from
// the value.
const Field N{-1, "", 0};
Field V(std::string v) { return Field{0, std::move(v), 0}; }

// Values with a zero byte are built with an explicit length, since a std::string made from a plain
// literal would end at the first zero. The same input can mean different things by kind: a
// backslash and a blank alone give an empty VARCHAR but a one-blank CHAR.
const std::vector<Case> cases = {
    {"writer_example", "7||a\\|b|\n", {CHAR, CHAR, CHAR}, false, {V("7"), N, V("a|b")}, true},
    {"empty_is_null", "|\n", {CHAR}, false, {N}, true},
    {"escaped_blank_varchar_is_empty", "\\ |\n", {VARCHAR}, false, {V("")}, true},
    {"escaped_blank_char_is_blank", "\\ |\n", {CHAR}, false, {V(" ")}, true},
    {"escaped_blank_then_more", "\\ x|\n", {VARCHAR}, false, {V(" x")}, true},
    {"blank_after_first_char_not_special", "x\\ |\n", {VARCHAR}, false, {V("x ")}, true},
    {"two_backslashes", "\\\\|\n", {CHAR}, false, {V("\\")}, true},
    {"escaped_newline", "a\\\nb|\n", {CHAR}, false, {V("a\nb")}, true},
    {"hex_off_digits_literal", "\\41|\n", {CHAR}, false, {V("41")}, true},
    {"hex_pair", "\\41|\n", {CHAR}, true, {V("A")}, true},
    {"hex_lower_case", "\\6a\\6A|\n", {CHAR}, true, {V("jj")}, true},
    {"hex_digit_then_other", "\\4z|\n", {CHAR}, true, {V("4z")}, true},
    {"hex_digit_then_delimiter", "\\4|b|\n", {CHAR, CHAR}, true, {V("4"), V("b")}, true},
    {"hex_digit_then_escape", "\\4\\41|\n", {CHAR}, true, {V("4A")}, true},
    {"hex_nul_byte", "a\\00b|\n", {CHAR}, true, {V(std::string("a\0b", 3))}, true},
    {"hex_newline", "a\\0Ab|\n", {VARCHAR}, true, {V("a\nb")}, true},
    {"lone_cr_stays", "a\rb|\n", {CHAR}, false, {V("a\rb")}, true},
    {"crlf_record_end", "a|b|\r\n", {CHAR, CHAR}, false, {V("a"), V("b")}, true},
    {"crlf_escaped_newline", "a\\\r\nb|\r\n", {CHAR}, false, {V("a\nb")}, true},
    {"byte_hex",
     "00ff|00FF|\n",
     {BYTE, BYTE},
     false,
     {V(std::string("\0\xff", 2)), V(std::string("\0\xff", 2))},
     true},
    {"byte_null", "|\n", {BYTE}, false, {N}, true},
    {"text_raw_newline_and_escapes", "a\nb\\|c\\\\|\n", {TEXT}, false, {V("a\nb|c\\")}, true},
    {"text_null", "|x|\n", {TEXT, CHAR}, false, {N, V("x")}, true},
    {"text_crlf_folded", "a\r\nb|\r\n", {TEXT}, false, {V("a\nb")}, true},
    {"mixed_row",
     "1|\\ |0a0B|line\\\nx|\n",
     {CHAR, VARCHAR, BYTE, TEXT},
     false,
     {V("1"), V(""), V("\x0a\x0b"), V("line\nx")},
     true},
    {"too_many_fields", "a|b|c|\n", {CHAR, CHAR}, false, {V("a"), V("b")}, false},
    {"last_line_without_newline", "a|b|", {CHAR, CHAR}, false, {V("a"), V("b")}, false},
    {"other_delimiter_is_data", "a;b|\n", {CHAR}, false, {V("a;b")}, true},
};

class ReaderCases : public ReaderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ReaderCases, ReadsTheRecord) {
  const Case& c = GetParam();
  unl_rd.hex_escapes = c.hex;
  RowResult r = read_one(c.data, c.kinds);
  ASSERT_EQ(r.rc, 0) << "field " << r.failed_field;
  // The loop below indexes both lists by the same i, so a differing count has to end the test
  // here.
  ASSERT_EQ(r.fields.size(), c.expect.size());
  for (size_t i = 0; i < c.expect.size(); i++) {
    EXPECT_EQ(r.fields[i].ind, c.expect[i].ind) << "field " << i;
    EXPECT_EQ(r.fields[i].value, c.expect[i].value) << "field " << i;
    // The length is compared for character cells only; for BYTE and TEXT the value and indicator
    // are the whole check.
    if (c.kinds[i] == CHAR || c.kinds[i] == VARCHAR) {
      EXPECT_EQ(r.fields[i].len, static_cast<int>(c.expect[i].value.size())) << "field " << i;
    }
  }
  EXPECT_EQ(r.newline, c.newline);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(sql_errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, ReaderCases, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string data;
  std::vector<Kind> kinds;
  // Counted from 0. For "a|" read as two columns, field 0 succeeds and the line end is met in
  // field 1, so 1 is expected.
  int failed_field;
  // Kept apart from sql_errors because the number alone does not tell the cases apart: 21261
  // arrives here for bad hex digits, but in sql_errors when the data ends inside a field.
  std::vector<int> errors;
  std::vector<int> sql_errors;
};
// Test names and listings show the case's name, not its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Each row fills just one of the two error lists, and the other must stay empty. In "123|" the
// digits 12 make a byte and 3 has no partner, which is a data error; in "0a0" the data stops
// before any delimiter, which is an end-of-data error.
const std::vector<BadCase> bad_cases = {
    {"too_few_fields", "a|\n", {CHAR, CHAR}, 1, {19104}, {}},
    {"end_inside_field", "a|b", {CHAR, CHAR}, 1, {}, {21261}},
    {"end_after_backslash", "a\\", {CHAR}, 0, {}, {21261}},
    {"empty_data", "", {CHAR}, 0, {}, {21261}},
    {"byte_odd_digits", "123|\n", {BYTE}, 0, {21261}, {}},
    {"byte_not_hex", "4g|\n", {BYTE}, 0, {21261}, {}},
    {"byte_raw_newline", "0a\n0b|\n", {BYTE}, 0, {19104}, {}},
    {"byte_end_of_data", "0a0", {BYTE}, 0, {}, {21261}},
    {"text_end_of_data", "abc", {TEXT}, 0, {}, {21261}},
};

class ReaderBad : public ReaderTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(ReaderBad, FailsTheField) {
  const BadCase& c = GetParam();
  RowResult r = read_one(c.data, c.kinds);
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.failed_field, c.failed_field);
  EXPECT_EQ(errors, c.errors);
  EXPECT_EQ(sql_errors, c.sql_errors);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReaderBad, ::testing::ValuesIn(bad_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks both sides of the limit: UNL_FIELD_MAX characters are accepted, and one more fails the
// field instead of being cut short.
TEST_F(ReaderTest, LongestValueFitsAndOneMoreIsRefused) {
  std::string fits(UNL_FIELD_MAX, 'x');
  RowResult ok = read_one(fits + "|\n", {CHAR});
  ASSERT_EQ(ok.rc, 0);
  EXPECT_EQ(ok.fields[0].value, fits);
  EXPECT_EQ(ok.fields[0].len, UNL_FIELD_MAX);

  RowResult bad = read_one(fits + "y|\n", {CHAR});
  EXPECT_EQ(bad.rc, -1);
  EXPECT_EQ(errors, std::vector<int>{21261});
  // Even after a refused value the write position must lie within the row buffer, so the overlong
  // field has not run past its end.
  EXPECT_LE(unl_rd.row_pos, unl_rd.row_capacity);
}

TEST_F(ReaderTest, TwoByteCharactersKeepTheirBytesTogether) {
  imp_set_char_ops(tq_test_twobyte_chars());
  // 0x7C ('|') and 0x5C ('\') are trail bytes: inside a character they are
  // neither delimiter nor escape.
  RowResult r = read_one("\xa4|x|\xa4\\|\xa4\xa2\\||\n", {CHAR, CHAR, VARCHAR});
  // In the first field \xa4 takes the following | as its second byte, so the field goes on to x
  // and ends at the next |. In the third, \xa4\xa2 is one character and the backslash after it is
  // a real escape, which makes the following | data.
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.fields[0].value, "\xa4|x");
  EXPECT_EQ(r.fields[1].value, "\xa4\\");
  EXPECT_EQ(r.fields[2].value, "\xa4\xa2|");
  EXPECT_TRUE(r.newline);
}

TEST_F(ReaderTest, TwoByteTextValueGoesWholeToItsFile) {
  imp_set_char_ops(tq_test_twobyte_chars());
  RowResult r = read_one("\xa4|\\\\\xa4\xa2|\n", {TEXT});
  ASSERT_EQ(r.rc, 0);
  // The first | belongs to \xa4, the two backslashes fold to one, and \xa4\xa2 is copied whole.
  // Only the last | ends the value.
  EXPECT_EQ(r.fields[0].value, "\xa4|\\\xa4\xa2");
}

// The byte \x80 cannot be read as a character in this code set. The field fails with the
// end-of-data number although x, a delimiter and a newline still follow.
TEST_F(ReaderTest, InvalidMultibyteSequenceEndsFieldAsEndOfData) {
  imp_set_char_ops(tq_test_twobyte_chars());
  RowResult r = read_one("ab\x80x|\n", {CHAR});
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(sql_errors, std::vector<int>{21261});
}

// The length 5 keeps the raw zero byte in the input. It vanishes from the value, unlike a zero
// written as the escape \00, which the hex_nul_byte case expects to be kept.
TEST_F(ReaderTest, NulByteInDataIsDropped) {
  RowResult r = read_one(std::string("a\0b|\n", 5), {CHAR});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.fields[0].value, "ab");
}

TEST_F(ReaderTest, GrowingBufferKeepsEarlierCellsOfTheRow) {
  // Many wide fields and BYTE/TEXT cells between them make the row buffer
  // move several times while the row is read.
  std::string data;
  std::vector<Kind> kinds;
  std::vector<std::string> want;
  // Widths run from 700 to 1250 in steps of 50, about 11,700 bytes of CHAR data in one row. Each
  // column has its own letter, so a cell that pointed at the wrong place would show another value.
  for (int i = 0; i < 12; i++) {
    std::string v(700 + i * 50, static_cast<char>('a' + i));
    data += v + "|";
    kinds.push_back(CHAR);
    want.push_back(v);
    data += "0102|";
    kinds.push_back(BYTE);
    want.push_back("\x01\x02");
  }
  data += "\n";
  RowResult r = read_one(data, kinds);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.fields.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(r.fields[i].value, want[i]) << i;
  // Confirms that the row really outgrew four steps; without this the value checks could pass on a
  // buffer that hardly grew.
  EXPECT_GT(unl_rd.row_capacity, 4 * UNL_ROW_STEP);
}

TEST_F(ReaderTest, ExtraFieldIsSkippedAndNextRecordReads) {
  std::string data = "a|b|extra|\nc|d|\n";
  std::string copy = data;
  // The stream reads straight from copy's memory, so copy must stay alive and unchanged until
  // fclose.
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  unl_cell cells[2] = {};
  short ind[2];
  for (int i = 0; i < 2; i++) {
    cells[i].type = UNL_HOST_FIXCHAR;
    // The reader reports NULL through this pointer, so ind has to outlive the reads.
    cells[i].indicator = &ind[i];
  }
  unl_begin_row();
  ASSERT_EQ(unl_read_field(f, &cells[0], cells, 0), 0);
  ASSERT_EQ(unl_read_field(f, &cells[1], cells, 1), 0);
  // Two columns are read but the record goes on with "extra|", so no newline is found.
  // unl_skip_line must then consume the rest of that line, or the next row would start inside the
  // extra field.
  EXPECT_FALSE(unl_expect_newline(f));
  EXPECT_EQ(unl_skip_line(f), 0);
  unl_begin_row();
  ASSERT_EQ(unl_read_field(f, &cells[0], cells, 0), 0);
  ASSERT_EQ(unl_read_field(f, &cells[1], cells, 1), 0);
  EXPECT_STREQ(cells[0].data, "c");
  EXPECT_STREQ(cells[1].data, "d");
  EXPECT_TRUE(unl_expect_newline(f));
  EXPECT_TRUE(unl_at_end_of_data(f));
  // With nothing left to skip the result is -1, whereas skipping a real line gave 0.
  EXPECT_EQ(unl_skip_line(f), -1);
  fclose(f);
}

TEST_F(ReaderTest, EndOfDataWantsTheFileAtItsEnd) {
  std::string copy = "a|\nb|\n";
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  unl_cell cell = {};
  short ind;
  cell.type = UNL_HOST_FIXCHAR;
  cell.indicator = &ind;
  unl_begin_row();
  ASSERT_EQ(unl_read_field(f, &cell, &cell, 0), 0);
  ASSERT_TRUE(unl_expect_newline(f));
  EXPECT_FALSE(unl_at_end_of_data(f));  // a further row is there
  fclose(f);
}

TEST_F(ReaderTest, TapeEndOfTableIsAMarkerLineEchoed) {
  // Both variables are static so that the lambda can use them without a capture; only a
  // captureless lambda converts to the plain function pointer that getc_fn takes.
  static std::string stream;
  static size_t at;
  stream = "*** END TABLE ***\nnext";
  at = 0;
  // In this mode the end is recognised by a line in the stream, not by the end of a file. That is
  // why a null FILE will do: the replacement getc_fn ignores it.
  unl_rd.tape_mode = 1;
  unl_rd.getc_fn = [](FILE*, int* out, int) -> int {
    if (at >= stream.size()) {
      *out = -1;
      return -1;
    }
    *out = static_cast<signed char>(stream[at++]);
    return 1;
  };
  EXPECT_TRUE(unl_at_end_of_data(nullptr));
  // The marker is echoed with its newline and reading stops there, so "next" is not part of the
  // output.
  EXPECT_EQ(echoed, "*** END TABLE ***\n");
  stream = "1|2|\n";
  at = 0;
  EXPECT_FALSE(unl_at_end_of_data(nullptr));
}

// A raw newline inside TEXT is data in the text_raw_newline_and_escapes case, read from a file.
// With getc_fn replaced, the same newline fails the field with 19104.
TEST_F(ReaderTest, TapeTextRawNewlineIsAnError) {
  static std::string stream;
  static size_t at;
  stream = "a\nb|\n";
  at = 0;
  unl_rd.getc_fn = [](FILE*, int* out, int) -> int {
    if (at >= stream.size()) return -1;
    *out = static_cast<signed char>(stream[at++]);
    return 1;
  };
  unl_cell cell = {};
  short ind = 0;
  cell.type = UNL_SQL_TEXT;
  cell.indicator = &ind;
  unl_begin_row();
  EXPECT_EQ(unl_read_field(nullptr, &cell, &cell, 0), -1);
  EXPECT_EQ(errors, std::vector<int>{19104});
  // Cleans up after a failed read as well, since a TEXT cell may have a temp file.
  unl_remove_blob_temps(&cell, 1);
}

TEST_F(ReaderTest, HexByteMapsBothCases) {
  // The first digit is the high half: 'A' and 'b' give 10 * 16 + 11 = 171. Bad digits are not
  // reported, so a caller has to check them before the call.
  EXPECT_EQ(unl_hex_byte('0', '0'), 0);
  EXPECT_EQ(unl_hex_byte('f', 'F'), 255);
  EXPECT_EQ(unl_hex_byte('A', 'b'), 0xab);
  EXPECT_EQ(unl_hex_byte('z', '1'), 1);  // other characters count as 0
}

TEST_F(ReaderTest, StopFromTheInterruptPromptEndsTheRead) {
  // The fourth and fifth callbacks both answer 1, which makes even the well-formed record below
  // fail with -1. The entries are positional, so their order must follow imp_hooks.
  imp_hooks h = {nullptr, nullptr, nullptr, [] { return 1; }, [](int) { return 1; },
                 nullptr, nullptr};
  imp_set_hooks(&h);
  RowResult r = read_one("a|\n", {CHAR});
  EXPECT_EQ(r.rc, -1);
}

}  // namespace

namespace {

TEST(ReaderMessages, DefaultPrintersUseTheCatalogTexts) {
  // Without hooks the reader prints messages itself, which is what this test captures. It is a
  // plain TEST, so it sets up the character table and the reader state on its own and puts them
  // back at the end.
  imp_set_hooks(nullptr);
  imp_set_char_ops(tq_test_ascii_chars());
  unl_reader_reset();
  std::string copy = "a|\n";
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  unl_cell cells[2] = {};
  short ind[2];
  for (int i = 0; i < 2; i++) {
    cells[i].type = UNL_HOST_FIXCHAR;
    cells[i].indicator = &ind[i];
  }
  // Capture has to begin before the reads, because the message is printed during the second one.
  // The exact comparison also shows that the successful first field prints nothing.
  testing::internal::CaptureStdout();
  unl_begin_row();
  EXPECT_EQ(unl_read_field(f, &cells[0], cells, 0), 0);
  EXPECT_EQ(unl_read_field(f, &cells[1], cells, 1), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "A record does not have as many fields as the table has columns.\n");
  fclose(f);
  unl_reader_reset();
  imp_set_char_ops(nullptr);
}

}  // namespace
