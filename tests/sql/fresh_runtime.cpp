// Every test of the runtime starts with a fresh runtime: a listener forgets
// the connections, the runtime state, the sqlca and the installed tables
// before each case, so that a whole test binary passes as one process.
#include <gtest/gtest.h>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/msg.h"
#include "base/sqli_trace.h"
#include "sql/statements.h"

namespace {

void fresh() {
  sql_runtime_reset_for_test();
  loc_reset_for_test();
  env_reset();
  sqli_trace_reset();
  msg_reset();
}

struct FreshRuntime : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { fresh(); }
  void OnTestEnd(const ::testing::TestInfo&) override { fresh(); }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRuntime);
  return true;
}();

}  // namespace
