// The record reader's field level: a character field with its backslash
// escapes, NULL and empty-value forms, and a BYTE or TEXT field held in
// memory or, when long, written to its temp file.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "base/hex_digits.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/unl_bytes.h"
#include "tools/tqrestore/unl_reader.h"
#include "tools/tqrestore/unl_stream.h"

int unl_hex_value(int c);

namespace {

int mode_of(FILE* file) { return unl_mode_of(file); }
int unl_read_char_len(FILE* file, char* out, int mode, int* len) {
  return unl_next_char(file, mode, out, len);
}

bool is_byte(const char* ch, int len, int b) {
  return len == 1 && static_cast<unsigned char>(ch[0]) == b;
}
bool is_hex_digit(const char* ch, int len) { return len == 1 && unl_hex_value(ch[0]) >= 0; }

// The bytes of p (room of them) that stand for themselves: plain bytes,
// and whole characters of several bytes that the stream holds complete
// (none of their bytes a NUL or a carriage return, which the byte-wise
// reading treats apart).
size_t plain_run(const unsigned char* p, size_t room) {
  unl_plain_set set;
  set.wide = unl_rd.plain_wide != 0;
  set.high_plain = unl_rd.plain_high != 0;
  set.delimiter = static_cast<unsigned char>(unl_rd.delimiter);
  size_t n = 0;
  for (;;) {
    n += unl_plain_prefix(p + n, room - n, unl_rd.plain, set);
    if (n >= room || p[n] < 0x80 || unl_rd.char_max <= 1 || p[n] == unl_rd.delimiter) return n;
    size_t avail = room - n;
    if (avail > static_cast<size_t>(unl_rd.char_max)) avail = static_cast<size_t>(unl_rd.char_max);
    unsigned pair = avail >= 2 ? (static_cast<unsigned>(p[n]) << 8) | p[n + 1] : 0;
    if (avail >= 2 && (unl_rd.known_pairs[pair >> 3] & (1u << (pair & 7))) != 0) {
      n += 2;
      continue;
    }
    int len = imp_chars()->char_len(p + n, avail);
    if (len < 1 || static_cast<size_t>(len) > avail) return n;
    for (int i = 1; i < len; i++) {
      if (p[n + static_cast<size_t>(i)] == 0 || p[n + static_cast<size_t>(i)] == '\r') return n;
    }
    if (len == 2) unl_rd.known_pairs[pair >> 3] |= static_cast<unsigned char>(1u << (pair & 7));
    n += static_cast<size_t>(len);
  }
}

// Appends n bytes and keeps room for the terminator; the buffer grows only
// when they do not fit.
inline int append(const char* bytes, int n, unl_cell* cell, unl_cell* first) {
  if (unl_rd.row == nullptr || unl_rd.row_pos + n + 1 > unl_rd.row_capacity) {
    if (unl_grow_row_buffer(n + 1, cell, first) != 0) return -1;
  }
  char* at = unl_rd.row + unl_rd.row_pos;
  if (n == 1) *at = bytes[0];
  else memcpy(at, bytes, static_cast<size_t>(n));
  unl_rd.row_pos += n;
  return 0;
}

void set_indicator(unl_cell* cell, short v) {
  if (cell->indicator != nullptr) *cell->indicator = v;
}

}  // namespace

extern "C" int unl_read_text_field(FILE* file, unl_cell* cell, unl_cell* first) {
  int mode = mode_of(file);
  int count = 0;
  bool armed = cell->word == UNL_FORMAT_VARCHAR;
  bool escaped_blank = false;
  int rc = 1;
  bool at_delimiter = false;
  bool direct = mode == 1 && unl_rd.direct_files && file != nullptr;
  if (direct && (unl_rd.char_max <= 0 || unl_rd.plain_delimiter != unl_rd.delimiter)) {
    if (unl_rd.char_max <= 0) unl_refresh_chars();
    else unl_refresh_plain();
  }
  for (;;) {
    while (direct && !unl_rd.pending) {
      // A run of bytes that stand for themselves, straight from the
      // stream's buffer; short of the field's limit and the next poll, so
      // that the byte-wise step below reports and polls as it always has.
      const unsigned char* p;
      const unsigned char* e;
      unl_stream_span(file, &p, &e);
      size_t room = static_cast<size_t>(e - p);
      size_t limit = static_cast<size_t>(UNL_FIELD_MAX - count);
      if (room > limit) room = limit;
      if (unl_rd.poll_countdown < 1) room = 0;
      else if (room > static_cast<size_t>(unl_rd.poll_countdown))
        room = static_cast<size_t>(unl_rd.poll_countdown);
      size_t n = plain_run(p, room);
      if (n > 0) {
        if (append(reinterpret_cast<const char*>(p), static_cast<int>(n), cell, first) != 0)
          return -1;
        unl_stream_take(file, n);
        unl_rd.poll_countdown -= static_cast<int>(n);
        count += static_cast<int>(n);
        armed = false;
      }
      // The byte after the run, when the buffer holds it and it is the
      // delimiter or a backslash before a character of one byte: taken
      // here as the byte-wise step below would take it (room stops short
      // of the next poll, so neither polls).
      if (n >= room || !unl_rd.plain_escapes) break;
      unsigned char b = p[n];
      if (b == unl_rd.delimiter) {
        unl_stream_take(file, 1);
        unl_rd.poll_countdown -= 1;
        at_delimiter = true;
        break;
      }
      if (b != '\\' || n + 1 >= room) break;
      unsigned char next = p[n + 1];
      if (!unl_rd.escaped_plain[next] || unl_rd.hex_escapes) break;
      if (armed && next == ' ') escaped_blank = true;
      armed = false;
      if (append(reinterpret_cast<const char*>(&next), 1, cell, first) != 0) return -1;
      unl_stream_take(file, 2);
      unl_rd.poll_countdown -= 2;
      count += 1;
    }
    if (at_delimiter) break;
    char ch[UNL_CHAR_ROOM];
    int len = 0;
    if (unl_rd.pending) {
      len = unl_take_pending(ch, unl_rd.held, &unl_rd.pending);
    } else {
      rc = unl_read_char_len(file, ch, mode, &len);
      if (rc != 1) break;
    }
    if (is_byte(ch, len, unl_rd.delimiter)) {
      at_delimiter = true;
      break;
    }
    if (is_byte(ch, len, '\n')) {
      imp_report_error(19104);
      return -1;
    }
    if (is_byte(ch, len, '\\')) {
      rc = unl_read_char_len(file, ch, mode, &len);
      if (rc != 1) break;
      if (armed && is_byte(ch, len, ' ')) escaped_blank = true;
      if (unl_rd.hex_escapes && is_hex_digit(ch, len)) {
        int hl = 0;
        rc = unl_read_char_len(file, unl_rd.held, mode, &hl);
        if (rc != 1) break;
        if (is_hex_digit(unl_rd.held, hl)) {
          ch[0] = static_cast<char>(unl_hex_byte(ch[0], unl_rd.held[0]));
          len = 1;
        } else {
          unl_rd.held_len = hl;
          unl_rd.pending = 1;  // the first digit stands; the held character follows
        }
      }
    }
    armed = false;
    if (len > 0) {
      if (count > UNL_FIELD_MAX - len) {
        imp_report_error(21261);  // a value longer than any column holds
        return -1;
      }
      if (append(ch, len, cell, first) != 0) return -1;
      count += len;
    }
  }
  if (!at_delimiter) {
    if (rc == 0) imp_report_sql_error(21261);
    return -1;
  }
  if (append("", 0, cell, first) != 0) return -1;
  unl_rd.row[unl_rd.row_pos++] = '\0';
  if (escaped_blank && count == 1) {
    // "\ " alone in a VARCHAR-like field: an empty value, not NULL.
    cell->data[0] = '\0';
    unl_rd.row_pos = static_cast<int>(cell->data - unl_rd.row) + 1;
    count = 0;
    cell->length = 0;
    set_indicator(cell, 0);
    return 0;
  }
  cell->length = static_cast<short>(count);
  set_indicator(cell, count == 0 ? -1 : 0);
  return 0;
}

extern "C" int unl_read_escaped(FILE* file, char* out, int mode, int* escaped, int type) {
  int len = 0;
  int rc = unl_read_char_len(file, out, mode, &len);
  if (rc != 1) return rc;
  *escaped = 0;
  type &= UNL_TYPE_MASK;
  if (type == UNL_SQL_TEXT && mode == 1 && is_byte(out, len, '\n')) {
    *escaped = 1;
    return 1;
  }
  if (is_byte(out, len, unl_rd.delimiter) || is_byte(out, len, '\n')) return 1;
  if (type == UNL_SQL_TEXT) {
    if (!is_byte(out, len, '\\')) return 1;
    rc = unl_read_char_len(file, out, mode, &len);
    if (rc != 1) return rc;
    *escaped = 1;
    return 1;
  }
  // BYTE: two hexadecimal digits give one byte.
  char second[UNL_CHAR_ROOM];
  int len2 = 0;
  bool first_hex = is_hex_digit(out, len);
  int hi = static_cast<unsigned char>(out[0]);
  rc = unl_read_char_len(file, second, mode, &len2);
  if (rc != 1) return rc;
  if (!first_hex || !is_hex_digit(second, len2)) {
    // Not a pair of digits (an odd count, or another character): loading
    // it would store bytes the export never held.
    imp_report_error(21261);
    return -1;
  }
  memset(out, 0, 2);
  out[0] = static_cast<char>(unl_hex_byte(hi, second[0]));
  *escaped = 1;
  return 1;
}

namespace {

// The memory of each column's value while it fits UNL_BLOB_HOLD bytes
// (kept for the next row's value of the column).
std::vector<std::vector<char>> held_values;
size_t hold_bytes = UNL_BLOB_HOLD;

// Where a BYTE or TEXT value's bytes go: its column's memory while they
// fit, else its temp file (made then, what was held going first).  With a
// program's own temp-file routines every value goes to its file.
struct blob_out {
  std::vector<char>* held = nullptr;
  FILE* file = nullptr;
  const char* name = nullptr;
  bool open_failed = false;

  bool add(const char* p, size_t n) {
    if (file == nullptr) {
      if (held->size() + n <= hold_bytes) {
        held->insert(held->end(), p, p + n);
        return true;
      }
      file = unl_temp_create(name);
      if (file == nullptr) {
        open_failed = true;
        return false;
      }
      size_t h = held->size();
      bool ok = h == 0 || fwrite_unlocked(held->data(), 1, h, file) == h;
      held->clear();
      if (!ok) return false;
    }
    return fwrite_unlocked(p, 1, n, file) == n;
  }
};

bool own_routines(const unl_blob_ops* ops) {
  return ops->temp_name != unl_temp_name || ops->open_fn != unl_tmp_open ||
         ops->close_fn != unl_tmp_close || ops->read_fn != unl_tmp_read;
}

// Whether a byte is a whole character of one byte, as unl_next_char reads it.
inline bool single(unsigned char b) {
  return unl_rd.char_max == 1 || (b < 0x80 && unl_rd.ascii_single);
}

// Takes a value's bytes straight from the stream's buffer while they need
// no character rules, short of the next poll: 1 when the field ended there
// at its delimiter, 0 when the byte-wise step goes on, -1 on a failed
// write.
int scan_blob(FILE* file, int type, blob_out* out, long long* count) {
  const unsigned char* p;
  const unsigned char* e;
  unl_stream_span(file, &p, &e);
  size_t room = static_cast<size_t>(e - p);
  if (unl_rd.poll_countdown < 1) return 0;
  if (room > static_cast<size_t>(unl_rd.poll_countdown))
    room = static_cast<size_t>(unl_rd.poll_countdown);
  if (static_cast<unsigned long long>(*count) + room > 0x7fffffffULL) return 0;
  unsigned char delim = static_cast<unsigned char>(unl_rd.delimiter);
  bool delim_ends = single(delim) && delim != '\r' && delim != '\n' && delim != '\\';
  size_t n = 0;
  int rc = 0;
  char buf[4096];
  size_t used = 0;
  if (type == UNL_SQL_TEXT) {
    for (;;) {
      size_t from = n;
      while (n < room) {
        unsigned char b = p[n];
        if (b == delim || b == '\\' || b == '\r' || !single(b)) break;
        n++;
      }
      if (n > from) {
        if (!out->add(reinterpret_cast<const char*>(p + from), n - from)) return -1;
        *count += static_cast<long long>(n - from);
      }
      if (n >= room) break;
      if (p[n] == delim && delim_ends) {
        n++;
        rc = 1;
        break;
      }
      if (p[n] != '\\' || delim == '\\' || n + 1 >= room) break;
      unsigned char next = p[n + 1];
      if (next == '\r' || next == 0 || !single(next)) break;
      if (!out->add(reinterpret_cast<const char*>(p + n + 1), 1)) return -1;
      *count += 1;
      n += 2;
    }
  } else if (tq_hex.v[delim] == 0xFF) {
    // (A delimiter that is a digit itself is left to the byte-wise step.)
    while (n + 1 < room) {
      unsigned hi = tq_hex.v[p[n]], lo = tq_hex.v[p[n + 1]];
      if ((hi | lo) > 15) break;
      buf[used++] = static_cast<char>(hi << 4 | lo);
      n += 2;
      if (used == sizeof buf) {
        if (!out->add(buf, used)) return -1;
        *count += static_cast<long long>(used);
        used = 0;
      }
    }
    if (used > 0) {
      if (!out->add(buf, used)) return -1;
      *count += static_cast<long long>(used);
    }
    if (n < room && p[n] == delim && delim_ends) {
      n++;
      rc = 1;
    }
  }
  unl_stream_take(file, n);
  unl_rd.poll_countdown -= static_cast<int>(n);
  return rc;
}

}  // namespace

extern "C" void unl_set_blob_hold(int bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes > static_cast<int>(UNL_BLOB_HOLD)) bytes = static_cast<int>(UNL_BLOB_HOLD);
  hold_bytes = static_cast<size_t>(bytes);
}

extern "C" int unl_read_blob_field(FILE* file, unl_cell* cell, unl_cell* first, int col) {
  int mode = mode_of(file);
  const size_t align = alignof(blob_temp_cell);
  int room = static_cast<int>(sizeof(blob_temp_cell) + align);
  if (unl_grow_row_buffer(room, cell, first) != 0) return -1;
  size_t at = (static_cast<size_t>(unl_rd.row_pos) + align - 1) / align * align;
  blob_temp_cell* tc = reinterpret_cast<blob_temp_cell*>(unl_rd.row + at);
  memset(tc, 0, sizeof *tc);
  unl_rd.row_pos = static_cast<int>(at + sizeof *tc);
  cell->data = reinterpret_cast<char*>(tc);
  cell->length = static_cast<short>(sizeof *tc);

  int type = cell->type & UNL_TYPE_MASK;
  const unl_blob_ops* ops = unl_blob_ops_get();
  unl_blob_locator* loc = &tc->locator;
  loc->location = UNL_LOC_CALLBACKS;
  loc->sql_type = static_cast<unsigned>(type);
  loc->open_fn = ops->open_fn;
  loc->close_fn = ops->close_fn;
  loc->read_fn = ops->read_fn;
  loc->write_fn = ops->write_fn;
  loc->user_data = tc->name;
  loc->position_or_fd = -1;
  tc->open_flags = 0;
  tc->handle = -1;
  ops->temp_name(tc->name, col);
  tc->name[sizeof tc->name - 1] = '\0';

  blob_out out;
  out.name = tc->name;
  std::vector<char> unheld;  // stays empty: a program's own routines take every value
  if (col >= 0 && col < UNL_BLOB_HOLD_COLUMNS && !own_routines(ops)) {
    if (held_values.size() <= static_cast<size_t>(col))
      held_values.resize(static_cast<size_t>(col) + 1);
    out.held = &held_values[static_cast<size_t>(col)];
    out.held->clear();
  } else {
    out.held = &unheld;
    out.file = unl_temp_create(tc->name);
    if (out.file == nullptr) {
      tc->name[0] = '\0';
      return -1;
    }
  }
  bool optical_column = unl_rd.optical && unl_rd.optical_columns != nullptr && col >= 0 &&
                        col < unl_rd.optical_count && unl_rd.optical_columns[col] != 0;
  int read_type = optical_column ? UNL_SQL_TEXT : type;
  bool direct = mode == 1 && unl_rd.direct_files && file != nullptr;
  if (direct && unl_rd.char_max <= 0) unl_refresh_chars();

  long long count = 0;
  int rc = 1;
  bool at_delimiter = false;
  bool failed = false;
  for (;;) {
    if (direct) {
      int s = scan_blob(file, read_type, &out, &count);
      if (s < 0) {
        failed = true;
        break;
      }
      if (s > 0) {
        at_delimiter = true;
        break;
      }
    }
    char ch[UNL_CHAR_ROOM];
    int escaped = 0;
    rc = unl_read_escaped(file, ch, mode, &escaped, read_type);
    if (rc != 1) break;
    if (!escaped && is_byte(ch, 1, unl_rd.delimiter) && strlen(ch) == 1) {
      at_delimiter = true;
      break;
    }
    if (!escaped && ch[0] == '\n' && ch[1] == '\0') {
      if (out.file != nullptr) fclose(out.file);
      imp_report_error(19104);
      return -1;
    }
    size_t n = ch[0] == '\0' ? 1 : strlen(ch);
    if (count > 0x7fffffffLL - static_cast<long long>(n)) {
      if (out.file != nullptr) fclose(out.file);
      imp_report_error(21261);
      return -1;
    }
    if (!out.add(ch, n)) {
      failed = true;
      break;
    }
    count += static_cast<long long>(n);
  }
  if (failed) {
    if (out.file != nullptr) fclose(out.file);
    if (out.open_failed) tc->name[0] = '\0';
    return -1;
  }
  bool in_file = out.file != nullptr;
  if (in_file && fclose(out.file) != 0 && at_delimiter) return -1;
  if (!in_file) tc->name[0] = '\0';  // no file to remove
  if (!at_delimiter) {
    if (rc == 0) imp_report_sql_error(21261);
    return -1;
  }
  if (count > 0) {
    set_indicator(cell, 0);
    loc->null_word = 0;
    loc->value_size = static_cast<int>(count);
    if (optical_column) loc->flags |= UNL_LOC_OPTICAL;
    if (!in_file) {
      // Sent from memory.
      loc->location = LOC_MEMORY;
      loc->buffer = out.held->data();
      loc->size_or_name = static_cast<int>(count);
      loc->position_or_fd = 0;
      loc->alloc_or_end = 0;
    }
  } else {
    set_indicator(cell, -1);
    loc->null_word = -1;
    loc->value_size = -1;
  }
  return 0;
}

extern "C" int unl_read_field(FILE* file, unl_cell* cell, unl_cell* first, int col) {
  if (unl_rd.row == nullptr || unl_rd.row_pos + 1 > unl_rd.row_capacity) {
    if (unl_grow_row_buffer(1, cell, first) != 0) return -1;
  }
  cell->data = unl_rd.row + unl_rd.row_pos;
  int t = cell->type & UNL_TYPE_MASK;
  if (t == UNL_SQL_BYTE || t == UNL_SQL_TEXT) return unl_read_blob_field(file, cell, first, col);
  return unl_read_text_field(file, cell, first);
}
