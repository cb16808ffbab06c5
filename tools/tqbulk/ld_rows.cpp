// The row loop of a load unit: records read into the batch slots (each
// slot keeps its record number), bound to every INSERT and PUT; at the end
// of each batch every cursor is flushed and the work committed.  A failing
// row is found among the slots an INSERT put since its last good send,
// reported by its own record number, and the slots after it are put again
// one by one.
//
// A unit with one INSERT overlaps: its cursor sends a full buffer without
// waiting for the reply, which the next send reads.  A failure found then
// leaves the rows put since that buffer dropped unsent: they are put again
// as they were first put (buffered), after the failed buffer's own rows
// are put one by one, so that every send, report and row stays as without
// the overlap.  Before any record is reported as bad the reply is read, so
// that reports keep their order.
#include <string.h>

#include "base/ident.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_parser.h"
#include "tools/tqbulk/ld_settings.h"
#include "tools/tqbulk/ld_unit.h"

ld_unit* ld_current_unit = nullptr;

namespace {

enum {
  MSG_VALUES = 16202,
  MSG_BATCH = 16213,
  MSG_TOTAL = 16214,
  MSG_NOT_HEX = 16240,
  MSG_ODD_HEX = 16241,
  MSG_SHORT = 16242,
  MSG_BAD_FIELD = 16243,
  MSG_EXTRA = 16246,
  MSG_EOF_INSIDE = 16247,
  MSG_BLOB_CONSTANT = 16248,
  MSG_FIXED_SHORT = 16250
};

int check(int rc) {
  if (rc < 0 && ld_connection_lost(rc)) ld_sql_fatal();
  return rc;
}

void lock_table(ld_insert_run* r) {
  if (ld_run.no_locks || r->locked) return;
  std::string text = "lock table " + r->lock_target + " in " +
                     (ld_run.exclusive_locks ? "exclusive" : "share") + " mode";
  const ld_sql_ops* sql = ld_sql();
  ld_stmt s = sql->prepare("lockid", text.c_str());
  if (s == nullptr || sql->execute(s) < 0) ld_sql_fatal();
  sql->free(s);
  r->locked = true;
}

// The byte offsets of a line's characters (one more: the line's end).
std::vector<size_t> char_offsets(const std::string& line) {
  std::vector<size_t> at;
  size_t i = 0;
  while (i < line.size()) {
    at.push_back(i);
    int n = ld_char_bytes(reinterpret_cast<const unsigned char*>(line.data() + i),
                          static_cast<int>(line.size() - i));
    i += n > 0 ? static_cast<size_t>(n) : 1;
  }
  at.push_back(line.size());
  return at;
}

int hexv(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cuts field f of a fixed line into the slot's value: 0, or -1 after the
// record was reported.  Positions count characters from 1.
int cut_fixed_field(ld_unit* u, size_t f, ld_slot& slot, int j, int column) {
  ld_field* field = u->fields[f];
  ld_value& v = slot.values[f];
  std::vector<size_t> at = char_offsets(slot.line);
  size_t chars = at.size() - 1;
  std::string text;
  int last_start = 0;
  for (ld_range* r = field->ranges; r != nullptr && r->end_flag == 0; r = r->next) {
    if (r->end < r->start) continue;
    last_start = r->start;
    for (int p = r->start; p <= r->end && static_cast<size_t>(p) <= chars; p++)
      text.append(slot.line, at[static_cast<size_t>(p - 1)],
                  at[static_cast<size_t>(p)] - at[static_cast<size_t>(p - 1)]);
  }
  if (last_start > 0 && static_cast<size_t>(last_start - 1) > chars) {
    ld_report_bad_row(ld_message_text(MSG_FIXED_SHORT, 0, nullptr).c_str(), j, slot, false);
    return -1;
  }
  bool is_null = field->null_text != nullptr && text == field->null_text;
  int type = u->specs[f].type;
  if (type != LD_TYPE_BYTE && type != LD_TYPE_TEXT) {
    v.text = is_null ? std::string() : text;
    v.indicator = is_null ? -1 : 0;
    return 0;
  }
  if (is_null) text.clear();
  std::string bytes;
  char num[16];
  snprintf(num, sizeof num, "%zu", f + 1);
  if (type == LD_TYPE_BYTE) {
    if (text.size() % 2 != 0) {
      ld_report_bad_row(ld_message_text(MSG_ODD_HEX, 1, num).c_str(), j, slot, false);
      return -1;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
      int hi = hexv(static_cast<unsigned char>(text[i])),
          lo = hexv(static_cast<unsigned char>(text[i + 1]));
      if (hi < 0 || lo < 0) {
        ld_report_bad_row(ld_message_text(MSG_NOT_HEX, 1, num).c_str(), j, slot, false);
        return -1;
      }
      bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
  } else {
    bytes = text;
  }
  int msg = 0;
  if (ld_store_blob(&v, type, column, bytes.data(), bytes.size(), &msg) != 0) {
    ld_settle_before_report();
    ld_message(msg, 0, nullptr, nullptr, nullptr);
    ld_hooks()->close_database();
    ld_exit(1);
  }
  return 0;
}

// Binds the slot to INSERT r's cells: 0, or -1 after the record was
// reported.
int bind_row(ld_unit* u, ld_insert_run* r, ld_slot& slot, int slot_index) {
  size_t k = 0;
  size_t n = r->cells.size();
  for (ld_column* c = r->ins->columns; c != nullptr && c->end_flag == 0; c = c->next) {
    if (strcmp(c->name, "null") == 0) continue;
    if (k >= n) {
      ld_report_bad_row(ld_message_text(MSG_VALUES, 0, nullptr).c_str(), r->j, slot, false);
      return -1;
    }
    sqlvar* cell = &r->cells[k];
    short* ind = &r->indicators[k];
    int type = r->types[k];
    bool blob = type == LD_TYPE_BYTE || type == LD_TYPE_TEXT;
    if (c->field_ref == 1 && c->field != nullptr) {
      size_t f = 0;
      while (f < u->fields.size() && u->fields[f] != c->field) f++;
      if (f == u->fields.size()) return -1;
      if (u->fixed && cut_fixed_field(u, f, slot, r->j,
                                      slot_index * static_cast<int>(u->fields.size()) +
                                          static_cast<int>(f) + 1) != 0)
        return -1;
      ld_value& v = slot.values[f];
      *ind = v.indicator;
      if (blob) {
        blob_temp_cell* tc = v.blob ? v.blob.get() : &r->null_blobs[k];
        if (!v.blob || v.indicator == -1) {
          // One NULL locator per cell, reused for every NULL value.
          tc = &r->null_blobs[k];
          tc->locator.location = LOC_MEMORY;
          tc->locator.sql_type = static_cast<unsigned>(type);
          tc->locator.null_word = -1;
          tc->locator.value_size = 0;
          *ind = -1;
        }
        cell->type = SQL_HOST_LOCATOR;
        cell->data = reinterpret_cast<char*>(&tc->locator);
        cell->length = static_cast<short>(sizeof(blob_locator));
      } else {
        cell->type = SQL_HOST_FIXCHAR;
        cell->data = const_cast<char*>(v.text.data());
        cell->length = static_cast<short>(v.text.size());
      }
    } else {
      ld_constant* k_const = c->constant;
      if (blob) {
        ld_report_bad_row(ld_message_text(MSG_BLOB_CONSTANT, 1, cell->name).c_str(), r->j, slot,
                          false);
        return -1;
      }
      if (k_const == nullptr || k_const->kind == LD_CONST_NULL) {
        cell->type = SQL_HOST_FIXCHAR;
        cell->data = const_cast<char*>("");
        cell->length = 0;
        *ind = -1;
      } else if (k_const->kind == LD_CONST_INTEGER) {
        r->ints[k] = k_const->integer;
        cell->type = SQL_HOST_LONG;
        cell->data = reinterpret_cast<char*>(&r->ints[k]);
        cell->length = 4;
        *ind = 0;
      } else if (k_const->kind == LD_CONST_DECIMAL) {
        r->decimals[k] = k_const->decimal;
        cell->type = SQL_HOST_DECIMAL;
        cell->data = reinterpret_cast<char*>(&r->decimals[k]);
        cell->length = 22;
        *ind = 0;
      } else {
        cell->type = SQL_HOST_FIXCHAR;
        cell->data = k_const->text != nullptr ? k_const->text : const_cast<char*>("");
        cell->length = static_cast<short>(k_const->length);
        *ind = 0;
      }
    }
    k++;
  }
  if (k != n) {
    ld_report_bad_row(ld_message_text(MSG_VALUES, 0, nullptr).c_str(), r->j, slot, false);
    return -1;
  }
  return 0;
}

// The rows the server took: the first `sent` pending slots are loaded.
void take_sent(ld_insert_run* r, int sent) {
  size_t k = sent < 0 ? 0 : static_cast<size_t>(sent);
  if (k > r->pending.size()) k = r->pending.size();
  r->loaded += static_cast<long>(k);
  r->pending.erase(r->pending.begin(), r->pending.begin() + static_cast<long>(k));
}

int rows_sent() { return ld_sql()->sqlca()->sqlerrd[2]; }

void put_row(ld_unit* u, ld_insert_run* r, int s);

// After a failed PUT or FLUSH: the first pending slot failed; the slots
// after it are put again one by one, each flushed at once, except the last
// ones the runtime dropped unsent, which are put again as they were first.
void recover(ld_unit* u, ld_insert_run* r) {
  const ld_sql_ops* sql = ld_sql();
  size_t dropped = 0;
  if (r->overlap && sql->dropped != nullptr && sql->dropped(r->cursor) > 0)
    dropped = static_cast<size_t>(sql->dropped(r->cursor));
  std::vector<int> again;
  std::vector<int> unsent;
  if (!r->pending.empty()) {
    if (dropped > r->pending.size() - 1) dropped = r->pending.size() - 1;
    ld_report_sql_bad_row(r->j, u->slots[static_cast<size_t>(r->pending.front())]);
    again.assign(r->pending.begin() + 1, r->pending.end() - static_cast<long>(dropped));
    unsent.assign(r->pending.end() - static_cast<long>(dropped), r->pending.end());
  }
  r->pending.clear();
  for (int s : again) {
    ld_slot& slot = u->slots[static_cast<size_t>(s)];
    if (bind_row(u, r, slot, s) != 0) continue;
    int rc = check(sql->put(r->cursor, &r->da));
    if (rc >= 0) rc = check(sql->flush(r->cursor));
    if (rc < 0) {
      ld_report_sql_bad_row(r->j, slot);
      continue;
    }
    r->loaded++;
  }
  for (int s : unsent) {
    if (bind_row(u, r, u->slots[static_cast<size_t>(s)], s) == 0) put_row(u, r, s);
  }
}

// The reply to an overlapping cursor's last buffer, read and acted on.
void settle(ld_unit* u, ld_insert_run* r) {
  const ld_sql_ops* sql = ld_sql();
  if (!r->overlap || sql->settle == nullptr) return;
  int rc = check(sql->settle(r->cursor));
  take_sent(r, rows_sent());
  if (rc < 0) recover(u, r);
}

bool settling = false;

void put_row(ld_unit* u, ld_insert_run* r, int s) {
  const ld_sql_ops* sql = ld_sql();
  r->pending.push_back(s);
  int rc = check(sql->put(r->cursor, &r->da));
  take_sent(r, rows_sent());
  if (rc < 0) recover(u, r);
}

void flush_insert(ld_unit* u, ld_insert_run* r) {
  for (;;) {
    int rc = check(ld_sql()->flush(r->cursor));
    take_sent(r, rows_sent());
    if (rc < 0) {
      recover(u, r);
      // Rows dropped unsent were put again and wait in the buffer.
      if (!r->pending.empty()) continue;
    } else if (!r->pending.empty()) {
      // The runtime sends nothing more: what it kept is in the table.
      take_sent(r, static_cast<int>(r->pending.size()));
    }
    return;
  }
}

void bind_and_put(ld_unit* u, int s) {
  ld_slot& slot = u->slots[static_cast<size_t>(s)];
  for (ld_insert_run& r : u->inserts) {
    if (r.done) continue;
    lock_table(&r);
    if (bind_row(u, &r, slot, s) != 0) continue;
    put_row(u, &r, s);
    if (r.ins->state == 0) r.done = true;  // constants only: one row per unit
  }
}

void end_batch(ld_unit* u) {
  for (ld_insert_run& r : u->inserts) flush_insert(u, &r);
  const ld_sql_ops* sql = ld_sql();
  if (ld_run.logged && sql->commit_work() < 0) ld_sql_fatal();
  for (ld_insert_run& r : u->inserts) {
    long ints[2] = {r.loaded, 0};
    const char* texts[2] = {nullptr, r.table_text.c_str()};
    ld_message_args(MSG_BATCH, 2, "ds", texts, ints);
  }
  if (ld_run.logged) {
    if (sql->begin_work() < 0) ld_sql_fatal();
    for (auto it = u->inserts.rbegin(); it != u->inserts.rend(); ++it) {
      it->locked = false;
      if (sql->open(it->cursor) < 0) ld_sql_fatal();
    }
  }
}

// The reading error of a record as its report text.
std::string read_error_text(const ld_record_result& res) {
  switch (res.status) {
    case LD_REC_SHORT: return ld_message_text(MSG_SHORT, 0, nullptr);
    case LD_REC_EXTRA: return ld_message_text(MSG_EXTRA, 0, nullptr);
    case LD_REC_EOF_INSIDE: return ld_message_text(MSG_EOF_INSIDE, 0, nullptr);
    default: return ld_message_text_int(MSG_BAD_FIELD, res.field);
  }
}

bool skipped(long record) { return record <= ld_run.skip_rows; }

void finish(ld_unit* u) {
  for (ld_insert_run& r : u->inserts) {
    flush_insert(u, &r);
    if (check(ld_sql()->close(r.cursor)) < 0) ld_sql_fatal();
  }
  for (ld_insert_run& r : u->inserts) {
    long ints[2] = {0, r.loaded};
    const char* texts[2] = {r.table_text.c_str(), nullptr};
    ld_message_args(MSG_TOTAL, 2, "sd", texts, ints);
  }
  int rc = ld_sql()->commit_work();
  if (rc < 0 && rc != LD_SQL_NO_TRANSACTIONS) ld_sql_fatal();
}

}  // namespace

void ld_settle_before_report(void) {
  ld_unit* u = ld_current_unit;
  if (u == nullptr || settling) return;
  settling = true;
  for (ld_insert_run& r : u->inserts) settle(u, &r);
  settling = false;
}

void ld_row_loop(ld_unit* u) {
  int batch = ld_run.batch_size > 0 ? ld_run.batch_size : 1;
  u->batch_index = 0;
  // One INSERT only: with more, another cursor's send would come between
  // a buffer and the report of its failure.
  const ld_sql_ops* sql = ld_sql();
  if (u->inserts.size() == 1 && sql->overlap != nullptr && u->inserts[0].cursor != nullptr &&
      sql->overlap(u->inserts[0].cursor, 1) == 0)
    u->inserts[0].overlap = true;
  for (;;) {
    if (static_cast<size_t>(u->batch_index) >= u->slots.size()) u->slots.emplace_back();
    ld_slot& slot = u->slots[static_cast<size_t>(u->batch_index)];
    bool ended = false;
    if (u->fixed) {
      if (ld_read_line(&u->src, &slot.line) == 0) break;
      if (slot.values.size() < u->fields.size()) slot.values.resize(u->fields.size());
      slot.record = ++u->record;
    } else {
      ld_record_result res =
          ld_read_delimited(&u->src, u->format, u->specs, slot.values, u->batch_index);
      if (res.status == LD_REC_END) break;
      slot.record = ++u->record;
      if (res.status != LD_REC_OK) {
        if (!skipped(slot.record))
          ld_report_bad_row(read_error_text(res).c_str(), 1, slot, res.status == LD_REC_EXTRA);
        if (res.status == LD_REC_EOF_INSIDE) ended = true;
        if (ended) break;
        continue;
      }
    }
    if (skipped(slot.record)) continue;
    bind_and_put(u, u->batch_index);
    if (u->batch_index + 1 == batch) {
      end_batch(u);
      u->batch_index = 0;
    } else {
      u->batch_index++;
    }
  }
  finish(u);
}
