// One composition: observe, move the camera, keep the transition bookkeeping, choose the mode, build the areas
// and the per-line offsets, compose, and draw what lies over the world. The steps are numbered as the frame's
// order has them.
#include "view/view_compose.h"

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "view/view_capture.h"
#include "view/view_dark.h"
#include "view/view_handoff.h"
#include "view/view_hidden.h"
#include "view/view_hotbar.h"
#include "view/view_hud.h"
#include "view/view_map.h"
#include "view/view_mode.h"
#include "view/view_overlays.h"
#include "view/view_poses.h"
#include "view/view_render.h"
#include "view/view_schedule.h"
#include "view/view_subpixel.h"
#include "view/view_text_box.h"
#include "view/view_tint.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint8_t wave_bit = 0x40;

const kestrin_guest_table_set *tables_of(const kestrin_enhanced_view *view) {
  return view->guest ? kestrin_guest_tables(view->guest) : nullptr;
}

// Answers `missing` without a guest or when the address is not present, so callers choose the
// value that stands for an absent variable.
uint32_t read_or(const kestrin_enhanced_view *view, uint32_t address, uint32_t missing) {
  return view->guest && kestrin_guest_present(address) ? kestrin_guest_read8(view->guest, address) : missing;
}

// Step 7: the camera's position; the world stays allowed with the camera held in a routed zone whose exit the
// map does not know, while a wide band showed the world last.
// positioned tells whether the camera gave the position; the camera hold may keep the last one.
bool step_camera(kestrin_enhanced_view *view, int32_t *x, int32_t *y, bool *positioned) {
  kestrin_enhanced_camera_limits limits{};
  ev_dark_limits(view, &limits);
  kestrin_enhanced_camera_limit(view->camera, &limits);
  bool allowed = kestrin_enhanced_camera_reduce(view->camera, view->frame, &view->observation, x, y) != 0;
  *positioned = allowed;
  // Without a position from the camera, the last composition's position stands in even when the
  // world is not allowed, so the later steps have coordinates to work with.
  if (!allowed) {
    allowed = ev_world_held(view) != 0;
    *x = view->composed.last_x;
    *y = view->composed.last_y;
  }
  kestrin_enhanced_camera_shown(view->camera, &view->shown_width, &view->shown_height);
  ev_hold_camera(view, x, y);
  // Counted up after the camera has been given the old number.
  ++view->frame;
  return allowed;
}

// The median of the recorded SCY differences of the band lines that show the room (sorted, index count / 2).
int32_t median_shake(const kestrin_enhanced_view *view, int32_t camera_y) {
  const kestrin_enhanced_observation &o = view->observation;
  // Only band lines inside the room's own height are counted; the others may show a neighbour and
  // say nothing of this room's shake.
  const int32_t height = o.large_rooms ? 176 : 128;
  int16_t values[kestrin_enhanced_band_lines];
  uint32_t count = 0;
  for (uint32_t i = 0; i < kestrin_enhanced_band_lines; ++i) {
    const int32_t world_y = camera_y + static_cast<int32_t>(i);
    if (world_y >= o.room_y && world_y < o.room_y + height) values[count++] = view->mode.dy[i];
  }
  // With no line inside the room, the array holds nothing to read, and 0 means no shake.
  if (count == 0) return 0;
  std::sort(values, values + count);
  // For the differences 2, -1, 0 and 3 the sorted order is -1, 0, 2, 3, and index 4 / 2 picks 2,
  // the upper of the two middle values.
  return values[count / 2];
}

// Step 14j: the band's per-line offsets handed to the compositor.
}  // namespace

// Chooses the offsets from two questions: did the lines of the live picture differ, and is the
// game's wave on? Equal lines get none, unless a wave has to be carried through a transition.
// Differing lines start from the measured offsets, which the wave table may replace horizontally
// or a median shake may accompany. f.sway tells the composition step whether to take the live
// picture through ev_sway_window.
void ev_line_offsets(kestrin_enhanced_view *view, kestrin_enhanced_composition *composition, int32_t camera_y) {
  kestrin_enhanced_view_frame &f = view->composed;
  kestrin_enhanced_view_mode &mode = view->mode;
  const kestrin_enhanced_observation &o = view->observation;
  const kestrin_guest_table_set *t = tables_of(view);
  f.sway = 0;
  const bool wave_on = t && (read_or(view, t->effect_flags, 0) & wave_bit) != 0;
  const uint8_t *table = t ? kestrin_guest_ptr(view->guest, t->wave_table, kestrin_enhanced_band_lines) : nullptr;
  // Reads t and table without testing them, so it may be called only where wave_on and table both
  // hold; wave_on already implies t.
  const auto fill_wave = [&] {
    const int32_t phase = static_cast<int32_t>(read_or(view, t->wave_phase, 0));
    for (int32_t i = 0; i < static_cast<int32_t>(kestrin_enhanced_band_lines); ++i) {
      // The remainder of a negative number is negative in C++, hence the second step. With line,
      // phase and camera_y all 0, -16 % 128 is -16, and adding 128 gives index 112.
      const int64_t index = ((int64_t{i} + phase + o.camera_y - 16) % 128 + 128) % 128;
      f.wave[i] = static_cast<int8_t>(table[index]);
    }
  };
  if (!mode.lines_differ) {
    // A transition is needed to start the carried wave; wave_continues then keeps it going after
    // the transition until another of these conditions fails or the lines differ.
    if (wave_on && table && o.playing && !o.sub_state && (o.in_transition || f.wave_continues)) {
      fill_wave();
      std::fill(std::begin(mode.dx), std::end(mode.dx), int16_t{0});
      std::fill(std::begin(mode.dy), std::end(mode.dy), int16_t{0});
      composition->line_dx = f.wave;
      composition->line_dy = f.zeros;
      f.wave_continues = 1;
      ++view->counters.wave_frames;
      ++view->counters.continued_wave_frames;
      f.sway = 1;
    } else {
      f.wave_continues = 0;
    }
  } else {
    ++view->counters.wave_frames;
    // The measured offsets are the default. The wave below replaces the horizontal ones alone, so
    // a vertical movement measured in the same frame is still applied.
    composition->line_dx = mode.dx;
    composition->line_dy = mode.dy;
    if (wave_on && mode.per_line_effect && table) {
      fill_wave();
      composition->line_dx = f.wave;
      f.sway = 1;
      ++view->counters.sway_frames;
    } else if ((!table || (!wave_on && mode.per_line_effect)) && ev_room_whole(view)) {
      // Reached without a wave table, or when a per-line effect runs with the wave off. The
      // compositor keeps the measured offsets; the single median goes into shake_offset.
      f.shake_offset = median_shake(view, camera_y);
      f.sway = 1;
      ++view->counters.sway_frames;
    }
  }
  // Records the final choice, after the branches above may have replaced the pointer.
  f.line_dx_used = composition->line_dx;
}

namespace {

// Step 14k: the live screen's own edge-sprite area, then the rectangles of the first 60 areas.
void edge_areas(kestrin_enhanced_view *view) {
  kestrin_enhanced_view_frame &f = view->composed;
  const kestrin_enhanced_observation &o = view->observation;
  kestrin_enhanced_edge_area &live = f.edge_areas[0];
  live = kestrin_enhanced_edge_area{};
  live.x = o.scroll_x;
  live.y = o.scroll_y;
  live.width = 160;
  live.height = 128;
  live.drawn = 1;
  const uint8_t *vram = view->guest ? kestrin_guest_vram(view->guest, 0) : nullptr;
  const uint8_t *io = view->guest ? kestrin_guest_io(view->guest) : nullptr;
  if (vram && io) {
    // Offset 0x1800 in a VRAM bank is where the two tile maps start (0x9800 for the CPU). The
    // attribute maps lie at the same offset in the second bank, 0x2000 bytes further on.
    live.tiles = vram;
    live.maps = vram + 0x1800;
    live.attributes = vram + 0x2000 + 0x1800;
    // 0x40, 0x4A and 0x4B are the offsets of LCDC, WY and WX from 0xFF00. Bit 7 is forced on so
    // that the area counts as displayed even if the game has the screen off at this moment.
    live.lcdc = static_cast<uint8_t>(io[0x40] | 0x80);
    // The band's picture row r + 16 shows background line r + the game's camera and screen offset.
    live.scx = static_cast<uint8_t>(o.screen_offset_x + o.camera_x);
    live.scy = static_cast<uint8_t>(o.screen_offset_y + o.camera_y - 16);
    live.wy = io[0x4A];
    live.wx = io[0x4B];
  }
  f.edge_area_count = 1;
  // Area i goes to slot i + 1, because slot 0 is the live screen. Only the rectangle and the dark
  // flag are set here, and the tiles pointer possibly cleared; the other fields keep what earlier
  // steps wrote.
  for (uint32_t i = 0; i < f.area_count && i < kestrin_enhanced_max_areas; ++i) {
    const kestrin_enhanced_area &area = f.areas[i];
    kestrin_enhanced_edge_area &edge = f.edge_areas[f.edge_area_count++];
    // An area without pixels, or with a veil above 255, loses its tiles pointer, so it supplies no
    // tile data for edge sprites.
    if (!area.pixels || area.veil > 255) edge.tiles = nullptr;
    edge.x = area.x;
    edge.y = area.y;
    // A width or height of 0 stands for the ordinary room of 160x128.
    edge.width = area.width ? static_cast<int32_t>(area.width) : 160;
    edge.height = area.height ? static_cast<int32_t>(area.height) : 128;
    edge.dark = !area.pixels && area.veil < 256 ? 1 : 0;
  }
}

// Step 14l: in a dungeon group with a band wider than 256, the room's rectangle (two rooms during a transition).
void large_room_rectangle(const kestrin_enhanced_view *view, kestrin_enhanced_composition *composition) {
  const kestrin_enhanced_observation &o = view->observation;
  if (!(view->observer.group & 4) || view->shown_width <= 256) return;
  int32_t x = o.room_x, y = o.room_y, w = 240, h = 176;
  if (o.in_transition) {
    // The second room is added on the side the transition heads for: 0 up, 1 right, 2 down, 3
    // left. Left and up also move the origin, so with room_x 480 and direction 3 the rectangle
    // starts at 240 and is 480 wide.
    switch (o.direction & 3) {
      case 3:
        x -= 240;
        w = 480;
        break;
      case 1:
        w = 480;
        break;
      case 2:
        h = 352;
        break;
      default:
        y -= 176;
        h = 352;
        break;
    }
  }
  composition->large_x = x;
  composition->large_y = y;
  composition->large_w = w;
  composition->large_h = h;
}

// Step 20: the run of frames washed out whole, broken while the game's own fade variable is set; the camera
// hears of it in every framed frame and in world frames whose sprites are washed out.
void note_faded(kestrin_enhanced_view *view, int mode) {
  const kestrin_guest_table_set *t = tables_of(view);
  // An absent fade variable reads as 0 and counts as no fade.
  const bool game_fading = t && read_or(view, t->fade_variable, 0) != 0;
  kestrin_enhanced_view_frame &f = view->composed;
  f.faded_run = kestrin_enhanced_faded_run(f.faded_run, ev_washed_out_whole(view), game_fading ? 1 : 0);
  if (mode != 0 || ev_washed_out(view)) kestrin_enhanced_camera_unseen(view->camera, f.faded_run);
}

// Step 14a: how far the band's lines were moved apart from one another (a per-line effect or a shake).
int32_t shake_margin(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_view_mode &mode = view->mode;
  // Measured offsets are ignored unless the lines differ, as in ev_line_offsets.
  if (!mode.lines_differ) return 0;
  int32_t margin = 0;
  for (uint32_t i = 0; i < kestrin_enhanced_band_lines; ++i)
    margin = std::max({margin, std::abs(int32_t{mode.dx[i]}), std::abs(int32_t{mode.dy[i]})});
  // The largest movement in either direction and on either axis: offsets of -3 across and 2 down
  // give 3. The placing steps get it as their margin, since moved lines can bring into sight what
  // lies just outside the band.
  return margin;
}

// Step 14: the world's areas and offsets.
void build_world(kestrin_enhanced_view *view, kestrin_enhanced_composition *composition, int32_t x, int32_t y) {
  // The order matters: the area list is emptied first, the placing steps then append to it, and
  // edge_areas and the composition read it once it is complete. Anything that adds an area belongs
  // before edge_areas, or its rectangle would be missing there.
  kestrin_enhanced_view_frame &f = view->composed;
  composition->camera_x = x;
  composition->camera_y = y;
  composition->screen_x = view->observation.scroll_x;
  composition->screen_y = view->observation.scroll_y;
  f.area_count = 0;
  // Cleared before the placing steps, because edge_areas later overwrites only some of the fields
  // and would otherwise leave data of the last frame in them.
  std::fill(std::begin(f.edge_areas), std::end(f.edge_areas), kestrin_enhanced_edge_area{});
  std::fill(std::begin(f.rooms_drawn), std::end(f.rooms_drawn), uint8_t{0});
  ev_hidden_begin(view);
  const int32_t margin = shake_margin(view);
  ev_drop_left_image(view, x, y, margin);
  const int yielded = ev_place_neighbours(view, x, y, margin);
  ev_mark_neighbour_slots(view);
  ev_place_scroll_captures(view, yielded);
  // The call continues at the current count and answers the new one, so hidden places follow the
  // areas already in the list.
  if (ev_on_map(view))
    f.area_count = ev_add_hidden_places(view, f.areas, f.area_count, kestrin_enhanced_large_cache, x, y, margin);
  ev_hidden_end(view);
  ev_place_large_room(view);
  ev_count_waiting(view, x, y);
  ev_line_offsets(view, composition, y);
  edge_areas(view);
  // The composition borrows the array from the view's record, which must not change until the
  // compositor has run.
  composition->areas = f.areas;
  composition->area_count = f.area_count;
  composition->shown_width = static_cast<uint32_t>(view->shown_width);
  composition->shown_height = static_cast<uint32_t>(view->shown_height);
  composition->group = view->observer.group;
  composition->edge = static_cast<int32_t>(view->hidden.edge);
  large_room_rectangle(view, composition);
}

// Step 18 in a world frame: what lies over the composed world, in its order.
void world_overlays(kestrin_enhanced_view *view, int32_t x, int32_t y, bool positioned) {
  ev_overlay_link_phase(view, x, y);
  ev_hold_note(view, x, y);
  ev_subpixel_layer(view, positioned ? 1 : 0, x, y);
  ev_fade_vanishing(view, x, y);
  // The total is compared around the next two calls, so the counter rises once for a frame in
  // which large objects or edge sprites changed it, by however many pixels.
  const uint32_t hidden = view->overlays.hidden_pixels;
  ev_overlay_large_objects(view, x, y);
  ev_overlay_edge_sprites(view, x, y);
  if (view->overlays.hidden_pixels != hidden) ++view->counters.hidden_changed_frames;
  ev_overlay_area_blurb(view, x, y);
  ev_fade_appearing(view, x, y);
  ev_overlay_warp_curtain(view, x, y);
  ev_overlay_text_box(view, x, y);
  // Comes after the overlays that may reach beyond the shown part of the band; the text box's
  // upper layer follows so that the blackening cannot cover it.
  ev_black_outside_shown(view);
  ev_overlay_text_box_above(view);
  ev_subpixel_settle(view);
}

// The cache entry of the room the game has loaded (its group and room variables), or none.
kestrin_enhanced_entry *game_room_entry(kestrin_enhanced_view *view) {
  // Reads the game's own variables instead of the observer's room, as the two can differ while a
  // transition is under way.
  const kestrin_guest_table_set *t = view->guest ? kestrin_guest_tables(view->guest) : nullptr;
  if (!t || !kestrin_guest_present(t->active_group) || !kestrin_guest_present(t->active_room)) return nullptr;
  return ev_find_entry(view, kestrin_guest_read8(view->guest, t->active_group),
                       kestrin_guest_read8(view->guest, t->active_room));
}

}  // namespace

// Adds at most one to the counter per frame: the loops stop at the first place on show that is
// neither hidden nor drawable. Nothing is counted off the overworld or in a dungeon group.
void ev_count_waiting(kestrin_enhanced_view *view, int32_t x, int32_t y) {
  const uint8_t group = view->observer.group, room = view->observer.room;
  if (!ev_on_overworld(view) || (group & 4)) return;
  const auto shown = [&](int32_t rx, int32_t ry) { return ev_shown_meets(view, x, y, rx, ry, 160, 128, 0) != 0; };
  const auto waiting_room = [&](uint8_t r) {
    // The low four bits of a room number are its column and the high four its row, so room 0x25
    // lies at x 5 * 160 = 800, y 2 * 128 = 256.
    return shown((r & 15) * 160, (r >> 4) * 128) && !ev_room_hidden(view, group, r) &&
           !ev_entry_drawable(view, ev_find_entry(view, group, r));
  };
  bool waiting = false;
  if (ev_in_routed_zone(view)) {
    // In a routed zone the neighbours do not follow from the room number, so place and entry are
    // looked up by side.
    for (uint32_t side = 0; side < 4 && !waiting; ++side) {
      int32_t px = 0, py = 0;
      ev_routed_place(room, side, &px, &py);
      waiting = shown(px, py) &&
                !ev_entry_drawable(view, ev_find_routed_entry(view, group, room, static_cast<uint8_t>(side)));
    }
  } else {
    uint8_t beside = 0, diagonal = 0;
    for (uint32_t side = 0; side < 4 && !waiting; ++side) {
      waiting = ev_room_toward(view, room, side, &beside) && waiting_room(beside);
    }
    // The sides 0 and 2 are vertical, 1 and 3 horizontal. Diagonal rooms are reached through the
    // room above or below, and are skipped where that one does not exist.
    for (uint32_t vertical = 0; vertical < 4 && !waiting; vertical += 2) {
      if (!ev_room_toward(view, room, vertical, &beside)) continue;
      for (uint32_t horizontal = 1; horizontal < 4 && !waiting; horizontal += 2) {
        waiting = ev_room_toward(view, beside, horizontal, &diagonal) && waiting_room(diagonal);
      }
    }
  }
  if (waiting) ++view->counters.waiting_frames;
}

// Relies on last_world from the composition before, so it can prolong a world picture but not
// start one. The room found by ev_room_toward is not used, only whether there is one.
int ev_world_held(const kestrin_enhanced_view *view) {
  const kestrin_enhanced_observation &o = view->observation;
  uint8_t toward = 0;
  return view->composed.last_world && view->shown_width > 256 && o.in_transition && ev_in_routed_zone(view) &&
                 !ev_room_toward(view, view->observer.room, o.direction & 3, &toward)
             ? 1
             : 0;
}

// Compares this frame's not_at_rest with the last one's. On the frame movement starts, it records
// where it started from; while it lasts, transition frames note the direction; on the frame it
// ends, the two together teach the map a route and set left_side.
void ev_note_busy(kestrin_enhanced_view *view, int scroll_source, uint8_t source_group, uint8_t source_room,
                  int32_t camera_x, int32_t camera_y) {
  kestrin_enhanced_view_frame &f = view->composed;
  const kestrin_enhanced_observation &o = view->observation;
  const bool now = o.not_at_rest != 0, before = f.busy_last != 0;
  const auto note = [&] {
    f.direction_noted = 1;
    f.noted_direction = static_cast<uint8_t>(o.direction & 3);
  };
  if (now && !before) {
    const bool dungeon = (view->observer.group & 4) != 0;
    if (view->rom && scroll_source && !dungeon) {
      kestrin_enhanced_entry *left = ev_find_entry(view, source_group, source_room);
      if (left && left->has_picture) ev_hand_live_animation(view, left);
    }
    if (view->neighbour_objects && scroll_source && !dungeon) ev_keep_left_image(view, camera_x, camera_y);
    // Dungeon groups never start a new record, nor does a movement without a scroll source while
    // neighbour objects are on; the notes of the previous movement then stay.
    if (!((view->neighbour_objects && !scroll_source) || dungeon)) {
      if (o.in_transition) f.noted_direction = static_cast<uint8_t>(o.direction & 3);
      ev_drop_routed_entries(view);
      ev_poses_reset(view, game_room_entry(view));
      // A direction seen on this first frame is stored but not yet counted as noted; that takes a
      // further transition frame.
      f.direction_noted = 0;
      f.source_at_start = scroll_source ? 1 : 0;
      f.noted_group = source_group;
      f.noted_room = source_room;
    }
  } else if (!now && before) {
    const bool same_group = view->observer.group == f.noted_group;
    // A route is learned only with a known starting room, a noted direction and an unchanged
    // group; otherwise the arrival room could be credited to the wrong exit.
    if (f.source_at_start && f.direction_noted && same_group) {
      ev_note_routing(view, f.noted_group, f.noted_room, f.noted_direction, view->observer.room);
    }
    if (f.direction_noted) {
      // Stored plus one so that 0 can mean no side: direction 3 becomes 4. Without a noted
      // direction the old value survives only if the movement ended in the room it started from.
      f.left_side = static_cast<uint8_t>(f.noted_direction + 1);
    } else if (!(f.source_at_start && same_group && view->observer.room == f.noted_room)) {
      f.left_side = 0;
    }
    // Runs after the route and left_side are settled, so this direction cannot affect the movement
    // that has just ended.
    if (o.in_transition) note();
  } else if (o.in_transition) {
    note();
  }
  // Shifted before busy_last is replaced, which gives later steps the state of the previous frame
  // as well as this one.
  f.busy_before = f.busy_last;
  f.busy_last = now ? 1 : 0;
}

// Answers the view's own surface, which the next composition draws over, so a caller that needs
// the pixels longer has to copy them. Mode 0 is the world and other modes are framed; the three
// output pointers may be null.
uint32_t *kestrin_enhanced_view_compose(kestrin_enhanced_view *view, int32_t *mode_out, int32_t *x_out,
                                        int32_t *y_out) {
  kestrin_enhanced_view_frame &f = view->composed;
  ev_text_box_framed_clear(view);
  ev_subpixel_begin(view);
  view->observer.subpixel_on = static_cast<uint32_t>(kestrin_enhanced_view_subpixel_on(view));
  ev_text_box_frame_start(view);
  kestrin_enhanced_observe(view->guest, &view->observer, &view->observation);
  ev_update_reference_edges(view);
  kestrin_enhanced_observation_rebound(&view->observer, &view->observation);
  ev_render_frame_start(view);
  ev_track_animated_tiles(view);
  ev_scroll_animation(view);
  ev_advance_neighbour_animations(view);
  ev_track_fade(view);
  ev_track_scene_tint(view);
  ev_phase_observe(view);
  int32_t x = 0, y = 0;
  bool positioned = false;
  const int world_allowed = step_camera(view, &x, &y, &positioned) ? 1 : 0;
  ev_check_reference_visited(view);
  ev_update_neighbours(view);
  // Has to run before the capture step below, which can invalidate or replace the capture whose
  // group and room are passed here as the scroll's source.
  ev_note_busy(view, ev_source_is_scroll_source(view), view->capture.group, view->capture.room, x, y);
  ev_capture_source_terrain(view);

  kestrin_enhanced_composition composition{};
  composition.width = view->width;
  composition.height = view->height;
  composition.fade = view->fade;
  composition.border = kestrin_enhanced_border;
  // A negative colours_built_for means that no table has been built, and the compositor then gets
  // none.
  composition.colour_table = view->colours_built_for >= 0 ? view->colours.get() : nullptr;
  int mode = ev_choose_mode(view, world_allowed);
  // Framed frames do not run build_world, so without this they would keep the edge areas of the
  // last world frame.
  f.edge_area_count = 0;
  composition.mode = mode;
  if (mode == 0) {
    build_world(view, &composition, x, y);
  } else {
    // Drops the held dungeon picture, as it belongs to world frames that follow one another.
    ev_large_room_framed(view);
  }

  const uint32_t *live = kestrin_core_pixels(view->core);
  const int loaded = ev_load_band(view, &composition, world_allowed, x, y, live);
  f.uncovered_sides = 0;
  composition.uncovered_sides = &f.uncovered_sides;
  composition.bar_fills = ev_hud_fill(view, composition.mode == 1, 1);
  composition.bar_placement = ev_hud_place(view, composition.mode == 1, 1);
  if (mode != 0) {
    // ev_line_offsets clears the sway flag in world frames alone; left set here, it would send a
    // framed picture through ev_sway_window.
    f.shake_offset = 0;
    f.sway = 0;
  }
  // The live screen as the view shows it: the scroll's animation drawn in, its lines at the view's own sway.
  const uint32_t *picture = f.sway ? ev_sway_window(view, ev_scroll_window(view)) : ev_scroll_window(view);
  ev_find_area_blurb(view);
  if (mode == 0 && composition.bar_placement) picture = ev_bar_without_foreign_sprites(view, picture);
  f.uncovered = kestrin_enhanced_compose(picture, &composition, view->surface.get());
  ev_check_dark(view, &composition, mode, loaded);
  // The mode changes only now, so the compositor and ev_check_dark still work with the chosen one.
  // From here on a loaded band counts as framed, but it gets neither the overlays nor the centred
  // hotbar.
  if (loaded) {
    f.uncovered = 0;
    mode = 1;
  }
  if (!loaded && mode == 0) {
    world_overlays(view, x, y, positioned);
  } else if (!loaded) {
    ev_overlay_text_box_framed(view);
  }
  const bool centred = mode == 1 && !loaded;
  // A centred Game Boy screen begins at half of the spare height: a view 240 lines high gives (240
  // - 144) / 2 = 48.
  view->hotbar.row = centred ? (view->height - kestrin_ppu_height) / 2 : 0;
  view->hotbar.frame_centred = centred ? 1 : 0;
  ev_draw_hotbar(view);
  ev_measure_black(view, mode, x, y);
  note_faded(view, mode);
  // These three are read by the next composition: ev_world_held asks for last_world, and
  // step_camera falls back on the position when the camera has none. A loaded band is recorded as
  // not showing the world.
  f.last_world = mode == 0 ? 1 : 0;
  f.last_x = x;
  f.last_y = y;
  if (mode_out) *mode_out = mode;
  if (x_out) *x_out = x;
  if (y_out) *y_out = y;
  return view->surface.get();
}

// Fits the composition to a callback that passes the view as an untyped pointer; it must really
// point to a kestrin_enhanced_view. Each call composes a new frame, with all its counting, and
// does not merely fetch the last one.
const uint32_t *kestrin_enhanced_view_frame_source(void *view) {
  return kestrin_enhanced_view_compose(static_cast<kestrin_enhanced_view *>(view), nullptr, nullptr, nullptr);
}
