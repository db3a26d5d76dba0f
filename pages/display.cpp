/*
 * Holds the logic of the Display page: it works out the picture sizes and scales a choice gives,
 * writes the texts that describe them, and moves the focus and edits the values. Sizes start from
 * the profile that plays, which gives a surface, which is then scaled to the screen, the usable
 * area or the game's window. Key actions and clicks end in the setters, which change the home's
 * display block in place and return the store-settings command, or 0 when nothing changed. The
 * open-section flags and the focused row in the home decide which rows can be reached. Texts go
 * into buffers the caller provides.
 */
#include "pages/display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/core.h"
#include "core/message.h"
#include "pages/cartridge.h"
#include "pages/home_menu.h"
#include "pages/display_text.h"
#include "platform/safe_area.h"
#include "platform/sdl_backend.h"
#include "session/session_options.h"
#include "session/settings.h"
#include "view/compositor.h"

const char *const kestrin_display_quality_names[kestrin_display_quality_count] = {"Low", "Medium", "High", "Max",
                                                                                  "Custom"};
const char *const kestrin_display_view_names[3] = {"Near", "Medium", "Far"};

// Finds the preset that matches the view, core and worker count together. A negative view or count
// is answered as Custom first, since the casts below would turn it into a huge unsigned number.
// The core a preset expects depends on whether the build offers the Accurate one.
int32_t kestrin_display_quality(const kestrin_home *home) {
  if (home == nullptr) return kestrin_display_quality_custom;
  const kestrin_home_display &d = home->display;
  if (d.view < 0 || d.ghosts < 0) return kestrin_display_quality_custom;
  const int32_t default_kind = d.accurate_offered != 0 ? kestrin_core_kind_sameboy : kestrin_core_kind_mgba;
  return static_cast<int32_t>(kestrin_settings_quality_for(static_cast<uint32_t>(d.view), d.core,
                                                           static_cast<uint32_t>(d.ghosts), default_kind));
}

namespace {

// ---------------------------------------------------------------------------------------------------------
// Screen inputs

struct extent {
  int32_t width, height;
};

// The Game Boy's own screen size, used when Faithful plays and when there is no home.
constexpr extent faithful_surface{160, 144};

// The screen, 0x0 when either side is not positive.
extent screen_of(const kestrin_home_display &d) {
  // Both sides become zero together, so callers can test the width alone to learn that the screen
  // is unknown.
  if (d.screen_width <= 0 || d.screen_height <= 0) return {0, 0};
  return {d.screen_width, d.screen_height};
}

// Values 1 and 2 force a shape, 2 being 4:3; any other value follows the screen.
bool aspect_auto(const kestrin_home_display &d) { return d.aspect != 1 && d.aspect != 2; }

bool shape_4_3(const kestrin_home_display &d) {
  const extent s = screen_of(d);
  return kestrin_sdl_size_is_4_3(s.width, s.height) != 0;
}

// The view is clamped to 0..2 before the cast, so -1 becomes Near instead of a huge unsigned
// number.
extent session_surface(int32_t view, bool four_three) {
  uint32_t w = 0, h = 0;
  kestrin_session_view_surface(static_cast<uint32_t>(std::clamp(view, 0, 2)), four_three ? 1 : 0, &w, &h);
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// The band loss of a margin choice: 0 outside 0..3, never negative.
int32_t band_loss(const kestrin_home_display &d, int32_t margin) {
  if (margin < 0 || margin > 3) return 0;
  return std::max(0, d.band_losses[margin]);
}

// While paused with a running margin given, the running game's margin; else the chosen one.
int32_t margin_in_force(const kestrin_home *home) {
  const kestrin_home_display &d = home->display;
  // The running margin is stored plus one so that 0 can mean not given: a stored 3 stands for
  // margin choice 2.
  return home->paused != 0 && d.running_margin > 0 ? d.running_margin - 1 : d.screen_margin;
}

// The fitted far rule: the fixed far size of the screen's shape, its whole scale on the band, and the fitted
// size with its scale when there is one.
struct far_rule {
  extent fixed;
  uint32_t fixed_scale;
  bool fitted;
  extent size;
  uint32_t scale;
};

// Compares the fixed Far size with one made for this screen. Without a known screen, or when the
// fit yields scale 0, the rule comes back with fitted false and callers use the fixed size.
far_rule fitted_far(const kestrin_home *home) {
  const kestrin_home_display &d = home->display;
  const extent screen = screen_of(d);
  far_rule rule{session_surface(2, shape_4_3(d)), 0, false, {0, 0}, 0};
  if (screen.width == 0) return rule;
  const int32_t loss = band_loss(d, margin_in_force(home));
  // The band is taken off the height only: 1080 with a loss of 60 keeps 1020. A loss as large as
  // the screen is ignored, so the kept height does not reach zero or go negative.
  const int32_t kept = loss >= screen.height ? screen.height : screen.height - loss;
  // The shorter and longer sides are used instead of height and width, so a screen of 1080×1920 is
  // measured like one of 1920×1080: s is 1080 and g is 1920 in both.
  const auto s = static_cast<uint64_t>(std::min(screen.width, kept));
  const auto g = static_cast<uint64_t>(std::max(screen.width, kept));
  if (s == 0) return rule;
  const auto fw = static_cast<uint32_t>(rule.fixed.width), fh = static_cast<uint32_t>(rule.fixed.height);
  // Integer division drops the fraction, giving the largest whole scale at which both sides fit.
  // It can be 0 on a screen smaller than the fixed size, and both sides of that size must be
  // nonzero.
  rule.fixed_scale = static_cast<uint32_t>(std::min(s / fh, g / fw));
  uint32_t w = 0, h = 0, u = 0;
  kestrin_enhanced_far_fit(fw, fh, g, s, &w, &h, &u);
  if (u == 0) return rule;
  rule.fitted = true;
  rule.size = {static_cast<int32_t>(w), static_cast<int32_t>(h)};
  rule.scale = u;
  return rule;
}

// The surface a view choice gives on this screen (negative: Near, above 2: Far).
extent view_surface(const kestrin_home *home, int32_t view) {
  const kestrin_home_display &d = home->display;
  // A forced shape skips the fitted rule, which applies only when the shape follows the screen,
  // the view is Far and the Far size is Fitted.
  if (d.aspect == 1 || d.aspect == 2) return session_surface(view, d.aspect == 2);
  if (view >= 2 && d.far == 0) {
    const far_rule rule = fitted_far(home);
    if (rule.fitted) return rule.size;
  }
  return session_surface(view, shape_4_3(d));
}

extent played_surface(const kestrin_home *home) {
  return kestrin_display_played_profile(home) == 1 ? view_surface(home, home->display.view) : faithful_surface;
}

// The largest whole scale at which p fits the area, and at least 1 even when it does not fit. For
// 160×144 on 1920×1080 the height gives 7 and the width 12, so the answer is 7. An unknown area of
// 0×0 gives 1. Both sides of p must be nonzero.
int32_t whole_scale(extent area, extent p) {
  return std::max(1, std::min(area.height / p.height, area.width / p.width));
}

// The window choice as the size rules read it: above Fullscreen counts as Fullscreen.
int32_t window_choice(const kestrin_home_display &d) { return std::min(d.window, kestrin_display_window_fullscreen); }

// A window choice that is a whole scale, not Fullscreen.
bool window_scale(int32_t choice) { return choice >= 0 && choice < kestrin_display_window_fullscreen; }

// A negative window means no choice from the list is in force; the measured size of the game's
// window is then used, provided both sides are known.
bool game_window_given(const kestrin_home_display &d) {
  return d.window < 0 && d.game_window_width > 0 && d.game_window_height > 0;
}

// Rounds halves upward, so 2.5 gives 3 and -2.5 gives -2. Values outside the int32 range are held
// at its ends and NaN gives 0, because converting them directly is undefined in C++.
int32_t rounded(double v) {
  // Written as a negated comparison so that NaN, for which every ordering test is false, enters
  // this branch too.
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::floor(v + 0.5));
}

// The picture of a p-sized surface on an area (the screen, or the game's window) as the presentation places it,
// in the band the chosen screen margin leaves; an area not known yet (0x0) shows it at 1x, or nothing under fill.
extent placed(const kestrin_home_display &d, extent area, extent p, bool fill) {
  if (area.width <= 0 || area.height <= 0) return fill ? extent{0, 0} : p;
  SDL_FRect r{};
  kestrin_band_frame(&r, area.width, area.height, band_loss(d, d.screen_margin), p.width, p.height, fill ? 1 : 0);
  // The casts drop fractions, so the two sides can end up with slightly different scales;
  // kestrin_display_band_scale allows for that.
  return {static_cast<int32_t>(r.w), static_cast<int32_t>(r.h)};
}

// Writes the size a window choice would give a surface of size p. Whole-scale choices are a plain
// multiplication and ignore the screen; the Fullscreen choice, like a negative one, is measured on
// the screen and depends on Scaling.
void window_size_text(const kestrin_home *home, int32_t choice, extent p, char *buffer, size_t size) {
  if (window_scale(choice)) {
    const int32_t scale = choice + kestrin_display_window_least_scale;
    kestrin_message_set(buffer, size, "%d×%d", p.width * scale, p.height * scale);
    return;
  }
  const kestrin_home_display &d = home->display;
  // Tests the Scaling setting itself, not fill_in_force, because the text previews Fullscreen even
  // while the game is set to a window.
  const extent shown = placed(d, screen_of(d), p, d.scaling == 1);
  if (d.scaling == 1) {
    kestrin_message_set(buffer, size, "Fill · %d×%d", shown.width, shown.height);
    return;
  }
  // The scale is recovered from the placed width: a picture 1120 wide of a surface 160 wide reads
  // 7×.
  kestrin_message_set(buffer, size, "%d× · %d×%d", shown.width / p.width, shown.width, shown.height);
}

// Fill where the game shows fullscreen: the picture takes the screen's largest size in its proportions.
bool fill_in_force(const kestrin_home *home) {
  return home != nullptr && home->display.scaling == 1 && kestrin_display_fullscreen(home) != 0;
}

// The game's picture as it plays: on the screen when the game shows fullscreen, else in the pause's game window or
// the window of the chosen scale, the screen margin's band kept clear.
extent played_picture(const kestrin_home *home) {
  const kestrin_home_display &d = home->display;
  const extent p = played_surface(home);
  if (kestrin_display_fullscreen(home) != 0) return placed(d, screen_of(d), p, fill_in_force(home));
  if (game_window_given(d)) return placed(d, {d.game_window_width, d.game_window_height}, p, false);
  // The cast loses nothing here: with fullscreen and a given game window already handled, the
  // shown scale is the smaller of two whole numbers.
  const auto s = static_cast<int32_t>(kestrin_display_shown_scale(home));
  return placed(d, {p.width * s, p.height * s}, p, false);
}

// Counts characters in UTF-8 by skipping continuation bytes, those of the form 10xxxxxx. The text
// "7×" is three bytes long and counts as 2.
int32_t code_points(const char *text) {
  int32_t n = 0;
  for (const char *c = text; *c != 0; ++c) {
    if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

// The profile the game really runs in, which can differ from the chosen one. During a pause it is
// that of the running game, whatever the setting says. Otherwise the page's rule for the selected
// game decides, and a negative answer from it leaves the choice as it is.
int32_t kestrin_display_played_profile(const kestrin_home *home) {
  if (home == nullptr) return 0;
  if (home->paused != 0) return home->paused_profile == 1 ? 1 : 0;
  const int32_t profile = kestrin_page_profile(kestrin_page_game_const(home), home->display.profile);
  return profile >= 0 ? profile : home->display.profile;
}

// Either output pointer may be null when the caller needs only one side.
void kestrin_display_surface(const kestrin_home *home, int32_t *width, int32_t *height) {
  const extent p = home != nullptr ? played_surface(home) : faithful_surface;
  if (width != nullptr) *width = p.width;
  if (height != nullptr) *height = p.height;
}

// Gives the size for a named profile, whether or not the game would play in it; any nonzero
// profile counts as Enhanced.
void kestrin_profile_size(const kestrin_home *home, int32_t profile, char *buffer, size_t size) {
  const extent p = home != nullptr && profile != 0 ? view_surface(home, home->display.view) : faithful_surface;
  kestrin_message_set(buffer, size, "%u×%u", static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
}

void kestrin_display_view_size(const kestrin_home *home, int32_t view, char *buffer, size_t size) {
  if (home == nullptr) {
    kestrin_message_set(buffer, size, "%s", "");
    return;
  }
  const extent p = view_surface(home, view);
  kestrin_message_set(buffer, size, "%u×%u", static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
}

// A forced shape wins over the real one, so this can answer 1 on a wide screen.
int32_t kestrin_display_screen_4_3(const kestrin_home *home) {
  if (home == nullptr) return 0;
  const kestrin_home_display &d = home->display;
  if (d.aspect == 2) return 1;
  if (d.aspect == 1) return 0;
  return shape_4_3(d) ? 1 : 0;
}

// The current Fitted or Fixed choice is deliberately not part of the test: the row has to stay
// visible with Fixed chosen so that Fitted can be picked again.
int32_t kestrin_display_far_size_shown(const kestrin_home *home) {
  return home != nullptr && aspect_auto(home->display) && fitted_far(home).fitted ? 1 : 0;
}

// Explains why a size row cannot be changed or what it does here. The buffer is emptied first, so
// each early return leaves a valid empty text.
void kestrin_display_size_note(const kestrin_home *home, int32_t row, char *buffer, size_t size) {
  kestrin_message_set(buffer, size, "%s", "");
  if (home == nullptr || !kestrin_display_size_row(row)) return;
  const kestrin_home_display &d = home->display;
  const char *text = "";
  // A pause is judged by the running game's profile and the home screen by the chosen one. While
  // paused, an unvisited-rooms row that is locked gets no note, since its promise to apply on
  // resuming would not hold.
  if (home->paused != 0) {
    if (home->paused_profile != 1)
      text = "Enhanced only.";
    else if (row == kestrin_display_row_far_size)
      text = "Change it from the home screen.";
    else if (row == kestrin_display_row_unvisited && d.unvisited_locked == 0)
      text = "Applies when the game resumes.";
  } else if (d.profile != 1) {
    text = "Enhanced only.";
  } else if (row == kestrin_display_row_far_size) {
    const far_rule rule = fitted_far(home);
    // The figures are given only when a fitted size exists and the shape follows the screen;
    // otherwise both choices lead to the same surface and the text below says so.
    if (aspect_auto(d) && rule.fitted) {
      kestrin_message_set(buffer, size, "Here Fitted is %u×%u at %u×; Fixed is %u×%u at %u×.",
                          static_cast<unsigned>(rule.size.width), static_cast<unsigned>(rule.size.height),
                          static_cast<unsigned>(rule.scale), static_cast<unsigned>(rule.fixed.width),
                          static_cast<unsigned>(rule.fixed.height), static_cast<unsigned>(rule.fixed_scale));
      return;
    }
    text = "Same on this screen.";
  }
  kestrin_message_set(buffer, size, "%s", text);
}

void kestrin_display_far_note(const kestrin_home *home, char *buffer, size_t size) {
  kestrin_message_set(buffer, size, "%s", "");
  // Nothing is written when Fixed is chosen or a shape is forced, because view_surface then does
  // not use the fitted size.
  if (home == nullptr || !aspect_auto(home->display) || home->display.far != 0) return;
  const far_rule rule = fitted_far(home);
  if (!rule.fitted) return;
  kestrin_message_set(buffer, size, "Far fits this screen: %u×%u at %u×.", static_cast<unsigned>(rule.size.width),
                      static_cast<unsigned>(rule.size.height), static_cast<unsigned>(rule.scale));
}

// Scales the played picture down into a box that stands for the screen. For a 1120×1008 picture on
// 1920×1080 and a box of 192×108, the result is 112 wide and 101 high, the latter rounded from
// 100.8. An unknown screen gives zero sizes and a text of zeros.
void kestrin_display_diagram(const kestrin_home *home, double box_width, double box_height, double *width,
                             double *height, char *buffer, size_t size) {
  double w = 0, h = 0;
  extent screen{0, 0};
  if (home != nullptr) screen = screen_of(home->display);
  if (screen.width > 0) {
    const extent picture = played_picture(home);
    const double pw = picture.width, ph = picture.height;
    // The cap keeps the drawn picture inside the box when the game's picture is larger than the
    // screen.
    w = std::min(box_width, std::floor(pw / screen.width * box_width + 0.5));
    h = std::min(box_height, std::floor(ph / screen.height * box_height + 0.5));
    kestrin_message_set(buffer, size, "%d×%d on a %d×%d screen", rounded(pw), rounded(ph), screen.width, screen.height);
  } else {
    kestrin_message_set(buffer, size, "%d×%d on a %d×%d screen", 0, 0, 0, 0);
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

// A whole-scale choice answers with its own scale without looking at the home. Fullscreen, and a
// value outside the list, get the largest whole scale on the screen.
int32_t kestrin_display_scale(const kestrin_home *home, int32_t choice) {
  if (window_scale(choice)) return choice + kestrin_display_window_least_scale;
  if (home == nullptr) return 1;
  return whole_scale(screen_of(home->display), played_surface(home));
}

// The largest whole scale for a window, measured on the usable area and not the full screen. It is
// at least 1, so 1 does not prove that the window fits.
int32_t kestrin_display_fit(const kestrin_home *home) {
  if (home == nullptr) return 1;
  const kestrin_home_display &d = home->display;
  return whole_scale({d.usable_width, d.usable_height}, played_surface(home));
}

// Tells whether window choices are pointless because a window can be no larger than the fullscreen
// picture in whole steps. For 160×144 with 480×300 usable on a 480×320 screen, both give 2, so the
// answer is 1. With 640×420 usable on 640×480, the window gives 2 and the screen 3, so it is 0.
int32_t kestrin_display_one_size_for(const kestrin_home_display *d, int32_t width, int32_t height) {
  if (d == nullptr) return 0;
  if (d->fullscreen_only != 0) return 1;
  if (width <= 0 || height <= 0) return 0;
  const int32_t f = std::min(d->usable_width / width, d->usable_height / height);
  // Above 2 there is more than one window scale to choose from, whatever the screen gives.
  if (f > 2) return 0;
  const extent screen = screen_of(*d);
  return whole_scale(screen, {width, height}) == std::max(1, f) ? 1 : 0;
}

int32_t kestrin_display_one_size(const kestrin_home *home) {
  if (home == nullptr) return 0;
  const extent p = played_surface(home);
  return kestrin_display_one_size_for(&home->display, p.width, p.height);
}

int32_t kestrin_display_fullscreen(const kestrin_home *home) {
  if (home == nullptr) return 0;
  const kestrin_home_display &d = home->display;
  // A device that can only show fullscreen counts as fullscreen whatever window is chosen. The
  // line below adds the case of Fill on a one-size screen, where the window choice is not offered.
  if (window_choice(d) == kestrin_display_window_fullscreen || d.fullscreen_only != 0) return 1;
  return d.scaling == 1 && kestrin_display_one_size(home) != 0 ? 1 : 0;
}

// Pixels stay even at a whole scale, so the answer is 1 only for a fraction: 1080 / 144 = 7.5 is
// softer, while 1008 / 144 = 7 is not.
int32_t kestrin_display_fill_softer(const kestrin_home *home) {
  if (!fill_in_force(home)) return 0;
  const double s = kestrin_display_shown_scale(home);
  return s != std::floor(s) ? 1 : 0;
}

void kestrin_display_reduced(const kestrin_home *home, char *buffer, size_t size) {
  kestrin_message_set(buffer, size, "%s", "");
  if (home == nullptr) return;
  const kestrin_home_display &d = home->display;
  // The mask keeps only the bits that stand for window choices, one bit per choice.
  const bool refused = (d.refused_windows & ((1 << kestrin_display_window_count) - 1)) != 0;
  // The cases are ordered by strength: with one size there is nothing to choose, so neither a
  // reduction nor refused windows are mentioned. A reduction that also has refused windows gets
  // both facts in one sentence.
  if (kestrin_display_one_size(home) != 0) {
    kestrin_message_set(buffer, size, "%s", "One size only here; Scaling in Picture can fill the screen.");
  } else if (const int32_t fit = kestrin_display_fit(home);
             window_scale(d.window) && d.window + kestrin_display_window_least_scale > fit) {
    kestrin_message_set(buffer, size, "Reduced to %d× to fit this screen%s", fit,
                        refused ? "; smaller ones from the home screen." : ".");
  } else if (refused) {
    kestrin_message_set(buffer, size, "%s", "Smaller windows change from the home screen.");
  }
}

// Both outputs share the one size argument, so the chip and the size buffer must each hold that
// many bytes. A choice outside the list leaves both empty.
void kestrin_display_window_texts(const kestrin_home *home, int32_t choice, char *chip, char *size_text, size_t size) {
  kestrin_message_set(chip, size, "%s", "");
  kestrin_message_set(size_text, size, "%s", "");
  if (home == nullptr || choice < 0 || choice >= kestrin_display_window_count) return;
  if (choice == kestrin_display_window_fullscreen)
    kestrin_message_set(chip, size, "%s", "Fullscreen");
  else
    kestrin_message_set(chip, size, "%d×", choice + kestrin_display_window_least_scale);
  window_size_text(home, choice, played_surface(home), size_text, size);
}

// The longest size text the choice can have, in characters, over the Faithful surface and the
// three views. The result therefore does not change when the user switches view or profile.
int32_t kestrin_display_window_size_length(const kestrin_home *home, int32_t choice) {
  if (home == nullptr || choice < 0 || choice >= kestrin_display_window_count) return 0;
  int32_t most = 0;
  char text[64];
  // The value -1 stands for the Faithful surface; 0 to 2 are the views.
  for (int32_t view = -1; view <= 2; ++view) {
    window_size_text(home, choice, view < 0 ? faithful_surface : view_surface(home, view), text, sizeof text);
    most = std::max(most, code_points(text));
  }
  return most;
}

void kestrin_display_scaling_size(const kestrin_home *home, int32_t fill, char *buffer, size_t size) {
  if (home == nullptr) {
    kestrin_message_set(buffer, size, "%s", "");
    return;
  }
  const kestrin_home_display &d = home->display;
  // Only the value 1 means Fill; the preview is for the whole screen, even when the game plays in
  // a window.
  const extent shown = placed(d, screen_of(d), played_surface(home), fill == 1);
  kestrin_message_set(buffer, size, "%d×%d", shown.width, shown.height);
}

// The scale before the screen margin is taken off. It is a fraction only under Fill: 160×144 on
// 1920×1080 gives the smaller of 12 and 7.5. The other cases give whole numbers, returned as
// double.
double kestrin_display_shown_scale(const kestrin_home *home) {
  if (home == nullptr) return 1;
  const kestrin_home_display &d = home->display;
  const extent screen = screen_of(d);
  const extent p = played_surface(home);
  const int32_t window = window_choice(d);
  if (fill_in_force(home))
    return std::min(static_cast<double>(screen.width) / p.width, static_cast<double>(screen.height) / p.height);
  // The measured window of the running game comes before the window setting, which is negative in
  // this case and names no scale.
  if (game_window_given(d)) return whole_scale({d.game_window_width, d.game_window_height}, p);
  if (window == kestrin_display_window_fullscreen) return whole_scale(screen, p);
  const int32_t base = std::max(1, window + kestrin_display_window_least_scale);
  // A chosen window is reduced to what fits the usable area: a choice of 5× on an area that fits
  // 3× shows at 3×.
  return std::min(base, kestrin_display_fit(home));
}

// The scale of the picture as placed beside the margin band, and not above
// kestrin_display_shown_scale. When the picture has no size, the plain shown scale is returned.
double kestrin_display_band_scale(const kestrin_home *home) {
  const double s = kestrin_display_shown_scale(home);
  if (home == nullptr) return s;
  const extent picture = played_picture(home);
  if (picture.width <= 0 || picture.height <= 0) return s;
  // Under fill one side is cut to whole pixels; the other gives the scale.
  const extent p = played_surface(home);
  // A Fill picture of 1111×1000 from 160×144 gives about 6.9438 across and 6.9444 down. The larger
  // is the one that lost less to the cut, so it is nearer the true scale.
  const double across = static_cast<double>(picture.width) / p.width;
  const double down = static_cast<double>(picture.height) / p.height;
  return std::min(s, std::max(across, down));
}

// The whole part of the scale, at least 1: 7.5 gives 7.
int32_t kestrin_display_camera_scale(const kestrin_home *home) {
  const double band = std::floor(kestrin_display_band_scale(home));
  return band > 1 ? rounded(band) : 1;
}

// A negative setting means the user has not chosen; the camera is then smooth once the whole scale
// reaches the device's default threshold. An explicit choice is followed at any scale.
int32_t kestrin_display_camera(const kestrin_home *home) {
  if (home == nullptr) return 1;
  const int32_t camera = home->display.subpixel_camera;
  if (camera >= 0) return camera == 1 ? 1 : 0;
  return kestrin_display_camera_scale(home) >= home->display.subpixel_default ? 1 : 0;
}

const char *kestrin_display_camera_note(const kestrin_home *home) {
  // Below 2× there is no room for steps smaller than a game pixel. A null home counts as scale 1
  // and also gets the note.
  return std::floor(kestrin_display_band_scale(home)) <= 1 ? "No effect at this size: the view fills the screen at 1×."
                                                           : "";
}

// ---------------------------------------------------------------------------------------------------------
// Rows, sections and values

const char *const kestrin_display_labels[kestrin_display_row_count] = {
    "Profile",        "Quality",          "Window",         "View",       "HUD",
    "Text",           "Color correction", "Advanced",       "Core",       "Continuous transitions",
    "Vsync",          "Neighbor workers", "Scaling",        "Camera",     "Screen margin",
    "Text",           "Text box",         "Text size",      "Text speed", "Picture",
    "Menus & scenes", "Far size",         "Unvisited rooms"};
// In these tables the position of a word is the value it stands for: profile 1 is Enhanced,
// scaling 1 is Fill and far 0 is Fitted, as the tests in this code expect. Reordering a table
// would make the page name the wrong setting.
const char *const kestrin_profile_names[2] = {"Faithful", "Enhanced"};
const char *const kestrin_display_hud_choices[3] = {"Original", "Full width", "Wide layout"};
const char *const kestrin_display_colour_choices[2] = {"Off", "On"};
const char *const kestrin_display_core_choices[2] = {"Accurate (SameBoy)", "Fast (mGBA)"};
const char *const kestrin_display_core_names[2] = {"Accurate", "Fast"};
const char *const kestrin_ui_transition_choices[2] = {"Off", "On"};
const char *const kestrin_display_vsync_choices[3] = {"Auto", "On", "Off"};
const char *const kestrin_display_scaling_choices[2] = {"Sharp", "Fill"};
const char *const kestrin_display_camera_choices[2] = {"Pixel", "Smooth"};
const char *const kestrin_display_margin_choices[4] = {"Off", "Auto", "Small", "Large"};
const char *const kestrin_display_menus_choices[2] = {"View", "Large"};
const char *const kestrin_display_far_size_choices[2] = {"Fitted", "Fixed"};
const char *const kestrin_display_unvisited_choices[2] = {"Shown", "Hidden"};
const char *const kestrin_display_pause_reason = "Change it from the home screen.";
const char *const kestrin_display_core_absent = "The Accurate core (SameBoy) is not part of this build.";

namespace {

// A borrowed view of one of the constant row tables below; it owns nothing.
struct section_rows {
  const int32_t *rows;
  int32_t count;
};

// The order is the one up and down follow, and the first row is where the focus falls back when
// the focused row is not in the section.
constexpr int32_t main_rows[] = {kestrin_display_row_profile, kestrin_display_row_quality,
                                 kestrin_display_row_window,  kestrin_display_row_view,
                                 kestrin_display_row_hud,     kestrin_display_row_text_link,
                                 kestrin_display_row_picture, kestrin_display_row_advanced};
constexpr int32_t advanced_rows[] = {kestrin_display_row_core, kestrin_display_row_transitions,
                                     kestrin_display_row_vsync, kestrin_display_row_workers,
                                     kestrin_display_row_camera};
constexpr int32_t picture_rows[] = {kestrin_display_row_scaling, kestrin_display_row_margin,
                                    kestrin_display_row_colour,  kestrin_display_row_far_size,
                                    kestrin_display_row_menus,   kestrin_display_row_unvisited};
constexpr int32_t text_rows[kestrin_display_text_row_count] = {kestrin_display_row_text, kestrin_display_row_text_box,
                                                               kestrin_display_row_text_size,
                                                               kestrin_display_row_text_speed};

// Choices a stepped value wraps in, by row; 0: the row has no steppable value.
constexpr int32_t counts[kestrin_display_row_count] = {2, 0, 4, 3, 3, 0, 2, 0, 2, 2, 3, 3,
                                                       2, 2, 4, 2, 2, 3, 2, 0, 2, 2, 2};

// The mirror field each row edits; none for Quality, the links and Camera (set through the camera rule).
constexpr int32_t kestrin_home_display::*fields[kestrin_display_row_count] = {&kestrin_home_display::profile,
                                                                              nullptr,
                                                                              &kestrin_home_display::window,
                                                                              &kestrin_home_display::view,
                                                                              &kestrin_home_display::hud,
                                                                              nullptr,
                                                                              &kestrin_home_display::colour_correction,
                                                                              nullptr,
                                                                              &kestrin_home_display::core,
                                                                              &kestrin_home_display::transitions,
                                                                              &kestrin_home_display::vsync,
                                                                              &kestrin_home_display::ghosts,
                                                                              &kestrin_home_display::scaling,
                                                                              nullptr,
                                                                              &kestrin_home_display::screen_margin,
                                                                              &kestrin_home_display::text,
                                                                              &kestrin_home_display::text_box,
                                                                              &kestrin_home_display::text_size,
                                                                              &kestrin_home_display::text_speed,
                                                                              nullptr,
                                                                              &kestrin_home_display::menus,
                                                                              &kestrin_home_display::far,
                                                                              &kestrin_home_display::unvisited_rooms};

// These rows cannot change while a game is paused. Core is among them, which is why
// display_advanced starts on Vsync during a pause.
constexpr int32_t pause_locked_rows[] = {
    kestrin_display_row_profile, kestrin_display_row_quality,     kestrin_display_row_view,
    kestrin_display_row_core,    kestrin_display_row_transitions, kestrin_display_row_workers,
    kestrin_display_row_text,    kestrin_display_row_text_box,    kestrin_display_row_far_size};

// Indexed by the margin choice, like the band losses; used for the one-line summary of the Picture
// section.
constexpr const char *margins[4] = {"No margin", "Margin auto", "Small margin", "Large margin"};

constexpr char scaling_explanation[] =
    "Sharp: whole steps, every pixel exact. Fill: the whole screen, pixels slightly softer.";
// Where the Scaling explanation's words for Fill begin: the page's note while Fill shows the picture softer.
constexpr size_t fill_words = std::string_view(scaling_explanation).find("Fill:");
// The position is found at compile time, so rewording the text without "Fill:" stops the build
// instead of leaving kestrin_display_fill_note pointing at nothing useful.
static_assert(fill_words != std::string_view::npos);

// Indexed by row, so the order must match the labels. The empty entries are link or setting rows
// whose words come from elsewhere: Profile, Quality and Color correction, for example, have
// functions of their own that depend on the home.
constexpr const char *explanations[kestrin_display_row_count] = {
    "",
    "",
    "",
    "How much of the world the Enhanced view shows; farther asks more of the device.",
    "Wide layout: hearts left, items right. Full width: the bar's color across.",
    "",
    "",
    "Core, transitions, Vsync, workers, camera.",
    "Accurate: the reference. Fast: lighter, for small devices.",
    "Rooms scroll into one another instead of stopping at each edge, Link swimming too.",
    "Auto: follows your display when it is close to 60 Hz.",
    "Rooms around you are prepared by background workers. Two fill the view faster after a warp or a load, using "
    "one more processor core.",
    scaling_explanation,
    "Smooth: the camera moves by fractions of a pixel at your screen's resolution, so diagonal walks and stairs "
    "glide. Pixel: whole pixels, as the game does.",
    "Keeps the picture clear of screen edges a device hides. Auto follows what the system reports; Small and Large "
    "keep a fixed margin at the top and bottom.",
    "",
    "",
    "",
    "",
    "Scaling, screen margin, colors, and the size of menus and scenes.",
    "Large: menus, map, cutscenes and the file screen alone, at their own largest scale, easier to read on a small "
    "screen. View: at the view's scale.",
    "Fitted: Far takes a size made for this screen. Fixed: Far's usual size.",
    "Hidden keeps the rooms you have never entered dark around the game, as on the map.",
};

bool valid_row(int32_t row) { return row >= 0 && row < kestrin_display_row_count; }

// If several flags were set, Text would win over Picture and Picture over Advanced. The section
// title and the back action test them in the same order and have to stay in step with this.
section_rows open_section(const kestrin_home *home) {
  if (home->text_open != 0) return {text_rows, std::size(text_rows)};
  if (home->picture_open != 0) return {picture_rows, std::size(picture_rows)};
  if (home->advanced_open != 0) return {advanced_rows, std::size(advanced_rows)};
  return {main_rows, std::size(main_rows)};
}

bool in_list(section_rows list, int32_t row) {
  return std::find(list.rows, list.rows + list.count, row) != list.rows + list.count;
}

// A row of the open section that up, down and the working row may take: Far size only while it shows.
bool reachable(const kestrin_home *home, section_rows list, int32_t row) {
  return in_list(list, row) && (row != kestrin_display_row_far_size || kestrin_display_far_size_shown(home) != 0);
}

// The row that actions apply to. A focus left over from another section, or on a Far size row that
// has since been hidden, is replaced by the section's first row without being written back.
int32_t working_row(const kestrin_home *home) {
  const section_rows list = open_section(home);
  return reachable(home, list, home->focus_row) ? home->focus_row : list.rows[0];
}

int32_t default_core(const kestrin_home_display &d) {
  return d.accurate_offered != 0 ? kestrin_core_kind_sameboy : kestrin_core_kind_mgba;
}

// The core the mirror plays on: Fast when it names it or the build has no Accurate core, else Accurate.
int32_t core_in_use(const kestrin_home_display &d) { return d.core == 1 || d.accurate_offered == 0 ? 1 : 0; }

// Writes view, core and workers together or, when the preset is refused, none of them. The core in
// a preset depends on whether the build offers the Accurate one.
void apply_preset(kestrin_home_display &d, int32_t preset) {
  uint32_t view = 0, ghosts = 0;
  int32_t core = 0;
  if (kestrin_settings_quality_preset(static_cast<uint32_t>(preset), default_core(d), &view, &core, &ghosts) == 0)
    return;
  d.view = static_cast<int32_t>(view);
  d.core = core;
  d.ghosts = static_cast<int32_t>(ghosts);
}

// The workers as the quality texts name them: "at %d", or "on auto".
void workers_words(const kestrin_home_display &d, char *out, size_t size) {
  if (d.ghosts > 0)
    kestrin_message_set(out, size, "at %d", d.ghosts);
  else
    kestrin_message_set(out, size, "%s", "on auto");
}

// The gates of a row other than Camera, Window and the rows without a value.
bool row_gate(const kestrin_home *home, int32_t row) {
  // Text and size rows have their own rules and are asked first. View shares the gate of
  // transitions because both matter only with Enhanced chosen.
  if (kestrin_display_text_row(row)) return kestrin_display_text_row_live(home, row) != 0;
  if (kestrin_display_size_row(row)) return kestrin_display_size_row_live(home, row) != 0;
  switch (row) {
    case kestrin_display_row_view:
    case kestrin_display_row_transitions:
      return kestrin_display_transitions_apply(home) != 0;
    case kestrin_display_row_hud:
      return kestrin_display_hud_applies(home) != 0;
    default:
      return true;
  }
}

int32_t set_camera(kestrin_home *home, int32_t choice) {
  if (kestrin_display_camera_applies(home) == 0) return 0;
  // Keeping the lowest bit wraps a step in either direction: 1 + 1 gives 0, and 0 - 1 gives 1.
  const int32_t wanted = choice & 1;
  // Compared with the value in effect, not the stored one, so picking what the automatic rule
  // already gives stores nothing and the setting stays automatic.
  if (wanted == kestrin_display_camera(home)) return 0;
  home->display.subpixel_camera = wanted;
  return kestrin_home_command_store_settings;
}

int32_t set_window(kestrin_home *home, int32_t choice) {
  kestrin_home_display &d = home->display;
  if (kestrin_display_one_size(home) != 0) return 0;
  // The mask wraps steps past either end, and works because the number of choices is a power of
  // two: with four of them, 4 becomes 0 and -1 becomes 3.
  const int32_t wanted = choice & (kestrin_display_window_count - 1);
  // One bit per choice marks a window that is refused at present; the setting is then left
  // untouched and 0 tells step_window to try the next one.
  if (wanted == d.window || (d.refused_windows & (1 << wanted)) != 0) return 0;
  d.window = wanted;
  d.window_chosen = 1;
  return kestrin_home_command_store_settings;
}

// Window steps pass over refused choices: v + 1, v + 2, v + 3 in the direction, the first one taken.
int32_t step_window(kestrin_home *home, int32_t direction) {
  const int32_t v = home->display.window;
  // From choice 1 going right with 2 refused, the first try fails and the second takes 3. The loop
  // stops before coming back to the starting choice, and 0 means no other window could be taken.
  for (int32_t k = 1; k < kestrin_display_window_count; ++k) {
    if (display_set(home, kestrin_display_row_window, v + direction * k) != 0)
      return kestrin_home_command_store_settings;
  }
  return 0;
}

// Quality steps through presets and Window skips refused choices, so both have their own path. The
// others step by one and leave the wrapping to display_set.
int32_t step_row(kestrin_home *home, int32_t row, int32_t direction) {
  if (row == kestrin_display_row_quality) return quality_step(home, direction);
  if (row == kestrin_display_row_text_link || row == kestrin_display_row_advanced || row == kestrin_display_row_picture)
    return 0;
  if (row == kestrin_display_row_window) return step_window(home, direction);
  return display_set(home, row, display_value(home, row) + direction);
}

void open_picture(kestrin_home *home) {
  home->picture_open = 1;
  // At most one section may be open, so opening this one clears the other two flags.
  home->advanced_open = home->text_open = 0;
  home->focus_row = kestrin_display_row_scaling;
}

void open_text(kestrin_home *home) {
  home->text_open = 1;
  home->advanced_open = home->picture_open = 0;
  // The first row is the fallback for when no text row is live; otherwise the loop moves the focus
  // to the first row that can be changed.
  home->focus_row = text_rows[0];
  for (const int32_t row : text_rows) {
    if (kestrin_display_text_row_live(home, row) != 0) {
      home->focus_row = row;
      return;
    }
  }
}

// Opens the section of a link row; false for another row.
bool open_link(kestrin_home *home, int32_t row) {
  if (row == kestrin_display_row_advanced)
    display_advanced(home, 1);
  else if (row == kestrin_display_row_picture)
    open_picture(home);
  else if (row == kestrin_display_row_text_link)
    open_text(home);
  else
    return false;
  return true;
}

// Goes up one level: an open section closes and the focus lands on the link row that opened it, so
// pressing activate would open it again. From the main rows it leaves the page for the menu.
void back(kestrin_home *home) {
  if (home->text_open != 0) {
    home->text_open = 0;
    home->focus_row = kestrin_display_row_text_link;
  } else if (home->picture_open != 0) {
    home->picture_open = 0;
    home->focus_row = kestrin_display_row_picture;
  } else if (home->advanced_open != 0) {
    display_advanced(home, 0);
  } else {
    kestrin_home_back_to_menu(home, kestrin_home_item_display);
  }
}

void move_focus(kestrin_home *home, int32_t direction) {
  const section_rows list = open_section(home);
  // The search cannot miss, because working_row returns a row of the open section.
  const int32_t *at = std::find(list.rows, list.rows + list.count, working_row(home));
  auto i = static_cast<int32_t>(at - list.rows);
  for (int32_t tries = 0; tries < list.count; ++tries) {
    // Adding the count before the remainder keeps the index from going negative: going up from row
    // 0 of 8 gives (0 - 1 + 8) % 8 = 7. Hidden rows are passed over, and the loop is bounded by
    // the number of rows.
    i = (i + direction + list.count) % list.count;
    if (reachable(home, list, list.rows[i])) break;
  }
  home->focus_row = list.rows[i];
}

// Only the real presets can be clicked; Custom is a result of other settings and lies above the
// accepted range.
int32_t click_quality(kestrin_home *home, int32_t choice) {
  if (kestrin_display_quality_applies(home) == 0 || choice < 0 || choice > kestrin_display_quality_max) return 0;
  if (kestrin_display_quality(home) == choice) return 0;
  apply_preset(home->display, choice);
  return kestrin_home_command_store_settings;
}

}  // namespace

int32_t kestrin_display_auto_workers(const kestrin_home *home) {
  // Fewer than four processor threads give one worker, four or more give two. A null home gets
  // two.
  return home != nullptr && home->display.processor_threads < 4 ? 1 : 2;
}

void kestrin_display_workers_choice(const kestrin_home *home, int32_t choice, char *buffer, size_t size) {
  if (choice == 0)
    kestrin_message_set(buffer, size, "Auto · %d", kestrin_display_auto_workers(home));
  else if (choice == 1 || choice == 2)
    kestrin_message_set(buffer, size, "%d", choice);
  else
    kestrin_message_set(buffer, size, "%s", "");
}

int32_t kestrin_display_row_shown(const kestrin_home *home, int32_t row) {
  return home != nullptr && reachable(home, open_section(home), row) ? 1 : 0;
}

const char *kestrin_display_section(const kestrin_home *home) {
  if (home == nullptr) return "Display";
  if (home->text_open != 0) return "Display › Text";
  if (home->picture_open != 0) return "Display › Picture";
  if (home->advanced_open != 0) return "Display › Advanced";
  return "Display";
}

// Opens or closes the Advanced section and places the focus to match. Opening during a pause
// starts on Vsync because Core is locked then; closing returns to the link row.
void display_advanced(kestrin_home *home, int32_t open) {
  if (home == nullptr) return;
  home->advanced_open = open != 0 ? 1 : 0;
  home->text_open = home->picture_open = 0;
  home->focus_row = open != 0 ? (home->paused != 0 ? kestrin_display_row_vsync : kestrin_display_row_core)
                              : kestrin_display_row_advanced;
}

// Tells whether the pause alone locks the row; locks from other causes are in
// kestrin_display_row_fixed.
int32_t kestrin_display_pause_locked(const kestrin_home *home, int32_t row) {
  if (home == nullptr || home->paused == 0) return 0;
  return std::find(std::begin(pause_locked_rows), std::end(pause_locked_rows), row) != std::end(pause_locked_rows) ? 1
                                                                                                                   : 0;
}

// Joins the pause lock with the per-setting locks; display_set refuses a change when this is
// nonzero. The Core row is fixed when the build has no Accurate core, since one choice is left.
int32_t kestrin_display_row_fixed(const kestrin_home *home, int32_t row) {
  if (home == nullptr) return 1;
  if (kestrin_display_pause_locked(home, row) != 0) return 1;
  const kestrin_home_display &d = home->display;
  switch (row) {
    case kestrin_display_row_core:
      return d.accurate_offered == 0 ? 1 : 0;
    case kestrin_display_row_margin:
      return d.margin_locked != 0 ? 1 : 0;
    case kestrin_display_row_text:
      return d.text_locked != 0 ? 1 : 0;
    case kestrin_display_row_text_box:
      return d.text_box_locked != 0 ? 1 : 0;
    case kestrin_display_row_text_size:
      return d.text_size_locked != 0 ? 1 : 0;
    case kestrin_display_row_unvisited:
      return d.unvisited_locked != 0 ? 1 : 0;
    default:
      return 0;
  }
}

const char *kestrin_display_core_note(const kestrin_home *home) {
  return home != nullptr && home->display.accurate_offered == 0 ? kestrin_display_core_absent : "";
}

// Looks at the chosen profile even during a pause, unlike the HUD and camera rule below, which
// follows the running game.
int32_t kestrin_display_transitions_apply(const kestrin_home *home) {
  return home != nullptr && home->display.profile == 1 ? 1 : 0;
}

int32_t kestrin_display_hud_applies(const kestrin_home *home) {
  if (home == nullptr) return 0;
  // HUD and camera can change while the game is paused, so what counts then is the profile the
  // game is running in.
  return (home->paused != 0 ? home->paused_profile : home->display.profile) == 1 ? 1 : 0;
}

int32_t kestrin_display_camera_applies(const kestrin_home *home) { return kestrin_display_hud_applies(home); }

int32_t kestrin_display_quality_applies(const kestrin_home *home) {
  return home != nullptr && home->display.profile == 1 && home->paused == 0 ? 1 : 0;
}

int32_t kestrin_display_size_row_live(const kestrin_home *home, int32_t row) {
  if (home == nullptr || !kestrin_display_size_row(row)) return 0;
  if (row == kestrin_display_row_unvisited && home->display.unvisited_locked != 0) return 0;
  // Far size is left out during a pause, as it is among the locked rows; the other size rows stay
  // live if the running game is Enhanced.
  if (home->paused != 0) return home->paused_profile == 1 && row != kestrin_display_row_far_size ? 1 : 0;
  return home->display.profile == 1 ? 1 : 0;
}

// Points into scaling_explanation instead of copying it, so the note and the explanation cannot
// drift apart.
const char *const kestrin_display_fill_note = scaling_explanation + fill_words;

// True only when Enhanced is chosen and the game plays in Faithful all the same;
// kestrin_display_enhanced_refused asks about the game whatever is chosen.
int32_t kestrin_display_enhanced_falls_back(const kestrin_home *home) {
  if (home == nullptr) return 0;
  return home->display.profile == 1 && kestrin_display_played_profile(home) == 0 ? 1 : 0;
}

int32_t kestrin_display_enhanced_refused(const kestrin_home *home) {
  return home != nullptr && kestrin_page_profile(kestrin_page_game_const(home), 1) == 0 ? 1 : 0;
}

const char *kestrin_display_pause_note(const kestrin_home *home, int32_t row) {
  if (kestrin_display_pause_locked(home, row) == 0) return "";
  // For a game that cannot run Enhanced, sending the user to the home screen would not help,
  // except for the core, which applies to both profiles. The Profile row stays empty below because
  // its own note already gives the reason.
  if (kestrin_display_enhanced_refused(home) == 0 || row == kestrin_display_row_core)
    return kestrin_display_pause_reason;
  return row == kestrin_display_row_profile ? "" : "Enhanced only.";
}

// Moves one preset up or down and stops at the ends, unlike most rows, which wrap. From Custom,
// right starts at the lowest preset and left at the highest.
int32_t quality_step(kestrin_home *home, int32_t direction) {
  if (kestrin_display_quality_applies(home) == 0) return 0;
  const int32_t current = kestrin_display_quality(home);
  int32_t target = 0;
  if (current == kestrin_display_quality_custom)
    target = direction > 0 ? 0 : kestrin_display_quality_max;
  else
    target = std::clamp(current + (direction > 0 ? 1 : -1), 0, kestrin_display_quality_max);
  if (target == current) return 0;
  apply_preset(home->display, target);
  return kestrin_home_command_store_settings;
}

void kestrin_display_quality_sets(const kestrin_home *home, int32_t index, char *buffer, size_t size) {
  if (index < 0 || index > kestrin_display_quality_max || home == nullptr) {
    kestrin_message_set(buffer, size, "%s", index == kestrin_display_quality_custom ? "By hand" : "");
    return;
  }
  // The preset is applied to a copy, so the text can be made without changing the home's settings.
  kestrin_home_display preset = home->display;
  apply_preset(preset, index);
  kestrin_message_set(buffer, size, "%s · %s", kestrin_display_view_names[preset.view],
                      kestrin_display_core_names[core_in_use(preset)]);
}

void kestrin_display_quality_text(const kestrin_home *home, int32_t short_form, char *buffer, size_t size) {
  kestrin_message_set(buffer, size, "%s", "");
  if (home == nullptr) return;
  const kestrin_home_display &d = home->display;
  // The view is clamped before indexing, since an unset one is negative; the quality is Custom in
  // that case.
  const char *view = kestrin_display_view_names[std::clamp(d.view, 0, 2)];
  const char *core = kestrin_display_core_names[core_in_use(d)];
  char workers[32];
  workers_words(d, workers, sizeof workers);
  if (kestrin_display_quality(home) != kestrin_display_quality_custom) {
    kestrin_message_set(buffer, size,
                        short_form != 0 ? "%s view, %s core, workers %s." : "%s view, %s core, neighbor workers %s.",
                        view, core, workers);
  } else if (short_form == 0) {
    kestrin_message_set(buffer, size, "Set by hand: %s view, %s core, neighbor workers %s.", view, core, workers);
  } else {
    // The short hand-set form names the bare number or "auto", without the "at" and "on" that
    // workers_words adds.
    char count[16];
    if (d.ghosts > 0)
      kestrin_message_set(count, sizeof count, "%d", d.ghosts);
    else
      kestrin_message_set(count, sizeof count, "%s", "auto");
    kestrin_message_set(buffer, size, "Set by hand: %s, %s, workers %s.", view, core, count);
  }
}

const char *kestrin_display_quality_note(const kestrin_home *home, int32_t short_form) {
  if (kestrin_display_quality(home) == kestrin_display_quality_custom) return "Pick a quality to set all three again.";
  return short_form != 0 ? "Changing one by hand makes it Custom." : "Changing one of them by hand makes it Custom.";
}

// The value the page works with, which is not the stored one in two cases: the camera may be
// automatic, and Core reads as Fast when the build lacks the Accurate one. Rows without a value
// give 0.
int32_t display_value(const kestrin_home *home, int32_t row) {
  if (home == nullptr || !valid_row(row)) return 0;
  if (row == kestrin_display_row_camera) return kestrin_display_camera(home);
  if (row == kestrin_display_row_core && home->display.accurate_offered == 0) return 1;
  const auto field = fields[row];
  return field != nullptr ? home->display.*field : 0;
}

// The value in effect in the game, for display. Steps and edits use display_value instead, so
// showing a Faithful game's values does not overwrite the choices kept for Enhanced.
int32_t kestrin_display_shown_value(const kestrin_home *home, int32_t row) {
  if (home != nullptr && row == kestrin_display_row_profile) return kestrin_display_played_profile(home);
  // In Faithful the game scrolls room by room, shows its own status bar and moves by whole pixels.
  const bool faithful_value = row == kestrin_display_row_transitions || row == kestrin_display_row_hud ||
                              row == kestrin_display_row_camera;
  if (home != nullptr && faithful_value && kestrin_display_played_profile(home) == 0) return 0;
  return display_value(home, row);
}

// Sets a row and returns the store-settings command, or 0 when the row has no value, is gated or
// fixed, or already holds the choice. Camera leaves early because its setting may be automatic and
// has its own gate.
int32_t display_set(kestrin_home *home, int32_t row, int32_t choice) {
  if (home == nullptr || !valid_row(row)) return 0;
  if (row == kestrin_display_row_camera) return set_camera(home, choice);
  const auto field = fields[row];
  // This also protects the remainder below: the rows with a count of 0 are among those without a
  // field, so n is not 0 there.
  if (field == nullptr) return 0;
  if (!row_gate(home, row) || kestrin_display_row_fixed(home, row) != 0) return 0;
  if (row == kestrin_display_row_window) return set_window(home, choice);
  const int32_t n = counts[row];
  // Wraps both ways. With three choices, 3 gives 0, and -1 gives -1 % 3 = -1, plus 3 makes 2; the
  // second remainder brings values that were already positive back into range.
  const int32_t wanted = ((choice % n) + n) % n;
  if (wanted == home->display.*field) return 0;
  home->display.*field = wanted;
  return kestrin_home_command_store_settings;
}

int32_t kestrin_display_act(kestrin_home *home, int32_t action) {
  if (home == nullptr) return 0;
  const int32_t row = working_row(home);
  switch (action) {
    case kestrin_home_action_up:
    case kestrin_home_action_down:
      move_focus(home, action == kestrin_home_action_up ? -1 : 1);
      return 0;
    case kestrin_home_action_left:
      return step_row(home, row, -1);
    case kestrin_home_action_right:
    case kestrin_home_action_activate:
      // Right and activate both open a link row; left falls through to step_row, which does
      // nothing on one.
      if (open_link(home, row)) return 0;
      return step_row(home, row, 1);
    case kestrin_home_action_back:
      back(home);
      return 0;
    default:
      return 0;
  }
}

int32_t kestrin_display_click(kestrin_home *home, int32_t row, int32_t choice) {
  if (home == nullptr || kestrin_display_row_shown(home, row) == 0) return 0;
  // Must come before the focus is set: opening a section places the focus on one of its own rows,
  // and writing the link row afterwards would undo that.
  if (open_link(home, row)) return 0;
  home->focus_row = row;
  // A negative choice means the row was hit but no choice in it, so only the focus moves.
  if (choice < 0) return 0;
  if (row == kestrin_display_row_quality) return click_quality(home, choice);
  return display_set(home, row, choice);
}

int32_t kestrin_display_hover(kestrin_home *home, int32_t row) {
  // A null home is not dereferenced, because the row counts as not shown then.
  if (kestrin_display_row_shown(home, row) != 0) home->focus_row = row;
  return 0;
}

// Builds the one line shown for the Picture section: scaling, margin and color, then the settings
// that differ from their usual value. Those extras are listed only where Enhanced applies, and are
// replaced by a count when they would be too long.
void kestrin_display_picture_summary(const kestrin_home *home, char *buffer, size_t size) {
  kestrin_message_set(buffer, size, "%s", "");
  if (home == nullptr) return;
  const kestrin_home_display &d = home->display;
  const char *extras[3];
  int32_t n = 0;
  if (kestrin_display_hud_applies(home) != 0) {
    if (d.far == 1 && kestrin_display_far_size_shown(home) != 0) extras[n++] = "Far fixed";
    // The usual value is Large on mobile and View elsewhere, so the menus are mentioned only when
    // they differ from that.
    if (d.menus != (home->mobile != 0 ? 1 : 0)) extras[n++] = d.menus == 1 ? "Large menus" : "View menus";
    if (d.unvisited_rooms == 1) extras[n++] = "Rooms hidden";
  }
  size_t length = 0;
  // Counts three characters for each separator between extras. "Far fixed" and "Large menus" make
  // 9 + 3 + 11 = 23, which just fits the 4:3 budget; in 16:9, with 12, the line ends in "2 more"
  // instead.
  for (int32_t i = 0; i < n; ++i) length += std::strlen(extras[i]) + (i > 0 ? 3 : 0);
  const size_t budget = home->design == 1 ? 23 : 12;
  char tail[64] = "";
  if (n > 0 && length > budget) {
    kestrin_message_set(tail, sizeof tail, " · %d more", n);
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const size_t used = std::strlen(tail);
      kestrin_message_set(tail + used, sizeof tail - used, " · %s", extras[i]);
    }
  }
  // A margin outside the table is shown as "No margin", in agreement with band_loss, which takes
  // nothing off for it.
  const int32_t margin = d.screen_margin >= 0 && d.screen_margin <= 3 ? d.screen_margin : 0;
  kestrin_message_set(buffer, size, "%s · %s · Color %s%s", d.scaling == 1 ? "Fill" : "Sharp", margins[margin],
                      d.colour_correction != 0 ? "on" : "off", tail);
}

const char *kestrin_display_profile_note(const kestrin_home *home) {
  if (home == nullptr) return "";
  // The ROM reason comes before the pause reason, because leaving the pause would not make
  // Enhanced available for this game.
  if (kestrin_display_enhanced_falls_back(home) != 0 ||
      (home->paused != 0 && kestrin_display_enhanced_refused(home) != 0))
    return "Enhanced needs an original ROM: this game plays in Faithful.";
  if (home->paused != 0) return kestrin_display_pause_reason;
  return home->display.profile == 1 ? "The wide world, drawn back, with the rooms around and continuous transitions."
                                    : "The core alone, as an unrecognized ROM sees it.";
}

const char *kestrin_display_colour_explanation(const kestrin_home *home, int32_t short_form) {
  // The F2 hint is added only where keyboard keys are shown.
  const bool keys = kestrin_home_keys_shown(home) != 0;
  if (short_form != 0)
    return keys ? "On: as the Game Boy Color showed it. Also F2." : "On: as the Game Boy Color showed it.";
  return keys ? "On: colors as the Game Boy Color screen showed them. Off: the raw palette. Also F2 in game."
              : "On: colors as the Game Boy Color screen showed them. Off: the raw palette.";
}

const char *kestrin_display_explanation(int32_t row) {
  // Text rows take their words from the text module; the others come from the table, and a row
  // outside it gives an empty string.
  if (row == kestrin_display_row_text_link || kestrin_display_text_row(row))
    return kestrin_display_text_explanation(row, 0);
  return valid_row(row) ? explanations[row] : "";
}
