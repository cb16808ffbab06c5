// Fixture of the command-file tests: host hooks that record what the
// reader and parser print and run, program exits as exceptions, and dumps
// of the job lists as short texts that tests compare.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tqbulk/ld_messages.h"

namespace tqbulk_test {

struct ProgramExit {
  int code;
};

struct Outcome {
  int result = 0;       // ld_parse's or ld_read_command_file's result
  bool exited = false;  // the program ended
  int exit_code = 0;
};

// One recorded run of a load unit: what the job lists held.
struct LoadCall {
  std::string data_file;
  std::string fields;
  std::string inserts;
};

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Parses one statement's text directly.
  Outcome parse(const std::string& text);
  // Writes a command file and reads it.
  Outcome read_file(const std::string& content);

  // Numbers of the messages recorded, in order.
  std::vector<int> message_numbers() const;
  // The last message with that number, or null.
  const ld_msg_record* message(int number) const;

 public:
  static std::vector<LoadCall>* loads;  // where the hooks record
  static int* close_counter;

 protected:
  std::string printed;  // print_text output
  std::vector<LoadCall> load_calls;
  int close_calls = 0;
  std::string dir;  // a temporary directory for files
};

// "name#number[start-end,...]=null" per field, blank-separated.
std::string dump_fields();
// Per INSERT "owner.table c/v s (col=value, ...)", "; "-separated.
std::string dump_inserts();

}  // namespace tqbulk_test
