// A writer killed at a chosen moment: the kill trials of the durable writes.
#pragma once

#include <functional>

namespace kestrin::test {

// Forks a child that runs `first` (a first write made whole), tells this process so, then runs `again` without
// end; kills it with SIGKILL `moment_us` microseconds after it told, and reaps it. True when the child was
// killed by the signal (not ended on its own nor failed to start).
bool kill_during(const std::function<void()> &first, const std::function<void()> &again, long moment_us);

}  // namespace kestrin::test
