// The buffered text reader of ".netrc" and the trusted-hosts file: 4096-byte
// fills through the client's file layer, a byte 0xFF marking the end of the
// data, lines and blank-separated tokens read into the caller's buffer (one
// that does not fit is an error, never cut).  The buffer is wiped when the
// reader closes, since it may have held passwords.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "base/locale_setup.h"
#include "locale/cx_ctype.h"
#include "net/asf_os.h"
#include "net/net_auth.h"

namespace {

void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  for (size_t i = 0; i < n; i++) v[i] = 0;
}

bool fill(txt_reader* r) {
  memset(r->data, 0xFF, sizeof r->data);
  size_t n = r->stream ? asf_fread(r->data, 1, sizeof r->data, r->stream) : 0;
  r->size = (int)n;
  r->pos = 0;
  return n > 0;
}

// The next character without taking it, or -1.
int peek(txt_reader* r) {
  if (r->pos < 0 || r->pos >= r->size) {
    if (r->pos == -2 || !fill(r)) {
      r->pos = -2;  // the end stays the end
      return -1;
    }
  }
  int c = r->data[r->pos];
  return c == 0xFF ? -1 : c;
}

// Skips blanks, then reads a line (to its newline, which is taken, CR
// before it dropped) or a token (to the next blank): its length, -1 at the
// end, or TXT_E_TOO_LONG when it does not fit out (taken whole all the
// same, out left empty): a cut name or password would be another one.
int read_run(txt_reader* r, char* out, int size, bool line) {
  if (out == nullptr || size < 1) return -1;
  out[0] = '\0';
  int c;
  while ((c = peek(r)) >= 0 && txt_is_blank(c)) txt_getc(r);
  if (c < 0) return -1;
  int n = 0;
  bool too_long = false;
  while ((c = peek(r)) >= 0 && (line ? c != '\n' : !txt_is_blank(c))) {
    txt_getc(r);
    if (n < size - 1) out[n++] = (char)c;
    else if (!line || c != '\r') too_long = true;
  }
  if (line && c == '\n') txt_getc(r);
  while (line && n > 0 && out[n - 1] == '\r') n--;  // CR LF line ends
  if (too_long) {
    wipe(out, (size_t)size);
    return TXT_E_TOO_LONG;
  }
  out[n] = '\0';
  return n;
}

}  // namespace

extern "C" int txt_is_blank(int c) {
  if (c < 0 || c > 255) return 0;
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  cx_locale* loc = nullptr;
  if (c >= 0x80 && loc_ensure() == 0) loc = loc_client_locale();
  if (loc != nullptr && loc->single_byte) {
    char ch = (char)c;
    return _qmx_cx_im_ismctype(loc, &ch, 1, CX_SPACE) != 0;
  }
  return 0;
}

extern "C" txt_reader* txt_reader_over(FILE* stream) {
  if (stream == nullptr) return nullptr;
  txt_reader* r = static_cast<txt_reader*>(calloc(1, sizeof *r));
  if (r == nullptr) return nullptr;
  r->stream = stream;
  r->pos = -1;
  r->last = -1;
  return r;
}

extern "C" txt_reader* txt_reader_open(const char* file, const char* mode, int kind) {
  (void)mode;
  FILE* f = asf_fopen(file, "r");
  if (f == nullptr) return nullptr;
  txt_reader* r = txt_reader_over(f);
  if (r == nullptr) {
    asf_fclose(f);
    return nullptr;
  }
  r->owned = 1;
  r->mode = kind;
  return r;
}

extern "C" void txt_reader_close(txt_reader* r) {
  if (r == nullptr) return;
  if (r->owned) asf_fclose(r->stream);
  wipe(r, sizeof *r);
  free(r);
}

extern "C" int txt_getc(txt_reader* r) {
  int c = peek(r);
  if (c >= 0) r->pos++;
  r->last = c;
  return c;
}

extern "C" int txt_read_line(txt_reader* r, char* out, int size) {
  return read_run(r, out, size, true);
}

extern "C" int txt_read_token(txt_reader* r, char* out, int size) {
  return read_run(r, out, size, false);
}

extern "C" int txt_next_token(const char** cursor, char* out, int size) {
  if (cursor == nullptr || *cursor == nullptr || out == nullptr || size < 1) return -1;
  const char* p = *cursor;
  while (*p && txt_is_blank((unsigned char)*p)) p++;
  out[0] = '\0';
  if (*p == '\0') {
    *cursor = p;
    return -1;
  }
  int n = 0;
  bool too_long = false;
  while (*p && !txt_is_blank((unsigned char)*p)) {
    if (n < size - 1) out[n++] = *p;
    else too_long = true;
    p++;
  }
  *cursor = p;
  if (too_long) {
    wipe(out, (size_t)size);
    return TXT_E_TOO_LONG;
  }
  out[n] = '\0';
  return 0;
}
