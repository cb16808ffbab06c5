// DBAPICODE: loading the translation file from the message path, its
// failures, and the translation routines a connection installs.
#include <gtest/gtest.h>

#include <string>

#include "sql/dbapicode.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "tests/support/install_tree.h"
#include "tests/support/scoped_env.h"

namespace {

// Each test puts a DBAPICODE setting in force, loads it and runs bytes through the translation
// routines. A table file is a six-byte header, then 256 bytes for the way to the client and 256
// for the way to the server, 518 in all. The load tests write files that break this layout, or
// none, and expect an error code and routines that refuse to translate.
std::string table_file(unsigned char (*to_client)(int), unsigned char (*to_server)(int)) {
  std::string s = "crtc00";
  for (int b = 0; b < 256; b++) s += static_cast<char>(to_client(b));
  for (int b = 0; b < 256; b++) s += static_cast<char>(to_server(b));
  return s;
}

// The two mappings differ, so a mix-up of the two tables in the file shows in the result.
unsigned char upper(int b) { return static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 32 : b); }
unsigned char plus_one(int b) { return static_cast<unsigned char>(b + 1); }

TEST(Dbapicode, TranslatesEachByteThroughItsTable) {
  tqtest::TempInstallTree tree;
  tree.write("msg/en_us/0333/upper.tbl", table_file(upper, plus_one));
  tqtest::ScopedEnv env("DBAPICODE", "upper.tbl");
  sql_runtime_state();
  dbapicode_install();
  ASSERT_TRUE(sql_translation_on());
  char out[8];
  ASSERT_EQ(sql_translate_to_client()("abc", out, 3), 0);
  EXPECT_STREQ(out, "ABC");
  // As a signed char 0xE9 is negative, so the lookup has to index with the unsigned value 233, and
  // plus_one stored 234 (0xEA) there.
  const char in[] = {'\xE9', 'a'};
  ASSERT_EQ(dbapicode_to_server(in, out, 2), 0);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xEA);  // entry 233
  EXPECT_EQ(out[1], 'b');
  EXPECT_EQ(out[2], '\0');
}

TEST(Dbapicode, UnsetInstallsPlainCopies) {
  tqtest::ScopedEnv env;
  env.unset("DBAPICODE");
  dbapicode_install();
  EXPECT_FALSE(sql_translation_on());
  char out[4];
  // The length of 2 counts source bytes, and the terminator goes behind them, so out needs three
  // bytes.
  sql_translate_to_server()("xyz", out, 2);
  EXPECT_STREQ(out, "xy");
}

struct LoadCase {
  const char* setting;  // null: unset
  const char* content;  // null: no file
  int code;
};
class DbapicodeLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(DbapicodeLoad, FailuresSetTheCodeAndQM000) {
  tqtest::TempInstallTree tree;
  if (GetParam().content) tree.write("msg/en_us/0333/map.tbl", GetParam().content);
  tqtest::ScopedEnv env;
  if (GetParam().setting) env.set("DBAPICODE", GetParam().setting);
  else env.unset("DBAPICODE");
  sql_runtime_state();
  EXPECT_EQ(dbapicode_load(), GetParam().code);
  EXPECT_EQ(sqlca.sqlcode, GetParam().code);
  EXPECT_STREQ(sql_sqlstate(), "QM000");
  char out[4];
  // After a failed load the routine reports -1; it does not fall back to a plain copy.
  EXPECT_EQ(dbapicode_to_client("ab", out, 2), -1);
}

// The last two cases both find a file: one has another header, the other the right header but only
// 12 bytes instead of 518.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbapicodeLoad,
    ::testing::Values(LoadCase{nullptr, nullptr, DBAPICODE_E_NOFILE},
                      LoadCase{"map.tbl", nullptr, DBAPICODE_E_NOFILE},
                      LoadCase{"../map.tbl", "crtc00", DBAPICODE_E_NOFILE},
                      LoadCase{"map.tbl", "crtc01 and more", DBAPICODE_E_HEADER},
                      LoadCase{"map.tbl", "crtc00 short", DBAPICODE_E_HEADER}));

}  // namespace
