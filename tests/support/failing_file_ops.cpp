/*
 * Wraps the system's file operations so that a test can make one chosen step fail, and logs the
 * wrapped steps in the order they are called. The globals link the test to the wrappers: each
 * wrapper logs its step, asks fails whether to fail, and lets failed set errno last. Setting up a
 * failure does not empty the log, so a test that compares it must clear it first.
 */
#include "support/failing_file_ops.h"

#include <dirent.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kestrin::test {

file_step failing_step = file_step::none;
int failing_error = 0;
int failures_left = -1;
std::vector<file_step> file_steps_run;

namespace {

// Whether this step fails now: it is the failing one and failures are left (counted down).
bool fails(file_step step) {
  // A count of 2 fails two calls and lets the third pass. A negative count is not lowered, so it
  // never runs out.
  if (failing_step != step || failures_left == 0) return false;
  if (failures_left > 0) --failures_left;
  return true;
}

// A failing step's errno, set after its work (which may have set another).
template <typename T>
T failed(T result) {
  if (failing_error != 0) errno = failing_error;
  return result;
}

FILE *open_step(const char *path) {
  file_steps_run.push_back(file_step::open);
  // A failing open does not reach the system, so the path is neither created nor truncated.
  return fails(file_step::open) ? failed<FILE *>(nullptr) : kestrin_file_ops_system.open(path);
}
size_t write_step(const void *data, size_t length, FILE *file) {
  file_steps_run.push_back(file_step::write);
  // The halves round down: of 5 bytes, 2 are asked for.
  return fails(file_step::write) ? failed(kestrin_file_ops_system.write(data, length / 2, file))
                                 : kestrin_file_ops_system.write(data, length, file);
}
int flush_step(FILE *file) {
  file_steps_run.push_back(file_step::flush);
  const int result = kestrin_file_ops_system.flush(file);
  return fails(file_step::flush) ? failed(EOF) : result;
}
int sync_step(FILE *file) {
  file_steps_run.push_back(file_step::sync);
  const int result = kestrin_file_ops_system.sync(file);
  return fails(file_step::sync) ? failed(-1) : result;
}
int close_step(FILE *file) {
  file_steps_run.push_back(file_step::close);
  // The real close runs in either case, so a reported failure leaves no stream open.
  const int result = kestrin_file_ops_system.close(file);
  return fails(file_step::close) ? failed(EOF) : result;
}
int rename_step(const char *from, const char *to) {
  file_steps_run.push_back(file_step::rename);
  return fails(file_step::rename) ? failed(-1) : kestrin_file_ops_system.rename(from, to);
}
int sync_folder_step(const char *path) {
  file_steps_run.push_back(file_step::sync_folder);
  const int result = kestrin_file_ops_system.sync_folder(path);
  return fails(file_step::sync_folder) ? failed(-1) : result;
}

}  // namespace

// Entries go by position and must keep the order of the members of kestrin_file_ops.
const kestrin_file_ops failing_file_ops = {
    open_step,
    write_step,
    flush_step,
    sync_step,
    close_step,
    rename_step,
    kestrin_file_ops_system.remove,
    sync_folder_step,
    ::flock,
    ::opendir,
    ::getpid,
    ::link,
    kestrin_file_ops_system.status,
    kestrin_file_ops_system.access,
    kestrin_file_ops_system.open_straight,
    kestrin_file_ops_system.acts_as,
    kestrin_file_ops_system.change_owner,
};

int no_locks(int, int) {
  errno = ENOLCK;
  return -1;
}

std::vector<file_step> file_steps_until(file_step fails) {
  using s = file_step;
  switch (fails) {
    case s::open:
      return {s::open};
    case s::write:
      return {s::open, s::write, s::close};
    case s::flush:
      return {s::open, s::write, s::flush, s::close};
    // Once the file is open, a failed step still leads to close. Sync and close share a list
    // because close comes right after sync whether or not sync failed.
    case s::sync:
    case s::close:
      return {s::open, s::write, s::flush, s::sync, s::close};
    case s::rename:
      return {s::open, s::write, s::flush, s::sync, s::close, s::rename};
    default:
      return {s::open, s::write, s::flush, s::sync, s::close, s::rename, s::sync_folder};
  }
}

}  // namespace kestrin::test
