// Header comments of the schema file and the texts built from them.  The
// headers are parsed with the catalog texts that the export formatted them
// with: the fixed words around each value come from the text, the values
// are scanned with bounded conversions, and a name must have the form the
// export writes before it goes back into SQL.
#include "tools/tqrestore/imp_headers.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "base/msg.h"
#include "tools/tqrestore/imp_grow.h"
#include "tools/tqrestore/imp_statement.h"
#include "tools/tqrestore/sqltext.h"

namespace {

enum {
  MSG_TABLE_HEADER = 19112,
  MSG_UNLOAD_HEADER = 19113,
  MSG_DATABASE_HEADER = 19114,
  MSG_END_OF_SCHEMA = 19123,
  MSG_END_OF_EXPORT = 19124
};

std::string catalog_text(int msgno) {
  char text[132];
  if (msg_get(msgno, text, sizeof text) != 0) return "";
  return text;
}

std::string trim_line_end(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The text of msgno split at its "%s": what comes before and after it.
bool split_at_string(int msgno, std::string* before, std::string* after) {
  std::string t = catalog_text(msgno);
  size_t s = t.find("%s");
  if (s == std::string::npos || t.find("%s", s + 2) != std::string::npos) return false;
  *before = t.substr(0, s);
  *after = trim_line_end(t.substr(s + 2));
  return true;
}

// Scans text with format (int conversions only) and requires that nothing
// but blanks and line ends follow: the number of values converted, or -1.
int scan_ints(const std::string& text, const std::string& format, int* a, int* b, int* c) {
  int end = -1;
  std::string f = format + "%n";
  int wanted = 0;
  for (size_t i = 0; (i = format.find("%d", i)) != std::string::npos; i += 2) wanted++;
  // The position conversion takes the argument after the last value.
  int got = -1;
  switch (wanted) {
    case 1: got = sscanf(text.c_str(), f.c_str(), a, &end); break;
    case 2: got = sscanf(text.c_str(), f.c_str(), a, b, &end); break;
    case 3: got = sscanf(text.c_str(), f.c_str(), a, b, c, &end); break;
    default: return -1;
  }
  if (got != wanted || end < 0) return -1;
  for (size_t i = static_cast<size_t>(end); i < text.size(); i++) {
    if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t') return -1;
  }
  return got;
}

// The header as one line: the table layout may have broken a long header
// after a blank, so a line break with the indentation after it joins the
// text again (with one blank where none precedes it).
std::string one_line(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p == '\n' || *p == '\r') {
      while (p[1] == '\n' || p[1] == '\r' || p[1] == ' ' || p[1] == '\t') p++;
      if (!out.empty() && out.back() != ' ' && p[1] != '\0') out.push_back(' ');
      continue;
    }
    out.push_back(*p);
  }
  return out;
}

bool is_identifier_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// A name in double quotes at p (inner quotes doubled): its text into out,
// *end behind the closing quote.  false when it is not closed or too long.
bool take_quoted(const char* p, std::string* out, size_t max, const char** end) {
  if (*p != '"') return false;
  out->clear();
  for (p++; *p != '\0'; p++) {
    if (*p == '"') {
      if (p[1] != '"') {
        *end = p + 1;
        return !out->empty() && out->size() <= max;
      }
      p++;
    }
    out->push_back(*p);
  }
  return false;
}

std::string quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    q.push_back(c);
    if (c == '"') q.push_back('"');
  }
  return q + "\"";
}

bool copy_out(const std::string& s, char* out, size_t size) {
  if (out == nullptr || s.size() + 1 > size) return false;
  memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

extern "C" int imp_classify(const char* text) {
  if (text == nullptr || text[0] == '\0') return IMP_CLASS_END;
  std::string t = trim_line_end(text);
  if (t.empty() || t == trim_line_end(catalog_text(MSG_END_OF_SCHEMA)) ||
      t == trim_line_end(catalog_text(MSG_END_OF_EXPORT))) {
    return IMP_CLASS_END;
  }
  if (strncmp(text, "***", 3) == 0) return IMP_CLASS_TAPE_DATA;
  if (text[0] != '{') return IMP_CLASS_SQL;
  if (text[1] == '\0') return IMP_CLASS_COMMENT;
  switch (text[2]) {
    case 'D': return IMP_CLASS_DATABASE;
    case 'T': return IMP_CLASS_TABLE;
    case 'u': return IMP_CLASS_UNLOAD;
    case 'E': return IMP_CLASS_OPTICAL;
    default: return IMP_CLASS_COMMENT;
  }
}

extern "C" int imp_parse_database_header(const char* text, char* delimiter) {
  std::string before, after;
  if (text == nullptr || !split_at_string(MSG_DATABASE_HEADER, &before, &after)) return -1;
  std::string t = one_line(text);
  if (t.compare(0, before.size(), before) != 0) return -1;
  // The name runs to the first blank; the delimiter is the byte the rest
  // of the text puts after its fixed words.
  size_t name_end = t.find(' ', before.size());
  if (name_end == std::string::npos || name_end == before.size()) return -1;
  size_t conv = after.find("%c");
  if (conv == std::string::npos) return -1;
  std::string lead = after.substr(0, conv), tail = after.substr(conv + 2);
  std::string rest = t.substr(name_end);
  if (rest.compare(0, lead.size(), lead) != 0 || rest.size() <= lead.size()) return -1;
  char d = rest[lead.size()];
  if (trim_line_end(rest.substr(lead.size() + 1)) != trim_line_end(tail)) return -1;
  if (d == '\0' || d == '\n' || d == '\r' || d == '\\') return -1;
  *delimiter = d;
  return 0;
}

extern "C" int imp_split_owner_table(const char* text, char* owner, size_t owner_size, char* table,
                                     size_t table_size, char* name_out, size_t name_size) {
  if (owner && owner_size) owner[0] = '\0';
  if (table && table_size) table[0] = '\0';
  if (name_out && name_size) name_out[0] = '\0';
  if (text == nullptr) return -1;
  std::string o, t;
  const char* p = nullptr;
  if (!take_quoted(text, &o, IMP_OWNER_MAX, &p) || *p != '.') return -1;
  p++;
  std::string name;
  if (*p == '"') {
    const char* end = nullptr;
    if (!take_quoted(p, &t, IMP_TABLE_MAX, &end) || *end != '\0') return -1;
    name = quoted(o) + "." + quoted(t);
  } else {
    for (; *p != '\0'; p++) {
      if (!is_identifier_byte(static_cast<unsigned char>(*p))) return -1;
      t.push_back(*p);
    }
    if (t.empty() || t.size() > IMP_TABLE_MAX) return -1;
    name = quoted(o) + "." + t;
  }
  if (!copy_out(o, owner, owner_size) || !copy_out(t, table, table_size) ||
      !copy_out(name, name_out, name_size)) {
    return -1;
  }
  return 0;
}

extern "C" int imp_parse_table_header(const char* text, imp_table_header* out) {
  memset(out, 0, sizeof *out);
  std::string before, after;
  if (text == nullptr || !split_at_string(MSG_TABLE_HEADER, &before, &after)) return -1;
  std::string t = one_line(text);
  if (t.compare(0, before.size(), before) != 0) return -1;
  // The name ends where its quoted owner and its (possibly quoted) table
  // part end; the fixed words of the text follow.
  const char* p = t.c_str() + before.size();
  std::string o, name_part;
  const char* q = nullptr;
  if (!take_quoted(p, &o, IMP_OWNER_MAX, &q) || *q != '.') return -1;
  q++;
  if (*q == '"') {
    std::string ignored;
    if (!take_quoted(q, &ignored, IMP_TABLE_MAX, &q)) return -1;
  } else {
    while (is_identifier_byte(static_cast<unsigned char>(*q))) q++;
  }
  name_part.assign(p, static_cast<size_t>(q - p));
  if (imp_split_owner_table(name_part.c_str(), out->owner, sizeof out->owner, out->table,
                            sizeof out->table, out->name, sizeof out->name) != 0) {
    return -1;
  }
  std::string rest(q);
  // Without its last value (an older export) the index size is 0.
  int got = scan_ints(rest, after, &out->row_size, &out->columns, &out->index_size);
  if (got < 0) {
    size_t d1 = after.find("%d");
    size_t d2 = d1 == std::string::npos ? d1 : after.find("%d", d1 + 2);
    size_t d3 = d2 == std::string::npos ? d2 : after.find("%d", d2 + 2);
    if (d3 == std::string::npos) return -1;
    std::string shorter = after.substr(0, d2 + 2) + after.substr(d3 + 2);
    got = scan_ints(rest, shorter, &out->row_size, &out->columns, &out->index_size);
    if (got != 2) return -1;
    out->index_size = 0;
  }
  if (out->row_size < 0 || out->columns < 1 || out->index_size < 0) return -1;
  return 0;
}

extern "C" int imp_parse_unload_header(const char* text, char* file_name, size_t size, int* rows) {
  if (file_name && size) file_name[0] = '\0';
  std::string before, after;
  if (text == nullptr || !split_at_string(MSG_UNLOAD_HEADER, &before, &after)) return -1;
  std::string t = trim_line_end(one_line(text));
  if (t.compare(0, before.size(), before) != 0) return -1;
  size_t conv = after.find("%d");
  if (conv == std::string::npos) return -1;
  std::string words = after.substr(0, conv);  // " number of rows = "
  size_t at = t.rfind(words);
  if (at == std::string::npos || at < before.size()) return -1;
  std::string name = t.substr(before.size(), at - before.size());
  int n = -1, unused1 = 0, unused2 = 0;
  if (scan_ints(t.substr(at), after, &n, &unused1, &unused2) != 1 || n < 0) return -1;
  // A plain file name only: the import opens it inside the export
  // directory, so it must not lead anywhere else.
  if (name.empty() || name.size() > IMP_FILE_NAME_MAX || name[0] == '.' || name[0] == ' ' ||
      name.back() == ' ') {
    return -1;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return -1;
  }
  if (!copy_out(name, file_name, size)) return -1;
  *rows = n;
  return 0;
}

extern "C" void imp_extent_sizes(long long row_size, long long index_size, long long rows,
                                 int* extent, int* next) {
  long long per_row = row_size + index_size;
  if (per_row < 0) per_row = 0;
  if (rows < 0) rows = 0;
  long long e = 0;
  if (per_row != 0 && rows > LLONG_MAX / per_row) {
    e = INT_MAX;
  } else {
    e = per_row * rows / 1024;
  }
  if (e > INT_MAX) e = INT_MAX;
  if (e < 16) e = 16;
  long long n = e / 10;
  if (n < 16) n = 16;
  *extent = static_cast<int>(e);
  *next = static_cast<int>(n);
}

extern "C" int imp_add_extent_sizes(int row_size, int index_size, int rows) {
  char* text = imp_stmt.text;
  if (text == nullptr) return 0;
  const char* ext = sqltext_find_clause(text, "extent");
  const char* nxt = sqltext_find_clause(text, "next");
  bool has_extent = *ext != '\0' && *ext != ';';
  bool has_next = *nxt != '\0' && *nxt != ';';
  if (has_extent && has_next) return 0;
  int extent = 0, next = 0;
  imp_extent_sizes(row_size, index_size, rows, &extent, &next);
  char insert[64];
  int n = 0;
  if (!has_extent)
    n += snprintf(insert + n, sizeof insert - static_cast<size_t>(n), " extent size %d ", extent);
  if (!has_next)
    n += snprintf(insert + n, sizeof insert - static_cast<size_t>(n), " next size %d ", next);
  const char* at = has_next ? nxt : sqltext_find_clause(text, "lock");
  size_t offset = static_cast<size_t>(at - text);
  int length = static_cast<int>(strlen(text));
  if (imp_grow_buffer(&imp_stmt.text, length + n + 1, &imp_stmt.capacity, IMP_STMT_STEP) < 0) {
    return -1;
  }
  text = imp_stmt.text;
  memmove(text + offset + static_cast<size_t>(n), text + offset,
          static_cast<size_t>(length) - offset + 1);
  memcpy(text + offset, insert, static_cast<size_t>(n));
  imp_stmt.length = length + n;
  return 0;
}

extern "C" const char* imp_build_insert(const char* name, int columns, char* buffer, size_t size) {
  if (name == nullptr || buffer == nullptr || columns < 1) return nullptr;
  std::string s = "insert into ";
  s += name;
  s += " values (";
  for (int i = 1; i < columns; i++) s += "?, ";
  s += "? );";
  return copy_out(s, buffer, size) ? buffer : nullptr;
}
