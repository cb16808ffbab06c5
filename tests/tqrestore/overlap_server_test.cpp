// tqrestore's table load over an overlapping insert cursor, against
// `tqserver serve`: buffers of five rows go out without waiting for their
// reply.  A row the server refuses (a duplicate key) at each position of
// the data, alone or with a short record or a record with extra fields
// after it, is reported once as the PUT that sent it, before anything
// else, and nothing after it is read or reported; a refused row in the
// last, partial buffer is the close's error, as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "oslib/nt_security.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

namespace fs = std::filesystem;

const char* const kPutFailed = "PUT of a row failed.";
const char* const kDatabaseError = "The database reported an error.";
const char* const kMismatch = "The export data is not as expected";
const char* const kFieldCount = "A record does not have as many fields";

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class OverlappedImport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_EQ(nt_security_init(), 0);
  }
  void TearDown() override { nt_security_term(); }

  // An export of one table "wide" (804-byte rows) holding data, made by
  // hand, loaded into a new database name.
  tqtest::ToolRun import(const std::string& name, const std::string& data, int rows) {
    fs::path exp = dir.path() / name / (name + ".exp");
    fs::create_directories(exp);
    dir.write(fs::relative(exp / (name + ".sql"), dir.path()).string(),
              "{ DATABASE " + name +
                  "  delimiter | }\n\n"
                  "{ TABLE \"tq\".wide row size = 804 number of columns = 2 index size = 12 }\n"
                  "{ unload file name = wide_00100.unl number of rows = " +
                  std::to_string(rows) +
                  " }\n"
                  "create table \"tq\".wide\n  (\n    id integer not null ,\n"
                  "    name char(800),\n    primary key (id)\n  );\n");
    dir.write(fs::relative(exp / "wide_00100.unl", dir.path()).string(), data);
    return tqtest::run_dist_tool("tqrestore", {"-q", "-i", (dir.path() / name).string(), name});
  }

  tqtest::ScopedEnv env{"FET_BUF_SIZE", "4096"};  // five rows a buffer
  tqtest::TempDir dir{"tqrestore-overlap"};
  tqtest::TestServer server;
};

TEST_F(OverlappedImport, ARefusedRowIsReportedOnceAsThePutThatSentIt) {
  const int n = 23;
  enum { ALONE, SHORT_AFTER, EXTRA_AFTER };
  int run = 0;
  for (int after : {ALONE, SHORT_AFTER, EXTRA_AFTER}) {
    for (int f = 2; f <= n; f++) {
      // Every position alone; the first, a middle and the last row of a
      // buffer with a record after it.
      if (after != ALONE && f != 5 && f != 6 && f != 13 && f != 20) continue;
      std::string data;
      for (int i = 1; i <= n; i++) {
        int id = i == f ? i - 1 : i;  // the key of the record before it
        if (after == SHORT_AFTER && i == f + 5) data += std::to_string(id) + "|\n";
        else if (after == EXTRA_AFTER && i == f + 5) data += std::to_string(id) + "|x|y|\n";
        else data += std::to_string(id) + "|n" + std::to_string(i) + "|\n";
      }
      std::string name = "ov" + std::to_string(run++);
      tqtest::ToolRun r = import(name, data, n);
      std::string said = r.out + r.err;
      SCOPED_TRACE("case " + std::to_string(after) + ", refused record " + std::to_string(f));
      EXPECT_NE(r.status, 0) << said;
      // Rows 21-23 make the last buffer, sent by the close.
      bool by_close = f > 20;
      EXPECT_EQ(count_of(said, kPutFailed), by_close ? 0u : 1u) << said;
      EXPECT_EQ(count_of(said, kDatabaseError), by_close ? 1u : 0u) << said;
      // The record five after it comes in a later buffer: never read.
      EXPECT_EQ(count_of(said, kMismatch), 0u) << said;
      EXPECT_EQ(count_of(said, kFieldCount), 0u) << said;
    }
  }
}

TEST_F(OverlappedImport, EveryRowOfAGoodTableIsLoaded) {
  const int n = 23;
  std::string data;
  for (int i = 1; i <= n; i++) data += std::to_string(i) + "|n" + std::to_string(i) + "|\n";
  tqtest::ToolRun r = import("good", data, n);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  tqtest::ToolRun db =
      tqtest::run_dist_tool("tqserver", {"sql", "--data", server.data_dir(), "good"},
                            "select count(*), min(id), max(id), count(distinct name) from wide;");
  EXPECT_EQ(db.out,
            std::to_string(n) + "\t1\t" + std::to_string(n) + "\t" + std::to_string(n) + "\n")
      << db.err;
}

}  // namespace
