// The home screen drawn from the home model (pages/home.h) through the draw context (ui/ui_draw.h), and
// hit-tested with the same home layouts (pages/home_layout.h). The scene record holds only the home's
// animation: tweens that fade and slide the heroes, cross-fade the background motifs, slide and dim the background
// under a page, move the menu's focus marks and show the update line and toasts. Everything else is asked of the
// model and laid out anew each frame. Times are milliseconds on the caller's clock. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"
#include "ui/ui_anim.h"
#include "ui/ui_draw.h"

inline constexpr int kestrin_ui_home_hero_count = 6;
inline constexpr int kestrin_ui_home_mark_count = 7;
inline constexpr int kestrin_ui_home_toast_bytes = 256;
// How long a toast stays, and how long it takes to appear or leave.
inline constexpr double kestrin_ui_home_toast_ms = 4000.0;
inline constexpr float kestrin_ui_home_toast_fade_ms = 250.0f;

// The home's animation state; zeroed by kestrin_ui_home_start.
struct kestrin_home_scene {
  kestrin_ui_tween hero_presence[kestrin_ui_home_hero_count];  // 0 hidden .. 1 shown, by hero index
  kestrin_ui_tween hero_offset[kestrin_ui_home_hero_count];    // units right of place: 0 shown, 48 else
  kestrin_ui_tween motif_presence[kestrin_ui_motif_count];     // by hero kind
  kestrin_ui_tween page_slide;                                 // the motifs' x offset: 0 home, -860 on a page
  kestrin_ui_tween dim;                                        // the motifs' opacity: 1 home, 0.35 Controls, 0.5 else
  kestrin_ui_tween marks[kestrin_ui_home_mark_count];          // 1 for the focused menu position
  kestrin_ui_tween toast_presence;
  kestrin_ui_tween update_presence;
  char toast_text[kestrin_ui_home_toast_bytes];
  double toast_end;  // 0: no toast pending
  // The toast's text as its box shows it (kestrin_ui_toast_text), and the design it was fitted for plus 1 (0: not
  // fitted yet).
  char toast_shown[kestrin_ui_home_toast_bytes];
  int32_t toast_fitted;
};

// What a scene point hits (kestrin_home_hit::kind).
enum kestrin_home_hit_kind : int32_t {
  kestrin_home_hit_nothing = 0,
  kestrin_home_hit_menu = 1,  // a home menu position (item, update line or version line)
  kestrin_home_hit_hero = 2,  // a hero tab or another game's block
  kestrin_home_hit_back = 3,  // a back hint
  kestrin_home_hit_row = 4,   // a page row
  kestrin_home_hit_cell = 5,  // a Controls cell
  kestrin_home_hit_notice = 6,  // the slow-game notice
};
struct kestrin_home_hit {
  int32_t kind;
  int32_t position;     // menu position (kind 1) or page row (kind 4)
  int32_t choice;       // choice inside a page row (kinds 4 and 5); -1 none
  int32_t hero_kind;    // kind 2
  int32_t column, row;  // kind 5
};

// Zeroes the scene and rests every tween at the model's present look; the update line shown when a newer version
// is known, no toast.
void kestrin_ui_home_start(kestrin_home_scene *scene, const kestrin_home *home);
// Retargets every tween to the model's present look; a tween already heading for its target keeps its course.
// Heroes fade over 400 ms and slide over 500, motifs cross-fade over 450, marks move over 150, the page slide takes
// 550 and the dim 400, the update line appears over 400 (never leaving again).
void kestrin_ui_home_follow(kestrin_home_scene *scene, const kestrin_home *home, double now);
// Copies a toast's text into size bytes: whole when it fits, else kept as the 16:9 toast draws it
// (kestrin_ui_toast_text): its paths shortened in their middle, else its middle cut and marked "…", its end kept.
void kestrin_ui_home_toast_keep(char *destination, size_t size, const char *text);
// Shows a toast until now + 4000 ms, replacing one shown; its text kept in 256 bytes (kestrin_ui_home_toast_keep).
// Drawn, a text too long for the box is fitted to it the same way (kestrin_ui_toast_text).
void kestrin_ui_home_toast(kestrin_home_scene *scene, const char *text, double now);
// The toast's end while one is pending, else -1: the loop wakes then to draw its fade-out.
double kestrin_ui_home_due_ms(const kestrin_home_scene *scene);
// The design to lay the draw context out with (kestrin_ui_draw_layout).
int kestrin_ui_home_scene(const kestrin_home *home);
// Draws one frame between kestrin_ui_draw_begin and kestrin_ui_draw_end; 1 while anything drawn still animates
// (redraw in 16 ms), 0 once every tween has settled.
int kestrin_ui_home_draw(kestrin_ui_draw *draw, kestrin_home_scene *scene, const kestrin_home *home, double now);
// The hit at a scene point, first match wins: a back hint; the slow-game notice; the update and version lines;
// the menu items; then (not paused) the 4:3 tabs or the 16:9 other games' blocks, both as wide as the wider.
kestrin_home_hit kestrin_ui_home_hit(const kestrin_home *home, float x, float y);
// The two boxes the pause menu shows over a running game, at y and the opacity: a one-line box, and a box of the
// text wrapped to up to three lines, each line centred; filled 0x1C1B22, outlined white at 0.1, text 0xEFEDF2.
void kestrin_ui_home_pad_toast(kestrin_ui_draw *draw, int design, const char *text, float y, float opacity);
void kestrin_ui_home_notice(kestrin_ui_draw *draw, int design, const char *text, float y, float opacity);
