// Edge overlays: what the Game Boy leaves out beyond its 160x128 playfield, drawn into the view's wide picture
// around the live screen in each world frame.
//
// - Edge sprites: the live OAM's sprites that reach beyond the playfield, with the background priority of the
//   picture they fall on; Link's missing half at the screen's edge made up, or Link built from his pose while
//   the game shows none of him during a transition or off the live screen.
// - Large objects: in a large room the sprites the game's drawing pass built at the end of its frame routine,
//   drawn beyond the edge while the OAM shown is the one that pass produced.
// - Area blurb: the banner with the area's name taken out of the world and drawn again fixed to the view, its x
//   stretched to the view's width.
// - Warp curtain: the curtain's colour over the wide picture outside the opening while the game draws it.
//
// Coordinates: playfield (x, y) is the live screen below the 16 status lines; an OAM entry's playfield place is
// (OAM x - 8, OAM y - 32). World point (X, Y) lies at view column X - camera x and surface row Y - camera y + 16.
// The state lives in the view (kestrin_enhanced_view::overlays); everything runs on the main thread, allocates
// nothing and skips its work for the frame when a view of game memory it needs is missing.
#pragma once

#include <cstdint>

#include "world/object_sprites.h"

struct kestrin_enhanced_view;
struct kestrin_guest_event;

inline constexpr uint32_t kestrin_overlay_blurb_slots = 4;
inline constexpr uint32_t kestrin_overlay_large_slots = 3;
inline constexpr uint32_t kestrin_overlay_large_sprites = 256;
inline constexpr uint8_t kestrin_overlay_blurb_id = 0xE0;  // the area-name banner among class-1 objects

// One frame's OAM as the game wrote it into its shadow OAM at the end of its frame routine, with the blurb's
// place then.
struct kestrin_overlay_blurb_capture {
  uint8_t oam[160];
  uint32_t valid;
  uint32_t present;
  uint8_t x, y, state;         // blurb object bytes 13, 11 and 4
  int32_t camera_x, camera_y;  // the game's camera, signed 16-bit
};

// The sprites of all objects of a large room, built by the game's own drawing pass.
struct kestrin_overlay_large_capture {
  uint8_t oam[160];
  kestrin_object_sprite_pose sprites[kestrin_overlay_large_sprites];
  uint32_t count;
  uint64_t mask;  // the OAM indices the sprites took
  uint8_t group, room;
  uint32_t valid;
};

struct kestrin_enhanced_view_overlays {
  // Area blurb.
  kestrin_overlay_blurb_capture blurbs[kestrin_overlay_blurb_slots];
  uint32_t blurb_next;
  uint32_t blurb_found;
  int32_t blurb_x;  // x - 256 for a banner leaving to the left (x >= 128 in state 3)
  int32_t blurb_camera_x;
  uint8_t blurb_y;
  uint64_t blurb_mask;  // bit i: OAM entry i belongs to the banner

  // Link as the edge sprites drew him this frame.
  uint32_t link_mode;                  // 0 not drawn, 1 from OAM entries, 2 built from his pose
  int32_t link_least_x, link_least_y;  // playfield
  uint32_t link_made;                  // a missing half or a built Link was drawn
  uint32_t link_built;

  // Counters for reports.
  uint32_t link_unshown_frames;  // Link had a pose but the game showed none of it on the hardware
  uint32_t link_built_frames;
  uint32_t link_chained_frames, link_chained_empty_frames;  // built as a screen step ends; of those, no pixel
  uint32_t link_left_line_frames;         // a Link sprite at OAM x 0 taken as the left half at the left edge
  uint32_t hidden_pixels, hidden_frames;  // sprite pixels hidden by background priority
  uint32_t built_pixels;                  // pixels of the Link built at a screen step's end, this frame

  // Large objects.
  uint32_t draw_entries;  // object-drawing routine entries since the frame routine began
  uint32_t first_index;   // the OAM index the game's drawing pass starts at
  kestrin_overlay_large_capture large[kestrin_overlay_large_slots];
  uint32_t large_next;
  uint64_t large_mask;  // this frame: OAM entries left to the large-objects overlay
  uint32_t large_unindexed_sprites, large_uncaptured_frames;
  uint32_t large_captures;  // the game's drawing passes of a large room captured whole
  uint32_t blurb_frames;    // frames the area blurb was drawn fixed to the view

  // Warp curtain.
  uint32_t curtain_known;
  uint32_t curtain_colour;

  uint32_t blurb_render[160 * 144];  // the screen rendered without the banner
  uint32_t bar_picture[160 * 144];   // the game's picture with other sprites taken out of its bar lines
};

// Per-frame overlays, in the frame order's calls. camera x and y: the world position of the band's upper left.
void ev_find_area_blurb(kestrin_enhanced_view *view);
// The game's 160x144 picture for a world frame with the wide bar, after ev_find_area_blurb: the sprites that reach
// into its 16 bar lines without being the bar's own (the area name and the objects' sprites, which slide over the
// bar while the screen scrolls) taken out of those lines, the bar's own pixels drawn back from its buffers; the
// picture itself when there is none (or the bar cannot be read).
const uint32_t *ev_bar_without_foreign_sprites(kestrin_enhanced_view *view, const uint32_t *picture);
void ev_overlay_large_objects(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y);
void ev_overlay_edge_sprites(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y);
void ev_overlay_area_blurb(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y);
void ev_overlay_warp_curtain(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y);

// Guest events: 1 (the frame routine begins), 9 (an object is drawn) and 27 (the frame routine returns).
void ev_blurb_event(kestrin_enhanced_view *view, const kestrin_guest_event *event);
void ev_large_objects_event(kestrin_enhanced_view *view, const kestrin_guest_event *event);

// The large objects' counts: drawing passes captured whole, sprites of a capture without an OAM index, frames of
// a large room with no capture of its OAM (each out may be NULL; 0 for a NULL view).
void kestrin_enhanced_view_large_object_counts(const kestrin_enhanced_view *view, uint32_t *captures,
                                               uint32_t *unindexed_sprites, uint32_t *uncaptured_frames);
// Frames the area blurb was drawn fixed to the view (0 for a NULL view).
uint32_t kestrin_enhanced_view_blurb_drawn(const kestrin_enhanced_view *view);

// Which half of Link's 16-pixel column an OAM entry (4 bytes) is: 0 left, 1 right, -1 none (not Link's tile in
// VRAM bank 1, or not at his expected place).
int ev_link_column(kestrin_enhanced_view *view, const uint8_t *entry);
// One sprite's pixels beyond the playfield at playfield (x, y), height 8 or 16. allow_above draws rows above
// the playfield; layer 0 plain, 1 a made-up part of Link, 2 Link built as a screen step ends (drawn inside the
// playfield too, its pixels counted).
void draw_sprite_outside(kestrin_enhanced_view *view, int32_t x, int32_t y, uint8_t tile, uint8_t attributes,
                         uint32_t height, int allow_above, int32_t camera_x, int32_t camera_y, uint32_t layer);

// Counters for reports.
uint32_t kestrin_enhanced_view_link_unshown_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_link_built_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_link_chained_frames(const kestrin_enhanced_view *view, uint32_t *empty_frames);
uint32_t kestrin_enhanced_view_link_left_line_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_sprite_hidden(const kestrin_enhanced_view *view, uint32_t *frames);
// The Link drawn mode of the last frame, with the least playfield x and y of his sprites drawn.
uint32_t kestrin_enhanced_view_link_drawn(const kestrin_enhanced_view *view, int32_t *least_x, int32_t *least_y);
