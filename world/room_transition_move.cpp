// Link's move in a crossing: move_link and its numbered steps (mode, speeds, the game's share, the walked
// distance, the catch-up, the paced walk, the tests, the walk back, the move across, the line walk, the push
// back, the written move and the stroke). Each step reads the snapshot and the record and updates the one
// crossing_move it is given; only the counters and the fields the steps name change in the record.

#include "world/room_transition.h"

#include <algorithm>
#include <cstdlib>

#include "world/room_transition_shared.h"

// ---- Link's move in a crossing

namespace kestrin::world {

// The order of the tests decides: move_stroke needs a set line, the data tables, no
// start_swim_block and swims(s). When one of these is missing, a nonzero swim_mode still gives
// move_swimming, and only then is the water test asked.
int move_mode(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (t->line != 0 && t->data_tables != nullptr && t->start_swim_block == 0 && swims(s)) {
    return move_stroke;
  }
  if (s->swim_mode != 0) {
    return move_swimming;
  }
  return kestrin_room_transition_in_water(s) != 0 ? move_in_water : move_on_foot;
}

// Splits this frame's speed into a part along the crossing and a part across it. side is -1 when
// there is no side move, and back is set only for a walker who holds against the crossing. Later
// steps read speed 0 as "nothing held ahead": paced_walk and walk_back act only then.
void move_speeds(const kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  m->speed = 0;
  m->across_speed = 0;
  m->side = -1;
  m->back = 0;
  const int d = t->direction;
  if (m->mode != move_on_foot) {
    const int32_t speed = kestrin_room_transition_step(s);
    m->speed = speed;
    if (t->diagonal != 0 && (s->link_angle & 0x80) == 0) {
      // Angles count 32 to a turn, and k is relative to the crossing, so 0 is straight ahead. k
      // from 25 to 31 folds onto 7 to 1: k = 29 gives folded 3, taking entry 3 for the across part
      // and entry 5 for the along part, with side (d + 3) & 3. For k from 8 to 24 the full speed
      // stays along and no side is set.
      const int k = relative_angle(s->link_angle, d);
      const int folded = k >= 25 ? 32 - k : k;
      if (folded >= 1 && folded <= 7) {
        m->across_speed = speed * SINE_256[folded] >> 8;
        m->speed = speed * SINE_256[8 - folded] >> 8;
        m->side = (d + (k <= 7 ? 1 : 3)) & 3;
      }
    }
    return;
  }
  // Before the first step the walk ahead does not depend on the held angle; a direction held
  // across only turns it into a diagonal with equal parts.
  if (t->steps == 0) {
    m->speed = foot_step;
    const int side = t->diagonal != 0 ? kestrin_room_transition_held_across(s) : -1;
    if (side >= 0) {
      m->speed = diagonal_step;
      m->across_speed = diagonal_step;
      m->side = side;
    }
    return;
  }
  const uint8_t held = s->input_32;
  // Bit 0x80 means no direction is held, so every speed stays 0 and the walker is left to
  // paced_walk or walk_back.
  if ((held & 0x80) != 0) {
    return;
  }
  const int k = relative_angle(held, d);
  if (k == 0) {
    m->speed = foot_step;
    return;
  }
  const int side = (d + (k < 16 ? 1 : 3)) & 3;
  if (k == 4 || k == 28) {
    m->speed = diagonal_step;
    if (t->diagonal != 0) {
      m->across_speed = diagonal_step;
      m->side = side;
    }
    return;
  }
  // Straight back is k = 16 and the two back diagonals are 12 and 20. speed stays 0 here;
  // walk_back uses back to turn the move round.
  if (k == 16 || k == 12 || k == 20) {
    m->back = k == 16 ? foot_step : diagonal_step;
  }
  if (t->diagonal != 0 && k != 16) {
    // Diagonal angles have bit 4 set, such as 12, while the straight ones, such as 8, do not. The
    // crossing's own direction is a multiple of 8, so the held angle can be tested without making
    // it relative.
    m->across_speed = (held & 4) != 0 ? diagonal_step : foot_step;
    m->side = side;
  }
}

// Takes what the game itself moves Link this frame off the speed, so that both together give the
// wanted speed. In a correct_start frame the error along the crossing stands in for the game's
// share. along may come out negative, which cancels a game move that is too large.
void game_share(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  m->game = m->scrolled != 0 ? m->share : 0;
  if (t->correct_start != 0) {
    m->game = m->sign * (m->horizontal != 0 ? t->error_x : t->error_y);
  }
  m->along = m->speed - m->game;
  if (m->mode == move_on_foot) {
    return;
  }
  if (t->correct_start != 0) {
    // Out of walking, the part of the speed used up by the start error is kept as credit and paid
    // back in later frames, so the swimmer loses no distance to the correction.
    t->step_credit += std::clamp(m->game, 0, m->speed);
  } else if (t->step_credit > 0 && m->speed > 0 && m->along < swim_cap) {
    // A payment never lifts along above swim_cap. With along 100 below the cap and a credit of
    // 250, this frame pays 100 and 150 stay for the next ones.
    const int pay = std::min(t->step_credit, swim_cap - m->along);
    m->along += pay;
    t->step_credit -= pay;
  }
  (void)s;
}

// Sets walked, remaining and rest, the distance the game will still move Link by itself. The later
// tests add rest to a move, because that is where Link ends up once the game is done.
void walked_distance(const kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  m->walked = walked_from_start(t, horizontal_crossing(t) ? s->link_x : s->link_y);
  m->remaining = m->total - m->walked;
  m->rest = kestrin_room_transition_machine_rest(s, on_axis(t, s) ? t->taken_over : 1);
}

// Speeds up a swimmer whose pace would not cover the crossing in the frames the game still
// scrolls. With rest 384, share 128, remaining 1000 and along 100 there are 3 frames and 1000 -
// 384 - 300 = 316 uncovered, so along grows by 106 to 206, if swim_cap allows it.
void scroll_end_catch_up(const kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->mode == move_on_foot || !on_axis(t, s) || s->input_6 != 2 || t->taken_over == 0) {
    return;
  }
  const int frames = std::max(1, m->rest / m->share);
  const int uncovered = m->remaining - m->rest - m->along * frames;
  if (uncovered > 0) {
    m->along = std::min(swim_cap, m->along + (uncovered + frames - 1) / frames);
  }
}

namespace {

// Rounds up so that n steps of the result cover the whole distance. b must be above 0; a distance
// of zero or less gives 0.
int ceil_div(int a, int b) { return a <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

// Carries a walker who holds nothing ahead to the end of a crossing without a line, by spreading
// the remaining distance evenly over the frames expected to be left. It replaces the along value
// that game_share left.
void paced_walk(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->mode != move_on_foot || t->steps == 0 || t->line != 0 || m->speed != 0) {
    return;
  }
  const int scrolled = m->scrolled != 0 ? 1 : 0;
  const int game_frames = scrolled + m->rest / m->share;
  // n is the estimate of frames left, at least 1, so the division below is valid. It counts the
  // frames in which the game still moves Link and adds a few that depend on input_6 or
  // transition_state.
  int n = 0;
  if (t->look_ahead != 0) {
    n = 1;
  } else if (on_axis(t, s) && s->input_6 != 0) {
    n = s->input_6 <= 2 ? game_frames + 2 + (s->input_6 == 1 ? 1 : 0) : s->input_6 == 3 ? 3 : 2;
  } else {
    n = game_frames + 4 + (s->transition_state < 5 ? 2 : 0);
  }
  const int share_now = scrolled != 0 ? m->share : 0;
  const int wanted = m->remaining + share_now;
  // wanted includes this frame's game share, since remaining was measured after it. With share
  // 128, scrolled set, rest 256, input_6 at 2 on the axis and remaining 1024, n is 5 and wanted
  // 1152, so even is 231 and Link's own part 103.
  int even = ceil_div(wanted, n);
  // When the even step is smaller than the share, the game already moves faster than needed, so
  // its distance is taken off first and only the remainder is spread over the frames after it.
  // With wanted 528, 3 game frames, n = 5 and share 128, even drops from 106 to 72.
  if (game_frames > 0 && game_frames < n && even < m->share) {
    even = ceil_div(wanted - m->share * game_frames, n - game_frames);
  }
  const int pace = t->step - share_now;
  // The move is held to three limits: the even step, the distance the game will not cover itself,
  // and the last walking pace in t->step. It never goes backwards, even if the game's share alone
  // exceeds the even step.
  const int move = std::max(0, std::min({even - share_now, m->remaining - m->rest, pace}));
  if (move == even - share_now && move < pace) {
    bump(t, kestrin_transition_along_paced);
  }
  m->along = move;
  bump(t, kestrin_transition_paced_frames);
}

namespace {

// The snapshot whose grids the tests read: the game's, or before its load the prediction (steps on).
const kestrin_transition_snapshot *tested_view(kestrin_room_transition *t, const kestrin_transition_snapshot *s,
                                               kestrin_transition_snapshot *copy) {
  // The result may point to the caller's copy, so it must not outlive that variable. A null result
  // means there is no grid to test, and each caller decides what that means: test_move and
  // move_across refuse the move, while line_walk and stroke_move go on without the grid.
  if (s->room_tiles_b != nullptr) {
    return s;
  }
  if (t->steps == 0 || (t->prediction_state != 1 && t->prediction_state != 3)) {
    return nullptr;
  }
  *copy = *s;
  copy->room_tiles_b = t->predicted_collisions;
  copy->room_tiles_a = t->predicted_layout;
  if (t->prediction_state == 1) {
    bump(t, kestrin_transition_predicted_grid_used);
  }
  return copy;
}

}  // namespace

// Tests a forward move only if, with the game's remaining distance added, it ends past the landing
// point. A refusal clears along and the saved credit, so the credit cannot push against the same
// obstacle in later frames.
void test_move(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->along <= 0) {
    return;
  }
  const int after = m->walked + m->along + m->rest;
  const int landing = t->start_along + m->sign * m->total;
  // The comparison is in whole pixels. From a start on a full pixel with total 4096, an end at
  // 4300 is still pixel 16 and passes untested, while 4352 is pixel 17 and goes on to the tests.
  if (m->sign * (pixel_of(t->start_along + m->sign * after) - pixel_of(landing)) <= 0) {
    return;  // the game would put Link there itself
  }
  kestrin_transition_snapshot copy{};
  const kestrin_transition_snapshot *view = tested_view(t, s, &copy);
  const bool plain = t->swim == 0 && t->steps == 0 && t->diagonal == 0;
  bool allowed = false;
  if (plain) {
    if (after <= m->total || s->room_tiles_b == nullptr) {
      return;
    }
    const kestrin_transition_probe probe{};
    // The plain crossing tests the final spot, with rest included, and a second one 4 pixels
    // further on; both must be free.
    const position p = shifted(link_position(s), t->direction, m->along + m->rest);
    const position further = shifted(p, t->direction, 4 * 256);
    allowed = tile_free(s, &probe, pixel_of(p.x), pixel_of(p.y)) != 0 &&
              tile_free(s, &probe, pixel_of(further.x), pixel_of(further.y)) != 0;
  } else if (view != nullptr) {
    const kestrin_transition_probe probe = probe_of(t, s->swim_mode != 0 ? 1 : 0, t->line);
    allowed = reachable(view, &probe, m->rest, m->rest + m->along) != 0;
    if (allowed && m->across != 0) {
      const position p = shifted(link_position(s), t->direction, m->along + m->rest);
      const int32_t offset = m->side == 0 || m->side == 3 ? -m->across : m->across;
      allowed = carry_keeps_clear(view, &probe, p.x, p.y, offset, 0) != 0;
    }
  }
  if (!allowed) {
    m->along = 0;
    t->step_credit = 0;
    m->held = 1;
    bump(t, kestrin_transition_held_back);
  }
}

namespace {

// Whether the walk back may go on past the line into the room left.
bool back_beyond_line(const kestrin_room_transition *t, const kestrin_transition_snapshot *s) {
  if (t->line == 0 || t->left_known == 0) {
    return false;
  }
  if (kestrin_room_transition_special_room(t->rom, t->rom_size, s, s->group, t->left_room) != 0 ||
      kestrin_room_transition_special_room(t->rom, t->rom_size, s, s->group, s->room) != 0) {
    return false;
  }
  // Across the crossing, Link must still lie within the bounds of the current room. Beyond them
  // the room left would not be the one he steps back into.
  const position p = link_position(s);
  if (horizontal_crossing(t)) {
    return pixel_of(p.y) >= 0 && pixel_of(p.y) <= s->bound_y + 6;
  }
  return pixel_of(p.x) >= 0 && pixel_of(p.x) <= s->bound_x + 5;
}

}  // namespace

// Handles a walker past the first step of a crossing with a line when nothing is held ahead: he
// stands still or walks back. paced_walk needs line to be 0, so the two never act in the same
// frame.
void walk_back(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->mode != move_on_foot || t->steps == 0 || t->line == 0 || m->speed != 0) {
    return;
  }
  const int share_now = m->scrolled != 0 ? m->share : 0;
  if (m->back == 0) {
    // Standing still means undoing the game's own share; without this the scroll would drag Link
    // along.
    m->along = -share_now;
    if (share_now != 0) {
      bump(t, kestrin_transition_held_in_place);
    }
    return;
  }
  bump(t, kestrin_transition_turn_back_frames);
  // The share is undone as well, so the net movement is exactly back. That is why target adds
  // share_now again.
  m->along = -(m->back + share_now);
  const int line = line_distance(t, s, 0);
  // The walk back normally stops at the line. If the room left is known and back_clear accepts the
  // spot, the floor moves further back by the reach for that direction.
  int floor = line;
  const int target = m->walked + m->along + share_now;
  if (target < line && back_beyond_line(t, s)) {
    const position p = shifted(link_position(s), t->direction, m->along);
    if (back_clear(t, s->large_room, opposite(t->direction), p.x, p.y) != 0) {
      bump(t, kestrin_transition_back_clear_passed);
      floor = line - (t->direction == 2 ? back_reach_down : beside_reach);
    } else {
      bump(t, kestrin_transition_back_blocked);
    }
  }
  if (target < floor) {
    // Stops the net move at the floor. With walked 300, floor 256, back 100 and share 128, the
    // target of 200 becomes a net move of -44 and along is -172. If Link is already behind the
    // floor, min gives 0 and he stays put rather than being pulled forward.
    m->along = std::min(0, floor - m->walked) - share_now;
    bump(t, kestrin_transition_turn_back_limited);
  }
}

namespace {

// The room's own limit across, toward side, as an 8.8 coordinate: 0 up and left; right and down the line's
// bounds (edge_right + 5, edge_bottom + 1 and 5 more out of the swim) with their last 1/256 pixel.
int side_edge(const kestrin_transition_snapshot *s, int side) {
  switch (side & 3) {
    case 1:
      return (s->bound_x + 5) * 256 + 255;
    case 2:
      return (s->bound_y + 1 + (s->swim_mode == 0 ? 5 : 0)) * 256 + 255;
    default:
      return 0;
  }
}

// In the swim modes the side move stops at the room's edge, or goes up to 8192 further into a known room
// beside, where swim_free judges it.
void swim_side_limit(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m, bool beside) {
  const position here = link_position(s);
  const int now = (m->side & 1) != 0 ? here.x : here.y;
  // toward is the sign of the side direction, so one comparison serves both ends of the axis.
  // Moving left from x = 100 with across 150 and edge 0 overshoots by 50, and across is cut to
  // 100.
  const int toward = m->side == 1 || m->side == 2 ? 1 : -1;
  const int edge = side_edge(s, m->side);
  const int limit = edge + (beside ? toward * beside_reach : 0);
  if (toward * (now + toward * m->across - limit) > 0) {
    m->across = std::max(0, toward * (limit - now));
    bump(t, beside ? kestrin_transition_beside_limited : kestrin_transition_along_paced);
  }
  if (!beside || m->across == 0 || toward * (now + toward * m->across - edge) <= 0) {
    return;
  }
  const position to = shifted(here, m->side, m->across);
  bump(t, kestrin_transition_across_tested);
  // A refused step past the edge drops the whole side move for this frame; it is not shortened to
  // end at the edge.
  if (swim_free(t, s, m->side, here.x, here.y, to.x, to.y, 1) != 0) {
    bump(t, kestrin_transition_beside_step);
  } else {
    m->across = 0;
    m->held = 1;
  }
}

}  // namespace

// Works out the side move that goes with the forward move, keeping a diagonal's slope even when
// the forward part is paced or cut. It must run after the steps that settle along, and its result
// counts only if carry_allowed accepts the path.
void move_across(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  m->across = 0;
  if (m->side < 0 || m->across_speed == 0) {
    return;
  }
  // The debt belongs to one side, so a change of side starts from nothing; otherwise an old debt
  // would be paid in the wrong direction.
  if (m->side != t->across_direction) {
    t->across_direction = m->side;
    t->along_total = 0;
    t->across_owed = 0;
  }
  const int known = beside_known(t, s, m->side);
  if (known == -1) {
    return;  // the room beside is not named yet: no side move this frame
  }
  const int cap = m->mode == move_on_foot ? foot_step : swim_cap;
  const int share_now = m->scrolled != 0 ? m->share : 0;
  int32_t owed = t->across_owed;
  // With no forward speed there is no slope to follow and no divisor, so the side speed is used
  // directly and nothing is owed.
  if (m->speed == 0) {
    m->across = std::min(m->across_speed, cap);
    owed = 0;
  } else {
    t->along_total += m->along + share_now;
    // The side distance owed grows in proportion to the forward distance really covered, the
    // game's share included. With along 72, share 128, across_speed 100 and speed 200, it grows by
    // 200 * 100 / 200 = 100. The product is taken in 64 bits so it cannot overflow.
    owed += static_cast<int32_t>(int64_t{m->along + share_now} * m->across_speed / m->speed);
    m->across = std::clamp(owed, int32_t{0}, int32_t{cap});
  }
  if (m->mode != move_on_foot) {
    swim_side_limit(t, s, m, known == 1);
  }
  kestrin_transition_snapshot copy{};
  const kestrin_transition_snapshot *view = tested_view(t, s, &copy);
  bump(t, kestrin_transition_sideways_frames);
  bump(t, kestrin_transition_across_tested);
  if (view == nullptr || carry_allowed(t, view, s->swim_mode != 0 ? 1 : 0, m->side, m->across, m->along,
                                       owed - m->across, m->rest, known == 1 ? 1 : 0) == 0) {
    // A blocked side move also clears the debt, so Link does not jump sideways by the saved amount
    // once the way is free.
    m->across = 0;
    t->across_owed = 0;
    return;
  }
  // What the cap or swim_side_limit cut off stays owed and is tried again in the next frame.
  t->across_owed = m->speed == 0 ? 0 : owed - m->across;
  if (m->speed != 0) {
    bump(t, kestrin_transition_sideways_along);
    if (t->prediction_state == -1) {
      bump(t, kestrin_transition_sideways_retry);
    }
  }
}

namespace {

// A collision byte the stepped walk treats as a wall at pixel (x, y).
bool line_wall(const kestrin_transition_snapshot *s, const uint8_t *grid, int x, int y) {
  const uint8_t c = grid[grid_index(x, y)];
  // While input_31 is set, a byte of 16 or more whose low four bits are 14 does not stop the walk:
  // 0x1E passes, but 0x0E still goes to the solid test.
  if (s->input_31 != 0 && c >= 16 && (c & 15) == 14) {
    return false;
  }
  return kestrin_room_transition_solid(c, x, y) != 0;
}

}  // namespace

// Shortens a walker's forward move in a crossing with a line, so that it ends at the target pixel
// or just before the first wall. It only ever reduces along; the side move is left as move_across
// set it.
void line_walk(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (m->mode != move_on_foot || t->steps == 0 || t->line == 0 || m->along <= 0) {
    return;
  }
  kestrin_transition_snapshot copy{};
  const kestrin_transition_snapshot *view = tested_view(t, s, &copy);
  const int reach = m->horizontal != 0 ? 15 : 16;
  const int start = pixel_of(t->start_along);
  const int edge = m->horizontal != 0 ? s->bound_x : s->bound_y;
  // The start is limited to the room's edge before the reach is added, so a start beyond the edge
  // does not push the target further out.
  const int target = m->sign > 0 ? std::min(start, edge) + reach : std::max(start, 6) - reach;
  const position here = link_position(s);
  const int from = pixel_of(along_of(t, here));
  int to = pixel_of(along_of(t, here) + m->sign * m->along);
  if (m->sign * (to - target) >= 0) {
    to = target;
  }
  int last_free = from;
  bool wall = false;
  // Each pixel on the way is tested, not only the end, so a fast step cannot jump over a thin
  // wall. Without a view the loop does not run and only the target limits the move.
  for (int p = from + m->sign; view != nullptr && m->sign * (p - to) <= 0 && !wall; p += m->sign) {
    for (const point &w : WALL_POINTS[t->direction]) {
      int x = (m->horizontal != 0 ? p : pixel_of(here.x)) + w.x;
      int y = (m->horizontal != 0 ? pixel_of(here.y) : p) + w.y;
      // A point for which map_entered returns 0 is skipped and cannot count as a wall.
      if (map_entered(view, &x, &y) != 0 && line_wall(view, view->room_tiles_b, x, y)) {
        wall = true;
      }
    }
    if (!wall) {
      last_free = p;
    }
  }
  if (wall) {
    to = last_free;
    bump(t, kestrin_transition_pixel_walk_wall);
  } else if (to == target) {
    bump(t, kestrin_transition_pixel_walk_target);
  }
  // An uncut move keeps its exact length. A cut one keeps the fraction of the starting position:
  // from 10 * 256 + 64 to pixel 12, along becomes 512. If the target lies behind Link, max gives
  // 0.
  if (to != pixel_of(along_of(t, here) + m->sign * m->along)) {
    const int fraction = along_of(t, here) & 0xFF;
    m->along = std::max(0, m->sign * ((to * 256 + fraction) - along_of(t, here)));
  }
}

// Brings Link back when he stands beyond the room's edge on the side of beside_direction, by at
// most foot_step a frame. It runs after move_across because it replaces the side and distance
// chosen there.
void edge_push_back(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m) {
  if (s->input_37 == 0 || t->beside_known == 0) {
    return;
  }
  const int d = t->beside_direction & 3;
  const position p = link_position(s);
  int excess = 0;
  switch (d) {
    case 0:
      excess = -p.y;
      break;
    case 3:
      excess = -p.x;
      break;
    case 1:
      excess = p.x - ((s->bound_x + 5) * 256 + 255);
      break;
    default:
      excess = p.y - ((s->bound_y + 1 + (s->swim_mode == 0 ? 5 : 0)) * 256 + 255);
      break;
  }
  // Only an edge across the crossing counts; one on the crossing's own axis is passed on purpose
  // by the crossing itself.
  if (excess <= 0 || (d & 1) == (t->direction & 1)) {
    return;
  }
  m->side = opposite(d);
  m->across = std::min(excess, foot_step);
  bump(t, kestrin_transition_edge_push_back);
}

void write_move(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
                const crossing_move *m) {
  int dx = 0, dy = 0;
  (m->horizontal != 0 ? dx : dy) = m->sign * m->along;
  if (m->across != 0 && m->side >= 0) {
    const position across = shifted({0, 0}, m->side, m->across);
    dx += across.x;
    dy += across.y;
    a->shift_sprites = 1;
    bump(t, kestrin_transition_carried_frames);
  }
  a->dx = static_cast<int16_t>(std::clamp(dx, -32768, 32767));
  a->dy = static_cast<int16_t>(std::clamp(dy, -32768, 32767));
  if (m->along != 0) {
    bump(t, kestrin_transition_moved_frames);
    if (s->swim_mode != 0) {
      bump(t, kestrin_transition_swum_frames);
    }
  }
  const uint8_t facing = held_facing(s->input_32, s->link_direction);
  if (facing != s->link_direction) {
    a->set_facing = 1;
    a->facing = facing;
  }
}

namespace {

// Asks for the walking or standing frame to go with the move; look-ahead frames leave the action's
// frame alone. If the frame cannot be read, set_scroll is cleared again.
void write_frame(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
                 bool walking) {
  if (t->look_ahead != 0) {
    return;
  }
  const int read = walking ? kestrin_room_transition_next_walk_frame(t->rom, t->rom_size, s, a)
                           : kestrin_room_transition_standing_frame(t->rom, t->rom_size, s, a);
  if (!walking) {
    bump(t, kestrin_transition_standing_frames);
  }
  if (read == 0) {
    a->set_scroll = 0;
    bump(t, kestrin_transition_frame_missing);
  }
}

}  // namespace

// Moves Link by the swimming stroke's own speed and angle instead of the steps in move_link. It
// does its own tests and fills in the action itself, so none of the along and across values of
// crossing_move are used.
void stroke_move(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
                 crossing_move *m) {
  kestrin_transition_stroke stroke = stroke_of(s);
  if (t->correct_start == 0) {
    kestrin_transition_swim_inputs inputs = swim_inputs_of(s);
    // If the stroke was already computed for this input_35 value, the press is removed so that one
    // press does not start two strokes.
    if (t->stroke_computed != 0 && t->stroke_frame == s->input_35) {
      inputs.pressed = 0;
    }
    kestrin_room_transition_swim_step(&stroke, &inputs);
    t->stroke_computed = 1;
    t->stroke_frame = s->input_35;
  }
  int16_t vy = 0, vx = 0;
  if (kestrin_room_transition_swim_velocity(t->rom, t->rom_size, t->data_tables, stroke.speed, stroke.angle, &vy,
                                            &vx) == 0) {
    bump(t, kestrin_transition_frame_missing);
    // Without a velocity the action gets neither a move nor the new stroke state.
    return;
  }
  const position here = link_position(s);
  const int taken = t->correct_start != 0 ? m->sign * (m->horizontal != 0 ? t->error_x : t->error_y)
                                          : (m->scrolled != 0 ? m->share : 0);
  // The position is set back by what the game, or the start error, already moved, and the velocity
  // is added from there. Going right with share 96 and vx 200, dx is 104, and the two together
  // make 200.
  const position base = shifted(here, t->direction, -taken);
  position next{base.x + vx, base.y + vy};
  const int line = line_distance(t, s, t->direction == 0 ? 1 : 0);
  const int walked_next = walked_from_start(t, along_of(t, next));
  const int walked_base = walked_from_start(t, along_of(t, base));
  bool held = false;
  kestrin_transition_snapshot copy{};
  const kestrin_transition_snapshot *view = tested_view(t, s, &copy);
  if (walked_next >= line && view == nullptr) {
    bump(t, kestrin_transition_swim_untested);
  } else if (walked_next >= line) {
    if (swim_free(t, view, t->direction, base.x, base.y, next.x, next.y, t->beside_known) == 0) {
      (m->horizontal != 0 ? next.x : next.y) = along_of(t, base);
      held = true;
    }
  } else if (walked_next < walked_base) {
    const bool clear = back_beyond_line(t, s) && back_swim_clear(t, s, opposite(t->direction), next.x, next.y) != 0;
    const int floor = clear ? line - (t->direction == 2 ? back_reach_down : beside_reach) : line;
    bump(t, clear ? kestrin_transition_back_clear_passed : kestrin_transition_back_blocked);
    // The stop applies only in the frame that would cross the floor. A swimmer already behind it
    // is not pulled forward.
    if (walked_next < floor && walked_base >= floor) {
      (m->horizontal != 0 ? next.x : next.y) = t->start_along + m->sign * floor;
      bump(t, kestrin_transition_turn_back_limited);
    }
  }
  int &across = m->horizontal != 0 ? next.y : next.x;
  const int across_limit =
      m->horizontal != 0 ? (s->bound_y + 1 + (s->swim_mode == 0 ? 5 : 0)) * 256 + 255 : (s->bound_x + 5) * 256 + 255;
  across = std::clamp(across, 0, across_limit);
  a->set_swim = 1;
  a->swim_angle = stroke.angle;
  a->swim_speed = stroke.speed;
  a->swim_1 = stroke.max;
  a->swim_2 = stroke.timer;
  a->swim_3 = stroke.period;
  a->swim_53 = stroke.phase;
  a->swim_counter = stroke.phase_counter;
  a->swim_4 = stroke.counter;
  if (stroke.facing != s->link_direction) {
    a->set_facing = 1;
    a->facing = stroke.facing;
  }
  const int dx = next.x - here.x, dy = next.y - here.y;
  a->dx = static_cast<int16_t>(std::clamp(dx, -32768, 32767));
  a->dy = static_cast<int16_t>(std::clamp(dy, -32768, 32767));
  write_frame(t, s, a, (s->input_32 & 0x80) == 0);
  bump(t, kestrin_transition_swim_frames);
  if (held) {
    bump(t, kestrin_transition_swim_held);
  }
  if ((m->horizontal != 0 ? dy : dx) != 0) {
    a->shift_sprites = 1;
    bump(t, kestrin_transition_carried_frames);
  }
  if ((m->horizontal != 0 ? dx : dy) != 0) {
    bump(t, kestrin_transition_moved_frames);
    bump(t, kestrin_transition_swum_frames);
  }
}

void move_link(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
               int scrolled) {
  crossing_move m{};
  m.horizontal = horizontal_crossing(t) ? 1 : 0;
  m.sign = sign_of(t->direction);
  // These are 1/256 pixels: 3840 is 15 pixels, or 40 shares of 96, and 4096 is 16 pixels, or 32
  // shares of 128.
  m.share = m.horizontal != 0 ? 96 : 128;
  m.total = m.horizontal != 0 ? 3840 : 4096;
  m.scrolled = scrolled;
  m.mode = move_mode(t, s);
  walked_distance(t, s, &m);
  if (m.mode == move_stroke) {
    stroke_move(t, s, a, &m);
    return;
  }
  move_speeds(t, s, &m);
  // Only a positive speed is stored, so paced_walk still knows the last pace after the direction
  // is released.
  if (m.speed > 0) {
    t->step = m.speed;
  }
  // The order matters from here on: each step changes the along or across value the one before it
  // left, and write_move must come before write_frame, which picks walking or standing from the
  // written dx and dy.
  game_share(t, s, &m);
  scroll_end_catch_up(t, s, &m);
  paced_walk(t, s, &m);
  test_move(t, s, &m);
  walk_back(t, s, &m);
  move_across(t, s, &m);
  line_walk(t, s, &m);
  edge_push_back(t, s, &m);
  write_move(t, s, a, &m);
  write_frame(t, s, a, a->dx != 0 || a->dy != 0);
}

}  // namespace kestrin::world
