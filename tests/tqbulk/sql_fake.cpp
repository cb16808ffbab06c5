// The recording fake of the load's SQL entry points.
#include "tests/tqbulk/sql_fake.h"

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "sql/blob_locator.h"

namespace tqbulk_test {

namespace {

// Plays the database for the load by working on the FakeSql that F points to, which the test owns.
// The load holds FakeStmt pointers as opaque handles: prepare makes one, declare_open copies it
// into an open cursor, put turns host variables into rows of text in the cursor's buffer, and send
// moves them into the table. Outcomes go through set into the fake's sqlca. install_fake_sql has
// to come first, since the entry points use F without checking it.
FakeSql* F = nullptr;

struct FakeStmt {
  std::string name, text, table;
  int ncolumns = 0;
  bool open = false;
  std::vector<std::vector<std::string>> buffer;
};

// Owns every statement and cursor handed out. The unique_ptr keeps each address fixed while the
// vector grows, and handles stay valid until the next install_fake_sql.
std::vector<std::unique_ptr<FakeStmt>> stmts;

// Wipes the whole sqlca before filling it, so a caller that wants warnings, sqlerrm or sqlerrd[1]
// must write them after this call. Returns the code so that entry points can pass it straight on.
int set(int code, int rows = 0) {
  F->ca = {};
  memset(F->ca.sqlwarn, ' ', sizeof F->ca.sqlwarn);
  F->ca.sqlcode = code;
  F->ca.sqlerrd[2] = rows;
  return code;
}

// Takes the word after key up to a blank or '(' and drops an owner prefix: for "insert into
// dbo.items (a)" the word is "dbo.items" and the result "items". A missing key gives an empty
// string.
std::string word_after(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  size_t end = text.find_first_of(" (", at);
  std::string w = text.substr(at, end - at);
  size_t dot = w.rfind('.');
  if (dot != std::string::npos) w = w.substr(dot + 1);
  return w;
}

std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps bytes above 0x7f from becoming negative indexes; 0xe9 gives "e9".
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string value_of(const sqlvar& v) {
  if (v.indicator != nullptr && *v.indicator == -1) return "NULL";
  if (v.type == SQL_HOST_LOCATOR) {
    const blob_locator* loc = reinterpret_cast<const blob_locator*>(v.data);
    int t = static_cast<int>(loc->sql_type);
    if (loc->null_word == -1) return "NULL";
    std::string bytes;
    if (loc->location == LOC_MEMORY) {
      // A value held in memory: its bytes at the locator's buffer.
      bytes.assign(loc->buffer, static_cast<size_t>(loc->size_or_name));
    } else {
      std::ifstream in(static_cast<const char*>(loc->user_data), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      bytes = ss.str();
    }
    // A size that disagrees with the bytes found becomes a visible row value instead of an error
    // code. A file that cannot be opened reads as empty and ends here too, unless the stated size
    // is 0.
    if (static_cast<int>(bytes.size()) != loc->value_size) return "BADSIZE";
    return t == 11 ? "x" + hex(bytes) : bytes;
  }
  if (v.type == SQL_HOST_LONG) return std::to_string(*reinterpret_cast<const int32_t*>(v.data));
  if (v.type == SQL_HOST_DECIMAL) return "decimal";
  // Takes exactly length bytes, so trailing blanks are kept and no terminator is needed.
  return std::string(v.data, static_cast<size_t>(v.length));
}

int send(FakeStmt* c) {
  FakeTable& t = F->tables[c->table];
  int done = 0;
  // The countdown stays at 0 once it gets there: a start value of 2 lets two sends through and
  // fails all later ones. A negative value never counts down.
  if (F->fail_after_sends == 0) {
    c->buffer.clear();
    return set(F->fail_send_code);
  }
  if (F->fail_after_sends > 0) F->fail_after_sends--;
  for (auto& row : c->buffer) {
    if (t.unique_first) {
      // t.rows already holds the earlier rows of this same buffer, so a key repeated within one
      // batch is found as well.
      for (auto& r : t.rows)
        if (r[0] == row[0]) {
          // Rows ahead of the duplicate stay in the table and the rest are dropped: if the second
          // of three clashes, one is stored and sqlerrd[2] is 1. Since row refers into this
          // buffer, it must not be used after the clear.
          c->buffer.clear();
          set(F->duplicate_code, done);
          snprintf(F->ca.sqlerrm, sizeof F->ca.sqlerrm, "%s", "100%");
          F->ca.sqlerrd[1] = -100;
          return F->duplicate_code;
        }
    }
    t.rows.push_back(row);
    done++;
  }
  c->buffer.clear();
  F->log.push_back("send " + std::to_string(done));
  return set(0, done);
}

int begin_work() {
  F->log.push_back("begin");
  return set(F->logged ? 0 : -256);
}
int commit_work() {
  F->log.push_back("commit");
  // Rows are only appended, so a count is enough to mark the commit point. Rows a test puts in
  // beforehand survive a rollback only if committed already counts them.
  for (auto& [n, t] : F->tables) t.committed = t.rows.size();
  return set(F->logged ? 0 : -256);
}
int rollback_work() {
  F->log.push_back("rollback");
  // With 4 rows committed and 7 present, the last 3 are cut off.
  for (auto& [n, t] : F->tables) t.rows.resize(t.committed);
  return set(F->logged ? 0 : -256);
}
int database(const char* name) {
  F->log.push_back(std::string("database ") + name);
  set(0);
  if (F->logged) F->ca.sqlwarn[1] = 'W';
  if (F->ansi) F->ca.sqlwarn[2] = 'W';
  return 0;
}
int close_database() {
  F->log.push_back("close database");
  return set(0);
}
ld_stmt prepare(const char* name, const char* text) {
  F->statements.push_back(text);
  auto s = std::make_unique<FakeStmt>();
  s->name = name;
  s->text = text;
  std::string t = text;
  // Only inserts get a table and a column count; other texts keep an empty name and 0.
  if (t.rfind("insert into ", 0) == 0) {
    s->table = word_after(t, "insert into ");
    if (!s->table.empty() && s->table.front() == '"')
      s->table = s->table.substr(1, s->table.size() - 2);
    if (!F->tables.count(s->table)) {
      set(-206);
      return nullptr;
    }
    // The 1 added here is taken off after the loop, so ncolumns is the number of '?' marks: three
    // for "values (?,?,?)".
    s->ncolumns = 1;
    for (char c : t) s->ncolumns += c == '?' ? 1 : 0;
    s->ncolumns--;
  }
  set(0);
  stmts.push_back(std::move(s));
  return stmts.back().get();
}
// The caller gives the result back through free_sqlda. The names point into the table's own column
// strings, so they are not freed and the table must outlive the descriptor.
int describe(ld_stmt st, sqlda** out) {
  FakeStmt* s = static_cast<FakeStmt*>(st);
  FakeTable& t = F->tables[s->table];
  sqlda* d = new sqlda{};
  d->count = static_cast<short>(s->ncolumns);
  d->entries = new sqlvar[static_cast<size_t>(s->ncolumns)]();
  // A column list names its columns; without one they go in order.
  std::vector<int> which;
  // A list is recognised only with blanks inside its parentheses. For columns a, b, c the list "(
  // c, a )" yields which = {2, 0}, so the first entry takes its type and name from c.
  size_t lp = s->text.find(" ( ");
  if (lp != std::string::npos) {
    std::string list = s->text.substr(lp + 3, s->text.find(" )") - lp - 3);
    std::stringstream ss(list);
    std::string col;
    while (std::getline(ss, col, ',')) {
      while (!col.empty() && col.front() == ' ') col.erase(0, 1);
      for (size_t i = 0; i < t.columns.size(); i++)
        if (t.columns[i] == col) which.push_back(static_cast<int>(i));
    }
  }
  for (int i = 0; i < s->ncolumns; i++) {
    int col = i < static_cast<int>(which.size()) ? which[static_cast<size_t>(i)] : i;
    d->entries[i].type = static_cast<short>(
        col < static_cast<int>(t.types.size()) ? t.types[static_cast<size_t>(col)] : 0);
    d->entries[i].name = const_cast<char*>(col < static_cast<int>(t.columns.size())
                                               ? t.columns[static_cast<size_t>(col)].c_str()
                                               : "c");
  }
  *out = d;
  return set(0);
}
void free_sqlda(sqlda* d) {
  delete[] d->entries;
  delete d;
}
ld_stmt declare_open(const char* name, ld_stmt st) {
  FakeStmt* s = static_cast<FakeStmt*>(st);
  // The copy gives the cursor its own buffer and leaves the prepared statement untouched.
  auto c = std::make_unique<FakeStmt>(*s);
  c->name = name;
  c->open = true;
  set(0);
  stmts.push_back(std::move(c));
  return stmts.back().get();
}
int open(ld_stmt c) {
  static_cast<FakeStmt*>(c)->open = true;
  return set(0);
}
int put(ld_stmt cs, sqlda* row) {
  FakeStmt* c = static_cast<FakeStmt*>(cs);
  if (!c->open) return set(-413);
  std::vector<std::string> values;
  // Values become text at once, so the caller may reuse its host variables for the next row.
  for (int i = 0; i < row->count; i++) values.push_back(value_of(row->entries[i]));
  c->buffer.push_back(values);
  // With buffer_rows at 3, two puts return 0 and the third sends all three, so its code may
  // concern an earlier row.
  if (static_cast<int>(c->buffer.size()) >= F->buffer_rows) return send(c);
  return set(0);
}
int flush(ld_stmt cs) {
  FakeStmt* c = static_cast<FakeStmt*>(cs);
  if (c->buffer.empty()) return set(0);
  return send(c);
}
int close(ld_stmt cs) {
  FakeStmt* c = static_cast<FakeStmt*>(cs);
  // Rows still buffered are sent first and their result is returned; the cursor ends up closed
  // even when that send fails.
  int rc = c->buffer.empty() ? set(0) : send(c);
  c->open = false;
  return rc;
}
int free_stmt(ld_stmt) { return set(0); }
int execute(ld_stmt st) {
  F->log.push_back(static_cast<FakeStmt*>(st)->text);
  return set(0);
}
int select_into(const char* text, int nin, sqlvar* in, int nout, sqlvar* out) {
  std::string t = text;
  if (t.find("select user") != std::string::npos) {
    snprintf(out[0].data, static_cast<size_t>(out[0].length), "%s", "tester");
    return set(0);
  }
  if (nin < 1 || nout < 1) return set(-201);
  std::string name = in[0].data;
  // A synonym's own row answers 0 columns; the query through syssyntable follows base and answers
  // with that table's count. Code 100 means no such row.
  bool through_synonym = t.find("syssyntable") != std::string::npos;
  auto it = F->tables.find(name);
  if (it == F->tables.end()) return set(100);
  const FakeTable* tab = &it->second;
  if (through_synonym) {
    auto b = F->tables.find(tab->base);
    if (b == F->tables.end()) return set(100);
    tab = &b->second;
  }
  *reinterpret_cast<short*>(out[0].data) =
      static_cast<short>(tab->synonym ? 0 : tab->columns.size());
  return set(0);
}
struct sqlca* get_sqlca() {
  return &F->ca;
}

const ld_sql_ops fake_ops = {begin_work,  commit_work, rollback_work, database,     close_database,
                             prepare,     describe,    free_sqlda,    declare_open, open,
                             put,         flush,       close,         free_stmt,    execute,
                             select_into, get_sqlca,   nullptr,       nullptr,      nullptr};

}  // namespace

void install_fake_sql(FakeSql* fake) {
  F = fake;
  stmts.clear();
  ld_set_sql_ops(fake != nullptr ? &fake_ops : nullptr);
  // F must be set by now, because set writes through it; this gives the test a cleared sqlca.
  if (fake != nullptr) set(0);
}

}  // namespace tqbulk_test
