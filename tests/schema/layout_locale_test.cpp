// The layouts under a two-byte client locale: characters are stepped
// whole and the table layout counts their display width.
#include <gtest/gtest.h>

#include <string>

#include "base/locale_setup.h"
#include "schema/stmt_buffer.h"
#include "tests/schema/output_capture.h"
#include "tests/support/scoped_env.h"

namespace {

using schema_test::OutputCapture;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

class TwoByteLocale : public testing::Test {
 protected:
  void SetUp() override {
    env_.set("CLIENT_LOCALE", "ja_JP.sjis").set("DB_LOCALE", "ja_JP.sjis");
    ASSERT_EQ(loc_ensure(), 0);
    ASSERT_NE(loc_client_locale(), nullptr);
  }
  std::string flush(int style, const std::string& text) {
    OutputCapture out;
    EXPECT_EQ(stmt_reset(), 0);
    EXPECT_EQ(stmt_append(text.c_str()), 0);
    EXPECT_EQ(stmt_flush(style), 0);
    return out.text();
  }
  tqtest::ScopedEnv env_;
};

const std::string kana = "\x82\xa0";  // one two-byte, two-column character

TEST_F(TwoByteLocale, TableLayoutCountsDisplayColumns) {
  // 33 characters of two columns carry the line past column 80, so the
  // blank after the literal breaks it; 33 columns would not.
  std::string lit = repeat(kana, 33);
  EXPECT_EQ(flush(STMT_TABLE, "create table t (a char(2) #default# '" + lit + "' x)"),
            "create table t \n  (\n    a char(2) \n        default '" + lit +
                "' \n              x\n  )\n");
}

TEST_F(TwoByteLocale, WrappedLayoutNeverSplitsACharacter) {
  std::string text = "select " + repeat(kana, 40) + " from t";
  std::string out = flush(STMT_WRAPPED, text);
  // Every character comes out whole: the bytes between the breaks pair up.
  EXPECT_EQ(out, "select " + repeat(kana, 40) + " \n    from t\n");
}

}  // namespace
