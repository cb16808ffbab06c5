// The stand-in message stream of the blob tests (see blob_wire_fake.h).
#include "tests/sql/blob_wire_fake.h"

#include <cstring>
#include <string>

#include "sql/blob_locator.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sql_errors.h"

namespace sqltest {
namespace {

// Replaces the message stream with byte vectors: put appends what is sent, get takes from a queued
// reply, and flush notes how much had been sent by then. A single static FakeWire holds it all,
// and install_fake_wire starts it afresh, so a reference from an earlier install sees the new
// state. The builders make the bytes a test queues or expects, and parse_chunks takes a sent value
// apart again.
FakeWire wire;
blob_wire_ops ops;

// fail_put_after counts the puts that still succeed: with 2, two go through and the third fails. A
// negative value never fails.
int put(sql_runtime*, const void* data, int n) {
  if (wire.fail_put_after == 0) {
    sql_set_error(SQL_E_CONN_FAILED);
    return -1;
  }
  if (wire.fail_put_after > 0) wire.fail_put_after--;
  const auto* p = static_cast<const unsigned char*>(data);
  wire.sent.insert(wire.sent.end(), p, p + n);
  return 0;
}

int flush(sql_runtime*) {
  wire.flushes.push_back(wire.sent.size());
  return 0;
}

int get(sql_runtime*, void* buffer, int n) {
  auto* out = static_cast<unsigned char*>(buffer);
  for (int i = 0; i < n; i++) {
    if (wire.read_at >= wire.reply.size()) {
      // A reply that has run dry reads as 0xFF bytes, so get16 yields -1, which matches no code
      // and ends the loop in reply_tail.
      std::memset(out + i, 0xFF, static_cast<size_t>(n - i));
      return -1;
    }
    out[i] = wire.reply[wire.read_at++];
  }
  return 0;
}

int end_request(sql_runtime* rt) {
  wire.ends++;
  const unsigned char end[2] = {0, 12};
  if (put(rt, end, 2) != 0 || flush(rt) != 0) return -1;
  // Set only once the request is out, so a failed put does not mark a reply as pending.
  rt->reply_pending = 1;
  return 0;
}

void protocol_error(sql_runtime* rt) {
  rt->reply_pending = 0;
  if (sqlca.sqlcode >= 0) sql_set_error(SQL_E_PROTOCOL);
}

int get16(sql_runtime* rt, int* out) {
  unsigned char b[2];
  int rc = get(rt, b, 2);
  *out = static_cast<short>((b[0] << 8) | b[1]);
  return rc;
}

// Error reply 13: sqlcode, ISAM code, offset, message (padded).
void read_error(sql_runtime* rt) {
  int c = 0, isam = 0, offset = 0, len = 0;
  get16(rt, &c);
  get16(rt, &isam);
  get16(rt, &offset);
  get16(rt, &len);
  std::string text;
  // Takes the padding byte and any text past SQLERRM_SIZE - 1 off the reply too, so the next code
  // is read from the right place. A length of 5 reads 6 bytes; the -1 of a dry reply reads none.
  for (int i = 0; i < len + (len & 1); i++) {
    unsigned char b = 0;
    get(rt, &b, 1);
    if (i < len && text.size() < SQLERRM_SIZE - 1) text.push_back(static_cast<char>(b));
  }
  sql_set_error_text(c != 0 ? c : -407, isam, text.c_str());
}

void reply_tail(int c, sql_runtime* rt) {
  while (c == 13) {
    read_error(rt);
    get16(rt, &c);
  }
  rt->reply_pending = 0;
  if (c != 12) protocol_error(rt);
}

}  // namespace

FakeWire& install_fake_wire() {
  ops.put = put;
  ops.flush = flush;
  ops.get = get;
  ops.end_request = end_request;
  ops.reply_tail = reply_tail;
  ops.protocol_error = protocol_error;
  wire = FakeWire{};
  blob_wire_set(&ops);
  return wire;
}

void remove_fake_wire() { blob_wire_set(nullptr); }

Bytes be16(int v) {
  // Negative codes go as two's complement: -243 becomes 0xFF, 0x0D.
  return {static_cast<unsigned char>((v >> 8) & 0xFF), static_cast<unsigned char>(v & 0xFF)};
}

Bytes chunk(const std::string& data) {
  Bytes b = cat({be16(39), be16(static_cast<int>(data.size()))});
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}

Bytes chunks_of(const std::string& value, size_t piece) {
  Bytes b;
  // piece must not be 0, or the offset would never advance.
  for (size_t at = 0; at < value.size(); at += piece) {
    Bytes c = chunk(value.substr(at, piece));
    b.insert(b.end(), c.begin(), c.end());
  }
  Bytes end = chunk("");
  b.insert(b.end(), end.begin(), end.end());
  return b;
}

Bytes error_reply(int c, int isam, const std::string& text) {
  Bytes b = cat({be16(13), be16(c), be16(isam), be16(0), be16(static_cast<int>(text.size()))});
  b.insert(b.end(), text.begin(), text.end());
  if (text.size() & 1) b.push_back(0);
  return b;
}

Bytes code(int c) { return be16(c); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// On success end is set just past the closing chunk. On a wrong code, a negative length or missing
// bytes it returns false, with end unset and value holding the chunks read so far. lengths gets
// the closing 0 too and is not cleared first.
bool parse_chunks(const Bytes& b, size_t at, std::string* value, size_t* end,
                  std::vector<int>* lengths) {
  value->clear();
  for (;;) {
    if (at + 4 > b.size()) return false;
    int c = (b[at] << 8) | b[at + 1];
    int n = static_cast<short>((b[at + 2] << 8) | b[at + 3]);
    if (c != 39 || n < 0) return false;
    at += 4;
    if (lengths != nullptr) lengths->push_back(n);
    if (n == 0) break;
    size_t padded = static_cast<size_t>(n) + (n & 1);
    if (at + padded > b.size()) return false;
    value->append(reinterpret_cast<const char*>(&b[at]), static_cast<size_t>(n));
    at += padded;
  }
  *end = at;
  return true;
}

}  // namespace sqltest
