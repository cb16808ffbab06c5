// The reader and lexer over a real locale of the locale library: a code set
// of ASCII and two-byte letters 0xA1 0xA1-0xFE (without case mapping, so
// its statements are written in lower case), and the 8859-1 fixture.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "base/locale_setup.h"
#include "tests/locale/locale_env.h"
#include "tests/locale/map_text.h"
#include "tools/tqbulk/ld_charset.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_reader.h"
#include "tools/tqbulk/ld_settings.h"

namespace {

struct ProgramEnd {
  int code;
};

void quiet_text(const char*) {}
void quiet_message(const ld_msg_record*) {}
void throw_exit(int code) { throw ProgramEnd{code}; }

class LocaleCharsetTest : public cxtest::LocaleTest {
 protected:
  void SetUp() override {
    cxtest::LocaleTest::SetUp();
    ld_host_hooks hooks = {quiet_text, quiet_message, nullptr, throw_exit, nullptr};
    ld_set_hooks(&hooks);
    ld_messages_clear();
    memset(&ld_config, 0, sizeof ld_config);
    ld_config.syntax_only = 1;
    ld_parse_state_reset();
  }
  void TearDown() override {
    ld_set_client_charset(nullptr);
    ld_set_hooks(nullptr);
    ld_parse_state_reset();
    cxtest::LocaleTest::TearDown();
  }

  cx_locale* mixed_locale() {
    cxtest::LcoText l = cxtest::latin1_locale();
    cxtest::MapText cls(2, 1, "0000");
    for (unsigned c = 0; c < 0x80; c++) {
      unsigned m = 0;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') m = 16 | 1024;
      if (c >= 0x20 && c < 0x7f) m |= 256;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) m |= 4 | 128 | (c <= 'Z' ? 1 : 2);
      if (c >= '0' && c <= '9') m |= 8 | 128;
      if (m == 256) m |= 64 | 128;  // other printable ASCII is punctuation
      cls.add({static_cast<unsigned char>(c)}, cxtest::hex(m, 4));
    }
    for (unsigned c = 0xa1; c <= 0xfe; c++)
      cls.add({0xa1, static_cast<unsigned char>(c)}, cxtest::hex(4 | 128 | 256, 4));
    l.ctype = cls.text() + "0\n" + cxtest::MapText(2, 1, "0000").text() + "0\n";
    l.collate = "thai_smo\n";
    return load_ok(l.text());
  }

  // Reads a command file held in memory; the messages it recorded.
  std::vector<int> read(const std::string& text) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_NE(f, nullptr);
    try {
      ld_read_command_stream(f);
    } catch (const ProgramEnd&) {
    }
    fclose(f);
    std::vector<int> out;
    for (int i = 0; i < ld_messages_count(); i++) out.push_back(ld_messages_get(i)->number);
    return out;
  }
};

TEST_F(LocaleCharsetTest, TwoByteLettersInWordsAndColumnsInBytes) {
  cx_locale* loc = mixed_locale();
  ASSERT_EQ(loc->single_byte, 0);
  ASSERT_NE(ld_charset_for_locale(loc), nullptr);
  ld_set_client_charset(ld_charset_for_locale(loc));
  std::string text = "T\xa1\xb0x 'a\xa1\xa2' #";
  ld_lex_reset(text.c_str(), static_cast<int>(text.size()));
  EXPECT_EQ(ld_lex(), LD_TOK_IDENT);
  EXPECT_STREQ(ld_lexstate.ident, "T\xa1\xb0x");  // this locale maps no case
  EXPECT_EQ(ld_lex(), LD_TOK_STRING);
  EXPECT_STREQ(ld_lexstate.string, "a\xa1\xa2");
  EXPECT_EQ(ld_lex(), LD_TOK_LEXERROR);
  EXPECT_EQ(ld_lexstate.error.column, 12);  // the 12th byte of the line
}

TEST_F(LocaleCharsetTest, SyntaxErrorPositionAfterTwoByteCharactersInAFile) {
  ld_set_client_charset(ld_charset_for_locale(mixed_locale()));
  std::vector<int> msgs =
      read("file a delimiter '|' 1;\ninsert into t\n values ('\xa1\xa1\xa1\xa2', 1 2);");
  ASSERT_EQ(msgs, (std::vector<int>{16218, 16219}));
  const ld_msg_record* pos = ld_messages_get(1);
  EXPECT_STREQ(pos->args[0], "2");
  EXPECT_STREQ(pos->args[1], "20");  // " values ('" 10, two letters 4, "', 1 " 5, then the 2
}

TEST_F(LocaleCharsetTest, ByteSequencesThatAreNoCharacterBecomeBlanks) {
  ld_set_client_charset(ld_charset_for_locale(mixed_locale()));
  // A lone 0xA1 before ';' and a 0xFF between words: blanks, so the
  // statements still parse and the ';' still ends the first one.
  std::vector<int> msgs = read("file a delimiter '|' 1 \xa1;file b\xff delimiter '|' 1;");
  EXPECT_TRUE(msgs.empty());
}

TEST_F(LocaleCharsetTest, SingleByteLocaleUpperCasesOwners) {
  cx_locale* latin = load_ok(cxtest::latin1_locale().text());
  ASSERT_EQ(latin->single_byte, 1);
  ld_set_client_charset(ld_charset_for_locale(latin));
  ld_config.syntax_only = 0;
  ld_config.ansi_database = 1;
  EXPECT_TRUE(read("FILE a DELIMITER '|' 1;INSERT INTO \xe9quipe.t;").empty());
  EXPECT_STREQ(ld_pstate.inserts->owner, "\xc9QUIPE");
}

TEST_F(LocaleCharsetTest, NoClientLocaleKeepsTheBuiltInSet) {
  loc_reset_for_test();  // an earlier case in this process may have set one up
  EXPECT_EQ(ld_use_client_locale(), 0);
  EXPECT_EQ(ld_client_charset(), ld_charset_8859_1());
}

}  // namespace
