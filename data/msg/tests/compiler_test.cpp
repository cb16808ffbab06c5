// Tests of the catalog compiler: printf signatures, the source reader, the
// entry rules and the binary image, which is read back with the independent
// reader and searched the way the client library searches it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/msg/compiler/iem_write.h"
#include "data/msg/compiler/msg_check.h"
#include "data/msg/compiler/msg_source.h"
#include "data/msg/compiler/printf_sig.h"
#include "data/msg/tests/iem_reader.h"
#include "tests/support/temp_dir.h"

namespace {

using tqmsg::MsgEntry;

MsgEntry entry(int32_t number, std::string text, std::vector<std::string> sig = {}) {
  MsgEntry e;
  e.number = number;
  e.text = std::move(text);
  e.signature = std::move(sig);
  e.line = 1;
  return e;
}

// A '*' adds an int ahead of the value it formats: "%*d %.*s" takes width, number, precision and
// string, hence d d d s. "%%" takes nothing, and the l in "%lf" does not change the kind, since
// printf gives it no effect there.
TEST(PrintfSignature, ConversionsGiveTheirArgumentKinds) {
  struct Case {
    const char* text;
    std::vector<std::string> kinds;
  } cases[] = {
      {"plain text", {}},
      {"100%% done", {}},
      {"%d - %s", {"d", "s"}},
      {"{ TABLE %s row size = %d }\n", {"s", "d"}},
      {"%-10s|%5.2f|%+i", {"s", "f", "d"}},
      {"%*d %.*s", {"d", "d", "d", "s"}},
      {"%ld %lu %lx", {"ld", "lu", "lu"}},
      {"%u %o %x %X %c %p", {"u", "u", "u", "u", "c", "p"}},
      {"%e %g %lf", {"f", "f", "f"}},
  };
  for (const Case& c : cases) {
    tqmsg::PrintfScan scan = tqmsg::scan_printf(c.text);
    EXPECT_EQ(scan.error, "") << c.text;
    EXPECT_EQ(scan.kinds, c.kinds) << c.text;
  }
}

// The forms fall into groups: %n stores through a pointer, %1$s picks its argument by position,
// ll, h, L, z and l before s are lengths that no signature token covers, %q is unknown, and
// "trailing %" and "%-" end before a conversion letter. Only the presence of an error is checked,
// not its wording.
TEST(PrintfSignature, DangerousOrUnknownFormsAreRefused) {
  for (const char* text :
       {"%n", "count %d%n", "%1$s", "trailing %", "%lld", "%hd", "%ls", "%q", "%Lf", "%zu", "%-"}) {
    EXPECT_NE(tqmsg::scan_printf(text).error, "") << text;
  }
}

TEST(PrintfSignature, DeclaredSignatures) {
  std::vector<std::string> kinds;
  std::string error;
  // Comma and blank together make one separator; an empty token between them would be an error or
  // a fourth kind.
  ASSERT_TRUE(tqmsg::parse_signature("s d, ld", kinds, error));
  EXPECT_EQ(kinds, (std::vector<std::string>{"s", "d", "ld"}));
  // kinds still holds the three tokens of the call above, so this also checks that the parser
  // replaces the list and does not append to it.
  ASSERT_TRUE(tqmsg::parse_signature("", kinds, error));
  EXPECT_TRUE(kinds.empty());
  EXPECT_FALSE(tqmsg::parse_signature("s int", kinds, error));
  // The reason has to quote the offending token so that the author of a source can find it.
  EXPECT_NE(error.find("int"), std::string::npos);
}

TEST(MsgSource, EntriesContinuationsAndEscapes) {
  const std::string src =
      "# header comment\n"
      "\n"
      "-206 (s) \"Table %s \" \"not found.\"\n"
      "19112 (s d) \"{ TABLE %s\"\n"
      "            \" row size = %d }\\n\"  # trailing comment\n"
      "19113 () \"tab\\there \\\"q\\\" \\\\ \\x41\\101\"\r\n";
  // Adjacent strings join with nothing between them, on one line or across lines, so the blank in
  // "Table %s " must be written inside the quotes. The last line also ends in a carriage return,
  // which must not disturb the parse.
  tqmsg::MsgSource parsed = tqmsg::parse_msg_source(src, "t.msg");
  // The streamed errors[0] is evaluated only when the assertion fails, that is, when there is at
  // least one error.
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
  ASSERT_EQ(parsed.entries.size(), 3u);
  EXPECT_EQ(parsed.entries[0].number, -206);
  EXPECT_EQ(parsed.entries[0].text, "Table %s not found.");
  EXPECT_EQ(parsed.entries[0].signature, std::vector<std::string>{"s"});
  EXPECT_EQ(parsed.entries[0].line, 3);
  EXPECT_EQ(parsed.entries[1].text, "{ TABLE %s row size = %d }\n");
  // \x41 and \101 are the hexadecimal and octal forms of 65, the letter A.
  EXPECT_EQ(parsed.entries[2].text, "tab\there \"q\" \\ AA");
  // "()" declares that the text takes no arguments; leaving the signature out altogether is an
  // error, as the next test shows.
  EXPECT_TRUE(parsed.entries[2].signature.empty());
}

// A blank line closes an entry, so a string after it has nothing to continue and is reported on
// its own line, 3. An entry number must start in the first column, because indentation marks a
// continuation. NUL is refused in both its octal and hexadecimal spelling; read_iem would reject a
// stored one.
TEST(MsgSource, MalformedLinesAreReportedWithTheirLine) {
  struct Case {
    const char* src;
    const char* where;
  } cases[] = {
      {"-206 \"no signature\"\n", "t.msg:1:"},
      {"-206 (s \"unclosed\"\n", "t.msg:1:"},
      {"-206 (s) \"unterminated\n", "t.msg:1:"},
      {"-206 (s) no quotes\n", "t.msg:1:"},
      {"-206 (s)\n", "t.msg:1:"},
      {"# c\n   \"continuation without entry\"\n", "t.msg:2:"},
      {"-206 () \"a\"\n\n  \"after a blank line\"\n", "t.msg:3:"},
      {"  -206 () \"indented\"\n", "t.msg:1:"},
      {"-206 () \"bad \\q escape\"\n", "t.msg:1:"},
      {"-206 () \"nul \\0 byte\"\n", "t.msg:1:"},
      {"-206 () \"nul \\x00 byte\"\n", "t.msg:1:"},
      {"99999999999 () \"too big\"\n", "t.msg:1:"},
      {"abc () \"no number\"\n", "t.msg:1:"},
      {"-206 (string) \"bad kind\"\n", "t.msg:1:"},
  };
  for (const Case& c : cases) {
    tqmsg::MsgSource parsed = tqmsg::parse_msg_source(c.src, "t.msg");
    // Exactly one error: a malformed line must not set off further messages about the same entry.
    ASSERT_EQ(parsed.errors.size(), 1u) << c.src;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(parsed.errors[0].rfind(c.where, 0), 0u) << parsed.errors[0];
  }
}

TEST(MsgCheck, SignatureMismatchIsAnError) {
  auto errors =
      tqmsg::check_entries({entry(-206, "Table %s not found %d.", {"s"})}, "sql.iem", "sql.msg");
  ASSERT_EQ(errors.size(), 1u);
  // The message shows the kinds found in the text, s and d, which differ from the declared s.
  EXPECT_NE(errors[0].find("(s d)"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("sql.msg:1: message -206"), std::string::npos) << errors[0];

  // Same count, different kind: a string where an int is passed.
  EXPECT_EQ(tqmsg::check_entries({entry(19001, "Row %s.", {"d"})}, "tooltext.iem", "s").size(), 1u);
  // Fewer conversions than arguments is still a mismatch: the signature is exact.
  EXPECT_EQ(tqmsg::check_entries({entry(19001, "Row.", {"d"})}, "tooltext.iem", "s").size(), 1u);
  EXPECT_TRUE(tqmsg::check_entries({entry(19001, "Row %d.", {"d"})}, "tooltext.iem", "s").empty());
}

// In these entries the declared signature agrees with the text, so an error can come only from the
// rule of the catalog, not from a mismatch.
TEST(MsgCheck, ErrorTextsTakeAtMostTheErrorParameter) {
  // SQL error printers pass sqlerrm alone; secondary-code printers pass nothing.
  EXPECT_TRUE(tqmsg::check_entries({entry(-206, "Table %s.", {"s"})}, "sql.iem", "s").empty());
  // The count is right here but the kind is not: the single argument allowed is a string.
  EXPECT_EQ(tqmsg::check_entries({entry(-206, "Row %d.", {"d"})}, "sql.iem", "s").size(), 1u);
  EXPECT_EQ(tqmsg::check_entries({entry(-206, "%s %s", {"s", "s"})}, "sql.iem", "s").size(), 1u);
  // isam.iem and os.iem hold secondary codes, whose texts may not take even the one string that
  // sql.iem allows.
  EXPECT_EQ(tqmsg::check_entries({entry(-111, "No %s.", {"s"})}, "isam.iem", "s").size(), 1u);
  EXPECT_EQ(tqmsg::check_entries({entry(-2, "No %s.", {"s"})}, "os.iem", "s").size(), 1u);
  // The lookup's own fallback texts and the tool catalogs are free.
  EXPECT_TRUE(tqmsg::check_entries({entry(32766, "%d", {"d"})}, "os.iem", "s").empty());
  EXPECT_TRUE(tqmsg::check_entries({entry(16219, "%d %d", {"d", "d"})}, "tqbulk.iem", "s").empty());
}

TEST(MsgCheck, NumbersMustBelongToTheCatalogAndBeUnique) {
  // 19001 lies in the range of tooltext.iem.
  EXPECT_EQ(tqmsg::check_entries({entry(19001, "x")}, "sql.iem", "s").size(), 1u);
  // Zero is refused even in os.iem, the default catalog for numbers without a row.
  EXPECT_EQ(tqmsg::check_entries({entry(0, "x")}, "os.iem", "s").size(), 1u);
  EXPECT_EQ(tqmsg::check_entries({entry(-206, "x"), entry(-206, "y")}, "sql.iem", "s").size(), 1u);
  // The sign matters for uniqueness but not for the range: -206 and 206 are two messages of the
  // same catalog.
  EXPECT_TRUE(tqmsg::check_entries({entry(-206, "x"), entry(206, "y")}, "sql.iem", "s").empty());
  // Outside every row a number falls to the default catalog.
  EXPECT_TRUE(tqmsg::check_entries({entry(32765, "%s", {"s"})}, "os.iem", "s").empty());
  EXPECT_TRUE(tqmsg::check_entries({entry(42306, "x")}, "tooltext.iem", "s").empty());
  EXPECT_TRUE(tqmsg::check_entries({entry(-33501, "x")}, "util.iem", "s").empty());
}

TEST(MsgCheck, TextsMustFitTheSmallestReadBuffer) {
  // The longest accepted text has kMaxStoredText - 1 characters; the newline that build_iem
  // appends brings it to kMaxStoredText bytes.
  std::string fits(tqmsg::kMaxStoredText - 1, 'a');
  EXPECT_TRUE(tqmsg::check_entries({entry(-206, fits)}, "sql.iem", "s").empty());
  EXPECT_EQ(tqmsg::check_entries({entry(-206, fits + "a")}, "sql.iem", "s").size(), 1u);
}

// The 16-bit index covers -32768 to 32767, both ends included; 42300 and -33501 lie just beyond
// either side and need 'i'.
TEST(IemImage, IndexKindFollowsTheNumbers) {
  EXPECT_EQ(tqmsg::choose_index_kind({entry(-23101, "x"), entry(32766, "y")}), 'h');
  EXPECT_EQ(tqmsg::choose_index_kind({entry(-32768, "x")}), 'h');
  EXPECT_EQ(tqmsg::choose_index_kind({entry(42300, "x")}), 'i');
  EXPECT_EQ(tqmsg::choose_index_kind({entry(-33501, "x")}), 'i');
}

TEST(IemImage, ExactBytesOfASmallCatalog) {
  std::vector<uint8_t> image;
  std::string error;
  // The entries go in unsorted. The count field says 2 although three index entries are stored, so
  // the first text begins at 4 + 3 * 8 = 28 (0x1C) and the second two bytes later at 0x1E. 0xFFFE
  // is -2 in 16 bits.
  ASSERT_TRUE(tqmsg::build_iem({entry(5, "B"), entry(-2, "A")}, 'h', image, error));
  // Two entries and one spare copy of the last, then "A\n" and "B\n".
  const std::vector<uint8_t> expected = {0xFE, 'h',  0x00, 0x02, 0xFF, 0xFE, 0x00, 0x02,
                                         0x00, 0x00, 0x00, 0x1C, 0x00, 0x05, 0x00, 0x02,
                                         0x00, 0x00, 0x00, 0x1E, 0x00, 0x05, 0x00, 0x02,
                                         0x00, 0x00, 0x00, 0x1E, 'A',  '\n', 'B',  '\n'};
  EXPECT_EQ(image, expected);

  // 42300 is 0xA53C. An 'i' entry takes 10 bytes and a single entry gets no spare copy, so the
  // text starts at 4 + 10 = 14 (0x0E). The image of the first call must be replaced, not extended.
  ASSERT_TRUE(tqmsg::build_iem({entry(42300, "C")}, 'i', image, error));
  const std::vector<uint8_t> expected_i = {0xFE, 'i',  0x00, 0x01, 0x00, 0x00, 0xA5, 0x3C,
                                           0x00, 0x02, 0x00, 0x00, 0x00, 0x0E, 'C',  '\n'};
  EXPECT_EQ(image, expected_i);
}

// Counts from 0 to 20 cover blocks shorter than eight entries, exactly eight, and searches of
// several probes. Spare entries matter here: with 9 entries the first probe is at index 4 and
// reads 4 to 11, though the last counted one is 8. Without entries behind it the search would take
// text bytes for index entries or run off the image.
TEST(IemImage, RoundTripAndBlockLookupForEveryCatalogSize) {
  for (char kind : {'h', 'i'}) {
    for (int count = 0; count <= 20; count++) {
      std::vector<MsgEntry> entries;
      // Descending input order: the writer must sort.
      for (int k = count; k >= 1; k--)
        entries.push_back(entry(k * 3 - 30, "t" + std::to_string(k)));
      std::vector<uint8_t> image;
      std::string error;
      ASSERT_TRUE(tqmsg::build_iem(entries, kind, image, error)) << error;
      tqmsgtest::IemCatalog cat;
      ASSERT_TRUE(tqmsgtest::read_iem(image.data(), image.size(), cat, error)) << error;
      EXPECT_EQ(cat.kind, kind);
      ASSERT_EQ(cat.entries.size(), static_cast<size_t>(count));
      for (int k = 1; k <= count; k++) {
        EXPECT_EQ(cat.entries[k - 1].number, k * 3 - 30);
        EXPECT_EQ(cat.entries[k - 1].text, "t" + std::to_string(k) + "\n");
        std::string text;
        EXPECT_EQ(tqmsgtest::lookup_by_blocks(image.data(), image.size(), k * 3 - 30, text), 0)
            << kind << " count " << count << " k " << k;
        EXPECT_EQ(text, "t" + std::to_string(k) + "\n");
        // The stored numbers are multiples of 3, from -27 up to 30 at most, so k * 3 - 29 falls in
        // a gap between them and must not be found.
        EXPECT_EQ(tqmsgtest::lookup_by_blocks(image.data(), image.size(), k * 3 - 29, text), -1228);
      }
      std::string text;
      // These two lie beyond either end of the index; with count 0 they are the only lookups made.
      EXPECT_EQ(tqmsgtest::lookup_by_blocks(image.data(), image.size(), 1000, text), -1228);
      EXPECT_EQ(tqmsgtest::lookup_by_blocks(image.data(), image.size(), -1000, text), -1228);
    }
  }
}

// build_iem has to refuse these by itself, as check_entries does not run here: a number too wide
// for 'h', a duplicate that would break the strict order, and a text of 70000 bytes whose length
// does not fit the 16-bit field.
TEST(IemImage, UnrepresentableCatalogsAreRefused) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_FALSE(tqmsg::build_iem({entry(42300, "x")}, 'h', image, error));
  EXPECT_FALSE(tqmsg::build_iem({entry(1, "x"), entry(1, "y")}, 'h', image, error));
  EXPECT_FALSE(tqmsg::build_iem({entry(1, std::string(70000, 'x'))}, 'i', image, error));
}

// Each image is meant to break one rule and keep those checked before it. In "text past end" the
// text claims 5 bytes at offset 12 of a 14-byte image; in "unsorted" the first entry is valid,
// with its one-byte text at 4 + 2 * 8 = 20, so the parse gets as far as the second number.
TEST(IemReader, DefectsAreErrors) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"short header", {0xFE, 'h', 0x00}},
      {"bad magic", {0xFF, 'h', 0x00, 0x00}},
      {"bad kind", {0xFE, 'x', 0x00, 0x00}},
      {"index past end", {0xFE, 'h', 0x00, 0x01, 0x00, 0x01}},
      {"text past end",
       {0xFE, 'h', 0x00, 0x01, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0C, 'a', '\n'}},
      {"text inside index",
       {0xFE, 'h', 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 'a', '\n'}},
      {"no newline",
       {0xFE, 'h', 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0C, 'a', 'b'}},
      {"empty text", {0xFE, 'h', 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C}},
      {"unsorted", {0xFE, 'h',  0x00, 0x02, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00,
                    0x14, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14, '\n'}},
  };
  for (const Case& c : cases) {
    tqmsgtest::IemCatalog cat;
    std::string error;
    EXPECT_FALSE(tqmsgtest::read_iem(c.bytes.data(), c.bytes.size(), cat, error)) << c.what;
    EXPECT_NE(error, "") << c.what;
  }
}

TEST(MsgcProgram, BadSourceFailsAndLeavesNoCatalog) {
  tqtest::TempDir dir;
  const auto good = dir.write("sql.msg", "-206 (s) \"Table %s not found.\"\n");
  const auto bad = dir.write("bad.msg", "-206 (d) \"Table %s not found.\"\n");
  const auto out = dir / "out" / "sql.iem";
  const std::string msgc = TQ_MSGC_PATH;
  // The good run comes first so that a catalog exists when the bad source is compiled to the same
  // path.
  ASSERT_EQ(std::system((msgc + " " + good.string() + " " + out.string()).c_str()), 0);
  ASSERT_TRUE(std::filesystem::exists(out));
  tqmsgtest::IemCatalog cat;
  std::string error;
  ASSERT_TRUE(tqmsgtest::read_iem_file(out.string(), cat, error)) << error;
  ASSERT_EQ(cat.entries.size(), 1u);
  EXPECT_EQ(cat.entries[0].text, "Table %s not found.\n");

  EXPECT_NE(std::system((msgc + " " + bad.string() + " " + out.string() + " 2>/dev/null").c_str()),
            0);
  // A failed run must also remove the earlier output, or a build could go on with a stale catalog.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_NE(std::system(
                (msgc + " " + (dir / "missing.msg").string() + " " + out.string() + " 2>/dev/null")
                    .c_str()),
            0);
}

}  // namespace
