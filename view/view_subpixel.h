// Smooth movement of the wide picture. The game draws in whole pixels, so a diagonal walk steps x and y on
// different frames. Two remedies, one at a time:
// - the Link walk phase (whole-pixel presentation): while Link walks diagonally in a small room his sprites are
//   drawn up to a pixel higher or lower so that his y steps on the frames his x steps;
// - the sub-pixel camera: the camera keeps 1/256 pixel (its exact mode) and the presenter shifts the world band
//   by the fraction, with Link's sprites cut out into a layer over a patch of what lies behind them, and the
//   screen-fixed rectangles (text box, area name) unshifted.
// And the camera hold: the first frames of a transition keep the camera where it was until the game's own
// screen starts to move.
//
// All of it runs on the main thread inside the view's composition: ev_subpixel_begin at its start,
// ev_phase_observe before the camera step, ev_hold_camera right after it; after the world is composed
// ev_overlay_link_phase, ev_hold_note, ev_subpixel_layer, the other overlays (which report through
// ev_subpixel_fixed and ev_subpixel_made) and ev_subpixel_settle last. Nothing allocates.
//
// Shifts are in 1/256 pixel. Rows of the wide picture count the 16 status-bar rows; band rows do not.
#pragma once

#include <cstdint>

#include "core/backend.h"

struct kestrin_enhanced_view;

inline constexpr int32_t kestrin_subpixel_side = 64;  // the layer's and the patch's side
inline constexpr uint32_t kestrin_subpixel_made_max = 1024;
inline constexpr uint32_t kestrin_subpixel_shake_hold = 90;  // frames a shake keeps the band still

// The Link walk-phase correction. Histories: index 0 this frame, 1 the one before, 2 the one before that.
struct kestrin_link_phase {
  int32_t on;       // asked for, and the sub-pixel camera is off
  int32_t history;  // frames gathered, at most 3
  int32_t x[3];     // Link's x in 8.8 (object bytes 12-13)
  int32_t y[3];     // Link's y in 8.8 (object bytes 10-11)
  uint64_t epoch[3];
  uint8_t room[3];
  int32_t engaged;
  int32_t phase;  // taken when it engaged, -127..128
  int32_t dy;     // this frame's vertical correction in pixels
  int32_t previous_dy;
  uint64_t mask;  // OAM entries drawn moved this frame
  uint32_t drawn;
  uint32_t engagements;
};

// One pixel an overlay drew for Link beyond the Game Boy screen.
struct kestrin_subpixel_made_pixel {
  int32_t x, y;  // band column and row
  uint32_t before, drawn;
};

// What the edge-sprite overlay did for Link this frame (kestrin_subpixel_state::made_link).
enum : int32_t { kestrin_subpixel_made_none = 0, kestrin_subpixel_made_completed = 1, kestrin_subpixel_made_built = 2 };

struct kestrin_subpixel_state {
  int32_t on;
  int32_t switching_off;
  int32_t band_shift_x, band_shift_y;  // -255..255, what the presenter shifts the band by this frame
  uint32_t last_frame;
  uint64_t last_epoch;
  int32_t last_allowed;
  int32_t last_band_shift_x, last_band_shift_y;
  int32_t last_fraction_x, last_fraction_y;  // the camera's fractions of the last frame
  int32_t last_camera_x, last_camera_y;
  int32_t seen;
  int32_t band_remainder_x, band_remainder_y;  // band shift - camera fraction
  int32_t hold;                                // frames left in which the band may not shift
  int32_t layer_shift_x, layer_shift_y;
  int32_t layer_remainder_x, layer_remainder_y;
  int32_t layer_active;
  int32_t last_link_fraction_x, last_link_fraction_y;
  uint32_t layer[kestrin_subpixel_side * kestrin_subpixel_side];  // alpha 0 where empty
  uint32_t patch[kestrin_subpixel_side * kestrin_subpixel_side];
  uint8_t late[kestrin_subpixel_side * kestrin_subpixel_side];  // take the finished picture's colour at settling
  int32_t layer_x, layer_y;                                     // in the wide picture
  int32_t layer_width, layer_height;                            // 0: no layer this frame
  int32_t layer_offset_x, layer_offset_y;                       // relative to the band's shift
  int32_t drawn_correction_x, drawn_correction_y;
  uint64_t taken;
  int32_t layer_stage;  // the layer stage ran this frame
  uint32_t fixed_count;
  kestrin_frame_rect fixed[kestrin_subpixel_fixed_max];
  uint32_t made_count;
  int32_t made_overflow;
  int32_t made_link;  // kestrin_subpixel_made_*
  kestrin_subpixel_made_pixel made[kestrin_subpixel_made_max];
  uint32_t render[160 * 144];  // the game's picture rendered again
  // For the report.
  uint32_t moved_frames, apart_frames, refused_frames;
  // Kept, read by nothing but their accessors.
  uint32_t differing_pixels, covered_pixels, unexplained_frames, objects_left;
};

// Keeps the camera still at a transition's start until the game's own scroll moves.
struct kestrin_camera_hold {
  int32_t active;
  int32_t note_valid;
  int32_t room_whole;  // at the note
  int32_t unchanged;   // the camera had not moved at the note
  uint32_t note_frame;
  uint64_t note_epoch;
  uint8_t group, room;
  int32_t camera_x, camera_y;
};

// The band's shift from a target and the remainder of the last frame: the remainder moves 16 toward 0 and
// stops there (so -16..16 become 0), is added to the target and the sum clamped to -255..255.
int32_t kestrin_enhanced_band_fraction(int32_t target, int32_t remainder);

void kestrin_enhanced_view_set_link_phase(kestrin_enhanced_view *view, int on);
int32_t kestrin_enhanced_view_link_phase_dy(const kestrin_enhanced_view *view);
void kestrin_enhanced_view_link_phase_counts(const kestrin_enhanced_view *view, uint32_t *drawn, uint32_t *engagements);
// At the start: the sub-pixel camera (and the camera's exact mode) on or off; on turns the Link phase off.
void kestrin_enhanced_view_set_subpixel(kestrin_enhanced_view *view, int on);
// During play: on at once from the camera's current state; off leaves exact mode at once and fades the shifts.
void kestrin_enhanced_view_switch_subpixel(kestrin_enhanced_view *view, int on);
int kestrin_enhanced_view_subpixel_on(const kestrin_enhanced_view *view);
// The presenter's values of this frame; every out may be null. 1 when a layer is given, else whether the band
// shifts.
int kestrin_enhanced_view_subpixel(const kestrin_enhanced_view *view, int32_t *shift_x, int32_t *shift_y,
                                   uint32_t *band_row, uint32_t *band_height, const uint32_t **layer, int32_t *layer_x,
                                   int32_t *layer_y, uint32_t *layer_width, uint32_t *layer_height, int32_t *offset_x,
                                   int32_t *offset_y);
const uint32_t *kestrin_enhanced_view_subpixel_patch(const kestrin_enhanced_view *view);
// The screen-fixed rectangles and their number.
uint32_t kestrin_enhanced_view_subpixel_fixed(const kestrin_enhanced_view *view, const kestrin_frame_rect **list);
void kestrin_enhanced_view_subpixel_counts(const kestrin_enhanced_view *view, uint32_t *moved, uint32_t *drawn_apart,
                                           uint32_t *refused);
void kestrin_enhanced_view_subpixel_camera(const kestrin_enhanced_view *view, int32_t *x, int32_t *y);
uint32_t kestrin_enhanced_view_subpixel_covered_pixels(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_subpixel_unexplained_frames(const kestrin_enhanced_view *view);
uint64_t kestrin_enhanced_view_subpixel_taken(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_subpixel_objects_left(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_subpixel_pixel_counts(const kestrin_enhanced_view *view);

// ---- Within the view.

// The start of a composition: no band shift, layer, fixed rectangle or made pixel yet.
void ev_subpixel_begin(kestrin_enhanced_view *view);
void ev_phase_observe(kestrin_enhanced_view *view);
void ev_overlay_link_phase(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y);
void ev_hold_camera(kestrin_enhanced_view *view, int32_t *camera_x, int32_t *camera_y);
void ev_hold_note(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y);
// positioned: the camera step gave this frame's position; the camera's fractions are the band's target.
void ev_subpixel_layer(kestrin_enhanced_view *view, int positioned, int32_t camera_x, int32_t camera_y);
// The same with the target given (the camera's fractions, 0 when not positioned).
void ev_subpixel_shift(kestrin_enhanced_view *view, int positioned, int32_t fraction_x, int32_t fraction_y,
                       int32_t camera_x, int32_t camera_y);
// A screen-fixed rectangle at band row y (clipped to the view and the band); merged or appended, 16 at most.
void ev_subpixel_fixed(kestrin_enhanced_view *view, int32_t x, int32_t y, int32_t width, int32_t height);
// The edge-sprite overlay's record of a pixel it drew for Link (band column and row); it clears the list
// (ev_subpixel_made_clear) at its start and says in made_link what it did.
void ev_subpixel_made_clear(kestrin_enhanced_view *view);
void ev_subpixel_made(kestrin_enhanced_view *view, int32_t x, int32_t y, uint32_t before, uint32_t drawn);
void ev_subpixel_settle(kestrin_enhanced_view *view);
