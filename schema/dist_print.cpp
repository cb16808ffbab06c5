// The -hd listing: for every column of the selected tables that has a data
// distribution, its header, bins and overflow values, inside braces so the
// listing stays a comment of the schema text.
#include <math.h>
#include <stdio.h>

#include "base/types/date.h"
#include "base/types/display.h"
#include "schema/catalog.h"
#include "schema/dist_unpack.h"
#include "schema/put_text.h"
#include "schema/schema_passes.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/util_messages.h"

namespace {

// Lists the data distributions of one table or of all user tables. dohist finds the tables and
// list_table walks the columns of each; read_distribution collects a column's encoded chunks,
// dist_unpack turns them into bins and overflow values, and print_distribution lays these out in
// aligned lines. A column without a distribution is passed over, while a damaged one or a catalog
// error ends the listing with -1. The cursors are nested, table over column over distribution, and
// so have different names.
enum {
  SQL_E_NO_SELECT_PERMISSION = -272,
  MSG_NO_TABLE = 21219,
  MSG_COLUMN = 21285,
  MSG_BUILT = 21286,
  MSG_HIGH = 21287,
  MSG_MEDIUM = 21288,
  MSG_DIST = 21289,
  MSG_OVERFLOW = 21290,
  MSG_DAMAGED = 21291,
  MSG_DB_ERROR = 19163
};

int report() {
  print_sql_error();
  return -1;
}

// The message text is the printf format and must take one string. A missing text gives an empty
// piece.
std::string fmt_s(int number, const std::string& arg) {
  const char* f = util_text(number);
  if (f == nullptr) return "";
  char b[1024];
  snprintf(b, sizeof b, f, arg.c_str());
  return b;
}

// n right-aligned in width columns (never cut).
std::string int_text(long long n, int width) {
  std::string digits = std::to_string(n);
  if (static_cast<int>(digits.size()) >= width) return digits;
  return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

// Apart from NULL, the result is exactly width bytes long. The extra byte leaves room for the
// terminator of value_to_text and is cut off again by the resize.
std::string value_text(const typed_value& v, int width) {
  if (value_is_null(&v)) return " NULL";
  std::string b(static_cast<size_t>(width) + 1, '\0');
  value_to_text(&v, b.data(), b.size(), width, 0);
  b.resize(static_cast<size_t>(width));
  return b;
}

// Adds a half and truncates, so 2.5 gives 3. This rounds correctly for values from zero up, such
// as the row counts it is used for.
long long rounded(double x) { return static_cast<long long>(x + 0.5); }

// One column's distribution as read from the catalog: the header fields come from the first row,
// and data is the decoded content of all chunks joined. first_chunk is the decoded length of the
// first chunk, which dist_unpack needs beside the data.
struct distribution {
  date_value built = 0;
  std::string mode;
  double resolution = 0, confidence = 0;
  std::string data;
  size_t first_chunk = 0;
};

// 1 a distribution, 0 none, -1 a catalog error, -2 a bad distribution.
int read_distribution(int tabid, int colno, distribution* d) {
  if (cat_prepare("diststmt", "execute procedure quelmara.systdist(?,?)") != 0 ||
      cat_declare("distcurs", "diststmt", 0) != 0)
    return report();
  int rc = 0;
  int opened = cat_open("distcurs", {cat_var::integer(tabid), cat_var::integer(colno)});
  if (opened != 0) {
    // No right to read the column's distribution: the column has none.
    rc = opened == SQL_E_NO_SELECT_PERMISSION ? 0 : report();
    cat_free("distcurs");
    cat_free("diststmt");
    return rc;
  }
  int expected = 1;
  int bad = 0;
  for (;;) {
    cat_vars row{cat_out_int(),   cat_out_date(),  cat_out_name(4),
                 cat_out_float(), cat_out_float(), cat_out_text(DIST_CHUNK_CHARS)};
    int f = cat_fetch("distcurs", &row);
    // A missing right may show up at the first fetch instead of the open and then also means no
    // distribution. After the first chunk the same code is an error.
    if (f == 100 || (f == SQL_E_NO_SELECT_PERMISSION && expected == 1)) {
      rc = 0;
      break;
    }
    if (f != 0) {
      rc = report();
      break;
    }
    // The chunks must arrive numbered 1, 2, 3 without a gap. A wrong number or a chunk that does
    // not decode marks the distribution as bad and ends the loop.
    if (row[0].i != expected) bad = 1;
    if (expected == 1) {
      d->built = row[1].i;
      d->mode = row[2].text;
      d->resolution = row[3].f;
      d->confidence = row[4].f;
    }
    int last = 0;
    size_t before = d->data.size();
    if (dist_decode_chunk(row[5].text, &d->data, &last) != 0) bad = 1;
    // Measured as growth of data, since the decoder appends to what is already there.
    if (expected == 1) d->first_chunk = d->data.size() - before;
    expected++;
    if (bad || last) {
      rc = bad ? -2 : 1;
      break;
    }
  }
  cat_close("distcurs");
  cat_free("distcurs");
  cat_free("diststmt");
  return rc;
}

void print_distribution(const std::string& column, int coltype, int collength,
                        const distribution& d, const dist_unpacked& u, long long nrows) {
  put_text((fmt_s(MSG_COLUMN, column) + "\n").c_str());
  char date[64] = "";
  date_to_text(d.built, date, sizeof date);
  put_text((fmt_s(MSG_BUILT, date) + "\n").c_str());
  char b[512];
  // Mode M prints resolution and confidence, mode H the resolution alone. For another mode or a
  // missing text the line is left out.
  if (d.mode == "M" && util_text(MSG_MEDIUM)) {
    snprintf(b, sizeof b, util_text(MSG_MEDIUM), d.resolution, d.confidence);
    put_text((std::string(b) + "\n").c_str());
  } else if (d.mode == "H" && util_text(MSG_HIGH)) {
    snprintf(b, sizeof b, util_text(MSG_HIGH), d.resolution);
    put_text((std::string(b) + "\n").c_str());
  }
  // r and i are the widest row count and line number plus one blank. Wide values are capped so the
  // line stays short: 1000 rows and 10 bins give r = 5 and i = 3, so a width of 60 or more becomes
  // 72 - 10 - 3 = 59, then 60 with the final blank.
  int r = static_cast<int>(std::to_string(nrows).size()) + 1;
  int i = static_cast<int>(std::to_string(u.bins > u.overflows ? u.bins : u.overflows).size()) + 1;
  // The mask drops flag bits such as 0x100 for NOT NULL and leaves the type code.
  int w = type_display_width(coltype & 0x1f, collength);
  if (w < 1) w = 1;
  if (2 * r + i + w + 7 >= 80) w = 72 - 2 * r - i;
  if (w < 1) w = 1;
  w += 1;
  put_text(("\n" + std::string(util_text_or_empty(MSG_DIST)) + "\n\n").c_str());
  // The lowest value has no counts. The blanks, i + 2 before the bracket and 2r + 4 after it,
  // stand for the number and both counts, so it lines up with the values of the bins.
  put_text((std::string(static_cast<size_t>(i + 2), ' ') + "(" +
            std::string(static_cast<size_t>(2 * r + 4), ' ') + value_text(u.lowest, w) + ")\n")
               .c_str());
  for (int k = 0; k < u.bins; k++) {
    // bin_percent is a percentage and applies to all bins but the last, whose last_bin_share is a
    // fraction. With 1000 rows, 10 percent gives 100 rows per bin, and a last share of 0.05 gives
    // 50.
    double rows = k + 1 < u.bins ? u.bin_percent * static_cast<double>(nrows) * 0.01
                                 : u.last_bin_share * static_cast<double>(nrows);
    std::string line =
        int_text(k + 1, i) + ": (" + int_text(rounded(rows), r) + ", " +
        int_text(rounded(u.bin[static_cast<size_t>(k)].share * static_cast<double>(nrows)), r) +
        ", " + value_text(u.bin[static_cast<size_t>(k)].value, w) + ")\n";
    put_text(line.c_str());
  }
  put_text("\n");
  if (u.overflows > 0) {
    put_text((std::string(util_text_or_empty(MSG_OVERFLOW)) + "\n\n").c_str());
    for (int k = 0; k < u.overflows; k++) {
      const dist_entry& e = u.overflow[static_cast<size_t>(k)];
      // An overflow value has one count; r + 2 blanks replace the second so the values stay in the
      // same column as above.
      std::string line =
          int_text(k + 1, i) + ": (" + int_text(rounded(e.share * static_cast<double>(nrows)), r) +
          ", " + std::string(static_cast<size_t>(r + 2), ' ') + value_text(e.value, w) + ")\n";
      put_text(line.c_str());
    }
  }
}

int list_table(int tabid, const std::string& name, long long nrows) {
  if (cat_open_query("colprep", "colcurs",
                     "select colname, colno, coltype, collength from quelmara.syscolumns where ? = "
                     "tabid order by colno;",
                     {cat_var::integer(tabid)}) != 0)
    return -1;
  int rc = 0;
  bool any = false;
  for (;;) {
    cat_vars col{cat_out_name(), cat_out_int(), cat_out_int(), cat_out_int()};
    int got = cat_next("colcurs", &col);
    if (got <= 0) {
      rc = got;
      break;
    }
    distribution d;
    int r = read_distribution(tabid, col[1].i, &d);
    std::string column = name + "." + rtrim(col[0].text);
    dist_unpacked u;
    // Data that was read in full but cannot be unpacked is treated like a bad chunk.
    if (r == 1 && dist_unpack(d.data, d.first_chunk, col[2].i, col[3].i, &u) != 0) r = -2;
    if (r == -2) {
      put_text(("*** " + std::string(util_text_or_empty(MSG_DB_ERROR)) + "\n").c_str());
      put_text(fmt_s(MSG_DAMAGED, column).c_str());
      put_text("\n");
      rc = -1;
      break;
    }
    if (r < 0) {
      rc = -1;
      break;
    }
    if (r == 0) continue;
    // The brace is opened at the first column that has a distribution, so a table without any
    // leaves no empty pair.
    if (!any) put_text("{\n");
    any = true;
    print_distribution(column, col[2].i, col[3].i, d, u, nrows);
  }
  // Also reached when a later column failed, so an opened brace is closed on that path too.
  if (any) put_text("}\n");
  if (cat_close_query("colprep", "colcurs") != 0) rc = -1;
  return rc < 0 ? -1 : 0;
}

}  // namespace

int dohist(const char* owner, const char* table) {
  if (table && *table) {
    cat_vars out{cat_out_int(), cat_out_int(), cat_out_name()};
    int rc;
    std::string own;
    if (owner && *owner) {
      // The select with a known owner returns two columns, so the slot for the owner is dropped to
      // match.
      out.pop_back();
      rc = cat_select_into(
          " select tabid , nrows from quelmara . systables where owner = ? and "
          "tabname = ? and tabtype = 'T'",
          {cat_var::string(owner), cat_var::string(table)}, &out);
      own = owner;
    } else {
      rc = cat_select_into(
          " select tabid , nrows , owner from quelmara . systables where tabname = ? "
          "and tabtype = 'T'",
          {cat_var::string(table)}, &out);
      if (rc == 0) own = out[2].text;
    }
    // For the message the owner is shown only if the caller gave one.
    std::string name = (owner && *owner ? rtrim(owner) + "." : std::string()) + rtrim(table);
    if (rc == 100) {
      put_text(fmt_s(MSG_NO_TABLE, name).c_str());
      return -1;
    }
    if (rc != 0) return report();
    return list_table(out[0].i, rtrim(own) + "." + rtrim(table), out[1].i);
  }
  if (cat_prepare("tabprep",
                  "select tabname, tabid, nrows, owner from quelmara.systables where "
                  "tabtype = 'T' and tabid > 99 order by tabid") != 0 ||
      cat_declare("tabcurs", "tabprep", 0) != 0)
    return report();
  // The result is not checked: the listing goes on even if the server refuses this isolation
  // level.
  cat_exec_immediate(" set isolation to committed read");
  if (cat_open("tabcurs", {}) != 0) return report();
  int rc = 0;
  for (;;) {
    cat_vars out{cat_out_name(), cat_out_int(), cat_out_int(), cat_out_name()};
    int got = cat_next("tabcurs", &out);
    if (got <= 0) {
      rc = got;
      break;
    }
    // The first table that fails ends the run, but the cursor is still closed below.
    if (list_table(out[1].i, rtrim(out[3].text) + "." + rtrim(out[0].text), out[2].i) != 0) {
      rc = -1;
      break;
    }
  }
  if (cat_close_query("tabprep", "tabcurs") != 0) rc = -1;
  return rc < 0 ? -1 : 0;
}
