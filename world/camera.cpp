#include "world/camera.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "game/sha256.h"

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

int kestrin_e11_observation_text(const kestrin_e11_observation *o, char *text, size_t capacity) {
  if (o == nullptr || !observation_valid(*o)) return -1;
  const int n = std::snprintf(text, capacity,
                              "{\"availability\":\"%s\",\"bounds\":{\"height\":%" PRId64 ",\"origin\":{\"x\":%" PRId32
                              ",\"y\":%" PRId32 "},\"width\":%" PRId64 "},\"domain\":\"%s\",\"epoch\":%" PRIu64
                              ",\"event\":\"%s\",%s\"link\":{\"x\":%" PRId32 ",\"y\":%" PRId32 "},\"ordinal\":%" PRIu64
                              ",\"session\":\"%s\",\"snapshot_identity\":\"%s\",%s\"tick\":%" PRIu64 "}",
                              availability_names[o->availability], o->height, o->origin_x, o->origin_y, o->width,
                              domain_names[o->domain], o->epoch, event_names[o->event], o->held ? "\"held\":true," : "",
                              o->link_x, o->link_y, o->ordinal, o->axis, o->snapshot_identity,
                              o->subpixel ? "\"subpixel\":true," : "", o->tick);
  if (n < 0 || static_cast<size_t>(n) > kestrin_e11_max_text || static_cast<size_t>(n) >= capacity) return -1;
  return n;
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
  if (o->event != 0) return unchanged(s, kestrin_e11_ok);

  const bool usable = o->availability == 0 && kestrin_e11_valid_normal(o, c);
  const bool same_axis = std::strncmp(s.axis, o->axis, sizeof o->axis) == 0;
  const bool same_domain = s.domain == static_cast<int32_t>(o->domain);
  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  kestrin_e11_result r{kestrin_e11_ok, s};
  if (s.mode == 0) {
    if (!usable || kestrin_e11_bootstrap(&s, o, digest, c, 0, &r.state) != 0) return desynced(s, 2);
    return r;
  }
  if (s.mode == 1) {
    if (!same_axis) return desynced(s, 0);
    if (o->epoch < s.epoch) return r;
    if (o->epoch > s.epoch) {
      if (!same_domain) return desynced(s, 0);
      if (!usable || s.restarts == most || kestrin_e11_bootstrap(&s, o, digest, c, s.restarts + 1, &r.state) != 0)
        return desynced(s, 2);
      return r;
    }
    if (o->ordinal < s.ordinal) return r;
    if (o->ordinal == s.ordinal) return digest_equal(digest, s.observation_digest) ? r : desynced(s, 0);
    if (s.ordinal == most || o->ordinal != s.ordinal + 1) return desynced(s, 0);
    if (!usable) return desynced(s, 2);
    if (!same_domain) return desynced(s, 0);
    if (row_of(*c) == row_v5) return kestrin_e11_follow_settling(&s, o, digest, c);
    return follow_plain(s, *o, digest, *c);
  }
  // Desynchronised: wait for a normal observation of the same axis that continues or renews the sequence.
  if (!(s.axis[0] == '\0' || same_axis) || !usable) return r;
  uint64_t restarts = s.restarts;
  if (s.has_link_x != 0) {
    const bool later = (o->epoch == s.epoch && o->ordinal > s.ordinal) || o->epoch > s.epoch;
    if (!same_domain || !later) return r;
    if (restarts == most) return unchanged(s, kestrin_e11_overflow);
    ++restarts;
  }
  kestrin_e11_bootstrap(&s, o, digest, c, restarts, &r.state);
  return r;
}

int kestrin_enhanced_camera_settle(kestrin_e11_state *state, const kestrin_e11_observation *observation,
                                   const kestrin_e11_config *config) {
  if (state == nullptr || observation == nullptr || !kestrin_e11_config_valid(config) || row_of(*config) != row_v5)
    return 0;
  if (state->mode != 1 || observation->epoch != state->epoch || observation->ordinal != state->ordinal) return 0;
  kestrin_e11_state work = *state;
  kestrin_e11_observation o = *observation;
  o.expected_digest[0] = '\0';
  for (int i = 0; i < kestrin_e11_fast_forward_steps; ++i) {
    if (work.ordinal == std::numeric_limits<uint64_t>::max()) return 0;
    o.ordinal = o.tick = work.ordinal + 1;
    const kestrin_e11_result r = kestrin_e11_reduce(&work, &o, config);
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
