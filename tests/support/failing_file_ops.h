// File operations for tests of the whole-file writer and its users: the system's operations, except the step
// named by `failing_step`, which fails after doing its work where it has some (a close that fails still
// closes; a rename that fails does not rename; a failing write writes half the bytes). Every step taken is
// appended to `file_steps_run`. The failing step leaves `failing_error` in errno when it is not 0 (ENOSPC: a
// full disk), and fails only while `failures_left` is above 0 (each failure counts one down; below 0: always).
#pragma once

#include "game/whole_file.h"

#include <vector>

namespace kestrin::test {

enum class file_step { none, open, write, flush, sync, close, rename, sync_folder };

extern file_step failing_step;
extern int failing_error;
extern int failures_left;
extern std::vector<file_step> file_steps_run;
extern const kestrin_file_ops failing_file_ops;

// While it lives, `step` fails with `error` for `failures` times (below 0: always); then no step fails again.
struct FailingSteps {
  FailingSteps(file_step step, int error, int failures) {
    failing_step = step;
    failing_error = error;
    failures_left = failures;
  }
  ~FailingSteps() {
    failing_step = file_step::none;
    failing_error = 0;
    failures_left = -1;
  }
  FailingSteps(const FailingSteps &) = delete;
  FailingSteps &operator=(const FailingSteps &) = delete;
};

// A lock operation as on a file system without locks (NFS without its lock service): every lock fails, ENOLCK.
int no_locks(int descriptor, int operation);

// The steps a write takes until it stops when `fails` fails (all of them for file_step::none).
std::vector<file_step> file_steps_until(file_step fails);

}  // namespace kestrin::test
