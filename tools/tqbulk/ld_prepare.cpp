// Preparation of a load unit: BEGIN WORK, the INSERT text of each INSERT
// (owner quoted, table through ident_quote, the column list or the
// catalog's column count), PREPARE, DESCRIBE, the descriptor copy, DECLARE
// and OPEN of its insert cursor, the data file and error log, and the
// column types that the fields take.
#include <stdlib.h>
#include <string.h>

#include "base/env.h"
#include "base/ident.h"
#include "sql/sql_errors.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_parser.h"
#include "tools/tqbulk/ld_settings.h"
#include "tools/tqbulk/ld_unit.h"

namespace {

enum {
  MSG_NOMEM = 16200,
  MSG_DATA_FILE = 16204,
  MSG_ERROR_LOG = 16210,
  MSG_NO_TABLE = 16236,
  MSG_BLOB_CLASH = 16239,
  MSG_NO_SYNONYM_TABLE = 16259
};

enum { TYPE_VARCHAR = 13, TYPE_NVARCHAR = 16 };

FILE* error_log = nullptr;

[[noreturn]] void close_and_exit(int code) {
  ld_hooks()->close_database();
  ld_exit(code);
}

// "name" with every '"' doubled: an owner as SQL reads it.
std::string quoted(const char* name) {
  std::string s = "\"";
  for (const char* p = name; *p; p++) {
    if (*p == '"') s += '"';
    s += *p;
  }
  return s + "\"";
}

std::string ident(const char* name) {
  std::vector<char> out(IDENT_QUOTE_SIZE(strlen(name)));
  if (ident_quote(name, out.data(), out.size()) < 0) return name;
  return out.data();
}

// The owner the SQL names: the given one, or the current user of an ANSI
// database; empty when none.
std::string owner_of(const ld_insert* ins) {
  if (ins->owner[0] != '\0') return ins->owner;
  if (ld_config.ansi_database) return ld_run.user;
  return "";
}

std::string display_name(const ld_insert* ins) {
  if (ins->owner[0] == '\0') return ins->table;
  if (ld_config.ansi_database) return std::string("\"") + ins->owner + "\"." + ins->table;
  return std::string(ins->owner) + "." + ins->table;
}

sqlvar char_input(char* text) {
  sqlvar v{};
  v.type = SQL_HOST_CHAR;
  v.length = static_cast<short>(strlen(text) + 1);
  v.data = text;
  return v;
}

// The table's column count from the catalog (through a synonym when the
// catalog row is one); exits when the table is not found.
int catalog_columns(const ld_insert* ins) {
  char table[LD_TABLE_NAME_MAX + 1];
  char owner[64];
  snprintf(table, sizeof table, "%s", ins->table);
  snprintf(owner, sizeof owner, "%s", owner_of(ins).c_str());
  bool by_owner = owner[0] != '\0';
  sqlvar in[2] = {char_input(table), char_input(owner)};
  short ncols = 0;
  sqlvar out[1] = {};
  out[0].type = SQL_HOST_SHORT;
  out[0].length = sizeof ncols;
  out[0].data = reinterpret_cast<char*>(&ncols);
  const char* text =
      by_owner ? " select quelmara . systables . ncols from quelmara . systables where quelmara . "
                 "systables . tabname = ? and quelmara . systables . owner = ?"
               : " select quelmara . systables . ncols from quelmara . systables where "
                 "quelmara . systables . tabname = ?";
  const ld_sql_ops* sql = ld_sql();
  int rc = sql->select_into(text, by_owner ? 2 : 1, in, 1, out);
  if (rc < 0) ld_sql_fatal();
  if (rc == LD_SQL_NOT_FOUND) {
    ld_message(MSG_NO_TABLE, 1, display_name(ins).c_str(), nullptr, nullptr);
    close_and_exit(1);
  }
  if (ncols != 0) return ncols;
  // A synonym: the column count of the table it names.
  const char* syn =
      by_owner
          ? " select quelmara . systables . ncols from quelmara . systables where "
            "quelmara . systables . tabtype = 'T' and quelmara . systables . tabid in ( select "
            "b . btabid from quelmara . systables a , quelmara . syssyntable b where a . tabname "
            "= ? and a . owner = ? and a . tabid = b . tabid )"
          : " select quelmara . systables . ncols from quelmara . systables where "
            "quelmara . systables . tabtype = 'T' and quelmara . systables . tabid in ( select "
            "b . btabid from quelmara . systables a , quelmara . syssyntable b where a . tabname "
            "= ? and a . tabid = b . tabid )";
  rc = sql->select_into(syn, by_owner ? 2 : 1, in, 1, out);
  if (rc == LD_SQL_NOT_FOUND) {
    ld_message(MSG_NO_SYNONYM_TABLE, 0, nullptr, nullptr, nullptr);
    close_and_exit(1);
  }
  if (rc < 0) ld_sql_fatal();
  return ncols;
}

bool is_null_node(const ld_column* c) { return strcmp(c->name, "null") == 0; }

// The INSERT's text; *n gets the number of values it takes.
std::string insert_text(ld_insert_run* r, int* n) {
  ld_insert* ins = r->ins;
  std::string owner = owner_of(ins);
  std::string target =
      owner.empty() ? ident(ins->table) : quoted(owner.c_str()) + "." + ident(ins->table);
  r->lock_target = target;
  r->table_text = ident(ins->table);
  std::string text = "insert into " + target;
  *n = 0;
  bool from_catalog = ins->columns != nullptr && strcmp(ins->columns->name, LD_FROM_CATALOG) == 0;
  if (from_catalog) {
    *n = catalog_columns(ins);
  } else {
    std::string list;
    for (ld_column* c = ins->columns; c != nullptr && c->end_flag == 0; c = c->next) {
      if (is_null_node(c)) continue;  // no column: left out of the text and the '?'s
      list += (list.empty() ? " ( " : ", ") + ident(c->name);
      (*n)++;
    }
    if (!list.empty()) text += list + " )";
  }
  text += " values(?";
  for (int i = 1; i < *n; i++) text += ", ?";
  return text + ")";
}

void copy_describe(ld_insert_run* r, const sqlda* d, int n, bool fixed) {
  int count = d != nullptr ? d->count : 0;
  if (count > n) count = n;
  r->cells.assign(static_cast<size_t>(n), sqlvar{});
  r->indicators.assign(static_cast<size_t>(n), -1);
  r->types.assign(static_cast<size_t>(n), LD_TYPE_CHAR);
  r->names.assign(static_cast<size_t>(n), std::string());
  r->ints.assign(static_cast<size_t>(n), 0);
  r->decimals.assign(static_cast<size_t>(n), decimal_value{});
  r->null_blobs.assign(static_cast<size_t>(n), blob_temp_cell{});
  for (int i = 0; i < count; i++) {
    sqlvar v = d->entries[i];
    r->names[static_cast<size_t>(i)] = v.name != nullptr ? v.name : "";
    v.name = nullptr;
    r->cells[static_cast<size_t>(i)] = v;
  }
  for (int i = 0; i < n; i++) {
    sqlvar* v = &r->cells[static_cast<size_t>(i)];
    v->name = r->names[static_cast<size_t>(i)].data();
    v->indicator = &r->indicators[static_cast<size_t>(i)];
    int t = v->type & SQLVAR_TYPE_MASK;
    if (t == LD_TYPE_BYTE || t == LD_TYPE_TEXT) r->types[static_cast<size_t>(i)] = t;
    if (!fixed && (t == TYPE_VARCHAR || t == TYPE_NVARCHAR)) v->word = 105;
    if (t != LD_TYPE_BYTE && t != LD_TYPE_TEXT) v->type = SQL_HOST_FIXCHAR;
  }
  r->da = sqlda{};
  r->da.count = static_cast<short>(n);
  r->da.entries = r->cells.data();
}

void prepare_insert(ld_insert_run* r, int n, bool fixed, const std::string& text) {
  const ld_sql_ops* sql = ld_sql();
  char name[32];
  snprintf(name, sizeof name, "load%d", r->j);
  // Rows travel in blocks of the largest buffer the protocol allows (32 KB,
  // not 4 KB: an eighth of the round trips) unless FET_BUF_SIZE says
  // otherwise.
  if (env_get("FET_BUF_SIZE") == nullptr) env_put("FET_BUF_SIZE", "32767");
  r->stmt = sql->prepare(name, text.c_str());
  if (r->stmt == nullptr) ld_sql_fatal();
  sqlda* d = nullptr;
  if (sql->describe(r->stmt, &d) < 0) ld_sql_fatal();
  copy_describe(r, d, n, fixed);
  if (d != nullptr) sql->free_sqlda(d);
  snprintf(name, sizeof name, "ldcur%d", r->j);
  r->cursor = sql->declare_open(name, r->stmt);
  if (r->cursor == nullptr) ld_sql_fatal();
}

// Gives every field the type of the columns it feeds; a field that feeds a
// BYTE or TEXT column and a column of another type cannot be read for both.
void type_fields(ld_unit* u) {
  for (ld_insert_run& r : u->inserts) {
    size_t k = 0;
    for (ld_column* c = r.ins->columns; c != nullptr && c->end_flag == 0; c = c->next) {
      if (is_null_node(c) && strcmp(c->name, LD_FROM_CATALOG) != 0) continue;
      if (k >= r.cells.size()) break;
      const sqlvar& cell = r.cells[k];
      int column = r.types[k++];
      if (c->field_ref != 1 || c->field == nullptr) continue;
      for (size_t f = 0; f < u->fields.size(); f++) {
        if (u->fields[f] != c->field) continue;
        ld_field_spec& s = u->specs[f];
        int t = column;
        if (s.used && s.type != t) {
          ld_message_int(MSG_BLOB_CLASH, 1, static_cast<long>(f + 1), 0);
          close_and_exit(1);
        }
        s.used = true;
        s.type = t;
        int raw = cell.word == 105;
        s.varchar = s.varchar || raw;
      }
    }
  }
}

}  // namespace

// The association and network layers' codes (-25500..-25599 and
// -27000..-27099), a protocol fault, no memory and no connection: the load
// cannot go on over this connection.
bool ld_connection_lost(int code) {
  return code == SQL_E_PROTOCOL || code == SQL_E_NOMEM || code == SQL_E_NO_CONNECTION ||
         (code <= -25500 && code >= -25599) || (code <= -27000 && code >= -27099);
}

void ld_begin_work(void) {
  int rc = ld_sql()->begin_work();
  if (rc == 0 || rc == LD_SQL_TXN_OPEN) return;
  if (rc == LD_SQL_NO_TRANSACTIONS && !ld_run.prompt) return;
  ld_sql_fatal();
}

void ld_prepare_unit(ld_unit* u) {
  ld_begin_work();
  u->fixed = ld_pstate.delimited == 0;
  u->format.delimiter = static_cast<unsigned char>(ld_pstate.delimiter);
  u->format.hex_escapes = ld_run.hex_escapes != 0;
  for (ld_field* f = ld_pstate.fields; f != nullptr && f->end_flag == 0; f = f->next)
    u->fields.push_back(f);
  u->specs.assign(u->fields.size(), ld_field_spec{});
  int j = 0;
  for (ld_insert* ins = ld_pstate.inserts; ins != nullptr && ins->end_flag == 0; ins = ins->next) {
    u->inserts.emplace_back();
    ld_insert_run& r = u->inserts.back();
    r.ins = ins;
    r.j = ++j;
    ins->rows_loaded = 0;
    ins->done = 0;
  }
  for (ld_insert_run& r : u->inserts) {
    int n = 0;
    std::string text = insert_text(&r, &n);
    prepare_insert(&r, n, u->fixed, text);
  }
  u->src.file = fopen(ld_pstate.data_file, "rb");
  if (u->src.file == nullptr) {
    ld_message(MSG_DATA_FILE, 1, ld_pstate.data_file, nullptr, nullptr);
    close_and_exit(1);
  }
  if (error_log == nullptr) {
    error_log = fopen(ld_config.error_log, "w");
    if (error_log == nullptr) {
      ld_message(MSG_ERROR_LOG, 1, ld_config.error_log, nullptr, nullptr);
      close_and_exit(1);
    }
  }
  type_fields(u);
  // Batch slots are made as the batch fills (-n may be large).
  u->slots.clear();
}

FILE* ld_error_log(void) { return error_log; }

void ld_close_files(void) {
  if (ld_current_unit != nullptr && ld_current_unit->src.file != nullptr) {
    fclose(ld_current_unit->src.file);
    ld_current_unit->src.file = nullptr;
  }
  if (error_log != nullptr) {
    fclose(error_log);
    error_log = nullptr;
  }
}

void ld_release_unit(ld_unit* u) {
  const ld_sql_ops* sql = ld_sql();
  for (ld_insert_run& r : u->inserts) {
    if (r.cursor != nullptr) sql->free(r.cursor);
    if (r.stmt != nullptr) sql->free(r.stmt);
    r.cursor = r.stmt = nullptr;
  }
  for (ld_slot& s : u->slots)
    for (ld_value& v : s.values) ld_drop_blob(&v);
  if (u->src.file != nullptr) fclose(u->src.file);
  u->src.file = nullptr;
}
