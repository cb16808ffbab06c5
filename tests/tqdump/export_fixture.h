// Shared set-up of the export's tests: fresh run settings, the tools'
// message table, a memory stream standing in for an unload file, the
// console streams read from and written to memory, and rows described as
// the runtime would describe them.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sql/sqlda.h"

namespace export_test {

// A memory stream, read back whole.
class MemoryStream {
 public:
  MemoryStream();
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  FILE* get() { return stream_; }
  std::string text();

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

// A described column: SQL type and length as DESCRIBE gives them.
struct Column {
  short sql_type;
  short length;
  const char* name;
};

// A described row of columns, owning its entries.
class DescribedRow {
 public:
  explicit DescribedRow(const std::vector<Column>& columns);
  sqlda* get() { return &da_; }
  sqlvar& at(int c) { return entries_[static_cast<size_t>(c)]; }

 private:
  std::vector<sqlvar> entries_;
  std::vector<std::string> names_;
  sqlda da_{};
};

// Puts a fetched value into column c as the runtime leaves it.
void fetch_text(sqlvar& v, const std::string& value);  // 108 and 114
void fetch_long(sqlvar& v, int value);
void fetch_double(sqlvar& v, double value);
void fetch_float(sqlvar& v, float value);
void fetch_decimal(sqlvar& v, const char* text);
void fetch_null(sqlvar& v);

// Every test: run settings reset (delimiter '|', disk mode), console on
// memory, message table loaded, character tests of the client locale.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The console's answers for the run, and what it printed.
  void console_input(const std::string& text);
  std::string console_output();

 private:
  FILE* in_ = nullptr;
  std::string input_;
  MemoryStream* out_ = nullptr;
};

}  // namespace export_test
