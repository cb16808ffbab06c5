// The per-thread status record: the DBTODAY state and today's cache, the
// DECIMAL digit buffer, the message pool, the conversion and locale
// statuses and the message catalog state.  Allocated zeroed on first use;
// it lives as long as the thread.
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct mem_pool;

enum {
  MSG_PATH_MAX = 128,
  MSG_BLOCK_ENTRIES = 8,
  MSG_TEXT_SIZE = 160,
  MSG_ALLOC_INITIAL = 512,
  MSG_CATALOG_NAME_MAX = 32
};

// One index entry of a catalog, as read from the file.
struct msg_index_entry {
  int32_t number;
  uint16_t length;
  uint32_t offset;
};

struct msg_catalog {
  FILE* file;                       // the open catalog, or null
  uint16_t count;                   // entries in its index
  char name[MSG_CATALOG_NAME_MAX];  // catalog file name now open
  char path[MSG_PATH_MAX];          // path buffer of the search
  int index_kind;                   // 0 'h', 1 'i'
  int entry_size;                   // 8 or 10
  int cached;                       // entries in the block cache
  struct msg_index_entry* block;    // block cache, allocated on first lookup
  long file_size;                   // size of the open file
};

struct thread_status {
  // DATE: DBTODAY state and today's cache (the types module owns their
  // meaning).  The cache is keyed on the local calendar date.
  int today_flags;
  alignas(8) unsigned char today_offset[32];
  int today_day;
  int today_date_key;

  // DECIMAL text routines' digit buffer.
  char* digit_buffer;
  int digit_buffer_size;

  // Pool of the texts that msg_alloc returns.
  struct mem_pool* msg_pool;

  int conv_status;
  int loc_status;

  // Cached QUELMARADIR of the catalog search (owned copy).
  char* quelmaradir;

  struct msg_catalog catalog;

  // msg_text: 160-byte buffer and the number it holds.
  char* text_buffer;
  int text_number;

  // msg_alloc work buffer.
  char* alloc_buffer;
  int alloc_size;
};

// This thread's status record, null when memory fails.
struct thread_status* thread_status_get(void);

// Locale status: BASE_E_NOMEM without a status record.
int loc_status_get(void);
int loc_status_set(int value);
// Conversion status: BASE_E_NOMEM without a status record.
int conv_status_get(void);
void conv_status_set(int value);

// Frees the record of the calling thread's block (thread end).
void thread_status_release(struct thread_status* status);

// Test hook: makes every later thread_status_get on this thread fail as if
// memory had run out (1), or work again (0).
void thread_status_fail_for_test(int fail);

#ifdef __cplusplus
}
#endif
