// Internal to the record reader: the byte and character steps of its inner
// loops, inline.  A file read in mode 1 is read straight from the stream
// (getc_unlocked; the program runs on one thread) with the carriage-return
// rule of unl_getc_file and an interrupt poll every UNL_POLL_BYTES bytes;
// the tape stream and any other source go through the get-character
// function byte by byte.  A character of one byte needs no call to the
// character tests.
#pragma once

#include <stdio.h>

#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/unl_reader.h"

// Takes the character tests again when they or the client locale changed.
void unl_refresh_chars(void);
// Rebuilds the plain-byte table for the current delimiter.
void unl_refresh_plain(void);
// The rest of a character whose first byte (not NUL) needs the character
// tests: as unl_next_char.
int unl_finish_char(FILE* file, int mode, char* out, int* len, unsigned char first);

inline int unl_mode_of(FILE* file) { return file != nullptr ? 1 : 2; }

// One byte of a data file with the carriage-return rule: a carriage return
// and a line feed give a line feed, the byte after a lone carriage return
// is pushed back.  1 with it in *out, 0 at the end (*out = -1), -1 on a
// read error.
inline int unl_file_byte(FILE* file, int* out) {
  int c = getc_unlocked(file);
  if (c == EOF) {
    *out = -1;
    return ferror(file) ? -1 : 0;
  }
  if (c == '\r') {
    int next = getc_unlocked(file);
    if (next == '\n') c = '\n';
    else if (next != EOF) ungetc(next, file);
  }
  *out = c;
  return 1;
}

// One byte: 1 with it in *out, 0 at the end of the data (*out = -1), -1 on
// a stop or a read error.
inline int unl_next_byte(FILE* file, int mode, int* out) {
  if (mode != 1 || !unl_rd.direct_files || file == nullptr) return unl_rd.getc_fn(file, out, mode);
  if (--unl_rd.poll_countdown < 0) {
    unl_rd.poll_countdown = UNL_POLL_BYTES - 1;
    if (imp_poll_interrupt() != 0) return -1;
  }
  return unl_file_byte(file, out);
}

// One whole character of the client code set into out (terminated), its
// length in *len: 1; a NUL byte read gives an empty character.  0 at the
// end of the data or when no character forms within the longest length,
// -1 on a stop or a read error.
inline int unl_next_char(FILE* file, int mode, char* out, int* len) {
  int b = 0;
  *len = 0;
  int rc = unl_next_byte(file, mode, &b);
  if (rc != 1) {
    out[0] = '\0';
    return rc;
  }
  unsigned char byte = static_cast<unsigned char>(b & 0xff);
  if (byte == 0) {
    out[0] = '\0';
    return 1;
  }
  if (unl_rd.char_max <= 0) unl_refresh_chars();
  if (unl_rd.char_max == 1 || (byte < 0x80 && unl_rd.ascii_single)) {
    out[0] = static_cast<char>(byte);
    out[1] = '\0';
    *len = 1;
    return 1;
  }
  return unl_finish_char(file, mode, out, len, byte);
}
