// Darkness in the world band. Two kinds:
// - hidden rooms, dark by setting: with the unvisited rooms hidden, the rooms around Link whose room-flag byte
//   lacks the game's visited bit stay dark as on the game's own map, and a room fades in over 15 frames (veil
//   240, 224, ... 16, then clear) once it stops being hidden;
// - black, what the compositor did not cover: measured every world frame by cause (a neighbour not ready, a
//   corner, a cold start, the map's edge, the game's line effects, an isolated room, other) for the report.
// The camera keeps black out of the band: while a room beside the shown rooms is still being prepared, the band
// stays within the rooms it covers on that side.
//
// Rooms are bytes row << 4 | column of a group; sides 0 up, 1 right, 2 down, 3 left. Frames are the view's
// composition counter: R after this composition's increase, V = R - 1.
//
// Main thread only, inside the view's composition, in this order: ev_dark_limits (before the camera moves),
// ev_check_reference_visited, ev_hidden_begin, ev_room_veil and ev_room_edge_veil per neighbour area,
// ev_add_hidden_places, ev_hidden_end, the composition, ev_measure_black. Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/camera.h"

struct kestrin_enhanced_view;
struct kestrin_enhanced_area;

inline constexpr uint32_t kestrin_enhanced_max_reveals = 8;
inline constexpr uint32_t kestrin_enhanced_reveal_frames = 15;
inline constexpr uint32_t kestrin_enhanced_max_black_places = 32;
inline constexpr uint32_t kestrin_enhanced_max_black_tracked = 32;
inline constexpr uint32_t kestrin_enhanced_black_runs = 8;
inline constexpr uint32_t kestrin_enhanced_black_causes = 7;
inline constexpr uint32_t kestrin_enhanced_black_log_size = 512;     // 511 characters and the terminator
inline constexpr uint32_t kestrin_enhanced_black_room_frames = 120;  // a room counts black past this run
inline constexpr uint32_t kestrin_enhanced_cold_frames = 300;

// 256 bits, bit r for room r.
struct kestrin_room_set {
  uint8_t bits[32];
};
bool kestrin_room_set_has(const kestrin_room_set &set, uint8_t room);
void kestrin_room_set_add(kestrin_room_set &set, uint8_t room);
void kestrin_room_set_remove(kestrin_room_set &set, uint8_t room);

// A room fading in since its first frame.
struct kestrin_enhanced_reveal {
  uint8_t room;
  uint32_t first;
};

struct kestrin_enhanced_reveal_list {
  kestrin_enhanced_reveal entries[kestrin_enhanced_max_reveals];
  uint32_t count;
};

// What kestrin_enhanced_view_unvisited_counts reports.
struct kestrin_enhanced_unvisited_counts {
  uint32_t frames_hidden;  // frames in which some room was newly hidden
  uint32_t most_hidden;    // most rooms hidden in one frame
  uint32_t reveals, edge_reveals;
  uint32_t not_visited;  // frames Link stood in play in a room the game had not marked visited
  uint32_t first_frame;  // the first of them, counted from 0
  uint8_t first_group, first_room;
};

// The hidden rooms' part of the view.
struct kestrin_enhanced_view_hidden {
  uint32_t on;    // the unvisited rooms are hidden
  uint32_t edge;  // dark rooms beside lit ones get a ragged edge
  uint32_t valid;
  uint8_t group;
  uint64_t room_key;  // the observation's epoch at the last reset
  kestrin_room_set visited, hidden_now, hidden_before, shown_now, shown_before, places_now, places_before;
  uint32_t hidden_count;
  kestrin_enhanced_reveal_list reveals, edge_reveals;
  kestrin_enhanced_unvisited_counts counts;
  uint32_t stay;  // frames Link has stayed in his room in play
  uint32_t not_visited_seen;
};

// One black place in the band, or a tracked black room of the overworld's grid.
struct kestrin_enhanced_black_place {
  uint8_t group, room;
  uint32_t kind;
  uint32_t in_transition;
  uint32_t first;
};

struct kestrin_enhanced_black_run {
  uint8_t group, room;
  uint32_t first, frames;
};

struct kestrin_enhanced_black_cause {
  uint32_t episodes, frames, longest, in_transition;
};

// The statistics of black for the report.
struct kestrin_enhanced_black_stats {
  uint32_t started, full_seen;
  uint32_t first_world_frame, first_full_frame;
  uint32_t world_frames, most_pixels;
  uint64_t pixels;
  uint32_t black_rooms;  // overworld rooms black for more than 120 frames in a row
  kestrin_enhanced_black_run longest[kestrin_enhanced_black_runs];  // longest first
  uint32_t run_count;
  kestrin_enhanced_black_cause causes[kestrin_enhanced_black_causes];
};

// The black measure's part of the view.
struct kestrin_enhanced_black_state {
  kestrin_enhanced_black_place places[kestrin_enhanced_max_black_places];
  uint32_t place_count;
  uint32_t cause_start[kestrin_enhanced_black_causes];  // causes 3..6: R when the running episode began; 0 none
  uint32_t cause_transition[kestrin_enhanced_black_causes];
  uint32_t cold_frame;
  uint8_t cold_group, cold_room;
  uint32_t cold_known, cold_forced;
  kestrin_enhanced_black_place tracked[kestrin_enhanced_max_black_tracked];
  uint32_t tracked_count;
  kestrin_enhanced_black_stats stats;
  char log[kestrin_enhanced_black_log_size];
  uint32_t log_length;
  uint32_t dark_check;            // the dark checks run (view/view_dark.h)
  uint32_t dark_lit, dark_stray;  // their counts of the last frame they ran on
};

// The view's operations.
void kestrin_enhanced_view_set_unvisited_hidden(kestrin_enhanced_view *view, int on);
int kestrin_enhanced_view_unvisited_hidden(const kestrin_enhanced_view *view);
void kestrin_enhanced_view_set_unvisited_edge(kestrin_enhanced_view *view, int on);
int kestrin_enhanced_view_unvisited_edge(const kestrin_enhanced_view *view);
// 0 with hiding off or the state invalid; else 1 with the group, the rooms hidden and shown last frame.
int kestrin_enhanced_view_drawn_rooms(const kestrin_enhanced_view *view, uint8_t *group, uint8_t hidden[32],
                                      uint8_t shown[32]);
// 1 with *room when the neighbour toward `side` was hidden last frame: the room of the scheduler's slot for that
// side when it holds an entry in use, else the map's room toward `side` of Link's room. 0 with hiding off, the
// state invalid, a side above 3 or no such room.
int kestrin_enhanced_view_neighbour_dark(const kestrin_enhanced_view *view, uint32_t side, uint8_t *room);
void kestrin_enhanced_view_unvisited_counts(const kestrin_enhanced_view *view, kestrin_enhanced_unvisited_counts *out);
// The statistics for the report: every running episode and run closed in the copy only.
void kestrin_enhanced_view_black(const kestrin_enhanced_view *view, kestrin_enhanced_black_stats *out);
// The black places that ended, "c" (corner) or "n" (neighbour), group:room first frame+frames, "t" begun in a
// transition; ", " between them; never past 511 characters.
const char *kestrin_enhanced_view_black_log(const kestrin_enhanced_view *view);
const char *kestrin_enhanced_black_kind_name(uint32_t kind);
// 256 - 16n for n below 16, else 0.
uint32_t kestrin_enhanced_reveal_veil(uint32_t n);

// ---- Within the view.

// Whether a room of `group` is dark by setting.
int ev_room_hidden(const kestrin_enhanced_view *view, uint8_t group, uint8_t room);
// Marks a room of the current group as having an area this frame (the composition's rooms drawn).
void ev_mark_room_drawn(kestrin_enhanced_view *view, uint8_t room);
// The rectangle the camera may not leave this frame.
void ev_dark_limits(kestrin_enhanced_view *view, kestrin_enhanced_camera_limits *limits);
void ev_check_reference_visited(kestrin_enhanced_view *view);
void ev_hidden_begin(kestrin_enhanced_view *view);
// The veil of a neighbour area's room (0..256), and, for a dark one, its edge veil.
uint32_t ev_room_veil(kestrin_enhanced_view *view, uint8_t room);
uint32_t ev_room_edge_veil(kestrin_enhanced_view *view, uint8_t room);
// Dark areas for the hidden rooms around the band that have none; the new area count.
uint32_t ev_add_hidden_places(kestrin_enhanced_view *view, kestrin_enhanced_area *areas, uint32_t count, uint32_t cap,
                              int32_t camera_x, int32_t camera_y, int32_t margin);
void ev_hidden_end(kestrin_enhanced_view *view);
// After a savestate load, before the frame count moves: the hidden rooms forgotten, the black measure's running
// episodes and runs ended at this frame, and the measure forced to a new cold reference.
void ev_hidden_forget(kestrin_enhanced_view *view);
// Once per composition: mode 0 world, else framed.
void ev_measure_black(kestrin_enhanced_view *view, int mode, int32_t camera_x, int32_t camera_y);
