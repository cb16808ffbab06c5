// The association layer's objects: the association object with its two
// magics and its body, the process-wide record, the session records and
// transport block an association owns, and its four buffer slots.  Memory
// comes from numbered pools (0 process-wide record and loose texts, 1
// associations and their records), zero-filled.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "net/asf_buffer.h"
#include "net/asf_service.h"
#include "net/asf_session.h"
#include "net/asf_debug.h"
#include "net/asf_os.h"

#ifdef __cplusplus
extern "C" {
#endif

struct asf_transport;
struct sl_session;
struct asf_conn_params;
struct asf_candidate;
struct asf_db_item;
struct asf_env_list;
struct asf_request_block;

enum { ASF_POOL_GLOBAL = 0, ASF_POOL_ASSOC = 1 };

#define ASF_ASSOC_MAGIC 0x41534652u
#define ASF_ASSOC_MAGIC2 0x52415346u

enum { ASF_KIND_CLIENT = 1, ASF_KIND_ACCEPTED = 2, ASF_KIND_LISTENER = 3 };
enum { ASF_RECORDS_NONE = 0, ASF_RECORDS_MADE = 16 };
enum { ASF_ASSOC_LOCKED = 0x10 };
enum { ASF_HEADER_ROOM = 6, ASF_HANDOFF_SIZE = 2056 };

// A process's host, process and user record.
typedef struct asf_local_record {
  int word0;
  int thread_id;
  int word2;
  char* host_name;
  char* computer_name;
  char* user_name;
  int user_id;
  int group_id;
} asf_local_record;

// One pending-request slot of an association.
typedef struct asf_pending_slot {
  asf_service_block* caller_sb;
  struct asf_request_block* caller_rq;
  asf_service_block work;
  int busy;
} asf_pending_slot;

enum { ASF_SLOT_EXCHANGE, ASF_SLOT_INBOUND, ASF_SLOT_ABORT, ASF_SLOT_CONTROL, ASF_SLOTS };

typedef struct asf_timing_record {
  long start_time;
  int total_seconds;
  int retry_count;
  int per_candidate;
  int retry_interval;
  int candidate_words[4];
} asf_timing_record;

struct asf_assoc;

typedef struct asf_assoc_body {
  int kind;
  int state;
  char handoff_text1[8];
  char handoff_text2[8];
  struct asf_assoc* next;
  struct asf_assoc* prev;
  struct asf_assoc* parent;
  struct asf_assoc* child_head;
  int child_count;
  unsigned char* usable_byte;
  struct asf_conn_params* peer_params;
  struct asf_db_item* peer_db_item;
  struct asf_env_list* env_list;
  struct asf_candidate* chosen;
  void* candidates;
  int candidate_index;
  asf_timing_record timing;
  asf_completion_fn saved_completion;
  int auth_mode;
  int protocol_version;
  asf_local_record peer_local;
  int checked_uid;
  int checked_gid;
  char* checked_user;
  asf_pending_slot pending[ASF_SLOTS];
  struct asf_request_block* saved_abort;
  asf_service_block saved_abort_sb;
  int handoff_fd;
  int handoff_set;
  // The expedited receive byte: the urgent receive buffer's data area.
  unsigned char urgent_byte[2];
  // The send buffer handed out by request 16 (the only one request 6 takes).
  asf_buffer* handed_send;
  // Set once the abort of this association was finished.
  int abort_finished;
  // The peer local record's ids and user name came from the OS.
  int os_verified;
  // The descriptor a raw or module receive hands up.
  asf_buffer received;
} asf_assoc_body;

typedef struct asf_assoc {
  uint32_t magic;
  int kind;
  int records_state;
  uint32_t flags;
  void* owner_data;
  asf_assoc_body* body;
  int body_size;
  asf_session* session;
  int session_size;
  struct sl_session* sl;
  int sl_size;
  struct asf_transport* transport;
  int transport_size;
  asf_mutex mutex;
  char product_code[8];
  char protocol_name[8];
  int header_room;
  asf_buffer* recv_slot;
  asf_buffer* send_slot;
  asf_buffer* xrecv_slot;
  asf_buffer* xsend_slot;
  void* csm;
  uint32_t magic2;
} asf_assoc;

typedef struct asf_global {
  int word0;
  int handoff_state;
  asf_assoc* clients;
  asf_assoc* listeners;
  asf_assoc* servers;
  unsigned init_flags;
  int setting_b;
  int setting_c;
  int handed_down;
  int setting_d;
  int setting_e;
  asf_mutex mutex;
  int word1;
  int client_count;
  int server_count;
  int listener_count;
  int settings_fj[5];
  int words[4];
  void* mux_listeners;
  int transport_state;
  asf_debug_settings dump;
  int setting_a;
  int setting_a_copy;
  asf_local_record local;
  int protocol_count;
  void* protocols;
  int word2;
  void* csm_config;
  int word3;
} asf_global;

// ---- objects -----------------------------------------------------------------
// A valid association: not null, not -1, first magic alive.
int asf_assoc_valid(const asf_assoc* a);
// Second magic alive (the session-record, transport and hand-off routines).
int asf_assoc_valid2(const asf_assoc* a);

asf_assoc* asf_assoc_new(asf_service_block* sb, int kind, void* owner_data);
int asf_assoc_destroy(asf_assoc* a);
int asf_assoc_handoff_size(const asf_assoc* a);
int asf_assoc_info(const asf_assoc* a, void** owner_data);

int asf_session_record_new(asf_service_block* sb, int reuse, const char* product_code,
                           const char* protocol_name);
int asf_session_record_free(asf_assoc* a);

int asf_transport_new(asf_service_block* sb);
int asf_transport_free(asf_assoc* a);
int asf_transport_share(asf_assoc* from, asf_assoc* to);

enum { ASF_BUF_SEND = 0x1, ASF_BUF_RECV = 0x2, ASF_BUF_EXPEDITED = 0x4, ASF_BUF_PEEK = 0x10 };
int asf_buffer_put(asf_assoc* a, int flags, asf_buffer* b);
int asf_buffer_take(asf_assoc* a, int flags, asf_buffer** out);

// ---- texts and records -------------------------------------------------------
char* asf_strdup(int pool, const char* text);
// Frees the three texts of a local record (the record stays).
void asf_local_record_free_texts(int pool, asf_local_record* r);
// The C runtime's ctime text of t (static storage).
const char* asf_time_text(long t);

// ---- the process-wide record -------------------------------------------------
asf_global* asf_global_get(void);
// Makes the record (pool 0, its mutex labelled "asf_global") and attaches
// its dump settings to the dump switch: 0, or -1.
int asf_global_create(void);
int asf_global_destroy(void);

#ifdef __cplusplus
}
#endif
