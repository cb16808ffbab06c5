// Every test of the data types starts from fresh state, also when the
// whole binary runs as one process: the per-thread number, century and
// DBTODAY caches, the date settings, the locale table, the client locale
// set-up and the table of configuration-file values are forgotten before
// each test.
#include <gtest/gtest.h>

#include "base/env.h"
#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/types/types_seam.h"

namespace {

class FreshState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    env_reset();
    loc_set_backend(nullptr);
    loc_reset_for_test();
    tqtypes::types_reset_for_test();
  }
};

[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
  return true;
}();

}  // namespace
