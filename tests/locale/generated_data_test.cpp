// The data generator's output: every locale object of the installation
// tree and of the fixture tree loads; the malformed fixtures fail with the
// error their manifest names; the fixture tree works as QUELMARADIR.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>
#include <sstream>
#include <string>

#include "locale/cx_collate.h"
#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_registry.h"
#include "locale/cx_setlocale.h"
#include "locale/cx_string.h"
#include "tests/support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// Loads the locale files the generator wrote and checks both the ones that must work and the ones
// that must fail. A registry is cached first in each test, since the loads that follow are made
// against it. The tree and manifest tests open files by path through load_file and judge them by
// the error kept in the locale, while the last two set QUELMARADIR and load by locale name.
const fs::path kFixtures = fs::path(TQ_BINARY_DIR) / "fixtures" / "csx";
const fs::path kDist = fs::path(TQ_DIST_DIR);

class GeneratedData : public ::testing::Test {
 protected:
  // The registry cache and the locale variables belong to the whole process, so both are cleared;
  // otherwise an earlier test or the user's own settings could decide what gets loaded.
  void SetUp() override {
    cx_reset_process_state();
    env.unset("CX_PATH");
    for (const char* v : {"CX_ALL", "CX_CTYPE", "CX_COLLATE", "CX_NUMERIC", "CX_MONETARY",
                          "CX_TIME", "CX_MESSAGES", "CX_LANG"})
      env.unset(v);
  }
  void TearDown() override { cx_reset_process_state(); }
  tqtest::ScopedEnv env;
};

// Loads one file through the engine with an explicit directory.
cx_locale* load_file(const fs::path& file) {
  cx_locale* loc = nullptr;
  // Null is returned only when not even the empty locale can be made. A file that fails to load
  // still gives a locale, with the reason in its error field, and the caller destroys it.
  if (cx_create_null_locale_4(&loc) != 0) return nullptr;
  char* r = cx_setlocale_dir(loc, 1, file.filename().c_str(), file.parent_path().c_str());
  // The returned string is only released, because callers judge the load by loc->error.
  cx_destroystring(r);
  return loc;
}

// The registry comes from the same tree as the locales. The function returns nothing because the
// ASSERT macros leave it with a plain return.
void check_tree(const fs::path& root) {
  fs::path lc = root / "csx" / "lc11";
  ASSERT_TRUE(fs::exists(lc)) << lc;
  int err = 0;
  ASSERT_EQ(cx_cache_registry(&err, (root / "csx" / "cm3" / "registry").c_str()), 0);
  int count = 0;
  for (const auto& e : fs::recursive_directory_iterator(lc)) {
    if (e.path().extension() != ".lco") continue;
    count++;
    cx_locale* loc = load_file(e.path());
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->error, 0) << e.path();
    // The locale is usable: a compare, a key and the names.
    std::string a(8, '\0'), b(8, '\0');
    // Puts the letter in the last byte of a character of the smallest width: index 0 for one byte,
    // index 1 after a zero high byte for two. The remaining zeros end the string.
    a[cx_mb_loc_min(loc) - 1] = 'a';
    b[cx_mb_loc_min(loc) - 1] = 'b';
    EXPECT_EQ(loc->mbscoll(loc, a.c_str(), a.c_str()), 0) << e.path();
    char key[64];
    EXPECT_GE(loc->mbsxfrm(loc, key, a.c_str(), sizeof key), 0) << e.path();
    EXPECT_NE(loc->time.day[0], nullptr) << e.path();
    cx_destroy_locale(loc);
  }
  // An empty tree would otherwise pass without a single load.
  EXPECT_GT(count, 0);
}

TEST_F(GeneratedData, ShippedLocalesLoad) { check_tree(kDist); }

TEST_F(GeneratedData, FixtureLocalesLoad) { check_tree(kFixtures); }

TEST_F(GeneratedData, MalformedFixturesFailWithTheirErrors) {
  int err = 0;
  // A good registry is cached first, so that a malformed locale does not fail merely for want of
  // one.
  ASSERT_EQ(cx_cache_registry(&err, (kFixtures / "csx" / "cm3" / "registry").c_str()), 0);
  std::ifstream manifest(kFixtures / "bad" / "MANIFEST");
  ASSERT_TRUE(manifest) << kFixtures;
  std::string line;
  int checked = 0;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string file, error;
    in >> file >> error;
    fs::path path = kFixtures / "bad" / file;
    // The word "fail" becomes -1, which for a locale accepts any nonzero error; a number must
    // match exactly.
    int want = error == "fail" ? -1 : std::stoi(error);
    if (path.extension() == ".lco") {
      cx_locale* loc = load_file(path);
      ASSERT_NE(loc, nullptr);
      if (want < 0) EXPECT_NE(loc->error, 0) << file;
      else EXPECT_EQ(loc->error, want) << file;
      cx_destroy_locale(loc);
      checked++;
    } else if (file.rfind("registry", 0) == 0) {
      // A registry has no locale object to hold its error, so the code comes back through e.
      int e = 0;
      EXPECT_NE(cx_cache_registry(&e, path.c_str()), 0) << file;
      EXPECT_EQ(e, want) << file;
      checked++;
    }
  }
  // Entries of other kinds are passed over uncounted, so this also catches a manifest whose names
  // no longer match either branch.
  EXPECT_GT(checked, 10);
}

TEST_F(GeneratedData, FixtureTreeServesAsInstallation) {
  env.set("QUELMARADIR", kFixtures.string());
  int err = 0;
  // With no path given, the registry is looked up through QUELMARADIR, which must therefore be set
  // before this call.
  ASSERT_EQ(cx_cache_registry(&err, nullptr), 0);
  cx_locale* loc = nullptr;
  ASSERT_EQ(cx_lc_load(&loc, "en_US.8859-1@coll", nullptr, nullptr), 0) << loc->error;
  EXPECT_EQ(loc->single_byte, 1);
  EXPECT_GT(loc->collate.levels, 1);
  EXPECT_EQ(loc->mbscoll(loc, "a", "b"), -1);
  cx_lc_unload(loc);
  cx_locale* def = nullptr;
  ASSERT_EQ(cx_createlocale_4(&def), 0);
  EXPECT_EQ(def->error, 0);
  cx_destroy_locale(def);
  cx_locale* ja = nullptr;
  ASSERT_EQ(cx_lc_load(&ja, "ja_JP.unicode", nullptr, nullptr), 0) << ja->error;
  EXPECT_EQ(cx_mb_loc_min(ja), 2);
  // The class is looked up by name, and a nonzero result means that the locale defines it.
  EXPECT_NE(cx_ctype(ja, "full_width"), 0u);
  cx_lc_unload(ja);
}

// Collation by code in a code set of one- and two-byte characters: the
// compare orders as the key bytes do.
TEST_F(GeneratedData, ByCodeCollationOfMixedLengthsAgreesWithKeys) {
  env.set("QUELMARADIR", kDist.string());
  int err = 0;
  ASSERT_EQ(cx_cache_registry(&err, nullptr), 0);
  cx_locale* loc = nullptr;
  ASSERT_EQ(cx_lc_load(&loc, "ja_JP.sjis", nullptr, nullptr), 0) << loc->error;
  // The test would prove nothing about ordering by code if the locale had collation tables
  // instead.
  ASSERT_TRUE(loc->collate.by_code);
  std::vector<std::string> alphabet;
  // Keeps only candidates the locale reads as nonempty text; at least four of the six must remain.
  for (const char* c : {"a", "z", "\xb1", "\x82\xa0", "\x82\x9f", "\x88\x9f"})
    if (cx_mbs_endpos(loc, c) > 0) alphabet.push_back(c);
  ASSERT_GE(alphabet.size(), 4u);
  auto key = [&](const std::string& s) {
    // The first call, with no buffer, only returns the key length; the second gets one byte more
    // for the terminator, which the resize then drops.
    int n = loc->mbsxfrm(loc, nullptr, s.c_str(), 0);
    std::string k(n + 1, '\0');
    loc->mbsxfrm(loc, k.data(), s.c_str(), n + 1);
    k.resize(n);
    return k;
  };
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> len(0, 5), pick(0, static_cast<int>(alphabet.size()) - 1);
  for (int i = 0; i < 500; i++) {
    std::string a, b;
    for (int k = len(rng); k > 0; k--) a += alphabet[pick(rng)];
    for (int k = len(rng); k > 0; k--) b += alphabet[pick(rng)];
    std::string ka = key(a), kb = key(b);
    // std::string compares bytes as unsigned values, which is the order wanted of keys. Mixed
    // lengths are the hard case: as numbers 0xB1 is below 0x82A0, yet by first byte it is above.
    int want = ka < kb ? -1 : ka > kb ? 1 : 0;
    EXPECT_EQ(loc->mbscoll(loc, a.c_str(), b.c_str()), want);
    // One wide character per byte plus the zero is enough, since no character takes less than one
    // byte.
    std::vector<cx_wchar> wa(a.size() + 1), wb(b.size() + 1);
    loc->mbstowcs(loc, wa.data(), a.c_str(), static_cast<int>(wa.size()));
    loc->mbstowcs(loc, wb.data(), b.c_str(), static_cast<int>(wb.size()));
    // The wide compare must give the same order as the byte strings, so it is held to the same
    // expected value.
    EXPECT_EQ(cx_full_wcscoll(loc, wa.data(), wb.data()), want);
  }
  cx_lc_unload(loc);
}

}  // namespace
