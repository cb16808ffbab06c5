// What the micro-benchmarks share: the client locale they run under, the
// generated unload text, and the ratio of a path to its baseline timed
// side by side in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace tqbench {

// Sets up the client (and database) locale of the library: QUELMARADIR
// names the build's installation tree unless set.  false when the locale
// cannot be loaded.
bool use_locales(const char* client, const char* db = nullptr);

// Unload text of rows like the whole-tool benchmark's table (serial,
// char(20), decimal, date, varchar(60) with escaped delimiters, backslashes
// and newlines, integer, float), about 85 bytes a row.  utf8: accented
// letters in UTF-8, else in ISO 8859-1.
std::string unload_text(int rows, bool utf8);

// Best of a few rounds of each, alternating, in nanoseconds per call.
struct Pair {
  double path_ns;
  double base_ns;
};
template <class Path, class Base>
Pair time_pair(Path path, Base base, int calls, int rounds = 5);

// Puts the pair's figures into the benchmark's counters.
void report(benchmark::State& state, const Pair& p);

// Heap allocations made so far by the program (malloc, calloc, realloc and
// operator new).
long long allocations();

// Allocations per call of path over calls calls, into the benchmark's
// counter allocs_per_call.
template <class Path>
void report_allocations(benchmark::State& state, Path path, int calls) {
  long long before = allocations();
  for (int i = 0; i < calls; i++) path();
  state.counters["allocs_per_call"] = static_cast<double>(allocations() - before) / calls;
}

}  // namespace tqbench

#include <chrono>

template <class Path, class Base>
tqbench::Pair tqbench::time_pair(Path path, Base base, int calls, int rounds) {
  using clock = std::chrono::steady_clock;
  double best_path = 1e300, best_base = 1e300;
  for (int r = 0; r < rounds; r++) {
    auto t0 = clock::now();
    for (int i = 0; i < calls; i++) path();
    auto t1 = clock::now();
    for (int i = 0; i < calls; i++) base();
    auto t2 = clock::now();
    double p = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
    double b = std::chrono::duration<double, std::nano>(t2 - t1).count() / calls;
    if (p < best_path) best_path = p;
    if (b < best_base) best_base = b;
  }
  return Pair{best_path, best_base};
}
