// The buffered text reader: lines and tokens cut to their buffers, leading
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

TEST(TxtReader, LinesSkipLeadingBlanksAndDropTheRestOfALongLine) {
  Mem m("  first line\r\n\n\t second\n" + std::string(200, 'x') + "\nlast");
  txt_reader* r = txt_reader_over(m.f);
  char buf[16];
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "first line");
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "second");
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), 15);
  EXPECT_EQ(std::string(buf), std::string(15, 'x'));
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "last");
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), -1);
  EXPECT_EQ(txt_read_line(r, buf, sizeof buf), -1);
  txt_reader_close(r);
}

TEST(TxtReader, TokensAcrossFillsAndTheEndByte) {
  std::string data(4094, ' ');
  data += "abcdef ghi\xff" "after";
  Mem m(data);
  txt_reader* r = txt_reader_over(m.f);
  char buf[5];
  EXPECT_EQ(txt_read_token(r, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "abcd");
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
  char buf[3];
  EXPECT_EQ(txt_next_token(&cur, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "ho");
  EXPECT_EQ(txt_next_token(&cur, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "us");
  EXPECT_EQ(txt_next_token(&cur, buf, sizeof buf), -1);
}

}  // namespace
