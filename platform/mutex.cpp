// Recursive mutexes over pthread mutexes.
#include "platform/mutex.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <new>

#include "platform/error_codes.h"
#include "platform/last_error.h"

// Wraps a recursive pthread mutex in a heap block marked with a magic value, which each call but
// create checks before touching the mutex. The thread that holds it may lock again, and must
// unlock as many times before another thread can get it. Results are also stored as the last
// error, except that pf_mutex_wait leaves that word alone when its try or timed lock succeeds or
// times out.
struct pf_mutex {
  uint32_t magic;
  pthread_mutex_t mu;
};

namespace {
constexpr uint32_t kMutexMagic = 0x4d555458;  // "MUTX"
bool valid(const pf_mutex* m) { return m != nullptr && m->magic == kMutexMagic; }
}  // namespace

extern "C" int pf_mutex_create(pf_mutex** out) {
  if (out == nullptr) return pf::fail(PF_ERROR_INVALID_PARAMETER);
  *out = nullptr;
  pf_mutex* m = new (std::nothrow) pf_mutex;
  if (m == nullptr) return pf::fail(PF_ERROR_NOT_ENOUGH_MEMORY);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&m->mu, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete m;
    return pf::fail(PF_ERROR_NOT_ENOUGH_MEMORY);
  }
  m->magic = kMutexMagic;
  *out = m;
  return pf::fail(0);
}

extern "C" int pf_mutex_lock(pf_mutex* m) {
  if (!valid(m)) return pf::fail(PF_ERROR_INVALID_HANDLE);
  return pf::fail(pthread_mutex_lock(&m->mu) == 0 ? 0 : PF_ERROR_INVALID_HANDLE);
}

extern "C" uint32_t pf_mutex_wait(pf_mutex* m, uint32_t ms) {
  if (!valid(m)) return (uint32_t)pf::fail(PF_ERROR_INVALID_HANDLE);
  if (ms == 0xFFFFFFFFu) return (uint32_t)pf_mutex_lock(m);
  // A free mutex is taken here even with ms 0, without working out a deadline.
  if (pthread_mutex_trylock(&m->mu) == 0) return PF_WAIT_OBJECT_0;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += (long)(ms % 1000) * 1000000L;
  // pthread_mutex_timedlock takes an absolute time and rejects a tv_nsec of a full second or more.
  // With ms 1500 at 10.7 s the sums are 11 s and 1200000000 ns, carried to 12 s and 200000000 ns.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec++;
    ts.tv_nsec -= 1000000000L;
  }
  int rc = pthread_mutex_timedlock(&m->mu, &ts);
  if (rc == 0) return PF_WAIT_OBJECT_0;
  return rc == ETIMEDOUT ? PF_WAIT_TIMEOUT : (uint32_t)pf::fail(PF_ERROR_INVALID_HANDLE);
}

extern "C" int pf_mutex_unlock(pf_mutex* m) {
  if (!valid(m)) return pf::fail(PF_ERROR_INVALID_HANDLE);
  int rc = pthread_mutex_unlock(&m->mu);
  // A recursive mutex reports EPERM when the calling thread does not hold it.
  if (rc == EPERM) return pf::fail(PF_ERROR_NOT_OWNER);
  return pf::fail(rc == 0 ? 0 : PF_ERROR_INVALID_HANDLE);
}

extern "C" int pf_mutex_destroy(pf_mutex* m) {
  if (!valid(m)) return pf::fail(PF_ERROR_INVALID_HANDLE);
  if (pthread_mutex_destroy(&m->mu) != 0) return pf::fail(PF_ERROR_ACCESS_DENIED);  // owned
  m->magic = 0;
  delete m;
  return pf::fail(0);
}
