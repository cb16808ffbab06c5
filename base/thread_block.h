// The client library's per-thread block.  Every thread gets its own copy,
// initialised from a constant template the first time the thread touches
// it; the library reaches it through thread-local storage.  This header
// holds the fields of the base services (pools, the OS error number, the NT
// layer's buffers, the environment table, the message language cache, the
// trace and the 6-bit codec); other layers keep their per-thread state in
// thread-local records of their own.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct mem_pool;
struct thread_status;
struct env_entry;
struct env_known_var;

// One host entry copied per thread by the NT host look-ups.
enum {
  NT_HOST_NAME_MAX = 256,
  NT_HOST_ALIASES_MAX = 8,
  NT_HOST_ADDRS_MAX = 8,
  NT_HOST_ADDR_MAX = 16
};
struct nt_hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
  // Storage the pointers above point into.
  char name_buf[NT_HOST_NAME_MAX + 1];
  char alias_buf[NT_HOST_ALIASES_MAX][NT_HOST_NAME_MAX + 1];
  char* alias_ptrs[NT_HOST_ALIASES_MAX + 1];
  unsigned char addr_buf[NT_HOST_ADDRS_MAX][NT_HOST_ADDR_MAX];
  char* addr_ptrs[NT_HOST_ADDRS_MAX + 1];
};

// One group record of the per-thread group table.
struct nt_group {
  const char* gr_name;
  const char* gr_passwd;
  int gr_gid;
  char** gr_mem;  // null-terminated, owned; freed by nt_free_string_lists
};

enum { NT_LOGIN_NAME_MAX = 520, NT_PW_NAME_MAX = 260, NT_GROUP_COUNT = 4 };

struct lib_thread_block {
  // Target of pool_alloc.
  struct mem_pool* current_pool;
  // errno-style number of the OS layer (the system's own numbering).
  int os_errno;

  // NT layer buffers.
  char login_name[NT_LOGIN_NAME_MAX];
  char pw_name[NT_PW_NAME_MAX];
  struct nt_hostent host;
  struct nt_group groups[NT_GROUP_COUNT];
  int group_count;
  char** extra_list;

  // Environment.
  struct env_entry* env_table;
  int env_count;
  int nls_done;
  int env_status;
  const struct env_known_var* env_known;

  // Message language cache and the thread's status record.
  char* msg_lang;
  struct thread_status* status;

  // Protocol trace: set once the trace was set up on this thread.
  int trace_setup_done;

  // Set once the thread's records were released (thread end): nothing is
  // allocated again for the thread after that.
  int released;

  // 6-bit codec: reverse table of the alphabet, built on first decode.
  int text6_built;
  signed char text6_reverse[256];
};

// This thread's block (never null).
struct lib_thread_block* lib_thread_block_get(void);

// Frees what a thread allocated (status record, pools, environment table,
// string lists); run when the thread ends.
void thread_block_release(struct lib_thread_block* block);

// The OS layer's per-thread error number.
int nt_errno_get(void);
void nt_errno_set(int value);

#ifdef __cplusplus
}
#endif
