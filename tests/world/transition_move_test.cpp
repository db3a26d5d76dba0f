// Link's move in a crossing: the game's swim steering, its walk and standing frames and swim velocities read
// from a hand-made image, the scroll's rest, and the move's steps on hand-made grids.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "world/room_transition.h"
#include "world/on_foot_snapshot.h"

namespace transition_move_test {
namespace {

using namespace kestrin::world;
using Snapshot = kestrin_transition_snapshot;
using Action = kestrin_transition_action;
using Stroke = kestrin_transition_stroke;

// A four-bank image; put() writes at a bank's CPU address.
struct Image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
  void put(uint32_t bank, uint16_t address, std::initializer_list<uint8_t> values) {
    size_t at = bank * 0x4000u + (address - 0x4000u);
    for (uint8_t v : values) bytes[at++] = v;
  }
  void word(uint32_t bank, uint16_t address, uint16_t value) {
    put(bank, address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
  }
};

TEST(TransitionSteering, SwimTurnOneTick) {
  struct Case {
    uint8_t angle, target, speed, timer, period;
    uint8_t angle_after, speed_after, timer_after;
  };
  // clang-format off
  const Case cases[] = {
      {0xFF, 8, 10, 0, 1,     8, 10, 0},     // no angle: takes the target at once
      {8, 0xFF, 10, 0, 1,     8, 5, 0},      // no target: slows by 5
      {8, 0xFF, 5, 0, 1,      0xFF, 0, 18},  // down to 0: the stroke stops
      {8, 8, 10, 0, 1,        8, 15, 0},     // g 4: snaps to the target, speeds up
      {8, 6, 10, 0, 1,        7, 15, 0},     // g 2: turns by -1, speeds up
      {8, 12, 10, 0, 1,       9, 15, 0},     // g 8: turns by +1
      {8, 16, 10, 0, 1,       9, 10, 0},     // g 12: turns by +1, speed kept
      {8, 0, 10, 0, 1,        7, 10, 0},     // g 28: turns by -1
      {8, 20, 10, 0, 1,       9, 5, 0},      // g 16: behind, +1 and slower
      {8, 24, 10, 0, 1,       8, 5, 0},      // g 20: behind, snaps to the target's opposite (8)
      {8, 28, 10, 0, 1,       7, 5, 0},      // g 24: behind, -1
      {8, 12, 10, 0, 3,       8, 10, 1},     // the timer below the period: nothing but the count
      {8, 12, 40, 2, 3,       9, 40, 0},     // at the period: the turn, the speed capped at the maximum
  };
  // clang-format on
  for (const Case &c : cases) {
    Stroke st{c.angle, c.speed, 40, c.timer, c.period, 0, 0, 0, 0};
    swim_turn(&st, c.target);
    EXPECT_EQ(st.angle, c.angle_after) << int{c.angle} << " to " << int{c.target};
    EXPECT_EQ(st.speed, c.speed_after) << int{c.angle} << " to " << int{c.target};
    EXPECT_EQ(st.timer, c.timer_after) << int{c.angle} << " to " << int{c.target};
  }
}

TEST(TransitionSteering, SwimStepUnderWater) {
  struct Case {
    const char *what;
    uint8_t pressed, busy, counter, angle, speed, timer, period;
    uint8_t counter_after, angle_after, speed_after, max_after;
  };
  // clang-format off
  const Case cases[] = {
      {"a direction pressed",  0x10, 0, 0,    8, 20, 0, 1,       4, 8, 25, 45},
      {"pressed while busy",   0x10, 1, 2,    8, 20, 0, 1,       1, 8, 25, 45},
      {"counting down",        0,    0, 3,    8, 20, 0, 1,       2, 8, 25, 45},
      {"the period not yet",   0,    0, 3,    8, 20, 0, 30,      2, 8, 20, 45},
      {"coasting to period",   0,    0, 0,    8, 20, 5, 6,       0xFF, 8, 15, 45},
      {"coasting before",      0,    0, 0,    8, 20, 1, 6,       0xFF, 8, 20, 45},
      {"coasting to a stop",   0,    0, 0,    8, 10, 5, 6,       0xFF, 0xFF, 0, 45},
      {"stopped stays",        0,    0, 0,    0xFF, 0, 5, 6,     0xFF, 0xFF, 0, 45},
  };
  // clang-format on
  for (const Case &c : cases) {
    Stroke st{c.angle, c.speed, 45, c.timer, c.period, 0, 0, c.counter, 1};
    const kestrin_transition_swim_inputs in{8, 0x10, c.pressed, 1, 0, 0, c.busy};
    kestrin_room_transition_swim_step(&st, &in);
    EXPECT_EQ(st.counter, c.counter_after) << c.what;
    EXPECT_EQ(st.angle, c.angle_after) << c.what;
    EXPECT_EQ(st.speed, c.speed_after) << c.what;
    EXPECT_EQ(st.max, c.max_after) << c.what;
  }
  // Fast swimming raises the maximum; the held angle decides the facing.
  Stroke st{0xFF, 0, 0, 0, 1, 0, 0, 0xFF, 0};
  const kestrin_transition_swim_inputs fast{16, 0, 0, 1, 1, 0, 0};
  kestrin_room_transition_swim_step(&st, &fast);
  EXPECT_EQ(st.max, 55);
  EXPECT_EQ(st.facing, 2);
  kestrin_room_transition_swim_step(nullptr, &fast);
  kestrin_room_transition_swim_step(&st, nullptr);
}

TEST(TransitionSteering, SwimStepOnTheSurface) {
  struct Case {
    const char *what;
    uint8_t pressed, held_angle, phase, phase_counter, max, speed;
    uint8_t phase_after, counter_after, max_after, speed_after, period_after;
  };
  // clang-format off
  const Case cases[] = {
      {"a stroke starts",     1, 0xFF, 0, 0,  20, 0,     1, 12, 25, 20, 1},
      {"no press",            0, 0xFF, 0, 0,  30, 10,    0, 0, 20, 5, 1},
      {"phase 1 counts",      0, 0xFF, 1, 9,  25, 10,    1, 8, 30, 15, 1},
      {"phase 1 ends",        0, 0xFF, 1, 2,  25, 10,    2, 12, 25, 15, 1},
      {"phase 2 counts",      0, 0xFF, 2, 5,  30, 10,    2, 4, 25, 15, 1},
      {"phase 2 ends",        0, 0xFF, 2, 2,  30, 10,    0, 1, 20, 20, 3},
  };
  // clang-format on
  for (const Case &c : cases) {
    Stroke st{8, c.speed, c.max, 0, 1, c.phase, c.phase_counter, 0, 1};
    const kestrin_transition_swim_inputs in{c.held_angle, 0, c.pressed, 0, 0, 0, 0};
    kestrin_room_transition_swim_step(&st, &in);
    EXPECT_EQ(st.phase, c.phase_after) << c.what;
    EXPECT_EQ(st.phase_counter, c.counter_after) << c.what;
    EXPECT_EQ(st.max, c.max_after) << c.what;
    EXPECT_EQ(st.speed, c.speed_after) << c.what;
    EXPECT_EQ(st.period, c.period_after) << c.what;
  }
  // Without an angle a stroke takes the facing's angle.
  Stroke st{0xFF, 0, 20, 0, 1, 0, 0, 0, 3};
  const kestrin_transition_swim_inputs press{0xFF, 0, 1, 0, 0, 0, 0};
  kestrin_room_transition_swim_step(&st, &press);
  EXPECT_EQ(st.angle, 24);
  // A maximum that reaches 128 becomes 0.
  Stroke high{8, 10, 126, 0, 1, 1, 9, 0, 1};
  const kestrin_transition_swim_inputs none{0xFF, 0, 0, 0, 0, 0, 0};
  kestrin_room_transition_swim_step(&high, &none);
  EXPECT_EQ(high.max, 0);
}

TEST(TransitionFrames, NextWalkFrame) {
  Image image;
  image.put(1, 0x5000, {6, 0x11, 0x22});  // duration 6, extra 0x11, frame 0x22
  image.put(1, 0x5003, {0xFF, 0xFC});     // jump back 3 bytes to 0x5003 - 3
  image.put(1, 0x5010, {0, 1, 2});        // duration 0
  image.put(1, 0x5020, {0xFF, 0xFF});     // a jump onto itself reads 0xFF again
  struct Case {
    uint8_t counter;
    uint16_t pointer;
    int result;
    uint8_t counter_after, frame, extra;
    uint16_t pointer_after;
  };
  const Case cases[] = {
      {5, 0x6000, 1, 4, 0x77, 0x66, 0x6000},  // counted down, the rest kept
      {1, 0x5000, 1, 6, 0x22, 0x11, 0x5003},
      {0, 0x5003, 1, 6, 0x22, 0x11, 0x5003},
      {1, 0x5010, 0, 0, 0, 0, 0},
      {1, 0x5020, 0, 0, 0, 0, 0},
      {1, 0x7FFD, 0, 0, 0, 0, 0},
      {1, 0x3000, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Snapshot s{};
    s.rom_addresses[0][0] = 1;
    s.link_animation_counter = c.counter;
    s.link_animation_frame = 0x77;
    s.link_animation_extra = 0x66;
    s.scroll_word = c.pointer;
    Action a{};
    EXPECT_EQ(kestrin_room_transition_next_walk_frame(image.bytes.data(), image.bytes.size(), &s, &a), c.result)
        << std::hex << c.pointer;
    EXPECT_EQ(a.set_scroll, c.result);
    EXPECT_EQ(a.scroll_bytes[0], c.counter_after) << std::hex << c.pointer;
    EXPECT_EQ(a.scroll_bytes[1], c.frame) << std::hex << c.pointer;
    EXPECT_EQ(a.scroll_bytes[2], c.extra) << std::hex << c.pointer;
    EXPECT_EQ(a.scroll_pointer, c.pointer_after) << std::hex << c.pointer;
  }
  Snapshot absent{};
  absent.rom_addresses[0][0] = 0xFF;
  absent.link_animation_counter = 5;
  Action a{};
  EXPECT_EQ(kestrin_room_transition_next_walk_frame(image.bytes.data(), image.bytes.size(), &absent, &a), 0);
}

TEST(TransitionFrames, StandingFrame) {
  Image image;
  image.word(2, 0x4000, 0x4100);  // link_id 0's list
  image.word(2, 0x4002, 0x7FF0);  // link_id 1's list lies too high
  image.word(2, 0x4120, 0x4200);  // the standing animation, 32 bytes into the list
  image.put(2, 0x4200, {9, 0x01, 0x40});
  Snapshot s{};
  s.rom_addresses[0][0] = 2;
  s.rom_addresses[0][1] = 0x4000;
  Action a{};
  ASSERT_EQ(kestrin_room_transition_standing_frame(image.bytes.data(), image.bytes.size(), &s, &a), 1);
  EXPECT_EQ(a.scroll_bytes[0], 9);
  EXPECT_EQ(a.scroll_bytes[1], 0x40);
  EXPECT_EQ(a.scroll_bytes[2], 0x01);
  EXPECT_EQ(a.scroll_pointer, 0x4203);
  s.input_10 = 1;
  EXPECT_EQ(kestrin_room_transition_standing_frame(image.bytes.data(), image.bytes.size(), &s, &a), 0);
  s.input_10 = 0;
  image.put(2, 0x4200, {0xFF, 0x01, 0x40});  // no jumps in a standing animation
  EXPECT_EQ(kestrin_room_transition_standing_frame(image.bytes.data(), image.bytes.size(), &s, &a), 0);
  EXPECT_EQ(kestrin_room_transition_standing_frame(image.bytes.data(), 0x8000, &s, &a), 0);  // past the image
}

TEST(TransitionFrames, MachineRestBranches) {
  struct Case {
    int direction, state, axis, phase, counter, fine, taken, rest;
  };
  // clang-format off
  const Case cases[] = {
      {1, 5, 2, 3, 9, 0, 1, 0},            // past phase 2
      {1, 5, 2, 2, 9, 0, 1, 96 * 10},      // phase 2 taken over
      {1, 5, 2, 2, 9, 0, 0, 96 * 20},      // phase 2 native, fine 0
      {1, 5, 2, 2, 9, 3, 0, 96 * 19},      // phase 2 native, mid-tile
      {2, 5, 1, 1, 7, 0, 1, 128 * 7},      // phases 0 and 1
      {2, 5, 1, 0, 7, 0, 0, 128 * 14},
      {1, 5, 1, 0, 7, 0, 1, 1920},         // another axis: the whole scroll
      {3, 4, 0, 0, 0, 0, 0, 3840},
      {0, 3, 0, 0, 0, 0, 1, 2048},
      {4, 5, 2, 0, 0, 0, 1, 0},            // no direction
  };
  // clang-format on
  for (const Case &c : cases) {
    Snapshot s{};
    s.direction = static_cast<uint8_t>(c.direction);
    s.transition_state = static_cast<uint8_t>(c.state);
    s.transition_substate = static_cast<uint8_t>(c.axis);
    s.input_6 = static_cast<uint8_t>(c.phase);
    s.input_7 = static_cast<uint8_t>(c.counter);
    s.view_x = static_cast<uint16_t>(c.fine);
    s.view_y = static_cast<uint16_t>(c.fine);
    EXPECT_EQ(kestrin_room_transition_machine_rest(&s, c.taken), c.rest)
        << c.direction << " state " << c.state << " phase " << c.phase;
  }
  EXPECT_EQ(kestrin_room_transition_machine_rest(nullptr, 1), 0);
}

TEST(TransitionFrames, SwimVelocityAndItsBounds) {
  Image image;
  kestrin_data_tables tables{};
  tables.entries[kestrin_data_swim_velocities] = {3, 0x4100};
  // speed 2, angle 3: y at 0x4100 + 32 + 6 - 80, x 16 bytes on.
  image.word(3, 0x4100 + 32 + 6 - 80, 0xFF80);
  image.word(3, 0x4100 + 32 + 6 - 64, 0x0040);
  int16_t vy = 1, vx = 1;
  ASSERT_EQ(kestrin_room_transition_swim_velocity(image.bytes.data(), image.bytes.size(), &tables, 2, 3, &vy, &vx), 1);
  EXPECT_EQ(vy, -128);
  EXPECT_EQ(vx, 64);
  EXPECT_EQ(kestrin_room_transition_swim_velocity(image.bytes.data(), image.bytes.size(), &tables, 0, 3, &vy, &vx), 1);
  EXPECT_EQ(vy, 0);
  EXPECT_EQ(vx, 0);
  EXPECT_EQ(kestrin_room_transition_swim_velocity(image.bytes.data(), image.bytes.size(), &tables, 2, 0xFF, &vy, &vx),
            1);
  struct Case {
    uint32_t bank, address;
    uint8_t speed, angle;
    int result;
  };
  const Case cases[] = {
      {3, 0x4000, 5, 0, 1},   // 0x4050: the first readable entry
      {3, 0x4000, 4, 7, 0},   // 0x404E: below the window
      {3, 0x7F00, 15, 7, 1},  // 0x7FFE: both words still inside the bank
      {3, 0x8000, 5, 0, 0},   // beyond 0x804F
      {0, 0x4100, 2, 3, 0},   // no table
      {9, 0x4100, 2, 3, 0},   // a bank past the image
  };
  for (const Case &c : cases) {
    tables.entries[kestrin_data_swim_velocities] = {c.bank, c.address};
    const int result = kestrin_room_transition_swim_velocity(image.bytes.data(), image.bytes.size(), &tables, c.speed,
                                                             c.angle, &vy, &vx);
    EXPECT_EQ(result, c.result) << c.bank << " " << std::hex << c.address;
  }
  EXPECT_EQ(kestrin_room_transition_swim_velocity(image.bytes.data(), image.bytes.size(), nullptr, 2, 3, &vy, &vx), 0);
}

TEST(TransitionFrames, StepSpeeds) {
  Snapshot s{};
  EXPECT_EQ(kestrin_room_transition_step(&s), 256);
  s.swim_mode = 3;
  s.link_speed = 12;
  EXPECT_EQ(kestrin_room_transition_step(&s), 64);
  s.link_speed = 0;
  EXPECT_EQ(kestrin_room_transition_step(&s), 0);
  s.swim_mode = 0;
  s.link_flags = 0x40;  // under water
  s.link_speed = 40;
  EXPECT_EQ(kestrin_room_transition_step(&s), 256);
  EXPECT_EQ(kestrin_room_transition_step(nullptr), 0);
}

// ---- The move on hand-made grids

Snapshot crossing_right() {
  Snapshot s = on_foot_snapshot(5, 8);
  s.transition_substate = 2;
  s.direction = 1;
  s.link_x = 0x9C00;
  s.link_y = 0x4000;
  s.bound_x = 0x90;
  s.bound_y = 0x70;
  s.input_6 = 1;
  s.input_7 = 15;
  s.rom_addresses[0][0] = 0xFF;
  return s;
}

struct Move {
  std::unique_ptr<kestrin_room_transition> t = std::make_unique<kestrin_room_transition>();
  std::array<uint8_t, 176> grid{};
  Move() {
    t->direction = 1;
    t->start_along = 0x9C00;
    t->start_across = 0x4000;
    t->across_direction = -1;
    t->step = 256;
    t->taken_over = 1;
  }
  Action move(const Snapshot &s, int scrolled) {
    Action a{};
    move_link(t.get(), &s, &a, scrolled);
    return a;
  }
};

TEST(TransitionMove, OnFootAfterTheTakeOverOneSixtyAlongPerScrolledFrame) {
  Move m;
  Snapshot s = crossing_right();
  EXPECT_EQ(m.move(s, 1).dx, 160);
  EXPECT_EQ(m.move(s, 0).dx, 256);
  EXPECT_EQ(m.t->counters.counts[kestrin_transition_moved_frames], 2u);
  // Leftward and vertical crossings take the game's share in their own sign.
  m.t->direction = 3;
  s.direction = 3;
  EXPECT_EQ(m.move(s, 1).dx, -160);
  m.t->direction = 2;
  s.direction = 2;
  s.transition_substate = 1;
  const Action down = m.move(s, 1);
  EXPECT_EQ(down.dy, 128);
  EXPECT_EQ(down.dx, 0);
}

TEST(TransitionMove, SpeedsOfEachMode) {
  struct Case {
    const char *what;
    int steps, diagonal, swim_mode;
    uint8_t held, angle, speed;
    int32_t along, across, side, back;
  };
  // clang-format off
  const Case cases[] = {
      {"foot",                    0, 0, 0, 0xFF, 0xFF, 0,    256, 0, -1, 0},
      {"foot k 4, no diagonal",   0, 0, 0, 12,   0xFF, 0,    256, 0, -1, 0},
      {"foot k 4, diagonal",      0, 1, 0, 12,   0xFF, 0,    181, 181, 2, 0},
      {"foot k 28, diagonal",     0, 1, 0, 4,    0xFF, 0,    181, 181, 0, 0},
      {"steps, nothing held",     1, 0, 0, 0xFF, 0xFF, 0,    0, 0, -1, 0},
      {"steps along",             1, 0, 0, 8,    0xFF, 0,    256, 0, -1, 0},
      {"steps k 4",               1, 0, 0, 12,   0xFF, 0,    181, 0, -1, 0},
      {"steps back",              1, 1, 0, 24,   0xFF, 0,    0, 0, -1, 256},
      {"steps back 45",           1, 1, 0, 20,   0xFF, 0,    0, 181, 2, 181},
      {"steps across, diagonal",  1, 1, 0, 16,   0xFF, 0,    0, 256, 2, 0},
      {"steps across, plain",     1, 0, 0, 16,   0xFF, 0,    0, 0, -1, 0},
      {"swimming straight",       0, 1, 3, 0xFF, 8,    12,   64, 0, -1, 0},
      {"swimming k 4",            0, 1, 3, 0xFF, 12,   40,   181, 181, 2, 0},
      {"swimming k 2",            0, 1, 3, 0xFF, 10,   40,   237, 98, 2, 0},
      {"swimming k 4 plain",      0, 0, 3, 0xFF, 12,   40,   256, 0, -1, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    Move m;
    m.t->steps = c.steps;
    m.t->diagonal = c.diagonal;
    Snapshot s = crossing_right();
    s.input_32 = c.held;
    s.link_angle = c.angle;
    s.swim_mode = static_cast<uint8_t>(c.swim_mode);
    s.link_speed = c.speed;
    crossing_move mv{};
    mv.mode = move_mode(m.t.get(), &s);
    move_speeds(m.t.get(), &s, &mv);
    EXPECT_EQ(mv.speed, c.along) << c.what;
    EXPECT_EQ(mv.across_speed, c.across) << c.what;
    EXPECT_EQ(mv.side, c.side) << c.what;
    EXPECT_EQ(mv.back, c.back) << c.what;
  }
}

TEST(TransitionMove, HeldAtFourtyFiveDegreesWithoutDiagonalMovesOnlyAlong) {
  Move m;
  Snapshot s = crossing_right();
  s.input_32 = 12;  // k 4
  const Action a = m.move(s, 0);
  EXPECT_EQ(a.dx, 256);
  EXPECT_EQ(a.dy, 0);
  EXPECT_EQ(a.shift_sprites, 0);
}

TEST(TransitionMove, AlongZeroWithAMoveAcross) {
  Move m;
  m.t->steps = 1;
  m.t->line = 1;  // no pacing: Link holds his place along
  m.t->diagonal = 1;
  m.t->across_owed = 500;
  Snapshot s = crossing_right();
  s.input_32 = 16;  // straight down, across a rightward crossing
  s.room_tiles_b = m.grid.data();
  s.room_tiles_a = m.grid.data();
  const Action a = m.move(s, 0);
  EXPECT_EQ(a.dx, 0);
  EXPECT_EQ(a.dy, 256);  // paid at its own speed, within the cap on foot
  EXPECT_EQ(a.shift_sprites, 1);
  EXPECT_EQ(m.t->across_owed, 0);
  EXPECT_EQ(m.t->across_direction, 2);
  EXPECT_EQ(m.t->counters.counts[kestrin_transition_carried_frames], 1u);
}

TEST(TransitionMove, AWallAheadHoldsLinkBack) {
  Move m;
  m.t->steps = 1;
  m.t->prediction_state = 3;
  m.t->taken_over = 0;
  Snapshot s = crossing_right();
  s.input_32 = 8;
  s.transition_state = 4;  // before the scroll: the game will still move Link 15 pixels
  s.link_x = 0xA800;       // Link already 12 pixels on
  m.grid.fill(0x0F);
  s.room_tiles_b = m.grid.data();
  EXPECT_EQ(m.move(s, 0).dx, 0);
  EXPECT_EQ(m.t->counters.counts[kestrin_transition_held_back], 1u);
  m.grid.fill(0);
  EXPECT_EQ(m.move(s, 0).dx, 256);
}

TEST(TransitionMove, AWalkBackBlockedAtTheLine) {
  struct Case {
    uint8_t wall;
    uint32_t passed, blocked;
    int16_t dx;
  };
  // Link stands half a pixel past the line (x 160.5 in the room left's coordinates) and walks back at 256: a
  // clear room left lets him on; a wall there (its left wall points) holds him at the line.
  const Case cases[] = {{0x00, 1, 0, -256}, {0x0F, 0, 1, -128}};
  Image image;
  image.word(1, 0x4000, 0x4100);  // group 0's special rooms: none
  for (const Case &c : cases) {
    Move m;
    m.t->steps = 1;
    m.t->line = 1;
    m.t->left_known = 1;
    m.t->rom = image.bytes.data();
    m.t->rom_size = image.bytes.size();
    std::fill(std::begin(m.t->left_collisions), std::end(m.t->left_collisions), c.wall);
    Snapshot s = crossing_right();
    s.input_32 = 24;
    s.link_x = 0xA080;
    s.rom_addresses[1][0] = 1;
    s.rom_addresses[1][1] = 0x4000;
    const Action a = m.move(s, 0);
    EXPECT_EQ(a.dx, c.dx) << int{c.wall};
    EXPECT_EQ(m.t->counters.counts[kestrin_transition_back_clear_passed], c.passed);
    EXPECT_EQ(m.t->counters.counts[kestrin_transition_back_blocked], c.blocked);
    EXPECT_EQ(m.t->counters.counts[kestrin_transition_turn_back_frames], 1u);
    EXPECT_EQ(m.t->counters.counts[kestrin_transition_turn_back_limited], c.blocked);
  }
  // A special room (the table unreadable counts as one) keeps the walk back at the line without asking.
  Move m;
  m.t->steps = 1;
  m.t->line = 1;
  m.t->left_known = 1;
  Snapshot s = crossing_right();
  s.input_32 = 24;
  s.link_x = 0xA080;
  EXPECT_EQ(m.move(s, 0).dx, -128);
  EXPECT_EQ(m.t->counters.counts[kestrin_transition_back_blocked], 0u);
}

}  // namespace

namespace {

TEST(TransitionSteps, Continuity) {
  struct Case {
    const char *what;
    int tracking, resumed;
    uint32_t last_frame, frame, skipped;
    int16_t last_scroll;
    uint16_t scroll;
    uint8_t state, axis, step;
    int afresh, scrolled, taken_over;
  };
  // clang-format off
  const Case cases[] = {
      {"first call",              0, 0, 0, 5, 0,   0, 8,  5, 2, 4, 1, 0, 0},
      {"next frame, 8 pixels",    1, 0, 4, 5, 0,   0, 8,  5, 2, 8, 0, 1, 1},
      {"next frame, 4 back",      1, 0, 4, 5, 0,   8, 4,  5, 2, 4, 0, 1, 1},
      {"next frame, 6 pixels",    1, 0, 4, 5, 0,   0, 6,  5, 2, 4, 0, 0, 1},
      {"skipped vblanks counted", 1, 0, 2, 5, 2,   0, 8,  5, 2, 8, 0, 1, 1},
      {"a gap",                   1, 0, 3, 5, 0,   0, 8,  5, 2, 4, 1, 0, 0},
      {"a gap, step already 8",   1, 0, 3, 5, 0,   0, 8,  5, 2, 8, 1, 0, 1},
      {"a gap, another axis",     1, 0, 3, 5, 0,   0, 8,  5, 1, 8, 1, 0, 0},
      {"a gap in state 4",        1, 0, 3, 5, 0,   0, 8,  4, 2, 8, 1, 0, 0},
      {"resumed after a load",    1, 1, 90, 5, 0,  0, 8,  5, 2, 8, 0, 1, 1},
      {"wrapping scroll",         1, 0, 4, 5, 0,   -4, 4, 5, 2, 8, 0, 1, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    kestrin_room_transition t{};
    t.tracking = c.tracking;
    t.resumed = c.resumed;
    t.last_frame = c.last_frame;
    t.last_scroll = c.last_scroll;
    t.taken_over = 1;
    Snapshot s{};
    s.direction = 1;
    s.frame = c.frame;
    s.skipped_vblanks = c.skipped;
    s.view_x = c.scroll;
    s.transition_state = c.state;
    s.transition_substate = c.axis;
    s.speed = c.step;
    int scrolled = -1;
    EXPECT_EQ(continuity(&t, &s, &scrolled), c.afresh) << c.what;
    EXPECT_EQ(scrolled, c.scrolled) << c.what;
    EXPECT_EQ(t.taken_over, c.taken_over) << c.what;
    EXPECT_EQ(t.tracking, 1);
    EXPECT_EQ(t.resumed, 0);
    EXPECT_EQ(t.last_frame, c.frame);
    EXPECT_EQ(t.last_scroll, static_cast<int16_t>(c.scroll));
  }
}

TEST(TransitionSteps, GameShareAndCredit) {
  struct Case {
    const char *what;
    int mode, scrolled, correct, error_x, credit;
    int32_t speed;
    int32_t along;
    int credit_after;
  };
  // clang-format off
  const Case cases[] = {
      {"not scrolled",                  move_on_foot, 0, 0, 0, 0, 256, 256, 0},
      {"scrolled",                      move_on_foot, 1, 0, 0, 0, 256, 160, 0},
      {"start error instead",           move_on_foot, 1, 1, 100, 0, 256, 156, 0},
      {"swimming error kept as credit", move_swimming, 0, 1, 100, 0, 192, 92, 100},
      {"credit paid back",              move_swimming, 0, 0, 0, 300, 192, 352, 140},
      {"credit paid in full",           move_swimming, 0, 0, 0, 50, 192, 242, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    kestrin_room_transition t{};
    t.direction = 1;
    t.correct_start = c.correct;
    t.error_x = c.error_x;
    t.step_credit = c.credit;
    Snapshot s{};
    crossing_move m{};
    m.mode = c.mode;
    m.horizontal = 1;
    m.sign = 1;
    m.share = 96;
    m.scrolled = c.scrolled;
    m.speed = c.speed;
    game_share(&t, &s, &m);
    EXPECT_EQ(m.along, c.along) << c.what;
    EXPECT_EQ(t.step_credit, c.credit_after) << c.what;
  }
}

TEST(TransitionSteps, PacedWalkCoversTheGamesDistance) {
  struct Case {
    const char *what;
    int scrolled, state, phase, walked, rest, look;
    int32_t along;
  };
  // Steps on, nothing held: Link covers the 3840 of a horizontal crossing by the scroll's end.
  // clang-format off
  const Case cases[] = {
      {"before the scroll",         0, 4, 0, 0,    1920, 0, 148},   // n = 20 + 4 + 2: 3840 / 26 rounded up
      {"scrolled, phase 1",         1, 5, 1, 1000, 960,  0, 114},   // n = 11 + 3: 2936 / 14 less the share
      {"phase 3",                   0, 5, 3, 3000, 0,    0, 256},   // 840 over 3 frames, at most the step
      {"nothing left",              0, 5, 3, 3840, 0,    0, 0},
      {"the look-ahead takes one",  0, 5, 5, 3700, 0,    1, 140},
  };
  // clang-format on
  for (const Case &c : cases) {
    kestrin_room_transition t{};
    t.direction = 1;
    t.steps = 1;
    t.step = 256;
    t.taken_over = 1;
    t.look_ahead = c.look;
    Snapshot s{};
    s.direction = 1;
    s.transition_state = static_cast<uint8_t>(c.state);
    s.transition_substate = 2;
    s.input_6 = static_cast<uint8_t>(c.phase);
    crossing_move m{};
    m.mode = move_on_foot;
    m.horizontal = 1;
    m.sign = 1;
    m.share = 96;
    m.total = 3840;
    m.scrolled = c.scrolled;
    m.walked = c.walked;
    m.remaining = 3840 - c.walked;
    m.rest = c.rest;
    paced_walk(&t, &s, &m);
    EXPECT_EQ(m.along, c.along) << c.what;
    EXPECT_EQ(t.counters.counts[kestrin_transition_paced_frames], 1u) << c.what;
  }
}

TEST(TransitionSteps, ScrollEndCatchUpWhileSwimming) {
  struct Case {
    int mode, phase, taken, remaining, rest;
    int32_t along, along_after;
  };
  // clang-format off
  const Case cases[] = {
      {move_swimming, 2, 1, 500, 192, 64, 154},    // 2 frames left: 180 uncovered, shared
      {move_swimming, 2, 1, 300, 192, 64, 64},     // covered already
      {move_swimming, 2, 1, 1000, 192, 64, 352},   // 680 uncovered: capped
      {move_swimming, 1, 1, 1000, 192, 64, 64},    // only in phase 2
      {move_swimming, 2, 0, 1000, 192, 64, 64},    // only when taken over
      {move_on_foot, 2, 1, 1000, 192, 64, 64},     // not on foot
  };
  // clang-format on
  for (const Case &c : cases) {
    kestrin_room_transition t{};
    t.direction = 1;
    t.taken_over = c.taken;
    Snapshot s{};
    s.direction = 1;
    s.transition_state = 5;
    s.transition_substate = 2;
    s.input_6 = static_cast<uint8_t>(c.phase);
    crossing_move m{};
    m.mode = c.mode;
    m.share = 96;
    m.remaining = c.remaining;
    m.rest = c.rest;
    m.along = c.along;
    scroll_end_catch_up(&t, &s, &m);
    EXPECT_EQ(m.along, c.along_after) << c.remaining << " " << c.phase;
  }
}

TEST(TransitionSteps, LineWalkPixelByPixel) {
  struct Case {
    const char *what;
    int wall_column;
    uint16_t link_x;
    int32_t along, along_after;
    uint32_t wall, target;
  };
  // Crossing right from x 0x9C (start), the edge bound 0x90: the target pixel is 0x90 + 15 = 159.
  // clang-format off
  const Case cases[] = {
      {"free, short of the target",  -1, 0x9800, 256, 256, 0, 0},
      {"cut at the target",          -1, 0x9E00, 512, 256, 0, 1},
      {"a wall in the entered room",  0, 0x9E00, 512, 0, 1, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    kestrin_room_transition t{};
    t.direction = 1;
    t.steps = 1;
    t.line = 1;
    t.start_along = 0x9C00;
    std::array<uint8_t, 176> grid{};
    if (c.wall_column >= 0) grid[64 + c.wall_column] = 0x0F;
    Snapshot s{};
    s.direction = 1;
    s.bound_x = 0x90;
    s.link_x = c.link_x;
    s.link_y = 0x4000;
    s.room_tiles_b = grid.data();
    crossing_move m{};
    m.mode = move_on_foot;
    m.horizontal = 1;
    m.sign = 1;
    m.along = c.along;
    line_walk(&t, &s, &m);
    EXPECT_EQ(m.along, c.along_after) << c.what;
    EXPECT_EQ(t.counters.counts[kestrin_transition_pixel_walk_wall], c.wall) << c.what;
    EXPECT_EQ(t.counters.counts[kestrin_transition_pixel_walk_target], c.target) << c.what;
  }
}

TEST(TransitionSteps, EdgePushBackWhileTransitionsAreDisabled) {
  struct Case {
    int beside_direction;
    uint16_t x, y;
    int side;
    int32_t across;
  };
  // A vertical crossing (down) with the room beside to the right (bound_x 0x90: the edge is x 149 + 255/256).
  const Case cases[] = {{1, 0x9700, 0x4000, 3, 256},
                        {1, 0x9680, 0x4000, 3, 0x81},
                        {1, 0x95FF, 0x4000, -1, 0},
                        {3, 0xFF80, 0x4000, 1, 128}};
  for (const Case &c : cases) {
    kestrin_room_transition t{};
    t.direction = 2;
    t.beside_known = 1;
    t.beside_direction = c.beside_direction;
    Snapshot s{};
    s.direction = 2;
    s.input_37 = 1;
    s.bound_x = 0x90;
    s.link_x = c.x;
    s.link_y = c.y;
    crossing_move m{};
    m.side = -1;
    edge_push_back(&t, &s, &m);
    EXPECT_EQ(m.side, c.side) << std::hex << c.x;
    EXPECT_EQ(m.across, c.across) << std::hex << c.x;
  }
}

}  // namespace

namespace {

TEST(TransitionSteps, SwimmingSideMovesStopAtTheEdgeOrGoIntoTheRoomBeside) {
  struct Case {
    const char *what;
    int beside;
    uint16_t x;
    int32_t across_speed, across;
    uint8_t beside_wall;
    uint32_t cut, cut_beside, into_beside;
  };
  // Crossing down under water, moving right: the room's edge is x 149 + 255/256 (bound_x 0x90).
  // clang-format off
  const Case cases[] = {
      {"inside the room",          0, 0x8000, 300, 300, 0, 0, 0, 0},
      {"cut at the edge",          0, 0x9500, 300, 255, 0, 1, 0, 0},
      {"into the room beside",     1, 0x9500, 300, 300, 0, 0, 0, 1},
      {"a wall in the room beside", 1, 0x9B00, 300, 0, 0x0F, 0, 0, 0},
      {"cut 32 pixels on",         1, 0xB5F0, 300, 15, 0, 0, 1, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    std::array<uint8_t, 176> grid{};
    kestrin_data_tables tables{};
    kestrin_room_transition t{};
    t.direction = 2;
    t.start_along = 0x7C00;
    t.across_direction = -1;
    t.line = 1;
    t.data_tables = &tables;
    t.beside_known = c.beside;
    t.beside_direction = 1;
    std::fill(std::begin(t.beside_collisions), std::end(t.beside_collisions), c.beside_wall);
    Snapshot s{};
    s.direction = 2;
    s.link_flags = 0x40;
    s.bound_x = 0x90;
    s.bound_y = 0x70;
    s.link_x = c.x;
    s.link_y = 0x7C00;
    s.room_tiles_b = grid.data();
    crossing_move m{};
    m.mode = move_in_water;
    m.sign = 1;
    m.share = 128;
    m.side = 1;
    m.across_speed = c.across_speed;
    move_across(&t, &s, &m);
    EXPECT_EQ(m.across, c.across) << c.what;
    EXPECT_EQ(t.counters.counts[kestrin_transition_along_paced], c.cut) << c.what;
    EXPECT_EQ(t.counters.counts[kestrin_transition_beside_limited], c.cut_beside) << c.what;
    EXPECT_EQ(t.counters.counts[kestrin_transition_beside_step], c.into_beside) << c.what;
  }
}

}  // namespace

namespace {

TEST(TransitionSteps, StrokeModeTestsPastTheLine) {
  struct Case {
    const char *what;
    bool grid, wall;
    int16_t dx;
    uint32_t held, untested;
  };
  const Case cases[] = {{"no grid: taken untested", false, false, 256, 0, 1},
                        {"a free grid", true, false, 256, 0, 0},
                        {"a new wall ahead", true, true, 0, 1, 0}};
  // The game's swim table: speed 10, angle 8 (right) moves one pixel right.
  Image image;
  kestrin_data_tables tables{};
  tables.entries[kestrin_data_swim_velocities] = {1, 0x4200};
  image.word(1, 0x4200 + 160 + 16 - 64, 0x0100);
  // Tile types (swimming judges them): collision set 0's list in bank 2 makes tile 0x30 water (type 19).
  image.word(2, 0x4000, 0x4010);
  image.put(2, 0x4010, {0x30, 19, 0x00});
  for (const Case &c : cases) {
    kestrin_room_transition t{};
    t.direction = 1;
    t.start_along = 0x9C00;
    t.line = 1;
    t.data_tables = &tables;
    t.rom = image.bytes.data();
    t.rom_size = image.bytes.size();
    std::array<uint8_t, 176> grid{}, layout{};
    layout.fill(0x30);
    if (c.wall) layout[64 + 1] = 0x31;  // dry ground: a wall to a swimmer
    Snapshot s = crossing_right();
    s.table_address_bank = 2;
    s.table_address = 0x4000;
    s.room_tiles_a = layout.data();
    s.swim_mode = 3;
    s.link_mode = 11;
    s.link_angle = 8;
    s.link_speed = 10;
    s.stroke_maximum = 20;
    s.stroke_period = 30;  // the stroke's period not reached: the steering leaves it as it is
    s.link_direction = 1;
    s.link_x = 0xAB00;  // x 171: the right wall points at the entered room's x 15, column 0
    s.room_tiles_b = c.grid ? grid.data() : nullptr;
    Action a{};
    move_link(&t, &s, &a, 0);
    EXPECT_EQ(a.set_swim, 1) << c.what;
    EXPECT_EQ(a.dx, c.dx) << c.what;
    EXPECT_EQ(t.counters.counts[kestrin_transition_swim_frames], 1u) << c.what;
    EXPECT_EQ(t.counters.counts[kestrin_transition_swim_held], c.held) << c.what;
    EXPECT_EQ(t.counters.counts[kestrin_transition_swim_untested], c.untested) << c.what;
  }
}

}  // namespace
}  // namespace transition_move_test
