// Column readers of the table pass: the column cursor, a column's name and
// type, the SQL type text, defaults and NOT NULL clauses, the generated
// constraint name test, and the unload file base name shared by the export
// and import programs.
#include <stdio.h>

#include "base/locale_setup.h"
#include "base/types/datetime.h"
#include "schema/catalog.h"
#include "schema/layout.h"
#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/stmt_buffer.h"

namespace {

int report() {
  print_sql_error();
  return -1;
}

std::string qualifier_text(int kind, int collength) {
  char buffer[64];
  // A qualifier that cannot be converted gives the same "(BAD)" mark that type_text writes for an
  // unknown type, so the output shows the problem and the run goes on.
  if (qualifier_to_text(kind, static_cast<dt_qualifier>(collength), buffer, sizeof buffer) < 0)
    return "(BAD)";
  return buffer;
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The stored default after its first white-space character; the whole
// text when it holds none.
std::string default_value_part(const std::string& stored) {
  // Trimming has to come first: a padded "10  " would otherwise be split at its first pad blank
  // and only blanks would be returned. A stored "AAAA 10" gives "10".
  std::string text = rtrim(stored);  // a CHAR column hands it out blank-padded
  for (size_t i = 0; i < text.size(); i++)
    if (is_white(text[i])) return text.substr(i + 1);
  return text;
}

}  // namespace

// Starts a walk that goes on with next_column_no and ends with close_column_cursor. The three
// share fixed statement and cursor names, so only one such walk can be open at a time.
int open_column_cursor(int tabid) {
  return cat_open_query("colstmt", "colcur",
                        " select colno from quelmara . syscolumns where tabid = ? order by colno",
                        {cat_var::integer(tabid)});
}

// Returns 1 for a column, 0 at the end and -1 on an error; *colno is written only for 1.
int next_column_no(int* colno) {
  cat_vars out{cat_out_int()};
  int rc = cat_next("colcur", &out);
  if (rc == 1) *colno = out[0].i;
  return rc;
}

int close_column_cursor() { return cat_close_query("colstmt", "colcur"); }

int getcnm(int colno, int tabid, std::string& name) {
  cat_vars out{cat_out_name()};
  // A column that is not found gives a nonzero code too, so it is reported as an error and name
  // stays unchanged.
  if (cat_select_into(" select colname from quelmara . syscolumns where colno = ? and tabid = ?",
                      {cat_var::integer(colno), cat_var::integer(tabid)}, &out) != 0)
    return report();
  name = out[0].text;
  return 0;
}

int getcinf(int colno, int tabid, std::string& name, int* coltype, int* collength, int* colmin) {
  cat_vars out{cat_out_name(), cat_out_int(), cat_out_int()};
  // The number of output cells has to match the select list behind "colinfo", which carries colmin
  // only on a full server.
  if (schema_db.full_server) out.push_back(cat_out_int());
  if (cat_execute("colinfo", {cat_var::integer(colno), cat_var::integer(tabid)}, &out) != 0)
    return report();
  name = out[0].text;
  *coltype = out[1].i;
  *collength = out[2].i;
  *colmin = schema_db.full_server ? out[3].i : 0;
  return 0;
}

int get_blob_space(int tabid, int colno, std::string& space, std::string& type) {
  cat_vars out{cat_out_name(), cat_out_name(8)};
  if (cat_select_into(
          " select spacename , type from quelmara . sysblobs where tabid = ? and colno = ?",
          {cat_var::integer(tabid), cat_var::integer(colno)}, &out) != 0)
    return report();
  space = out[0].text;
  type = out[1].text;
  return 0;
}

int type_text(int coltype, int collength, int colmin, std::string& out, int tabid, int colno) {
  int l = collength;
  // The length word packs two bytes. For a decimal the high byte is the precision and the low byte
  // the scale: 4098 is 16 * 256 + 2 and gives decimal(16,2).
  int p = (l >> 8) & 0xff;
  int s = l & 0xff;
  char b[96];
  // Only the low five bits name the type; higher bits are ignored, so 258 is read as 2, an
  // integer.
  switch (coltype & 0x1f) {
    case 0: snprintf(b, sizeof b, "char(%d)", l); break;
    case 1: snprintf(b, sizeof b, "smallint"); break;
    case 2: snprintf(b, sizeof b, "integer"); break;
    case 3: snprintf(b, sizeof b, "float"); break;
    case 4: snprintf(b, sizeof b, "smallfloat"); break;
    case 6: snprintf(b, sizeof b, "serial"); break;
    case 7: snprintf(b, sizeof b, "date"); break;
    case 15: snprintf(b, sizeof b, "nchar(%d)", l); break;
    case 5:
    case 8: {
      const char* word = (coltype & 0x1f) == 5 ? "decimal" : "money";
      // A scale byte of 255 means no scale was given: 4351 is 16 * 256 + 255 and gives
      // decimal(16).
      if (s == 255) snprintf(b, sizeof b, "%s(%d)", word, p);
      else snprintf(b, sizeof b, "%s(%d,%d)", word, p, s);
      break;
    }
    case 10:
    case 14: {
      int kind = coltype & 0x1f;
      out = std::string(kind == 10 ? "datetime" : "interval") + " " + qualifier_text(kind, l);
      return 0;
    }
    case 13:
    case 16: {
      const char* word = (coltype & 0x1f) == 13 ? "varchar" : "nvarchar";
      // Here the low byte is the maximum and the high byte the minimum: 2600 is 10 * 256 + 40 and
      // gives varchar(40,10), while 40 gives varchar(40).
      if (l & 0xff00) snprintf(b, sizeof b, "%s(%d,%d)", word, s, p);
      else snprintf(b, sizeof b, "%s(%d)", word, l);
      break;
    }
    case 11:
    case 12: {
      out = (coltype & 0x1f) == 11 ? "byte" : "text";
      // The space is looked up only for a positive colmin. This is the one case that uses tabid
      // and colno, and the one that can fail.
      if (colmin > 0) {
        std::string space, type;
        if (get_blob_space(tabid, colno, space, type) != 0) return -1;
        std::string quoted;
        if (sql_name(space, &quoted) != 0) return -1;
        out += " in " + quoted;
      }
      return 0;
    }
    default: snprintf(b, sizeof b, "(BAD)"); break;
  }
  out = b;
  return 0;
}

int read_columns(int tabid, std::vector<column_info>& out) {
  out.clear();
  std::string text = schema_db.full_server ? "select colno, colname, coltype, collength, colmin"
                                           : "select colno, colname, coltype, collength";
  text += " from quelmara.syscolumns where tabid = " + std::to_string(tabid) + " order by colno;";
  cat_vars shape{cat_out_int(), cat_out_name(), cat_out_int(), cat_out_int()};
  // The shape grows under the same condition as the select list above, so the cells and the
  // selected columns stay paired.
  if (schema_db.full_server) shape.push_back(cat_out_int());
  int rc = cat_each_row("colsget", "colscur", text, shape, [&out](const cat_vars& r) {
    column_info c;
    c.colno = r[0].i;
    c.name = r[1].text;
    c.coltype = r[2].i;
    c.collength = r[3].i;
    c.colmin = r.size() > 4 ? r[4].i : 0;
    out.push_back(c);
    // Returning 0 keeps the row count at 0; only a negative result matters here, since the rows
    // are collected in out.
    return 0;
  });
  return rc < 0 ? -1 : 0;
}

// Reads all defaults of a table in one pass. A column without a default gets no entry, so a caller
// looks it up with find rather than expecting each column to be present.
int read_defaults(int tabid, std::map<int, column_default>& out) {
  out.clear();
  std::string text = "select colno, type, default from quelmara.sysdefaults where tabid = " +
                     std::to_string(tabid) + " order by colno;";
  int rc = cat_each_row("defsget", "defscur", text,
                        {cat_out_int(), cat_out_name(8), cat_out_text(CAT_DEFAULT_WIDTH)},
                        [&out](const cat_vars& r) {
                          // A column's first default row counts, as for a
                          // singleton select.
                          out.emplace(r[0].i, column_default{r[1].text, r[2].text});
                          return 0;
                        });
  return rc < 0 ? -1 : 0;
}

// Returns 1 with both texts set, 0 when the column has no default, and -1 after a reported error.
// In the last two cases deftype and deftext are left alone.
int getdefinf(int tabid, int colno, std::string& deftype, std::string& deftext) {
  cat_vars out{cat_out_name(8), cat_out_text(CAT_DEFAULT_WIDTH)};
  int rc = cat_execute("definfo", {cat_var::integer(colno), cat_var::integer(tabid)}, &out);
  if (rc == 100) return 0;
  if (rc != 0) return report();
  deftype = out[0].text;
  deftext = out[1].text;
  return 1;
}

int blddef(int coltype, int collength, int, const std::string& deftype, const std::string& deftext,
           std::string& out) {
  // Only the first letter of deftype is looked at. U, N, T and S stand for fixed keywords and need
  // neither the column type nor the stored text.
  char t = deftype.empty() ? ' ' : deftype[0];
  switch (t) {
    case 'U': out = " #default# user"; return 0;
    case 'N': out = " #default# null"; return 0;
    case 'T': out = " #default# today"; return 0;
    case 'S': out = " #default# sitename"; return 0;
    default: break;
  }
  out = " #default# ";
  int type = coltype & 0x1f;
  switch (type) {
    case 0:
    case 13:
    case 15:
    // A character default is kept whole apart from its trailing blanks: default_value_part would
    // cut "New York" down to "York".
    case 16: out += "'" + sql_lit(rtrim(deftext)) + "'"; break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8: out += default_value_part(deftext); break;
    case 7: out += " '" + default_value_part(deftext) + "'"; break;
    case 10:
    case 14: {
      std::string q = qualifier_text(type, collength);
      if (t == 'C') {
        // Assigned, not appended: a current default has no literal, so the text is built again
        // from the start.
        out = " #default# current " + q;
      } else {
        out += std::string(" ") + (type == 10 ? "datetime" : "interval") + " (" +
               default_value_part(deftext) + ") " + q;
      }
      break;
    }
    default: break;
  }
  return 0;
}

// Returns 0 when the name has the generated form and 1 when it does not, so a nonzero result means
// the name has to be written out. For type 'P', tabid 104 and constrid 7 the generated name is
// u104_7. An unknown constraint type counts as not generated.
int is_generated_constraint_name(const std::string& name, int constrid, char constrtype,
                                 int tabid) {
  char letter;
  switch (constrtype) {
    case 'C': letter = 'c'; break;
    case 'N': letter = 'n'; break;
    case 'P':
    case 'U': letter = 'u'; break;
    case 'R': letter = 'r'; break;
    default: return 1;
  }
  char b[48];
  snprintf(b, sizeof b, "%c%d_%d", letter, tabid, constrid);
  return name == b ? 0 : 1;
}

int bldnotnull(int tabid, int colno) {
  cat_vars out{cat_out_name(), cat_out_name(), cat_out_int(), cat_out_name(8)};
  if (cat_execute("bldnull",
                  {cat_var::integer(tabid), cat_var::integer(tabid), cat_var::integer(colno)},
                  &out) != 0)
    return report();
  std::string owner = out[0].text, name = out[1].text;
  int constrid = out[2].i;
  if (stmt_append(" not null ") != 0) return -1;
  // A generated name holds the table and constraint numbers of this database, so it is left out;
  // other names get a constraint clause with their owner.
  if (is_generated_constraint_name(name, constrid, 'N', tabid) != 0) {
    std::string quoted;
    if (sql_name(name, &quoted) != 0) return -1;
    if (stmt_append(("constraint " + sql_owner(owner) + "." + quoted).c_str()) != 0) return -1;
  }
  // Runs for generated names as well, and its result becomes the result of the whole function.
  return objstate(name, owner, 'C');
}

// Appends exactly n columns to out: "ab" with n = 5 and fill '_' gives "ab___". With n at 0 or
// below nothing is added.
void text_fit_columns(const char* text, int length, std::string& out, char fill, int n) {
  std::string field(static_cast<size_t>(n > 0 ? n : 0), fill);
  schema_layout::span s{text, static_cast<size_t>(length)};
  int col = 0;
  size_t i = 0;
  while (i < s.n && text[i] != '\0' && col < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      field[static_cast<size_t>(col++)] = static_cast<char>(c);
      i++;
      continue;
    }
    size_t len = schema_layout::char_len(s, i);
    int w = schema_layout::char_width(s, i);
    // A character that would cross the edge is dropped whole and its columns keep the fill: at
    // column 4 of 5, a character two columns wide does not fit.
    if (col + w > n) break;
    // A multibyte character is replaced by one 'A' for each column it takes up, so the field stays
    // ASCII and keeps its width.
    for (int k = 0; k < w; k++) field[static_cast<size_t>(col++)] = 'A';
    i += len;
  }
  out += field;
}

void unload_file_name(const std::string& name, int tabid, std::string& out) {
  size_t start = out.size();
  char digits[16];
  snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(tabid));
  // Number and name part share ten places. Tabid 104 gives "00104" and leaves 5, so "customer"
  // becomes "custo00104"; tabid 1234567 leaves 3.
  int room = 10 - static_cast<int>(std::string(digits).size());
  if (room < 0) room = 0;
  // Cut to the room, never inside a multibyte character.
  schema_layout::span s{name.data(), name.size()};
  size_t cut = 0;
  while (cut < s.n) {
    size_t len = schema_layout::char_len(s, cut);
    if (cut + len > static_cast<size_t>(room)) break;
    cut += len;
  }
  if (loc_8bit_fsys()) {
    // No conversion object to the file system's code set is loaded here:
    // the cut name bytes stand as they are, the rest of the room is '_'.
    std::string field(static_cast<size_t>(room), '_');
    // cut is never more than room, so the field keeps its length: "ab" in a room of 5 becomes
    // "ab___".
    field.replace(0, cut, name, 0, cut);
    out += field;
  } else {
    text_fit_columns(name.data(), static_cast<int>(cut), out, '_', room);
  }
  out += digits;
  // The base names a file inside the export directory: separators, a
  // drive colon and a leading '.' become '_', in the schema's comment as in
  // the file the export writes.
  for (size_t i = start; i < out.size(); i++) {
    if (out[i] == '/' || out[i] == '\\' || out[i] == ':') out[i] = '_';
  }
  if (out.size() > start && out[start] == '.') out[start] = '_';
}
