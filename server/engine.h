// The SQL engine of the stand-in server: one Session per client, holding
// the open database, the transaction and the user's rights, and answering
// each statement with a Result (rows, description, sqlcode).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/types/typed_value.h"

#include "server/server_store.h"
#include "server/sqlite_db.h"
#include "server/token_cursor.h"

namespace tqs {

// Statement types of the describe reply.
enum StmtType : int {
  ST_DATABASE = 1,
  ST_SELECT = 2,
  ST_SELECT_INTO = 3,
  ST_UPDATE = 4,
  ST_DELETE = 5,
  ST_INSERT = 6,
  ST_UPDATE_CURRENT = 7,
  ST_DELETE_CURRENT = 8,
  ST_CREATE_DATABASE = 12,
  ST_DROP_DATABASE = 13,
  ST_CREATE_TABLE = 14,
  ST_CREATE_VIEW = 15,
  ST_CREATE_INDEX = 16,
  ST_CREATE_SYNONYM = 17,
  ST_ALTER_TABLE = 18,
  ST_DROP = 19,
  ST_GRANT = 20,
  ST_REVOKE = 21,
  ST_LOCK = 22,
  ST_UNLOCK = 23,
  ST_SET = 24,
  ST_UPDATE_STATISTICS = 25,
  ST_CREATE_PROCEDURE = 26,
  ST_CREATE_TRIGGER = 27,
  ST_CREATE_ROLE = 28,
  ST_START_VIOLATIONS = 29,
  ST_OTHER_DDL = 30,
  ST_CLOSE_DATABASE = 31,
  ST_BEGIN_WORK = 34,
  ST_COMMIT_WORK = 35,
  ST_ROLLBACK_WORK = 36,
  ST_EXECUTE_PROCEDURE = 56,
};

struct ColumnDesc {
  std::string name;
  int coltype = 0;    // with the NOT NULL bit when the column has it
  int collength = 0;  // the catalog's encoding: length, precision/scale or qualifier
  int type() const { return coltype & 0x1f; }
  bool nullable() const { return (coltype & 0x100) == 0; }
};

// How a statement run through the streaming interface ended.
struct Outcome {
  int sqlcode = 0;  // 0, 100 (no more rows) or the error
  int isam = 0;
  std::string message;  // the error text, filled in
  long long rows_affected = 0;
  long long serial = 0;  // the last SERIAL value an INSERT gave
  // sqlwarn[1] logged database, [2] ANSI mode, [3] full server kind; 'W' or ' '.
  std::string warnings = "        ";
};

// A column of the current row, not copied: text and byte values point into
// the statement's row and stay valid until the next fetch or close.
struct ColumnValue {
  enum Kind { Null, Int, Real, Text, Blob } kind = Null;
  long long i = 0;
  double d = 0;
  const char* p = nullptr;
  size_t n = 0;
};

class Session;
struct Plan;
struct InsertShape;

// A statement prepared once in a session and run as often as needed: bind
// the parameters, execute, and for a query fetch its rows one at a time.
// Rows are never gathered; reading a row allocates nothing.  The statement
// must not outlive its session.  No member throws.
class Statement {
 public:
  Statement(Session& s, std::string sql, std::shared_ptr<Plan> plan);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int type() const;       // ST_SELECT, ST_INSERT, ...
  bool is_query() const;  // it returns rows
  // What a query returns (an INSERT: its target columns), with the types
  // and lengths as the catalog encodes them.
  const std::vector<ColumnDesc>& columns() const;
  // An INSERT ... VALUES: the column each '?' marker's value goes to, in
  // marker order (null for other statements).
  const std::vector<ColumnDesc>* marker_columns() const;
  int param_count() const;
  // Parameter i (from 0) for the next execute; kept until changed.
  void bind(int i, const Value& v);
  void bind(int i, Value&& v);
  // A typed value of the base types library; 0 or its conversion's code.
  int bind_typed(int i, const typed_value& v);
  void clear_bindings();

  // Runs the statement with the bound values.  A query is opened, its rows
  // then read with fetch().  sqlcode 0 or the error.
  const Outcome& execute();
  // The next row of the open query: 1 a row is ready, 0 no more rows
  // (sqlcode 100), -1 an error (in outcome()).
  int fetch();
  // Ends an open query (also done by the next execute and the destructor).
  void close();
  const Outcome& outcome() const { return out_; }

  // Column i (from 0) of the current row.
  ColumnValue column(int i) const;
  Value column_value(int i) const;  // a copy
  // As a typed value of the column's described type; character values
  // point into the row.  0 or the conversion's code.
  int column_typed(int i, typed_value* out) const;
  // The column's stored form, type_stored_size(type, length) bytes.
  int column_stored(int i, uint8_t* dst, size_t size) const;

 private:
  friend class Session;
  void fail(const SqlError& e);
  Session& s_;
  std::string sql_;
  std::shared_ptr<Plan> plan_;  // null: a statement run by its text
  int other_type_ = 0;
  std::vector<ColumnDesc> other_columns_;
  std::vector<Value> params_;
  std::vector<Value> literals_;  // the values of a shared INSERT shape's plan
  Outcome out_;
  bool open_ = false;
  bool done_ = false;
  mutable std::string scratch_;
};

struct Result {
  int sqlcode = 0;
  int isam = 0;
  std::string message;  // the error text, filled in
  int stmt_type = 0;
  std::vector<ColumnDesc> columns;
  std::vector<Row> rows;
  long long rows_affected = 0;
  // sqlwarn[1] logged database, [2] ANSI mode, [3] full server kind; 'W' or ' '.
  std::string warnings = "        ";
};

struct TableRef {
  long long tabid = 0;
  std::string owner;
  std::string name;
  char tabtype = 'T';
};

struct ColInfo {
  std::string name;
  int colno = 0;
  int coltype = 0;
  int collength = 0;
};

// An object name as written: [db[@server]:][owner.]name.
struct ObjName {
  std::string db, server, owner, name;
  bool owner_given = false;
};

// A login may be longer than the catalog's user names (8 bytes): such a
// user can connect and own a database (kept in the server file), but
// cannot own or grant objects, whose catalog rows hold 8 bytes.
constexpr size_t kMaxLogin = 32;
constexpr size_t kMaxCatalogUser = 8;
// SET LOCK MODE TO WAIT without a time waits this long (seconds) at most.
constexpr int kLockWaitForever = 3600;
// The longest statement text (what the message protocol carries).
constexpr size_t kMaxStatement = 65535;

class Session {
 public:
  Session(ServerStore& store, std::string user, bool delimident = false);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one statement (a final ';' is allowed).  Never throws.
  Result execute(const std::string& sql, const std::vector<Value>& params = {});
  // Prepares a statement without running it: statement type, result
  // columns and the rights check at prepare.  Never throws.
  Result describe(const std::string& sql);
  // Prepares a statement for the streaming interface: queries and row
  // changes are compiled once and cached by their text for the session;
  // other statements run their text at each execute.  Null and the error
  // in out when the statement cannot be prepared.  Never throws.
  std::unique_ptr<Statement> prepare(const std::string& sql, Outcome& out);

  const std::string& user() const { return user_; }
  const std::string& database() const { return dbname_; }
  bool in_transaction() const { return in_txn_; }
  bool ansi() const { return ansi_; }
  // INSERTs of literal values share the plan of their shape (on by default).
  void set_insert_shapes(bool on) {
    insert_shapes_ = on;
    forget_plans();
  }
  // Shapes whose plan is shared, and shapes compiled only with their literals.
  size_t shared_shapes() const;
  size_t unshared_shapes() const;
  void set_delimident(bool on) {
    if (on != delimident_) forget_plans();  // names are read anew
    delimident_ = on;
  }

  // --- used by the statement modules ---
  Db& db() { return db_; }
  ServerStore& store() { return store_; }
  bool delimident() const { return delimident_; }
  bool full_server() const { return store_.settings().full_server; }
  void require_db() const;
  bool is_dba() const;
  bool can_resource() const;
  // A name token at the cursor: words lower-cased, quoted names as written.
  std::string parse_name(TokenCursor& c, bool allow_quoted = true);
  std::string parse_owner_token(TokenCursor& c);
  ObjName parse_object_name(TokenCursor& c);
  // The systables row of a name (following synonyms when follow is set).
  std::optional<TableRef> find_table(const ObjName& n, bool follow_synonyms);
  TableRef require_table(const ObjName& n, bool follow_synonyms = true);
  std::vector<ColInfo> table_columns(long long tabid);
  std::string owner_for(const ObjName& n) const;
  // The user as the catalog records it (an owner or grantor); a login too
  // long for the catalog throws.
  const std::string& catalog_user() const;
  long long next_id(const char* table, const char* column, long long first);
  bool user_exists_in_db(const std::string& name);
  // Table privilege letter check ('s','u','i','d','x','a','r').
  bool has_table_privilege(const TableRef& t, char letter, int colno = 0);
  void require_table_privilege(const TableRef& t, char letter, int code);
  // A table that another session has locked (LOCK TABLE) cannot have its
  // definition changed (nor, when reading, be read under an exclusive lock).
  void require_unlocked(const TableRef& t, bool write);
  std::string sqlite_name(long long tabid) const { return "t" + std::to_string(tabid); }
  // Rewrites an expression or query (tokens [a, b)) into SQLite text.
  struct RewriteOptions {
    std::string column_prefix;  // e.g. NEW. for trigger checks
    const std::vector<ColInfo>* columns = nullptr;
    // The select lists' arithmetic made exact (see query_arith.h), the
    // first list's exact items noted in exact_items.
    bool exact_lists = false;
    bool exact_value = false;  // the whole text is a value to store
    std::vector<int>* exact_items = nullptr;
    // Markers numbered from *param_ordinal + 1 on (counted up), when given.
    int* param_ordinal = nullptr;
  };
  std::string rewrite(TokenCursor& c, size_t a, size_t b, const RewriteOptions& o);
  std::string rewrite(TokenCursor& c, size_t a, size_t b) { return rewrite(c, a, b, {}); }
  void set_internal(bool on) { internal_ = on; }
  int auth_code_ = 0;
  std::string auth_arg_;
  bool internal_ = false;
  // Set while a statement made from user text is prepared: the authorizer
  // then notes reads and refuses anything but queries and row changes.
  bool user_sql_ = false;
  std::string role_;  // the role made current by SET ROLE
  // Columns of user tables a statement being prepared reads (tabid, column).
  std::vector<std::pair<long long, std::string>> reads_;
  // Tables and views the last rewritten statement named (after synonyms).
  std::vector<long long> referenced_;

  // --- the streaming interface's internals ---
  // The compiled plan of a query or row change (cached), or null for a
  // statement of another kind.  Throws SqlError.
  // With literals, an INSERT of literal values may take the plan of its
  // shape: literals then holds the values to run it with.
  std::shared_ptr<Plan> plan_for(const std::string& sql, bool cache,
                                 std::vector<Value>* literals = nullptr);
  // While an INSERT's shape is compiled: the shape (else null).
  const InsertShape* shaping_ = nullptr;
  // Whether a plan still matches the catalog and the session.
  bool plan_current(const Plan& p) const;
  // Before a plan runs: the implicit transaction of an ANSI database and
  // the table locks of other sessions.  Throws SqlError.
  void before_plan(const Plan& p, bool change);
  // Marks the catalog changed: every cached plan of the database is stale.
  void catalog_changed();
  void fill_warnings(Outcome& o) const;
  // After a statement failed: an ANSI transaction SQLite ended is ended here too.
  void after_failure();
  // A change was made in the open transaction.
  void note_write() {
    if (in_txn_) txn_wrote_ = true;
  }
  // Begins the open transaction again when it has made no change yet;
  // false when it has (or none is open).
  bool restart_read_transaction();
  // The last SERIAL value an INSERT of this session gave.
  long long last_serial_ = 0;
  long long serial_takes_ = 0;               // numbers the running statement took from the counter
  SerialCounter* running_serial_ = nullptr;  // the counter of the running INSERT's table
  long long running_serial_tabid_ = 0;

 private:
  Result run_text(const std::string& sql, const std::vector<Value>& params, bool describe_only);
  void run(TokenCursor& c, const std::vector<Value>& params, Result& r, bool describe_only);
  void dispatch(TokenCursor& c, const std::vector<Value>& params, Result& r, bool describe_only);
  void set_warnings(Result& r) const;

  // Database statements.
  void stmt_database(TokenCursor& c, Result& r);
  void stmt_create_database(TokenCursor& c, Result& r);
  void stmt_close_database(TokenCursor& c, Result& r);
  void stmt_drop_database(TokenCursor& c, Result& r);
  void open_database(const std::string& name, bool exclusive);
  void close_database();
  void stmt_begin(TokenCursor& c, Result& r);
  void stmt_commit(TokenCursor& c, Result& r, bool commit);
  void stmt_set(TokenCursor& c, Result& r);
  void stmt_lock(TokenCursor& c, Result& r, bool lock);
  void release_locks();
  // Waits within the session's lock wait until free() comes true for a
  // lock of the table (write: one that conflicts with any other lock): 0,
  // or the ISAM code of the failure (locked, timed out, deadlock).
  int wait_for_lock(long long tabid, bool write, const std::function<bool()>& free);
  int lock_wait_seconds_ = 0;  // SET LOCK MODE: 0 not wait
  Result run_plan_text(const std::string& sql, const std::vector<Value>& params,
                       bool describe_only);

  std::shared_ptr<Plan> compile_plan(TokenCursor& c, const InsertShape* shape);
  void forget_plans();
  std::unordered_map<std::string, std::shared_ptr<Plan>> plans_;
  // Plans of INSERT shapes by shape key; null: the shape compiles only with
  // its literals written in.
  std::unordered_map<std::string, std::shared_ptr<Plan>> shapes_;
  bool insert_shapes_ = true;
  uint64_t session_epoch_ = 0;  // bumped by what changes this session's rights
  bool txn_changed_catalog_ = false;
  std::atomic<uint64_t>* epoch_ = nullptr;  // the open database's catalog count
  bool txn_wrote_ = false;

  ServerStore& store_;
  std::string user_;
  bool delimident_;
  Db db_;
  std::string dbname_;
  DatabaseInfo dbinfo_;
  bool ansi_ = false, logged_ = false, in_txn_ = false;
  char usertype_ = 0;
  std::set<long long> locks_;
};

// A compiled query or row change: the SQLite statement behind it, its
// description, and what running it needs.
struct Plan {
  enum Kind { Query, Change, Procedure } kind = Query;
  int stmt_type = 0;
  Stmt st;
  std::vector<ColumnDesc> columns;
  std::vector<int> expression_columns;  // typed from a first row at prepare
  // INSERT ... VALUES: the target column of each marker, in marker order.
  bool has_marker_columns = false;
  std::vector<ColumnDesc> marker_columns;
  int nparams = 0;
  long long tabid = 0;              // a row change's table
  std::vector<ColInfo> table_cols;  // its columns (SERIAL counters)
  bool has_serial = false;
  SerialCounter* serial = nullptr;  // its SERIAL counter
  // INSERT ... VALUES with markers that are whole column values: the same
  // insert taking those values already in stored form (converted before
  // binding), and per parameter the column it goes to (coltype -1: bound
  // as it is).  A value that fails its checks runs st, which reports it.
  Stmt direct_st;
  std::vector<ColumnDesc> direct_params;
  bool direct_ansi = false;
  std::vector<Value> direct_scratch;       // values converted for a run
  std::vector<const Value*> direct_bound;  // what each parameter binds
  std::vector<long long> tables;           // the tables it reads or changes
  uint64_t catalog_epoch = 0, session_epoch = 0;
  const void* connection = nullptr;  // the database connection it was made on
  bool busy = false;                 // an open Statement runs it
  bool shaped = false;               // an INSERT shape's: its literals are its parameters
  Value proc_tabid, proc_colno;      // systdist's arguments when given as numbers
  int proc_param_tabid = -1, proc_param_colno = -1;
};

// Compiles a query or row change into a plan (the rights checked, the
// statement prepared); used by the streaming interface and execute().
void compile_select(Session& s, TokenCursor& c, Plan& p);
void compile_insert(Session& s, TokenCursor& c, Plan& p);
void compile_update_delete(Session& s, TokenCursor& c, Plan& p, bool is_update);
void compile_systdist(Session& s, TokenCursor& c, Plan& p);
// An expression column typed from a first row's SQLite value (type 0 when
// there is no row).
void describe_expression(ColumnDesc& d, int sqlite_type, size_t bytes);
// Runs a row change plan with its parameters; rows_affected in o.
void run_change_plan(Session& s, Plan& p, const std::vector<Value>& params, Outcome& o);
// Binds a query plan's parameters (systdist: checks its arguments).
void open_query_plan(Session& s, Plan& p, const std::vector<Value>& params);

// Statement modules (each in its own file).
void ddl_create_table(Session& s, TokenCursor& c, Result& r);
void ddl_create_index(Session& s, TokenCursor& c, Result& r);
void ddl_alter_table(Session& s, TokenCursor& c, Result& r);
void ddl_start_violations(Session& s, TokenCursor& c, Result& r);
void ddl_create_view(Session& s, TokenCursor& c, Result& r);
void ddl_create_synonym(Session& s, TokenCursor& c, Result& r);
void ddl_create_procedure(Session& s, TokenCursor& c, Result& r);
void ddl_create_trigger(Session& s, TokenCursor& c, Result& r);
void ddl_create_role(Session& s, TokenCursor& c, Result& r);
void ddl_create_optical_cluster(Session& s, TokenCursor& c, Result& r);
void ddl_drop(Session& s, TokenCursor& c, Result& r);
void ddl_set_object_state(Session& s, TokenCursor& c, Result& r);
void stmt_grant(Session& s, TokenCursor& c, Result& r, bool grant);
void stmt_update_statistics(Session& s, TokenCursor& c, Result& r);
void query_select(Session& s, TokenCursor& c, const std::vector<Value>& params, Result& r,
                  bool describe_only);
void query_insert(Session& s, TokenCursor& c, const std::vector<Value>& params, Result& r,
                  bool describe_only);
void query_update_delete(Session& s, TokenCursor& c, const std::vector<Value>& params, Result& r,
                         bool describe_only, bool is_update);

// EXECUTE PROCEDURE: the system procedure systdist(tabid, colno) hands out
// a column's distribution rows; stored procedures are kept, not run.
void query_systdist(Session& s, TokenCursor& c, const std::vector<Value>& params, Result& r,
                    bool describe_only);

// Creates the catalog of a new database file.
void create_catalog(Session& s, const std::string& owner, const std::string& dbspace);
// Registers the engine's SQL functions on a database connection.
void register_functions(Session& s);

}  // namespace tqs
