/*
 * Shows finished game frames through SDL and keeps enough of the last one to draw it again during
 * a pause. A present uploads the pixels to one texture, picks the crop, sets the logical size if
 * it changed, then draws through the touch drawing or the plain path, adds the enlarged text box
 * and times each step. Frame records are kept in the context without their pointers, and the pause
 * functions edit those records and redraw from the same textures. The pure functions work out
 * crop, box and offset geometry from their arguments alone.
 */
#include "platform/sdl_present.h"

#include "platform/run_signals.h"
#include "platform/sdl_backend.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

namespace {

// Largest side of the whole-factor enlargement used under fill.
constexpr float prescale_side_max = 8192.0f;

SDL_FRect to_frect(const kestrin_frame_rect &r) {
  return SDL_FRect{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                   static_cast<float>(r.height)};
}

bool rect_empty(const kestrin_frame_rect &r) { return r.width == 0 || r.height == 0; }

// A frame record with the pointers cleared, as the backend keeps it.
kestrin_backend_frame without_pointers(const kestrin_backend_frame &frame) {
  // The record is kept after the present call, so it must not carry addresses of the caller's
  // buffers; the sizes, crop and box fields are what later redraws need.
  kestrin_backend_frame copy = frame;
  copy.pixels = nullptr;
  copy.subpixel = nullptr;
  return copy;
}

// One and a half times k, rounded up: 2 -> 3, 3 -> 5, 4 -> 6.
int64_t one_and_a_half(int64_t k) { return k + (k + 1) / 2; }

// The widened width for a box factor, or 0 when it does not fit.
int64_t widened_width(double extent, int64_t factor, double s, int64_t crop_width, int64_t frame_width,
                      double band_width) {
  // Smallest width whose scaled size holds the enlarged extent: a ceiling that forgives rounding
  // noise. Extent 120, factor 14, s 7 gives 240 exactly, not 241; factor 11 gives 188.57 and so
  // 189.
  int64_t w = static_cast<int64_t>(std::floor(extent * static_cast<double>(factor) / s - 1e-6)) + 1;
  w = std::max(w, crop_width);
  // The added columns must split evenly between both sides of the crop: 189 against a crop of 160
  // adds 29, so it becomes 190.
  if ((w - crop_width) % 2 != 0) ++w;
  bool fits = w <= frame_width && static_cast<double>(w) * s <= band_width + 1e-6;
  return fits ? w : 0;
}

// Time ----------------------------------------------------------------------------------------------------

uint64_t now_ns() { return sb_sdl_monotonic_ns(nullptr); }

// One more present, ended at `end`. The interval since the last one is left out whole when the game was away in it:
// held by the pause menu, or the process stopped and continued (the count the host loop reads to leave the stop out
// of its own figures moved).
void count_present(kestrin_sdl_context *c, uint64_t end) {
  if (const uint32_t continues = kestrin_run_signals_continues(); continues != c->continues_seen) {
    c->continues_seen = continues;
    c->away = 1;
  }
  // The first present has no interval before it, so a pending away mark is dropped here without
  // being counted.
  if (c->frames_presented == 0) {
    c->first_present_end = end;
  } else if (c->away) {
    // The whole interval goes into the away total, and its count goes up with it, so both can be
    // taken out of an average over all presents.
    c->away_ns += end - c->last_present_end;
    ++c->intervals_away;
  }
  c->away = 0;
  c->last_present_end = end;
  ++c->frames_presented;
}

// The picture's texture to sample at `scale` output pixels per picture pixel, with the factor its source
// rectangles are multiplied by. Under fill at a fractional scale the picture is enlarged by the next whole
// factor with nearest sampling and then sampled linearly, so pixels stay sharp with at most one blended
// output pixel at their edges.
struct picture_source {
  SDL_Texture *texture;
  float factor;
};

// Brings the enlarged copy up to date for factor k. The texture is remade only when its size
// differs, and redrawn only when the picture or the factor changed, so repeated draws of one frame
// cost a single enlargement.
bool refresh_prescale(kestrin_sdl_context *c, int32_t k) {
  int32_t w = c->game_width * k, h = c->game_height * k;
  float tw = 0, th = 0;
  if (c->prescale_texture) SDL_GetTextureSize(c->prescale_texture, &tw, &th);
  if (!c->prescale_texture || static_cast<int32_t>(tw) != w || static_cast<int32_t>(th) != h) {
    SDL_DestroyTexture(c->prescale_texture);
    c->prescale_texture = SDL_CreateTexture(c->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!c->prescale_texture) return false;
    SDL_SetTextureScaleMode(c->prescale_texture, SDL_SCALEMODE_LINEAR);
    SDL_SetTextureBlendMode(c->prescale_texture, SDL_BLENDMODE_NONE);
    // A new texture has no defined content, so it must be filled below even if the picture did not
    // change.
    c->prescale_stale = 1;
  }
  if (c->prescale_stale || c->prescale_factor != k) {
    // The caller may be drawing to a target of its own; it is put back before the result is
    // tested, so a failure doesn't leave later draws going into the enlargement.
    SDL_Texture *previous = SDL_GetRenderTarget(c->renderer);
    bool ok = SDL_SetRenderTarget(c->renderer, c->prescale_texture) &&
              SDL_RenderTexture(c->renderer, c->game_texture, nullptr, nullptr);
    SDL_SetRenderTarget(c->renderer, previous);
    // The stale mark stays set on failure, so the next call tries again.
    if (!ok) return false;
    c->prescale_stale = 0;
    c->prescale_factor = k;
  }
  return true;
}

picture_source source_for_scale(kestrin_sdl_context *c, float scale) {
  picture_source plain{c->game_texture, 1.0f};
  // Whole scales need no enlargement, and the negated test also turns away zero and NaN. Scale 4.5
  // goes on with k = 5, and the linear step then shrinks by 0.9.
  if (!c->fill_in_force || !(scale > 0.0f) || std::fabs(scale - std::round(scale)) < 1e-3f) return plain;
  float k = std::ceil(scale);
  // Limits the texture size: with a longer side of 160, k = 51 makes 8160 and passes, while 52
  // makes 8320 and falls back to the plain texture.
  if (k * static_cast<float>(std::max(c->game_width, c->game_height)) > prescale_side_max) return plain;
  if (!refresh_prescale(c, static_cast<int32_t>(k))) return plain;
  return picture_source{c->prescale_texture, k};
}

// Copies part of the picture (all of it without `from`) into `to`, or into the whole logical presentation
// without `to` (SDL would take a null target as the whole output).
bool copy_picture(kestrin_sdl_context *c, const picture_source &source, const SDL_FRect *from, const SDL_FRect *to) {
  SDL_FRect logical{0.0f, 0.0f, static_cast<float>(c->logical_width), static_cast<float>(c->logical_height)};
  if (!to) to = &logical;
  if (!from) return SDL_RenderTexture(c->renderer, source.texture, nullptr, to);
  // Callers give source rectangles in picture pixels; the enlarged texture needs them multiplied,
  // so x 10 at factor 5 reads from 50.
  SDL_FRect scaled{from->x * source.factor, from->y * source.factor, from->w * source.factor, from->h * source.factor};
  return SDL_RenderTexture(c->renderer, source.texture, &scaled, to);
}

// Logical presentation ---------------------------------------------------------------------------------------

bool logical_rect(kestrin_sdl_context *c, SDL_FRect *rect) {
  // An empty rectangle counts as failure, so callers can take a scale from the width without
  // meeting zero.
  return SDL_GetRenderLogicalPresentationRect(c->renderer, rect) && rect->w > 0.0f && rect->h > 0.0f;
}

// The band of the renderer's output for the window's safe area; false without an output size.
bool output_band(kestrin_sdl_context *c, kestrin_screen_band *band) {
  int w = 0, h = 0;
  if (!c->renderer || !SDL_GetRenderOutputSize(c->renderer, &w, &h) || w <= 0 || h <= 0) return false;
  kestrin_touch_band(band, w, h, &c->touch.safe_area);
  return true;
}

// The crop to show for a frame record: the crop widened for its box when it can be.
SDL_FRect shown_crop_for(kestrin_sdl_context *c, const kestrin_backend_frame &frame) {
  kestrin_frame_rect shown = frame.crop;
  kestrin_screen_band band;
  if (frame.box_extent != 0 && output_band(c, &band)) {
    // The result can be ignored: the function writes the unwidened crop to its output before it
    // tests anything.
    kestrin_sdl_widen_crop(&frame.crop, frame.box_extent, frame.box_scale, frame.width, band.width, band.height,
                           c->fill_in_force, &shown);
  }
  return to_frect(shown);
}

// Works out the shown crop and box again from last_frame. The pause functions change that record
// first and then call this, so the next redraw uses their values.
void recompute_shown_crop(kestrin_sdl_context *c) {
  if (!rect_empty(c->last_frame.crop)) {
    c->shown_crop = shown_crop_for(c, c->last_frame);
    c->crop_shown = 1;
  } else {
    c->crop_shown = 0;
  }
  c->shown_box = c->last_frame;
}

// Sprite layer and sub-pixel draw ---------------------------------------------------------------------------

int upload_layer(kestrin_sdl_context *c, const kestrin_subpixel_frame &sp) {
  // Answering 0 is not fatal to the frame: the shifted picture is then drawn without its sprite
  // layer.
  if (!sp.sprite_layer || !sp.patch || sp.layer_width == 0 || sp.layer_height == 0 || sp.side == 0) return 0;
  // Rows in both buffers lie side pixels apart, so a layer wider than side would run into the next
  // row. The cap on side keeps the double-width texture at 8192 or less.
  if (sp.layer_width > sp.side || sp.side > 4096) return 0;
  int32_t side = static_cast<int32_t>(sp.side);
  // The texture grows but never shrinks, so smaller layers reuse it.
  if (!c->layer_texture || c->layer_width < 2 * side || c->layer_height < side) {
    SDL_DestroyTexture(c->layer_texture);
    c->layer_texture =
        SDL_CreateTexture(c->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 2 * side, side);
    if (!c->layer_texture) {
      c->layer_width = 0;
      c->layer_height = 0;
      return 0;
    }
    SDL_SetTextureBlendMode(c->layer_texture, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
    SDL_SetTextureScaleMode(c->layer_texture, SDL_SCALEMODE_NEAREST);
    c->layer_width = 2 * side;
    c->layer_height = side;
  }
  int32_t w = static_cast<int32_t>(sp.layer_width);
  int32_t h = static_cast<int32_t>(std::min(sp.layer_height, sp.side));
  SDL_Rect layer{0, 0, w, h};
  // The patch sits beside the layer, starting at column side. Drawing picks between the two by
  // source x alone, so both places must use the same side value.
  SDL_Rect patch{side, 0, w, h};
  bool ok = SDL_UpdateTexture(c->layer_texture, &layer, sp.sprite_layer, side * 4) &&
            SDL_UpdateTexture(c->layer_texture, &patch, sp.patch, side * 4);
  return ok ? 1 : 0;
}

// Maps picture rectangles into a target (output pixels), or leaves them in logical units without one.
struct picture_map {
  const SDL_FRect *target;
  float gx, gy;

  SDL_FRect operator()(float x, float y, float w, float h) const {
    if (!target) return SDL_FRect{x, y, w, h};
    // Scale first, then move: with gx 4 and a target at x 100, picture column 10 lands at 140.
    return SDL_FRect{x * gx + target->x, y * gy + target->y, w * gx, h * gy};
  }
};

// One sprite pass clipped to the band's rows [a, a + c).
bool draw_layer_pass(kestrin_sdl_context *c, const kestrin_subpixel_frame &sp, const picture_map &map, float source_x,
                     float x, float p, float a, float band_end) {
  // Rows above the band are cut from source and destination alike, so the rest stays in place. A
  // 16-row layer at p = 30 with the band starting at 40 loses 10 rows and draws 6 from row 40.
  float cut = std::max(0.0f, a - p);
  float top = p + cut;
  float height = static_cast<float>(sp.layer_height) - cut;
  height = std::min(height, band_end - top);
  // A layer wholly outside the band is nothing to draw, not an error.
  if (height <= 0.0f) return true;
  SDL_FRect from{source_x, cut, static_cast<float>(sp.layer_width), height};
  SDL_FRect to = map(x, top, static_cast<float>(sp.layer_width), height);
  return SDL_RenderTexture(c->renderer, c->layer_texture, &from, &to);
}

// Moves the sprites in whole output pixels, relative to the background's own rounded shift h.
// Offset 100 and shift 64 at g = 4 give 2.56, floored to 2, so 0.5 less h = 0.25 leaves 0.25. A
// zero offset pins the layer in place.
float layer_offset(int32_t offset, int32_t shift, float g, float h) {
  if (offset == 0) return 0.0f;
  return std::floor(static_cast<float>(offset + shift) / 256.0f * g) / g - h;
}

// Draws the picture with the rows of its band moved by a fraction of a pixel. The order matters:
// shifted band, strips that fill the gaps it leaves, rows above and below, sprites, then the fixed
// rectangles. Each later step covers what an earlier one spilled.
int sb_draw_subpixel(kestrin_sdl_context *c, const kestrin_subpixel_frame &sp, int layer_uploaded,
                     const SDL_FRect *target) {
  float e = static_cast<float>(c->game_width), b = static_cast<float>(c->game_height);
  float g;
  SDL_FRect logical{};
  if (target) {
    g = target->w / e;
  } else if (logical_rect(c, &logical)) {
    g = logical.w / e;
  } else {
    g = 0.0f;
  }
  picture_source source = source_for_scale(c, g);
  // Below two output pixels per picture pixel the picture is drawn unshifted. An unknown scale,
  // set to 0 above, ends here too.
  if (g < 2.0f) return copy_picture(c, source, nullptr, target) ? 1 : 0;

  float hx = kestrin_sdl_subpixel_offset(sp.shift_x, g);
  float hy = kestrin_sdl_subpixel_offset(sp.shift_y, g);
  picture_map map{target, g, target ? target->h / b : 1.0f};
  float a = static_cast<float>(sp.band_row), h = static_cast<float>(sp.band_height);
  auto copy = [&](SDL_FRect from, SDL_FRect to) {
    SDL_FRect mapped = map(to.x, to.y, to.w, to.h);
    return copy_picture(c, source, &from, &mapped);
  };
  bool ok = copy({0, a, e, h}, {-hx, a - hy, e, h});
  // A shift to the left bares a strip hx wide at the right edge, which is filled by stretching the
  // last column. With hx = 0.25 it covers e - 0.25 to e. The next three lines do the same for the
  // other edges.
  if (ok && hx > 0) ok = copy({e - 1, a, 1, h}, {e - hx, a - hy, hx, h});
  if (ok && hx < 0) ok = copy({0, a, 1, h}, {0, a - hy, -hx, h});
  if (ok && hy > 0) ok = copy({0, a + h - 1, e, 1}, {0, a + h - hy, e, hy});
  if (ok && hy < 0) ok = copy({0, a, e, 1}, {0, a, e, -hy});
  // Must follow the band: with hy above 0 the band's top lies hy over these rows, and this copy
  // covers it again.
  if (ok && a > 0) ok = copy({0, 0, e, a}, {0, 0, e, a});
  if (ok && b > a + h) ok = copy({0, a + h, e, b - a - h}, {0, a + h, e, b - a - h});
  if (ok && layer_uploaded && c->layer_texture) {
    float lx = static_cast<float>(sp.layer_x), ly = static_cast<float>(sp.layer_y);
    float ox = layer_offset(sp.layer_offset_x, sp.shift_x, g, hx);
    float oy = layer_offset(sp.layer_offset_y, sp.shift_y, g, hy);
    // The patch goes first and moves with the background; the sprite layer is then drawn over it
    // at its own offset. Both are held to the band's rows.
    ok = draw_layer_pass(c, sp, map, static_cast<float>(sp.side), lx - hx, ly - hy, a, a + h) &&
         draw_layer_pass(c, sp, map, 0.0f, lx + ox, ly + oy, a, a + h);
  }
  // The count comes with the frame, so it is capped at the size of the array.
  uint32_t fixed = std::min(sp.fixed_count, kestrin_subpixel_fixed_max);
  for (uint32_t i = 0; ok && i < fixed; ++i) {
    SDL_FRect r = to_frect(sp.fixed[i]);
    // Source and destination are the same, so these parts appear unshifted, on top of the band and
    // the sprites.
    ok = copy(r, r);
  }
  return ok ? 1 : 0;
}

// Redraws the stored sub-pixel frame inside a target. The shifted band reaches past the target's
// edge by up to the shift, so a clip holds it in, and the caller's clip is put back afterwards.
int sb_draw_subpixel_cut(kestrin_sdl_context *c, const SDL_FRect *target) {
  SDL_Rect previous{};
  bool clipped = SDL_RenderClipEnabled(c->renderer);
  if (clipped) SDL_GetRenderClipRect(c->renderer, &previous);
  // The clip rectangle has whole-number corners, so the drawing is moved to the same ones; a
  // target at x 10.6 draws and clips from 10.
  SDL_FRect t{std::floor(target->x), std::floor(target->y), target->w, target->h};
  SDL_Rect clip{static_cast<int>(t.x), static_cast<int>(t.y), static_cast<int>(t.w), static_cast<int>(t.h)};
  SDL_SetRenderClipRect(c->renderer, &clip);
  int drawn = sb_draw_subpixel(c, c->subpixel, c->layer_uploaded, &t);
  SDL_SetRenderClipRect(c->renderer, clipped ? &previous : nullptr);
  return drawn;
}

// Stores a frame's sub-pixel description (pointers cleared) after uploading its layer.
void take_subpixel(kestrin_sdl_context *c, const kestrin_subpixel_frame &sp) {
  // The upload has to come before the pointers are cleared. Later redraws take the sprites from
  // the layer texture, not from the frame.
  c->layer_uploaded = upload_layer(c, sp);
  c->subpixel = sp;
  c->subpixel.sprite_layer = nullptr;
  c->subpixel.patch = nullptr;
  c->drawn_subpixel = 1;
}

// Enlarged box ---------------------------------------------------------------------------------------------

SDL_FRect source_area(const kestrin_sdl_context *c, const kestrin_backend_frame &frame) {
  // The part of the picture that a target stands for: the shown crop if there is one, else the
  // whole frame. Box placement takes its scale from this.
  if (c->crop_shown) return c->shown_crop;
  return SDL_FRect{0, 0, static_cast<float>(frame.width), static_cast<float>(frame.height)};
}

// Places a record's box in a target and draws it from the game texture with nearest sampling.
bool draw_box(kestrin_sdl_context *c, const kestrin_backend_frame &frame, const SDL_FRect &area, int crop_shown,
              const SDL_FRect &target) {
  SDL_FRect placed;
  if (!kestrin_sdl_place_box(&frame.text_box, frame.box_shown, frame.box_scale, &area, crop_shown, &target, &placed)) {
    return false;
  }
  // The game texture is shared with the other draws, so its sampling mode is saved and put back.
  SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
  SDL_GetTextureScaleMode(c->game_texture, &mode);
  SDL_SetTextureScaleMode(c->game_texture, SDL_SCALEMODE_NEAREST);
  SDL_FRect from = to_frect(frame.text_box);
  bool ok = SDL_RenderTexture(c->renderer, c->game_texture, &from, &placed);
  SDL_SetTextureScaleMode(c->game_texture, mode);
  return ok;
}

int sb_draw_shown_box(kestrin_sdl_context *c, const SDL_FRect *target) {
  return draw_box(c, c->shown_box, source_area(c, c->shown_box), c->crop_shown, *target) ? 1 : 0;
}

// Draws the presented frame's box over the logical presentation, in output pixels.
void draw_present_box(kestrin_sdl_context *c, const kestrin_backend_frame &frame) {
  SDL_FRect target;
  if (rect_empty(frame.text_box) || !logical_rect(c, &target)) return;
  SDL_FRect area = source_area(c, frame);
  SDL_FRect placed;
  // Tested before the presentation is switched off, so a box that doesn't fit causes no mode
  // changes.
  if (!kestrin_sdl_place_box(&frame.text_box, frame.box_shown, frame.box_scale, &area, c->crop_shown, &target,
                             &placed)) {
    return;
  }
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(c->renderer, &w, &h, &mode);
  // The target is in output pixels, so the logical scaling has to be off while the box is drawn;
  // the previous size and mode are set again below.
  kestrin_sdl_logical_presentation(c->renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  // Recorded only after a successful draw, so a pause redraw doesn't add a box that was not on
  // screen.
  if (draw_box(c, frame, area, c->crop_shown, target)) c->shown_box = without_pointers(frame);
  kestrin_sdl_logical_presentation(c->renderer, w, h, mode);
}

// Touch drawing's callbacks -------------------------------------------------------------------------------

int draw_frame_direct(void *data, SDL_Renderer *, const SDL_FRect *source, const SDL_FRect *target) {
  auto *c = static_cast<kestrin_sdl_context *>(data);
  // The sub-pixel draw covers the whole picture only, so a call with a source rectangle is
  // declined, as is one outside a present.
  if (!c->presenting || !c->presenting->subpixel || source) return 0;
  take_subpixel(c, *c->presenting->subpixel);
  int drawn = sb_draw_subpixel_cut(c, target);
  // Clears the mark that take_subpixel set, so a pause redraw uses the plain copy instead of a
  // draw that failed.
  if (!drawn) c->drawn_subpixel = 0;
  return drawn;
}

void draw_box_direct(void *data, SDL_Renderer *, const SDL_FRect *target) {
  auto *c = static_cast<kestrin_sdl_context *>(data);
  if (!c->presenting) return;
  SDL_FRect area = source_area(c, *c->presenting);
  if (draw_box(c, *c->presenting, area, c->crop_shown, *target)) c->shown_box = without_pointers(*c->presenting);
}

// The picture's texture for the touch drawing, with its source rectangle scaled to match.
picture_source touch_source(kestrin_sdl_context *c, const SDL_FRect *crop, SDL_FRect *scaled) {
  kestrin_screen_band band;
  float scale = 0.0f;
  if (output_band(c, &band)) {
    float w = crop ? crop->w : static_cast<float>(c->game_width);
    float h = crop ? crop->h : static_cast<float>(c->game_height);
    // The largest scale at which the shown part fits the band: 160 x 144 in 1080 x 1000 gives 6.75
    // from the width, not 6.94 from the height.
    scale = std::min(band.width / w, band.height / h);
  }
  picture_source source = source_for_scale(c, scale);
  if (crop)
    *scaled = {crop->x * source.factor, crop->y * source.factor, crop->w * source.factor, crop->h * source.factor};
  return source;
}

kestrin_sdl_context *context_of(kestrin_backend *backend) {
  return backend ? static_cast<kestrin_sdl_context *>(backend->context) : nullptr;
}

// Steps are 0 for upload, 1 for drawing and 2 for the present call; timed_presents counts the
// frames behind each sum.
void add_step(kestrin_sdl_context *c, int step, uint64_t ns) {
  c->step_sum[step] += ns;
  c->step_max[step] = std::max(c->step_max[step], ns);
}

}  // namespace

// Pure rules -------------------------------------------------------------------------------------------------

int kestrin_sdl_widen_crop(const kestrin_frame_rect *crop, uint32_t extent, uint32_t box_scale, uint32_t frame_width,
                           float band_width, float band_height, int fill_in_force, kestrin_frame_rect *out) {
  *out = *crop;
  // The output already holds the plain crop here, so each return of 0 leaves a usable rectangle.
  if (extent == 0 || rect_empty(*crop) || !(band_width > 0.0f) || !(band_height > 0.0f)) return 0;
  double s = std::min(static_cast<double>(band_width) / crop->width, static_cast<double>(band_height) / crop->height);
  if (fill_in_force) {
    if (!(s > 0.0)) return 0;
  } else {
    if (s < 1.0) return 0;
    // Without fill the picture is shown at whole factors, so the band's spare width is measured at
    // the floored scale.
    s = std::floor(s + 1e-9);
  }
  int64_t k = static_cast<int64_t>(std::floor(s + 1e-6));
  int64_t w = 0;
  // The doubled box is tried first, then the one-and-a-half size. Crop 160 x 144, extent 120, band
  // 1920 x 1080 without fill: s = 7, so factor 14 needs 240 columns. In a frame 200 wide that
  // fails, and factor 11 settles for 190.
  if (box_scale >= 2) w = widened_width(extent, 2 * k, s, crop->width, frame_width, band_width);
  if (w == 0) w = widened_width(extent, one_and_a_half(k), s, crop->width, frame_width, band_width);
  if (w == 0) return 0;
  // Widens evenly about the crop, then slides to stay inside the frame: x 48 widened from 160 to
  // 240 starts at 8. Signed arithmetic lets x go below 0 before it is corrected. The width is
  // known to fit the frame, so the right-edge correction cannot make it negative again.
  int64_t x = static_cast<int64_t>(crop->x) - (w - static_cast<int64_t>(crop->width)) / 2;
  if (x < 0) x = 0;
  if (x + w > static_cast<int64_t>(frame_width)) x = static_cast<int64_t>(frame_width) - w;
  out->x = static_cast<uint32_t>(x);
  out->width = static_cast<uint32_t>(w);
  return 1;
}

// Finds where the enlarged box goes in the target, or answers 0 when it can't be shown whole. The
// box stays centred over its place in the picture and is never moved to make it fit.
int kestrin_sdl_place_box(const kestrin_frame_rect *box, uint32_t shown, uint32_t box_scale, const SDL_FRect *source,
                          int crop_shown, const SDL_FRect *target, SDL_FRect *out) {
  double bx = box->x, by = box->y, bw = box->width, bh = box->height;
  double sx = source->x, sy = source->y, sw = source->w, sh = source->h;
  double tx = target->x, ty = target->y, tw = target->w, th = target->h;
  if (box->width == 0 || box->height == 0) return 0;
  if (crop_shown && (bx < sx || by < sy)) return 0;
  if (bx + bw > sx + sw || by + bh > sy + sh) return 0;
  if (!(sw > 0.0) || !(tw > 0.0)) return 0;
  double scale = tw / sw;
  int64_t k = scale >= 1.0 ? static_cast<int64_t>(std::floor(scale + 1e-6)) : 1;
  // A zero ends the list: box scales below 2 have only the one-and-a-half size, others fall back
  // to it when the doubled one doesn't fit.
  int64_t factors[2] = {box_scale < 2 ? one_and_a_half(k) : 2 * k, box_scale < 2 ? 0 : one_and_a_half(k)};
  for (int64_t f : factors) {
    if (f == 0) break;
    double fw = bw * static_cast<double>(f), fh = bh * static_cast<double>(f);
    // At scale 4 with source and target at 0, a box 20 wide at x 60 has its centre at 280; factor
    // 8 makes it 160 wide, so its left edge is 200.
    double centre = (bw / 2 + bx - std::trunc(sx)) * scale + tx;
    double left = std::round(centre - fw / 2);
    // A nonzero shown keeps the bottom edge in place and the box grows upward; otherwise the top
    // edge stays. For y 120, height 16, scale 4 and factor 8 that gives 416 or 480.
    double upper = shown ? std::round((by + bh - std::trunc(sy)) * scale + ty - fh)
                         : std::round((by - std::trunc(sy)) * scale + ty);
    // Half a pixel of slack allows for the rounding of left and upper.
    if (left >= tx - 0.5 && left + fw <= tx + tw + 0.5 && upper >= ty - 0.5 && upper + fh <= ty + th + 0.5) {
      *out = SDL_FRect{static_cast<float>(left), static_cast<float>(upper), static_cast<float>(fw),
                       static_cast<float>(fh)};
      return 1;
    }
  }
  return 0;
}

// Turns 256ths of a picture pixel into the nearest whole output pixel, given back in picture
// pixels: shift 100 at scale 4 is 1.56, rounded to 2, so 0.5.
float kestrin_sdl_subpixel_offset(int32_t shift, float scale) {
  return SDL_roundf(static_cast<float>(shift) / 256.0f * scale) / scale;
}

// Presentation ---------------------------------------------------------------------------------------------

int sb_window_fullscreen(const kestrin_sdl_context *c) {
  return c->window && (SDL_GetWindowFlags(c->window) & SDL_WINDOW_FULLSCREEN) ? 1 : 0;
}

void sb_present_as(kestrin_sdl_context *c, int32_t width, int32_t height) {
  // Fill counts only in full screen, so this has to run again when the window changes mode; the
  // present checks for that.
  c->fill_in_force = c->fill_chosen && sb_window_fullscreen(c);
  c->logical_fill = c->fill_in_force;
  c->touch.fill = c->fill_in_force;
  c->logical_width = width;
  c->logical_height = height;
  // While the touch drawing holds the presentation, only the recorded sizes and fill state change
  // and SDL's own setting is left alone.
  if (c->touch.presentation_taken) return;
  SDL_RendererLogicalPresentation mode;
  SDL_ScaleMode scale_mode;
  kestrin_sdl_presentation(c->fill_chosen, sb_window_fullscreen(c), &mode, &scale_mode);
  kestrin_sdl_logical_presentation(c->renderer, width, height, mode);
}

int sb_sdl_present_frame(void *context, const kestrin_backend_frame *frame) {
  auto *c = static_cast<kestrin_sdl_context *>(context);
  if (kestrin_sdl_display_lost()) return 1;  // nothing to show it on; the next poll ends the run
  // The pitch is handed to SDL as an int, so it must stay below 2^31.
  if (!frame || !frame->pixels || frame->pitch >= (uint64_t{1} << 31) || !c->game_texture) return 0;
  // A picture of another size or with short rows would be read past its end.
  if (frame->pitch < uint64_t{frame->width} * 4) return 0;
  if (static_cast<int32_t>(frame->width) != c->game_width || static_cast<int32_t>(frame->height) != c->game_height) {
    return 0;
  }
  uint64_t t0 = now_ns();
  if (!SDL_UpdateTexture(c->game_texture, nullptr, frame->pixels, static_cast<int>(frame->pitch))) return 0;
  // The enlarged copy now shows the previous picture and must be redrawn before it is next used.
  c->prescale_stale = 1;
  uint64_t t1 = now_ns();

  int32_t logical_w = c->game_width, logical_h = c->game_height;
  c->presenting_crop_shown = 0;
  if (!rect_empty(frame->crop)) {
    c->presenting_crop = shown_crop_for(c, *frame);
    c->presenting_crop_shown = 1;
    logical_w = static_cast<int32_t>(c->presenting_crop.w);
    logical_h = static_cast<int32_t>(c->presenting_crop.h);
  }
  // The touch callbacks read the frame through this pointer. It is valid only during this call and
  // is cleared once drawing ends.
  c->presenting = frame;
  c->touch.draw_box = draw_box_direct;
  c->touch.draw_box_data = c;
  c->touch.draw_frame = draw_frame_direct;
  c->touch.draw_frame_data = c;
  int fill_now = c->fill_chosen && sb_window_fullscreen(c);
  if (logical_w != c->logical_width || logical_h != c->logical_height || fill_now != c->logical_fill) {
    sb_present_as(c, logical_w, logical_h);
  }

  c->drawn_subpixel = 0;
  // A zero width means no box was shown; the drawing below sets the record again if it places one.
  c->shown_box.text_box.width = 0;
  c->last_frame = without_pointers(*frame);
  c->shown_crop = c->presenting_crop;
  c->crop_shown = c->presenting_crop_shown;

  const SDL_FRect *crop = c->crop_shown ? &c->shown_crop : nullptr;
  // The touch drawing's own first test, asked here so that no enlargement is made for nothing.
  bool touch_may_draw = c->touch.shown || c->touch.presentation_taken || c->touch.safe_area.margin != 0;
  SDL_FRect scaled_crop = crop ? *crop : SDL_FRect{};
  picture_source touch = touch_may_draw ? touch_source(c, crop, &scaled_crop) : picture_source{c->game_texture, 1};
  bool ok = true;
  // When the touch drawing takes the frame, it gets the box through its callback; otherwise
  // everything is drawn here, starting from a clear.
  if (!touch_may_draw ||
      !kestrin_touch_sdl_frame(&c->touch, c->renderer, touch.texture, crop ? &scaled_crop : nullptr)) {
    ok = SDL_RenderClear(c->renderer);
    // A crop rules out the sub-pixel draw, so a cropped frame is copied plainly even when it has a
    // sub-pixel description.
    if (ok && (!frame->subpixel || c->crop_shown)) {
      SDL_FRect logical{};
      float scale = logical_rect(c, &logical) ? logical.w / static_cast<float>(logical_w) : 0.0f;
      ok = copy_picture(c, source_for_scale(c, scale), crop, nullptr);
    } else if (ok) {
      take_subpixel(c, *frame->subpixel);
      ok = sb_draw_subpixel(c, c->subpixel, c->layer_uploaded, nullptr) != 0;
    }
    if (ok) draw_present_box(c, *frame);
  }
  c->presenting = nullptr;
  if (!ok) return 0;
  // An overlay that answers 0 is removed and not called for later frames. Its time falls in the
  // drawing step.
  if (c->overlay && !c->overlay(c->overlay_user, c->renderer)) c->overlay = nullptr;

  uint64_t t2 = now_ns();
  SDL_RenderPresent(c->renderer);
  uint64_t t3 = now_ns();
  // Reached only after a successful draw, so refused or failed frames enter neither the intervals
  // nor the step figures.
  count_present(c, t3);
  add_step(c, 0, t1 - t0);
  add_step(c, 1, t2 - t1);
  add_step(c, 2, t3 - t2);
  ++c->timed_presents;
  c->last_present_ns = t3 - t2;
  return 1;
}

// Pause hand-off ---------------------------------------------------------------------------------------------

int kestrin_sdl_backend_pause_view(kestrin_backend *backend, SDL_Window **window, SDL_Renderer **renderer,
                                   SDL_Texture **texture, int *width, int *height) {
  kestrin_sdl_context *c = context_of(backend);
  // On 0 the outputs are left unwritten, so callers must test the result first.
  if (!c || !c->game_texture) return 0;
  *window = c->window;
  *renderer = c->renderer;
  *texture = c->game_texture;
  *width = c->game_width;
  *height = c->game_height;
  return 1;
}

void kestrin_sdl_backend_pause_size(kestrin_backend *backend, int *width, int *height) {
  kestrin_sdl_context *c = context_of(backend);
  *width = 0;
  *height = 0;
  if (!c) return;
  *width = c->crop_shown ? static_cast<int>(c->shown_crop.w) : c->game_width;
  *height = c->crop_shown ? static_cast<int>(c->shown_crop.h) : c->game_height;
}

void kestrin_sdl_backend_pause_crop(kestrin_backend *backend, const kestrin_frame_rect *crop) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c || (!crop && !c->crop_shown)) return;
  // An empty rectangle stands for no crop, so passing null returns to the whole picture.
  c->last_frame.crop = crop ? *crop : kestrin_frame_rect{};
  recompute_shown_crop(c);
}

void kestrin_sdl_backend_pause_box(kestrin_backend *backend, const kestrin_frame_rect *box, uint32_t shown,
                                   uint32_t extent, uint32_t scale) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c) return;
  kestrin_backend_frame &f = c->last_frame;
  // The sums are made in 64 bits so that a huge x or y can't wrap round and pass as inside. A box
  // outside the frame is treated as no box.
  bool inside = box && !rect_empty(*box) && uint64_t{box->x} + box->width <= f.width &&
                uint64_t{box->y} + box->height <= f.height;
  f.text_box = inside ? *box : kestrin_frame_rect{};
  f.box_shown = inside ? shown : 0;
  // An extent wider than the frame could never fit, so it becomes 0, which asks for no widening.
  f.box_extent = extent > f.width ? 0 : extent;
  f.box_scale = scale;
  recompute_shown_crop(c);
}

void kestrin_sdl_backend_pause_fixed(kestrin_backend *backend, const kestrin_frame_rect *rects, uint32_t count) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c || !c->drawn_subpixel) return;
  // Null drops all fixed rectangles: the count is 0 and the copy below has an empty range.
  uint32_t kept = rects ? std::min(count, kestrin_subpixel_fixed_max) : 0;
  std::copy(rects, rects + kept, c->subpixel.fixed);
  c->subpixel.fixed_count = kept;
}

void kestrin_sdl_backend_pause_pixels(kestrin_backend *backend, const uint32_t *pixels) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c || !c->game_texture || !pixels) return;
  // The pixels must cover the whole picture at four bytes each, with no padding between rows.
  SDL_UpdateTexture(c->game_texture, nullptr, pixels, c->game_width * 4);
  c->prescale_stale = 1;
}

// Draws the last picture again into the target, following the way it was presented: with its
// sub-pixel shift if that was drawn, else as a plain or cropped copy.
int kestrin_sdl_backend_pause_image(kestrin_backend *backend, const SDL_FRect *target) {
  kestrin_sdl_context *c = context_of(backend);
  if (!c || !c->game_texture || !target) return 0;
  if (c->drawn_subpixel) {
    int drawn = sb_draw_subpixel_cut(c, target);
    if (drawn) sb_draw_shown_box(c, target);
    return drawn;
  }
  const SDL_FRect *crop = c->crop_shown ? &c->shown_crop : nullptr;
  float width = crop ? crop->w : static_cast<float>(c->game_width);
  if (!copy_picture(c, source_for_scale(c, target->w / width), crop, target)) return 0;
  // The result is ignored, since having no box to draw is normal and the picture itself is already
  // there.
  sb_draw_shown_box(c, target);
  return 1;
}
