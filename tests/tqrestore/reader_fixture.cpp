// The readers' test fixture.
#include "tests/tqrestore/reader_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include "tests/support/twobyte_imp_chars.h"

namespace imptest {

// Runs the unload reader over records held in memory and gathers each row's values, indicators and
// result for the tests to compare. SetUp installs recorders that fill these globals; read_rows
// then opens a stream, reads field by field into cells, and copies the values out before the temp
// files are removed. TearDown undoes the global reader settings so that the next test starts
// afresh.
std::vector<int> errors;
std::vector<int> sql_errors;
std::string echoed;

namespace {
void rec_error(int n) { errors.push_back(n); }
void rec_sql(int n) { sql_errors.push_back(n); }
void rec_echo(const char* t) { echoed += t; }
}  // namespace

void ReaderTest::SetUp() {
  errors.clear();
  sql_errors.clear();
  echoed.clear();
  imp_hooks h = {rec_error, rec_sql, rec_echo, nullptr, nullptr, nullptr, nullptr};
  imp_set_hooks(&h);
  imp_set_char_ops(tq_test_ascii_chars());
  unl_reader_reset();
  setenv("TMP", tmp.str().c_str(), 1);
  // Has to follow the setenv, so that temp names are made anew under this test's own directory.
  unl_temp_name_reset();
  unl_set_blob_hold(blob_hold);
}

void ReaderTest::TearDown() {
  unl_reader_reset();
  imp_set_hooks(nullptr);
  imp_set_char_ops(nullptr);
  unl_temp_name_reset();
  unl_set_blob_hold(UNL_BLOB_HOLD);
}

std::vector<RowResult> ReaderTest::read_rows(const std::string& data,
                                             const std::vector<Kind>& kinds, int rows) {
  std::vector<RowResult> out;
  // fmemopen wants a writable buffer, and the copy must stay in place until fclose.
  std::string copy = data;
  FILE* f = copy.empty() ? fopen("/dev/null", "rb") : fmemopen(copy.data(), copy.size(), "rb");
  EXPECT_NE(f, nullptr);
  // The stream uses this buffer until it is closed, so it is declared here and outlives the fclose
  // below; setvbuf has to come before the first read.
  std::vector<char> buffer(stream_buffer > 0 ? stream_buffer : 1);
  if (stream_buffer > 0) setvbuf(f, buffer.data(), _IOFBF, stream_buffer);
  unl_rd.direct_files = byte_wise ? 0 : 1;
  std::vector<unl_cell> cells(kinds.size());
  // Sized once and never grown, because the cells keep pointers to its elements.
  std::vector<short> ind(kinds.size());
  for (size_t i = 0; i < kinds.size(); i++) {
    cells[i] = unl_cell{};
    cells[i].type = kinds[i] == BYTE   ? UNL_SQL_BYTE
                    : kinds[i] == TEXT ? UNL_SQL_TEXT
                                       : UNL_HOST_FIXCHAR;
    cells[i].word = kinds[i] == VARCHAR ? UNL_FORMAT_VARCHAR : 0;
    cells[i].indicator = &ind[i];
  }
  for (int r = 0; r < rows; r++) {
    RowResult res;
    unl_begin_row();
    for (size_t i = 0; i < kinds.size(); i++) {
      // Gets the whole cell array and the index, not just its own cell, as reading a later field
      // can move the buffer earlier cells point into.
      int rc = unl_read_field(f, &cells[i], cells.data(), static_cast<int>(i));
      if (rc != 0) {
        res.rc = rc;
        res.failed_field = static_cast<int>(i);
        break;
      }
    }
    if (res.rc == 0) {
      // Values are taken only after the whole row, so that a buffer that
      // moved while later fields were read is seen through the cells.
      for (size_t i = 0; i < kinds.size(); i++) {
        Field fl;
        fl.ind = ind[i];
        if (kinds[i] == BYTE || kinds[i] == TEXT) {
          auto* tc = reinterpret_cast<blob_temp_cell*>(cells[i].data);
          EXPECT_EQ(tc->locator.user_data, tc->name);
          fl.in_memory = tc->locator.location == LOC_MEMORY;
          if (ind[i] == 0 && fl.in_memory) {
            EXPECT_EQ(tc->name[0], '\0') << "no file to remove";
            // For a value in memory size_or_name is its byte count; the value may contain NUL
            // bytes, so the length is given explicitly.
            fl.value.assign(tc->locator.buffer, static_cast<size_t>(tc->locator.size_or_name));
            EXPECT_EQ(static_cast<int>(fl.value.size()), tc->locator.value_size);
          } else if (ind[i] == 0) {
            EXPECT_EQ(tc->locator.location, UNL_LOC_CALLBACKS);
            fl.value = tqtest::TempDir::read(tc->name);
            EXPECT_EQ(static_cast<int>(fl.value.size()), tc->locator.value_size);
          } else {
            EXPECT_EQ(tc->locator.value_size, -1);
          }
        } else {
          fl.len = cells[i].length;
          fl.value.assign(cells[i].data, static_cast<size_t>(cells[i].length));
          EXPECT_EQ(cells[i].data[cells[i].length], '\0');
        }
        res.fields.push_back(fl);
      }
      // Checked only after a complete row; after a failed field, newline stays false.
      res.newline = unl_expect_newline(f) != 0;
    }
    // Runs for failed rows too, and only after the values were copied, because the next row reuses
    // the same cells.
    unl_remove_blob_temps(cells.data(), static_cast<int>(cells.size()));
    out.push_back(res);
  }
  fclose(f);
  return out;
}

}  // namespace imptest
