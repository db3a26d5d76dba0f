// A program run as a child process: its arguments, its environment (this process's with some variables set
// or removed) and its standard output and error kept in one file.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrin::test {

class child_process {
 public:
  // `environment` holds "NAME=value" entries that replace or add a variable, and "NAME" entries that
  // remove one. Standard input is /dev/null. SIGINT, SIGTERM, SIGHUP and SIGPIPE start at their defaults, as
  // for a shell's foreground program.
  child_process(const std::vector<std::string> &args, const std::vector<std::string> &environment,
                const std::string &output_path);
  // A child still running is killed by its pid and reaped.
  ~child_process();
  child_process(const child_process &) = delete;
  child_process &operator=(const child_process &) = delete;

  bool started() const { return pid_ > 0; }
  // True while the child has not ended (it is reaped once it has).
  bool running();
  // Waits for the end: the exit status, or -1 when the child was killed by a signal or never started.
  int wait();
  // Sends the signal to the child while it runs: true when it was sent.
  bool signal(int number);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool ended_ = false;
};

struct program_result {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs the program to its end, its output kept in `output_path` and read back.
program_result run_program(const std::vector<std::string> &args, const std::vector<std::string> &environment,
                           const std::string &output_path);

// Runs the program with its standard output and error into a pipe whose reader has already ended: the exit
// status, or -1 when the child was killed by a signal (SIGPIPE's 141 among them) or never started.
int run_into_gone_reader(const std::vector<std::string> &args, const std::vector<std::string> &environment);

}  // namespace kestrin::test
