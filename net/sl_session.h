// The session layer's records: one sl_session per association, one
// slcommon per transport connection shared by up to 64 multiplexed
// sessions, and the 6-byte session header that frames messages.
#pragma once

#include <stdint.h>

#include "net/asf_buffer.h"
#include "net/asf_os.h"
#include "net/asf_service.h"

#ifdef __cplusplus
extern "C" {
#endif

struct asf_assoc;
struct slcommon;
struct sl_wait;

enum { SL_HEADER_SIZE = 6, SL_CONNECT_MAX = 2056, SL_MAX_SESSIONS = 64 };

// Header types.
enum {
  SL_T_CONNECT = 1,
  SL_T_ACCEPTED = 2,
  SL_T_REFUSED = 3,
  SL_T_DATA = 6,
  SL_T_OLD_ACCEPTED = 8,
  SL_T_OLD_REFUSED = 9,
  SL_T_JOIN = 10,
  SL_T_JOIN_ACCEPTED = 11,
  SL_T_JOIN_REFUSED = 12,
};
enum { SL_FLAG_HEADERS = 0x80 };

typedef struct sl_header {
  unsigned length;  // the whole message, header included
  int type;
  int flags;
  unsigned extra;
} sl_header;

// Header being read across buffers: progress 0..6 and the bytes so far.
typedef struct sl_header_progress {
  int count;
  unsigned char bytes[SL_HEADER_SIZE];
  sl_header header;
} sl_header_progress;

// Session states.
enum {
  SL_S_LISTENING = 1,
  SL_S_SEND_REQUEST = 10,
  SL_S_SEND_REST = 11,
  SL_S_READ_REPLY = 12,
  SL_S_REFUSED = 13,
  SL_S_ACCEPTING = 15,
  SL_S_READ_REQUEST = 16,
  SL_S_REQUEST_READ = 17,
  SL_S_SEND_REPLY = 18,
  SL_S_OPEN = 20,
  SL_S_RELEASING = 40,
  SL_S_CLOSED = 50,
  SL_S_SAVED = 60,
  SL_S_RESTORING = 61,
  SL_S_FAILED = 100,
};
enum { SL_FORM_TEXT = 256, SL_FORM_BINARY = 512 };
enum { SL_SF_HEADER_MODE = 0x1, SL_SF_MULTIPLEXED = 0x2, SL_SF_OPENER = 0x4 };

typedef struct sl_descriptor {
  asf_completion_fn callback;
  asf_buffer* message;
  unsigned count;
  asf_buffer** place;
} sl_descriptor;

typedef struct sl_session {
  int state;
  sl_descriptor send;
  sl_descriptor recv;
  int mux_recv_event;
  int send_form;
  struct slcommon* common;
  int slot;
  unsigned char flags;
  asf_buffer own;        // the session's descriptor over handed-up data
  sl_header out_header;  // the connect header this session sends
  // Buffers of a session that joined another's connection: its normal send
  // buffer, urgent send buffer and urgent receive buffer.
  asf_buffer* joined_buffers[3];
} sl_session;

typedef struct sl_queue {
  asf_mutex mutex;
  int event;
  void* head;
  void* tail;
} sl_queue;

typedef struct sl_slot {
  struct asf_assoc* assoc;
  int turn;  // 0 none, 1 waiting for the reader token, 2 failed
} sl_slot;

typedef struct slcommon {
  int version;
  int peer_version;
  int sessions;
  asf_mutex ctl;
  sl_slot slots[SL_MAX_SESSIONS];
  char* remote_address;
  sl_queue send_q, recv_q, xsend_q, xrecv_q;
  sl_header out_header;
  int out_progress;
  sl_header_progress in_header;
  unsigned in_left;  // data bytes of the message being read still to come
  asf_buffer* in_buffer;
  struct asf_assoc* writer;
  struct asf_assoc* reader;  // holder of the reader token, or null
  asf_buffer* pending;
  struct sl_wait* token;  // guards reader and the slots' turns
} slcommon;

// Writes the 6 header bytes in front of b's position (moving the position
// back and growing the length by 6): 0, or -1 when fewer than 6 bytes of
// room lie between the buffer's base and its position, or a field does not
// fit its width.
int sl_header_put(asf_buffer* b, const sl_header* h);
// Reads header bytes from b into p, consuming them from the buffer: 0 once
// all 6 are read (p->header then holds the fields), -1 while more are
// needed (call again with the next buffer).
int sl_header_get(asf_buffer* b, sl_header_progress* p);
// The same framing over plain bytes: encode into out[6], decode from in[6].
void sl_header_encode(const sl_header* h, unsigned char out[SL_HEADER_SIZE]);
void sl_header_decode(const unsigned char in[SL_HEADER_SIZE], sl_header* h);

// ---- the session layer ----------------------------------------------------
struct net_connect_params;
struct net_formatted_address;
struct net_option;
struct asf_serial_buffer;

enum { SL_LISTEN_LOCKED = 0x10 };
enum { SL_CLOSE_RELEASE = 9, SL_CLOSE_ABORT = 10 };
enum { SL_OPT_SESSION_INFO = 9, SL_OPT_NONE_2 = 2, SL_OPT_NONE_258 = 258 };
enum { SL_ACCEPT_WAIT_MS = 180000, SL_REFUSED_WAIT_MS = 1000 };
// An older peer's reply has no length: it is what arrives until the peer
// falls quiet for this long.
enum { SL_OLD_REPLY_QUIET_MS = 200 };

// The open kinds of the connect form word (its low byte).
enum { SL_OPEN_1 = 1, SL_OPEN_2 = 2, SL_OPEN_4 = 4 };

// An option request of the session layer; option 9 fills value[0] with a
// pointer to the connection's session count and value[1] with one to the
// session flags.
typedef struct sl_option_rec {
  int code;
  void* value[2];
} sl_option_rec;

// Client: sends the connect request (request->data, request->length) and
// reads the reply into *reply (a new buffer: free with sl_buffer_free).
// form: SL_FORM_TEXT or SL_FORM_BINARY with the open kind in the low byte.
// join: an association whose connection a new session may share, or null.
// The wait for the reply is bounded by the block's time-out
// (ASF_E_ACCEPT_TIMEOUT when it passes; a negative time-out waits without
// limit).  A refusal gives -1 with ASF_ST_REFUSED and the refusal in
// *reply; a refused join (ASF_ST_CONNECT_AGAIN) has already connected again
// on a connection of its own.  Asynchronous mode is refused with
// ASF_E_BAD_ARGUMENT.
int sl_connect(asf_service_block* sb, int form, const struct net_connect_params* params,
               int version, const asf_buffer* request, asf_buffer** reply, struct asf_assoc* join);
// Runs the connect states of the service block's session until it is
// open (0), refused or failed (-1), or another session's message is first
// on a shared connection (-1 with ASF_ST_WOULD_BLOCK: call again).
int sl_connect_step(asf_service_block* sb);
int sl_listen(asf_service_block* sb, const struct net_connect_params* params, int version,
              int flags);
// Server: on the listener's block; the new association gets a connection of
// its own and *request the connect request's data, NUL-terminated (free with
// sl_buffer_free); *peer the peer's formatted address.  Each receive waits
// the block's time-out (180 s when it has none; ASF_E_ACCEPT_TIMEOUT when it
// passes).  On a multiplexer listener the first queued join is taken,
// waiting for one as long.  Asynchronous mode is refused with
// ASF_E_BAD_ARGUMENT.
int sl_accept(asf_service_block* sb, struct asf_assoc* new_assoc, asf_buffer** request,
              struct net_formatted_address* peer);
// Sends the reply (kind 1 or 2 for older peers) or, with refuse, the refusal.
int sl_reply(asf_service_block* sb, int kind, int refuse, const asf_buffer* reply);
int sl_send(asf_service_block* sb, asf_buffer* b);
// *out: the session's own descriptor over the received data.
int sl_receive(asf_service_block* sb, asf_buffer** out);
int sl_close(asf_service_block* sb, int kind, asf_buffer* data);
int sl_interrupt(asf_service_block* sb);
int sl_option(asf_service_block* sb, sl_option_rec* o);
int sl_save(asf_service_block* sb, struct asf_serial_buffer* b);
int sl_restore(asf_service_block* sb, struct asf_serial_buffer* b);

// A buffer made by the session layer (capacity bytes, zero-filled).
asf_buffer* sl_buffer_new(unsigned capacity);
void sl_buffer_free(asf_buffer* b);

// The text form of a header: "db" and the 6 header bytes as 8 characters of
// the 6-bit codec (10 characters in all).
enum { SL_TEXT_HEADER_SIZE = 10 };
void sl_text_header_encode(const sl_header* h, char out[SL_TEXT_HEADER_SIZE]);
// 0 with the header, or -1 when the 10 characters are not a text header.
int sl_text_header_decode(const char in[SL_TEXT_HEADER_SIZE], sl_header* h);

// A connect request for a new session waiting for a multiplexer listener:
// its header, its data and the association of the connection it came on.
typedef struct sl_mux_request {
  sl_header header;
  asf_buffer* data;
  struct asf_assoc* connection;
  struct sl_mux_request* next;
} sl_mux_request;

// A multiplexer listener record (process-wide list of the association
// layer's record).
typedef struct sl_mux_listener {
  asf_mutex lock;
  int available_event;
  void* queue_head;
  void* queue_tail;
  struct asf_assoc* listener;
  struct sl_mux_listener* next;
  struct sl_wait* queue;  // guards the queue; signalled when a request arrives
} sl_mux_listener;

// ---- first messages ----------------------------------------------------------
// The first message of a connection is recognised from its leading bytes,
// however the transport splits them: the classifiers are given the bytes
// gathered so far and say whether more are needed.
enum {
  SL_FIRST_MORE = 0,       // not decided yet: gather more bytes
  SL_FIRST_HEADER = 1,     // a binary session header (6 bytes)
  SL_FIRST_TEXT = 2,       // "db" and the header in 6-bit text (10 bytes)
  SL_FIRST_BARE_TEXT = 3,  // a text-form request without header: runs to its NUL
  SL_FIRST_OLD_PEER = 4,   // an older peer's reply without header
  SL_FIRST_BAD = -1,
};
// The leading bytes a classifier needs at most.
enum { SL_FIRST_MAX = SL_TEXT_HEADER_SIZE };

// The connect reply as the client reads it, for its open kind.  HEADER:
// *h holds the header.  OLD_PEER: h->type is 8 (accepted) or 9 (refused)
// and *drop the leading bytes that are not data (for open kind 4 an
// acceptance keeps no data: *drop is then SL_DROP_ALL).  BAD: an open kind
// that has no older form.
enum { SL_DROP_ALL = -1 };
int sl_reply_classify(const unsigned char* p, unsigned n, int open_kind, sl_header* h, int* drop);
// The connect request as the accepting side reads it.  HEADER and TEXT:
// *h holds the header and *head its size on the wire (6 or 10).
// BARE_TEXT: a type-1 message whose length is that of its line.  BAD: not
// a connect request's first bytes.
int sl_request_classify(const unsigned char* p, unsigned n, sl_header* h, unsigned* head);
// The start of the text form's start word that a bare text request begins with.
#define SL_BARE_TEXT_START "dbho"

#ifdef __cplusplus
}
#endif
