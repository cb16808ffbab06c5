// Reading and writing characters of a locale's code set on streams and
// through caller-supplied byte functions (see cx_ctype.h).
#include <string.h>

#include "locale/cx_ctype.h"
#include "locale/cx_internal.h"
#include "locale/cx_mbchar.h"
#include "locale/cx_string.h"

namespace {

// Keeps to the cx_nextbyte_fn contract: 0 to 255 for a byte, negative for no byte, because
// cx_getmb uses the value as a table index.
int stream_next(void* arg) {
  int c = _cx_ext_fgetc(static_cast<FILE*>(arg));
  return c == EOF ? -1 : (c & 0xFF);
}

int stream_put(int byte, void* arg) {
  unsigned char b = static_cast<unsigned char>(byte);
  return _cx_ext_fwrite(&b, 1, 1, static_cast<FILE*>(arg)) == 1 ? 0 : -1;
}

// Error of a failed read, decided by the stream's state.
int stream_error(FILE* s, int walk_error) {
  // End of file is tested before the error flag, and walk_error survives only when neither is set,
  // as for a malformed sequence on a healthy stream.
  if (_cx_ext_feof(s)) return CX_E_EOF;
  if (_cx_ext_ferror(s)) return CX_E_IO;
  return walk_error;
}

// One character from the stream; single-byte locales read one byte and
// compare fgetc's result with EOF before narrowing it, so 0xFF is a byte.
int read_char(cx_locale* loc, FILE* s, char* out, int* len, int* err) {
  if (loc->single_byte) {
    int c = _cx_ext_fgetc(s);
    if (c == EOF) {
      *len = 0;
      *err = _cx_ext_feof(s) ? CX_E_EOF : _cx_ext_ferror(s) ? CX_E_IO : CX_E_EOFSTRANGE;
      return -1;
    }
    out[0] = static_cast<char>(c);
    *len = 1;
    return 0;
  }
  // cx_getmb reports through the locale's error field. Its code is moved to *err and the old one
  // put back, so that the caller decides what is finally recorded.
  int saved = cx_get_error(loc);
  if (cx_getmb(loc, out, stream_next, s, len) == 0) return 0;
  *err = cx_get_error(loc);
  cx_set_error(loc, saved);
  return -1;
}

// A newline may be padded with leading zero bytes in wider code sets: 0A and 00 0A both match, 0A
// 00 does not.
bool is_newline(const char* c, int len) {
  for (int i = 0; i < len - 1; i++)
    if (c[i] != 0) return false;
  return len > 0 && c[len - 1] == '\n';
}

}  // namespace

extern "C" {

// Walks the class map one byte at a time until a byte ends a character. out needs room for 4 bytes
// and gets no terminator. Bytes taken before a failure are not given back, and *len tells how many
// there were.
int cx_getmb(cx_locale* loc, char* out, cx_nextbyte_fn next, void* arg, int* len) {
  const cx_map* m = loc->ctype.class_map;
  if (len) *len = 0;
  if (!m) {
    cx_set_error(loc, CX_EILSEQ);
    return -1;
  }
  const cx_map_node* node = &m->root;
  int i = 0;
  for (;;) {
    int b = next(arg);
    if (b < 0) {
      // Running dry before the first byte is a plain end; after it, the character was cut short.
      cx_set_error(loc, i == 0 ? CX_E_EOF : CX_E_INCOMPLETE);
      return -1;
    }
    out[i++] = static_cast<char>(b);
    if (len) *len = i;
    int cls = node->classes ? node->classes[b] : 0;
    // The limit of 4 guards out: a fourth byte that still asks for more falls through to the
    // CX_EILSEQ below.
    if (cls == CX_CLASS_MORE && node->children && i < 4) {
      node = &node->children[node->child_index[b]];
      continue;
    }
    if (cls == CX_CLASS_END) return 0;
    cx_set_error(loc, CX_EILSEQ);
    return -1;
  }
}

// Writes the character at c (its length by char_length) byte by byte;
// *len counts the bytes written.
static int put_char(cx_locale* loc, const char* c, int n, cx_putbyte_fn put, void* arg, int* len,
                    int (*char_length)(cx_locale*, const char*, int)) {
  if (len) *len = 0;
  // A negative n means no limit from the caller, so the locale's longest character length is used.
  if (n < 0) n = cx_mb_loc_max(loc);
  int l = char_length(loc, c, n);
  if (l < 0) return -1;
  for (int i = 0; i < l; i++) {
    if (put(static_cast<unsigned char>(c[i]), arg) != 0) {
      cx_set_error(loc, CX_E_IO);
      return -1;
    }
    // Updated after each accepted byte, so after a failed write *len tells how much of the
    // character is already out.
    if (len) *len = i + 1;
  }
  return 0;
}

// Differs from _qmx_cx_putmb only in the function that measures the character.
int cx_putmb(cx_locale* loc, const char* c, int n, cx_putbyte_fn put, void* arg, int* len) {
  return put_char(loc, c, n, put, arg, len, cx_full_mblen);
}

int _qmx_cx_putmb(cx_locale* loc, const char* c, int n, cx_putbyte_fn put, void* arg, int* len) {
  return put_char(loc, c, n, put, arg, len, _qmx_cx_full_mblen);
}

// Returns the byte count of the character, or -1. A multibyte character cut off by end of file is
// reported here as CX_E_EOF, because stream_error lets the stream's state override the walk's
// code; cx_full_fgetwc keeps the two cases apart.
int cx_full_fgetmb(cx_locale* loc, char* out, FILE* s) {
  int len = 0, err = 0;
  if (read_char(loc, s, out, &len, &err) == 0) return len;
  cx_set_error(loc, loc->single_byte ? err : stream_error(s, err));
  return -1;
}

cx_wchar cx_full_fgetwc(cx_locale* loc, FILE* s) {
  char buf[4];
  int len = 0, err = 0;
  if (read_char(loc, s, buf, &len, &err) != 0) {
    if (!loc->single_byte && (err == CX_E_EOF || err == CX_E_INCOMPLETE)) {
      // The walk only knows that no byte came, so the stream is asked why. At a true end of file,
      // len separates a clean end from a broken character.
      if (!_cx_ext_feof(s)) err = _cx_ext_ferror(s) ? CX_E_IO : CX_E_EOFSTRANGE;
      else err = len == 0 ? CX_E_EOF : CX_E_INCOMPLETE;
    }
    cx_set_error(loc, err);
    return static_cast<cx_wchar>(-1);
  }
  cx_wchar w = 0;
  // The first byte ends up highest: 82 A0 becomes 0x82A0.
  for (int i = 0; i < len; i++) w = (w << 8) | static_cast<unsigned char>(buf[i]);
  return w;
}

const char* cx_fputmb(cx_locale* loc, const char* c, FILE* s) {
  int len = 0;
  return cx_putmb(loc, c, 4, stream_put, s, &len) == 0 ? c : nullptr;
}

cx_wchar cx_fputwc(cx_locale* loc, cx_wchar wc, FILE* s) {
  char buf[4];
  if (cx_full_wctomb(loc, buf, wc) < 0) return static_cast<cx_wchar>(-1);
  return cx_fputmb(loc, buf, s) ? wc : static_cast<cx_wchar>(-1);
}

// Writes the string without its terminator; an empty string succeeds without touching the stream.
int cx_fputmbs(cx_locale* loc, const char* str, FILE* s) {
  int n = cx_mbs_endpos(loc, str);
  if (n < 0) return -1;
  if (n > 0 && _cx_ext_fwrite(str, 1, n, s) != static_cast<size_t>(n)) {
    cx_set_error(loc, CX_E_IO);
    return -1;
  }
  return 0;
}

// Stops at the first character that fails; those before it stay written.
int cx_fputwcs(cx_locale* loc, const cx_wchar* ws, FILE* s) {
  for (int i = 0; ws[i]; i++)
    if (cx_fputwc(loc, ws[i], s) == static_cast<cx_wchar>(-1)) return -1;
  return 0;
}

// Reads up to and including a newline, which is kept. size counts bytes and must also cover the
// terminator. Input that ends before a newline returns null, and buf then holds unterminated
// bytes.
char* cx_fgetmbs(cx_locale* loc, char* buf, int size, FILE* s) {
  if (!buf || !s) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  int t = cx_term_len(loc), pos = 0;
  for (;;) {
    char c[4];
    int len = 0, err = 0;
    if (read_char(loc, s, c, &len, &err) != 0) {
      if (!loc->single_byte) err = stream_error(s, err);
      cx_set_error(loc, err);
      return nullptr;
    }
    // Checked before the copy; the character that did not fit has already been taken from the
    // stream.
    if (pos + len > size) {
      cx_set_error(loc, CX_E2BIG);
      return nullptr;
    }
    memcpy(buf + pos, c, len);
    pos += len;
    if (is_newline(c, len)) {
      // With a terminator of 2 bytes and size 6, a line of 4 bytes including its newline just
      // fits.
      if (pos + t > size) {
        cx_set_error(loc, CX_E2BIG);
        return nullptr;
      }
      memset(buf + pos, 0, t);
      return buf;
    }
  }
}

cx_wchar* cx_fgetwcs(cx_locale* loc, cx_wchar* wbuf, int n, FILE* s) {
  if (!wbuf || !s) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  for (int i = 0;; i++) {
    cx_wchar w = cx_full_fgetwc(loc, s);
    if (w == static_cast<cx_wchar>(-1)) return nullptr;
    // Leaves room for this character and the closing 0, so n = 1 fails even for a lone newline.
    if (i + 2 > n) {
      cx_set_error(loc, CX_E2BIG);
      return nullptr;
    }
    wbuf[i] = w;
    // A padded newline such as 00 0A also packs to 10, so one test covers each character width.
    if (w == 10) {
      wbuf[i + 1] = 0;
      return wbuf;
    }
  }
}

}  // extern "C"
