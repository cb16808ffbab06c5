// The grammar actions of the command-file parser, by rule number: they fill
// the job lists, check what the grammar cannot, and run the previous load
// unit when a FILE statement begins.  Under the syntax-only option only the
// checks of rules 36 and 55, the FILE-seen mark of rule 58 and the data file
// name (rules 49, 50, 52, which rule 55 compares) run.
#include <string.h>

#include "tools/tqbulk/ld_file_identity.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_parser.h"
#include "tools/tqbulk/ld_pool.h"
#include "tools/tqbulk/ld_runtime_text.h"
#include "tools/tqbulk/ld_settings.h"

namespace {

ld_parse_state& P = ld_pstate;
ld_lexer& L = ld_lexstate;

bool runs_under_syntax_only(int rule) {
  switch (rule) {
    case 36: case 55: case 58:
    case 49: case 50: case 52:
      return true;
    default:
      return false;
  }
}

// A name that does not fit its field fails the statement.
int name_too_long() {
  ld_action_error(LD_ERR_NAME_TOO_LONG, "Name too long");
  return 1;
}

int set_name(char* dst, int max, const char* text) {
  return ld_copy_name(dst, max, text) == 0 ? 0 : name_too_long();
}

// Rule 53: the delimiter is exactly one byte that the record reader can
// use (not its escape character, not a line end), and the field count is
// one or more, within the cap.
void check_delimited(const char* delim, int length, int count) {
  if (length != 1 || delim[0] == '\\' || delim[0] == '\n' || delim[0] == '\r')
    ld_fatal(16258, 0, nullptr, nullptr);
  if (count < 1 || count > LD_DELIMITED_MAX) ld_fatal(16258, 0, nullptr, nullptr);
}

void check_values_fit() {
  if (!P.all_columns && P.insert->nvalues >= P.insert->ncolumns) ld_fatal(16202, 0, nullptr, nullptr);
}

}  // namespace

extern "C" int ld_reduce_action(int rule, const int* vals, int* result) {
  if (ld_config.syntax_only && !runs_under_syntax_only(rule)) return 0;
  ld_insert* ins = P.insert;
  switch (rule) {
    case 56:  // file_begin: the previous unit runs now
      if (ld_end_insert_list()) ld_run_load();
      ld_new_field_list();
      ld_new_insert_list();
      break;
    case 52:  // file_name_word
      return set_name(P.data_file, LD_DATA_FILE_MAX, L.ident);
    case 49: {  // file_ext
      size_t have = strlen(P.data_file), add = strlen(L.ident);
      if (have + 1 + add > LD_DATA_FILE_MAX) return name_too_long();
      P.data_file[have] = '.';
      memcpy(P.data_file + have + 1, L.ident, add + 1);
      break;
    }
    case 50:  // file_name: STRING
      if (strlen(L.string) != static_cast<size_t>(L.string_length)) return name_too_long();
      return set_name(P.data_file, LD_DATA_FILE_MAX, L.string);
    case 53:  // DELIMITER STRING count
      check_delimited(L.string, L.string_length, vals[3]);
      P.delimited = 1;
      P.delimiter = L.string[0];
      ld_make_delimited_fields(vals[3]);
      P.field_count = vals[3];
      break;
    case 54: {  // '(' field_list ')'
      P.field->end_flag = 1;
      P.delimited = 0;
      int n = 0;
      for (ld_field* f = P.fields; f != nullptr && f->end_flag == 0; f = f->next) n++;
      P.field_count = n;
      break;
    }
    case 46:  // field_begin
      if (set_name(P.field->name, LD_FIELD_NAME_MAX, L.ident) != 0) return 1;
      P.range = ld_first_range(P.field);
      break;
    case 40:  // range_start
      P.range->start = vals[0];
      break;
    case 6:  // range_end: empty, a one-column range
      P.range->end = P.range->start;
      break;
    case 38:  // range_end: '-' count
      P.range->end = vals[2];
      break;
    case 39:  // range
      if (P.range->start < 1 || P.range->end < P.range->start || P.range->end > LD_POSITION_MAX)
        ld_fatal(16232, 0, nullptr, nullptr);
      P.range = ld_range_after(P.range);
      break;
    case 4:  // ranges_end
      P.range->end_flag = 1;
      break;
    case 44:  // NULL '=' STRING
      P.field->null_text = ld_pool_strndup(L.string, static_cast<size_t>(L.string_length));
      if (P.field->null_text == nullptr) ld_fatal(16200, 0, nullptr, nullptr);
      break;
    case 5:
      P.field->null_text = nullptr;
      break;
    case 45:  // field
      P.field = ld_field_after(P.field);
      break;
    case 55:  // file_stmt
      if (ld_same_file(P.data_file, ld_config.error_log) ||
          ld_same_file(P.data_file, ld_config.command_file))
        ld_fatal(16249, 0, nullptr, nullptr);
      break;
    case 58:
      P.file_seen = 1;
      break;
    case 36:  // insert_begin
      if (!P.file_seen) ld_fatal(16234, 0, nullptr, nullptr);
      break;
    case 26:  // table
      return set_name(ins->table, LD_TABLE_NAME_MAX, L.ident);
    case 8:  // owner
      if (set_name(ins->owner, LD_OWNER_NAME_MAX, L.ident) != 0) return 1;
      if (ld_config.ansi_database) text_to_upper(ins->owner);
      break;
    case 27:  // quoted owner, unchanged
      if (strlen(L.string) != static_cast<size_t>(L.string_length)) return name_too_long();
      return set_name(ins->owner, LD_OWNER_NAME_MAX, L.string);
    case 30:
      ins->owner[0] = '\0';
      break;
    case 33:  // columns_begin
      P.column = ld_first_column(ins);
      break;
    case 7:  // no column list
      P.all_columns = 1;
      break;
    case 23:  // column
      if (set_name(P.column->name, LD_COLUMN_NAME_MAX, L.ident) != 0) return 1;
      P.column = ld_column_after(P.column);
      ins->ncolumns++;
      break;
    case 35:  // columns_end
      if (!P.all_columns) P.column->end_flag = 1;
      break;
    case 22:  // values_begin
      P.column = ins->columns;
      break;
    case 17:  // value: NULL
      check_values_fit();
      ld_add_value(LD_CONST_NULL);
      ins->nvalues++;
      break;
    case 10:
    case 16:
      *result = 0;
      break;
    case 15:
      *result = 1;
      break;
    case 11:
      P.operand_kind = LD_CONST_STRING;
      P.operand_is_ident = 1;
      break;
    case 14:
      P.operand_kind = LD_CONST_STRING;
      P.operand_is_ident = 0;
      break;
    case 13:
      P.operand_kind = LD_CONST_INTEGER;
      break;
    case 12:
      P.operand_kind = LD_CONST_DECIMAL;
      break;
    case 18:  // value: sign operand
      if (vals[1] != 0) {
        if (P.operand_kind == LD_CONST_STRING) {
          ld_message(16203, 0, nullptr, nullptr, nullptr);
          ld_action_error(LD_ERR_SIGN, "Sign before a non-number");
          return 1;
        }
        if (P.operand_kind == LD_CONST_INTEGER) L.integer = -L.integer;
        // Zero stays positive.
        if (P.operand_kind == LD_CONST_DECIMAL && L.decimal.count > 0) L.decimal.sign = 0;
      }
      check_values_fit();
      ld_add_value(P.operand_kind);
      ins->nvalues++;
      break;
    case 19:
    case 20:  // value_list
      if (P.all_columns) {
        memcpy(P.column->name, LD_FROM_CATALOG, sizeof LD_FROM_CATALOG);
        P.column = ld_column_after(P.column);
      } else if (P.column->next != nullptr && P.column->end_flag == 0) {
        P.column = P.column->next;
      }
      break;
    case 21:  // VALUES '(' ... ')'
      if (!P.all_columns && ins->nvalues != ins->ncolumns) ld_fatal(16202, 0, nullptr, nullptr);
      break;
    case 9:  // no VALUES: the fields go to the columns in order
      ins->state = 1;
      ld_map_fields_to_columns();
      break;
    case 34:  // insert_stmt
      if (P.all_columns) P.column->end_flag = 1;
      P.insert = ld_insert_after(ins);
      P.inserts_pending = 1;
      break;
    case 57:
      P.all_columns = 0;
      break;
    case 37:  // count: INTEGER
      *result = vals[1];
      break;
    default:
      break;
  }
  return 0;
}
