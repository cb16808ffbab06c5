// The loader's BYTE and TEXT fields: values held in memory up to the bound
// and in a temp file above it, NULL and empty values, escapes and hex
// digits split across every buffer boundary, bad hex, and a temp file that
// cannot be made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_record.h"

namespace {

std::vector<int> messages;
void keep_message(const ld_msg_record* m) { messages.push_back(m->number); }

enum { MSG_NOT_HEX = 16240, MSG_ODD_HEX = 16241, MSG_TEMP_OPEN = 16244 };

// One value as read: NULL, its bytes, and whether they came from a file.
struct Value {
  bool null = true;
  std::string bytes;
  bool in_file = false;
  bool operator==(const Value& o) const {
    return null == o.null && bytes == o.bytes && in_file == o.in_file;
  }
};

struct Result {
  std::vector<int> statuses;
  std::vector<Value> values;  // the BYTE/TEXT field of each record read
};

std::string file_bytes(const char* name) {
  std::string out;
  FILE* f = fopen(name, "rb");
  if (f == nullptr) return "<missing>";
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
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

// Bytes of every value, a NUL, delimiters, backslashes and newlines among
// them.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 37 + i / 251) & 0xff);
  return s;
}

// The unload form of a TEXT value: the delimiter and backslash escaped, a
// newline as it stands.
std::string text_field(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '|' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

class BlobFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("TMP", dir.str());
    blob_temp_reset();
    messages.clear();
    ld_host_hooks h = {};
    h.print_message = keep_message;
    ld_set_hooks(&h);
  }
  void TearDown() override {
    ld_set_hooks(nullptr);
    blob_temp_reset();
  }

  // Reads records "key|value|" with value of type, through a stream buffer
  // of buffer bytes (0: the default, -1: none).
  Result read(const std::string& data, int type, int buffer = 0) {
    Result out;
    FILE* f = fmemopen(const_cast<char*>(data.data()), data.size(), "rb");
    std::vector<char> room(buffer > 0 ? static_cast<size_t>(buffer) : 1);
    if (buffer < 0) setvbuf(f, nullptr, _IONBF, 0);
    else if (buffer > 0) setvbuf(f, room.data(), _IOFBF, static_cast<size_t>(buffer));
    ld_source src;
    src.file = f;
    ld_delimited_format fmt;
    fmt.delimiter = '|';
    std::vector<ld_field_spec> specs(2);
    for (auto& s : specs) s.used = true;
    specs[1].type = type;
    std::vector<ld_value> values;
    for (int i = 0; i < 100; i++) {
      ld_record_result r = ld_read_delimited(&src, fmt, specs, values, 0);
      out.statuses.push_back(r.status);
      if (r.status == LD_REC_END) break;
      Value v;
      ld_value& b = values[1];
      if (r.status == LD_REC_OK && b.indicator != -1 && b.blob) {
        const blob_locator& loc = b.blob->locator;
        v.null = false;
        v.in_file = loc.location != LOC_MEMORY;
        if (v.in_file) {
          v.bytes = file_bytes(b.blob->name);
          struct stat st;
          EXPECT_EQ(stat(b.blob->name, &st), 0);
          EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else {
          v.bytes.assign(loc.buffer, static_cast<size_t>(loc.size_or_name));
        }
        EXPECT_EQ(loc.value_size, static_cast<int>(v.bytes.size()));
      }
      out.values.push_back(v);
      ld_drop_blob(&b);
      if (r.status == LD_REC_EOF_INSIDE) break;
    }
    fclose(f);
    return out;
  }

  bool dir_empty() {
    std::string cmd = "test -z \"$(ls -A '" + dir.str() + "')\"";
    return system(cmd.c_str()) == 0;
  }

  tqtest::TempDir dir{"tqbulk-blob"};
  tqtest::ScopedEnv env;
};

TEST_F(BlobFieldTest, ValuesAroundTheMemoryBound) {
  for (int type : {LD_TYPE_TEXT, LD_TYPE_BYTE}) {
    for (size_t n : {size_t{1}, size_t{BLOB_TEMP_HOLD - 1}, size_t{BLOB_TEMP_HOLD},
                     size_t{BLOB_TEMP_HOLD + 1}, size_t{2 * BLOB_TEMP_HOLD + 5}}) {
      SCOPED_TRACE("type " + std::to_string(type) + " length " + std::to_string(n));
      std::string bytes = pattern(n);
      std::string field = type == LD_TYPE_TEXT ? text_field(bytes) : hex_of(bytes);
      Result r = read("1|" + field + "|\n2|" + field + "|\n", type);
      ASSERT_EQ(r.statuses, (std::vector<int>{LD_REC_OK, LD_REC_OK, LD_REC_END}));
      Value want{false, bytes, n > BLOB_TEMP_HOLD};
      EXPECT_TRUE(r.values[0] == want);
      EXPECT_TRUE(r.values[1] == want);
      EXPECT_TRUE(dir_empty()) << "every temp file is removed";
    }
  }
}

TEST_F(BlobFieldTest, EmptyValuesAreNull) {
  for (int type : {LD_TYPE_TEXT, LD_TYPE_BYTE}) {
    Result r = read("1||\n2|41|\n3||\n", type);
    ASSERT_EQ(r.statuses, (std::vector<int>{LD_REC_OK, LD_REC_OK, LD_REC_OK, LD_REC_END}));
    EXPECT_TRUE(r.values[0].null);
    EXPECT_EQ(r.values[1].bytes, type == LD_TYPE_BYTE ? "A" : "41");
    EXPECT_TRUE(r.values[2].null) << "the held bytes of the value before do not show";
  }
}

// Every split of the data by the stream's buffer reads as byte by byte.
TEST_F(BlobFieldTest, EveryBufferSplitReadsAlike) {
  struct Case {
    int type;
    std::string data;
  };
  const Case cases[] = {
      {LD_TYPE_BYTE, "1|0a1B2c3D4e5F6789|\n2|00ff|\n"},
      {LD_TYPE_BYTE, "1|0a1\r\n2|ab|\n"},     // odd count before the line end
      {LD_TYPE_BYTE, "1|0a1|\n2|0g|\n3|ab"},  // odd count, a bad digit, no final newline
      {LD_TYPE_BYTE, "1|0a\r1b|\n"},          // a lone carriage return
      {LD_TYPE_TEXT, "1|a\\|b\\\\c\nd\\\ne|\n2|x\r\ny|\n"},
      {LD_TYPE_TEXT, "1|a\r|\n2|tail\\"},  // a lone return; a backslash at the end
      {LD_TYPE_TEXT, std::string("1|a\0b\\\0c|\n", 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Result want = read(c.data, c.type, -1);
    for (int buffer = 1; buffer <= static_cast<int>(c.data.size()) + 1; buffer++) {
      SCOPED_TRACE("buffer " + std::to_string(buffer));
      Result got = read(c.data, c.type, buffer);
      EXPECT_EQ(got.statuses, want.statuses);
      ASSERT_EQ(got.values.size(), want.values.size());
      for (size_t i = 0; i < got.values.size(); i++) EXPECT_TRUE(got.values[i] == want.values[i]);
    }
  }
  Result r = read("1|a\\|b\\\\c\nd\\\ne|\n", LD_TYPE_TEXT, -1);
  ASSERT_EQ(r.values.size(), 1u);
  EXPECT_EQ(r.values[0].bytes, "a|b\\c\nd\ne");
}

TEST_F(BlobFieldTest, BadHexIsReported) {
  struct Case {
    std::string data;
    int message;
  };
  const Case cases[] = {
      {"1|0a1|\n", MSG_ODD_HEX},
      {"1|0a1\n", MSG_ODD_HEX},
      {"1|0g|\n", MSG_NOT_HEX},
      {"1|g0|\n", MSG_NOT_HEX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    for (int buffer : {0, 1, 2, 3, 4, 5}) {
      messages.clear();
      Result r = read(c.data + "2|41|\n", LD_TYPE_BYTE, buffer);
      ASSERT_EQ(r.statuses, (std::vector<int>{LD_REC_BAD_FIELD, LD_REC_OK, LD_REC_END}));
      EXPECT_EQ(r.values[1].bytes, "A") << "the next record loads";
      EXPECT_EQ(messages, (std::vector<int>{c.message}));
    }
  }
}

// A delimiter that is a hexadecimal digit ends the value as it always has.
TEST_F(BlobFieldTest, ADigitDelimiterEndsTheValue) {
  ld_source src;
  std::string data = "1a41a\n";
  FILE* f = fmemopen(const_cast<char*>(data.data()), data.size(), "rb");
  src.file = f;
  ld_delimited_format fmt;
  fmt.delimiter = 'a';
  std::vector<ld_field_spec> specs(2);
  for (auto& s : specs) s.used = true;
  specs[1].type = LD_TYPE_BYTE;
  std::vector<ld_value> values;
  ld_record_result r = ld_read_delimited(&src, fmt, specs, values, 0);
  EXPECT_EQ(r.status, LD_REC_OK);
  ASSERT_TRUE(values[1].blob);
  EXPECT_EQ(std::string(values[1].blob->locator.buffer, 1), "A");
  ld_drop_blob(&values[1]);
  fclose(f);
}

TEST_F(BlobFieldTest, ATempFileThatCannotBeMade) {
  env.set("TMP", dir.str() + "/missing");
  blob_temp_reset();
  std::string longer = hex_of(pattern(BLOB_TEMP_HOLD + 1));
  Result r = read("1|" + longer + "|\n2|4142|\n", LD_TYPE_BYTE);
  ASSERT_EQ(r.statuses, (std::vector<int>{LD_REC_BAD_FIELD, LD_REC_OK, LD_REC_END}));
  EXPECT_EQ(messages, (std::vector<int>{MSG_TEMP_OPEN}));
  EXPECT_EQ(r.values[1].bytes, "AB") << "a value in memory needs no file";

  // A file in the way is never written through.
  env.set("TMP", dir.str());
  blob_temp_reset();
  messages.clear();
  int bad = 0;
  ld_value v;
  EXPECT_EQ(ld_store_blob(&v, LD_TYPE_TEXT, 1, "x", 1, &bad), 0);
  ASSERT_TRUE(v.blob);
  EXPECT_EQ(v.blob->locator.location, LOC_MEMORY);
  std::string big(BLOB_TEMP_HOLD + 1, 'y');
  char name[BLOB_TEMP_NAME_SIZE];
  ASSERT_EQ(blob_temp_name(name, 1), 0);
  ASSERT_EQ(symlink((dir.str() + "/target").c_str(), name), 0);
  EXPECT_EQ(ld_store_blob(&v, LD_TYPE_TEXT, 1, big.data(), big.size(), &bad), -1);
  EXPECT_EQ(bad, MSG_TEMP_OPEN);
  EXPECT_EQ(access((dir.str() + "/target").c_str(), F_OK), -1) << "the link is not followed";
  EXPECT_EQ(v.indicator, -1);
  unlink(name);
  EXPECT_EQ(ld_store_blob(&v, LD_TYPE_TEXT, 1, big.data(), big.size(), &bad), 0);
  EXPECT_EQ(file_bytes(v.blob->name), big);
  ld_drop_blob(&v);
  EXPECT_EQ(ld_store_blob(&v, LD_TYPE_TEXT, 1, "", 0, &bad), 0);
  EXPECT_EQ(v.indicator, -1);
  ld_drop_blob(&v);
}

// Every value of a batch stays until it is committed: past the budget of
// all held values, values go to their files, and the room comes back when
// the values go.
TEST_F(BlobFieldTest, HeldValuesShareOneBudget) {
  size_t before = ld_held_total();
  std::string bytes = pattern(200 * 1024);
  std::vector<ld_value> values(2 * LD_HELD_BUDGET / BLOB_TEMP_HOLD);
  size_t in_memory = 0;
  for (size_t i = 0; i < values.size(); i++) {
    int bad = 0;
    ASSERT_EQ(ld_store_blob(&values[i], LD_TYPE_BYTE, static_cast<int>(i) + 1, bytes.data(),
                            bytes.size(), &bad),
              0);
    const blob_locator& loc = values[i].blob->locator;
    if (loc.location == LOC_MEMORY) {
      in_memory++;
      EXPECT_EQ(std::string(loc.buffer, static_cast<size_t>(loc.size_or_name)), bytes);
    } else {
      EXPECT_EQ(file_bytes(values[i].blob->name), bytes);
    }
    EXPECT_LE(ld_held_total(), size_t{LD_HELD_BUDGET});
  }
  EXPECT_GT(in_memory, 0u);
  EXPECT_LT(in_memory, values.size());
  for (ld_value& v : values) ld_drop_blob(&v);
  values.clear();
  EXPECT_EQ(ld_held_total(), before);
  EXPECT_TRUE(dir_empty());
}

}  // namespace
