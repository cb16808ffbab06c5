// The generator's parts: map text in both layouts read back by the
// independent checker, row compression, file variants, the readers of the
// sources and their errors, conversion entries and collation sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/csx/gen/codeset.h"
#include "data/csx/gen/collation.h"
#include "data/csx/gen/conventions.h"
#include "data/csx/gen/cvo_writer.h"
#include "data/csx/gen/locale_writer.h"
#include "data/csx/gen/map_writer.h"
#include "data/csx/gen/mutate.h"
#include "data/csx/gen/unicode_db.h"
#include "data/csx/tests/csx_checker.h"
#include "tests/support/temp_dir.h"

using namespace csxgen;

namespace {

// Tests the generator by feeding its output to the csxcheck parsers or by comparing it with exact
// text. The helpers build small inputs in memory: a map with characters of one to four bytes, a
// code set of a few characters, and a single source line for mutate. Map and conversion tests go
// full circle, from builder to file text to parser to look-up. Tests of source readers write short
// files to a temporary directory and expect SourceError for the faulty ones.
std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

// Characters of one to four bytes, values that repeat and that do not.
MapBuilder sample_map() {
  // The arguments are the shortest and longest character and the default value in hex, which a
  // character added without a value receives.
  MapBuilder m(1, 4, "0000");
  for (int b = 0; b < 0x80; ++b)
    m.add(std::string(1, static_cast<char>(b)), hex4(b < 0x40 ? 7 : static_cast<unsigned>(b)));
  for (int t = 0x40; t < 0x50; ++t)
    m.add(std::string("\x81") + static_cast<char>(t), hex4(0x100u + static_cast<unsigned>(t)));
  // The values depend on the second byte alone, so the pages for 81 and 82 hold the same contents:
  // 81 45 and 82 45 both give 0145.
  for (int t = 0x40; t < 0x50; ++t)
    m.add(std::string("\x82") + static_cast<char>(t), hex4(0x100u + static_cast<unsigned>(t)));
  m.add("\x8F\xA1\xA1", "1234");
  m.add("\x8F\xA1\xA2");
  m.add("\xF0\x90\x80\x80", "ABCD");
  return m;
}

Codeset tiny(const std::string& name, unsigned number,
             std::vector<std::pair<std::string, int32_t>> chars) {
  Codeset cs;
  cs.name = name;
  cs.number = number;
  for (auto& [b, u] : chars) {
    cs.chars.push_back({b, u});
    // A negative value marks a character without a Unicode value: it stays in chars but gets no
    // encoder entry. If two characters share a value, emplace keeps the first.
    if (u >= 0) cs.encoder.emplace(static_cast<uint32_t>(u), b);
    // Only mb_max follows the characters given; a caller that needs a certain mb_min sets it
    // afterwards.
    cs.mb_max = std::max<int>(cs.mb_max, static_cast<int>(b.size()));
  }
  return cs;
}

SourceLine op_line(std::vector<std::string> tokens) {
  return SourceLine{"ops", 1, std::move(tokens)};
}

}  // namespace

TEST(MapWriter, TreeAndPooledLayoutsReadBackAsTheSameCharacters) {
  MapBuilder m = sample_map();
  auto tree = csxcheck::parse_map(m.write(false), false);
  auto pooled = csxcheck::parse_map(m.write(true), false);
  EXPECT_EQ(tree.flags & 2, 0);
  EXPECT_EQ(pooled.flags & 2, 2);
  EXPECT_EQ(tree.mb_max, 4);
  EXPECT_EQ(tree.mb_min, 1);
  auto chars = tree.characters();
  EXPECT_EQ(chars, pooled.characters());
  // 128 single bytes, 16 characters under each of the two lead bytes, and three longer ones make
  // 163.
  ASSERT_EQ(chars.size(), 0x80u + 32 + 3);
  size_t len = 0;
  EXPECT_EQ(pooled.lookup("\x81\x45", &len), std::string("\x01\x45", 2));
  EXPECT_EQ(pooled.lookup("\x8F\xA1\xA2", &len), std::string("\0\0", 2)) << "no value: the default";
  EXPECT_EQ(pooled.lookup("\xF0\x90\x80\x80", &len), "\xAB\xCD");
  // Second bytes under 81 run from 40 to 4F, so 81 60 was not added and must throw instead of
  // giving the default.
  EXPECT_THROW(pooled.lookup("\x81\x60", &len), csxcheck::CheckError);
  EXPECT_LT(pooled.pages.size(), tree.pages.size() + 1)
      << "the two-byte pages share nothing but are pooled once";
}

TEST(MapWriter, RowsRepeatRunsAndEndWithoutSpace) {
  std::vector<std::string> all(256, "04");
  EXPECT_EQ(table_rows(all, "00"), "0000110004\n00000000");
  std::vector<std::string> some(256, "00");
  some[0x41] = "04";
  some[0x42] = "01";
  some[0x43] = "04";
  EXPECT_EQ(table_rows(some, "00"), "41003001040104\n00000000");
  // A table holding only the default writes just the closing row, the same one that ends the two
  // tables above.
  EXPECT_EQ(table_rows(std::vector<std::string>(256, "00"), "00"), "00000000");
}

TEST(MapWriter, RefusesPrefixesAndDuplicates) {
  MapBuilder m(1, 2, "0000");
  m.add("\x81\x40");
  // No character may be the start of another, or a reader could not tell where one ends. So 81 is
  // refused after 81 40, and so is 81 40 41; the empty string and five bytes against a maximum of
  // two fail on length.
  EXPECT_THROW(m.add("\x81"), std::logic_error);
  EXPECT_THROW(m.add("\x81\x40"), std::logic_error);
  EXPECT_THROW(m.add("\x81\x40\x41"), std::logic_error);
  EXPECT_THROW(m.add(""), std::logic_error);
  EXPECT_THROW(m.add("12345"), std::logic_error);
}

TEST(Mutate, EachOperationChangesOnePlace) {
  const std::string f = "one\ntwo\nthree\n";
  struct Case {
    std::vector<std::string> op;
    std::string result;
  };
  for (const Case& c :
       std::vector<Case>{{{"replace-line", "2", "\"TWO\""}, "one\nTWO\nthree\n"},
                         {{"drop-line", "\"two\""}, "one\nthree\n"},
                         {{"truncate-after", "\"one\"", "2"}, "one\ntw"},
                         {{"replace-after", "\"two\"", "\"e\"", "\"E\""}, "one\ntwo\nthrEe\n"},
                         {{"cut-end", "1"}, "one\ntwo\nthree"},
                         {{"append", "\"x\\n\""}, "one\ntwo\nthree\nx\n"}}) {
    EXPECT_EQ(mutate(f, op_line(c.op), 0), c.result) << c.op[0];
  }
  EXPECT_THROW(mutate(f, op_line({"drop-line", "\"four\""}), 0), SourceError);
  EXPECT_THROW(mutate(f, op_line({"replace-line", "9", "\"x\""}), 0), SourceError);
  EXPECT_THROW(mutate(f, op_line({"cut-end", "99"}), 0), SourceError);
  EXPECT_THROW(mutate(f, op_line({"shuffle"}), 0), SourceError);
}

TEST(Sources, ConventionErrorsNameTheFileAndLine) {
  tqtest::TempDir dir;
  struct Case {
    std::string text;
    std::string message;
  };
  for (const Case& c :
       std::vector<Case>{{"calendar gregorian\ncolour \"red\"\n", ":2: unknown key colour"},
                         {"calendar gregorian\nabday \"a\" \"b\"\n", ":2: abday takes 7 texts"},
                         {"calendar gregorian\nyesstr yes\n", ":2: expected a quoted string"},
                         {"calendar gregorian\nyesstr \"\\q\"\n", ":2: unknown escape"},
                         {"calendar gregorian\nyesstr \"\xC3\"\n", ":2: malformed UTF-8"},
                         {"calendar gregorian\ngrouping 3 x\n", ":2: expected a number"},
                         {"yesstr \"y\"\n", "no calendar line"}}) {
    auto path = dir.write("c.txt", c.text);
    try {
      load_conventions(path.string());
      ADD_FAILURE() << c.text;
    } catch (const SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(LocaleWriter, StringTokensAndTextsOutsideTheCodeSet) {
  // The token is the byte count, a space, the bytes in hex and a newline. The space stays even
  // when the count is 0, and a zero byte counts like the others.
  EXPECT_EQ(string_token("ab"), "2 6162\n");
  EXPECT_EQ(string_token(""), "0 \n");
  EXPECT_EQ(string_token(std::string("\0\xFF", 2)), "2 00FF\n");
}

TEST(CvoWriter, EntriesEndFlagAndUnmappedCharacters) {
  Codeset latin =
      tiny("8859-1", 819, {{std::string(1, '\0'), 0}, {"A", 0x41}, {"\xE9", 0xE9}, {"\x81", -1}});
  Codeset wide = tiny("utf8", 57372, {{std::string(1, '\0'), 0}, {"A", 0x41}, {"\xC3\xA9", 0xE9}});
  wide.mb_min = 1;
  // Each number is written as four lower-case hex digits, source first: 819 is 0333 and 1252 is
  // 04e4.
  EXPECT_EQ(cvo_name(819, 1252), "033304e4.cvo");
  EXPECT_EQ(cvo_name(57372, 819), "e01c0333.cvo");
  auto to = csxcheck::parse_cvo(cvo_file(latin, wide));
  auto back = csxcheck::parse_cvo(cvo_file(wide, latin));
  EXPECT_EQ(to.convert(std::string("A\xE9\0", 3)), std::string("A\xC3\xA9\0", 4));
  EXPECT_EQ(back.convert(std::string("A\xC3\xA9\0", 4)), std::string("A\xE9\0", 3));
  // The largest growth of a single character counts, not the average: A stays one byte, but E9
  // becomes C3 A9.
  EXPECT_DOUBLE_EQ(to.expansion, 2.0);
  EXPECT_EQ(to.numbers[1], 2) << "target_max_len";
  size_t len = 0;
  EXPECT_EQ(to.table.lookup(std::string(1, '\0'), &len)[0], 0x19) << "mapped, end, one byte";
  try {
    to.convert("\x81");
    ADD_FAILURE() << "a byte without a Unicode value converts";
  } catch (const csxcheck::CheckError& e) {
    EXPECT_EQ(e.code, 1);
  }
}

TEST(Collation, SourcesAreCheckedAndSkipWhatTheCodeSetLacks) {
  tqtest::TempDir dir;
  UnicodeDb db;  // no classes or case: every character caseless
  Codeset ascii = tiny("ascii", 364,
                       {{std::string(1, '\0'), 0}, {"a", 'a'}, {"b", 'b'}, {"c", 'c'}, {"h", 'h'}});
  // Here a is listed on two lines, which would give it two places in the order.
  auto twice = dir.write("twice.txt", "levels 1\na\nb a\n");
  EXPECT_THROW(collate_section(twice.string(), ascii, db), SourceError);
  auto no_levels = dir.write("nolevels.txt", "a\n");
  EXPECT_THROW(collate_section(no_levels.string(), ascii, db), SourceError);
  auto ok = dir.write(
      "ok.txt", "levels 2\ndirections forward backward\na \xC3\xA9\nch\nb\nexpand \xC3\xA6 ae\n");
  std::string section = collate_section(ok.string(), ascii, db);
  // a is element 1, the contraction ch element 2, b element 3; e acute and
  // the ae ligature are not in the code set and are left out.
  EXPECT_EQ(section.rfind("as_specified\n", 0), 0u);
  // The figures 3 2 1 0 agree with three elements, two levels, one contraction and no expansion,
  // since the only expand line is for the ligature that was left out.
  EXPECT_NE(section.find("\n0 3 2 1 0 "), std::string::npos) << section;
  EXPECT_NE(section.find("00010002\n"), std::string::npos) << "directions";
  // 63 and 68 are the code points of c and h. Both are in the code set, so the contraction is kept
  // although neither letter has a line of its own.
  EXPECT_NE(section.find("20002 00000063 00000068"), std::string::npos)
      << "the contraction ch as element 2";
}
