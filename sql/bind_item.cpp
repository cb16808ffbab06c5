// The wire form of one bind value (an item of the bind-values message):
// short SQL type, short indicator, short length word, then the value in
// its wire form.  Written byte by byte into a caller's buffer; the message
// stream copies it into the send buffer.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/locale_setup.h"
#include "sql/bind_items.h"
#include "sql/blob_locator.h"
#include "sql/conn.h"
#include "sql/dbapicode.h"
#include "sql/host_values.h"
#include "sql/runtime.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/sqli_messages.h"

namespace {

// Turns a typed value into its wire item and passes finished items to the message stream. The
// encode function makes the layout decisions and writes through writer, which counts, fills a
// fixed buffer or appends to a vector, so sizes and bytes come from the same code. Items collect
// in a sql_bind_items, whose ends mark where one stops and the next starts. sql_bind_value shows
// the order of calls: clear, add, send, clear. The buffers for converted text and for items belong
// to the thread, so a pointer into one must be used before the next call that refills it.
struct writer {
  unsigned char* out;  // null: only count (or append to grow)
  int room;
  int n = 0;
  bool full = false;
  std::vector<unsigned char>* grow = nullptr;  // set: every byte is appended to it

  void byte(unsigned v) {
    if (grow != nullptr) {
      grow->push_back(static_cast<unsigned char>(v));
    } else if (out != nullptr) {
      // Once a byte does not fit, n stays at room and later bytes are dropped too; an item that
      // ends exactly at room leaves full unset.
      if (n >= room) {
        full = true;
        return;
      }
      out[n] = static_cast<unsigned char>(v);
    }
    n++;
  }
  // High byte first on any machine. Only the low 16 bits go out, so -1 becomes FF FF and an
  // unsigned length up to 65535 survives.
  void put16(int v) {
    byte((static_cast<unsigned>(v) >> 8) & 0xFF);
    byte(static_cast<unsigned>(v) & 0xFF);
  }
  void put32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) byte((u >> s) & 0xFF);
  }
  void bytes(const void* p, int len) {
    const auto* b = static_cast<const unsigned char*>(p);
    if (grow != nullptr && len > 0) {
      grow->insert(grow->end(), b, b + len);
      n += len;
      return;
    }
    // A run longer than the room left falls through to the byte loop, which fills the rest and
    // sets full.
    if (grow == nullptr && len > 0 && (out == nullptr || len <= room - n)) {
      if (out != nullptr) memcpy(out + n, b, static_cast<size_t>(len));
      n += len;
      return;
    }
    for (int i = 0; i < len; i++) byte(b[i]);
  }
  // The length word leaves out the pad byte that keeps items even: 3 bytes go out as 00 03, the
  // bytes and a 0, six in all.
  void counted(const void* p, int len) {
    put16(len);
    bytes(p, len);
    if (len & 1) byte(0);
  }
};

void put_decimal(writer& w, const decimal_value* d) {
  decimal_value v = *d;
  // A digit-pair count out of range is sent as a null decimal; this also keeps len within packed.
  if (v.count < 0 || v.count > DECIMAL_MAX_PAIRS) decimal_set_null(&v);
  uint8_t packed[DECIMAL_MAX_PAIRS + 1];
  int len = v.count + 1;
  decimal_store_packed(&v, packed, len);
  w.counted(packed, len);
}

// Character bytes as the server takes them: translated under DBAPICODE,
// else converted to the server code set when a converter is loaded.  The
// result is the value itself when nothing changes it, else a per-thread
// buffer reused for every value (valid until the next call).
struct converted_text {
  cv_grow_buffer buf = {0, nullptr};
  ~converted_text() { free(buf.buffer); }
};

bool server_text(const typed_value* v, const char** text, int* text_len) {
  thread_local converted_text held;
  cv_grow_buffer& converted = held.buf;
  const char* p = v->v.text.ptr ? v->v.text.ptr : "";
  int len = v->v.text.len;
  *text = p;
  *text_len = len;
  if (sql_translation_on()) {
    if (converted.size < len + 1) {
      // The result goes to a separate pointer first, so when realloc fails the old buffer is still
      // owned by held.
      char* grown = static_cast<char*>(realloc(converted.buffer, static_cast<size_t>(len) + 1));
      if (grown == nullptr) return false;
      converted.buffer = grown;
      converted.size = len + 1;
    }
    // Translation works on len bytes and leaves text_len as it was; only the converter below can
    // change the length.
    if (sql_translate_to_server()(p, converted.buffer, len) != 0) return false;
    *text = converted.buffer;
    return true;
  }
  cx_cv_object* cv = loc_cv_client_to_db();
  if (cv == nullptr || len == 0) return true;
  int n = cv_convert_growing(cv, p, &len, &converted);
  if (n < 0) return false;
  *text = converted.buffer;
  *text_len = n;
  return true;
}

int encode(const typed_value* v, int as_decimal, writer& w) {
  int t = v->type & 0xFF & ~SQL_TYPE_FLAGS;
  const blob_locator* loc = nullptr;
  int wire_type = t;
  if (v->type == SQL_HOST_FILENAME) {
    wire_type = SQL_BYTE;
  } else if ((t == SQL_BYTE || t == SQL_TEXT) && v->v.text.ptr != nullptr && !value_is_null(v)) {
    // For BYTE and TEXT the text pointer addresses a locator, not characters, and the locator's
    // own type decides the wire type.
    loc = reinterpret_cast<const blob_locator*>(v->v.text.ptr);
    if (loc->sql_type == SQL_BYTE || loc->sql_type == SQL_TEXT)
      wire_type = static_cast<int>(loc->sql_type);
  }
  if ((t == SQL_FLOAT || t == SQL_SMALLFLOAT) && as_decimal) wire_type = SQL_DECIMAL;
  if (v->type == -1) wire_type = 9;
  bool file_name = v->type == SQL_HOST_FILENAME;
  w.put16(wire_type);
  // A NULL is the three header words alone, 6 bytes. A file name is also NULL when it is empty.
  if ((file_name ? v->indicator < 0 || v->v.text.len == 0 : value_is_null(v)) ||
      (loc != nullptr && loc->null_word == -1)) {
    w.put16(-1);
    w.put16(0);
    return 0;
  }
  w.put16(0);
  w.put16(v->length);
  // A file name takes the BYTE case: only a blank descriptor goes here, never the name itself.
  if (file_name) t = SQL_BYTE;
  switch (t) {
    case SQL_SMALLINT: w.put16(v->v.integer); break;
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE: w.put32(v->v.integer); break;
    case SQL_FLOAT:
    case SQL_SMALLFLOAT: {
      if (as_decimal) {
        decimal_value d;
        if (t == SQL_FLOAT) decimal_from_double(v->v.dbl, &d);
        else decimal_from_float(v->v.flt, &d);
        put_decimal(w, &d);
      } else if (t == SQL_FLOAT) {
        uint8_t b[8];
        double_store(v->v.dbl, b);
        w.bytes(b, 8);
      } else {
        uint8_t b[4];
        float_store(v->v.flt, b);
        w.bytes(b, 4);
      }
      break;
    }
    case SQL_DECIMAL:
    case SQL_MONEY:
    case SQL_DATETIME:
    case SQL_INTERVAL: put_decimal(w, &v->v.dec); break;
    case SQL_BYTE:
    case SQL_TEXT: {
      blob_desc d{};
      // The same descriptor bit that prepare in blob_fetch.cpp turns back into LOC_SERVER_FLAG.
      if (loc != nullptr && (loc->flags & LOC_SERVER_FLAG)) d.flags[1] = 0x10;
      uint8_t b[BLOB_DESC_WIRE_SIZE];
      blob_desc_to_wire(&d, b);
      w.bytes(b, BLOB_DESC_WIRE_SIZE);
      break;
    }
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_NCHAR:
    case SQL_NVARCHAR: {
      const char* text = nullptr;
      int text_len = 0;
      if (!server_text(v, &text, &text_len)) return SQL_E_CONVERSION_FAILED;
      // Tested after conversion, which may lengthen the text, because the length word has 16 bits.
      if (text_len > 0xFFFF) return SQLI_E_TOO_LONG;
      w.counted(text, text_len);
      break;
    }
    default: break;
  }
  return 0;
}

}  // namespace

// Runs the full encoding without storing it, text conversion included, so conversion errors
// already show up here.
extern "C" int sql_bind_item_size(const typed_value* v, int as_decimal) {
  writer w{nullptr, 0};
  int rc = encode(v, as_decimal, w);
  return rc != 0 ? rc : w.n;
}

extern "C" int sql_bind_item_encode(const typed_value* v, int as_decimal, unsigned char* out,
                                    int room) {
  writer w{out, room};
  if (encode(v, as_decimal, w) != 0 || w.full) return -1;
  return w.n;
}

// A text of 504 bytes just fits local (6 header, 2 length, 504 text = 512); one of 505 needs 514
// and is encoded a second time, straight into items.
int sql_bind_items_add(sql_bind_items* items, const typed_value* v, int as_decimal) {
  // Most items fit a small buffer: written there, then appended at once.
  unsigned char local[512];
  writer small{local, static_cast<int>(sizeof local)};
  int rc = encode(v, as_decimal, small);
  if (rc != 0) return rc;
  if (!small.full) {
    items->bytes.insert(items->bytes.end(), local, local + small.n);
    items->ends.push_back(items->bytes.size());
    return 0;
  }
  size_t start = items->bytes.size();
  writer w{nullptr, 0};
  w.grow = &items->bytes;
  rc = encode(v, as_decimal, w);
  if (rc != 0) {
    // Drops the partly written item, so bytes again ends where the last entry of ends says.
    items->bytes.resize(start);
    return rc;
  }
  items->ends.push_back(items->bytes.size());
  return 0;
}

void sql_bind_items_clear(sql_bind_items* items) {
  // A message of very long values does not keep its memory for the thread.
  if (items->bytes.capacity() > kBindItemsKept) {
    // clear() alone would keep the capacity; swapping with an empty vector frees it.
    std::vector<unsigned char>().swap(items->bytes);
    std::vector<size_t>().swap(items->ends);
  }
  items->bytes.clear();
  items->ends.clear();
}

// Needs last <= ends.size(). With ends 8, 18, 24, the range [1, 3) sends the 16 bytes from 8 to
// 24; an empty range writes nothing and succeeds.
int sql_bind_items_send(const sql_bind_items* items, size_t first, size_t last, sql_runtime* rt) {
  size_t from = first == 0 ? 0 : items->ends[first - 1];
  size_t to = last == 0 ? 0 : items->ends[last - 1];
  if (to <= from) return 0;
  return sql_runtime_ops_get()->put_bytes(rt, items->bytes.data() + from,
                                          static_cast<int>(to - from));
}

// The buffer is returned with whatever it still holds, so a new message has to clear it first.
sql_bind_items* sql_bind_items_local() {
  thread_local sql_bind_items items;
  return &items;
}

extern "C" int sql_bind_value(const typed_value* v, int float_flag, sql_runtime* rt) {
  thread_local sql_bind_items one;  // not the message's buffer: this may run beside it
  sql_bind_items* items = &one;
  sql_bind_items_clear(items);
  int rc = sql_bind_items_add(items, v, float_flag);
  // Nothing has reached the stream yet when encoding fails.
  if (rc != 0) {
    sql_set_error(rc);
    return -1;
  }
  rc = sql_bind_items_send(items, 0, 1, rt) == 0 ? 0 : -1;
  sql_bind_items_clear(items);
  return rc;
}

int sql_bind_blob_inputs(const typed_value* v, int host_type, const short* indicator) {
  int t = host_type & SQLVAR_TYPE_MASK;
  bool not_null = indicator == nullptr || *indicator >= 0;
  if (not_null && t == SQL_HOST_LOCATOR && !value_is_null(v)) return 1;
  // The same test by which encode treats an empty file name as NULL, so no data is announced for
  // it.
  if (not_null && t == SQL_HOST_FILENAME && v->v.text.len > 0) return 1;
  return 0;
}

extern "C" int sql_bind_hostvar(const void* data, int host_type, int host_length,
                                const short* indicator, sql_runtime* rt) {
  typed_value v;
  if (sql_hostvar_to_value(data, host_type, &v, host_length, indicator) != 0) {
    // Not a host value, or a DECIMAL whose digit count is out of range:
    // the statement fails rather than send something else.
    sql_set_error(HOST_E_NOT_CONVERTIBLE);
    return -1;
  }
  rt->pending_blobs += sql_bind_blob_inputs(&v, host_type, indicator);
  // The connection decides whether floats travel as DECIMAL; without a current connection they
  // stay binary.
  int float_flag = rt->current != nullptr && rt->current->db_flags[CONN_FLAG_FLOAT_DECIMAL] != 0;
  return sql_bind_value(&v, float_flag, rt);
}
