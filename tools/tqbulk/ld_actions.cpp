// The grammar actions of the command-file parser, by rule name (the enum
// and the records of the rules' values that lalr_gen writes from
// ld_grammar.txt into ld_rules.h): they fill the job lists, check what the
// grammar cannot, and run the previous load unit when a FILE statement
// begins.  Under the syntax-only option only the checks of INSERT_BEGIN and
// FILE_STMT, the FILE-seen mark of STATEMENT_FILE and the data file name
// (FILE_EXT, FILE_NAME_STRING, FILE_NAME_WORD, which FILE_STMT compares)
// run.
#include <string.h>

#include "tools/tqbulk/ld_file_identity.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_parser.h"
#include "tools/tqbulk/ld_pool.h"
#include "tools/tqbulk/ld_rules.h"
#include "tools/tqbulk/ld_runtime_text.h"
#include "tools/tqbulk/ld_settings.h"

namespace {

ld_parse_state& P = ld_pstate;
ld_lexer& L = ld_lexstate;

bool runs_under_syntax_only(int rule) {
  switch (rule) {
    case LD_RULE_INSERT_BEGIN:
    case LD_RULE_FILE_STMT:
    case LD_RULE_STATEMENT_FILE:
    case LD_RULE_FILE_EXT:
    case LD_RULE_FILE_NAME_STRING:
    case LD_RULE_FILE_NAME_WORD: return true;
    default: return false;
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

// DELIMITER STRING count: the delimiter is exactly one byte that the record reader can
// use (not its escape character, not a line end), and the field count is
// one or more, within the cap.
void check_delimited(const char* delim, int length, int count) {
  if (length != 1 || delim[0] == '\\' || delim[0] == '\n' || delim[0] == '\r')
    ld_fatal(16258, 0, nullptr, nullptr);
  if (count < 1 || count > LD_DELIMITED_MAX) ld_fatal(16258, 0, nullptr, nullptr);
}

void check_values_fit() {
  if (!P.all_columns && P.insert->nvalues >= P.insert->ncolumns)
    ld_fatal(16202, 0, nullptr, nullptr);
}

}  // namespace

extern "C" int ld_reduce_action(int rule, const int* vals, int* result) {
  if (ld_config.syntax_only && !runs_under_syntax_only(rule)) return 0;
  ld_insert* ins = P.insert;
  switch (rule) {
    case LD_RULE_FILE_BEGIN:  // the previous unit runs now
      if (ld_end_insert_list()) ld_run_load();
      ld_new_field_list();
      ld_new_insert_list();
      break;
    case LD_RULE_FILE_NAME_WORD: return set_name(P.data_file, LD_DATA_FILE_MAX, L.ident);
    case LD_RULE_FILE_EXT: {
      size_t have = strlen(P.data_file), add = strlen(L.ident);
      if (have + 1 + add > LD_DATA_FILE_MAX) return name_too_long();
      P.data_file[have] = '.';
      memcpy(P.data_file + have + 1, L.ident, add + 1);
      break;
    }
    case LD_RULE_FILE_NAME_STRING:
      if (strlen(L.string) != static_cast<size_t>(L.string_length)) return name_too_long();
      return set_name(P.data_file, LD_DATA_FILE_MAX, L.string);
    case LD_RULE_FORMAT_DELIMITED: {
      const ld_args<LD_RULE_FORMAT_DELIMITED> a(vals);
      check_delimited(L.string, L.string_length, a.count);
      P.delimited = 1;
      P.delimiter = L.string[0];
      ld_make_delimited_fields(a.count);
      P.field_count = a.count;
      break;
    }
    case LD_RULE_FORMAT_FIELDS: {
      P.field->end_flag = 1;
      P.delimited = 0;
      int n = 0;
      for (ld_field* f = P.fields; f != nullptr && f->end_flag == 0; f = f->next) n++;
      P.field_count = n;
      break;
    }
    case LD_RULE_FIELD_BEGIN:
      if (set_name(P.field->name, LD_FIELD_NAME_MAX, L.ident) != 0) return 1;
      P.range = ld_first_range(P.field);
      break;
    case LD_RULE_RANGE_START:  // the count just read is the start
      P.range->start = ld_args<LD_RULE_RANGE_START>(vals).before;
      break;
    case LD_RULE_RANGE_END_SINGLE:  // a one-column range
      P.range->end = P.range->start;
      break;
    case LD_RULE_RANGE_END: P.range->end = ld_args<LD_RULE_RANGE_END>(vals).count; break;
    case LD_RULE_RANGE:
      if (P.range->start < 1 || P.range->end < P.range->start || P.range->end > LD_POSITION_MAX)
        ld_fatal(16232, 0, nullptr, nullptr);
      P.range = ld_range_after(P.range);
      break;
    case LD_RULE_RANGES_END: P.range->end_flag = 1; break;
    case LD_RULE_NULL_CLAUSE:
      P.field->null_text = ld_pool_strndup(L.string, static_cast<size_t>(L.string_length));
      if (P.field->null_text == nullptr) ld_fatal(16200, 0, nullptr, nullptr);
      break;
    case LD_RULE_NULL_CLAUSE_NONE: P.field->null_text = nullptr; break;
    case LD_RULE_FIELD: P.field = ld_field_after(P.field); break;
    case LD_RULE_FILE_STMT:
      if (ld_same_file(P.data_file, ld_config.error_log) ||
          ld_same_file(P.data_file, ld_config.command_file))
        ld_fatal(16249, 0, nullptr, nullptr);
      break;
    case LD_RULE_STATEMENT_FILE: P.file_seen = 1; break;
    case LD_RULE_INSERT_BEGIN:
      if (!P.file_seen) ld_fatal(16234, 0, nullptr, nullptr);
      break;
    case LD_RULE_TABLE: return set_name(ins->table, LD_TABLE_NAME_MAX, L.ident);
    case LD_RULE_OWNER:
      if (set_name(ins->owner, LD_OWNER_NAME_MAX, L.ident) != 0) return 1;
      if (ld_config.ansi_database) text_to_upper(ins->owner);
      break;
    case LD_RULE_QUOTED_OWNER:  // unchanged
      if (strlen(L.string) != static_cast<size_t>(L.string_length)) return name_too_long();
      return set_name(ins->owner, LD_OWNER_NAME_MAX, L.string);
    case LD_RULE_TABLE_NAME_NO_OWNER: ins->owner[0] = '\0'; break;
    case LD_RULE_COLUMNS_BEGIN: P.column = ld_first_column(ins); break;
    case LD_RULE_COLUMN_PART_NONE: P.all_columns = 1; break;
    case LD_RULE_COLUMN:
      if (set_name(P.column->name, LD_COLUMN_NAME_MAX, L.ident) != 0) return 1;
      P.column = ld_column_after(P.column);
      ins->ncolumns++;
      break;
    case LD_RULE_COLUMNS_END:
      if (!P.all_columns) P.column->end_flag = 1;
      break;
    case LD_RULE_VALUES_BEGIN: P.column = ins->columns; break;
    case LD_RULE_VALUE_NULL:
      check_values_fit();
      ld_add_value(LD_CONST_NULL);
      ins->nvalues++;
      break;
    case LD_RULE_SIGN_NONE:
    case LD_RULE_SIGN_PLUS: *result = 0; break;
    case LD_RULE_SIGN_MINUS: *result = 1; break;
    case LD_RULE_OPERAND_IDENT:
      P.operand_kind = LD_CONST_STRING;
      P.operand_is_ident = 1;
      break;
    case LD_RULE_OPERAND_STRING:
      P.operand_kind = LD_CONST_STRING;
      P.operand_is_ident = 0;
      break;
    case LD_RULE_OPERAND_INTEGER: P.operand_kind = LD_CONST_INTEGER; break;
    case LD_RULE_OPERAND_DECIMAL: P.operand_kind = LD_CONST_DECIMAL; break;
    case LD_RULE_VALUE_SIGNED:
      if (ld_args<LD_RULE_VALUE_SIGNED>(vals).sign != 0) {  // '-'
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
    case LD_RULE_VALUE_LIST_MORE:
    case LD_RULE_VALUE_LIST_FIRST:
      if (P.all_columns) {
        memcpy(P.column->name, LD_FROM_CATALOG, sizeof LD_FROM_CATALOG);
        P.column = ld_column_after(P.column);
      } else if (P.column->next != nullptr && P.column->end_flag == 0) {
        P.column = P.column->next;
      }
      break;
    case LD_RULE_VALUES_PART:
      if (!P.all_columns && ins->nvalues != ins->ncolumns) ld_fatal(16202, 0, nullptr, nullptr);
      break;
    case LD_RULE_VALUES_PART_NONE:  // the fields go to the columns in order
      ins->state = 1;
      ld_map_fields_to_columns();
      break;
    case LD_RULE_INSERT_STMT:
      if (P.all_columns) P.column->end_flag = 1;
      P.insert = ld_insert_after(ins);
      P.inserts_pending = 1;
      break;
    case LD_RULE_STATEMENT_INSERT: P.all_columns = 0; break;
    case LD_RULE_COUNT: *result = ld_args<LD_RULE_COUNT>(vals).integer; break;
    default: break;
  }
  return 0;
}
