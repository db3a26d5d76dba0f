// The Enhanced view: every host frame one wide 0xAARRGGBB picture of 16 status-bar rows over a world band in
// which the live Game Boy screen stands among the pictures of its neighbouring rooms, or, when the world cannot
// be shown, the game's own 160x144 screen framed in the middle.
//
// One kestrin_enhanced_view per session, owned by the session that started it; it borrows the live core and
// guest and owns its camera, live trackers, surface, ROM copy and colour tables. Its parts are grouped in
// sub-records, one per subsystem of the view (mode and band, world map, composition, counters); a part of the
// view built elsewhere adds its own sub-record here. Everything runs on the main thread inside the host loop's
// frame, after the core has run it. Nothing is allocated per frame: buffers come from the start and a resize.
//
// Sizes: the view starts at 256x144 (band 128, shown 256x128) and takes only the sizes of its table
// (kestrin_enhanced_view_set_size); anything else leaves it unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "view/compositor.h"
#include "view/view_cache.h"
#include "view/view_tint.h"
#include "view/view_jobs.h"
#include "view/view_render.h"
#include "view/view_schedule.h"
#include "view/view_text_box_framed.h"
#include "view/view_overlays.h"
#include "view/view_poses.h"
#include "view/hotbar.h"
#include "view/view_hud.h"
#include "view/view_hidden.h"
#include "view/view_subpixel.h"
#include "view/view_text_box.h"
#include "view/view_scroll.h"
#include "view/view_tiles.h"
#include "view/view_handoff.h"
#include "view/view_capture.h"
#include "world/camera.h"
#include "world/ghost.h"
#include "world/ghost_keys.h"

struct kestrin_core;
struct kestrin_guest;
struct kestrin_guest_event;
struct kestrin_compat;
struct kestrin_sprites;
struct kestrin_objects;

inline constexpr uint32_t kestrin_enhanced_colours = 32768;  // one entry per 15-bit colour
inline constexpr uint32_t kestrin_enhanced_small_cache = 48;
inline constexpr uint32_t kestrin_enhanced_large_cache = 56;
inline constexpr uint32_t kestrin_enhanced_max_areas = 60;  // areas that get an edge-sprite record
inline constexpr uint32_t kestrin_enhanced_max_lanes = 2;
inline constexpr uint32_t kestrin_enhanced_event_animation = 33;  // the game ran its tile-animation routine
inline constexpr uint32_t kestrin_enhanced_border = 0xFF101010u;  // the framed picture's border and bar sides

// Mode and band: whether the world can be shown, and how the game scrolled the band's lines this frame.
struct kestrin_enhanced_view_mode {
  uint32_t framed_wait;          // framed is due; the live screen stays put until its picture is one colour
  uint32_t framed_without_wait;  // the last composition was framed with no wait in force
  uint32_t shake_history;        // bit 0: the shake counters were non-zero at the latest decision
  uint32_t lines_differ;         // the band's lines were not all scrolled alike, or a shake was found
  uint32_t per_line_effect;      // the lines differed at the band's last line (a shake alone leaves it clear)
  int16_t dx[kestrin_enhanced_band_lines];  // SCX in force - (game scroll x + offset), band lines 16..143
  int16_t dy[kestrin_enhanced_band_lines];  // SCY in force - (game scroll y + offset) + 16
  uint32_t band_source;                     // the live screen has a remembered place in view pixels
  int32_t band_x, band_y;                   // y counted from the view's first row, status bar included
  uint32_t band_loaded;                     // this composition drew the live screen at that place
};

// The world map: routing learnt by watching the game, the reference edges of the room Link stands in, and the
// holds that keep a room just left (or the Maku Tree's room) joined to the live one.
struct kestrin_enhanced_view_map {
  const kestrin_ghost_rooms *rooms;  // the first ghost's ROM scans; none without a ghost core
  uint8_t routing[8][256];           // bit d: the exit toward side d was seen to lead elsewhere than the map
  uint8_t edges[176];                // collision bytes, 16 a row; rooms use columns 0..9, rows 0..7
  uint32_t edges_valid;
  uint8_t edges_group, edges_room;
  uint32_t left_hold;  // the room just left within the group, on side left_side
  uint8_t left_room;
  uint32_t left_side;
  uint32_t maku_hold, maku_release, maku_wait, maku_pending;
  uint8_t maku_room;
  uint32_t last_side, side_seen;  // the direction of the last transition seen
  uint32_t remembered;            // the observer's group and room of the last composition are known
  uint64_t remembered_serial;
  uint8_t remembered_group, remembered_room;
};

// One area as the sprites drawn beyond the screen see it: its rectangle and the video state it was drawn from
// (pointers valid for the composition that filled them).
struct kestrin_enhanced_edge_area {
  int32_t x, y, width, height;  // world pixels
  uint32_t dark, drawn;
  const uint8_t *tiles;  // 12288 bytes: tile data of bank 0 then bank 1 (the live screen's record: the game's
                         // VRAM, bank 1 at 0x2000); none: no source
  const uint8_t *maps;   // 2048 bytes of bank 0 from 0x1800
  const uint8_t *attributes;
  uint8_t lcdc, scx, scy, wy, wx;  // LCDC with bit 7 set; SCX and SCY relative to the area
};

// What the composition keeps between frames.
struct kestrin_enhanced_view_frame {
  uint32_t busy_last;    // the game was not at rest in the last composition
  uint32_t busy_before;  // the same of the composition before (the game frame whose sprites the last one showed)
  uint32_t source_at_start, direction_noted;
  uint8_t noted_group, noted_room, noted_direction;
  uint8_t left_side;       // the side the left image's room was left by + 1 (the noted direction); 0 none
  int32_t last_x, last_y;  // camera of the last composition
  uint32_t last_world;     // the last composition showed the world
  uint32_t uncovered;      // the compositor's count of the last frame
  int16_t wave[kestrin_enhanced_band_lines];
  int16_t zeros[kestrin_enhanced_band_lines];
  uint32_t wave_continues;
  int32_t shake_offset;         // the vertical shake offset in use
  const int16_t *line_dx_used;  // the horizontal table handed to the compositor, or none
  uint32_t sway;
  int32_t faded_run;  // 0..8
  kestrin_enhanced_area areas[kestrin_enhanced_large_cache + 8];
  uint32_t area_count;
  kestrin_enhanced_edge_area edge_areas[kestrin_enhanced_max_areas + 1];
  uint32_t edge_area_count;
  uint32_t uncovered_sides;
  uint8_t rooms_drawn[32];  // the current group's rooms drawn as areas this frame, room n at bit n % 8 of byte n / 8
};

// A ghost lane: a ghost core, the buffer its results are polled into and its job (view/view_jobs.h).
struct kestrin_enhanced_lane {
  kestrin_ghost *ghost;
  std::unique_ptr<kestrin_ghost_result> result;
  kestrin_enhanced_job job;
};

// The status bar: how the game's 16 bar rows are shown in the wide frame (view/view_hud.h). Its wide placement
// also places the hotbar: the hotbar reads placement_active, placement.hotbar_fits and .hotbar_x, and the look
// the placement leaves in the hotbar's record.
struct kestrin_enhanced_view_bar {
  uint32_t mode;  // 0 original (the game's bar centred), 1 full (its background to both edges), 2 wide (spread)
  uint32_t fills[2 * kestrin_enhanced_bar_rows];  // left then right side colour of each bar row; 0 none
  int32_t cached_layout;                          // the layout last confirmed on the picture; 0 none
  uint32_t placement_active;                      // a wide placement was made this frame
  kestrin_enhanced_bar_placement placement;
  kestrin_enhanced_hud_memory memory;
  uint32_t filled_frames, fills_missing;        // counted frames with side fills; sides not found (32 a frame)
  uint32_t placed, not_placed, one_row_frames;  // counted wide placements
};

inline constexpr uint32_t kestrin_enhanced_hotbar_items = 32;    // items 0..31 have icons
inline constexpr uint32_t kestrin_enhanced_hotbar_variants = 8;  // variant slots: 0 any, v + 1 for variant 0..6
inline constexpr uint32_t kestrin_enhanced_icon_words = 16 * 16;
inline constexpr uint32_t kestrin_enhanced_picture_words = 24 * 16;

// One item button as the hotbar watches it: the item and variant equipped and for how many frames.
struct kestrin_enhanced_hotbar_watch {
  uint8_t item, variant;
  uint32_t stable;    // frames the same item and variant stayed equipped while the watch was allowed
  uint32_t verified;  // the verification mode compared its icon with the bar
};

// The hotbar in the view (view/view_hotbar.h): the item hotkeys' four slots with the items' icons, which are
// kept as words of bit 15 (drawn) | object palette x 4 + colour number, so that they follow the live palettes.
struct kestrin_enhanced_view_hotbar {
  uint32_t on;          // a description was given
  uint32_t hook_armed;  // the inventory-change hook is in place
  uint32_t hook_tried;  // it was asked for (once)
  uint32_t look;        // 1 game style, 0 compact, as the wide placement left it
  uint32_t row;         // the surface row of the hotbar's 16 rows
  kestrin_hotbar_description description;
  kestrin_enhanced_hotbar_watch watches[2];  // B, then A
  std::unique_ptr<uint16_t[]> icons;         // items x variant slots x 256 words, allocated on first use
  uint8_t present[kestrin_enhanced_hotbar_items][kestrin_enhanced_hotbar_variants];
  uint8_t tried[kestrin_enhanced_hotbar_items][kestrin_enhanced_hotbar_variants];      // the ROM was asked
  uint8_t recorded[kestrin_enhanced_hotbar_items][kestrin_enhanced_hotbar_variants];   // extras recorded
  int8_t place[kestrin_enhanced_hotbar_items][kestrin_enhanced_hotbar_variants][2];    // its corner in the capture
  uint8_t extras[kestrin_enhanced_hotbar_items][kestrin_enhanced_hotbar_variants][3];  // shift, kind (0xFF), value
  uint32_t reset_requested;
  uint32_t last_use[kestrin_hotbar_slots];
  uint32_t flash_until[kestrin_hotbar_slots];                              // view frame numbers
  uint32_t frame_centred;                                                  // drawn over the centred framed picture
  uint32_t drawn;                                                          // drawn this frame
  uint32_t from_bar, with_icon, decoded, refound;                          // counters
  uint16_t slot_icons[kestrin_hotbar_slots][kestrin_enhanced_icon_words];  // this frame's, as RGB555 words
  uint16_t slot_pictures[kestrin_hotbar_slots][kestrin_enhanced_picture_words];
  // The verification mode (off unless asked for) and its counters: icons compared with the bar's sprites on the
  // picture and those that differed, pictures compared and those that differed, frames whose drawing changed
  // pixels outside the slots, icons compared while the game was faded.
  uint32_t verify;
  uint32_t icons_verified, icons_mismatched, pictures_checked, pictures_mismatched, outside_changed, fade_checked;
};

// Counters read by the accessors and the report.
struct kestrin_enhanced_view_counters {
  uint32_t shake_frames, off_camera_frames, world_off_camera_frames, band_loads, band_waits;
  uint32_t wave_frames, continued_wave_frames, sway_frames;
  uint32_t waiting_frames, plain_shown_frames, side_stale_frames, left_stale_frames;
  uint32_t hidden_changed_frames;  // the large objects and edge sprites hid sprite pixels
  // Frames in which an entry gave way to the kept left image; the run of them at rest and its longest.
  uint32_t left_image_frames, left_image_run, left_image_longest;
};

struct kestrin_enhanced_view {
  kestrin_core *core;    // borrowed
  kestrin_guest *guest;  // borrowed
  const kestrin_compat *profile;
  int32_t core_kind;
  kestrin_enhanced_camera *camera;
  kestrin_enhanced_observer observer;
  kestrin_enhanced_observation observation;
  uint32_t frame;        // compositions done, counted after the camera step
  uint32_t framed_only;  // F3
  uint32_t width, height, band_height;
  int32_t shown_width, shown_height;
  std::unique_ptr<uint32_t[]> surface;  // width x height
  uint32_t cache_capacity;              // cache entries the size asks for: 48 or 56
  uint32_t sync_budget;                 // nonzero: ghost jobs run on the main thread
  uint32_t neighbour_objects;
  kestrin_sprites *live_sprites;  // owned; present only since neighbour objects were first on
  kestrin_objects *live_objects;
  std::unique_ptr<uint8_t[]> rom;  // the view's own copy of the ROM image; none when it could not be had
  size_t rom_size;
  kestrin_enhanced_lane lanes[kestrin_enhanced_max_lanes];
  uint32_t lane_count;                    // 1 with a ROM image (lane 0 may have no ghost), else 0
  std::unique_ptr<uint8_t[]> live_state;  // a buffer of the live core's savestate size, with a first ghost
  size_t live_state_size;
  uint32_t neighbour_animation;  // the neighbours' tile animation: the ghosts probe their objects' animations
  kestrin_ghost_key_range key_ranges[kestrin_ghost_max_ranges];
  int32_t key_range_count;
  std::unique_ptr<uint32_t[]> colours;   // 32768 pixels from the core's colour conversion
  int32_t colours_built_for;             // the colour correction they were built for; -1 before the first
  std::unique_ptr<uint32_t[]> identity;  // 32768 entries, entry i holding i
  int32_t level_change;                  // -1 none, else 0..7
  uint32_t listener_installed;
  uint32_t animation_hook_installed;
  uint32_t animation_steps_owed;  // event 33 seen since the neighbours' animations last stepped
  uint32_t wide_box_width;        // the wide text box's width in pixels; 0: the game's own box
  int32_t fade;                   // the fade level in force, added to each 5-bit channel; 0 none
  uint32_t wide_box_lines;        // 2 or 3: the wide text box's lines
  uint32_t text_size;             // 0 normal, 1 large, 2 extra large
  uint32_t large_menus;           // the presenter enlarges the framed picture's box instead of the view

  kestrin_enhanced_view_mode mode;
  kestrin_enhanced_view_map map;
  kestrin_enhanced_view_frame composed;
  kestrin_enhanced_view_bar bar;
  kestrin_enhanced_view_counters counters;
  kestrin_enhanced_view_cache cache;  // cache_capacity entries
  kestrin_enhanced_view_jobs jobs;
  kestrin_enhanced_view_text_framed text_framed;
  kestrin_enhanced_tint_state tint;
  kestrin_enhanced_view_overlays overlays;
  kestrin_enhanced_view_hotbar hotbar;
  kestrin_link_phase phase;
  kestrin_subpixel_state subpixel;
  kestrin_camera_hold hold;
  kestrin_view_text_box text_box;
  kestrin_enhanced_view_render render;
  kestrin_enhanced_view_poses poses;
  kestrin_enhanced_view_schedule schedule;
  kestrin_enhanced_view_hidden hidden;
  kestrin_enhanced_black_state black;
  kestrin_enhanced_view_tiles tiles;
  kestrin_enhanced_view_scroll scroll;
  kestrin_enhanced_view_handoff handoff;
  kestrin_enhanced_view_capture capture;
};

// Start: NULL only when the record, the camera, the first surface or the cache cannot be had. rom (or NULL) is copied;
// a missing copy or hook only degrades the view.
kestrin_enhanced_view *kestrin_enhanced_view_start(kestrin_core *core, kestrin_guest *guest, const uint8_t *rom,
                                                   uint64_t rom_size);
void kestrin_enhanced_view_stop(kestrin_enhanced_view *view);  // NULL is ignored

uint32_t kestrin_enhanced_view_width(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_height(const kestrin_enhanced_view *view);
// Width in the low 32 bits, height in the high 32; sizes outside the table and a failed allocation leave the
// view as it was.
void kestrin_enhanced_view_set_size(kestrin_enhanced_view *view, uint64_t size);
void kestrin_enhanced_view_set_zoom_out(kestrin_enhanced_view *view, int on);  // 480x270 on, 256x144 off
// Runs the ghosts on the main thread, `frames` frames a composition (0: on their workers). A change gives up the
// lanes' runs first (a worker's run is waited for); their entries are asked for again.
void kestrin_enhanced_view_set_sync_budget(kestrin_enhanced_view *view, uint32_t frames);
// The number of ghost lanes after the call (never more than 2); nothing changes without a first ghost.
uint32_t kestrin_enhanced_view_set_ghosts(kestrin_enhanced_view *view, uint32_t count);
uint32_t kestrin_enhanced_view_ghosts(const kestrin_enhanced_view *view);
void kestrin_enhanced_view_toggle(kestrin_enhanced_view *view);  // F3: framed only, or not
uint32_t kestrin_enhanced_view_framed_only(const kestrin_enhanced_view *view);
// 2 and 3 choose those camera profiles, anything else profile 1; the camera's answer.
int kestrin_enhanced_view_set_camera_profile(kestrin_enhanced_view *view, uint32_t profile);
void kestrin_enhanced_view_set_neighbour_objects(kestrin_enhanced_view *view, int on);
// The status bar mode: 1 full and 2 wide are kept, anything else is 0 original; 0 for a NULL view.
void kestrin_enhanced_view_set_hud(kestrin_enhanced_view *view, uint32_t mode);
uint32_t kestrin_enhanced_view_hud(const kestrin_enhanced_view *view);
// The framed screen's rectangle in the view: 0 after a world composition or while the framed wait holds.
int kestrin_enhanced_view_framed_crop(const kestrin_enhanced_view *view, uint32_t rect[4]);
uint32_t *kestrin_enhanced_view_surface(const kestrin_enhanced_view *view);
// The hooks the view runs without, joined by "; ", or NULL when it misses none (also for a NULL text, size 0).
const char *kestrin_enhanced_view_degraded(const kestrin_enhanced_view *view, char *text, size_t size);

// One composition: observes the game, moves the camera, chooses the world or the framed screen and composes the
// surface, which it returns. Each out pointer may be NULL: the mode (0 world, 1 framed), the camera x and y.
uint32_t *kestrin_enhanced_view_compose(kestrin_enhanced_view *view, int32_t *mode_out, int32_t *x_out, int32_t *y_out);
// The host loop's frame source (the view as its user): one composition.
const uint32_t *kestrin_enhanced_view_frame_source(void *view);

// Read-only accessors.
const kestrin_enhanced_observation *kestrin_enhanced_view_observation(const kestrin_enhanced_view *view);
kestrin_enhanced_camera *kestrin_enhanced_view_camera(const kestrin_enhanced_view *view);
void kestrin_enhanced_view_shown(const kestrin_enhanced_view *view, int32_t *width, int32_t *height);
uint32_t kestrin_enhanced_view_uncovered(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_off_camera_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_world_off_camera_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_wave_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_sway_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_continued_wave_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_shake_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_waiting_frames(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_plain_shown_frames(const kestrin_enhanced_view *view);
// Frames a routed entry of the left image's room was drawn with its terrain refresh due.
uint32_t kestrin_enhanced_view_left_stale_frames(const kestrin_enhanced_view *view);
// Frames in which a shown entry with objects had been entered from the other side.
uint32_t kestrin_enhanced_view_side_stale_frames(const kestrin_enhanced_view *view);
// Frames in which an entry gave way to the kept left image, the current run of them at rest and the longest run;
// each out may be NULL.
void kestrin_enhanced_view_left_image_counts(const kestrin_enhanced_view *view, uint32_t *frames, uint32_t *run,
                                             uint32_t *longest);

// ---- Within the view, used by its parts.

// Whether a world rectangle meets the shown part of the band for a camera position, widened by margin.
int ev_shown_meets(const kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y, int32_t x, int32_t y,
                   int32_t w, int32_t h, int32_t margin);
// Every band pixel outside the shown rectangle (centred in the band) to opaque black, or while a fade is in
// force to the band's first pixel; nothing when the shown size is the band's.
void ev_black_outside_shown(kestrin_enhanced_view *view);
// The guest listener of the view: the events its parts follow.
void ev_on_view_event(void *view, const kestrin_guest_event *event);
