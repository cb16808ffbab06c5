// The export's output: the export directory with its schema file (disk
// mode) or the tape stream (tape mode), the export header, the end of the
// output, and the byte writers of the row data.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Disk mode: creates the export directory (refused when it exists) and
// opens the schema file as the schema module's output stream: 0 or -1.
int make_export_dir(void);
// create 1: makes the directory (mode 0755 before the umask); 0: removes
// an empty one.  0 or -1.
int dir_create_remove(const char* path, int create);
// The database header (disk) or the blank and volume header (tape), then
// under -d message 21269: 0 or -1.
int write_export_header(void);
// The end of the output: the tape's last block in tape mode, then every
// stream flushed and the schema file closed: 0, or -1 when anything could
// not be written.
int finish_output(void);

// fopen of a path in the system's own form ("c:\\x" as the native path
// helper maps it); null when it cannot be opened.
FILE* exp_fopen(const char* path, const char* mode);

// One byte of row data: to the tape stream in tape mode, else to file.  A
// failed write reports message 19165: 0 or -1.
int unl_put_char(int byte, FILE* file);
int unl_put_string(const char* text, FILE* file);
// n bytes, which may hold NUL bytes.
int unl_put_bytes(const char* data, size_t n, FILE* file);

#ifdef __cplusplus
}
#endif
