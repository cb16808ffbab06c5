// The client's host hooks for the locale library and the start-up order
// of the client state, the environment table and the locale set-up.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "base/client_state.h"
#include "base/env.h"
#include "base/loc_hooks.h"
#include "base/locale_setup.h"
#include "base/thread_block.h"
#include "tests/base/locale_data.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using tqtest::ScopedEnv;
using tqtest::TempDir;

namespace {
// 2024-02-29 13:14:15 UTC, a Thursday, day 59 of the year.
time_t fixed_clock() { return 1709212455; }
}  // namespace

TEST(LocHooks, PutenvSplitsAtTheFirstEqualsAndLimitsTheName) {
  ScopedEnv env;
  std::string n79(79, 'N');
  std::string n80(80, 'M');
  env.unset(n79).unset(n80).unset("TQ_HOOK_X");
  std::string ok = n79 + "=v";
  EXPECT_EQ(loc_hook_putenv(ok.data()), 0);
  EXPECT_STREQ(getenv(n79.c_str()), "v");
  std::string too_long = n80 + "=v";
  EXPECT_EQ(loc_hook_putenv(too_long.data()), -1);
  EXPECT_EQ(getenv(n80.c_str()), nullptr);
  char no_eq[] = "TQ_HOOK_X";
  EXPECT_EQ(loc_hook_putenv(no_eq), -1);
  char two[] = "TQ_HOOK_X=a=b";
  EXPECT_EQ(loc_hook_putenv(two), 0);
  EXPECT_STREQ(getenv("TQ_HOOK_X"), "a=b");
  EXPECT_EQ(loc_hook_putenv(nullptr), -1);
}

TEST(LocHooks, GetenvAnswersThroughTheLibrarySettings) {
  TempDir d;
  ScopedEnv env("QUELMARADIR", d.str());
  env.unset("DBDELIMITER");
  env_reset();
  EXPECT_STREQ(loc_hook_getenv("DBDELIMITER"), "|");
  int cell[2] = {7, 8};
  EXPECT_EQ(loc_hook_errno(cell), &cell[0]);
}

TEST(LocHooks, DateAndTimeFromTheClientClock) {
  ScopedEnv env("TZ", "UTC");
  tzset();
  loc_set_clock(fixed_clock);
  int16_t d[3] = {};
  ASSERT_EQ(loc_hook_currdate(d), 0);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[1], 29);
  EXPECT_EQ(d[2], 2024);
  int t[12];
  ASSERT_EQ(loc_hook_currtime(t), 0);
  int expect[12] = {0, 15, 14, 13, 29, 1, 124, 4, 59, 0, 0, 0};
  for (int i = 0; i < 12; i++) EXPECT_EQ(t[i], expect[i]) << i;
  loc_set_clock(nullptr);
}

TEST(LocHooks, FopenTakesWindowsFormNames) {
  TempDir d;
  d.write("etc/x.txt", "hello");
  ScopedEnv env("QUELMARA_DRIVE_ROOT", d.str());
  FILE* f = loc_hook_fopen("c:\\etc\\x.txt", "r");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_NE(loc_hook_fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(loc_hook_fgetc(f), EOF);
  EXPECT_NE(loc_hook_feof(f), 0);
  EXPECT_EQ(loc_hook_fclose(f), 0);
  EXPECT_EQ(loc_hook_fopen(nullptr, "r"), nullptr);
}

// The first env_get of a process creates the client state, which sets up
// the locale, which reads the environment again: the table is built once,
// by the nested call, and the outer call finds it.  It runs in a process of
// its own, so that no earlier case of the binary has made the state.
TEST(StartUp, FirstEnvGetBuildsStateTableAndLocaleOnce) {
  TempDir d;
  d.write("etc/quelmara.rc", "DBDATE DMY4/\nCSX8BITFSYS 0\n");
  tqtest::link_locale_data(d.path());
  ScopedEnv env("QUELMARADIR", d.str());
  env.unset("DBDATE").unset("CSX8BITFSYS").unset("CLIENT_LOCALE").unset("DB_LOCALE");
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh run of the binary
  EXPECT_EXIT(
      {
        int step = 0;
        if (++step, client_state_peek() != nullptr) _exit(step);
        const char* dbdate = env_get("DBDATE");
        if (++step, dbdate == nullptr || strcmp(dbdate, "DMY4/") != 0) _exit(step);
        if (++step, client_state_peek() == nullptr) _exit(step);
        if (++step, lib_thread_block_get()->env_table == nullptr) _exit(step);
        // The locale set-up ran inside and read CSX8BITFSYS from the file.
        if (++step, loc_8bit_fsys() != 0) _exit(step);
        if (++step, loc_ensure() != 0) _exit(step);
        // Nothing named a locale: the set-up put the default into the
        // environment, so it travels to the server with the others.
        const char* cl = getenv("CLIENT_LOCALE");
        if (++step, cl == nullptr || strcmp(cl, "en_US.8859-1") != 0) _exit(step);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}
