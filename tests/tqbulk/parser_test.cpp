// The table-driven parser: which statements it accepts, where a failing one
// is reported, when the previous load unit runs, and the syntax-only mode.
#include <gtest/gtest.h>

#include <string>

#include "tests/tqbulk/ld_test_support.h"
#include "tests/support/twobyte_ld_charset.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_settings.h"

namespace tqbulk_test {
namespace {

using ParserTest = LoaderTest;

// Each statement is parsed under -s (only syntax and the FILE-before-INSERT
// check), after a FILE statement so that INSERTs are allowed.
TEST_F(ParserTest, AcceptRejectCorpus) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"FILE data.unl DELIMITER '|' 3;", true},
      {"FILE 'my data.unl' DELIMITER ',' 1;", true},
      {"FILE data .unl DELIMITER '|' 2;", true},
      {"FILE f (a 1-5);", true},
      {"FILE fixed.dat (a 1-5, b 6-10 NULL = 'xxxxx', c 11:13-14);", true},
      {"FILE f (a 1, b 2:3:4-9 NULL = '');", true},
      {"INSERT INTO t;", true},
      {"INSERT INTO o.t;", true},
      {"INSERT INTO 'Owner'.t;", true},
      {"INSERT INTO t (x, y);", true},
      {"INSERT INTO t (x, y) VALUES (a, 'k');", true},
      {"INSERT INTO t VALUES (-5, b);", true},
      {"INSERT INTO t VALUES (NULL, +1.5, -2.5e3, 'x', f01);", true},
      {"insert into t values (1);", true},
      {"FILE f DELIMITER '|' 3", false},
      {"FILE f DELIMITER '|';", false},
      {"FILE f DELIMITER 3;", false},
      {"FILE f DELIMITER '|' 3.5;", false},
      {"FILE f ();", false},
      {"FILE f (a);", false},
      {"FILE f (a 1-);", false},
      {"FILE f (a 1-5,);", false},
      {"FILE f (a 1-5 NULL 'x');", false},
      {"FILE (a 1-5);", false},
      {"FILE 12 DELIMITER '|' 1;", false},
      {"INSERT t;", false},
      {"INSERT INTO;", false},
      {"INSERT INTO t ();", false},
      {"INSERT INTO t VALUES ();", false},
      {"INSERT INTO t VALUES (NULL NULL);", false},
      {"INSERT INTO t VALUES (- NULL);", false},
      {"INSERT INTO o.p.t;", false},
      {"INSERT INTO t (x) VALUES (1)", false},
      {"VALUES (1);", false},
      {";", false},
      {"", false},
  };
  ld_config.syntax_only = 1;
  ASSERT_EQ(parse("FILE first DELIMITER '|' 1;").result, 0);
  for (const Case& c : cases) {
    Outcome o = parse(c.text);
    EXPECT_FALSE(o.exited) << c.text;
    EXPECT_EQ(o.result, c.accepted ? 0 : 1) << c.text;
  }
}

TEST_F(ParserTest, ErrorLineAndByteColumn) {
  struct Case {
    const char* text;
    int line;
    int column;
    int code;
  };
  const Case cases[] = {
      {"FILE f DELIMITER '|' 3.5;", 1, 22, LD_ERR_SYNTAX},
      {"FILE f\n  (a 1-5,\n   b 6-);", 3, 8, LD_ERR_SYNTAX},
      {"FILE f DELIMITER 'a\nb' 1;", 1, 18, LD_ERR_STRING_CHAR},
      {"INSERT INTO abcdefghijklmnopqrs;", 1, 13, LD_ERR_IDENT_TOO_LONG},
      {"FILE f DELIMITER '|' 1", 1, 22, LD_ERR_SYNTAX},  // at the end of the text
  };
  ld_config.syntax_only = 1;
  ASSERT_EQ(parse("FILE first DELIMITER '|' 1;").result, 0);
  for (const Case& c : cases) {
    Outcome o = parse(c.text);
    ASSERT_EQ(o.result, 1) << c.text;
    EXPECT_EQ(ld_lexstate.error.line, c.line) << c.text;
    EXPECT_EQ(ld_lexstate.error.column, c.column) << c.text;
    EXPECT_EQ(ld_lexstate.error.code, c.code) << c.text;
  }
}

TEST_F(ParserTest, ErrorColumnAfterATwoByteCharacter) {
  ld_set_client_charset(tq_test_twobyte_charset());
  ld_config.syntax_only = 1;
  ASSERT_EQ(parse("FILE first DELIMITER '|' 1;").result, 0);
  // Line 2: 'x', a two-byte letter, 'y' (4 bytes), a blank, then the bad 3.5.
  Outcome o = parse("INSERT INTO t\nVALUES ('x\x81\x41y', 3.5 3);");
  ASSERT_EQ(o.result, 1);
  EXPECT_EQ(ld_lexstate.error.line, 2);
  EXPECT_EQ(ld_lexstate.error.column, 21);  // the INTEGER 3 after 3.5
}

TEST_F(ParserTest, SyntaxErrorStopsTheLexer) {
  ld_config.syntax_only = 1;
  ASSERT_EQ(parse("FILE first DELIMITER '|' 1;").result, 0);
  EXPECT_EQ(parse("INSERT INTO t t;").result, 1);
  EXPECT_STREQ(ld_lexstate.error.text, "Syntax error");
  EXPECT_EQ(ld_lex(), -1);
}

TEST_F(ParserTest, PreviousUnitRunsWhenTheNextFileBegins) {
  // FILE INSERT FILE runs the first unit once, with its lists complete.
  ASSERT_EQ(parse("FILE a.unl DELIMITER '|' 2;").result, 0);
  ASSERT_EQ(parse("INSERT INTO t;").result, 0);
  EXPECT_TRUE(load_calls.empty());
  ASSERT_EQ(parse("FILE b.unl DELIMITER '|' 1;").result, 0);
  ASSERT_EQ(load_calls.size(), 1u);
  EXPECT_EQ(load_calls[0].data_file, "a.unl");
  EXPECT_EQ(load_calls[0].fields, "f01#1[] f02#2[]");
  EXPECT_EQ(load_calls[0].inserts, ".t 0/0 s1 (9fromsyscol=f01, 9fromsyscol=f02)");
  // The new unit starts with fresh lists.
  EXPECT_EQ(dump_fields(), "f01#1[]");
  EXPECT_EQ(dump_inserts(), "");
}

TEST_F(ParserTest, PreviousUnitRunsEvenWhenTheNextFileStatementFails) {
  // The unit runs as soon as FILE is read; the faulty rest of the statement
  // is found afterwards.
  ASSERT_EQ(parse("FILE a.unl DELIMITER '|' 1;").result, 0);
  ASSERT_EQ(parse("INSERT INTO t;").result, 0);
  EXPECT_EQ(parse("FILE 12 DELIMITER '|' 1;").result, 1);
  ASSERT_EQ(load_calls.size(), 1u);
  EXPECT_EQ(load_calls[0].data_file, "a.unl");
}

TEST_F(ParserTest, LastUnitIsLeftForTheFrontEnd) {
  ASSERT_EQ(parse("FILE a.unl DELIMITER '|' 1;").result, 0);
  EXPECT_EQ(ld_end_insert_list(), 0);  // no INSERT yet
  ASSERT_EQ(parse("INSERT INTO t;").result, 0);
  EXPECT_TRUE(load_calls.empty());
  EXPECT_EQ(ld_end_insert_list(), 1);
  EXPECT_EQ(dump_inserts(), ".t 0/0 s1 (9fromsyscol=f01)");
}

TEST_F(ParserTest, FileAfterFileRunsNothing) {
  ASSERT_EQ(parse("FILE a.unl DELIMITER '|' 2;").result, 0);
  ASSERT_EQ(parse("FILE b.unl DELIMITER '|' 1;").result, 0);
  EXPECT_TRUE(load_calls.empty());
}

TEST_F(ParserTest, SyntaxOnlyNeverRunsALoad) {
  ld_config.syntax_only = 1;
  ASSERT_EQ(parse("FILE a.unl DELIMITER '|' 2;").result, 0);
  ASSERT_EQ(parse("INSERT INTO t;").result, 0);
  ASSERT_EQ(parse("FILE b.unl DELIMITER '|' 1;").result, 0);
  EXPECT_TRUE(load_calls.empty());
  EXPECT_EQ(dump_fields(), "");  // no job lists under -s
}

TEST_F(ParserTest, SyntaxOnlyKeepsTheChecksOfRules36And55) {
  ld_config.syntax_only = 1;
  Outcome o = parse("INSERT INTO t;");
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(message_numbers(), std::vector<int>{16234});

  ld_messages_clear();
  o = parse("FILE errors.log DELIMITER '|' 1;");
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(message_numbers(), std::vector<int>{16249});
  EXPECT_EQ(message(16249)->argc, 0);
}

TEST_F(ParserTest, RuleActionsRunBeforeTheNextTokenIsRead) {
  // The range check runs when its end is read: the bad token after it is
  // never reached.
  Outcome o = parse("FILE f (a 10-5 #);");
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(message_numbers(), std::vector<int>{16232});
  // A VALUES count mismatch stops at its ')'.
  ld_messages_clear();
  ld_parse_state_reset();
  ASSERT_EQ(parse("FILE f DELIMITER '|' 2;").result, 0);
  o = parse("INSERT INTO t (x, y) VALUES (1) #;");
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(message_numbers(), std::vector<int>{16202});
}

}  // namespace
}  // namespace tqbulk_test
