// The tape volume header as the import reads it back: the catalog text
// that the export wrote it with, used as a scan format with the name
// conversion bounded, and the five values checked before they size
// anything.
#pragma once

#include <stddef.h>

#include "tools/tqrestore/imp_tape.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct imp_tape_header {
  char database[IMP_TAPE_NAME_MAX + 1];
  int volume;
  char delimiter;
  long block_size;  // bytes
  long tape_size;   // bytes
} imp_tape_header;

// Largest block the import reads (bytes).
enum { IMP_TAPE_BLOCK_MAX = 32 * 1024 * 1024 };

// Parses the header line (length bytes, its newline included): 0 when all
// five values convert and hold together (volume from 1, block size a
// positive multiple of 1024 up to the largest block, tape size at least
// one block), else -1.
int imp_tape_parse_header(const char* line, size_t length, imp_tape_header* out);

#ifdef __cplusplus
}
#endif
