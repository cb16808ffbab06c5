// The association's four buffer slots (normal send and receive, expedited
// send and receive) and the serial buffer used to hand a connection over.
#include <string.h>

#include "base/thread_block.h"
#include "net/asf_buffer.h"
#include "net/asf_objects.h"
#include "platform/error_codes.h"

extern "C" {

// The room is clamped to the range 0 to capacity, so the length cannot wrap. With capacity 100, a
// room of 16 leaves 84 bytes and a room of 120 leaves none.
void asf_buffer_reset(asf_buffer* b) {
  if (!b) return;
  unsigned room = b->room > 0 ? static_cast<unsigned>(b->room) : 0;
  if (room > b->capacity) room = b->capacity;
  b->data = b->base + room;
  b->length = b->capacity - room;
}

// Send is tested first, so flags with both directions select the send slot. Flags with neither
// direction give null, which put and take turn into -1.
static asf_buffer** slot_of(asf_assoc* a, int flags) {
  bool expedited = (flags & ASF_BUF_EXPEDITED) != 0;
  if (flags & ASF_BUF_SEND) return expedited ? &a->xsend_slot : &a->send_slot;
  if (flags & ASF_BUF_RECV) return expedited ? &a->xrecv_slot : &a->recv_slot;
  return nullptr;
}

// Parks a buffer in an empty slot; an occupied slot is left alone and the caller keeps its buffer.
// A send buffer is emptied on the way in, while a receive buffer keeps its position and length.
int asf_buffer_put(asf_assoc* a, int flags, asf_buffer* b) {
  if (!asf_assoc_valid(a) || !b) return -1;
  asf_buffer** slot = slot_of(a, flags);
  if (!slot || *slot) return -1;
  if (flags & ASF_BUF_SEND) asf_buffer_reset(b);
  *slot = b;
  return 0;
}

int asf_buffer_take(asf_assoc* a, int flags, asf_buffer** out) {
  if (out) *out = nullptr;
  if (!asf_assoc_valid(a) || !out) return -1;
  asf_buffer** slot = slot_of(a, flags);
  if (!slot || !*slot) return -1;
  *out = *slot;
  // A peek leaves the buffer parked, so the caller and the slot then share it.
  if (!(flags & ASF_BUF_PEEK)) *slot = nullptr;
  return 0;
}

// ---- serial buffer ---------------------------------------------------------
static unsigned round4(unsigned n) { return (n + 3u) & ~3u; }

asf_serial_buffer* asf_serial_new(unsigned flags, int pool, unsigned char* data,
                                  unsigned capacity) {
  if (!data) return nullptr;
  // Reservations in an unpacked buffer start at multiples of 4, so an aligned start keeps each of
  // them aligned.
  if (!(flags & ASF_SERIAL_PACKED) && (reinterpret_cast<uintptr_t>(data) & 3u) != 0) return nullptr;
  asf_serial_buffer* b =
      static_cast<asf_serial_buffer*>(asf_alloc(pool, sizeof(asf_serial_buffer)));
  if (!b) return nullptr;
  b->flags = flags;
  b->pool = pool;
  b->data = data;
  b->capacity = capacity;
  b->used = 0;
  return b;
}

int asf_serial_free(asf_serial_buffer* b) {
  if (!b) return -1;
  return asf_free(b->pool, b);
}

unsigned char* asf_serial_reserve(asf_serial_buffer* b, int n, int* offset) {
  if (offset) *offset = -1;
  if (!b || n <= 0) return nullptr;
  unsigned want = static_cast<unsigned>(n);
  if (!(b->flags & ASF_SERIAL_PACKED)) want = round4(want);
  // used is held against capacity before the unsigned subtraction, which would wrap otherwise.
  // Rounding counts too: with 6 bytes left, an unpacked request for 5 becomes 8 and fails.
  if (want < static_cast<unsigned>(n) || b->used > b->capacity || want > b->capacity - b->used) {
    nt_errno_set(PF_ENOMEM);
    return nullptr;
  }
  unsigned char* p = b->data + b->used;
  if (offset) *offset = static_cast<int>(b->used);
  b->used += want;
  return p;
}

// Stores the high byte first, whatever the host's byte order. Working byte by byte also allows the
// odd addresses of a packed buffer.
static void put32(unsigned char* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<unsigned char>(u >> 24);
  p[1] = static_cast<unsigned char>(u >> 16);
  p[2] = static_cast<unsigned char>(u >> 8);
  p[3] = static_cast<unsigned char>(u);
}

static int32_t get32(const unsigned char* p) {
  return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                              (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

unsigned char* asf_serial_put_text(asf_serial_buffer* b, const char* text, int* offset) {
  if (offset) *offset = -1;
  if (!b) return nullptr;
  size_t len = text ? strlen(text) + 1 : 0;
  // Keeps 4 + len within an int for the reservation.
  if (len > 0x7fffffffu - 8) return nullptr;
  // Length word and text in one reservation, so any rounding comes last.
  int off;
  unsigned char* p = asf_serial_reserve(b, static_cast<int>(4 + len), &off);
  if (!p) return nullptr;
  // The reservation has already moved used, so the difference is its rounded size. The text "ab"
  // takes 4 + 3 = 7 bytes, and unpacked the eighth is cleared here.
  memset(p, 0, b->used - static_cast<unsigned>(off));  // padding too
  put32(p, text ? static_cast<int32_t>(len) : -1);
  if (text) memcpy(p + 4, text, len);
  if (offset) *offset = off;
  return text ? p + 4 : p;
}

char* asf_serial_get_text(asf_serial_buffer* b, int offset, int* length, int consume) {
  if (length) *length = -1;
  if (!b || offset < 0) return nullptr;
  unsigned off = static_cast<unsigned>(offset);
  // Bounds are taken from the capacity and not from used, because a reader starts with used at 0.
  if (off > b->capacity || b->capacity - off < 4) return nullptr;
  int32_t n = get32(b->data + off);
  // The stored length is reported before it is checked, so a refused record still shows its
  // number.
  if (length) *length = n;
  unsigned total = 4;
  char* copy = nullptr;
  if (n != -1) {
    // A stored length counts the NUL, so it is at least 1 and must fit.
    if (n < 1 || static_cast<unsigned>(n) > b->capacity - off - 4) return nullptr;
    if (b->data[off + 4 + static_cast<unsigned>(n) - 1] != '\0') return nullptr;
    copy = static_cast<char*>(asf_alloc(b->pool, static_cast<size_t>(n)));
    if (!copy) return nullptr;
    memcpy(copy, b->data + off + 4, static_cast<size_t>(n));
    total += static_cast<unsigned>(n);
  }
  if (consume && off == b->used) {
    // The same rounding as in the writer brings used to the next record: for "ab", 7 becomes 8. If
    // the rounded size passes the end, used stays where it is.
    if (!(b->flags & ASF_SERIAL_PACKED)) total = round4(total);
    if (total <= b->capacity - b->used) b->used += total;
  }
  return copy;
}

}  // extern "C"
