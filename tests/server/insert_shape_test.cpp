// INSERTs of literal values sharing the plan of their shape: which
// statements share a shape, and that every statement stores and refuses
// exactly what it does when compiled with its literals written in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/insert_shape.h"
#include "tests/server/engine_helpers.h"

namespace {

// Tokenizes sql and returns whatever insert_shape filled in, even when it found no shape, so a
// caller that relies on the key passes found to learn whether the key means anything. A text that
// does not tokenize is recorded as a failure, but the helper goes on.
tqs::InsertShape shape_of(const std::string& sql, bool delimident = false, bool* found = nullptr) {
  std::vector<tqs::Token> toks;
  size_t bad = 0;
  EXPECT_TRUE(tqs::tokenize(sql, toks, &bad)) << sql;
  tqs::InsertShape s;
  bool ok = tqs::insert_shape(toks, delimident, &s);
  if (found) *found = ok;
  return s;
}

bool shaped(const std::string& sql, bool delimident = false) {
  bool found = false;
  shape_of(sql, delimident, &found);
  return found;
}

TEST(InsertShapeKey, StatementsDifferingInTheirLiteralsShareAShape) {
  // Signs belong to the shape, so -1 pairs with -300 and +2 with +0. Numbers with a point or an
  // exponent form one kind, a closing semicolon does not count, and 2 + 3 has to be the same in
  // both texts because an expression is not taken apart.
  const char* same[][2] = {
      {"insert into t values (1, 'a', 2.5)", "insert into t values (42, 'bcd', 0.75)"},
      {"insert into t values (-1, +2)", "insert into t values (-300, +0)"},
      {"insert into t values (1e3, -1.5)", "insert into t values (2.5, 7E-2)"},
      {"insert into t values (1234567890123456)", "insert into t values (999999999999999999)"},
      {"insert into t values ('a', \"b\")", "insert into t values (\"c\", 'd')"},
      {"insert into t (a, b) values (1, null);", "insert into t (a, b) values (2, null)"},
      {"insert into t values (1, today, 2 + 3)", "insert into t values (9, today, 2 + 3)"},
  };
  for (const auto& pair : same) {
    bool a = false, b = false;
    std::string ka = shape_of(pair[0], false, &a).key;
    std::string kb = shape_of(pair[1], false, &b).key;
    // Both flags are checked as well as the keys: two statements without a shape could otherwise
    // pass by having equal leftover keys.
    EXPECT_TRUE(a && b) << pair[0];
    EXPECT_EQ(ka, kb) << pair[0] << " | " << pair[1];
  }
  // Each pair differs in one thing that must keep the plans apart: the kind of literal, its sign,
  // a decimal point, the length of an integer, a number inside an expression, the table, the
  // column list, or the count of values.
  const char* other[][2] = {
      {"insert into t values (1)", "insert into t values ('1')"},
      {"insert into t values (1)", "insert into t values (-1)"},
      {"insert into t values (-1)", "insert into t values (+1)"},
      {"insert into t values (1)", "insert into t values (1.0)"},
      {"insert into t values (1)", "insert into t values (1234567890123456)"},
      {"insert into t values (1, 2 + 3)", "insert into t values (1, 2 + 4)"},
      {"insert into t values (1)", "insert into u values (1)"},
      {"insert into t (a) values (1)", "insert into t (b) values (1)"},
      {"insert into t values (1, 2)", "insert into t values (1, 2, 3)"},
  };
  for (const auto& pair : other)
    EXPECT_NE(shape_of(pair[0]).key, shape_of(pair[1]).key) << pair[0] << " | " << pair[1];
}

TEST(InsertShapeKey, TheLiteralsInWrittenOrderWithTheirValues) {
  tqs::InsertShape s =
      shape_of("insert into t values (007, -5, 'it''s', \"q\", -1.5e2, 12345678901234567, null)");
  // Seven items give six values: the null is not lifted out as a literal and stays part of the
  // statement.
  ASSERT_EQ(s.values.size(), 6u);
  EXPECT_EQ(s.values[0].kind, tqs::Value::Int);
  // The leading zeros are gone: 007 arrives as the integer 7, not as its text.
  EXPECT_EQ(s.values[0].i, 7);
  EXPECT_EQ(s.values[1].i, 5);  // the sign stays in the expression
  EXPECT_EQ(s.signs[1], '-');
  EXPECT_EQ(s.values[2].s, "it's");
  EXPECT_EQ(s.values[3].s, "q");
  EXPECT_EQ(s.values[4].s, "-1.5e2");  // a number with an exponent: its text, signed
  // An integer of 17 digits is carried as text, unlike the short ones above, which is why the two
  // lengths cannot share a shape.
  EXPECT_EQ(s.values[5].s, "12345678901234567");
  // kinds has an entry for each item of the list, literal or not, so index 6 is the null, although
  // values stops at index 5.
  EXPECT_EQ(s.kinds[6], tqs::LiteralKind::NotLiteral);
}

TEST(InsertShapeKey, OtherStatementsHaveNoShape) {
  // In order: a marker among the values, rows from a select, a list with no literal to lift out, a
  // word after the list, a list never closed, an empty list, and two statements that are not
  // INSERTs.
  for (const char* sql : {"insert into t values (?, 1)", "insert into t select 1 from u",
                          "insert into t values (null, today)", "insert into t values (1) x",
                          "insert into t values (1", "insert into t values ()",
                          "update t set a = 1", "select 1 from t where a in (1, 2)"})
    EXPECT_FALSE(shaped(sql)) << sql;
  // With DELIMIDENT a double-quoted word is a name, not a literal.
  EXPECT_FALSE(shaped("insert into t values (\"a\")", true));
  EXPECT_TRUE(shaped("insert into t values (\"a\")", false));
  // A table named values.
  EXPECT_TRUE(shaped("insert into values values (1)"));
}

TEST(InsertShapeKey, ALiteralIsReplacedOnlyWhereItStandsWhole) {
  std::string e = "tqneg(15)";
  // The literal is found once as a whole term, so the text is changed in place and the call
  // returns true.
  EXPECT_TRUE(tqs::replace_literal(e, "15", "?1"));
  EXPECT_EQ(e, "tqneg(?1)");
  e = "(1 + 1)";
  // With two matches nothing tells which one is the literal, so the call must refuse instead of
  // picking one.
  EXPECT_FALSE(tqs::replace_literal(e, "1", "?1"));  // twice
  e = "f(15.5, '5')";
  // The 5 in 15.5 is part of a longer number and the one in '5' is inside a string; replacing
  // either would change what the expression means.
  EXPECT_FALSE(tqs::replace_literal(e, "5", "?1"));  // only inside other terms
}

// Two databases fed the same statements, one with shared shapes and one
// compiling each statement with its literals: the same outcomes and rows.
class InsertShapes : public tqtest::EngineTest {
 protected:
  void SetUp() override {
    other_ = as("dbo");
    // Sharing is switched off for this session only, which makes it the reference: whatever it
    // stores or refuses is what session_ must do too.
    other_->set_insert_shapes(false);
    const char* table =
        "create table t (id serial not null, c char(6), v varchar(10), d decimal(8,2),"
        " f float, sf smallfloat, i integer, si smallint, dt date,"
        " ts datetime year to second, m money(8,2))";
    ok("create database a");
    ok(table);
    // Each session works in a database of its own, so serial numbers advance independently and can
    // be compared one for one.
    ASSERT_EQ(other_->execute("create database b").sqlcode, 0);
    ASSERT_EQ(other_->execute(table).sqlcode, 0);
  }
  // Runs sql in both databases, prepared and run as a statement.
  void both(const std::string& sql) {
    tqs::Outcome oa, ob;
    auto sa = session_->prepare(sql, oa);
    auto sb = other_->prepare(sql, ob);
    // A statement refused at prepare must be refused with the same code on both sides; there is
    // then nothing to run, and the helper returns below.
    ASSERT_EQ(oa.sqlcode, ob.sqlcode) << sql;
    ASSERT_EQ(bool(sa), bool(sb)) << sql;
    if (!sa) return;
    // Literals lifted out of the text are bound internally and must not show up as markers the
    // caller has to fill.
    EXPECT_EQ(sa->param_count(), sb->param_count()) << sql;
    const tqs::Outcome& ra = sa->execute();
    const tqs::Outcome& rb = sb->execute();
    EXPECT_EQ(ra.sqlcode, rb.sqlcode) << sql << "\n" << ra.message << "\n" << rb.message;
    EXPECT_EQ(ra.isam, rb.isam) << sql;
    EXPECT_EQ(ra.rows_affected, rb.rows_affected) << sql;
    // The serial number reported to the client is compared too, since the rows alone would not
    // show a wrong report.
    EXPECT_EQ(ra.serial, rb.serial) << sql;
  }
  void same_rows() {
    const char* q = "select * from t order by id";
    tqs::Result a = session_->execute(q), b = other_->execute(q);
    ASSERT_EQ(a.sqlcode, 0) << a.message;
    ASSERT_EQ(b.sqlcode, 0) << b.message;
    EXPECT_EQ(tqtest::text_rows(a), tqtest::text_rows(b));
  }
  std::unique_ptr<tqs::Session> other_;
};

TEST_F(InsertShapes, EveryKindOfLiteralInEveryColumnStoresAsWrittenIn) {
  // One shape run with values of each kind, in and out of range, then the
  // literals moved between columns of other types.
  const char* values[] = {
      "0, 'ab', 'x', 12.5, 1.5, 2.5, 7, 3, '12/31/1999', '1999-12-31 23:59:59', 9.99",
      "0, '', '', 0, 0, 0, 0, 0, '01/01/1900', '2000-02-29 00:00:00', 0",
      "0, 'it''s', 'a|b\\c', -12.345, -1e300, 1e-3, -2147483647, -32767, '2/29/2000', "
      "'1999-01-01 00:00:00', -0.5",
      "0, 'abcdefgh', '0123456789x', 123456.789, 1.5e3, 3.4e39, 2147483648, 32768, "
      "'13/01/1999', '1999-13-01 00:00:00', 1234567.5",
      "0, 12, 13, '12.5', '1.5', '2.5', '7', '3', 36525, '1999-12-31 23:59:59', '9.99'",
      "0, 1.5, -7, 1234567890123456, 12345678901234567, 999999999999999999, 007, -0, 36525, "
      "'x', 1234567890123456789012",
      "5, 'x', 'y', +1, +2, +3, +4, +5, '1/2/2003', '2003-01-02 03:04:05', +6",
      "0, \"dq\", \"v\", -1, -2, -3, -4, -5, '1/2/2003', '2003-01-02 03:04:05', -6",
      "0, 'n', null, null, null, null, null, null, null, null, null",
      "0, 'xx', 'yy', 'abc', 'abc', 'abc', 'abc', 'abc', 'abc', 'abc', 'abc'",
  };
  // The rows mix literal kinds per column on purpose: the same decimal column gets 12.5, then 0,
  // then -12.345, then '12.5'. Values out of range, such as 32768 for the smallint, must fail with
  // the same codes on both sides.
  for (const char* v : values) both(std::string("insert into t values (") + v + ")");
  // Every statement took a shared shape; the other database none.
  EXPECT_GE(session_->shared_shapes(), 8u);
  EXPECT_EQ(session_->unshared_shapes(), 0u);
  // The sum is zero only if both counters are, so the reference session never tried a shape and
  // the comparison is a real one.
  EXPECT_EQ(other_->shared_shapes() + other_->unshared_shapes(), 0u);
  // The same values again: the shapes are compiled by now.
  for (const char* v : values) both(std::string("insert into t values (") + v + ")");
  // Read after both passes, so rows stored while a shape was first compiled and rows stored by its
  // reuse are compared together.
  same_rows();
}

TEST_F(InsertShapes, ColumnListsDefaultsAndSerialValues) {
  const char* stmts[] = {
      "insert into t (c, i) values ('a', 1)",      "insert into t (c, i) values ('b', 2)",
      "insert into t (i, c) values (3, 'c')",      "insert into t (id, c) values (100, 'd')",
      "insert into t (id, c) values (0, 'e')",     "insert into t (id, c) values (50, 'f')",
      "insert into t (id, c) values (100, 'g')",  // a second 100
      "insert into t (c) values (1 + 2)",          "insert into t (c) values (today)",
      "insert into t (c, i) values ('h', 1 + 1)",  "insert into t (c, i) values ('i', 2 + 2)",
      "insert into t (c, nosuch) values ('j', 1)", "insert into t (c, c) values ('k', 1)",
      "insert into t (c, i) values ('l')",
  };
  // The order matters for the serial column: the 0 that follows the explicit 100 asks for a
  // generated number, and 50 then goes below it. The last three statements name an unknown column,
  // name a column twice and give too few values, and must be refused alike.
  for (const char* sql : stmts) both(sql);
  EXPECT_GE(session_->shared_shapes(), 4u);
  same_rows();
}

TEST_F(InsertShapes, ACatalogChangeBetweenTwoStatementsOfAShape) {
  // Run first so that the plan of this shape exists before the catalog changes under it.
  both("insert into t (c, i) values ('a', 1)");
  ok("alter table t add constraint unique (i)");
  ASSERT_EQ(other_->execute("alter table t add constraint unique (i)").sqlcode, 0);
  // Same shape as before the constraint: a plan kept from then must still report the duplicate 1
  // in i.
  both("insert into t (c, i) values ('b', 1)");  // now a duplicate
  both("insert into t (c, i) values ('b', 2)");
  ok("drop table t");
  // The table returns under the same name with c now an integer and i a date, so conversions
  // chosen for char(6) and integer no longer apply.
  ok("create table t (id serial not null, c integer, i date)");
  ASSERT_EQ(other_->execute("drop table t").sqlcode, 0);
  ASSERT_EQ(other_->execute("create table t (id serial not null, c integer, i date)").sqlcode, 0);
  both("insert into t (c, i) values ('7', 36600)");
  // The integer column cannot take 'x', whereas the old char(6) column would have; a stale plan
  // would show up here.
  both("insert into t (c, i) values ('x', 1)");
  same_rows();
}

TEST_F(InsertShapes, StatementsOfOneShapeOpenTogether) {
  tqs::Outcome o;
  auto a = session_->prepare("insert into t (c, i) values ('a', 1)", o);
  auto b = session_->prepare("insert into t (c, i) values ('b', 2)", o);
  ASSERT_TRUE(a && b);
  // The two literals travel as bound values inside the statement, yet the caller sees none.
  EXPECT_EQ(a->param_count(), 0);
  // Run in the opposite order to the prepares, so each statement must hold its own literals and
  // not those of whichever was prepared or run last.
  EXPECT_EQ(b->execute().sqlcode, 0);
  EXPECT_EQ(a->execute().sqlcode, 0);
  EXPECT_EQ(b->execute().sqlcode, 0);
  // Ordering by id gives the order of the runs: b, a, then b again with its values intact.
  EXPECT_EQ(rows("select c, i from t order by id"),
            (tqtest::TextRows{{"b", "2"}, {"a", "1"}, {"b", "2"}}));
  // A value bound to a statement without markers is refused.
  a->bind(0, tqtest::I(5));
  EXPECT_EQ(a->execute().sqlcode, tqs::E_PARAM_COUNT);
  // Run by its text, through the same shape.
  ok("insert into t (c, i) values ('c', 3)");
  // Exactly one row shows that the text run got its own literals and not those of a or b, which
  // are still open.
  EXPECT_EQ(rows("select count(*) from t where c = 'c' and i = 3"), (tqtest::TextRows{{"1"}}));
}

}  // namespace
