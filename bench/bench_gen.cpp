// tq_bench_gen: the benchmark's data, the same bytes for the same seed.
//
//   tq_bench_gen rows N SEED FILE [pg]   N rows of the 7-column table as unload
//                                        text ('|' after every field), or with
//                                        "pg" as COPY text of the same values
//   tq_bench_gen blobs N SEED FILE       N rows of (integer, TEXT, BYTE) as
//                                        unload text, values of 1-32 KB each
//   tq_bench_gen tables N FILE           SQL creating N small tables
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_text.h"

namespace {

// splitmix64: small, fast and the same everywhere.
struct Random {
  // The generator's whole state, so the seed alone fixes the sequence; 0 is as good a seed as any
  // other.
  uint64_t state;
  uint64_t next() {
    // Unsigned overflow wraps, which the method relies on. The added constant is odd, so the state
    // takes every 64-bit value before it repeats.
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int64_t range(int64_t lo, int64_t hi) {  // lo..hi inclusive
    // Needs hi to be at least lo. For 1..9 the remainder by 9 is 0..8, and adding lo gives 1..9.
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
};

// The order matters: indexes 0 to 51 are the letters, which names draw from, 52 to 61 the digits
// and 62 the space.
const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

struct Output {
  std::FILE* f;
  std::string buf;
  void flush() {
    // A short write ends the program, so a full disk cannot pass for a finished file.
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
      std::perror("tq_bench_gen: write");
      std::exit(1);
    }
    buf.clear();
  }
  void maybe_flush() {
    // Called once per row, so the buffer passes 1 MiB by up to a row before it is written.
    if (buf.size() > (1 << 20)) flush();
  }
};

std::FILE* open_out(const char* path) {
  // Binary mode keeps each newline a single byte on every platform.
  std::FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::perror(path);
    std::exit(1);
  }
  return f;
}

void close_out(Output& o) {
  o.flush();
  // The C library may hold bytes back until the close, so a write error can first appear here.
  if (std::fclose(o.f) != 0) {
    std::perror("tq_bench_gen: close");
    std::exit(1);
  }
}

// A varchar value of 1-36 characters; some rows carry a delimiter, a
// backslash or a newline.
std::string varchar_value(Random& r) {
  std::string v;
  int64_t n = r.range(1, 36);
  // The array's size of 64 counts the ending zero, so the last index drawn is 61 and these values
  // hold no space.
  for (int64_t i = 0; i < n; ++i) v.push_back(kLetters[r.range(0, sizeof kLetters - 3)]);
  // One draw from 0 to 99 decides: 5 in 100 get a delimiter, 3 a backslash and 2 a newline. The
  // character replaces one already there, so the length stays.
  uint64_t pick = r.next() % 100;
  if (pick < 5) v[static_cast<size_t>(r.range(0, n - 1))] = '|';
  else if (pick < 8) v[static_cast<size_t>(r.range(0, n - 1))] = '\\';
  else if (pick < 10) v[static_cast<size_t>(r.range(0, n - 1))] = '\n';
  return v;
}

// Both formats make the same draws in the same order; pg changes only how values are written, so
// one seed gives the same rows in each. Adding, removing or moving a draw changes all the data
// after it.
void gen_rows(long n, uint64_t seed, const char* path, bool pg) {
  Random r{seed};
  Output o{open_out(path), {}};
  char num[64];
  for (long i = 1; i <= n; ++i) {
    std::string name;
    for (int k = 0; k < 20; ++k) name.push_back(kLetters[r.range(0, 51)]);
    // The last digit is never 0, so the export writes back the same text.
    int64_t cents = r.range(10, 999999999LL) * 10 + r.range(1, 9);
    bool neg = r.next() % 4 == 0;
    int64_t day = r.range(25567, 47482);  // 1970 to 2029
    std::string text = varchar_value(r);
    int64_t qty = r.range(-999999, 999999);
    // Never a whole number: the export writes those with ".0".
    double f = static_cast<double>(r.range(-4000000, 4000000) * 2 + 1) / 16.0;

    const char sep = '|';
    std::snprintf(num, sizeof num, "%ld", i);
    o.buf += num;
    o.buf += sep;
    o.buf += name;
    o.buf += sep;
    // The sign is written apart from the amount, and the cents are padded to two digits: 1203
    // becomes 12.03.
    std::snprintf(num, sizeof num, "%s%" PRId64 ".%02" PRId64, neg ? "-" : "", cents / 100,
                  cents % 100);
    o.buf += num;
    o.buf += sep;
    if (pg) {
      int64_t y;
      unsigned m, d;
      // The day number counts from the 1900 epoch, and epoch_1900 shifts it to the count that
      // civil_from_days takes.
      tqbench::civil_from_days(day + tqbench::epoch_1900(), y, m, d);
      std::snprintf(num, sizeof num, "%04" PRId64 "-%02u-%02u", y, m, d);
      o.buf += num;
    } else {
      int len = tqbench::date_text(day, num);
      o.buf.append(num, static_cast<size_t>(len));
    }
    o.buf += sep;
    if (pg) {
      // COPY text needs a backslash before the delimiter and before a backslash, and a newline
      // written as a backslash and n, or the row would split.
      for (char c : text) {
        if (c == '\n') o.buf += "\\n";
        else if (c == '\\') o.buf += "\\\\";
        else if (c == '|') o.buf += "\\|";
        else o.buf.push_back(c);
      }
    } else {
      tqbench::append_escaped(o.buf, text.data(), text.size(), sep);
    }
    o.buf += sep;
    std::snprintf(num, sizeof num, "%" PRId64, qty);
    o.buf += num;
    o.buf += sep;
    // Odd sixteenths are exact in binary, so 17 digits print them without rounding noise: 5/16
    // gives 0.3125.
    std::snprintf(num, sizeof num, "%.17g", f);
    o.buf += num;
    // Unload text closes the last field with a delimiter; COPY would read one there as the start
    // of an eighth column.
    if (!pg) o.buf += sep;
    o.buf += '\n';
    o.maybe_flush();
  }
  close_out(o);
}

void gen_blobs(long n, uint64_t seed, const char* path) {
  Random r{seed};
  Output o{open_out(path), {}};
  static const char hex[] = "0123456789ABCDEF";
  char num[32];
  std::string text;
  for (long i = 1; i <= n; ++i) {
    std::snprintf(num, sizeof num, "%ld|", i);
    o.buf += num;
    int64_t tn = r.range(1024, 32768);
    text.clear();
    for (int64_t k = 0; k < tn; ++k) {
      // One draw serves twice: the whole number picks the character, and its upper half decides on
      // a newline (1 in 200), a delimiter or a backslash (1 in 500 each).
      uint64_t x = r.next();
      // The remainder by 63 leaves out only the ending zero, so spaces do occur here.
      char c = kLetters[x % (sizeof kLetters - 1)];
      if ((x >> 32) % 200 == 0) c = '\n';
      else if ((x >> 32) % 500 == 1) c = '|';
      else if ((x >> 32) % 500 == 2) c = '\\';
      text.push_back(c);
    }
    tqbench::append_escaped(o.buf, text.data(), text.size(), '|');
    o.buf += '|';
    int64_t bn = r.range(1024, 32768);
    for (int64_t k = 0; k < bn; ++k) {
      unsigned b = static_cast<unsigned>(r.next() & 0xff);
      // Two hex digits for each byte, high half first, so 167 gives A7. They need no escaping, and
      // 32768 bytes take 65536 characters.
      o.buf.push_back(hex[b >> 4]);
      o.buf.push_back(hex[b & 15]);
    }
    o.buf += "|\n";
    o.maybe_flush();
  }
  close_out(o);
}

void gen_tables(long n, const char* path) {
  Output o{open_out(path), {}};
  char line[256];
  for (long i = 1; i <= n; ++i) {
    // Nothing is random here, hence no seed. Numbers are padded to six digits, so the first table
    // is t000001.
    std::snprintf(line, sizeof line,
                  "create table t%06ld (id serial not null, name char(20), price decimal(10,2), "
                  "since date, note varchar(60), primary key (id));\n",
                  i);
    o.buf += line;
    o.maybe_flush();
  }
  close_out(o);
}

int usage() {
  std::fprintf(stderr,
               "usage: tq_bench_gen rows N SEED FILE [pg] | blobs N SEED FILE | tables N FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  std::string mode = argv[1];
  long n = std::strtol(argv[2], nullptr, 10);
  if (n < 0) return usage();
  if (mode == "rows" && (argc == 5 || argc == 6)) {
    bool pg = argc == 6 && std::strcmp(argv[5], "pg") == 0;
    // An unknown last word is refused before the output file is opened, so an existing file is not
    // emptied.
    if (argc == 6 && !pg) return usage();
    gen_rows(n, std::strtoull(argv[3], nullptr, 10), argv[4], pg);
  } else if (mode == "blobs" && argc == 5) {
    gen_blobs(n, std::strtoull(argv[3], nullptr, 10), argv[4]);
  } else if (mode == "tables" && argc == 4) {
    gen_tables(n, argv[3]);
  } else {
    return usage();
  }
  return 0;
}
