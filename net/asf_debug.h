// The association layer's dump switch QUELMARAASFDBG: category letters
// A (0x17), C (0x2), E (0x1), O (0x4), S (0x10), option letters l (0x2) and
// t (0x4), and ':' followed by an optional dump file name (none: standard
// error).  The settings live in the association layer's process record,
// which registers them here while it exists.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct asf_debug_settings {
  unsigned categories;
  unsigned options;
  FILE* stream;  // standard error, or the dump file this module opened
} asf_debug_settings;

// The process record registers its settings when it is made and clears
// them (null) before it goes away.
void asf_debug_attach(asf_debug_settings* settings);

// Reads QUELMARAASFDBG through the library's environment into the attached
// settings: 0, or -1 when no settings are attached or the value is bad
// (categories and options 0, stream standard error).
int asf_debug_init(void);

// Closes a dump file opened by asf_debug_init and resets the settings to
// nothing on standard error.
void asf_debug_close(asf_debug_settings* settings);

// The scan of one value without opening anything: 0 with the bits and the
// position of the file name (-1: none, the dump goes to standard error), or
// -1 with the offending character in *bad (0 when none).
int asf_debug_scan(const char* value, unsigned* categories, unsigned* options, int* file_at,
                   char* bad);

#ifdef __cplusplus
}
#endif
