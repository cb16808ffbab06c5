// One association's requests: every client message read in full (so the
// stream stays in step after a failure), run on the engine unless an
// earlier message of the request failed, and answered in order.
#include "server/front/sql_protocol.h"

#include <algorithm>
#include <cctype>

#include "base/types/typed_value.h"
#include "server/front/front_errors.h"
#include "server/front/wire_values.h"
#include "server/server_errors.h"
#include "sql/sqli_messages.h"

namespace tqs::front {

namespace {

// Message codes: the runtime's own tables (sql/sqli_messages.h), which
// the golden vectors of both sides guard.

// The database item of a redirection: a named database, flags 2 + 1 for a
// name without '/'.
enum { REDIRECT_ITEM_KIND = 2, REDIRECT_ITEM_FLAGS = 3 };

// The database a "DATABASE name" statement opens, lower-cased, or empty.
std::string database_of_statement(const std::string& text) {
  size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  blanks();
  static const char kWord[] = "database";
  for (const char* w = kWord; *w; ++w, ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != *w) return "";
  size_t after = i;
  blanks();
  if (i == after) return "";
  std::string name;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
  return name;
}

enum { BLOB_CHUNK_MAX = 1024, TUPLE_MAX = 32767 };
// Statements one association may hold at once.
constexpr size_t kMaxStatements = 8192;

// Scroll directions.
enum {
  D_NEXT = 1,
  D_PRIOR = 2,
  D_FIRST = 3,
  D_LAST = 4,
  D_CURRENT = 5,
  D_ABSOLUTE = 6,
  D_RELATIVE = 7
};

bool is_blob_type(int t) { return (t & 0xFF) == SQL_BYTE || (t & 0xFF) == SQL_TEXT; }

bool database_statement(int type) {
  return type == ST_DATABASE || type == ST_CREATE_DATABASE || type == ST_CLOSE_DATABASE ||
         type == 38;
}

}  // namespace

int warning_word(const Result& r) {
  int w = 0;
  for (int i = 0; i < 7 && i + 1 < static_cast<int>(r.warnings.size()); ++i)
    if (r.warnings[static_cast<size_t>(i) + 1] == 'W') w |= 1 << i;
  return w;
}

bool plain_database_name(const std::string& n) {
  if (n.empty() || n.size() > 257) return false;
  bool at = false;
  for (size_t i = 0; i < n.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(n[i]);
    if (c == '@' && !at && i > 0 && i + 1 < n.size()) {
      at = true;
      continue;
    }
    bool first = i == 0 || n[i - 1] == '@';
    if (!(std::isalpha(c) || c == '_' || (!first && (std::isdigit(c) || (at && c == '-')))))
      return false;
  }
  return true;
}

struct SqlProtocol::Statement {
  int id = 0;
  std::string text;
  int markers = 0;
  std::unique_ptr<tqs::Statement> st;  // prepared once, run as often as asked
  bool described = false;
  int type = 0;
  std::vector<ColumnDesc> cols;  // as described to the client
  std::vector<size_t> sizes;     // the stored size of each column
  int tuple = 0;
  std::string cursor_name;
  bool scroll = false, hold = false, autofree = false;
  bool open = false;
  // A sequential cursor streams its rows from the engine as they are
  // fetched; a scroll cursor, which moves both ways, keeps them.
  bool at_end = false;
  long fetched = 0;
  std::vector<Row> rows;
  long block_first = 0;  // first row number of the last scroll block
  long current = 0;      // the scroll cursor's current row
  // Rows read ahead after the last reply: their tuple messages as they
  // are sent, served in order by the next fetches before any new row is
  // read; then the failure met reading them, reported by the fetch that
  // reaches it.  At most one reply's rows.
  std::vector<uint8_t> ahead;
  size_t ahead_at = 0;    // bytes of ahead already sent
  size_t ahead_rows = 0;  // rows of ahead not yet sent
  bool ahead_failed = false;
  int ahead_sqlcode = 0, ahead_isam = 0;
  std::string ahead_message;
};

// An insert-rows message whose last row waits for its BYTE/TEXT data.
struct SqlProtocol::Pending {
  Statement* stmt = nullptr;
  Row row;
  std::vector<size_t> blob_columns;
  size_t filled = 0;
  long done = 0;  // rows inserted before it
};

SqlProtocol::SqlProtocol(Session& session, WireReader& in, WireWriter& out,
                         ProtocolSettings settings)
    : session_(session), in_(in), out_(out), settings_(std::move(settings)) {
  use_server_value_locale();
}

SqlProtocol::~SqlProtocol() = default;

SqlProtocol::Statement* SqlProtocol::current() {
  auto it = stmts_.find(current_);
  return it == stmts_.end() ? nullptr : it->second.get();
}

SqlProtocol::Statement* SqlProtocol::new_statement(std::string text, int markers) {
  // Ids stay positive 16-bit values; a freed id is not handed out again
  // until the counter wraps.  An association holds a bounded number.
  if (stmts_.size() >= kMaxStatements) {
    fail(F_NO_MEMORY, "");
    current_ = -1;
    return nullptr;
  }
  while (stmts_.count(next_id_)) next_id_ = next_id_ >= 32767 ? 1 : next_id_ + 1;
  auto s = std::make_unique<Statement>();
  s->id = next_id_;
  s->text = std::move(text);
  s->markers = markers;
  next_id_ = next_id_ >= 32767 ? 1 : next_id_ + 1;
  Statement* ref = s.get();
  current_ = ref->id;
  stmts_[ref->id] = std::move(s);
  return ref;
}

void SqlProtocol::fail(int sqlcode, const std::string& message, int isam, long rows) {
  if (failed_) return;  // one error reply a request
  failed_ = true;
  // Reply 18 is the row count followed by the body of reply 13, without
  // a code of its own.
  if (rows >= 0) {
    out_.put_short(SR_ERROR_ROWS);
    out_.put_long(static_cast<int32_t>(rows));
  } else {
    out_.put_short(SR_ERROR);
  }
  out_.put_short(sqlcode);
  out_.put_short(isam);
  out_.put_short(0);
  std::string m = message.substr(0, 255);
  out_.put_counted(m);
}

template <typename R>
void SqlProtocol::fail(const R& r, long rows) {
  fail(r.sqlcode, error_argument(r.sqlcode, r.message), r.isam, rows);
}

void SqlProtocol::reply_done(const std::string& warnings, long long rows) {
  Result w;
  w.warnings = warnings;
  out_.put_short(SR_DONE);
  out_.put_short(warning_word(w));
  out_.put_long(static_cast<int32_t>(std::min<long long>(rows, INT32_MAX)));
  out_.put_long(0);
  out_.put_long(0);
}

const Outcome& SqlProtocol::run(Statement& s, const std::vector<Value>& params) {
  drop_ahead(s);  // rows read ahead belong to the run that ends here
  s.st->clear_bindings();
  for (size_t i = 0; i < params.size(); ++i) s.st->bind(static_cast<int>(i), params[i]);
  return s.st->execute();
}

bool SqlProtocol::binds_fit(Statement& s) {
  // A statement with markers takes exactly one value for each.
  int want = s.st->param_count();
  if (want == 0 || static_cast<int>(binds_.size()) == want) return true;
  fail(E_PARAM_COUNT, "");
  return false;
}

void SqlProtocol::drop_ahead(Statement& s) {
  s.ahead.clear();
  s.ahead.shrink_to_fit();
  s.ahead_at = s.ahead_rows = 0;
  s.ahead_failed = false;
  s.ahead_message.clear();
}

void SqlProtocol::close_cursor(Statement& s) {
  if (s.st) s.st->close();
  s.open = false;
  s.at_end = false;
  s.rows.clear();
  s.rows.shrink_to_fit();
  drop_ahead(s);
}

void SqlProtocol::ensure_described(Statement& s) {
  if (s.described) return;
  Outcome o;
  s.st = session_.prepare(s.text, o);
  if (!s.st) {
    fail(o);
    return;
  }
  s.type = s.st->type();
  s.cols = s.st->columns();
  // An INSERT takes as many values as it has markers, each of the type of
  // the column it goes to; one without markers takes none.
  if (s.type == ST_INSERT && s.markers == 0) s.cols.clear();
  else if (s.type == ST_INSERT && s.st->marker_columns()) s.cols = *s.st->marker_columns();
  s.tuple = tuple_size(s.cols);
  s.sizes.clear();
  for (const ColumnDesc& c : s.cols)
    s.sizes.push_back(static_cast<size_t>(stored_size(c.coltype, c.collength)));
  if (s.tuple > TUPLE_MAX) {
    fail(E_NOT_SUPPORTED, "");
    return;
  }
  s.described = true;
}

// ---- describe ------------------------------------------------------------------

void SqlProtocol::msg_describe(bool reply) {
  Statement* s = current();
  if (!ok()) return;
  if (s == nullptr) return fail(F_NOT_PREPARED, "");
  ensure_described(*s);
  if (!ok() || !reply) return;
  out_.put_short(SR_DESCRIBE);
  out_.put_short(s->type);
  out_.put_short(s->id);
  out_.put_long(0);
  std::string names;
  std::vector<int> offsets;
  for (const ColumnDesc& c : s->cols) {
    offsets.push_back(static_cast<int>(names.size()));
    names += c.name;
    names += '\0';
  }
  if (names.size() > 0xFFFF) names.resize(0xFFFF);
  out_.put_short(s->tuple);
  out_.put_short(static_cast<int>(s->cols.size()));
  out_.put_short(static_cast<int>(names.size()));
  int start = 0;
  for (size_t i = 0; i < s->cols.size(); ++i) {
    const ColumnDesc& c = s->cols[i];
    out_.put_short(std::min(offsets[i], 0xFFFF));
    out_.put_short(start);
    out_.put_short(c.coltype);
    out_.put_short(c.collength);
    start += stored_size(c.coltype, c.collength);
  }
  out_.put_padded(names.data(), names.size());
}

// ---- values ------------------------------------------------------------------

void SqlProtocol::msg_bind() {
  int count = in_.get_short();
  if (count < 0) throw WireError(WireFault::Garbage, "negative bind count");
  binds_.clear();
  bind_types_.clear();
  for (int i = 0; i < count; ++i) {
    int type = 0;
    Value v;
    try {
      v = read_bind_item(in_, &type);
    } catch (const SqlError& e) {
      // The item was read whole; its value has no text the engine takes.
      fail(e.sqlcode, e.arg, e.isam);
    }
    binds_.push_back(std::move(v));
    bind_types_.push_back(type);
  }
}

std::string SqlProtocol::read_blob_value() {
  // The chunks of one value, its first code already read.  A client that
  // cannot finish the value sends 40 in place of the next chunk.
  std::string data;
  for (;;) {
    int n = in_.get_short();
    if (n < 0) throw WireError(WireFault::Garbage, "negative chunk length");
    if (n == 0) return data;
    data += in_.get_padded(static_cast<size_t>(n));
    int code = in_.get_short();
    if (code == SQ_BLOB_ABORT) {
      blob_aborted_ = true;
      return data;
    }
    if (code != SQ_BLOB_CHUNK) throw WireError(WireFault::Garbage, "chunk expected");
  }
}

void SqlProtocol::msg_blob_inputs() {
  int count = in_.get_short();
  if (count < 0) throw WireError(WireFault::Garbage, "negative blob count");
  size_t slot = 0;
  for (int k = 0; k < count; ++k) {
    int code = in_.get_short();
    if (code == SQ_BLOB_ABORT) {
      blob_aborted_ = true;  // the client gave up on this value and the rest
      return;
    }
    if (code != SQ_BLOB_CHUNK) throw WireError(WireFault::Garbage, "chunk expected");
    std::string data = read_blob_value();
    if (blob_aborted_) return;
    // The k-th BYTE or TEXT bind value that is not NULL.
    while (slot < binds_.size() && !(is_blob_type(bind_types_[slot]) && !binds_[slot].is_null()))
      ++slot;
    if (slot < binds_.size()) {
      binds_[slot] = (bind_types_[slot] & 0xFF) == SQL_BYTE ? Value::blob(std::move(data))
                                                            : Value::text(std::move(data));
      ++slot;
    }
  }
}

// ---- cursors -----------------------------------------------------------------

namespace {
const std::string kNoWarnings = "        ";
}  // namespace

void SqlProtocol::msg_open() {
  Statement* s = current();
  if (!ok() || blob_aborted_) return;
  if (s == nullptr) return fail(F_NOT_PREPARED, "");
  ensure_described(*s);
  if (!ok()) return;
  if (s->type == ST_INSERT) {
    s->open = true;
    return;
  }
  if (!s->st->is_query()) return fail(F_NOT_A_QUERY, "");
  close_cursor(*s);
  if (!binds_fit(*s)) return;
  const Outcome& o = run(*s, binds_);
  if (o.sqlcode < 0) return fail(o);
  s->open = true;
  s->fetched = 0;
  s->current = 0;
  s->block_first = 0;
  if (s->scroll) {
    // Both ways: the rows are kept for the cursor's life.
    int got;
    while ((got = s->st->fetch()) > 0) {
      Row row;
      for (size_t i = 0; i < s->cols.size(); ++i)
        row.push_back(s->st->column_value(static_cast<int>(i)));
      s->rows.push_back(std::move(row));
    }
    if (got < 0) {
      close_cursor(*s);
      return fail(s->st->outcome());
    }
  }
}

// A BYTE or TEXT value a row refers to: kept under an id its descriptor
// carries, until the next fetch.
namespace {
void put_be32(uint8_t* p, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u >> 24);
  p[1] = static_cast<uint8_t>(u >> 16);
  p[2] = static_cast<uint8_t>(u >> 8);
  p[3] = static_cast<uint8_t>(u);
}
}  // namespace

int SqlProtocol::stored_row(Statement& s, uint8_t* at) {
  // The row goes straight from the engine into its stored form, at (the
  // tuple's bytes, zero).
  for (size_t i = 0; i < s.cols.size(); ++i) {
    const ColumnDesc& c = s.cols[i];
    size_t size = s.sizes[i];
    int rc = s.st->column_stored(static_cast<int>(i), at, size);
    if (rc != 0) return rc;
    int t = c.coltype & 0xFF;
    if (t == SQL_BYTE || t == SQL_TEXT) {
      ColumnValue v = s.st->column(static_cast<int>(i));
      if (v.kind != ColumnValue::Null) {
        int32_t id = next_blob_++;
        if (next_blob_ == INT32_MAX) next_blob_ = 1;
        blobs_[id].assign(v.p ? v.p : "", v.p ? v.n : 0);
        put_be32(at + 4, id);  // the descriptor's first int
      }
    }
    at += size;
  }
  return 0;
}

bool SqlProtocol::send_current_row(Statement& s) {
  row_buf_.assign(static_cast<size_t>(s.tuple), 0);
  int rc = stored_row(s, row_buf_.data());
  if (rc != 0) {
    fail(rc, "");
    return false;
  }
  out_.put_short(SR_TUPLE);
  out_.put_short(0);
  out_.put_short(s.tuple);
  out_.put_padded(row_buf_.data(), row_buf_.size());
  return true;
}

namespace {
// The bytes of one tuple message: code, warnings, length, the padded row.
size_t tuple_message_size(int tuple) {
  return 6 + static_cast<size_t>(tuple) + (static_cast<size_t>(tuple) & 1);
}

bool has_blob_column(const std::vector<ColumnDesc>& cols) {
  for (const ColumnDesc& c : cols)
    if (is_blob_type(c.coltype)) return true;
  return false;
}
}  // namespace

void SqlProtocol::read_ahead(Statement& s, size_t rows) {
  // Rows already held stay first; the sent ones are let go.
  if (s.ahead_at > 0) {
    s.ahead.erase(s.ahead.begin(), s.ahead.begin() + static_cast<std::ptrdiff_t>(s.ahead_at));
    s.ahead_at = 0;
  }
  size_t msg = tuple_message_size(s.tuple);
  while (s.ahead_rows < rows && !s.at_end && !s.ahead_failed) {
    int got = s.st->fetch();
    if (got == 0) {
      s.at_end = true;
      break;
    }
    int rc = 0;
    if (got > 0) {
      size_t base = s.ahead.size();
      s.ahead.resize(base + msg, 0);
      uint8_t* p = s.ahead.data() + base;
      p[0] = static_cast<uint8_t>(SR_TUPLE >> 8);
      p[1] = static_cast<uint8_t>(SR_TUPLE & 0xFF);
      p[4] = static_cast<uint8_t>(s.tuple >> 8);
      p[5] = static_cast<uint8_t>(s.tuple & 0xFF);
      rc = stored_row(s, p + 6);
      if (rc == 0) {
        ++s.ahead_rows;
        continue;
      }
      s.ahead.resize(base);
    }
    // The failure waits for the fetch that reaches it.
    s.ahead_failed = true;
    if (got < 0) {
      const Outcome& o = s.st->outcome();
      s.ahead_sqlcode = o.sqlcode;
      s.ahead_isam = o.isam;
      s.ahead_message = error_argument(o.sqlcode, o.message);
    } else {
      s.ahead_sqlcode = rc;
      s.ahead_isam = 0;
      s.ahead_message.clear();
    }
  }
}

void SqlProtocol::read_ahead_after_reply() {
  int id = ahead_stmt_;
  ahead_stmt_ = -1;
  if (id < 0 || failed_) return;
  auto it = stmts_.find(id);
  if (it == stmts_.end()) return;
  Statement& s = *it->second;
  if (s.open && s.st && !s.scroll && !s.at_end) read_ahead(s, ahead_per_);
}

void SqlProtocol::send_rows(Statement& s, size_t first, size_t count) {
  row_buf_.resize(static_cast<size_t>(s.tuple));
  for (size_t i = first; i < first + count && i < s.rows.size(); ++i) {
    std::fill(row_buf_.begin(), row_buf_.end(), 0);
    int rc = row_to_stored(
        s.rows[i], s.cols, row_buf_.data(), [this](const Value& v, int, blob_desc& d) {
          int32_t id = next_blob_++;
          if (next_blob_ == INT32_MAX) next_blob_ = 1;
          d.body[0] = id;
          d.body[2] = static_cast<int32_t>(std::min<size_t>(v.s.size(), INT32_MAX));
          blobs_[id] = v.s;
        });
    if (rc != 0) return fail(rc, "");
    out_.put_short(SR_TUPLE);
    out_.put_short(0);
    out_.put_short(s.tuple);
    out_.put_padded(row_buf_.data(), row_buf_.size());
  }
}

void SqlProtocol::msg_fetch(int size) {
  Statement* s = current();
  if (!ok()) return;
  if (s == nullptr) return fail(F_NOT_PREPARED, "");
  if (!s->open) return fail(F_CURSOR_NOT_OPEN, "");
  if (s->type == ST_INSERT || !s->st->is_query()) return fail(F_NOT_A_QUERY, "");
  blobs_.clear();
  size_t per = s->tuple > 0 && size > s->tuple ? static_cast<size_t>(size / s->tuple) : 1;
  if (s->scroll) {
    // NEXT on a scroll cursor: from the current row on.
    size_t from = static_cast<size_t>(s->current);
    size_t n = from < s->rows.size() ? std::min(per, s->rows.size() - from) : 0;
    send_rows(*s, from, n);
    s->current += static_cast<long>(n);
    if (ok() && static_cast<size_t>(s->current) >= s->rows.size())
      reply_done(kNoWarnings, s->current);
    return;
  }
  size_t n = 0;
  // Rows read ahead come first, in order, then the failure met reading them.
  if (s->ahead_rows > 0) {
    n = std::min(per, s->ahead_rows);
    size_t bytes = n * tuple_message_size(s->tuple);
    out_.put_bytes(s->ahead.data() + s->ahead_at, bytes);
    s->ahead_at += bytes;
    s->ahead_rows -= n;
    s->fetched += static_cast<long>(n);
  }
  if (n < per && s->ahead_failed) {
    int code = s->ahead_sqlcode, isam = s->ahead_isam;
    std::string message = std::move(s->ahead_message);
    drop_ahead(*s);
    return fail(code, message, isam);
  }
  for (; n < per && !s->at_end; ++n) {
    int got = s->st->fetch();
    if (got < 0) return fail(s->st->outcome());
    if (got == 0) {
      s->at_end = true;
      break;
    }
    if (!send_current_row(*s)) return;
    ++s->fetched;
  }
  // After the last row: the end, so that the client answers 100 next.
  if (s->at_end && s->ahead_rows == 0) {
    reply_done(kNoWarnings, s->fetched);
  } else if (settings_.read_ahead && !has_blob_column(s->cols)) {
    // Read on while the client works on this reply, if the request ends here.
    ahead_stmt_ = s->id;
    ahead_per_ = per;
  }
}

void SqlProtocol::msg_scroll_fetch() {
  int direction = in_.get_short();
  int32_t position = in_.get_long();
  int size = in_.get_short();
  Statement* s = current();
  if (!ok()) return;
  if (s == nullptr) return fail(F_NOT_PREPARED, "");
  if (!s->open) return fail(F_CURSOR_NOT_OPEN, "");
  if (!s->scroll) return fail(E_NOT_SUPPORTED, "");
  blobs_.clear();
  long total = static_cast<long>(s->rows.size());
  long per = s->tuple > 0 && size > s->tuple ? size / s->tuple : 1;
  long first = 0, last = 0;
  switch (direction) {
    case D_NEXT: first = s->current + 1; break;
    case D_PRIOR:
      last = (s->block_first > 0 ? s->block_first : s->current) - 1;
      first = std::max(1L, last - per + 1);
      break;
    case D_FIRST: first = 1; break;
    case D_LAST: first = total; break;
    case D_CURRENT: first = s->current; break;
    case D_ABSOLUTE: first = position; break;
    case D_RELATIVE: first = s->current + position; break;
    default: return fail(E_NOT_SUPPORTED, "");
  }
  if (direction != D_PRIOR) last = std::min(total, first + per - 1);
  if (first < 1 || first > total || last < first) return;  // no rows: the client says 100
  send_rows(*s, static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
  if (!ok()) return;
  // The position follows the rows: the client numbers the rows it holds.
  out_.put_short(SR_POSITION);
  out_.put_long(static_cast<int32_t>(first));
  s->block_first = first;
  s->current = last;
}

void SqlProtocol::msg_close() {
  Statement* s = current();
  if (!ok()) return;
  if (s == nullptr) return fail(F_NOT_PREPARED, "");
  finish_pending_insert();
  close_cursor(*s);
  blobs_.clear();
  if (s->autofree) {
    stmts_.erase(s->id);
    current_ = -1;
  }
}

void SqlProtocol::msg_release() {
  if (current() != nullptr) stmts_.erase(current_);
  current_ = -1;
}

void SqlProtocol::msg_fetch_one() {
  Statement* s = current();
  if (!ok() || blob_aborted_) return;
  if (s == nullptr) return fail(F_NOT_PREPARED, "");
  ensure_described(*s);
  if (!ok() || !binds_fit(*s)) return;
  const Outcome& o = run(*s, binds_);
  if (o.sqlcode < 0) return fail(o);
  if (!s->st->is_query()) return reply_done(o.warnings, o.rows_affected);
  blobs_.clear();
  int got = s->st->fetch();
  if (got < 0) return fail(s->st->outcome());
  if (got > 0 && !send_current_row(*s)) return;
  // A singleton SELECT must find one row at most.
  if (got > 0 && s->type == ST_SELECT) {
    int more = s->st->fetch();
    if (more != 0) {
      s->st->close();
      return more < 0 ? fail(s->st->outcome()) : fail(F_MANY_ROWS, "");
    }
  }
  s->st->close();
  reply_done(kNoWarnings, got > 0 ? 1 : 0);
}

// ---- insert cursor -------------------------------------------------------------

void SqlProtocol::msg_insert_rows() {
  int row_length = in_.get_short();
  int count = in_.get_short();
  if (row_length < 0 || count < 0) throw WireError(WireFault::Garbage, "negative row count");
  Statement* s = current();
  bool usable = ok() && !blob_aborted_ && s != nullptr;
  if (ok() && s == nullptr) fail(F_NOT_PREPARED, "");
  if (usable && (!s->open || s->type != ST_INSERT)) {
    fail(F_NOT_A_QUERY, "");
    usable = false;
  }
  if (usable && row_length != s->tuple) {
    fail(E_INTERNAL, "row length");
    usable = false;
  }
  long done = 0;
  if (row_length == 0) {
    // An INSERT without values, PUT count times.
    for (int i = 0; i < count && usable; ++i) {
      const Outcome& o = run(*s, {});
      if (o.sqlcode < 0) {
        fail(o, done);
        usable = false;
        break;
      }
      ++done;
    }
    if (usable) reply_done(kNoWarnings, done);
    return;
  }
  // The whole message is read before any row runs: a message cut off by a
  // vanished client inserts nothing.  The rows go into one buffer that
  // grows as they arrive (a lying count costs only what really comes).
  std::string data;
  const size_t width = static_cast<size_t>(row_length);
  for (int i = 0; i < count; ++i) {
    data.resize(data.size() + width);
    in_.get_bytes(data.data() + data.size() - width, width);
    if (width & 1) in_.get_bytes(nullptr, 1);
  }
  if (!usable) return;
  // One row of values, decoded again for each row so that their texts keep
  // their storage, and copied into the statement's (which keep theirs).
  Row row(s->cols.size());
  std::vector<size_t> blob_cols;
  for (int i = 0; i < count && usable; ++i) {
    const auto* bytes =
        reinterpret_cast<const uint8_t*>(data.data()) + static_cast<size_t>(i) * width;
    blob_cols.clear();
    size_t off = 0;
    try {
      for (size_t c = 0; c < s->cols.size(); ++c) {
        const ColumnDesc& d = s->cols[c];
        size_t size = static_cast<size_t>(stored_size(d.coltype, d.collength));
        bool blob = false;
        const uint8_t* p = bytes + off;
        stored_to_engine(p, width - off, d.coltype, d.collength, &blob, row[c]);
        if (blob) {
          blob_desc desc;
          blob_desc_from_wire(p, &desc);
          if (!(desc.flags[1] & BLOB_NULL_BIT)) blob_cols.push_back(c);
        }
        off += size;
      }
    } catch (const SqlError& e) {
      fail(e.sqlcode, e.arg, e.isam, done);
      usable = false;
      continue;
    }
    if (!blob_cols.empty() && i == count - 1) {
      // The data of its large values follow the message.
      pending_ = std::make_unique<Pending>();
      pending_->stmt = s;
      pending_->row = std::move(row);
      pending_->blob_columns = std::move(blob_cols);
      pending_->done = done;
      return;
    }
    if (static_cast<int>(row.size()) != s->st->param_count()) s->st->clear_bindings();
    for (size_t k = 0; k < row.size(); ++k) s->st->bind(static_cast<int>(k), row[k]);
    const Outcome& o = s->st->execute();
    if (o.sqlcode < 0) {
      fail(o, done);
      usable = false;
      continue;
    }
    ++done;
  }
  if (usable) reply_done(kNoWarnings, done);
}

void SqlProtocol::msg_blob_chunks_for_insert() {
  std::string data = read_blob_value();
  if (!pending_) return;  // chunks nobody waits for are dropped
  if (blob_aborted_) return finish_pending_insert();
  Pending& p = *pending_;
  if (p.filled < p.blob_columns.size()) {
    size_t c = p.blob_columns[p.filled++];
    p.row[c] = (p.stmt->cols[c].coltype & 0xFF) == SQL_BYTE ? Value::blob(std::move(data))
                                                            : Value::text(std::move(data));
  }
  if (p.filled == p.blob_columns.size()) finish_pending_insert();
}

void SqlProtocol::finish_pending_insert() {
  if (!pending_) return;
  std::unique_ptr<Pending> p = std::move(pending_);
  if (blob_aborted_ || p->filled < p->blob_columns.size()) {
    // The row's data never came: the rows before it stand.
    if (!failed_) reply_done(kNoWarnings, p->done);
    return;
  }
  const Outcome& o = run(*p->stmt, p->row);
  if (o.sqlcode < 0) return fail(o, p->done);
  reply_done(kNoWarnings, p->done + 1);
}

// ---- BYTE and TEXT -------------------------------------------------------------

void SqlProtocol::msg_blob_fetch() {
  uint8_t wire[BLOB_DESC_WIRE_SIZE];
  in_.get_bytes(wire, sizeof wire);
  blob_desc d;
  blob_desc_from_wire(wire, &d);
  if (!ok()) return;
  auto it = blobs_.find(d.body[0]);
  if (it == blobs_.end()) return fail(E_INTERNAL, "no such BYTE or TEXT value");
  const std::string& v = it->second;
  for (size_t at = 0; at < v.size(); at += BLOB_CHUNK_MAX) {
    size_t n = std::min<size_t>(BLOB_CHUNK_MAX, v.size() - at);
    out_.put_short(SR_BLOB_CHUNK);
    out_.put_short(static_cast<int>(n));
    out_.put_padded(v.data() + at, n);
  }
  out_.put_short(SR_BLOB_CHUNK);
  out_.put_short(0);
}

// ---- connection and database ----------------------------------------------------

void SqlProtocol::msg_environment() {
  in_.get_short();  // 6
  in_.get_short();  // total length
  in_.get_short();  // longest name
  in_.get_short();  // longest value
  for (;;) {
    std::string name = in_.get_counted();
    std::string value = in_.get_counted();
    if (name.empty() && value.empty()) break;
    if (name == "DELIMIDENT")
      session_.set_delimident(!value.empty() && value != "n" && value != "N");
  }
}

void SqlProtocol::after_statement(int type, const std::string& warnings, long long rows) {
  if (database_statement(type)) {
    // The database changed: the association's other statements are gone.
    for (auto it = stmts_.begin(); it != stmts_.end();)
      it = it->first == current_ ? std::next(it) : stmts_.erase(it);
  }
  if (type == ST_COMMIT_WORK || type == ST_ROLLBACK_WORK) {
    // Cursors not declared WITH HOLD end with the transaction; a rollback
    // ends them all.
    for (auto& [id, st] : stmts_)
      if (st->open && st->type != ST_INSERT && (!st->hold || type == ST_ROLLBACK_WORK))
        close_cursor(*st);
  }
  reply_done(warnings, rows);
}

void SqlProtocol::release_plans() {
  // Statements hold compiled plans of the open database: they let go of
  // them before the database changes, and are prepared again if used.
  for (auto& [id, st] : stmts_) {
    if (id == current_) continue;
    close_cursor(*st);
    st->st.reset();
    st->described = false;
  }
}

void SqlProtocol::run_text(const std::string& sql, bool database) {
  if (!ok()) return;
  if (database) {
    current_ = -1;  // a message of its own: no statement of the client's is running
    release_plans();
  }
  Result r = session_.execute(sql);
  if (r.sqlcode < 0) return fail(r);
  after_statement(r.stmt_type, r.warnings, r.rows_affected);
}

bool SqlProtocol::redirected(const std::string& database) {
  std::string key = database;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = settings_.redirects.find(key);
  if (it == settings_.redirects.end()) return false;
  out_.put_short(SR_REDIRECT);
  out_.put_counted(it->second);
  out_.put_counted(database);
  out_.put_short(REDIRECT_ITEM_KIND);
  out_.put_long(REDIRECT_ITEM_FLAGS);
  out_.put_short(0);
  out_.put_short(0);
  reply_done(kNoWarnings, 0);
  return true;
}

void SqlProtocol::msg_open_database() {
  std::string name = in_.get_counted();
  int exclusive = in_.get_short();
  if (!ok()) return;
  if (!plain_database_name(name)) return fail(E_BAD_NAME, name);
  if (redirected(name)) return;
  run_text("database " + name + (exclusive ? " exclusive" : ""), true);
}

void SqlProtocol::msg_execute() {
  Statement* s = current();
  if (!ok() || blob_aborted_) return;
  if (s == nullptr) return fail(F_NOT_PREPARED, "");
  ensure_described(*s);
  if (!ok()) return;
  if (s->type == ST_DATABASE && redirected(database_of_statement(s->text))) return;
  if (database_statement(s->type) || s->type == ST_DROP_DATABASE) release_plans();
  if (!binds_fit(*s)) return;
  const Outcome& o = run(*s, binds_);
  if (o.sqlcode < 0) return fail(o);
  std::string warnings = o.warnings;
  long long rows = o.rows_affected;
  if (s->st->is_query()) s->st->close();  // EXECUTE runs it, nothing is fetched
  after_statement(s->type, warnings, rows);
}

// ---- the request loop --------------------------------------------------------------

bool SqlProtocol::serve_request() {
  failed_ = false;
  blob_aborted_ = false;
  binds_.clear();
  bind_types_.clear();
  in_.reset_count();
  in_.set_limit(settings_.request_limit);
  for (;;) {
    int code = in_.get_short();
    if (code != SQ_EOT) ahead_stmt_ = -1;  // only a fetch that ends a request reads ahead
    if (code != SQ_BLOB_CHUNK && code != SQ_BLOB_ABORT) finish_pending_insert();
    switch (code) {
      case SQ_COMMAND: {
        int markers = in_.get_short();
        int total = in_.get_ushort();
        std::string text = in_.get_padded(static_cast<size_t>(total));
        if (ok()) new_statement(std::move(text), markers);
        break;
      }
      case SQ_PREPARE: {
        int markers = in_.get_short();
        std::string text = in_.get_counted();
        if (ok()) new_statement(std::move(text), markers);
        break;
      }
      case SQ_CURNAME: {
        std::string name = in_.get_counted();
        if (Statement* s = current()) s->cursor_name = name;
        break;
      }
      case SQ_ID: {
        int id = in_.get_short();
        current_ = id;
        if (ok() && current() == nullptr) fail(F_NO_STATEMENT, "");
        break;
      }
      case SQ_BIND: msg_bind(); break;
      case SQ_OPEN:
      case SQ_OPEN2: msg_open(); break;
      case SQ_EXECUTE: msg_execute(); break;
      case SQ_FETCH: msg_fetch(in_.get_short()); break;
      case SQ_CLOSE: msg_close(); break;
      case SQ_RELEASE: msg_release(); break;
      case SQ_FETCH_ONE:
      case SQ_PROC_VALUES: msg_fetch_one(); break;
      case SQ_INSERT_ROWS: msg_insert_rows(); break;
      case SQ_COMMIT: run_text("commit work"); break;
      case SQ_ROLLBACK:
        in_.get_short();
        run_text("rollback work");
        break;
      case SQ_BEGIN: run_text("begin work"); break;
      case SQ_DBOPEN: msg_open_database(); break;
      case SQ_DBCLOSE: run_text("close database", true); break;
      case SQ_DESCRIBE:
      case SQ_DEFERRED_DESCRIBE: msg_describe(true); break;
      case SQ_AFTER_DESCRIBE: break;
      case SQ_SCROLL_FETCH: msg_scroll_fetch(); break;
      case SQ_SCROLL:
        if (Statement* s = current()) s->scroll = true;
        break;
      case SQ_HOLD:
        if (Statement* s = current()) s->hold = true;
        break;
      case SQ_AUTOFREE:
        if (Statement* s = current()) s->autofree = true;
        break;
      case SQ_BLOB_FETCH: msg_blob_fetch(); break;
      case SQ_BLOB_CHUNK: msg_blob_chunks_for_insert(); break;
      case SQ_BLOB_ABORT:
        blob_aborted_ = true;
        finish_pending_insert();
        break;
      case SQ_BLOB_INPUTS: msg_blob_inputs(); break;
      case SQ_BLOB_REFETCH: in_.get_short(); break;
      case SQ_VERSION:
        out_.put_short(SR_VERSION);
        out_.put_counted(settings_.version);
        break;
      case SQ_ENVIRONMENT: msg_environment(); break;
      case SQ_TXN_QUERY:
        out_.put_short(SR_TXN_STATE);
        out_.put_short(session_.in_transaction() ? 1 : 0);
        break;
      case SQ_EXIT:
        out_.put_short(SR_EXIT);
        out_.flush();
        return false;
      case SQ_EOT:
        finish_pending_insert();
        out_.put_short(SR_EOT);
        out_.flush();
        read_ahead_after_reply();
        return true;
      default: throw WireError(WireFault::Garbage, "unknown message " + std::to_string(code));
    }
  }
}

}  // namespace tqs::front
