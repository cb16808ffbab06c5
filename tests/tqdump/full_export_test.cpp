// tqdump's whole run over the fixture database: the schema module's passes
// read the catalog through the recording fake, the unloader's SELECTs run
// on the same engine session, and the export directory and the tape are
// compared byte for byte with golden copies (TQ_UPDATE_GOLDEN=1 rewrites
// them).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "oslib/devices/nt_sig.h"
#include "schema/schema_hooks.h"
#include "schema/schema_settings.h"
#include "tests/schema/fixture_db.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/tqdump/engine_ops.h"
#include "tools/tqdump/blob_temp.h"
#include "tools/tqdump/dump_stats.h"
#include "tools/tqdump/exp_main.h"
#include "tools/tqdump/exp_program.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/exp_tape.h"
#include "tools/tqdump/unload.h"

namespace {

// The fixture's customer rows take today's date and the current time as
// defaults: those fields are masked so the golden copies stay fixed.
std::string masked(std::string text) {
  // Only a date, dbo and a date-time in neighbouring fields match; dates elsewhere in the export
  // are still compared as they are.
  static const std::regex stamp(R"(\d\d/\d\d/\d{4}\|dbo\|\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(text, stamp, "<today>|dbo|<now>");
}

std::string read_file(const std::filesystem::path& p) { return masked(tqtest::TempDir::read(p)); }

std::string golden_path(const std::string& name) {
  return std::string(TQ_SOURCE_DIR) + "/tests/tqdump/golden/" + name;
}

void expect_golden(const std::string& name, const std::string& text) {
  const char* update = getenv("TQ_UPDATE_GOLDEN");
  // In update mode the text is written and nothing is compared, so this helper cannot fail a test
  // on a difference.
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(golden_path(name)).parent_path());
    std::ofstream(golden_path(name), std::ios::binary) << text;
    return;
  }
  std::ifstream in(golden_path(name), std::ios::binary);
  // Ends this helper only; the calling test goes on with its next check.
  ASSERT_TRUE(in.good()) << golden_path(name);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(text, ss.str()) << name;
}

// Runs the whole program in process through tqdump_run, with catalog, rows and distributions all
// coming from the session FixtureDb opened. run() supplies arguments and console input, console()
// returns what was printed. SetUp changes state of the whole process (hooks, ops, working
// directory), so TearDown has to put it back for the tests that follow.
class FullExport : public schema_test::FixtureDb {
 protected:
  void SetUp() override {
    schema_test::FixtureDb::SetUp();
    blob_temp_reset();
    interrupt_flag_set(0);
    schema_hooks = {};
    // Comes before the ops and the statistics source are set below, so that the test's own have
    // the last word.
    export_program_install();
    // Rows and distributions from the same engine session as the catalog.
    export_test::engine_attach(session_.get());
    unload_set_sql_ops(export_test::engine_sql_ops());
    dump_stats_set_source(export_test::engine_dist_source());
    console_ = open_memstream(&console_data_, &console_size_);
    export_settings.console_out = console_;
    old_dir_ = std::filesystem::current_path();
    // The runs name no output directory: fixture.exp and tqdump.out are created in the current
    // one, and the tests look for them under work_.
    std::filesystem::current_path(work_.path());
    // Delimiter settings in the caller's environment would otherwise reach the run and could
    // change the text compared with the golden copies.
    env_.set("TMP", work_.str()).unset("DBDELIMITER").unset("DELIMIDENT");
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    tape_stream_reset();
    export_settings.console_in = nullptr;
    export_settings.console_out = nullptr;
    export_settings_reset('|');
    if (in_ != nullptr) fclose(in_);
    // fclose may still update console_data_, so the buffer is freed after it.
    fclose(console_);
    free(console_data_);
    unload_set_sql_ops(nullptr);
    unload_set_catalog_ops(nullptr);
    dump_stats_set_source(nullptr);
    export_set_db_ops(nullptr);
    export_test::engine_attach(nullptr);
    schema_hooks = {};
    schema_test::FixtureDb::TearDown();
  }
  int run(std::vector<std::string> args, const std::string& input = "") {
    // The previous stream reads from input_'s own buffer and must be closed before the string is
    // assigned.
    if (in_ != nullptr) fclose(in_);
    input_ = input;
    in_ = input_.empty() ? fopen("/dev/null", "r") : fmemopen(input_.data(), input_.size(), "r");
    export_settings.console_in = in_;
    args.insert(args.begin(), "tqdump");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not be changed or grown from here on.
    // The program name is therefore inserted beforehand, and the closing null is not counted in
    // the argument count.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return tqdump_run(static_cast<int>(args.size()), argv.data());
  }
  std::string console() {
    fflush(console_);
    return std::string(console_data_, console_size_);
  }

  tqtest::TempDir work_{"tqdump_full"};
  tqtest::ScopedEnv env_;
  std::filesystem::path old_dir_;
  FILE* console_ = nullptr;
  char* console_data_ = nullptr;
  size_t console_size_ = 0;
  FILE* in_ = nullptr;
  std::string input_;
};

TEST_F(FullExport, DirectoryHoldsTheSchemaAndOneUnloadFilePerTable) {
  ASSERT_EQ(run({"-q", "fixture"}), 0) << console();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(work_ / "fixture.exp"))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; unsorted names would make the listing differ between
  // runs.
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& n : names) listing += n + "\n";
  // The loop below visits only files that were found, so it is this listing that shows a missing
  // one.
  expect_golden("disk/listing.txt", listing);
  for (const std::string& n : names)
    expect_golden("disk/" + n, read_file(work_ / "fixture.exp" / n));
  // Every unload file the schema file names is there, and no other.
  std::string schema = read_file(work_ / "fixture.exp/fixture.sql");
  for (const std::string& n : names) {
    // The length test keeps the subtraction from wrapping on short names.
    if (n.size() > 4 && n.substr(n.size() - 4) == ".unl") {
      EXPECT_NE(schema.find("unload file name = " + n), std::string::npos) << n;
    }
  }
  EXPECT_NE(read_file(work_ / "tqdump.out").find(exp_text(19116)), std::string::npos);
}

TEST_F(FullExport, TapeHoldsTheSameExportInOneStream) {
  ASSERT_EQ(
      run({"-q", "-t", (work_ / "tape.out").string(), "-b", "1", "-s", "100000", "fixture"}, "\n"),
      0)
      << console();
  std::string raw = tqtest::TempDir::read(work_ / "tape.out");
  // Checked on the raw bytes, since masking shortens the text and would upset the block count.
  ASSERT_EQ(raw.size() % 1024, 0u) << "whole blocks";
  std::string tape = masked(raw);
  // The last block is filled up with zero bytes, which are cut before the comparison.
  size_t end = tape.find_last_not_of('\0');
  ASSERT_NE(end, std::string::npos);
  expect_golden("tape/stream.txt", tape.substr(0, end + 1));
  // The closing message must be the very last text on the tape: if it has 20 characters and end is
  // 99, it has to start at 80.
  EXPECT_EQ(tape.rfind(exp_text(19124)), end + 1 - std::string(exp_text(19124)).size());
}

TEST_F(FullExport, CtrlCThenResumeWritesTheSameTape) {
  // The interrupt arrives while a row of the second table is fetched; the
  // question comes at the next safe point and is answered "no".
  export_test::engine_interrupt_at_fetch(4);
  // The first, empty line is the answer the uninterrupted run gives too; "no" is for the question
  // about stopping.
  ASSERT_EQ(run({"-q", "-t", (work_ / "tape.out").string(), "-b", "1", "-s", "100000", "fixture"},
                "\nno\n"),
            0)
      << console();
  EXPECT_NE(console().find(exp_text(21204)), std::string::npos) << "the question was asked";
  std::string tape = masked(tqtest::TempDir::read(work_ / "tape.out"));
  // The golden copy is that of the uninterrupted run, so a row lost or written twice around the
  // interrupt shows up.
  expect_golden("tape/stream.txt", tape.substr(0, tape.find_last_not_of('\0') + 1));
}

TEST_F(FullExport, CtrlCAnsweredWithStopFailsTheExport) {
  // Here the interrupt comes with the second row fetched, and the "y" makes the run end with -1.
  export_test::engine_interrupt_at_fetch(2);
  EXPECT_EQ(run({"-q", "fixture"}, "y\n"), -1);
  EXPECT_FALSE(std::string(console()).find(exp_text(19116)) != std::string::npos);
}

TEST_F(FullExport, TapeWithASchemaFileKeepsTheSchemaOffTheTape) {
  std::string schema = (work_ / "schema.sql").string();
  ASSERT_EQ(run({"-q", "-t", (work_ / "tape.out").string(), "-b", "1", "-s", "100000", "-f", schema,
                 "fixture"},
                "\n"),
            0)
      << console();
  std::string tape = read_file(work_ / "tape.out");
  EXPECT_EQ(tape[0], ' ');
  EXPECT_EQ(tape.find("create table"), std::string::npos);
  // Finding the same words here gives the check above its meaning: the statements were written,
  // but to the schema file.
  EXPECT_NE(read_file(schema).find("create table"), std::string::npos);
  EXPECT_NE(read_file(schema).find(exp_text(19134)), std::string::npos);
}

TEST_F(FullExport, AUserWithoutDbaRightsIsRefused) {
  connect("alice");
  // The engine's tables hold a plain pointer, so they are pointed again at the session in session_
  // after connect.
  export_test::engine_attach(session_.get());
  EXPECT_EQ(run({"fixture"}), -1);
  EXPECT_NE(console().find(exp_text(19092)), std::string::npos);
  // The refusal has to come before the export directory is created.
  EXPECT_FALSE(std::filesystem::exists(work_ / "fixture.exp"));
}

}  // namespace
