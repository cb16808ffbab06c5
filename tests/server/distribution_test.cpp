// Distributions: packed bytes, chunks and 6-bit text against vectors
// worked out by hand from the formats, and the systdist procedure.
#include "server/distribution.h"

#include "server/sql_types.h"
#include "tests/server/engine_helpers.h"

namespace {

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
  EXPECT_EQ(tqs::text6_encode(std::string("\x00\x10\x83", 3)), "ABCD");
  EXPECT_EQ(tqs::text6_encode("\xff"), "_w");
  EXPECT_EQ(tqs::text6_encode(std::string("\xff\xff", 2)), "__8");
}

TEST(Distribution, StoredFormsOfValues) {
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::real(123.456), tqs::T_DECIMAL, 0x0603)), "C201172D3C");
  EXPECT_EQ(hex(tqs::stored_form(tqs::Value::real(-123.456), tqs::T_DECIMAL, 0x0603)), "3D624C3628");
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
  EXPECT_EQ(hex(p),
            "02000000" "00000000" "CDCCCC3E" "00007042" "00000000" "00000001"
            "9A99193F" "00000003" "CDCC4C3E" "00000003" "0C070000");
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
  EXPECT_EQ(p.size(), 24u + 200u * 8u + 4u);
  auto chunks = tqs::distribution_chunks(p);
  ASSERT_EQ(chunks.size(), (p.size() + 190) / 191);
  // The first chunk's marker byte is 0 (more follow): its first character is 'A'.
  EXPECT_EQ(chunks[0][0], 'A');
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
  ok("revoke all on t from \"public\"");
  ok("grant connect to ann");
  auto ann = as("ann");
  ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
  EXPECT_EQ(ann->execute("execute procedure quelmara.systdist(100, 1)").sqlcode, tqs::E_NO_SELECT);
}
