// Console control events: the signal handlers only write the signal number
// into a pipe; a dispatcher thread reads it and calls the handlers.
#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"

namespace {

const int k_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

std::mutex g_mu;
std::vector<pf_ctrl_handler> g_handlers;  // oldest first
bool g_ignore_ctrl_c = false;
bool g_started = false;
int g_pipe[2] = {-1, -1};

uint32_t event_of(int sig) {
  switch (sig) {
    case SIGINT: return PF_CTRL_C_EVENT;
    case SIGQUIT: return PF_CTRL_BREAK_EVENT;
    case SIGHUP: return PF_CTRL_CLOSE_EVENT;
    default: return PF_CTRL_SHUTDOWN_EVENT;
  }
}

extern "C" void on_signal(int sig) {
  int saved = errno;
  unsigned char b = (unsigned char)sig;
  ssize_t r = write(g_pipe[1], &b, 1);
  (void)r;  // a full pipe drops the event, as a busy console would
  errno = saved;
}

void default_action(int sig) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  fflush(nullptr);
  kill(getpid(), sig);
  // The signal may still be blocked on this thread; it is delivered to
  // another.  Should the process outlive it, end it as the platform would.
  pause();
}

void dispatch(int sig) {
  uint32_t event = event_of(sig);
  std::vector<pf_ctrl_handler> handlers;
  bool ignore;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    handlers = g_handlers;
    ignore = g_ignore_ctrl_c;
  }
  if (event == PF_CTRL_C_EVENT && ignore) return;
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    if ((*it)(event)) return;
  }
  default_action(sig);
}

// The dispatcher tells start() that it runs, so that no fork can catch it
// half-started.
std::mutex g_up_mu;
std::condition_variable g_up_cv;
bool g_up = false;

void* dispatcher(void*) {
  {
    std::lock_guard<std::mutex> lock(g_up_mu);
    g_up = true;
  }
  g_up_cv.notify_all();
  for (;;) {
    unsigned char b;
    ssize_t r = read(g_pipe[0], &b, 1);
    if (r == 1) {
      dispatch(b);
    } else if (r < 0 && errno != EINTR) {
      return nullptr;
    }
  }
}

// A child made by fork has no dispatcher thread: it starts with the
// default actions and no handlers, as a new process does.
void before_fork() { g_mu.lock(); }
void after_fork_parent() { g_mu.unlock(); }
void after_fork_child() {
  if (g_started) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : k_signals) sigaction(s, &sa, nullptr);
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_started = false;
  }
  g_handlers.clear();
  g_ignore_ctrl_c = false;
  g_mu.unlock();
}

// Starts the thread and routes the signals; g_mu held.
bool start() {
  if (g_started) return true;
  static bool fork_hooks = false;
  if (!fork_hooks) {
    pthread_atfork(before_fork, after_fork_parent, after_fork_child);
    fork_hooks = true;
  }
  if (pipe2(g_pipe, O_CLOEXEC) != 0) return false;
  fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
  // The dispatcher never takes the signals itself.
  sigset_t all, old;
  sigemptyset(&all);
  for (int s : k_signals) sigaddset(&all, s);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  pthread_t t;
  int rc = pthread_create(&t, nullptr, dispatcher, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  pthread_detach(t);
  {
    std::unique_lock<std::mutex> lock(g_up_mu);
    g_up_cv.wait(lock, [] { return g_up; });
    g_up = false;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int s : k_signals) sigaction(s, &sa, nullptr);
  g_started = true;
  return true;
}

}  // namespace

extern "C" int pf_set_console_ctrl_handler(pf_ctrl_handler handler, int add) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!start()) return pf::fail(PF_ERROR_NOT_ENOUGH_MEMORY);
  if (handler == nullptr) {
    g_ignore_ctrl_c = add != 0;
    return pf::fail(0);
  }
  if (add) {
    g_handlers.push_back(handler);
    return pf::fail(0);
  }
  for (auto it = g_handlers.rbegin(); it != g_handlers.rend(); ++it) {
    if (*it == handler) {
      g_handlers.erase(std::next(it).base());
      return pf::fail(0);
    }
  }
  return pf::fail(PF_ERROR_INVALID_PARAMETER);
}

extern "C" void pf_beep(uint32_t frequency, uint32_t duration_ms) {
  (void)frequency;
  (void)duration_ms;
  if (isatty(2)) {
    ssize_t r = write(2, "\a", 1);
    (void)r;
  }
}
