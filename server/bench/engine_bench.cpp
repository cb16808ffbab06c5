// Benchmarks of the stand-in server's engine against straight SQLite on the
// same rows: 100,000 inserts in one transaction through a statement
// prepared once, and a 100,000-row select read column by column in stored
// form (what a fetch reply carries).  TQ_BENCH_ROWS sets the row count.
// No time is asserted anywhere; compare the pairs' times.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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
};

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
  long n = rows_wanted();
  Engine e;
  e.insert(n);
  tqs::Outcome o;
  auto st = e.session->prepare("select * from items", o);
  if (!st) std::abort();
  uint8_t tuple[256];
  size_t sum = 0;
  for (auto _ : state) {
    if (st->execute().sqlcode != 0) std::abort();
    const auto& cols = st->columns();
    while (st->fetch() > 0) {
      size_t off = 0;
      for (size_t i = 0; i < cols.size(); ++i) {
        int w = type_stored_size(cols[i].type(), cols[i].collength);
        if (st->column_stored(static_cast<int>(i), tuple + off, sizeof tuple - off) != 0)
          std::abort();
        off += static_cast<size_t>(w);
      }
      sum += off;
    }
  }
  benchmark::DoNotOptimize(sum);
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

BENCHMARK(BM_EngineInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EngineSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
