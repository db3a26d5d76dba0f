// The view's clock of the game's screen scroll. When Link walks off a small room the game scrolls the screen
// into the next room and stops its tile animations meanwhile; the view runs the entered room's animation on its
// own side (world/animation.h's scroll animation), spread over the frames the scroll lasts. This clock times
// the scroll: it expects an end from its begin, learns the real length once the game's scroll counter starts,
// plans the animation's frames again whenever its expectation changes, and notes the frame the scroll ends.
//
// The game counts the scroll's steps down (20 horizontally, 16 vertically, at the start) with a step of 8 or 4
// pixels a frame: a step of 8 or more (speed class 1) lasts counter + 2 frames, a smaller one (class 2)
// 2 x counter + 1. Before the counter moves there is a lead-in of a few frames (5 at most, the smallest seen
// kept). Frames are counted from the scroll's begin; everything is plain values, nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/animation.h"

struct kestrin_guest_table_set;

inline constexpr uint32_t kestrin_scroll_first_lead_in = 5;       // frames before the counter moves, at most
inline constexpr uint32_t kestrin_scroll_horizontal_frames = 22;  // a horizontal scroll after its lead-in
inline constexpr uint32_t kestrin_scroll_vertical_frames = 18;

struct kestrin_scroll_clock {
  uint32_t lead_in;   // the smallest lead-in seen since the clock was set up
  uint32_t set_up;    // lead_in holds a value (cleared with the clock when a savestate is loaded)
  uint32_t frame;     // frames since the scroll began; grows with every clock frame
  uint32_t expected;  // the frame by which the scroll should end
  uint32_t ended;     // 0, or the frame count at which it ended
  uint32_t started;   // the game's counter has begun to move
  uint32_t start_frame;
  uint32_t counter_at_start;
  uint32_t speed_class;  // 1 for a step of 8 pixels or more, 2 for smaller steps
  uint32_t policy;       // continuous transitions are installed: the animation is planned from the begin
};

// Frames a scroll lasts once its counter moves: counter + 2 for class 1, 2 x counter + 1 for class 2.
uint32_t ev_scroll_expected_frames(uint32_t speed_class, uint32_t counter);

// Begins the clock of a scroll (set up once with the first lead-in) and the scroll animation over the live
// record: planned at once over the expected frames with the policy installed, else nothing planned until the
// counter starts. Answers the streams planned.
uint32_t ev_scroll_clock_begin(kestrin_scroll_clock *clock, kestrin_scroll_animation *animation,
                               const kestrin_animation *live, uint32_t policy, uint32_t horizontal,
                               const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length);

// One frame of the clock: `moving` while the game's transition state says it scrolls and its scroll axis is
// set, `step` the game's signed scroll step, `counter` its scroll counter. Learns the start (the plan made again
// over the frames left, or from the begin with the policy), plans again when the step changes while the counter
// still shows its start, and notes the end when the counter reaches 0 (ended = the frame count after this
// call). Answers the frames left for the animation: 0 from the end on.
uint32_t ev_scroll_clock_frame(kestrin_scroll_clock *clock, kestrin_scroll_animation *animation, uint32_t moving,
                               int8_t step, uint32_t counter);

// 1 in the frame the clock saw the scroll end: frames left 0 and the end equal to the frame count.
int ev_scroll_clock_ended_now(const kestrin_scroll_clock *clock, uint32_t frames_left);

// Forgets the clock whole, its lead-in too (a savestate was loaded).
void ev_scroll_clock_reset(kestrin_scroll_clock *clock);
