// The camera's observation on the fake core: a passive guest of a synthetic profile whose table set names the
// variables, frames scripted straight into memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "guest/guest.h"
#include "support/fake_core.h"
#include "support/synthetic_profile.h"
#include "world/camera.h"

namespace {

using kestrin::test::SyntheticGame;

// Where the scripted variables lie (WRAM bank 0 unless noted).
constexpr uint16_t group_at = 0xC0A0, room_at = 0xC0A1, game_state_at = 0xC0A2, sub_state_at = 0xC0A3, held_at = 0xC0A4,
                   dungeon_at = 0xC0A5, floor_at = 0xC0A6, position_at = 0xC0A7, offset_x_at = 0xC0A8,
                   offset_y_at = 0xC0A9, scroll_mode_at = 0xC0AA, screen_at = 0xC0AB, direction_at = 0xC0AC;
constexpr uint16_t camera_x_at = 0xFFC0, camera_y_at = 0xFFC2;  // HRAM words
constexpr uint16_t layout_at = 0xD000;                          // WRAM bank 2

// One frame of the game as the observation reads it.
struct frame {
  uint8_t group = 0, room = 0x11;
  uint8_t link_x = 80, link_y = 64;
  uint8_t scroll_mode = 1, screen = 2, game_state = 2, direction = 0;
  uint8_t enable = 1, link_state = 1;
  uint8_t dungeon = 255, floor = 0, position = 0;
  int16_t camera_x = 0, camera_y = 0;
};

struct ObservationTest : ::testing::Test {
  void SetUp() override {
    auto &t = game.tables;
    t.active_group = kestrin_guest_address(group_at, 0);
    t.active_room = kestrin_guest_address(room_at, 0);
    t.game_state = kestrin_guest_address(game_state_at, 0);
    t.play_state = kestrin_guest_address(sub_state_at, 0);
    t.held_keys = kestrin_guest_address(held_at, 0);
    t.scroll_mode = kestrin_guest_address(scroll_mode_at, 0);
    t.transition_state = kestrin_guest_address(screen_at, 0);
    t.transition_direction = kestrin_guest_address(direction_at, 0);
    t.view_x = kestrin_guest_address(camera_x_at, 0);
    t.view_y = kestrin_guest_address(camera_y_at, 0);
    t.dungeon_index = kestrin_guest_address(dungeon_at, 0);
    t.dungeon_floor = kestrin_guest_address(floor_at, 0);
    t.dungeon_position = kestrin_guest_address(position_at, 0);
    t.dungeon_layout = kestrin_guest_address(layout_at, 2);
    t.screen_offset_x = kestrin_guest_address(offset_x_at, 0);
    t.screen_offset_y = kestrin_guest_address(offset_y_at, 0);
    const std::vector<uint8_t> rom = kestrin_fake_core_rom();
    const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
    core = kestrin_fake_core_create(rom.data(), rom.size(), &options, 0);
    ASSERT_NE(core, nullptr);
    fake = kestrin_fake_core_of(core);
    guest = kestrin_guest_reader(core, &game.compat);
    ASSERT_NE(guest, nullptr);
  }
  void TearDown() override {
    kestrin_guest_detach(guest);
    kestrin_core_destroy(core);
  }

  void poke(uint16_t address, uint8_t value) { fake->wram[address - 0xC000] = value; }
  void poke_hram16(uint16_t address, int16_t value) {
    fake->hram[address - 0xFF80] = static_cast<uint8_t>(value & 0xFF);
    fake->hram[address - 0xFF80 + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  }

  // Writes the frame into memory and observes it.
  const kestrin_enhanced_observation &observe(const frame &f) {
    poke(group_at, f.group);
    poke(room_at, f.room);
    poke(scroll_mode_at, f.scroll_mode);
    poke(screen_at, f.screen);
    poke(game_state_at, f.game_state);
    poke(direction_at, f.direction);
    poke(dungeon_at, f.dungeon);
    poke(floor_at, f.floor);
    poke(position_at, f.position);
    poke_hram16(camera_x_at, f.camera_x);
    poke_hram16(camera_y_at, f.camera_y);
    uint8_t *link = &fake->wram[4096];  // object slot 0 at D000 of bank 1
    link[0] = f.enable;
    link[4] = f.link_state;
    link[11] = f.link_y;
    link[13] = f.link_x;
    kestrin_enhanced_observe(guest, &observer, &observation);
    return observation;
  }

  SyntheticGame game;
  kestrin_core *core = nullptr;
  kestrin_fake_core *fake = nullptr;
  kestrin_guest *guest = nullptr;
  kestrin_enhanced_observer observer{};
  kestrin_enhanced_observation observation{};
};

TEST_F(ObservationTest, RoomChangesCountEpochsThatNeverRepeat) {
  const uint64_t first = observe({.room = 0x11}).epoch;
  EXPECT_EQ(first, 8u);  // counter 1, exterior
  EXPECT_EQ(observation.room_x, 160);
  EXPECT_EQ(observation.room_y, 128);
  EXPECT_EQ(observation.link_x, 240);
  EXPECT_EQ(observation.link_y, 192);
  EXPECT_EQ(observe({.room = 0x11, .link_x = 81}).epoch, first);
  EXPECT_EQ(observation.link_dx, 1);
  EXPECT_EQ(observe({.room = 0x12, .link_x = 2}).epoch, 16u);
  EXPECT_EQ(observation.room_x, 320);
  EXPECT_EQ(observe({.room = 0x11, .link_x = 150}).epoch, 24u);  // back: a new epoch again
  // Indoors the domain joins the epoch.
  EXPECT_EQ(observe({.group = 2, .room = 0x05}).epoch, 4 * 8u + 1);
  EXPECT_EQ(observation.domain, 1u);
  EXPECT_EQ(observation.neighbours, 1);
}

TEST_F(ObservationTest, ADungeonRoomIsPlacedByTheFloorLayout) {
  fake->wram[2 * 4096 + 1 * 64 + 0x1A] = 0x42;  // floor 1, row 3 column 2 holds room 0x42
  observe({.group = 4, .room = 0x42, .dungeon = 3, .floor = 5, .position = 0x1A});
  observe({.group = 4, .room = 0x42, .dungeon = 3, .floor = 5, .position = 0x1A});
  EXPECT_EQ(observation.domain, 2u);
  EXPECT_EQ(observation.room_x, 2 * 240);
  EXPECT_EQ(observation.room_y, 3 * 176);
  EXPECT_EQ(observation.in_dungeon, 0u);
  EXPECT_EQ(observation.follows_scroll, 1u);
  // A room the layout does not name, entered while the screen is not at rest, is not placed: the room byte
  // stands and the place is marked unconfirmed.
  observe({.group = 4, .room = 0x43, .scroll_mode = 2, .dungeon = 3, .floor = 5, .position = 0x1A});
  EXPECT_EQ(observation.in_dungeon, 1u);
  EXPECT_EQ(observation.room_x, 3 * 240);
  EXPECT_EQ(observation.room_y, 4 * 176);
}

TEST_F(ObservationTest, ALargeRoomsScreenStepMovesTheRoomWithoutANewEpoch) {
  const frame rest{.group = 4, .room = 0x00, .link_x = 230, .link_y = 80};
  const uint64_t epoch = observe(rest).epoch;
  EXPECT_EQ(observation.room_x, 0);
  frame step = rest;
  step.scroll_mode = 8;
  step.screen = 3;
  step.direction = 1;
  observe(step);
  step.scroll_mode = 4;
  EXPECT_EQ(observe(step).epoch, epoch);
  EXPECT_EQ(observation.screen_step_end, 1u);
  frame after = rest;
  after.link_x = 10;
  EXPECT_EQ(observe(after).epoch, epoch);
  EXPECT_EQ(observation.room_x, 240);
  EXPECT_EQ(observation.link_x, 250);
}

TEST_F(ObservationTest, SignedCoordinates) {
  struct coordinate_case {
    uint8_t value;
    uint32_t in_transition, direction, axis, small_rooms;
    int32_t expected;
  };
  const coordinate_case cases[] = {
      {250, 0, 0, 0, 0, -6},  {250, 1, 1, 0, 0, 250}, {192, 0, 0, 0, 1, -64},  {191, 0, 0, 0, 1, 191},
      {247, 0, 0, 0, 0, 247}, {224, 0, 0, 1, 0, -32}, {130, 1, 3, 0, 1, -126}, {130, 1, 0, 1, 0, -126},
      {230, 1, 2, 1, 1, 230}, {230, 1, 2, 1, 0, -26}, {200, 1, 1, 1, 1, -56},  {127, 1, 3, 0, 0, 127},
  };
  for (const coordinate_case &c : cases)
    EXPECT_EQ(kestrin_enhanced_signed_coordinate(c.value, c.in_transition, c.direction, c.axis, c.small_rooms),
              c.expected)
        << int{c.value} << " transition " << c.in_transition << " direction " << c.direction << " axis " << c.axis;
}

TEST_F(ObservationTest, LinkNotReadIsTakenFromHisLastPlaceOrAssumed) {
  observe({.room = 0x11, .link_x = 30, .link_y = 40});
  struct unread_case {
    const char *what;
    frame f;
  };
  const unread_case cases[] = {
      {"enable byte 0 in play", {.room = 0x11, .link_x = 99, .link_y = 99, .enable = 0}},
      {"both bytes 248", {.room = 0x11, .link_x = 248, .link_y = 248}},
      {"state 10", {.room = 0x11, .link_x = 99, .link_y = 99, .link_state = 10}},
  };
  for (const unread_case &c : cases) {
    observe(c.f);
    EXPECT_EQ(observation.link_x, 160 + 30) << c.what;
    EXPECT_EQ(observation.link_y, 128 + 40) << c.what;
    EXPECT_EQ(observation.link_assumed, 0u) << c.what;
  }
  EXPECT_EQ(observation.link_state_10, 1);
  // In another room he was never read: assumed at the small room's centre.
  kestrin_enhanced_observer fresh{};
  observer = fresh;
  observe({.room = 0x22, .link_x = 99, .link_y = 99, .enable = 0});
  EXPECT_EQ(observation.link_assumed, 1u);
  EXPECT_EQ(observation.link_x, 2 * 160 + 80);
  EXPECT_EQ(observation.link_y, 2 * 128 + 64);
}

TEST_F(ObservationTest, ABandOf480InADungeonShows256UnlessTheInteriorRuleIs2) {
  observer.band_width = 480;
  observe({.group = 4, .room = 0x00});
  EXPECT_EQ(observation.shown_width, 256);
  EXPECT_EQ(observation.bounds_x, -8);
  EXPECT_EQ(observation.bounds_width, 256);
  observer.interior_rule = 2;
  kestrin_enhanced_observation_rebound(&observer, &observation);
  EXPECT_EQ(observation.shown_width, 480);
  EXPECT_EQ(observation.bounds_x, -120);
  EXPECT_EQ(observation.bounds_width, 480);
  EXPECT_EQ(observation.wide, 1u);
}

TEST_F(ObservationTest, TheOverworldBoundsAreTheMapAndRoomsAreConnectedIndoors) {
  observer.map_width = 14;
  observer.map_height = 12;
  observer.map_x = 2;
  observe({.room = 0x35});
  EXPECT_EQ(observation.bounds_x, 320);
  EXPECT_EQ(observation.bounds_width, 12 * 160);
  EXPECT_EQ(observation.bounds_y, 0);
  EXPECT_EQ(observation.bounds_height, 12 * 128);
  observer.connected = 2 | 8;  // right and left
  observer.band_width = 320;
  observe({.group = 3, .room = 0x35});
  EXPECT_EQ(observation.room_x, 800);
  EXPECT_EQ(observation.bounds_x, 640);
  EXPECT_EQ(observation.bounds_width, 480);
  EXPECT_EQ(observation.shown_width, 256);
}

TEST_F(ObservationTest, TheScrollIsThePreviousFramesWithinAnEpoch) {
  observe({.room = 0x11, .camera_x = 5, .camera_y = -3});
  EXPECT_EQ(observation.scroll_x, 165);
  EXPECT_EQ(observation.scroll_y, 125);
  EXPECT_EQ(observation.camera_y, -3);
  observe({.room = 0x11, .camera_x = 9, .camera_y = -3});
  EXPECT_EQ(observation.scroll_x, 165);
  EXPECT_EQ(observation.camera_x, 5);
  observe({.room = 0x11, .camera_x = 12, .camera_y = -3});
  EXPECT_EQ(observation.scroll_x, 169);
}

}  // namespace
