// The allocation budget of the tests' failure seam (see alloc_failure.h).
#include "tests/support/alloc_failure.h"

#include <stdlib.h>

#include <atomic>

namespace tqtest {
namespace {

std::atomic<long> budget{-1};
std::atomic<long> calls{0};
std::atomic<bool> fail_one{false};  // lift the budget after its first failure

// Takes one allocation from the budget: false when it is spent.
bool take() {
  calls++;
  long left = budget.load();
  while (left > 0 && !budget.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0 && fail_one.exchange(false)) budget = -1;
  return left != 0;
}

}  // namespace

void alloc_budget_set(long allowed) {
  fail_one = false;
  budget = allowed < 0 ? -1 : allowed;
  calls = 0;
}

void alloc_budget_fail_one(long allowed) {
  alloc_budget_set(allowed);
  fail_one = allowed >= 0;
}

long alloc_budget_calls() { return calls; }

void* budget_malloc(size_t n) { return take() ? malloc(n) : nullptr; }

void* budget_zalloc(size_t n) { return take() ? calloc(1, n ? n : 1) : nullptr; }

void* budget_realloc(void* p, size_t n) { return take() ? realloc(p, n) : nullptr; }

}  // namespace tqtest
