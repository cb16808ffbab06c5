// The buffered text reader: lines and tokens that do not fit their buffers
// reported (never cut), leading
// blanks skipped, CR LF line ends, the byte 0xFF ending the data, and reads
// across the 4096-byte fills.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "net/net_auth.h"

namespace {

struct Mem {
  std::string data;
  FILE* f;
  explicit Mem(std::string d) : data(std::move(d)) {
    f = data.empty() ? tmpfile() : fmemopen(&data[0], data.size(), "r");
  }
  ~Mem() { fclose(f); }
};

TEST(TxtReader, LinesSkipLeadingBlanksAndALongLineIsAnError) {
  Mem m("  first line\r\n\n\t second\n" + std::string(200, 'x') + "\nlast");
  txt_reader* r = txt_reader_over(m.f);
  char buf[16];
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "first line");
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "second");
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), TXT_E_TOO_LONG);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "last");
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), -1);
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), -1);
  txt_reader_close(r);
}

TEST(TxtReader, TokensAcrossFillsAndTheEndByte) {
  std::string data(4094, ' ');
  data +=
      "abcdef ghi\xff"
      "after";
  Mem m(data);
  txt_reader* r = txt_reader_over(m.f);
  char buf[5];
  EXPECT_EQ(txt_read_token(r, buf, sizeof buf), TXT_E_TOO_LONG);  // "abcdef"
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(txt_read_token(r, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "ghi");
  EXPECT_EQ(txt_read_token(r, buf, sizeof buf), -1);  // 0xFF ends the data
  txt_reader_close(r);
}

TEST(TxtReader, EmptyFileAndMissingFile) {
  Mem m("");
  txt_reader* r = txt_reader_over(m.f);
  char buf[8];
  EXPECT_EQ(txt_read_token(r, buf, sizeof buf), -1);
  EXPECT_EQ(txt_getc(r), -1);
  txt_reader_close(r);
  EXPECT_EQ(txt_reader_open("/no/such/file", "r", 0), nullptr);
}

TEST(TxtReader, NextTokenOfAText) {
  const char* cur = "  host\tuser  ";
  char buf[5];
  EXPECT_EQ(txt_next_token(&cur, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "host");
  EXPECT_EQ(txt_next_token(&cur, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "user");
  EXPECT_EQ(txt_next_token(&cur, buf, sizeof buf), -1);
  cur = "hosts user";
  EXPECT_EQ(txt_next_token(&cur, buf, sizeof buf), TXT_E_TOO_LONG);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(txt_next_token(&cur, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "user");
}

// Every length around the buffer's size, for lines and tokens alike: what
// fits reads whole, one byte more is an error, and the next read goes on
// after it.
TEST(TxtReader, EveryLengthAroundTheBuffer) {
  for (int len = 1; len <= 9; ++len)
    for (int line = 0; line < 2; ++line) {
      Mem m(std::string(static_cast<size_t>(len), 'a') + (line ? "\r\nnext\n" : " next\n"));
      txt_reader* r = txt_reader_over(m.f);
      char buf[6];
      int n = line ? txt_read_line(r, buf, sizeof buf) : txt_read_token(r, buf, sizeof buf);
      if (len <= 5) {
        EXPECT_EQ(n, len) << len;
        EXPECT_EQ(std::string(buf), std::string(static_cast<size_t>(len), 'a'));
      } else {
        EXPECT_EQ(n, TXT_E_TOO_LONG) << len;
      }
      n = line ? txt_read_line(r, buf, sizeof buf) : txt_read_token(r, buf, sizeof buf);
      EXPECT_EQ(n, 4) << len;
      EXPECT_STREQ(buf, "next");
      txt_reader_close(r);
    }
}

}  // namespace
