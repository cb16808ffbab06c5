// The streaming statement interface of a session: a statement prepared
// once, its parameters bound as values or typed values, run, and its rows
// read one at a time straight from SQLite, with column values as the
// server's own types.
#include <cstring>
#include <string>

#include "server/engine.h"
#include "server/sql_types.h"
#include "server/value_convert.h"

namespace tqs {

// Runs one SQL statement for a session by one of two routes: with a compiled plan it drives the
// plan's SQLite statement directly, and without one it hands the text to Session::execute() and
// keeps only the outcome. Bound parameters gather in params_, execute() runs a change at once or
// opens a query, fetch() steps through the rows, and the column readers look at the current row.
// The plan is shared, and its busy flag keeps one statement from disturbing another's open rows.
// Read columns only after a fetch() that returned 1 and before the next fetch() or close().
Statement::Statement(Session& s, std::string sql, std::shared_ptr<Plan> plan)
    : s_(s), sql_(std::move(sql)), plan_(std::move(plan)) {
  params_.resize(static_cast<size_t>(param_count()));
}

// A query left open would leave the shared plan marked busy, so it is given back here.
Statement::~Statement() { close(); }

int Statement::type() const { return plan_ ? plan_->stmt_type : other_type_; }

// A statement without a plan is not a query: execute() leaves open_ false for it, and fetch() then
// reports E_CURSOR_NOT_OPEN.
bool Statement::is_query() const { return plan_ && plan_->kind != Plan::Change; }

// The reference may lead into the plan, which execute() can replace, so take it after execute()
// and not before.
const std::vector<ColumnDesc>& Statement::columns() const {
  return plan_ ? plan_->columns : other_columns_;
}

const std::vector<ColumnDesc>* Statement::marker_columns() const {
  return plan_ && plan_->has_marker_columns ? &plan_->marker_columns : nullptr;
}

int Statement::param_count() const { return plan_ ? plan_->nparams : 0; }

void Statement::bind(int i, const Value& v) {
  if (i < 0) return;
  // An index past the end grows the list instead of failing: with two parameters, bind(4, v)
  // leaves five slots.
  if (static_cast<size_t>(i) >= params_.size()) params_.resize(static_cast<size_t>(i) + 1);
  params_[static_cast<size_t>(i)] = v;
}

void Statement::bind(int i, Value&& v) {
  if (i < 0) return;
  if (static_cast<size_t>(i) >= params_.size()) params_.resize(static_cast<size_t>(i) + 1);
  params_[static_cast<size_t>(i)] = std::move(v);
}

void Statement::clear_bindings() {
  // The slots become null but their number stays, so values can be bound again in any order.
  for (Value& v : params_) v = Value::null();
}

// Returns 0 or an error code; after an error the parameter keeps what was bound before. The NULL
// test comes ahead of the type switch, so a NULL of a BYTE or TEXT type binds although its values
// are refused.
int Statement::bind_typed(int i, const typed_value& v) {
  if (value_is_null(&v)) {
    bind(i, Value::null());
    return 0;
  }
  switch (v.type & kTypeMask) {
    case T_CHAR:
    case T_NCHAR:
    case T_VARCHAR:
    case T_NVARCHAR:
      bind(i, Value::text(std::string(v.v.text.ptr ? v.v.text.ptr : "", v.v.text.len)));
      return 0;
    case T_SMALLINT:
    case T_INTEGER:
    case T_SERIAL:
    case T_DATE: bind(i, Value::integer(v.v.integer)); return 0;
    case T_FLOAT: bind(i, Value::real(v.v.dbl)); return 0;
    case T_SMALLFLOAT: bind(i, Value::real(static_cast<double>(v.v.flt))); return 0;
    case T_DECIMAL:
    // A scale of -1 keeps the value's own digits without padding: 12.50 is bound as "12.5".
    case T_MONEY: bind(i, Value::text(decimal_text(v.v.dec, -1))); return 0;
    case T_DATETIME:
    case T_INTERVAL: {
      char buf[64];
      datetime_value dt;
      interval_value iv;
      // The qualifier travels in the value's length field. Both structs are filled, and the type
      // decides which one is formatted.
      dt.qualifier = iv.qualifier = v.length;
      dt.dec = iv.dec = v.v.dec;
      int rc = (v.type & kTypeMask) == T_DATETIME ? datetime_to_text(&dt, buf, sizeof buf)
                                                  : interval_to_text(&iv, buf, sizeof buf);
      if (rc != 0) return rc;
      bind(i, Value::text(buf));
      return 0;
    }
    default:
      // BYTE and TEXT values are bound with their bytes (Value::blob).
      return VAL_E_BLOB;
  }
}

// Sets only the error fields of out_, then lets the session react; execute() has already cleared
// the rest.
void Statement::fail(const SqlError& e) {
  out_.sqlcode = e.sqlcode;
  out_.isam = e.isam;
  out_.message = e.what();
  s_.after_failure();
}

const Outcome& Statement::execute() {
  // Rows still open from an earlier run are given up first. Otherwise this statement would find
  // its own plan busy and compile a second one.
  close();
  out_ = Outcome{};
  done_ = false;
  try {
    if (!plan_) {
      Result r = s_.execute(sql_, params_);
      out_.sqlcode = r.sqlcode;
      out_.isam = r.isam;
      out_.message = std::move(r.message);
      out_.rows_affected = r.rows_affected;
      out_.warnings = r.warnings;
      return out_;
    }
    // A plan gone stale (the catalog changed) or running under another
    // statement is compiled again.
    if (!s_.plan_current(*plan_) || plan_->busy) {
      std::shared_ptr<Plan> fresh = s_.plan_for(sql_, !plan_->busy, &literals_);
      if (!fresh) throw SqlError(E_INTERNAL, "statement kind changed");
      plan_ = std::move(fresh);
    }
    Plan& p = *plan_;
    s_.before_plan(p, p.kind == Plan::Change);
    if (p.kind == Plan::Change) {
      // Set before the change runs, so that a statement reaching the same plan meanwhile takes a
      // fresh one.
      p.busy = true;
      // Cleared so that a serial from an earlier statement is not reported as this one's.
      s_.last_serial_ = 0;
      try {
        // A shape's plan takes the statement's literals; the statement
        // itself has no markers.
        if (p.shaped && !params_.empty()) throw SqlError(E_PARAM_COUNT);
        run_change_plan(s_, p, p.shaped ? literals_ : params_, out_);
      } catch (...) {
        // Without this a failed change would leave the plan looking in use, and later runs would
        // have to compile another.
        p.busy = false;
        throw;
      }
      p.busy = false;
      out_.serial = s_.last_serial_;
    } else {
      // busy and open_ are set only once the query has opened; if opening throws, close() has
      // nothing to undo.
      open_query_plan(s_, p, params_);
      p.busy = true;
      open_ = true;
    }
    s_.fill_warnings(out_);
  } catch (const SqlError& e) {
    if (plan_) plan_->st.reset();
    fail(e);
  } catch (const std::exception& e) {
    if (plan_) plan_->st.reset();
    fail(SqlError(E_INTERNAL, e.what()));
  }
  s_.internal_ = false;
  return out_;
}

// Returns 1 for a row, 0 at the end and -1 on failure, with the details in out_.
int Statement::fetch() {
  if (!open_) {
    out_ = Outcome{};
    out_.sqlcode = E_CURSOR_NOT_OPEN;
    out_.message = error_message(E_CURSOR_NOT_OPEN, "");
    return -1;
  }
  // The end is remembered because the plan has been reset by then, and another step would start
  // the query again from its first row.
  if (done_) return 0;
  try {
    if (plan_->st.step()) return 1;
  } catch (const SqlError& e) {
    // Closing gives the plan back, so a further fetch() reports a cursor that is not open rather
    // than stepping a failed query.
    close();
    fail(e);
    return -1;
  }
  // The end: the read ends here, so that no lock is kept for the cursor.
  done_ = true;
  // Only the SQLite statement is reset; busy and open_ stay set until close().
  plan_->st.reset();
  out_.sqlcode = 100;
  return 0;
}

// Acts only when this statement holds the open query, so a repeated call is harmless and cannot
// clear a busy flag set by another run.
void Statement::close() {
  if (!open_) return;
  plan_->st.reset();
  plan_->busy = false;
  open_ = false;
}

// Text and blob pointers lead into SQLite's own memory and hold only until the next step or reset,
// so a caller that keeps the value must copy it.
ColumnValue Statement::column(int i) const {
  ColumnValue v;
  if (!open_ || done_) return v;
  // One look-up of the column's value, then reads of it: the connection is
  // used by this session's thread alone (opened without SQLite's mutexes).
  sqlite3_value* x = sqlite3_column_value(plan_->st.raw(), i);
  switch (sqlite3_value_type(x)) {
    case SQLITE_INTEGER:
      v.kind = ColumnValue::Int;
      v.i = sqlite3_value_int64(x);
      break;
    case SQLITE_FLOAT:
      v.kind = ColumnValue::Real;
      v.d = sqlite3_value_double(x);
      break;
    case SQLITE_TEXT:
      v.kind = ColumnValue::Text;
      // The text is asked for before its length, because that call may convert the value and the
      // length must describe the converted form.
      v.p = reinterpret_cast<const char*>(sqlite3_value_text(x));
      v.n = static_cast<size_t>(sqlite3_value_bytes(x));
      if (!v.p) {
        // SQLite out of memory: an empty text, never a null pointer.
        v.p = "";
        v.n = 0;
      }
      break;
    case SQLITE_BLOB:
      v.kind = ColumnValue::Blob;
      v.p = static_cast<const char*>(sqlite3_value_blob(x));
      v.n = static_cast<size_t>(sqlite3_value_bytes(x));
      // SQLite gives a null pointer for an empty blob; callers get a pointer they can pass on with
      // length 0.
      if (!v.p) v.p = "";
      break;
    default: break;
  }
  return v;
}

Value Statement::column_value(int i) const {
  if (!open_ || done_) return Value::null();
  return plan_->st.column(i);
}

// Converts by the column's declared type, whatever form SQLite holds. Text in out points either at
// SQLite's memory or at scratch_, which a later call may overwrite, so use it before reading
// another column.
int Statement::column_typed(int i, typed_value* out) const {
  const std::vector<ColumnDesc>& cols = columns();
  if (i < 0 || static_cast<size_t>(i) >= cols.size()) return VAL_E_CONVERT;
  const ColumnDesc& d = cols[static_cast<size_t>(i)];
  int t = d.type();
  value_init(out, t);
  out->indicator = 0;
  ColumnValue c = column(i);
  if (c.kind == ColumnValue::Null) {
    out->indicator = -1;
    return 0;
  }
  // The text of a value that SQLite holds as a number (expressions).
  auto text_of = [&](const char*& p, size_t& n) {
    if (c.kind == ColumnValue::Text || c.kind == ColumnValue::Blob) {
      p = c.p;
      n = c.n;
      return;
    }
    scratch_ = c.kind == ColumnValue::Int ? std::to_string(c.i) : Value::real(c.d).str();
    p = scratch_.data();
    n = scratch_.size();
  };
  auto number = [&]() {
    if (c.kind == ColumnValue::Int) return static_cast<double>(c.i);
    if (c.kind == ColumnValue::Real) return c.d;
    // strtod needs a terminated string, hence the copy; text that does not begin with a number
    // gives 0.
    return std::strtod(std::string(c.p, c.n).c_str(), nullptr);
  };
  switch (t) {
    case T_CHAR:
    case T_NCHAR:
    case T_VARCHAR:
    case T_NVARCHAR: {
      const char* p;
      size_t n;
      text_of(p, n);
      out->v.text.ptr = p;
      // The length field has 16 bits, so longer text is capped at 65535; a plain cast would turn
      // 65536 into 0.
      out->v.text.len = static_cast<uint16_t>(n > 0xffff ? 0xffff : n);
      return 0;
    }
    case T_SMALLINT:
    case T_INTEGER:
    case T_SERIAL:
    case T_DATE:
      // An integer is taken directly, while reals and text go through double and lose their
      // fraction: 7.9 gives 7.
      out->v.integer =
          static_cast<int32_t>(c.kind == ColumnValue::Int ? c.i : static_cast<long long>(number()));
      return 0;
    case T_FLOAT: out->v.dbl = number(); return 0;
    case T_SMALLFLOAT: out->v.flt = static_cast<float>(number()); return 0;
    case T_DECIMAL:
    case T_MONEY: {
      const char* p;
      size_t n;
      text_of(p, n);
      out->length = static_cast<uint16_t>(d.collength);
      if (!decimal_parse(p, n, out->v.dec)) return VAL_E_NOTNUM;
      return 0;
    }
    case T_DATETIME:
    case T_INTERVAL: {
      const char* p;
      size_t n;
      text_of(p, n);
      // The parsers take no length and need a terminated string, so SQLite's text is copied unless
      // text_of() has already put it in scratch_.
      if (p != scratch_.data()) scratch_.assign(p, n);
      datetime_value dt;
      interval_value iv;
      dt_qualifier q = static_cast<dt_qualifier>(d.collength);
      int rc = t == T_DATETIME ? datetime_from_text(scratch_.c_str(), &dt, q)
                               : interval_from_text(scratch_.c_str(), &iv, q);
      if (rc != 0) return rc;
      out->length = q;
      out->v.dec = t == T_DATETIME ? dt.dec : iv.dec;
      return 0;
    }
    case T_BYTE:
    case T_TEXT:
      std::memset(&out->v.blob, 0, sizeof out->v.blob);
      // Only the byte count is handed over, in body[2]; the rest of the blob stays zero.
      out->v.blob.body[2] = static_cast<int32_t>(c.n);
      return 0;
    default: return VAL_E_CONVERT;
  }
}

int Statement::column_stored(int i, uint8_t* dst, size_t size) const {
  const std::vector<ColumnDesc>& cols = columns();
  if (i < 0 || static_cast<size_t>(i) >= cols.size()) return VAL_E_CONVERT;
  const ColumnDesc& d = cols[static_cast<size_t>(i)];
  int need = type_stored_size(d.type(), d.collength);
  // Checked here because the direct writes below do not look at size again.
  if (need < 0 || static_cast<size_t>(need) > size) return VAL_E_CONVERT;
  // The common forms written straight from SQLite's value (the same bytes
  // value_to_stored writes); NULLs and the other types go through it.
  ColumnValue c = column(i);
  auto put = [&](uint64_t x, int bytes) {
    // Writes the high byte first: 258 in two bytes becomes 01 02.
    for (int k = bytes - 1; k >= 0; --k, x >>= 8) dst[k] = static_cast<uint8_t>(x & 0xff);
  };
  switch (d.type()) {
    case T_CHAR:
    case T_NCHAR:
      if (c.kind == ColumnValue::Text && c.n <= static_cast<size_t>(need) &&
          (c.n == 0 || c.p[0] != 0)) {
        std::memcpy(dst, c.p, c.n);
        std::memset(dst + c.n, ' ', static_cast<size_t>(need) - c.n);
        return 0;
      }
      break;
    case T_VARCHAR:
    case T_NVARCHAR:
      // One length byte, the text, then zeros: with need 6, "ab" becomes 02 'a' 'b' 00 00 00. The
      // length byte is why n + 1 must fit.
      if (c.kind == ColumnValue::Text && c.n + 1 <= static_cast<size_t>(need) &&
          !(c.n == 1 && c.p[0] == 0)) {
        dst[0] = static_cast<uint8_t>(c.n);
        std::memcpy(dst + 1, c.p, c.n);
        std::memset(dst + 1 + c.n, 0, static_cast<size_t>(need) - 1 - c.n);
        return 0;
      }
      break;
    case T_SMALLINT:
      // -32768 is left to the general path, as stored_integer_fits() does not count it as storable
      // either.
      if (c.kind == ColumnValue::Int && c.i >= -32767 && c.i <= 32767) {
        put(static_cast<uint16_t>(c.i), 2);
        return 0;
      }
      break;
    case T_INTEGER:
    case T_SERIAL:
    case T_DATE:
      if (c.kind == ColumnValue::Int && c.i >= -2147483647 && c.i <= 2147483647) {
        put(static_cast<uint32_t>(c.i), 4);
        return 0;
      }
      break;
    case T_FLOAT:
      if (c.kind == ColumnValue::Real || c.kind == ColumnValue::Int) {
        double_store(c.kind == ColumnValue::Real ? c.d : static_cast<double>(c.i), dst);
        return 0;
      }
      break;
    case T_DECIMAL:
    case T_MONEY: {
      // Stored values fit their column already.
      decimal_value dec;
      if (c.kind == ColumnValue::Text && decimal_parse(c.p, c.n, dec) &&
          decimal_store_packed(&dec, dst, decimal_packed_size(d.collength)) == 0)
        return 0;
      break;
    }
    default: break;
  }
  typed_value v;
  int rc = column_typed(i, &v);
  if (rc != 0) return rc;
  // v may point into scratch_ or SQLite's row, so it is written out at once.
  return value_to_stored(&v, dst, d.type(), d.collength);
}

}  // namespace tqs
