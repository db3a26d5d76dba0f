// The small pieces shared by the files of the continuous transitions (the tests, the machine, Link's move):
// the machine's step and reach constants, direction arithmetic, 8.8 positions and what is read off a snapshot
// or the machine's record in the same way everywhere. Private to world/room_transition*.cpp.
#pragma once

#include "world/room_transition.h"

namespace kestrin::world {

inline constexpr int grid_size = 176;
inline constexpr int negative_x = 0xF0;
inline constexpr int negative_y = 0xC0;
inline int grid_index(int x, int y) { return (y & 0xF0) + x / 16; }

inline constexpr int foot_step = 256;
inline constexpr int diagonal_step = 181;
inline constexpr int swim_cap = 352;
inline constexpr int beside_reach = 8192;  // how much farther a known room beside lets a move go
inline constexpr int back_reach_down = 1280;
inline int opposite(int d) { return (d + 2) & 3; }
// The game's transition states 3 to 5: it is crossing from one room into the next.
inline bool crossing_state(int state) { return state >= 3 && state <= 5; }
inline int axis_of(int d) { return (d & 1) != 0 ? 2 : 1; }
inline int sign_of(int d) { return d == 1 || d == 2 ? 1 : -1; }

// A 16-bit game position as a signed 8.8 value: negative from the pixel bound.
inline int signed_position(int value, int negative_from) {
  const int v = value & 0xFFFF;
  return (v >> 8) >= negative_from ? v - 0x10000 : v;
}
inline int pixel_of(int position) { return position >> 8; }  // arithmetic: negative positions give negative pixels

struct position {
  int x, y;  // signed 8.8, the room left's coordinates
};

inline position link_position(const kestrin_transition_snapshot *s) {
  return {signed_position(s->link_x, negative_x), signed_position(s->link_y, negative_y)};
}

// The position moved by `distance` toward direction d.
inline position shifted(position p, int d, int32_t distance) {
  switch (d & 3) {
    case 0:
      return {p.x, p.y - distance};
    case 1:
      return {p.x + distance, p.y};
    case 2:
      return {p.x, p.y + distance};
    default:
      return {p.x - distance, p.y};
  }
}

inline kestrin_transition_probe probe_of(const kestrin_room_transition *t, int water, int extras) {
  kestrin_transition_probe probe{};
  if (t != nullptr) {
    probe.rom = {t->rom, t->rom_size};
  }
  probe.water = water;
  probe.extras = extras;
  return probe;
}

inline kestrin_transition_stroke stroke_of(const kestrin_transition_snapshot *s) {
  return {s->link_angle,   s->link_speed,   s->stroke_maximum, s->stroke_timer,  s->stroke_period,
          s->stroke_phase, s->link_counter, s->stroke_counter, s->link_direction};
}

inline kestrin_transition_swim_inputs swim_inputs_of(const kestrin_transition_snapshot *s) {
  return {s->input_32,  s->held_keys, s->pressed_keys, static_cast<uint8_t>((s->link_flags & 0x40) != 0 ? 1 : 0),
          s->swim_sped, s->swim_hold, s->input_17};
}

inline void bump(kestrin_room_transition *t, int index) { ++t->counters.counts[index]; }

inline bool horizontal_crossing(const kestrin_room_transition *t) { return (t->direction & 1) != 0; }

inline bool on_axis(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  return s->transition_state == 5 && s->transition_substate == axis_of(t->direction);
}

// Swimming, or under water on foot (area bit 6 with the walking action).
inline bool swims(const kestrin_transition_snapshot *s) {
  return s->swim_mode != 0 || ((s->link_flags & 0x40) != 0 && s->link_mode == 16);
}

inline int along_of(const kestrin_room_transition *t, position p) { return horizontal_crossing(t) ? p.x : p.y; }

// Distance walked from start_along in the crossing's sign, from a 16-bit position.
inline int walked_from_start(const kestrin_room_transition *t, int along) {
  return sign_of(t->direction) * static_cast<int16_t>(static_cast<uint16_t>(along - t->start_along));
}

// The walked distance at which Link crosses the edge between the room left and the entered room.
inline int line_distance(const kestrin_room_transition *t, const kestrin_transition_snapshot *s, int swimming_up) {
  const bool large = s->large_room != 0;
  switch (t->direction) {
    case 1:
      return (large ? 0xF000 : 0xA000) - t->start_along;
    case 2:
      return (large ? 0xB000 : 0x8000) - t->start_along;
    case 0:
      return t->start_along + 1 + (swimming_up != 0 ? (126 - s->bound_y) * 256 : 0);
    default:
      return t->start_along + 1;
  }
}

// The held angle's facing, as the game's steering keeps it (step 1 of the swim step).
inline uint8_t held_facing(uint8_t held, uint8_t facing) {
  if ((held & 0x80) != 0) {
    return facing;
  }
  const int quarter = (held >> 3) & 3;
  const bool between = (held & 4) != 0 && (facing == quarter || facing == ((quarter + 1) & 3));
  return between ? facing : static_cast<uint8_t>(quarter);
}

// k: the held or moving angle relative to the crossing's.
inline int relative_angle(int angle, int d) { return (angle - 8 * d) & 31; }

}  // namespace kestrin::world
