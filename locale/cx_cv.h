// Code-set conversion objects: the record loaded from a ".cvo" file (flags,
// shift sequences, byte widths, expansion factor, one or two conversion
// tables and the routine chosen at load), the loaders by file name, by
// code-set names and by locale specifications, and the conversion calls.
#pragma once

#include "locale/cx_map.h"
#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cx_cv_object cx_cv_object;

// A conversion routine: converts from *in (in_len bytes, or up to and
// including the terminator's entry when in_len is NULL) into *out (NULL:
// count only), decreasing *out_left; 0, or -1 with the error in cv.
typedef int (*cx_cv_routine)(cx_cv_object* cv, const char** in, int* in_len, char** out,
                             int* out_left, int* lossy);

// Flag bits of a conversion entry's first byte.
enum {
  CX_CV_COUNT = 0x07,    // number of output bytes
  CX_CV_END = 0x08,      // entry of the text terminator
  CX_CV_MAPPED = 0x10,   // ordinary mapped character
  CX_CV_LOSSY = 0x20,    // output only approximates the character
  CX_CV_SHIFTED = 0x40,  // written in the target's shifted state
  CX_CV_SWITCH = 0x80    // the source switches to its other state after it
};

// Indexes of the seven numbers of the file (numbers 1..7 there).
enum {
  CX_CV_TARGET_MIN = 0,
  CX_CV_TARGET_MAX = 1,
  CX_CV_NUM3 = 2,
  CX_CV_NUM4 = 3,
  CX_CV_SOURCE_MIN = 4,
  CX_CV_SOURCE_MAX = 5,
  CX_CV_NUM7 = 6
};

// What a stateless object does with one byte that is a character by itself
// (taken from its table when the object is loaded).
typedef struct cx_cv_byte {
  unsigned char ok;     // 1: a character of one byte with an ordinary entry
  unsigned char count;  // output bytes, 0..4
  unsigned char lossy;  // the entry's CX_CV_LOSSY
  unsigned char end;    // the entry's CX_CV_END
  unsigned char out[4];
} cx_cv_byte;

struct cx_cv_object {
  int error;
  int stateful_source;
  int stateful_target;
  unsigned seq_len[4];
  int numbers[7];
  float expansion;
  unsigned char seq[4][4];  // 0 enters the shifted state, 1 leaves it
  cx_map* main_table;
  cx_map* second_table;   // NULL unless the source is stateful
  cx_cv_routine routine;  // NULL: the object cannot convert
  // Filled with the routine: whether bytes 0x01-0x7F all convert to
  // themselves, each byte's entry when the byte is a whole character, and
  // for a byte that leads characters of two bytes, the entries of its
  // second bytes (NULL when it leads none).
  int ascii_same;
  cx_cv_byte bytes[256];
  cx_cv_byte* pairs[256];
};

// The caller's record of a stateful conversion.
typedef struct cx_cv_state {
  int reset;         // both states back to initial at the start of each call
  int end;           // the text ends with this call
  int source_state;  // 0 main table, 1 second table
  int target_state;  // 0 initial, 1 shifted
} cx_cv_state;

// Objects handed out when no object could be made; never freed, never used
// to convert.  Their error cells hold 3, 8 and 7.
extern cx_cv_object cx_cv_fallback_nomem;
extern cx_cv_object cx_cv_fallback_nofile;
extern cx_cv_object cx_cv_fallback_nocs;
int cx_cv_is_fallback(const cx_cv_object* cv);

int cx_iconv_open1(cx_cv_object** cv, const char* name);
int cx_iconv_open(cx_cv_object** cv, const char* a, const char* b);
int cx_cv_open(cx_cv_object** cv, const char* spec_a, const char* spec_b);
int cx_cv_load(cx_cv_object** cv, const char* spec_a, const char* spec_b, const char* registry,
               const char* dir);
int cx_cv_read(FILE* stream, cx_cv_object* cv);
int cx_cv_unload(cx_cv_object* cv);

int cx_cv_mconv(cx_cv_object* cv, cx_cv_state* state, const char** in, int* in_len, char** out,
                int* out_left, int* lossy);
int cx_miconv(cx_cv_object* cv, const char** in, int* in_len, char** out, int* out_left,
              int* lossy);
int cx_mconvlen(cx_cv_object* cv, cx_cv_state* state, const char** in, int* in_len, int* out_left,
                int* lossy);
double cx_iconv_expansion(const cx_cv_object* cv);
// n times the expansion factor rounded up to a whole number; -1 when the
// product does not fit in an int or n is negative.
int cx_cv_outbuflen(const cx_cv_object* cv, int n);

// Internal: picks the routine of a freshly read object.
void cx_cv_choose_routine(cx_cv_object* cv);

#ifdef __cplusplus
}
#endif
