// The SQL text scanners: procedure ends, tokens, CREATE TABLE clauses.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "tests/tqrestore/reader_fixture.h"
#include "tools/tqrestore/sqltext.h"

using namespace imptest;

namespace {

using SqlText = ReaderTest;

// The string's size is passed as the limit, so the scanner gets a length and need not look for a
// terminator. Despite the helper's name, 1 means the procedure is still open and more text is
// needed; 0 means the text can stand as it is, which also holds for statements that create no
// procedure.
int complete(const std::string& s) {
  return sqltext_procedure_complete(s.c_str(), static_cast<int>(s.size()));
}

TEST_F(SqlText, ProcedureCompleteness) {
  EXPECT_EQ(complete("create table t (a int);"), 0);
  EXPECT_EQ(complete("select 1;"), 0);
  EXPECT_EQ(complete("create procedure p() let x = 1;"), 1);
  EXPECT_EQ(complete("create procedure p() let x = 1; end procedure;"), 0);
  EXPECT_EQ(complete("CREATE DBA PROCEDURE p() END PROCEDURE;"), 0);
  EXPECT_EQ(complete("create procedure p() end if; end procedure"), 1);  // no ';' yet
  // The words that would close the body sit inside a string here, and inside comments in the next
  // cases, so they must not count.
  EXPECT_EQ(complete("create procedure p() let s = 'end procedure;'; "), 1);
  EXPECT_EQ(complete("create procedure p() { end procedure; } let x = 1;"), 1);
  EXPECT_EQ(complete("create procedure p() -- end procedure;\n let x = 1;"), 1);
  EXPECT_EQ(complete("create procedure p() { open comment"), 1);
  EXPECT_EQ(complete("create { c } procedure p() end procedure;"), 0);
  EXPECT_EQ(complete("create procedure p() end procedure document 'x;';"), 0);
}

// Each call moves pos past the token it returns, so the calls must stay in this order.
TEST_F(SqlText, ProcedureTokens) {
  const char* t = "  End;PROCEDURE 'a''b' {c} word-x --c\n";
  int limit = static_cast<int>(strlen(t)), pos = 0;
  EXPECT_EQ(sqltext_procedure_token(t, limit, &pos), SQLTOK_END);
  EXPECT_EQ(sqltext_procedure_token(t, limit, &pos), SQLTOK_SEMICOLON);
  EXPECT_EQ(sqltext_procedure_token(t, limit, &pos), SQLTOK_PROCEDURE);
  EXPECT_EQ(sqltext_procedure_token(t, limit, &pos), SQLTOK_OTHER);  // the quoted string
  // The hyphen does not split the word: one token covers word-x, and the trailing comment is then
  // skipped to reach the limit.
  EXPECT_EQ(sqltext_procedure_token(t, limit, &pos), SQLTOK_OTHER);  // word-x after the comment
  EXPECT_EQ(sqltext_procedure_token(t, limit, &pos), SQLTOK_LIMIT);
  pos = 0;
  EXPECT_EQ(sqltext_procedure_token("{ open", 6, &pos), SQLTOK_OPEN_COMMENT);
}

TEST_F(SqlText, FindClauseAfterColumnList) {
  std::string t =
      "create table \"u\".t (a char(10), b int, c char(5) default 'lock') extent size 32 lock mode "
      "row;";
  const char* s = t.c_str();
  // The quoted 'lock' inside the column list must be passed over; searching for "lock mode" gives
  // the offset of the real clause.
  EXPECT_EQ(sqltext_find_clause(s, "lock") - s, static_cast<long>(t.find("lock mode")));
  EXPECT_EQ(sqltext_find_clause(s, "extent") - s, static_cast<long>(t.find("extent")));
  // A clause that is absent yields the closing semicolon, the place where it could be inserted, or
  // the terminator when there is no semicolon.
  EXPECT_EQ(sqltext_find_clause(s, "next") - s, static_cast<long>(t.size() - 1));
  std::string u = "create table t (a int)";
  EXPECT_EQ(*sqltext_find_clause(u.c_str(), "lock"), '\0');
  std::string quoted = "create table t (a char(3) default ')') LOCK mode page;";
  EXPECT_EQ(sqltext_find_clause(quoted.c_str(), "lock") - quoted.c_str(),
            static_cast<long>(quoted.find("LOCK")));
  EXPECT_EQ(*sqltext_find_clause("create table t (a int", "lock"), '\0');
}

TEST_F(SqlText, TokenSteps) {
  const char* t = "abc_1 'it''s' x";
  EXPECT_STREQ(sqltext_skip_token(t), " 'it''s' x");
  EXPECT_STREQ(sqltext_skip_token(t + 6), " x");
  // Offset 6 is the opening quote. This call stops on the closing quote, whereas
  // sqltext_skip_token steps beyond it; the doubled quote ends neither.
  EXPECT_STREQ(sqltext_skip_quoted(t + 6), "' x");
  EXPECT_STREQ(sqltext_skip_quoted("'open"), "");
  EXPECT_STREQ(sqltext_skip_token("(a"), "a");
  EXPECT_STREQ(sqltext_skip_blanks(" \t\n x"), "x");
  EXPECT_EQ(sqltext_keyword_differs("next", "NEXT size", 4), 0);
  EXPECT_NE(sqltext_keyword_differs("next", "nex", 4), 0);
  EXPECT_NE(sqltext_keyword_differs("lock", "locx", 4), 0);
}

TEST_F(SqlText, ShiftRightMovesTheTail) {
  char buf[16] = "abcdef";
  // The five bytes at offsets 2 to 6 move to 5 to 9, leaving 2 to 4 free for XYZ.
  sqltext_shift_right(buf + 2, buf + 6, 3);  // the terminator moves too
  memcpy(buf + 2, "XYZ", 3);
  EXPECT_STREQ(buf, "abXYZcdef");
}

}  // namespace
