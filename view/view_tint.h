// Palette measurements of the live screen: how far the game has faded its palettes toward white or black (the
// fade level), whether a capture or the screen's sprites are washed out, and the scene tint -- an affine colour
// map from the palettes a room normally has (its reference) to the live ones, fitted each frame so that
// neighbouring rooms, captured without the scene's recolouring, can be tinted to match.
//
// A palette block is 64 bytes: 8 palettes of 4 colours, each RGB555 little-endian (red in bits 0-4, green 5-9,
// blue 10-14; bit 15 ignored). Every block argument is 64 bytes unless "or none" is said.
//
// The fade level runs from -32 (all black) to 31 (all white); 0 is no fade, +n the live channels are n steps
// above the target's. The tint map is 12 numbers in fixed point (1024 = 1.0): for output red, green and blue
// in turn, the factors of input red, green, blue and a constant. The fit is double precision and its file is
// built without contracted multiply-adds, so a map is the same in every build.
//
// Pure functions and one state record the view holds; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kestrin_fade_black = -32;
inline constexpr int32_t kestrin_fade_white = 31;
inline constexpr uint32_t kestrin_tint_slot_count = 4;
inline constexpr uint32_t kestrin_tint_slot_lifetime = 600;  // frames a reference slot survives unused
inline constexpr uint32_t kestrin_tint_settle_frames = 4;    // frames after a fade or transition a tint is doubted

struct kestrin_guest;

// Fade level of live palettes against the palettes the game means to show.
int32_t ev_displayed_fade(const uint8_t *live, const uint8_t *target);
// The running game's fade: its live background palettes against its palette buffer; 0 when either cannot be read.
int32_t kestrin_enhanced_game_fade(kestrin_guest *guest);

// 1 when a capture is blank: its palettes measure a fade more than 2 away from the expected one, or (pixels
// given, count above 0) more than count * 9 / 10 of its pixels equal its first.
int kestrin_enhanced_capture_blank(const uint8_t *palettes, const uint8_t *target, int32_t expected_fade,
                                   const uint32_t *pixels, size_t count);

// 1 when the sprites are washed out: fade above 28 and colours 1-3 of all 8 object palettes with every channel
// above 28, or fade below -29 and every such channel at most 2. Object palettes may be none (0).
int kestrin_enhanced_sprites_washed_out(int32_t fade, const uint8_t *object_palettes);
// As above, and all 32 background colours with every channel above 28 (fade positive) or at most 2 (otherwise).
int kestrin_enhanced_screen_washed_out(int32_t fade, const uint8_t *object_palettes,
                                       const uint8_t *background_palettes);

struct kestrin_enhanced_tint_map {
  int32_t c[12];
};

struct kestrin_enhanced_tint_slot {
  uint32_t in_use;
  uint8_t group, room, palette_set;
  uint32_t last_used;  // frame
  uint8_t palettes[64];
};

// The tint's memory between frames, held by the view and written only by these functions. Frames are the
// view's 32-bit frame counter; ages are differences taken as unsigned.
struct kestrin_enhanced_tint_state {
  kestrin_enhanced_tint_slot slots[kestrin_tint_slot_count];  // the rooms' reference palettes
  uint32_t epoch;                                             // low 32 bits of the observation's epoch
  uint32_t rest_room;       // (group << 8 | room) + 1 of the last frame at rest (no transition); 0 none yet
  uint32_t active;          // a tint was fitted this frame
  uint32_t effect_active;   // the game's palette effect is running
  uint32_t effect_room;     // group << 8 | room it began in
  uint32_t last_disturbed;  // last frame with a fade, transition or effect
  // The frame's fit, valid while active.
  uint8_t fitted, differing;  // palette bit sets
  uint8_t reference[64];
  uint8_t live[64];
  kestrin_enhanced_tint_map map;
  uint64_t key;  // FNV-1a 64 over fitted, differing, reference, live and the map's 48 bytes (little-endian)
  uint32_t tinted_frames, first_tinted, last_tinted;
};

// What one frame's tint reads of the game. Blocks may be none where the game cannot give them.
struct kestrin_enhanced_tint_inputs {
  uint32_t frame;
  uint32_t epoch;  // low 32 bits
  uint32_t in_transition;
  int32_t fade;
  uint8_t group, room, palette_set;
  int32_t effect;                 // the palette-effect byte; -1 when absent
  int32_t effect_start;           // the effect-start byte; -1 when absent
  const uint8_t *live;            // live background palettes, or none
  const uint8_t *palette_buffer;  // the game's palette buffer, or none
  const uint8_t *candidate;       // the live room's captured reference, or none
};

// ---- The view's own (view/view.h): its fade level in force and the live screen's washed-out tests.
struct kestrin_enhanced_view;

// Step 6 of a composition: the running game's fade becomes the view's fade level, which it answers.
int32_t ev_track_fade(kestrin_enhanced_view *view);
// Then the scene tint's frame, its candidate reference the palette buffer captured with the live room's own
// cache entry when it has a picture made under the game's present palette set.
void ev_track_scene_tint(kestrin_enhanced_view *view);
// Frames tinted, the first and the last of them (each out may be NULL; 0 for a NULL view).
void kestrin_enhanced_view_scene_tint_counts(const kestrin_enhanced_view *view, uint32_t *frames, uint32_t *first,
                                             uint32_t *last);
// The live sprites washed out at the view's fade level; 0 without object palettes.
int ev_washed_out(kestrin_enhanced_view *view);
int kestrin_enhanced_view_washed_out(kestrin_enhanced_view *view);  // the same, for callers outside the view
// The live sprites and background both washed out.
int ev_washed_out_whole(kestrin_enhanced_view *view);

// Fills what the running game gives of a frame's inputs: group, room, palette set (0 where unreadable), the
// effect bytes (-1 where unreadable), the live background palettes and the palette buffer (none where
// unreadable). Frame, epoch, transition, fade and candidate are the caller's.
void kestrin_enhanced_tint_read_game(kestrin_guest *guest, kestrin_enhanced_tint_inputs *in);

// One frame of the tint: slots cleared on a new epoch (a warp, a change of domain) and on the first frame at rest
// in another room than the last one at rest (a scroll crossing keeps the epoch: the room bytes tell), the palette
// effect followed, a disturbed frame noted,
// the reference chosen, the fit, the settling test, the reference kept, the fit and key stored and counted.
// Answers the state's active flag.
int kestrin_enhanced_scene_tint_frame(kestrin_enhanced_tint_state *state, const kestrin_enhanced_tint_inputs *in);

// Fits a map from reference to live over the palettes that differ, dropping the worst fitted palette while any
// error exceeds 4 channel steps. 1 when found (fitted and differing sets and the map handed out), else 0 and
// nothing written.
int kestrin_enhanced_scene_tint(const uint8_t *reference, const uint8_t *live, uint8_t *fitted, uint8_t *differing,
                                kestrin_enhanced_tint_map *map);
// Least squares over every colour of the palettes in `palette_set`; errors[p] is palette p's largest channel
// difference between the mapped reference and live (0 outside the set). 0 when the system cannot be solved
// (nothing written).
int fit_tint(const uint8_t *reference, const uint8_t *live, uint8_t palette_set, kestrin_enhanced_tint_map *map,
             uint32_t errors[8]);
// One RGB555 colour through the map (sums in 64 bits, channels rounded and clamped to 0..31).
uint16_t tinted_colour(const kestrin_enhanced_tint_map *map, uint16_t colour);
// 1 when more than 3 of the fitted palettes have a channel differing by more than 2 between live and reference.
int kestrin_enhanced_scene_tint_after_fade(const uint8_t *reference, const uint8_t *live, uint8_t fitted);
// A neighbour's background palettes tinted into out (which may be palettes): a differing palette not equal to
// the live one becomes the live one when it equals the reference, else its colours go through the map.
void kestrin_enhanced_scene_tinted(const uint8_t *palettes, const uint8_t *reference, const uint8_t *live,
                                   uint8_t differing, const kestrin_enhanced_tint_map *map, uint8_t *out);

// The reference for (group, room, palette set): the kept slot's palettes, or the candidate (or none) without
// one; a slot whose palettes equal both live and the candidate is freed for the candidate. Slots unused for
// more than 600 frames are freed first. The answer points into the state or is the candidate.
const uint8_t *kestrin_enhanced_tint_reference(kestrin_enhanced_tint_state *state, uint8_t group, uint8_t room,
                                               uint8_t palette_set, uint32_t frame, const uint8_t *candidate,
                                               const uint8_t *live);
// Records the reference: the key's slot only gets its last use; otherwise the first free slot, else the least
// recently used (the lower on a tie), takes the key and palettes.
void kestrin_enhanced_tint_kept(kestrin_enhanced_tint_state *state, uint8_t group, uint8_t room, uint8_t palette_set,
                                uint32_t frame, const uint8_t *reference);
// Clears the four slots (a savestate was loaded).
void kestrin_enhanced_tint_forget(kestrin_enhanced_tint_state *state);
