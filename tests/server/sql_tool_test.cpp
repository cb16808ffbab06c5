// "tqserver sql" streams a query's rows as it reads them: printing 100,000
// rows needs no more memory than printing 1,000.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "tests/server/server_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Compares the peak resident size of child processes after a small select and after a large one
// over the same table. The figure for RUSAGE_CHILDREN is that of the largest child waited for so
// far and never falls, so the small select has to run and be read first; the difference is then
// what the large one added to the peak.
long children_max_rss_kb() {
  struct rusage ru {};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_maxrss;
}

TEST(SqlTool, ABigSelectIsPrintedRowByRow) {
  tqtest::TempDir dir;
  std::string data = dir.str() + "/data";
  // Freed memory is given back at once, so that the resident size shows
  // what the program holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Added after any inherited options, because a later setting of the same name wins. The child
  // process inherits the variable.
  tqtest::ScopedEnv env("ASAN_OPTIONS",
                        std::string(asan ? asan : "") + ":quarantine_size_mb=0:detect_leaks=0");
  std::string err;
  // Joining the ten digits with themselves five times gives 10^5 rows, with each k from 0 to 99999
  // once: the digits 4, 2, 0, 7, 1 make 42071.
  ASSERT_EQ(tqtest::run_tqserver_sql(
                data, "dbo",
                "create database big with log;"
                "create table n (k integer);"
                "insert into n values (0); insert into n values (1); insert into n values (2);"
                "insert into n values (3); insert into n values (4); insert into n values (5);"
                "insert into n values (6); insert into n values (7); insert into n values (8);"
                "insert into n values (9);"
                "create table t (k integer, note varchar(60), price decimal(10,2));"
                "insert into t select a.k * 10000 + b.k * 1000 + c.k * 100 + d.k * 10 + e.k,"
                " 'a row of some length to print', 12.5 from n a, n b, n c, n d, n e;",
                nullptr, &err),
            0)
      << err;
  std::string out;
  ASSERT_EQ(
      tqtest::run_tqserver_sql(data, "dbo", "select * from t where k < 1000;", &out, &err, "big"),
      0)
      << err;
  EXPECT_EQ(out.substr(0, out.find('\n')), "0\ta row of some length to print\t12.50");
  long small = children_max_rss_kb();
  ASSERT_EQ(tqtest::run_tqserver_sql(data, "dbo", "select * from t order by k;", &out, &err, "big"),
            0)
      << err;
  long big = children_max_rss_kb();
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 100000u);
  // ru_maxrss counts kilobytes on Linux, so the limit is 16 MB.
  EXPECT_LT(big - small, 16 * 1024) << small << " kB, then " << big << " kB";
}

}  // namespace
