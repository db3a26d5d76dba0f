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
