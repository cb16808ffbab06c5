// Reading the schema statement by statement.  A statement ends at a line
// whose last non-blank character is ';' or '}' (or a "***" marker), except
// inside trigger texts, optimizer hints and procedure bodies, which run on
// to their own end.
#include "tools/tqrestore/imp_statement.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <ctype.h>

#include <vector>

#include "base/ident.h"
#include "tools/tqrestore/imp_grow.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/sqltext.h"
#include "tools/tqrestore/unl_reader.h"

imp_statement_buffer imp_stmt = {nullptr, 0, 0};
imp_schema_source imp_schema = {nullptr, 0, 0};

namespace {

char line_buf[IMP_LINE_SIZE];
bool at_end = false;  // the last call handed over the final statement

const unsigned char* u(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

bool is_blank_char(const char* p, int len) { return imp_chars()->is_space(u(p), len) != 0; }

// Offset of the last non-blank character of the n bytes at p, or -1.
int last_nonblank(const char* p, int n, std::vector<int>* starts, int base) {
  int last = -1;
  for (int i = 0; i < n;) {
    int len = imp_char_step(p + i, static_cast<size_t>(n - i));
    if (starts != nullptr) starts->push_back(base + i);
    if (!is_blank_char(p + i, len)) last = i;
    i += len;
  }
  return last;
}

// Where a scan of the statement text stands: in plain text, a quoted
// string or name, or a comment.  Kept across the lines of a statement so
// that a ';' at the end of a line inside a string does not end it.
enum scan_mode { SCAN_TEXT, SCAN_SINGLE, SCAN_DOUBLE, SCAN_BRACE, SCAN_DASHES };

scan_mode scan_text(scan_mode m, const char* p, int n) {
  for (int i = 0; i < n;) {
    char c = p[i];
    int len = imp_char_step(p + i, static_cast<size_t>(n - i));
    switch (m) {
      case SCAN_TEXT:
        if (c == '\'') m = SCAN_SINGLE;
        else if (c == '"') m = SCAN_DOUBLE;
        else if (c == '{') m = SCAN_BRACE;
        else if (c == '-' && i + 1 < n && p[i + 1] == '-') m = SCAN_DASHES;
        break;
      case SCAN_SINGLE:
        if (c == '\'') m = SCAN_TEXT;  // a doubled quote closes and opens again
        break;
      case SCAN_DOUBLE:
        if (c == '"') m = SCAN_TEXT;
        break;
      case SCAN_BRACE:
        if (c == '}') m = SCAN_TEXT;
        break;
      case SCAN_DASHES:
        if (c == '\n') m = SCAN_TEXT;
        break;
    }
    i += len;
  }
  return m;
}

bool ends_with_marker(const char* s, int e) { return e >= 4 && strncmp(s + e - 2, "***", 3) == 0; }

bool word_follows(const char* p, const char* word) {
  size_t n = strlen(word);
  if (strncasecmp(p, word, n) != 0) return false;
  unsigned char c = static_cast<unsigned char>(p[n]);
  return !(c == '_' || (c < 0x80 && isalnum(c)));
}

bool valid_text(const char* s, int n) {
  if (imp_char_max() == 1) return true;
  for (int i = 0; i < n;) {
    int len = imp_chars()->char_len(u(s + i), static_cast<size_t>(n - i));
    if (len < 1) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" void imp_statement_reset(void) {
  free(imp_stmt.text);
  imp_stmt = imp_statement_buffer{nullptr, 0, 0};
  at_end = false;
}

extern "C" int imp_read_line(char* buffer, int mode) {
  if (mode == 1) {
    if (imp_schema.schema == nullptr || fgets(buffer, IMP_LINE_SIZE, imp_schema.schema) == nullptr)
      return -1;
    size_t n = strlen(buffer);
    if (n >= 2 && buffer[n - 2] == '\r' && buffer[n - 1] == '\n') {
      buffer[n - 2] = '\n';
      buffer[n - 1] = '\0';
    }
    return 0;
  }
  int n = 0;
  while (n < IMP_LINE_SIZE - 1) {
    int b = 0;
    if (unl_rd.getc_fn(nullptr, &b, 2) != 1) return -1;
    buffer[n++] = static_cast<char>(b & 0xff);
    if ((b & 0xff) == '\n') break;
  }
  buffer[n] = '\0';
  return 0;
}

extern "C" int imp_read_statement(void) {
  int mode = imp_schema.tape_mode && !imp_schema.schema_file ? 2 : 1;
  memset(line_buf, 0, sizeof line_buf);
  imp_stmt.length = 0;
  if (imp_stmt.text != nullptr) imp_stmt.text[0] = '\0';
  if (at_end) {
    // The final statement went out with the last call: now the end.
    imp_statement_reset();
    return 0;
  }
  int proc = 0;
  int e = -1;               // offset of the statement's last non-blank character
  std::vector<int> starts;  // character starts of the statement
  bool complete = false;
  scan_mode scan = SCAN_TEXT;  // at the end of the statement's last non-blank character
  int scanned = 0;             // bytes of the statement scanned so far

  for (;;) {
    if (imp_read_line(line_buf, mode) != 0) break;
    imp_echo(line_buf);
    int n = static_cast<int>(strlen(line_buf));
    if (n == 0) continue;  // a NUL at the start of a line holds nothing
    int last = last_nonblank(line_buf, n, nullptr, 0);
    if (last <= 0 && imp_stmt.length == 0) continue;

    // Trailing blanks (0x20) of a line go; its newline stays.  A piece of a
    // line longer than the buffer goes on in the next read, so it keeps its
    // blanks, and so does a line whose end lies inside a quoted literal or
    // name: nothing inside a literal is cut or squeezed.
    bool newline = line_buf[n - 1] == '\n';
    int body = newline ? n - 1 : n;
    int cut = body;
    bool continues = !newline && n >= IMP_LINE_SIZE - 1;
    scan_mode at_line_end =
        scan_text(scan_text(scan, imp_stmt.text == nullptr ? "" : imp_stmt.text + scanned,
                            imp_stmt.length - scanned),
                  line_buf, body);
    bool in_literal = at_line_end == SCAN_SINGLE || at_line_end == SCAN_DOUBLE;
    if (!continues && !in_literal) {
      while (cut > 0 && line_buf[cut - 1] == ' ') cut--;
    }
    if (newline) line_buf[cut++] = '\n';
    line_buf[cut] = '\0';

    if (imp_grow_buffer(&imp_stmt.text, imp_stmt.length + cut + 1, &imp_stmt.capacity,
                        IMP_STMT_STEP) < 0)
      return -1;
    int base = imp_stmt.length;
    memcpy(imp_stmt.text + base, line_buf, static_cast<size_t>(cut) + 1);
    imp_stmt.length += cut;
    int lnb = last_nonblank(imp_stmt.text + base, cut, &starts, base);
    if (lnb >= 0) e = base + lnb;
    if (e < 0) continue;

    const char* s = imp_stmt.text;
    char ec = s[e];
    scan = scan_text(scan, s + scanned, e + 1 - scanned);
    scanned = e + 1;
    // An end character inside a quoted string or name ends nothing.
    if (scan == SCAN_SINGLE || scan == SCAN_DOUBLE) continue;
    bool marker = ends_with_marker(s, e);
    if ((ec == '}' || marker) && strncmp(s, "create trigger", 14) == 0) continue;
    if (ec == '}') {
      bool hint = false;
      for (int i = 0; i + 1 < e; i++)
        if (s[i] == '{' && s[i + 1] == '+') {
          hint = true;
          break;
        }
      if (hint) continue;
    }
    if (!(ec == ';' || ec == '}' || marker)) continue;

    if (proc == 0) {
      proc = sqltext_procedure_complete(s, e + 1);
      if (proc == 0) {
        complete = true;
        break;
      }
      continue;
    }
    // Inside a procedure: look back from the end for the place where the
    // definition may have ended, and recompute the state there.
    bool in_comment = false;
    int i = static_cast<int>(starts.size()) - 1;
    while (i >= 0 && starts[static_cast<size_t>(i)] >= e) i--;
    for (i--; i >= 0; i--) {
      int at = starts[static_cast<size_t>(i)];
      char c = s[at];
      if (in_comment) {
        if (c == '{') in_comment = false;
        continue;
      }
      if (c == '}') {
        in_comment = true;
        continue;
      }
      if (c == ';') {
        const char* p = s + at + 1;
        sql_skip_comments(&p);
        if (word_follows(p, "end") || *p == ';') {
          proc = sqltext_procedure_complete(s, e + 1);
          break;
        }
      } else if (c == ' ' && s[at + 1] != ' ') {
        const char* p = s + at + 1;
        if (word_follows(p, "listing") || word_follows(p, "document") || word_follows(p, "with")) {
          proc = sqltext_procedure_complete(s, e + 1);
          break;
        }
      }
    }
    // The definition ended on this line: the statement ends here, so a
    // comment on the next line is a statement of its own, never glued on.
    if (proc == 0) {
      complete = true;
      break;
    }
  }

  if (!complete) {
    if (mode == 2) return -1;
    if (imp_schema.schema == nullptr || ferror(imp_schema.schema) || !feof(imp_schema.schema))
      return -1;
    if (e < 0) {  // nothing but blank lines: the end of the schema
      imp_statement_reset();
      return 0;
    }
    // A last statement without its end still goes to the schema loop; the
    // next call reports the end.
    at_end = true;
  }
  int len = e + 1;
  imp_stmt.text[len] = '\0';
  imp_stmt.length = len;
  if (!valid_text(imp_stmt.text, len)) {
    imp_report_error(21261);
    return -1;
  }
  return 0;
}
