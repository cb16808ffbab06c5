// Real and hooked time and sleep.
#include "platform/clock.h"

#include <time.h>

#include <atomic>

namespace {

// Each public call loads one of three atomic function pointers and calls through it, so hooks can
// be swapped while other threads sleep or read the time. The three slots change one after another,
// not as a unit.
void real_sleep(uint32_t ms) {
  struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  // A signal cuts nanosleep short and leaves the unslept time in ts, so each retry sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

uint64_t real_tick() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

int64_t real_now() { return (int64_t)time(nullptr); }

std::atomic<void (*)(uint32_t)> g_sleep{real_sleep};
std::atomic<uint64_t (*)()> g_tick{real_tick};
std::atomic<int64_t (*)()> g_now{real_now};

}  // namespace

extern "C" void pf_sleep_ms(uint32_t ms) { g_sleep.load()(ms); }
extern "C" uint64_t pf_tick_ms(void) { return g_tick.load()(); }
extern "C" int64_t pf_time_now(void) { return g_now.load()(); }

extern "C" void pf_set_clock_hooks(const pf_clock_hooks* hooks) {
  g_sleep = hooks && hooks->sleep_ms ? hooks->sleep_ms : real_sleep;
  g_tick = hooks && hooks->tick_ms ? hooks->tick_ms : real_tick;
  g_now = hooks && hooks->now ? hooks->now : real_now;
}
