// The export's calls over the stand-in server's engine, for tests.
#include "tests/tqdump/engine_ops.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/types/decimal.h"
#include "oslib/devices/nt_sig.h"
#include "server/value_convert.h"
#include "sql/blob_locator.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"

namespace {

// The statement, cursor and rows of the one table being unloaded.
struct engine_state {
  tqs::Session* session = nullptr;
  std::string text;
  tqs::Result described;
  tqs::Result rows;
  // Index of the row the next fetch hands out; e_open sets it back to 0.
  size_t next = 0;
};
// One state serves both the unload calls and the distribution calls, so a prepare or open by
// either replaces what the other had. One cursor can be in use at a time, and cursor names are
// ignored.
engine_state E;

// Puts the code into a cleared sqlca and returns it, so callers can look at either, and nothing of
// an earlier error is left there.
int set(int code) {
  sqlca = {};
  sqlca.sqlcode = code;
  return code;
}

// The text is kept because e_open runs it; the description gives e_describe its columns and this
// call its code.
int e_prepare(const char*, const char* text) {
  E.text = text;
  E.described = E.session->describe(text);
  return set(E.described.sqlcode);
}
int e_describe(const char*, sqlda** out) {
  auto* da = new sqlda{};
  da->count = static_cast<short>(E.described.columns.size());
  // The parentheses zero the entries, so data and indicator are null until the caller binds them.
  // e_free_sqlda releases both allocations.
  da->entries = new sqlvar[E.described.columns.size()]();
  for (size_t i = 0; i < E.described.columns.size(); i++) {
    // The low byte holds the type and the bits above it are dropped: 0x0102 becomes 2.
    da->entries[i].type = static_cast<short>(E.described.columns[i].coltype & 0xff);
    da->entries[i].length = static_cast<short>(E.described.columns[i].collength);
  }
  *out = da;
  return set(0);
}
int e_declare(const char*, const char*) { return set(0); }
int e_open(const char*) {
  // The rows are collected here, so later fetches just step through memory.
  E.rows = E.session->execute(E.text);
  E.next = 0;
  return set(E.rows.sqlcode);
}

// One value into its bound host variable, as the runtime's fetch does.
void to_host(const tqs::Value& v, const tqs::ColumnDesc& col, sqlvar& var) {
  // A null sets the indicator and leaves the host variable's bytes as they were.
  if (v.is_null()) {
    *var.indicator = -1;
    return;
  }
  *var.indicator = 0;
  std::string text = tqs::stored_to_text(v, col.coltype, col.collength);
  switch (var.type) {
    case SQL_HOST_LONG: {
      int32_t n = static_cast<int32_t>(v.i);
      memcpy(var.data, &n, sizeof n);
      break;
    }
    case SQL_HOST_DOUBLE: memcpy(var.data, &v.d, sizeof v.d); break;
    case SQL_HOST_FLOAT: {
      float f = static_cast<float>(v.d);
      memcpy(var.data, &f, sizeof f);
      break;
    }
    case SQL_HOST_DECIMAL:
    case SQL_HOST_MONEY: {
      decimal_value d;
      ASSERT_EQ(decimal_from_text(text.c_str(), -1, &d), 0) << text;
      memcpy(var.data, &d, sizeof d);
      break;
    }
    case SQL_HOST_VARCHAR:
      // snprintf cuts at length - 1 and adds a terminator, while the FIXCHAR case below pads with
      // blanks and adds none: ab in a length of 5 becomes ab and three blanks.
      snprintf(var.data, static_cast<size_t>(var.length), "%s", v.s.c_str());
      break;
    case SQL_HOST_FIXCHAR:
      memset(var.data, ' ', static_cast<size_t>(var.length));
      memcpy(var.data, text.data(), std::min(text.size(), static_cast<size_t>(var.length)));
      break;
    default: {  // BYTE and TEXT through the cell's callbacks
      blob_locator* loc = reinterpret_cast<blob_locator*>(var.data);
      ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, static_cast<int>(v.s.size())), 0);
      // An empty value still gets its open and close, which is how it differs from a null, for
      // which no callback runs.
      if (!v.s.empty()) loc->write_fn(loc, v.s.data(), static_cast<int>(v.s.size()));
      loc->close_fn(loc);
      break;
    }
  }
}

int interrupt_countdown = 0;

int e_fetch(const char*, sqlda* row) {
  // From 3 the count reaches 0 on the third call, which raises the flag and then goes on to
  // deliver its row as usual, so the fetch itself reports no error. At 0 nothing is counted.
  if (interrupt_countdown > 0 && --interrupt_countdown == 0) interrupt_flag_set(INTERRUPT_ARRIVED);
  // 100 is the SQL code for no more rows.
  if (E.next >= E.rows.rows.size()) return set(100);
  const tqs::Row& r = E.rows.rows[E.next++];
  for (size_t i = 0; i < r.size() && i < static_cast<size_t>(row->count); i++)
    to_host(r[i], E.rows.columns[i], row->entries[i]);
  return set(0);
}
int e_close(const char*) { return set(0); }
int e_free(const char*) { return set(0); }
void e_free_sqlda(sqlda* da) {
  delete[] da->entries;
  delete da;
}
int e_commit() { return set(0); }
const unload_sql_ops kEngineSql = {e_prepare, e_describe, e_declare,    e_open,  e_fetch,
                                   e_close,   e_free,     e_free_sqlda, e_commit};

// The result is returned and not put into E, so catalog lookups do not disturb the rows being
// fetched.
tqs::Result query(const std::string& text) { return E.session->execute(text); }

int k_table_name(int tabid, char* owner, size_t osz, char* name, size_t nsz) {
  tqs::Result r =
      query("select owner, tabname from quelmara.systables where tabid = " + std::to_string(tabid));
  if (r.sqlcode != 0 || r.rows.empty()) return -1;
  snprintf(owner, osz, "%s", r.rows[0][0].s.c_str());
  snprintf(name, nsz, "%s", r.rows[0][1].s.c_str());
  return 0;
}
int k_table_columns(const char*, const char*, int tabid, int* ncols) {
  tqs::Result r =
      query("select ncols from quelmara.systables where tabid = " + std::to_string(tabid));
  if (r.sqlcode != 0 || r.rows.empty()) return -1;
  *ncols = static_cast<int>(r.rows[0][0].i);
  return 0;
}
// customer with tabid 101 gives custo00101, and ab with 7 gives ab___00007.
int k_file_name(const char* name, int tabid, char* out, size_t size) {
  std::string n = std::string(name).substr(0, 5);
  n.resize(5, '_');
  snprintf(out, size, "%s%05d", n.c_str(), tabid);
  return 0;
}
// Filled by k_open_columns and walked by k_next_column, so a second open discards the first walk.
std::vector<int> columns;
size_t next_column = 0;
int k_open_columns(int tabid) {
  tqs::Result r =
      query("select colno from quelmara.syscolumns where tabid = " + std::to_string(tabid) +
            " order by colno");
  columns.clear();
  for (const tqs::Row& row : r.rows) columns.push_back(static_cast<int>(row[0].i));
  next_column = 0;
  return r.sqlcode == 0 ? 0 : -1;
}
int k_next_column(int* colno) {
  if (next_column >= columns.size()) return 0;
  *colno = columns[next_column++];
  return 1;
}
int k_close_columns() { return 0; }
int k_column_info(int colno, int tabid, char* name, size_t size, int* coltype) {
  tqs::Result r = query("select colname, coltype from quelmara.syscolumns where tabid = " +
                        std::to_string(tabid) + " and colno = " + std::to_string(colno));
  if (r.sqlcode != 0 || r.rows.empty()) return -1;
  snprintf(name, size, "%s", r.rows[0][0].s.c_str());
  *coltype = static_cast<int>(r.rows[0][1].i);
  return 0;
}
int k_blob_storage(int tabid, int colno, char* type, size_t size) {
  tqs::Result r =
      query("select type from quelmara.sysblobs where tabid = " + std::to_string(tabid) +
            " and colno = " + std::to_string(colno));
  if (r.sqlcode != 0) return -1;
  // A column without a row in sysblobs is no error: the type becomes an empty string.
  snprintf(type, size, "%s", r.rows.empty() ? "" : r.rows[0][0].s.c_str());
  return 0;
}
const unload_catalog_ops kEngineCatalog = {k_table_name,   k_table_columns, k_file_name,
                                           k_open_columns, k_next_column,   k_close_columns,
                                           k_column_info,  k_blob_storage};

int d_prepare(void*, const char*, const char* text) { return e_prepare("", text); }
int d_declare(void*, const char*, const char*) { return set(0); }
int d_open(void*, const char*) { return e_open(""); }
int d_fetch(void*, const char*, dist_row* row) {
  if (E.next >= E.rows.rows.size()) return set(100);
  const tqs::Row& r = E.rows.rows[E.next++];
  // The zeroed row supplies the terminators: fixed writes blanks and text to size - 1 bytes and
  // leaves the last one as it is.
  memset(row, 0, sizeof *row);
  auto fixed = [](char* out, size_t size, const std::string& s) {
    memset(out, ' ', size - 1);
    memcpy(out, s.data(), std::min(s.size(), size - 1));
  };
  fixed(row->tabname, sizeof row->tabname, r[0].s);
  snprintf(row->owner, sizeof row->owner, "%s", r[1].s.c_str());
  fixed(row->colname, sizeof row->colname, r[2].s);
  row->mode = r[3].s.empty() ? ' ' : r[3].s[0];
  // The value may be held as an integer or as a floating-point number, so its kind decides which
  // member is read.
  row->resolution = static_cast<float>(r[4].kind == tqs::Value::Int ? r[4].i : r[4].d);
  row->confidence = static_cast<float>(r[5].kind == tqs::Value::Int ? r[5].i : r[5].d);
  return set(0);
}
int d_close(void*, const char*) { return set(0); }
int d_free(void*, const char*) { return set(0); }
int d_full(void*) { return E.session != nullptr && E.session->full_server() ? 1 : 0; }
const dist_row_source kEngineDist = {nullptr, d_prepare, d_declare, d_open,
                                     d_fetch, d_close,   d_free,    d_full};

}  // namespace

namespace export_test {

// Call it after engine_attach, which sets the countdown back to 0. d_fetch does not count.
void engine_interrupt_at_fetch(int n) { interrupt_countdown = n; }

// Drops the statement, rows and position of earlier use. The session is borrowed and must outlive
// the calls made through the tables.
void engine_attach(tqs::Session* session) {
  interrupt_countdown = 0;
  E = engine_state();
  E.session = session;
}
const unload_sql_ops* engine_sql_ops() { return &kEngineSql; }
const unload_catalog_ops* engine_catalog_ops() { return &kEngineCatalog; }
const dist_row_source* engine_dist_source() { return &kEngineDist; }
// A reference to the live text, which the next prepare changes.
const std::string& engine_last_text() { return E.text; }
std::string engine_file_base(const std::string& name, int tabid) {
  char base[32];
  k_file_name(name.c_str(), tabid, base, sizeof base);
  return base;
}

}  // namespace export_test
