// A recording fake of the SQL entry points the load calls: tables held in
// memory with their column types, an insert cursor that buffers a few rows
// before it sends them, a unique first column when asked for, commit and
// rollback, and a log of every call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/tqbulk/ld_load.h"

namespace tqbulk_test {

struct FakeTable {
  std::vector<std::string> columns;
  std::vector<int> types;  // SQL types: 0 CHAR, 2 INTEGER, 11 BYTE, 12 TEXT, 13 VARCHAR
  bool unique_first = false;
  bool synonym = false;  // the catalog row of a synonym (ncols 0) of `base`
  std::string base;
  std::vector<std::vector<std::string>> rows;  // values as text, "NULL"
  size_t committed = 0;
};

struct FakeSql {
  std::map<std::string, FakeTable> tables;
  int buffer_rows = 3;  // a PUT sends when this many are buffered
  bool logged = true;
  bool ansi = false;
  int duplicate_code = -239;  // a duplicate key; sqlerrm "100%" and ISAM -100
  int fail_send_code = 0;     // every send fails with this code (connection errors)
  long fail_after_sends = -1;
  std::vector<std::string> log;
  std::vector<std::string> statements;  // texts prepared
  struct sqlca ca {};
};

// Installs the fake for the current test (null uninstalls).
void install_fake_sql(FakeSql* fake);

}  // namespace tqbulk_test
