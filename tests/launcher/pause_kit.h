// What the pause menu's tests share: a window with its renderer, draw context and a test picture; a fake game
// session (the callbacks record and a games host table whose store the session follows); events pushed as SDL
// delivers them; and the window point of a scene point as the pause menu draws it.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "launcher/pause.h"
#include "pages/home_layout.h"
#include "launcher/home_nav.h"
#include "launcher/home_scene.h"
#include "ui/ui_layout.h"
#include "platform/sdl_test_kit.h"

namespace pause_kit {

inline constexpr int kPictureWidth = 160, kPictureHeight = 144;

// The test picture: 16-pixel squares of two colours, one pair of channels rising across and down.
inline uint32_t picture_pixel(int x, int y) {
  const uint32_t r = static_cast<uint32_t>(x * 255 / kPictureWidth), g = static_cast<uint32_t>(y * 255 / kPictureHeight);
  return 0xFF000000u | r << 16 | g << 8 | (((x / 16 + y / 16) % 2) != 0 ? 0xC0u : 0x30u);
}

inline SDL_Texture *make_picture(SDL_Renderer *renderer) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kPictureWidth) * kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) pixels[static_cast<size_t>(y) * kPictureWidth + x] = picture_pixel(x, y);
  SDL_Texture *texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kPictureWidth, kPictureHeight);
  if (texture == nullptr) return nullptr;
  SDL_UpdateTexture(texture, nullptr, pixels.data(), kPictureWidth * 4);
  SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
  return texture;
}

// Channels of a 0x00RRGGBB pixel read back: its red, and the sum of its three channels.
inline int red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
inline int brightness(uint32_t c) { return red(c) + static_cast<int>(c >> 8 & 0xFF) + static_cast<int>(c & 0xFF); }

// The red channel of a pixel `under` the menu's veil, (6, 6, 9) from alpha 158 at the output's left edge to 230 at
// its right, at output column x of an output `width` pixels wide.
inline int veiled_red(int under, float x, float width) {
  const float alpha = 158.0f + 72.0f * x / width;
  return static_cast<int>((6.0f * alpha + static_cast<float>(under) * (255.0f - alpha)) / 255.0f);
}

// Gives the game's renderer a presentation and drawing state of its own (160x144 at whole scales, a clip, additive
// blending, a translucent red) for the pause menu to put back.
inline void dress_renderer(SDL_Renderer *r) {
  kestrin_sdl_logical_presentation(r, 160, 144, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
  const SDL_Rect clip{4, 4, 20, 20};
  SDL_SetRenderClipRect(r, &clip);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_ADD);
  SDL_SetRenderDrawColor(r, 200, 10, 10, 100);
}

// The renderer as the pause menu leaves it: the game's presentation, no clip, no blending, opaque black.
inline void expect_given_back(SDL_Renderer *r) {
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(r, &w, &h, &mode);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 144);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
  EXPECT_FALSE(SDL_RenderClipEnabled(r));
  SDL_BlendMode blend = SDL_BLENDMODE_ADD;
  SDL_GetRenderDrawBlendMode(r, &blend);
  EXPECT_EQ(blend, SDL_BLENDMODE_NONE);
  Uint8 c[4] = {1, 1, 1, 1};
  SDL_GetRenderDrawColor(r, &c[0], &c[1], &c[2], &c[3]);
  EXPECT_EQ(c[0] + c[1] + c[2], 0);
  EXPECT_EQ(c[3], 255);
}

// How a window is made: plainly, or as the launcher opens its own (its platform flags, resizable, its renderer).
enum class window_kind { plain, launcher };

// A window (offscreen, unless the environment names a video driver) with SDL's software renderer, a draw context
// and the test picture; SDL quits with it.
struct window {
  SDL_Window *sdl = nullptr;
  SDL_Renderer *renderer = nullptr;
  kestrin_ui_draw *draw = nullptr;
  SDL_Texture *picture = nullptr;

  window(int width, int height, const char *title = "The Kestrin Project", window_kind kind = window_kind::plain) {
    sdl_test::headless_drivers();
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) return;
    if (kind == window_kind::launcher) {
      sdl = kestrin_sdl_create_window(width, height, kestrin_sdl_window_flags() | SDL_WINDOW_RESIZABLE);
      if (sdl != nullptr) renderer = kestrin_sdl_create_renderer(sdl, 1);
    } else {
      sdl = SDL_CreateWindow(title, width, height, 0);
      if (sdl != nullptr) renderer = SDL_CreateRenderer(sdl, SDL_SOFTWARE_RENDERER);
    }
    if (renderer != nullptr) draw = kestrin_ui_draw_create(renderer);
    if (draw != nullptr) picture = make_picture(renderer);
  }
  ~window() {
    if (picture != nullptr) SDL_DestroyTexture(picture);
    kestrin_ui_draw_destroy(draw);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (sdl != nullptr) SDL_DestroyWindow(sdl);
    SDL_Quit();
  }
  window(const window &) = delete;
  window &operator=(const window &) = delete;
  bool ok() const { return picture != nullptr; }
};

// A game session as the pause menu sees it, and the games host whose store it follows (the screen margin stored
// is the one the session then answers).
// The toast the fake game's store answers with when it cannot write the settings.
inline constexpr char unwritten_toast[] =
    "This choice lasts this run only: settings.txt could not be written: Read-only file system.";

struct fake_game {
  kestrin_pause_callbacks callbacks{};
  kestrin_home_host host{};
  SDL_Texture *picture = nullptr;
  // What the operations answer.
  bool save_ok = true, load_ok = true;
  std::string refusal = "cannot save now: a mod is talking";
  std::vector<std::string> times;  // the state time of each call, the last repeated; none: no savestate
  std::function<void(int32_t)> on_window;
  // Run one by one, each as the menu draws its next frame (the game image is drawn): events pushed so, one group
  // a frame, are each seen drawn before the next.
  std::deque<std::function<void()>> steps;
  // What they were asked.
  int saves = 0, loads = 0, state_times = 0, settings_changes = 0, cheats_changes = 0, windows = 0, images = 0;
  int refreshes = 0, stores = 0;
  int store_answer = 1;  // what the store answers: 0 as when settings.txt cannot be written
  int32_t cheat_bits = -1, window_choice = -1, margin = 0;
  int32_t stored_menu_tip = -100;

  explicit fake_game(SDL_Texture *texture) : picture(texture) {
    callbacks.user = this;
    callbacks.save = [](void *user, char *message, size_t size) -> int32_t {
      auto *g = static_cast<fake_game *>(user);
      ++g->saves;
      if (!g->save_ok) std::snprintf(message, size, "%s", g->refusal.c_str());
      return g->save_ok ? 1 : 0;
    };
    callbacks.load = [](void *user, char *message, size_t size) -> int32_t {
      auto *g = static_cast<fake_game *>(user);
      ++g->loads;
      if (!g->load_ok) std::snprintf(message, size, "%s", g->refusal.c_str());
      return g->load_ok ? 1 : 0;
    };
    callbacks.state_time = [](void *user, char *text, size_t size) {
      auto *g = static_cast<fake_game *>(user);
      const size_t call = static_cast<size_t>(g->state_times++);
      const std::string t = g->times.empty() ? "" : g->times[std::min(call, g->times.size() - 1)];
      std::snprintf(text, size, "%s", t.c_str());
    };
    callbacks.settings_changed = [](void *user) -> int32_t {
      auto *g = static_cast<fake_game *>(user);
      ++g->settings_changes;
      return g->margin;
    };
    callbacks.cheats_changed = [](void *user, int32_t bits) -> int32_t {
      auto *g = static_cast<fake_game *>(user);
      ++g->cheats_changes;
      const bool changed = bits != g->cheat_bits;
      g->cheat_bits = bits;
      return changed ? 1 : 0;
    };
    callbacks.window_chosen = [](void *user, int32_t choice) {
      auto *g = static_cast<fake_game *>(user);
      ++g->windows;
      g->window_choice = choice;
      if (g->on_window) g->on_window(choice);
    };
    callbacks.core_kind = 1;
    callbacks.input_device = 1;
    callbacks.cheat_bits = 0;
    callbacks.cheats_may_change = 1;
    callbacks.game_image = [](void *user, SDL_Renderer *renderer, const SDL_FRect *target) -> int32_t {
      auto *g = static_cast<fake_game *>(user);
      ++g->images;
      if (!g->steps.empty()) {
        const std::function<void()> step = g->steps.front();
        g->steps.pop_front();
        step();
      }
      return SDL_RenderTexture(renderer, g->picture, nullptr, target) ? 1 : 0;
    };
    callbacks.swim_hold_may_change = 1;
    callbacks.item_hotkeys_may_change = 1;
    callbacks.window_choice = -1;
    callbacks.text_speed_may_change = 1;
    callbacks.game_size = [](void *, int32_t *width, int32_t *height) {
      *width = kPictureWidth;
      *height = kPictureHeight;
    };
    callbacks.opened_by_key = 1;
    host.context = this;
    host.refresh = [](void *context, kestrin_home *home, SDL_Window *) {
      ++static_cast<fake_game *>(context)->refreshes;
      for (int game : {0, 1}) {
        home->games[game].ready = 1;
        home->games[game].rom_state = 1;
      }
    };
    host.store = [](void *context, kestrin_home *home, char *message, size_t size) -> int {
      auto *g = static_cast<fake_game *>(context);
      ++g->stores;
      g->margin = home->display.screen_margin;
      g->stored_menu_tip = home->controls.menu_tip;
      if (g->store_answer == 0 && size > 0) std::snprintf(message, size, "%s", unwritten_toast);
      return g->store_answer;
    };
  }
  fake_game(const fake_game &) = delete;
  fake_game &operator=(const fake_game &) = delete;
};

inline void push(const SDL_Event &event) {
  SDL_Event copy = event;
  SDL_PushEvent(&copy);
}

inline void push_keys(std::initializer_list<SDL_Keycode> keys) {
  for (SDL_Keycode key : keys) {
    sdl_test::push_key(key, true);
    sdl_test::push_key(key, false);
  }
}

// The actions as the keys that make them: 0 up, 1 down, 2 left, 3 right, 4 Return, 5 Escape.
inline void push_actions(const std::vector<int> &actions) {
  static constexpr SDL_Keycode keys[6] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RETURN, SDLK_ESCAPE};
  for (int action : actions) push_keys({keys[action]});
}

inline void push_quit() {
  SDL_Event e{};
  e.type = SDL_EVENT_QUIT;
  push(e);
}

// The actions that bring a copy of the model to the predicate: the first ones, then `action` until it holds (at
// most 40 presses); empty when it never does. The last command is written to *command.
inline std::vector<int> actions_to(kestrin_home model, std::vector<int> first, int action,
                                   const std::function<bool(const kestrin_home &)> &done, int32_t *command = nullptr) {
  int32_t last = 0;
  for (int a : first) last = kestrin_home_act(&model, a);
  for (int i = 0; i < 40 && !done(model); ++i) {
    last = kestrin_home_act(&model, action);
    first.push_back(action);
  }
  if (command != nullptr) *command = last;
  return done(model) ? first : std::vector<int>{};
}

// The game's steps: each action on a frame of its own, then the window closed.
inline void step_actions(fake_game *game, const std::vector<int> &actions) {
  for (int action : actions) game->steps.push_back([action] { push_actions({action}); });
  game->steps.push_back(push_quit);
}

// A mouse event; a motion moved the pointer by `moved` pixels across (0: SDL's report of a still pointer, as when
// a window changes under it).
inline void push_mouse(SDL_EventType type, float x, float y, SDL_MouseID which = 1, float moved = 1.0f) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_EVENT_MOUSE_MOTION) {
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = moved;
  } else {
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
  }
  push(e);
}

inline void push_click(float x, float y) {
  push_mouse(SDL_EVENT_MOUSE_MOTION, x, y);
  push_mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y);
  push_mouse(SDL_EVENT_MOUSE_BUTTON_UP, x, y);
}

// A tap as SDL delivers it: the finger's events with the mouse events it makes of them (pushed events do not pass
// through SDL's touch-to-mouse synthesis).
inline void push_tap(float x, float y, float width, float height) {
  sdl_test::push_finger(SDL_EVENT_FINGER_DOWN, 1, x, y, width, height);
  push_mouse(SDL_EVENT_MOUSE_MOTION, x, y, SDL_TOUCH_MOUSEID);
  push_mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y, SDL_TOUCH_MOUSEID);
  sdl_test::push_finger(SDL_EVENT_FINGER_UP, 1, x, y, width, height);
  push_mouse(SDL_EVENT_MOUSE_BUTTON_UP, x, y, SDL_TOUCH_MOUSEID);
}

// The output pixel of a scene point as the last frame placed the scene, anchored at (ax, ay) when it overflowed.
inline SDL_FPoint window_point(const kestrin_ui_draw *draw, float x, float y, float ax, float ay) {
  if (!draw->overflows) ax = ay = 0.5f;
  const float band_y = draw->band_height > 0 ? static_cast<float>(draw->band_y) : 0.0f;
  const float ox = (static_cast<float>(draw->output_width) - draw->scene_width * draw->scale) * ax;
  const float oy = (static_cast<float>(draw->band_in_use) - kestrin_ui_scene_height * draw->scale) * ay + band_y;
  return {ox + x * draw->scale, oy + y * draw->scale};
}

// The menu's items laid out as the home's menu draws them (scene units, the home's design); answers their count.
inline int menu_item_boxes(const kestrin_home &home, kestrin_ui_menu_item_layout boxes[kestrin_home_items_max]) {
  kestrin_home_item items[kestrin_home_items_max];
  const int count = kestrin_home_items(&home, items);
  const char *labels[kestrin_home_items_max], *notes[kestrin_home_items_max];
  int pills[kestrin_home_items_max] = {};
  for (int i = 0; i < count; ++i) {
    labels[i] = items[i].label;
    notes[i] = items[i].value != nullptr ? items[i].value : "";
  }
  kestrin_ui_layout_menu(home.design, labels, pills, notes, count, nullptr, boxes);
  return count;
}

// A scene point the home's hit test answers with that kind (and position, unless -1), searched on a grid of 8
// units from (x0, y0); (-1, -1) when none.
inline SDL_FPoint scene_point(const kestrin_home &home, int32_t kind, int32_t position, float x0 = 4.0f,
                              float y0 = 4.0f) {
  const auto width = static_cast<float>(kestrin_ui_scene_width(home.design));
  for (float y = y0; y < kestrin_ui_scene_height; y += 8.0f)
    for (float x = x0; x < width; x += 8.0f) {
      const kestrin_home_hit hit = kestrin_ui_home_hit(&home, x, y);
      if (hit.kind == kind && (position < 0 || hit.position == position)) return {x, y};
    }
  return {-1.0f, -1.0f};
}

// The menu's items stand in the scene's right half, the hints along its bottom.
inline SDL_FPoint item_point(const kestrin_home &home, int32_t position) {
  return scene_point(home, 1, position, static_cast<float>(kestrin_ui_scene_width(home.design)) / 2.0f, 4.0f);
}
inline SDL_FPoint back_point(const kestrin_home &home) { return scene_point(home, 3, -1, 4.0f, 900.0f); }

}  // namespace pause_kit
