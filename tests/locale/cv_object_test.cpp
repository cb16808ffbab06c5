// Code-set conversion objects: one logical mapping loaded in every shape
// (one-byte, two-byte source, two-byte target, general) must convert the
// same texts alike; stateful targets and sources; malformed files; the
// loaders, fallbacks and buffer sizing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "locale/cx_cv.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_map.h"
#include "tests/locale/cvo_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using cxtest::CvEntry;
using cxtest::CvWidth;
using cxtest::kOneByte;
using cxtest::kTwoByte;
using cxtest::kVariable;

// The logical mapping: letters swap case, '#' is unmapped, 0xE9 maps
// lossily to 'e', one character above 0xFF, the terminator ends the text.
std::vector<CvEntry> logical(CvWidth src, CvWidth dst) {
  std::vector<CvEntry> v;
  // The terminator must stay the first entry, because bad_files() clears the end flag through
  // v[0].
  v.push_back({0, CX_CV_END | CX_CV_MAPPED, 0});
  for (unsigned c = 0x20; c <= 0x7E; c++) {
    if (c == '#') {
      // '#' is listed but carries no flags. walk() below reads such an entry as unmapped, which is
      // a different case from a character with no entry at all, such as 0x80.
      v.push_back({c, 0, 0, false});
    } else if (c >= 'A' && c <= 'Z') {
      v.push_back({c, CX_CV_MAPPED, c + 32});
    } else if (c >= 'a' && c <= 'z') {
      v.push_back({c, CX_CV_MAPPED, c - 32});
    } else {
      v.push_back({c, CX_CV_MAPPED, c});
    }
  }
  v.push_back({0xE9, CX_CV_MAPPED | CX_CV_LOSSY, 'e'});
  // Added only when both sides can hold a value above 0xFF. That leaves it out of single_byte and
  // two_byte_target, and the tests that use 0x0141 skip those shapes.
  if (src != kOneByte && dst != kOneByte) v.push_back({0x0141, CX_CV_MAPPED, 0x0142});
  return v;
}

// What the logical mapping makes of a logical text (values), as values.
std::vector<unsigned> expected(const std::vector<unsigned>& in) {
  // Must agree with logical() by hand: a change to one needs the same change in the other. '#'
  // would pass through unchanged here, so callers leave it out of the text they hand in.
  std::vector<unsigned> out;
  for (unsigned c : in) {
    if (c >= 'A' && c <= 'Z') out.push_back(c + 32);
    else if (c >= 'a' && c <= 'z') out.push_back(c - 32);
    else if (c == 0xE9) out.push_back('e');
    else if (c == 0x0141) out.push_back(0x0142);
    else out.push_back(c);
  }
  return out;
}

std::vector<unsigned> values(const std::string& s) {
  std::vector<unsigned> v;
  // Reading through unsigned char keeps bytes from 0x80 up as 128 to 255 where plain char is
  // signed.
  for (unsigned char c : s) v.push_back(c);
  return v;
}

struct Shape {
  const char* name;
  CvWidth src;
  CvWidth dst;
};
// Test names and listings show the case's name, not its bytes.
void PrintTo(const Shape& c, std::ostream* os) { *os << c.name; }

// The four shapes carry the same letters, so one set of tests can demand the same result from
// each. Only the width of the characters in memory differs.
const Shape kShapes[] = {
    {"single_byte", kOneByte, kOneByte},
    {"two_byte_source", kTwoByte, kVariable},
    {"two_byte_target", kOneByte, kTwoByte},
    {"general", kVariable, kVariable},
};

// Gives back the object even when the load failed. The result of cx_cv_read is dropped here, so
// callers look at cv->error.
cx_cv_object* load_text(const std::string& text) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  cx_cv_object* cv = static_cast<cx_cv_object*>(cx_malloc(sizeof(cx_cv_object)));
  // Clears the fresh memory, so that cx_cv_read starts from an object with no pointers or error
  // number left in it.
  memset(cv, 0, sizeof *cv);
  cx_cv_read(f, cv);
  return cv;
}

// Owns the object and unloads it when the scope ends, also when an ASSERT leaves the test early. A
// copy would unload the same object twice, so keep one holder for each object.
struct Loaded {
  explicit Loaded(const std::string& text) : cv(load_text(text)) {}
  ~Loaded() { cx_cv_unload(cv); }
  cx_cv_object* cv;
};

class ShapeTest : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    const Shape& s = GetParam();
    // Built here and not in a constructor's initializer, so the ASSERT on the next line can stop
    // the test before its body runs on an object that did not load.
    obj = std::make_unique<Loaded>(cxtest::cvo_text(logical(s.src, s.dst), s.src, s.dst));
    ASSERT_EQ(obj->cv->error, 0);
  }
  std::string in_text(const std::vector<unsigned>& v) {
    return cxtest::memory_text(v, GetParam().src);
  }
  std::string out_text(const std::vector<unsigned>& v) {
    return cxtest::memory_text(v, GetParam().dst);
  }
  // Converts; returns the result and fills out with what was written.
  int convert(const std::string& in, bool with_len, int len, int space, std::string* out,
              int* consumed, int* lossy) {
    // The buffer is longer than the space told to the converter, so o is a valid pointer even for
    // a space of 0.
    std::vector<char> buf(static_cast<size_t>(space) + 8, '\x7f');
    const char* p = in.data();
    char* o = buf.data();
    int left = space;
    int n = len;
    // A null length pointer makes the converter stop at the terminator. With a length, n is
    // counted down as input is taken.
    int rc = cx_miconv(obj->cv, &p, with_len ? &n : nullptr, &o, &left, lossy);
    out->assign(buf.data(), static_cast<size_t>(o - buf.data()));
    // The space left and the output pointer must tell the same story after success and after
    // failure, since callers resume from either one.
    EXPECT_EQ(space - left, o - buf.data());
    *consumed = static_cast<int>(p - in.data());
    if (with_len) {
      // What remains in n plus what was consumed must give the length passed in, also when the
      // conversion stopped early.
      EXPECT_EQ(n, len - *consumed);
    }
    return rc;
  }
  std::unique_ptr<Loaded> obj;
};

TEST_P(ShapeTest, TerminatedTextStopsAfterTheTerminatorAndCountsIt) {
  // 13 characters, the terminator and a 'Z'. The converter must take 14 characters and write 14.
  std::vector<unsigned> text = values("Hello, World!");
  text.push_back(0);
  text.push_back('Z');  // beyond the terminator: never read
  std::string in = in_text(text);
  std::string out;
  // lossy starts at -1, so the 0 expected below shows that the converter stores the flag itself
  // even when nothing was lossy.
  int consumed = 0, lossy = -1;
  ASSERT_EQ(convert(in, false, 0, 100, &out, &consumed, &lossy), 0);
  std::vector<unsigned> want = expected(values("Hello, World!"));
  want.push_back(0);
  EXPECT_EQ(out, out_text(want));
  // The size is taken from the converted text put in source form. Swapping case does not change a
  // character's width, so this equals the input up to and including the terminator, without the
  // 'Z'.
  EXPECT_EQ(consumed, static_cast<int>(in_text(want).size()));
  EXPECT_EQ(lossy, 0);
}

TEST_P(ShapeTest, ExplicitLengthConvertsExactlyThatManyBytesPastTerminators) {
  // The zero in the middle is an ordinary character when a length is given: the result is 'A', 0,
  // 'b', 'e'. The last one comes from 0xE9 and sets the lossy flag.
  std::vector<unsigned> text = {'a', 0, 'B', 0xE9};
  std::string in = in_text(text);
  std::string out;
  int consumed = 0, lossy = 0;
  ASSERT_EQ(convert(in, true, static_cast<int>(in.size()), 100, &out, &consumed, &lossy), 0);
  EXPECT_EQ(out, out_text(expected(text)));
  EXPECT_EQ(consumed, static_cast<int>(in.size()));
  EXPECT_EQ(lossy, 1);
}

TEST_P(ShapeTest, UnmappedCharacterStopsWithErrorOneOnThatCharacter) {
  std::vector<unsigned> text = {'a', 'b', '#', 'c'};
  std::string in = in_text(text);
  std::string out;
  int consumed = 0, lossy = 0;
  // The call fails as a whole, yet "AB" stays written and the input pointer rests on '#', so a
  // caller can replace or skip that character and go on.
  EXPECT_EQ(convert(in, true, static_cast<int>(in.size()), 100, &out, &consumed, &lossy), -1);
  EXPECT_EQ(obj->cv->error, CX_EILSEQ);
  EXPECT_EQ(out, out_text(expected({'a', 'b'})));
  EXPECT_EQ(consumed, static_cast<int>(in_text({'a', 'b'}).size()));
}

TEST_P(ShapeTest, BytesThatAreNoSourceCharacterGiveErrorOne) {
  std::string in = in_text({'a'});
  // 0x80 (one byte) or the unit 0x0080: listed nowhere.
  in += in_text({0x80});
  std::string out;
  int consumed = 0, lossy = 0;
  EXPECT_EQ(convert(in, true, static_cast<int>(in.size()), 100, &out, &consumed, &lossy), -1);
  // The same number as for '#': the caller cannot tell an unlisted character from a listed one
  // without a mapping.
  EXPECT_EQ(obj->cv->error, CX_EILSEQ);
  EXPECT_EQ(consumed, static_cast<int>(in_text({'a'}).size()));
}

TEST_P(ShapeTest, OutputTooSmallKeepsWhatFittedAndPointsAtTheCharacter) {
  std::vector<unsigned> text = {'a', 'b', 'c'};
  std::string in = in_text(text);
  // Width of one target character. The space below is three of them less one byte: 2 for a
  // one-byte target, 5 for a two-byte one. Two characters fit, and in the second case one byte is
  // left over that must not receive half a character.
  int one = static_cast<int>(out_text({'A'}).size());
  std::string out;
  int consumed = 0, lossy = 0;
  EXPECT_EQ(
      convert(in, true, static_cast<int>(in.size()), 2 * one + one - 1, &out, &consumed, &lossy),
      -1);
  EXPECT_EQ(obj->cv->error, CX_E2BIG);
  EXPECT_EQ(out, out_text({'A', 'B'}));
  EXPECT_EQ(consumed, static_cast<int>(in_text({'a', 'b'}).size()));
}

// With a null output pointer the space still counts down from 1000, so the difference is the size
// the text needs, terminator included: 4 bytes for a one-byte target, 8 for a two-byte one.
TEST_P(ShapeTest, NullOutputOnlyCounts) {
  std::vector<unsigned> text = values("abc");
  text.push_back(0);
  std::string in = in_text(text);
  const char* p = in.data();
  int left = 1000, lossy = 0;
  ASSERT_EQ(cx_mconvlen(obj->cv, nullptr, &p, nullptr, &left, &lossy), 0);
  EXPECT_EQ(1000 - left, static_cast<int>(out_text(expected(text)).size()));
}

TEST_P(ShapeTest, InputEndingInsideACharacterGivesErrorSeven) {
  if (GetParam().src == kOneByte) GTEST_SKIP() << "one-byte characters cannot be cut";
  // The last byte of the second character is withheld by passing the size less 1. This must not be
  // reported as an invalid character: the input pointer stays at its first byte, so the caller can
  // add the rest and call again.
  std::string in = in_text({'a', 0x0141});
  std::string out;
  int consumed = 0, lossy = 0;
  EXPECT_EQ(convert(in, true, static_cast<int>(in.size()) - 1, 100, &out, &consumed, &lossy), -1);
  EXPECT_EQ(obj->cv->error, CX_E_INCOMPLETE);
  EXPECT_EQ(consumed, static_cast<int>(in_text({'a'}).size()));
}

TEST_P(ShapeTest, TwoByteCharacterConvertsWhereTheShapeHasOne) {
  // Runs for two_byte_source and general only, the shapes for which logical() adds the 0x0141
  // entry.
  if (GetParam().src == kOneByte || GetParam().dst == kOneByte) GTEST_SKIP();
  std::vector<unsigned> text = {0x0141, 'x'};
  std::string in = in_text(text);
  std::string out;
  int consumed = 0, lossy = 0;
  ASSERT_EQ(convert(in, true, static_cast<int>(in.size()), 100, &out, &consumed, &lossy), 0);
  EXPECT_EQ(out, out_text({0x0142, 'X'}));
}

// Each case is named after its shape, so a failure tells which table layout broke.
INSTANTIATE_TEST_SUITE_P(AllShapes, ShapeTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- stateful conversions ---------------------------------------------

// Target with shift sequences 0E (enter) and 0F (leave): capitals are
// written shifted as their small letters.
std::string shift_target_cvo() {
  std::vector<CvEntry> v;
  v.push_back({0, CX_CV_END | CX_CV_MAPPED, 0});
  for (unsigned c = 'a'; c <= 'z'; c++) v.push_back({c, CX_CV_MAPPED, c});
  // Both cases of a letter give the same output byte, so only the shift state tells them apart:
  // 'A' is 'a' written while shifted. A lost or doubled sequence therefore changes the text's
  // meaning.
  for (unsigned c = 'A'; c <= 'Z'; c++) v.push_back({c, CX_CV_MAPPED | CX_CV_SHIFTED, c + 32});
  cxtest::CvoOptions opt;
  opt.stateful_target = 1;
  opt.sequences = "10E10F00";
  return cxtest::cvo_text(v, kOneByte, kOneByte, opt);
}

// Like ShapeTest::convert, but through the entry point that takes a state record. st may be null
// for a text that stands alone; otherwise the converter updates it and the next call can continue
// from it.
int run_state(cx_cv_object* cv, cx_cv_state* st, const std::string& in, bool with_len, int space,
              std::string* out) {
  static std::vector<char> buf;
  // One byte more than the space keeps the buffer from being empty when space is 0.
  buf.resize(static_cast<size_t>(space) + 1);
  const char* p = in.data();
  char* o = buf.data();
  int left = space, lossy = 0, n = static_cast<int>(in.size());
  int rc = cx_cv_mconv(cv, st, &p, with_len ? &n : nullptr, &o, &left, &lossy);
  out->assign(buf.data(), static_cast<size_t>(o - buf.data()));
  return rc;
}

TEST(CvStateful, ShiftSequencesAroundShiftedRunsAndBeforeTheTerminator) {
  Loaded l(shift_target_cvo());
  ASSERT_EQ(l.cv->error, 0);
  std::string out;
  ASSERT_EQ(run_state(l.cv, nullptr, std::string("xAByC\0", 6), false, 100, &out), 0);
  // The shift is entered once for the run "AB", left before 'y', entered again for 'C' and left
  // before the terminator: ten bytes in all. The literal is split because a letter such as 'a' or
  // 'b' straight after \x0e would be read as part of the hex escape.
  EXPECT_EQ(out, std::string("x\x0e"
                             "ab\x0fy\x0e"
                             "c\x0f\0",
                             10));
}

TEST(CvStateful, EndFlagClosesAShiftedTextAndStateCarriesOverWithoutIt) {
  Loaded l(shift_target_cvo());
  std::string out;
  // This record differs from the one named open only in its second field. With 1 there, the
  // converter writes the leaving sequence after the last character although no terminator was met.
  cx_cv_state ended = {1, 1, 0, 0};
  ASSERT_EQ(run_state(l.cv, &ended, "xA", true, 100, &out), 0);
  EXPECT_EQ(out,
            "x\x0e"
            "a\x0f");
  // The leaving sequence was written, so the record must say unshifted again.
  EXPECT_EQ(ended.target_state, 0);

  cx_cv_state open = {1, 0, 0, 0};
  ASSERT_EQ(run_state(l.cv, &open, "xA", true, 100, &out), 0);
  EXPECT_EQ(out,
            "x\x0e"
            "a");
  EXPECT_EQ(open.target_state, 1);
  // With reset still set, the next call would start unshifted and forget the state kept from "xA".
  // Cleared, 'B' continues the shifted run without a new 0E, and 'c' then needs the 0F.
  open.reset = 0;
  ASSERT_EQ(run_state(l.cv, &open, "Bc", true, 100, &out), 0);
  EXPECT_EQ(out,
            "b\x0f"
            "c");
}

TEST(CvStateful, CharacterThatDoesNotFitLeavesTheStatesAsBeforeIt) {
  Loaded l(shift_target_cvo());
  std::string out;
  cx_cv_state st = {1, 0, 0, 0};
  // 'x' fits; the shift sequence and 'a' do not fit in the one byte left.
  EXPECT_EQ(run_state(l.cv, &st, "xA", true, 2, &out), -1);
  EXPECT_EQ(l.cv->error, CX_E2BIG);
  EXPECT_EQ(out, "x");
  // Had the state moved to shifted here, the second call would omit the 0E and the reader would
  // see a small letter.
  EXPECT_EQ(st.target_state, 0);
  // Resuming at 'A' with the same record writes the shift sequence.
  st.reset = 0;
  ASSERT_EQ(run_state(l.cv, &st, "A", true, 10, &out), 0);
  EXPECT_EQ(out,
            "\x0e"
            "a");
}

TEST(CvStateful, StatefulSourceSwitchesTables) {
  std::vector<CvEntry> main, second;
  main.push_back({0, CX_CV_END | CX_CV_MAPPED, 0});
  second.push_back({0, CX_CV_END | CX_CV_MAPPED, 0});
  // The shift bytes sit in opposite tables: 0E is listed in the main one and leads to the second,
  // 0F in the second and leads back. They select a table and write nothing.
  main.push_back({0x0E, CX_CV_MAPPED | CX_CV_SWITCH, 0, false});
  second.push_back({0x0F, CX_CV_MAPPED | CX_CV_SWITCH, 0, false});
  for (unsigned c = 'a'; c <= 'z'; c++) {
    main.push_back({c, CX_CV_MAPPED, c});
    // The same input byte gives a capital from the second table, so the output shows which table
    // each letter was looked up in.
    second.push_back({c, CX_CV_MAPPED, c - 32});
  }
  cxtest::CvoOptions opt;
  opt.stateful_source = 1;
  Loaded l(cxtest::cvo_text(main, kOneByte, kOneByte, opt, &second));
  ASSERT_EQ(l.cv->error, 0);
  ASSERT_NE(l.cv->second_table, nullptr);
  std::string out;
  // Nine bytes in, seven out: the two shift bytes vanish, and the middle "ab" comes out as "AB".
  ASSERT_EQ(run_state(l.cv, nullptr,
                      std::string("ab\x0e"
                                  "ab\x0f"
                                  "ab\0",
                                  9),
                      false, 100, &out),
            0);
  EXPECT_EQ(out, std::string("abABab\0", 7));
}

// ---- malformed files ---------------------------------------------------

std::string good_cvo() { return cxtest::cvo_text(logical(kOneByte, kOneByte), kOneByte, kOneByte); }

// Lines count from 0, and the line end is kept. The line must exist: a failed find plus 1 wraps to
// 0, and the search would start again at the top.
std::string replace_line(std::string text, int line, const std::string& with) {
  size_t start = 0;
  for (int i = 0; i < line; i++) start = text.find('\n', start) + 1;
  size_t end = text.find('\n', start);
  return text.replace(start, end - start, with);
}

struct BadFile {
  const char* name;
  std::string text;
  int error;
};

std::vector<BadFile> bad_files() {
  std::string g = good_cvo();
  std::string no_end;
  {
    std::vector<CvEntry> v = logical(kOneByte, kOneByte);
    // Entry 0 is the terminator. It stays mapped and loses only its end flag.
    v[0].flags = CX_CV_MAPPED;
    no_end = cxtest::cvo_text(v, kOneByte, kOneByte);
  }
  // One entry declaring three output bytes in a table of one-byte outputs.
  size_t at = g.find(
      "41001001"
      "1161");
  std::string too_wide = g;
  if (at != std::string::npos)
    too_wide.replace(at, 12,
                     "41001001"
                     "13616161");
  // The row for 'A' is rewritten to start at ff and to hold two entries, so the second would fall
  // at 0x100, outside a table indexed by one byte. If the row is not found the text stays as it
  // was, and the check in EachFaultIsRefusedAtLoad reports it.
  std::string bounds = g;
  size_t row = bounds.find(
      "41001001"
      "1161");
  if (row != std::string::npos)
    bounds.replace(row, 12,
                   "ff002001"
                   "11611161");
  return {
      {"wrong_file_type", replace_line(g, 0, "FILE_TYPE=locale_object"), CX_E_NOFILE},
      {"wrong_version", replace_line(g, 1, "COMPILER_VERSION=8"), CX_E_NOFILE},
      {"count_without_equals", replace_line(g, 2, "HEADER_LINES 4"), CX_E_NOFILE},
      {"count_beyond_the_file", replace_line(g, 2, "HEADER_LINES=5000"), CX_E_NOFILE},
      {"sequence_longer_than_four", replace_line(g, 5, "50102030405000"), CX_E_NOFILE},
      {"target_max_len_zero", replace_line(g, 6, "1 0 0 0 1 1 0"), CX_E_NOFILE},
      {"target_max_len_five", replace_line(g, 6, "1 5 0 0 1 1 0"), CX_E_NOFILE},
      {"expansion_not_a_number", replace_line(g, 7, "nan"), CX_E_NOFILE},
      {"entry_wider_than_target", too_wide, CX_E_NOFILE},
      {"row_past_the_table", bounds, CX_E_NOFILE},
      {"terminator_without_end_flag", no_end, CX_E_NOFILE},
      {"truncated_table", g.substr(0, g.size() * 2 / 3), CX_E_NOFILE},
      {"characters_of_five_bytes", replace_line(g, 8, "5 1 0"), CX_E_MAPWIDTH},
      {"empty", "", CX_E_NOFILE},
  };
}

TEST(CvMalformed, EachFaultIsRefusedAtLoad) {
  for (const BadFile& b : bad_files()) {
    SCOPED_TRACE(b.name);
    // Guards against a case that has quietly become the good text, for instance when a searched
    // row is no longer written that way.
    ASSERT_NE(b.text, good_cvo());
    // A stream over zero bytes is not portable with fmemopen, so the empty case asks for one byte
    // and then swaps the stream for /dev/null, which ends at once.
    FILE* f = fmemopen(const_cast<char*>(b.text.data()), b.text.size() ? b.text.size() : 1, "r");
    if (b.text.empty()) {
      fclose(f);
      f = fopen("/dev/null", "r");
    }
    cx_cv_object* cv = static_cast<cx_cv_object*>(cx_malloc(sizeof(cx_cv_object)));
    memset(cv, 0, sizeof *cv);
    // The return value and the number kept in the object are both part of the contract; later
    // calls only have the object to go by.
    EXPECT_EQ(cx_cv_read(f, cv), -1);
    EXPECT_EQ(cv->error, b.error);
    // An object that failed to load refuses to convert.
    const char* in = "a";
    char buf[8];
    char* o = buf;
    int left = 8, lossy = 0;
    EXPECT_EQ(cx_miconv(cv, &in, nullptr, &o, &left, &lossy), -1);
    // A failed object is still the caller's and has to be unloaded like a loaded one.
    cx_cv_unload(cv);
  }
}

TEST(CvMalformed, HeaderCountOfThreeSkipsNothingAndCrLfLinesLoad) {
  cxtest::CvoOptions opt;
  opt.header_lines = 3;
  std::string t = cxtest::cvo_text(logical(kOneByte, kOneByte), kOneByte, kOneByte, opt);
  Loaded a(t);
  EXPECT_EQ(a.cv->error, 0);
  std::string crlf;
  int line = 0;
  for (char c : good_cvo()) {
    // Only the first three line ends get a carriage return: those of the file type, the version
    // and the header count. The counter moves on newlines only, because the first condition is
    // tested before it.
    if (c == '\n' && line++ < 3) crlf += '\r';
    crlf += c;
  }
  Loaded b(crlf);
  EXPECT_EQ(b.cv->error, 0);
}

// ---- loaders, fallbacks, sizing ----------------------------------------

TEST(CvLoaders, OpenByNamesSearchesSourceUnderscoreTarget) {
  tqtest::TempDir dir;
  dir.write("src_tgt.cvo", good_cvo());
  tqtest::ScopedEnv env("CX_PATH", dir.str());
  cx_cv_object* cv = nullptr;
  // The target is named first in the call, but the file name puts the source first: src_tgt.cvo.
  ASSERT_EQ(cx_iconv_open(&cv, "tgt", "src"), 0);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->error, 0);
  const char* in = "Ab";
  char buf[8];
  char* o = buf;
  int n = 2, left = 8, lossy = 0;
  ASSERT_EQ(cx_miconv(cv, &in, &n, &o, &left, &lossy), 0);
  EXPECT_EQ(std::string(buf, 2), "aB");
  EXPECT_EQ(cx_cv_unload(cv), 0);

  cx_cv_object* missing = nullptr;
  // Swapped names ask for tgt_src.cvo, which was not written. The call fails but still hands out
  // an object that carries the error number and must be unloaded.
  EXPECT_EQ(cx_iconv_open(&missing, "src", "tgt"), -1);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->error, CX_E_NOFILE);
  cx_cv_unload(missing);
}

TEST(CvLoaders, EqualOrOverlongNamesGiveTheFallbackWithErrorEight) {
  cx_cv_object* cv = nullptr;
  EXPECT_EQ(cx_iconv_open(&cv, "same", "same"), -1);
  EXPECT_EQ(cv, &cx_cv_fallback_nofile);
  EXPECT_EQ(cv->error, CX_E_NOFILE);
  // The name is too long before "_b.cvo" is even added, so the answer is the shared fallback, as
  // for two equal names.
  std::string longname(1020, 'x');
  EXPECT_EQ(cx_iconv_open(&cv, longname.c_str(), "b"), -1);
  EXPECT_EQ(cv, &cx_cv_fallback_nofile);
  // The fallback refuses to convert and keeps its number.
  const char* in = "a";
  char buf[4];
  char* o = buf;
  int left = 4, lossy = 0;
  EXPECT_EQ(cx_miconv(cv, &in, nullptr, &o, &left, &lossy), -1);
  // The fallback is one shared object. If a refused conversion changed its number, every later
  // failed open would report the wrong error.
  EXPECT_EQ(cx_cv_fallback_nofile.error, CX_E_NOFILE);
  // Callers may unload whatever an open call gave them, the fallback included. Only a null pointer
  // is refused.
  EXPECT_EQ(cx_cv_unload(cv), 0);
  EXPECT_EQ(cx_cv_unload(nullptr), -1);
}

TEST(CvLoaders, NullFileNameStoresErrorEightInTheNewObject) {
  cx_cv_object* cv = nullptr;
  EXPECT_EQ(cx_iconv_open1(&cv, nullptr), -1);
  ASSERT_NE(cv, nullptr);
  // Here the object is a new one and not the shared fallback, although the error number is the
  // same.
  EXPECT_FALSE(cx_cv_is_fallback(cv));
  EXPECT_EQ(cv->error, CX_E_NOFILE);
  cx_cv_unload(cv);
}

TEST(CvLoaders, OpenBySpecificationsComparesTheCodeSetParts) {
  // Starts from a non-null pointer, so the null expected below proves that the call stores it.
  cx_cv_object* cv = &cx_cv_fallback_nomem;
  // Three results: 0 when both code sets are equal and no object is needed, 1 when one was opened,
  // -1 on error. Language, territory and "@euro" take no part in the comparison.
  EXPECT_EQ(cx_cv_open(&cv, "en_US.8859-1@euro", "de_DE.8859-1"), 0);
  EXPECT_EQ(cv, nullptr);
  // A specification without a code set part cannot be compared, so this is an error and not a
  // match.
  EXPECT_EQ(cx_cv_open(&cv, "en_US", "de_DE.8859-1"), -1);
  EXPECT_EQ(cv, &cx_cv_fallback_nofile);

  tqtest::TempDir dir;
  dir.write("cp1252_8859-1.cvo", good_cvo());
  tqtest::ScopedEnv env("CX_PATH", dir.str());
  // Source cp1252 and target 8859-1 give cp1252_8859-1.cvo; the space and what follows it are not
  // part of the name.
  EXPECT_EQ(cx_cv_open(&cv, "en_US.8859-1", "en_US.cp1252 x"), 1);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->error, 0);
  cx_cv_unload(cv);
}

TEST(CvSizing, ExpansionIsRoundedUpBeforeMultiplying) {
  cx_cv_object cv = {};
  cv.expansion = 1.0f;
  EXPECT_EQ(cx_cv_outbuflen(&cv, 7), 7);
  cv.expansion = 1.5f;
  // 1.5 is raised to 2 before the product, giving 14; rounding the product would give 11. The next
  // check shows that the stored factor itself is not rounded.
  EXPECT_EQ(cx_cv_outbuflen(&cv, 7), 14);
  EXPECT_DOUBLE_EQ(cx_iconv_expansion(&cv), 1.5);
  cv.expansion = 4.0f;
  // 0x40000000 times 4 is 2 to the 32nd, more than an int holds, so the call reports -1 instead of
  // a wrapped size. A negative length gets the same answer.
  EXPECT_EQ(cx_cv_outbuflen(&cv, 0x40000000), -1);
  EXPECT_EQ(cx_cv_outbuflen(&cv, -1), -1);
}

}  // namespace

namespace {

TEST(CvLoaders, LoadBySpecificationsNamesTheFileByCodeSetNumbers) {
  tqtest::TempDir dir;
  std::string registry = dir.write("registry", "8859-1 819\ncp1252 1252\n").string();
  // Source cp1252 (04e4) first, then the target 8859-1 (0333).
  dir.write("cv/04e40333.cvo", good_cvo());
  cx_cv_object* cv = nullptr;
  std::string sub = (dir.path() / "cv").string();
  ASSERT_EQ(cx_cv_load(&cv, "en_US.8859-1", "en_US.cp1252", registry.c_str(), sub.c_str()), 1);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->error, 0);
  cx_cv_unload(cv);

  // Set only after the first load, so that one had to find the file through its directory
  // argument. From here on that argument is null and CX_PATH is searched.
  tqtest::ScopedEnv env("CX_PATH", sub);
  ASSERT_EQ(cx_cv_load(&cv, "en_US.8859-1", "de_DE.cp1252", registry.c_str(), nullptr), 1);
  cx_cv_unload(cv);
  // The other direction has no file.
  EXPECT_EQ(cx_cv_load(&cv, "en_US.cp1252", "en_US.8859-1", registry.c_str(), nullptr), -1);
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->error, CX_E_NOFILE);
  cx_cv_unload(cv);
  // Equal code sets need no file, so the result is 0 with a null pointer even though none exists
  // for this pair.
  EXPECT_EQ(cx_cv_load(&cv, "en_US.8859-1", "fr_FR.8859-1", registry.c_str(), nullptr), 0);
  EXPECT_EQ(cv, nullptr);
  // A code set absent from the registry has no number to build a name from. This has its own
  // fallback object, with a different error from that of a missing file.
  EXPECT_EQ(cx_cv_load(&cv, "en_US.nosuchset", "fr_FR.8859-1", registry.c_str(), nullptr), -1);
  EXPECT_EQ(cv, &cx_cv_fallback_nocs);
  EXPECT_EQ(cv->error, CX_E_INCOMPLETE);
}

}  // namespace

namespace {

// Every conversion object the build installs loads, and converts a text
// made of the terminator alone into the target's terminator.
TEST(CvShipped, EveryInstalledObjectLoads) {
  std::filesystem::path dir = std::filesystem::path(TQ_DIST_DIR) / "csx" / "cv9";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no conversion objects installed";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".cvo") continue;
    SCOPED_TRACE(entry.path().string());
    count++;
    cx_cv_object* cv = nullptr;
    ASSERT_EQ(cx_iconv_open1(&cv, entry.path().c_str()), 0);
    ASSERT_EQ(cv->error, 0);
    // Long enough for a terminator of up to four bytes. How much of it is taken depends on the
    // object's smallest source character, which is checked below.
    const char zeros[4] = {0, 0, 0, 0};
    const char* in = zeros;
    char buf[8];
    char* o = buf;
    int left = 8, lossy = 0;
    ASSERT_EQ(cx_miconv(cv, &in, nullptr, &o, &left, &lossy), 0);
    EXPECT_EQ(in - zeros, cv->numbers[CX_CV_SOURCE_MIN]);
    EXPECT_EQ(o - buf, cv->numbers[CX_CV_TARGET_MIN]);
    for (char* p = buf; p < o; p++) EXPECT_EQ(*p, 0);
    EXPECT_GE(cx_cv_outbuflen(cv, 10), 10);
    cx_cv_unload(cv);
  }
  // A directory that exists but holds no conversion object fails here; only a missing directory
  // skips the test.
  EXPECT_GT(count, 0);
}

// What a stateless object must give for a text of known length, worked
// out one character at a time through its table's walk: the output, the
// bytes taken, the result, the error and the lossy flag.
struct Walked {
  std::string out;
  long taken = 0;
  int rc = 0;
  int error = 0;
  int lossy = 0;
  bool operator==(const Walked&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Walked& w) {
  os << "taken " << w.taken << " rc " << w.rc << " error " << w.error << " lossy " << w.lossy
     << " out";
  for (unsigned char c : w.out) os << ' ' << std::hex << static_cast<int>(c) << std::dec;
  return os;
}

// The plain reference for cx_miconv. It reads main_table only, so it holds for stateless objects
// alone. Zero bytes are converted like others, since the length is given, and it stops at the
// first character that cannot be converted or does not fit.
Walked walk(cx_cv_object* cv, const std::string& text, int space) {
  Walked w;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  int left = static_cast<int>(text.size());
  while (left > 0) {
    int len = 0, err = 0;
    const auto* e =
        static_cast<const unsigned char*>(cx_map_nlookup_len(p, cv->main_table, left, &len, &err));
    // An entry starts with a byte holding flags and the output count, and the output bytes follow.
    // No entry means the lookup's own error, which tells a cut character from an invalid one; an
    // entry without flags means a character that is listed but unmapped.
    if (e == nullptr || (e[0] & 0xF8) == 0) {
      w.rc = -1;
      w.error = e == nullptr ? err : CX_EILSEQ;
      break;
    }
    int count = e[0] & CX_CV_COUNT;
    if (e[0] & CX_CV_LOSSY) w.lossy = 1;  // set for a character that does not fit too
    if (count > space) {
      w.rc = -1;
      w.error = CX_E2BIG;
      break;
    }
    // Everything advances together, and only after the checks, so on failure taken and out
    // describe whole characters.
    w.out.append(reinterpret_cast<const char*>(e + 1), static_cast<size_t>(count));
    space -= count;
    p += len;
    left -= len;
    w.taken += len;
  }
  return w;
}

Walked convert(cx_cv_object* cv, const std::string& text, int space) {
  Walked w;
  static std::vector<char> buf;
  buf.resize(static_cast<size_t>(space) + 1);
  const char* in = text.data();
  int in_len = static_cast<int>(text.size());
  char* o = buf.data();
  int left = space;
  // Cleared first, so the number read after a failure belongs to this call and not to an earlier
  // one on the same object.
  cx_set_error(cv, 0);
  w.rc = cx_miconv(cv, &in, &in_len, &o, &left, &w.lossy);
  // Read only on failure, to match walk(), which leaves 0 for a text that converted.
  w.error = w.rc != 0 ? cx_get_error(cv) : 0;
  w.out.assign(buf.data(), static_cast<size_t>(o - buf.data()));
  w.taken = in - text.data();
  EXPECT_EQ(in_len, static_cast<int>(text.size()) - w.taken);
  EXPECT_EQ(left, space - static_cast<int>(w.out.size()));
  return w;
}

// Every installed stateless object converts texts of known length as the
// walk of its table does, whatever its fast paths take: every byte value
// alone, every pair of bytes (characters of two bytes, a lead byte before
// any byte, invalid sequences), ASCII runs around other characters at every
// alignment, a character of several bytes cut by the text's end, and every
// output size short of the whole.
TEST(CvShipped, FastPathsConvertAsTheTableWalk) {
  std::filesystem::path dir = std::filesystem::path(TQ_DIST_DIR) / "csx" / "cv9";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no conversion objects installed";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".cvo") continue;
    SCOPED_TRACE(entry.path().string());
    cx_cv_object* cv = nullptr;
    ASSERT_EQ(cx_iconv_open1(&cv, entry.path().c_str()), 0);
    // walk() follows no shift states, and the texts below are built byte by byte, so objects whose
    // smallest source character is not one byte are left out too.
    if (cv->stateful_source || cv->stateful_target || cv->numbers[CX_CV_SOURCE_MIN] != 1) {
      cx_cv_unload(cv);
      continue;
    }
    count++;
    // Returns false at the first difference, which ends the loops for this object after one
    // report. The failure is not fatal, so the remaining objects are still compared.
    auto same = [&](const std::string& text, int space) {
      Walked want = walk(cv, text, space), got = convert(cv, text, space);
      if (want == got) return true;
      ADD_FAILURE() << "text of " << text.size() << " bytes, space " << space << ": want " << want
                    << ", got " << got;
      return false;
    };
    bool ok = true;
    for (int b = 0; b < 256 && ok; b++) {
      std::string one(1, static_cast<char>(b));
      ok = same(one, 8) && same(one, 1) && same(one, 0);
      // A byte that is a character by itself meets every next byte in
      // the mixed text below; a lead byte (or none) meets each here.
      if (walk(cv, one, 8).rc == 0) continue;
      // In wrapped, indexes 0 to 7 are ASCII, 8 is the byte under test and 9 its partner. The pair
      // is thus also met right after an eight-byte run and with text following it.
      std::string two = one + '\0', wrapped = "abcdefgh" + two + "ijklmnop";
      for (int c = 0; c < 256 && ok; c++) {
        two[1] = wrapped[9] = static_cast<char>(c);
        ok = same(two, 16) && same(wrapped, 64);
      }
    }
    // Every byte value between ASCII runs of every length up to nine; then
    // between shorter runs, in every output size up to the whole.
    std::string mixed;
    for (int b = 0; b < 256; b++) {
      mixed.append(static_cast<size_t>(b % 10), static_cast<char>('a' + b % 26));
      mixed += static_cast<char>(b);
    }
    // The text has 1396 bytes, so this space is far more than its output needs and only the
    // characters themselves can stop the conversion.
    ok = ok && same(mixed, 1 << 20);
    std::string short_mixed;
    for (int b = 0; b < 256; b++) {
      short_mixed.append(static_cast<size_t>(b % 3), 'x');
      short_mixed += static_cast<char>(b);
    }
    // One more than the output size, so the loop covers each short size, the exact fit and one
    // byte to spare. A fast path that wants more room than the characters need must still give the
    // same result at the edge.
    int whole = static_cast<int>(walk(cv, short_mixed, 1 << 20).out.size()) + 1;
    for (int space = 0; space <= whole && ok; space++) ok = same(short_mixed, space);
    // Text of the target side converted back, cut at every length.
    Walked forward = walk(cv, mixed, 1 << 20);
    for (size_t cut = 0; cut <= forward.out.size() && ok; cut++) {
      std::string text = forward.out.substr(0, cut);
      ok = same(text, 4 * static_cast<int>(text.size()) + 4);
    }
    cx_cv_unload(cv);
  }
  // Counts only the objects that were compared, so the test fails if the filter above leaves none.
  EXPECT_GT(count, 0);
}

}  // namespace
