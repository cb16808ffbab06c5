// Distributions: packed bytes, chunks and 6-bit text against vectors
// worked out by hand from the formats, and the systdist procedure.
#include "server/distribution.h"

#include <cstring>

#include "base/text6.h"
#include "base/types/typed_value.h"
#include "server/sql_types.h"
#include "server/value_convert.h"
#include "tests/server/engine_helpers.h"

namespace {

// Checks the packed form of column distributions from both ends. The first tests call the packing
// functions directly and compare the bytes with hex worked out by hand. The Systdist tests go
// through SQL instead: update statistics stores a distribution, the systdist procedure hands it
// out as encoded rows, and read_distribution decodes, joins and parses them into a ReadBack.
// Statistics have to be gathered for a column before systdist returns rows for it. The tables are
// addressed by tabid 100 because each test creates its table first in a new database.
std::string hex(const std::string& b) {
  static const char d[] = "0123456789ABCDEF";
  std::string o;
  for (unsigned char c : b) {
    o += d[c >> 4];
    o += d[c & 15];
  }
  return o;
}

std::vector<tqs::Value> ints(std::initializer_list<long long> v) {
  std::vector<tqs::Value> out;
  for (long long x : v) out.push_back(tqs::Value::integer(x));
  return out;
}

}  // namespace

TEST(Distribution, SixBitTextOfTheFormat) {
  // Three bytes become four characters: 00 10 83 splits into the 6-bit numbers 0, 1, 2 and 3,
  // hence ABCD. The explicit length is needed because the first byte is zero and would otherwise
  // end the string.
  EXPECT_EQ(tqs::text6_encode(std::string("\x00\x10\x83", 3)), "ABCD");
  // A short tail is filled with zero bits and gets no padding character: ff gives 111111 and
  // 110000, which is 63 and 48, '_' and 'w'.
  EXPECT_EQ(tqs::text6_encode("\xff"), "_w");
  EXPECT_EQ(tqs::text6_encode(std::string("\xff\xff", 2)), "__8");
}

TEST(Distribution, StoredFormsOfValues) {
  // A decimal is a sign and exponent byte followed by base-100 digits. C2 has the top bit set for
  // positive and 66 - 64 = 2 digits before the point; then 1, 23, 45 and 60 make 123.4560.
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::real(123.456), tqs::T_DECIMAL, 0x0603)), "C201172D3C");
  // A negative value has its first byte inverted (C2 to 3D) and its digits taken from 99, the last
  // one from 100: 98, 76, 54, 40.
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::real(-123.456), tqs::T_DECIMAL, 0x0603)),
            "3D624C3628");
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::real(0.05), tqs::T_DECIMAL, 0x0402)), "C00500");
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::integer(-2), tqs::T_SMALLINT, 2)), "FFFE");
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::integer(258), tqs::T_INTEGER, 4)), "00000102");
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::text("ab"), tqs::T_CHAR, 4)), "61622020");
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::text("ab"), tqs::T_VARCHAR, 4)), "0261620000");
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::real(1.0), tqs::T_SMALLFLOAT, 4)), "0000803F");
}

TEST(Distribution, PackedBinsOverflowsAndCheckSum) {
  // Five rows 1, 2, 3, 3, 3 at 50%: three rows a bin, so two bins.
  std::string p = tqs::pack_distribution(ints({1, 2, 3, 3, 3}), tqs::T_INTEGER, 4, 50.0);
  // In order: 2 bins, 0 overflows, the last bin's share of the rows 2/5 = 0.4, 60 percent of the
  // rows in a full bin, an unused word and the lowest value 1. Each bin then has its distinct
  // values over all rows and its highest value: 3/5 = 0.6 and 3, then 1/5 = 0.2 and 3. The last
  // word is the sum of the bytes before it, 0x070C = 1804. Counts and shares are low byte first,
  // values high byte first.
  EXPECT_EQ(hex(p),
            "02000000"
            "00000000"
            "CDCCCC3E"
            "00007042"
            "00000000"
            "00000001"
            "9A99193F"
            "00000003"
            "CDCC4C3E"
            "00000003"
            "0C070000");
  // 1 and five 7s at 20%: 7 fills more than a bin and is kept apart.
  p = tqs::pack_distribution(ints({1, 7, 7, 7, 7, 7}), tqs::T_INTEGER, 4, 20.0);
  EXPECT_EQ(hex(p.substr(0, 8)), "0100000001000000");
  auto chunks = tqs::distribution_chunks(p);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].size(), 256u);
}

TEST(Distribution, LongDistributionsTakeSeveralChunks) {
  std::vector<tqs::Value> v;
  for (int i = 0; i < 400; ++i) v.push_back(tqs::Value::integer(i));
  std::string p = tqs::pack_distribution(v, tqs::T_INTEGER, 4, 0.5);  // 200 bins of 2 rows
  // Five 4-byte header fields and the lowest value make 24 bytes, each bin takes a 4-byte share
  // and a 4-byte high, and the check sum adds 4. That is 1628 bytes, which need nine chunks of
  // 191.
  EXPECT_EQ(p.size(), 24u + 200u * 8u + 4u);
  auto chunks = tqs::distribution_chunks(p);
  ASSERT_EQ(chunks.size(), (p.size() + 190) / 191);
  // The first chunk's marker byte is 0 (more follow): its first character is 'A'.
  EXPECT_EQ(chunks[0][0], 'A');
  // A chunk's 256 characters carry 192 bytes, one of them the marker, so 191 data bytes still fit
  // and one more opens a second chunk.
  EXPECT_EQ(tqs::distribution_chunks(std::string(191, 'x')).size(), 1u);
  EXPECT_EQ(tqs::distribution_chunks(std::string(192, 'x')).size(), 2u);
}

class Systdist : public tqtest::EngineTest {};

TEST_F(Systdist, HandsOutTheRowsOfAColumnsDistribution) {
  ok("create database db1");
  ok("create table t (a integer, b char(3), c text)");
  for (int i = 1; i <= 5; ++i) ok("insert into t values (" + std::to_string(i % 3) + ", 'x', 'y')");
  ok("update statistics high for table t (a, c)");
  tqs::Result r = ok("execute procedure quelmara.systdist(?,?)", {tqtest::I(100), tqtest::I(1)});
  EXPECT_EQ(r.stmt_type, tqs::ST_EXECUTE_PROCEDURE);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0].i, 1);
  EXPECT_EQ(r.rows[0][2].s, "H");
  EXPECT_EQ(r.rows[0][5].s.size(), 256u);
  // No distribution for b (not asked) nor for the TEXT column.
  EXPECT_TRUE(ok("execute procedure quelmara.systdist(100, 2)").rows.empty());
  EXPECT_TRUE(ok("execute procedure quelmara.systdist(100, 3)").rows.empty());
  EXPECT_EQ(code("execute procedure nosuch(1, 2)"), tqs::E_NO_ROUTINE);
  // Connect lets ann open the database, but with public's rights on t gone she may not select from
  // it, and systdist must refuse her as a select would.
  ok("revoke all on t from \"public\"");
  ok("grant connect to ann");
  auto ann = as("ann");
  ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
  EXPECT_EQ(ann->execute("execute procedure quelmara.systdist(100, 1)").sqlcode, tqs::E_NO_SELECT);
}

namespace {

// Reads a column's distribution back the way the schema printer does:
// systdist rows, 6-bit text, chunks, the packed fields in order, values
// through value_from_stored, and the check sum.
struct ReadBack {
  // Stays false on every early return, so a test has to check it before it reads the other fields.
  bool ok = false;
  int bins = 0, overflows = 0;
  double last_share = 0, bin_percent = 0;
  std::vector<std::string> values;  // lowest, bin highs, overflow values (as text)
  std::vector<double> shares;       // bin distinct shares, then overflow row shares
  char mode = 0;
};

std::string typed_text(const typed_value& v, int type) {
  char buf[128];
  switch (type) {
    case tqs::T_CHAR:
    case tqs::T_VARCHAR: return std::string(v.v.text.ptr, v.v.text.len);
    case tqs::T_INTEGER:
    case tqs::T_DATE:
    case tqs::T_SMALLINT: return std::to_string(v.v.integer);
    case tqs::T_FLOAT: return tqs::Value::real(v.v.dbl).str();
    case tqs::T_DECIMAL:
    case tqs::T_MONEY: return tqs::decimal_text(v.v.dec, -1);
    case tqs::T_DATETIME: {
      datetime_value dt{v.length, v.v.dec};
      datetime_to_text(&dt, buf, sizeof buf);
      return buf;
    }
    default: return "?";
  }
}

ReadBack read_distribution(tqs::Session& s, long long tabid, int colno, int type, int len) {
  ReadBack rb;
  tqs::Result r =
      s.execute("execute procedure quelmara.systdist(?,?)", {tqtest::I(tabid), tqtest::I(colno)});
  if (r.sqlcode != 0 || r.rows.empty()) return rb;
  std::string data;
  bool last = false;
  for (size_t k = 0; k < r.rows.size(); ++k) {
    const tqs::Row& row = r.rows[k];
    // Rows must be numbered 1, 2, 3 without a gap, and none may follow the one marked as last.
    if (row[0].i != static_cast<long long>(k) + 1 || last) return rb;
    const std::string& enc = row[5].s;
    if (enc.size() != 256) return rb;
    unsigned char chunk[192];
    if (text6_decode(enc.data(), chunk, 256) != 0) return rb;
    // Marker 0 means a full chunk with more to come. Otherwise it is the byte count plus one, so
    // that even an empty last chunk would differ from 0: marker 101 means 100 bytes.
    size_t n = chunk[0] == 0 ? 191 : static_cast<size_t>(chunk[0] - 1);
    last = chunk[0] != 0;
    data.append(reinterpret_cast<const char*>(chunk + 1), n);
    rb.mode = row[2].s[0];
  }
  if (!last) return rb;
  size_t pos = 0;
  auto le32 = [&](uint32_t& out) {
    if (pos + 4 > data.size()) return false;
    out = 0;
    for (int i = 3; i >= 0; --i)
      out = out << 8 | static_cast<unsigned char>(data[pos + static_cast<size_t>(i)]);
    pos += 4;
    return true;
  };
  auto flt = [&](double& out) {
    uint32_t bits;
    if (!le32(bits)) return false;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    out = f;
    return true;
  };
  int width = type_stored_size(type, len);
  auto value = [&]() {
    if (pos + static_cast<size_t>(width) > data.size()) return false;
    typed_value v;
    if (value_from_stored(reinterpret_cast<const uint8_t*>(data.data() + pos),
                          static_cast<size_t>(width), type, len, &v) != 0)
      return false;
    rb.values.push_back(typed_text(v, type));
    pos += static_cast<size_t>(width);
    return true;
  };
  uint32_t b, ov, unused, sum;
  double share;
  if (!le32(b) || !le32(ov) || !flt(rb.last_share) || !flt(rb.bin_percent) || !le32(unused) ||
      !value())
    return rb;
  rb.bins = static_cast<int>(b);
  rb.overflows = static_cast<int>(ov);
  // Overflow entries follow the bins in the same layout, a share and a value, so one loop reads
  // both.
  for (uint32_t i = 0; i < b + ov; ++i) {
    if (!flt(share) || !value()) return rb;
    rb.shares.push_back(share);
  }
  // Summed before le32(sum) moves pos, so the check sum does not count itself. Afterwards pos must
  // be at the end, which rules out trailing bytes.
  uint32_t want = 0;
  for (size_t i = 0; i < pos; ++i) want += static_cast<unsigned char>(data[i]);
  rb.ok = le32(sum) && sum == want && pos == data.size();
  return rb;
}

}  // namespace

TEST_F(Systdist, WhatThePrinterReadsForEachColumnType) {
  ok("create database db1");
  ok("create table d (i integer, c char(4), v varchar(8), m decimal(8,2), dt date,"
     " ts datetime year to second, f float)");
  // Ten rows: the value 3 five times (kept apart at 20%), then 1, 2, 4, 5, 6.
  const char* rowsql[] = {"3, 'ccc', 'x3', 3.25, 3, '2000-01-03 00:00:03', 3.5",
                          "1, 'a', 'x1', -1.5, 1, '2000-01-01 00:00:01', -1",
                          "2, 'bb', 'x2', 2, 2, '2000-01-02 00:00:02', 2",
                          "4, 'dddd', 'x4', 4.01, 4, '2000-01-04 00:00:04', 4.25",
                          "5, 'e', 'x5', 5, 5, '2000-01-05 00:00:05', 5",
                          "6, 'f', 'x6', 123456.78, 6, '2000-01-06 00:00:06', 6"};
  // Four copies here and one from the next loop give the value 3 five of the ten rows. A bin at 20
  // percent holds two rows, so 3 is kept apart as an overflow.
  for (int k = 0; k < 4; ++k) ok(std::string("insert into d values (") + rowsql[0] + ")");
  for (const char* r : rowsql) ok(std::string("insert into d values (") + r + ")");
  ok("update statistics medium for table d resolution 20 0.9");
  struct Col {
    int colno, type, len;
    const char* lowest;
    const char* highest;
    const char* overflow;
  } cols[] = {{1, tqs::T_INTEGER, 4, "1", "6", "3"},
              {2, tqs::T_CHAR, 4, "a   ", "f   ", "ccc "},
              {3, tqs::T_VARCHAR, 8, "x1", "x6", "x3"},
              {4, tqs::T_DECIMAL, 0x0802, "-1.5", "123456.78", "3.25"},
              {5, tqs::T_DATE, 4, "1", "6", "3"},
              {6, tqs::T_DATETIME, tqs::make_qualifier(tqs::U_YEAR, tqs::U_SECOND, 4),
               "2000-01-01 00:00:01", "2000-01-06 00:00:06", "2000-01-03 00:00:03"},
              {7, tqs::T_FLOAT, 8, "-1", "6", "3.5"}};
  for (const Col& c : cols) {
    ReadBack rb = read_distribution(*session_, 100, c.colno, c.type, c.len);
    ASSERT_TRUE(rb.ok) << c.colno;
    EXPECT_EQ(rb.mode, 'M');
    EXPECT_EQ(rb.bins, 3) << c.colno;  // 5 other rows, 2 a bin
    ASSERT_EQ(rb.overflows, 1) << c.colno;
    // The lowest value, three bin highs and one overflow value, so index 3 is the last bin's high
    // and index 4 the overflow.
    ASSERT_EQ(rb.values.size(), 5u);
    EXPECT_EQ(rb.values.front(), c.lowest) << c.colno;
    EXPECT_EQ(rb.values[3], c.highest) << c.colno;
    EXPECT_EQ(rb.values[4], c.overflow) << c.colno;
    // The printer's row counts with nrows 10: bins of 2, the last of 1, the
    // overflow of 5.
    EXPECT_EQ(static_cast<int>(rb.bin_percent * 10 * 0.01 + 0.5), 2);
    EXPECT_EQ(static_cast<int>(rb.last_share * 10 + 0.5), 1);
    EXPECT_EQ(static_cast<int>(rb.shares.back() * 10 + 0.5), 5);
  }
  // The printer's list of distributions.
  EXPECT_EQ(rows(" select distinct tabname , owner , colname , mode , resolution , confidence from "
                 "quelmara ."
                 " sysdistrib distrib , quelmara . systables systab , quelmara . syscolumns syscol "
                 "where distrib ."
                 " tabid = systab . tabid and distrib . colno = syscol . colno and systab . tabid "
                 "= syscol . tabid"
                 " order by tabname , mode , resolution , confidence , colname")
                .size(),
            7u);
}

TEST_F(Systdist, ALongDistributionSpansChunks) {
  ok("create database db1 with log");
  ok("create table big (k integer, s char(40))");
  ok("begin work");
  for (int i = 0; i < 600; ++i)
    ok("insert into big values (" + std::to_string(i) + ", 'v" + std::to_string(i % 300) + "')");
  ok("commit work");
  ok("update statistics high for table big");
  tqs::Result r = ok("execute procedure quelmara.systdist(100, 2)");
  EXPECT_GT(r.rows.size(), 10u);
  ReadBack rb = read_distribution(*session_, 100, 1, tqs::T_INTEGER, 4);
  ASSERT_TRUE(rb.ok);
  EXPECT_EQ(rb.mode, 'H');
  EXPECT_EQ(rb.values.front(), "0");
  // Each k occurs once, so nothing is kept apart and the last value read is the high of the last
  // bin.
  EXPECT_EQ(rb.values.back(), "599");
  ReadBack rs = read_distribution(*session_, 100, 2, tqs::T_CHAR, 40);
  EXPECT_TRUE(rs.ok);
}
