// A transition snapshot of Link on foot under the player's control in normal play: every refusal rule of the
// transition policy passes. Tests set the transition's own state on top.
#pragma once

#include <cstdint>

#include "guest/guest_transaction.h"

inline kestrin_transition_snapshot on_foot_snapshot(uint8_t transition_state, uint8_t scroll_mode) {
  kestrin_transition_snapshot s{};
  s.family = 1;
  s.play_mode = 2;
  s.play_submode = 1;
  s.transition_state = transition_state;
  s.scroll_mode = scroll_mode;
  s.link_slot_page = 0xD0;
  s.link_state = 1;
  s.input_11 = 0x80;
  s.link_mode = 16;
  s.link_angle = 0xFF;
  s.input_32 = 0xFF;
  return s;
}
