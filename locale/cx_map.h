// Code-set maps: a byte trie that recognises the characters of a code set
// and gives each a fixed-size value (class masks, case-pair indexes,
// collation elements, conversion entries), read from the hexadecimal text of
// the library's data files.
#pragma once

#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CX_CLASS_MORE = 1, CX_CLASS_END = 4 };

typedef struct cx_map_node {
  int child_count;
  int class_index;               // index in the class-table pool, -1 own
  int page_index;                // index in the page pool, -1 own
  unsigned char* classes;        // 256 class bytes, or NULL (no byte valid)
  unsigned char* child_index;    // 256 ordinals of the children
  unsigned char* page;           // 256 value slots, or NULL
  struct cx_map_node* children;  // child_count nodes
} cx_map_node;

struct cx_map {
  int value_size;
  int mb_max;
  int mb_min;
  int flags;
  int page_count;
  int node_count;
  int table_count;
  int error;
  cx_map_node root;
  unsigned char* default_value;
  int slot_shift;
  int pool_tables;
  int pool_pages;
  unsigned char** table_pool;
  unsigned char** page_pool;
  int* table_ones;
};

// Reads one value of the map's kind into dst (value_size bytes); returns 0,
// or -1 when the text is truncated or malformed.
typedef int (*cx_value_reader)(FILE* stream, void* dst, int value_size);

cx_map* cx_map_create(int value_size, int flags, const void* default_value);
int cx_map_read(FILE* stream, cx_map* map, int limit, cx_value_reader reader);
void cx_map_free(cx_map* map);

const void* cx_map_lookup(const unsigned char* bytes, const cx_map* map, int* errctx);
const void* cx_map_lookup_len(const unsigned char* bytes, const cx_map* map, int* len, int* errctx);
int cx_map_charlen(const unsigned char* bytes, const cx_map* map, int* errctx);
const void* cx_map_nlookup_len(const unsigned char* bytes, const cx_map* map, int n, int* len,
                               int* errctx);
const void* cx_map_nlookup(const unsigned char* bytes, const cx_map* map, int n, int* errctx);
const void* cx_map_lookup2_swapped(const unsigned char* bytes, const cx_map* map, int n,
                                   int* errctx);
const void* cx_map_wlookup(int* errctx, cx_wchar wc, const cx_map* map);
int cx_map_mb_max(const cx_map* map);
int cx_map_mb_min(const cx_map* map);
int cx_map_error(const cx_map* map);

// The bytes of a wide value by the cx_wchar rule for a code set whose
// shortest character is mb_min bytes; returns the count (1..4), or 0 when
// the value needs more than four bytes.
int cx_wchar_bytes(cx_wchar wc, int mb_min, unsigned char out[4]);
// Reads a 16-bit value stored by the 16-bit value reader.
unsigned cx_map_value16(const void* value);
// Value reader of 16-bit maps: four hexadecimal digits.
int cx_read_value16(FILE* stream, void* dst, int value_size);

#ifdef __cplusplus
}
#endif
