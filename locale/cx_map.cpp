// Code-set maps (see cx_map.h): creation, the reader of their text form in
// tree or pooled layout, and the trie walks.  Every count and index taken
// from the text is checked before it sizes or indexes anything; a bad or
// truncated text leaves CX_E_FORMAT (CX_E_MAPWIDTH for characters too
// long, CX_E_NOMEM for memory) and a map that cx_map_free can still
// release.
#include "locale/cx_map.h"

#include <string.h>

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_token.h"

namespace {

// Carries an error code out of the recursive reader; cx_map_read catches it, stores the code in
// the map and frees the partly built trie, so throwing code needs no cleanup of what is already
// linked into the map.
struct ReadFail {
  int code;
};

// Slots are spaced by a power of two, not by value_size: 6-byte values use slot_shift 3, so byte
// 0x10 has its value at offset 128.
unsigned char* page_slot(const cx_map* m, unsigned char* page, int b) {
  return page + (static_cast<size_t>(b) << m->slot_shift);
}

// Each slot starts as the map's default value, so bytes that no value row covers still yield it.
// The default must therefore be in place before the first page is made.
unsigned char* new_page(cx_map* m) {
  size_t bytes = static_cast<size_t>(256) << m->slot_shift;
  unsigned char* p = static_cast<unsigned char*>(cx_malloc(bytes));
  if (!p) throw ReadFail{CX_E_NOMEM};
  memset(p, 0, bytes);
  for (int b = 0; b < 256; b++) memcpy(page_slot(m, p, b), m->default_value, m->value_size);
  m->page_count++;
  return p;
}

unsigned char* new_table() {
  unsigned char* t = static_cast<unsigned char*>(cx_malloc(256));
  if (!t) throw ReadFail{CX_E_NOMEM};
  memset(t, 0, 256);
  return t;
}

// An index of -1 means the node owns its table or page; otherwise the memory belongs to the pool,
// possibly shared with other nodes, and is freed once in release_nodes. The node itself stays,
// reset to empty, because it lives inside its parent's array or the map.
void free_node(cx_map_node* n) {
  if (n->children) {
    for (int i = 0; i < n->child_count; i++) free_node(&n->children[i]);
    cx_free(n->children);
  }
  if (n->class_index < 0) cx_free(n->classes);
  if (n->page_index < 0) cx_free(n->page);
  cx_free(n->child_index);
  memset(n, 0, sizeof *n);
  n->class_index = n->page_index = -1;
}

// Frees the map's nodes and the shared tables and pages, leaving an empty
// trie.
void release_nodes(cx_map* map) {
  free_node(&map->root);
  for (int i = 0; i < map->pool_tables; i++) cx_free(map->table_pool[i]);
  for (int i = 0; i < map->pool_pages; i++) cx_free(map->page_pool[i]);
  cx_free(map->table_pool);
  cx_free(map->page_pool);
  cx_free(map->table_ones);
  map->table_pool = map->page_pool = nullptr;
  map->table_ones = nullptr;
  map->pool_tables = map->pool_pages = 0;
}

struct Reader {
  FILE* in;
  cx_map* m;
  cx_value_reader value;
  // Set by the checked readers and never cleared here, so several reads can share one check() as
  // long as it comes before their results are used.
  int bad = 0;

  void check() {
    if (bad) throw ReadFail{CX_E_FORMAT};
  }
  int integer() {
    int v = cx_read_int_chk(in, &bad);
    check();
    return v;
  }
  // Reads the header of the next row; false at the count-0 row that ends
  // the rows (the white space after it is skipped).
  bool next_row(int* start, int* count, int* repeat) {
    *start = static_cast<int>(cx_read_hex_chk(in, 2, &bad));
    *count = static_cast<int>(cx_read_hex_chk(in, 3, &bad));
    *repeat = static_cast<int>(cx_read_hex_chk(in, 3, &bad));
    check();
    // Start 0x40, count 2, repeat 3 covers bytes 0x40 to 0x45. The separate limit on count is
    // needed because a repeat of 0 makes the product 0, while the callers still read count entries
    // into buffers sized for 256.
    if (*count > 256 || *start + *count * *repeat > 256) throw ReadFail{CX_E_FORMAT};
    if (*count != 0) return true;
    cx_skip_space(in);
    return false;
  }
  // Class rows into a 256-byte table; returns the number of entries equal
  // to 1 in the table afterwards.
  int class_rows(unsigned char* table) {
    int start, count, repeat;
    while (next_row(&start, &count, &repeat)) {
      unsigned char entries[256];
      for (int i = 0; i < count; i++) {
        entries[i] = static_cast<unsigned char>(cx_read_hex_chk(in, 2, &bad));
      }
      check();
      cx_skip_space(in);
      for (int k = 0; k < repeat; k++) memcpy(table + start + count * k, entries, count);
    }
    int ones = 0;
    // Counted only after the last row, since a later row may overwrite entries of an earlier one.
    // The result becomes the node's child count.
    for (int b = 0; b < 256; b++) ones += table[b] == CX_CLASS_MORE;
    return ones;
  }
  void value_rows(unsigned char* page) {
    // Room for 256 values of the largest size cx_map_create accepts. One buffer per thread is
    // enough: a node's value rows are finished before its children are read.
    static thread_local unsigned char entries[256 * 64];
    int start, count, repeat;
    while (next_row(&start, &count, &repeat)) {
      size_t vs = static_cast<size_t>(m->value_size);
      for (int i = 0; i < count; i++) {
        if (value(in, entries + vs * i, m->value_size) != 0) throw ReadFail{CX_E_FORMAT};
      }
      cx_skip_space(in);
      for (int k = 0; k < repeat; k++)
        for (int i = 0; i < count; i++)
          memcpy(page_slot(m, page, start + count * k + i), entries + vs * i, vs);
    }
  }
  // Builds the children of a node whose class table is already filled. Their text follows depth
  // first, in ascending order of lead byte, one child for each CX_CLASS_MORE entry.
  void children(cx_map_node* n, int depth, bool pooled) {
    if (n->child_count == 0) return;
    // The root is at depth 1, so with mb_max 2 it may have children but they may not. This bounds
    // the recursion here and in free_node, and the number of bytes an unbounded walk reads.
    if (depth >= m->mb_max) throw ReadFail{CX_E_FORMAT};  // deeper than mb max
    n->child_index = new_table();
    n->children = static_cast<cx_map_node*>(cx_malloc(sizeof(cx_map_node) * n->child_count));
    if (!n->children) throw ReadFail{CX_E_NOMEM};
    // All nodes are made empty before any is read: if a child throws, free_node still visits the
    // whole array.
    for (int i = 0; i < n->child_count; i++) {
      memset(&n->children[i], 0, sizeof(cx_map_node));
      n->children[i].class_index = n->children[i].page_index = -1;
    }
    int ord = 0;
    int expected = n->child_count;
    for (int b = 0; b < 256; b++) {
      if (n->classes[b] != CX_CLASS_MORE) continue;
      // With MORE at 0x81 and 0x9F only, these get ordinals 0 and 1. Other bytes keep 0, which is
      // also a real ordinal, so a look-up must test the class before using child_index.
      n->child_index[b] = static_cast<unsigned char>(ord);
      cx_map_node* c = &n->children[ord];
      m->node_count++;
      ord++;
      if (pooled) pooled_node(c, depth + 1);
      else tree_node(c, depth + 1);
    }
    if (ord != expected) throw ReadFail{CX_E_FORMAT};
  }
  void tree_node(cx_map_node* n, int depth) {
    int has_classes = integer();
    int has_values = integer();
    cx_skip_space(in);
    if (has_classes) {
      // The root already has the zeroed table from cx_map_create, which is filled in place; child
      // nodes get theirs here.
      if (!n->classes) {
        n->classes = new_table();
        m->table_count++;
      }
      n->child_count = class_rows(n->classes);
    }
    if (has_values) {
      if (!n->page) n->page = new_page(m);
      value_rows(n->page);
    }
    children(n, depth, false);
  }
  void pooled_node(cx_map_node* n, int depth) {
    int has_classes = integer();
    int has_values = integer();
    cx_skip_space(in);
    // Both indexes are present in the text even when the flags say they are unused, so they are
    // read regardless and range-checked only on use.
    int ti = integer();
    int pi = integer();
    if (has_classes) {
      if (ti < 0 || ti >= m->pool_tables) throw ReadFail{CX_E_FORMAT};
      if (n->class_index < 0) cx_free(n->classes);
      n->classes = m->table_pool[ti];
      // Marks the table as borrowed, so that free_node leaves it to the pool.
      n->class_index = ti;
      n->child_count = m->table_ones[ti];
    }
    if (has_values) {
      if (pi < 0 || pi >= m->pool_pages) throw ReadFail{CX_E_FORMAT};
      if (n->page_index < 0) cx_free(n->page);
      n->page = m->page_pool[pi];
      n->page_index = pi;
    }
    children(n, depth, true);
  }
  void pooled() {
    int tables = integer();
    int pages = integer();
    cx_skip_space(in);
    // A pool larger than the trie could ever use is not a map of ours.
    if (tables < 0 || pages < 0 || tables > 65536 || pages > 65536) throw ReadFail{CX_E_FORMAT};
    // In this layout the root takes its table from the pool like any other node. Clearing the
    // pointer keeps a later failure from freeing the old table twice.
    cx_free(m->root.classes);
    m->root.classes = nullptr;
    m->root.child_count = 0;
    if (tables) {
      m->table_pool = static_cast<unsigned char**>(cx_malloc(sizeof(unsigned char*) * tables));
      m->table_ones = static_cast<int*>(cx_malloc(sizeof(int) * tables));
      if (!m->table_pool || !m->table_ones) throw ReadFail{CX_E_NOMEM};
      memset(m->table_pool, 0, sizeof(unsigned char*) * tables);
    }
    if (pages) {
      m->page_pool = static_cast<unsigned char**>(cx_malloc(sizeof(unsigned char*) * pages));
      if (!m->page_pool) throw ReadFail{CX_E_NOMEM};
      memset(m->page_pool, 0, sizeof(unsigned char*) * pages);
    }
    for (int i = 0; i < tables; i++) {
      m->table_pool[i] = new_table();
      // Raised before the rows are read, so that if they are malformed release_nodes also frees
      // this table. The page loop below does the same.
      m->pool_tables = i + 1;
      m->table_ones[i] = class_rows(m->table_pool[i]);
    }
    for (int i = 0; i < pages; i++) {
      m->page_pool[i] = new_page(m);
      m->pool_pages = i + 1;
      value_rows(m->page_pool[i]);
    }
    pooled_node(&m->root, 1);
  }
};

// Does not test the byte's class; a caller that must reject invalid bytes checks for CX_CLASS_END
// first.
const void* value_at(const cx_map* m, const cx_map_node* n, int b) {
  if (!n->page) return m->default_value;
  return page_slot(m, n->page, b);
}

// A node without a table gives class 0, neither MORE nor END, so every byte is rejected there.
inline int class_of(const cx_map_node* n, int b) { return n->classes ? n->classes[b] : 0; }

// The walk shared by the look-ups; n < 0 means unbounded.
const void* walk(const unsigned char* p, const cx_map* m, int n, int* len, int* errctx) {
  if (!m || !p) {
    if (len) *len = 0;
    if (errctx) cx_set_error(errctx, CX_EILSEQ);
    return nullptr;
  }
  const cx_map_node* node = &m->root;
  int i = 0;
  for (;;) {
    // Tested before p[i] is read, so no byte at or past n is touched. A two-byte character with n
    // = 1 ends here with *len 1 and CX_E_INCOMPLETE.
    if (n >= 0 && i >= n) {
      if (len) *len = i;
      if (errctx) cx_set_error(errctx, CX_E_INCOMPLETE);
      return nullptr;
    }
    int b = p[i];
    int cls = class_of(node, b);
    i++;
    if (cls == CX_CLASS_MORE && node->children) {
      node = &node->children[node->child_index[b]];
      continue;
    }
    // On a rejected byte the length includes that byte.
    if (len) *len = i;
    if (cls == CX_CLASS_END) return value_at(m, node, b);
    if (errctx) cx_set_error(errctx, CX_EILSEQ);
    return nullptr;
  }
}

}  // namespace

extern "C" {

// Makes a map that recognises nothing until cx_map_read fills it: the root's class table is all
// zero. Returns null for a value size outside 1 to 64 or when memory runs out; a null
// default_value means zero bytes.
cx_map* cx_map_create(int value_size, int flags, const void* default_value) {
  if (value_size <= 0 || value_size > 64) return nullptr;
  cx_map* m = static_cast<cx_map*>(cx_malloc(sizeof(cx_map)));
  if (!m) return nullptr;
  memset(m, 0, sizeof *m);
  m->root.class_index = m->root.page_index = -1;
  m->value_size = value_size;
  m->mb_min = 4;
  m->flags = flags | 1;
  int shift = 0;
  while ((1 << shift) < value_size) shift++;
  m->slot_shift = shift;
  m->default_value = static_cast<unsigned char*>(cx_malloc(static_cast<size_t>(1) << shift));
  m->root.classes = static_cast<unsigned char*>(cx_malloc(256));
  if (!m->default_value || !m->root.classes) {
    cx_free(m->default_value);
    cx_free(m->root.classes);
    cx_free(m);
    return nullptr;
  }
  memset(m->default_value, 0, static_cast<size_t>(1) << shift);
  if (default_value) memcpy(m->default_value, default_value, value_size);
  memset(m->root.classes, 0, 256);
  m->table_count = 1;
  return m;
}

int cx_map_read(FILE* stream, cx_map* map, int limit, cx_value_reader reader) {
  if (!map) return -1;
  map->error = 0;
  Reader r{stream, map, reader};
  try {
    int mb_max = r.integer();
    int mb_min = r.integer();
    int flags = r.integer();
    // Tested before the general range check, so a width above the limit is reported as
    // CX_E_MAPWIDTH. The header reaches the map only after both checks.
    if (mb_max > limit) throw ReadFail{CX_E_MAPWIDTH};
    if (mb_max < 1 || mb_min < 1 || mb_min > mb_max) throw ReadFail{CX_E_FORMAT};
    map->mb_max = mb_max;
    map->mb_min = mb_min;
    map->flags = flags;
    cx_skip_space(stream);
    unsigned char dv[64];
    // The default value has to be read before the trie, because new_page copies it into every
    // slot.
    if (reader(stream, dv, map->value_size) != 0) throw ReadFail{CX_E_FORMAT};
    memcpy(map->default_value, dv, map->value_size);
    cx_skip_space(stream);
    // Bit 2 of the flags in the text, not of those given to cx_map_create, selects the pooled
    // layout.
    if (flags & 2) {
      r.pooled();
    } else {
      r.tree_node(&map->root, 1);
    }
  } catch (const ReadFail& f) {
    map->error = f.code;
    // Leave only what the walks can trust: nothing.
    release_nodes(map);
    if (map->mb_max > limit || map->mb_max < 1) map->mb_max = 0;
    return -1;
  }
  return 0;
}

void cx_map_free(cx_map* map) {
  if (!map) return;
  release_nodes(map);
  cx_free(map->default_value);
  cx_free(map);
}

const void* cx_map_lookup(const unsigned char* bytes, const cx_map* map, int* errctx) {
  return walk(bytes, map, -1, nullptr, errctx);
}

const void* cx_map_lookup_len(const unsigned char* bytes, const cx_map* map, int* len,
                              int* errctx) {
  return walk(bytes, map, -1, len, errctx);
}

// A recognised character has at least one byte, so 0 can only mean failure; the length reached by
// a failed walk is dropped.
int cx_map_charlen(const unsigned char* bytes, const cx_map* map, int* errctx) {
  int len = 0;
  if (!walk(bytes, map, -1, &len, errctx)) return 0;
  return len;
}

const void* cx_map_nlookup_len(const unsigned char* bytes, const cx_map* map, int n, int* len,
                               int* errctx) {
  // Negative counts must stop here, as walk would take them for unbounded.
  if (n <= 0) {
    if (len) *len = 0;
    if (errctx) cx_set_error(errctx, CX_E_INCOMPLETE);
    return nullptr;
  }
  return walk(bytes, map, n, len, errctx);
}

const void* cx_map_nlookup(const unsigned char* bytes, const cx_map* map, int n, int* errctx) {
  return cx_map_nlookup_len(bytes, map, n, nullptr, errctx);
}

// Looks up a two-byte character stored low byte first: bytes 34 12 (hex) follow lead byte 0x12 to
// its child and take slot 0x34. An unknown pair gives the default value rather than null, and sets
// no error.
const void* cx_map_lookup2_swapped(const unsigned char* bytes, const cx_map* map, int n,
                                   int* errctx) {
  if (n < 2 || !map) {
    if (errctx) cx_set_error(errctx, CX_E_INCOMPLETE);
    return nullptr;
  }
  const cx_map_node* root = &map->root;
  int hi = bytes[1];
  if (class_of(root, hi) != CX_CLASS_MORE || !root->children) return map->default_value;
  const cx_map_node* child = &root->children[root->child_index[hi]];
  return value_at(map, child, bytes[0]);
}

// Writes the most significant byte first, padding with leading zeros up to mb_min: 0x8140 with
// mb_min 1 gives 81 40, and 0x41 with mb_min 2 gives 00 41.
int cx_wchar_bytes(cx_wchar wc, int mb_min, unsigned char out[4]) {
  int need = wc <= 0xFF ? 1 : wc <= 0xFFFF ? 2 : wc <= 0xFFFFFF ? 3 : 4;
  int n = mb_min > need ? mb_min : need;
  if (n < 1 || n > 4) return 0;
  for (int i = 0; i < n; i++) out[i] = static_cast<unsigned char>(wc >> (8 * (n - 1 - i)));
  return n;
}

// Follows the bytes from cx_wchar_bytes through the trie. Every byte before the last must be
// CX_CLASS_MORE and the last CX_CLASS_END, so a value that stops inside a longer character, or
// runs past the end of a shorter one, is CX_EILSEQ.
const void* cx_map_wlookup(int* errctx, cx_wchar wc, const cx_map* map) {
  if (!map) {
    if (errctx) cx_set_error(errctx, CX_EILSEQ);
    return nullptr;
  }
  unsigned char b[4];
  int n = cx_wchar_bytes(wc, map->mb_min, b);
  if (n == 0) {
    if (errctx) cx_set_error(errctx, CX_EILSEQ);
    return nullptr;
  }
  const cx_map_node* node = &map->root;
  for (int i = 0; i < n; i++) {
    int cls = class_of(node, b[i]);
    if (i < n - 1) {
      if (cls != CX_CLASS_MORE || !node->children) break;
      node = &node->children[node->child_index[b[i]]];
    } else if (cls == CX_CLASS_END) {
      return value_at(map, node, b[i]);
    }
  }
  if (errctx) cx_set_error(errctx, CX_EILSEQ);
  return nullptr;
}

// This and the next two accessors give 0 for a null map.
int cx_map_mb_max(const cx_map* map) { return map ? map->mb_max : 0; }
int cx_map_mb_min(const cx_map* map) { return map ? map->mb_min : 0; }
int cx_map_error(const cx_map* map) { return map ? map->error : 0; }

// Copies with memcpy, so the value needs no particular alignment; the byte order is the machine's
// own, as cx_read_value16 stored it.
unsigned cx_map_value16(const void* value) {
  uint16_t v;
  memcpy(&v, value, 2);
  return v;
}

int cx_read_value16(FILE* stream, void* dst, int value_size) {
  int bad = 0;
  uint16_t v = static_cast<uint16_t>(cx_read_hex_chk(stream, 4, &bad));
  // A destination narrower than two bytes is refused before anything is written to it, though the
  // digits have been consumed by then.
  if (bad || value_size < 2) return -1;
  memcpy(dst, &v, 2);
  return 0;
}

}  // extern "C"
