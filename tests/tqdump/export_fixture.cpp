// Shared set-up of the export's tests.
#include "tests/tqdump/export_fixture.h"

#include <string.h>

#include "base/types/decimal.h"
#include "base/types/types_seam.h"
#include "oslib/devices/nt_sig.h"
#include "schema/schema_hooks.h"
#include "schema/schema_settings.h"
#include "schema/util_messages.h"
#include "tools/tqdump/blob_temp.h"
#include "tools/tqdump/exp_chars.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/exp_tape.h"
#include "tools/tqdump/row_binding.h"
#include "tools/tqdump/row_writer.h"

namespace export_test {

// Supplies the export tests with memory streams, described rows, fetched values and a fresh global
// state for each test. A DescribedRow fills sqlvar entries with type, length and name only; the
// fetch functions write through an entry's data and indicator pointers, so a binding must have set
// those first. ExportTest points the console streams of the run settings at memory in SetUp and
// clears them again in TearDown, before the streams are closed.
MemoryStream::MemoryStream() { stream_ = open_memstream(&data_, &size_); }
MemoryStream::~MemoryStream() {
  // Closing can still move the buffer and update data_, so free comes after it.
  fclose(stream_);
  free(data_);
}
std::string MemoryStream::text() {
  // open_memstream brings data_ and size_ up to date only on a flush or close; without this the
  // text could be stale.
  fflush(stream_);
  return std::string(data_, size_);
}

DescribedRow::DescribedRow(const std::vector<Column>& columns) {
  entries_.resize(columns.size());
  // The entries keep pointers into these strings. Growth would move the string objects, and with
  // them short names stored inside, leaving earlier pointers dangling.
  names_.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); i++) {
    names_.push_back(columns[i].name != nullptr ? columns[i].name : "c");
    entries_[i] = sqlvar{};
    entries_[i].type = columns[i].sql_type;
    entries_[i].length = columns[i].length;
    entries_[i].name = names_.back().data();
  }
  da_.count = static_cast<short>(entries_.size());
  da_.entries = entries_.data();
}

void fetch_text(sqlvar& v, const std::string& value) {
  *v.indicator = 0;
  // With a length of 5, "abcde" is cut to "abcd" and a terminator as a varchar, but keeps all five
  // characters as fixed text.
  size_t room = static_cast<size_t>(v.length);
  if (v.type == SQL_HOST_VARCHAR) {
    // Value, terminator; what lies behind stays as it was.
    size_t n = value.size() < room ? value.size() : room - 1;
    memcpy(v.data, value.data(), n);
    v.data[n] = '\0';
  } else {
    // Fixed characters: the value blank-padded to the bound length.
    memset(v.data, ' ', room);
    memcpy(v.data, value.data(), value.size() < room ? value.size() : room);
  }
}

void fetch_long(sqlvar& v, int value) {
  *v.indicator = 0;
  int32_t n = value;
  memcpy(v.data, &n, sizeof n);
}

void fetch_double(sqlvar& v, double value) {
  *v.indicator = 0;
  memcpy(v.data, &value, sizeof value);
}

void fetch_float(sqlvar& v, float value) {
  *v.indicator = 0;
  memcpy(v.data, &value, sizeof value);
}

void fetch_decimal(sqlvar& v, const char* text) {
  *v.indicator = 0;
  decimal_value d;
  // A failed assertion returns from this function only: the indicator already says "not null"
  // while the data is unchanged.
  ASSERT_EQ(decimal_from_text(text, -1, &d), 0);
  memcpy(v.data, &d, sizeof d);
}

void fetch_null(sqlvar& v) { *v.indicator = -1; }

void ExportTest::SetUp() {
  // The message tables are loaded once per process; after a failure the flag stays false and the
  // next test tries again.
  static bool loaded = false;
  if (!loaded) {
    ASSERT_EQ(util_load_tables(), 0);
    loaded = true;
  }
  tqtypes::thread_state().numbers.loaded = 0;
  export_settings_reset('|');
  schema_settings = {};
  schema_settings.no_echo = 1;
  // The schema module reaches the tape stream through the program's hook,
  // as tqdump installs it.
  schema_hooks = {};
  schema_hooks.tape_put_string = tape_put_string;
  exp_set_char_ops(nullptr);
  blob_temp_reset();
  interrupt_flag_set(0);
  row_writer_set_table("t");
  out_ = new MemoryStream();
  export_settings.console_out = out_->get();
  console_input("");
}

void ExportTest::TearDown() {
  tape_stream_reset();
  export_settings.console_in = nullptr;
  export_settings.console_out = nullptr;
  export_settings_reset('|');
  schema_settings = {};
  schema_settings.no_echo = 1;
  schema_hooks = {};
  if (in_ != nullptr) fclose(in_);
  in_ = nullptr;
  delete out_;
  out_ = nullptr;
  exp_set_char_ops(nullptr);
  interrupt_flag_set(0);
  tqtypes::thread_state().numbers.loaded = 0;
}

void ExportTest::console_input(const std::string& text) {
  // fmemopen reads straight from input_'s buffer, so the old stream is closed before the string is
  // replaced.
  if (in_ != nullptr) fclose(in_);
  input_ = text;
  // An empty buffer is not portable with fmemopen; /dev/null gives the same immediate end of file.
  in_ = input_.empty() ? fopen("/dev/null", "r") : fmemopen(input_.data(), input_.size(), "r");
  export_settings.console_in = in_;
}

std::string ExportTest::console_output() { return out_->text(); }

}  // namespace export_test
