// Where a BYTE or TEXT value lives: memory, a named file, an open file or
// the program's callbacks.  Host type 113 points at one of these.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { LOC_MEMORY = 1, LOC_FILE_NAME = 2, LOC_FILE_OPEN = 3, LOC_CALLBACKS = 4 };
enum { LOC_MODE_READ = 1, LOC_MODE_WRITE = 2, LOC_APPEND = 0x04, LOC_TO_END = 0x10,
       LOC_SERVER_FLAG = 0x20 };

struct blob_locator {
  short location;
  int size_or_name;       // memory: buffer size (-1: the runtime allocates)
  char* buffer;           // memory: the buffer; named file: its name
  int position_or_fd;     // memory: current position; files: handle, -1 closed
  unsigned alloc_or_end;  // memory: bit 0 runtime-allocated; files: end offset
  int null_word;          // -1 NULL, 0 not; after -451 the size needed
  unsigned sql_type;      // 11 BYTE or 12 TEXT
  int value_size;         // -1 unknown
  int status;
  void* user_data;
  int transferred;
  int (*open_fn)(struct blob_locator*, int mode, int size);
  int (*close_fn)(struct blob_locator*);
  int (*read_fn)(struct blob_locator*, char* buffer, int n);
  int (*write_fn)(struct blob_locator*, const char* data, int n);
  unsigned flags;
};

#ifdef __cplusplus
}
#endif
