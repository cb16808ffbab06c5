// Code-set conversion helpers of the client: text between the client's and
// the database's code sets through a conversion object (none: a copy).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/thread_status.h"
#include "locale/cx_errors.h"

namespace {

// Bytes of the input: the given length, or the string with its NUL.
bool input_length(const char* text, const int* length, size_t* n) {
  if (text == nullptr) return false;
  if (length == nullptr) {
    *n = strlen(text) + 1;
    return true;
  }
  // A counted text of length 0 is refused, while an empty string without a length passes as 1
  // byte, its NUL.
  if (*length <= 0) return false;
  *n = static_cast<size_t>(*length);
  return true;
}

// The size a conversion result may need.
size_t result_size(cx_cv_object* cv, size_t n, bool terminated) {
  const loc_backend* b = loc_get_backend();
  double growth = (cv && b && b->growth) ? b->growth(cv) : 1.0;
  if (growth < 1.0) growth = 1.0;
  // The terminator is kept out of the growth: "abc" without a length and a factor of 1.5 gives
  // ceil(4.5) + 1 + 4 = 10 bytes.
  size_t body = terminated ? n - 1 : n;
  return static_cast<size_t>(ceil(growth * static_cast<double>(body))) + (terminated ? 1 : 0) + 4;
}

// Converts into out: bytes written, or -1 with the locale status set.
int convert(cx_cv_object* cv, const char* in, size_t n, char* out, size_t out_size, int* full) {
  const loc_backend* b = loc_get_backend();
  if (b == nullptr || b->convert == nullptr) {
    loc_status_set(LOC_ERR_CONVERSION);
    return -1;
  }
  size_t in_used = 0, out_used = 0;
  int err = b->convert(cv, in, n, out, out_size, &in_used, &out_used);
  if (err == 0) return static_cast<int>(out_used);
  // A full output is not an error at this level: the part that fitted is returned and the caller
  // learns of the cut through full alone.
  if (err == CX_E2BIG) {
    if (full) *full = 1;
    return static_cast<int>(out_used);
  }
  loc_status_set(err == CX_EILSEQ || err == CX_E_INCOMPLETE ? LOC_ERR_INVALID_CHAR
                                                            : LOC_ERR_CONVERSION);
  return -1;
}

}  // namespace

extern "C" int cv_convert_buffer(struct cx_cv_object* cv, const char* text, const int* length,
                                 char* out, int out_size, int* full) {
  if (full) *full = 0;
  size_t n = 0;
  if (!input_length(text, length, &n) || out == nullptr || out_size <= 0) {
    loc_status_set(LOC_ERR_BAD_ARGS);
    return -1;
  }
  // Without a conversion object the bytes are copied up to out_size and the result is 0, not a
  // count; a cut copy gets no NUL of its own.
  if (cv == nullptr) {
    size_t m = n <= static_cast<size_t>(out_size) ? n : static_cast<size_t>(out_size);
    memcpy(out, text, m);
    if (m < n && full) *full = 1;
    return 0;
  }
  return convert(cv, text, n, out, static_cast<size_t>(out_size), full);
}

extern "C" int cv_convert_inplace(struct cx_cv_object* cv, char* text, const int* length,
                                  int capacity, int* full) {
  if (full) *full = 0;
  size_t n = 0;
  if (!input_length(text, length, &n) || capacity <= 0) {
    loc_status_set(LOC_ERR_BAD_ARGS);
    return -1;
  }
  if (cv == nullptr) return static_cast<int>(n);
  size_t size = result_size(cv, n, length == nullptr);
  // The cap keeps the copy back into text within the caller's capacity; a longer result is cut and
  // reported through full.
  if (size > static_cast<size_t>(capacity)) size = static_cast<size_t>(capacity);
  char* tmp = static_cast<char*>(malloc(size));
  if (tmp == nullptr) {
    loc_status_set(LOC_ERR_MEMORY);
    return -1;
  }
  // Converting into a separate buffer keeps the output from overwriting input not yet read, and
  // leaves text unchanged when the conversion fails.
  int got = convert(cv, text, n, tmp, size, full);
  if (got > 0) memcpy(text, tmp, static_cast<size_t>(got));
  free(tmp);
  return got;
}

extern "C" int cv_convert_alloc(struct cx_cv_object* cv, const char* text, const int* length,
                                char** out) {
  // This failure sets no locale status. From here on *out is null unless the call succeeds, so
  // cv_converted_length can free it without a test.
  if (out == nullptr) return -1;
  *out = nullptr;
  size_t n = 0;
  if (!input_length(text, length, &n)) {
    loc_status_set(LOC_ERR_BAD_ARGS);
    return -1;
  }
  if (cv == nullptr) {
    *out = static_cast<char*>(malloc(n + 1));
    if (*out == nullptr) {
      loc_status_set(LOC_ERR_MEMORY);
      return -1;
    }
    memcpy(*out, text, n);
    (*out)[n] = '\0';
    return 0;
  }
  size_t size = result_size(cv, n, length == nullptr);
  // The extra byte is for the NUL added below; convert is told only of size, so it cannot use that
  // byte up.
  char* buf = static_cast<char*>(malloc(size + 1));
  if (buf == nullptr) {
    loc_status_set(LOC_ERR_MEMORY);
    return -1;
  }
  int full = 0;
  int got = convert(cv, text, n, buf, size, &full);
  // A partial result is discarded here, and both cases leave LOC_ERR_INVALID_CHAR as the status,
  // replacing the one convert set.
  if (got < 0 || full) {
    free(buf);
    loc_status_set(LOC_ERR_INVALID_CHAR);
    return -1;
  }
  buf[got] = '\0';
  *out = buf;
  return got;
}

// Measures by doing the whole conversion and discarding the text. Without a length the count
// includes the NUL. Length 0 gives 0 when there is no conversion object, but -1 when there is one,
// because cv_convert_alloc refuses it.
extern "C" int cv_converted_length(struct cx_cv_object* cv, const char* text, const int* length) {
  if (length && *length < 0) return -1;
  if (text == nullptr) return -1;
  if (cv == nullptr) return length ? *length : static_cast<int>(strlen(text) + 1);
  char* out = nullptr;
  int got = cv_convert_alloc(cv, text, length, &out);
  free(out);
  return got;
}

// Lets one buffer serve many calls: it is enlarged when too small and not shrunk. The buffer stays
// with the caller, also after a failure, and the result is the number of bytes in use, not the
// buffer's size.
extern "C" int cv_convert_growing(struct cx_cv_object* cv, const char* text, const int* length,
                                  struct cv_grow_buffer* buf) {
  size_t n = 0;
  if (buf == nullptr || !input_length(text, length, &n)) {
    loc_status_set(LOC_ERR_BAD_ARGS);
    return -1;
  }
  size_t need = (cv ? result_size(cv, n, length == nullptr) : n) + 4;
  if (buf->buffer == nullptr || buf->size < 0 || static_cast<size_t>(buf->size) < need) {
    // The result goes to a separate variable because a failed realloc leaves the old block
    // allocated; buf then still describes it correctly.
    char* grown = static_cast<char*>(realloc(buf->buffer, need));
    if (grown == nullptr) {
      loc_status_set(LOC_ERR_MEMORY);
      return -1;
    }
    buf->buffer = grown;
    buf->size = static_cast<int>(need);
  }
  if (cv == nullptr) {
    memcpy(buf->buffer, text, n);
    return static_cast<int>(n);
  }
  int full = 0;
  int got = convert(cv, text, n, buf->buffer, static_cast<size_t>(buf->size), &full);
  if (got < 0 || full) {
    loc_status_set(LOC_ERR_INVALID_CHAR);
    return -1;
  }
  return got;
}

extern "C" int loc_convert_to_db_alloc(const char* text, char** out) {
  // The null length makes the terminator part of the converted text. If there is no
  // client-to-database object, the result is a plain copy and the return value 0.
  return cv_convert_alloc(loc_cv_client_to_db(), text, nullptr, out);
}
