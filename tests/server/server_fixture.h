// The shared fixture database: builds it from tests/server/data/fixture.sql
// with "tqserver sql" (as the user "dbo") into a data directory, for the
// server's tests and the tools' tests that start from the same objects.
#pragma once

#include <string>

namespace tqtest {

// Path of the fixture script in the source tree.
std::string fixture_sql_path();

// Runs tqserver sql --data DIR --user USER with the given script on its
// standard input; returns the exit status and fills out/err when given.
int run_tqserver_sql(const std::string& data_dir, const std::string& user,
                     const std::string& script, std::string* out = nullptr,
                     std::string* err = nullptr, const std::string& extra_args = "");

// Builds the fixture database "fixture" in data_dir; false on failure
// (the error text in *err).
bool build_fixture_database(const std::string& data_dir, std::string* err = nullptr);

}  // namespace tqtest
