// The loader's data-file reader on its own: field endings, escapes, the
// carriage-return rule, NULL and empty values, -X, and multibyte text.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/twobyte_ld_charset.h"
#include "tools/tqbulk/ld_charset.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_record.h"

namespace {

void quiet_message(const ld_msg_record*) {}

struct Read {
  std::vector<int> statuses;
  std::vector<std::string> values;  // per record "v,v,...", NULL as ~
};

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("TMP", dir.str());
    blob_temp_reset();
    ld_host_hooks h = {};
    h.print_message = quiet_message;
    ld_set_hooks(&h);
  }
  void TearDown() override {
    ld_set_hooks(nullptr);
    ld_set_client_charset(nullptr);
    blob_temp_reset();
  }
  Read read(const std::string& data, std::vector<ld_field_spec> specs, bool hex = false) {
    Read out;
    FILE* f = fmemopen(const_cast<char*>(data.data()), data.size(), "rb");
    if (data.empty()) f = fopen("/dev/null", "rb");
    std::vector<char> buffer(stream_buffer > 0 ? stream_buffer : 1);
    if (unbuffered) setvbuf(f, nullptr, _IONBF, 0);
    else if (stream_buffer > 0) setvbuf(f, buffer.data(), _IOFBF, stream_buffer);
    ld_source src;
    src.file = f;
    ld_delimited_format fmt;
    fmt.hex_escapes = hex;
    std::vector<ld_value> values;
    for (int i = 0; i < 50; i++) {
      ld_record_result r = ld_read_delimited(&src, fmt, specs, values, 0);
      out.statuses.push_back(r.status);
      if (r.status == LD_REC_END) break;
      std::string line;
      for (auto& v : values) {
        if (!line.empty()) line += ",";
        if (v.indicator == -1) line += "~";
        else if (v.blob) line += "<" + std::to_string(v.blob->locator.value_size) + ">";
        else line += v.text;
        ld_drop_blob(&v);
      }
      out.values.push_back(line);
      if (r.status == LD_REC_EOF_INSIDE) break;
    }
    fclose(f);
    return out;
  }
  std::vector<ld_field_spec> chars(int n) {
    std::vector<ld_field_spec> s(static_cast<size_t>(n));
    for (auto& f : s) f.used = true;
    return s;
  }
  // The stream's buffer while reading: this many bytes (0: its own), or
  // none at all (bytes one at a time).
  size_t stream_buffer = 0;
  bool unbuffered = false;
  tqtest::TempDir dir{"tqbulk-record"};
  tqtest::ScopedEnv env;
};

TEST_F(RecordTest, FieldEndingsGiveTheRecordStatus) {
  struct Case {
    std::string data;
    std::vector<int> statuses;
    std::vector<std::string> values;
  } cases[] = {
      {"a|b|\n", {LD_REC_OK, LD_REC_END}, {"a,b"}},
      {"a|b\n", {LD_REC_OK, LD_REC_END}, {"a,b"}},
      {"a|b", {LD_REC_OK, LD_REC_END}, {"a,b"}},
      {"a|b|", {LD_REC_OK, LD_REC_END}, {"a,b"}},
      {"a\n", {LD_REC_SHORT, LD_REC_END}, {"a,~"}},
      {"a|b|c|\n", {LD_REC_EXTRA, LD_REC_END}, {"a,b"}},
      {"a", {LD_REC_EOF_INSIDE}, {"a,~"}},
      {"", {LD_REC_END}, {}},
      {"a|b|\r\nc|d|\r\n", {LD_REC_OK, LD_REC_OK, LD_REC_END}, {"a,b", "c,d"}},
      {"a\rx|b|\n", {LD_REC_OK, LD_REC_END}, {"a\rx,b"}},
      {"\\||\\\\|\n", {LD_REC_OK, LD_REC_END}, {"|,\\"}},
      {"||\n", {LD_REC_OK, LD_REC_END}, {"~,~"}},
  };
  for (const Case& c : cases) {
    Read r = read(c.data, chars(2));
    EXPECT_EQ(r.statuses, c.statuses) << c.data;
    EXPECT_EQ(r.values, c.values) << c.data;
  }
}

TEST_F(RecordTest, EscapedBlankOfAVarcharIsEmptyNotNull) {
  auto specs = chars(2);
  specs[0].varchar = true;
  FILE* f = fmemopen(const_cast<char*>("\\ |x|\n"), 6, "rb");
  ld_source src;
  src.file = f;
  std::vector<ld_value> v;
  ASSERT_EQ(ld_read_delimited(&src, ld_delimited_format{}, specs, v, 0).status, LD_REC_OK);
  EXPECT_EQ(v[0].indicator, 0);
  EXPECT_EQ(v[0].text, "");
  fclose(f);
}

TEST_F(RecordTest, HexEscapesOnlyWithTheOption) {
  EXPECT_EQ(read("\\41\\4z|b|\n", chars(2), true).values, (std::vector<std::string>{"A4z,b"}));
  EXPECT_EQ(read("\\41|b|\n", chars(2), false).values, (std::vector<std::string>{"41,b"}));
}

TEST_F(RecordTest, ByteAndTextFields) {
  auto specs = chars(3);
  specs[1].type = LD_TYPE_BYTE;
  specs[2].type = LD_TYPE_TEXT;
  Read r = read("1|0a0B|line\none|\n2|||\n3|4g|x|\n4|123|x|\n", specs);
  ASSERT_GE(r.values.size(), 4u);
  EXPECT_EQ(r.values[0], "1,<2>,<8>");
  EXPECT_EQ(r.values[1], "2,~,~");
  EXPECT_EQ(r.statuses[2], LD_REC_BAD_FIELD);
  EXPECT_EQ(r.statuses[3], LD_REC_BAD_FIELD);
  EXPECT_EQ(r.statuses.back(), LD_REC_END);
}

TEST_F(RecordTest, AnUnusedFieldIsReadByTheCharacterRules) {
  auto specs = chars(3);
  specs[2].used = false;
  // Its line end still ends the record: the next line is not swallowed.
  Read r = read("a|b|unused\nc|d|x|\n", specs);
  EXPECT_EQ(r.values, (std::vector<std::string>{"a,b,unused", "c,d,x"}));
}

TEST_F(RecordTest, MultibyteCharactersAndBytesThatFormNone) {
  ld_set_client_charset(tq_test_twobyte_charset());
  // 0x81 0x7C is one character although its second byte is '|'.
  Read r = read("\x81\x7c|b|\n\x80|b|\nc|d|\n", chars(2));
  ASSERT_EQ(r.statuses.size(), 4u);
  EXPECT_EQ(r.values[0], "\x81\x7c,b");
  EXPECT_EQ(r.statuses[1], LD_REC_BAD_FIELD);
  EXPECT_EQ(r.values[2], "c,d");
}

// Runs of plain bytes and whole multibyte characters come straight from
// the stream's buffer: every place where a refill splits a record reads as
// an unbuffered stream does.
TEST_F(RecordTest, EveryRefillPointReadsAsUnbuffered) {
  struct Case {
    const char* name;
    std::string data;
    bool twobyte;
    bool hex;
  } cases[] = {
      {"plain", "12|Ren\xe9 alpha|\n7||\nabc|de|\n", false, false},
      {"escapes", "a\\|b|\\\\|\nc\\\nd|\\ |\n", false, false},
      {"crlf", "ab\r\ncd|e\rf|\r\nx|y\r|\r\n", false, false},
      {"nul", std::string("a\0b|\0|\n", 8), false, false},
      {"hex", "\\41\\4z|\\00x|\n", false, true},
      {"short_and_extra", "a\nb|c|d|\ne|f|", false, false},
      {"two_byte",
       "\x81\x7c|b\x81\x7c\x81\x7c"
       "cd|\n\x80|b|\n\x81\n|x|\n",
       true, false},
  };
  auto specs = chars(2);
  specs[1].varchar = true;
  for (const Case& c : cases) {
    ld_set_client_charset(c.twobyte ? tq_test_twobyte_charset() : nullptr);
    unbuffered = true;
    stream_buffer = 0;
    Read expected = read(c.data, specs, c.hex);
    unbuffered = false;
    for (size_t size = 0; size <= c.data.size() + 1; size++) {
      stream_buffer = size;
      Read got = read(c.data, specs, c.hex);
      EXPECT_EQ(got.statuses, expected.statuses) << c.name << " with a buffer of " << size;
      EXPECT_EQ(got.values, expected.values) << c.name << " with a buffer of " << size;
    }
  }
}

}  // namespace
