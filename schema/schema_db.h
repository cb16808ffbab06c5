// What the schema module knows about the open database, the database open
// and close, and the catalog readers that the passes share: the list of
// tables to visit, a table's names and dimensions, the index size estimate
// and the info statements of the column pass.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A key, unique or check constraint whose state row (sysobjstate) is
// missing or not alone: the cursor that joins the two would drop or
// repeat it.
struct constraint_without_state {
  int tabid = 0;
  char constrtype = ' ';
  int generated_index = 0;  // idxname begins with a blank
  int named_index = 0;      // idxname begins with anything else
};

struct schema_db_state {
  int ansi_mode = 0;          // the DATABASE statement set sqlwarn2
  int full_server = 0;        // it set sqlwarn3
  int transaction_begun = 0;  // BEGIN WORK after opening succeeded
  std::string default_dbspace;
  // Read once per open database, at the first constraint cursor.
  int states_read = 0;
  std::vector<constraint_without_state> without_state;
  // Owner and name by tabid, as gettbnm read them in this open database.
  std::map<int, std::pair<std::string, std::string>> table_names;
};
extern schema_db_state schema_db;

// Forgets everything (tests).
void schema_db_reset();

// 1 when name is database or database@server, each a letter or '_' then
// letters, digits and '_' (the server part may also hold '-' and '.').
int database_name_valid(const char* name);

// Opens the database: 0 or -1 (reported).  user is in/out: empty asks for
// the current user.  usertype gets the user's type letter.
int open_database(const char* database, std::string& user, std::string& usertype,
                  const char* password, int exclusive);
int close_database();
extern "C" void runtime_options(void);

int open_table_cursor(const char* owner, const char* table, char tabtype);
int next_table_id(int* tabid);
int close_table_cursor();
// Opens the table cursor (owner, table, tabtype as open_table_cursor) and
// hands each table's tabid to fn: 0 counts the table, -1 fails the pass,
// any other value ends the pass quietly without counting the table.  The
// cursor is closed either way.  The number of tables counted, or -1.
int for_each_table(const char* owner, const char* table, char tabtype,
                   const std::function<int(int tabid)>& fn);

int gettbnm(int tabid, std::string& owner, std::string& name);

struct table_dims {
  int ncols = 0;
  int rowsize = 0;
  int nrows = 0;
  std::string space;      // dbspace (full server) or dirpath
  std::string locklevel;  // full server
  int fextsize = 0;
  int nextsize = 0;
  int flags = 0;  // rowids 1, crcols 2
};
// 0, 2 (the rows may not be counted; notice written) or -1.
int gettbdims(const std::string& owner, const std::string& name, int tabid, table_dims* d);
int getidxlen(int tabid, int* size);
int get_ncols_rowsize(int tabid, int* ncols, int* rowsize);
int prepare_info_statements();
void free_info_statements();

// Index and distribution widths of a column type.
int index_part_width(int coltype, int collength);
