// A private Xvfb server for tests that open a real X11 window, and the screen read back with xwd.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrin::test {

// The program's path on PATH, or empty.
std::string find_program(const char *name);

// One Xvfb server (a screen of 1024x768x24 unless another is given) on a display it picks itself (-displayfd:
// no race with other tests starting servers), stopped by its own pid on destruction.
class xvfb_server {
 public:
  explicit xvfb_server(const std::string &program, const std::string &screen = "1024x768x24");
  ~xvfb_server();
  xvfb_server(const xvfb_server &) = delete;
  xvfb_server &operator=(const xvfb_server &) = delete;
  bool running() const { return pid_ > 0 && !display_.empty(); }
  const std::string &display() const { return display_; }
  // Ends the server now (its clients lose their display); the destructor then does nothing.
  void stop();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A server whose display SDL's X11 driver is pointed at (SDL_VIDEO_DRIVER and DISPLAY) for as long as it
// lives; the variables' old values come back at its end. Quit SDL before it ends.
class xvfb_display {
 public:
  explicit xvfb_display(const std::string &program, const std::string &screen = "1024x768x24");
  ~xvfb_display();
  xvfb_display(const xvfb_display &) = delete;
  xvfb_display &operator=(const xvfb_display &) = delete;
  bool running() const { return server_.running(); }
  const std::string &display() const { return server_.display(); }

 private:
  xvfb_server server_;
  std::string saved_driver_, saved_display_;
};

// A ZPixmap XWD file: 32-bit pixels decoded through its colour masks to 0x00RRGGBB.
struct xwd_image {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t operator()(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool read_xwd(const std::string &path, xwd_image *out);
// Pixels that differ between two shots of the same size; -1 for shots of different sizes.
long differing_pixels(const xwd_image &a, const xwd_image &b);
// The window of that name on the display, read back through xwd.
bool shoot_window(const std::string &display, const std::string &name, xwd_image *out);

// The variables go both into the process environment (Xlib reads DISPLAY there) and into SDL's own copy,
// which SDL takes once and does not re-read. An empty value removes the variable.
void set_variable(const char *name, const std::string &value);
std::string variable(const char *name);

}  // namespace kestrin::test
