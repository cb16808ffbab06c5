// The one allocation-failure seam of the tests: a budget of allocations
// that succeed before every further one fails, and allocation functions
// shaped for each layer's hook (malloc, a zeroed allocation, realloc) that
// draw on it.  A test installs the function its layer takes (the locale
// library's malloc hook, the association layer's OS hooks, the statement
// buffer's realloc) and sets the budget; -1 means no limit.
#pragma once

#include <stddef.h>

namespace tqtest {

// Allocations through the functions below succeed `allowed` more times,
// then fail; -1 never fails.  Also restarts the count of calls.
void alloc_budget_set(long allowed);
// Like alloc_budget_set, but only the one allocation after `allowed`
// fails: the budget is then lifted, so later allocations succeed.
void alloc_budget_fail_one(long allowed);
// Allocations asked for through the functions below since the last
// alloc_budget_set, failed ones included.
long alloc_budget_calls();

// malloc under the budget.
void* budget_malloc(size_t n);
// calloc(1, n) under the budget; 0 bytes are allocated as 1.
void* budget_zalloc(size_t n);
// realloc under the budget (a failed call leaves p as it was).
void* budget_realloc(void* p, size_t n);

// Sets a budget for a scope and lifts it (no limit) at the scope's end.
class AllocBudget {
 public:
  explicit AllocBudget(long allowed) { alloc_budget_set(allowed); }
  ~AllocBudget() { alloc_budget_set(-1); }
  AllocBudget(const AllocBudget&) = delete;
  AllocBudget& operator=(const AllocBudget&) = delete;
};

}  // namespace tqtest
