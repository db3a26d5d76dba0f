// The scroll clock: the frames a scroll is expected to last by its speed class and counter, the plans of the
// scroll animation it makes (at the begin with continuous transitions, at the counter's start without, again when
// the step changes on the counter's first value), the lead-in it learns and the frame on which it hands back.
#include "view/view_scroll.h"

#include <gtest/gtest.h>

#include "support/animation_rom.h"

namespace view_scroll_test {
namespace {

using kestrin::test::animation_record;
using kestrin::test::AnimationRom;

constexpr uint16_t ten = 0x4501;  // a cycle of 10 frames: plans are whole multiples of 10

struct ViewScrollTest : ::testing::Test {
  AnimationRom a;
  kestrin_scroll_clock clock{};
  kestrin_scroll_animation animation{};
  kestrin_animation live = animation_record(1, {{3, ten}});
  void SetUp() override { a.cycle(ten, {{1, 5}, {2, 5}}); }
  uint32_t begin(uint32_t policy, uint32_t horizontal = 1) {
    return ev_scroll_clock_begin(&clock, &animation, &live, policy, horizontal, &a.tables, a.rom.data(), a.rom.size());
  }
  uint32_t frame(uint32_t moving, int8_t step, uint32_t counter) {
    return ev_scroll_clock_frame(&clock, &animation, moving, step, counter);
  }
  // Frames before the counter moves, then its first moving frame; the frames left of that frame.
  uint32_t start(uint32_t lead_in, int8_t step, uint32_t counter) {
    for (uint32_t f = 0; f < lead_in; ++f) frame(0, 0, counter);
    return frame(1, step, counter);
  }
};

TEST_F(ViewScrollTest, TheExpectedLengthFollowsTheStepAndTheCounterAtItsStart) {
  struct Case {
    int8_t step;
    uint32_t counter, frames;
  };
  const Case cases[] = {
      {4, 20, 41}, {-4, 20, 41}, {8, 20, 22}, {-8, 16, 18}, {4, 16, 33}, {12, 20, 22}, {1, 0, 1},
  };
  for (const Case &c : cases) {
    begin(0);
    const uint32_t left = start(3, c.step, c.counter);
    EXPECT_EQ(clock.expected, 3 + c.frames) << int{c.step} << " " << c.counter;
    EXPECT_EQ(clock.speed_class, (c.step < 8 && c.step > -8) ? 2u : 1u);
    if (c.counter > 0) {
      EXPECT_EQ(left, c.frames - 1) << "the frames left after this one";
    }
  }
}

TEST_F(ViewScrollTest, ThePlanIsMadeAtTheBeginWithThePolicyAndAtTheCountersStartWithout) {
  struct Case {
    uint32_t policy, horizontal;
    uint32_t at_begin;  // frames planned at the begin
    int8_t step;
    uint32_t at_start;  // frames planned once the counter moves at frame 3
  };
  const Case cases[] = {
      {1, 1, 30, 8, 30},  // 5 + 22 = 27 frames: 3 cycles; then 3 + 22 = 25 from the begin: 3 cycles
      {1, 0, 20, 4, 40},  // 5 + 18 = 23: 2 cycles; then 3 + 41 = 44: 4
      {0, 1, 0, 8, 20},   // nothing at the begin; 22 frames from the counter's start: 2 cycles
      {0, 1, 0, 4, 40},   // 41: 4 cycles
  };
  for (const Case &c : cases) {
    clock = kestrin_scroll_clock{};
    EXPECT_EQ(begin(c.policy, c.horizontal), c.at_begin ? 1u : 0u);
    EXPECT_EQ(animation.planned[0], c.at_begin) << c.policy << " " << c.horizontal;
    start(3, c.step, 20);
    EXPECT_EQ(animation.planned[0], c.at_start) << c.policy << " " << int{c.step};
  }
}

TEST_F(ViewScrollTest, AStepChangingWhileTheCounterShowsItsStartPlansAgain) {
  begin(0);
  start(3, 4, 20);
  EXPECT_EQ(clock.expected, 44u);
  EXPECT_EQ(animation.planned[0], 40u);
  frame(1, 8, 20);  // faster, the counter not yet moved
  EXPECT_EQ(clock.speed_class, 1u);
  EXPECT_EQ(clock.expected, 25u) << "from the start frame";
  EXPECT_EQ(animation.planned[0], 20u);
  frame(1, 4, 19);  // the counter moved on: a change of step is no longer learnt
  EXPECT_EQ(clock.speed_class, 1u);
  EXPECT_EQ(clock.expected, 25u);
  EXPECT_EQ(animation.planned[0], 20u);
}

TEST_F(ViewScrollTest, TheClockHandsBackOnTheFrameTheCounterReachesZeroOnly) {
  begin(0);
  start(3, 8, 20);
  uint32_t counter = 20;
  uint32_t left = 0;
  while (counter > 1) {
    left = frame(1, 8, --counter);
    EXPECT_FALSE(ev_scroll_clock_ended_now(&clock, left)) << counter;
  }
  EXPECT_EQ(left, 2u) << "frame 22 of a scroll expected to end by 25";
  left = frame(1, 8, 0);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(clock.ended, 24u);
  EXPECT_EQ(clock.frame, 24u) << "the frame count grew after the end was noted";
  EXPECT_TRUE(ev_scroll_clock_ended_now(&clock, left));
  left = frame(1, 8, 0);
  EXPECT_EQ(left, 0u) << "nothing left after the end";
  EXPECT_FALSE(ev_scroll_clock_ended_now(&clock, left)) << "handed back once";
  EXPECT_EQ(clock.ended, 24u);
}

TEST_F(ViewScrollTest, AScrollLongerThanExpectedKeepsOneFrameLeft) {
  begin(0);
  start(3, 8, 20);
  uint32_t left = 0;
  for (uint32_t f = 0; f < 30; ++f) left = frame(1, 8, 20 - f % 2);
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(clock.ended, 0u);
}

TEST_F(ViewScrollTest, TheLeadInKeepsTheSmallestSeenUntilTheClockIsReset) {
  begin(0);
  EXPECT_EQ(clock.expected, 5u + 22u);
  start(3, 8, 20);
  EXPECT_EQ(clock.lead_in, 3u);
  begin(0, 0);
  EXPECT_EQ(clock.expected, 3u + 18u) << "vertical, with the lead-in learnt";
  start(4, 8, 16);
  EXPECT_EQ(clock.lead_in, 3u) << "a longer lead-in leaves the smaller";
  ev_scroll_clock_reset(&clock);
  begin(0);
  EXPECT_EQ(clock.lead_in, 5u);
  EXPECT_EQ(clock.expected, 27u);
}

}  // namespace
}  // namespace view_scroll_test
