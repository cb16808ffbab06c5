// The console interrupt layer: which events beep, which are handled, the
// Ctrl-C slot handler, the flag set on the console thread and read on the
// main thread, and the failed installation.
#include "oslib/devices/nt_sig.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/client_state.h"
#include "oslib/nt_signal.h"
#include "platform/console.h"

namespace {

// One call of the beep hook. The calling thread is stored beside the arguments because one test
// has to prove that the beep came from a thread other than its own.
struct Beep {
  uint32_t hz, ms;
  pthread_t thread;
};
// Guards the list, since the hook can append on the console thread while a test reads on its own.
std::mutex g_mu;
std::vector<Beep> g_beeps;

void record_beep(uint32_t hz, uint32_t ms) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_beeps.push_back({hz, ms, pthread_self()});
}

// Returns a copy taken under the lock, so a test's assertions work on a list that a later beep
// cannot change.
std::vector<Beep> beeps() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_beeps;
}

int g_other_calls = 0;
void other_handler(int) { g_other_calls++; }

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    g_beeps.clear();
    nt_sig_hooks_set(record_beep, nullptr);
  }
  // The slot table and the flag are process-wide: each test leaves the slot
  // empty and the flag clear, so the cases also pass in one process.
  void TearDown() override {
    nt_sig_hooks_set(nullptr, nullptr);
    nt_signal_clear_all();
    // The peek matters: setting the flag creates the client state where there is none, and
    // clearing must not bring it into being.
    if (client_state_peek() != nullptr) interrupt_flag_set(0);
  }
};

TEST_F(Interrupts, FlagIsZeroWithoutClientState) {
  // The case needs a process in which nothing has created the client state yet. Reading the flag
  // and running the handler leave it absent; the set call below creates it.
  ASSERT_EQ(client_state_peek(), nullptr);
  EXPECT_EQ(interrupt_flag_get(), 0);
  sigint_handler(2);  // nothing to mark, nothing created
  EXPECT_EQ(client_state_peek(), nullptr);
  interrupt_flag_set(2);
  ASSERT_NE(client_state_peek(), nullptr);
  EXPECT_EQ(interrupt_flag_get(), 2);
  interrupt_flag_set(0);
  EXPECT_EQ(interrupt_flag_get(), 0);
}

TEST_F(Interrupts, EventsBeepAndOnlyTheInterruptEventsAreHandled) {
  interrupt_flag_set(0);
  struct Case {
    uint32_t event;
    int handled;
    uint32_t beep_ms;  // 0: no beep
  };
  const Case cases[] = {{PF_CTRL_C_EVENT, 1, 500},
                        {PF_CTRL_BREAK_EVENT, 1, 500},
                        {PF_CTRL_CLOSE_EVENT, 1, 500},
                        {PF_CTRL_LOGOFF_EVENT, 0, 1000},
                        {PF_CTRL_SHUTDOWN_EVENT, 0, 1000},
                        {3, 0, 0},
                        {4, 0, 0},
                        {7, 0, 0}};
  for (const Case& c : cases) {
    // Every round starts with a filled slot and a clear flag. With an empty slot even the
    // interrupt events would return 0.
    sigint_install();
    g_beeps.clear();
    // Flushing before the capture keeps older buffered text out of it; the flush after the call
    // brings the handler's own text in.
    fflush(stdout);
    testing::internal::CaptureStdout();
    int rc = console_ctrl_handler(c.event);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.handled) << c.event;
    std::vector<Beep> b = beeps();
    if (c.beep_ms == 0) {
      EXPECT_TRUE(b.empty()) << c.event;
    } else {
      ASSERT_EQ(b.size(), 1u) << c.event;
      EXPECT_EQ(b[0].hz, 1000u);
      EXPECT_EQ(b[0].ms, c.beep_ms);
    }
    // The events with the long beep also print. The text must start at position 0, and the error
    // number between the two checked parts is left open.
    if (c.beep_ms == 1000) {
      EXPECT_EQ(out.rfind("Control Shutdown Event Handler Called\n: w32ec=", 0), 0u) << out;
      EXPECT_NE(out.find(" at nt_sig:414\n"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(interrupt_flag_get(), c.handled ? 2 : 0) << c.event;
    interrupt_flag_set(0);
  }
}

TEST_F(Interrupts, EmptySlotLetsTheSystemEndTheProcess) {
  ASSERT_EQ(nt_signal_slot(NT_SIG_INTERRUPT), nullptr);
  EXPECT_EQ(console_ctrl_handler(PF_CTRL_C_EVENT), 0);
  std::vector<Beep> b = beeps();
  ASSERT_EQ(b.size(), 1u) << "it beeps all the same";
  EXPECT_EQ(b[0].ms, 500u);
}

TEST_F(Interrupts, SlotHandlerPutsItselfBackAndInstallClearsTheFlag) {
  interrupt_flag_set(2);
  sigint_install();
  EXPECT_EQ(interrupt_flag_get(), 0);
  EXPECT_EQ(nt_signal_slot(NT_SIG_INTERRUPT), &sigint_handler);
  // Slot 2 now holds a handler that does not touch the flag. The event still counts as handled, so
  // the result follows from the slot being filled and not from the flag.
  nt_signal(NT_SIG_INTERRUPT, other_handler);
  EXPECT_EQ(console_ctrl_handler(PF_CTRL_C_EVENT), 1);
  EXPECT_EQ(g_other_calls, 1) << "the console handler calls whatever slot 2 holds";
  EXPECT_EQ(interrupt_flag_get(), 0);
  // Emptied first, so that finding the handler in the slot afterwards proves that it registered
  // itself.
  nt_signal(NT_SIG_INTERRUPT, nullptr);
  sigint_handler(2);
  EXPECT_EQ(nt_signal_slot(NT_SIG_INTERRUPT), &sigint_handler);
  EXPECT_EQ(interrupt_flag_get(), 2);
}

TEST_F(Interrupts, CtrlCSetsTheFlagOnTheConsoleThreadForTheMainThread) {
  // This also creates the client state before the signal arrives. The handler creates none and
  // would otherwise have nothing to mark.
  interrupt_flag_set(0);
  console_handler_install();
  sigint_install();
  kill(getpid(), SIGINT);
  // The flag is set on another thread, so the test polls. The limit of ten seconds turns a lost
  // signal into a failed assertion instead of a hang.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (interrupt_flag_get() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(interrupt_flag_get(), 2);
  std::vector<Beep> b = beeps();
  // This relies on the beep being recorded before the flag is set: once the flag is seen, the list
  // must already hold its entry.
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].ms, 500u);
  EXPECT_FALSE(pthread_equal(b[0].thread, pthread_self()));
  // The program's safe point clears it; the next Ctrl-C sets it again.
  interrupt_flag_set(0);
  // Nothing is installed again here, so the second signal works only if the first one left the
  // slot filled.
  kill(getpid(), SIGINT);
  until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (interrupt_flag_get() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(interrupt_flag_get(), 2);
}

// Takes the place of the installing call and fails with error 8, the number expected after w32ec=
// in the message.
int refuse(int (*)(uint32_t), int) { return 8; }

TEST(InterruptInstall, FailureExitsWithOne) {
  // In this style the child runs the test binary afresh, so it does not inherit a fork of a
  // process with other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit check matches against standard error, so the child first points standard output
  // there.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        nt_sig_hooks_set(nullptr, refuse);
        console_handler_install();
      },
      testing::ExitedWithCode(1), "Could not set control handler\n: w32ec=8 at nt_sig:370");
}

}  // namespace
