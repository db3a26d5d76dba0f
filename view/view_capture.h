// The live room as the view's own renderer draws it: the source area and the large room.
//
// - The live capture: each frame of ordinary play on the map the view keeps the live room's video state (line
//   registers, OAM reduced to the room's own objects' sprites when neighbour objects are on, object palettes,
//   the objects' records; VRAM and background palettes go to the scroll's kept capture, view/view_scroll.h),
//   with where it was taken (group, room, the live screen's world position, the observation's epoch, the colour
//   correction). When a scroll takes the live screen away from that room, its 160x128 picture, the source
//   area, stands in for it.
// - The large room: a live room larger than the screen drawn whole (240x176) from the live video state, where
//   no cached picture of it can be drawn; in dungeon groups the composition holds the last one made at rest and
//   keeps the room left as a stored picture (ev_place_large_room).
//
// Picture forms, never mixed: the source area and the large room's first form are RGB555 words (rendered
// through the view's identity colour table, so bits 0-14 hold the game's colour and nothing else); the large
// room's second form and the held and stored dungeon pictures are 0xAARRGGBB, converted through the view's
// colour table. Everything runs on the main thread; the buffers live in the view's record, nothing allocates.
#pragma once

#include <cstdint>

#include "render/ppu.h"
#include "world/objects.h"
#include "world/sprites.h"

struct kestrin_enhanced_view;

inline constexpr uint32_t kestrin_source_width = 160, kestrin_source_height = 128;
inline constexpr uint32_t kestrin_large_width = 240, kestrin_large_height = 176;
inline constexpr uint32_t kestrin_capture_band_first = 16;  // the renderer's first world line (below the bar)
inline constexpr uint32_t kestrin_capture_objects = 48;     // tags and object records a capture keeps

// An RGB555 picture: the game's 15-bit colour in bits 0-14 of each word, rows of `width`.
struct kestrin_rgb555_rows {
  const uint32_t *words;
  uint32_t width, height;
};

// A 240x176 room picture in 0xAARRGGBB held by the composition: where it was drawn and under what.
struct kestrin_large_picture {
  uint32_t pixels[kestrin_large_width * kestrin_large_height];
  int32_t x, y;     // world position of its upper-left pixel
  uint64_t serial;  // the observation's epoch (room serial) it was made in
  int32_t colours;  // the colour correction of the view's table then
  uint8_t group, room;
  uint32_t present;  // held: it is the held picture; stored: it is valid
};

struct kestrin_enhanced_view_capture {
  // The live capture.
  uint32_t valid;
  uint32_t render_pending;     // the source area must be rendered again
  kestrin_ppu_line registers;  // LCDC (bit 7 set; bit 1 set only with the room objects' sprites), SCY, SCX, WY, WX
  uint8_t oam[160];
  uint8_t obj_palettes[64];
  kestrin_sprite_tag tags[kestrin_capture_objects];
  uint32_t tag_count;
  kestrin_object_snapshot objects[kestrin_capture_objects];
  uint32_t object_count;
  uint8_t group, room;  // the observer's, when taken
  int32_t x, y;         // the live screen's world position (the observation's scroll_x and scroll_y)
  uint64_t epoch;
  int32_t colours;  // the view's colour correction when taken

  // Renderer rows: the picture starts at row kestrin_capture_band_first, so the renderer's screen line n lands
  // on row n and no row is copied.
  uint32_t source_rows[kestrin_source_width * (kestrin_capture_band_first + kestrin_source_height)];
  uint32_t large_rows[kestrin_large_width * (kestrin_capture_band_first + kestrin_large_height)];
  uint32_t large_argb[kestrin_large_width * kestrin_large_height];
  uint32_t large_ready;

  // The dungeon groups' pictures of the composition.
  kestrin_large_picture held;    // the last rendering made while Link was at rest
  kestrin_large_picture stored;  // the room left
  uint32_t transition_last;      // the last world frame was a dungeon frame with the transition flag
  uint64_t transition_serial;
};

// Once a composition, after the neighbour update and the transition bookkeeping: keeps the capture of a room
// just left that has no picture in the cache, else captures the live room again while the game plays at rest
// on the map and can be primed (the previous capture invalid otherwise).
void ev_capture_source_terrain(kestrin_enhanced_view *view);
// The source area (160x128, RGB555), rendered first when a new capture is pending.
kestrin_rgb555_rows ev_source_area(kestrin_enhanced_view *view);
// 1 when the capture is the picture of the room the scroll under way leaves: valid, of the view's colours and
// the observation's epoch, in the observer's group, and of the observer's room during a transition, else of
// the room just left.
int ev_source_is_scroll_source(const kestrin_enhanced_view *view);
// Renders the live large room (without sprites) into large_argb; answers the ready flag: 0 without the game's
// register copy or the live video state.
int ev_render_large_room(kestrin_enhanced_view *view);
// The live OAM reduced to the sprites of the live room's objects (classes 1 to 3, object in use and not being
// removed), with their tags; 1 when at least one OAM entry was kept. Needs neighbour objects on.
int ev_live_room_objects_oam(kestrin_enhanced_view *view, uint8_t oam_out[160],
                             kestrin_sprite_tag tags_out[kestrin_capture_objects], uint32_t *count_out);
// 1 when live OAM entry `entry` (0..39) was drawn by one of the live room's objects.
int ev_live_entry_is_room_object(kestrin_enhanced_view *view, uint32_t entry);

// World frames in a dungeon group: the live room's 240x176 area (from its own entry after a transition frame,
// else held or rendered), then the stored picture of the room left; appended to the composition's areas.
// Every world frame remembers whether it was a dungeon frame with the transition flag.
void ev_place_large_room(kestrin_enhanced_view *view);
// A framed frame: the dungeon picture is no longer held.
void ev_large_room_framed(kestrin_enhanced_view *view);
// A savestate was loaded: no capture, no held or stored picture.
void ev_capture_forget(kestrin_enhanced_view *view);
