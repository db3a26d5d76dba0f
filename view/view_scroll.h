// The game's screen scroll in the view. When Link walks off a small room the game scrolls the screen into the
// next room for some twenty frames and stops its tile animations meanwhile, while the neighbours around keep
// moving. The view runs the entered room's animation on its own side (world/animation.h's scroll animation),
// spread over the frames the scroll lasts, shows its tiles in place of the game's frozen ones (the shown VRAM
// and animated mask), and hands the animation back to the game when the scroll ends.
//
// The scroll clock times the scroll: it expects an end from its begin, learns the real length once the game's
// scroll counter starts, plans the animation's frames again whenever its expectation changes, and notes the
// frame the scroll ends.
//
// The game counts the scroll's steps down (20 horizontally, 16 vertically, at the start) with a step of 8 or 4
// pixels a frame: a step of 8 or more (speed class 1) lasts counter + 2 frames, a smaller one (class 2)
// 2 x counter + 1. Before the counter moves there is a lead-in of a few frames (5 at most, the smallest seen
// kept). Frames are counted from the scroll's begin; everything is plain values, nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/ppu.h"
#include "view/view_capture.h"
#include "world/animation.h"

struct kestrin_guest_table_set;
struct kestrin_enhanced_view;

inline constexpr uint32_t kestrin_scroll_first_lead_in = 5;       // frames before the counter moves, at most
inline constexpr uint32_t kestrin_scroll_horizontal_frames = 22;  // a horizontal scroll after its lead-in
inline constexpr uint32_t kestrin_scroll_vertical_frames = 18;
inline constexpr uint32_t kestrin_scroll_percent_most = 1000;  // the speed histogram's last percentage
inline constexpr uint32_t kestrin_scroll_count_values = 13;

struct kestrin_scroll_clock {
  uint32_t lead_in;   // the smallest lead-in seen since the clock was set up
  uint32_t set_up;    // lead_in holds a value (cleared with the clock when a savestate is loaded)
  uint32_t frame;     // frames since the scroll began; grows with every clock frame
  uint32_t expected;  // the frame by which the scroll should end
  uint32_t ended;     // 0, or the frame count at which it ended
  uint32_t started;   // the game's counter has begun to move
  uint32_t start_frame;
  uint32_t counter_at_start;
  uint32_t speed_class;  // 1 for a step of 8 pixels or more, 2 for smaller steps
  uint32_t policy;       // continuous transitions are installed: the animation is planned from the begin
};

// Frames a scroll lasts once its counter moves: counter + 2 for class 1, 2 x counter + 1 for class 2.
uint32_t ev_scroll_expected_frames(uint32_t speed_class, uint32_t counter);

// Begins the clock of a scroll (set up once with the first lead-in) and the scroll animation over the live
// record: planned at once over the expected frames with the policy installed, else nothing planned until the
// counter starts. Answers the streams planned.
uint32_t ev_scroll_clock_begin(kestrin_scroll_clock *clock, kestrin_scroll_animation *animation,
                               const kestrin_animation *live, uint32_t policy, uint32_t horizontal,
                               const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length);

// One frame of the clock: `moving` while the game's transition state says it scrolls and its scroll axis is
// set, `step` the game's signed scroll step, `counter` its scroll counter. Learns the start (the plan made again
// over the frames left, or from the begin with the policy), plans again when the step changes while the counter
// still shows its start, and notes the end when the counter reaches 0 (ended = the frame count after this
// call). Answers the frames left for the animation: 0 from the end on.
uint32_t ev_scroll_clock_frame(kestrin_scroll_clock *clock, kestrin_scroll_animation *animation, uint32_t moving,
                               int8_t step, uint32_t counter);

// 1 in the frame the clock saw the scroll end: frames left 0 and the end equal to the frame count.
int ev_scroll_clock_ended_now(const kestrin_scroll_clock *clock, uint32_t frames_left);

// Forgets the clock whole, its lead-in too (a savestate was loaded).
void ev_scroll_clock_reset(kestrin_scroll_clock *clock);

// What the scroll animations count, in the order kestrin_enhanced_view_scroll_animation_counts gives them.
struct kestrin_enhanced_scroll_counters {
  uint32_t ended;              // scroll animations ended
  uint32_t without_animation;  // scrolls begun without one (another animation, a large room, no noted frame)
  uint32_t ends_seen;          // scroll ends the clock saw
  uint32_t missed;             // of those, lengths that missed the estimate
  uint32_t gaps;               // animations that ended apart from the game's record
  uint32_t largest_gap;
  uint32_t tiles_off;                                   // tiles left differing from the game's at the hand-back
  uint32_t overwritten;                                 // tiles the game wrote over the animation's
  uint32_t streams;                                     // streams run
  uint32_t patched;                                     // live-screen pixels patched
  uint32_t histogram[kestrin_scroll_percent_most + 1];  // streams by planned frames x 100 / short frames
};

inline constexpr uint32_t kestrin_scroll_picture_width = 160;
inline constexpr uint32_t kestrin_scroll_world_lines = 128;  // screen lines 16..143
inline constexpr uint32_t kestrin_scroll_captures = 2;       // 0 the live capture's source area, 1 the kept left image

// The pictures the scroll patches with the animation's tiles, and the renders they are patched from. Pictures of
// the live screen hold the core's ARGB colours; the captures keep their RGB555-in-ARGB form (the renders go
// through the identity table), so the two never meet.
struct kestrin_enhanced_scroll_pictures {
  uint32_t window[kestrin_scroll_picture_width * 144];  // the live screen patched, status bar rows included
  uint32_t sway[kestrin_scroll_picture_width * 144];    // the live screen's lines re-rendered at the view's SCX
  uint32_t capture[kestrin_scroll_captures][kestrin_scroll_picture_width * kestrin_scroll_world_lines];
  uint32_t capture_made[kestrin_scroll_captures];        // capture[i] holds a patch of the capture as it is now
  uint32_t capture_generation[kestrin_scroll_captures];  // the scroll's generation it was patched at
  uint64_t capture_rest_key[kestrin_scroll_captures];    // at rest: the live animated tiles it was patched with
  uint32_t render_a[kestrin_scroll_picture_width * 144], render_b[kestrin_scroll_picture_width * 144];
  uint8_t vram[2 * 8192];  // both banks of a redraw with the animation's tiles written in
  uint8_t edge_tiles[kestrin_scroll_captures][2 * 6144];  // the captures' tile data as the edge sprites read it
};

// The live capture's video state kept for the scroll (ev_scroll_keep_capture): what the room left looked like
// when it was last captured, so that its picture can be drawn again with the scroll animation's tiles.
struct kestrin_scroll_kept_capture {
  uint8_t vram[kestrin_ppu_vram_size];  // bank 0 then bank 1, maps included
  kestrin_ppu_line registers;           // LCDC with bit 1 cleared and bit 7 set (no sprites), SCY, SCX, WY, WX
  uint8_t palettes[64];                 // the background palettes
  uint32_t kept;                        // a capture was kept
};

// The view's scroll record (the view's `scroll`), written only here.
struct kestrin_enhanced_view_scroll {
  uint32_t seen;                     // the present stretch out of normal play was looked at
  uint32_t running;                  // a scroll animation runs
  uint32_t active;                   // it ran in this composition
  uint32_t changed;                  // it copied images since the last hand-back
  uint32_t generation;               // changes of what it shows
  uint8_t noted_group, noted_index;  // the animation of the last frame of normal play
  uint32_t noted;
  kestrin_scroll_animation animation;
  kestrin_scroll_clock clock;
  uint8_t tiles[2][6144];          // the animation's tile buffer
  uint8_t written[96];             // tiles the animation wrote
  uint8_t game_written[96];        // tiles the game changed since the scroll began
  uint8_t vram_at_start[2][6144];  // the live tile data when the scroll began
  uint8_t shown_vram[2][8192];     // both live banks (maps too) with the animation's tiles
  uint8_t shown_animated[96];
  uint32_t gap;        // frames between the running animation and the game's record
  uint32_t tiles_off;  // at the hand-back
  kestrin_enhanced_scroll_counters counters;
  kestrin_enhanced_scroll_pictures pictures;
  kestrin_scroll_kept_capture kept;
};

// Once a composition, after the animated-tile tracker: follows the game's scroll mode, begins the entered room's
// animation on the first frame of a screen scroll (when the last frame of normal play had the same animation
// and the room is a small room on the view's map), steps it by the clock, notes the tiles the game writes
// itself, makes the shown VRAM and animated mask and the live tile hash of what is shown, hands back at the
// clock's end and finishes when normal play returns. Nothing without the ROM copy or both live banks.
void ev_scroll_animation(kestrin_enhanced_view *view);
// The scroll animation's running record while it ran in this composition, else none.
const kestrin_animation *ev_scroll_running(const kestrin_enhanced_view *view);
// Keeps both live VRAM banks, the five LCD registers given (LCDC, SCY, SCX, WY, WX; LCDC kept with bit 1
// cleared and bit 7 set) and the 64 background palette bytes given with the view's live capture, and marks the
// redrawn picture of the capture out of date. -1 (nothing kept) without the live VRAM.
int ev_scroll_keep_capture(kestrin_enhanced_view *view, const kestrin_ppu_line *registers, const uint8_t *palettes);
// Forgets the scroll and its clock whole (a savestate was loaded): the lead-in is learnt again.
void ev_scroll_reset(kestrin_enhanced_view *view);
// The 13 counts: ended, without animation, ends seen, missed, gaps, largest gap, tiles off, overwritten,
// streams, the smallest, median and largest speed percentage (from the histogram), pixels patched.
void kestrin_enhanced_view_scroll_animation_counts(const kestrin_enhanced_view *view,
                                                   uint32_t out[kestrin_scroll_count_values]);

// ---- The pictures patched with the animation while it runs.

inline constexpr uint32_t kestrin_scroll_bank_size = 8192;  // one VRAM bank, maps included

// Writes the animation's tiles (those it wrote and the game did not) into both banks of `vram` (bank 1 at 8192).
void ev_scroll_write_tiles(const kestrin_enhanced_view_scroll *scroll, uint8_t *vram);

// The live screen to compose: the core's picture, or, while the animation ran in this composition with tiles of
// its own shown and the game scrolled its lines alike, that picture with the animation's tiles drawn over the
// world lines wherever the game showed the frozen tile's own pixel (a sprite over it stays). Counts the pixels
// patched.
const uint32_t *ev_scroll_window(kestrin_enhanced_view *view);
// The live screen's lines drawn again where the view shows a horizontal scroll other than the game's (the view's
// per-line offsets or its sway table against the game's recorded ones): on each such line a pixel of `window`
// that the game's scroll would draw takes the view's scroll's pixel. Answers `window` itself when it cannot.
const uint32_t *ev_sway_window(kestrin_enhanced_view *view, const uint32_t *window);
// The picture of a room being scrolled, patched with the animation while it ran in this composition with tiles of
// its own (which 0: the live capture's source area; which 1: the kept left image, view/view_handoff.h), in RGB555
// form like the capture; the patch is made once per generation of the animation's tiles and per capture. At rest
// the kept left image of a room that ran the live room's tile animation is patched with the live tiles the
// tracker saw animated (view/view_tiles.h), made again when they change. The capture itself otherwise; none
// without one.
kestrin_rgb555_rows ev_scroll_capture(kestrin_enhanced_view *view, uint32_t which);
// Marks the patched copy of a capture (0 the live capture, 1 the kept left image) out of date: its picture or
// video state was taken again.
void ev_scroll_capture_outdated(kestrin_enhanced_view *view, uint32_t which);
// The rooms being scrolled away from, as areas of a world composition after the neighbours, each with its
// edge-sprite source: the live capture's source area while it is the scroll source and its room has no drawable
// cache entry (its room marked drawn in the live group outside dungeon groups), then the kept left image while
// one is held (its room marked drawn in the live group). left_yielded: an entry gave way to the left image this
// frame (ev_place_neighbours), counted with its run.
void ev_place_scroll_captures(kestrin_enhanced_view *view, int left_yielded);
