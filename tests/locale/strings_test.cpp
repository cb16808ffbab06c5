// Edge cases of the string, class, length and character I/O operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "locale/cx_ctype.h"
#include "locale/cx_string.h"
#include "tests/locale/locale_env.h"

namespace cxtest {
namespace {

// Exercises the character, string, width and stream operations on three kinds of code set, mainly
// where a call stops, what it returns on failure and which error it leaves. Strings uses a
// single-byte Latin-1 locale and a set in which each character takes two bytes; MixedStrings
// builds one with both lengths. The functions with explicit lengths take byte counts, or element
// counts for wide text, and many accept -1 for terminated text. The locale keeps its error between
// calls, so some tests plant or clear it before a check.
class Strings : public LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    latin = load_ok(latin1_locale().text());
    two = load_ok(twobyte_locale().text());
  }
  cx_locale* latin = nullptr;
  cx_locale* two = nullptr;
};

// "ab" becomes 00 61 00 62 00 00, so character i starts at byte 2i. The terminator is two zero
// bytes, and functions that stop at a single zero byte cannot handle this text.
std::string w2(const std::string& ascii) {  // ASCII text in the two-byte code set
  std::string s;
  for (char c : ascii) s += std::string(1, '\0') + c;
  return s + std::string(2, '\0');
}

TEST_F(Strings, TerminatorAndStepping) {
  char buf[8] = "abc";
  EXPECT_EQ(cx_mbsncpy(latin, buf, "xyz", 0), buf);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'b');  // only the terminator is written
  // A stale error is planted to show that a miss clears it. Unlike strchr, this search does not
  // find the terminator when given an empty character.
  latin->error = 5;
  EXPECT_EQ(cx_full_mbschr(latin, "abc", ""), nullptr);
  EXPECT_EQ(latin->error, 0);  // a miss, not an error
  std::string s = w2("ab");
  EXPECT_EQ(cx_full_mbschr(two, s.c_str(), w2("b").c_str()), s.c_str() + 2);
  // getmbsi stops at the terminator.
  const char* ab = "ab";
  EXPECT_EQ(cx_full_getmbsi(latin, ab, 2), ab + 2);  // the terminator itself
  EXPECT_EQ(cx_full_getmbsi(latin, ab, 3), nullptr);
  EXPECT_EQ(latin->error, CX_E_POSITION);
  EXPECT_EQ(cx_full_getmbsi(latin, ab, 1), ab + 1);
  EXPECT_EQ(cx_full_getmbsi(latin, ab, -1), nullptr);
  EXPECT_EQ(latin->error, CX_E_COUNT);
  EXPECT_EQ(cx_full_mbsprev(latin, ab, ab), nullptr);
  EXPECT_EQ(latin->error, CX_E_POSITION);
  int len = 9;
  // The bytes are 00 61 A1 C1 00 00. Position 3 is the second half of A1 C1, so the result is
  // character 1 with length 2. A position before the start gives -1 and length 0.
  std::string t = std::string("\0a", 2) + "\xa1\xc1" + std::string(2, '\0');
  EXPECT_EQ(cx_full_charoffset(two, t.c_str(), t.c_str() + 3, &len), 1);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(cx_full_charoffset(two, t.c_str() + 2, t.c_str(), &len), -1);
  EXPECT_EQ(len, 0);
}

TEST_F(Strings, ExplicitLengthSearchStopsAtTheRealTerminator) {
  // "\0a" is a character, not a terminator, in the two-byte code set.
  std::string s = w2("abc");
  const char* p = s.c_str();
  EXPECT_EQ(_qmx_cx_mbschr(two, p, -1, w2("c").c_str(), -1), p + 4);
  // Four bytes cover only a and b, so the c at byte 4 is out of reach.
  EXPECT_EQ(_qmx_cx_mbschr(two, p, 4, w2("c").c_str(), 2), nullptr);
  EXPECT_EQ(_qmx_cx_mbsrchr(two, p, -1, w2("a").c_str(), -1), p);
  EXPECT_EQ(_qmx_cx_mbschr(two, p, -1, "x", 1), nullptr);
  EXPECT_EQ(two->error, CX_E_LENMIX);
}

TEST_F(Strings, WideOperations) {
  int err = 0;
  cx_wchar dst[8] = {1, 2, 0};
  cx_wchar src[] = {3, 4, 5, 0};
  EXPECT_EQ(_qmx_cx_wcscat(&err, dst, -1, src, 3), -1);
  EXPECT_EQ(err, CX_E_LENMIX);
  EXPECT_EQ(_qmx_cx_wcscat(&err, dst, -2, src, -2), -1);
  EXPECT_EQ(err, CX_E_INVAL);
  // The result 5 is 2 elements plus 3, which also shows that the two refused calls left dst
  // unchanged.
  EXPECT_EQ(_qmx_cx_wcscat(&err, dst, -1, src, -1), 5);
  EXPECT_EQ(cx_wcschr(&err, src, 0), src + 3);
  // Length 3 ends before the terminator at index 3, so searching for 0 fails here although the
  // terminated form finds it.
  EXPECT_EQ(_qmx_cx_wcschr(&err, src, 3, 0), nullptr);
  cx_wchar sub[] = {4, 5, 0};
  EXPECT_EQ(_qmx_cx_wcswcs(&err, src, 2, sub, 2), nullptr);  // would run past the length
  EXPECT_EQ(_qmx_cx_wcswcs(&err, src, 3, sub, 2), src + 1);
  // With the top bit set, this value would be negative and sort first if it were compared as
  // signed.
  cx_wchar big[] = {0x80000000u, 0};
  cx_wchar small[] = {1, 0};
  EXPECT_EQ(cx_wcscmp(big, small), 1);
  EXPECT_EQ(cx_wcsncmp(big, small, 1), 1);  // unsigned, like cx_wcscmp
  EXPECT_EQ(cx_wcsncmp(small, big, 1), -1);
  EXPECT_EQ(cx_wcsncmp(small, big, 0), 0);
  cx_wchar n5[5];
  EXPECT_EQ(_qmx_cx_wcsncpy(&err, n5, sub, -1, 5), 2);
  // Two characters are copied and the rest up to the count of 5 is filled with zeros; the array
  // starts uninitialized, so this last element must have been written.
  EXPECT_EQ(n5[4], 0u);
}

TEST_F(Strings, Comparisons) {
  std::string one = std::string("\0z", 2) + std::string(2, '\0');
  std::string twob = "\xa1\xa2" + std::string(2, '\0');
  EXPECT_EQ(cx_full_mbscmp(latin, "ab", "abc"), -1);
  EXPECT_EQ(_qmx_cx_mbscmp(latin, "ab", 2, "abc", 3), -1);
  // The failure value is 0, the same as for equal strings, so a caller has to look at the error
  // too.
  EXPECT_EQ(_qmx_cx_mbscmp(latin, "ab", -1, "abc", 3), 0);
  EXPECT_EQ(latin->error, CX_E_LENMIX);
}

TEST_F(Strings, TrailingBlanksAndWidth) {
  char s[] = "ab  ";
  EXPECT_EQ(cx_mbsntslen(latin, s), 2);
  EXPECT_EQ(cx_mbsntsbytes(latin, s), 2);
  EXPECT_EQ(cx_mbsntstrunc(latin, s), s + 2);
  EXPECT_STREQ(s, "ab");
  char plain[] = "ab";
  // Null means that there was nothing to cut. Otherwise the result points at the new terminator.
  EXPECT_EQ(cx_mbsntstrunc(latin, plain), nullptr);
  EXPECT_STREQ(plain, "ab");
  // Full width: the extra class.
  EXPECT_EQ(cx_mbwidth(two, "\xa1\xc1"), 2);
  EXPECT_EQ(cx_mbwidth(two, w2("a").c_str()), 1);
  EXPECT_EQ(cx_mbwidth(latin, "\x01"), -1);
  EXPECT_EQ(latin->error, CX_E_INCOMPLETE);
  EXPECT_EQ(cx_wcwidth(latin, 0x141), -1);
  std::string mixed = "\xa1\xc1" + w2("ab");
  // A1 C1 counts 2 columns, a and b 1 each. The limit of 10 is more than the text holds, so its
  // terminator ends the count.
  EXPECT_EQ(cx_mbswidth(two, mixed.c_str(), 10), 4);
  EXPECT_EQ(cx_mbswidth(two, mixed.c_str(), -1), -1);
  EXPECT_EQ(two->error, CX_E_COUNT);
  EXPECT_EQ(cx_ctype(two, "full_width"), 2048u);
  EXPECT_EQ(cx_ctype(latin, "full_width"), 0u);
  EXPECT_EQ(cx_ctype(latin, "alnum"), 12u);
  EXPECT_EQ(cx_ctype(latin, "Alpha"), 0u);
  // A full-width blank counts as trailing.
  std::string fwb = w2("a").substr(0, 2) + "\xa1\xa1" + std::string(2, '\0');
  EXPECT_EQ(cx_mbsntslen(two, fwb.c_str()), 1);
}

TEST_F(Strings, PutmbsiMovesTheRest) {
  char buf[16];
  std::memset(buf, 0, sizeof buf);
  std::string s = w2("abc");
  // memcpy instead of strcpy, because the text begins with a zero byte.
  std::memcpy(buf, s.data(), s.size());
  // In the two-byte set every character is two bytes; replace with another.
  EXPECT_EQ(cx_full_putmbsi(two, buf, 1, "\xa1\xc1"), buf + 2);
  EXPECT_EQ(std::string(buf, 8), std::string("\0a\xa1\xc1\0c\0\0", 8));
}

TEST_F(Strings, LengthsAndConversions) {
  // The terminator counts as 0 bytes in the first function, like in mblen, but as its real 2 bytes
  // in the second.
  EXPECT_EQ(cx_full_mblen(two, std::string(2, '\0').c_str(), 2), 0);
  EXPECT_EQ(_qmx_cx_full_mblen(two, std::string(2, '\0').c_str(), 2), 2);
  EXPECT_EQ(cx_full_mblen(two, "\xa1\xc1", 1), -1);
  EXPECT_EQ(two->error, CX_E_INCOMPLETE);
  EXPECT_EQ(cx_full_mblen(two, "\xa1\x10", 2), -1);
  EXPECT_EQ(two->error, CX_EILSEQ);
  char c[4];
  // The result packs the length twice, as length * 256 + length: 0x101 for one byte and 0x202 for
  // two.
  EXPECT_EQ(_cx_im_tomupper(latin, c, "1"), 0x101);
  EXPECT_EQ(_cx_im_tomupper(two, c, "\xa1\xa5"), 2 * 257);  // no upper case: copied
  cx_wchar w[3];
  std::string ab = w2("ab");
  EXPECT_EQ(_qmx_cx_im_mbfstowcfs(two, w, ab.c_str(), 4, 1), 1);  // n values filled first
  cx_wchar two_chars[] = {0xa1c1, 0xa1c2, 0};
  char out[8];
  // Two characters need four bytes and only three are allowed, so one whole character is written
  // and none is split.
  EXPECT_EQ(cx_full_wcstombs(two, out, two_chars, 3), 2);
  EXPECT_EQ(_qmx_cx_full_mbtowc(two, w, std::string(2, '\0').c_str(), -1), -1);
  EXPECT_EQ(two->error, CX_E_INCOMPLETE);
  EXPECT_EQ(cx_wclen(two, 0x41), 2);
  EXPECT_EQ(cx_wclen(two, 0x4141), -1);
  // Three elements of four bytes, the terminator included.
  EXPECT_EQ(cx_wcsbytes(two_chars), 12);
}

// The size is passed along because the text may hold zero bytes. The rewind is needed between
// writing and reading the same stream, and the caller closes it.
FILE* stream_of(const std::string& s) {
  FILE* f = tmpfile();
  fwrite(s.data(), 1, s.size(), f);
  rewind(f);
  return f;
}

TEST_F(Strings, CharacterIo) {
  // 0xFF is a letter of 8859-1, not end of file.
  FILE* f = stream_of(
      "\xff"
      "a\n");
  char c[4];
  EXPECT_EQ(cx_full_fgetmb(latin, c, f), 1);
  EXPECT_EQ(static_cast<unsigned char>(c[0]), 0xffu);
  EXPECT_EQ(cx_full_fgetwc(latin, f), static_cast<cx_wchar>('a'));
  EXPECT_EQ(cx_full_fgetwc(latin, f), static_cast<cx_wchar>('\n'));
  EXPECT_EQ(cx_full_fgetwc(latin, f), static_cast<cx_wchar>(-1));
  EXPECT_EQ(latin->error, CX_E_EOF);
  fclose(f);

  f = stream_of("ab");
  char buf[16];
  // Unlike fgets, a last line without a newline is not handed back: the call fails with the
  // end-of-file error.
  EXPECT_EQ(cx_fgetmbs(latin, buf, sizeof buf, f), nullptr);
  EXPECT_EQ(latin->error, CX_E_EOF);
  fclose(f);

  // In this set the newline is the two bytes 00 0A. The lone A1 after it starts a character that
  // the file never finishes, which is reported differently from a plain end of file.
  f = stream_of(std::string("\0a\0\n", 4) + "\xa1");
  EXPECT_EQ(cx_fgetmbs(two, buf, sizeof buf, f), buf);
  EXPECT_EQ(std::string(buf, 6), std::string("\0a\0\n\0\0", 6));
  EXPECT_EQ(cx_full_fgetwc(two, f), static_cast<cx_wchar>(-1));
  EXPECT_EQ(two->error, CX_E_INCOMPLETE);  // end of file inside a character
  fclose(f);

  f = stream_of("abcdef\n");
  // The line does not fit into 4 bytes, and the call fails where fgets would return the part that
  // fits.
  EXPECT_EQ(cx_fgetmbs(latin, buf, 4, f), nullptr);
  EXPECT_EQ(latin->error, CX_E2BIG);
  fclose(f);

  f = tmpfile();
  EXPECT_EQ(cx_fputmbs(two, w2("hi").c_str(), f), 0);
  EXPECT_EQ(cx_fputwc(two, 0xa1c1, f), 0xa1c1u);
  rewind(f);
  char back[8];
  EXPECT_EQ(fread(back, 1, 8, f), 6u);
  EXPECT_EQ(std::string(back, 6), std::string("\0h\0i\xa1\xc1", 6));
  fclose(f);
}

TEST_F(Strings, LanginfoItems) {
  EXPECT_STREQ(cx_nl_langinfo(latin, 1), "Sunday");
  EXPECT_STREQ(cx_nl_langinfo(latin, 15), "January");
  EXPECT_STREQ(cx_nl_langinfo(latin, 55), ".");
  EXPECT_STREQ(cx_nl_langinfo(latin, 60), "8859-1");
  EXPECT_STREQ(cx_nl_langinfo(latin, 73), "gregorian\n");
  EXPECT_EQ(cx_wc_nl_langinfo(latin, 1)[0], static_cast<cx_wchar>('S'));
  latin->error = 0;
  // Both calls return null, but only item 27 sets an error, so it is cleared before each call to
  // see the difference.
  EXPECT_EQ(cx_nl_langinfo(latin, 27), nullptr);
  EXPECT_EQ(latin->error, CX_E_INVAL);
  latin->error = 0;
  EXPECT_EQ(cx_nl_langinfo(latin, 99), nullptr);
  EXPECT_EQ(latin->error, 0);
  EXPECT_STREQ(cx_version(), "dozovi-3.07.TC2");
  EXPECT_STREQ(cx_lc_version(), "11");
  EXPECT_STREQ(cx_cm_version(), "3");
  EXPECT_STREQ(cx_cv_version(), "9");
}

}  // namespace
}  // namespace cxtest

namespace cxtest {
namespace {

// A code set of one- and two-byte characters: ASCII and 0xA1 0xA1-0xFE.
class MixedStrings : public LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    LcoText l = latin1_locale();
    MapText cls(2, 1, "0000");
    // The blank gets its own mask, 16 + 1024 + 256 = 1296, and the other ASCII characters 4 + 128
    // + 256 = 388. Codes left out of the map, such as A1 20 or A2 alone, are invalid characters in
    // the tests below.
    for (unsigned c = 0; c < 0x80; c++)
      cls.add({static_cast<unsigned char>(c)}, hex(c == ' ' ? 16 | 1024 | 256 : 4 | 128 | 256, 4));
    for (unsigned c = 0xa1; c <= 0xfe; c++)
      cls.add({0xa1, static_cast<unsigned char>(c)}, hex(4 | 128 | 256, 4));
    l.ctype = cls.text() + "0\n" + MapText(2, 1, "0000").text() + "0\n";
    l.collate = "thai_smo\n";
    loc = load_ok(l.text());
  }
  cx_locale* loc = nullptr;
};

TEST_F(MixedStrings, LongerCharacterIsGreater) {
  EXPECT_EQ(loc->single_byte, 0);
  EXPECT_EQ(cx_full_mbscmp(loc, "z", "\xa1\xa1"), -1);
  EXPECT_EQ(cx_full_mbscmp(loc, "\xa1\xa1", "z"), 1);
  EXPECT_EQ(cx_full_mbscmp(loc, "", "a"), -1);
  EXPECT_EQ(cx_full_mbscmp(loc, "\xa1\x20", "a"), 0);
  EXPECT_EQ(loc->error, CX_EILSEQ);
}

TEST_F(MixedStrings, PutmbsiWithALongerCharacter) {
  char buf[16] = "abcd";
  // The new character is one byte longer than b, so "cd" moves right and the string grows from 4
  // to 5 bytes; the buffer needs that room. Putting in x afterwards moves the tail back left.
  EXPECT_EQ(cx_full_putmbsi(loc, buf, 1, "\xa1\xb0"), buf + 1);
  EXPECT_STREQ(buf,
               "a\xa1\xb0"
               "cd");
  EXPECT_EQ(cx_full_putmbsi(loc, buf, 1, "x"), buf + 1);
  EXPECT_STREQ(buf, "axcd");
}

TEST_F(MixedStrings, SearchesOnCharacterBoundaries) {
  const char* s =
      "a\xa1\xa2\xa2"
      "b";  // a, A1A2, A2?  -- A2 alone is invalid
  EXPECT_EQ(cx_full_mbschr(loc, s, "b"), nullptr);
  EXPECT_EQ(loc->error, CX_EILSEQ);
  const char* t =
      "a\xa1\xa2"
      "b\xa1\xa2";
  EXPECT_EQ(cx_full_mbschr(loc, t, "\xa1\xa2"), t + 1);
  EXPECT_EQ(cx_full_mbsrchr(loc, t, "\xa1\xa2"), t + 4);
  // The span functions count characters: a and A1 A2 give 2, although they take 3 bytes. The
  // search functions return byte positions, so b is at t + 3.
  EXPECT_EQ(cx_full_mbsspn(loc, t, "a\xa1\xa2"), 2);
  EXPECT_EQ(cx_full_mbscspn(loc, t, "b"), 2);
  EXPECT_EQ(cx_full_mbspbrk(loc, t, "b"), t + 3);
  EXPECT_EQ(cx_full_mbspbrk(loc, t, "z"), nullptr);
  EXPECT_EQ(loc->error, 0);
  EXPECT_EQ(cx_full_mbsmbs(loc, t,
                           "\xa1\xa2"
                           "b"),
            t + 1);
  // An empty pattern matches at the start of a text, but not in an empty text, where strstr would
  // succeed.
  EXPECT_EQ(cx_full_mbsmbs(loc, t, ""), t);
  EXPECT_EQ(cx_full_mbsmbs(loc, "", ""), nullptr);
  // The second byte of a two-byte character is never a match position.
  const char* u =
      "a\xa1\xa1"
      "b";
  EXPECT_EQ(cx_full_mbsmbs(loc, u, "\xa1\xa1"), u + 1);
  EXPECT_EQ(cx_full_mbsmbs(loc,
                           "a\xa1\xa1\xa1"
                           "b",
                           "b"),
            nullptr);  // invalid text
  EXPECT_EQ(loc->error, CX_EILSEQ);
  const char* v = "\xa1\xa2\xa1\xa1";
  EXPECT_EQ(cx_full_mbsmbs(loc, v, "\xa2\xa1"), nullptr);
  // Explicit lengths: a match must lie within the n bytes.
  EXPECT_EQ(_qmx_cx_mbsmbs(loc, t, 3,
                           "\xa1\xa2"
                           "b",
                           3),
            nullptr);
  EXPECT_EQ(_qmx_cx_mbsmbs(loc, t, 4,
                           "\xa1\xa2"
                           "b",
                           3),
            t + 1);
  EXPECT_EQ(_qmx_cx_mbsspn(loc, t, 6, "a\xa1\xa2", 3), 2);
  EXPECT_EQ(_qmx_cx_mbscspn(loc, t, 6, "b", 1), 2);
  EXPECT_EQ(_qmx_cx_mbspbrk(loc, t, 3, "b", 1), nullptr);
  EXPECT_EQ(_qmx_cx_mbspbrk(loc, t, 6, "b", 1), t + 3);
  EXPECT_EQ(_qmx_cx_mbsspn(loc, t, 6, "x", 0), -1);  // an empty set fails
  // Trailing blanks and character counts.
  EXPECT_EQ(cx_mbsntslen(loc, "a\xa1\xa2  "), 2);
  EXPECT_EQ(cx_mbsntsbytes(loc, "a\xa1\xa2  "), 3);
  EXPECT_EQ(_qmx_cx_mbsntslen(loc, "a\xa1\xa2  x", 5), 2);
  EXPECT_EQ(_cx_im_mbslen(loc, t), 4);
  EXPECT_EQ(_qmx_cx_im_mbfslen(loc, t, 2), -1);  // cuts a character
}

TEST_F(MixedStrings, ConcatenationAndBoundedCopies) {
  char buf[32] = "a\xa1\xa2";
  EXPECT_EQ(cx_full_mbscat(loc, buf, "bc"), buf);
  EXPECT_STREQ(buf,
               "a\xa1\xa2"
               "bc");
  // The limit counts characters: A1 A3 and x are appended, three bytes in all.
  EXPECT_EQ(cx_mbsncat(loc, buf, "\xa1\xa3xyz", 2), buf);
  EXPECT_STREQ(buf,
               "a\xa1\xa2"
               "bc\xa1\xa3x");
  char d[16];
  // The fill shows what is left alone. Two characters of three bytes are copied without a
  // terminator, so d[3] is still q.
  memset(d, 'q', sizeof d);
  EXPECT_EQ(_qmx_cx_mbsncpy(loc, d,
                            "\xa1\xa2"
                            "bc",
                            4, 2),
            3);
  EXPECT_EQ(std::string(d, 4),
            "\xa1\xa2"
            "bq");
  EXPECT_EQ(_qmx_cx_mbsncpy(loc, d,
                            "\xa1\xa2"
                            "bc",
                            1, 2),
            -1);  // cut character
  char e[16] = "xy";
  // For terminated text the result counts the terminator, 2 + 2 + 1 = 5. With explicit lengths it
  // is 2 + 2 = 4, and the new bytes overwrite what followed the first two.
  EXPECT_EQ(_qmx_cx_mbscat(loc, e, -1, "\xa1\xa2", -1), 5);
  EXPECT_STREQ(e, "xy\xa1\xa2");
  EXPECT_EQ(_qmx_cx_mbscat(loc, e, 2, "zz", 2), 4);
  EXPECT_EQ(_qmx_cx_mbsncat(loc, e, 4,
                            "\xa1\xa3"
                            "q",
                            3, 5),
            7);
  EXPECT_EQ(std::string(e, 7), "xyzz\xa1\xa3q");
  EXPECT_EQ(_qmx_cx_mbsncat(loc, e, -1, "k", 1, 1), -1);
  EXPECT_EQ(loc->error, CX_E_LENMIX);
}

}  // namespace
}  // namespace cxtest
