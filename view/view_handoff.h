// Hand-off objects: the moment a screen scroll trades the live screen and a neighbour picture, objects fade
// instead of popping. The room left keeps its last live picture (the kept left image); the sprites of its objects
// that the neighbour picture does not show at the same place fade out over 16 frames beside the live screen
// (vanishing). Objects of the room entered that its neighbour picture did not show fade in over 16 frames on the
// live screen (appearing). Objects the picture showed are paired with their live counterparts and followed until
// the hand-off ends, which counts those that moved, stayed hidden or had no live counterpart (orphans).
//
// A hand-off is armed when a room begins to load during a screen scroll (the game's scroll mode 8), ready when it
// has loaded, and runs through the scroll and the first 16 frames of normal play. Pairing works on the live
// object tracker's snapshots and the entry's captured objects: a live object of creation rank r among the live
// objects of its class and identity bytes pairs with the entry's captured object of the same rank.
//
// Pictures here come in two forms kept apart by name: rgb555 (a renderer's 32-bit pixels through the identity
// colour table, the colour in the low 15 bits) and the surface's 0xAARRGGBB. Everything runs on the main thread
// inside the view's frame and its listener of live guest events; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/ppu.h"
#include "world/objects.h"
#include "world/sprites.h"

struct kestrin_enhanced_view;
struct kestrin_enhanced_entry;
struct kestrin_guest_event;
struct kestrin_ghost_result;

inline constexpr uint32_t kestrin_handoff_max_records = 48;
inline constexpr uint32_t kestrin_handoff_fade_frames = 16;         // an appearing object's steps of 1/16
inline constexpr uint32_t kestrin_handoff_room_pixels = 160 * 128;  // a small room's picture
inline constexpr uint32_t kestrin_handoff_marker = 0xFFFFFFFFu;     // a vanish-image pixel that is not drawn

// One captured object the hand-off follows: the live object's class and slot, its pair and the box of the
// pair's visible sprites in world pixels ([left, right) x [upper, lower)).
struct kestrin_handoff_record {
  uint8_t object_class, slot;
  uint32_t done;
  kestrin_object_snapshot pair;
  int32_t left, upper, right, lower;
};

// The room being left as its last live frame showed it, with the video state it was drawn from.
struct kestrin_kept_left_image {
  uint32_t valid;
  uint32_t serial;  // grows with every keep: a copy made from an earlier keep is out of date
  uint32_t rgb555[kestrin_handoff_room_pixels];
  uint8_t group, room;
  int32_t x, y;  // the world position of the game's screen it was taken at
  uint64_t epoch;
  int32_t colour_generation;
  uint8_t vram[kestrin_ppu_vram_size];  // both banks
  uint8_t bg_palettes[64], obj_palettes[64];
  kestrin_ppu_line registers;  // on every line (LCDC with bit 7 set)
  uint8_t oam[160];
  kestrin_sprite_tag tags[kestrin_sprites_max_tags];
  uint32_t tag_count;
  kestrin_object_snapshot objects[kestrin_objects_records];
  uint32_t object_count;
  // The game's tile animation when it was kept (its animation group and index bytes), when it ran one.
  uint32_t animation_known;
  uint8_t animation_group, animation_index;
};

// What the live capture holds of the room being left, handed to ev_keep_left_image_of (pointers valid for the
// call; counts above 48 are taken as 48).
struct kestrin_handoff_source {
  const uint32_t *rgb555;  // 160 x 128
  uint8_t group, room;
  int32_t x, y;
  uint64_t epoch;
  int32_t colour_generation;
  const uint8_t *vram;  // 16384 bytes
  const uint8_t *bg_palettes, *obj_palettes;
  kestrin_ppu_line registers;
  const uint8_t *oam;
  const kestrin_sprite_tag *tags;
  uint32_t tag_count;
  const kestrin_object_snapshot *objects;
  uint32_t object_count;
  uint32_t animation_known;  // the room's tile animation (group and index bytes) is known
  uint8_t animation_group, animation_index;
};

// The counters, read by kestrin_enhanced_view_fade_counts and the others below.
struct kestrin_enhanced_handoff_counters {
  uint32_t appear_frames, appear_objects;
  uint32_t vanish_frames, vanish_boxes;
  uint32_t made, moved, hidden, open;
  uint32_t orphans;
};

// The view's hand-off record (the view's `handoff`).
struct kestrin_enhanced_view_handoff {
  uint32_t armed, ready;
  uint8_t entered_group, entered_room;
  uint32_t normal_seen, normal_frame;  // normal play seen since the hand-off began, and its first frame
  uint32_t build_pending;
  uint8_t seen[4][16];  // appear marks by class and slot
  uint32_t seen_frame[4][16];
  kestrin_handoff_record records[kestrin_handoff_max_records];
  uint32_t record_count;
  kestrin_kept_left_image kept;
  uint32_t vanish_active;
  uint32_t vanish_start;  // 0 until the fading begins
  int32_t vanish_x, vanish_y;
  uint64_t vanish_epoch;
  uint32_t vanish[kestrin_handoff_room_pixels];             // rgb555 pixels of the vanishing sprites, else the marker
  uint32_t render[kestrin_ppu_width * kestrin_ppu_height];  // scratch renders
  uint8_t blended[kestrin_handoff_room_pixels];             // live-screen pixels an appearing sprite blended
  kestrin_enhanced_handoff_counters counters;
};

// The view's listener of live guest events while neighbour objects are on: the sprite tagger, the object tracker
// and the poses' tick counter hear the event, then a room's load start (2) and end (3) arm the hand-off.
void ev_objects_event(kestrin_enhanced_view *view, const kestrin_guest_event *event);

// The entry's captured object that the live object pairs with among the live objects, or none.
const kestrin_object_snapshot *paired_shown(const kestrin_enhanced_entry *entry, const kestrin_object_snapshot *object,
                                            const kestrin_object_snapshot *live_objects, uint32_t count);

// Once a world frame, after the area blurb and before the warp curtain: follows the paired objects and fades
// the appearing ones into the surface whose band starts at world (band_x, band_y).
void ev_fade_appearing(kestrin_enhanced_view *view, int32_t band_x, int32_t band_y);

// At the first busy frame with a scroll source: keeps the view's live capture (its source area, the scroll's kept
// video state, its OAM, tags and objects) as the left image. Nothing with neighbour objects off, without a valid
// capture or while the camera follows the game's scroll.
void ev_keep_left_image(kestrin_enhanced_view *view, int32_t band_x, int32_t band_y);
// The same from a given source (nothing without one or while the camera follows the game's scroll).
void ev_keep_left_image_of(kestrin_enhanced_view *view, const kestrin_handoff_source *source, int32_t band_x,
                           int32_t band_y);
// A world composition before its neighbours (camera_x, camera_y and the shake margin as the areas use them): the
// left image is let go when Link is at rest in its room again, when its 160x128 rectangle no longer meets the
// shown band widened by the margin, or when the room serial, the colour correction or the view's being on the
// map differ from those it was kept under.
void ev_drop_left_image(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y, int32_t margin);
// The vanish of the kept image's sprites that the left room's picture does not show where the image has them.
void start_vanish(kestrin_enhanced_view *view, int32_t band_x, int32_t band_y);
// Once a world frame, after the sub-pixel layer and before the large-room and edge sprites.
void ev_fade_vanishing(kestrin_enhanced_view *view, int32_t band_x, int32_t band_y);

// A savestate load or the view's reset: no hand-off, no kept image, no vanish; the counters stay.
void ev_handoff_forget(kestrin_enhanced_view *view);

// Diagnostics; each out may be null.
void kestrin_enhanced_view_fade_counts(const kestrin_enhanced_view *view, uint32_t *frames, uint32_t *objects);
void kestrin_enhanced_view_fade_out_counts(const kestrin_enhanced_view *view, uint32_t *frames, uint32_t *boxes);
void kestrin_enhanced_view_handoff_counts(const kestrin_enhanced_view *view, uint32_t *made, uint32_t *moved,
                                          uint32_t *hidden, uint32_t *open);
uint32_t kestrin_enhanced_view_handoff_orphans(const kestrin_enhanced_view *view);
// For the drawable room beside the live one on a side (0..3), neither stale nor failed and of the result's group
// and room: its captured objects (numbered, not placed at random, with a non-shadow tag) that pair with no object
// of the result drawn by a non-shadow tag; -1 without such a room or result.
int32_t kestrin_enhanced_view_beside_orphans(kestrin_enhanced_view *view, uint32_t side,
                                             const kestrin_ghost_result *result);
