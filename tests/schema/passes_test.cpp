// The schema passes over the fixture database, through the recording fake.
#include <gtest/gtest.h>

#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "tests/schema/fixture_db.h"

namespace schema_test {
namespace {

class Passes : public FixtureDb {};

TEST_F(Passes, Smoke) {
  OutputCapture out;
  ASSERT_EQ(open_fixture(), 0);
  EXPECT_GE(dotab("", "", 0), 0);
  EXPECT_GE(doref("", ""), 0);
  EXPECT_GE(doprm(0, "", "", "", 0), 0);
  EXPECT_GE(doLsyn(0, "", "", "", 'T'), 0);
  EXPECT_GE(doRsyn("", "", ""), 0);
  EXPECT_GE(doproc("", ""), 0);
  EXPECT_GE(doprocauth("", "", "", nullptr, -1), 0);
  EXPECT_GE(doview("", ""), 0);
  EXPECT_GE(dotbprm(0, "", "", "", 'V', nullptr, "SU*ID---", 0), 0);
  EXPECT_GE(dotrig("", ""), 0);
  EXPECT_GE(dodbprm("", 0), 0);
  EXPECT_GE(dodbrl("", 'G'), 0);
  EXPECT_GE(dogrrl("", 0), 0);
  EXPECT_GE(dohist("", ""), 0);
  printf("%s", out.text().c_str());
}

}  // namespace
}  // namespace schema_test
