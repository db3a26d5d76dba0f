// The camera's reference model ("e11"): the profiles' configurations, the axis states and their savestate
// records, the canonical observation texts and their digests, and the model step with its follow rules. Pure:
// it reads what it is given and writes only its results.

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

#include "world/camera_model_shared.h"

using kestrin::world::checked;
using kestrin::world::digest_equal;
using kestrin::world::profile_row;
using kestrin::world::profile_rows;
using kestrin::world::row_v1;
using kestrin::world::row_v4;
using kestrin::world::row_v5;
using kestrin::world::state_well_formed;
using kestrin::world::stopping_distance;

namespace {

// clang-format off
constexpr std::array<int32_t, 7> band_widths{54528, 65536, 81920, 98304, 105472, 109056, 122880};
// Indexed by an observation's availability, which observation_valid bounds to 2. Only index 0
// counts as usable in reduce_checked.
constexpr std::array<const char *, 3> availability_names{"available", "authenticated-absent", "unavailable"};
constexpr std::array<const char *, 5> domain_names{"exterior", "interior", "dungeon", "era", "underground"};
// Indexed by an observation's event, at most 4. reduce_checked acts on index 0 alone and returns
// the state unchanged for the others.
constexpr std::array<const char *, 5> event_names{"normal-vblank", "a", "k", "x", "presentation"};
// clang-format on

std::array<int32_t, 13> parameters_of(const kestrin_e11_config &c) {
  // The order here must match the parameters of profile_rows, because kestrin_e11_config_valid
  // compares the two arrays index by index and kestrin_e11_config_make reads the row by the same
  // positions.
  return {c.band_width,    c.reserved_height,    c.half_band,      c.dead_zone, c.lead_limit,
          c.lead_frames,   c.velocity_smoothing, c.lead_gain,      c.max_speed, c.acceleration,
          c.settle_frames, c.rest_threshold,     c.reserved_frames};
}

// The profile row a valid configuration belongs to.
size_t row_of(const kestrin_e11_config &c) {
  // The fallback to v1 is reached only when no row has the name; the callers run
  // kestrin_e11_config_valid first, which refuses such a configuration.
  for (size_t i = 0; i < profile_rows.size(); ++i)
    if (std::strncmp(c.name, profile_rows[i].name, sizeof c.name) == 0) return i;
  return row_v1;
}

// Quotes, backslashes and control characters are excluded, so write_tail can place a name inside
// the observation's JSON text without escaping it.
bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// 1 to 95 allowed characters ending within a field of `field` bytes.
bool name_valid(const char *text, size_t field) {
  // The search is bounded by the field, so a name without a terminating zero is refused instead of
  // being read past its end.
  const void *end = std::memchr(text, '\0', field);
  if (end == nullptr) return false;
  const auto length = static_cast<size_t>(static_cast<const char *>(end) - text);
  return length >= 1 && length <= 95 && std::all_of(text, text + length, name_char);
}

int64_t sign(int64_t v) { return (v > 0) - (v < 0); }

// Distance the band runs while braking from speed u at deceleration a: u n - a n (n - 1) / 2, n = ceil(u / a).
int64_t braking_distance(checked &k, int64_t u, int64_t a) {
  // The division rounds up, and a must be positive. With u = 700 and a = 256, n is 3 and the
  // distance is 2100 - 768 = 1332, which is 700 + 444 + 188 frame by frame.
  const int64_t n = u / a + (u % a != 0);
  return k.sub(k.mul(u, n), k.mul(a, k.mul(n, n - 1)) / 2);
}

// The largest speed in [0, top] whose braking distance at deceleration a is at most room (bisection).
int64_t braking_limit(checked &k, int64_t top, int64_t a, int64_t room) {
  // Room is negative when the band is already past the bound it is measured against; no speed
  // toward that bound is allowed then.
  if (room < 0) return 0;
  int64_t low = 0, high = top;
  while (low < high) {
    // The midpoint rounds up so that low = mid makes progress even when high is low + 1. Speed 0
    // has distance 0, so the search has a valid start. With a = 256, room = 1332 and top = 1000 it
    // ends at 700, since 701 already needs 1335.
    const int64_t mid = low + (high - low + 1) / 2;
    if (braking_distance(k, mid, a) <= room)
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}

}  // namespace

namespace kestrin::world {

// Checks the fields one by one and then, by mode, which of them may be present together. The
// reducer, the savestate writer and the savestate reader all depend on it; clamped_moving is not
// covered, so the record functions check that field themselves.
bool state_well_formed(const kestrin_e11_state &s) {
  if (!kestrin_e11_digest_valid(s.config_digest)) return false;
  // Domain -1 stands for no domain; the record stores it as 0 by adding one.
  if (s.domain < -1 || s.domain > 4 || s.settling > 1 || s.reason > 2) return false;
  const bool has_axis = s.axis[0] != '\0';
  if (has_axis && !name_valid(s.axis, sizeof s.axis)) return false;
  const bool has_digest = s.observation_digest[0] != '\0';
  if (has_digest && !kestrin_e11_digest_valid(s.observation_digest)) return false;
  // The two coordinates of Link's position are known together or not at all, so the later code
  // tests has_link_x alone.
  if (s.has_link_x != s.has_link_y || s.has_link_x > 1) return false;
  const bool fix = s.has_link_x != 0;
  const bool nothing = !has_axis && !has_digest && s.domain == -1 && !fix;
  // Mode 0 must be empty, mode 1 must be complete including the digest that a repeated ordinal is
  // compared with, and mode 2 is either empty or keeps the axis, domain and Link position from
  // which it may resume.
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

}  // namespace kestrin::world

namespace {

// The limits on domain, availability and event also keep the name table lookups of write_head
// within their arrays, so this must pass before any text is written.
bool observation_valid(const kestrin_e11_observation &o) {
  return name_valid(o.axis, sizeof o.axis) && name_valid(o.snapshot_identity, sizeof o.snapshot_identity) &&
         o.domain <= 4 && o.availability <= 2 && o.event <= 4 && o.width > 0 && o.height > 0;
}

kestrin_e11_result unchanged(const kestrin_e11_state &state, int32_t code) { return {code, state}; }

// The state goes through kestrin_e11_desync, so the result has mode 2. The follow functions
// recognise a failed step by that mode and not by the code, which is ok for most
// desynchronisations.
kestrin_e11_result desynced(const kestrin_e11_state &state, uint32_t reason, int32_t code = kestrin_e11_ok) {
  kestrin_e11_result r{code, {}};
  kestrin_e11_desync(&r.state, &state, reason);
  return r;
}

// An overflow in a follow step: code 5 with the state desynchronised.
kestrin_e11_result overflowed(const kestrin_e11_state &state) { return desynced(state, 0, kestrin_e11_overflow); }

// The bounds of the band's low edge along the axis; false on overflow.
bool band_range(const kestrin_e11_observation &o, const kestrin_e11_config &c, int64_t &low, int64_t &high) {
  // Overflow is collected in the flag and read once at the end. Bounds narrower than the band give
  // high below low without a failure here, so callers must handle that case themselves.
  checked k;
  low = o.origin_x;
  high = k.sub(k.add(o.origin_x, o.width), c.band_width);
  return !k.overflow;
}

// A follow step's position and its checks; fills the parts every follow step shares.
kestrin_e11_result finish_follow(const kestrin_e11_state &s, const kestrin_e11_observation &o, const char *digest,
                                 const kestrin_e11_config &c, int64_t low, int64_t high, checked &k, int64_t velocity) {
  const int64_t position = k.add(s.position, velocity);
  // The caller passes in the same k it used for its own arithmetic, so this one test also catches
  // an overflow from any earlier step of the follow.
  if (k.overflow) return overflowed(s);
  // The position must lie within the bounds and fit the state's 32-bit field. When high is below
  // low no position passes, so a region too narrow for the band ends here with reason 1.
  if (position < low || position > high || position < std::numeric_limits<int32_t>::min() ||
      position > std::numeric_limits<int32_t>::max())
    return desynced(s, 1);
  // Link must stay inside the band, both edges included. The position fits 32 bits by now, so the
  // 64-bit sum cannot overflow.
  if (o.link_x < position || o.link_x > position + c.band_width) return desynced(s, 2);
  // Starting from the old state keeps the axis, epoch, domain and restart count. The smoothed
  // velocity, lead, rest count, settling, reason and clamp flag are still the old ones, and the
  // caller must set them after success.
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
  // band_range counts overflow in its own checker, so its failure is merged into k here and
  // survives until the caller or finish_follow looks at it.
  k.overflow = k.overflow || !band_range(o, c, f.low, f.high);
  f.d = k.sub(o.link_x, s.link_x);
  // The smoothed velocity moves by one part in velocity_smoothing toward Link's latest
  // displacement. With a smoothing of 4, an old value of 100 and a displacement of 200 it becomes
  // 100 + 25 = 125.
  f.smoothed = k.add(s.link_velocity, k.round(k.sub(f.d, s.link_velocity), c.velocity_smoothing));
  // The gain is in 256ths, so 256 means one. A smoothed velocity of 128 over 10 frames with a gain
  // of 128 gives a lead of 128 * 10 * 128 / 256 = 640, before the limit is applied.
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
  // The count is unsigned and wraps to 0 after its largest value. Marking that as an overflow
  // makes finish_follow desynchronise the state instead of starting the rest anew.
  if (still && rest == 0) k.overflow = true;
  const int64_t p = s.position;
  const int64_t centred = k.sub(o.link_x, c.half_band);
  bool settling = false;
  int64_t lead = f.lead;
  if (still && v1) {
    // In v1, settling begins once the rest count reaches settle_frames and then holds until Link
    // moves. A lead of 0 makes the target the centred position.
    settling = s.settling != 0 || rest >= static_cast<uint64_t>(c.settle_frames);
    if (settling) lead = 0;
  } else if (still) {
    // In v4 the lead is frozen while Link rests, except on the fourth still frame. There it is
    // chosen so that the target is where the band would stop by itself: with p = 1000, a stopping
    // distance of 300 and centred = 1200, the lead is 100 and the target 1300.
    lead = s.lead;
    if (s.rest_frames == 3) lead = k.sub(k.add(p, stopping_distance(k, s.velocity, c.acceleration)), centred);
  }
  const int64_t unclamped = k.add(centred, lead);
  // std::clamp requires its lower bound not to exceed its upper one, and high can be below low
  // here. The maximum keeps the call defined; finish_follow then refuses the step.
  const int64_t target = std::clamp(unclamped, f.low, std::max(f.low, f.high));
  const bool clamped = target != unclamped;
  const int64_t centre = k.add(p, c.half_band);
  const int64_t ahead = k.add(o.link_x, lead);
  // The dead zone is measured from the band's centre to the point ahead of Link, edges included.
  // With the centre at 40000 and a dead zone of 2048, 42048 still holds a resting band and 42049
  // moves it.
  const bool outside = ahead < centre - c.dead_zone || ahead > centre + c.dead_zone;
  // A band already moving toward the target keeps it as its goal: the dead zone holds a band at rest only. Were it
  // to hold a moving band as soon as Link came back inside, a steady walk would make the band surge and stop by
  // turns (at 3/4 px a frame, 0 to 1.5 px a frame and back every 12 frames) and Link swing on it.
  const bool chasing = s.velocity != 0 && sign(s.velocity) == sign(k.sub(target, p));
  const int64_t goal = settling || outside || chasing ? target : p;
  const int64_t step = std::clamp<int64_t>(k.sub(goal, p), -c.max_speed, c.max_speed);
  int64_t desired = 0;
  if (step != 0) {
    // Room is the shorter of the way to the goal and the way to the bound in the direction of
    // travel, so the speed chosen below can still be braked before either.
    const int64_t bound_room = step > 0 ? k.sub(f.high, p) : k.sub(p, f.low);
    const int64_t room = std::min(k.abs(k.sub(goal, p)), bound_room);
    const int64_t u = braking_limit(k, c.max_speed, c.acceleration, room);
    // The speed is also held to the remaining distance, so a single frame does not ask for more
    // than the way to the goal.
    desired = sign(step) * std::min(u, k.abs(step));
  }
  // The wanted speed is approached by at most the acceleration a frame, also when slowing: from
  // 512 toward 0 with an acceleration of 256, this frame gets 256.
  int64_t velocity = std::clamp(desired, k.sub(s.velocity, c.acceleration), k.add(s.velocity, c.acceleration));
  velocity = std::clamp<int64_t>(velocity, -c.max_speed, c.max_speed);
  kestrin_e11_result r = finish_follow(s, o, digest, c, f.low, f.high, k, velocity);
  // A failed step already holds the cleared, desynchronised state. Writing the follow values into
  // it would undo that clearing.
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
  // glide uses low and high directly in std::clamp, so reversed bounds have to be turned away
  // first.
  if (f.low > f.high) return overflowed(s);
  const int64_t target = std::clamp(k.sub(o.link_x, c.half_band), f.low, f.high);
  const bool clamped = target != k.sub(o.link_x, c.half_band);
  const int64_t m = k.abs(k.sub(target, s.position));
  // clang-format off
  constexpr std::array<int64_t, 7> limits{128, 384, 768, 1280, 1920, 2688, 3584};
  // clang-format on
  int64_t speed = 896;
  // The speed is 128 times the number of limits the distance has reached. A distance of 1000 is
  // below 1280, the limit at index 3, and gives 384; below 128 the speed is 0, and from 3584 on it
  // stays 896.
  for (size_t i = 0; i < limits.size(); ++i)
    if (m < limits[i]) {
      speed = static_cast<int64_t>(i) * 128;
      break;
    }
  const int64_t wanted = sign(k.sub(target, s.position)) * speed;
  const int64_t velocity = std::clamp(wanted, k.sub(s.velocity, 128), k.add(s.velocity, 128));
  kestrin_e11_result r = finish_follow(s, o, digest, c, f.low, f.high, k, velocity);
  if (r.state.mode != 1) return r;
  // Link's velocity, the lead and the rest count are cleared, so the first ordinary follow step
  // after the glide does not start from motion measured before it.
  r.state.link_velocity = 0;
  r.state.lead = 0;
  r.state.rest_frames = 0;
  // The glide ends only when the distance measured before this step is within the dead zone and
  // the new speed is at most twice the acceleration. Until then the flag sends the next step back
  // here.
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
  // Speeding up means a larger speed in the same direction, or a start from rest. A reversal takes
  // the other branch even when the new speed is larger.
  const bool speeding = g != 0 && (w == 0 || sign(w) == sign(g)) && k.abs(g) > k.abs(w);
  if (speeding) {
    // The lag is how much faster than the band Link moves toward g. With w = 100, g = 500,
    // smoothed = 400, an acceleration of 64 and fast = 128, the lag of 300 is capped at 128 and
    // the result is 228.
    const int64_t lag = k.mul(k.sub(smoothed, w), sign(g));
    const int64_t allowed = lag > c.acceleration ? std::min(lag, fast) : int64_t{c.acceleration};
    v = k.add(w, sign(g) * std::min(k.sub(k.abs(g), k.abs(w)), allowed));
  } else {
    v = k.add(w, sign(k.sub(g, w)) * std::min(k.abs(k.sub(g, w)), decel));
    // Braking can carry the speed through zero within one frame. From w = 20 toward -300 with a
    // deceleration of 128 the sum is -108, which an acceleration of 64 limits to -64.
    if (w != 0 && v != 0 && sign(v) != sign(w)) v = std::clamp<int64_t>(v, -c.acceleration, c.acceleration);
  }
  return std::clamp<int64_t>(v, -c.max_speed, c.max_speed);
}

}  // namespace

void kestrin_e11_config_make(uint32_t profile, int32_t band_pixels, kestrin_e11_config *out) {
  // A profile value other than v5 or v4 selects v1.
  const size_t row = profile == kestrin_camera_profile_v5   ? row_v5
                     : profile == kestrin_camera_profile_v4 ? row_v4
                                                            : row_v1;
  const profile_row &p = profile_rows[row];
  *out = kestrin_e11_config{};
  std::snprintf(out->name, sizeof out->name, "%s", p.name);
  const auto &q = p.parameters;
  // Positions and widths are in 256ths of a pixel. A band of 320 pixels becomes 81920 with a half
  // band of 40960, which keeps the two-to-one rule of the validity check. The width itself is not
  // checked here, so an unlisted one fails later in kestrin_e11_config_valid.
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
  // The digest comes from the profile row and does not depend on band_pixels. A state therefore
  // passes the digest comparison with the same profile at another band width.
  std::memcpy(out->digest, p.digest, kestrin_e11_digest_size);
}

int kestrin_e11_config_valid(const kestrin_e11_config *config) {
  // The terminating zero is looked for first because the strcmp below relies on it.
  if (config == nullptr || std::memchr(config->name, '\0', sizeof config->name) == nullptr) return 0;
  const auto row = std::find_if(profile_rows.begin(), profile_rows.end(),
                                [&](const profile_row &p) { return std::strcmp(config->name, p.name) == 0; });
  if (row == profile_rows.end()) return 0;
  const std::array<int32_t, 13> got = parameters_of(*config);
  if (std::find(band_widths.begin(), band_widths.end(), got[0]) == band_widths.end()) return 0;
  // The doubling is done in 64 bits, so a large half band cannot overflow the comparison.
  if (int64_t{got[2]} * 2 != got[0]) return 0;
  // Indices 0 and 2, the width and the half band, vary with the chosen band and were checked
  // above; the other parameters must equal the profile's exactly.
  for (size_t i = 0; i < got.size(); ++i)
    if (i != 0 && i != 2 && got[i] != row->parameters[i]) return 0;
  return kestrin_e11_digest_valid(config->digest) && digest_equal(config->digest, row->digest) ? 1 : 0;
}

void kestrin_e11_state_fresh(const kestrin_e11_config *config, kestrin_e11_state *out) {
  *out = kestrin_e11_state{};
  // With the rest zeroed, domain -1 is what makes this an empty state of mode 0 as
  // state_well_formed requires; a zero would name the first domain.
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
  // Everything is checked before the first write, so a refused state leaves the caller's record as
  // it was.
  if (state == nullptr || record == nullptr || !state_well_formed(*state) || state->clamped_moving > 1) return -1;
  const kestrin_e11_state &s = *state;
  // The zeros serve as terminators of the digests and the name and fill the unused name bytes. The
  // restore tests for them, and equal states give equal records.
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
  // Without an observation digest its first byte stays zero, which is how the restore tells that
  // there is none.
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
  // Raw bytes are checked before they are converted. The link flags must agree, and the byte
  // behind the configuration digest must be zero because the digest is copied without it.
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
  // A record is accepted only for the configuration digest it was written under. The format is
  // checked first, so the comparison works on a complete digest.
  if (!kestrin_e11_digest_valid(s.config_digest) || !digest_equal(s.config_digest, config->digest)) return -1;
  // Only the bytes before the zero are copied. The state was zeroed, so the name stays terminated
  // and nothing behind the zero in the record reaches it.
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
  // The single fields are within range by now; this adds the rules between them, such as what each
  // mode must carry. The output is written only after it passes, so a failed restore leaves the
  // caller's state alone.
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
    // The comparison keeps one byte free for the terminating zero: with a capacity of 10 and 7
    // bytes written, 2 more fit and 3 do not. Once full, later shorter pieces are refused as well,
    // so the text has no gap. The capacity must be at least 1 for the subtraction to hold.
    if (full || capacity - length <= piece.size()) {
      full = true;
      return;
    }
    std::memcpy(text + length, piece.data(), piece.size());
    length += piece.size();
  }
  template <typename Number>
  void number(Number value) {
    // A 64-bit integer takes at most 20 characters with its sign, so the conversion cannot run out
    // of room.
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
  // The digest is taken over these exact bytes. A change to the order of the keys, the spacing or
  // a name table changes the digests and breaks comparison with those already stored.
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
  // The key is left out when the flag is clear and never written as false; subpixel in write_tail
  // follows the same rule.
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
  // Validation comes before any writing because the names go into the text unescaped and the
  // enumerated values index tables.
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
  // The extra byte is for the terminating zero, so a text of exactly kestrin_e11_max_text bytes
  // still fits.
  char text[kestrin_e11_max_text + 1];
  const int n = kestrin_e11_observation_text(observation, text, sizeof text);
  if (n < 0) return -1;
  return kestrin_e11_text_digest(text, static_cast<size_t>(n), out);
}

int kestrin_e11_i64_mul(int64_t a, int64_t b, int64_t *out) {
  int64_t r = 0;
  // The product goes to a local first, so the caller's value is untouched on overflow.
  if (__builtin_mul_overflow(a, b, &r)) return -1;
  *out = r;
  return 0;
}

int kestrin_e11_round_half_away(int64_t a, int64_t b, int64_t *out) {
  if (b <= 0) return -1;
  int64_t q = a / b;
  const int64_t r = a % b;
  const int64_t magnitude = r < 0 ? -r : r;  // below b, so negating cannot overflow
  // Comparing with b - magnitude finds a remainder of half or more without doubling it, which
  // could overflow. For -7 / 2, q is -3 and the remainder's magnitude 1 equals 2 - 1, so the
  // result is -4; for 5 / 4 it is 1 against 3 and stays 1.
  if (magnitude >= b - magnitude) q += a < 0 ? -1 : 1;
  *out = q;
  return 0;
}

int kestrin_e11_digest_valid(const char *text) {
  if (text == nullptr) return 0;
  // The loop returns at the first character that is not a lowercase hexadecimal digit, the
  // terminating zero included, so a shorter string is not read past its end.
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
  // Link must be within the region, whose far edges are exclusive: with origin 0 and width 100, 99
  // is inside and 100 is not.
  if (o->link_x < o->origin_x || o->link_x >= end_x || o->link_y < o->origin_y || o->link_y >= end_y) return 0;
  if (high < o->origin_x) return 0;
  // The positions that contain Link run from link_x - band_width to link_x; they must overlap the
  // allowed range. With origin 0, width 100000, a band of 81920 and Link at 90000, the range 0 to
  // 18080 meets 8080 to 90000.
  return std::min<int64_t>(high, o->link_x) >= std::max<int64_t>(o->origin_x, int64_t{o->link_x} - c->band_width) ? 1
                                                                                                                  : 0;
}

int32_t kestrin_e11_bootstrap(const kestrin_e11_state *state, const kestrin_e11_observation *o,
                              const char *observation_digest, const kestrin_e11_config *c, uint64_t restarts,
                              kestrin_e11_state *out) {
  int64_t low = 0, high = 0;
  // Reversed bounds are refused before the clamp below, which requires low not to exceed high.
  // Failures return before out is written, and reduce_checked relies on that.
  if (!band_range(*o, *c, low, high) || high < low) return kestrin_e11_overflow;
  const int64_t centred = int64_t{o->link_x} - c->half_band;
  const int64_t position = std::clamp(centred, low, high);
  if (position < std::numeric_limits<int32_t>::min() || position > std::numeric_limits<int32_t>::max() ||
      o->link_x < position || o->link_x > position + c->band_width)
    return kestrin_e11_overflow;
  kestrin_e11_state s = *state;
  s.mode = 1;
  std::memcpy(s.config_digest, c->digest, kestrin_e11_digest_size);
  // The whole field is cleared first, so nothing of an earlier axis name remains behind the new
  // one.
  std::memset(s.axis, 0, sizeof s.axis);
  std::memcpy(s.axis, o->axis, sizeof o->axis);
  s.epoch = o->epoch;
  s.domain = static_cast<int32_t>(o->domain);
  s.restarts = restarts;
  s.position = static_cast<int32_t>(position);
  // The band starts at rest on its centred position, or at the nearest bound, with no motion
  // carried over from before.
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

// The axis, epoch, ordinal, domain, position and Link's last place are kept, because
// reduce_checked needs them to decide whether a later observation may resume the sequence. Only
// the motion is cleared.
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
  // A jump of more than 2048, 8 pixels, in one frame is not treated as walking and starts the
  // glide; a glide under way continues until it clears its own flag.
  if (k.abs(f.d) > 2048 || s.settling == 1) {
    return glide(s, *o, digest, *c, f, k);
  }
  const int64_t acc = c->acceleration, p = s.position, w = s.velocity;
  const bool subpixel = o->subpixel != 0, held = o->held != 0;
  const bool still = k.abs(f.d) <= c->rest_threshold;
  const uint64_t rest = still ? s.rest_frames + 1 : 0;
  if (still && rest == 0) k.overflow = true;
  const bool against = w != 0 && f.smoothed != 0 && sign(w) != sign(f.smoothed);
  // Braking is gentle only while Link moves or on his first still frame, and only without subpixel
  // and with the band not running against him. Otherwise it is twice the acceleration.
  const int64_t decel = (!still || rest == 1) && !subpixel && !against ? acc : 2 * acc;
  const int64_t fast = subpixel ? 2 * acc : acc;
  const uint64_t threshold = subpixel && !held ? 1 : 4;
  const int64_t centred = k.sub(o->link_x, c->half_band);
  int64_t lead = f.lead;
  // On the frame the rest count reaches the threshold, the band aims for its own stopping point if
  // that lies past the centre in Link's last direction. With stop = 1300, centred = 1200 and Link
  // moving right, the lead is 100; with centred = 1400 it is 0 and the band centres on Link.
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
  // The band's speed starts from Link's smoothed velocity, and the distance to the target only
  // corrects it. At rest, or when the centred position lies outside the bounds, that base is
  // dropped so the band does not push on.
  int64_t forward = f.smoothed;
  if (at_rest || (clamped && (centred < f.low || centred > f.high)))
    forward = 0;
  else if (still && rest == 1 && held && subpixel && f.smoothed != 0)
    forward = w;
  const int64_t beyond = k.sub(k.abs(k.sub(target, p)), c->dead_zone);
  if (beyond > 0) {
    // The correction is at most an eighth of the distance beyond the dead zone, and no more than
    // can be braked within it. A distance of 800 allows at most 100 a frame.
    int64_t u = std::min(braking_limit(k, c->max_speed, decel, beyond), beyond / 8);
    if (!at_rest && !subpixel && beyond <= c->lead_limit) u = std::min(u, 2 * acc);
    forward = k.add(forward, sign(k.sub(target, p)) * u);
  }
  int64_t g = std::clamp<int64_t>(forward, -c->max_speed, c->max_speed);
  // Near an unclamped target the band waits for Link instead of moving against his direction.
  if (!clamped && beyond <= c->lead_limit && f.smoothed != 0 && g != 0 && sign(g) != sign(f.smoothed)) g = 0;
  if (g != 0) {
    const int64_t room = g > 0 ? k.sub(f.high, p) : k.sub(p, f.low);
    // The room to the bound is judged with the lower of the two rates, which gives the more
    // cautious speed near the edge of the region.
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
  // Other events are ignored before the sequence is looked at, so they neither advance the ordinal
  // nor desynchronise the state.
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
    // A newer epoch restarts the band from the observation and counts a restart, provided the
    // domain is unchanged. The ordinal is not compared, as it may begin again.
    if (o.epoch > s.epoch) {
      if (!same_domain) return desynced(s, 0);
      if (!usable || s.restarts == most || kestrin_e11_bootstrap(&s, &o, digest, &c, s.restarts + 1, &r.state) != 0)
        return desynced(s, 2);
      return r;
    }
    if (o.ordinal < s.ordinal) return r;
    // The same ordinal with the same digest is a harmless repeat; with another digest two
    // observations claim one place, and the state desynchronises.
    if (o.ordinal == s.ordinal) return digest_equal(digest, s.observation_digest) ? r : desynced(s, 0);
    // Ordinals must follow without a gap: after 41, 42 is a step and 43 desynchronises. The first
    // test keeps the addition from wrapping to 0.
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
    // With a known Link position only a later observation of the same domain resumes. After epoch
    // 3, ordinal 41, ordinal 50 of epoch 3 or any ordinal of epoch 4 will do, but ordinal 41 again
    // will not.
    const bool later = (o.epoch == s.epoch && o.ordinal > s.ordinal) || o.epoch > s.epoch;
    if (!same_domain || !later) return r;
    if (restarts == most) return unchanged(s, kestrin_e11_overflow);
    ++restarts;
  }
  // The code is not needed here: r already holds the old state and a failed bootstrap does not
  // write to it, so the state simply goes on waiting.
  kestrin_e11_bootstrap(&s, &o, digest, &c, restarts, &r.state);
  return r;
}

}  // namespace

kestrin_e11_result kestrin_e11_reduce(const kestrin_e11_state *state, const kestrin_e11_observation *o,
                                      const kestrin_e11_config *c) {
  const kestrin_e11_state &s = *state;
  // The checks run in a fixed order and each has its own code, so the first failure decides what
  // is reported. None of them changes the state.
  if (c == nullptr) return unchanged(s, kestrin_e11_no_config);
  if (!kestrin_e11_config_valid(c)) return unchanged(s, kestrin_e11_bad_config);
  if (!state_well_formed(s)) return unchanged(s, kestrin_e11_bad_state);
  if (!digest_equal(s.config_digest, c->digest)) return unchanged(s, kestrin_e11_foreign_state);
  char digest[kestrin_e11_digest_size];
  if (kestrin_e11_observation_digest(o, digest) != 0) return unchanged(s, kestrin_e11_bad_observation);
  // An empty expected digest means that no comparison is wanted; a given one must be well formed
  // and match the digest just computed.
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
  // The observation must be the one the state last followed, by epoch and ordinal, because the
  // loop counts on from there.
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
    // Copying the writer restores the head's length, so each step writes its tail over the
    // previous one in the same buffer.
    text_writer w = head;
    write_tail(w, o);
    const int length = text_end(w);
    if (length < 0) return 0;
    char digest[kestrin_e11_digest_size];
    kestrin_sha256_rest_hex(&prefix, text + prefix.size, static_cast<size_t>(length) - prefix.size, digest);
    const kestrin_e11_result r = reduce_checked(work, o, *config, digest);
    // The loop works on a copy, so giving up at any step leaves the caller's state as it was.
    if (r.code != kestrin_e11_ok || r.state.mode != 1) return 0;
    // A motionless frame ends the loop only after more than 4 still frames, because
    // kestrin_e11_follow_settling may choose a new lead on the fourth and set the band moving
    // again.
    const bool still =
        r.state.position == work.position && r.state.velocity == 0 && r.state.settling == 0 && r.state.rest_frames > 4;
    work = r.state;
    if (still) break;
  }
  if (work.position == state->position && state->velocity == 0 && state->settling == 0) return 0;
  // The simulated steps must not use up ordinals. With the old digest and ordinal back in place, a
  // repeat of the observation is still recognised and the next real one continues the sequence by
  // one.
  std::memcpy(work.observation_digest, state->observation_digest, kestrin_e11_digest_size);
  work.ordinal = state->ordinal;
  *state = work;
  return 1;
}
