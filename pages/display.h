// The Display page's logic (home state 2) and the size rules it shows. The page edits the home's display
// mirror (pages/home.h) only: no drawing, no files, no platform calls. Size rules read the mirror's screen,
// usable area, aspect, far, view, window, game window, refused windows, scaling, margins and camera fields;
// a screen side that is not positive makes the screen 0x0, which falls back to the fixed sizes and hides the
// Far size row. Formatted texts are cut to their buffer (always terminated when size > 0; a null buffer or a
// size of 0 is allowed); constant texts are returned as references ("" for none).
//
// Quality presets are the settings' own table (session/settings.h): 0 Low (Near, Fast, workers auto),
// 1 Medium (Medium, Fast, auto), 2 High (Far, Fast, auto), 3 Max (Far, the build's default core, 2); any
// other combination is 4 Custom.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/home.h"

// Window choices (kestrin_home_display::window): the whole scales from 2x, then Fullscreen.
inline constexpr int32_t kestrin_display_window_least_scale = 2;
inline constexpr int32_t kestrin_display_window_fullscreen = 3;
inline constexpr int32_t kestrin_display_window_count = 4;

// Quality chips: the presets Low to Max, then Custom.
inline constexpr int32_t kestrin_display_quality_max = 3;
inline constexpr int32_t kestrin_display_quality_custom = 4;
inline constexpr int32_t kestrin_display_quality_count = 5;
extern const char *const kestrin_display_quality_names[kestrin_display_quality_count];  // "Low" .. "Max", "Custom"
extern const char *const kestrin_display_view_names[3];     // "Near", "Medium", "Far"

// The preset that the mirror's view, core and workers match, else Custom; Max takes the Accurate core when the mirror
// says this build offers it, else the Fast one.
int32_t kestrin_display_quality(const kestrin_home *home);

// ---------------------------------------------------------------------------------------------------------
// Sizes, scales and camera. P below is the played surface.

// The profile the current game will play: while paused the paused game's, else its record's answer when not
// negative, else the chosen profile.
int32_t kestrin_display_played_profile(const kestrin_home *home);
// The played surface in pixels: the chosen view's surface when Enhanced is played, else 160x144.
void kestrin_display_surface(const kestrin_home *home, int32_t *width, int32_t *height);
// "160×144" for Faithful (0), else "%u×%u" of the chosen view's surface.
void kestrin_profile_size(const kestrin_home *home, int32_t profile, char *buffer, size_t size);
// "%u×%u" of a view's surface on this screen (negative: Near, above 2: Far).
void kestrin_display_view_size(const kestrin_home *home, int32_t view, char *buffer, size_t size);
// Aspect 4:3 forced, or auto on a screen whose long side over its short side is below 14/9.
int32_t kestrin_display_screen_4_3(const kestrin_home *home);
// Aspect auto and the fitted far rule gives a fitted size (426x320 or 412x360) for this screen and margin band.
int32_t kestrin_display_far_size_shown(const kestrin_home *home);
// The note under Menus & scenes, Far size and Unvisited rooms (the size rows); empty for other rows.
void kestrin_display_size_note(const kestrin_home *home, int32_t row, char *buffer, size_t size);
// "Far fits this screen: %u×%u at %u×." with Far fitted on this screen, else empty.
void kestrin_display_far_note(const kestrin_home *home, char *buffer, size_t size);
// The shown picture within a box standing for the screen (reals, at most the box) and its caption
// "%d×%d on a %d×%d screen": the picture as it plays, placed as the presentation places it, the screen margin's
// band kept clear. A 0x0 screen gives an empty picture and zeros.
void kestrin_display_diagram(const kestrin_home *home, double box_width, double box_height, double *width,
                             double *height, char *buffer, size_t size);

// The whole scale of a window choice: 2, 3, 4 for 0..2; for Fullscreen (3 and above) the played surface's whole
// scale on the screen, at least 1.
int32_t kestrin_display_scale(const kestrin_home *home, int32_t choice);
// The played surface's whole scale on the usable area, at least 1.
int32_t kestrin_display_fit(const kestrin_home *home);
// Whether only one window size fits a surface of that size on the mirror's screen (always on a fullscreen-only
// platform; a side of 0 or less is answered 0).
int32_t kestrin_display_one_size_for(const kestrin_home_display *display, int32_t width, int32_t height);
int32_t kestrin_display_one_size(const kestrin_home *home);
// The game will show fullscreen: window Fullscreen, a fullscreen-only platform, or Fill where one size fits.
int32_t kestrin_display_fullscreen(const kestrin_home *home);
// Fill is in force (Fill scaling where the game shows fullscreen) at a scale that is not whole, so the picture is
// softer than whole steps would show it.
int32_t kestrin_display_fill_softer(const kestrin_home *home);
// The note under the screen diagram and the Window row's help while Fill shows the picture softer: "Fill: the whole
// screen, pixels slightly softer.", the Scaling row's own words for Fill.
extern const char *const kestrin_display_fill_note;
// The Window row's note: one size only, reduced to fit, or smaller windows refused in the pause; else empty.
void kestrin_display_reduced(const kestrin_home *home, char *buffer, size_t size);
// The chip text ("%d×" or "Fullscreen") and the size text of window choice 0..3: "%d×%d" for a window, for
// Fullscreen the picture the screen shows with the margin's band kept clear, "%d× · %d×%d" (Sharp) or
// "Fill · %d×%d"; both buffers of `size` bytes; empty for another choice.
void kestrin_display_window_texts(const kestrin_home *home, int32_t choice, char *chip, char *size_text, size_t size);
// The most code points that choice's size text takes over the Faithful surface and the three views.
int32_t kestrin_display_window_size_length(const kestrin_home *home, int32_t choice);
// "%d×%d": the size the picture takes fullscreen with Sharp (fill 0) or Fill (fill 1), the margin's band kept clear.
void kestrin_display_scaling_size(const kestrin_home *home, int32_t fill, char *buffer, size_t size);

// The scale the game's picture is shown at.
double kestrin_display_shown_scale(const kestrin_home *home);
// The scale left once the chosen margin's band is kept clear: the scale of the picture as it plays.
double kestrin_display_band_scale(const kestrin_home *home);
// The band scale's whole part, at least 1.
int32_t kestrin_display_camera_scale(const kestrin_home *home);
// The camera in force: 1 Smooth, 0 Pixel; the explicit choice, else Smooth from the camera threshold up.
int32_t kestrin_display_camera(const kestrin_home *home);
// "No effect at this size: the view fills the screen at 1×." when the band scale's whole part is 1 or less.
const char *kestrin_display_camera_note(const kestrin_home *home);

// ---------------------------------------------------------------------------------------------------------
// Rows, sections and values. Sections: main Profile, Quality, Window, View, HUD, Text (link), Picture (link),
// Advanced (link); Advanced Core, Continuous transitions, Vsync, Neighbor workers, Camera; Picture Scaling, Screen
// margin, Color correction, Far size, Menus & scenes, Unvisited rooms; Text its four rows (pages/display_text.h).

// Row ids (kestrin_home::focus_row while the page is open).
enum kestrin_display_row : int32_t {
  kestrin_display_row_profile = 0,
  kestrin_display_row_quality = 1,
  kestrin_display_row_window = 2,
  kestrin_display_row_view = 3,
  kestrin_display_row_hud = 4,
  kestrin_display_row_text_link = 5,
  kestrin_display_row_colour = 6,    // Color correction
  kestrin_display_row_advanced = 7,  // the Advanced link
  kestrin_display_row_core = 8,
  kestrin_display_row_transitions = 9,
  kestrin_display_row_vsync = 10,
  kestrin_display_row_workers = 11,  // Neighbor workers
  kestrin_display_row_scaling = 12,
  kestrin_display_row_camera = 13,
  kestrin_display_row_margin = 14,  // Screen margin
  kestrin_display_row_text = 15,    // the Text section's rows: Text, Text box, Text size, Text speed
  kestrin_display_row_text_box = 16,
  kestrin_display_row_text_size = 17,
  kestrin_display_row_text_speed = 18,
  kestrin_display_row_picture = 19,  // the Picture link
  kestrin_display_row_menus = 20,    // Menus & scenes, the first of the three size rows
  kestrin_display_row_far_size = 21,
  kestrin_display_row_unvisited = 22,  // Unvisited rooms
};
inline constexpr int32_t kestrin_display_row_count = 23;
inline constexpr int32_t kestrin_display_text_row_count = 4;  // Text to Text speed
inline constexpr int32_t kestrin_display_size_row_count = 3;  // Menus & scenes to Unvisited rooms

// A row of the Text section; one of the three size rows.
constexpr bool kestrin_display_text_row(int32_t row) {
  return row >= kestrin_display_row_text && row <= kestrin_display_row_text_speed;
}
constexpr bool kestrin_display_size_row(int32_t row) {
  return row >= kestrin_display_row_menus && row <= kestrin_display_row_unvisited;
}

extern const char *const kestrin_display_labels[kestrin_display_row_count];
extern const char *const kestrin_profile_names[2];              // "Faithful", "Enhanced"
extern const char *const kestrin_display_hud_choices[3];        // "Original", "Full width", "Wide layout"
extern const char *const kestrin_display_colour_choices[2];     // "Off", "On"
extern const char *const kestrin_display_core_choices[2];       // "Accurate (SameBoy)", "Fast (mGBA)"
extern const char *const kestrin_display_core_names[2];         // "Accurate", "Fast"
extern const char *const kestrin_ui_transition_choices[2];      // "Off", "On"
extern const char *const kestrin_display_vsync_choices[3];      // "Auto", "On", "Off"
extern const char *const kestrin_display_scaling_choices[2];    // "Sharp", "Fill"
extern const char *const kestrin_display_camera_choices[2];     // "Pixel", "Smooth"
extern const char *const kestrin_display_margin_choices[4];     // "Off", "Auto", "Small", "Large"
extern const char *const kestrin_display_menus_choices[2];      // "View", "Large"
extern const char *const kestrin_display_far_size_choices[2];   // "Fitted", "Fixed"
extern const char *const kestrin_display_unvisited_choices[2];  // "Shown", "Hidden"
extern const char *const kestrin_display_pause_reason;          // "Change it from the home screen."
extern const char *const kestrin_display_core_absent;  // "The Accurate core (SameBoy) is not part of this build."

// The Auto chip's workers: 1 with fewer than 4 logical processors, else 2.
int32_t kestrin_display_auto_workers(const kestrin_home *home);
// The Neighbor workers chip text of choice 0..2: "Auto · %d", "1", "2" (empty otherwise).
void kestrin_display_workers_choice(const kestrin_home *home, int32_t choice, char *buffer, size_t size);

// The row is in the open section (Far size only while it shows).
int32_t kestrin_display_row_shown(const kestrin_home *home, int32_t row);
// "Display", "Display › Advanced", "Display › Picture" or "Display › Text".
const char *kestrin_display_section(const kestrin_home *home);
// Opens (1) or closes (0) Advanced: the focus goes to Core (Vsync while paused) or back to the Advanced link.
void display_advanced(kestrin_home *home, int32_t open);
// Profile, Quality, View, Core, Continuous transitions, Neighbor workers, Text, Text box and Far size while
// paused.
int32_t kestrin_display_pause_locked(const kestrin_home *home, int32_t row);
// The row cannot change now: pause-locked, fixed by the command line, or the Core row in a build without the
// Accurate core.
int32_t kestrin_display_row_fixed(const kestrin_home *home, int32_t row);
// The Core row's note when the build has no Accurate core, else "".
const char *kestrin_display_core_note(const kestrin_home *home);
int32_t kestrin_display_transitions_apply(const kestrin_home *home);  // the chosen profile is Enhanced
// The paused game's profile while paused, else the chosen one, is Enhanced.
int32_t kestrin_display_hud_applies(const kestrin_home *home);
int32_t kestrin_display_camera_applies(const kestrin_home *home);
int32_t kestrin_display_quality_applies(const kestrin_home *home);  // Enhanced and not paused
// Menus & scenes, Far size and Unvisited rooms can change now (other rows: 0).
int32_t kestrin_display_size_row_live(const kestrin_home *home, int32_t row);
// Enhanced is chosen but the current game (the paused one while paused) plays Faithful, its ROM not an original:
// the rows that take effect only in Enhanced stay settable for the other games and are drawn faded, as the Profile
// row's Enhanced chip.
int32_t kestrin_display_enhanced_falls_back(const kestrin_home *home);

// The current game's ROM cannot play Enhanced (an unrecognized ROM, a fan game's unrecognized image): whatever is
// chosen, it plays Faithful.
int32_t kestrin_display_enhanced_refused(const kestrin_home *home);
// What a pause-locked row says while paused: "Change it from the home screen." where the home can change it for this
// game; over a game that cannot play Enhanced, "Enhanced only." for the rows that take effect only there and nothing
// for Profile. "" for a row not locked now.
const char *kestrin_display_pause_note(const kestrin_home *home, int32_t row);

// Applies the preset next to the current one (direction +1 or -1; from Custom right gives Low, left Max): 15,
// else 0 (at an end, Faithful, paused).
int32_t quality_step(kestrin_home *home, int32_t direction);
// The description of preset chip 0..4: "%s · %s" (view and core name; Max with this build's default core),
// "By hand" for Custom.
void kestrin_display_quality_sets(const kestrin_home *home, int32_t index, char *buffer, size_t size);
// The Quality row's line and note, long or short (short != 0) form.
void kestrin_display_quality_text(const kestrin_home *home, int32_t short_form, char *buffer, size_t size);
const char *kestrin_display_quality_note(const kestrin_home *home, int32_t short_form);

// The row's current choice index (Camera: the camera in force; Core: Fast without the Accurate core; Quality,
// the links and other ids: 0).
int32_t display_value(const kestrin_home *home, int32_t row);
// The choice a row shows selected: its value, except that Profile shows the profile the game plays, as the home's
// Display item and the pause menu's head say it (an unrecognized ROM plays Faithful whatever was chosen; the profile
// note says why), and where the game plays Faithful Continuous transitions shows Off, HUD Original and Camera Pixel,
// as it plays them.
int32_t kestrin_display_shown_value(const kestrin_home *home, int32_t row);
// Sets a row's choice (wrapped into its count; Window takes the low two bits): 15 when the mirror changed.
int32_t display_set(kestrin_home *home, int32_t row, int32_t choice);
// Actions 0 up, 1 down, 2 left, 3 right, 4 activate, 5 back (others 0); 15 when a setting changed.
int32_t kestrin_display_act(kestrin_home *home, int32_t action);
// A click on a row's chip (choice < 0: the row, not a chip); 15 when a setting changed.
int32_t kestrin_display_click(kestrin_home *home, int32_t row, int32_t choice);
// The pointer over a shown row focuses it; answers 0.
int32_t kestrin_display_hover(kestrin_home *home, int32_t row);

// The Picture link's value, e.g. "Sharp · No margin · Color on · Rooms hidden".
void kestrin_display_picture_summary(const kestrin_home *home, char *buffer, size_t size);
// The Profile row's note: why the game plays Faithful when Enhanced is chosen or, while paused, when its ROM cannot
// play Enhanced; else, while paused, the pause reason; else what the chosen profile is.
const char *kestrin_display_profile_note(const kestrin_home *home);
const char *kestrin_display_colour_explanation(const kestrin_home *home, int32_t short_form);
// The row's explanation (long forms; "" for rows without one).
const char *kestrin_display_explanation(int32_t row);
