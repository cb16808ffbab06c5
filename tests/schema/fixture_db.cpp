// The fixture database behind the recording fake.
#include "tests/schema/fixture_db.h"

#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "schema/schema_settings.h"
#include "schema/stmt_buffer.h"
#include "schema/util_messages.h"
#include "tests/server/server_fixture.h"

namespace schema_test {

// These values live as long as the process, so each test sets them again before it starts. The
// output pointers are only cleared, not closed; whoever opened a file must close it.
void reset_schema_state() {
  schema_settings.tape_mode = 0;
  schema_settings.schema_to_file = 0;
  schema_settings.no_echo = 1;
  schema_settings.server_syntax = 0;
  schema_settings.abort_requested = 0;
  schema_settings.write_errors = 0;
  schema_settings.output = nullptr;
  schema_settings.copy = nullptr;
  schema_settings.timing = 0;
  schema_db_reset();
  privilege_flags_reset();
  stmt_reset();
  util_load_tables();
}

// The order matters: the store opens the files just built, and connect() needs both the store and
// the fake.
void FixtureDb::SetUp() {
  reset_schema_state();
  std::string err;
  ASSERT_TRUE(tqtest::build_fixture_database(dir_.str(), &err)) << err;
  store_ = std::make_unique<tqs::ServerStore>(dir_.str());
  fake_ = std::make_unique<FakeCatalog>();
  connect("dbo");
}

// Users go before what they use: the fake holds a plain pointer to the session, and the session
// works on the store.
void FixtureDb::TearDown() {
  fake_.reset();
  session_.reset();
  store_.reset();
}

void FixtureDb::connect(const std::string& user) {
  session_ = std::make_unique<tqs::Session>(*store_, user);
  fake_->attach(session_.get());
}

// The session goes before its store is replaced. The directory stays the same, so the database
// files are kept.
void FixtureDb::use_server(bool full_server) {
  full_server_ = full_server;
  session_.reset();
  tqs::ServerSettings s;
  s.full_server = full_server;
  store_ = std::make_unique<tqs::ServerStore>(dir_.str(), s);
  connect("dbo");
}

// A failed ASSERT returns from this helper only; the calling test goes on.
void FixtureDb::sql(const std::string& text) {
  tqs::Result r = session_->execute(text);
  ASSERT_EQ(r.sqlcode, 0) << text << "\n" << r.message;
}

int FixtureDb::open_fixture(const std::string& user) {
  std::string u = user, type;
  return open_database("fixture", u, type, "", 0);
}

}  // namespace schema_test
