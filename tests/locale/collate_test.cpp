// Collation: levels, backward levels, ignorables, expansions, contractions,
// sort keys, and the agreement of every compare routine with the byte
// order of the sort keys, on random strings of each fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "locale/cx_collate.h"
#include "locale/cx_ctype.h"
#include "locale/cx_string.h"
#include "tests/locale/locale_env.h"

namespace cxtest {
namespace {

class Collate : public LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    latin = load_ok(latin1_locale().text());
  }
  cx_locale* latin = nullptr;
};

std::string key(cx_locale* loc, const std::string& s) {
  int n = loc->mbsxfrm(loc, nullptr, s.c_str(), 0);
  EXPECT_GE(n, 0) << s;
  std::string k(static_cast<size_t>(n < 0 ? 0 : n) + 1, '\0');
  EXPECT_EQ(loc->mbsxfrm(loc, k.data(), s.c_str(), n + 1), n);
  k.resize(n < 0 ? 0 : n);
  return k;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
int key_sign(cx_locale* loc, const std::string& a, const std::string& b) {
  std::string ka = key(loc, a), kb = key(loc, b);
  return sign(std::memcmp(ka.data(), kb.data(), std::min(ka.size(), kb.size())) != 0
                  ? std::memcmp(ka.data(), kb.data(), std::min(ka.size(), kb.size()))
                  : static_cast<int>(ka.size()) - static_cast<int>(kb.size()));
}

std::vector<cx_wchar> wide(cx_locale* loc, const std::string& s) {
  std::vector<cx_wchar> w(s.size() + 1);
  int n = loc->mbstowcs(loc, w.data(), s.c_str(), static_cast<int>(w.size()));
  EXPECT_GE(n, 0);
  w.resize(n + 1);
  w[n] = 0;
  return w;
}

std::string random_text(std::mt19937& rng, const std::vector<std::string>& alphabet, int max) {
  std::uniform_int_distribution<int> len(0, max), pick(0, static_cast<int>(alphabet.size()) - 1);
  std::string s;
  for (int i = len(rng); i > 0; i--) s += alphabet[pick(rng)];
  return s;
}

// Every compare form of the locale against the key order.
void check_agreement(cx_locale* loc, const std::vector<std::string>& alphabet, int rounds,
                     int max_len) {
  std::mt19937 rng(12345);
  for (int i = 0; i < rounds; i++) {
    std::string a = random_text(rng, alphabet, max_len);
    std::string b = random_text(rng, alphabet, max_len);
    if (i % 7 == 0) b = a;
    if (i % 11 == 0 && !a.empty()) b = a.substr(0, a.size() - 1);
    int want = key_sign(loc, a, b);
    EXPECT_EQ(loc->mbscoll(loc, a.c_str(), b.c_str()), want) << a << " | " << b;
    EXPECT_EQ(loc->mbsncoll(loc, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                            static_cast<int>(b.size())),
              want)
        << a << " | " << b;
    EXPECT_EQ(_cx_im_mbscoll(loc, a.c_str(), b.c_str()), want) << a << " | " << b;
    auto wa = wide(loc, a), wb = wide(loc, b);
    EXPECT_EQ(cx_full_wcscoll(loc, wa.data(), wb.data()), want) << a << " | " << b;
    EXPECT_EQ(sign(-loc->mbscoll(loc, b.c_str(), a.c_str())), want) << a << " | " << b;
  }
}

TEST_F(Collate, Latin1CompareAgreesWithKeys) {
  std::vector<std::string> alphabet = {"a",    "b",    "c",    "h",    "l", "x", "e",    "A",
                                       "C",    "-",    "'",    " ",    "0", "9", "\xe0", "\xe1",
                                       "\xe9", "\xc9", "\xe6", "\xdf", "s", "z", ".",    "\x85"};
  check_agreement(latin, alphabet, 1500, 7);
  // The single-byte engine agrees as well.
  std::mt19937 rng(99);
  for (int i = 0; i < 500; i++) {
    std::string a = random_text(rng, alphabet, 6), b = random_text(rng, alphabet, 6);
    int want = key_sign(latin, a, b);
    EXPECT_EQ(_cx_is_mbscoll_back(latin, a.c_str(), b.c_str()), want) << a << " | " << b;
    EXPECT_EQ(_cx_is_mbscoll_exp(latin, a.c_str(), b.c_str()), want);
    EXPECT_EQ(_cx_is_mbscoll_elem(latin, a.c_str(), b.c_str()), want);
  }
}

TEST_F(Collate, TwoByteCompareAgreesWithKeys) {
  cx_locale* loc = load_ok(twobyte_locale().text());
  std::vector<std::string> alphabet = {std::string("\0a", 2),
                                       std::string("\0A", 2),
                                       std::string("\0b", 2),
                                       std::string("\0 ", 2),
                                       "\xa1\xc1",
                                       "\xa1\xe1",
                                       "\xa1\xc2",
                                       "\xa1\xa5"};
  std::mt19937 rng(7);
  for (int i = 0; i < 800; i++) {
    std::string a = random_text(rng, alphabet, 6) + std::string(2, '\0');
    std::string b = random_text(rng, alphabet, 6) + std::string(2, '\0');
    int want = key_sign(loc, a, b);
    EXPECT_EQ(loc->mbscoll(loc, a.c_str(), b.c_str()), want);
    EXPECT_EQ(loc->mbsncoll(loc, a.c_str(), static_cast<int>(a.size() - 2), b.c_str(),
                            static_cast<int>(b.size() - 2)),
              want);
    auto wa = wide(loc, a), wb = wide(loc, b);
    EXPECT_EQ(cx_full_wcscoll(loc, wa.data(), wb.data()), want);
  }
}

TEST_F(Collate, ThaiCompareAgreesWithKeys) {
  cx_locale* loc = load_ok(thai_locale().text());
  std::vector<std::string> alphabet = {"\xa1", "\xa2", "\xb5", "\xce", "\xe0", "\xe1", "\xe4",
                                       "\xe7", "\xe8", "\xe9", "\xed", "\xee", " ",    "\xa0"};
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; i++) {
    std::string a = random_text(rng, alphabet, 8), b = random_text(rng, alphabet, 8);
    if (i % 5 == 0) b = a + "  ";
    int want = key_sign(loc, a, b);
    EXPECT_EQ(loc->mbscoll(loc, a.c_str(), b.c_str()), want) << i;
    EXPECT_EQ(loc->mbsncoll(loc, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                            static_cast<int>(b.size())),
              want);
    auto wa = wide(loc, a), wb = wide(loc, b);
    EXPECT_EQ(cx_full_wcscoll(loc, wa.data(), wb.data()), want);
  }
}

TEST_F(Collate, ThaiOrderingRules) {
  cx_locale* loc = load_ok(thai_locale().text());
  auto c = [&](const std::string& a, const std::string& b) {
    return loc->mbscoll(loc, a.c_str(), b.c_str());
  };
  EXPECT_EQ(c("\xe0", "\xa1"), 1);   // a lone leading vowel against a smaller consonant
  EXPECT_EQ(c("\xe0", "\xe5"), -1);  // ... and against a greater byte
  EXPECT_EQ(c("\xa1\xe8", "\xa1"), 1);
  EXPECT_EQ(c("\xa1\xe8", "\xa1\xe9"), -1);
  EXPECT_EQ(c("\xe0\xa1", "\xa1\xe1"), -1);  // consonants tie, then the vowels
  EXPECT_EQ(c("\xa1\xa2", "\xa1\xa2  "), 0);
  EXPECT_EQ(key(loc, "\xa1\xe0\xa2"), "\xa1\xa2\xe0");
  EXPECT_EQ(key(loc, "\xa1\xe8"), std::string("\xa1\x02\x8f"));
  int err = loc->error;
  EXPECT_EQ(loc->mbsncoll(loc, "a", -1, "b", 1), 0);
  EXPECT_EQ(loc->error, CX_E_LENMIX);
  loc->error = err;
  // Long texts: keys are never cut at 256 bytes and positions past 254 keep
  // their order.
  std::string longa(600, '\xa1'), longb(600, '\xa1');
  longa += "\xe8";
  longb.insert(300, "\xe8");
  EXPECT_EQ(c(longa, longb), key_sign(loc, longa, longb));
  EXPECT_EQ(c(longb, longa), -1);  // the earlier mark position sorts first
  EXPECT_EQ(static_cast<int>(key(loc, longa).size()), loc->mbsxfrm(loc, nullptr, longa.c_str(), 0));
  EXPECT_GT(key(loc, longa).size(), 256u);
}

TEST_F(Collate, LevelsIgnorablesExpansionsContractions) {
  auto c = [&](const std::string& a, const std::string& b) {
    return latin->mbscoll(latin, a.c_str(), b.c_str());
  };
  EXPECT_EQ(c("abc", "abc"), 0);
  EXPECT_EQ(c("", "a"), -1);
  EXPECT_EQ(c("a", "B"), -1);
  EXPECT_EQ(c("b", "A"), 1);
  EXPECT_EQ(c("a", "A"), -1);  // the third level decides
  // The second level is backward: the last differing accent decides first.
  EXPECT_EQ(c("\xe1\xe0", "\xe0\xe1"), -1);
  // An element whose weight is 1 takes no part in that level.
  EXPECT_EQ(c("a-c", "ab"), 1);
  EXPECT_EQ(c("a-b", "ab") != 0, true);
  // Expansions: the ligature weighs as a then e at every level.
  EXPECT_EQ(c("\xe6", "ae"), 0);
  EXPECT_EQ(c("\xe6", "af"), -1);
  EXPECT_EQ(c("\xdf", "ss"), 0);
  // Contractions: "ch" is one element after c and before d.
  EXPECT_EQ(c("ch", "cz"), 1);
  EXPECT_EQ(c("ch", "d"), -1);
  EXPECT_EQ(c("ll", "lz"), 1);
  // (c h) is listed before (c h x): at "chx" it matches and x stands alone,
  // so the first level holds two weights.
  std::string k = key(latin, "chx");
  EXPECT_EQ(k.find('\x01'), 2u);
  // A character that the map does not know ends the string's weights.
  EXPECT_EQ(c("a\x85z", "a"), 0);
}

TEST_F(Collate, KeysSeparatorsAndLengths) {
  std::string k = key(latin, "abc");
  EXPECT_EQ(std::count(k.begin(), k.end(), '\x01'), 2);  // three levels
  EXPECT_EQ(std::count(k.begin(), k.end(), '\0'), 0);
  char out[4] = {'x', 'x', 'x', 'x'};
  int n = latin->mbsxfrm(latin, out, "abc", 0);
  EXPECT_EQ(n, static_cast<int>(k.size()));
  EXPECT_EQ(out[0], 'x');  // n = 0 writes nothing
  cx_wchar w[] = {'a', 0};
  EXPECT_EQ(cx_wcsxfrm(latin, nullptr, w, 0), static_cast<int>(key(latin, "a").size()));
}

TEST_F(Collate, KeyDigitsFollowTheLargestWeight) {
  auto one_level = [&](unsigned largest, unsigned weight) {
    LcoText l = latin1_locale();
    MapText map(1, 1, "0000");
    map.add({'a'}, "0001");
    l.collate = "as_specified\n" + map.text() + "0 1 1 0 0 " + std::to_string(largest) +
                "\n0001 0002 " + hex(weight, 4) + "\n";
    cx_locale* loc = load_ok(l.text());
    return key(loc, "a").size();
  };
  EXPECT_EQ(one_level(300, 300), 2u);
  EXPECT_EQ(one_level(250, 250), 1u);
  // A declared largest weight below a real one is raised, so keys keep order.
  EXPECT_EQ(one_level(10, 300), 2u);
}

// Weights of equal value where only some carry the character code: the
// compare still orders as the keys do.
TEST_F(Collate, MixedCodeCarryingWeightsAgreeWithKeys) {
  LcoText l = latin1_locale();
  MapText map(1, 1, "0000");
  map.add({'a'}, "0001");
  map.add({'b'}, "0002");
  map.add({'c'}, "0003");
  map.add({'d'}, "0004");
  // a and b weigh 5, a with its code; c weighs 5 as well; d ends the level (0).
  l.collate = "as_specified\n" + map.text() + "0 4 2 0 0 9\n00010002" +
              " 0002 0002\n 8005 0003\n 0005 0004\n 8005 0005\n 0000 0006\n";
  cx_locale* loc = load_ok(l.text());
  check_agreement(loc, {"a", "b", "c", "d"}, 600, 5);
}

TEST_F(Collate, ArgumentErrors) {
  EXPECT_EQ(latin->mbsncoll(latin, "a", -1, "b", 1), 0);
  EXPECT_EQ(latin->error, CX_E_LENMIX);
  latin->error = 0;
  EXPECT_EQ(_cx_im_mbscoll(latin, nullptr, "b"), 0);
  EXPECT_EQ(latin->error, CX_E_NULLARG);
  latin->error = 0;
  cx_locale* two = load_ok(twobyte_locale().text());
  EXPECT_EQ(_cx_im_mbscoll(two, "\xa1\x41\0", std::string("\0a\0", 4).c_str()), 0);
  EXPECT_EQ(two->error, CX_EILSEQ);
}

}  // namespace
}  // namespace cxtest
