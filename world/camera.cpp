#include "world/camera.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "game/bytes.h"
#include "game/sha256.h"
#include "guest/guest.h"
#include "guest/guest_transaction.h"

namespace {

// Configuration digests: fixed names of the three profiles' exact parameters. Savestates carry them in every
// axis state, so they never change.
// clang-format off
struct profile_row {
  const char *name;
  std::array<int32_t, 13> parameters;  // band_width and half_band (0 here) come from the band
  const char *digest;
};
constexpr std::array<profile_row, 3> profile_rows{{
    {"camera-smooth-horizontal-v1", {0, 32768, 0, 4096, 4096, 8, 4, 128, 1024, 64, 30, 16, 180},
     "bdf3f0477d572bffdbd8de37948d2dba11781a78dae0dde94f416d7237640e9c"},
    {"camera-smooth-horizontal-v5", {0, 32768, 0, 512, 6144, 4, 4, 128, 512, 32, 30, 16, 180},
     "21dce54193226a6daf5756cfb9ed9dc246a02df7e4ad49538fdae90fdd6a52b1"},
    {"camera-smooth-horizontal-v4", {0, 32768, 0, 512, 6144, 8, 4, 128, 512, 32, 30, 16, 180},
     "a4dc26ad728ccb5029a1aec49e91d759a8363ec57b18f9cc91950fd5edb31374"},
}};
constexpr std::array<int32_t, 7> band_widths{54528, 65536, 81920, 98304, 105472, 109056, 122880};
constexpr std::array<const char *, 3> availability_names{"available", "authenticated-absent", "unavailable"};
constexpr std::array<const char *, 5> domain_names{"exterior", "interior", "dungeon", "era", "underground"};
constexpr std::array<const char *, 5> event_names{"normal-vblank", "a", "k", "x", "presentation"};
// clang-format on

constexpr size_t row_v1 = 0, row_v5 = 1, row_v4 = 2;

std::array<int32_t, 13> parameters_of(const kestrin_e11_config &c) {
  return {c.band_width,    c.reserved_height,    c.half_band,      c.dead_zone, c.lead_limit,
          c.lead_frames,   c.velocity_smoothing, c.lead_gain,      c.max_speed, c.acceleration,
          c.settle_frames, c.rest_threshold,     c.reserved_frames};
}

// The profile row a valid configuration belongs to.
size_t row_of(const kestrin_e11_config &c) {
  for (size_t i = 0; i < profile_rows.size(); ++i)
    if (std::strncmp(c.name, profile_rows[i].name, sizeof c.name) == 0) return i;
  return row_v1;
}

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// 1 to 95 allowed characters ending within a field of `field` bytes.
bool name_valid(const char *text, size_t field) {
  const void *end = std::memchr(text, '\0', field);
  if (end == nullptr) return false;
  const auto length = static_cast<size_t>(static_cast<const char *>(end) - text);
  return length >= 1 && length <= 95 && std::all_of(text, text + length, name_char);
}

bool digest_equal(const char *a, const char *b) { return std::memcmp(a, b, kestrin_e11_digest_size) == 0; }

// Overflow-checked 64-bit arithmetic: the first overflow sticks; later results are 0.
struct checked {
  bool overflow = false;
  int64_t add(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) overflow = true;
    return overflow ? 0 : r;
  }
  int64_t sub(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) overflow = true;
    return overflow ? 0 : r;
  }
  int64_t mul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) overflow = true;
    return overflow ? 0 : r;
  }
  int64_t abs(int64_t a) { return a < 0 ? sub(0, a) : a; }
  int64_t round(int64_t a, int64_t b) {
    int64_t r = 0;
    if (kestrin_e11_round_half_away(a, b, &r) != 0) overflow = true;
    return overflow ? 0 : r;
  }
};

int64_t sign(int64_t v) { return (v > 0) - (v < 0); }

// Distance the band runs while braking from speed u at deceleration a: u n - a n (n - 1) / 2, n = ceil(u / a).
int64_t braking_distance(checked &k, int64_t u, int64_t a) {
  const int64_t n = u / a + (u % a != 0);
  return k.sub(k.mul(u, n), k.mul(a, k.mul(n, n - 1)) / 2);
}

// The largest speed in [0, top] whose braking distance at deceleration a is at most room (bisection).
int64_t braking_limit(checked &k, int64_t top, int64_t a, int64_t room) {
  if (room < 0) return 0;
  int64_t low = 0, high = top;
  while (low < high) {
    const int64_t mid = low + (high - low + 1) / 2;
    if (braking_distance(k, mid, a) <= room)
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}

// The sum (s - a) + (s - 2a) + ... of the positive terms, s = |velocity|, signed like the velocity.
int64_t stopping_distance(checked &k, int64_t velocity, int64_t a) {
  const int64_t s = k.abs(velocity);
  const int64_t n = (s - 1) / a;  // the count of positive terms
  if (s == 0 || n <= 0) return 0;
  const int64_t sum = k.sub(k.mul(s, n), k.mul(a, k.mul(n, n + 1)) / 2);
  return velocity < 0 ? -sum : sum;
}

bool state_well_formed(const kestrin_e11_state &s) {
  if (!kestrin_e11_digest_valid(s.config_digest)) return false;
  if (s.domain < -1 || s.domain > 4 || s.settling > 1 || s.reason > 2) return false;
  const bool has_axis = s.axis[0] != '\0';
  if (has_axis && !name_valid(s.axis, sizeof s.axis)) return false;
  const bool has_digest = s.observation_digest[0] != '\0';
  if (has_digest && !kestrin_e11_digest_valid(s.observation_digest)) return false;
  if (s.has_link_x != s.has_link_y || s.has_link_x > 1) return false;
  const bool fix = s.has_link_x != 0;
  const bool nothing = !has_axis && !has_digest && s.domain == -1 && !fix;
  switch (s.mode) {
    case 0:
      return nothing;
    case 1:
      return has_axis && s.domain != -1 && fix && has_digest;
    case 2:
      return (has_axis && s.domain != -1 && fix) || nothing;
    default:
      return false;
  }
}

bool observation_valid(const kestrin_e11_observation &o) {
  return name_valid(o.axis, sizeof o.axis) && name_valid(o.snapshot_identity, sizeof o.snapshot_identity) &&
         o.domain <= 4 && o.availability <= 2 && o.event <= 4 && o.width > 0 && o.height > 0;
}

kestrin_e11_result unchanged(const kestrin_e11_state &state, int32_t code) { return {code, state}; }

kestrin_e11_result desynced(const kestrin_e11_state &state, uint32_t reason, int32_t code = kestrin_e11_ok) {
  kestrin_e11_result r{code, {}};
  kestrin_e11_desync(&r.state, &state, reason);
  return r;
}

// An overflow in a follow step: code 5 with the state desynchronised.
kestrin_e11_result overflowed(const kestrin_e11_state &state) { return desynced(state, 0, kestrin_e11_overflow); }

// The bounds of the band's low edge along the axis; false on overflow.
bool band_range(const kestrin_e11_observation &o, const kestrin_e11_config &c, int64_t &low, int64_t &high) {
  checked k;
  low = o.origin_x;
  high = k.sub(k.add(o.origin_x, o.width), c.band_width);
  return !k.overflow;
}

// A follow step's position and its checks; fills the parts every follow step shares.
kestrin_e11_result finish_follow(const kestrin_e11_state &s, const kestrin_e11_observation &o, const char *digest,
                                 const kestrin_e11_config &c, int64_t low, int64_t high, checked &k, int64_t velocity) {
  const int64_t position = k.add(s.position, velocity);
  if (k.overflow) return overflowed(s);
  if (position < low || position > high || position < std::numeric_limits<int32_t>::min() ||
      position > std::numeric_limits<int32_t>::max())
    return desynced(s, 1);
  if (o.link_x < position || o.link_x > position + c.band_width) return desynced(s, 2);
  kestrin_e11_result r{kestrin_e11_ok, s};
  r.state.mode = 1;
  r.state.position = static_cast<int32_t>(position);
  r.state.velocity = velocity;
  r.state.link_x = o.link_x;
  r.state.link_y = o.link_y;
  r.state.ordinal = o.ordinal;
  std::memcpy(r.state.observation_digest, digest, kestrin_e11_digest_size);
  return r;
}

// Smoothed Link velocity and fresh lead of a follow step (shared by all profiles).
struct follow_start {
  int64_t low, high, d, smoothed, lead;
};

follow_start begin_follow(checked &k, const kestrin_e11_state &s, const kestrin_e11_observation &o,
                          const kestrin_e11_config &c) {
  follow_start f{};
  k.overflow = k.overflow || !band_range(o, c, f.low, f.high);
  f.d = k.sub(o.link_x, s.link_x);
  f.smoothed = k.add(s.link_velocity, k.round(k.sub(f.d, s.link_velocity), c.velocity_smoothing));
  const int64_t raw = k.round(k.mul(k.mul(f.smoothed, c.lead_frames), c.lead_gain), 256);
  f.lead = std::clamp<int64_t>(raw, -c.lead_limit, c.lead_limit);
  return f;
}

// Follow step of the v1 and v4 profiles.
kestrin_e11_result follow_plain(const kestrin_e11_state &s, const kestrin_e11_observation &o, const char *digest,
                                const kestrin_e11_config &c) {
  checked k;
  const follow_start f = begin_follow(k, s, o, c);
  const bool v1 = row_of(c) == row_v1;
  const bool still = k.abs(f.d) <= c.rest_threshold;
  const uint64_t rest = still ? s.rest_frames + 1 : 0;
  if (still && rest == 0) k.overflow = true;
  const int64_t p = s.position;
  const int64_t centred = k.sub(o.link_x, c.half_band);
  bool settling = false;
  int64_t lead = f.lead;
  if (still && v1) {
    settling = s.settling != 0 || rest >= static_cast<uint64_t>(c.settle_frames);
    if (settling) lead = 0;
  } else if (still) {
    lead = s.lead;
    if (s.rest_frames == 3) lead = k.sub(k.add(p, stopping_distance(k, s.velocity, c.acceleration)), centred);
  }
  const int64_t unclamped = k.add(centred, lead);
  const int64_t target = std::clamp(unclamped, f.low, std::max(f.low, f.high));
  const bool clamped = target != unclamped;
  const int64_t centre = k.add(p, c.half_band);
  const int64_t ahead = k.add(o.link_x, lead);
  const bool outside = ahead < centre - c.dead_zone || ahead > centre + c.dead_zone;
  const int64_t goal = settling || outside ? target : p;
  const int64_t step = std::clamp<int64_t>(k.sub(goal, p), -c.max_speed, c.max_speed);
  int64_t desired = 0;
  if (step != 0) {
    const int64_t bound_room = step > 0 ? k.sub(f.high, p) : k.sub(p, f.low);
    const int64_t room = std::min(k.abs(k.sub(goal, p)), bound_room);
    const int64_t u = braking_limit(k, c.max_speed, c.acceleration, room);
    desired = sign(step) * std::min(u, k.abs(step));
  }
  int64_t velocity = std::clamp(desired, k.sub(s.velocity, c.acceleration), k.add(s.velocity, c.acceleration));
  velocity = std::clamp<int64_t>(velocity, -c.max_speed, c.max_speed);
  kestrin_e11_result r = finish_follow(s, o, digest, c, f.low, f.high, k, velocity);
  if (r.state.mode != 1) return r;
  r.state.link_velocity = f.smoothed;
  r.state.lead = lead;
  r.state.rest_frames = rest;
  r.state.settling = v1 && settling ? 1 : 0;
  r.state.reason = clamped ? 1 : 0;
  r.state.clamped_moving = clamped && f.d != 0 ? 1 : 0;
  return r;
}

// The settling glide of v5: half-pixel speed steps by distance, changing by at most half a pixel a frame.
kestrin_e11_result glide(const kestrin_e11_state &s, const kestrin_e11_observation &o, const char *digest,
                         const kestrin_e11_config &c, const follow_start &f, checked &k) {
  if (f.low > f.high) return overflowed(s);
  const int64_t target = std::clamp(k.sub(o.link_x, c.half_band), f.low, f.high);
  const bool clamped = target != k.sub(o.link_x, c.half_band);
  const int64_t m = k.abs(k.sub(target, s.position));
  // clang-format off
  constexpr std::array<int64_t, 7> limits{128, 384, 768, 1280, 1920, 2688, 3584};
  // clang-format on
  int64_t speed = 896;
  for (size_t i = 0; i < limits.size(); ++i)
    if (m < limits[i]) {
      speed = static_cast<int64_t>(i) * 128;
      break;
    }
  const int64_t wanted = sign(k.sub(target, s.position)) * speed;
  const int64_t velocity = std::clamp(wanted, k.sub(s.velocity, 128), k.add(s.velocity, 128));
  kestrin_e11_result r = finish_follow(s, o, digest, c, f.low, f.high, k, velocity);
  if (r.state.mode != 1) return r;
  r.state.link_velocity = 0;
  r.state.lead = 0;
  r.state.rest_frames = 0;
  r.state.settling = m > c.dead_zone || k.abs(velocity) > 2 * int64_t{c.acceleration} ? 1 : 0;
  r.state.reason = clamped ? 1 : 0;
  r.state.clamped_moving = 0;
  return r;
}

// The v5 velocity change from w toward g: slowing or reversing by at most the deceleration (a reversal keeps at
// most the acceleration in the new direction); speeding up by the acceleration, or by Link's lead over the band
// (capped at the fast rate) when that is larger.
int64_t v5_velocity(checked &k, const kestrin_e11_config &c, int64_t w, int64_t g, int64_t smoothed, int64_t decel,
                    int64_t fast) {
  int64_t v = w;
  const bool speeding = g != 0 && (w == 0 || sign(w) == sign(g)) && k.abs(g) > k.abs(w);
  if (speeding) {
    const int64_t lag = k.mul(k.sub(smoothed, w), sign(g));
    const int64_t allowed = lag > c.acceleration ? std::min(lag, fast) : int64_t{c.acceleration};
    v = k.add(w, sign(g) * std::min(k.sub(k.abs(g), k.abs(w)), allowed));
  } else {
    v = k.add(w, sign(k.sub(g, w)) * std::min(k.abs(k.sub(g, w)), decel));
    if (w != 0 && v != 0 && sign(v) != sign(w)) v = std::clamp<int64_t>(v, -c.acceleration, c.acceleration);
  }
  return std::clamp<int64_t>(v, -c.max_speed, c.max_speed);
}

}  // namespace

void kestrin_e11_config_make(uint32_t profile, int32_t band_pixels, kestrin_e11_config *out) {
  const size_t row = profile == kestrin_camera_profile_v5   ? row_v5
                     : profile == kestrin_camera_profile_v4 ? row_v4
                                                            : row_v1;
  const profile_row &p = profile_rows[row];
  *out = kestrin_e11_config{};
  std::snprintf(out->name, sizeof out->name, "%s", p.name);
  const auto &q = p.parameters;
  out->band_width = band_pixels * 256;
  out->reserved_height = q[1];
  out->half_band = band_pixels * 128;
  out->dead_zone = q[3];
  out->lead_limit = q[4];
  out->lead_frames = q[5];
  out->velocity_smoothing = q[6];
  out->lead_gain = q[7];
  out->max_speed = q[8];
  out->acceleration = q[9];
  out->settle_frames = q[10];
  out->rest_threshold = q[11];
  out->reserved_frames = q[12];
  std::memcpy(out->digest, p.digest, kestrin_e11_digest_size);
}

int kestrin_e11_config_valid(const kestrin_e11_config *config) {
  if (config == nullptr || std::memchr(config->name, '\0', sizeof config->name) == nullptr) return 0;
  const auto row = std::find_if(profile_rows.begin(), profile_rows.end(),
                                [&](const profile_row &p) { return std::strcmp(config->name, p.name) == 0; });
  if (row == profile_rows.end()) return 0;
  const std::array<int32_t, 13> got = parameters_of(*config);
  if (std::find(band_widths.begin(), band_widths.end(), got[0]) == band_widths.end()) return 0;
  if (int64_t{got[2]} * 2 != got[0]) return 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (i != 0 && i != 2 && got[i] != row->parameters[i]) return 0;
  return kestrin_e11_digest_valid(config->digest) && digest_equal(config->digest, row->digest) ? 1 : 0;
}

void kestrin_e11_state_fresh(const kestrin_e11_config *config, kestrin_e11_state *out) {
  *out = kestrin_e11_state{};
  out->domain = -1;
  std::memcpy(out->config_digest, config->digest, kestrin_e11_digest_size);
  out->config_digest[kestrin_e11_digest_size - 1] = '\0';
}

namespace {

// The savestate record of one axis state: its fields in the state's order, numbers big-endian.
// clang-format off
constexpr size_t record_version = 4, record_mode = 5, record_digest = 6, record_name = 71, record_epoch = 167,
                 record_domain = 175, record_restarts = 176, record_position = 184, record_velocity = 188,
                 record_link_velocity = 196, record_lead = 204, record_has_x = 212, record_link_x = 213,
                 record_link_y = 217, record_has_y = 221, record_ordinal = 222, record_observation = 230,
                 record_rest = 295, record_settling = 303, record_reason = 304, record_clamped = 305;
// clang-format on
constexpr size_t record_name_size = 96, digest_digits = kestrin_e11_digest_size - 1;

}  // namespace

int kestrin_e11_state_record(const kestrin_e11_state *state, uint8_t *record) {
  using kestrin::game::be_put;
  if (state == nullptr || record == nullptr || !state_well_formed(*state) || state->clamped_moving > 1) return -1;
  const kestrin_e11_state &s = *state;
  std::memset(record, 0, kestrin_e11_record_size);
  std::memcpy(record, "E11S", 4);
  record[record_version] = 1;
  record[record_mode] = static_cast<uint8_t>(s.mode);
  std::memcpy(record + record_digest, s.config_digest, digest_digits);
  if (s.axis[0] != '\0') std::memcpy(record + record_name, s.axis, std::strlen(s.axis));  // at most 95
  be_put(record + record_epoch, s.epoch, 8);
  record[record_domain] = static_cast<uint8_t>(s.domain + 1);
  be_put(record + record_restarts, s.restarts, 8);
  be_put(record + record_position, static_cast<uint32_t>(s.position), 4);
  be_put(record + record_velocity, static_cast<uint64_t>(s.velocity), 8);
  be_put(record + record_link_velocity, static_cast<uint64_t>(s.link_velocity), 8);
  be_put(record + record_lead, static_cast<uint64_t>(s.lead), 8);
  record[record_has_x] = s.has_link_x;
  be_put(record + record_link_x, static_cast<uint32_t>(s.link_x), 4);
  be_put(record + record_link_y, static_cast<uint32_t>(s.link_y), 4);
  record[record_has_y] = s.has_link_y;
  be_put(record + record_ordinal, s.ordinal, 8);
  if (s.observation_digest[0] != '\0') std::memcpy(record + record_observation, s.observation_digest, digest_digits);
  be_put(record + record_rest, s.rest_frames, 8);
  record[record_settling] = static_cast<uint8_t>(s.settling);
  record[record_reason] = static_cast<uint8_t>(s.reason);
  record[record_clamped] = s.clamped_moving;
  return 0;
}

int kestrin_e11_state_restore(const uint8_t *record, const kestrin_e11_config *config, kestrin_e11_state *out) {
  using kestrin::game::be_get;
  if (record == nullptr || out == nullptr || !kestrin_e11_config_valid(config)) return -1;
  const uint8_t *r = record;
  if (std::memcmp(r, "E11S", 4) != 0 || r[record_version] != 1 || r[record_digest + digest_digits] != 0 ||
      r[record_domain] > 5 || r[record_has_x] > 1 || r[record_has_y] != r[record_has_x] || r[record_settling] > 1 ||
      r[record_reason] > 2 || r[record_clamped] > 1) {
    return -1;
  }
  const void *name_end = std::memchr(r + record_name, 0, record_name_size);
  if (name_end == nullptr) return -1;
  kestrin_e11_state s{};
  s.mode = r[record_mode];
  std::memcpy(s.config_digest, r + record_digest, digest_digits);
  if (!kestrin_e11_digest_valid(s.config_digest) || !digest_equal(s.config_digest, config->digest)) return -1;
  std::memcpy(s.axis, r + record_name, static_cast<size_t>(static_cast<const uint8_t *>(name_end) - (r + record_name)));
  s.epoch = be_get(r + record_epoch, 8);
  s.domain = static_cast<int32_t>(r[record_domain]) - 1;
  s.restarts = be_get(r + record_restarts, 8);
  s.position = static_cast<int32_t>(be_get(r + record_position, 4));
  s.velocity = static_cast<int64_t>(be_get(r + record_velocity, 8));
  s.link_velocity = static_cast<int64_t>(be_get(r + record_link_velocity, 8));
  s.lead = static_cast<int64_t>(be_get(r + record_lead, 8));
  s.has_link_x = r[record_has_x];
  s.link_x = static_cast<int32_t>(be_get(r + record_link_x, 4));
  s.link_y = static_cast<int32_t>(be_get(r + record_link_y, 4));
  s.has_link_y = r[record_has_y];
  s.ordinal = be_get(r + record_ordinal, 8);
  if (r[record_observation] != 0) {
    if (r[record_observation + digest_digits] != 0) return -1;
    std::memcpy(s.observation_digest, r + record_observation, digest_digits);
  }
  s.rest_frames = be_get(r + record_rest, 8);
  s.settling = r[record_settling];
  s.reason = r[record_reason];
  s.clamped_moving = r[record_clamped];
  if (!state_well_formed(s)) return -1;
  *out = s;
  return 0;
}

namespace {

// Appends the pieces of a text into a caller's buffer, always leaving room for the terminating zero; `full` once a
// piece did not fit.
struct text_writer {
  char *text;
  size_t capacity;
  size_t length = 0;
  bool full = false;

  void put(std::string_view piece) {
    if (full || capacity - length <= piece.size()) {
      full = true;
      return;
    }
    std::memcpy(text + length, piece.data(), piece.size());
    length += piece.size();
  }
  template <typename Number>
  void number(Number value) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    put({digits, static_cast<size_t>(r.ptr - digits)});
  }
  void point(int32_t x, int32_t y) {  // {"x":x,"y":y}
    put("{\"x\":");
    number(x);
    put(",\"y\":");
    number(y);
    put("}");
  }
};

}  // namespace

namespace {

// The text up to the ordinal's value, which with the tick is all a fast-forward changes from step to step.
void write_head(text_writer &w, const kestrin_e11_observation &o) {
  w.put("{\"availability\":\"");
  w.put(availability_names[o.availability]);
  w.put("\",\"bounds\":{\"height\":");
  w.number(o.height);
  w.put(",\"origin\":");
  w.point(o.origin_x, o.origin_y);
  w.put(",\"width\":");
  w.number(o.width);
  w.put("},\"domain\":\"");
  w.put(domain_names[o.domain]);
  w.put("\",\"epoch\":");
  w.number(o.epoch);
  w.put(",\"event\":\"");
  w.put(event_names[o.event]);
  w.put("\",");
  if (o.held) w.put("\"held\":true,");
  w.put("\"link\":");
  w.point(o.link_x, o.link_y);
  w.put(",\"ordinal\":");
}

void write_tail(text_writer &w, const kestrin_e11_observation &o) {
  w.number(o.ordinal);
  w.put(",\"session\":\"");
  w.put(o.axis);
  w.put("\",\"snapshot_identity\":\"");
  w.put(o.snapshot_identity);
  w.put("\",");
  if (o.subpixel) w.put("\"subpixel\":true,");
  w.put("\"tick\":");
  w.number(o.tick);
  w.put("}");
}

// Ends a written text: its length, or -1 when it did not fit or is longer than the model hashes.
int text_end(text_writer &w) {
  if (w.full || w.length > kestrin_e11_max_text) return -1;
  w.text[w.length] = '\0';
  return static_cast<int>(w.length);
}

}  // namespace

// The text is, as one printf template:
// {"availability":"%s","bounds":{"height":%lld,"origin":{"x":%d,"y":%d},"width":%lld},"domain":"%s","epoch":%llu,
// "event":"%s",%s"link":{"x":%d,"y":%d},"ordinal":%llu,"session":"%s","snapshot_identity":"%s",%s"tick":%llu}
// with "held":true, and "subpixel":true, in the two bare %s when set. It is written piece by piece: the fast-forward
// writes and hashes up to 600 of them within one frame.
int kestrin_e11_observation_text(const kestrin_e11_observation *o, char *text, size_t capacity) {
  if (o == nullptr || text == nullptr || capacity == 0 || !observation_valid(*o)) return -1;
  text_writer w{text, capacity};
  write_head(w, *o);
  write_tail(w, *o);
  return text_end(w);
}

int kestrin_e11_text_digest(const char *text, size_t length, char *out) {
  if (length > kestrin_e11_max_text) return -1;
  kestrin_sha256_hex(text, length, out);
  return 0;
}

int kestrin_e11_observation_digest(const kestrin_e11_observation *observation, char *out) {
  char text[kestrin_e11_max_text + 1];
  const int n = kestrin_e11_observation_text(observation, text, sizeof text);
  if (n < 0) return -1;
  return kestrin_e11_text_digest(text, static_cast<size_t>(n), out);
}

int kestrin_e11_i64_mul(int64_t a, int64_t b, int64_t *out) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return -1;
  *out = r;
  return 0;
}

int kestrin_e11_round_half_away(int64_t a, int64_t b, int64_t *out) {
  if (b <= 0) return -1;
  int64_t q = a / b;
  const int64_t r = a % b;
  const int64_t magnitude = r < 0 ? -r : r;  // below b, so negating cannot overflow
  if (magnitude >= b - magnitude) q += a < 0 ? -1 : 1;
  *out = q;
  return 0;
}

int kestrin_e11_digest_valid(const char *text) {
  if (text == nullptr) return 0;
  for (size_t i = 0; i < 64; ++i)
    if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return 0;
  return text[64] == '\0' ? 1 : 0;
}

int kestrin_e11_valid_normal(const kestrin_e11_observation *o, const kestrin_e11_config *c) {
  checked k;
  const int64_t end_x = k.add(o->origin_x, o->width);
  const int64_t end_y = k.add(o->origin_y, o->height);
  const int64_t high = k.sub(end_x, c->band_width);
  if (k.overflow) return 0;
  if (o->link_x < o->origin_x || o->link_x >= end_x || o->link_y < o->origin_y || o->link_y >= end_y) return 0;
  if (high < o->origin_x) return 0;
  return std::min<int64_t>(high, o->link_x) >= std::max<int64_t>(o->origin_x, int64_t{o->link_x} - c->band_width) ? 1
                                                                                                                  : 0;
}

int32_t kestrin_e11_bootstrap(const kestrin_e11_state *state, const kestrin_e11_observation *o,
                              const char *observation_digest, const kestrin_e11_config *c, uint64_t restarts,
                              kestrin_e11_state *out) {
  int64_t low = 0, high = 0;
  if (!band_range(*o, *c, low, high) || high < low) return kestrin_e11_overflow;
  const int64_t centred = int64_t{o->link_x} - c->half_band;
  const int64_t position = std::clamp(centred, low, high);
  if (position < std::numeric_limits<int32_t>::min() || position > std::numeric_limits<int32_t>::max() ||
      o->link_x < position || o->link_x > position + c->band_width)
    return kestrin_e11_overflow;
  kestrin_e11_state s = *state;
  s.mode = 1;
  std::memcpy(s.config_digest, c->digest, kestrin_e11_digest_size);
  std::memset(s.axis, 0, sizeof s.axis);
  std::memcpy(s.axis, o->axis, sizeof o->axis);
  s.epoch = o->epoch;
  s.domain = static_cast<int32_t>(o->domain);
  s.restarts = restarts;
  s.position = static_cast<int32_t>(position);
  s.velocity = s.link_velocity = s.lead = 0;
  s.has_link_x = s.has_link_y = 1;
  s.link_x = o->link_x;
  s.link_y = o->link_y;
  s.ordinal = o->ordinal;
  std::memcpy(s.observation_digest, observation_digest, kestrin_e11_digest_size);
  s.rest_frames = 0;
  s.settling = 0;
  s.reason = position != centred ? 1 : 0;
  s.clamped_moving = 0;
  *out = s;
  return kestrin_e11_ok;
}

void kestrin_e11_desync(kestrin_e11_state *out, const kestrin_e11_state *state, uint32_t reason) {
  *out = *state;
  out->mode = 2;
  out->velocity = out->link_velocity = out->lead = 0;
  out->rest_frames = 0;
  out->settling = 0;
  out->clamped_moving = 0;
  out->reason = reason;
}

kestrin_e11_result kestrin_e11_follow_settling(const kestrin_e11_state *state, const kestrin_e11_observation *o,
                                               const char *digest, const kestrin_e11_config *c) {
  const kestrin_e11_state &s = *state;
  checked k;
  const follow_start f = begin_follow(k, s, *o, *c);
  if (k.overflow) return overflowed(s);
  if (k.abs(f.d) > 2048 || s.settling == 1) {
    return glide(s, *o, digest, *c, f, k);
  }
  const int64_t acc = c->acceleration, p = s.position, w = s.velocity;
  const bool subpixel = o->subpixel != 0, held = o->held != 0;
  const bool still = k.abs(f.d) <= c->rest_threshold;
  const uint64_t rest = still ? s.rest_frames + 1 : 0;
  if (still && rest == 0) k.overflow = true;
  const bool against = w != 0 && f.smoothed != 0 && sign(w) != sign(f.smoothed);
  const int64_t decel = (!still || rest == 1) && !subpixel && !against ? acc : 2 * acc;
  const int64_t fast = subpixel ? 2 * acc : acc;
  const uint64_t threshold = subpixel && !held ? 1 : 4;
  const int64_t centred = k.sub(o->link_x, c->half_band);
  int64_t lead = f.lead;
  if (still && rest == threshold) {
    const int64_t stop = k.add(p, stopping_distance(k, w, 2 * acc));
    const bool ahead = (f.smoothed > 0 && stop > centred) || (f.smoothed < 0 && stop < centred) || f.smoothed == 0;
    lead = ahead ? k.sub(stop, centred) : 0;
  } else if (still) {
    lead = s.lead;
  }
  const bool at_rest = still && rest >= threshold;
  const int64_t unclamped = k.add(centred, lead);
  const int64_t target = std::clamp(unclamped, f.low, std::max(f.low, f.high));
  const bool clamped = target != unclamped;
  int64_t forward = f.smoothed;
  if (at_rest || (clamped && (centred < f.low || centred > f.high)))
    forward = 0;
  else if (still && rest == 1 && held && subpixel && f.smoothed != 0)
    forward = w;
  const int64_t beyond = k.sub(k.abs(k.sub(target, p)), c->dead_zone);
  if (beyond > 0) {
    int64_t u = std::min(braking_limit(k, c->max_speed, decel, beyond), beyond / 8);
    if (!at_rest && !subpixel && beyond <= c->lead_limit) u = std::min(u, 2 * acc);
    forward = k.add(forward, sign(k.sub(target, p)) * u);
  }
  int64_t g = std::clamp<int64_t>(forward, -c->max_speed, c->max_speed);
  if (!clamped && beyond <= c->lead_limit && f.smoothed != 0 && g != 0 && sign(g) != sign(f.smoothed)) g = 0;
  if (g != 0) {
    const int64_t room = g > 0 ? k.sub(f.high, p) : k.sub(p, f.low);
    g = sign(g) * std::min(k.abs(g), braking_limit(k, c->max_speed, std::min(decel, fast), room));
  }
  const int64_t velocity = v5_velocity(k, *c, w, g, f.smoothed, decel, fast);
  kestrin_e11_result r = finish_follow(s, *o, digest, *c, f.low, f.high, k, velocity);
  if (r.state.mode != 1) return r;
  r.state.link_velocity = f.smoothed;
  r.state.lead = lead;
  r.state.rest_frames = rest;
  r.state.settling = 0;
  r.state.reason = clamped ? 1 : 0;
  r.state.clamped_moving = clamped && f.d != 0 ? 1 : 0;
  return r;
}

namespace {

// A step after its checks, on the observation's digest: the sequence rules and the follow step.
kestrin_e11_result reduce_checked(const kestrin_e11_state &s, const kestrin_e11_observation &o,
                                  const kestrin_e11_config &c, const char *digest) {
  if (o.event != 0) return unchanged(s, kestrin_e11_ok);
  const bool usable = o.availability == 0 && kestrin_e11_valid_normal(&o, &c);
  const bool same_axis = std::strncmp(s.axis, o.axis, sizeof o.axis) == 0;
  const bool same_domain = s.domain == static_cast<int32_t>(o.domain);
  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  kestrin_e11_result r{kestrin_e11_ok, s};
  if (s.mode == 0) {
    if (!usable || kestrin_e11_bootstrap(&s, &o, digest, &c, 0, &r.state) != 0) return desynced(s, 2);
    return r;
  }
  if (s.mode == 1) {
    if (!same_axis) return desynced(s, 0);
    if (o.epoch < s.epoch) return r;
    if (o.epoch > s.epoch) {
      if (!same_domain) return desynced(s, 0);
      if (!usable || s.restarts == most || kestrin_e11_bootstrap(&s, &o, digest, &c, s.restarts + 1, &r.state) != 0)
        return desynced(s, 2);
      return r;
    }
    if (o.ordinal < s.ordinal) return r;
    if (o.ordinal == s.ordinal) return digest_equal(digest, s.observation_digest) ? r : desynced(s, 0);
    if (s.ordinal == most || o.ordinal != s.ordinal + 1) return desynced(s, 0);
    if (!usable) return desynced(s, 2);
    if (!same_domain) return desynced(s, 0);
    if (row_of(c) == row_v5) return kestrin_e11_follow_settling(&s, &o, digest, &c);
    return follow_plain(s, o, digest, c);
  }
  // Desynchronised: wait for a normal observation of the same axis that continues or renews the sequence.
  if (!(s.axis[0] == '\0' || same_axis) || !usable) return r;
  uint64_t restarts = s.restarts;
  if (s.has_link_x != 0) {
    const bool later = (o.epoch == s.epoch && o.ordinal > s.ordinal) || o.epoch > s.epoch;
    if (!same_domain || !later) return r;
    if (restarts == most) return unchanged(s, kestrin_e11_overflow);
    ++restarts;
  }
  kestrin_e11_bootstrap(&s, &o, digest, &c, restarts, &r.state);
  return r;
}

}  // namespace

kestrin_e11_result kestrin_e11_reduce(const kestrin_e11_state *state, const kestrin_e11_observation *o,
                                      const kestrin_e11_config *c) {
  const kestrin_e11_state &s = *state;
  if (c == nullptr) return unchanged(s, kestrin_e11_no_config);
  if (!kestrin_e11_config_valid(c)) return unchanged(s, kestrin_e11_bad_config);
  if (!state_well_formed(s)) return unchanged(s, kestrin_e11_bad_state);
  if (!digest_equal(s.config_digest, c->digest)) return unchanged(s, kestrin_e11_foreign_state);
  char digest[kestrin_e11_digest_size];
  if (kestrin_e11_observation_digest(o, digest) != 0) return unchanged(s, kestrin_e11_bad_observation);
  if (o->expected_digest[0] != '\0' &&
      (!kestrin_e11_digest_valid(o->expected_digest) || !digest_equal(o->expected_digest, digest)))
    return unchanged(s, kestrin_e11_bad_observation);
  return reduce_checked(s, *o, *c, digest);
}

// Every step repeats the same observation but for its ordinal and tick, which come after the text's head: the
// configuration, the state given and the observation are checked once (a state a step made is well-formed), and
// the head's whole 64-byte blocks are hashed once. The results are those of kestrin_e11_reduce step by step.
int kestrin_enhanced_camera_settle(kestrin_e11_state *state, const kestrin_e11_observation *observation,
                                   const kestrin_e11_config *config) {
  if (state == nullptr || observation == nullptr || !kestrin_e11_config_valid(config) || row_of(*config) != row_v5)
    return 0;
  if (state->mode != 1 || observation->epoch != state->epoch || observation->ordinal != state->ordinal) return 0;
  if (!state_well_formed(*state) || !digest_equal(state->config_digest, config->digest) ||
      !observation_valid(*observation))
    return 0;
  kestrin_e11_observation o = *observation;
  o.expected_digest[0] = '\0';
  char text[kestrin_e11_max_text + 1];
  text_writer head{text, sizeof text};
  write_head(head, o);
  kestrin_sha256_prefix prefix{};
  kestrin_sha256_prefix_of(text, head.length, &prefix);
  kestrin_e11_state work = *state;
  for (int i = 0; i < kestrin_e11_fast_forward_steps; ++i) {
    if (work.ordinal == std::numeric_limits<uint64_t>::max()) return 0;
    o.ordinal = o.tick = work.ordinal + 1;
    text_writer w = head;
    write_tail(w, o);
    const int length = text_end(w);
    if (length < 0) return 0;
    char digest[kestrin_e11_digest_size];
    kestrin_sha256_rest_hex(&prefix, text + prefix.size, static_cast<size_t>(length) - prefix.size, digest);
    const kestrin_e11_result r = reduce_checked(work, o, *config, digest);
    if (r.code != kestrin_e11_ok || r.state.mode != 1) return 0;
    const bool still =
        r.state.position == work.position && r.state.velocity == 0 && r.state.settling == 0 && r.state.rest_frames > 4;
    work = r.state;
    if (still) break;
  }
  if (work.position == state->position && state->velocity == 0 && state->settling == 0) return 0;
  std::memcpy(work.observation_digest, state->observation_digest, kestrin_e11_digest_size);
  work.ordinal = state->ordinal;
  *state = work;
  return 1;
}

// ---- The observation.

namespace {

constexpr std::array<uint32_t, 8> group_domains{0, 3, 1, 1, 2, 2, 4, 4};

// The game's variables of one frame.
struct game_reading {
  uint8_t group, room, scroll_mode, screen, game_state, sub_state, held, direction;
  uint32_t dungeon;  // 255 outside a dungeon (also when the game has no dungeon index)
};

game_reading read_game(kestrin_guest *guest, const kestrin_guest_table_set &t) {
  game_reading g{};
  g.group = kestrin_guest_read8(guest, t.active_group);
  g.room = kestrin_guest_read8(guest, t.active_room);
  g.scroll_mode = kestrin_guest_read8(guest, t.scroll_mode);
  g.screen = kestrin_guest_read8(guest, t.transition_state);
  g.game_state = kestrin_guest_read8(guest, t.game_state);
  g.sub_state = kestrin_guest_read8(guest, t.play_state);
  g.held = kestrin_guest_read8(guest, t.held_keys);
  g.direction = kestrin_guest_read8(guest, t.transition_direction) & 3;
  g.dungeon = kestrin_guest_read8_or(guest, t.dungeon_index, 255);
  return g;
}

// Link's object bytes: 0 enable, 4 state, 10/11 y fraction and pixel, 12/13 x fraction and pixel.
struct link_reading {
  bool read;
  uint8_t x, y, frac_x, frac_y;
};

link_reading read_link(kestrin_guest *guest, const game_reading &g) {
  const uint8_t *object = guest != nullptr ? kestrin_guest_object(guest, 0, 0) : nullptr;
  if (object == nullptr) return {};
  link_reading l{true, object[13], object[11], object[12], object[10]};
  if ((g.game_state == 2 && object[0] == 0) || (l.x == 248 && l.y == 248) ||
      (g.game_state == 2 && object[4] == 0 && l.x == 0 && l.y == 0) || object[4] == 10)
    l.read = false;
  return l;
}

// The shown width S of the room's domain.
int32_t shown_width_of(const kestrin_enhanced_observer &ob, uint32_t domain) {
  const int32_t band = ob.band_width == 0 ? 256 : static_cast<int32_t>(std::min<uint32_t>(ob.band_width, 4096));
  const bool inside = domain == 1 || domain == 2 || domain == 4;
  if (inside && ob.interior_rule != 2) return band >= 1 && band <= 255 ? band : 256;
  return band;
}

kestrin_enhanced_world_rooms rooms_of(const kestrin_enhanced_observer &ob) {
  return {ob.map_width, ob.map_height,
          ob.map_x,     ob.map_y,
          ob.connected, {ob.open_water_rect[0], ob.open_water_rect[1], ob.open_water_rect[2], ob.open_water_rect[3]}};
}

// Room origin, bounds, shown width, neighbours and wide from the placing room byte and the world limits.
void place_room(const kestrin_enhanced_observer &ob, uint8_t place, kestrin_enhanced_observation &o) {
  const int32_t s = shown_width_of(ob, o.domain);
  const int32_t column = place & 15, row = place >> 4;
  const kestrin_enhanced_world_rooms rooms = rooms_of(ob);
  o.shown_width = s;
  const bool interior = o.small_rooms && (ob.interior_rule != 0 || (o.group & 7) == 2 || (o.group & 7) == 3);
  const int32_t w = o.large_rooms ? 240 : 160, h = o.large_rooms ? 176 : 128;
  o.room_x = column * w;
  o.room_y = row * h;
  kestrin_enhanced_world_rect r{o.room_x, o.room_y, w, h};
  kestrin_enhanced_world_from_room(&r, &rooms, s, o.large_rooms || interior ? 1 : 0);
  o.neighbours = interior ? 1 : 0;
  o.wide = r.width >= s ? 1 : 0;
  if (ob.open_water != 0) {
    const int32_t band = static_cast<int32_t>(std::min<uint32_t>(ob.band_width, 4096));
    if (kestrin_enhanced_world_extend_to_sea(&r, &rooms, band) != 0) {
      o.shown_width = band;
      o.neighbours = 0;
      o.wide = r.width >= band ? 1 : 0;
    }
  }
  o.bounds_x = r.x;
  o.bounds_y = r.y;
  o.bounds_width = r.width;
  o.bounds_height = r.height;
  if (o.large_rooms && ob.steps_counter == ob.room_counter) {
    o.room_x += ob.screen_column * 240;
    o.bounds_x += ob.screen_column * 240;
    o.room_y += ob.screen_row * 176;
    o.bounds_y += ob.screen_row * 176;
  }
}

// The placing room byte kept for the room the observer counted last: during a transition that is still the room
// being left, whose coordinates the game's camera and Link keep until the scroll ends.
bool place_of_counted_room(const kestrin_enhanced_observer &ob) {
  return ob.place_known && ob.place_group == ob.group && ob.place_room_of == ob.room;
}

// The room byte that places the room in the world; sets in_dungeon when it could not be confirmed.
uint8_t placing_room(kestrin_guest *guest, const kestrin_guest_table_set &t, kestrin_enhanced_observer &ob,
                     const game_reading &g, kestrin_enhanced_observation &o) {
  const bool current = ob.group == g.group && ob.room == g.room;
  const auto confirm = [&](uint8_t place) {
    ob.place_room = place;
    ob.place_known = 1;
    ob.place_group = g.group;
    ob.place_room_of = g.room;
    return place;
  };
  if (current && o.large_rooms && g.dungeon != 255) {
    const uint8_t floor = kestrin_guest_read8(guest, t.dungeon_floor) & 3;
    const uint8_t position = kestrin_guest_read8(guest, t.dungeon_position) & 63;
    const uint8_t *layout = guest != nullptr ? kestrin_guest_ptr(guest, t.dungeon_layout, 256) : nullptr;
    if (layout != nullptr && layout[floor * 64 + position] == g.room)
      return confirm(static_cast<uint8_t>(((position * 2) & 0x70) | (position & 7)));
  }
  if (current && !o.not_at_rest) return confirm(g.room);
  if (place_of_counted_room(ob)) return ob.place_room;
  o.in_dungeon = o.large_rooms && g.dungeon != 255 ? 1 : 0;
  return g.room;
}

// Room counting: a new room grows the counter; a large room's screen step moves its screen instead.
void count_rooms(kestrin_enhanced_observer &ob, const game_reading &g, const kestrin_enhanced_observation &o,
                 bool link_read) {
  const uint8_t large = g.group & 4 ? 1 : 0;
  if (!ob.started) {
    ob.started = 1;
    if (ob.room_counter == 0) ob.room_counter = 1;  // else resumed in a restored epoch
  } else if (o.not_at_rest && (!link_read || o.in_transition)) {
    return;
  } else if ((g.group == ob.stable_group && g.room == ob.stable_room) || ob.step_pending) {
    if (ob.room_counter != ob.steps_counter) {
      ob.screen_column = ob.screen_row = 0;
      ob.steps_counter = ob.room_counter;
    }
    if (ob.step_pending && large && g.group == ob.group && g.room == ob.room) {
      const int32_t sx[4] = {0, 1, 0, -1}, sy[4] = {-1, 0, 1, 0};
      ob.screen_column += sx[g.direction];
      ob.screen_row += sy[g.direction];
      ob.origin_x += sx[g.direction] * 240;
      ob.origin_y += sy[g.direction] * 176;
    }
  } else {
    ++ob.room_counter;
    ob.screen_column = ob.screen_row = 0;
    ob.steps_counter = ob.room_counter;
  }
  ob.group = ob.stable_group = g.group;
  ob.room = ob.stable_room = g.room;
  ob.large = large;
  ob.step_pending = 0;
}

// The group and room whose origin placed this observation (low byte the group).
uint16_t placed_room(const kestrin_enhanced_observer &ob, const game_reading &g) {
  return place_of_counted_room(ob) ? static_cast<uint16_t>(ob.group | ob.room << 8)
                                   : static_cast<uint16_t>(g.group | g.room << 8);
}

// The game's scroll as world positions: within an epoch the previous frame's, matching the picture shown. The
// last position moves with the room origin only while the same room places it: at a scroll's end the entered room
// takes over from the room left, and the last position was already the entered room's.
void observe_scroll(kestrin_guest *guest, const kestrin_guest_table_set &t, kestrin_enhanced_observer &ob,
                    uint16_t place, kestrin_enhanced_observation &o) {
  const int32_t cx = static_cast<int16_t>(kestrin_guest_read16(guest, t.view_x));
  const int32_t cy = static_cast<int16_t>(kestrin_guest_read16(guest, t.view_y));
  const uint8_t b1 = kestrin_guest_read8(guest, t.screen_offset_x), b2 = kestrin_guest_read8(guest, t.screen_offset_y);
  if (!ob.have_scroll || ob.scroll_epoch != o.epoch) {
    o.scroll_x = o.room_x + cx;
    o.scroll_y = o.room_y + cy;
    o.camera_x = cx;
    o.camera_y = cy;
    o.screen_byte_1 = b1;
    o.screen_byte_2 = b2;
  } else {
    const bool same_room = ob.scroll_place == place;
    o.scroll_x = ob.scroll_x + (same_room ? o.room_x - ob.origin_x : 0);
    o.scroll_y = ob.scroll_y + (same_room ? o.room_y - ob.origin_y : 0);
    o.camera_x = ob.camera_x;
    o.camera_y = ob.camera_y;
    o.screen_byte_1 = static_cast<int32_t>(ob.screen_bytes & 0xFF);
    o.screen_byte_2 = static_cast<int32_t>((ob.screen_bytes >> 8) & 0xFF);
  }
  ob.camera_x_still = cx == ob.camera_x ? 1 : 0;
  ob.camera_y_still = cy == ob.camera_y ? 1 : 0;
  ob.prev_camera_x = ob.camera_x;
  ob.prev_camera_y = ob.camera_y;
  ob.camera_x = cx;
  ob.camera_y = cy;
  ob.same_scroll_room = ob.scroll_place == place ? 1 : 0;
  ob.scroll_x = o.room_x + cx;
  ob.scroll_y = o.room_y + cy;
  ob.origin_x = o.room_x;
  ob.origin_y = o.room_y;
  ob.scroll_place = place;
  ob.screen_bytes = uint64_t{b1} | uint64_t{b2} << 8;
  ob.scroll_epoch = o.epoch;
  ob.have_scroll = 1;
  if (o.in_transition && !ob.was_in_transition) {
    ob.held_scroll[0] = o.room_x + cx;
    ob.held_scroll[1] = o.room_y + cy;
  }
  ob.was_in_transition = o.in_transition;
  o.held_scroll_x = ob.held_scroll[0];
  o.held_scroll_y = ob.held_scroll[1];
}

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

// Link's movement since the last observation, corrected in a transition by where the screen drew him.
void observe_movement(kestrin_guest *guest, kestrin_enhanced_observer &ob, const link_reading &l, int32_t lx,
                      int32_t ly, kestrin_enhanced_observation &o) {
  const uint32_t carried = guest != nullptr ? kestrin_guest_transition_carried(guest) : 0;
  if (!o.in_transition) ob.carried = carried;
  if (ob.have_prev && ob.prev_epoch == o.epoch) {
    const bool same_room = ob.prev_group == o.group && ob.prev_room == o.room;
    o.link_dx = same_room ? lx - ob.prev_link_room_x : o.link_x - ob.prev_link_x;
    o.link_dy = same_room ? ly - ob.prev_link_room_y : o.link_y - ob.prev_link_y;
  }
  uint16_t shown_x = 0, shown_y = 0;
  if (o.in_transition && l.read && guest != nullptr && kestrin_guest_link_shown(guest, &shown_x, &shown_y)) {
    const int32_t ox = static_cast<int8_t>(static_cast<uint8_t>(l.x - (shown_x >> 8)));
    const int32_t oy = static_cast<int8_t>(static_cast<uint8_t>(l.y - (shown_y >> 8)));
    o.drawn_dx = ox - o.link_dx;
    o.drawn_dy = oy - o.link_dy;
    const bool vertical = o.direction == 0 || o.direction == 2;
    const bool same_carry = carried == ob.carried;
    const bool y_follows = ob.subpixel_on && ob.camera_y_still && magnitude(o.drawn_dy) <= 2;
    if (vertical) {
      if (y_follows) o.link_dy = oy;
      if (!same_carry) o.link_dx = ox;
    } else {
      if (ob.subpixel_on && ob.camera_x_still && magnitude(o.drawn_dx) <= 2) o.link_dx = ox;
      if (!same_carry) o.link_dy = oy;
    }
  }
  o.prev_frac_x = ob.prev_frac_x;
  o.prev_frac_y = ob.prev_frac_y;
  o.frac_x = l.read ? l.frac_x : 0;
  o.frac_y = l.read ? l.frac_y : 0;
  ob.have_prev = 1;
  ob.prev_link_room_x = lx;
  ob.prev_link_room_y = ly;
  ob.prev_frac_x = o.frac_x;
  ob.prev_frac_y = o.frac_y;
  ob.prev_link_x = o.link_x;
  ob.prev_link_y = o.link_y;
  ob.prev_group = o.group;
  ob.prev_room = o.room;
  ob.prev_epoch = o.epoch;
}

}  // namespace

void kestrin_enhanced_world_from_room(kestrin_enhanced_world_rect *rectangle, const kestrin_enhanced_world_rooms *rooms,
                                      int32_t width, int32_t neighbours) {
  if (rectangle == nullptr || rooms == nullptr) return;
  kestrin_enhanced_world_rect &r = *rectangle;
  const int32_t s = std::clamp(width, 0, 4096);
  if (neighbours != 0) {
    const int32_t w = r.width, h = r.height, room_x = r.x, room_y = r.y;
    const uint32_t up = rooms->connected & 1, right = (rooms->connected >> 1) & 1, down = (rooms->connected >> 2) & 1,
                   left = (rooms->connected >> 3) & 1;
    int32_t low = room_x - (s - w) / 2, high = room_x + s - (s - w) / 2;
    if (left) low = std::min(low, room_x - w);
    if (right) high = std::max(high, room_x + 2 * w);
    r.x = low;
    r.width = high - low;
    r.y = up ? room_y - h : room_y;
    r.height = h * static_cast<int32_t>(1 + up + down);
    return;
  }
  const auto extent = [](uint32_t size, uint32_t first, int32_t unit, int32_t &origin, int32_t &length) {
    const int32_t n = size == 0 ? 16 : static_cast<int32_t>(std::min<uint32_t>(size, 256));
    const int32_t f = static_cast<int32_t>(std::min<uint32_t>(first, 256));
    origin = f < n ? f * unit : 0;
    length = f < n ? (n - f) * unit : n * unit;
  };
  extent(rooms->map_width, rooms->map_x, 160, r.x, r.width);
  extent(rooms->map_height, rooms->map_y, 128, r.y, r.height);
}

int kestrin_enhanced_world_extend_to_sea(kestrin_enhanced_world_rect *rectangle,
                                         const kestrin_enhanced_world_rooms *rooms, int32_t width) {
  if (rectangle == nullptr || rooms == nullptr || width <= 256) return 0;
  *rectangle = {rooms->open_water[0] * 160, rooms->open_water[1] * 128, rooms->open_water[2] * 160,
                rooms->open_water[3] * 128};
  return 1;
}

int32_t kestrin_enhanced_signed_coordinate(uint8_t value, uint32_t in_transition, uint32_t direction, uint32_t axis,
                                           uint32_t small_rooms) {
  const int32_t v = value, wrapped = v - 256;
  if (in_transition) {
    if (axis == 0 && direction == 3) return v >= 128 ? wrapped : v;
    if (axis == 1 && direction == 0) return v >= 128 ? wrapped : v;
    if (axis == 0 && direction == 1) return v;
    if (axis == 1 && direction == 2) return small_rooms || v < 224 ? v : wrapped;
  }
  if (small_rooms) return v >= 192 ? wrapped : v;
  return v >= (axis == 0 ? 248 : 224) ? wrapped : v;
}

uint64_t kestrin_enhanced_observe(kestrin_guest *guest, kestrin_enhanced_observer *observer,
                                  kestrin_enhanced_observation *observation) {
  static const kestrin_guest_table_set no_tables{};
  kestrin_enhanced_observation &o = *observation;
  kestrin_enhanced_observer &ob = *observer;
  o = kestrin_enhanced_observation{};
  const kestrin_guest_table_set *tables = guest != nullptr ? kestrin_guest_tables(guest) : nullptr;
  const kestrin_guest_table_set &t = tables != nullptr ? *tables : no_tables;
  const game_reading g = read_game(guest, t);
  const uint8_t mode = g.scroll_mode & 0x7F;
  o.group = g.group;
  o.room = g.room;
  o.playing = g.game_state == 2;
  o.state_one = g.game_state == 1;
  o.sub_state = g.sub_state > 1;
  o.held_buttons = g.held;
  o.direction = g.direction;
  o.domain = group_domains[g.group & 7];
  o.small_rooms = (g.group & 4) == 0;
  o.large_rooms = o.follows_scroll = (g.group & 4) != 0;
  o.not_at_rest = mode != 1 || g.screen != 2;
  o.in_transition = (g.screen >= 3 && g.screen <= 5) || mode == 4 || mode == 8;
  if (g.screen == 3 && mode == 4 && ob.step_pending) {
    o.not_at_rest = 0;
    o.in_transition = 0;
    o.screen_step_end = 1;
  }
  if (mode == 8) ob.step_pending = 1;

  const link_reading l = read_link(guest, g);
  const uint8_t *object = guest != nullptr ? kestrin_guest_object(guest, 0, 0) : nullptr;
  o.link_state_10 = object != nullptr && object[4] == 10;
  count_rooms(ob, g, o, l.read);

  int32_t lx = 80, ly = 64;
  if (l.read) {
    lx = kestrin_enhanced_signed_coordinate(l.x, o.in_transition, o.direction, 0, o.small_rooms);
    ly = kestrin_enhanced_signed_coordinate(l.y, o.in_transition, o.direction, 1, o.small_rooms);
    ob.have_link = 1;
    ob.link_room_x = lx;
    ob.link_room_y = ly;
    ob.link_place = static_cast<uint16_t>(g.group | g.room << 8);
  } else if (ob.have_link && ob.link_place == (ob.group | ob.room << 8)) {
    lx = ob.link_room_x;
    ly = ob.link_room_y;
  } else {
    o.link_assumed = 1;
  }

  place_room(ob, placing_room(guest, t, ob, g, o), o);
  o.link_x = o.room_x + lx;
  o.link_y = o.room_y + ly;
  o.epoch = ob.room_counter * 8 + o.domain;
  observe_scroll(guest, t, ob, placed_room(ob, g), o);
  observe_movement(guest, ob, l, lx, ly, o);
  return o.epoch;
}

void kestrin_enhanced_observer_resume(kestrin_enhanced_observer *observer, uint64_t epoch) {
  const uint32_t map_width = observer->map_width, band_width = observer->band_width;
  *observer = kestrin_enhanced_observer{};
  observer->map_width = map_width;
  observer->band_width = band_width;
  observer->room_counter = epoch / 8;
}

kestrin_enhanced_observation *kestrin_enhanced_observation_rebound(const kestrin_enhanced_observer *observer,
                                                                   kestrin_enhanced_observation *observation) {
  const kestrin_enhanced_observer &ob = *observer;
  kestrin_enhanced_observation &o = *observation;
  const int32_t old_x = o.room_x, old_y = o.room_y;
  const uint32_t in_dungeon = o.in_dungeon;
  place_room(ob, place_of_counted_room(ob) ? ob.place_room : o.room, o);
  o.in_dungeon = in_dungeon;
  const int32_t dx = o.room_x - old_x, dy = o.room_y - old_y;
  o.link_x += dx;
  o.link_y += dy;
  o.scroll_x += dx;
  o.scroll_y += dy;
  o.held_scroll_x += dx;
  o.held_scroll_y += dy;
  return observation;
}

// ---- The camera.

namespace {

constexpr int32_t none_low = std::numeric_limits<int32_t>::min();
constexpr int32_t none_high = std::numeric_limits<int32_t>::max();
constexpr kestrin_enhanced_camera_limits no_limits{none_low, none_high, none_low, none_high};

}  // namespace

struct kestrin_enhanced_camera {
  kestrin_guest *guest;
  uint32_t profile;
  kestrin_e11_config profile_config;  // band 256
  kestrin_e11_config band_config;     // the band's own width
  int32_t band_width, band_height;
  uint32_t wide;
  uint32_t shown_height;
  uint32_t recheck_wide;
  kestrin_e11_state horizontal, vertical;
  int32_t vertical_tracking;
  kestrin_enhanced_observer observer;
  char axis_names[2][96];
  kestrin_enhanced_shown_offset offsets[2];  // horizontal, vertical
  int32_t hold[2];
  int32_t exact, prev_exact;
  kestrin_enhanced_camera_limits limits;
  int32_t fraction_x, fraction_y;
  int32_t fraction_carried, prev_not_at_rest;
  int32_t remainder_x, remainder_y;
  int32_t horizontal_restarted, vertical_restarted;
  int32_t unseen;
};

namespace {

bool is_v5(const kestrin_enhanced_camera &c) { return c.profile == kestrin_camera_profile_v5; }
bool synced(const kestrin_e11_state &s) { return s.mode == 1; }

// Both axes start again: fresh states, no shown offsets, no fractions carried.
void restart_axes(kestrin_enhanced_camera &c) {
  kestrin_e11_state_fresh(&c.profile_config, &c.horizontal);
  kestrin_e11_state_fresh(&c.profile_config, &c.vertical);
  c.vertical_tracking = 0;
  c.offsets[0] = c.offsets[1] = kestrin_enhanced_shown_offset{0, 0, 0, 0, 0, none_low};
  c.remainder_x = c.remainder_y = 0;
  c.fraction_carried = 0;
  c.unseen = 0;
}

void build_configs(kestrin_enhanced_camera &c) {
  kestrin_e11_config_make(c.profile, 256, &c.profile_config);
  kestrin_e11_config_make(c.profile, c.band_width, &c.band_config);
}

int32_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<int32_t>(q);
}

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Sizes of one step: the configuration in use, the offsets h and v, the shown height L.
struct step_sizes {
  const kestrin_e11_config *config;
  int32_t s, l, h, v;
};

step_sizes sizes_of(kestrin_enhanced_camera &c, const kestrin_enhanced_observation &o) {
  const int32_t b = c.band_width, hb = c.band_height, s = o.shown_width;
  const bool open = o.domain == 0 || o.domain == 3;
  step_sizes z{};
  z.s = s;
  z.h = (b - s) / 2;
  if (s < b) {
    z.config = &c.profile_config;
    z.v = (hb - 128) / 2;
  } else {
    z.config = &c.band_config;
    z.v = open || s > 256 ? 0 : (hb - 128) / 2;
  }
  const uint32_t wide_now = s >= b ? 1 : 0;
  if (c.recheck_wide) {
    c.recheck_wide = 0;
    c.wide = wide_now;
  }
  if (wide_now != c.wide) {
    kestrin_e11_state_fresh(z.config, &c.horizontal);
    kestrin_e11_state_fresh(z.config, &c.vertical);
  }
  c.wide = wide_now;
  z.l = s >= b && (open || s > 256) ? hb : 128;
  c.shown_height = static_cast<uint32_t>(z.l);
  return z;
}

// A remainder moves 16 toward 0.
int32_t fade(int32_t r) { return r > 16 ? r - 16 : r < -16 ? r + 16 : 0; }

// Large rooms: the band follows the game's own scroll.
int large_room_step(kestrin_enhanced_camera &c, const kestrin_enhanced_observation &o, int32_t *x, int32_t *y) {
  const int64_t b = c.band_width, hb = c.band_height, s = o.shown_width;
  const int64_t rx = o.room_x, ry = o.room_y, sx = o.scroll_x, sy = o.scroll_y, hx = o.held_scroll_x,
                hy = o.held_scroll_y;
  const bool across = o.in_transition && (o.direction == 1 || o.direction == 3);
  const bool down = o.in_transition && (o.direction == 0 || o.direction == 2);
  int64_t bx = 0, by = 0;
  if (b >= 240)
    bx = rx - (b - 240) / 2 + (across ? (sx - hx) * 240 / 160 : 0);
  else
    bx = across ? rx + (hx - rx) * (240 - b) / 80 + (sx - hx) * b / 160 : rx + (sx - rx) * (240 - b) / 80;
  if (s > 256) {
    by = ry - (hb - 176) / 2 + (down ? (sy - hy) * 176 / 128 : 0);
  } else if (hb > 128) {
    by = down ? ry + (hy - ry) * (176 - hb) / 48 + hb * (sy - hy) / 128 : ry + (sy - ry) * (176 - hb) / 48;
    c.shown_height = static_cast<uint32_t>(hb);
  } else {
    by = sy - (hb - 128) / 2;
  }
  int32_t fx = 0, fy = 0;
  if (c.exact && !o.not_at_rest && o.domain == 2) {
    const int64_t prev_x = o.link_x - o.link_dx, prev_y = o.link_y - o.link_dy;
    const int64_t fxp = prev_x - sx == 80 && o.camera_x < 80 ? o.prev_frac_x : 0;
    const int64_t fyp = prev_y - sy == 64 && o.camera_y < 48 ? o.prev_frac_y : 0;
    if (b < 240) fx = clamp32(((sx - rx) * 256 + fxp) * (240 - b) / 80 - ((sx - rx) * (240 - b) / 80) * 256);
    if (s <= 256)
      fy = hb > 128 ? clamp32(((sy - ry) * 256 + fyp) * (176 - hb) / 48 - ((176 - hb) * (sy - ry) / 48) * 256)
                    : static_cast<int32_t>(fyp);
  }
  if (c.fraction_carried && c.prev_not_at_rest != o.not_at_rest) {
    c.remainder_x = c.fraction_x - fx;
    c.remainder_y = c.fraction_y - fy;
  }
  c.remainder_x = fade(c.remainder_x);
  c.remainder_y = fade(c.remainder_y);
  c.fraction_x = fx + c.remainder_x;
  c.fraction_y = fy + c.remainder_y;
  c.fraction_carried = c.exact;
  c.prev_not_at_rest = o.not_at_rest;
  if (x) *x = clamp32(bx);
  if (y) *y = clamp32(by);
  c.vertical_tracking = 1;
  c.offsets[0].valid = c.offsets[1].valid = 0;
  c.unseen = 0;
  return 1;
}

// The fields both model observations share.
kestrin_e11_observation model_observation(uint32_t frame, const kestrin_enhanced_observation &o, const char *axis) {
  kestrin_e11_observation m{};
  std::snprintf(m.axis, sizeof m.axis, "%s", axis);
  std::snprintf(m.snapshot_identity, sizeof m.snapshot_identity, "f%u", frame);
  m.epoch = o.epoch;
  m.ordinal = m.tick = frame;
  m.domain = o.domain;
  m.event = 0;
  return m;
}

int32_t world_fixed(int32_t pixels, int32_t fraction, int32_t exact) {
  return clamp32(int64_t{pixels} * 256 + (exact ? fraction : 0));
}

kestrin_e11_observation vertical_observation(const kestrin_enhanced_camera &c, uint32_t frame,
                                             const kestrin_enhanced_observation &o, const step_sizes &z) {
  kestrin_e11_observation m = model_observation(frame, o, c.axis_names[1]);
  m.link_x = world_fixed(o.link_y, o.frac_y, c.exact);
  m.link_y = world_fixed(o.link_x, o.frac_x, c.exact);
  int64_t top = o.bounds_y, bottom = int64_t{o.bounds_y} + o.bounds_height;
  const int64_t l = z.l;
  if (o.neighbours && l > 128) {
    const int64_t off = l / 2 - 64;
    if (l > 256) {
      bottom = std::max(bottom, bottom + l - l / 2 - 64);
      top = std::min(top, top - off);
    } else {
      top = std::min(top, o.room_y - off);
      bottom = std::max(bottom, o.room_y - off + l);
    }
  }
  m.origin_x = clamp32((top - (z.s - l) / 2) * 256);
  m.width = (bottom - top + z.s - l) * 256;
  m.origin_y = clamp32(int64_t{o.bounds_x} * 256);
  m.height = int64_t{o.bounds_width} * 256;
  const bool open = o.domain == 0 || o.domain == 1 || o.domain == 3;
  m.availability = o.small_rooms && open && o.wide && !o.link_assumed ? 0 : 2;
  if (is_v5(c)) {
    m.subpixel = c.exact ? 1 : 0;
    m.held = o.not_at_rest || o.held_buttons > 63 ? 1 : 0;
  }
  return m;
}

kestrin_e11_observation horizontal_observation(const kestrin_enhanced_camera &c, uint32_t frame,
                                               const kestrin_enhanced_observation &o) {
  kestrin_e11_observation m = model_observation(frame, o, c.axis_names[0]);
  m.link_x = world_fixed(o.link_x, o.frac_x, c.exact);
  m.link_y = world_fixed(o.link_y, o.frac_y, c.exact);
  m.origin_x = clamp32(int64_t{o.bounds_x} * 256);
  m.origin_y = clamp32(int64_t{o.bounds_y} * 256);
  m.width = int64_t{o.bounds_width} * 256;
  m.height = int64_t{o.bounds_height} * 256;
  m.availability = o.wide && !o.link_assumed ? 0 : 2;
  if (is_v5(c)) {
    m.subpixel = c.exact ? 1 : 0;
    m.held = o.not_at_rest || (o.held_buttons & 0x30) ? 1 : 0;
  }
  return m;
}

// The stopping distance of a velocity with the configuration's acceleration; 0 beyond the largest speed.
int64_t stopping_of(const kestrin_e11_state &s, const kestrin_e11_config &cfg) {
  if (s.velocity == 0 || s.velocity > cfg.max_speed || s.velocity < -cfg.max_speed) return 0;
  checked k;
  return stopping_distance(k, s.velocity, cfg.acceleration);
}

// v5: narrows the model's bounds to the view's limits (pixels, with offset f), never closer than 32 pixels to
// Link and never cutting off where the band stands or stops.
void limit_bounds(kestrin_e11_observation &m, const kestrin_e11_state &s, const kestrin_e11_config &cfg, int32_t lo,
                  int32_t hi, int32_t f) {
  if (lo == none_low && hi == none_high) return;
  const int64_t o = m.origin_x, w = m.width, k = m.link_x, c = k - cfg.half_band;
  const int64_t last = o + w - cfg.band_width;
  int64_t low = lo == none_low ? o : std::min(c, (int64_t{lo} + f) * 256);
  int64_t high = hi == none_high ? last : std::max(c, (int64_t{hi} + f) * 256);
  if (synced(s) && s.epoch == m.epoch) {
    const int64_t p = s.position, stop = p + stopping_of(s, cfg);
    low = std::min({low, p, stop});
    high = std::max({high, p, stop});
  }
  low = std::min(low, k - 8192);
  high = std::max(high, k - cfg.band_width + 8192);
  const int64_t first = std::max(o, low), final = std::min(last, high);
  if (first <= final && first >= std::numeric_limits<int32_t>::min() && first <= std::numeric_limits<int32_t>::max()) {
    m.origin_x = static_cast<int32_t>(first);
    m.width = final - first + cfg.band_width;
  }
}

// Steps one axis; answers the new value of its restarted flag.
int32_t step_axis(kestrin_e11_state &state, const kestrin_e11_observation &m, const kestrin_e11_config &cfg,
                  int32_t restarted) {
  const kestrin_e11_state before = state;
  state = kestrin_e11_reduce(&before, &m, &cfg).state;
  if (!synced(state)) return 0;
  if (!synced(before) || state.restarts != before.restarts || state.epoch != before.epoch) return 1;
  return state.rest_frames == 0 ? 0 : restarted;
}

// A state of an older epoch and another domain starts fresh.
void drop_stale(kestrin_e11_state &state, const kestrin_e11_observation &m, const kestrin_e11_config &cfg) {
  if (state.mode != 0 && state.epoch < m.epoch && state.domain != static_cast<int32_t>(m.domain))
    kestrin_e11_state_fresh(&cfg, &state);
}

int32_t sign32(int64_t v) { return (v > 0) - (v < 0); }

// Fast-forwards an axis unseen for a while and rebases its shown offset on the drawn coordinate.
void settle_unseen(kestrin_e11_state &state, kestrin_enhanced_shown_offset &r, const kestrin_e11_observation &m,
                   const kestrin_e11_config &cfg, int32_t drawn, int32_t moved) {
  if (!synced(state) || state.epoch != m.epoch || state.ordinal != m.ordinal) return;
  if (!kestrin_enhanced_camera_settle(&state, &m, &cfg)) return;
  r.valid = 1;
  r.last = drawn;
  r.offset = drawn - kestrin_enhanced_rest_whole(state.position, sign32(moved));
  r.direction = 0;
  r.epoch = state.epoch;
  r.restarts = state.restarts;
}

// The whole-pixel correction of one axis's shown offset for Link drawn at d.
int32_t shown_correction(const kestrin_enhanced_camera &c, kestrin_enhanced_shown_offset &r, const kestrin_e11_state &a,
                         const kestrin_e11_observation &m, const kestrin_e11_config &cfg, int32_t d) {
  const int64_t e = int64_t{d} * 256 - a.position;
  bool moved = false, big = false;
  if (!r.valid || r.epoch != a.epoch || r.restarts != a.restarts) {
    r = {1, floor_div(e + 128, 256), a.epoch, a.restarts, 0, r.last};
  } else if (r.last != none_low && r.last != d) {
    moved = true;
    big = std::abs(int64_t{d} - r.last) > 2;
    r.direction = sign32(int64_t{d} - r.last);
  }
  r.last = d;
  const int64_t q = e - int64_t{r.offset} * 256;
  int64_t correction = q / 256;
  if (c.exact || !is_v5(c) || a.settling) return clamp32(correction);
  const int64_t low = m.origin_x, high = int64_t{m.origin_x} + m.width - cfg.band_width;
  const auto fits = [&](int64_t k) {
    const int64_t implied = a.position + q - k * 256;
    return implied >= low && implied <= high;
  };
  const int64_t qs = q < 0 ? -1 : 1;
  int64_t wanted = 0;
  if ((r.direction == 0 || sign32(q) == -r.direction) && std::abs(q) >= (moved ? 512 : 768))
    wanted = (q - qs * (moved ? 256 : 512)) / 256;
  if (fits(wanted)) correction = wanted;
  if (synced(a) && !big && (std::abs(correction) == 3 || std::abs(correction) == 4) && fits(2 * sign32(correction)))
    correction = 2 * sign32(correction);
  return clamp32(correction);
}

// Exact positions switched under v5: the stored Link coordinate moves by his fraction so the band stays put.
void exact_switched(kestrin_enhanced_camera &c, const kestrin_enhanced_observation &o) {
  if (c.exact == c.prev_exact) return;
  if (is_v5(c)) {
    const int32_t sign = c.exact ? 1 : -1;
    kestrin_e11_state *states[2] = {&c.horizontal, &c.vertical};
    const int32_t fractions[2] = {o.prev_frac_x, o.prev_frac_y};
    for (int i = 0; i < 2; ++i) {
      kestrin_e11_state &s = *states[i];
      if (!synced(s)) continue;
      s.link_x = clamp32(int64_t{s.link_x} + sign * fractions[i]);
      if (c.exact && c.offsets[i].valid && c.offsets[i].last != none_low)
        s.position = clamp32((int64_t{c.offsets[i].last} - c.offsets[i].offset) * 256);
    }
  }
  c.prev_exact = c.exact;
}

int32_t fraction_of(int32_t position, int32_t drawn, int32_t offset) {
  const int64_t f = int64_t{position} - (int64_t{drawn} - offset) * 256;
  return f >= -255 && f <= 255 ? static_cast<int32_t>(f) : 0;
}

int small_room_step(kestrin_enhanced_camera &c, uint32_t frame, const kestrin_enhanced_observation &o,
                    const step_sizes &z, int32_t *x, int32_t *y) {
  const kestrin_e11_config &cfg = *z.config;
  c.remainder_x = c.remainder_y = 0;
  c.fraction_carried = 0;
  exact_switched(c, o);

  kestrin_e11_observation vm = vertical_observation(c, frame, o, z);
  drop_stale(c.vertical, vm, cfg);
  if (is_v5(c)) limit_bounds(vm, c.vertical, cfg, c.limits.y_min, c.limits.y_max, z.v - (z.s - z.l) / 2);
  c.vertical_restarted = step_axis(c.vertical, vm, cfg, c.vertical_restarted);
  const int32_t dy0 = o.link_y + o.phase_dy - o.link_dy;
  if (is_v5(c) && c.unseen) settle_unseen(c.vertical, c.offsets[1], vm, cfg, dy0, o.link_dy);
  c.vertical_tracking = synced(c.vertical) ? 1 : 0;
  int32_t cv = 0;
  if (!synced(c.vertical)) {
    c.offsets[1].valid = 0;
  } else {
    if (c.offsets[1].valid) c.offsets[1].offset -= o.phase_release;
    cv = shown_correction(c, c.offsets[1], c.vertical, vm, cfg, dy0);
  }

  kestrin_e11_observation hm = horizontal_observation(c, frame, o);
  drop_stale(c.horizontal, hm, cfg);
  if (is_v5(c)) limit_bounds(hm, c.horizontal, cfg, c.limits.x_min, c.limits.x_max, z.h);
  c.limits = no_limits;
  c.horizontal_restarted = step_axis(c.horizontal, hm, cfg, c.horizontal_restarted);
  const int32_t dx0 = o.link_x - o.link_dx;
  if (is_v5(c) && c.unseen) settle_unseen(c.horizontal, c.offsets[0], hm, cfg, dx0, o.link_dx);
  c.unseen = 0;

  // The vertical edge: from the model while it follows, else the game's own scroll.
  const auto place_y = [&]() {
    if (synced(c.vertical)) {
      c.offsets[1].offset += cv;
      c.fraction_y = fraction_of(c.vertical.position, dy0, c.offsets[1].offset);
      return dy0 + (z.s - z.l) / 2 - c.offsets[1].offset - z.v;
    }
    c.fraction_y = 0;
    return o.scroll_y - (c.band_height - 128) / 2;
  };
  if (!synced(c.horizontal)) {
    c.fraction_x = 0;
    c.offsets[0].valid = 0;
    const int32_t yv = place_y();
    if (y) *y = yv;
    return 0;
  }
  int32_t ch = shown_correction(c, c.offsets[0], c.horizontal, hm, cfg, dx0);
  if (synced(c.vertical) && o.phase_engaged && ((ch != 0) != (cv != 0))) {
    // A lone one-pixel correction on one axis while the walk phase holds Link waits up to two frames.
    int32_t &lone = ch != 0 ? ch : cv;
    int32_t &counter = ch != 0 ? c.hold[0] : c.hold[1];
    if ((lone == 1 || lone == -1) && counter <= 1) {
      lone = 0;
      ++counter;
    } else {
      counter = 0;
    }
  } else {
    c.hold[0] = c.hold[1] = 0;
  }
  c.offsets[0].offset += ch;
  if (x) *x = dx0 - c.offsets[0].offset - z.h;
  c.fraction_x = fraction_of(c.horizontal.position, dx0, c.offsets[0].offset);
  const int32_t yv = place_y();
  if (y) *y = yv;
  return 1;
}

}  // namespace

kestrin_enhanced_camera *kestrin_enhanced_camera_start(kestrin_guest *guest) {
  auto *c = new (std::nothrow) kestrin_enhanced_camera{};
  if (c == nullptr) return nullptr;
  c->guest = guest;
  c->profile = kestrin_camera_profile_v1;
  c->band_width = 256;
  c->band_height = 128;
  build_configs(*c);
  restart_axes(*c);
  c->limits = no_limits;
  const kestrin_compat *profile = guest != nullptr ? kestrin_guest_profile(guest) : nullptr;
  const char *name = kestrin_compat_family(profile) == 2 ? "seasons" : "ages";
  std::snprintf(c->axis_names[0], sizeof c->axis_names[0], "%s", name);
  std::snprintf(c->axis_names[1], sizeof c->axis_names[1], "%s-y", name);
  c->observer.map_width = kestrin_compat_map_width(profile);
  c->observer.band_width = 256;
  return c;
}

void kestrin_enhanced_camera_stop(kestrin_enhanced_camera *camera) { delete camera; }

int kestrin_enhanced_camera_set_profile(kestrin_enhanced_camera *c, uint32_t profile) {
  c->profile = profile == kestrin_camera_profile_v5 || profile == kestrin_camera_profile_v4 ? profile
                                                                                            : kestrin_camera_profile_v1;
  build_configs(*c);
  restart_axes(*c);
  return 0;
}

uint32_t kestrin_enhanced_camera_profile(const kestrin_enhanced_camera *c) { return c->profile; }

const kestrin_e11_config *kestrin_enhanced_camera_config(const kestrin_enhanced_camera *c) {
  return &c->profile_config;
}

void kestrin_enhanced_camera_set_band(kestrin_enhanced_camera *c, int32_t width, int32_t height) {
  c->band_width = width;
  c->band_height = height;
  build_configs(*c);
  c->observer.band_width = width > 0 ? static_cast<uint32_t>(width) : 0;
  restart_axes(*c);
}

int32_t kestrin_enhanced_camera_set_exact(kestrin_enhanced_camera *c, int32_t on) {
  c->exact = on != 0 ? 1 : 0;
  return c->exact;
}

void kestrin_enhanced_camera_limit(kestrin_enhanced_camera *c, const kestrin_enhanced_camera_limits *limits) {
  c->limits = limits != nullptr ? *limits : no_limits;
}

int kestrin_enhanced_camera_reduce(kestrin_enhanced_camera *c, uint32_t frame, const kestrin_enhanced_observation *o,
                                   int32_t *x, int32_t *y) {
  const step_sizes z = sizes_of(*c, *o);
  if (o->follows_scroll) {
    c->limits = no_limits;
    return large_room_step(*c, *o, x, y);
  }
  return small_room_step(*c, frame, *o, z, x, y);
}

int32_t kestrin_enhanced_camera_shown(const kestrin_enhanced_camera *c, int32_t *width, int32_t *height) {
  const int32_t h = c->shown_height != 0 ? static_cast<int32_t>(c->shown_height) : 128;
  if (width) *width = c->wide ? c->band_width : 256;
  if (height) *height = h;
  return h;
}

void kestrin_enhanced_camera_fraction(const kestrin_enhanced_camera *c, int32_t *x, int32_t *y) {
  if (x) *x = c->fraction_x;
  if (y) *y = c->fraction_y;
}

int32_t kestrin_enhanced_camera_vertical_tracking(const kestrin_enhanced_camera *c) { return c->vertical_tracking; }

int32_t kestrin_enhanced_camera_unseen(kestrin_enhanced_camera *c, int32_t frames) {
  if (is_v5(*c)) {
    const int32_t restarted[2] = {c->horizontal_restarted, c->vertical_restarted};
    kestrin_e11_state *states[2] = {&c->horizontal, &c->vertical};
    for (int i = 0; i < 2; ++i) {
      kestrin_e11_state &s = *states[i];
      if (synced(s) && (s.settling || (restarted[i] && s.velocity != 0))) kestrin_e11_desync(&s, &s, 0);
    }
  }
  c->unseen = frames > 7 ? 1 : 0;
  return c->unseen;
}

int32_t kestrin_enhanced_faded_run(int32_t count, int32_t faded, int32_t held) {
  if (!faded || held) return 0;
  return std::min(count + 1, 8);
}

const kestrin_e11_state *kestrin_enhanced_camera_state(const kestrin_enhanced_camera *c) { return &c->horizontal; }

const kestrin_e11_state *kestrin_enhanced_camera_state_vertical(const kestrin_enhanced_camera *c) {
  return &c->vertical;
}

void kestrin_enhanced_camera_set_state(kestrin_enhanced_camera *c, const kestrin_e11_state *horizontal,
                                       const kestrin_e11_state *vertical) {
  if (horizontal == nullptr) return;
  const auto take = [&](const kestrin_e11_state *given, kestrin_e11_state &into) {
    if (given != nullptr && state_well_formed(*given) && digest_equal(given->config_digest, c->profile_config.digest))
      into = *given;
    else
      kestrin_e11_state_fresh(&c->profile_config, &into);
  };
  take(horizontal, c->horizontal);
  take(vertical, c->vertical);
  c->recheck_wide = 1;
  c->unseen = 0;
  c->offsets[0].valid = c->offsets[1].valid = 0;
  // Nothing of the frames before the states were put back stays: the walk phase's held corrections, the axes'
  // restarted marks, the fraction carried in large rooms and its remainder, the limits of the last step.
  c->hold[0] = c->hold[1] = 0;
  c->horizontal_restarted = c->vertical_restarted = 0;
  c->fraction_x = c->fraction_y = 0;
  c->fraction_carried = c->prev_not_at_rest = 0;
  c->remainder_x = c->remainder_y = 0;
  c->limits = no_limits;
  kestrin_enhanced_observer_resume(&c->observer, c->horizontal.epoch);
}

void kestrin_enhanced_camera_shown_offsets(const kestrin_enhanced_camera *c, kestrin_enhanced_shown_offset *horizontal,
                                           kestrin_enhanced_shown_offset *vertical) {
  if (horizontal) *horizontal = c->offsets[0];
  if (vertical) *vertical = c->offsets[1];
}

void kestrin_enhanced_camera_set_shown_offsets(kestrin_enhanced_camera *c,
                                               const kestrin_enhanced_shown_offset *horizontal,
                                               const kestrin_enhanced_shown_offset *vertical) {
  if (horizontal) c->offsets[0] = *horizontal;
  if (vertical) c->offsets[1] = *vertical;
}

int kestrin_enhanced_camera_frame(kestrin_enhanced_camera *c, uint32_t frame, int32_t *x, int32_t *y) {
  kestrin_enhanced_observation o{};
  kestrin_enhanced_observe(c->guest, &c->observer, &o);
  kestrin_enhanced_observation_rebound(&c->observer, &o);
  return kestrin_enhanced_camera_reduce(c, frame, &o, x, y);
}

int kestrin_enhanced_camera_unseen_ends(const kestrin_e11_state *state, const char *profile_name, int moving) {
  if (state == nullptr || profile_name == nullptr || std::strcmp(profile_name, profile_rows[row_v5].name) != 0)
    return 0;
  return synced(*state) && (state->settling || (moving && state->velocity != 0)) ? 1 : 0;
}

int32_t kestrin_enhanced_rest_whole(int32_t position, int32_t direction) {
  if (direction > 0) return -floor_div(-int64_t{position}, 256);
  if (direction < 0) return floor_div(position, 256);
  return floor_div(int64_t{position} + 128, 256);
}
