// The transition tests on hand-made grids and small test ROMs.
#include "world/room_transition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "support/test_rom.h"
#include "world/on_foot_snapshot.h"

namespace room_transition_test {
namespace {

using namespace kestrin::world;

constexpr int small_w = 160, small_h = 128;

std::array<uint8_t, 176> grid_of(uint8_t fill) {
  std::array<uint8_t, 176> grid{};
  grid.fill(fill);
  return grid;
}

// A snapshot Link could move in: every refusal rule passes on foot.
kestrin_transition_snapshot playing() { return on_foot_snapshot(4, 8); }

TEST(RoomTransitionSolid, QuartersOfAPlainCollisionByte) {
  struct Case {
    uint8_t collision;
    int x, y, solid;
  };
  // clang-format off
  const Case cases[] = {
      {0x08, 0, 0, 1}, {0x08, 8, 0, 0}, {0x08, 0, 8, 0},   // upper left is bit 3
      {0x04, 8, 0, 1}, {0x04, 0, 0, 0},                    // upper right bit 2
      {0x02, 0, 8, 1}, {0x02, 8, 8, 0},                    // lower left bit 1
      {0x01, 15, 15, 1}, {0x01, 7, 15, 0},                 // lower right bit 0
      {0x0F, 3, 12, 1}, {0x00, 3, 12, 0},
      {0x08, 16, 16, 1},                                   // the quarter repeats every tile
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_room_transition_solid(c.collision, c.x, c.y), c.solid)
        << int{c.collision} << " at " << c.x << "," << c.y;
  }
}

TEST(RoomTransitionSolid, EveryStripOfEverySpecialByte) {
  for (int low = 0; low < 16; ++low) {
    const auto collision = static_cast<uint8_t>(0x10 | low);
    for (int strip = 0; strip < 8; ++strip) {
      const int expected = (special[low] >> (7 - strip)) & 1;
      // Bit 3 of the byte picks y for the strip, else x; the other coordinate does not matter.
      const int x = (low & 8) != 0 ? 5 : 2 * strip + 1, y = (low & 8) != 0 ? 2 * strip : 9;
      EXPECT_EQ(kestrin_room_transition_solid(collision, x, y), expected) << low << " strip " << strip;
    }
  }
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(kestrin_room_transition_solid(0x1E, p, 15 - p), 1);  // solid everywhere
    EXPECT_EQ(kestrin_room_transition_solid(0x10, p, 15 - p), 0);  // free, though a hazard on foot
  }
  EXPECT_EQ(kestrin_room_transition_solid(0x11, 0, 0), 1);  // 0xC3: the outer strips
  EXPECT_EQ(kestrin_room_transition_solid(0x11, 4, 0), 0);
  EXPECT_EQ(kestrin_room_transition_solid(0x12, 14, 0), 1);  // 0x03: the right strips
  EXPECT_EQ(kestrin_room_transition_solid(0x12, 0, 0), 0);
}

TEST(RoomTransitionPoints, TileAndHazardBeyondASideEdge) {
  auto collisions = grid_of(0);
  auto snapshot = playing();
  snapshot.direction = 0;  // vertical crossing: x is across
  snapshot.room_tiles_b = collisions.data();
  kestrin_transition_probe probe{};
  probe.beside = 1;
  struct Case {
    int x, tile, hazard;
  };
  const Case cases[] = {{-10, -2, 0}, {-20, -1, 1}, {small_w + 10, -2, 0}, {small_w + 20, -1, 1},
                        {-16, -2, 0}, {-17, -1, 1}, {small_w + 15, -2, 0}, {small_w + 16, -1, 1}};
  for (const Case &c : cases) {
    const uint8_t *grid = collisions.data();
    int x = c.x, y = 40;
    EXPECT_EQ(point_tile(0, &grid, &probe, small_w, small_h, &x, &y), c.tile) << c.x;
    EXPECT_EQ(point_hazard(&snapshot, &probe, small_w, small_h, c.x, 40), c.hazard) << c.x;
  }
  // Without the beside handling every point outside is ignored.
  probe.beside = 0;
  const uint8_t *grid = collisions.data();
  int x = -10, y = 40;
  EXPECT_EQ(point_tile(0, &grid, &probe, small_w, small_h, &x, &y), -1);
}

TEST(RoomTransitionPoints, ClampAlongAndMoveIntoTheRoomBeside) {
  auto collisions = grid_of(0), beside = grid_of(0x10);
  kestrin_transition_probe probe{};
  probe.beside = 1;
  probe.beside_collisions = beside.data();
  probe.beside_direction = 1;  // to the right
  const uint8_t *grid = collisions.data();
  int x = small_w + 20, y = -30;
  EXPECT_EQ(point_tile(0, &grid, &probe, small_w, small_h, &x, &y), 1);  // row 0, column 1 of the room beside
  EXPECT_EQ(grid, beside.data());
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 0);  // clamped along the crossing
  // On the other side there is no room beside.
  grid = collisions.data();
  x = -20;
  y = 500;
  EXPECT_EQ(point_tile(0, &grid, &probe, small_w, small_h, &x, &y), -1);
  EXPECT_EQ(y, small_h - 1);
  // Farther than one room is never in the room beside.
  grid = collisions.data();
  x = 2 * small_w;
  y = 0;
  EXPECT_EQ(point_tile(0, &grid, &probe, small_w, small_h, &x, &y), -1);
  EXPECT_EQ(grid, collisions.data());
  // A horizontal crossing takes y across.
  grid = collisions.data();
  x = -5;
  y = small_h + 3;
  EXPECT_EQ(point_tile(1, &grid, &probe, small_w, small_h, &x, &y), -2);
  EXPECT_EQ(x, 0);
}

TEST(RoomTransitionPoints, HazardInsideTheRoom) {
  auto collisions = grid_of(0);
  collisions[2 * 16 + 3] = 0x10;
  auto snapshot = playing();
  snapshot.room_tiles_b = collisions.data();
  kestrin_transition_probe probe{};
  EXPECT_EQ(point_hazard(&snapshot, &probe, small_w, small_h, 3 * 16 + 4, 2 * 16 + 4), 1);
  EXPECT_EQ(point_hazard(&snapshot, &probe, small_w, small_h, 4 * 16 + 4, 2 * 16 + 4), 0);
}

TEST(RoomTransitionWallExcess, DepthOfWallPoints) {
  EXPECT_EQ(kestrin_room_transition_wall_excess(nullptr, small_w, small_h, 40, 40), 0);
  auto grid = grid_of(0);
  // Every wall point free: each counts -1, less its depth, clamped at 0.
  EXPECT_EQ(kestrin_room_transition_wall_excess(grid.data(), small_w, small_h, 40, 40), 0);
  // A solid column of tiles 2 (x 32..47) with Link at x 40.
  for (int row = 0; row < 8; ++row) {
    grid[static_cast<size_t>(row * 16 + 2)] = 0x0F;
  }
  // The down points (y 47) step up through all 48 pixels of the column: 16 steps count 15, less 1.
  EXPECT_EQ(kestrin_room_transition_wall_excess(grid.data(), small_w, small_h, 40, 40), 14);
  // A solid tile at the top row, Link at y 0: the up points (y -3) lie outside the room and count -1; the
  // left ones, from (35, 0) and (35, 5), step right through 35..47 (count 12, less 1).
  auto top = grid_of(0);
  top[2] = 0x0F;
  EXPECT_EQ(kestrin_room_transition_wall_excess(top.data(), small_w, small_h, 40, 0), 11);
  // At most 16 steps count: a wall wider than 16 pixels gives 15 - depth.
  auto wide = grid_of(0x0F);
  EXPECT_EQ(kestrin_room_transition_wall_excess(wide.data(), small_w, small_h, 80, 64), 14);
}

TEST(RoomTransitionRefusal, RowsInTheirOrder) {
  struct Case {
    const char *what;
    void (*change)(kestrin_transition_snapshot &);
    int swim, code;
  };
  // clang-format off
  const Case cases[] = {
      {"plain", [](kestrin_transition_snapshot &) {}, 0, -1},
      {"family", [](kestrin_transition_snapshot &s) { s.family = 3; }, 0, 0},
      {"group", [](kestrin_transition_snapshot &s) { s.group = 6; }, 0, 0},
      {"large", [](kestrin_transition_snapshot &s) { s.large_room = 1; }, 0, 0},
      {"out of play", [](kestrin_transition_snapshot &s) { s.link_flags = 0x20; }, 0, 0},
      {"game state", [](kestrin_transition_snapshot &s) { s.play_mode = 3; }, 0, 0},
      {"cutscene", [](kestrin_transition_snapshot &s) { s.play_submode = 2; }, 0, 0},
      {"text", [](kestrin_transition_snapshot &s) { s.menu_state = 1; }, 0, 0},
      {"state", [](kestrin_transition_snapshot &s) { s.transition_state = 2; }, 0, 1},
      {"scroll", [](kestrin_transition_snapshot &s) { s.scroll_mode = 1; }, 0, 1},
      {"direction", [](kestrin_transition_snapshot &s) { s.direction = 4; }, 0, 1},
      {"simulated", [](kestrin_transition_snapshot &s) { s.simulated_input = 1; }, 0, 2},
      {"simulated bit 1", [](kestrin_transition_snapshot &s) { s.simulated_input = 2; }, 0, -1},
      {"control lock", [](kestrin_transition_snapshot &s) { s.input_8 = 1; }, 0, 2},
      {"control mode", [](kestrin_transition_snapshot &s) { s.link_slot_page = 0; }, 0, 2},
      {"link id", [](kestrin_transition_snapshot &s) { s.input_10 = 1; }, 0, 2},
      {"link state", [](kestrin_transition_snapshot &s) { s.link_state = 2; }, 0, 2},
      {"link flags", [](kestrin_transition_snapshot &s) { s.input_11 = 0; }, 0, 3},
      {"hold", [](kestrin_transition_snapshot &s) { s.input_13 = 1; }, 0, 4},
      {"water on foot", [](kestrin_transition_snapshot &s) { s.link_flags = 0x40; }, 0, 9},
      {"water before swim", [](kestrin_transition_snapshot &s) { s.link_flags = 0x40; s.swim_mode = 3; }, 0, 9},
      {"swimming not asked", [](kestrin_transition_snapshot &s) { s.swim_mode = 3; }, 0, 8},
      {"swim state", [](kestrin_transition_snapshot &s) { s.swim_mode = 1; s.link_mode = 11; }, 1, 8},
      {"swim action", [](kestrin_transition_snapshot &s) { s.swim_mode = 0x83; s.link_mode = 16; }, 1, 3},
      {"swim plain", [](kestrin_transition_snapshot &s) { s.swim_mode = 3; s.link_mode = 12; }, 1, -1},
      {"foot action", [](kestrin_transition_snapshot &s) { s.link_mode = 11; }, 0, 3},
      {"on foot, swimming asked", [](kestrin_transition_snapshot &) {}, 1, -1},
      {"under water, swimming asked", [](kestrin_transition_snapshot &s) { s.link_flags = 0x40; }, 1, -1},
      {"busy 1", [](kestrin_transition_snapshot &s) { s.input_15 = 1; }, 0, 5},
      {"busy 4 ignored", [](kestrin_transition_snapshot &s) { s.input_18 = 1; }, 0, -1},
      {"busy 6", [](kestrin_transition_snapshot &s) { s.input_20 = 1; }, 0, 5},
      {"busy 7 high bit", [](kestrin_transition_snapshot &s) { s.input_21 = 0x80; }, 0, -1},
      {"busy 7", [](kestrin_transition_snapshot &s) { s.input_21 = 0x81; }, 0, 5},
      {"blocked", [](kestrin_transition_snapshot &s) { s.input_22 = 1; }, 0, 6},
      {"blocked word", [](kestrin_transition_snapshot &s) { s.input_23_set = 1; }, 0, 6},
      {"timer 1 ignored", [](kestrin_transition_snapshot &s) { s.input_25 = 1; }, 0, -1},
      {"timer 3", [](kestrin_transition_snapshot &s) { s.input_27 = 1; }, 0, 6},
      {"objects busy", [](kestrin_transition_snapshot &s) { s.input_24_set = 1; }, 0, 6},
      {"animations", [](kestrin_transition_snapshot &s) { s.rom_addresses[0][0] = 0xFF; }, 0, 7},
      {"first rule wins", [](kestrin_transition_snapshot &s) { s.input_13 = 1; s.input_15 = 1; }, 0, 4},
  };
  // clang-format on
  for (const Case &c : cases) {
    auto s = playing();
    c.change(s);
    EXPECT_EQ(kestrin_room_transition_refusal(&s, c.swim), c.code) << c.what;
    EXPECT_EQ(kestrin_room_transition_eligible(&s, c.swim), c.code == -1 ? 1 : 0) << c.what;
  }
  EXPECT_EQ(kestrin_room_transition_refusal(nullptr, 0), 0);
  EXPECT_EQ(kestrin_room_transition_eligible(nullptr, 0), 0);
}

TEST(RoomTransitionState, SwimmingWaterAndSimulated) {
  auto s = playing();
  EXPECT_EQ(kestrin_room_transition_swimming(&s), 0);
  EXPECT_EQ(kestrin_room_transition_in_water(&s), 0);
  s.link_flags = 0x40;
  EXPECT_EQ(kestrin_room_transition_in_water(&s), 1);
  s.swim_mode = 1;
  EXPECT_EQ(kestrin_room_transition_swimming(&s), 1);
  s.simulated_input = 2;
  EXPECT_EQ(kestrin_room_transition_simulated(&s), 0);
  s.simulated_input = 4;
  EXPECT_EQ(kestrin_room_transition_simulated(&s), 1);
  EXPECT_EQ(kestrin_room_transition_swimming(nullptr), 0);
  EXPECT_EQ(kestrin_room_transition_in_water(nullptr), 0);
  EXPECT_EQ(kestrin_room_transition_simulated(nullptr), 0);
}

TEST(RoomTransitionDiagonal, HeldAcrossOverK) {
  for (uint8_t direction = 0; direction < 4; ++direction) {
    for (int k = 0; k < 32; ++k) {
      auto s = playing();
      s.direction = direction;
      s.input_32 = static_cast<uint8_t>((k + 8 * direction) & 31);
      const int expected = k == 4 ? (direction + 1) & 3 : k == 28 ? (direction + 3) & 3 : -1;
      EXPECT_EQ(kestrin_room_transition_held_across(&s), expected) << int{direction} << " k " << k;
    }
  }
  auto s = playing();
  s.input_32 = 0xFF;
  EXPECT_EQ(kestrin_room_transition_held_across(&s), -1);
  s.input_32 = 4;
  s.direction = 4;
  EXPECT_EQ(kestrin_room_transition_held_across(&s), -1);
}

TEST(RoomTransitionDiagonal, MovingAcrossOverK) {
  for (int k = 0; k < 32; ++k) {
    auto s = playing();
    s.direction = 1;
    s.link_angle = static_cast<uint8_t>((k + 8) & 31);
    int32_t along = 12345, across = 12345;
    const int result = kestrin_room_transition_moving_across(&s, -300, &along, &across);
    if (k >= 1 && k <= 7) {
      EXPECT_EQ(result, 2) << k;
      EXPECT_EQ(along, -300 * SINE_256[8 - k] / 256) << k;
      EXPECT_EQ(across, -300 * SINE_256[k] / 256) << k;
    } else if (k >= 25) {
      EXPECT_EQ(result, 0) << k;
      EXPECT_EQ(along, -300 * SINE_256[k - 24] / 256) << k;
      EXPECT_EQ(across, -300 * SINE_256[32 - k] / 256) << k;
    } else {
      EXPECT_EQ(result, -1) << k;
      EXPECT_EQ(along, 12345) << k;
      EXPECT_EQ(across, 12345) << k;
    }
  }
  // Truncation toward zero: -300 * 50 / 256 is -58, not -59.
  auto s = playing();
  s.direction = 0;
  s.link_angle = 7;
  int32_t along = 0, across = 0;
  EXPECT_EQ(kestrin_room_transition_moving_across(&s, -300, &along, &across), 1);
  EXPECT_EQ(along, -58);
}

// A ROM with a tile-type table in bank 1 at 0x4000 (pointers for sets 0 and 1) and a special-room table at
// 0x4100 (group 0's list).
struct TypeRom {
  kestrin::test::TestRom rom{kestrin::test::Game::ages, kestrin::test::rom_size_small};
  TypeRom(std::vector<uint8_t> set0, std::vector<uint8_t> set1) {
    const uint8_t pointers[] = {0x10, 0x40, 0x00, 0x48, 0xFF, 0x7F};  // set 2 points at the window's last byte
    rom.place(1, 0x4000, pointers);
    rom.place(1, 0x4010, set0);
    rom.place(1, 0x4800, set1);
    const uint8_t special_pointers[] = {0x10, 0x41, 0x00, 0x00};  // group 1's list lies outside the window
    rom.place(1, 0x4100, special_pointers);
    const uint8_t special_list[] = {0x21, 0x00, 0x35, 0x01, 0x00};
    rom.place(1, 0x4110, special_list);
    EXPECT_TRUE(rom.finish()) << rom.error;
  }
  kestrin_rom_image image() const { return {rom.image.data(), rom.image.size()}; }
};

TEST(RoomTransitionTileType, ListsOfPairs) {
  std::vector<uint8_t> long_list;
  for (int pair = 0; pair < 129; ++pair) {
    long_list.push_back(0xFE);
    long_list.push_back(3);
  }
  long_list[2 * 127] = 0x77;  // the 128th pair
  long_list[2 * 128] = 0x78;  // the 129th: beyond the limit
  TypeRom t({0x30, 19, 0x31, 7, 0x00, 0x00, 0x32, 20}, long_list);
  const auto image = t.image();
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 1, 0x4000, 0, 0x30), 19);
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 1, 0x4000, 0, 0x31), 7);
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 1, 0x4000, 0, 0x32), 0);  // tile 0 ended the list first
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 1, 0x4000, 1, 0x77), 3);
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 1, 0x4000, 1, 0x78), -1);     // the 128-pair limit
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 1, 0x4000, 2, 0x30), -1);     // a list leaving the window
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 0xFF, 0x4000, 0, 0x30), -1);  // no table
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 1, 0x3FFE, 0, 0x30), -1);     // a pointer outside it
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 2, 0x4000, 0, 0x30), -1);     // a bank beyond the image
  EXPECT_EQ(kestrin_room_transition_tile_type(&image, 1, 0x4000, 8, 0x30), -1);     // a set above 7
}

TEST(RoomTransitionTileType, WaterTilesAndSwimming) {
  TypeRom t({0x30, 19, 0x31, 7, 0x33, 24, 0x34, 23, 0x35, 5, 0x00, 0x00}, {0x00, 0x00});
  std::array<uint8_t, 176> layout{};
  layout[0] = 0x30;
  layout[1] = 0x31;
  layout[2] = 0x33;
  layout[3] = 0x34;
  layout[4] = 0x35;
  auto s = playing();
  s.table_address_bank = 1;
  s.table_address = 0x4000;
  s.room_tiles_a = layout.data();
  const auto *rom = t.rom.image.data();
  const size_t size = t.rom.image.size();
  EXPECT_EQ(kestrin_room_transition_water_tile(rom, size, &s, 0), 1);
  EXPECT_EQ(kestrin_room_transition_water_tile(rom, size, &s, 1), 1);
  EXPECT_EQ(kestrin_room_transition_water_tile(rom, size, &s, 2), 0);
  EXPECT_EQ(kestrin_room_transition_water_tile(rom, size, &s, 4), 0);
  EXPECT_EQ(kestrin_room_transition_water_tile(rom, size, &s, 176), 0);
  s.ages_water_rules = 1;
  EXPECT_EQ(kestrin_room_transition_water_tile(rom, size, &s, 2), 1);
  EXPECT_EQ(kestrin_room_transition_water_tile(rom, size, &s, 3), 0);
  s.link_other_flags = 0x40;
  EXPECT_EQ(kestrin_room_transition_water_tile(rom, size, &s, 3), 1);
  s.room_tiles_a = nullptr;
  EXPECT_EQ(kestrin_room_transition_water_tile(rom, size, &s, 0), 0);
}

TEST(RoomTransitionSpecialRoom, ListedUnlistedUnreadable) {
  TypeRom t({0x00, 0x00}, {0x00, 0x00});
  auto s = playing();
  s.rom_addresses[1][0] = 1;
  s.rom_addresses[1][1] = 0x4100;
  const auto *rom = t.rom.image.data();
  const size_t size = t.rom.image.size();
  EXPECT_EQ(kestrin_room_transition_special_room(rom, size, &s, 0, 0x21), 1);
  EXPECT_EQ(kestrin_room_transition_special_room(rom, size, &s, 0, 0x35), 1);
  EXPECT_EQ(kestrin_room_transition_special_room(rom, size, &s, 0, 0x22), 0);
  EXPECT_EQ(kestrin_room_transition_special_room(rom, size, &s, 1, 0x22), 1);  // unreadable list
  EXPECT_EQ(kestrin_room_transition_special_room(rom, size, &s, 8, 0x22), 1);  // group beyond the table
  s.rom_addresses[1][0] = 0xFF;
  EXPECT_EQ(kestrin_room_transition_special_room(rom, size, &s, 0, 0x22), 1);
  EXPECT_EQ(kestrin_room_transition_special_room(rom, size, nullptr, 0, 0x22), 1);
}

TEST(RoomTransitionReach, WalkingIntoTheEnteredRoom) {
  // Crossing down in a small room: the entered room's pixel y is Link's y less 128.
  auto collisions = grid_of(0);
  auto s = playing();
  s.direction = 2;
  s.room_tiles_b = collisions.data();
  s.link_x = 44 << 8;
  s.link_y = 120 << 8;
  EXPECT_EQ(kestrin_room_transition_walkable(&s, 0, 16 << 8), 1);
  // A hole under the feet at y 136 + 5 (row 0 of the entered room) refuses; extras do not free it.
  collisions[2] = 0x10;
  EXPECT_EQ(kestrin_room_transition_walkable(&s, 0, 16 << 8), 0);
  collisions[2] = 24;
  EXPECT_EQ(kestrin_room_transition_walkable(&s, 0, 16 << 8), 0);
  EXPECT_EQ(kestrin_room_transition_passable(&s, 0, 16 << 8), 1);
  // Extras across a vertical crossing free 17 to 19, not 25 to 27.
  kestrin_transition_probe extras{};
  extras.extras = 1;
  collisions[2] = 18;
  EXPECT_EQ(tile_free(&s, &extras, 44, 141), 1);
  collisions[2] = 26;
  EXPECT_EQ(tile_free(&s, &extras, 44, 141), 0);
  s.direction = 1;  // ... and the other way across a horizontal one (x 204 is column 2 of the room right)
  EXPECT_EQ(tile_free(&s, &extras, 204, 13), 1);
  s.direction = 2;
  collisions[2] = 0;
  // A wall point entering a new wall refuses; one already inside it may stay. The right points (x 48) reach
  // row 1, column 3 at b = 28 while feet and front stay in column 2.
  collisions[16 + 3] = 0x0F;
  EXPECT_EQ(kestrin_room_transition_walkable(&s, 0, 28 << 8), 0);
  EXPECT_EQ(kestrin_room_transition_walkable(&s, 28 << 8, 28 << 8), 1);
  s.room_tiles_b = nullptr;
  EXPECT_EQ(kestrin_room_transition_walkable(&s, 0, 28 << 8), 1);
  EXPECT_EQ(kestrin_room_transition_walkable(nullptr, 0, 0), 1);
}

TEST(RoomTransitionReach, NegativePositionBounds) {
  // A room left to the left: Link's x high byte 0xF0 reads as -16, entered at 144; 0xEF reads as 239,
  // which lies beyond the entered room (nothing there is a wall).
  auto collisions = grid_of(0);
  auto s = playing();
  s.direction = 3;
  s.room_tiles_b = collisions.data();
  collisions[3 * 16 + 9] = 0x0F;  // column 9 (x 144..159), row 3
  EXPECT_EQ(tile_wall(&s, 0xF0, 50), 1);
  EXPECT_EQ(tile_wall(&s, 0xEF, 50), 0);
  EXPECT_EQ(signed_pixel(0xF0, 0xF0), -16);
  EXPECT_EQ(signed_pixel(0xEF, 0xF0), 0xEF);
  // y reads negative from 0xC0: crossing up, 0xC0 is -64, entered at 64 (row 4).
  s.direction = 0;
  collisions[4 * 16 + 1] = 0x0F;
  EXPECT_EQ(tile_wall(&s, 20, 0xC0), 1);
  EXPECT_EQ(tile_wall(&s, 20, 0xBF), 0);
  EXPECT_EQ(signed_pixel(0xC0, 0xC0), -64);
  EXPECT_EQ(signed_pixel(0xBF, 0xC0), 0xBF);
  EXPECT_EQ(signed_pixel(0xCF, 0xD0), 0xCF);
  EXPECT_EQ(signed_pixel(0xD0, 0xD0), -48);
}

TEST(RoomTransitionReach, SwimmingJudgesTileTypes) {
  TypeRom t({0x30, 19, 0x00, 0x00}, {0x00, 0x00});
  auto collisions = grid_of(0);
  std::array<uint8_t, 176> layout{};
  layout.fill(0x30);
  auto s = playing();
  s.direction = 2;
  s.room_tiles_b = collisions.data();
  s.room_tiles_a = layout.data();
  s.table_address_bank = 1;
  s.table_address = 0x4000;
  s.link_x = 40 << 8;
  s.link_y = 120 << 8;
  const auto *rom = t.rom.image.data();
  const size_t size = t.rom.image.size();
  EXPECT_EQ(kestrin_room_transition_swimmable(rom, size, &s, 0, 16 << 8), 1);
  layout[2] = 0x31;  // dry ground under the feet
  EXPECT_EQ(kestrin_room_transition_swimmable(rom, size, &s, 0, 16 << 8), 0);
  layout[2] = 0x30;
  collisions[2] = 0x0F;  // water, but a wall at the front point
  EXPECT_EQ(kestrin_room_transition_swimmable(rom, size, &s, 0, 16 << 8), 0);
}

// ---- The tests that read the machine's record

struct Record {
  std::unique_ptr<kestrin_room_transition> t = std::make_unique<kestrin_room_transition>();
  void left_fill(uint8_t value) { std::fill(std::begin(t->left_collisions), std::end(t->left_collisions), value); }
};

TEST(RoomTransitionRecord, BackClear) {
  struct Case {
    const char *what;
    int large, d, x, y;
    int wall_index;
    uint8_t wall;
    int clear;
  };
  // Wall points toward d = 3 (left) from (40, 40): (35, 40) and (35, 45), tile 2 of row 2 (index 34); the feet
  // at (40, 45), the same tile.
  // clang-format off
  const Case cases[] = {
      {"clear",                  0, 3, 40 << 8, 40 << 8, -1, 0, 1},
      {"a wall point solid",     0, 3, 40 << 8, 40 << 8, 34, 0x0F, 0},
      {"a hole under the feet",  0, 3, 44 << 8, 40 << 8, 34, 0x10, 0},
      {"feet outside the room",  0, 0, 40 << 8, 0xBE00, 2 * 16 + 2, 0x0F, 1},
      {"x reads negative",       0, 1, 0xF800, 40 << 8, 34, 0x0F, 1},
      {"large: y 0xC4 is 196",   1, 2, 40 << 8, 0xC400, 10 * 16 + 2, 0x0F, 1},
      {"large: y 0xA4 inside",   1, 2, 40 << 8, 0xA400, 10 * 16 + 2, 0x0F, 0},
      {"small: y 0xFD is -3",    0, 2, 40 << 8, 0xFD00, 2, 0x0F, 0},
      {"no direction",           0, 4, 40 << 8, 40 << 8, -1, 0, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    Record r;
    if (c.wall_index >= 0) r.t->left_collisions[c.wall_index] = c.wall;
    EXPECT_EQ(back_clear(r.t.get(), c.large, c.d, c.x, c.y), c.clear) << c.what;
  }
  EXPECT_EQ(back_clear(nullptr, 0, 0, 0, 0), 0);
}

TEST(RoomTransitionRecord, BackSwimClear) {
  TypeRom types({0x30, 19, 0x31, 5, 0x00, 0x00}, {0x00, 0x00});
  Record r;
  r.t->rom = types.rom.image.data();
  r.t->rom_size = types.rom.image.size();
  auto s = playing();
  s.table_address_bank = 1;
  s.table_address = 0x4000;
  std::fill(std::begin(r.t->left_layout), std::end(r.t->left_layout), 0x30);
  EXPECT_EQ(back_swim_clear(r.t.get(), &s, 3, 40 << 8, 40 << 8), 1);
  r.t->left_layout[34] = 0x31;  // dry ground under the feet
  EXPECT_EQ(back_swim_clear(r.t.get(), &s, 3, 40 << 8, 40 << 8), 0);
  EXPECT_EQ(back_swim_clear(r.t.get(), &s, 3, 40 << 8, 0x7E00), 1);  // the feet below the room
  r.t->left_layout[34] = 0x30;
  r.t->left_collision_set = 1;  // set 1's list ends at once: nothing is water
  EXPECT_EQ(back_swim_clear(r.t.get(), &s, 3, 40 << 8, 40 << 8), 0);
  r.t->left_collision_set = 0;
  r.t->left_collisions[34] = 0x0F;  // a wall point solid
  EXPECT_EQ(back_swim_clear(r.t.get(), &s, 3, 40 << 8, 40 << 8), 0);
  EXPECT_EQ(back_swim_clear(nullptr, &s, 3, 40 << 8, 40 << 8), 0);
}

TEST(RoomTransitionRecord, SwimFree) {
  struct Case {
    const char *what;
    int x0, x1;
    int wall_column;
    int hazard_column;
    int free;
  };
  // Crossing right at y 64: the right wall points are x + 4 (rows 4 and 4), the feet at y 69.
  // clang-format off
  const Case cases[] = {
      {"all free",                       160, 174, -1, -1, 1},
      {"into a new wall",                160, 174,  1, -1, 0},
      {"already in that wall",           172, 174,  1, -1, 1},
      {"onto a hazard",                  160, 180, -1,  1, 0},
      {"from a hazard onto one",         178, 180, -1,  1, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    Record r;
    auto grid = grid_of(0);
    if (c.wall_column >= 0) grid[64 + c.wall_column] = 0x0F;
    if (c.hazard_column >= 0) grid[64 + c.hazard_column] = 0x10;
    auto s = playing();
    s.direction = 1;
    s.room_tiles_b = grid.data();
    EXPECT_EQ(swim_free(r.t.get(), &s, 1, c.x0 << 8, 64 << 8, c.x1 << 8, 64 << 8, 0), c.free) << c.what;
  }
  // Vertical crossing: a point 10 pixels beyond the side edge cannot be judged without the room beside and
  // refuses; with a free room beside known to the right it passes.
  Record r;
  auto grid = grid_of(0), beside = grid_of(0);
  auto s = playing();
  s.direction = 2;
  s.room_tiles_b = grid.data();
  EXPECT_EQ(swim_free(r.t.get(), &s, 1, 150 << 8, 120 << 8, 166 << 8, 136 << 8, 1), 0);
  r.t->beside_known = 1;
  r.t->beside_direction = 1;
  std::copy(beside.begin(), beside.end(), r.t->beside_collisions);
  EXPECT_EQ(swim_free(r.t.get(), &s, 1, 150 << 8, 120 << 8, 166 << 8, 136 << 8, 1), 1);
  r.t->beside_collisions[1] = 0x0F;  // x 170 of the room beside's row 0 is x 10: column 0... row 0 col 0
  r.t->beside_collisions[0] = 0x0F;
  EXPECT_EQ(swim_free(r.t.get(), &s, 1, 150 << 8, 120 << 8, 166 << 8, 136 << 8, 1), 0);
  EXPECT_EQ(swim_free(r.t.get(), &s, 1, 150 << 8, 120 << 8, 166 << 8, 136 << 8, 0), 0);  // beside not asked
  EXPECT_EQ(swim_free(r.t.get(), nullptr, 1, 0, 0, 0, 0, 0), 0);
}

TEST(RoomTransitionRecord, CarryKeepsClear) {
  struct Case {
    const char *what;
    int y, c, limit;
    int free;
  };
  // Crossing right, Link at x 180 (the entered room's 20); row 5 of column 2 (x 32..47, y 80..95) is a wall.
  // A is the position given (with the sideways offset), B the same without it.
  // clang-format off
  const Case cases[] = {
      {"no offset",                     80 << 8, 0,       16 << 8, 1},
      {"offset pushes into the wall",   80 << 8, 8 << 8,  16 << 8, 0},
      {"the wall not reached",          80 << 8, 8 << 8,  4 << 8,  1},
      {"the wall reached exactly",      80 << 8, 8 << 8,  8 << 8,  0},
      {"offset already in it",          86 << 8, 2 << 8,  16 << 8, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    auto grid = grid_of(0);
    grid[5 * 16 + 2] = 0x0F;
    auto s = playing();
    s.direction = 1;
    s.room_tiles_b = grid.data();
    const kestrin_transition_probe probe{};
    EXPECT_EQ(carry_keeps_clear(&s, &probe, 180 << 8, c.y, c.c, c.limit), c.free) << c.what;
  }
  // A hazard under the feet at A that B does not have refuses.
  auto grid = grid_of(0);
  grid[5 * 16 + 1] = 0x10;
  auto s = playing();
  s.direction = 1;
  s.room_tiles_b = grid.data();
  const kestrin_transition_probe probe{};
  EXPECT_EQ(carry_keeps_clear(&s, &probe, 180 << 8, 76 << 8, 8 << 8, 0), 0);
  EXPECT_EQ(carry_keeps_clear(&s, &probe, 180 << 8, 76 << 8, 0, 0), 1);
  s.room_tiles_b = nullptr;
  EXPECT_EQ(carry_keeps_clear(&s, &probe, 180 << 8, 76 << 8, 0, 0), 0);
}

TEST(RoomTransitionRecord, AcrossAllowedAndItsWrappers) {
  struct Case {
    const char *what;
    int direction, side, x, y, b;
    int wall_index;
    uint8_t wall;
    int free, free_line;
  };
  // clang-format off
  const Case cases[] = {
      // Crossing right at x 180 (entered 20), y 64, one pixel down: the down points reach (17, 72), (22, 72).
      {"clear",                          1, 2, 180, 64, 256, -1, 0, 1, 1},
      {"the side point solid",           1, 2, 180, 64, 256, 4 * 16 + 1, 0x0F, 0, 0},
      {"the side point a hole",          1, 2, 180, 64, 256, 4 * 16 + 1, 0x10, 0, 0},
      {"a new wall ahead",               1, 2, 180, 64, 768, -2, 0, 0, 0},
      // Crossing down at x 156: the right points lie 3 pixels beyond the side edge: ignored without the room
      // beside's handling, blocked (and passed over) with it.
      {"beyond the side edge",           2, 1, 156, 120, 256, -1, 0, 0, 1},
      {"a side above 3",                 1, 4, 180, 64, 256, -1, 0, 0, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    auto grid = grid_of(0);
    if (c.wall_index >= 0) grid[c.wall_index] = c.wall;
    if (c.wall_index == -2) {
      // Three pixels down the right point (24, 69) reaches (24, 72): the lower right quarter of row 4's
      // column 1, a wall it did not touch; the down points (17, 74) and (22, 74) stay in the free lower left.
      grid[4 * 16 + 1] = 0x01;
    }
    auto s = playing();
    s.direction = static_cast<uint8_t>(c.direction);
    s.room_tiles_b = grid.data();
    s.link_x = static_cast<uint16_t>(c.x << 8);
    s.link_y = static_cast<uint16_t>(c.y << 8);
    EXPECT_EQ(kestrin_room_transition_across_free(&s, c.side, c.b, 0, 0, 0), c.free) << c.what;
    EXPECT_EQ(kestrin_room_transition_across_free_line(&s, c.side, c.b, 0, 0, 0), c.free_line) << c.what;
  }
  auto s = playing();
  s.direction = 1;
  EXPECT_EQ(kestrin_room_transition_across_free(&s, 2, 256, 0, 0, 0), 0);  // no grid
  EXPECT_EQ(kestrin_room_transition_across_free(nullptr, 2, 256, 0, 0, 0), 0);
  // By tile types: water passes, dry ground refuses.
  TypeRom types({0x30, 19, 0x00, 0x00}, {0x00, 0x00});
  auto grid = grid_of(0);
  std::array<uint8_t, 176> layout{};
  layout.fill(0x30);
  s.room_tiles_b = grid.data();
  s.room_tiles_a = layout.data();
  s.table_address_bank = 1;
  s.table_address = 0x4000;
  s.link_x = 180 << 8;
  s.link_y = 64 << 8;
  const auto *rom = types.rom.image.data();
  const size_t size = types.rom.image.size();
  EXPECT_EQ(kestrin_room_transition_across_swimmable(rom, size, &s, 2, 256, 0, 0, 0), 1);
  layout[4 * 16 + 1] = 0x31;
  EXPECT_EQ(kestrin_room_transition_across_swimmable(rom, size, &s, 2, 256, 0, 0, 0), 0);
}

TEST(RoomTransitionRecord, CarryAllowedUsesTheRoomBeside) {
  Record r;
  auto grid = grid_of(0);
  auto s = playing();
  s.direction = 2;
  s.room_tiles_b = grid.data();
  s.link_x = 156 << 8;
  s.link_y = 120 << 8;
  // Without the room beside's handling a point beyond the side edge is ignored and refuses.
  EXPECT_EQ(carry_allowed(r.t.get(), &s, 0, 1, 256, 0, 0, 0, 0), 0);
  // With it and no room beside known, the point is blocked and passed over.
  EXPECT_EQ(carry_allowed(r.t.get(), &s, 0, 1, 256, 0, 0, 0, 1), 1);
  // A room beside known to the right whose cells there are walls refuses.
  r.t->beside_known = 1;
  r.t->beside_direction = 1;
  std::fill(std::begin(r.t->beside_collisions), std::end(r.t->beside_collisions), 0x0F);
  EXPECT_EQ(carry_allowed(r.t.get(), &s, 0, 1, 256, 0, 0, 0, 1), 0);
  std::fill(std::begin(r.t->beside_collisions), std::end(r.t->beside_collisions), 0x00);
  EXPECT_EQ(carry_allowed(r.t.get(), &s, 0, 1, 256, 0, 0, 0, 1), 1);
  EXPECT_EQ(carry_allowed(nullptr, &s, 0, 1, 256, 0, 0, 0, 1), 0);
}

TEST(RoomTransitionRecord, EdgeAllowed) {
  struct Case {
    const char *what;
    int d, stroke;
    uint8_t held, angle;
    uint8_t area, room, tile, aux;
    int allowed;
  };
  // clang-format off
  const Case cases[] = {
      {"stroke, nothing held",             1, 1, 0xFF, 0xFF, 0, 0x11, 0, 0, 1},
      {"stroke, held toward it",           1, 1, 8,    0xFF, 0, 0x11, 0, 0, 1},
      {"stroke, held away",                1, 1, 24,   0xFF, 0, 0x11, 0, 0, 0},
      {"stroke, held up-left (3's sector)", 1, 1, 28,  0xFF, 0, 0x11, 0, 0, 0},
      {"no stroke, angle within 5",        1, 0, 0xFF, 13,   0, 0x11, 0, 0, 1},
      {"no stroke, angle 6 off",           1, 0, 0xFF, 14,   0, 0x11, 0, 0, 0},
      {"no stroke, no angle",              1, 0, 0xFF, 0xFF, 0, 0x11, 0, 0, 0},
      {"no stroke, held toward it",        1, 0, 8,    8,    0, 0x11, 0, 0, 0},
      {"map's right column",               1, 1, 0xFF, 0xFF, 1, 0x1B, 0, 0, 0},
      {"map's right column, no area bit",  1, 1, 0xFF, 0xFF, 0, 0x1B, 0, 0, 1},
      {"map's bottom row",                 2, 1, 0xFF, 0xFF, 1, 0x71, 0, 0, 0},
      {"map's left column",                3, 1, 0xFF, 0xFF, 1, 0x12, 0, 0, 0},
      {"up is never a map edge",           0, 1, 0xFF, 0xFF, 1, 0x02, 0, 0, 1},
      {"deep water tile",                  1, 1, 0xFF, 0xFF, 0, 0x11, 0xFC, 0, 0},
      {"deep water tile, aux bit",         1, 1, 0xFF, 0xFF, 0, 0x11, 0xFC, 0x40, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    auto s = playing();
    s.input_32 = c.held;
    s.link_angle = c.angle;
    s.link_flags = c.area;
    s.room = c.room;
    s.map_width = 12;
    s.map_height = 8;
    s.map_x = 2;
    s.input_41 = c.tile;
    s.link_other_flags = c.aux;
    s.ages_water_rules = 1;
    EXPECT_EQ(edge_allowed(&s, c.d, c.stroke), c.allowed) << c.what;
  }
  auto s = playing();
  s.family = 2;
  s.link_flags = 1;
  s.room = 0x1B;
  s.map_width = 12;
  EXPECT_EQ(edge_allowed(&s, 1, 1), 1);  // the map edges are Ages' only
  EXPECT_EQ(edge_allowed(nullptr, 1, 1), 0);
  EXPECT_EQ(edge_allowed(&s, 4, 1), 0);
}

// A swimmer on the surface whose stroke the steering leaves as it is this frame (its period not reached).
kestrin_transition_snapshot swimmer(uint8_t angle, uint16_t x, uint16_t y) {
  auto s = playing();
  s.transition_state = 2;
  s.scroll_mode = 1;
  s.swim_mode = 3;
  s.link_mode = 11;
  s.link_enabled = 1;
  s.link_angle = angle;
  s.link_speed = 10;
  s.stroke_maximum = 20;
  s.stroke_period = 30;  // the period
  s.stroke_phase = 1;
  s.link_counter = 9;
  s.link_direction = static_cast<uint8_t>(angle / 8);
  s.link_x = x;
  s.link_y = y;
  s.bound_x = 0x90;
  s.bound_y = 0x70;
  return s;
}

TEST(RoomTransitionRecord, SwimCrosses) {
  // The swim table in bank 1 at 0x4200: for speed 10 an entry at 0x4200 + 160 + 2 x angle.
  TypeRom types({0x00, 0x00}, {0x00, 0x00});
  std::vector<uint8_t> image = types.rom.image;
  auto word = [&](uint16_t address, int16_t value) {
    image[0x4000 + (address - 0x4000u)] = static_cast<uint8_t>(value);
    image[0x4000 + (address - 0x4000u) + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
  };
  const uint16_t up = 0x4200 + 160 + 0, left = 0x4200 + 160 + 48;
  word(static_cast<uint16_t>(up - 80), -0x300);    // up: y velocity -3 pixels
  word(static_cast<uint16_t>(left - 64), -0x300);  // left: x velocity -3 pixels
  kestrin_data_tables tables{};
  tables.entries[kestrin_data_swim_velocities] = {1, 0x4200};
  Record r;
  r.t->rom = image.data();
  r.t->rom_size = image.size();
  r.t->data_tables = &tables;
  struct Case {
    uint8_t angle;
    uint16_t x, y;
    int d, crosses;
  };
  const Case cases[] = {{0, 0x5000, 0x0200, 0, 1},  {0, 0x5000, 0x0400, 0, 0}, {24, 0x0200, 0x4000, 3, 1},
                        {24, 0x0300, 0x4000, 3, 0}, {8, 0x9500, 0x4000, 1, 0}, {8, 0x9600, 0x4000, 1, 1}};
  for (const Case &c : cases) {
    const auto s = swimmer(c.angle, c.x, c.y);
    EXPECT_EQ(swim_crosses(&s, c.d, r.t.get()), c.crosses) << int{c.angle} << " " << c.x << "," << c.y;
  }
  // Without a table the stroke counts as crossing.
  r.t->data_tables = nullptr;
  const auto s = swimmer(8, 0x5000, 0x4000);
  EXPECT_EQ(swim_crosses(&s, 1, r.t.get()), 1);
  EXPECT_EQ(swim_crosses(&s, 1, nullptr), 1);
}

TEST(RoomTransitionRecord, SwimEdge) {
  struct Case {
    const char *what;
    uint8_t angle;
    uint16_t x, y;
    void (*change)(kestrin_transition_snapshot &);
    int d;
  };
  const auto none = [](kestrin_transition_snapshot &) {};
  // clang-format off
  const Case cases[] = {
      {"left edge",            24, 0x0300, 0x4000, none, 3},
      {"right edge",           8,  0x9200, 0x4000, none, 1},
      {"top edge",             0,  0x5000, 0x0400, none, 0},
      {"top edge, heading down", 16, 0x5000, 0x0400, none, -1},
      {"bottom edge",          16, 0x5000, 0x7200, none, 2},
      {"inside",               8,  0x5000, 0x4000, none, -1},
      {"no phase",             24, 0x0300, 0x4000, [](kestrin_transition_snapshot &s) { s.stroke_phase = 0; }, -1},
      {"not enabled",          24, 0x0300, 0x4000, [](kestrin_transition_snapshot &s) { s.link_enabled = 0; }, -1},
      {"screen lock",          24, 0x0300, 0x4000, [](kestrin_transition_snapshot &s) { s.input_36 = 1; }, -1},
      {"no speed",             24, 0x0300, 0x4000, [](kestrin_transition_snapshot &s) { s.link_speed = 0; }, -1},
      {"aux bit",              24, 0x0300, 0x4000, [](kestrin_transition_snapshot &s) { s.link_other_flags = 0x40; }, -1},
      {"not swimming",         24, 0x0300, 0x4000, [](kestrin_transition_snapshot &s) { s.swim_mode = 0; }, -1},
      {"in a transition",      24, 0x0300, 0x4000, [](kestrin_transition_snapshot &s) { s.transition_state = 3; }, -1},
      {"refused",              24, 0x0300, 0x4000, [](kestrin_transition_snapshot &s) { s.input_13 = 1; }, -1},
  };
  // clang-format on
  for (const Case &c : cases) {
    auto s = swimmer(c.angle, c.x, c.y);
    c.change(s);
    EXPECT_EQ(kestrin_room_transition_swim_edge(&s), c.d) << c.what;
  }
  EXPECT_EQ(kestrin_room_transition_swim_edge(nullptr), -1);
}

TEST(RoomTransitionRecord, BesideSpecial) {
  TypeRom t({0x00, 0x00}, {0x00, 0x00});
  Record r;
  r.t->rom = t.rom.image.data();
  r.t->rom_size = t.rom.image.size();
  auto s = playing();
  s.rom_addresses[1][0] = 1;
  s.rom_addresses[1][1] = 0x4100;
  EXPECT_EQ(beside_special(&s, 0x21, r.t.get()), 1);
  EXPECT_EQ(beside_special(&s, 0x22, r.t.get()), 0);
  s.group = 1;  // group 1's list is unreadable
  EXPECT_EQ(beside_special(&s, 0x22, r.t.get()), 1);
  EXPECT_EQ(beside_special(&s, 0x22, nullptr), 1);
  EXPECT_EQ(beside_special(nullptr, 0x22, r.t.get()), 1);
}

}  // namespace
}  // namespace room_transition_test
