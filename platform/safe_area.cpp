/*
 * Works out which band of the output the picture keeps to and where an image goes inside a screen.
 * kestrin_safe_area_edges gathers the inputs into a kestrin_safe_area, kestrin_touch_band turns
 * that and an output size into a band, and kestrin_safe_area_event refreshes the inputs when the
 * display or its safe area changes. The band is never stored here, so the caller's struct must
 * have been through kestrin_safe_area_edges before its insets and scale mean anything.
 */
#include "platform/safe_area.h"
#include "core/log.h"

#include "platform/sdl_backend.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

const char *const kestrin_screen_margin_names[4] = {"off", "auto", "small", "large"};
// Off and auto both add 0 dp, but auto still lets the cutout insets count, since
// kestrin_touch_band gives up early only outside 1..3.
const int32_t kestrin_screen_margin_dp[4] = {0, 0, 24, 48};

namespace {

// "%d %d" (above, below), both non-negative; anything else gives no insets.
void read_cutout_insets(int32_t *above, int32_t *below) {
  *above = 0;
  *below = 0;
  char text[64];
  kestrin_android_activity_text("cutoutInsets", text, sizeof text);
  int a = 0;
  int b = 0;
  // An empty text makes sscanf return EOF instead of 2, so the zeros set above stay. They also
  // stay for "12 -1", where both numbers parse but one is negative.
  if (std::sscanf(text, "%d %d", &a, &b) == 2 && a >= 0 && b >= 0) {
    *above = a;
    *below = b;
  }
}

float display_scale(SDL_Window *window) {
  // SDL answers display 0 and scale 0 on failure, and both end as scale 1, so a dp then counts as
  // one pixel.
  SDL_DisplayID display = window ? SDL_GetDisplayForWindow(window) : SDL_GetPrimaryDisplay();
  float scale = display ? SDL_GetDisplayContentScale(display) : 0.0f;
  return scale > 0.0f ? scale : 1.0f;
}

const char *margin_name(int32_t margin) {
  return margin >= 0 && margin <= 3 ? kestrin_screen_margin_names[margin] : "off";
}

// The window events that can move the band, with the words they are logged with.
const char *safe_area_event_words(SDL_Window *window, const SDL_Event *event, int *recompute) {
  *recompute = 0;
  // The orientation event belongs to a display and lies outside the window event range, so it is
  // matched by display here, before the range test below would drop it.
  if (event->type == SDL_EVENT_DISPLAY_ORIENTATION) {
    if (event->display.displayID != SDL_GetDisplayForWindow(window)) return nullptr;
    *recompute = 1;
    return "display turned";
  }
  if (event->type < SDL_EVENT_WINDOW_FIRST || event->type > SDL_EVENT_WINDOW_LAST) return nullptr;
  // SDL_Event is a union: event->window may be read only once the range test has shown a window
  // event.
  if (event->window.windowID != SDL_GetWindowID(window)) return nullptr;
  switch (event->type) {
    // A resize changes neither insets nor scale, and the band is worked out from the output size
    // at each call, so nothing needs recomputing.
    case SDL_EVENT_WINDOW_RESIZED:
      return "resized";
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
      return "focus gained";
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
      *recompute = 1;
      return "display changed";
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
      *recompute = 1;
      return "display scale changed";
    case SDL_EVENT_WINDOW_SAFE_AREA_CHANGED:
      *recompute = 1;
      return "safe area changed";
    default:
      return nullptr;
  }
}

}  // namespace

void kestrin_android_activity_text(const char *, char *out, size_t size) {
  if (out && size > 0) out[0] = '\0';
}

// The margin comes by value, so a caller can pass out->margin together with out to refresh a
// struct in place, as kestrin_safe_area_event does.
void kestrin_safe_area_edges(SDL_Window *window, int32_t margin, kestrin_safe_area *out) {
  out->margin = margin;
  out->scale = 1.0f;
  out->inset_above = 0;
  out->inset_below = 0;
  if (margin == 0) return;
  read_cutout_insets(&out->inset_above, &out->inset_below);
  out->scale = display_scale(window);
}

void kestrin_touch_band(kestrin_screen_band *out, int32_t output_width, int32_t output_height,
                        const kestrin_safe_area *area) {
  *out = {0.0f, 0.0f, static_cast<float>(output_width), static_cast<float>(output_height)};
  if (!area || area->margin < 1 || area->margin > 3) return;
  float dp = static_cast<float>(kestrin_screen_margin_dp[area->margin]);
  float pixels = area->scale > 0.0f ? dp * area->scale : dp;
  int64_t m = static_cast<int64_t>(std::floor(pixels + 0.5f));
  // Small (24 dp) at scale 1.5 gives m = 36; with insets of 50 above and 0 below the edges become
  // 50 and 36, so an output 1080 high keeps 994 pixels from y 50.
  int64_t above = std::max<int64_t>(m, area->inset_above);
  int64_t below = std::max<int64_t>(m, area->inset_below);
  if (above < 0 || below < 0) return;
  const int32_t kept = kestrin_band_kept(output_height, above + below);
  if (kept == output_height) return;
  out->y = static_cast<float>(above);
  out->height = static_cast<float>(kept);
}

int32_t kestrin_band_kept(int32_t output_height, int64_t loss) {
  // Exactly half may go: at height 1000 a loss of 500 keeps 500, while 501 gives back the full
  // 1000.
  if (loss <= 0 || 2 * loss > output_height) return output_height;
  return static_cast<int32_t>(output_height - loss);
}

void kestrin_band_frame(SDL_FRect *out, int32_t output_width, int32_t output_height, int64_t loss, int32_t image_width,
                        int32_t image_height, int fill) {
  kestrin_touch_frame(out, output_width, kestrin_band_kept(output_height, loss), image_width, image_height, fill);
}

void kestrin_touch_frame(SDL_FRect *out, int32_t screen_width, int32_t screen_height, int32_t image_width,
                         int32_t image_height, int fill) {
  *out = {0.0f, 0.0f, 0.0f, 0.0f};
  if (image_width <= 0 || image_height <= 0 || screen_width <= 0 || screen_height <= 0) return;
  if (!fill) {
    // A 160x144 image on 1920x1080 gets min(12, 7) = 7, so 1120x1008 at (400, 36). On a screen
    // smaller than the image the factor stays 1 and the offset turns negative, which cuts both
    // sides alike.
    int32_t f = std::max(1, std::min(screen_width / image_width, screen_height / image_height));
    int32_t w = image_width * f;
    int32_t h = image_height * f;
    *out = {static_cast<float>((screen_width - w) / 2), static_cast<float>((screen_height - h) / 2),
            static_cast<float>(w), static_cast<float>(h)};
    return;
  }
  float sw = static_cast<float>(screen_width);
  float sh = static_cast<float>(screen_height);
  float iw = static_cast<float>(image_width);
  float ih = static_cast<float>(image_height);
  float image_aspect = iw / ih;
  float screen_aspect = sw / sh;
  if (std::fabs(image_aspect - screen_aspect) < 0.0001f) {
    *out = {0.0f, 0.0f, sw, sh};
  } else if (image_aspect <= screen_aspect) {
    // The height limits here: 160x144 on 1920x1080 becomes 1200x1080 with x 360.
    float w = std::floor(sh / ih * iw);
    *out = {(sw - w) / 2.0f, 0.0f, w, sh};
  } else {
    // The width limits here: 160x144 on 1000x2000 becomes 1000x900 with y 550.
    float h = std::floor(sw / iw * ih);
    *out = {0.0f, (sh - h) / 2.0f, sw, h};
  }
}

void kestrin_safe_area_report(SDL_Window *window, const char *who, const char *what, const kestrin_safe_area *area) {
  if (!window || !area) return;
  SDL_Rect safe{};
  SDL_GetWindowSafeArea(window, &safe);
  int points_w = 0, points_h = 0, pixels_w = 0, pixels_h = 0;
  SDL_GetWindowSize(window, &points_w, &points_h);
  SDL_GetWindowSizeInPixels(window, &pixels_w, &pixels_h);
  bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  SDL_Rect bounds{}, usable{};
  SDL_GetDisplayBounds(display, &bounds);
  SDL_GetDisplayUsableBounds(display, &usable);
  char insets[96] = "";
  if (area->margin != 0) {
    std::snprintf(insets, sizeof insets, " (cutout insets %d above, %d below; %.2f pixels a dp)", area->inset_above,
                  area->inset_below, static_cast<double>(area->scale));
  }
  kestrin_screen_band band;
  // The band is asked for in pixels, not window points, because the insets and the scaled margin
  // are pixels.
  kestrin_touch_band(&band, pixels_w, pixels_h, area);
  kestrin_log(
      "kestrin: %s %s: safe area %d,%d %dx%d of the window's %dx%d (%dx%d pixels), %s; display %u "
      "%d,%d %dx%d, usable %d,%d %dx%d; screen margin %s%s: band %d,%d %dx%d%s%s\n",
      who, what, safe.x, safe.y, safe.w, safe.h, points_w, points_h, pixels_w, pixels_h,
      fullscreen ? "fullscreen" : "windowed", static_cast<unsigned>(display), bounds.x, bounds.y, bounds.w, bounds.h,
      usable.x, usable.y, usable.w, usable.h, margin_name(area->margin), insets, static_cast<int>(band.x),
      static_cast<int>(band.y), static_cast<int>(band.width), static_cast<int>(band.height), "", "");
}

int kestrin_safe_area_event(SDL_Window *window, const char *who, const SDL_Event *event, kestrin_safe_area *area) {
  if (!window || !event || !area) return 0;
  int recompute = 0;
  const char *words = safe_area_event_words(window, event, &recompute);
  if (!words) return 0;
  if (recompute) kestrin_safe_area_edges(window, area->margin, area);
  bool log = false;
  if (event->type == SDL_EVENT_WINDOW_SAFE_AREA_CHANGED) {
    SDL_Rect safe{};
    int w = 0, h = 0;
    SDL_GetWindowSafeArea(window, &safe);
    SDL_GetWindowSize(window, &w, &h);
    // A safe area equal to the whole window says nothing new, so that event is logged only when
    // some edge is cut off. The other events are logged only where windows are always fullscreen.
    log = safe.x != 0 || safe.y != 0 || safe.w != w || safe.h != h;
  }
  if (log || kestrin_sdl_fullscreen_only()) kestrin_safe_area_report(window, who, words, area);
  return recompute;
}
