// Test fixture of the import's readers: records the messages they print,
// installs the character tests, and reads rows of unload data held in
// memory into cells of chosen kinds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/unl_reader.h"

namespace imptest {

enum Kind { CHAR, VARCHAR, BYTE, TEXT };

struct Field {
  int ind = 0;
  std::string value;       // text, or the temp file's bytes for BYTE and TEXT
  int len = 0;             // the cell's length (text fields)
  bool in_memory = false;  // a BYTE or TEXT value held in memory, not in a file
};

struct RowResult {
  int rc = 0;                 // 0, or the first failing field's result
  int failed_field = -1;      // index of the field that failed
  std::vector<Field> fields;  // the fields read before a failure
  bool newline = false;       // the record ended with a newline
};

extern std::vector<int> errors;      // numbers given to the error printer
extern std::vector<int> sql_errors;  // numbers given to the SQL error printer
extern std::string echoed;

class ReaderTest : public ::testing::Test {
 protected:
  tqtest::TempDir tmp{"tqimp"};
  void SetUp() override;
  void TearDown() override;

  // How read_rows reads its stream: with a stream buffer of this many
  // bytes (0: the stream's own), and byte by byte through the
  // get-character function instead of straight from the stream.
  size_t stream_buffer = 0;
  bool byte_wise = false;
  // The memory bound of BYTE and TEXT values while the test runs (0: every
  // value goes to its temp file).  Set before SetUp runs.
  int blob_hold = 0;

  // Reads `rows` records of `kinds` from data.
  std::vector<RowResult> read_rows(const std::string& data, const std::vector<Kind>& kinds,
                                   int rows = 1);
  RowResult read_one(const std::string& data, const std::vector<Kind>& kinds) {
    return read_rows(data, kinds, 1).at(0);
  }
};

}  // namespace imptest
