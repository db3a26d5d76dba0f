// The camera on scripted observations: configurations in use, large rooms, shown offsets, limits, states.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "world/camera.h"

namespace camera_test {
namespace {

// An overworld frame: a map of 16x16 rooms, Link at (x, y) in world pixels.
kestrin_enhanced_observation overworld(int32_t x, int32_t y, int32_t shown = 256) {
  kestrin_enhanced_observation o{};
  o.link_x = x;
  o.link_y = y;
  o.room_x = x / 160 * 160;
  o.room_y = y / 128 * 128;
  o.bounds_width = 16 * 160;
  o.bounds_height = 16 * 128;
  o.shown_width = shown;
  o.wide = 1;
  o.small_rooms = 1;
  o.playing = 1;
  o.epoch = 8;
  o.scroll_x = o.room_x;
  o.scroll_y = o.room_y;
  return o;
}

// An interior room (group 2) of 160x128 at the origin with both neighbours connected sideways.
kestrin_enhanced_observation interior(int32_t shown) {
  kestrin_enhanced_observation o = overworld(80, 64, shown);
  o.domain = 1;
  o.epoch = 9;
  o.room_x = o.room_y = 0;
  o.bounds_x = -160;
  o.bounds_width = 480;
  o.bounds_height = 128;
  o.neighbours = 1;
  return o;
}

struct Camera {
  explicit Camera(uint32_t profile = 1, int32_t width = 256, int32_t height = 128) {
    camera = kestrin_enhanced_camera_start(nullptr);
    kestrin_enhanced_camera_set_profile(camera, profile);
    kestrin_enhanced_camera_set_band(camera, width, height);
  }
  ~Camera() { kestrin_enhanced_camera_stop(camera); }
  Camera(const Camera &) = delete;
  Camera &operator=(const Camera &) = delete;
  int step(const kestrin_enhanced_observation &o) {
    return kestrin_enhanced_camera_reduce(camera, ++frame, &o, &x, &y);
  }
  kestrin_enhanced_camera *camera;
  uint32_t frame = 0;
  int32_t x = 0, y = 0;
};

TEST(CameraTest, ABand320IndoorsShownAt256RestartsWhenTheShownWidthChanges) {
  Camera cam(1, 320, 128);
  ASSERT_EQ(cam.step(interior(256)), 1);
  int32_t width = 0;
  kestrin_enhanced_camera_shown(cam.camera, &width, nullptr);
  EXPECT_EQ(width, 256);
  // Band 256 from the profile's configuration centred on Link, h = 32 to the band's edge.
  EXPECT_EQ(cam.x, 80 - 128 - 32);
  const uint64_t restarts = kestrin_enhanced_camera_state(cam.camera)->restarts;
  const kestrin_e11_state *h = kestrin_enhanced_camera_state(cam.camera);
  EXPECT_EQ(h->mode, 1u);
  ASSERT_EQ(cam.step(interior(320)), 1);
  kestrin_enhanced_camera_shown(cam.camera, &width, nullptr);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->restarts, restarts);  // fresh, then bootstrapped: 0
  EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->ordinal, cam.frame);
  EXPECT_EQ(cam.x, 80 - 160);  // band 320 centred on Link
  ASSERT_EQ(cam.step(interior(256)), 1);
  EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->ordinal, cam.frame);
}

TEST(CameraTest, LargeRoomsFollowTheGamesScroll) {
  struct scroll_case {
    int32_t band, scroll_from_room, x;
  };
  // 27/80 of a pixel for each pixel the game scrolls with a band of 213; a band of 256 stays centred.
  const scroll_case cases[] = {{213, 0, 480}, {213, 80, 480 + 27}, {213, 40, 480 + 13}, {256, 0, 472}, {256, 80, 472}};
  for (const scroll_case &c : cases) {
    Camera cam(1, c.band, 128);
    kestrin_enhanced_observation o = overworld(500, 300);
    o.domain = 2;
    o.small_rooms = 0;
    o.large_rooms = o.follows_scroll = 1;
    o.shown_width = c.band;
    o.room_x = 480;
    o.room_y = 176;
    o.scroll_x = 480 + c.scroll_from_room;
    o.scroll_y = 176 + 16;
    ASSERT_EQ(cam.step(o), 1);
    EXPECT_EQ(cam.x, c.x) << c.band << " " << c.scroll_from_room;
    EXPECT_EQ(cam.y, 192);
    EXPECT_EQ(kestrin_enhanced_camera_vertical_tracking(cam.camera), 1);
  }
}

TEST(CameraTest, ExactSwitchedOnUnderV5MovesTheStoredLinkCoordinate) {
  Camera cam(2);
  kestrin_enhanced_observation o = overworld(1000, 700);
  ASSERT_EQ(cam.step(o), 1);
  const int32_t before = kestrin_enhanced_camera_state(cam.camera)->link_x;
  kestrin_enhanced_camera_set_exact(cam.camera, 1);
  o.prev_frac_x = o.frac_x = 96;
  o.prev_frac_y = o.frac_y = 40;
  ASSERT_EQ(cam.step(o), 1);
  // The stored coordinate took the fraction before the step, so Link did not move for the model.
  EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->link_x, before + 96);
  EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->velocity, 0);
  EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->mode, 1u);
}

TEST(CameraTest, ALoneOnePixelCorrectionIsHeldBackTwice) {
  Camera cam(1);
  kestrin_enhanced_observation o = overworld(1000, 700);
  ASSERT_EQ(cam.step(o), 1);
  const int32_t settled = cam.x;
  kestrin_enhanced_shown_offset h{}, v{};
  kestrin_enhanced_camera_shown_offsets(cam.camera, &h, &v);
  ASSERT_EQ(h.valid, 1);
  ASSERT_EQ(v.valid, 1);
  h.offset -= 1;  // one pixel off: the correction is +1
  kestrin_enhanced_camera_set_shown_offsets(cam.camera, &h, &v);
  o.phase_engaged = 1;
  ASSERT_EQ(cam.step(o), 1);
  EXPECT_EQ(cam.x, settled + 1);
  ASSERT_EQ(cam.step(o), 1);
  EXPECT_EQ(cam.x, settled + 1);
  ASSERT_EQ(cam.step(o), 1);
  EXPECT_EQ(cam.x, settled);
  // Without the walk phase it passes at once.
  kestrin_enhanced_camera_shown_offsets(cam.camera, &h, &v);
  h.offset -= 1;
  kestrin_enhanced_camera_set_shown_offsets(cam.camera, &h, &v);
  o.phase_engaged = 0;
  ASSERT_EQ(cam.step(o), 1);
  EXPECT_EQ(cam.x, settled);
}

// The whole-pixel correction of the horizontal shown offset on its own: Link stands still for the model (its band
// at rest where it bootstrapped), and the offset record is set so that the residual between Link's drawn
// coordinate and the band is `residual` pixels, with Link's last drawn coordinate `moved` pixels behind the
// current one (0: he did not move) and the record's stored direction. Under v5 with exact positions off a residual
// against the direction of movement is corrected from 2 pixels after a movement and from 3 without one, a pixel
// short (two without a movement); a correction of 3 or 4 becomes 2 unless Link moved more than 2 pixels; either
// only where the band stays inside the bounds. With exact positions on, under v1 or while the band settles, the
// plain correction (the residual) passes.
TEST(CameraTest, ShownCorrectionsOfV5HoldBackSmallResidualsAndCapLargeOnes) {
  struct correction_case {
    const char *what;
    uint32_t profile;
    int32_t exact, link, residual, moved, direction, correction;
  };
  // clang-format off
  const correction_case cases[] = {
      {"still, 1 px",                     2, 0, 1000,  1,  0,  0,  0},
      {"still, 2 px",                     2, 0, 1000,  2,  0,  0,  0},
      {"still, 3 px: one short of 2",     2, 0, 1000,  3,  0,  0,  1},
      {"still, 4 px",                     2, 0, 1000,  4,  0,  0,  2},
      {"still, 5 px: 3 becomes 2",        2, 0, 1000,  5,  0,  0,  2},
      {"still, 6 px: 4 becomes 2",        2, 0, 1000,  6,  0,  0,  2},
      {"still, 7 px",                     2, 0, 1000,  7,  0,  0,  5},
      {"still, -3 px",                    2, 0, 1000, -3,  0,  0, -1},
      {"still, -6 px",                    2, 0, 1000, -6,  0,  0, -2},
      {"still, with the direction",       2, 0, 1000,  3,  0,  1,  0},
      {"still, against the direction",    2, 0, 1000, -3,  0,  1, -1},
      {"moved right, -2 px against",      2, 0, 1000, -2,  1,  0, -1},
      {"moved right, 2 px with",          2, 0, 1000,  2,  1,  0,  0},
      {"moved left, 2 px against",        2, 0, 1000,  2, -1,  0,  1},
      {"moved right, -5 px: 4 becomes 2", 2, 0, 1000, -5,  1,  0, -2},
      {"moved 5 px right, -5 px",         2, 0, 1000, -5,  5,  0, -4},
      {"left edge, -3 px: plain, then 2", 2, 0,  129, -3,  0,  0, -2},
      {"left edge, -4 px: plain",         2, 0,  129, -4,  0,  0, -4},
      {"exact, 2 px",                     2, 1, 1000,  2,  0,  0,  2},
      {"exact, 5 px",                     2, 1, 1000,  5,  0,  0,  5},
      {"v1, 2 px",                        1, 0, 1000,  2,  0,  0,  2},
      {"v1, 5 px",                        1, 0, 1000,  5,  0,  0,  5},
  };
  // clang-format on
  for (const correction_case &c : cases) {
    Camera cam(c.profile);
    kestrin_enhanced_camera_set_exact(cam.camera, c.exact);
    const kestrin_enhanced_observation o = overworld(c.link, 700);
    ASSERT_EQ(cam.step(o), 1) << c.what;
    const int32_t position = kestrin_enhanced_camera_state(cam.camera)->position;
    ASSERT_EQ(position, (c.link - 128) * 256) << c.what;  // centred on Link, a whole pixel
    kestrin_enhanced_shown_offset h{}, v{};
    kestrin_enhanced_camera_shown_offsets(cam.camera, &h, &v);
    ASSERT_EQ(h.offset, 128) << c.what;
    h.offset -= c.residual;
    h.last = c.link - c.moved;
    h.direction = c.direction;
    kestrin_enhanced_camera_set_shown_offsets(cam.camera, &h, &v);
    ASSERT_EQ(cam.step(o), 1) << c.what;
    ASSERT_EQ(kestrin_enhanced_camera_state(cam.camera)->position, position) << c.what;
    kestrin_enhanced_shown_offset after{};
    kestrin_enhanced_camera_shown_offsets(cam.camera, &after, nullptr);
    EXPECT_EQ(after.offset - h.offset, c.correction) << c.what;
    EXPECT_EQ(cam.x, c.link - after.offset) << c.what;
    EXPECT_EQ(after.last, c.link) << c.what;
  }
}

// While the v5 band glides after a jump, the residual passes whole: neither held back nor capped at 2.
TEST(CameraTest, ShownCorrectionsPassWholeWhileTheBandSettles) {
  Camera cam(2);
  ASSERT_EQ(cam.step(overworld(1000, 700)), 1);
  const kestrin_enhanced_observation jumped = overworld(1040, 700);
  ASSERT_EQ(cam.step(jumped), 1);
  ASSERT_EQ(kestrin_enhanced_camera_state(cam.camera)->settling, 1u);
  kestrin_enhanced_shown_offset h{}, v{};
  kestrin_enhanced_camera_shown_offsets(cam.camera, &h, &v);
  h.offset -= 5;
  kestrin_enhanced_camera_set_shown_offsets(cam.camera, &h, &v);
  ASSERT_EQ(cam.step(jumped), 1);
  const kestrin_e11_state *a = kestrin_enhanced_camera_state(cam.camera);
  ASSERT_EQ(a->settling, 1u);
  kestrin_enhanced_shown_offset after{};
  kestrin_enhanced_camera_shown_offsets(cam.camera, &after, nullptr);
  const int32_t residual = (1040 * 256 - a->position - h.offset * 256) / 256;  // toward zero
  EXPECT_GE(residual, 3);
  EXPECT_LE(residual, 4);
  EXPECT_EQ(after.offset - h.offset, residual);
}

TEST(CameraTest, LimitsMatterOnlyUnderV5AndNeverCloserThan32Pixels) {
  const kestrin_enhanced_camera_limits squeeze{1500, 1500, 1200, 1200};  // far right of and below Link
  for (const uint32_t profile : {1u, 3u, 2u}) {
    Camera free_cam(profile), limited(profile);
    int32_t link = 1000;
    for (int frame = 0; frame < 90; ++frame) {
      link += frame < 60 ? 2 : 0;
      const kestrin_enhanced_observation o = overworld(link, 700);
      kestrin_enhanced_camera_limit(limited.camera, &squeeze);
      ASSERT_EQ(free_cam.step(o), 1);
      ASSERT_EQ(limited.step(o), 1) << profile << " " << frame;
      if (profile != 2) {
        EXPECT_EQ(limited.x, free_cam.x) << profile << " " << frame;
      } else {
        EXPECT_GE(link - limited.x, 32) << frame;
        EXPECT_GE(limited.x + 256 - link, 32) << frame;
      }
    }
  }
}

TEST(CameraTest, TheShownWidthIsTheBandsOnceTheRoomIsWideEnough) {
  Camera cam(1, 320, 128);
  int32_t width = 0;
  cam.step(interior(256));
  kestrin_enhanced_camera_shown(cam.camera, &width, nullptr);
  EXPECT_EQ(width, 256);
  cam.step(overworld(1000, 700, 320));
  kestrin_enhanced_camera_shown(cam.camera, &width, nullptr);
  EXPECT_EQ(width, 320);
}

TEST(CameraTest, AProfileChangeEmptiesBothStatesWithTheNewDigest) {
  Camera cam(1);
  ASSERT_EQ(cam.step(overworld(1000, 700)), 1);
  ASSERT_EQ(kestrin_enhanced_camera_state(cam.camera)->mode, 1u);
  EXPECT_EQ(kestrin_enhanced_camera_set_profile(cam.camera, 2), 0);
  EXPECT_EQ(kestrin_enhanced_camera_profile(cam.camera), 2u);
  const kestrin_e11_config *config = kestrin_enhanced_camera_config(cam.camera);
  EXPECT_STREQ(config->name, "camera-smooth-horizontal-v5");
  EXPECT_EQ(config->band_width, 65536);
  for (const kestrin_e11_state *s :
       {kestrin_enhanced_camera_state(cam.camera), kestrin_enhanced_camera_state_vertical(cam.camera)}) {
    EXPECT_EQ(s->mode, 0u);
    EXPECT_EQ(s->domain, -1);
    EXPECT_STREQ(s->config_digest, config->digest);
  }
  EXPECT_EQ(kestrin_enhanced_camera_set_profile(cam.camera, 7), 0);
  EXPECT_EQ(kestrin_enhanced_camera_profile(cam.camera), 1u);
}

TEST(CameraTest, StatesAndShownOffsetsTakenOutAndPutBackGiveTheSameSteps) {
  Camera a(2, 320, 128), b(2, 320, 128);
  int32_t link = 1000;
  for (int frame = 0; frame < 40; ++frame) ASSERT_EQ(a.step(overworld(link += 3, 700, 320)), 1);
  kestrin_e11_state h = *kestrin_enhanced_camera_state(a.camera), v = *kestrin_enhanced_camera_state_vertical(a.camera);
  kestrin_enhanced_shown_offset oh{}, ov{};
  kestrin_enhanced_camera_shown_offsets(a.camera, &oh, &ov);
  kestrin_enhanced_camera_set_state(b.camera, &h, &v);
  kestrin_enhanced_camera_set_shown_offsets(b.camera, &oh, &ov);
  b.frame = a.frame;
  for (int frame = 0; frame < 40; ++frame) {
    const kestrin_enhanced_observation o = overworld(link += frame < 20 ? 3 : 0, 700, 320);
    ASSERT_EQ(a.step(o), 1);
    ASSERT_EQ(b.step(o), 1);
    EXPECT_EQ(a.x, b.x) << frame;
    EXPECT_EQ(a.y, b.y) << frame;
    int32_t fa = 0, fb = 0;
    kestrin_enhanced_camera_fraction(a.camera, &fa, nullptr);
    kestrin_enhanced_camera_fraction(b.camera, &fb, nullptr);
    EXPECT_EQ(fa, fb) << frame;
  }
}

// What a camera remembers of its own earlier frames (the walk phase's held corrections, the restarted axes, the
// fraction carried in large rooms) goes with a state put back: two cameras given the same states and shown
// offsets step alike whatever each did before.
TEST(CameraTest, StatesPutBackStepAlikeWhateverEachCameraDidBefore) {
  // A diagonal walk with the walk phase holding Link, x and y stepping on different frames.
  const auto diagonal = [](int32_t i, int32_t shown) {
    kestrin_enhanced_observation o = overworld(1000 + i, 700 + (i * 2) / 3, shown);
    o.link_dx = 1;
    o.link_dy = (i * 2) / 3 - ((i - 1) * 2) / 3;
    o.phase_engaged = 1;
    o.held_buttons = 0x50;
    return o;
  };
  // A dungeon's large room followed in exact positions, leaving a fraction carried.
  const auto large = [](int32_t i, bool busy) {
    kestrin_enhanced_observation o = overworld(1200 + i, 900, 213);
    o.domain = 2;
    o.small_rooms = 0;
    o.large_rooms = o.follows_scroll = 1;
    o.room_x = 960;
    o.room_y = 880;
    o.scroll_x = 1119 + i;  // Link 80 pixels into the screen on the frame before
    o.scroll_y = 900 - 64;
    o.link_dx = 1;
    o.prev_frac_x = 0x80;
    o.not_at_rest = busy ? 1 : 0;
    return o;
  };
  for (const uint32_t profile : {1u, 2u, 3u}) {
    SCOPED_TRACE(profile);
    Camera a(profile, 213, 128), b(profile, 213, 128), c(profile, 213, 128);
    for (int32_t i = 1; i <= 50; ++i) b.step(diagonal(i + 300, 213));
    kestrin_enhanced_camera_set_exact(b.camera, 1);
    for (int32_t i = 1; i <= 31; ++i) b.step(large(i, i == 31));  // the last busy: a remainder fading
    for (int32_t i = 1; i <= 40; ++i) a.step(diagonal(i, 213));
    const kestrin_e11_state h = *kestrin_enhanced_camera_state(a.camera);
    const kestrin_e11_state v = *kestrin_enhanced_camera_state_vertical(a.camera);
    kestrin_enhanced_shown_offset oh{}, ov{};
    kestrin_enhanced_camera_shown_offsets(a.camera, &oh, &ov);
    for (Camera *cam : {&b, &c}) {
      kestrin_enhanced_camera_set_state(cam->camera, &h, &v);
      kestrin_enhanced_camera_set_shown_offsets(cam->camera, &oh, &ov);
      cam->frame = a.frame;
    }
    for (int32_t i = 41; i <= 100; ++i) {
      const kestrin_enhanced_observation o = i <= 60 ? large(i, i <= 45) : diagonal(i, 213);
      kestrin_enhanced_camera_set_exact(b.camera, i <= 60);
      kestrin_enhanced_camera_set_exact(c.camera, i <= 60);
      const int rb = b.step(o), rc = c.step(o);
      EXPECT_EQ(rb, rc) << i;
      EXPECT_EQ(b.x, c.x) << i;
      EXPECT_EQ(b.y, c.y) << i;
      int32_t fb = 0, fc = 0;
      kestrin_enhanced_camera_fraction(b.camera, &fb, nullptr);
      kestrin_enhanced_camera_fraction(c.camera, &fc, nullptr);
      EXPECT_EQ(fb, fc) << i;
    }
  }
}

TEST(CameraTest, AMalformedOrForeignStateIsReplacedAndTheCameraPositionsAgain) {
  Camera cam(1);
  ASSERT_EQ(cam.step(overworld(1000, 700)), 1);
  kestrin_e11_state malformed = *kestrin_enhanced_camera_state(cam.camera);
  malformed.mode = 7;
  kestrin_e11_state foreign{};
  kestrin_e11_config v5{};
  kestrin_e11_config_make(2, 256, &v5);
  kestrin_e11_state_fresh(&v5, &foreign);
  for (const kestrin_e11_state *given : {&malformed, &foreign}) {
    kestrin_enhanced_camera_set_state(cam.camera, given, given);
    EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->mode, 0u);
    EXPECT_STREQ(kestrin_enhanced_camera_state(cam.camera)->config_digest,
                 kestrin_enhanced_camera_config(cam.camera)->digest);
    EXPECT_EQ(cam.step(overworld(1000, 700)), 1);
    EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->mode, 1u);
  }
  kestrin_enhanced_camera_set_state(cam.camera, nullptr, nullptr);  // nothing without a horizontal state
  EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->mode, 1u);
}

TEST(CameraTest, UnseenFramesAndFadedRuns) {
  EXPECT_EQ(kestrin_enhanced_faded_run(3, 1, 0), 4);
  EXPECT_EQ(kestrin_enhanced_faded_run(8, 1, 0), 8);
  EXPECT_EQ(kestrin_enhanced_faded_run(5, 0, 0), 0);
  EXPECT_EQ(kestrin_enhanced_faded_run(5, 1, 1), 0);
  Camera cam(2);
  ASSERT_EQ(cam.step(overworld(1000, 700)), 1);
  ASSERT_EQ(cam.step(overworld(1040, 700)), 1);  // a jump: the v5 glide runs
  ASSERT_EQ(kestrin_enhanced_camera_state(cam.camera)->settling, 1u);
  EXPECT_EQ(kestrin_enhanced_camera_unseen(cam.camera, 7), 0);
  EXPECT_EQ(kestrin_enhanced_camera_state(cam.camera)->mode, 2u);  // a settling axis gives up while unseen
  EXPECT_EQ(kestrin_enhanced_camera_unseen(cam.camera, 8), 1);
  ASSERT_EQ(cam.step(overworld(1040, 700)), 1);
  EXPECT_EQ(cam.x, 1040 - 128);
  struct whole_case {
    int32_t position, direction, expected;
  };
  const whole_case wholes[] = {{257, 1, 2},   {257, -1, 1},   {384, 0, 2}, {383, 0, 1},
                               {-257, 1, -1}, {-257, -1, -2}, {-128, 0, 0}};
  for (const whole_case &w : wholes)
    EXPECT_EQ(kestrin_enhanced_rest_whole(w.position, w.direction), w.expected) << w.position << " " << w.direction;
}

}  // namespace

namespace {

// A band taller than 128 in a wide interior (shown 320 by interior rule 2): the vertical model's extent grows so
// that a band of that height around the room fits, but only when the room shows its neighbours.
TEST(CameraTest, TheVerticalExtentGrowsAroundARoomWithNeighbours) {
  struct grow_case {
    int32_t height;
    int32_t neighbours;
    uint32_t mode;
  };
  const grow_case cases[] = {{200, 1, 1}, {300, 1, 1}, {200, 0, 2}};
  for (const grow_case &c : cases) {
    Camera cam(1, 320, c.height);
    kestrin_enhanced_observation o = interior(320);
    o.neighbours = c.neighbours;
    cam.step(o);
    const kestrin_e11_state *v = kestrin_enhanced_camera_state_vertical(cam.camera);
    EXPECT_EQ(v->mode, c.mode) << c.height << " " << c.neighbours;
    // The model's band of 320 stands for the band of `height`: its extent is exactly 320 from 96 above the room.
    if (c.mode == 1) {
      EXPECT_EQ(v->position, -96 * 256) << c.height;
    }
  }
}

}  // namespace
}  // namespace camera_test
