// The record reader straight from the stream against the byte-wise reading
// through the get-character function: the same fields, indicators,
// lengths, results and messages for every place where the stream's buffer
// ends (a run of plain bytes, an escape, a multibyte character or a
// carriage return split across two refills), and interrupt polls at each
// row and within long fields.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tqrestore/reader_fixture.h"
#include "tests/support/twobyte_imp_chars.h"

using namespace imptest;

namespace {

struct Record {
  const char* name;
  std::string data;
  std::vector<Kind> kinds;
  int rows;
  bool hex;
  bool twobyte;
};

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

}  // namespace
