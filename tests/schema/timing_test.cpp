// SQDEBUG timing with an injected clock: the lines of the passes and the
// front end, the totals, the summary, and how the timing files are made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "schema/schema_settings.h"
#include "schema/schema_timing.h"
#include "tests/support/temp_dir.h"

namespace {

// A clock that moves by a given step on every reading.
long long clock_seconds = 1000;
// Below one million whenever fake_clock returns. The clock and the step are globals that the
// fixture does not reset; tests that set no step inherit one, and check no times.
long clock_micro = 0;
long step_micro = 0;

// Hands out the current time and advances afterwards, so two successive readings are exactly one
// step apart however long the code between them takes.
int fake_clock(long long* seconds, long* microseconds) {
  *seconds = clock_seconds;
  *microseconds = clock_micro;
  clock_micro += step_micro;
  // A loop, since a step may exceed a second: 600000 + 1700000 = 2300000 carries twice and leaves
  // 300000.
  while (clock_micro >= 1000000) {
    clock_micro -= 1000000;
    clock_seconds++;
  }
  return 0;
}

class Timing : public testing::Test {
 protected:
  void SetUp() override {
    schema_timing_set_clock(fake_clock);
    schema_settings.timing = 1;
    // The order is the run, table and column file. The pointers borrow from the strings, which
    // must not change while paths_ is in use.
    paths_[0] = run_.c_str();
    paths_[1] = table_.c_str();
    paths_[2] = column_.c_str();
  }
  void TearDown() override { schema_timing_reset(); }

  std::string read_all() {
    // Ends the timing first so that the files are complete when read. TearDown calls it again, so
    // the reset has to bear repetition.
    schema_timing_reset();
    // Uses paths_[1] and not table_, because one test points that entry elsewhere. The bars show
    // which file a line went to.
    return read_if(run_) + "|" + read_if(paths_[1]) + "|" + read_if(column_);
  }

  static std::string read_if(const std::string& path) {
    return std::filesystem::exists(path) ? tqtest::TempDir::read(path) : "";
  }

  // Declared before the strings, whose initialisers use it: members are built in declaration
  // order.
  tqtest::TempDir dir_;
  std::string run_ = (dir_ / "tqddl.time").string();
  std::string table_ = (dir_ / "dbtutil.time").string();
  std::string column_ = (dir_ / "dbcutil.time").string();
  const char* paths_[3];
};

TEST_F(Timing, PassLinesAndTotalsFollowTheClock) {
  step_micro = 250000;  // every reading is a quarter second later
  schema_timing_start(paths_);
  // Each call is charged the time since the previous reading, here one step of 0.25 s. The second
  // argument picks the file, 0 for the table file and 1 for the column file.
  schema_timing_add(ST_BLDTAB, 0);
  schema_timing_add(ST_GETCINF, 1);
  schema_timing_add(ST_BLDTAB, 0);
  schema_timing_step("dotab");
  EXPECT_DOUBLE_EQ(schema_timing.totals[ST_BLDTAB], 0.5);
  EXPECT_DOUBLE_EQ(schema_timing.totals[ST_GETCINF], 0.25);
  EXPECT_EQ(read_all(),
            "The following functions are called once from tqddl:main\n"
            "Time spent inside: dotab, 0.250000 \n|"
            "Time spent inside: bldtab, 0.250000 \nTime spent inside: bldtab, 0.250000 \n|"
            "Time spent inside: getcinf, 0.250000 \n");
}

TEST_F(Timing, SecondsAndMicrosecondsBothCount) {
  step_micro = 1700000;  // 1.7 s: the microseconds wrap into the seconds
  clock_micro = 600000;
  schema_timing_start(paths_);
  // From 0.6 s to 2.3 s the seconds grow by 2 and the microseconds fall by 300000, which makes
  // 1.7. The second lap, from 0.3 to 2.0, borrows likewise.
  EXPECT_NEAR(schema_timing_lap(), 1.7, 1e-9);
  EXPECT_NEAR(schema_timing_lap(), 1.7, 1e-9);
}

TEST_F(Timing, NothingIsTimedWhenTheFlagIsOff) {
  step_micro = 1000;
  schema_timing_start(paths_);
  // Switched off only after the start, so the header line is there but the two calls add neither a
  // line nor a total.
  schema_settings.timing = 0;
  schema_timing_add(ST_DOIDX, 0);
  schema_timing_step("doidx");
  EXPECT_EQ(schema_timing.totals[ST_DOIDX], 0.0);
  EXPECT_EQ(read_all(), "The following functions are called once from tqddl:main\n||");
}

TEST_F(Timing, SummaryListsEveryTotalInOrder) {
  step_micro = 0;
  schema_timing_start(paths_);
  // Each total is its enum position plus a half, so a printed value shows which entry a line was
  // taken from.
  for (int i = 0; i < ST_COUNT; i++) schema_timing.totals[i] = i + 0.5;
  // Position 10 would print 10.500000; a zero total still gets its line.
  schema_timing.totals[ST_GETCNM] = 0;
  schema_timing_summary();
  std::string run = read_all();
  run = run.substr(0, run.find('|'));
  EXPECT_EQ(run,
            "The following functions are called once from tqddl:main\n"
            "-------TIME SUMMATION----------\n"
            "The following functions are called from dotab\n"
            "1.Time spent inside:\t\t bldtab, 0.500000 \n"
            "\tThe following functions are called from bldtab\n"
            "\t1.1.Time spent inside:\t gettbnm, 1.500000 \n"
            "\t1.2.Time spent inside:\t gettbdims, 2.500000 \n"
            "\t1.3.Time spent inside:\t getidxlen, 3.500000 \n"
            "\t1.4.Time spent inside:\t bldcol, 4.500000 \n"
            "\tThe following functions are called from bldcol\n"
            "\t\t1.4.1.Time spent inside: getcinf, 5.500000 \n"
            "\t\t1.4.2.Time spent inside: definf, 6.500000 \n"
            "\t\t1.4.3.Time spent inside: blddef, 7.500000 \n"
            "\t\t1.4.4.Time spent inside: bldnotnull, 8.500000 \n"
            "\t\t\t1.4.4.1.Time spent inside: objstate, 9.500000 \n"
            "\t\t1.4.5.Time spent inside: getcnm, 0.000000 \n"
            "\t1.5.Time spent inside:\t bldunq, 11.500000 \n"
            "\t1.6.Time spent inside:\t bldchk, 12.500000 \n"
            "\t1.7.Time spent inside:\t bldpky, 13.500000 \n"
            "\t1.8.Time spent inside:\t bldfrag, 14.500000 \n"
            "2.Time spent inside:\t\t doidx, 15.500000 \n"
            "3.Time spent inside:\t\t docon, 16.500000 \n"
            "\tThe following functions are called from docon\n"
            "\t3.1.Time spent inside: gettbnm_c, 17.500000 \n"
            "\t3.2.Time spent inside:\t idxcols_1, 18.500000 \n"
            "\t3.3.Time spent inside:\t idxcols_2, 19.500000 \n"
            "4.Time spent inside:\t\t doopcl, 20.500000 \n"
            "5.Time spent inside:\t\t dovltns, 21.500000 \n"
            "6.Time spent inside:\t\t unload, 22.500000 \n");
}

TEST_F(Timing, OldFilesAreReplacedPrivatelyAndLinksAreNotFollowed) {
  tqtest::TempDir::read(dir_.write("dbtutil.time", "old lines\n"));
  std::string victim = dir_.write("victim", "precious\n").string();
  ASSERT_EQ(symlink(victim.c_str(), column_.c_str()), 0);
  schema_timing_start(paths_);
  schema_timing_add(ST_GETCINF, 1);
  schema_timing_add(ST_BLDTAB, 0);
  struct stat st {};
  // lstat looks at the path itself, where stat would follow a link; a regular file shows that the
  // link was replaced.
  ASSERT_EQ(lstat(column_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tqtest::TempDir::read(victim), "precious\n");
  std::string all = read_all();
  EXPECT_EQ(all.find("old lines"), std::string::npos);
}

TEST_F(Timing, AFileThatCannotBeMadeIsReportedAndSkipped) {
  std::string missing = (dir_ / "no-such-dir" / "dbtutil.time").string();
  paths_[1] = missing.c_str();
  testing::internal::CaptureStderr();
  schema_timing_start(paths_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot open " + missing);
  EXPECT_EQ(schema_timing.table_file, nullptr);
  schema_timing_add(ST_BLDTAB, 0);  // no file: the total still counts
  schema_timing_add(ST_BLDCOL, 1);
  std::string all = read_all();
  EXPECT_NE(all.find("bldcol"), std::string::npos);
}

TEST(TimingLabels, NameEveryCall) {
  EXPECT_STREQ(schema_timed_label(ST_BLDTAB), "bldtab");
  EXPECT_STREQ(schema_timed_label(ST_GETTBNM_C), "gettbnm_c");
  EXPECT_STREQ(schema_timed_label(ST_UNLOAD), "unload");
  // Both ends outside the range give an empty string, not a null pointer, so a caller may print
  // the result.
  EXPECT_STREQ(schema_timed_label(ST_COUNT), "");
  EXPECT_STREQ(schema_timed_label(-1), "");
  EXPECT_STREQ(schema_timing_default_paths[0], "/tmp/tqddl.time");
  EXPECT_STREQ(schema_timing_default_paths[1], "/tmp/dbtutil.time");
  EXPECT_STREQ(schema_timing_default_paths[2], "/tmp/dbcutil.time");
}

}  // namespace
