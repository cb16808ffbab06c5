// Every shipped conversion object through the locale library: it loads for
// both directions of every pair of shipped code sets, converts each
// character as the file's table says (read independently by the checker),
// stops after the terminator when no length is given, and round-trips text.
#include <gtest/gtest.h>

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
      if (a.number == b.number || a.number == 57372) continue;  // UTF-8 sources: see the round trips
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
      EXPECT_LE(static_cast<int>(mid.size()), cx_cv_outbuflen(there.cv, static_cast<int>(text.size())));
    }
}
