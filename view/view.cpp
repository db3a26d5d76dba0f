// The view's record: start and stop, sizes, switches, the framed crop, the degraded words and the accessors.
#include "view/view.h"

#include "core/core.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "view/view_hotbar.h"
#include "world/objects.h"
#include "world/sprites.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Ties each surface size the view may take to the cache entries it needs. A request must match
// both numbers of one row exactly; 256x160, for instance, finds nothing.
struct view_size {
  uint32_t width, height, cache;
};

// clang-format off
constexpr view_size sizes[] = {
    {256, 144, kestrin_enhanced_small_cache}, {213, 160, kestrin_enhanced_small_cache},
    {384, 216, kestrin_enhanced_large_cache}, {320, 240, kestrin_enhanced_large_cache},
    {480, 270, kestrin_enhanced_large_cache}, {426, 320, kestrin_enhanced_large_cache},
    {480, 360, kestrin_enhanced_large_cache}, {412, 360, kestrin_enhanced_large_cache},
};
// clang-format on

template <typename T>
std::unique_ptr<T[]> allocate(size_t count) {
  // The trailing parentheses zero the elements, and nothrow turns a failed allocation into an
  // empty pointer, so callers test the result instead of catching.
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Kept apart from ev_on_view_event because it is added later, with the live trackers, and must be
// removable without touching the view's own listener.
void on_live_event(void *user, const kestrin_guest_event *event) {
  ev_objects_event(static_cast<kestrin_enhanced_view *>(user), event);
}

// Step 8 of the start: the view's listener, the tile-animation hook and the sprite tagger's hooks; when the
// tagger's hooks cannot be had, the listener goes too.
void install_hooks(kestrin_enhanced_view *view) {
  kestrin_guest *guest = view->guest;
  // Without the listener nothing could receive the hook's event, so neither hook is asked for and
  // both flags stay 0, which kestrin_enhanced_view_degraded then reports.
  if (kestrin_guest_add_event_listener(guest, ev_on_view_event, view) != 0) return;
  view->listener_installed = 1;
  const kestrin_guest_table_set *tables = kestrin_guest_tables(guest);
  // The hook is registered with event number 33, which ev_on_view_event counts as a step owed. The
  // tests run left to right, so the table set is read only when there is one and the address is
  // used only when it is present.
  view->animation_hook_installed =
      tables && kestrin_guest_present(tables->tile_animation_routine) &&
              kestrin_guest_add_hook(guest, tables->tile_animation_routine, kestrin_enhanced_event_animation, 0) == 0
          ? 1
          : 0;
  // The animation flag is cleared along with the listener: with nobody receiving event 33,
  // animation_steps_owed would never grow, so the hook counts as missing.
  if (kestrin_sprites_add_hooks(guest) != 0) {
    kestrin_guest_remove_event_listener(guest, ev_on_view_event, view);
    view->listener_installed = 0;
    view->animation_hook_installed = 0;
  }
}

constexpr uint32_t prerun_frames = 240;

// A ghost on the view's ROM with a result buffer, kept only when its savestates fit the live core's.
bool make_lane(kestrin_enhanced_view *view, const uint8_t *rom, size_t size, kestrin_enhanced_lane &lane) {
  // Overwrites lane.ghost without destroying what was there, so the lane must hold no ghost on
  // entry. view->live_state and its size must already be set, because the new ghost is measured
  // against them.
  lane.ghost = kestrin_ghost_create(rom, size, view->profile, view->core_kind);
  lane.result.reset(new (std::nothrow) kestrin_ghost_result{});
  if (lane.ghost && lane.result && view->live_state && kestrin_ghost_state_size(lane.ghost) == view->live_state_size) {
    return true;
  }
  // Reached also when no ghost was created at all. The result buffer is left in the lane on
  // purpose: start_ghost still counts a lane that has only its buffer.
  kestrin_ghost_destroy(lane.ghost);
  lane.ghost = nullptr;
  return false;
}

// Step 5 of the start: the ROM copy, the first ghost and the live state buffer; lane 0 holds the ghost (or
// none) and its result buffer.
void start_ghost(kestrin_enhanced_view *view, const uint8_t *rom, uint64_t rom_size) {
  // The copy outlives this call so that kestrin_enhanced_view_set_ghosts can build further lanes
  // from it. Lane 0 is built from the caller's image, so a failed copy does not cost the first
  // ghost.
  view->rom = allocate<uint8_t>(rom_size);
  if (view->rom) {
    std::memcpy(view->rom.get(), rom, rom_size);
    view->rom_size = rom_size;
  }
  // Has to come before make_lane, which refuses a ghost when the live state buffer is missing or
  // its size differs.
  view->live_state_size = kestrin_core_state_size(view->core);
  view->live_state = allocate<uint8_t>(view->live_state_size);
  kestrin_enhanced_lane &lane = view->lanes[0];
  if (make_lane(view, rom, rom_size, lane)) {
    kestrin_ghost_set_trace(lane.ghost, 1);
    kestrin_ghost_set_prerun(lane.ghost, prerun_frames);
    // Taken from lane 0 alone and borrowed, so it is good only while that ghost lives; adding
    // lanes leaves lane 0 in place.
    view->map.rooms = kestrin_ghost_rooms_of(lane.ghost);
  } else {
    // The state buffer is of use only with a ghost. The lane itself is still counted when its
    // result buffer exists, so a lane_count of 1 does not prove a ghost: test lanes[0].ghost.
    view->live_state.reset();
    view->live_state_size = 0;
    if (!lane.result) return;
  }
  view->lane_count = 1;
}

// Copes with only one of the two having been made. Clearing the pointers matters because a
// non-null live_sprites also tells kestrin_enhanced_view_stop that on_live_event is registered,
// and tells the neighbour switch not to build them again.
void drop_live_trackers(kestrin_enhanced_view *view) {
  kestrin_sprites_destroy(view->live_sprites);
  kestrin_objects_destroy(view->live_objects);
  view->live_sprites = nullptr;
  view->live_objects = nullptr;
}

}  // namespace

// Works in two stages: first what the view cannot do without, where a failure undoes everything,
// then the ghost and hooks, whose failure is only recorded. Profile, core kind and core must be
// stored before start_ghost, which reads them from the record.
kestrin_enhanced_view *kestrin_enhanced_view_start(kestrin_core *core, kestrin_guest *guest, const uint8_t *rom,
                                                   uint64_t rom_size) {
  auto *view = new (std::nothrow) kestrin_enhanced_view{};
  if (!view) return nullptr;
  view->core = core;
  view->guest = guest;
  view->profile = kestrin_guest_profile(guest);
  view->core_kind = kestrin_core_kind(core);
  view->identity = allocate<uint32_t>(kestrin_enhanced_colours);
  view->colours = allocate<uint32_t>(kestrin_enhanced_colours);
  view->camera = kestrin_enhanced_camera_start(guest);
  view->surface = allocate<uint32_t>(256 * 144);
  // The camera is a raw pointer that deleting the record would not release, so it is stopped by
  // hand; the pixel and colour buffers are unique_ptr members and go with the record.
  if (!view->identity || !view->colours || !view->camera || !view->surface ||
      !ev_cache_allocate(&view->cache, kestrin_enhanced_small_cache)) {
    kestrin_enhanced_camera_stop(view->camera);
    delete view;
    return nullptr;
  }
  for (uint32_t i = 0; i < kestrin_enhanced_colours; ++i) view->identity[i] = i;
  view->width = 256;
  view->height = 144;
  // The same sum kestrin_enhanced_view_set_size makes: 144 rows less the 16 of the status bar.
  view->band_height = 128;
  view->shown_width = 256;
  view->shown_height = 128;
  view->cache_capacity = kestrin_enhanced_small_cache;
  std::fill(std::begin(view->schedule.toward), std::end(view->schedule.toward), kestrin_schedule_no_entry);
  view->observer.map_width = kestrin_compat_map_width(view->profile);
  view->observer.map_height = kestrin_compat_map_height(view->profile);  // the band stops at the map's bottom too
  if (rom && rom_size > 0) start_ghost(view, rom, rom_size);
  view->key_range_count = kestrin_ghost_key_ranges(view->profile, view->key_ranges, kestrin_ghost_max_ranges);
  view->colours_built_for = -1;
  view->level_change = -1;
  // Comes last, so the record is filled in before the guest can deliver an event to it.
  if (guest) install_hooks(view);
  return view;
}

void kestrin_enhanced_view_stop(kestrin_enhanced_view *view) {
  if (!view) return;
  // Both listeners carry the view as their user pointer, so they go before the trackers and the
  // record they would reach.
  if (view->listener_installed) kestrin_guest_remove_event_listener(view->guest, ev_on_view_event, view);
  if (view->live_sprites) kestrin_guest_remove_event_listener(view->guest, on_live_event, view);
  drop_live_trackers(view);
  ev_lane_serve(view, 0);
  for (kestrin_enhanced_lane &lane : view->lanes) kestrin_ghost_destroy(lane.ghost);
  kestrin_enhanced_camera_stop(view->camera);
  delete view;
}

uint32_t kestrin_enhanced_view_width(const kestrin_enhanced_view *view) { return view ? view->width : 0; }
uint32_t kestrin_enhanced_view_height(const kestrin_enhanced_view *view) { return view ? view->height : 0; }

void kestrin_enhanced_view_set_size(kestrin_enhanced_view *view, uint64_t size) {
  if (!view) return;
  // The value built by the zoom switch, 270 in the high half and 480 in the low, comes apart here
  // as width 480 and height 270.
  const auto width = static_cast<uint32_t>(size & 0xFFFFFFFFu);
  const auto height = static_cast<uint32_t>(size >> 32);
  const view_size *found = std::find_if(std::begin(sizes), std::end(sizes),
                                        [&](const view_size &s) { return s.width == width && s.height == height; });
  if (found == std::end(sizes)) return;
  // The new surface is held in a local until the cache has been allocated too. Both steps that can
  // fail thus lie before the first change to the surface and sizes, and an early return keeps the
  // old picture.
  std::unique_ptr<uint32_t[]> surface = allocate<uint32_t>(size_t{width} * height);
  if (!surface || !ev_cache_allocate(&view->cache, found->cache)) return;
  // Frees the old surface, so a pointer obtained earlier from kestrin_enhanced_view_surface is
  // dead after a successful resize and must be fetched again.
  view->surface = std::move(surface);
  view->cache_capacity = found->cache;
  view->width = width;
  view->height = height;
  // For 480x270 the band is 254 rows, and the shown part starts out as the whole band, 480x254.
  view->band_height = height - kestrin_enhanced_bar_rows;
  view->shown_width = static_cast<int32_t>(width);
  view->shown_height = static_cast<int32_t>(view->band_height);
  view->observer.band_width = width;
  kestrin_enhanced_camera_set_band(view->camera, static_cast<int32_t>(width), static_cast<int32_t>(view->band_height));
}

void kestrin_enhanced_view_set_zoom_out(kestrin_enhanced_view *view, int on) {
  kestrin_enhanced_view_set_size(view, on ? (uint64_t{270} << 32 | 480) : (uint64_t{144} << 32 | 256));
}

void kestrin_enhanced_view_set_sync_budget(kestrin_enhanced_view *view, uint32_t frames) {
  // Setting the budget already in force returns here, so it does not throw away runs in progress.
  if (!view || view->sync_budget == frames) return;
  // A run begun one way is never carried on the other: a worker's run stepped on the main thread would run a
  // ghost its worker owns.
  ev_lanes_give_up_runs(view);
  view->sync_budget = frames;
}

// Can only add lanes: a count at or below the present one removes nothing, and while a sync budget
// is set none are added. The answer is the real number of lanes, which may be less than asked for.
uint32_t kestrin_enhanced_view_set_ghosts(kestrin_enhanced_view *view, uint32_t count) {
  if (!view || !view->lanes[0].ghost || view->sync_budget || count < 2 || view->lane_count >= count) {
    return kestrin_enhanced_view_ghosts(view);
  }
  ev_lane_serve(view, 0);
  // With one lane and a count of 5, wanted becomes 2 and the loop makes lanes[1] only.
  const uint32_t wanted = std::min(count, kestrin_enhanced_max_lanes);
  while (view->lane_count < wanted) {
    kestrin_enhanced_lane &lane = view->lanes[view->lane_count];
    // Empties the slot first, since make_lane writes over the ghost pointer without destroying it.
    lane = kestrin_enhanced_lane{};
    if (!make_lane(view, view->rom.get(), view->rom_size, lane)) {
      // Releases the result buffer make_lane leaves behind on failure. Lanes already added stay in
      // use.
      lane = kestrin_enhanced_lane{};
      break;
    }
    kestrin_ghost_set_trace(lane.ghost, 1);
    kestrin_ghost_set_prerun(lane.ghost, prerun_frames);
    // The neighbour switch reaches only ghosts that exist when it is thrown, so a new one must be
    // given the current settings here.
    kestrin_ghost_set_capture(lane.ghost, static_cast<int>(view->neighbour_objects));
    kestrin_ghost_set_probe(lane.ghost, static_cast<int>(view->neighbour_animation));
    ++view->lane_count;
  }
  return view->lane_count;
}

uint32_t kestrin_enhanced_view_ghosts(const kestrin_enhanced_view *view) { return view ? view->lane_count : 0; }

void kestrin_enhanced_view_toggle(kestrin_enhanced_view *view) {
  if (view) view->framed_only = !view->framed_only;
}

uint32_t kestrin_enhanced_view_framed_only(const kestrin_enhanced_view *view) { return view ? view->framed_only : 0; }

int kestrin_enhanced_view_set_camera_profile(kestrin_enhanced_view *view, uint32_t profile) {
  return view ? kestrin_enhanced_camera_set_profile(view->camera, profile) : 0;
}

void kestrin_enhanced_view_set_hud(kestrin_enhanced_view *view, uint32_t mode) {
  if (view) view->bar.mode = mode == 1 || mode == 2 ? mode : 0;
}

uint32_t kestrin_enhanced_view_hud(const kestrin_enhanced_view *view) { return view ? view->bar.mode : 0; }

void kestrin_enhanced_view_set_neighbour_objects(kestrin_enhanced_view *view, int on) {
  const uint32_t wanted = on ? 1 : 0;
  // Compares the normalised 0 or 1, so any two non-zero values count as the same setting and do
  // not invalidate the cache twice.
  if (!view || view->neighbour_objects == wanted) return;
  view->neighbour_objects = wanted;
  for (kestrin_enhanced_lane &lane : view->lanes) {
    if (lane.ghost) kestrin_ghost_set_capture(lane.ghost, static_cast<int>(wanted));
  }
  ev_invalidate_all(view);
  // Switching off leaves the live trackers and their listener in place; switching on again finds
  // live_sprites and builds nothing.
  if (!wanted || view->live_sprites || !view->guest) return;
  view->live_sprites = kestrin_sprites_create(view->guest);
  view->live_objects = kestrin_objects_create(view->guest);
  // The listener is the last link of the chain, so it is registered only when everything before it
  // succeeded. After a failure there is no listener to remove, and the cleared pointers let the
  // next switch from off to on try again.
  const bool made = view->live_sprites && view->live_objects && kestrin_sprites_add_hooks(view->guest) == 0 &&
                    kestrin_objects_add_hooks(view->guest) == 0 &&
                    kestrin_guest_add_event_listener(view->guest, on_live_event, view) == 0;
  if (!made) drop_live_trackers(view);
}

// On a 0 answer rect is left untouched.
int kestrin_enhanced_view_framed_crop(const kestrin_enhanced_view *view, uint32_t rect[4]) {
  if (!view || view->composed.last_world || view->mode.framed_wait) return 0;
  // In a 256 pixel view the plain crop starts at (256 - 160) / 2 = 48.
  uint32_t x = (view->width - 160) / 2, width = 160;
  const uint32_t box = view->wide_box_width + 16;
  // A 208 pixel text box gives box 224, which widens the crop by 224 / 2 - 80 = 32 on each side: x
  // 16, width 224. A 256 pixel one gives 272 and would need 56 where only 48 are free, so the crop
  // stays 160 wide. The tests also keep the unsigned subtractions from wrapping.
  if (view->wide_box_width && box > 160 && x >= box / 2 - 80) {
    x -= box / 2 - 80;
    width = box;
  }
  rect[0] = x;
  rect[1] = (view->height - 144) / 2;
  rect[2] = width;
  rect[3] = 144;
  return 1;
}

uint32_t *kestrin_enhanced_view_surface(const kestrin_enhanced_view *view) {
  return view ? view->surface.get() : nullptr;
}

namespace {

// A key longer than a key snapshot is never read: every cached room's key would then hold against any state.
bool key_ranges_too_long(const kestrin_enhanced_view *view) {
  return ev_key_ranges_length(view) > kestrin_ghost_max_key;
}

}  // namespace

const char *kestrin_enhanced_view_degraded(const kestrin_enhanced_view *view, char *text, size_t size) {
  if (!view || !text || size == 0) return nullptr;
  // An empty text doubles as the sign that nothing is missing, which the return turns into NULL.
  text[0] = 0;
  size_t used = 0;
  const auto add = [&](bool missing, const char *words) {
    // Stops when only the terminator's byte is left.
    if (!missing || used + 1 >= size) return;
    const int n = std::snprintf(text + used, size - used, "%s%s", used ? "; " : "", words);
    // snprintf answers the length it wanted, not what it wrote, hence the cap. With size 20 the
    // first phrase is cut to 19 characters, used becomes 19, and later phrases are skipped.
    if (n > 0) used = std::min(size - 1, used + static_cast<size_t>(n));
  };
  add(!view->listener_installed, "a large room's objects not followed as the game skips their drawing");
  add(!view->animation_hook_installed, "the neighbours' tile animations stepped once a composition");
  // An unarmed hook counts as missing only while the hotbar is on.
  add(view->hotbar.on && !view->hotbar.hook_armed, "the hotbar's icons not told when the bar reloads its own");
  add(key_ranges_too_long(view), "the table set's key ranges are too long");
  return text[0] ? text : nullptr;
}

const kestrin_enhanced_observation *kestrin_enhanced_view_observation(const kestrin_enhanced_view *view) {
  return view ? &view->observation : nullptr;
}

kestrin_enhanced_camera *kestrin_enhanced_view_camera(const kestrin_enhanced_view *view) {
  return view ? view->camera : nullptr;
}

void kestrin_enhanced_view_shown(const kestrin_enhanced_view *view, int32_t *width, int32_t *height) {
  if (width) *width = view ? view->shown_width : 0;
  if (height) *height = view ? view->shown_height : 0;
}

uint32_t kestrin_enhanced_view_uncovered(const kestrin_enhanced_view *view) {
  return view ? view->composed.uncovered : 0;
}
uint32_t kestrin_enhanced_view_off_camera_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.off_camera_frames : 0;
}
uint32_t kestrin_enhanced_view_world_off_camera_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.world_off_camera_frames : 0;
}
uint32_t kestrin_enhanced_view_wave_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.wave_frames : 0;
}
uint32_t kestrin_enhanced_view_sway_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.sway_frames : 0;
}
uint32_t kestrin_enhanced_view_continued_wave_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.continued_wave_frames : 0;
}
uint32_t kestrin_enhanced_view_shake_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.shake_frames : 0;
}
uint32_t kestrin_enhanced_view_waiting_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.waiting_frames : 0;
}
uint32_t kestrin_enhanced_view_plain_shown_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.plain_shown_frames : 0;
}
uint32_t kestrin_enhanced_view_left_stale_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.left_stale_frames : 0;
}
uint32_t kestrin_enhanced_view_side_stale_frames(const kestrin_enhanced_view *view) {
  return view ? view->counters.side_stale_frames : 0;
}
void kestrin_enhanced_view_left_image_counts(const kestrin_enhanced_view *view, uint32_t *frames, uint32_t *run,
                                             uint32_t *longest) {
  const kestrin_enhanced_view_counters *c = view ? &view->counters : nullptr;
  if (frames) *frames = c ? c->left_image_frames : 0;
  if (run) *run = c ? c->left_image_run : 0;
  if (longest) *longest = c ? c->left_image_longest : 0;
}

int ev_shown_meets(const kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y, int32_t x, int32_t y,
                   int32_t w, int32_t h, int32_t margin) {
  // The shown part is centred in the view, so half the hidden width is added to the camera. With
  // view 480, shown 320, camera 100 and margin 8, left is 172 and the right limit 172 + 320 + 16 =
  // 508. The 64-bit sums keep large coordinates from overflowing.
  const int64_t left = int64_t{camera_x} + (int64_t{view->width} - view->shown_width) / 2 - margin;
  const int64_t upper = int64_t{camera_y} + (int64_t{view->band_height} - view->shown_height) / 2 - margin;
  // Strict comparisons: a rectangle that merely touches an edge of the widened area does not meet
  // it.
  return x < left + view->shown_width + 2 * int64_t{margin} && left < int64_t{x} + w &&
         y < upper + view->shown_height + 2 * int64_t{margin} && upper < int64_t{y} + h;
}

void ev_black_outside_shown(kestrin_enhanced_view *view) {
  const uint32_t width = view->width, band = view->band_height;
  if (view->shown_width == static_cast<int32_t>(width) && view->shown_height == static_cast<int32_t>(band)) return;
  uint32_t *rows = view->surface.get() + size_t{kestrin_enhanced_bar_rows} * width;
  // Must be read before the loop, which may paint over that very pixel.
  const uint32_t fill = view->fade != 0 ? rows[0] : 0xFF000000u;
  // Clamping to the band keeps the unsigned subtractions below from wrapping if the shown size is
  // negative or larger than the view.
  const uint32_t shown_w =
      static_cast<uint32_t>(std::clamp<int32_t>(view->shown_width, 0, static_cast<int32_t>(width)));
  const uint32_t shown_h =
      static_cast<uint32_t>(std::clamp<int32_t>(view->shown_height, 0, static_cast<int32_t>(band)));
  // Rounds down, so an odd remainder goes to the right or the bottom: 160 shown of 213 leaves 26
  // columns on the left and 27 on the right.
  const uint32_t left = (width - shown_w) / 2, upper = (band - shown_h) / 2;
  for (uint32_t y = 0; y < band; ++y) {
    uint32_t *row = rows + size_t{y} * width;
    if (y < upper || y >= upper + shown_h) {
      std::fill(row, row + width, fill);
      continue;
    }
    std::fill(row, row + left, fill);
    std::fill(row + left + shown_w, row + width, fill);
  }
}

void ev_on_view_event(void *user, const kestrin_guest_event *event) {
  auto *view = static_cast<kestrin_enhanced_view *>(user);
  // The event is only counted here, as a debt the neighbours' animations settle later; it still
  // goes on to the three handlers below, as does each other event.
  if (event->type == kestrin_enhanced_event_animation) ++view->animation_steps_owed;
  ev_blurb_event(view, event);
  ev_large_objects_event(view, event);
  ev_hotbar_event(view, event);
}
