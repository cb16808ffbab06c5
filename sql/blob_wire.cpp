// The seam between the BYTE and TEXT code and the message stream: a table
// of the few stream operations the chunks need.  The built-in table writes
// through the runtime's put-bytes operation and, lacking a receive side,
// reads a failed receive (0xFF bytes), which ends any reply as a protocol
// error.  The stream installs its own table.
#include <string.h>

#include "sql/blob_locator.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"

namespace {

int put_through_runtime(sql_runtime* rt, const void* data, int n) {
  return sql_runtime_ops_get()->put_bytes(rt, data, n) == 0 ? 0 : -1;
}

int flush_nothing(sql_runtime*) { return 0; }

int get_nothing(sql_runtime*, void* buffer, int n) {
  if (n > 0) memset(buffer, 0xFF, static_cast<size_t>(n));
  if (sqlca.sqlcode >= 0) sql_set_error(-1803);
  return -1;
}

int end_with_12(sql_runtime* rt) {
  const unsigned char end[2] = {0, 12};
  if (blob_wire_get()->put(rt, end, 2) != 0) return -1;
  if (blob_wire_get()->flush(rt) != 0) return -1;
  rt->reply_pending = 1;
  return 0;
}

void protocol_error(sql_runtime* rt) {
  rt->reply_pending = 0;
  if (sqlca.sqlcode >= 0) sql_set_error(-408);
}

int get16(sql_runtime* rt, int* out) {
  unsigned char b[2];
  int rc = blob_wire_get()->get(rt, b, 2);
  *out = static_cast<short>((b[0] << 8) | b[1]);
  return rc;
}

// Error reply 13: sqlcode, ISAM code, offset, message (padded).
void read_error(sql_runtime* rt) {
  int code = 0, isam = 0, offset = 0, len = 0;
  get16(rt, &code);
  get16(rt, &isam);
  get16(rt, &offset);
  char text[SQLERRM_SIZE] = "";
  if (code != -368) {
    get16(rt, &len);
    int n = len < 0 ? 0 : len;
    int keep = n < SQLERRM_SIZE - 1 ? n : SQLERRM_SIZE - 1;
    unsigned char scratch[128];
    int done = 0;
    int total = n + (n & 1);
    while (done < total) {
      int piece = total - done < 128 ? total - done : 128;
      blob_wire_get()->get(rt, scratch, piece);
      for (int i = 0; i < piece; i++) {
        if (done + i < keep) text[done + i] = static_cast<char>(scratch[i]);
      }
      done += piece;
    }
    text[keep] = '\0';
  }
  sqlca.sqlerrd[4] = offset;
  sql_set_error_text(code != 0 ? code : -407, isam, text);
}

void tail(int code, sql_runtime* rt) {
  while (code == 13) {
    read_error(rt);
    rt->reply_pending = 0;
    get16(rt, &code);
  }
  rt->reply_pending = 0;
  if (code == 12) return;
  blob_wire_get()->protocol_error(rt);
}

const blob_wire_ops builtin = {put_through_runtime, flush_nothing, get_nothing, end_with_12, tail,
                               protocol_error};
const blob_wire_ops* current = &builtin;

}  // namespace

extern "C" const blob_wire_ops* blob_wire_get(void) { return current; }

extern "C" void blob_wire_set(const blob_wire_ops* ops) { current = ops ? ops : &builtin; }
