/*
 * Turns a cached neighbouring room's captured sprites into a picture whose objects keep moving. On
 * delivery, each captured object's own sprites are compared with the poses of its animation, and a
 * match becomes a record holding the pose shown and the animation state. Late-capture events in
 * normal play add ticks to the view, and the advance step later spends them on the records'
 * running states. The draw call copies the captured OAM and, where a running pose has left the
 * captured one, composes a second OAM with the new sprites. The calls after drawing note which
 * poses reached the picture, and so measure waits and mismatches. The sprite starts and counts are
 * shared by the whole view and describe the last composition, so the drawn call must follow the
 * OAM call for the same entry.
 */
#include "view/view_poses.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "guest/guest.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "world/object_sprites.h"
#include "world/objects.h"
#include "world/sprites.h"

namespace {

constexpr uint8_t hidden_interaction = 0xE0;  // an interaction id the game never shows
constexpr uint32_t late_capture_done = kestrin_objects_event_late_done;
constexpr uint32_t line_buffer_width = kestrin_ppu_max_width;

// Null without a guest. tick_counts tests for that itself, while the pose helpers hand the result
// on as it is.
const kestrin_guest_table_set *tables_of(const kestrin_enhanced_view *view) {
  return view->guest ? kestrin_guest_tables(view->guest) : nullptr;
}

bool entry_valid(const kestrin_enhanced_entry *entry) { return entry && entry->in_use && entry->has_picture; }

// A tag's sprites that the hardware could show: OAM index up to 39.
uint32_t tag_end(const kestrin_sprite_tag &tag) {
  // A tag with first 38 and count 4 gives min(42, 40) = 40, so sprites 38 and 39 are looked at. A
  // first index above 39 leaves the callers' loops empty.
  return std::min<uint32_t>(uint32_t{tag.first} + tag.count, kestrin_pose_oam_entries);
}

bool tag_visible(const kestrin_sprite_tag &tag, const uint8_t *oam) {
  for (uint32_t i = tag.first; i < tag_end(tag); ++i) {
    const uint8_t y = oam[4 * i], x = oam[4 * i + 1];
    // OAM y is the screen row plus 16 and x the column plus 8, so these ranges keep sprites with a
    // part on the 160x144 screen, taking them as 16 lines tall. An 8-line sprite at y 1 to 8
    // passes too, though it lies wholly above the screen.
    if (y >= 1 && y <= 159 && x >= 1 && x <= 167) return true;
  }
  return false;
}

// A captured object the neighbour pictures show.
bool object_shown(const kestrin_object_snapshot &o) {
  return o.creation != 0 && !o.randomly_placed && !(o.object_class == 1 && o.identity[0] == hidden_interaction);
}

// The captured object a tag belongs to, or none.
const kestrin_object_snapshot *object_of(const kestrin_enhanced_entry *entry, const kestrin_sprite_tag &tag) {
  // The count is clamped to the array's size, here and in the record loops, so a larger stored
  // count cannot read past the end.
  for (uint32_t i = 0; i < entry->object_count && i < kestrin_ghost_max_objects; ++i) {
    const kestrin_object_snapshot &o = entry->objects[i];
    if (o.object_class == tag.object_class && o.slot == tag.slot) return &o;
  }
  return nullptr;
}

bool tag_shown(const kestrin_enhanced_entry *entry, const kestrin_sprite_tag &tag) {
  // A tag without a captured object counts as not shown, so its sprites are left out of neighbour
  // pictures.
  const kestrin_object_snapshot *o = object_of(entry, tag);
  return o && object_shown(*o);
}

// The record of a tag's object, or -1.
int32_t record_of(const kestrin_enhanced_entry *entry, const kestrin_sprite_tag &tag) {
  const kestrin_enhanced_entry_poses &p = entry->poses;
  for (uint32_t i = 0; i < p.count && i < kestrin_pose_max_records; ++i) {
    if (p.records[i].object_class == tag.object_class && p.records[i].slot == tag.slot) return static_cast<int32_t>(i);
  }
  return -1;
}

// One captured frame: its OAM and tags.
struct captured_frame {
  const uint8_t *oam;
  const kestrin_sprite_tag *tags;
  uint32_t count;
};

captured_frame frame_of(const kestrin_enhanced_entry *entry, uint32_t which) {
  // Frame 0 is the capture frame, any other number the frame before it. The pointers borrow the
  // entry's own arrays, so the result is good only while the entry keeps its contents.
  if (which == 0) return {entry->oam, entry->tags, std::min(entry->tag_count, kestrin_sprites_max_tags)};
  return {entry->oam_before, entry->tags_before, std::min(entry->tag_count_before, kestrin_sprites_max_tags)};
}

// The object's tag with sprites drawn by itself (not its shadow), or none.
const kestrin_sprite_tag *own_tag(const captured_frame &frame, const kestrin_object_snapshot &o) {
  // The first fitting tag wins. Empty tags are passed over, so a non-null result has at least one
  // sprite.
  for (uint32_t i = 0; i < frame.count; ++i) {
    const kestrin_sprite_tag &t = frame.tags[i];
    if (!t.shadow && t.count && t.object_class == o.object_class && t.slot == o.slot) return &t;
  }
  return nullptr;
}

// A pose placed for a captured object with the entry's captured camera; only the visible sprites are kept.
int pose_sprites(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, uint8_t attributes,
                 uint8_t tile_base, uint8_t y, uint8_t x, uint8_t z, uint8_t extra, uint16_t pose,
                 kestrin_object_sprite_pose *out) {
  // The byte order is fixed by the sprite builder: y, x, height, camera y, camera x, attributes,
  // tile base. Only the camera's low bytes go in, and the height plus the extra offset wraps at 8
  // bits.
  const uint8_t placement[7] = {y,
                                x,
                                static_cast<uint8_t>(z + extra),
                                static_cast<uint8_t>(entry->capture_scroll_y & 0xFF),
                                static_cast<uint8_t>(entry->capture_scroll_x & 0xFF),
                                attributes,
                                tile_base};
  const int n = kestrin_object_sprites_pose(tables_of(view), view->rom.get(), view->rom_size, placement, pose, out,
                                            kestrin_object_sprites_max);
  // -1 means the pose could not be built, while 0 means it was built but has no visible sprite.
  // compose treats them differently: a failure keeps the captured sprites, an empty pose removes
  // them.
  if (n < 0) return -1;
  int visible = 0;
  for (int i = 0; i < n; ++i) {
    // Packs the visible sprites to the front in place. The write index never passes the read
    // index, so no sprite is overwritten before it is read.
    if (out[i].visible) out[visible++] = out[i];
  }
  return visible;
}

int object_pose(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry,
                const kestrin_object_snapshot &o, uint8_t offset, uint16_t pose, kestrin_object_sprite_pose *out) {
  return pose_sprites(view, entry, o.byte_1c, o.byte_1d, o.position[1], o.position[3], o.height, offset, pose, out);
}

bool same_sprite(const uint8_t *entry, const kestrin_object_sprite_pose &s) {
  return entry[0] == s.oam_y && entry[1] == s.oam_x && entry[2] == s.tile && entry[3] == s.attributes;
}

// The first pose of the list whose n visible sprites (0 < n <= the tag's count) equal the tag's last n sprites:
// n, and the pose; -1 when none does or a pose fails. The tag lies within OAM indices 0..39.
int placed(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, const kestrin_object_snapshot &o,
           uint8_t offset, const uint8_t *oam, const kestrin_sprite_tag &tag, const uint16_t *poses, uint32_t count,
           uint16_t *pose_out) {
  kestrin_object_sprite_pose sprites[kestrin_object_sprites_max];
  for (uint32_t i = 0; i < count; ++i) {
    const int n = object_pose(view, entry, o, offset, poses[i], sprites);
    // Skips failed poses, poses with nothing visible, and poses with more sprites than the tag
    // holds. An empty pose would otherwise equal anything.
    if (n <= 0 || n > tag.count) continue;
    // For a tag with first 10 and count 4 and a pose of 2 sprites, from is 12: entries 12 and 13
    // are compared, and 10 and 11 are left as sprites drawn before the object. When several poses
    // look alike, the earliest in the list is taken.
    const uint32_t from = uint32_t{tag.first} + tag.count - static_cast<uint32_t>(n);
    bool equal = true;
    for (int k = 0; k < n && equal; ++k) equal = same_sprite(oam + 4 * (from + static_cast<uint32_t>(k)), sprites[k]);
    if (equal) {
      *pose_out = poses[i];
      return n;
    }
  }
  return -1;
}

bool ends_inside(const kestrin_sprite_tag *tag) {
  return uint32_t{tag->first} + tag->count <= kestrin_pose_oam_entries;
}

// What matching an object's sprites found.
struct matched {
  uint8_t offset = 0;
  int capture = 0, previous = 0;  // sprites matched; 0 not matched there
  uint16_t capture_pose = 0, previous_pose = 0;
};

// The captured sprites (p in the capture frame when now, q in the frame before when before) matched under water
// offset 0 and then 1; false when the object matches no pose.
bool match_object(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry,
                  const kestrin_object_snapshot &o, const kestrin_sprite_tag *p, const kestrin_sprite_tag *q, bool now,
                  bool before, const uint16_t *poses, uint32_t count, matched *out) {
  // At least one of now and before must be true, as deliver_object makes sure, because q is used
  // without a null test when now is false. A tag running past entry 39 is refused, since its last
  // sprites are not in the OAM to compare.
  if (now ? !ends_inside(p) : !ends_inside(q)) return false;
  // Both frames must match under the same offset. If the capture frame matches at 0 but the frame
  // before does not, both are tried again at 1. The record keeps a single offset, used later to
  // place every new pose.
  for (uint8_t offset = 0; offset < 2; ++offset) {
    matched m;
    m.offset = offset;
    if (now) {
      m.capture = placed(view, entry, o, offset, entry->oam, *p, poses, count, &m.capture_pose);
      if (m.capture < 0) continue;
      if (before) {
        if (!ends_inside(q)) continue;
        m.previous = placed(view, entry, o, offset, entry->oam_before, *q, poses, count, &m.previous_pose);
        if (m.previous < 0) continue;
      }
    } else {
      m.previous = placed(view, entry, o, offset, entry->oam_before, *q, poses, count, &m.previous_pose);
      if (m.previous < 0) continue;
    }
    // A frame that was not matched borrows the other frame's pose, so later comparisons with the
    // running pose have a real value on both sides.
    if (!now) m.capture_pose = m.previous_pose;
    if (!before) m.previous_pose = m.capture_pose;
    *out = m;
    return true;
  }
  return false;
}

// One captured object considered for a record.
void deliver_object(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const kestrin_object_snapshot &o,
                    uint32_t index) {
  kestrin_enhanced_pose_counts &c = view->poses.counters;
  const kestrin_guest_table_set *tables = tables_of(view);
  const captured_frame capture = frame_of(entry, 0), previous = frame_of(entry, 1);
  const kestrin_sprite_tag *p = own_tag(capture, o), *q = own_tag(previous, o);
  // Visibility is tested for each frame, because an object may be drawn in just one of the two.
  // One visible frame is enough to go on.
  const bool now = p && tag_visible(*p, capture.oam), before = q && tag_visible(*q, previous.oam);
  if (o.creation == 0 || o.randomly_placed || !(now || before)) return;
  // Class 1 passes unless it has the hidden id, and otherwise only classes 2 and 3 go further.
  if (o.object_class == 1 ? o.identity[0] == hidden_interaction : o.object_class != 2 && o.object_class != 3) return;

  kestrin_object_animation state{};
  kestrin_object_animation_from_record(&state, &o);
  uint16_t poses[kestrin_pose_max_listed];
  const uint32_t count = kestrin_object_animation_poses(&state, tables, view->rom.get(), view->rom_size, poses,
                                                        kestrin_pose_max_listed, nullptr, nullptr);
  // An empty list is counted only when the object has an animation pointer and its class has data.
  // Objects that simply have no animation end here uncounted.
  if (count == 0) {
    if (o.animation_pointer != 0 && kestrin_object_animation_resolved(tables, o.object_class)) ++c.without_poses;
    return;
  }
  // With a single pose the picture cannot change, so no record is needed and the captured sprites
  // serve.
  if (count == 1) return;
  // Class 2 gets no record, so compose copies its sprites as captured. The test stands after the
  // pose count, so the counter holds just those with two or more poses.
  if (o.object_class == 2) {
    ++c.enemies;
    return;
  }
  if (!kestrin_object_animation_animated(tables, &o)) {
    ++c.not_animated;
    return;
  }
  matched m;
  if (!match_object(view, entry, o, p, q, now, before, poses, count, &m)) {
    ++c.unmatched;
    return;
  }
  // Tested after matching, so the counter tells how many objects would have reached the record
  // step with the animation switched on.
  if (view->poses.host_animation_off) {
    ++c.host_off;
    return;
  }
  kestrin_enhanced_entry_poses &block = entry->poses;
  // When the block is full the object is dropped without a count, and its sprites are still drawn
  // as captured.
  if (block.count >= kestrin_pose_max_records) return;
  kestrin_pose_record &r = block.records[block.count++];
  r = {};
  r.object_class = o.object_class;
  r.slot = o.slot;
  r.object = static_cast<uint8_t>(index);
  r.water_offset = m.offset;
  r.capture_sprites = static_cast<uint8_t>(m.capture);
  r.previous_sprites = static_cast<uint8_t>(m.previous);
  // An object with no tag of its own in the capture frame also counts as hidden there. For the
  // frame before, a missing tag is not marked hidden; compose walks tags and so finds nothing to
  // replace.
  r.hidden_capture = now ? 0 : 1;
  r.hidden_previous = q && !before ? 1 : 0;
  // Set when no earlier frame was captured, the object is visible now and bit 7 of its drawn flag
  // is clear. Such an object is left out on odd frames to imitate the missing second frame.
  r.flickers = entry->tag_count_before == 0 && now && (o.drawn_flag & 0x80) == 0 ? 1 : 0;
  // Ticks change running, while initial stays as captured so that a reset or a failed step can go
  // back to it.
  r.initial = r.running = state;
  r.capture_pose = m.capture_pose;
  r.previous_pose = m.previous_pose;
  // If the animation state already points at another pose than the one matched, this makes it
  // count as a change still to be drawn.
  r.drawn_pose = m.capture_pose;
  ++c.delivered;
}

// The tag's sprites (OAM indices up to 39) copied into out from `first` moved by shift; places outside 0..39 are
// left out. Copies at most `limit` sprites; answers the index after the last place written to (or skipped).
int32_t copy_tag(const uint8_t *oam, const kestrin_sprite_tag &tag, int32_t shift, uint32_t limit, uint8_t *out,
                 bool *copied) {
  // With first 10, count 4, shift -1 and limit 4, entries 10 to 13 go to 9 to 12 and the answer is
  // 13. A limit of 0 copies nothing and answers first plus shift, which is where a pose replacing
  // the whole tag starts.
  const uint32_t end = std::min(tag_end(tag), uint32_t{tag.first} + limit);
  for (uint32_t i = tag.first; i < end; ++i) {
    const int32_t to = static_cast<int32_t>(i) + shift;
    if (to < 0 || to >= static_cast<int32_t>(kestrin_pose_oam_entries)) continue;
    std::memcpy(out + 4 * to, oam + 4 * i, 4);
    // Set but never cleared here, so one flag can gather the result over many tags.
    if (copied) *copied = true;
  }
  return static_cast<int32_t>(std::max(end, uint32_t{tag.first})) + shift;
}

// The place advances even past sprites that fall outside 0 to 39, so the others keep their order
// and position.
void write_sprites(const kestrin_object_sprite_pose *sprites, int n, int32_t at, uint8_t *out) {
  for (int k = 0; k < n; ++k, ++at) {
    if (at < 0 || at >= static_cast<int32_t>(kestrin_pose_oam_entries)) continue;
    uint8_t *e = out + 4 * at;
    e[0] = sprites[k].oam_y;
    e[1] = sprites[k].oam_x;
    e[2] = sprites[k].tile;
    e[3] = sprites[k].attributes;
  }
}

// On a flicker frame a flickering object's shadow goes too, since the record is found by class and
// slot and not by the tag's shadow flag.
bool skipped(const kestrin_enhanced_entry *entry, const kestrin_sprite_tag &tag, bool flicker) {
  if (!tag_shown(entry, tag)) return true;
  const int32_t r = record_of(entry, tag);
  return flicker && r >= 0 && entry->poses.records[r].flickers;
}

// The composed OAM: every shown tag of the frame copied, an animated object's matched sprites replaced by its
// running pose; the sprites after it move by the difference in length.
void compose(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, uint32_t which, bool flicker,
             uint8_t *composed) {
  kestrin_enhanced_view_poses &v = view->poses;
  std::memset(composed, 0, kestrin_pose_oam_size);
  // Cleared first, so a record whose object is not composed keeps a count of 0 and verification
  // passes over it.
  std::fill(std::begin(v.starts), std::end(v.starts), int16_t{0});
  std::fill(std::begin(v.counts), std::end(v.counts), uint8_t{0});
  const captured_frame frame = frame_of(entry, which);
  // Running sum of the length changes so far. It moves each later tag, keeping the OAM order that
  // decides which sprite lies in front.
  int32_t shift = 0;
  kestrin_object_sprite_pose sprites[kestrin_object_sprites_max];
  for (uint32_t t = 0; t < frame.count; ++t) {
    const kestrin_sprite_tag &tag = frame.tags[t];
    if (skipped(entry, tag, flicker)) continue;
    // A shadow's tag shares class and slot with its object, so it is kept away from the record;
    // otherwise the pose would be written in the shadow's place as well.
    const int32_t r = tag.shadow ? -1 : record_of(entry, tag);
    if (r < 0) {
      copy_tag(frame.oam, tag, shift, tag.count, composed, nullptr);
      continue;
    }
    const kestrin_pose_record &record = entry->poses.records[r];
    const uint8_t g = which == 0 ? record.capture_sprites : record.previous_sprites;
    const bool hidden = which == 0 ? record.hidden_capture : record.hidden_previous;
    const uint16_t matched_pose = which == 0 ? record.capture_pose : record.previous_pose;
    // The captured sprites already show the right pose, or the object is off screen in this frame.
    // The pose is the last g sprites copied, so it starts at end - g. For a hidden object g is 0.
    if (hidden || record.running.pose_pointer == matched_pose) {
      const int32_t end = copy_tag(frame.oam, tag, shift, tag.count, composed, nullptr);
      v.starts[r] = static_cast<int16_t>(end - g);
      v.counts[r] = g;
      continue;
    }
    const kestrin_object_snapshot o = kestrin_objects_as_drawn(&entry->objects[record.object]);
    const int n = object_pose(view, entry, o, record.water_offset, record.running.pose_pointer, sprites);
    // A pose that cannot be built leaves the captured sprites in place. The shift is unchanged and
    // the count stays 0, so it is not verified.
    if (n < 0) {
      copy_tag(frame.oam, tag, shift, tag.count, composed, nullptr);
      continue;
    }
    // Sprites before the matched ones are kept. With first 10, count 4, g 2 and shift 0, entries
    // 10 and 11 are copied and the pose starts at 12. If it has 3 sprites it fills 12 to 14, and
    // the next tags move up by 1.
    const uint32_t kept = g > tag.count ? tag.count : uint32_t{tag.count} - g;
    const int32_t at = copy_tag(frame.oam, tag, shift, kept, composed, nullptr);
    write_sprites(sprites, n, at, composed);
    v.starts[r] = static_cast<int16_t>(at);
    v.counts[r] = static_cast<uint8_t>(n);
    shift += n - g;
  }
}

uint8_t read_or_zero(kestrin_guest *guest, uint32_t address) { return kestrin_guest_read8_or(guest, address, 0); }

// The game updated its objects in normal play: the scroll mode's low seven bits 1, the transition state 2, and
// no text, menu, object freeze or palette thread.
bool tick_counts(kestrin_enhanced_view *view) {
  const kestrin_guest_table_set *t = tables_of(view);
  if (!t) return false;
  kestrin_guest *g = view->guest;
  // The first two bytes must hold set values. The other four are read with a fallback of 0, which
  // passes their tests.
  return (kestrin_guest_read8(g, t->scroll_mode) & 0x7F) == 1 && kestrin_guest_read8(g, t->transition_state) == 2 &&
         read_or_zero(g, t->text_state) == 0 && read_or_zero(g, t->menu_state) == 0 &&
         read_or_zero(g, t->objects_disable) == 0 && read_or_zero(g, t->palette_thread_mode) == 0;
}

// The ticks applied to one entry's records; a failing step puts the record back to its captured state.
void step_entry(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, uint32_t steps) {
  const kestrin_guest_table_set *tables = tables_of(view);
  kestrin_enhanced_entry_poses &p = entry->poses;
  for (uint32_t i = 0; i < p.count && i < kestrin_pose_max_records; ++i) {
    kestrin_pose_record &r = p.records[i];
    for (uint32_t s = 0; s < steps; ++s) {
      // Pose changes are counted step by step, so two changes within one frame count twice here
      // but at most once as drawn.
      const uint16_t before = r.running.pose_pointer;
      if (kestrin_object_animation_step(&r.running, tables, view->rom.get(), view->rom_size) < 0) {
        r.running = r.initial;
        break;
      }
      if (r.running.pose_pointer != before) ++view->poses.counters.changes;
    }
  }
}

}  // namespace

void ev_poses_deliver(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  if (!view || !entry) return;
  kestrin_enhanced_entry_poses &p = entry->poses;
  // Cleared before the early returns below, so an entry that gets no new records does not keep
  // those of the room it held before.
  p.count = 0;
  p.reset = 0;
  p.wait_mark = 0;
  std::fill(std::begin(view->poses.starts), std::end(view->poses.starts), int16_t{0});
  std::fill(std::begin(view->poses.counts), std::end(view->poses.counts), uint8_t{0});
  if (!view->neighbour_objects || !view->rom || entry->large || entry->object_count == 0) return;
  for (uint32_t i = 0; i < entry->object_count && i < kestrin_ghost_max_objects; ++i) {
    // Matching uses the as-drawn form of the object. The record stores just the index, and compose
    // and the check convert the stored object again in the same way.
    const kestrin_object_snapshot o = kestrin_objects_as_drawn(&entry->objects[i]);
    deliver_object(view, entry, o, i);
  }
}

void ev_poses_event(kestrin_enhanced_view *view, const kestrin_guest_event *event) {
  if (view && event && event->type == late_capture_done && tick_counts(view)) ++view->poses.ticks;
}

void ev_poses_advance(kestrin_enhanced_view *view) {
  if (!view) return;
  const uint32_t steps = std::min(view->poses.ticks, kestrin_pose_steps_a_frame);
  // Ticks beyond the limit are dropped, not carried over: with 7 waiting, 4 are applied and 3 are
  // lost. Clearing before the next test also keeps a backlog from building up while there is no
  // ROM or cache.
  view->poses.ticks = 0;
  if (steps == 0 || !view->rom || !view->cache.entries) return;
  view->poses.counters.ticks += steps;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry *e = &view->cache.entries[i];
    if (entry_valid(e) && e->poses.count) step_entry(view, e, steps);
  }
}

void ev_poses_reset(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  if (!view) return;
  // The ticks belong to the view, so they are dropped even when the entry is not valid.
  view->poses.ticks = 0;
  if (!entry_valid(entry)) return;
  kestrin_enhanced_entry_poses &p = entry->poses;
  for (uint32_t i = 0; i < p.count && i < kestrin_pose_max_records; ++i) {
    kestrin_pose_record &r = p.records[i];
    // The flag is raised only when the visible pose changes. The state is put back in any case,
    // since it may have advanced within the same pose.
    if (r.running.pose_pointer != r.initial.pose_pointer) {
      ++view->poses.counters.resets;
      p.reset = 1;
    }
    r.running = r.initial;
  }
  if (p.reset) ++view->render.rerenders;
}

int ev_entry_shows_objects(const kestrin_enhanced_entry *entry) {
  if (!entry) return 0;
  const captured_frame capture = frame_of(entry, 0);
  for (uint32_t i = 0; i < capture.count; ++i) {
    const kestrin_sprite_tag &t = capture.tags[i];
    if (t.count && tag_visible(t, capture.oam) && tag_shown(entry, t)) return 1;
  }
  return 0;
}

int ev_neighbour_oam(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, uint8_t *oam,
                     uint8_t *composed) {
  // Both buffers are cleared before the view and entry are tested, so they must be valid even when
  // those are null. A zeroed entry has y 0, which puts the sprite off screen.
  std::memset(oam, 0, kestrin_pose_oam_size);
  std::memset(composed, 0, kestrin_pose_oam_size);
  if (!view || !entry || !view->neighbour_objects || entry->tag_count == 0 || view->fade < -31 || view->fade > 30) {
    return 0;
  }
  // Even frames show the capture frame, odd ones the frame before it if that has tags. Without
  // one, odd frames show the capture again, less the flickering objects.
  const bool odd = (view->frame & 1) != 0, previous = entry->tag_count_before != 0;
  const uint32_t which = odd && previous ? 1 : 0;
  const bool flicker = odd && !previous;
  const captured_frame frame = frame_of(entry, which);
  bool copied = false;
  // Copied with shift 0, so each sprite keeps its captured OAM index.
  for (uint32_t t = 0; t < frame.count; ++t) {
    if (!skipped(entry, frame.tags[t], flicker))
      copy_tag(frame.oam, frame.tags[t], 0, frame.tags[t].count, oam, &copied);
  }
  std::memcpy(composed, oam, kestrin_pose_oam_size);
  const kestrin_enhanced_entry_poses &p = entry->poses;
  bool moved = false;
  // Looks for one visible record whose running pose differs from the one captured in this frame.
  // Without such a record the plain OAM is already right and composing is skipped.
  for (uint32_t i = 0; i < p.count && i < kestrin_pose_max_records && !moved; ++i) {
    const kestrin_pose_record &r = p.records[i];
    const bool hidden = which == 0 ? r.hidden_capture : r.hidden_previous;
    moved = !hidden && r.running.pose_pointer != (which == 0 ? r.capture_pose : r.previous_pose);
  }
  if (copied) ++view->poses.counters.with_sprites;
  if (moved && copied) {
    compose(view, entry, which, flicker, composed);
    if (std::memcmp(composed, oam, kestrin_pose_oam_size) != 0) ++view->poses.counters.posed;
    return 1;
  }
  // Nothing was composed, so counts left from another entry or frame must go, or ev_poses_drawn
  // would check them against this entry's records.
  std::fill(std::begin(view->poses.counts), std::end(view->poses.counts), uint8_t{0});
  return copied ? 1 : 0;
}

void ev_poses_drawn(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const uint8_t *drawn_oam, int check) {
  if (!view || !entry) return;
  kestrin_enhanced_entry_poses &p = entry->poses;
  kestrin_enhanced_view_poses &v = view->poses;
  kestrin_object_sprite_pose sprites[kestrin_object_sprites_max];
  for (uint32_t i = 0; i < p.count && i < kestrin_pose_max_records; ++i) {
    kestrin_pose_record &r = p.records[i];
    // Several changes since the last drawing count as one. Updating drawn_pose is also what ends
    // the wait measured in ev_poses_shown.
    if (r.running.pose_pointer != r.drawn_pose) {
      ++v.counters.changes_drawn;
      r.drawn_pose = r.running.pose_pointer;
    }
    // A count of 0 means the last composition has no placed pose for this record, so there is
    // nothing to compare.
    if (!v.verify || !check || !drawn_oam || v.counts[i] == 0) continue;
    const kestrin_object_snapshot o = kestrin_objects_as_drawn(&entry->objects[r.object]);
    const int n = object_pose(view, entry, o, r.water_offset, r.running.pose_pointer, sprites);
    bool mismatch = n != v.counts[i];
    for (int k = 0; k < n && !mismatch; ++k) {
      const int32_t at = v.starts[i] + k;
      // write_sprites left these places out, so their absence is no mismatch.
      if (at < 0 || at >= static_cast<int32_t>(kestrin_pose_oam_entries)) continue;
      mismatch = !same_sprite(drawn_oam + 4 * at, sprites[k]);
    }
    if (mismatch) ++v.counters.sprite_mismatches;
  }
  p.reset = 0;
}

void ev_poses_shown(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, int shown) {
  if (!view || !entry) return;
  kestrin_enhanced_entry_poses &p = entry->poses;
  bool waiting = false;
  for (uint32_t i = 0; i < p.count && i < kestrin_pose_max_records && !waiting; ++i) {
    waiting = p.records[i].running.pose_pointer != p.records[i].drawn_pose;
  }
  // Not being shown, or having no change left to draw, ends the wait. A later change starts a new
  // one.
  if (!shown || !waiting) {
    p.wait_mark = 0;
    return;
  }
  // Stored as the frame plus one so that 0 can mean no wait, even at frame 0. A change first
  // waiting at frame 100 sets 101, giving a wait of 1 then and 4 at frame 103.
  if (p.wait_mark == 0) p.wait_mark = view->frame + 1;
  const uint32_t wait = view->frame + 2 - p.wait_mark;
  view->poses.counters.longest_wait = std::max(view->poses.counters.longest_wait, wait);
}

uint32_t ev_poses_check_lines(kestrin_enhanced_view *view, const kestrin_enhanced_entry *,
                              const kestrin_ppu_snapshot *snapshot, const uint32_t *picture, uint32_t width) {
  if (!view || !view->poses.verify || !view->poses.lines || !snapshot || !picture || width == 0 ||
      width > line_buffer_width) {
    return 0;
  }
  uint32_t *lines = view->poses.lines.get();
  kestrin_ppu_render_wide_lines(snapshot, lines, width, 16, kestrin_ppu_height);
  uint32_t differ = 0;
  for (uint32_t y = 0; y < kestrin_ppu_height - 16; ++y) {
    if (std::memcmp(lines + size_t{y + 16} * width, picture + size_t{y} * width, width * sizeof *picture) != 0)
      ++differ;
  }
  view->poses.counters.line_mismatches += differ;
  return differ;
}

void kestrin_enhanced_view_set_neighbour_animation(kestrin_enhanced_view *view, int on) {
  const uint32_t wanted = on ? 1 : 0;
  // Setting the value already in force does nothing, so the cache is not dropped needlessly.
  if (!view || view->neighbour_animation == wanted) return;
  view->neighbour_animation = wanted;
  view->poses.host_animation_off = wanted ? 0 : 1;
  for (kestrin_enhanced_lane &lane : view->lanes) {
    if (lane.ghost) kestrin_ghost_set_probe(lane.ghost, static_cast<int>(wanted));
  }
  // Comes after the flag and the ghosts' probes are set, so rooms taken again from here on see the
  // new setting.
  ev_invalidate_all(view);
}

int kestrin_enhanced_view_pose_verify(kestrin_enhanced_view *view, int on) {
  if (!view) return 0;
  if (on && !view->poses.lines) {
    // A failed allocation leaves the pointer null, and verification then stays off. The buffer is
    // kept when verification is switched off and used again the next time.
    view->poses.lines.reset(new (std::nothrow) uint32_t[size_t{line_buffer_width} * kestrin_ppu_height]);
  }
  view->poses.verify = on && view->poses.lines ? 1 : 0;
  return static_cast<int>(view->poses.verify);
}

void kestrin_enhanced_view_pose_counts(const kestrin_enhanced_view *view, kestrin_enhanced_pose_counts *out) {
  if (!out) return;
  *out = view ? view->poses.counters : kestrin_enhanced_pose_counts{};
}
