// Hand-off objects: pairing, the hand-off's arming by the room load, the appearing fade with its records and
// counts, the kept left image and the vanishing fade.
#include "view/view_handoff.h"

#include "guest/guest.h"
#include "guest/profile.h"
#include "view/view.h"
#include "view/view_capture.h"
#include "view/view_map.h"
#include "view/view_scroll.h"
#include "view/view_tiles.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t screen_scroll = 8;  // the game's scroll mode (low 7 bits) while it scrolls to the next room
constexpr uint32_t max_sprites = 40;
constexpr uint8_t blurb_id = 0xE0;  // the area name: drawn fixed to the view, never faded
constexpr int32_t screen_width = 160, screen_height = 128;
constexpr uint32_t band_row = 16;  // the surface's first world row, and the screen line of the world's first

// An object the game runs in the ordinary way: bits 0-1 of its first byte equal 1.
bool ordinary(uint8_t in_use) { return (in_use & 3) == 1; }

// Compares the identity bytes noted at load, not the current `identity`, so the first three bytes
// of the latter may change without breaking a pairing.
bool same_kind(const kestrin_object_snapshot &a, const kestrin_object_snapshot &b) {
  return a.object_class == b.object_class && std::memcmp(a.identity_at_load, b.identity_at_load, 3) == 0;
}

// Counts are cut to the size of the array they belong to before they bound a loop or a copy.
uint32_t bounded(uint32_t count, uint32_t most) { return std::min(count, most); }

// A tag of the frame drawn by the object's own drawing (not the shadow routine).
bool drawn_by_object(const kestrin_sprite_tag *tags, uint32_t count, uint8_t object_class, uint8_t slot) {
  const kestrin_sprite_tag *end = tags + bounded(count, kestrin_sprites_max_tags);
  return std::any_of(tags, end, [&](const kestrin_sprite_tag &t) {
    return !t.shadow && t.object_class == object_class && t.slot == slot;
  });
}

const kestrin_object_snapshot *find_object(const kestrin_object_snapshot *objects, uint32_t count, uint8_t object_class,
                                           uint8_t slot) {
  for (uint32_t i = 0; i < count; ++i) {
    if (objects[i].object_class == object_class && objects[i].slot == slot) return &objects[i];
  }
  return nullptr;
}

// The entry's captured objects that count as shown (numbered, not placed at random, with a tag of their own in
// the capture frame) and that no candidate pairs with.
uint32_t unpaired(const kestrin_enhanced_entry *entry, const kestrin_object_snapshot *candidates, uint32_t count) {
  // The flags in `paired` run parallel to entry->objects, so the distance of a found pair from the
  // array's start is its index there.
  const uint32_t captured = bounded(entry->object_count, kestrin_ghost_max_objects);
  bool paired[kestrin_ghost_max_objects] = {};
  for (uint32_t i = 0; i < count; ++i) {
    // Each candidate is ranked among the candidates given here, so the choice of list decides
    // which captured object it pairs with.
    if (const kestrin_object_snapshot *pair = paired_shown(entry, &candidates[i], candidates, count)) {
      paired[pair - entry->objects] = true;
    }
  }
  uint32_t orphans = 0;
  for (uint32_t i = 0; i < captured; ++i) {
    const kestrin_object_snapshot &c = entry->objects[i];
    if (c.creation && !c.randomly_placed && drawn_by_object(entry->tags, entry->tag_count, c.object_class, c.slot) &&
        !paired[i]) {
      ++orphans;
    }
  }
  return orphans;
}

// Each colour channel (a x (256 - w) + b x w) >> 8, w from 0 to 256; the alpha of `alpha`.
uint32_t mix(uint32_t a, uint32_t b, uint32_t w, uint32_t alpha) {
  // Weight 0 gives `a` and weight 256 gives `b` exactly. With a = 0, b = 200 and w = 16 a channel
  // becomes 3200 >> 8 = 12. The largest sum, 255 x 256, stays well within 32 bits.
  uint32_t out = alpha & 0xFF000000u;
  for (uint32_t shift : {0u, 8u, 16u}) {
    const uint32_t c = ((a >> shift & 0xFF) * (256 - w) + (b >> shift & 0xFF) * w) >> 8;
    out |= c << shift;
  }
  return out;
}

// No left image: its patched copy is out of date with it.
void let_go_of_kept(kestrin_enhanced_view *view) {
  kestrin_kept_left_image &k = view->handoff.kept;
  k.valid = 0;
  // The serial moves on both when an image is kept and when it is let go, so a number noted
  // earlier no longer matches.
  ++k.serial;
  ev_scroll_capture_outdated(view, 1);
}

// The surface pixel of the world band at band column and row, or none outside it.
uint32_t *band_pixel(kestrin_enhanced_view *view, int64_t column, int64_t row) {
  // Column and row are 64-bit so that callers can subtract the band's position from a world
  // position without overflow. With a width of 256, column 5 of row 0 is pixel 16 x 256 + 5 =
  // 4101.
  if (column < 0 || row < 0 || column >= view->width || row >= view->band_height) return nullptr;
  return &view->surface[static_cast<size_t>(row + band_row) * view->width + static_cast<size_t>(column)];
}

// A negative colours_built_for means that no table has been built yet, and the callers pass the
// null on.
const uint32_t *colour_table(const kestrin_enhanced_view *view) {
  return view->colours_built_for >= 0 ? view->colours.get() : nullptr;
}

uint32_t sprite_height(uint8_t lcdc) { return lcdc & kestrin_lcdc_tall ? 16 : 8; }

// ---- Room entry.

void room_load(kestrin_enhanced_view *view) {
  // Everything noted about the previous room's objects goes here, since the same class and slot
  // can hold another object in the new room.
  kestrin_enhanced_view_handoff &h = view->handoff;
  std::memset(h.seen, 0, sizeof h.seen);
  std::memset(h.seen_frame, 0, sizeof h.seen_frame);
  h.ready = 0;
  h.normal_seen = h.normal_frame = 0;
  const kestrin_guest_table_set *t = kestrin_guest_tables(view->guest);
  // Arms the hand-off only when the room is loaded by scrolling. The top bit is masked off, so
  // 0x88 counts as 8 too; without tables or a present address it stays disarmed.
  h.armed = t && kestrin_guest_present(t->scroll_mode) &&
                    (kestrin_guest_read8(view->guest, t->scroll_mode) & 0x7F) == screen_scroll
                ? 1
                : 0;
  // Records that never closed are counted before record_count is cleared, as afterwards nothing
  // would lead to them.
  for (uint32_t i = 0; i < h.record_count; ++i) {
    if (!h.records[i].done) ++h.counters.open;
  }
  h.record_count = 0;
  // The records cannot be made yet: they need the entered room's number and a live frame, so
  // ev_fade_appearing builds them later.
  h.build_pending = h.armed;
}

void room_loaded(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  if (!h.armed) return;
  const kestrin_guest_table_set *t = kestrin_guest_tables(view->guest);
  // The group and room are read at this event and `ready` is set after them, so ev_fade_appearing
  // does not look up an entry by the numbers of an earlier hand-off.
  h.entered_group = t ? kestrin_guest_read8(view->guest, t->active_group) : 0;
  h.entered_room = t ? kestrin_guest_read8(view->guest, t->active_room) : 0;
  h.ready = 1;
}

// ---- Appearing.

// The live frame's inputs of one appearing step; ok only when all of them could be had.
struct live_frame {
  // Pointers borrowed from the guest for one step. `registers` covers six bytes from the LCDC
  // copy, of which render_without uses bytes 0, 3 and 4.
  const uint8_t *oam, *io, *vram, *bg, *obj, *registers;
  kestrin_object_snapshot objects[kestrin_objects_records];
  uint32_t count;
  bool ok;
};

void read_live(kestrin_enhanced_view *view, live_frame &f) {
  kestrin_guest *g = view->guest;
  const kestrin_guest_table_set *t = kestrin_guest_tables(g);
  f.oam = kestrin_guest_oam(g);
  f.io = kestrin_guest_io(g);
  f.obj = kestrin_guest_obj_palettes(g);
  f.vram = kestrin_guest_vram(g, 0);
  f.registers = t ? kestrin_guest_ptr(g, t->lcdc_copy, 6) : nullptr;
  f.bg = kestrin_guest_bg_palettes(g);
  // The pointer tests come before the read of LCDC at io[0x40]. With objects switched off there is
  // no sprite to fade, so the step is given up as well.
  f.ok = f.oam && f.io && (f.io[0x40] & kestrin_lcdc_objects) && f.obj && f.vram && f.registers && f.bg;
  f.count = f.ok ? kestrin_objects_snapshot(view->live_objects, f.objects, kestrin_objects_records) : 0;
}

// Null when the entered room has no drawable entry. paired_shown then finds no pair, so every
// ordinary live object with sprites counts as new and fades in.
kestrin_enhanced_entry *entered_entry(kestrin_enhanced_view *view) {
  const kestrin_enhanced_view_handoff &h = view->handoff;
  kestrin_enhanced_entry *entry = ev_find_entry(view, h.entered_group, h.entered_room);
  return ev_entry_drawable(view, entry) ? entry : nullptr;
}

// The hand-off's end, 16 frames into normal play: the captured objects shown with no live counterpart.
void end_handoff(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  // Disarmed before the entry is looked up, so the hand-off ends once even when there is no entry
  // to count orphans against.
  h.armed = 0;
  const kestrin_enhanced_entry *entry = entered_entry(view);
  if (!entry) return;
  kestrin_object_snapshot all[kestrin_objects_records], live[kestrin_objects_records];
  const uint32_t count = kestrin_objects_snapshot(view->live_objects, all, kestrin_objects_records);
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (ordinary(all[i].in_use)) live[n++] = all[i];
  }
  h.counters.orphans += unpaired(entry, live, n);
}

// The box of the pair's visible sprites in the entry's capture frame, in world pixels; false when none shows.
bool pair_box(const kestrin_enhanced_entry *entry, const kestrin_object_snapshot &pair, kestrin_handoff_record &r) {
  // The sprite height comes from the LCDC value stored with the entry, not from the live one,
  // because the box describes the capture frame.
  const uint32_t height = sprite_height(entry->registers[0]);
  int32_t left = INT32_MAX, upper = INT32_MAX, right = INT32_MIN, lower = INT32_MIN;
  const uint32_t tags = bounded(entry->tag_count, kestrin_sprites_max_tags);
  for (uint32_t k = 0; k < tags; ++k) {
    const kestrin_sprite_tag &tag = entry->tags[k];
    if (tag.object_class != pair.object_class || tag.slot != pair.slot) continue;
    // A tag names a run of consecutive OAM entries. The bound of 40 keeps the reads within the 160
    // bytes of OAM.
    for (uint32_t i = tag.first; i < uint32_t{tag.first} + tag.count && i < max_sprites; ++i) {
      const int32_t y = entry->oam[4 * i], x = entry->oam[4 * i + 1];
      // OAM positions are offset by 8 columns and 16 lines, so these values lie off the screen.
      // The 32 taken from y below is that offset plus the 16 lines above the world. With y = 48, x
      // = 40 and height 16 the box is 32 to 40 across and 16 to 32 down.
      if (y == 0 || y >= 160 || x < 1 || x > 167) continue;
      left = std::min(left, x - 8);
      upper = std::min(upper, y - 32);
      right = std::max(right, x);
      lower = std::max(lower, y - 32 + static_cast<int32_t>(height));
    }
  }
  if (left == INT32_MAX) return false;
  // The low four bits of the room number are its column on the map and the high four its row. Room
  // 0x23 starts at x = 3 x 160 = 480 and y = 2 x 128 = 256.
  const int32_t origin_x = (entry->room & 15) * screen_width, origin_y = (entry->room >> 4) * screen_height;
  r.left = left + origin_x;
  r.upper = upper + origin_y;
  r.right = right + origin_x;
  r.lower = lower + origin_y;
  return true;
}

void build_records(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, const live_frame &f) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  for (uint32_t i = 0; i < f.count && h.record_count < kestrin_handoff_max_records; ++i) {
    const kestrin_object_snapshot &object = f.objects[i];
    if (!ordinary(object.in_use)) continue;
    const kestrin_object_snapshot *pair = paired_shown(entry, &object, f.objects, f.count);
    if (!pair) continue;
    kestrin_handoff_record &r = h.records[h.record_count];
    // Written in place before record_count goes up, so a pair without a visible box leaves the
    // place free for the next object.
    r = kestrin_handoff_record{object.object_class, object.slot, 0, *pair, 0, 0, 0, 0};
    if (!pair_box(entry, *pair, r)) continue;
    ++h.record_count;
    ++h.counters.made;
  }
}

// Each open record: a paired object hidden on the game's screen counts and stays open; one shown (counted when
// it is not where the picture drew it) or gone closes.
void follow_records(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  const kestrin_enhanced_observation &o = view->observation;
  for (uint32_t i = 0; i < h.record_count; ++i) {
    kestrin_handoff_record &r = h.records[i];
    if (r.done) continue;
    const uint8_t *object = kestrin_guest_object(view->guest, r.slot, r.object_class);
    // An object that is gone or no longer ordinary closes its record without touching a counter.
    if (!object || !ordinary(object[0])) {
      r.done = 1;
      continue;
    }
    const bool visible = (object[0x1A] & 0x80) != 0;
    // An object also counts as hidden while its byte 4 is 0 although the captured one had a
    // nonzero identity[3].
    if (!visible || (object[4] == 0 && r.pair.identity[3] != 0)) {
      // Counted only while the pair's box overlaps the 160 by 128 live screen, and once for every
      // frame, so `hidden` adds up frames rather than objects.
      if (r.left < o.scroll_x + screen_width && o.scroll_x < r.right && r.upper < o.scroll_y + screen_height &&
          o.scroll_y < r.lower) {
        ++h.counters.hidden;
      }
      continue;
    }
    // Laid out like the object's bytes 0x0A to 0x0D: y low byte, y high byte, x fraction, x. A
    // drawn_y of 0x4880 gives 0x80, 0x48. A difference in the fraction alone therefore counts as
    // moved.
    const uint8_t drawn[4] = {static_cast<uint8_t>(r.pair.drawn_y), static_cast<uint8_t>(r.pair.drawn_y >> 8),
                              r.pair.drawn_x_fraction, r.pair.drawn_x};
    if (std::memcmp(object + 0x0A, drawn, sizeof drawn) != 0) ++h.counters.moved;
    r.done = 1;
  }
}

struct fading_sprite {
  uint8_t index;
  uint32_t weight;  // 16 x the object's step
};

// The sprites of live objects the picture did not show, within their first 15 frames; their count.
uint32_t fading_sprites(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, const live_frame &f,
                        fading_sprite *out) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  kestrin_sprite_tag tags[kestrin_sprites_max_tags];
  const uint32_t tag_count = kestrin_sprites_tags_for_oam(view->live_sprites, f.oam, tags, kestrin_sprites_max_tags);
  uint32_t n = 0;
  for (uint32_t k = 0; k < tag_count; ++k) {
    const kestrin_sprite_tag &tag = tags[k];
    // Class and slot index `seen` and `seen_frame` below, so tags outside classes 1 to 3 and slots
    // 0 to 15 are passed over.
    if (tag.object_class < 1 || tag.object_class > 3 || tag.slot > 15) continue;
    const kestrin_object_snapshot *object = find_object(f.objects, f.count, tag.object_class, tag.slot);
    // Objects with a pair were already shown in the neighbour picture, and fading them in would
    // make them blink.
    if (!object || !ordinary(object->in_use) || paired_shown(entry, object, f.objects, f.count)) continue;
    // The first sighting fixes the start of the fade until the next room load or
    // ev_handoff_forget, so an object that drops out for some frames does not start again.
    if (!h.seen[tag.object_class][tag.slot]) {
      h.seen[tag.object_class][tag.slot] = 1;
      h.seen_frame[tag.object_class][tag.slot] = view->frame;
      ++h.counters.appear_objects;
    }
    // The first frame is step 1 with weight 16, the third step 3 with weight 48, the fifteenth
    // step 15 with weight 240; from step 16 on the object is left as the game draws it.
    const uint32_t step = view->frame - h.seen_frame[tag.object_class][tag.slot] + 1;
    if (step >= kestrin_handoff_fade_frames) continue;
    for (uint32_t i = tag.first; i < uint32_t{tag.first} + tag.count && i < max_sprites && n < max_sprites; ++i) {
      out[n++] = {static_cast<uint8_t>(i), 16 * step};
    }
  }
  return n;
}

// The live frame rendered again without the fading sprites, as the game's screen shows it.
void render_without(kestrin_enhanced_view *view, const live_frame &f, const fading_sprite *sprites, uint32_t count) {
  uint8_t oam[160];
  std::memcpy(oam, f.oam, sizeof oam);
  // A y of 0 puts the sprite off the screen while every other entry keeps its index, so the order
  // of priority among the remaining sprites does not change. Only the copy is altered.
  for (uint32_t i = 0; i < count; ++i) oam[4 * sprites[i].index] = 0;
  const kestrin_enhanced_observation &o = view->observation;
  kestrin_ppu_snapshot snapshot{f.vram, oam, f.bg, f.obj, colour_table(view), {}};
  const kestrin_ppu_line line{static_cast<uint8_t>(f.registers[0] | kestrin_lcdc_display),
                              static_cast<uint8_t>(o.camera_y + o.screen_offset_y - 16),
                              static_cast<uint8_t>(o.camera_x + o.screen_offset_x), f.registers[3], f.registers[4]};
  // Every line gets the same registers, so changes the game makes partway down the screen do not
  // appear in this render.
  std::fill(std::begin(snapshot.lines), std::end(snapshot.lines), line);
  kestrin_ppu_render(&snapshot, view->handoff.render);
}

void blend_appearing(kestrin_enhanced_view *view, const live_frame &f, const fading_sprite *sprites, uint32_t count,
                     int32_t band_x, int32_t band_y) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  const kestrin_enhanced_observation &o = view->observation;
  const auto height = static_cast<int32_t>(sprite_height(f.io[0x40]));
  // Marks screen pixels already mixed. Where fading sprites overlap, the first in the list sets
  // the weight, and no pixel is mixed twice.
  std::memset(h.blended, 0, sizeof h.blended);
  for (uint32_t s = 0; s < count; ++s) {
    const int32_t sx = f.oam[4 * sprites[s].index + 1] - 8, sy = f.oam[4 * sprites[s].index] - 32;
    for (int32_t y = std::max(sy, 0); y < std::min(sy + height, screen_height); ++y) {
      for (int32_t x = std::max(sx, 0); x < std::min(sx + 8, screen_width); ++x) {
        uint8_t &done = h.blended[y * screen_width + x];
        uint32_t *p = band_pixel(view, int64_t{o.scroll_x} + x - band_x, int64_t{o.scroll_y} + y - band_y);
        if (done || !p) continue;
        done = 1;
        const uint32_t r = h.render[(y + band_row) * kestrin_ppu_width + static_cast<uint32_t>(x)];
        // The surface holds the frame with the sprite and `r` the one without it, so a rising
        // weight brings the sprite in. Equal pixels show nothing of the sprite and need no mixing.
        if (*p != r) *p = mix(r, *p, sprites[s].weight, *p);
      }
    }
  }
}

}  // namespace

void ev_objects_event(kestrin_enhanced_view *view, const kestrin_guest_event *event) {
  kestrin_sprites_event(view->live_sprites, event);
  kestrin_objects_event(view->live_objects, event);
  ev_poses_event(view, event);
  // The sprite and object trackers and the poses take the event first; the hand-off's own state
  // follows.
  if (event->type == kestrin_guest_event_room_load) {
    room_load(view);
  } else if (event->type == kestrin_guest_event_room_loaded) {
    room_loaded(view);
  }
}

// Pairs by order of creation, not by slot or position. If the live objects of one kind have
// creation numbers 3, 7 and 9, the one with 7 has rank 1 and takes the second captured object of
// that kind. `live_objects` has to hold all candidates, or the ranks shift.
const kestrin_object_snapshot *paired_shown(const kestrin_enhanced_entry *entry, const kestrin_object_snapshot *object,
                                            const kestrin_object_snapshot *live_objects, uint32_t count) {
  if (!entry || !object || object->creation == 0 || object->randomly_placed) return nullptr;
  uint32_t rank = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const kestrin_object_snapshot &other = live_objects[i];
    if (same_kind(other, *object) && other.creation != 0 && other.creation < object->creation) ++rank;
  }
  const uint32_t captured = bounded(entry->object_count, kestrin_ghost_max_objects);
  const kestrin_object_snapshot *pair = nullptr;
  for (uint32_t i = 0, seen = 0; i < captured && !pair; ++i) {
    const kestrin_object_snapshot &c = entry->objects[i];
    if (c.creation == 0 || !same_kind(c, *object)) continue;
    // The rank is matched to the captured objects' order in the array, with unnumbered ones
    // skipped.
    if (seen++ == rank) pair = &c;
  }
  // Random placement is tested only after ranking, so a randomly placed object still uses up its
  // rank and the objects after it keep theirs.
  if (!pair || pair->randomly_placed || entry->tag_count == 0) return nullptr;
  return drawn_by_object(entry->tags, entry->tag_count, pair->object_class, pair->slot) ? pair : nullptr;
}

void ev_fade_appearing(kestrin_enhanced_view *view, int32_t band_x, int32_t band_y) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  // `armed` alone is not enough: between the two room events the entered room is not known yet.
  if (!view->neighbour_objects || !h.armed || !h.ready || !view->live_objects || !view->live_sprites) return;
  if (!view->observation.not_at_rest) {
    // A flag of its own marks the start of normal play, so that frame number 0 is valid as a
    // start.
    if (!h.normal_seen) {
      h.normal_seen = 1;
      h.normal_frame = view->frame;
    }
    if (view->frame - h.normal_frame > kestrin_handoff_fade_frames) {
      end_handoff(view);
      return;
    }
  }
  live_frame f;
  read_live(view, f);
  if (!f.ok) return;
  const kestrin_enhanced_entry *entry = entered_entry(view);
  // build_pending stays set while the room has no drawable entry, so the records are made on the
  // first later frame that has one.
  if (h.build_pending && entry) {
    build_records(view, entry, f);
    h.build_pending = 0;
  }
  // Runs even when no sprite is fading, because the records follow paired objects and the fade
  // deals with the unpaired ones.
  follow_records(view);
  fading_sprite sprites[max_sprites];
  const uint32_t count = fading_sprites(view, entry, f, sprites);
  // Without fading sprites the second render of the frame is saved.
  if (count == 0) return;
  ++h.counters.appear_frames;
  render_without(view, f, sprites, count);
  blend_appearing(view, f, sprites, count, band_x, band_y);
}

void ev_keep_left_image_of(kestrin_enhanced_view *view, const kestrin_handoff_source *source, int32_t band_x,
                           int32_t band_y) {
  const kestrin_enhanced_observation &o = view->observation;
  // While the view follows the scroll nothing is taken over, and an image kept earlier stays as it
  // is.
  if (!source || o.follows_scroll) return;
  kestrin_enhanced_view_handoff &h = view->handoff;
  kestrin_kept_left_image &k = h.kept;
  // Everything behind the source's pointers is copied, so the kept image does not depend on the
  // capture buffers, which may be filled again.
  std::memcpy(k.rgb555, source->rgb555, sizeof k.rgb555);
  k.group = source->group;
  k.room = source->room;
  k.x = source->x;
  k.y = source->y;
  k.epoch = source->epoch;
  k.colour_generation = source->colour_generation;
  std::memcpy(k.vram, source->vram, sizeof k.vram);
  std::memcpy(k.bg_palettes, source->bg_palettes, sizeof k.bg_palettes);
  std::memcpy(k.obj_palettes, source->obj_palettes, sizeof k.obj_palettes);
  k.registers = source->registers;
  std::memcpy(k.oam, source->oam, sizeof k.oam);
  k.tag_count = bounded(source->tag_count, kestrin_sprites_max_tags);
  std::copy_n(source->tags, k.tag_count, k.tags);
  k.object_count = bounded(source->object_count, kestrin_objects_records);
  std::copy_n(source->objects, k.object_count, k.objects);
  k.animation_known = source->animation_known;
  k.animation_group = source->animation_group;
  k.animation_index = source->animation_index;
  // Set once all the fields are filled; the new serial and the outdated mark then tell users of
  // the old image that it has been replaced.
  k.valid = 1;
  ++k.serial;
  ev_scroll_capture_outdated(view, 1);
  // A running fade belongs to the image just overwritten, so it stops. A new one starts only
  // during a transition, and only when the image has the live epoch and lies exactly at the live
  // scroll position.
  h.vanish_active = 0;
  if (o.in_transition && k.epoch == o.epoch && k.x == o.scroll_x && k.y == o.scroll_y)
    start_vanish(view, band_x, band_y);
}

void ev_keep_left_image(kestrin_enhanced_view *view, int32_t band_x, int32_t band_y) {
  const kestrin_enhanced_view_capture &c = view->capture;
  const kestrin_scroll_kept_capture &scroll = view->scroll.kept;
  // Both captures are needed: video memory and background palettes come from the scroll's kept
  // capture, while the place, registers, OAM, tags and objects come from the view's own.
  if (!view->neighbour_objects || !c.valid || !scroll.kept) return;
  const kestrin_rgb555_rows area = ev_source_area(view);
  if (!area.words) return;
  kestrin_handoff_source source{.rgb555 = area.words,
                                .group = c.group,
                                .room = c.room,
                                .x = c.x,
                                .y = c.y,
                                .epoch = c.epoch,
                                .colour_generation = c.colours,
                                .vram = scroll.vram,
                                .bg_palettes = scroll.palettes,
                                .obj_palettes = c.obj_palettes,
                                .registers = c.registers,
                                .oam = c.oam,
                                .tags = c.tags,
                                .tag_count = c.tag_count,
                                .objects = c.objects,
                                .object_count = c.object_count,
                                .animation_known = 0,
                                .animation_group = 0,
                                .animation_index = 0};
  // Fills in the three animation fields that were set to 0 above, so it has to run before the
  // source is copied.
  ev_live_animation_identity(view, &source.animation_known, &source.animation_group, &source.animation_index);
  ev_keep_left_image_of(view, &source, band_x, band_y);
}

void ev_drop_left_image(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y, int32_t margin) {
  const kestrin_kept_left_image &k = view->handoff.kept;
  if (!k.valid) return;
  const kestrin_enhanced_observation &o = view->observation;
  // The image goes for any of three reasons: the player is at rest in that very room again, it no
  // longer meets the shown area with the margin, or its epoch or colours no longer match or the
  // view is off the map.
  const bool back = !o.not_at_rest && view->observer.group == k.group && view->observer.room == k.room;
  const bool gone = !ev_shown_meets(view, camera_x, camera_y, k.x, k.y, screen_width, screen_height, margin);
  const bool other = o.epoch != k.epoch || view->colours_built_for != k.colour_generation || !ev_on_map(view);
  if (back || gone || other) let_go_of_kept(view);
}

void start_vanish(kestrin_enhanced_view *view, int32_t band_x, int32_t band_y) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  const kestrin_kept_left_image &k = h.kept;
  kestrin_enhanced_entry *entry = ev_find_entry(view, k.group, k.room);
  // Without a drawable entry no object has a pair, so all of them except the area name are treated
  // as vanishing.
  if (!ev_entry_drawable(view, entry)) entry = nullptr;
  const auto height = static_cast<int32_t>(sprite_height(k.registers.lcdc));
  uint8_t oam[160];
  std::memcpy(oam, k.oam, sizeof oam);
  uint32_t meeting = 0;
  for (uint32_t t = 0; t < k.tag_count; ++t) {
    const kestrin_sprite_tag &tag = k.tags[t];
    const kestrin_object_snapshot *object = find_object(k.objects, k.object_count, tag.object_class, tag.slot);
    // Sprites skipped here stay in the OAM copy. They appear in both pictures compared below,
    // cancel out and do not fade.
    if (!object || (object->object_class == 1 && object->identity[0] == blurb_id)) continue;
    const kestrin_object_snapshot *pair = paired_shown(entry, object, k.objects, k.object_count);
    // The neighbour picture already shows this object at the same whole pixel, so nothing visibly
    // disappears. The high byte of drawn_y is the whole row; fractions are ignored.
    if (pair && (pair->drawn_y >> 8) == object->position[1] && pair->drawn_x == object->position[3]) continue;
    int32_t left = INT32_MAX, upper = INT32_MAX, right = INT32_MIN, lower = INT32_MIN;
    for (uint32_t i = tag.first; i < uint32_t{tag.first} + tag.count && i < max_sprites; ++i) {
      const int32_t y = oam[4 * i], x = oam[4 * i + 1];
      // Skips sprites that are off the screen, including entries an earlier tag has already
      // cleared in this copy.
      if (y == 0) continue;
      left = std::min(left, x - 8);
      upper = std::min(upper, y - 32);
      right = std::max(right, x);
      lower = std::max(lower, y - 32 + height);
      oam[4 * i] = 0;
    }
    // Only boxes that meet the shown area count. Sprites outside it are still taken out of the
    // copy, but on their own they do not start a fade.
    if (left != INT32_MAX &&
        ev_shown_meets(view, band_x, band_y, k.x + left, k.y + upper, right - left, lower - upper, 0)) {
      ++meeting;
    }
  }
  if (meeting == 0) return;
  // Rendered with the identity table instead of the view's colours, so that the result can be
  // compared directly with the kept rgb555 words.
  kestrin_ppu_snapshot snapshot{k.vram, oam, k.bg_palettes, k.obj_palettes, view->identity.get(), {}};
  std::fill(std::begin(snapshot.lines), std::end(snapshot.lines), k.registers);
  kestrin_ppu_render_wide_lines(&snapshot, h.render, kestrin_ppu_width, band_row, kestrin_ppu_height);
  for (uint32_t i = 0; i < kestrin_handoff_room_pixels; ++i) {
    const uint32_t without = h.render[band_row * kestrin_ppu_width + i];
    // Where the pictures with and without the sprites differ, a vanishing sprite was visible and
    // its colour is kept; everywhere else the marker tells the fade to leave the pixel alone.
    h.vanish[i] = k.rgb555[i] != without ? k.rgb555[i] : kestrin_handoff_marker;
  }
  h.vanish_active = 1;
  // 0 means that the fade has not begun to run down; ev_fade_vanishing sets the frame once the
  // transition is over.
  h.vanish_start = 0;
  h.vanish_x = k.x;
  h.vanish_y = k.y;
  h.vanish_epoch = k.epoch;
  h.counters.vanish_boxes += meeting;
}

void ev_fade_vanishing(kestrin_enhanced_view *view, int32_t band_x, int32_t band_y) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  const kestrin_enhanced_observation &o = view->observation;
  if (!h.vanish_active) return;
  // After a change of epoch the stored world position no longer applies, so the fade is dropped at
  // once.
  if (o.epoch != h.vanish_epoch) {
    h.vanish_active = 0;
    return;
  }
  // Throughout the transition the weight stays at 256, which draws the vanishing sprites at full
  // strength.
  uint32_t weight = 256;
  if (h.vanish_start == 0 && !o.in_transition) h.vanish_start = view->frame;
  if (h.vanish_start != 0) {
    // The first frame after the transition has n = 1 and weight 15 x 16 = 240, the fifteenth n =
    // 15 and weight 16; at n = 16 the fade is over.
    const uint32_t n = view->frame + 1 - h.vanish_start;
    if (n >= kestrin_handoff_fade_frames) {
      h.vanish_active = 0;
      return;
    }
    weight = (kestrin_handoff_fade_frames - n) * 16;
  }
  const uint32_t *table = colour_table(view);
  bool drawn = false;
  for (int32_t y = 0; y < screen_height; ++y) {
    const int32_t world_y = h.vanish_y + y;
    // The live screen is left out, since the game's own picture is shown there and an old sprite
    // must not be mixed over it.
    const bool rows_live = world_y >= o.scroll_y && world_y < o.scroll_y + screen_height;
    for (int32_t x = 0; x < screen_width; ++x) {
      // Kept as a 15-bit colour and converted only when drawn, so the sprite follows the current
      // colour table and the view's current fade.
      const uint32_t v = h.vanish[y * screen_width + x];
      const int32_t world_x = h.vanish_x + x;
      if (v == kestrin_handoff_marker || (rows_live && world_x >= o.scroll_x && world_x < o.scroll_x + screen_width))
        continue;
      uint32_t *p = band_pixel(view, int64_t{world_x} - band_x, int64_t{world_y} - band_y);
      if (!p) continue;
      *p = mix(*p, kestrin_enhanced_faded_pixel(table, static_cast<uint16_t>(v & 0x7FFF), view->fade), weight, *p);
      drawn = true;
    }
  }
  // Frames drawn at full strength during the transition are not counted, nor are those in which
  // every pixel fell outside the band or on the live screen.
  if (drawn && h.vanish_start != 0) ++h.counters.vanish_frames;
}

// Unlike a room load this does not count records still open, and the counters keep their totals.
void ev_handoff_forget(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_handoff &h = view->handoff;
  h.armed = h.ready = 0;
  h.normal_seen = h.normal_frame = 0;
  h.build_pending = 0;
  std::memset(h.seen, 0, sizeof h.seen);
  std::memset(h.seen_frame, 0, sizeof h.seen_frame);
  h.record_count = 0;
  let_go_of_kept(view);
  h.vanish_active = 0;
  h.vanish_start = 0;
}

// Each output may be null and is then skipped; a null view reports zeros.
void kestrin_enhanced_view_fade_counts(const kestrin_enhanced_view *view, uint32_t *frames, uint32_t *objects) {
  if (frames) *frames = view ? view->handoff.counters.appear_frames : 0;
  if (objects) *objects = view ? view->handoff.counters.appear_objects : 0;
}

void kestrin_enhanced_view_fade_out_counts(const kestrin_enhanced_view *view, uint32_t *frames, uint32_t *boxes) {
  if (frames) *frames = view ? view->handoff.counters.vanish_frames : 0;
  if (boxes) *boxes = view ? view->handoff.counters.vanish_boxes : 0;
}

void kestrin_enhanced_view_handoff_counts(const kestrin_enhanced_view *view, uint32_t *made, uint32_t *moved,
                                          uint32_t *hidden, uint32_t *open) {
  const kestrin_enhanced_handoff_counters *c = view ? &view->handoff.counters : nullptr;
  if (made) *made = c ? c->made : 0;
  if (moved) *moved = c ? c->moved : 0;
  if (hidden) *hidden = c ? c->hidden : 0;
  if (open) *open = c ? c->open : 0;
}

uint32_t kestrin_enhanced_view_handoff_orphans(const kestrin_enhanced_view *view) {
  return view ? view->handoff.counters.orphans : 0;
}

// Returns -1 when no comparison is possible, which differs from 0, where every captured object
// that counts as shown found its counterpart.
int32_t kestrin_enhanced_view_beside_orphans(kestrin_enhanced_view *view, uint32_t side,
                                             const kestrin_ghost_result *result) {
  if (!view || !result || side > 3) return -1;
  // An index at or beyond the cache's capacity means that this side has no entry.
  const uint32_t index = view->schedule.toward[side];
  if (index >= view->cache_capacity || !view->cache.entries) return -1;
  const kestrin_enhanced_entry *entry = &view->cache.entries[index];
  // The entry must be current and of the same room as the result; otherwise the count would
  // compare unrelated sets of objects.
  if (!ev_entry_drawable(view, entry) || entry->stale_since || entry->failed || entry->group != result->group ||
      entry->room != result->room) {
    return -1;
  }
  kestrin_object_snapshot shown[kestrin_ghost_max_objects];
  uint32_t n = 0;
  for (uint32_t i = 0; i < bounded(result->object_count, kestrin_ghost_max_objects); ++i) {
    const kestrin_object_snapshot &o = result->objects[i];
    // Only objects that the result frame really drew are candidates, so a captured object whose
    // counterpart exists but is not drawn can count as an orphan.
    if (drawn_by_object(result->tags, result->tag_count, o.object_class, o.slot)) shown[n++] = o;
  }
  return static_cast<int32_t>(unpaired(entry, shown, n));
}
