// Locale objects and the locale file loader: header forms, the CTYPE
// section, the finish step, and refusal of malformed or truncated files.
#include <gtest/gtest.h>

#include <cstring>

#include "locale/cx_categories.h"
#include "locale/cx_collate.h"
#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "tests/locale/locale_env.h"

namespace cxtest {
namespace {

using Loader = LocaleTest;

// Loads a fixture locale, either as it stands or with one part of its text changed, and inspects
// the object that results. load hands back the object even when loading fails, with the return
// code in rc and the reason in loc->error, whereas load_ok is used where success is expected.
// Comparing the function slots with named routines shows which implementation was chosen for the
// data. Further down, some tests call the finish step or the header reader directly.
TEST_F(Loader, Latin1FixtureLoadsWithFastTables) {
  cx_locale* loc = load_ok(latin1_locale().text());
  EXPECT_EQ(loc->single_byte, 1);
  ASSERT_NE(loc->upper, nullptr);
  ASSERT_NE(loc->classes, nullptr);
  EXPECT_EQ(loc->upper['a'], 'A');
  EXPECT_EQ(loc->lower[0xc0], 0xe0);
  // 0xff is a lower-case letter with no partner in the case map, so it stays as it is.
  EXPECT_EQ(loc->upper[0xff], 0xff);
  EXPECT_EQ(loc->classes['7'] & CX_DIGIT, CX_DIGIT);
  EXPECT_EQ(loc->mbstowcs, _cx_is_mbstowcs);
  EXPECT_EQ(loc->mbsxfrm, cx_full_mbsxfrm);
  // A backward level together with expansions and contractions: the
  // general routine.
  EXPECT_EQ(loc->mbscoll, _cx_im_mbscoll);
  EXPECT_STREQ(loc->cs_name[0], "8859-1");
  EXPECT_STREQ(loc->file_name[3], "default.lco");
  EXPECT_EQ(loc->w_file_name[3][0], static_cast<cx_wchar>('d'));
  // The fixture's last pair line has no factor, and 4.0 is what the loader then sets.
  EXPECT_DOUBLE_EQ(loc->case_factor, 4.0);
}

TEST_F(Loader, TwoByteFixtureHasNoFastTables) {
  cx_locale* loc = load_ok(twobyte_locale().text());
  EXPECT_EQ(loc->single_byte, 0);
  // The fast tables are indexed by a single byte, which cannot tell two-byte characters apart, so
  // they stay null.
  EXPECT_EQ(loc->upper, nullptr);
  EXPECT_EQ(loc->classes, nullptr);
  EXPECT_EQ(loc->mbstowcs, _cx_im_mbstowcs);
  EXPECT_EQ(loc->mbfstowcfs, _qmx_cx_im_mbfstowcfs);
  EXPECT_EQ(loc->mbscoll, _cx_im_mbscoll);
  EXPECT_EQ(cx_mb_loc_min(loc), 2);
  EXPECT_EQ(cx_mb_loc_max(loc), 2);
  EXPECT_DOUBLE_EQ(loc->case_factor, 2.0);
  // 10 times the 2.0 that the fixture writes after its last case pair.
  EXPECT_EQ(cx_case_conv_outbuflen(loc, 10), 20);
}

TEST_F(Loader, ThaiFixtureGetsThaiSlots) {
  cx_locale* loc = load_ok(thai_locale().text());
  // The slots follow from the collation name thai_smo alone, as the section holds no weights.
  EXPECT_EQ(loc->mbscoll, _cx_thaismocoll);
  EXPECT_EQ(loc->mbsncoll, _qmx_cx_thaismoncoll);
  EXPECT_EQ(loc->mbsxfrm, _cx_thaismoxfrm);
}

TEST_F(Loader, SlotChoiceForSimpleSingleByteCollations) {
  struct Case {
    std::string dirs, contractions, expansions;
    int ncon, nexp;
    cx_mbscoll_fn want;
  };
  // One-level collation of 'a' and 'b' (elements 1 and 2).
  MapText map(1, 1, "0000");
  map.add({'a'}, "0001");
  map.add({'b'}, "0002");
  // Each row adds one feature to a plain one-level collation. Direction alone does not change the
  // routine; a forward level with an expansion or a contraction gets a routine of its own, and a
  // backward level with an expansion goes to the general one.
  std::vector<Case> cases = {
      {"0001", "", "", 0, 0, _cx_is_mbscoll_back},
      {"0002", "", "", 0, 0, _cx_is_mbscoll_back},
      {"0001", "", " 1 00000062", 0, 1, _cx_is_mbscoll_exp},
      {"0001", " 20001 00000061 00000062", "", 1, 0, _cx_is_mbscoll_elem},
      {"0002", "", " 1 00000062", 0, 1, _cx_im_mbscoll},
  };
  for (const auto& c : cases) {
    LcoText l = latin1_locale();
    // The numbers after the map declare highest element 2 and one level, so the three weights at
    // the end belong to elements 0, 1 and 2. The counts must agree with the contraction and
    // expansion text of the row.
    l.collate = "as_specified\n" + map.text() + "0 2 1 " + std::to_string(c.ncon) + " " +
                std::to_string(c.nexp) + " 10\n" + c.dirs + c.contractions + c.expansions +
                " 0002 0005 0006\n";
    cx_locale* loc = load_ok(l.text());
    EXPECT_EQ(loc->mbscoll, c.want) << c.dirs << c.contractions << c.expansions;
  }
}

TEST_F(Loader, HeaderForms) {
  LcoText l = latin1_locale();
  std::string good = l.text();
  int rc;
  // Only the first line is replaced; everything after its newline is kept, so the file type alone
  // can cause the refusal.
  cx_locale* loc = load("FILE_TYPE=locale_obj\n" + good.substr(good.find('\n') + 1), &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(loc->error, CX_E_FORMAT);
  std::string v10 = good;
  v10.replace(v10.find("COMPILER_VERSION=11"), 19, "COMPILER_VERSION=10");
  loc = load(v10, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(loc->error, CX_E_VERSION);

  // A count of 5 skips exactly two lines after the count line.
  std::string five = header("8859-1", 2) + good.substr(header("8859-1").size());
  loc = load_ok(five);
  EXPECT_STREQ(loc->cs_name[0], "8859-1");

  // CR LF line ends read like LF.
  std::string crlf;
  for (char ch : good) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  loc = load_ok(crlf);
  EXPECT_STREQ(loc->cs_name[0], "8859-1");
}

TEST_F(Loader, TwentyCharacterCodeSetNameLosesItsLastCharacter) {
  FILE* f = tmpfile();
  std::string text = header("abcdefghijklmnopqrst");
  fwrite(text.data(), 1, text.size(), f);
  // A stream that was just written must be repositioned before it is read.
  rewind(f);
  // There is room for all 20 characters and the terminator, so the shorter result does not come
  // from the size of this buffer.
  char cs[21];
  int err = 0;
  ASSERT_EQ(cx_lc_read_header(f, cs, &err), 1);
  EXPECT_STREQ(cs, "abcdefghijklmnopqrs");
  fclose(f);
}

TEST_F(Loader, GrowthFactorFromTheLastCasePairLine) {
  LcoText l = latin1_locale();
  // The suffix ends up on the last pair's line and takes the place of the 4.0 used when there is
  // no factor.
  l.ctype = latin1_ctype(" 1.5");
  cx_locale* loc = load_ok(l.text());
  EXPECT_DOUBLE_EQ(loc->case_factor, 1.5);
  EXPECT_EQ(cx_case_conv_outbuflen(loc, 10), 20);  // 10 x ceil(1.5)
  l.ctype = latin1_ctype(" 0.25");                 // would undersize buffers
  int rc;
  loc = load(l.text(), &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(loc->error, CX_E_FORMAT);
}

TEST_F(Loader, CodeSetCheckOfTheFinishStep) {
  std::string good = latin1_locale().text();
  // TIME in another code set: loads, error 12 left in the cell.
  {
    LcoText l = latin1_locale();
    cx_locale* loc = load_ok(l.text());
    // The name is changed in the loaded object and the finish step run again, which tests its
    // check without building a mixed file.
    strcpy(loc->cs_name[CX_CAT_INDEX(CX_LC_TIME)], "cp1252");
    // Cleared so that the value seen afterwards can only come from this run of the finish step.
    loc->error = 0;
    cx_lc_finish(loc);
    EXPECT_EQ(loc->error, CX_E_MIXEDCS);
    // MESSAGES alone differing is not checked.
    strcpy(loc->cs_name[CX_CAT_INDEX(CX_LC_TIME)], "latin1");
    // TIME has just become latin1, which the registry gives the same number as 8859-1, so it no
    // longer counts as different.
    strcpy(loc->cs_name[CX_CAT_INDEX(CX_LC_MESSAGES)], "cp1252");
    loc->error = 0;
    cx_lc_finish(loc);
    EXPECT_EQ(loc->error, 0);
    // Two code sets that are both unknown do not count as the same.
    strcpy(loc->cs_name[CX_CAT_INDEX(CX_LC_CTYPE)], "nosuchset");
    strcpy(loc->cs_name[CX_CAT_INDEX(CX_LC_TIME)], "nosuchset");
    loc->error = 0;
    cx_lc_finish(loc);
    EXPECT_EQ(loc->error, CX_E_MIXEDCS);
  }
}

TEST_F(Loader, MissingDefaultLocaleGivesTheStaticLocale) {
  // A set CX_PATH is the only place searched, so one missing directory is enough to make the
  // default file unfindable.
  env.set("CX_PATH", (dir / "none").string());
  cx_locale* loc = nullptr;
  EXPECT_EQ(cx_createlocale2_4(&loc, nullptr), -1);
  // The caller gets a static object here, so it is not added to owned as the allocated locale in
  // the next test is.
  EXPECT_EQ(loc, &cx_nofile_locale);
  EXPECT_EQ(loc->error, CX_E_NOFILE);
}

TEST_F(Loader, NullLocaleHasUsableSlots) {
  cx_locale* loc = nullptr;
  ASSERT_EQ(cx_create_null_locale_4(&loc), 0);
  owned.push_back(loc);
  ASSERT_NE(loc->mbstowcs, nullptr);
  ASSERT_NE(loc->mbscoll, nullptr);
  ASSERT_NE(loc->mbsxfrm, nullptr);
  cx_wchar w[4];
  EXPECT_EQ(loc->mbstowcs(loc, w, "ab", 4), -1);  // no CTYPE: no character is valid
  EXPECT_EQ(loc->mbscoll(loc, "", ""), 0);
  EXPECT_DOUBLE_EQ(loc->case_factor, 1.0);
  // 127 is CHAR_MAX where char is signed, the value by which lconv marks a number as not
  // available.
  EXPECT_EQ(loc->lconv.frac_digits, 127);
}

// A section that fails leaves its category null and the slots recomputed.
TEST_F(Loader, FailedSectionIsNulledAndSlotsMatch) {
  LcoText l = latin1_locale();
  // The section is well formed up to the level count, so the reader has already begun on it when
  // it fails.
  l.collate = "as_specified\n" + MapText(1, 1, "0000").text() + "0 3 9 0 0 10\n";  // 9 levels
  int rc;
  cx_locale* loc = load(l.text(), &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(loc->error, CX_E_FORMAT);
  EXPECT_EQ(loc->collate.levels, 0);
  EXPECT_EQ(loc->collate.kind, CX_COLL_NONE);
  EXPECT_EQ(loc->single_byte, 1);  // CTYPE stayed loaded
  EXPECT_EQ(loc->mbscoll, _cx_is_mbscoll_back);
  // With no collation loaded nothing orders one string before another, so even "b" and "a" compare
  // equal.
  EXPECT_EQ(loc->mbscoll(loc, "b", "a"), 0);

  // A failing NUMERIC reader fails the load instead of going on.
  l = latin1_locale();
  // All sixteen grouping values are present, so the refusal is for the count itself and not for
  // missing data.
  l.numeric = "1 2e\n1 2c\n16 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n1 2b\n1 2d\n";
  loc = load(l.text(), &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(loc->error, CX_E_COUNT);
  // The decimal point comes before the grouping in the section, so a null here shows that what was
  // already read has been dropped.
  EXPECT_EQ(loc->numeric.decimal_point, nullptr);
}

struct BadFile {
  const char* what;
  std::string text;
  int error;
};

std::vector<BadFile> bad_files() {
  std::vector<BadFile> v;
  // Starts each case from a fresh fixture and applies one edit, so the cases do not affect each
  // other.
  auto with = [](auto edit) {
    LcoText l = latin1_locale();
    edit(l);
    return l.text();
  };
  v.push_back({"missing marker",
               [] {
                 std::string t = latin1_locale().text();
                 // 12 is the length of the marker with its newline. The section's own lines stay,
                 // and now follow directly on the collation.
                 t.erase(t.find("### LC_TIME\n"), 12);
                 return t;
               }(),
               CX_E_FORMAT});
  v.push_back({"map too wide", with([](LcoText& l) { l.ctype = "5 1 0\n0000\n"; }), CX_E_MAPWIDTH});
  v.push_back(
      {"string without space", with([](LcoText& l) { l.messages = "3x616263\n"; }), CX_E_NOFILE});
  v.push_back({"negative extra classes", with([](LcoText& l) {
                 std::string c = latin1_ctype();
                 // The first line holding only 0 is the extra class count, between the two maps.
                 c.replace(c.find("\n0\n"), 3, "\n-4\n");
                 l.ctype = c;
               }),
               CX_E_FORMAT});
  v.push_back({"huge case pair count", with([](LcoText& l) {
                 std::string c = latin1_ctype();
                 // 56 is the number of case pairs latin1_ctype writes. If that changes, rfind
                 // returns npos and replace throws, so this string must follow it.
                 size_t at = c.rfind("\n56\n");
                 c.replace(at, 4, "\n99999999\n");
                 l.ctype = c;
               }),
               CX_E_FORMAT});
  v.push_back({"differing month counts", with([](LcoText& l) {
                 std::string t = time_section();
                 // find stops at the first of the two month counts, so 11 short names are declared
                 // against 12 full ones.
                 size_t at = t.find("\n12\n");
                 t.replace(at, 4, "\n11\n");
                 l.time = t;
               }),
               CX_E_FORMAT});
  v.push_back({"unknown calendar", with([](LcoText& l) { l.time = time_section("julian"); }),
               CX_E_CALENDAR});
  v.push_back({"bad era", with([](LcoText& l) {
                 // The first field of an era is its direction, + or -, and * is neither.
                 l.time = time_section("gregorian", {"*:0:1989/01/08:+*:name:x:y"});
               }),
               CX_E_ERASTR});
  v.push_back({"contraction element out of range", with([](LcoText& l) {
                 std::string c = latin1_collate();
                 // Turns element 0x0100 into 0xffff, far above the highest declared element, 257.
                 c.replace(c.find(" 20100 "), 7, " 2ffff ");
                 l.collate = c;
               }),
               CX_E_FORMAT});
  v.push_back({"expansion index out of range", with([](LcoText& l) {
                 std::string c = latin1_collate();
                 size_t at = c.find(" 4001");
                 // The section declares two expansions, so 0 and 1 are the only valid indexes and
                 // 9 points past them.
                 c.replace(at, 5, " 4009");
                 l.collate = c;
               }),
               CX_E_FORMAT});
  v.push_back({"level direction 3", with([](LcoText& l) {
                 std::string c = latin1_collate();
                 // Only the middle level changes, from 2 for backward to 3; the fixtures use just
                 // 1 and 2.
                 c.replace(c.find("000100020001"), 12, "000100030001");
                 l.collate = c;
               }),
               CX_E_FORMAT});
  v.push_back(
      {"unknown collation kind", with([](LcoText& l) { l.collate = "by_magic\n"; }), CX_E_FORMAT});
  return v;
}

TEST_F(Loader, MalformedFilesFailWithTheirError) {
  for (const auto& b : bad_files()) {
    int rc;
    cx_locale* loc = load(b.text, &rc);
    EXPECT_EQ(rc, -1) << b.what;
    EXPECT_EQ(loc->error, b.error) << b.what;
  }
}

// Every prefix of a good file is a truncated file: it fails, never crashes,
// and never loads as if the missing bytes were zeros.
TEST_F(Loader, TruncatedFilesNeverLoad) {
  for (const std::string& good : {latin1_locale().text(), twobyte_locale().text()}) {
    // Samples the prefixes, as loading one per byte would be slow: the step is always more than a
    // 120th of the size, which gives at most 120 cuts per file. The first cut, at 0, is the empty
    // file.
    size_t step = good.size() / 120 + 1;
    // The bound leaves out the prefix that lacks only the final newline.
    for (size_t cut = 0; cut + 1 < good.size(); cut += step) {
      int rc;
      cx_locale* loc = load(good.substr(0, cut), &rc);
      EXPECT_EQ(rc, -1) << "cut at " << cut;
      EXPECT_NE(loc->error, 0) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace cxtest

namespace cxtest {
namespace {

TEST_F(Loader, FailedSectionsAreLogged) {
  env.set("CSXDEBUG", "on");
  cx_reset_process_state();
  int err = 0;
  // The registry is cached again after the reset because the loads below look up their code sets
  // in it.
  ASSERT_EQ(cx_cache_registry(&err, registry.c_str()), 0);
  LcoText l = latin1_locale();
  l.monetary = "1 24\n";  // ends after the first string
  // The messages go to standard output. Each capture must be ended before the next begins, as
  // gtest allows only one at a time.
  testing::internal::CaptureStdout();
  int rc;
  load(l.text(), &rc);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.find("CSX: Failed to read monetary information\n"), std::string::npos) << out;

  l = latin1_locale();
  // The message differs from the one above: the section's strings can all be read, and it is the
  // era text that is then refused.
  l.time = time_section("gregorian", {"+:0:1989/01/08:+*:name"});  // no second text
  testing::internal::CaptureStdout();
  load(l.text(), &rc);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.find("CSX: Failed to initialize time information\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace cxtest
