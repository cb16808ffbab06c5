// An INSERT's markers that are whole column values are converted before
// binding; a marker inside an expression goes through the statement's own
// checks.  Both must store the same values and refuse the same values with
// the same error, for every column type, in plain and ANSI databases.
#include <cmath>
#include <limits>

#include "tests/server/engine_helpers.h"

namespace {

using tqs::Value;

struct Column {
  const char* name;
  const char* type;
};

// Both tables get all these columns. As c_notnull refuses a missing value, an insert aimed at
// another column has to fill it as well.
const Column kColumns[] = {
    {"c_char", "char(4)"},
    {"c_nchar", "nchar(4)"},
    {"c_varchar", "varchar(4)"},
    {"c_nvarchar", "nvarchar(4,1)"},
    {"c_small", "smallint"},
    {"c_int", "integer"},
    {"c_float", "float"},
    {"c_sfloat", "smallfloat"},
    {"c_dec", "decimal(6,2)"},
    {"c_fdec", "decimal(6)"},
    {"c_money", "money(6,2)"},
    {"c_date", "date"},
    {"c_dt", "datetime year to second"},
    {"c_iv", "interval day to hour"},
    {"c_text", "text"},
    {"c_byte", "byte"},
    {"c_notnull", "integer not null"},
};

std::vector<Value> sample_values() {
  double inf = std::numeric_limits<double>::infinity();
  // Many values sit at or near a limit of some column: 32767 is the largest smallint and 40000 is
  // beyond it, 2147483648 is one past the 32-bit range, "abcd" fills char(4) where "abcdef"
  // overflows it, and 9999.995 would round past the largest decimal(6,2). Numbers as text and text
  // that is no number cover the conversions.
  return {Value::null(),
          Value::integer(0),
          Value::integer(7),
          Value::integer(32767),
          Value::integer(-32767),
          Value::integer(-32768),
          Value::integer(40000),
          Value::integer(2147483647),
          Value::integer(2147483648LL),
          Value::integer(-2147483648LL),
          Value::integer(3652059),
          Value::integer(3652060),
          Value::real(1.5),
          Value::real(-0.125),
          Value::real(1e300),
          Value::real(inf),
          Value::real(std::nan("")),
          Value::text(""),
          Value::text("ab"),
          Value::text("abcd"),
          Value::text("abcdef"),
          Value::text("ab  "),
          Value::text("12"),
          Value::text("12.345"),
          Value::text("-0.005"),
          Value::text("9999.995"),
          Value::text("1e3"),
          Value::text(" 42 "),
          Value::text("abc"),
          Value::text("12/31/1999"),
          Value::text("1999-12-31 10:11:12"),
          Value::text("5 10"),
          Value::blob("xy"),
          Value::blob(std::string("a\0b", 3))};
}

// What one insert did, in a form two runs can be compared by: the outcome of the statement and the
// value read back.
struct Stored {
  int sqlcode = 0, isam = 0;
  std::string message;
  int kind = -1;  // the stored value's kind, -1 when no row
  std::string value;
};

class MarkerValues : public tqtest::EngineTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ok(GetParam() ? "create database db1 with log mode ansi" : "create database db1 with log");
    for (const char* table : {"direct", "checked"}) {
      std::string sql = std::string("create table ") + table + " (";
      // Builds one list for both tables, "c_char char(4), c_nchar nchar(4), ...", so that they
      // differ in name only.
      for (size_t i = 0; i < std::size(kColumns); ++i)
        sql += std::string(i ? ", " : "") + kColumns[i].name + " " + kColumns[i].type;
      ok(sql + ")");
    }
  }

  // Inserts v into one column of table (the marker alone or in brackets),
  // then reads back what was stored.
  Stored insert(const char* table, const Column& col, const Value& v, bool bracketed) {
    Stored out;
    ok("delete from " + std::string(table));
    // The brackets are the whole difference between the two paths: ? alone is a column value
    // converted before binding, while (?) counts as an expression and goes through the checks of
    // the statement.
    std::string sql = std::string("insert into ") + table + " (" + col.name +
                      (bracketed ? ", c_notnull) values ((?), 1)" : ", c_notnull) values (?, 1)");
    // Here the column under test is the one that otherwise gets the constant 1, so the list must
    // name it only once.
    if (std::string(col.name) == "c_notnull")
      sql = std::string("insert into ") + table + " (c_notnull) values " +
            (bracketed ? "((?))" : "(?)");
    tqs::Outcome o;
    auto st = session_->prepare(sql, o);
    EXPECT_TRUE(st) << sql << ": " << o.message;
    // EXPECT_TRUE does not leave the function, so a failed prepare has to return before st is
    // used.
    if (!st) return out;
    st->bind(0, v);
    const tqs::Outcome& r = st->execute();
    out.sqlcode = r.sqlcode;
    out.isam = r.isam;
    out.message = r.message;
    // In the ANSI database statements run in a transaction without a begin work, so each insert is
    // ended here: kept if it succeeded, rolled back if it was refused.
    if (GetParam()) ok(r.sqlcode < 0 ? "rollback work" : "commit work");
    auto sel = session_->prepare(std::string("select ") + col.name + " from " + table, o);
    EXPECT_TRUE(sel) << o.message;
    if (!sel || sel->execute().sqlcode != 0) return out;
    if (sel->fetch() == 1) {
      Value got = sel->column_value(0);
      out.kind = got.kind;
      // Text, integer and floating parts are joined into one string, so a difference in any of
      // them shows. It also lets a NaN match itself, which comparing doubles would not.
      out.value = got.s + "|" + std::to_string(got.i) + "|" + std::to_string(got.d);
    }
    sel->close();
    // The select opened a transaction too; it is ended so that the next insert starts its own.
    if (GetParam()) ok("commit work");
    return out;
  }
};

TEST_P(MarkerValues, EveryTypeStoresAndRefusesAsTheCheckedStatement) {
  std::vector<Value> values = sample_values();
  for (const Column& col : kColumns) {
    // Each of the 34 values goes into each of the 17 columns, whether or not it suits the type,
    // because refusals have to match as well as stored values.
    for (size_t k = 0; k < values.size(); ++k) {
      Stored a = insert("direct", col, values[k], false);
      Stored b = insert("checked", col, values[k], true);
      // The number is the index in sample_values counted from 0: "smallint value #5" is -32768.
      std::string what = std::string(col.type) + " value #" + std::to_string(k);
      EXPECT_EQ(a.sqlcode, b.sqlcode) << what << ": " << a.message << " / " << b.message;
      EXPECT_EQ(a.isam, b.isam) << what;
      // The text of the error must match too, so a client cannot tell which path refused its
      // value.
      EXPECT_EQ(a.message, b.message) << what;
      EXPECT_EQ(a.kind, b.kind) << what;
      EXPECT_EQ(a.value, b.value) << what;
    }
  }
}

TEST_P(MarkerValues, SerialNumbersAsTheCheckedStatement) {
  for (const char* table : {"sdirect", "schecked"})
    ok(std::string("create table ") + table + " (id serial, n integer)");
  // The order is part of the test: a 0 after an explicit 5, "9" or 100000 shows whether that
  // number moved the counter the same way in both tables. Rows are not deleted between the steps.
  const Value ids[] = {Value::integer(0),  Value::null(),          Value::integer(5),
                       Value::integer(-1), Value::integer(0),      Value::integer(2147483648LL),
                       Value::text("9"),   Value::integer(0),      Value::text("x"),
                       Value::real(2.0),   Value::integer(100000), Value::integer(0)};
  for (const Value& id : ids) {
    tqs::Result a = session_->execute("insert into sdirect values (?, ?)", {id, Value::integer(1)});
    tqs::Result b =
        session_->execute("insert into schecked values ((?), (?))", {id, Value::integer(1)});
    EXPECT_EQ(a.sqlcode, b.sqlcode) << a.message << " / " << b.message;
    EXPECT_EQ(a.message, b.message);
    // Ending the transaction at each step means that a refused id rolls back only itself and not
    // the rows before it.
    if (GetParam()) ok(a.sqlcode < 0 ? "rollback work" : "commit work");
  }
  // Compares the numbers generated along the way, which the outcome checks in the loop do not look
  // at.
  EXPECT_EQ(rows("select id, n from sdirect order by id"),
            rows("select id, n from schecked order by id"));
  if (GetParam()) ok("commit work");
}

// Bool() runs each test twice: false for the plain database and true for the ANSI one.
INSTANTIATE_TEST_SUITE_P(PlainAndAnsi, MarkerValues, ::testing::Bool());

}  // namespace
