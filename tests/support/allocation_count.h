// Counts the allocations made through operator new on the threads that ask to be watched. Include this header
// in exactly one source file of a test program: it replaces that program's global operator new and delete.
#pragma once

#include <cstdlib>
#include <new>

#include "support/allocation_watch.h"

// The replacements pair malloc with free, which GCC's mismatched-allocation check cannot see through once it
// inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t size) {
  if (kestrin::test::allocations_watched) kestrin::test::allocations_counted.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  if (kestrin::test::allocations_watched) kestrin::test::allocations_counted.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
