// The record reader's state and its character level: whole characters of
// the client code set from the get-character function, the held character
// of a hex escape, hex digit pairs, row-buffer growth that keeps earlier
// cells valid, and the checks at the end of a record and of a table.
#include "tools/tqrestore/unl_reader.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tools/tqrestore/imp_grow.h"
#include "tools/tqrestore/imp_hooks.h"

unl_reader unl_rd = {nullptr, 0, 0, '|', 0, 0, {0}, 0, 0, nullptr, 0, 0, unl_getc_file};

extern "C" void unl_reader_reset(void) {
  free(unl_rd.row);
  unl_rd = unl_reader{nullptr, 0, 0, '|', 0, 0, {0}, 0, 0, nullptr, 0, 0, unl_getc_file};
}

extern "C" void unl_begin_row(void) {
  unl_rd.row_pos = 0;
  unl_rd.pending = 0;
  unl_rd.held_len = 0;
}

namespace {

int mode_of(FILE* file) { return file != nullptr ? 1 : 2; }

}  // namespace

// One whole character into out (terminated), its length in *len; a NUL
// byte read gives an empty character.
int unl_read_char_len(FILE* file, char* out, int mode, int* len) {
  int max = imp_char_max();
  memset(out, 0, static_cast<size_t>(max) + 1);
  *len = 0;
  int n = 0;
  for (;;) {
    int b = 0;
    int rc = unl_rd.getc_fn(file, &b, mode);
    if (rc != 1) return rc;
    unsigned char byte = static_cast<unsigned char>(b & 0xff);
    if (byte == 0) {
      if (n == 0) return 1;  // not stored: the character comes out empty
      return 0;              // a NUL inside a character forms none
    }
    out[n++] = static_cast<char>(byte);
    if (max == 1) {
      *len = 1;
      return 1;
    }
    int l = imp_chars()->char_len(reinterpret_cast<const unsigned char*>(out), static_cast<size_t>(n));
    if (l == n) {
      *len = n;
      return 1;
    }
    if (n >= max) {
      memset(out, 0, static_cast<size_t>(max) + 1);
      return 0;  // no character within the longest length
    }
  }
}

extern "C" int unl_read_char(FILE* file, char* out, int mode) {
  int len = 0;
  return unl_read_char_len(file, out, mode, &len);
}

extern "C" int unl_take_pending(char* out, char* held, int* pending) {
  int n = unl_rd.held_len;
  if (held != unl_rd.held) n = static_cast<int>(strlen(held));
  memcpy(out, held, static_cast<size_t>(n));
  out[n] = '\0';
  *pending = 0;
  return n;
}

namespace {

struct hex_map {
  signed char v[256];
  constexpr hex_map() : v() {
    for (int i = 0; i < 256; i++) v[i] = -1;
    for (int i = 0; i < 10; i++) v['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; i++) {
      v['A' + i] = static_cast<signed char>(10 + i);
      v['a' + i] = static_cast<signed char>(10 + i);
    }
  }
};
constexpr hex_map hex;

}  // namespace

int unl_hex_value(int c) { return hex.v[c & 0xff]; }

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
  return unl_read_char_len(file, ch, mode_of(file), &len) == 1 && len == 1 && ch[0] == '\n';
}

extern "C" int unl_skip_line(FILE* file) {
  for (;;) {
    int b = 0;
    if (unl_rd.getc_fn(file, &b, mode_of(file)) != 1) return -1;
    if ((b & 0xff) == '\n') return 0;
  }
}

extern "C" int unl_at_end_of_data(FILE* file) {
  if (!unl_rd.tape_mode || file != nullptr) {
    int b = 0;
    return unl_rd.getc_fn(file, &b, mode_of(file)) == 0;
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
  int c = getc(file);
  if (c == EOF) {
    *out = -1;
    return ferror(file) ? -1 : 0;
  }
  if (c == '\r') {
    int next = getc(file);
    if (next == '\n') c = '\n';
    else if (next != EOF) ungetc(next, file);
  }
  *out = c;
  return 1;
}
