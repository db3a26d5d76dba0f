// The counter that support/allocation_count.h (operator new) and support/malloc_count.h (the C allocations) feed:
// any source of a test program may read it, while exactly one includes those replacements.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrin::test {

// Set on a thread whose allocations are counted (a ghost's worker, for one, allocates as its runs go).
inline thread_local bool allocations_watched = false;
inline std::atomic<uint64_t> allocations_counted{0};

}  // namespace kestrin::test
