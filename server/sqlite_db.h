// A thin RAII layer over SQLite for the engine: connections, prepared
// statements, values, and the mapping of SQLite failures to the server's
// sqlcodes.
#pragma once

#include <sqlite3.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "server/server_errors.h"

namespace tqs {

struct Value {
  enum Kind { Null, Int, Real, Text, Blob } kind = Null;
  long long i = 0;
  double d = 0;
  std::string s;

  static Value null() { return {}; }
  static Value integer(long long v) {
    Value x;
    x.kind = Int;
    x.i = v;
    return x;
  }
  static Value real(double v) {
    Value x;
    x.kind = Real;
    x.d = v;
    return x;
  }
  static Value text(std::string v) {
    Value x;
    x.kind = Text;
    x.s = std::move(v);
    return x;
  }
  static Value blob(std::string v) {
    Value x;
    x.kind = Blob;
    x.s = std::move(v);
    return x;
  }
  bool is_null() const { return kind == Null; }
  // Text form for printing: integers and reals as numbers, NULL as "".
  std::string str() const;
};

using Row = std::vector<Value>;

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(Stmt&& o) noexcept : db_(o.db_), s_(o.s_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept {
    if (this != &o) {
      sqlite3_finalize(s_);
      db_ = o.db_;
      s_ = o.s_;
      o.s_ = nullptr;
    }
    return *this;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // copy false: the value's bytes stay put until the statement is reset.
  Stmt& bind(int i, const Value& v, bool copy = true);
  Stmt& bind(int i, long long v) { return bind(i, Value::integer(v)); }
  Stmt& bind(int i, const std::string& v) { return bind(i, Value::text(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, Value::text(v)); }
  // One step: true while a row is ready; failures throw SqlError.
  bool step();
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  int columns() const { return sqlite3_column_count(s_); }
  Value column(int i) const;
  long long int_at(int i) const { return sqlite3_column_int64(s_, i); }
  std::string text_at(int i) const;
  bool null_at(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  int params() const { return sqlite3_bind_parameter_count(s_); }
  sqlite3_stmt* raw() const { return s_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
};

class Db {
 public:
  Db() = default;
  ~Db() { close(); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens (create: or creates) a database file.
  void open(const std::string& path, bool create);
  void close();
  bool is_open() const { return db_ != nullptr; }
  void swap(Db& o) noexcept {
    std::swap(db_, o.db_);
    kept_.swap(o.kept_);
  }
  sqlite3* raw() const { return db_; }

  Stmt prepare(const std::string& sql);
  void exec(const std::string& sql);
  // Runs a statement with parameters and no result rows.
  void run(const std::string& sql, const std::vector<Value>& params = {});
  // Runs a query and returns all rows.
  std::vector<Row> query(const std::string& sql, const std::vector<Value>& params = {});
  // First column of the first row, or the fallback when there is none.
  long long scalar(const std::string& sql, const std::vector<Value>& params, long long fallback);
  long long changes() const { return sqlite3_changes64(db_); }
  // As query(), for the engine's own look-ups that run for every statement
  // (a name, a table's columns, a right): the statement is prepared once
  // per connection and kept.
  std::vector<Row> query_kept(const std::string& sql, const std::vector<Value>& params = {});

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, Stmt> kept_;
};

inline void swap(Db& a, Db& b) noexcept { a.swap(b); }

// Turns a failed SQLite call into the server's error.  Errors raised by
// our own SQL functions and triggers carry the text "tq:<code>:<arg>".
[[noreturn]] void throw_sqlite(sqlite3* db, int rc);

// Text that our SQL functions and triggers raise for an sqlcode.
std::string raised_error(int code, const std::string& arg);

// Double-quotes an SQLite identifier.
std::string sq_ident(const std::string& name);
// Single-quotes an SQLite string literal.
std::string sq_literal(const std::string& s);

}  // namespace tqs
