// Conversion objects between ISO 8859-1 and UTF-8, both ways, against the C
// library's iconv on the same text (the baseline only: the library never
// calls iconv), and one bound CHAR field converted on its way to the
// server.
#include <iconv.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/locale_setup.h"
#include "base/types/typed_value.h"
#include "bench/micro/micro_support.h"
#include "locale/cx_cv.h"
#include "sql/host_values.h"

namespace {

// Every byte value a text of the code set holds, over and over.
std::string high_latin1(size_t n) {
  std::string s;
  // Steps through the 96 values 0xA0 to 0xFF and wraps: i = 0x5F gives 0xFF and i = 0x60 gives
  // 0xA0 again. Each of them takes two bytes in UTF-8.
  for (size_t i = 0; s.size() < n; i++) s += static_cast<char>(0xA0 + i % 0x60);
  return s;
}

std::string to_utf8(const std::string& latin1) {
  std::string out;
  // The loop variable is unsigned; as a signed char, a byte above 0x7F would be negative and pass
  // the ASCII test.
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Holds both converters for one direction, the input they share and one output buffer. library()
// and baseline() write to the same buffer, so each call overwrites the result of the one before.
struct Conversion {
  cx_cv_object* cv = nullptr;
  // iconv_open reports failure with this same value, so one test covers both "not opened" and
  // "failed to open".
  iconv_t ic = reinterpret_cast<iconv_t>(-1);
  std::string text;
  std::vector<char> out;
  Conversion(bool from_latin1, const std::string& latin1) {
    // The final 0 keeps a value that is already in the environment.
    setenv("QUELMARADIR", TQ_DIST_DIR, 0);
    const char* latin = "en_US.8859-1";
    const char* utf8 = "en_US.utf8";
    if (from_latin1) {
      // Both calls name the target code set first and the source second.
      cx_cv_load(&cv, utf8, latin, nullptr, nullptr);
      ic = iconv_open("UTF-8", "ISO-8859-1");
      text = latin1;
    } else {
      cx_cv_load(&cv, latin, utf8, nullptr, nullptr);
      ic = iconv_open("ISO-8859-1", "UTF-8");
      text = to_utf8(latin1);
    }
    // A Latin-1 byte grows to two bytes at most, so 65536 high bytes need 131072 of the 131088
    // reserved; the other direction only shrinks.
    out.resize(text.size() * 2 + 16);
  }
  ~Conversion() {
    if (cv != nullptr && !cx_cv_is_fallback(cv)) cx_cv_unload(cv);
    if (ic != reinterpret_cast<iconv_t>(-1)) iconv_close(ic);
  }
  // A fallback object counts as unusable, so a case is skipped instead of timing it.
  bool usable() const {
    return cv != nullptr && !cx_cv_is_fallback(cv) && ic != reinterpret_cast<iconv_t>(-1);
  }
  int library() {
    // cx_miconv takes the addresses of the pointers and counts, so it works on local copies and
    // text can be converted again on the next call.
    const char* in = text.data();
    int in_len = static_cast<int>(text.size());
    char* o = out.data();
    int left = static_cast<int>(out.size());
    int lossy = 0;
    if (cx_miconv(cv, &in, &in_len, &o, &left, &lossy) != 0) return -1;
    return static_cast<int>(o - out.data());
  }
  int baseline() {
    char* in = text.data();
    size_t in_len = text.size();
    char* o = out.data();
    size_t left = out.size();
    // A call without input puts the descriptor back into its initial state, so each run starts the
    // same way.
    iconv(ic, nullptr, nullptr, nullptr, nullptr);
    // Only this value means failure; any other result is a count of irreversible conversions.
    if (iconv(ic, &in, &in_len, &o, &left) == static_cast<size_t>(-1)) return -1;
    return static_cast<int>(o - out.data());
  }
};

void convert_bench(benchmark::State& state, bool from_latin1, bool all_high) {
  std::string latin1 = all_high ? high_latin1(65536) : tqbench::unload_text(800, false);
  Conversion c(from_latin1, latin1);
  if (!c.usable()) {
    state.SkipWithError("no conversion object or no iconv");
    return;
  }
  // Compares the number of bytes written, not their content.
  if (c.library() != c.baseline()) {
    state.SkipWithError("the library and iconv disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(c.library());
  // Throughput counts input bytes, so the same characters weigh more when the source is UTF-8.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.text.size()));
  tqbench::report(state, tqbench::time_pair([&] { benchmark::DoNotOptimize(c.library()); },
                                            [&] { benchmark::DoNotOptimize(c.baseline()); }, 50));
}

// The two flags are from_latin1 and all_high: the first picks the direction, the second the solid
// run of high bytes in place of generated rows.
BENCHMARK_CAPTURE(convert_bench, latin1_to_utf8_text, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convert_bench, latin1_to_utf8_high, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convert_bench, utf8_to_latin1_text, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convert_bench, utf8_to_latin1_high, false, true)->Unit(benchmark::kMicrosecond);

// One CHAR(20) value bound for an INSERT, converted from the client's 8859-1
// to the database's UTF-8 as the bind item is written; the baseline is
// iconv of the same bytes into a buffer on the stack.
void BM_bind_field(benchmark::State& state) {
  if (!tqbench::use_locales("en_US.819", "en_US.utf8") || loc_cv_client_to_db() == nullptr) {
    state.SkipWithError("no client-to-database conversion");
    return;
  }
  static const char field[] = "Ren\xE9 M\xFCller caf\xE9s ";
  typed_value v;
  // Zeroes the members that are not set below.
  memset(&v, 0, sizeof v);
  v.type = SQL_CHAR;
  v.v.text.ptr = field;
  // Leaves out the terminating zero: 18 bytes, which the three accented letters turn into 21 in
  // UTF-8.
  v.v.text.len = static_cast<uint16_t>(sizeof field - 1);
  unsigned char item[128];
  iconv_t ic = iconv_open("UTF-8", "ISO-8859-1");
  auto path = [&] { benchmark::DoNotOptimize(sql_bind_item_encode(&v, 0, item, sizeof item)); };
  auto base = [&] {
    char* in = const_cast<char*>(field);
    size_t in_len = sizeof field - 1;
    char out[128];
    char* o = out;
    size_t left = sizeof out;
    iconv(ic, &in, &in_len, &o, &left);
    benchmark::DoNotOptimize(out);
  };
  // A result of zero or less counts as failure; it is checked once here because the timed calls
  // discard it.
  if (sql_bind_item_encode(&v, 0, item, sizeof item) <= 0) {
    state.SkipWithError("the field does not encode");
    return;
  }
  for (auto _ : state) path();
  tqbench::report(state, tqbench::time_pair(path, base, 20000));
  tqbench::report_allocations(state, path, 1000);
  iconv_close(ic);
}
BENCHMARK(BM_bind_field);

}  // namespace
