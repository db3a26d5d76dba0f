// Counts the C allocations (malloc, calloc, realloc) made on the threads that allocation_count.h watches, for the
// code linked statically into a test program: the program is linked with -Wl,--wrap=malloc,--wrap=calloc,
// --wrap=realloc (shared libraries such as SDL keep their own calls), and this header is included in exactly one of
// its source files, after allocation_count.h.
#pragma once

#include <cstddef>

#include "support/allocation_count.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *p, size_t size);

void *__wrap_malloc(size_t size) {
  if (kestrin::test::allocations_watched) kestrin::test::allocations_counted.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size) {
  if (kestrin::test::allocations_watched) kestrin::test::allocations_counted.fetch_add(1, std::memory_order_relaxed);
  return __real_calloc(count, size);
}
void *__wrap_realloc(void *p, size_t size) {
  if (kestrin::test::allocations_watched) kestrin::test::allocations_counted.fetch_add(1, std::memory_order_relaxed);
  return __real_realloc(p, size);
}
}
