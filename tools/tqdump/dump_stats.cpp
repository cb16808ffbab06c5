// The statistics pass: rows of "distcurs" grouped into UPDATE STATISTICS
// statements.  A row joins the open statement when it is of the same table
// and, for high and medium modes, has the same resolution (and, for medium,
// the same confidence); low rows stand alone.  Every name is quoted so that
// a catalog name cannot change the statement.
#include <string.h>

#include <string>

#include "base/ident.h"
#include "schema/put_text.h"
#include "schema/sql_error.h"
#include "sql/sqlca.h"
#include "tools/tqdump/dump_stats.h"
#include "tools/tqdump/number_text.h"
#include "tools/tqdump/exp_names.h"

extern "C" const char* const dist_query_text =
    " select distinct tabname , owner , colname , mode , resolution , confidence from quelmara "
    ". sysdistrib distrib , quelmara . systables systab , quelmara . syscolumns syscol where "
    "distrib . tabid = systab . tabid and distrib . colno = syscol . colno and systab . tabid = "
    "syscol . tabid order by tabname , owner , mode , resolution , confidence , colname";

namespace {

const char* const kCursor = "distcurs";
const char* const kStatement = "distcurs_stmt";

const dist_row_source* row_source = nullptr;

std::string trimmed(const char* text, size_t size) {
  size_t n = strnlen(text, size);
  while (n > 0 && text[n - 1] == ' ') n--;
  return std::string(text, n);
}

// The name for the statement: quoted under DELIMIDENT; a name that would
// change the statement unquoted is refused (reported) when DELIMIDENT is
// off.  False when refused.
bool quoted(const std::string& name, std::string& out) {
  out.assign(IDENT_QUOTE_SIZE(name.size()), '\0');
  if (exp_quote_name(name.c_str(), out.data(), out.size()) != 0) return false;
  out.resize(strlen(out.c_str()));
  return true;
}

// The owner in double quotes, an inner quote doubled.
std::string owner_quoted(const std::string& owner) {
  std::string out = "\"";
  for (char c : owner) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct open_statement {
  bool open = false;
  char mode = 0;
  float resolution = 0;
  float confidence = 0;
  std::string table;
  std::string owner;
  int columns = 0;
};

bool continues(const open_statement& s, const dist_row& row, const std::string& table,
               const std::string& owner) {
  if (!s.open || s.table != table || s.owner != owner) return false;
  if (s.mode == 'H' && row.mode == 'H') return s.resolution == row.resolution;
  if (s.mode == 'M' && row.mode == 'M')
    return s.resolution == row.resolution && s.confidence == row.confidence;
  return false;
}

int number_failure() {
  sqlca.sqlcode = NUMBER_E_FIT;
  sqlca.sqlerrd[1] = 0;
  print_sql_error();
  return -1;
}

// "  2.50000" for 2.5: the picture text made plain.  A value the picture
// cannot hold (stars) fails too: stars would make the statement unreadable.
int number(float value, char* out, int max) {
  char pictured[PICTURE_MAX + 1];
  if (format_double_picture(value, "##&.#####", pictured, sizeof pictured) != 0) return -1;
  if (strchr(pictured, '*') != nullptr) return -1;
  if (number_text_normalize(pictured, out, max) != 0) return -1;
  return 0;
}

int put(const std::string& text) { return put_text(text.c_str()); }

// Ends the open statement: 0, -1 after a number or write failure (the
// number failure already reported).
int close_statement(open_statement& s) {
  if (!s.open) return 0;
  s.open = false;
  if (put(") ") != 0) return -1;
  if (s.mode != 'L') {
    char text[10];
    if (number(s.resolution, text, sizeof text) != 0) return number_failure();
    if (put("\n     resolution " + std::string(text) + " ") != 0) return -1;
    if (s.mode == 'M') {
      if (number(s.confidence, text, sizeof text) != 0) return number_failure();
      if (put(std::string(text) + " ") != 0) return -1;
    }
  }
  return put(";\n");
}

int start_statement(open_statement& s, const dist_row& row, const std::string& table,
                    const std::string& owner, const std::string& column) {
  if (put("update statistics ") != 0) return -1;
  if (row.mode == 'H' && put("high ") != 0) return -1;
  if (row.mode == 'M' && put("medium ") != 0) return -1;
  std::string name, first;
  if (!quoted(table, name) || !quoted(column, first)) return -1;
  if (row_source->full_server != nullptr && row_source->full_server(row_source->context))
    name = owner_quoted(owner) + "." + name;
  if (put("for table " + name + " (\n     " + first) != 0) return -1;
  s.open = true;
  s.mode = row.mode;
  s.resolution = row.resolution;
  s.confidence = row.confidence;
  s.table = table;
  s.owner = owner;
  s.columns = 1;
  return 0;
}

int add_column(open_statement& s, const std::string& column) {
  std::string piece = ", ";
  if (s.columns % 5 == 0) piece += "\n     ";
  std::string name;
  if (!quoted(column, name)) return -1;
  piece += name;
  s.columns++;
  return put(piece);
}

// The rows, fetched until 100: 0, or -1 with the failure reported.
int write_statements() {
  open_statement s;
  for (;;) {
    dist_row row;
    memset(&row, 0, sizeof row);
    int rc = row_source->fetch(row_source->context, kCursor, &row);
    if (rc == 100) break;
    if (rc != 0) {
      print_sql_error();
      return -1;
    }
    std::string table = trimmed(row.tabname, sizeof row.tabname);
    std::string owner = trimmed(row.owner, sizeof row.owner);
    std::string column = trimmed(row.colname, sizeof row.colname);
    if (continues(s, row, table, owner)) {
      if (add_column(s, column) != 0) return -1;
      continue;
    }
    if (close_statement(s) != 0) return -1;
    if (start_statement(s, row, table, owner, column) != 0) return -1;
  }
  return close_statement(s);
}

}  // namespace

extern "C" {

void dump_stats_set_source(const dist_row_source* source) { row_source = source; }

int dump_update_statistics(void) {
  const dist_row_source* src = row_source;
  if (src == nullptr) return -1;
  void* cx = src->context;
  if (src->prepare(cx, kStatement, dist_query_text) != 0 ||
      src->declare(cx, kCursor, kStatement) != 0 || src->open(cx, kCursor) != 0) {
    print_sql_error();
    return -1;
  }
  if (write_statements() != 0) {
    src->close(cx, kCursor);
    src->free(cx, kCursor);
    return -1;
  }
  if (src->close(cx, kCursor) != 0) {
    print_sql_error();
    return -1;
  }
  if (put_text("\n \n") != 0) return -1;
  if (src->free(cx, kCursor) != 0) {
    print_sql_error();
    return -1;
  }
  return 0;
}

}  // extern "C"
