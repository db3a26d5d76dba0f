// Neighbour pictures: the rules that decide how much of a cached room's picture is drawn again in a frame.
//
// A picture is re-rendered from the room's captured video memory. Re-renders driven only by animation may be put
// off (they "may wait"): at most three of them are made in one frame, a further one keeps its old picture for up
// to four consecutive frames and is forced on the fifth. A re-render after a change of tile data draws only the
// picture lines that can show a changed tile or a moved sprite.
//
// Tiles are numbered 0-383 in VRAM bank 0 and 384-767 in bank 1; a tile bitmap is 96 bytes, tile n in byte n / 8,
// bit n % 8. Tile data is 2 x 6144 bytes, bank 0 then bank 1. A picture has 128 lines (a large room's second pass
// is always drawn whole). Frame numbers are the view's 32-bit counter; waits are unsigned differences.
//
// Everything here runs on the main thread and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_enhanced_view;
struct kestrin_enhanced_entry;

inline constexpr uint32_t kestrin_picture_tile_count = 768;
inline constexpr uint32_t kestrin_picture_bitmap_size = 96;
inline constexpr uint32_t kestrin_picture_tile_data_size = 2 * 6144;
inline constexpr uint32_t kestrin_picture_lines = 128;
inline constexpr uint32_t kestrin_picture_rerenders_a_frame = 3;  // waitable re-renders made in one frame
inline constexpr uint32_t kestrin_picture_longest_wait = 4;       // frames a picture keeps its old look at most

// The wait of one picture for the re-render budget.
struct kestrin_enhanced_picture_wait {
  uint32_t waiting;      // the picture kept its old look on last_waited
  uint32_t start_frame;  // the first frame of the present wait
  uint32_t last_waited;
};

// What the view's pictures count.
struct kestrin_enhanced_render_counters {
  uint32_t forced;        // re-renders forced after waiting
  uint32_t longest_wait;  // frames, the longest a picture kept its old look
  uint32_t lines_spared;  // picture lines not drawn by partial renders
  uint32_t most_changed;  // the most picture lines one partial render found changed
  uint32_t reused;        // pictures reused by their detail key
  uint32_t rendered;      // pictures rendered, whole or in part
};

// The view's share: the frame's waitable re-renders, the live animated-tile mask (tiles whose look changes
// without a redraw of the map; kept by the animated-tile tracker, all clear without it) and the counters.
struct kestrin_enhanced_view_render {
  uint32_t rerenders;  // waitable re-renders in this frame; the composition sets it to 0
  uint8_t live_animated[kestrin_picture_bitmap_size];
  kestrin_enhanced_render_counters counters;
  // The hash of the shown tile banks (bank 0 then bank 1), valid while live_hash_known; the composition clears
  // the flag with the frame's count.
  uint32_t live_hash_known;
  uint64_t live_hash;
  // The render's inputs and output, assembled from one entry at a time.
  uint8_t tiles[kestrin_picture_tile_data_size];  // the snapshot's tile data, bank 0 then bank 1
  uint8_t vram[16384];                            // the same with the entry's maps, laid out as VRAM
  uint8_t bg_palettes[64], obj_palettes[64];
  uint8_t plain_oam[160], composed_oam[160];  // the entry's sprites as its poses give them
  uint32_t lines[256 * 144];                  // the renderer's wide lines
};

enum kestrin_picture_budget : int32_t {
  kestrin_picture_render = 0,  // re-render now
  kestrin_picture_wait = 1,    // keep the old picture this frame
  kestrin_picture_forced = 2,  // re-render now, after the longest wait
};

// The budget for one picture that needs a re-render in `frame`. A picture that may wait, met after three waitable
// re-renders this frame, starts a wait (unless it waited on frame - 1) and keeps its old look while the wait is at
// most four frames long; the fifth is forced. A re-render of a waitable picture adds one to *rerenders; any
// re-render ends the wait.
kestrin_picture_budget ev_render_budget(kestrin_enhanced_picture_wait *wait, uint32_t *rerenders,
                                        kestrin_enhanced_render_counters *counters, uint32_t frame, int may_wait);

// The tiles the 32 x 32 background map at 0x9800 uses (maps: 1024 tile bytes, attributes: the same place in
// bank 1, bank in bit 3). LCDC bit 4 set: tile = byte; clear: the byte as signed + 256.
void ev_used_tiles(const uint8_t *maps, const uint8_t *attributes, uint8_t lcdc, uint8_t *used_out);

// The tiles whose 16 bytes differ between two tile-data blocks (2 x 6144 bytes each) into a 96-byte bitmap;
// returns how many.
uint32_t ev_changed_tiles(const uint8_t *tiles, const uint8_t *last_tiles, uint8_t *changed_out);

// The inputs of a partial re-render: the picture's registers and the sprites drawn now and last time.
struct kestrin_picture_lines_input {
  const uint8_t *maps;        // 1024 tile bytes of the map at 0x9800
  const uint8_t *attributes;  // 1024 attribute bytes (bank 1, same place)
  const uint8_t *changed;     // 96-byte bitmap of changed tiles
  uint8_t lcdc, scy, scx;
  uint8_t origin_x, origin_y;  // the room's scroll origin, subtracted from SCX and SCY
  const uint8_t *oam;          // 160 bytes drawn now, or none without sprites
  const uint8_t *last_oam;     // 160 bytes drawn last time, or none without sprites
};

// Marks the picture lines (0-127) that can show a change: a line whose map row ((SCY - origin y + y) mod 256 >> 3)
// + 2 holds a changed tile among the 21 columns from (SCX - origin x) mod 256 >> 3 (both wrapping at 32); with
// sprites, the lines of a sprite whose tile changed, and of the old and new places of a sprite whose four OAM
// bytes changed (picture line = OAM y - 32, clipped to the picture). Returns how many lines are marked.
uint32_t ev_changed_lines(const kestrin_picture_lines_input *input, uint8_t *lines_out);

// 1 when every channel of the 32 background colours of `live` is within 2 steps of `own` and one differs.
int ev_palettes_close(const uint8_t *live, const uint8_t *own);

// The tile data of VRAM bank 0 or 1 as the view shows it (6144 bytes): the live bank; none without the core's VRAM.
const uint8_t *ev_shown_vram(kestrin_enhanced_view *view, uint32_t bank);
// The 96-byte mask of tiles shown animated: the view's live animated mask.
const uint8_t *ev_shown_animated(kestrin_enhanced_view *view);

// The shown tile banks for an entry's picture. Returns 1 with both banks; otherwise 0 with *fallback the entry's
// ghost terrain (160 x 128) for a small room and none for a large one (its 240 x 176 area is skipped that frame).
int ev_picture_banks(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, const uint8_t **banks_out,
                     const uint32_t **fallback);

// ---- The pictures of cached neighbouring rooms.

// The sprites an entry's picture draws (from its objects' poses, ev_neighbour_oam); none draws the room without
// sprites, as with neighbour objects off.
struct kestrin_picture_sprites {
  const uint8_t *plain;     // 160 bytes of OAM: the sprites of its shown objects
  const uint8_t *composed;  // 160 bytes: the same sprites in their running poses
};

// 1 when the entry is given, in use and holds a finished capture.
int ev_entry_drawable(const kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry);
// The tiles the entry's captured map at 0x9800 shows, into its used-tiles bitmap (at acceptance).
void ev_entry_used_tiles(kestrin_enhanced_entry *entry);
// Whether the picture takes the live background palettes: at a fade, when they can be had; else when the room's
// palette set is the game's, no palette effect runs and they are close to the room's own (ev_palettes_close).
int ev_live_palettes_chosen(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, const uint8_t *live);
// The hash of the shown tile banks this frame (computed once a composition unless the tracker gave it).
uint64_t ev_live_tile_hash(kestrin_enhanced_view *view, const uint8_t *const banks[2]);
// The pixels to draw for the entry, rows of its width (240 for a large room, else 160): its picture brought up
// to date with the shown tiles, fade, tint, its own animation and its objects' running poses, re-rendered only
// where it changed and within the frame's budget; the ghost terrain of a small room when the shown video memory
// cannot be had (nothing is kept then); none for a large room then. The poses hear of each render and return.
const uint32_t *ev_neighbour_pixels(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);
// The same with the given sprites (none: without sprites). A picture whose poses were reset may not wait.
const uint32_t *ev_entry_picture(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry,
                                 const kestrin_picture_sprites *sprites);
// A composition's start for the pictures: no re-render yet, the live tile hash not known.
void ev_render_frame_start(kestrin_enhanced_view *view);
// The pictures' counters (0 for a NULL view): pictures rendered (whole or in part), renders spared for an
// unchanged picture key, the longest wait of a deferred render (frames), renders forced after waiting, picture
// lines kept from the previous picture by partial renders, the most lines one partial render found changed.
uint32_t kestrin_enhanced_view_live_renders(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_live_renders_kept(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_render_wait_max(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_renders_forced(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_live_lines_kept(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_live_diff_max(const kestrin_enhanced_view *view);

// Step 14c of a world composition: every drawable cache entry of the current group joined to the live room
// (while the view is on the map), placed in the world (a routed entry at its routed place, a dungeon room beside
// the live room's origin, else on the map's grid at its size); each one that meets the shown band widened by
// `margin` is drawn from ev_neighbour_pixels and appended to the frame's areas with its edge-sprite source and its
// veils (ev_room_veil, and for a dark room ev_room_edge_veil: call ev_hidden_begin first). While a left image is
// held, the unrouted entry of its room is not drawn when its terrain refresh is due or when it yields to the image
// (kestrin_enhanced_left_entry_yields); a routed one with its refresh due is drawn and counts a left-stale frame.
// Marks the rooms drawn and counts plain shown, side stale and left stale frames once. Answers 1 when an entry
// gave way to the left image.
int ev_place_neighbours(kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y, int32_t margin);
