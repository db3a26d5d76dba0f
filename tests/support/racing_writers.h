// Two processes storing one file at once, as two runs of one game store one battery save: two forked children
// each store their own content `rounds` times while this process reads the file over and over.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kestrin::test {

struct race_outcome {
  int reads = 0;
  int torn = 0;                // reads that found neither content whole
  bool stores_failed = false;  // a child's store failed, or a child did not end by itself
};

// `store(child)` stores content `child` (0 or 1) and says whether it was stored; `contents` are the two contents.
inline race_outcome race_two_writers(const std::string &path, const std::vector<uint8_t> (&contents)[2], int rounds,
                                     const std::function<bool(int)> &store) {
  race_outcome outcome;
  pid_t children[2] = {-1, -1};
  for (int child = 0; child < 2; ++child) {
    children[child] = ::fork();
    if (children[child] < 0) {
      outcome.stores_failed = true;
      break;
    }
    if (children[child] == 0) {
      bool failed = false;
      for (int round = 0; round < rounds; ++round) failed = !store(child) || failed;
      ::_exit(failed ? 1 : 0);
    }
  }
  int statuses[2] = {0, 0};
  bool ended[2] = {children[0] < 0, children[1] < 0};
  while (!ended[0] || !ended[1]) {
    for (int child = 0; child < 2; ++child) {
      ended[child] = ended[child] || ::waitpid(children[child], &statuses[child], WNOHANG) == children[child];
    }
    const std::vector<uint8_t> now = read_bytes(path);
    ++outcome.reads;
    outcome.torn += now == contents[0] || now == contents[1] ? 0 : 1;
  }
  for (int child = 0; child < 2; ++child) {
    if (children[child] > 0 && !(WIFEXITED(statuses[child]) && WEXITSTATUS(statuses[child]) == 0))
      outcome.stores_failed = true;
  }
  return outcome;
}

}  // namespace kestrin::test
