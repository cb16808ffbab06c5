// Fault injection: every allocation of a load may fail.  Each run either
// loads or fails with error 3, never crashes, and leaks nothing (the
// sanitizer build checks leaks at exit).
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "locale/cx_collate.h"
#include "locale/cx_errors.h"
#include "locale/cx_setlocale.h"
#include "locale/cx_time.h"
#include "tests/locale/locale_env.h"
#include "tests/support/alloc_failure.h"

namespace cxtest {
namespace {

// Loads locales through an allocator that fails on request and checks what each load leaves
// behind. SetUp hands the library the budgeted malloc; a test sets the budget, makes one load or
// build, and lifts the budget again before it looks at the result. Except for the setlocale test,
// an undisturbed run first gives the number of allocation calls, which then bounds the loop over
// failure points. A failed load can still hand back a locale object, so each test must pick the
// release that fits what it got.
class Faults : public LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    int err = 0;
    cx_setextfunc(&err, CX_HOOK_MALLOC, reinterpret_cast<cx_ext_fn>(tqtest::budget_malloc));
  }
  void TearDown() override {
    // The budget goes first, so that the base teardown does not run under a limit a test left set.
    tqtest::alloc_budget_set(-1);
    LocaleTest::TearDown();
  }
};

TEST_F(Faults, EveryAllocationOfALoadMayFail) {
  for (const std::string& text :
       {latin1_locale().text(), twobyte_locale().text(), thai_locale().text()}) {
    dir.write("f/default.lco", text);
    std::string d = (dir / "f").string() + "/";
    tqtest::alloc_budget_set(-1);
    cx_locale* loc = nullptr;
    ASSERT_EQ(cx_createlocale2_4(&loc, d.c_str()), 0);
    cx_destroy_locale(loc);
    long total = tqtest::alloc_budget_calls();
    // Keeps the loop to at most 150 loads however many allocations there are: 1000 calls give step
    // 7 and 143 loads, while fewer than 150 give step 1 and try every one.
    long step = total / 150 + 1;
    for (long fail_at = 0; fail_at < total; fail_at += step) {
      tqtest::alloc_budget_set(fail_at);
      loc = nullptr;
      int rc = cx_createlocale2_4(&loc, d.c_str());
      // Lifted before the checks, because the compare and the destroy below must not run into the
      // same limit.
      tqtest::alloc_budget_set(-1);
      ASSERT_NE(loc, nullptr);
      if (rc != 0) {
        // Running out of memory may surface as either code, so both pass; other errors do not.
        EXPECT_TRUE(loc->error == CX_E_NOMEM || loc->error == CX_E_NOFILE) << fail_at;
      }
      // A failed load may come back as a static locale, which is not ours to destroy.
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
  // This range is fixed, not measured: 0, 37, 74 and so on up to 3996, which makes 109 loads.
  for (long fail_at = 0; fail_at < 4000; fail_at += 37) {
    cx_locale* loc = nullptr;
    tqtest::alloc_budget_set(fail_at);
    int rc = cx_lc_load(&loc, "latin.lco", registry.c_str(), nullptr);
    tqtest::alloc_budget_set(-1);
    if (rc == 0) {
      // A load that succeeded is shared and given back by unload; what a failed one leaves in loc
      // is freed as a nonshared locale.
      cx_lc_unload(loc);
    } else {
      cx_free_nonshared_loc(loc);
    }
  }
}

// A locale loaded while one allocation fails has whole TIME, NUMERIC and
// MONETARY sections or fails: no name, format, sign or symbol is silently
// left without its wide copy or its localeconv copy.
TEST_F(Faults, SectionsAreWholeOrFail) {
  dir.write("t/default.lco", latin1_locale().text());
  std::string d = (dir / "t").string() + "/";
  tqtest::alloc_budget_set(-1);
  cx_locale* loc = nullptr;
  ASSERT_EQ(cx_createlocale2_4(&loc, d.c_str()), 0);
  cx_destroy_locale(loc);
  long total = tqtest::alloc_budget_calls();
  int whole = 0;
  // No stride here: one missing copy may depend on a single allocation, so every position is
  // tried.
  for (long fail_at = 0; fail_at < total; fail_at++) {
    tqtest::alloc_budget_fail_one(fail_at);
    loc = nullptr;
    int rc = cx_createlocale2_4(&loc, d.c_str());
    tqtest::alloc_budget_set(-1);
    ASSERT_NE(loc, nullptr);
    if (cx_is_static_locale(loc)) continue;
    const cx_time& t = loc->time;
    // Only a load that reports success and has month names is held to the checks below.
    if (rc == 0 && t.mon_count > 0) {
      whole++;
      for (int i = 0; i < 7; i++) {
        // Each comparison passes when both sides are present or both are absent, so a text the
        // locale lacks is no error, but a text without its copy is.
        EXPECT_EQ(t.abday[i] != nullptr, t.w_abday[i] != nullptr) << fail_at;
        EXPECT_EQ(t.day[i] != nullptr, t.w_day[i] != nullptr) << fail_at;
      }
      // The wide array itself may be null, so it is tested before it is indexed; a null array
      // counts as a missing copy.
      for (int i = 0; i < t.mon_count; i++)
        EXPECT_EQ(t.mon[i] != nullptr, t.w_mon && t.w_mon[i] != nullptr) << fail_at;
      for (int i = 0; i < t.abmon_count; i++)
        EXPECT_EQ(t.abmon[i] != nullptr, t.w_abmon && t.w_abmon[i] != nullptr) << fail_at;
      EXPECT_EQ(t.d_t_fmt != nullptr, t.w_d_t_fmt != nullptr) << fail_at;
      EXPECT_EQ(t.am != nullptr, t.w_am != nullptr) << fail_at;
      EXPECT_EQ(t.pm != nullptr, t.w_pm != nullptr) << fail_at;
      const cx_numeric& n = loc->numeric;
      const cx_monetary& m = loc->monetary;
      const cx_lconv& l = loc->lconv;
      EXPECT_EQ(n.decimal_point != nullptr, n.w_decimal_point != nullptr) << fail_at;
      EXPECT_EQ(n.thousands_sep != nullptr, n.w_thousands_sep != nullptr) << fail_at;
      EXPECT_EQ(m.currency_symbol != nullptr, m.w_currency_symbol != nullptr) << fail_at;
      EXPECT_EQ(m.mon_decimal_point != nullptr, m.w_mon_decimal_point != nullptr) << fail_at;
      EXPECT_EQ(n.decimal_point != nullptr, l.decimal_point != nullptr) << fail_at;
      EXPECT_EQ(l.decimal_point != nullptr, l.w_decimal_point != nullptr) << fail_at;
      EXPECT_EQ(n.grouping_count > 0, l.grouping != nullptr && l.w_grouping != nullptr) << fail_at;
      EXPECT_EQ(m.currency_symbol != nullptr, l.currency_symbol != nullptr) << fail_at;
      EXPECT_EQ(l.currency_symbol != nullptr, l.w_currency_symbol != nullptr) << fail_at;
      EXPECT_EQ(m.mon_decimal_point != nullptr, l.mon_decimal_point != nullptr) << fail_at;
    }
    cx_destroy_locale(loc);
  }
  // Without this the test would pass unnoticed if every load failed and no section was ever
  // compared.
  EXPECT_GT(whole, 0);
}

// The built-in C time locale is built on first use in each thread: a build
// while one allocation fails gives no locale (and the next call builds
// again), and leaks nothing.
TEST_F(Faults, TheCTimeLocaleBuildMayFailAtEveryAllocation) {
  // Each call uses a new thread, since only there does the first call build the locale. The join
  // below keeps the caller's pointers valid while the thread writes through them.
  auto in_thread = [](long fail_at, long* count, bool* built, bool* retried) {
    std::thread t([=] {
      if (fail_at < 0) tqtest::alloc_budget_set(-1);
      else tqtest::alloc_budget_fail_one(fail_at);
      // The call count is read right after this first build, so the retry does not add to it.
      cx_locale* loc = cx_time_c_locale();
      *count = tqtest::alloc_budget_calls();
      tqtest::alloc_budget_set(-1);
      *built = loc != nullptr;
      // The retry runs in the same thread with the limit lifted, which shows that a failed build
      // is not remembered.
      if (!loc) loc = cx_time_c_locale();
      *retried = false;
      if (loc) {
        // Second 9, minute 7, hour 15, day 5, month 0 (January), year 124 (1900 + 124 = 2024) and
        // weekday 5 (Friday) give the text expected below.
        cx_tm tm = {0, 9, 7, 15, 5, 0, 124, 5, 4, 0, 0, 0};
        char out[64];
        *retried = cx_mbsftime(loc, out, 64, "%c", &tm) > 0 &&
                   std::string(out) == "Fri Jan  5 15:07:09 2024";
      }
    });
    t.join();
  };
  long total = 0;
  bool built = false, works = false;
  in_thread(-1, &total, &built, &works);
  ASSERT_TRUE(built);
  ASSERT_TRUE(works);
  ASSERT_GT(total, 0);
  for (long fail_at = 0; fail_at < total; fail_at++) {
    long n = 0;
    in_thread(fail_at, &n, &built, &works);
    // Every counted allocation is needed, so losing any single one must yield no locale.
    EXPECT_FALSE(built) << fail_at;
    EXPECT_TRUE(works) << fail_at;
  }
}

}  // namespace
}  // namespace cxtest
