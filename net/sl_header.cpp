// The 6-byte session header (length of the whole message, type, flags,
// extra; big-endian), written in front of a buffer's data and read back
// across as many buffers as it arrives in.
#include <string.h>

#include "net/net_wire.h"
#include "net/sl_session.h"

extern "C" {

// The casts cut length and extra to 16 bits and type and flags to 8 without a check, so range
// checking is up to the caller, as in sl_header_put. A length of 22 becomes the bytes 0x00 0x16.
void sl_header_encode(const sl_header* h, unsigned char out[SL_HEADER_SIZE]) {
  net_wire::put16(out, static_cast<uint16_t>(h->length));
  out[2] = static_cast<unsigned char>(h->type);
  out[3] = static_cast<unsigned char>(h->flags);
  net_wire::put16(out + 4, static_cast<uint16_t>(h->extra));
}

void sl_header_decode(const unsigned char in[SL_HEADER_SIZE], sl_header* h) {
  net_wire::Cursor c{in, SL_HEADER_SIZE};
  uint16_t len = 0, extra = 0;
  uint8_t type = 0, flags = 0;
  c.u16(&len);
  c.u8(&type);
  c.u8(&flags);
  c.u16(&extra);
  h->length = len;
  h->type = type;
  h->flags = flags;
  h->extra = extra;
}

// Writes the header in front of the data without moving the data, so at least 6 bytes must lie
// between base and data. On failure the buffer is unchanged; on success a 16-byte body becomes a
// 22-byte message.
int sl_header_put(asf_buffer* b, const sl_header* h) {
  if (!b || !h || !b->data || !b->base || b->data < b->base || b->data - b->base < SL_HEADER_SIZE)
    return -1;
  if (h->length > 0xffffu || h->extra > 0xffffu || h->type < 0 || h->type > 0xff || h->flags < 0 ||
      h->flags > 0xff)
    return -1;
  b->data -= SL_HEADER_SIZE;
  b->length += SL_HEADER_SIZE;
  sl_header_encode(h, b->data);
  return 0;
}

// A result of -1 with a valid p means that more bytes are needed, and those seen so far are kept
// in p. Once count is 6, further calls take nothing from b and decode the same header again, so
// the caller must zero p before the next message.
int sl_header_get(asf_buffer* b, sl_header_progress* p) {
  if (!p) return -1;
  if (p->count < 0 || p->count > SL_HEADER_SIZE) p->count = 0;
  if (p->count < SL_HEADER_SIZE && b && b->data) {
    unsigned want = static_cast<unsigned>(SL_HEADER_SIZE - p->count);
    unsigned n = b->length < want ? b->length : want;
    memcpy(p->bytes + p->count, b->data, n);
    b->data += n;
    b->length -= n;
    p->count += static_cast<int>(n);
  }
  if (p->count < SL_HEADER_SIZE) return -1;
  sl_header_decode(p->bytes, &p->header);
  return 0;
}

}  // extern "C"

#include "base/text6.h"

extern "C" {

void sl_text_header_encode(const sl_header* h, char out[SL_TEXT_HEADER_SIZE]) {
  unsigned char bytes[SL_HEADER_SIZE];
  sl_header_encode(h, bytes);
  out[0] = 'd';
  out[1] = 'b';
  text6_encode(bytes, out + 2, SL_HEADER_SIZE);
}

// Both the "db" mark and the codec text are checked before h is written, so a failed call leaves h
// as it was.
int sl_text_header_decode(const char in[SL_TEXT_HEADER_SIZE], sl_header* h) {
  if (in[0] != 'd' || in[1] != 'b') return -1;
  unsigned char bytes[SL_HEADER_SIZE];
  if (text6_decode(in + 2, bytes, SL_TEXT_HEADER_SIZE - 2) != 0) return -1;
  sl_header_decode(bytes, h);
  return 0;
}

}  // extern "C"
