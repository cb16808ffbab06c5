// A fetched row into host variables: each column kind into its host
// types, NULLs, cut values with their indicator and warning, count
// mismatches, fetch-array elements and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/types/decimal.h"
#include "base/types/typed_value.h"
#include "sql/conn.h"
#include "sql/diag.h"
#include "sql/fetch_row.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"

namespace {

// A described record whose fetch buffer holds one row built column by column.
struct Row {
  // The record only points into these two vectors. Adding a column can move them, so get() sets
  // the pointers anew on each call, and a test may edit columns between two moves.
  std::vector<sql_column_desc> columns;
  std::vector<unsigned char> bytes;
  sql_stmt record{};

  Row& add(int type, int length, const std::vector<unsigned char>& stored) {
    sql_column_desc c{};
    // A column starts where the bytes so far end, so the order of the add calls is the layout of
    // the row.
    c.start = static_cast<short>(bytes.size());
    c.type = static_cast<short>(type);
    // The length is the described one and is not checked against the stored bytes: a VARCHAR of 10
    // takes 11 bytes, and a DECIMAL has a code here instead of a byte count.
    c.length = static_cast<short>(length);
    columns.push_back(c);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    return *this;
  }
  Row& text(int type, int length, const std::string& s) {
    return add(type, length, std::vector<unsigned char>(s.begin(), s.end()));
  }
  sql_stmt* get() {
    record.columns = columns.data();
    record.column_count = static_cast<short>(columns.size());
    // The tuple size is the sum of the stored bytes, the bound that the range check on column
    // offsets is tested against.
    record.tuple_size = static_cast<short>(bytes.size());
    record.current_row = reinterpret_cast<char*>(bytes.data());
    record.server_id = -1;
    return &record;
  }
};

sqlvar host(int type, void* data, int length, short* ind = nullptr) {
  sqlvar v{};
  v.type = static_cast<short>(type);
  v.data = static_cast<char*>(data);
  v.length = static_cast<short>(length);
  v.indicator = ind;
  return v;
}

class FetchRow : public ::testing::Test {
 protected:
  void SetUp() override {
    rt = sql_runtime_state();
    ASSERT_NE(rt, nullptr);
    // The connection is made current because its flags take part in the result, as the ANSI test
    // shows.
    conn = conn_new(nullptr, nullptr, nullptr, nullptr, rt);
    conn_make_current(conn, rt);
    sql_clear_sqlca(rt);
  }
  void TearDown() override { conn_free(conn); }
  // The defaults describe a plain fetch: NULLs without an indicator are tolerated, blobs are not
  // skipped, and the first array element is filled. The exact-length switch is fixed at 0 here, so
  // the test that needs it calls sql_row_to_hosts directly.
  int move(Row& row, std::vector<sqlvar>& hosts, int required = 0, int skip_blobs = 0,
           int index = 0) {
    return sql_row_to_hosts(row.get(), static_cast<int>(hosts.size()), hosts.data(), nullptr, 0,
                            required, skip_blobs, index, rt);
  }
  sql_runtime* rt = nullptr;
  sql_conn* conn = nullptr;
};

TEST_F(FetchRow, ACharColumnCutToACharArray) {
  Row row;
  row.text(SQL_CHAR, 10, "abcdefghij");
  char buf[5];
  short ind = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_CHAR, buf, 5, &ind)};
  EXPECT_EQ(move(row, hosts), 0);
  // Five bytes hold four characters and the terminator. The indicator gives the full column length
  // of 10, from which a caller learns how much room was needed.
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(ind, 10);
  EXPECT_EQ(sqlca.sqlwarn[0], 'W');
  EXPECT_EQ(sqlca.sqlwarn[1], 'W');
  EXPECT_STREQ(sql_sqlstate(), "01004");
}

// Only as many bytes as expected holds are compared, so a case spells out its terminator, or a '#'
// to prove that a byte was left alone.
struct CharCase {
  int host_type;
  int host_length;
  std::string column;  // CHAR(6)
  std::string expected;
  short indicator;
};
class CharColumn : public FetchRow, public ::testing::WithParamInterface<CharCase> {};

TEST_P(CharColumn, IntoEachCharacterHost) {
  const CharCase& c = GetParam();
  Row row;
  row.text(SQL_CHAR, 6, c.column);
  char buf[16];
  memset(buf, '#', sizeof buf);
  short ind = 99;
  std::vector<sqlvar> hosts{host(c.host_type, buf, c.host_length, &ind)};
  EXPECT_EQ(move(row, hosts), 0);
  EXPECT_EQ(std::string(buf, c.expected.size()), c.expected);
  EXPECT_EQ(ind, c.indicator);
}

// STRING drops trailing blanks but keeps one of an all-blank column. CHAR pads: "abc" in 10 bytes
// becomes nine characters and a terminator, and with 1 byte there is only the terminator and
// indicator 6. FIXCHAR has no terminator, so four bytes take "abcd" and the fifth stays '#'. A
// column whose first byte is zero is NULL, even with other bytes behind it, and gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharColumn,
    ::testing::Values(CharCase{SQL_HOST_STRING, 10, "abc   ", std::string("abc\0", 4), 0},
                      CharCase{SQL_HOST_STRING, 10, "      ", std::string(" \0", 2), 0},
                      CharCase{SQL_HOST_CHAR, 10, "abc   ", std::string("abc      \0", 10), 0},
                      CharCase{SQL_HOST_CHAR, 1, "abc   ", std::string("\0", 1), 6},
                      CharCase{SQL_HOST_FIXCHAR, 4, "abcdef", "abcd#", 6},
                      CharCase{SQL_HOST_CHAR, 10, std::string("\0bcdef", 6), std::string("\0", 1),
                               -1}));

// A character host variable without its length is refused: the move could
// not know where the caller's room ends.
TEST_F(FetchRow, ACharacterHostOfLengthZeroIsRefused) {
  for (int type : {SQL_HOST_CHAR, SQL_HOST_STRING, SQL_HOST_FIXCHAR, SQL_HOST_VARCHAR}) {
    Row row;
    row.text(SQL_CHAR, 6, "abc   ");
    char buf[16];
    memset(buf, '#', sizeof buf);
    short ind = 99;
    std::vector<sqlvar> hosts{host(type, buf, 0, &ind)};
    EXPECT_LT(move(row, hosts), 0) << type;
    // The refusal has to come before the first byte is written.
    EXPECT_EQ(buf[0], '#') << type;
  }
}

TEST_F(FetchRow, ANullVarcharGivesAnEmptyString) {
  Row row;
  // The first byte is the stored length. Length 1 with a zero byte as its content is the NULL
  // pattern.
  row.add(SQL_VARCHAR, 5, {1, 0, 0, 0, 0, 0});
  char buf[8] = "xxxx";
  short ind = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_VARCHAR, buf, 8, &ind)};
  EXPECT_EQ(move(row, hosts), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(ind, -1);
}

TEST_F(FetchRow, AVarcharIsNeverPaddedAndCutWithItsLength) {
  Row row;
  // Each column is a length byte and ten bytes of room. Three characters fit into 8 bytes, so the
  // indicator is 0. Six do not fit into 4, so three and the terminator are kept and the indicator
  // gives 6.
  row.add(SQL_VARCHAR, 10, {3, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0});
  row.add(SQL_VARCHAR, 10, {6, 'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 0, 0});
  char a[8], b[4];
  short ia = 0, ib = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_VARCHAR, a, 8, &ia), host(SQL_HOST_VARCHAR, b, 4, &ib)};
  EXPECT_EQ(move(row, hosts), 0);
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(ia, 0);
  EXPECT_STREQ(b, "abc");
  EXPECT_EQ(ib, 6);
}

TEST_F(FetchRow, NumbersAndTheirNullPatterns) {
  decimal_value d;
  decimal_from_long(1234, &d);
  // 0x0802 is the described length of the DECIMAL column, not its size; decimal_packed_size turns
  // it into the number of bytes stored in the row.
  std::vector<unsigned char> packed(static_cast<size_t>(decimal_packed_size(0x0802)));
  decimal_store_packed(&d, packed.data(), static_cast<int>(packed.size()));
  uint8_t dbl[8];
  double_store(2.5, dbl);
  Row row;
  // Integers are stored with the high byte first, so 0, 0, 1, 0 is 256. NULL is the top bit alone
  // for SMALLINT and DATE, and all bits set for SMALLFLOAT.
  row.add(SQL_SMALLINT, 2, {0x80, 0x00});
  row.add(SQL_INTEGER, 4, {0, 0, 1, 0});
  row.add(SQL_DATE, 4, {0x80, 0, 0, 0});
  row.add(SQL_FLOAT, 8, std::vector<unsigned char>(dbl, dbl + 8));
  row.add(SQL_DECIMAL, 0x0802, packed);
  row.add(SQL_SMALLFLOAT, 4, {0xFF, 0xFF, 0xFF, 0xFF});
  short s = 0;
  int32_t l = 0, date = 0;
  double f = 0;
  decimal_value dec{};
  float sf = 0;
  // Starting at 9 makes both 0 and -1 proof that the indicator was written.
  short ind[6] = {9, 9, 9, 9, 9, 9};
  // The decimal host passes with length 0, unlike the character hosts: its size follows from its
  // type.
  std::vector<sqlvar> hosts{
      host(SQL_HOST_SHORT, &s, 2, &ind[0]),     host(SQL_HOST_INT, &l, 4, &ind[1]),
      host(SQL_HOST_DATE, &date, 4, &ind[2]),   host(SQL_FLOAT, &f, 8, &ind[3]),
      host(SQL_HOST_DECIMAL, &dec, 0, &ind[4]), host(SQL_HOST_FLOAT, &sf, 4, &ind[5])};
  EXPECT_EQ(move(row, hosts), 0);
  EXPECT_EQ(ind[0], -1);
  EXPECT_EQ(l, 256);
  EXPECT_EQ(ind[1], 0);
  EXPECT_EQ(ind[2], -1);
  EXPECT_EQ(f, 2.5);
  int32_t back = 0;
  decimal_to_long(&dec, &back);
  EXPECT_EQ(back, 1234);
  EXPECT_EQ(ind[4], 0);
  EXPECT_EQ(ind[5], -1);
}

TEST_F(FetchRow, OtherPairingsGoThroughTheGenericConversion) {
  Row row;
  // An integer into a string and a string into an integer have no direct move. The blank behind 17
  // must not make the conversion fail.
  row.add(SQL_INTEGER, 4, {0, 0, 0, 42});
  row.text(SQL_CHAR, 3, "17 ");
  char text[8];
  int32_t number = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_STRING, text, 8), host(SQL_HOST_LONG, &number, 4)};
  EXPECT_EQ(move(row, hosts), 0);
  EXPECT_STREQ(text, "42");
  EXPECT_EQ(number, 17);
}

TEST_F(FetchRow, AFailedGenericConversionBecomesSqlcode) {
  Row row;
  row.text(SQL_CHAR, 3, "abc");
  int32_t number = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_LONG, &number, 4)};
  // Text that is no number fails the move, and the error is also left in sqlcode for callers that
  // look only there.
  EXPECT_LT(move(row, hosts), 0);
  EXPECT_LT(sqlca.sqlcode, 0);
}

TEST_F(FetchRow, FewerHostsThanColumnsWarnsAndFailsInAnsiMode) {
  Row row;
  row.add(SQL_INTEGER, 4, {0, 0, 0, 1})
      .add(SQL_INTEGER, 4, {0, 0, 0, 2})
      .add(SQL_INTEGER, 4, {0, 0, 0, 3});
  int32_t a = 0, b = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_LONG, &a, 4), host(SQL_HOST_LONG, &b, 4)};
  // Three columns meet two hosts: the first two are filled, the third is dropped, and the call
  // succeeds with a warning.
  EXPECT_EQ(move(row, hosts), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(sqlca.sqlwarn[3], 'W');
  EXPECT_STREQ(sql_sqlstate(), "01I09");
  sql_clear_sqlca(rt);
  // The flag is read from the current connection at the move, so the same row and hosts now give
  // an error.
  conn->db_flags[CONN_FLAG_ANSI] = 1;
  EXPECT_EQ(move(row, hosts), -485);
  EXPECT_EQ(b, 2);
}

TEST_F(FetchRow, ANullIntoAVariableWithoutIndicatorFailsOnlyWhenRequired) {
  Row row;
  row.add(SQL_INTEGER, 4, {0x80, 0, 0, 0});
  int32_t a = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_LONG, &a, 4)};
  // The same NULL is moved twice; only the required argument decides between success and -467.
  EXPECT_EQ(move(row, hosts, 0), 0);
  EXPECT_EQ(move(row, hosts, 1), -467);
}

TEST_F(FetchRow, AnIndicatorKeptInAnotherHostType) {
  Row row;
  row.add(SQL_SMALLINT, 2, {0x80, 0});
  short s = 0;
  int32_t ind = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_SHORT, &s, 2)};
  // The indicator is described by type, length and address instead of a pointer to short. It
  // counts as an indicator, so the NULL passes although required is 1.
  hosts[0].ind_type = SQL_HOST_LONG;
  hosts[0].ind_length = 4;
  hosts[0].ind_data = reinterpret_cast<char*>(&ind);
  EXPECT_EQ(move(row, hosts, 1), 0);
  EXPECT_EQ(ind, -1);
}

TEST_F(FetchRow, RefusesHostsWithoutDataAndColumnsOutsideTheRow) {
  Row row;
  row.add(SQL_INTEGER, 4, {0, 0, 0, 1});
  std::vector<sqlvar> none{host(SQL_HOST_LONG, nullptr, 4)};
  EXPECT_EQ(move(row, none), -402);
  int32_t a = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_LONG, &a, 4)};
  // The row has 4 bytes; a 4-byte column at offset 2 would end at 6. A negative offset would read
  // before the row and is refused with the same code.
  row.columns[0].start = 2;  // runs past the tuple
  sql_clear_sqlca(rt);
  EXPECT_EQ(move(row, hosts), -403);
  row.columns[0].start = -4;
  sql_clear_sqlca(rt);
  EXPECT_EQ(move(row, hosts), -403);
}

TEST_F(FetchRow, BlobColumnsNeedABlobHostAndAreSkippedInTheArrayPass) {
  Row row;
  row.add(SQL_TEXT, 56, std::vector<unsigned char>(56, 0));
  row.add(SQL_INTEGER, 4, {0, 0, 0, 5});
  int32_t wrong = 0, a = 0;
  std::vector<sqlvar> hosts{host(SQL_HOST_LONG, &wrong, 4), host(SQL_HOST_LONG, &a, 4)};
  EXPECT_EQ(move(row, hosts), -608);
  sql_clear_sqlca(rt);
  // With skip_blobs the first column is passed over without a look at its host, and the second is
  // still read from its own offset, 56.
  EXPECT_EQ(move(row, hosts, 0, 1), 0);
  EXPECT_EQ(a, 5);
}

TEST_F(FetchRow, AnArrayIndexFillsTheNextElement) {
  Row row;
  row.add(SQL_INTEGER, 4, {0, 0, 0, 7});
  int32_t values[3] = {0, 0, 0};
  short inds[3] = {9, 9, 9};
  std::vector<sqlvar> hosts{host(SQL_HOST_LONG, values, 4, inds)};
  // Index 1 with a width of 4 puts the value 4 bytes behind the start of values, and the indicator
  // goes to the matching element of inds.
  EXPECT_EQ(move(row, hosts, 0, 0, 1), 0);
  EXPECT_EQ(values[1], 7);
  EXPECT_EQ(inds[1], 0);
  EXPECT_EQ(values[0], 0);
  // The call changes the caller's list: the data pointer itself now leads to the element that was
  // filled.
  EXPECT_EQ(hosts[0].data, reinterpret_cast<char*>(&values[1]));
  // The type gives no element width, so the address of element 1 cannot be worked out, even though
  // a length is set.
  std::vector<sqlvar> no_width{host(SQL_HOST_NONE, values, 4)};
  EXPECT_EQ(move(row, no_width, 0, 0, 1), -486);
}

TEST_F(FetchRow, ExactLengthsKeepNoByteForTheTerminator) {
  Row row;
  row.text(SQL_CHAR, 4, "abcd");
  // The terminator that EXPECT_STREQ finds in buf[4] comes from this initializer. With exact
  // lengths the host's four bytes all go to data, so nothing is cut and the indicator is 0.
  char buf[5] = "####";
  short ind = 0;
  std::vector<sqlvar> hosts{host(SQL_CHAR, buf, 4, &ind)};
  EXPECT_EQ(sql_row_to_hosts(row.get(), 1, hosts.data(), nullptr, 1, 0, 0, 0, rt), 0);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(ind, 0);
}

TEST(ConvertFill, WithoutAConverterCopiesCutsAndFills) {
  char out[8];
  // Starts at -1 so that the 0 expected for an uncut value must have been written by the call.
  int cut = -1;
  // The return value counts the bytes copied from the source, not the fill: 3 of the 6 bytes are
  // data. No terminator is added.
  EXPECT_EQ(sql_convert_fill(nullptr, "abc", 3, out, 6, &cut, '*'), 3);
  EXPECT_EQ(std::string(out, 6), "abc***");
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(sql_convert_fill(nullptr, "abcdefgh", 8, out, 5, &cut, ' '), 5);
  // Eight bytes into five leave three over, and that rest is what cut reports.
  EXPECT_EQ(cut, 3);
}

}  // namespace

namespace {

// A DATE into a fixed-length character host takes the text the generic
// conversion gives a character host: every day number of a wide sweep,
// each width from too narrow to wider than the text, and NULL.
TEST_F(FetchRow, DateIntoFixedCharacterHostsAsIntoStrings) {
  // The range goes far to both sides of day 0, and the step of 997 keeps it to about 3,800 days,
  // each tried at six widths.
  for (int32_t day = -800000; day <= 3000000; day += 997) {
    // High byte first, as the row stores it. The day is made unsigned before the shifts so that
    // negative days give the plain bit pattern.
    unsigned char stored[4] = {static_cast<unsigned char>(static_cast<uint32_t>(day) >> 24),
                               static_cast<unsigned char>(static_cast<uint32_t>(day) >> 16),
                               static_cast<unsigned char>(static_cast<uint32_t>(day) >> 8),
                               static_cast<unsigned char>(day)};
    std::vector<unsigned char> bytes(stored, stored + 4);
    Row as_string;
    as_string.add(SQL_DATE, 4, bytes);
    char text[64];
    short text_ind = 0;
    // The string host gives the reference text; 64 bytes leave it uncut, so its length decides
    // below whether a width is enough.
    std::vector<sqlvar> s{host(SQL_HOST_STRING, text, sizeof text, &text_ind)};
    sql_clear_sqlca(rt);
    int want_rc = move(as_string, s);
    for (int width : {1, 5, 9, 10, 11, 16}) {
      Row row;
      row.add(SQL_DATE, 4, bytes);
      char buf[32];
      memset(buf, '#', sizeof buf);
      short ind = 99;
      std::vector<sqlvar> f{host(SQL_HOST_FIXCHAR, buf, width, &ind)};
      sql_clear_sqlca(rt);
      int rc = move(row, f);
      size_t n = strlen(text);
      if (want_rc != 0) {
        // A day that the string host refuses must be refused with the same code here.
        EXPECT_EQ(rc, want_rc) << day;
      } else if (n <= static_cast<size_t>(width)) {
        EXPECT_EQ(rc, 0) << day << " " << width;
        EXPECT_EQ(ind, 0);
        std::string padded = std::string(text) + std::string(static_cast<size_t>(width) - n, ' ');
        EXPECT_EQ(std::string(buf, static_cast<size_t>(width)), padded) << day;
        EXPECT_EQ(buf[width], '#');  // nothing written behind the variable
      } else {
        // Too narrow: stars, the cut shown in the indicator.
        EXPECT_EQ(std::string(buf, static_cast<size_t>(width)),
                  std::string(static_cast<size_t>(width), '*'))
            << day << " " << width;
        EXPECT_NE(ind, 0);
      }
    }
  }
  Row null_row;
  null_row.add(SQL_DATE, 4, {0x80, 0, 0, 0});
  char buf[12] = "##########";
  short ind = 0;
  std::vector<sqlvar> f{host(SQL_HOST_FIXCHAR, buf, 10, &ind)};
  sql_clear_sqlca(rt);
  EXPECT_EQ(move(null_row, f), 0);
  EXPECT_EQ(ind, -1);
  // The NULL shows in the data as well: a zero first byte, the pattern that marks a NULL CHAR
  // column.
  EXPECT_EQ(buf[0], '\0');
}

}  // namespace
