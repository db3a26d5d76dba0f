/*
 * Keeps pictures of the live room, so that the composition can still show it once the live screen
 * moves away. ev_capture_source_terrain records the video state at rest and marks a rendering as
 * pending; ev_source_area does that rendering on request, with VRAM and background palettes from
 * the scroll's kept capture. ev_place_large_room works beside this: it renders a dungeon room
 * whole, moves the last picture made at rest from held to stored when the room changes, and
 * appends areas. Captures and kept pictures carry a room serial and colour correction, which are
 * compared with the view's before reuse.
 */
#include "view/view_capture.h"

#include <cstring>
#include <iterator>

#include "guest/guest.h"
#include "guest/profile.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_map.h"
#include "view/view_render.h"
#include "world/ghost.h"

namespace {

constexpr uint32_t oam_entries = 40;
constexpr uint32_t object_slots = 16;
constexpr uint8_t removing_bits = 0x03;  // both set: the object is on its way out, no longer the room's

// Points at five consecutive bytes in the order LCDC, SCY, SCX, WY, WX, which line_of relies on.
// The answer is null without a guest or its table set, so callers test it before line_of reads.
const uint8_t *shadow_registers(const kestrin_enhanced_view *view) {
  const kestrin_guest_table_set *t = view->guest ? kestrin_guest_tables(view->guest) : nullptr;
  return t ? kestrin_guest_ptr(view->guest, t->lcdc_copy, 5) : nullptr;
}

kestrin_ppu_line line_of(const uint8_t *registers) {
  return {registers[0], registers[1], registers[2], registers[3], registers[4]};
}

// Whether a tag's object is one of the live room's own: an interaction, enemy or part in use and not being
// removed (the low two bits of its first byte not both set).
bool room_object(kestrin_enhanced_view *view, const kestrin_sprite_tag &tag) {
  // Class and slot are checked before the guest is asked for the object, so the lookup gets
  // classes 1 to 3 and slots 0 to 15.
  if (tag.object_class < 1 || tag.object_class > 3 || tag.slot >= object_slots) return false;
  const uint8_t *object = kestrin_guest_object(view->guest, tag.slot, tag.object_class);
  // A first byte of 0x01 or 0x02 passes; 0x00 is a free slot, and 0x03 or 0x83 has both low bits
  // set and is refused.
  return object && object[0] != 0 && (object[0] & removing_bits) != removing_bits;
}

// The tagger's tags of the live OAM; 0 without neighbour objects, the tagger or the OAM.
uint32_t live_tags(kestrin_enhanced_view *view, const uint8_t **oam, kestrin_sprite_tag *tags) {
  *oam = view->guest ? kestrin_guest_oam(view->guest) : nullptr;
  // *oam is set before this test, so a result of 0 can come with a usable OAM pointer.
  if (!view->neighbour_objects || !view->live_sprites || !*oam) return 0;
  return kestrin_sprites_tags_for_oam(view->live_sprites, *oam, tags, kestrin_capture_objects);
}

// A snapshot of VRAM and palettes through the identity colour table, every line with the same registers.
kestrin_ppu_snapshot identity_snapshot(const kestrin_enhanced_view *view, const uint8_t *vram, const uint8_t *oam,
                                       const uint8_t *bg, const uint8_t *obj, kestrin_ppu_line line) {
  // The snapshot borrows the pointers it is given, so the buffers must stay unchanged until the
  // rendering that uses it is done.
  kestrin_ppu_snapshot s{};
  s.vram = vram;
  s.oam = oam;
  s.bg_palettes = bg;
  s.obj_palettes = obj;
  s.colour_table = view->identity.get();
  for (kestrin_ppu_line &l : s.lines) l = line;
  return s;
}

// Step 2 of the capture: the room just left keeps its capture while the cache has no picture of it.
bool keeps_left_room(kestrin_enhanced_view *view) {
  const kestrin_enhanced_view_capture &c = view->capture;
  const kestrin_enhanced_view_map &map = view->map;
  if (!c.valid || !map.left_hold || c.group != view->observer.group || c.room != map.left_room) return false;
  // An entry that can be drawn ends the hold, and the caller then goes on to drop or replace the
  // capture.
  return !ev_entry_drawable(view, ev_find_entry(view, c.group, c.room));
}

// Step 3: the game plays on the map, no cutscene, and a ghost could be primed from it.
bool may_capture(kestrin_enhanced_view *view) {
  const kestrin_enhanced_observation &o = view->observation;
  return view->guest && o.playing && !o.sub_state && ev_on_map(view) && kestrin_ghost_primeable(view->guest, nullptr);
}

// Steps 4-6: the live video state taken; false when part of it cannot be had.
bool take_capture(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_capture &c = view->capture;
  // The colours are refreshed first because the caller stamps the capture with colours_built_for
  // after this method returns.
  ev_refresh_colours(view);
  const uint8_t *registers = shadow_registers(view);
  const uint8_t *vram = kestrin_guest_vram(view->guest, 0);
  const uint8_t *oam = kestrin_guest_oam(view->guest);
  const uint8_t *bg = kestrin_guest_bg_palettes(view->guest);
  const uint8_t *obj = kestrin_guest_obj_palettes(view->guest);
  // The pointers are tested before the record is written. A failure further down can leave it half
  // filled, which does no harm because the caller has already cleared c.valid.
  if (!registers || !vram || !oam || !bg || !obj) return false;
  c.registers = line_of(registers);
  uint32_t tags = 0;
  // The reduced OAM and its tags are written straight into the record. When no sprite was kept,
  // the other branch overwrites the OAM with the live one and clears the objects bit, so those
  // sprites are not drawn.
  if (view->neighbour_objects && ev_live_room_objects_oam(view, c.oam, c.tags, &tags)) {
    c.registers.lcdc = static_cast<uint8_t>(c.registers.lcdc | kestrin_lcdc_objects | kestrin_lcdc_display);
    c.tag_count = tags;
    c.object_count =
        view->live_objects ? kestrin_objects_snapshot(view->live_objects, c.objects, kestrin_capture_objects) : 0;
  } else {
    c.registers.lcdc = static_cast<uint8_t>((c.registers.lcdc & ~kestrin_lcdc_objects) | kestrin_lcdc_display);
    std::memcpy(c.oam, oam, sizeof c.oam);
    c.tag_count = 0;
    c.object_count = 0;
  }
  std::memcpy(c.obj_palettes, obj, sizeof c.obj_palettes);
  // The scroll gets the registers as the game's copy has them, without the LCDC changes made above
  // for the source area.
  const kestrin_ppu_line kept = line_of(registers);
  return ev_scroll_keep_capture(view, &kept, bg) == 0;
}

// An area of the composition at a world position, ARGB pixels 240x176; none when the list is full.
void append_large(kestrin_enhanced_view *view, int32_t x, int32_t y, const uint32_t *pixels) {
  kestrin_enhanced_view_frame &f = view->composed;
  if (f.area_count >= std::size(f.areas)) return;
  kestrin_enhanced_area &area = f.areas[f.area_count++];
  // The list is emptied by its count alone, so the slot may still hold an area of an earlier frame
  // and is reset before it is filled.
  area = kestrin_enhanced_area{};
  area.x = x;
  area.y = y;
  area.pixels = pixels;
  area.width = kestrin_large_width;
  area.height = kestrin_large_height;
  area.ready = 1;
}

// A held or stored picture still shows what the view would draw: the same room serial and colours.
bool current(const kestrin_enhanced_view *view, const kestrin_large_picture &picture) {
  return picture.serial == view->observation.epoch && picture.colours == view->colours_built_for;
}

void keep_picture(kestrin_large_picture &to, const kestrin_large_picture &from) {
  // The present flag is not copied; the caller sets it on the target and clears it on the source.
  std::memcpy(to.pixels, from.pixels, sizeof to.pixels);
  to.x = from.x;
  to.y = from.y;
  to.serial = from.serial;
  to.colours = from.colours;
  to.group = from.group;
  to.room = from.room;
}

// The live room's pixels for its area: its own entry right after a transition frame in the same room serial,
// else the live rendering, held when Link is at rest.
const uint32_t *live_large_pixels(kestrin_enhanced_view *view, bool after_transition) {
  kestrin_enhanced_view_capture &c = view->capture;
  const kestrin_enhanced_observer &ob = view->observer;
  const kestrin_enhanced_observation &o = view->observation;
  kestrin_enhanced_entry *entry = ev_find_entry(view, ob.group, ob.room);
  // This way out leaves the held picture as it was and renders nothing.
  if (after_transition && entry && entry->large && ev_entry_drawable(view, entry)) {
    return ev_neighbour_pixels(view, entry);
  }
  if (!ev_render_large_room(view)) return nullptr;
  // A rendering made in motion is still returned for this frame but not held, so the held picture
  // remains one made at rest. The returned buffer is overwritten by the next rendering.
  if (!o.not_at_rest) {
    std::memcpy(c.held.pixels, c.large_argb, sizeof c.held.pixels);
    c.held.x = o.room_x;
    c.held.y = o.room_y;
    c.held.serial = o.epoch;
    c.held.colours = view->colours_built_for;
    c.held.group = ob.group;
    c.held.room = ob.room;
    c.held.present = 1;
  }
  return c.large_argb;
}

}  // namespace

int ev_live_room_objects_oam(kestrin_enhanced_view *view, uint8_t oam_out[160],
                             kestrin_sprite_tag tags_out[kestrin_capture_objects], uint32_t *count_out) {
  // Entries that are not copied stay zero, and a sprite with Y 0 lies off the screen, so they draw
  // nothing.
  std::memset(oam_out, 0, 160);
  *count_out = 0;
  const uint8_t *oam = nullptr;
  kestrin_sprite_tag tags[kestrin_capture_objects];
  const uint32_t count = live_tags(view, &oam, tags);
  bool kept = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!room_object(view, tags[i])) continue;
    tags_out[(*count_out)++] = tags[i];
    // Sprites keep their OAM index, so the tags' first and count still fit the reduced OAM. A tag
    // with first 38 and count 4 copies entries 38 and 39 and stops at 40, the end of the 160
    // bytes.
    for (uint32_t n = tags[i].first; n < uint32_t{tags[i].first} + tags[i].count && n < oam_entries; ++n) {
      std::memcpy(oam_out + 4 * n, oam + 4 * n, 4);
      kept = true;
    }
  }
  return kept ? 1 : 0;
}

int ev_live_entry_is_room_object(kestrin_enhanced_view *view, uint32_t entry) {
  const uint8_t *oam = nullptr;
  kestrin_sprite_tag tags[kestrin_capture_objects];
  const uint32_t count = live_tags(view, &oam, tags);
  for (uint32_t i = 0; i < count; ++i) {
    // The first tag whose run covers the entry decides; later tags are not looked at.
    if (entry >= tags[i].first && entry < uint32_t{tags[i].first} + tags[i].count) {
      return room_object(view, tags[i]) ? 1 : 0;
    }
  }
  return 0;
}

void ev_capture_source_terrain(kestrin_enhanced_view *view) {
  const kestrin_enhanced_observation &o = view->observation;
  kestrin_enhanced_view_capture &c = view->capture;
  // Leaving before c.valid is cleared is what lets a capture made at rest survive into the scroll
  // that needs it.
  if (o.not_at_rest || o.follows_scroll) return;
  if (keeps_left_room(view)) return;
  // Cleared before the attempt, so that a refusal or failure below leaves no capture that looks
  // usable.
  c.valid = 0;
  if (!may_capture(view) || !take_capture(view)) return;
  c.render_pending = 1;
  c.valid = 1;
  c.group = view->observer.group;
  c.room = view->observer.room;
  c.x = o.scroll_x;
  c.y = o.scroll_y;
  c.epoch = o.epoch;
  c.colours = view->colours_built_for;
}

kestrin_rgb555_rows ev_source_area(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_capture &c = view->capture;
  // The flag stays set while the scroll has no kept capture, so a later call can still render.
  // Until then the rows returned are those of the last rendering.
  if (c.render_pending && view->scroll.kept.kept) {
    c.render_pending = 0;
    const kestrin_scroll_kept_capture &k = view->scroll.kept;
    const kestrin_ppu_snapshot s = identity_snapshot(view, k.vram, c.oam, k.palettes, c.obj_palettes, c.registers);
    kestrin_ppu_render_wide_lines(&s, c.source_rows, kestrin_source_width, kestrin_capture_band_first,
                                  kestrin_ppu_height);
  }
  return {c.source_rows + kestrin_source_width * kestrin_capture_band_first, kestrin_source_width,
          kestrin_source_height};
}

int ev_source_is_scroll_source(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_view_capture &c = view->capture;
  const kestrin_enhanced_observer &ob = view->observer;
  if (!c.valid || c.colours != view->colours_built_for || c.epoch != view->observation.epoch || c.group != ob.group)
    return 0;
  // During a transition the observer's room is still the one being left; after it, the map's
  // left_room names that room.
  if (view->observation.in_transition) return c.room == ob.room ? 1 : 0;
  return view->map.left_hold && c.room == view->map.left_room ? 1 : 0;
}

int ev_render_large_room(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_capture &c = view->capture;
  // Cleared first, so an early return leaves large_argb marked as not ready.
  c.large_ready = 0;
  const uint8_t *registers = shadow_registers(view);
  if (!registers || !view->colours) return 0;
  ev_refresh_colours(view);
  const uint8_t *vram = kestrin_guest_vram(view->guest, 0);
  const uint8_t *oam = kestrin_guest_oam(view->guest);
  const uint8_t *bg = kestrin_guest_bg_palettes(view->guest);
  const uint8_t *obj = kestrin_guest_obj_palettes(view->guest);
  if (!vram || !oam || !bg || !obj) return 0;
  const kestrin_enhanced_observation &o = view->observation;
  kestrin_ppu_line line = line_of(registers);
  line.lcdc = static_cast<uint8_t>((line.lcdc & ~kestrin_lcdc_objects) | kestrin_lcdc_display);
  line.scy = static_cast<uint8_t>(line.scy - o.camera_y);
  line.scx = static_cast<uint8_t>(line.scx - o.camera_x);
  kestrin_ppu_snapshot s = identity_snapshot(view, vram, oam, bg, obj, line);
  // Rows 0-127 from screen lines 16-143; rows 128-175 from lines 16-63 with the background 128 lines further on.
  constexpr uint32_t first = kestrin_capture_band_first, pass = kestrin_ppu_height - first;
  kestrin_ppu_render_wide_lines(&s, c.large_rows, kestrin_large_width, first, kestrin_ppu_height);
  for (kestrin_ppu_line &l : s.lines) l.scy = static_cast<uint8_t>(l.scy - pass);
  kestrin_ppu_render_wide_lines(&s, c.large_rows + kestrin_large_width * pass, kestrin_large_width, first,
                                first + kestrin_large_height - pass);
  // The first 16 rows of large_rows are skipped because the renderer's line n lands on row n.
  const uint32_t *rows = c.large_rows + kestrin_large_width * first;
  for (uint32_t i = 0; i < kestrin_large_width * kestrin_large_height; ++i)
    c.large_argb[i] = view->colours[rows[i] & 0x7FFF];
  c.large_ready = 1;
  return 1;
}

void ev_place_large_room(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_capture &c = view->capture;
  const kestrin_enhanced_observer &ob = view->observer;
  const kestrin_enhanced_observation &o = view->observation;
  const bool dungeon = (ob.group & 4) != 0, transition = o.in_transition != 0;
  // True in the first call after a dungeon transition frame, provided the room serial has not
  // changed in between.
  const bool after_transition = c.transition_last && c.transition_serial == o.epoch;
  // Both marks are updated before the return for other groups, so a frame elsewhere breaks the
  // link to an older transition.
  c.transition_last = dungeon && transition ? 1 : 0;
  c.transition_serial = o.epoch;
  if (!dungeon) return;
  bool render = !transition;
  // This must come before the live rendering below, which would overwrite the held picture of the
  // room just left.
  if (c.held.present && (c.held.group != ob.group || c.held.room != ob.room)) {
    keep_picture(c.stored, c.held);
    c.stored.present = 1;
    c.held.present = 0;
  } else if (c.held.present && transition && current(view, c.held)) {
    append_large(view, c.held.x, c.held.y, c.held.pixels);
  }
  if (render) {
    const uint32_t *pixels = live_large_pixels(view, after_transition);
    if (pixels) append_large(view, o.room_x, o.room_y, pixels);
  }
  // A stored picture whose serial or colours no longer match stays in the record but is not drawn.
  if (c.stored.present && current(view, c.stored)) append_large(view, c.stored.x, c.stored.y, c.stored.pixels);
}

// With nothing held, the next change of room has no picture to move into the stored one; an
// existing stored picture is kept.
void ev_large_room_framed(kestrin_enhanced_view *view) { view->capture.held.present = 0; }

// Clearing the flags is enough, since the pixel buffers are not used without them. The scroll's
// kept capture goes too, or ev_source_area could render from the VRAM of the state before the
// load.
void ev_capture_forget(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_capture &c = view->capture;
  c.valid = c.render_pending = c.large_ready = 0;
  c.held.present = c.stored.present = 0;
  c.transition_last = 0;
  view->scroll.kept.kept = 0;
}
