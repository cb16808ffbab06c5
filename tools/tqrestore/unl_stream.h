// The bytes a read stream already holds in its buffer, for readers that
// scan a run of ordinary bytes at once instead of one getc per byte.  The
// C library's getc_unlocked takes bytes from the same get area one at a
// time; these take several and leave the stream exactly where as many getc
// calls would.  Where the stream's buffer is not reachable the span is
// empty and callers read byte by byte.
#pragma once

#include <stddef.h>
#include <stdio.h>

// The buffered bytes of file: [*begin, *end), possibly empty.
inline void unl_stream_span(FILE* file, const unsigned char** begin, const unsigned char** end) {
#if defined(__GLIBC__)
  *begin = reinterpret_cast<const unsigned char*>(file->_IO_read_ptr);
  *end = reinterpret_cast<const unsigned char*>(file->_IO_read_end);
  if (*begin == nullptr || *end < *begin) *end = *begin;
#else
  (void)file;
  *begin = *end = nullptr;
#endif
}

// Takes n bytes of the span just seen.
inline void unl_stream_take(FILE* file, size_t n) {
#if defined(__GLIBC__)
  file->_IO_read_ptr += n;
#else
  (void)file;
  (void)n;
#endif
}
