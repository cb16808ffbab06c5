// DBMONEY for the life of a test, with the thread's number settings read
// afresh when it is set and again when it goes, so that tests run in one
// process never see another test's settings.
#pragma once

#include <string>

#include "base/types/types_seam.h"
#include "tests/support/scoped_env.h"

namespace export_test {

class NumberEnv {
 public:
  explicit NumberEnv(const std::string& dbmoney) : env_("DBMONEY", dbmoney) {
    tqtypes::thread_state().numbers.loaded = 0;
  }
  ~NumberEnv() { tqtypes::thread_state().numbers.loaded = 0; }
  NumberEnv(const NumberEnv&) = delete;
  NumberEnv& operator=(const NumberEnv&) = delete;

 private:
  tqtest::ScopedEnv env_;
};

}  // namespace export_test
