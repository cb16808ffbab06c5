// Every shipped conversion object through the locale library: it loads for
// both directions of every pair of shipped code sets, converts each
// character as the file's table says (read independently by the checker),
// stops after the terminator when no length is given, and round-trips text.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "data/csx/tests/csx_checker.h"
#include "data/csx/tests/csx_test_util.h"
#include "locale/cx_cv.h"

using namespace csxtest;

namespace {

struct CodeSet {
  const char* spec;
  unsigned number;
  const char* sample;  // a text of the code set, without its terminator
};

const CodeSet kSets[] = {
    {"en_US.8859-1", 819, "caf\xE9 12"},
    {"en_US.cp1252", 1252, "caf\xE9 \x80 12"},
    {"en_US.utf8", 57372, "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE0\xB8\x81 12"},
    {"ja_JP.sjis", 57350, "\x93\xFA\x96\x7B \xB1 12"},
    {"ja_JP.ujis", 57351, "\xC6\xFC\xCB\xDC \x8E\xB1 12"},
    {"th_TH.thai620", 57373, "\xA1\xE0\xA2 12"},
};

// Loads the object that converts from source to target.
struct Conversion {
  cx_cv_object* cv = nullptr;
  int result = 0;
  Conversion(const CodeSet& source, const CodeSet& target) {
    result = cx_cv_load(&cv, target.spec, source.spec, nullptr, nullptr);
  }
  ~Conversion() { cx_cv_unload(cv); }
  // Converts exactly text.size() bytes; false on any error.
  bool run(const std::string& text, std::string& out) const {
    std::vector<char> buf(text.size() * 4 + 8);
    const char* in = text.data();
    int in_len = static_cast<int>(text.size());
    char* o = buf.data();
    int left = static_cast<int>(buf.size());
    int lossy = 0;
    if (cx_miconv(cv, &in, &in_len, &o, &left, &lossy) != 0) return false;
    out.assign(buf.data(), o);
    return in_len == 0 && lossy == 0;
  }
};

std::string cvo_file(unsigned from, unsigned to) {
  char b[32];
  std::snprintf(b, sizeof b, "/cv9/%04x%04x.cvo", from, to);
  return dist_csx() + b;
}

}  // namespace

TEST(LibraryConversion, EveryPairLoadsAndRoundTripsText) {
  for (const CodeSet& a : kSets)
    for (const CodeSet& b : kSets) {
      if (a.number == b.number) continue;
      SCOPED_TRACE(std::string(a.spec) + " -> " + b.spec);
      Conversion there(a, b), back(b, a);
      ASSERT_EQ(there.result, 1);
      ASSERT_EQ(back.result, 1);
      ASSERT_EQ(there.cv->error, 0);
      std::string ascii = "Hello, World 0123 \\ ~\n", mid, out;
      ASSERT_TRUE(there.run(ascii, mid));
      ASSERT_TRUE(back.run(mid, out));
      EXPECT_EQ(out, ascii);
      std::string sample;
      if (there.run(a.sample, mid)) {
        ASSERT_TRUE(back.run(mid, out));
        EXPECT_EQ(out, a.sample);
      }
      // Without a length the conversion stops after the terminator.
      std::string terminated = std::string("ok") + '\0' + "never";
      char buf[32];
      const char* in = terminated.data();
      char* o = buf;
      int left = sizeof buf, lossy = 0;
      ASSERT_EQ(cx_miconv(there.cv, &in, nullptr, &o, &left, &lossy), 0);
      EXPECT_EQ(std::string(buf, o), std::string("ok") + '\0');
      EXPECT_EQ(in, terminated.data() + 3);
    }
}

TEST(LibraryConversion, EachCharacterConvertsAsTheTableSays) {
  for (const CodeSet& a : kSets)
    for (const CodeSet& b : kSets) {
      if (a.number == b.number || a.number == 57372)
        continue;  // UTF-8 sources: see the round trips
      SCOPED_TRACE(std::string(a.spec) + " -> " + b.spec);
      Conversion there(a, b);
      ASSERT_EQ(there.result, 1);
      auto table = csxcheck::parse_cvo(csxcheck::read_file(cvo_file(a.number, b.number)));
      int mapped = 0, unmapped = 0;
      for (const auto& [bytes, entry] : table.table.characters()) {
        unsigned flag = static_cast<unsigned char>(entry[0]);
        std::string out;
        bool ok = there.run(bytes, out);
        if (!(flag & 0xF8)) {
          EXPECT_FALSE(ok) << "an unmapped character converted";
          EXPECT_EQ(there.cv->error, 1);
          ++unmapped;
          continue;
        }
        ASSERT_TRUE(ok) << "error " << there.cv->error;
        EXPECT_EQ(out, entry.substr(1, flag & 7));
        ++mapped;
      }
      EXPECT_GT(mapped, 0);
      (void)unmapped;
    }
}

TEST(LibraryConversion, OutputBuffersSizedByTheExpansionFactorSuffice) {
  for (const CodeSet& a : kSets)
    for (const CodeSet& b : kSets) {
      if (a.number == b.number) continue;
      SCOPED_TRACE(std::string(a.spec) + " -> " + b.spec);
      Conversion there(a, b);
      std::string text = a.sample, mid;
      if (!there.run(text, mid)) continue;
      EXPECT_LE(static_cast<int>(mid.size()),
                cx_cv_outbuflen(there.cv, static_cast<int>(text.size())));
    }
}

// ---- Shift-JIS and EUC-JP ----------------------------------------------
// Both encode JIS X 0208 and the half-width kana; their tables map a few
// rows to different Unicode values (the wave dash, the double vertical
// line, the minus, the cent, pound and not signs).  The conversion objects
// between them go by JIS row and cell, so every character of one that the
// other holds passes both ways: checked for every two-byte code of both.
namespace {

struct JisTable {
  std::map<std::string, uint32_t> chars;    // every sequence the table lists
  std::map<uint32_t, std::string> encoder;  // each value's own sequence (no '<')
  void load(const std::string& path) {
    std::istringstream in(csxcheck::read_file(path));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream f(line);
      std::string hexbytes, u;
      f >> hexbytes >> u;
      std::string bytes;
      for (size_t i = 0; i + 1 < hexbytes.size(); i += 2)
        bytes += static_cast<char>(std::stoul(hexbytes.substr(i, 2), nullptr, 16));
      uint32_t value = static_cast<uint32_t>(std::stoul(u.substr(2), nullptr, 16));
      chars[bytes] = value;
      std::string mark;
      f >> mark;
      if (mark != "<") encoder[value] = bytes;
    }
  }
  bool holds(const std::string& b) const { return chars.count(b) != 0; }
};

// JIS row and cell (1..94) of a Shift-JIS or EUC-JP two-byte code; kana
// as row 0 with the kana code as cell.  False when the code has none.
bool sjis_row_cell(unsigned s1, unsigned s2, int* row, int* cell) {
  if (s2 < 0x40 || s2 > 0xFC || s2 == 0x7F) return false;
  int r;
  if (s1 >= 0x81 && s1 <= 0x9F) r = static_cast<int>(s1 - 0x81) * 2 + 1;
  else if (s1 >= 0xE0 && s1 <= 0xEF) r = static_cast<int>(s1 - 0xE0) * 2 + 63;
  else return false;
  if (s2 >= 0x9F) {
    *row = r + 1;
    *cell = static_cast<int>(s2) - 0x9E;
  } else {
    *row = r;
    *cell = static_cast<int>(s2) - (s2 >= 0x80 ? 0x40 : 0x3F);
  }
  return true;
}

std::string euc_of(int row, int cell) {
  return std::string{static_cast<char>(row + 0xA0), static_cast<char>(cell + 0xA0)};
}

std::string sjis_of(int row, int cell) {
  int s1 = row <= 62 ? (row + 1) / 2 + 0x80 : (row + 1) / 2 + 0xC0;
  int s2 = row % 2 ? cell + (cell <= 63 ? 0x3F : 0x40) : cell + 0x9E;
  return std::string{static_cast<char>(s1), static_cast<char>(s2)};
}

// The counterpart of a two-byte code in the other layout (empty: none).
std::string counterpart(bool from_sjis, const std::string& b) {
  unsigned b1 = static_cast<unsigned char>(b[0]), b2 = static_cast<unsigned char>(b[1]);
  int row = 0, cell = 0;
  if (from_sjis) {
    if (!sjis_row_cell(b1, b2, &row, &cell)) return std::string();
    return euc_of(row, cell);
  }
  if (b1 == 0x8E)
    return b2 >= 0xA1 && b2 <= 0xDF ? std::string(1, static_cast<char>(b2)) : std::string();
  if (b1 < 0xA1 || b1 > 0xFE || b2 < 0xA1 || b2 > 0xFE) return std::string();
  return sjis_of(static_cast<int>(b1) - 0xA0, static_cast<int>(b2) - 0xA0);
}

}  // namespace

TEST(LibraryConversion, ShiftJisAndEucJpAgreeByRowAndCell) {
  JisTable sjis, euc;
  sjis.load(source_dir() + "/charsets/sjis.txt");
  euc.load(source_dir() + "/charsets/ujis.txt");
  const CodeSet& s = kSets[3];
  const CodeSet& e = kSets[4];
  Conversion s2e(s, e), e2s(e, s);
  ASSERT_EQ(s2e.result, 1);
  ASSERT_EQ(e2s.result, 1);
  // The characters the two tables map to different Unicode values.
  const std::pair<const char*, const char*> named[] = {
      {"\x81\x60", "\xA1\xC1"}, {"\x81\x61", "\xA1\xC2"}, {"\x81\x7C", "\xA1\xDD"},
      {"\x81\x91", "\xA1\xF1"}, {"\x81\x92", "\xA1\xF2"}, {"\x81\xCA", "\xA2\xCC"}};
  for (const auto& [sj, eu] : named) {
    std::string out;
    ASSERT_TRUE(s2e.run(sj, out));
    EXPECT_EQ(out, eu);
    ASSERT_TRUE(e2s.run(eu, out));
    EXPECT_EQ(out, sj);
  }
  // The JIS X 0212 tilde is no character of Shift-JIS (its wave dash is
  // EUC-JP's A1C1, whatever the Unicode tables say).
  std::string out;
  EXPECT_FALSE(e2s.run("\x8F\xA2\xB7", out));

  for (int side = 0; side < 2; side++) {
    bool from_sjis = side == 0;
    const JisTable& from = from_sjis ? sjis : euc;
    const JisTable& to = from_sjis ? euc : sjis;
    const Conversion& there = from_sjis ? s2e : e2s;
    const Conversion& back = from_sjis ? e2s : s2e;
    int paired = 0;
    for (int code = 0; code <= 0xFFFF; code++) {
      std::string b{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
      unsigned b1 = static_cast<unsigned char>(b[0]);
      // Codes whose first byte is a character of its own, or begins a
      // three-byte code, are not two-byte codes.
      if (from.holds(b.substr(0, 1)) || (!from_sjis && b1 == 0x8F)) continue;
      SCOPED_TRACE((from_sjis ? "sjis " : "ujis ") + std::to_string(code));
      bool ok = there.run(b, out);
      if (!from.holds(b)) {
        EXPECT_FALSE(ok) << "not a character, yet converted";
        continue;
      }
      std::string want = counterpart(from_sjis, b);
      if (!want.empty() && to.holds(want)) {
        ASSERT_TRUE(ok) << "a character both hold failed";
        EXPECT_EQ(out, want);
        std::string again;
        ASSERT_TRUE(back.run(out, again));
        EXPECT_EQ(again, b);
        paired++;
      } else if (ok) {
        // No JIS counterpart: only the same Unicode value may stand for it.
        ASSERT_TRUE(to.holds(out));
        EXPECT_EQ(to.chars.at(out), from.chars.at(b));
      }
    }
    EXPECT_GE(paired, 6879) << (from_sjis ? "sjis" : "ujis");  // all of JIS X 0208
  }
  // The half-width kana: one byte in Shift-JIS, 8E and the byte in EUC-JP.
  for (int k = 0xA1; k <= 0xDF; k++) {
    std::string one(1, static_cast<char>(k)), two = std::string("\x8E") + one;
    ASSERT_TRUE(s2e.run(one, out)) << k;
    EXPECT_EQ(out, two);
    ASSERT_TRUE(e2s.run(two, out)) << k;
    EXPECT_EQ(out, one);
  }
  // EUC-JP's three-byte codes: what converts keeps its Unicode value.
  for (const auto& [b, u] : euc.chars) {
    if (b.size() != 3) continue;
    if (e2s.run(b, out)) {
      ASSERT_TRUE(sjis.holds(out));
      EXPECT_EQ(sjis.chars.at(out), u);
    }
  }
}

static std::string utf8_of(uint32_t c) {
  std::string o;
  if (c < 0x80) {
    o += static_cast<char>(c);
  } else if (c < 0x800) {
    o += static_cast<char>(0xC0 | (c >> 6));
    o += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    o += static_cast<char>(0xE0 | (c >> 12));
    o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    o += static_cast<char>(0xF0 | (c >> 18));
    o += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o += static_cast<char>(0x80 | (c & 0x3F));
  }
  return o;
}

// The Japanese code sets and UTF-8: every character of the table reaches
// UTF-8 as its value, and every value comes back as its own sequence.
TEST(LibraryConversion, JapaneseCodeSetsAndUtf8CarryEveryCharacter) {
  const CodeSet& utf8 = kSets[2];
  for (int which : {3, 4}) {
    const CodeSet& cs = kSets[which];
    SCOPED_TRACE(cs.spec);
    JisTable table;
    table.load(source_dir() + (which == 3 ? "/charsets/sjis.txt" : "/charsets/ujis.txt"));
    Conversion there(cs, utf8), back(utf8, cs);
    ASSERT_EQ(there.result, 1);
    ASSERT_EQ(back.result, 1);
    std::string out;
    for (const auto& [bytes, value] : table.chars) {
      if (value == 0) continue;
      ASSERT_TRUE(there.run(bytes, out)) << value;
      EXPECT_EQ(out, utf8_of(value));
    }
    for (const auto& [value, bytes] : table.encoder) {
      if (value == 0) continue;
      ASSERT_TRUE(back.run(utf8_of(value), out)) << value;
      EXPECT_EQ(out, bytes);
    }
  }
}
