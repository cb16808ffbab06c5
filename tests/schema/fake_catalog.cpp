// The recording fake of the runtime: scripted replies first, then the
// server's engine; sqlca is filled as the runtime would fill it.
#include "tests/schema/fake_catalog.h"

#include <stdlib.h>
#include <string.h>

#include "sql/sqlca.h"

namespace schema_test {

// The functions in the table get no object passed to them, so they find the fake through this
// pointer. Only one fake can be in use at a time.
FakeCatalog* FakeCatalog::current = nullptr;

namespace {

enum { E_NO_SERVER = -1, E_NOT_PREPARED = -404, E_NOT_OPEN = -400, E_NOT_DECLARED = -401 };

// Each call of the fake starts here, so a code, message or warning left by the call before cannot
// be taken for its own.
void start_statement() {
  sqlca.sqlcode = 0;
  sqlca.sqlerrd[1] = 0;
  sqlca.sqlerrm[0] = '\0';
  memset(sqlca.sqlwarn, ' ', sizeof sqlca.sqlwarn);
}

// Returns the code it stores, so a caller can set sqlca and return in one statement. A message too
// long for sqlerrm is cut, and a percent sign in it does no harm because it is not the format.
int set_code(int code, int isam = 0, const std::string& message = "") {
  sqlca.sqlcode = code;
  sqlca.sqlerrd[1] = isam;
  snprintf(sqlca.sqlerrm, sizeof sqlca.sqlerrm, "%s", message.c_str());
  return code;
}

std::vector<tqs::Value> params_of(const cat_vars* in) {
  std::vector<tqs::Value> p;
  if (in == nullptr) return p;
  for (const cat_var& c : *in) {
    if (c.kind == CV_TEXT) p.push_back(tqs::Value::text(c.text));
    else p.push_back(tqs::Value::integer(c.i));
  }
  return p;
}

// One row into the output cells, as host variables would receive it.
void fill(const tqs::Row& row, cat_vars* out) {
  if (out == nullptr) return;
  for (size_t k = 0; k < out->size(); k++) {
    cat_var& c = (*out)[k];
    // A row shorter than the output list counts as NULL for the cells beyond it. The values are
    // cleared too, so nothing of the row before shows through.
    if (k >= row.size() || row[k].is_null()) {
      c.is_null = 1;
      c.i = 0;
      c.f = 0;
      c.text.clear();
      continue;
    }
    const tqs::Value& v = row[k];
    c.is_null = 0;
    switch (c.kind) {
      case CV_INT:
      case CV_SHORT:
      case CV_DATE:
        // A real loses its fraction, and a text is read up to its first character that is not part
        // of a number.
        c.i = v.kind == tqs::Value::Int    ? static_cast<int32_t>(v.i)
              : v.kind == tqs::Value::Real ? static_cast<int32_t>(v.d)
                                           : atoi(v.s.c_str());
        // Keeps the low 16 bits, so 70000 arrives as 4464.
        if (c.kind == CV_SHORT) c.i = static_cast<int16_t>(c.i);
        break;
      case CV_FLOAT:
        c.f = v.kind == tqs::Value::Real  ? v.d
              : v.kind == tqs::Value::Int ? static_cast<double>(v.i)
                                          : atof(v.s.c_str());
        break;
      case CV_TEXT:
        c.text = v.str();
        // A room of 0 means no limit. The cut comes before the trim: "ab   cd" with room 5 becomes
        // "ab   " and then "ab", and cut still says that text was lost.
        c.cut = c.room > 0 && c.text.size() > static_cast<size_t>(c.room);
        if (c.cut) c.text.resize(static_cast<size_t>(c.room));
        if (c.trim) {
          while (!c.text.empty() && c.text.back() == ' ') c.text.pop_back();
        }
        break;
      case CV_BLOB_TEXT: c.text = v.str(); break;
    }
  }
}

FakeCatalog* me() { return FakeCatalog::current; }

// Most of these functions need a current fake. The constructor installs the table and the
// destructor takes it out, so they are reached only while one exists.
int op_prepare(const char* n, const char* t) { return me() ? me()->prepare(n, t) : E_NO_SERVER; }
int op_execute(const char* n, const cat_vars* in, cat_vars* out) {
  return me()->execute(n, in, out);
}
int op_declare(const char* c, const char* s, int) { return me()->declare(c, s); }
int op_open(const char* c, const cat_vars* in) { return me()->open(c, in); }
int op_fetch(const char* c, cat_vars* out) { return me()->fetch(c, out); }
int op_close(const char* c) { return me()->close(c); }
int op_free(const char* n) { return me()->free(n); }
int op_select(const char* t, const cat_vars* in, cat_vars* out) {
  return me()->select_into(t, in, out);
}
int op_immediate(const char* t) { return me()->run_text(t); }
// Transactions go through run_text() like other statements, so tests can find them in texts() and
// script a failure for them.
int op_begin() { return me()->run_text("begin work"); }
int op_commit() { return me()->run_text("commit work"); }
int op_close_db() { return me()->run_text("close database"); }
void op_options() {
  if (me()) me()->set_options_calls++;
}

// The entries are matched by position and must stay in the order in which cat_ops declares them.
const cat_ops fake_table = {op_prepare, op_execute,  op_declare, op_open,      op_fetch,
                            op_close,   op_free,     op_select,  op_immediate, op_begin,
                            op_commit,  op_close_db, op_options};

}  // namespace

// The pointer is set before the table is installed, so the first call through the table already
// finds its object.
FakeCatalog::FakeCatalog() {
  current = this;
  cat_set_ops(&fake_table);
}

FakeCatalog::~FakeCatalog() {
  current = nullptr;
  cat_set_ops(nullptr);
}

bool FakeCatalog::sent(const std::string& part) const {
  for (const std::string& t : texts_)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// close() keeps the cursor in the map, so the flags are counted and not the entries.
int FakeCatalog::open_cursors() const {
  int n = 0;
  for (const auto& [name, c] : cursors_) n += c.open ? 1 : 0;
  return n;
}

// The first match in the order of script() wins, so a narrow script must be added before a wider
// one that also fits. The pointer holds only until the scripts change.
const scripted_reply* FakeCatalog::find_script(const std::string& text) const {
  for (const scripted_reply& s : scripts_) {
    if (s.whole ? text == s.match : text.find(s.match) != std::string::npos) return &s;
  }
  return nullptr;
}

// A scripted text never reaches the server session, so its effects there do not happen.
int FakeCatalog::run(const std::string& text, const cat_vars* in, tqs::Result* r) {
  if (const scripted_reply* s = find_script(text)) {
    // An error meant for PREPARE is not repeated when the text is run; the run then succeeds with
    // the scripted rows.
    r->sqlcode = s->prepare_error ? 0 : s->sqlcode;
    r->rows = s->rows;
    if (!s->warnings.empty()) r->warnings = s->warnings;
    set_code(r->sqlcode);
    // A short warning string changes only its own places; the rest keep the blanks set by
    // start_statement().
    for (size_t k = 0; k < s->warnings.size() && k < sizeof sqlca.sqlwarn; k++)
      sqlca.sqlwarn[k] = s->warnings[k];
    return r->sqlcode;
  }
  if (session_ == nullptr) return set_code(E_NO_SERVER);
  *r = session_->execute(text, params_of(in));
  for (size_t k = 0; k < r->warnings.size() && k < sizeof sqlca.sqlwarn; k++)
    sqlca.sqlwarn[k] = r->warnings[k];
  return set_code(r->sqlcode, r->isam, r->message);
}

// The text is recorded even when it is then refused. With neither a script nor a session the
// prepare succeeds, and the error -1 comes when the statement is run.
int FakeCatalog::prepare(const char* name, const char* text) {
  start_statement();
  texts_.push_back(text);
  if (const scripted_reply* s = find_script(text)) {
    if (s->prepare_error) return set_code(s->sqlcode);
  } else if (session_ != nullptr) {
    tqs::Result r = session_->describe(text);
    if (r.sqlcode < 0) return set_code(r.sqlcode, r.isam, r.message);
  }
  // Reached only on success, so a failed prepare leaves an older statement of the same name in
  // place.
  statements_[name] = text;
  return 0;
}

// The text was recorded at prepare and is not recorded again here. When output is wanted, the
// first row is delivered and further rows are ignored; no row gives 100.
int FakeCatalog::execute(const char* name, const cat_vars* in, cat_vars* out) {
  start_statement();
  auto it = statements_.find(name);
  if (it == statements_.end()) return set_code(E_NOT_PREPARED);
  tqs::Result r;
  int rc = run(it->second, in, &r);
  if (rc != 0) return rc;
  if (out != nullptr) {
    if (r.rows.empty()) return set_code(100);
    fill(r.rows[0], out);
  }
  return 0;
}

int FakeCatalog::declare(const char* cursor, const char* statement) {
  start_statement();
  if (statements_.find(statement) == statements_.end()) return set_code(E_NOT_PREPARED);
  // Declaring a name again drops its old rows and closes it. The cursor keeps the name of the
  // statement and not its text, so a later prepare under that name changes what the next open
  // runs.
  cursor_state& c = cursors_[cursor];
  c = cursor_state();
  c.statement = statement;
  return 0;
}

// The whole result is computed here and fetch() only walks through it, so errors of the query
// appear at open, and changes made afterwards do not show. A failed open leaves the cursor as it
// was.
int FakeCatalog::open(const char* cursor, const cat_vars* in) {
  start_statement();
  auto it = cursors_.find(cursor);
  if (it == cursors_.end()) return set_code(E_NOT_DECLARED);
  tqs::Result r;
  int rc = run(statements_[it->second.statement], in, &r);
  if (rc != 0) return rc;
  it->second.rows = r.rows;
  it->second.next = 0;
  it->second.open = true;
  return 0;
}

int FakeCatalog::fetch(const char* cursor, cat_vars* out) {
  start_statement();
  auto it = cursors_.find(cursor);
  if (it == cursors_.end() || !it->second.open) return set_code(E_NOT_OPEN);
  cursor_state& c = it->second;
  // The position stays at the end, so further fetches keep giving 100 until the cursor is opened
  // again.
  if (c.next >= c.rows.size()) return set_code(100);
  fill(c.rows[c.next++], out);
  return 0;
}

int FakeCatalog::close(const char* cursor) {
  start_statement();
  auto it = cursors_.find(cursor);
  if (it == cursors_.end() || !it->second.open) return set_code(-259);
  it->second.open = false;
  return 0;
}

int FakeCatalog::free(const char* name) {
  start_statement();
  // One call removes one thing: if a cursor and a statement share a name, the cursor goes first
  // and the statement needs a second call.
  if (cursors_.erase(name) == 0 && statements_.erase(name) == 0) return set_code(E_NOT_DECLARED);
  return 0;
}

int FakeCatalog::select_into(const char* text, const cat_vars* in, cat_vars* out) {
  start_statement();
  texts_.push_back(text);
  tqs::Result r;
  int rc = run(text, in, &r);
  if (rc != 0) return rc;
  if (r.rows.empty()) return set_code(100);
  fill(r.rows[0], out);
  return 0;
}

// Rows are dropped and only the code comes back, so this is for statements without output or
// parameters.
int FakeCatalog::run_text(const char* text) {
  start_statement();
  texts_.push_back(text);
  tqs::Result r;
  return run(text, nullptr, &r);
}

}  // namespace schema_test
