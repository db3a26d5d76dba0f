// The view's block in the session's savestates on mGBA with the fixture world: F5 then F7 put the camera back
// exactly, a block of another surface is refused with its sentences, and a load whose block is absent or does
// not restore restarts the camera with nothing of the earlier frames left: no neighbour entry, and a run under way
// would be collected as stale.
#include "session_world.h"

#include "support/fake_backend.h"
#include "support/fixture_world.h"
#include "view/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::test {
namespace {

using Positions = std::vector<std::pair<int32_t, int32_t>>;

// The world's Link position gate opens while its main loop waits for the vertical blank, as the games' does, so
// the guest's shown position of Link (read in transitions) follows him as in the games. Link starts in a room
// away from the map's left edge, so that the band follows his walk right.
WorldStart gated() {
  WorldStart start;
  start.link_gate = true;
  start.room = world_room(2, 1);
  return start;
}

class SessionViewStateTest : public SessionWorldTest {
 protected:
  SessionViewStateTest() : SessionWorldTest(gated()) {}
  // A run of the far view (view 3) or another, with a script at chosen frames' begin and right held over the
  // given frames (from, to).
  int run(uint32_t view, uint32_t frames, FrameScript &script, std::string &err, uint32_t camera = 0,
          uint32_t enhanced = 1, std::vector<std::pair<uint32_t, uint32_t>> walks = {{30, 1000}}) {
    kestrin_fake_backend fake;
    for (const auto &[from, to] : walks) {
      fake.events.push_back({from, {kestrin_event_button, 1, 1, 0}});
      fake.events.push_back({to, {kestrin_event_button, 1, 0, 0}});
    }
    const kestrin_backend table = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&table);
    kestrin_session_seam_frame(FrameScript::call, &script);
    SessionRun r(path);
    r.options.enhanced = enhanced;
    r.options.view = enhanced ? view : 0;
    r.options.diagnostics = enhanced ? 0 : 1;  // a guest, so that the script runs
    r.options.camera = camera;
    r.options.frames = frames;
    const int status = r.run();
    err = r.err;
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_session_seam_backend(nullptr);
    return status;
  }
  static std::pair<int32_t, int32_t> camera_of(kestrin_session *session) {
    return {session->view->composed.last_x, session->view->composed.last_y};
  }
  static std::string said(int (*operation)(kestrin_session *, char *, size_t), kestrin_session *session, int &ok) {
    char message[256] = "stale";
    ok = operation(session, message, sizeof message);
    return message;
  }
};

// Link stands at the save and walks after it and after the load alike, or walks through the save and into the
// next room: the 120 positions are equal. Walking through the save, the first composition after the load cannot
// know his last step (the observer starts afresh), so from the second one on.
TEST_F(SessionViewStateTest, F5ThenF7PutTheCameraBackExactly) {
  struct Case {
    const char *what;
    uint32_t camera;
    std::vector<std::pair<uint32_t, uint32_t>> walks;
    size_t from;
  };
  const std::vector<std::pair<uint32_t, uint32_t>> after{{110, 200}, {240, 330}}, through{{30, 1000}};
  const Case cases[] = {
      {"v1, standing at the save", 1, after, 0},       {"v5, standing at the save", 2, after, 0},
      {"v4, standing at the save", 3, after, 0},       {"v1, walking through the save", 1, through, 1},
      {"v5, walking through the save", 2, through, 1}, {"v4, walking through the save", 3, through, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Positions after_save, after_load;
    int saved = 0, loaded = 0;
    FrameScript script;
    script.at[100] = [&](kestrin_session *s) { said(kestrin_session_save_state, s, saved); };
    for (uint32_t f = 101; f <= 220; ++f) {
      script.at[f] = [&](kestrin_session *s) { after_save.push_back(camera_of(s)); };
    }
    script.at[230] = [&](kestrin_session *s) { said(kestrin_session_load_state, s, loaded); };
    for (uint32_t f = 231; f <= 350; ++f) {
      script.at[f] = [&](kestrin_session *s) { after_load.push_back(camera_of(s)); };
    }
    std::string err;
    ASSERT_EQ(run(3, 360, script, err, c.camera, 1, c.walks), 0) << err;
    ASSERT_EQ(saved, 1) << err;
    ASSERT_EQ(loaded, 1) << err;
    EXPECT_EQ(err.find("no usable Enhanced camera state"), std::string::npos) << err;
    ASSERT_EQ(after_save.size(), 120u);
    ASSERT_EQ(after_load.size(), 120u);
    EXPECT_EQ(Positions(after_load.begin() + static_cast<ptrdiff_t>(c.from), after_load.end()),
              Positions(after_save.begin() + static_cast<ptrdiff_t>(c.from), after_save.end()));
    // The band moved meanwhile.
    EXPECT_LT(std::count(after_save.begin(), after_save.end(), after_save.front()),
              static_cast<ptrdiff_t>(after_save.size()));
  }
}

TEST_F(SessionViewStateTest, ABlockOfAnotherSurfaceIsRefusedWithItsSentences) {
  FrameScript save_far;
  int ok = 0;
  save_far.at[60] = [&](kestrin_session *s) { said(kestrin_session_save_state, s, ok); };
  std::string err;
  ASSERT_EQ(run(3, 70, save_far, err), 0) << err;
  ASSERT_EQ(ok, 1) << err;

  FrameScript load_near;
  std::string player;
  uint32_t frame_before = 0, frame_after = 0;
  load_near.at[40] = [&](kestrin_session *s) {
    frame_before = s->view->frame;
    player = said(kestrin_session_load_state, s, ok);
    frame_after = s->view->frame;
  };
  ASSERT_EQ(run(1, 50, load_near, err), 0) << err;
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(player, "Refused: taken in Far: choose Far in Display's View from the home screen");
  EXPECT_NE(err.find("kestrin: the savestate was taken on the far view, 480x270 in 16:9, and this session shows the "
                     "near view, 256x144 in 16:9: it loads only on its own surface\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("kestrin: state loaded from"), std::string::npos) << err;
  EXPECT_EQ(frame_after, frame_before);
}

TEST_F(SessionViewStateTest, ALoadWithoutAUsableBlockRestartsTheCameraAndForgetsTheEarlierFrames) {
  struct Case {
    const char *what;
    uint32_t saved_enhanced, saved_camera;
    bool spoilt;  // the camera's state cannot be carried: the savestate is written without the block
  };
  for (const Case &c : {Case{"without a block", 0, 0, false}, Case{"a block that does not restore", 1, 1, false},
                        Case{"a state the block cannot carry", 1, 2, true}}) {
    SCOPED_TRACE(c.what);
    FrameScript save;
    int ok = 0;
    save.at[60] = [&](kestrin_session *s) {
      if (c.spoilt) {
        auto *h = const_cast<kestrin_e11_state *>(kestrin_enhanced_camera_state(kestrin_enhanced_view_camera(s->view)));
        h->observation_digest[0] = '\0';  // mode 1 without its second digest
      }
      said(kestrin_session_save_state, s, ok);
    };
    std::string err;
    ASSERT_EQ(run(3, 70, save, err, c.saved_camera, c.saved_enhanced), 0) << err;
    ASSERT_EQ(ok, 1) << err;

    FrameScript load;
    uint32_t mode_before = 0, mode_after = 9, counter_after = 9, group_after = 9;
    uint32_t in_use_after = 9, generation_before = 0, generation_after = 0;
    load.at[90] = [&](kestrin_session *s) {
      kestrin_enhanced_entry &earlier = s->view->cache.entries[3];  // a room of the game before the load
      earlier.in_use = earlier.has_picture = earlier.job_pending = 1;
      generation_before = s->view->cache.generation;
      mode_before = kestrin_enhanced_camera_state(kestrin_enhanced_view_camera(s->view))->mode;
      said(kestrin_session_load_state, s, ok);
      in_use_after = 0;
      for (uint32_t i = 0; i < s->view->cache_capacity; ++i) in_use_after += s->view->cache.entries[i].in_use;
      generation_after = s->view->cache.generation;
      mode_after = kestrin_enhanced_camera_state(kestrin_enhanced_view_camera(s->view))->mode;
      counter_after = static_cast<uint32_t>(s->view->observer.room_counter);
      group_after = s->view->observer.group;
    };
    ASSERT_EQ(run(3, 100, load, err, 3), 0) << err;
    EXPECT_EQ(ok, 1) << err;
    EXPECT_NE(err.find("kestrin: the savestate carries no usable Enhanced camera state; the camera restarts\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(mode_before, 1u);
    EXPECT_EQ(mode_after, 0u);
    EXPECT_EQ(counter_after, 0u);
    EXPECT_EQ(group_after, 0u);
    EXPECT_EQ(in_use_after, 0u);
    EXPECT_GT(generation_after, generation_before);
  }
}

}  // namespace
}  // namespace kestrin::test
