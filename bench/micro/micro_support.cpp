// The client locale of the benchmarks and the generated unload text.
#include "bench/micro/micro_support.h"

#include <stdio.h>
#include <stdlib.h>

#include "base/locale_setup.h"
#include "base/types/types_locale.h"

namespace tqbench {

// Prepares the process for a benchmark case, generates its input text and publishes its timings.
// The environment variables must be set before the library's locale state is reset, and only then
// does loc_ensure load the new locale; its result tells the caller whether to skip the case.
bool use_locales(const char* client, const char* db) {
  setenv("QUELMARADIR", TQ_DIST_DIR, 0);
  setenv("CLIENT_LOCALE", client, 1);
  if (db != nullptr) setenv("DB_LOCALE", db, 1);
  else unsetenv("DB_LOCALE");
  loc_reset_for_test();
  types_locale_set(nullptr);
  return loc_ensure() == 0;
}

std::string unload_text(int rows, bool utf8) {
  const char* e_acute = utf8 ? "\xC3\xA9" : "\xE9";
  const char* u_uml = utf8 ? "\xC3\xBC" : "\xFC";
  static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
  std::string out;
  // The seed is fixed, so every run of the program works on the same text.
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper bits, since the low bits of such a generator repeat after short periods; the
    // result lies between 0 and 32767.
    return (seed >> 16) & 0x7fff;
  };
  char num[64];
  for (int r = 1; r <= rows; r++) {
    snprintf(num, sizeof num, "%d|", r);
    out += num;
    std::string name = std::string("Ren") + e_acute + " " + words[next() % 6];
    out += name + "|";
    snprintf(num, sizeof num, "%u.%02u|", next() * 3 % 100000000, next() % 100);
    out += num;
    // Days stop at 28, so every month is valid; years run from 1950 to 2019.
    snprintf(num, sizeof num, "%02u/%02u/%04u|", next() % 12 + 1, next() % 28 + 1,
             1950 + next() % 70);
    out += num;
    std::string text = std::string("M") + u_uml + "ller ";
    for (int w = 0; w < 4; w++) {
      text += words[next() % 6];
      unsigned k = next() % 16;
      // About one word in 16 is followed by each escaped form: delimiter, backslash or newline.
      if (k == 0) text += "\\|";
      else if (k == 1) text += "\\\\";
      else if (k == 2) text += "\\\n";
      else text += " ";
    }
    out += text + "|";
    snprintf(num, sizeof num, "%d|%u.%u|\n", static_cast<int>(next()) - 16000, next(),
             next() % 1000);
    out += num;
  }
  return out;
}

void report(benchmark::State& state, const Pair& p) {
  state.counters["path_ns"] = p.path_ns;
  state.counters["baseline_ns"] = p.base_ns;
  // A ratio of 2 means the path takes twice as long as its baseline; 0 stands in when there is no
  // baseline time to divide by.
  state.counters["ratio"] = p.base_ns > 0 ? p.path_ns / p.base_ns : 0;
}

}  // namespace tqbench
