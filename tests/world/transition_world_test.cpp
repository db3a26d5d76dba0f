// Continuous transitions on the fixture world (mGBA): the policy installed through
// kestrin_room_transition_start takes the game's scroll over at its first frame, moves Link on every frame of a
// crossing, compares its prediction with the game's load, runs the same twice, and goes on identically after
// the core's state and its chunk, taken mid-crossing, are loaded.
#include "world/room_transition.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/bytes.h"
#include "support/fixture_world.h"

namespace kestrin::test::transition_world_test {
namespace {

// What a frame leaves in the game.
struct Frame {
  uint16_t link_x, view_x;
  uint8_t state, phase, step, room;
  uint64_t memory;  // WRAM banks 0 and 1, HRAM and VRAM
  bool operator==(const Frame &) const = default;
};

Frame record(WorldRun &run) {
  const kestrin_guest_table_set &t = run.world.game.tables;
  uint64_t size = 0;
  const uint8_t *wram = kestrin_core_memory(run.core, kestrin_core_region_wram, &size, nullptr);
  uint64_t hash = kestrin_guest_hash(wram, 0x2000, kestrin_guest_hash_basis);
  const uint8_t *hram = kestrin_core_memory(run.core, kestrin_core_region_hram, &size, nullptr);
  hash = kestrin_guest_hash(hram, size, hash);
  const uint8_t *vram = kestrin_core_memory(run.core, kestrin_core_region_vram, &size, nullptr);
  hash = kestrin_guest_hash(vram, size, hash);
  return {run.link_x(),
          run.word(synthetic_view_x),
          run.transition_state(),
          run.byte(kestrin_guest_address_of(t.policy_input_6)),
          run.byte(kestrin_guest_address_of(t.speed)),
          run.room(),
          hash};
}

constexpr uint8_t entered = world_room(2, 1);

// Frames holding right until the room on the right is in normal play, and five more.
std::vector<Frame> walk_right(WorldRun &run) {
  std::vector<Frame> frames;
  for (int i = 0; i < 200; ++i) {
    run.frame(kestrin_key_right);
    frames.push_back(record(run));
    if (run.room() == entered && run.transition_state() == 2) break;
  }
  run.play({{5, kestrin_key_right}}, [&] { frames.push_back(record(run)); });
  return frames;
}

// The frames of the crossing: from the first in transition state 3 to the first back in state 2.
std::vector<Frame> crossing_of(const std::vector<Frame> &frames) {
  std::vector<Frame> out;
  for (const Frame &f : frames) {
    if (f.state == 2 && out.empty()) continue;
    out.push_back(f);
    if (f.state == 2) break;
  }
  return out;
}

// Frames that scrolled (phase 2, or phase 3 right after the last step).
size_t scrolled(const std::vector<Frame> &crossing) {
  size_t n = 0;
  for (const Frame &f : crossing) n += f.state == 5 && f.phase >= 2 ? 1 : 0;
  return n;
}

class TransitionWorld : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.ok()) << world.error; }

  // A run at the room's edge with the transitions started on its guest.
  kestrin_room_transition *start(WorldRun &run) {
    EXPECT_TRUE(run.ok());
    EXPECT_TRUE(run.settle());
    return kestrin_room_transition_start(run.guest, world.rom.image.data(), world.rom.image.size(), 0);
  }

  FixtureWorld world{{.room = world_room(1, 1), .x = 0x98, .y = 0x38, .facing = 1}};
};

TEST_F(TransitionWorld, AWalkRightTakesTheScrollOverAndMovesLinkEveryFrame) {
  WorldRun native(world);
  ASSERT_TRUE(native.settle());
  const std::vector<Frame> plain = crossing_of(walk_right(native));
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(scrolled(plain), 40u);
  EXPECT_EQ(plain.front().link_x, 0x9800) << "natively Link stands still while the room loads";

  WorldRun run(world);
  kestrin_room_transition *transition = start(run);
  ASSERT_NE(transition, nullptr);
  const std::vector<Frame> frames = walk_right(run);
  const std::vector<Frame> crossing = crossing_of(frames);
  ASSERT_GT(crossing.size(), 2u);
  EXPECT_EQ(scrolled(crossing), 20u) << "half the native frames";
  uint16_t view = 0;
  for (const Frame &f : crossing) {
    if (f.state != 5 || f.phase < 2) continue;
    EXPECT_EQ(f.step, 8) << "from the scroll's first frame";
    EXPECT_EQ(f.view_x, view + 8);
    view = f.view_x;
  }
  uint16_t x = 0x9800;
  for (size_t i = 0; i < crossing.size(); ++i) {
    EXPECT_NE(crossing[i].link_x, x) << "frame " << i << " of the crossing";
    x = crossing[i].link_x;
  }
  EXPECT_EQ(frames.back().room, entered);
  kestrin_room_transition_counters counters{};
  kestrin_room_transition_stats(transition, &counters);
  EXPECT_EQ(counters.counts[kestrin_transition_takeovers], 1u);
  EXPECT_EQ(counters.counts[kestrin_transition_predicted], 1u);
  EXPECT_EQ(counters.counts[kestrin_transition_predicted_same], 1u);
  EXPECT_EQ(counters.counts[kestrin_transition_predicted_different], 0u);
  kestrin_room_transition_stop(transition);
}

TEST_F(TransitionWorld, TwoRunsAreIdentical) {
  std::vector<Frame> runs[2];
  for (std::vector<Frame> &frames : runs) {
    WorldRun run(world);
    kestrin_room_transition *transition = start(run);
    ASSERT_NE(transition, nullptr);
    frames = walk_right(run);
    kestrin_room_transition_stop(transition);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// The core's state and the chunk taken mid-crossing (right, its scroll under way), and the run's frame number.
struct MidCrossing {
  std::vector<uint8_t> state, chunk;
  uint32_t frame = 0;
};

void take_mid_crossing(WorldRun &run, kestrin_room_transition *transition, MidCrossing &taken) {
  for (int i = 0; i < 200 && !(run.transition_state() == 5 && run.word(synthetic_view_x) >= 40); ++i) {
    run.frame(kestrin_key_right);
  }
  ASSERT_EQ(run.transition_state(), 5);
  taken.state.resize(kestrin_core_state_size(run.core));
  ASSERT_EQ(kestrin_core_save_state(run.core, taken.state.data(), taken.state.size()), 0);
  taken.chunk.resize(kestrin_room_transition_chunk_size);
  ASSERT_EQ(kestrin_room_transition_save_state(transition, taken.chunk.data(), taken.chunk.size()), taken.chunk.size());
  taken.frame = run.frame_number;
}

// Back to the core's state taken, the guest reset as a load resets it.
void back_to(WorldRun &run, const MidCrossing &taken) {
  ASSERT_EQ(kestrin_core_load_state(run.core, taken.state.data(), taken.state.size()), 0);
  kestrin_guest_reset_execution_state(run.guest);
  run.frame_number = taken.frame;
}

TEST_F(TransitionWorld, TheCoreAndTheChunkTakenMidCrossingContinueIdentically) {
  WorldRun run(world);
  kestrin_room_transition *transition = start(run);
  ASSERT_NE(transition, nullptr);
  MidCrossing taken;
  ASSERT_NO_FATAL_FAILURE(take_mid_crossing(run, transition, taken));
  const std::vector<Frame> first = walk_right(run);

  ASSERT_NO_FATAL_FAILURE(back_to(run, taken));
  ASSERT_EQ(kestrin_room_transition_load_state(transition, taken.chunk.data(), taken.chunk.size()), 0);
  const std::vector<Frame> again = walk_right(run);
  EXPECT_EQ(first, again);
  EXPECT_EQ(again.back().room, entered);
  kestrin_room_transition_stop(transition);
}

// A chunk taken mid-crossing whose direction is not the one the game crosses in is refused by the load (though
// whole by the check): the crossing is left to the game's scroll, exactly as when no chunk is loaded after the
// guest's reset, and Link stays in the rooms the game scrolls between, ending in the room entered.
TEST_F(TransitionWorld, AChunkCrossingInAnotherDirectionIsRefusedAndTheCrossingLeftToTheGame) {
  constexpr size_t direction_at = 37;
  WorldRun run(world);
  kestrin_room_transition *transition = start(run);
  ASSERT_NE(transition, nullptr);
  MidCrossing taken;
  ASSERT_NO_FATAL_FAILURE(take_mid_crossing(run, transition, taken));
  ASSERT_EQ(kestrin::game::le32(taken.chunk.data() + direction_at), 1u) << "saved crossing right";

  ASSERT_NO_FATAL_FAILURE(back_to(run, taken));
  const std::vector<Frame> left_to_the_game = walk_right(run);
  EXPECT_EQ(left_to_the_game.back().room, entered);
  for (uint32_t direction : {0u, 2u, 3u}) {
    SCOPED_TRACE(direction);
    std::vector<uint8_t> damaged = taken.chunk;
    kestrin::game::put_le32(damaged.data() + direction_at, direction);
    EXPECT_EQ(kestrin_room_transition_state_valid(damaged.data(), damaged.size()), 1);
    ASSERT_NO_FATAL_FAILURE(back_to(run, taken));
    EXPECT_EQ(kestrin_room_transition_load_state(transition, damaged.data(), damaged.size()), -1);
    const std::vector<Frame> frames = walk_right(run);
    EXPECT_EQ(frames, left_to_the_game);
    for (const Frame &f : frames) EXPECT_LT(f.link_x >> 8, 0xA8) << "Link's x in the room";
    EXPECT_EQ(frames.back().room, entered);
  }
  kestrin_room_transition_stop(transition);
}

}  // namespace
}  // namespace kestrin::test::transition_world_test
