/*
 * Runs an X server as a child process, learns its display number through a pipe, and reads windows
 * back through the xwd program and a temporary file. xvfb_display adds the environment: it saves
 * two variables, points them at the new display, and restores them before its server member is
 * destroyed. These variables belong to the whole process, so SDL's video must start after the
 * xvfb_display exists.
 */
#include "support/xvfb.h"

#include <SDL3/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

extern char **environ;

namespace kestrin::test {
namespace {

// The digits the server writes once it accepts connections; empty after timeout_ms or at its end.
std::string read_line(int fd, int timeout_ms) {
  std::string text;
  char c = 0;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // A read of 0 bytes means the server ended and closed its side of the pipe.
    if (poll(&p, 1, timeout_ms) <= 0 || read(fd, &c, 1) != 1) return {};
    if (c == '\n') return text;
    if (c < '0' || c > '9' || text.size() > 6) return {};
    text += c;
  }
}

uint32_t big_endian(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

uint32_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  // Shifts by the mask's lowest set bit: pixel 0x123456 with mask 0xFF0000 gives 0x12. The count
  // is undefined for 0, hence the test above.
  int shift = __builtin_ctz(mask);
  return ((pixel & mask) >> shift) & 0xFF;
}

}  // namespace

xvfb_server::xvfb_server(const std::string &program, const std::string &screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps only the write end, under the same number that is passed after -displayfd.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {program, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                                   "0",     screen};
  std::vector<char *> argv;
  // These pointers lead into args, so args must stay unchanged until the spawn is done.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed before reading; otherwise a server that dies
  // early would give no end of file, and the read would wait out its timeout.
  close(fds[1]);
  if (failed) {
    close(fds[0]);
    return;
  }
  // Stored before the display number is known, so the destructor also ends a server that never
  // reported one.
  pid_ = pid;
  std::string number = read_line(fds[0], 10000);
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

xvfb_server::~xvfb_server() { stop(); }

void xvfb_server::stop() {
  // The test matters because kill with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting collects the child, so it does not remain as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

std::string find_program(const char *name) {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // After the last directory, start becomes size + 1, which ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

bool read_xwd(const std::string &path, xwd_image *out) {
  const std::vector<uint8_t> b = read_bytes(path);
  // 100 bytes is the fixed part of an XWD header, and the fields read below lie within it.
  if (b.size() < 100) return false;
  uint32_t header_size = big_endian(b, 0), format = big_endian(b, 8), width = big_endian(b, 16),
           height = big_endian(b, 20), byte_order = big_endian(b, 28), bits = big_endian(b, 44),
           line = big_endian(b, 48), red = big_endian(b, 56), green = big_endian(b, 60), blue = big_endian(b, 64),
           colours = big_endian(b, 76);
  if (format != 2 || bits != 32 || width == 0 || height == 0) return false;
  // The pixels follow the header and 12 bytes per colour map entry: header size 107 with 256
  // colours puts them at 3179.
  uint64_t start = uint64_t{header_size} + uint64_t{colours} * 12;
  // A row may be longer than width * 4 through padding, so rows are located by line.
  if (start + uint64_t{line} * height > b.size() || line < width * 4) return false;
  out->width = width;
  out->height = height;
  out->pixels.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      size_t at = static_cast<size_t>(start + uint64_t{y} * line + uint64_t{x} * 4);
      // byte_order applies to the pixels only; the header fields are read as big-endian either
      // way.
      uint32_t p = byte_order == 0 ? uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
                                         uint32_t{b[at + 3]} << 24
                                   : big_endian(b, at);
      out->pixels[static_cast<size_t>(y) * width + x] =
          channel(p, red) << 16 | channel(p, green) << 8 | channel(p, blue);
    }
  }
  return true;
}

long differing_pixels(const xwd_image &a, const xwd_image &b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return count;
}

void set_variable(const char *name, const std::string &value) {
  if (value.empty()) {
    unsetenv(name);
    SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name);
  } else {
    setenv(name, value.c_str(), 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value.c_str(), true);
  }
}

std::string variable(const char *name) {
  const char *value = std::getenv(name);
  // An unset and an empty variable both read as "", so restoring either one through set_variable
  // removes it.
  return value ? value : "";
}

xvfb_display::xvfb_display(const std::string &program, const std::string &screen) : server_(program, screen) {
  if (!server_.running()) return;
  saved_driver_ = variable("SDL_VIDEO_DRIVER");
  saved_display_ = variable("DISPLAY");
  set_variable("SDL_VIDEO_DRIVER", "x11");
  set_variable("DISPLAY", server_.display());
}

xvfb_display::~xvfb_display() {
  // Without a running server the constructor changed nothing, so there is nothing to restore.
  if (!server_.running()) return;
  set_variable("SDL_VIDEO_DRIVER", saved_driver_);
  set_variable("DISPLAY", saved_display_);
}

bool shoot_window(const std::string &display, const std::string &name, xwd_image *out) {
  // The process id keeps test processes running side by side from sharing a file.
  const std::string shot = "/tmp/kestrin-xvfb-" + std::to_string(getpid()) + ".xwd";
  const std::string command = "xwd -silent -display " + display + " -name '" + name + "' -out " + shot;
  // The file is read only if xwd succeeded, but it is removed either way.
  const bool ok = std::system(command.c_str()) == 0 && read_xwd(shot, out);
  std::remove(shot.c_str());
  return ok;
}

}  // namespace kestrin::test
