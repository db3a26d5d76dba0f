/*
 * Runs the fixture world with the Enhanced view on its live run and, if asked for, a second run
 * without a view. Each step stops early when the runs are not sound and leaves its reason in
 * `error`. frame() advances the runs before it composes, so the view sees the frame just played.
 */
#include "support/view_world.h"

#include <cstring>

#include "view/view.h"
#include "view/view_cache.h"

namespace kestrin::test {

ViewWorld::ViewWorld(const WorldStart &start, ViewWorldRuns runs) : world(start), live(world) {
  if (runs == with_alone) alone = std::make_unique<WorldRun>(world);
  if (!world.ok()) {
    error = world.error;
  } else if (!ok()) {
    error = "the world's core does not start";
  }
}

ViewWorld::~ViewWorld() { kestrin_enhanced_view_stop(view); }

bool ViewWorld::ok() const { return world.ok() && live.ok() && (!alone || alone->ok()); }

bool ViewWorld::settle() {
  if (!ok()) return false;
  // The second pointer is null when the world was built without the lone run, hence the check
  // inside the loop.
  for (WorldRun *run : {&live, alone.get()}) {
    if (!run) continue;
    if (!run->settle()) {
      error = "the world does not settle";
      return false;
    }
    run->copy_shown_palettes();
  }
  return true;
}

bool ViewWorld::start_view(bool ghosts) {
  if (!ok()) return false;
  const uint8_t *rom = ghosts ? world.rom.image.data() : nullptr;
  view = kestrin_enhanced_view_start(live.core, live.guest, rom, ghosts ? world.rom.image.size() : 0);
  if (!view) error = "the view does not start";
  return view != nullptr;
}

bool ViewWorld::ready() { return settle() && start_view(); }

bool ViewWorld::ready_to_cross(bool ghost_runs) {
  if (!start_view()) return false;
  if (!ghost_runs) view->lane_count = 0;
  kestrin_enhanced_view_set_zoom_out(view, 1);
  kestrin_enhanced_view_set_neighbour_objects(view, 1);
  if (!settle()) return false;
  for (int i = 0; i < 4; ++i) frame();
  return true;
}

void ViewWorld::frame(uint8_t keys) {
  live.frame(keys);
  if (alone) alone->frame(keys);
  // Before start_view() there is no view, and frame() then only advances the runs.
  if (view) kestrin_enhanced_view_compose(view, nullptr, nullptr, nullptr);
}

WorldStart crossing_start() {
  WorldStart start;
  start.room = world_room(1, 1);
  start.x = 0x90;
  start.objects = true;
  start.sprites = true;
  return start;
}

DrawnRooms drawn_rooms(const kestrin_enhanced_view *view) {
  DrawnRooms rooms;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    const kestrin_enhanced_entry &e = view->cache.entries[i];
    // An entry can be in use before it has a picture, and such a room is not counted.
    if (!e.in_use || !e.has_picture) continue;
    ++rooms.drawn;
    const WorldGrid layout = world_layout(e.room);
    // A room whose tiles differ is listed here and still counted in `drawn`, so the list is never
    // longer than that count.
    if (std::memcmp(e.tiles, layout.data(), layout.size()) != 0) rooms.not_as_loaded.push_back(e.room);
  }
  return rooms;
}

}  // namespace kestrin::test
