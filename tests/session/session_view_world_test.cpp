// The session on mGBA with the fixture world and its status bar, "--enhanced --view far", 600 frames headless:
// the band holds the core's rows 16-143 at the live screen's place less the camera as Link walks, F3 through the
// command callback frames, two runs compose the same pictures, and with continuous transitions Link crosses
// into the next room, the transitions' chunk goes through F5 and F7 and the end writes their line.
#include "session_world.h"

#include "core/backend.h"
#include "core/core.h"
#include "guest/guest.h"
#include "support/fake_backend.h"
#include "support/fixture_world.h"
#include "view/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrin::test {
namespace {

constexpr uint32_t far_width = 480, far_height = 270;

class SessionViewWorldTest : public SessionWorldTest {
 protected:
  SessionViewWorldTest() : SessionWorldTest(with_bar()) {}
  static WorldStart with_bar() {
    WorldStart start;
    start.status_bar = true;
    return start;
  }
  // A fake backend that holds right from frame 30 to 260 and down from 300 to 420.
  static void walk(kestrin_fake_backend &fake) {
    fake.events.push_back({30, {kestrin_event_button, 1, 1, 0}});
    fake.events.push_back({260, {kestrin_event_button, 1, 0, 0}});
    fake.events.push_back({300, {kestrin_event_button, 8, 1, 0}});
    fake.events.push_back({420, {kestrin_event_button, 8, 0, 0}});
  }
};

// At each frame's begin: the last composition's surface against the core's picture, and its hash.
struct BandCheck {
  uint32_t world_frames = 0, mismatches = 0, framed = 0;
  std::vector<uint64_t> hashes;
  static void at(void *user, kestrin_session *session, uint32_t frame) {
    auto *check = static_cast<BandCheck *>(user);
    kestrin_enhanced_view *view = session->view;
    if (frame <= 1 || !view) return;
    const uint32_t *surface = kestrin_enhanced_view_surface(view);
    check->hashes.push_back(kestrin_guest_hash(surface, size_t{far_width} * far_height * 4, 0));
    if (!view->composed.last_world) {
      ++check->framed;
      return;
    }
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    if (view->mode.band_loaded || o->not_at_rest) return;
    ++check->world_frames;
    const uint32_t *core = kestrin_core_pixels(session->core);
    const int32_t sx = o->scroll_x - view->composed.last_x, sy = o->scroll_y - view->composed.last_y;
    for (int32_t row = 0; row < 128; ++row) {
      for (int32_t column = 0; column < 160; ++column) {
        const int32_t x = sx + column, y = sy + row;
        if (x < 0 || y < 0 || x >= static_cast<int32_t>(far_width) || y >= static_cast<int32_t>(view->band_height)) {
          continue;
        }
        if (surface[(16 + y) * far_width + x] != core[(16 + row) * 160 + column]) ++check->mismatches;
      }
    }
  }
};

TEST_F(SessionViewWorldTest, TheBandFollowsLinkAndF3FramesTheSameInTwoRuns) {
  std::vector<uint64_t> first;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    kestrin_fake_backend fake;
    walk(fake);
    fake.events.push_back({500, {kestrin_event_command, 0, 0, kestrin_command_enhanced_toggle}});
    const kestrin_backend table = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&table);
    BandCheck check;
    kestrin_session_seam_frame(BandCheck::at, &check);
    SessionRun run(path);
    run.options.enhanced = 1;
    run.options.view = 3;
    run.options.core = 2;
    run.options.frames = 600;
    ASSERT_EQ(run.run(), 0) << run.err;
    EXPECT_TRUE(run.has_line("kestrin: Enhanced shows the framed core")) << run.err;
    ASSERT_EQ(fake.presents.size(), 600u);
    EXPECT_EQ(fake.presents.back().frame.width, far_width);
    EXPECT_EQ(fake.presents.back().frame.height, far_height);
    EXPECT_GT(check.world_frames, 300u);
    EXPECT_EQ(check.mismatches, 0u);
    EXPECT_GE(check.framed, 99u);  // from F3 on
    if (attempt == 0) {
      first = check.hashes;
    } else {
      EXPECT_EQ(check.hashes, first);
    }
  }
}

TEST_F(SessionViewWorldTest, ContinuousTransitionsCrossSaveAndLoadTheirChunkAndReport) {
  kestrin_fake_backend fake;
  walk(fake);
  fake.events.push_back({440, {kestrin_event_command, 0, 0, kestrin_command_save_state}});
  fake.events.push_back({480, {kestrin_event_command, 0, 0, kestrin_command_load_state}});
  const kestrin_backend table = kestrin_fake_backend_table(&fake);
  kestrin_session_seam_backend(&table);
  SessionRun run(path);
  run.options.continuous = 1;
  run.options.view = 3;
  run.options.core = 2;
  run.options.frames = 600;
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: state saved to ").size(), 1u) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: state loaded from ").size(), 1u) << run.err;
  EXPECT_TRUE(run.lines_starting("kestrin: the savestate's transitions' state is refused").empty()) << run.err;
  const std::vector<std::string> line = run.lines_starting("kestrin: continuous transitions: ");
  ASSERT_EQ(line.size(), 1u) << run.err;
  EXPECT_EQ(line[0].find("kestrin: continuous transitions: 0 taken over"), std::string::npos) << line[0];
}

}  // namespace
}  // namespace kestrin::test
