/*
 * Settles what a game runs with by laying the given options over the stored settings. Several
 * options are stored one above their choice, so 0 means not given and lets the setting decide. For
 * the picture, the aspect in force decides whether the display is measured; the measured size and
 * margin then go through the options into the choice of view size. Further functions derive the
 * save, companion, mod and language paths, and compare the settings with a caller's earlier copy
 * while the game runs. Nothing is kept here between calls: results go into the caller's records
 * and buffers.
 */
#include "session/session_options.h"
#include "core/log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "game/fan_games.h"
#include "game/file_names.h"
#include "game/rom.h"
#include "guest/profile.h"
#include "ui/ui_layout.h"
#include "platform/safe_area.h"
#include "session/settings.h"
#include "view/compositor.h"

namespace {

struct view_extent {
  uint32_t width, height;
};

// clang-format off
constexpr view_extent view_sizes[3][2] = {
  // 16:9        4:3
  {{256, 144}, {213, 160}},  // near
  {{384, 216}, {320, 240}},  // medium
  {{480, 270}, {480, 360}},  // far
};
// clang-format on

// The aspect in force: 0 auto, 1 16:9, 2 4:3 (the option's choice less one, else the settings').
uint32_t aspect_in_force(const kestrin_session_options *options, const kestrin_settings *settings) {
  if (options->aspect >= 1 && options->aspect <= 3) return options->aspect - 1;
  // A stored aspect above 2 counts as auto, so callers need to handle just 0, 1 and 2.
  return settings->aspect <= 2 ? settings->aspect : 0;
}

// Sets the options' screen from the display; 0 when the display gives no size.
int read_screen(kestrin_session_options *options, const kestrin_settings *settings, SDL_Window *display) {
  int width = 0, height = 0;
  // Leaves the options untouched on failure, so a caller that wants zeros there must set them
  // first.
  if (!kestrin_sdl_screen_size(display, &width, &height) || width <= 0 || height <= 0) return 0;
  options->screen_width = static_cast<uint32_t>(width);
  options->screen_height = static_cast<uint32_t>(height);
  options->margin_height = kestrin_session_margin_height(
      nullptr, kestrin_session_screen_margin(options->screen_margin, settings), width, height);
  return 1;
}

// The far view fitted to a screen (long and short sides, the margin already taken off).
view_extent fit_far(view_extent far, uint64_t long_side, uint64_t short_side) {
  view_extent fitted{};
  kestrin_enhanced_far_fit(far.width, far.height, long_side, short_side, &fitted.width, &fitted.height);
  return fitted;
}

// Copies the whole text or leaves an empty one, since a path cut short would name a different
// file. A length equal to the size is refused too, because the ending zero needs its own byte.
int copy_text(const char *text, char *out, size_t size) {
  const size_t length = std::strlen(text);
  if (length >= size) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  std::memcpy(out, text, length + 1);
  return 1;
}

// Compares one followed value; a field at -1 is skipped when it is not always followed.
uint32_t follow(int32_t now, int32_t *previous, uint32_t bit, bool always) {
  // With always set, a previous value of -1 is an ordinary difference, so the first comparison
  // reports the bit and stores the value.
  if (!always && *previous == -1) return 0;
  if (*previous == now) return 0;
  *previous = now;
  return bit;
}

}  // namespace

// A choice of 1 to 4 gives the margin 0 to 3, so 3 gives 2. Any other choice takes the setting,
// and a stored value above 3 falls back to 0.
int kestrin_session_screen_margin(uint32_t choice, const kestrin_settings *settings) {
  if (choice >= 1 && choice <= 4) return static_cast<int>(choice - 1);
  return settings->screen_margin <= 3 ? static_cast<int>(settings->screen_margin) : 0;
}

// Gives the rows the touch band takes from the screen: a height of 1080 with a band of 1000 gives
// 80. A band as high as the screen or higher gives 0, which keeps the subtraction from wrapping
// round as an unsigned number.
uint32_t kestrin_session_margin_height(SDL_Window *window, int margin, int width, int height) {
  kestrin_safe_area area{};
  kestrin_safe_area_edges(window, margin, &area);
  kestrin_screen_band band{};
  kestrin_touch_band(&band, width, height, &area);
  const auto kept = static_cast<int32_t>(band.height);
  return kept < height ? static_cast<uint32_t>(height - kept) : 0;
}

int kestrin_session_view_4_3(const kestrin_session_options *options, const kestrin_settings *settings,
                             SDL_Window *display) {
  switch (aspect_in_force(options, settings)) {
    case 2:
      return 1;
    case 1:
      return 0;
    default:
      return kestrin_sdl_screen_4_3(display) ? 1 : 0;
  }
}

// Text other than "on" and "off" counts as auto, 0. The text must not be null.
uint32_t kestrin_session_vsync_choice(const char *text) {
  if (std::strcmp(text, "on") == 0) return 1;
  if (std::strcmp(text, "off") == 0) return 2;
  return 0;
}

// Unlike the choice above, an unknown text means off here, and so does null. The refresh rate
// matters for "auto" alone.
int kestrin_session_vsync_on(const char *text, float refresh_hz) {
  if (text == nullptr) return 0;
  if (std::strcmp(text, "on") == 0) return 1;
  if (std::strcmp(text, "auto") == 0) return kestrin_settings_auto_vsync(refresh_hz, 0);
  return 0;
}

int kestrin_session_far_screen(const kestrin_session_options *options, const kestrin_settings *settings,
                               SDL_Window *display, uint32_t *width, uint32_t *height, uint32_t *margin) {
  *width = *height = *margin = 0;
  const uint32_t aspect = aspect_in_force(options, settings);
  // A fixed aspect answers 1 or 2 with the three sizes left at 0. An answer of 0 means auto, and
  // the sizes are then the display's, or still 0 when it gives none.
  if (aspect != 0) return static_cast<int>(aspect);
  if (settings->far_fixed) return 1;
  // Measured into a copy, because the caller's options are read-only here.
  kestrin_session_options fitted = *options;
  if (!read_screen(&fitted, settings, display)) return 0;
  *width = fitted.screen_width;
  *height = fitted.screen_height;
  *margin = fitted.margin_height;
  return 0;
}

void kestrin_session_view_surface(uint32_t view, int four_three, uint32_t *width, uint32_t *height) {
  // A view above 2 is taken as far, whereas kestrin_session_view_size takes it as near.
  const view_extent extent = view_sizes[view > 2 ? 2 : view][four_three != 0 ? 1 : 0];
  *width = extent.width;
  *height = extent.height;
}

void kestrin_session_view_size(const kestrin_session_options *options, uint32_t view, uint32_t *width,
                               uint32_t *height) {
  if (view > 2) view = 0;
  const uint32_t screen_width = options->screen_width, screen_height = options->screen_height;
  // No measured screen: the size comes straight from the table, by the aspect already settled in
  // view_4_3.
  if (screen_width == 0 || screen_height == 0) {
    const view_extent extent = view_sizes[view][options->view_4_3 ? 1 : 0];
    *width = extent.width;
    *height = extent.height;
    return;
  }
  const uint32_t long_side = std::max(screen_width, screen_height), short_side = std::min(screen_width, screen_height);
  // The limit lies halfway between 4:3 (1.333) and 16:9 (1.778). A 1920x1200 screen, at 1.6,
  // counts as 16:9, and 1024x768 as 4:3. Long over short makes an upright screen give the same
  // answer, and the margin plays no part in it.
  const bool four_three = static_cast<float>(long_side) / static_cast<float>(short_side) < 1.5555556f;
  view_extent extent = view_sizes[view][four_three ? 1 : 0];
  if (view == 2) {
    // The margin comes off the height, which may be the long or the short side, so the sides are
    // sorted again afterwards: 1920x1080 with a margin of 80 is fitted as 1920 by 1000. A margin
    // as large as the height is ignored, so that no side becomes zero or wraps.
    const uint32_t kept_height =
        options->margin_height < screen_height ? screen_height - options->margin_height : screen_height;
    extent = fit_far(extent, std::max(screen_width, kept_height), std::min(screen_width, kept_height));
  }
  *width = extent.width;
  *height = extent.height;
}

int kestrin_session_display_options(kestrin_session_options *options, const kestrin_settings *settings,
                                    int profile_allowed, SDL_Window *display, uint32_t *width, uint32_t *height) {
  const bool asks = options->enhanced || options->zoom_out || options->view || options->continuous;
  // Either an option or the stored profile can ask for Enhanced, but neither gets it when the
  // game's profile does not allow it.
  const bool enhanced = profile_allowed && (asks || settings->profile == 1);
  if (!enhanced) {
    // Clears every Enhanced choice, including those given as options, so that code reading the
    // options later finds none of them on. The size becomes the core's own 160x144.
    options->text = 1;
    options->text_box = 1;
    options->enhanced = options->zoom_out = options->continuous = options->view = 0;
    options->continuous_swim = options->continuous_diagonal = options->continuous_steps = 0;
    options->continuous_line = 0;
    *width = 160;
    *height = 144;
    return 0;
  }
  // Must be read before the lines below change the options: the transitions setting may turn
  // continuous on and enhanced is set to 1, and either would make the stored view look overridden.
  const bool view_given = options->enhanced || options->view || options->continuous;
  const uint32_t transitions = settings->transitions ? 1 : 0;
  // The setting can add transitions but not take away one that an option asked for.
  options->continuous_swim |= transitions;
  options->continuous_diagonal |= transitions;
  options->continuous_steps |= transitions;
  options->continuous_line |= transitions;
  options->continuous |= transitions;
  if (options->text == 0) options->text = settings->compact_text ? 2 : 1;
  if (options->text_box == 0) options->text_box = settings->wide_text_box ? 2 : 1;
  options->enhanced = 1;
  // The stored view runs from 0 to 2 and the option from 1 to 3, so a stored 1 becomes 2. A stored
  // value above 2 is held at far.
  if (!view_given) options->view = std::min<uint32_t>(settings->view, 2) + 1;

  const uint32_t aspect = aspect_in_force(options, settings);
  options->view_4_3 = aspect == 2 ? 1 : aspect == 1 ? 0 : (kestrin_sdl_screen_4_3(display) ? 1 : 0);
  // Zeros tell kestrin_session_view_size to use the table. They stay when the aspect is fixed,
  // when the far view is fixed, or when the display gives no size.
  options->screen_width = options->screen_height = options->margin_height = 0;
  if (aspect == 0 && !settings->far_fixed) read_screen(options, settings, display);

  const uint32_t view = options->view ? options->view - 1 : options->zoom_out ? 2 : 0;
  kestrin_session_view_size(options, view, width, height);
  return 1;
}

uint32_t kestrin_session_settings_changed(const kestrin_settings *settings, uint32_t margin_choice,
                                          uint32_t text_size_choice, kestrin_session_settings_previous *previous) {
  // Settings are unsigned, while the earlier copy is signed to have room for -1. Each difference
  // is stored as it is found, so a change is reported by one call and not by the next.
  const auto value = [](uint32_t v) { return static_cast<int32_t>(v); };
  uint32_t bits = 0;
  bits |= follow(value(settings->colour_correction), &previous->colour_correction, 1, true);
  bits |= follow(value(settings->fill), &previous->fill, 2, true);
  bits |= follow(value(settings->hud), &previous->hud, 4, false);
  // Compares the margin in force, so a change of the setting goes unreported while an option
  // overrides it.
  bits |= follow(kestrin_session_screen_margin(margin_choice, settings), &previous->margin, 8, true);
  bits |= follow(value(settings->swim_hold), &previous->swim_hold, 16, false);
  // The number is an index into the two games' settings; any other value leaves the item hotkeys
  // out of the comparison.
  if (previous->hotkeys_game == 0 || previous->hotkeys_game == 1)
    bits |= follow(value(settings->item_hotkeys[previous->hotkeys_game]), &previous->hotkeys_mode, 32, true);
  const uint32_t text_size = text_size_choice > 0 ? text_size_choice - 1 : settings->text_size;
  bits |= follow(value(text_size), &previous->text_size, 64, false);
  bits |= follow(value(settings->text_speed), &previous->text_speed, 128, false);
  bits |= follow(value(kestrin_session_vsync_choice(settings->vsync)), &previous->vsync, 256, true);
  bits |= follow(value(settings->large_menus), &previous->large_menus, 512, false);
  bits |= follow(value(settings->unvisited_hidden), &previous->unvisited_hidden, 1024, false);
  return bits;
}

int kestrin_session_text_layout(int compact_allowed, int wide_allowed, int enhanced, int compact_asked, int wide_asked,
                                uint32_t *line_pixels, uint32_t *lines, int *classic) {
  const bool compact = compact_allowed && compact_asked, wide = wide_allowed && wide_asked;
  // On 0 the three outputs are not written, so the caller must not read them. A wide box without
  // compact text gives 192 pixels and classic 1.
  if (!enhanced || (!compact && !wide)) return 0;
  *line_pixels = wide ? 192 : 128;
  *lines = 0;
  *classic = compact ? 0 : 1;
  return 1;
}

int32_t kestrin_session_window_now(int32_t choice, uint32_t scale, int fullscreen, int32_t window_width,
                                   int32_t window_height, int32_t surface_width, int32_t surface_height) {
  // Answers what the window shows now: the negative choice unchanged, 0 for fullscreen, a scale
  // from 2 to 4, or -2 when the size fits none of them. A 160x144 surface in a 480x432 window
  // gives 3.
  if (choice < 0) return choice;
  if (fullscreen) return 0;
  // Multiplies in 64 bits so that a large scale cannot overflow. Both sides must match the same
  // scale.
  const auto is_multiple = [&](int64_t m) {
    return int64_t{window_width} == m * surface_width && int64_t{window_height} == m * surface_height;
  };
  // The scale in use may be lower than the one chosen. With choice 4 running at scale 3, a window
  // of three times the surface still answers 4, where the search below would answer 3.
  if (choice != 0 && is_multiple(scale)) return choice;
  for (int32_t m = 2; m <= 4; ++m)
    if (is_multiple(m)) return m;
  return -2;
}

uint32_t kestrin_session_windows_refused(const uint32_t scales[3], int32_t surface_width, int32_t surface_height,
                                         uint32_t layout) {
  // Bit i stands for scales[i], not for the scale's own value: with scales 2, 3 and 4, a result of
  // 1 refuses scale 2 alone.
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const auto width = static_cast<int32_t>(scales[i] * static_cast<uint32_t>(surface_width));
    const auto height = static_cast<int32_t>(scales[i] * static_cast<uint32_t>(surface_height));
    if (kestrin_ui_layout_narrow(kestrin_ui_layout_pause(width, height, layout), width)) bits |= 1u << i;
  }
  return bits;
}

int kestrin_session_default_save_path(const char *path, char *out, size_t size) {
  const char *slash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
  // Searching from the last separator keeps a dot in a folder's name from being taken for the
  // extension: "roms.v2/game" becomes "roms.v2/game.sav", and "game.gbc" becomes "game.sav".
  const char *dot = std::strrchr(slash ? slash : path, '.');
  const size_t stem = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
  // The size of ".sav" here is 5, its ending zero included, so "game.gbc" needs 4 + 5 = 9 bytes.
  if (stem + sizeof ".sav" > size) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  std::memcpy(out, path, stem);
  std::memcpy(out + stem, ".sav", sizeof ".sav");
  return 1;
}

int kestrin_session_save_misfit(uint64_t length, size_t ram, char *reason, size_t size) {
  if (size > 0)
    std::snprintf(reason, size, "%llu bytes, where a save has %zu bytes", static_cast<unsigned long long>(length), ram);
  // The reason is written even when the length fits, so the answer, not the text, tells whether
  // the save is refused.
  return length != ram ? 1 : 0;
}

int kestrin_session_save_path(const kestrin_session_options *options, char *out, size_t size) {
  if (options->save) return copy_text(options->save, out, size);
  // The companion function answers 0 for success and an error number otherwise; this one answers 1
  // for success, so the result is turned round.
  if (options->mod_count != 0) return kestrin_session_save_companion(options, ".sav", out, size) == 0 ? 1 : 0;
  const char *base = options->patch ? options->patch : options->rom;
  if (base == nullptr || !kestrin_session_default_save_path(base, out, size)) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  return 1;
}

int kestrin_session_save_companion(const kestrin_session_options *options, const char *suffix, char *out, size_t size) {
  if (size == 0) return ENAMETOOLONG;
  out[0] = '\0';
  // A save path given as an option is used as it stands: no ".mods" is put in, even with mods.
  if (options->save) return kestrin_file_beside_save(options->save, suffix, out, size);
  const char *base = options->patch ? options->patch : options->rom;
  if (base == nullptr) return EINVAL;
  // Room for the whole base plus ".sav" and its zero is enough for any stem, so the call below
  // cannot fail for size. Unused bytes stay zero, which is why c_str() is passed on rather than
  // the string's full length.
  std::string save(std::strlen(base) + sizeof ".sav", '\0');
  kestrin_session_default_save_path(base, save.data(), save.size());
  // Keeps the files of a game with mods apart from those of the plain game: ".sav" becomes
  // ".mods.sav".
  const std::string named = options->mod_count != 0 ? std::string(".mods") + suffix : std::string(suffix);
  return kestrin_file_beside_save(save.c_str(), named.c_str(), out, size);
}

uint32_t kestrin_session_home_mods(kestrin_session_options *options, const kestrin_settings *settings, uint32_t game,
                                   char (*paths)[4096]) {
  // Reset before the early return, so earlier mods do not survive a missing folder. The options
  // afterwards point into paths, which must therefore outlive them and have a row for each name
  // that can be read.
  options->mod_count = 0;
  char folder[kestrin_settings_path_size];
  kestrin_settings_mods_folder(settings, folder, sizeof folder);
  if (folder[0] == '\0' || game > 1) return 0;
  char names[kestrin_settings_mods_max][kestrin_settings_mod_name_size];
  const size_t count = kestrin_settings_mod_names(settings->mods[game], names, kestrin_settings_mods_max);
  for (size_t i = 0; i < count; ++i) {
    // Indexed by the mods accepted so far, not by i, so a skipped mod's row is used again by the
    // next one.
    char *path = paths[options->mod_count];
    const int length = std::snprintf(path, 4096, "%s/%s", folder, names[i]);
    // snprintf returns the length the full path would have had, so 4096 or more means it was cut.
    if (length < 0 || length >= 4096) {
      kestrin_log("kestrin: mod %s: its path is too long: it plays without it\n", names[i]);
      continue;
    }
    struct stat status {};
    // A plain file of that name is skipped as well, since a mod must be a folder.
    if (stat(path, &status) != 0 || !S_ISDIR(status.st_mode)) {
      kestrin_log("kestrin: mod %s is no longer in %s: it plays without it\n", names[i], folder);
      continue;
    }
    options->mods[options->mod_count++] = path;
  }
  return options->mod_count;
}

void kestrin_session_language_pack(const kestrin_session_options *options, const kestrin_settings *settings,
                                   const kestrin_compat *profile, const kestrin_rom_identity *identity, char *out,
                                   size_t size) {
  if (size == 0) return;
  // An empty result means no pack, so each return without a match needs no further work.
  out[0] = '\0';
  if (options->no_window || !settings->path[0] || !profile) return;
  if (kestrin_rom_is_original(identity)) {
    // The family counts from 1 here and the pack's game number from 0.
    kestrin_settings_language_pack(settings->path, identity->family - 1, out, size);
    return;
  }
  const std::string_view id = kestrin_compat_id(profile);
  for (uint32_t row = 0; row < static_cast<uint32_t>(kestrin_home_fan_game_count); ++row) {
    const std::string_view key = kestrin_home_fan_games[row].key;
    // The key must be followed by a dash, so key "abc" matches "abc-1" but not "abcd-1". The
    // length test comes first because it keeps the index of the dash inside the id.
    if (id.size() > key.size() && id.substr(0, key.size()) == key && id[key.size()] == '-') {
      kestrin_settings_fan_language_pack(settings->path, row, out, size);
      return;
    }
  }
}
