// Recognising the first message of a connection from its leading bytes:
// the connect reply (a session header, or an older peer's bare reply) and
// the connect request (a binary header, the header in 6-bit text, or a
// text-form line without any header).  Pure functions over the bytes
// gathered so far, so that a message split anywhere reads the same.
#include <string.h>

#include "net/net_wire.h"
#include "net/sl_session.h"

namespace {

// Older peers' replies announce fewer than this many bytes when their
// first 6 bytes are taken as a header.
constexpr unsigned kOldReplyShort = 16;
// The first 16-bit word of an older peer's acceptance.
constexpr uint16_t kOldAcceptWord = 15;
constexpr unsigned char kOldAcceptByte = 15;

// An older peer's reply by open kind: its type and the bytes before data.
int old_reply(const unsigned char* p, unsigned n, int open_kind, sl_header* h, int* drop) {
  const uint16_t w0 = net_wire::get16(p);
  const bool accept_word = w0 == kOldAcceptWord;
  switch (open_kind) {
    case SL_OPEN_1:
      // Accepted is "0 15 0 15": the fourth byte decides.
      if (accept_word && n < 4) return SL_FIRST_MORE;
      if (accept_word && p[3] == kOldAcceptByte) {
        h->type = SL_T_OLD_ACCEPTED;
        *drop = 4;
        return SL_FIRST_OLD_PEER;
      }
      break;
    case SL_OPEN_2:
    case SL_OPEN_4:
      if (accept_word) {
        h->type = SL_T_OLD_ACCEPTED;
        *drop = open_kind == SL_OPEN_2 ? 2 : SL_DROP_ALL;
        return SL_FIRST_OLD_PEER;
      }
      break;
    default: return SL_FIRST_BAD;
  }
  // Refused: the leading word 15 is dropped, any other leading bytes are data.
  h->type = SL_T_OLD_REFUSED;
  *drop = accept_word ? 2 : 0;
  return SL_FIRST_OLD_PEER;
}

}  // namespace

extern "C" {

int sl_reply_classify(const unsigned char* p, unsigned n, int open_kind, sl_header* h, int* drop) {
  if (!p || !h || !drop) return SL_FIRST_BAD;
  *h = sl_header{};
  *drop = 0;
  if (n < 2) return SL_FIRST_MORE;
  // The length word alone says whether this is an older peer's bare reply.
  if (net_wire::get16(p) < kOldReplyShort) return old_reply(p, n, open_kind, h, drop);
  if (n < SL_HEADER_SIZE) return SL_FIRST_MORE;
  sl_header_decode(p, h);
  return SL_FIRST_HEADER;
}

int sl_request_classify(const unsigned char* p, unsigned n, sl_header* h, unsigned* head) {
  if (!p || !h || !head) return SL_FIRST_BAD;
  *h = sl_header{};
  *head = 0;
  if (n < 1) return SL_FIRST_MORE;
  if (p[0] != 'd') {
    // A binary header: its first byte is the high byte of a length of at
    // most 2056, never the 'd' of the text forms.
    if (n < SL_HEADER_SIZE) return SL_FIRST_MORE;
    sl_header_decode(p, h);
    *head = SL_HEADER_SIZE;
    return SL_FIRST_HEADER;
  }
  // "db" begins both text forms; "dbho" only the line without header (the
  // codec text of a valid header begins with 'A' to 'C', never with 'h').
  if (n >= 2 && p[1] != 'b') return SL_FIRST_BAD;
  const size_t start_len = strlen(SL_BARE_TEXT_START);
  if (n < start_len) return SL_FIRST_MORE;
  if (memcmp(p, SL_BARE_TEXT_START, start_len) == 0) {
    h->type = SL_T_CONNECT;
    return SL_FIRST_BARE_TEXT;
  }
  if (n < SL_TEXT_HEADER_SIZE) return SL_FIRST_MORE;
  if (sl_text_header_decode(reinterpret_cast<const char*>(p), h) != 0) return SL_FIRST_BAD;
  *head = SL_TEXT_HEADER_SIZE;
  return SL_FIRST_TEXT;
}

}  // extern "C"
