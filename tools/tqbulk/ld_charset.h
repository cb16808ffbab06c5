// The client code set as the command-file reader and lexer see it: how
// multibyte bytes form one character (a cx_wchar, the character's bytes
// packed big-endian), its class bits, and its case mapping.
//
// A narrow seam over the client locale: the front end binds the client
// locale of the locale library once it is set up (ld_use_client_locale); a
// built-in ISO 8859-1 set serves when there is none, and tests install code
// sets of their own (a two-byte set among them).
#pragma once

#include <stdint.h>

#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Class bits of a character (the locale's class mask values).
enum {
  LD_CLASS_UPPER = 0x1,
  LD_CLASS_LOWER = 0x2,
  LD_CLASS_ALPHA = 0x4,
  LD_CLASS_DIGIT = 0x8,
  LD_CLASS_SPACE = 0x10,
  LD_CLASS_PRINT = 0x100,
};

// Results of ld_charset.mbtowc besides a length.
enum { LD_MB_INVALID = -1, LD_MB_INCOMPLETE = -7 };

typedef struct ld_charset {
  const char* name;
  int single_byte;  // 1: every byte is one character
  int max_bytes;    // longest character, 1..4
  // Reads one character from p (n bytes available, n >= 1): its length, 0
  // for the NUL character, LD_MB_INCOMPLETE when more bytes are needed, or
  // LD_MB_INVALID.
  int (*mbtowc)(cx_wchar* wc, const unsigned char* p, int n);
  // Writes wc's bytes to out (room for max_bytes): the length, or -1 when wc
  // is not a character of the set.
  int (*wctomb)(cx_wchar wc, unsigned char* out);
  int (*ctype)(cx_wchar wc);  // class bits, 0 for a value that is no character
  cx_wchar (*tolower)(cx_wchar wc);
  cx_wchar (*toupper)(cx_wchar wc);
} ld_charset;

// The client code set in use (the built-in 8859-1 set unless replaced).
const ld_charset* ld_client_charset(void);
// Replaces the client code set; a null pointer restores the built-in one.
void ld_set_client_charset(const ld_charset* cs);
// Counts the changes of the client code set (ld_set_client_charset, and
// ld_charset_for_locale binding its set to another locale), so that what a
// reader learnt of one set is not used for the next.
unsigned ld_client_charset_generation(void);
void ld_client_charset_changed(void);
// The built-in ISO 8859-1 set.
const ld_charset* ld_charset_8859_1(void);

// A code set over a locale of the locale library (bound until the next
// call); null for a null locale.
const ld_charset* ld_charset_for_locale(cx_locale* loc);
// Uses the client locale that the client set-up loaded, when there is one:
// 1; otherwise the built-in set stays and the result is 0.
int ld_use_client_locale(void);

// Class bits of wc in the client code set.
int ld_wc_class(cx_wchar wc);

#ifdef __cplusplus
}
#endif
