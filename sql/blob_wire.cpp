// The seam between the BYTE and TEXT code and the message stream: a table
// of the few stream operations the chunks need.  The built-in table is the
// current connection's stream and the reply loop's end of a reply; tests
// put a stand-in in its place.
#include <string.h>

#include "sql/blob_locator.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"

namespace {

int put(sql_runtime* rt, const void* data, int n) {
  sqli_stream* s = sqli_current_stream(rt);
  return s != nullptr && sqli_put_bytes(s, data, n) == 0 ? 0 : -1;
}

int flush(sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  return s != nullptr && sqli_flush(s) == 0 ? 0 : -1;
}

int get(sql_runtime* rt, void* buffer, int n) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) {
    if (n > 0) memset(buffer, 0xFF, static_cast<size_t>(n));
    return -1;
  }
  sqli_get_bytes(s, buffer, n);
  return s->recv_broken ? -1 : 0;
}

int end_request(sql_runtime* rt) { return sqli_end_request(rt) == 0 ? 0 : -1; }

void reply_tail(int code, sql_runtime* rt) { sqli_reply_tail(code, rt); }

// A code the reply loop does not know is its protocol error: -408 unless
// sqlcode is already negative, and the connection is dropped.
void protocol_error(sql_runtime* rt) { sqli_reply_tail(-1, rt); }

const blob_wire_ops builtin = {put, flush, get, end_request, reply_tail, protocol_error};
const blob_wire_ops* current = &builtin;

}  // namespace

extern "C" const blob_wire_ops* blob_wire_get(void) { return current; }

extern "C" void blob_wire_set(const blob_wire_ops* ops) { current = ops ? ops : &builtin; }
