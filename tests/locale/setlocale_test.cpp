// setlocale: specification forms, the environment, "native", code-set
// checks, shared locales with their reference counts, category copies, and
// the file-search order seen through the fopen hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locale/cx_collate.h"
#include "locale/cx_ctype.h"
#include "locale/cx_setlocale.h"
#include "tests/locale/locale_env.h"

namespace cxtest {
namespace {

// Loads small locale files through setlocale and checks the reported names, the loaded data, the
// error codes and who owns what afterwards. SetUp writes variants of one Latin-1 locale into a
// directory and points CX_PATH at it, so bare file names resolve there. Tests call set(), which
// turns the returned string into a std::string, and then inspect the locale directly. This list
// collects the names passed to the fopen hook; it is global because the hook is a plain function
// without a context argument, and SetUp empties it.
std::vector<std::string> g_opened;
// The name is recorded before the open is tried, so failed attempts of a search show up too.
// Forwarding to cx_ext_fopen keeps the loading itself working.
FILE* recording_fopen(const char* name, const char* mode) {
  g_opened.push_back(name);
  return cx_ext_fopen(name, mode);
}

class SetLocale : public LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    lc = (dir / "lc").string();
    dir.write("lc/latin.lco", latin1_locale().text());
    dir.write("lc/default.lco", latin1_locale().text());
    LcoText t = latin1_locale();
    t.time = time_section("hebrew");
    dir.write("lc/hebrew.lco", t.text());
    // Start again from the plain text; otherwise the cp1252 file would carry the Hebrew time
    // section as well as the other code set.
    t = latin1_locale();
    t.codeset = "cp1252";
    dir.write("lc/cp1252.lco", t.text());
    dir.write("lc/en_us/0333.lco", latin1_locale().text());
    env.set("CX_PATH", lc);
    g_opened.clear();
  }
  cx_locale* fresh() {
    cx_locale* loc = nullptr;
    EXPECT_EQ(cx_create_null_locale_4(&loc), 0);
    owned.push_back(loc);
    return loc;
  }
  // The returned string belongs to the caller and is destroyed after copying. A null result
  // becomes "<null>", which keeps a failure apart from the empty name that a null locale reports.
  std::string set(cx_locale* loc, int cat, const char* spec) {
    char* r = cx_setlocale_4(loc, cat, spec);
    if (!r) return "<null>";
    std::string s = r;
    cx_destroystring(r);
    return s;
  }
  std::string lc;
};

TEST_F(SetLocale, ReportOnANullLocale) {
  cx_locale* loc = fresh();
  EXPECT_EQ(set(loc, 1, nullptr),
            "CX_CTYPE =  ; CX_COLLATE =  ; CX_NUMERIC =  ; CX_MONETARY =  ; CX_TIME =  ; "
            "CX_MESSAGES =  ; ");
  EXPECT_EQ(set(loc, 6, nullptr), "");
}

TEST_F(SetLocale, OneFileForEveryCategory) {
  cx_locale* loc = fresh();
  EXPECT_EQ(set(loc, 1, "latin.lco"),
            "CX_CTYPE = latin.lco ; CX_COLLATE = latin.lco ; CX_NUMERIC = latin.lco ; "
            "CX_MONETARY = latin.lco ; CX_TIME = latin.lco ; CX_MESSAGES = latin.lco ; ");
  EXPECT_EQ(loc->error, 0);
  EXPECT_EQ(loc->single_byte, 1);
  EXPECT_EQ(loc->mbscoll, _cx_im_mbscoll);
  EXPECT_EQ(loc->mbscoll(loc, "a", "b"), -1);
  EXPECT_STREQ(loc->cs_name[CX_CAT_INDEX(CX_LC_TIME)], "8859-1");
  EXPECT_EQ(loc->w_file_name[0][0], static_cast<cx_wchar>('l'));
  // The long text that setlocale reports loads the same files again.
  std::string report = set(loc, 1, nullptr);
  cx_locale* again = fresh();
  EXPECT_EQ(set(again, 1, report.c_str()), report);
}

TEST_F(SetLocale, KeywordSpecificationsAndTheRest) {
  cx_locale* loc = fresh();
  set(loc, 1, "latin.lco");
  // Category 6 is the time category: its entry is picked out of the keyword text, and the result
  // is the bare file name, not the keyword form.
  EXPECT_EQ(set(loc, 6, "CX_TIME = hebrew.lco"), "hebrew.lco");
  EXPECT_EQ(loc->time.calendar, 2);
  // Other categories take the whole text as their file name.
  EXPECT_EQ(set(loc, 1, "CX_TIME = hebrew.lco"), "<null>");
  EXPECT_EQ(loc->error, CX_E_NOFILE);
}

TEST_F(SetLocale, EnvironmentAndNative) {
  env.set("CX_TIME", "hebrew.lco");
  env.set("CX_LANG", "latin.lco");
  cx_locale* loc = fresh();
  // An empty specification asks the environment. CX_TIME decides its own category, and CX_LANG
  // fills in those without a variable, such as CX_CTYPE.
  EXPECT_NE(set(loc, 1, ""), "<null>");
  EXPECT_STREQ(loc->file_name[CX_CAT_INDEX(CX_LC_TIME)], "hebrew.lco");
  EXPECT_STREQ(loc->file_name[CX_CAT_INDEX(CX_LC_CTYPE)], "latin.lco");
  // CX_ALL wins over both variables, although CX_TIME still names hebrew.lco. The locale records
  // the name "native" while its data comes from default.lco.
  env.set("CX_ALL", "native");
  loc = fresh();
  EXPECT_NE(set(loc, 1, ""), "<null>");
  EXPECT_STREQ(loc->file_name[CX_CAT_INDEX(CX_LC_TIME)], "native");
  EXPECT_EQ(loc->time.calendar, 1);  // default.lco's gregorian
}

TEST_F(SetLocale, CategoryInAnotherCodeSetFailsAndStaysNull) {
  cx_locale* loc = fresh();
  set(loc, 1, "latin.lco");
  EXPECT_EQ(set(loc, CX_LC_TIME, "cp1252.lco"), "<null>");
  EXPECT_EQ(loc->error, CX_E_CSDIFF);
  // The time data that latin.lco had supplied is not restored after the failure: the category ends
  // up empty, with no months and no file name.
  EXPECT_EQ(loc->time.mon_count, 0);
  EXPECT_EQ(loc->time.mon, nullptr);
  EXPECT_STREQ(loc->file_name[CX_CAT_INDEX(CX_LC_TIME)], "");
  EXPECT_EQ(loc->mbscoll(loc, "a", "b"), -1);  // the rest still works
}

TEST_F(SetLocale, ArgumentLimits) {
  cx_locale* loc = fresh();
  std::string longspec(312, 'x');
  EXPECT_EQ(set(loc, 1, longspec.c_str()), "<null>");
  EXPECT_EQ(loc->error, CX_E_INVAL);
  loc->error = 0;
  EXPECT_EQ(set(loc, 8, "latin.lco"), "<null>");
  EXPECT_EQ(loc->error, CX_E_INVAL);
  loc->error = 0;
  std::string longname(40, 'n');
  EXPECT_EQ(set(loc, 2, longname.c_str()), "<null>");  // cannot be recorded
  EXPECT_NE(loc->error, 0);
}

TEST_F(SetLocale, SharedLocalesAreCountedAndFreedOnce) {
  env.set("CSXDEBUG", "on");
  testing::internal::CaptureStdout();
  cx_locale *a = nullptr, *b = nullptr;
  ASSERT_EQ(cx_lc_load(&a, "en_US.8859-1", registry.c_str(), nullptr), 0);
  ASSERT_EQ(cx_lc_load(&b, "en_US.8859-1", registry.c_str(), nullptr), 0);
  // The same specification yields the same object, so the second load only raises the count. Its
  // data must stay usable until the second unload.
  EXPECT_EQ(a, b);
  EXPECT_EQ(cx_lc_refcount(a), 2);
  EXPECT_EQ(a->mbscoll(a, "b", "a"), 1);
  cx_lc_unload(a);
  EXPECT_EQ(cx_lc_refcount(a), 1);
  cx_lc_unload(b);
  EXPECT_EQ(cx_lc_refcount(b), 0);
  std::string out = testing::internal::GetCapturedStdout();
  // The debug trace goes to stdout, hence the capture around the loads. One "freeing locale" line
  // and no second one shows that two unloads free the object once.
  size_t first = out.find("freeing locale 0x");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("freeing locale", first + 1), std::string::npos);
  // The search tried the file-name form under CX_PATH.
  EXPECT_NE(out.find("Opened: " + lc + "\\en_us\\0333.lco"), std::string::npos) << out;
}

TEST_F(SetLocale, UnloadIgnoresLocalesOutsideTheList) {
  cx_locale* loc = nullptr;
  ASSERT_EQ(cx_createlocale_4(&loc), 0);
  owned.push_back(loc);
  cx_lc_unload(loc);
  EXPECT_EQ(loc->single_byte, 1);  // still alive
  cx_lc_unload(nullptr);
  // These two are named objects, not allocated ones, so releasing them must do nothing. The test
  // passes by getting through the calls.
  cx_lc_unload(&cx_nofile_locale);
  cx_free_nonshared_loc(&cx_nomem_locale);
}

TEST_F(SetLocale, CopyCategories) {
  cx_locale* src = fresh();
  set(src, 1, "latin.lco");
  cx_locale* dst = nullptr;
  // Created directly instead of through fresh(), because the test releases this locale itself and
  // it must not be in owned as well.
  ASSERT_EQ(cx_create_null_locale_4(&dst), 0);
  // A copy needs a filled source category and an empty destination category. Here the source is a
  // null locale; further down the destination already has its time data, which gives the other
  // error.
  EXPECT_EQ(cx_copy_cat(dst, fresh(), CX_LC_TIME), -1);
  EXPECT_EQ(dst->error, CX_E_COPYSRC);
  dst->error = 0;
  ASSERT_EQ(cx_copy_cat(dst, src, CX_LC_ALL), 0);
  EXPECT_EQ(dst->single_byte, 1);
  EXPECT_EQ(dst->mbscoll(dst, "a", "b"), -1);
  EXPECT_STREQ(dst->time.mon[0], "January");
  EXPECT_STREQ(dst->lconv.decimal_point, ".");
  // This compares the pointers, not the text: both point to ".", but at different addresses.
  EXPECT_NE(dst->lconv.decimal_point, src->lconv.decimal_point);  // its own copy
  EXPECT_EQ(cx_copy_cat(dst, src, CX_LC_TIME), -1);
  EXPECT_EQ(dst->error, CX_E_COPYDST);
  // Releasing the copy leaves the source's data alone.
  cx_free_nonshared_loc(dst);
  EXPECT_STREQ(src->time.mon[0], "January");
  EXPECT_EQ(src->mbscoll(src, "b", "a"), 1);
}

// A copy holds on to what it borrows: releasing the source first (or one
// of its categories, or the copy in the middle of a chain) leaves every
// other locale with whole data.
TEST_F(SetLocale, CopiesOutliveTheirSource) {
  auto make = [&](bool load) {
    cx_locale* loc = nullptr;
    EXPECT_EQ(cx_create_null_locale_4(&loc), 0);
    if (load) set(loc, 1, "latin.lco");
    return loc;
  };
  auto works = [&](cx_locale* loc) {
    EXPECT_EQ(loc->mbscoll(loc, "a", "b"), -1);
    EXPECT_STREQ(loc->time.mon[0], "January");
    EXPECT_STREQ(loc->lconv.decimal_point, ".");
    cx_wchar w[8] = {};
    EXPECT_EQ(cx_mbstowcs(loc, w, "ab", 8), 2);
  };
  // b borrows through a, so the chain is src, a, b. Order 0 releases it from the source end, order
  // 1 takes the middle out first, and order 2 replaces the source's time data while both copies
  // are alive. After each step the locales still alive must pass works().
  for (int order = 0; order < 3; order++) {
    SCOPED_TRACE(order);
    cx_locale* src = make(true);
    cx_locale* a = make(false);
    cx_locale* b = make(false);
    ASSERT_EQ(cx_copy_cat(a, src, CX_LC_ALL), 0);
    ASSERT_EQ(cx_copy_cat(b, a, CX_LC_ALL), 0);  // a copy of a copy
    if (order == 0) {
      cx_free_nonshared_loc(src);
      works(a);
      works(b);
      cx_free_nonshared_loc(a);
      works(b);
      cx_free_nonshared_loc(b);
    } else if (order == 1) {
      cx_free_nonshared_loc(a);
      cx_free_nonshared_loc(src);
      works(b);
      cx_free_nonshared_loc(b);
    } else {
      // The source reloads a category while copies borrow it.
      set(src, CX_LC_TIME, "hebrew.lco");
      works(a);
      works(b);
      cx_free_nonshared_loc(src);
      cx_free_nonshared_loc(b);
      works(a);
      cx_free_nonshared_loc(a);
    }
  }
  // A shared locale unloaded before its copy.
  cx_locale* shared = nullptr;
  ASSERT_EQ(cx_lc_load(&shared, "latin.lco", registry.c_str(), nullptr), 0);
  cx_locale* copy = make(false);
  ASSERT_EQ(cx_copy_cat(copy, shared, CX_LC_ALL), 0);
  // The locale was loaded once, so this unload drops the last reference, and the copy alone has to
  // keep the data alive.
  cx_lc_unload(shared);
  works(copy);
  cx_free_nonshared_loc(copy);
}

TEST_F(SetLocale, SearchOrderThroughTheFopenHook) {
  int err = 0;
  cx_setextfunc(&err, CX_HOOK_FOPEN, reinterpret_cast<cx_ext_fn>(recording_fopen));
  env.set("CX_PATH", (dir / "a").string() + ";" + lc);
  cx_locale* loc = fresh();
  EXPECT_NE(set(loc, CX_LC_CTYPE, "latin.lco"), "<null>");
  // The semicolon separates directories, tried from left to right. The file is not in the first
  // one, so its failed open is recorded before the successful one.
  ASSERT_EQ(g_opened.size(), 2u);
  EXPECT_EQ(g_opened[0], (dir / "a").string() + "\\latin.lco");
  EXPECT_EQ(g_opened[1], lc + "\\latin.lco");
  // A directory given to the engine is used exactly, without search.
  g_opened.clear();
  char* r = cx_setlocale_dir(loc, CX_LC_COLLATE, "latin.lco", lc.c_str());
  ASSERT_NE(r, nullptr);
  cx_destroystring(r);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], lc + "\\latin.lco");
}

}  // namespace
}  // namespace cxtest
