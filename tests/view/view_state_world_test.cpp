// The view's savestate block on mGBA over the fixture world: the core's state and the block taken as Link walks,
// loaded again with the block as saved or damaged where the camera would wait forever (an epoch or an ordinal it
// never reaches, an area kind the game is not in). A damaged block is refused and the camera restarts; either
// way the band then follows Link as he walks away, keeping him in view.
#include "view/view_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "core/core.h"
#include "game/bytes.h"
#include "guest/guest.h"
#include "support/camera_model.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/view.h"

namespace view_state_world_test {
namespace {

using kestrin::test::ViewWorld;
using kestrin::test::WorldStart;
using Block = std::vector<uint8_t>;

void put_be(Block &b, size_t at, uint64_t value) { kestrin::game::be_put(b.data() + at, value, 8); }

// In the horizontal axis record: the epoch, the area kind plus 1 and the ordinal.
constexpr size_t epoch_at = kestrin::test::e11_record_epoch, kind_at = kestrin::test::e11_record_kind,
                 ordinal_at = kestrin::test::e11_record_ordinal;

// Link away from the map's left edge, so that the band follows his walk both ways.
WorldStart away_from_the_edge() {
  WorldStart start;
  start.room = kestrin::test::world_room(2, 1);
  return start;
}

// How the band kept Link in view over a walk.
struct Followed {
  uint32_t world = 0, outside = 0;  // world compositions, and those of them with Link outside the shown band
  int32_t first_x = 0, last_x = 0;  // the band's position at the first and the last of them
};

Followed walk(ViewWorld &w, uint8_t keys, int frames) {
  Followed f;
  for (int i = 0; i < frames; ++i) {
    w.live.frame(keys);
    int32_t mode = -1, x = 0, y = 0;
    kestrin_enhanced_view_compose(w.view, &mode, &x, &y);
    if (mode != 0) continue;
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(w.view);
    int32_t shown = 0;
    kestrin_enhanced_view_shown(w.view, &shown, nullptr);
    const int32_t left = x + (static_cast<int32_t>(w.view->width) - shown) / 2;
    if (f.world++ == 0) f.first_x = x;
    f.last_x = x;
    if (o->link_x < left || o->link_x >= left + shown) ++f.outside;
  }
  return f;
}

TEST(ViewStateWorld, AfterALoadTheBandFollowsLinkAndADamagedBlockRestartsTheCamera) {
  ViewWorld w(away_from_the_edge());
  ASSERT_TRUE(w.start_view(false)) << w.error;
  kestrin_enhanced_view_set_zoom_out(w.view, 1);
  ASSERT_TRUE(w.settle()) << w.error;
  walk(w, 0, 10);
  walk(w, kestrin_key_right, 40);
  ASSERT_EQ(kestrin_enhanced_camera_state(kestrin_enhanced_view_camera(w.view))->mode, 1u);
  std::vector<uint8_t> core(kestrin_core_state_size(w.live.core));
  ASSERT_EQ(kestrin_core_save_state(w.live.core, core.data(), core.size()), 0);
  Block saved(kestrin_enhanced_view_block_max);
  size_t length = 0;
  ASSERT_EQ(kestrin_enhanced_view_save_state(w.view, saved.data(), saved.size(), &length), 0);
  saved.resize(length);
  const uint32_t frame_number = w.live.frame_number;

  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  struct Row {
    const char *what;
    std::function<void(Block &)> edit;
    int loaded;
  };
  const Row rows[] = {
      {"as saved", [](Block &) {}, 0},
      {"the epoch at 2^64-1", [](Block &b) { put_be(b, epoch_at, most); }, -1},
      {"the ordinal at 2^64-1", [](Block &b) { put_be(b, ordinal_at, most); }, -1},
      {"the area kind changed", [](Block &b) { b[kind_at] = 2; }, -1},
      {"the axis named otherwise", [](Block &b) { b[kestrin::test::e11_record_name] = 'o'; }, -1},
      {"the epoch and the area kind changed alike",
       [](Block &b) {
         b[epoch_at + 7] = static_cast<uint8_t>(b[epoch_at + 7] + 1);
         b[kind_at] = 2;
       },
       -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    walk(w, kestrin_key_down, 20);  // the game moves on before the load
    Block b = saved;
    row.edit(b);
    ASSERT_EQ(kestrin_core_load_state(w.live.core, core.data(), core.size()), 0);
    kestrin_guest_reset_execution_state(w.live.guest);
    w.live.frame_number = frame_number;
    const int loaded = kestrin_enhanced_view_load_state(w.view, b.data(), b.size());
    EXPECT_EQ(loaded, row.loaded);
    if (loaded != 0) kestrin_enhanced_view_forget(w.view);  // the session's fallback: the camera restarts
    walk(w, 0, 10);
    const Followed left = walk(w, kestrin_key_left, 120);
    EXPECT_GT(left.world, 100u);
    EXPECT_EQ(left.outside, 0u) << "Link stays in the band";
    EXPECT_LT(left.last_x, left.first_x - 60) << "the band follows him left";
    EXPECT_EQ(kestrin_enhanced_camera_state(kestrin_enhanced_view_camera(w.view))->mode, 1u);
  }
}

}  // namespace
}  // namespace view_state_world_test
