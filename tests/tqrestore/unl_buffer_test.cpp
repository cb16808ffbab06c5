// The record reader straight from the stream against the byte-wise reading
// through the get-character function: the same fields, indicators,
// lengths, results and messages for every place where the stream's buffer
// ends (a run of plain bytes, an escape, a multibyte character or a
// carriage return split across two refills), and interrupt polls at each
// row and within long fields.
#include <gtest/gtest.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/locale_setup.h"
#include "tests/support/scoped_env.h"
#include "tests/tqrestore/reader_fixture.h"
#include "tests/support/twobyte_imp_chars.h"
#include "tools/tqrestore/unl_stream.h"

using namespace imptest;

namespace {

struct Record {
  const char* name;
  std::string data;
  std::vector<Kind> kinds;
  int rows;
  bool hex;
  bool twobyte;
  int delimiter = '|';
};

// Fields longer than a 16-byte step of the plain-byte scan, each with a
// byte that ends the run (delimiter, escape, newline, NUL, carriage return,
// high byte) at offsets around the step's edges.
std::string long_runs() {
  std::string out;
  const char* enders[] = {"|", "\\|", "\\\\", "\\\n", "\r\n", "\\ ", "\xe9"};
  for (int at : {0, 1, 15, 16, 17, 31, 32, 33}) {
    for (const char* e : enders) {
      out += std::string(static_cast<size_t>(at), static_cast<char>('a' + at % 26)) + e;
      out += std::string(20, 'z') + "|";
    }
  }
  return out + "\n";
}

const std::vector<Record> records = {
    {"plain_rows",
     "12|Ren\xe9 alpha|1234.50|06/15/2024|text words|\n7||x|y|z|\n",
     {CHAR, CHAR, CHAR, CHAR, VARCHAR},
     2,
     false,
     false},
    {"escapes",
     "a\\|b|\\\\|c\\\nd|\\ |x\\ y|\n",
     {CHAR, CHAR, CHAR, VARCHAR, VARCHAR},
     1,
     false,
     false},
    {"crlf_and_lone_cr", "ab\r\ncd|e\rf|\r\nx|y|\r\n", {CHAR, CHAR}, 2, false, false},
    {"cr_before_delimiter", "ab\r|cd\r\r\n|\n", {CHAR, CHAR}, 1, false, false},
    {"nul_bytes", std::string("a\0b|\0|\\\0c|\n", 11), {CHAR, CHAR, CHAR}, 1, false, false},
    {"hex_escapes", "\\41\\4z\\00x|\\7|\\4\\|\n", {CHAR, CHAR, CHAR}, 1, true, false},
    {"too_few_fields", "a|b\n", {CHAR, CHAR, CHAR}, 1, false, false},
    {"too_many_fields", "a|b|c|\nd|e|\n", {CHAR, CHAR}, 2, false, false},
    {"end_inside_field", "abc|de", {CHAR, CHAR}, 1, false, false},
    {"text_and_byte", "t\\|x\ny|00ff7A|\n", {TEXT, BYTE}, 1, false, false},
    {"two_byte",
     "\xa4|x|\xa4\\|\xa4\xa2\\||ab\xa4\xa2\xa4\xa2"
     "cd|\n",
     {CHAR, CHAR, VARCHAR, CHAR},
     1,
     false,
     true},
    {"two_byte_invalid", "ab\xa4\xa2\x80x|\n", {CHAR}, 1, false, true},
    {"two_byte_lead_before_nul", std::string("ab\xa4\0x|\n", 7), {CHAR}, 1, false, true},
    {"two_byte_lead_before_crlf", "ab\xa4\r\nx|\n", {CHAR}, 1, false, true},
    {"long_runs", long_runs(), std::vector<Kind>(8 * 7 * 2 + 1, CHAR), 1, false, false},
    {"long_runs_two_byte", long_runs(), std::vector<Kind>(8 * 7 * 2 + 1, CHAR), 1, false, true},
    // The same pair many times (taken from what the tests said the first
    // time), then that lead byte before bytes that form no character with
    // it; trail bytes that are the delimiter and a backslash.
    {"two_byte_repeated",
     "\xa4\xa2\xa4\xa2\xa4\xa2xx\xa4\xa2|\xa4\xa2\xa4\x30|\n\xa4\xa2\xa4\xa2|\xa4\n|\n"
     "\x81\x7c\x81\x5c\x81\x7c|\x81\x7c|\n",
     {CHAR, CHAR},
     4,
     false,
     true},
    {"other_delimiter",
     "a,b|c\\,d,\\\\,,\n" + std::string(40, 'q') + ",x|y,,\n",
     {CHAR, VARCHAR, CHAR},
     2,
     false,
     false,
     ','},
    {"high_delimiter",
     "a\xa7"
     "b|c\\\xa7"
     "d\xa7\\\\\xa7\xa7\n",
     {CHAR, VARCHAR, CHAR},
     1,
     false,
     false,
     0xa7},
    {"delimiter_is_a_lead_byte",
     "a\xa4"
     "b\xa4\xa2"
     "c|\xa4|\n",
     {CHAR, CHAR},
     1,
     false,
     true,
     0xa4},
    {"escaped_high_bytes",
     "\\\xe9"
     "a|\\\xa4\xa2|\\\x80|\n",
     {CHAR, CHAR, CHAR},
     1,
     false,
     true},
    {"escaped_high_bytes_8859",
     "\\\xe9"
     "a|\\\xa4\xa2|\\\x80|\n",
     {CHAR, CHAR, CHAR},
     1,
     false,
     false},
};

void PrintTo(const Record& r, std::ostream* os) { *os << r.name; }

std::string describe(const std::vector<RowResult>& rows) {
  std::ostringstream o;
  for (const RowResult& r : rows) {
    o << "rc=" << r.rc << " failed=" << r.failed_field << " nl=" << r.newline << " [";
    for (const Field& f : r.fields) o << f.ind << ":" << f.len << ":" << f.value << "|";
    o << "]\n";
  }
  o << "errors:";
  for (int e : errors) o << " " << e;
  o << " sql:";
  for (int e : sql_errors) o << " " << e;
  return o.str();
}

class BufferSplits : public ReaderTest, public ::testing::WithParamInterface<Record> {
 protected:
  std::string read(const Record& r) {
    errors.clear();
    sql_errors.clear();
    unl_reader_reset();
    imp_set_char_ops(r.twobyte ? tq_test_twobyte_chars() : tq_test_ascii_chars());
    unl_rd.hex_escapes = r.hex ? 1 : 0;
    unl_rd.delimiter = r.delimiter;
    return describe(read_rows(r.data, r.kinds, r.rows));
  }
};

TEST_P(BufferSplits, EveryRefillPointReadsAsByteWise) {
  const Record& r = GetParam();
  byte_wise = true;
  stream_buffer = 0;
  std::string expected = read(r);
  byte_wise = false;
  EXPECT_EQ(read(r), expected) << "the stream's own buffer";
  for (size_t size = 1; size <= r.data.size() + 1; size++) {
    stream_buffer = size;
    EXPECT_EQ(read(r), expected) << "a stream buffer of " << size << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Records, BufferSplits, ::testing::ValuesIn(records),
                         [](const ::testing::TestParamInfo<Record>& i) {
                           return std::string(i.param.name);
                         });

// A field too long for a cell fails at the same byte whatever the buffer.
TEST_F(ReaderTest, FieldOverTheLimitFailsAlikeStraightOrByteWise) {
  std::string data = std::string(UNL_FIELD_MAX + 1, 'x') + "|\n";
  byte_wise = true;
  std::string expected = describe(read_rows(data, {CHAR}));
  for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}, size_t{UNL_FIELD_MAX}}) {
    errors.clear();
    sql_errors.clear();
    unl_reader_reset();
    byte_wise = false;
    stream_buffer = size;
    EXPECT_EQ(describe(read_rows(data, {CHAR})), expected) << size;
  }
}

int polls = 0;

// The interrupt flag is polled at the first byte of each row and at least
// once in every UNL_POLL_BYTES bytes read straight from a file.
TEST_F(ReaderTest, InterruptPolledEachRowAndWithinLongFields) {
  imp_hooks h = {nullptr, nullptr, nullptr, [] { return polls++, 0; }, nullptr, nullptr, nullptr};
  imp_set_hooks(&h);
  polls = 0;
  read_rows("a|\nb|\nc|\n", {CHAR}, 3);
  EXPECT_GE(polls, 3);
  polls = 0;
  read_rows(std::string(7 * UNL_POLL_BYTES, 'x') + "|\n", {CHAR});
  EXPECT_GE(polls, 7);
}

// A stop asked for in the middle of a long field ends the read there.
TEST_F(ReaderTest, StopWithinALongFieldEndsTheRead) {
  imp_hooks h = {
      nullptr, nullptr, nullptr, [] { return polls++ >= 2 ? 1 : 0; }, [](int) { return 1; },
      nullptr, nullptr};
  imp_set_hooks(&h);
  polls = 0;
  RowResult r = read_one(std::string(4 * UNL_POLL_BYTES, 'x') + "|\n", {CHAR});
  EXPECT_EQ(r.rc, -1);
}

// The 16-byte scan of plain bytes stops where the table does: every byte
// value at every offset of a run, for single-byte and multibyte tables and
// delimiters low and high.
TEST(PlainPrefix, StopsWhereTheTableDoes) {
  for (bool high_plain : {true, false}) {
    for (int delimiter : {int{'|'}, int{','}, 0xA7, 0xFF, 0x01}) {
      unsigned char plain[256];
      for (int b = 0; b < 256; b++)
        plain[b] = (high_plain || b < 0x80) && b != 0 && b != delimiter && b != '\\' && b != '\r' &&
                   b != '\n';
      unl_plain_set set;
      set.wide = true;
      set.high_plain = high_plain;
      set.delimiter = static_cast<unsigned char>(delimiter);
      unl_plain_set table_only;
      for (int b = 0; b < 256; b++) {
        for (size_t at = 0; at < 40; at++) {
          unsigned char run[48];
          memset(run, 'k', sizeof run);
          run[at] = static_cast<unsigned char>(b);
          for (size_t room : {sizeof run, at, at + 1, size_t{16}, size_t{17}}) {
            size_t want = unl_plain_prefix(run, room, plain, table_only);
            ASSERT_EQ(unl_plain_prefix(run, room, plain, set), want)
                << "byte " << b << " at " << at << " room " << room << " delimiter " << delimiter
                << " high plain " << high_plain;
          }
        }
      }
    }
  }
}

// A pair of bytes that one set of character tests called a character is
// asked about again under the next tests.
const imp_char_ops* no_a4a2_chars() {
  static const imp_char_ops ops = {[](const unsigned char* s, size_t n) {
                                     if (n >= 2 && s[0] == 0xA4 && s[1] == 0xA2) return -1;
                                     return tq_test_twobyte_chars()->char_len(s, n);
                                   },
                                   [] { return 2; }, tq_test_twobyte_chars()->is_space,
                                   tq_test_twobyte_chars()->is_alnum,
                                   tq_test_twobyte_chars()->to_lower};
  return &ops;
}

TEST_F(ReaderTest, KnownPairsAreForgottenWhenTheCharacterTestsChange) {
  std::string data =
      "ab\xa4\xa2\xa4\xa2"
      "cd|\n";
  imp_set_char_ops(no_a4a2_chars());
  byte_wise = true;
  std::string expected = describe(read_rows(data, {CHAR}));
  errors.clear();
  sql_errors.clear();
  unl_reader_reset();
  byte_wise = false;
  imp_set_char_ops(tq_test_twobyte_chars());
  RowResult learnt = read_one(data, {CHAR});
  ASSERT_EQ(learnt.rc, 0);
  EXPECT_EQ(learnt.fields.at(0).value,
            "ab\xa4\xa2\xa4\xa2"
            "cd");
  errors.clear();
  sql_errors.clear();
  imp_set_char_ops(no_a4a2_chars());
  EXPECT_EQ(describe(read_rows(data, {CHAR})), expected);
}

// Records that put every byte value, and every lead byte before a spread of
// second and third bytes, inside a field (one record each), then a long
// field of repeated characters of two bytes: for the client code sets the
// build ships.
std::string every_byte_records(int* rows) {
  static const unsigned char seconds[] = {0x00, 0x01, 0x0A, 0x0D, 0x20, 0x30, 0x40, 0x5C,
                                          0x7C, 0x7E, 0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xA1,
                                          0xA9, 0xBF, 0xC0, 0xDF, 0xE0, 0xEF, 0xFE, 0xFF};
  std::string out;
  *rows = 0;
  for (int b = 0; b < 256; b++, ++*rows) out += std::string("a") + static_cast<char>(b) + "c|\n";
  for (int b = 0x80; b < 256; b++) {
    for (unsigned char c : seconds) {
      out += std::string("a") + static_cast<char>(b) + static_cast<char>(c) + "c|\n";
      out += std::string("a") + static_cast<char>(b) + static_cast<char>(c) + "\xA9" + "c|\n";
      *rows += 2;
    }
  }
  for (const char* c : {"\xC3\xA9", "\x82\xA0", "\xA4\xA2", "\xE9"}) {
    std::string field;
    for (int i = 0; i < 40; i++) field += std::string(c) + (i % 3 == 0 ? "x" : "");
    out += field + "|\n";
    ++*rows;
  }
  return out;
}

class ShippedCodeSets : public ReaderTest, public ::testing::WithParamInterface<const char*> {
 protected:
  tqtest::ScopedEnv env;
  void SetUp() override {
    ReaderTest::SetUp();
    env.set("QUELMARADIR", TQ_DIST_DIR).set("CLIENT_LOCALE", GetParam()).unset("DB_LOCALE");
    loc_reset_for_test();
    imp_set_char_ops(nullptr);  // the client locale's character tests
  }
  void TearDown() override {
    ReaderTest::TearDown();
    loc_reset_for_test();
  }
};

TEST_P(ShippedCodeSets, EveryByteReadsAsByteWise) {
  ASSERT_EQ(loc_ensure(), 0) << GetParam();
  std::string name = GetParam();
  bool multibyte =
      name.find("utf8") != std::string::npos || name.find("ja_jp") != std::string::npos;
  ASSERT_EQ(imp_char_max() > 1, multibyte) << "the client locale's character tests are in use";
  int rows = 0;
  std::string data = every_byte_records(&rows);
  auto read = [&] {
    errors.clear();
    sql_errors.clear();
    unl_reader_reset();
    // Records that a newline or delimiter cuts read as two: rows to spare.
    return describe(read_rows(data, {CHAR}, 2 * rows));
  };
  byte_wise = true;
  stream_buffer = 0;
  std::string expected = read();
  EXPECT_NE(expected.find("[0:94:"), std::string::npos) << "the long fields read whole";
  byte_wise = false;
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{17}}) {
    stream_buffer = size;
    EXPECT_EQ(read(), expected) << "a stream buffer of " << size << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, ShippedCodeSets,
                         ::testing::Values("en_us.8859-1", "en_us.cp1252", "en_us.utf8",
                                           "ja_jp.sjis", "ja_jp.ujis", "th_th.thai620"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string n = i.param;
                           for (char& c : n)
                             if (c == '.' || c == '-') c = '_';
                           return n;
                         });

}  // namespace
