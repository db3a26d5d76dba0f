// The camera of the Enhanced view and its reference model.
//
// The "e11" model moves a band along one axis so that it keeps one point (Link) in view inside bounds. A step
// takes a profile configuration, the state of one axis and one observation, and answers a code and the next
// state. Observations are written as canonical JSON texts and hashed with SHA-256, so that a replayed
// observation with other contents is recognised; a state carries the digest of the configuration it was made
// under. Lengths, positions and speeds are signed integers in 1/256 pixel (per frame); every 64-bit sum and
// product is checked, and an overflow is code 5, never a wrap. The model is pure: it reads caller-owned values,
// writes only its result and allocates nothing.
//
// Readings the code commits to (v5 follow step):
// - "The band moves against Link's smoothed velocity" when the stored band velocity and the new smoothed Link
//   velocity are both non-zero and of opposite signs.
// - Speeding up in the direction of travel may change the velocity by the lag (v' - w) taken along that
//   direction, capped at the fast rate, when that lag exceeds the acceleration.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of a model step.
enum : int32_t {
  kestrin_e11_ok = 0,
  kestrin_e11_no_config = 1,
  kestrin_e11_bad_config = 2,
  kestrin_e11_bad_state = 3,
  kestrin_e11_bad_observation = 4,
  kestrin_e11_overflow = 5,
  kestrin_e11_foreign_state = 8,
};

// Camera profiles (the numbers a savestate carries).
enum : uint32_t {
  kestrin_camera_profile_v1 = 1,
  kestrin_camera_profile_v5 = 2,
  kestrin_camera_profile_v4 = 3,
};

inline constexpr size_t kestrin_e11_digest_size = 65;       // 64 lowercase hexadecimal digits and a zero
inline constexpr size_t kestrin_e11_max_text = 1023;        // longest observation text hashed
inline constexpr int kestrin_e11_fast_forward_steps = 600;  // longest fast-forward of a v5 state

struct kestrin_e11_config {
  char name[28];
  int32_t band_width;
  int32_t reserved_height;  // 32768; checked, read by no step
  int32_t half_band;
  int32_t dead_zone;
  int32_t lead_limit;
  int32_t lead_frames;
  int32_t velocity_smoothing;
  int32_t lead_gain;  // 256 = the whole lead
  int32_t max_speed;
  int32_t acceleration;
  int32_t settle_frames;
  int32_t rest_threshold;
  int32_t reserved_frames;  // 180; checked, read by no step
  char digest[kestrin_e11_digest_size];
};

// Mode: 0 empty, 1 synchronised, 2 desynchronised. Reason (mode 1): 1 when the last target was clamped;
// (mode 2): 0 the sequence broke, 1 the band would have left the bounds, 2 Link not in the band or the
// observation not normal.
struct kestrin_e11_state {
  uint32_t mode;
  char config_digest[kestrin_e11_digest_size];
  char axis[99];
  uint64_t epoch;
  int32_t domain;  // 0..4, -1 when empty
  uint64_t restarts;
  int32_t position;
  int64_t velocity;
  int64_t link_velocity;
  int64_t lead;
  uint8_t has_link_x;
  int32_t link_x;
  int32_t link_y;
  uint8_t has_link_y;
  uint64_t ordinal;
  char observation_digest[kestrin_e11_digest_size];
  uint64_t rest_frames;
  uint32_t settling;
  uint32_t reason;
  uint8_t clamped_moving;
};

// Names: 1 to 95 characters of A-Z a-z 0-9 . - _ ending within the field. Domain 0 exterior, 1 interior,
// 2 dungeon, 3 era, 4 underground; availability 0 available, 1 authenticated-absent, 2 unavailable; event
// 0 normal-vblank, 1 a, 2 k, 3 x, 4 presentation.
struct kestrin_e11_observation {
  char axis[96];
  uint64_t epoch;
  uint64_t ordinal;
  uint64_t tick;
  char snapshot_identity[96];
  int32_t link_x;
  int32_t link_y;
  int32_t origin_x;
  int32_t origin_y;
  int64_t width;
  int64_t height;
  uint32_t domain;
  uint32_t availability;
  uint32_t event;
  uint8_t subpixel;
  uint8_t held;
  char expected_digest[kestrin_e11_digest_size];
};

struct kestrin_e11_result {
  int32_t code;
  kestrin_e11_state state;
};

// The configuration of a profile (kestrin_camera_profile_*; any other value is v1) for a band of band_pixels.
// The configuration is valid only for the band widths kestrin_e11_config_valid accepts.
void kestrin_e11_config_make(uint32_t profile, int32_t band_pixels, kestrin_e11_config *out);
// 1 when the configuration is one of the three profiles exactly (with its own digest), else 0 (also for null).
int kestrin_e11_config_valid(const kestrin_e11_config *config);
// The state a configuration starts with: all zero, domain -1, the configuration's digest.
void kestrin_e11_state_fresh(const kestrin_e11_config *config, kestrin_e11_state *out);

// The savestate record of one axis state (306 bytes): "E11S", version 1, the state's fields in their order with
// numbers big-endian, the area kind stored plus 1. kestrin_e11_state_record writes it: 0, or -1 when the state
// is not one a record may carry (its mode rules, name, digests or flags). kestrin_e11_state_restore reads it
// against a configuration: 0 with the state, or -1 (out untouched) when the record breaks its rules, the
// configuration is not one of the three profiles exactly, or the record was made under another configuration.
inline constexpr size_t kestrin_e11_record_size = 306;
int kestrin_e11_state_record(const kestrin_e11_state *state, uint8_t *record);
int kestrin_e11_state_restore(const uint8_t *record, const kestrin_e11_config *config, kestrin_e11_state *out);

// Writes the observation's canonical JSON text (zero-terminated) into text (capacity bytes); answers its
// length, or -1 when the observation is not valid or the text is longer than kestrin_e11_max_text or does not
// fit.
int kestrin_e11_observation_text(const kestrin_e11_observation *observation, char *text, size_t capacity);
// The digest of a text of at most kestrin_e11_max_text bytes: 0, or -1 (out untouched) for a longer one.
int kestrin_e11_text_digest(const char *text, size_t length, char *out);
// The observation's digest: 0, or -1 when it is not valid or its text is too long.
int kestrin_e11_observation_digest(const kestrin_e11_observation *observation, char *out);

// One model step. State and observation are read only.
kestrin_e11_result kestrin_e11_reduce(const kestrin_e11_state *state, const kestrin_e11_observation *observation,
                                      const kestrin_e11_config *config);
// Writes a synchronised state on the observation to out: 0, or 5 on overflow or when no band position inside
// the bounds shows Link (out then untouched).
int32_t kestrin_e11_bootstrap(const kestrin_e11_state *state, const kestrin_e11_observation *observation,
                              const char *observation_digest, const kestrin_e11_config *config, uint64_t restarts,
                              kestrin_e11_state *out);
// The v5 follow step of a synchronised state on the next observation of its sequence.
kestrin_e11_result kestrin_e11_follow_settling(const kestrin_e11_state *state,
                                               const kestrin_e11_observation *observation,
                                               const char *observation_digest, const kestrin_e11_config *config);
// The state desynchronised with a reason (0..2); position, Link, names, epoch, ordinal and digests stay.
void kestrin_e11_desync(kestrin_e11_state *out, const kestrin_e11_state *state, uint32_t reason);
// Fast-forwards a synchronised v5 state on an observation of its epoch and ordinal (at most
// kestrin_e11_fast_forward_steps steps): 1 when it changed the state, else 0.
int kestrin_enhanced_camera_settle(kestrin_e11_state *state, const kestrin_e11_observation *observation,
                                   const kestrin_e11_config *config);

// Checked arithmetic and checks: 0 and the value in out, or -1 on overflow (or b <= 0).
int kestrin_e11_i64_mul(int64_t a, int64_t b, int64_t *out);
int kestrin_e11_round_half_away(int64_t a, int64_t b, int64_t *out);  // a / b, halves away from zero
// 1 when text holds 64 lowercase hexadecimal digits followed by a zero.
int kestrin_e11_digest_valid(const char *text);
// 1 when the observation is normal for the configuration's band: bounds without overflow, Link inside them,
// and some band position inside the bounds showing Link.
int kestrin_e11_valid_normal(const kestrin_e11_observation *observation, const kestrin_e11_config *config);

// ---- The camera's observation of the running game.
//
// Once a frame kestrin_enhanced_observe reads Link, his room and the game's scroll through the guest and turns
// them into world pixels: a small room is 160x128 at (column x 160, row x 128), a large room's screens are
// 240x176 at (column x 240, row x 176), column and row from the room byte (low and high nibble) or, in a
// dungeon, from the room's place on the floor map. The epoch is room counter x 8 + domain. Decided: the room
// counter keeps its value through a scroll crossing (the game's scroll counts as a screen step, the room entered
// placed by the room bytes) and grows when Link arrives in another room otherwise (a warp); a change of domain
// changes the epoch too. So the camera follows a crossing as one sequence and the band glides through it (the
// view's world test TheBandGlidesThroughACrossingAndBack holds this); who needs the room entered reads the room
// bytes at rest, not the epoch. The view then updates the observer's world limits and calls
// kestrin_enhanced_observation_rebound.
// Missing game memory reads as 0; a missing Link is assumed where he was, or at the small room's centre.
struct kestrin_guest;

struct kestrin_enhanced_observation {
  int32_t link_x, link_y;  // world pixels
  int32_t room_x, room_y;  // origin of the room, or of the large room's current screen
  int32_t bounds_x, bounds_y, bounds_width, bounds_height;
  uint32_t domain;  // 0 exterior, 1 interior, 2 dungeon, 3 era, 4 underground
  int32_t shown_width;
  int32_t neighbours;          // the bounds hold the room's connected neighbours
  uint32_t wide;               // bounds_width reaches shown_width
  int32_t scroll_x, scroll_y;  // world position of the game's screen (the previous frame's within an epoch)
  int32_t camera_x, camera_y;  // the game's camera, signed 16-bit
  int32_t screen_offset_x, screen_offset_y;
  int32_t link_dx, link_dy;
  int32_t phase_dy;  // written by the Link phase
  int32_t prev_frac_x, prev_frac_y;
  int32_t drawn_dx, drawn_dy;
  int32_t frac_x, frac_y;  // Link's sub-pixel fractions, 0..255
  uint32_t phase_engaged;  // written by the Link phase
  int32_t phase_release;   // written by the Link phase
  uint8_t group, room;
  int32_t not_at_rest;
  uint32_t in_transition;
  uint32_t screen_step_end;
  uint32_t direction;  // 0 up, 1 right, 2 down, 3 left
  int32_t held_scroll_x, held_scroll_y;
  uint32_t small_rooms;
  uint32_t large_rooms, follows_scroll;
  uint32_t playing;
  uint32_t state_one;
  int32_t link_state_10;
  uint32_t sub_state;
  uint32_t link_assumed;
  uint32_t in_dungeon;
  uint8_t held_buttons;  // bits 4, 5 horizontal, 6, 7 vertical
  uint64_t epoch;
};

// The observer's memory from frame to frame; zeroed with the view. The world limits at its end are written by
// the view between kestrin_enhanced_observe and kestrin_enhanced_observation_rebound.
struct kestrin_enhanced_observer {
  uint32_t started;
  uint8_t group, room;
  uint8_t large;
  uint8_t stable_group, stable_room;
  int32_t step_pending;
  uint64_t room_counter;
  uint32_t have_link;
  int32_t link_room_x, link_room_y;
  uint16_t link_place;  // group | room << 8
  uint32_t was_in_transition;
  uint32_t carried;
  int32_t held_scroll[2];
  uint32_t have_scroll;
  int32_t scroll_x, scroll_y, origin_x, origin_y;
  uint16_t scroll_place;
  int32_t camera_x, camera_y, prev_camera_x, prev_camera_y;
  uint32_t same_scroll_room;
  uint32_t camera_x_still, camera_y_still;
  uint32_t subpixel_on;  // written by the view before each observation
  uint64_t screen_bytes;
  uint64_t scroll_epoch;
  uint32_t have_prev;
  int32_t prev_link_room_x, prev_link_room_y;
  int32_t prev_frac_x, prev_frac_y;
  int32_t prev_link_x, prev_link_y;
  uint8_t prev_group, prev_room;
  uint64_t prev_epoch;
  // World limits (rooms; 0 means 16 for the map size, 256 for the band width).
  uint32_t map_width, map_height, map_x, map_y;
  uint32_t band_width;
  uint32_t open_water;
  uint8_t open_water_rect[4];  // x, y, width, height
  uint32_t connected;          // 1 up, 2 right, 4 down, 8 left
  uint32_t interior_rule;      // 0, 1 or 2
  uint8_t place_room;          // row << 4 | column
  uint32_t place_known;
  uint8_t place_group, place_room_of;
  int32_t screen_column, screen_row;
  uint64_t steps_counter;
};

// Fills the observation (zeroed first) from the game and answers its epoch; a null guest reads as all zero.
uint64_t kestrin_enhanced_observe(kestrin_guest *guest, kestrin_enhanced_observer *observer,
                                  kestrin_enhanced_observation *observation);
// Forgets what the observer remembers of earlier frames but its map and band widths; its next observation
// stays in the room counted epoch / 8 (the epoch of a restored axis state; 0 counts afresh).
void kestrin_enhanced_observer_resume(kestrin_enhanced_observer *observer, uint64_t epoch);
// Whether an axis state read from a savestate is one the observer and the view's frame count can go on from, as
// the camera makes them: its ordinal leaves the next frame within the 32 bits frames are counted in; it counts at
// most one room and one restart a frame (epoch / 8 at most ordinal + 1, restarts at most the ordinal); and a
// state with Link's fix lies in a room the observer counted (epoch / 8 at least 1), the epoch's area kind
// (epoch % 8) its own. 1 yes, 0 no (also for null). A state outside these would wait for an epoch or an ordinal
// the running game never reaches, or for an area kind it is not in.
int kestrin_enhanced_observer_can_resume(const kestrin_e11_state *state);
// The epoch of the observer's next observation of the running game once it resumes in `epoch`; the observer
// given is left as it is. A state of that epoch with Link's fix goes on only when the two are equal: the game
// is then in the area kind the state was made in.
uint64_t kestrin_enhanced_observer_next_epoch(kestrin_guest *guest, const kestrin_enhanced_observer *observer,
                                              uint64_t epoch);
// Computes the bounds again from the observer's world limits and moves the world positions by the change of
// the room's origin; answers the observation.
kestrin_enhanced_observation *kestrin_enhanced_observation_rebound(const kestrin_enhanced_observer *observer,
                                                                   kestrin_enhanced_observation *observation);
// The world bounds rules as functions of plain arguments (the observation applies the same rules).
struct kestrin_enhanced_world_rect {
  int32_t x, y, width, height;  // world pixels
};
// The world limits, in rooms: the map (0 means 16 for a size), the directions of connected rooms (1 up,
// 2 right, 4 down, 8 left) and the open-water rectangle (x, y, width, height).
struct kestrin_enhanced_world_rooms {
  uint32_t map_width = 0, map_height = 0, map_x = 0, map_y = 0;
  uint32_t connected = 0;
  uint8_t open_water[4] = {};
};
// Bounds from a room: rectangle comes in as the room (its origin, and 160x128 or 240x176) and goes out as the
// bounds a band of `width` pixels may show. With neighbours 1 (large rooms, interiors) the room widened to the
// band, centred, and stretched to a connected neighbour; with 0 (the overworld) the whole map from its offset.
void kestrin_enhanced_world_from_room(kestrin_enhanced_world_rect *rectangle, const kestrin_enhanced_world_rooms *rooms,
                                      int32_t width, int32_t neighbours);
// Open water: when width exceeds 256 the rectangle becomes the open-water rectangle in world pixels; answers
// 1 then, else 0 (rectangle untouched).
int kestrin_enhanced_world_extend_to_sea(kestrin_enhanced_world_rect *rectangle,
                                         const kestrin_enhanced_world_rooms *rooms, int32_t width);
// Link's in-room coordinate from his object's byte (axis 0 x, 1 y); near 256 means just outside the low edge.
int32_t kestrin_enhanced_signed_coordinate(uint8_t value, uint32_t in_transition, uint32_t direction, uint32_t axis,
                                           uint32_t small_rooms);

// ---- The camera: where the view's band lies in the world each frame.
//
// In small rooms each axis follows Link through the reference model (profile 1 v1, 2 v5, 3 v4; the vertical
// axis as "<name>-y"); in large rooms the band follows the game's own scroll. Whole-pixel shown offsets keep
// Link's drawn coordinate steady against the band; with exact positions on, the band's sub-pixel fraction is
// given out. The camera allocates nothing after kestrin_enhanced_camera_start.
struct kestrin_enhanced_camera;

// Link's drawn coordinate against the band's edge on one axis, in whole pixels.
struct kestrin_enhanced_shown_offset {
  int32_t valid;
  int32_t offset;
  uint64_t epoch;     // of the axis state it belongs to
  uint64_t restarts;  // of the axis state it belongs to
  int32_t direction;  // -1, 0, 1: the sign of Link's last whole-pixel movement
  int32_t last;       // Link's last drawn coordinate; INT32_MIN for none
};

// World pixels the band may not leave on the next step; INT32_MIN / INT32_MAX for none.
struct kestrin_enhanced_camera_limits {
  int32_t x_min, x_max, y_min, y_max;
};

// Creates the camera on the running game's guest (none allowed): profile 1, band 256x128, empty axis states;
// null when memory is short.
kestrin_enhanced_camera *kestrin_enhanced_camera_start(kestrin_guest *guest);
void kestrin_enhanced_camera_stop(kestrin_enhanced_camera *camera);
// 2 v5, 3 v4, anything else v1: restarts both axes. Answers 0.
int kestrin_enhanced_camera_set_profile(kestrin_enhanced_camera *camera, uint32_t profile);
uint32_t kestrin_enhanced_camera_profile(const kestrin_enhanced_camera *camera);
// The name the camera gives the states and observations of an axis (0 horizontal, 1 vertical).
const char *kestrin_enhanced_camera_axis_name(const kestrin_enhanced_camera *camera, uint32_t axis);
// The profile's configuration at a band of 256.
const kestrin_e11_config *kestrin_enhanced_camera_config(const kestrin_enhanced_camera *camera);
// The band in pixels (the view's width and its height without the status bar); restarts both axes.
void kestrin_enhanced_camera_set_band(kestrin_enhanced_camera *camera, int32_t width, int32_t height);
int32_t kestrin_enhanced_camera_set_exact(kestrin_enhanced_camera *camera, int32_t on);
void kestrin_enhanced_camera_limit(kestrin_enhanced_camera *camera, const kestrin_enhanced_camera_limits *limits);
// One step: 1 with the band's left and upper edge in world pixels, 0 when the view must place the band itself
// (then x is not written). Either out may be null.
int kestrin_enhanced_camera_reduce(kestrin_enhanced_camera *camera, uint32_t frame,
                                   const kestrin_enhanced_observation *observation, int32_t *x, int32_t *y);
// The width and height shown at the last step; answers the height.
int32_t kestrin_enhanced_camera_shown(const kestrin_enhanced_camera *camera, int32_t *width, int32_t *height);
// The band's sub-pixel offsets in 1/256 pixel.
void kestrin_enhanced_camera_fraction(const kestrin_enhanced_camera *camera, int32_t *x, int32_t *y);
int32_t kestrin_enhanced_camera_vertical_tracking(const kestrin_enhanced_camera *camera);
// Called in every frame whose live picture is not seen, with the count of such frames; answers whether the
// next step fast-forwards (from 8 frames on).
int32_t kestrin_enhanced_camera_unseen(kestrin_enhanced_camera *camera, int32_t frames);
// Consecutive faded frames: 0 when not faded or held, else count + 1 up to 8.
int32_t kestrin_enhanced_faded_run(int32_t count, int32_t faded, int32_t held);
const kestrin_e11_state *kestrin_enhanced_camera_state(const kestrin_enhanced_camera *camera);
const kestrin_e11_state *kestrin_enhanced_camera_state_vertical(const kestrin_enhanced_camera *camera);
// Copies the states in (a fresh vertical one for none; nothing without a horizontal one). A state that is not
// well-formed or was made under another configuration is replaced by a fresh one, so the camera positions again.
// The shown offsets turn invalid, the camera's own observer resumes in the horizontal state's epoch and the
// camera forgets its earlier frames (held corrections, carried fractions, limits), so the same states always
// step alike.
void kestrin_enhanced_camera_set_state(kestrin_enhanced_camera *camera, const kestrin_e11_state *horizontal,
                                       const kestrin_e11_state *vertical);
void kestrin_enhanced_camera_shown_offsets(const kestrin_enhanced_camera *camera,
                                           kestrin_enhanced_shown_offset *horizontal,
                                           kestrin_enhanced_shown_offset *vertical);
void kestrin_enhanced_camera_set_shown_offsets(kestrin_enhanced_camera *camera,
                                               const kestrin_enhanced_shown_offset *horizontal,
                                               const kestrin_enhanced_shown_offset *vertical);
// Observes with the camera's own observer and steps.
int kestrin_enhanced_camera_frame(kestrin_enhanced_camera *camera, uint32_t frame, int32_t *x, int32_t *y);
// A v5 synchronised state that is settling, or (when moving is asked) has a velocity.
int kestrin_enhanced_camera_unseen_ends(const kestrin_e11_state *state, const char *profile_name, int moving);
// A position in 1/256 pixel in whole pixels: up for a positive direction, down for a negative one, else to the
// nearest with halves up.
int32_t kestrin_enhanced_rest_whole(int32_t position, int32_t direction);
