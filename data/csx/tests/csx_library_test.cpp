// The generated data through the locale library itself: every shipped
// locale and every fixture loads with no error and answers as its sources
// say, and each malformed fixture fails with the error its MANIFEST line
// names.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "data/csx/tests/csx_checker.h"
#include "data/csx/tests/csx_test_util.h"
#include "locale/cx_categories.h"
#include "locale/cx_ctype.h"
#include "locale/cx_hooks.h"
#include "locale/cx_locale.h"
#include "locale/cx_registry.h"
#include "locale/cx_setlocale.h"
#include "tests/support/scoped_env.h"

using namespace csxtest;

namespace {

// Loads locales through the library and checks its answers against literal values, against
// bad/MANIFEST and against the independent checker. Without an override the library finds the
// installed data; tests that need the fixtures set QUELMARADIR before they load. Loaded ties a
// locale to a scope, so most tests load, check the error field and then query the locale through
// the cx_ calls. The last test runs both collation implementations over the same file and compares
// them pair by pair.
struct Shipped {
  const char* spec;
  const char* codeset;
  int mb_max;
  const char* text;   // in the locale's code set
  const char* upper;  // the same text upper-cased
  int chars;          // characters in text
};

// The first two rows name one locale in two ways, and both must report the code set 8859-1. The
// character count differs from the byte count in multibyte rows: the sjis text is two characters
// of two bytes, a space and a letter, so 4 characters in 6 bytes.
const Shipped kShipped[] = {
    {"en_US.8859-1", "8859-1", 1, "caf\xE9 ok", "CAF\xC9 OK", 7},
    {"en_US.819", "8859-1", 1, "caf\xE9 ok", "CAF\xC9 OK", 7},
    {"en_US.cp1252", "cp1252", 1, "caf\xE9 \x9A", "CAF\xC9 \x8A", 6},
    {"en_US.utf8", "utf8", 4, "caf\xC3\xA9 \xC5\xA1", "CAF\xC3\x89 \xC5\xA0", 6},
    {"ja_JP.sjis", "sjis", 2, "\x93\xFA\x96\x7B a", "\x93\xFA\x96\x7B A", 4},
    {"ja_JP.ujis", "ujis", 3, "\xC6\xFC\xCB\xDC a", "\xC6\xFC\xCB\xDC A", 4},
    {"th_TH.thai620", "thai620", 1, "\xA1\xE0\xA2 a", "\xA1\xE0\xA2 A", 5},
};

struct Loaded {
  cx_locale* loc = nullptr;
  // The result of the load is dropped, so a test must look at loc and loc->error before it uses
  // the locale.
  explicit Loaded(const char* spec) { cx_lc_load(&loc, spec, nullptr, nullptr); }
  ~Loaded() {
    // A locale that still has references is given back through unload. Everything else goes to
    // destroy, including a loc that the load left null.
    if (loc && cx_lc_refcount(loc) > 0) {
      cx_lc_unload(loc);
    } else {
      cx_destroy_locale(loc);
    }
  }
};

}  // namespace

TEST(LibraryLoad, EveryShippedLocaleLoadsAndAnswersAsItsSourcesSay) {
  for (const Shipped& s : kShipped) {
    SCOPED_TRACE(s.spec);
    Loaded l(s.spec);
    ASSERT_NE(l.loc, nullptr);
    ASSERT_EQ(l.loc->error, 0);
    EXPECT_STREQ(l.loc->cs_name[0], s.codeset);
    EXPECT_EQ(cx_mb_loc_max(l.loc), s.mb_max);
    EXPECT_EQ(l.loc->single_byte, s.mb_max == 1 ? 1 : 0);
    char upper[64] = {};
    // The result is the length in bytes without the terminator: 8 for the utf8 row, though its
    // text has 6 characters.
    EXPECT_EQ(cx_tombsupper(l.loc, upper, s.text), static_cast<int>(std::strlen(s.upper)));
    EXPECT_STREQ(upper, s.upper);
    if (s.mb_max > 1) {
      EXPECT_EQ(_cx_im_mbslen(l.loc, s.text), s.chars);
    }
    // The class is looked up by name, and a zero result means the locale does not define it; only
    // the multibyte locales do.
    EXPECT_EQ(cx_ctype(l.loc, "full_width") != 0, s.mb_max > 1);
    ASSERT_NE(l.loc->mbscoll, nullptr);
    EXPECT_LT(l.loc->mbscoll(l.loc, "abc", "abd"), 0);
    EXPECT_GT(l.loc->mbscoll(l.loc, "b", "a"), 0);
    EXPECT_EQ(l.loc->mbscoll(l.loc, s.text, s.text), 0);
    EXPECT_NE(cx_nl_langinfo(l.loc, 61), nullptr);
    EXPECT_NE(std::strstr(cx_nl_langinfo(l.loc, 61), "%Y"), nullptr) << "four-digit year";
  }
}

TEST(LibraryLoad, DefaultToolLocaleHasItsMoneyAndDates) {
  Loaded l("en_US.819");
  ASSERT_EQ(l.loc->error, 0);
  cx_lconv* lc = cx_localeconv(l.loc);
  EXPECT_STREQ(lc->currency_symbol, "$");
  // The trailing space belongs to the value: the fourth character of int_curr_symbol separates the
  // currency code from the amount.
  EXPECT_STREQ(lc->int_curr_symbol, "USD ");
  EXPECT_STREQ(lc->mon_decimal_point, ".");
  EXPECT_EQ(lc->frac_digits, 2);
  EXPECT_EQ(lc->p_cs_precedes, 1);
  EXPECT_EQ(lc->n_sign_posn, 1);
  EXPECT_STREQ(cx_nl_langinfo(l.loc, 61), "%m/%d/%Y");
  EXPECT_STREQ(cx_nl_langinfo(l.loc, 15), "January");
  EXPECT_STREQ(cx_nl_langinfo(l.loc, 73), "gregorian\n");
  // By byte value B (42) would come before a (61), so this fails if the locale falls back to code
  // order.
  EXPECT_LT(l.loc->mbscoll(l.loc, "a", "B"), 0) << "letters before case";
  EXPECT_LT(l.loc->mbscoll(l.loc, "\xE9", "f"), 0) << "e acute with the e's";
}

TEST(LibraryLoad, DefaultLcoLoads) {
  cx_locale* loc = nullptr;
  ASSERT_EQ(cx_createlocale_4(&loc), 0);
  EXPECT_EQ(loc->error, 0);
  EXPECT_STREQ(loc->cs_name[0], "8859-1");
  EXPECT_LT(loc->mbscoll(loc, "B", "a"), 0) << "the POSIX locale sorts by code";
  // This locale was not obtained through cx_lc_load, so it is destroyed directly instead of being
  // held by Loaded.
  cx_destroy_locale(loc);
}

TEST(LibraryLoad, InstalledRegistryGivesTheNumbers) {
  int err = 0;
  EXPECT_EQ(cx_cache_registry(&err, nullptr), 0) << err;
  EXPECT_EQ(cx_cs_name2cs_num(&err, "utf8", nullptr), 57372u);
  // The name is given in capitals to show that the look-up ignores case.
  EXPECT_EQ(cx_cs_name2cs_num(&err, "THAI620", nullptr), 57373u);
  EXPECT_EQ(cx_cs_name2cs_num(&err, "qa-unix-big5", nullptr), 57387u);
  // Dropping the cache makes the next call find the same name without it.
  cx_free_registry_cache();
  EXPECT_EQ(cx_cs_name2cs_num(&err, "qa-unix-big5", nullptr), 57387u) << "read from the file";
}

TEST(LibraryLoad, EveryFixtureLoads) {
  // Must come before the first load, since the specs below with @ name locales of the fixture
  // tree.
  tqtest::ScopedEnv env("QUELMARADIR", fixtures_root());
  struct Fixture {
    const char* spec;
    int item;
    const char* text;
  };
  // Item 0 means that loading is the whole check. Item 15 is January in the test above, so item
  // 27, twelve further on, is the thirteenth month.
  for (const Fixture& f :
       {Fixture{"en_US.8859-1@coll", 0, nullptr}, Fixture{"en_US.8859-1@era", 66, nullptr},
        Fixture{"en_US.8859-1@m13", 27, "Month13"}, Fixture{"en_US.8859-1@hebr", 73, "hebrew\n"},
        Fixture{"en_US.8859-1@isla", 73, "islamic\n"}, Fixture{"en_US.8859-1@nomo", 0, nullptr},
        Fixture{"en_US.8859-1@g15", 0, nullptr}, Fixture{"ja_JP.unicode", 0, nullptr},
        Fixture{"th_TH.thai620", 0, nullptr}, Fixture{"en_US.cp1252", 0, nullptr}}) {
    SCOPED_TRACE(f.spec);
    Loaded l(f.spec);
    ASSERT_NE(l.loc, nullptr);
    ASSERT_EQ(l.loc->error, 0);
    if (f.item) {
      EXPECT_NE(cx_nl_langinfo(l.loc, f.item), nullptr);
    }
    if (f.text) {
      EXPECT_STREQ(cx_nl_langinfo(l.loc, f.item), f.text);
    }
  }
  Loaded nomo("en_US.8859-1@nomo");
  // The checker reads this locale's monetary numbers as 2147483647, but localeconv has only a char
  // for each, and there 127 (CHAR_MAX) means that no value is available.
  EXPECT_EQ(cx_localeconv(nomo.loc)->int_frac_digits, 127);
  EXPECT_EQ(cx_localeconv(nomo.loc)->n_sign_posn, 127);
  Loaded g15("en_US.8859-1@g15");
  ASSERT_NE(cx_localeconv(g15.loc)->grouping, nullptr);
  // Each group size is one char and a zero ends the string, so the length is the number of groups.
  EXPECT_EQ(std::strlen(cx_localeconv(g15.loc)->grouping), 15u);
  Loaded two("ja_JP.unicode");
  EXPECT_EQ(cx_mb_loc_min(two.loc), 2);
  EXPECT_NE(cx_ctype(two.loc, "full_width"), 0u);
  EXPECT_NE(_cx_im_iswctype(two.loc, 0x4E00, cx_ctype(two.loc, "full_width")), 0u);
  Loaded coll("en_US.8859-1@coll");
  EXPECT_LT(coll.loc->mbscoll(coll.loc, "cote", "c\xF4te"), 0);
  EXPECT_LT(coll.loc->mbscoll(coll.loc, "c\xF4te", "cot\xE9"), 0) << "accents read backward";
  EXPECT_LT(coll.loc->mbscoll(coll.loc, "cz", "ch"), 0);
  EXPECT_EQ(coll.loc->mbscoll(coll.loc, "co-op", "coop"), 0);
}

TEST(LibraryLoad, MalformedFixturesFailWithTheirManifestErrors) {
  std::string bad = fixtures_root() + "/bad/";
  std::istringstream manifest(csxcheck::read_file(bad + "MANIFEST"));
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string file, error;
    f >> file >> error;
    // Only locale files can go through cx_setlocale_dir; the other malformed files are left to the
    // checker's own test.
    if (!file.ends_with(".lco")) continue;
    SCOPED_TRACE(line);
    cx_locale* loc = nullptr;
    // A fresh locale for each line keeps the error of one file from being taken for the error of
    // the next.
    ASSERT_EQ(cx_create_null_locale_4(&loc), 0);
    char* r = cx_setlocale_dir(loc, 1, file.c_str(), bad.c_str());
    EXPECT_EQ(r, nullptr);
    if (r) cx_destroystring(r);
    // As in the checker's test, "fail" accepts any error, and a number must match exactly.
    if (error == "fail") {
      EXPECT_NE(loc->error, 0);
    } else {
      EXPECT_EQ(std::to_string(loc->error), error);
    }
    cx_destroy_locale(loc);
  }
}

TEST(LibraryLoad, LibraryAndCheckerAgreeOnTheOrderOfWords) {
  // All 32 words are compared with each other in both orders and with themselves, 1024 pairs for
  // each locale, so a result that is not symmetric shows up too.
  const std::vector<std::string> latin1 = {
      "",           " ",   "-",    "a",     "A",    "\xE1", "\xC1",    "ab",
      "aB",         "a-b", "ae",   "\xE6",  "\xC6", "af",   "c",       "\xE7",
      "ch",         "Ch",  "cz",   "co-op", "coop", "cote", "c\xF4te", "cot\xE9",
      "c\xF4t\xE9", "ss",  "\xDF", "z",     "\xFE", "\x7F", "1",       "\xB9"};
  struct Case {
    const char* spec;
    const char* root;
  };
  for (const Case& c : {Case{"en_US.8859-1", nullptr}, Case{"en_US.cp1252", nullptr},
                        Case{"en_US.8859-1@coll", "fixtures"}}) {
    SCOPED_TRACE(c.spec);
    tqtest::ScopedEnv env;
    // The checker must read the very file the library loads, so the root set in the environment
    // also starts the path built below.
    std::string root = c.root ? fixtures_root() : std::string(TQ_DIST_DIR);
    env.set("QUELMARADIR", root);
    Loaded l(c.spec);
    ASSERT_EQ(l.loc->error, 0);
    std::string file =
        root + "/csx/lc11/en_us/" +
        (c.root ? "0333coll.lco" : (std::strstr(c.spec, "cp1252") ? "04e4.lco" : "0333.lco"));
    auto lco = load_lco(file);
    for (const auto& a : latin1)
      for (const auto& b : latin1) {
        int lib = l.loc->mbscoll(l.loc, a.c_str(), b.c_str());
        int chk = csxcheck::collate_compare(lco, a, b);
        // Only the sign of the library's result has meaning, so it is reduced to -1, 0 or 1, the
        // form collate_compare returns.
        EXPECT_EQ((lib > 0) - (lib < 0), chk) << "\"" << a << "\" vs \"" << b << "\"";
      }
  }
}
