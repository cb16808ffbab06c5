// The delimited-record reader of tqrestore (unl_read_field) and of tqbulk
// (ld_read_delimited) against a minimal splitter that does the same
// unescaping into a row buffer, over the same unload text read from a
// stream, in ISO 8859-1 and in UTF-8.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench/micro/micro_support.h"
#include "tools/tqbulk/ld_charset.h"
#include "tools/tqbulk/ld_record.h"
#include "tools/tqrestore/unl_reader.h"

namespace {

// Times two record readers against a bare splitter over one generated text served from a memory
// stream. reader_bench loads the locale, resets the reader state, checks that one full pass yields
// every field, and then times the reader alone and paired with split. Each pass must rewind the
// stream first, or it would find nothing left to read. The readers report a failed record by
// returning 0, so the field count doubles as the success check.
constexpr int kRows = 20000;
constexpr int kColumns = 7;

// The stream reads the bytes of text in place, so text must not change while the file is open, and
// a copy of an Input would close the same file twice.
struct Input {
  std::string text;
  FILE* file = nullptr;
  explicit Input(bool utf8) : text(tqbench::unload_text(kRows, utf8)) {
    file = fmemopen(text.data(), text.size(), "rb");
  }
  ~Input() {
    if (file != nullptr) fclose(file);
  }
};

// The baseline: fields split at the delimiter, a backslash takes the next
// byte as it stands, each value terminated in one row buffer.
size_t split(FILE* f) {
  static char in[65536];
  std::vector<char> row(4096);
  size_t fields = 0, pos = 0;
  // Kept outside the read loop, so a backslash that ends one 64 KiB block still applies to the
  // first byte of the next.
  bool escaped = false;
  size_t n;
  while ((n = fread(in, 1, sizeof in, f)) > 0) {
    for (size_t i = 0; i < n; i++) {
      char c = in[i];
      // Each step stores at most one byte, and the row grows before it is full: at pos 4095 it
      // goes from 4096 to 8192.
      if (pos + 2 > row.size()) row.resize(row.size() * 2);
      // Tested first, so an escaped delimiter or newline is stored as data and does not end
      // anything.
      if (escaped) {
        row[pos++] = c;
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '|') {
        row[pos++] = '\0';
        fields++;
      } else if (c == '\n') {
        // A bare newline ends the record; the next one reuses the buffer from the start.
        pos = 0;
      } else {
        row[pos++] = c;
      }
    }
  }
  return fields;
}

size_t restore_reader(FILE* f) {
  static sqlvar cells[kColumns];
  static short indicators[kColumns];
  // The cells are static, so each pass sets them up afresh and nothing carries over from the
  // previous one.
  for (int c = 0; c < kColumns; c++) {
    cells[c] = sqlvar{};
    cells[c].type = UNL_HOST_FIXCHAR;
    cells[c].indicator = &indicators[c];
    // Column 4 is the long text with the escapes, the one column marked as varchar.
    cells[c].word = c == 4 ? UNL_FORMAT_VARCHAR : 0;
  }
  size_t fields = 0;
  for (int r = 0; r < kRows; r++) {
    unl_begin_row();
    for (int c = 0; c < kColumns; c++) {
      if (unl_read_field(f, &cells[c], cells, c) != 0) return 0;
      fields++;
    }
    // The newline is not part of the seventh field and has to be consumed before the next row
    // begins.
    if (!unl_expect_newline(f)) return 0;
  }
  return fields;
}

size_t bulk_reader(FILE* f) {
  // specs and values are kept between passes, so their storage is not allocated again each time.
  static std::vector<ld_field_spec> specs(kColumns);
  static std::vector<ld_value> values;
  for (auto& s : specs) s.used = true;
  specs[4].varchar = true;
  ld_source src;
  src.file = f;
  ld_delimited_format fmt;
  size_t fields = 0;
  // Runs until the reader reports the end, where restore_reader counts off kRows rows.
  for (;;) {
    ld_record_result r = ld_read_delimited(&src, fmt, specs, values, 0);
    if (r.status == LD_REC_END) break;
    if (r.status != LD_REC_OK) return 0;
    // Adds a fixed seven per good record, so the caller's check really verifies the number of
    // records.
    fields += kColumns;
  }
  return fields;
}

void reader_bench(benchmark::State& state, size_t (*Reader)(FILE*), const char* locale, bool utf8) {
  if (!tqbench::use_locales(locale)) {
    state.SkipWithError("the client locale does not load");
    return;
  }
  // Follows use_locales, because the character set is taken from the locale that call loaded.
  ld_use_client_locale();
  unl_reader_reset();
  Input in(utf8);
  auto path = [&] {
    rewind(in.file);
    benchmark::DoNotOptimize(Reader(in.file));
  };
  auto base = [&] {
    rewind(in.file);
    benchmark::DoNotOptimize(split(in.file));
  };
  rewind(in.file);
  // 20000 rows of 7 columns make 140000 fields.
  if (Reader(in.file) != static_cast<size_t>(kRows) * kColumns) {
    state.SkipWithError("the reader did not read every field");
    return;
  }
  for (auto _ : state) path();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.text.size()));
  // Three calls a round are enough, since each one reads the whole text.
  tqbench::report(state, tqbench::time_pair(path, base, 3));
  // The cases share one process, so the character set is cleared before the next one runs.
  ld_set_client_charset(nullptr);
}

void BM_split_baseline(benchmark::State& state) {
  Input in(false);
  for (auto _ : state) {
    rewind(in.file);
    benchmark::DoNotOptimize(split(in.file));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.text.size()));
}
BENCHMARK(BM_split_baseline)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(reader_bench, tqrestore_8859_1, restore_reader, "en_US.819", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reader_bench, tqrestore_utf8, restore_reader, "en_US.utf8", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reader_bench, tqbulk_8859_1, bulk_reader, "en_US.819", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reader_bench, tqbulk_utf8, bulk_reader, "en_US.utf8", true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
