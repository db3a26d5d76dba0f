// A real X11 window under a private Xvfb server: the presented picture is read back from the screen with
// xwd. Skipped only when Xvfb is not installed.
#include "platform/sdl_backend.h"

#include "sdl_test_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace sdl_test;

namespace {

std::string find_program(const char *name) {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// One Xvfb server on a display it picks itself (-displayfd: no race with other tests starting servers),
// stopped by its own pid on destruction.
class xvfb_server {
 public:
  explicit xvfb_server(const std::string &program) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {program,   "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                     "-screen", "0",          "1024x768x24"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed) {
      close(fds[0]);
      return;
    }
    pid_ = pid;
    std::string number = read_line(fds[0], 10000);
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~xvfb_server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  xvfb_server(const xvfb_server &) = delete;
  xvfb_server &operator=(const xvfb_server &) = delete;
  bool running() const { return pid_ > 0 && !display_.empty(); }
  const std::string &display() const { return display_; }

 private:
  // The digits the server writes once it accepts connections; empty after timeout_ms or at its end.
  static std::string read_line(int fd, int timeout_ms) {
    std::string text;
    char c = 0;
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0 || read(fd, &c, 1) != 1) return {};
      if (c == '\n') return text;
      if (c < '0' || c > '9' || text.size() > 6) return {};
      text += c;
    }
  }
  pid_t pid_ = -1;
  std::string display_;
};

// A ZPixmap XWD file: 32-bit pixels decoded through its colour masks to 0x00RRGGBB.
struct xwd_image {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t operator()(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

uint32_t big_endian(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

uint32_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = __builtin_ctz(mask);
  return ((pixel & mask) >> shift) & 0xFF;
}

bool read_xwd(const std::string &path, xwd_image *out) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (b.size() < 100) return false;
  uint32_t header_size = big_endian(b, 0), format = big_endian(b, 8), width = big_endian(b, 16),
           height = big_endian(b, 20), byte_order = big_endian(b, 28), bits = big_endian(b, 44),
           line = big_endian(b, 48), red = big_endian(b, 56), green = big_endian(b, 60), blue = big_endian(b, 64),
           colours = big_endian(b, 76);
  if (format != 2 || bits != 32 || width == 0 || height == 0) return false;
  uint64_t start = uint64_t{header_size} + uint64_t{colours} * 12;
  if (start + uint64_t{line} * height > b.size() || line < width * 4) return false;
  out->width = width;
  out->height = height;
  out->pixels.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      size_t at = static_cast<size_t>(start + uint64_t{y} * line + uint64_t{x} * 4);
      uint32_t p = byte_order == 0 ? uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
                                         uint32_t{b[at + 3]} << 24
                                   : big_endian(b, at);
      out->pixels[static_cast<size_t>(y) * width + x] =
          channel(p, red) << 16 | channel(p, green) << 8 | channel(p, blue);
    }
  }
  return true;
}

// The variables go both into the process environment (Xlib reads DISPLAY there) and into SDL's own copy,
// which SDL takes once and does not re-read.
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
  return value ? value : "";
}

class SdlXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string program = find_program("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    keep_system_libraries();
    server_ = std::make_unique<xvfb_server>(program);
    ASSERT_TRUE(server_->running()) << "Xvfb did not start";
    saved_driver_ = variable("SDL_VIDEO_DRIVER");
    saved_display_ = variable("DISPLAY");
    set_variable("SDL_VIDEO_DRIVER", "x11");
    set_variable("DISPLAY", server_->display());
    silent_audio();
  }
  void TearDown() override {
    SDL_Quit();
    if (!server_) return;
    set_variable("SDL_VIDEO_DRIVER", saved_driver_);
    set_variable("DISPLAY", saved_display_);
    server_.reset();
  }
  std::unique_ptr<xvfb_server> server_;
  std::string saved_driver_, saved_display_;
};

// Four quadrants of distinct colours with a white pixel at the top left.
std::vector<uint32_t> quadrants() {
  std::vector<uint32_t> pixels(160 * 144);
  for (uint32_t y = 0; y < 144; ++y) {
    for (uint32_t x = 0; x < 160; ++x) {
      uint32_t colour = y < 72 ? (x < 80 ? 0xFFC02010u : 0xFF10C020u) : (x < 80 ? 0xFF2010C0u : 0xFFC0C000u);
      pixels[y * 160 + x] = colour;
    }
  }
  pixels[0] = 0xFFFFFFFFu;
  return pixels;
}

// Presents the frame a few times and reads the window back from the screen.
bool present_and_shoot(const kestrin_backend &backend, const kestrin_backend_frame &f, const std::string &display,
                       xwd_image *image) {
  for (int i = 0; i < 10; ++i) {
    drain(backend);
    if (!backend.present_frame(backend.context, &f)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string shot = "/tmp/kestrin-xvfb-" + std::to_string(getpid()) + ".xwd";
  std::string command = "xwd -silent -display " + display + " -name 'The Kestrin Project' -out " + shot;
  bool ok = std::system(command.c_str()) == 0 && read_xwd(shot, image);
  std::remove(shot.c_str());
  return ok;
}

TEST_F(SdlXvfb, PresentedFrameReachesTheScreen) {
  kestrin_sdl_config config{};
  config.window_scale = 2;
  kestrin_backend backend{};
  ASSERT_EQ(kestrin_sdl_backend_init(&backend, &config), 1);
  ASSERT_EQ(backend.start(backend.context, 160, 144, 48000, 0), 1) << SDL_GetError();
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  std::vector<uint32_t> pixels = quadrants();
  kestrin_backend_frame f{};
  f.pixels = pixels.data();
  f.width = 160;
  f.height = 144;
  f.pitch = 640;
  SDL_Window *window = context(backend)->window;
  SDL_ShowWindow(window);
  SDL_SyncWindow(window);

  xwd_image image;
  ASSERT_TRUE(present_and_shoot(backend, f, server_->display(), &image));
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 288u);
  EXPECT_EQ(image(0, 0), 0xFFFFFFu);
  EXPECT_EQ(image(1, 1), 0xFFFFFFu);  // one picture pixel is 2 x 2 screen pixels
  EXPECT_EQ(image(2, 2), 0xC02010u);
  EXPECT_EQ(image(100, 100), 0xC02010u);
  EXPECT_EQ(image(220, 100), 0x10C020u);
  EXPECT_EQ(image(100, 200), 0x2010C0u);
  EXPECT_EQ(image(319, 287), 0xC0C000u);
  EXPECT_EQ(image(159, 143), 0xC02010u);  // the quadrants meet exactly at the picture's centre
  EXPECT_EQ(image(160, 144), 0xC0C000u);

  // A 128-wide crop at scale 2 is 256 pixels wide, centred with 32 black pixels each side.
  f.crop = {16, 0, 128, 144};
  ASSERT_TRUE(present_and_shoot(backend, f, server_->display(), &image));
  EXPECT_EQ(image(31, 100), 0u);
  EXPECT_EQ(image(32, 100), 0xC02010u);
  EXPECT_EQ(image(159, 100), 0xC02010u);
  EXPECT_EQ(image(160, 100), 0x10C020u);
  EXPECT_EQ(image(287, 100), 0x10C020u);
  EXPECT_EQ(image(288, 100), 0u);
  backend.stop(backend.context);
  kestrin_sdl_backend_release(&backend);
}

TEST_F(SdlXvfb, PlaceWindowKeepsEdgesInsideTheUsableBounds) {
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *window = SDL_CreateWindow("place", 200, 100, 0);
  ASSERT_NE(window, nullptr);
  SDL_SyncWindow(window);
  SDL_Rect usable{};
  ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(window), &usable));
  struct place_case {
    int cx, cy, x, y;
  };
  const place_case cases[] = {
      {usable.x + 300, usable.y + 200, usable.x + 200, usable.y + 150},
      {usable.x - 1000, usable.y - 1000, usable.x, usable.y},
      {usable.x + usable.w + 1000, usable.y + usable.h + 1000, usable.x + usable.w - 200, usable.y + usable.h - 100},
  };
  for (const place_case &c : cases) {
    kestrin_sdl_place_window(window, c.cx, c.cy);
    SDL_SyncWindow(window);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    EXPECT_EQ(x, c.x) << c.cx;
    EXPECT_EQ(y, c.y) << c.cy;
  }
  // A window larger than the usable bounds keeps its left and upper edges inside.
  SDL_SetWindowSize(window, usable.w + 300, usable.h + 300);
  SDL_SyncWindow(window);
  kestrin_sdl_place_window(window, usable.x + usable.w / 2, usable.y + usable.h / 2);
  SDL_SyncWindow(window);
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  EXPECT_EQ(x, usable.x);
  EXPECT_EQ(y, usable.y);
  SDL_DestroyWindow(window);
}

TEST_F(SdlXvfb, ScreenQueries) {
  int w = 0, h = 0;
  ASSERT_EQ(kestrin_sdl_screen_size(nullptr, &w, &h), 1);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_EQ(kestrin_sdl_screen_4_3(nullptr), 1);
  EXPECT_FLOAT_EQ(kestrin_sdl_pixel_ratio(nullptr), 1.0f);
}

}  // namespace
