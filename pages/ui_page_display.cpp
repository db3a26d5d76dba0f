/*
 * Works out the picture sizes, scales and notes for the display settings from the fields of
 * kestrin_home, which it only reads. played_surface picks the picture size from profile, aspect,
 * view and the fitted far rule; the scale functions then divide the screen, the usable area or the
 * game window by it. kestrin_display_shown_scale feeds the diagram and kestrin_display_band_scale,
 * which takes the margin's loss off the height and in turn feeds the camera functions. Nothing is
 * kept between calls, so results follow the current fields. Texts go into buffers the caller owns.
 */
#include "pages/ui_page_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/core.h"
#include "core/message.h"
#include "pages/ui_page.h"
#include "platform/sdl_backend.h"
#include "session/session_options.h"
#include "session/settings.h"
#include "view/compositor.h"

// Index 4, Custom, is also what kestrin_display_quality answers when it has no usable settings to
// compare.
const char *const kestrin_display_quality_names[5] = {"Low", "Medium", "High", "Max", "Custom"};
const char *const kestrin_display_view_names[3] = {"Near", "Medium", "Far"};

int32_t kestrin_display_quality(const kestrin_home *home) {
  if (home == nullptr) return 4;
  const kestrin_home_display &d = home->display;
  // Negative values must be caught here, since the casts below would turn them into huge unsigned
  // numbers.
  if (d.view < 0 || d.ghosts < 0) return 4;
  // The core kind taken as the default depends on whether the accurate one is offered, so the same
  // settings can give another quality when that changes.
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

constexpr extent faithful_surface{160, 144};

// The screen, 0x0 when either side is not positive.
extent screen_of(const kestrin_home_display &d) {
  if (d.screen_width <= 0 || d.screen_height <= 0) return {0, 0};
  return {d.screen_width, d.screen_height};
}

// Any value besides 1 and 2 counts as automatic, where the shape follows the screen; 2 forces 4:3
// and 1 the other shape.
bool aspect_auto(const kestrin_home_display &d) { return d.aspect != 1 && d.aspect != 2; }

bool shape_4_3(const kestrin_home_display &d) {
  const extent s = screen_of(d);
  return kestrin_sdl_size_is_4_3(s.width, s.height) != 0;
}

extent session_surface(int32_t view, bool four_three) {
  uint32_t w = 0, h = 0;
  // The clamp makes a negative view read as 0 and one above 2 as 2, before the cast to unsigned.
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
  // running_margin is stored one higher than the choice so that 0 can mean none given: 1 stands
  // for margin 0, 4 for margin 3.
  return home->paused != 0 && d.running_margin > 0 ? d.running_margin - 1 : d.screen_margin;
}

// The fitted far rule: the fixed far size of the screen's shape, its whole scale on the band, and the fitted
// size with its scale when there is one.
struct far_rule {
  extent fixed;
  // Stays 0 without a screen, or when the fixed size does not fit the space left by the band even
  // once.
  uint32_t fixed_scale;
  // While this is false, size and scale are zero and must not be used as a surface.
  bool fitted;
  extent size;
  uint32_t scale;
};

// Measures the screen less the band loss, then asks kestrin_enhanced_far_fit for a size and scale
// in that space. With no screen, or when the fit reports scale 0, the rule stays unfitted and
// callers fall back to the fixed size.
far_rule fitted_far(const kestrin_home *home) {
  const kestrin_home_display &d = home->display;
  const extent screen = screen_of(d);
  far_rule rule{session_surface(2, shape_4_3(d)), 0, false, {0, 0}, 0};
  if (screen.width == 0) return rule;
  const int32_t loss = band_loss(d, margin_in_force(home));
  // A loss as tall as the screen or taller is ignored instead of leaving no height. A 1280×800
  // screen with a loss of 80 keeps 720.
  const int32_t kept = loss >= screen.height ? screen.height : screen.height - loss;
  // The shorter side goes against the surface height and the longer against its width, so an
  // upright screen is measured as if turned on its side.
  const auto s = static_cast<uint64_t>(std::min(screen.width, kept));
  const auto g = static_cast<uint64_t>(std::max(screen.width, kept));
  if (s == 0) return rule;
  const auto fw = static_cast<uint32_t>(rule.fixed.width), fh = static_cast<uint32_t>(rule.fixed.height);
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
  // A forced aspect is answered first, so the fitted far size can appear only with the automatic
  // one.
  if (d.aspect == 1 || d.aspect == 2) return session_surface(view, d.aspect == 2);
  if (view >= 2 && d.far == 0) {
    const far_rule rule = fitted_far(home);
    if (rule.fitted) return rule.size;
  }
  return session_surface(view, shape_4_3(d));
}

// Only profile 1 uses the chosen view; any other profile plays at 160×144.
extent played_surface(const kestrin_home *home) {
  return kestrin_display_played_profile(home) == 1 ? view_surface(home, home->display.view) : faithful_surface;
}

// Integer division drops the part scale: 160×144 on 1920×1080 gives min(7, 12) = 7. The result is
// at least 1 even when the picture does not fit or the area is 0x0. Both sides of p must be
// nonzero.
int32_t whole_scale(extent area, extent p) {
  return std::max(1, std::min(area.height / p.height, area.width / p.width));
}

// The window choice as the size rules read it: above 3 counts as Fullscreen.
int32_t window_choice(const kestrin_home_display &d) { return std::min(d.window, 3); }

// A negative window choice means the game window's own size is used, which counts only when both
// sides are known.
bool game_window_given(const kestrin_home_display &d) {
  return d.window < 0 && d.game_window_width > 0 && d.game_window_height > 0;
}

int32_t rounded(double v) {
  // Written as a negated comparison so that NaN, which fails every ordering test, lands here and
  // becomes 0. Values out of range are held at the int32_t limits, because converting them
  // directly would be undefined.
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  // Halves go upwards: 2.5 becomes 3 and -2.5 becomes -2.
  return static_cast<int32_t>(std::floor(v + 0.5));
}

// Choices 0 to 2 are the fixed scales 2× to 4×, so choice 1 at 160×144 reads "480×432". Any other
// choice shows the whole scale on the full screen as well, such as "7× · 1120×1008" on 1920×1080.
void window_size_text(const kestrin_home *home, int32_t choice, extent p, char *buffer, size_t size) {
  if (choice >= 0 && choice <= 2) {
    kestrin_message_set(buffer, size, "%d×%d", p.width * (choice + 2), p.height * (choice + 2));
    return;
  }
  const int32_t m = whole_scale(screen_of(home->display), p);
  kestrin_message_set(buffer, size, "%d× · %d×%d", m, p.width * m, p.height * m);
}

int32_t code_points(const char *text) {
  int32_t n = 0;
  for (const char *c = text; *c != 0; ++c) {
    // UTF-8 continuation bytes have 10 as their top bits and are skipped, so the two-byte "×"
    // counts once and "480×432" gives 7.
    if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

int32_t kestrin_display_played_profile(const kestrin_home *home) {
  if (home == nullptr) return 0;
  const int32_t profile = kestrin_page_profile(kestrin_page_game_const(home), home->display.profile);
  // A negative answer from kestrin_page_profile falls back to the home's own profile.
  return profile >= 0 ? profile : home->display.profile;
}

void kestrin_display_surface(const kestrin_home *home, int32_t *width, int32_t *height) {
  const extent p = home != nullptr ? played_surface(home) : faithful_surface;
  if (width != nullptr) *width = p.width;
  if (height != nullptr) *height = p.height;
}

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

int32_t kestrin_display_screen_4_3(const kestrin_home *home) {
  if (home == nullptr) return 0;
  const kestrin_home_display &d = home->display;
  if (d.aspect == 2) return 1;
  if (d.aspect == 1) return 0;
  return shape_4_3(d) ? 1 : 0;
}

// Looks at the screen and aspect alone, not at the far setting, so it can be 1 while Fixed is
// chosen.
int32_t kestrin_display_far_size_shown(const kestrin_home *home) {
  return home != nullptr && aspect_auto(home->display) && fitted_far(home).fitted ? 1 : 0;
}

// Only rows 20 to 22 have notes. The buffer is emptied first, so the other rows and a null home
// leave an empty text. While paused the answer goes by paused_profile, otherwise by the chosen
// profile.
void kestrin_display_size_note(const kestrin_home *home, int32_t row, char *buffer, size_t size) {
  kestrin_message_set(buffer, size, "%s", "");
  if (home == nullptr || row < 20 || row > 22) return;
  const kestrin_home_display &d = home->display;
  const char *text = "";
  if (home->paused != 0) {
    if (home->paused_profile != 1)
      text = "Enhanced only.";
    else if (row == 21)
      text = "Change it from the home screen.";
    else if (row == 22 && d.unvisited_locked == 0)
      text = "Applies when the game resumes.";
  } else if (d.profile != 1) {
    text = "Enhanced only.";
  } else if (row == 21) {
    // Row 21 compares Fitted with Fixed, which differ only under the automatic aspect and when a
    // fit was found; otherwise both give one size and the note says so.
    const far_rule rule = fitted_far(home);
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
  if (home == nullptr || !aspect_auto(home->display) || home->display.far != 0) return;
  const far_rule rule = fitted_far(home);
  if (!rule.fitted) return;
  kestrin_message_set(buffer, size, "Far fits this screen: %u×%u at %u×.", static_cast<unsigned>(rule.size.width),
                      static_cast<unsigned>(rule.size.height), static_cast<unsigned>(rule.scale));
}

// Scales the shown picture or window down into the box in the screen's proportions, each side
// rounded and capped at the box. A 480×432 picture on a 1920×1080 screen in a 192×108 box gives
// 48×43. Without a screen all numbers are 0, which also avoids dividing by zero.
void kestrin_display_diagram(const kestrin_home *home, double box_width, double box_height, double *width,
                             double *height, char *buffer, size_t size) {
  double w = 0, h = 0;
  extent screen{0, 0};
  if (home != nullptr) screen = screen_of(home->display);
  if (screen.width > 0) {
    const kestrin_home_display &d = home->display;
    double pw = 0, ph = 0;
    if (d.window < 0) {
      pw = d.game_window_width;
      ph = d.game_window_height;
    } else {
      const extent p = played_surface(home);
      const double s = kestrin_display_shown_scale(home);
      pw = p.width * s;
      ph = p.height * s;
    }
    w = std::min(box_width, std::floor(pw / screen.width * box_width + 0.5));
    h = std::min(box_height, std::floor(ph / screen.height * box_height + 0.5));
    kestrin_message_set(buffer, size, "%d×%d on a %d×%d screen", rounded(pw), rounded(ph), screen.width, screen.height);
  } else {
    kestrin_message_set(buffer, size, "%d×%d on a %d×%d screen", 0, 0, 0, 0);
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

int32_t kestrin_display_scale(const kestrin_home *home, int32_t choice) {
  // Answered before home is looked at, so these three choices work with a null home too.
  if (choice >= 0 && choice <= 2) return choice + 2;
  if (home == nullptr) return 1;
  return whole_scale(screen_of(home->display), played_surface(home));
}

int32_t kestrin_display_fit(const kestrin_home *home) {
  if (home == nullptr) return 1;
  const kestrin_home_display &d = home->display;
  // Uses the usable area, whereas kestrin_display_scale measures the full screen, so the two can
  // differ for the same picture.
  return whole_scale({d.usable_width, d.usable_height}, played_surface(home));
}

// Tells whether a window and the full screen would come out at the same whole scale. At 160×144 a
// usable 640×400 allows 2×; a 640×480 screen allows 3×, so the answer is 0, while a 640×430 screen
// also allows 2× and gives 1.
int32_t kestrin_display_one_size_for(const kestrin_home_display *d, int32_t width, int32_t height) {
  if (d == nullptr) return 0;
  if (d->fullscreen_only != 0) return 1;
  if (width <= 0 || height <= 0) return 0;
  const int32_t f = std::min(d->usable_width / width, d->usable_height / height);
  // From 3× up both the 2× and the 3× window fit, so there is more than one size.
  if (f > 2) return 0;
  const extent screen = screen_of(*d);
  // f can be 0 when the picture does not fit; it is raised to 1 to match the least value
  // whole_scale returns.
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
  if (window_choice(d) == 3 || d.fullscreen_only != 0) return 1;
  // When there is only one size, fill scaling takes the whole screen even with a window choice
  // set.
  return d.scaling == 1 && kestrin_display_one_size(home) != 0 ? 1 : 0;
}

void kestrin_display_reduced(const kestrin_home *home, char *buffer, size_t size) {
  kestrin_message_set(buffer, size, "%s", "");
  if (home == nullptr) return;
  const kestrin_home_display &d = home->display;
  // Only the low four bits count as refused windows.
  const bool refused = (d.refused_windows & 15) != 0;
  // The single-size text wins over the others, and a refusal is then not mentioned.
  if (kestrin_display_one_size(home) != 0) {
    kestrin_message_set(buffer, size, "%s", "One size only here; Scaling in Picture can fill the screen.");
  } else if (const int32_t fit = kestrin_display_fit(home); d.window >= 0 && d.window <= 2 && d.window + 2 > fit) {
    kestrin_message_set(buffer, size, "Reduced to %d× to fit this screen%s", fit,
                        refused ? "; smaller ones from the home screen." : ".");
  } else if (refused) {
    kestrin_message_set(buffer, size, "%s", "Smaller windows change from the home screen.");
  }
}

// Both buffers are written with the same size, so each must hold that many bytes. A null home or a
// choice outside 0 to 3 leaves both empty.
void kestrin_display_window_texts(const kestrin_home *home, int32_t choice, char *chip, char *size_text, size_t size) {
  kestrin_message_set(chip, size, "%s", "");
  kestrin_message_set(size_text, size, "%s", "");
  if (home == nullptr || choice < 0 || choice > 3) return;
  if (choice == 3)
    kestrin_message_set(chip, size, "%s", "Fullscreen");
  else
    kestrin_message_set(chip, size, "%d×", choice + 2);
  window_size_text(home, choice, played_surface(home), size_text, size);
}

// Takes the longest text over the 160×144 picture and all three views, so the length does not
// change with the selected view or profile. It counts characters, not bytes.
int32_t kestrin_display_window_size_length(const kestrin_home *home, int32_t choice) {
  if (home == nullptr || choice < 0 || choice > 3) return 0;
  int32_t most = 0;
  char text[64];
  // -1 stands for the 160×144 picture here and never reaches view_surface.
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
  const extent screen = screen_of(home->display);
  const extent p = played_surface(home);
  // Fill keeps the part scale: 160×144 on 1920×1080 gives 7.5 and 1200×1080, where the whole scale
  // below gives 7 and 1120×1008.
  if (fill == 1) {
    const double f =
        std::min(static_cast<double>(screen.width) / p.width, static_cast<double>(screen.height) / p.height);
    kestrin_message_set(buffer, size, "%d×%d", rounded(p.width * f), rounded(p.height * f));
    return;
  }
  const int32_t m = whole_scale(screen, p);
  kestrin_message_set(buffer, size, "%d×%d", p.width * m, p.height * m);
}

// The order of the tests matters: filling the screen comes before the game window's own size,
// which comes before the fullscreen and window choices. Only the fill case can return a part
// scale, or 0 when there is no screen.
double kestrin_display_shown_scale(const kestrin_home *home) {
  if (home == nullptr) return 1;
  const kestrin_home_display &d = home->display;
  const extent screen = screen_of(d);
  const extent p = played_surface(home);
  const int32_t window = window_choice(d);
  if (d.scaling == 1 && (window == 3 || d.fullscreen_only != 0 || kestrin_display_one_size(home) != 0))
    return std::min(static_cast<double>(screen.width) / p.width, static_cast<double>(screen.height) / p.height);
  if (game_window_given(d)) return whole_scale({d.game_window_width, d.game_window_height}, p);
  if (window == 3) return whole_scale(screen, p);
  // A negative choice without a known game window is held at 1×; other choices are capped by what
  // the usable area fits.
  const int32_t base = std::max(1, window + 2);
  return std::min(base, kestrin_display_fit(home));
}

double kestrin_display_band_scale(const kestrin_home *home) {
  // Taken before the null test because kestrin_display_shown_scale answers 1 for a null home.
  const double s = kestrin_display_shown_scale(home);
  if (home == nullptr) return s;
  const kestrin_home_display &d = home->display;
  const int32_t margin = d.screen_margin;
  if (margin < 0 || margin > 3 || band_loss(d, margin) <= 0) return s;
  const double loss = band_loss(d, margin);
  const extent p = played_surface(home);
  const extent screen = screen_of(d);
  const bool fill = d.scaling == 1;
  // The area starts as the picture at its shown scale; the cases below replace it when the window
  // or screen is larger than the picture.
  double aw = p.width * s, ah = p.height * s;
  // Stays true for windows, which keep whole scales under the band even with fill on.
  bool whole = true;
  if (window_choice(d) == 3 || d.fullscreen_only != 0) {
    aw = screen.width;
    ah = screen.height;
    whole = false;
  } else if (fill && game_window_given(d) && kestrin_display_one_size(home) == 0) {
    aw = d.game_window_width;
    ah = d.game_window_height;
  } else if (fill && kestrin_display_one_size(home) != 0) {
    aw = screen.width;
    ah = screen.height;
    whole = false;
  } else if (!fill && game_window_given(d)) {
    aw = d.game_window_width;
    ah = d.game_window_height;
  }
  // A band that would take more than half the height is left out and the shown scale stands.
  if (ah < 2 * loss) return s;
  const double f = std::min(aw / p.width, (ah - loss) / p.height);
  // Limited by s, so the band can shrink the picture but not enlarge it. Filling 1920×1080 with
  // 160×144 and a loss of 100 gives 980 / 144, about 6.8, instead of 7.5.
  if (fill && !whole) return std::min(f, s);
  // Whole scales round down but not below 1: a 2× window of 320×288 with a loss of 20 leaves 268 /
  // 144, about 1.86, so 1×.
  return std::min(std::max(1.0, std::floor(f)), s);
}

int32_t kestrin_display_camera_scale(const kestrin_home *home) {
  const double band = std::floor(kestrin_display_band_scale(home));
  // Also turns a scale of 0, possible without a screen, into 1.
  return band > 1 ? rounded(band) : 1;
}

// A setting of 0 or more is an explicit choice, on only for 1. A negative one is automatic and
// turns on once the camera scale reaches subpixel_default: with a default of 3, a scale of 2 stays
// off.
int32_t kestrin_display_camera(const kestrin_home *home) {
  if (home == nullptr) return 1;
  const int32_t camera = home->display.subpixel_camera;
  if (camera >= 0) return camera == 1 ? 1 : 0;
  return kestrin_display_camera_scale(home) >= home->display.subpixel_default ? 1 : 0;
}

const char *kestrin_display_camera_note(const kestrin_home *home) {
  // Tests the rounded-down scale, so 1.9 still gets the note, as does a null home, whose scale is
  // 1.
  return std::floor(kestrin_display_band_scale(home)) <= 1 ? "No effect at this size: the view fills the screen at 1×."
                                                           : "";
}
