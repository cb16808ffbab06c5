// Catalog file reader.  The index search is a binary search that reads
// blocks of at most 8 entries, never past the end of the index, and keeps
// the last block so that numbers close to each other cost no reads.
#include "base/msg_catalog.h"

#include <stdlib.h>
#include <string.h>

#include "base/msg.h"

namespace {

// A partial read counts as a failure, so callers never decode bytes that were not read.
int read_exact(FILE* f, long offset, unsigned char* out, size_t n) {
  if (fseek(f, offset, SEEK_SET) != 0) return -1;
  return fread(out, 1, n, f) == n ? 0 : -1;
}

uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void decode_entry(const msg_catalog* cat, const unsigned char* p, msg_index_entry* e) {
  if (cat->index_kind == 0) {
    // The cast through int16_t restores the sign: bytes FF 38 are 65336 unsigned and become -200.
    e->number = static_cast<int16_t>(be16(p));
    e->length = be16(p + 2);
    e->offset = be32(p + 4);
  } else {
    e->number = static_cast<int32_t>(be32(p));
    e->length = be16(p + 4);
    e->offset = be32(p + 6);
  }
}

// Reads count entries starting at index into the block cache.
int read_block(msg_catalog* cat, int index, int count) {
  // Sized for the larger entry kind, so count must not exceed MSG_BLOCK_ENTRIES.
  unsigned char raw[MSG_BLOCK_ENTRIES * 10];
  size_t n = static_cast<size_t>(count) * static_cast<size_t>(cat->entry_size);
  // The index starts after the 4-byte header: entry 3 with 10-byte entries lies at 4 + 30 = 34.
  long at = 4 + static_cast<long>(index) * cat->entry_size;
  // Cleared before the read, so that after a failure msg_cat_find does not take the old block for
  // a valid one.
  cat->cached = 0;
  if (read_exact(cat->file, at, raw, n) != 0) return MSG_SHORT_READ;
  for (int i = 0; i < count; i++) decode_entry(cat, raw + i * cat->entry_size, &cat->block[i]);
  cat->cached = count;
  return 0;
}

}  // namespace

int msg_cat_attach(struct msg_catalog* cat, FILE* file) {
  msg_cat_close(cat);
  unsigned char h[4];
  if (file == nullptr) return MSG_CANNOT_OPEN;
  if (fseek(file, 0, SEEK_END) != 0) {
    fclose(file);
    return MSG_BAD_HEADER;
  }
  long size = ftell(file);
  // The size test also catches a failed ftell, which returns -1.
  if (size < 4 || read_exact(file, 0, h, 4) != 0 || h[0] != 0xFE || (h[1] != 'h' && h[1] != 'i')) {
    fclose(file);
    return MSG_BAD_HEADER;
  }
  cat->file = file;
  cat->file_size = size;
  cat->index_kind = h[1] == 'h' ? 0 : 1;
  cat->entry_size = h[1] == 'h' ? 8 : 10;
  cat->count = be16(h + 2);
  cat->cached = 0;
  return 0;
}

// The block array stays allocated for the next file; only its contents are marked invalid. Calling
// this on a closed catalog is harmless.
void msg_cat_close(struct msg_catalog* cat) {
  if (cat->file) fclose(cat->file);
  cat->file = nullptr;
  cat->count = 0;
  cat->cached = 0;
  cat->name[0] = '\0';
}

int msg_cat_find(struct msg_catalog* cat, int number, struct msg_index_entry* entry) {
  if (cat->file == nullptr) return MSG_CANNOT_OPEN;
  if (cat->block == nullptr) {
    cat->block = static_cast<msg_index_entry*>(calloc(MSG_BLOCK_ENTRIES, sizeof(msg_index_entry)));
    if (cat->block == nullptr) return BASE_E_NOMEM;
    cat->cached = 0;
  }
  for (int i = 0; i < cat->cached; i++) {
    if (cat->block[i].number == number) {
      *entry = cat->block[i];
      return 0;
    }
  }
  int lo = 0;
  int hi = static_cast<int>(cat->count) - 1;
  while (lo <= hi) {
    // With 20 entries, mid is 9 and entries 9 to 16 are read. A number below entry 9 sets hi to 8;
    // one not found in the block sets lo to 17. An empty index starts with hi = -1 and reads
    // nothing.
    int mid = lo + (hi - lo) / 2;
    int len = static_cast<int>(cat->count) - mid;
    // Near the end the block shrinks: mid 18 of 20 leaves 2 entries.
    if (len > MSG_BLOCK_ENTRIES) len = MSG_BLOCK_ENTRIES;
    int rc = read_block(cat, mid, len);
    if (rc != 0) return rc;
    if (number < cat->block[0].number) {
      hi = mid - 1;
      continue;
    }
    for (int i = 0; i < len; i++) {
      if (cat->block[i].number == number) {
        *entry = cat->block[i];
        return 0;
      }
    }
    lo = mid + len;
  }
  return MSG_NOT_FOUND;
}

int msg_cat_read_text(struct msg_catalog* cat, const struct msg_index_entry* entry, char* buffer,
                      int size, int* length) {
  // Set before any check, so a caller whose buffer was too small learns the size it needs;
  // msg_alloc relies on this to grow its buffer.
  if (length) *length = entry->length;
  if (buffer == nullptr || size <= 0) return MSG_TRUNCATED;
  buffer[0] = '\0';
  // The sum is formed in 64 bits, since a 32-bit offset near its maximum plus the length would
  // wrap and pass the test.
  if (static_cast<long long>(entry->offset) + entry->length > cat->file_size) return MSG_SHORT_READ;
  // One byte is reserved for the terminator: for size 160, a length of 159 is copied whole and
  // returns 0, while 160 is cut to 159 bytes and returns MSG_TRUNCATED.
  size_t n = entry->length < static_cast<unsigned>(size - 1) ? entry->length
                                                             : static_cast<size_t>(size - 1);
  if (read_exact(cat->file, static_cast<long>(entry->offset),
                 reinterpret_cast<unsigned char*>(buffer), n) != 0) {
    buffer[0] = '\0';
    return MSG_SHORT_READ;
  }
  buffer[n] = '\0';
  return entry->length < size ? 0 : MSG_TRUNCATED;
}
