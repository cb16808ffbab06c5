// The unload format's writer.  Character values are escaped at character
// starts only (the bytes after the first of a multibyte character are
// never examined); TEXT values are escaped and written by length, NUL
// bytes included; BYTE values are hexadecimal.  A value that cannot be
// written fails the row (and so its table and the export), never written
// as data.
#include "tools/tqdump/row_writer.h"

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <vector>

#include "base/types/decimal.h"
#include "base/types/display.h"
#include "sql/sqlda.h"
#include "tools/tqdump/blob_temp.h"
#include "tools/tqdump/exp_chars.h"
#include "tools/tqdump/exp_output.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/number_text.h"

namespace {

enum {
  CHUNK = 1024,
  BLOB_CHUNK = 64 * 1024,
  FLOAT_TEXT = 40,
  DECIMAL_TEXT = 200,
  SHORT_DECIMAL_TEXT = 48,
  HELD_MAX = 4,
  ROW_BUFFER = 16 * 1024
};

std::string table_name;
int dropped = 0;
bool dropped_reported = false;

// Bytes that form no character are left out; the first time in a table
// the user is told, and the run counts it as an error.
void note_dropped() {
  dropped++;
  if (dropped_reported) return;
  dropped_reported = true;
  char text[256];
  snprintf(text, sizeof text, exp_text(19139), table_name.c_str());
  report_message(text);
}

// The text of the row being written, gathered so that a row costs one
// write call.  A value longer than the buffer and BYTE/TEXT data go out
// by themselves, after what is gathered: the bytes stay in order.
struct RowOut {
  FILE* f = nullptr;
  char buf[ROW_BUFFER];
  size_t used = 0;
  bool failed = false;  // a write failed (and was reported)
};
RowOut row_out;

void out_begin(FILE* f) {
  row_out.f = f;
  row_out.used = 0;
  row_out.failed = false;
}

int out_flush() {
  size_t n = row_out.used;
  row_out.used = 0;
  if (n == 0 || row_out.failed) return row_out.failed ? -1 : 0;
  if (unl_put_bytes(row_out.buf, n, row_out.f) != 0) {
    row_out.failed = true;
    return -1;
  }
  return 0;
}

int out_put(const char* s, size_t n) {
  if (n > sizeof row_out.buf - row_out.used) {
    if (out_flush() != 0) return -1;
    if (n > sizeof row_out.buf) {
      if (unl_put_bytes(s, n, row_out.f) == 0) return 0;
      row_out.failed = true;
      return -1;
    }
  }
  memcpy(row_out.buf + row_out.used, s, n);
  row_out.used += n;
  return 0;
}

int out_put(char c) {
  if (row_out.used == sizeof row_out.buf && out_flush() != 0) return -1;
  row_out.buf[row_out.used++] = c;
  return 0;
}

// What is gathered goes out, unless a write failed already; rc stays.
int out_end(int rc) {
  int w = out_flush();
  return rc != 0 ? rc : w;
}

int write_number(const sqlvar& v) {
  char text[DECIMAL_TEXT + 1];
  switch (v.type & SQLVAR_TYPE_MASK) {
    case SQL_HOST_LONG: {
      int32_t n;
      memcpy(&n, v.data, sizeof n);
      std::to_chars_result r = std::to_chars(text, text + sizeof text, n);
      return out_put(text, static_cast<size_t>(r.ptr - text));
    }
    case SQL_HOST_FLOAT:
    case SQL_HOST_DOUBLE: {
      double d;
      int double_flag = (v.type & SQLVAR_TYPE_MASK) == SQL_HOST_DOUBLE;
      if (double_flag) {
        memcpy(&d, v.data, sizeof d);
      } else {
        float x;
        memcpy(&x, v.data, sizeof x);
        d = x;
      }
      if (double_to_text(d, text, FLOAT_TEXT, double_flag) == nullptr) return report_msg(21294);
      return out_put(text, strlen(text));
    }
    default: {  // DECIMAL and MONEY
      decimal_value dec;
      memcpy(&dec, v.data, sizeof dec);
      // A field wide enough for every digit a DECIMAL can hold, so no
      // value loses places to the field: the text of exponent e and count
      // pairs takes at most 2 * (|e| + count) digits, a sign, a point and a
      // leading zero; a value that surely fits a short field is written
      // into one (the text is the same, with fewer blanks to fill and trim).
      int width = DECIMAL_TEXT;
      int e = dec.exponent < 0 ? -dec.exponent : dec.exponent;
      if (dec.count >= 0 && dec.count <= DECIMAL_MAX_PAIRS && e <= 64 &&
          2 * (e + dec.count) + 8 < SHORT_DECIMAL_TEXT)
        width = SHORT_DECIMAL_TEXT;
      int n = decimal_unload_text(&dec, text, width);
      if (n < 0) {
        if (decimal_to_fixed(&dec, text, width, -1) != 0) return report_msg(21294);
        n = width;
        while (n > 0 && text[n - 1] == ' ') n--;
      }
      if ((v.type & SQLVAR_TYPE_MASK) != SQL_HOST_MONEY)
        return out_put(text, static_cast<size_t>(n));
      std::string s(text, static_cast<size_t>(n));
      {
        const tqtypes::NumberSettings& ns = tqtypes::numbers();
        if (!ns.num_point.empty() && ns.mon_point != ns.num_point) {
          std::string out;
          for (size_t i = 0; i < s.size();) {
            if (s.compare(i, ns.num_point.size(), ns.num_point) == 0) {
              out += ns.mon_point;
              i += ns.num_point.size();
            } else {
              out += s[i++];
            }
          }
          s = out;
        }
      }
      return out_put(s.data(), s.size());
    }
  }
}

// The bytes a walk of single-byte characters stops at: the delimiter, the
// backslash, the newline and NUL.
const bool* stop_bytes(char delim) {
  static bool stop[256];
  static int built_for = -1;
  unsigned char d = static_cast<unsigned char>(delim);
  if (built_for != d) {
    memset(stop, 0, sizeof stop);
    stop[d] = stop['\\'] = stop['\n'] = stop[0] = true;
    built_for = d;
  }
  return stop;
}

// The escaped walk of n bytes of a character value.
int walk_chars(const unsigned char* p, int n) {
  char delim = export_settings.delimiter;
  int hex = export_settings.hex_escapes;
  if (!hex && exp_chars_single_byte()) {
    // Every byte but NUL is a character of its own: runs of plain bytes
    // are copied whole.
    const char* c = reinterpret_cast<const char*>(p);
    const bool* stop = stop_bytes(delim);
    int i = 0;
    while (i < n) {
      int j = i;
      while (j < n && !stop[p[j]]) j++;
      if (j > i && out_put(c + i, static_cast<size_t>(j - i)) != 0) return -1;
      if (j == n) break;
      if (c[j] == 0) {
        note_dropped();
      } else if (out_put('\\') != 0 || out_put(c[j]) != 0) {
        return -1;
      }
      i = j + 1;
    }
    return 0;
  }
  const exp_char_ops* ch = exp_chars();
  int i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b == static_cast<unsigned char>(delim) || b == '\\') {
      if (out_put('\\') != 0 || out_put(static_cast<char>(b)) != 0) return -1;
      i++;
      continue;
    }
    if (b == '\n') {
      if (hex) {
        char esc[3] = {'\\', 0, 0};
        hex_byte(b, esc + 1);
        if (out_put(esc, 3) != 0) return -1;
      } else if (out_put('\\') != 0 || out_put('\n') != 0) {
        return -1;
      }
      i++;
      continue;
    }
    int len = ch->char_len(p + i, static_cast<size_t>(n - i));
    if (len > n - i) len = -1;
    if (hex) {
      if (len >= 1 && ch->is_print(p + i, len)) {
        if (out_put(reinterpret_cast<const char*>(p + i), static_cast<size_t>(len)) != 0) return -1;
        i += len;
      } else {
        char esc[3] = {'\\', 0, 0};
        hex_byte(b, esc + 1);
        if (out_put(esc, 3) != 0) return -1;
        i++;
      }
      continue;
    }
    if (len >= 1) {
      if (out_put(reinterpret_cast<const char*>(p + i), static_cast<size_t>(len)) != 0) return -1;
      i += len;
    } else {
      note_dropped();
      i++;
    }
  }
  return 0;
}

int open_temp(const char* name) {
  int fd = name != nullptr && *name ? open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0) {
    char text[256];
    snprintf(text, sizeof text, exp_text(21264), name != nullptr ? name : "");
    report_message(text);
  }
  return fd;
}

ssize_t read_chunk(int fd, unsigned char* buffer, size_t n) {
  ssize_t r;
  do {
    r = read(fd, buffer, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Where the bytes of a BYTE or TEXT value come from: its temp file, or the
// memory that held it.
struct BlobSource {
  int fd = -1;
  const char* data = nullptr;
  size_t left = 0;
  ssize_t read(unsigned char* buffer, size_t n) {
    if (fd >= 0) return read_chunk(fd, buffer, n);
    size_t k = n < left ? n : left;
    if (k > 0) memcpy(buffer, data, k);
    data += k;
    left -= k;
    return static_cast<ssize_t>(k);
  }
};

int read_failed(const char* name) {
  char msg[256];
  snprintf(msg, sizeof msg, exp_text(21264), name);
  return report_message(msg);
}

// Two upper-case hexadecimal digits for each byte value.
struct HexTable {
  char pairs[512];
  HexTable() {
    for (int b = 0; b < 256; b++) hex_byte(b, pairs + 2 * b);
  }
};

int byte_hex(BlobSource& src, const char* name, FILE* f) {
  // BYTE and TEXT values stream through these buffers, whatever their size.
  static std::vector<unsigned char> chunk(BLOB_CHUNK);
  static std::vector<char> text(2 * BLOB_CHUNK);
  static const HexTable hex;
  for (;;) {
    ssize_t r = src.read(chunk.data(), chunk.size());
    if (r <= 0) return r < 0 ? read_failed(name) : 0;
    char* t = text.data();
    for (ssize_t i = 0; i < r; i++, t += 2)
      memcpy(t, hex.pairs + 2 * chunk[static_cast<size_t>(i)], 2);
    if (unl_put_bytes(text.data(), static_cast<size_t>(2 * r), f) != 0) return -1;
  }
}

// TEXT of a single-byte code set: every byte is a character (NUL
// included); runs of plain bytes are copied whole.
int text_single_byte(BlobSource& src, const char* name, FILE* f) {
  unsigned char delim = static_cast<unsigned char>(export_settings.delimiter);
  static std::vector<unsigned char> chunk(BLOB_CHUNK);
  static std::vector<char> out(2 * BLOB_CHUNK);
  for (;;) {
    ssize_t r = src.read(chunk.data(), chunk.size());
    if (r < 0) return read_failed(name);
    if (r == 0) return 0;
    size_t n = 0;
    for (ssize_t i = 0; i < r; i++) {
      unsigned char b = chunk[static_cast<size_t>(i)];
      if (b == delim || b == '\\' || b == '\n') out[n++] = '\\';
      out[n++] = static_cast<char>(b);
    }
    if (unl_put_bytes(out.data(), n, f) != 0) return -1;
  }
}

int text_escaped(BlobSource& src, const char* name, FILE* f) {
  if (exp_chars_single_byte()) return text_single_byte(src, name, f);
  const exp_char_ops* ch = exp_chars();
  int min_len = ch->min_len();
  int max_len = ch->max_len();
  unsigned char delim = static_cast<unsigned char>(export_settings.delimiter);
  // The bytes of a character cut by the end of a chunk stay at the front
  // and are completed by the next read.
  unsigned char buf[HELD_MAX + CHUNK];
  int have = 0;
  std::string out;
  for (;;) {
    ssize_t r = src.read(buf + have, CHUNK);
    if (r < 0) return read_failed(name);
    bool end = r == 0;
    int n = have + static_cast<int>(r);
    int i = 0;
    out.clear();
    while (i < n) {
      int left = n - i;
      int len = ch->char_len(buf + i, static_cast<size_t>(left));
      if (len == 0) len = min_len;  // a NUL, written as it is
      if (len > left) len = -1;
      if (len < 0 && !end && left < max_len && left <= HELD_MAX) break;
      if (len < 0) {
        note_dropped();
        i++;
        continue;
      }
      unsigned char b = buf[i];
      if (b == delim || b == '\\' || b == '\n') out += '\\';
      out.append(reinterpret_cast<const char*>(buf + i), static_cast<size_t>(len));
      i += len;
    }
    if (!out.empty() && unl_put_bytes(out.data(), out.size(), f) != 0) return -1;
    have = n - i;
    if (have > 0) memmove(buf, buf + i, static_cast<size_t>(have));
    if (end) return 0;
  }
}

int write_blob(const sqlvar& v, FILE* f) {
  blob_temp_cell* cell = reinterpret_cast<blob_temp_cell*>(v.data);
  int type = v.type & SQLVAR_TYPE_MASK;
  // The row's text so far goes first: the data streams behind it.
  int rc = out_flush();
  BlobSource held;
  int length = 0;
  if (rc != 0) {
  } else if (blob_temp_held(cell, &held.data, &length)) {
    held.left = static_cast<size_t>(length);
    rc = type == 11 ? byte_hex(held, cell->name, f) : text_escaped(held, cell->name, f);
  } else {
    rc = type == 11 ? write_byte_hex(cell->name, f) : write_text_escaped(cell->name, f);
  }
  if (blob_temp_remove(cell) != 0 && rc == 0) {
    char text[256];
    snprintf(text, sizeof text, exp_text(21264), cell->name);
    rc = report_message(text);
  }
  return rc;
}

// A character value into the row's text (see write_char_value).
int char_value(char* data, int length, int host_type) {
  unsigned char* p = reinterpret_cast<unsigned char*>(data);
  int L = length < 1 ? 1 : length;
  int k = L - 1;
  while (k > 0 && p[k] == ' ') k--;
  // k is the length of p[1 .. L-1] without its trailing blanks.
  p[k + 1] = 0;
  int n;
  if (export_settings.hex_escapes) {
    n = host_type == SQL_HOST_FIXCHAR ? k + 1 : k;
  } else {
    n = static_cast<int>(strnlen(data, static_cast<size_t>(L)));
  }
  if (n < 1) return host_type == SQL_HOST_VARCHAR ? out_put("\\ ", 2) : out_put(' ');
  return walk_chars(p, n);
}

}  // namespace

extern "C" {

void hex_byte(int byte, char* out) {
  static const char digits[] = "0123456789ABCDEF";
  unsigned b = static_cast<unsigned char>(byte);
  out[0] = digits[b >> 4];
  out[1] = digits[b & 0xF];
}

void row_writer_set_table(const char* name) {
  table_name = name != nullptr ? name : "";
  dropped = 0;
  dropped_reported = false;
}

int row_writer_dropped_bytes(void) { return dropped; }

int write_char_value(char* data, int length, int host_type, FILE* f) {
  out_begin(f);
  return out_end(char_value(data, length, host_type));
}

int write_byte_hex(const char* name, FILE* f) {
  BlobSource src;
  src.fd = open_temp(name);
  if (src.fd < 0) return -1;
  int rc = byte_hex(src, name, f);
  close(src.fd);
  return rc;
}

int write_text_escaped(const char* name, FILE* f) {
  BlobSource src;
  src.fd = open_temp(name);
  if (src.fd < 0) return -1;
  int rc = text_escaped(src, name, f);
  close(src.fd);
  return rc;
}

int write_row(const sqlda* row, FILE* f) {
  char delim = export_settings.delimiter;
  out_begin(f);
  for (int c = 0; c < row->count; c++) {
    const sqlvar& v = row->entries[c];
    bool null_value = v.indicator != nullptr && *v.indicator < 0;
    int type = v.type & SQLVAR_TYPE_MASK;
    if (!null_value) {
      int rc;
      switch (type) {
        case SQL_HOST_LONG:
        case SQL_HOST_FLOAT:
        case SQL_HOST_DOUBLE:
        case SQL_HOST_DECIMAL:
        case SQL_HOST_MONEY: rc = write_number(v); break;
        case SQL_HOST_FIXCHAR:
        case SQL_HOST_VARCHAR: rc = char_value(v.data, v.length, type); break;
        case 11:
        case 12: rc = write_blob(v, f); break;
        default: {
          char text[256];
          snprintf(text, sizeof text, exp_text(19140), table_name.c_str(),
                   v.name != nullptr ? v.name : "");
          rc = report_message(text);
          break;
        }
      }
      if (rc != 0) return out_end(-1);
    } else if (type == 11 || type == 12) {
      blob_temp_remove(reinterpret_cast<blob_temp_cell*>(v.data));
    }
    if (out_put(delim) != 0) return out_end(-1);
  }
  if (out_put('\n') != 0) return out_end(-1);
  return out_end(0);
}

}  // extern "C"
