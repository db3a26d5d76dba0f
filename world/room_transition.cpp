// The transition tests: the pure point, tile, water and refusal tests on a snapshot, and the tests that also
// read the machine's record (its copies of the room left and the room beside), the game's swim steering and
// its animation tables. Nothing here changes the machine.

#include "world/room_transition.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>

#include "game/bytes.h"
#include "guest/guest.h"

#include "world/room_predict.h"
#include "world/room_transition_shared.h"

namespace kestrin::world {
namespace {

constexpr int small_width = 160, small_height = 128;
constexpr int large_width = 240, large_height = 176;
// A point this near a side edge with no room beside it could still touch the edge tile row: blocked, not
// ignored.
constexpr int edge_reach = 16;
// These two limits end a scan when a ROM list has no 0 to close it. Running out of entries then
// counts like an unreadable list: -1 for a tile type, 1 (special) for a room.
constexpr uint32_t tile_type_pairs = 128;
constexpr uint32_t special_entries = 128;

bool inside(int width, int height, int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; }

// Directions run 0 up, 1 right, 2 down, 3 left, so the low bit marks the horizontal ones.
bool horizontal(const kestrin_transition_snapshot *snapshot) { return (snapshot->direction & 1) != 0; }

// The -1 of a failed type lookup matches none of these tests, so a tile whose type cannot be read
// is not water.
bool water_type(const kestrin_transition_snapshot *snapshot, int type) {
  if ((type >= 18 && type <= 21) || type == 7) {
    return true;
  }
  if (snapshot->ages_water_rules == 0) {
    return false;
  }
  return type == 24 || (type == 23 && (snapshot->link_other_flags & 0x40) != 0);
}

// index is used unchecked, so callers must have bounded it to the grid first. A missing layout
// reads as dry.
bool layout_water(const kestrin_transition_snapshot *snapshot, const kestrin_rom_image *rom, const uint8_t *layout,
                  uint32_t collision_set, int index) {
  if (layout == nullptr) {
    return false;
  }
  const int type = kestrin_room_transition_tile_type(rom, snapshot->table_address_bank, snapshot->table_address,
                                                     collision_set, layout[index]);
  return water_type(snapshot, type);
}

// The collision byte that counts as free ground under the probe's extras.
bool collision_free(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe,
                    uint8_t collision) {
  if (collision == 0) {
    return true;
  }
  if (probe == nullptr || probe->extras == 0) {
    return false;
  }
  if (collision == 24) {
    return true;
  }
  // The accepted codes depend on the axis of the crossing: 26 is free ground when going right but
  // not when going up, and 18 the reverse.
  return horizontal(snapshot) ? collision >= 25 && collision <= 27 : collision >= 17 && collision <= 19;
}

// Link's pixel position after moving distance (1/256 pixel) along the crossing.
point moved(const kestrin_transition_snapshot *snapshot, int32_t distance) {
  int32_t x = snapshot->link_x, y = snapshot->link_y;
  switch (snapshot->direction) {
    case 0:
      y -= distance;
      break;
    case 1:
      x += distance;
      break;
    case 2:
      y += distance;
      break;
    default:
      x -= distance;
      break;
  }
  // The mask wraps the sum to 16 bits before the fraction is dropped. Moving 0x0200 up from link_y
  // 0x0100 gives 0xFF00, pixel 255, which signed_pixel can later turn back into -1.
  return {static_cast<int>((x & 0xFFFF) >> 8), static_cast<int>((y & 0xFFFF) >> 8)};
}

// Answers 1 when there is nothing to judge by, so a 1 from the public tests built on this means
// "not known to be blocked" rather than "clear".
int reachable_or_unknown(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe &probe, int32_t a,
                         int32_t b) {
  if (snapshot == nullptr || snapshot->room_tiles_b == nullptr || snapshot->direction > 3) {
    return 1;
  }
  return reachable(snapshot, &probe, a, b);
}

// On foot the collision byte decides; with water the type of the layout tile decides and the
// collision bytes are not read. Whichever grid is needed, a missing one refuses.
int tile_allowed_in(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe,
                    const uint8_t *collisions, const uint8_t *layout, uint32_t collision_set, uint32_t index) {
  if (index >= grid_size) {
    return 0;
  }
  if (probe->water == 0) {
    return collisions != nullptr && collision_free(snapshot, probe, collisions[index]) ? 1 : 0;
  }
  return layout_water(snapshot, &probe->rom, layout, collision_set, static_cast<int>(index)) ? 1 : 0;
}

}  // namespace

int room_width(const kestrin_transition_snapshot *snapshot) {
  return snapshot->large_room != 0 ? large_width : small_width;
}

int room_height(const kestrin_transition_snapshot *snapshot) {
  return snapshot->large_room != 0 ? large_height : small_height;
}

// Reads a pixel byte as a coordinate that may lie off the top or left edge. With negative_from
// 0xF0, 0xF8 becomes -8 and 0xA0 stays 160. The mask comes first, so a sum that has already gone
// to -3 is folded to 253 and comes back as -3.
int signed_pixel(int value, int negative_from) {
  const int v = value & 0xFF;
  return v >= negative_from ? v - 256 : v;
}

// Shifts a point of the room being left by one room length into the entered room: going right in a
// small room, x 165 becomes 5. The answer tells whether the point now lies inside, but x and y
// keep the shift even when it is 0; entered_tile and feet_hazard depend on that. A direction above
// 3 leaves both as they were.
int map_entered(const kestrin_transition_snapshot *snapshot, int *x, int *y) {
  const int width = room_width(snapshot), height = room_height(snapshot);
  switch (snapshot->direction) {
    case 0:
      *y += height;
      break;
    case 1:
      *x -= width;
      break;
    case 2:
      *y -= height;
      break;
    case 3:
      *x += width;
      break;
    default:
      return 0;
  }
  return inside(width, height, *x, *y) ? 1 : 0;
}

// Judges the entered room alone: a point that is still in the room left, or past a side edge, is
// no wall here.
int tile_wall(const kestrin_transition_snapshot *snapshot, int x, int y) {
  int px = signed_pixel(x, negative_x), py = signed_pixel(y, negative_y);
  if (snapshot->room_tiles_b == nullptr || map_entered(snapshot, &px, &py) == 0) {
    return 0;
  }
  return kestrin_room_transition_solid(snapshot->room_tiles_b[grid_index(px, py)], px, py);
}

// A point outside the entered room counts as free, while missing collision bytes or a missing
// layout for a point inside it count as not free.
int tile_free(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int x, int y) {
  int px = signed_pixel(x, negative_x), py = signed_pixel(y, negative_y);
  if (map_entered(snapshot, &px, &py) == 0) {
    return 1;
  }
  const int index = grid_index(px, py);
  if (probe->water != 0) {
    return layout_water(snapshot, &probe->rom, snapshot->room_tiles_a, snapshot->input_30, index) ? 1 : 0;
  }
  return snapshot->room_tiles_b != nullptr && collision_free(snapshot, probe, snapshot->room_tiles_b[index]) ? 1 : 0;
}

// Judges the place b against the place a, both distances in 1/256 pixel along the crossing from
// Link's present position. Ground is tested at b for the feet and for the front point. The stretch
// between a and b is not sampled, so a long walk has to be asked in short steps.
int reachable(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int32_t a,
              int32_t b) {
  const point from = moved(snapshot, a), to = moved(snapshot, b);
  if (tile_free(snapshot, probe, to.x, to.y + feet_below) == 0) {
    return 0;
  }
  const point front = FRONT_POINT[snapshot->direction & 3];
  if (tile_free(snapshot, probe, to.x + front.x, to.y + front.y) == 0) {
    return 0;
  }
  // With water, tile_free looks at the tile's type alone, so the solid bits at the front point
  // need this test of their own.
  if (probe->water != 0 && tile_wall(snapshot, to.x + front.x, to.y + front.y) != 0) {
    return 0;
  }
  // A wall point refuses the step when it is solid at b and was clear at a. One that is already
  // inside a wall at a does not, so Link can still move while he overlaps a wall.
  for (const auto &pair : WALL_POINTS) {
    for (const point &p : pair) {
      if (tile_wall(snapshot, to.x + p.x, to.y + p.y) != 0 && tile_wall(snapshot, from.x + p.x, from.y + p.y) == 0) {
        return 0;
      }
    }
  }
  return 1;
}

// Finds the tile under a point given in the entered room's coordinates. Along the crossing the
// point is clamped, so one that has not come in yet is judged by the entry row; across it, the
// lookup may go on into the room beside. x, y and grid are rewritten to fit the index returned. A
// negative result means there is no tile, and then none of the three may be used for a lookup.
int point_tile(int direction, const uint8_t **grid, const kestrin_transition_probe *probe, int width, int height,
               int *x, int *y) {
  const bool vertical = (direction & 1) == 0;
  int *along = vertical ? y : x;
  int *across = vertical ? x : y;
  const int along_size = vertical ? height : width;
  const int across_size = vertical ? width : height;
  *along = std::clamp(*along, 0, along_size - 1);
  if (*across < 0 || *across >= across_size) {
    if (probe == nullptr || probe->beside == 0) {
      return -1;
    }
    const bool low = *across < 0;
    const int side = vertical ? (low ? 3 : 1) : (low ? 0 : 2);
    // The lookup reaches one room over and no further. Going up in a small room with the left
    // neighbour loaded, x -5 becomes 155 in that neighbour's grid, while x -161 is not resolved.
    // The neighbour is taken to have the entered room's size.
    const bool within_room = low ? *across >= -across_size : *across < 2 * across_size;
    if (probe->beside_collisions != nullptr && probe->beside_direction == side && within_room) {
      *across += low ? across_size : -across_size;
      *grid = probe->beside_collisions;
    } else {
      const bool near = low ? *across >= -edge_reach : *across < across_size + edge_reach;
      return near ? -2 : -1;
    }
  }
  return grid_index(*x, *y);
}

// Hazards concern the ground under one point, walls are tested elsewhere. The -1 of point_tile
// counts as a hazard, the -2 does not. x and y are copies, so the caller's point stays as it was.
int point_hazard(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int width,
                 int height, int x, int y) {
  const uint8_t *grid = snapshot->room_tiles_b;
  const int index = point_tile(snapshot->direction, &grid, probe, width, height, &x, &y);
  if (index == -1) {
    return 1;
  }
  if (index < 0) {
    return 0;
  }
  const auto at = static_cast<uint32_t>(index);
  if (probe->water != 0) {
    // point_tile may have switched grid to the room beside. Layout and collision set must then
    // switch with it, since a tile's type is looked up per collision set and the same tile byte
    // can mean something else there.
    const bool in_beside = grid != snapshot->room_tiles_b && grid == probe->beside_collisions;
    const int allowed =
        in_beside ? tile_allowed_in(snapshot, probe, grid, probe->beside_layout, probe->beside_collision_set, at)
                  : tile_allowed(snapshot, probe, at);
    return allowed != 0 ? 0 : 1;
  }
  // On foot collision byte 16 is the one hazard; other solid bytes are left to the wall points.
  return grid != nullptr && grid[at] == 16 ? 1 : 0;
}

int tile_allowed(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, uint32_t index) {
  return tile_allowed_in(snapshot, probe, snapshot->room_tiles_b, snapshot->room_tiles_a, snapshot->input_30, index);
}

}  // namespace kestrin::world

using namespace kestrin::world;

int kestrin_room_transition_solid(uint8_t collision, int x, int y) {
  if (collision < 16) {
    // Below 16 the four bits are the 8-pixel quarters of a tile: 3 top left, 2 top right, 1 bottom
    // left, 0 bottom right. Collision 5 (binary 0101) is therefore a solid right half: x 9, y 2
    // picks bit 2, which is set.
    const int bit = 3 - ((x >> 3) & 1) - 2 * ((y >> 3) & 1);
    return (collision >> bit) & 1;
  }
  // From 16 up the low four bits choose a pattern of eight 2-pixel strips, highest bit first, and
  // bit 3 tells whether they are counted by y or by x. Code 24 at y 6 is strip 3, so bit 4 of
  // special[8].
  const int strip = (((collision & 8) != 0 ? y : x) >> 1) & 7;
  return (special[collision & 15] >> (7 - strip)) & 1;
}

// The table holds one 16-bit list address per collision set, and the list, in the same bank, holds
// pairs of tile and type closed by a tile of 0. The first match wins: a pair 0x20, 0x12 gives tile
// 0x20 type 18. A tile that is not listed gives 0; an unreadable or unclosed list gives -1.
int kestrin_room_transition_tile_type(const kestrin_rom_image *rom, uint8_t bank, uint16_t table,
                                      uint32_t collision_set, uint8_t tile) {
  uint64_t at = 0;
  uint16_t list = 0;
  if (bank == 0xFF || collision_set > 7 || kestrin_banked_offset(rom, bank, table + 2 * collision_set, &at) != 0 ||
      kestrin_rom_read16le(rom, at, &list) != 0) {
    return -1;
  }
  for (uint32_t pair = 0; pair < tile_type_pairs; ++pair) {
    uint8_t bytes[2];
    if (kestrin_banked_offset(rom, bank, list + 2 * pair, &at) != 0 || kestrin_rom_read_bytes(rom, at, bytes, 2) != 0) {
      return -1;
    }
    // The end is tested before the match, so tile 0 gets 0 and not the byte that follows the
    // closing 0.
    if (bytes[0] == 0) {
      return 0;
    }
    if (bytes[0] == tile) {
      return bytes[1];
    }
  }
  return -1;
}

int kestrin_room_transition_water_tile(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                       uint32_t index) {
  if (snapshot == nullptr || snapshot->room_tiles_a == nullptr || index >= grid_size) {
    return 0;
  }
  const kestrin_rom_image image{rom, size};
  return layout_water(snapshot, &image, snapshot->room_tiles_a, snapshot->input_30, static_cast<int>(index)) ? 1 : 0;
}

// The empty probe has no extras, no water and no room beside, so the ground must have collision
// byte 0.
int kestrin_room_transition_walkable(const kestrin_transition_snapshot *snapshot, int32_t a, int32_t b) {
  return reachable_or_unknown(snapshot, kestrin_transition_probe{}, a, b);
}

// The same test with extras: more ground codes pass and the wall test is unchanged, so whatever is
// walkable is passable too.
int kestrin_room_transition_passable(const kestrin_transition_snapshot *snapshot, int32_t a, int32_t b) {
  kestrin_transition_probe probe{};
  probe.extras = 1;
  return reachable_or_unknown(snapshot, probe, a, b);
}

// The ground test moves from collision bytes to tile types, yet room_tiles_b is still needed:
// without it the answer is 1, unknown. With an unreadable ROM no tile counts as water.
int kestrin_room_transition_swimmable(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                      int32_t a, int32_t b) {
  kestrin_transition_probe probe{};
  probe.rom = {rom, size};
  probe.water = 1;
  return reachable_or_unknown(snapshot, probe, a, b);
}

// Tells how much deeper a wall point sits in a wall than WALL_DEPTH_WALKED allows for its side,
// taking the worst of the points tested. 0 means no point is deeper than allowed, or that there is
// no grid.
int kestrin_room_transition_wall_excess(const uint8_t *grid, int width, int height, int x, int y) {
  if (grid == nullptr) {
    return 0;
  }
  int excess = 0;
  for (int d = 0; d < 4; ++d) {
    for (const point &p : WALL_POINTS[d]) {
      // count starts at -1 so that a point on the first solid pixel has depth 0. A point whose own
      // pixel and next two pixels back are solid has depth 2; with an allowance of 1 that is an
      // excess of 1. Sixteen steps cap the depth at 15.
      int px = x + p.x, py = y + p.y, count = -1;
      for (int step = 0; step < 16; ++step) {
        if (!inside(width, height, px, py) || kestrin_room_transition_solid(grid[grid_index(px, py)], px, py) == 0) {
          break;
        }
        ++count;
        px += WALL_BACK[d].x;
        py += WALL_BACK[d].y;
      }
      excess = std::max(excess, count - WALL_DEPTH_WALKED[d]);
    }
  }
  return excess;
}

// 1 means special or not known: each failed read, a group above 7 and a list without an end all
// answer 1, so a caller that avoids special rooms also avoids those it cannot judge. Each group
// has a list of two-byte entries that begin with the room number.
int kestrin_room_transition_special_room(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                         uint32_t group, uint32_t room) {
  const kestrin_rom_image image{rom, size};
  if (snapshot == nullptr || group > 7 || snapshot->rom_addresses[1][0] > 0xFF) {
    return 1;
  }
  const uint32_t bank = snapshot->rom_addresses[1][0], table = snapshot->rom_addresses[1][1];
  uint64_t at = 0;
  uint16_t list = 0;
  if (bank == 0xFF || kestrin_banked_offset(&image, bank, table + 2 * group, &at) != 0 ||
      kestrin_rom_read16le(&image, at, &list) != 0) {
    return 1;
  }
  for (uint32_t entry = 0; entry < special_entries; ++entry) {
    uint8_t first = 0;
    if (kestrin_banked_offset(&image, bank, list + 2 * entry, &at) != 0 || kestrin_rom_read8(&image, at, &first) != 0) {
      return 1;
    }
    // A 0 closes the list, so room 0 cannot be listed and answers 0 once the end is reached.
    if (first == 0) {
      return 0;
    }
    if (first == room) {
      return 1;
    }
  }
  return 1;
}

// Reports the first row that refuses, so the order of the rows decides the code when several
// apply. -1 means nothing refuses. 0 is a refusal as well, which means callers must compare with
// -1 and not test for nonzero.
int kestrin_room_transition_refusal(const kestrin_transition_snapshot *s, int swim) {
  if (s == nullptr || (s->family != 1 && s->family != 2) || s->group > 5 || s->large_room != 0 ||
      (s->link_flags & 0x20) != 0 || s->play_mode != 2 || s->play_submode >= 2 || s->menu_state != 0) {
    return 0;
  }
  if (s->transition_state < 3 || s->transition_state > 5 || (s->scroll_mode != 4 && s->scroll_mode != 8) ||
      s->direction > 3) {
    return 1;
  }
  // Bit 1 of simulated_input is left out of the mask, so a value of 2 passes.
  // kestrin_room_transition_simulated uses the same mask and must stay in step with it.
  if ((s->simulated_input & 0xFD) != 0 || s->input_8 != 0 || s->link_slot_page != 0xD0 || s->input_10 != 0 ||
      s->link_state != 1) {
    return 2;
  }
  if ((s->input_11 & 0x80) == 0) {
    return 3;
  }
  if (s->input_13 != 0) {
    return 4;
  }
  if ((s->link_flags & 0x40) != 0 && swim == 0) {
    return 9;
  }
  // A swimming Link needs swimming asked and the swim the policy carries; on foot (or under water, where
  // the swim state is 0) these rows pass whatever is asked.
  if (s->swim_mode != 0 && (swim == 0 || (s->swim_mode & 0x4F) != 3)) {
    return 8;
  }
  // Swimming expects link_mode 11 or 12, anything else 16. A mismatch shares code 3 with the
  // input_11 row above.
  if (s->swim_mode != 0 ? s->link_mode != 11 && s->link_mode != 12 : s->link_mode != 16) {
    return 3;
  }
  if (s->input_15 != 0 || s->input_16 != 0 || s->input_17 != 0 || s->input_19 != 0 || s->input_20 != 0 ||
      (s->input_21 & 0x7F) != 0) {
    return 5;
  }
  if (s->input_22 != 0 || s->input_23_set != 0 || s->input_26 != 0 || s->input_27 != 0 || s->input_24_set != 0) {
    return 6;
  }
  // Both frame readers below refuse bank 0xFF, so a crossing without this bank would have no
  // walking or standing frame.
  if (s->rom_addresses[0][0] == 0xFF) {
    return 7;
  }
  return -1;
}

int kestrin_room_transition_eligible(const kestrin_transition_snapshot *snapshot, int swim) {
  return kestrin_room_transition_refusal(snapshot, swim) == -1 ? 1 : 0;
}

int kestrin_room_transition_swimming(const kestrin_transition_snapshot *snapshot) {
  return snapshot != nullptr && snapshot->swim_mode != 0 ? 1 : 0;
}

int kestrin_room_transition_in_water(const kestrin_transition_snapshot *snapshot) {
  return snapshot != nullptr && (snapshot->swim_mode != 0 || (snapshot->link_flags & 0x40) != 0) ? 1 : 0;
}

int kestrin_room_transition_simulated(const kestrin_transition_snapshot *snapshot) {
  return snapshot != nullptr && (snapshot->simulated_input & 0xFD) != 0 ? 1 : 0;
}

// Finds the side held together with the crossing direction. Angles have 32 steps, 8 to a
// direction, so an exact diagonal lies 4 steps to either side. Going right (1) with input_32 at 12
// gives k = 4 and the answer 2, down. Anything but an exact diagonal gives -1.
int kestrin_room_transition_held_across(const kestrin_transition_snapshot *snapshot) {
  if (snapshot == nullptr || (snapshot->input_32 & 0x80) != 0 || snapshot->direction > 3) {
    return -1;
  }
  const int k = (snapshot->input_32 - 8 * snapshot->direction) & 31;
  if (k == 4) {
    return (snapshot->direction + 1) & 3;
  }
  if (k == 28) {
    return (snapshot->direction + 3) & 3;
  }
  return -1;
}

// Splits speed by the angle between Link's movement and the crossing. Eight steps are a right
// angle, so entry 8 - k of the sine table serves as the cosine. Going right with link_angle 6, k
// is 30: along uses entry 6, across entry 2, and the side returned is 0, up. across carries no
// direction of its own. On -1 both outputs are untouched, and straight movement (k = 0) is such a
// case.
int kestrin_room_transition_moving_across(const kestrin_transition_snapshot *snapshot, int32_t speed, int32_t *along,
                                          int32_t *across) {
  if (snapshot == nullptr || along == nullptr || across == nullptr || (snapshot->link_angle & 0x80) != 0 ||
      snapshot->direction > 3) {
    return -1;
  }
  const int k = (snapshot->link_angle - 8 * snapshot->direction) & 31;
  if (k >= 1 && k <= 7) {
    *along = speed * SINE_256[8 - k] / 256;
    *across = speed * SINE_256[k] / 256;
    return (snapshot->direction + 1) & 3;
  }
  if (k >= 25) {
    *along = speed * SINE_256[k - 24] / 256;
    *across = speed * SINE_256[32 - k] / 256;
    return (snapshot->direction + 3) & 3;
  }
  return -1;
}

// ---- Tests that read the machine's record, the game's swim steering and animation tables

namespace kestrin::world {
namespace {

constexpr int32_t carry_walk_cap = 0x10000;  // a carry walk never needs more than a room's length

// A wall for the probe: the solid bit of the collision byte, or with water a tile that is not water.
bool cell_blocked(const kestrin_transition_snapshot *s, const kestrin_transition_probe *probe, const uint8_t *grid,
                  int index, int x, int y) {
  // No tile counts as a wall here, so a caller that wants a negative index treated differently has
  // to test it first.
  if (grid == nullptr || index < 0 || index >= grid_size) {
    return true;
  }
  if (probe->water != 0) {
    const bool in_beside = grid == probe->beside_collisions && grid != s->room_tiles_b;
    const uint8_t *layout = in_beside ? probe->beside_layout : s->room_tiles_a;
    const uint32_t set = in_beside ? probe->beside_collision_set : s->input_30;
    return tile_allowed_in(s, probe, grid, layout, set, static_cast<uint32_t>(index)) == 0;
  }
  return kestrin_room_transition_solid(grid[index], x, y) != 0;
}

// The grid index of a room-left pixel point mapped into the entered room through point_tile.
int entered_tile(const kestrin_transition_snapshot *s, const kestrin_transition_probe *probe, int px, int py,
                 const uint8_t **grid, int *x, int *y) {
  *x = px;
  *y = py;
  // The answer is not needed: a point still in the room left is shifted all the same, and
  // point_tile then clamps it to the entry row.
  map_entered(s, x, y);
  *grid = s->room_tiles_b;
  return point_tile(s->direction, grid, probe, room_width(s), room_height(s), x, y);
}

// Whether the room-left pixel point is a wall judged through point_tile (ignored and blocked points are none).
bool entered_wall(const kestrin_transition_snapshot *s, const kestrin_transition_probe *probe, int px, int py) {
  const uint8_t *grid = nullptr;
  int x = 0, y = 0;
  const int index = entered_tile(s, probe, px, py, &grid, &x, &y);
  return index >= 0 && cell_blocked(s, probe, grid, index, x, y);
}

bool feet_hazard(const kestrin_transition_snapshot *s, const kestrin_transition_probe *probe, position p) {
  int x = pixel_of(p.x), y = pixel_of(p.y) + feet_below;
  map_entered(s, &x, &y);
  return point_hazard(s, probe, room_width(s), room_height(s), x, y) != 0;
}

// beside is set even when the neighbour is not known; point_tile then tells points past a side
// edge apart by distance and does not answer -1 for all of them. The grids are borrowed from t,
// which must outlive the probe.
void with_beside(kestrin_transition_probe *probe, const kestrin_room_transition *t) {
  probe->beside = 1;
  if (t != nullptr && t->beside_known != 0) {
    probe->beside_collisions = t->beside_collisions;
    probe->beside_direction = t->beside_direction;
    probe->beside_layout = t->beside_layout;
    probe->beside_collision_set = t->beside_collision_set;
  }
}

// Points outside the room left count as clear. d indexes WALL_POINTS unchecked, so callers must
// have limited it to 0 to 3.
bool left_wall_points_clear(const kestrin_room_transition *t, int width, int height, int d, int px, int py) {
  for (const point &p : WALL_POINTS[d]) {
    const int x = px + p.x, y = py + p.y;
    if (inside(width, height, x, y) && kestrin_room_transition_solid(t->left_collisions[grid_index(x, y)], x, y)) {
      return false;
    }
  }
  return true;
}

// An angle with bit 7 set means the stroke has no heading; swim_turn then takes the next target as
// it comes, without turning towards it.
void stop_stroke(kestrin_transition_stroke *st) {
  st->angle = 0xFF;
  st->speed = 0;
  st->timer = 18;
}

uint8_t facing_angle(const kestrin_transition_stroke *st) { return static_cast<uint8_t>((st->facing & 3) * 8); }

kestrin_stroke_record press_record(const kestrin_transition_stroke *st, const kestrin_transition_swim_inputs *in) {
  return {in->pressed, in->held, in->held_angle, st->angle, st->speed, st->max, st->timer, st->period, st->counter};
}

// A press starts a push: swim_turn runs in that tick and, while counter goes 3, 2, 1, 0, in the
// four after it. Once counter wraps past 0 the stroke coasts and loses speed.
void steer_under_water(kestrin_transition_stroke *st, const kestrin_transition_swim_inputs *in) {
  st->max = in->fast != 0 ? 55 : 45;
  uint8_t pressed = in->pressed;
  if (in->swim_hold != 0) {
    // The record is taken after max is set for this tick but before counter, timer, angle and
    // speed change.
    const kestrin_stroke_record record = press_record(st, in);
    pressed |= kestrin_guest_mermaid_press(&record);
  }
  if (pressed >= 16 && in->busy_3 == 0) {
    st->counter = 4;
    st->timer = 20;
    swim_turn(st, in->held_angle);
    return;
  }
  st->counter = static_cast<uint8_t>(st->counter - 1);
  if ((st->counter & 0x80) == 0) {
    // Setting timer to 20 each time lets swim_turn act in this very call for a period of up to 21,
    // so a push does not wait for the usual pace.
    st->timer = 20;
    swim_turn(st, in->held_angle);
    return;
  }
  if ((st->angle & 0x80) != 0) {
    return;  // stopped: the stroke coasts no further
  }
  st->timer = static_cast<uint8_t>(st->timer + 1);
  if (st->timer < st->period) {
    return;
  }
  st->timer = 0;
  // Coasting ends at 5, not at 0 as in swim_turn: speed 12 falls to 7 and the next loss, to 2,
  // stops the stroke. The cap also pulls a speed above max down in one go.
  const int speed = std::min(st->speed - 5, int{st->max});
  if (speed <= 5 || speed >= 133) {
    stop_stroke(st);
  } else {
    st->speed = static_cast<uint8_t>(speed);
  }
}

// Phase 0 is plain swimming, 1 a burst and 2 its easing off. A press with max at 20 makes it 25;
// phase 1 adds 5 when phase_counter reaches 8 and 4, giving 35. At 1 phase 2 starts again from 12,
// takes 5 off at 8 and at 4, and at 1 puts speed and max back to base.
void steer_on_surface(kestrin_transition_stroke *st, const kestrin_transition_swim_inputs *in) {
  const uint8_t base = in->fast != 0 ? 35 : 20;
  // During a burst a stroke with no direction held goes on the way Link faces. Phase 0 without a
  // press passes held_angle as it is, so that swim_turn sees bit 7 and slows down.
  const uint8_t target = (in->held_angle & 0x80) != 0 ? facing_angle(st) : in->held_angle;
  if (st->phase == 1 || st->phase == 2) {
    st->phase_counter = static_cast<uint8_t>(st->phase_counter - 1);
    if (st->phase == 1 && st->phase_counter == 1) {
      st->phase = 2;
      st->phase_counter = 12;
    } else if (st->phase == 2 && st->phase_counter == 1) {
      st->speed = base;
      st->max = base;
      st->period = 3;
      st->phase = 0;
    } else if (st->phase_counter % 4 == 0) {
      st->max = static_cast<uint8_t>(st->phase == 1 ? st->max + 5 : st->max - 5);
    }
    swim_turn(st, target);
    return;
  }
  uint8_t pressed = in->pressed;
  if (in->swim_hold != 0) {
    pressed |= kestrin_guest_flippers_press(in->pressed, in->held, in->held_angle);
  }
  if ((pressed & 1) == 0) {
    st->max = base;
    swim_turn(st, in->held_angle);
    return;
  }
  st->phase = 1;
  // A stopped stroke gets a heading first. Otherwise the first of the eight turns below would be
  // spent on taking the target over.
  if ((st->angle & 0x80) != 0) {
    st->angle = facing_angle(st);
  }
  // Eight turns within one tick make the burst felt at once: with period 3 they complete at least
  // two rounds of turning and speeding up. max is raised after the loop, so these rounds are still
  // held to the old cap.
  for (int tick = 0; tick < 8; ++tick) {
    swim_turn(st, target);
  }
  st->phase_counter = 12;
  st->max = static_cast<uint8_t>(st->max + 5);
}

// One entry of the game's animation format at pointer: duration, extra, frame. A first byte 0xFF jumps back
// by 255 less the next byte (once, when allowed).
int read_animation(const kestrin_rom_image *image, uint32_t bank, uint32_t pointer, bool jump,
                   kestrin_transition_action *out) {
  uint8_t entry[3];
  uint64_t at = 0;
  for (int hop = 0; hop < 2; ++hop) {
    // The limit keeps the three bytes read, and the pointer + 3 stored at the end, at or below
    // 0x7FFF.
    if (pointer > 0x7FFC || kestrin_banked_offset(image, bank, pointer, &at) != 0 ||
        kestrin_rom_read_bytes(image, at, entry, 3) != 0) {
      return 0;
    }
    if (entry[0] != 0xFF || !jump || hop == 1) {
      break;
    }
    // A second byte of 0xF3 (243) moves the pointer back by 12, so 0x5000 becomes 0x4FF4.
    pointer = pointer + entry[1] - 255;
  }
  // Duration 0, or a 0xFF that is left because no further jump is allowed, is no frame. out has
  // not been touched at this point.
  if (entry[0] == 0 || entry[0] == 0xFF) {
    return 0;
  }
  out->set_scroll = 1;
  out->scroll_bytes[0] = entry[0];
  // The ROM entry has extra before frame, the action has frame before extra, so the two change
  // places here.
  out->scroll_bytes[1] = entry[2];
  out->scroll_bytes[2] = entry[1];
  out->scroll_pointer = static_cast<uint16_t>(pointer + 3);
  return 1;
}

}  // namespace

// Whether Link can be put back at x, y in the room he left: both wall points on side d clear and
// his feet not on collision byte 16. Feet outside the room count as clear.
int back_clear(const kestrin_room_transition *transition, int large, int d, int x, int y) {
  if (transition == nullptr || d < 0 || d > 3) {
    return 0;
  }
  const int width = large != 0 ? large_width : small_width, height = large != 0 ? large_height : small_height;
  const int px = pixel_of(signed_position(x, negative_x));
  // A large room's rows reach pixel 175 (0xAF), so it has its own start for negative values of y.
  const int py = pixel_of(signed_position(y, large != 0 ? 0xD0 : negative_y));
  if (!left_wall_points_clear(transition, width, height, d, px, py)) {
    return 0;
  }
  const int fy = py + feet_below;
  return !inside(width, height, px, fy) || transition->left_collisions[grid_index(px, fy)] != 16 ? 1 : 0;
}

// The swimming form of back_clear: the feet must be on water, not merely off collision byte 16. It
// measures by a small room.
int back_swim_clear(const kestrin_room_transition *transition, const kestrin_transition_snapshot *snapshot, int d,
                    int x, int y) {
  if (transition == nullptr || snapshot == nullptr || d < 0 || d > 3) {
    return 0;
  }
  const int px = pixel_of(signed_position(x, negative_x)), py = pixel_of(signed_position(y, negative_y));
  if (!left_wall_points_clear(transition, small_width, small_height, d, px, py)) {
    return 0;
  }
  const int fy = py + feet_below;
  if (!inside(small_width, small_height, px, fy)) {
    return 1;
  }
  // Layout and collision set are the saved ones of the room left, since the snapshot's describe
  // the entered room. The snapshot supplies the type table's address and the water rules.
  const kestrin_rom_image rom{transition->rom, transition->rom_size};
  return layout_water(snapshot, &rom, transition->left_layout, transition->left_collision_set, grid_index(px, fy)) ? 1
                                                                                                                   : 0;
}

// Compares the place x1, y1 with x0, y0 in the entered room and refuses a move that takes a wall
// point of side d from clear into a wall. Whether water is required follows from the snapshot's
// swim_mode, not from the caller.
int swim_free(const kestrin_room_transition *transition, const kestrin_transition_snapshot *snapshot, int d, int x0,
              int y0, int x1, int y1, int beside) {
  if (snapshot == nullptr || d < 0 || d > 3 || snapshot->direction > 3) {
    return 0;
  }
  kestrin_transition_probe probe = probe_of(transition, snapshot->swim_mode != 0 ? 1 : 0, 0);
  with_beside(&probe, beside != 0 ? transition : nullptr);
  const position from{signed_position(x0, negative_x), signed_position(y0, negative_y)};
  const position to{signed_position(x1, negative_x), signed_position(y1, negative_y)};
  for (const point &p : WALL_POINTS[d]) {
    const uint8_t *grid = nullptr;
    int x = 0, y = 0;
    int index = entered_tile(snapshot, &probe, pixel_of(to.x) + p.x, pixel_of(to.y) + p.y, &grid, &x, &y);
    if (index >= 0 && !cell_blocked(snapshot, &probe, grid, index, x, y)) {
      continue;
    }
    index = entered_tile(snapshot, &probe, pixel_of(from.x) + p.x, pixel_of(from.y) + p.y, &grid, &x, &y);
    if (index == -2 || (index >= 0 && !cell_blocked(snapshot, &probe, grid, index, x, y))) {
      return 0;  // the point would enter a new wall, or one that cannot be judged
    }
  }
  // Feet already on a hazard do not forbid the move, so Link can get off it.
  return feet_hazard(snapshot, &probe, to) && !feet_hazard(snapshot, &probe, from) ? 0 : 1;
}

// Walks on from x, y and compares every sampled place with the one it would have been without the
// sideways offset c. A wall or hazard met on both paths is not held against the offset; one met
// with the offset alone refuses.
int carry_keeps_clear(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int x, int y,
                      int32_t c, int32_t limit) {
  if (snapshot == nullptr || probe == nullptr || snapshot->direction > 3 || snapshot->room_tiles_b == nullptr) {
    return 0;
  }
  const int d = snapshot->direction;
  limit = std::clamp(limit, int32_t{0}, carry_walk_cap);
  c = std::clamp(c, -carry_walk_cap, carry_walk_cap);
  // The last step is cut to end exactly on limit: for a limit of two and a half steps the samples
  // lie at 0, 1, 2 and 2.5 steps. The clamp above bounds the number of rounds, and with limit 0
  // the starting place is still tested.
  for (int32_t walked = 0;; walked = std::min(walked + foot_step, limit)) {
    const position a = shifted({x, y}, d, walked);
    // c is positive to the right or down and lies across the crossing, so it is taken off y when
    // going left or right and off x otherwise.
    const position b = (d & 1) != 0 ? position{a.x, a.y - c} : position{a.x - c, a.y};
    for (const auto &pair : WALL_POINTS) {
      for (const point &p : pair) {
        if (!entered_wall(snapshot, probe, pixel_of(a.x) + p.x, pixel_of(a.y) + p.y)) {
          continue;
        }
        const uint8_t *grid = nullptr;
        int bx = 0, by = 0;
        const int index = entered_tile(snapshot, probe, pixel_of(b.x) + p.x, pixel_of(b.y) + p.y, &grid, &bx, &by);
        if (index == -2 || (index >= 0 && !cell_blocked(snapshot, probe, grid, index, bx, by))) {
          return 0;
        }
      }
    }
    if (feet_hazard(snapshot, probe, a) && !feet_hazard(snapshot, probe, b)) {
      return 0;
    }
    if (walked >= limit) {
      return 1;
    }
  }
}

// Judges a sidestep of b towards side, made after going c along the crossing, and then the walk of
// limit that follows. The sidestep itself is tested first, then carry_keeps_clear checks the rest
// of the way.
int across_allowed(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int side,
                   int32_t b, int32_t c, int32_t carry, int32_t limit) {
  if (snapshot == nullptr || probe == nullptr || snapshot->room_tiles_b == nullptr || side < 0 || side > 3 ||
      snapshot->direction > 3) {
    return 0;
  }
  const int d = snapshot->direction;
  b = std::clamp(b, -carry_walk_cap, carry_walk_cap);
  c = std::clamp(c, -carry_walk_cap, carry_walk_cap);
  const position along_only = shifted(link_position(snapshot), d, c);
  const position moved_to = shifted(along_only, side, b);
  for (int i = 0; i < 2; ++i) {
    const point p = WALL_POINTS[side][i];
    const uint8_t *grid = nullptr;
    int x = 0, y = 0;
    const int index =
        entered_tile(snapshot, probe, pixel_of(moved_to.x) + p.x, pixel_of(moved_to.y) + p.y, &grid, &x, &y);
    if (index == -2) {
      continue;
    }
    // Stricter than the test along the crossing: a solid point refuses even if it was solid before
    // the sidestep. Solid bits count with water too, where cell_blocked would look at the tile's
    // type alone.
    if (index < 0 || grid == nullptr || kestrin_room_transition_solid(grid[index], x, y) != 0 || grid[index] == 16 ||
        (probe->water != 0 && cell_blocked(snapshot, probe, grid, index, x, y))) {
      return 0;
    }
    const point q = WALL_POINTS[d][i];
    const int ahead =
        entered_tile(snapshot, probe, pixel_of(moved_to.x) + q.x, pixel_of(moved_to.y) + q.y, &grid, &x, &y);
    if (ahead == -2 || (ahead >= 0 && !cell_blocked(snapshot, probe, grid, ahead, x, y))) {
      continue;
    }
    const int before =
        entered_tile(snapshot, probe, pixel_of(along_only.x) + q.x, pixel_of(along_only.y) + q.y, &grid, &x, &y);
    if (before >= 0 && !cell_blocked(snapshot, probe, grid, before, x, y)) {
      return 0;  // the side move would push the point into a new wall
    }
  }
  // b counts towards side, while carry_keeps_clear wants right and down positive, so it is negated
  // for up and left. Side 3 with b 0x200 and carry 0x80 gives -0x180.
  const int32_t offset = (side == 0 || side == 3 ? -b : b) + std::clamp(carry, -carry_walk_cap, carry_walk_cap);
  return carry_keeps_clear(snapshot, probe, moved_to.x, moved_to.y, offset, std::max(limit, int32_t{0}));
}

// The transition's line setting is passed on for walking alone; a swimmer's probe gets 0 there.
int carry_allowed(const kestrin_room_transition *transition, const kestrin_transition_snapshot *snapshot, int swim,
                  int side, int32_t b, int32_t c, int32_t carry, int32_t limit, int beside) {
  if (transition == nullptr) {
    return 0;
  }
  kestrin_transition_probe probe = probe_of(transition, swim != 0 ? 1 : 0, swim == 0 && transition->line != 0);
  if (beside != 0) {
    with_beside(&probe, transition);
  }
  return across_allowed(snapshot, &probe, side, b, c, carry, limit);
}

int edge_allowed(const kestrin_transition_snapshot *snapshot, int d, int stroke) {
  if (snapshot == nullptr || d < 0 || d > 3) {
    return 0;
  }
  if ((snapshot->input_32 & 0x80) == 0) {
    const uint8_t mask = sectors[(snapshot->input_32 >> 2) & 7];
    if ((mask & (1 << opposite(d))) != 0 || (stroke == 0 && (mask & (1 << d)) != 0)) {
      return 0;
    }
  }
  if (stroke == 0) {
    if ((snapshot->link_angle & 0x80) != 0) {
      return 0;
    }
    // Movement must point within 5 of the 32 steps of the edge's direction. For the left edge
    // (24), angle 28 differs by 4 and passes, 30 differs by 6 and is refused.
    const int k = (snapshot->link_angle - 8 * d) & 31;
    if (std::min(k, 32 - k) > 5) {
      return 0;
    }
  }
  if (snapshot->family == 1 && (snapshot->link_flags & 1) != 0) {
    // The room number holds the column in its low four bits and the row in its high four. Room
    // 0x2D is column 13, row 2; with map_width 14 its right edge is refused.
    const int column = snapshot->room & 15, row = snapshot->room >> 4;
    if ((d == 1 && column + 1 == snapshot->map_width) || (d == 2 && row + 1 == snapshot->map_height) ||
        (d == 3 && column == snapshot->map_x)) {
      return 0;
    }
  }
  if (snapshot->ages_water_rules != 0 && (snapshot->link_other_flags & 0x40) == 0 && snapshot->input_41 == 0xFC) {
    return 0;
  }
  return 1;
}

// Steers a copy of the stroke by one tick and asks whether the resulting move passes edge d; the
// snapshot stays as it is. Without a transition or a readable velocity it answers 1, so 1 does not
// prove a crossing.
int swim_crosses(const kestrin_transition_snapshot *snapshot, int d, const kestrin_room_transition *transition) {
  if (snapshot == nullptr || d < 0 || d > 3) {
    return 0;
  }
  kestrin_transition_stroke stroke = stroke_of(snapshot);
  const kestrin_transition_swim_inputs inputs = swim_inputs_of(snapshot);
  kestrin_room_transition_swim_step(&stroke, &inputs);
  int16_t vy = 0, vx = 0;
  if (transition == nullptr ||
      kestrin_room_transition_swim_velocity(transition->rom, transition->rom_size, transition->data_tables,
                                            stroke.speed, stroke.angle, &vy, &vx) == 0) {
    return 1;
  }
  const position p = link_position(snapshot);
  // Up and left test the sign of the exact position, so a fraction of a pixel past 0 is enough.
  // Right and down compare whole pixels: with bound_y 120 the crossing starts at pixel 122 when
  // swim_mode is set and at 127 otherwise.
  switch (d) {
    case 0:
      return p.y + vy < 0 ? 1 : 0;
    case 3:
      return p.x + vx < 0 ? 1 : 0;
    case 1:
      return pixel_of(p.x + vx) > snapshot->bound_x + 5 ? 1 : 0;
    default:
      return pixel_of(p.y + vy) > snapshot->bound_y + 1 + (snapshot->swim_mode != 0 ? 0 : 5) ? 1 : 0;
  }
}

// Has the form of kestrin_room_exclusion_fn, with the transition as the user pointer. A missing
// argument excludes the room.
int beside_special(const kestrin_transition_snapshot *snapshot, uint8_t room, void *transition) {
  const auto *t = static_cast<const kestrin_room_transition *>(transition);
  if (snapshot == nullptr || t == nullptr) {
    return 1;
  }
  return kestrin_room_transition_special_room(t->rom, t->rom_size, snapshot, snapshot->group, room);
}

// Moves the stroke one tick towards target: it picks a speed change and a turn from the angle
// between them and applies both once per period. A stopped stroke just takes the target over,
// without touching timer or speed.
void swim_turn(kestrin_transition_stroke *stroke, uint8_t target) {
  if ((stroke->angle & 0x80) != 0) {
    stroke->angle = target;
    return;
  }
  int change = 0, turn = 0;
  int snap = -1;  // the angle snapped to, or -1
  if ((target & 0x80) != 0) {
    // No direction wanted: the stroke slows down and holds its heading.
    change = -5;
  } else {
    // The 4 shifts the scale so that a target dead ahead gives 4 and one dead behind gives 20. Up
    // to 8 the stroke gains speed, from 16 to 24 it brakes, and in between it turns at constant
    // speed. Angle 30 with target 2 gives 8: speed up and turn by one.
    const int g = (target - stroke->angle + 4) & 31;
    if (g <= 8) {
      change = 5;
      turn = g <= 2 ? -1 : g <= 5 ? 0 : 1;
      snap = g >= 3 && g <= 5 ? target : -1;
    } else if (g <= 15) {
      turn = 1;
    } else if (g >= 25) {
      turn = -1;
    } else {
      change = -5;
      turn = g <= 18 ? 1 : g <= 21 ? 0 : -1;
      // Heading almost away from the target, the stroke settles on the exact reverse and brakes.
      // Once it has stopped, the 0xFF from stop_stroke lets the next call take the target itself,
      // so it reverses without swinging round.
      snap = g >= 19 && g <= 21 ? target ^ 16 : -1;
    }
  }
  // timer gates turn and speed together: with period 3, starting from 0, two calls change nothing
  // and the third applies both.
  stroke->timer = static_cast<uint8_t>(stroke->timer + 1);
  if (stroke->timer < stroke->period) {
    return;
  }
  stroke->timer = 0;
  stroke->angle = static_cast<uint8_t>(snap >= 0 ? snap : (stroke->angle + turn) & 31);
  const int speed = std::min(stroke->speed + change, int{stroke->max});
  if (speed <= 0) {
    stop_stroke(stroke);
  } else {
    stroke->speed = static_cast<uint8_t>(speed);
  }
}

}  // namespace kestrin::world

// Tells which edge a swimmer in a burst (phase 1 or 2) is about to cross, or -1. It is asked
// before the scroll begins, in transition_state 2.
int kestrin_room_transition_swim_edge(const kestrin_transition_snapshot *s) {
  if (s == nullptr || s->transition_state != 2 || s->scroll_mode != 1 || s->swim_mode == 0) {
    return -1;
  }
  // The refusal test accepts transition states 3 to 5 with scroll_mode 4 or 8, so a copy is given
  // fitting values and its remaining rows can be used unchanged. The copy shares the snapshot's
  // grids.
  kestrin_transition_snapshot copy = *s;
  copy.scroll_mode = 4;
  copy.transition_state = 3;
  if (kestrin_room_transition_refusal(&copy, 1) != -1 || s->link_enabled == 0 || s->input_37 != 0 || s->input_36 != 0 ||
      s->input_38 != 0 || s->link_speed == 0 || (s->link_angle & 0x80) != 0 || (s->link_other_flags & 0x40) != 0 ||
      (s->stroke_phase != 1 && s->stroke_phase != 2)) {
    return -1;
  }
  const int x = s->link_x >> 8, y = s->link_y >> 8;
  // The sides are tried before top and bottom, so in a corner left or right wins if it is allowed.
  // Near the top the search ends there, whatever edge_allowed says.
  if (x <= 6 && edge_allowed(s, 3, 0) != 0) {
    return 3;
  }
  if (x > 6 && x >= s->bound_x && edge_allowed(s, 1, 0) != 0) {
    return 1;
  }
  if (y < 7) {
    return edge_allowed(s, 0, 0) != 0 ? 0 : -1;
  }
  if (y >= s->bound_y && edge_allowed(s, 2, 0) != 0) {
    return 2;
  }
  return -1;
}

// With the empty probe a sidestep that takes a leading point past the side edge is refused, since
// point_tile has no room beside to look into.
int kestrin_room_transition_across_free(const kestrin_transition_snapshot *snapshot, int side, int32_t b, int32_t c,
                                        int32_t carry, int32_t limit) {
  const kestrin_transition_probe probe{};
  return across_allowed(snapshot, &probe, side, b, c, carry, limit);
}

// beside is set without a neighbour's grid, so points past the side edge are sorted by distance
// and are not all refused.
int kestrin_room_transition_across_free_line(const kestrin_transition_snapshot *snapshot, int side, int32_t b,
                                             int32_t c, int32_t carry, int32_t limit) {
  kestrin_transition_probe probe{};
  probe.beside = 1;
  return across_allowed(snapshot, &probe, side, b, c, carry, limit);
}

int kestrin_room_transition_across_swimmable(const uint8_t *rom, size_t size,
                                             const kestrin_transition_snapshot *snapshot, int side, int32_t b,
                                             int32_t c, int32_t carry, int32_t limit) {
  kestrin_transition_probe probe{};
  probe.rom = {rom, size};
  probe.water = 1;
  return across_allowed(snapshot, &probe, side, b, c, carry, limit);
}

// The division comes first: speed 22 gives 4 * 32 = 128, half a pixel. A swimming speed below 5
// gives 0, so a loop that advances by this value has to allow for that.
int kestrin_room_transition_step(const kestrin_transition_snapshot *snapshot) {
  if (snapshot == nullptr) {
    return 0;
  }
  return kestrin_room_transition_in_water(snapshot) != 0 ? snapshot->link_speed / 5 * 32 : foot_step;
}

// The distance the running scroll has still to carry, from its phase and counter. taken_over
// halves the unit in which it is counted.
int kestrin_room_transition_machine_rest(const kestrin_transition_snapshot *s, int taken_over) {
  if (s == nullptr || s->direction > 3) {
    return 0;
  }
  const bool vertical = (s->direction & 1) == 0;
  const int per = vertical ? 128 : 96;
  const int factor = taken_over != 0 ? 1 : 2;
  if (s->transition_state == 5 && s->transition_substate == axis_of(s->direction)) {
    const int phase = s->input_6, counter = s->input_7;
    if (phase > 2) {
      return 0;
    }
    if (phase == 2) {
      if (taken_over != 0) {
        return per * (counter + 1);
      }
      const int fine = (vertical ? s->view_y : s->view_x) & 7;
      // A view that is not on an 8-pixel boundary has half of the current step behind it. Going up
      // with counter 3 the rest is 128 * 8 = 1024 on the boundary and 128 * 7 = 896 off it.
      return per * (2 * counter + (fine == 0 ? 2 : 1));
    }
    return per * counter * factor;
  }
  // No scroll running on this axis yet, so the whole way is left: 2048 is 16 steps of 128, 1920 is
  // 20 steps of 96.
  return (vertical ? 2048 : 1920) * factor;
}

int kestrin_room_transition_next_walk_frame(const uint8_t *rom, size_t size,
                                            const kestrin_transition_snapshot *snapshot,
                                            kestrin_transition_action *out) {
  if (snapshot == nullptr || out == nullptr || snapshot->rom_addresses[0][0] >= 0xFF) {
    return 0;
  }
  // Above 1 the present frame stays and its counter drops by one, with the pointer unchanged. At 1
  // or 0 the frame is over and the next entry is read from the ROM.
  if (snapshot->link_animation_counter > 1) {
    out->set_scroll = 1;
    out->scroll_bytes[0] = static_cast<uint8_t>(snapshot->link_animation_counter - 1);
    out->scroll_bytes[1] = snapshot->link_animation_frame;
    out->scroll_bytes[2] = snapshot->link_animation_extra;
    out->scroll_pointer = snapshot->scroll_word;
    return 1;
  }
  const kestrin_rom_image image{rom, size};
  return read_animation(&image, snapshot->rom_addresses[0][0], snapshot->scroll_word, true, out);
}

int kestrin_room_transition_standing_frame(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                           kestrin_transition_action *out) {
  if (snapshot == nullptr || out == nullptr || snapshot->rom_addresses[0][0] >= 0xFF) {
    return 0;
  }
  const kestrin_rom_image image{rom, size};
  const uint32_t bank = snapshot->rom_addresses[0][0];
  uint64_t at = 0;
  uint16_t list = 0, standing = 0;
  // The table gives a list for input_10, and the word 32 bytes into it (index 16) points to the
  // standing frame. The bounds on list keep list + 32 within 0x4000 to 0x7FFF. Jumps are not
  // followed for this frame.
  if (kestrin_banked_offset(&image, bank, snapshot->rom_addresses[0][1] + 2u * snapshot->input_10, &at) != 0 ||
      kestrin_rom_read16le(&image, at, &list) != 0 || list < 0x3FE0 || list > 0x7FDF ||
      kestrin_banked_offset(&image, bank, list + 32u, &at) != 0 || kestrin_rom_read16le(&image, at, &standing) != 0) {
    return 0;
  }
  return read_animation(&image, bank, standing, false, out);
}

// Success with both outputs 0 means standing still; a failure returns 0 and also leaves them 0, so
// the return value has to be checked.
int kestrin_room_transition_swim_velocity(const uint8_t *rom, size_t size, const kestrin_data_tables *tables,
                                          uint8_t speed, uint8_t angle, int16_t *vy, int16_t *vx) {
  if (vy == nullptr || vx == nullptr) {
    return 0;
  }
  *vy = 0;
  *vx = 0;
  if (speed == 0 || (angle & 0x80) != 0) {
    return 1;
  }
  if (tables == nullptr) {
    return 0;
  }
  const kestrin_data_table_entry entry = tables->entries[kestrin_data_swim_velocities];
  // The rows start at speed 5, hence the 80 taken off for y. x lies 16 bytes, or eight angle
  // steps, further on. Speed 10 with angle 8 reads y at address + 96 and x at address + 112. The
  // bounds keep at - 80 within 0x4000 to 0x7FFF.
  const uint32_t at = entry.address + 16u * speed + 2u * angle;
  if (entry.bank == 0 || entry.address == 0 || at < 0x4050 || at > 0x804F) {
    return 0;
  }
  const kestrin_rom_image image{rom, size};
  uint64_t offset = 0;
  uint16_t y = 0, x = 0;
  if (kestrin_banked_offset(&image, entry.bank, at - 80, &offset) != 0 ||
      kestrin_rom_read16le(&image, offset, &y) != 0 ||
      kestrin_banked_offset(&image, entry.bank, at - 64, &offset) != 0 ||
      kestrin_rom_read16le(&image, offset, &x) != 0) {
    return 0;
  }
  *vy = static_cast<int16_t>(y);
  *vx = static_cast<int16_t>(x);
  return 1;
}

void kestrin_room_transition_swim_step(kestrin_transition_stroke *stroke,
                                       const kestrin_transition_swim_inputs *inputs) {
  if (stroke == nullptr || inputs == nullptr) {
    return;
  }
  const uint8_t held = inputs->held_angle;
  if ((held & 0x80) == 0) {
    const int quarter = (held >> 3) & 3;
    // A diagonal keeps the facing if it is already one of the two directions involved: with 12
    // held, facing 1 or 2 stays and facing 0 becomes 1. This must precede the steering, which may
    // use facing as its target.
    const bool between = (held & 4) != 0 && (stroke->facing == quarter || stroke->facing == ((quarter + 1) & 3));
    if (!between) {
      stroke->facing = static_cast<uint8_t>(quarter);
    }
  }
  if (inputs->under_water != 0) {
    steer_under_water(stroke, inputs);
  } else {
    steer_on_surface(stroke, inputs);
  }
  // max is a byte and steering may take 5 off it, so a value that went below 0 shows up as a large
  // one: 3 - 5 is stored as 254 and becomes 0 here.
  if (stroke->max >= 128) {
    stroke->max = 0;
  }
}
