/*
 * Plays a room's tile animation on the view's side while the game scrolls the screen, and builds
 * the VRAM copy, animated mask and tile hash shown meanwhile. Each composition enters at
 * ev_scroll_animation, which reads the game's state into a scroll_frame, lets follow_mode decide
 * whether an animation runs, and has step advance it. The clock functions estimate the scroll's
 * length and tell step how many frames are left. Two bitmaps, written and game_written, settle for
 * each tile whether the animation's or the game's image shows. The state lives in view->scroll,
 * and its counters add up across scrolls.
 */
#include "view/view_scroll.h"

#include <algorithm>
#include <cstring>

#include "guest/guest.h"
#include "guest/guest_transaction.h"
#include "guest/profile.h"
#include "view/view.h"
#include "view/view_map.h"

namespace {

constexpr int32_t fast_step = 8;  // pixels a frame: class 1 from here up

uint32_t speed_class_of(int8_t step) {
  // Widened before the sign is turned, so a step of -128 gives 128 rather than overflowing int8_t.
  // A step of 0 falls in class 2.
  const int32_t magnitude = step < 0 ? -int32_t{step} : int32_t{step};
  return magnitude < fast_step ? 2u : 1u;
}

// The animation planned again for the expected end: from the begin with the policy, else from the counter's
// start, the frames before it having run nothing.
void plan(const kestrin_scroll_clock &clock, kestrin_scroll_animation *animation) {
  // With a scroll that started at frame 3 and is expected to end at 25, the policy plans 25 frames
  // and the other case 22. The subtraction cannot wrap: expected is set from start_frame plus at
  // least 1 before this runs.
  const uint32_t frames = clock.policy ? clock.expected : clock.expected - clock.start_frame;
  kestrin_scroll_animation_plan(animation, frames);
}

constexpr uint32_t tile_bytes = 16;
constexpr uint32_t bank_tiles = 384;
// Tiles are numbered 0 to 767 through both banks: n / bank_tiles is the bank and n % bank_tiles
// the tile in it. A bitmap of them takes 96 bytes.
constexpr uint32_t tile_count = 768;
constexpr uint32_t bank_tile_bytes = 6144;
constexpr uint8_t normal_play_bit = 0x01;
// Drops the top bit before the mode is compared. Both modes below have bit 0 clear, so neither can
// be taken for normal play.
constexpr uint8_t mode_bits = 0x7F;
constexpr uint8_t mode_screen_scroll = 8;
constexpr uint8_t mode_settling = 4;
constexpr uint8_t scrolling_state = 5;  // the transition state while the screen scrolls

bool bit(const uint8_t *bitmap, uint32_t n) { return (bitmap[n / 8] >> (n % 8)) & 1u; }
void set_bit(uint8_t *bitmap, uint32_t n) { bitmap[n / 8] = static_cast<uint8_t>(bitmap[n / 8] | (1u << (n % 8))); }

// Wraps n into one bank, so the caller must pass the data of bank n / bank_tiles.
const uint8_t *tile_of(const uint8_t *bank_data, uint32_t n) { return bank_data + (n % bank_tiles) * tile_bytes; }

// What the frame step reads of the game.
struct scroll_frame {
  const kestrin_guest_table_set *tables;
  const uint8_t *banks[2];  // the live banks, 8192 bytes each
  kestrin_animation live;
  uint8_t group, index, mode;
};

uint8_t read_or(const kestrin_enhanced_view *view, uint32_t address, uint8_t absent) {
  return kestrin_guest_read8_or(view->guest, address, absent);
}

bool read_frame(const kestrin_enhanced_view *view, scroll_frame &f) {
  if (!view->rom || !view->guest) return false;
  f.tables = kestrin_guest_tables(view->guest);
  f.banks[0] = kestrin_guest_vram(view->guest, 0);
  f.banks[1] = kestrin_guest_vram(view->guest, 1);
  // follow_mode and step use these pointers unchecked, so a frame lacking one of them ends here,
  // with the scroll record as it was apart from active.
  if (!f.tables || !f.banks[0] || !f.banks[1]) return false;
  f.group = read_or(view, f.tables->captured_variables[1], 0);
  // 0xFF as the fallback is the index follow_mode refuses, so an unreadable index never begins an
  // animation.
  f.index = read_or(view, f.tables->animation_index, 0xFF);
  kestrin_animation_read(view->guest, &f.live);
  f.mode = read_or(view, f.tables->scroll_mode, 0);
  return true;
}

// The end of a scroll animation: its counts, and each planned stream's speed into the histogram.
void finish(kestrin_enhanced_view_scroll &s) {
  kestrin_enhanced_scroll_counters &c = s.counters;
  ++c.ended;
  s.running = 0;
  // gap and tiles_off are the values the last step and the hand-back left. tiles_off is still 0
  // when the scroll stopped before the clock saw its end.
  if (s.gap != 0) ++c.gaps;
  c.largest_gap = std::max(c.largest_gap, s.gap);
  c.tiles_off += s.tiles_off;
  if (s.clock.ended) {
    ++c.ends_seen;
    if (s.clock.ended != s.clock.expected) ++c.missed;
  }
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t planned = s.animation.planned[k], short_frames = s.animation.short_frames[k];
    if (planned == 0) continue;
    ++c.streams;
    // 30 planned frames against 20 short ones count at 150. The product is taken in 64 bits, and
    // no short frames at all counts as the last percentage, where larger results are gathered too.
    const uint64_t percent = short_frames ? uint64_t{planned} * 100 / short_frames : kestrin_scroll_percent_most;
    ++c.histogram[std::min<uint64_t>(percent, kestrin_scroll_percent_most)];
  }
}

// A step that failed ends the animation at once, its clock's end forgotten.
void abandon(kestrin_enhanced_view_scroll &s) {
  ++s.counters.ended;
  // finish is not called on this path, so neither an end nor the streams are counted. seen stays
  // set, which keeps follow_mode from beginning again before normal play returns.
  s.clock.ended = 0;
  s.running = 0;
  if (s.gap != 0) ++s.counters.gaps;
  s.counters.largest_gap = std::max(s.counters.largest_gap, s.gap);
  s.counters.tiles_off += s.tiles_off;
}

void begin(kestrin_enhanced_view *view, const scroll_frame &f) {
  kestrin_enhanced_view_scroll &s = view->scroll;
  // Directions 1 and 3 are the horizontal ones, and they choose the longer first estimate in the
  // clock.
  const uint32_t direction = view->observation.direction & 3;
  const uint32_t policy = kestrin_guest_has_transition_policy(view->guest) ? 1 : 0;
  ev_scroll_clock_begin(&s.clock, &s.animation, &f.live, policy, direction == 1 || direction == 3 ? 1 : 0, f.tables,
                        view->rom.get(), view->rom_size);
  std::memset(s.written, 0, sizeof s.written);
  std::memset(s.game_written, 0, sizeof s.game_written);
  // Only the 6144 bytes of tile data are kept, not the maps: this is what
  // ev_scroll_note_game_writes compares against to find the game's own writes.
  std::memcpy(s.vram_at_start[0], f.banks[0], bank_tile_bytes);
  std::memcpy(s.vram_at_start[1], f.banks[1], bank_tile_bytes);
  // Captures patched at an earlier generation no longer match and are drawn again.
  ++s.generation;
  s.running = 1;
  s.changed = 0;
  s.gap = 0;
  s.tiles_off = 0;
}

// Steps 1-3: whether the scroll animation steps in this frame (begun here when a screen scroll starts).
bool follow_mode(kestrin_enhanced_view *view, const scroll_frame &f) {
  kestrin_enhanced_view_scroll &s = view->scroll;
  const kestrin_enhanced_observation &o = view->observation;
  const uint8_t mode = f.mode & mode_bits;
  if (f.mode & normal_play_bit) {
    if (s.running) finish(s);
    // Cleared in normal play, so that the next stretch out of it is judged afresh.
    s.seen = 0;
    // Noted only at rest in play. The pair then stands for the last settled frame, and a scroll
    // animates only if it still matches when the scroll begins.
    if (o.playing && !o.not_at_rest) {
      s.noted_group = f.group;
      s.noted_index = f.index;
      s.noted = 1;
    }
    return false;
  }
  // The stretch was already judged: a running animation goes on while the mode stays 8, and once
  // it has finished nothing restarts it before normal play.
  if (s.seen) {
    if (s.running && mode == mode_screen_scroll) return true;
    if (s.running) finish(s);
    return false;
  }
  if (mode == mode_settling) {
    // During a transition the settling mode leaves the stretch unjudged, so a screen scroll that
    // follows can still begin. Outside one the stretch is given up.
    if (!o.in_transition) s.seen = 1;
    return false;
  }
  // Set before the tests below, so a refused scroll is counted once and not on each of its frames.
  s.seen = 1;
  if (mode != mode_screen_scroll || !o.in_transition) return false;
  const bool same = s.noted && s.noted_group == f.group && s.noted_index == f.index && f.index != 0xFF;
  if (!same || !o.playing || !ev_on_map(view) || o.large_rooms || o.follows_scroll) {
    ++s.counters.without_animation;
    return false;
  }
  begin(view, f);
  return true;
}

// The tiles the animation wrote, not queued in the game's own queue, not written by the game, whose live content
// differs from the animation's.
uint32_t ev_scroll_tiles_off(kestrin_enhanced_view *view, const scroll_frame &f) {
  kestrin_enhanced_view_scroll &s = view->scroll;
  uint8_t queued[kestrin_animation_bitmap_size] = {};
  kestrin_animation_queued_tiles(&s.animation.start, f.tables, view->rom.get(), view->rom_size, queued);
  uint32_t off = 0;
  for (uint32_t n = 0; n < tile_count; ++n) {
    // Runs before this frame's game writes are noted, so game_written holds those up to the frame
    // before.
    if (!bit(s.written, n) || bit(queued, n) || bit(s.game_written, n)) continue;
    const uint32_t b = n / bank_tiles;
    if (std::memcmp(tile_of(f.banks[b], n), tile_of(s.tiles[b], n), tile_bytes) != 0) ++off;
  }
  return off;
}

// Step 6: from the clock's end on the view shows the game's own tiles.
void hand_back(kestrin_enhanced_view *view, const scroll_frame &f) {
  kestrin_enhanced_view_scroll &s = view->scroll;
  // Counted first, because the count reads the written bitmap that the next line clears.
  s.tiles_off = ev_scroll_tiles_off(view, f);
  std::memset(s.written, 0, sizeof s.written);
  s.changed = 0;
  ++s.generation;
}

// Step 7: tiles the game changed since the scroll began are the game's from then on.
void ev_scroll_note_game_writes(kestrin_enhanced_view_scroll &s, const scroll_frame &f) {
  for (uint32_t n = 0; n < tile_count; ++n) {
    // A tile once marked stays the game's even if its old content returns, and it is counted as
    // overwritten at most once.
    if (bit(s.game_written, n)) continue;
    const uint32_t b = n / bank_tiles;
    if (std::memcmp(tile_of(f.banks[b], n), tile_of(s.vram_at_start[b], n), tile_bytes) == 0) continue;
    set_bit(s.game_written, n);
    // Counts only tiles the animation had already written. One it writes later is still held back
    // by game_written.
    if (bit(s.written, n)) ++s.counters.overwritten;
  }
}

// Step 8: the live banks with the animation's tiles where the game did not write its own.
void ev_scroll_overlay(kestrin_enhanced_view_scroll &s, const scroll_frame &f) {
  // Copied afresh each frame, maps included, so no animation tile from an earlier frame lingers.
  // The two banks lie one after the other, which lets the writer below treat them as one 16 KiB
  // buffer.
  for (uint32_t b = 0; b < 2; ++b) std::memcpy(s.shown_vram[b], f.banks[b], sizeof s.shown_vram[b]);
  ev_scroll_write_tiles(&s, s.shown_vram[0]);
}

// Steps 4-10 of a frame in which the animation runs.
void step(kestrin_enhanced_view *view, const scroll_frame &f) {
  kestrin_enhanced_view_scroll &s = view->scroll;
  const kestrin_guest_table_set &t = *f.tables;
  const uint32_t moving =
      read_or(view, t.transition_state, 0) == scrolling_state && read_or(view, t.transition_substate, 0) != 0;
  const auto scroll_step = static_cast<int8_t>(read_or(view, t.speed, 0));
  const uint32_t left =
      ev_scroll_clock_frame(&s.clock, &s.animation, moving, scroll_step, read_or(view, t.policy_input_7, 0));
  // Writes into the animation's own tile buffer and marks the tiles in written. The live banks are
  // not touched.
  const int copied = kestrin_scroll_animation_step(&s.animation, left, f.tables, view->rom.get(), view->rom_size,
                                                   s.tiles[0], s.written);
  if (copied < 0) {
    abandon(s);
    // active is still 0 here, so this composition shows the game's own picture.
    return;
  }
  if (copied > 0) {
    ++s.generation;
    s.changed = 1;
  }
  // Comes after the step, which may have written tiles this frame, and before the overlay, so the
  // ending frame already shows the game's tiles.
  if (ev_scroll_clock_ended_now(&s.clock, left)) hand_back(view, f);
  // Must precede the overlay, which leaves out the tiles marked here.
  ev_scroll_note_game_writes(s, f);
  ev_scroll_overlay(s, f);
  s.gap = kestrin_animation_gap(&s.animation.running, &f.live, f.tables, view->rom.get(), view->rom_size);
  const uint8_t *live_mask = view->render.live_animated;
  for (uint32_t i = 0; i < kestrin_animation_bitmap_size; ++i)
    s.shown_animated[i] = static_cast<uint8_t>((s.written[i] & ~s.game_written[i]) | live_mask[i]);
  s.active = 1;
  // The pictures' live tile hash is of what is shown.
  view->render.live_hash_known = 0;
  const uint8_t *const shown[2] = {s.shown_vram[0], s.shown_vram[1]};
  ev_live_tile_hash(view, shown);
}

// The histogram's percentage at which the running sum first reaches `wanted`; the first and last with a count
// for wanted 1 and the total.
uint32_t percent_at(const kestrin_enhanced_scroll_counters &c, uint32_t wanted) {
  // With 3 streams at 100 and 2 at 150, wanted 1 and the median's wanted 3 both give 100. An empty
  // histogram gives 0.
  uint32_t sum = 0;
  for (uint32_t p = 0; p <= kestrin_scroll_percent_most; ++p) {
    sum += c.histogram[p];
    if (wanted > 0 && sum >= wanted) return p;
  }
  return 0;
}

uint32_t largest_percent(const kestrin_enhanced_scroll_counters &c) {
  // The test comes before the decrement, so the unsigned p runs from the last percentage down to 0
  // and stops without wrapping.
  for (uint32_t p = kestrin_scroll_percent_most + 1; p-- > 0;)
    if (c.histogram[p]) return p;
  return 0;
}

}  // namespace

void ev_scroll_write_tiles(const kestrin_enhanced_view_scroll *scroll, uint8_t *vram) {
  for (uint32_t n = 0; n < tile_count; ++n) {
    if (!bit(scroll->written, n) || bit(scroll->game_written, n)) continue;
    // The buffers differ in stride: tile 400 is tile 16 of bank 1, read at offset 256 of tiles[1]
    // and written at 8192 + 256. The maps above the tile data are never reached.
    const uint32_t b = n / bank_tiles, offset = (n % bank_tiles) * tile_bytes;
    std::memcpy(vram + b * kestrin_scroll_bank_size + offset, scroll->tiles[b] + offset, tile_bytes);
  }
}

uint32_t ev_scroll_expected_frames(uint32_t speed_class, uint32_t counter) {
  // A counter of 20 gives 22 frames in class 1 and 41 in class 2.
  return speed_class == 1 ? counter + 2 : 2 * counter + 1;
}

uint32_t ev_scroll_clock_begin(kestrin_scroll_clock *clock, kestrin_scroll_animation *animation,
                               const kestrin_animation *live, uint32_t policy, uint32_t horizontal,
                               const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length) {
  // Done once per clock and not per scroll, so the smallest lead-in learnt carries over to later
  // scrolls.
  if (!clock->set_up) {
    clock->lead_in = kestrin_scroll_first_lead_in;
    clock->set_up = 1;
  }
  clock->policy = policy ? 1 : 0;
  clock->frame = 0;
  clock->ended = 0;
  // start_frame, counter_at_start and speed_class keep the last scroll's values. They are read
  // only after started is set again, which writes them anew.
  clock->started = 0;
  // The first horizontal scroll expects 5 + 22 = 27 frames.
  clock->expected = clock->lead_in + (horizontal ? kestrin_scroll_horizontal_frames : kestrin_scroll_vertical_frames);
  return kestrin_scroll_animation_begin(animation, live, clock->policy ? clock->expected : 0, tables, rom, rom_length);
}

uint32_t ev_scroll_clock_frame(kestrin_scroll_clock *clock, kestrin_scroll_animation *animation, uint32_t moving,
                               int8_t step, uint32_t counter) {
  kestrin_scroll_clock &c = *clock;
  uint32_t left = 0;
  if (!c.ended) {
    const uint32_t speed = speed_class_of(step);
    if (moving && !c.started) {
      c.started = 1;
      c.start_frame = c.frame;
      // Only ever shrinks: a longer wait than before leaves the estimate for later scrolls alone.
      c.lead_in = std::min(c.lead_in, c.frame);
      c.counter_at_start = counter;
      c.speed_class = speed;
      c.expected = c.frame + ev_scroll_expected_frames(speed, counter);
      plan(c, animation);
    } else if (moving && c.counter_at_start == counter && c.speed_class != speed) {
      // Reached only while the counter still shows its starting value, so the length is worked out
      // again from start_frame. Once it has counted down, a change of step is ignored.
      c.speed_class = speed;
      c.expected = c.start_frame + ev_scroll_expected_frames(speed, counter);
      plan(c, animation);
    }
    if (moving && counter == 0) {
      // One more than frame, to equal the count after the increment below. It is therefore never
      // 0, which stands for not ended.
      c.ended = c.frame + 1;
    } else {
      // Expecting 25, frame 10 leaves 14, frame 22 leaves 2 and later ones 1. Overrunning the
      // estimate keeps answering 1, since 0 means the end, and the test by addition keeps the
      // unsigned subtraction from wrapping.
      left = c.frame + 2 < c.expected ? c.expected - 1 - c.frame : 1;
    }
  }
  ++c.frame;
  return left;
}

int ev_scroll_clock_ended_now(const kestrin_scroll_clock *clock, uint32_t frames_left) {
  // frame goes on growing with each call while ended stands still, so the two are equal only after
  // the call that noted the end. The hand-back thus happens once.
  return frames_left == 0 && clock->ended != 0 && clock->ended == clock->frame ? 1 : 0;
}

void ev_scroll_clock_reset(kestrin_scroll_clock *clock) { *clock = kestrin_scroll_clock{}; }

void ev_scroll_animation(kestrin_enhanced_view *view) {
  // Cleared first, so each early way out leaves the composition without the animation.
  view->scroll.active = 0;
  scroll_frame f{};
  if (!read_frame(view, f)) return;
  if (follow_mode(view, f)) step(view, f);
}

const kestrin_animation *ev_scroll_running(const kestrin_enhanced_view *view) {
  return view->scroll.active ? &view->scroll.animation.running : nullptr;
}

int ev_scroll_keep_capture(kestrin_enhanced_view *view, const kestrin_ppu_line *registers, const uint8_t *palettes) {
  const uint8_t *vram = view->guest ? kestrin_guest_vram(view->guest, 0) : nullptr;
  // Tested before anything is copied, so a failure leaves the earlier kept capture whole.
  if (!vram || !registers || !palettes) return -1;
  kestrin_scroll_kept_capture &k = view->scroll.kept;
  // Copies both banks from bank 0's pointer, relying on bank 1 following directly.
  std::memcpy(k.vram, vram, sizeof k.vram);
  k.registers = *registers;
  k.registers.lcdc = static_cast<uint8_t>((registers->lcdc & ~kestrin_lcdc_objects) | kestrin_lcdc_display);
  std::memcpy(k.palettes, palettes, sizeof k.palettes);
  k.kept = 1;
  // The patched copy of capture 0 was made from the video state just replaced.
  ev_scroll_capture_outdated(view, 0);
  return 0;
}

void ev_scroll_reset(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_scroll &s = view->scroll;
  // The counters and the generation are left as they are, so counts go on across a reset.
  s.seen = s.running = s.noted = 0;
  ev_scroll_clock_reset(&s.clock);
}

void kestrin_enhanced_view_scroll_animation_counts(const kestrin_enhanced_view *view,
                                                   uint32_t out[kestrin_scroll_count_values]) {
  const kestrin_enhanced_scroll_counters &c = view->scroll.counters;
  // The order is the one callers read by position. With no streams the median asks for 0 and the
  // three percentages come out as 0.
  const uint32_t values[kestrin_scroll_count_values] = {c.ended,
                                                        c.without_animation,
                                                        c.ends_seen,
                                                        c.missed,
                                                        c.gaps,
                                                        c.largest_gap,
                                                        c.tiles_off,
                                                        c.overwritten,
                                                        c.streams,
                                                        percent_at(c, 1),
                                                        percent_at(c, (c.streams + 1) / 2),
                                                        largest_percent(c),
                                                        c.patched};
  std::memcpy(out, values, sizeof values);
}
