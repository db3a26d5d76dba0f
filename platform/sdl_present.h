// Presentation of the SDL backend: uploads each frame into the game texture and shows it at a whole scale
// ("sharp") or as large as fits ("fill", fullscreen only), shows only a crop when the view frames the
// screen (widened so an enlarged text box fits), shifts the world band by the smooth camera's fraction of a
// pixel (from two output pixels per picture pixel on) while the status rows and screen-fixed rectangles
// stay still, and draws the game's text box enlarged in whole output pixels. The last frame stays in the
// game texture for the pause menu, which draws it again through the pause operations below. Pictures are
// 0xAARRGGBB; positions are picture pixels unless said. Main thread only.
#pragma once

#include "core/backend.h"

#include <SDL3/SDL_render.h>

#include <cstdint>

struct kestrin_sdl_context;

// Pure placement rules (no SDL state) ------------------------------------------------------------------------

// Widens a crop so an enlarged box of `extent` picture pixels fits beside it, for a band of band_width x
// band_height output pixels: the scale is the band over the crop (whole unless fill is in force), the box
// factor twice the whole scale for box_scale 2 or more (falling back to one and a half times, rounded up),
// the new width even-sized around the old one, clamped into a frame_width wide picture. Answers 1 with
// *out the widened crop, 0 (and *out the crop) when it cannot widen.
int kestrin_sdl_widen_crop(const kestrin_frame_rect *crop, uint32_t extent, uint32_t box_scale, uint32_t frame_width,
                           float band_width, float band_height, int fill_in_force, kestrin_frame_rect *out);

// Where the enlarged box lands in a target (output pixels) showing `source` (picture pixels; crop_shown when
// it is a crop): grown upward from the box's lower edge when shown is non-zero, else downward from its upper
// edge, by a whole factor (see kestrin_sdl_widen_crop). Answers 1 with *out in output pixels, 0 when it
// does not fit or lies outside the source.
int kestrin_sdl_place_box(const kestrin_frame_rect *box, uint32_t shown, uint32_t box_scale, const SDL_FRect *source,
                          int crop_shown, const SDL_FRect *target, SDL_FRect *out);

// A shift in 1/256 picture pixel rounded to whole output pixels at `scale` output pixels per picture pixel,
// in picture pixels.
float kestrin_sdl_subpixel_offset(int32_t shift, float scale);

// The pause hand-off ---------------------------------------------------------------------------------------

// The game window, renderer, texture and picture size; 0 before start.
int kestrin_sdl_backend_pause_view(kestrin_backend *backend, SDL_Window **window, SDL_Renderer **renderer,
                                   SDL_Texture **texture, int *width, int *height);
// The size of the picture the pause menu draws over: the shown crop, else the game size.
void kestrin_sdl_backend_pause_size(kestrin_backend *backend, int *width, int *height);
// Sets the last frame's crop (null clears it) and recomputes the shown crop.
void kestrin_sdl_backend_pause_crop(kestrin_backend *backend, const kestrin_frame_rect *crop);
// Sets the last frame's text box (null or outside the picture clears it) and recomputes the shown crop.
void kestrin_sdl_backend_pause_box(kestrin_backend *backend, const kestrin_frame_rect *box, uint32_t shown,
                                   uint32_t extent, uint32_t scale);
// Replaces the fixed rectangles of the last sub-pixel frame (at most 16 kept); only after a shifted frame.
void kestrin_sdl_backend_pause_fixed(kestrin_backend *backend, const kestrin_frame_rect *rects, uint32_t count);
// Uploads a whole picture of the game size into the game texture.
void kestrin_sdl_backend_pause_pixels(kestrin_backend *backend, const uint32_t *pixels);
// Draws the last frame (crop, shift, enlarged box) into a target of output pixels; 1 drawn, 0 not.
int kestrin_sdl_backend_pause_image(kestrin_backend *backend, const SDL_FRect *target);

// The backend's own steps (sdl_present.cpp) ----------------------------------------------------------------

int sb_sdl_present_frame(void *context, const kestrin_backend_frame *frame);
// Sets the logical presentation for width x height (unless the touch drawing took it over).
void sb_present_as(kestrin_sdl_context *context, int32_t width, int32_t height);
int sb_window_fullscreen(const kestrin_sdl_context *context);
