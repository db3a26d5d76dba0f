// The continuous transition machine on scripted snapshots: a table of frames per scenario, the action and the
// counters checked field by field; the savestate chunk, the switches on a guest and the report line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "game/bytes.h"
#include "guest/guest.h"
#include "session/session.h"
#include "support/fake_core.h"
#include "support/synthetic_profile.h"
#include "world/predict_fixture.h"
#include "world/on_foot_snapshot.h"
#include "world/room_transition.h"

namespace transition_machine_test {
namespace {

using namespace kestrin::world;
using Snapshot = kestrin_transition_snapshot;
using Action = kestrin_transition_action;

// Link walking in normal play in group 0, every refusal rule passing once a transition runs.
Snapshot walking() {
  Snapshot s = on_foot_snapshot(2, 1);
  s.link_enabled = 1;
  // The stroke test counts on these bounds: its x of 0x92 lies past 0x90 and so stands at the
  // right edge, while 0x50 and 0x40 are well inside.
  s.bound_x = 0x90;
  s.bound_y = 0x70;
  s.room = 0x11;
  s.rom_addresses[0][0] = 1;  // an animation table bank (its reads fail without a ROM)
  return s;
}

// The game's scroll of a crossing toward d: state 3 (mode 4), 4 (mode 8), then 5 on the crossing's axis.
Snapshot crossing(int d, int state, uint32_t frame) {
  // Starts from walking(), so whatever a crossing does not change keeps passing the refusal rules.
  // The caller picks the frame number, and calls in a row need successive numbers or the machine
  // takes them for a gap.
  Snapshot s = walking();
  s.direction = static_cast<uint8_t>(d);
  s.transition_state = static_cast<uint8_t>(state);
  s.scroll_mode = state == 3 ? 4 : 8;
  // Odd directions are horizontal and even ones vertical, here and in scroll(). In state 5 that
  // gives substate 2 for right and left and 1 for up and down; in states 3 and 4 it stays 0.
  s.transition_substate = static_cast<uint8_t>(state == 5 ? ((d & 1) != 0 ? 2 : 1) : 0);
  // The step is a signed byte: 4 for right and down, 0xFC, which is -4, for up and left.
  s.speed = static_cast<uint8_t>(d == 1 || d == 2 ? 4 : 0xFC);
  // Counts down by one with each scrolled frame in the take-over test. At 8 pixels a frame, 20
  // frames cover 160 pixels across and 16 cover 128 down, the same two distances the respawn cases
  // use.
  s.input_7 = static_cast<uint8_t>((d & 1) != 0 ? 20 : 16);
  s.frame = frame;
  switch (d) {
    case 0:
      // Positions hold the pixel in the high byte and 1/256 pixels in the low one, so 0x0200 is
      // pixel 2 and the 0x9C00 of a crossing to the right is pixel 156. Each direction starts near
      // the edge it leaves by; the respawn cases are worked out from these numbers.
      s.link_y = 0x0200;
      s.link_x = 0x5000;
      break;
    case 1:
      s.link_x = 0x9C00;
      s.link_y = 0x4000;
      break;
    case 2:
      s.link_y = 0x7C00;
      s.link_x = 0x5000;
      break;
    default:
      s.link_x = 0x0200;
      s.link_y = 0x4000;
      break;
  }
  return s;
}

// Runs the policy directly on a record of its own, with no guest or core. The record is held by
// pointer so that a fixture can swap in a fresh one between cases.
struct Machine {
  std::unique_ptr<kestrin_room_transition> t = std::make_unique<kestrin_room_transition>();
  Machine() {
    // The two fields whose resting value is not zero: -1 means no direction across, which is also
    // what reset() leaves, and a step of 256 is one whole pixel a frame.
    t->across_direction = -1;
    t->step = 256;
  }
  Action call(const Snapshot &s) {
    // Zeroed before the call, so a field the policy leaves untouched reads as 0. The tests that
    // expect 0 for no request or no movement rest on this.
    Action a{};
    policy(t.get(), &s, &a);
    return a;
  }
  // Takes a counter's index. Refusal reasons and prediction verdicts are families, addressed as
  // the family's first index plus the reason or verdict number.
  uint32_t count(int index) const { return t->counters.counts[index]; }
};

// Scroll the game's screen by `pixels` toward d (the game's camera words).
void scroll(Snapshot &s, int d, int pixels) {
  // The camera words are unsigned 16-bit, so moving up or left past zero wraps round: 0 less 8
  // becomes 0xFFF8.
  if ((d & 1) != 0) {
    s.view_x = static_cast<uint16_t>(s.view_x + (d == 1 ? pixels : -pixels));
  } else {
    s.view_y = static_cast<uint16_t>(s.view_y + (d == 2 ? pixels : -pixels));
  }
}

// Each direction runs through seven successive frames on one machine: two before the scroll, one
// with the wrong phase, the take-over, a scrolled frame, a refusal and a frame after it. The order
// matters, since each expectation depends on what the earlier calls left in the record.
TEST(TransitionMachine, TakeOverExactlyAtTheScrollsFirstFrame) {
  struct Case {
    int d;
    uint8_t doubled, given_back;
  };
  // The doubled step is 8 or 0xF8 (-8), the one given back 4 or 0xFC (-4). Up and left take the
  // negative pair.
  const Case cases[] = {{0, 0xF8, 0xFC}, {1, 8, 4}, {2, 8, 4}, {3, 0xF8, 0xFC}};
  for (const Case &c : cases) {
    Machine m;
    Snapshot s = crossing(c.d, 3, 1);
    EXPECT_EQ(m.call(s).scroll_end, 0) << c.d;
    s = crossing(c.d, 4, 2);
    EXPECT_EQ(m.call(s).scroll_end, 0) << c.d;
    // A frame of state 5 that is not the scroll's first (phase 3) is not taken over.
    s = crossing(c.d, 5, 3);
    s.input_6 = 3;
    EXPECT_EQ(m.call(s).scroll_end, 0) << c.d;
    // Phase 0 marks the scroll's first frame. Nothing but the phase and the frame number differs
    // from the call before, so the phase alone decides the take-over.
    s.input_6 = 0;
    s.frame = 4;
    const Action first = m.call(s);
    // scroll_end set to 1 tells the caller to write walk_speed as the scroll's step; with 0 there
    // is no step to write.
    EXPECT_EQ(first.scroll_end, 1) << c.d;
    EXPECT_EQ(first.walk_speed, c.doubled) << c.d;
    EXPECT_EQ(m.count(kestrin_transition_takeovers), 1u) << c.d;
    EXPECT_EQ(m.count(kestrin_transition_takeovers_swimming), 0u);
    // The next scroll frame moves on; the step is not asked again.
    s.frame = 5;
    // Plays the game's part for one scrolled frame: the counter drops by one, the step the machine
    // asked for is in place and the camera has moved by it.
    s.input_7 = static_cast<uint8_t>(s.input_7 - 1);
    s.speed = c.doubled;
    scroll(s, c.d, 8);
    EXPECT_EQ(m.call(s).scroll_end, 0) << c.d;
    // A refusal after the take-over gives the step back as 4 in the crossing's sign.
    s.frame = 6;
    // A link_state of 2 breaks a refusal rule that walking() otherwise passes.
    s.link_state = 2;
    scroll(s, c.d, 8);
    const Action refused = m.call(s);
    EXPECT_EQ(refused.scroll_end, 1) << c.d;
    EXPECT_EQ(refused.walk_speed, c.given_back) << c.d;
    EXPECT_EQ(refused.dx, 0);
    EXPECT_EQ(refused.dy, 0);
    // A refusal is counted twice, once in the total and once under its own reason, here number 2.
    // Clearing taken_over is what keeps the next call from giving the step back again.
    EXPECT_EQ(m.count(kestrin_transition_left_alone), 1u);
    EXPECT_EQ(m.count(kestrin_transition_refused_0 + 2), 1u);
    EXPECT_EQ(m.t->taken_over, 0);
    // Nothing more is given back once the step is the game's again.
    s.frame = 7;
    EXPECT_EQ(m.call(s).scroll_end, 0) << c.d;
  }
}

TEST(TransitionMachine, SwimmingTakeOverCountsTwice) {
  Machine m;
  // The switch has to be on before this call, because a first call that already shows state 5 at
  // phase 0 takes the scroll over at once, without having seen states 3 and 4.
  m.t->swim = 1;
  Snapshot s = crossing(1, 5, 1);
  s.swim_mode = 3;
  s.link_mode = 11;
  s.link_speed = 20;
  m.call(s);
  // The swimming counter comes on top of the general one, so a swum take-over appears in both.
  EXPECT_EQ(m.count(kestrin_transition_takeovers), 1u);
  EXPECT_EQ(m.count(kestrin_transition_takeovers_swimming), 1u);
}

TEST(TransitionMachine, EnteredWithTheStepAlreadyEightCountsAsTakenOver) {
  Machine m;
  Snapshot s = crossing(1, 5, 40);
  // Right scrolls with 4, so an 8 found on entry is the doubled step already in force. The machine
  // adopts it without asking for it, which is why no take-over is counted below.
  s.speed = 8;
  const Action a = m.call(s);
  EXPECT_EQ(a.scroll_end, 0);
  EXPECT_EQ(m.t->taken_over, 1);
  EXPECT_EQ(m.t->palette_watch, 0);  // the crossing's start clears the watch it had set
  EXPECT_EQ(m.count(kestrin_transition_takeovers), 0u);
  // A later refusal gives that step back too.
  s.frame = 41;
  s.link_state = 2;
  // Having adopted the step, the machine owes it back like one it asked for itself: 8 returns to
  // 4.
  EXPECT_EQ(m.call(s).walk_speed, 4);
}

TEST(TransitionMachine, AGapInTheFrameNumbersStartsAfresh) {
  struct Frame {
    uint32_t frame;
    uint32_t skipped;
    // In 1/256 pixels: 256 less 96 leaves 160 in a scrolled frame.
    int expected_dx;
  };
  // On foot without steps Link walks 256 a frame, less the game's 96 in a scrolled frame; after a gap the
  // call cannot tell whether the game scrolled.
  const Frame frames[] = {{10, 0, 160}, {11, 0, 160}, {13, 1, 160}, {15, 0, 256}, {16, 0, 160}};
  Machine m;
  Snapshot s = crossing(1, 5, 9);
  // Phase 1 with 10 left on the counter is the middle of a scroll, so no take-over mixes into the
  // movement being measured.
  s.input_6 = 1;
  s.input_7 = 10;
  // Frame 9 only primes the record, so that frame 10 already counts as a continuation.
  m.call(s);
  for (const Frame &f : frames) {
    s.frame = f.frame;
    // A call continues the last one when its number is the last plus one plus the skipped vblanks.
    // 13 follows 11 with one skipped, so it continues; 15 follows 13 with none reported, so it is
    // a gap and gets the full 256; 16 continues again.
    s.skipped_vblanks = f.skipped;
    scroll(s, 1, 8);
    EXPECT_EQ(m.call(s).dx, f.expected_dx) << f.frame;
  }
}

TEST(TransitionMachine, TheStartErrorIsMeasuredOnlyOnAContinuingCall) {
  Machine m;
  Snapshot s = walking();
  s.direction = 1;
  s.link_x = 0x9A00;
  s.frame = 1;
  Action a = m.call(s);
  // last_valid says that the position after this call is on record. The start error is taken
  // against that position, so without it there is nothing to measure.
  EXPECT_EQ(m.t->last_valid, 1);
  s = crossing(1, 3, 2);
  s.link_x = 0x9C00;  // the game walked Link two pixels since the last action
  a = m.call(s);
  // 0x9C00 less 0x9A00 is 0x200, two pixels of 256 each.
  EXPECT_EQ(m.t->error_x, 0x200);
  EXPECT_EQ(m.count(kestrin_transition_start_overshoot), 1u);
  Machine gap;
  gap.call(walking());
  // The same crossing snapshot as above, but numbered so that it does not follow on from the
  // walking() frame before it. The recorded position is then too old to compare with, and no
  // overshoot is counted.
  s.frame = 9;
  gap.call(s);
  EXPECT_EQ(gap.count(kestrin_transition_start_overshoot), 0u);
  (void)a;
}

// Adds to the machine what a prediction reads: a ROM image with its tables and a world of flags.
// All three are members, so the pointers SetUp stores stay good for the length of a test.
struct Predicting : testing::Test {
  predict_fixture::PredictRom rom;
  predict_fixture::World world;
  Machine m;
  // Also called by hand in the middle of a test after the machine's record is swapped, since a
  // fresh record has no ROM, size or tables.
  void SetUp() override {
    m.t->rom = rom.rom.image.data();
    m.t->rom_size = rom.rom.image.size();
    m.t->data_tables = &rom.tables;
  }
  // A crossing frame of the fixture's room with the world's flags.
  Snapshot frame(int state, uint32_t number) {
    // The world supplies the room and the inputs that choose its tiles, while movement and scroll
    // fields stay those of crossing(). Each flag table is copied together with its length, so a
    // table added here needs both.
    Snapshot base = world.snapshot();
    Snapshot s = crossing(1, state, number);
    s.room = base.room;
    s.input_42 = base.input_42;
    s.input_43 = base.input_43;
    s.input_44 = base.input_44;
    s.table_constant = base.table_constant;
    s.table_constants_16[0] = base.table_constants_16[0];
    s.table_constants_16[1] = base.table_constants_16[1];
    s.room_code_replay = 1;
    s.six_bytes_read = base.six_bytes_read;
    s.global_flags = base.global_flags;
    s.global_flags_length = base.global_flags_length;
    s.room_flags = base.room_flags;
    s.room_flags_all = base.room_flags_all;
    s.room_flags_length = base.room_flags_length;
    s.flags_c = base.flags_c;
    s.flags_c_length = base.flags_c_length;
    s.flags_d = base.flags_d;
    s.flags_d_length = base.flags_d_length;
    return s;
  }
};

TEST_F(Predicting, AVerdictTwoRetriedWhileTheGameLoadsTheRoom) {
  Snapshot s = frame(3, 1);  // scroll mode 4: the room is not named yet
  m.call(s);
  // -1 keeps the prediction open for another try. Nothing is counted while it is open, otherwise a
  // room named late would be counted once for every frame of waiting.
  EXPECT_EQ(m.t->prediction_state, -1);
  EXPECT_EQ(m.count(kestrin_transition_left_to_load), 0u);
  std::array<uint8_t, 176> collisions{}, layout{};
  s = frame(4, 2);
  // With both of the game's grids at hand there is no need to predict any more: the open verdict
  // is settled and counted once as left to the load.
  s.room_tiles_b = collisions.data();
  s.room_tiles_a = layout.data();
  m.call(s);
  EXPECT_EQ(m.count(kestrin_transition_left_to_load), 1u);
  EXPECT_EQ(m.count(kestrin_transition_verdict_0 + 2), 1u);
  EXPECT_EQ(m.count(kestrin_transition_predicted), 0u);
  EXPECT_EQ(m.t->prediction_state, 3);  // the game's own grids taken
}

TEST_F(Predicting, ThePredictionIsComparedAtTheLoad) {
  struct Case {
    bool same_collisions, same_layout;
    int counter;
  };
  const Case cases[] = {{true, true, kestrin_transition_predicted_same},
                        {false, true, kestrin_transition_predicted_different},
                        {true, false, kestrin_transition_predicted_different}};
  for (const Case &c : cases) {
    Machine fresh;
    // Each case needs a record without counts or a finished prediction. The used one goes to the
    // local machine and is freed with it at the end of the pass.
    m.t.swap(fresh.t);
    SetUp();
    Snapshot s = frame(4, 1);
    m.call(s);
    // Fatal on purpose: without a finished prediction the grids copied below would mean nothing.
    ASSERT_EQ(m.t->prediction_state, 1);
    EXPECT_EQ(m.count(kestrin_transition_predicted), 1u);
    std::array<uint8_t, 176> collisions{}, layout{};
    // The game's grids start as exact copies of the prediction, so the single bit flipped below is
    // the one thing that can turn the result to different.
    std::memcpy(collisions.data(), m.t->predicted_collisions, 176);
    std::memcpy(layout.data(), m.t->predicted_layout, 176);
    if (!c.same_collisions) collisions[17] ^= 1;
    if (!c.same_layout) layout[40] ^= 1;
    // The first frame back in normal play, numbered right after the crossing's. This is where the
    // loaded room's grids are compared with the prediction.
    Snapshot play = walking();
    play.direction = 1;
    play.frame = 2;
    play.entered_tiles_b = collisions.data();
    play.entered_tiles_a = layout.data();
    m.call(play);
    EXPECT_EQ(m.count(c.counter), 1u);
    // The sum shows that the other counter stayed at 0: one transition gives one result, even
    // though two grids are compared.
    EXPECT_EQ(m.count(kestrin_transition_predicted_same) + m.count(kestrin_transition_predicted_different), 1u);
    EXPECT_EQ(m.t->prediction_state, 2);
  }
}

TEST_F(Predicting, AnotherVerdictIsCountedAndLeftToTheLoad) {
  rom.code(0, predict_fixture::room, 0x99);  // an unknown room code: verdict 4
  m.call(frame(4, 1));
  EXPECT_EQ(m.count(kestrin_transition_left_to_load), 1u);
  EXPECT_EQ(m.count(kestrin_transition_verdict_0 + 4), 1u);
  // 2 is also where a compared prediction ends, so the load that follows has nothing left to
  // compare.
  EXPECT_EQ(m.t->prediction_state, 2);
  // A machine with no ROM or tables set cannot predict at all and reports verdict 1.
  Machine without;
  without.call(crossing(1, 4, 1));
  EXPECT_EQ(without.count(kestrin_transition_verdict_0 + 1), 1u);
}

TEST(TransitionMachine, AfterResetATransitionPlaysNatively) {
  Machine m;
  m.call(crossing(1, 3, 1));
  // Reset in the middle of a crossing. The record of its start is gone, so hands_off makes the
  // machine leave the rest of that crossing to the game.
  reset(m.t.get());
  EXPECT_EQ(m.t->hands_off, 1);
  EXPECT_EQ(m.t->tracking, 0);
  EXPECT_EQ(m.t->across_direction, -1);
  Snapshot s = crossing(1, 4, 2);
  Action a = m.call(s);
  s = crossing(1, 5, 3);
  a = m.call(s);
  EXPECT_EQ(a.scroll_end, 0);
  EXPECT_EQ(a.dx, 0);
  // One for each of the two frames, state 4 and state 5. Both also go to the after-reset counter,
  // so the cause can be told apart from a broken refusal rule.
  EXPECT_EQ(m.count(kestrin_transition_left_alone), 2u);
  EXPECT_EQ(m.count(kestrin_transition_left_after_reset), 2u);
  EXPECT_EQ(m.count(kestrin_transition_takeovers), 0u);
  // Normal play ends it; the next transition is the machine's again.
  m.call(walking());
  EXPECT_EQ(m.t->hands_off, 0);
  m.call(crossing(1, 3, 10));
  // State 5 right after state 3, with successive numbers 10 and 11, is enough for a take-over.
  EXPECT_EQ(m.call(crossing(1, 5, 11)).scroll_end, 1);
}

// The respawn point is where the crossing started, moved into the new room's coordinates. To the
// right, pixel 156 plus 15 less 160 gives 11; to the left, 2 less 15 plus 160 gives 147. Up gives
// 2 - 16 + 128 = 114 and down 124 + 16 - 128 = 12. The other coordinate is kept as it was.
TEST(TransitionMachine, TheRespawnPointInEachDirection) {
  struct Case {
    int d;
    uint8_t y, x;
  };
  // Start positions of crossing(): up y 2, right x 0x9C, down y 0x7C, left x 2.
  const Case cases[] = {
      {0, 2 - 16 + 128, 0x50}, {1, 0x40, 0x9C + 15 - 160}, {2, 0x7C + 16 - 128, 0x50}, {3, 0x40, 2 - 15 + 160}};
  for (const Case &c : cases) {
    Machine m;
    m.t->steps = 1;
    m.call(crossing(c.d, 3, 1));
    Snapshot play = walking();
    play.direction = static_cast<uint8_t>(c.d);
    play.frame = 2;
    // Along the crossing's axis this position differs from the expected point, 0x50 against 11 for
    // a crossing to the right, so the result can only pass if it comes from the recorded start.
    play.link_x = 0x5000;
    play.link_y = 0x4000;
    const Action a = m.call(play);
    EXPECT_EQ(a.set_respawn, 1) << c.d;
    // respawn_1 carries y and respawn_2 carries x.
    EXPECT_EQ(a.respawn_1, c.y) << c.d;
    EXPECT_EQ(a.respawn_2, c.x) << c.d;
    EXPECT_EQ(a.set_scroll, 0) << c.d;
    // Only the first call after the crossing.
    play.frame = 3;
    EXPECT_EQ(m.call(play).set_respawn, 0) << c.d;
  }
}

// Three frames follow one put-back from request to withdrawal: asked for while Link is beyond the
// line, held back while the game has its own request, dropped once he is inside again.
TEST(TransitionMachine, APutBackOverTheLine) {
  Machine m;
  m.t->steps = 1;
  m.t->line = 1;
  Snapshot s = crossing(1, 3, 1);
  std::array<uint8_t, 176> play_grid{};
  s.entered_tiles_b = nullptr;
  m.call(s);
  // Back in play Link stands two pixels short of the room's left edge in the new room's coordinates: he
  // walked back over the line.
  Snapshot play = walking();
  play.direction = 1;
  play.frame = 2;
  // Read as a signed number, 0xFE00 is -512, which is two pixels left of zero.
  play.link_x = 0xFE00;
  play.entered_tiles_b = play_grid.data();
  play.entered_tiles_a = play_grid.data();
  // The crossing's call carried no collision grid to copy, so the room left is marked as known by
  // hand.
  m.t->left_known = 1;
  Action a = m.call(play);
  EXPECT_EQ(a.edge_mode, 1);
  // Direction 3 is the way back, opposite to the crossing's 1.
  EXPECT_EQ(a.edge_direction, 3);
  EXPECT_EQ(m.t->put_back_due, 1);
  EXPECT_EQ(m.t->put_back_direction, 3);
  EXPECT_EQ(m.count(kestrin_transition_line_requested), 1u);
  // Beyond the line with the game's own request pending: the put-back waits.
  play.frame = 3;
  // Bit 7 marks a pending request and the low bits its direction, here 1. The other cases read the
  // same way: 0x80 is a request upward and 0x83 one to the left.
  play.direction_byte = 0x81;
  a = m.call(play);
  // No second request is made over the game's own one. The put-back stays due and only its delay
  // is counted.
  EXPECT_EQ(a.edge_mode, 0);
  EXPECT_EQ(m.count(kestrin_transition_put_back_deferred), 1u);
  // Inside again with the game's request pending: it is withdrawn (request 2) and the put-back dropped.
  play.frame = 4;
  play.link_x = 0x0300;
  a = m.call(play);
  EXPECT_EQ(a.edge_mode, 2);
  EXPECT_EQ(a.edge_direction, 3);
  EXPECT_EQ(m.count(kestrin_transition_put_back_asked), 1u);
  EXPECT_EQ(m.t->put_back_due, 0);
}

// A stroke asks for a crossing when two things hold together: Link is at an edge and he heads
// toward it. The last two cases each break one of them.
TEST(TransitionMachine, AStrokeAtAnEdge) {
  struct Case {
    uint8_t x, y, angle, direction_byte;
    // request is the expected edge_mode and d the expected direction; d is not looked at when
    // request is 0. starts is kept apart because a request the game already made is joined without
    // counting a start.
    int request, d;
    uint32_t starts;
  };
  const Case cases[] = {
      {0x03, 0x40, 24, 0, 1, 3, 1},    // left edge, heading left
      {0x92, 0x40, 8, 0, 1, 1, 1},     // at bound_x, heading right
      {0x50, 0x04, 0, 0x80, 1, 0, 0},  // up, the game already asks: no stroke start counted
      {0x50, 0x40, 24, 0, 0, 0, 0},    // inside the room
      {0x03, 0x40, 8, 0, 0, 0, 0},     // at the left edge heading right
  };
  for (const Case &c : cases) {
    Machine m;
    m.t->swim = 1;
    Snapshot s = walking();
    s.frame = 1;
    s.swim_mode = 3;
    s.link_mode = 11;
    s.link_speed = 10;
    // Angles run clockwise from 0 for up, with 8 to a quarter turn: 8 is right and 24 is left.
    s.link_angle = c.angle;
    s.stroke_phase = 1;
    // The case gives whole pixels, so they go into the high byte: 0x03 becomes 0x0300.
    s.link_x = static_cast<uint16_t>(c.x << 8);
    s.link_y = static_cast<uint16_t>(c.y << 8);
    s.direction_byte = c.direction_byte;
    const Action a = m.call(s);
    EXPECT_EQ(a.edge_mode, c.request) << int{c.x};
    if (c.request != 0) {
      EXPECT_EQ(a.edge_direction, c.d) << int{c.x};
      // Set even where the game had asked first, so that the machine can still withdraw the
      // request later.
      EXPECT_EQ(m.t->stroke_started, 1);
    }
    EXPECT_EQ(m.count(kestrin_transition_stroke_starts), c.starts) << int{c.x};
  }
}

TEST(TransitionMachine, AStartedStrokeWithdrawsTheGamesRequestWhenNoLongerAtTheEdge) {
  Machine m;
  m.t->swim = 1;
  // Puts the record where an earlier call would have left it: a stroke to the left has begun and
  // its request stands.
  m.t->stroke_started = 1;
  m.t->direction = 3;
  Snapshot s = walking();
  s.frame = 1;
  s.swim_mode = 3;
  s.link_mode = 11;
  // Pixel 0x50 is away from the left edge, yet the game's request to the left is still pending. An
  // edge_mode of 2 withdraws it, and the stroke is forgotten so that this happens once.
  s.link_x = 0x5000;
  s.direction_byte = 0x83;
  const Action a = m.call(s);
  EXPECT_EQ(a.edge_mode, 2);
  EXPECT_EQ(m.t->stroke_started, 0);
}

// The refresh has to wait for the palette thread to finish. In frames 1 to 3 the mode is still 8,
// even after the tileset's palette matches the loaded one in frame 2; frame 4 shows mode 0 and
// gets the refresh bits 0xFC; frame 5 gets nothing, as the refresh is a single one.
TEST(TransitionMachine, APaletteMixOutlivingTheDoubledScroll) {
  struct Frame {
    uint8_t mode, tileset, loaded;
    uint8_t refresh;
  };
  const Frame frames[] = {{8, 1, 2, 0}, {8, 2, 2, 0}, {8, 2, 2, 0}, {0, 2, 2, 0xFC}, {0, 2, 2, 0}};
  Machine m;
  // Set by hand, because no crossing runs here that could start the watch.
  m.t->palette_watch = 1;
  uint32_t n = 0;
  for (const Frame &f : frames) {
    Snapshot s = walking();
    s.frame = ++n;
    s.palette_thread_mode = f.mode;
    s.tileset_palette = f.tileset;
    s.loaded_tileset_palette = f.loaded;
    EXPECT_EQ(m.call(s).hram_bits, f.refresh) << n;
  }
  EXPECT_EQ(m.count(kestrin_transition_palette_refreshes), 1u);
}

TEST(TransitionMachine, TheLineCopiesTheRoomLeftInNormalPlay) {
  Machine m;
  m.t->line = 1;
  std::array<uint8_t, 176> collisions{}, layout{};
  // One marked cell in each grid, at different places and with different values, so that swapping
  // the two grids would show.
  collisions[5] = 0x0F;
  layout[6] = 0x33;
  Snapshot s = walking();
  s.entered_tiles_b = collisions.data();
  s.entered_tiles_a = layout.data();
  // input_30 is what the record keeps as the collision set of the room left.
  s.input_30 = 4;
  m.call(s);
  EXPECT_EQ(m.t->left_known, 1);
  EXPECT_EQ(m.t->left_room, 0x11);
  EXPECT_EQ(m.t->left_collision_set, 4);
  EXPECT_EQ(m.t->left_collisions[5], 0x0F);
  EXPECT_EQ(m.t->left_layout[6], 0x33);
}

// ---- The savestate chunk

std::vector<uint8_t> chunk_of(const kestrin_room_transition &t) {
  // Sized exactly to the chunk, the smallest buffer a save accepts. The save returns the number of
  // bytes written, and 0 when it refuses.
  std::vector<uint8_t> chunk(kestrin_room_transition_chunk_size);
  EXPECT_EQ(kestrin_room_transition_save_state(&t, chunk.data(), chunk.size()), kestrin_room_transition_chunk_size);
  return chunk;
}

// Gives the saved fields values that differ from an empty record and that the load accepts,
// including negative ones so that a lost sign would show.
void fill(kestrin_room_transition &t) {
  t.taken_over = 1;
  t.last_scroll = -300;
  t.crossing = 1;
  t.start_along = 0x9C40;
  t.start_across = 0x4010;
  t.palette_watch = 1;
  t.stroke_started = 1;
  t.has_start = 1;
  t.direction = 3;
  t.along_total = 900;
  t.across_owed = -20;
  t.across_direction = 2;
  t.prediction_state = 1;
  // Each grid has its own odd factor. Cut to a byte, an odd factor gives 176 different values, and
  // different factors give different grids, so a shifted or swapped grid breaks the comparison.
  // With factor 3, cell 100 is 300, stored as 44.
  for (int i = 0; i < 176; ++i) {
    t.predicted_layout[i] = static_cast<uint8_t>(i);
    t.predicted_collisions[i] = static_cast<uint8_t>(i * 3);
    t.left_collisions[i] = static_cast<uint8_t>(i * 5);
    t.beside_layout[i] = static_cast<uint8_t>(i * 7);
    t.beside_collisions[i] = static_cast<uint8_t>(i * 11);
    t.beside_check_layout[i] = static_cast<uint8_t>(i * 13);
    t.beside_check_collisions[i] = static_cast<uint8_t>(i * 17);
    t.left_layout[i] = static_cast<uint8_t>(i * 19);
  }
  t.moved_last = 1;
  t.last_valid = 1;
  t.last_x = 0xA100;
  t.last_y = 0x4000;
  t.last_moved = 1;
  t.last_state = 5;
  t.step = 181;
  t.step_credit = 40;
  t.left_known = 1;
  t.put_back_due = 1;
  t.put_back_direction = 2;
  t.left_room = 0x23;
  t.beside_known = 1;
  t.beside_direction = 1;
  t.beside_failed = 0x5;
  t.beside_state = 2;
  t.beside_room = 0x24;
  t.beside_group = 1;
  t.left_collision_set = 3;
  t.beside_collision_set = 6;
  t.start_swim_block = 1;
  t.stroke_computed = 1;
  t.stroke_frame = 0x77;
}

TEST(TransitionChunk, AVersionSevenRoundTrip) {
  kestrin_room_transition saved{};
  fill(saved);
  const std::vector<uint8_t> chunk = chunk_of(saved);
  EXPECT_EQ(chunk[0], 7);
  kestrin_room_transition loaded{};
  // A counter and hands_off are set beforehand to show what a load does to state outside the
  // chunk: counters stay, hands_off is cleared, and tracking and resumed are set.
  loaded.counters.counts[3] = 12;
  loaded.hands_off = 1;
  ASSERT_EQ(kestrin_room_transition_load_state(&loaded, chunk.data(), chunk.size()), 0);
  EXPECT_EQ(loaded.counters.counts[3], 12u);  // the session's counters survive
  EXPECT_EQ(loaded.last_scroll, -300);
  EXPECT_EQ(loaded.tracking, 1);
  EXPECT_EQ(loaded.hands_off, 0);
  EXPECT_EQ(loaded.resumed, 1);
  // Everything saved comes back: a second save gives the same bytes.
  EXPECT_EQ(chunk_of(loaded), chunk);
  EXPECT_EQ(loaded.start_along, 0x9C40);
  EXPECT_EQ(loaded.across_owed, -20);
  EXPECT_EQ(loaded.beside_failed, 5);
  EXPECT_EQ(loaded.stroke_frame, 0x77);
  EXPECT_EQ(loaded.left_collision_set, 3);
  // A short buffer, a null record or buffer write nothing.
  std::vector<uint8_t> short_buffer(1506, 0xAA);
  EXPECT_EQ(kestrin_room_transition_save_state(&saved, short_buffer.data(), short_buffer.size()), 0u);
  EXPECT_EQ(short_buffer[0], 0xAA);
  // The stated size of 2000 is large enough, so the null pointer alone is the reason for the
  // refusal here and in the next call.
  EXPECT_EQ(kestrin_room_transition_save_state(nullptr, short_buffer.data(), 2000), 0u);
  EXPECT_EQ(kestrin_room_transition_save_state(&saved, nullptr, 2000), 0u);
}

// A chunk of an older version: the version 7 chunk cut to the version's size with its version byte.
std::vector<uint8_t> older(const std::vector<uint8_t> &chunk, int version) {
  // Indexed by version, with entry 0 as a placeholder. Cutting works because each version adds its
  // fields at the end: prediction_state lies at offset 53, directly behind the 53 bytes of version
  // 1.
  constexpr size_t sizes[8] = {0, 53, 409, 441, 618, 619, 1327, 1507};
  std::vector<uint8_t> cut(chunk.begin(), chunk.begin() + static_cast<long>(sizes[version]));
  cut[0] = static_cast<uint8_t>(version);
  return cut;
}

TEST(TransitionChunk, OlderVersionsLoadWithEmptyValuesForWhatTheyLack) {
  kestrin_room_transition saved{};
  fill(saved);
  const std::vector<uint8_t> chunk = chunk_of(saved);
  struct Case {
    int version;
    int prediction_state, step, left_known, beside_known;
    uint8_t left_room, left_set;
    int swim_block;
  };
  const Case cases[] = {
      {1, 0, 256, 0, 0, 0x99, 0x99, 0}, {2, 1, 256, 0, 0, 0x99, 0x99, 0}, {3, 1, 181, 0, 0, 0x99, 0x99, 0},
      {4, 1, 181, 0, 0, 0, 0x99, 0},    {5, 1, 181, 1, 0, 0x23, 0xFF, 0}, {6, 1, 181, 1, 1, 0x23, 0xFF, 0},
      {7, 1, 181, 1, 1, 0x23, 3, 1},
  };
  for (const Case &c : cases) {
    kestrin_room_transition t{};
    // Odd leftovers, to tell a field the load sets from one it leaves alone. Up to version 3
    // left_room keeps 0x99, version 4 empties it to 0 and from 5 on it comes from the chunk.
    // left_collision_set keeps 0x99 up to version 4, becomes 0xFF in 5 and 6, and is read in 7.
    t.left_room = 0x99;
    t.left_collision_set = 0x99;
    t.beside_state = 1;
    t.stroke_recorded = 1;
    const std::vector<uint8_t> cut = older(chunk, c.version);
    ASSERT_EQ(kestrin_room_transition_load_state(&t, cut.data(), cut.size()), 0) << c.version;
    EXPECT_EQ(t.prediction_state, c.prediction_state) << c.version;
    // Versions 1 and 2 carry no step and get 256, one pixel a frame, rather than 0, with which
    // Link would not move.
    EXPECT_EQ(t.step, c.step) << c.version;
    EXPECT_EQ(t.left_known, c.left_known) << c.version;
    EXPECT_EQ(t.beside_known, c.beside_known) << c.version;
    // Set to 1 before the load, so the 0 expected below version 6 proves that the load clears it.
    EXPECT_EQ(t.beside_state, c.version >= 6 ? 2 : 0) << c.version;
    EXPECT_EQ(t.left_room, c.left_room) << c.version;
    EXPECT_EQ(t.left_collision_set, c.left_set) << c.version;
    EXPECT_EQ(t.start_swim_block, c.swim_block) << c.version;
    EXPECT_EQ(t.put_back_due, c.version >= 4 ? 1 : 0) << c.version;
    EXPECT_EQ(t.stroke_recorded, 0) << c.version;
    EXPECT_EQ(t.direction, 3) << c.version;
    EXPECT_EQ(t.last_scroll, -300) << c.version;
  }
}

// Every version of a whole chunk, in each direction a crossing takes, passes the check and loads without a guest
// (no game crossing to hold it against).
TEST(TransitionChunk, TheCheckPassesWhatTheLoadTakes) {
  for (int direction = 0; direction < 4; ++direction) {
    kestrin_room_transition saved{};
    fill(saved);
    saved.direction = direction;
    const std::vector<uint8_t> chunk = chunk_of(saved);
    for (int version = 1; version <= 7; ++version) {
      SCOPED_TRACE(testing::Message() << "version " << version << ", direction " << direction);
      const std::vector<uint8_t> cut = older(chunk, version);
      // The two calls report success differently: the check returns 1 for a good chunk, the load
      // returns 0.
      EXPECT_EQ(kestrin_room_transition_state_valid(cut.data(), cut.size()), 1);
      kestrin_room_transition t{};
      ASSERT_EQ(kestrin_room_transition_load_state(&t, cut.data(), cut.size()), 0);
      EXPECT_EQ(t.direction, direction);
    }
  }
}

TEST(TransitionChunk, VersionFourIgnoresTheLeftKnownBitAndFiveHonoursIt) {
  kestrin_room_transition saved{};
  saved.left_known = 1;
  const std::vector<uint8_t> chunk = chunk_of(saved);
  for (int version : {4, 5}) {
    kestrin_room_transition t{};
    const std::vector<uint8_t> cut = older(chunk, version);
    // Offset 441 is the first byte behind version 3 and lies inside both cuts, so the bit is
    // really there in version 4 too. The version byte alone decides whether it is read.
    ASSERT_EQ(cut[441] & 1, 1);
    ASSERT_EQ(kestrin_room_transition_load_state(&t, cut.data(), cut.size()), 0);
    EXPECT_EQ(t.left_known, version == 5 ? 1 : 0);
  }
}

TEST(TransitionChunk, RefusalsChangeNothing) {
  kestrin_room_transition saved{};
  fill(saved);
  const std::vector<uint8_t> good = chunk_of(saved);
  struct Case {
    const char *what;
    // Offset of the damaged field in the chunk. The value replaces four bytes, little-endian,
    // unless byte is set, in which case it replaces one.
    size_t at;
    int32_t value;
    bool byte;
  };
  const Case cases[] = {
      {"taken_over 2", 1, 2, false},
      {"crossing -1", 9, -1, false},
      {"palette_watch 2", 21, 2, false},
      {"palette_refresh_due 7", 25, 7, false},
      {"stroke_started 2", 29, 2, false},
      {"has_start 2", 33, 2, false},
      {"across_direction 4", 49, 4, false},
      {"across_direction -2", 49, -2, false},
      {"prediction_state 4", 53, 4, false},
      {"prediction_state -2", 53, -2, false},
      {"moved_last 2", 409, 2, false},
      {"last_valid 3", 413, 3, false},
      {"last_moved 2", 425, 2, false},
      {"last_state 256", 429, 256, false},
      {"last_state -1", 429, -1, false},
      {"start_along", 13, 0x10000, false},
      {"last_x", 417, -1, false},
      {"along_total", 41, 0x7FFFFFFF, false},
      {"direction 4", 37, 4, false},
      {"direction -1", 37, -1, false},
      {"direction 0x101 (1 in its low bits)", 37, 0x101, false},
      {"version byte 6 at 1507", 0, 6, true},
  };
  for (const Case &c : cases) {
    // Every case damages a new copy, so one bad field at a time is responsible for the refusal.
    // The last case changes just the version byte: 6 belongs to 1327 bytes, not 1507.
    std::vector<uint8_t> bad = good;
    if (c.byte) {
      bad[c.at] = static_cast<uint8_t>(c.value);
    } else {
      kestrin::game::put_le32(bad.data() + c.at, static_cast<uint32_t>(c.value));
    }
    kestrin_room_transition t{};
    t.guest = nullptr;
    // Recognisable values in the target. Saving it before and after the refused load compares all
    // saved fields at once, so a load that writes some fields before it finds the bad one is
    // caught.
    t.last_state = 9;
    t.step = 77;
    t.start_along = 5;
    const std::vector<uint8_t> before = chunk_of(t);
    EXPECT_EQ(kestrin_room_transition_state_valid(bad.data(), bad.size()), 0) << c.what;
    EXPECT_EQ(kestrin_room_transition_load_state(&t, bad.data(), bad.size()), -1) << c.what;
    EXPECT_EQ(chunk_of(t), before) << c.what;
    // A load that succeeds sets tracking to 1, so it is checked separately from the chunk.
    EXPECT_EQ(t.tracking, 0) << c.what;
  }
  // Sizes and version bytes that do not match.
  kestrin_room_transition t{};
  // 619 bytes is the size of version 5; version 4 has 618. Size and version byte have to agree,
  // and the 1000 further down fits no version.
  std::vector<uint8_t> v4_at_619(619, 0);
  v4_at_619[0] = 4;
  EXPECT_EQ(kestrin_room_transition_state_valid(v4_at_619.data(), v4_at_619.size()), 0);
  EXPECT_EQ(kestrin_room_transition_load_state(&t, v4_at_619.data(), v4_at_619.size()), -1);
  EXPECT_EQ(kestrin_room_transition_state_valid(good.data(), 1000), 0);
  EXPECT_EQ(kestrin_room_transition_load_state(&t, good.data(), 1000), -1);
  EXPECT_EQ(kestrin_room_transition_state_valid(nullptr, 1507), 0);
  EXPECT_EQ(kestrin_room_transition_load_state(&t, nullptr, 1507), -1);
  EXPECT_EQ(kestrin_room_transition_load_state(nullptr, good.data(), good.size()), -1);
  EXPECT_EQ(t.tracking, 0);
}

TEST(TransitionChunk, Stats) {
  kestrin_room_transition t{};
  // Counter i holds i + 1, so an index that is off by one shows in the value: slot 28 must read
  // 29.
  for (int i = 0; i < kestrin_room_transition_counter_count; ++i) t.counters.counts[i] = static_cast<uint32_t>(i + 1);
  t.prediction_state = 1;
  kestrin_room_transition_counters out{};
  kestrin_room_transition_stats(&t, &out);
  EXPECT_EQ(out.counts[28], 29u);
  // Slot 29 is worked out when the stats are read instead of copied: the stored 30 is replaced by
  // 1 while prediction_state is 1, and by 0 once it is 3.
  EXPECT_EQ(out.counts[29], 1u);
  EXPECT_EQ(out.counts[82], 83u);
  t.prediction_state = 3;
  kestrin_room_transition_stats(&t, &out);
  EXPECT_EQ(out.counts[29], 0u);
  kestrin_room_transition_stats(nullptr, &out);
  // A null record still writes the output, as zeros, so a caller does not go on with old numbers.
  EXPECT_EQ(out.counts[82], 0u);
  kestrin_room_transition_stats(&t, nullptr);
  int d = 9;
  uint16_t across = 0;
  // Without a recorded start there is no crossing to describe, and the call returns 0.
  EXPECT_EQ(kestrin_room_transition_straight_cross(&t, &d, &across), 0);
  t.has_start = 1;
  t.direction = 2;
  t.start_across = 0x14321;
  EXPECT_EQ(kestrin_room_transition_straight_cross(&t, &d, &across), 1);
  EXPECT_EQ(d, 2);
  // The result has 16 bits, so 0x14321 is cut to 0x4321.
  EXPECT_EQ(across, 0x4321);
  EXPECT_EQ(kestrin_room_transition_straight_cross(&t, nullptr, nullptr), 1);
}

// ---- Start and the switches on a guest (fake core)

// Bank 1's edge routine with the game's four edge compares, so that the line can be armed.
void place_edge_routine(std::vector<uint8_t> &rom, const kestrin_guest_table_set &t) {
  // The two bounds' addresses come from the profile's tables and go into the routine low byte
  // first, so the routine matches whatever addresses the profile uses.
  const uint16_t bx = kestrin_guest_address_of(t.bound_x), by = kestrin_guest_address_of(t.bound_y);
  const std::vector<uint8_t> code = {0x2E,
                                     0x0B,
                                     0x3E,
                                     0x05,
                                     0xBE,
                                     0x30,
                                     0x00,
                                     0xFA,
                                     static_cast<uint8_t>(bx),
                                     static_cast<uint8_t>(bx >> 8),
                                     0xBE,
                                     0x38,
                                     0x00,
                                     0xFA,
                                     static_cast<uint8_t>(by),
                                     static_cast<uint8_t>(by >> 8),
                                     0xBE,
                                     0x38,
                                     0x00,
                                     0x2E,
                                     0x0D,
                                     0x3E,
                                     0x05,
                                     0xBE,
                                     0x30,
                                     0x00,
                                     0xC9};
  // Bank 1 fills the ROM from offset 0x4000 and is also seen at 0x4000, so offset 0x4100 is the
  // address 0x4100 in bank 1 that start() names as the edge routine.
  std::copy(code.begin(), code.end(), rom.begin() + 0x4100);
}

// Holds the profile, ROM, core and guest for one test. The guest gets the address of game.compat,
// not a copy made here, so a test can change a flag after start() and the next switch call goes by
// the new value.
class TransitionSwitches : public testing::Test {
 protected:
  void start(bool line_routine) {
    // Allows everything, so each test turns off just the flag it is about.
    game.compat.continuous_transitions = 1;
    game.compat.continuous_swim = 1;
    game.compat.continuous_diagonal = 1;
    game.compat.continuous_steps = 1;
    game.compat.continuous_line = 1;
    game.compat.predict_collisions = 1;
    game.tables.edge_routine = kestrin_guest_address(0x4100, 1);
    rom = kestrin_fake_core_rom(0x10000);
    // Without the routine in the ROM the line cannot be armed, which is the case some tests want.
    if (line_routine) place_edge_routine(rom, game.tables);
    core = kestrin_fake_core_create(rom.data(), rom.size(), nullptr, 0);
    ASSERT_NE(core, nullptr);
    guest = kestrin_guest_attach(core, &game.compat);
    ASSERT_NE(guest, nullptr);
  }
  void TearDown() override {
    // The guest goes first because it is attached to the core.
    kestrin_guest_detach(guest);
    kestrin_core_destroy(core);
  }
  kestrin::test::SyntheticGame game;
  std::vector<uint8_t> rom;
  kestrin_core *core = nullptr;
  kestrin_guest *guest = nullptr;
};

TEST_F(TransitionSwitches, StartInstallsThePolicyAndStopRemovesIt) {
  start(true);
  kestrin_room_transition *t = kestrin_room_transition_start(guest, rom.data(), rom.size(), 1);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(kestrin_guest_has_transition_policy(guest));
  // Comes from the last argument of the start call, the swim request.
  EXPECT_EQ(t->swim, 1);
  EXPECT_EQ(t->data_tables, &game.data);
  // The setters return the state that results, not whether the call went through, so a refused
  // switch reads 0.
  EXPECT_EQ(kestrin_room_transition_set_diagonal(t, 1), 1);
  EXPECT_EQ(kestrin_room_transition_set_steps(t, 1), 1);
  // Steps have to be on before the line; with them off, the line stays off.
  EXPECT_EQ(kestrin_room_transition_set_line(t, 1), 1);
  EXPECT_TRUE(kestrin_guest_transition_line(guest));
  kestrin_room_transition_stop(t);
  EXPECT_FALSE(kestrin_guest_has_transition_policy(guest));
  EXPECT_FALSE(kestrin_guest_transition_line(guest));
  kestrin_room_transition_stop(nullptr);
}

TEST_F(TransitionSwitches, StepsOffTurnsTheLineOffAndTellsTheGuest) {
  start(true);
  kestrin_room_transition *t = kestrin_room_transition_start(guest, rom.data(), rom.size(), 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(kestrin_room_transition_set_steps(t, 1), 1);
  ASSERT_EQ(kestrin_room_transition_set_line(t, 1), 1);
  EXPECT_EQ(kestrin_room_transition_set_steps(t, 0), 0);
  EXPECT_EQ(t->line, 0);
  EXPECT_FALSE(kestrin_guest_transition_line(guest));
  // The line asked with steps off stays off, and the guest is told 0.
  EXPECT_EQ(kestrin_room_transition_set_line(t, 1), 0);
  EXPECT_FALSE(kestrin_guest_transition_line(guest));
  kestrin_room_transition_stop(t);
}

TEST_F(TransitionSwitches, TheProfileBoundsEverySwitch) {
  start(false);
  // Cleared before the transition starts, because the data tables are chosen there: without
  // predict_collisions the pointer stays null and nothing is predicted.
  game.compat.continuous_diagonal = 0;
  game.compat.continuous_line = 0;
  game.compat.predict_collisions = 0;
  kestrin_room_transition *t = kestrin_room_transition_start(guest, rom.data(), rom.size(), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->data_tables, nullptr);
  EXPECT_EQ(kestrin_room_transition_set_diagonal(t, 1), 0);
  EXPECT_EQ(kestrin_room_transition_set_steps(t, 1), 1);
  EXPECT_EQ(kestrin_room_transition_set_line(t, 1), 0);
  game.compat.continuous_line = 1;  // allowed, but the edge routine cannot be armed
  EXPECT_EQ(kestrin_room_transition_set_line(t, 1), 0);
  game.compat.continuous_steps = 0;
  // Steps were on until now. Once the profile withdraws them, even asking for them again gives 0.
  EXPECT_EQ(kestrin_room_transition_set_steps(t, 1), 0);
  kestrin_room_transition_stop(t);
  EXPECT_EQ(kestrin_room_transition_set_diagonal(nullptr, 1), 0);
  EXPECT_EQ(kestrin_room_transition_set_steps(nullptr, 1), 0);
  EXPECT_EQ(kestrin_room_transition_set_line(nullptr, 1), 0);
}

TEST_F(TransitionSwitches, StartRefusedWithoutAGuestAnImageOrTheProfilesFlags) {
  start(false);
  EXPECT_EQ(kestrin_room_transition_start(nullptr, rom.data(), rom.size(), 0), nullptr);
  EXPECT_EQ(kestrin_room_transition_start(guest, nullptr, rom.size(), 0), nullptr);
  EXPECT_EQ(kestrin_room_transition_start(guest, rom.data(), 0, 0), nullptr);
  game.compat.continuous_swim = 0;
  // Asking for swimming against the profile fails the whole start instead of starting without it.
  // The next call shows that the same guest starts when swimming is not asked for.
  EXPECT_EQ(kestrin_room_transition_start(guest, rom.data(), rom.size(), 1), nullptr);
  kestrin_room_transition *t = kestrin_room_transition_start(guest, rom.data(), rom.size(), 0);
  EXPECT_NE(t, nullptr);
  // Stopped here so that the last check, that no policy is installed, speaks for the refused start
  // after it.
  kestrin_room_transition_stop(t);
  game.compat.continuous_transitions = 0;
  EXPECT_EQ(kestrin_room_transition_start(guest, rom.data(), rom.size(), 0), nullptr);
  EXPECT_FALSE(kestrin_guest_has_transition_policy(guest));
}

// ---- The report line

std::string report(const kestrin_room_transition_counters &c) {
  char *text = nullptr;
  size_t length = 0;
  // Lets the report write to memory through an ordinary FILE. The text and length are good to read
  // after the close below, and the buffer has to be freed here once it is copied.
  FILE *file = open_memstream(&text, &length);
  kestrin_session_report_transitions(&c, file);
  std::fclose(file);
  std::string line(text, length);
  std::free(text);
  return line;
}

TEST(TransitionReport, TheLineWithAndWithoutVerdicts) {
  kestrin_room_transition_counters c{};
  // Counter indices in the order the sentence names them. Each gets its place as its value, so the
  // text must read 1 to 12 in order; slot 20, the eighth, gives the 8 palette refreshes.
  const int order[] = {0, 1, 4, 2, 3, 5, 6, 20, 26, 27, 28, 30};
  for (int i = 0; i < 12; ++i) c.counts[order[i]] = static_cast<uint32_t>(i + 1);
  const std::string plain =
      "kestrin: continuous transitions: 1 taken over (2 swum, 3 started by a stroke at an edge), Link moved on 4 "
      "frames (5 swimming), held back by a wall ahead on 6, left alone on 7, palette_refreshes 8 (background "
      "palettes refreshed after a palette mix outlived the doubled scroll); the room entered's collisions "
      "predicted at 9 transitions while the game loaded them (10 the same as the game's, 11 not), 12 left to the "
      "load";
  EXPECT_EQ(report(c), plain + "\n");
  c.counts[31] = 50;  // verdict 0 is never listed
  // Verdict counters start at slot 31, so 33 is verdict 2 and 40 is verdict 9. The list in
  // brackets appears when a listed verdict has a count, and it goes in before the line's end.
  c.counts[33] = 2;
  c.counts[40] = 7;
  EXPECT_EQ(report(c), plain + " (the room not named yet 2, objects that may take the controls 7)\n");
}

}  // namespace
}  // namespace transition_machine_test
