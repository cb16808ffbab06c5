// The schema module's road to the SQL runtime: every catalog statement and
// cursor goes through the function table below, by statement and cursor
// name.  The table over the runtime's entry points (catalog_runtime.cpp)
// is the default; the tests install a recording fake.  Values travel
// as cat_var cells; each call returns the sqlcode it left in sqlca.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// One input or output value.
enum cat_kind { CV_INT, CV_SHORT, CV_TEXT, CV_FLOAT, CV_DATE, CV_BLOB_TEXT };

struct cat_var {
  cat_kind kind = CV_INT;
  int32_t i = 0;     // CV_INT, CV_SHORT, CV_DATE (day number)
  double f = 0;      // CV_FLOAT
  std::string text;  // CV_TEXT, CV_BLOB_TEXT
  int is_null = 0;   // an output that was NULL
  int room = 0;      // CV_TEXT output: the most bytes the buffer holds
  int trim = 0;      // CV_TEXT output: trailing blanks cut (names)
  int cut = 0;       // CV_TEXT output: the value was longer than the room

  static cat_var integer(int32_t v) {
    cat_var c;
    c.kind = CV_INT;
    c.i = v;
    return c;
  }
  static cat_var string(const std::string& v) {
    cat_var c;
    c.kind = CV_TEXT;
    c.text = v;
    return c;
  }
};
using cat_vars = std::vector<cat_var>;

// Widths of the catalog's text pieces: a piece is fetched into a buffer of
// exactly its column's width, so that the runtime pads nothing onto it.
enum {
  CAT_CHECKTEXT_WIDTH = 32,  // syschecks.checktext
  CAT_VIEWTEXT_WIDTH = 64,   // sysviews.viewtext
  CAT_BODY_WIDTH = 256,      // sysprocbody.data, systrigbody.data
  CAT_DEFAULT_WIDTH = 256    // sysdefaults.default
};

// Output cells of a row.
cat_var cat_out_int();
cat_var cat_out_short();
cat_var cat_out_text(int room);
// A name: up to room bytes, trailing blanks cut.
cat_var cat_out_name(int room = 129);
cat_var cat_out_float();
cat_var cat_out_date();
cat_var cat_out_blob_text();

struct cat_ops {
  int (*prepare)(const char* name, const char* text);
  // Runs a prepared statement; out null for statements without a row.
  int (*execute)(const char* name, const cat_vars* in, cat_vars* out);
  int (*declare)(const char* cursor, const char* statement, int with_hold);
  int (*open)(const char* cursor, const cat_vars* in);
  int (*fetch)(const char* cursor, cat_vars* out);
  int (*close)(const char* cursor);
  int (*free)(const char* name);
  // A singleton select of a static text.
  int (*select_into)(const char* text, const cat_vars* in, cat_vars* out);
  int (*exec_immediate)(const char* text);
  int (*begin_work)(void);
  int (*commit_work)(void);
  int (*close_database)(void);
  // Deferred prepare off, autofree off.
  void (*set_options)(void);
};

// Installs the table (null: the one over the SQL runtime, the default).
void cat_set_ops(const cat_ops* ops);
const cat_ops* cat_get_ops(void);

// The table over the SQL runtime (catalog_runtime.cpp).
const cat_ops* cat_runtime_ops(void);

// The calls through the installed table.
int cat_prepare(const char* name, const std::string& text);
int cat_execute(const char* name, const cat_vars& in, cat_vars* out);
int cat_declare(const char* cursor, const char* statement, int with_hold);
int cat_open(const char* cursor, const cat_vars& in);
int cat_fetch(const char* cursor, cat_vars* out);
int cat_close(const char* cursor);
int cat_free(const char* name);
int cat_select_into(const std::string& text, const cat_vars& in, cat_vars* out);
int cat_exec_immediate(const std::string& text);
int cat_begin_work();
int cat_commit_work();
int cat_close_database();

// PREPARE name, DECLARE cursor (WITH HOLD when asked) and OPEN it with in;
// the first failing sqlcode is reported with print_sql_error: 0 or -1.
int cat_open_query(const char* name, const char* cursor, const std::string& text,
                   const cat_vars& in, int with_hold = 0);
// CLOSE (-259 accepted in an ANSI-mode database) and FREE both names;
// failures are reported: 0 or -1.
int cat_close_query(const char* name, const char* cursor);
// FETCH: 1 a row, 0 no more rows, -1 an error (reported).
int cat_next(const char* cursor, cat_vars* out);
// Runs the query text (no input values) under the names prep and cur, and
// hands each row, fetched into a copy of shape, to row(): its result is
// added to the count, and -1 ends the walk with a failure.  The cursor is
// closed either way.  The count, or -1.
int cat_each_row(const char* prep, const char* cur, const std::string& text, const cat_vars& shape,
                 const std::function<int(const cat_vars&)>& row);
