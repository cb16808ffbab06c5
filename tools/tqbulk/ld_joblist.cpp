// Job-list nodes and the helpers the grammar actions use to fill them.
#include "tools/tqbulk/ld_joblist.h"

#include <string.h>

#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_pool.h"

extern "C" {
// Builds the lists of fields, columns and inserts that describe a load job, using the parse state
// and the lexer's last token. Nodes come from the pool and are reused: starting a list again
// clears its first node but keeps the chain behind it. A list therefore ends at the node whose
// end_flag is set, not at a null next pointer, and nodes past that one may hold old data.
// ld_parse_state_reset drops all of it at once.
ld_parse_state ld_pstate;
}

namespace {

ld_parse_state& P = ld_pstate;

template <typename T>
T* pool_new() {
  // New nodes must arrive zeroed, because next and ranges are tested for null without having been
  // set. Callers use the result unchecked, so ld_fatal must not return.
  T* p = static_cast<T*>(ld_pool_alloc(sizeof(T)));
  if (p == nullptr) ld_fatal(16200, 0, nullptr, nullptr);
  return p;
}

// Clears a reused field node for a new field (its range nodes are kept).
void clear_field(ld_field* f) {
  f->name[0] = '\0';
  f->number = 0;
  f->null_text = nullptr;
  f->end_flag = 0;
}

void clear_range(ld_range* r) {
  r->start = 0;
  r->end = 0;
  r->end_flag = 0;
}

void clear_column(ld_column* c) {
  c->name[0] = '\0';
  c->field_ref = 0;
  c->end_flag = 0;
  c->field = nullptr;
  c->constant = nullptr;
}

void clear_insert(ld_insert* ins) {
  ins->table[0] = '\0';
  ins->owner[0] = '\0';
  ins->ncolumns = 0;
  ins->nvalues = 0;
  ins->end_flag = 0;
  ins->state = 0;
  ins->rows_loaded = 0;
  ins->descriptor = nullptr;
  ins->done = 0;
}

ld_field* next_field(ld_field* f) {
  // The next node is allocated only the first time the list grows this far; later lists reuse it
  // after clearing.
  if (f->next == nullptr) f->next = pool_new<ld_field>();
  clear_field(f->next);
  return f->next;
}

ld_column* next_column(ld_column* c) {
  if (c->next == nullptr) c->next = pool_new<ld_column>();
  clear_column(c->next);
  return c->next;
}

}  // namespace

extern "C" {

ld_field* ld_field_after(ld_field* f) { return next_field(f); }

ld_column* ld_column_after(ld_column* c) { return next_column(c); }

ld_range* ld_range_after(ld_range* r) {
  if (r->next == nullptr) r->next = pool_new<ld_range>();
  clear_range(r->next);
  return r->next;
}

ld_range* ld_first_range(ld_field* f) {
  if (f->ranges == nullptr) f->ranges = pool_new<ld_range>();
  clear_range(f->ranges);
  return f->ranges;
}

ld_column* ld_first_column(ld_insert* ins) {
  if (ins->columns == nullptr) ins->columns = pool_new<ld_column>();
  clear_column(ins->columns);
  return ins->columns;
}

ld_insert* ld_insert_after(ld_insert* ins) {
  if (ins->next == nullptr) ins->next = pool_new<ld_insert>();
  ld_insert* n = ins->next;
  clear_insert(n);
  return n;
}

void ld_parse_state_reset(void) {
  // The state holds pointers into the pool, so both are dropped together and no node may be used
  // after this call.
  memset(&P, 0, sizeof P);
  ld_pool_free_all();
}

// max counts characters without the terminator, so dst needs max + 1 bytes; a longer name is
// refused and dst stays as it was.
int ld_copy_name(char* dst, int max, const char* text) {
  size_t n = strlen(text);
  if (n > static_cast<size_t>(max)) return -1;
  memcpy(dst, text, n + 1);
  return 0;
}

void ld_new_field_list(void) {
  if (P.fields == nullptr) P.fields = pool_new<ld_field>();
  clear_field(P.fields);
  P.field = P.fields;
  P.range = nullptr;
  P.field_count = 0;
}

// Closes the pending insert list and returns 1 when there is a unit to run, or 0 when no insert is
// pending.
int ld_end_insert_list(void) {
  if (!P.inserts_pending || P.insert == nullptr) return 0;
  P.insert->end_flag = 1;
  return 1;
}

void ld_new_insert_list(void) {
  if (P.inserts == nullptr) P.inserts = pool_new<ld_insert>();
  ld_insert* ins = P.inserts;
  clear_insert(ins);
  P.insert = ins;
  P.column = nullptr;
  P.inserts_pending = 0;
}

void ld_reverse_string(char* s) {
  size_t n = strlen(s);
  // The test is written without n - 1, which would wrap around for an empty string.
  for (size_t i = 0; i + 1 < n - i; i++) {
    char t = s[i];
    s[i] = s[n - 1 - i];
    s[n - 1 - i] = t;
  }
}

void ld_format_field_number(int n, char* out) {
  // Digits from the lowest, then reversed; at least two digits.
  long v = n;
  bool negative = v < 0;
  if (negative) v = -v;
  int len = 0;
  do {
    out[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  // Pads to two digits: 7 is stored as "7", then "70", and reversed to "07"; 12 and 123 get no
  // padding.
  if (len < 2) out[len++] = '0';
  if (negative) out[len++] = '-';
  out[len] = '\0';
  ld_reverse_string(out);
}

// Names the fields f01, f02 and so on, so n = 3 gives f01 to f03 with a fourth node as the end
// mark. With n = 0 the first node is the end mark and the list is empty.
void ld_make_delimited_fields(int n) {
  if (P.fields == nullptr) ld_new_field_list();
  ld_field* f = P.fields;
  clear_field(f);
  for (int i = 1; i <= n; i++) {
    char digits[16];
    ld_format_field_number(i, digits);
    f->name[0] = 'f';
    memcpy(f->name + 1, digits, strlen(digits) + 1);
    f->number = i;
    if (f->ranges == nullptr) f->ranges = pool_new<ld_range>();
    f->ranges->start = 0;
    f->ranges->end = 0;
    f->ranges->end_flag = 1;
    f = next_field(f);
  }
  f->end_flag = 1;
  P.field = f;
}

// Binds the current column to the first field whose name matches the last identifier exactly, case
// included; an unknown name is fatal.
void ld_find_field(void) {
  for (ld_field* f = P.fields; f != nullptr && f->end_flag == 0; f = f->next) {
    if (strcmp(f->name, ld_lexstate.ident) == 0) {
      P.column->field = f;
      return;
    }
  }
  ld_fatal(16201, 0, nullptr, nullptr);
}

// Fills the current column with either a field reference or a constant; the pointer of the other
// kind is set to null. An identifier arrives as the string kind and is told apart by
// operand_is_ident.
int ld_add_value(int kind) {
  ld_column* col = P.column;
  if (kind == LD_CONST_STRING && P.operand_is_ident) {
    col->field_ref = 1;
    col->constant = nullptr;
    P.insert->state = 1;
    ld_find_field();
    return 0;
  }
  ld_constant* k = pool_new<ld_constant>();
  k->kind = static_cast<short>(kind);
  switch (kind) {
    case LD_CONST_STRING: {
      const char* text = ld_lexstate.string;
      int len = ld_lexstate.string_length;
      if (len == 0) {  // an empty string is one blank
        text = " ";
        len = 1;
      }
      // The text is copied into the pool, so the constant does not depend on the lexer's string
      // buffer.
      k->text = ld_pool_strndup(text, static_cast<size_t>(len));
      if (k->text == nullptr) ld_fatal(16200, 0, nullptr, nullptr);
      k->length = len;
      break;
    }
    case LD_CONST_INTEGER: k->integer = ld_lexstate.integer; break;
    case LD_CONST_DECIMAL: k->decimal = ld_lexstate.decimal; break;
    default: break;
  }
  col->field_ref = 0;
  col->field = nullptr;
  col->constant = k;
  return 0;
}

void ld_map_fields_to_columns(void) {
  ld_insert* ins = P.insert;
  // When all columns are meant, one column is made per field and named by a marker instead of a
  // real name. P.column ends on the cleared node after the last one.
  if (P.all_columns) {
    ld_column* c = ins->columns;
    for (ld_field* f = P.fields; f != nullptr && f->end_flag == 0; f = f->next) {
      memcpy(c->name, LD_FROM_CATALOG, sizeof LD_FROM_CATALOG);
      c->field_ref = 1;
      c->field = f;
      c = next_column(c);
    }
    P.column = c;
    return;
  }
  ld_field* f = P.fields;
  for (ld_column* c = ins->columns; c != nullptr && c->end_flag == 0; c = c->next) {
    // Named columns are paired with fields by position, and pairing stops at the end of the
    // shorter list: with three columns and two fields the third column is left untouched.
    if (f == nullptr || f->end_flag != 0) break;
    c->field_ref = 1;
    c->field = f;
    f = f->next;
  }
}
}
