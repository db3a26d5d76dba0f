// The transition policy on mGBA: the game's transition routine (events 1 and 27) called by a fixture
// program, and the policy's vblank calls.
#include <gtest/gtest.h>

#include <vector>

#include "guest/guest.h"
#include "guest/guest_transaction.h"
#include "guest_fixture.h"

namespace kestrin::test {
namespace {

// Records every call the transition policy gets while a fixture program runs the game's transition
// routine or frames pass. The guest hands the owner pointer back to the static callbacks, which is
// how they reach the fixture's record. Tests poke the state and scroll mode into WRAM, set the
// steps and the last state, then drive the guest and count the snapshots. Those values decide
// whether the entry, the return or a vblank calls, so they are set before the drive.
struct Calls {
  std::vector<kestrin_transition_snapshot> asked;
  uint32_t resets = 0;
  static void policy(void *owner, const kestrin_transition_snapshot *snapshot, kestrin_transition_action *) {
    static_cast<Calls *>(owner)->asked.push_back(*snapshot);
  }
  static void reset(void *owner) { ++static_cast<Calls *>(owner)->resets; }
};

class TransitionRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run.start(routine_caller_program()));
    ASSERT_TRUE(run.run_until(caller_done, 1, 600));
    // Set only after the caller program is done, so calls made while it starts are not recorded.
    kestrin_guest_set_transition_policy(run.guest, Calls::policy, Calls::reset, &calls);
    state(2, 1);
  }
  void state(uint8_t transition_state, uint8_t scroll_mode) {
    // WRAM starts at 0xC000, so the subtraction turns a guest address into an index: 0xC012 would
    // be 0x12.
    run.wram0()[synthetic_transition_state - 0xC000] = transition_state;
    run.wram0()[synthetic_scroll_mode - 0xC000] = scroll_mode;
  }
  void call_transition_routine() { run.call_routine(run.game.address(Routine::transition), 0); }

  GuestRun run;
  Calls calls;
};

TEST_F(TransitionRun, AfterAScrollTheEntryCallsThePolicyAndItsReturnDoesNot) {
  kestrin_guest_set_transition_steps(run.guest, 1);
  kestrin_guest_set_transition_last_state(run.guest, 5);
  calls.asked.clear();
  call_transition_routine();
  ASSERT_EQ(calls.asked.size(), 1u);
  EXPECT_EQ(calls.asked[0].transition_state, 2);
  EXPECT_NE(calls.asked[0].entered_tiles_a, nullptr) << "the room played, from the routine in state 2";
  // The last state is now 2: the entry no longer calls; the return does, once.
  call_transition_routine();
  EXPECT_EQ(calls.asked.size(), 2u);
  run.frames(3);
  EXPECT_EQ(calls.asked.size(), 2u) << "vblanks in state 2 are skipped";
}

TEST_F(TransitionRun, WithoutStepsOnlyTheReturnCalls) {
  // The last state differs from 2 as before, but no steps are set, so the single call is the
  // return's.
  kestrin_guest_set_transition_last_state(run.guest, 5);
  calls.asked.clear();
  call_transition_routine();
  EXPECT_EQ(calls.asked.size(), 1u);
}

TEST_F(TransitionRun, VblankCallsOnlyInStatesThreeAndFour) {
  for (uint8_t s = 0; s < 8; ++s) {
    SCOPED_TRACE(int{s});
    state(s, 4);
    calls.asked.clear();
    run.frames(2);
    // Two frames give two vblank calls in states 3 and 4, none in the others.
    EXPECT_EQ(calls.asked.size(), s == 3 || s == 4 ? 2u : 0u);
  }
  EXPECT_GT(kestrin_guest_vblank_policy_skipped(run.guest), 0u);
}

TEST_F(TransitionRun, AResetClearsTheEntryFlagAndTheSkippedCount) {
  run.frames(3);  // state 2: skipped
  EXPECT_GE(kestrin_guest_vblank_policy_skipped(run.guest), 3u);
  kestrin_guest_set_transition_steps(run.guest, 1);
  kestrin_guest_set_transition_last_state(run.guest, 5);
  // Called without the routine, so no return follows to use up the flag before the reset.
  kestrin_guest_apply_transition_entry(run.guest);  // the entry flag is set
  ASSERT_EQ(calls.asked.size(), 1u);
  EXPECT_GE(calls.asked[0].skipped_vblanks, 3u);
  run.frames(2);
  kestrin_guest_reset_execution_state(run.guest);
  EXPECT_EQ(calls.resets, 1u);
  // Without steps the entry cannot call, so the second snapshot must be the return's.
  kestrin_guest_set_transition_steps(run.guest, 0);
  call_transition_routine();  // with the flag cleared, the return calls the policy
  ASSERT_EQ(calls.asked.size(), 2u);
  EXPECT_EQ(calls.asked[1].skipped_vblanks, 0u) << "the count was cleared by the reset";
}

}  // namespace
}  // namespace kestrin::test
