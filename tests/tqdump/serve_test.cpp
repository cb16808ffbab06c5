// tqdump end to end: the fixture database served by `tqserver serve`,
// exported by the installed tqdump over the whole road (runtime,
// association layer, transport) to a directory and to tape volumes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so the caller's comparison is
// what fails. Binary mode keeps line ends and zero bytes unchanged, which the block counts of the
// tape test need.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Today's date and the current time in the customer rows, and the test's
// own user, are masked so the golden copies stay fixed.
std::string masked(std::string text, const std::string& user) {
  // A date and a time are masked only with dbo between them, as in 01/02/2024|dbo|2024-01-02
  // 10:11:12. Other dates in the exported data are still compared.
  static const std::regex stamp(R"(\d\d/\d\d/\d{4}\|dbo\|\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  text = std::regex_replace(text, stamp, "<today>|dbo|<now>");
  std::string quoted = "\"" + user + "\"";
  for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at))
    text.replace(at, quoted.size(), "\"<user>\"");
  return text;
}

std::string golden_path(const std::string& name) {
  return std::string(TQ_SOURCE_DIR) + "/tests/tqdump/golden/serve/" + name;
}

// With TQ_UPDATE_GOLDEN set to 1 the text replaces the golden copy and nothing is compared.
// Without it a missing golden file is a fatal failure, but that ends only this helper; the calling
// test goes on.
void expect_golden(const std::string& name, const std::string& text) {
  const char* update = getenv("TQ_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(golden_path(name)).parent_path());
    std::ofstream(golden_path(name), std::ios::binary) << text;
    return;
  }
  std::ifstream in(golden_path(name), std::ios::binary);
  ASSERT_TRUE(in.good()) << golden_path(name);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(text, ss.str()) << name;
}

class TqdumpServe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    std::string script = read_file(tqtest::fixture_sql_path());
    // The script runs as dbo, so the server's user gets its rights in the database from this added
    // line.
    script += "\ngrant dba to \"" + server_.user() + "\";\n";
    std::string err;
    ASSERT_EQ(tqtest::run_tqserver_sql(server_.data_dir(), "dbo", script, nullptr, &err), 0) << err;
    // Saved only once the steps above have succeeded. TearDown runs even after a failed SetUp and
    // takes an empty old_ to mean that the directory was not changed.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(work_.path());
    // TMP points at the work directory so that leftover temp files can be looked for there. The
    // two unset variables could otherwise come from the caller's environment and change the
    // exported text.
    env_.set("TMP", work_.str()).unset("DBDELIMITER").unset("DELIMIDENT");
  }
  void TearDown() override {
    if (!old_.empty()) std::filesystem::current_path(old_);
  }
  tqtest::TestServer server_;
  tqtest::TempDir work_{"tqdump_serve"};
  tqtest::ScopedEnv env_;
  std::filesystem::path old_;
};

TEST_F(TqdumpServe, ExportsTheServedFixtureToADirectory) {
  tqtest::ToolRun r = tqtest::run_dist_tool("tqdump", {"-q", "fixture"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << server_.log();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(work_ / "fixture.exp"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& n : names) listing += n + "\n";
  // The listing is what catches a missing file, because the loop below visits only the files that
  // exist.
  expect_golden("disk/listing.txt", listing);
  for (const std::string& n : names)
    expect_golden("disk/" + n, masked(read_file(work_ / "fixture.exp" / n), server_.user()));
  // No temp file of a BYTE or TEXT value is left behind.
  for (const auto& e : std::filesystem::directory_iterator(work_.path()))
    EXPECT_NE(e.path().filename().string().rfind("dbx", 0), 0u) << e.path();
}

TEST_F(TqdumpServe, ExportsTheServedFixtureToTwoTapeVolumes) {
  tqtest::TempDir tapes{"tqdump_serve_tapes"};
  tapes.write("0/drive.cfg", "autoload = yes\n");
  tqtest::ScopedEnv e("QUELMARA_TAPE_DIR", tapes.str());
  // Blocks of 1 KB on volumes of 4 KB: the export needs more than one.
  tqtest::ToolRun r =
      tqtest::run_dist_tool("tqdump", {"-q", "-t", "\\\\.\\TAPE0", "-b", "1", "-s", "4", "fixture"},
                            std::string(40, '\n'));
  ASSERT_EQ(r.status, 0) << r.out << r.err << server_.log();
  std::string stream;
  for (int v = 1;; v++) {
    char name[32];
    snprintf(name, sizeof name, "0/medium.%03d", v);
    if (!std::filesystem::exists(tapes / name)) break;
    std::string medium = read_file(tapes / name);
    ASSERT_EQ(medium.size() % 1024, 0u) << name;
    // The blank after the number keeps volume 1 from matching the header of volume 10.
    std::string header = "TAPE HEADER database fixture volume " + std::to_string(v) + " ";
    ASSERT_EQ(medium.rfind(header, 0), 0u) << name;
    if (v > 1) medium = medium.substr(medium.find('\n') + 1);  // the stream goes on
    stream += medium;
  }
  // One volume holds at most 4 KB, so a longer joined stream proves that a second one was written.
  ASSERT_GT(stream.size(), 4096u) << "more than one volume";
  // Drops the zero bytes that fill up the last block. A stream of nothing but zeros would become
  // empty, since npos + 1 wraps to 0.
  stream = stream.substr(0, stream.find_last_not_of('\0') + 1);
  expect_golden("tape/stream.txt", masked(stream, server_.user()));
}

}  // namespace
