// On-screen touch controls of the game window: a d-pad, A, B, select, start and a pause button laid out in
// the screen band, turning up to 10 fingers into joypad bits (1 right, 2 left, 4 up, 8 down, 16 A, 32 B,
// 64 select, 128 start) and drawn over the picture. They appear at the first finger and hide when a key
// or a gamepad is used. Their drawing path also serves the screen margin: once the controls are shown or
// the margin shrinks the output, it takes the presentation over and draws every later frame into the band.
// All lengths are band pixels in single precision, y downward.
#pragma once

#include "platform/safe_area.h"

#include <SDL3/SDL_render.h>

#include <cstdint>

struct kestrin_touch_geometry {
  float band_width, band_height;
  float dpad_x, dpad_y, dpad_radius;
  float a_x, a_y, a_radius;
  float b_x, b_y, b_radius;
  float pause_x, pause_y, pause_radius;
  float select_x, select_y, select_width, select_height;
  float start_x, start_y, start_width, start_height;
};

inline constexpr uint32_t kestrin_touch_role_nothing = 0;
inline constexpr uint32_t kestrin_touch_role_dpad = 1;
inline constexpr uint32_t kestrin_touch_role_buttons = 2;
inline constexpr uint32_t kestrin_touch_role_pause = 3;

struct kestrin_touch_slot {
  int32_t active;
  uint64_t finger;   // SDL's finger identifier
  uint32_t role;     // kestrin_touch_role_*
  uint32_t buttons;  // joypad bits this finger holds
};

inline constexpr int kestrin_touch_fingers_max = 10;

// Draws the current frame's enlarged text box into target (output pixels).
using kestrin_touch_draw_box_fn = void (*)(void *data, SDL_Renderer *renderer, const SDL_FRect *target);
// Draws the current frame into target from source (a shown crop, or null for all); 1 when it drew it, 0 when
// the caller must draw the texture itself.
using kestrin_touch_draw_frame_fn = int (*)(void *data, SDL_Renderer *renderer, const SDL_FRect *source,
                                            const SDL_FRect *target);

// One per game window, zeroed at creation. The presenter keeps `fill` and installs the two callbacks.
struct kestrin_touch_controls {
  int32_t shown;
  kestrin_touch_geometry geometry;  // for the band size it was made for (0 x 0: not made yet)
  kestrin_touch_slot fingers[kestrin_touch_fingers_max];
  int32_t presentation_taken;  // logical presentation off; every frame is drawn here
  int32_t fill;                // fill in force
  kestrin_safe_area safe_area;
  kestrin_touch_draw_box_fn draw_box;
  void *draw_box_data;
  kestrin_touch_draw_frame_fn draw_frame;
  void *draw_frame_data;
};

// Layout of a band_width x band_height band.
void kestrin_touch_layout(float band_width, float band_height, kestrin_touch_geometry *out);

// Direction bits for a point relative to a d-pad: none within 0.2 radius of the centre, else eight 45-degree
// sectors (diagonals hold two bits).
uint32_t kestrin_touch_dpad(float centre_x, float centre_y, float radius, float x, float y);

// The button under a point: 16 (A) or 32 (B) within 1.3 radii (the nearer, A on a tie), else 64 (select)
// or 128 (start) within their pills grown by 0.3 of their height, else 0.
uint32_t kestrin_touch_button_at(const kestrin_touch_geometry *geometry, float x, float y);

// 1 when the point is within 1.3 radii of the pause button.
int kestrin_touch_on_pause(const kestrin_touch_geometry *geometry, float x, float y);

// One finger event (kind 0 down, 1 motion, 2 up or cancelled) at a band point; shows the controls. Answers
// the bits held by all fingers; *pause_asked is 1 when the finger came down on the pause button.
uint32_t kestrin_touch_finger(kestrin_touch_controls *controls, float band_width, float band_height, uint64_t finger,
                              int kind, float x, float y, int *pause_asked);

// The bits held by all active fingers.
uint32_t kestrin_touch_pressed(const kestrin_touch_controls *controls);

// Forgets every finger.
void kestrin_touch_release(kestrin_touch_controls *controls);

// Forgets every finger and hides the controls.
void kestrin_touch_hide(kestrin_touch_controls *controls);

// Handles SDL's finger events (x and y from 0 to 1 of the renderer's output): *buttons becomes the held bits
// and *pause_asked the pause request; 1 when it was such an event and the output size is known, else 0.
int kestrin_touch_sdl_event(kestrin_touch_controls *controls, SDL_Renderer *renderer, const SDL_Event *event,
                            uint32_t *buttons, int *pause_asked);

// Draws the frame into the band with the controls over it when the controls are shown or the margin
// shrinks the output; 1 when it drew (or claimed) the frame, 0 when the normal presentation must draw.
// texture is the game picture; source the shown crop in it, or null for all.
int kestrin_touch_sdl_frame(kestrin_touch_controls *controls, SDL_Renderer *renderer, SDL_Texture *texture,
                            const SDL_FRect *source);
