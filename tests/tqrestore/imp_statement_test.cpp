// The schema-file statement reader: statements split as the export wrote
// them, with header comments, hints, triggers, procedures, markers, CR LF
// line ends and a last statement without its ';'.
#include <gtest/gtest.h>

#include <stdio.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tqrestore/reader_fixture.h"
#include "tests/support/twobyte_imp_chars.h"
#include "tools/tqrestore/imp_statement.h"

using namespace imptest;

namespace {

// Feeds schema text held in memory to the statement reader and compares what comes out with the
// expected list. Most tests go through split(), which points the reader's global source at a
// stream and calls imp_read_statement() until it fails or hands back no text; the tape tests set
// the source themselves and replace the get-character function. Source, current statement and
// recorded messages are global, so TearDown clears them between tests, closing the stream first.
struct StatementReader : ReaderTest {
  std::string copy;
  FILE* f = nullptr;
  void TearDown() override {
    if (f) fclose(f);
    imp_schema = imp_schema_source{nullptr, 0, 0};
    imp_statement_reset();
    ReaderTest::TearDown();
  }
  // Every statement of the schema text, until the end; rc of the last call.
  std::vector<std::string> split(const std::string& text, int* last_rc = nullptr) {
    // The stream from fmemopen reads straight out of this buffer, so the text is kept in a member
    // that lives as long as f, not in a local.
    copy = text;
    // Some C libraries refuse fmemopen with a size of zero; /dev/null gives the same immediate end
    // of file for the empty schema.
    f = copy.empty() ? fopen("/dev/null", "r") : fmemopen(copy.data(), copy.size(), "r");
    imp_schema = imp_schema_source{f, 0, 0};
    std::vector<std::string> out;
    int rc = 0;
    // The bound keeps a reader that never reports the end from hanging the test; it also means
    // split returns at most 100 statements.
    for (int i = 0; i < 100; i++) {
      rc = imp_read_statement();
      // A failure is a nonzero rc; the regular end is rc 0 with a null text. Both end the loop,
      // and only last_rc tells them apart.
      if (rc != 0 || imp_stmt.text == nullptr) break;
      // The length leaves out the terminating NUL, and the comparison would also show a NUL inside
      // the statement, where the std::string stops early.
      EXPECT_EQ(static_cast<int>(std::string(imp_stmt.text).size()), imp_stmt.length);
      out.push_back(imp_stmt.text);
    }
    if (last_rc) *last_rc = rc;
    return out;
  }
};

using S = std::vector<std::string>;

struct Case {
  const char* name;
  std::string schema;
  S statements;
};
// Test names and listings show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The expected texts keep the closing ';' and inner line ends, but lose blanks and the line end
// after the statement. A ';' inside quotes ends nothing, even as the last character of a line, and
// neither do those within a procedure body, which runs to its "end procedure". A plain comment or
// a tape marker standing alone comes back as a statement of its own, while "-- don't" stays joined
// to the select after it. CR LF comes back as LF.
const std::vector<Case> cases = {
    {"two_statements",
     "create table t (a int);\ncreate index i on t (a);\n",
     {"create table t (a int);", "create index i on t (a);"}},
    {"blank_lines_between", "\n   \ngrant dba to u;\n\n\n", {"grant dba to u;"}},
    {"statement_over_lines",
     "create table t\n  (\n    a int\n  );\n",
     {"create table t\n  (\n    a int\n  );"}},
    {"trailing_blanks_cut", "select 1 from t;   \n", {"select 1 from t;"}},
    {"semicolon_inside_quotes_at_line_end",
     "insert into t values ('a;\nb');\n",
     {"insert into t values ('a;\nb');"}},
    {"doubled_quote_inside_string",
     "insert into t values ('it''s;\n');\nselect 1 from t;\n",
     {"insert into t values ('it''s;\n');", "select 1 from t;"}},
    {"brace_inside_string_at_line_end",
     "insert into t values ('{x}\n');\n",
     {"insert into t values ('{x}\n');"}},
    {"quote_inside_comments_opens_nothing",
     "{ it's a note }\n-- don't\nselect 1 from t;\ngrant dba to u;\n",
     {"{ it's a note }", "-- don't\nselect 1 from t;", "grant dba to u;"}},
    {"semicolon_inside_quoted_name",
     "create table \"a;\nb\" (c int);\n",
     {"create table \"a;\nb\" (c int);"}},
    {"semicolon_inside_quotes_mid_line",
     "insert into t values ('a;b');\n",
     {"insert into t values ('a;b');"}},
    {"header_comments",
     "{ DATABASE db  delimiter | }\n\n{ TABLE \"u\".t row size = 4 number of columns = 1 index "
     "size = 0 }\n",
     {"{ DATABASE db  delimiter | }",
      "{ TABLE \"u\".t row size = 4 number of columns = 1 index size = 0 }"}},
    {"comment_over_lines",
     "{ a comment\n  that goes on\n}\ncreate view v as select * from t;\n",
     {"{ a comment\n  that goes on\n}", "create view v as select * from t;"}},
    {"hint_is_not_an_end",
     "select {+ ordered }\n a from t;\n",
     {"select {+ ordered }\n a from t;"}},
    {"trigger_braces_and_markers",
     "create trigger tr insert on t {x}\n  referencing new as n ***\n  for each row (insert into l "
     "values (1));\n",
     {"create trigger tr insert on t {x}\n  referencing new as n ***\n  for each row (insert into "
      "l values (1));"}},
    {"tape_marker", "*** table t ***\nselect 1 from t;\n", {"*** table t ***", "select 1 from t;"}},
    {"procedure_body",
     "create procedure p()\n  define x int;\n  let x = 1;\n  if x = 1 then\n    let x = 2;\n  end "
     "if;\nend procedure;\n\n"
     "grant execute on p to public;\n",
     {"create procedure p()\n  define x int;\n  let x = 1;\n  if x = 1 then\n    let x = 2;\n  end "
      "if;\nend procedure;",
      "grant execute on p to public;"}},
    {"dba_procedure_with_comment_and_document",
     "create dba procedure p() { note; }\n  let x = 1;\nend procedure\ndocument 'a;b';\n\n",
     {"create dba procedure p() { note; }\n  let x = 1;\nend procedure\ndocument 'a;b';"}},
    {"crlf_line_ends",
     "create table t (a int);\r\n\r\ncreate view v as\r\n select * from t;\r\n",
     {"create table t (a int);", "create view v as\n select * from t;"}},
    {"last_statement_without_semicolon",
     "create table t (a int);\nupdate statistics\n",
     {"create table t (a int);", "update statistics"}},
    {"last_line_without_newline", "create table t (a int);", {"create table t (a int);"}},
    {"end_of_schema_comment",
     "grant dba to u;\n{ *** END OF SCHEMA *** }\n",
     {"grant dba to u;", "{ *** END OF SCHEMA *** }"}},
    {"one_character_first_line_dropped", ";\nselect 1 from t;\n", {"select 1 from t;"}},
    {"procedure_at_end_of_file_without_empty_line",
     "create procedure p()\n  let x = 1;\nend procedure;\n",
     {"create procedure p()\n  let x = 1;\nend procedure;"}},
    {"comment_after_end_procedure",
     "create procedure p()\n  let x = 1;\nend procedure; { the next one follows }\n\ngrant execute "
     "on p to public;\n",
     {"create procedure p()\n  let x = 1;\nend procedure; { the next one follows }",
      "grant execute on p to public;"}},
    {"comment_line_after_end_procedure",
     "create procedure p()\n  let x = 1;\nend procedure;\n{ a note }\ncreate table t (a int);\n",
     {"create procedure p()\n  let x = 1;\nend procedure;", "{ a note }",
      "create table t (a int);"}},
    {"empty_file", "", {}},
};

class StatementCases : public StatementReader, public ::testing::WithParamInterface<Case> {};

TEST_P(StatementCases, SplitsAsWritten) {
  // Starts at a value the test does not accept, so the check for 0 passes only if split really
  // stored a result.
  int rc = -5;
  EXPECT_EQ(split(GetParam().schema, &rc), GetParam().statements);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(imp_stmt.text, nullptr);  // released at the end of the file
  EXPECT_TRUE(errors.empty());
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Schemas, StatementCases, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatementReader, EveryLineIsEchoed) {
  // The leading empty line belongs to no statement, yet it must show up in the echo, as must the
  // line end that is cut from the statement's text.
  split("\ncreate table t\n (a int);\n");
  EXPECT_EQ(echoed, "\ncreate table t\n (a int);\n");
}

// A line longer than one read, split where a literal's blanks are, keeps
// every blank; so does a literal that runs over a line end.
TEST_F(StatementReader, LongLinesAndLiteralsKeepEveryBlank) {
  std::string first(1000, 'x');
  std::string line = "insert into t values ('" + first;
  // The line holds 23 + 1000 = 1023 characters so far. Adding IMP_LINE_SIZE - 1 - 1023 + 3 blanks
  // brings it to IMP_LINE_SIZE + 2, so the run of blanks lies across the end of the first read.
  line += std::string(IMP_LINE_SIZE - 1 - line.size() + 3, ' ');
  line += "  y');";
  S got = split(line + "\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], line);
  const size_t n = IMP_LINE_SIZE;
  // The 23 characters before the literal's text shift everything: with at = n - 2 the five blanks
  // start at offset n + 21, with 2 * n - 1 at 2 * n + 22. The lines therefore need a second read,
  // and the last one a third.
  for (size_t at : {n - 2, n - 1, n, 2 * n - 1}) {
    std::string l = "insert into t values ('" + std::string(at, 'a') + "     b');";
    S one = split(l + "\n");
    ASSERT_EQ(one.size(), 1u) << at;
    EXPECT_EQ(one[0], l) << at;
  }
  // The blanks after abc stand at a line end but inside an open literal, so they stay; the three
  // after the ';' are outside and are cut.
  S multi = split("insert into t values ('abc   \n   def   ');   \n");
  ASSERT_EQ(multi.size(), 1u);
  EXPECT_EQ(multi[0], "insert into t values ('abc   \n   def   ');");
}

TEST_F(StatementReader, TwoByteStatementsStayWhole) {
  // Replaces the ASCII character tests that SetUp installed, so it has to come before split;
  // ReaderTest::TearDown takes them out again.
  imp_set_char_ops(tq_test_twobyte_chars());
  // 0xA4 0x7D is one character here: its second byte is no closing brace.
  S got = split("select '\xa4}' from t\ncomment \xa4}\nwhere 1 = 1;\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "select '\xa4}' from t\ncomment \xa4}\nwhere 1 = 1;");
}

TEST_F(StatementReader, InvalidTextIsRefused) {
  imp_set_char_ops(tq_test_twobyte_chars());
  int rc = 0;
  // Under the two-byte tests the byte 0x80 in front of the quote is not valid text. The statement
  // is not handed out at all, and the error is reported exactly once.
  S got = split("select '\x80' from t;\n", &rc);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(errors, std::vector<int>{21261});
}

TEST_F(StatementReader, TapeStreamEndsWithFailure) {
  // The lambda below has to convert to a plain function pointer and so cannot capture; static
  // variables carry the stream and its position instead.
  static std::string stream;
  static size_t at;
  stream = "create table t (a int);\nselect";
  at = 0;
  unl_rd.getc_fn = [](FILE*, int* out, int mode) -> int {
    EXPECT_EQ(mode, 2);
    // Running out of tape data is reported as a failure, not as an end of file. The unfinished
    // "select" is therefore never returned, unlike an unterminated last statement of a schema
    // file.
    if (at >= stream.size()) return -1;
    *out = static_cast<signed char>(stream[at++]);
    return 1;
  };
  // With no file and the second member set to 1, the reader takes its characters from
  // unl_rd.getc_fn.
  imp_schema = imp_schema_source{nullptr, 1, 0};
  ASSERT_EQ(imp_read_statement(), 0);
  EXPECT_STREQ(imp_stmt.text, "create table t (a int);");
  EXPECT_EQ(imp_read_statement(), -1);
}

TEST_F(StatementReader, StopAtInterruptPromptEndsReading) {
  unl_rd.getc_fn = [](FILE*, int*, int) -> int { return -1; };
  // Here the very first character fails, so the reader must pass the failure on without having any
  // text to return.
  imp_schema = imp_schema_source{nullptr, 1, 0};
  EXPECT_EQ(imp_read_statement(), -1);
}

TEST_F(StatementReader, StatementBufferGrowsForLongProcedures) {
  std::string body = "create procedure p()\n";
  // The 400 lines take 13 to 15 characters each, 5890 in all, and each ends in a ';' that must not
  // split the procedure.
  for (int i = 0; i < 400; i++) body += "  let x = " + std::to_string(i) + ";\n";
  body += "end procedure;\n\n";
  S got = split(body + "select 1 from t;\n");
  ASSERT_EQ(got.size(), 2u);
  // The statement comes back without its own line end and the empty line after it, so both are
  // added again before comparing.
  EXPECT_EQ(got[0] + "\n\n", body);
  EXPECT_EQ(got[1], "select 1 from t;");
}

}  // namespace
