// Creation of a new database's catalog, and the SQL functions and access
// checks that the engine installs on every database connection.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/catalog_schema.h"
#include "server/decimal_functions.h"
#include "server/engine.h"
#include "server/sql_types.h"
#include "server/value_convert.h"

namespace tqs {

void create_catalog(Session& s, const std::string& owner, const std::string& dbspace) {
  Db& db = s.db();
  const auto& tables = catalog_tables();
  int space = s.store().dbspace_number(dbspace);
  long long today = today_day_number();
  for (size_t i = 0; i < tables.size(); ++i) {
    const CatalogTable& t = tables[i];
    db.exec(catalog_create_sql(t));
  }
  for (size_t i = 0; i < tables.size(); ++i) {
    const CatalogTable& t = tables[i];
    long long tabid = static_cast<long long>(i) + 1;
    int rowsize = 0;
    for (size_t c = 0; c < t.columns.size(); ++c) {
      const CatalogColumn& col = t.columns[c];
      rowsize += stored_width(col.coltype, col.collength);
      db.run("INSERT INTO syscolumns VALUES (?, ?, ?, ?, ?, 0, 0)",
             {Value::text(col.name), Value::integer(tabid),
              Value::integer(static_cast<long long>(c) + 1), Value::integer(col.coltype),
              Value::integer(col.collength)});
    }
    db.run(
        "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows,"
        " created, version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname,"
        " dirpath) VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, 0, 'T', 'R', 0, 16, 16, 0, '', '', '')",
        {Value::text(t.name), Value::text(kCatalogOwner),
         Value::integer((static_cast<long long>(space) << 20) | tabid), Value::integer(tabid),
         Value::integer(rowsize), Value::integer(static_cast<long long>(t.columns.size())),
         Value::integer(today)});
  }
  for (const CatalogIndex& x : catalog_indexes()) db.exec(catalog_index_sql(x));
  // An owner too long for the catalog is DBA through the server file alone.
  if (owner.size() <= kMaxCatalogUser)
    db.run("INSERT INTO sysusers VALUES (?, 'D', 9)", {Value::text(owner)});
  // The server's own note of SERIAL(n) start values; not a catalog table,
  // so no statement of a client can name it.
  db.exec("CREATE TABLE tq_serial_start (tabid INTEGER PRIMARY KEY, start INTEGER)");
}

void ensure_catalog_indexes(Db& db) {
  size_t have =
      static_cast<size_t>(db.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                    "name LIKE 'tqcat\\_%' ESCAPE '\\'",
                                    {}, 0));
  if (have >= catalog_indexes().size()) return;
  try {
    db.exec("BEGIN IMMEDIATE");
    try {
      for (const CatalogIndex& x : catalog_indexes()) db.exec(catalog_index_sql(x));
      db.exec("COMMIT");
    } catch (const SqlError&) {
      db.exec("ROLLBACK");
      throw;
    }
  } catch (const SqlError&) {
    // Read-only or busy past the wait: the look-ups scan until a later open.
  }
}

namespace {

Session* session_of(sqlite3_context* ctx) { return static_cast<Session*>(sqlite3_user_data(ctx)); }

Value arg_value(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return Value::null();
    case SQLITE_INTEGER: return Value::integer(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return Value::real(sqlite3_value_double(v));
    case SQLITE_BLOB: {
      const void* p = sqlite3_value_blob(v);
      int n = sqlite3_value_bytes(v);
      return Value::blob(p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : "");
    }
    default: {
      const unsigned char* p = sqlite3_value_text(v);
      int n = sqlite3_value_bytes(v);
      return Value::text(p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
                           : "");
    }
  }
}

void set_result(sqlite3_context* ctx, const Value& v) {
  switch (v.kind) {
    case Value::Null: sqlite3_result_null(ctx); break;
    case Value::Int: sqlite3_result_int64(ctx, v.i); break;
    case Value::Real: sqlite3_result_double(ctx, v.d); break;
    case Value::Text:
      sqlite3_result_text(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
      break;
    case Value::Blob:
      sqlite3_result_blob(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
      break;
  }
}

void fail(sqlite3_context* ctx, const SqlError& e) {
  std::string m = raised_error(e.sqlcode, e.arg);
  sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
}

// The common cases of tqv without copying the value: a value already in
// the column's stored form passes as it is.  false: the general path.
bool tqv_fast(sqlite3_context* ctx, int coltype, int len, sqlite3_value* x) {
  int vt = sqlite3_value_type(x);
  if (vt == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return true;
  }
  switch (coltype) {
    case T_CHAR:
    case T_NCHAR:
    case T_VARCHAR:
    case T_NVARCHAR:
      if (vt != SQLITE_TEXT ||
          static_cast<size_t>(sqlite3_value_bytes(x)) > stored_char_max(coltype, len))
        return false;
      sqlite3_result_value(ctx, x);
      return true;
    case T_TEXT:
      if (vt != SQLITE_TEXT) return false;
      sqlite3_result_value(ctx, x);
      return true;
    case T_BYTE:
      if (vt != SQLITE_BLOB) return false;
      sqlite3_result_value(ctx, x);
      return true;
    case T_SMALLINT:
    case T_INTEGER:
    case T_SERIAL: {
      if (vt != SQLITE_INTEGER) return false;
      long long v = sqlite3_value_int64(x);
      if (!stored_integer_fits(coltype, v)) return false;
      sqlite3_result_int64(ctx, v);
      return true;
    }
    case T_DATE: {
      if (vt != SQLITE_INTEGER) return false;
      long long v = sqlite3_value_int64(x);
      if (!stored_date_fits(v)) return false;
      sqlite3_result_int64(ctx, v);
      return true;
    }
    case T_FLOAT:
      if (vt == SQLITE_INTEGER) {
        sqlite3_result_double(ctx, static_cast<double>(sqlite3_value_int64(x)));
        return true;
      }
      if (vt != SQLITE_FLOAT || !std::isfinite(sqlite3_value_double(x))) return false;
      sqlite3_result_value(ctx, x);
      return true;
    case T_DECIMAL:
    case T_MONEY: {
      if (vt != SQLITE_TEXT) return false;
      const char* p = reinterpret_cast<const char*>(sqlite3_value_text(x));
      std::string t;
      if (!stored_decimal_text(p, static_cast<size_t>(sqlite3_value_bytes(x)), len, t))
        return false;
      sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      return true;
    }
    default: return false;
  }
}

// tqv(coltype, collength, ansi, value): the value in the column's stored form.
void fn_tqv(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (tqv_fast(ctx, sqlite3_value_int(argv[0]) & kTypeMask, sqlite3_value_int(argv[1]), argv[3]))
    return;
  try {
    Value v = to_stored(arg_value(argv[3]), sqlite3_value_int(argv[0]), sqlite3_value_int(argv[1]),
                        sqlite3_value_int(argv[2]) != 0);
    set_result(ctx, v);
  } catch (const SqlError& e) {
    fail(ctx, e);
  }
}

// tqserial(tabid, value): a SERIAL value; 0 or NULL takes the next number.
void fn_tqserial(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Session* s = session_of(ctx);
  long long tabid = sqlite3_value_int64(argv[0]);
  long long v = sqlite3_value_type(argv[1]) == SQLITE_NULL ? 0 : sqlite3_value_int64(argv[1]);
  if (v < 0 || v > 2147483647) {
    fail(ctx, SqlError(E_RANGE_INTEGER));
    return;
  }
  bool counted = v == 0;
  SerialCounter* counter = s->running_serial_ && s->running_serial_tabid_ == tabid
                               ? s->running_serial_
                               : s->store().serial_counter(s->database(), tabid);
  v = counter->take(v);
  if (counted) ++s->serial_takes_;
  else s->serial_takes_ = -1000000000;  // a given number: nothing is given back
  if (v < 0) {
    fail(ctx, SqlError(E_INTERNAL, "serial counter"));
    return;
  }
  if (v > 2147483647) {
    fail(ctx, SqlError(E_RANGE_INTEGER));
    return;
  }
  s->last_serial_ = v;
  sqlite3_result_int64(ctx, v);
}

// tqtoday(): today's day number; tqcurrent(qualifier): the current time
// as DATETIME text.  Functions, so that a compiled statement kept for
// later gives the time it runs at.
void fn_tqtoday(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_int64(ctx, today_day_number());
}

void fn_tqcurrent(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string t = current_datetime(sqlite3_value_int(argv[0]));
  sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// dbinfo('dbspace', partnum): the dbspace holding a partition.
void fn_dbinfo(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const unsigned char* kind = sqlite3_value_text(argv[0]);
  std::string k = kind ? to_lower(reinterpret_cast<const char*>(kind)) : "";
  if (k == "dbspace") {
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
    long long part = sqlite3_value_int64(argv[1]);
    std::string name = session_of(ctx)->store().dbspace_name(static_cast<int>(part >> 20));
    sqlite3_result_text(ctx, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    return;
  }
  fail(ctx, SqlError(E_NO_ROUTINE, "dbinfo(" + k + ")"));
}

// Access check of every table and column a statement reads: user tables
// (SQLite names t<tabid>) need the SELECT privilege, the catalog cannot be
// written by user statements.
int authorizer(void* p, int action, const char* a, const char* b, const char*, const char* inner) {
  Session* s = static_cast<Session*>(p);
  if (!s->user_sql_) return SQLITE_OK;  // the engine's own statements
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_READ:
      // Noted here, checked after the prepare (no statement may run inside
      // the authorizer).
      if (inner) return SQLITE_OK;  // inside a view or trigger: checked on the view
      if (a && a[0] == 't' && std::isdigit(static_cast<unsigned char>(a[1])))
        s->reads_.emplace_back(std::atoll(a + 1), b ? b : "");
      return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (inner) return SQLITE_OK;
      if (a && catalog_table_index(a) >= 0) {
        if (!s->auth_code_) {
          s->auth_code_ = E_CATALOG_UPDATE;
          s->auth_arg_ = a;
        }
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: return SQLITE_OK;
    default:
      // Statements of user text never reach SQLite's own DDL or pragmas.
      return SQLITE_DENY;
  }
}

}  // namespace

void register_functions(Session& s) {
  sqlite3* db = s.db().raw();
  sqlite3_create_function(db, "tqv", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &s, fn_tqv, nullptr,
                          nullptr);
  sqlite3_create_function(db, "tqserial", 2, SQLITE_UTF8, &s, fn_tqserial, nullptr, nullptr);
  register_decimal_functions(db);
  sqlite3_create_function(db, "tqtoday", 0, SQLITE_UTF8, &s, fn_tqtoday, nullptr, nullptr);
  sqlite3_create_function(db, "tqcurrent", 1, SQLITE_UTF8, &s, fn_tqcurrent, nullptr, nullptr);
  sqlite3_create_function(db, "dbinfo", 2, SQLITE_UTF8, &s, fn_dbinfo, nullptr, nullptr);
  sqlite3_set_authorizer(db, authorizer, &s);
}

}  // namespace tqs
