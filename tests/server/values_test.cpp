// Every value a column type can hold comes back as it went in: a table of
// values per type, inserted as parameters and as literals and read back;
// DECIMAL and MONEY exact to the last digit, compared, sorted and rounded
// as the type does.
#include <cfloat>
#include <cstring>

#include "server/sql_types.h"
#include "server/value_convert.h"
#include "tests/server/engine_helpers.h"

namespace {

using tqs::Value;
using tqtest::I;
using tqtest::S;
using tqtest::TextRows;

class Values : public tqtest::EngineTest {
 protected:
  void SetUp() override { ok("create database db1"); }

  // Inserts v into a fresh one-column table of the type (as a parameter)
  // and returns what comes back.
  Value round_trip(const std::string& type, const Value& v) {
    ++n_;
    std::string t = "v" + std::to_string(n_);
    ok("create table " + t + " (c " + type + ")");
    tqs::Result r = session_->execute("insert into " + t + " values (?)", {v});
    EXPECT_EQ(r.sqlcode, 0) << type << ": " << r.message;
    tqs::Result q = ok("select c from " + t);
    if (q.rows.size() != 1) return Value::null();
    return q.rows[0][0];
  }
  // The same through a literal in the statement text.
  std::string literal_trip(const std::string& type, const std::string& literal) {
    ++n_;
    std::string t = "l" + std::to_string(n_);
    ok("create table " + t + " (c " + type + ")");
    tqs::Result r = session_->execute("insert into " + t + " values (" + literal + ")");
    if (r.sqlcode != 0) return "error " + std::to_string(r.sqlcode);
    tqs::Result q = ok("select c from " + t);
    return q.rows.size() == 1 ? q.rows[0][0].str() : "";
  }
  // The value of the last round trip's table through the streaming
  // interface as a typed value, written back as text by the base library.
  std::string typed_text_of_last(bool interval) {
    tqs::Outcome o;
    auto st = session_->prepare("select c from v" + std::to_string(n_), o);
    if (!st || st->execute().sqlcode != 0 || st->fetch() != 1) return "no row";
    typed_value v;
    if (st->column_typed(0, &v) != 0) return "no value";
    uint8_t stored[32];
    if (st->column_stored(0, stored, sizeof stored) != 0) return "no stored form";
    char buf[64];
    if (interval) {
      interval_value iv{v.length, v.v.dec};
      if (interval_to_text(&iv, buf, sizeof buf) != 0) return "no text";
      // The fixed text keeps a place for the sign.
      if (buf[0] == ' ') return buf + 1;
    } else {
      datetime_value dt{v.length, v.v.dec};
      if (datetime_to_text(&dt, buf, sizeof buf) != 0) return "no text";
    }
    return buf;
  }
  int n_ = 0;
};

TEST_F(Values, CharacterTypesKeepBlanksAndEightBitBytes) {
  struct Case {
    const char* type;
    std::string in, out;
  } cases[] = {
      {"char(10)", "  lead", "  lead"},
      {"char(10)", "a b", "a b"},
      {"char(10)", "\xe9\xff\x80 8bit", "\xe9\xff\x80 8bit"},
      {"char(10)", "0123456789", "0123456789"},
      {"char(10)", "", ""},
      {"varchar(10)", "trail  ", "trail  "},
      {"varchar(10)", " ", " "},
      {"varchar(10)", "", ""},
      {"varchar(255,10)", std::string(255, 'x'), std::string(255, 'x')},
      {"nchar(5)", "\xc3\xa9\xc3\xa8", "\xc3\xa9\xc3\xa8"},
      {"nvarchar(5)", "ab\xfe ", "ab\xfe "},
      {"char(32767)", std::string(32767, 'z'), std::string(32767, 'z')},
  };
  for (const Case& c : cases) {
    Value v = round_trip(c.type, S(c.in));
    EXPECT_EQ(v.s, c.out) << c.type;
  }
}

TEST_F(Values, IntegerTypesAtTheirLimits) {
  struct Case {
    const char* type;
    long long v;
  } cases[] = {{"smallint", -32767},     {"smallint", 32767},     {"smallint", 0},
               {"integer", -2147483647}, {"integer", 2147483647}, {"serial", 1},
               {"serial", 2147483647}};
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip(c.type, I(c.v)).i, c.v) << c.type;
    EXPECT_EQ(literal_trip(c.type, std::to_string(c.v)), std::to_string(c.v)) << c.type;
  }
  // One beyond is refused (the smallest values are the NULL forms).
  ok("create table lim (s smallint, i integer)");
  EXPECT_EQ(code("insert into lim (s) values (-32768)"), tqs::E_RANGE_SMALLINT);
  EXPECT_EQ(code("insert into lim (i) values (-2147483648)"), tqs::E_RANGE_INTEGER);
  EXPECT_EQ(code("insert into lim (i) values (?)", {I(2147483648LL)}), tqs::E_RANGE_INTEGER);
}

TEST_F(Values, FloatTypesKeepTheirExactBits) {
  const double doubles[] = {
      DBL_MAX, -DBL_MAX, DBL_MIN, 4.9406564584124654e-324, 0.1, 1.0 / 3.0, 123456789.123456789,
      -1e-300};
  for (double d : doubles) {
    Value v = round_trip("float", Value::real(d));
    EXPECT_EQ(std::memcmp(&v.d, &d, sizeof d), 0) << d;
  }
  const float floats[] = {FLT_MAX, -FLT_MAX, FLT_MIN, 1.4e-45f, 0.1f, 1.0f / 3.0f};
  for (float f : floats) {
    Value v = round_trip("smallfloat", Value::real(f));
    float back = static_cast<float>(v.d);
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << f;
    EXPECT_EQ(v.d, static_cast<double>(f));
  }
  EXPECT_EQ(literal_trip("float", "0.1"), "0.1");
}

TEST_F(Values, DecimalAndMoneyComeBackDigitForDigit) {
  struct Case {
    const char* type;
    const char* in;
    const char* out;
  } cases[] = {
      {"decimal(18,2)", "1234567890123456.78", "1234567890123456.78"},
      {"decimal(18,2)", "9999999999999999.99", "9999999999999999.99"},
      {"decimal(18,2)", "-9999999999999999.99", "-9999999999999999.99"},
      {"decimal(20)", "12345678901234567890", "12345678901234567890"},
      {"decimal(20)", "0.00000000000000000001", "0.00000000000000000001"},
      {"decimal(32,0)", "99999999999999999999999999999999", "99999999999999999999999999999999"},
      {"decimal(32,32)", "0.99999999999999999999999999999999",
       "0.99999999999999999999999999999999"},
      {"decimal(32)", "1e125", ""},
      {"decimal(5,2)", "0.285", "0.29"},
      {"decimal(5,2)", "-0.285", "-0.29"},
      {"decimal(5,2)", "0.284999", "0.28"},
      {"decimal(5,2)", "7", "7.00"},
      {"decimal(5,2)", "-0.001", "0.00"},
      {"decimal(4)", "123456", "123500"},
      {"decimal", "3.14159265358979323846", "3.141592653589793"},
      {"money(16,2)", "99999999999999.99", "99999999999999.99"},
      {"money", "0.005", "0.01"},
      {"money(4,0)", "-9999", "-9999"},
  };
  for (const Case& c : cases) {
    std::string want = c.out;
    if (std::string(c.in) == "1e125") want = "1" + std::string(125, '0');
    EXPECT_EQ(round_trip(c.type, S(c.in)).s, want) << c.type << " " << c.in;
    EXPECT_EQ(literal_trip(c.type, c.in), want) << c.type << " " << c.in;
  }
  // Numbers as parameters: integers exactly, doubles to 16 digits.
  EXPECT_EQ(round_trip("decimal(20,0)", I(9223372036854775807LL)).s, "9223372036854775807");
  EXPECT_EQ(round_trip("decimal(5,2)", Value::real(0.285)).s, "0.29");
  // Values that do not fit are refused, never cut.
  for (const char* bad : {"10000000000000000", "-10000000000000000.00"})
    EXPECT_EQ(literal_trip("decimal(18,2)", bad), "error " + std::to_string(tqs::E_DECIMAL_FIT))
        << bad;
  EXPECT_EQ(literal_trip("decimal(5,2)", "'x'"), "error " + std::to_string(tqs::E_CONV_NUMBER));
  EXPECT_EQ(literal_trip("decimal(32)", "1e200"), "error " + std::to_string(tqs::E_DECIMAL_FIT));
}

// A decimal text in its column's stored form: plain texts take a short
// way; every text must come out as the exact parse, fit and format give it
// (the same text, or the same refusal).
TEST(StoredDecimalText, EveryFormAsTheExactParse) {
  auto reference = [](const std::string& t, int collength, std::string& out) {
    decimal_value d;
    if (!tqs::decimal_parse(t.data(), t.size(), d)) return false;
    if (decimal_fit_qualifier(&d, collength & 0xffff) != 0) return false;
    int scale = collength & 0xff;
    out = tqs::decimal_text(d, scale == 255 ? -1 : scale);
    return true;
  };
  std::vector<std::string> texts = {"",     "-",    ".",    "-.",    "0",     "-0",         "00",
                                    "0.",   ".5",   "-.5",  "0.0",   "-0.0",  "-0.00",      "1e2",
                                    "1E-2", " 12",  "12 ",  "+12",   "1.2.3", "12a",        "1,5",
                                    "007",  "-007", "0.05", "-0.05", "9.995", "99999999.99"};
  const char* ints[] = {"0",         "1",
                        "9",         "10",
                        "12",        "99",
                        "100",       "999",
                        "1234",      "99999",
                        "123456",    "99999999",
                        "100000000", "12345678901234567890123456789012"};
  const char* fracs[] = {"", ".0", ".5", ".05", ".50", ".00", ".99", ".995", ".125", ".0001"};
  for (const char* i : ints)
    for (const char* f : fracs)
      for (const char* sign : {"", "-"}) texts.push_back(std::string(sign) + i + f);
  // (precision, scale); scale 255: a floating decimal.
  const int quals[][2] = {{6, 2}, {10, 2}, {5, 0}, {3, 3},  {16, 2}, {32, 10},
                          {4, 4}, {2, 0},  {1, 0}, {32, 0}, {6, 255}};
  for (const auto& q : quals) {
    int collength = (q[0] << 8) | q[1];
    for (const std::string& t : texts) {
      std::string want, got = "unset";
      bool ok = reference(t, collength, want);
      EXPECT_EQ(tqs::stored_decimal_text(t.data(), t.size(), collength, got), ok)
          << "'" << t << "' in (" << q[0] << "," << q[1] << ")";
      if (ok) {
        EXPECT_EQ(got, want) << "'" << t << "' in (" << q[0] << "," << q[1] << ")";
      }
    }
  }
}

TEST_F(Values, DecimalsCompareAndSortByValue) {
  ok("create table p (k integer, price decimal(18,2), f decimal(20))");
  const char* prices[] = {
      "10", "9.99", "-10.5", "2", "-0.01", "1234567890123456.78", "1234567890123456.77"};
  int k = 0;
  for (const char* p : prices)
    ok("insert into p values (" + std::to_string(++k) + ", " + p + ", " + p + ")");
  EXPECT_EQ(rows("select k from p order by price"),
            (TextRows{{"3"}, {"5"}, {"4"}, {"2"}, {"1"}, {"7"}, {"6"}}));
  EXPECT_EQ(rows("select k from p order by f desc"),
            (TextRows{{"6"}, {"7"}, {"1"}, {"2"}, {"4"}, {"5"}, {"3"}}));
  EXPECT_EQ(rows("select k from p where price = 10"), (TextRows{{"1"}}));
  EXPECT_EQ(rows("select k from p where price = ?", {S("10.000")}), (TextRows{{"1"}}));
  EXPECT_EQ(rows("select count(*) from p where price > 9.995"), (TextRows{{"3"}}));
  EXPECT_EQ(rows("select k from p where price > 1234567890123456.77"), (TextRows{{"6"}}));
  EXPECT_EQ(rows("select max(price), min(price) from p"),
            (TextRows{{"1234567890123456.78", "-10.50"}}));
  // A unique index sees equal values as equal.
  ok("create unique index pu on p (f)");
  EXPECT_EQ(code("insert into p (k, f) values (9, 10.0)"), tqs::E_DUP_INDEX_VALUE);
  // Exact sums and averages.
  EXPECT_EQ(rows("select sum(price) from p where k > 5"), (TextRows{{"2469135780246913.55"}}));
  EXPECT_EQ(rows("select sum(f) from p where k > 5"), (TextRows{{"2469135780246913.55"}}));
  ok("create table big (n integer, b decimal(32,0))");
  ok("insert into big values (2147483647, 9223372036854775807)");
  ok("insert into big values (2147483647, 9223372036854775807)");
  EXPECT_EQ(rows("select sum(n), sum(b) from big"),
            (TextRows{{"4294967294", "18446744073709551614"}}));
  ok("update p set price = 0.285 where k = 1");
  EXPECT_EQ(rows("select price from p where k = 1"), (TextRows{{"0.29"}}));
}

// Arithmetic, sum() and avg() of DECIMAL and MONEY columns are exact at
// every precision the type holds: each case is a column type, two values
// and the results of +, -, *, /, sum and avg over the two.
TEST_F(Values, DecimalArithmeticSumAndAvgAreExact) {
  struct Case {
    std::string type, a, b, add, sub, mul, div, avg;
  };
  // d x 10^-places as plain digits.
  auto tiny = [](size_t places, char d) { return "0." + std::string(places - 1, '0') + d; };
  const Case cases[] = {
      {"decimal(18,2)", "1234567890123456.78", "0.01", "1234567890123456.79", "1234567890123456.77",
       "12345678901234.5678", "123456789012345678", "617283945061728.395"},
      {"decimal(32,0)", "99999999999999999999999999999998", "1", "99999999999999999999999999999999",
       "99999999999999999999999999999997", "99999999999999999999999999999998",
       // The mean needs 33 digits: rounded to DECIMAL's 32.
       "99999999999999999999999999999998", "50000000000000000000000000000000"},
      {"decimal(32,16)", "1234567890123456.1234567890123456", "-0.0000000000000001",
       "1234567890123456.1234567890123455", "1234567890123456.1234567890123457",
       "-0.12345678901234561234567890123456", "-12345678901234561234567890123456",
       // 32 digits, the first pair holding one: the last is rounded.
       "617283945061728.0617283945061728"},
      {"decimal(5,3)", "0.285", "3", "3.285", "-2.715", "0.855", "0.095", "1.6425"},
      {"decimal(10,2)", "1", "3", "4", "-2", "3", "0.33333333333333333333333333333333", "2"},
      {"money(16,2)", "99999999999999.99", "0.01", "100000000000000", "99999999999999.98",
       "999999999999.9999", "9999999999999999", "50000000000000"},
      // Beyond DECIMAL's range the product is a floating value.
      {"decimal", "1e-100", "1e-100", tiny(100, '2'), "0", "1e-200", "1", tiny(100, '1')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ok("create table ar (k integer, a " + c.type + ", b " + c.type + ")");
    ok("insert into ar values (1, ?, ?)", {S(c.a), S(c.b)});
    EXPECT_EQ(rows("select a + b, a - b, a * b, a / b from ar"),
              (TextRows{{c.add, c.sub, c.mul, c.div}}));
    // The second row holds b as a: sum(a) is a + b.
    ok("insert into ar values (2, ?, ?)", {S(c.b), S(c.a)});
    EXPECT_EQ(rows("select sum(a), avg(a) from ar"), (TextRows{{c.add, c.avg}}));
    ok("drop table ar");
  }
}

// Where the exact forms apply: a select list's values (with their alias,
// inside calls, CASE results and parentheses), ordered by value; the
// operands of comparisons keep comparing as numbers; whole numbers stay
// whole; floating values stay floating.
TEST_F(Values, ExactArithmeticInSelectListsOnly) {
  ok("create table q (k integer, d decimal(18,2), f float)");
  ok("insert into q values (1, 1234567890123456.78, 1.5)");
  ok("insert into q values (2, 9.99, 2.5)");
  ok("insert into q values (3, 10.01, 0.5)");
  EXPECT_EQ(rows("select k, d * 2 as x from q order by x"),
            (TextRows{{"2", "19.98"}, {"3", "20.02"}, {"1", "2469135780246913.56"}}));
  EXPECT_EQ(rows("select k, d + 0.01 total from q order by 2 desc"),
            (TextRows{{"1", "1234567890123456.79"}, {"3", "10.02"}, {"2", "10"}}));
  EXPECT_EQ(rows("select case when k = 1 then d - 0.01 else -d end from q order by k"),
            (TextRows{{"1234567890123456.77"}, {"-9.99"}, {"-10.01"}}));
  EXPECT_EQ(rows("select (d + 1) * 2, nvl(d * 3, 0) from q where k = 2"),
            (TextRows{{"21.98", "29.97"}}));
  EXPECT_EQ(rows("select k from q where d * 2 > 20 order by k"), (TextRows{{"1"}, {"3"}}));
  EXPECT_EQ(rows("select k from q where d + 0.01 = 10 order by k"), (TextRows{{"2"}}));
  EXPECT_EQ(rows("select k * 3 + 1, 7 / 2, f * 2, k - 1.5 from q where k = 2"),
            (TextRows{{"7", "3", "5", "0.5"}}));
  EXPECT_EQ(rows("select sum(d) - 1234567890123456.78, avg(k) from q"), (TextRows{{"20", "2"}}));
  EXPECT_EQ(rows("select d / 0, count(*) from q where k = 2"), (TextRows{{"NULL", "1"}}));
  EXPECT_EQ(rows("select k from q order by k * 2 desc"), (TextRows{{"3"}, {"2"}, {"1"}}));
  // Values stored by UPDATE and INSERT are computed exactly too.
  ok("update q set d = d * 3 - 0.01 where k = 1");
  ok("insert into q values (4, ? * 2 + 0.01, 1.5 * 2)", {S("1234567890123456.78")});
  EXPECT_EQ(rows("select d, f from q where k in (1, 4) order by k"),
            (TextRows{{"3703703670370370.33", "1.5"}, {"2469135780246913.57", "3"}}));
  ok("insert into q (k, d) select k + 10, d * 2 from q where k = 4");
  EXPECT_EQ(rows("select d from q where k = 14"), (TextRows{{"4938271560493827.14"}}));
  ok("delete from q where k >= 4");
  ok("update q set d = 1234567890123456.78 where k = 1");
  // A decimal result is described as a DECIMAL, a whole one as an INTEGER.
  tqs::Outcome o;
  auto st = session_->prepare("select d * 2, k + 1, sum(d) from q group by d, k", o);
  ASSERT_TRUE(st) << o.message;
  ASSERT_EQ(st->columns().size(), 3u);
  EXPECT_EQ(st->columns()[0].type(), tqs::T_DECIMAL);
  EXPECT_EQ(st->columns()[1].type(), tqs::T_INTEGER);
  EXPECT_EQ(st->columns()[2].type(), tqs::T_DECIMAL);
}

TEST_F(Values, DatesOverTheirWholeRange) {
  struct Case {
    const char* in;
    long long day;
  } cases[] = {{"01/01/0001", tqs::day_number(1, 1, 1)},
               {"12/31/9999", tqs::day_number(9999, 12, 31)},
               {"02/29/2000", tqs::day_number(2000, 2, 29)},
               {"12/31/1899", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip("date", S(c.in)).i, c.day) << c.in;
    EXPECT_EQ(round_trip("date", I(c.day)).i, c.day) << c.in;
  }
  ok("create table dd (d date)");
  EXPECT_EQ(code("insert into dd values (?)", {I(tqs::day_number(9999, 12, 31) + 1)}),
            tqs::E_BAD_DATE);
  EXPECT_EQ(code("insert into dd values (?)", {I(tqs::day_number(1, 1, 1) - 1)}), tqs::E_BAD_DATE);
  EXPECT_EQ(code("insert into dd values (?)", {Value::real(1e300)}), tqs::E_BAD_DATE);
}

// The largest value of a qualifier (an INTERVAL's leading field of lead
// digits), as the server writes it.
std::string dt_text(int start, int end, bool interval, int lead, bool negative) {
  static const char* maxes[] = {"9999", "12", "31", "23", "59", "59"};
  static const char seps[] = {'-', '-', ' ', ':', ':', '.'};
  std::string out = negative ? "-" : "";
  int last = end > tqs::U_SECOND ? tqs::U_SECOND : end;
  for (int u = start; u <= last && start != tqs::U_FRACTION; u += 2) {
    std::string f = maxes[u / 2];
    if (interval && u == start) f = std::string(static_cast<size_t>(lead), '9');
    else if (interval && u == tqs::U_MONTH) f = "11";
    out += f;
    if (u < last) out += seps[u / 2];
  }
  if (end > tqs::U_SECOND) out += "." + std::string(static_cast<size_t>(end - 10), '9');
  return out;
}

TEST_F(Values, DatetimeAndIntervalOfEveryQualifier) {
  static const char* units[] = {"year", "month", "day", "hour", "minute", "second", "fraction"};
  auto unit_text = [&](int u) {
    if (u > tqs::U_SECOND) return std::string("fraction(") + std::to_string(u - 10) + ")";
    return std::string(units[u / 2]);
  };
  int checked = 0;
  for (int start : {0, 2, 4, 6, 8, 10, 12}) {
    for (int end : {0, 2, 4, 6, 8, 10, 11, 12, 13, 14, 15}) {
      if (start == tqs::U_FRACTION ? end < 11 : end < start) continue;
      std::string from = units[start / 2];
      std::string dtype = "datetime " + from + " to " + unit_text(end);
      std::string v = dt_text(start, end, false, 0, false);
      EXPECT_EQ(round_trip(dtype, S(v)).s, v) << dtype;
      EXPECT_EQ(typed_text_of_last(false), v) << dtype;
      ++checked;
      // INTERVAL (no year-month to day-second mixes): the largest leading
      // field, both signs.
      if ((start <= tqs::U_MONTH && end >= tqs::U_DAY) || start == tqs::U_FRACTION) continue;
      std::string itype = "interval " + from + "(9) to " + unit_text(end);
      for (bool neg : {false, true}) {
        std::string iv = dt_text(start, end, true, 9, neg);
        EXPECT_EQ(round_trip(itype, S(iv)).s, iv) << itype;
        EXPECT_EQ(typed_text_of_last(true), iv) << itype;
      }
    }
  }
  EXPECT_EQ(checked, 56);
}

TEST_F(Values, ByteAndTextKeepNulBytes) {
  std::string bytes("\0\x01\xff\0z", 5);
  EXPECT_EQ(round_trip("byte", Value::blob(bytes)).s, bytes);
  EXPECT_EQ(round_trip("text", Value::text(bytes)).s, bytes);
  std::string big(200000, '\0');
  big[199999] = 'e';
  EXPECT_EQ(round_trip("byte", Value::blob(big)).s, big);
  EXPECT_EQ(round_trip("text", Value::text("")).s, "");
}

}  // namespace
