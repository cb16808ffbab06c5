// A client session of the stand-in server: statement dispatch, the open
// database, transactions and logging modes, SET and LOCK statements, name
// resolution and the rights checks shared by all statements.
#include "server/insert_shape.h"
#include "server/engine.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdio>
#include <cstring>

#include "server/catalog_schema.h"
#include "server/sql_types.h"
#include "server/value_convert.h"

namespace tqs {

// The name is checked once, here: an empty one or one longer than kMaxLogin throws E_BAD_NAME, so
// no session comes to exist with it. No database is open yet; open_database sets the mode, type
// and role that depend on one.
Session::Session(ServerStore& store, std::string user, bool delimident)
    : store_(store), user_(std::move(user)), delimident_(delimident) {
  if (user_.empty() || user_.size() > kMaxLogin) throw SqlError(E_BAD_NAME, user_);
}

Session::~Session() {
  // A session that ends inside a transaction leaves nothing of it.
  try {
    // Plans go first because they hold statements prepared on the connection that is about to be
    // rolled back and closed. SQLite reports autocommit as off while a transaction is open, so the
    // ROLLBACK runs only when there is something to undo.
    forget_plans();
    if (db_.is_open() && !sqlite3_get_autocommit(db_.raw())) db_.exec("ROLLBACK");
  } catch (const SqlError&) {
  }
  // Outside the try block, so that table locks are given back and the store is told of the leaving
  // even when the rollback threw.
  close_database();
}

void Session::require_db() const {
  if (!db_.is_open()) throw SqlError(E_NO_DB);
}

// There are three ways to pass: the internal_ flag while the server does its own work, the catalog
// owner by name, or type 'D', which open_database also gives to the owner of the database. Because
// internal_ opens every rights check built on this, it must be cleared on success and on failure
// alike.
bool Session::is_dba() const { return internal_ || user_ == kCatalogOwner || usertype_ == 'D'; }

bool Session::can_resource() const { return is_dba() || usertype_ == 'R'; }

void Session::set_warnings(Result& r) const {
  if (!db_.is_open()) return;
  if (logged_) r.warnings[1] = 'W';
  if (ansi_) r.warnings[2] = 'W';
  if (full_server()) r.warnings[3] = 'W';
  // Slot 0 is a summary: it is set whenever one of the slots 1 to 3 is, so a client can test it
  // alone.
  if (logged_ || ansi_ || full_server()) r.warnings[0] = 'W';
}

Result Session::execute(const std::string& sql, const std::vector<Value>& params) {
  return run_text(sql, params, false);
}

Result Session::describe(const std::string& sql) { return run_text(sql, {}, true); }

namespace {

// Queries and row changes are compiled into plans; the rest is run from
// its text.
bool is_plan_statement(TokenCursor& c) {
  // The second argument of is_kw looks ahead by that many tokens. UPDATE STATISTICS is left out
  // here and so reaches dispatch, while a plain UPDATE is compiled. A kind added here also needs
  // its branch in compile_plan, whose last else takes whatever remains.
  return c.is_kw("select") || c.is_kw("insert") || c.is_kw("delete") ||
         (c.is_kw("update") && !c.is_kw("statistics", 1)) ||
         (c.is_kw("execute") && c.is_kw("procedure", 1));
}

// Statements that cannot change the catalog or anyone's rights.
bool leaves_catalog(TokenCursor& c) {
  // SET ROLE is excepted because it changes which rights the user has, and compiled plans must not
  // outlive that. DATABASE and CLOSE may count as harmless since open_database and close_database
  // drop the plans themselves.
  return c.is_kw("begin") || c.is_kw("commit") || c.is_kw("lock") || c.is_kw("unlock") ||
         (c.is_kw("set") && !c.is_kw("role", 1)) || c.is_kw("database") || c.is_kw("close");
}

// Marks a plan busy while execute() runs it.
struct BusyPlan {
  // Tied to scope so that the statement is reset and the flag cleared when a run throws as well. A
  // plan left busy would not be reused by plan_for again.
  explicit BusyPlan(Plan& p) : p_(p) { p_.busy = true; }
  ~BusyPlan() {
    p_.st.reset();
    p_.busy = false;
  }
  Plan& p_;
};

}  // namespace

// A plan holds only for the connection it was compiled on, and only while both counters stand
// where they stood then. session_epoch_ moves when this session opens or closes a database or
// changes the catalog; the counter behind epoch_ comes from the store and belongs to the database.
// With no database epoch_ is null and no plan is current.
bool Session::plan_current(const Plan& p) const {
  return p.connection == db_.raw() && p.session_epoch == session_epoch_ && epoch_ &&
         p.catalog_epoch == epoch_->load(std::memory_order_acquire);
}

// Dropping the maps is not enough, as a prepared Statement may still hold a plan of its own;
// raising session_epoch_ makes that one stale too. The store is told so that the database's other
// users can notice. The mark kept for an open transaction makes a later ROLLBACK count as a
// catalog change, since it takes the change back.
void Session::catalog_changed() {
  forget_plans();
  ++session_epoch_;
  if (!dbname_.empty()) store_.catalog_changed(dbname_);
  if (in_txn_) txn_changed_catalog_ = true;
}

// The tokens of a statement; a fault or too deep a nesting throws.
static void tokenize_statement(const std::string& sql, std::vector<Token>& toks) {
  size_t bad = 0;
  if (!tokenize(sql, toks, &bad)) throw SqlError(E_SYNTAX);
  if (nesting_depth(toks) > kMaxNesting)
    throw SqlError(E_NESTING_DEPTH, std::to_string(kMaxNesting));
}

// A null entry in shapes_ records a shape that could not be compiled with parameters, so only
// entries with a plan count here. With 5 entries of which 2 are null, this gives 3 and
// unshared_shapes gives 2.
size_t Session::shared_shapes() const {
  size_t n = 0;
  for (const auto& kv : shapes_) n += kv.second ? 1 : 0;
  return n;
}

size_t Session::unshared_shapes() const { return shapes_.size() - shared_shapes(); }

void Session::forget_plans() {
  plans_.clear();
  shapes_.clear();
}

// Compiles the statement under the cursor by its leading keyword and stamps the plan with what
// plan_current compares. A non-null shape is visible to the compile functions through shaping_ for
// the length of this call only. The caller must already have made sure that a database is open and
// that is_plan_statement accepts the text.
std::shared_ptr<Plan> Session::compile_plan(TokenCursor& c, const InsertShape* shape) {
  auto p = std::make_shared<Plan>();
  referenced_.clear();
  reads_.clear();
  // Read before compiling, not after: if the catalog changes meanwhile, the plan carries the older
  // number and is found stale at its next lookup. Read afterwards, the new number would hide the
  // change.
  p->catalog_epoch = epoch_ ? epoch_->load() : 0;
  p->session_epoch = session_epoch_;
  p->connection = db_.raw();
  shaping_ = shape;
  try {
    if (c.is_kw("select")) compile_select(*this, c, *p);
    else if (c.is_kw("insert")) compile_insert(*this, c, *p);
    else if (c.is_kw("update")) compile_update_delete(*this, c, *p, true);
    else if (c.is_kw("delete")) compile_update_delete(*this, c, *p, false);
    else compile_systdist(*this, c, *p);
  } catch (...) {
    // Both members belong to the session, not to the plan, so they are cleared on this path as
    // well. A leftover internal_ would make is_dba true for the next statement, and a leftover
    // shaping_ would affect the next compile.
    shaping_ = nullptr;
    internal_ = false;
    throw;
  }
  shaping_ = nullptr;
  internal_ = false;
  p->tables = referenced_;
  // The target of a change joins the tables it reads, because before_plan finds the locks to test
  // by walking this list alone.
  if (p->tabid) p->tables.push_back(p->tabid);
  return p;
}

// Looks for a plan by exact text, then, for an INSERT of literals, by shape, and compiles one when
// neither serves. It returns null for a statement of another kind, which the caller must run from
// its text. The literals are filled only when the returned plan is a shaped one; otherwise they
// come back empty.
std::shared_ptr<Plan> Session::plan_for(const std::string& sql, bool cache,
                                        std::vector<Value>* literals) {
  if (literals) literals->clear();
  if (sql.size() > kMaxStatement) throw SqlError(E_STATEMENT_TOO_LONG);
  if (cache) {
    auto it = plans_.find(sql);
    if (it != plans_.end()) {
      if (plan_current(*it->second)) {
        // A busy plan is in the middle of a run, and sharing it would disturb that run's position.
        // The code goes on to compile a second plan, which replaces the first in the map; the
        // runner's shared pointer keeps the first alive.
        if (!it->second->busy) return it->second;
      } else {
        // One stale plan empties both maps. The others are simply compiled again when next asked
        // for.
        forget_plans();
      }
    }
  }
  std::vector<Token> toks;
  tokenize_statement(sql, toks);
  TokenCursor c(sql, toks);
  if (c.at_end()) throw SqlError(E_SYNTAX);
  if (!is_plan_statement(c)) return nullptr;
  require_db();
  // An INSERT of literal values takes the plan of its shape, compiled with
  // the literals as parameters, when there is one.
  InsertShape shape;
  // A shape is tried only when the caller can take literals back. run_plan_text passes no place
  // for them when it has parameters of its own, so the two sets of values never compete.
  bool shaped = cache && literals && insert_shapes_ && c.is_kw("insert") &&
                insert_shape(toks, delimident_, &shape);
  if (shaped) {
    auto it = shapes_.find(shape.key);
    if (it != shapes_.end()) {
      if (!it->second) {
        shaped = false;  // a shape whose values cannot be parameters
      } else if (!plan_current(*it->second)) {
        // Here shaped stays true, so the same shape is compiled afresh below. In the branches for
        // a null entry and for a busy plan it turns false, and the statement is compiled with its
        // values in place and stored under its text.
        forget_plans();
      } else if (it->second->busy) {
        shaped = false;
      } else {
        *literals = std::move(shape.values);
        // This hit saves the compile but not the tokenizing, since the shape can be known only
        // from the tokens.
        return it->second;
      }
    }
  }
  if (shaped) {
    // The map is emptied as a whole at 512 entries instead of tracking which are old, so the next
    // shape starts again as the only one. Plans still in use survive through their shared
    // pointers.
    if (shapes_.size() >= 512) shapes_.clear();
    try {
      std::shared_ptr<Plan> p = compile_plan(c, &shape);
      p->shaped = true;
      shapes_[shape.key] = p;
      *literals = std::move(shape.values);
      // A shaped plan is stored under its shape only, never in plans_. A hit by text returns with
      // empty literals, and a shaped plan could not run without them.
      return p;
    } catch (const NotShapeable&) {
      // The null entry spares later statements of this shape the failed attempt. The cursor has to
      // go back to the start because compile_insert may have consumed part of the statement before
      // giving up. Errors of other kinds are not caught and leave no entry.
      shapes_[shape.key] = nullptr;
      c.seek(0);
    }
  }
  std::shared_ptr<Plan> p = compile_plan(c, nullptr);
  if (cache) {
    if (plans_.size() >= 512) plans_.clear();
    plans_[sql] = p;
  }
  return p;
}

// Must be called before a plan is run. It refuses a plan from another connection, opens the
// implicit transaction of an ANSI database, and tests table locks. The connection test matters
// because a prepared statement can keep its plan after the session has changed or closed its
// database.
void Session::before_plan(const Plan& p, bool change) {
  if (!db_.is_open() || p.connection != db_.raw()) throw SqlError(E_NO_DB);
  if (ansi_ && !in_txn_) {
    db_.exec("BEGIN");
    in_txn_ = true;
    txn_wrote_ = false;
  }
  if (store_.any_table_locks(dbname_)) {
    for (long long tabid : p.tables) {
      // Only the target of a change is tested for writing. For an INSERT into one table that
      // selects from another, the first is tested as a write and the second as a read, so a
      // conflict on the second reports E_READ_LOCKED.
      bool write = change && tabid == p.tabid;
      // The usual case first, without the wait's callable (made per row).
      if (!store_.table_blocked(dbname_, tabid, this, write)) continue;
      int isam = wait_for_lock(tabid, write,
                               [&] { return !store_.table_blocked(dbname_, tabid, this, write); });
      if (isam == 0) continue;
      int code = !write                     ? E_READ_LOCKED
                 : p.stmt_type == ST_INSERT ? E_INSERT_LOCKED
                 : p.stmt_type == ST_DELETE ? E_DELETE_LOCKED
                                            : E_UPDATE_LOCKED;
      // The plan carries only table numbers, so the name for the message is looked up now, on the
      // failing path alone.
      auto rows =
          db_.query("SELECT tabname FROM systables WHERE tabid = ?", {Value::integer(tabid)});
      throw SqlError(code, rows.empty() ? "" : rows[0][0].str(), isam);
    }
  }
}

// Returns 0 once free() has succeeded, otherwise the ISAM code to report. The callable may do more
// than test: stmt_lock passes one that takes the lock. It is therefore not called again after it
// has returned true. A wait time of 0 means a single try.
int Session::wait_for_lock(long long tabid, bool write, const std::function<bool()>& free) {
  if (free()) return 0;
  if (lock_wait_seconds_ <= 0) return ISAM_FILE_LOCKED;
  // SET LOCK MODE TO WAIT [n]: tried again until the time is over, unless
  // the wait closes a cycle of sessions waiting for each other: the session
  // that would close it gives up at once.
  struct WaitEnd {
    // The destructor withdraws the registered wait on each way out, including an exception from
    // free(). An entry left behind would make this session look as if it were still waiting, and
    // could show other sessions a cycle that is not there.
    ServerStore& store;
    const void* holder;
    ~WaitEnd() { store.end_wait(holder); }
  } wait_end{store_, this};
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(lock_wait_seconds_);
  while (std::chrono::steady_clock::now() < until) {
    // The wait is registered again on every round, about each 10 milliseconds, so a cycle that
    // forms later through another session's wait is noticed as well.
    if (store_.begin_wait(dbname_, tabid, this, write)) return ISAM_DEADLOCK;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (free()) return 0;
  }
  return ISAM_FILE_LOCKED;
}

// Gives a transaction that has only read a new view of the database: SQLite keeps a read snapshot
// for as long as the transaction lasts, so it must be ended and begun again. After a write this
// would lose work, so it returns false and changes nothing.
bool Session::restart_read_transaction() {
  if (!in_txn_ || txn_wrote_ || sqlite3_get_autocommit(db_.raw())) return false;
  db_.exec("ROLLBACK");
  db_.exec("BEGIN");
  return true;
}

void Session::after_failure() {
  internal_ = false;
  // SQLite rolls back the whole transaction by itself on some errors. Autocommit being on again is
  // the sign of it, and in_txn_ has to follow, or a later COMMIT would be sent with no transaction
  // open.
  if (in_txn_ && db_.is_open() && sqlite3_get_autocommit(db_.raw())) in_txn_ = false;
}

void Session::fill_warnings(Outcome& o) const {
  // Eight blanks, of which only slots 0 to 3 are ever set here. A logged database that is not
  // ANSI, with full_server() false, gives W in slots 0 and 1 and blanks in the rest.
  o.warnings.assign(8, ' ');
  if (!db_.is_open()) return;
  if (logged_) o.warnings[1] = 'W';
  if (ansi_) o.warnings[2] = 'W';
  if (full_server()) o.warnings[3] = 'W';
  if (logged_ || ansi_ || full_server()) o.warnings[0] = 'W';
}

// Returns null on failure, with the reason in out, and lets no SqlError or other standard
// exception escape. A statement without a plan is described here, which checks how it begins and
// finds its type without running it.
std::unique_ptr<Statement> Session::prepare(const std::string& sql, Outcome& out) {
  out = Outcome{};
  try {
    std::vector<Value> literals;
    std::shared_ptr<Plan> p = plan_for(sql, true, &literals);
    auto st = std::make_unique<Statement>(*this, sql, std::move(p));
    // The values of a shaped INSERT travel with the Statement, because the plan may be shared by
    // other statements with different values.
    st->literals_ = std::move(literals);
    if (!st->plan_) {
      Result d = describe(sql);
      // describe puts its failure into the result instead of throwing, so the code has to be
      // tested and copied by hand.
      if (d.sqlcode < 0) {
        out.sqlcode = d.sqlcode;
        out.isam = d.isam;
        out.message = d.message;
        return nullptr;
      }
      st->other_type_ = d.stmt_type;
      st->other_columns_ = std::move(d.columns);
    }
    fill_warnings(out);
    return st;
  } catch (const SqlError& e) {
    after_failure();
    out.sqlcode = e.sqlcode;
    out.isam = e.isam;
    out.message = e.what();
  } catch (const std::exception& e) {
    after_failure();
    out.sqlcode = E_INTERNAL;
    out.message = error_message(E_INTERNAL, e.what());
  }
  return nullptr;
}

// Runs a query or row change through its plan into a whole result; false
// when the text is of another kind.
Result Session::run_plan_text(const std::string& sql, const std::vector<Value>& params,
                              bool describe_only) {
  Result r;
  std::vector<Value> literals;
  std::shared_ptr<Plan> p = plan_for(sql, true, params.empty() ? &literals : nullptr);
  if (!p) {
    // The value -1 tells run_text that this text has no plan. run_text then discards this result
    // and runs the statement from its tokens.
    r.stmt_type = -1;
    return r;
  }
  r.stmt_type = p->stmt_type;
  r.columns = p->columns;
  // A description ends before before_plan, so it starts no transaction, waits for no lock and does
  // not mark the plan busy.
  if (describe_only) return r;
  BusyPlan busy(*p);
  before_plan(*p, p->kind == Plan::Change);
  if (p->kind == Plan::Change) {
    Outcome o;
    // A shaped plan takes the values cut out of its own text; any other takes the caller's
    // parameters. The two cannot both be filled, as literals are asked for only when params is
    // empty.
    run_change_plan(*this, *p, p->shaped ? literals : params, o);
    r.rows_affected = o.rows_affected;
    return r;
  }
  open_query_plan(*this, *p, params);
  int n = p->st.columns();
  bool first = true;
  while (p->st.step()) {
    // The types go into r.columns, a copy, so the shared plan keeps its compiled description. If
    // the query yields no rows, the result keeps that description too.
    if (first) {
      // A whole result types its expressions by its own first row.
      for (int i : p->expression_columns)
        describe_expression(r.columns[static_cast<size_t>(i)], sqlite3_column_type(p->st.raw(), i),
                            static_cast<size_t>(sqlite3_column_bytes(p->st.raw(), i)));
      first = false;
    }
    Row row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(p->st.column(i));
    r.rows.push_back(std::move(row));
  }
  return r;
}

// Tokenizes and runs (or only prepares) one statement; every failure ends
// up in the result.
Result Session::run_text(const std::string& sql, const std::vector<Value>& params,
                         bool describe_only) {
  Result r;
  try {
    r = run_plan_text(sql, params, describe_only);
    if (r.stmt_type < 0) {
      r = Result{};
      std::vector<Token> toks;
      tokenize_statement(sql, toks);
      TokenCursor c(sql, toks);
      if (c.at_end()) throw SqlError(E_SYNTAX);
      // A rollback undoes catalog changes only when its transaction made any.
      bool keeps = leaves_catalog(c) || (c.is_kw("rollback") && !txn_changed_catalog_);
      try {
        run(c, params, r, describe_only);
      } catch (...) {
        // A failed statement counts as a change as well. The cost is only that plans are compiled
        // again.
        if (!describe_only && !keeps) catalog_changed();
        throw;
      }
      if (!describe_only && !keeps) catalog_changed();
    }
  } catch (const SqlError& e) {
    after_failure();
    r = Result{};
    r.sqlcode = e.sqlcode;
    r.isam = e.isam;
    r.message = e.what();
  } catch (const std::exception& e) {
    after_failure();
    r = Result{};
    r.sqlcode = E_INTERNAL;
    r.message = error_message(E_INTERNAL, e.what());
  }
  internal_ = false;
  return r;
}

// Runs a statement that has no plan. Statements on the database or transaction go straight to
// dispatch; the others need an open database and run inside a savepoint, so that a failure undoes
// that one statement and leaves the surrounding transaction in place.
void Session::run(TokenCursor& c, const std::vector<Value>& params, Result& r, bool describe_only) {
  referenced_.clear();
  reads_.clear();
  // Statements about the database and the transaction itself.
  bool db_level = c.is_kw("database") || c.is_kw("close") || c.is_kw("begin") ||
                  c.is_kw("commit") || c.is_kw("rollback") ||
                  ((c.is_kw("create") || c.is_kw("drop")) && c.is_kw("database", 1));
  // These must stay outside the savepoint. A savepoint opens a transaction when there is none, and
  // SQLite refuses a BEGIN inside a transaction, while COMMIT and ROLLBACK would end the savepoint
  // along with everything else.
  if (db_level) {
    if (describe_only) {
      r.stmt_type = c.is_kw("database")   ? ST_DATABASE
                    : c.is_kw("close")    ? ST_CLOSE_DATABASE
                    : c.is_kw("begin")    ? ST_BEGIN_WORK
                    : c.is_kw("commit")   ? ST_COMMIT_WORK
                    : c.is_kw("rollback") ? ST_ROLLBACK_WORK
                    : c.is_kw("create")   ? ST_CREATE_DATABASE
                                          : ST_DROP_DATABASE;
      return;
    }
    dispatch(c, params, r, false);
    return;
  }
  require_db();
  if (describe_only) {
    dispatch(c, params, r, true);
    return;
  }
  if (ansi_ && !in_txn_) {
    db_.exec("BEGIN");
    in_txn_ = true;
    txn_wrote_ = false;
  }
  // Outside a transaction this savepoint starts one, and the RELEASE commits it. Inside a
  // transaction the RELEASE only merges the statement's changes into it.
  db_.exec("SAVEPOINT tq_stmt");
  try {
    dispatch(c, params, r, false);
    internal_ = false;
    db_.exec("RELEASE tq_stmt");
    note_write();
  } catch (...) {
    internal_ = false;
    try {
      db_.exec("ROLLBACK TO tq_stmt");
      // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so it has to be
      // released too. Both fail if SQLite has already ended the transaction; that error is
      // swallowed so that the first one reaches the client, and in_txn_ is corrected next.
      db_.exec("RELEASE tq_stmt");
    } catch (const SqlError&) {
    }
    if (in_txn_ && sqlite3_get_autocommit(db_.raw())) in_txn_ = false;
    throw;
  }
}

void Session::dispatch(TokenCursor& c, const std::vector<Value>& params, Result& r,
                       bool describe_only) {
  (void)params;
  // Sets the type in both cases but calls the handler only for a real run. A description thus
  // checks the leading keywords and not the rest of the statement.
  auto ddl = [&](int type, auto fn) {
    r.stmt_type = type;
    if (!describe_only) fn(*this, c, r);
  };
  // The handlers for databases and transactions ignore describe_only. They are reached only with
  // it false, because run answers descriptions of these statements itself.
  if (c.is_kw("database")) return stmt_database(c, r);
  if (c.is_kw("close")) return stmt_close_database(c, r);
  if (c.is_kw("begin")) return stmt_begin(c, r);
  if (c.is_kw("commit")) return stmt_commit(c, r, true);
  if (c.is_kw("rollback")) return stmt_commit(c, r, false);
  if (c.is_kw("create")) {
    size_t k = 1;
    if (c.is_kw("database", 1)) return stmt_create_database(c, r);
    if (c.is_kw("table", 1) || (c.is_kw("temp", 1) && c.is_kw("table", 2)))
      return ddl(ST_CREATE_TABLE, ddl_create_table);
    while (c.is_kw("unique", k) || c.is_kw("distinct", k) || c.is_kw("cluster", k)) ++k;
    // The loop has moved k past any qualifying words: in CREATE UNIQUE CLUSTER INDEX it stops at
    // 3. The tests that follow use fixed positions because those words do not belong to them.
    if (c.is_kw("index", k)) return ddl(ST_CREATE_INDEX, ddl_create_index);
    if (c.is_kw("view", 1)) return ddl(ST_CREATE_VIEW, ddl_create_view);
    if (c.is_kw("synonym", 1) || c.is_kw("synonym", 2))
      return ddl(ST_CREATE_SYNONYM, ddl_create_synonym);
    if (c.is_kw("procedure", 1) || (c.is_kw("dba", 1) && c.is_kw("procedure", 2)))
      return ddl(ST_CREATE_PROCEDURE, ddl_create_procedure);
    if (c.is_kw("trigger", 1)) return ddl(ST_CREATE_TRIGGER, ddl_create_trigger);
    if (c.is_kw("role", 1)) return ddl(ST_CREATE_ROLE, ddl_create_role);
    if (c.is_kw("optical", 1)) return ddl(ST_OTHER_DDL, ddl_create_optical_cluster);
    c.fail();
  }
  if (c.is_kw("drop")) {
    if (c.is_kw("database", 1)) return stmt_drop_database(c, r);
    return ddl(ST_DROP, ddl_drop);
  }
  if (c.is_kw("alter") && c.is_kw("table", 1)) return ddl(ST_ALTER_TABLE, ddl_alter_table);
  if ((c.is_kw("start") || c.is_kw("stop")) && c.is_kw("violations", 1))
    return ddl(ST_START_VIOLATIONS, ddl_start_violations);
  if (c.is_kw("grant"))
    return ddl(ST_GRANT,
               [](Session& s, TokenCursor& cc, Result& rr) { stmt_grant(s, cc, rr, true); });
  if (c.is_kw("revoke"))
    return ddl(ST_REVOKE,
               [](Session& s, TokenCursor& cc, Result& rr) { stmt_grant(s, cc, rr, false); });
  if (c.is_kw("update") && c.is_kw("statistics", 1))
    return ddl(ST_UPDATE_STATISTICS, stmt_update_statistics);
  if (c.is_kw("set")) {
    r.stmt_type = ST_SET;
    if (!describe_only) stmt_set(c, r);
    return;
  }
  if (c.is_kw("lock") || c.is_kw("unlock")) {
    bool lock = c.is_kw("lock");
    r.stmt_type = lock ? ST_LOCK : ST_UNLOCK;
    if (!describe_only) stmt_lock(c, r, lock);
    return;
  }
  c.fail();
}

// ---------------------------------------------------------------- names

std::string Session::parse_name(TokenCursor& c, bool allow_quoted) {
  // A plain word is folded to lower case, while a quoted name keeps its case and must not be
  // empty. Both are limited to 18 characters.
  const Token& t = c.peek();
  if (t.kind == TokKind::Word) {
    c.next();
    std::string n = to_lower(t.text);
    if (n.size() > 18) throw SqlError(E_BAD_NAME, n);
    return n;
  }
  if (t.kind == TokKind::DQuoted && allow_quoted) {
    c.next();
    if (t.text.empty() || t.text.size() > 18) throw SqlError(E_BAD_NAME, t.text);
    return t.text;
  }
  c.fail();
}

// Unlike parse_name this keeps the case of a plain word too, accepts single quotes, and has a
// limit of 8 characters. Owners are compared exactly as written.
std::string Session::parse_owner_token(TokenCursor& c) {
  const Token& t = c.peek();
  if (t.kind == TokKind::Word || t.kind == TokKind::DQuoted || t.kind == TokKind::SQuoted) {
    c.next();
    if (t.text.empty() || t.text.size() > 8) throw SqlError(E_BAD_NAME, t.text);
    return t.text;
  }
  c.fail();
}

// Looks one token ahead to tell the optional parts apart. For stores@host:ann.items it sets db to
// stores, server to host, owner to ann and name to items; for items alone, only the name.
// owner_given records that an owner was written, which changes how find_table chooses.
ObjName Session::parse_object_name(TokenCursor& c) {
  ObjName n;
  // db[@server]: prefix
  if (c.peek().kind == TokKind::Word && (c.is_punct(":", 1) || c.is_punct("@", 1))) {
    n.db = to_lower(c.next().text);
    if (c.accept_punct("@")) {
      if (c.peek().kind != TokKind::Word) c.fail();
      n.server = to_lower(c.next().text);
    }
    c.expect_punct(":");
  }
  if (c.is_punct(".", 1)) {
    n.owner = parse_owner_token(c);
    n.owner_given = true;
    c.expect_punct(".");
  }
  n.name = parse_name(c);
  return n;
}

std::string Session::owner_for(const ObjName& n) const {
  return n.owner_given ? n.owner : catalog_user();
}

// The length is checked when a statement needs the name as an owner, not at login, so it is that
// statement which fails with E_BAD_NAME. Code that stores the user as an owner should take the
// name from here and not from user_.
const std::string& Session::catalog_user() const {
  if (user_.size() > kMaxCatalogUser) throw SqlError(E_BAD_NAME, user_);
  return user_;
}

std::optional<TableRef> Session::find_table(const ObjName& n, bool follow) {
  // The current database may be named explicitly, but any server part makes the name foreign. With
  // follow set that is an error; without it, the name counts as not found.
  if (!n.db.empty() && (n.db != dbname_ || !n.server.empty())) {
    if (follow) throw SqlError(E_NOT_SUPPORTED, n.db + ":" + n.name);
    return std::nullopt;
  }
  std::string sql = "SELECT tabid, owner, tabname, tabtype FROM systables WHERE tabname = ?";
  std::vector<Value> p = {Value::text(n.name)};
  if (n.owner_given) {
    sql += " AND owner = ?";
    p.push_back(Value::text(n.owner));
  }
  auto rows = db_.query_kept(sql + " ORDER BY tabid", p);
  std::optional<TableRef> pick;
  for (const Row& row : rows) {
    TableRef t{row[0].i, row[1].str(), row[2].str(), row[3].str().empty() ? 'T' : row[3].str()[0]};
    // In an ANSI database an unqualified name is the user's own object (or
    // a catalog table), never another owner's.
    if (ansi_ && !n.owner_given && t.owner != user_ && t.tabid >= 100) continue;
    // A private synonym is seen unqualified only by its owner.
    if (t.tabtype == 'P' && !n.owner_given && t.owner != user_) continue;
    // The rows come in order of tabid, so the first usable one is taken unless the user owns one.
    // If ann owns 105 and the user owns 110, the result is 110; with no table of the user's own,
    // it is 105.
    if (!pick || t.owner == user_) pick = t;
  }
  if (!pick || !follow) return pick;
  // Each round replaces the synonym by the table it points to, and that may be a synonym again.
  // The limit of 16 rounds ends a chain that leads back to itself. A null btabid means the target
  // is known only by database and name, which is refused.
  for (int depth = 0; depth < 16 && (pick->tabtype == 'S' || pick->tabtype == 'P'); ++depth) {
    auto syn = db_.query_kept("SELECT btabid, dbname, tabname FROM syssyntable WHERE tabid = ?",
                              {Value::integer(pick->tabid)});
    if (syn.empty()) throw SqlError(E_NO_TABLE, n.name);
    if (syn[0][0].is_null())
      throw SqlError(E_NOT_SUPPORTED, syn[0][1].str() + ":" + syn[0][2].str());
    auto base =
        db_.query_kept("SELECT tabid, owner, tabname, tabtype FROM systables WHERE tabid = ?",
                       {Value::integer(syn[0][0].i)});
    if (base.empty()) throw SqlError(E_NO_TABLE, n.name);
    pick = TableRef{base[0][0].i, base[0][1].str(), base[0][2].str(), base[0][3].str()[0]};
  }
  return pick;
}

TableRef Session::require_table(const ObjName& n, bool follow) {
  auto t = find_table(n, follow);
  if (!t) throw SqlError(E_NO_TABLE, n.name);
  return *t;
}

std::vector<ColInfo> Session::table_columns(long long tabid) {
  std::vector<ColInfo> out;
  for (const Row& row : db_.query_kept("SELECT colname, colno, coltype, collength FROM syscolumns"
                                       " WHERE tabid = ? ORDER BY colno",
                                       {Value::integer(tabid)}))
    out.push_back({row[0].str(), static_cast<int>(row[1].i), static_cast<int>(row[2].i),
                   static_cast<int>(row[3].i & 0xffff)});
  return out;
}

// Continues from the highest number in use but never goes below first. With first 100, a maximum
// of 99 gives 100 and a maximum of 100 gives 101. Numbers freed below the maximum are not used
// again.
long long Session::next_id(const char* table, const char* column, long long first) {
  long long m = db_.scalar(
      std::string("SELECT max(") + sq_ident(column) + ") FROM " + sq_ident(table), {}, 0);
  return m >= first ? m + 1 : first;
}

bool Session::user_exists_in_db(const std::string& name) {
  return db_.scalar("SELECT count(*) FROM sysusers WHERE username = ?", {Value::text(name)}, 0) > 0;
}

// ---------------------------------------------------------------- rights

bool Session::has_table_privilege(const TableRef& t, char letter, int colno) {
  if (is_dba() || t.owner == user_) return true;
  // Tables numbered below 100 belong to the catalog: users without DBA rights may read them, and
  // every other right is refused without a look at the grants.
  if (t.tabid < 100) return letter == 's';
  static const char kPos[] = "su*idxar";
  const char* p = std::strchr(kPos, letter);
  if (!p) return false;
  // The place of the letter in kPos is its place in tabauth. For 'i' that is 3, so "s--i----"
  // grants insert. The stored letter is compared without regard to case, and a string too short to
  // reach the place grants nothing.
  size_t pos = static_cast<size_t>(p - kPos);
  std::vector<Value> who = {Value::integer(t.tabid), Value::text(user_), Value::text("public"),
                            Value::text(role_)};
  for (const Row& row : db_.query_kept("SELECT tabauth FROM systabauth WHERE tabid = ? AND grantee"
                                       " IN (?, ?, ?)",
                                       who)) {
    std::string a = row[0].str();
    if (a.size() > pos && std::tolower(static_cast<unsigned char>(a[pos])) == letter) return true;
  }
  static const char kColPos[] = "sur";
  const char* cp = std::strchr(kColPos, letter);
  if (!cp) return false;
  size_t cpos = static_cast<size_t>(cp - kColPos);
  std::string sql = "SELECT colauth FROM syscolauth WHERE tabid = ? AND grantee IN (?, ?, ?)";
  if (colno > 0) {
    sql += " AND colno = ?";
    who.push_back(Value::integer(colno));
  }
  for (const Row& row : db_.query_kept(sql, who)) {
    std::string a = row[0].str();
    if (a.size() > cpos && std::tolower(static_cast<unsigned char>(a[cpos])) == letter) return true;
  }
  return false;
}

void Session::require_unlocked(const TableRef& t, bool write) {
  // stmt_lock accepts only objects of type 'T', so nothing else can be blocked. Asking first
  // whether the database has any locks keeps the usual case cheap.
  if (t.tabtype != 'T' || !store_.any_table_locks(dbname_)) return;
  int isam = wait_for_lock(t.tabid, write,
                           [&] { return !store_.table_blocked(dbname_, t.tabid, this, write); });
  if (isam) throw SqlError(E_LOCK_IN_USE, t.name, isam);
}

void Session::require_table_privilege(const TableRef& t, char letter, int code) {
  if (!has_table_privilege(t, letter)) throw SqlError(code, t.name);
}

// ---------------------------------------------------------------- databases

namespace {

// database[@server]: a server other than this one is refused, never
// taken as this server's database.
std::string database_name_token(TokenCursor& c, const std::string& this_server) {
  const Token& t = c.peek();
  std::string name, server;
  bool at = false;
  if (t.kind == TokKind::Word) {
    name = t.text;
    c.next();
    if (c.accept_punct("@")) {
      if (c.peek().kind != TokKind::Word) c.fail();
      server = c.next().text;
      at = true;
    }
  } else if (t.kind == TokKind::SQuoted || t.kind == TokKind::DQuoted) {
    name = t.text;
    c.next();
    size_t p = name.find('@');
    // The flag at, not the text of server, records that an @ was written. Without it the quoted
    // name 'stores@' would pass as plain stores; with it, the empty server part is refused with
    // E_BAD_SERVER_NAME.
    if (p != std::string::npos) {
      server = name.substr(p + 1);
      name.resize(p);
      at = true;
    }
  } else {
    c.fail();
  }
  name = valid_database_name(name);
  if (at) {
    if (server.empty() || server.size() > 18) throw SqlError(E_BAD_SERVER_NAME);
    // Server names are compared without regard to case.
    if (to_lower(server) != to_lower(this_server)) throw SqlError(E_NO_SERVER, server);
  }
  return name;
}

}  // namespace

// The new database is opened and the user's right to connect checked on a separate connection, so
// a failure up to there leaves the current database as it was. Then the old one is closed and the
// new one entered; if that is refused with E_DB_LOCKED, the session has no database open.
void Session::open_database(const std::string& name, bool exclusive) {
  auto info = store_.find(name);
  if (!info) throw SqlError(E_DB_NOT_FOUND, name);
  Db fresh;
  fresh.open(store_.path_of(name), false);
  // Who the user is in this database.
  char type = 0;
  if (user_ == kCatalogOwner || user_ == info->owner) {
    type = 'D';
  } else {
    Stmt s = fresh.prepare("SELECT usertype FROM sysusers WHERE username = ?");
    s.bind(1, user_);
    if (s.step()) type = s.text_at(0)[0];
    // Type 'G' marks a role, as SET ROLE tests it, so a user who shares a role's name gains
    // nothing from that row. With no row of their own, or one of type G or U, users get the type
    // of public, and must end up with D, R or C to connect.
    if (type == 0 || type == 'G' || type == 'U') {
      Stmt p = fresh.prepare("SELECT usertype FROM sysusers WHERE username = 'public'");
      type = p.step() ? p.text_at(0)[0] : 0;
    }
    if (type != 'D' && type != 'R' && type != 'C') throw SqlError(E_NO_CONNECT);
  }
  close_database();
  if (!store_.enter_database(name, exclusive)) throw SqlError(E_DB_LOCKED, name, ISAM_FILE_LOCKED);
  db_.swap(fresh);
  ensure_catalog_indexes(db_);  // a database made before the catalog indexes
  dbname_ = name;
  dbinfo_ = *info;
  ansi_ = info->logmode == LOG_ANSI;
  logged_ = info->logmode != LOG_NONE;
  in_txn_ = false;
  usertype_ = type;
  role_.clear();
  forget_plans();
  // Raised although close_database has just done so: from here on the session state belongs to the
  // new connection, and the catalog counter read next is the one of the new database.
  ++session_epoch_;
  epoch_ = store_.epoch_counter(dbname_);
  // SQL functions belong to one SQLite connection, so they have to be registered again after every
  // open.
  register_functions(*this);
}

void Session::release_locks() {
  for (long long tabid : locks_) store_.unlock_table(dbname_, tabid, this);
  locks_.clear();
}

// May be called with nothing open, as the destructor and open_database do. The locks go first
// because the store finds them by dbname_, which is cleared below. ansi_, logged_ and role_ keep
// their old values until the next open, so code must make sure a database is open before it relies
// on them.
void Session::close_database() {
  release_locks();
  forget_plans();
  ++session_epoch_;
  if (db_.is_open()) {
    db_.close();
    store_.leave_database(dbname_);
  }
  dbname_.clear();
  epoch_ = nullptr;
  in_txn_ = false;
  usertype_ = 0;
}

void Session::stmt_database(TokenCursor& c, Result& r) {
  c.expect("database");
  std::string name = database_name_token(c, store_.settings().sitename);
  bool exclusive = c.accept("exclusive");
  if (c.accept("using")) {
    c.expect("dbpassword");
    if (c.peek().kind != TokKind::DQuoted && c.peek().kind != TokKind::SQuoted) c.fail();
    c.next();  // no database here has a password; the text is not kept
  }
  c.expect_end();
  // Tested after the whole text is parsed, so a syntax error is reported ahead of an open
  // transaction.
  if (in_txn_) throw SqlError(E_TXN_OPEN);
  open_database(name, exclusive);
  r.stmt_type = ST_DATABASE;
  set_warnings(r);
}

void Session::stmt_create_database(TokenCursor& c, Result& r) {
  c.expect("create");
  c.expect("database");
  DatabaseInfo d;
  d.name = database_name_token(c, store_.settings().sitename);
  d.owner = user_;
  d.dbspace = "rootdbs";
  if (c.accept("in")) d.dbspace = parse_name(c, false);
  if (c.accept("with")) {
    // WITH LOG gives unbuffered logging and WITH BUFFERED LOG buffered. MODE ANSI then replaces
    // the first but is refused with the second.
    d.logmode = LOG_UNBUFFERED;
    if (c.accept("buffered")) d.logmode = LOG_BUFFERED;
    c.expect("log");
    if (c.accept("in")) {
      if (c.peek().kind != TokKind::SQuoted) c.fail();
      d.logpath = c.next().text;
    }
  }
  if (c.accept("mode")) {
    c.expect("ansi");
    if (d.logmode == LOG_BUFFERED) c.fail();
    d.logmode = LOG_ANSI;
  }
  c.expect_end();
  if (in_txn_) throw SqlError(E_TXN_OPEN);
  if (store_.find(d.name)) throw SqlError(E_DB_CREATE, d.name);
  std::string path = store_.path_of(d.name);
  // A file can exist without the store knowing the name, so both are tested. This also guards the
  // cleanup below, which deletes the file and must never meet one that was there before.
  if (::access(path.c_str(), F_OK) == 0) throw SqlError(E_DB_CREATE, d.name);
  store_.dbspace_number(d.dbspace);
  {
    Db fresh;
    fresh.open(path, true);
    // create_catalog works through the session, so the new file takes the place of db_ while the
    // session's own connection waits in fresh. Both ways out close the new file and swap back.
    db_.swap(fresh);
    try {
      internal_ = true;
      db_.exec("BEGIN");
      create_catalog(*this, d.owner, d.dbspace);
      db_.exec("COMMIT");
      internal_ = false;
    } catch (...) {
      internal_ = false;
      db_.close();
      db_.swap(fresh);
      // Removes the half-made file together with SQLite's write-ahead log and shared memory files.
      // If the main file stayed, the test for an existing file would refuse every further attempt
      // to create this database.
      for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
      throw;
    }
    db_.close();
    db_.swap(fresh);
  }
  // Added to the store only once its catalog is committed, so no session can find a database
  // without one. open_database needs the entry, and also closes whatever database was open before.
  store_.add(d);
  open_database(d.name, false);
  r.stmt_type = ST_CREATE_DATABASE;
  set_warnings(r);
}

void Session::stmt_close_database(TokenCursor& c, Result& r) {
  c.expect("close");
  c.expect("database");
  c.expect_end();
  require_db();
  if (in_txn_) throw SqlError(E_TXN_OPEN);
  close_database();
  r.stmt_type = ST_CLOSE_DATABASE;
}

void Session::stmt_drop_database(TokenCursor& c, Result& r) {
  c.expect("drop");
  c.expect("database");
  std::string name = database_name_token(c, store_.settings().sitename);
  c.expect_end();
  auto info = store_.find(name);
  if (!info) throw SqlError(E_DB_NOT_FOUND, name);
  // The current database is refused by name, before any rights are looked at.
  if (name == dbname_) throw SqlError(E_DROP_CURRENT_DB, name);
  if (user_ != kCatalogOwner && user_ != info->owner) {
    // Only a DBA of that database may drop it.
    Db other;
    other.open(store_.path_of(name), false);
    Stmt s = other.prepare("SELECT usertype FROM sysusers WHERE username = ?");
    s.bind(1, user_);
    if (!s.step() || s.text_at(0) != "D") throw SqlError(E_NO_DBA);
  }
  // Not while another session has it open (the same test as an exclusive open).
  if (!store_.enter_database(name, true)) throw SqlError(E_DB_LOCKED, name, ISAM_FILE_LOCKED);
  // Removed while held, so that no other process opens it half way.
  try {
    store_.remove(name);
  } catch (...) {
    // On failure the exclusive hold is given back, and the files have not been touched yet. On
    // success it is kept until the files are gone.
    store_.leave_database(name);
    throw;
  }
  std::string path = store_.path_of(name);
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  ::unlink(store_.lock_path_of(name).c_str());
  store_.leave_database(name);
  r.stmt_type = ST_DROP_DATABASE;
}

void Session::stmt_begin(TokenCursor& c, Result& r) {
  c.expect("begin");
  c.accept("work");
  c.expect_end();
  require_db();
  // Without logging there are no transactions, for BEGIN here as for COMMIT and ROLLBACK in
  // stmt_commit. In an ANSI database an explicit BEGIN works only before the first statement has
  // opened a transaction implicitly.
  if (!logged_) throw SqlError(E_NO_TXN, "", ISAM_NO_LOG);
  if (in_txn_) throw SqlError(E_IN_TXN);
  db_.exec("BEGIN");
  in_txn_ = true;
  txn_wrote_ = false;
  r.stmt_type = ST_BEGIN_WORK;
}

void Session::stmt_commit(TokenCursor& c, Result& r, bool commit) {
  c.next();
  c.accept("work");
  c.expect_end();
  require_db();
  if (!logged_) throw SqlError(E_NO_TXN, "", ISAM_NO_LOG);
  if (!in_txn_) throw SqlError(E_NOT_IN_TXN);
  // If this throws, the members below keep their values, so a COMMIT that SQLite refused as busy
  // can be tried again. When SQLite has ended the transaction on its own, after_failure corrects
  // in_txn_.
  db_.exec(commit ? "COMMIT" : "ROLLBACK");
  in_txn_ = false;
  txn_changed_catalog_ = false;
  txn_wrote_ = false;
  release_locks();
  r.stmt_type = commit ? ST_COMMIT_WORK : ST_ROLLBACK_WORK;
}

// ---------------------------------------------------------------- SET, LOCK

void Session::stmt_set(TokenCursor& c, Result& r) {
  (void)r;
  c.expect("set");
  // The isolation level is checked for syntax and then dropped: nothing is stored, and later
  // statements run as before. The same holds for EXPLAIN, PDQPRIORITY and OPTIMIZATION below.
  if (c.accept("isolation")) {
    c.expect("to");
    if (c.accept("dirty") || c.accept("committed")) c.expect("read");
    else if (c.accept("cursor")) c.expect("stability");
    else if (c.accept("repeatable")) c.expect("read");
    else c.fail();
    return c.expect_end();
  }
  if (c.accept("lock")) {
    c.expect("mode");
    c.expect("to");
    long long wait = 0;
    if (c.accept("not")) {
      c.expect("wait");
    } else {
      c.expect("wait");
      // NOT WAIT leaves 0, so wait_for_lock tries once. WAIT alone gives kLockWaitForever, and
      // WAIT 5 gives 5 seconds. The upper bound also applies to a number that is written out.
      wait = kLockWaitForever;
      if (!c.at_end()) {
        wait = c.integer();
        if (wait < 0 || wait > kLockWaitForever) c.fail();
      }
    }
    c.expect_end();
    lock_wait_seconds_ = static_cast<int>(wait);
    return;
  }
  if (c.accept("explain")) {
    if (!c.accept("on")) c.expect("off");
    return c.expect_end();
  }
  if (c.accept("pdqpriority")) {
    if (!c.accept("low") && !c.accept("high") && !c.accept("default")) c.integer();
    return c.expect_end();
  }
  if (c.accept("optimization")) {
    if (!c.accept("high")) c.expect("low");
    return c.expect_end();
  }
  if (c.accept("role")) {
    if (c.accept("none") || c.accept("null")) {
      role_.clear();
      return c.expect_end();
    }
    std::string role = parse_name(c);
    c.expect_end();
    // The role must exist, and anyone but a DBA must hold it directly or through public. Both
    // failures report E_NO_ROLE, and role_ changes only after both tests, so a refused SET ROLE
    // leaves the earlier role active.
    if (db_.scalar("SELECT count(*) FROM sysusers WHERE username = ? AND usertype = 'G'",
                   {Value::text(role)}, 0) == 0)
      throw SqlError(E_NO_ROLE, role);
    if (!is_dba() && db_.scalar("SELECT count(*) FROM sysroleauth WHERE rolename = ? AND"
                                " grantee IN (?, 'public')",
                                {Value::text(role), Value::text(user_)}, 0) == 0)
      throw SqlError(E_NO_ROLE, role);
    role_ = role;
    return;
  }
  if (c.is_kw("constraints") || c.is_kw("triggers") || c.is_kw("indexes")) {
    // ddl_set_object_state reads the statement from its first word, so the SET consumed above has
    // to be put back.
    c.seek(0);
    return ddl_set_object_state(*this, c, r);
  }
  c.fail();
}

void Session::stmt_lock(TokenCursor& c, Result& r, bool lock) {
  (void)r;
  c.next();
  c.expect("table");
  ObjName n = parse_object_name(c);
  bool exclusive = false;
  if (lock) {
    c.expect("in");
    if (!c.accept("share")) {
      c.expect("exclusive");
      exclusive = true;
    }
    c.expect("mode");
  }
  c.expect_end();
  TableRef t = require_table(n);
  if (t.tabtype != 'T') throw SqlError(E_NO_TABLE, n.name);
  // The right to read is enough for either lock mode, and it is asked for on UNLOCK as well.
  require_table_privilege(t, 's', E_NO_SELECT);
  if (lock) {
    // Held until UNLOCK TABLE, or the end of the transaction it was taken in.
    int isam = wait_for_lock(t.tabid, exclusive,
                             [&] { return store_.lock_table(dbname_, t.tabid, this, exclusive); });
    if (isam) throw SqlError(E_LOCK_IN_USE, t.name, isam);
    // Recorded only after the store has granted the lock. release_locks walks this set, so a lock
    // missing from it would not be given back at the end of the transaction or on closing.
    locks_.insert(t.tabid);
    return;
  }
  if (in_txn_) throw SqlError(E_UNLOCK_IN_TXN);
  // The erase is also the test: it removes nothing when this session holds no lock on the table,
  // and the store is then not asked to unlock.
  if (!locks_.erase(t.tabid)) throw SqlError(E_NOT_LOCKED, t.name);
  store_.unlock_table(dbname_, t.tabid, this);
}

}  // namespace tqs
