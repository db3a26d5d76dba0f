// The transition tests on hand-made grids and small test ROMs.
#include "world/room_transition.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/test_rom.h"

namespace {

using namespace kestrin::world;

constexpr int small_w = 160, small_h = 128;

std::array<uint8_t, 176> grid_of(uint8_t fill) {
  std::array<uint8_t, 176> grid{};
  grid.fill(fill);
  return grid;
}

// A snapshot Link could move in: every refusal rule passes on foot.
kestrin_transition_snapshot playing() {
  kestrin_transition_snapshot s{};
  s.family = 1;
  s.play_mode = 2;
  s.play_submode = 1;
  s.transition_state = 4;
  s.scroll_mode = 8;
  s.link_slot_page = 0xD0;
  s.link_state = 1;
  s.input_11 = 0x80;
  s.link_mode = 16;
  s.link_angle = 0xFF;
  s.input_32 = 0xFF;
  return s;
}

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
  s.link_byte_47 = 0x40;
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

}  // namespace
