// Fuzz target of the blob fetch: the input is the server's reply to a
// blob request (chunks, cursor-closed codes, error replies, end of
// reply).  The first byte picks the locator kind and the value's type and
// size; the reply is read once for one row and once for a fetch array of
// two rows.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "base/types/typed_value.h"
#include "sql/blob_locator.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"
#include "fuzz/support/fuzz_support.h"
#include "sql/sql_errors.h"

namespace {

// Plays a server from memory: the input after its first three bytes becomes a stream that get
// reads through in_pos, while sent data is dropped. The entry point installs these functions as
// the blob code's wire operations, then reads one blob into one locator and again as an array of
// two rows. in_pos goes back to 0 before each pass, so both start on the same bytes.
const uint8_t* in_data = nullptr;
size_t in_size = 0;
size_t in_pos = 0;

int put(sql_runtime*, const void*, int) { return 0; }
int flush(sql_runtime*) { return 0; }
// Past the end, the rest of the buffer is filled with 0xFF and -1 is returned. Callers that ignore
// the result still see defined bytes: get16 then gives -1.
int get(sql_runtime*, void* buffer, int n) {
  auto* out = static_cast<unsigned char*>(buffer);
  for (int i = 0; i < n; i++) {
    if (in_pos >= in_size) {
      memset(out + i, 0xFF, static_cast<size_t>(n - i));
      return -1;
    }
    out[i] = in_data[in_pos++];
  }
  return 0;
}

int get16(sql_runtime* rt) {
  unsigned char b[2];
  get(rt, b, 2);
  return static_cast<short>((b[0] << 8) | b[1]);
}

void protocol_error(sql_runtime* rt) {
  rt->reply_pending = 0;
  // An error already in sqlcode is kept; the protocol error is set when there is none.
  if (sqlca.sqlcode >= 0) sql_set_error(SQL_E_PROTOCOL);
}

// Error replies (sqlcode, ISAM code, offset, message), then 12.
void reply_tail(int code, sql_runtime* rt) {
  // Ends on short input too: once the stream is used up, the code reads as -1, which is not 13.
  while (code == 13) {
    int c = get16(rt);
    get16(rt);
    get16(rt);
    int len = get16(rt);
    // Messages are padded to an even size, so a length of 5 takes 6 bytes. A length of 0 or less
    // takes none.
    for (int i = 0; len > 0 && i < len + (len & 1); i++) {
      unsigned char b;
      if (get(rt, &b, 1) != 0) break;
    }
    // A code that is not negative is turned into -407, so an error reply leaves an error behind.
    sql_set_error(c < 0 ? c : -407);
    code = get16(rt);
  }
  rt->reply_pending = 0;
  if (code != 12) protocol_error(rt);
}

unsigned char sink[64];
int cb_open(blob_locator*, int, int) { return 0; }
int cb_close(blob_locator*) { return 0; }
int cb_read(blob_locator*, char*, int) { return 0; }
int cb_write(blob_locator*, const char* data, int n) {
  // Touches the last byte of the chunk, so a length that runs past the data is really read.
  // Returning n accepts the whole chunk.
  if (n > 0) sink[0] ^= static_cast<unsigned char>(data[n - 1]);
  return n;
}

// The low two bits choose the target: 0 is memory with size -1, 1 the caller's fixed buffer, 2 and
// 3 the callbacks. Bit 0x10 makes it text. The fixed vector must outlive the locator, which points
// into it.
blob_locator make_locator(uint8_t pick, std::vector<char>& fixed) {
  blob_locator loc{};
  loc.sql_type = (pick & 0x10) ? SQL_TEXT : SQL_BYTE;
  loc.position_or_fd = -1;
  switch (pick & 3) {
    case 0:
      loc.location = LOC_MEMORY;
      loc.size_or_name = -1;
      break;
    case 1:
      loc.location = LOC_MEMORY;
      loc.size_or_name = static_cast<int>(fixed.size());
      loc.buffer = fixed.data();
      break;
    default:
      loc.location = LOC_CALLBACKS;
      loc.open_fn = cb_open;
      loc.close_fn = cb_close;
      loc.read_fn = cb_read;
      loc.write_fn = cb_write;
      break;
  }
  return loc;
}

void free_locator(blob_locator& loc) {
  // Bit 0 of alloc_or_end marks a buffer to be freed here. The fixed buffer belongs to its vector
  // and must not be.
  if (loc.location == LOC_MEMORY && (loc.alloc_or_end & 1u)) sql_mem_free(loc.buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sql_runtime* rt = sql_runtime_state();
  tq_fuzz_require(rt != nullptr, "the SQL runtime did not start");
  if (size < 3) return 0;
  // Starts as a copy of the current operations, so members not replaced below keep their
  // functions. Being static, it stays valid after this call returns.
  static blob_wire_ops wire = *blob_wire_get();
  wire.put = put;
  wire.flush = flush;
  wire.get = get;
  wire.reply_tail = reply_tail;
  wire.protocol_error = protocol_error;
  blob_wire_set(&wire);
  uint8_t pick = data[0];
  // High byte first, so 0x01 0x00 announces a value of 256 bytes, whatever amount the reply then
  // holds.
  int value_size = (data[1] << 8) | data[2];
  in_data = data + 3;
  in_size = size - 3;

  // The row's descriptor: a value of the picked size, NULL when asked.
  blob_desc d{};
  d.body[2] = value_size;
  if (pick & 0x20) d.flags[1] = BLOB_NULL_BIT;
  if (pick & 0x40) d.flags[1] |= 0x10;
  unsigned char column[BLOB_DESC_WIRE_SIZE];
  blob_desc_to_wire(&d, column);

  std::vector<char> fixed(100);
  sql_clear_sqlca(rt);
  in_pos = 0;
  blob_locator one = make_locator(pick, fixed);
  short ind = 0;
  blob_fetch_into_locator(column, BLOB_DESC_WIRE_SIZE, &one, &ind, rt, nullptr);
  free_locator(one);

  // The same reply as a fetch array of two rows of one column.
  sql_clear_sqlca(rt);
  // Clears what the first pass may have left pending, so the second starts afresh.
  rt->reply_pending = 0;
  in_pos = 0;
  std::vector<unsigned char> rows(2 * BLOB_DESC_WIRE_SIZE);
  // Both rows carry the same descriptor, laid end to end as in a fetch buffer.
  memcpy(rows.data(), column, BLOB_DESC_WIRE_SIZE);
  memcpy(rows.data() + BLOB_DESC_WIRE_SIZE, column, BLOB_DESC_WIRE_SIZE);
  sql_column_desc col{};
  col.type = static_cast<short>((pick & 0x10) ? SQL_TEXT : SQL_BYTE);
  col.length = BLOB_DESC_WIRE_SIZE;
  sql_stmt record{};
  record.columns = &col;
  record.column_count = 1;
  record.tuple_size = BLOB_DESC_WIRE_SIZE;
  record.fetch_buffer = reinterpret_cast<char*>(rows.data());
  record.fetch_buffer_size = static_cast<short>(rows.size());
  record.current_row = record.fetch_buffer;
  // With the fixed kind, both locators share one buffer, so the second row may overwrite the
  // first; the contents are not compared.
  blob_locator pair[2] = {make_locator(pick, fixed), make_locator(pick, fixed)};
  short inds[2] = {0, 0};
  sqlvar var{};
  var.type = SQL_HOST_LOCATOR;
  var.data = reinterpret_cast<char*>(pair);
  var.indicator = inds;
  sql_host_list outputs{1, &var};
  // The array read is closed just when the count was positive and the read returned 0.
  if (blob_array_count(&record, &outputs, 2) > 0 &&
      blob_array_read(&record, 2, &outputs, nullptr, 1, 1, rt) == 0) {
    blob_array_end(rt, &record);
  }
  // Freed whether or not the array read succeeded, since a failed one may have left a buffer in
  // either locator.
  free_locator(pair[0]);
  free_locator(pair[1]);
  rt->reply_pending = 0;
  return 0;
}
