// Test base for locale tests: a temporary directory holding the fixture
// registry (cached for the test) and helpers that load fixture texts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "locale/cx_hooks.h"
#include "locale/cx_locale.h"
#include "locale/cx_registry.h"
#include "tests/locale/lco_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace cxtest {

class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cx_reset_process_state();
    env.unset("CX_PATH");
    env.unset("CSXLOG");
    env.unset("CSXDEBUG");
    for (const char* v : {"CX_ALL", "CX_CTYPE", "CX_COLLATE", "CX_NUMERIC", "CX_MONETARY",
                          "CX_TIME", "CX_MESSAGES", "CX_LANG"})
      env.unset(v);
    registry = dir.write("registry", fixture_registry()).string();
    int err = 0;
    ASSERT_EQ(cx_cache_registry(&err, registry.c_str()), 0);
  }
  void TearDown() override {
    for (cx_locale* l : owned) cx_destroy_locale(l);
    cx_reset_process_state();
  }

  // Loads text as default.lco from a directory of its own; the locale is
  // released at the end of the test.  rc receives the loader's result.
  cx_locale* load(const std::string& text, int* rc = nullptr) {
    std::string sub = "l" + std::to_string(counter++);
    dir.write(sub + "/default.lco", text);
    cx_locale* loc = nullptr;
    int r = cx_createlocale2_4(&loc, (dir.str() + "/" + sub + "/").c_str());
    if (rc) *rc = r;
    if (!cx_is_static_locale(loc)) owned.push_back(loc);
    return loc;
  }
  cx_locale* load_ok(const std::string& text) {
    int rc = -2;
    cx_locale* loc = load(text, &rc);
    EXPECT_EQ(rc, 0) << "error " << loc->error;
    EXPECT_EQ(loc->error, 0);
    return loc;
  }

  tqtest::TempDir dir;
  tqtest::ScopedEnv env;
  std::string registry;
  std::vector<cx_locale*> owned;
  int counter = 0;
};

}  // namespace cxtest
