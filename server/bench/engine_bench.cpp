// Benchmarks of the stand-in server's engine against SQLite on the same
// rows (TQ_BENCH_ROWS, default 100,000), in pairs timed in one run:
//
//   statements  each INSERT as its own text with its values written in it,
//               prepared and run one after another in one transaction: the
//               engine through Session::prepare and execute (what
//               `tqserver sql` and a client's PREPARE and EXECUTE do), SQLite
//               as its command-line shell runs a script (prepare, step,
//               finalize per statement)
//   select      "select * from items" read to the end: the engine's rows in
//               stored form (what a fetch reply carries), SQLite's as the
//               shell prints them (every column as text, '|' between, one
//               line per row, written out)
//   prepared    one INSERT prepared once with markers, bound per row, and
//               SQLite's typed read of every column: the limits of the
//               storage underneath
//
// The engine's select also reports how far its resident memory grew while
// the rows were read (rss_growth_kb), at 1,000 rows and at the full count,
// so that "memory flat in rows" can be read off one run.  No time is
// asserted anywhere; bench/bench.sh prints the pairs' ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/engine.h"

namespace {

long rows_wanted() {
  const char* e = std::getenv("TQ_BENCH_ROWS");
  long n = e ? std::atol(e) : 100000;
  return n > 0 ? n : 100000;
}

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/tqbenchXXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Resident memory of the process now, in KB.
long rss_kb() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long size = 0, resident = 0;
  int got = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return got == 2 ? resident * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The values of row i, the same for both sides.
struct RowValues {
  char name[32], price[32], text[80];
  long long day, qty;
  double f;
  void make(long i) {
    std::snprintf(name, sizeof name, "name %ld", i);
    std::snprintf(price, sizeof price, "%ld.%02ld", i % 100000, i % 100);
    std::snprintf(text, sizeof text, "some text, with a | and \\ in row %ld", i);
    day = 36000 + i % 3000;
    qty = i * 7;
    f = static_cast<double>(i) / 3.0;
  }
};

// The INSERT of row i with its values written in it; both sides run the
// same texts.
std::vector<std::string> insert_texts(long n) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  RowValues v;
  char sql[256];
  for (long i = 0; i < n; ++i) {
    v.make(i);
    std::snprintf(sql, sizeof sql,
                  "insert into items values (%ld, '%s', %s, %lld, '%s', %lld, %.17g)", i + 1,
                  v.name, v.price, v.day, v.text, v.qty, v.f);
    out.emplace_back(sql);
  }
  return out;
}

const char kEngineTable[] =
    "create table items (id serial, name char(20), price decimal(10,2), day date,"
    " note varchar(60), qty integer, f float)";
const char kSqliteTable[] =
    "CREATE TABLE items (id INTEGER, name TEXT, price TEXT, day INTEGER, note TEXT, qty INTEGER, f "
    "REAL)";

struct Engine {
  ScratchDir dir;
  std::unique_ptr<tqs::ServerStore> store;
  std::unique_ptr<tqs::Session> session;
  Engine() {
    store = std::make_unique<tqs::ServerStore>(dir.path + "/data");
    session = std::make_unique<tqs::Session>(*store, "bench");
    if (session->execute("create database bench with log").sqlcode != 0) std::abort();
    if (session->execute(kEngineTable).sqlcode != 0) std::abort();
  }
  void run(const std::string& sql) {
    tqs::Outcome o;
    auto st = session->prepare(sql, o);
    if (!st || st->execute().sqlcode != 0) {
      std::fprintf(stderr, "engine: %s: %s\n", sql.c_str(),
                   st ? st->outcome().message.c_str() : o.message.c_str());
      std::abort();
    }
  }
  void insert(long n) {
    tqs::Outcome o;
    auto st = session->prepare("insert into items values (0, ?, ?, ?, ?, ?, ?)", o);
    if (!st || session->execute("begin work").sqlcode != 0) std::abort();
    RowValues v;
    for (long i = 0; i < n; ++i) {
      v.make(i);
      st->bind(0, tqs::Value::text(v.name));
      st->bind(1, tqs::Value::text(v.price));
      st->bind(2, tqs::Value::integer(v.day));
      st->bind(3, tqs::Value::text(v.text));
      st->bind(4, tqs::Value::integer(v.qty));
      st->bind(5, tqs::Value::real(v.f));
      if (st->execute().sqlcode != 0) std::abort();
    }
    if (session->execute("commit work").sqlcode != 0) std::abort();
  }
  void insert_statements(const std::vector<std::string>& texts) {
    run("begin work");
    for (const std::string& t : texts) run(t);
    run("commit work");
  }
};

struct Plain {
  ScratchDir dir;
  sqlite3* db = nullptr;
  Plain() {
    if (sqlite3_open((dir.path + "/plain.db").c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
    if (sqlite3_exec(db, kSqliteTable, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  ~Plain() { sqlite3_close(db); }
  void insert(long n) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    RowValues v;
    for (long i = 0; i < n; ++i) {
      v.make(i);
      sqlite3_bind_int64(st, 1, i + 1);
      sqlite3_bind_text(st, 2, v.name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, v.price, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 4, v.day);
      sqlite3_bind_text(st, 5, v.text, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 6, v.qty);
      sqlite3_bind_double(st, 7, v.f);
      if (sqlite3_step(st) != SQLITE_DONE) std::abort();
      sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
  }
  // One statement of a script as the shell runs it: prepared from its
  // text, stepped to the end, finalized.
  void run(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK)
      std::abort();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) std::abort();
  }
  void insert_statements(const std::vector<std::string>& texts) {
    run("BEGIN");
    for (const std::string& t : texts) run(t);
    run("COMMIT");
  }
};

void BM_EngineStatements(benchmark::State& state) {
  std::vector<std::string> texts = insert_texts(rows_wanted());
  for (auto _ : state) {
    state.PauseTiming();
    Engine e;
    state.ResumeTiming();
    e.insert_statements(texts);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void BM_ShellStatements(benchmark::State& state) {
  std::vector<std::string> texts = insert_texts(rows_wanted());
  for (auto _ : state) {
    state.PauseTiming();
    Plain p;
    state.ResumeTiming();
    p.insert_statements(texts);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void BM_EngineInsert(benchmark::State& state) {
  long n = rows_wanted();
  for (auto _ : state) {
    state.PauseTiming();
    Engine e;
    state.ResumeTiming();
    e.insert(n);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SqliteInsert(benchmark::State& state) {
  long n = rows_wanted();
  for (auto _ : state) {
    state.PauseTiming();
    Plain p;
    state.ResumeTiming();
    p.insert(n);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_EngineSelect(benchmark::State& state) {
  long n = state.range(0);
  Engine e;
  e.insert(n);
  tqs::Outcome o;
  auto st = e.session->prepare("select * from items", o);
  if (!st) std::abort();
  uint8_t tuple[256];
  size_t sum = 0;
  long growth = 0;
  for (auto _ : state) {
    long before = rss_kb(), peak = before;
    if (st->execute().sqlcode != 0) std::abort();
    const auto& cols = st->columns();
    long got = 0;
    while (st->fetch() > 0) {
      size_t off = 0;
      for (size_t i = 0; i < cols.size(); ++i) {
        int w = type_stored_size(cols[i].type(), cols[i].collength);
        if (st->column_stored(static_cast<int>(i), tuple + off, sizeof tuple - off) != 0)
          std::abort();
        off += static_cast<size_t>(w);
      }
      sum += off;
      if ((++got & 4095) == 0) peak = std::max(peak, rss_kb());
    }
    peak = std::max(peak, rss_kb());
    growth = std::max(growth, peak - before);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
  state.SetItemsProcessed(state.iterations() * n);
}

// The shell's list mode: every column as text, '|' between them, a line a
// row, written through a buffer to /dev/null.
void BM_ShellSelect(benchmark::State& state) {
  long n = rows_wanted();
  Plain p;
  p.insert(n);
  FILE* out = std::fopen("/dev/null", "w");
  if (out == nullptr) std::abort();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(p.db, "SELECT * FROM items", -1, &st, nullptr);
  int ncol = sqlite3_column_count(st);
  for (auto _ : state) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < ncol; ++c) {
        if (c > 0) std::fputc('|', out);
        const unsigned char* t = sqlite3_column_text(st, c);
        if (t != nullptr) std::fwrite(t, 1, static_cast<size_t>(sqlite3_column_bytes(st, c)), out);
      }
      std::fputc('\n', out);
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  std::fclose(out);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SqliteSelect(benchmark::State& state) {
  long n = rows_wanted();
  Plain p;
  p.insert(n);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(p.db, "SELECT * FROM items", -1, &st, nullptr);
  size_t sum = 0;
  for (auto _ : state) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += static_cast<size_t>(sqlite3_column_int64(st, 0));
      for (int c : {1, 2, 4}) {
        sum += static_cast<size_t>(sqlite3_column_bytes(st, c));
        benchmark::DoNotOptimize(sqlite3_column_text(st, c));
      }
      sum += static_cast<size_t>(sqlite3_column_int64(st, 3) + sqlite3_column_int64(st, 5));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 6));
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

int main(int argc, char** argv) {
  long n = rows_wanted();
  benchmark::RegisterBenchmark("BM_EngineStatements", BM_EngineStatements)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_ShellStatements", BM_ShellStatements)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_EngineInsert", BM_EngineInsert)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_SqliteInsert", BM_SqliteInsert)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  auto* sel = benchmark::RegisterBenchmark("BM_EngineSelect", BM_EngineSelect);
  sel->Unit(benchmark::kMillisecond);
  if (n > 1000) sel->Arg(1000);
  sel->Arg(n);
  benchmark::RegisterBenchmark("BM_ShellSelect", BM_ShellSelect)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SqliteSelect", BM_SqliteSelect)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
