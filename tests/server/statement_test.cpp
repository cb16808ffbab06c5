// The streaming statement interface: prepare once, bind, execute, fetch row
// by row with typed and stored column values; statements cached per session
// and compiled again when the catalog changes.
#include <cstring>

#include "server/sql_types.h"
#include "server/value_convert.h"
#include "tests/server/engine_helpers.h"

namespace {

using tqtest::I;
using tqtest::S;

// Takes prepared statements through their whole life inside the test process: prepare, bind
// parameters by index from 0, execute, then fetch until no row is left. Each test starts from the
// logged database and the table t that SetUp makes, and gets its statements from the shared
// session through prep(). Column values are read in converted, typed and stored form. The later
// tests hold two statements open at once and change tables or rights under statements already
// prepared.
class Streaming : public tqtest::EngineTest {
 protected:
  void SetUp() override {
    ok("create database db1 with log");
    // The server numbers the serial id itself when a row gives 0 or leaves the column out, so the
    // tests can count on ids 1, 2, 3 in insert order.
    ok("create table t (id serial not null, name char(6), price decimal(8,2), d date,"
       " at datetime year to second, v varchar(10))");
  }
  // Reports a failed prepare without ending the test, since a fatal assertion cannot be used in a
  // function that returns a value. The caller then gets a null pointer.
  std::unique_ptr<tqs::Statement> prep(const std::string& sql) {
    tqs::Outcome o;
    auto st = session_->prepare(sql, o);
    EXPECT_TRUE(st) << sql << ": " << o.message;
    EXPECT_EQ(o.sqlcode, 0);
    return st;
  }
};

TEST_F(Streaming, InsertOncePreparedRunsForEveryRow) {
  // The id is not in the column list, so columns() describes the five listed columns and index 1
  // is price, matching parameter 1.
  auto ins = prep("insert into t (name, price, d, at, v) values (?, ?, ?, ?, ?)");
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->type(), tqs::ST_INSERT);
  EXPECT_FALSE(ins->is_query());
  EXPECT_EQ(ins->param_count(), 5);
  ASSERT_EQ(ins->columns().size(), 5u);
  EXPECT_EQ(ins->columns()[1].type(), tqs::T_DECIMAL);
  for (int k = 1; k <= 3; ++k) {
    ins->bind(0, S("n" + std::to_string(k)));
    ins->bind(1, S(std::to_string(k) + ".25"));
    // Day numbers count from 1 for 1 January 1900, which makes 36525 the first of January 2000;
    // the three rows take 2 to 4 January.
    ins->bind(2, I(36525 + k));
    ins->bind(3, S("2000-01-0" + std::to_string(k) + " 10:11:12"));
    ins->bind(4, S("v "));
    const tqs::Outcome& o = ins->execute();
    ASSERT_EQ(o.sqlcode, 0) << o.message;
    EXPECT_EQ(o.rows_affected, 1);
    EXPECT_EQ(o.serial, k);
    EXPECT_EQ(o.warnings[1], 'W');  // a logged database
  }
  // A value the column refuses: the error, and the row is not there.
  ins->bind(1, S("1234567.5"));
  // decimal(8,2) leaves six digits before the point and 1234567.5 needs seven. The refusal comes
  // at execute, and the count below still finds the three earlier rows.
  EXPECT_EQ(ins->execute().sqlcode, tqs::E_DECIMAL_FIT);
  EXPECT_EQ(rows("select count(*) from t"), (tqtest::TextRows{{"3"}}));
}

TEST_F(Streaming, QueryRowsComeOneAtATimeWithTheirTypes) {
  ok("insert into t values (0, 'ab', 12.5, 36526, '1999-12-31 23:59:58', 'x y ')");
  ok("insert into t values (0, null, null, null, null, null)");
  auto q = prep("select id, name, price, d, at, v, id + 1 from t where id >= ? order by id");
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->is_query());
  EXPECT_EQ(q->type(), tqs::ST_SELECT);
  const auto& cols = q->columns();
  ASSERT_EQ(cols.size(), 7u);
  EXPECT_EQ(cols[0].name, "id");
  EXPECT_EQ(cols[0].type(), tqs::T_SERIAL);
  EXPECT_FALSE(cols[0].nullable());
  EXPECT_TRUE(cols[1].nullable());
  EXPECT_EQ(cols[1].collength, 6);
  // The high byte is the precision 8, the low byte the scale 2.
  EXPECT_EQ(cols[2].collength, 0x0802);
  EXPECT_EQ(cols[4].collength, tqs::make_qualifier(tqs::U_YEAR, tqs::U_SECOND, 4));
  EXPECT_EQ(cols[6].name, "(expression)");
  q->bind(0, I(1));
  ASSERT_EQ(q->execute().sqlcode, 0);
  ASSERT_EQ(q->fetch(), 1);
  typed_value v;
  ASSERT_EQ(q->column_typed(1, &v), 0);
  // The typed value has the text without CHAR padding; the stored form read further down fills all
  // six places.
  EXPECT_EQ(std::string(v.v.text.ptr, v.v.text.len), "ab");
  ASSERT_EQ(q->column_typed(2, &v), 0);
  EXPECT_EQ(v.type, tqs::T_DECIMAL);
  double d = 0;
  decimal_to_double(&v.v.dec, &d);
  // 12.5 has an exact binary form, so comparing doubles for equality holds here.
  EXPECT_EQ(d, 12.5);
  ASSERT_EQ(q->column_typed(3, &v), 0);
  EXPECT_EQ(v.v.integer, 36526);
  // Stored forms as a tuple carries them: CHAR padded, DECIMAL packed.
  uint8_t buf[64];
  ASSERT_EQ(q->column_stored(1, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "ab    ");
  ASSERT_EQ(q->column_stored(2, buf, sizeof buf), 0);
  ASSERT_EQ(q->column_stored(4, buf, sizeof buf), 0);
  ASSERT_EQ(q->column_typed(4, &v), 0);
  char text[64];
  // A typed datetime is split in two: the qualifier travels in length and the digits in the
  // decimal, and both are needed to write the text.
  datetime_value dt{v.length, v.v.dec};
  ASSERT_EQ(datetime_to_text(&dt, text, sizeof text), 0);
  EXPECT_STREQ(text, "1999-12-31 23:59:58");
  tqs::ColumnValue c = q->column(5);
  EXPECT_EQ(c.kind, tqs::ColumnValue::Text);
  EXPECT_EQ(std::string(c.p, c.n), "x y ");
  EXPECT_EQ(q->column(6).i, 2);
  ASSERT_EQ(q->fetch(), 1);
  EXPECT_EQ(q->column(1).kind, tqs::ColumnValue::Null);
  ASSERT_EQ(q->column_typed(2, &v), 0);
  // Reading a NULL column succeeds; only the indicator tells that there is no value.
  EXPECT_EQ(v.indicator, -1);
  EXPECT_EQ(q->fetch(), 0);
  EXPECT_EQ(q->outcome().sqlcode, 100);
  // The end of the rows is a lasting state: another fetch gives 0 again, not an error.
  EXPECT_EQ(q->fetch(), 0);
  // Run again with another value: the same statement, fresh rows.
  q->bind(0, I(2));
  ASSERT_EQ(q->execute().sqlcode, 0);
  ASSERT_EQ(q->fetch(), 1);
  EXPECT_EQ(q->column(0).i, 2);
  q->close();
  // After close() a fetch is an error, -1, which differs from the 0 that ends a result.
  EXPECT_EQ(q->fetch(), -1);
  EXPECT_EQ(q->outcome().sqlcode, tqs::E_CURSOR_NOT_OPEN);
}

TEST_F(Streaming, TypedValuesBindAsTheirColumnsStoreThem) {
  ok("create table ty (c char(5), i integer, f float, m money(8,2), d date, dt datetime year to "
     "fraction(3),"
     " iv interval day(3) to second)");
  auto ins = prep("insert into ty values (?, ?, ?, ?, ?, ?, ?)");
  ASSERT_TRUE(ins);
  typed_value v;
  value_init(&v, tqs::T_CHAR);
  // Indicator 0 marks a value that is present, -1 a NULL. It is set after value_init for each
  // value because the same variable is used again with another type.
  v.indicator = 0;
  v.v.text.ptr = "ab";
  v.v.text.len = 2;
  EXPECT_EQ(ins->bind_typed(0, v), 0);
  value_init(&v, tqs::T_INTEGER);
  v.indicator = 0;
  v.v.integer = -7;
  EXPECT_EQ(ins->bind_typed(1, v), 0);
  value_init(&v, tqs::T_FLOAT);
  v.indicator = 0;
  v.v.dbl = 0.1;
  EXPECT_EQ(ins->bind_typed(2, v), 0);
  value_init(&v, tqs::T_MONEY);
  v.indicator = 0;
  // money(8,2) keeps two places, so 123456.785 is rounded up to 123456.79, which fills all eight
  // digits.
  ASSERT_TRUE(tqs::decimal_parse("123456.785", 10, v.v.dec));
  EXPECT_EQ(ins->bind_typed(3, v), 0);
  value_init(&v, tqs::T_DATE);
  v.indicator = 0;
  v.v.integer = 36525;
  EXPECT_EQ(ins->bind_typed(4, v), 0);
  datetime_value dt;
  // Unit codes go on past seconds, 10, by one for each fraction digit, so 13 means fraction(3).
  // The last argument is the width of the leading field, four digits for a year.
  dt_qualifier dq = static_cast<dt_qualifier>(tqs::make_qualifier(tqs::U_YEAR, 13, 4));
  ASSERT_EQ(datetime_from_text("2001-02-03 04:05:06.789", &dt, dq), 0);
  value_init(&v, tqs::T_DATETIME);
  v.indicator = 0;
  v.length = dq;
  v.v.dec = dt.dec;
  EXPECT_EQ(ins->bind_typed(5, v), 0);
  interval_value iv;
  dt_qualifier iq = static_cast<dt_qualifier>(tqs::make_qualifier(tqs::U_DAY, tqs::U_SECOND, 3));
  ASSERT_EQ(interval_from_text("-123 04:05:06", &iv, iq), 0);
  value_init(&v, tqs::T_INTERVAL);
  v.indicator = 0;
  // The qualifier has to go along with the digits, as the decimal alone does not say which units
  // they count.
  v.length = iq;
  v.v.dec = iv.dec;
  EXPECT_EQ(ins->bind_typed(6, v), 0);
  ASSERT_EQ(ins->execute().sqlcode, 0) << ins->outcome().message;
  EXPECT_EQ(rows("select * from ty"),
            (tqtest::TextRows{{"ab", "-7", "0.1", "123456.79", "36525", "2001-02-03 04:05:06.789",
                               "-123 04:05:06"}}));
  // A NULL of any type, and BYTE values only as bytes.
  value_init(&v, tqs::T_DECIMAL);
  value_set_null(tqs::T_DECIMAL, &v.v.dec);
  v.indicator = -1;
  EXPECT_EQ(ins->bind_typed(3, v), 0);
  value_init(&v, tqs::T_BYTE);
  v.indicator = 0;
  std::memset(&v.v.blob, 0, sizeof v.v.blob);
  // The blob is refused when it is bound to the CHAR parameter, before any execute.
  EXPECT_EQ(ins->bind_typed(0, v), VAL_E_BLOB);
}

TEST_F(Streaming, TwoOpenCursorsOfOneTextAndStatementsOfOtherKinds) {
  for (int i = 0; i < 3; ++i) ok("insert into t (name) values ('r" + std::to_string(i) + "')");
  auto a = prep("select id from t order by id");
  auto b = prep("select id from t order by id");
  ASSERT_EQ(a->execute().sqlcode, 0);
  ASSERT_EQ(b->execute().sqlcode, 0);
  ASSERT_EQ(a->fetch(), 1);
  ASSERT_EQ(a->fetch(), 1);
  ASSERT_EQ(b->fetch(), 1);
  // Each statement keeps its own position even though the texts are equal: two fetches put a on id
  // 2, one fetch leaves b on id 1.
  EXPECT_EQ(a->column(0).i, 2);
  EXPECT_EQ(b->column(0).i, 1);
  // A statement of another kind runs its text at each execute.
  auto ddl = prep("create index ix on t (name)");
  ASSERT_TRUE(ddl);
  EXPECT_EQ(ddl->type(), tqs::ST_CREATE_INDEX);
  EXPECT_FALSE(ddl->is_query());
  EXPECT_EQ(ddl->execute().sqlcode, 0);
  // The second execute really creates the index again and so meets the one made by the first.
  EXPECT_EQ(ddl->execute().sqlcode, tqs::E_INDEX_EXISTS);
  // Errors at prepare come back with their code.
  tqs::Outcome o;
  // A failed prepare gives a null pointer, and the reason is in the Outcome.
  EXPECT_FALSE(session_->prepare("select nosuch from t", o));
  EXPECT_EQ(o.sqlcode, tqs::E_NO_COLUMN);
  EXPECT_FALSE(session_->prepare("select from", o));
  EXPECT_EQ(o.sqlcode, tqs::E_SYNTAX);
}

TEST_F(Streaming, ACachedStatementFollowsTheCatalog) {
  auto q = prep("select * from t");
  EXPECT_EQ(q->columns().size(), 6u);
  ok("drop table t");
  ok("create table t (a integer)");
  ok("insert into t values (7)");
  // The same text again: compiled anew, the new table's columns.
  auto again = prep("select * from t");
  ASSERT_EQ(again->columns().size(), 1u);
  ASSERT_EQ(again->execute().sqlcode, 0);
  ASSERT_EQ(again->fetch(), 1);
  EXPECT_EQ(again->column(0).i, 7);
  // The old statement compiles itself again at its next execute.
  ASSERT_EQ(q->execute().sqlcode, 0);
  // q was prepared against the dropped six-column table, yet it now reads the row of the new one.
  ASSERT_EQ(q->fetch(), 1);
  EXPECT_EQ(q->column(0).i, 7);
  // Rights taken away make the cached statement fail for another user.
  ok("grant connect to ann");
  ok("grant select on t to ann");
  auto ann = as("ann");
  ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
  // Run once while the right is there, so that the later refusal is for a text this session has
  // already executed.
  EXPECT_EQ(ann->execute("select a from t").sqlcode, 0);
  ok("revoke select on t from ann");
  // The right can also reach ann through public, so it has to be taken away there as well.
  ok("revoke select on t from \"public\"");
  EXPECT_EQ(ann->execute("select a from t").sqlcode, tqs::E_NO_SELECT);
}

}  // namespace
