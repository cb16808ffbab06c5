// grow_buffer: fixed-step growth of a caller's heap buffer.
#include "schema/grow_buffer.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "schema/util_messages.h"

namespace {

// Enlarges a caller's heap buffer by whole steps, through realloc or a replacement set beforehand;
// each failure past the null check goes through out_of_memory, whose -1 is returned directly.
grow_realloc_fn allocator = nullptr;

int out_of_memory() {
  printf("\n**%s\n", util_text_or_empty(19003));
  fflush(stdout);
  return -1;
}

}  // namespace

extern "C" int grow_buffer(char** buffer, int needed, int* capacity, int step) {
  if (buffer == nullptr || capacity == nullptr) return -1;
  if (*capacity >= needed) return 0;
  if (step <= 0 || *capacity < 0) return out_of_memory();
  // The new capacity in one step count, checked against INT_MAX.
  long long gap = static_cast<long long>(needed) - *capacity;
  // Rounds up: capacity 100, needed 250 and step 64 give a gap of 150, so 3 steps and a new
  // capacity of 292.
  long long steps = (gap + step - 1) / step;
  long long grown = *capacity + steps * static_cast<long long>(step);
  if (grown > INT_MAX) return out_of_memory();
  void* moved = allocator ? allocator(*buffer, static_cast<size_t>(grown))
                          : realloc(*buffer, static_cast<size_t>(grown));
  // The caller's pointer is untouched so far, so it still owns the old block.
  if (moved == nullptr) return out_of_memory();
  *buffer = static_cast<char*>(moved);
  *capacity = static_cast<int>(grown);
  return 1;
}

extern "C" void grow_buffer_set_realloc(grow_realloc_fn fn) { allocator = fn; }
