// The client locale set-up over a stand-in locale library: the choice of
// the client and database locales, the conversion objects, the statuses,
// and the conversion helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/env.h"
#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/msg.h"
#include "base/thread_status.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using tqtest::ScopedEnv;
using tqtest::TempDir;

namespace {

// Stands in for both the opaque locale and the opaque conversion object. The tests only cast its
// address and compare pointers, which is enough to tell which object the set-up kept.
struct fake_object {
  int error_cell;
  std::string name;
};

// Each text passed to fake_load is recorded here in call order, with " (os)" added when the
// operating system's locale was asked for. Tests check the sequence as well as the number of
// loads.
std::vector<std::string> loads;
std::vector<std::pair<std::string, std::string>> cv_loads;
// Starts at a value that loc_ensure is not expected to return, so a 0 found here proves that the
// nested call in fake_load took place.
int ensure_inside_load = -99;
fake_object locale_obj{0, "loc"};
fake_object cv_a{0, "to-db"};
fake_object cv_b{0, "to-client"};

// Names must match exactly. xx_YY.utf8 has files here although fake_codeset knows no number for
// it, which lets a test get past the locale and fail on the code set.
bool has_file(const std::string& n) {
  return n == "en_US.819" || n == "en_US.8859-1" || n == "de_DE.1252" || n == "xx_YY.utf8";
}

// A composed category text, recognised by CX_CTYPE, is accepted without checking the names inside
// it and marks all six categories as not read from a file. A plain name must be one that has_file
// knows and marks them as read from a file. force_os changes only what is recorded, so an unknown
// name fails on both attempts.
int fake_load(const char* text, int force_os, cx_locale** out, int from_file[6]) {
  loads.push_back(std::string(text) + (force_os ? " (os)" : ""));
  // Calls back into the set-up while it is still running. The inner call must return at once
  // instead of starting another load, or the two would recurse without end.
  ensure_inside_load = loc_ensure();
  std::string t = text;
  if (t.find("CX_CTYPE") != std::string::npos || has_file(t)) {
    for (int i = 0; i < 6; i++) from_file[i] = t.find("CX_CTYPE") == std::string::npos ? 1 : 0;
    *out = reinterpret_cast<cx_locale*>(&locale_obj);
    return 0;
  }
  return 8;  // no such locale files, also not from the operating system
}

// Only the long default name has a different short form; other names are copied as they are.
int fake_short(const char* name, char* out, size_t size) {
  std::string n = name;
  if (n == "en_US.8859-1") n = "en_US.819";
  snprintf(out, size, "%s", n.c_str());
  return 0;
}

// Matches by substring, so "819" and "8859-1" give the same number. The set-up can therefore find
// two differently spelled locales to have equal code sets.
int fake_codeset(const char* spec, unsigned* number) {
  std::string s = spec;
  if (s.find("819") != std::string::npos || s.find("8859-1") != std::string::npos) {
    *number = 819;
    return 0;
  }
  if (s.find("1252") != std::string::npos) {
    *number = 1252;
    return 0;
  }
  return -1;
}

int fake_cv_load(const char* a, const char* b, cx_cv_object** out) {
  // The pair is recorded before the object is chosen, so the size is 1 on the first load, which
  // gets cv_a, and larger afterwards, which gets cv_b. This relies on SetUp clearing the vector.
  cv_loads.emplace_back(a, b);
  *out = reinterpret_cast<cx_cv_object*>(cv_loads.size() == 1 ? &cv_a : &cv_b);
  return 0;
}

// Upper-cases; '!' is not a character of the target code set.
int fake_convert(cx_cv_object*, const char* in, size_t n, char* out, size_t size, size_t* used,
                 size_t* written) {
  // Returns 0 when all input is converted, 1 at a character that cannot be converted and 14 when
  // the output is full. One byte in gives one byte out, so used and written are equal on each path
  // and both stop before the byte that caused the return.
  size_t i = 0;
  for (; i < n; i++) {
    // Tested before the size, so a '!' that falls just beyond a full buffer is reported as a bad
    // character and not as lack of space.
    if (in[i] == '!') {
      *used = i;
      *written = i;
      return 1;
    }
    if (i >= size) {
      *used = i;
      *written = i;
      return 14;
    }
    out[i] = static_cast<char>(toupper(static_cast<unsigned char>(in[i])));
  }
  *used = n;
  *written = n;
  return 0;
}

// A growth factor larger than fake_convert needs, since that keeps the length unchanged. An
// estimated length can then be told from a measured one.
double fake_growth(cx_cv_object*) { return 2.0; }

// The initialiser is positional, so its order must follow the members of loc_backend. Inserting a
// member there shifts the entries after it.
const loc_backend kFake = {nullptr,      fake_load,    nullptr, nullptr,      fake_short,
                           fake_codeset, fake_cv_load, nullptr, fake_convert, fake_growth,
                           nullptr,      nullptr,      nullptr, nullptr,      nullptr};

// Each test starts with the locale variables unset, empty load records and a fresh set-up over
// kFake, then sets only the variables it is about before calling loc_ensure.
struct LocaleSetup : ::testing::Test {
  TempDir dir{"tqloc"};
  ScopedEnv env;
  void SetUp() override {
    env.set("QUELMARADIR", dir.str()).set("HOME", dir.str());
    for (const char* n : {"CLIENT_LOCALE", "DB_LOCALE", "DBNLS", "LANG", "LC_CTYPE", "LC_COLLATE",
                          "LC_NUMERIC", "LC_MONETARY", "LC_TIME", "DBLANG"})
      env.unset(n);
    loads.clear();
    cv_loads.clear();
    // The set-up is reset before the backend is exchanged, here and in TearDown, so that no state
    // made through one backend is kept under another.
    loc_reset_for_test();
    loc_set_backend(&kFake);
    env_reset();
  }
  void TearDown() override {
    loc_reset_for_test();
    loc_set_backend(nullptr);
  }
};

}  // namespace

TEST_F(LocaleSetup, DefaultsWithoutAnySetting) {
  ASSERT_EQ(loc_ensure(), 0);
  // The load uses the short name, while the environment receives the long form en_US.8859-1.
  EXPECT_EQ(loads, std::vector<std::string>{"en_US.819"});
  EXPECT_STREQ(getenv("CLIENT_LOCALE"), "en_US.8859-1");
  EXPECT_STREQ(loc_category_name(0), "en_US.819");
  // DB_LOCALE is put only when CLIENT_LOCALE was set by the user; a default client locale leaves
  // it unset.
  EXPECT_EQ(getenv("DB_LOCALE"), nullptr);
  EXPECT_TRUE(cv_loads.empty());
  EXPECT_EQ(loc_cv_client_to_db(), nullptr);
  EXPECT_EQ(loc_client_locale(), reinterpret_cast<cx_locale*>(&locale_obj));
  EXPECT_EQ(loc_status_get(), 0);
  // A call made during the set-up returned 0; a second one does nothing.
  EXPECT_EQ(ensure_inside_load, 0);
  EXPECT_EQ(loc_ensure(), 0);
  EXPECT_EQ(loads.size(), 1u);
}

TEST_F(LocaleSetup, TwoLocalesOfDifferentCodeSetsLoadBothConversions) {
  env.set("CLIENT_LOCALE", "en_US.8859-1").set("DB_LOCALE", "de_DE.1252");
  ASSERT_EQ(loc_ensure(), 0);
  EXPECT_STREQ(loc_category_name(0), "en_US.819");
  ASSERT_EQ(cv_loads.size(), 2u);
  // The database locale comes first in the pair whose object becomes client-to-database, so the
  // target is the first argument and the source the second. The other direction swaps them.
  EXPECT_EQ(cv_loads[0], (std::pair<std::string, std::string>{"de_DE.1252", "en_US.819"}));
  EXPECT_EQ(cv_loads[1], (std::pair<std::string, std::string>{"en_US.819", "de_DE.1252"}));
  EXPECT_EQ(loc_cv_client_to_db(), reinterpret_cast<cx_cv_object*>(&cv_a));
  EXPECT_EQ(loc_cv_db_to_client(), reinterpret_cast<cx_cv_object*>(&cv_b));
}

// The names differ but both have code set number 819. The comparison is by number, so no
// conversion object is loaded.
TEST_F(LocaleSetup, EqualCodeSetsNeedNoConversion) {
  env.set("CLIENT_LOCALE", "en_US.8859-1").set("DB_LOCALE", "en_US.819");
  ASSERT_EQ(loc_ensure(), 0);
  EXPECT_TRUE(cv_loads.empty());
}

TEST_F(LocaleSetup, UnknownDatabaseCodeSetIsALocaleError) {
  env.set("CLIENT_LOCALE", "en_US.8859-1").set("DB_LOCALE", "xx_YY.utf8");
  // The return value names the step that failed, opening the conversion, and the status record
  // holds its cause, the unknown code set.
  EXPECT_EQ(loc_ensure(), LOC_ERR_CVO_OPEN);
  EXPECT_EQ(loc_status_get(), LOC_ERR_UNKNOWN_CODESET);
  EXPECT_TRUE(cv_loads.empty());
  // A failed set-up is tried again on the next call.
  env.set("DB_LOCALE", "en_US.819");
  EXPECT_EQ(loc_ensure(), 0);
}

TEST_F(LocaleSetup, ClientLocaleWithoutDbLocalePutsTheShortName) {
  env.set("CLIENT_LOCALE", "en_US.8859-1");
  ASSERT_EQ(loc_ensure(), 0);
  EXPECT_STREQ(getenv("DB_LOCALE"), "en_US.819");
}

// The name is tried first from the installed files and then with force_os set. Only when both
// attempts fail does the set-up give LOC_ERR_LOAD.
TEST_F(LocaleSetup, LocaleWithoutFilesFallsBackToTheSystemThenFails) {
  TempDir tree;
  env.set("CLIENT_LOCALE", "nope");
  EXPECT_EQ(loc_ensure(), LOC_ERR_LOAD);
  EXPECT_EQ(loads, (std::vector<std::string>{"nope", "nope (os)"}));
  // The message lookup reports the set-up's failure with the built-in text.
  char buf[80];
  EXPECT_EQ(msg_get(19001, buf, sizeof buf), LOC_ERR_LOAD);
  EXPECT_STREQ(buf, "Unable to load locale categories.");
  // Six letters and the terminator fit exactly. The text is cut, but the status stays the set-up's
  // failure and does not turn into a truncation code.
  char small[7];
  EXPECT_EQ(msg_get(19001, small, sizeof small), LOC_ERR_LOAD);
  EXPECT_STREQ(small, "Unable");
}

// All six categories go into a single load. Those without a variable of their own come out as
// en_US.819, which here is both the LC_CTYPE value and the short name of the default locale. The
// blanks and the final semicolon belong to the expected text.
TEST_F(LocaleSetup, NlsComposesTheCategoriesFromTheLcVariables) {
  env.set("DBNLS", "1").set("LC_CTYPE", "en_US.819").set("LC_TIME", "de_DE.1252");
  ASSERT_EQ(loc_ensure(), 0);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0],
            "CX_CTYPE = en_US.819 ; CX_COLLATE = en_US.819 ; CX_NUMERIC = en_US.819 ; CX_MONETARY "
            "= en_US.819 ; "
            "CX_TIME = de_DE.1252 ; CX_MESSAGES = en_US.819 ; ");
  EXPECT_EQ(loc_nls_in_force(), 1);
}

// The direction is reversed here: CLIENT_LOCALE decides, and its short name is written to the five
// LC_ variables.
TEST_F(LocaleSetup, ClientLocaleUnderNlsIsPutIntoTheLcVariables) {
  env.set("DBNLS", "2").set("CLIENT_LOCALE", "en_US.8859-1");
  ASSERT_EQ(loc_ensure(), 0);
  for (const char* n : {"LC_CTYPE", "LC_COLLATE", "LC_NUMERIC", "LC_MONETARY", "LC_TIME"})
    EXPECT_STREQ(getenv(n), "en_US.819") << n;
  // Under NLS the database locale is not put.
  EXPECT_EQ(getenv("DB_LOCALE"), nullptr);
}

// fake_convert upper-cases, so a value in capitals proves that it went through the conversion:
// "db" becomes "DB" and "dmy4" becomes "DMY4". The variable names are not converted.
TEST_F(LocaleSetup, DatabaseListIsConvertedUnderNls) {
  env.set("DBNLS", "1").set("CLIENT_LOCALE", "en_US.8859-1").set("DB_LOCALE", "de_DE.1252");
  env.set("DBDATE", "dmy4");
  ASSERT_EQ(loc_ensure(), 0);
  env_list list{};
  ASSERT_EQ(env_database_list(&list, "db"), 0);
  std::vector<std::pair<std::string, std::string>> got;
  for (int i = 0; i < list.count; i++) got.emplace_back(list.names[i], list.values[i]);
  env_list_free(&list);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"DBPATH", "DB"}));
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"DBDATE", "DMY4"}));
  // DB_LOCALE is looked for by name, because only the first two positions of the list are fixed by
  // this test.
  bool saw_db_locale = false;
  for (auto& p : got) {
    if (p.first == "DB_LOCALE") {
      saw_db_locale = true;
      EXPECT_EQ(p.second, "DE_DE.1252");
    }
  }
  EXPECT_TRUE(saw_db_locale);
  // A value that cannot be converted fails the list as a whole.
  env.set("DBDATE", "bad!");
  // The '!' cannot be converted. The list must come back empty, with a null values pointer, and
  // not partly filled.
  EXPECT_EQ(env_database_list(&list, "db"), -1);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.values, nullptr);
}

TEST(LocaleStatus, Mapping) {
  // The library statuses fall into three groups, -23101, -23102 and -23115 for the listed positive
  // values and -2, and -23110 for -1, -3 and -8. The last three rows show that other values pass
  // through unchanged, including one already in the -231xx range.
  struct Case {
    int in;
    int out;
  } cases[] = {{3, -23102},  {-2, -23102}, {8, -23101},  {9, -23101},     {11, -23101},
               {21, -23101}, {12, -23115}, {58, -23115}, {-1, -23110},    {-3, -23110},
               {-8, -23110}, {-9, -9},     {5, 5},       {-23104, -23104}};
  for (const auto& c : cases) EXPECT_EQ(loc_map_status(c.in), c.out) << c.in;
}

TEST(LocaleStatus, BadModeIsRefused) { EXPECT_EQ(loc_init(2), LOC_ERR_BAD_MODE); }

TEST(Conversion, HelpersThroughAConversionObject) {
  // This test does not use the fixture, so it installs the fake backend itself and must remove it
  // at the end.
  loc_set_backend(&kFake);
  cx_cv_object* cv = reinterpret_cast<cx_cv_object*>(&cv_a);
  char out[8];
  int full = 0;
  int len = 3;
  EXPECT_EQ(cv_convert_buffer(cv, "abc", &len, out, sizeof out, &full), 3);
  EXPECT_EQ(std::string(out, 3), "ABC");
  EXPECT_EQ(full, 0);
  // A null length means the whole string. A full buffer is not an error here: the four bytes that
  // fit are returned and full is set to 1.
  EXPECT_EQ(cv_convert_buffer(cv, "abcdefghij", nullptr, out, 4, &full), 4);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(cv_convert_buffer(cv, "a!c", nullptr, out, sizeof out, &full), -1);
  EXPECT_EQ(loc_status_get(), LOC_ERR_INVALID_CHAR);
  // An explicit length of zero is refused as a bad argument; it does not mean "measure the
  // string".
  int zero = 0;
  EXPECT_EQ(cv_convert_buffer(cv, "abc", &zero, out, sizeof out, &full), -1);
  EXPECT_EQ(loc_status_get(), LOC_ERR_BAD_ARGS);
  EXPECT_EQ(cv_convert_buffer(cv, nullptr, nullptr, out, sizeof out, &full), -1);
  EXPECT_EQ(cv_convert_buffer(cv, "abc", nullptr, out, 0, &full), -1);

  char* alloc = nullptr;
  // With a null length the terminator is converted and counted too: five letters give 6.
  EXPECT_EQ(cv_convert_alloc(cv, "hello", nullptr, &alloc), 6);
  EXPECT_STREQ(alloc, "HELLO");
  free(alloc);
  EXPECT_EQ(cv_convert_alloc(cv, "he!lo", nullptr, &alloc), -1);
  // The pointer must be null after a failure, since it still held the address of the block freed
  // above.
  EXPECT_EQ(alloc, nullptr);
  // Without a conversion object the return value is 0, yet a copy is allocated and the caller must
  // free it. Zero therefore does not mean that there is no result.
  EXPECT_EQ(cv_convert_alloc(nullptr, "copy", nullptr, &alloc), 0);
  EXPECT_STREQ(alloc, "copy");
  free(alloc);

  char text[16] = "inplace";
  EXPECT_EQ(cv_convert_inplace(cv, text, nullptr, sizeof text, &full), 8);
  EXPECT_STREQ(text, "INPLACE");

  EXPECT_EQ(cv_converted_length(nullptr, "abc", nullptr), 4);
  int five = 5;
  EXPECT_EQ(cv_converted_length(nullptr, "abcdef", &five), 5);
  int neg = -2;
  EXPECT_EQ(cv_converted_length(nullptr, "abc", &neg), -1);
  // The answer is the real converted size, 3 letters and the terminator, and not the 8 that the
  // growth factor of 2.0 would suggest.
  EXPECT_EQ(cv_converted_length(cv, "abc", nullptr), 4);

  // Starting from size 0 and a null pointer, the helper allocates the buffer itself. The caller
  // owns it and frees it.
  cv_grow_buffer gb{0, nullptr};
  EXPECT_EQ(cv_convert_growing(cv, "grow me", nullptr, &gb), 8);
  EXPECT_STREQ(gb.buffer, "GROW ME");
  EXPECT_GE(gb.size, 8);
  free(gb.buffer);

  // Without a conversion object the text is copied and 0 returned.
  EXPECT_EQ(cv_convert_buffer(nullptr, "xyz", nullptr, out, sizeof out, &full), 0);
  EXPECT_STREQ(out, "xyz");
  loc_set_backend(nullptr);
}

TEST(Conversion, HighBytes) {
  EXPECT_EQ(text_has_high_bytes("plain"), 0);
  EXPECT_EQ(text_has_high_bytes("caf\xe9"), 1);
  EXPECT_EQ(text_has_high_bytes(nullptr), 0);
}

// A DBDATE without month, day and year stops the set-up, and msg_get then reports that same status
// for an unrelated message number. Once the value is corrected, the next loc_ensure runs the
// set-up again and succeeds.
TEST_F(LocaleSetup, BadDateSettingEndsTheSetUp) {
  env.set("DBDATE", "XYZ");
  EXPECT_EQ(loc_ensure(), -1212);
  char buf[128];
  EXPECT_EQ(msg_get(19001, buf, sizeof buf), -1212);
  EXPECT_STREQ(buf, "Date conversion format must contain a month, day, and year component.");
  env.set("DBDATE", "MDY4/");
  EXPECT_EQ(loc_ensure(), 0);
}

// The set-up over the locale library and the installed locale data.
namespace {
// Same idea as LocaleSetup, but over the real library and the data below TQ_DIST_DIR. CX_PATH is
// unset as well, so that it cannot influence the result.
struct RealLocale : ::testing::Test {
  ScopedEnv env;
  void SetUp() override {
    for (const char* n : {"CLIENT_LOCALE", "DB_LOCALE", "DBNLS", "LANG", "LC_CTYPE", "LC_COLLATE",
                          "LC_NUMERIC", "LC_MONETARY", "LC_TIME", "DBLANG", "CX_PATH"})
      env.unset(n);
    env.set("QUELMARADIR", TQ_DIST_DIR);
    loc_reset_for_test();
    loc_set_backend(loc_library_backend());
    env_reset();
  }
  void TearDown() override { loc_reset_for_test(); }
};
}  // namespace

TEST_F(RealLocale, DefaultClientLocaleIsLoaded) {
  ASSERT_EQ(loc_ensure(), 0);
  EXPECT_NE(loc_client_locale(), nullptr);
  EXPECT_STREQ(loc_category_name(0), "en_US.819");
  EXPECT_EQ(loc_category_from_file(0), 1);
  EXPECT_STREQ(getenv("CLIENT_LOCALE"), "en_US.8859-1");
  EXPECT_EQ(loc_cv_client_to_db(), nullptr);
}

TEST_F(RealLocale, ClientLocaleNamesItsShortForm) {
  env.set("CLIENT_LOCALE", "en_US.8859-1");
  ASSERT_EQ(loc_ensure(), 0);
  EXPECT_STREQ(loc_category_name(0), "en_US.819");
  EXPECT_STREQ(getenv("DB_LOCALE"), "en_US.819");
}

TEST_F(RealLocale, TwoCodeSetsNeedBothConversionObjects) {
  env.set("CLIENT_LOCALE", "en_US.8859-1").set("DB_LOCALE", "en_US.cp1252");
  int rc = loc_ensure();
  {
    ASSERT_EQ(rc, 0);
    ASSERT_NE(loc_cv_client_to_db(), nullptr);
    ASSERT_NE(loc_cv_db_to_client(), nullptr);
    // Text goes to the database's code set and comes back unchanged.
    const char* text = "caf\xe9 na\xefve";
    char* there = nullptr;
    // A result above 0 also proves that a conversion object was used, because a plain copy returns
    // 0.
    ASSERT_GT(cv_convert_alloc(loc_cv_client_to_db(), text, nullptr, &there), 0);
    char* back = nullptr;
    ASSERT_GT(cv_convert_alloc(loc_cv_db_to_client(), there, nullptr, &back), 0);
    EXPECT_STREQ(back, text);
    free(there);
    free(back);
  }
}

TEST_F(RealLocale, UnknownDatabaseCodeSetFails) {
  env.set("CLIENT_LOCALE", "en_US.8859-1").set("DB_LOCALE", "en_US.nosuchset");
  EXPECT_EQ(loc_ensure(), LOC_ERR_CVO_OPEN);
  EXPECT_EQ(loc_status_get(), LOC_ERR_UNKNOWN_CODESET);
}

// The code set is a known one and only the locale zz_ZZ is missing, so the failure comes from the
// load and not from the code set check.
TEST_F(RealLocale, LocaleWithoutObjectFileFailsToLoad) {
  env.set("CLIENT_LOCALE", "zz_ZZ.8859-1");
  EXPECT_EQ(loc_ensure(), LOC_ERR_LOAD);
}

TEST_F(RealLocale, MessageDirectoryOfALocale) {
  char d[64];
  ASSERT_EQ(loc_msg_dname("en_US.8859-1", d, sizeof d), 0);
  // The language part is in lower case and the code set is written as four hexadecimal digits: 819
  // is 0x0333. The separator is a backslash.
  EXPECT_STREQ(d, "en_us\\0333");
}
