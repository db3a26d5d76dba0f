#include "launcher/home_screenshot.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "launcher/home.h"
#include "launcher/ui_draw.h"
#include "launcher/ui_home_nav.h"
#include "launcher/ui_home_scene.h"
#include "launcher/ui_layout.h"
#include "pages/ui_page.h"
#include "session/session.h"

namespace {

struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};

// The usable screen leaves this many pixels of height to the system's bars.
constexpr int32_t kUsableLoss = 64;

// The launcher's model as it opens at this output size.
void set_up(kestrin_home *home, const kestrin_home_host *host, int32_t width, int32_t height) {
  kestrin_home_init(home);
  if (host != nullptr && host->refresh != nullptr) host->refresh(host->context, home, nullptr);
  home->display.screen_width = width;
  home->display.screen_height = height;
  home->display.usable_width = width;
  home->display.usable_height = height > kUsableLoss ? height - kUsableLoss : 0;
  home->design = kestrin_ui_layout_choose(width, height, static_cast<uint32_t>(home->display.aspect));
}

// What the words "mods" and "android" changed, for the words after them.
struct input_marks {
  int mods;
  int android;
};

// The save import dialog opened on the Cartridge page for the page's game.
void open_import(kestrin_home *home, const input_marks &marks) {
  const kestrin_home_game_state &game = home->games[kestrin_home_game(home)];
  home->dialog_state = 1;
  home->dialog_choice = 0;
  home->dialog_case = marks.mods ? 2 : game.save_name[0] != 0 ? 1 : 0;
  if (game.save_name[0] != 0) {
    std::snprintf(home->dialog_name, sizeof home->dialog_name, "%s", game.save_name);
  } else {
    const char *dot = std::strrchr(game.rom_name, '.');
    const int stem =
        dot != nullptr ? static_cast<int>(dot - game.rom_name) : static_cast<int>(std::strlen(game.rom_name));
    std::snprintf(home->dialog_name, sizeof home->dialog_name, "%.*s.sav", stem, game.rom_name);
  }
  if (marks.android)
    std::snprintf(home->dialog_folder, sizeof home->dialog_folder, "%s", "Download");
  else
    kestrin_page_folder(home->mobile, game.rom_folder, home->dialog_folder, sizeof home->dialog_folder);
}

void show_imported(kestrin_home *home, const input_marks &marks) {
  const kestrin_home_game_state &game = home->games[kestrin_home_game(home)];
  home->dialog_state = 2;
  kestrin_page_import_done(marks.mods ? 31u : 3u, game.fan != nullptr, game.language != 0, home->result_line,
                           home->result_second);
}

// One input word applied; 0 when it is not one this road knows here.
int apply(kestrin_home *home, std::string_view word, input_marks *marks) {
  static constexpr std::string_view actions[] = {"up", "down", "left", "right", "ok", "back"};
  for (int i = 0; i < 6; ++i)
    if (word == actions[i]) {
      kestrin_home_act(home, i);
      return 1;
    }
  if (word == "key" || word == "pad") {
    kestrin_home_input(home, word == "key" ? 1 : 2);
  } else if (word == "slow") {
    home->slow_notice = 1;
  } else if (word == "mods") {
    home->games[0].has_mods_save = home->games[1].has_mods_save = 1;
    marks->mods = 1;
  } else if (word == "android") {
    home->display.fullscreen_only = 1;
    home->mobile = 1;
    marks->android = 1;
  } else if ((word == "import" || word == "imported") && home->state == 1 && kestrin_home_game(home) >= 0) {
    if (word == "import")
      open_import(home, *marks);
    else
      show_imported(home, *marks);
  } else {
    return 0;
  }
  return 1;
}

// Applies the comma-separated words in order; 0 with the refusal at the first unknown one.
int apply_inputs(kestrin_home *home, const char *inputs, char *message, size_t size) {
  if (inputs == nullptr) return 1;
  input_marks marks{};
  std::string_view rest(inputs);
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view word = rest.substr(0, comma);
    if (!apply(home, word, &marks)) {
      std::snprintf(message, size, "unknown input '%.*s' (%s)", static_cast<int>(word.size()), word.data(),
                    kestrin_home_screenshot_words);
      return 0;
    }
    if (comma == std::string_view::npos) return 1;
    rest.remove_prefix(comma + 1);
  }
}

// The software renderer over an ARGB8888 surface with a draw context on it, freed together.
struct offscreen {
  SDL_Surface *surface = nullptr;
  SDL_Renderer *renderer = nullptr;
  kestrin_ui_draw *draw = nullptr;
  offscreen() = default;
  offscreen(const offscreen &) = delete;
  offscreen &operator=(const offscreen &) = delete;
  ~offscreen() {
    kestrin_ui_draw_destroy(draw);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (surface != nullptr) SDL_DestroySurface(surface);
  }
  bool open(int32_t width, int32_t height) {
    surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) renderer = SDL_CreateSoftwareRenderer(surface);
    if (renderer != nullptr) draw = kestrin_ui_draw_create(renderer);
    return draw != nullptr;
  }
};

}  // namespace

int kestrin_home_screenshot_model(const kestrin_home_host *host, int32_t width, int32_t height, const char *inputs,
                                  kestrin_home *home, char *message, size_t size) {
  set_up(home, host, width, height);
  return apply_inputs(home, inputs, message, size) ? 0 : 1;
}

int kestrin_home_screenshot(const kestrin_home_host *host, const char *path, int32_t width, int32_t height,
                            const char *inputs, const char *frame, char *message, size_t size) {
  if (size > 0) message[0] = 0;
  if (frame != nullptr) {
    std::snprintf(message, size, "cannot draw the pause menu over %s: this build draws the launcher's home only",
                  frame);
    return 1;
  }
  const std::unique_ptr<kestrin_home, free_deleter> home(
      static_cast<kestrin_home *>(std::calloc(1, sizeof(kestrin_home))));
  if (home == nullptr) {
    std::snprintf(message, size, "cannot write %s", path);
    return 1;
  }
  if (kestrin_home_screenshot_model(host, width, height, inputs, home.get(), message, size) != 0) return 1;
  offscreen out;
  if (!out.open(width, height)) {
    std::snprintf(message, size, "cannot draw offscreen: %s", SDL_GetError());
    return 1;
  }
  kestrin_home_scene scene;
  kestrin_ui_home_start(&scene, home.get());
  kestrin_ui_draw_layout(out.draw, kestrin_ui_home_scene(home.get()));
  kestrin_ui_draw_begin(out.draw, width, height, 0.0);
  kestrin_ui_home_draw(out.draw, &scene, home.get(), 0.0);
  kestrin_ui_draw_end(out.draw);
  SDL_RenderPresent(out.renderer);
  SDL_FlushRenderer(out.renderer);
  const auto *pixels = static_cast<const uint32_t *>(out.surface->pixels);
  if (!kestrin_session_write_ppm(&kestrin_file_ops_system, path, pixels, static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height), static_cast<uint32_t>(out.surface->pitch / 4))) {
    std::snprintf(message, size, "cannot write %s", path);
    return 1;
  }
  return 0;
}
