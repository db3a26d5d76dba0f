// The view's world map: which rooms lie beside the room Link stands in and whether they are reachable from it.
//
// Rooms are laid out three ways: on a group's map grid (a room byte holds row << 4 | column), in dungeons (each
// floor an 8x8 layout of room bytes in game memory, 0 for no room; the observer places the current room on its
// cell), and in self-routed rooms, whose exits lead wherever the game decides. Sides are 0 up, 1 right, 2 down,
// 3 left. Groups 0 and 1 are the overworld groups (bits 1 and 2 clear); groups with bit 2 set are dungeon
// groups. The map facts that need the ROM's room scans (on the map, open water, self-routed) exist only with a
// ghost core; without one they answer 0. Every function answers none (0) when the guest, a game variable or a
// bound is missing. Main thread only, inside a composition.
#pragma once

#include <cstdint>

#include "view/view.h"

// Map geometry.
uint32_t ev_map_width(const kestrin_enhanced_view *view, uint32_t group);
uint32_t ev_map_height(const kestrin_enhanced_view *view, uint32_t group);
int ev_off_map(const kestrin_enhanced_view *view, uint32_t group, uint32_t room);
// The map's room toward a side of a room of `group`: 1 with *out, or 0 (out untouched).
int ev_room_toward_in(const kestrin_enhanced_view *view, uint32_t group, uint32_t room, uint32_t side, uint8_t *out);
// The same in the observer's group, through the floor's layout in dungeons.
int ev_room_toward(const kestrin_enhanced_view *view, uint32_t room, uint32_t side, uint8_t *out);
// The world position of the routed place toward a side of a room (its own place for other sides); answers x.
int32_t ev_routed_place(uint32_t room, uint32_t side, int32_t *x, int32_t *y);

// Where Link is (the observer's memory and the observation).
int ev_on_grid(const kestrin_enhanced_view *view);
int ev_isolated_room(const kestrin_enhanced_view *view);
int ev_on_map(const kestrin_enhanced_view *view);
int ev_on_overworld(const kestrin_enhanced_view *view);
int ev_open_water(const kestrin_enhanced_view *view, uint32_t group, uint32_t room);
int ev_room_whole(const kestrin_enhanced_view *view);
// ev_isolated_room and ev_room_whole for callers outside the view (0 for a NULL view).
int kestrin_enhanced_view_isolated(const kestrin_enhanced_view *view);
int kestrin_enhanced_view_room_whole(const kestrin_enhanced_view *view);
// The group of the sea's other level at this room: 1 with *out, else 0.
int ev_sea_other_side(const kestrin_enhanced_view *view, uint32_t *out);
int ev_maku_pending(const kestrin_enhanced_view *view);

// Routing.
int ev_self_routed(const kestrin_enhanced_view *view, uint32_t group, uint32_t room);
int ev_routed_candidate(const kestrin_enhanced_view *view);
int ev_in_routed_zone(const kestrin_enhanced_view *view);
int ev_routes_elsewhere(const kestrin_enhanced_view *view, uint32_t group, uint32_t room);
// Learns where a self-routed room's exit led: bit `side` of its routing byte set when to_room is not the map's.
void ev_note_routing(kestrin_enhanced_view *view, uint32_t group, uint32_t from_room, uint32_t side, uint32_t to_room);
// 1 when Link leaves toward direction & 3 now (leaving not negative), or the two routing keys are equal.
int kestrin_enhanced_routed_answer_holds(uint32_t direction, int32_t leaving, const uint8_t *key_a,
                                         const uint8_t *key_b, uint32_t length);
// The rooms beyond a routed exit whose entry room is the map's room toward direction & 3 and not self-routed:
// [0] two steps out, [1] and [2] beside the entry room across the direction, [3] and [4] beside room [0]; each
// flag says the room lies inside the map bounds (3 and 4 only when 0 does). Answers the flags set.
uint32_t kestrin_enhanced_routed_beyond(uint32_t room, uint32_t direction, uint32_t entry_room,
                                        uint32_t entry_self_routed, uint32_t width, uint32_t height,
                                        uint8_t rooms_out[5], uint8_t flags_out[5]);
// The order routed runs are tried from a room: sides with a room first, each set ordered by Link's half of the
// room (horizontal side of his half, the other, vertical side of his half, the other). Answers the sides with
// a room.
uint32_t ev_routed_run_order(const kestrin_enhanced_view *view, uint32_t room, uint32_t sides_out[4]);
// The same order from the distances to the four sides (p up, q right, r down, s left) and the flags of the
// sides with a room: right before left when s >= q, up before down when p < r.
uint32_t kestrin_enhanced_routed_order(int32_t p, int32_t q, int32_t r, int32_t s, const uint8_t flags[4],
                                       uint32_t sides_out[4]);

// Connection: 1 when some cell pair along the shared edge is open (0) in both collision maps of 176 bytes, the
// second room lying toward `side` of the first (its row 7 meets the first's row 0 for side 0, column 0 meets
// column 9 for side 1, ...).
int kestrin_enhanced_edges_connect(const uint8_t *reference, const uint8_t *beside, uint32_t side);
// Whether a drawable cached room is drawn joined to the live one, and on which side (*side_out, left as it was
// for the current room or a room with no side): in a dungeon only the room being entered; a routed entry of the
// current room's exits in a routed zone; there an unrouted room only when a routed picture reaches it; on the
// overworld every room (those on the map under the tileset-map rules); elsewhere open water to open water, the
// room just left while it is held, or a room whose shared edge with the current room is open in both.
int ev_entry_connected(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, uint32_t *side_out);
// 1 with the entry's direction when a drawable routed entry of the current room's exits reaches `room` (one of
// the rooms beyond its exit).
int ev_routed_beyond_shown(const kestrin_enhanced_view *view, uint32_t room, uint32_t *side_out);
// The per-composition update of the reference edges, the room-left and Maku Tree holds, the area kind, the
// group's map facts and the open sides in the observer's memory.
void ev_update_reference_edges(kestrin_enhanced_view *view);
