// The continuous transition machine: the policy the guest calls with each snapshot, its numbered steps
// (continuity, a crossing's start, the predictions meeting the game's loads, the palette, the stroke, the
// steps' look-ahead, the put-back, a stroke at an edge, the refusal and the action), its reset, and whether
// the room beside is known. Link's own move is room_transition_move.cpp's.

#include "world/room_transition.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "guest/guest.h"

#include "world/room_predict.h"
#include "world/room_transition_shared.h"

// ---- The machine

namespace kestrin::world {
namespace {

kestrin_rom_image image_of(const kestrin_room_transition *t) { return {t->rom, t->rom_size}; }

// The game's scroll step of `pixels` in the crossing's sign, as the game's byte holds it.
uint8_t scroll_step_byte(int d, int pixels) { return static_cast<uint8_t>(sign_of(d) > 0 ? pixels : 256 - pixels); }

bool in_crossing_states(const kestrin_transition_snapshot *s) { return crossing_state(s->transition_state); }

// Stricter than the scroll mode and state alone: a palette thread at work, an open menu or a
// non-zero input_38 also rules a call out. A stroke comparison or a put-back then waits for a
// later call.
bool normal_play(const kestrin_transition_snapshot *s) {
  return s->transition_state == 2 && s->scroll_mode == 1 && s->menu_state == 0 && s->palette_thread_mode == 0 &&
         s->input_38 == 0;
}

// Whether a room-left position lies beyond the room's edge toward d, as the guest's line tests read it.
bool beyond_edge(const kestrin_transition_snapshot *s, int d, int x, int y, bool on_foot) {
  // Callers pass link_x + dx and link_y + dy, which can leave the 16-bit range. A step to y =
  // -0x40 becomes 0xFFC0 here, above 0xBFFF, and so reads as past the top edge.
  x &= 0xFFFF;
  y &= 0xFFFF;
  // Values above 0xCFFF across or 0xBFFF down are wrapped negatives and belong to the left and top
  // edges. The right and bottom tests therefore stop at those limits, or a step off the left would
  // also read as one off the right.
  switch (d & 3) {
    case 0:
      return y > 0xBFFF;
    case 3:
      return x > 0xCFFF;
    case 1:
      return (x >> 8) > s->bound_x + 5 && x <= 0xCFFF;
    default:
      // On foot the bottom limit lies 5 pixels lower: with bound_y 120, y must pass 126 on foot
      // but 121 when swimming.
      return (y >> 8) > s->bound_y + 1 + (on_foot ? 5 : 0) && y <= 0xBFFF;
  }
}

// This feeds the held-along counter alone. A swimmer holds along while he has speed and a valid
// angle (bit 7 clear), in whatever direction; on foot the held angle is measured against the
// crossing.
bool holds_along(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (swims(s)) {
    return s->link_speed != 0 && (s->link_angle & 0x80) == 0;
  }
  if ((s->input_32 & 0x80) != 0) {
    return false;
  }
  // Angles run in 32nds of a circle: 4 and 28 lie 4 to either side of straight ahead and 16 is
  // straight back. With diagonal set, everything but straight back counts.
  const int k = relative_angle(s->input_32, t->direction);
  return k == 0 || k == 4 || k == 28 || (t->diagonal != 0 && k != 16);
}

}  // namespace

// ---- Step 1: continuity. Answers 1 when the call starts afresh; scrolled says whether the game scrolled 4
// or 8 pixels since the last call.
int continuity(kestrin_room_transition *t, const kestrin_transition_snapshot *s, int *scrolled) {
  const int d = s->direction & 3;
  const auto scroll = static_cast<int16_t>((d & 1) != 0 ? s->view_x : s->view_y);
  // Calls are continuous when the frame advanced by the skipped blanks plus one: after frame 100
  // with 2 skipped, 103 continues and 104 starts afresh. The savestate does not hold last_frame,
  // so a load sets resumed and its first call passes whatever its frame.
  const bool afresh = t->tracking == 0 || (t->resumed == 0 && s->frame != t->last_frame + s->skipped_vblanks + 1);
  *scrolled = 0;
  if (afresh) {
    // With no history to go by, whether the scroll is already doubled is read back from the game's
    // own step byte: 8 in a positive crossing, 248 (256 - 8) in a negative one.
    const bool doubled =
        s->transition_state == 5 && s->transition_substate == axis_of(d) && s->speed == scroll_step_byte(d, 8);
    t->taken_over = doubled ? 1 : 0;
    if (doubled) {
      t->palette_watch = 1;
    }
  } else {
    // The difference is taken in 16 bits so that a wrap stays small: from 32764 to -32768 is 4
    // pixels, not 65532.
    const int moved = std::abs(static_cast<int16_t>(static_cast<uint16_t>(scroll - t->last_scroll)));
    *scrolled = moved == 4 || moved == 8 ? 1 : 0;
  }
  t->tracking = 1;
  t->resumed = 0;
  // The frame and scroll are stored after both have been compared above; storing them earlier
  // would make each call look like a repeat of itself.
  t->last_frame = s->frame;
  t->last_scroll = scroll;
  return afresh ? 1 : 0;
}

// Step 2.1: a crossing begins.
void begin_crossing(kestrin_room_transition *t, const kestrin_transition_snapshot *s, int afresh) {
  t->has_start = 1;
  // The direction has to be in place before horizontal_crossing(t) is asked which of Link's
  // coordinates runs along the crossing.
  t->direction = s->direction & 3;
  t->start_along = horizontal_crossing(t) ? s->link_x : s->link_y;
  t->start_across = horizontal_crossing(t) ? s->link_y : s->link_x;
  t->palette_watch = 0;
  t->along_total = 0;
  t->across_owed = 0;
  t->across_direction = -1;
  t->prediction_state = 0;
  t->step = foot_step;
  t->step_credit = 0;
  // What was learnt about neighbours belongs to the room being left, so both the known room and
  // the failed directions are dropped. The separate check copy survives for the comparison below.
  t->beside_known = 0;
  t->beside_failed = 0;
  t->start_swim_block = s->input_38 != 0 ? 1 : 0;
  // State 1 is a neighbour predicted in play, state 2 the same prediction waiting for the game's
  // load. Only a crossing moves it on, and compare_beside_load acts on 2 alone.
  if (t->beside_state == 1) {
    t->beside_state = 2;
  }
  // The gap between where the last call left Link and where the game has him now is kept so that
  // act can have it corrected. After a break in the calls the old position means nothing, so no
  // error is set.
  if (afresh == 0 && t->last_valid != 0) {
    t->start_error = 1;
    t->error_x = static_cast<int16_t>(static_cast<uint16_t>(s->link_x - t->last_x));
    t->error_y = static_cast<int16_t>(static_cast<uint16_t>(s->link_y - t->last_y));
  }
  t->moved_last = 0;
}

// Step 2.4: the entered room's prediction, or the game's own load taken instead.
void predict_entered(kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  // prediction_state is 0 before the first try, -1 to try again, 1 while a prediction waits for
  // the game's load, 2 when settled and 3 when the game's own grids were taken. This runs on each
  // crossing call, and 1 to 3 end it here.
  if ((t->prediction_state != 0 && t->prediction_state != -1) || kestrin_room_transition_refusal(s, t->swim) == 0) {
    return;
  }
  // The game's load is already there, so predicting is pointless. A try still open at -1 has lost
  // the race and is counted now under verdict 2, which was left uncounted while it could still
  // succeed.
  if (s->room_tiles_b != nullptr) {
    if (t->prediction_state == -1) {
      bump(t, kestrin_transition_left_to_load);
      bump(t, kestrin_transition_verdict_0 + 2);
    }
    // State 3 needs both grids and the data tables. The predicted grids then hold the game's own
    // data, and compare_prediction skips them because it takes state 1 alone; otherwise they would
    // count as a correct prediction.
    t->prediction_state = 2;
    if (t->data_tables != nullptr && s->room_tiles_a != nullptr) {
      t->prediction_state = 3;
      std::memcpy(t->predicted_collisions, s->room_tiles_b, grid_size);
      std::memcpy(t->predicted_layout, s->room_tiles_a, grid_size);
    }
    return;
  }
  if (t->data_tables == nullptr) {
    bump(t, kestrin_transition_left_to_load);
    bump(t, kestrin_transition_verdict_0 + 1);
    t->prediction_state = 2;
    return;
  }
  const kestrin_rom_image image = image_of(t);
  const int verdict = kestrin_room_predict(&image, t->data_tables, s, t->predicted_layout, t->predicted_collisions);
  // Verdict 2 means not yet: -1 lets the next crossing call try again. Any other failure settles
  // at 2 and is not retried in this crossing.
  if (verdict == 2) {
    t->prediction_state = -1;
  } else if (verdict == 0) {
    bump(t, kestrin_transition_predicted);
    t->prediction_state = 1;
  } else {
    bump(t, kestrin_transition_left_to_load);
    // The clamp keeps an unexpected verdict inside the ten verdict counters instead of writing
    // past them.
    bump(t, kestrin_transition_verdict_0 + std::clamp(verdict, 0, 9));
    t->prediction_state = 2;
  }
}

// Step 2.5: the room beside's prediction meets the game's load.
void compare_beside_load(kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  // While either grid is absent the state stays 2, so the comparison is put off to a later call
  // rather than lost.
  if (t->beside_state != 2 || s->room_tiles_b == nullptr || s->room_tiles_a == nullptr) {
    return;
  }
  // The grids are compared only if the game went to the room that was predicted; a different room
  // says nothing about the prediction's quality and has its own counter.
  if (t->beside_group == s->group && t->beside_room == s->room) {
    const bool same = std::memcmp(s->room_tiles_b, t->beside_check_collisions, grid_size) == 0 &&
                      std::memcmp(s->room_tiles_a, t->beside_check_layout, grid_size) == 0;
    bump(t, same ? kestrin_transition_beside_same : kestrin_transition_beside_different);
  } else {
    bump(t, kestrin_transition_beside_other_room);
  }
  t->beside_state = 0;
}

// Step 3.2: a palette mix that outlived the doubled scroll.
void palette_end(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  const bool equal = s->tileset_palette == s->loaded_tileset_palette;
  // The watch is set when the scroll is doubled. Thread mode 8 with the palettes already equal
  // makes a refresh due; the watch itself lasts until the thread leaves mode 8.
  if (t->palette_watch != 0) {
    if (s->palette_thread_mode == 8 && equal) {
      t->palette_refresh_due = 1;
    }
    if (s->palette_thread_mode != 8) {
      t->palette_watch = 0;
    }
  }
  if (t->palette_refresh_due == 0) {
    return;
  }
  // A due refresh waits over several calls until the thread is idle and the palettes still agree.
  // Leaving play mode 2, or reaching submode 2 or above, cancels it.
  if (s->play_mode != 2 || s->play_submode >= 2) {
    t->palette_refresh_due = 0;
  } else if (s->palette_thread_mode == 0 && equal) {
    a->hram_bits = 0xFC;
    t->palette_refresh_due = 0;
    bump(t, kestrin_transition_palette_refreshes);
  }
}

namespace {

bool stroke_differs(const kestrin_room_transition *t, const kestrin_transition_stroke &model,
                    const kestrin_transition_snapshot *s, bool under_water) {
  const kestrin_transition_stroke game = stroke_of(s);
  // Under water the stroke is timed by counter, otherwise by phase_counter. The one not in use is
  // left out, as a difference there would be a false alarm.
  const bool counters = under_water ? model.counter != game.counter : model.phase_counter != game.phase_counter;
  (void)t;
  return model.angle != game.angle || model.speed != game.speed || model.max != game.max || model.timer != game.timer ||
         model.period != game.period || model.phase != game.phase || model.facing != game.facing || counters;
}

}  // namespace

// Step 3.4: the game's steering of the recorded stroke compared with what the game did.
void compare_stroke(kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  // Leaving here keeps the old record, but it cannot be compared later by mistake, since the test
  // on input_35 below accepts only the very next value.
  if (t->line == 0 || t->data_tables == nullptr || !normal_play(s)) {
    return;
  }
  // The refusal rules judge calls within a crossing, so the snapshot is dressed as one: scroll
  // mode 4, state 3. The real snapshot stays untouched.
  kestrin_transition_snapshot copy = *s;
  copy.scroll_mode = 4;
  copy.transition_state = 3;
  const kestrin_rom_image image = image_of(t);
  const bool deep_water =
      s->ages_water_rules != 0 && kestrin_room_transition_tile_type(&image, s->table_address_bank, s->table_address,
                                                                    s->input_30, s->input_41) == 24;
  const bool holds = swims(s) && !deep_water && kestrin_room_transition_refusal(&copy, 1) == -1;
  // The record must come from exactly one step before. The cast makes the 8-bit counter wrap, so 0
  // follows 255.
  if (holds && t->stroke_recorded != 0 && s->input_35 == static_cast<uint8_t>(t->stroke_record_frame + 1)) {
    kestrin_transition_stroke model = t->stroke_record;
    const kestrin_transition_swim_inputs inputs = swim_inputs_of(s);
    kestrin_room_transition_swim_step(&model, &inputs);
    bump(t, kestrin_transition_stroke_compared);
    // If the game stopped Link dead at the expected spot while the model still has speed, the
    // stroke was ended by something else than steering, and this is not held against the model.
    const bool stopped_in_place = s->link_speed == 0 && s->swim_mode == 0 && model.speed != 0 &&
                                  static_cast<int16_t>(s->link_x) == t->expected_x &&
                                  static_cast<int16_t>(s->link_y) == t->expected_y;
    if (!stopped_in_place && stroke_differs(t, model, s, inputs.under_water != 0)) {
      // The frame of the first difference is kept by testing for a zero count, so this must come
      // before the bump.
      if (t->counters.counts[kestrin_transition_stroke_differs] == 0) {
        t->counters.counts[kestrin_transition_stroke_differs_frame] = s->frame;
      }
      bump(t, kestrin_transition_stroke_differs);
    }
  }
  // The game's present stroke becomes the starting point for the next call, whether or not this
  // one was compared. When the action sets a stroke of its own, policy replaces this record
  // afterwards.
  t->stroke_record = stroke_of(s);
  t->stroke_record_frame = s->input_35;
  t->expected_x = static_cast<int16_t>(s->link_x);
  t->expected_y = static_cast<int16_t>(s->link_y);
  t->stroke_recorded = holds ? 1 : 0;
}

// Step 3.5: a prediction waiting for the game's load meets it (the grids of the scroll, or those of play).
void compare_prediction(kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (t->prediction_state != 1) {
    return;
  }
  const uint8_t *collisions = s->room_tiles_b != nullptr ? s->room_tiles_b : s->entered_tiles_b;
  // Both grids are chosen by the presence of room_tiles_b, so collisions and layout come from the
  // same source. If its partner is absent, the comparison waits.
  const uint8_t *layout = s->room_tiles_b != nullptr ? s->room_tiles_a : s->entered_tiles_a;
  if (collisions == nullptr || layout == nullptr) {
    return;
  }
  const bool same = std::memcmp(collisions, t->predicted_collisions, grid_size) == 0 &&
                    std::memcmp(layout, t->predicted_layout, grid_size) == 0;
  bump(t, same ? kestrin_transition_predicted_same : kestrin_transition_predicted_different);
  t->prediction_state = 2;
}

namespace {

// The snapshot a swimming stroke at the edge is judged on: scroll mode 4, transition state 3, swimming.
bool stroke_may_start(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  kestrin_transition_snapshot copy = *s;
  copy.scroll_mode = 4;
  copy.transition_state = 3;
  return kestrin_room_transition_refusal(&copy, 1) == -1 && s->link_enabled != 0 && s->input_37 == 0 &&
         s->input_36 == 0 && s->input_38 == 0 && s->link_speed != 0 && (s->link_angle & 0x80) == 0 && t != nullptr;
}

// The last direction toward which a stroke crosses the edge, or -1.
int crossing_stroke(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  int found = -1;
  for (int d = 0; d < 4; ++d) {
    if (edge_allowed(s, d, 1) != 0 && swim_crosses(s, d, t) != 0) {
      found = d;
    }
  }
  // In a corner a stroke may cross two edges; the loop runs on, so with 1 and 2 both crossed the
  // answer is 2.
  return found;
}

void ask(kestrin_transition_action *a, int request, int d) {
  a->edge_mode = static_cast<uint8_t>(request);
  a->edge_direction = static_cast<uint8_t>(d & 3);
}

// Turns the crossing's start into a pixel position in the entered room: step over the edge, then
// shift by the room's 160 or 128 pixels. Going right from x = 152 gives 152 + 15 - 160 = 7; going
// left from x = 8 gives 8 - 15 + 160 = 153.
void set_respawn(const kestrin_room_transition *t, kestrin_transition_action *a) {
  const int across = (t->start_across >> 8) & 0xFF;
  int along = 0;
  switch (t->direction) {
    case 1:
      along = ((t->start_along + 3840) >> 8) - 160;
      break;
    case 3:
      along = ((t->start_along - 3840) >> 8) + 160;
      break;
    case 2:
      along = ((t->start_along + 4096) >> 8) - 128;
      break;
    default:
      along = ((t->start_along - 4096) >> 8) + 128;
      break;
  }
  a->set_respawn = 1;
  // respawn_1 takes the vertical coordinate and respawn_2 the horizontal one, so along and across
  // trade places with the crossing's axis.
  a->respawn_1 = static_cast<uint8_t>(horizontal_crossing(t) ? across : along);
  a->respawn_2 = static_cast<uint8_t>(horizontal_crossing(t) ? along : across);
}

}  // namespace

// Step 3.6: the first normal-play call after a crossing with steps on.
void look_ahead(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  t->taken_over = 0;
  // Play has resumed, but Link's next step should follow the crossing's rules. A copy is made to
  // look like the crossing's last state, with the entered room's grids in place of the scroll's,
  // and move_link works on that.
  kestrin_transition_snapshot imagined = *s;
  imagined.scroll_mode = 8;
  imagined.transition_state = 5;
  imagined.direction = static_cast<uint8_t>(t->direction);
  imagined.transition_substate = static_cast<uint8_t>(axis_of(t->direction));
  imagined.input_6 = 5;
  imagined.input_7 = 0;
  imagined.room_tiles_b = s->entered_tiles_b;
  imagined.room_tiles_a = s->entered_tiles_a;
  // Moves Link back into the coordinates of the room he left. After a crossing right, x = 0x0700
  // becomes 0xA700 (160 + 7) by 16-bit wrap. For up and down, adding and subtracting 0x8000 give
  // the same word, so one case serves both.
  switch (t->direction) {
    case 1:
      imagined.link_x = static_cast<uint16_t>(s->link_x - 0x6000);
      break;
    case 3:
      imagined.link_x = static_cast<uint16_t>(s->link_x + 0x6000);
      break;
    default:
      imagined.link_y = static_cast<uint16_t>(s->link_y + 0x8000);
      break;
  }
  // If refused, dx and dy stay as they came, and the respawn and edge checks below still run. The
  // look_ahead flag is up for this one move_link call.
  if (kestrin_room_transition_refusal(&imagined, t->swim) == -1) {
    t->look_ahead = 1;
    move_link(t, &imagined, a, 0);
    t->look_ahead = 0;
  }
  set_respawn(t, a);
  // The crossing was imagined, so any scroll change from it must not reach the game.
  a->set_scroll = 0;
  const int imagined_along = horizontal_crossing(t) ? imagined.link_x + a->dx : imagined.link_y + a->dy;
  const bool up_swimming = t->direction == 0 && s->swim_mode != 0;
  // Link's distance from the crossing's start has fallen short of the line, so he has turned back
  // over it: a crossing the opposite way is asked for, and the put-back is left for
  // pending_put_back in a later call.
  if (t->line != 0 && t->left_known != 0 &&
      walked_from_start(t, imagined_along) < line_distance(t, s, up_swimming ? 1 : 0)) {
    ask(a, a->set_swim != 0 ? 3 : 1, opposite(t->direction));
    t->put_back_due = 1;
    t->put_back_direction = opposite(t->direction);
    bump(t, kestrin_transition_line_requested);
  } else if (t->beside_known != 0 && a->edge_mode == 0 &&
             beyond_edge(s, t->beside_direction, s->link_x + a->dx, s->link_y + a->dy, s->swim_mode == 0)) {
    ask(a, 3, t->beside_direction);
    bump(t, kestrin_transition_beside_requested);
  }
  if (t->swim != 0 && a->edge_mode == 0 && s->transition_state == 2 && s->scroll_mode == 1 &&
      (s->swim_mode != 0 || (s->input_38 == 0 && swims(s)))) {
    // The stroke is judged where this action will leave Link, with the speed and angle it will
    // give him. Judged on the snapshot as it came, an edge reached by this very step would be
    // missed.
    kestrin_transition_snapshot after = *s;
    after.link_x = static_cast<uint16_t>(s->link_x + a->dx);
    after.link_y = static_cast<uint16_t>(s->link_y + a->dy);
    if (a->set_swim != 0) {
      after.link_angle = a->swim_angle;
      after.link_speed = a->swim_speed;
      after.stroke_maximum = a->swim_1;
      after.stroke_timer = a->swim_2;
      after.stroke_period = a->swim_3;
      after.stroke_phase = a->swim_53;
      after.link_counter = a->swim_counter;
      after.stroke_counter = a->swim_4;
    }
    const int d = stroke_may_start(t, &after) ? crossing_stroke(t, &after) : -1;
    if (d >= 0) {
      ask(a, 1, d);
      t->stroke_started = 1;
    }
  }
  if (a->dx != 0 || a->dy != 0) {
    a->end_check = 1;
  } else if (t->last_moved != 0 && holds_along(t, s)) {
    bump(t, kestrin_transition_held_along);
  }
}

// Step 3.7: a put-back over the line still pending.
void pending_put_back(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  if (t->put_back_due == 0 || !normal_play(s)) {
    return;
  }
  // These are beyond_edge's limits in whole pixels (207 is 0xCF, 191 is 0xBF), taken from where
  // the game now has Link, with no step added.
  const int x = s->link_x >> 8, y = s->link_y >> 8;
  const int foot = s->swim_mode == 0 ? 5 : 0;
  bool beyond = false;
  switch (t->put_back_direction & 3) {
    case 3:
      beyond = x > 207;
      break;
    case 1:
      beyond = x > s->bound_x + 5 && x <= 207;
      break;
    case 2:
      beyond = y > s->bound_y + 1 + foot && y <= 191;
      break;
    default:
      beyond = y > 191;
      break;
  }
  const bool requested = (s->direction_byte & 0x80) != 0 && s->transition_state == 2;
  // With Link still over the line and the game's request standing, the put-back stays due and is
  // looked at again next call. In the other cases it is settled now: request 2 is sent if the game
  // still holds a request from a Link back inside, and nothing otherwise.
  if (beyond && s->input_37 == 0) {
    if (requested) {
      bump(t, kestrin_transition_put_back_deferred);
      return;
    }
  } else if (requested) {
    ask(a, 2, t->put_back_direction);
    bump(t, kestrin_transition_put_back_asked);
  }
  t->put_back_due = 0;
}

// Step 3.8: a swimming stroke at an edge starts a crossing.
void edge_stroke(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  // A request made earlier in this call, such as a put-back, takes precedence over a new stroke.
  if (t->swim == 0 || s->transition_state != 2 || s->scroll_mode != 1 || a->edge_mode != 0) {
    return;
  }
  const bool line = t->line != 0 && t->data_tables != nullptr;
  if (!(s->swim_mode != 0 || (line && s->input_38 == 0 && swims(s)))) {
    return;
  }
  int d = -1;
  if (stroke_may_start(t, s)) {
    // With line rules on, the edge is found from the stroke's path. Otherwise fixed pixel limits
    // apply, in the order left, right, up, down: at x = 3, y = 3 direction 3 wins, and 0 is tried
    // only if 3 is not allowed.
    if (line) {
      d = crossing_stroke(t, s);
    } else if ((s->link_other_flags & 0x40) == 0 && (s->stroke_phase == 1 || s->stroke_phase == 2)) {
      const int x = s->link_x >> 8, y = s->link_y >> 8;
      if (x < 7 && edge_allowed(s, 3, 0) != 0) {
        d = 3;
      } else if (x >= s->bound_x && edge_allowed(s, 1, 0) != 0) {
        d = 1;
      } else if (y <= 6 && edge_allowed(s, 0, 0) != 0) {
        d = 0;
      } else if (y >= s->bound_y && edge_allowed(s, 2, 0) != 0) {
        d = 2;
      }
    }
  }
  const bool requested = (s->direction_byte & 0x80) != 0;
  if (d >= 0) {
    ask(a, 1, d);
    // The request is repeated on each call while the stroke holds, but the start is counted only
    // until the game shows it in bit 7 of direction_byte.
    if (!requested) {
      bump(t, kestrin_transition_stroke_starts);
    }
    t->stroke_started = 1;
  } else if (t->stroke_started != 0 && requested) {
    ask(a, 2, t->direction);
    t->stroke_started = 0;
  }
}

// Step 4: the refusal and the action of a call in transition states 3 to 5.
void act(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a, int scrolled) {
  const int refusal = kestrin_room_transition_refusal(s, t->swim);
  // After a reset amid a crossing the machine has no trustworthy start for it, so it leaves the
  // rest of that crossing to the game. policy_frame lifts this at the first call outside the
  // crossing states.
  if (t->hands_off != 0 && refusal == -1) {
    if (in_crossing_states(s)) {
      bump(t, kestrin_transition_left_alone);
      bump(t, kestrin_transition_left_after_reset);
    }
    return;
  }
  if (refusal == -1) {
    // Doubling may begin at one point alone: input_7 at 20 for a sideways crossing or 16 for a
    // vertical one, with no fine scroll. Begun midway, 8-pixel steps could start off the game's
    // own grid; taken_over stops a second start.
    if (on_axis(t, s) && s->input_6 <= 2 && t->taken_over == 0 && s->input_7 == (horizontal_crossing(t) ? 20 : 16) &&
        s->fine_scroll == 0) {
      a->scroll_end = 1;
      a->walk_speed = scroll_step_byte(t->direction, 8);
      t->taken_over = 1;
      t->palette_watch = 1;
      bump(t, kestrin_transition_takeovers);
      if (kestrin_room_transition_in_water(s) != 0) {
        bump(t, kestrin_transition_takeovers_swimming);
      }
    }
    // The correction applies to this one move: start_error lives for a single call, and the flag
    // is dropped right after move_link.
    t->correct_start = t->start_error != 0 && t->steps != 0 ? 1 : 0;
    move_link(t, s, a, scrolled != 0 && on_axis(t, s) ? 1 : 0);
    t->correct_start = 0;
    t->moved_last = 1;
    return;
  }
  // Refused while the scroll is doubled: the game gets its 4-pixel step back (4, or 252 in a
  // negative crossing) before taken_over is cleared, or it would go on at double speed with nobody
  // moving Link to match.
  if (t->taken_over != 0 && on_axis(t, s) && s->input_6 <= 2) {
    a->scroll_end = 1;
    a->walk_speed = scroll_step_byte(t->direction, 4);
  }
  t->taken_over = 0;
  if (in_crossing_states(s)) {
    bump(t, kestrin_transition_left_alone);
    bump(t, kestrin_transition_refused_0 + std::clamp(refusal, 0, 9));
    if (kestrin_room_transition_simulated(s) != 0) {
      bump(t, kestrin_transition_left_alone_simulated);
    }
  }
}

void policy_frame(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a) {
  int scrolled = 0;
  // Continuity comes first, since begin_crossing needs to know whether the last position can be
  // relied on, and act whether the game scrolled.
  const int afresh = continuity(t, s, &scrolled);
  if (in_crossing_states(s)) {
    if (t->crossing == 0) {
      begin_crossing(t, s, afresh);
    }
    if (!(s->play_mode == 2 && s->play_submode < 2)) {
      t->palette_refresh_due = 0;
    }
    t->crossing = 1;
    if (t->hands_off == 0) {
      predict_entered(t, s);
      compare_beside_load(t, s);
    }
    t->put_back_due = 0;
    t->stroke_started = 0;
    act(t, s, a, scrolled);
    return;
  }
  bool first_after = false;
  // moved_last is used up by the first call outside the crossing, even if play has not resumed
  // there; the look-ahead is then skipped, not postponed.
  if (t->moved_last != 0) {
    t->moved_last = 0;
    first_after = s->transition_state == 2 && s->scroll_mode == 1;
  }
  palette_end(t, s, a);
  t->crossing = 0;
  t->hands_off = 0;
  // Both comparisons read what earlier calls stored, so they run before this call picks an action.
  compare_stroke(t, s);
  compare_prediction(t, s);
  if (first_after && t->steps != 0) {
    look_ahead(t, s, a);
    // Returning here keeps pending_put_back from settling, in the same call, the put-back that
    // look_ahead may just have made due.
    return;
  }
  if (first_after && t->last_moved != 0 && holds_along(t, s)) {
    bump(t, kestrin_transition_held_along);
  }
  pending_put_back(t, s, a);
  edge_stroke(t, s, a);
}

void policy(void *owner, const kestrin_transition_snapshot *snapshot, kestrin_transition_action *action) {
  auto *t = static_cast<kestrin_room_transition *>(owner);
  if (t == nullptr || snapshot == nullptr || action == nullptr) {
    return;
  }
  const kestrin_transition_snapshot *s = snapshot;
  // Cleared on each call, so the error set by begin_crossing is seen only by the call that starts
  // the crossing.
  t->start_error = 0;
  policy_frame(t, s, action);
  if (t->start_error != 0) {
    // The check covers the whole jump Link appears to make, this action plus the gap before it. On
    // foot, a gap of 0x80 with a dx of foot_step exceeds the limit and is counted; the action
    // itself is not changed.
    const int limit = kestrin_room_transition_in_water(s) != 0 ? swim_cap : foot_step;
    const int x = action->dx + t->error_x, y = action->dy + t->error_y;
    if (x > limit || x < -limit || y > limit || y < -limit) {
      bump(t, kestrin_transition_start_overshoot);
    }
  }
  // Copied after policy_frame, because look_ahead still relies on the room just left. Copying
  // first would replace that room with the entered one before its line is measured.
  if (t->line != 0 && s->entered_tiles_b != nullptr) {
    std::memcpy(t->left_collisions, s->entered_tiles_b, grid_size);
    t->left_known = 1;
    t->left_room = s->room;
    t->left_collision_set = s->input_30;
    if (s->entered_tiles_a != nullptr) {
      std::memcpy(t->left_layout, s->entered_tiles_a, grid_size);
    }
  }
  // The next call should find the game carrying on from the stroke this action sets, not from the
  // one in the snapshot, so the record and the expected position are those after the action.
  if (action->set_swim != 0 && s->transition_state == 2) {
    t->stroke_record = {
        action->swim_angle,   action->swim_speed, action->swim_1,
        action->swim_2,       action->swim_3,     action->swim_53,
        action->swim_counter, action->swim_4,     action->set_facing != 0 ? action->facing : s->link_direction};
    t->stroke_recorded = 1;
    t->stroke_record_frame = s->input_35;
    t->expected_x = static_cast<int16_t>(s->link_x + action->dx);
    t->expected_y = static_cast<int16_t>(s->link_y + action->dy);
  }
  t->last_moved = action->dx != 0 || action->dy != 0 ? 1 : 0;
  // Masked to the game's 16-bit word, so a step left from 0x0010 by 0x20 is kept as 0xFFF0. The
  // savestate check accepts these fields only from 0 to 0xFFFF.
  t->last_x = (s->link_x + action->dx) & 0xFFFF;
  t->last_y = (s->link_y + action->dy) & 0xFFFF;
  t->last_state = s->transition_state;
  t->last_valid = 1;
}

// Forgets whatever depends on an unbroken run of calls; the counters and settings stay. Clearing
// tracking makes the next call start afresh, and hands_off leaves a crossing already under way to
// the game.
void reset(void *owner) {
  auto *t = static_cast<kestrin_room_transition *>(owner);
  if (t == nullptr) {
    return;
  }
  t->tracking = 0;
  t->taken_over = 0;
  t->crossing = 0;
  t->palette_watch = 0;
  t->palette_refresh_due = 0;
  t->stroke_started = 0;
  t->resumed = 0;
  t->has_start = 0;
  t->along_total = 0;
  t->across_owed = 0;
  t->across_direction = -1;
  t->prediction_state = 0;
  t->last_moved = 0;
  t->moved_last = 0;
  t->last_valid = 0;
  t->put_back_due = 0;
  t->left_known = 0;
  t->beside_known = 0;
  t->beside_failed = 0;
  t->beside_state = 0;
  t->stroke_recorded = 0;
  t->stroke_computed = 0;
  t->step = foot_step;
  t->step_credit = 0;
  t->hands_off = 1;
}

// Answers 1 when known, 0 when not to be had and -1 when the caller should ask again. One
// neighbour is held at a time, so asking for another direction predicts anew and replaces it.
int beside_known(kestrin_room_transition *t, const kestrin_transition_snapshot *s, int d) {
  if (t->line == 0 || d < 0 || d > 3 || t->data_tables == nullptr || s->large_room != 0) {
    return 0;
  }
  if (t->beside_known != 0 && t->beside_direction == d) {
    return 1;
  }
  // One bit per direction, so d = 2 is bit value 4. A failed direction is not predicted again
  // until a crossing or a reset clears the bits.
  if ((t->beside_failed & (1 << d)) != 0) {
    return 0;
  }
  const kestrin_rom_image image = image_of(t);
  uint8_t room = 0, set = 0;
  // The prediction goes into local grids first, so a failed or unfinished one leaves the neighbour
  // already held intact.
  uint8_t layout[kestrin_room_transition_grid], collisions[kestrin_room_transition_grid];
  const int verdict =
      kestrin_room_predict_beside(&image, t->data_tables, s, d, beside_special, t, &room, layout, collisions, &set);
  if (verdict == 2) {
    return -1;
  }
  if (verdict != 0) {
    bump(t, kestrin_transition_beside_misses);
    bump(t, kestrin_transition_beside_verdict_0 + std::clamp(verdict, 0, 9));
    t->beside_failed |= 1 << d;
    return 0;
  }
  std::memcpy(t->beside_layout, layout, grid_size);
  std::memcpy(t->beside_collisions, collisions, grid_size);
  t->beside_collision_set = set;
  t->beside_direction = d;
  t->beside_known = 1;
  bump(t, kestrin_transition_beside_predicted);
  if (t->beside_state == 2) {
    bump(t, kestrin_transition_beside_other_room);
    // The game is now in the very room the waiting prediction was made for, so its check grids
    // must stay for compare_beside_load. The new neighbour is usable all the same, from its own
    // grids.
    if (s->group == t->beside_group && s->room == t->beside_room) {
      return 1;  // the pending comparison is kept
    }
    t->beside_state = 0;
  }
  // The check copy is separate from the grids in use because it must outlast the crossing's start,
  // which forgets the known neighbour, until the game's load can be compared with it.
  std::memcpy(t->beside_check_layout, layout, grid_size);
  std::memcpy(t->beside_check_collisions, collisions, grid_size);
  t->beside_room = room;
  t->beside_group = s->group;
  t->beside_state = 1;
  return 1;
}

}  // namespace kestrin::world
