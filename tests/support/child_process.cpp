/*
 * Starts programs with posix_spawn, under a changed environment and default signal handling, and
 * turns their end into an exit status or -1. A child_process holds its pid until waitpid has
 * reaped the child, in running, wait or the destructor; from then on ended_ keeps the pid from
 * being signalled or waited for, since the system may give that number to another process.
 * run_program waits for the end before it reads the output file, while run_into_gone_reader does
 * its own spawn with a pipe in place of the file.
 */
#include "support/child_process.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kestrin::test {
namespace {

// Without a '=' find gives npos and substr takes the whole text, so "NAME" and "NAME=value" both
// yield NAME.
std::string name_of(const std::string &entry) { return entry.substr(0, entry.find('=')); }

// This process's variables less those the entries name, then the entries that set one.
std::vector<std::string> environment_with(const std::vector<std::string> &changes) {
  std::vector<std::string> names;
  for (const std::string &change : changes) names.push_back(name_of(change));
  std::vector<std::string> out;
  for (char **variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    bool changed = false;
    // Whole names are compared, so a change to PATH leaves a variable such as PATH_INFO alone.
    for (const std::string &name : names) changed = changed || name_of(entry) == name;
    if (!changed) out.push_back(entry);
  }
  for (const std::string &change : changes) {
    if (change.find('=') != std::string::npos) out.push_back(change);
  }
  return out;
}

// The result points into the strings' own buffers, so the texts must outlive it and stay unchanged
// while it is in use. The null at the end marks where argv or envp stops.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  for (std::string &text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// The child starts with the signals a shell's foreground program has: those the program meets by default, whatever
// this test process made of them.
struct default_signals {
  default_signals() {
    posix_spawnattr_init(&attributes);
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, number);
    posix_spawnattr_setsigdefault(&attributes, &set);
    sigset_t none;
    // A child inherits the signal mask, so a signal blocked in this process would stay blocked
    // there without this empty one.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // posix_spawn reads the two sets above only when these flags are set.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~default_signals() { posix_spawnattr_destroy(&attributes); }
  default_signals(const default_signals &) = delete;
  default_signals &operator=(const default_signals &) = delete;
  posix_spawnattr_t attributes;
};

}  // namespace

child_process::child_process(const std::vector<std::string> &args, const std::vector<std::string> &environment,
                             const std::string &output_path) {
  if (args.empty()) return;
  std::vector<std::string> argv_texts = args, env_texts = environment_with(environment);
  std::vector<char *> argv = pointers(argv_texts), envp = pointers(env_texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The file actions run in order, so descriptor 1 is already the output file here. Both
  // descriptors then share one file offset, and neither stream overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const default_signals signals;
  // posix_spawn does not search PATH, so the first argument has to be a path to the program. On
  // failure pid_ stays -1, which started and wait report.
  if (posix_spawn(&pid, argv[0], &actions, &signals.attributes, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

child_process::~child_process() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool child_process::running() {
  if (pid_ <= 0 || ended_) return false;
  int status = 0;
  // With WNOHANG waitpid returns 0 at once while the child still runs.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  ended_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

bool child_process::signal(int number) { return pid_ > 0 && !ended_ && kill(pid_, number) == 0; }

int child_process::wait() {
  if (pid_ <= 0) return -1;
  if (!ended_) {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return status_;
}

program_result run_program(const std::vector<std::string> &args, const std::vector<std::string> &environment,
                           const std::string &output_path) {
  program_result result;
  {
    child_process child(args, environment, output_path);
    result.status = child.wait();
  }
  std::ifstream in(output_path, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

}  // namespace kestrin::test

namespace kestrin::test {

int run_into_gone_reader(const std::vector<std::string> &args, const std::vector<std::string> &environment) {
  int ends[2];
  if (args.empty() || pipe(ends) != 0) return -1;
  // Closed before the spawn, so the child inherits no read end either; its writes raise SIGPIPE,
  // or fail with EPIPE where it ignores that signal.
  close(ends[0]);  // the reader is gone before the first line
  std::vector<std::string> argv_texts = args, env_texts = environment_with(environment);
  std::vector<char *> argv = pointers(argv_texts), envp = pointers(env_texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  pid_t pid = 0;
  const default_signals signals;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, &signals.attributes, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  int status = 0;
  if (!spawned || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kestrin::test
