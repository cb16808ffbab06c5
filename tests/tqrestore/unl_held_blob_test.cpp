// BYTE and TEXT values held in memory by the record reader: values just
// below, at and above the bound, NULL values, escapes and hex digits split
// across every buffer boundary, bad hex, and a temp file that cannot be
// made for a longer value.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tqrestore/reader_fixture.h"

using namespace imptest;
namespace fs = std::filesystem;

namespace {

struct HeldBlob : ReaderTest {
  HeldBlob() { blob_hold = UNL_BLOB_HOLD; }
  bool temp_dir_empty() { return fs::is_empty(tmp.str()); }
};

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 37 + i / 251) & 0xff);
  return s;
}

std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// TEXT as the export writes it: the delimiter and a backslash escaped.
std::string text_of(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '|' || c == '\\') out += '\\';
    if (c == '\r') continue;  // a carriage return before a newline would be dropped
    out += c;
  }
  return out;
}
std::string without_cr(std::string s) {
  std::erase(s, '\r');
  return s;
}

TEST_F(HeldBlob, ValuesAroundTheMemoryBound) {
  for (Kind kind : {BYTE, TEXT}) {
    for (size_t n : {size_t{1}, size_t{UNL_BLOB_HOLD - 1}, size_t{UNL_BLOB_HOLD},
                     size_t{UNL_BLOB_HOLD + 1}, size_t{2 * UNL_BLOB_HOLD + 3}}) {
      SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(n));
      std::string bytes = kind == BYTE ? pattern(n) : without_cr(pattern(n + n / 200 + 8));
      bytes.resize(n, 'x');
      std::string field = kind == BYTE ? hex_of(bytes) : text_of(bytes);
      auto rows = read_rows(field + "|\n" + field + "|\n", {kind}, 2);
      for (const RowResult& r : rows) {
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.fields.size(), 1u);
        EXPECT_EQ(r.fields[0].ind, 0);
        EXPECT_TRUE(r.fields[0].value == bytes);
        EXPECT_EQ(r.fields[0].in_memory, n <= UNL_BLOB_HOLD);
        EXPECT_TRUE(r.newline);
      }
      EXPECT_TRUE(temp_dir_empty()) << "every temp file is removed";
    }
  }
}

TEST_F(HeldBlob, EmptyValuesAreNullAfterAHeldOne) {
  auto rows = read_rows("41|x|\n||\n", {BYTE, TEXT}, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].fields[0].value, "A");
  EXPECT_EQ(rows[0].fields[1].value, "x");
  EXPECT_EQ(rows[1].rc, 0);
  EXPECT_EQ(rows[1].fields[0].ind, -1);
  EXPECT_EQ(rows[1].fields[1].ind, -1);
}

// Every split of the data by the stream's buffer reads as byte by byte.
TEST_F(HeldBlob, EveryBufferSplitReadsAsByteWise) {
  struct Case {
    std::vector<Kind> kinds;
    std::string data;
    int rows;
  };
  const Case cases[] = {
      {{BYTE, TEXT}, "0a1B2c3D4e5F6789|a\\|b\\\\c\nd\\\ne|\n00ff|x\r\ny|\n", 2},
      {{BYTE}, "0a1|\n", 1},     // an odd count
      {{BYTE}, "0a1\r\n", 1},    // an odd count before the line end
      {{BYTE}, "0g|\n", 1},      // not a digit
      {{BYTE}, "0a\r1b|\n", 1},  // a lone carriage return
      {{TEXT}, "a\r|\n", 1},
      {{TEXT}, "tail\\", 1},  // a backslash at the end
      {{TEXT}, std::string("a\0b\\\0c|\n", 9), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    byte_wise = true;
    errors.clear();
    auto want = read_rows(c.data, c.kinds, c.rows);
    auto want_errors = errors;
    byte_wise = false;
    for (size_t buffer = 1; buffer <= c.data.size() + 1; buffer++) {
      SCOPED_TRACE("buffer " + std::to_string(buffer));
      stream_buffer = buffer;
      errors.clear();
      auto got = read_rows(c.data, c.kinds, c.rows);
      EXPECT_EQ(errors, want_errors);
      ASSERT_EQ(got.size(), want.size());
      for (size_t r = 0; r < got.size(); r++) {
        EXPECT_EQ(got[r].rc, want[r].rc);
        EXPECT_EQ(got[r].newline, want[r].newline);
        ASSERT_EQ(got[r].fields.size(), want[r].fields.size());
        for (size_t i = 0; i < got[r].fields.size(); i++) {
          EXPECT_EQ(got[r].fields[i].ind, want[r].fields[i].ind);
          EXPECT_EQ(got[r].fields[i].value, want[r].fields[i].value);
        }
      }
    }
  }
  stream_buffer = 0;
  auto rows = read_rows("0a1B|a\\|b\\\\c\nd\\\ne|\n", {BYTE, TEXT});
  ASSERT_EQ(rows[0].rc, 0);
  EXPECT_EQ(rows[0].fields[0].value, "\x0a\x1b");
  EXPECT_EQ(rows[0].fields[1].value, "a|b\\c\nd\ne");
}

TEST_F(HeldBlob, AnOddDigitCountFailsTheField) {
  for (size_t buffer : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
    stream_buffer = buffer;
    errors.clear();
    auto r = read_one("0a1|\n", {BYTE});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(errors, (std::vector<int>{21261}));
  }
}

TEST_F(HeldBlob, ATempFileThatCannotBeMadeFailsOnlyALongerValue) {
  setenv("TMP", (tmp.str() + "/missing").c_str(), 1);
  unl_temp_name_reset();
  EXPECT_EQ(read_one("4142|\n", {BYTE}).fields.at(0).value, "AB") << "memory needs no file";
  std::string longer = hex_of(pattern(UNL_BLOB_HOLD + 1));
  EXPECT_EQ(read_one(longer + "|\n", {BYTE}).rc, -1);
}

TEST_F(HeldBlob, ALongerValueIsNeverWrittenThroughALink) {
  char name[UNL_TEMP_NAME_SIZE];
  unl_temp_name(name, 0);
  tmp.write("victim", "keep");
  ASSERT_EQ(symlink((tmp.str() + "/victim").c_str(), name), 0);
  EXPECT_EQ(read_one("41|\n", {BYTE}).fields.at(0).value, "A");
  std::string longer = hex_of(pattern(UNL_BLOB_HOLD + 1));
  EXPECT_EQ(read_one(longer + "|\n", {BYTE}).rc, -1);
  EXPECT_EQ(tqtest::TempDir::read(tmp.str() + "/victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(name));
  unlink(name);
}

}  // namespace
