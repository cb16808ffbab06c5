// Code-set maps and the tokenizer: reading both layouts, the walks, and
// refusal of malformed or truncated texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "locale/cx_errors.h"
#include "locale/cx_map.h"
#include "locale/cx_token.h"
#include "tests/locale/map_text.h"

namespace {

using cxtest::Bytes;
using cxtest::MapText;

// Each text is written to a temporary stream, read into a cx_map and walked with the lookup
// functions, whose value, length and error are compared with what the text describes. Map reads in
// its constructor and keeps the result code, so a test checks result before it uses a lookup. The
// tree layout mostly comes from MapText; repeats, pooled tables and broken input are spelled out
// by hand. The tokenizer test reads one stream from front to back, so each call depends on how
// much the earlier ones consumed.
FILE* text_stream(const std::string& s) {
  FILE* f = tmpfile();
  fwrite(s.data(), 1, s.size(), f);
  rewind(f);
  return f;
}

// Keeps the cx_map until cx_map_free even when reading fails, so refusal tests can still ask it
// for its error. limit is the largest mb max the reader accepts: with 4, a header that says 5 is
// refused.
struct Map {
  explicit Map(const std::string& text, int limit = 4) {
    uint16_t zero = 0;
    map = cx_map_create(2, 0, &zero);
    FILE* f = text_stream(text);
    result = cx_map_read(f, map, limit, cx_read_value16);
    fclose(f);
  }
  ~Map() { cx_map_free(map); }
  cx_map* map;
  int result;
};

// A miss becomes 0xFFFFFFFF, which no 16-bit value can equal, so a null lookup fails the
// comparison and is not dereferenced.
unsigned value(const void* v) { return v ? cx_map_value16(v) : 0xFFFFFFFFu; }

// A two-byte code set: ASCII as one byte, 0xA1-0xA3 followed by 0xA1-0xA3 as two.
std::string two_byte_map() {
  MapText t(2, 1, "0000");
  t.add_range(0x20, 0x7e, "0100");
  // The nine values all differ, and swapped bytes show: 0xa2 0xa3 gives 0xa20 + 0xa3 = 0x0ac3, but
  // 0xa3 0xa2 gives 0x0ad2.
  for (unsigned a = 0xa1; a <= 0xa3; a++)
    for (unsigned b = 0xa1; b <= 0xa3; b++)
      t.add({static_cast<unsigned char>(a), static_cast<unsigned char>(b)},
            cxtest::hex(a * 16 + b, 4));
  return t.text();
}

TEST(Map, SingleByteWalk) {
  MapText t(1, 1, "0000");
  t.add_range(0x41, 0x5a, "0105");
  Map m(t.text());
  ASSERT_EQ(m.result, 0);
  int err = 0;
  const unsigned char a[] = "A";
  EXPECT_EQ(value(cx_map_lookup(a, m.map, &err)), 0x105u);
  const unsigned char bad[] = "a";
  EXPECT_EQ(cx_map_lookup(bad, m.map, &err), nullptr);
  EXPECT_EQ(err, CX_EILSEQ);
  EXPECT_EQ(cx_map_mb_max(m.map), 1);
  EXPECT_EQ(cx_map_mb_min(m.map), 1);
}

TEST(Map, TwoByteWalksAndBoundedLookups) {
  Map m(two_byte_map());
  ASSERT_EQ(m.result, 0);
  int err = 0, len = 0;
  const unsigned char ok[] = {0xa2, 0xa3, 0};
  EXPECT_EQ(value(cx_map_lookup_len(ok, m.map, &len, &err)), 0xa2u * 16 + 0xa3);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(cx_map_charlen(ok, m.map, &err), 2);
  const unsigned char badsecond[] = {0xa2, 0x41, 0};
  EXPECT_EQ(cx_map_lookup_len(badsecond, m.map, &len, &err), nullptr);
  EXPECT_EQ(err, CX_EILSEQ);
  EXPECT_EQ(len, 2);
  // With a bound of 1 the walk uses up the lead byte and reports an incomplete character, not an
  // illegal one, so a caller can tell a cut buffer from bad input.
  EXPECT_EQ(cx_map_nlookup_len(ok, m.map, 1, &len, &err), nullptr);
  EXPECT_EQ(err, CX_E_INCOMPLETE);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(cx_map_nlookup_len(ok, m.map, 0, &len, &err), nullptr);
  EXPECT_EQ(len, 0);
  // The code is taken high byte first: 0xa1, then 0xa2. 0x41 walks as one byte because mb min is
  // 1, and 0x12345678 has more bytes than mb max 2 allows.
  EXPECT_EQ(value(cx_map_wlookup(&err, 0xa1a2, m.map)), 0xa1u * 16 + 0xa2);
  EXPECT_EQ(value(cx_map_wlookup(&err, 0x41, m.map)), 0x100u);
  EXPECT_EQ(cx_map_wlookup(&err, 0x12345678, m.map), nullptr);
  EXPECT_EQ(err, CX_EILSEQ);
  // Swapped two-byte unit: low byte first.
  const unsigned char swapped[] = {0xa3, 0xa2};
  EXPECT_EQ(value(cx_map_lookup2_swapped(swapped, m.map, 2, &err)), 0xa2u * 16 + 0xa3);
  EXPECT_EQ(cx_map_lookup2_swapped(swapped, m.map, 1, &err), nullptr);
  EXPECT_EQ(err, CX_E_INCOMPLETE);
}

TEST(Map, WideLookupUsesMbMinBytes) {
  MapText t(2, 2, "0000");
  t.add({0x00, 0x41}, "0007");
  Map m(t.text());
  ASSERT_EQ(m.result, 0);
  int err = 0;
  EXPECT_EQ(value(cx_map_wlookup(&err, 0x41, m.map)), 7u);
}

TEST(Map, RowsRepeatAndEnd) {
  // Sixteen class entries written twice (positions 0x00-0x1f), then a value
  // row with count 0 and a non-zero repeat that ends the list.
  std::string classes;
  for (int i = 0; i < 16; i++) classes += "04";
  // A row is a two-digit start, a three-digit count, a three-digit repeat and then count entries,
  // in hex. 00010002 starts at 0x00 with 0x010 = 16 entries, repeated 2 times.
  std::string text =
      "1 1 0\n0000\n1 1\n"
      "00010002" +
      classes + "\n00000000\n" + "05001001abcd\n" + "00000005\n";
  Map m(text);
  ASSERT_EQ(m.result, 0);
  int err = 0;
  for (unsigned b = 0; b < 0x20; b++) {
    unsigned char s[2] = {static_cast<unsigned char>(b), 0};
    EXPECT_NE(cx_map_lookup(s, m.map, &err), nullptr) << b;
  }
  unsigned char s20[2] = {0x20, 0};
  EXPECT_EQ(cx_map_lookup(s20, m.map, &err), nullptr);
  unsigned char s5[2] = {5, 0};
  EXPECT_EQ(value(cx_map_lookup(s5, m.map, &err)), 0xabcdu);
  // Position 6 ends a character but has no value row, so it gets the map's default, 0000.
  unsigned char s6[2] = {6, 0};
  EXPECT_EQ(value(cx_map_lookup(s6, m.map, &err)), 0u);
}

TEST(Map, PooledLayoutSharesTablesAndPages) {
  // Two pooled class tables (root: 0x81 continues; leaf: 0x40-0x41 end) and
  // one page, used by the leaf.
  std::string text =
      "2 2 2\n0000\n"
      "2 1\n"
      "81001001"
      "01\n00000000\n"
      "40002001"
      "0404\n00000000\n"
      "40002001"
      "00110022\n00000000\n"
      "1 0 0 -1\n"
      "1 1 1 0\n";
  // The last two lines of the text are the nodes. The root, 1 0 0 -1, uses class table 0 and no
  // page; its child, 1 1 1 0, uses class table 1 and page 0. 0x81 0x41 thus reaches the second
  // entry of the row that starts at 0x40.
  Map m(text);
  ASSERT_EQ(m.result, 0) << cx_map_error(m.map);
  int err = 0;
  const unsigned char a[] = {0x81, 0x41, 0};
  EXPECT_EQ(value(cx_map_lookup(a, m.map, &err)), 0x22u);
  const unsigned char b[] = {0x41, 0};
  EXPECT_EQ(cx_map_lookup(b, m.map, &err), nullptr);
}

struct BadMap {
  const char* what;
  std::string text;
  int error;
};

TEST(Map, MalformedAndTruncatedTextsAreRefused) {
  // The truncation loop cuts this text at every seventh character. It leaves out the cut that
  // drops just the final newline, since that text still holds every token.
  std::string good = two_byte_map();
  // ff002001 asks for positions 0xff and 0x100, and 00101001 for 0x101 = 257 entries. Class 01
  // says another byte follows, which mb max 1 forbids, and index 7 points into a pool of one
  // table.
  std::vector<BadMap> cases = {
      {"mb max above the limit", "5 1 0\n0000\n1 0\n00000000\n", CX_E_MAPWIDTH},
      {"mb min above mb max", "1 2 0\n0000\n1 0\n00000000\n", CX_E_FORMAT},
      {"row past 256",
       "1 1 0\n0000\n1 0\nff002001"
       "0404\n00000000\n",
       CX_E_FORMAT},
      {"count above 256", "1 1 0\n0000\n1 0\n00101001\n", CX_E_FORMAT},
      {"repeat overflow", "1 1 0\n0000\n1 0\n00001fff04\n00000000\n", CX_E_FORMAT},
      {"deeper than mb max",
       "1 1 0\n0000\n1 0\n41001001"
       "01\n00000000\n0 0\n",
       CX_E_FORMAT},
      {"not hex", "1 1 0\n0000\n1 0\n4100100104zz\n", CX_E_FORMAT},
      {"no numbers", "x y z\n", CX_E_FORMAT},
      {"pool index out of range",
       "1 1 2\n0000\n1 0\n41001001"
       "04\n00000000\n1 0 7 -1\n",
       CX_E_FORMAT},
      {"negative pool size", "1 1 2\n0000\n-1 0\n", CX_E_FORMAT},
      {"empty", "", CX_E_FORMAT},
  };
  // Every prefix of a good text is truncated: end of file is never a zero.
  for (size_t cut = 0; cut + 1 < good.size(); cut += 7)
    cases.push_back({"truncated", good.substr(0, cut), CX_E_FORMAT});
  for (const auto& c : cases) {
    Map m(c.text);
    EXPECT_EQ(m.result, -1) << c.what << ": " << c.text;
    EXPECT_EQ(cx_map_error(m.map), c.error) << c.what;
    int err = 0;
    const unsigned char s[] = {0x41, 0};
    cx_map_lookup(s, m.map, &err);  // a failed map is still safe to walk
  }
}

TEST(Tokenizer, IntsDoublesHexAndWords) {
  FILE* f =
      text_stream("  -12x 1234567890123456789012345678901234567890123 7 2.5e1z ff0A3bq word rest");
  EXPECT_EQ(cx_read_int(f), -12);
  EXPECT_EQ(fgetc(f), 'x');
  int bad = 0;
  // Overlong digits are clamped to the int maximum and all consumed, so the next read finds 7.
  // Clamping is not malformed input: bad is still 0 at the end.
  EXPECT_EQ(cx_read_int_chk(f, &bad), 2147483647);
  EXPECT_EQ(cx_read_int(f), 7);
  EXPECT_DOUBLE_EQ(cx_read_double(f), 25.0);
  EXPECT_EQ(fgetc(f), 'z');
  EXPECT_EQ(fgetc(f), ' ');
  EXPECT_EQ(cx_read_hex(f, 4), 0xff0a);
  EXPECT_EQ(cx_read_hexbyte(f), 0x3b);
  // The q is used up although it yields 0; otherwise the word read next would begin with it.
  EXPECT_EQ(cx_read_hexdigit(f), 0);  // 'q' is not a digit
  cx_skip_space(f);
  char w[3];
  cx_read_word(w, sizeof w, f);
  EXPECT_STREQ(w, "wo");
  EXPECT_EQ(bad, 0);
  fclose(f);

  f = text_stream("  ");
  // Blanks alone hold no digits, so bad is what separates this 0 from a real one.
  EXPECT_EQ(cx_read_int_chk(f, &bad), 0);
  EXPECT_EQ(bad, 1);
  fclose(f);
}

}  // namespace
