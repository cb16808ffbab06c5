// The check the import runs before it reports, asks or takes an interrupt
// (the row loop's read of an unanswered buffer's reply): while it says the
// load failed, reports are left out, questions answered "stop" and a set
// interrupt taken without asking; without it, or while it passes, all goes
// through the hooks as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tqrestore/imp_hooks.h"

namespace {

std::vector<std::string> seen;
int interrupt_flag = 0;
int verdict = 0;
int checks = 0;

void print_error(int msgno) { seen.push_back("error " + std::to_string(msgno)); }
void print_sql_error(int msgno) { seen.push_back("sql " + std::to_string(msgno)); }
int interrupt_get() { return interrupt_flag; }
int confirm(int mode) {
  seen.push_back("ask " + std::to_string(mode));
  return 0;  // go on
}
void print_text(const char* text) { seen.push_back(std::string("text ") + text); }
int check() {
  checks++;
  return verdict;
}

class BeforeReport : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    interrupt_flag = verdict = checks = 0;
    imp_hooks h{print_error, print_sql_error, nullptr, interrupt_get, confirm, print_text, nullptr};
    imp_set_hooks(&h);
  }
  void TearDown() override {
    imp_set_before_report(nullptr);
    imp_set_hooks(nullptr);
  }
  static void report_all() {
    imp_report_error(19104);
    imp_report_sql_error(21216);
    imp_report_text("t");
    imp_report_message_int(19104, 1);
    imp_report_message_int2(19104, 1, 2);
  }
};

TEST_F(BeforeReport, APassingCheckLetsEverythingThrough) {
  imp_set_before_report(check);
  report_all();
  EXPECT_EQ(imp_confirm(0), 0);
  EXPECT_EQ(imp_poll_interrupt(), 0);  // no interrupt: no check
  interrupt_flag = 1;
  EXPECT_EQ(imp_poll_interrupt(), 0);
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen.front(), "error 19104");
  EXPECT_EQ(seen.back(), "ask 1");
  EXPECT_EQ(checks, 7);
}

TEST_F(BeforeReport, AFailedLoadLeavesReportsOutAndStops) {
  imp_set_before_report(check);
  verdict = 1;
  report_all();
  EXPECT_EQ(imp_confirm(0), -1);
  EXPECT_EQ(imp_poll_interrupt(), 0);  // no interrupt set
  interrupt_flag = 1;
  EXPECT_EQ(imp_poll_interrupt(), -1);
  EXPECT_TRUE(seen.empty());
}

TEST_F(BeforeReport, WithoutACheckNothingChanges) {
  report_all();
  interrupt_flag = 1;
  EXPECT_EQ(imp_poll_interrupt(), 0);
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(checks, 0);
}

}  // namespace
