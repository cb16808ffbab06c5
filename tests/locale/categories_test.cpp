// NUMERIC, MONETARY, MESSAGES and TIME categories: their readers, the lconv
// record, eras, joined lists and keyword tries; and the calendar table.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "locale/cx_calendar.h"
#include "locale/cx_categories.h"
#include "locale/cx_ctype.h"
#include "locale/cx_trie.h"
#include "tests/locale/locale_env.h"

namespace cxtest {
namespace {

using Categories = LocaleTest;

// Widens a single-byte text, one unit per byte, and ends it with a zero. Going through unsigned
// char keeps bytes above 0x7f from turning into huge values by sign extension.
std::vector<cx_wchar> w(const std::string& s) {
  std::vector<cx_wchar> v;
  for (unsigned char c : s) v.push_back(c);
  v.push_back(0);
  return v;
}

TEST_F(Categories, NumericGrouping) {
  LcoText l = latin1_locale();
  // Fifteen groups are the most a locale may have; sixteen below make the load fail. The groups
  // are stored as bytes ending in a zero, so strlen counts them.
  l.numeric = numeric_section(std::vector<int>(15, 3));
  cx_locale* loc = load_ok(l.text());
  ASSERT_NE(loc->lconv.grouping, nullptr);
  EXPECT_EQ(strlen(loc->lconv.grouping), 15u);
  EXPECT_STREQ(loc->lconv.decimal_point, ".");
  EXPECT_EQ(loc->lconv.w_decimal_point[0], static_cast<cx_wchar>('.'));
  EXPECT_EQ(loc->numeric.w_thousands_sep[0], static_cast<cx_wchar>(','));

  l.numeric = numeric_section(std::vector<int>(16, 3));
  int rc;
  // This form of loading tolerates failure and still hands back the locale, so that its error
  // number can be read.
  loc = load(l.text(), &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(loc->error, CX_E_COUNT);

  l.numeric = numeric_section({});
  loc = load_ok(l.text());
  // No groups give a null pointer, not an empty string, so callers have to check before reading
  // the first group.
  EXPECT_EQ(loc->lconv.grouping, nullptr);
}

TEST_F(Categories, MonetaryNumbers) {
  cx_locale* loc = load_ok(latin1_locale().text());
  cx_lconv* lc = cx_localeconv(loc);
  EXPECT_STREQ(lc->currency_symbol, "$");
  EXPECT_EQ(lc->frac_digits, 2);
  EXPECT_EQ(lc->p_cs_precedes, 1);
  ASSERT_NE(lc->mon_grouping, nullptr);
  // The group size is the number 3, not the character.
  EXPECT_EQ(lc->mon_grouping[0], 3);
  EXPECT_STREQ(lc->num_negative_sign, "-");

  LcoText l = latin1_locale();
  l.monetary = monetary_section(true);
  loc = load_ok(l.text());
  // An empty category gives "not given" everywhere; the file's zeros are
  // numbers that were given.
  cx_locale* null = nullptr;
  ASSERT_EQ(cx_create_null_locale_4(&null), 0);
  owned.push_back(null);
  // 127 is the largest signed char, which the C library's lconv also uses for a value that is not
  // available. A plain 0 would be a real setting. The integer copy of the numbers uses INT_MAX for
  // the same purpose.
  for (signed char v :
       {null->lconv.int_frac_digits, null->lconv.frac_digits, null->lconv.p_cs_precedes,
        null->lconv.p_sep_by_space, null->lconv.n_cs_precedes, null->lconv.n_sep_by_space,
        null->lconv.p_sign_posn, null->lconv.n_sign_posn})
    EXPECT_EQ(v, 127);
  EXPECT_EQ(null->monetary.numbers[0], INT_MAX);
}

TEST_F(Categories, TimeNamesAndTries) {
  cx_locale* loc = load_ok(latin1_locale().text());
  const cx_time& t = loc->time;
  EXPECT_EQ(t.calendar, CX_CAL_GREGORIAN);
  EXPECT_EQ(t.mon_count, 12);
  EXPECT_STREQ(t.mon[5], "June");
  int len = 0, value = -1;
  // Mixed case and trailing text: the match ignores case and stops after the key, so the length is
  // 4 and the value is June's index, 5.
  auto june = w("jUNe 5");
  ASSERT_EQ(cx_trie_match(loc, t.tries[CX_TRIE_MON], june.data(), &len, &value), 0);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(value, 5);
  auto pm = w("pm");
  ASSERT_EQ(cx_trie_match(loc, t.tries[CX_TRIE_AMPM], pm.data(), &len, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(t.w_day[0][0], static_cast<cx_wchar>('S'));
  // The plain locale has no eras, and then there is no joined text either.
  EXPECT_EQ(t.era_joined, nullptr);
}

TEST_F(Categories, TrieMatchesTheShortestKey) {
  cx_locale* loc = load_ok(latin1_locale().text());
  cx_trie_node* root = nullptr;
  ASSERT_EQ(cx_trie_insert(loc, &root, "ab", 1), 0);
  // Shares its first two letters with the key before. Matching "abcd" ends at "ab" with length 2
  // and never goes on to the longer key.
  ASSERT_EQ(cx_trie_insert(loc, &root, "abc", 2), 0);
  ASSERT_EQ(cx_trie_insert(loc, &root, "ABX", 3), 0);
  int len = 0, value = 0;
  auto abcd = w("abcd");
  ASSERT_EQ(cx_trie_match(loc, root, abcd.data(), &len, &value), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(value, 1);
  auto x = w("xyz");
  EXPECT_EQ(cx_trie_match(loc, root, x.data(), &len, &value), -1);
  // The empty key serves as a fallback. "xyz", refused a moment ago, now matches with length 0,
  // while "abcd" still finds "ab" further down.
  ASSERT_EQ(cx_trie_insert(loc, &root, "", 9), 0);
  ASSERT_EQ(cx_trie_match(loc, root, x.data(), &len, &value), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(value, 9);
  ASSERT_EQ(cx_trie_insert(loc, &root, "ab", 7), 0);  // a repeated key overwrites
  ASSERT_EQ(cx_trie_match(loc, root, abcd.data(), &len, &value), 0);
  EXPECT_EQ(value, 7);
  // This trie was built by hand and hangs on no locale, so the test has to free it.
  cx_trie_free(loc, root);
}

TEST_F(Categories, ErasAndAlternativeDigits) {
  LcoText l = latin1_locale();
  l.time =
      time_section("gregorian", {"+:0:1989/01/08:+*:Heisei:%EC%Ey:third", "-:1:-10/1/1:-*:Old:o:x"},
                   {"zero", "one", "two"}, 13);
  cx_locale* loc = load_ok(l.text());
  const cx_time& t = loc->time;
  ASSERT_EQ(t.era_count, 2);
  // The fields of an era are separated by colons: direction, offset, start date, end, name and two
  // more texts. An end of +* is stored as 1, and -* as -1.
  const cx_era& e = t.eras[0];
  EXPECT_EQ(e.direction, 1);
  EXPECT_EQ(e.offset, 0);
  EXPECT_EQ(e.start_year, 1989);
  EXPECT_EQ(e.start_month, 1);
  EXPECT_EQ(e.start_day, 8);
  EXPECT_EQ(e.end_kind, 1);
  EXPECT_STREQ(e.name, "Heisei");
  EXPECT_STREQ(e.second, "%EC%Ey");
  EXPECT_STREQ(e.third, "third");
  EXPECT_EQ(t.eras[1].direction, -1);
  // The start year may be negative, and month and day need no leading zeros.
  EXPECT_EQ(t.eras[1].start_year, -10);
  EXPECT_EQ(t.eras[1].end_kind, -1);
  // The entries are joined in their original wording with a newline between them and none at the
  // end.
  EXPECT_STREQ(t.era_joined, "+:0:1989/01/08:+*:Heisei:%EC%Ey:third\n-:1:-10/1/1:-*:Old:o:x");
  EXPECT_STREQ(t.alt_joined, "zero\none\ntwo");
  EXPECT_STREQ(cx_nl_langinfo(loc, 27), "Extra");  // the thirteenth month
  int len, value;
  auto two = w("Two");
  ASSERT_EQ(cx_trie_match(loc, t.tries[CX_TRIE_ALT_DIGITS], two.data(), &len, &value), 0);
  // The value is the position in the list, so the word at index 2 stands for the digit 2.
  EXPECT_EQ(value, 2);
  auto heisei = w("heisei");
  ASSERT_EQ(cx_trie_match(loc, t.tries[CX_TRIE_ERA_NAME], heisei.data(), &len, &value), 0);
  EXPECT_EQ(value, 0);

  // No era string: no joined lists, even with digits.
  l.time = time_section("gregorian", {}, {"a", "b", "c"});
  loc = load_ok(l.text());
  EXPECT_EQ(loc->time.alt_joined, nullptr);
  // The digits themselves are still loaded; only the joined text depends on the eras.
  EXPECT_EQ(loc->time.alt_count, 3);
}

TEST_F(Categories, CalendarTable) {
  LcoText l = latin1_locale();
  l.time = time_section("islamic");
  cx_locale* loc = load_ok(l.text());
  EXPECT_EQ(loc->time.calendar, CX_CAL_ISLAMIC);
  // The calendar's text carries its newline, and the lookup by line below expects it as well.
  EXPECT_STREQ(cx_nl_langinfo(loc, 73), "islamic\n");
  const cx_calendar_entry* h = cx_calendar_by_kind(CX_CAL_HEBREW);
  ASSERT_NE(h, nullptr);
  // The first two digits of the year, as in 5784.
  EXPECT_EQ(h->default_century, 57);
  EXPECT_EQ(cx_calendar_by_kind(CX_CAL_ISLAMIC)->default_century, 14);
  EXPECT_EQ(cx_calendar_by_line("arabic\n")->kind, CX_CAL_ARABIC);
  EXPECT_EQ(cx_calendar_by_line("julian\n"), nullptr);
  // Index 9 is the place right after a nine-letter name such as gregorian, so the wide form ends
  // in a newline too.
  EXPECT_EQ(cx_calendar_table[0].wline[9], static_cast<cx_wchar>('\n'));
}

TEST_F(Categories, TwoByteTextsGetWideCopies) {
  cx_locale* loc = load_ok(twobyte_locale().text());
  ASSERT_NE(loc->numeric.w_decimal_point, nullptr);
  // A single-byte character also fills one wide unit in a two-byte locale, and the zero after it
  // ends the text.
  EXPECT_EQ(loc->numeric.w_decimal_point[0], static_cast<cx_wchar>('.'));
  EXPECT_EQ(loc->numeric.w_decimal_point[1], 0u);
  ASSERT_NE(loc->time.w_day[0], nullptr);
  // Both bytes of a character are packed into one unit, the lead byte on top: 0xa1 and 0xc1 give
  // 0xa1c1.
  EXPECT_EQ(loc->time.w_day[0][0], 0xa1c1u);
  EXPECT_EQ(loc->time.w_day[0][1], 0xa1e2u);
  int len, value;
  // The first unit differs from the stored 0xa1c1 only in case. The reported length counts wide
  // characters, so it is 2 and not 4.
  cx_wchar text[] = {0xa1e1, 0xa1e2, 0};  // matched case-insensitively
  ASSERT_EQ(cx_trie_match(loc, loc->time.tries[CX_TRIE_DAY], text, &len, &value), 0);
  EXPECT_EQ(len, 2);
}

}  // namespace
}  // namespace cxtest
