#include "support/failing_file_ops.h"

namespace kestrin::test {

file_step failing_step = file_step::none;
std::vector<file_step> file_steps_run;

namespace {

FILE *open_step(const char *path) {
  file_steps_run.push_back(file_step::open);
  return failing_step == file_step::open ? nullptr : kestrin_file_ops_system.open(path);
}
size_t write_step(const void *data, size_t length, FILE *file) {
  file_steps_run.push_back(file_step::write);
  return failing_step == file_step::write ? kestrin_file_ops_system.write(data, length / 2, file)
                                          : kestrin_file_ops_system.write(data, length, file);
}
int flush_step(FILE *file) {
  file_steps_run.push_back(file_step::flush);
  const int result = kestrin_file_ops_system.flush(file);
  return failing_step == file_step::flush ? EOF : result;
}
int sync_step(FILE *file) {
  file_steps_run.push_back(file_step::sync);
  const int result = kestrin_file_ops_system.sync(file);
  return failing_step == file_step::sync ? -1 : result;
}
int close_step(FILE *file) {
  file_steps_run.push_back(file_step::close);
  const int result = kestrin_file_ops_system.close(file);
  return failing_step == file_step::close ? EOF : result;
}
int rename_step(const char *from, const char *to) {
  file_steps_run.push_back(file_step::rename);
  return failing_step == file_step::rename ? -1 : kestrin_file_ops_system.rename(from, to);
}
int sync_folder_step(const char *path) {
  file_steps_run.push_back(file_step::sync_folder);
  const int result = kestrin_file_ops_system.sync_folder(path);
  return failing_step == file_step::sync_folder ? -1 : result;
}

}  // namespace

const kestrin_file_ops failing_file_ops = {
    open_step,        write_step, flush_step, sync_step, close_step, rename_step, kestrin_file_ops_system.remove,
    sync_folder_step,
};

std::vector<file_step> file_steps_until(file_step fails) {
  using s = file_step;
  switch (fails) {
    case s::open:
      return {s::open};
    case s::write:
      return {s::open, s::write, s::close};
    case s::flush:
      return {s::open, s::write, s::flush, s::close};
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
