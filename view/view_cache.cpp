// The neighbour cache: its allocation, the slots and the choice of the entry given up for a new room.
#include "view/view_cache.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "view/view.h"

static_assert(std::is_trivially_copyable_v<kestrin_enhanced_entry>, "entries are cleared byte by byte");

namespace {

constexpr uint8_t no_from_room = 255;

bool holds(const uint8_t *rooms, uint32_t count, uint8_t room) {
  return rooms && count > 0 && std::memchr(rooms, room, count) != nullptr;
}

// The entries a new room may not take: a job pending, a protected room, or a routed entry of the same exit.
bool passed_over(const kestrin_enhanced_view &view, const kestrin_enhanced_entry &e, uint8_t group,
                 const uint8_t *wanted_rooms, uint32_t count, uint8_t from_room) {
  if (e.job_pending) return true;
  if (e.routed) return e.group == group && e.from_room == from_room;
  const kestrin_enhanced_view_cache &cache = view.cache;
  return (e.group == group && holds(wanted_rooms, count, e.room)) ||
         (e.group == cache.wanted_group && holds(cache.wanted_rooms, cache.wanted_count, e.room));
}

// Whether a later candidate replaces the choice: an unrouted slot over a routed one, else the one wanted longest
// ago (the earlier on a tie).
bool better_victim(const kestrin_enhanced_entry &candidate, const kestrin_enhanced_entry &choice) {
  if (choice.kept != candidate.kept) return choice.kept != 0;
  return candidate.last_touched < choice.last_touched;
}

kestrin_enhanced_entry *take_victim(kestrin_enhanced_view *view, uint8_t group, const uint8_t *wanted_rooms,
                                    uint32_t count, uint8_t from_room) {
  kestrin_enhanced_entry *choice = nullptr;
  if (!view->cache.entries) return nullptr;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    kestrin_enhanced_entry &e = view->cache.entries[i];
    if (!e.in_use) return &e;
    if (passed_over(*view, e, group, wanted_rooms, count, from_room)) continue;
    if (!choice || better_victim(e, *choice)) choice = &e;
  }
  return choice;
}

}  // namespace

bool ev_cache_allocate(kestrin_enhanced_view_cache *cache, uint32_t capacity) {
  std::unique_ptr<kestrin_enhanced_entry[]> entries(new (std::nothrow) kestrin_enhanced_entry[capacity]());
  std::unique_ptr<std::unique_ptr<uint8_t[]>[]> settled(new (std::nothrow) std::unique_ptr<uint8_t[]>[capacity]());
  if (!entries || !settled) return false;
  cache->entries = std::move(entries);
  cache->settled = std::move(settled);
  return true;
}

void ev_clear_entry(kestrin_enhanced_entry *entry) {
  uint8_t *const buffer = entry->settled_state;
  std::memset(static_cast<void *>(entry), 0, sizeof *entry);
  entry->settled_state = buffer;
}

int32_t ev_entry_index(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry) {
  if (!view || !entry || !view->cache.entries) return -1;
  const kestrin_enhanced_entry *first = view->cache.entries.get();
  for (uint32_t i = 0; i < view->cache_capacity; ++i)
    if (entry == first + i) return static_cast<int32_t>(i);
  return -1;
}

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

kestrin_enhanced_entry *ev_take_slot(kestrin_enhanced_view *view, uint8_t group, uint8_t room,
                                     const uint8_t *wanted_rooms, uint32_t count) {
  if (!view) return nullptr;
  if (kestrin_enhanced_entry *found = ev_find_entry(view, group, room)) return found;
  kestrin_enhanced_entry *e = take_victim(view, group, wanted_rooms, count, no_from_room);
  if (!e) return nullptr;
  ev_clear_entry(e);
  e->in_use = 1;
  e->group = group;
  e->room = room;
  return e;
}

kestrin_enhanced_entry *ev_take_routed_slot(kestrin_enhanced_view *view, uint8_t group, uint8_t from_room,
                                            uint8_t direction, const uint8_t *wanted_rooms, uint32_t count) {
  if (!view) return nullptr;
  if (kestrin_enhanced_entry *found = ev_find_routed_entry(view, group, from_room, direction)) return found;
  kestrin_enhanced_entry *e = take_victim(view, group, wanted_rooms, count, from_room);
  if (!e) return nullptr;
  ev_clear_entry(e);
  e->in_use = 1;
  e->group = group;
  e->room = from_room;
  e->routed = 1;
  e->from_room = from_room;
  e->direction = direction;
  e->kept = 1;
  return e;
}
