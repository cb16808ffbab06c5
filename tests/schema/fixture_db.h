// The fixture database behind the recording fake: builds it with the
// stand-in server, opens a session as its owner, installs the fake, and
// captures what the schema passes write.  Every test gets fresh state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/engine.h"
#include "tests/schema/fake_catalog.h"
#include "tests/schema/output_capture.h"
#include "tests/support/temp_dir.h"

namespace schema_test {

// Resets the module's process-wide state (settings, database state,
// privilege flags, statement buffer, messages loaded).
void reset_schema_state();

// The fixture database, built once per data directory.
class FixtureDb : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new session as user (the fake then talks to it).
  void connect(const std::string& user);
  // A second server kind or an empty database: rebuild with settings.
  void use_server(bool full_server);
  // Runs SQL on the session (must succeed).
  void sql(const std::string& text);
  // open_database of the fixture through the fake: 0 or -1.
  int open_fixture(const std::string& user = "");

  tqtest::TempDir dir_;
  std::unique_ptr<tqs::ServerStore> store_;
  std::unique_ptr<tqs::Session> session_;
  std::unique_ptr<FakeCatalog> fake_;
  bool full_server_ = true;
};

}  // namespace schema_test
