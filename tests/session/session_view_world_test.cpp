// The session on mGBA with the fixture world and its status bar, "--enhanced --view far", 600 frames headless:
// the band holds the core's rows 16-143 at the live screen's place less the camera as Link walks, the game's bar
// centred above it, the rooms beside it drawn and the rest of the shown band counted uncovered; F3 through the
// command callback frames; a menu opened with a fade keeps the live screen at its place until the core's picture
// is one colour and is framed from then on; two runs compose the same pictures; and with continuous transitions
// Link crosses into the next room, the transitions' chunk goes through F5 and F7 and the end writes their line.
#include "session_world.h"

#include "core/backend.h"
#include "core/core.h"
#include "guest/guest.h"
#include "support/fake_backend.h"
#include "support/fixture_world.h"
#include "view/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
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
  uint32_t world_frames = 0, mismatches = 0, framed = 0, bar_mismatches = 0, miscounted = 0;
  uint32_t with_neighbours = 0;  // world frames at rest with a room beside the live screen drawn
  std::vector<uint64_t> hashes;
  // The game's 16 bar rows centred above the band.
  void bar(const uint32_t *surface, const uint32_t *core) {
    const uint32_t left = (far_width - 160) / 2;
    for (uint32_t row = 0; row < 16; ++row) {
      if (!std::equal(core + row * 160, core + row * 160 + 160, surface + row * far_width + left)) ++bar_mismatches;
    }
  }
  // The shown band's pixels that neither the live screen nor an area of the last composition covers.
  static uint32_t uncovered_of(const kestrin_enhanced_view *view) {
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    const kestrin_enhanced_view_frame &f = view->composed;
    int32_t shown_w = 0, shown_h = 0;
    kestrin_enhanced_view_shown(view, &shown_w, &shown_h);
    const int32_t left = (static_cast<int32_t>(far_width) - shown_w) / 2;
    const int32_t upper = (static_cast<int32_t>(view->band_height) - shown_h) / 2;
    const auto inside = [](int32_t x, int32_t y, int32_t ax, int32_t ay, uint32_t w, uint32_t h) {
      return x >= ax && y >= ay && x < ax + static_cast<int32_t>(w ? w : 160) &&
             y < ay + static_cast<int32_t>(h ? h : 128);
    };
    uint32_t count = 0;
    for (int32_t row = upper; row < upper + shown_h; ++row) {
      for (int32_t column = left; column < left + shown_w; ++column) {
        const int32_t x = f.last_x + column, y = f.last_y + row;
        bool covered = inside(x, y, o->scroll_x, o->scroll_y, 160, 128);
        for (uint32_t i = 0; i < f.area_count && !covered; ++i) {
          const kestrin_enhanced_area &a = f.areas[i];
          covered = (a.pixels || a.veil > 255) && inside(x, y, a.x, a.y, a.width, a.height);
        }
        if (!covered) ++count;
      }
    }
    return count;
  }
  static void at(void *user, kestrin_session *session, uint32_t frame) {
    auto *check = static_cast<BandCheck *>(user);
    kestrin_enhanced_view *view = session->view;
    if (!view) return;
    // The neighbours' runs made at once on the main thread: on workers the frame a neighbour is first drawn
    // depends on the machine's load, and two runs would differ there.
    if (frame == 1) kestrin_enhanced_view_set_sync_budget(view, 400);
    if (frame <= 1) return;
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
    check->bar(surface, core);
    if (view->composed.area_count > 0) ++check->with_neighbours;
    if (!view->mode.lines_differ && kestrin_enhanced_view_uncovered(view) != uncovered_of(view)) ++check->miscounted;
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

// The band followed Link on the world frames at rest: the core's rows in place, the bar centred, the uncovered
// pixels counted, rooms beside the live screen drawn.
void expect_band_followed(const BandCheck &band) {
  EXPECT_GT(band.world_frames, 300u);
  EXPECT_EQ(band.mismatches, 0u);
  EXPECT_EQ(band.bar_mismatches, 0u);
  EXPECT_EQ(band.miscounted, 0u);
  EXPECT_GT(band.with_neighbours, 250u);
}

const BandCheck &band_of(const BandCheck &check) { return check; }

// Two runs of 600 frames headless with "--enhanced --view far" on mGBA, each with the fake backend's events from
// `script` and a fresh check seen at every frame's begin; `expect` looks at each run, and the two compose the
// same surfaces.
template <typename Check>
void expect_two_same_runs(
    const std::string &path, const std::function<void(kestrin_fake_backend &)> &script,
    const std::function<void(const Check &, SessionRun &, const kestrin_fake_backend &)> &expect) {
  std::vector<uint64_t> first;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    kestrin_fake_backend fake;
    script(fake);
    const kestrin_backend table = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&table);
    Check check;
    kestrin_session_seam_frame(Check::at, &check);
    SessionRun run(path);
    run.options.enhanced = 1;
    run.options.view = 3;
    run.options.core = 2;
    run.options.frames = 600;
    ASSERT_EQ(run.run(), 0) << run.err;
    ASSERT_EQ(fake.presents.size(), 600u);
    expect(check, run, fake);
    if (attempt == 0) {
      first = band_of(check).hashes;
    } else {
      EXPECT_EQ(band_of(check).hashes, first);
    }
  }
}

TEST_F(SessionViewWorldTest, TheBandFollowsLinkAndF3FramesTheSameInTwoRuns) {
  const auto script = [](kestrin_fake_backend &fake) {
    walk(fake);
    fake.events.push_back({500, {kestrin_event_command, 0, 0, kestrin_command_enhanced_toggle}});
  };
  expect_two_same_runs<BandCheck>(path, script,
                                  [](const BandCheck &check, SessionRun &run, const kestrin_fake_backend &fake) {
                                    EXPECT_TRUE(run.has_line("kestrin: Enhanced shows the framed core")) << run.err;
                                    EXPECT_EQ(fake.presents.back().frame.width, far_width);
                                    EXPECT_EQ(fake.presents.back().frame.height, far_height);
                                    expect_band_followed(check);
                                    EXPECT_GE(check.framed, 99u);  // from F3 on
                                  });
}

// The fixture world with its screen effects: Start opens a full-screen menu behind a fade to black and closes it
// again the same way.
class SessionMenuWorldTest : public SessionWorldTest {
 protected:
  SessionMenuWorldTest() : SessionWorldTest(with_effects()) {}
  static WorldStart with_effects() {
    WorldStart start;
    start.status_bar = true;
    start.effects = true;
    return start;
  }
  // Right from frame 30 to 120, Start pressed at 150 (the menu opens) and at 250 (it closes), right again from 330
  // to 420.
  static void script(kestrin_fake_backend &fake) {
    const std::pair<uint32_t, kestrin_backend_event> events[] = {
        {30, {kestrin_event_button, kestrin_key_right, 1, 0}},  {120, {kestrin_event_button, kestrin_key_right, 0, 0}},
        {150, {kestrin_event_button, kestrin_key_start, 1, 0}}, {152, {kestrin_event_button, kestrin_key_start, 0, 0}},
        {250, {kestrin_event_button, kestrin_key_start, 1, 0}}, {252, {kestrin_event_button, kestrin_key_start, 0, 0}},
        {330, {kestrin_event_button, kestrin_key_right, 1, 0}}, {420, {kestrin_event_button, kestrin_key_right, 0, 0}},
    };
    for (const auto &[frame, event] : events) fake.events.push_back({frame, event});
  }
};

// At each frame's begin, while the menu opens: the last composition against the core's picture and the game's
// menu variables of the frame it showed.
struct MenuCheck {
  BandCheck band;
  int32_t world_x = 0, world_y = 0;  // the live screen's place in the last world composition
  uint32_t kept = 0, kept_elsewhere = 0, kept_counted = 0, framed_at_black = 0, menu_frames = 0, menu_off_centre = 0;
  bool opening = false, black_seen = false;

  static bool one_colour(const uint32_t *core) {
    return std::all_of(core, core + 160 * 144, [&](uint32_t p) { return p == core[0]; });
  }
  // The core's band rows 16-143 at (x, y) of the surface.
  static bool band_at(const uint32_t *surface, const uint32_t *core, int32_t x, int32_t y) {
    for (int32_t row = 0; row < 128; ++row) {
      if (!std::equal(core + (16 + row) * 160, core + (17 + row) * 160, surface + (y + row) * far_width + x)) {
        return false;
      }
    }
    return true;
  }
  // The core's whole picture centred on the surface.
  static bool framed_in_the_middle(const uint32_t *surface, const uint32_t *core) {
    const uint32_t left = (far_width - 160) / 2, top = (far_height - 144) / 2;
    for (uint32_t row = 0; row < 144; ++row) {
      if (!std::equal(core + row * 160, core + row * 160 + 160, surface + (top + row) * far_width + left)) return false;
    }
    return true;
  }
  void opening_frame(const kestrin_enhanced_view *view, const uint32_t *surface, const uint32_t *core) {
    if (!black_seen && !one_colour(core)) {
      ++kept;
      const bool in_place = !view->composed.last_world && view->mode.band_loaded && view->mode.band_x == world_x &&
                            view->mode.band_y == world_y && band_at(surface, core, world_x, world_y);
      if (!in_place) ++kept_elsewhere;
      if (kestrin_enhanced_view_uncovered(view) != 0) ++kept_counted;
      return;
    }
    if (!black_seen) {
      black_seen = true;
      if (!view->composed.last_world && !view->mode.band_loaded && framed_in_the_middle(surface, core)) {
        ++framed_at_black;
      }
    }
  }
  static void at(void *user, kestrin_session *session, uint32_t frame) {
    auto *check = static_cast<MenuCheck *>(user);
    BandCheck::at(&check->band, session, frame);
    kestrin_enhanced_view *view = session->view;
    if (frame <= 1 || !view) return;
    const uint32_t *surface = kestrin_enhanced_view_surface(view);
    const uint32_t *core = kestrin_core_pixels(session->core);
    const uint8_t phase = kestrin_core_peek(session->core, world_menu_phase);
    if (phase == 0 && view->composed.last_world && !view->mode.band_loaded) {
      const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
      check->world_x = o->scroll_x - view->composed.last_x;
      check->world_y = o->scroll_y - view->composed.last_y + 16;
    }
    check->opening = phase == 1 || (check->opening && phase == 2);
    if (check->opening) check->opening_frame(view, surface, core);
    if (kestrin_core_peek(session->core, world_menu) == world_menu_value) {
      ++check->menu_frames;
      if (view->composed.last_world || !framed_in_the_middle(surface, core)) ++check->menu_off_centre;
    }
  }
};

const BandCheck &band_of(const MenuCheck &check) { return check.band; }

TEST_F(SessionMenuWorldTest, AMenuKeepsTheLiveScreenInPlaceUntilItsPictureIsOneColourThenIsFramed) {
  expect_two_same_runs<MenuCheck>(path, script, [](const MenuCheck &check, SessionRun &, const kestrin_fake_backend &) {
    // The frames still showing the room (the one Start was pressed on, levels 0, 1 and 2 of the fade) at the
    // room's place, nothing counted uncovered.
    EXPECT_EQ(check.kept, 3u * world_fade_frames + 1);
    EXPECT_EQ(check.kept_elsewhere, 0u);
    EXPECT_EQ(check.kept_counted, 0u);
    EXPECT_EQ(check.framed_at_black, 1u);
    EXPECT_GT(check.menu_frames, 50u);
    EXPECT_EQ(check.menu_off_centre, 0u);
    // Before the menu and after it: the band follows Link.
    expect_band_followed(check.band);
  });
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

// A route recorded with the continuous transitions, Link crossing into the next room, replays the same run
// whether the replay's command line gives the option or not: the route's own options win. Every fingerprint
// line and the last picture are the same.
TEST_F(SessionViewWorldTest, ARouteWithContinuousTransitionsReplaysTheSameRun) {
  FrameScript frames;
  frames.at[1] = [](kestrin_session *s) {
    // The neighbours' runs made at once on the main thread, so that two runs draw the same pictures.
    if (s->view) kestrin_enhanced_view_set_sync_budget(s->view, 400);
  };
  kestrin_session_seam_frame(FrameScript::call, &frames);
  const std::string recorded = dir.file("r1.route"), shot_1 = dir.file("one.ppm");
  {
    kestrin_fake_backend fake;
    walk(fake);
    const kestrin_backend table = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&table);
    SessionRun run(path);
    run.options.continuous = 1;
    run.options.core = 2;
    run.options.frames = 600;
    run.options.record = recorded.c_str();
    run.options.screenshot = shot_1.c_str();
    ASSERT_EQ(run.run(), 0) << run.err;
    kestrin_session_seam_backend(nullptr);
    const std::vector<std::string> line = run.lines_starting("kestrin: continuous transitions: ");
    ASSERT_EQ(line.size(), 1u) << run.err;
    ASSERT_EQ(line[0].find("kestrin: continuous transitions: 0 taken over"), std::string::npos) << line[0];
  }
  const std::vector<uint8_t> fingerprints = read_bytes(recorded + ".session.tsv");
  ASSERT_FALSE(fingerprints.empty());
  for (const bool on_the_line : {false, true}) {
    SCOPED_TRACE(on_the_line ? "with --continuous-transitions" : "without options");
    const std::string again = dir.file(on_the_line ? "r3.route" : "r2.route"), shot = dir.file("again.ppm");
    SessionRun run(path);
    run.options.continuous = on_the_line ? 1 : 0;
    run.options.frames = 600;
    run.options.play = recorded.c_str();
    run.options.record = again.c_str();
    run.options.screenshot = shot.c_str();
    ASSERT_EQ(run.run(), 0) << run.err;
    EXPECT_EQ(run.has_line("kestrin: the route was recorded with --continuous-transitions: the option is on for the "
                           "replay"),
              !on_the_line)
        << run.err;
    const std::vector<uint8_t> replayed = read_bytes(again + ".session.tsv");
    size_t differ = 0, lines = 0;
    std::istringstream a(std::string(fingerprints.begin(), fingerprints.end()));
    std::istringstream b(std::string(replayed.begin(), replayed.end()));
    for (std::string x, y; std::getline(a, x) && std::getline(b, y); ++lines) differ += x == y ? 0 : 1;
    EXPECT_EQ(lines, 600u);
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(read_bytes(shot), read_bytes(shot_1));
  }
}

// A route recorded in the medium view with the pixel camera (subpixel_camera=0 in the settings) replays in them
// whatever the replay's command line and settings say: without a view, with the near one, with the far one, and
// with the settings' smooth camera. The pictures and the camera's counts at the end are the recording's.
TEST_F(SessionViewWorldTest, ARouteReplaysInTheViewAndCameraItWasRecordedIn) {
  FrameScript frames;
  frames.at[1] = [](kestrin_session *s) {
    if (s->view) kestrin_enhanced_view_set_sync_budget(s->view, 400);
  };
  kestrin_session_seam_frame(FrameScript::call, &frames);
  const std::string recorded = dir.file("view.route"), shot_1 = dir.file("one.ppm");
  std::string camera_at_end;
  {
    kestrin_fake_backend fake;
    walk(fake);
    const kestrin_backend table = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&table);
    SessionRun run(path);
    run.options.view = 2;
    run.options.core = 2;
    run.options.frames = 300;
    run.options.record = recorded.c_str();
    run.options.screenshot = shot_1.c_str();
    run.settings->subpixel_camera = 0;
    ASSERT_EQ(run.run(), 0) << run.err;
    kestrin_session_seam_backend(nullptr);
    EXPECT_TRUE(run.has_line("kestrin: camera pixel (subpixel_camera= in the settings)")) << run.err;
    const std::vector<std::string> end = run.lines_starting("kestrin: camera pixel at the end: ");
    ASSERT_EQ(end.size(), 1u) << run.err;
    camera_at_end = end[0];
  }
  const std::vector<uint8_t> route = read_bytes(recorded);
  EXPECT_NE(std::string(route.begin(), route.end()).find("\nview medium,pixel\n"), std::string::npos);
  for (const uint32_t view : {0u, 1u, 3u}) {
    SCOPED_TRACE("--view choice " + std::to_string(view));
    const std::string shot = dir.file("again.ppm");
    SessionRun run(path);
    run.options.view = view;
    run.options.frames = 300;
    run.options.play = recorded.c_str();
    run.options.screenshot = shot.c_str();
    ASSERT_EQ(run.run(), 0) << run.err;
    EXPECT_EQ(run.has_line("kestrin: the route was recorded with --view medium: the replay plays with it"), view != 2)
        << run.err;
    EXPECT_TRUE(run.has_line("kestrin: the route was recorded with the pixel camera: the replay plays with it"))
        << run.err;
    EXPECT_TRUE(run.has_line("kestrin: camera pixel (the route)")) << run.err;
    EXPECT_TRUE(run.has_line(camera_at_end)) << run.err;
    EXPECT_EQ(read_bytes(shot), read_bytes(shot_1));
  }
}

}  // namespace
}  // namespace kestrin::test
