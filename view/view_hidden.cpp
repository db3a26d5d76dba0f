// Hidden rooms and their veils, the camera's dark limits and the measure of black by cause.
#include "view/view_hidden.h"

#include "guest/guest.h"
#include "guest/profile.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_map.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Rooms tile the world without gaps: column c, row r starts at world pixel (160 * c, 128 * r), so
// column 3, row 2 starts at (480, 256).
constexpr int32_t room_width = 160, room_height = 128;
// These values index stats.causes and the names in kestrin_enhanced_black_kind_name, so both must
// keep this order. Kinds below edge_kind are followed room by room in b.places; from edge_kind on,
// one running episode per kind is kept in b.cause_start.
constexpr uint32_t corner_kind = 0, neighbour_kind = 1, cold_kind = 2, edge_kind = 3, ripple_kind = 4, alone_kind = 5,
                   other_kind = 6;
// The last byte of the log stays free for the terminating zero.
constexpr uint32_t max_log = kestrin_enhanced_black_log_size - 1;

struct rect {
  int32_t x, y, w, h;
};

// Rooms of the grid the darkness works on: 1 the overworld outside a routed zone, 2 a map in open water; 0 none
// (a large room, an isolated room, anywhere else).
enum grid_mode : int { no_grid = 0, overworld_grid = 1, water_grid = 2 };

// Rounds down where plain division would round toward zero: -1 by 160 gives -1, not 0, so pixels
// left of or above the world fall in column or row -1. `by` must be positive; the 64-bit step
// keeps the negation of INT32_MIN from overflowing.
int32_t floor_div(int32_t value, int32_t by) {
  return value >= 0 ? value / by : -static_cast<int32_t>((-int64_t{value} + by - 1) / by);
}

// The row is the high hex digit and the column the low one: column 3, row 2 is 0x23. Both must be
// 0 to 15, which grid_room checks before it calls this.
uint8_t room_at(int32_t column, int32_t row) { return static_cast<uint8_t>(row << 4 | column); }

// Large and isolated rooms are ruled out first, whatever map they are on. With open_water false a
// water map gives no grid, which is how follow_statistics keeps its tracked rooms to the
// overworld.
grid_mode mode_of(const kestrin_enhanced_view *view, bool open_water) {
  if (view->observation.large_rooms || ev_isolated_room(view)) return no_grid;
  if (ev_on_overworld(view) && !ev_in_routed_zone(view)) return overworld_grid;
  if (open_water && ev_on_map(view) && ev_open_water(view, view->observer.group, view->observer.room))
    return water_grid;
  return no_grid;
}

// Negative or larger coordinates are never grid rooms.
bool grid_room(const kestrin_enhanced_view *view, grid_mode mode, int32_t column, int32_t row) {
  // This comes before room_at, where a coordinate outside 0 to 15 would spill into the other digit
  // and name a wrong room.
  if (column < 0 || row < 0 || column > 15 || row > 15) return false;
  const uint32_t group = view->observer.group;
  const uint8_t room = room_at(column, row);
  // On the water grid ev_open_water alone decides; the map's width and height are not asked.
  if (mode == water_grid) return ev_open_water(view, group, room) != 0;
  return static_cast<uint32_t>(column) < ev_map_width(view, group) &&
         static_cast<uint32_t>(row) < ev_map_height(view, group) && !ev_off_map(view, group, room);
}

// The shown part of the band for a camera position, in world pixels.
rect shown_rect(const kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  // The camera is the upper left corner of the whole band, and the shown part lies centred in it.
  // With a band 400 wide of which 320 are shown, the shown part starts 40 pixels right of
  // camera_x.
  return {camera_x + (static_cast<int32_t>(view->width) - view->shown_width) / 2,
          camera_y + (static_cast<int32_t>(view->band_height) - view->shown_height) / 2, view->shown_width,
          view->shown_height};
}

// The game's room-flag byte of a room, when the tables name the flags and the visited bit.
bool visited_flag(const kestrin_enhanced_view *view, uint8_t group, uint8_t room, bool *visited) {
  // The return value tells whether the flag could be read; *visited is written only then, so
  // callers must test the result first.
  const kestrin_guest_table_set *t = view->guest ? kestrin_guest_tables(view->guest) : nullptr;
  if (!t || !kestrin_guest_present(t->room_flags) || t->visited_mask == 0) return false;
  *visited = (ev_live_byte(view, ev_room_flags_address(view, group, room)) & t->visited_mask) != 0;
  return true;
}

bool room_drawn(const kestrin_enhanced_view *view, uint8_t room) {
  // One bit per room, as in kestrin_room_set: room 0x23 is byte 4, bit 3. ev_mark_room_drawn sets
  // it.
  return (view->composed.rooms_drawn[room >> 3] >> (room & 7) & 1) != 0;
}

// The frame a fade begins in counts as step 1, hence the + 1: 240 in that frame, 16 fourteen
// frames later and 0 from the fifteenth on.
uint32_t veil_since(const kestrin_enhanced_view *view, uint32_t first) {
  return kestrin_enhanced_reveal_veil(view->frame - first + 1);
}

const kestrin_enhanced_reveal *find_reveal(const kestrin_enhanced_reveal_list &list, uint8_t room) {
  for (uint32_t i = 0; i < list.count; ++i)
    if (list.entries[i].room == room) return &list.entries[i];
  return nullptr;
}

// A room leaving `before` starts fading in (veil 240) when the list has room; a full list shows it at once.
uint32_t reveal(kestrin_enhanced_view *view, kestrin_enhanced_reveal_list &list, kestrin_room_set &before,
                uint32_t &begun, uint8_t room) {
  // A fade already running goes on by its first frame, so asking twice in one frame gives the same
  // veil and starts nothing new.
  if (const kestrin_enhanced_reveal *r = find_reveal(list, room)) return veil_since(view, r->first);
  if (!kestrin_room_set_has(before, room) || list.count >= kestrin_enhanced_max_reveals) return 0;
  list.entries[list.count++] = {room, view->frame};
  // Taken out of the set, the room cannot start a second fade from the same hidden state.
  kestrin_room_set_remove(before, room);
  ++begun;
  return kestrin_enhanced_reveal_veil(1);
}

void drop_revealed(const kestrin_enhanced_view *view, kestrin_enhanced_reveal_list &list) {
  // The last entry fills the gap, so i stays put to test the entry moved in. The list keeps no
  // order, which find_reveal does not need.
  for (uint32_t i = 0; i < list.count;) {
    if (view->frame - list.entries[i].first + 1 > kestrin_enhanced_reveal_frames) {
      list.entries[i] = list.entries[--list.count];
    } else {
      ++i;
    }
  }
}

// Both ev_room_veil and ev_add_hidden_places report rooms here; the set makes hidden_count count a
// room once per composition.
void note_hidden(kestrin_enhanced_view_hidden &h, uint8_t room) {
  if (kestrin_room_set_has(h.hidden_now, room)) return;
  kestrin_room_set_add(h.hidden_now, room);
  ++h.hidden_count;
}

// ---- The camera's limits.

// A room beside the shown rooms whose picture is still being prepared (or, for a corner during a transition,
// not had at all).
bool waiting_room(kestrin_enhanced_view *view, grid_mode mode, int32_t column, int32_t row, bool corner) {
  // The live room and places outside the grid never hold the camera back.
  if (!grid_room(view, mode, column, row)) return false;
  const uint8_t room = room_at(column, row);
  if (room == view->observer.room) return false;
  const kestrin_enhanced_entry *entry = ev_find_entry(view, view->observer.group, room);
  const bool transition_corner = corner && view->observation.in_transition;
  // A room without an entry has nothing under way, so it counts as waiting only as a corner during
  // a transition.
  if (!entry) return transition_corner;
  if (entry->has_picture) return false;
  // An entry without a picture waits while its job is pending or its queueing failed. One that is
  // in neither state does not limit the camera, except as a corner in a transition.
  return entry->job_pending || entry->queue_failed || transition_corner;
}

// ---- The black places.

bool inside(const rect &r, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  // The far edges are exclusive and summed in 64 bits, so a rectangle near the end of the int32
  // range cannot wrap.
  return x0 >= r.x && y0 >= r.y && x1 <= int64_t{r.x} + r.w && y1 <= int64_t{r.y} + r.h;
}

// Whether the part of a room inside the shown band lies wholly on the live screen.
bool under_live_screen(const kestrin_enhanced_view *view, const rect &shown, int32_t x, int32_t y) {
  // Only the room's part within the shown band matters: the corners are clipped to the band first
  // and then tested against the live screen. A room that sticks out of the live screen only where
  // nothing is shown still passes.
  const int64_t x0 = std::max<int64_t>(x, shown.x), y0 = std::max<int64_t>(y, shown.y);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + room_width, int64_t{shown.x} + shown.w);
  const int64_t y1 = std::min<int64_t>(int64_t{y} + room_height, int64_t{shown.y} + shown.h);
  const rect live{view->observation.scroll_x, view->observation.scroll_y, room_width, room_height};
  return inside(live, x0, y0, x1, y1);
}

// The rooms of the 5 x 5 around the band that lie in it with nothing drawn there: at most 32, row by row.
uint32_t black_places(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y, uint8_t *rooms,
                      bool open_water) {
  const grid_mode mode = mode_of(view, open_water);
  if (mode == no_grid) return 0;
  const rect shown = shown_rect(view, camera_x, camera_y);
  // The scan starts one room left of and above the camera's: camera_x 500 gives columns 2 to 6.
  // Division toward zero shifts the start for negative cameras, but negative columns and rows are
  // refused by grid_room anyway.
  const int32_t first_column = camera_x / room_width - 1, first_row = camera_y / room_height - 1;
  uint32_t count = 0;
  for (int32_t row = first_row; row < first_row + 5; ++row) {
    for (int32_t column = first_column; column < first_column + 5; ++column) {
      // Once the list is full the loops run on without adding, so the rooms kept are the first in
      // row order.
      if (count >= kestrin_enhanced_max_black_places || !grid_room(view, mode, column, row)) continue;
      const uint8_t room = room_at(column, row);
      const int32_t x = column * room_width, y = row * room_height;
      // The live room is never a black place, and neither is a room marked drawn, which includes
      // the hidden rooms that ev_add_hidden_places covers.
      if (room == view->observer.room || room_drawn(view, room)) continue;
      if (!ev_shown_meets(view, camera_x, camera_y, x, y, room_width, room_height, 0)) continue;
      if (under_live_screen(view, shown, x, y)) continue;
      rooms[count++] = room;
    }
  }
  return count;
}

bool listed(const uint8_t *rooms, uint32_t count, uint8_t room) {
  return std::find(rooms, rooms + count, room) != rooms + count;
}

const kestrin_enhanced_black_place *find_place(const kestrin_enhanced_black_place *list, uint32_t count, uint8_t room) {
  for (uint32_t i = 0; i < count; ++i)
    if (list[i].room == room) return &list[i];
  return nullptr;
}

void append_log(kestrin_enhanced_black_state &b, const kestrin_enhanced_black_place &place, uint32_t frames) {
  char entry[48];
  // A corner place in group 0, room 0x23, begun in frame 1200, 45 frames long and begun in a
  // transition is written as "c 0:23 1200+45t". Entries after the first start with a comma.
  const int length =
      std::snprintf(entry, sizeof entry, "%s%c %u:%02x %u+%u%s", b.log_length ? ", " : "",
                    place.kind == corner_kind ? 'c' : 'n', static_cast<unsigned>(place.group),
                    static_cast<unsigned>(place.room), place.first, frames, place.in_transition ? "t" : "");
  // An entry that does not fit is left out whole, and a later, shorter one may still get in. The
  // copy below takes the terminator along, so the log is a valid string after each entry.
  if (length <= 0 || b.log_length + static_cast<uint32_t>(length) > max_log) return;
  std::memcpy(b.log + b.log_length, entry, static_cast<size_t>(length) + 1);
  b.log_length += static_cast<uint32_t>(length);
}

// Works on whatever totals it is given: the view's own when an episode ends, or the copy
// kestrin_enhanced_view_black fills for episodes still running.
void end_episode(kestrin_enhanced_black_cause &cause, uint32_t length, uint32_t in_transition) {
  ++cause.episodes;
  cause.longest = std::max(cause.longest, length);
  if (in_transition) ++cause.in_transition;
}

// Removes places[index] by moving the last place into it, so a caller going through the list must
// look at the same index again. The reference points into the list and must not be used after that
// move.
void end_place(kestrin_enhanced_black_state &b, uint32_t index, uint32_t now) {
  const kestrin_enhanced_black_place &place = b.places[index];
  end_episode(b.stats.causes[place.kind], now - place.first, place.in_transition);
  // Only corner and neighbour places are logged, which lets append_log tell them apart with one
  // test.
  if (place.kind == corner_kind || place.kind == neighbour_kind) append_log(b, place, now - place.first);
  b.places[index] = b.places[--b.place_count];
}

void end_cause(kestrin_enhanced_black_state &b, uint32_t kind, uint32_t frame) {
  // A start of 0 means that no episode of this kind is running, so ending one twice does nothing.
  if (b.cause_start[kind] == 0) return;
  end_episode(b.stats.causes[kind], frame - b.cause_start[kind], b.cause_transition[kind]);
  b.cause_start[kind] = 0;
}

// A run of an overworld room kept black: counted past 120 frames and entered among the 8 longest (after runs
// at least as long).
void count_run(kestrin_enhanced_black_stats &s, const kestrin_enhanced_black_place &room, uint32_t frames) {
  if (frames <= kestrin_enhanced_black_room_frames) return;
  ++s.black_rooms;
  // With runs of 300 and 200 listed, a new run of 200 goes to index 2, behind its equal.
  uint32_t at = 0;
  while (at < s.run_count && s.longest[at].frames >= frames) ++at;
  if (at >= kestrin_enhanced_black_runs) return;
  // While the list has room this is the first free index; when it is full it is the last one,
  // whose run the shift overwrites.
  const uint32_t last = std::min(s.run_count, kestrin_enhanced_black_runs - 1);
  for (uint32_t i = last; i > at; --i) s.longest[i] = s.longest[i - 1];
  s.longest[at] = {room.group, room.room, room.first, frames};
  s.run_count = std::min(s.run_count + 1, kestrin_enhanced_black_runs);
}

// Like end_place, this moves the last entry into the gap, so the caller must test the same index
// again.
void end_tracked(kestrin_enhanced_black_state &b, uint32_t index, uint32_t now) {
  count_run(b.stats, b.tracked[index], now - b.tracked[index].first);
  b.tracked[index] = b.tracked[--b.tracked_count];
}

// Takes two frame numbers because the starts differ: places and tracked rooms begin at v, the
// frame before the composition, and causes at r, the composition's own. Each is ended in the count
// it began in.
void end_framed(kestrin_enhanced_black_state &b, uint32_t v, uint32_t r) {
  while (b.place_count > 0) end_place(b, b.place_count - 1, v);
  for (uint32_t kind = edge_kind; kind < kestrin_enhanced_black_causes; ++kind) end_cause(b, kind, r);
  while (b.tracked_count > 0) end_tracked(b, b.tracked_count - 1, v);
}

// Every running episode and run ends at this composition: the world is not shown, or the frame count moves.
void end_running(kestrin_enhanced_view *view) {
  const uint32_t r = view->frame;
  // At frame 0 there is no earlier frame, and the unsigned subtraction would wrap to a huge
  // number.
  end_framed(view->black, r > 0 ? r - 1 : 0, r);
}

void take_cold_reference(kestrin_enhanced_view *view, uint32_t v) {
  kestrin_enhanced_black_state &b = view->black;
  const uint8_t group = view->observer.group, room = view->observer.room;
  // A step to an adjoining room, diagonals included, keeps the cold period as it is: 0x23 to 0x34
  // differs by 1 and 1. Going from 0x23 to 0x25 is a jump and restarts it. The comparison is with
  // the room of the last measured composition.
  const bool moved = std::abs((room & 15) - (b.cold_room & 15)) > 1 || std::abs((room >> 4) - (b.cold_room >> 4)) > 1;
  if (!b.cold_known || b.cold_forced || group != b.cold_group || moved) b.cold_frame = v;
  b.cold_group = group;
  b.cold_room = room;
  b.cold_known = 1;
  b.cold_forced = 0;
}

uint32_t place_kind(const kestrin_enhanced_view *view, uint8_t room, uint32_t v) {
  // The cold period comes first: a place begun within it is cold wherever it lies.
  if (v - view->black.cold_frame < kestrin_enhanced_cold_frames) return cold_kind;
  const uint8_t link = view->observer.room;
  // A corner is exactly two columns and two rows from the live room, such as 0x45 seen from 0x23;
  // other places count as neighbours.
  const bool corner = std::abs((room & 15) - (link & 15)) == 2 && std::abs((room >> 4) - (link >> 4)) == 2;
  return corner ? corner_kind : neighbour_kind;
}

// Steps 4 and 5: places gone end, places found mark their cause, new ones begin.
void follow_places(kestrin_enhanced_view *view, const uint8_t *found, uint32_t count, uint32_t v, bool *marked) {
  kestrin_enhanced_black_state &b = view->black;
  // Places that are gone end before new ones begin, which frees their slots. A change of group
  // ends them all, since the same room number then means another room.
  for (uint32_t i = 0; i < b.place_count;) {
    if (b.places[i].group == view->observer.group && listed(found, count, b.places[i].room)) {
      ++i;
    } else {
      end_place(b, i, v);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (const kestrin_enhanced_black_place *known = find_place(b.places, b.place_count, found[i])) {
      // A place keeps the kind it began with, even if the cold period has run out or the live room
      // has changed since.
      marked[known->kind] = true;
    } else if (b.place_count < kestrin_enhanced_max_black_places) {
      // New places beyond the limit are neither followed nor marked.
      const uint32_t kind = place_kind(view, found[i], v);
      b.places[b.place_count++] = {view->observer.group, found[i], kind, view->observation.in_transition ? 1u : 0u, v};
      marked[kind] = true;
    }
  }
}

// Step 6: the shown band reaches rooms outside the map's grid.
bool band_past_edge(const kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y) {
  const grid_mode mode = mode_of(view, true);
  if (mode == no_grid) return false;
  const rect s = shown_rect(view, camera_x, camera_y);
  // A negative start is outside every grid, so no room needs to be looked up.
  if (s.x < 0 || s.y < 0) return true;
  // The last shown pixel is at s.y + s.h - 1. Without the - 1, a band ending exactly on a room
  // border would count the next row: from 128, 256 high, it covers rows 1 and 2, not 3.
  for (int32_t row = floor_div(s.y, room_height); row <= floor_div(s.y + s.h - 1, room_height); ++row) {
    for (int32_t column = floor_div(s.x, room_width); column <= floor_div(s.x + s.w - 1, room_width); ++column) {
      // On the water grid a room that is not open water also counts as past the edge.
      if (!grid_room(view, mode, column, row)) return true;
    }
  }
  return false;
}

void follow_causes(kestrin_enhanced_view *view, const bool *marked, uint32_t r) {
  kestrin_enhanced_black_state &b = view->black;
  // Corner, neighbour and cold are left out here because follow_places begins and ends their
  // episodes room by room.
  for (uint32_t kind = edge_kind; kind < kestrin_enhanced_black_causes; ++kind) {
    if (marked[kind] && b.cause_start[kind] == 0) {
      b.cause_start[kind] = r;
      b.cause_transition[kind] = view->observation.in_transition ? 1 : 0;
    } else if (!marked[kind]) {
      end_cause(b, kind, r);
    }
  }
  // Each marked kind gains one frame per composition, however many places share it.
  for (uint32_t kind = 0; kind < kestrin_enhanced_black_causes; ++kind)
    if (marked[kind]) ++b.stats.causes[kind].frames;
}

// Step 9: the statistics and the overworld's tracked rooms.
void follow_statistics(kestrin_enhanced_view *view, uint32_t black, int32_t camera_x, int32_t camera_y, uint32_t v) {
  kestrin_enhanced_black_state &b = view->black;
  kestrin_enhanced_black_stats &s = b.stats;
  if (!s.started) {
    s.started = 1;
    s.first_world_frame = v;
  }
  // The first composition without black opens the totals below; black before it, while the first
  // pictures are still being made, stays out of them.
  if (black == 0 && !s.full_seen) {
    s.full_seen = 1;
    s.first_full_frame = v;
  }
  if (s.full_seen) {
    ++s.world_frames;
    s.pixels += black;
    s.most_pixels = std::max(s.most_pixels, black);
  }
  // During a transition the tracked rooms are neither ended nor added to, so a room black before
  // and after a scroll counts as one unbroken run.
  if (view->observation.in_transition) return;
  uint8_t found[kestrin_enhanced_max_black_places];
  // With nothing black the list is empty, and the loop below ends every run.
  const uint32_t count = black > 0 ? black_places(view, camera_x, camera_y, found, false) : 0;
  for (uint32_t i = 0; i < b.tracked_count;) {
    if (b.tracked[i].group == view->observer.group && listed(found, count, b.tracked[i].room)) {
      ++i;
    } else {
      end_tracked(b, i, v);
    }
  }
  for (uint32_t i = 0; i < count && b.tracked_count < kestrin_enhanced_max_black_tracked; ++i) {
    if (find_place(b.tracked, b.tracked_count, found[i])) continue;
    // Kind and transition stay 0 because count_run reads only the group, the room and the first
    // frame.
    b.tracked[b.tracked_count++] = {view->observer.group, found[i], 0, 0, v};
  }
}

// The room of the scheduler's neighbour slot toward `side`, when the slot holds an entry in use of the hidden
// rooms' group (a routed entry gives the room it arrived in).
bool slot_room(const kestrin_enhanced_view *view, uint32_t side, uint8_t *room) {
  const uint32_t index = view->schedule.toward[side];
  // An index at or past the cache's capacity stands for no entry and must not be used to read one.
  if (index >= view->cache_capacity || !view->cache.entries) return false;
  const kestrin_enhanced_entry &e = view->cache.entries[index];
  if (!e.in_use || e.group != view->hidden.group) return false;
  *room = e.room;
  return true;
}

}  // namespace

bool kestrin_room_set_has(const kestrin_room_set &set, uint8_t room) { return (set.bits[room >> 3] >> (room & 7)) & 1; }

void kestrin_room_set_add(kestrin_room_set &set, uint8_t room) {
  set.bits[room >> 3] = static_cast<uint8_t>(set.bits[room >> 3] | 1u << (room & 7));
}

void kestrin_room_set_remove(kestrin_room_set &set, uint8_t room) {
  set.bits[room >> 3] = static_cast<uint8_t>(set.bits[room >> 3] & ~(1u << (room & 7)));
}

// ---- Operations.

void kestrin_enhanced_view_set_unvisited_hidden(kestrin_enhanced_view *view, int on) {
  kestrin_enhanced_view_hidden &h = view->hidden;
  const uint32_t value = on ? 1 : 0;
  // Setting the same value again leaves fades that are running untouched.
  if (h.on == value) return;
  h.on = value;
  // Makes the next ev_hidden_begin clear the earlier sets, so switching the option on does not
  // fade in rooms remembered from before.
  h.valid = 0;
  h.reveals.count = h.edge_reveals.count = 0;
}

int kestrin_enhanced_view_unvisited_hidden(const kestrin_enhanced_view *view) {
  return view && view->hidden.on ? 1 : 0;
}

void kestrin_enhanced_view_set_unvisited_edge(kestrin_enhanced_view *view, int on) { view->hidden.edge = on ? 1 : 0; }

int kestrin_enhanced_view_unvisited_edge(const kestrin_enhanced_view *view) {
  return view && view->hidden.edge ? 1 : 0;
}

int kestrin_enhanced_view_drawn_rooms(const kestrin_enhanced_view *view, uint8_t *group, uint8_t hidden[32],
                                      uint8_t shown[32]) {
  const kestrin_enhanced_view_hidden &h = view->hidden;
  // The outs are left unwritten when this returns 0. Otherwise they describe the last composition
  // that ev_hidden_end closed, not one still being built.
  if (!h.on || !h.valid) return 0;
  *group = h.group;
  std::memcpy(hidden, h.hidden_before.bits, sizeof h.hidden_before.bits);
  std::memcpy(shown, h.shown_before.bits, sizeof h.shown_before.bits);
  return 1;
}

int kestrin_enhanced_view_neighbour_dark(const kestrin_enhanced_view *view, uint32_t side, uint8_t *room) {
  if (!view) return 0;
  const kestrin_enhanced_view_hidden &h = view->hidden;
  uint8_t toward = 0;
  if (!h.on || !h.valid || side > 3) return 0;
  // The scheduler's slot is asked first, because a routed entry may hold another room than the one
  // the map has on that side; ev_room_toward answers only when the slot gives nothing.
  if (!slot_room(view, side, &toward) && !ev_room_toward(view, view->observer.room, side, &toward)) return 0;
  if (!kestrin_room_set_has(h.hidden_before, toward)) return 0;
  *room = toward;
  return 1;
}

void kestrin_enhanced_view_unvisited_counts(const kestrin_enhanced_view *view, kestrin_enhanced_unvisited_counts *out) {
  *out = view->hidden.counts;
}

// Reports running episodes and runs as if they ended now. They are added to the copy in *out only,
// so reading has no effect on the view and can be repeated.
void kestrin_enhanced_view_black(const kestrin_enhanced_view *view, kestrin_enhanced_black_stats *out) {
  const kestrin_enhanced_black_state &b = view->black;
  const uint32_t r = view->frame;
  *out = b.stats;
  for (uint32_t i = 0; i < b.tracked_count; ++i) count_run(*out, b.tracked[i], r - b.tracked[i].first);
  for (uint32_t i = 0; i < b.place_count; ++i) {
    end_episode(out->causes[b.places[i].kind], r - b.places[i].first, b.places[i].in_transition);
  }
  for (uint32_t kind = edge_kind; kind < kestrin_enhanced_black_causes; ++kind) {
    // Causes begin at the composition's own frame and places one frame earlier, hence the + 1 only
    // here: read in the frame they began in, both give a length of 1.
    if (b.cause_start[kind] != 0) end_episode(out->causes[kind], r - b.cause_start[kind] + 1, b.cause_transition[kind]);
  }
}

const char *kestrin_enhanced_view_black_log(const kestrin_enhanced_view *view) { return view->black.log; }

const char *kestrin_enhanced_black_kind_name(uint32_t kind) {
  static constexpr const char *names[kestrin_enhanced_black_causes] = {"corner", "neighbour", "cold", "edge",
                                                                       "ripple", "alone",     "other"};
  return kind < kestrin_enhanced_black_causes ? names[kind] : "?";
}

// A straight fade in steps of 16: n = 1 gives 240, n = 15 gives 16, and from n = 16 on the room is
// clear. 256 is the full veil, which ev_room_veil returns for hidden rooms.
uint32_t kestrin_enhanced_reveal_veil(uint32_t n) { return n < 16 ? 256 - 16 * n : 0; }

// ---- Within the view.

int ev_room_hidden(const kestrin_enhanced_view *view, uint8_t group, uint8_t room) {
  const kestrin_enhanced_view_hidden &h = view->hidden;
  if (!h.on) return 0;
  // The observer's room and the observation's room can differ, and neither may be hidden.
  const bool current = group == view->observer.group && room == view->observer.room;
  const bool active = group == view->observation.group && room == view->observation.room;
  bool visited = false;
  // When the flags cannot be read the room counts as not hidden, so a game without these tables
  // shows all its rooms.
  if (current || active || !visited_flag(view, group, room, &visited) || visited) return 0;
  // A room that ev_hidden_begin has recorded as the live one stays shown even while the game's own
  // flag still lacks the visited bit.
  return h.valid && h.group == group && kestrin_room_set_has(h.visited, room) ? 0 : 1;
}

void ev_mark_room_drawn(kestrin_enhanced_view *view, uint8_t room) {
  uint8_t &bits = view->composed.rooms_drawn[room >> 3];
  bits = static_cast<uint8_t>(bits | 1u << (room & 7));
}

void ev_dark_limits(kestrin_enhanced_view *view, kestrin_enhanced_camera_limits *limits) {
  *limits = {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};
  const kestrin_enhanced_view_frame &f = view->composed;
  if (!view->lanes[0].ghost || !f.last_world) return;
  bool fixed[4] = {};  // left, right, upper, lower
  // The order left, right, upper, lower matches the bits of uncovered_sides and the indexes of
  // fixed, waiting and edges below.
  int32_t *sides[4] = {&limits->x_min, &limits->x_max, &limits->y_min, &limits->y_max};
  for (uint32_t i = 0; i < 4; ++i) {
    if (!(f.uncovered_sides >> i & 1)) continue;
    *sides[i] = i < 2 ? f.last_x : f.last_y;
    // A side that showed black holds the camera at its last position. That is stricter than
    // stopping at a waiting room, so the last loop must not replace it.
    fixed[i] = true;
  }
  const grid_mode mode = mode_of(view, true);
  if (mode == no_grid) return;
  const rect s = shown_rect(view, f.last_x, f.last_y);
  const int32_t c0 = floor_div(s.x, room_width), c1 = floor_div(s.x + s.w - 1, room_width);
  const int32_t r0 = floor_div(s.y, room_height), r1 = floor_div(s.y + s.h - 1, room_height);
  bool waiting[4] = {};
  const auto beside = [&](int32_t column, int32_t row, uint32_t side) {
    // One waiting room is enough for a side, so further lookups for it are skipped.
    if (!waiting[side]) waiting[side] = waiting_room(view, mode, column, row, false);
  };
  for (int32_t row = r0; row <= r1; ++row) {
    beside(c0 - 1, row, 0);
    beside(c1 + 1, row, 1);
  }
  for (int32_t column = c0; column <= c1; ++column) {
    beside(column, r0 - 1, 2);
    beside(column, r1 + 1, 3);
  }
  const int32_t corner_columns[2] = {c0 - 1, c1 + 1}, corner_rows[2] = {r0 - 1, r1 + 1};
  for (uint32_t i = 0; i < 2; ++i) {
    for (uint32_t j = 0; j < 2; ++j) {
      if (!waiting_room(view, mode, corner_columns[i], corner_rows[j], true)) continue;
      // A waiting corner would come into view by moving along either axis, so it limits both of
      // its sides.
      waiting[i] = true;
      waiting[2 + j] = true;
    }
  }
  const int32_t half_w = (static_cast<int32_t>(view->width) - s.w) / 2;
  const int32_t half_h = (static_cast<int32_t>(view->band_height) - s.h) / 2;
  // The camera positions at which the shown part just reaches the border of the rooms it already
  // touches. With a band 400 wide, 320 shown and the shown part at 200, columns 1 to 3 are
  // touched: x_min is 160 - 40 = 120 and x_max is 640 - 320 - 40 = 280.
  const int32_t edges[4] = {c0 * room_width - half_w, (c1 + 1) * room_width - s.w - half_w, r0 * room_height - half_h,
                            (r1 + 1) * room_height - s.h - half_h};
  for (uint32_t i = 0; i < 4; ++i)
    if (waiting[i] && !fixed[i]) *sides[i] = edges[i];
}

void ev_check_reference_visited(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_hidden &h = view->hidden;
  const kestrin_enhanced_observation &o = view->observation;
  if (!view->observer.started || !o.playing || o.in_transition || o.sub_state) {
    // The count must be of consecutive frames in play, so anything else starts it over.
    h.stay = 0;
    return;
  }
  constexpr uint32_t settled = 9;  // frames in play before the game must have marked the room
  if (++h.stay < settled) return;
  bool visited = false;
  if (!visited_flag(view, o.group, o.room, &visited) || visited) return;
  // Counts frames, not rooms: each further frame in the same unmarked room adds one. Only the
  // first case has its frame, group and room recorded.
  ++h.counts.not_visited;
  if (h.not_visited_seen) return;
  h.not_visited_seen = 1;
  h.counts.first_frame = view->frame - 1;
  h.counts.first_group = o.group;
  h.counts.first_room = o.room;
}

// Opens a composition: the veil functions and ev_add_hidden_places then fill the "now" sets, and
// ev_hidden_end turns them into the "before" sets that the next composition's fades start from.
void ev_hidden_begin(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_hidden &h = view->hidden;
  h.hidden_count = 0;
  h.hidden_now = h.shown_now = h.places_now = kestrin_room_set{};
  if (!h.on) return;
  const uint8_t group = view->observer.group;
  // After a change of epoch or group the room numbers mean other rooms, so fades and earlier sets
  // are dropped rather than applied to the wrong ones.
  if (!h.valid || h.room_key != view->observation.epoch || h.group != group) {
    h.reveals.count = h.edge_reveals.count = 0;
    h.hidden_before = h.visited = h.places_before = kestrin_room_set{};
  }
  h.group = group;
  h.room_key = view->observation.epoch;
  h.valid = 1;
  kestrin_room_set_add(h.visited, view->observer.room);
}

uint32_t ev_room_veil(kestrin_enhanced_view *view, uint8_t room) {
  kestrin_enhanced_view_hidden &h = view->hidden;
  if (!h.on) return 0;
  // A hidden room enters only hidden_now. Once it is no longer hidden, the next call finds it in
  // hidden_before and starts its fade at 240.
  if (ev_room_hidden(view, view->observer.group, room)) {
    note_hidden(h, room);
    return 256;
  }
  kestrin_room_set_add(h.shown_now, room);
  return reveal(view, h.reveals, h.hidden_before, h.counts.reveals, room);
}

uint32_t ev_room_edge_veil(kestrin_enhanced_view *view, uint8_t room) {
  kestrin_enhanced_view_hidden &h = view->hidden;
  // Starts from the rooms that ev_add_hidden_places covered in the last composition. The separate
  // list lets this fade run beside the one of ev_room_veil for the same room.
  return reveal(view, h.edge_reveals, h.places_before, h.counts.edge_reveals, room);
}

uint32_t ev_add_hidden_places(kestrin_enhanced_view *view, kestrin_enhanced_area *areas, uint32_t count, uint32_t cap,
                              int32_t camera_x, int32_t camera_y, int32_t margin) {
  kestrin_enhanced_view_hidden &h = view->hidden;
  const grid_mode mode = h.on ? mode_of(view, true) : no_grid;
  if (mode == no_grid) return count;
  const int32_t first_column = camera_x / room_width - 1, first_row = camera_y / room_height - 1;
  for (int32_t row = first_row; row < first_row + 5; ++row) {
    for (int32_t column = first_column; column < first_column + 5 && count < cap; ++column) {
      if (!grid_room(view, mode, column, row)) continue;
      const uint8_t room = room_at(column, row);
      const int32_t x = column * room_width, y = row * room_height;
      // Call this after the composition's drawn rooms have been marked, or those rooms would be
      // covered a second time.
      if (room_drawn(view, room)) continue;
      if (!ev_shown_meets(view, camera_x, camera_y, x, y, room_width, room_height, margin)) continue;
      if (!ev_room_hidden(view, view->observer.group, room)) continue;
      note_hidden(h, room);
      // The area carries no picture, only the 256 that also stands for a hidden room in
      // ev_room_veil.
      areas[count++] = {x, y, nullptr, room_width, room_height, 0, 256, 0};
      // Marking the room as drawn keeps black_places from listing a place that is dark on purpose.
      ev_mark_room_drawn(view, room);
      kestrin_room_set_add(h.places_now, room);
    }
  }
  return count;
}

void ev_hidden_end(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_hidden &h = view->hidden;
  if (!h.on) return;
  // The "before" sets are replaced, not added to, so a room that was hidden but not met in this
  // composition will not fade in later.
  h.hidden_before = h.hidden_now;
  h.shown_before = h.shown_now;
  h.places_before = h.places_now;
  drop_revealed(view, h.reveals);
  drop_revealed(view, h.edge_reveals);
  if (h.hidden_count == 0) return;
  ++h.counts.frames_hidden;
  h.counts.most_hidden = std::max(h.counts.most_hidden, h.hidden_count);
}

void ev_hidden_forget(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_hidden &h = view->hidden;
  h.valid = 0;
  h.reveals.count = h.edge_reveals.count = 0;
  h.hidden_before = h.shown_before = h.places_before = h.visited = kestrin_room_set{};
  h.stay = 0;
  // The next measured composition starts a new cold period, even in the same room.
  view->black.cold_forced = 1;
  // A load moves the frame count (to the frame after the one the savestate's camera followed): the running
  // episodes and runs end here, in the count they began in, as when the band stops showing the world.
  end_running(view);
}

void ev_measure_black(kestrin_enhanced_view *view, int mode, int32_t camera_x, int32_t camera_y) {
  const uint32_t r = view->frame, v = r > 0 ? r - 1 : 0;
  // Any mode but 0 means the band does not show the world; running episodes end here instead of
  // stretching over the gap.
  if (mode != 0) {
    end_running(view);
    return;
  }
  // Must run before follow_places, because place_kind measures the cold period from the frame set
  // here.
  take_cold_reference(view, v);
  const uint32_t black = view->composed.uncovered;
  uint8_t found[kestrin_enhanced_max_black_places];
  // Without black pixels no place is looked for, and the empty list makes follow_places end all
  // that were running.
  const uint32_t count = black > 0 ? black_places(view, camera_x, camera_y, found, true) : 0;
  bool marked[kestrin_enhanced_black_causes] = {};
  follow_places(view, found, count, v, marked);
  // The edge can be marked beside places, since both may be black at once. Ripple, alone and other
  // are tried only when neither the edge nor a place explains the black, and exactly one of them
  // is marked.
  if (black > 0 && band_past_edge(view, camera_x, camera_y)) {
    marked[edge_kind] = true;
  } else if (black > 0 && count == 0) {
    const bool ripple = view->mode.lines_differ || view->composed.wave_continues;
    marked[ripple ? ripple_kind : ev_isolated_room(view) ? alone_kind : other_kind] = true;
  }
  follow_causes(view, marked, r);
  follow_statistics(view, black, camera_x, camera_y, v);
}
