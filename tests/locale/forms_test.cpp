// The general (cx_full_), inline and explicit-length (_qmx_) forms of the
// string, class, case and conversion operations agree on random strings of
// the single-byte and the two-byte fixture.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "locale/cx_ctype.h"
#include "locale/cx_string.h"
#include "tests/locale/locale_env.h"

namespace cxtest {
namespace {

// Builds random strings out of whole characters of each fixture's code set and sends each string
// through parallel families of functions, expecting equal results. The character and byte counts
// known from building the string are the reference for lengths, steps and return values. The wide
// text converted from a string is then the input of the conversion back and of the wide case
// checks, so a fault there can show up in later checks too.
struct Fixture {
  const char* name;
  LcoText (*make)();
  std::vector<std::string> alphabet;
  int term;
};

// Two-byte characters with a zero high byte need the constructor that takes a length; as plain C
// strings they would end at once. The last number is the size of the terminator in bytes.
std::vector<Fixture> fixtures() {
  return {
      {"latin1", latin1_locale, {"a", "Z", " ", "\t", "9", "\xe0", "\xc0", "\xff", "-", "\x01"}, 1},
      {"twobyte",
       twobyte_locale,
       {std::string("\0a", 2), std::string("\0Z", 2), std::string("\0 ", 2), "\xa1\xc1", "\xa1\xe1",
        "\xa1\xa1", "\xa1\xa5", std::string("\0\n", 2)},
       2},
  };
}

class Forms : public LocaleTest {};

TEST_F(Forms, AllFormsAgreeOnRandomStrings) {
  for (const Fixture& fx : fixtures()) {
    cx_locale* loc = load_ok(fx.make().text());
    // The fixed seed, restarted for each fixture, makes a failing round come back on the next run.
    std::mt19937 rng(42);
    // Length 0 is included, so the empty string goes through the same checks.
    std::uniform_int_distribution<int> len(0, 8);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(fx.alphabet.size()) - 1);
    for (int round = 0; round < 300; round++) {
      std::string s;
      int chars = len(rng);
      for (int i = 0; i < chars; i++) s += fx.alphabet[pick(rng)];
      int bytes = static_cast<int>(s.size());
      // Four zero bytes end the string in either width and keep reads of up to 4 bytes at the last
      // character inside the buffer.
      std::string buf = s + std::string(4, '\0');
      const char* p = buf.c_str();
      SCOPED_TRACE(std::string(fx.name) + " round " + std::to_string(round));

      EXPECT_EQ(cx_mbslen(loc, p), chars);
      EXPECT_EQ(_cx_im_mbslen(loc, p), chars);
      // A length of -1 means the string ends at its terminator; the next call gives the byte count
      // instead.
      EXPECT_EQ(_qmx_cx_im_mbfslen(loc, p, -1), chars);
      EXPECT_EQ(_qmx_cx_im_mbfslen(loc, p, bytes), chars);
      EXPECT_EQ(cx_mbs_endpos(loc, p), bytes);
      // This count includes the terminator, unlike the end position above: three two-byte
      // characters give 6 there and 8 here.
      EXPECT_EQ(cx_mbsbytes(loc, p), bytes + fx.term);

      // Stepping: inline, general and bounded forms walk the same places.
      const char* a = p;
      for (int i = 0; i < chars; i++) {
        const char* n1 = cx_mbsnext(loc, a);
        const char* n2 = cx_full_mbsnext(loc, a);
        // The bound is the number of bytes left from a, so at the last character it is exactly
        // that character's size.
        const char* n3 = _qmx_cx_full_mbsnext(loc, a, static_cast<int>(p + bytes - a));
        ASSERT_NE(n2, nullptr);
        EXPECT_EQ(n1, n2);
        EXPECT_EQ(n2, n3);
        EXPECT_EQ(cx_mblen(loc, a, 4), static_cast<int>(n2 - a));
        EXPECT_EQ(cx_full_mblen(loc, a, 4), static_cast<int>(n2 - a));
        EXPECT_EQ(cx_full_getmbsi(loc, p, i), a);
        EXPECT_EQ(cx_full_mbsprev(loc, p, n2), a);
        // Classes and case through every form.
        cx_wchar wc = 0;
        EXPECT_EQ(cx_full_mbtowc(loc, &wc, a, 4), static_cast<int>(n2 - a));
        // The mask asks for sixteen class bits at once, so a difference in a single class shows.
        unsigned m1 = cx_ismctype(loc, a, 0xFFFF);
        EXPECT_EQ(m1, _cx_im_ismctype(loc, a, 0xFFFF));
        EXPECT_EQ(m1, _qmx_cx_im_ismctype(loc, a, 4, 0xFFFF));
        EXPECT_EQ(m1, cx_iswctype(loc, wc, 0xFFFF));
        EXPECT_EQ(m1, _cx_im_iswctype(loc, wc, 0xFFFF));
        char u1[4] = {}, u2[4] = {}, u3[4] = {};
        int r1 = cx_tomupper(loc, u1, a), r2 = _cx_im_tomupper(loc, u2, a);
        int r3 = _qmx_cx_im_tomupper(loc, u3, a, 4);
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(r2, r3);
        // The low byte of the result is the number of bytes written; only that many are compared.
        EXPECT_EQ(std::string(u1, r1 & 0xFF), std::string(u2, r2 & 0xFF));
        EXPECT_EQ(cx_towupper(loc, wc), _cx_im_towupper(loc, wc));
        EXPECT_EQ(cx_towlower(loc, wc), _cx_im_towlower(loc, wc));
        char back[4];
        EXPECT_EQ(cx_full_wctomb(loc, back, wc), static_cast<int>(n2 - a));
        EXPECT_EQ(std::string(back, n2 - a), std::string(a, n2 - a));
        a = n2;
      }
      // After the loop a stands on the terminator, for an empty string on its very start.
      EXPECT_EQ(cx_ismbsterm(loc, a), fx.term);

      // Whole-string conversions: slot, explicit length and back again.
      std::vector<cx_wchar> w1(chars + 1), w2(chars + 1);
      // The room for chars + 1 includes the terminating zero, which the returned count leaves out.
      EXPECT_EQ(cx_mbstowcs(loc, w1.data(), p, chars + 1), chars);
      EXPECT_EQ(loc->mbfstowcfs(loc, w2.data(), p, bytes, chars + 1), chars);
      for (int i = 0; i < chars; i++) EXPECT_EQ(w1[i], w2[i]);
      EXPECT_EQ(w1[chars], 0u);
      // Different fill characters keep a byte that neither call wrote from looking like agreement.
      std::string o1(bytes + 4, 'x'), o2(bytes + 4, 'y');
      EXPECT_EQ(cx_wcstombs(loc, o1.data(), w1.data(), bytes + fx.term), bytes);
      EXPECT_EQ(cx_full_wcstombs(loc, o2.data(), w1.data(), bytes + fx.term), bytes);
      EXPECT_EQ(o1.substr(0, bytes + fx.term), buf.substr(0, bytes + fx.term));
      EXPECT_EQ(o2.substr(0, bytes + fx.term), buf.substr(0, bytes + fx.term));
      // With an explicit length no terminator is asked for, so room for just the text is enough.
      EXPECT_EQ(_qmx_cx_full_wcstombs(loc, o2.data(), w1.data(), chars, bytes), bytes);

      // Whole-string case conversion equals the character-wise one.
      std::string up(bytes * 4 + 8, '\0');
      int ub = cx_tombsupper(loc, up.data(), p);
      ASSERT_GE(ub, 0);
      std::string manual;
      // Builds the expected text one character at a time, appending only the bytes each call
      // reports.
      for (const char* q = p; !cx_ismbsterm(loc, q); q = cx_full_mbsnext(loc, q)) {
        char c[4];
        int r = _cx_im_tomupper(loc, c, q);
        manual.append(c, r & 0xFF);
      }
      EXPECT_EQ(up.substr(0, ub), manual);
      std::vector<cx_wchar> wu(chars + 1);
      EXPECT_EQ(cx_towcsupper(loc, wu.data(), w1.data()), 0);
      for (int i = 0; i < chars; i++) EXPECT_EQ(wu[i], _cx_im_towupper(loc, w1[i]));

      // Comparisons of the string with itself and a shorter copy.
      EXPECT_EQ(cx_full_mbscmp(loc, p, p), 0);
      EXPECT_EQ(_qmx_cx_mbscmp(loc, p, bytes, p, bytes), 0);
      EXPECT_EQ(_qmx_cx_mbscmp(loc, p, -1, p, -1), 0);
      if (chars > 0) {
        // Cuts at the start of the last character, not one byte earlier: three two-byte characters
        // are cut to 4 bytes.
        std::string shorter =
            s.substr(0, cx_full_getmbsi(loc, p, chars - 1) - p) + std::string(4, '\0');
        EXPECT_EQ(cx_full_mbscmp(loc, shorter.c_str(), p), -1);
        EXPECT_EQ(cx_full_mbsncmp(loc, shorter.c_str(), p, chars), -1);
        // The strings differ only past the first chars - 1 characters, so a compare limited to
        // those sees them as equal.
        EXPECT_EQ(cx_full_mbsncmp(loc, shorter.c_str(), p, chars - 1), 0);
      }
      // Copy forms.
      std::string d1(bytes + 8, 'q'), d2(bytes + 8, 'q');
      EXPECT_EQ(cx_full_mbscpy(loc, d1.data(), p), d1.data());
      // With -1 the terminator is copied and counted; with an explicit length, as in the last
      // call, only the given bytes count.
      EXPECT_EQ(_qmx_cx_mbscpy(loc, d2.data(), p, -1), bytes + fx.term);
      EXPECT_EQ(d1.substr(0, bytes + fx.term), d2.substr(0, bytes + fx.term));
      EXPECT_EQ(_qmx_cx_mbscpy(loc, d2.data(), p, bytes), bytes);
    }
  }
}

}  // namespace
}  // namespace cxtest
