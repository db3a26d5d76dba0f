// The camera's observation on the fake core: a passive guest of a synthetic profile whose table set names the
// variables, frames scripted straight into memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "guest/guest.h"
#include "support/camera_model.h"
#include "support/core_fixtures.h"
#include "support/fake_core.h"
#include "support/fake_guest.h"
#include "support/synthetic_profile.h"
#include "support/test_rom.h"
#include "world/camera.h"

namespace observation_test {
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
  uint8_t sub_state = 0, held = 0, offset_x = 0, offset_y = 0, frac_x = 0, frac_y = 0;
  uint8_t layout = 0;  // the dungeon layout's byte of floor 1, position 0x1A
};

// Where each byte of a frame's record goes: an address and its WRAM bank (0 for WRAM bank 0 and HRAM). The
// records list the destinations of WRAM bank 0 and HRAM first, then bank 1's (Link's object at D000), then
// bank 2's, so that a program copying them switches banks twice.
struct destination {
  uint16_t address;
  uint8_t bank;
};
constexpr uint16_t layout_entry_at = layout_at + 1 * 64 + 0x1A;
constexpr destination record_destinations[] = {
    {group_at, 0},     {room_at, 0},         {scroll_mode_at, 0}, {screen_at, 0},       {game_state_at, 0},
    {direction_at, 0}, {dungeon_at, 0},      {floor_at, 0},       {position_at, 0},     {sub_state_at, 0},
    {held_at, 0},      {offset_x_at, 0},     {offset_y_at, 0},    {camera_x_at, 0},     {camera_x_at + 1, 0},
    {camera_y_at, 0},  {camera_y_at + 1, 0}, {0xD000, 1},         {0xD004, 1},          {0xD00A, 1},
    {0xD00B, 1},       {0xD00C, 1},          {0xD00D, 1},         {layout_entry_at, 2},
};
constexpr size_t record_size = std::size(record_destinations);

std::array<uint8_t, record_size> record_of(const frame &f) {
  const auto low = [](int16_t v) { return static_cast<uint8_t>(v & 0xFF); };
  const auto high = [](int16_t v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
  return {f.group,      f.room,          f.scroll_mode,    f.screen,        f.game_state,     f.direction,
          f.dungeon,    f.floor,         f.position,       f.sub_state,     f.held,           f.offset_x,
          f.offset_y,   low(f.camera_x), high(f.camera_x), low(f.camera_y), high(f.camera_y), f.enable,
          f.link_state, f.frac_y,        f.link_y,         f.frac_x,        f.link_x,         f.layout};
}

// Every field of an observation, printed, so that two observations compare with a readable difference.
std::string describe(const kestrin_enhanced_observation &o) {
  std::ostringstream out;
  out << "link " << o.link_x << "," << o.link_y << " room " << o.room_x << "," << o.room_y << " bounds " << o.bounds_x
      << "," << o.bounds_y << " " << o.bounds_width << "x" << o.bounds_height << " domain " << o.domain << " shown "
      << o.shown_width << " neighbours " << o.neighbours << " wide " << o.wide << " scroll " << o.scroll_x << ","
      << o.scroll_y << " camera " << o.camera_x << "," << o.camera_y << " screen bytes " << o.screen_offset_x << ","
      << o.screen_offset_y << " moved " << o.link_dx << "," << o.link_dy << " phase " << o.phase_dy << " fractions "
      << o.prev_frac_x << "," << o.prev_frac_y << "->" << o.frac_x << "," << o.frac_y << " drawn " << o.drawn_dx << ","
      << o.drawn_dy << " engaged " << o.phase_engaged << " release " << o.phase_release << " place " << int{o.group}
      << "/" << int{o.room} << " not at rest " << o.not_at_rest << " transition " << o.in_transition << " step end "
      << o.screen_step_end << " direction " << o.direction << " held scroll " << o.held_scroll_x << ","
      << o.held_scroll_y << " kinds " << o.small_rooms << o.large_rooms << o.follows_scroll << " playing " << o.playing
      << o.state_one << o.link_state_10 << o.sub_state << " assumed " << o.link_assumed << " in dungeon "
      << o.in_dungeon << " buttons " << int{o.held_buttons} << " epoch " << o.epoch;
  return out.str();
}

// The tables naming the scripted variables.
void name_variables(kestrin_guest_table_set &t) {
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
}

struct ObservationTest : ::testing::Test {
  explicit ObservationTest(bool attached = false) : g(attached) {}
  void SetUp() override {
    name_variables(game.tables);
    ASSERT_NE(guest, nullptr);
  }

  // Writes the frame's record where the game keeps its bytes and observes it.
  const kestrin_enhanced_observation &observe(const frame &f) {
    const std::array<uint8_t, record_size> record = record_of(f);
    for (size_t i = 0; i < record_size; ++i)
      *g.at(record_destinations[i].address, record_destinations[i].bank) = record[i];
    kestrin_enhanced_observe(guest, &observer, &observation);
    return observation;
  }

  kestrin::test::FakeGuest g;
  SyntheticGame &game = g.game;
  kestrin_fake_core *fake = g.fake;
  kestrin_guest *guest = g.guest;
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
  // Floor 1, row 3 column 2 holds room 0x42.
  observe({.group = 4, .room = 0x42, .dungeon = 3, .floor = 5, .position = 0x1A, .layout = 0x42});
  observe({.group = 4, .room = 0x42, .dungeon = 3, .floor = 5, .position = 0x1A, .layout = 0x42});
  EXPECT_EQ(observation.domain, 2u);
  EXPECT_EQ(observation.room_x, 2 * 240);
  EXPECT_EQ(observation.room_y, 3 * 176);
  EXPECT_EQ(observation.in_dungeon, 0u);
  EXPECT_EQ(observation.follows_scroll, 1u);
  // A room the layout does not name, entered while the screen is not at rest, is not placed: the room byte
  // stands and the place is marked unconfirmed.
  observe({.group = 4, .room = 0x43, .scroll_mode = 2, .dungeon = 3, .floor = 5, .position = 0x1A, .layout = 0x42});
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

// A scroll between small rooms as the games make it: the room beyond becomes the active room when the scroll
// starts, but the game's camera (0 to +-160, 4 px a frame) and Link stay in the coordinates of the room being left
// until the first frame at rest. The observation, rebounded as the view does each frame, keeps placing the screen
// and Link from the room left's origin through the scroll, and at rest the entered room takes over without a jump.
TEST_F(ObservationTest, ASmallRoomScrollIsPlacedFromTheRoomLeftUntilItEnds) {
  struct crossing {
    const char *what;
    uint8_t room, entered, direction;
    int16_t step;
    uint8_t link_x;
  };
  const crossing crossings[] = {{"right", 0x11, 0x12, 1, 4, 150}, {"left", 0x12, 0x11, 3, -4, 5}};
  for (const crossing &c : crossings) {
    SCOPED_TRACE(c.what);
    observer = kestrin_enhanced_observer{};
    const int32_t left_x = (c.room & 15) * 160, entered_x = (c.entered & 15) * 160;
    frame f{.room = c.room, .link_x = c.link_x};
    observe(f);
    kestrin_enhanced_observation_rebound(&observer, &observation);
    f.scroll_mode = 4;  // the edge is touched
    f.screen = 3;
    f.direction = c.direction;
    int16_t shown = 0;  // the camera of the picture shown: the previous frame's
    int link = c.link_x;
    for (int n = 0; n < 45; ++n) {
      if (n == 1) f.scroll_mode = 8;  // the room beyond is named and loaded
      if (n == 1) f.room = c.entered;
      if (n == 3) f.screen = 5;
      if (n >= 4) {
        f.camera_x = static_cast<int16_t>(f.camera_x + c.step);
        link += c.step > 0 ? 1 : -1;  // about 15 px over the scroll
      }
      f.link_x = static_cast<uint8_t>(link);
      observe(f);
      kestrin_enhanced_observation_rebound(&observer, &observation);
      EXPECT_EQ(observation.room_x, left_x) << n;
      EXPECT_EQ(observation.scroll_x, left_x + shown) << n;
      EXPECT_EQ(observation.link_x, left_x + link) << n;
      shown = f.camera_x;
      if (f.camera_x == 40 * c.step) break;
    }
    EXPECT_EQ(shown, 40 * c.step);
    // At rest Link is in the entered room's coordinates and the camera back at 0; the picture still shows the
    // last scroll position, the entered room's origin.
    const frame rest{.room = c.entered, .link_x = static_cast<uint8_t>(link - 40 * c.step)};
    observe(rest);
    kestrin_enhanced_observation_rebound(&observer, &observation);
    EXPECT_EQ(observation.room_x, entered_x);
    EXPECT_EQ(observation.scroll_x, entered_x);
    EXPECT_EQ(observation.link_x, entered_x + link - 40 * c.step);
    observe(rest);
    EXPECT_EQ(observation.scroll_x, entered_x);
  }
}

// A script through the observation's cases: rooms entered and left, a dungeon room placed by the floor
// layout, a large room's screen step to the right, Link not read, the game's camera moving.
std::vector<frame> observation_script() {
  std::vector<frame> script;
  script.push_back({.room = 0x11, .camera_x = 5, .camera_y = -3});
  script.push_back({.room = 0x11, .link_x = 81, .camera_x = 9, .camera_y = -3, .frac_x = 0x80});
  script.push_back({.room = 0x12, .link_x = 2, .held = 0x10});
  script.push_back({.room = 0x11, .link_x = 150, .link_y = 99, .enable = 0});
  script.push_back({.room = 0x11, .link_x = 248, .link_y = 248});
  script.push_back({.room = 0x11, .link_x = 99, .link_y = 99, .link_state = 10, .sub_state = 3});
  for (int i = 0; i < 2; ++i)
    script.push_back({.group = 4, .room = 0x42, .dungeon = 3, .floor = 5, .position = 0x1A, .layout = 0x42});
  script.push_back(
      {.group = 4, .room = 0x43, .scroll_mode = 2, .dungeon = 3, .floor = 5, .position = 0x1A, .layout = 0x42});
  const frame rest{.group = 4, .room = 0x00, .link_x = 230, .link_y = 80, .camera_x = 0x100, .offset_x = 3};
  script.push_back(rest);
  frame step = rest;
  step.scroll_mode = 8;
  step.screen = 3;
  step.direction = 1;
  script.push_back(step);
  step.scroll_mode = 4;
  script.push_back(step);
  frame after = rest;
  after.link_x = 10;
  after.frac_y = 0x40;
  script.push_back(after);
  script.push_back({.group = 2, .room = 0x05, .camera_x = -1, .camera_y = 0x7FFF});
  script.push_back({.group = 2, .room = 0x05, .game_state = 1});
  return script;
}

// A fixture program that, in each frame's vertical blank (from line 148, away from the frame's end), copies
// the next record of the script from ROM bank 1 into the game's variables and counts it at `copied`; it stops
// after `count` records. It clears the variables, Link's object and the layout first.
constexpr uint16_t copied_at = 0xC0AF, script_at = 0x4000;

kestrin::test::Asm copying_program(uint8_t count) {
  using kestrin::test::Cond;
  using kestrin::test::R16;
  using kestrin::test::R8;
  kestrin::test::Asm a(kestrin::test::rom_main);
  a.di().ld(R16::SP, 0xC4F0);
  const auto clear = [&a](const char *name, uint16_t from, uint8_t length) {
    a.xor_(R8::A).ld(R16::HL, from).ld(R8::B, length).label(name).ld_hli_a().dec(R8::B).jr(Cond::NZ, name);
  };
  clear("clear0", 0xC0A0, 16);
  a.select_wram_bank(1);
  clear("clear1", 0xD000, 16);
  a.select_wram_bank(2);
  clear("clear2", layout_at, 0);  // 256 bytes
  a.xor_(R8::A);
  for (uint8_t i = 0; i < 4; ++i) a.ldh_a8_a(static_cast<uint8_t>((camera_x_at & 0xFF) + i));
  a.select_rom_bank(1).ld(R16::HL, script_at).lcd_on(0x91);
  a.label("frame").ldh_a_a8(0x44).cp(148).jr(Cond::NZ, "frame");
  uint8_t bank = 0;
  for (const destination &d : record_destinations) {
    if (d.bank != bank) a.select_wram_bank(bank = d.bank);
    a.ld_a_hli();
    if (d.address >= 0xFF80)
      a.ldh_a8_a(static_cast<uint8_t>(d.address & 0xFF));
    else
      a.ld_a16_a(d.address);
  }
  a.ld_a_a16(copied_at).inc(R8::A).ld_a16_a(copied_at).cp(count).jr(Cond::Z, "done");
  a.label("leave").ldh_a_a8(0x44).cp(144).jr(Cond::NC, "leave").jr("frame");
  a.label("done").jr("done");
  return a;
}

// The same script, once on mGBA as a fixture ROM copies it into memory frame by frame, gives the same
// observations as on the fake core.
// An attached guest, which sees the fake's frames as vblanks and so can tell where Link was last drawn.
struct DrawnObservationTest : ObservationTest {
  DrawnObservationTest() : ObservationTest(true) {}
  // Link as the next vblank shows him, in pixels (the guest's pending position), and that vblank.
  void shown_at(int32_t x, int32_t y) {
    kestrin_guest_set_link_pending(guest, static_cast<uint16_t>(x << 8), static_cast<uint16_t>(y << 8));
    kestrin_core_run_frame(g.core);
  }
};

// In a transition, Link's movement may be taken from where the screen drew him (ox, oy: his object's pixel less
// the drawn one; drawn_dx, drawn_dy: his last observed place less the drawn one), so that the camera follows
// what was shown: vertically (directions up and down) oy when the sub-pixel camera is on, the game's camera y
// repeated and he was drawn within 2 pixels of his last place; horizontally ox under the same conditions on x;
// and, when the transition carried Link since the last frame at rest (the guest's carried counter differs from
// the one the observer kept), the other axis's offset as it is.
TEST_F(DrawnObservationTest, TransitionsTakeLinksMovementFromWhereHeWasDrawn) {
  struct drawn_case {
    const char *what;
    uint8_t direction;
    uint8_t screen;     // 4: a transition; 2 with scroll mode 1: at rest
    uint8_t enable;     // Link's object enabled (read)
    uint32_t subpixel;  // the sub-pixel camera
    int16_t camera_y;   // the game's camera y in the second frame (0 in the first)
    uint32_t carried;   // the count the observer kept (the guest's is 0)
    int32_t mx, my;     // Link's object moves by this
    int32_t sx, sy;     // and is drawn this far from his first place
    int32_t dx, dy;     // link_dx, link_dy
    int32_t drawn_dx, drawn_dy;
  };
  // clang-format off
  const drawn_case cases[] = {
      {"up, drawn 1 px short",               0, 4, 1, 1, 0, 0,  0, -2,  0, -1,  0, -1,  0,  1},
      {"down, drawn where he is now",        2, 4, 1, 1, 0, 0,  0,  2,  0,  2,  0,  0,  0, -2},
      {"up, sub-pixel camera off",           0, 4, 1, 0, 0, 0,  0, -2,  0, -1,  0, -2,  0,  1},
      {"up, the game's camera moved",        0, 4, 1, 1, 8, 0,  0, -2,  0, -1,  0, -2,  0,  1},
      {"up, drawn 3 px off",                 0, 4, 1, 1, 0, 0,  0, -2,  0,  3,  0, -2,  0, -3},
      {"up, carried: x as drawn too",        0, 4, 1, 1, 0, 1,  1, -2,  3, -1, -2, -1, -3,  1},
      {"up, carried, sub-pixel camera off",  0, 4, 1, 0, 0, 1,  1, -2,  3, -1, -2, -2, -3,  1},
      {"right, drawn 1 px behind",           1, 4, 1, 1, 0, 0,  2,  1,  1,  3,  1,  1, -1, -3},
      {"left, drawn 3 px off",               3, 4, 1, 1, 0, 0, -2,  0,  3,  0, -2,  0, -3,  0},
      {"right, carried: y as drawn too",     1, 4, 1, 1, 0, 1,  2,  1,  1,  3,  1, -2, -1, -3},
      {"right, carried, sub-pixel off",      1, 4, 1, 0, 0, 1,  2,  1,  1,  3,  2, -2, -1, -3},
      {"at rest: nothing drawn counts",      1, 2, 1, 1, 0, 1,  2,  1,  1,  3,  2,  1,  0,  0},
      {"Link not read",                      0, 4, 0, 1, 0, 1,  2,  1,  1,  3,  0,  0,  0,  0},
  };
  // clang-format on
  constexpr int32_t x0 = 80, y0 = 64;
  for (const drawn_case &c : cases) {
    SCOPED_TRACE(c.what);
    observer = kestrin_enhanced_observer{};
    observer.subpixel_on = c.subpixel;
    shown_at(x0, y0);
    shown_at(x0, y0);
    observe({.link_x = x0, .link_y = y0, .direction = c.direction});
    observer.carried = c.carried;
    shown_at(x0 + c.sx, y0 + c.sy);
    const bool resting = c.screen == 2;
    const kestrin_enhanced_observation &o = observe({.link_x = static_cast<uint8_t>(x0 + c.mx),
                                                     .link_y = static_cast<uint8_t>(y0 + c.my),
                                                     .scroll_mode = static_cast<uint8_t>(resting ? 1 : 4),
                                                     .screen = c.screen,
                                                     .direction = c.direction,
                                                     .enable = c.enable,
                                                     .camera_y = c.camera_y});
    EXPECT_EQ(o.in_transition, resting ? 0u : 1u);
    EXPECT_EQ(o.link_dx, c.dx);
    EXPECT_EQ(o.link_dy, c.dy);
    EXPECT_EQ(o.drawn_dx, c.drawn_dx);
    EXPECT_EQ(o.drawn_dy, c.drawn_dy);
  }
}

TEST_F(ObservationTest, OnMgbaAFixtureRomCopyingTheScriptGivesTheSameObservations) {
  const std::vector<frame> script = observation_script();
  std::vector<std::string> expected;
  for (const frame &f : script) expected.push_back(describe(observe(f)));

  std::vector<uint8_t> bytes;
  for (const frame &f : script) {
    const auto record = record_of(f);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  kestrin::test::TestRom rom;
  rom.main(copying_program(static_cast<uint8_t>(script.size()))).place(1, script_at, bytes);
  ASSERT_TRUE(rom.finish()) << rom.error;
  kestrin::test::CorePtr mgba = kestrin::test::make_core(rom.image, kestrin_core_kind_mgba);
  ASSERT_NE(mgba, nullptr);
  kestrin_guest *reader = kestrin_guest_reader(mgba.get(), &game.compat);
  ASSERT_NE(reader, nullptr);
  kestrin_enhanced_observer on_mgba{};
  kestrin_enhanced_observation o{};
  size_t seen = 0;
  for (int frames = 0; frames < 120 && seen < script.size(); ++frames) {
    kestrin_core_run_frame(mgba.get());
    const uint8_t *copied = kestrin_guest_ptr(reader, kestrin_guest_address(copied_at, 0), 1);
    ASSERT_NE(copied, nullptr);
    if (*copied == seen) continue;
    ASSERT_EQ(*copied, seen + 1) << "one record a frame";
    kestrin_enhanced_observe(reader, &on_mgba, &o);
    EXPECT_EQ(describe(o), expected[seen]) << "frame " << seen;
    ++seen;
  }
  EXPECT_EQ(seen, script.size());
  kestrin_guest_detach(reader);
}
// The epoch a resumed observer's next observation gives is the room counter resumed, with the running game's own
// area kind; the observer asked about is left as it is.
TEST_F(ObservationTest, AResumedObserversNextEpochCarriesTheRunningGamesAreaKind) {
  observe({.group = 2, .room = 0x05});  // an interior: area kind 1
  const kestrin_enhanced_observer before = observer;
  EXPECT_EQ(kestrin_enhanced_observer_next_epoch(guest, &observer, 5 * 8 + 1), 5 * 8 + 1u);
  EXPECT_EQ(kestrin_enhanced_observer_next_epoch(guest, &observer, 5 * 8 + 0), 5 * 8 + 1u);
  EXPECT_EQ(kestrin_enhanced_observer_next_epoch(guest, &observer, 5 * 8 + 7), 5 * 8 + 1u);
  EXPECT_EQ(kestrin_enhanced_observer_next_epoch(guest, &observer, 0), 8 + 1u);  // counted afresh from 1
  EXPECT_EQ(std::memcmp(&before, &observer, sizeof observer), 0);
  observe({.group = 0, .room = 0x11});
  EXPECT_EQ(kestrin_enhanced_observer_next_epoch(guest, &observer, 5 * 8 + 1), 5 * 8 + 0u);
}

// An axis state the camera made (epoch 8: the overworld's first room counted; it followed frames 1 to 20) resumes;
// one whose epoch, ordinal, restarts or area kind the observer and the view's frame count never make does not.
TEST(ObserverResumeTest, AStateResumesOnlyWithTheEpochOrdinalRestartsAndAreaKindTheCameraMakes) {
  kestrin_e11_config config{};
  kestrin_e11_config_make(kestrin_camera_profile_v1, 256, &config);
  const kestrin_e11_state walked = kestrin::test::e11_walked(config, 20, kestrin::test::e11_observed_epoch);
  ASSERT_EQ(walked.mode, 1u);
  ASSERT_EQ(walked.ordinal, 20u);
  kestrin_e11_state fresh{};
  kestrin_e11_state_fresh(&config, &fresh);
  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  using Edit = std::function<void(kestrin_e11_state &)>;
  struct Row {
    const char *what;
    const kestrin_e11_state &from;
    Edit edit;
    int resumes;
  };
  const Row rows[] = {
      {"as walked", walked, [](auto &) {}, 1},
      {"the epoch at 2^64-1", walked, [](auto &s) { s.epoch = most; }, 0},
      {"the epoch's room counter near the end of 64 bits", walked, [](auto &s) { s.epoch = most - 7; }, 0},
      {"one room a frame", walked, [](auto &s) { s.epoch = 21 * 8; }, 1},
      {"more rooms than frames", walked, [](auto &s) { s.epoch = 22 * 8; }, 0},
      {"no room counted", walked, [](auto &s) { s.epoch = 0; }, 0},
      {"the ordinal at 2^64-1", walked, [](auto &s) { s.ordinal = most; }, 0},
      {"the ordinal the last 32-bit frame", walked, [](auto &s) { s.ordinal = 0xFFFFFFFF; }, 0},
      {"the ordinal the one before", walked, [](auto &s) { s.ordinal = 0xFFFFFFFE; }, 1},
      {"the area kind changed", walked, [](auto &s) { s.domain = 1; }, 0},
      {"the epoch's area kind changed", walked, [](auto &s) { s.epoch = 9; }, 0},
      {"both changed alike", walked,
       [](auto &s) {
         s.epoch = 9;
         s.domain = 1;
       },
       1},
      {"an epoch of no area kind", walked, [](auto &s) { s.epoch = 15; }, 0},
      {"a restart a frame", walked, [](auto &s) { s.restarts = 20; }, 1},
      {"more restarts than frames", walked, [](auto &s) { s.restarts = 21; }, 0},
      {"the restarts at 2^64-1", walked, [](auto &s) { s.restarts = most; }, 0},
      {"desynchronised", walked, [](auto &s) { kestrin_e11_desync(&s, &s, 2); }, 1},
      {"desynchronised, the area kind changed", walked,
       [](auto &s) {
         kestrin_e11_desync(&s, &s, 2);
         s.domain = 3;
       },
       0},
      {"fresh", fresh, [](auto &) {}, 1},
      {"fresh, the epoch at 2^64-1", fresh, [](auto &s) { s.epoch = most; }, 0},
      {"fresh, the ordinal at 2^64-1", fresh, [](auto &s) { s.ordinal = most; }, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    kestrin_e11_state s = row.from;
    row.edit(s);
    EXPECT_EQ(kestrin_enhanced_observer_can_resume(&s), row.resumes);
  }
  EXPECT_EQ(kestrin_enhanced_observer_can_resume(nullptr), 0);
}

TEST(WorldBoundsTest, FromRoomAndExtendToSeaAsPlainFunctions) {
  struct bounds_case {
    const char *what;
    kestrin_enhanced_world_rect room;
    kestrin_enhanced_world_rooms rooms;
    int32_t width, neighbours;
    kestrin_enhanced_world_rect expected;
  };
  const bounds_case cases[] = {
      {"large room, band 256", {480, 176, 240, 176}, {}, 256, 1, {472, 176, 256, 176}},
      {"large room, band 480", {480, 176, 240, 176}, {}, 480, 1, {360, 176, 480, 176}},
      {"large room, left and right", {480, 176, 240, 176}, {.connected = 2 | 8}, 256, 1, {240, 176, 720, 176}},
      {"large room, up and down", {480, 176, 240, 176}, {.connected = 1 | 4}, 256, 1, {472, 0, 256, 528}},
      {"interior, band 320 to the right", {800, 384, 160, 128}, {.connected = 2}, 320, 1, {720, 384, 400, 128}},
      {"interior narrower than the room", {160, 0, 160, 128}, {}, 150, 1, {165, 0, 150, 128}},
      {"overworld, whole map",
       {160, 128, 160, 128},
       {.map_width = 14, .map_height = 12, .map_x = 2},
       256,
       0,
       {320, 0, 12 * 160, 12 * 128}},
      {"overworld, offset past the map",
       {0, 0, 160, 128},
       {.map_width = 4, .map_height = 0, .map_x = 5, .map_y = 3},
       256,
       0,
       {0, 384, 4 * 160, 13 * 128}},
  };
  for (const bounds_case &c : cases) {
    kestrin_enhanced_world_rect r = c.room;
    kestrin_enhanced_world_from_room(&r, &c.rooms, c.width, c.neighbours);
    EXPECT_EQ(r.x, c.expected.x) << c.what;
    EXPECT_EQ(r.y, c.expected.y) << c.what;
    EXPECT_EQ(r.width, c.expected.width) << c.what;
    EXPECT_EQ(r.height, c.expected.height) << c.what;
  }
  const kestrin_enhanced_world_rooms sea{.open_water = {1, 2, 6, 3}};
  kestrin_enhanced_world_rect r{160, 256, 160, 128};
  EXPECT_EQ(kestrin_enhanced_world_extend_to_sea(&r, &sea, 256), 0);
  EXPECT_EQ(r.x, 160);
  EXPECT_EQ(r.width, 160);
  EXPECT_EQ(kestrin_enhanced_world_extend_to_sea(&r, &sea, 320), 1);
  EXPECT_EQ(r.x, 160);
  EXPECT_EQ(r.y, 256);
  EXPECT_EQ(r.width, 960);
  EXPECT_EQ(r.height, 384);
}

}  // namespace
}  // namespace observation_test
