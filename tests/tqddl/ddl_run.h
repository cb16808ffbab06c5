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
};

class DdlRun : public schema_test::FixtureDb {
 protected:
  // tqddl with these arguments (an output file is added unless the
  // arguments name one, or no_file is set).
  run_result run(std::vector<std::string> args, bool no_file = false);
  // The fixture built on the standard (not full) server kind.
  void rebuild_standard();
  // Runs a schema script into a new database on the same server.
  void replay_into(const std::string& database, const std::string& schema);
  std::string golden_path(const std::string& name) const;
  // Compares with the golden file (TQ_UPDATE_GOLDEN=1 rewrites it).
  void expect_golden(const std::string& name, const std::string& text);
};

}  // namespace tqddl_test
