/*
 * Moves the launcher's choices between the settings record and the records its pages edit. Display
 * and control settings are read into a mirror and later stored back through the same pairing or an
 * inverse conversion, while cheats are masked to three bits in both directions. Reading the
 * display also measures the screen the window is on, and the same usable-area measurement picks
 * the largest whole scale at which a game window fits. A display read clears the mirror's locks,
 * so whoever locks a row must do it after the read and before the store that honours it.
 */
#include "launcher/home_choices.h"
#include "core/log.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "game/rom.h"
#include "guest/profile.h"
#include "pages/controls.h"
#include "pages/display.h"
#include "platform/sdl_backend.h"
#include "platform/sdl_input.h"
#include "session/session_options.h"
#include "session/settings.h"

namespace {

// Without a display that tells its sizes: a 1920x1080 screen, its usable area 64 points shorter.
constexpr int32_t fallback_width = 1920, fallback_height = 1080, fallback_usable_height = 1016;
// The usable height leaves this many points to the system's bars and the window's title.
constexpr float reserved_points = 64.0f;

// Adding a half before the cast rounds values of zero or more to the nearest whole: 1270.5 gives
// 1271. A negative value is cut toward zero instead, so -1.2 gives 0.
int32_t pixels(float value) { return static_cast<int32_t>(value + 0.5f); }

// A name copied whole, or cut to the field.
template <size_t N, size_t M>
void copy_name(char (&to)[N], const char (&from)[M]) {
  // The search for the end stays within the source field, so a name that fills it without a final
  // zero is still read within bounds. One byte of the target is kept for the zero: a 20-letter
  // name going to a 16-byte field keeps 15 letters.
  const size_t length = std::min(strnlen(from, M), N - 1);
  std::memcpy(to, from, length);
  to[length] = 0;
}

// The display's usable area in pixels, its height less 64 points; 0 when the window's display or its usable
// bounds are unknown.
int usable_area(SDL_Window *window, int32_t *width, int32_t *height) {
  if (window == nullptr) return 0;
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  SDL_Rect bounds{};
  if (display == 0 || !SDL_GetDisplayUsableBounds(display, &bounds) || bounds.w <= 0 || bounds.h <= 0) return 0;
  // The reserve is in points, so s brings it to the units of the bounds before it is subtracted,
  // and r then turns the difference into pixels. With a height of 1016, s 1 and r 2 the result is
  // (1016 - 64) * 2 = 1904.
  const float r = kestrin_sdl_pixel_ratio(window), s = kestrin_sdl_point_scale(window);
  *width = pixels(static_cast<float>(bounds.w) * r);
  *height = pixels((static_cast<float>(bounds.h) - reserved_points * s) * r);
  return 1;
}

// The display's desktop mode in pixels; 0 when unknown.
int screen_area(SDL_Window *window, int32_t *width, int32_t *height) {
  if (window == nullptr) return 0;
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  const SDL_DisplayMode *mode = display != 0 ? SDL_GetDesktopDisplayMode(display) : nullptr;
  if (mode == nullptr || mode->w <= 0 || mode->h <= 0) return 0;
  const float r = kestrin_sdl_pixel_ratio(window);
  *width = pixels(static_cast<float>(mode->w) * r);
  *height = pixels(static_cast<float>(mode->h) * r);
  return 1;
}

// The largest scale not above the given one whose picture fits both ways, or 1 even when that does
// not fit. A 256x144 picture asked at 6 in a 1280x700 area is too wide at 6 (1536), too high at 5
// (720) and fits at 4 (1024x576).
uint32_t fit(uint32_t scale, uint32_t width, uint32_t height, int32_t usable_width, int32_t usable_height) {
  const auto over = [&](uint32_t s) {
    // The product is taken in 64 signed bits: a large scale cannot wrap round to a size that seems
    // to fit, and a usable size below zero compares as too small rather than as a huge unsigned
    // number.
    return static_cast<int64_t>(s) * width > usable_width || static_cast<int64_t>(s) * height > usable_height;
  };
  while (scale > 1 && over(scale)) --scale;
  return scale;
}

void screen_facts(kestrin_home_display &d, SDL_Window *window) {
  int32_t sw = 0, sh = 0, uw = 0, uh = 0;
  // Both measurements go to locals first and are used together or not at all, so a real screen
  // size is never paired with a fallback usable area.
  if (screen_area(window, &sw, &sh) && usable_area(window, &uw, &uh)) {
    d.screen_width = sw;
    d.screen_height = sh;
    d.usable_width = uw;
    d.usable_height = uh;
  } else {
    d.screen_width = d.usable_width = fallback_width;
    d.screen_height = fallback_height;
    d.usable_height = fallback_usable_height;
  }
  // This must follow the sizes above, measured or fallback, because each margin's loss is worked
  // out from them.
  for (int margin = 0; margin < 4; ++margin) {
    d.band_losses[margin] =
        static_cast<int32_t>(kestrin_session_margin_height(window, margin, d.screen_width, d.screen_height));
  }
}

// Calls copy(settings' name, controls' name) for every binding the two records share, in the Controls
// page's order: the game buttons' keys and pads, the hotkey slots' keys, the two bind keys, the slots' pads and
// the menu pad.
template <typename Settings, typename Controls, typename Copy>
void each_binding(Settings &s, Controls &c, Copy copy) {
  for (int i = 0; i < 8; ++i) copy(s.keys[i], c.keys[i]);
  for (int i = 0; i < 4; ++i) copy(s.pads[i], c.pads[i]);
  for (int i = 0; i < 4; ++i) copy(s.hotkey_keys[i], c.hotkey_keys[i]);
  // The settings keep these two keys in fields of their own, while the controls record has them as
  // entries 4 and 5 after the four slots. Pairing them here, for both directions, keeps reading
  // and storing in step.
  copy(s.bind_b_key, c.hotkey_keys[4]);
  copy(s.bind_a_key, c.hotkey_keys[5]);
  for (int i = 0; i < 4; ++i) copy(s.hotkey_pads[i], c.hotkey_pads[i]);
  copy(s.menu_pad, c.menu_pad);
}

// The window choice for a stored scale: 2, 3 and 4 become 0, 1 and 2, and scale 0, full screen,
// becomes 3. Any other scale, such as 1 or 7, reads as choice 2, and storing that choice then
// writes scale 4.
int32_t window_of(uint32_t window_scale) {
  if (window_scale == 0) return 3;
  return window_scale >= 2 && window_scale <= 4 ? static_cast<int32_t>(window_scale) - 2 : 2;
}

// Text other than "on" or "off" reads as 0, which vsync_text writes back as "auto".
int32_t vsync_of(const char *text) {
  if (std::strcmp(text, "on") == 0) return 1;
  if (std::strcmp(text, "off") == 0) return 2;
  return 0;
}

const char *vsync_text(int32_t vsync) {
  constexpr const char *texts[3] = {"auto", "on", "off"};
  return vsync >= 0 && vsync <= 2 ? texts[vsync] : texts[0];
}

// The cheats key of game index 0..4; none out of range.
template <typename Settings>
auto cheats_key(Settings *settings, int32_t game) -> decltype(&settings->cheats[0]) {
  // The game index is used directly for the two Oracles, and the fan games count from their own
  // first entry, so game 2 is fan_cheats[0]. The pointer is const when the settings are, which
  // lets the reader and the store share this.
  if (game == kestrin_game_ages || game == kestrin_game_seasons) return &settings->cheats[game];
  return game >= kestrin_game_kinomi && game < kestrin_home_game_count ? &settings->fan_cheats[game - kestrin_game_kinomi]
                                                                       : nullptr;
}

uint32_t flag(int32_t value) { return value != 0 ? 1 : 0; }

}  // namespace

// A bit mask of the features the game's profile refuses: 1 the host text box, 2 text size, 4 swim
// hold, 8 item hotkeys, 16 cheats. Refusing swim hold and cheats gives 4 + 16 = 20. A family or
// kind below 1 is not looked up, and the questions are then asked with no profile.
int32_t kestrin_home_refusals(int32_t family, int32_t kind) {
  kestrin_rom_identity identity{};
  identity.family = static_cast<uint32_t>(family);
  identity.kind = static_cast<uint32_t>(kind);
  identity.known = 1;
  const kestrin_compat *profile = family >= 1 && kind >= 1 ? kestrin_compat_find(&identity) : nullptr;
  int32_t mask = 0;
  if (kestrin_compat_host_text_box(profile) == 0) mask |= 1;
  if (kestrin_compat_text_size(profile) == 0) mask |= 2;
  if (kestrin_compat_swim_hold(profile) == 0) mask |= 4;
  if (kestrin_compat_item_hotkeys(profile) == 0) mask |= 8;
  if (kestrin_compat_cheats(profile) == 0) mask |= 16;
  return mask;
}

int32_t kestrin_home_cheats(const kestrin_settings *settings, int32_t game) {
  if (settings == nullptr) return 0;
  const uint32_t *bits = cheats_key(settings, game);
  return bits != nullptr ? static_cast<int32_t>(*bits & 7u) : 0;
}

void kestrin_home_store_cheats(const kestrin_home *home, kestrin_settings *settings) {
  if (home == nullptr || settings == nullptr) return;
  for (int32_t game = 0; game < kestrin_home_game_count; ++game) {
    // Bit n stands for game n, so a mask of 5 stores games 0 and 2 and leaves the other games'
    // settings as they were.
    if ((home->cheats_changed & (1 << game)) == 0) continue;
    *cheats_key(settings, game) = static_cast<uint32_t>(home->games[game].cheats) & 7u;
  }
}

void kestrin_home_inspect_display(const kestrin_settings *settings, kestrin_home_display *mirror, SDL_Window *window) {
  if (settings == nullptr || mirror == nullptr) return;
  const kestrin_settings &s = *settings;
  kestrin_home_display &d = *mirror;
  d.profile = static_cast<int32_t>(s.profile);
  d.transitions = static_cast<int32_t>(s.transitions);
  d.hud = static_cast<int32_t>(s.hud);
  d.text = static_cast<int32_t>(s.compact_text);
  d.text_box = static_cast<int32_t>(s.wide_text_box);
  d.text_size = static_cast<int32_t>(s.text_size);
  d.text_speed = static_cast<int32_t>(s.text_speed);
  d.text_locked = d.text_box_locked = d.text_size_locked = 0;
  d.view = static_cast<int32_t>(s.view);
  d.window = window_of(s.window_scale);
  d.game_window_width = 0;
  d.window_chosen = 0;
  d.colour_correction = static_cast<int32_t>(s.colour_correction);
  d.vsync = vsync_of(s.vsync);
  d.core = kestrin_settings_core(&s);
  d.ghosts = static_cast<int32_t>(s.ghosts);
  d.scaling = static_cast<int32_t>(s.fill);
  d.subpixel_camera = s.subpixel_camera;
  d.subpixel_default = kestrin_settings_subpixel_default_from();
  // A stored margin above 3 is shown as 0, and an unlocked store then writes that 0 back.
  d.screen_margin = s.screen_margin <= 3 ? static_cast<int32_t>(s.screen_margin) : 0;
  d.margin_locked = 0;
  d.processor_threads = SDL_GetNumLogicalCPUCores();
  d.aspect = static_cast<int32_t>(s.aspect);
  d.far = static_cast<int32_t>(s.far_fixed);
  d.menus = static_cast<int32_t>(s.large_menus);
  d.unvisited_rooms = static_cast<int32_t>(s.unvisited_hidden);
  d.unvisited_locked = 0;
  d.fullscreen_only = kestrin_sdl_fullscreen_only();
  d.refused_windows = 0;
  d.accurate_offered = kestrin_core_kind_available(kestrin_core_kind_sameboy);
  screen_facts(d, window);
}

// Writes the mirror back, except for locked rows. While a game is paused, the far setting, the
// core and the ghosts stay as stored, and the window scale changes only if window_chosen is set.
void kestrin_home_store_display(const kestrin_home_display *mirror, int paused, kestrin_settings *settings) {
  if (mirror == nullptr || settings == nullptr) return;
  const kestrin_home_display &d = *mirror;
  kestrin_settings &s = *settings;
  // The old view, core and ghosts are taken before anything is overwritten, since the last call
  // needs them beside the new settings.
  const uint32_t view = s.view, ghosts = s.ghosts;
  const int32_t core = kestrin_settings_core(&s);
  s.profile = flag(d.profile);
  s.transitions = flag(d.transitions);
  s.hud = static_cast<uint32_t>(d.hud);
  s.text_speed = flag(d.text_speed);
  s.view = static_cast<uint32_t>(d.view);
  s.large_menus = flag(d.menus);
  s.colour_correction = flag(d.colour_correction);
  s.fill = flag(d.scaling);
  // This setting has three values: anything negative is stored as -1, which flag alone would turn
  // into 1.
  s.subpixel_camera = d.subpixel_camera < 0 ? -1 : static_cast<int32_t>(flag(d.subpixel_camera));
  std::snprintf(s.vsync, sizeof s.vsync, "%s", vsync_text(d.vsync));
  if (d.text_locked == 0) s.compact_text = flag(d.text);
  if (d.text_box_locked == 0) s.wide_text_box = flag(d.text_box);
  if (d.text_size_locked == 0) s.text_size = static_cast<uint32_t>(d.text_size);
  if (d.unvisited_locked == 0) s.unvisited_hidden = flag(d.unvisited_rooms);
  if (d.margin_locked == 0) s.screen_margin = static_cast<uint32_t>(d.screen_margin);
  const bool window_given = d.window >= 0 && (paused == 0 || d.window_chosen != 0);
  // The inverse of window_of: choices 0, 1 and 2 give scales 2, 3 and 4, and 3 or more gives 0 for
  // full screen. A negative choice does not get here and leaves the scale alone.
  if (window_given) s.window_scale = d.window >= 3 ? 0 : static_cast<uint32_t>(2 + d.window);
  if (paused == 0) {
    s.far_fixed = flag(d.far);
    // A negative stored core stays negative while the mirror shows the default core, so merely
    // storing the page does not turn the default into an explicit choice.
    const int32_t default_core = kestrin_settings_core(nullptr);
    if (s.core >= 0 || d.core != default_core)
      s.core = d.core == 1 ? kestrin_core_kind_mgba : kestrin_core_kind_sameboy;
    s.ghosts = static_cast<uint32_t>(d.ghosts);
  }
  kestrin_settings_quality_changed(&s, view, core, ghosts);
}

void kestrin_home_inspect_controls(const kestrin_settings *settings, kestrin_controls *controls) {
  if (settings == nullptr || controls == nullptr) return;
  each_binding(*settings, *controls, [](const auto &from, auto &to) { copy_name(to, from); });
  for (uint32_t game = 0; game < 2; ++game) {
    for (uint32_t slot = 0; slot < 4; ++slot) {
      std::snprintf(controls->item_names[game][slot], kestrin_controls_name_size, "%s",
                    kestrin_settings_slot_item(settings, game, slot));
    }
  }
  controls->swim_hold = static_cast<int32_t>(settings->swim_hold);
  controls->menu_tip = settings->menu_tip;
  controls->hotkeys_tip = settings->hotkeys_tip;
}

// The item names that the read fills in are not written back; changing them in the controls record
// has no effect on the settings.
void kestrin_home_store_controls(const kestrin_controls *controls, kestrin_settings *settings) {
  if (controls == nullptr || settings == nullptr) return;
  each_binding(*settings, *controls, [](auto &to, const auto &from) { copy_name(to, from); });
  settings->swim_hold = flag(controls->swim_hold);
  settings->menu_tip = controls->menu_tip;
  settings->hotkeys_tip = controls->hotkeys_tip;
}

// Settles the menu button in two steps: an unknown name becomes the default, then a name that is
// not free is emptied. The default goes through the second step too, so it can also end up empty.
void kestrin_home_resolve_menu_pad(kestrin_settings *settings) {
  if (settings == nullptr) return;
  int32_t button = -1, axis = -1;
  if (kestrin_sdl_menu_input(settings->menu_pad, &button, &axis) == 0) {
    kestrin_log("kestrin: unknown controller button '%s' for the menu; using %s\n", settings->menu_pad,
                kestrin_sdl_default_menu_pad_name);
    std::snprintf(settings->menu_pad, sizeof settings->menu_pad, "%s", kestrin_sdl_default_menu_pad_name);
  }
  kestrin_controls controls{};
  // The copy is made after the name may have been replaced, so the check below judges the name now
  // in the settings against the other bindings.
  kestrin_home_inspect_controls(settings, &controls);
  if (settings->menu_pad[0] != 0 && kestrin_controls_menu_free(&controls, settings->menu_pad) == 0) {
    kestrin_log(
        "kestrin: menu_pad=%s is Guide, or a button the game, the d-pad or an item hotkey slot has, and "
        "stays so: Guide alone opens the menu\n",
        settings->menu_pad);
    settings->menu_pad[0] = 0;
  }
}

// A scale of 0 or 1, or one for a window whose usable area is unknown, comes back unchanged;
// callers that need at least 1 must see to it themselves.
uint32_t kestrin_home_fitting_scale(SDL_Window *window, uint32_t scale, uint32_t width, uint32_t height) {
  int32_t usable_width = 0, usable_height = 0;
  if (scale <= 1 || !usable_area(window, &usable_width, &usable_height)) return scale;
  return fit(scale, width, height, usable_width, usable_height);
}

void kestrin_home_game_window(const kestrin_settings *settings, int32_t window_scale, SDL_Window *window,
                              uint64_t picture_size, int32_t *fullscreen, uint32_t *scale) {
  // The picture's size comes packed in one number, width in the low 32 bits and height in the high
  // 32: 160x144 is 144 * 2^32 + 160.
  const auto width = static_cast<uint32_t>(picture_size & 0xFFFFFFFFu);
  const auto height = static_cast<uint32_t>(picture_size >> 32);
  const bool full = window_scale == 0 || kestrin_sdl_fullscreen_only() != 0;
  // Full screen still gets a window scale, starting from 4 and cut to what fits. A negative
  // window_scale also starts from 4, but does not by itself ask for full screen.
  const uint32_t asked = window_scale <= 0 ? 4u : static_cast<uint32_t>(window_scale);
  *scale = std::max(1u, kestrin_home_fitting_scale(window, asked, width, height));
  *fullscreen = full ? 1 : 0;
  // With fill on, a windowed start may still become full screen: the display page's own rule
  // decides from a fresh mirror and the picture's size. The scale worked out above stays as it is.
  if (full || settings == nullptr || settings->fill == 0) return;
  kestrin_home_display mirror{};
  kestrin_home_inspect_display(settings, &mirror, window);
  *fullscreen = kestrin_display_one_size_for(&mirror, static_cast<int32_t>(width), static_cast<int32_t>(height));
}
