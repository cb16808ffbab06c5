// The message stream: the primitives that write values into the current
// send buffer and read them from the current receive buffer, the flush
// that hands a buffer to the association layer (requests 6 and 16) and the
// refill that asks it for the next received buffer (request 7), each
// traced when the protocol trace is on.
#include "sql/sqli_stream.h"

#include <string.h>

#include <string>

#include "base/client_state.h"
#include "base/sqli_trace.h"
#include "net/asf_service.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sql_errors.h"

namespace {

bool stable_trace = false;

// Identifies the connection in trace output by its association pointer, or by the constant 1 in
// stable mode, because a pointer value differs from run to run.
unsigned long trace_id(const sqli_stream* s) {
  if (stable_trace) return 1;
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s->service.association));
}

// A failed request: the layer's status, secondary code and text.  A call
// that failed without saying why still fails.
void report(sqli_stream* s, int fallback) {
  int status = s->service.status;
  // A status of 0 or 1 carries no error number, so the caller's fallback takes its place and
  // sqlcode still ends up set.
  if (status == 0 || status == 1) status = fallback;
  // The text is filled outside this file, so it is terminated here before it is read as a C
  // string. Empty text is passed on as null.
  s->service.text[SQLI_SERVICE_TEXT_SIZE - 1] = '\0';
  sql_set_error_text(status, s->service.secondary, s->service.text[0] ? s->service.text : nullptr);
}

// Run before each request so that a status or text left by an earlier one cannot be reported as
// the outcome of this one.
void clear_service(sqli_stream* s) {
  s->service.status = 0;
  s->service.secondary = 0;
  s->service.text[0] = '\0';
}

// Request 16: a new send buffer, or none with the error reported.
int new_send_buffer(sqli_stream* s) {
  clear_service(s);
  sqli_buffer b{};
  int rc;
  do {
    // The status is cleared before each repeat; otherwise a stale "not finished" could keep the
    // loop going after a call that failed without setting a status.
    if (s->service.status == SQLI_ST_NOT_FINISHED) s->service.status = 0;
    rc = s->transport->get_send_buffer(&s->service, &b);
  } while (rc != 0 && s->service.status == SQLI_ST_NOT_FINISHED);
  // Success with no room counts as failure: put_split would copy zero bytes per pass and never
  // finish.
  if (rc == 0 && (b.data == nullptr || b.length <= 0)) {
    s->service.status = ASF_E_NO_BUFFER;
    rc = -1;
  }
  s->service.timeout = -1;
  if (rc != 0) {
    report(s, ASF_E_NO_BUFFER);
    // With no record and no space left, the next writer falls through to sqli_flush, which then
    // skips the send and only asks for a buffer again.
    s->send_record = nullptr;
    s->send_space = 0;
    s->send_data = s->send_cursor = s->unsent_start = nullptr;
    return -1;
  }
  // The record is copied into the stream and send_record points at that copy. The secret ranges
  // are offsets into the old buffer, so they are dropped together with it.
  s->send_buffer = b;
  s->secret_range_count = 0;
  s->secret_mask_all = 0;
  s->send_record = &s->send_buffer;
  s->send_data = b.data;
  s->send_space = b.length;
  s->unsent_start = s->send_cursor = b.data;
  return 0;
}

// Request 7: the next received buffer; -1 after reporting the failure.
int refill(sqli_stream* s) {
  // After one failed receive the transport is not asked again until sqli_stream_reset clears the
  // flag, so the remaining reads of the reply fail at once and the first error stays reported.
  if (s->recv_broken) return -1;
  clear_service(s);
  sqli_buffer b{};
  int rc;
  do {
    if (s->service.status == SQLI_ST_NOT_FINISHED) s->service.status = 0;
    rc = s->transport->receive(&s->service, &b);
  } while (rc != 0 && s->service.status == SQLI_ST_NOT_FINISHED);
  s->service.timeout = -1;
  // An empty buffer would make the reader ask forever: the peer is gone.
  if (rc == 0 && (b.data == nullptr || b.length <= 0)) {
    s->service.status = ASF_E_TRANSFER;
    rc = -1;
  }
  if (rc != 0) {
    report(s, ASF_E_TRANSFER);
    s->recv_broken = 1;
    if (client_state* cs = client_state_get()) cs->recv_failed = 1;
    return -1;
  }
  s->recv_buffer = b;
  s->recv_record = &s->recv_buffer;
  s->recv_cursor = b.data;
  s->recv_count = b.length;
  if (sqli_trace_mode() != SQLI_TRACE_OFF) sqli_trace_recv(b.length, b.data, s->trace, trace_id(s));
  return 0;
}

// Fast path for small fixed-size values that fit the current buffer. One that does not fit goes
// through sqli_put_bytes and may straddle two buffers: with one byte free, the short 0x0102 puts
// 01 in this buffer and 02 at the start of the next.
int put_in_place(sqli_stream* s, const unsigned char* bytes, int n) {
  if (n <= s->send_space) {
    memcpy(s->send_cursor, bytes, static_cast<size_t>(n));
    s->send_cursor += n;
    s->send_space -= n;
    s->written += n;
    return 0;
  }
  return sqli_put_bytes(s, bytes, n);
}

const unsigned char zero_byte = 0;

// Traces the unsent bytes as sent, each secret byte shown as '*'.
void trace_unsent(sqli_stream* s, int n) {
  if (s->secret_range_count == 0 && !s->secret_mask_all) {
    sqli_trace_send(s->unsent_start, n, s->trace, trace_id(s));
    return;
  }
  // Masking is done on a copy, because the buffer itself must still go out with the real bytes.
  std::string shown(reinterpret_cast<const char*>(s->unsent_start), static_cast<size_t>(n));
  // Ranges count from send_data but the copy starts at unsent_start, so each is shifted by the
  // difference and clipped to the n bytes shown. With unsent_start at offset 10, a range 8 to 14
  // becomes -2 to 4 and masks bytes 0 to 3.
  const long first = s->unsent_start - s->send_data;
  for (int i = 0; i < s->secret_range_count; i++) {
    long begin = s->secret_ranges[i].begin - first;
    long end = s->secret_ranges[i].end - first;
    if (begin < 0) begin = 0;
    if (end > n) end = n;
    for (long at = begin; at < end; at++) shown[static_cast<size_t>(at)] = '*';
  }
  if (s->secret_mask_all) shown.assign(static_cast<size_t>(n), '*');
  sqli_trace_send(shown.data(), n, s->trace, trace_id(s));
}

// Notes [begin, end) of the current send buffer as secret, joined to the
// last range when it continues it.
void note_secret(sqli_stream* s, long begin, long end) {
  // Successive secret writes share one slot: 10 to 14 followed by 14 to 20 is kept as 10 to 20.
  if (s->secret_range_count > 0 && s->secret_ranges[s->secret_range_count - 1].end == begin) {
    s->secret_ranges[s->secret_range_count - 1].end = static_cast<int>(end);
    return;
  }
  // With the table full the new range cannot be recorded, so the whole buffer is masked rather
  // than letting these bytes show.
  if (s->secret_range_count == SQLI_SECRET_RANGES) {
    s->secret_mask_all = 1;
    return;
  }
  s->secret_ranges[s->secret_range_count].begin = static_cast<int>(begin);
  s->secret_ranges[s->secret_range_count].end = static_cast<int>(end);
  s->secret_range_count++;
}

// Writes n bytes, splitting them over send buffers; secret bytes are noted
// in each buffer they land in.
int put_split(sqli_stream* s, const unsigned char* p, int n, bool secret) {
  while (n > 0) {
    // The flush waits until there is another byte to write, so a value that exactly fills the
    // buffer leaves it full and unsent.
    if (s->send_space <= 0 && sqli_flush(s) != 0) return -1;
    int k = n < s->send_space ? n : s->send_space;
    memcpy(s->send_cursor, p, static_cast<size_t>(k));
    if (secret) {
      // The offset is taken before the cursor moves and after any flush, so it refers to the
      // buffer that really receives these k bytes.
      long begin = s->send_cursor - s->send_data;
      note_secret(s, begin, begin + k);
    }
    s->send_cursor += k;
    s->send_space -= k;
    s->written += k;
    p += k;
    n -= k;
  }
  return 0;
}

}  // namespace

extern "C" sqli_stream* sqli_stream_new(const sqli_transport* transport, void* association,
                                        sql_conn* owner) {
  // The zeroed block means no buffers, no ranges and no receive failure. No send buffer is
  // requested here; sqli_stream_reset or the first write does that.
  auto* s = static_cast<sqli_stream*>(sql_calloc(1, sizeof(sqli_stream)));
  if (s == nullptr) {
    sql_set_error(SQL_E_NOMEM);
    return nullptr;
  }
  s->transport = transport;
  s->service.association = association;
  s->service.mode = 1;
  s->service.timeout = -1;
  s->owner = owner;
  s->trace = client_state_peek();
  return s;
}

// Releases the stream block alone; the association, owner and transport it points to are left as
// they are.
extern "C" void sqli_stream_free(sqli_stream* s) { sql_mem_free(s); }

// Forgets unread input and the receive failure, and rewinds the send buffer so that bytes written
// but not flushed are discarded. A buffer already held is reused; the transport is asked for one
// only when there is none. The running count in written is kept.
extern "C" int sqli_stream_reset(sqli_stream* s) {
  s->recv_cursor = nullptr;
  s->recv_count = 0;
  s->recv_record = nullptr;
  s->recv_broken = 0;
  s->service.mode = 1;
  s->service.timeout = -1;
  if (s->trace == nullptr) s->trace = client_state_peek();
  if (s->send_record == nullptr && new_send_buffer(s) != 0) return -1;
  s->unsent_start = s->send_cursor = s->send_data;
  s->send_space = s->send_buffer.length;
  s->secret_range_count = 0;
  s->secret_mask_all = 0;
  return 0;
}

extern "C" int sqli_flush(sqli_stream* s) {
  if (s->send_record != nullptr) {
    int n = static_cast<int>(s->send_cursor - s->unsent_start);
    // Traced once, before the send loop: a partial send moves unsent_start, and a trace inside the
    // loop would show the tail again.
    if (n > 0 && sqli_trace_mode() != SQLI_TRACE_OFF) trace_unsent(s, n);
    clear_service(s);
    int rc;
    for (;;) {
      // The record is rebuilt on every pass, so a repeat offers only what is left. If 40 of 100
      // bytes went out, the next pass sends 60 starting at offset 40.
      s->send_record->data = s->unsent_start;
      s->send_record->length = static_cast<int>(s->send_cursor - s->unsent_start);
      rc = s->transport->send(&s->service, s->send_record);
      if (rc == 0 || s->service.status != SQLI_ST_NOT_FINISHED) break;
      // Partly sent: the layer moved the record's data past what went out.
      unsigned char* moved = s->send_record->data;
      // The moved pointer is accepted only inside the unsent range, which keeps the next length
      // between zero and the current one.
      if (moved >= s->unsent_start && moved <= s->send_cursor) s->unsent_start = moved;
      s->service.status = 0;
    }
    s->service.timeout = -1;
    if (rc != 0) {
      report(s, ASF_E_TRANSFER);
      return -1;
    }
  }
  // Reached only after a successful send or when there was no buffer, so -1 from here means the
  // bytes went out but no new buffer came.
  return new_send_buffer(s);
}

extern "C" int sqli_put_bytes(sqli_stream* s, const void* data, int n) {
  return put_split(s, static_cast<const unsigned char*>(data), n, false);
}

extern "C" int sqli_put_secret(sqli_stream* s, const void* data, int n) {
  return put_split(s, static_cast<const unsigned char*>(data), n, true);
}

extern "C" int sqli_put_short(sqli_stream* s, int value) {
  unsigned char b[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return put_in_place(s, b, 2);
}

extern "C" int sqli_put_long(sqli_stream* s, int32_t value) {
  auto u = static_cast<uint32_t>(value);
  unsigned char b[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                        static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
  return put_in_place(s, b, 4);
}

extern "C" int sqli_put_byte(sqli_stream* s, int value) {
  auto b = static_cast<unsigned char>(value);
  return put_in_place(s, &b, 1);
}

extern "C" int sqli_put_pad(sqli_stream* s) { return put_in_place(s, &zero_byte, 1); }

// Keeps values on an even length: an odd n is followed by one zero byte, which is not part of n.
extern "C" int sqli_put_padded(sqli_stream* s, const void* data, int n) {
  if (sqli_put_bytes(s, data, n) != 0) return -1;
  return (n & 1) ? sqli_put_pad(s) : 0;
}

// The count is the unpadded length, written as 16 bits. Three bytes "abc" become 00 03 61 62 63
// 00, six bytes in all.
extern "C" int sqli_put_counted(sqli_stream* s, const void* data, int n) {
  if (sqli_put_short(s, n) != 0) return -1;
  return sqli_put_padded(s, data, n);
}

extern "C" int sqli_put_float(sqli_stream* s, double value) {
  uint8_t b[4];
  float_store(value, b);
  return put_in_place(s, b, 4);
}

extern "C" int sqli_put_double(sqli_stream* s, double value) {
  uint8_t b[8];
  double_store(value, b);
  return put_in_place(s, b, 8);
}

extern "C" int sqli_put_decimal(sqli_stream* s, const decimal_value* value) {
  int count = value->count;
  // Clamping the count keeps the packed length within the local array, which has room for
  // DECIMAL_MAX_PAIRS + 1 bytes.
  if (count < 0) count = 0;
  if (count > DECIMAL_MAX_PAIRS) count = DECIMAL_MAX_PAIRS;
  uint8_t packed[DECIMAL_MAX_PAIRS + 1];
  decimal_store_packed(value, packed, count + 1);
  // The length sent is one more than the pair count: 4 pairs give a count of 5, five bytes and a
  // pad byte.
  return sqli_put_counted(s, packed, count + 1);
}

// The descriptor has a fixed wire size, so it goes out with neither a count nor a pad.
extern "C" int sqli_put_blob_desc(sqli_stream* s, const blob_desc* desc) {
  uint8_t wire[BLOB_DESC_WIRE_SIZE];
  blob_desc_to_wire(desc, wire);
  return sqli_put_bytes(s, wire, BLOB_DESC_WIRE_SIZE);
}

// Reads across as many received buffers as n needs. When a refill fails, bytes already copied stay
// and the rest become 0xFF, so callers get no status and must recognise the resulting value.
extern "C" void sqli_get_bytes(sqli_stream* s, void* buffer, int n) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    if (s->recv_count <= 0 && refill(s) != 0) {
      memset(out, 0xFF, static_cast<size_t>(n));
      return;
    }
    int k = n < s->recv_count ? n : s->recv_count;
    memcpy(out, s->recv_cursor, static_cast<size_t>(k));
    s->recv_cursor += k;
    s->recv_count -= k;
    out += k;
    n -= k;
  }
}

extern "C" int sqli_get_ushort(sqli_stream* s) {
  unsigned char b[2];
  // Both bytes are taken directly when they are in the buffer; a value split between two buffers,
  // or an empty buffer, takes the general path.
  if (s->recv_count >= 2) {
    b[0] = s->recv_cursor[0];
    b[1] = s->recv_cursor[1];
    s->recv_cursor += 2;
    s->recv_count -= 2;
  } else {
    sqli_get_bytes(s, b, 2);
  }
  return (b[0] << 8) | b[1];
}

extern "C" int sqli_get_short(sqli_stream* s) {
  // Narrowing to 16 bits restores the sign: 0xFFFF, which sqli_get_ushort returns as 65535,
  // becomes -1 here.
  return static_cast<int16_t>(static_cast<uint16_t>(sqli_get_ushort(s)));
}

extern "C" int32_t sqli_get_long(sqli_stream* s) {
  unsigned char b[4];
  sqli_get_bytes(s, b, 4);
  // Each byte is widened to unsigned before shifting, since shifting a high byte of 0x80 or more
  // by 24 would not fit a signed int.
  uint32_t u = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
               (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return static_cast<int32_t>(u);
}

extern "C" int sqli_get_byte(sqli_stream* s) {
  unsigned char b;
  sqli_get_bytes(s, &b, 1);
  return b;
}

// The buffer needs room for n bytes only; the pad byte after an odd length is read and dropped.
extern "C" void sqli_get_padded(sqli_stream* s, void* buffer, int n) {
  sqli_get_bytes(s, buffer, n);
  if (n & 1) sqli_get_byte(s);
}

extern "C" void sqli_skip(sqli_stream* s, int n) {
  unsigned char scratch[128];
  if (n <= 0) return;
  // An odd length is rounded up to take its pad byte too: 299 becomes 300 and is read as 128, 128
  // and 44.
  n += n & 1;
  while (n > 0) {
    int k = n < 128 ? n : 128;
    sqli_get_bytes(s, scratch, k);
    n -= k;
  }
}

extern "C" void sqli_skip_shorts(sqli_stream* s, int n) {
  // Twice n is already even, so sqli_skip adds no pad byte.
  if (n > 0) sqli_skip(s, 2 * n);
}

// Each value is a run of chunks, each made of code 39, a length and padded data, and a length of 0
// ends the value. A broken receive reads as -1 instead of 39, so the loop stops rather than
// spinning.
extern "C" int sqli_skip_blob_chunks(sqli_stream* s, int count) {
  for (int i = 0; i < count; i++) {
    for (;;) {
      if (sqli_get_short(s) != 39) return -1;
      int length = sqli_get_short(s);
      if (length == 0) break;
      if (length < 0) return -1;
      sqli_skip(s, length);
    }
  }
  return 0;
}

extern "C" void sqli_trace_set_stable(int on) { stable_trace = on != 0; }

extern "C" sqli_stream* sqli_current_stream(sql_runtime* rt) {
  if (rt == nullptr || rt->current == nullptr || rt->current->stream == nullptr) {
    // A connection lost in this statement keeps the error that ended it.
    if (sqlca.sqlcode >= 0) sql_set_error(SQL_E_NO_CONNECTION);
    return nullptr;
  }
  return rt->current->stream;
}

// Returns before touching data when there is no current stream; sqli_current_stream has then left
// a negative sqlcode.
extern "C" int sqli_runtime_put_bytes(sql_runtime* rt, const void* data, int n) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  return sqli_put_bytes(s, data, n);
}
