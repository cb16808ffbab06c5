// What the session layer's files share: the wait object behind the reader
// token and the multiplexer queue, the numbers of the connect exchange, and
// the helpers that move bytes between the transport's buffers and the
// session (receiving, parking back, gathering a message across receives,
// the buffers of a joined session, the reader token).  Not for other layers.
#pragma once

#include <condition_variable>
#include <mutex>

#include "net/asf_objects.h"
#include "net/net_transport.h"
#include "net/sl_session.h"

// A mutex with its condition variable: the reader token of a connection
// ("slcommon_recv") and a multiplexer listener's queue ("slglobal_lock",
// "muxcon_available").
struct sl_wait {
  std::mutex m;
  std::condition_variable cv;
};

namespace sl {

enum {
  OLD_PEER_VERSION = 60,  // below it: no header on any message
  VERSION_MASK = 0x7f,    // the version (or slot) bits of a header's flags
};
constexpr unsigned MIN_DATA_MESSAGE = SL_HEADER_SIZE + 1;
constexpr unsigned JOIN_REFUSAL_BODY = 16;  // bytes behind the header of a type-12 refusal

// Turn states of a connection slot.
enum { TURN_NONE = 0, TURN_WAITING = 1, TURN_FAILED = 2 };

// "Use the block's own time-out" for receive_into.
enum { BLOCK_TIMEOUT = -2 };

// The service block's live session record, or null.
sl_session* session_of(asf_service_block* sb);
// Sets the status and secondary code; -1.
int fail(asf_service_block* sb, int status, int secondary = 0);

// A connection record with slot 0 = owner and a copy of the address text:
// null with *status ASF_E_NOMEM or ASF_E_MUTEX (a mutex could not be made).
slcommon* common_new(asf_assoc* owner, const char* address, int* status);
void common_free(slcommon* c);

inline bool header_mode(const sl_session* s) { return (s->flags & SL_SF_HEADER_MODE) != 0; }
inline bool multiplexed(const sl_session* s) { return (s->flags & SL_SF_MULTIPLEXED) != 0; }
// A session that joined another's connection (slot 1..63).
inline bool joined(const asf_assoc* a) { return a->sl && a->sl->slot != 0; }

// The next bytes of the connection: what is left in its receive buffer, or
// a fresh receive waiting ms milliseconds (BLOCK_TIMEOUT: the block's own).
int receive_into(asf_service_block* sb, asf_buffer** b, int ms = BLOCK_TIMEOUT);
// A receive buffer back into its slot (a joined session reads through the
// connection's buffer and parks nothing).
void park_recv(asf_assoc* a, asf_buffer* b);
// Moves into r what it still lacks of want bytes from b: true once r is full.
bool take_into(asf_buffer* r, asf_buffer* b, unsigned want);

// A joined session's own normal send, urgent send and urgent receive
// buffers; freeing takes them out of the slots first.
int join_buffers(asf_assoc* a, const asf_assoc* from);
void free_join_buffers(asf_assoc* a);
// A free slot 1..63 of c taken for a, or -1.
int take_slot(slcommon* c, asf_assoc* a);
// Leaves a joined connection without closing it.
void leave(asf_assoc* a);
// Without header mode data messages go bare: the send buffer keeps no room.
void drop_header_room(const sl_session* s, asf_assoc* a);

// The reader token of a multiplexed connection.  take waits (on the
// condition variable, bounded by the block's time-out; 0 never waits) until
// no other session holds it: 0, or -1 with ASF_ST_WOULD_BLOCK (time-out)
// or ASF_E_BAD_HEADER (the slot was marked failed).
int token_take(asf_service_block* sb, slcommon* c, int slot);
// Gives the token held by from to the session of slot (nothing when from
// does not hold it) and wakes the waiting sessions.
void token_pass(slcommon* c, asf_assoc* from, int slot);
void token_release(slcommon* c, asf_assoc* a);
// Marks every waiting session failed and wakes them (the connection broke).
void token_fail_waiters(slcommon* c);

// Zeroes n bytes in a way the compiler keeps.
void wipe(void* p, size_t n);

}  // namespace sl

namespace sl {
// Asynchronous mode (an even, non-zero mode): the transports here complete
// every operation before they return, so the session layer refuses it.
inline bool asynchronous(const asf_service_block* sb) { return sb->mode != 0 && sb->mode % 2 == 0; }
}  // namespace sl
