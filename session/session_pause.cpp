// The pause bridge: the session's start, pause and pacing-query callbacks, and the operations the pause menu
// performs on the running game through its callbacks record. Display settings take effect during the pause
// (the paused picture follows them); cheats, the swim hold, the text speed and the item hotkeys mode wait in
// the session's pending changes for the next frame_begin.
#include "session/session_pause.h"
#include "core/log.h"

#include "core/core.h"
#include "engine/mods/mod_session.h"
#include "guest/profile.h"
#include "platform/safe_area.h"
#include "platform/sdl_backend.h"
#include "platform/sdl_present.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "session/settings.h"
#include "view/view.h"
#include "view/view_hidden.h"
#include "view/view_hud.h"
#include "view/view_subpixel.h"
#include "view/view_text_box.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

kestrin_session *session_of(void *user) { return static_cast<kestrin_session *>(user); }

// The game's window, renderer, texture and picture size as the backend holds them.
struct pause_view {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  int width = 0;
  int height = 0;
};

int take_view(kestrin_session *session, pause_view *view) {
  return kestrin_sdl_backend_pause_view(&session->backend, &view->window, &view->renderer, &view->texture, &view->width,
                                        &view->height);
}

// The game is held while the menu is open: the save waits for its write, so that the menu tells whether it is
// on the disk (and why not) and shows the new file's time.
int32_t pause_save(void *user, char *message, size_t size) {
  return kestrin_session_save_state_settled(session_of(user), message, size);
}

// An F5 whose write failed since the last frame is told before an older savestate loads.
int32_t pause_load(void *user, char *message, size_t size) {
  kestrin_session_state_outcomes(session_of(user));
  return kestrin_session_load_state_or_restart(session_of(user), message, size);
}

// The savestate's modification time in local time, "%H:%M"; empty when there is no savestate file (nothing, or
// something else than a file, such as a folder, in its place) or a step fails.
void pause_state_time(void *user, char *text, size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  struct stat status {};
  if (stat(session_of(user)->state_path, &status) != 0 || !S_ISREG(status.st_mode)) return;
  struct tm local {};
  if (localtime_r(&status.st_mtime, &local) == nullptr) return;
  if (strftime(text, size, "%H:%M", &local) == 0) text[0] = '\0';
}

// The view's surface, with the mods' overlays over it when mods run, into the paused game texture.
void upload_picture(kestrin_session *session) {
  const uint32_t *pixels = kestrin_mod_session_screen(session->mods, kestrin_enhanced_view_surface(session->view),
                                                      static_cast<int>(kestrin_enhanced_view_width(session->view)),
                                                      static_cast<int>(kestrin_enhanced_view_height(session->view)));
  kestrin_sdl_backend_pause_pixels(&session->backend, pixels);
}

// The values in force for the settings comparison; -1 where the game or the command line leaves nothing to
// follow.
kestrin_session_settings_previous values_in_force(const kestrin_session *session) {
  const kestrin_enhanced_view *view = session->view;
  const bool text_size = view != nullptr && session->profile != nullptr && kestrin_compat_text_size(session->profile);
  kestrin_session_settings_previous values{};
  values.colour_correction = static_cast<int32_t>(session->colour_correction_setting);
  values.fill = session->sdl.fill;
  values.hud = view ? static_cast<int32_t>(kestrin_enhanced_view_hud(view)) : -1;
  values.margin = session->sdl.screen_margin;
  values.text_size = text_size ? static_cast<int32_t>(kestrin_enhanced_view_text_size(view)) : -1;
  values.swim_hold = session->swim_hold_mirror;
  values.hotkeys_game = session->hotkeys_game;
  values.hotkeys_mode = session->hotkeys_mirror;
  values.text_speed = session->text_speed_mirror;
  values.vsync = session->vsync_choice;
  values.large_menus = view ? static_cast<int32_t>(session->large_menus) : -1;
  values.unvisited_hidden =
      view && session->options->unvisited_rooms == 0 ? kestrin_enhanced_view_unvisited_hidden(view) : -1;
  return values;
}

void apply_colour_correction(kestrin_session *session, int32_t on) {
  session->colour_correction = static_cast<uint32_t>(on);
  session->colour_correction_setting = static_cast<uint32_t>(on);
  kestrin_core_set_colour_correction(session->core, on);
  kestrin_log("kestrin: colour correction %s\n", on ? "on" : "off");
}

void apply_fill(kestrin_session *session, int32_t fill) {
  session->sdl.fill = fill;
  kestrin_sdl_backend_set_fill(&session->backend, fill);
  kestrin_log("kestrin: scaling %s\n", fill ? "fill" : "sharp");
}

void apply_hud(kestrin_session *session, int32_t mode) {
  kestrin_enhanced_view_set_hud(session->view, static_cast<uint32_t>(mode));
  if (kestrin_enhanced_view_redraw_hud(session->view)) upload_picture(session);
  kestrin_log("kestrin: status bar %s\n", kestrin_settings_hud_names[mode >= 0 && mode <= 2 ? mode : 0]);
}

void apply_large_menus(kestrin_session *session, int32_t on) {
  session->large_menus = static_cast<uint32_t>(on);
  kestrin_enhanced_view_set_large_menus(session->view, on);
  kestrin_frame_rect crop{};
  kestrin_sdl_backend_pause_crop(&session->backend, kestrin_session_menus_crop(session, &crop) ? &crop : nullptr);
  kestrin_log("kestrin: menus %s\n", on ? "large" : "at the view's scale");
}

void apply_unvisited(kestrin_session *session, int32_t hidden) {
  kestrin_enhanced_view_set_unvisited_hidden(session->view, hidden);
  kestrin_log("kestrin: unvisited rooms %s\n", hidden ? "hidden" : "shown");
}

// The text box drawn again at the new size into the paused picture, and the presenter told where the
// screen-fixed rectangles and the enlarged box now lie.
void apply_text_size(kestrin_session *session, int32_t size) {
  static constexpr const char *names[3] = {"normal", "large", "very large"};
  kestrin_enhanced_view *view = session->view;
  kestrin_enhanced_view_set_text_size(view, static_cast<uint32_t>(size));
  if (kestrin_enhanced_view_redraw_text_box(view)) {
    upload_picture(session);
    const kestrin_frame_rect *fixed = nullptr;
    const uint32_t count = kestrin_enhanced_view_subpixel_fixed(view, &fixed);
    kestrin_sdl_backend_pause_fixed(&session->backend, fixed, count);
  }
  kestrin_frame_rect box{};
  uint32_t shown = 0;
  uint32_t extent = 0;
  uint32_t scale = 0;
  const int enlarged = kestrin_enhanced_view_text_box_enlarged(view, &box, &shown, &extent, &scale);
  kestrin_sdl_backend_pause_box(&session->backend, enlarged ? &box : nullptr, shown, extent, scale);
  kestrin_log("kestrin: text size %s\n", names[size >= 0 && size <= 2 ? size : 0]);
}

void apply_margin(kestrin_session *session, int32_t margin) {
  session->sdl.screen_margin = margin;
  kestrin_log("kestrin: screen margin %s\n", kestrin_screen_margin_names[margin >= 0 && margin <= 3 ? margin : 0]);
  kestrin_sdl_backend_set_screen_margin(&session->backend, margin);
}

// A vsync that changes who paces the frames is reported to the host loop after the pause.
void apply_vsync(kestrin_session *session, int32_t choice) {
  session->vsync_choice = choice;
  const char *setting = session->settings->vsync;
  const int on = kestrin_session_vsync_on(setting, static_cast<float>(session->refresh_hz));
  kestrin_log("kestrin: vsync %s (setting %s, display %u Hz)\n", on ? "on" : "off", setting, session->refresh_hz);
  if (on == session->sdl.vsync) return;
  session->sdl.vsync = on;
  kestrin_sdl_backend_set_vsync(&session->backend, on);
  session->display_pacing_changed = 1;
}

void set_pending(kestrin_session_pending *pending, int32_t *mirror, int32_t value) {
  *mirror = value;
  pending->pending = 1;
  pending->value = static_cast<uint32_t>(value);
}

// Applied by the pause menu after each change it stores; answers the screen margin in force.
int32_t pause_settings_changed(void *user) {
  kestrin_session *session = session_of(user);
  kestrin_session_settings_previous now = values_in_force(session);
  const uint32_t bits = kestrin_session_settings_changed(session->settings, session->options->screen_margin,
                                                         session->options->text_size, &now);
  if (bits & 1) apply_colour_correction(session, now.colour_correction);
  if (bits & 2) apply_fill(session, now.fill);
  if (bits & 4) apply_hud(session, now.hud);
  if (bits & 512) apply_large_menus(session, now.large_menus);
  if (bits & 1024) apply_unvisited(session, now.unvisited_hidden);
  if (bits & 64) apply_text_size(session, now.text_size);
  if (bits & 8) apply_margin(session, now.margin);
  if (bits & 256) apply_vsync(session, now.vsync);
  if (bits & 16) set_pending(&session->pending_swim_hold, &session->swim_hold_mirror, now.swim_hold);
  if (bits & 128) set_pending(&session->pending_text_speed, &session->text_speed_mirror, now.text_speed);
  if (bits & 32) {
    set_pending(&session->pending_hotkeys, &session->hotkeys_mirror, now.hotkeys_mode);
    kestrin_session_hotkey_keys(session, now.hotkeys_mode != 0);
  }
  kestrin_sdl_backend_rebind(&session->backend, &session->sdl);
  return session->sdl.screen_margin;
}

// 1 when the bits differ from those in force (then waiting for the next frame); ignored when cheats may not
// change.
int32_t pause_cheats_changed(void *user, int32_t bits) {
  kestrin_session *session = session_of(user);
  if (!session->cheats_may_change) return 0;
  kestrin_session_pending &pending = session->pending_cheats;
  pending.value = static_cast<uint32_t>(bits);
  pending.pending = pending.value != session->cheats ? 1 : 0;
  return static_cast<int32_t>(pending.pending);
}

// Applied at once; recorded into a route being recorded at the next frame_begin. Ignored when not offered.
void pause_window_chosen(void *user, int32_t choice) {
  kestrin_session *session = session_of(user);
  if (session->window_choice == -1) return;
  session->window_to_record = choice;
  session->window_choice = choice;
  kestrin_session_apply_window(session, choice);
}

int32_t pause_game_image(void *user, SDL_Renderer *, const SDL_FRect *target) {
  return kestrin_sdl_backend_pause_image(&session_of(user)->backend, target);
}

void pause_game_size(void *user, int32_t *width, int32_t *height) {
  int w = 0;
  int h = 0;
  kestrin_sdl_backend_pause_size(&session_of(user)->backend, &w, &h);
  *width = w;
  *height = h;
}

// What the game's window shows now, and the scales the pause menu would be too narrow at (bit i: scale i + 2).
void window_facts(const kestrin_session *session, SDL_Window *window, kestrin_pause_callbacks *record) {
  record->window_choice = session->window_choice;
  if (window == nullptr || session->menu == nullptr) return;
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(window, &width, &height);
  record->window_width = width;
  record->window_height = height;
  const int32_t choice = session->window_choice;
  if (choice < 0) return;
  uint32_t surface_width = 0;
  uint32_t surface_height = 0;
  kestrin_session_window_surface(session, &surface_width, &surface_height);
  const uint32_t scale =
      choice > 0 ? session->menu->fitting_scale(window, static_cast<uint32_t>(choice), surface_width, surface_height) : 0;
  const int fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  const auto w = static_cast<int32_t>(surface_width);
  const auto h = static_cast<int32_t>(surface_height);
  record->window_choice = kestrin_session_window_now(choice, scale, fullscreen, width, height, w, h);
  uint32_t scales[3];
  for (uint32_t i = 0; i < 3; ++i) scales[i] = session->menu->fitting_scale(window, i + 2, surface_width, surface_height);
  record->windows_refused =
      static_cast<int32_t>(kestrin_session_windows_refused(scales, w, h, session->settings->aspect));
}

}  // namespace

void kestrin_session_pause_record(kestrin_session *session, SDL_Window *window, int32_t source,
                                  kestrin_pause_callbacks *record) {
  *record = kestrin_pause_callbacks{};
  record->user = session;
  record->save = pause_save;
  record->load = pause_load;
  record->state_time = pause_state_time;
  record->settings_changed = pause_settings_changed;
  record->cheats_changed = pause_cheats_changed;
  record->window_chosen = pause_window_chosen;
  record->core_kind = kestrin_core_kind(session->core);
  record->neighbour_workers = static_cast<int32_t>(session->ghosts_index);
  record->input_device = session->menu ? session->menu->menu_device(source) : -1;
  const kestrin_session_pending &cheats = session->pending_cheats;
  record->cheat_bits = static_cast<int32_t>(cheats.pending ? cheats.value : session->cheats);
  record->cheats_may_change = static_cast<int32_t>(session->cheats_may_change);
  record->game_image = pause_game_image;
  record->swim_hold_may_change = session->swim_hold_mirror != -1;
  record->item_hotkeys_may_change = session->hotkeys_game != -1;
  record->text_speed_may_change = session->text_speed_mirror != -1;
  window_facts(session, window, record);
  record->game_size = pause_game_size;
  record->opened_by_key = session->menu ? session->menu->menu_by_key(source) : 0;
}

void kestrin_session_started(void *user) {
  kestrin_session *session = session_of(user);
  pause_view view;
  if (session->pause != nullptr && take_view(session, &view)) session->menu->prepare(session->pause, view.renderer);
}

int kestrin_session_pause(void *user) {
  kestrin_session *session = session_of(user);
  pause_view view;
  if (session->pause == nullptr || !take_view(session, &view)) return 1;
  kestrin_sdl_backend_suspend_audio(&session->backend);
  kestrin_sdl_backend_hold(&session->backend, 1);
  kestrin_pause_callbacks record;
  kestrin_session_pause_record(session, view.window, kestrin_sdl_backend_menu_source(&session->backend), &record);
  const int answer =
      session->menu->run(session->pause, view.window, view.renderer, view.texture, view.width, view.height, &record);
  if (answer == 2) {
    kestrin_sdl_backend_set_window_closed(&session->backend);
    return 1;
  }
  if (answer == 1 || session->restart_asked) return 1;
  kestrin_sdl_backend_hold(&session->backend, 0);
  return 0;
}

int kestrin_session_display_paces_now(void *user) {
  kestrin_session *session = session_of(user);
  if (!session->display_pacing_changed) return -1;
  session->display_pacing_changed = 0;
  const int display = session->sdl.vsync != 0;
  if (session->pacing_change_count < kestrin_session_pacing_changes) {
    session->pacing_changes[session->pacing_change_count] = {session->frames_ended, static_cast<uint32_t>(display)};
  }
  session->pacing_change_count++;
  kestrin_log("kestrin: %s\n",
              display ? "the display paces the frames from here" : "the host paces the frames at 59.7275 Hz from here");
  return display;
}
