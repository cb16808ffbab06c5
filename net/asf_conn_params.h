// The records a connect request and its reply carry: the connection
// parameters, the database item (open request, reply or opaque bytes), the
// environment list and the identity fields of the text form; and the
// routines that free them.  Texts and records come from the association
// pools (asf_alloc); a null text means "no text".
#pragma once

#include "net/asf_objects.h"
#include "net/asf_session.h"
#include "net/srv_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ASF_SERVICE_SIZE = 12 };

// Authentication kinds: ASF_AUTH_* of srv_lookup.h.
typedef struct asf_conn_params {
  char service_name[ASF_SERVICE_SIZE];
  char* client_version;
  char* client_text;
  char* protocol_text;
  int words[3];
  short auth_kind;
  char* user;
  char* password;  // never logged; cleared before it is freed
  int unsent1[2];
  asf_param_tail tail;  // product code, version, protocol name, final word
  int unsent2[2];
} asf_conn_params;

// Database item kinds.
enum { ASF_ITEM_OPEN = 1, ASF_ITEM_REPLY = 2, ASF_ITEM_OPAQUE = -1 };
// Reply detail kinds.
enum { ASF_REPLY_NAMES = 1, ASF_REPLY_STATUS = 2 };
// At most this many names go into a name list.
enum { ASF_NAMES_MAX = 120 };

typedef struct asf_open_request {
  short open_type;
  int open_flags;
  char* server_name;
  char* database_name;
  char* option_text[4];
} asf_open_request;

typedef struct asf_status_entry {
  short value;
  short length;
  unsigned char* bytes;  // null when length is 0
} asf_status_entry;

typedef struct asf_reply_detail {
  short kind;  // ASF_REPLY_NAMES or ASF_REPLY_STATUS
  // status
  unsigned char lead[6];
  short error;
  short error2;
  short warning;
  short entry_count;
  asf_status_entry* entries;
  // name list
  short name_count;
  char** names;
} asf_reply_detail;

typedef struct asf_opaque_detail {
  unsigned char* bytes;
  int length;
} asf_opaque_detail;

typedef struct asf_db_item {
  short kind;
  void* detail;  // asf_open_request, asf_reply_detail or asf_opaque_detail
} asf_db_item;

typedef struct asf_env_pair {
  char* name;
  char* value;
} asf_env_pair;

typedef struct asf_env_list {
  short count;
  asf_env_pair* pairs;
} asf_env_list;

// The fields of the identity record the text form carries.
typedef struct asf_identity {
  int version;          // association protocol version
  asf_param_tail tail;  // product code, version, protocol name, final word
  int words[3];
  char service_name[ASF_SERVICE_SIZE];
  char* protocol_text;
  short open_type;
  int open_flags;
  char* server_name;
} asf_identity;

// Each frees the texts and then the record (nothing for null).
void asf_conn_params_free(int pool, asf_conn_params* p);
void asf_db_item_free(int pool, asf_db_item* item);
void asf_env_list_free(int pool, asf_env_list* list);
// Frees the identity's two texts (the record is the caller's).
void asf_identity_free_texts(int pool, asf_identity* id);
// What one read of a connect request or reply decodes into.
typedef struct asf_peer_records {
  int version;
  asf_conn_params* params;
  asf_db_item* item;
  asf_env_list* env;
  asf_local_record local;
  asf_data_rep rep;
} asf_peer_records;
// Frees the records and the local record's texts; the holder is emptied.
void asf_peer_records_free(int pool, asf_peer_records* r);

// Overwrites a text with zero bytes in a way the compiler keeps.
void asf_wipe_text(char* text);

#ifdef __cplusplus
}
#endif
