// The camera: the view's record around the two axis states (horizontal and vertical), its profile and band,
// its step from an observation to a world position (with the limits, the shown size, the fraction carried in
// large rooms and the walk phase's holds), and the states and shown offsets a savestate takes and restores.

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
using kestrin::world::profile_rows;
using kestrin::world::row_v5;
using kestrin::world::state_well_formed;
using kestrin::world::stopping_distance;

// ---- The camera.

namespace {

// The two extremes mean "no limit on this side". none_low also serves in a shown offset's last
// field, where it means that no drawn coordinate is known yet.
constexpr int32_t none_low = std::numeric_limits<int32_t>::min();
constexpr int32_t none_high = std::numeric_limits<int32_t>::max();
constexpr kestrin_enhanced_camera_limits no_limits{none_low, none_high, none_low, none_high};

}  // namespace

// Everything one view carries from frame to frame. Positions, velocities and fractions are in
// 1/256 pixel; band sizes, shown offsets and limits are in whole pixels. The guest pointer is only
// kept, not owned.
struct kestrin_enhanced_camera {
  kestrin_guest *guest;
  uint32_t profile;
  kestrin_e11_config profile_config;  // band 256
  kestrin_e11_config band_config;     // the band's own width
  int32_t band_width, band_height;
  uint32_t wide;
  uint32_t shown_height;
  // Set when states are put back, so that the next step takes over the width class it finds
  // instead of treating it as a change and starting both axes fresh.
  uint32_t recheck_wide;
  kestrin_e11_state horizontal, vertical;
  int32_t vertical_tracking;
  kestrin_enhanced_observer observer;
  char axis_names[2][96];
  kestrin_enhanced_shown_offset offsets[2];  // horizontal, vertical
  // Frames that a lone one-pixel correction has been held back, horizontal then vertical.
  int32_t hold[2];
  int32_t exact, prev_exact;
  // Good for one step only: each step puts no_limits back, so a caller has to set them again
  // before every step they should act on.
  kestrin_enhanced_camera_limits limits;
  int32_t fraction_x, fraction_y;
  int32_t fraction_carried, prev_not_at_rest;
  // What is left of a jump in the large-room fraction, fading to 0 over the following frames.
  int32_t remainder_x, remainder_y;
  int32_t horizontal_restarted, vertical_restarted;
  // Set after more than 7 unseen frames; the next small-room step then settles the axes at once,
  // under v5 only, and clears it.
  int32_t unseen;
};

namespace {

bool is_v5(const kestrin_enhanced_camera &c) { return c.profile == kestrin_camera_profile_v5; }
// Mode 1 is the state in which the model follows Link; in other modes the position is not used for
// drawing.
bool synced(const kestrin_e11_state &s) { return s.mode == 1; }

// Both axes start again: fresh states, no shown offsets, no fractions carried.
void restart_axes(kestrin_enhanced_camera &c) {
  kestrin_e11_state_fresh(&c.profile_config, &c.horizontal);
  kestrin_e11_state_fresh(&c.profile_config, &c.vertical);
  c.vertical_tracking = 0;
  // With valid at 0, the next shown_correction takes a new offset from the model's position
  // instead of correcting an old one.
  c.offsets[0] = c.offsets[1] = kestrin_enhanced_shown_offset{0, 0, 0, 0, 0, none_low};
  c.remainder_x = c.remainder_y = 0;
  c.fraction_carried = 0;
  c.unseen = 0;
}

// Has to run after each change of profile or band width, since both configurations derive from
// them. The callers restart the axes afterwards, as the old states belong to the old
// configuration.
void build_configs(kestrin_enhanced_camera &c) {
  kestrin_e11_config_make(c.profile, 256, &c.profile_config);
  kestrin_e11_config_make(c.profile, c.band_width, &c.band_config);
}

// Division in C++ rounds toward zero, which would shift negative coordinates by one: -300 / 256
// gives -1 there, but -2 here. b must not be 0.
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
  // config is one of the camera's own two configurations, so it stays valid only as long as the
  // camera does.
  const kestrin_e11_config *config;
  int32_t s, l, h, v;
};

// Besides working out the sizes, this updates wide and shown_height and may start both axes fresh,
// so it runs once per step, before either kind of room is handled. For a 320 x 180 band, a shown
// width of 256 gives h 32, v 26 and height 128; a shown width of 320 gives h 0, v 0 and height
// 180.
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
  // Crossing between narrow and wide switches the configuration, and a state built under one must
  // not be stepped with the other.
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
  // Directions 1 and 3 scroll sideways, 0 and 2 up or down; only the axis being scrolled gets the
  // transition formula.
  const bool across = o.in_transition && (o.direction == 1 || o.direction == 3);
  const bool down = o.in_transition && (o.direction == 0 || o.direction == 2);
  // A large room is 240 x 176 and the game's screen 160 x 128, so the scroll travels 80 across and
  // 48 down. The band's shorter travel is scaled to fit: with b 200, a scroll of 40 into the room
  // puts the band 20 in, and a scroll of 80 puts it 40 in, flush with the far edge. A band at
  // least as wide as the room is centred on it instead.
  int64_t bx = 0, by = 0;
  if (b >= 240)
    bx = rx - (b - 240) / 2 + (across ? (sx - hx) * 240 / 160 : 0);
  else
    bx = across ? rx + (hx - rx) * (240 - b) / 80 + (sx - hx) * b / 160 : rx + (sx - rx) * (240 - b) / 80;
  if (s > 256) {
    by = ry - (hb - 176) / 2 + (down ? (sy - hy) * 176 / 128 : 0);
  } else if (hb > 128) {
    by = down ? ry + (hy - ry) * (176 - hb) / 48 + hb * (sy - hy) / 128 : ry + (sy - ry) * (176 - hb) / 48;
    // sizes_of may have set 128 here, but this band moves through the room's height and shows all
    // of its own.
    c.shown_height = static_cast<uint32_t>(hb);
  } else {
    by = sy - (hb - 128) / 2;
  }
  // The whole-pixel edge above drops what the scaled division leaves over; fx and fy recover it in
  // 1/256 pixel. With b 200 and a scroll of 41 into the room, the edge is 20 and fx is 41 * 256 *
  // 40 / 80 - 20 * 256 = 128, half a pixel.
  int32_t fx = 0, fy = 0;
  if (c.exact && !o.not_at_rest && o.domain == 2) {
    const int64_t prev_x = o.link_x - o.link_dx, prev_y = o.link_y - o.link_dy;
    // Link's own fraction counts only while the scroll moves with him, which shows in his previous
    // position lying exactly 80 pixels (64 vertically) from the scroll. Elsewhere the scroll
    // stands still and his fraction would make the picture shake.
    const int64_t fxp = prev_x - sx == 80 && o.camera_x < 80 ? o.prev_frac_x : 0;
    const int64_t fyp = prev_y - sy == 64 && o.camera_y < 48 ? o.prev_frac_y : 0;
    if (b < 240) fx = clamp32(((sx - rx) * 256 + fxp) * (240 - b) / 80 - ((sx - rx) * (240 - b) / 80) * 256);
    if (s <= 256)
      fy = hb > 128 ? clamp32(((sy - ry) * 256 + fyp) * (176 - hb) / 48 - ((176 - hb) * (sy - ry) / 48) * 256)
                    : static_cast<int32_t>(fyp);
  }
  // When rest begins or ends, the fraction can jump. The difference goes into the remainder, so
  // the sum goes on from the old value and fades: from 128 to a new 0 it shows 112, 96 and so on,
  // reaching 0 in the eighth frame.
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
  // The model did not run here, so its old offsets say nothing about where the band now stands;
  // back in a small room they are taken anew.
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

// Pixels to 1/256 pixel: 10 pixels with fraction 128 give 2688 with exact positions on and 2560
// with them off.
int32_t world_fixed(int32_t pixels, int32_t fraction, int32_t exact) {
  return clamp32(int64_t{pixels} * 256 + (exact ? fraction : 0));
}

// The model follows its x axis only, so the vertical axis is handed over with x and y swapped:
// Link's y goes into link_x, and the room's top and height into origin_x and width.
kestrin_e11_observation vertical_observation(const kestrin_enhanced_camera &c, uint32_t frame,
                                             const kestrin_enhanced_observation &o, const step_sizes &z) {
  kestrin_e11_observation m = model_observation(frame, o, c.axis_names[1]);
  m.link_x = world_fixed(o.link_y, o.frac_y, c.exact);
  m.link_y = world_fixed(o.link_x, o.frac_x, c.exact);
  int64_t top = o.bounds_y, bottom = int64_t{o.bounds_y} + o.bounds_height;
  const int64_t l = z.l;
  // With neighbour rooms to show, a view taller than 128 may reach past the room equally on both
  // sides. At height 180 the overhang is 26, so the range runs from 26 above the room to 154 below
  // its top.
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
  // The model's band is as long as the shown width, while only l of it is seen vertically. Padding
  // the bounds by half the difference at each end makes up for that: with s 256, l 128 and a room
  // from 0 to 128, they become -64 to 192, which the band fills exactly. place_y takes the same
  // half back out.
  m.origin_x = clamp32((top - (z.s - l) / 2) * 256);
  m.width = (bottom - top + z.s - l) * 256;
  m.origin_y = clamp32(int64_t{o.bounds_x} * 256);
  m.height = int64_t{o.bounds_width} * 256;
  const bool open = o.domain == 0 || o.domain == 1 || o.domain == 3;
  m.availability = o.small_rooms && open && o.wide && !o.link_assumed ? 0 : 2;
  if (is_v5(c)) {
    m.subpixel = c.exact ? 1 : 0;
    // For this axis, button bits 6 and up count as held; the horizontal axis looks at bits 4 and
    // 5.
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
  // Works on the range of the band's left edge, from the origin to last. For a 256-pixel band in a
  // 512-pixel room, with Link at 300, limits of 50 and 200 and f 0, the centred edge is 172 and
  // the range becomes 50 to 200, so the width becomes 150 + 256 = 406 pixels. A limit that would
  // keep the band from centring on Link gives way to the centred position.
  if (lo == none_low && hi == none_high) return;
  const int64_t o = m.origin_x, w = m.width, k = m.link_x, c = k - cfg.half_band;
  const int64_t last = o + w - cfg.band_width;
  int64_t low = lo == none_low ? o : std::min(c, (int64_t{lo} + f) * 256);
  int64_t high = hi == none_high ? last : std::max(c, (int64_t{hi} + f) * 256);
  // A band already under way keeps its present position and its stopping point inside the range;
  // otherwise a new limit would make it jump or break off its braking.
  if (synced(s) && s.epoch == m.epoch) {
    const int64_t p = s.position, stop = p + stopping_of(s, cfg);
    low = std::min({low, p, stop});
    high = std::max({high, p, stop});
  }
  low = std::min(low, k - 8192);
  high = std::max(high, k - cfg.band_width + 8192);
  const int64_t first = std::max(o, low), final = std::min(last, high);
  // An empty range, or one whose start does not fit in 32 bits, leaves the observation's bounds as
  // they were.
  if (first <= final && first >= std::numeric_limits<int32_t>::min() && first <= std::numeric_limits<int32_t>::max()) {
    m.origin_x = static_cast<int32_t>(first);
    m.width = final - first + cfg.band_width;
  }
}

// Steps one axis; answers the new value of its restarted flag.
int32_t step_axis(kestrin_e11_state &state, const kestrin_e11_observation &m, const kestrin_e11_config &cfg,
                  int32_t restarted) {
  // The flag goes up when the axis gains sync, restarts or changes epoch, and keeps its value only
  // while the state counts rest frames. kestrin_enhanced_camera_unseen reads it to tell a fresh
  // start from settled movement.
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
  // Holds only when the state has just taken this very observation, so this comes after step_axis
  // and before shown_correction, which then works from the offset set here.
  if (!synced(state) || state.epoch != m.epoch || state.ordinal != m.ordinal) return;
  if (!kestrin_enhanced_camera_settle(&state, &m, &cfg)) return;
  r.valid = 1;
  r.last = drawn;
  // Rounds the resting position in the direction of movement: position 2600 with Link drawn at 50
  // and moving forward rounds to 11, giving offset 39; standing still it rounds to 10, giving
  // offset 40.
  r.offset = drawn - kestrin_enhanced_rest_whole(state.position, sign32(moved));
  r.direction = 0;
  r.epoch = state.epoch;
  r.restarts = state.restarts;
}

// The whole-pixel correction of one axis's shown offset for Link drawn at d.
int32_t shown_correction(const kestrin_enhanced_camera &c, kestrin_enhanced_shown_offset &r, const kestrin_e11_state &a,
                         const kestrin_e11_observation &m, const kestrin_e11_config &cfg, int32_t d) {
  // The band is drawn at d minus the offset, and the offset changes only by the whole pixels
  // answered here. That keeps Link steady on screen while the model's position moves by fractions.
  // The caller adds the correction, since it may first hold it back.
  const int64_t e = int64_t{d} * 256 - a.position;
  bool moved = false, big = false;
  // A first frame, new epoch or restart takes the nearest whole offset: position 2600 and d 50
  // give e 10200 and offset 40, leaving q at -40 and no correction.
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
  // Tests whether the band would still lie inside the model's bounds after a correction of k
  // pixels.
  const auto fits = [&](int64_t k) {
    const int64_t implied = a.position + q - k * 256;
    return implied >= low && implied <= high;
  };
  const int64_t qs = q < 0 ? -1 : 1;
  int64_t wanted = 0;
  // Under v5 a small lag is tolerated, so the picture does not tremble. The correction starts at 2
  // pixels of lag while Link moves and 3 while he stands, and leaves 1 or 2 of them: q 600 while
  // moving gives 1, q 800 at rest also gives 1. It goes only the way Link last moved. If the lag
  // would show the band outside its bounds, the full correction stays.
  if ((r.direction == 0 || sign32(q) == -r.direction) && std::abs(q) >= (moved ? 512 : 768))
    wanted = (q - qs * (moved ? 256 : 512)) / 256;
  if (fits(wanted)) correction = wanted;
  // A catch-up of 3 or 4 pixels is cut to 2, with the rest left for later frames, unless Link
  // himself jumped by more than 2.
  if (synced(a) && !big && (std::abs(correction) == 3 || std::abs(correction) == 4) && fits(2 * sign32(correction)))
    correction = 2 * sign32(correction);
  return clamp32(correction);
}

// Exact positions switched under v5: the stored Link coordinate moves by his fraction so the band stays put.
void exact_switched(kestrin_enhanced_camera &c, const kestrin_enhanced_observation &o) {
  // Observations gain or lose Link's fraction at the switch. Without the same change in the stored
  // coordinate, the next step would read it as movement. Switching on also moves the position to
  // the edge last drawn: last 50 and offset 40 give 2560.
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

// The part of the model's position that the whole-pixel edge leaves out: position 2600, drawn 50
// and offset 40 give 40. When the two are a whole pixel or more apart, as while a lag is
// tolerated, it answers 0.
int32_t fraction_of(int32_t position, int32_t drawn, int32_t offset) {
  const int64_t f = int64_t{position} - (int64_t{drawn} - offset) * 256;
  return f >= -255 && f <= 255 ? static_cast<int32_t>(f) : 0;
}

// Steps the vertical axis, then the horizontal one, and applies the corrections only once both are
// known, because the walk phase's hold compares them. Answers 1 when the horizontal model follows;
// on 0, y is still written but x is left untouched.
int small_room_step(kestrin_enhanced_camera &c, uint32_t frame, const kestrin_enhanced_observation &o,
                    const step_sizes &z, int32_t *x, int32_t *y) {
  const kestrin_e11_config &cfg = *z.config;
  c.remainder_x = c.remainder_y = 0;
  c.fraction_carried = 0;
  // Has to come before the axes are stepped, so that stored and observed Link coordinates agree
  // about the fraction.
  exact_switched(c, o);

  kestrin_e11_observation vm = vertical_observation(c, frame, o, z);
  drop_stale(c.vertical, vm, cfg);
  // The limits are in view coordinates; the last argument undoes the shift place_y applies and
  // brings them onto the model's axis.
  if (is_v5(c)) limit_bounds(vm, c.vertical, cfg, c.limits.y_min, c.limits.y_max, z.v - (z.s - z.l) / 2);
  c.vertical_restarted = step_axis(c.vertical, vm, cfg, c.vertical_restarted);
  const int32_t dy0 = o.link_y + o.phase_dy - o.link_dy;
  if (is_v5(c) && c.unseen) settle_unseen(c.vertical, c.offsets[1], vm, cfg, dy0, o.link_dy);
  c.vertical_tracking = synced(c.vertical) ? 1 : 0;
  int32_t cv = 0;
  if (!synced(c.vertical)) {
    c.offsets[1].valid = 0;
  } else {
    // The release goes into the offset before the correction is measured, so it is not corrected a
    // second time.
    if (c.offsets[1].valid) c.offsets[1].offset -= o.phase_release;
    cv = shown_correction(c, c.offsets[1], c.vertical, vm, cfg, dy0);
  }

  kestrin_e11_observation hm = horizontal_observation(c, frame, o);
  drop_stale(c.horizontal, hm, cfg);
  if (is_v5(c)) limit_bounds(hm, c.horizontal, cfg, c.limits.x_min, c.limits.x_max, z.h);
  // Both axes have used the limits by now; clearing them earlier would leave the horizontal one
  // unlimited.
  c.limits = no_limits;
  c.horizontal_restarted = step_axis(c.horizontal, hm, cfg, c.horizontal_restarted);
  const int32_t dx0 = o.link_x - o.link_dx;
  if (is_v5(c) && c.unseen) settle_unseen(c.horizontal, c.offsets[0], hm, cfg, dx0, o.link_dx);
  c.unseen = 0;

  // The vertical edge: from the model while it follows, else the game's own scroll.
  const auto place_y = [&]() {
    // Adds cv to the offset, so it must run exactly once per step, and only after the hold below
    // has had its chance to set cv to 0.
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
    // A held correction is not lost: the offset stays as it was, so the next frame measures the
    // same lag again. After two held frames the third lets it through and resets the counter.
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

// Answers null when memory runs out. A null guest is accepted here and simply passes a null
// profile on to the lookups. The caller ends the camera with kestrin_enhanced_camera_stop.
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
  c->observer.map_height = kestrin_compat_map_height(profile);
  c->observer.band_width = 256;
  return c;
}

void kestrin_enhanced_camera_stop(kestrin_enhanced_camera *camera) { delete camera; }

// An unknown profile number falls back to v1. Even setting the same profile again restarts both
// axes.
int kestrin_enhanced_camera_set_profile(kestrin_enhanced_camera *c, uint32_t profile) {
  c->profile = profile == kestrin_camera_profile_v5 || profile == kestrin_camera_profile_v4 ? profile
                                                                                            : kestrin_camera_profile_v1;
  build_configs(*c);
  restart_axes(*c);
  return 0;
}

uint32_t kestrin_enhanced_camera_profile(const kestrin_enhanced_camera *c) { return c->profile; }
const char *kestrin_enhanced_camera_axis_name(const kestrin_enhanced_camera *c, uint32_t axis) {
  return c->axis_names[axis == 0 ? 0 : 1];
}

// This is the configuration for width 256, even while steps run with the band's own.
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

// Only notes the wish; the states are converted by exact_switched at the next small-room step.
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

// Reports what the last step decided; before the first step the height is 128 and the width 256.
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

// Under v5, an axis that was settling, or still moving after a restart, loses its sync here rather
// than carrying on from a movement nobody saw.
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

// Stops at 8, the first count that kestrin_enhanced_camera_unseen takes as long enough, so the
// count cannot overflow however long the fade lasts.
int32_t kestrin_enhanced_faded_run(int32_t count, int32_t faded, int32_t held) {
  if (!faded || held) return 0;
  return std::min(count + 1, 8);
}

const kestrin_e11_state *kestrin_enhanced_camera_state(const kestrin_enhanced_camera *c) { return &c->horizontal; }

const kestrin_e11_state *kestrin_enhanced_camera_state_vertical(const kestrin_enhanced_camera *c) {
  return &c->vertical;
}

// Without a horizontal state nothing changes at all. A missing, malformed or differently
// configured state starts that axis fresh, independently of the other one.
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
  // Because this drops the shown offsets, kestrin_enhanced_camera_set_shown_offsets has to be
  // called after this method, not before.
  c->offsets[0].valid = c->offsets[1].valid = 0;
  // Nothing of the frames before the states were put back stays: the walk phase's held corrections, the axes'
  // restarted marks, the fraction carried in large rooms and its remainder, the limits of the last step.
  c->hold[0] = c->hold[1] = 0;
  c->horizontal_restarted = c->vertical_restarted = 0;
  c->fraction_x = c->fraction_y = 0;
  c->fraction_carried = c->prev_not_at_rest = 0;
  c->remainder_x = c->remainder_y = 0;
  c->limits = no_limits;
  // Comes after the states are taken, so the observer gets the epoch actually in use, even when
  // the given state was refused.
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

// The test of kestrin_enhanced_camera_unseen for a state held outside a camera, with moving
// standing in for the restarted flag.
int kestrin_enhanced_camera_unseen_ends(const kestrin_e11_state *state, const char *profile_name, int moving) {
  if (state == nullptr || profile_name == nullptr || std::strcmp(profile_name, profile_rows[row_v5].name) != 0)
    return 0;
  return synced(*state) && (state->settling || (moving && state->velocity != 0)) ? 1 : 0;
}

// Rounds up for forward movement, down for backward and to the nearest at rest: 2600 gives 11, 10
// and 10. An exact half at rest rounds up.
int32_t kestrin_enhanced_rest_whole(int32_t position, int32_t direction) {
  if (direction > 0) return -floor_div(-int64_t{position}, 256);
  if (direction < 0) return floor_div(position, 256);
  return floor_div(int64_t{position} + 128, 256);
}
