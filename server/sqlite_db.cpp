// SQLite connections and statements of the engine.
#include "server/sqlite_db.h"

#include <cstdio>
#include <cstdlib>

#include "server/value_convert.h"

namespace tqs {

std::string Value::str() const {
  switch (kind) {
    case Null: return "";
    case Int: return std::to_string(i);
    case Real: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", d);
      return buf;
    }
    default: return s;
  }
}

std::string raised_error(int code, const std::string& arg) {
  return "tq:" + std::to_string(code) + ":" + arg;
}

void throw_sqlite(sqlite3* db, int rc) {
  std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  size_t p = msg.find("tq:");
  if (p != std::string::npos) {
    const char* s = msg.c_str() + p + 3;
    char* end = nullptr;
    long code = std::strtol(s, &end, 10);
    std::string arg;
    if (end && *end == ':') arg = end + 1;
    int isam = code == E_UNIQUE_VIOLATED ? ISAM_DUPLICATE : 0;
    throw SqlError(static_cast<int>(code), arg, isam);
  }
  if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
    // The argument keeps SQLite's column list ("t101.a, t101.b") so that
    // the caller can name the constraint.
    size_t colon = msg.find(": ");
    throw SqlError(E_DUP_INDEX_VALUE, colon == std::string::npos ? "" : msg.substr(colon + 2),
                   ISAM_DUPLICATE);
  }
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
    // Another session holds the database or table past the wait.
    throw SqlError(E_IN_USE, "", ISAM_LOCK_TIMEOUT);
  }
  if (ext == SQLITE_CONSTRAINT_NOTNULL) {
    std::string col;
    size_t dot = msg.rfind('.');
    if (dot != std::string::npos) col = msg.substr(dot + 1);
    throw SqlError(E_NULL_INTO_NOT_NULL, col);
  }
  static const char kNoColumn[] = "no such column: ";
  if (msg.rfind(kNoColumn, 0) == 0) throw SqlError(E_NO_COLUMN, msg.substr(sizeof kNoColumn - 1));
  static const char kAmbiguous[] = "ambiguous column name: ";
  if (msg.rfind(kAmbiguous, 0) == 0) throw SqlError(E_AMBIGUOUS, msg.substr(sizeof kAmbiguous - 1));
  if ((rc & 0xff) == SQLITE_ERROR) throw SqlError(E_SYNTAX);
  throw SqlError(E_INTERNAL, msg);
}

Stmt& Stmt::bind(int i, const Value& v, bool copy) {
  int rc = SQLITE_OK;
  sqlite3_destructor_type how = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  switch (v.kind) {
    case Value::Null: rc = sqlite3_bind_null(s_, i); break;
    case Value::Int: rc = sqlite3_bind_int64(s_, i, v.i); break;
    case Value::Real: rc = sqlite3_bind_double(s_, i, v.d); break;
    case Value::Text:
      rc = sqlite3_bind_text(s_, i, v.s.data(), static_cast<int>(v.s.size()), how);
      break;
    case Value::Blob:
      rc = sqlite3_bind_blob(s_, i, v.s.data(), static_cast<int>(v.s.size()), how);
      break;
  }
  if (rc != SQLITE_OK) throw_sqlite(db_, rc);
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(s_);
  throw_sqlite(db_, rc);
}

Value Stmt::column(int i) const {
  switch (sqlite3_column_type(s_, i)) {
    case SQLITE_NULL: return Value::null();
    case SQLITE_INTEGER: return Value::integer(sqlite3_column_int64(s_, i));
    case SQLITE_FLOAT: return Value::real(sqlite3_column_double(s_, i));
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(s_, i);
      int n = sqlite3_column_bytes(s_, i);
      return Value::blob(p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : "");
    }
    default: return Value::text(text_at(i));
  }
}

std::string Stmt::text_at(int i) const {
  const unsigned char* p = sqlite3_column_text(s_, i);
  int n = sqlite3_column_bytes(s_, i);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : "";
}

namespace {

int collate_decimal(void*, int an, const void* a, int bn, const void* b) {
  return decimal_text_compare(static_cast<const char*>(a), static_cast<size_t>(an),
                              static_cast<const char*>(b), static_cast<size_t>(bn));
}

}  // namespace

void Db::open(const std::string& path, bool create) {
  close();
  // SQLite's allocation statistics take a process-wide mutex on every
  // allocation; the server reads none of them.  Set before SQLite starts
  // (a later call is refused by SQLite and changes nothing).
  static const int kNoMemStatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)kNoMemStatus;
  // A connection is used by one session (one thread) at a time, the
  // server file's under the store's lock: SQLite need not lock each call.
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOFOLLOW |
              SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "cannot open";
    close();
    throw SqlError(create ? E_DB_CREATE : E_DB_NOT_FOUND, msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  // A double-quoted name that names nothing is an error, never a string.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_busy_timeout(db_, 5000);
  // Write-ahead logging: readers of other sessions never block a writer,
  // and a commit needs no sync of its own; a crash still leaves whole
  // transactions only.
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
               nullptr);
  // A checkpoint (with its syncs) every 10,000 pages of log rather than
  // 1,000: a database without a log commits every statement on its own,
  // and each commit adds a few pages.
  sqlite3_exec(db_, "PRAGMA wal_autocheckpoint=10000", nullptr, nullptr, nullptr);
  // DECIMAL and MONEY columns hold exact decimal text, ordered by value.
  sqlite3_create_collation(db_, "tqdec", SQLITE_UTF8, nullptr, collate_decimal);
}

void Db::close() {
  kept_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Stmt Db::prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    throw_sqlite(db_, rc);
  }
  return Stmt(db_, s);
}

void Db::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) throw_sqlite(db_, rc);
}

void Db::run(const std::string& sql, const std::vector<Value>& params) {
  Stmt s = prepare(sql);
  for (size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
  while (s.step()) {
  }
}

// Binds params to s and gathers every row it gives.
static std::vector<Row> bound_rows(Stmt& s, const std::vector<Value>& params) {
  for (size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
  std::vector<Row> rows;
  while (s.step()) {
    Row r;
    for (int c = 0; c < s.columns(); ++c) r.push_back(s.column(c));
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<Row> Db::query(const std::string& sql, const std::vector<Value>& params) {
  Stmt s = prepare(sql);
  return bound_rows(s, params);
}

std::vector<Row> Db::query_kept(const std::string& sql, const std::vector<Value>& params) {
  auto it = kept_.find(sql);
  if (it == kept_.end()) it = kept_.emplace(sql, prepare(sql)).first;
  Stmt& s = it->second;
  // Reset however the run ends, so that the next use starts afresh.
  struct Reset {
    Stmt& s;
    ~Reset() { s.reset(); }
  } reset{s};
  return bound_rows(s, params);
}

long long Db::scalar(const std::string& sql, const std::vector<Value>& params, long long fallback) {
  Stmt s = prepare(sql);
  for (size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
  if (!s.step() || s.null_at(0)) return fallback;
  return s.int_at(0);
}

// text between two q characters, each q inside it doubled.
static std::string quoted(const std::string& text, char q) {
  std::string s(1, q);
  for (char c : text) {
    if (c == q) s += q;
    s += c;
  }
  return s + q;
}

std::string sq_ident(const std::string& name) { return quoted(name, '"'); }

std::string sq_literal(const std::string& v) { return quoted(v, '\''); }

}  // namespace tqs
