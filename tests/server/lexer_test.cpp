// Tokenizer and statement splitter of the engine.
#include <gtest/gtest.h>

#include "server/sql_lexer.h"

using tqs::TokKind;

TEST(SqlLexer, TokensOfTheCatalogQueryForms) {
  std::vector<tqs::Token> t;
  // The {c} comment and the one from -- to the line end leave no token, the doubled quote in
  // 'it''s' becomes one, and quoted tokens lose their quotes but keep a kind of their own.
  ASSERT_TRUE(tqs::tokenize(
      "select idxname[1] from \"quelmara\".x where a == 'it''s' {c} -- d\n and ?", t, nullptr));
  std::vector<std::pair<TokKind, std::string>> want = {
      {TokKind::Word, "select"},      {TokKind::Word, "idxname"},
      {TokKind::Punct, "["},          {TokKind::Number, "1"},
      {TokKind::Punct, "]"},          {TokKind::Word, "from"},
      {TokKind::DQuoted, "quelmara"}, {TokKind::Punct, "."},
      {TokKind::Word, "x"},           {TokKind::Word, "where"},
      {TokKind::Word, "a"},           {TokKind::Punct, "=="},
      {TokKind::SQuoted, "it's"},     {TokKind::Word, "and"},
      {TokKind::Param, "?"},          {TokKind::End, ""}};
  // Checked first because the loop indexes both lists; the closing End token counts.
  ASSERT_EQ(t.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(t[i].kind, want[i].first) << i;
    EXPECT_EQ(t[i].text, want[i].second) << i;
  }
}

TEST(SqlLexer, RefusesUnterminatedTextAndStrayBytes) {
  std::vector<tqs::Token> t;
  size_t bad = 99;
  for (const char* s :
       {"select 'abc", "select \"abc", "select {comment", "select a # b", "a\x01"}) {
    EXPECT_FALSE(tqs::tokenize(s, t, &bad)) << s;
  }
  ASSERT_FALSE(tqs::tokenize("select 'x", t, &bad));
  // The seven characters of "select " come before the quote, so the position is where the
  // unterminated text starts, not where the input ends.
  EXPECT_EQ(bad, 7u);
}

TEST(SqlLexer, SplitsAtSemicolonsOutsideTextAndProcedureBodies) {
  auto st = tqs::split_statements(
      "create table t (a char(1) default ';');\n"
      "insert into t values ('a;b'); {;} -- ;\n"
      "create procedure p() let x = 1; return; end procedure;\n"
      "create dba procedure q() return; end procedure document 'a;b' with listing in 'f';\n"
      "select (1;2) from t");
  ASSERT_EQ(st.size(), 5u);
  EXPECT_EQ(st[0], "create table t (a char(1) default ';')");
  EXPECT_EQ(st[1], "\ninsert into t values ('a;b')");
  // A piece starts right after the previous semicolon, so comments lead the next statement, and
  // semicolons within them or in the body do not split.
  EXPECT_EQ(st[2], " {;} -- ;\ncreate procedure p() let x = 1; return; end procedure");
  // The statement goes on past end procedure to take in the document and listing clauses.
  EXPECT_EQ(st[3],
            "\ncreate dba procedure q() return; end procedure document 'a;b' with listing in 'f'");
  // Parentheses shield a semicolon too.
  EXPECT_EQ(st[4], "\nselect (1;2) from t");
}

TEST(SqlLexer, EmptyPiecesAreDropped) { EXPECT_TRUE(tqs::split_statements(" ; ;\n").empty()); }
