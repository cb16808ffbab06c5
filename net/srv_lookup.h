// The server lookup: a caller's server specification (a literal address,
// the default server, or a database text naming a server) becomes the
// ordered list of connection candidates that the connect loop walks.  Server
// entries come from the SQLHOSTS keys of this machine's registry or of the
// machine that QUELMARASQLHOSTS names; groups expand to their members;
// DBPATH adds candidates when no server is named; databases of local "kb"
// servers become absolute directory paths; each candidate carries the
// parsed OPTIONS of its entry and the user and password to present.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Statuses of the lookup.
enum {
  SRV_BAD_ARGS = -25563,
  SRV_NO_USER = -25590,
  SRV_NO_DEFAULT = -25560,
  SRV_DEFAULT_TOO_LONG = -25554,
  SRV_NOT_FOUND = -25555,
  SRV_DEFAULT_NOT_FOUND = -25596,
  SRV_BAD_ENTRY = -25556,
  SRV_NO_LIST = -25557,
  SRV_DBPATH_SERVER_UNKNOWN = -25559,
  SRV_SLASH_SERVER_TOO_LONG = -906,
  SRV_NAME_TOO_LONG = -909,
  SRV_DBPATH_TOO_LONG = -373,
  SRV_NO_CWD = -922,
  SRV_BAD_OPTIONS = -27004,
  SRV_NO_MEMORY = -406
};

enum {
  SRV_NAME_MAX = 18,  // server and group names
  SRV_DB_MAX = 128,   // database names and paths
  SRV_CANDIDATES_MAX = 101
};

// One server entry (also a node of a group's member list).
typedef struct sqlhosts_entry {
  char name[19];
  char nettype[17];  // PROTOCOL: product code and a 6-letter protocol, or "group"
  char product[9];
  char protocol[9];
  char host[257];
  char service[129];
  char options[257];
  struct sqlhosts_entry* next;
} sqlhosts_entry;

// The parsed OPTIONS text of an entry.
typedef struct sqlhosts_options {
  unsigned char security;      // s: bit 0 and bit 1, both by default
  unsigned char netrc;         // r: bit 0, set by default
  int keepalive;               // k: bit 0, set by default
  int buffer_size;             // b: 0 = the driver's default
  unsigned char multiplex;     // m
  char group[19];              // g
  char end_group[19];          // e
  unsigned char random_start;  // c: bit 0
  int int_option;              // i
  char* csm;                   // csm: support-module text, owned, or null
} sqlhosts_options;

enum { ASF_ADDR_TEXT = 1 };
typedef struct asf_address {
  int kind;    // ASF_ADDR_TEXT
  char* text;  // host|service|protocol, owned
} asf_address;

// Authentication kinds.
enum { ASF_AUTH_NONE = 0, ASF_AUTH_USER = 1, ASF_AUTH_CSM = 16, ASF_AUTH_CURRENT = 17 };

// One connection candidate; every pointer is the candidate's own copy.
typedef struct asf_candidate {
  char product[8];
  char protocol[8];
  char* server;
  char* database;
  asf_address address;
  int auth_kind;
  char* user;
  char* password;  // may be null
  int auth_word;
  void* csm_data;  // kind 16 only; not owned
  int status;      // 0 usable, or why the candidate cannot be tried
  sqlhosts_options options;
} asf_candidate;

typedef struct asf_candidate_list {
  int count;
  asf_candidate items[SRV_CANDIDATES_MAX];
} asf_candidate_list;

// The caller's authentication.
typedef struct asf_auth {
  int kind;  // 0 none, 1 explicit user, 16 support module
  const char* user;
  const char* password;  // may be null
  int word;
  void* csm_data;
} asf_auth;

// The caller's server specification.
enum {
  SRV_SPEC_DEFAULT = 0,
  SRV_SPEC_ADDRESS = 1,
  SRV_SPEC_DATABASE = 3,
  SRV_SPEC_DEFAULT_NODB = 7
};
typedef struct asf_server_spec {
  int kind;
  const char* text;
} asf_server_spec;

// Where the lookup reports: its status, a secondary code and, for a server
// that was not found, the server's name.  The association layer's service
// block carries these three words; the lookup fills only them.
enum { SRV_STATUS_TEXT = 256 };
typedef struct srv_status_block {
  int status;
  int secondary;
  char text[SRV_STATUS_TEXT];
} srv_status_block;

// ---- the lookup ------------------------------------------------------------
// 0 with *out a new list (free with srv_free_candidates), or -1 with the
// status in sb.  no_dbpath set: DBPATH adds nothing.
int srv_lookup(srv_status_block* sb, int no_dbpath, const asf_auth* auth,
               const asf_server_spec* spec, asf_candidate_list** out);
void srv_free_candidates(asf_candidate_list* list);
// Frees one candidate's copies (the candidate itself is not freed).
void srv_free_candidate(asf_candidate* c);

// ---- entries and groups ------------------------------------------------------
// The entry of server name (null: QUELMARASERVER): 0 or a status.
int sqlhosts_find(const char* name, sqlhosts_entry* out);
// The members of a group (name null: QUELMARASERVER), in registry order,
// rotated when the group's option c asks for it: 0 with *out a list (free
// with srv_free_entries), or a status.
int srv_group_members(const char* group, const sqlhosts_entry* entry, sqlhosts_entry** out);
void srv_free_entries(sqlhosts_entry* list);
// Splits a nettype into product code and protocol.
void sqlhosts_split_nettype(sqlhosts_entry* e);
// 1 when the entry is valid.
int sqlhosts_entry_valid(const sqlhosts_entry* e);

// ---- candidates --------------------------------------------------------------
// Adds a candidate for entry (or, with literal non-null, for that literal
// address; entry is then ignored): 0, -1 (list full, address too long or a
// bad literal) or a status.
int srv_add_candidate(const sqlhosts_entry* entry, const char* database, const asf_auth* auth,
                      asf_candidate_list* list, const char* literal, int status);
// The DBPATH candidates for database; defaults is the default server's list.
int srv_dbpath_candidates(const sqlhosts_entry* defaults, const char* database,
                          const asf_auth* auth, asf_candidate_list* list);

// ---- database texts ------------------------------------------------------------
// server: SRV_NAME_MAX + 1 bytes, database: SRV_DB_MAX + 1 bytes.
int srv_split_database(const char* text, char* server, char* database);
// The absolute directory of a local database: 0, -1 (does not fit) or a
// status.
int srv_local_db_path(const char* text, char* path, size_t path_size, char* server,
                      size_t server_size);
// The process user's name: 0 or -1.
int asf_current_user_name(char* out, size_t size);
// Byte offset of the first '@' under the client locale; *error 0 when
// found, -1 when there is none, or the locale's error.
int mb_find_at(const char* text, int* error);
// The same under a given locale (null: byte by byte).
struct cx_locale;
int mb_find_at_in(struct cx_locale* loc, const char* text, int* error);

// ---- options ------------------------------------------------------------------
// Parses entry->options for entry->protocol: 0, -27004 or -406.  On success
// out->csm is owned by the caller (free with sqlhosts_options_free).
int sqlhosts_options_parse(const sqlhosts_entry* entry, sqlhosts_options* out);
int sqlhosts_options_parse_text(const char* text, const char* protocol, sqlhosts_options* out);
void sqlhosts_options_defaults(sqlhosts_options* out);
void sqlhosts_options_free(sqlhosts_options* o);

// ---- replaceable for tests --------------------------------------------------
// The random number of a group's random start (null restores the default).
typedef long long (*srv_random_fn)(void);
void srv_set_random(srv_random_fn fn);

#ifdef __cplusplus
}
#endif
