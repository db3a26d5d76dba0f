// The geometric and state tests that the continuous room transitions ask before every move they make: the
// solid bit of a collision byte, tile types and water, Link's feet, front and wall points in the room being
// entered (and, for the line, the room beside it), wall excess, the refusal codes and the diagonal helpers.
//
// Coordinates: positions are 8.8 (pixel in the high byte); a pixel of the room left is mapped into the
// entered room by the transition's direction (0 up, 1 right, 2 down, 3 left). A high byte read as a pixel
// counts as negative from 0xF0 for x and from 0xC0 for y. A collision grid or layout is 176 bytes, 16 a row.
// The tests are pure: they read the snapshot and the ROM image and write only their results (and, where
// said, a clamped coordinate). Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/text.h"
#include "guest/guest_transaction.h"
#include "guest/profile.h"

// What a point test judges against.
struct kestrin_transition_probe {
  kestrin_rom_image rom;  // for tile types; may be empty
  int water;              // 1: judge by the layout tile's type (water free); 0: by the collision grid
  int extras;             // 1: collision 24 free, and 25..27 across a horizontal crossing, 17..19 a vertical one
  int beside;             // 1: points beyond a side edge are judged in the room beside
  const uint8_t *beside_collisions;  // the room beside (none: no room beside)
  int beside_direction;              // its direction from the entered room, 0..3
  const uint8_t *beside_layout;
  uint8_t beside_collision_set;
};

// 1 when the pixel (x, y) of a tile with collision byte c is solid.
int kestrin_room_transition_solid(uint8_t collision, int x, int y);

// The type of a layout tile under a collision set (the ROM's (tile, type) lists through the snapshot's
// tile-type table): the type, 0 when the list ends first, -1 without a readable table or no match within
// 128 pairs.
int kestrin_room_transition_tile_type(const kestrin_rom_image *rom, uint8_t bank, uint16_t table,
                                      uint32_t collision_set, uint8_t tile);
// Whether the layout tile at index (below 176) is water under the snapshot's collision set; 0 without a
// layout.
int kestrin_room_transition_water_tile(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                       uint32_t index);

// Whether Link can move from distance a to distance b (1/256 pixel along the crossing): feet and front
// clear, no wall point entering a new wall. 1 when the snapshot has no collision grid.
int kestrin_room_transition_walkable(const kestrin_transition_snapshot *snapshot, int32_t a, int32_t b);
int kestrin_room_transition_passable(const kestrin_transition_snapshot *snapshot, int32_t a, int32_t b);
int kestrin_room_transition_swimmable(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                      int32_t a, int32_t b);

// How many pixels Link's wall points at (x, y) sit inside walls beyond what walking leaves; 0 for no grid.
int kestrin_room_transition_wall_excess(const uint8_t *grid, int width, int height, int x, int y);

// 1 when the group's special-room list holds the room or cannot be read, else 0.
int kestrin_room_transition_special_room(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                         uint32_t group, uint32_t room);

// 0 the game is not in play; 1..9 why the policy must not move Link now; -1 it may.
int kestrin_room_transition_refusal(const kestrin_transition_snapshot *snapshot, int swim);
int kestrin_room_transition_eligible(const kestrin_transition_snapshot *snapshot, int swim);

int kestrin_room_transition_swimming(const kestrin_transition_snapshot *snapshot);
int kestrin_room_transition_in_water(const kestrin_transition_snapshot *snapshot);
int kestrin_room_transition_simulated(const kestrin_transition_snapshot *snapshot);

// The direction a held angle 45 degrees off the crossing points across it, or -1.
int kestrin_room_transition_held_across(const kestrin_transition_snapshot *snapshot);
// Link's speed split along and across the crossing for an angle off it: the across direction, or -1 with
// nothing written.
int kestrin_room_transition_moving_across(const kestrin_transition_snapshot *snapshot, int32_t speed, int32_t *along,
                                          int32_t *across);

// The direction (0..3) in which a swimming stroke at an edge starts a crossing now, or -1.
int kestrin_room_transition_swim_edge(const kestrin_transition_snapshot *snapshot);

// Whether Link may move c (1/256 pixel) along the crossing and b toward side (0..3) at once, and then be
// carried on to `limit` with the sideways offset b + carry, judged by the collision grid (_free), the grid
// with the room beside's handling (_free_line) or the tile types (_swimmable). 0 for a missing snapshot or
// grid, or a side or direction above 3.
int kestrin_room_transition_across_free(const kestrin_transition_snapshot *snapshot, int side, int32_t b, int32_t c,
                                        int32_t carry, int32_t limit);
int kestrin_room_transition_across_free_line(const kestrin_transition_snapshot *snapshot, int side, int32_t b,
                                             int32_t c, int32_t carry, int32_t limit);
int kestrin_room_transition_across_swimmable(const uint8_t *rom, size_t size,
                                             const kestrin_transition_snapshot *snapshot, int side, int32_t b,
                                             int32_t c, int32_t carry, int32_t limit);

// ---- The continuous transition machine
//
// The transition policy installed on a guest: at the game's transition routine and at vblank it is handed a
// snapshot of game memory and answers an action. It keeps Link under the player's control through the
// game's scroll: at the scroll's first frame it doubles the game's scroll step (4 pixels a frame to 8) and
// gives it back when it stops acting; it predicts the room entered and compares the prediction with the
// game's load; it moves Link in 1/256 pixel on foot (straight, diagonally, in steps), swimming or under
// water, against the entered room's collisions; with the line it keeps the room beside, puts Link back or
// starts a transition from the line; and it sets the respawn point after a crossing. What it cannot judge it
// leaves to the game. The record also holds the 83 counters the session reports.
//
// kestrin_room_transition_start keeps using the ROM image it is given until kestrin_room_transition_stop:
// the caller keeps the image alive (and unchanged) for as long.

inline constexpr int kestrin_room_transition_counter_count = 83;

// The counters, by index. Slot 76 holds a frame number, not a count.
enum : int {
  kestrin_transition_takeovers = 0,
  kestrin_transition_takeovers_swimming = 1,
  kestrin_transition_moved_frames = 2,
  kestrin_transition_swum_frames = 3,
  kestrin_transition_stroke_starts = 4,
  kestrin_transition_held_back = 5,
  kestrin_transition_left_alone = 6,
  kestrin_transition_left_alone_simulated = 7,
  kestrin_transition_refused_0 = 8,  // 8 + refusal code, 0..9
  kestrin_transition_left_after_reset = 18,
  kestrin_transition_frame_missing = 19,
  kestrin_transition_palette_refreshes = 20,
  kestrin_transition_carried_frames = 21,
  kestrin_transition_sideways_frames = 22,
  kestrin_transition_sideways_along = 23,
  kestrin_transition_sideways_retry = 24,
  kestrin_transition_predicted_grid_used = 25,
  kestrin_transition_predicted = 26,
  kestrin_transition_predicted_same = 27,
  kestrin_transition_predicted_different = 28,
  kestrin_transition_prediction_pending = 29,  // in the copy only
  kestrin_transition_left_to_load = 30,
  kestrin_transition_verdict_0 = 31,  // 31 + verdict, 0..9
  kestrin_transition_along_paced = 41,
  kestrin_transition_held_along = 42,
  kestrin_transition_start_overshoot = 43,
  kestrin_transition_paced_frames = 44,
  kestrin_transition_held_in_place = 45,
  kestrin_transition_standing_frames = 46,
  kestrin_transition_turn_back_frames = 47,
  kestrin_transition_turn_back_limited = 48,
  kestrin_transition_back_clear_passed = 49,
  kestrin_transition_back_blocked = 50,
  kestrin_transition_line_requested = 51,
  kestrin_transition_put_back_asked = 52,
  kestrin_transition_put_back_deferred = 53,
  kestrin_transition_beside_predicted = 54,
  kestrin_transition_beside_misses = 55,
  kestrin_transition_beside_verdict_0 = 56,  // 56 + verdict, 0..9
  kestrin_transition_beside_same = 66,
  kestrin_transition_beside_different = 67,
  kestrin_transition_beside_other_room = 68,
  kestrin_transition_beside_step = 69,
  kestrin_transition_beside_limited = 70,
  kestrin_transition_across_tested = 71,
  kestrin_transition_beside_requested = 72,
  kestrin_transition_edge_push_back = 73,
  kestrin_transition_stroke_compared = 74,
  kestrin_transition_stroke_differs = 75,
  kestrin_transition_stroke_differs_frame = 76,
  kestrin_transition_swim_frames = 77,
  kestrin_transition_swim_held = 78,
  kestrin_transition_swim_untested = 79,
  kestrin_transition_swim_correction = 80,
  kestrin_transition_pixel_walk_wall = 81,
  kestrin_transition_pixel_walk_target = 82,
};

struct kestrin_room_transition_counters {
  uint32_t counts[kestrin_room_transition_counter_count];
};

// The game's swim state of Link as the steering model sees it.
struct kestrin_transition_stroke {
  uint8_t angle;  // 0..31, 0xFF none
  uint8_t speed, max, timer, period;
  uint8_t phase;  // 0 none, 1, 2
  uint8_t phase_counter, counter, facing;
};

// One frame's inputs of the game's swim steering.
struct kestrin_transition_swim_inputs {
  uint8_t held_angle;  // 0xFF none
  uint8_t held, pressed;
  uint8_t under_water;
  uint8_t fast, swim_hold;
  uint8_t busy_3;  // Link's third busy byte
};

inline constexpr size_t kestrin_room_transition_grid = 176;
inline constexpr size_t kestrin_room_transition_chunk_size = 1507;

// One session's continuous transitions. Zeroed by start; the fields below the guest are the machine's.
struct kestrin_room_transition {
  kestrin_guest *guest;
  const uint8_t *rom;
  size_t rom_size;
  uint32_t last_frame;            // the guest's frame at the last call
  int tracking;                   // a run of consecutive calls is being followed
  int taken_over;                 // the scroll step of the transition under way was doubled
  int16_t last_scroll;            // the scroll coordinate along the crossing at the last call
  int crossing;                   // the transition under way was seen in states 3 to 5
  int start_along, start_across;  // Link's 8.8 position when the crossing began
  int palette_watch, palette_refresh_due;
  int swim;  // switch
  int stroke_started;
  int hands_off;  // the transition under way is left to the game
  int resumed;    // the next call skips the continuity test
  int diagonal;   // switch
  int has_start;
  int direction;  // 0..3
  int along_total, across_owed;
  int across_direction;                    // -1 none
  const kestrin_data_tables *data_tables;  // none: nothing is predicted
  int prediction_state;                    // 0 none, -1 retry, 1 waits for the load, 2 settled, 3 taken from the load
  uint8_t predicted_layout[kestrin_room_transition_grid];
  uint8_t predicted_collisions[kestrin_room_transition_grid];
  int steps, line;  // switches
  int left_known;
  uint8_t left_collisions[kestrin_room_transition_grid];
  int put_back_due, put_back_direction;
  uint8_t left_room;
  int moved_last;
  int last_valid, last_x, last_y;
  int start_error, correct_start, error_x, error_y;
  int last_moved, last_state;
  int step;         // Link's speed along the crossing, 1/256 pixel a frame
  int step_credit;  // distance owed from slower frames
  int look_ahead;
  int beside_known, beside_direction, beside_failed;  // beside_failed: bit d for direction d
  uint8_t beside_layout[kestrin_room_transition_grid];
  uint8_t beside_collisions[kestrin_room_transition_grid];
  uint8_t beside_collision_set;
  int beside_state;  // 0 none, 1 predicted, 2 compared at the next load
  uint8_t left_layout[kestrin_room_transition_grid];
  uint8_t left_collision_set;
  int start_swim_block;
  int stroke_computed;
  uint8_t stroke_frame;
  int stroke_recorded;
  uint8_t stroke_record_frame;
  kestrin_transition_stroke stroke_record;  // the stroke bytes last written or seen, with the facing
  int16_t expected_x, expected_y;
  uint8_t beside_room, beside_group;
  uint8_t beside_check_layout[kestrin_room_transition_grid];
  uint8_t beside_check_collisions[kestrin_room_transition_grid];
  kestrin_room_transition_counters counters;
};

// Starts the transitions on a guest and installs the policy: none without a guest, an image or its size,
// without the profile's continuous transitions (or its continuous swim when swim is asked), or out of memory.
kestrin_room_transition *kestrin_room_transition_start(kestrin_guest *guest, const uint8_t *rom, size_t rom_size,
                                                       int swim);
// Removes the policy, turns swim, steps and line off in the guest and frees the record. Null does nothing.
void kestrin_room_transition_stop(kestrin_room_transition *transition);
// The switches: each is on only as far as the profile allows; they answer what is in force (0 for null).
// Steps off turns the line off; the line needs steps on, the profile's line and the guest's arming.
int kestrin_room_transition_set_diagonal(kestrin_room_transition *transition, int on);
int kestrin_room_transition_set_steps(kestrin_room_transition *transition, int on);
int kestrin_room_transition_set_line(kestrin_room_transition *transition, int on);

// The chunk of a savestate: version 7, 1507 bytes. Save answers 1507, or 0 for a null record or buffer or a
// buffer under 1507 bytes (nothing written).
// The check answers whether a chunk is whole: 1 for versions 1..7 by their exact sizes (53, 409, 441, 618, 619,
// 1327, 1507) with the matching version byte and every field within what the machine holds (the crossing's
// direction 0..3 among them), else 0. It reads the chunk into a copy and needs no record: a session asks it
// before anything is loaded.
// Load, after the core's state is loaded, takes a chunk the check passes unless it was taken in a crossing
// (`crossing` set) while the running game is crossing (transition states 3 to 5) in another direction: 0, or -1
// with nothing changed (after the guest's reset, kestrin_guest_reset_execution_state, the transition under way
// is then left to the game's scroll). The counters are the session's and survive a load.
size_t kestrin_room_transition_save_state(const kestrin_room_transition *transition, uint8_t *buffer, size_t size);
int kestrin_room_transition_state_valid(const uint8_t *chunk, size_t size);
int kestrin_room_transition_load_state(kestrin_room_transition *transition, const uint8_t *chunk, size_t size);
// The 83 counters, slot 29 replaced by whether a prediction waits for the game's load; zeros for a null
// record; a null out does nothing.
void kestrin_room_transition_stats(const kestrin_room_transition *transition, kestrin_room_transition_counters *out);
// 1 with the crossing's direction and the low 16 bits of its start across when a start was taken; else 0.
int kestrin_room_transition_straight_cross(const kestrin_room_transition *transition, int *direction, uint16_t *across);

// Link's speed along a crossing: 256 on foot, link speed / 5 x 32 swimming or in water; 0 for null.
int kestrin_room_transition_step(const kestrin_transition_snapshot *snapshot);
// How far the game's own scroll will still move Link (1/256 pixel).
int kestrin_room_transition_machine_rest(const kestrin_transition_snapshot *snapshot, int taken_over);
// Link's next walk frame and his standing frame from the game's animation tables, written into the action's
// animation fields: 1, or 0 when they cannot be read.
int kestrin_room_transition_next_walk_frame(const uint8_t *rom, size_t size,
                                            const kestrin_transition_snapshot *snapshot,
                                            kestrin_transition_action *out);
int kestrin_room_transition_standing_frame(const uint8_t *rom, size_t size, const kestrin_transition_snapshot *snapshot,
                                           kestrin_transition_action *out);
// The swim velocity (1/256 pixel a frame) of a speed and angle from the game's swim table: 1 (zero velocity
// for speed 0 or no angle), or 0 without a table or with an unreadable entry.
int kestrin_room_transition_swim_velocity(const uint8_t *rom, size_t size, const kestrin_data_tables *tables,
                                          uint8_t speed, uint8_t angle, int16_t *vy, int16_t *vx);
// One frame of the game's swim steering; nothing for a null record.
void kestrin_room_transition_swim_step(kestrin_transition_stroke *stroke, const kestrin_transition_swim_inputs *inputs);

// The tests the transition machine composes; the snapshot is never null here.
namespace kestrin::world {

struct point {
  int x;
  int y;
};
// clang-format off
inline constexpr point FRONT_POINT[4] = {{0, -3}, {4, 0}, {0, 7}, {-5, 0}};
inline constexpr point WALL_POINTS[4][2] = {{{-3, -3}, {2, -3}}, {{4, 0}, {4, 5}}, {{-3, 7}, {2, 7}}, {{-5, 0}, {-5, 5}}};
inline constexpr point WALL_BACK[4] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
inline constexpr int WALL_DEPTH_WALKED[4] = {2, 1, 1, 1};
inline constexpr int32_t SINE_256[9] = {0, 50, 98, 142, 181, 213, 237, 251, 256};
inline constexpr uint8_t sectors[8] = {1, 3, 2, 6, 4, 12, 8, 9};
inline constexpr uint8_t special[16] = {0x00, 0xC3, 0x03, 0xC0, 0x00, 0xC3, 0xC3, 0x00,
                                        0x00, 0xC3, 0x03, 0xC0, 0xC0, 0xC1, 0xFF, 0x00};
// clang-format on
inline constexpr int feet_below = 5;  // Link's feet lie this many pixels below his position

// The room's size in pixels from the snapshot's large-room flag.
int room_width(const kestrin_transition_snapshot *snapshot);
int room_height(const kestrin_transition_snapshot *snapshot);
// A pixel coordinate from the high byte of an 8.8 position (or any value taken modulo 256), negative from
// the bound: 0xF0 for x, 0xC0 (or 0xD0 where a large room's height is tested) for y.
int signed_pixel(int value, int negative_from);
// The pixel of the room left mapped into the entered room; 1 when inside it.
int map_entered(const kestrin_transition_snapshot *snapshot, int *x, int *y);

int tile_wall(const kestrin_transition_snapshot *snapshot, int x, int y);
int tile_free(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int x, int y);
int reachable(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int32_t a, int32_t b);
// A point in the entered room's pixels to a grid index: clamped along the crossing axis (written back);
// across it, moved into the room beside (grid and coordinate written back), blocked (-2) or ignored (-1).
int point_tile(int direction, const uint8_t **grid, const kestrin_transition_probe *probe, int width, int height,
               int *x, int *y);
// Whether the feet point (x, y) of the entered room is on a hazard.
int point_hazard(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int width,
                 int height, int x, int y);
int tile_allowed(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, uint32_t index);

// The tests that read the machine's copies of the room left and its prediction of the room beside. x and y
// are 8.8 positions in the room left's coordinates.
int back_clear(const kestrin_room_transition *transition, int large, int d, int x, int y);
int back_swim_clear(const kestrin_room_transition *transition, const kestrin_transition_snapshot *snapshot, int d,
                    int x, int y);
int swim_free(const kestrin_room_transition *transition, const kestrin_transition_snapshot *snapshot, int d, int x0,
              int y0, int x1, int y1, int beside);
int across_allowed(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int side,
                   int32_t b, int32_t c, int32_t carry, int32_t limit);
int carry_allowed(const kestrin_room_transition *transition, const kestrin_transition_snapshot *snapshot, int swim,
                  int side, int32_t b, int32_t c, int32_t carry, int32_t limit, int beside);
int carry_keeps_clear(const kestrin_transition_snapshot *snapshot, const kestrin_transition_probe *probe, int x, int y,
                      int32_t c, int32_t limit);
int edge_allowed(const kestrin_transition_snapshot *snapshot, int d, int stroke);
int swim_crosses(const kestrin_transition_snapshot *snapshot, int d, const kestrin_room_transition *transition);
// The exclusion test of the room beside's prediction (user: the transition): nonzero excludes the room.
int beside_special(const kestrin_transition_snapshot *snapshot, uint8_t room, void *transition);

// The game's steering toward a target angle for one stroke-timer tick.
void swim_turn(kestrin_transition_stroke *stroke, uint8_t target);

// The policy and its reset as the guest calls them (owner: the transition).
void policy(void *owner, const kestrin_transition_snapshot *snapshot, kestrin_transition_action *action);
void reset(void *owner);
void policy_frame(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a);
// The numbered steps of policy_frame: continuity (1; answers 1 when the call starts afresh, scrolled whether
// the game scrolled 4 or 8 pixels), a crossing's start (2.1), the entered room's prediction (2.4), the room
// beside meeting the load (2.5), the palette (3.2), the stroke comparison (3.4), the prediction meeting the
// load (3.5), the steps' look-ahead (3.6), a pending put-back (3.7), a stroke at an edge (3.8), the refusal
// and the action (4).
int continuity(kestrin_room_transition *t, const kestrin_transition_snapshot *s, int *scrolled);
void begin_crossing(kestrin_room_transition *t, const kestrin_transition_snapshot *s, int afresh);
void predict_entered(kestrin_room_transition *t, const kestrin_transition_snapshot *s);
void compare_beside_load(kestrin_room_transition *t, const kestrin_transition_snapshot *s);
void palette_end(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a);
void compare_stroke(kestrin_room_transition *t, const kestrin_transition_snapshot *s);
void compare_prediction(kestrin_room_transition *t, const kestrin_transition_snapshot *s);
void look_ahead(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a);
void pending_put_back(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a);
void edge_stroke(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a);
void act(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a, int scrolled);
// 1 the room beside in direction d is known, 0 not, -1 not yet (retry on the next call).
int beside_known(kestrin_room_transition *t, const kestrin_transition_snapshot *s, int d);
void move_link(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
               int scrolled);

// One call's move, worked out by the numbered steps of move_link in order. Distances in 1/256 pixel; along
// in the crossing's sign, across toward `side`.
enum : int { move_on_foot = 0, move_swimming = 1, move_in_water = 2, move_stroke = 3 };
struct crossing_move {
  int mode;
  int horizontal, sign;
  int share;  // what the game's scroll moves Link in one scrolled frame
  int total;  // what the game moves Link in a whole transition
  int scrolled;
  int32_t speed;         // along speed
  int32_t across_speed;  // across speed toward side
  int side;              // -1 none
  int back;              // walk-back speed, 0 none
  int game;              // what the game moved Link this frame (its share, or the start error)
  int32_t along, across;
  int walked, remaining, rest;  // remaining: total less walked; rest: what the game will still add
  int held;                     // a test held the move back
};
int move_mode(const kestrin_room_transition *t, const kestrin_transition_snapshot *s);    // step 1
void move_speeds(const kestrin_room_transition *t, const kestrin_transition_snapshot *s,  // step 2
                 crossing_move *m);
void game_share(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m);  // step 3
void walked_distance(const kestrin_room_transition *t, const kestrin_transition_snapshot *s,          // step 4
                     crossing_move *m);
void scroll_end_catch_up(const kestrin_room_transition *t, const kestrin_transition_snapshot *s,  // step 5
                         crossing_move *m);
void paced_walk(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m);      // step 6
void test_move(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m);       // step 7
void walk_back(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m);       // step 8
void move_across(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m);     // step 9
void line_walk(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m);       // step 10
void edge_push_back(kestrin_room_transition *t, const kestrin_transition_snapshot *s, crossing_move *m);  // step 11
void write_move(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
                const crossing_move *m);  // step 12
void stroke_move(kestrin_room_transition *t, const kestrin_transition_snapshot *s, kestrin_transition_action *a,
                 crossing_move *m);  // step 13

}  // namespace kestrin::world
