// Driving the launcher's loop from inside it: a games host that counts the calls made to it, and a driver that
// takes every turn of the loop (through its test seam), keeps the loop's clock, runs a script of steps whenever
// the home has settled, pushes inputs as SDL delivers them (keys, a virtual gamepad, mouse clicks, touch taps)
// and finds on screen where the home's layout puts what a step aims at.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/home_run.h"
#include "launcher/home_nav.h"
#include "launcher/home_scene.h"
#include "platform/sdl_test_kit.h"
#include "support/fake_games_host.h"

namespace kestrin::test::home_run {

// ---------------------------------------------------------------------------------------------------------
// A games host counting its calls

struct counting_host {
  kestrin_home_host table{};
  games_case files = games_case::ten_mods;
  kestrin_home_host files_host{};
  int refresh = 0, drop = 0, store = 0, choose[3] = {}, file_chosen = 0, open_folder = 0, choose_save = 0,
      save_chosen = 0, replace_save = 0, read_mods = 0, open_mods = 0;
  std::vector<int32_t> starts;          // the commands of the starts, in order
  std::vector<std::string> chosen;      // the paths file_chosen got
  int32_t last_state = -1;              // the state of the last answer
  int answers_come = 1;                 // what the choose operations answer
  int32_t drop_hero = -1;               // the hero a drop selects
  std::function<void(counting_host &, int32_t kind)> on_choose;  // after a choose operation answered 1
  std::function<int(counting_host &, SDL_Window *, SDL_Renderer *)> on_start;  // the start's result; none: 0
  std::string toast = "ROM set";        // the message of file_chosen, drop and the folders

  counting_host() {
    files_host = fake_games_host(&files);
    table.context = this;
    table.refresh = [](void *c, kestrin_home *home, SDL_Window *window) {
      auto *h = static_cast<counting_host *>(c);
      ++h->refresh;
      h->files_host.refresh(h->files_host.context, home, window);
    };
    table.drop = [](void *c, const char *, int32_t, char *message, size_t size) -> int32_t {
      auto *h = static_cast<counting_host *>(c);
      ++h->drop;
      std::snprintf(message, size, "%s", h->toast.c_str());
      return h->drop_hero;
    };
    table.store = [](void *c, kestrin_home *, char *, size_t) {
      ++static_cast<counting_host *>(c)->store;
      return 1;
    };
    table.choose_rom = [](void *c, int32_t, SDL_Window *) { return static_cast<counting_host *>(c)->chose(0); };
    table.choose_patch = [](void *c, int32_t, SDL_Window *) { return static_cast<counting_host *>(c)->chose(1); };
    table.choose_eu_rom = [](void *c, int32_t, SDL_Window *) { return static_cast<counting_host *>(c)->chose(2); };
    table.file_chosen = [](void *c, int32_t, int32_t, int32_t state, const char *path, int, char *message,
                           size_t size) {
      auto *h = static_cast<counting_host *>(c);
      ++h->file_chosen;
      h->last_state = state;
      h->chosen.emplace_back(path);
      if (state == 0) std::snprintf(message, size, "%s", h->toast.c_str());
    };
    table.open_folder = [](void *c, int32_t, char *message, size_t size) {
      auto *h = static_cast<counting_host *>(c);
      ++h->open_folder;
      std::snprintf(message, size, "%s", h->toast.c_str());
    };
    table.choose_save = [](void *c, int32_t, int32_t kind, SDL_Window *) {
      auto *h = static_cast<counting_host *>(c);
      ++h->choose_save;
      if (h->answers_come != 0 && h->on_choose) h->on_choose(*h, kind);
      return h->answers_come;
    };
    table.save_chosen = [](void *c, int32_t, int32_t, int32_t state, const char *, kestrin_home *) {
      auto *h = static_cast<counting_host *>(c);
      ++h->save_chosen;
      h->last_state = state;
    };
    table.replace_save = [](void *c, int32_t, kestrin_home *) { ++static_cast<counting_host *>(c)->replace_save; };
    table.read_mods = [](void *c, kestrin_home *) { ++static_cast<counting_host *>(c)->read_mods; };
    table.open_mods = [](void *c, char *message, size_t size) {
      auto *h = static_cast<counting_host *>(c);
      ++h->open_mods;
      std::snprintf(message, size, "%s", h->toast.c_str());
    };
    table.start = [](void *c, int32_t command, kestrin_home *, SDL_Window *window, SDL_Renderer *renderer,
                     kestrin_ui_draw *, char *message, size_t size, int32_t *slow) {
      auto *h = static_cast<counting_host *>(c);
      h->starts.push_back(command);
      if (size > 0) message[0] = '\0';
      *slow = 0;
      return h->on_start ? h->on_start(*h, window, renderer) : 0;
    };
  }
  counting_host(const counting_host &) = delete;
  counting_host &operator=(const counting_host &) = delete;

  int chose(int32_t kind) {
    ++choose[kind];
    if (answers_come != 0 && on_choose) on_choose(*this, kind);
    return answers_come;
  }
};

// ---------------------------------------------------------------------------------------------------------
// The driver

// A step of a script, run on the loop's turn once the home has settled (nothing to redraw, nothing moving). It
// may push inputs or check what the earlier steps did; it answers true when it is done, false to be run again at
// the next settled turn.
using step = std::function<bool(kestrin_home_loop *)>;

class loop_driver {
 public:
  // fake_clock: the loop's clock is this driver's, which jumps a second whenever the home moves, so that every
  // tween has settled by the next frame; otherwise the loop keeps SDL's clock.
  explicit loop_driver(bool fake_clock = true) : fake_(fake_clock) {
    sdl_test::headless_drivers();
    if (fake_) kestrin_home_run_test_clock([](void *u) { return static_cast<loop_driver *>(u)->now; }, this);
    kestrin_home_run_test_turn(
        [](void *u, kestrin_home_loop *loop, int presented) { static_cast<loop_driver *>(u)->turn(loop, presented); },
        this);
  }
  ~loop_driver() {
    kestrin_home_run_test_clock(nullptr, nullptr);
    kestrin_home_run_test_turn(nullptr, nullptr);
  }
  loop_driver(const loop_driver &) = delete;
  loop_driver &operator=(const loop_driver &) = delete;

  // Runs the launcher through the script, then quits it (unless told to leave it idling: the test then quits it);
  // the launcher's result.
  int run(const kestrin_home_host *host, std::vector<step> script, int32_t width = 1280, int32_t height = 720) {
    script_ = std::move(script);
    width_ = width;
    height_ = height;
    const int result = kestrin_home_run(host, &width_, &height_);
    EXPECT_FALSE(timed_out_) << "the script did not end in time, at step " << next_;
    return result;
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  double now = 1.0e6;  // the fake clock, ms
  // Called on every turn before the script (the live state and whether the turn presented).
  std::function<void(kestrin_home_loop *, int)> on_turn;
  uint32_t presents = 0;
  bool finished() const { return next_ >= script_.size(); }
  bool quit_at_end = true;
  // Whether the fake clock jumps a second past anything that moves (else only on_turn moves it).
  void keep_pace() { jump_ = false; }

 private:
  static Uint32 watchdog(void *user, SDL_TimerID, Uint32) {
    static_cast<loop_driver *>(user)->timed_out_ = true;
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    return 0;
  }

  void turn(kestrin_home_loop *loop, int presented) {
    if (timer_ == 0) timer_ = SDL_AddTimer(120000, watchdog, this);
    presents += presented > 0 ? 1u : 0u;
    if (on_turn) on_turn(loop, presented);
    if (loop->animating != 0 && fake_ && jump_) now += 1000.0;
    if (loop->dirty != 0 || loop->animating != 0 || done_ || SDL_HasEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST)) return;
    while (next_ < script_.size()) {
      if (!script_[next_](loop)) {
        if (!SDL_HasEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST)) wake();
        return;
      }
      ++next_;
      if (SDL_HasEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST)) return;
    }
    done_ = true;
    if (!quit_at_end) return;
    if (timer_ != 0) SDL_RemoveTimer(timer_);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
  }

 public:
  // An event of no meaning to the launcher, so that it takes another turn.
  static void wake() {
    SDL_Event e{};
    e.type = SDL_EVENT_USER + 0x7000;
    SDL_PushEvent(&e);
  }

 private:
  bool fake_;
  bool jump_ = true;
  std::vector<step> script_;
  size_t next_ = 0;
  bool done_ = false, timed_out_ = false;
  SDL_TimerID timer_ = 0;
  int32_t width_ = 0, height_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Inputs

enum class input { keys, pad, mouse, touch };

inline const char *input_name(input i) {
  switch (i) {
    case input::keys:
      return "Keys";
    case input::pad:
      return "Gamepad";
    case input::mouse:
      return "MouseClicks";
    case input::touch:
      return "TouchTaps";
  }
  return "?";
}

// A key pressed and released as SDL delivers it.
inline void press_key(SDL_Keycode key) {
  sdl_test::push_key(key, true);
  sdl_test::push_key(key, false);
}

// The key and the gamepad button of each home action (0 up, 1 down, 2 left, 3 right, 4 ok, 5 back).
inline constexpr SDL_Keycode action_keys[6] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RETURN, SDLK_ESCAPE};
inline constexpr SDL_GamepadButton action_buttons[6] = {
    SDL_GAMEPAD_BUTTON_DPAD_UP,   SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_BUTTON_DPAD_LEFT,
    SDL_GAMEPAD_BUTTON_DPAD_RIGHT, SDL_GAMEPAD_BUTTON_SOUTH,    SDL_GAMEPAD_BUTTON_EAST};

// Where a scene point of the home lies in the window's coordinates.
inline SDL_FPoint window_point(const kestrin_home_loop *loop, float sx, float sy) {
  int ow = 0, oh = 0, ww = 0, wh = 0;
  SDL_GetCurrentRenderOutputSize(loop->renderer, &ow, &oh);
  SDL_GetWindowSize(loop->window, &ww, &wh);
  const float px = loop->draw->origin_x + sx * loop->draw->scale;
  const float py = loop->draw->origin_y + sy * loop->draw->scale;
  return {ow > 0 ? px * static_cast<float>(ww) / static_cast<float>(ow) : px,
          oh > 0 ? py * static_cast<float>(wh) / static_cast<float>(oh) : py};
}

inline void push_mouse_motion(SDL_FPoint at, SDL_MouseID mouse) {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.which = mouse;
  e.motion.x = at.x;
  e.motion.y = at.y;
  SDL_PushEvent(&e);
}

inline void push_mouse_button(SDL_FPoint at, SDL_MouseID mouse, bool down) {
  SDL_Event b{};
  b.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  b.button.which = mouse;
  b.button.button = SDL_BUTTON_LEFT;
  b.button.down = down;
  b.button.clicks = 1;
  b.button.x = at.x;
  b.button.y = at.y;
  SDL_PushEvent(&b);
}

// A left click at window coordinates, as SDL delivers one from a mouse.
inline void push_click(SDL_FPoint at, SDL_MouseID mouse = 1) {
  push_mouse_motion(at, mouse);
  push_mouse_button(at, mouse, true);
  push_mouse_button(at, mouse, false);
}

inline void push_finger(SDL_EventType type, SDL_FPoint at, int ww, int wh) {
  SDL_Event f{};
  f.type = type;
  f.tfinger.touchID = 1;
  f.tfinger.fingerID = 1;
  f.tfinger.x = at.x / static_cast<float>(ww);
  f.tfinger.y = at.y / static_cast<float>(wh);
  f.tfinger.pressure = type == SDL_EVENT_FINGER_UP ? 0.0f : 1.0f;
  SDL_PushEvent(&f);
}

// A tap as SDL delivers one: its synthesis of the mouse (motion and press, with SDL_TOUCH_MOUSEID as their mouse)
// ahead of the finger's down event, the mouse's release ahead of the finger's up event.
inline void push_tap(SDL_Window *window, SDL_FPoint at) {
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window, &ww, &wh);
  push_mouse_motion(at, SDL_TOUCH_MOUSEID);
  for (const bool down : {true, false}) {
    push_mouse_button(at, SDL_TOUCH_MOUSEID, down);
    push_finger(down ? SDL_EVENT_FINGER_DOWN : SDL_EVENT_FINGER_UP, at, ww, wh);
  }
}

// ---------------------------------------------------------------------------------------------------------
// The layout on screen

// The scene points that hit what is aimed at: their bounds and the one nearest to the bounds' centre.
struct spot {
  bool found = false;
  float x = 0, y = 0;                            // scene units
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;  // scene units
};

// Finds what a hit matches: a point matching `near` (the row of a chip, say; none: `match` itself) on vertical
// lines across the scene, then the points matching `match` on the line across it, then their height on the
// line down through their middle. A page's hit test lays the whole page out, so the search tries few points.
inline spot find_spot(const kestrin_home *home, const std::function<bool(const kestrin_home_hit &)> &match,
                      const std::function<bool(const kestrin_home_hit &)> &near = nullptr) {
  spot s;
  const auto &rough = near ? near : match;
  const float width = home->design == 1 ? 1440.0f : 1920.0f;
  const auto at = [home](float x, float y) { return kestrin_ui_home_hit(home, x, y); };
  float fx = -1.0f, fy = -1.0f;
  for (const float fraction : {0.5f, 0.7f, 0.3f, 0.85f, 0.15f, 0.6f, 0.4f, 0.95f, 0.05f, 0.77f, 0.23f, 0.9f, 0.1f, 0.01f, 0.99f}) {
    for (float y = 2.0f; y < 1080.0f && fy < 0.0f; y += 8.0f)
      if (rough(at(width * fraction, y))) {
        fx = width * fraction;
        fy = y;
      }
    if (fy >= 0.0f) break;
  }
  if (fy < 0.0f) return s;
  float top = fy, bottom = fy;
  while (top > 1.0f && rough(at(fx, top - 2.0f))) top -= 2.0f;
  while (bottom < 1079.0f && rough(at(fx, bottom + 2.0f))) bottom += 2.0f;
  // Across the middle of that band first, then further out.
  float y = (top + bottom) / 2;
  for (float offset = 0.0f; s.right < s.left && offset <= (bottom - top) / 2 + 2.0f; offset += 4.0f)
    for (const float sign : {1.0f, -1.0f}) {
      if (s.right >= s.left) break;
      y = (top + bottom) / 2 + sign * offset;
      for (float x = 1.0f; x < width; x += 8.0f)
        if (match(at(x, y))) {
          s.left = std::min(s.left, x);
          s.right = std::max(s.right, x);
        }
    }
  if (s.right < s.left) return s;
  const float middle = (s.left + s.right) / 2;
  s.x = match(at(middle, y)) ? middle : s.left;
  s.y = y;
  s.top = s.bottom = y;
  while (s.top > 1.0f && match(at(s.x, s.top - 2.0f))) s.top -= 2.0f;
  while (s.bottom < 1079.0f && match(at(s.x, s.bottom + 2.0f))) s.bottom += 2.0f;
  s.found = true;
  return s;
}

// The window's picture as the renderer holds it.
struct picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

inline picture read_back(const kestrin_home_loop *loop) {
  picture p;
  p.pixels = sdl_test::read_output(loop->renderer, &p.width, &p.height);
  return p;
}

// Pixels that differ between two pictures inside a scene box (the whole picture when they differ in size).
inline int changed_pixels(const kestrin_home_loop *loop, const picture &a, const picture &b, float left, float top,
                          float right, float bottom) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return -1;
  const float s = loop->draw->scale, ox = loop->draw->origin_x, oy = loop->draw->origin_y;
  const int x0 = std::max(0, static_cast<int>(std::floor(ox + left * s)));
  const int y0 = std::max(0, static_cast<int>(std::floor(oy + top * s)));
  const int x1 = std::min(a.width, static_cast<int>(std::ceil(ox + right * s)));
  const int y1 = std::min(a.height, static_cast<int>(std::ceil(oy + bottom * s)));
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (a.pixels[static_cast<size_t>(y) * a.width + x] != b.pixels[static_cast<size_t>(y) * b.width + x]) ++count;
  return count;
}

}  // namespace kestrin::test::home_run
