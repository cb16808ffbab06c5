// The client character tables: a class table of 258 bytes indexed by
// character + 1 (index 0 is end-of-file) and the lower- and upper-case maps.
// Process-wide; rebuilt from the C runtime's classification when DBNLS is on.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
  CC_UPPER = 0x01,
  CC_LOWER = 0x02,
  CC_DIGIT = 0x04,
  CC_SPACE = 0x08,
  CC_PUNCT = 0x10,
  CC_CNTRL = 0x20,
  CC_XDIGIT = 0x40,
  CC_PRINT = 0x80,  // only the blank in the initial table
  CC_ALPHA = 0x100  // a letter without case (client locale only, never in the tables)
};

extern unsigned char client_ctype[258];
extern unsigned char client_lower[256];
extern unsigned char client_upper[256];

// Class bits of byte c (0-255), or of -1 (end of file).
static inline int cc_class(int c) { return client_ctype[(c + 1) & 0x1ff]; }
static inline int cc_is_space(int c) { return (c >= -1 && c <= 255) && (cc_class(c) & CC_SPACE); }

// Puts the initial tables back (tests; the start of every process has them).
void cc_reset_tables(void);
// Resets the classes of bytes 128-255: 128-173 lower case, 174-255 punctuation.
void cc_reset_high_bytes(void);
// Rebuilds all three from the C runtime's classification (after setlocale).
void cc_rebuild_from_runtime(void);

#ifdef __cplusplus
}
#endif
