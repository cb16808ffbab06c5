// The byte tables of the conversion objects (whole one-byte characters,
// two-byte characters by their lead byte, runs of ASCII) against the
// look-up they stand in for: every shipped object, every byte value and
// every two-byte sequence, long texts with a bad byte at each place, every
// output size short of the whole, and terminated texts give the same
// result, error, bytes consumed and written, and lossy mark.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "data/csx/tests/csx_test_util.h"
#include "locale/cx_cv.h"

namespace {

const char* const kSpecs[] = {"en_US.8859-1", "en_US.cp1252", "en_US.utf8",
                              "ja_JP.sjis",   "ja_JP.ujis",   "th_TH.thai620"};

struct Outcome {
  int rc = 0, error = 0, consumed = 0, left = 0, lossy = 0;
  std::string out;
  bool operator==(const Outcome& o) const {
    return rc == o.rc && error == o.error && consumed == o.consumed && left == o.left &&
           lossy == o.lossy && out == o.out;
  }
};

std::string show(const Outcome& o) {
  std::string s = "rc=" + std::to_string(o.rc) + " error=" + std::to_string(o.error) +
                  " consumed=" + std::to_string(o.consumed) + " left=" + std::to_string(o.left) +
                  " lossy=" + std::to_string(o.lossy) + " out=";
  for (unsigned char c : o.out) s += std::to_string(c) + ",";
  return s;
}

// Converts text (terminated: no length given) with room bytes of output.
Outcome convert(cx_cv_object* cv, const std::string& text, int room, bool terminated = false) {
  std::vector<char> buf(static_cast<size_t>(room) + 8, '\x55');
  const char* in = text.data();
  int in_len = static_cast<int>(text.size());
  char* o = buf.data();
  Outcome r;
  r.left = room;
  cv->error = 0;
  r.rc = cx_miconv(cv, &in, terminated ? nullptr : &in_len, &o, &r.left, &r.lossy);
  r.error = cv->error;
  r.consumed = static_cast<int>(in - text.data());
  r.out.assign(buf.data(), o);
  // Nothing is written past what the conversion reports.
  bool untouched = true;
  for (size_t i = static_cast<size_t>(o - buf.data()); i < buf.size(); i++)
    untouched = untouched && buf[i] == '\x55';
  EXPECT_TRUE(untouched);
  return r;
}

struct Pair {
  cx_cv_object* cv = nullptr;
  cx_cv_object general;  // the same object without its byte tables
  Pair(const char* target, const char* source) {
    cx_cv_load(&cv, target, source, nullptr, nullptr);
    if (cv == nullptr || cx_cv_is_fallback(cv)) return;
    general = *cv;
    general.ascii_same = 0;
    memset(general.bytes, 0, sizeof general.bytes);
    for (cx_cv_byte*& t : general.pairs) t = nullptr;
  }
  ~Pair() {
    if (cv != nullptr && !cx_cv_is_fallback(cv)) cx_cv_unload(cv);
  }
  void same(const std::string& text, int room, bool terminated = false) {
    Outcome a = convert(cv, text, room, terminated);
    Outcome b = convert(&general, text, room, terminated);
    if (!(a == b)) ADD_FAILURE() << "tables: " << show(a) << "\nlook-up: " << show(b);
  }
};

template <class F>
void each_object(F f) {
  for (const char* a : kSpecs)
    for (const char* b : kSpecs) {
      if (strcmp(a, b) == 0) continue;
      SCOPED_TRACE(std::string(a) + " -> " + b);
      Pair p(b, a);
      ASSERT_NE(p.cv, nullptr);
      ASSERT_FALSE(cx_cv_is_fallback(p.cv));
      f(p);
    }
}

TEST(ConversionTables, EveryByteAndEveryTwoByteSequence) {
  each_object([](Pair& p) {
    for (int b = 0; b < 256; b++) {
      p.same(std::string(1, static_cast<char>(b)), 16);
      p.same(std::string(1, static_cast<char>(b)), 0);
      for (int c = 0; c < 256; c++) {
        std::string two = {static_cast<char>(b), static_cast<char>(c)};
        p.same(two, 16);
      }
    }
  });
}

TEST(ConversionTables, LongTextsWithABadByteAtEachPlaceAndShortOutputs) {
  std::string text = "plain ASCII text of some length 0123456789 ";
  for (int b = 0x80; b < 0x100; b++) text += static_cast<char>(b);
  text +=
      "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \x93\xFA\x96\x7B \xA1\xE0\xA2 and more ASCII to end";
  each_object([&](Pair& p) {
    p.same(text, static_cast<int>(text.size()) * 4 + 8);
    for (int room = 0; room < 64; room++) p.same(text, room);
    std::string ascii(40, 'a');
    for (size_t at = 0; at < ascii.size(); at++) {
      for (char bad : {'\xff', '\x80', '\0'}) {
        std::string t = ascii;
        t[at] = bad;
        p.same(t, 200);
        p.same(t, static_cast<int>(at) + 1);
      }
    }
    // Without a length: up to and including the terminator.
    p.same(std::string("abcdefghijklmnop") + '\0' + "never", 64, true);
    p.same(std::string("ab\xC3\xA9") + '\0', 64, true);
  });
}

}  // namespace
