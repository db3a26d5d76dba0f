// The screen band: the part of a renderer's output that the game picture (and the touch controls, the
// launcher, the pause menu) keep to. The user's screen margin (off, auto, small, large) and the platform's
// cutout insets decide how many pixels stay clear above and below; the band always spans the whole width.
// Also where an image of a given size is drawn inside a screen (whole scale, or filled keeping its aspect).
// The desktop build has no cutout insets and no activity texts.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_video.h>

#include <cstddef>
#include <cstdint>

// A window's screen margin: margin 0 off, 1 auto (insets only), 2 small (24 dp), 3 large (48 dp); scale is
// pixels per dp (1 when unknown); insets are pixels at the upper and lower edges (0 on the desktop).
struct kestrin_safe_area {
  int32_t margin;
  float scale;
  int32_t inset_above;
  int32_t inset_below;
};

// Part of the output in pixels; x is always 0 and width the output's width.
struct kestrin_screen_band {
  float x;
  float y;
  float width;
  float height;
};

// Indexed by the margin (0..3).
extern const char *const kestrin_screen_margin_names[4];
extern const int32_t kestrin_screen_margin_dp[4];

// Sets the margin, scale 1 and no insets; for a margin other than 0 reads the platform's cutout insets and
// the content scale of the window's display (the primary display without a window), 1 when not positive.
void kestrin_safe_area_edges(SDL_Window *window, int32_t margin, kestrin_safe_area *out);

// The band of an output of width x height pixels: for margins 1..3 the larger of the margin (dp x scale,
// rounded half up) and the inset at each edge; the whole output when the margin is off, an inset is
// negative, or the two edges would take more than half the height.
void kestrin_touch_band(kestrin_screen_band *out, int32_t output_width, int32_t output_height,
                        const kestrin_safe_area *area);

// The height of the band an output of output_height pixels keeps when the margin takes `loss` pixels of it (above
// and below together): the whole output when the loss is not positive or would take more than half of it.
int32_t kestrin_band_kept(int32_t output_height, int64_t loss);

// Where an image_width x image_height image is drawn on a screen_width x screen_height screen: without fill
// at the largest whole scale (at least 1), centred; with fill as large as fits keeping its aspect, centred.
void kestrin_touch_frame(SDL_FRect *out, int32_t screen_width, int32_t screen_height, int32_t image_width,
                         int32_t image_height, int fill);

// Where the game's image is drawn on an output whose screen margin takes `loss` pixels of its height: in the band
// that keeps (kestrin_band_kept), placed as kestrin_touch_frame places it; y is within the band. The presentation
// and the Display page's sizes both place the picture through this.
void kestrin_band_frame(SDL_FRect *out, int32_t output_width, int32_t output_height, int64_t loss, int32_t image_width,
                        int32_t image_height, int fill);

// One line on the standard error stream describing the window's safe area and band, e.g. who "game" and
// what "started". Nothing without a window.
void kestrin_safe_area_report(SDL_Window *window, const char *who, const char *what, const kestrin_safe_area *area);

// Follows the window and display events that can move the band: recomputes the area for its margin on
// display, scale, safe-area and orientation changes and answers 1 then, else 0 (also without a window).
int kestrin_safe_area_event(SDL_Window *window, const char *who, const SDL_Event *event, kestrin_safe_area *area);

// The platform activity's text of that name ("inputState", "cutoutInsets"); empty on the desktop build.
void kestrin_android_activity_text(const char *name, char *out, size_t size);
