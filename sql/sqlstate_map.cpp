// Reader of the SQLSTATE map file: a six-character header "sqst00", a
// big-endian record count and 13-byte records (sqlcode, diagnostic number,
// five SQLSTATE characters).  The count is trusted only as far as the bytes
// go, so a damaged count never sizes the table.
#include "sql/sqlstate_map.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/msg.h"
#include "platform/native_path.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"

namespace {

// Assembles the high byte first in unsigned arithmetic, then reinterprets the sign: FF FF FF 9C
// gives -100.
int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                              (uint32_t{p[2]} << 8) | uint32_t{p[3]});
}

// Reads the whole file, refusing one larger than any map could be.
int read_file(const char* path, std::vector<uint8_t>& bytes) {
  char native[1024];
  if (pf_native_path(path, native, sizeof native) != 0) return SQLSTATE_E_NOFILE;
  FILE* f = fopen(native, "r");
  if (f == nullptr) return SQLSTATE_E_NOFILE;
  uint8_t chunk[4096];
  size_t n;
  int status = 0;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    // Checked before appending, so the vector never grows past the limit.
    if (bytes.size() + n > SQLSTATE_MAP_FILE_MAX) {
      status = SQLSTATE_E_HEADER;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // A zero from fread means either end of file or an error, and ferror tells them apart. The size
  // refusal found in the loop is kept.
  if (status == 0 && ferror(f)) status = SQLSTATE_E_NOFILE;
  fclose(f);
  return status;
}

}  // namespace

extern "C" int sqlstate_map_parse(const uint8_t* bytes, size_t size, sqlstate_entry** table,
                                  int* count) {
  *table = nullptr;
  *count = 0;
  if (size < SQLSTATE_MAP_HEADER_SIZE || memcmp(bytes, "sqst00", 6) != 0) return SQLSTATE_E_HEADER;
  int32_t declared = get32(bytes + 6);
  // Refused before the conversion to size_t, which would turn a negative count into a huge one.
  if (declared < 0) return SQLSTATE_E_HEADER;
  // Only whole records count. If 30 bytes follow the header and 5 records are declared, two
  // 13-byte records are read and the last 4 bytes are ignored.
  size_t available = (size - SQLSTATE_MAP_HEADER_SIZE) / SQLSTATE_MAP_RECORD_SIZE;
  size_t n = std::min(static_cast<size_t>(declared), available);
  // On success the table passes to the caller, who releases it with sql_mem_free.
  auto* t = static_cast<sqlstate_entry*>(sql_calloc(n, sizeof(sqlstate_entry)));
  if (t == nullptr) return SQLSTATE_E_NOMEM;
  const uint8_t* p = bytes + SQLSTATE_MAP_HEADER_SIZE;
  for (size_t i = 0; i < n; i++, p += SQLSTATE_MAP_RECORD_SIZE) {
    t[i].sqlcode = get32(p);
    t[i].diag_number = get32(p + 4);
    memcpy(t[i].sqlstate, p + 8, 5);
    t[i].sqlstate[5] = '\0';
  }
  // The search needs descending order; a file out of order still maps.
  std::stable_sort(t, t + n, [](const sqlstate_entry& a, const sqlstate_entry& b) {
    return a.sqlcode > b.sqlcode;
  });
  *table = t;
  *count = static_cast<int>(n);
  return 0;
}

// Binary search over descending codes, so a larger entry sends it to the right. In 100, -201, -239
// a search for -239 probes -201 first, moves low to 2 and returns 2. An empty table gives -1.
extern "C" int sqlstate_map_search(const sqlstate_entry* table, int count, int code) {
  int low = 0, high = count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    if (table[mid].sqlcode == code) return mid;
    if (table[mid].sqlcode > code) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return -1;
}

// Does nothing once the thread block has a map. The block is changed only after both reading and
// parsing succeed, so a failure leaves it as it was and a later call tries again.
extern "C" int sqlstate_map_load(void) {
  sql_thread_block* tb = sql_thread_block_get();
  if (tb->map_loaded) return 0;
  const char* path = msg_find_path_default(SQLSTATE_MAP_FILE);
  if (path == nullptr || *path == '\0') return SQLSTATE_E_NOFILE;
  std::vector<uint8_t> bytes;
  int status = read_file(path, bytes);
  if (status != 0) return status;
  sqlstate_entry* table = nullptr;
  int count = 0;
  status = sqlstate_map_parse(bytes.data(), bytes.size(), &table, &count);
  if (status != 0) return status;
  sql_mem_free(tb->map);
  tb->map = table;
  tb->map_count = count;
  tb->map_loaded = 1;
  return 0;
}

// Does not load the map itself: before a successful sqlstate_map_load every code yields null. The
// result points into the block's table and is valid only until sqlstate_map_reset frees it.
extern "C" const sqlstate_entry* sqlstate_map_find(int code) {
  sql_thread_block* tb = sql_thread_block_get();
  if (!tb->map_loaded) return nullptr;
  int i = sqlstate_map_search(tb->map, tb->map_count, code);
  return i < 0 ? nullptr : &tb->map[i];
}

// Clearing the pointer and the loaded flag along with the free keeps lookups off the released
// table and makes the next load read the file again.
extern "C" void sqlstate_map_reset(void) {
  sql_thread_block* tb = sql_thread_block_get();
  sql_mem_free(tb->map);
  tb->map = nullptr;
  tb->map_count = 0;
  tb->map_loaded = 0;
}
