#include "view/view_scroll.h"

#include <algorithm>

namespace {

constexpr int32_t fast_step = 8;  // pixels a frame: class 1 from here up

uint32_t speed_class_of(int8_t step) {
  const int32_t magnitude = step < 0 ? -int32_t{step} : int32_t{step};
  return magnitude < fast_step ? 2u : 1u;
}

// The animation planned again for the expected end: from the begin with the policy, else from the counter's
// start, the frames before it having run nothing.
void plan(const kestrin_scroll_clock &clock, kestrin_scroll_animation *animation) {
  const uint32_t frames = clock.policy ? clock.expected : clock.expected - clock.start_frame;
  kestrin_scroll_animation_plan(animation, frames);
}

}  // namespace

uint32_t ev_scroll_expected_frames(uint32_t speed_class, uint32_t counter) {
  return speed_class == 1 ? counter + 2 : 2 * counter + 1;
}

uint32_t ev_scroll_clock_begin(kestrin_scroll_clock *clock, kestrin_scroll_animation *animation,
                               const kestrin_animation *live, uint32_t policy, uint32_t horizontal,
                               const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length) {
  if (!clock->set_up) {
    clock->lead_in = kestrin_scroll_first_lead_in;
    clock->set_up = 1;
  }
  clock->policy = policy ? 1 : 0;
  clock->frame = 0;
  clock->ended = 0;
  clock->started = 0;
  clock->expected = clock->lead_in + (horizontal ? kestrin_scroll_horizontal_frames : kestrin_scroll_vertical_frames);
  return kestrin_scroll_animation_begin(animation, live, clock->policy ? clock->expected : 0, tables, rom, rom_length);
}

uint32_t ev_scroll_clock_frame(kestrin_scroll_clock *clock, kestrin_scroll_animation *animation, uint32_t moving,
                               int8_t step, uint32_t counter) {
  kestrin_scroll_clock &c = *clock;
  uint32_t left = 0;
  if (!c.ended) {
    const uint32_t speed = speed_class_of(step);
    if (moving && !c.started) {
      c.started = 1;
      c.start_frame = c.frame;
      c.lead_in = std::min(c.lead_in, c.frame);
      c.counter_at_start = counter;
      c.speed_class = speed;
      c.expected = c.frame + ev_scroll_expected_frames(speed, counter);
      plan(c, animation);
    } else if (moving && c.counter_at_start == counter && c.speed_class != speed) {
      c.speed_class = speed;
      c.expected = c.start_frame + ev_scroll_expected_frames(speed, counter);
      plan(c, animation);
    }
    if (moving && counter == 0) {
      c.ended = c.frame + 1;
    } else {
      left = c.frame + 2 < c.expected ? c.expected - 1 - c.frame : 1;
    }
  }
  ++c.frame;
  return left;
}

int ev_scroll_clock_ended_now(const kestrin_scroll_clock *clock, uint32_t frames_left) {
  return frames_left == 0 && clock->ended != 0 && clock->ended == clock->frame ? 1 : 0;
}

void ev_scroll_clock_reset(kestrin_scroll_clock *clock) { *clock = kestrin_scroll_clock{}; }
