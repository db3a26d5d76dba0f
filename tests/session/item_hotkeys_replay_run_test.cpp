// The item hotkeys' replay of a route's decisions and sounds on the fixture game's write point (mGBA): each
// decision at its frame with its items expected in place, decisions of past frames skipped, sounds at their
// frames, the counts and the first problem, and nothing applied or counted once stop-applying is set.
#include "session/item_hotkeys.h"
#include "session/route.h"

#include "guest/aid_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrin::test {
namespace {

// B sword (1), A shield (2), storage 0 bombs (3), storage 1 boomerang (6).
constexpr uint8_t stocked[] = {1, 2, 3, 6};

kestrin_route_decision decision(uint32_t frame, uint8_t slot_1, uint8_t item_1, uint8_t slot_2, uint8_t item_2) {
  kestrin_route_decision d{};
  d.frame = frame;
  d.exchange = inventory_swap(slot_1, slot_2);
  d.exchange.item_1 = item_1;
  d.exchange.item_2 = item_2;
  return d;
}

class ItemHotkeysReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run.start_aids());
    for (uint16_t i = 0; i < sizeof stocked; ++i) run.poke(static_cast<uint16_t>(synthetic_inventory + i), stocked[i]);
  }
  void TearDown() override { kestrin_item_hotkeys_replay_stop(replay); }
  // The game's write point at a frame, after the replay's sounds up to it.
  void write_point(uint32_t frame) {
    kestrin_guest_set_frame(run.guest, frame);
    if (replay) kestrin_item_hotkeys_replay_frame(replay, frame);
    ASSERT_TRUE(run.call("call_site"));
  }
  std::vector<uint8_t> inventory() {
    std::vector<uint8_t> out;
    for (uint16_t i = 0; i < sizeof stocked; ++i)
      out.push_back(run.peek(static_cast<uint16_t>(synthetic_inventory + i)));
    return out;
  }
  kestrin_item_hotkeys_replay_counts counts() const {
    kestrin_item_hotkeys_replay_counts out{};
    kestrin_item_hotkeys_replay_stats(replay, &out);
    return out;
  }
  AidRun run;
  kestrin_item_hotkeys_replay *replay = nullptr;
};

TEST_F(ItemHotkeysReplayTest, DecisionsAtTheirFramesWithTheirItemsInPlace) {
  const kestrin_route_decision decisions[] = {
      decision(5, 0, 1, 3, 6),   // its frame passes without a write point: skipped
      decision(10, 0, 1, 3, 6),  // the boomerang onto B
      decision(20, 0, 1, 2, 3),  // recorded with the sword on B, which has moved: 13
      decision(30, 0, 6, 3, 1),  // the sword back
      decision(40, 1, 2, 2, 3),  // not reached
  };
  replay = kestrin_item_hotkeys_replay_start(run.guest, decisions, std::size(decisions));
  ASSERT_NE(replay, nullptr);
  write_point(10);
  EXPECT_EQ(inventory(), (std::vector<uint8_t>{6, 2, 3, 1}));
  write_point(15);  // no decision of this frame: nothing asked
  write_point(20);
  EXPECT_EQ(inventory(), (std::vector<uint8_t>{6, 2, 3, 1}));
  write_point(30);
  EXPECT_EQ(inventory(), (std::vector<uint8_t>{1, 2, 3, 6}));
  kestrin_item_hotkeys_replay_counts c = counts();
  EXPECT_EQ(c.decisions_applied, 2u);
  EXPECT_EQ(c.decisions_skipped, 2u);  // frame 5, and frame 40 not reached yet
  EXPECT_EQ(c.problems, 3u);
  EXPECT_EQ(c.by_verdict[kestrin_inventory_applied], 2u);
  EXPECT_EQ(c.by_verdict[kestrin_inventory_expectation], 1u);
  EXPECT_EQ(c.first_problem, kestrin_inventory_nothing);
  EXPECT_EQ(c.first_problem_frame, 5u);
  // Once applying stops, the decision of frame 40 is neither taken nor counted.
  kestrin_item_hotkeys_replay_stop_applying(replay);
  write_point(40);
  EXPECT_EQ(inventory(), (std::vector<uint8_t>{1, 2, 3, 6}));
  c = counts();
  EXPECT_EQ(c.decisions_skipped, 1u);
  EXPECT_EQ(c.problems, 2u);
}

TEST_F(ItemHotkeysReplayTest, TheFirstProblemIsARefusedDecisionsVerdict) {
  const kestrin_route_decision decisions[] = {decision(10, 0, 1, 2, 6)};  // the boomerang is in storage 1
  replay = kestrin_item_hotkeys_replay_start(run.guest, decisions, 1);
  ASSERT_NE(replay, nullptr);
  write_point(10);
  EXPECT_EQ(inventory(), (std::vector<uint8_t>{1, 2, 3, 6}));
  const kestrin_item_hotkeys_replay_counts c = counts();
  EXPECT_EQ(c.decisions_applied, 0u);
  EXPECT_EQ(c.problems, 1u);
  EXPECT_EQ(c.first_problem, kestrin_inventory_expectation);
  EXPECT_EQ(c.first_problem_frame, 10u);
}

TEST_F(ItemHotkeysReplayTest, AGuestResetStopsApplying) {
  const kestrin_route_decision decisions[] = {decision(10, 0, 1, 3, 6)};
  replay = kestrin_item_hotkeys_replay_start(run.guest, decisions, 1);
  ASSERT_NE(replay, nullptr);
  kestrin_guest_reset_execution_state(run.guest);
  write_point(10);
  EXPECT_EQ(inventory(), (std::vector<uint8_t>{1, 2, 3, 6}));
  const kestrin_item_hotkeys_replay_counts c = counts();
  EXPECT_EQ(c.decisions_applied + c.decisions_skipped + c.problems, 0u);
}

TEST_F(ItemHotkeysReplayTest, SoundsPlayAtTheirFrames) {
  replay = kestrin_item_hotkeys_replay_start(run.guest, nullptr, 0);
  ASSERT_NE(replay, nullptr);
  const kestrin_route_sound sounds[] = {{8, 2}, {10, 1}, {12, 2}, {20, 1}};
  ASSERT_EQ(kestrin_item_hotkeys_replay_sounds(replay, sounds, std::size(sounds)), 0);
  write_point(10);  // frame 8's sound is missed, frame 10's plays
  write_point(12);
  EXPECT_EQ(run.log(),
            (std::vector<std::array<uint8_t, 3>>{{1, 0, kestrin_call_play_sound}, {2, 0, kestrin_call_play_sound}}));
  kestrin_item_hotkeys_replay_counts c = counts();
  EXPECT_EQ(c.sounds_applied, 2u);
  EXPECT_EQ(c.sounds_missed, 2u);  // frame 8, and frame 20 not reached yet
  EXPECT_EQ(c.problems, 2u);
  EXPECT_EQ(c.first_problem, kestrin_inventory_nothing);
  EXPECT_EQ(c.first_problem_frame, 8u);
  kestrin_item_hotkeys_replay_stop_applying(replay);
  write_point(20);
  EXPECT_EQ(run.log().size(), 2u);
  c = counts();
  EXPECT_EQ(c.sounds_missed, 1u);
}

TEST_F(ItemHotkeysReplayTest, ASoundTheQueueCannotTakeIsMissed) {
  replay = kestrin_item_hotkeys_replay_start(run.guest, nullptr, 0);
  ASSERT_NE(replay, nullptr);
  const std::vector<kestrin_route_sound> sounds(kestrin_guest_max_calls + 1, kestrin_route_sound{10, 1});
  ASSERT_EQ(kestrin_item_hotkeys_replay_sounds(replay, sounds.data(), sounds.size()), 0);
  kestrin_item_hotkeys_replay_frame(replay, 10);
  const kestrin_item_hotkeys_replay_counts c = counts();
  EXPECT_EQ(c.sounds_applied, kestrin_guest_max_calls);
  EXPECT_EQ(c.sounds_missed, 1u);
  EXPECT_EQ(c.first_problem_frame, 10u);
}

TEST_F(ItemHotkeysReplayTest, WhatTheReplayRefuses) {
  const kestrin_route_decision one[] = {decision(10, 0, 1, 3, 6)};
  EXPECT_EQ(kestrin_item_hotkeys_replay_start(nullptr, one, 1), nullptr);
  EXPECT_EQ(kestrin_item_hotkeys_replay_start(run.guest, nullptr, 1), nullptr);
  replay = kestrin_item_hotkeys_replay_start(run.guest, one, 1);
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(kestrin_item_hotkeys_replay_sounds(replay, nullptr, 0), 0);
  EXPECT_EQ(kestrin_item_hotkeys_replay_sounds(replay, nullptr, 1), -1);
  // Stopped, the replay leaves no policy behind: nothing is asked at the next write point.
  kestrin_item_hotkeys_replay_stop(replay);
  replay = nullptr;
  write_point(10);
  EXPECT_EQ(inventory(), (std::vector<uint8_t>{1, 2, 3, 6}));
}

}  // namespace
}  // namespace kestrin::test
