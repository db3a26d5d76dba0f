// The neighbours' poses on mGBA over the fixture world with its part in every room: the ghosts capture the
// rooms around the live one with their parts seen animated, the view makes a pose record for each, and as the
// live game advances its objects the records step through the part's two poses and the pictures draw them; the
// live game goes as it goes without the view.
#include "view/view.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/core.h"
#include "guest/guest.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/view_cache.h"
#include "view/view_poses.h"
#include "view/view_render.h"

namespace view_poses_world_test {
namespace {

using kestrin::test::world_room;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;
namespace kt = kestrin::test;

WorldStart with_part() {
  WorldStart start;
  start.room = world_room(3, 2);
  start.objects = true;
  start.sprites = true;
  start.status_bar = true;
  start.part = true;
  return start;
}

// The far view with the neighbours' objects and animation on, two ghosts and a synchronous budget, after 120
// frames; false when the ghosts could not be had.
bool far_view_with_objects(kt::ViewWorld &w) {
  kestrin_enhanced_view *view = w.view;
  kestrin_enhanced_view_set_size(view, uint64_t{270} << 32 | 480);
  kestrin_enhanced_view_set_neighbour_objects(view, 1);
  kestrin_enhanced_view_set_neighbour_animation(view, 1);
  if (kestrin_enhanced_view_set_ghosts(view, 2) != 2u) return false;
  kestrin_enhanced_view_set_sync_budget(view, 400);
  for (int i = 0; i < 120; ++i) w.frame();
  return true;
}

// The part's pose record in the entry of a room, or none.
const kestrin_pose_record *part_record(const kestrin_enhanced_view *view, uint8_t room) {
  const kestrin_enhanced_entry *e = ev_find_entry(const_cast<kestrin_enhanced_view *>(view), 0, room);
  if (!e || !e->has_picture) return nullptr;
  for (uint32_t i = 0; i < e->poses.count; ++i) {
    const kestrin_pose_record &r = e->poses.records[i];
    if (r.object_class == 3 && r.slot == 0) return &r;
  }
  return nullptr;
}

TEST(PosesOnTheFixtureWorld, TheNeighboursPartsStepTheirPosesWithTheLiveGame) {
  kt::ViewWorld w(with_part(), kt::with_alone);
  ASSERT_TRUE(w.settle()) << w.error;
  WorldRun &live = w.live, &alone = *w.alone;
  // The live part steps through both poses on its own.
  std::set<uint16_t> live_poses;
  for (int i = 0; i < 2 * kt::world_part_frames; ++i) {
    w.frame();
    live_poses.insert(live.word(kt::world_part + 0x1E));
  }
  EXPECT_EQ(live_poses, (std::set<uint16_t>{kt::world_part_poses[0], kt::world_part_poses[1]}));

  ASSERT_TRUE(w.start_view()) << w.error;
  kestrin_enhanced_view *view = w.view;
  ASSERT_TRUE(far_view_with_objects(w));

  const uint8_t ring[] = {world_room(3, 1), world_room(4, 2), world_room(3, 3), world_room(2, 2)};
  for (const uint8_t room : ring) {
    const kestrin_pose_record *r = part_record(view, room);
    ASSERT_NE(r, nullptr) << "room " << int{room};
    EXPECT_EQ(r->running.id, kt::world_part_id);
  }
  kestrin_enhanced_pose_counts before{};
  kestrin_enhanced_view_pose_counts(view, &before);
  EXPECT_GE(before.delivered, 4u);

  // Each record shows both poses over two of the animation's frames, one step a live frame.
  std::set<uint16_t> shown[4];
  for (int i = 0; i < 2 * kt::world_part_frames; ++i) {
    w.frame();
    for (size_t side = 0; side < 4; ++side) {
      const kestrin_pose_record *r = part_record(view, ring[side]);
      ASSERT_NE(r, nullptr);
      shown[side].insert(r->running.pose_pointer);
    }
  }
  for (size_t side = 0; side < 4; ++side) {
    EXPECT_EQ(shown[side], (std::set<uint16_t>{kt::world_part_poses[0], kt::world_part_poses[1]})) << side;
  }
  kestrin_enhanced_pose_counts after{};
  kestrin_enhanced_view_pose_counts(view, &after);
  EXPECT_EQ(after.ticks - before.ticks, 2u * kt::world_part_frames);
  EXPECT_GE(after.changes - before.changes, 2u * 4u);
  EXPECT_GT(after.changes_drawn, before.changes_drawn);
  EXPECT_GT(after.posed, before.posed);
  EXPECT_EQ(after.unmatched, 0u);

  EXPECT_EQ(live.link_x(), alone.link_x());
  EXPECT_EQ(live.word(kt::world_part + 0x1E), alone.word(kt::world_part + 0x1E));
  EXPECT_EQ(kestrin_guest_live_wram_hash(live.guest), kestrin_guest_live_wram_hash(alone.guest));
}

// A hash of the live core's tile data (both banks), and of every cached picture.
uint64_t live_tiles_hash(kestrin_core *core) {
  uint64_t size = 0;
  const uint8_t *vram = kestrin_core_memory(core, kestrin_core_region_vram, &size, nullptr);
  if (!vram || size < 0x4000) return 0;
  return kestrin_guest_hash(vram + 0x2000, 0x1800, kestrin_guest_hash(vram, 0x1800, kestrin_guest_hash_basis));
}

std::vector<uint64_t> picture_hashes(const kestrin_enhanced_view *view) {
  std::vector<uint64_t> hashes;
  for (uint32_t i = 0; i < view->cache_capacity; ++i) {
    const kestrin_enhanced_entry &e = view->cache.entries[i];
    hashes.push_back(e.in_use && e.picture_present
                         ? kestrin_guest_hash(e.rendered_picture, sizeof e.rendered_picture, kestrin_guest_hash_basis)
                         : 0);
  }
  return hashes;
}

TEST(PosesOnTheFixtureWorld, ANeighboursPictureIsRenderedAgainOnlyWhenItsPoseSteps) {
  kt::ViewWorld w(with_part());
  ASSERT_TRUE(w.settle()) << w.error;
  ASSERT_TRUE(w.start_view()) << w.error;
  kestrin_enhanced_view *view = w.view;
  ASSERT_TRUE(far_view_with_objects(w));

  // Link stands still. On a frame when the live tiles stand too, the only change a neighbour's picture can see is
  // its part's pose: each pose change drawn is one picture rendered, and a picture that changed; no other frame
  // renders anything. (The captured frame before is none here: the ghosts capture on the frame after play
  // resumed, and the entries alternate nothing.)
  int still = 0, stepped = 0;
  for (int i = 0; i < 4 * kt::world_part_frames; ++i) {
    SCOPED_TRACE(i);
    kestrin_enhanced_pose_counts before{}, after{};
    kestrin_enhanced_view_pose_counts(view, &before);
    const kestrin_enhanced_render_counters r0 = view->render.counters;
    const uint64_t tiles = live_tiles_hash(w.live.core);
    const std::vector<uint64_t> pictures = picture_hashes(view);
    w.frame();
    kestrin_enhanced_view_pose_counts(view, &after);
    const kestrin_enhanced_render_counters r1 = view->render.counters;
    ASSERT_GE(view->composed.area_count, 5u);
    if (live_tiles_hash(w.live.core) != tiles) continue;
    const std::vector<uint64_t> now = picture_hashes(view);
    uint32_t changed = 0;
    for (size_t e = 0; e < now.size(); ++e) changed += now[e] != pictures[e] ? 1u : 0u;
    const uint32_t drawn = after.changes_drawn - before.changes_drawn;
    EXPECT_EQ(r1.rendered - r0.rendered, drawn);
    EXPECT_EQ(changed, drawn);
    (drawn ? stepped : still) += 1;
  }
  EXPECT_GE(still, 8);
  EXPECT_GE(stepped, 8);
}

}  // namespace
}  // namespace view_poses_world_test
