// The loader's data-file reader on its own: field endings, escapes, the
// carriage-return rule, NULL and empty values, -X, and multibyte text.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "base/locale_setup.h"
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
    fmt.delimiter = delimiter;
    std::vector<ld_value> values;
    for (int i = 0; i < max_records; i++) {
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
  int delimiter = '|';
  int max_records = 50;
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

// Runs of plain bytes and whole multibyte characters come straight from
// the stream's buffer: every place where a refill splits a record reads as
// an unbuffered stream does.
TEST_F(RecordTest, EveryRefillPointReadsAsUnbuffered) {
  struct Case {
    const char* name;
    std::string data;
    bool twobyte;
    bool hex;
    int fields = 2;
    int delimiter = '|';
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
      {"long_runs", long_runs(), false, false, 8 * 7 * 2 + 1},
      {"long_runs_two_byte", long_runs(), true, false, 8 * 7 * 2 + 1},
      // The same pair many times (taken from what the code set said the
      // first time), then that lead byte before bytes that form no
      // character with it; trail bytes that are the delimiter and a
      // backslash.
      {"two_byte_repeated",
       "\xa4\xa2\xa4\xa2\xa4\xa2xx\xa4\xa2|\xa4\xa2\xa4\x30|\n\xa4\xa2\xa4\xa2|\xa4\n|\n"
       "\x81\x7c\x81\x5c\x81\x7c|\x81\x7c|\n",
       true, false},
      {"other_delimiter", "a,b|c\\,d,\\\\,,\n" + std::string(40, 'q') + ",x|y,,\n", false, false, 3,
       ','},
      {"high_delimiter",
       "a\xa7"
       "b|c\\\xa7"
       "d\xa7\\\\\xa7\xa7\n",
       false, false, 3, 0xa7},
      {"delimiter_is_a_lead_byte",
       "a\xa4"
       "b\xa4\xa2"
       "c|\xa4|\n",
       true, false, 2, 0xa4},
      {"escaped_high_bytes",
       "\\\xe9"
       "a|\\\xa4\xa2|\\\x80|\n",
       true, false, 3},
      {"escaped_high_bytes_8859",
       "\\\xe9"
       "a|\\\xa4\xa2|\\\x80|\n",
       false, false, 3},
      {"escaped_blank_and_nul", std::string("\\ |\\ x|\\\0|\\\r\n|\n", 15), false, false, 4},
  };
  for (const Case& c : cases) {
    auto specs = chars(c.fields);
    specs[1].varchar = true;
    delimiter = c.delimiter;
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

// A pair of bytes that one code set called a character is asked about
// again once the client code set changes.
int no_a4a2_mbtowc(cx_wchar* wc, const unsigned char* p, int n) {
  if (n >= 2 && p[0] == 0xA4 && p[1] == 0xA2) return LD_MB_INVALID;
  return tq_test_twobyte_charset()->mbtowc(wc, p, n);
}

TEST_F(RecordTest, KnownPairsAreForgottenWhenTheCodeSetChanges) {
  ld_charset other = *tq_test_twobyte_charset();
  other.mbtowc = no_a4a2_mbtowc;
  std::string data =
      "ab\xa4\xa2\xa4\xa2"
      "cd|x|\n";
  ld_set_client_charset(&other);
  unbuffered = true;
  Read expected = read(data, chars(2));
  unbuffered = false;
  ld_set_client_charset(tq_test_twobyte_charset());
  Read learnt = read(data, chars(2));
  ASSERT_EQ(learnt.values.size(), 1u);
  EXPECT_EQ(learnt.values[0],
            "ab\xa4\xa2\xa4\xa2"
            "cd,x");
  ld_set_client_charset(&other);
  Read again = read(data, chars(2));
  EXPECT_EQ(again.statuses, expected.statuses);
  EXPECT_EQ(again.values, expected.values);
}

// Records that put every byte value, and every lead byte before a spread of
// second bytes, inside a field (one record each), then long fields of
// repeated characters of two bytes: for the client code sets the build
// ships, read straight from the buffer as unbuffered.
std::string every_byte_records() {
  static const unsigned char seconds[] = {0x00, 0x01, 0x0A, 0x0D, 0x20, 0x30, 0x40, 0x5C,
                                          0x7C, 0x7E, 0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xA1,
                                          0xA9, 0xBF, 0xC0, 0xDF, 0xE0, 0xEF, 0xFE, 0xFF};
  std::string out;
  for (int b = 0; b < 256; b++) out += std::string("a") + static_cast<char>(b) + "c|\n";
  for (int b = 0x80; b < 256; b++) {
    for (unsigned char c : seconds) {
      out += std::string("a") + static_cast<char>(b) + static_cast<char>(c) + "c|\n";
      out += std::string("a") + static_cast<char>(b) + static_cast<char>(c) + "\xA9" + "c|\n";
    }
  }
  for (const char* c : {"\xC3\xA9", "\x82\xA0", "\xA4\xA2", "\xE9"}) {
    std::string field;
    for (int i = 0; i < 40; i++) field += std::string(c) + (i % 3 == 0 ? "x" : "");
    out += field + "|\n";
  }
  return out;
}

class ShippedCodeSets : public RecordTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    env.set("QUELMARADIR", TQ_DIST_DIR).set("CLIENT_LOCALE", GetParam()).unset("DB_LOCALE");
    loc_reset_for_test();
  }
  void TearDown() override {
    RecordTest::TearDown();
    loc_reset_for_test();
  }
};

TEST_P(ShippedCodeSets, EveryByteReadsAsUnbuffered) {
  ASSERT_EQ(loc_ensure(), 0) << GetParam();
  ASSERT_EQ(ld_use_client_locale(), 1);
  std::string name = GetParam();
  bool multibyte =
      name.find("utf8") != std::string::npos || name.find("ja_jp") != std::string::npos;
  ASSERT_EQ(ld_client_charset()->single_byte == 0, multibyte);
  std::string data = every_byte_records();
  max_records = 20000;
  unbuffered = true;
  stream_buffer = 0;
  Read expected = read(data, chars(1));
  bool long_field = false;
  for (const std::string& v : expected.values) long_field = long_field || v.size() == 94;
  EXPECT_TRUE(long_field) << "the long fields read whole";
  unbuffered = false;
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{17}}) {
    stream_buffer = size;
    Read got = read(data, chars(1));
    EXPECT_EQ(got.statuses, expected.statuses) << "a stream buffer of " << size << " bytes";
    EXPECT_EQ(got.values, expected.values) << "a stream buffer of " << size << " bytes";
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
