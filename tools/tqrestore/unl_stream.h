// The bytes a read stream already holds in its buffer, for readers that
// scan a run of ordinary bytes at once instead of one getc per byte.  The
// C library's getc_unlocked takes bytes from the same get area one at a
// time; these take several and leave the stream exactly where as many getc
// calls would.  Where the stream's buffer is not reachable the span is
// empty and callers read byte by byte.
//
// unl_plain_prefix measures a run of bytes that stand for themselves, 16
// at a time where the machine has SSE2, for both record readers.
#pragma once

#include <stddef.h>
#include <stdio.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// How the record readers' plain-byte tables are made: every byte is plain
// except NUL, the delimiter, a backslash, a carriage return, a newline and,
// unless high_plain, every byte from 0x80 up.  Such a table can be scanned
// 16 bytes at a time.
struct unl_plain_set {
  bool wide = false;  // the table is of that form (else only the table is read)
  bool high_plain = false;
  unsigned char delimiter = 0;
};

// The number of bytes at the start of p (room of them) that plain marks;
// set tells when plain is of the form above.
inline size_t unl_plain_prefix(const unsigned char* p, size_t room, const unsigned char* plain,
                               const unl_plain_set& set) {
  size_t n = 0;
#if defined(__SSE2__)
  if (set.wide) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i delim = _mm_set1_epi8(static_cast<char>(set.delimiter));
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i nl = _mm_set1_epi8('\n');
    while (n + 16 <= room) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
      __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, delim)),
                       _mm_or_si128(_mm_cmpeq_epi8(v, backslash),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, nl))));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (!set.high_plain) mask |= static_cast<unsigned>(_mm_movemask_epi8(v));
      if (mask != 0) return n + static_cast<size_t>(__builtin_ctz(mask));
      n += 16;
    }
  }
#else
  (void)set;
#endif
  while (n < room && plain[p[n]]) n++;
  return n;
}
