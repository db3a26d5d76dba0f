// Tile animation of the neighbouring rooms. The game animates background tiles (water, lava, flowers) by
// rewriting tile data in VRAM, but only for the live room. The view therefore
// - watches which live tiles change (the animated mask read through ev_shown_animated, so that pictures know
//   which tiles change their look without a redraw of the map) and hashes the live tile data each frame;
// - steps each cached room's own animation record the way the game would (world/animation.h), as many times as
//   the game ran its tile-animation routine since the last composition, at most four;
// - locks the streams a cached room shares with the live room's cycle to the live phase, so that both change
//   their tiles in the same frame;
// - hands the live room's animation state and tiles to the room's cache entry when the room stops being live.
//
// Tiles are numbered 0-383 in VRAM bank 0 and 384-767 in bank 1 (world/animation.h's numbering); the live tile
// data is 2 x 6144 bytes. Everything runs on the main thread inside the composition and allocates nothing.
#pragma once

#include <cstdint>

#include "world/animation.h"

struct kestrin_enhanced_view;
struct kestrin_enhanced_entry;

inline constexpr uint32_t kestrin_tiles_bank_bytes = 6144;
inline constexpr uint32_t kestrin_tiles_count = 768;
inline constexpr uint32_t kestrin_tiles_settle_frames = 8;  // watched frames after an interruption before comparing
inline constexpr uint32_t kestrin_tiles_most_steps = 4;     // animation steps a neighbour takes in one composition

// The live tile tracker, the view's record (written only here). The animated mask itself is the view's
// render.live_animated (view/view_render.h): tiles seen changing at least twice since the group's tiles loaded;
// the tracker also gives the pictures their live tile hash (render.live_hash).
struct kestrin_enhanced_view_tiles {
  uint8_t previous[2][kestrin_tiles_bank_bytes];  // both live banks as last watched
  uint32_t previous_valid;
  uint8_t changes[kestrin_tiles_count];  // per tile, saturating at 255
  uint8_t group;                         // the game's animation group byte the counters belong to
  uint32_t settle;                       // watched frames left before comparing again
  // Counts: the game's tile-animation steps seen, steps the neighbours' animations took, rooms whose animation
  // stopped on a failed script; rooms matched to the live animation's streams, and steps that copied live
  // stream tiles into a neighbour.
  uint32_t steps_seen, neighbour_steps, stopped;
  uint32_t streams_matched, streams_copied;
};

// Once a composition, after the pictures' frame start: hashes the live tile data and, while the game plays at rest and
// unfaded, counts the tiles that changed since the last watched frame, marking a tile animated from its second change.
// A change of the animation group clears the mask and counts; a frame not watched makes the next comparison wait for
// the eighth watched frame.
void ev_track_animated_tiles(kestrin_enhanced_view *view);

// Once a composition, after the tracker: advances the object poses (view/view_poses.h), then steps every valid
// cached room's animation record into its tile data
// and changed-tiles bitmap (the game's owed steps, at most 4, none when the hooked routine did not run, 1
// without the hook), locks the streams of rooms of another animation to the live room's phase, and stops for
// good (animation index 0xFF) a room whose script fails. Nothing steps without the view's ROM copy or outside
// play.
void ev_advance_neighbour_animations(kestrin_enhanced_view *view);

// Gives an entry of the live animation group the live animation record, its image list and the live tiles of
// every listed image (their bits set in its changed-tiles bitmap); nothing without both live tile banks.
void ev_hand_live_animation(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);

// The animation fields of an entry whose capture was just accepted: its animation group byte; no tiles changed by
// its own animation yet (count 0), and its streams matched again at the next step.
void ev_entry_animation_taken(kestrin_enhanced_entry *entry, uint8_t animation_group);

// A capture of a room of the live room's own animation (its group and index the game's) takes the live phase while
// the game is in normal play: the game's record and the live tiles of its images (ev_hand_live_animation). The
// ghost's run stepped the streams for frames of its own, from a state taken some frames before, so the capture's
// phase is not the live room's; from the live phase the steps keep it in step. Called when a capture is accepted.
void ev_entry_take_live_phase(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);

// The game's tile animation as its bytes name it now: its animation group and index; known 1 when it runs one
// (index not 0xFF).
void ev_live_animation_identity(const kestrin_enhanced_view *view, uint32_t *known, uint8_t *group, uint8_t *index);

// The animation counts above: steps seen, neighbour steps, rooms stopped (each out may be NULL; 0 for NULL).
void kestrin_enhanced_view_animation_counts(const kestrin_enhanced_view *view, uint32_t *steps_seen,
                                            uint32_t *neighbour_steps, uint32_t *stopped);
// The stream counts above: rooms matched, steps with tiles copied (each out may be NULL; 0 for NULL).
void kestrin_enhanced_view_stream_counts(const kestrin_enhanced_view *view, uint32_t *matched, uint32_t *copied);
