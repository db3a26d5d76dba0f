// The view's record: sizes, lanes, the framed crop, the degraded words and the black outside the shown band.
#include "view/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_guest.h"
#include "support/fixture_world.h"
#include "support/view_world.h"

namespace view_test {
namespace {

using kestrin::test::FakeGuest;

// Width goes in the low 32 bits and height in the high 32, so 384 x 216 packs to 216 << 32 | 384.
// The height is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
// undefined.
uint64_t size_of(uint32_t width, uint32_t height) { return uint64_t{height} << 32 | width; }

// A view started on a fake guest, with no ROM image unless one is passed. The destructor body runs
// before the members are destroyed, so the view is stopped while the guest it was started on still
// exists.
struct ViewOnFake {
  explicit ViewOnFake(const uint8_t *rom = nullptr, uint64_t rom_size = 0) {
    // Has to be in the table set before the view starts. A view started without a routine reports
    // its tile animations as degraded, as DegradedWordsNameTheHooksMissing shows.
    g.game.tables.tile_animation_routine = 0x40000001u;  // 0x4000 in bank 1
    view = kestrin_enhanced_view_start(g.core, g.guest, rom, rom_size);
  }
  ~ViewOnFake() { kestrin_enhanced_view_stop(view); }
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

TEST(EnhancedViewTest, StartsAt256x144WithTheSmallCache) {
  ViewOnFake f;
  ASSERT_NE(f.view, nullptr);
  EXPECT_EQ(kestrin_enhanced_view_width(f.view), 256u);
  EXPECT_EQ(kestrin_enhanced_view_height(f.view), 144u);
  int32_t w = 0, h = 0;
  kestrin_enhanced_view_shown(f.view, &w, &h);
  EXPECT_EQ(w, 256);
  // 128 is the height of 144 less the 16 rows of the status bar. The shown size measures the band
  // below the bar, not the whole surface.
  EXPECT_EQ(h, 128);
  EXPECT_EQ(f.view->cache_capacity, 48u);
  EXPECT_EQ(f.view->colours_built_for, -1);
  EXPECT_EQ(f.view->level_change, -1);
  EXPECT_EQ(f.view->identity[0x1234], 0x1234u);
  EXPECT_NE(kestrin_enhanced_view_surface(f.view), nullptr);
}

TEST(EnhancedViewTest, TakesOnlyTheSizesOfItsTable) {
  struct Case {
    uint32_t width, height;
    bool taken;
    uint32_t cache;
  };
  const Case cases[] = {
      {256, 144, true, 48}, {213, 160, true, 48}, {384, 216, true, 56}, {320, 240, true, 56},
      {480, 270, true, 56}, {426, 320, true, 56}, {480, 360, true, 56}, {412, 360, true, 56},
      {480, 300, false, 0}, {400, 300, false, 0}, {0, 0, false, 0},     {256, 145, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ViewOnFake f;
    // Moves the view off its starting size first. A refused size must then leave 384 x 216 in
    // place, which a fall back to 256 x 144 could not be mistaken for.
    kestrin_enhanced_view_set_size(f.view, size_of(384, 216));
    kestrin_enhanced_view_set_size(f.view, size_of(c.width, c.height));
    // A refused case expects the size set just before it: 480 x 300 leaves 384 x 216, a band
    // height of 200 and a cache of 56.
    const uint32_t width = c.taken ? c.width : 384, height = c.taken ? c.height : 216;
    EXPECT_EQ(kestrin_enhanced_view_width(f.view), width);
    EXPECT_EQ(kestrin_enhanced_view_height(f.view), height);
    EXPECT_EQ(f.view->band_height, height - 16);
    EXPECT_EQ(f.view->cache_capacity, c.taken ? c.cache : 56u);
    EXPECT_EQ(f.view->observer.band_width, width);
    int32_t w = 0, h = 0;
    kestrin_enhanced_view_shown(f.view, &w, &h);
    EXPECT_EQ(w, static_cast<int32_t>(width));
    EXPECT_EQ(h, static_cast<int32_t>(height - 16));
  }
}

TEST(EnhancedViewTest, ZoomOutIsTheFarSizeAndBack) {
  ViewOnFake f;
  kestrin_enhanced_view_set_zoom_out(f.view, 1);
  EXPECT_EQ(kestrin_enhanced_view_width(f.view), 480u);
  EXPECT_EQ(kestrin_enhanced_view_height(f.view), 270u);
  // Switching zoom out off brings back 256 x 144, the size the view had before the zoom.
  kestrin_enhanced_view_set_zoom_out(f.view, 0);
  EXPECT_EQ(kestrin_enhanced_view_width(f.view), 256u);
  EXPECT_EQ(kestrin_enhanced_view_height(f.view), 144u);
}

TEST(EnhancedViewTest, WithoutARomImageThereAreNoLanes) {
  ViewOnFake f;
  EXPECT_EQ(kestrin_enhanced_view_ghosts(f.view), 0u);
  // The call returns the number of lanes in place, not the number asked for, so without an image
  // both 2 and 5 give 0.
  EXPECT_EQ(kestrin_enhanced_view_set_ghosts(f.view, 2), 0u);
  EXPECT_EQ(kestrin_enhanced_view_set_ghosts(f.view, 5), 0u);
  EXPECT_EQ(f.view->rom, nullptr);
}

// With the live game on mGBA and the same image the first ghost stays, and more lanes stop at two.
TEST(EnhancedViewTest, GhostLanesBesideAFirstGhostStopAtTwo) {
  kestrin::test::ViewWorld w;
  ASSERT_TRUE(w.start_view()) << w.error;
  kestrin_enhanced_view *view = w.view;
  ASSERT_NE(view->lanes[0].ghost, nullptr);
  // Compares pointers: the view's map uses the very room data that the first ghost holds, so the
  // two are tied together.
  EXPECT_EQ(view->map.rooms, kestrin_ghost_rooms_of(view->lanes[0].ghost));
  EXPECT_EQ(kestrin_enhanced_view_ghosts(view), 1u);
  EXPECT_EQ(kestrin_enhanced_view_set_ghosts(view, 1), 1u);
  // Asking for 5 is cut to 2 rather than refused, and the second lane gets a ghost of its own.
  EXPECT_EQ(kestrin_enhanced_view_set_ghosts(view, 5), 2u);
  EXPECT_NE(view->lanes[1].ghost, nullptr);
  EXPECT_EQ(kestrin_enhanced_view_set_ghosts(view, 2), 2u);
}

// A live core whose savestates differ in size from the ghost's (a fake core): the ghost is dropped.
TEST(EnhancedViewTest, AGhostOfAnotherStateSizeIsDropped) {
  kestrin::test::FixtureWorld world;
  ASSERT_TRUE(world.ok()) << world.error;
  const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
  // The fake core is given the same image the ghost is made from, so the image is not what tells
  // them apart.
  kestrin_core *core = kestrin_fake_core_create(world.rom.image.data(), world.rom.image.size(), &options, 0);
  kestrin_guest *guest = kestrin_guest_reader(core, &world.game.compat);
  kestrin_enhanced_view *view =
      kestrin_enhanced_view_start(core, guest, world.rom.image.data(), world.rom.image.size());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->lanes[0].ghost, nullptr);
  EXPECT_EQ(view->map.rooms, nullptr);
  // The lane count stays at 1 although lane 0 holds no ghost, so a count of 1 does not prove that
  // a ghost exists. Without an image the count is 0.
  EXPECT_EQ(kestrin_enhanced_view_ghosts(view), 1u);
  EXPECT_EQ(kestrin_enhanced_view_set_ghosts(view, 2), 1u);
  // Taken down in the reverse order of creation: the view was started on the guest and the core,
  // and the guest was made from the core.
  kestrin_enhanced_view_stop(view);
  kestrin_guest_detach(guest);
  kestrin_core_destroy(core);
}

TEST(EnhancedViewTest, KeepsItsOwnCopyOfTheRomImage) {
  std::vector<uint8_t> rom(32768, 0x5A);
  ViewOnFake f(rom.data(), rom.size());
  ASSERT_NE(f.view->rom, nullptr);
  ASSERT_EQ(f.view->rom_size, rom.size());
  // Changes the caller's buffer after the start. If the view had kept the caller's pointer, its
  // byte 100 would now read 0 instead of 0x5A.
  rom[100] = 0;
  EXPECT_EQ(f.view->rom[100], 0x5A);
}

TEST(EnhancedViewTest, F3FlipsFramedOnly) {
  ViewOnFake f;
  EXPECT_EQ(kestrin_enhanced_view_framed_only(f.view), 0u);
  kestrin_enhanced_view_toggle(f.view);
  EXPECT_EQ(kestrin_enhanced_view_framed_only(f.view), 1u);
  kestrin_enhanced_view_toggle(f.view);
  EXPECT_EQ(kestrin_enhanced_view_framed_only(f.view), 0u);
}

TEST(EnhancedViewTest, CameraProfileGoesToTheCamera) {
  ViewOnFake f;
  kestrin_enhanced_view_set_camera_profile(f.view, 2);
  EXPECT_EQ(kestrin_enhanced_camera_profile(kestrin_enhanced_view_camera(f.view)), 2u);
  // An unknown profile selects 1. Profile 2 was set just before, so the 1 read back comes from
  // this call and not from a value left alone.
  kestrin_enhanced_view_set_camera_profile(f.view, 7);
  EXPECT_EQ(kestrin_enhanced_camera_profile(kestrin_enhanced_view_camera(f.view)), 1u);
}

TEST(EnhancedViewTest, StatusBarModeKeepsFullAndWideOnly) {
  ViewOnFake f;
  EXPECT_EQ(kestrin_enhanced_view_hud(f.view), 0u);  // original from the start
  struct Case {
    uint32_t asked, kept;
  };
  // clang-format off
  const Case cases[] = {
      {2, 2}, {1, 1}, {3, 0}, {2, 2}, {0, 0}, {1, 1}, {0xFFFFFFFFu, 0}, {2, 2}, {0x80000001u, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    // The cases share one view and their order matters: each refused value follows a kept 1 or 2,
    // so reading 0 shows that it resets the mode rather than being ignored. 0x80000001 must not
    // pass as 1 through its low bits.
    kestrin_enhanced_view_set_hud(f.view, c.asked);
    EXPECT_EQ(kestrin_enhanced_view_hud(f.view), c.kept) << c.asked;
  }
  // A null view is accepted by both calls: the setter does nothing and the getter gives 0.
  kestrin_enhanced_view_set_hud(nullptr, 2);
  EXPECT_EQ(kestrin_enhanced_view_hud(nullptr), 0u);
}

TEST(EnhancedViewTest, FramedCropOnlyAfterAFramedComposition) {
  ViewOnFake f;
  uint32_t rect[4] = {};
  // Each of the two conditions is tried alone. A crop is given only when the last composition was
  // not a world one and no framed wait is pending.
  f.view->composed.last_world = 1;
  EXPECT_EQ(kestrin_enhanced_view_framed_crop(f.view, rect), 0);
  f.view->composed.last_world = 0;
  f.view->mode.framed_wait = 1;
  EXPECT_EQ(kestrin_enhanced_view_framed_crop(f.view, rect), 0);
  f.view->mode.framed_wait = 0;
  ASSERT_EQ(kestrin_enhanced_view_framed_crop(f.view, rect), 1);
  // The 160 x 144 picture is centred in 256 x 144: left is (256 - 160) / 2 = 48 and upper is 0.
  EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), (std::vector<uint32_t>{48, 0, 160, 144}));
  // The crop widens to the box plus 16, so 192 gives 208. That is 24 more on each side of the
  // picture, and the left edge moves from 48 to 24.
  f.view->wide_box_width = 192;
  ASSERT_EQ(kestrin_enhanced_view_framed_crop(f.view, rect), 1);
  EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), (std::vector<uint32_t>{24, 0, 208, 144}));
  // The wide box outlives the change of size. Now left is (213 - 160) / 2 = 26, less 24 is 2, and
  // upper is (160 - 144) / 2 = 8.
  kestrin_enhanced_view_set_size(f.view, size_of(213, 160));
  ASSERT_EQ(kestrin_enhanced_view_framed_crop(f.view, rect), 1);
  EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), (std::vector<uint32_t>{2, 8, 208, 144}));
  f.view->wide_box_width = 240;  // a left margin of 26 is too narrow for 48 more
  ASSERT_EQ(kestrin_enhanced_view_framed_crop(f.view, rect), 1);
  // When the widened crop does not fit, it falls back to the plain 160 columns; it is not cut down
  // to the margin that is left.
  EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), (std::vector<uint32_t>{26, 8, 160, 144}));
}

void no_event(void *, const kestrin_guest_event *) {}

TEST(EnhancedViewTest, DegradedWordsNameTheHooksMissing) {
  char text[256];
  {
    ViewOnFake f;
    // A null result means that there is nothing to report; otherwise the words are written into
    // the caller's buffer.
    EXPECT_EQ(kestrin_enhanced_view_degraded(f.view, text, sizeof text), nullptr);
    EXPECT_EQ(kestrin_enhanced_view_degraded(f.view, nullptr, sizeof text), nullptr);
    EXPECT_EQ(kestrin_enhanced_view_degraded(f.view, text, 0), nullptr);
  }
  {
    FakeGuest g;  // no tile-animation routine in the table set
    kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    ASSERT_NE(kestrin_enhanced_view_degraded(view, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "the neighbours' tile animations stepped once a composition");
    kestrin_enhanced_view_stop(view);
  }
  {
    FakeGuest g;
    int users[4];
    // Takes all four listener places before the view starts, each with a user address of its own,
    // so the view cannot add its listener.
    for (int &user : users) ASSERT_EQ(kestrin_guest_add_event_listener(g.guest, no_event, &user), 0);
    // The routine is known here, yet the tile animations are still named below: following them
    // needs the listener as well as the routine.
    g.game.tables.tile_animation_routine = 0x40000001u;
    kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(kestrin_enhanced_view_degraded(view, text, sizeof text), nullptr);
    EXPECT_STREQ(text,
                 "a large room's objects not followed as the game skips their drawing; the neighbours' tile "
                 "animations stepped once a composition");
    kestrin_enhanced_view_stop(view);
  }
}

TEST(EnhancedViewTest, BlackOutsideTheShownPartOfTheBand) {
  ViewOnFake f;
  kestrin_enhanced_view_set_size(f.view, size_of(320, 240));
  uint32_t *surface = kestrin_enhanced_view_surface(f.view);
  const size_t pixels = size_t{320} * 240;
  std::fill(surface, surface + pixels, 0xFF123456u);
  ev_black_outside_shown(f.view);  // shown = band: untouched
  EXPECT_TRUE(std::all_of(surface, surface + pixels, [](uint32_t p) { return p == 0xFF123456u; }));

  // 256 x 128 is centred in the 320 x 224 band: left (320 - 256) / 2 = 32 and upper (224 - 128) /
  // 2 = 48. The shown part is columns 32 to 287 and band rows 48 to 175; on the surface, 16 is
  // added to the rows.
  f.view->shown_width = 256;
  f.view->shown_height = 128;
  ev_black_outside_shown(f.view);
  const auto at = [&](uint32_t x, uint32_t y) { return surface[size_t{y} * 320 + x]; };
  EXPECT_EQ(at(0, 0), 0xFF123456u);   // the status bar stays
  EXPECT_EQ(at(0, 16), 0xFF000000u);  // band row 0: above the shown part (upper 48)
  EXPECT_EQ(at(31, 16 + 48), 0xFF000000u);
  EXPECT_EQ(at(32, 16 + 48), 0xFF123456u);
  EXPECT_EQ(at(287, 16 + 175), 0xFF123456u);
  EXPECT_EQ(at(288, 16 + 175), 0xFF000000u);
  EXPECT_EQ(at(100, 16 + 176), 0xFF000000u);

  std::fill(surface, surface + pixels, 0xFF123456u);
  surface[size_t{16} * 320] = 0xFF204060u;  // the band's first pixel, taken while a fade is in force
  // With a fade in force the surround takes the colour of the band's first pixel instead of black.
  // That pixel lies outside the shown part itself, so its colour has to be taken from the composed
  // band.
  f.view->fade = 5;
  ev_black_outside_shown(f.view);
  EXPECT_EQ(at(1, 16), 0xFF204060u);
  EXPECT_EQ(at(300, 100), 0xFF204060u);
  EXPECT_EQ(at(100, 100), 0xFF123456u);
}

TEST(EnhancedViewTest, ShownTestMeetsTheCentredShownRectangle) {
  ViewOnFake f;
  kestrin_enhanced_view_set_size(f.view, size_of(480, 270));
  // The band is 480 x 254, so the shown part starts (480 - 256) / 2 = 112 columns and (254 - 128)
  // / 2 = 63 rows in from the camera.
  f.view->shown_width = 256;
  f.view->shown_height = 128;
  // Camera at (1000, 500): shown part from x 1112 to 1367, y 563 to 690.
  EXPECT_TRUE(ev_shown_meets(f.view, 1000, 500, 1367, 690, 1, 1, 0));
  EXPECT_FALSE(ev_shown_meets(f.view, 1000, 500, 1368, 600, 10, 10, 0));
  // The last argument is a margin around the shown part: 1 is enough to reach column 1368, one
  // past the last shown column.
  EXPECT_TRUE(ev_shown_meets(f.view, 1000, 500, 1368, 600, 10, 10, 1));
  // Ten columns from 1102 end at 1111, one short of the shown part; from 1103 they end at 1112 and
  // touch it.
  EXPECT_FALSE(ev_shown_meets(f.view, 1000, 500, 1102, 600, 10, 10, 0));
  EXPECT_TRUE(ev_shown_meets(f.view, 1000, 500, 1103, 600, 10, 10, 0));
  EXPECT_FALSE(ev_shown_meets(f.view, 1000, 500, 1200, 553, 10, 10, 0));
}

TEST(EnhancedViewTest, EventThirtyThreeOwesAnAnimationStep) {
  ViewOnFake f;
  kestrin_guest_event event{};
  event.type = kestrin_enhanced_event_animation;
  ev_on_view_event(f.view, &event);
  ev_on_view_event(f.view, &event);
  event.type = 1;
  ev_on_view_event(f.view, &event);
  // Steps are counted, not flagged: two animation events owe two steps, and the event of type 1
  // adds none.
  EXPECT_EQ(f.view->animation_steps_owed, 2u);
}

TEST(EnhancedViewTest, NeighbourObjectsMakeTheLiveTrackersOnce) {
  ViewOnFake f;
  kestrin_enhanced_view_set_neighbour_objects(f.view, 1);
  ASSERT_NE(f.view->live_sprites, nullptr);
  ASSERT_NE(f.view->live_objects, nullptr);
  // Kept to compare addresses: switching on again must reuse this tracker, not make a second one.
  kestrin_sprites *sprites = f.view->live_sprites;
  kestrin_enhanced_view_set_neighbour_objects(f.view, 0);
  EXPECT_EQ(f.view->live_sprites, sprites);  // switching off keeps them
  kestrin_enhanced_view_set_neighbour_objects(f.view, 1);
  EXPECT_EQ(f.view->live_sprites, sprites);
}

void ignore_event(void *, const kestrin_guest_event *) {}

// Stopping ignores none, and takes the view's listeners (its own and the live trackers') off the guest: the guest
// then has room for all four of its listeners again.
TEST(EnhancedViewTest, StopIgnoresNullAndTakesTheViewsListenersOffTheGuest) {
  FakeGuest g;
  g.game.tables.tile_animation_routine = 0x40000001u;
  kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  ASSERT_NE(view, nullptr);
  // Makes the live trackers, so that stopping has their listeners to remove as well as the view's
  // own.
  kestrin_enhanced_view_set_neighbour_objects(view, 1);
  ASSERT_TRUE(view->listener_installed);
  ASSERT_NE(view->live_sprites, nullptr);
  kestrin_enhanced_view_stop(nullptr);
  kestrin_enhanced_view_stop(view);
  // One element more than the guest has places, so the add that must fail also has an address of
  // its own.
  int users[kestrin_guest_max_listeners + 1] = {};
  for (int i = 0; i < kestrin_guest_max_listeners; ++i) {
    EXPECT_EQ(kestrin_guest_add_event_listener(g.guest, ignore_event, &users[i]), 0) << i;
  }
  // Shows that the guest really was full after the loop. A listener left behind by the view would
  // have made one of the adds in the loop return -1 already.
  EXPECT_EQ(kestrin_guest_add_event_listener(g.guest, ignore_event, &users[kestrin_guest_max_listeners]), -1);
}

}  // namespace
}  // namespace view_test
