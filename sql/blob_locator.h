// Where a BYTE or TEXT value lives: memory, a named file, an open file or
// the program's callbacks.  Host type 113 points at one of these.  Also the
// operations on a locator, the sending and fetching of the values in
// chunks, and the narrow seam to the message stream they use.
#pragma once

#include "base/types/display.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LOC_MEMORY = 1, LOC_FILE_NAME = 2, LOC_FILE_OPEN = 3, LOC_CALLBACKS = 4 };
enum {
  LOC_MODE_READ = 1,
  LOC_MODE_WRITE = 2,
  LOC_APPEND = 0x04,
  LOC_TO_END = 0x10,
  LOC_SERVER_FLAG = 0x20
};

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
static_assert(sizeof(struct blob_locator) == TYPE_LOCATOR_SIZE,
              "type_memory_size of host type 113 must be the locator's size");
#endif

// Error numbers of the BYTE and TEXT values.
enum {
  BLOB_E_LOCATION = -450,  // a locator of an unknown location
  BLOB_E_ROOM = -451,      // buffer or size too small; NULL word: the size needed
  BLOB_E_CB_OPEN = -452,
  BLOB_E_CB_CLOSE = -453,
  BLOB_E_CB_READ = -454,
  BLOB_E_CB_WRITE = -455,
  BLOB_E_FILE_OPEN = -461,  // cannot open or create, or a name of the wrong length
  BLOB_E_FILE_CLOSE = -462,
  BLOB_E_FILE_READ = -463,
  BLOB_E_FILE_WRITE = -464,
  BLOB_E_NOMEM = -465,
  BLOB_E_FILE_NAME = -466,  // a file-name host variable empty or over 128 characters
  BLOB_E_ARRAY_FILE = -999  // a file-name host variable in a fetch array
};

enum {
  BLOB_CHUNK_MAX = 1024,  // data bytes of one chunk the client sends
  BLOB_NAME_MAX = 128,    // characters of a file name
  BLOB_CARRY_MAX = 4      // bytes of an incomplete character carried over
};

// Client message codes of the BYTE and TEXT values.
enum {
  BLOB_MSG_FETCH = 38,  // 56-byte descriptor follows
  BLOB_MSG_CHUNK = 39,  // short length, bytes padded to even
  BLOB_MSG_ABORT = 40,
  BLOB_MSG_INPUTS = 41,  // short count, then each value's chunks
  BLOB_MSG_REFETCH = 92  // short count of non-NULL values of a fetch array
};

struct sql_runtime;
struct sql_stmt;
struct sqlvar;
struct sqlda;
struct sql_host_list;
struct typed_value;

// The locator operations: 0, or -1 with sqlcode and the locator's status
// set.  mode is LOC_MODE_READ or LOC_MODE_WRITE.
int blob_open(struct blob_locator* loc, int mode, int size);
int blob_close(struct blob_locator* loc);
int blob_read(struct blob_locator* loc, char* buffer, int room, int* count);
int blob_write(struct blob_locator* loc, const char* data, int n);

// The same for a file named by a host variable of type 116.  blob_file_open
// returns the handle, or -1 with sqlcode set.
int blob_file_open(const char* name, int read_flag);
int blob_file_close(int handle);
int blob_file_read(int handle, char* buffer, int room, int* count);
int blob_file_write(int handle, const char* data, int n);

// The send buffer (1028 bytes) and the conversion buffer (4101 bytes) of
// the runtime, allocated once: 0 or -406 with sqlcode set.
int blob_alloc_buffers(struct sql_runtime* rt);

// Message 41 and the values the bind counted (rt->pending_blobs): from host
// entries when given, else from typed values.  Returns sqlcode.
int sql_send_blob_inputs(const struct sqlvar* hosts, int host_count,
                         const struct typed_value* values, int value_count, struct sql_runtime* rt);
// One value as chunks; a value that cannot be completed leaves message 40.
int blob_send_locator(struct blob_locator* loc, struct sql_runtime* rt);
int blob_send_file(const char* name, int name_length, int host_type, struct sql_runtime* rt);

// One row's BYTE or TEXT column (its 56-byte descriptor) into a locator or
// into a file; *indicator gets -1 (NULL), 0, or 1 (cut for want of room).
// Return sqlcode (0 also for a cut value).
int blob_fetch_into_locator(const unsigned char* column, int column_length,
                            struct blob_locator* loc, short* indicator, struct sql_runtime* rt,
                            struct sql_stmt* record);
int blob_fetch_into_file(const unsigned char* column, int column_length, const char* name,
                         int name_length, short* indicator, int sql_type, struct sql_runtime* rt,
                         struct sql_stmt* record);

// The fetch array's blob pass over the rows buffered from the fetch
// buffer's start.  outputs (or the sqlda's entries) are the host arrays:
// row i goes into element i of each locator array.
int blob_array_count(struct sql_stmt* record, const struct sql_host_list* outputs, int rows);
int blob_array_request(struct sql_stmt* record, int rows, const struct sql_host_list* outputs,
                       struct sqlda* descriptor, struct sql_runtime* rt);
int blob_array_read(struct sql_stmt* record, int rows, const struct sql_host_list* outputs,
                    struct sqlda* descriptor, int indicator_required, int array_flag,
                    struct sql_runtime* rt);
int blob_array_end(struct sql_runtime* rt, struct sql_stmt* record);

// Code-set conversion of a TEXT chunk: carried (*carry bytes, at most 4)
// and then n bytes of data, converted into out (room bytes).  The bytes of
// an incomplete last character go back into carry.  Returns the bytes
// written, or -23103 / -23113.  to_server picks the direction.
int blob_convert_chunk(int to_server, unsigned char* carry, int* carry_count, const char* data,
                       int n, char* out, int room);

// An insert cursor's buffered rows as messages 4 and 17; the buffer is
// reset.  The caller ends the request and reads the reply.  Returns sqlcode.
int sql_send_insert_rows(struct sql_stmt* record, struct sql_runtime* rt);

// Puts the blob fetch into the runtime's operation table (the built-in
// table has it already; a table installed later without one gets it too).
void blob_install(void);
// The blob fetch of the operation table.
int blob_fetch_column(struct sql_stmt* record, const unsigned char* column, int length,
                      struct sqlvar* host, short* indicator, struct sql_runtime* rt);

// What the blob code needs from the message stream.  Each returns 0 or -1
// (sqlcode set); a failed get fills the buffer with 0xFF bytes.
struct blob_wire_ops {
  int (*put)(struct sql_runtime* rt, const void* data, int n);
  int (*flush)(struct sql_runtime* rt);
  int (*get)(struct sql_runtime* rt, void* buffer, int n);
  // Writes 12, flushes and marks the reply pending.
  int (*end_request)(struct sql_runtime* rt);
  // Error replies while they come, then 12 ends; anything else is a
  // protocol error.
  void (*reply_tail)(int code, struct sql_runtime* rt);
  // -408 unless sqlcode is already negative; the connection is dropped.
  void (*protocol_error)(struct sql_runtime* rt);
};
const struct blob_wire_ops* blob_wire_get(void);
// Installs a table (none puts the built-in one back).
void blob_wire_set(const struct blob_wire_ops* ops);

#ifdef __cplusplus
}
#endif
