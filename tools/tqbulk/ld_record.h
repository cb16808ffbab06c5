// The loader's data-file reader: delimited records field by field (the
// unload format, with the loader's rules for newlines, unused fields and
// bad hexadecimal data) and the lines of fixed-column files.  Values land
// in the cells of a batch slot, which keep their storage from record to
// record: a BYTE or TEXT value keeps one temp cell (file and locator),
// reused for every record read into the slot.
#pragma once

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/tqdump/blob_temp.h"

enum { LD_TYPE_CHAR = 0, LD_TYPE_BYTE = 11, LD_TYPE_TEXT = 12 };

// What the load does with a field: its column type and whether an INSERT
// takes it (an unused field is read as a character field and not bound).
struct ld_field_spec {
  int type = LD_TYPE_CHAR;
  bool used = false;
  bool varchar = false;  // "\ " alone is an empty value, not NULL
};

// The memory of a BYTE/TEXT value held for sending.  Every value of a
// batch stays until the batch is committed, so the room of all of them
// counts toward one budget (LD_HELD_BUDGET); a value that does not fit it
// goes to its temp file.
enum { LD_HELD_BUDGET = 12 * 1024 * 1024 };
struct ld_held_bytes {
  char* data = nullptr;
  size_t size = 0;
  size_t room = 0;
  ld_held_bytes() = default;
  ld_held_bytes(ld_held_bytes&& o) noexcept : data(o.data), size(o.size), room(o.room) {
    o.data = nullptr;
    o.size = o.room = 0;
  }
  ld_held_bytes& operator=(ld_held_bytes&& o) noexcept;
  ld_held_bytes(const ld_held_bytes&) = delete;
  ld_held_bytes& operator=(const ld_held_bytes&) = delete;
  ~ld_held_bytes() { release(); }
  // Room for need bytes within BLOB_TEMP_HOLD and the budget: false when
  // there is none.
  bool reserve(size_t need);
  void release();
};
// The room all held values take now (tests).
size_t ld_held_total(void);

struct ld_value {
  std::string text;                      // a character value
  short indicator = -1;                  // -1 NULL
  std::unique_ptr<blob_temp_cell> blob;  // BYTE/TEXT of a used field
  // A BYTE/TEXT value of at most BLOB_TEMP_HOLD bytes, sent from memory;
  // a longer one goes to the cell's temp file.  Kept for the next value.
  ld_held_bytes held;
};

// The data file with one byte of push-back.
struct ld_source {
  FILE* file = nullptr;
  int back = -1;  // a pushed-back byte, -1 none
};

// One byte: 1 with it in *out, 0 at the end of the file or on a read error.
// A carriage return before a line feed is dropped; before anything else it
// stays and the next byte is pushed back.
int ld_getc(ld_source* src, int* out);
void ld_ungetc(ld_source* src, int byte);
// Reads up to and including the next newline, or to the end of the file.
void ld_skip_line(ld_source* src);

enum ld_record_status {
  LD_REC_OK = 0,
  LD_REC_END,        // the end of the data, no record
  LD_REC_SHORT,      // 16242: fewer fields
  LD_REC_BAD_FIELD,  // 16243: a field that cannot be read (field = its number)
  LD_REC_EXTRA,      // 16246: more fields
  LD_REC_EOF_INSIDE  // 16247: the file ends inside the record
};

struct ld_record_result {
  int status = LD_REC_OK;
  int field = 0;  // 1-based field of LD_REC_BAD_FIELD
};

struct ld_delimited_format {
  int delimiter = '|';
  bool hex_escapes = false;  // -X
};

// Reads one delimited record into values (one per field description).  Fields not read
// are NULL.  slot numbers the temp files of the slot's BYTE/TEXT values.
ld_record_result ld_read_delimited(ld_source* src, const ld_delimited_format& fmt,
                                   const std::vector<ld_field_spec>& specs,
                                   std::vector<ld_value>& values, int slot);

// Reads one line of a fixed-column file (without its newline): 1, or 0 at
// the end of the file before any byte.
int ld_read_line(ld_source* src, std::string* line);

// Writes bytes as the value's temp file (BYTE or TEXT, its temp-name
// column): 0, or -1 when the file cannot be created (16244) or written
// (16245); *msg tells which.  No bytes: the value is NULL, no file.
int ld_store_blob(ld_value* v, int type, int column, const char* bytes, size_t n, int* msg);
// Removes the value's temp file, when it has one.
void ld_drop_blob(ld_value* v);

// Bytes of the character at p (n available) in the client code set, or -1
// when they form none.
int ld_char_bytes(const unsigned char* p, int n);
