// Statement and cursor records: the sql_stmt record with its flags, the
// per-connection list of records known by name, text pieces, DECLARE, the
// reserved words of cursor names and the table of named descriptors.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct sql_runtime;
struct sqlvar;
struct sqlda;
struct sql_host_list;

// One column of a describe reply.
struct sql_column_desc {
  unsigned short name_offset;  // into the names buffer
  short start;                 // offset of the column in the row
  short type;                  // SQL type, flag bits removed
  short length;
  short nullable;  // 1 when the wire type lacked NOT NULL
};

struct sql_stmt {
  struct sql_stmt* link;  // cursor <-> the prepared statement it is declared on
  short type;             // server's statement type; 0 new, -1 not known
  short server_id;        // -1 none
  unsigned short flags;   // STMT_* below
  short column_count;
  short input_count;
  short output_count;
  short rows_in_buffer;
  short tuple_size;
  short fetch_buffer_size;
  struct sqlvar* input_list;
  struct sqlvar* output_list;
  char** text;  // NULL-terminated own pieces
  struct sql_column_desc* columns;
  char* names;
  char* fetch_buffer;
  char* current_row;
  char* name;  // own copy
  int first_row;
  int last_row;
  char* translated_names;
  short delayed_open;  // 0 none, 1 kept back, 2 being sent, 3 after
  char* kept_desc_name;
  struct sqlda* kept_input;
  unsigned char open_options;  // bit 0 use message 87, bit 1 closed by the server
  short lost;                  // STMT_LIVE, or why the record was retired (below)
  // An insert cursor's overlapped sends (sql_put_overlap): 1 when a full
  // buffer may go out without waiting for its reply.
  unsigned char put_overlap;
  // The reply to a sent buffer, read by another request of the connection:
  // kept for the cursor's next PUT, FLUSH or CLOSE.
  unsigned char put_kept;
  int put_kept_code;
  int put_kept_isam;
  int put_kept_rows;
  char put_kept_errm[72];
  // Rows a failure of an earlier buffer dropped unsent (sql_put_dropped).
  int put_dropped;
};

enum {
  STMT_DECLARED = 0x0001,
  STMT_OPEN = 0x0002,
  STMT_END_OF_DATA = 0x0004,
  STMT_PREPARED = 0x0008,
  STMT_SCROLL = 0x0020,
  STMT_SHARES_ID = 0x0040,
  STMT_SCROLL_FAILED = 0x0080,
  STMT_HAS_CURSOR = 0x0100,
  STMT_SKIP_COLUMNS = 0x0200,
  STMT_AUTOFREE_SENT = 0x0400,
  STMT_DEFERRED = 0x0800,
  STMT_WITH_HOLD = 0x1000,
  STMT_AUTOFREE_WANTED = 0x2000,
  STMT_CLOSED_ON_SERVER = 0x4000,
  STMT_BY_PREPARE = 0x8000
};

enum { STMT_OPEN_USE_87 = 0x01, STMT_OPEN_SERVER_CLOSED = 0x02 };

// Retired records keep their memory, emptied, so that a caller still
// holding one gets an error instead of reading freed memory: every use
// fails (-25587 after a lost connection, -404 after a database statement
// released it).  FREE of a released record frees it; the rest go with
// their connection.
enum { STMT_LIVE = 0, STMT_LOST_CONNECTION = 1, STMT_RELEASED = 2 };

// Lookup kinds; +100 takes the name verbatim.
enum {
  STMT_KIND_CURSOR = 0,
  STMT_KIND_STATEMENT = 1,
  STMT_KIND_EITHER = 2,
  STMT_KIND_VERBATIM = 100
};

// DECLARE flags.
enum { DECLARE_WITH_HOLD = 0x1000, DECLARE_SCROLL = 0x0020 };

// Longest name a lookup takes (its work buffer holds 36 bytes).
enum { STMT_NAME_MAX = 35 };

struct sql_stmt_cell {
  int kind;
  struct sql_stmt stmt;
  struct sql_stmt_cell* next;
};

struct sql_stmt* sql_stmt_lookup(const char* name, int kind);
int sql_declare(struct sql_stmt* cursor, const char* cursor_name, char* const* text,
                const struct sql_host_list* inputs, const struct sql_host_list* outputs, int flags);
int sql_declare_prepared(struct sql_stmt* cursor, const char* cursor_name,
                         struct sql_stmt* statement, int flags);
// Retires every statement record of the current connection (a database
// statement ends them on the server): they leave the name list and move
// to the connection's retired list.
void sql_free_all(struct sql_runtime* rt);
// Empties record and marks it retired for why (STMT_LOST_CONNECTION or
// STMT_RELEASED).
void sql_stmt_retire(struct sql_stmt* record, int why);
// Frees a released record of the current connection (FREE of it); 0, or
// -1 when it is not one.
int sql_stmt_free_released(struct sql_stmt* record, struct sql_runtime* rt);
void sql_close_all_cursors(struct sql_runtime* rt);
void sql_stmt_destroy(struct sql_stmt* record, struct sql_runtime* rt);
void sql_stmt_init(struct sql_stmt* record);
void sql_stmt_reset(struct sql_stmt* record);
// Forgets the describe data of record without freeing it.
void sql_stmt_drop_describe(struct sql_stmt* record);
// Gives cursor the description its statement received; the two share it.
void sql_stmt_share_description(struct sql_stmt* cursor, const struct sql_stmt* statement);
void sql_stmt_release(struct sql_stmt* record, struct sql_runtime* rt);
int sql_set_deferred_prepare(int mode);
int sql_is_reserved_word(const char* name);
struct sqlda* sql_find_descriptor(const char* name);

// Text pieces.
int sql_text_copy(char* const* pieces, char*** out);
int sql_text_equal(char* const* a, char* const* b);
void sql_text_free(char** pieces);

// The count of the reserved-word table and the named-descriptor hash.
int sql_reserved_word_count(void);
unsigned sql_descriptor_hash(const char* name, unsigned buckets);

#ifdef __cplusplus
}
#endif
