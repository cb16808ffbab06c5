// The job lists that the command-file parser builds in the loader's memory
// pool: per FILE statement its fields with their column ranges, per INSERT
// its table, columns and values.  Every list ends with a sentinel node whose
// end flag is 1; nodes are kept and reused from one load unit to the next.
#pragma once

#include <stdint.h>

#include "tools/tqbulk/ld_decimal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LD_FIELD_NAME_MAX 23
#define LD_TABLE_NAME_MAX 20
#define LD_OWNER_NAME_MAX 18
#define LD_COLUMN_NAME_MAX 18
#define LD_DATA_FILE_MAX 143
#define LD_POSITION_MAX 32767   // highest column position of a fixed field
#define LD_DELIMITED_MAX 32767  // most fields of a delimited record

// The column name that stands for "the table's next column by position".
#define LD_FROM_CATALOG "9fromsyscol"

typedef struct ld_range {
  int start;  // 1-based, inclusive
  int end;
  short end_flag;
  struct ld_range* next;
} ld_range;

typedef struct ld_field {
  char name[LD_FIELD_NAME_MAX + 1];
  int number;       // 1-based, for DELIMITER fields
  char* null_text;  // a field whose text equals it is NULL; null when none
  short end_flag;
  ld_range* ranges;
  struct ld_field* next;
} ld_field;

enum { LD_CONST_STRING = 0, LD_CONST_INTEGER = 2, LD_CONST_DECIMAL = 5, LD_CONST_NULL = 9 };

typedef struct ld_constant {
  short kind;
  char* text;  // string: pool copy, and its length
  int length;
  int32_t integer;
  ld_decimal decimal;
} ld_constant;

typedef struct ld_column {
  char name[LD_COLUMN_NAME_MAX + 1];
  short field_ref;  // 1: the value is a field
  short end_flag;
  ld_field* field;        // the value when field_ref is 1
  ld_constant* constant;  // otherwise, when a VALUES item gave one
  struct ld_column* next;
} ld_column;

typedef struct ld_insert {
  char table[LD_TABLE_NAME_MAX + 1];
  char owner[LD_OWNER_NAME_MAX + 1];  // empty when none was given
  short ncolumns;
  short nvalues;
  short end_flag;
  short state;  // 0 columns listed; 1 fields in order, or a VALUES item names a field
  // Bookkeeping of the load.
  long rows_loaded;
  void* descriptor;
  short done;
  ld_column* columns;
  struct ld_insert* next;
} ld_insert;

// The parser's state between actions and across statements.
typedef struct ld_parse_state {
  ld_field* fields;    // first node of the FILE's field list
  ld_insert* inserts;  // first node of the INSERT list
  ld_field* field;     // current nodes
  ld_range* range;
  ld_insert* insert;
  ld_column* column;
  char data_file[LD_DATA_FILE_MAX + 1];
  int delimited;
  char delimiter;
  int field_count;
  int all_columns;  // an INSERT without a column list
  int file_seen;
  int operand_kind;      // set by the operand rules
  int operand_is_ident;  // 1 identifier, 0 string (kind 0)
  int inserts_pending;   // an INSERT list exists
} ld_parse_state;

extern ld_parse_state ld_pstate;

// Clears the parser's state and frees the pool (start or end of a run).
void ld_parse_state_reset(void);

void ld_new_field_list(void);
// When INSERTs are pending, marks the node after the last one as the list
// end and returns 1 (the unit can run); otherwise 0.
int ld_end_insert_list(void);
void ld_new_insert_list(void);
int ld_add_value(int kind);
void ld_find_field(void);
void ld_make_delimited_fields(int n);
void ld_map_fields_to_columns(void);
void ld_format_field_number(int n, char* out);
void ld_reverse_string(char* s);

// The node after a field, range, column or INSERT node, allocated when
// missing and cleared for reuse (a field keeps its range nodes, an INSERT
// its column nodes); it becomes the node the caller goes on with.
ld_field* ld_field_after(ld_field* f);
ld_range* ld_range_after(ld_range* r);
ld_column* ld_column_after(ld_column* c);
ld_insert* ld_insert_after(ld_insert* ins);
// A cleared first node for an INSERT's column list, or a field's range list.
ld_column* ld_first_column(ld_insert* ins);
ld_range* ld_first_range(ld_field* f);

// Copies text into a field of `max` bytes: 0, or -1 (field untouched)
// when it does not fit.
int ld_copy_name(char* dst, int max, const char* text);

#ifdef __cplusplus
}
#endif
