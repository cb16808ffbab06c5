// The packed data distribution of a column as systdist hands it out: the
// 6-bit text chunks, their data bytes, and the unpacked bins and overflow
// values.  Every read goes through a bounded cursor: a count or a length
// that the bytes cannot hold makes the distribution bad, never an over-read.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "base/types/typed_value.h"

enum { DIST_CHUNK_CHARS = 256, DIST_CHUNK_BYTES = 192, DIST_CHUNK_DATA = 191 };

// Decodes one chunk: its data bytes are appended to data and *last tells
// whether it was the last chunk.  -1 for a chunk that is not 256 alphabet
// characters or whose last-chunk length passes 191.
int dist_decode_chunk(const std::string& chars, std::string* data, int* last);

// Bytes a value of the column type occupies in the packed form.
int dist_stored_width(int coltype, int collength);

struct dist_entry {
  double share = 0;
  typed_value value{};
};

struct dist_unpacked {
  int bins = 0;
  int overflows = 0;
  double last_bin_share = 0;
  double bin_percent = 0;
  typed_value lowest{};
  std::vector<dist_entry> bin;       // share: distinct values of the bin
  std::vector<dist_entry> overflow;  // share: the value's rows
  uint32_t checksum_read = 0;
  uint32_t checksum_sum = 0;
};

// Unpacks data (all chunks' data bytes; first_chunk the data length of the
// first chunk, which must hold the header).  The values point into data,
// which must outlive out.  0, or -1 for a bad distribution (a count beyond
// the bytes left, a value wider than a chunk, a short header, a wrong
// check sum or bytes left over).
int dist_unpack(const std::string& data, size_t first_chunk, int coltype, int collength,
                dist_unpacked* out);
