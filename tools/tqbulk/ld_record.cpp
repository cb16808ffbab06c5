// The loader's data-file reader: bytes with the carriage-return rule,
// whole characters of the client code set, the field readers of delimited
// records (character fields, BYTE and TEXT fields held in memory or, when
// long, written to temp files, fields no INSERT takes read by the character
// rules) and the lines of fixed-column files.
#include "base/hex_digits.h"
#include "tools/tqbulk/ld_record.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tools/tqbulk/ld_charset.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqrestore/unl_stream.h"

namespace {

enum { MSG_NOT_HEX = 16240, MSG_ODD_HEX = 16241, MSG_TEMP_OPEN = 16244, MSG_TEMP_WRITE = 16245 };

// How a field ended.
enum field_end { END_DELIMITER, END_NEWLINE, END_EOF, END_BAD };

// Longest character value.
constexpr size_t kValueMax = 32767;

// One character: its bytes in ch (len), 1; 0 at the end of the file; -1
// when the bytes form no character (the first one is consumed).
struct character {
  unsigned char b[8];
  int len = 0;
  bool is(int c) const { return len == 1 && b[0] == c; }
};

int read_char(ld_source* src, character* ch, const ld_charset* cs) {
  ch->len = 0;
  int byte = 0;
  if (ld_getc(src, &byte) == 0) return 0;
  ch->b[0] = static_cast<unsigned char>(byte);
  ch->len = 1;
  if (cs->single_byte || byte < 0x80) return 1;
  for (;;) {
    int n = ld_char_bytes(ch->b, ch->len);
    if (n == ch->len) return 1;
    if (n > 0 || ch->len >= cs->max_bytes || ch->len >= static_cast<int>(sizeof ch->b)) return -1;
    // Incomplete: one more byte (a line end or the file's end breaks it).
    if (ld_getc(src, &byte) == 0) return -1;
    if (byte == '\n') {
      ld_ungetc(src, byte);
      return -1;
    }
    ch->b[ch->len++] = static_cast<unsigned char>(byte);
  }
}

void field_number_text(int field, char* out, size_t size) { snprintf(out, size, "%d", field); }

// Bytes that stand for themselves in a character field: characters of one
// byte other than NUL, the delimiter, a backslash, a carriage return and a
// newline; the bytes that stand for themselves after a backslash
// (characters of one byte other than NUL and a carriage return); and the
// pairs of bytes (first << 8 | second, one bit each) found to be a whole
// character of two bytes, none of them NUL, a carriage return or a
// newline.  Kept for the code set and the delimiter last used.
struct plain_bytes {
  const ld_charset* cs = nullptr;
  unsigned generation = 0;
  int single_byte = -1;
  int delimiter = -1;
  bool plain[256] = {};
  bool escaped[256] = {};
  // Bytes that stand for themselves in a TEXT value: characters of one byte
  // other than the delimiter, a backslash and a carriage return.
  bool text_plain[256] = {};
  // The delimiter is a character of one byte that ends a BYTE or TEXT value
  // as it stands in the buffer (not a carriage return or a newline).
  bool blob_ends = false;
  // The delimiter is a character of one byte no other rule treats apart:
  // a field's end and its escapes are taken straight from the buffer.
  bool fast_ends = false;
  unl_plain_set set;
  unsigned char known_pairs[8192] = {};

  plain_bytes* for_set(const ld_charset* c, int delim) {
    unsigned gen = ld_client_charset_generation();
    if (c != cs || gen != generation || c->single_byte != single_byte) {
      cs = c;
      generation = gen;
      memset(known_pairs, 0, sizeof known_pairs);
      delimiter = -1;
    }
    if (c->single_byte != single_byte || delim != delimiter) {
      single_byte = c->single_byte;
      delimiter = delim;
      for (int b = 0; b < 256; b++) {
        bool one = single_byte || b < 0x80;
        plain[b] = one && b != 0 && b != delim && b != '\\' && b != '\r' && b != '\n';
        escaped[b] = one && b != 0 && b != '\r';
        text_plain[b] = one && b != delim && b != '\\' && b != '\r';
      }
      bool byte = delim >= 0 && delim < 256;
      fast_ends = byte && escaped[delim] && delim != '\\' && delim != '\n';
      blob_ends = byte && escaped[delim] && delim != '\\' && delim != '\n';
      set.wide = byte;
      set.high_plain = single_byte != 0;
      set.delimiter = static_cast<unsigned char>(byte ? delim : 0);
    }
    return this;
  }
  bool known(unsigned pair) const { return (known_pairs[pair >> 3] & (1u << (pair & 7))) != 0; }
  void learn(unsigned pair) {
    known_pairs[pair >> 3] |= static_cast<unsigned char>(1u << (pair & 7));
  }
};
plain_bytes plain_table;

// The longest run of plain bytes that the stream holds at its current
// place, at most limit bytes; none while a byte is pushed back.  Whole
// characters of several bytes that the stream holds complete (none of
// their bytes one that the byte-wise reading treats apart) join the run as
// well.  *room: the bytes the run could have taken (those after it are
// in the buffer too).
size_t plain_run(ld_source* src, const ld_charset* cs, int delimiter, plain_bytes* tables,
                 size_t limit, const unsigned char** run, size_t* room_out) {
  *room_out = 0;
  if (src->back >= 0 || src->file == nullptr) return 0;
  const unsigned char* p;
  const unsigned char* e;
  unl_stream_span(src->file, &p, &e);
  size_t room = static_cast<size_t>(e - p);
  if (room > limit) room = limit;
  *run = p;
  *room_out = room;
  size_t n = 0;
  for (;;) {
    n += unl_plain_prefix(p + n, room - n, reinterpret_cast<const unsigned char*>(tables->plain),
                          tables->set);
    if (n >= room || cs->single_byte || p[n] < 0x80 || p[n] == delimiter) return n;
    size_t avail = room - n;
    if (avail > static_cast<size_t>(cs->max_bytes)) avail = static_cast<size_t>(cs->max_bytes);
    if (avail > 8) avail = 8;
    unsigned pair = avail >= 2 ? (static_cast<unsigned>(p[n]) << 8) | p[n + 1] : 0;
    if (avail >= 2 && tables->known(pair)) {
      n += 2;
      continue;
    }
    int len = ld_char_bytes(p + n, static_cast<int>(avail));
    if (len < 2 || static_cast<size_t>(len) > avail) return n;
    for (int i = 1; i < len; i++) {
      unsigned char b = p[n + static_cast<size_t>(i)];
      if (b == 0 || b == '\r' || b == '\n') return n;
    }
    if (len == 2) tables->learn(pair);
    n += static_cast<size_t>(len);
  }
}

size_t held_total = 0;

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Gives the slot's value a temp cell for column and creates its file:
// the handle, or -1.
int open_blob(ld_value* v, int type, int column) {
  ld_drop_blob(v);
  if (!v->blob) v->blob = std::make_unique<blob_temp_cell>();
  if (blob_temp_cell_init(v->blob.get(), type, column, BLOB_TEMP_READ) != 0) return -1;
  return blob_temp_create(v->blob->name);
}

// Takes a value's bytes as they come: held in the value's memory while
// they fit BLOB_TEMP_HOLD bytes and the budget, else in the value's temp
// file (made then, what was held going first) through a small buffer.
struct blob_sink {
  ld_value* v = nullptr;  // null: the field is only read
  int type = 0;
  int column = 0;
  size_t count = 0;
  int fd = -1;
  bool open_failed = false;
  bool write_failed = false;
  char stage[16384];
  size_t staged = 0;

  void start(ld_value* value, int t, int col) {
    v = value;
    type = t;
    column = col;
    ld_drop_blob(v);
    v->held.size = 0;
  }
  bool flush() {
    bool ok = write_all(fd, stage, staged);
    staged = 0;
    return ok;
  }
  void to_file(const char* bytes, size_t n) {
    if (staged + n > sizeof stage && !flush()) {
      write_failed = true;
      return;
    }
    if (n >= sizeof stage) {
      if (!write_all(fd, bytes, n)) write_failed = true;
      return;
    }
    memcpy(stage + staged, bytes, n);
    staged += n;
  }
  void add(const unsigned char* p, size_t n) {
    count += n;
    if (v == nullptr || open_failed || write_failed) return;
    const char* bytes = reinterpret_cast<const char*>(p);
    if (fd >= 0) {
      to_file(bytes, n);
      return;
    }
    ld_held_bytes& h = v->held;
    if (h.size + n <= BLOB_TEMP_HOLD && h.reserve(h.size + n)) {
      memcpy(h.data + h.size, bytes, n);
      h.size += n;
      return;
    }
    fd = open_blob(v, type, column);
    if (fd < 0) {
      open_failed = true;
      return;
    }
    if (h.size > 0) to_file(h.data, h.size);
    h.size = 0;
    if (!write_failed) to_file(bytes, n);
  }
  // Writes what the file still lacks and closes it: false on a failure.
  bool finish() {
    if (fd < 0) return !open_failed && !write_failed;
    bool ok = !write_failed && flush();
    if (close(fd) != 0) ok = false;
    fd = -1;
    return ok;
  }
};

// Sets the value's NULL state or size once it is read: a value in memory
// is sent from there, a longer one from its temp file.
void finish_blob(ld_value* v, int type, int column, size_t count, bool in_file) {
  if (!v->blob) v->blob = std::make_unique<blob_temp_cell>();
  if (!in_file) {
    // No file: the cell only carries the locator of the held bytes.
    ld_drop_blob(v);
    blob_temp_cell_init(v->blob.get(), type, column, BLOB_TEMP_WRITE_HELD);
  }
  blob_locator* loc = &v->blob->locator;
  if (count > 0) {
    v->indicator = 0;
    loc->null_word = 0;
    loc->value_size = static_cast<int>(count);
    loc->flags &= ~static_cast<unsigned>(LOC_SERVER_FLAG);
    if (!in_file) {
      loc->location = LOC_MEMORY;
      loc->buffer = v->held.data;
      loc->size_or_name = static_cast<int>(count);
      loc->position_or_fd = 0;
      loc->alloc_or_end = 0;
    }
  } else {
    blob_temp_remove(v->blob.get());
    v->indicator = -1;
    loc->null_word = -1;
    loc->value_size = 0;
  }
}

struct reader {
  ld_source* src;
  const ld_delimited_format& fmt;
  const ld_charset* cs = ld_client_charset();
  plain_bytes* tables = plain_table.for_set(cs, fmt.delimiter);

  int read_char(ld_source* from, character* ch) { return ::read_char(from, ch, cs); }

  // A character field.  Its value is kept whatever ended it.
  field_end text_field(const ld_field_spec& spec, ld_value* v) {
    v->text.clear();
    bool armed = spec.varchar;
    bool escaped_blank = false;
    character ch, held;
    bool have_held = false;
    for (;;) {
      while (!have_held) {
        // A run of plain bytes at once, short of the value's limit.
        const unsigned char* run = nullptr;
        size_t room = 0;
        size_t n =
            plain_run(src, cs, fmt.delimiter, tables, kValueMax - v->text.size(), &run, &room);
        if (n > 0) {
          v->text.append(reinterpret_cast<const char*>(run), n);
          unl_stream_take(src->file, n);
          armed = false;
        }
        // The byte after the run, when the buffer holds it and it is the
        // delimiter or a backslash before a character of one byte: taken
        // here as the character-wise step below would take it.
        if (n >= room || !tables->fast_ends) break;
        if (run[n] == fmt.delimiter) {
          unl_stream_take(src->file, 1);
          return done(v, escaped_blank, END_DELIMITER);
        }
        if (run[n] != '\\' || n + 1 >= room || fmt.hex_escapes || !tables->escaped[run[n + 1]] ||
            v->text.size() + 1 > kValueMax)
          break;
        char next = static_cast<char>(run[n + 1]);
        if (armed && next == ' ') escaped_blank = true;
        armed = false;
        v->text.push_back(next);
        unl_stream_take(src->file, 2);
      }
      if (have_held) {
        ch = held;
        have_held = false;
      } else {
        int rc = read_char(src, &ch);
        if (rc == 0) return done(v, escaped_blank, END_EOF);
        if (rc < 0) return END_BAD;
      }
      if (ch.is(fmt.delimiter)) return done(v, escaped_blank, END_DELIMITER);
      if (ch.is('\n')) {
        ld_ungetc(src, '\n');
        return done(v, escaped_blank, END_NEWLINE);
      }
      if (ch.is('\\')) {
        int rc = read_char(src, &ch);
        if (rc == 0) return done(v, escaped_blank, END_EOF);
        if (rc < 0) return END_BAD;
        if (armed && ch.is(' ')) escaped_blank = true;
        if (fmt.hex_escapes && ch.len == 1 && tq_hex_value(ch.b[0]) >= 0) {
          rc = read_char(src, &held);
          if (rc < 0) return END_BAD;
          if (rc > 0 && held.len == 1 && tq_hex_value(held.b[0]) >= 0) {
            ch.b[0] =
                static_cast<unsigned char>(tq_hex_value(ch.b[0]) * 16 + tq_hex_value(held.b[0]));
          } else if (rc > 0) {
            have_held = true;  // the digit stands; the next character follows
          }
        }
      }
      armed = false;
      if (ch.len == 1 && ch.b[0] == 0 && !fmt.hex_escapes) continue;  // NUL kept only with -X
      if (v->text.size() + static_cast<size_t>(ch.len) > kValueMax) return END_BAD;
      v->text.append(reinterpret_cast<const char*>(ch.b), static_cast<size_t>(ch.len));
    }
  }

  field_end done(ld_value* v, bool escaped_blank, field_end how) {
    if (escaped_blank && v->text == " ") {
      v->text.clear();
      v->indicator = 0;  // "\ " alone: empty, not NULL
    } else {
      v->indicator = v->text.empty() ? -1 : 0;
    }
    return how;
  }

  // A BYTE or TEXT field, held in memory or written to a temp file.
  field_end blob_field(const ld_field_spec& spec, ld_value* v, int field, int column) {
    int type = spec.type;
    blob_sink sink;
    if (spec.used) sink.start(v, type, column);
    field_end how = blob_loop(type, &sink, field);
    bool in_file = sink.fd >= 0;
    bool ok = sink.finish();
    if (!ok) {
      ld_message(sink.open_failed ? MSG_TEMP_OPEN : MSG_TEMP_WRITE, 0, nullptr, nullptr, nullptr);
      finish_blob(v, type, column, 0, in_file);
      return END_BAD;
    }
    if (spec.used) finish_blob(v, type, column, sink.count, in_file);
    return how;
  }

  // Takes the value's bytes straight from the stream's buffer while they
  // need no character rules: true when the field ended there (*how).
  bool scan_blob(int type, blob_sink* sink, field_end* how) {
    if (src->back >= 0 || src->file == nullptr) return false;
    const unsigned char* p;
    const unsigned char* e;
    unl_stream_span(src->file, &p, &e);
    size_t room = static_cast<size_t>(e - p);
    size_t n = 0;
    bool ended = false;
    if (type == LD_TYPE_TEXT) {
      for (;;) {
        size_t from = n;
        while (n < room && tables->text_plain[p[n]]) n++;
        if (n > from) sink->add(p + from, n - from);
        if (n >= room) break;
        if (p[n] == fmt.delimiter && tables->blob_ends) {
          n++;
          ended = true;
          break;
        }
        if (p[n] != '\\' || fmt.delimiter == '\\' || n + 1 >= room || !tables->escaped[p[n + 1]])
          break;
        sink->add(p + n + 1, 1);
        n += 2;
      }
    } else if (fmt.delimiter < 0 || fmt.delimiter > 255 || tq_hex.v[fmt.delimiter] == 0xFF) {
      // (A delimiter that is a digit itself is left to the byte-wise step.)
      unsigned char out[4096];
      size_t used = 0;
      while (n + 1 < room) {
        unsigned hi = tq_hex.v[p[n]], lo = tq_hex.v[p[n + 1]];
        if ((hi | lo) > 15) break;
        out[used++] = static_cast<unsigned char>(hi << 4 | lo);
        n += 2;
        if (used == sizeof out) {
          sink->add(out, used);
          used = 0;
        }
      }
      if (used > 0) sink->add(out, used);
      if (n < room && p[n] == fmt.delimiter && tables->blob_ends) {
        n++;
        ended = true;
      }
    }
    unl_stream_take(src->file, n);
    *how = END_DELIMITER;
    return ended;
  }

  // The value's bytes: runs from the buffer, and one character (or pair of
  // digits) at a time where a rule applies or the buffer ends.
  field_end blob_loop(int type, blob_sink* sink, int field) {
    for (;;) {
      field_end how;
      if (scan_blob(type, sink, &how)) return how;
      character ch;
      int rc = read_char(src, &ch);
      if (rc == 0) return END_EOF;
      if (rc < 0) return END_BAD;
      if (type == LD_TYPE_TEXT) {
        if (ch.is(fmt.delimiter)) return END_DELIMITER;
        if (ch.is('\\')) {
          rc = read_char(src, &ch);
          if (rc == 0) return END_EOF;
          if (rc < 0) return END_BAD;
        }
        sink->add(ch.b, static_cast<size_t>(ch.len));  // a raw newline is data
        continue;
      }
      if (ch.is(fmt.delimiter)) return END_DELIMITER;
      if (ch.is('\n')) {
        ld_ungetc(src, '\n');
        return END_NEWLINE;
      }
      character lo;
      rc = read_char(src, &lo);
      if (rc < 0) return END_BAD;
      bool odd = rc == 0 || lo.is(fmt.delimiter) || lo.is('\n');
      if (odd || ch.len != 1 || lo.len != 1 || tq_hex_value(ch.b[0]) < 0 ||
          tq_hex_value(lo.b[0]) < 0) {
        if (rc > 0 && lo.is('\n')) ld_ungetc(src, '\n');
        char num[16];
        field_number_text(field, num, sizeof num);
        ld_message(odd && tq_hex_value(ch.b[0]) >= 0 ? MSG_ODD_HEX : MSG_NOT_HEX, 1, num, nullptr,
                   nullptr);
        return END_BAD;
      }
      unsigned char b =
          static_cast<unsigned char>(tq_hex_value(ch.b[0]) * 16 + tq_hex_value(lo.b[0]));
      sink->add(&b, 1);
    }
  }
};

}  // namespace

int ld_getc(ld_source* src, int* out) {
  if (src->back >= 0) {
    *out = src->back;
    src->back = -1;
    return 1;
  }
  if (src->file == nullptr) return 0;
  int c = getc_unlocked(src->file);
  if (c == EOF) {
    *out = -1;
    return 0;
  }
  if (c == '\r') {
    int next = getc_unlocked(src->file);
    if (next == '\n') c = '\n';
    else if (next != EOF) src->back = next;
  }
  *out = c;
  return 1;
}

void ld_ungetc(ld_source* src, int byte) { src->back = byte & 0xff; }

void ld_skip_line(ld_source* src) {
  int c = 0;
  while (ld_getc(src, &c) == 1 && c != '\n') {
  }
}

int ld_char_bytes(const unsigned char* p, int n) {
  const ld_charset* cs = ld_client_charset();
  if (cs->single_byte) return 1;
  cx_wchar wc = 0;
  int r = cs->mbtowc(&wc, p, n);
  if (r == 0) return 1;  // the NUL character
  if (r == LD_MB_INCOMPLETE) return 0;
  return r < 0 ? -1 : r;
}

ld_record_result ld_read_delimited(ld_source* src, const ld_delimited_format& fmt,
                                   const std::vector<ld_field_spec>& specs,
                                   std::vector<ld_value>& values, int slot) {
  ld_record_result res;
  int n = static_cast<int>(specs.size());
  if (static_cast<int>(values.size()) < n) values.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    values[static_cast<size_t>(i)].indicator = -1;
    values[static_cast<size_t>(i)].text.clear();
  }
  reader rd{src, fmt};
  for (int i = 0; i < n; i++) {
    const ld_field_spec& spec = specs[static_cast<size_t>(i)];
    ld_value* v = &values[static_cast<size_t>(i)];
    // A field that no INSERT takes is read by the character rules (so that
    // a line end still ends it) and kept only for the echo of a rejected
    // record.
    bool blob = spec.used && (spec.type == LD_TYPE_BYTE || spec.type == LD_TYPE_TEXT);
    if (blob && i == 0) {
      // The end of the data comes before the first byte of a record.
      int c = 0;
      if (ld_getc(src, &c) == 0) {
        res.status = LD_REC_END;
        return res;
      }
      ld_ungetc(src, c);
    }
    field_end how = blob ? rd.blob_field(spec, v, i + 1, slot * n + i + 1) : rd.text_field(spec, v);
    if (how == END_DELIMITER) continue;
    bool last = i == n - 1;
    if (how == END_EOF) {
      if (i == 0 && v->indicator == -1 && !blob) {
        res.status = LD_REC_END;
        return res;
      }
      // A complete last record without its final newline is loaded.
      res.status = last ? LD_REC_OK : LD_REC_EOF_INSIDE;
      return res;
    }
    if (how == END_NEWLINE) {
      int c = 0;
      ld_getc(src, &c);  // the newline
      res.status = last ? LD_REC_OK : LD_REC_SHORT;
      return res;
    }
    ld_skip_line(src);
    res.status = LD_REC_BAD_FIELD;
    res.field = i + 1;
    return res;
  }
  int c = 0;
  if (ld_getc(src, &c) == 0 || c == '\n') return res;
  ld_skip_line(src);
  res.status = LD_REC_EXTRA;
  return res;
}

int ld_read_line(ld_source* src, std::string* line) {
  line->clear();
  int c = 0;
  if (ld_getc(src, &c) == 0) return 0;
  while (c != '\n') {
    line->push_back(static_cast<char>(c));
    if (ld_getc(src, &c) == 0) break;
  }
  return 1;
}

int ld_store_blob(ld_value* v, int type, int column, const char* bytes, size_t n, int* msg) {
  *msg = 0;
  blob_sink sink;
  sink.start(v, type, column);
  sink.add(reinterpret_cast<const unsigned char*>(bytes), n);
  bool in_file = sink.fd >= 0;
  if (!sink.finish()) {
    *msg = sink.open_failed ? MSG_TEMP_OPEN : MSG_TEMP_WRITE;
    finish_blob(v, type, column, 0, in_file);
    return -1;
  }
  finish_blob(v, type, column, n, in_file);
  return 0;
}

ld_held_bytes& ld_held_bytes::operator=(ld_held_bytes&& o) noexcept {
  if (this != &o) {
    release();
    data = o.data;
    size = o.size;
    room = o.room;
    o.data = nullptr;
    o.size = o.room = 0;
  }
  return *this;
}

bool ld_held_bytes::reserve(size_t need) {
  if (need <= room) return true;
  size_t want = room > 0 ? room : 16 * 1024;
  while (want < need) want *= 2;
  if (want > BLOB_TEMP_HOLD) want = BLOB_TEMP_HOLD;
  if (need > want || held_total - room + want > LD_HELD_BUDGET) return false;
  char* p = static_cast<char*>(realloc(data, want));
  if (p == nullptr) return false;
  held_total = held_total - room + want;
  data = p;
  room = want;
  return true;
}

void ld_held_bytes::release() {
  free(data);
  held_total -= room;
  data = nullptr;
  size = room = 0;
}

size_t ld_held_total(void) { return held_total; }

void ld_drop_blob(ld_value* v) {
  if (v->blob) {
    blob_temp_remove(v->blob.get());
    v->blob->name[0] = '\0';
  }
}
