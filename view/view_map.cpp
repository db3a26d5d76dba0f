// The view's world map: geometry, where Link is, routing and the reference edges.
#include "view/view_map.h"

#include "guest/guest.h"
#include "guest/profile.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t maku_tree_id = 0x87;
// Counts updates, not calls at a fixed time: follow_maku_tree raises the wait once per update, so
// the first eight report pending and the ninth, reaching this number, clears it.
constexpr uint32_t maku_wait_frames = 9;

// Tests bits 1 and 2 only: groups 0 and 1 pass, 2 to 7 do not. Groups 2 and 3 are neither
// overworld nor dungeon, so the two tests are not each other's opposite.
bool overworld_group(uint32_t group) { return (group & 6) == 0; }
bool dungeon_group(uint32_t group) { return (group & 4) != 0; }

const kestrin_guest_table_set *tables_of(const kestrin_enhanced_view *view) {
  return view->guest ? kestrin_guest_tables(view->guest) : nullptr;
}

// A game variable; `missing` when the guest or the entry is absent.
uint32_t game_byte(const kestrin_enhanced_view *view, uint32_t kestrin_guest_table_set::*entry, uint32_t missing) {
  const kestrin_guest_table_set *t = tables_of(view);
  if (!t || !kestrin_guest_present(t->*entry)) return missing;
  return kestrin_guest_read8(view->guest, t->*entry);
}

// True only with a room scan present, which is what lets callers hand map.rooms to on_map_scan
// without a null check of their own.
bool map_rules(const kestrin_enhanced_view *view) {
  return view->map.rooms && kestrin_compat_tileset_map_rules(view->profile);
}

// Precondition: map_rules(view) holds, because map.rooms is passed on unchecked.
bool on_map_scan(const kestrin_enhanced_view *view, uint32_t group, uint32_t room) {
  return kestrin_ghost_room_on_map(view->map.rooms, group, room) != 0;
}

// One step on a map grid of the given bounds (columns below width, rows below height); false beyond them.
bool step_on_grid(uint32_t room, uint32_t side, uint32_t width, uint32_t height, uint8_t *out) {
  // A room number is a cell: column in the low four bits, row in the next four. Sides run 0 up, 1
  // right, 2 down, 3 left. With width 10, room 0x18 steps right to 0x19, while 0x19 is refused
  // since 9 + 1 reaches the width. A refused step leaves the output unwritten.
  const uint32_t column = room & 15, row = (room >> 4) & 15;
  switch (side) {
    case 0:
      if (row == 0) return false;
      *out = static_cast<uint8_t>(room - 16);
      return true;
    case 1:
      if (column + 1 >= width) return false;
      *out = static_cast<uint8_t>(room + 1);
      return true;
    case 2:
      if (row + 1 >= height) return false;
      *out = static_cast<uint8_t>(room + 16);
      return true;
    case 3:
      if (column == 0) return false;
      *out = static_cast<uint8_t>(room - 1);
      return true;
    default:
      return false;
  }
}

// The room a dungeon floor's layout holds toward a side of the observer's placed cell; 0 for none.
uint8_t dungeon_room_toward(const kestrin_enhanced_view *view, uint32_t room, uint32_t side) {
  const kestrin_enhanced_observer &ob = view->observer;
  const kestrin_guest_table_set *t = tables_of(view);
  // The layout is searched from the observer's placed cell, so the answer exists only for the room
  // and group that cell was recorded for; a request about another room gives 0.
  if (!t || !ob.place_known || ob.place_group != ob.group || ob.place_room_of != room) return 0;
  int32_t x = ob.place_room & 15, y = ob.place_room >> 4;
  static constexpr std::array<int32_t, 4> dx{0, 1, 0, -1}, dy{-1, 0, 1, 0};
  if (side > 3) return 0;
  x += dx[side];
  y += dy[side];
  // The floor is 8 by 8 cells. Without this check a step off the right edge would read the first
  // cell of the next row, and one off the bottom the next floor.
  if (x < 0 || x > 7 || y < 0 || y > 7) return 0;
  const uint8_t *layout = kestrin_guest_ptr(view->guest, t->dungeon_layout, 256);
  if (!layout) return 0;
  // Masking to 0..3 keeps the index inside the 256 bytes requested: floor 3, cell 7,7 is the last
  // one, (3 * 8 + 7) * 8 + 7 = 255. Floor 1, x 3, y 2 reads (8 + 2) * 8 + 3 = 83.
  const uint32_t floor = game_byte(view, &kestrin_guest_table_set::dungeon_floor, 0) & 3;
  return layout[(floor * 8 + static_cast<uint32_t>(y)) * 8 + static_cast<uint32_t>(x)];
}

// Compares the room number alone; the group is not stored with the hold.
bool in_held_maku_room(const kestrin_enhanced_view *view) {
  return view->map.maku_hold && view->observer.room == view->map.maku_room;
}

// The Maku Tree among the game's interactions: the object's fifth byte, or -1 when none is present.
int32_t maku_tree_byte(const kestrin_enhanced_view *view) {
  for (uint32_t slot = 0; slot < 16; ++slot) {
    const uint8_t *object = view->guest ? kestrin_guest_object(view->guest, slot, 1) : nullptr;
    // The first match ends the search. A fifth byte of 0 is a real answer, which follow_maku_tree
    // treats differently from the -1 of an absent tree.
    if (object && object[0] != 0 && object[1] == maku_tree_id && object[2] == 0) return object[4];
  }
  return -1;
}

// Step 1 of the update while Link stands in the observer's room and the game is busy without a transition.
void follow_maku_tree(kestrin_enhanced_view *view, uint32_t &pending) {
  kestrin_enhanced_view_map &map = view->map;
  // Without the profile's rule the tree counts as absent, so the last branch below runs and no new
  // hold is made.
  const int32_t tree = kestrin_compat_maku_tree_rules(view->profile) ? maku_tree_byte(view) : -1;
  if (tree > 0) {
    // Must come before the hold and room are overwritten, since it asks about the old ones. The
    // first update that sees a nonzero byte in a room not yet held sets the release flag; a second
    // in the same room clears it again.
    map.maku_release = !in_held_maku_room(view);
    map.maku_hold = 1;
    map.maku_room = view->observer.room;
    map.maku_wait = 0;
  } else if (tree == 0 && game_byte(view, &kestrin_guest_table_set::game_state, 0xFF) == 0) {
    if (map.maku_wait < maku_wait_frames) {
      ++map.maku_wait;
      // Pending is 1 while the wait climbs from 1 to 8 and 0 when it reaches 9. After that the
      // counter stays at 9 and the caller's initial 0 stands, so the wait does not begin again
      // until another branch resets it.
      pending = map.maku_wait != maku_wait_frames;
    }
  } else if (tree == 0) {
    map.maku_wait = 0;
  } else {
    // The tree is gone: the hold ends only if the release flag is still set, that is, if the
    // nonzero byte was not seen again after the update that began the hold. Otherwise the room
    // stays held.
    if (in_held_maku_room(view) && map.maku_release) map.maku_hold = 0;
    map.maku_wait = 0;
  }
}

// Runs when the observation is at rest in the observer's room, the moment the collision map is
// taken as that room's. If it cannot be read, the previous edges stay with their own group and
// room, which ev_entry_connected compares before using them. The tree's state is reset in either
// case.
void take_reference_edges(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_map &map = view->map;
  const kestrin_guest_table_set *t = tables_of(view);
  const uint8_t *collisions = t ? kestrin_guest_ptr(view->guest, t->room_collisions, sizeof map.edges) : nullptr;
  if (collisions) {
    std::memcpy(map.edges, collisions, sizeof map.edges);
    map.edges_valid = 1;
    map.edges_group = view->observation.group;
    map.edges_room = view->observation.room;
  }
  // Here a tree with byte 0 is enough for a hold, whereas follow_maku_tree needs a nonzero byte to
  // make one.
  map.maku_hold = kestrin_compat_maku_tree_rules(view->profile) && maku_tree_byte(view) >= 0 ? 1 : 0;
  map.maku_release = 0;
  map.maku_room = view->observer.room;
  map.maku_wait = 0;
}

// Compares the observer's room with the one remembered at the previous update. While the room
// stays the same the hold is left as it is; a change of group, or the very first update, drops it.
void update_room_left(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_map &map = view->map;
  const kestrin_enhanced_observer &ob = view->observer;
  if (map.remembered && ob.group == map.remembered_group) {
    if (ob.room != map.remembered_room) {
      // The room left is held only when the epoch is unchanged since the previous update and some
      // transition has supplied a side; otherwise the two rooms are not known to adjoin.
      map.left_hold = view->observation.epoch == map.remembered_serial && map.side_seen ? 1 : 0;
      map.left_room = map.remembered_room;
      // The old room lies opposite to the way walked: leaving to the right (1) puts it on the
      // left, (1 + 2) & 3 = 3.
      map.left_side = (map.last_side + 2) & 3;
    }
  } else {
    map.left_hold = 0;
  }
  map.remembered = 1;
  map.remembered_serial = view->observation.epoch;
  map.remembered_group = ob.group;
  map.remembered_room = ob.room;
}

// Isolation is tested first and wins over the other kinds. Kind 2 covers overworld rooms the scan
// does not have on the map and, where the profile has interior rules, groups whose low three bits
// are 2 or 3.
uint32_t area_kind(const kestrin_enhanced_view *view) {
  const uint32_t group = view->observer.group;
  if (ev_isolated_room(view)) return 1;
  if (overworld_group(group) && map_rules(view) && !on_map_scan(view, group, view->observer.room)) return 2;
  const uint32_t low = group & 7;
  if (kestrin_compat_interior_area_rules(view->profile) && (low == 2 || low == 3)) return 2;
  return 0;
}

void update_open_sides(kestrin_enhanced_view *view) {
  kestrin_enhanced_observer &ob = view->observer;
  // Cleared before the early returns, so sides found for an earlier room cannot outlive it. The
  // mask has one bit per side: 1 << side.
  ob.connected = 0;
  ob.open_water = 0;
  if (!ev_on_grid(view)) return;
  const bool overworld = ev_on_overworld(view) != 0;
  // Uses the hold and side set by update_room_left, which therefore has to run earlier in the same
  // update.
  if (!overworld && view->map.left_hold) ob.connected |= 1u << view->map.left_side;
  if (!overworld && view->observation.in_transition) ob.connected |= 1u << (view->observation.direction & 3);
  if (ev_isolated_room(view) || !ev_open_water(view, ob.group, ob.room)) return;
  // ev_open_water has just returned 1, which implies map.rooms is present. The rectangle is
  // meaningful only when this flag is 1.
  ob.open_water = kestrin_ghost_open_water_extent(view->map.rooms, ob.group, ob.open_water_rect) ? 1 : 0;
  for (uint32_t side = 0; side < 4; ++side) {
    uint8_t room = 0;
    if (ev_room_toward(view, ob.room, side, &room) && ev_open_water(view, ob.group, room)) ob.connected |= 1u << side;
  }
}

}  // namespace

uint32_t ev_map_width(const kestrin_enhanced_view *view, uint32_t group) {
  return map_rules(view) ? kestrin_compat_group_map_width(view->profile, group)
                         : kestrin_compat_map_width(view->profile);
}

uint32_t ev_map_height(const kestrin_enhanced_view *view, uint32_t group) {
  return map_rules(view) ? kestrin_compat_group_map_height(view->profile, group)
                         : kestrin_compat_map_height(view->profile);
}

// A 0 does not prove that the room is on the map: it is also the answer for other groups and when
// no scan or map rules apply.
int ev_off_map(const kestrin_enhanced_view *view, uint32_t group, uint32_t room) {
  return overworld_group(group) && map_rules(view) && !on_map_scan(view, group, room) ? 1 : 0;
}

int ev_room_toward_in(const kestrin_enhanced_view *view, uint32_t group, uint32_t room, uint32_t side, uint8_t *out) {
  if (room > 255) return 0;
  const bool scanned = overworld_group(group) && map_rules(view);
  // Groups above the overworld pair, and overworld rooms missing from the scan, do not follow the
  // world map's bounds; they are stepped on the full 16 by 16 grid instead. A width or height of 0
  // from the profile falls back to 16 as well.
  const bool off_grid = (group & 6) != 0 || (scanned && !on_map_scan(view, group, room));
  uint32_t width = ev_map_width(view, group), height = ev_map_height(view, group);
  if (off_grid || width == 0) width = 16;
  if (off_grid || height == 0) height = 16;
  uint8_t target = 0;
  if (!step_on_grid(room, side, width, height, &target)) return 0;
  // From a room on the scan, a step must land on another scanned room, even when the cell is
  // within the bounds.
  if (scanned && !off_grid && !on_map_scan(view, group, target)) return 0;
  *out = target;
  return 1;
}

int ev_room_toward(const kestrin_enhanced_view *view, uint32_t room, uint32_t side, uint8_t *out) {
  const uint32_t group = view->observer.group;
  // A dungeon group without a dungeon index (0xFF, also the default when it cannot be read) has no
  // floor layout to consult, so its rooms are stepped by number on the grid.
  if (!dungeon_group(group) || game_byte(view, &kestrin_guest_table_set::dungeon_index, 0xFF) == 0xFF) {
    return ev_room_toward_in(view, group, room, side, out);
  }
  const uint8_t found = dungeon_room_toward(view, room, side);
  // Layout value 0 means no room, so room 0 can never be reported as a dungeon neighbour.
  if (found == 0) return 0;
  *out = found;
  return 1;
}

// Pixel place of the cell next to a room, with cells of 160 by 128. Room 0x23 toward side 1 gives
// x = 3 * 160 + 160 = 640 and y = 2 * 128 = 256. Nothing is clamped: room 0 toward side 3 gives x
// = -160. The return value repeats x.
int32_t ev_routed_place(uint32_t room, uint32_t side, int32_t *x, int32_t *y) {
  int32_t px = static_cast<int32_t>(room & 15) * 160, py = static_cast<int32_t>((room >> 4) & 15) * 128;
  if (side == 1) px += 160;
  if (side == 3) px -= 160;
  if (side == 2) py += 128;
  if (side == 0) py -= 128;
  if (x) *x = px;
  if (y) *y = py;
  return px;
}

int ev_on_grid(const kestrin_enhanced_view *view) {
  if (!view->observer.started) return 0;
  if (view->observation.small_rooms && !dungeon_group(view->observer.group)) return 1;
  return view->observation.domain == 2 ? 1 : 0;
}

// A held tree room is isolated whatever the profile says about isolation. Otherwise the profile
// rule, the group, a room that is not open water and the game's variable must all agree; an
// unreadable variable counts as 0 and so does not isolate.
int ev_isolated_room(const kestrin_enhanced_view *view) {
  if (!view->observer.started) return 0;
  if (in_held_maku_room(view)) return 1;
  const kestrin_enhanced_observer &ob = view->observer;
  return kestrin_compat_maku_isolation_rules(view->profile) && (ob.group & 7) == 2 &&
                 !ev_open_water(view, ob.group, ob.room) && game_byte(view, &kestrin_guest_table_set::isolation, 0) == 2
             ? 1
             : 0;
}

int ev_on_map(const kestrin_enhanced_view *view) { return ev_on_grid(view) && !ev_isolated_room(view) ? 1 : 0; }

int ev_on_overworld(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_observer &ob = view->observer;
  return ev_on_map(view) && overworld_group(ob.group) && (!map_rules(view) || on_map_scan(view, ob.group, ob.room)) ? 1
                                                                                                                    : 0;
}

int ev_open_water(const kestrin_enhanced_view *view, uint32_t group, uint32_t room) {
  return view->map.rooms && kestrin_ghost_room_open_water(view->map.rooms, group, room) ? 1 : 0;
}

// Rooms outside dungeon groups count only with a wide observation. The size needed then follows
// the observation's large_rooms flag, not the group, and both dimensions must fit.
int ev_room_whole(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_observation &o = view->observation;
  const bool large = dungeon_group(view->observer.group);
  if (!large && !o.wide) return 0;
  const int32_t w = o.large_rooms ? 240 : 160, h = o.large_rooms ? 176 : 128;
  return view->shown_width >= w && view->shown_height >= h ? 1 : 0;
}

// Pairs group 0 with 2 and 1 with 3, keeping the room number. In either direction it is the room
// in the higher group that must be open water; going up from 0 or 1 also needs a nonzero sea
// level. The output is written only when 1 is returned.
int ev_sea_other_side(const kestrin_enhanced_view *view, uint32_t *out) {
  const kestrin_enhanced_observer &ob = view->observer;
  if (!kestrin_compat_sea_level_rules(view->profile) || !ev_on_map(view) || dungeon_group(ob.group)) return 0;
  const uint32_t low = ob.group & 7;
  if ((low == 2 || low == 3) && ev_open_water(view, ob.group, ob.room)) {
    *out = ob.group - 2;
    return 1;
  }
  if ((low == 0 || low == 1) && ev_open_water(view, ob.group + 2, ob.room) &&
      game_byte(view, &kestrin_guest_table_set::sea_level, 0) != 0) {
    *out = ob.group + 2;
    return 1;
  }
  return 0;
}

int ev_maku_pending(const kestrin_enhanced_view *view) { return view->map.maku_pending ? 1 : 0; }

int ev_self_routed(const kestrin_enhanced_view *view, uint32_t group, uint32_t room) {
  return view->map.rooms && kestrin_ghost_room_self_routed(view->map.rooms, group, room) ? 1 : 0;
}

int ev_routed_candidate(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_observer &ob = view->observer;
  return ev_on_map(view) && !dungeon_group(ob.group) && ev_self_routed(view, ob.group, ob.room) ? 1 : 0;
}

int ev_in_routed_zone(const kestrin_enhanced_view *view) {
  if (!ev_routed_candidate(view)) return 0;
  // Under either profile rule the scan's word is enough. Otherwise the room counts only once
  // ev_note_routing has recorded a side that led somewhere other than the map says.
  if (kestrin_compat_lost_woods_rules(view->profile) || kestrin_compat_own_routing_rules(view->profile)) return 1;
  return view->map.routing[view->observer.group & 7][view->observer.room] != 0 ? 1 : 0;
}

int ev_routes_elsewhere(const kestrin_enhanced_view *view, uint32_t group, uint32_t room) {
  const bool rules = kestrin_compat_lost_woods_rules(view->profile) || kestrin_compat_own_routing_rules(view->profile);
  if (rules && ev_self_routed(view, group, room)) return 1;
  // The bound protects the 256-entry row of the routing table; the rule check above does not index
  // it.
  return room < 256 && view->map.routing[group & 7][room] != 0 ? 1 : 0;
}

// Learns from an observed arrival. If the map puts 0x30 above 0x40 and going up from 0x40 arrives
// in 0x40 again, bit 0 is set; a later arrival in 0x30 clears it. Sides with no mapped room teach
// nothing.
void ev_note_routing(kestrin_enhanced_view *view, uint32_t group, uint32_t from_room, uint32_t side, uint32_t to_room) {
  if (from_room > 255 || !ev_self_routed(view, group, from_room)) return;
  uint8_t mapped = 0;
  const bool found = dungeon_group(view->observer.group)
                         ? ev_room_toward(view, from_room, side, &mapped)
                         : ev_room_toward_in(view, view->observer.group, from_room, side, &mapped);
  if (!found) return;
  uint8_t &bits = view->map.routing[group & 7][from_room];
  const auto bit = static_cast<uint8_t>(1u << (side & 3));
  bits = to_room == mapped ? static_cast<uint8_t>(bits & ~bit) : static_cast<uint8_t>(bits | bit);
}

int kestrin_enhanced_routed_answer_holds(uint32_t direction, int32_t leaving, const uint8_t *key_a,
                                         const uint8_t *key_b, uint32_t length) {
  // Once Link is leaving by the very side the answer was made for, the keys no longer matter. A
  // negative value means he is not leaving.
  if (leaving >= 0 && static_cast<uint32_t>(leaving) == (direction & 3)) return 1;
  return length == 0 || (key_a && key_b && std::memcmp(key_a, key_b, length) == 0) ? 1 : 0;
}

// Lists the rooms around a routed entry that can be placed by the map: straight on, its two sides,
// then the two sides of the room straight on. From 0x22 toward 1 with entry 0x23 on a 16 by 16
// grid these are 0x24, 0x13, 0x33, 0x14 and 0x34. Only slots whose flag is 1 hold a room.
uint32_t kestrin_enhanced_routed_beyond(uint32_t room, uint32_t direction, uint32_t entry_room,
                                        uint32_t entry_self_routed, uint32_t width, uint32_t height,
                                        uint8_t rooms_out[5], uint8_t flags_out[5]) {
  std::memset(flags_out, 0, 5);
  const uint32_t side = direction & 3;
  uint8_t mapped = 0;
  // If the entry is itself routed, or is not the mapped neighbour, the grid around it says nothing
  // about what lies beyond.
  if (entry_self_routed || !step_on_grid(room, side, width, height, &mapped) || mapped != entry_room) return 0;
  // Across the direction: above and below (sides 0 and 2) for right and left, left and right (3 and 1) for
  // up and down.
  const uint32_t first = side & 1 ? 0 : 3, second = side & 1 ? 2 : 1;
  flags_out[0] = step_on_grid(entry_room, side, width, height, &rooms_out[0]);
  flags_out[1] = step_on_grid(entry_room, first, width, height, &rooms_out[1]);
  flags_out[2] = step_on_grid(entry_room, second, width, height, &rooms_out[2]);
  // The last two steps start from the room straight on, whose slot is unwritten when that step
  // failed.
  if (flags_out[0]) {
    flags_out[3] = step_on_grid(rooms_out[0], first, width, height, &rooms_out[3]);
    flags_out[4] = step_on_grid(rooms_out[0], second, width, height, &rooms_out[4]);
  }
  return uint32_t{flags_out[0]} + flags_out[1] + flags_out[2] + flags_out[3] + flags_out[4];
}

// The distances p, q, r, s are to the top, right, bottom and left edges. All four sides are always
// written, those with a room first, and the count of these is returned. With 20, 40, 108, 120 the
// order is 1, 3, 0, 2; if side 1 has no room the output is 3, 0, 2, 1 and the result 3.
uint32_t kestrin_enhanced_routed_order(int32_t p, int32_t q, int32_t r, int32_t s, const uint8_t flags[4],
                                       uint32_t sides_out[4]) {
  // Picks the nearer edge of each pair; ties go to right and down.
  const uint32_t horizontal = s >= q ? 1 : 3, vertical = p < r ? 0 : 2;
  // Flipping bit 1 of a side gives its opposite (0 and 2, 1 and 3). The horizontal pair leads even
  // when a vertical edge is closer.
  const uint32_t order[4] = {horizontal, horizontal ^ 2, vertical, vertical ^ 2};
  uint32_t n = 0;
  for (const uint32_t side : order) {
    if (flags[side]) sides_out[n++] = side;
  }
  const uint32_t with_room = n;
  for (const uint32_t side : order) {
    if (!flags[side]) sides_out[n++] = side;
  }
  return with_room;
}

uint32_t ev_routed_run_order(const kestrin_enhanced_view *view, uint32_t room, uint32_t sides_out[4]) {
  uint8_t flags[4] = {};
  for (uint32_t side = 0; side < 4; ++side) {
    uint8_t found = 0;
    flags[side] = dungeon_group(view->observer.group)
                      ? static_cast<uint8_t>(ev_room_toward(view, room, side, &found))
                      : static_cast<uint8_t>(ev_room_toward_in(view, view->observer.group, room, side, &found));
  }
  const kestrin_enhanced_observation &o = view->observation;
  const bool large = dungeon_group(view->observer.group);
  const int32_t w = large ? 240 : 160, h = large ? 176 : 128;
  // Each pair of distances adds up to the room's size. With the room at x 160, width 160 and Link
  // at x 200, the left is 40 away and the right 120, so side 3 is tried before side 1.
  const int32_t p = o.link_y - o.room_y, r = o.room_y + h - o.link_y;
  const int32_t s = o.link_x - o.room_x, q = o.room_x + w - o.link_x;
  return kestrin_enhanced_routed_order(p, q, r, s, flags, sides_out);
}

// Both maps are 10 by 8 cells in rows of 16 bytes, 0 meaning open. One pair of open cells facing
// each other across the border is enough: toward side 1 in row 3, reference[57] is matched with
// beside[48].
int kestrin_enhanced_edges_connect(const uint8_t *reference, const uint8_t *beside, uint32_t side) {
  const auto open = [](const uint8_t *map, uint32_t column, uint32_t row) { return map[row * 16 + column] == 0; };
  for (uint32_t i = 0; i < 10; ++i) {
    if (side == 0 && open(reference, i, 0) && open(beside, i, 7)) return 1;
    if (side == 2 && open(reference, i, 7) && open(beside, i, 0)) return 1;
    if (i < 8 && side == 1 && open(reference, 9, i) && open(beside, 0, i)) return 1;
    if (i < 8 && side == 3 && open(reference, 0, i) && open(beside, 9, i)) return 1;
  }
  return 0;
}

// The order of steps matters: the tree's hold is settled first because area_kind and
// update_open_sides depend on it through ev_isolated_room, and the transition's side is stored
// before update_room_left turns it round.
void ev_update_reference_edges(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_map &map = view->map;
  const kestrin_enhanced_observation &o = view->observation;
  kestrin_enhanced_observer &ob = view->observer;
  uint32_t pending = 0;
  if (o.group == ob.group && o.room == ob.room) {
    if (o.not_at_rest && o.in_transition) {
      map.maku_wait = 0;
    } else if (o.not_at_rest) {
      follow_maku_tree(view, pending);
    } else {
      take_reference_edges(view);
    }
  } else {
    // The observation is already of another room than the observer's, so its collisions must not
    // replace the reference edges; only the tree's wait restarts.
    map.maku_wait = 0;
  }
  map.maku_pending = pending;
  if (o.in_transition) {
    map.last_side = o.direction & 3;
    map.side_seen = 1;
  }
  update_room_left(view);
  ob.interior_rule = area_kind(view);
  // Without map rules the observer's map bounds are left untouched.
  if (map_rules(view)) {
    ob.map_width = kestrin_compat_group_map_width(view->profile, ob.group);
    ob.map_height = kestrin_compat_group_map_height(view->profile, ob.group);
    ob.map_x = kestrin_compat_group_map_left(view->profile, ob.group);
    ob.map_y = kestrin_compat_group_map_top(view->profile, ob.group);
  }
  update_open_sides(view);
}

// Looks through the drawable routed entries that start from the observer's room and asks whether
// the given room is placed around one of them. The side reported is the direction of that entry,
// and the first match wins.
int ev_routed_beyond_shown(const kestrin_enhanced_view *view, uint32_t room, uint32_t *side_out) {
  const kestrin_enhanced_observer &ob = view->observer;
  if (!view->cache.entries) return 0;
  const uint32_t width = ev_map_width(view, ob.group), height = ev_map_height(view, ob.group);
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    const kestrin_enhanced_entry &e = view->cache.entries[i];
    if (!e.routed || !ev_entry_drawable(view, &e) || e.group != ob.group || e.from_room != ob.room) continue;
    uint8_t rooms[5] = {}, flags[5] = {};
    kestrin_enhanced_routed_beyond(ob.room, e.direction, e.room, ev_self_routed(view, e.group, e.room) ? 1 : 0, width,
                                   height, rooms, flags);
    for (uint32_t k = 0; k < 5; ++k) {
      if (flags[k] && rooms[k] == room) {
        *side_out = e.direction;
        return 1;
      }
    }
  }
  return 0;
}

// The cases run from the strictest setting to the general one, and the first that applies decides.
// Some successes, such as the observer's own room or an overworld room, leave the side unwritten,
// so the caller must set it beforehand.
int ev_entry_connected(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, uint32_t *side_out) {
  const kestrin_enhanced_observer &ob = view->observer;
  const kestrin_enhanced_observation &o = view->observation;
  const kestrin_enhanced_entry &e = *entry;
  if (dungeon_group(ob.group)) {
    // In a dungeon group only the room a running transition leads to is connected.
    if (!o.in_transition || e.group != o.group || e.room != o.room) return 0;
    *side_out = o.direction & 3;
    return 1;
  }
  if (e.routed) {
    if (!ev_in_routed_zone(view) || e.group != ob.group || e.from_room != ob.room) return 0;
    *side_out = e.direction;
    return 1;
  }
  if (e.room == ob.room) return 1;
  // Inside a routed zone the map's neighbours cannot be relied on, so an unrouted entry connects
  // only through a routed one that can be drawn.
  if (ev_in_routed_zone(view)) return ev_routed_beyond_shown(view, e.room, side_out);
  if (ev_on_overworld(view)) {
    if (overworld_group(e.group) && map_rules(view)) return on_map_scan(view, e.group, e.room) ? 1 : 0;
    return 1;
  }
  uint8_t toward = 0;
  if (ev_open_water(view, ob.group, ob.room)) {
    if (!ev_open_water(view, e.group, e.room)) return 0;
    for (uint32_t side = 0; side < 4; ++side) {
      // Open-water rooms connect to one another even when they are not adjacent; the side is
      // written only for a direct neighbour.
      if (ev_room_toward(view, ob.room, side, &toward) && toward == e.room) *side_out = side;
    }
    return 1;
  }
  const kestrin_enhanced_view_map &map = view->map;
  // The room just left connects without comparing edges, since Link has come through that border.
  if (map.left_hold && e.room == map.left_room) {
    *side_out = map.left_side;
    return 1;
  }
  // The edges may still be those of an earlier room until the new one has been seen at rest; they
  // are then not used.
  if (!map.edges_valid || map.edges_group != ob.group || map.edges_room != ob.room) return 0;
  for (uint32_t side = 0; side < 4; ++side) {
    if (!ev_room_toward(view, ob.room, side, &toward) || toward != e.room) continue;
    if (kestrin_enhanced_edges_connect(map.edges, e.collision, side)) {
      *side_out = side;
      return 1;
    }
  }
  return 0;
}

int kestrin_enhanced_view_isolated(const kestrin_enhanced_view *view) { return view ? ev_isolated_room(view) : 0; }

int kestrin_enhanced_view_room_whole(const kestrin_enhanced_view *view) { return view ? ev_room_whole(view) : 0; }
