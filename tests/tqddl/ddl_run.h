// tqddl's options and run over the fixture database behind the recording
// fake: one call runs a command line and returns what it wrote.
#pragma once

#include <string>
#include <vector>

#include "tests/schema/fixture_db.h"

namespace tqddl_test {

struct run_result {
  int status = -1;
  std::string schema;  // the output file
  std::string out;     // standard output (banner, notices, reports)
  std::string err;     // standard error
};

class DdlRun : public schema_test::FixtureDb {
 protected:
  // tqddl with these arguments (an output file is added unless the
  // arguments name one, or no_file is set).
  run_result run(std::vector<std::string> args, bool no_file = false);
  // SQDEBUG timing for the next run, into these three files.
  void time_into(const std::vector<std::string>& paths) { timing_paths_ = paths; }
  // The fixture built on the standard (not full) server kind.
  void rebuild_standard();
  // Runs a schema script into a new database on the same server.
  void replay_into(const std::string& database, const std::string& schema);
  std::string golden_path(const std::string& name) const;
  // Compares with the golden file (TQ_UPDATE_GOLDEN=1 rewrites it).
  void expect_golden(const std::string& name, const std::string& text);

 private:
  std::vector<std::string> timing_paths_;
};

}  // namespace tqddl_test
