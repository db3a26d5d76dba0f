#include "launcher/home_screenshot.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/message.h"
#include "game/whole_file.h"
#include "pages/home.h"
#include "launcher/home_frame.h"
#include "launcher/pause.h"
#include "ui/ui_anim.h"
#include "ui/ui_draw.h"
#include "launcher/update_check.h"
#include "launcher/home_nav.h"
#include "launcher/home_scene.h"
#include "ui/ui_layout.h"
#include "pages/controls.h"
#include "pages/cartridge.h"
#include "pages/display.h"
#include "platform/safe_area.h"
#include "platform/sdl_backend.h"
#include "session/session.h"

namespace {

struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};

// The usable screen leaves this many pixels of height to the system's bars.
constexpr int32_t kUsableLoss = 64;

// The home paused over the game, in the profile its record plays.
void pause_over(kestrin_home *home, int32_t game, int32_t width) {
  const int32_t profile = kestrin_page_profile(&home->games[game], home->display.profile);
  kestrin_home_pause(home, game, profile > 0 ? profile : 0, kestrin_ui_layout_narrow(home->design, width));
}

// The launcher's model as it opens at this output size, with a newer version the update check found; paused
// over Ages for a picture of the pause menu.
void set_up(kestrin_home *home, const kestrin_home_host *host, int32_t width, int32_t height, bool paused) {
  kestrin_home_init(home);
  home->paused = paused ? 1 : 0;  // the host's refresh runs no mod for a paused game
  if (host != nullptr && host->refresh != nullptr) host->refresh(host->context, home, nullptr);
  kestrin_update_check_newer(home->newer_version, sizeof home->newer_version);
  home->display.screen_width = width;
  home->display.screen_height = height;
  home->display.usable_width = width;
  home->display.usable_height = height > kUsableLoss ? height - kUsableLoss : 0;
  const auto aspect = static_cast<uint32_t>(home->display.aspect);
  if (!paused) {
    home->design = kestrin_ui_layout_choose(width, height, aspect);
    return;
  }
  home->design = kestrin_ui_layout_pause(width, height, aspect);
  pause_over(home, 0, width);
}

// What the words "mods", "android", "reminder" and "saved" changed, for the words after them and the drawing, and what
// the picture is drawn over.
struct input_marks {
  int mods;
  int android;
  int reminder;
  int saved;      // the "State saved" toast shown
  bool paused;    // a game picture was given
  int32_t width;  // the output's
};

// The save import dialog opened on the Cartridge page for the page's game. The page offers the import only once
// the game's ROM is chosen: without one there is no file to name, and the word is refused with that; 0 then.
int open_import(kestrin_home *home, const input_marks &marks, char *message, size_t size) {
  const kestrin_home_game_state &game = home->games[kestrin_home_game(home)];
  if (game.rom_name[0] == '\0') {
    std::snprintf(message, size,
                  "import: no ROM chosen for %s: the Cartridge page imports a save once its ROM is chosen",
                  kestrin_home_title(kestrin_home_hero(home)));
    return 0;
  }
  home->dialog_state = kestrin_home_dialog_confirm;
  home->dialog_choice = kestrin_home_dialog_choice_confirm;
  home->dialog_case = marks.mods               ? kestrin_home_import_replace_mods
                      : game.save_name[0] != 0 ? kestrin_home_import_replace
                                               : kestrin_home_import_new;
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
  return 1;
}

void show_imported(kestrin_home *home, const input_marks &marks) {
  const kestrin_home_game_state &game = home->games[kestrin_home_game(home)];
  home->dialog_state = kestrin_home_dialog_done;
  kestrin_page_import_done(marks.mods ? 31u : 3u, game.fan != nullptr, game.language != 0, home->result_line,
                           home->result_second);
}

// Results of one input word.
constexpr int input_unknown = 0;  // not a word this road knows here
constexpr int input_applied = 1;
constexpr int input_refused = -1;  // a word known here that cannot apply, with its sentence written

// A word known to the picture that does not apply where it stands: where it does; input_refused.
int refuse_here(std::string_view word, const char *where, char *message, size_t size) {
  std::snprintf(message, size, "input '%.*s' applies %s", static_cast<int>(word.size()), word.data(), where);
  return input_refused;
}

// One input word applied.
int apply(kestrin_home *home, std::string_view word, input_marks *marks, char *message, size_t size) {
  static constexpr std::string_view actions[] = {"up", "down", "left", "right", "ok", "back"};
  for (int i = 0; i < 6; ++i)
    if (word == actions[i]) {
      kestrin_home_act(home, i);
      return input_applied;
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
  } else if (word == "import" || word == "imported") {
    if (home->state != kestrin_home_page_cartridge || kestrin_home_game(home) < 0)
      return refuse_here(word, "only on a game's Cartridge page, which the inputs before it open (as ok does)",
                         message, size);
    if (word == "import") return open_import(home, *marks, message, size) ? input_applied : input_refused;
    show_imported(home, *marks);
  } else if (word == "moonrise" || word == "reminder") {
    if (!marks->paused) return refuse_here(word, "only over a game's picture, given with --launcher-frame", message, size);
    if (word == "moonrise")
      pause_over(home, 3, marks->width);
    else
      marks->reminder = 1;
  } else if (word == "saved") {
    marks->saved = 1;
  } else {
    return input_unknown;
  }
  return input_applied;
}

// Applies the comma-separated words in order; 0 with the refusal at the first unknown or refused one.
int apply_inputs(kestrin_home *home, const char *inputs, input_marks *marks, char *message, size_t size) {
  if (inputs == nullptr) return 1;
  std::string_view rest(inputs);
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view word = rest.substr(0, comma);
    const int applied = apply(home, word, marks, message, size);
    if (applied == input_refused) return 0;
    if (applied == input_unknown) {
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

// The picture with a model of its own: 0 when made, 1 with the refusal of an unknown input.
int make_model(const kestrin_home_host *host, int32_t width, int32_t height, const char *inputs, bool paused,
               kestrin_home *home, input_marks *marks, char *message, size_t size) {
  set_up(home, host, width, height, paused);
  *marks = {};
  marks->paused = paused;
  marks->width = width;
  return apply_inputs(home, inputs, marks, message, size) ? 0 : 1;
}

// The game picture as an ARGB texture of the renderer, freed with it.
struct frame_texture {
  kestrin_home_frame picture{};
  SDL_Texture *texture = nullptr;
  frame_texture() = default;
  frame_texture(const frame_texture &) = delete;
  frame_texture &operator=(const frame_texture &) = delete;
  ~frame_texture() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    kestrin_home_frame_free(&picture);
  }
  int error = 0;       // why the file could not be read; 0 when it is not such a picture
  uint64_t bytes = 0;  // the file's size when it is not such a picture
  bool open(const char *path, SDL_Renderer *renderer) {
    if (!kestrin_home_frame_read(path, &picture, &error, &bytes)) return false;
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, picture.width,
                                picture.height);
    return texture != nullptr && SDL_UpdateTexture(texture, nullptr, picture.pixels, picture.width * 4);
  }
};

// Why the game's picture is refused: the reader's reason, a side over the limit its header asks for, or a file that
// is no such picture (named with its size when it is longer than any picture).
void refuse_picture(const frame_texture &picture, const char *frame, char *message, size_t size) {
  const char *before = "cannot read the game's image ";
  if (picture.error == EFBIG)
    kestrin_message_path(message, size, before, frame, ": larger than %d pixels on a side, the most it takes",
                         kestrin_home_frame_side_limit);
  else if (picture.error != 0)
    kestrin_message_path(message, size, before, frame, ": %s", kestrin_file_read_reason(picture.error));
  else if (picture.bytes > kestrin_home_frame_file_limit)
    kestrin_message_path(message, size, before, frame,
                         " (a binary PPM, as --screenshot writes): its %llu bytes are no such picture",
                         static_cast<unsigned long long>(picture.bytes));
  else
    kestrin_message_path(message, size, before, frame, " (a binary PPM, as --screenshot writes)");
}

// The menu reminder as a running game shows it, over the picture at its largest whole scale; false when no pause
// record can be had.
bool draw_reminder(const offscreen &out, const kestrin_home *home, const frame_texture &frame, int32_t width,
                   int32_t height) {
  SDL_SetTextureScaleMode(frame.texture, SDL_SCALEMODE_NEAREST);
  SDL_SetRenderDrawColor(out.renderer, 0, 0, 0, 255);
  SDL_RenderClear(out.renderer);
  SDL_FRect place;
  kestrin_touch_frame(&place, width, height, frame.picture.width, frame.picture.height, 0);
  SDL_RenderTexture(out.renderer, frame.texture, nullptr, &place);
  kestrin_pause *pause =
      kestrin_pause_create(out.draw, nullptr, 0, 1, static_cast<uint32_t>(home->display.aspect), 0, home);
  if (pause == nullptr) return false;
  kestrin_pause_reminder(pause, home->controls.menu_pad);
  const kestrin_pause_game_frame game{1, -1, frame.picture.width, frame.picture.height, 0};
  kestrin_pause_overlay(pause, out.renderer, &game);
  kestrin_pause_destroy(pause);
  return true;
}

// The scene as it opens, with the save's toast fully in when asked.
void start_scene(kestrin_home_scene *scene, const kestrin_home *home, const input_marks &marks) {
  kestrin_ui_home_start(scene, home);
  if (!marks.saved) return;
  kestrin_ui_home_toast(scene, kestrin_pause_saved_text, 0.0);
  kestrin_ui_tween_jump(&scene->toast_presence, 1.0f);
}

// The pause menu over the picture, scaled as the game window shows it.
void draw_pause(const offscreen &out, kestrin_home *home, const input_marks &marks, const frame_texture &frame,
                int32_t width, int32_t height) {
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_ScaleMode sampling = SDL_SCALEMODE_NEAREST;
  kestrin_sdl_presentation(home->display.scaling, kestrin_display_fullscreen(home), &mode, &sampling);
  SDL_SetTextureScaleMode(frame.texture, sampling);
  kestrin_controls_tips_opened(home, 0);
  kestrin_home_scene scene;
  start_scene(&scene, home, marks);
  kestrin_pause_paint(out.draw, out.renderer, frame.texture, frame.picture.width, frame.picture.height,
                      mode == SDL_LOGICAL_PRESENTATION_LETTERBOX, width, height, &scene, home, 0.0, nullptr);
}

void draw_home(const offscreen &out, const kestrin_home *home, const input_marks &marks, int32_t width,
               int32_t height) {
  kestrin_home_scene scene;
  start_scene(&scene, home, marks);
  kestrin_ui_draw_layout(out.draw, kestrin_ui_home_scene(home));
  kestrin_ui_draw_begin(out.draw, width, height, 0.0);
  kestrin_ui_home_draw(out.draw, &scene, home, 0.0);
  kestrin_ui_draw_end(out.draw);
}

}  // namespace

int kestrin_home_screenshot_model(const kestrin_home_host *host, int32_t width, int32_t height, const char *inputs,
                                  kestrin_home *home, char *message, size_t size) {
  input_marks marks;
  return make_model(host, width, height, inputs, false, home, &marks, message, size);
}

int kestrin_home_screenshot_pause_model(const kestrin_home_host *host, int32_t width, int32_t height,
                                        const char *inputs, kestrin_home *home, int32_t *reminder, char *message,
                                        size_t size) {
  input_marks marks;
  const int result = make_model(host, width, height, inputs, true, home, &marks, message, size);
  if (reminder != nullptr) *reminder = marks.reminder;
  return result;
}

int kestrin_home_screenshot(const kestrin_home_host *host, const char *path, int32_t width, int32_t height,
                            const char *inputs, const char *frame, char *message, size_t size) {
  if (size > 0) message[0] = 0;
  const std::unique_ptr<kestrin_home, free_deleter> home(
      static_cast<kestrin_home *>(std::calloc(1, sizeof(kestrin_home))));
  if (home == nullptr) {
    kestrin_message_path(message, size, "cannot write ", path, "%s", "");
    return 1;
  }
  input_marks marks;
  if (make_model(host, width, height, inputs, frame != nullptr, home.get(), &marks, message, size) != 0) return 1;
  offscreen out;
  if (!out.open(width, height)) {
    std::snprintf(message, size, "cannot draw offscreen: %s", SDL_GetError());
    return 1;
  }
  if (frame == nullptr) {
    draw_home(out, home.get(), marks, width, height);
  } else {
    frame_texture picture;
    if (!picture.open(frame, out.renderer)) {
      refuse_picture(picture, frame, message, size);
      return 1;
    }
    if (marks.reminder) {
      if (!draw_reminder(out, home.get(), picture, width, height)) {
        kestrin_message_path(message, size, "cannot write ", path, "%s", "");
        return 1;
      }
    } else {
      draw_pause(out, home.get(), marks, picture, width, height);
    }
  }
  SDL_RenderPresent(out.renderer);
  SDL_FlushRenderer(out.renderer);
  const auto *pixels = static_cast<const uint32_t *>(out.surface->pixels);
  if (!kestrin_session_write_ppm(&kestrin_file_ops_system, path, pixels, static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height), static_cast<uint32_t>(out.surface->pitch / 4))) {
    kestrin_message_path(message, size, "cannot write ", path, ": %s", kestrin_file_write_reason(errno));
    return 1;
  }
  return 0;
}
