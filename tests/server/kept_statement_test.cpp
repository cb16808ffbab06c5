// Statements kept prepared on an engine connection (Db::query_kept): the
// same text reused with other values, after a failed run, across schema
// changes, and with the connection they belong to when connections swap.
#include <gtest/gtest.h>

#include "server/sqlite_db.h"
#include "tests/support/temp_dir.h"

namespace {

using tqs::Db;
using tqs::Row;
using tqs::Value;

std::vector<long long> ints(const std::vector<Row>& rows) {
  std::vector<long long> out;
  for (const Row& r : rows) out.push_back(r[0].i);
  return out;
}

class KeptStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.open(dir_.str() + "/a.db", true);
    db_.exec("CREATE TABLE t (a INTEGER, b TEXT)");
    db_.exec("INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'y')");
  }
  tqtest::TempDir dir_;
  Db db_;
};

TEST_F(KeptStatements, TheSameTextRunsAgainWithOtherValues) {
  const std::string q = "SELECT a FROM t WHERE b = ? ORDER BY a";
  EXPECT_EQ(ints(db_.query_kept(q, {Value::text("y")})), (std::vector<long long>{2, 3}));
  EXPECT_EQ(ints(db_.query_kept(q, {Value::text("x")})), (std::vector<long long>{1}));
  // No value bound: the last run's values are gone.
  EXPECT_TRUE(db_.query_kept(q).empty());
  EXPECT_EQ(ints(db_.query_kept("SELECT count(*) FROM t")), (std::vector<long long>{3}));
}

TEST_F(KeptStatements, AFailedRunLeavesTheStatementReady) {
  const std::string q = "SELECT abs(?) FROM t WHERE a = 1";
  EXPECT_THROW(db_.query_kept(q, {Value::integer(INT64_MIN)}), tqs::SqlError);
  EXPECT_EQ(ints(db_.query_kept(q, {Value::integer(-5)})), (std::vector<long long>{5}));
  // A text SQLite refuses is never kept.
  EXPECT_THROW(db_.query_kept("SELECT nothing FROM t"), tqs::SqlError);
  EXPECT_THROW(db_.query_kept("SELECT nothing FROM t"), tqs::SqlError);
}

TEST_F(KeptStatements, SchemaChangesAroundKeptStatements) {
  const std::string q = "SELECT a FROM t WHERE a >= ? ORDER BY a";
  EXPECT_EQ(ints(db_.query_kept(q, {Value::integer(2)})), (std::vector<long long>{2, 3}));
  // Other tables come and go while the statement is kept (it holds no lock).
  db_.exec("CREATE TABLE u (c INTEGER)");
  db_.exec("CREATE INDEX t_a ON t (a)");
  db_.exec("DROP TABLE u");
  EXPECT_EQ(ints(db_.query_kept(q, {Value::integer(3)})), (std::vector<long long>{3}));
  // Its own table changed under it: it is prepared anew.
  db_.exec("ALTER TABLE t ADD COLUMN c INTEGER");
  db_.exec("UPDATE t SET a = a + 10");
  EXPECT_EQ(ints(db_.query_kept(q, {Value::integer(12)})), (std::vector<long long>{12, 13}));
}

TEST_F(KeptStatements, TheyStayWithTheirConnection) {
  const std::string q = "SELECT count(*) FROM t";
  EXPECT_EQ(ints(db_.query_kept(q)), (std::vector<long long>{3}));
  Db other;
  other.open(dir_.str() + "/b.db", true);
  other.exec("CREATE TABLE t (a INTEGER, b TEXT)");
  EXPECT_EQ(ints(other.query_kept(q)), (std::vector<long long>{0}));
  db_.swap(other);
  EXPECT_EQ(ints(db_.query_kept(q)), (std::vector<long long>{0}));
  EXPECT_EQ(ints(other.query_kept(q)), (std::vector<long long>{3}));
  other.close();  // finalizes what it kept first
  EXPECT_FALSE(other.is_open());
  other.open(dir_.str() + "/a.db", false);
  EXPECT_EQ(ints(other.query_kept(q)), (std::vector<long long>{3}));
}

}  // namespace
