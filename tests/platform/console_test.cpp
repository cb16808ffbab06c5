/*
 * Sends real signals to the test process and checks how the platform layer turns them into console
 * control events. The layer calls the installed handlers on a thread of its own; record stores the
 * event and that thread under g_mu and wakes wait_for, on which the test thread blocks before it
 * looks at the records. Cases that end the process or need a fresh handler list run in a forked
 * child, and the parent reads the result from the wait status.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/error_codes.h"

namespace {

// Guards g_events and g_threads, which the handler thread fills while the test thread reads them;
// g_second_calls is atomic because pass_on takes no lock.
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<uint32_t> g_events;
std::vector<pthread_t> g_threads;
std::atomic<int> g_second_calls{0};

// Returning 1 marks the event as handled, so handlers installed earlier are not called.
int record(uint32_t event) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_events.push_back(event);
  g_threads.push_back(pthread_self());
  g_cv.notify_all();
  return 1;
}

int pass_on(uint32_t) {
  g_second_calls++;
  return 0;
}

// n counts events since the last reset, not new ones, and the predicate also catches an event that
// came before the wait; false means ten seconds passed.
bool wait_for(size_t n) {
  std::unique_lock<std::mutex> lock(g_mu);
  return g_cv.wait_for(lock, std::chrono::seconds(10), [&] { return g_events.size() >= n; });
}

// The handler list is process-wide: each test starts with no handlers and
// no recorded events, and takes out what it installed, so the cases pass
// in one process as well as one by one.
class Console : public ::testing::Test {
 protected:
  void SetUp() override { reset_records(); }
  void TearDown() override {
    pf_set_console_ctrl_handler(nullptr, 0);
    // Removal succeeds once per installed copy, so the loop runs until the layer reports that none
    // is left.
    while (pf_set_console_ctrl_handler(record, 0) == 0) {
    }
    while (pf_set_console_ctrl_handler(pass_on, 0) == 0) {
    }
    reset_records();
  }
  static void reset_records() {
    std::lock_guard<std::mutex> lock(g_mu);
    g_events.clear();
    g_threads.clear();
    g_second_calls = 0;
  }
};

TEST_F(Console, SignalsArriveAsEventsOnTheLayersThread) {
  ASSERT_EQ(pf_set_console_ctrl_handler(record, 1), 0);
  const std::pair<int, uint32_t> cases[] = {{SIGINT, PF_CTRL_C_EVENT},
                                            {SIGQUIT, PF_CTRL_BREAK_EVENT},
                                            {SIGHUP, PF_CTRL_CLOSE_EVENT},
                                            {SIGTERM, PF_CTRL_SHUTDOWN_EVENT}};
  size_t n = 0;
  for (const auto& [sig, event] : cases) {
    kill(getpid(), sig);
    // Waiting for each event before sending the next signal keeps back() the answer to this one; n
    // goes from 1 to 4.
    ASSERT_TRUE(wait_for(++n)) << "no event for signal " << sig;
    std::lock_guard<std::mutex> lock(g_mu);
    EXPECT_EQ(g_events.back(), event);
    EXPECT_FALSE(pthread_equal(g_threads.back(), pthread_self()));
  }
  EXPECT_EQ(pf_set_console_ctrl_handler(record, 0), 0);
  EXPECT_EQ(pf_set_console_ctrl_handler(record, 0), PF_ERROR_INVALID_PARAMETER);
}

TEST_F(Console, NewestHandlerFirstAndTrueEndsTheEvent) {
  ASSERT_EQ(pf_set_console_ctrl_handler(record, 1), 0);
  ASSERT_EQ(pf_set_console_ctrl_handler(pass_on, 1), 0);  // runs first, passes on
  kill(getpid(), SIGINT);
  ASSERT_TRUE(wait_for(1));
  // No separate wait is needed: pass_on has counted before record stores the event that ended the
  // wait.
  EXPECT_EQ(g_second_calls.load(), 1);
}

TEST_F(Console, IgnoredCtrlCIsDropped) {
  ASSERT_EQ(pf_set_console_ctrl_handler(record, 1), 0);
  ASSERT_EQ(pf_set_console_ctrl_handler(nullptr, 1), 0);
  kill(getpid(), SIGINT);
  kill(getpid(), SIGHUP);  // other events still arrive
  ASSERT_TRUE(wait_for(1));
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_EQ(g_events, std::vector<uint32_t>{PF_CTRL_CLOSE_EVENT});
}

TEST_F(Console, FalseFromEveryHandlerMeansTheDefaultAction) {
  for (int sig : {SIGINT, SIGTERM}) {
    // The default action kills the process, so it has to happen in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      pf_set_console_ctrl_handler(pass_on, 1);
      kill(getpid(), sig);
      sleep(10);
      _exit(0);  // not reached: the default action ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
  }
}

// The exit status carries the result to the parent: 0 for Ctrl+C, 3 for another event, and 4 from
// the child's own code if no event came.
int exit_from_handler(uint32_t event) { _exit(event == PF_CTRL_C_EVENT ? 0 : 3); }

TEST_F(Console, AForkedChildStartsFreshAndCanInstallItsOwn) {
  ASSERT_EQ(pf_set_console_ctrl_handler(record, 1), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The parent's handler is gone; a new one gets the child's own events.
    pf_set_console_ctrl_handler(exit_from_handler, 1);
    kill(getpid(), SIGINT);
    sleep(10);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_TRUE(g_events.empty());  // nothing reached the parent
}

}  // namespace
