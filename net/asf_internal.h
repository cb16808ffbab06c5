// What the association layer's own files share: the state table, the
// session flows of the association state machine, the association
// services, the lists of the process-wide record and the hand-off.  None of
// it is for callers of the layer; they use asf_call (asf_request.h).
#pragma once

#include "net/asf_objects.h"
#include "net/asf_request.h"
#include "net/asf_session.h"

// ---- association states and the state table --------------------------------
enum {
  ASF_AS_IDLE = 0,
  ASF_AS_OPEN = 1,
  ASF_AS_OPENING = 2,
  ASF_AS_UNUSED = 3,
  ASF_AS_ABORTING = 4,
  ASF_AS_RELEASING = 5,
  ASF_AS_RELEASED = 6,
  ASF_AS_ABORTED = 7,
  ASF_AS_FAILED = 8,
  ASF_AS_STATES = 9,
};

typedef struct asf_state_cell {
  int next;
  int verdict;  // 0 allowed, -1 refused
} asf_state_cell;

// The cell for request type 3..10 in state 0..8 (null outside).
const asf_state_cell* asf_state_lookup(int type, int state);
// Steps a's state by the table: 0, or -1 with -25598 (the state still moves).
int asf_state_step(asf_service_block* sb, asf_assoc* a, int type);

// ---- session control states ---------------------------------------------------
enum {
  ASF_SS_LISTENING = 1,
  ASF_SS_CONNECTING = 10,
  ASF_SS_AWAIT_CONFIRM = 11,
  ASF_SS_READING_REQUEST = 12,
  ASF_SS_ACCEPTED = 13,
  ASF_SS_SENDING_CONTINUE = 14,
  ASF_SS_CONTINUE_SENT = 15,
  ASF_SS_SENDING_CONFIRM = 16,
  ASF_SS_ACCEPTED_OLD = 17,
  ASF_SS_SENDING_FINAL = 18,
  ASF_SS_OPEN = 20,
  ASF_SS_CLOSING = 50,
  ASF_SS_HANDED_DOWN = 60,
  ASF_SS_FAILED = 100,
};

enum { ASF_VERSION_DEFAULT = 61, ASF_VERSION_RECORDS = 60, ASF_REQUEST_BUFFER = 2056 };

// Whether the product code names a raw session ("raw", "dr").
int asf_raw_product(const char* product_code);

// ---- session flows ------------------------------------------------------------
struct asf_candidate;
int asf_listen_open(asf_service_block* sb, const struct asf_candidate* c, asf_listen_request* rq);
int asf_connect_open(asf_service_block* sb, const struct asf_candidate* c, asf_connect_request* rq,
                     struct asf_assoc* join);
int asf_accept_open(asf_service_block* sb, asf_assoc* listener, asf_assoc* fresh,
                    asf_accept_request* rq);
int asf_reply_continue(asf_service_block* sb, asf_verify_request* rq);
int asf_reply_final(asf_service_block* sb, asf_respond_request* rq);
int asf_connect_confirm(asf_service_block* sb, asf_connect_request* rq);
int asf_session_close(asf_service_block* sb, int type, unsigned flags, short data_flag,
                      asf_buffer* data);
int asf_abort_finish(asf_service_block* sb, asf_assoc* a);
int asf_session_send(asf_service_block* sb, asf_data_request* rq);
int asf_session_receive(asf_service_block* sb, asf_data_request* rq);
int asf_session_interrupt(asf_service_block* sb);
int asf_session_option(asf_service_block* sb, asf_option_request* rq);
struct asf_serial_buffer;
int asf_session_save(asf_service_block* sb, struct asf_serial_buffer* b);
int asf_session_restore(asf_service_block* sb, struct asf_serial_buffer* b);
int asf_init_hook(asf_service_block* sb);
int asf_term_hook(asf_service_block* sb);

// ---- services -------------------------------------------------------------------
int asf_connect(asf_service_block* sb, asf_connect_request* rq);
// Connect timing: 0, -25557 or -25566.
int asf_connect_timing(long start, int total, int retries, int candidates_left, long* now,
                       int* budget, int* interval);
enum { ASF_VERDICT_DONE = 0, ASF_VERDICT_FAIL = 1, ASF_VERDICT_RETRY = 2, ASF_VERDICT_NEXT = 3 };
int asf_retry_class(asf_service_block* sb, long candidate_start, int budget, int* verdict);
// The client association whose connection a new session may share.
asf_assoc* asf_find_reusable(const struct asf_candidate* c);
int asf_listen(asf_service_block* sb, asf_listen_request* rq);
int asf_accept(asf_service_block* sb, asf_assoc* fresh, asf_accept_request* rq);
int asf_accept_finish(asf_service_block* sb, asf_assoc* fresh, asf_accept_request* rq);
int asf_user_check(asf_service_block* sb, asf_assoc* a, int mode, asf_conn_params* verify);
int asf_respond(asf_service_block* sb, asf_respond_request* rq);
int asf_verify_user(asf_service_block* sb, asf_verify_request* rq);
int asf_release(asf_service_block* sb, int type, unsigned flags, short data_flag, asf_buffer* data);
void asf_body_reset(asf_assoc_body* body);
void asf_body_free_records(asf_assoc* a);

// Lists of asf_global: which = ASF_KIND_CLIENT, _ACCEPTED or _LISTENER.
int asf_list_insert(asf_assoc* a, int which, asf_assoc* parent);
int asf_list_remove(asf_assoc* a);
int asf_abort_list(int which, asf_service_block* sb);
int asf_local_record_fill(asf_local_record* r);
int asf_global_init(asf_service_block* sb, const asf_init_request* rq);
int asf_global_free(asf_service_block* sb);

// The connect clock (seconds): pf_time_now unless a test replaces it.
long asf_clock_now(void);

// ---- the peer's OS identity ---------------------------------------------------
// Who is at the other end of a's connection, as the OS says: 0 with the
// ids and account name, or -1 when the OS cannot say (another host, or a
// transport without peer credentials).
int asf_peer_os_identity(asf_assoc* a, int* uid, int* gid, char* name, int name_size);

// ---- hand-off -------------------------------------------------------------------
int asf_handoff_put_global(asf_service_block* sb);
int asf_handoff_put(int kind, asf_service_block* sb);
int asf_handoff_write(int kind, const unsigned char* data, int length, const char* variable,
                      asf_service_block* sb);
int asf_handoff_get_global(asf_service_block* sb);
int asf_handoff_get(int kind, asf_service_block* sb, asf_init_request* rq);
int asf_handoff_save_body(asf_service_block* sb, struct asf_serial_buffer* b);
int asf_handoff_load_body(asf_service_block* sb, struct asf_serial_buffer* b);
// The body records alone (what load_body reads before the session part).
int asf_handoff_read_records(asf_service_block* sb, struct asf_serial_buffer* b);

// Status helper: sets both words, returns -1.
int asf_fail(asf_service_block* sb, int status, int secondary = 0);

// ---- small shared helpers -------------------------------------------------------
// Copies a code into an 8-byte field (at most 7 characters and a NUL).
void asf_copy_code(char dst[ASF_CODE_SIZE], const char* src);
// A buffer of the connect-request size in pool 1 (null without memory), and
// its release, which overwrites every byte first (passwords pass through).
unsigned char* asf_request_buffer_new(void);
void asf_request_buffer_free(unsigned char* p);
// Wipes a buffer record's bytes and frees it (a session-layer buffer).
void asf_wipe_sl_buffer(asf_buffer* b);
// Writes 0x0064 or another marker, the association record and the end mark
// into p (ASF_REQUEST_BUFFER bytes) after `lead` bytes already there:
// the length used, or -1 with the status set.
int asf_put_record(asf_service_block* sb, unsigned char* p, unsigned lead, int version,
                   asf_conn_params* params, asf_db_item* item, asf_env_list* env,
                   asf_local_record* local);
