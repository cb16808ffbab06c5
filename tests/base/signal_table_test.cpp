// The OS layer's signal slot table: what a slot stores and gives back, the
// default and ignore handlers, and numbers outside the table.
#include <gtest/gtest.h>

#include "oslib/nt_signal.h"

namespace {

int g_raised = 0;
void count_handler(int signo) { g_raised += signo; }
void other_handler(int) {}

// Every case starts from an empty table.
class SignalTable : public ::testing::Test {
 protected:
  void SetUp() override {
    nt_signal_clear_all();
    g_raised = 0;
  }
  void TearDown() override { nt_signal_clear_all(); }
};

TEST_F(SignalTable, StoresAndReturnsThePreviousHandler) {
  EXPECT_EQ(nt_signal_slot(NT_SIG_INTERRUPT), nullptr);
  EXPECT_EQ(nt_signal(NT_SIG_INTERRUPT, count_handler), nullptr);
  EXPECT_EQ(nt_signal_slot(NT_SIG_INTERRUPT), count_handler);
  EXPECT_EQ(nt_signal(NT_SIG_INTERRUPT, other_handler), count_handler);
  nt_signal_slot(NT_SIG_INTERRUPT)(2);
  EXPECT_EQ(nt_signal(NT_SIG_URGENT, count_handler), nullptr);
  nt_signal_slot(NT_SIG_URGENT)(16);
  EXPECT_EQ(g_raised, 16);
}

TEST_F(SignalTable, NullStoresTheDefaultAndOneTheIgnoreHandler) {
  EXPECT_EQ(nt_signal(5, nullptr), nullptr);
  EXPECT_EQ(nt_signal_slot(5), nt_sig_default);
  EXPECT_EQ(nt_signal(5, NT_SIG_IGNORE), nt_sig_default);
  EXPECT_EQ(nt_signal_slot(5), nt_sig_ignore);
  nt_signal_slot(5)(5);  // both do nothing when called
  EXPECT_EQ(nt_signal(5, count_handler), nt_sig_ignore);
}

TEST_F(SignalTable, NumbersOutsideTheTableStoreNothing) {
  for (int signo : {-1, 50, 1000}) {
    EXPECT_EQ(nt_signal(signo, count_handler), nullptr) << signo;
    EXPECT_EQ(nt_signal_slot(signo), nullptr) << signo;
  }
  EXPECT_EQ(nt_signal(49, count_handler), nullptr);
  EXPECT_EQ(nt_signal_slot(49), count_handler);
  EXPECT_EQ(nt_signal(0, count_handler), nullptr);
}

}  // namespace
