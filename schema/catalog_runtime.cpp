// The catalog table over the SQL runtime's entry points: cat_var inputs
// become typed values or host variables, outputs are fetched into host
// variables of their own and copied back (texts bounded by their room).
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "schema/catalog.h"
#include "sql/blob_locator.h"
#include "sql/sql_api.h"

namespace {

// Input values as typed values; the texts stay in the cat_vars.
struct typed_inputs {
  std::vector<typed_value> values;
  sql_typed_list list{0, nullptr};
  // Text values point into the strings of in, so in must outlive this object and stay unchanged
  // until the call that uses the list returns.
  explicit typed_inputs(const cat_vars* in) {
    if (in == nullptr) return;
    for (const cat_var& c : *in) {
      typed_value v;
      memset(&v, 0, sizeof v);
      if (c.kind == CV_TEXT) {
        // The type numbers agree with those type_text decodes in schema/columns.cpp: 0 char, 1
        // smallint, 2 integer and 7 date.
        v.type = 0;
        v.v.text.ptr = c.text.data();
        v.v.text.len = static_cast<uint16_t>(c.text.size());
      } else if (c.kind == CV_SHORT) {
        v.type = 1;
        v.length = 0x0500;
        v.v.integer = c.i;
      } else {
        v.type = c.kind == CV_DATE ? 7 : 2;
        v.length = 0x0A00;
        v.v.integer = c.i;
      }
      values.push_back(v);
    }
    // The list is filled in after the loop because push_back may move the array that list.values
    // points to. With a null in it stays at count 0 and a null pointer.
    list.count = static_cast<int>(values.size());
    list.values = values.data();
  }
};

// Host variables for inputs (the singleton select takes sqlvar entries).
struct host_inputs {
  std::vector<sqlvar> vars;
  std::vector<int32_t> ints;
  std::vector<std::string> texts;
  explicit host_inputs(const cat_vars* in) {
    if (in == nullptr) return;
    // The entries in vars point at elements of ints and texts. Neither vector can outgrow
    // in->size(), so reserving that much keeps them from reallocating and leaving those pointers
    // dangling.
    ints.reserve(in->size());
    texts.reserve(in->size());
    for (const cat_var& c : *in) {
      sqlvar v;
      memset(&v, 0, sizeof v);
      if (c.kind == CV_TEXT) {
        texts.push_back(c.text);
        v.type = SQL_HOST_CHAR;
        // The length includes the terminating NUL that data() provides: "abc" is passed as 4.
        v.length = static_cast<short>(texts.back().size() + 1);
        v.data = texts.back().data();
      } else {
        ints.push_back(c.i);
        v.type = c.kind == CV_DATE ? SQL_HOST_DATE : SQL_HOST_LONG;
        v.length = 4;
        v.data = reinterpret_cast<char*>(&ints.back());
      }
      vars.push_back(v);
    }
  }
};

// Host variables that receive one row.
struct host_outputs {
  std::vector<sqlvar> vars;
  // These own the receiving buffers. Growing the vector moves only the unique_ptrs, not the
  // arrays, so the data pointers already stored in vars stay valid.
  std::vector<std::unique_ptr<char[]>> areas;
  std::vector<short> indicators;
  std::vector<blob_locator> locators;
  sqlda descriptor{};

  explicit host_outputs(const cat_vars* out) {
    if (out == nullptr) return;
    // Indicators and locators get their full size before the loop, since the loop stores addresses
    // of their elements.
    indicators.assign(out->size(), 0);
    locators.resize(out->size());
    for (size_t k = 0; k < out->size(); k++) {
      const cat_var& c = (*out)[k];
      sqlvar v;
      memset(&v, 0, sizeof v);
      v.indicator = &indicators[k];
      // Eight bytes hold any fixed-size kind, the double being the largest. Only text needs
      // another size.
      size_t size = 8;
      switch (c.kind) {
        case CV_INT:
          v.type = SQL_HOST_LONG;
          v.length = 4;
          break;
        case CV_SHORT:
          v.type = SQL_HOST_SHORT;
          v.length = 2;
          break;
        case CV_DATE:
          v.type = SQL_HOST_DATE;
          v.length = 4;
          break;
        case CV_FLOAT:
          v.type = SQL_HOST_DOUBLE;
          v.length = 8;
          break;
        case CV_TEXT:
          // One byte is added for the terminator, so a room of 32 gives a 33-byte buffer. A room
          // of 0 falls back to 256 and gives 257.
          size = static_cast<size_t>(c.room > 0 ? c.room : 256) + 1;
          v.type = c.trim ? SQL_HOST_STRING : SQL_HOST_CHAR;
          v.length = static_cast<short>(size);
          break;
        case CV_BLOB_TEXT: {
          blob_locator& loc = locators[k];
          // Zeroing leaves the buffer pointer null, which copy_back reads as no data. The pointer
          // stored in v.data stays good because locators is not resized again.
          memset(&loc, 0, sizeof loc);
          loc.location = LOC_MEMORY;
          loc.size_or_name = -1;
          loc.sql_type = 12;
          loc.value_size = -1;
          v.type = SQL_HOST_LOCATOR;
          v.length = sizeof(blob_locator);
          v.data = reinterpret_cast<char*>(&loc);
          break;
        }
      }
      // A blob entry already points at its locator. The others get a zero-filled buffer, so a text
      // is terminated even where nothing was written.
      if (c.kind != CV_BLOB_TEXT) {
        areas.emplace_back(new char[size]());
        v.data = areas.back().get();
      }
      vars.push_back(v);
    }
    // Set last, because vars may have moved while it grew.
    descriptor.count = static_cast<short>(vars.size());
    descriptor.entries = vars.data();
  }

  // Must be given the same cells, in the same order, that the constructor saw: vars, indicators
  // and locators are all matched by position. The callers run it only when the sqlcode is 0, so
  // after 100 or an error the caller's cells keep their earlier contents.
  void copy_back(cat_vars* out) {
    if (out == nullptr) return;
    for (size_t k = 0; k < out->size(); k++) {
      cat_var& c = (*out)[k];
      const sqlvar& v = vars[k];
      // A negative indicator means NULL. For a text a positive one means the value was cut, which
      // goes into c.cut below.
      c.is_null = indicators[k] < 0;
      switch (c.kind) {
        case CV_INT:
        case CV_DATE: {
          int32_t x;
          // The value sits in a plain char buffer, so it is copied out with memcpy rather than
          // read through a cast pointer.
          memcpy(&x, v.data, sizeof x);
          c.i = c.is_null ? 0 : x;
          break;
        }
        case CV_SHORT: {
          short x;
          memcpy(&x, v.data, sizeof x);
          c.i = c.is_null ? 0 : x;
          break;
        }
        case CV_FLOAT: {
          double x;
          memcpy(&x, v.data, sizeof x);
          c.f = c.is_null ? 0 : x;
          break;
        }
        case CV_TEXT:
          c.cut = indicators[k] > 0;
          // strnlen stops at the first NUL but never looks past the buffer, whose full size is
          // v.length.
          c.text = c.is_null ? std::string()
                             : std::string(v.data, strnlen(v.data, static_cast<size_t>(v.length)));
          if (c.trim) {
            while (!c.text.empty() && c.text.back() == ' ') c.text.pop_back();
          }
          break;
        case CV_BLOB_TEXT: {
          blob_locator& loc = locators[k];
          // A blob can be NULL by its indicator or by the locator's own mark; either one is
          // enough.
          c.is_null = c.is_null || loc.null_word == -1;
          // value_size wins when it is not negative. If both fields still hold the -1 set by the
          // constructor, n is -1 and the text comes out empty.
          int n = loc.value_size >= 0 ? loc.value_size : loc.size_or_name;
          c.text = (!c.is_null && loc.buffer != nullptr && n > 0)
                       ? std::string(loc.buffer, static_cast<size_t>(n))
                       : std::string();
          // The bytes have been copied into c.text by now. The buffer is released only when the
          // low bit is set, and the pointer is cleared so that the locator no longer refers to it.
          if (loc.buffer != nullptr && (loc.alloc_or_end & 1)) free(loc.buffer);
          loc.buffer = nullptr;
          break;
        }
      }
    }
  }
};

sql_stmt* statement(const char* name) { return sql_stmt_lookup(name, STMT_KIND_STATEMENT); }
sql_stmt* cursor(const char* name) { return sql_stmt_lookup(name, STMT_KIND_CURSOR); }
sql_stmt* either(const char* name) { return sql_stmt_lookup(name, STMT_KIND_EITHER); }

int rt_prepare(const char* name, const char* text) {
  return sql_prepare(name, text) != nullptr ? 0 : sql_sqlcode();
}

int rt_execute(const char* name, const cat_vars* in, cat_vars* out) {
  sql_stmt* record = statement(name);
  if (record == nullptr) return sql_sqlcode();
  typed_inputs inputs(in);
  host_outputs outputs(out);
  // A null out passes no descriptor at all, which is how a statement without a row is run.
  int rc = sql_execute(record, nullptr, nullptr, &inputs.list, out ? &outputs.descriptor : nullptr,
                       nullptr, 0, 0);
  if (rc == 0) outputs.copy_back(out);
  return rc;
}

int rt_declare(const char* cursor_name, const char* statement_name, int with_hold) {
  sql_stmt* c = cursor(cursor_name);
  sql_stmt* s = statement(statement_name);
  // Both names must be known before the cursor is tied to the statement; if either lookup fails,
  // the current sqlcode is returned.
  if (c == nullptr || s == nullptr) return sql_sqlcode();
  return sql_declare_prepared(c, cursor_name, s, with_hold ? DECLARE_WITH_HOLD : 0);
}

int rt_open(const char* cursor_name, const cat_vars* in) {
  sql_stmt* c = cursor(cursor_name);
  if (c == nullptr) return sql_sqlcode();
  typed_inputs inputs(in);
  return sql_open(c, nullptr, nullptr, &inputs.list, SQL_OPEN_ORDINARY, 0);
}

int rt_fetch(const char* cursor_name, cat_vars* out) {
  sql_stmt* c = cursor(cursor_name);
  if (c == nullptr) return sql_sqlcode();
  host_outputs outputs(out);
  int rc = sql_fetch(c, nullptr, &outputs.descriptor, nullptr, nullptr);
  // At the end of the rows rc is 100, so out is left as the caller passed it.
  if (rc == 0) outputs.copy_back(out);
  return rc;
}

int rt_close(const char* name) {
  sql_stmt* c = cursor(name);
  return c != nullptr ? sql_close(c) : sql_sqlcode();
}

int rt_free(const char* name) {
  // cat_close_query frees a statement name and a cursor name through this same function, so the
  // lookup accepts both kinds.
  sql_stmt* r = either(name);
  return r != nullptr ? sql_free(r) : sql_sqlcode();
}

int rt_select_into(const char* text, const cat_vars* in, cat_vars* out) {
  // The runtime takes the text as an array of writable pieces ended by a null pointer, so the
  // constant text is copied first. The copy lives until the call returns.
  std::string copy(text);
  char* pieces[2] = {copy.data(), nullptr};
  host_inputs inputs(in);
  host_outputs outputs(out);
  int rc =
      sql_select_into(nullptr, pieces, static_cast<int>(inputs.vars.size()), inputs.vars.data(),
                      static_cast<int>(outputs.vars.size()), outputs.vars.data(), 0);
  if (rc == 0) outputs.copy_back(out);
  return rc;
}

int rt_exec_immediate(const char* text) {
  std::string copy(text);
  char* pieces[2] = {copy.data(), nullptr};
  sql_static_stmt record{0, -1};
  return sql_exec_static(&record, pieces, 0, nullptr, nullptr);
}

void rt_set_options() {
  sql_set_deferred_prepare(0);
  sql_set_autofree(nullptr, SQL_AUTOFREE_ALL_OFF);
}

// The entries are matched to the members of cat_ops by position. Several neighbours share a
// signature, such as close and free or begin_work and commit_work, so a swapped pair would still
// compile.
const cat_ops runtime_table = {
    rt_prepare,        rt_execute,     rt_declare,      rt_open,
    rt_fetch,          rt_close,       rt_free,         rt_select_into,
    rt_exec_immediate, sql_begin_work, sql_commit_work, sql_close_database,
    rt_set_options,
};

}  // namespace

const cat_ops* cat_runtime_ops(void) { return &runtime_table; }
