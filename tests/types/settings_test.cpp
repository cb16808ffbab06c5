// The data types read their settings through the library's environment:
// the installation's configuration file counts, the process environment
// wins over it.
#include <gtest/gtest.h>

#include <string>

#include "base/env.h"
#include "base/types/display.h"
#include "tests/support/install_tree.h"
#include "tests/support/scoped_env.h"
#include "tests/types/value_helpers.h"

namespace {

// Writes a configuration file into a temporary install tree, calls env_reset and then
// date_settings_init so that the new settings are taken up, and checks them through the text that
// dates and money show.
TEST(TypeSettings, FromTheInstallationFile) {
  tqtest::ScopedEnv env;
  env.unset("DBDATE").unset("DBMONEY").unset("CX_DATE").unset("DBCENTURY");
  tqtest::TempInstallTree tree;
  tree.write("etc/quelmara.rc", "DBDATE DMY4.\nDBMONEY ,DM\n");
  env_reset();
  ASSERT_STREQ(env_get("DBDATE"), "DMY4.");
  date_settings_init();
  char buf[32];
  // Day 1 is 1900-01-01, as the next test shows, which makes 2958464 the last day of 9999.
  ASSERT_EQ(date_to_text(2958464, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "31.12.9999");
  // The low byte of 0x0802 is the scale, so 3.5 shows two decimals.
  typed_value m = tqtest::decimal_text_value("3.5", SQL_MONEY, 0x0802);
  ASSERT_EQ(value_to_text(&m, buf, sizeof buf, 0, 0), 0);
  EXPECT_STREQ(buf, "3,50DM");
}

TEST(TypeSettings, ProcessEnvironmentWins) {
  tqtest::ScopedEnv env("DBDATE", "Y4MD-");
  tqtest::TempInstallTree tree;
  tree.write("etc/quelmara.rc", "DBDATE DMY4.\n");
  env_reset();
  date_settings_init();
  char buf[32];
  ASSERT_EQ(date_to_text(1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1900-01-01");
}

}  // namespace
