// The state of the load unit that runs now: per INSERT its statement,
// cursor, descriptor copy and the batch slots it put since its last good
// send; per field its spec; the batch slots with the record number each
// holds.  Shared by the preparation, the row loop and the bad-row report.
#pragma once

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_load.h"
#include "tools/tqbulk/ld_record.h"

struct ld_insert_run {
  ld_insert* ins = nullptr;
  int j = 0;                 // from 1
  ld_stmt stmt = nullptr;    // "load%d"
  ld_stmt cursor = nullptr;  // "ldcur%d"
  std::vector<sqlvar> cells;
  std::vector<int> types;  // per cell: the column's SQL type (11 BYTE, 12 TEXT, else 0)
  std::vector<short> indicators;
  std::vector<std::string> names;
  std::vector<int32_t> ints;               // integer constants, per cell
  std::vector<decimal_value> decimals;     // DECIMAL constants, per cell
  std::vector<blob_temp_cell> null_blobs;  // one NULL locator per BYTE/TEXT cell
  sqlda da{};
  bool locked = false;
  bool done = false;
  std::vector<int> pending;  // slots put since the last good send, in order
  bool overlap = false;      // full buffers go out without waiting for their reply
  long loaded = 0;
  std::string table_text;   // the table name as printed
  std::string lock_target;  // owner and table as the LOCK statement names them
};

struct ld_slot {
  long record = 0;
  std::vector<ld_value> values;  // per field
  std::string line;              // fixed mode
};

struct ld_unit {
  std::vector<ld_insert_run> inserts;
  std::vector<ld_field*> fields;
  std::vector<ld_field_spec> specs;
  std::deque<ld_slot> slots;  // made as the batch fills; they never move
  bool fixed = false;
  ld_delimited_format format;
  ld_source src;
  int batch_index = 0;
  long record = 0;
};

extern ld_unit* ld_current_unit;

// Preparation: the INSERT texts, cursors and field types (exits on error).
void ld_prepare_unit(ld_unit* u);
// The row loop to the end of the data, the totals and the commit.
void ld_row_loop(ld_unit* u);
// Frees the unit's statements, cursors and temp files.
void ld_release_unit(ld_unit* u);

// Reports and counts a rejected record (the text already formatted); ends
// the program past the error limit.  extra: the record had more fields.
void ld_report_bad_row(const char* text, int j, const ld_slot& slot, bool extra);
// The same with the current SQL error as the text.
void ld_report_sql_bad_row(int j, const ld_slot& slot);
// Called before a record is reported as bad, so that the failure of a
// buffer sent earlier is reported (and its rows recovered) first.
void ld_settle_before_report(void);
// The text of a loader message with its arguments.
std::string ld_message_text(int number, int argc, const char* a0);
std::string ld_message_text_int(int number, long a0);

// True for errors after which the connection cannot go on.
bool ld_connection_lost(int code);
// Commits or begins with the accepted results; other results are fatal.
void ld_begin_work(void);
