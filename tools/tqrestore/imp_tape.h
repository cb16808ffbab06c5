// Tape input of the import: the export stream that tqdump wrote as
// fixed-size blocks on one or more volumes, each volume beginning with its
// header line.  Volumes are mounted and checked here; the stream goes out
// byte by byte to the record reader and, through it, line by line to the
// schema statement reader.  The program's get-character function for data
// files on disk is here too.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  // The first read of a volume when no block size is known yet.
  IMP_TAPE_LEARN_BLOCK = 1024,
  // The header line, its newline included, is at most this long.
  IMP_TAPE_HEADER_MAX = 257,
  // The longest database name a header may carry (the writer's header is
  // at most 255 characters in all).
  IMP_TAPE_NAME_MAX = 255
};

// Where the stream comes from and what the options said of it.
typedef struct imp_tape_options {
  const char* device;  // the -t device or file
  long block_size;     // bytes (-b x 1024); 0 when neither -b nor -s was given
  long tape_size;      // bytes (-s x 1024); 0 when unknown
  int schema_file;     // -f given: the schema is not on the tape
} imp_tape_options;

// Starts a run: no device open, volume 1 expected, nothing learned.
void imp_tape_start(const imp_tape_options* options);
// Mounts the expected volume: prompts, opens, reads and checks its header.
// 0, or -1 (reported) when the user gives up or the volume cannot be read.
int imp_mount_tape_volume(void);
// Reads the next block into the buffer, mounting the next volume when this
// one is used up.  0 or -1 (reported).
int imp_next_tape_block(void);
// The program's get-character function: mode 2 reads the tape stream,
// mode 1 the given file.  1 with a byte 0..255 in *out, 0 at the end of a
// file (*out = -1), -1 on a stop or a read failure.
int unl_getc(FILE* file, int* out, int mode);

// What the run learned: the database name of the first volume's header
// ("" before it), the block and tape size in bytes, the next volume number.
const char* imp_tape_database(void);
long imp_tape_block_size(void);
long imp_tape_size(void);
int imp_tape_expected_volume(void);

// Closes the device and frees the buffer (the end of a run, and tests).
void imp_tape_finish(void);

#ifdef __cplusplus
}
#endif
