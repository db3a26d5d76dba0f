#include "world/room_transition.h"

#include <algorithm>

#include "world/room_predict.h"

namespace kestrin::world {
namespace {

constexpr int small_width = 160, small_height = 128;
constexpr int large_width = 240, large_height = 176;
constexpr int grid_size = 176;
constexpr int negative_x = 0xF0;
constexpr int negative_y = 0xC0;
// A point this near a side edge with no room beside it could still touch the edge tile row: blocked, not
// ignored.
constexpr int edge_reach = 16;
constexpr uint32_t tile_type_pairs = 128;
constexpr uint32_t special_entries = 128;

int grid_index(int x, int y) { return (y & 0xF0) + x / 16; }

bool inside(int width, int height, int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; }

bool horizontal(const kestrin_transition_snapshot *snapshot) { return (snapshot->direction & 1) != 0; }

bool water_type(const kestrin_transition_snapshot *snapshot, int type) {
  if ((type >= 18 && type <= 21) || type == 7) {
    return true;
  }
  if (snapshot->ages_water_rules == 0) {
    return false;
  }
  return type == 24 || (type == 23 && (snapshot->link_byte_47 & 0x40) != 0);
}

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
  return {static_cast<int>((x & 0xFFFF) >> 8), static_cast<int>((y & 0xFFFF) >> 8)};
}

int reachable_or_unknown(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe &probe, int32_t a,
                         int32_t b) {
  if (snapshot == nullptr || snapshot->room_tiles_b == nullptr || snapshot->direction > 3) {
    return 1;
  }
  return reachable(snapshot, &probe, a, b);
}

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

int signed_pixel(int value, int negative_from) {
  const int v = value & 0xFF;
  return v >= negative_from ? v - 256 : v;
}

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

int tile_wall(const kestrin_transition_snapshot *snapshot, int x, int y) {
  int px = signed_pixel(x, negative_x), py = signed_pixel(y, negative_y);
  if (snapshot->room_tiles_b == nullptr || map_entered(snapshot, &px, &py) == 0) {
    return 0;
  }
  return kestrin_room_transition_solid(snapshot->room_tiles_b[grid_index(px, py)], px, py);
}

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
  if (probe->water != 0 && tile_wall(snapshot, to.x + front.x, to.y + front.y) != 0) {
    return 0;
  }
  for (const auto &pair : WALL_POINTS) {
    for (const point &p : pair) {
      if (tile_wall(snapshot, to.x + p.x, to.y + p.y) != 0 && tile_wall(snapshot, from.x + p.x, from.y + p.y) == 0) {
        return 0;
      }
    }
  }
  return 1;
}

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
    const bool in_beside = grid != snapshot->room_tiles_b && grid == probe->beside_collisions;
    const int allowed =
        in_beside ? tile_allowed_in(snapshot, probe, grid, probe->beside_layout, probe->beside_collision_set, at)
                  : tile_allowed(snapshot, probe, at);
    return allowed != 0 ? 0 : 1;
  }
  return grid != nullptr && grid[at] == 16 ? 1 : 0;
}

int tile_allowed(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, uint32_t index) {
  return tile_allowed_in(snapshot, probe, snapshot->room_tiles_b, snapshot->room_tiles_a, snapshot->input_30, index);
}

}  // namespace kestrin::world

using namespace kestrin::world;

int kestrin_room_transition_solid(uint8_t collision, int x, int y) {
  if (collision < 16) {
    const int bit = 3 - ((x >> 3) & 1) - 2 * ((y >> 3) & 1);
    return (collision >> bit) & 1;
  }
  const int strip = (((collision & 8) != 0 ? y : x) >> 1) & 7;
  return (special[collision & 15] >> (7 - strip)) & 1;
}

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

int kestrin_room_transition_walkable(const kestrin_transition_snapshot *snapshot, int32_t a, int32_t b) {
  return reachable_or_unknown(snapshot, kestrin_transition_probe{}, a, b);
}

int kestrin_room_transition_passable(const kestrin_transition_snapshot *snapshot, int32_t a, int32_t b) {
  kestrin_transition_probe probe{};
  probe.extras = 1;
  return reachable_or_unknown(snapshot, probe, a, b);
}

int kestrin_room_transition_swimmable(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                      int32_t a, int32_t b) {
  kestrin_transition_probe probe{};
  probe.rom = {rom, size};
  probe.water = 1;
  return reachable_or_unknown(snapshot, probe, a, b);
}

int kestrin_room_transition_wall_excess(const uint8_t *grid, int width, int height, int x, int y) {
  if (grid == nullptr) {
    return 0;
  }
  int excess = 0;
  for (int d = 0; d < 4; ++d) {
    for (const point &p : WALL_POINTS[d]) {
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
    if (first == 0) {
      return 0;
    }
    if (first == room) {
      return 1;
    }
  }
  return 1;
}

int kestrin_room_transition_refusal(const kestrin_transition_snapshot *s, int swim) {
  if (s == nullptr || (s->family != 1 && s->family != 2) || s->group > 5 || s->large_room != 0 ||
      (s->link_flags & 0x20) != 0 || s->play_mode != 2 || s->play_submode >= 2 || s->menu_state != 0) {
    return 0;
  }
  if (s->transition_state < 3 || s->transition_state > 5 || (s->scroll_mode != 4 && s->scroll_mode != 8) ||
      s->direction > 3) {
    return 1;
  }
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
  if ((s->swim_mode != 0 && swim == 0) || (swim != 0 && (s->swim_mode & 0x4F) != 3)) {
    return 8;
  }
  if (swim != 0 ? s->link_mode != 11 && s->link_mode != 12 : s->link_mode != 16) {
    return 3;
  }
  if (s->input_15 != 0 || s->input_16 != 0 || s->input_17 != 0 || s->input_19 != 0 || s->input_20 != 0 ||
      (s->input_21 & 0x7F) != 0) {
    return 5;
  }
  if (s->input_22 != 0 || s->input_23_set != 0 || s->input_26 != 0 || s->input_27 != 0 || s->input_24_set != 0) {
    return 6;
  }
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
