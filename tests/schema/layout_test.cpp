// The statement layouts: each rule with its input and the exact text that
// comes out, and the abort flag's result.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "schema/schema_settings.h"
#include "schema/stmt_buffer.h"
#include "tests/schema/output_capture.h"

namespace {

using schema_test::OutputCapture;

// One row of the table: the input goes into an emptied statement buffer, is flushed under the
// style, and everything that reaches the output stream must equal expected byte for byte. The name
// becomes part of the test's name, so it must be unique and hold nothing but letters, digits and
// underscores, or the suite cannot be registered.
struct LayoutCase {
  const char* name;
  int style;
  std::string input;
  std::string expected;
};
// Test names and listings show the case's name, not its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Runs one statement through reset, append and flush while an OutputCapture stands in for the
// output stream, then returns what was written. The checks are EXPECT and not ASSERT because
// ASSERT needs a function that returns void. The capture ends with the call, so the output pointer
// is null again afterwards.
std::string flush_text(int style, const std::string& input, int* result = nullptr) {
  OutputCapture out;
  EXPECT_EQ(stmt_reset(), 0);
  EXPECT_EQ(stmt_append(input.c_str()), 0);
  // The flush result is handed back unchecked because the abort cases expect -1 here while the
  // layout cases expect 0.
  int r = stmt_flush(style);
  if (result) *result = r;
  return out.text();
}

// The lengths put a break point at a chosen column: x59 and a blank fill 60 columns, and x56
// behind the fragment indentation of 4 ends at column 60. These strings must stay above the case
// table, since objects in one source file are initialised in the order they are defined and the
// table concatenates them.
const std::string x56(56, 'x');
const std::string x59(59, 'x');
// Behind the table indentation of 4 this run ends at column 84, past column 80, so the next blank
// breaks the line.
const std::string c80(80, 'c');
// Longer than a whole line, to show that a literal is moved or followed by a break but not cut.
const std::string y100(100, 'y');

// The words between number signs mark where the table layout starts a new line; the signs
// themselves are dropped. A continuation line keeps the indentation of its line and adds 4: in
// wrapped_keeps_indentation 2 blanks become 6. The text-lines style closes its output with an
// empty line, so its expected texts end in two newlines.
const LayoutCase cases[] = {
    {"plain", STMT_PLAIN, "grant select on t to u;", "grant select on t to u;\n"},
    {"unknown_style_is_plain", 9, "grant select on t to u;", "grant select on t to u;\n"},
    {"table_columns", STMT_TABLE, "create table t (a int, b char(10))",
     "create table t \n  (\n    a int,\n    b char(10)\n  )\n"},
    {"table_default", STMT_TABLE, "create table t (a int #default# 0, b int)",
     "create table t \n  (\n    a int \n        default 0,\n    b int\n  )\n"},
    {"table_check", STMT_TABLE, "create table t (a int, #check# (a > 0))",
     "create table t \n  (\n    a int,\n    \n    check (a > 0)\n  )\n"},
    {"table_literal_kept_whole", STMT_TABLE, "create table t (a char(5) #default# 'a,(b', b int)",
     "create table t \n  (\n    a char(5) \n        default 'a,(b',\n    b int\n  )\n"},
    {"table_double_quote_plain_mode", STMT_TABLE, "x\" (a int, b int)",
     "x\" (a int,\n    b int)\n"},
    {"table_long_line_broken_after_blank", STMT_TABLE, "create table t (" + c80 + " x int)",
     "create table t \n  (\n    " + c80 + " \n              x int\n  )\n"},
    {"table_fragment_and_extent", STMT_TABLE,
     "create table t (a int) fragment by expression (a < 10) in d1, (a >= 10) in d2 extent size 16 "
     "next size 16",
     "create table t \n  (\n    a int\n  ) \n  fragment by expression \n    (a < 10) in d1,\n    "
     "(a >= 10) in d2\n"
     "  extent size 16 next size 16\n\n"},
    {"table_unterminated_literal", STMT_TABLE, "create table t (a char(1) #default# 'x",
     "create table t \n  (\n    a char(1) \n        default 'x\n"},
    {"view_select_on_own_line", STMT_VIEW, "create view v as select a from t;",
     "create view v as \n  select a from t;\n"},
    {"view_without_select_wrapped", STMT_VIEW, "create view v as values",
     "create view v as values\n"},
    {"wrapped_short", STMT_WRAPPED, "select a from t", "select a from t\n"},
    {"wrapped_break_after_blank", STMT_WRAPPED, x59 + " yy zz", x59 + " \n    yy zz\n"},
    {"wrapped_break_after_comma", STMT_WRAPPED, x59 + "abc,def", x59 + "abc,\n    def\n"},
    {"wrapped_break_before_quote", STMT_WRAPPED, x59 + "ab'lit'", x59 + "ab\n    'lit'\n"},
    {"wrapped_long_literal_never_broken", STMT_WRAPPED, "select '" + y100 + "' from t",
     "select '" + y100 + "'\n     from t\n"},
    {"wrapped_doubled_quote_inside_literal", STMT_WRAPPED, "select 'it''s' from t",
     "select 'it''s' from t\n"},
    {"wrapped_keeps_indentation", STMT_WRAPPED, "  " + x59 + " b", "  " + x59 + " \n      b\n"},
    {"text_lines_comment_unchanged", STMT_TEXT_LINES,
     "create procedure p()\n  -- " + x59 + " " + x59 + "\n  let x = 1;\nend procedure;",
     "create procedure p()\n  -- " + x59 + " " + x59 + "\n  let x = 1;\nend procedure;\n\n"},
    {"text_lines_long_line_wrapped", STMT_TEXT_LINES, "  let a = " + x59 + " + b;",
     "  let a = " + x59 + " \n      + b;\n\n"},
    {"text_lines_empty_line", STMT_TEXT_LINES, "a\n\nb", "a\n\nb\n\n"},
    {"index_without_fragment", STMT_INDEX, "create index i on t (a);",
     "create index i on t (a);\n"},
    {"index_round_robin", STMT_INDEX, "create index i on t (a) fragment by round robin in d1, d2",
     "create index i on t (a)\n  fragment by round robin in d1, d2\n\n"},
    {"index_fragment_paren_at_column_60", STMT_INDEX,
     "create index i on t (a) fragment by expression " + x56 + "(a) in d1",
     "create index i on t (a)\n  fragment by expression \n    " + x56 + "\n    (a) in d1\n\n"},
    {"index_fragment_long_line_broken", STMT_INDEX,
     "create index i on t (a) fragment by expression " + x59 + " in d1",
     "create index i on t (a)\n  fragment by expression \n    " + x59 +
         " \n              in d1\n\n"},
    {"index_fragment_literal", STMT_INDEX,
     "create index i on t (a) fragment by expression (a = 'x, y') in d1, remainder in d2",
     "create index i on t (a)\n  fragment by expression \n    (a = 'x, y') in d1,\n    remainder "
     "in d2\n\n"},
};

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, WritesTheExactText) {
  const LayoutCase& c = GetParam();
  // Starts at a value that differs from both 0 and -1, so a result that is not handed back cannot
  // pass for a real one.
  int result = -2;
  EXPECT_EQ(flush_text(c.style, c.input, &result), c.expected);
  EXPECT_EQ(result, 0);
  // stmt_flush leaves the buffer as it was.
  EXPECT_EQ(std::string(stmt_text()), c.input);
}

// The generator replaces the default numeric suffix, so a failing case reads as
// Styles/Layouts.WritesTheExactText/plain instead of an index.
INSTANTIATE_TEST_SUITE_P(Styles, Layouts, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<LayoutCase>& i) {
                           return std::string(i.param.name);
                         });

// The abort flag makes the flush return -1 but does not suppress the text, so both are checked for
// each style. The flag is global: the checks inside are EXPECT so that a failure still reaches the
// last line, which clears it for later tests.
TEST(LayoutAbort, EveryStyleButTextLinesFailsAfterWriting) {
  schema_settings.abort_requested = 1;
  const int styles[] = {STMT_PLAIN, STMT_TABLE, STMT_VIEW, STMT_WRAPPED, STMT_INDEX, 7};
  for (int style : styles) {
    // Starts at the opposite of the expected value, as does the result for the text-lines style
    // below.
    int result = 0;
    std::string text = flush_text(
        style, "create view v as select a from t fragment by round robin in d1", &result);
    EXPECT_EQ(result, -1) << style;
    EXPECT_FALSE(text.empty()) << style;
  }
  int result = -1;
  EXPECT_FALSE(flush_text(STMT_TEXT_LINES, "a\nb", &result).empty());
  EXPECT_EQ(result, 0);
  schema_settings.abort_requested = 0;
}

// Writes to /dev/full fail with a no-space error, which lets the test see that the failure is
// counted while the flush itself still returns 0.
TEST(LayoutWrites, GoThroughPutTextSoAFailedWriteIsCounted) {
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Without buffering a write fails at once. With a buffer this short text would sit in memory
  // until fclose, after the counter has been looked at.
  setvbuf(full, nullptr, _IONBF, 0);
  schema_settings.output = full;
  schema_settings.no_echo = 1;
  ASSERT_EQ(stmt_reset(), 0);
  ASSERT_EQ(stmt_append("create table t (a int)"), 0);
  EXPECT_EQ(stmt_flush(STMT_TABLE), 0);  // the layouts go on
  EXPECT_GT(schema_settings.write_errors, 0);
  // The global pointer is cleared before the stream is closed, so it does not point to a closed
  // stream.
  schema_settings.output = nullptr;
  fclose(full);
}

}  // namespace
