// Statement cutting, the multibyte text of each statement and the report of
// a statement that does not parse.
#include "tools/tqbulk/ld_reader.h"

#include <stdio.h>
#include <string.h>

#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_parser.h"
#include "tools/tqbulk/ld_runtime_text.h"
#include "tools/tqbulk/ld_settings.h"

namespace {

// Set to 1 at the start of each stream and cleared by the first character that is neither blank
// nor part of a comment between statements.
int no_statement = 1;

int next_byte(ld_cmd_source* src) {
  // Bytes put back by ld_cmd_getc come before new bytes of the file, in their file order.
  if (src->nback > 0) {
    int c = src->back[0];
    memmove(src->back, src->back + 1, static_cast<size_t>(src->nback - 1));
    src->nback--;
    return c;
  }
  return cv_getc_input(src->file);
}

void count_byte(int c, int* line, int* column, long* bytes) {
  (*bytes)++;
  if (c == '\n') {
    (*line)++;
    *column = 0;
  } else {
    (*column)++;
  }
}

bool is_blank(long wc) {
  return wc == ' ' || wc == '\t' || wc == '\n' || wc == '\r' || wc == '\f' || wc == '\v';
}

// Wide statement text to multibyte text; false when it needs more than
// `cap` - 1 bytes.
bool to_multibyte(const cx_wchar* wide, int n, char* out, int cap, int* outlen) {
  const ld_charset* cs = ld_client_charset();
  int len = 0;
  for (int i = 0; i < n; i++) {
    unsigned char bytes[4];
    int m = cs->wctomb(wide[i], bytes);
    if (m <= 0) {  // cannot happen for characters the reader formed
      bytes[0] = ' ';
      m = 1;
    }
    // One byte stays free for the terminator: with the caller's 4097-byte buffer, 4096 bytes still
    // fit.
    if (len + m > cap - 1) return false;
    memcpy(out + len, bytes, static_cast<size_t>(m));
    len += m;
  }
  out[len] = '\0';
  *outlen = len;
  return true;
}

int failed_statements = 0;

// Returns only under the syntax-only option, and the caller then goes on with the next statement.
void report_failed_statement(const char* text) {
  failed_statements++;
  const ld_host_hooks* h = ld_hooks();
  h->print_text("\n");
  h->print_text(text);
  h->print_text("\n");
  ld_message(16218, 0, nullptr, nullptr, nullptr);
  ld_message_int(16219, 2, ld_lexstate.error.line, ld_lexstate.error.column);
  fflush(stdout);
  if (!ld_config.syntax_only) {
    h->close_database();
    ld_exit(1);
  }
}

}  // namespace

extern "C" {

// Adds one byte at a time until the code set forms a character, and counts the bytes only then. A
// NUL character gives 0, which callers must keep apart from -1, the end.
long ld_cmd_getc(ld_cmd_source* src, int* line, int* column, long* bytes) {
  int c = next_byte(src);
  if (c < 0) return -1;
  const ld_charset* cs = ld_client_charset();
  if (cs->single_byte) {
    count_byte(c, line, column, bytes);
    return c;
  }
  unsigned char buf[4];
  int n = 0;
  buf[n++] = static_cast<unsigned char>(c);
  int max = cs->max_bytes < 1 ? 1 : (cs->max_bytes > 4 ? 4 : cs->max_bytes);
  for (;;) {
    cx_wchar wc;
    int r = cs->mbtowc(&wc, buf, n);
    if (r >= 0) {
      for (int i = 0; i < n; i++) count_byte(buf[i], line, column, bytes);
      return r == 0 ? 0 : static_cast<long>(wc);
    }
    if (r != LD_MB_INCOMPLETE || n >= max) break;
    int d = next_byte(src);
    if (d < 0) break;
    buf[n++] = static_cast<unsigned char>(d);
  }
  // No character: the first byte becomes a blank and the bytes after it are
  // read again, so that a line end after a stray lead byte stays a line end.
  count_byte(buf[0], line, column, bytes);
  // Goes from the last byte to the second, each put in front: of A B C, C goes in first, then B
  // before it, so B C is read next. These bytes are not counted yet; that happens when they are
  // read again.
  for (int i = n - 1; i >= 1 && src->nback < 4; i--) {
    memmove(src->back + 1, src->back, static_cast<size_t>(src->nback));
    src->back[0] = buf[i];
    src->nback++;
  }
  return ' ';
}

int ld_cmd_no_statement(void) { return no_statement; }

int ld_read_command_stream(FILE* file) {
  // Both buffers are static, so a nested call during ld_parse would overwrite the text that a
  // failure report prints.
  static cx_wchar wide[LD_STATEMENT_CHARS];
  static char text[LD_STATEMENT_BYTES + 1];
  ld_cmd_source src = {file, {0, 0, 0, 0}, 0};
  int line = 1, column = 0;
  long bytes = 0;
  no_statement = 1;
  long c = ld_cmd_getc(&src, &line, &column, &bytes);
  // Each round starts with c holding a character already read but not yet used.
  for (;;) {
    while (c >= 0 && is_blank(c)) c = ld_cmd_getc(&src, &line, &column, &bytes);
    if (c < 0) return 0;
    if (c == '{') {  // a comment between statements
      // The first '}' ends the comment, as braces do not nest.
      do c = ld_cmd_getc(&src, &line, &column, &bytes);
      while (c >= 0 && c != '}');
      if (c < 0) {
        ld_message(16205, 0, nullptr, nullptr, nullptr);
        return -1;
      }
      c = ld_cmd_getc(&src, &line, &column, &bytes);
      continue;
    }
    no_statement = 0;
    int n = 0;
    // While it is set, a ';' is plain text: 'a;b'; ends only at the second ';'. A doubled quote
    // closes and reopens at once, so it needs no rule of its own.
    long closer = 0;  // the character that ends the open quote or comment
    bool ended = false;
    while (c >= 0 && n < LD_STATEMENT_CHARS) {
      wide[n++] = static_cast<cx_wchar>(c);
      if (closer != 0) {
        if (c == closer) closer = 0;
      } else if (c == '{') {
        closer = '}';
      } else if (c == '\'' || c == '"') {
        closer = c;
      } else if (c == ';') {
        ended = true;
        break;
      }
      c = ld_cmd_getc(&src, &line, &column, &bytes);
    }
    if (ended) c = ld_cmd_getc(&src, &line, &column, &bytes);
    int len = 0;
    // A statement of exactly 4096 characters passes only if the last one is its ';'. A shorter
    // last statement that the file's end cuts off without a ';' is still parsed.
    if ((!ended && n == LD_STATEMENT_CHARS) || !to_multibyte(wide, n, text, sizeof text, &len)) {
      ld_message_int(16207, 0, 0, 0);
      return -1;
    }
    ld_lex_reset(text, len);
    if (ld_parse() != 0) report_failed_statement(text);
  }
}

int ld_cmd_failed_statements(void) { return failed_statements; }

int ld_read_command_file(const char* name) {
  // Reset here and not in ld_read_command_stream, so direct calls of that function add to the
  // count.
  failed_statements = 0;
  FILE* f = fopen(name, "r");
  if (f == nullptr) {
    ld_message(16209, 1, name, nullptr, nullptr);
    return -1;
  }
  // Closes the file on every return from the stream reader, failures included.
  struct closer {
    FILE* f;
    ~closer() { fclose(f); }
  } guard{f};
  return ld_read_command_stream(f);
}
}
