// The command-file reader: statements cut at ';' outside quotes and
// comments, statement limits before and after the multibyte conversion,
// comments between statements, the report of a failing statement, and the
// character reader over the client code set.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "tests/tqbulk/ld_test_support.h"
#include "tests/support/twobyte_ld_charset.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_reader.h"
#include "tools/tqbulk/ld_settings.h"

namespace tqbulk_test {
namespace {

using ReaderTest = LoaderTest;

// The first ';' that counts is the one after the closing brace: those in 'a;b', in ';' and in {c;}
// belong to the statement. The second FILE is needed because it makes the unit of the first one
// run, which fills load_calls.
TEST_F(ReaderTest, SemicolonsInsideQuotesAndBracesDoNotEndAStatement) {
  Outcome o = read_file(
      "FILE 'a;b' DELIMITER ';' 2 {c;};INSERT INTO t (x, y) VALUES (f01, \"k;\");\n"
      "FILE c DELIMITER '|' 1;");
  EXPECT_FALSE(o.exited) << printed;
  EXPECT_EQ(o.result, 0);
  ASSERT_EQ(load_calls.size(), 1u);
  EXPECT_EQ(load_calls[0].data_file, "a;b");
  EXPECT_EQ(load_calls[0].inserts, ".t 2/2 s1 (x=f01, y='k;')");
  EXPECT_EQ(ld_cmd_no_statement(), 0);
}

// A carriage return counts as a blank, both after a ';' and in the middle of the second FILE
// statement.
TEST_F(ReaderTest, TwoStatementsOnOneLineAndCrLfLineEnds) {
  Outcome o = read_file("FILE a DELIMITER '|' 1;INSERT INTO t;\r\nFILE b\r\n DELIMITER '|' 1;\r\n");
  EXPECT_EQ(o.result, 0) << printed;
  ASSERT_EQ(load_calls.size(), 1u);
  EXPECT_EQ(load_calls[0].inserts, ".t 0/0 s1 (9fromsyscol=f01)");
  // No further FILE follows, so this unit has not run and its name is checked in the parser state
  // instead of load_calls.
  EXPECT_STREQ(ld_pstate.data_file, "b");
}

TEST_F(ReaderTest, OnlyCommentsAndBlanksHoldNoStatement) {
  Outcome o = read_file("  { first }\n\n{ second ; still }\t\n");
  EXPECT_EQ(o.result, 0);
  // The result is 0 and no message is recorded, so this flag is what tells such a file from one
  // whose statements all passed.
  EXPECT_EQ(ld_cmd_no_statement(), 1);
  EXPECT_TRUE(message_numbers().empty());
}

TEST_F(ReaderTest, UnclosedCommentBetweenStatements) {
  Outcome o = read_file("FILE a DELIMITER '|' 1; { not closed");
  // The reader's own failures come back as -1 with a message; they do not end the program as a
  // failing statement does.
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(message_numbers(), std::vector<int>{16205});
}

TEST_F(ReaderTest, MissingCommandFile) {
  std::string name = dir + "/none.ctl";
  EXPECT_EQ(ld_read_command_file(name.c_str()), -1);
  ASSERT_NE(message(16209), nullptr);
  EXPECT_EQ(std::string(message(16209)->args[0]), name);
}

TEST_F(ReaderTest, StatementOfMoreThan4096Characters) {
  // The head is 22 characters, so with the blanks and the ';' the statement has 22 + 4100 + 1 =
  // 4123.
  std::string pad(4100, ' ');
  Outcome o = read_file("FILE a DELIMITER '|' 1" + pad + ";");
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(message_numbers(), std::vector<int>{16207});
  // 4096 characters with the ';' last are one statement.
  ld_messages_clear();
  std::string head = "FILE a DELIMITER '|' 1";
  // 4096 - 22 - 1 = 4073 blanks bring the statement to exactly 4096, the longest one accepted.
  o = read_file(head + std::string(4096 - head.size() - 1, ' ') + ";");
  EXPECT_EQ(o.result, 0);
  EXPECT_TRUE(message_numbers().empty());
}

TEST_F(ReaderTest, MultibyteTextLongerThan4096BytesIsTooLong) {
  // 3000 two-byte letters are 3000 characters but 6000 bytes.
  ld_set_client_charset(tq_test_twobyte_charset());
  std::string letters;
  for (int i = 0; i < 3000; i++) letters += "\x81\x41";
  // With the text around the letters this is 3026 characters, within the character limit, so it is
  // the length in bytes, 6026, that gives 16207.
  Outcome o = read_file("FILE a DELIMITER '|' 1 {" + letters + "};");
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(message_numbers(), std::vector<int>{16207});
}

TEST_F(ReaderTest, FailingStatementIsEchoedWithItsPosition) {
  Outcome o = read_file(
      "FILE a DELIMITER '|' 1;\n\nINSERT INTO t\n  VALUES (1 2);\nFILE b DELIMITER '|' 1;");
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(close_calls, 1);  // the database is closed first
  EXPECT_EQ(printed, "\nINSERT INTO t\n  VALUES (1 2);\n");
  EXPECT_EQ(message_numbers(), (std::vector<int>{16218, 16219}));
  EXPECT_STREQ(message(16219)->args[0], "2");
  EXPECT_STREQ(message(16219)->args[1], "13");
}

TEST_F(ReaderTest, SyntaxOnlyReportsEveryFaultyStatement) {
  ld_config.syntax_only = 1;
  Outcome o = read_file(
      "FILE a DELIMITER '|' 1;\nINSERT INTO;\nINSERT INTO t;\nFILE 'x\ny' DELIMITER '|' 1;\nFILE c "
      "(a 1-5);");
  EXPECT_FALSE(o.exited);
  // Under -s a faulty statement does not change the result; the messages alone show it.
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(close_calls, 0);
  // One pair for INSERT INTO; and one for the line end inside quotes, which is a lexer error but
  // is reported with the same numbers. The valid statements between and after them add nothing.
  EXPECT_EQ(message_numbers(), (std::vector<int>{16218, 16219, 16218, 16219}));
  EXPECT_TRUE(load_calls.empty());
}

TEST_F(ReaderTest, UnterminatedLastStatementIsASyntaxError) {
  ld_config.syntax_only = 1;
  Outcome o = read_file("FILE a DELIMITER '|' 1");
  // The text left at the end of the file still goes to the parser, which misses the ';', so the
  // reader does not return -1.
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(message_numbers(), (std::vector<int>{16218, 16219}));
}

TEST_F(ReaderTest, CharacterReaderOverTheTwoByteSet) {
  ld_set_client_charset(tq_test_twobyte_charset());
  // a, a two-byte letter, a lead byte before a line end, 0xFF, b.
  const char bytes[] =
      "a\x81\x41\x81\n\xff"
      "b";
  // The size leaves out the terminating NUL, which would otherwise be read as one more character.
  FILE* f = fmemopen(const_cast<char*>(bytes), sizeof bytes - 1, "r");
  ASSERT_NE(f, nullptr);
  ld_cmd_source src = {f, {0, 0, 0, 0}, 0};
  int line = 1, column = 0;
  long count = 0;
  EXPECT_EQ(ld_cmd_getc(&src, &line, &column, &count), 'a');
  // Both bytes come back as one value, lead byte high, and the column moves by two because it
  // counts bytes.
  EXPECT_EQ(ld_cmd_getc(&src, &line, &column, &count), 0x8141);
  EXPECT_EQ(column, 3);
  EXPECT_EQ(ld_cmd_getc(&src, &line, &column, &count), ' ');   // the stray lead byte
  EXPECT_EQ(ld_cmd_getc(&src, &line, &column, &count), '\n');  // kept, not swallowed
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 0);
  // As a signed char 0xFF would equal -1, the value for the end of the file; it must come back as
  // a blank so that reading goes on to 'b'.
  EXPECT_EQ(ld_cmd_getc(&src, &line, &column, &count), ' ');  // 0xFF
  EXPECT_EQ(ld_cmd_getc(&src, &line, &column, &count), 'b');
  EXPECT_EQ(ld_cmd_getc(&src, &line, &column, &count), -1);
  EXPECT_EQ(count, 7);
  fclose(f);
}

TEST_F(ReaderTest, LeadByteAtTheEndOfTheFile) {
  ld_set_client_charset(tq_test_twobyte_charset());
  const char bytes[] = "\x81";
  FILE* f = fmemopen(const_cast<char*>(bytes), 1, "r");
  ASSERT_NE(f, nullptr);
  ld_cmd_source src = {f, {0, 0, 0, 0}, 0};
  int line = 1, column = 0;
  long count = 0;
  // The end is met while looking for the second byte: the lead byte still yields a blank, and the
  // next call reports the end.
  EXPECT_EQ(ld_cmd_getc(&src, &line, &column, &count), ' ');
  EXPECT_EQ(ld_cmd_getc(&src, &line, &column, &count), -1);
  fclose(f);
}

TEST_F(ReaderTest, ErrorColumnAfterATwoByteCharacterInAFile) {
  ld_set_client_charset(tq_test_twobyte_charset());
  ld_config.syntax_only = 1;
  Outcome o = read_file("FILE a DELIMITER '|' 1;\nFILE \x81\x41 DELIMITER '|' #;");
  EXPECT_EQ(o.result, 0);
  ASSERT_NE(message(16219), nullptr);
  // The statement is on the file's second line, but its own first line is 1.
  EXPECT_STREQ(message(16219)->args[0], "1");
  EXPECT_STREQ(message(16219)->args[1],
               "23");  // "FILE " 5, letter 2, " DELIMITER '|' " 15, then '#'
}

}  // namespace
}  // namespace tqbulk_test
