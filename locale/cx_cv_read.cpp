// Reader of ".cvo" conversion object files: the three header lines, the
// flags, shift sequences, byte widths and expansion factor, and the one or
// two conversion tables.  Everything the file declares is checked before it
// is trusted: a malformed file is refused with CX_E_NOFILE at load, so that the
// conversion routines never meet an entry wider than the target's maximum
// or a terminator that does not end the text.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "locale/cx_cv.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_token.h"

namespace {

// Reads one line through the fgets hook into buf (at most 127 bytes kept);
// the rest of a longer line is consumed.  Drops the line end (LF or CR LF).
// Returns false at end of file before any byte.
bool read_line(FILE* in, char* buf, int size) {
  if (!_cx_ext_fgets(buf, size, in)) return false;
  size_t n = strlen(buf);
  bool complete = n > 0 && buf[n - 1] == '\n';
  if (!complete) {
    // Skip what is left of an overlong line, so that lines are counted
    // as lines.
    char rest[128];
    while (_cx_ext_fgets(rest, sizeof rest, in)) {
      size_t r = strlen(rest);
      if (r > 0 && rest[r - 1] == '\n') break;
    }
  }
  if (n > 0 && buf[n - 1] == '\n') buf[--n] = '\0';
  if (n > 0 && buf[n - 1] == '\r') buf[--n] = '\0';
  return true;
}

int hexval(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Value reader of conversion entries: the flag byte, then as many bytes as
// its low three bits give; the rest of the value is zero.  An entry with
// more output bytes than the value holds is refused.
int read_entry(FILE* in, void* dst, int value_size) {
  unsigned char* v = static_cast<unsigned char*>(dst);
  memset(v, 0, static_cast<size_t>(value_size));
  int bad = 0;
  int flag = cx_read_hexbyte_chk(in, &bad);
  if (bad) return -1;
  int count = flag & CX_CV_COUNT;
  if (count > value_size - 1) return -1;
  v[0] = static_cast<unsigned char>(flag);
  for (int i = 0; i < count; i++)
    v[1 + i] = static_cast<unsigned char>(cx_read_hexbyte_chk(in, &bad));
  return bad ? -1 : 0;
}

int fail(cx_cv_object* cv, int err, const char* log) {
  if (log) cx_log(log);
  cx_set_error(cv, err);
  return -1;
}

// Reads one table into *slot.  Returns 0 or -1 with the error set.
int read_table(FILE* in, cx_cv_object* cv, cx_map** slot) {
  int vs = cv->numbers[CX_CV_TARGET_MAX] + 1;
  unsigned char zero[8] = {0};
  cx_map* m = cx_map_create(vs, 0, zero);
  if (!m) return fail(cv, CX_E_NOMEM, nullptr);
  *slot = m;
  if (cx_map_read(in, m, 4, read_entry) != 0) {
    int e = cx_map_error(m);
    // A table text that is not of the expected form makes the file unusable.
    if (e != CX_E_NOMEM && e != CX_E_MAPWIDTH) e = CX_E_NOFILE;
    return fail(cv, e, "Invalid CVO file. Bad conversion table.");
  }
  return 0;
}

// The entry of the source's terminator must carry the end flag: a
// conversion without a length relies on it to stop.
bool terminator_ends(const cx_map* m) {
  static const unsigned char zeros[4] = {0, 0, 0, 0};
  int len = 0;
  int err = 0;
  const unsigned char* e =
      static_cast<const unsigned char*>(cx_map_nlookup_len(zeros, m, 4, &len, &err));
  return e && (e[0] & CX_CV_END);
}

int read_body(FILE* in, cx_cv_object* cv) {
  char line[128];
  if (!read_line(in, line, sizeof line)) return fail(cv, CX_E_NOFILE, nullptr);
  if (strcmp(line, "FILE_TYPE=codeset_conversion_object") != 0)
    return fail(cv, CX_E_NOFILE, "Invalid CVO file. Wrong FILE_TYPE.");
  if (!read_line(in, line, sizeof line)) return fail(cv, CX_E_NOFILE, nullptr);
  if (strcmp(line, "COMPILER_VERSION=9") != 0)
    return fail(cv, CX_E_NOFILE, "Invalid CVO file. Wrong Version.");
  if (!read_line(in, line, sizeof line)) return fail(cv, CX_E_NOFILE, nullptr);
  const char* eq = strchr(line, '=');
  if (!eq) return fail(cv, CX_E_NOFILE, "Invalid CVO file. Bad header count.");
  char* end = nullptr;
  long count = strtol(eq + 1, &end, 10);
  if (end == eq + 1 || count < 3 || count > 100000)
    return fail(cv, CX_E_NOFILE, "Invalid CVO file. Bad header count.");
  for (long i = 3; i < count; i++)
    if (!read_line(in, line, sizeof line)) return fail(cv, CX_E_NOFILE, nullptr);

  int bad = 0;
  cv->stateful_source = cx_read_int_chk(in, &bad);
  cv->stateful_target = cx_read_int_chk(in, &bad);
  if (bad) return fail(cv, CX_E_NOFILE, "Invalid CVO file. Bad flags.");
  cx_skip_space(in);
  for (int s = 0; s < 4; s++) {
    int c = _cx_ext_getc(in);
    int n = c == EOF ? -1 : hexval(c);
    if (n < 0 || n > 4) return fail(cv, CX_E_NOFILE, "Invalid CVO file. Bad byte sequence.");
    cv->seq_len[s] = static_cast<unsigned>(n);
    for (int i = 0; i < n; i++)
      cv->seq[s][i] = static_cast<unsigned char>(cx_read_hexbyte_chk(in, &bad));
    if (bad) return fail(cv, CX_E_NOFILE, "Invalid CVO file. Bad byte sequence.");
  }
  cx_skip_space(in);
  for (int i = 0; i < 7; i++) cv->numbers[i] = cx_read_int_chk(in, &bad);
  cx_skip_space(in);
  double factor = cx_read_double_chk(in, &bad);
  if (bad) return fail(cv, CX_E_NOFILE, "Invalid CVO file. Bad numbers.");
  int tmax = cv->numbers[CX_CV_TARGET_MAX];
  if (tmax < 1 || tmax > 4)
    return fail(cv, CX_E_NOFILE, "cv->target_max_len should be in range 1..4");
  // The factor sizes callers' buffers: it must be a plain, modest number.
  if (!isfinite(factor) || factor < 0.0 || factor > 64.0)
    return fail(cv, CX_E_NOFILE, "Invalid CVO file. Bad expansion factor.");
  cv->expansion = static_cast<float>(factor);

  if (read_table(in, cv, &cv->main_table) != 0) return -1;
  if (cv->stateful_source && read_table(in, cv, &cv->second_table) != 0) return -1;
  if (!terminator_ends(cv->main_table) || (cv->second_table && !terminator_ends(cv->second_table)))
    return fail(cv, CX_E_NOFILE, "Invalid CVO file. The terminator has no end entry.");
  return 0;
}

}  // namespace

extern "C" int cx_cv_read(FILE* stream, cx_cv_object* cv) {
  if (!cv) {
    if (stream) _cx_ext_fclose(stream);
    return -1;
  }
  cv->main_table = nullptr;
  cv->second_table = nullptr;
  cv->routine = nullptr;
  if (!stream) return fail(cv, CX_E_NOFILE, nullptr);
  int rc = read_body(stream, cv);
  _cx_ext_fclose(stream);
  if (rc != 0) return -1;
  cx_cv_choose_routine(cv);
  cx_log("CVO file loaded successfully.");
  return 0;
}
