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

void ViewWorld::frame(uint8_t keys) {
  live.frame(keys);
  if (alone) alone->frame(keys);
  if (view) kestrin_enhanced_view_compose(view, nullptr, nullptr, nullptr);
}

DrawnRooms drawn_rooms(const kestrin_enhanced_view *view) {
  DrawnRooms rooms;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    const kestrin_enhanced_entry &e = view->cache.entries[i];
    if (!e.in_use || !e.has_picture) continue;
    ++rooms.drawn;
    const WorldGrid layout = world_layout(e.room);
    if (std::memcmp(e.tiles, layout.data(), layout.size()) != 0) rooms.not_as_loaded.push_back(e.room);
  }
  return rooms;
}

}  // namespace kestrin::test
