// Host hooks, the diagnostic log and the data-file search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "platform/native_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// The tests install their own functions in the library's hook table and watch its behaviour
// through them. The two hooks below leave their traces in these globals, and the Hooks fixture
// clears both before each test. Search builds on Hooks with a temporary current directory and the
// recording open hook, so a test can compare the names tried, in order, with the lines written to
// csx.log.
std::vector<std::string> g_opened;
int g_mallocs = 0;

// Stores the name exactly as the library passed it, then forwards to cx_ext_fopen, so the file is
// really opened and a later attempt happens only when this one truly missed.
FILE* recording_fopen(const char* name, const char* mode) {
  g_opened.push_back(name);
  return cx_ext_fopen(name, mode);
}

void* counting_malloc(size_t n) {
  // The block comes from plain malloc because cx_malloc would come back here through the hook.
  g_mallocs++;
  return malloc(n);
}

// Runs the body with the current directory set to dir.
struct InDir {
  explicit InDir(const std::string& dir) {
    // The string is allocated with malloc and owned by this object. The destructor still needs it
    // for the chdir back and frees it only after that.
    old = get_current_dir_name();
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDir() {
    EXPECT_EQ(chdir(old), 0);
    free(old);
  }
  char* old;
};

class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    cx_reset_hooks();
    cx_reset_log();
    g_opened.clear();
    g_mallocs = 0;
  }
  // Resetting here as well as in SetUp keeps pointers to this file's hooks from staying installed
  // for tests of other fixtures.
  void TearDown() override {
    cx_reset_hooks();
    cx_reset_log();
  }
};

TEST_F(Hooks, SlotIndexOutsideTableIsError9) {
  int err = 0;
  EXPECT_EQ(cx_setextfunc(&err, 18, nullptr), -1);
  EXPECT_EQ(err, CX_E_INVAL);
  err = 0;
  EXPECT_EQ(cx_setextfunc(&err, -1, nullptr), -1);
  EXPECT_EQ(err, CX_E_INVAL);
  // Every slot from 0 to 17 accepts null, so the 18 tried above is the first index past the end.
  for (int i = 0; i < 18; i++) EXPECT_EQ(cx_setextfunc(&err, i, nullptr), 0) << i;
}

TEST_F(Hooks, NullSlotRestoresTheDefault) {
  int err = 0;
  // All slots share one function pointer type, so the compiler cannot check that a hook's
  // signature fits its slot; the caller has to.
  cx_setextfunc(&err, CX_HOOK_MALLOC, reinterpret_cast<cx_ext_fn>(counting_malloc));
  void* p = cx_malloc(8);
  EXPECT_EQ(g_mallocs, 1);
  cx_free(p);
  cx_setextfunc(&err, CX_HOOK_MALLOC, nullptr);
  p = cx_malloc(8);
  // The count stays at 1 because the second allocation went to the default function.
  EXPECT_EQ(g_mallocs, 1);
  cx_free(p);
}

TEST_F(Hooks, MallocOfZeroDoesNotCallTheHook) {
  int err = 0;
  cx_setextfunc(&err, CX_HOOK_MALLOC, reinterpret_cast<cx_ext_fn>(counting_malloc));
  EXPECT_EQ(cx_malloc(0), nullptr);
  EXPECT_EQ(g_mallocs, 0);
  EXPECT_EQ(cx_free(nullptr), 0);
}

TEST_F(Hooks, NdigitsAndGetenvSet) {
  // Zero still takes one digit, the sign is not counted, and 999 and 1000 stand on either side of
  // the step from three digits to four.
  EXPECT_EQ(cx_ndigits(0, 10), 1);
  EXPECT_EQ(cx_ndigits(-5, 10), 1);
  EXPECT_EQ(cx_ndigits(999, 10), 3);
  EXPECT_EQ(cx_ndigits(1000, 10), 4);
  EXPECT_EQ(cx_ndigits(255, 16), 2);
  tqtest::ScopedEnv env("TQ_CX_EMPTY", "");
  // A variable set to the empty string counts as not set, where plain getenv would return a
  // pointer to an empty string.
  EXPECT_EQ(cx_getenv_set("TQ_CX_EMPTY"), nullptr);
  env.set("TQ_CX_EMPTY", "x");
  EXPECT_STREQ(cx_getenv_set("TQ_CX_EMPTY"), "x");
}

TEST_F(Hooks, LogTurnsOnOnlyForValuesBeginningWithOn) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"On", true}, {"oN", true},  {"once", true},
               {"o", false}, {"no", false}, {"", false}};
  for (const auto& c : cases) {
    tqtest::TempDir dir;
    // Declared after dir and so destroyed before it: the process leaves the directory before the
    // TempDir goes away.
    InDir in(dir.str());
    tqtest::ScopedEnv env("CSXLOG", c.value);
    // The setting is kept after its first use, so without this reset every pass would follow the
    // first case's value.
    cx_reset_log();
    cx_log("hello");
    bool exists = access("csx.log", F_OK) == 0;
    EXPECT_EQ(exists, c.on) << c.value;
    if (exists) {
      std::string text = tqtest::TempDir::read(dir / "csx.log");
      // Searching backwards from position 0 can match only at position 0, which makes this a test
      // of how the file begins.
      EXPECT_EQ(text.rfind("----\nCSX log started ", 0), 0u) << text;
      EXPECT_NE(text.find("----\nhello\n"), std::string::npos) << text;
    }
  }
}

// A csx.log planted as a link (to a file of the user's, say) or as a FIFO
// is neither followed nor waited on: nothing is written and nothing hangs.
TEST_F(Hooks, LogIsNeverWrittenThroughALinkOrIntoAFifo) {
  tqtest::TempDir dir;
  InDir in(dir.str());
  tqtest::ScopedEnv env("CSXLOG", "on");
  auto victim = dir.write("victim", "keep");
  ASSERT_EQ(symlink(victim.c_str(), (dir / "csx.log").c_str()), 0);
  cx_reset_log();
  cx_log("hello");
  EXPECT_EQ(tqtest::TempDir::read(victim), "keep");
  // This removes the link and not its target, and frees the name for the FIFO.
  std::filesystem::remove(dir / "csx.log");
  ASSERT_EQ(mkfifo((dir / "csx.log").c_str(), 0600), 0);
  alarm(20);  // a blocking open would end the test here
  cx_reset_log();
  cx_log("hello");
  // Cancels the pending alarm, which would otherwise kill the process during a later test.
  alarm(0);
}

TEST_F(Hooks, LogEnvironmentIsReadOnce) {
  tqtest::TempDir dir;
  InDir in(dir.str());
  tqtest::ScopedEnv env;
  env.unset("CSXLOG");
  // This call finds CSXLOG unset and settles that logging is off, so the change below has no
  // effect without a reset.
  cx_log("first");
  env.set("CSXLOG", "on");
  cx_log("second");
  EXPECT_NE(access("csx.log", F_OK), 0);
}

class Search : public Hooks {
 protected:
  void SetUp() override {
    // Must come first, since it resets the hook table and would remove the recording hook
    // installed below.
    Hooks::SetUp();
    int err = 0;
    cx_setextfunc(&err, CX_HOOK_FOPEN, reinterpret_cast<cx_ext_fn>(recording_fopen));
    env.set("CSXLOG", "on");
    env.unset("CX_PATH");
    env.unset("QUELMARADIR");
  }
  std::string log() { return tqtest::TempDir::read(dir / "csx.log"); }
  // Members are built in this order and destroyed in reverse: in needs dir to exist, and dir
  // outlives the change back to the old directory.
  tqtest::TempDir dir;
  InDir in{dir.str()};
  tqtest::ScopedEnv env;
};

TEST_F(Search, EmptyCxPathTriesNothingElse) {
  // The variable is set but holds only empty entries, so there is no directory to try, and
  // QUELMARADIR is not used in its place.
  env.set("CX_PATH", ";;");
  env.set("QUELMARADIR", dir.str());
  int err = 0;
  EXPECT_EQ(cx_open_libfile(&err, "default.lco", "lc", "11"), nullptr);
  EXPECT_EQ(err, CX_E_NOFILE);
  EXPECT_TRUE(g_opened.empty());
  std::string text = log();
  EXPECT_NE(text.find("Could not open: default.lco\n"), std::string::npos);
  EXPECT_EQ(text.find("Opened"), std::string::npos);
}

TEST_F(Search, CxPathDirectoriesInOrder) {
  dir.write("b/x.lco", "data");
  std::string a = (dir / "a").string(), b = (dir / "b").string();
  env.set("CX_PATH", a + ";" + b);
  int err = 0;
  FILE* f = cx_open_libfile(&err, "x.lco", "lc", "11");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(g_opened.size(), 2u);
  // Directory and name are joined with a backslash, and the hook sees that form; cx_ext_fopen
  // still finds b/x.lco on the host.
  EXPECT_EQ(g_opened[0], a + "\\x.lco");
  EXPECT_EQ(g_opened[1], b + "\\x.lco");
  std::string text = log();
  size_t miss = text.find("Could not open: " + a + "\\x.lco\n");
  size_t hit = text.find("Opened: " + b + "\\x.lco\n");
  EXPECT_NE(miss, std::string::npos);
  EXPECT_NE(hit, std::string::npos);
  EXPECT_LT(miss, hit);
}

TEST_F(Search, DefaultDirectoryTriesVersionedThenPlainSubdirectory) {
  int err = 0;
  EXPECT_EQ(cx_open_libfile(&err, "default.lco", "lc", "11"), nullptr);
  ASSERT_EQ(g_opened.size(), 2u);
  // With neither variable set the built-in base is used: "lc" and "11" give lc11 first, then plain
  // lc.
  EXPECT_EQ(g_opened[0], "c:\\quelmara\\csx\\lc11\\default.lco");
  EXPECT_EQ(g_opened[1], "c:\\quelmara\\csx\\lc\\default.lco");
}

TEST_F(Search, QuelmaradirBaseAndCFopenPath) {
  // Only the unversioned cm directory exists, so the search must miss in cm3 before it succeeds.
  dir.write("inst/csx/cm/registry", "x 1\n");
  env.set("QUELMARADIR", (dir / "inst").string());
  int err = 0;
  FILE* f = cx_open_libfile_c(&err, "registry", "cm", "3");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_TRUE(g_opened.empty());  // the C-library form never calls the hook
  std::string text = log();
  EXPECT_NE(text.find("Could not open: " + (dir / "inst").string() + "\\csx\\cm3\\registry"),
            std::string::npos);
  EXPECT_NE(text.find("Opened: " + (dir / "inst").string() + "\\csx\\cm\\registry"),
            std::string::npos);
}

TEST_F(Search, AbsoluteNamesAreOpenedUnchanged) {
  auto file = dir.write("abs.lco", "x");
  // If the absolute name were searched for, this directory would show up in g_opened as a further
  // attempt.
  env.set("CX_PATH", "/nowhere");
  int err = 0;
  FILE* f = cx_open_libfile(&err, file.c_str(), "lc", "11");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], file.string());

  g_opened.clear();
  // The drive letter is mapped to this directory below the hook, which still receives the name
  // with c: in it.
  tqtest::ScopedEnv drive("QUELMARA_DRIVE_ROOT", dir.str());
  f = cx_open_libfile(&err, "c:/abs.lco", "lc", "11");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], "c:/abs.lco");

  g_opened.clear();
  EXPECT_EQ(cx_open_libfile(&err, "/missing/abs.lco", "lc", "11"), nullptr);
  EXPECT_EQ(g_opened.size(), 1u);
  std::string text = log();
  // A failed absolute name is logged twice: the attempt and the final line.
  size_t first = text.find("Could not open: /missing/abs.lco\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("Could not open: /missing/abs.lco\n", first + 1), std::string::npos);
}

TEST_F(Search, DirectoryMarkOpensThatPathOnly) {
  dir.write("m/f.cvo", "x");
  // The byte 0xff separates directory from file name and becomes a backslash in the path that is
  // opened.
  std::string marked = (dir / "m").string() + "\xff" + "f.cvo";
  int err = 0;
  FILE* f = cx_open_libfile(&err, marked.c_str(), "cv", "9");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], (dir / "m").string() + "\\f.cvo");
  // The literal is split because a hex escape takes in all hex digits that follow, and the f of
  // the file name is one.
  EXPECT_EQ(cx_open_marked(&err,
                           "/none\xff"
                           "f.cvo"),
            nullptr);
  EXPECT_EQ(err, CX_E_NOFILE);
}

TEST_F(Search, OverlongPathIsNotFoundAndNeverOpenedCut) {
  std::string longdir(1100, 'd');
  env.set("CX_PATH", "/" + longdir);
  env.set("QUELMARADIR", "/" + longdir);
  int err = 0;
  EXPECT_EQ(cx_open_libfile(&err, "x.lco", "lc", "11"), nullptr);
  EXPECT_EQ(err, CX_E_NOFILE);
  // The first search used CX_PATH; with it unset, the equally long QUELMARADIR is put to the same
  // test.
  env.unset("CX_PATH");
  EXPECT_EQ(cx_open_libfile(&err, "x.lco", "lc", "11"), nullptr);
  EXPECT_TRUE(g_opened.empty());
}

}  // namespace
