// The record reader's state and its character level: whole characters of
// the client code set from the get-character function (or straight from a
// data file), the held character of a hex escape, hex digit pairs,
// row-buffer growth that keeps earlier cells valid, and the checks at the
// end of a record and of a table.
#include "base/hex_digits.h"
#include "tools/tqrestore/unl_reader.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/locale_setup.h"
#include "tools/tqrestore/imp_grow.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/unl_bytes.h"

namespace {

constexpr unl_reader initial() {
  unl_reader r{};
  r.delimiter = '|';
  r.getc_fn = unl_getc_file;
  r.direct_files = 1;
  return r;
}

}  // namespace

unl_reader unl_rd = initial();

extern "C" void unl_reader_reset(void) {
  free(unl_rd.row);
  unl_rd = initial();
}

extern "C" void unl_begin_row(void) {
  unl_rd.row_pos = 0;
  unl_rd.pending = 0;
  unl_rd.held_len = 0;
  unl_rd.poll_countdown = 0;  // the row's first byte polls the interrupt flag
  if (unl_rd.char_max <= 0 || unl_rd.chars_seen != imp_chars() ||
      unl_rd.locale_seen != loc_client_locale())
    unl_refresh_chars();
}

void unl_refresh_chars(void) {
  const imp_char_ops* ops = imp_chars();
  unl_rd.chars_seen = ops;
  unl_rd.locale_seen = loc_client_locale();
  unl_rd.char_max = imp_char_max();
  int single = 1;
  for (int b = 1; b < 0x80 && single && unl_rd.char_max > 1; b++) {
    unsigned char c = static_cast<unsigned char>(b);
    if (ops->char_len(&c, 1) != 1) single = 0;
  }
  unl_rd.ascii_single = single;
  memset(unl_rd.known_pairs, 0, sizeof unl_rd.known_pairs);
  unl_refresh_plain();
}

void unl_refresh_plain(void) {
  unl_rd.plain_delimiter = unl_rd.delimiter;
  for (int b = 0; b < 256; b++) {
    bool one = unl_rd.char_max == 1 || (b < 0x80 && unl_rd.ascii_single);
    unl_rd.plain[b] = one && b != 0 && b != unl_rd.delimiter && b != '\\' && b != '\r' && b != '\n';
    unl_rd.escaped_plain[b] = one && b != 0 && b != '\r';
  }
  int d = unl_rd.delimiter;
  unl_rd.plain_high = unl_rd.char_max == 1;
  unl_rd.plain_wide = (unl_rd.char_max == 1 || unl_rd.ascii_single) && d >= 0 && d < 256;
  unl_rd.plain_escapes = d >= 0 && d < 256 && unl_rd.escaped_plain[d] && d != '\\' && d != '\n';
}

int unl_finish_char(FILE* file, int mode, char* out, int* len, unsigned char first) {
  int max = unl_rd.char_max;
  memset(out, 0, static_cast<size_t>(max) + 1);
  int n = 0;
  out[n++] = static_cast<char>(first);
  for (;;) {
    int l =
        imp_chars()->char_len(reinterpret_cast<const unsigned char*>(out), static_cast<size_t>(n));
    if (l == n) {
      *len = n;
      return 1;
    }
    if (n >= max) {
      memset(out, 0, static_cast<size_t>(max) + 1);
      return 0;  // no character within the longest length
    }
    int b = 0;
    int rc = unl_next_byte(file, mode, &b);
    if (rc != 1) return rc;
    unsigned char byte = static_cast<unsigned char>(b & 0xff);
    if (byte == 0) return 0;  // a NUL inside a character forms none
    out[n++] = static_cast<char>(byte);
  }
}

// One whole character into out (terminated), its length in *len; a NUL
// byte read gives an empty character.
int unl_read_char_len(FILE* file, char* out, int mode, int* len) {
  return unl_next_char(file, mode, out, len);
}

extern "C" int unl_read_char(FILE* file, char* out, int mode) {
  if (unl_rd.char_max <= 0) unl_refresh_chars();
  memset(out, 0, static_cast<size_t>(unl_rd.char_max) + 1);
  int len = 0;
  return unl_next_char(file, mode, out, &len);
}

extern "C" int unl_take_pending(char* out, char* held, int* pending) {
  int n = unl_rd.held_len;
  if (held != unl_rd.held) n = static_cast<int>(strlen(held));
  memcpy(out, held, static_cast<size_t>(n));
  out[n] = '\0';
  *pending = 0;
  return n;
}

int unl_hex_value(int c) { return tq_hex_value(c & 0xff); }

extern "C" int unl_hex_byte(int hi, int lo) {
  int h = unl_hex_value(hi), l = unl_hex_value(lo);
  return ((h < 0 ? 0 : h) << 4) | (l < 0 ? 0 : l);
}

extern "C" int unl_grow_row_buffer(int n, unl_cell* current, unl_cell* first) {
  if (n < 0 || unl_rd.row_pos > IMP_BUFFER_MAX - n) {
    imp_report_error(19003);
    return -1;
  }
  uintptr_t old = reinterpret_cast<uintptr_t>(unl_rd.row);
  int rc = imp_grow_buffer(&unl_rd.row, unl_rd.row_pos + n, &unl_rd.row_capacity, UNL_ROW_STEP);
  if (rc < 0) return -1;
  uintptr_t now = reinterpret_cast<uintptr_t>(unl_rd.row);
  if (rc == 0 || old == 0 || old == now || first == nullptr || current == nullptr) return 0;
  // The buffer moved: every cell read so far in the row follows it.
  for (unl_cell* c = first; c <= current; c++) {
    uintptr_t d = reinterpret_cast<uintptr_t>(c->data);
    if (c->data == nullptr || d < old || d > old + static_cast<uintptr_t>(unl_rd.row_pos)) continue;
    c->data = unl_rd.row + (d - old);
    int t = c->type & UNL_TYPE_MASK;
    if (c < current && (t == UNL_SQL_BYTE || t == UNL_SQL_TEXT)) {
      blob_temp_cell* tc = reinterpret_cast<blob_temp_cell*>(c->data);
      tc->locator.user_data = tc->name;
    }
  }
  return 0;
}

extern "C" int unl_expect_newline(FILE* file) {
  char ch[UNL_CHAR_ROOM];
  int len = 0;
  if (unl_rd.pending) {
    unl_rd.pending = 0;
    return unl_rd.held_len == 1 && unl_rd.held[0] == '\n';
  }
  return unl_next_char(file, unl_mode_of(file), ch, &len) == 1 && len == 1 && ch[0] == '\n';
}

extern "C" int unl_skip_line(FILE* file) {
  for (;;) {
    int b = 0;
    if (unl_next_byte(file, unl_mode_of(file), &b) != 1) return -1;
    if ((b & 0xff) == '\n') return 0;
  }
}

extern "C" int unl_at_end_of_data(FILE* file) {
  if (!unl_rd.tape_mode || file != nullptr) {
    int b = 0;
    return unl_next_byte(file, unl_mode_of(file), &b) == 0;
  }
  // Tape stream: the next line is the end-of-table marker.
  char line[1024];
  int n = 0;
  for (;;) {
    int b = 0;
    if (unl_rd.getc_fn(nullptr, &b, 2) != 1) return 0;
    char c = static_cast<char>(b & 0xff);
    if (c == '\n') break;
    if (n < static_cast<int>(sizeof line) - 1) line[n++] = c;
  }
  line[n] = '\0';
  char echo[1100];
  snprintf(echo, sizeof echo, "%s\n", line);
  imp_echo(echo);
  return line[0] == '*';
}

extern "C" void unl_remove_blob_temps(unl_cell* cells, int count) {
  uintptr_t base = reinterpret_cast<uintptr_t>(unl_rd.row);
  for (int i = 0; i < count; i++) {
    int t = cells[i].type & UNL_TYPE_MASK;
    if (t != UNL_SQL_BYTE && t != UNL_SQL_TEXT) continue;
    // Only a temp cell that this row placed in the row buffer names a file.
    uintptr_t d = reinterpret_cast<uintptr_t>(cells[i].data);
    if (base == 0 || cells[i].data == nullptr || d < base ||
        d + sizeof(blob_temp_cell) > base + static_cast<uintptr_t>(unl_rd.row_pos))
      continue;
    blob_temp_cell* tc = reinterpret_cast<blob_temp_cell*>(cells[i].data);
    if (memchr(tc->name, '\0', sizeof tc->name) == nullptr || tc->name[0] == '\0') continue;
    remove(tc->name);
    tc->name[0] = '\0';
  }
}

extern "C" int unl_getc_file(FILE* file, int* out, int mode) {
  if (imp_poll_interrupt() != 0) return -1;
  if (mode != 1 || file == nullptr) return -1;
  return unl_file_byte(file, out);
}
