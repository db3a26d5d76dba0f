/*
 * Finds out which live tiles the game animates and keeps the tile data of cached rooms moving with
 * it. ev_track_animated_tiles compares both live banks with its copy from the last watched frame
 * and marks repeated changes in render.live_animated. ev_advance_neighbour_animations then spends
 * the game's owed steps on the cached entries: advance_entry steps rooms of the live animation
 * directly, while advance_other also matches and follows the streams a room shares with the live
 * one. Entries join through ev_entry_animation_taken, which forces a fresh match, and
 * ev_hand_live_animation, which copies in the live record and tiles.
 */
#include "view/view_tiles.h"

#include <algorithm>
#include <cstring>

#include "guest/guest.h"
#include "guest/profile.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace {

// 384 tiles of 16 bytes fill one bank of 6144 bytes, so tile t lies in bank t / 384 at offset (t %
// 384) * 16: tile 400 is bank 1, offset 256.
constexpr uint32_t tile_bytes = 16;
constexpr uint32_t bank_tiles = 384;
constexpr uint8_t no_animation = 0xFF;
constexpr uint8_t saturated = 255;
constexpr uint32_t follow_mark = 0x80000000u;  // a key of 0 is never the frame's: the entry is matched anew

// Bits count from the low end of each byte: tile 10 is bit 2 of byte 1.
void set_bit(uint8_t *bitmap, uint32_t n) { bitmap[n / 8] = static_cast<uint8_t>(bitmap[n / 8] | (1u << (n % 8))); }

const kestrin_guest_table_set *tables_of(const kestrin_enhanced_view *view) {
  return view->guest ? kestrin_guest_tables(view->guest) : nullptr;
}

// The caller picks the fallback that means nothing is running: 0 for the fade and scroll bytes,
// 0xFF for the animation index.
uint8_t read_or(const kestrin_enhanced_view *view, uint32_t address, uint8_t absent) {
  return view->guest ? kestrin_guest_read8_or(view->guest, address, absent) : absent;
}

uint8_t animation_group(const kestrin_enhanced_view *view) {
  const kestrin_guest_table_set *t = tables_of(view);
  return t ? read_or(view, t->captured_variables[1], 0) : 0;
}

// Both live tile banks (6144 bytes each), or false.
bool live_banks(const kestrin_enhanced_view *view, const uint8_t *banks[2]) {
  if (!view->guest) return false;
  banks[0] = kestrin_guest_vram(view->guest, 0);
  banks[1] = kestrin_guest_vram(view->guest, 1);
  return banks[0] && banks[1];
}

// Tiles are watched while the game plays at rest and neither of its fade-state bytes is set.
bool watched(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_observation &o = view->observation;
  if (o.not_at_rest || !o.playing) return false;
  const kestrin_guest_table_set *t = tables_of(view);
  // Without a table set the fade bytes cannot be located, and the tiles count as unfaded.
  return !t || (read_or(view, t->fade_states[0], 0) == 0 && read_or(view, t->fade_states[1], 0) == 0);
}

// A tile's first change only raises its count to 1; the mask bit is set from the second on, so a
// tile rewritten once is not taken for an animated one. The count stops at 255 because a wrap to 0
// would make a busy tile look unchanged. Bits are only added here; clearing them is left to the
// group change in ev_track_animated_tiles.
void compare(kestrin_enhanced_view_tiles &tiles, uint8_t *mask, const uint8_t *const banks[2]) {
  for (uint32_t t = 0; t < kestrin_tiles_count; ++t) {
    const uint32_t offset = (t % bank_tiles) * tile_bytes;
    if (std::memcmp(banks[t / bank_tiles] + offset, tiles.previous[t / bank_tiles] + offset, tile_bytes) == 0) continue;
    uint8_t &count = tiles.changes[t];
    if (count != saturated) ++count;
    if (count > 1) set_bit(mask, t);
  }
}

// The frame's live animation: the record, its group and index and the follow key of the live room.
struct live_animation {
  kestrin_animation record;
  uint8_t group, index;
  uint32_t key;
  // From 0 to kestrin_tiles_most_steps. With 0 no record steps, but advance_other still brings
  // followed streams to the live phase.
  uint32_t steps;
  bool scrolling;  // the record is the scroll animation's running one
};

// Steps an entry's record `steps` times with the excepted streams held; false when a script failed, which stops
// the entry's animation for good.
bool step_entry(kestrin_enhanced_view *view, kestrin_enhanced_entry &entry, uint32_t except, uint32_t steps) {
  bool changed = false;
  for (uint32_t i = 0; i < steps; ++i) {
    const int answer = kestrin_animation_step_except(&entry.animation, except, tables_of(view), view->rom.get(),
                                                     view->rom_size, &entry.tile_data[0][0], entry.changed_tiles);
    if (answer < 0) {
      entry.animation.index = no_animation;
      ++view->tiles.stopped;
      return false;
    }
    ++view->tiles.neighbour_steps;
    changed = changed || answer > 0;
  }
  // Grows by at most one per call, whether one step or four changed tiles.
  if (changed) ++entry.animation_changes;
  return true;
}

// A room of another animation: its own streams step, those locked to the live room's follow its phase.
void advance_other(kestrin_enhanced_view *view, kestrin_enhanced_entry &entry, const live_animation &live) {
  const bool matched = entry.animation_follow_key == live.key;
  // The follow list holds only for the live key it was matched under. Under a new key nothing is
  // excepted, so all streams take their own steps first and the match below builds a fresh list.
  // While the key stays the same, the followed streams are held back here and written by
  // kestrin_animation_follow instead.
  const uint32_t except = matched ? kestrin_animation_followed_streams(&entry.animation_follow) : 0;
  if (!step_entry(view, entry, except, live.steps)) return;
  const kestrin_guest_table_set *t = tables_of(view);
  if (!matched) {
    kestrin_animation_match(&entry.animation, &live.record, t, view->rom.get(), view->rom_size,
                            &entry.animation_follow);
    entry.animation_follow_key = live.key;
    ++view->tiles.streams_matched;
  }
  // A room that shares no stream ends here. Its key is already stored, so the match is not
  // repeated until the live key changes.
  if (entry.animation_follow.count == 0) return;
  const uint8_t *const shown[2] = {ev_shown_vram(view, 0), ev_shown_vram(view, 1)};
  const uint32_t copied =
      kestrin_animation_follow(&entry.animation, &live.record, &entry.animation_follow, t, view->rom.get(),
                               view->rom_size, &entry.tile_data[0][0], entry.changed_tiles, shown);
  if (copied > 0) {
    ++entry.animation_changes;
    ++view->tiles.streams_copied;
  }
}

void advance_entry(kestrin_enhanced_view *view, kestrin_enhanced_entry &entry, const live_animation &live) {
  const bool same = entry.animation_group == live.group && entry.animation.index == live.index;
  if (!same) {
    advance_other(view, entry, live);
    return;
  }
  if (live.scrolling) return;  // the scroll runs the live animation itself
  // A room of the live room's own animation is never matched to it: its streams run on their own.
  const uint32_t except =
      entry.animation_follow_key == live.key ? kestrin_animation_followed_streams(&entry.animation_follow) : 0;
  step_entry(view, entry, except, live.steps);
}

}  // namespace

void ev_track_animated_tiles(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_tiles &tiles = view->tiles;
  uint8_t *mask = view->render.live_animated;
  // Cleared before the early return, so that without live banks a hash of an earlier frame does
  // not pass for this frame's.
  view->render.live_hash_known = 0;
  const uint8_t group = animation_group(view);
  const uint8_t *banks[2] = {};
  if (!live_banks(view, banks)) return;
  ev_live_tile_hash(view, banks);
  // Handled ahead of the watched test, so the old group's mask and counts go even when the change
  // falls in a fade or a transition.
  if (group != tiles.group) {
    std::memset(mask, 0, kestrin_picture_bitmap_size);
    std::memset(tiles.changes, 0, sizeof tiles.changes);
    tiles.group = group;
    tiles.previous_valid = 0;
  }
  if (!watched(view)) {
    tiles.previous_valid = 0;
    tiles.settle = kestrin_tiles_settle_frames;
    return;
  }
  bool due = tiles.settle == 0;
  // After an interruption settle is 8 and falls by one each watched frame. Frames one to seven
  // only refresh the copy; the eighth reaches 0 and is compared with the seventh's copy. From then
  // on settle stays 0 and each watched frame is compared.
  if (tiles.settle > 0) due = --tiles.settle == 0;
  // A copy made before a group change holds another room's tiles: nothing is compared with it.
  if (due && tiles.previous_valid) compare(tiles, mask, banks);
  std::memcpy(tiles.previous[0], banks[0], kestrin_tiles_bank_bytes);
  std::memcpy(tiles.previous[1], banks[1], kestrin_tiles_bank_bytes);
  tiles.previous_valid = 1;
}

void ev_advance_neighbour_animations(kestrin_enhanced_view *view) {
  // Called ahead of the early returns below, so the poses get their call even without a ROM copy
  // or outside play.
  ev_poses_advance(view);
  live_animation live{};
  live.steps = view->animation_hook_installed ? std::min(view->animation_steps_owed, kestrin_tiles_most_steps) : 1;
  // The debt is cleared even when more than four steps were owed or the function returns below, so
  // surplus steps are dropped and not caught up later. With 7 owed and the hook installed,
  // steps_seen grows by 7, the rooms take 4 and the next composition starts from 0.
  view->tiles.steps_seen += view->animation_steps_owed;
  view->animation_steps_owed = 0;
  const kestrin_guest_table_set *t = tables_of(view);
  if (!view->rom || !t || !view->observation.playing || !view->cache.entries) return;
  // During a scroll the entered room's animation runs on the view's side, one step a frame.
  if (const kestrin_animation *scroll = ev_scroll_running(view)) {
    live.steps = 1;
    live.record = *scroll;
    live.scrolling = true;
  } else if ((read_or(view, t->scroll_mode, 0) & 1) != 0) {
    kestrin_animation_read(view->guest, &live.record);
  } else {
    // Neither a scroll nor normal play: there is no live record to keep in phase with, so the
    // cached rooms hold still this frame.
    return;
  }
  live.group = animation_group(view);
  live.index = read_or(view, t->animation_index, no_animation);
  const kestrin_enhanced_observation &o = view->observation;
  // Mark in bit 31, then group, room and index: group 1, room 0x20, index 3 give 0x80012003. As
  // the room is part of the key, entering another room with the same animation also forces a new
  // match.
  live.key = follow_mark | static_cast<uint32_t>(o.group) << 16 | static_cast<uint32_t>(o.room) << 8 | live.index;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &entry = view->cache.entries[i];
    if (entry.in_use && entry.has_picture) advance_entry(view, entry, live);
  }
}

void ev_hand_live_animation(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  const uint8_t *banks[2] = {};
  // An entry of another group is refused, because its tile data belongs to other graphics and the
  // live tiles would overwrite unrelated ones.
  if (!entry || !live_banks(view, banks) || entry->animation_group != animation_group(view)) return;
  kestrin_animation_read(view->guest, &entry->animation);
  entry->animation_image_count =
      view->rom ? kestrin_animation_images(&entry->animation, tables_of(view), view->rom.get(), view->rom_size,
                                           entry->animation_tiles, entry->animation_positions,
                                           kestrin_enhanced_max_animation_images)
                : 0;
  for (uint32_t i = 0; i < entry->animation_image_count; ++i) {
    const int32_t tile = entry->animation_tiles[i];
    // Numbers outside 0 to 767 are skipped before the cast to unsigned, where -1 would become a
    // huge index past both banks.
    if (tile < 0 || tile >= static_cast<int32_t>(kestrin_tiles_count)) continue;
    const uint32_t n = static_cast<uint32_t>(tile), offset = (n % bank_tiles) * tile_bytes;
    std::memcpy(&entry->tile_data[n / bank_tiles][offset], banks[n / bank_tiles] + offset, tile_bytes);
    set_bit(entry->changed_tiles, n);
  }
  ++entry->animation_changes;
}

void ev_entry_animation_taken(kestrin_enhanced_entry *entry, uint8_t group) {
  entry->animation_group = group;
  std::memset(entry->changed_tiles, 0, sizeof entry->changed_tiles);
  entry->animation_changes = 0;
  entry->animation_follow = kestrin_animation_follow_list{};
  // Key 0 lacks follow_mark and so equals no live key, which makes advance_other match the streams
  // again.
  entry->animation_follow_key = 0;
}

void ev_entry_take_live_phase(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  const kestrin_guest_table_set *t = tables_of(view);
  // During a scroll the running record is the view's and not the game's, so there is no live phase
  // to take from the guest.
  if (!entry || !view->rom || !t || !view->observation.playing || ev_scroll_running(view)) return;
  if ((read_or(view, t->scroll_mode, 0) & 1) == 0) return;  // the game's record is its own only in normal play
  uint32_t known = 0;
  uint8_t group = 0, index = 0;
  ev_live_animation_identity(view, &known, &group, &index);
  // The index is tested here because ev_hand_live_animation checks only the group: a capture with
  // another animation of the same group would otherwise lose its own record.
  if (known && entry->animation_group == group && entry->animation.index == index) ev_hand_live_animation(view, entry);
}

void ev_live_animation_identity(const kestrin_enhanced_view *view, uint32_t *known, uint8_t *group, uint8_t *index) {
  const kestrin_guest_table_set *t = tables_of(view);
  *group = animation_group(view);
  *index = t ? read_or(view, t->animation_index, no_animation) : no_animation;
  *known = *index != no_animation ? 1 : 0;
}

void kestrin_enhanced_view_animation_counts(const kestrin_enhanced_view *view, uint32_t *steps_seen,
                                            uint32_t *neighbour_steps, uint32_t *stopped) {
  const kestrin_enhanced_view_tiles *t = view ? &view->tiles : nullptr;
  if (steps_seen) *steps_seen = t ? t->steps_seen : 0;
  if (neighbour_steps) *neighbour_steps = t ? t->neighbour_steps : 0;
  if (stopped) *stopped = t ? t->stopped : 0;
}

void kestrin_enhanced_view_stream_counts(const kestrin_enhanced_view *view, uint32_t *matched, uint32_t *copied) {
  if (matched) *matched = view ? view->tiles.streams_matched : 0;
  if (copied) *copied = view ? view->tiles.streams_copied : 0;
}
