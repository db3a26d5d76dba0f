// The neighbour cache: its allocation, the slots and the choice of the entry given up for a new room.
#include "view/view_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "view/view.h"
#include "view/view_jobs.h"
#include "view/view_map.h"

// Holds a fixed array of room pictures for a view and decides whether each still matches guest
// memory, is due for a refresh or must go. The slot functions find an entry by its identity or
// take a victim, and the ev_entry_ functions then move its state flags as capture work succeeds,
// fails or waits. ev_cache_update is the regular pass: it refreshes the colour table, snapshots
// the live key, checks recorded reads, lifts parent marks, checks routing keys and compares whole
// keys last. Key positions come from each_key_range, so the recorded reads, the exemptions and the
// key comparisons share one layout. Times are counted in view->frame, and several limits rest on
// differences between its values.
static_assert(std::is_trivially_copyable_v<kestrin_enhanced_entry>, "entries are cleared byte by byte");

namespace {

// Given to take_victim for an unrouted request, so routed entries are spared by a matching
// starting room only when a routed request passes a real one.
constexpr uint8_t no_from_room = 255;

bool holds(const uint8_t *rooms, uint32_t count, uint8_t room) {
  return rooms && count > 0 && std::memchr(rooms, room, count) != nullptr;
}

// The entries a new room may not take: a job pending, a protected room, or a routed entry of the same exit.
bool passed_over(const kestrin_enhanced_view &view, const kestrin_enhanced_entry &e, uint8_t group,
                 const uint8_t *wanted_rooms, uint32_t count, uint8_t from_room) {
  if (e.job_pending) return true;
  // A routed entry is decided here alone: the wanted lists below never protect it, even if its
  // room stands in them.
  if (e.routed) return e.group == group && e.from_room == from_room;
  const kestrin_enhanced_view_cache &cache = view.cache;
  // Two lists protect a room: the caller's, read within the requested group, and the one stored in
  // the cache, read within its own group. A room in either is spared.
  return (e.group == group && holds(wanted_rooms, count, e.room)) ||
         (e.group == cache.wanted_group && holds(cache.wanted_rooms, cache.wanted_count, e.room));
}

// Whether a later candidate replaces the choice: an unrouted slot over a routed one, else the one wanted longest
// ago (the earlier on a tie).
bool better_victim(const kestrin_enhanced_entry &candidate, const kestrin_enhanced_entry &choice) {
  // When the flags differ, the candidate wins exactly if the present choice is the kept one. A
  // kept candidate therefore never displaces an unkept choice, however old it is.
  if (choice.kept != candidate.kept) return choice.kept != 0;
  return candidate.last_touched < choice.last_touched;
}

// Scans in slot order and returns null when there is no array or every used slot is passed over,
// so callers must cope with getting no entry.
kestrin_enhanced_entry *take_victim(kestrin_enhanced_view *view, uint8_t group, const uint8_t *wanted_rooms,
                                    uint32_t count, uint8_t from_room) {
  kestrin_enhanced_entry *choice = nullptr;
  if (!view->cache.entries) return nullptr;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    // A free slot ends the search at once, even if an evictable entry was already chosen, so
    // nothing is evicted while there is room.
    if (!e.in_use) return &e;
    if (passed_over(*view, e, group, wanted_rooms, count, from_room)) continue;
    if (!choice || better_victim(e, *choice)) choice = &e;
  }
  return choice;
}

// A victim cleared wholly (its settled-state buffer kept) and taken for the room.
kestrin_enhanced_entry *take_cleared(kestrin_enhanced_view *view, uint8_t group, uint8_t room,
                                     const uint8_t *wanted_rooms, uint32_t count, uint8_t from_room) {
  kestrin_enhanced_entry *e = take_victim(view, group, wanted_rooms, count, from_room);
  if (!e) return nullptr;
  // The clear must come before the identity is written, since it zeroes in_use, group and room
  // along with the rest.
  ev_clear_entry(e);
  e->in_use = 1;
  e->group = group;
  e->room = room;
  return e;
}

}  // namespace

// Both arrays get the same capacity because a slot's index is also the index of its settled
// buffer. The trailing parentheses zero the entries and null the buffers. Nothing is moved into
// the cache until both allocations succeed, so a failure leaves the cache as it was.
bool ev_cache_allocate(kestrin_enhanced_view_cache *cache, uint32_t capacity) {
  std::unique_ptr<kestrin_enhanced_entry[]> entries(new (std::nothrow) kestrin_enhanced_entry[capacity]());
  std::unique_ptr<std::unique_ptr<uint8_t[]>[]> settled(new (std::nothrow) std::unique_ptr<uint8_t[]>[capacity]());
  if (!entries || !settled) return false;
  cache->entries = std::move(entries);
  cache->settled = std::move(settled);
  return true;
}

void ev_clear_entry(kestrin_enhanced_entry *entry) {
  // The pointer is only borrowed: cache.settled owns the buffer. Saving it across the memset lets
  // the slot's next user go on with the same memory.
  uint8_t *const buffer = entry->settled_state;
  std::memset(static_cast<void *>(entry), 0, sizeof *entry);
  entry->settled_state = buffer;
}

// Finds the slot by comparing addresses for equality, so a pointer that is not an element of this
// cache gives -1 instead of a meaningless difference.
int32_t ev_entry_index(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry) {
  if (!view || !entry || !view->cache.entries) return -1;
  const kestrin_enhanced_entry *first = view->cache.entries.get();
  for (uint32_t i = 0; i < view->cache_capacity; ++i)
    if (entry == first + i) return static_cast<int32_t>(i);
  return -1;
}

// The buffer is allocated on first demand and then reused for the life of the slot, whatever room
// it holds. If the allocation fails, both the result and entry->settled_state are null, and a
// later call tries again.
uint8_t *ev_entry_settled_buffer(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  const int32_t index = ev_entry_index(view, entry);
  if (index < 0 || view->live_state_size == 0) return nullptr;
  std::unique_ptr<uint8_t[]> &buffer = view->cache.settled[index];
  if (!buffer) buffer.reset(new (std::nothrow) uint8_t[view->live_state_size]);
  entry->settled_state = buffer.get();
  return buffer.get();
}

kestrin_enhanced_entry *ev_find_entry(kestrin_enhanced_view *view, uint8_t group, uint8_t room) {
  if (!view || !view->cache.entries) return nullptr;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    // Routed entries are left out because ev_take_routed_slot first stores the starting room in
    // their room field. Without the test, a lookup of that room could return the picture of one of
    // its exits.
    if (e.in_use && !e.routed && e.group == group && e.room == room) return &e;
  }
  return nullptr;
}

kestrin_enhanced_entry *ev_find_routed_entry(kestrin_enhanced_view *view, uint8_t group, uint8_t from_room,
                                             uint8_t direction) {
  if (!view || !view->cache.entries) return nullptr;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    if (e.in_use && e.routed && e.group == group && e.from_room == from_room && e.direction == direction) return &e;
  }
  return nullptr;
}

// An entry that already exists is returned untouched, with its picture and flags, while a newly
// taken one is blank apart from its identity and borrowed buffer. Callers must tell the two apart
// by the entry's state.
kestrin_enhanced_entry *ev_take_slot(kestrin_enhanced_view *view, uint8_t group, uint8_t room,
                                     const uint8_t *wanted_rooms, uint32_t count) {
  if (!view) return nullptr;
  if (kestrin_enhanced_entry *found = ev_find_entry(view, group, room)) return found;
  return take_cleared(view, group, room, wanted_rooms, count, no_from_room);
}

kestrin_enhanced_entry *ev_take_routed_slot(kestrin_enhanced_view *view, uint8_t group, uint8_t from_room,
                                            uint8_t direction, const uint8_t *wanted_rooms, uint32_t count) {
  if (!view) return nullptr;
  if (kestrin_enhanced_entry *found = ev_find_routed_entry(view, group, from_room, direction)) return found;
  // The starting room is passed twice: as the provisional room of the new entry, and as the room
  // whose other routed entries must not be evicted. Thus taking the slot for one direction cannot
  // push out a sibling direction.
  kestrin_enhanced_entry *e = take_cleared(view, group, from_room, wanted_rooms, count, from_room);
  if (!e) return nullptr;
  e->routed = 1;
  e->from_room = from_room;
  e->direction = direction;
  // This makes better_victim prefer unkept entries as victims, so a routed answer is given up only
  // when no unkept candidate is left.
  e->kept = 1;
  return e;
}

// ---- Keys.

namespace {

const kestrin_guest_table_set *tables_of(const kestrin_enhanced_view *view) {
  return view->guest ? kestrin_guest_tables(view->guest) : nullptr;
}

// The 16-bit address of a table entry, or -1 when absent.
int32_t address_of(uint32_t variable) {
  return kestrin_guest_present(variable) ? kestrin_guest_address_of(variable) : -1;
}

// An absent variable yields -1, which no 16-bit address equals, so it never matches.
bool names(uint32_t variable, uint16_t address) { return address_of(variable) == address; }

// The key position of a table entry's address, -1 when absent or outside the key.
int32_t key_offset_of(const kestrin_enhanced_view *view, uint32_t variable) {
  const int32_t address = address_of(variable);
  return address < 0 ? -1 : ev_key_offset(view, static_cast<uint16_t>(address));
}

// The room flags' area [base, base + 1024), or base -1 without the room flags.
int32_t room_flags_base(const kestrin_guest_table_set *t) { return t ? address_of(t->room_flags) : -1; }

// The bits of a byte's change that count: the room flags' ignored bits never do.
uint8_t counted_bits(const kestrin_guest_table_set *t, uint16_t address, uint8_t saved, uint8_t live) {
  uint8_t difference = static_cast<uint8_t>(saved ^ live);
  // Without tables the base is -1, which also keeps the branch below from reading the mask through
  // a null pointer.
  const int32_t base = room_flags_base(t);
  if (base >= 0 && address >= base && address - base < static_cast<int32_t>(kestrin_enhanced_room_flags_length)) {
    difference = static_cast<uint8_t>(difference & ~t->room_flag_ignored);
  }
  return difference;
}

}  // namespace

// The buffer must have room for kestrin_ghost_max_key bytes, as that limit is what the snapshot is
// given. A result of 0 means there was no key to read.
uint32_t ev_read_key(kestrin_enhanced_view *view, uint8_t *buffer) {
  if (!view || !buffer || !view->guest) return 0;
  return static_cast<uint32_t>(kestrin_ghost_key_snapshot(view->guest, buffer, kestrin_ghost_max_key));
}

namespace {

// Calls f(range, position) for each key range in the key, with its position; stops when f answers true.
template <typename F>
void each_key_range(const kestrin_enhanced_view *view, F f) {
  const kestrin_guest_table_set *t = tables_of(view);
  const int32_t group = t ? address_of(t->active_group) : -1, room = t ? address_of(t->active_room) : -1;
  int32_t position = 0;
  for (int i = 0; i < view->key_range_count; ++i) {
    const kestrin_ghost_key_range &r = view->key_ranges[i];
    // A range that starts at the active group or active room is skipped whole and does not advance
    // the position. With ranges of 2, 1 and 4 bytes where the second is the active room, the third
    // starts at position 2, not 3. Code that indexes a key relies on this.
    if (r.address == group || r.address == room) continue;
    if (f(r, position)) return;
    position += r.length;
  }
}

}  // namespace

// For example, address 10 in a range that starts at address 8 with length 4 and lies at position 6
// gives 6 + 2 = 8. The result is -1 for an address in no counted range, including one in a skipped
// range.
int32_t ev_key_offset(const kestrin_enhanced_view *view, uint16_t address) {
  int32_t found = -1;
  each_key_range(view, [&](const kestrin_ghost_key_range &r, int32_t position) {
    if (address < r.address || address - r.address >= r.length) return false;
    found = position + (address - r.address);
    return true;
  });
  return found;
}

uint32_t ev_key_ranges_length(const kestrin_enhanced_view *view) {
  uint32_t length = 0;
  each_key_range(view, [&](const kestrin_ghost_key_range &r, int32_t) {
    length += r.length;
    // Answering false keeps the walk going, so the lengths of all counted ranges are summed.
    return false;
  });
  return length;
}

int ev_tracked_read(const kestrin_enhanced_view *view, uint16_t address) {
  const kestrin_guest_table_set *t = tables_of(view);
  // Only the two exact addresses are refused here, while each_key_range leaves out the whole
  // ranges that start at them. A caller that needs a key position must therefore check
  // ev_key_offset too, as ev_record_object_reads does.
  if (t && (names(t->active_group, address) || names(t->active_room, address))) return 0;
  for (int i = 0; i < view->key_range_count; ++i) {
    const kestrin_ghost_key_range &r = view->key_ranges[i];
    if (address >= r.address && address - r.address < r.length) return 1;
  }
  return 0;
}

uint8_t ev_live_byte(const kestrin_enhanced_view *view, uint16_t address) {
  return kestrin_guest_read8(view->guest, kestrin_guest_address(address, 0));
}

// Each page spans 256 rooms, so page 2 and room 0x34 give the base plus 0x234. A missing base
// counts as 0, so the result means something only when the caller knows the room flags exist, as
// ev_entry_key_current checks.
uint16_t ev_room_flags_address(const kestrin_enhanced_view *view, uint8_t group, uint8_t room) {
  const int32_t base = room_flags_base(tables_of(view));
  const uint32_t page = kestrin_compat_room_flag_page(view->profile, group);
  return static_cast<uint16_t>(page * 256 + static_cast<uint32_t>(base < 0 ? 0 : base) + room);
}

// The change counts exactly when the saved pair or the live pair names the entry's room. For room
// 5 of group 1, a move from (1,7) to (1,5) counts and so does (1,5) to (0,5), but (1,7) to (1,9)
// does not.
int ev_pair_change_counts(uint8_t saved_group, uint8_t saved_room, uint8_t live_group, uint8_t live_room, uint8_t group,
                          uint8_t room) {
  if (saved_group == group) return live_group == group ? (live_room == room || saved_room == room) : saved_room == room;
  return live_group == group && live_room == room;
}

// Answers whether a differing byte may be overlooked for this room. The bytes of the pair are
// judged together and are exempt only when neither the saved nor the live pair names the room, the
// reverse of ev_pair_change_counts.
int ev_key_byte_exempt(const kestrin_enhanced_view *view, int32_t position, const uint8_t *saved_key,
                       const uint8_t *live_key, uint32_t length, uint8_t group, uint8_t room) {
  const kestrin_guest_table_set *t = tables_of(view);
  if (!t || position < 0 || static_cast<uint32_t>(position) >= length) return 0;
  const int32_t a = key_offset_of(view, t->paired_group), b = key_offset_of(view, t->paired_room);
  const int32_t pair_room = address_of(t->paired_room);
  // The byte after the paired room shares the fate of the pair. When it is outside the key this is
  // -1, which cannot equal the position, already known not to be negative.
  const int32_t b1 =
      pair_room >= 0 && view->key_range_count > 0 ? ev_key_offset(view, static_cast<uint16_t>(pair_room + 1)) : -1;
  // Both positions must lie inside the compared length before either key is indexed with them.
  // Otherwise the pair gets no exemption.
  const bool pair = a >= 0 && b >= 0 && static_cast<uint32_t>(a) < length && static_cast<uint32_t>(b) < length;
  if (pair && (position == a || position == b || position == b1)) {
    const bool held = saved_key[a] == group && saved_key[b] == room;
    return live_key[a] == group ? (!held && live_key[b] != room) : !held;
  }
  const int32_t z = key_offset_of(view, t->zero_gated);
  // A saved 0 excuses any live value, but a saved 3 that becomes 0 is a real change.
  return z >= 0 && position == z && saved_key[position] == 0;
}

// Walks both keys and returns 1 if every difference is allowed. A non-null out permits differences
// in the room flags area and is set to 1 when one is met; it is never set to 0, so the caller must
// do that first. It may already be 1 when the result is 0, because a later byte can still fail.
int kestrin_enhanced_parent_key_current(const uint8_t *saved_key, const uint8_t *live_key, uint32_t length,
                                        int32_t flags_position, uint32_t flags_length, int32_t room_flag_position,
                                        uint8_t mask, int *out) {
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t difference = static_cast<uint8_t>(saved_key[i] ^ live_key[i]);
    if (difference == 0) continue;
    const auto at = static_cast<int64_t>(i);
    // The room's own flag byte must be tested before the area it lies in, or a non-null out would
    // excuse any change to it. With a mask of 0x10, a change from 0x01 to 0x11 passes and one from
    // 0x01 to 0x03 fails.
    if (at == room_flag_position) {
      if ((difference & ~mask) == 0) continue;
      return 0;
    }
    if (out && flags_position >= 0 && at >= flags_position && at - flags_position < int64_t{flags_length}) {
      *out = 1;
      continue;
    }
    return 0;
  }
  return 1;
}

// Builds a copy of the live key in which exempt differences are put back to their saved values, so
// a plain comparison no longer sees them. The output must not overlap the live key.
void ev_key_with_exemptions(const kestrin_enhanced_view *view, const uint8_t *saved_key, const uint8_t *live_key,
                            uint32_t length, uint8_t group, uint8_t room, uint8_t *out) {
  std::memcpy(out, live_key, length);
  for (uint32_t i = 0; i < length; ++i) {
    if (out[i] != saved_key[i] &&
        ev_key_byte_exempt(view, static_cast<int32_t>(i), saved_key, live_key, length, group, room)) {
      out[i] = saved_key[i];
    }
  }
}

int32_t ev_room_flags_key_offset(const kestrin_enhanced_view *view) {
  const int32_t base = room_flags_base(tables_of(view));
  return base >= 0 ? ev_key_offset(view, static_cast<uint16_t>(base)) : -1;
}

int ev_entry_key_current(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry,
                         const uint8_t *live_key, uint32_t length, uint8_t group, uint8_t room, int *out) {
  // A key of another length cannot be compared position by position and counts as outdated. The
  // upper limit also keeps the copy within the stack buffer below.
  if (!view || !entry || !live_key || length != entry->key_length || length > kestrin_ghost_max_key) return 0;
  uint8_t adjusted[kestrin_ghost_max_key];
  ev_key_with_exemptions(view, entry->key, live_key, length, group, room, adjusted);
  const kestrin_guest_table_set *t = tables_of(view);
  const int32_t base = room_flags_base(t);
  // Without out, the area position stays -1 and changes to other rooms' flags make the key
  // outdated.
  const int32_t flags_position = out ? ev_room_flags_key_offset(view) : -1;
  // The flag byte is that of the entry's own room, while the exemptions above use the group and
  // room passed in.
  const int32_t room_flag_position =
      base >= 0 ? ev_key_offset(view, ev_room_flags_address(view, entry->group, entry->room)) : -1;
  return kestrin_enhanced_parent_key_current(entry->key, adjusted, length, flags_position,
                                             kestrin_enhanced_room_flags_length, room_flag_position,
                                             t ? t->room_flag_ignored : 0, out);
}

// ---- The drop log.

void ev_log_drop(kestrin_enhanced_view *view, uint16_t address) {
  kestrin_enhanced_view_cache &cache = view->cache;
  ++cache.drop_total;
  for (kestrin_enhanced_drop_slot &slot : cache.drop_log) {
    // Takes the first slot that is free or already holds the address. Slots fill from the front
    // and are not freed here, so a free slot means the address is not further on. When the log is
    // full, a new address shows only in drop_total.
    if (slot.drops != 0 && slot.address != address) continue;
    slot.address = address;
    ++slot.drops;
    return;
  }
}

// The returned total can exceed the sum of the listed counts, since drops that found no slot are
// in the total alone. It is returned even when there is no text buffer.
uint32_t kestrin_enhanced_view_drop_log(const kestrin_enhanced_view *view, char *text, size_t size) {
  if (text && size > 0) text[0] = '\0';
  if (!view) return 0;
  for (const kestrin_enhanced_drop_slot &slot : view->cache.drop_log) {
    if (slot.drops == 0 || !text || size == 0) continue;
    // The longest item is a space, four hex digits, a colon, ten decimal digits and the
    // terminator, 17 bytes in all.
    char item[24];
    std::snprintf(item, sizeof item, "%s%04x:%u", text[0] ? " " : "", slot.address, slot.drops);
    ev_log_append(text, size, item);
  }
  return view->cache.drop_total;
}

namespace {

// Taking the counter as a member pointer lets the accessors below share one null check, so a
// missing view reads as 0.
uint32_t count_of(const kestrin_enhanced_view *view, uint32_t kestrin_enhanced_cache_counters::*counter) {
  return view ? view->cache.counters.*counter : 0;
}

}  // namespace

// coarse_check raises this only when a change named no room and everything was invalidated. A drop
// of one named room appears in the drop log but not here.
uint32_t kestrin_enhanced_view_coarse_drops(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::coarse_drops);
}
uint32_t kestrin_enhanced_view_objects_outdated(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::objects_outdated);
}
uint32_t kestrin_enhanced_view_objects_story_refreshes(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::story_refreshes);
}
uint32_t kestrin_enhanced_view_objects_story_dropped(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::objects_story_dropped);
}
// Rises at most once per ev_invalidate_by_reads call, however many stale rooms are in view, so it
// measures compositions and not entries.
uint32_t kestrin_enhanced_view_objects_stale_frames(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::objects_stale_frames);
}
uint32_t kestrin_enhanced_view_objects_side_refreshes(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::side_refreshes);
}
uint32_t kestrin_enhanced_view_terrain_refreshes(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::terrain_refreshes);
}
uint32_t kestrin_enhanced_view_terrain_stale_frames(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::terrain_stale_frames);
}
uint32_t kestrin_enhanced_view_terrain_given_up(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::terrain_given_up);
}
// Counts pictures lost because a refresh failed twice, unlike terrain_given_up, which rises when a
// picture has been stale for too long.
uint32_t kestrin_enhanced_view_refresh_given_up(const kestrin_enhanced_view *view) {
  return count_of(view, &kestrin_enhanced_cache_counters::refresh_given_up);
}

// ---- Invalidation and refresh.

namespace {

bool busy(const kestrin_enhanced_view *view) { return view->observation.not_at_rest != 0; }
bool in_play(const kestrin_enhanced_view *view) { return view->observation.playing != 0; }

bool current_room(const kestrin_enhanced_view *view, const kestrin_enhanced_entry &e) {
  return e.group == view->observer.group && e.room == view->observer.room;
}

// The first side toward which the room lies from the current room, -1 when none.
int32_t side_toward(const kestrin_enhanced_view *view, uint8_t room) {
  for (uint32_t side = 0; side < 4; ++side) {
    uint8_t found = 0;
    if (ev_room_toward(view, view->observer.room, side, &found) && found == room) return static_cast<int32_t>(side);
  }
  return -1;
}

// Shown beside the live room: in its group, not it, and in view.
bool stale_in_view(const kestrin_enhanced_view *view, const kestrin_enhanced_entry &e) {
  return e.group == view->observer.group && e.room != view->observer.room && ev_room_in_view(view, e.room, 0);
}

void coarse_check(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_cache &cache = view->cache;
  uint8_t snapshot[kestrin_enhanced_max_coarse];
  const auto length =
      static_cast<uint32_t>(kestrin_ghost_coarse_snapshot(view->guest, snapshot, kestrin_enhanced_max_coarse));
  uint16_t address = 0;
  int32_t room = -1;
  // With no earlier snapshot, or one of another length, there is nothing comparable, so the new
  // one is only stored and no entry is dropped.
  if (cache.coarse_length != 0 && cache.coarse_length == length &&
      kestrin_ghost_coarse_changed(tables_of(view), cache.coarse, snapshot, length, &address, &room)) {
    ev_log_drop(view, address);
    if (room < 0) {
      ++cache.counters.coarse_drops;
      ev_invalidate_all(view);
    } else if (kestrin_enhanced_entry *e = ev_find_entry(view, 0, static_cast<uint8_t>(room))) {
      ev_drop_entry(e);
    }
  }
  // Stored after the comparison, so a change is acted on once. Because the check is skipped while
  // the view is busy or out of play, the old snapshot waits and such changes are found at the next
  // check.
  std::memcpy(cache.coarse, snapshot, length);
  cache.coarse_length = length;
}

// Step a: a picture that follows the season is refreshed whole when the live season is another.
bool season_changed(kestrin_enhanced_view *view, kestrin_enhanced_entry &e) {
  const kestrin_guest_table_set *t = tables_of(view);
  if (!e.follows_season || !t || !kestrin_guest_present(t->state_modifier)) return false;
  // A whole refresh that is already pending will replace the picture anyway, so it is not logged
  // again. A pending objects-only refresh is let through, to be widened below.
  if (e.refresh_pending && !e.objects_only) return false;
  // Only the low three bits of the groups must agree, so groups 1 and 9 would match.
  if (!in_play(view) || busy(view) || (view->observation.group & 7) != (e.group & 7)) return false;
  if (kestrin_guest_read8(view->guest, t->state_modifier) == e.season) return false;
  ev_log_drop(view, kestrin_guest_address_of(t->state_modifier));
  e.refresh_pending = 1;
  e.terrain_stale = 1;
  // This turns a pending objects-only refresh into a whole one. The old picture stays usable,
  // since has_picture is not touched.
  e.objects_only = 0;
  return true;
}

// Step b: the room's killed enemies are no longer those the objects were captured with.
bool enemies_killed(kestrin_enhanced_view *view, kestrin_enhanced_entry &e) {
  if (!view->neighbour_objects || e.refresh_pending) return false;
  if (kestrin_objects_killed_enemies(view->guest, e.room) == kestrin_objects_killed_in_list(e.killed_list, e.room)) {
    return false;
  }
  // The recorded tags and object reads belong to the outdated capture; emptying them stops
  // object_reads_changed from judging by them. The pending flag set below also keeps this step
  // from firing again on the next pass.
  e.tag_count = 0;
  e.tag_count_before = 0;
  e.object_read_count = 0;
  e.refresh_pending = 1;
  ++view->cache.counters.objects_outdated;
  return true;
}

// Step c: stale for 600 compositions.
bool given_up(kestrin_enhanced_view *view, kestrin_enhanced_entry &e) {
  // A stale_since of 0 means not stale. An entry stale since frame 100 survives frame 699, a
  // difference of 599, and is dropped at frame 700.
  if (!e.stale_since || view->frame - e.stale_since <= 599) return false;
  ev_drop_entry(&e);
  ++view->cache.counters.terrain_given_up;
  return true;
}

// A tracked read's change at the paired group or room counts only for the room it concerns, a zero-gated
// byte's only when its saved value was not 0.
bool change_counts(const kestrin_enhanced_view *view, const kestrin_enhanced_entry &e, uint32_t i) {
  const kestrin_guest_table_set *t = tables_of(view);
  const uint16_t address = e.tracked_addresses[i];
  if (names(t->zero_gated, address) && e.tracked_values[i] == 0) return false;
  const int32_t a = address_of(t->paired_group), b = address_of(t->paired_room);
  // Without both halves of the pair no room can be worked out, so the change counts. An address
  // outside the pair and the byte after it counts as well.
  if (a < 0 || b < 0 || (address != a && address != b && address != b + 1)) return true;
  // The saved byte: the tracked value, else the entry's key byte (what the run started from), else the live one.
  const auto saved = [&](int32_t at) {
    for (uint32_t j = 0; j < e.tracked_count; ++j)
      if (e.tracked_addresses[j] == at) return e.tracked_values[j];
    const int32_t position = ev_key_offset(view, static_cast<uint16_t>(at));
    if (position >= 0 && static_cast<uint32_t>(position) < e.key_length) return e.key[position];
    // Falling back to the live byte makes that half of the pair look unchanged, so the other half
    // decides.
    return ev_live_byte(view, static_cast<uint16_t>(at));
  };
  return ev_pair_change_counts(saved(a), saved(b), ev_live_byte(view, static_cast<uint16_t>(a)),
                               ev_live_byte(view, static_cast<uint16_t>(b)), e.group, e.room) != 0;
}

// Step d: the first tracked read whose change counts; the live room's own entry is dropped, any other made due
// for a terrain refresh.
void tracked_reads(kestrin_enhanced_view *view, kestrin_enhanced_entry &e) {
  const kestrin_guest_table_set *t = tables_of(view);
  if (!t) return;
  for (uint32_t i = 0; i < e.tracked_count; ++i) {
    const uint16_t address = e.tracked_addresses[i];
    if (!counted_bits(t, address, e.tracked_values[i], ev_live_byte(view, address))) continue;
    if (!change_counts(view, e, i)) continue;
    ev_log_drop(view, address);
    if (current_room(view, e)) {
      ev_drop_entry(&e);
      return;
    }
    const uint32_t now = view->frame;
    // Counts changes that follow one another within 299 frames. Changes at frames 1000, 1200 and
    // 1499 give 1, 2 and 3, and one at 1800 comes 301 frames later and starts again at 1.
    e.drops = now - e.last_drop_frame <= 299 ? e.drops + 1 : 1;
    e.last_drop_frame = now;
    // The first change sets the clock and later ones leave it, so given_up measures the whole
    // stale stretch. Frame 0 is stored as 1 because 0 means not stale.
    if (!e.stale_since) e.stale_since = now ? now : 1;
    // While this is set, ev_invalidate_by_reads does not check the reads again, so one change is
    // not counted on every pass. The stale picture remains in use until the refresh.
    e.terrain_refresh_due = 1;
    e.refresh_pending = 1;
    e.objects_only = 0;
    ++view->cache.counters.terrain_refreshes;
    return;
  }
}

// Any counted bit of any recorded read is enough. The pair and zero-gate rules of change_counts
// are not applied to object reads.
bool object_reads_changed(const kestrin_enhanced_view *view, const kestrin_enhanced_entry &e) {
  const kestrin_guest_table_set *t = tables_of(view);
  for (uint32_t i = 0; i < e.object_read_count; ++i) {
    const uint16_t address = e.object_read_addresses[i];
    if (counted_bits(t, address, e.object_read_values[i], ev_live_byte(view, address))) return true;
  }
  return false;
}

// An objects refresh starts unless three began in the current 300-composition window.
void start_objects_refresh(kestrin_enhanced_view *view, kestrin_enhanced_entry &e, bool story) {
  const uint32_t now = view->frame;
  // The window is measured from the latest start, since each start moves objects_window_frame.
  // Starts at frames 1000, 1100 and 1200 reach a count of 3, an attempt at 1400 is refused, and
  // one at 1500 is 300 frames after the last and begins a new count of 1.
  if (now - e.objects_window_frame >= 300) {
    e.objects_window_count = 1;
  } else if (e.objects_window_count <= 2) {
    ++e.objects_window_count;
  } else {
    // A refusal changes nothing in the entry, so a cause that persists is tried again on a later
    // pass.
    return;
  }
  e.refresh_pending = 1;
  e.objects_window_frame = now;
  e.objects_only = 1;
  e.objects_story = story ? 1 : 0;
  ++(story ? view->cache.counters.story_refreshes : view->cache.counters.side_refreshes);
}

// Step f: the objects refresh of an entry whose terrain holds; false when step g is skipped.
bool objects_refresh(kestrin_enhanced_view *view, kestrin_enhanced_entry &e) {
  const bool objects = view->neighbour_objects != 0;
  if (!in_play(view) || busy(view)) {
    // While the view is busy or out of play, no new reason is looked for; only an entry already
    // marked objects-only, with nothing pending, is started.
    if (e.objects_only && objects && !e.refresh_pending) start_objects_refresh(view, e, true);
    return true;
  }
  if (e.refresh_pending) return e.objects_only && objects;
  // Entry from another side is tested before the reads, so when both apply the refresh is counted
  // as a side refresh and not as a story one.
  if (ev_entered_by_other_side(view, &e)) {
    if (objects) start_objects_refresh(view, e, false);
  } else if (objects && (e.objects_only || object_reads_changed(view, e))) {
    start_objects_refresh(view, e, true);
  }
  return true;
}

}  // namespace

// A soft drop: the picture and its refresh state go, but the slot keeps its identity, tracked
// reads, drop count and objects window. The same room can thus be captured again in place without
// resetting its rate limits. ev_clear_entry is the one that frees the slot.
void ev_drop_entry(kestrin_enhanced_entry *entry) {
  if (!entry) return;
  kestrin_enhanced_entry &e = *entry;
  e.has_picture = e.failed = e.held = e.held_faded = 0;
  e.parent_mark = e.lift_when_beside = e.start_wait = e.kept_after_refresh_failure = 0;
  e.refresh_pending = e.terrain_stale = e.refresh_failures = e.parent_run_wanted = 0;
  e.object_read_count = e.objects_only = e.terrain_refresh_due = e.stale_since = 0;
  e.shows_objects = e.colours_valid = e.picture_present = 0;
  e.settled_length = 0;
}

void ev_invalidate_all(kestrin_enhanced_view *view) {
  if (!view) return;
  if (view->cache.entries) {
    for (uint32_t i = 0; i < view->cache_capacity; ++i)
      if (view->cache.entries[i].in_use) ev_drop_entry(&view->cache.entries[i]);
  }
  // The generation rises even if no entries are allocated. Dropping a single entry does not change
  // it.
  ++view->cache.generation;
}

// Runs the lettered steps on every entry with a picture. The order matters: a step that acts ends
// the work on that entry for this pass, so objects are considered only when the terrain is not
// due.
void ev_invalidate_by_reads(kestrin_enhanced_view *view) {
  if (!view || !view->cache.entries) return;
  if (in_play(view) && !busy(view)) coarse_check(view);
  bool objects_stale = false, terrain_stale = false;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    // An entry with more reads than the list holds cannot be checked read by read. Those marked
    // kestrin_enhanced_tracked_overflow are compared by whole key in ev_cache_update.
    if (!e.in_use || !e.has_picture || e.tracked_count > kestrin_enhanced_max_tracked) continue;
    if (season_changed(view, e) || enemies_killed(view, e) || given_up(view, e)) continue;
    if (!e.terrain_refresh_due) tracked_reads(view, e);
    if (!e.has_picture) continue;  // the live room's own entry was dropped
    if (e.terrain_refresh_due) {
      // The left image, once the view keeps one, stands for its room here.
      if (stale_in_view(view, e)) terrain_stale = true;
      continue;
    }
    // Reaching this point means no terrain refresh is due, so the stale clock is stopped.
    e.stale_since = 0;
    // objects_refresh must stay first in the condition, because it starts refreshes as a side
    // effect and must also run for entries out of view.
    if (objects_refresh(view, e) && e.object_read_count > 0 && stale_in_view(view, e)) objects_stale = true;
  }
  if (objects_stale) ++view->cache.counters.objects_stale_frames;
  if (terrain_stale) ++view->cache.counters.terrain_stale_frames;
}

void ev_check_routing_keys(kestrin_enhanced_view *view) {
  if (!view || !view->cache.entries) return;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    // Routed entries without a routing key cannot be checked here; ev_drop_routed_entries clears
    // those.
    if (!e.in_use || !e.routed || e.routing_key_length == 0) continue;
    // The direction matters only while the observer is leaving the very room the entry starts
    // from. Otherwise -1 is passed, meaning no direction.
    const bool leaving_now = busy(view) && view->observer.group == e.group && view->observer.room == e.from_room;
    const int32_t leaving = leaving_now ? static_cast<int32_t>(view->observation.direction & 3) : -1;
    const int32_t routine = view->map.rooms ? kestrin_ghost_room_routine(view->map.rooms, e.group, e.from_room) : -1;
    uint8_t key[4] = {};
    const size_t length = kestrin_ghost_routing_key_snapshot(view->guest, routine, key, sizeof key);
    // The lengths must agree before the two keys are compared over the stored length.
    if (length != e.routing_key_length ||
        !kestrin_enhanced_routed_answer_holds(e.direction, leaving, e.routing_key, key, e.routing_key_length)) {
      // A full clear, not a soft drop: the direction no longer leads to the recorded answer, so
      // ev_find_routed_entry must not find it again.
      ev_clear_entry(&e);
    }
  }
}

void ev_drop_routed_entries(kestrin_enhanced_view *view) {
  if (!view || !view->cache.entries) return;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    if (e.in_use && e.routed && e.routing_key_length == 0) ev_clear_entry(&e);
  }
}

void ev_refresh_failed(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  if (!view || !entry || !entry->refresh_pending) return;
  kestrin_enhanced_entry &e = *entry;
  // The first failure leaves the refresh pending, so it can be tried once more; the second decides
  // the outcome.
  if (++e.refresh_failures < 2) return;
  // If the terrain itself was in doubt, the whole picture is given up. If only the objects were,
  // the code below keeps the terrain picture and removes the objects.
  if (!e.objects_only || e.terrain_stale) {
    e.refresh_pending = e.terrain_refresh_due = e.has_picture = 0;
    ++view->cache.counters.refresh_given_up;
    return;
  }
  e.object_count = e.tag_count = e.tag_count_before = 0;
  for (uint32_t i = 0; i < e.object_read_count; ++i)
    e.object_read_values[i] = ev_live_byte(view, e.object_read_addresses[i]);
  e.shows_objects = e.refresh_pending = e.objects_only = e.refresh_failures = 0;
  ++view->cache.counters.objects_story_dropped;
}

// Closes a successful capture by clearing failure, waiting and refresh flags together. The drop
// count and objects window are left alone, so their limits carry on across captures. Colours are
// marked invalid because the new picture has not been converted yet.
void ev_entry_settle(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  entry->has_picture = 1;
  entry->failed = 0;
  entry->parent_mark = 0;
  entry->lift_when_beside = 0;
  entry->start_wait = 0;
  entry->kept_after_refresh_failure = 0;
  entry->colours_valid = 0;
  entry->refresh_pending = 0;
  entry->terrain_stale = 0;
  entry->refresh_failures = 0;
  entry->parent_run_wanted = 0;
  entry->objects_only = 0;
  entry->terrain_refresh_due = 0;
  entry->accepted_frame = view->frame;
}

// has_picture is not touched, so an entry that fails a new attempt still has any older picture.
void ev_entry_fail(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  entry->failed = 1;
  entry->failure_frame = view->frame;
  entry->start_wait = 0;
}

// The frame is stored even when the refusal is not counted as a failure.
void ev_entry_season_refused(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, bool failed) {
  entry->failed = failed ? 1 : 0;
  entry->failure_frame = view->frame;
}

void ev_entry_clear_failure(kestrin_enhanced_entry *entry) { entry->failed = 0; }

// Records where Link stands and whether a fade was running at this moment; later changes in the
// view do not alter the stored values.
void ev_entry_hold_at_link(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry) {
  entry->failed = 0;
  entry->held = 1;
  entry->held_faded = view->fade != 0 ? 1 : 0;
  entry->held_x = view->observation.link_x;
  entry->held_y = view->observation.link_y;
}

void ev_entry_release_hold(kestrin_enhanced_entry *entry) {
  entry->held = 0;
  entry->held_faded = 0;
}

// Only the picture flag goes. Unlike ev_drop_entry, this leaves refresh, hold and failure state as
// they were.
void ev_entry_lose_picture(kestrin_enhanced_entry *entry) { entry->has_picture = 0; }

void ev_entry_keep_after_refresh_failure(kestrin_enhanced_entry *entry) { entry->kept_after_refresh_failure = 1; }

// Marks the parent and makes the entry wait on it. With lift_when_beside at 0,
// ev_lift_parent_marks will not lift the mark.
void ev_entry_mark_parent(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, kestrin_enhanced_entry *parent,
                          uint32_t lift_when_beside) {
  parent->parent_mark = 1;
  parent->lift_when_beside = lift_when_beside;
  entry->failed = 0;
  ev_wait_for_start(view, entry, parent);
}

void ev_wait_for_start(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                       const kestrin_enhanced_entry *parent) {
  // Group and room are packed into one number, so group 2 and room 0x34 give 0x0234 and a single
  // comparison covers both.
  const auto parent_key = static_cast<uint16_t>(parent->group << 8 | parent->room);
  const auto observer_key = static_cast<uint16_t>(view->observer.group << 8 | view->observer.room);
  // Repeating the call for the same parent and observer room keeps the original start frame, so
  // the wait can run out. A change of either restarts it.
  if (entry->start_wait && entry->start_wait_parent == parent_key && entry->start_wait_observer == observer_key) return;
  entry->start_wait = 1;
  entry->start_wait_frame = view->frame;
  entry->start_wait_parent = parent_key;
  entry->start_wait_observer = observer_key;
}

void ev_entry_want_parent_run(kestrin_enhanced_view *view, kestrin_enhanced_entry *parent) {
  parent->parent_run_wanted = 1;
  parent->parent_run_frame = view->frame;
}

void ev_record_object_reads(const kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                            const kestrin_ghost_result *result, const uint8_t *job_key, uint32_t job_key_length) {
  if (!view || !entry) return;
  // Emptied before the inputs are checked, so a missing result or key leaves no reads from an
  // earlier capture.
  entry->object_read_count = 0;
  if (!result || !job_key) return;
  const uint32_t count = std::min<uint32_t>(result->watches.count, 32);
  for (uint32_t i = 0; i < count && entry->object_read_count < kestrin_enhanced_max_object_reads; ++i) {
    const uint16_t address = result->watches.addresses[i];
    if (!ev_tracked_read(view, address)) continue;
    const int32_t position = ev_key_offset(view, address);
    if (position < 0 || static_cast<uint32_t>(position) >= job_key_length) continue;
    entry->object_read_addresses[entry->object_read_count] = address;
    // The value comes from the key the job started with, not from live memory. If the byte changed
    // while the job ran, object_reads_changed will see the difference.
    entry->object_read_values[entry->object_read_count] = job_key[position];
    ++entry->object_read_count;
  }
}

int ev_beside_ref(const kestrin_enhanced_view *view, uint8_t group, uint8_t room) {
  return view && group == view->observer.group && side_toward(view, room) >= 0 ? 1 : 0;
}

void ev_lift_parent_marks(kestrin_enhanced_view *view) {
  if (!view || !view->cache.entries) return;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    // Needs both the mark and the permission to lift it, and skips routed entries and those
    // without a picture.
    if (!e.in_use || e.routed || !e.has_picture || !e.parent_mark || !e.lift_when_beside) continue;
    if (!ev_beside_ref(view, e.group, e.room)) continue;
    e.parent_mark = e.lift_when_beside = 0;
    // Lifting the mark also asks for a parent run, stamped with this frame, as
    // ev_entry_want_parent_run does.
    e.parent_run_wanted = 1;
    e.parent_run_frame = view->frame;
  }
}

int ev_entered_by_other_side(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry) {
  if (!view || !entry || !entry->shows_objects || entry->routed || entry->group != view->observer.group) return 0;
  const int32_t side = side_toward(view, entry->room);
  // A room that is not beside the current one gives side -1 and answers 0. An entry captured for
  // side 1 whose room now lies toward side 3 answers 1.
  return side >= 0 && side != entry->side_entered ? 1 : 0;
}

// The table is indexed by the RGB555 value itself and rebuilt only when the correction setting
// differs from the one it was built for. Every slot then loses its converted colours, but
// has_picture stays, so no new capture is needed.
void ev_refresh_colours(kestrin_enhanced_view *view) {
  if (!view || !view->colours) return;
  const int correction = kestrin_core_colour_correction(view->core);
  if (correction == view->colours_built_for) return;
  for (uint32_t i = 0; i < kestrin_enhanced_colours; ++i)
    view->colours[i] = kestrin_core_convert_rgb555(view->core, static_cast<uint16_t>(i));
  view->colours_built_for = correction;
  if (!view->cache.entries) return;
  for (uint32_t i = 0; i < view->cache_capacity; ++i)
    view->cache.entries[i].colours_valid = view->cache.entries[i].picture_present = 0;
}

int ev_room_in_view(const kestrin_enhanced_view *view, uint8_t room, int32_t margin) {
  if (!view || !view->composed.last_world) return 0;
  // Groups with this bit set, such as 4 to 7, skip the position test, so any room in them counts
  // as in view.
  if (view->observer.group & 4) return 1;
  // The low four bits are the column and the high four the row, so room 0x23 lies at x = 3 * 160 =
  // 480 and y = 2 * 128 = 256.
  return ev_shown_meets(view, view->composed.last_x, view->composed.last_y, (room & 15) * 160, (room >> 4) * 128, 160,
                        128, margin);
}

void ev_cache_update(kestrin_enhanced_view *view) {
  if (!view || !view->cache.entries) return;
  kestrin_enhanced_view_cache &cache = view->cache;
  ev_refresh_colours(view);
  // Read once per pass, so every whole-key comparison below sees the same live state.
  cache.live_key_length = ev_read_key(view, cache.live_key);
  ev_invalidate_by_reads(view);
  ev_lift_parent_marks(view);
  ev_check_routing_keys(view);
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = cache.entries[i];
    // These entries have no usable list of reads, so the whole key stands in for it. Passing no
    // out pointer below means a counted change in the room flags area drops the picture too.
    if (!e.in_use || !e.has_picture || e.tracked_count != kestrin_enhanced_tracked_overflow) continue;
    if (!ev_entry_key_current(view, &e, cache.live_key, cache.live_key_length, e.group, e.room, nullptr)) {
      ev_drop_entry(&e);
    }
  }
}

// ---- Pure rules.

int kestrin_enhanced_objects_refresh_may_start(int story, uint32_t count) { return count >= (story ? 60u : 1u); }

int kestrin_enhanced_objects_refresh_put_off(int primeable) { return primeable ? 0 : 1; }

// Four drops with the last 299 frames ago still wait; 300 frames ago they do not. Three drops or
// fewer never wait.
int kestrin_enhanced_terrain_refresh_waits(uint32_t drops, uint32_t frames_since_last_drop) {
  return drops > 3 && frames_since_last_drop < 300;
}

// An unknown left side, given as a negative number, counts as a mismatch. The mismatch alone is
// not enough: the view must also be busy or the other-side flag set.
int kestrin_enhanced_left_entry_yields(int shows, int32_t side_entered, int32_t left_side, int busy_now,
                                       int other_side) {
  return shows && (left_side < 0 || side_entered != left_side) && (busy_now || other_side);
}

// With the flag set, an unknown b (negative) is accepted here, while the left-entry rule below
// refuses it. With the flag clear both hold.
int kestrin_enhanced_entry_side_holds(int flag, int32_t a, int32_t b) { return !flag || a == b || b < 0; }

int kestrin_enhanced_left_entry_side_holds(int flag, int32_t a, int32_t b) { return !flag || (b >= 0 && a == b); }

int kestrin_enhanced_parent_mark_lifts(int a, int b) { return a && b; }

// The three arrays run in parallel: live[i] is the byte now at addresses[i], not a memory image.
// Ignored bits are masked only within the given area, and a count of 0 holds.
int kestrin_enhanced_object_reads_hold(uint32_t count, const uint16_t *addresses, const uint8_t *saved,
                                       const uint8_t *live, uint16_t base, uint32_t length, uint8_t mask) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t difference = static_cast<uint8_t>(saved[i] ^ live[i]);
    if (addresses[i] >= base && addresses[i] - base < static_cast<int64_t>(length)) {
      difference = static_cast<uint8_t>(difference & ~mask);
    }
    if (difference) return 0;
  }
  return 1;
}
