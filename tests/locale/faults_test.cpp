// Fault injection: every allocation of a load may fail.  Each run either
// loads or fails with error 3, never crashes, and leaks nothing (the
// sanitizer build checks leaks at exit).
#include <gtest/gtest.h>

#include <cstdlib>

#include "locale/cx_collate.h"
#include "locale/cx_errors.h"
#include "locale/cx_setlocale.h"
#include "tests/locale/locale_env.h"
#include "tests/support/alloc_failure.h"

namespace cxtest {
namespace {


class Faults : public LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    int err = 0;
    cx_setextfunc(&err, CX_HOOK_MALLOC, reinterpret_cast<cx_ext_fn>(tqtest::budget_malloc));
  }
  void TearDown() override {
    tqtest::alloc_budget_set(-1);
    LocaleTest::TearDown();
  }
};

TEST_F(Faults, EveryAllocationOfALoadMayFail) {
  for (const std::string& text : {latin1_locale().text(), twobyte_locale().text(),
                                  thai_locale().text()}) {
    dir.write("f/default.lco", text);
    std::string d = (dir / "f").string() + "/";
    tqtest::alloc_budget_set(-1);
    cx_locale* loc = nullptr;
    ASSERT_EQ(cx_createlocale2_4(&loc, d.c_str()), 0);
    cx_destroy_locale(loc);
    long total = tqtest::alloc_budget_calls();
    long step = total / 150 + 1;
    for (long fail_at = 0; fail_at < total; fail_at += step) {
      tqtest::alloc_budget_set(fail_at);
      loc = nullptr;
      int rc = cx_createlocale2_4(&loc, d.c_str());
      tqtest::alloc_budget_set(-1);
      ASSERT_NE(loc, nullptr);
      if (rc != 0) {
        EXPECT_TRUE(loc->error == CX_E_NOMEM || loc->error == CX_E_NOFILE) << fail_at;
      }
      if (!cx_is_static_locale(loc)) {
        // Whatever was loaded is usable.
        loc->mbscoll(loc, "ab", "ba");
        cx_destroy_locale(loc);
      }
    }
  }
}

TEST_F(Faults, SetlocaleAndSharedLoadsUnderFailingMemory) {
  dir.write("lc/latin.lco", latin1_locale().text());
  env.set("CX_PATH", (dir / "lc").string());
  for (long fail_at = 0; fail_at < 4000; fail_at += 37) {
    cx_locale* loc = nullptr;
    tqtest::alloc_budget_set(fail_at);
    int rc = cx_lc_load(&loc, "latin.lco", registry.c_str(), nullptr);
    tqtest::alloc_budget_set(-1);
    if (rc == 0) {
      cx_lc_unload(loc);
    } else {
      cx_free_nonshared_loc(loc);
    }
  }
}

}  // namespace
}  // namespace cxtest
