// The geometric and state tests that the continuous room transitions ask before every move they make: the
// solid bit of a collision byte, tile types and water, Link's feet, front and wall points in the room being
// entered (and, for the line, the room beside it), wall excess, the refusal codes and the diagonal helpers.
//
// Coordinates: positions are 8.8 (pixel in the high byte); a pixel of the room left is mapped into the
// entered room by the transition's direction (0 up, 1 right, 2 down, 3 left). A high byte read as a pixel
// counts as negative from 0xF0 for x and from 0xC0 for y. A collision grid or layout is 176 bytes, 16 a row.
// The tests are pure: they read the snapshot and the ROM image and write only their results (and, where
// said, a clamped coordinate). Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/text.h"
#include "guest/guest_transaction.h"

// What a point test judges against.
struct kestrin_transition_probe {
  kestrin_rom_image rom;  // for tile types; may be empty
  int water;              // 1: judge by the layout tile's type (water free); 0: by the collision grid
  int extras;             // 1: collision 24 free, and 25..27 across a horizontal crossing, 17..19 a vertical one
  int beside;             // 1: points beyond a side edge are judged in the room beside
  const uint8_t *beside_collisions;  // the room beside (none: no room beside)
  int beside_direction;              // its direction from the entered room, 0..3
  const uint8_t *beside_layout;
  uint8_t beside_collision_set;
};

// 1 when the pixel (x, y) of a tile with collision byte c is solid.
int kestrin_room_transition_solid(uint8_t collision, int x, int y);

// The type of a layout tile under a collision set (the ROM's (tile, type) lists through the snapshot's
// tile-type table): the type, 0 when the list ends first, -1 without a readable table or no match within
// 128 pairs.
int kestrin_room_transition_tile_type(const kestrin_rom_image *rom, uint8_t bank, uint16_t table,
                                      uint32_t collision_set, uint8_t tile);
// Whether the layout tile at index (below 176) is water under the snapshot's collision set; 0 without a
// layout.
int kestrin_room_transition_water_tile(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                       uint32_t index);

// Whether Link can move from distance a to distance b (1/256 pixel along the crossing): feet and front
// clear, no wall point entering a new wall. 1 when the snapshot has no collision grid.
int kestrin_room_transition_walkable(const kestrin_transition_snapshot *snapshot, int32_t a, int32_t b);
int kestrin_room_transition_passable(const kestrin_transition_snapshot *snapshot, int32_t a, int32_t b);
int kestrin_room_transition_swimmable(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                      int32_t a, int32_t b);

// How many pixels Link's wall points at (x, y) sit inside walls beyond what walking leaves; 0 for no grid.
int kestrin_room_transition_wall_excess(const uint8_t *grid, int width, int height, int x, int y);

// 1 when the group's special-room list holds the room or cannot be read, else 0.
int kestrin_room_transition_special_room(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                         uint32_t group, uint32_t room);

// 0 the game is not in play; 1..9 why the policy must not move Link now; -1 it may.
int kestrin_room_transition_refusal(const kestrin_transition_snapshot *snapshot, int swim);
int kestrin_room_transition_eligible(const kestrin_transition_snapshot *snapshot, int swim);

int kestrin_room_transition_swimming(const kestrin_transition_snapshot *snapshot);
int kestrin_room_transition_in_water(const kestrin_transition_snapshot *snapshot);
int kestrin_room_transition_simulated(const kestrin_transition_snapshot *snapshot);

// The direction a held angle 45 degrees off the crossing points across it, or -1.
int kestrin_room_transition_held_across(const kestrin_transition_snapshot *snapshot);
// Link's speed split along and across the crossing for an angle off it: the across direction, or -1 with
// nothing written.
int kestrin_room_transition_moving_across(const kestrin_transition_snapshot *snapshot, int32_t speed, int32_t *along,
                                          int32_t *across);

// The tests the transition machine composes; the snapshot is never null here.
namespace kestrin::world {

struct point {
  int x;
  int y;
};
// clang-format off
inline constexpr point FRONT_POINT[4] = {{0, -3}, {4, 0}, {0, 7}, {-5, 0}};
inline constexpr point WALL_POINTS[4][2] = {{{-3, -3}, {2, -3}}, {{4, 0}, {4, 5}}, {{-3, 7}, {2, 7}}, {{-5, 0}, {-5, 5}}};
inline constexpr point WALL_BACK[4] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
inline constexpr int WALL_DEPTH_WALKED[4] = {2, 1, 1, 1};
inline constexpr int32_t SINE_256[9] = {0, 50, 98, 142, 181, 213, 237, 251, 256};
inline constexpr uint8_t sectors[8] = {1, 3, 2, 6, 4, 12, 8, 9};
inline constexpr uint8_t special[16] = {0x00, 0xC3, 0x03, 0xC0, 0x00, 0xC3, 0xC3, 0x00,
                                        0x00, 0xC3, 0x03, 0xC0, 0xC0, 0xC1, 0xFF, 0x00};
// clang-format on
inline constexpr int feet_below = 5;  // Link's feet lie this many pixels below his position

// The room's size in pixels from the snapshot's large-room flag.
int room_width(const kestrin_transition_snapshot *snapshot);
int room_height(const kestrin_transition_snapshot *snapshot);
// A pixel coordinate from the high byte of an 8.8 position (or any value taken modulo 256), negative from
// the bound: 0xF0 for x, 0xC0 (or 0xD0 where a large room's height is tested) for y.
int signed_pixel(int value, int negative_from);
// The pixel of the room left mapped into the entered room; 1 when inside it.
int map_entered(const kestrin_transition_snapshot *snapshot, int *x, int *y);

int tile_wall(const kestrin_transition_snapshot *snapshot, int x, int y);
int tile_free(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int x, int y);
int reachable(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int32_t a, int32_t b);
// A point in the entered room's pixels to a grid index: clamped along the crossing axis (written back);
// across it, moved into the room beside (grid and coordinate written back), blocked (-2) or ignored (-1).
int point_tile(int direction, const uint8_t **grid, const kestrin_transition_probe *probe, int width, int height,
               int *x, int *y);
// Whether the feet point (x, y) of the entered room is on a hazard.
int point_hazard(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int width,
                 int height, int x, int y);
int tile_allowed(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, uint32_t index);

}  // namespace kestrin::world
