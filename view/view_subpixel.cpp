// The Link walk phase, the sub-pixel camera's band shift, sprite layer and patch, and the camera hold.
#include "view/view_subpixel.h"

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "view/view.h"
#include "view/view_map.h"
#include "view/view_overlays.h"
#include "view/view_render.h"
#include "world/sprites.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Side of the square buffers the layer is built in (layer, patch, late and the coverage map), and
// so their row stride: box cell (c, r) is at r * side + c however narrow the box is. A box longer
// than this on either axis is refused before a cell is written.
constexpr int32_t side = kestrin_subpixel_side;
constexpr int32_t band_row = 16;  // the status bar's rows above the band
// Shifts, fractions and remainders count 1/256 pixel, so a leftover shrinks by 1/16 pixel a frame;
// the largest, 255, is gone after 16 frames.
constexpr int32_t remainder_step = 16;

// Keeps a shift below one whole pixel (256) in both directions.
int32_t clamp_shift(int32_t value) { return std::clamp(value, -255, 255); }

// A remainder moved `remainder_step` toward 0, stopping there.
int32_t toward_zero(int32_t remainder) {
  // 40 goes to 24, then 8, then 0; -20 goes to -4, then 0. A remainder of exactly 16 or -16 ends
  // at 0 at once, so the value cannot swing past 0 and back.
  if (remainder > remainder_step) return remainder - remainder_step;
  if (remainder < -remainder_step) return remainder + remainder_step;
  return 0;
}

// The game's copy of its LCD registers (LCDC, SCY, SCX, WY, WX, LYC), or none.
const uint8_t *register_copy(const kestrin_enhanced_view *view) {
  const kestrin_guest_table_set *t = view->guest ? kestrin_guest_tables(view->guest) : nullptr;
  return t ? kestrin_guest_ptr(view->guest, t->lcdc_copy, 6) : nullptr;
}

// Link's object (class 0, slot 0), or none.
const uint8_t *link_object(const kestrin_enhanced_view *view) {
  return view->guest ? kestrin_guest_object(view->guest, 0, 0) : nullptr;
}

// Little-endian 8.8 position: the byte at the offset is the fraction, the next one the whole
// pixel. The word at 10 is read as y and the one at 12 as x, which is why take_sprites compares
// bytes 10 and 12 as fractions.
int32_t fixed_word(const uint8_t *object, uint32_t offset) { return object[offset + 1] << 8 | object[offset]; }

// An OAM coordinate past the screen's far side stands for a small negative one.
int32_t oam_coordinate(uint8_t value, int32_t wrap_above) {
  // With the limit 207 used for x, 250 becomes -6, and after the caller takes off OAM's 8 the
  // sprite starts at column -14. Without this a sprite leaving on the left or top would stretch
  // the box across the whole screen.
  return value > wrap_above ? int32_t{value} - 256 : int32_t{value};
}

int32_t sprite_height(uint8_t lcdc) { return lcdc & kestrin_lcdc_tall ? 16 : 8; }

// The sprite tagger's tags for the OAM shown (the OAM itself, else as moved); 0 without the tagger.
uint32_t live_tags(const kestrin_enhanced_view *view, const uint8_t *oam, kestrin_sprite_tag *tags) {
  if (!view->live_sprites || !oam) return 0;
  // An exact match of the OAM is tried first; the search for a moved OAM runs when that finds
  // nothing.
  uint32_t count = kestrin_sprites_tags_for_oam(view->live_sprites, oam, tags, kestrin_sprites_max_tags);
  if (count == 0) count = kestrin_sprites_tags_for_moved_oam(view->live_sprites, oam, tags, kestrin_sprites_max_tags);
  return count;
}

// The layer's tags: the tagger's, else every OAM entry in Link's column as a tag of Link's own. The tagger finds
// no drawing pass when the OAM shown is not one the game's drawing wrote: a game that puts its status bar's item
// sprites into OAM itself after the copy of its shadow OAM shows such an OAM on every frame.
uint32_t layer_tags(kestrin_enhanced_view *view, const uint8_t *oam, kestrin_sprite_tag *tags) {
  // Unlike live_tags this needs a real OAM pointer, since the fallback reads it directly, and a
  // tags array with room for 40 entries, as each OAM entry may become a tag of its own.
  uint32_t count = live_tags(view, oam, tags);
  if (count != 0) return count;
  for (uint32_t e = 0; e < 40; ++e) {
    if (ev_link_column(view, oam + 4 * e) == -1) continue;
    tags[count++] = kestrin_sprite_tag{static_cast<uint8_t>(e), 1, 0, 0, 0};
  }
  return count;
}

// The shadow is left out, so the phase correction moves Link's body and leaves the shadow where
// the game drew it.
bool link_tag(const kestrin_sprite_tag &tag) { return tag.object_class == 0 && tag.slot == 0 && !tag.shadow; }

// The video state the game's picture is rendered again from, with each line's registers as the game set them
// for its screen: the camera plus the screen offset (SCY 16 above the band), the window from its copy, and the
// view's sway when it is in force.
struct render_source {
  // The snapshot and parts point into the guest's memory and at the caller's OAM buffer; nothing
  // is copied. That buffer has to outlive the source, and ok stays false when one of the pointers
  // could not be had.
  kestrin_ppu_snapshot snapshot{};
  kestrin_ppu_vram_parts parts{};
  bool ok = false;
};

render_source make_source(const kestrin_enhanced_view *view, const uint8_t *oam, bool sway) {
  render_source r;
  kestrin_guest *guest = view->guest;
  const uint8_t *copy = register_copy(view);
  const uint8_t *vram = guest ? kestrin_guest_vram(guest, 0) : nullptr;
  const uint8_t *bg = guest ? kestrin_guest_bg_palettes(guest) : nullptr;
  const uint8_t *obj = guest ? kestrin_guest_obj_palettes(guest) : nullptr;
  if (!copy || !vram || !bg || !obj || !oam) return r;
  const kestrin_enhanced_observation &o = view->observation;
  r.snapshot.vram = vram;
  r.snapshot.oam = oam;
  r.snapshot.bg_palettes = bg;
  r.snapshot.obj_palettes = obj;
  // The identity table leaves the rendered pixels as raw 15-bit colours, which shown_colour turns
  // into the core's colours before they are compared with or written to the surface.
  r.snapshot.colour_table = view->identity.get();
  const int32_t scy = o.camera_y + o.screen_offset_y - band_row + (sway ? view->composed.shake_offset : 0);
  const int32_t scx = o.camera_x + o.screen_offset_x;
  const int16_t *dx = sway ? view->composed.line_dx_used : nullptr;
  for (int32_t line = 0; line < kestrin_ppu_height; ++line) {
    const int32_t band_line = line - band_row;
    // The sway offsets are indexed by band row, so the status bar's lines get none; reading them
    // with the screen line would be 16 entries off.
    const int32_t extra = dx && band_line >= 0 ? dx[band_line] : 0;
    // The display bit is set whatever the copy holds. The casts wrap the scroll sums at 256, as
    // the 8-bit registers do.
    r.snapshot.lines[line] = {static_cast<uint8_t>(copy[0] | kestrin_lcdc_display), static_cast<uint8_t>(scy),
                              static_cast<uint8_t>(scx + extra), copy[3], copy[4]};
  }
  // The second VRAM bank starts 0x2000 after the first, and 0x1800 into a bank is where the tile
  // maps begin: tile numbers in the first bank, their attributes in the second.
  r.parts = {vram, vram + 0x2000, vram + 0x1800, vram + 0x2000 + 0x1800};
  r.ok = true;
  return r;
}

// A colour the renderer gave through the identity table, as the core shows it.
uint32_t shown_colour(const kestrin_enhanced_view *view, uint32_t code) {
  const uint16_t colour = static_cast<uint16_t>(code & 0x7FFF);
  // The table is used once it has been built (colours_built_for not negative); until then the core
  // converts the colour by itself, so callers need not care which state the table is in.
  return view->colours_built_for >= 0 ? view->colours[colour] : kestrin_core_convert_rgb555(view->core, colour);
}

// Takes surface rows, which count from the top of the status bar; a caller with a band row adds
// band_row first. Null means the place is off the surface, and callers skip such pixels.
uint32_t *wide_pixel(kestrin_enhanced_view *view, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= static_cast<int32_t>(view->width) || y >= static_cast<int32_t>(view->height))
    return nullptr;
  return &view->surface[static_cast<size_t>(y) * view->width + static_cast<size_t>(x)];
}

// ---- The Link phase.

void phase_disengage(kestrin_link_phase &p) {
  // The stored phase and the history stay. The phase is read only while engaged, and engaging
  // writes a new one, so the old value does no harm.
  p.engaged = 0;
  p.dy = 0;
}

bool phase_gates_open(const kestrin_enhanced_view *view) {
  // An open gate also promises that Link's object can be read, on which ev_phase_observe relies
  // when it takes his position without a test.
  const kestrin_enhanced_observation &o = view->observation;
  return view->phase.on && link_object(view) && o.playing && !o.not_at_rest && !o.sub_state && !o.link_state_10 &&
         o.small_rooms && !view->mode.lines_differ;
}

// The correction of a frame from the histories (steps 2 to 5); dy 0 when none.
int32_t phase_correction(kestrin_enhanced_view *view) {
  // Compares Link's positions one and two frames back, not the newest one, and gives the whole
  // rows by which his sprites should move so that on a diagonal his y crosses a pixel in the same
  // frame as his x.
  kestrin_link_phase &p = view->phase;
  kestrin_enhanced_observation &o = view->observation;
  const int32_t previous_dy = p.dy;
  // Three frames of one epoch and one room are needed. Otherwise a jump between rooms would pass
  // for a step of walking.
  if (p.history < 3 || p.epoch[0] != p.epoch[1] || p.epoch[1] != p.epoch[2] || p.room[0] != p.room[1] ||
      p.room[1] != p.room[2]) {
    phase_disengage(p);
    return 0;
  }
  const int32_t dx = p.x[1] - p.x[2], dy1 = p.y[1] - p.y[2];
  if (dx == 0 && dy1 == 0) {
    // Link stands still: the correction shown until now goes to the observation as a release
    // before the state is cleared, because disengaging sets dy to 0.
    o.phase_release = previous_dy;
    phase_disengage(p);
    return 0;
  }
  const int32_t y = p.y[1] >> 8;
  if (dx != 0 && std::abs(dx) == std::abs(dy1)) {
    // The x fraction is inverted once for leftward and once for upward movement, so it runs the
    // way y's fraction should. Going right and up, x passing from 0xFF to 0x00 gives 0x00 to 0xFF,
    // a y that leaves its pixel upward in that same frame. Left and up inverts twice and gives x's
    // own byte.
    uint8_t byte = static_cast<uint8_t>(p.x[1]);
    if (dx <= 0) byte = static_cast<uint8_t>(~byte);
    if (dy1 <= 0) byte = static_cast<uint8_t>(~byte);
    // The phase is the smallest offset that gives y that fraction, from -127 to 128. Moving right
    // and down with x fraction 0x10 and y 0x30E0: (0x10 - 0xE0) & 0xFF is 48, y + 48 is 0x3110,
    // row 0x31 instead of 0x30, so the correction is 1.
    int32_t phase = (byte - p.y[1]) & 0xFF;
    if (phase > 128) phase -= 256;
    const int32_t e = (p.y[1] + phase) >> 8;
    // The correction may begin only on a frame where it changes nothing; starting with a
    // difference would make Link jump by a row.
    if (!p.engaged && e != y) return 0;
    // Grows on every diagonal frame that gets this far, including those where the phase was
    // engaged already.
    ++p.engagements;
    p.engaged = 1;
    p.phase = phase;
    o.phase_engaged = 1;
    return e - y;
  }
  // Off the diagonal an engaged phase is kept unchanged until the corrected row and the game's row
  // agree again, and is dropped there, so the end shows no jump either.
  if (!p.engaged) return 0;
  const int32_t e = (p.y[1] + p.phase) >> 8;
  if (e == y) {
    phase_disengage(p);
    return 0;
  }
  return e - y;
}

// Step 6: the OAM entries of Link that the correction moves, all inside the band when moved; 0 cancels it.
uint64_t phase_entries(const kestrin_enhanced_view *view, int32_t dy) {
  // Uses live_tags without the column fallback of layer_tags: when the tagger knows no pass for
  // this OAM the mask is 0, and ev_phase_observe then cancels the correction.
  kestrin_guest *guest = view->guest;
  const uint8_t *oam = guest ? kestrin_guest_oam(guest) : nullptr;
  const uint8_t *copy = register_copy(view);
  const uint8_t *io = guest ? kestrin_guest_io(guest) : nullptr;
  const uint8_t lcdc = copy ? copy[0] : io ? io[0x40] : 0;
  if (!oam || !(lcdc & kestrin_lcdc_objects)) return 0;
  kestrin_sprite_tag tags[kestrin_sprites_max_tags];
  const uint32_t count = live_tags(view, oam, tags);
  const int32_t height = sprite_height(lcdc), band = static_cast<int32_t>(view->band_height);
  uint64_t mask = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!link_tag(tags[i])) continue;
    for (uint32_t e = tags[i].first; e < tags[i].first + tags[i].count && e < 40; ++e) {
      const int32_t y = oam[4 * e], x = oam[4 * e + 1];
      if (y < 1 || y > 159 || x < 1 || x > 167) continue;
      const int32_t row = y - 32;
      // One visible entry of Link that is cut by a side of the screen, or that leaves the band
      // before or after the move, cancels the whole correction, so he is not moved in pieces. With
      // a band of 128 rows, height 16 and dy 1, an entry at y 144 has row 112, and 112 + 16 + 1 =
      // 129 is too far.
      if (row + std::min(dy, 0) < 0 || x < 8 || x > 160 || row + height + std::max(dy, 0) > band) return 0;
      mask |= uint64_t{1} << e;
    }
  }
  return mask;
}

// ---- The band and the layer.

// One axis of the band this frame. Allowed, the shift is the camera's fraction plus what was left of the last
// frame's difference to it, moved 16 toward 0; not allowed, the last shift fades out by 16. A new epoch or a gap
// takes the target at once.
int32_t step_shift(int32_t fraction, int32_t last_shift, int32_t last_fraction, bool fresh, bool allowed) {
  // Example for an allowed step: the last shift was 60 for a fraction of 90, a remainder of -30.
  // With the fraction now 100 the remainder shrinks to -14 and the shift is 86; if the same
  // fraction is stepped again, -14 drops to 0 and the shift is 100.
  if (fresh) return allowed ? clamp_shift(fraction) : 0;
  // With target 0 the last shift itself is the remainder, so it fades rather than snapping to
  // whole pixels.
  if (!allowed) return kestrin_enhanced_band_fraction(0, last_shift);
  return kestrin_enhanced_band_fraction(fraction, last_shift - last_fraction);
}

bool shifting_allowed(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_observation &o = view->observation;
  const kestrin_subpixel_state &s = view->subpixel;
  const kestrin_enhanced_view_mode &m = view->mode;
  // Switching off counts as not allowed, which is what makes the shifts fade to 0 so that
  // layer_shift can finish the switch.
  if (!o.playing || o.sub_state || s.switching_off || s.hold != 0) return false;
  // In small rooms a per-line effect does not stop the shift. Large rooms are stricter: the camera
  // has to follow the scroll in domain 2, and lines that differ rule the shift out whatever the
  // cause.
  if (o.small_rooms) return !m.lines_differ || m.per_line_effect;
  return o.large_rooms && o.follows_scroll && o.domain == 2 && !m.lines_differ;
}

// The shake hold: uniform line offsets (a shake) hold the band for 90 frames; answers whether this frame shakes.
bool count_shake(kestrin_subpixel_state &s, const kestrin_enhanced_view_mode &m) {
  // The count starts again on each shaking frame. It drops before shifting_allowed reads it, so
  // after a shake 89 calm frames are still held and the 90th may shift again.
  if (m.lines_differ && !m.per_line_effect) {
    s.hold = kestrin_subpixel_shake_hold;
    return true;
  }
  if (s.hold > 0) --s.hold;
  return false;
}

void band_shift(kestrin_enhanced_view *view, int32_t fx, int32_t fy, bool allowed, bool shaking, int32_t camera_x,
                int32_t camera_y) {
  kestrin_subpixel_state &s = view->subpixel;
  const kestrin_enhanced_observation &o = view->observation;
  // Worked out from the previous frame's values, so this has to stand before the last_ fields are
  // overwritten below.
  const bool consecutive = s.seen && s.last_frame + 1 == view->frame;
  const bool fresh = !consecutive || o.epoch != s.last_epoch;
  const bool unmoved =
      camera_x == s.last_camera_x && camera_y == s.last_camera_y && fx == s.last_fraction_x && fy == s.last_fraction_y;
  // A shake drops the shift to 0 at once, without a fade.
  if (shaking) {
    s.band_shift_x = s.band_shift_y = 0;
  } else if (!fresh && (view->hold.active || (allowed && unmoved))) {
    // While the camera is held, or stands still with shifting allowed, the old shift stays even if
    // a remainder is left. Working it off here would let the picture creep under a resting camera;
    // it goes on shrinking with the next movement.
    s.band_shift_x = s.last_band_shift_x;
    s.band_shift_y = s.last_band_shift_y;
  } else {
    s.band_shift_x = step_shift(fx, s.last_band_shift_x, s.last_fraction_x, fresh, allowed);
    s.band_shift_y = step_shift(fy, s.last_band_shift_y, s.last_fraction_y, fresh, allowed);
  }
  s.band_remainder_x = s.band_shift_x - fx;
  s.band_remainder_y = s.band_shift_y - fy;
  if (s.band_shift_x || s.band_shift_y) ++s.moved_frames;
  s.last_frame = view->frame;
  s.last_epoch = o.epoch;
  s.last_allowed = allowed ? 1 : 0;
  s.last_band_shift_x = s.band_shift_x;
  s.last_band_shift_y = s.band_shift_y;
  s.last_fraction_x = fx;
  s.last_fraction_y = fy;
  s.last_camera_x = camera_x;
  s.last_camera_y = camera_y;
  s.seen = 1;
}

// The layer follows Link's own fraction of the previous frame by the band's rules.
void layer_shift(kestrin_enhanced_view *view, bool positioned, bool allowed) {
  kestrin_subpixel_state &s = view->subpixel;
  const kestrin_enhanced_observation &o = view->observation;
  // The layer counts as active while Link is at rest or in a transition. When that ends,
  // layer_active stays set until both shifts have faded to 0, so his sprites do not snap back.
  const bool active = (!o.not_at_rest || o.in_transition) && positioned && allowed && s.hold == 0;
  if (active || s.layer_active) {
    const bool fresh = !s.layer_active;
    s.layer_shift_x = step_shift(o.prev_frac_x, s.layer_shift_x, s.last_link_fraction_x, fresh, active);
    s.layer_shift_y = step_shift(o.prev_frac_y, s.layer_shift_y, s.last_link_fraction_y, fresh, active);
  }
  if (!active && !s.layer_active) s.layer_shift_x = s.layer_shift_y = 0;
  s.layer_remainder_x = s.layer_shift_x - o.prev_frac_x;
  s.layer_remainder_y = s.layer_shift_y - o.prev_frac_y;
  s.layer_active = active || s.layer_shift_x || s.layer_shift_y ? 1 : 0;
  s.last_link_fraction_x = o.prev_frac_x;
  s.last_link_fraction_y = o.prev_frac_y;
  // The drawn correction is in whole pixels and becomes 1/256 units here.
  s.drawn_correction_x = o.in_transition ? o.drawn_dx * 256 : 0;
  s.drawn_correction_y = o.in_transition ? o.drawn_dy * 256 : 0;
  // The layer's offset is relative to the shifted band, so the band's shift is taken off: layer
  // shift 200, band shift 120 and a drawn correction of 1 pixel give 200 - 120 + 256 = 336.
  s.layer_offset_x = s.layer_shift_x - s.band_shift_x + s.drawn_correction_x;
  s.layer_offset_y = s.layer_shift_y - s.band_shift_y + s.drawn_correction_y;
  // The switch-off ends here, once nothing is shifted any more. Clearing the flag earlier would
  // stop ev_subpixel_shift halfway through the fade.
  if (s.switching_off && !s.band_shift_x && !s.band_shift_y && !s.layer_shift_x && !s.layer_shift_y) {
    s.on = 0;
    s.switching_off = 0;
  }
}

// The sprites of the layer: Link's and those of his own objects that move with his fractions.
struct taken_sprites {
  uint64_t mask = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box: screen columns, band rows; end exclusive
};

taken_sprites take_sprites(kestrin_enhanced_view *view, const uint8_t *oam, int32_t height) {
  taken_sprites t;
  kestrin_sprite_tag tags[kestrin_sprites_max_tags];
  const uint32_t count = layer_tags(view, oam, tags);
  const uint8_t *link = link_object(view);
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    const kestrin_sprite_tag &tag = tags[i];
    if (tag.object_class != 0 || tag.shadow) continue;
    const bool is_link = tag.slot == 0;
    if (!is_link) {
      const uint8_t *object = tag.slot < 16 ? kestrin_guest_object(view->guest, tag.slot, 0) : nullptr;
      // Another slot of Link's class goes along only if its y and x fractions equal his; with a
      // different fraction it would slide against the background when moved by his shift. It stays
      // in the band and is counted.
      if (!object || object[10] != link[10] || object[12] != link[12]) {
        ++view->subpixel.objects_left;
        continue;
      }
    }
    for (uint32_t e = tag.first; e < tag.first + tag.count && e < 40; ++e) {
      const uint8_t y = oam[4 * e], x = oam[4 * e + 1];
      // A y or x of 0 hides an entry. Entries at y 160 or more are taken for Link alone, which
      // keeps those of his sprites that hang over the screen's top or bottom edge.
      if (y == 0 || x == 0 || (y >= 160 && !is_link)) continue;
      const int32_t sx = oam_coordinate(x, 207) - 8, row = oam_coordinate(y, 223) - 32;
      // The first sprite sets the box outright; a minimum against the initial 0 would stretch the
      // box to the screen's corner.
      t.x0 = any ? std::min(t.x0, sx) : sx;
      t.y0 = any ? std::min(t.y0, row) : row;
      t.x1 = any ? std::max(t.x1, sx + 8) : sx + 8;
      t.y1 = any ? std::max(t.y1, row + height) : row + height;
      t.mask |= uint64_t{1} << e;
      any = true;
    }
  }
  return t;
}

// The coverage of the taken sprites over the box: 1 where one of them shows a pixel.
void cover_sprites(const render_source &source, const uint8_t *oam, const taken_sprites &t, int32_t height,
                   uint8_t *coverage) {
  // The box has to fit side by side cells before this runs, which sprite_layer checks, because the
  // writes below use the box's origin and the side stride without a test.
  std::memset(coverage, 0, side * side);
  for (uint32_t e = 0; e < 40; ++e) {
    if (!(t.mask >> e & 1)) continue;
    const uint8_t *entry = oam + 4 * e;
    const int32_t sx = oam_coordinate(entry[1], 207) - 8, sy = oam_coordinate(entry[0], 223) - 16;
    const uint8_t attributes = entry[3];
    const uint8_t *bank = source.snapshot.vram + (attributes & 0x08 ? 0x2000 : 0);
    for (int32_t py = 0; py < height; ++py) {
      const int32_t line = sy + py;
      // The vertical flip is applied over the sprite's full height, so a tall sprite's two tiles
      // swap as well. The flip bit is then masked out of the attributes for the tile lookup, or
      // the row would be flipped twice.
      const int32_t row = attributes & 0x40 ? height - 1 - py : py;
      // Tall sprites ignore the number's lowest bit: number 0x25 with row 11 reads tile 0x24 + 1,
      // row 3.
      const uint8_t number = height == 16 ? static_cast<uint8_t>((entry[2] & 0xFE) + row / 8) : entry[2];
      const uint8_t *tile = bank + uint32_t{number} * 16;
      // A sprite may reach above or below the screen; such rows borrow the registers of the
      // nearest real line.
      const kestrin_ppu_line registers = source.snapshot.lines[std::clamp(line, 0, kestrin_ppu_height - 1)];
      for (int32_t px = 0; px < 8; ++px) {
        if (kestrin_ppu_tile_colour(tile, static_cast<uint8_t>(attributes & ~0x40), static_cast<uint32_t>(px),
                                    static_cast<uint32_t>(row % 8)) == 0)
          continue;
        const uint8_t code = kestrin_ppu_background_at(&source.parts, registers, sx + px, line);
        if (kestrin_ppu_hides_object(registers.lcdc, code, attributes)) continue;
        coverage[(line - band_row - t.y0) * side + (sx + px - t.x0)] = 1;
      }
    }
  }
}

// Whether the background tile under screen pixel (x, line) is one the view shows animated: its look may change
// between the game's picture and the rendering without a change of the map.
bool animated_under(kestrin_enhanced_view *view, const render_source &source, int32_t x, int32_t line) {
  // The line must be on the screen, as it indexes the registers directly. The table holds one bit
  // per tile: tile 19 is bit 3 of byte 2. Without a table or a tile the answer is no.
  const uint8_t *animated = ev_shown_animated(view);
  const int32_t tile = kestrin_ppu_background_tile_at(&source.parts, source.snapshot.lines[line], x, line);
  return animated && tile >= 0 && (animated[tile / 8] >> (tile % 8) & 1);
}

// Steps 4 to 7 of the layer: the rendering without the taken sprites, the check and the build.
bool build_layer(kestrin_enhanced_view *view, const render_source &source, const uint8_t *oam, const taken_sprites &t,
                 int32_t height, int32_t camera_x, int32_t camera_y) {
  kestrin_subpixel_state &s = view->subpixel;
  const kestrin_enhanced_observation &o = view->observation;
  uint8_t coverage[side * side];
  cover_sprites(source, oam, t, height, coverage);
  uint8_t hidden[160];
  // The sprites are taken out in a copy, with y 0 putting an entry off the screen; the guest's own
  // OAM is not touched. The copy must live until the rendering below is done.
  std::memcpy(hidden, oam, sizeof hidden);
  for (uint32_t e = 0; e < 40; ++e)
    if (t.mask >> e & 1) hidden[4 * e] = 0;
  render_source without = source;
  without.snapshot.oam = hidden;
  const int32_t first = std::clamp(t.y0 + band_row, 0, kestrin_ppu_height);
  const int32_t end = std::clamp(t.y1 + band_row, 0, kestrin_ppu_height);
  if (first < end)
    kestrin_ppu_render_wide_lines(&without.snapshot, s.render, 160, static_cast<uint32_t>(first),
                                  static_cast<uint32_t>(end));
  // Offset from screen to surface: with scroll 80 and camera 32, screen column 0 is at surface
  // column 48. The 16 status rows are in origin_y already, so it is added to band rows, not to
  // screen lines.
  const int32_t origin_x = o.scroll_x - camera_x, origin_y = o.scroll_y - camera_y + band_row;
  const auto on_screen = [](int32_t sx, int32_t line) {
    return sx >= 0 && sx < kestrin_ppu_width && line >= band_row && line < kestrin_ppu_height;
  };
  for (int32_t r = 0; r < t.y1 - t.y0; ++r) {
    for (int32_t c = 0; c < t.x1 - t.x0; ++c) {
      const int32_t sx = t.x0 + c, line = t.y0 + r + band_row;
      if (coverage[r * side + c] || !on_screen(sx, line)) continue;
      const uint32_t *wide = wide_pixel(view, origin_x + sx, origin_y + t.y0 + r);
      // The check: around the taken sprites the surface must match the new rendering, else the
      // rendering is no proof of what lies beneath them. One unexplained pixel refuses the layer
      // for this frame, and as the layer's size is set only at the end, none is left half built.
      if (wide && *wide != shown_colour(view, s.render[line * 160 + sx]) && !animated_under(view, source, sx, line)) {
        ++s.differing_pixels;
        ++s.unexplained_frames;
        ++s.refused_frames;
        return false;
      }
    }
  }
  std::memset(s.layer, 0, sizeof s.layer);
  std::memset(s.patch, 0, sizeof s.patch);
  std::memset(s.late, 0, sizeof s.late);
  for (int32_t r = 0; r < t.y1 - t.y0; ++r) {
    for (int32_t c = 0; c < t.x1 - t.x0; ++c) {
      if (!coverage[r * side + c]) continue;
      const int32_t sx = t.x0 + c, line = t.y0 + r + band_row;
      const uint32_t *wide = wide_pixel(view, origin_x + sx, origin_y + t.y0 + r);
      if (!wide) continue;
      if (on_screen(sx, line)) {
        // The alpha bits mark a cell as filled, so that a black pixel is not taken for an empty
        // one, which is 0. The patch holds what the band shows in its place once the sprite is
        // lifted off.
        s.layer[r * side + c] = *wide | 0xFF000000u;
        s.patch[r * side + c] = shown_colour(view, s.render[line * 160 + sx]);
      } else {
        // Outside the game's screen there is no rendering to take the background from, so the
        // surface as it is now becomes the patch, and the layer's pixel is read in
        // ev_subpixel_settle.
        s.patch[r * side + c] = *wide;
        s.late[r * side + c] = 1;
      }
    }
  }
  s.layer_x = origin_x + t.x0;
  s.layer_y = origin_y + t.y0;
  s.layer_width = t.x1 - t.x0;
  s.layer_height = t.y1 - t.y0;
  s.taken = t.mask;
  ++s.apart_frames;
  return true;
}

void sprite_layer(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  kestrin_subpixel_state &s = view->subpixel;
  const kestrin_enhanced_observation &o = view->observation;
  const bool moved = s.band_shift_x || s.band_shift_y || s.layer_shift_x || s.layer_shift_y || s.drawn_correction_x ||
                     s.drawn_correction_y;
  // With no shift or correction the sprites can stay in the band, and the work of rendering again
  // is saved.
  if (!moved || (!s.layer_active && o.not_at_rest && !o.in_transition)) return;
  kestrin_guest *guest = view->guest;
  const uint8_t *oam = guest ? kestrin_guest_oam(guest) : nullptr;
  const uint8_t *io = guest ? kestrin_guest_io(guest) : nullptr;
  if (!view->live_sprites || !oam || !io || !link_object(view)) return;
  const render_source source = make_source(view, oam, view->composed.sway != 0);
  if (!source.ok) return;
  // From here on ev_subpixel_made collects pixels and settle_made may use them, even if a later
  // test leaves this frame without a layer of its own.
  s.layer_stage = 1;
  const uint8_t lcdc = source.snapshot.lines[band_row].lcdc;
  if (!(lcdc & kestrin_lcdc_objects)) return;
  const int32_t height = sprite_height(lcdc);
  const taken_sprites t = take_sprites(view, oam, height);
  // Nothing to take while Link is drawn: the band moves and his sprites with it, a frame refused.
  if (t.mask == 0 && (link_object(view)[0x1A] & 0x80)) ++s.refused_frames;
  if (t.mask == 0) return;
  // Has to come before build_layer, whose buffers have no room for a larger box.
  if (t.x1 - t.x0 > side || t.y1 - t.y0 > side) {
    ++s.refused_frames;
    return;
  }
  build_layer(view, source, oam, t, height, camera_x, camera_y);
}

// ---- Settling.

void drop_layer(kestrin_subpixel_state &s) {
  // Takes back the count build_layer made for this frame. A size of 0 is what the rest of the code
  // reads as no layer; the pixel buffers are left as they are.
  if (s.layer_width && s.layer_height && s.apart_frames) --s.apart_frames;
  s.layer_width = s.layer_height = 0;
}

// The made pixels into the layer: joined to the layer there is, or as a new one.
bool take_made_pixels(kestrin_subpixel_state &s, bool join) {
  // Needs at least one made pixel, which settle_made has checked. Made pixels have band rows while
  // the layer's place is in surface rows, hence the 16 added.
  int32_t x0 = s.made[0].x, y0 = s.made[0].y + band_row, x1 = x0 + 1, y1 = y0 + 1;
  for (uint32_t i = 1; i < s.made_count; ++i) {
    x0 = std::min(x0, s.made[i].x);
    x1 = std::max(x1, s.made[i].x + 1);
    y0 = std::min(y0, s.made[i].y + band_row);
    y1 = std::max(y1, s.made[i].y + band_row + 1);
  }
  if (join) {
    x0 = std::min(x0, s.layer_x);
    y0 = std::min(y0, s.layer_y);
    x1 = std::max(x1, s.layer_x + s.layer_width);
    y1 = std::max(y1, s.layer_y + s.layer_height);
  }
  // Refused before anything is moved, so the layer is still whole when settle_made drops it.
  if (x1 - x0 > side || y1 - y0 > side) return false;
  if (join) {
    const int32_t mx = s.layer_x - x0, my = s.layer_y - y0;
    // The joined box may begin further left or higher, so the cells move right by mx and down by
    // my: a layer at column 100 joined by a pixel at 97 moves 3 cells. Rows go from the last to
    // the first, else a row would be overwritten before it was moved.
    for (int32_t r = s.layer_height - 1; r >= 0; --r) {
      std::memmove(&s.layer[(r + my) * side + mx], &s.layer[r * side], static_cast<size_t>(s.layer_width) * 4);
      std::memmove(&s.patch[(r + my) * side + mx], &s.patch[r * side], static_cast<size_t>(s.layer_width) * 4);
      std::memmove(&s.late[(r + my) * side + mx], &s.late[r * side], static_cast<size_t>(s.layer_width));
      // The freed columns on the left, and below the freed rows at the top, still hold old cells
      // and are cleared. The cells to the right and below need nothing, as build_layer emptied the
      // whole buffers before filling its box.
      for (int32_t c = 0; c < mx; ++c) s.layer[(r + my) * side + c] = s.patch[(r + my) * side + c] = 0;
      for (int32_t c = 0; c < mx; ++c) s.late[(r + my) * side + c] = 0;
    }
    for (int32_t r = 0; r < my; ++r) {
      std::memset(&s.layer[r * side], 0, side * 4);
      std::memset(&s.patch[r * side], 0, side * 4);
      std::memset(&s.late[r * side], 0, side);
    }
  } else {
    std::memset(s.layer, 0, sizeof s.layer);
    std::memset(s.patch, 0, sizeof s.patch);
    std::memset(s.late, 0, sizeof s.late);
    ++s.apart_frames;
  }
  s.layer_x = x0;
  s.layer_y = y0;
  s.layer_width = x1 - x0;
  s.layer_height = y1 - y0;
  for (uint32_t i = 0; i < s.made_count; ++i) {
    const int32_t at = (s.made[i].y + band_row - y0) * side + (s.made[i].x - x0);
    s.layer[at] = s.made[i].drawn | 0xFF000000u;
    // A patch that is there already wins: it shows the background beneath the lifted sprite, while
    // the made pixel's earlier colour may be the sprite itself. For a place made twice the first
    // earlier colour stays and the last drawn one is shown.
    if (!s.patch[at]) s.patch[at] = s.made[i].before;
    s.late[at] = 0;
  }
  return true;
}

// Pixels marked built replace the layer and stand alone; those of another kind are joined to a
// layer and need one to exist. If that fails, or the list overflowed, the layer is dropped and the
// frame counted as refused, rather than showing part of the sprite apart.
void settle_made(kestrin_subpixel_state &s) {
  if (s.made_link == kestrin_subpixel_made_none || s.made_count == 0) return;
  bool made = false;
  const bool usable = s.layer_stage && !s.made_overflow;
  if (s.made_link == kestrin_subpixel_made_built) {
    drop_layer(s);
    made = usable && take_made_pixels(s, false);
  } else if (s.layer_width && s.layer_height && usable) {
    made = take_made_pixels(s, true);
  }
  if (!made) {
    drop_layer(s);
    ++s.refused_frames;
  }
}

bool inside_fixed(const kestrin_subpixel_state &s, int32_t x, int32_t y) {
  for (uint32_t i = 0; i < s.fixed_count; ++i) {
    const kestrin_frame_rect &f = s.fixed[i];
    if (x >= static_cast<int32_t>(f.x) && x < static_cast<int32_t>(f.x + f.width) && y >= static_cast<int32_t>(f.y) &&
        y < static_cast<int32_t>(f.y + f.height))
      return true;
  }
  return false;
}

}  // namespace

// The remainder shrinks before it is added, and the sum is then held within 255: target 250 with
// remainder 60 gives 250 + 44 = 294, so 255.
int32_t kestrin_enhanced_band_fraction(int32_t target, int32_t remainder) {
  return clamp_shift(target + toward_zero(remainder));
}

void kestrin_enhanced_view_set_link_phase(kestrin_enhanced_view *view, int on) {
  if (!view) return;
  kestrin_link_phase &p = view->phase;
  // The phase and the sub-pixel camera exclude each other: the phase stays off while the camera is
  // on, its fade-out included. The cleared history means three new frames must pass before a
  // correction.
  p.on = on && !view->subpixel.on ? 1 : 0;
  p.history = 0;
  p.engaged = 0;
  p.dy = 0;
}

int32_t kestrin_enhanced_view_link_phase_dy(const kestrin_enhanced_view *view) { return view ? view->phase.dy : 0; }

void kestrin_enhanced_view_link_phase_counts(const kestrin_enhanced_view *view, uint32_t *drawn,
                                             uint32_t *engagements) {
  if (drawn) *drawn = view ? view->phase.drawn : 0;
  if (engagements) *engagements = view ? view->phase.engagements : 0;
}

// Switches at once, without the fade of kestrin_enhanced_view_switch_subpixel. Turning it off does
// not bring the Link phase back; the caller has to set that again.
void kestrin_enhanced_view_set_subpixel(kestrin_enhanced_view *view, int on) {
  if (!view) return;
  kestrin_subpixel_state &s = view->subpixel;
  s.on = on ? 1 : 0;
  s.switching_off = 0;
  kestrin_enhanced_camera_set_exact(view->camera, s.on);
  if (s.on) kestrin_enhanced_view_set_link_phase(view, 0);
}

void kestrin_enhanced_view_switch_subpixel(kestrin_enhanced_view *view, int on) {
  if (!view) return;
  kestrin_subpixel_state &s = view->subpixel;
  if (on) {
    kestrin_enhanced_camera_set_exact(view->camera, 1);
    // Switched on again during the fade-out: the fade is called off and the shifts go on from
    // where they are, without the fresh start below.
    if (s.on && s.switching_off) {
      s.switching_off = 0;
      return;
    }
    if (s.on) return;
    s.on = 1;
    kestrin_enhanced_view_set_link_phase(view, 0);
    // The last frame's values are filled in as if it had been shown with shift 0, so the next one
    // counts as consecutive and the shift grows in steps. With a fraction of 200 now and 210 next,
    // the remainder -200 becomes -184 and the shift 26. If the last picture was not the world, the
    // target is taken at once.
    s.seen = view->composed.last_world;
    s.last_frame = view->frame;
    s.last_epoch = view->observation.epoch;
    s.last_camera_x = view->composed.last_x;
    s.last_camera_y = view->composed.last_y;
    kestrin_enhanced_camera_fraction(view->camera, &s.last_fraction_x, &s.last_fraction_y);
    s.last_link_fraction_x = view->observation.frac_x;
    s.last_link_fraction_y = view->observation.frac_y;
    s.last_allowed = 1;
    s.band_shift_x = s.band_shift_y = s.last_band_shift_x = s.last_band_shift_y = 0;
    s.band_remainder_x = s.band_remainder_y = 0;
    s.layer_shift_x = s.layer_shift_y = s.layer_remainder_x = s.layer_remainder_y = s.layer_active = 0;
    s.layer_width = s.layer_height = 0;
  } else if (s.on && !s.switching_off) {
    // The camera stops being exact right away, but the on flag stays until layer_shift finds the
    // shifts at 0.
    kestrin_enhanced_camera_set_exact(view->camera, 0);
    s.switching_off = 1;
  }
}

int kestrin_enhanced_view_subpixel_on(const kestrin_enhanced_view *view) {
  return view && view->subpixel.on && !view->subpixel.switching_off ? 1 : 0;
}

// Each output may be null. Shifts and offsets are in 1/256 pixel, the layer's place in surface
// pixels, and its rows lie kestrin_subpixel_side apart, not layer_width. Returns 1 when there is a
// layer or a band shift to apply.
int kestrin_enhanced_view_subpixel(const kestrin_enhanced_view *view, int32_t *shift_x, int32_t *shift_y,
                                   uint32_t *band_row_out, uint32_t *band_height, const uint32_t **layer,
                                   int32_t *layer_x, int32_t *layer_y, uint32_t *layer_width, uint32_t *layer_height,
                                   int32_t *offset_x, int32_t *offset_y) {
  if (!view) return 0;
  const kestrin_subpixel_state &s = view->subpixel;
  const bool has_layer = s.layer_width > 0 && s.layer_height > 0;
  if (shift_x) *shift_x = s.band_shift_x;
  if (shift_y) *shift_y = s.band_shift_y;
  if (band_row_out) *band_row_out = band_row;
  if (band_height) *band_height = view->band_height;
  if (layer) *layer = has_layer ? s.layer : nullptr;
  if (layer_x) *layer_x = has_layer ? s.layer_x : 0;
  if (layer_y) *layer_y = has_layer ? s.layer_y : 0;
  if (layer_width) *layer_width = has_layer ? static_cast<uint32_t>(s.layer_width) : 0;
  if (layer_height) *layer_height = has_layer ? static_cast<uint32_t>(s.layer_height) : 0;
  if (offset_x) *offset_x = s.layer_offset_x;
  if (offset_y) *offset_y = s.layer_offset_y;
  return has_layer || s.band_shift_x || s.band_shift_y ? 1 : 0;
}

// Same box and stride as the layer; a cell of 0 needs no patch.
const uint32_t *kestrin_enhanced_view_subpixel_patch(const kestrin_enhanced_view *view) {
  return view && view->subpixel.layer_width > 0 && view->subpixel.layer_height > 0 ? view->subpixel.patch : nullptr;
}

uint32_t kestrin_enhanced_view_subpixel_fixed(const kestrin_enhanced_view *view, const kestrin_frame_rect **list) {
  if (list) *list = view ? view->subpixel.fixed : nullptr;
  return view ? view->subpixel.fixed_count : 0;
}

void kestrin_enhanced_view_subpixel_counts(const kestrin_enhanced_view *view, uint32_t *moved, uint32_t *drawn_apart,
                                           uint32_t *refused) {
  if (moved) *moved = view ? view->subpixel.moved_frames : 0;
  if (drawn_apart) *drawn_apart = view ? view->subpixel.apart_frames : 0;
  if (refused) *refused = view ? view->subpixel.refused_frames : 0;
}

void kestrin_enhanced_view_subpixel_camera(const kestrin_enhanced_view *view, int32_t *x, int32_t *y) {
  if (x) *x = view ? view->subpixel.last_fraction_x : 0;
  if (y) *y = view ? view->subpixel.last_fraction_y : 0;
}

uint32_t kestrin_enhanced_view_subpixel_covered_pixels(const kestrin_enhanced_view *view) {
  return view ? view->subpixel.covered_pixels : 0;
}

uint32_t kestrin_enhanced_view_subpixel_unexplained_frames(const kestrin_enhanced_view *view) {
  return view ? view->subpixel.unexplained_frames : 0;
}

uint64_t kestrin_enhanced_view_subpixel_taken(const kestrin_enhanced_view *view) {
  return view && view->subpixel.layer_width > 0 && view->subpixel.layer_height > 0 ? view->subpixel.taken : 0;
}

uint32_t kestrin_enhanced_view_subpixel_objects_left(const kestrin_enhanced_view *view) {
  return view ? view->subpixel.objects_left : 0;
}

uint32_t kestrin_enhanced_view_subpixel_pixel_counts(const kestrin_enhanced_view *view) {
  return view ? view->subpixel.differing_pixels : 0;
}

// Clears what belongs to a single frame. The last_ values and the layer's own shift stay, since
// the next step is worked out from them; clearing those would turn the gliding into jumps.
void ev_subpixel_begin(kestrin_enhanced_view *view) {
  kestrin_subpixel_state &s = view->subpixel;
  s.band_shift_x = s.band_shift_y = 0;
  s.layer_width = s.layer_height = 0;
  s.layer_stage = 0;
  s.fixed_count = 0;
  ev_subpixel_made_clear(view);
}

void ev_phase_observe(kestrin_enhanced_view *view) {
  kestrin_link_phase &p = view->phase;
  kestrin_enhanced_observation &o = view->observation;
  p.mask = 0;
  o.phase_engaged = 0;
  o.phase_release = 0;
  if (!phase_gates_open(view)) {
    // A closed gate also drops the history, so the correction starts anew from three frames once
    // it opens.
    p.history = 0;
    phase_disengage(p);
    p.previous_dy = 0;
    o.phase_dy = 0;
    return;
  }
  const uint8_t *link = link_object(view);
  // The oldest place is filled first, else the newest values would be copied over the whole
  // history.
  for (int i = 2; i > 0; --i) {
    p.x[i] = p.x[i - 1];
    p.y[i] = p.y[i - 1];
    p.epoch[i] = p.epoch[i - 1];
    p.room[i] = p.room[i - 1];
  }
  p.x[0] = fixed_word(link, 12);
  p.y[0] = fixed_word(link, 10);
  p.epoch[0] = o.epoch;
  p.room[0] = view->observer.room;
  p.history = std::min(p.history + 1, 3);
  // Read before phase_correction, which may set dy to 0 when it disengages.
  const int32_t previous = p.dy;
  int32_t dy = phase_correction(view);
  if (dy != 0) {
    p.mask = phase_entries(view, dy);
    // No entry can be moved, so the phase is dropped too; staying engaged would let the correction
    // appear later in mid-step.
    if (p.mask == 0) {
      phase_disengage(p);
      dy = 0;
    }
  }
  p.previous_dy = previous;
  p.dy = dy;
  o.phase_dy = dy;
}

void ev_overlay_link_phase(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  kestrin_link_phase &p = view->phase;
  if (p.dy == 0 || p.mask == 0) return;
  const uint8_t *live = view->guest ? kestrin_guest_oam(view->guest) : nullptr;
  if (!live) return;
  uint8_t oam[160];
  // The entries are moved in a copy, so the game's own OAM stays as it is.
  std::memcpy(oam, live, sizeof oam);
  const render_source source = make_source(view, oam, false);
  if (!source.ok) return;
  const int32_t height = sprite_height(source.snapshot.lines[band_row].lcdc);
  // Starts as an inside-out box that the first entry sets right; the mask is not 0, so there is
  // one. The box covers both places of the sprite: y 80, dy 1 and height 16 give rows 48 to 65,
  // end exclusive.
  int32_t x0 = 160, x1 = 0, r0 = 128, r1 = 0;
  for (uint32_t e = 0; e < 40; ++e) {
    if (!(p.mask >> e & 1)) continue;
    const int32_t y = oam[4 * e], x = oam[4 * e + 1];
    oam[4 * e] = static_cast<uint8_t>(y + p.dy);
    x0 = std::min(x0, x - 8);
    x1 = std::max(x1, x);
    r0 = std::min(r0, y - 32 + std::min(p.dy, 0));
    r1 = std::max(r1, y - 32 + height + std::max(p.dy, 0));
  }
  kestrin_subpixel_state &s = view->subpixel;
  kestrin_ppu_render(&source.snapshot, s.render);
  const kestrin_enhanced_observation &o = view->observation;
  const int32_t band = static_cast<int32_t>(view->band_height);
  for (int32_t r = std::max(r0, 0); r < r1; ++r) {
    const int32_t wide_row = r + o.scroll_y - camera_y;
    if (wide_row < 0 || wide_row >= band) continue;
    for (int32_t c = std::max(x0, 0); c < std::min(x1, 160); ++c) {
      uint32_t *wide = wide_pixel(view, c + o.scroll_x - camera_x, wide_row + band_row);
      // The box is copied with its background, which removes Link from his old rows as well as
      // drawing him in the new ones.
      if (wide) *wide = shown_colour(view, s.render[(r + band_row) * 160 + c]);
    }
  }
  ++p.drawn;
}

void ev_hold_camera(kestrin_enhanced_view *view, int32_t *camera_x, int32_t *camera_y) {
  kestrin_camera_hold &h = view->hold;
  const kestrin_enhanced_observation &o = view->observation;
  // The note must carry the present frame number, while ev_hold_note looks for one exactly a frame
  // older. The frame counter therefore has to advance after this call and before the next note.
  const bool note_fits = h.note_valid && h.note_frame == view->frame && h.note_epoch == o.epoch;
  if (!note_fits || view->subpixel.switching_off) {
    h.active = 0;
    return;
  }
  const bool scroll_held = o.scroll_x == o.held_scroll_x && o.scroll_y == o.held_scroll_y;
  // A hold starts when the noted room was whole or the noted camera had not moved, and then
  // carries itself on through h.active. It ends as soon as the transition, the neighbours, the
  // held scroll or the noted room no longer fits.
  if ((h.active || h.room_whole || h.unchanged) && o.in_transition && o.neighbours && scroll_held &&
      o.group == h.group && o.room == h.room) {
    *camera_x = h.camera_x;
    *camera_y = h.camera_y;
    h.active = 1;
  } else {
    h.active = 0;
  }
}

void ev_hold_note(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  kestrin_camera_hold &h = view->hold;
  const kestrin_enhanced_observation &o = view->observation;
  const bool at_rest = !o.not_at_rest;
  const bool previous = h.note_valid && h.note_frame + 1 == view->frame && h.note_epoch == o.epoch;
  // Compares with the previous note, so it has to come before the camera fields are overwritten at
  // the end.
  h.unchanged = o.neighbours && at_rest && previous && camera_x == h.camera_x && camera_y == h.camera_y ? 1 : 0;
  h.room_whole = at_rest && ev_room_whole(view) ? 1 : 0;
  // Group and room are noted at rest only; during a transition they go on naming the room Link was
  // last at rest in, which is what ev_hold_camera compares with.
  if (at_rest) {
    h.group = o.group;
    h.room = o.room;
  }
  h.note_valid = 1;
  h.note_frame = view->frame;
  h.note_epoch = o.epoch;
  h.camera_x = camera_x;
  h.camera_y = camera_y;
}

void ev_subpixel_layer(kestrin_enhanced_view *view, int positioned, int32_t camera_x, int32_t camera_y) {
  int32_t fx = 0, fy = 0;
  if (positioned) {
    kestrin_enhanced_camera_fraction(view->camera, &fx, &fy);
    // Without vertical tracking the camera's vertical fraction is dropped, so the band does not
    // shift on that axis.
    if (!kestrin_enhanced_camera_vertical_tracking(view->camera)) fy = 0;
  }
  ev_subpixel_shift(view, positioned, fx, fy, camera_x, camera_y);
}

void ev_subpixel_shift(kestrin_enhanced_view *view, int positioned, int32_t fraction_x, int32_t fraction_y,
                       int32_t camera_x, int32_t camera_y) {
  kestrin_subpixel_state &s = view->subpixel;
  if (!s.on) return;
  // The order matters: the shake count sets the hold that shifting_allowed reads, and the layer's
  // offset is taken relative to the band shift just worked out. The flag is tested again before
  // the sprite layer because layer_shift may have finished a switch-off.
  const bool shaking = count_shake(s, view->mode);
  const bool allowed = shifting_allowed(view);
  band_shift(view, fraction_x, fraction_y, allowed, shaking, camera_x, camera_y);
  layer_shift(view, positioned != 0, allowed);
  if (s.on) sprite_layer(view, camera_x, camera_y);
}

void ev_subpixel_fixed(kestrin_enhanced_view *view, int32_t x, int32_t y, int32_t width, int32_t height) {
  kestrin_subpixel_state &s = view->subpixel;
  if (!s.on) return;
  // Clips to the band and takes the cut part off the size: x -5 with width 20 becomes x 0 with
  // width 15. The y given is a band row and is stored as a surface row.
  if (x < 0) width += x, x = 0;
  if (y < 0) height += y, y = 0;
  width = std::min(width, static_cast<int32_t>(view->width) - x);
  height = std::min(height, static_cast<int32_t>(view->band_height) - y);
  if (width <= 0 || height <= 0) return;
  const kestrin_frame_rect rect{static_cast<uint32_t>(x), static_cast<uint32_t>(y + band_row),
                                static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  kestrin_subpixel_add_fixed(s.fixed, &s.fixed_count, rect);
}

void ev_subpixel_made_clear(kestrin_enhanced_view *view) {
  kestrin_subpixel_state &s = view->subpixel;
  s.made_count = 0;
  s.made_overflow = 0;
  s.made_link = kestrin_subpixel_made_none;
}

void ev_subpixel_made(kestrin_enhanced_view *view, int32_t x, int32_t y, uint32_t before, uint32_t drawn) {
  kestrin_subpixel_state &s = view->subpixel;
  if (!s.on || !s.layer_stage) return;
  if (s.made_count == kestrin_subpixel_made_max) {
    // A full list is marked rather than cut short, so that settle_made refuses the frame instead
    // of lifting off an incomplete sprite.
    s.made_overflow = 1;
    return;
  }
  s.made[s.made_count++] = {x, y, before, drawn};
}

void ev_subpixel_settle(kestrin_enhanced_view *view) {
  kestrin_subpixel_state &s = view->subpixel;
  // The made pixels join first so that they pass the same tests as the rest. This step compares
  // with the finished surface, so whatever draws over the layer's place has to be done by now.
  settle_made(s);
  if (s.layer_width <= 0 || s.layer_height <= 0) return;
  for (int32_t r = 0; r < s.layer_height; ++r) {
    for (int32_t c = 0; c < s.layer_width; ++c) {
      const int32_t at = r * side + c, x = s.layer_x + c, y = s.layer_y + r;
      const uint32_t *wide = wide_pixel(view, x, y);
      if (s.late[at]) {
        // The pixel left open by build_layer is read now, and the mark is cleared so that it is
        // read once.
        s.late[at] = 0;
        if (wide) s.layer[at] = *wide | 0xFF000000u;
      }
      if (!s.layer[at]) continue;
      // A cell whose surface pixel has changed since was drawn over, and one inside a fixed
      // rectangle must not move. Both leave the layer, and their patch goes too, so the band keeps
      // the pixel that is on the surface.
      if (!wide || inside_fixed(s, x, y) || (*wide | 0xFF000000u) != s.layer[at]) {
        s.layer[at] = 0;
        s.patch[at] = 0;
        ++s.covered_pixels;
      }
    }
  }
}
