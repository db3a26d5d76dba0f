/*
 * Measures how far the displayed background palettes have faded and fits the tint the game lays
 * over a room, as a colour map from reference palettes to the live ones. ev_track_fade has to run
 * before ev_track_scene_tint, which reads the stored fade and seeks a tint only when it is 0.
 * kestrin_enhanced_scene_tint_frame does the frame's work: it drops stale references, waits out
 * palette effects, chooses a reference, fits the map and leaves the result in the tint state.
 * kestrin_enhanced_scene_tinted applies such a map to other palettes, and the washed-out tests
 * build on the same fade level.
 */
#include "view/view_tint.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/bytes.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "view/view.h"

namespace {

// 8 palettes of 4 colours of 2 bytes: colour i of palette p has index 4p + i and starts at byte
// 2(4p + i).
constexpr size_t block_bytes = 64;
constexpr uint32_t palette_count = 8;
constexpr uint32_t palette_bytes = 8;
constexpr uint32_t colours_per_palette = 4;
constexpr uint16_t white = 0x7FFF;
constexpr int32_t channel_max = 31;
constexpr uint32_t clear_difference = 2;  // channel steps a palette must exceed to differ clearly
constexpr uint32_t tint_tolerance = 4;    // channel steps a fitted palette may miss by
constexpr uint8_t effect_fading = 8;      // the palette-effect byte while the game fades toward its buffer
constexpr uint8_t effect_starting = 255;  // the effect-start byte as an effect begins
constexpr uint32_t min_tinted = 4;        // palettes a tint must fit

struct rgb {
  int32_t c[3];
};

uint16_t colour_at(const uint8_t *block, uint32_t index) {
  // Bit 15 carries no colour and is masked off, so that white always compares equal to 0x7FFF.
  return static_cast<uint16_t>(kestrin::game::le16(block + 2 * index) & white);
}

// Five bits a channel from the low end: 0x03E0 gives 0, 31, 0.
rgb channels(uint16_t colour) { return {{colour & 31, colour >> 5 & 31, colour >> 10 & 31}}; }

uint16_t packed(const rgb &v) { return static_cast<uint16_t>(v.c[0] | v.c[1] << 5 | v.c[2] << 10); }

bool palette_equal(const uint8_t *a, const uint8_t *b, uint32_t palette) {
  // Compares raw bytes, so a difference in bit 15 alone counts here although colour_at hides it.
  return std::memcmp(a + palette * palette_bytes, b + palette * palette_bytes, palette_bytes) == 0;
}

bool palette_all(const uint8_t *block, uint32_t palette, uint16_t colour) {
  for (uint32_t i = 0; i < colours_per_palette; ++i) {
    if (colour_at(block, palette * colours_per_palette + i) != colour) return false;
  }
  return true;
}

// The largest channel difference over colours [first, end) of two blocks.
uint32_t largest_difference(const uint8_t *a, const uint8_t *b, uint32_t first, uint32_t end) {
  uint32_t largest = 0;
  for (uint32_t i = first; i < end; ++i) {
    const rgb x = channels(colour_at(a, i)), y = channels(colour_at(b, i));
    for (int k = 0; k < 3; ++k) largest = std::max(largest, static_cast<uint32_t>(std::abs(x.c[k] - y.c[k])));
  }
  return largest;
}

bool differs_clearly(const uint8_t *a, const uint8_t *b, uint32_t palette) {
  const uint32_t first = palette * colours_per_palette;
  return largest_difference(a, b, first, first + colours_per_palette) > clear_difference;
}

// Every channel above 28 (toward white) or at most 2 (toward black).
bool colour_saturated(const uint8_t *block, uint32_t index, bool toward_white) {
  const rgb v = channels(colour_at(block, index));
  for (int k = 0; k < 3; ++k) {
    if (toward_white ? v.c[k] <= 28 : v.c[k] > 2) return false;
  }
  return true;
}

// The histogram's most frequent difference, searching outward from 0 (the positive side first at each
// distance); 0 with a count of 0 when every channel was saturated.
int32_t most_frequent(const std::array<uint32_t, 63> &bins, uint32_t *best_count) {
  int32_t best = 0;
  *best_count = 0;
  for (int32_t m = 0; m <= channel_max; ++m) {
    for (const int32_t d : {m, -m}) {
      // The strict comparison lets the first difference found keep a tie: with equal counts at 3
      // and -3, the result is 3.
      if (bins[static_cast<size_t>(d + channel_max)] > *best_count) {
        *best_count = bins[static_cast<size_t>(d + channel_max)];
        best = d;
      }
    }
  }
  return best;
}

// The fade is taken as the shift that most channels share. A live channel at 0 or 31 may have been
// clipped and gives no exact shift, so it is only counted as black or white. Live 20 against
// target 15 adds to bin 5 + 31 = 36; as live is 1 to 30 here, the bins used run from 1 to 61.
int32_t histogram_fade(const uint8_t *live, const uint8_t *target) {
  std::array<uint32_t, 63> bins{};  // differences -31..+31
  uint32_t whites = 0, blacks = 0;
  for (uint32_t i = 0; i < palette_count * colours_per_palette; ++i) {
    const rgb l = channels(colour_at(live, i)), t = channels(colour_at(target, i));
    for (int k = 0; k < 3; ++k) {
      if (l.c[k] == channel_max) {
        ++whites;
      } else if (l.c[k] == 0) {
        ++blacks;
      } else {
        ++bins[static_cast<size_t>(l.c[k] - t.c[k] + channel_max)];
      }
    }
  }
  uint32_t count = 0;
  const int32_t best = most_frequent(bins, &count);
  if (count > 0) return best;
  // Reached only when all 96 live channels sit at 0 or 31. With no 0 among them the screen is
  // fully white, with no 31 fully black; a mixture tells nothing and counts as no fade.
  if (blacks == 0) return kestrin_fade_white;
  if (whites == 0) return kestrin_fade_black;
  return 0;
}

// Normal equations of the least-squares fit with the right side beside them: 4 rows of (A | B).
using normal_system = std::array<std::array<double, 7>, 4>;

normal_system normal_equations(const uint8_t *reference, const uint8_t *live, uint8_t palette_set) {
  normal_system s{};
  for (uint32_t p = 0; p < palette_count; ++p) {
    if ((palette_set >> p & 1) == 0) continue;
    for (uint32_t i = p * colours_per_palette; i < (p + 1) * colours_per_palette; ++i) {
      const rgb r = channels(colour_at(reference, i)), l = channels(colour_at(live, i));
      // Each colour is one sample: its reference channels and a constant 1 on the left, its three
      // live channels on the right. The three outputs share the same left side, so one elimination
      // solves them together.
      const double x[4] = {double(r.c[0]), double(r.c[1]), double(r.c[2]), 1.0};
      for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) s[row][col] += x[row] * x[col];
        for (int out = 0; out < 3; ++out) s[row][4 + out] += x[row] * double(l.c[out]);
      }
    }
  }
  // In palettes of pure greys the three reference channels are equal, which makes their rows equal
  // and the system singular. The small addition gives such sets a definite solution, and is too
  // slight to move a well-determined fit noticeably.
  for (int k = 0; k < 3; ++k) s[k][k] += 0.01;  // ridge on the colour channels, not on the constant
  return s;
}

// Gauss-Jordan elimination with partial pivoting; false when a pivot is below 1e-9.
bool eliminate(normal_system &s) {
  for (size_t col = 0; col < 4; ++col) {
    size_t pivot = col;
    for (size_t row = col + 1; row < 4; ++row) {
      if (std::fabs(s[row][col]) > std::fabs(s[pivot][col])) pivot = row;
    }
    if (std::fabs(s[pivot][col]) < 1e-9) return false;
    std::swap(s[col], s[pivot]);
    for (size_t row = 0; row < 4; ++row) {
      if (row == col) continue;
      // The column is cleared in the rows above as well as below, so only the diagonal remains on
      // the left side. It is not scaled to 1: fixed_point_map divides by it.
      const double factor = s[row][col] / s[col][col];
      for (size_t k = 0; k < 7; ++k) s[row][k] -= factor * s[col][k];
    }
  }
  return true;
}

// The solution in fixed point; false for a coefficient beyond +-1e8 (or not a number).
bool fixed_point_map(const normal_system &s, kestrin_enhanced_tint_map *map) {
  kestrin_enhanced_tint_map m{};
  for (size_t out = 0; out < 3; ++out) {
    for (size_t in = 0; in < 4; ++in) {
      // 1024 stands for 1.0, so a coefficient of 0.5 is stored as 512. The constant term is scaled
      // alike, so tinted_colour can add it without a further shift.
      const double v = s[in][4 + out] / s[in][in] * 1024.0;
      // Written as a negated test because comparisons with NaN are false: asking for a value above
      // 1e8 would let NaN through to the integer cast. The bound also keeps the rounded value
      // within int32_t.
      if (!(std::fabs(v) <= 1e8)) return false;
      m.c[out * 4 + in] = static_cast<int32_t>(std::round(v));  // half away from zero
    }
  }
  *map = m;
  return true;
}

uint32_t fit_error(const uint8_t *reference, const uint8_t *live, uint32_t palette,
                   const kestrin_enhanced_tint_map &map) {
  uint32_t largest = 0;
  for (uint32_t i = palette * colours_per_palette; i < (palette + 1) * colours_per_palette; ++i) {
    // The error is measured after tinted_colour has rounded and clamped, as the colour would be
    // shown: a channel mapped to 35 is clamped to 31 and does not miss a live 31.
    const rgb mapped = channels(tinted_colour(&map, colour_at(reference, i)));
    const rgb l = channels(colour_at(live, i));
    for (int k = 0; k < 3; ++k) largest = std::max(largest, static_cast<uint32_t>(std::abs(mapped.c[k] - l.c[k])));
  }
  return largest;
}

void write_colour(uint8_t *block, uint32_t index, uint16_t colour) {
  block[2 * index] = static_cast<uint8_t>(colour);
  block[2 * index + 1] = static_cast<uint8_t>(colour >> 8);
}

kestrin_enhanced_tint_slot *find_slot(kestrin_enhanced_tint_state *state, uint8_t group, uint8_t room,
                                      uint8_t palette_set) {
  for (auto &slot : state->slots) {
    if (slot.in_use && slot.group == group && slot.room == room && slot.palette_set == palette_set) return &slot;
  }
  return nullptr;
}

// The effect begins on a fading effect byte in a transition or at its start; it ends in another room or once
// palettes 2 to 7 are within 2 steps of the game's buffer.
void follow_effect(kestrin_enhanced_tint_state *state, const kestrin_enhanced_tint_inputs &in) {
  const uint32_t here = uint32_t{in.group} << 8 | in.room;
  // While this condition holds, the effect is renewed each frame together with its room; whether
  // it has ended is tested only on frames where it no longer holds.
  if (in.effect == effect_fading && (in.in_transition || in.effect_start == effect_starting)) {
    state->effect_active = 1;
    state->effect_room = here;
  } else if (state->effect_active) {
    // Without the live palettes or the game's buffer the effect cannot count as settled, and only
    // a change of room ends it.
    const bool settled = in.live && in.palette_buffer &&
                         largest_difference(in.live, in.palette_buffer, 2 * colours_per_palette,
                                            palette_count * colours_per_palette) <= clear_difference;
    if (here != state->effect_room || settled) state->effect_active = 0;
  }
}

// Each hash continues from the one before, so the key depends on both palette sets, both blocks
// and the map. It reads the state, which must therefore be filled first. Writing the coefficients
// as little-endian bytes keeps the key independent of the host's byte order.
uint64_t tint_key(const kestrin_enhanced_tint_state &s) {
  const uint8_t sets[2] = {s.fitted, s.differing};
  uint8_t map_bytes[48];
  for (size_t i = 0; i < 12; ++i) kestrin::game::put_le32(map_bytes + 4 * i, static_cast<uint32_t>(s.map.c[i]));
  uint64_t key = kestrin_guest_hash(sets, sizeof sets, kestrin_guest_hash_basis);
  key = kestrin_guest_hash(s.reference, block_bytes, key);
  key = kestrin_guest_hash(s.live, block_bytes, key);
  return kestrin_guest_hash(map_bytes, sizeof map_bytes, key);
}

}  // namespace

int32_t ev_displayed_fade(const uint8_t *live, const uint8_t *target) {
  uint32_t equal = 0, whites = 0, blacks = 0;
  for (uint32_t p = 0; p < palette_count; ++p) {
    // Equality is tested first, so a palette that is meant to be all black or all white does not
    // count as faded.
    if (palette_equal(live, target, p)) {
      ++equal;
      continue;
    }
    whites += palette_all(live, p, white);
    blacks += palette_all(live, p, 0);
  }
  // The remaining palettes must equal their targets: 6 black and 2 equal palettes mean full black,
  // while 6 black and 1 equal with 1 halfway go to the histogram.
  if (blacks >= 6 && blacks + equal == palette_count) return kestrin_fade_black;
  if (whites >= 6 && whites + equal == palette_count) return kestrin_fade_white;
  return histogram_fade(live, target);
}

int32_t kestrin_enhanced_game_fade(kestrin_guest *guest) {
  const uint8_t *live = kestrin_guest_bg_palettes(guest);
  const kestrin_guest_table_set *tables = kestrin_guest_tables(guest);
  const uint8_t *target = tables ? kestrin_guest_ptr(guest, tables->palette_buffer, block_bytes) : nullptr;
  // When either block cannot be read, the screen counts as unfaded.
  return live && target ? ev_displayed_fade(live, target) : 0;
}

int32_t ev_track_fade(kestrin_enhanced_view *view) {
  view->fade = kestrin_enhanced_game_fade(view->guest);
  return view->fade;
}

void ev_track_scene_tint(kestrin_enhanced_view *view) {
  kestrin_enhanced_tint_inputs in{};
  kestrin_enhanced_tint_read_game(view->guest, &in);
  in.frame = view->frame;
  in.epoch = static_cast<uint32_t>(view->observation.epoch);
  in.in_transition = view->observation.in_transition;
  in.fade = view->fade;
  const kestrin_enhanced_entry *own = ev_find_entry(view, in.group, in.room);
  // The room's captured palettes serve as a candidate only under the same palette set; another set
  // has other base colours, and its difference would pass for a tint. Otherwise the candidate
  // stays null and only a kept slot can supply a reference.
  if (own && own->has_picture && own->palette_set == in.palette_set) in.candidate = own->second_palettes;
  kestrin_enhanced_scene_tint_frame(&view->tint, &in);
}

void kestrin_enhanced_view_scene_tint_counts(const kestrin_enhanced_view *view, uint32_t *frames, uint32_t *first,
                                             uint32_t *last) {
  if (frames) *frames = view ? view->tint.tinted_frames : 0;
  if (first) *first = view ? view->tint.first_tinted : 0;
  if (last) *last = view ? view->tint.last_tinted : 0;
}

// Uses the fade stored by the last ev_track_fade but reads the object palettes afresh.
int ev_washed_out(kestrin_enhanced_view *view) {
  return kestrin_enhanced_sprites_washed_out(view->fade, kestrin_guest_obj_palettes(view->guest));
}

int kestrin_enhanced_view_washed_out(kestrin_enhanced_view *view) { return ev_washed_out(view); }

int ev_washed_out_whole(kestrin_enhanced_view *view) {
  return kestrin_enhanced_screen_washed_out(view->fade, kestrin_guest_obj_palettes(view->guest),
                                            kestrin_guest_bg_palettes(view->guest));
}

int kestrin_enhanced_capture_blank(const uint8_t *palettes, const uint8_t *target, int32_t expected_fade,
                                   const uint32_t *pixels, size_t count) {
  // Identical blocks are level 0 without a measurement, because the histogram would read a room
  // whose channels are all 31 as a full fade.
  const int32_t level = std::memcmp(palettes, target, block_bytes) != 0 ? ev_displayed_fade(palettes, target) : 0;
  // A capture more than 2 steps from the expected fade was taken at another point of a fade and is
  // rejected before its pixels are looked at.
  if (std::abs(level - expected_fade) > 2) return 1;
  if (!pixels || count == 0) return 0;
  const size_t same = static_cast<size_t>(std::count(pixels, pixels + count, pixels[0]));
  // Blank means that more than nine tenths of the pixels equal the first one: of 160 x 144 = 23040
  // pixels, at least 20737.
  return same > count * 9 / 10;
}

int kestrin_enhanced_sprites_washed_out(int32_t fade, const uint8_t *object_palettes) {
  // Only a fade of at least 29 or at most -30 goes on to the palette test; without object palettes
  // the answer is 0.
  if (!object_palettes || (fade <= 28 && fade >= -29)) return 0;
  for (uint32_t i = 0; i < palette_count * colours_per_palette; ++i) {
    // Colour 0 of an object palette is never drawn, so its value must not spoil the result.
    const bool transparent = i % colours_per_palette == 0;
    if (!transparent && !colour_saturated(object_palettes, i, fade > 28)) return 0;
  }
  return 1;
}

int kestrin_enhanced_screen_washed_out(int32_t fade, const uint8_t *object_palettes,
                                       const uint8_t *background_palettes) {
  if (!background_palettes || !kestrin_enhanced_sprites_washed_out(fade, object_palettes)) return 0;
  for (uint32_t i = 0; i < palette_count * colours_per_palette; ++i) {
    // Colour 0 of a background palette is drawn, so all 32 colours are tested. The sign of the
    // fade is enough to pick the direction, since the sprite test has already ruled out the middle
    // range.
    if (!colour_saturated(background_palettes, i, fade > 0)) return 0;
  }
  return 1;
}

uint16_t tinted_colour(const kestrin_enhanced_tint_map *map, uint16_t colour) {
  const rgb in = channels(colour & white);
  rgb out{};
  for (size_t k = 0; k < 3; ++k) {
    const int32_t *row = map->c + 4 * k;
    // The sum needs 64 bits: a coefficient may reach 1e8, and times 31 that exceeds int32_t.
    const int64_t v = int64_t{row[0]} * in.c[0] + int64_t{row[1]} * in.c[1] + int64_t{row[2]} * in.c[2] + row[3];
    // Adding 512 before the shift rounds to the nearest step. A row with 1024 on its own channel
    // and 0 elsewhere leaves 20 as (20480 + 512) >> 10 = 20. Sums of 0 or less become 0 before any
    // shift, and large ones stop at 31.
    out.c[k] = v <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(channel_max, (v + 512) >> 10));
  }
  return packed(out);
}

int fit_tint(const uint8_t *reference, const uint8_t *live, uint8_t palette_set, kestrin_enhanced_tint_map *map,
             uint32_t errors[8]) {
  normal_system s = normal_equations(reference, live, palette_set);
  kestrin_enhanced_tint_map m{};
  // On failure neither the caller's map nor its errors have been written.
  if (!eliminate(s) || !fixed_point_map(s, &m)) return 0;
  for (uint32_t p = 0; p < palette_count; ++p) {
    // Palettes outside the set get error 0, so the search for the worst fit in
    // kestrin_enhanced_scene_tint does not pick them.
    errors[p] = (palette_set >> p & 1) ? fit_error(reference, live, p, m) : 0;
  }
  *map = m;
  return 1;
}

int kestrin_enhanced_scene_tint(const uint8_t *reference, const uint8_t *live, uint8_t *fitted, uint8_t *differing,
                                kestrin_enhanced_tint_map *map) {
  uint8_t differ = 0, strong = 0;
  for (uint32_t p = 0; p < palette_count; ++p) {
    if (palette_equal(reference, live, p)) continue;
    differ = static_cast<uint8_t>(differ | 1u << p);
    if (differs_clearly(reference, live, p)) strong = static_cast<uint8_t>(strong | 1u << p);
  }
  if (std::popcount(differ) < static_cast<int>(min_tinted)) return 0;
  // Starts with all differing palettes and drops the worst one after each failed fit, since a
  // single palette the game changed for another reason would bend the map for the rest. With 6
  // differing and one missing by 9, that one goes and the other 5 are fitted again. The search
  // gives up when fewer than 4 remain.
  uint8_t set = differ;
  while (std::popcount(set) >= static_cast<int>(min_tinted)) {
    kestrin_enhanced_tint_map m{};
    uint32_t errors[8];
    // Once no clearly differing palette is left in the set, what remains is within 2 steps a
    // channel and too slight to be called a tint.
    if ((set & strong) == 0 || !fit_tint(reference, live, set, &m, errors)) return 0;
    uint32_t worst = 0;
    for (uint32_t p = 1; p < palette_count; ++p) {
      if (errors[p] > errors[worst]) worst = p;
    }
    // On success fitted is the reduced set, but differing keeps the palettes dropped on the way,
    // so that kestrin_enhanced_scene_tinted handles those too.
    if (errors[worst] <= tint_tolerance) {
      *fitted = set;
      *differing = differ;
      *map = m;
      return 1;
    }
    // The worst error is above 4 here and so belongs to a palette in the set. Each pass therefore
    // removes one, and the loop ends.
    set = static_cast<uint8_t>(set & ~(1u << worst));
  }
  return 0;
}

int kestrin_enhanced_scene_tint_after_fade(const uint8_t *reference, const uint8_t *live, uint8_t fitted) {
  uint32_t clear = 0;
  for (uint32_t p = 0; p < palette_count; ++p) {
    clear += (fitted >> p & 1) && differs_clearly(reference, live, p);
  }
  // At least 4 fitted palettes must differ clearly, where the fit itself asks for only one. This
  // keeps the last faint steps of a fade from passing for a tint.
  return clear > 3;
}

void kestrin_enhanced_scene_tinted(const uint8_t *palettes, const uint8_t *reference, const uint8_t *live,
                                   uint8_t differing, const kestrin_enhanced_tint_map *map, uint8_t *out) {
  // Built in a local block, so out may be the same memory as any of the inputs.
  uint8_t result[block_bytes];
  std::memcpy(result, palettes, block_bytes);
  for (uint32_t p = 0; p < palette_count; ++p) {
    // A palette the tint does not touch, or one that already shows the live colours, stays as it
    // is; mapping the latter would tint it twice.
    if ((differing >> p & 1) == 0 || palette_equal(palettes, live, p)) continue;
    // A palette equal to the reference takes the live bytes themselves and so avoids the error of
    // up to 4 steps, or more for a palette left out of the fit. Only other colours go through the
    // map.
    if (palette_equal(palettes, reference, p)) {
      std::memcpy(result + p * palette_bytes, live + p * palette_bytes, palette_bytes);
      continue;
    }
    for (uint32_t i = p * colours_per_palette; i < (p + 1) * colours_per_palette; ++i) {
      write_colour(result, i, tinted_colour(map, colour_at(palettes, i)));
    }
  }
  std::memcpy(out, result, block_bytes);
}

const uint8_t *kestrin_enhanced_tint_reference(kestrin_enhanced_tint_state *state, uint8_t group, uint8_t room,
                                               uint8_t palette_set, uint32_t frame, const uint8_t *candidate,
                                               const uint8_t *live) {
  for (auto &slot : state->slots) {
    // The unsigned difference stays right when the frame counter wraps around.
    if (slot.in_use && frame - slot.last_used > kestrin_tint_slot_lifetime) slot.in_use = 0;
  }
  kestrin_enhanced_tint_slot *slot = find_slot(state, group, room, palette_set);
  // The candidate may be null, and the caller then finds no tint.
  if (!slot) return candidate;
  // When the candidate, the live palettes and the slot all agree, the tint is gone and the slot
  // has nothing left to add, so it is freed.
  if (candidate && std::memcmp(candidate, live, block_bytes) == 0 &&
      std::memcmp(live, slot->palettes, block_bytes) == 0) {
    slot->in_use = 0;
    return candidate;
  }
  // A kept reference outranks the candidate, so the base of a tint does not shift when the room's
  // captured palettes change. The pointer leads into the slot and holds only until the slot is
  // reused or forgotten.
  return slot->palettes;
}

void kestrin_enhanced_tint_kept(kestrin_enhanced_tint_state *state, uint8_t group, uint8_t room, uint8_t palette_set,
                                uint32_t frame, const uint8_t *reference) {
  if (kestrin_enhanced_tint_slot *slot = find_slot(state, group, room, palette_set)) {
    // Only the time is renewed. The palettes stay those of the first call, and reference is
    // ignored.
    slot->last_used = frame;
    return;
  }
  kestrin_enhanced_tint_slot *taken = nullptr;
  for (auto &slot : state->slots) {
    if (!slot.in_use) {
      taken = &slot;
      break;
    }
    // With no free slot the one unused for longest is replaced: at frame 100, last uses of 40 and
    // 70 give ages 60 and 30, and the first goes. Comparing ages and not frame numbers keeps the
    // order right across a wrap of the counter.
    if (!taken || frame - slot.last_used > frame - taken->last_used) taken = &slot;
  }
  taken->in_use = 1;
  taken->group = group;
  taken->room = room;
  taken->palette_set = palette_set;
  taken->last_used = frame;
  // memmove allows reference to point into the very slot being filled.
  std::memmove(taken->palettes, reference, block_bytes);
}

void kestrin_enhanced_tint_forget(kestrin_enhanced_tint_state *state) {
  for (auto &slot : state->slots) slot = kestrin_enhanced_tint_slot{};
}

void kestrin_enhanced_tint_read_game(kestrin_guest *guest, kestrin_enhanced_tint_inputs *in) {
  const kestrin_guest_table_set *tables = kestrin_guest_tables(guest);
  // Gives -1 for a byte that cannot be read. The group, room and palette set turn that into 0,
  // while the two effect fields receive it unchanged.
  auto byte = [&](uint32_t kestrin_guest_table_set::*field) -> int32_t {
    const uint8_t *p = tables ? kestrin_guest_ptr(guest, tables->*field, 1) : nullptr;
    return p ? *p : -1;
  };
  in->group = static_cast<uint8_t>(std::max(0, byte(&kestrin_guest_table_set::active_group)));
  in->room = static_cast<uint8_t>(std::max(0, byte(&kestrin_guest_table_set::active_room)));
  in->palette_set = static_cast<uint8_t>(std::max(0, byte(&kestrin_guest_table_set::palette_set)));
  in->effect = byte(&kestrin_guest_table_set::palette_effect);
  in->effect_start = byte(&kestrin_guest_table_set::effect_start);
  in->live = kestrin_guest_bg_palettes(guest);
  in->palette_buffer = tables ? kestrin_guest_ptr(guest, tables->palette_buffer, block_bytes) : nullptr;
}

int kestrin_enhanced_scene_tint_frame(kestrin_enhanced_tint_state *state, const kestrin_enhanced_tint_inputs *in) {
  // Cleared first, so each early return below leaves the frame without a tint; the other result
  // fields then still hold the last tinted frame's values.
  state->active = 0;
  // The slots hold the references of the room entered: the epoch grows on a warp or a change of domain, but keeps
  // its value through a scroll crossing, whose room is told by the game's room bytes at its first frame at rest.
  const uint32_t room_key = (uint32_t{in->group} << 8 | in->room) + 1;
  const bool at_rest = in->in_transition == 0;
  // The 1 added to the key keeps it above 0, so a rest_room of 0 can mean that no room has been at
  // rest yet: group 0, room 0 has key 1.
  const bool crossed = at_rest && state->rest_room != 0 && room_key != state->rest_room;
  if (in->epoch != state->epoch || crossed) {
    kestrin_enhanced_tint_forget(state);
    state->epoch = in->epoch;
  }
  // Left alone during a transition, so the first frame at rest still has the old room to compare
  // with.
  if (at_rest) state->rest_room = room_key;
  follow_effect(state, *in);
  // follow_effect runs before this test, so an effect that begins in this very frame already
  // blocks the tint.
  if (in->fade != 0 || in->in_transition || state->effect_active) {
    state->last_disturbed = in->frame;
    return 0;
  }
  if (!in->live) return 0;
  const uint8_t *reference =
      kestrin_enhanced_tint_reference(state, in->group, in->room, in->palette_set, in->frame, in->candidate, in->live);
  if (!reference) return 0;
  uint8_t fitted = 0, differing = 0;
  kestrin_enhanced_tint_map map{};
  if (!kestrin_enhanced_scene_tint(reference, in->live, &fitted, &differing, &map)) return 0;
  // Shortly after a disturbance the palettes may still be settling, so a weak tint is refused and
  // its reference is not kept. Once the settling frames are over, the same fit is accepted.
  if (in->frame - state->last_disturbed <= kestrin_tint_settle_frames &&
      !kestrin_enhanced_scene_tint_after_fade(reference, in->live, fitted)) {
    return 0;
  }
  // The reference may point into a slot, so it is copied into the state before
  // kestrin_enhanced_tint_kept touches the slots.
  std::memmove(state->reference, reference, block_bytes);
  std::memcpy(state->live, in->live, block_bytes);
  kestrin_enhanced_tint_kept(state, in->group, in->room, in->palette_set, in->frame, state->reference);
  state->active = 1;
  state->fitted = fitted;
  state->differing = differing;
  state->map = map;
  // Computed last, because tint_key reads the reference, live block, sets and map from the state.
  state->key = tint_key(*state);
  if (state->tinted_frames == 0) state->first_tinted = in->frame;
  ++state->tinted_frames;
  state->last_tinted = in->frame;
  return 1;
}
