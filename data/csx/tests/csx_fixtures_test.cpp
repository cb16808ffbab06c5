// The test fixtures: the good tree reads, each fixture holds the feature it
// is made for, and each malformed file fails where its MANIFEST line says.
#include <gtest/gtest.h>

#include <sstream>

#include "data/csx/tests/csx_test_util.h"

using namespace csxtest;
using csxcheck::CheckError;

namespace {

// Reads the fixture tree with the csxcheck parsers and compares what they return with literal
// values. Two tests are driven by what is on disk: one walks each file under csx, the other
// follows the lines of bad/MANIFEST. The remaining tests load named files, mostly through
// fixture(), whose argument is a path below csx/lc11. Each test loads its own files, so the tests
// share no state and can run in any order.
csxcheck::Lco fixture(const std::string& name) {
  return load_lco(fixtures_root() + "/csx/lc11/" + name);
}

}  // namespace

TEST(Fixtures, EveryGoodFileReads) {
  auto files = files_below(fixtures_root() + "/csx");
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    std::string path = fixtures_root() + "/csx/" + f;
    if (f.ends_with(".lco")) {
      EXPECT_NO_THROW(load_lco(path));
    } else if (f.ends_with(".cvo")) {
      EXPECT_NO_THROW(load_cvo(path));
    } else {
      // Whatever is neither .lco nor .cvo is parsed as a registry, so a file of another kind put
      // in this tree fails here.
      EXPECT_NO_THROW(csxcheck::parse_registry(csxcheck::read_file(path)));
    }
  }
}

TEST(Fixtures, MalformedFilesFailAsTheirManifestSays) {
  std::istringstream manifest(csxcheck::read_file(fixtures_root() + "/bad/MANIFEST"));
  std::string line;
  int count = 0;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string file, error;
    f >> file >> error;
    SCOPED_TRACE(line);
    std::string text = csxcheck::read_file(fixtures_root() + "/bad/" + file);
    try {
      if (file.ends_with(".lco")) csxcheck::parse_lco(text);
      else if (file.ends_with(".cvo")) csxcheck::parse_cvo(text);
      else csxcheck::parse_registry(text);
      // A non-fatal failure: the loop goes on to the next manifest line, and this one is still
      // counted.
      ADD_FAILURE() << "read without a fault";
    } catch (const CheckError& e) {
      // The word "fail" accepts whatever code the checker throws; otherwise the manifest's text
      // must equal the code in decimal. Only CheckError is caught, so another exception ends the
      // whole test.
      if (error != "fail") {
        EXPECT_EQ(std::to_string(e.code), error) << e.what();
      }
    }
    ++count;
  }
  // Without this, a manifest with nothing but comments and blank lines would pass.
  EXPECT_GT(count, 0);
}

TEST(Fixtures, TwoByteCodeSetWithFullWidth) {
  auto l = fixture("ja_jp/e005.lco");
  EXPECT_EQ(l.codeset, "unicode");
  EXPECT_EQ(l.classes.mb_min, 2);
  EXPECT_EQ(l.classes.mb_max, 2);
  ASSERT_EQ(l.extra_classes.size(), 1u);
  EXPECT_EQ(l.extra_classes[0].second, "full_width");
  // The explicit length 2 keeps the zero byte, where a plain literal would end at it. The value is
  // tested as a set of bits: 4E 00 has 2048, while 00 41 lacks it and has 1.
  EXPECT_TRUE(value16(l.classes, std::string("\x4E\x00", 2)) & 2048);
  EXPECT_FALSE(value16(l.classes, std::string("\x00\x41", 2)) & 2048);
  EXPECT_TRUE(value16(l.classes, std::string("\x00\x41", 2)) & 1);
  EXPECT_THROW(value16(l.classes, std::string("\x00", 1)), CheckError)
      << "one byte is no character";
  // Texts are two-byte units: "AM" is 00 41 00 4D.
  EXPECT_EQ(l.time_formats[3], std::string("\x00\x41\x00\x4D", 4));
  // The name gives source then target, so the first file converts 0333 to e005 and the second goes
  // back. The twos therefore move from numbers 0 and 1 to numbers 4 and 5.
  auto to = load_cvo(fixtures_root() + "/csx/cv9/0333e005.cvo");
  auto from = load_cvo(fixtures_root() + "/csx/cv9/e0050333.cvo");
  EXPECT_EQ(to.numbers[0], 2);
  EXPECT_EQ(to.numbers[1], 2);
  EXPECT_EQ(from.numbers[4], 2);
  EXPECT_EQ(from.numbers[5], 2);
  // The terminator is converted like a character, so one zero byte becomes two here and shrinks
  // back to one in the next line.
  EXPECT_EQ(to.convert(std::string("A\0", 2)), std::string("\x00\x41\x00\x00", 4));
  EXPECT_EQ(from.convert(std::string("\x00\xE9\x00\x00", 4)), std::string("\xE9\0", 2));
}

TEST(Fixtures, CollationWithBackwardLevelContractionsExpansionsAndIgnorables) {
  auto l = fixture("en_us/0333coll.lco");
  EXPECT_EQ(l.levels, 3);
  EXPECT_EQ(l.directions, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(l.contractions.size(), 6u);  // ch Ch CH ll Ll LL
  EXPECT_EQ(l.contractions[0].first, (std::vector<uint32_t>{'c', 'h'}));
  EXPECT_EQ(l.expansions.size(), 2u);
  EXPECT_EQ(l.expansions[0], (std::vector<uint32_t>{'a', 'e'}));
  // A character maps to an element number, and that number is the row in weights, with one weight
  // for each level.
  unsigned hyphen = value16(l.collate_map, "-");
  EXPECT_EQ(l.weights[hyphen], (std::vector<unsigned>{1, 1, 1}));
  unsigned soft = value16(l.collate_map, "\xAD");
  EXPECT_EQ(l.weights[soft], (std::vector<unsigned>{1, 1, 1}));
  // ch sorts between c and d.
  unsigned c = value16(l.collate_map, "c"), d = value16(l.collate_map, "d");
  // A contraction carries its own element number, which indexes weights just as a mapped
  // character's does.
  unsigned ch = static_cast<unsigned>(l.contractions[0].second);
  EXPECT_LT(l.weights[c][0], l.weights[ch][0]);
  EXPECT_LT(l.weights[ch][0], l.weights[d][0]);
  unsigned ae = value16(l.collate_map, "\xE6");
  EXPECT_EQ(l.weights[ae][0], 0x4000u);
}

TEST(Fixtures, ErasAndAlternativeDigits) {
  auto l = fixture("en_us/0333era.lco");
  ASSERT_EQ(l.eras.size(), 4u);
  EXPECT_EQ(l.eras[0], "+:1:2019/05/01:+*:Reiwa:R:%EC %Ey");
  EXPECT_EQ(l.eras[3].substr(0, 2), "-:");
  EXPECT_EQ(l.alt_digits.size(), 10u);
  EXPECT_FALSE(l.time_formats[6].empty());
}

TEST(Fixtures, CalendarsAndMonthCounts) {
  struct Case {
    const char* file;
    const char* calendar;
    size_t months;
  };
  for (const Case& c :
       {Case{"en_us/0333m13.lco", "gregorian", 13}, Case{"en_us/0333hebr.lco", "hebrew", 14},
        Case{"en_us/0333isla.lco", "islamic", 12}}) {
    SCOPED_TRACE(c.file);
    auto l = fixture(c.file);
    EXPECT_EQ(l.calendar, c.calendar);
    EXPECT_EQ(l.mon.size(), c.months);
    EXPECT_EQ(l.abmon.size(), c.months);
  }
  // Months count from 0, so index 13 is the fourteenth name, which a twelve or thirteen month
  // calendar does not have.
  EXPECT_EQ(fixture("en_us/0333hebr.lco").mon[13], "Adar II");
}

TEST(Fixtures, EmptyMonetaryAndLongestGrouping) {
  auto l = fixture("en_us/0333nomo.lco");
  for (const auto& t : l.monetary_texts) EXPECT_EQ(t, "");
  EXPECT_TRUE(l.mon_grouping.empty());
  for (long n : l.monetary_numbers) EXPECT_EQ(n, 2147483647);
  EXPECT_EQ(fixture("en_us/0333g15.lco").grouping.size(), 15u);
}

TEST(Fixtures, CollationFixtureOrdersByBackwardAccentsContractionsAndIgnorables) {
  auto l = fixture("en_us/0333coll.lco");
  auto cmp = [&](const std::string& a, const std::string& b) {
    return csxcheck::collate_compare(l, a, b);
  };
  // Accents compared from the end of the word.
  EXPECT_EQ(cmp("cote", "c\xF4te"), -1);
  // Read from the end, e against \xE9 decides before \xF4 is reached. A forward reading would meet
  // \xF4 against o first and give the opposite order.
  EXPECT_EQ(cmp("c\xF4te", "cot\xE9"), -1);
  EXPECT_EQ(cmp("cot\xE9", "c\xF4t\xE9"), -1);
  // ch is a letter between c and d.
  EXPECT_EQ(cmp("cz", "ch"), -1);
  // Seen as c followed by h, this word would also come before cz; as one element, ch comes after
  // every word that starts with a plain c.
  EXPECT_EQ(cmp("ch", "d"), -1);
  EXPECT_EQ(cmp("Ch", "ch"), 1);
  EXPECT_EQ(cmp("lz", "ll"), -1);
  // Ignorables weigh nothing at any level.
  EXPECT_EQ(cmp("co-op", "coop"), 0);
  EXPECT_EQ(cmp("co\xADop", "coop"), 0);
  // Expansions weigh as their letters, then differ at the third level.
  EXPECT_EQ(cmp("ae", "\xE6"), -1);
  // The ligature weighs as a then e at the first level, so e against f settles this before the
  // third level counts.
  EXPECT_EQ(cmp("\xE6", "af"), -1);
  EXPECT_EQ(cmp("", "a"), -1);
}
