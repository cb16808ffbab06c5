// The export's row writer against the import's record reader: random rows
// of CHAR, VARCHAR, BYTE and TEXT values written by the real writer read
// back to the same values, with and without -X.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sql/blob_locator.h"
#include "tests/tqdump/export_fixture.h"
#include "tests/tqrestore/reader_fixture.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/row_binding.h"
#include "tools/tqdump/row_writer.h"

// From tools/tqdump/blob_temp.h, whose cell type shares its name with the
// import's own copy included above.
extern "C" void blob_temp_reset(void);

namespace {

using imptest::Kind;

// Writes 200 random rows with the export's write_row into memory, then reads the whole text with
// the import's reader and compares field by field. Value is the expected field, adjusted where the
// format cannot carry a difference. The fixture builds on the import's and adds the export's
// settings and buffers, so both sides have to be set to the same delimiter and the same -X mode.
struct Value {
  bool null;
  std::string v;
};

std::string random_value(std::mt19937& rng, Kind k, bool hex) {
  // Mixes plain letters with the characters the format treats specially: the delimiter, the
  // backslash, the newline and the blank.
  static const std::string plain = "ab|\\\n ;x";
  // 0 to 11 characters, well inside the columns' 20.
  int n = static_cast<int>(rng() % 12);
  std::string s;
  for (int i = 0; i < n; i++) {
    if (k == imptest::BYTE) {
      s += static_cast<char>(rng() % 256);
    } else if (hex && rng() % 10 == 0 && k != imptest::TEXT) {
      // Control bytes 1 to 31, in about one of ten places. NUL is left out, and so is TEXT, which
      // -X does not hex-escape.
      s += static_cast<char>(1 + rng() % 31);
    } else {
      s += plain[rng() % plain.size()];
    }
  }
  // CHAR is padded with blanks, so trailing ones cannot be told from padding. A value left empty
  // becomes "c", because a blank CHAR is written as one blank and would not read back as empty.
  if (k == imptest::CHAR) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.empty()) s = "c";
  }
  return s;
}

class WriterReader : public imptest::ReaderTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    imptest::ReaderTest::SetUp();
    export_settings_reset('|');
    // Set after the reset, so that the reset cannot undo it.
    export_settings.console_out = quiet_ = fopen("/dev/null", "w");
    blob_temp_reset();  // temp files under this test's TMP
  }
  void TearDown() override {
    // Cleared before the file is closed, so nothing can print to a closed stream.
    export_settings.console_out = nullptr;
    fclose(quiet_);
    row_blocks_free();
    imptest::ReaderTest::TearDown();
  }
  FILE* quiet_ = nullptr;
};

// Stores the bytes through the cell's own open, write and close functions. A failed ASSERT leaves
// only this helper; the calling test goes on.
void fill_blob(sqlvar& v, const std::string& bytes) {
  *v.indicator = 0;
  blob_locator* loc = reinterpret_cast<blob_locator*>(v.data);
  ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, static_cast<int>(bytes.size())), 0);
  if (!bytes.empty()) loc->write_fn(loc, bytes.data(), static_cast<int>(bytes.size()));
  loc->close_fn(loc);
}

TEST_P(WriterReader, RowsReadBackAsWritten) {
  bool hex = GetParam();
  export_settings.hex_escapes = hex;
  unl_rd.hex_escapes = hex;
  // Fixed seeds, 777 without and 778 with hex, so a failing row comes back on the next run.
  std::mt19937 rng(777 + hex);
  const std::vector<Kind> kinds = {imptest::CHAR, imptest::VARCHAR, imptest::BYTE, imptest::TEXT};
  // The columns stand in the same order as kinds, which the loops below rely on to pair them by
  // index.
  export_test::DescribedRow row({{0, 20, "c"}, {13, 20, "v"}, {11, 56, "b"}, {12, 56, "t"}});
  ASSERT_EQ(bind_fetch_buffers(row.get()), 0);
  export_test::MemoryStream out;
  std::vector<std::vector<Value>> want;
  const int rows = 200;
  for (int r = 0; r < rows; r++) {
    // Repeated for each row, because the previous fetch has overwritten the buffers.
    if (hex) prefill_varchars(row.get());
    std::vector<Value> values;
    for (size_t i = 0; i < kinds.size(); i++) {
      bool null = rng() % 7 == 0;
      Value v{null, null ? "" : random_value(rng, kinds[i], hex)};
      sqlvar& var = row.at(static_cast<int>(i));
      if (null) {
        export_test::fetch_null(var);
      } else if (kinds[i] == imptest::BYTE || kinds[i] == imptest::TEXT) {
        fill_blob(var, v.v);
        if (v.v.empty()) v.null = true;  // an empty BYTE or TEXT reads back as NULL
      } else {
        export_test::fetch_text(var, v.v);
      }
      values.push_back(v);
    }
    ASSERT_EQ(write_row(row.get(), out.get()), 0) << "row " << r;
    want.push_back(values);
  }
  std::vector<imptest::RowResult> got = read_rows(out.text(), kinds, rows);
  for (int r = 0; r < rows; r++) {
    ASSERT_EQ(got[r].rc, 0) << "row " << r;
    for (size_t i = 0; i < kinds.size(); i++) {
      const Value& w = want[r][i];
      EXPECT_EQ(got[r].fields[i].ind, w.null ? -1 : 0) << "row " << r << " field " << i;
      if (!w.null) {
        EXPECT_EQ(got[r].fields[i].value, w.v) << "row " << r << " field " << i;
      }
    }
  }
  EXPECT_TRUE(imptest::errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Escapes, WriterReader, ::testing::Values(false, true),
                         [](const auto& info) {
                           // Names the two instances hex and plain instead of 0 and 1.
                           return std::string(info.param ? "hex" : "plain");
                         });

}  // namespace
