#include "world/room_transition.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>

#include "game/bytes.h"
#include "guest/guest.h"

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
  // A swimming Link needs swimming asked and the swim the policy carries; on foot (or under water, where
  // the swim state is 0) these rows pass whatever is asked.
  if (s->swim_mode != 0 && (swim == 0 || (s->swim_mode & 0x4F) != 3)) {
    return 8;
  }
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

// ---- Tests that read the machine's record, the game's swim steering and animation tables

namespace kestrin::world {
namespace {

constexpr int foot_step = 256;
constexpr int diagonal_step = 181;
constexpr int swim_cap = 352;
constexpr int beside_reach = 8192;  // how much farther a known room beside lets a move go
constexpr int back_reach_down = 1280;
constexpr int32_t carry_walk_cap = 0x10000;  // a carry walk never needs more than a room's length

int opposite(int d) { return (d + 2) & 3; }
int axis_of(int d) { return (d & 1) != 0 ? 2 : 1; }
int sign_of(int d) { return d == 1 || d == 2 ? 1 : -1; }

// A 16-bit game position as a signed 8.8 value: negative from the pixel bound.
int signed_position(int value, int negative_from) {
  const int v = value & 0xFFFF;
  return (v >> 8) >= negative_from ? v - 0x10000 : v;
}
int pixel_of(int position) { return position >> 8; }  // arithmetic: negative positions give negative pixels

struct position {
  int x, y;  // signed 8.8, the room left's coordinates
};

position link_position(const kestrin_transition_snapshot *s) {
  return {signed_position(s->link_x, negative_x), signed_position(s->link_y, negative_y)};
}

// The position moved by `distance` toward direction d.
position shifted(position p, int d, int32_t distance) {
  switch (d & 3) {
    case 0:
      return {p.x, p.y - distance};
    case 1:
      return {p.x + distance, p.y};
    case 2:
      return {p.x, p.y + distance};
    default:
      return {p.x - distance, p.y};
  }
}

// A wall for the probe: the solid bit of the collision byte, or with water a tile that is not water.
bool cell_blocked(const kestrin_transition_snapshot *s, const kestrin_transition_probe *probe, const uint8_t *grid,
                  int index, int x, int y) {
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

kestrin_transition_probe probe_of(const kestrin_room_transition *t, int water, int extras) {
  kestrin_transition_probe probe{};
  if (t != nullptr) {
    probe.rom = {t->rom, t->rom_size};
  }
  probe.water = water;
  probe.extras = extras;
  return probe;
}

void with_beside(kestrin_transition_probe *probe, const kestrin_room_transition *t) {
  probe->beside = 1;
  if (t != nullptr && t->beside_known != 0) {
    probe->beside_collisions = t->beside_collisions;
    probe->beside_direction = t->beside_direction;
    probe->beside_layout = t->beside_layout;
    probe->beside_collision_set = t->beside_collision_set;
  }
}

bool left_wall_points_clear(const kestrin_room_transition *t, int width, int height, int d, int px, int py) {
  for (const point &p : WALL_POINTS[d]) {
    const int x = px + p.x, y = py + p.y;
    if (inside(width, height, x, y) && kestrin_room_transition_solid(t->left_collisions[grid_index(x, y)], x, y)) {
      return false;
    }
  }
  return true;
}

kestrin_transition_stroke stroke_of(const kestrin_transition_snapshot *s) {
  return {s->link_angle,   s->link_byte_16, s->swim_byte_1, s->swim_byte_2,   s->swim_byte_3,
          s->link_byte_53, s->link_counter, s->swim_byte_4, s->link_direction};
}

kestrin_transition_swim_inputs swim_inputs_of(const kestrin_transition_snapshot *s) {
  return {s->input_32,  s->held_keys, s->pressed_keys, static_cast<uint8_t>((s->link_flags & 0x40) != 0 ? 1 : 0),
          s->swim_sped, s->swim_hold, s->input_17};
}

void stop_stroke(kestrin_transition_stroke *st) {
  st->angle = 0xFF;
  st->speed = 0;
  st->timer = 18;
}

uint8_t facing_angle(const kestrin_transition_stroke *st) { return static_cast<uint8_t>((st->facing & 3) * 8); }

kestrin_stroke_record press_record(const kestrin_transition_stroke *st, const kestrin_transition_swim_inputs *in) {
  return {in->pressed, in->held, in->held_angle, st->angle, st->speed, st->max, st->timer, st->period, st->counter};
}

void steer_under_water(kestrin_transition_stroke *st, const kestrin_transition_swim_inputs *in) {
  st->max = in->fast != 0 ? 55 : 45;
  uint8_t pressed = in->pressed;
  if (in->swim_hold != 0) {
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
  const int speed = std::min(st->speed - 5, int{st->max});
  if (speed <= 5 || speed >= 133) {
    stop_stroke(st);
  } else {
    st->speed = static_cast<uint8_t>(speed);
  }
}

void steer_on_surface(kestrin_transition_stroke *st, const kestrin_transition_swim_inputs *in) {
  const uint8_t base = in->fast != 0 ? 35 : 20;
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
  if ((st->angle & 0x80) != 0) {
    st->angle = facing_angle(st);
  }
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
    if (pointer > 0x7FFC || kestrin_banked_offset(image, bank, pointer, &at) != 0 ||
        kestrin_rom_read_bytes(image, at, entry, 3) != 0) {
      return 0;
    }
    if (entry[0] != 0xFF || !jump || hop == 1) {
      break;
    }
    pointer = pointer + entry[1] - 255;
  }
  if (entry[0] == 0 || entry[0] == 0xFF) {
    return 0;
  }
  out->set_scroll = 1;
  out->scroll_bytes[0] = entry[0];
  out->scroll_bytes[1] = entry[2];
  out->scroll_bytes[2] = entry[1];
  out->scroll_pointer = static_cast<uint16_t>(pointer + 3);
  return 1;
}

}  // namespace

int back_clear(const kestrin_room_transition *transition, int large, int d, int x, int y) {
  if (transition == nullptr || d < 0 || d > 3) {
    return 0;
  }
  const int width = large != 0 ? large_width : small_width, height = large != 0 ? large_height : small_height;
  const int px = pixel_of(signed_position(x, negative_x));
  const int py = pixel_of(signed_position(y, large != 0 ? 0xD0 : negative_y));
  if (!left_wall_points_clear(transition, width, height, d, px, py)) {
    return 0;
  }
  const int fy = py + feet_below;
  return !inside(width, height, px, fy) || transition->left_collisions[grid_index(px, fy)] != 16 ? 1 : 0;
}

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
  const kestrin_rom_image rom{transition->rom, transition->rom_size};
  return layout_water(snapshot, &rom, transition->left_layout, transition->left_collision_set, grid_index(px, fy)) ? 1
                                                                                                                   : 0;
}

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
  return feet_hazard(snapshot, &probe, to) && !feet_hazard(snapshot, &probe, from) ? 0 : 1;
}

int carry_keeps_clear(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int x, int y,
                      int32_t c, int32_t limit) {
  if (snapshot == nullptr || probe == nullptr || snapshot->direction > 3 || snapshot->room_tiles_b == nullptr) {
    return 0;
  }
  const int d = snapshot->direction;
  limit = std::clamp(limit, int32_t{0}, carry_walk_cap);
  c = std::clamp(c, -carry_walk_cap, carry_walk_cap);
  for (int32_t walked = 0;; walked = std::min(walked + foot_step, limit)) {
    const position a = shifted({x, y}, d, walked);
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
  const int32_t offset = (side == 0 || side == 3 ? -b : b) + std::clamp(carry, -carry_walk_cap, carry_walk_cap);
  return carry_keeps_clear(snapshot, probe, moved_to.x, moved_to.y, offset, std::max(limit, int32_t{0}));
}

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
    const int k = (snapshot->link_angle - 8 * d) & 31;
    if (std::min(k, 32 - k) > 5) {
      return 0;
    }
  }
  if (snapshot->family == 1 && (snapshot->link_flags & 1) != 0) {
    const int column = snapshot->room & 15, row = snapshot->room >> 4;
    if ((d == 1 && column + 1 == snapshot->map_width) || (d == 2 && row + 1 == snapshot->map_height) ||
        (d == 3 && column == snapshot->map_x)) {
      return 0;
    }
  }
  if (snapshot->ages_water_rules != 0 && (snapshot->link_byte_47 & 0x40) == 0 && snapshot->input_41 == 0xFC) {
    return 0;
  }
  return 1;
}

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

int beside_special(const kestrin_transition_snapshot *snapshot, uint8_t room, void *transition) {
  const auto *t = static_cast<const kestrin_room_transition *>(transition);
  if (snapshot == nullptr || t == nullptr) {
    return 1;
  }
  return kestrin_room_transition_special_room(t->rom, t->rom_size, snapshot, snapshot->group, room);
}

void swim_turn(kestrin_transition_stroke *stroke, uint8_t target) {
  if ((stroke->angle & 0x80) != 0) {
    stroke->angle = target;
    return;
  }
  int change = 0, turn = 0;
  int snap = -1;  // the angle snapped to, or -1
  if ((target & 0x80) != 0) {
    change = -5;
  } else {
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
      snap = g >= 19 && g <= 21 ? target ^ 16 : -1;
    }
  }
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

int kestrin_room_transition_swim_edge(const kestrin_transition_snapshot *s) {
  if (s == nullptr || s->transition_state != 2 || s->scroll_mode != 1 || s->swim_mode == 0) {
    return -1;
  }
  kestrin_transition_snapshot copy = *s;
  copy.scroll_mode = 4;
  copy.transition_state = 3;
  if (kestrin_room_transition_refusal(&copy, 1) != -1 || s->link_enabled == 0 || s->input_37 != 0 || s->input_36 != 0 ||
      s->input_38 != 0 || s->link_byte_16 == 0 || (s->link_angle & 0x80) != 0 || (s->link_byte_47 & 0x40) != 0 ||
      (s->link_byte_53 != 1 && s->link_byte_53 != 2)) {
    return -1;
  }
  const int x = s->link_x >> 8, y = s->link_y >> 8;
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

int kestrin_room_transition_across_free(const kestrin_transition_snapshot *snapshot, int side, int32_t b, int32_t c,
                                        int32_t carry, int32_t limit) {
  const kestrin_transition_probe probe{};
  return across_allowed(snapshot, &probe, side, b, c, carry, limit);
}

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

int kestrin_room_transition_step(const kestrin_transition_snapshot *snapshot) {
  if (snapshot == nullptr) {
    return 0;
  }
  return kestrin_room_transition_in_water(snapshot) != 0 ? snapshot->link_byte_16 / 5 * 32 : foot_step;
}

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
      return per * (2 * counter + (fine == 0 ? 2 : 1));
    }
    return per * counter * factor;
  }
  return (vertical ? 2048 : 1920) * factor;
}

int kestrin_room_transition_next_walk_frame(const uint8_t *rom, size_t size,
                                            const kestrin_transition_snapshot *snapshot,
                                            kestrin_transition_action *out) {
  if (snapshot == nullptr || out == nullptr || snapshot->rom_addresses[0][0] >= 0xFF) {
    return 0;
  }
  if (snapshot->scroll_byte_1 > 1) {
    out->set_scroll = 1;
    out->scroll_bytes[0] = static_cast<uint8_t>(snapshot->scroll_byte_1 - 1);
    out->scroll_bytes[1] = snapshot->scroll_byte_2;
    out->scroll_bytes[2] = snapshot->scroll_byte_3;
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
  if (kestrin_banked_offset(&image, bank, snapshot->rom_addresses[0][1] + 2u * snapshot->input_10, &at) != 0 ||
      kestrin_rom_read16le(&image, at, &list) != 0 || list < 0x3FE0 || list > 0x7FDF ||
      kestrin_banked_offset(&image, bank, list + 32u, &at) != 0 || kestrin_rom_read16le(&image, at, &standing) != 0) {
    return 0;
  }
  return read_animation(&image, bank, standing, false, out);
}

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
  if (stroke->max >= 128) {
    stroke->max = 0;
  }
}

// ---- The machine

namespace kestrin::world {
namespace {

void bump(kestrin_room_transition *t, int index) { ++t->counters.counts[index]; }

kestrin_rom_image image_of(const kestrin_room_transition *t) { return {t->rom, t->rom_size}; }

bool horizontal_crossing(const kestrin_room_transition *t) { return (t->direction & 1) != 0; }

// The game's scroll step of `pixels` in the crossing's sign, as the game's byte holds it.
uint8_t scroll_step_byte(int d, int pixels) { return static_cast<uint8_t>(sign_of(d) > 0 ? pixels : 256 - pixels); }

bool on_axis(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  return s->transition_state == 5 && s->transition_substate == axis_of(t->direction);
}

bool in_crossing_states(const kestrin_transition_snapshot *s) {
  return s->transition_state >= 3 && s->transition_state <= 5;
}

bool normal_play(const kestrin_transition_snapshot *s) {
  return s->transition_state == 2 && s->scroll_mode == 1 && s->menu_state == 0 && s->palette_thread_mode == 0 &&
         s->input_38 == 0;
}

// Swimming, or under water on foot (area bit 6 with the walking action).
bool swims(const kestrin_transition_snapshot *s) {
  return s->swim_mode != 0 || ((s->link_flags & 0x40) != 0 && s->link_mode == 16);
}

int along_of(const kestrin_room_transition *t, position p) { return horizontal_crossing(t) ? p.x : p.y; }

// Distance walked from start_along in the crossing's sign, from a 16-bit position.
int walked_from_start(const kestrin_room_transition *t, int along) {
  return sign_of(t->direction) * static_cast<int16_t>(static_cast<uint16_t>(along - t->start_along));
}

// The walked distance at which Link crosses the edge between the room left and the entered room.
int line_distance(const kestrin_room_transition *t, const kestrin_transition_snapshot *s, int swimming_up) {
  const bool large = s->large_room != 0;
  switch (t->direction) {
    case 1:
      return (large ? 0xF000 : 0xA000) - t->start_along;
    case 2:
      return (large ? 0xB000 : 0x8000) - t->start_along;
    case 0:
      return t->start_along + 1 + (swimming_up != 0 ? (126 - s->bound_y) * 256 : 0);
    default:
      return t->start_along + 1;
  }
}

// Whether a room-left position lies beyond the room's edge toward d, as the guest's line tests read it.
bool beyond_edge(const kestrin_transition_snapshot *s, int d, int x, int y, bool on_foot) {
  x &= 0xFFFF;
  y &= 0xFFFF;
  switch (d & 3) {
    case 0:
      return y > 0xBFFF;
    case 3:
      return x > 0xCFFF;
    case 1:
      return (x >> 8) > s->bound_x + 5 && x <= 0xCFFF;
    default:
      return (y >> 8) > s->bound_y + 1 + (on_foot ? 5 : 0) && y <= 0xBFFF;
  }
}

// The held angle's facing, as the game's steering keeps it (step 1 of the swim step).
uint8_t held_facing(uint8_t held, uint8_t facing) {
  if ((held & 0x80) != 0) {
    return facing;
  }
  const int quarter = (held >> 3) & 3;
  const bool between = (held & 4) != 0 && (facing == quarter || facing == ((quarter + 1) & 3));
  return between ? facing : static_cast<uint8_t>(quarter);
}

// k: the held or moving angle relative to the crossing's.
int relative_angle(int angle, int d) { return (angle - 8 * d) & 31; }

bool holds_along(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (swims(s)) {
    return s->link_byte_16 != 0 && (s->link_angle & 0x80) == 0;
  }
  if ((s->input_32 & 0x80) != 0) {
    return false;
  }
  const int k = relative_angle(s->input_32, t->direction);
  return k == 0 || k == 4 || k == 28 || (t->diagonal != 0 && k != 16);
}

}  // namespace

// ---- Step 1: continuity. Answers 1 when the call starts afresh; scrolled says whether the game scrolled 4
// or 8 pixels since the last call.
int continuity(kestrin_room_transition *t, const kestrin_transition_snapshot *s, int *scrolled) {
  const int d = s->direction & 3;
  const auto scroll = static_cast<int16_t>((d & 1) != 0 ? s->view_x : s->view_y);
  const bool afresh = t->tracking == 0 || (t->resumed == 0 && s->frame != t->last_frame + s->skipped_vblanks + 1);
  *scrolled = 0;
  if (afresh) {
    const bool doubled =
        s->transition_state == 5 && s->transition_substate == axis_of(d) && s->speed == scroll_step_byte(d, 8);
    t->taken_over = doubled ? 1 : 0;
    if (doubled) {
      t->palette_watch = 1;
    }
  } else {
    const int moved = std::abs(static_cast<int16_t>(static_cast<uint16_t>(scroll - t->last_scroll)));
    *scrolled = moved == 4 || moved == 8 ? 1 : 0;
  }
  t->tracking = 1;
  t->resumed = 0;
  t->last_frame = s->frame;
  t->last_scroll = scroll;
  return afresh ? 1 : 0;
}

// Step 2.1: a crossing begins.
void begin_crossing(kestrin_room_transition *t, const kestrin_transition_snapshot *s, int afresh) {
  t->has_start = 1;
  t->direction = s->direction & 3;
  t->start_along = horizontal_crossing(t) ? s->link_x : s->link_y;
  t->start_across = horizontal_crossing(t) ? s->link_y : s->link_x;
  t->palette_watch = 0;
  t->along_total = 0;
  t->across_owed = 0;
  t->across_direction = -1;
  t->prediction_state = 0;
  t->step = foot_step;
  t->step_credit = 0;
  t->beside_known = 0;
  t->beside_failed = 0;
  t->start_swim_block = s->input_38 != 0 ? 1 : 0;
  if (t->beside_state == 1) {
    t->beside_state = 2;
  }
  if (afresh == 0 && t->last_valid != 0) {
    t->start_error = 1;
    t->error_x = static_cast<int16_t>(static_cast<uint16_t>(s->link_x - t->last_x));
    t->error_y = static_cast<int16_t>(static_cast<uint16_t>(s->link_y - t->last_y));
  }
  t->moved_last = 0;
}

// Step 2.4: the entered room's prediction, or the game's own load taken instead.
void predict_entered(kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if ((t->prediction_state != 0 && t->prediction_state != -1) || kestrin_room_transition_refusal(s, t->swim) == 0) {
    return;
  }
  if (s->room_tiles_b != nullptr) {
    if (t->prediction_state == -1) {
      bump(t, kestrin_transition_left_to_load);
      bump(t, kestrin_transition_verdict_0 + 2);
    }
    t->prediction_state = 2;
    if (t->data_tables != nullptr && s->room_tiles_a != nullptr) {
      t->prediction_state = 3;
      std::memcpy(t->predicted_collisions, s->room_tiles_b, grid_size);
      std::memcpy(t->predicted_layout, s->room_tiles_a, grid_size);
    }
    return;
  }
  if (t->data_tables == nullptr) {
    bump(t, kestrin_transition_left_to_load);
    bump(t, kestrin_transition_verdict_0 + 1);
    t->prediction_state = 2;
    return;
  }
  const kestrin_rom_image image = image_of(t);
  const int verdict = kestrin_room_predict(&image, t->data_tables, s, t->predicted_layout, t->predicted_collisions);
  if (verdict == 2) {
    t->prediction_state = -1;
  } else if (verdict == 0) {
    bump(t, kestrin_transition_predicted);
    t->prediction_state = 1;
  } else {
    bump(t, kestrin_transition_left_to_load);
    bump(t, kestrin_transition_verdict_0 + std::clamp(verdict, 0, 9));
    t->prediction_state = 2;
  }
}

// Step 2.5: the room beside's prediction meets the game's load.
void compare_beside_load(kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (t->beside_state != 2 || s->room_tiles_b == nullptr || s->room_tiles_a == nullptr) {
    return;
  }
  if (t->beside_group == s->group && t->beside_room == s->room) {
    const bool same = std::memcmp(s->room_tiles_b, t->beside_check_collisions, grid_size) == 0 &&
                      std::memcmp(s->room_tiles_a, t->beside_check_layout, grid_size) == 0;
    bump(t, same ? kestrin_transition_beside_same : kestrin_transition_beside_different);
  } else {
    bump(t, kestrin_transition_beside_other_room);
  }
  t->beside_state = 0;
}

// Step 3.2: a palette mix that outlived the doubled scroll.
void palette_end(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  const bool equal = s->tileset_palette == s->loaded_tileset_palette;
  if (t->palette_watch != 0) {
    if (s->palette_thread_mode == 8 && equal) {
      t->palette_refresh_due = 1;
    }
    if (s->palette_thread_mode != 8) {
      t->palette_watch = 0;
    }
  }
  if (t->palette_refresh_due == 0) {
    return;
  }
  if (s->play_mode != 2 || s->play_submode >= 2) {
    t->palette_refresh_due = 0;
  } else if (s->palette_thread_mode == 0 && equal) {
    a->hram_bits = 0xFC;
    t->palette_refresh_due = 0;
    bump(t, kestrin_transition_palette_refreshes);
  }
}

namespace {

bool stroke_differs(const kestrin_room_transition *t, const kestrin_transition_stroke &model,
                    const kestrin_transition_snapshot *s, bool under_water) {
  const kestrin_transition_stroke game = stroke_of(s);
  const bool counters = under_water ? model.counter != game.counter : model.phase_counter != game.phase_counter;
  (void)t;
  return model.angle != game.angle || model.speed != game.speed || model.max != game.max || model.timer != game.timer ||
         model.period != game.period || model.phase != game.phase || model.facing != game.facing || counters;
}

}  // namespace

// Step 3.4: the game's steering of the recorded stroke compared with what the game did.
void compare_stroke(kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (t->line == 0 || t->data_tables == nullptr || !normal_play(s)) {
    return;
  }
  kestrin_transition_snapshot copy = *s;
  copy.scroll_mode = 4;
  copy.transition_state = 3;
  const kestrin_rom_image image = image_of(t);
  const bool deep_water =
      s->ages_water_rules != 0 && kestrin_room_transition_tile_type(&image, s->table_address_bank, s->table_address,
                                                                    s->input_30, s->input_41) == 24;
  const bool holds = swims(s) && !deep_water && kestrin_room_transition_refusal(&copy, 1) == -1;
  if (holds && t->stroke_recorded != 0 && s->input_35 == static_cast<uint8_t>(t->stroke_record_frame + 1)) {
    kestrin_transition_stroke model = t->stroke_record;
    const kestrin_transition_swim_inputs inputs = swim_inputs_of(s);
    kestrin_room_transition_swim_step(&model, &inputs);
    bump(t, kestrin_transition_stroke_compared);
    const bool stopped_in_place = s->link_byte_16 == 0 && s->swim_mode == 0 && model.speed != 0 &&
                                  static_cast<int16_t>(s->link_x) == t->expected_x &&
                                  static_cast<int16_t>(s->link_y) == t->expected_y;
    if (!stopped_in_place && stroke_differs(t, model, s, inputs.under_water != 0)) {
      if (t->counters.counts[kestrin_transition_stroke_differs] == 0) {
        t->counters.counts[kestrin_transition_stroke_differs_frame] = s->frame;
      }
      bump(t, kestrin_transition_stroke_differs);
    }
  }
  t->stroke_record = stroke_of(s);
  t->stroke_record_frame = s->input_35;
  t->expected_x = static_cast<int16_t>(s->link_x);
  t->expected_y = static_cast<int16_t>(s->link_y);
  t->stroke_recorded = holds ? 1 : 0;
}

// Step 3.5: a prediction waiting for the game's load meets it (the grids of the scroll, or those of play).
void compare_prediction(kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (t->prediction_state != 1) {
    return;
  }
  const uint8_t *collisions = s->room_tiles_b != nullptr ? s->room_tiles_b : s->entered_tiles_b;
  const uint8_t *layout = s->room_tiles_b != nullptr ? s->room_tiles_a : s->entered_tiles_a;
  if (collisions == nullptr || layout == nullptr) {
    return;
  }
  const bool same = std::memcmp(collisions, t->predicted_collisions, grid_size) == 0 &&
                    std::memcmp(layout, t->predicted_layout, grid_size) == 0;
  bump(t, same ? kestrin_transition_predicted_same : kestrin_transition_predicted_different);
  t->prediction_state = 2;
}

namespace {

// The snapshot a swimming stroke at the edge is judged on: scroll mode 4, transition state 3, swimming.
bool stroke_may_start(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  kestrin_transition_snapshot copy = *s;
  copy.scroll_mode = 4;
  copy.transition_state = 3;
  return kestrin_room_transition_refusal(&copy, 1) == -1 && s->link_enabled != 0 && s->input_37 == 0 &&
         s->input_36 == 0 && s->input_38 == 0 && s->link_byte_16 != 0 && (s->link_angle & 0x80) == 0 && t != nullptr;
}

// The last direction toward which a stroke crosses the edge, or -1.
int crossing_stroke(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  int found = -1;
  for (int d = 0; d < 4; ++d) {
    if (edge_allowed(s, d, 1) != 0 && swim_crosses(s, d, t) != 0) {
      found = d;
    }
  }
  return found;
}

void ask(kestrin_transition_action *a, int request, int d) {
  a->edge_mode = static_cast<uint8_t>(request);
  a->edge_direction = static_cast<uint8_t>(d & 3);
}

void set_respawn(const kestrin_room_transition *t, kestrin_transition_action *a) {
  const int across = (t->start_across >> 8) & 0xFF;
  int along = 0;
  switch (t->direction) {
    case 1:
      along = ((t->start_along + 3840) >> 8) - 160;
      break;
    case 3:
      along = ((t->start_along - 3840) >> 8) + 160;
      break;
    case 2:
      along = ((t->start_along + 4096) >> 8) - 128;
      break;
    default:
      along = ((t->start_along - 4096) >> 8) + 128;
      break;
  }
  a->set_respawn = 1;
  a->respawn_1 = static_cast<uint8_t>(horizontal_crossing(t) ? across : along);
  a->respawn_2 = static_cast<uint8_t>(horizontal_crossing(t) ? along : across);
}

}  // namespace

// Step 3.6: the first normal-play call after a crossing with steps on.
void look_ahead(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  t->taken_over = 0;
  kestrin_transition_snapshot imagined = *s;
  imagined.scroll_mode = 8;
  imagined.transition_state = 5;
  imagined.direction = static_cast<uint8_t>(t->direction);
  imagined.transition_substate = static_cast<uint8_t>(axis_of(t->direction));
  imagined.input_6 = 5;
  imagined.input_7 = 0;
  imagined.room_tiles_b = s->entered_tiles_b;
  imagined.room_tiles_a = s->entered_tiles_a;
  switch (t->direction) {
    case 1:
      imagined.link_x = static_cast<uint16_t>(s->link_x - 0x6000);
      break;
    case 3:
      imagined.link_x = static_cast<uint16_t>(s->link_x + 0x6000);
      break;
    default:
      imagined.link_y = static_cast<uint16_t>(s->link_y + 0x8000);
      break;
  }
  if (kestrin_room_transition_refusal(&imagined, t->swim) == -1) {
    t->look_ahead = 1;
    move_link(t, &imagined, a, 0);
    t->look_ahead = 0;
  }
  set_respawn(t, a);
  a->set_scroll = 0;
  const int imagined_along = horizontal_crossing(t) ? imagined.link_x + a->dx : imagined.link_y + a->dy;
  const bool up_swimming = t->direction == 0 && s->swim_mode != 0;
  if (t->line != 0 && t->left_known != 0 &&
      walked_from_start(t, imagined_along) < line_distance(t, s, up_swimming ? 1 : 0)) {
    ask(a, a->set_swim != 0 ? 3 : 1, opposite(t->direction));
    t->put_back_due = 1;
    t->put_back_direction = opposite(t->direction);
    bump(t, kestrin_transition_line_requested);
  } else if (t->beside_known != 0 && a->edge_mode == 0 &&
             beyond_edge(s, t->beside_direction, s->link_x + a->dx, s->link_y + a->dy, s->swim_mode == 0)) {
    ask(a, 3, t->beside_direction);
    bump(t, kestrin_transition_beside_requested);
  }
  if (t->swim != 0 && a->edge_mode == 0 && s->transition_state == 2 && s->scroll_mode == 1 &&
      (s->swim_mode != 0 || (s->input_38 == 0 && swims(s)))) {
    kestrin_transition_snapshot after = *s;
    after.link_x = static_cast<uint16_t>(s->link_x + a->dx);
    after.link_y = static_cast<uint16_t>(s->link_y + a->dy);
    if (a->set_swim != 0) {
      after.link_angle = a->swim_angle;
      after.link_byte_16 = a->swim_speed;
      after.swim_byte_1 = a->swim_1;
      after.swim_byte_2 = a->swim_2;
      after.swim_byte_3 = a->swim_3;
      after.link_byte_53 = a->swim_53;
      after.link_counter = a->swim_counter;
      after.swim_byte_4 = a->swim_4;
    }
    const int d = stroke_may_start(t, &after) ? crossing_stroke(t, &after) : -1;
    if (d >= 0) {
      ask(a, 1, d);
      t->stroke_started = 1;
    }
  }
  if (a->dx != 0 || a->dy != 0) {
    a->end_check = 1;
  } else if (t->last_moved != 0 && holds_along(t, s)) {
    bump(t, kestrin_transition_held_along);
  }
}

// Step 3.7: a put-back over the line still pending.
void pending_put_back(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  if (t->put_back_due == 0 || !normal_play(s)) {
    return;
  }
  const int x = s->link_x >> 8, y = s->link_y >> 8;
  const int foot = s->swim_mode == 0 ? 5 : 0;
  bool beyond = false;
  switch (t->put_back_direction & 3) {
    case 3:
      beyond = x > 207;
      break;
    case 1:
      beyond = x > s->bound_x + 5 && x <= 207;
      break;
    case 2:
      beyond = y > s->bound_y + 1 + foot && y <= 191;
      break;
    default:
      beyond = y > 191;
      break;
  }
  const bool requested = (s->direction_byte & 0x80) != 0 && s->transition_state == 2;
  if (beyond && s->input_37 == 0) {
    if (requested) {
      bump(t, kestrin_transition_put_back_deferred);
      return;
    }
  } else if (requested) {
    ask(a, 2, t->put_back_direction);
    bump(t, kestrin_transition_put_back_asked);
  }
  t->put_back_due = 0;
}

// Step 3.8: a swimming stroke at an edge starts a crossing.
void edge_stroke(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  if (t->swim == 0 || s->transition_state != 2 || s->scroll_mode != 1 || a->edge_mode != 0) {
    return;
  }
  const bool line = t->line != 0 && t->data_tables != nullptr;
  if (!(s->swim_mode != 0 || (line && s->input_38 == 0 && swims(s)))) {
    return;
  }
  int d = -1;
  if (stroke_may_start(t, s)) {
    if (line) {
      d = crossing_stroke(t, s);
    } else if ((s->link_byte_47 & 0x40) == 0 && (s->link_byte_53 == 1 || s->link_byte_53 == 2)) {
      const int x = s->link_x >> 8, y = s->link_y >> 8;
      if (x < 7 && edge_allowed(s, 3, 0) != 0) {
        d = 3;
      } else if (x >= s->bound_x && edge_allowed(s, 1, 0) != 0) {
        d = 1;
      } else if (y <= 6 && edge_allowed(s, 0, 0) != 0) {
        d = 0;
      } else if (y >= s->bound_y && edge_allowed(s, 2, 0) != 0) {
        d = 2;
      }
    }
  }
  const bool requested = (s->direction_byte & 0x80) != 0;
  if (d >= 0) {
    ask(a, 1, d);
    if (!requested) {
      bump(t, kestrin_transition_stroke_starts);
    }
    t->stroke_started = 1;
  } else if (t->stroke_started != 0 && requested) {
    ask(a, 2, t->direction);
    t->stroke_started = 0;
  }
}

// Step 4: the refusal and the action of a call in transition states 3 to 5.
void act(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a, int scrolled) {
  const int refusal = kestrin_room_transition_refusal(s, t->swim);
  if (t->hands_off != 0 && refusal == -1) {
    if (in_crossing_states(s)) {
      bump(t, kestrin_transition_left_alone);
      bump(t, kestrin_transition_left_after_reset);
    }
    return;
  }
  if (refusal == -1) {
    if (on_axis(t, s) && s->input_6 <= 2 && t->taken_over == 0 && s->input_7 == (horizontal_crossing(t) ? 20 : 16) &&
        s->fine_scroll == 0) {
      a->scroll_end = 1;
      a->walk_speed = scroll_step_byte(t->direction, 8);
      t->taken_over = 1;
      t->palette_watch = 1;
      bump(t, kestrin_transition_takeovers);
      if (kestrin_room_transition_in_water(s) != 0) {
        bump(t, kestrin_transition_takeovers_swimming);
      }
    }
    t->correct_start = t->start_error != 0 && t->steps != 0 ? 1 : 0;
    move_link(t, s, a, scrolled != 0 && on_axis(t, s) ? 1 : 0);
    t->correct_start = 0;
    t->moved_last = 1;
    return;
  }
  if (t->taken_over != 0 && on_axis(t, s) && s->input_6 <= 2) {
    a->scroll_end = 1;
    a->walk_speed = scroll_step_byte(t->direction, 4);
  }
  t->taken_over = 0;
  if (in_crossing_states(s)) {
    bump(t, kestrin_transition_left_alone);
    bump(t, kestrin_transition_refused_0 + std::clamp(refusal, 0, 9));
    if (kestrin_room_transition_simulated(s) != 0) {
      bump(t, kestrin_transition_left_alone_simulated);
    }
  }
}

void policy_frame(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  int scrolled = 0;
  const int afresh = continuity(t, s, &scrolled);
  if (in_crossing_states(s)) {
    if (t->crossing == 0) {
      begin_crossing(t, s, afresh);
    }
    if (!(s->play_mode == 2 && s->play_submode < 2)) {
      t->palette_refresh_due = 0;
    }
    t->crossing = 1;
    if (t->hands_off == 0) {
      predict_entered(t, s);
      compare_beside_load(t, s);
    }
    t->put_back_due = 0;
    t->stroke_started = 0;
    act(t, s, a, scrolled);
    return;
  }
  bool first_after = false;
  if (t->moved_last != 0) {
    t->moved_last = 0;
    first_after = s->transition_state == 2 && s->scroll_mode == 1;
  }
  palette_end(t, s, a);
  t->crossing = 0;
  t->hands_off = 0;
  compare_stroke(t, s);
  compare_prediction(t, s);
  if (first_after && t->steps != 0) {
    look_ahead(t, s, a);
    return;
  }
  if (first_after && t->last_moved != 0 && holds_along(t, s)) {
    bump(t, kestrin_transition_held_along);
  }
  pending_put_back(t, s, a);
  edge_stroke(t, s, a);
}

void policy(void *owner, const kestrin_transition_snapshot *snapshot, kestrin_transition_action *action) {
  auto *t = static_cast<kestrin_room_transition *>(owner);
  if (t == nullptr || snapshot == nullptr || action == nullptr) {
    return;
  }
  const kestrin_transition_snapshot *s = snapshot;
  t->start_error = 0;
  policy_frame(t, s, action);
  if (t->start_error != 0) {
    const int limit = kestrin_room_transition_in_water(s) != 0 ? swim_cap : foot_step;
    const int x = action->dx + t->error_x, y = action->dy + t->error_y;
    if (x > limit || x < -limit || y > limit || y < -limit) {
      bump(t, kestrin_transition_start_overshoot);
    }
  }
  if (t->line != 0 && s->entered_tiles_b != nullptr) {
    std::memcpy(t->left_collisions, s->entered_tiles_b, grid_size);
    t->left_known = 1;
    t->left_room = s->room;
    t->left_collision_set = s->input_30;
    if (s->entered_tiles_a != nullptr) {
      std::memcpy(t->left_layout, s->entered_tiles_a, grid_size);
    }
  }
  if (action->set_swim != 0 && s->transition_state == 2) {
    t->stroke_record = {
        action->swim_angle,   action->swim_speed, action->swim_1,
        action->swim_2,       action->swim_3,     action->swim_53,
        action->swim_counter, action->swim_4,     action->set_facing != 0 ? action->facing : s->link_direction};
    t->stroke_recorded = 1;
    t->stroke_record_frame = s->input_35;
    t->expected_x = static_cast<int16_t>(s->link_x + action->dx);
    t->expected_y = static_cast<int16_t>(s->link_y + action->dy);
  }
  t->last_moved = action->dx != 0 || action->dy != 0 ? 1 : 0;
  t->last_x = (s->link_x + action->dx) & 0xFFFF;
  t->last_y = (s->link_y + action->dy) & 0xFFFF;
  t->last_state = s->transition_state;
  t->last_valid = 1;
}

void reset(void *owner) {
  auto *t = static_cast<kestrin_room_transition *>(owner);
  if (t == nullptr) {
    return;
  }
  t->tracking = 0;
  t->taken_over = 0;
  t->crossing = 0;
  t->palette_watch = 0;
  t->palette_refresh_due = 0;
  t->stroke_started = 0;
  t->resumed = 0;
  t->has_start = 0;
  t->along_total = 0;
  t->across_owed = 0;
  t->across_direction = -1;
  t->prediction_state = 0;
  t->last_moved = 0;
  t->moved_last = 0;
  t->last_valid = 0;
  t->put_back_due = 0;
  t->left_known = 0;
  t->beside_known = 0;
  t->beside_failed = 0;
  t->beside_state = 0;
  t->stroke_recorded = 0;
  t->stroke_computed = 0;
  t->step = foot_step;
  t->step_credit = 0;
  t->hands_off = 1;
}

int beside_known(kestrin_room_transition *t, const kestrin_transition_snapshot *s, int d) {
  if (t->line == 0 || d < 0 || d > 3 || t->data_tables == nullptr || s->large_room != 0) {
    return 0;
  }
  if (t->beside_known != 0 && t->beside_direction == d) {
    return 1;
  }
  if ((t->beside_failed & (1 << d)) != 0) {
    return 0;
  }
  const kestrin_rom_image image = image_of(t);
  uint8_t room = 0, set = 0;
  uint8_t layout[kestrin_room_transition_grid], collisions[kestrin_room_transition_grid];
  const int verdict =
      kestrin_room_predict_beside(&image, t->data_tables, s, d, beside_special, t, &room, layout, collisions, &set);
  if (verdict == 2) {
    return -1;
  }
  if (verdict != 0) {
    bump(t, kestrin_transition_beside_misses);
    bump(t, kestrin_transition_beside_verdict_0 + std::clamp(verdict, 0, 9));
    t->beside_failed |= 1 << d;
    return 0;
  }
  std::memcpy(t->beside_layout, layout, grid_size);
  std::memcpy(t->beside_collisions, collisions, grid_size);
  t->beside_collision_set = set;
  t->beside_direction = d;
  t->beside_known = 1;
  bump(t, kestrin_transition_beside_predicted);
  if (t->beside_state == 2) {
    bump(t, kestrin_transition_beside_other_room);
    if (s->group == t->beside_group && s->room == t->beside_room) {
      return 1;  // the pending comparison is kept
    }
    t->beside_state = 0;
  }
  std::memcpy(t->beside_check_layout, layout, grid_size);
  std::memcpy(t->beside_check_collisions, collisions, grid_size);
  t->beside_room = room;
  t->beside_group = s->group;
  t->beside_state = 1;
  return 1;
}

}  // namespace kestrin::world

// ---- Link's move in a crossing

namespace kestrin::world {

int move_mode(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (t->line != 0 && t->data_tables != nullptr && t->start_swim_block == 0 && swims(s)) {
    return move_stroke;
  }
  if (s->swim_mode != 0) {
    return move_swimming;
  }
  return kestrin_room_transition_in_water(s) != 0 ? move_in_water : move_on_foot;
}

void move_speeds(const kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  m->speed = 0;
  m->across_speed = 0;
  m->side = -1;
  m->back = 0;
  const int d = t->direction;
  if (m->mode != move_on_foot) {
    const int32_t speed = kestrin_room_transition_step(s);
    m->speed = speed;
    if (t->diagonal != 0 && (s->link_angle & 0x80) == 0) {
      const int k = relative_angle(s->link_angle, d);
      const int folded = k >= 25 ? 32 - k : k;
      if (folded >= 1 && folded <= 7) {
        m->across_speed = speed * SINE_256[folded] >> 8;
        m->speed = speed * SINE_256[8 - folded] >> 8;
        m->side = (d + (k <= 7 ? 1 : 3)) & 3;
      }
    }
    return;
  }
  if (t->steps == 0) {
    m->speed = foot_step;
    const int side = t->diagonal != 0 ? kestrin_room_transition_held_across(s) : -1;
    if (side >= 0) {
      m->speed = diagonal_step;
      m->across_speed = diagonal_step;
      m->side = side;
    }
    return;
  }
  const uint8_t held = s->input_32;
  if ((held & 0x80) != 0) {
    return;
  }
  const int k = relative_angle(held, d);
  if (k == 0) {
    m->speed = foot_step;
    return;
  }
  const int side = (d + (k < 16 ? 1 : 3)) & 3;
  if (k == 4 || k == 28) {
    m->speed = diagonal_step;
    if (t->diagonal != 0) {
      m->across_speed = diagonal_step;
      m->side = side;
    }
    return;
  }
  if (k == 16 || k == 12 || k == 20) {
    m->back = k == 16 ? foot_step : diagonal_step;
  }
  if (t->diagonal != 0 && k != 16) {
    m->across_speed = (held & 4) != 0 ? diagonal_step : foot_step;
    m->side = side;
  }
}

void game_share(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  m->game = m->scrolled != 0 ? m->share : 0;
  if (t->correct_start != 0) {
    m->game = m->sign * (m->horizontal != 0 ? t->error_x : t->error_y);
  }
  m->along = m->speed - m->game;
  if (m->mode == move_on_foot) {
    return;
  }
  if (t->correct_start != 0) {
    t->step_credit += std::clamp(m->game, 0, m->speed);
  } else if (t->step_credit > 0 && m->speed > 0 && m->along < swim_cap) {
    const int pay = std::min(t->step_credit, swim_cap - m->along);
    m->along += pay;
    t->step_credit -= pay;
  }
  (void)s;
}

void walked_distance(const kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  m->walked = walked_from_start(t, horizontal_crossing(t) ? s->link_x : s->link_y);
  m->remaining = m->total - m->walked;
  m->rest = kestrin_room_transition_machine_rest(s, on_axis(t, s) ? t->taken_over : 1);
}

void scroll_end_catch_up(const kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->mode == move_on_foot || !on_axis(t, s) || s->input_6 != 2 || t->taken_over == 0) {
    return;
  }
  const int frames = std::max(1, m->rest / m->share);
  const int uncovered = m->remaining - m->rest - m->along * frames;
  if (uncovered > 0) {
    m->along = std::min(swim_cap, m->along + (uncovered + frames - 1) / frames);
  }
}

namespace {

int ceil_div(int a, int b) { return a <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

void paced_walk(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->mode != move_on_foot || t->steps == 0 || t->line != 0 || m->speed != 0) {
    return;
  }
  const int scrolled = m->scrolled != 0 ? 1 : 0;
  const int game_frames = scrolled + m->rest / m->share;
  int n = 0;
  if (t->look_ahead != 0) {
    n = 1;
  } else if (on_axis(t, s) && s->input_6 != 0) {
    n = s->input_6 <= 2 ? game_frames + 2 + (s->input_6 == 1 ? 1 : 0) : s->input_6 == 3 ? 3 : 2;
  } else {
    n = game_frames + 4 + (s->transition_state < 5 ? 2 : 0);
  }
  const int share_now = scrolled != 0 ? m->share : 0;
  const int wanted = m->remaining + share_now;
  int even = ceil_div(wanted, n);
  if (game_frames > 0 && game_frames < n && even < m->share) {
    even = ceil_div(wanted - m->share * game_frames, n - game_frames);
  }
  const int pace = t->step - share_now;
  const int move = std::max(0, std::min({even - share_now, m->remaining - m->rest, pace}));
  if (move == even - share_now && move < pace) {
    bump(t, kestrin_transition_along_paced);
  }
  m->along = move;
  bump(t, kestrin_transition_paced_frames);
}

namespace {

// The snapshot whose grids the tests read: the game's, or before its load the prediction (steps on).
const kestrin_transition_snapshot *tested_view(kestrin_room_transition *t, const kestrin_transition_snapshot *s,
                                               kestrin_transition_snapshot *copy) {
  if (s->room_tiles_b != nullptr) {
    return s;
  }
  if (t->steps == 0 || (t->prediction_state != 1 && t->prediction_state != 3)) {
    return nullptr;
  }
  *copy = *s;
  copy->room_tiles_b = t->predicted_collisions;
  copy->room_tiles_a = t->predicted_layout;
  if (t->prediction_state == 1) {
    bump(t, kestrin_transition_predicted_grid_used);
  }
  return copy;
}

}  // namespace

void test_move(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->along <= 0) {
    return;
  }
  const int after = m->walked + m->along + m->rest;
  const int landing = t->start_along + m->sign * m->total;
  if (m->sign * (pixel_of(t->start_along + m->sign * after) - pixel_of(landing)) <= 0) {
    return;  // the game would put Link there itself
  }
  kestrin_transition_snapshot copy{};
  const kestrin_transition_snapshot *view = tested_view(t, s, &copy);
  const bool plain = t->swim == 0 && t->steps == 0 && t->diagonal == 0;
  bool allowed = false;
  if (plain) {
    if (after <= m->total || s->room_tiles_b == nullptr) {
      return;
    }
    const kestrin_transition_probe probe{};
    const position p = shifted(link_position(s), t->direction, m->along + m->rest);
    const position further = shifted(p, t->direction, 4 * 256);
    allowed = tile_free(s, &probe, pixel_of(p.x), pixel_of(p.y)) != 0 &&
              tile_free(s, &probe, pixel_of(further.x), pixel_of(further.y)) != 0;
  } else if (view != nullptr) {
    const kestrin_transition_probe probe = probe_of(t, s->swim_mode != 0 ? 1 : 0, t->line);
    allowed = reachable(view, &probe, m->rest, m->rest + m->along) != 0;
    if (allowed && m->across != 0) {
      const position p = shifted(link_position(s), t->direction, m->along + m->rest);
      const int32_t offset = m->side == 0 || m->side == 3 ? -m->across : m->across;
      allowed = carry_keeps_clear(view, &probe, p.x, p.y, offset, 0) != 0;
    }
  }
  if (!allowed) {
    m->along = 0;
    t->step_credit = 0;
    m->held = 1;
    bump(t, kestrin_transition_held_back);
  }
}

namespace {

// Whether the walk back may go on past the line into the room left.
bool back_beyond_line(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (t->line == 0 || t->left_known == 0) {
    return false;
  }
  if (kestrin_room_transition_special_room(t->rom, t->rom_size, s, s->group, t->left_room) != 0 ||
      kestrin_room_transition_special_room(t->rom, t->rom_size, s, s->group, s->room) != 0) {
    return false;
  }
  const position p = link_position(s);
  if (horizontal_crossing(t)) {
    return pixel_of(p.y) >= 0 && pixel_of(p.y) <= s->bound_y + 6;
  }
  return pixel_of(p.x) >= 0 && pixel_of(p.x) <= s->bound_x + 5;
}

}  // namespace

void walk_back(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->mode != move_on_foot || t->steps == 0 || t->line == 0 || m->speed != 0) {
    return;
  }
  const int share_now = m->scrolled != 0 ? m->share : 0;
  if (m->back == 0) {
    m->along = -share_now;
    if (share_now != 0) {
      bump(t, kestrin_transition_held_in_place);
    }
    return;
  }
  bump(t, kestrin_transition_turn_back_frames);
  m->along = -(m->back + share_now);
  const int line = line_distance(t, s, 0);
  int floor = line;
  const int target = m->walked + m->along + share_now;
  if (target < line && back_beyond_line(t, s)) {
    const position p = shifted(link_position(s), t->direction, m->along);
    if (back_clear(t, s->large_room, opposite(t->direction), p.x, p.y) != 0) {
      bump(t, kestrin_transition_back_clear_passed);
      floor = line - (t->direction == 2 ? back_reach_down : beside_reach);
    } else {
      bump(t, kestrin_transition_back_blocked);
    }
  }
  if (target < floor) {
    m->along = std::min(0, floor - m->walked) - share_now;
    bump(t, kestrin_transition_turn_back_limited);
  }
}

namespace {

// The room's own limit across, toward side, as an 8.8 coordinate: 0 up and left; right and down the line's
// bounds (edge_right + 5, edge_bottom + 1 and 5 more out of the swim) with their last 1/256 pixel.
int side_edge(const kestrin_transition_snapshot *s, int side) {
  switch (side & 3) {
    case 1:
      return (s->bound_x + 5) * 256 + 255;
    case 2:
      return (s->bound_y + 1 + (s->swim_mode == 0 ? 5 : 0)) * 256 + 255;
    default:
      return 0;
  }
}

// In the swim modes the side move stops at the room's edge, or goes up to 8192 further into a known room
// beside, where swim_free judges it.
void swim_side_limit(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m, bool beside) {
  const position here = link_position(s);
  const int now = (m->side & 1) != 0 ? here.x : here.y;
  const int toward = m->side == 1 || m->side == 2 ? 1 : -1;
  const int edge = side_edge(s, m->side);
  const int limit = edge + (beside ? toward * beside_reach : 0);
  if (toward * (now + toward * m->across - limit) > 0) {
    m->across = std::max(0, toward * (limit - now));
    bump(t, beside ? kestrin_transition_beside_limited : kestrin_transition_along_paced);
  }
  if (!beside || m->across == 0 || toward * (now + toward * m->across - edge) <= 0) {
    return;
  }
  const position to = shifted(here, m->side, m->across);
  bump(t, kestrin_transition_across_tested);
  if (swim_free(t, s, m->side, here.x, here.y, to.x, to.y, 1) != 0) {
    bump(t, kestrin_transition_beside_step);
  } else {
    m->across = 0;
    m->held = 1;
  }
}

}  // namespace

void move_across(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  m->across = 0;
  if (m->side < 0 || m->across_speed == 0) {
    return;
  }
  if (m->side != t->across_direction) {
    t->across_direction = m->side;
    t->along_total = 0;
    t->across_owed = 0;
  }
  const int known = beside_known(t, s, m->side);
  if (known == -1) {
    return;  // the room beside is not named yet: no side move this frame
  }
  const int cap = m->mode == move_on_foot ? foot_step : swim_cap;
  const int share_now = m->scrolled != 0 ? m->share : 0;
  int32_t owed = t->across_owed;
  if (m->speed == 0) {
    m->across = std::min(m->across_speed, cap);
    owed = 0;
  } else {
    t->along_total += m->along + share_now;
    owed += static_cast<int32_t>(int64_t{m->along + share_now} * m->across_speed / m->speed);
    m->across = std::clamp(owed, int32_t{0}, int32_t{cap});
  }
  if (m->mode != move_on_foot) {
    swim_side_limit(t, s, m, known == 1);
  }
  kestrin_transition_snapshot copy{};
  const kestrin_transition_snapshot *view = tested_view(t, s, &copy);
  bump(t, kestrin_transition_sideways_frames);
  bump(t, kestrin_transition_across_tested);
  if (view == nullptr || carry_allowed(t, view, s->swim_mode != 0 ? 1 : 0, m->side, m->across, m->along,
                                       owed - m->across, m->rest, known == 1 ? 1 : 0) == 0) {
    m->across = 0;
    t->across_owed = 0;
    return;
  }
  t->across_owed = m->speed == 0 ? 0 : owed - m->across;
  if (m->speed != 0) {
    bump(t, kestrin_transition_sideways_along);
    if (t->prediction_state == -1) {
      bump(t, kestrin_transition_sideways_retry);
    }
  }
}

namespace {

// A collision byte the stepped walk treats as a wall at pixel (x, y).
bool line_wall(const kestrin_transition_snapshot *s, const uint8_t *grid, int x, int y) {
  const uint8_t c = grid[grid_index(x, y)];
  if (s->input_31 != 0 && c >= 16 && (c & 15) == 14) {
    return false;
  }
  return kestrin_room_transition_solid(c, x, y) != 0;
}

}  // namespace

void line_walk(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->mode != move_on_foot || t->steps == 0 || t->line == 0 || m->along <= 0) {
    return;
  }
  kestrin_transition_snapshot copy{};
  const kestrin_transition_snapshot *view = tested_view(t, s, &copy);
  const int reach = m->horizontal != 0 ? 15 : 16;
  const int start = pixel_of(t->start_along);
  const int edge = m->horizontal != 0 ? s->bound_x : s->bound_y;
  const int target = m->sign > 0 ? std::min(start, edge) + reach : std::max(start, 6) - reach;
  const position here = link_position(s);
  const int from = pixel_of(along_of(t, here));
  int to = pixel_of(along_of(t, here) + m->sign * m->along);
  if (m->sign * (to - target) >= 0) {
    to = target;
  }
  int last_free = from;
  bool wall = false;
  for (int p = from + m->sign; view != nullptr && m->sign * (p - to) <= 0 && !wall; p += m->sign) {
    for (const point &w : WALL_POINTS[t->direction]) {
      int x = (m->horizontal != 0 ? p : pixel_of(here.x)) + w.x;
      int y = (m->horizontal != 0 ? pixel_of(here.y) : p) + w.y;
      if (map_entered(view, &x, &y) != 0 && line_wall(view, view->room_tiles_b, x, y)) {
        wall = true;
      }
    }
    if (!wall) {
      last_free = p;
    }
  }
  if (wall) {
    to = last_free;
    bump(t, kestrin_transition_pixel_walk_wall);
  } else if (to == target) {
    bump(t, kestrin_transition_pixel_walk_target);
  }
  if (to != pixel_of(along_of(t, here) + m->sign * m->along)) {
    const int fraction = along_of(t, here) & 0xFF;
    m->along = std::max(0, m->sign * ((to * 256 + fraction) - along_of(t, here)));
  }
}

void edge_push_back(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (s->input_37 == 0 || t->beside_known == 0) {
    return;
  }
  const int d = t->beside_direction & 3;
  const position p = link_position(s);
  int excess = 0;
  switch (d) {
    case 0:
      excess = -p.y;
      break;
    case 3:
      excess = -p.x;
      break;
    case 1:
      excess = p.x - ((s->bound_x + 5) * 256 + 255);
      break;
    default:
      excess = p.y - ((s->bound_y + 1 + (s->swim_mode == 0 ? 5 : 0)) * 256 + 255);
      break;
  }
  if (excess <= 0 || (d & 1) == (t->direction & 1)) {
    return;
  }
  m->side = opposite(d);
  m->across = std::min(excess, foot_step);
  bump(t, kestrin_transition_edge_push_back);
}

void write_move(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
                const crossing_move *m) {
  int dx = 0, dy = 0;
  (m->horizontal != 0 ? dx : dy) = m->sign * m->along;
  if (m->across != 0 && m->side >= 0) {
    const position across = shifted({0, 0}, m->side, m->across);
    dx += across.x;
    dy += across.y;
    a->shift_sprites = 1;
    bump(t, kestrin_transition_carried_frames);
  }
  a->dx = static_cast<int16_t>(std::clamp(dx, -32768, 32767));
  a->dy = static_cast<int16_t>(std::clamp(dy, -32768, 32767));
  if (m->along != 0) {
    bump(t, kestrin_transition_moved_frames);
    if (s->swim_mode != 0) {
      bump(t, kestrin_transition_swum_frames);
    }
  }
  const uint8_t facing = held_facing(s->input_32, s->link_direction);
  if (facing != s->link_direction) {
    a->set_facing = 1;
    a->facing = facing;
  }
}

namespace {

void write_frame(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
                 bool walking) {
  if (t->look_ahead != 0) {
    return;
  }
  const int read = walking ? kestrin_room_transition_next_walk_frame(t->rom, t->rom_size, s, a)
                           : kestrin_room_transition_standing_frame(t->rom, t->rom_size, s, a);
  if (!walking) {
    bump(t, kestrin_transition_standing_frames);
  }
  if (read == 0) {
    a->set_scroll = 0;
    bump(t, kestrin_transition_frame_missing);
  }
}

}  // namespace

void stroke_move(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
                 crossing_move *m) {
  kestrin_transition_stroke stroke = stroke_of(s);
  if (t->correct_start == 0) {
    kestrin_transition_swim_inputs inputs = swim_inputs_of(s);
    if (t->stroke_computed != 0 && t->stroke_frame == s->input_35) {
      inputs.pressed = 0;
    }
    kestrin_room_transition_swim_step(&stroke, &inputs);
    t->stroke_computed = 1;
    t->stroke_frame = s->input_35;
  }
  int16_t vy = 0, vx = 0;
  if (kestrin_room_transition_swim_velocity(t->rom, t->rom_size, t->data_tables, stroke.speed, stroke.angle, &vy,
                                            &vx) == 0) {
    bump(t, kestrin_transition_frame_missing);
    return;
  }
  const position here = link_position(s);
  const int taken = t->correct_start != 0 ? m->sign * (m->horizontal != 0 ? t->error_x : t->error_y)
                                          : (m->scrolled != 0 ? m->share : 0);
  const position base = shifted(here, t->direction, -taken);
  position next{base.x + vx, base.y + vy};
  const int line = line_distance(t, s, t->direction == 0 ? 1 : 0);
  const int walked_next = walked_from_start(t, along_of(t, next));
  const int walked_base = walked_from_start(t, along_of(t, base));
  bool held = false;
  kestrin_transition_snapshot copy{};
  const kestrin_transition_snapshot *view = tested_view(t, s, &copy);
  if (walked_next >= line && view == nullptr) {
    bump(t, kestrin_transition_swim_untested);
  } else if (walked_next >= line) {
    if (swim_free(t, view, t->direction, base.x, base.y, next.x, next.y, t->beside_known) == 0) {
      (m->horizontal != 0 ? next.x : next.y) = along_of(t, base);
      held = true;
    }
  } else if (walked_next < walked_base) {
    const bool clear = back_beyond_line(t, s) && back_swim_clear(t, s, opposite(t->direction), next.x, next.y) != 0;
    const int floor = clear ? line - (t->direction == 2 ? back_reach_down : beside_reach) : line;
    bump(t, clear ? kestrin_transition_back_clear_passed : kestrin_transition_back_blocked);
    if (walked_next < floor && walked_base >= floor) {
      (m->horizontal != 0 ? next.x : next.y) = t->start_along + m->sign * floor;
      bump(t, kestrin_transition_turn_back_limited);
    }
  }
  int &across = m->horizontal != 0 ? next.y : next.x;
  const int across_limit =
      m->horizontal != 0 ? (s->bound_y + 1 + (s->swim_mode == 0 ? 5 : 0)) * 256 + 255 : (s->bound_x + 5) * 256 + 255;
  across = std::clamp(across, 0, across_limit);
  a->set_swim = 1;
  a->swim_angle = stroke.angle;
  a->swim_speed = stroke.speed;
  a->swim_1 = stroke.max;
  a->swim_2 = stroke.timer;
  a->swim_3 = stroke.period;
  a->swim_53 = stroke.phase;
  a->swim_counter = stroke.phase_counter;
  a->swim_4 = stroke.counter;
  if (stroke.facing != s->link_direction) {
    a->set_facing = 1;
    a->facing = stroke.facing;
  }
  const int dx = next.x - here.x, dy = next.y - here.y;
  a->dx = static_cast<int16_t>(std::clamp(dx, -32768, 32767));
  a->dy = static_cast<int16_t>(std::clamp(dy, -32768, 32767));
  write_frame(t, s, a, (s->input_32 & 0x80) == 0);
  bump(t, kestrin_transition_swim_frames);
  if (held) {
    bump(t, kestrin_transition_swim_held);
  }
  if ((m->horizontal != 0 ? dy : dx) != 0) {
    a->shift_sprites = 1;
    bump(t, kestrin_transition_carried_frames);
  }
  if ((m->horizontal != 0 ? dx : dy) != 0) {
    bump(t, kestrin_transition_moved_frames);
    bump(t, kestrin_transition_swum_frames);
  }
}

void move_link(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
               int scrolled) {
  crossing_move m{};
  m.horizontal = horizontal_crossing(t) ? 1 : 0;
  m.sign = sign_of(t->direction);
  m.share = m.horizontal != 0 ? 96 : 128;
  m.total = m.horizontal != 0 ? 3840 : 4096;
  m.scrolled = scrolled;
  m.mode = move_mode(t, s);
  walked_distance(t, s, &m);
  if (m.mode == move_stroke) {
    stroke_move(t, s, a, &m);
    return;
  }
  move_speeds(t, s, &m);
  if (m.speed > 0) {
    t->step = m.speed;
  }
  game_share(t, s, &m);
  scroll_end_catch_up(t, s, &m);
  paced_walk(t, s, &m);
  test_move(t, s, &m);
  walk_back(t, s, &m);
  move_across(t, s, &m);
  line_walk(t, s, &m);
  edge_push_back(t, s, &m);
  write_move(t, s, a, &m);
  write_frame(t, s, a, a->dx != 0 || a->dy != 0);
}

}  // namespace kestrin::world

// ---- Start, switches, the savestate chunk and the counters

namespace {

using kestrin::game::le32;
using kestrin::game::put_le32;

constexpr size_t chunk_sizes[8] = {0, 53, 409, 441, 618, 619, 1327, 1507};
// Bounds of what the machine holds in its 32-bit chunk fields: positions are the game's 16-bit words; the
// sideways sums stay small enough that their products with a speed fit in 32 bits.
constexpr int32_t position_limit = 0xFFFF;
constexpr int32_t sideways_limit = 0x100000;

const kestrin_compat *profile_of(const kestrin_room_transition *t) { return kestrin_guest_profile(t->guest); }

bool flag(int32_t value) { return value == 0 || value == 1; }

struct chunk_reader {
  const uint8_t *bytes;
  int32_t i32(size_t at) const { return static_cast<int32_t>(le32(bytes + at)); }
};

struct chunk_writer {
  uint8_t *bytes;
  void i32(size_t at, int32_t value) const { put_le32(bytes + at, static_cast<uint32_t>(value)); }
};

void copy_grid(uint8_t *to, const uint8_t *from) { std::memcpy(to, from, kestrin_room_transition_grid); }

// Reads a chunk of `version` into r (a copy of the record); false when a field lies outside what the
// machine holds.
bool read_chunk(kestrin_room_transition *r, const uint8_t *bytes, int version, uint16_t *scroll) {
  const chunk_reader in{bytes};
  const int32_t flags_v1[] = {in.i32(1), in.i32(9), in.i32(21), in.i32(25), in.i32(29), in.i32(33)};
  for (int32_t value : flags_v1) {
    if (!flag(value)) {
      return false;
    }
  }
  r->taken_over = in.i32(1);
  *scroll = static_cast<uint16_t>(in.i32(5));
  r->crossing = in.i32(9);
  r->start_along = in.i32(13);
  r->start_across = in.i32(17);
  r->palette_watch = in.i32(21);
  r->palette_refresh_due = in.i32(25);
  r->stroke_started = in.i32(29);
  r->has_start = in.i32(33);
  r->direction = in.i32(37) & 3;
  r->along_total = in.i32(41);
  r->across_owed = in.i32(45);
  r->across_direction = in.i32(49);
  if (r->start_along < 0 || r->start_along > position_limit || r->start_across < 0 ||
      r->start_across > position_limit || std::abs(int64_t{r->along_total}) > sideways_limit ||
      std::abs(int64_t{r->across_owed}) > sideways_limit || r->across_direction < -1 || r->across_direction > 3) {
    return false;
  }
  r->prediction_state = 0;
  r->last_moved = 0;
  r->moved_last = 0;
  r->last_valid = 0;
  r->step = foot_step;
  r->step_credit = 0;
  if (version >= 2) {
    r->prediction_state = in.i32(53);
    if (r->prediction_state < -1 || r->prediction_state > 3) {
      return false;
    }
    copy_grid(r->predicted_layout, bytes + 57);
    copy_grid(r->predicted_collisions, bytes + 233);
  }
  r->put_back_due = 0;
  r->left_known = 0;
  if (version >= 3) {
    r->moved_last = in.i32(409);
    r->last_valid = in.i32(413);
    r->last_x = in.i32(417);
    r->last_y = in.i32(421);
    r->last_moved = in.i32(425);
    r->last_state = in.i32(429);
    r->step = in.i32(433);
    r->step_credit = in.i32(437);
    if (!flag(r->moved_last) || !flag(r->last_valid) || !flag(r->last_moved) || r->last_x < 0 ||
        r->last_x > position_limit || r->last_y < 0 || r->last_y > position_limit || r->last_state < 0 ||
        r->last_state > 255 || r->step < 0 || r->step > position_limit || r->step_credit < 0 ||
        r->step_credit > position_limit) {
      return false;
    }
  }
  if (version >= 4) {
    const uint8_t bits = bytes[441];
    r->left_known = version >= 5 ? bits & 1 : 0;
    r->put_back_due = (bits >> 1) & 1;
    r->put_back_direction = (bits >> 2) & 3;
    copy_grid(r->left_collisions, bytes + 442);
    r->left_room = version >= 5 ? bytes[618] : 0;
  }
  r->beside_known = 0;
  r->beside_failed = 0;
  r->beside_state = 0;
  if (version >= 6) {
    r->beside_known = bytes[619] & 1;
    r->beside_direction = (bytes[619] >> 1) & 3;
    r->beside_failed = (bytes[619] >> 3) & 15;
    r->beside_state = bytes[620] & 3;
    r->beside_room = bytes[621];
    r->beside_group = bytes[622];
    copy_grid(r->beside_layout, bytes + 623);
    copy_grid(r->beside_collisions, bytes + 799);
    copy_grid(r->beside_check_layout, bytes + 975);
    copy_grid(r->beside_check_collisions, bytes + 1151);
  }
  r->stroke_recorded = 0;
  r->stroke_computed = 0;
  r->start_swim_block = 0;
  if (version >= 7) {
    copy_grid(r->left_layout, bytes + 1327);
    r->left_collision_set = bytes[1503];
    r->beside_collision_set = bytes[1504];
    r->start_swim_block = bytes[1505] & 1;
    r->stroke_computed = (bytes[1505] >> 1) & 1;
    r->stroke_frame = bytes[1506];
  } else if (r->left_known != 0) {
    r->left_collision_set = 0xFF;
  }
  return true;
}

}  // namespace

kestrin_room_transition *kestrin_room_transition_start(kestrin_guest *guest, const uint8_t *rom, size_t rom_size,
                                                       int swim) {
  if (guest == nullptr || rom == nullptr || rom_size == 0) {
    return nullptr;
  }
  const kestrin_compat *profile = kestrin_guest_profile(guest);
  if (kestrin_compat_continuous_transitions(profile) == 0 ||
      (swim != 0 && kestrin_compat_continuous_swim(profile) == 0)) {
    return nullptr;
  }
  auto *t = new (std::nothrow) kestrin_room_transition{};
  if (t == nullptr) {
    return nullptr;
  }
  t->guest = guest;
  t->rom = rom;
  t->rom_size = rom_size;
  t->swim = swim != 0 ? 1 : 0;
  t->data_tables = kestrin_compat_predict_collisions(profile) != 0 ? kestrin_compat_data_tables(profile) : nullptr;
  kestrin_guest_set_transition_swim(guest, t->swim);
  kestrin_guest_set_transition_policy(guest, kestrin::world::policy, kestrin::world::reset, t);
  return t;
}

void kestrin_room_transition_stop(kestrin_room_transition *transition) {
  if (transition == nullptr) {
    return;
  }
  kestrin_guest_set_transition_policy(transition->guest, nullptr, nullptr, nullptr);
  kestrin_guest_set_transition_swim(transition->guest, 0);
  kestrin_guest_set_transition_steps(transition->guest, 0);
  kestrin_guest_set_transition_line(transition->guest, 0);
  delete transition;
}

int kestrin_room_transition_set_diagonal(kestrin_room_transition *transition, int on) {
  if (transition == nullptr) {
    return 0;
  }
  transition->diagonal = on != 0 && kestrin_compat_continuous_diagonal(profile_of(transition)) != 0 ? 1 : 0;
  return transition->diagonal;
}

int kestrin_room_transition_set_steps(kestrin_room_transition *transition, int on) {
  if (transition == nullptr) {
    return 0;
  }
  transition->steps = on != 0 && kestrin_compat_continuous_steps(profile_of(transition)) != 0 ? 1 : 0;
  kestrin_guest_set_transition_steps(transition->guest, transition->steps);
  if (transition->steps == 0 && transition->line != 0) {
    transition->line = 0;
    kestrin_guest_set_transition_line(transition->guest, 0);
  }
  return transition->steps;
}

int kestrin_room_transition_set_line(kestrin_room_transition *transition, int on) {
  if (transition == nullptr) {
    return 0;
  }
  const bool allowed = on != 0 && transition->steps != 0 &&
                       kestrin_compat_continuous_line(profile_of(transition)) != 0 &&
                       kestrin_guest_set_transition_line(transition->guest, 1) == 0;
  transition->line = allowed ? 1 : 0;
  if (!allowed) {
    kestrin_guest_set_transition_line(transition->guest, 0);
  }
  return transition->line;
}

size_t kestrin_room_transition_save_state(const kestrin_room_transition *t, uint8_t *buffer, size_t size) {
  if (t == nullptr || buffer == nullptr || size < kestrin_room_transition_chunk_size) {
    return 0;
  }
  std::memset(buffer, 0, kestrin_room_transition_chunk_size);
  const chunk_writer out{buffer};
  buffer[0] = 7;
  out.i32(1, t->taken_over);
  out.i32(5, static_cast<uint16_t>(t->last_scroll));
  out.i32(9, t->crossing);
  out.i32(13, t->start_along);
  out.i32(17, t->start_across);
  out.i32(21, t->palette_watch);
  out.i32(25, t->palette_refresh_due);
  out.i32(29, t->stroke_started);
  out.i32(33, t->has_start);
  out.i32(37, t->direction);
  out.i32(41, t->along_total);
  out.i32(45, t->across_owed);
  out.i32(49, t->across_direction);
  out.i32(53, t->prediction_state);
  copy_grid(buffer + 57, t->predicted_layout);
  copy_grid(buffer + 233, t->predicted_collisions);
  out.i32(409, t->moved_last);
  out.i32(413, t->last_valid);
  out.i32(417, t->last_x);
  out.i32(421, t->last_y);
  out.i32(425, t->last_moved);
  out.i32(429, t->last_state);
  out.i32(433, t->step);
  out.i32(437, t->step_credit);
  buffer[441] =
      static_cast<uint8_t>((t->left_known & 1) | (t->put_back_due & 1) << 1 | (t->put_back_direction & 3) << 2);
  copy_grid(buffer + 442, t->left_collisions);
  buffer[618] = t->left_room;
  buffer[619] =
      static_cast<uint8_t>((t->beside_known & 1) | (t->beside_direction & 3) << 1 | (t->beside_failed & 15) << 3);
  buffer[620] = static_cast<uint8_t>(t->beside_state & 3);
  buffer[621] = t->beside_room;
  buffer[622] = t->beside_group;
  copy_grid(buffer + 623, t->beside_layout);
  copy_grid(buffer + 799, t->beside_collisions);
  copy_grid(buffer + 975, t->beside_check_layout);
  copy_grid(buffer + 1151, t->beside_check_collisions);
  copy_grid(buffer + 1327, t->left_layout);
  buffer[1503] = t->left_collision_set;
  buffer[1504] = t->beside_collision_set;
  buffer[1505] = static_cast<uint8_t>((t->start_swim_block & 1) | (t->stroke_computed & 1) << 1);
  buffer[1506] = t->stroke_frame;
  return kestrin_room_transition_chunk_size;
}

int kestrin_room_transition_load_state(kestrin_room_transition *transition, const uint8_t *chunk, size_t size) {
  if (transition == nullptr || chunk == nullptr || size == 0) {
    return -1;
  }
  const int version = chunk[0];
  if (version < 1 || version > 7 || chunk_sizes[version] != size) {
    return -1;
  }
  auto loaded = std::make_unique<kestrin_room_transition>(*transition);
  uint16_t scroll = 0;
  if (!read_chunk(loaded.get(), chunk, version, &scroll)) {
    return -1;
  }
  loaded->last_scroll = static_cast<int16_t>(scroll);
  loaded->tracking = 1;
  loaded->hands_off = 0;
  loaded->resumed = 1;
  *transition = *loaded;
  if (version >= 3) {
    kestrin_guest_set_transition_last_state(transition->guest, static_cast<uint8_t>(transition->last_state));
  }
  return 0;
}

void kestrin_room_transition_stats(const kestrin_room_transition *transition, kestrin_room_transition_counters *out) {
  if (out == nullptr) {
    return;
  }
  if (transition == nullptr) {
    *out = {};
    return;
  }
  *out = transition->counters;
  out->counts[kestrin_transition_prediction_pending] = transition->prediction_state == 1 ? 1 : 0;
}

int kestrin_room_transition_straight_cross(const kestrin_room_transition *transition, int *direction,
                                           uint16_t *across) {
  if (transition == nullptr || transition->has_start == 0) {
    return 0;
  }
  if (direction != nullptr) {
    *direction = transition->direction;
  }
  if (across != nullptr) {
    *across = static_cast<uint16_t>(transition->start_across);
  }
  return 1;
}
