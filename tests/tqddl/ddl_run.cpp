// Runs of tqddl's options and run sequence in process.
#include "tests/tqddl/ddl_run.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "schema/schema_settings.h"
#include "schema/schema_timing.h"
#include "server/sql_lexer.h"
#include "tests/server/server_fixture.h"
#include "tools/tqddl/tqddl_options.h"

namespace tqddl_test {

// Runs tqddl's parse and run steps inside the test process and collects status, captured streams
// and schema file in a run_result. A run starts by resetting the schema state and removing the
// previous output file, and ends by closing the output, resetting timing and closing the database,
// so that successive runs stay independent. The remaining methods rebuild the server as the
// standard kind, replay a schema into a new database and compare text with golden files.
run_result DdlRun::run(std::vector<std::string> args, bool no_file) {
  schema_test::reset_schema_state();
  std::string path = (dir_ / "schema.sql").string();
  remove(path.c_str());
  bool has_path = no_file;
  for (size_t k = 0; k < args.size(); k++) {
    // A word without a dash counts as the output path unless it is the value of the option before
    // it. In "-d fixture" the word belongs to -d, while in "-ss out.sql" it is a path, although
    // 's' is in the letter list.
    if (!args[k].empty() && args[k][0] != '-' &&
        (k == 0 || args[k - 1].size() < 2 ||
         std::string("dtfphrsw").find(args[k - 1][1]) == std::string::npos ||
         args[k - 1] == "-ss" || args[k - 1] == "-q"))
      has_path = true;
  }
  if (!has_path) args.push_back(path);
  std::vector<std::string> storage{"tqddl"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into storage, which must not grow from here on. The closing null is not
  // counted in the argument count passed below.
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  run_result r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  tqddl_selection sel;
  const char* timing[3];
  if (timing_paths_.size() == 3) {
    // These pointers borrow from timing_paths_, which is therefore cleared only after the run.
    for (int k = 0; k < 3; k++) timing[k] = timing_paths_[static_cast<size_t>(k)].c_str();
    sel.timing_paths = timing;
    schema_settings.timing = 1;
  }
  r.status = tqddl_parse(static_cast<int>(storage.size()), argv.data(), &sel);
  if (r.status == 0) r.status = tqddl_run(&sel);
  fflush(stdout);
  fflush(stderr);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  // Closing writes out what is still buffered before the file is read below; stdout itself must
  // stay open.
  if (schema_settings.output != nullptr && schema_settings.output != stdout) {
    fclose(schema_settings.output);
    schema_settings.output = nullptr;
  }
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  r.schema = ss.str();
  schema_timing_reset();
  schema_settings.timing = 0;
  timing_paths_.clear();
  // The session is left without a database for the next run.
  session_->execute("close database");
  return r;
}

void DdlRun::rebuild_standard() {
  // The fake lets go of the session before it is destroyed, and the session goes before the store
  // it works on.
  fake_->attach(nullptr);
  session_.reset();
  store_.reset();
  tqtest::TempDir fresh;
  std::string err;
  std::string script;
  {
    std::ifstream in(tqtest::fixture_sql_path());
    std::stringstream ss;
    ss << in.rdbuf();
    script = ss.str();
  }
  std::string dir = (dir_ / "standard").string();
  ASSERT_EQ(
      tqtest::run_tqserver_sql(dir, "dbo", script, nullptr, &err, "--standard-server --continue"),
      0)
      << err;
  tqs::ServerSettings s;
  s.full_server = false;
  store_ = std::make_unique<tqs::ServerStore>(dir, s);
  connect("dbo");
}

void DdlRun::replay_into(const std::string& database, const std::string& schema) {
  tqs::Session copy(*store_, "dbo");
  tqs::Result r = copy.execute("create database " + database + " with log");
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(r.sqlcode, 0) << r.message;
  for (const std::string& stmt : tqs::split_statements(schema)) {
    if (stmt.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    tqs::Result x = copy.execute(stmt);
    EXPECT_EQ(x.sqlcode, 0) << stmt << "\n" << x.message;
  }
  copy.execute("close database");
}

std::string DdlRun::golden_path(const std::string& name) const {
  return std::string(TQ_SOURCE_DIR) + "/tests/tqddl/golden/" + name;
}

void DdlRun::expect_golden(const std::string& name, const std::string& text) {
  const char* update = getenv("TQ_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(golden_path(name)) << text;
    // In update mode nothing is compared.
    return;
  }
  std::ifstream in(golden_path(name));
  ASSERT_TRUE(in.good()) << golden_path(name);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(text, ss.str()) << name;
}

}  // namespace tqddl_test
