// The kept left image on a view over the fake core: the busy period's start keeps the room being left (the live
// capture, hand-made here) as the left image, and the world's areas draw it until it no longer belongs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "core/core.h"
#include "support/fake_guest.h"
#include "support/fixture_world.h"
#include "support/view_world.h"
#include "view/room_entry.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_capture.h"
#include "view/view_compose.h"
#include "view/view_handoff.h"
#include "view/view_map.h"
#include "view/view_render.h"
#include "view/view_scroll.h"

namespace view_left_image_test {
namespace {

using kestrin::test::FakeGuest;
using kestrin::test::ViewWorld;
using kestrin::test::WorldRun;
using kestrin::test::WorldStart;

constexpr uint8_t lcdc = 0x93;  // display, objects, unsigned tiles, background

struct LeftImageView {
  LeftImageView() {
    g.game.compat.map_width = g.game.compat.map_height = 8;
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    rooms = std::make_unique<kestrin_ghost_rooms>();
    view->map.rooms = rooms.get();
    view->neighbour_objects = 1;
    view->observer.started = 1;
    kestrin_enhanced_observation &o = view->observation;
    o.small_rooms = 1;
    o.playing = 1;
    o.epoch = 16;
    std::mt19937 random(11);
    for (uint8_t &b : g.fake->vram) b = static_cast<uint8_t>(random());
    for (uint8_t &b : g.fake->bg_palette) b = static_cast<uint8_t>(random());
    ev_refresh_colours(view);
  }
  ~LeftImageView() { kestrin_enhanced_view_stop(view); }
  LeftImageView(const LeftImageView &) = delete;
  LeftImageView &operator=(const LeftImageView &) = delete;

  void stand(uint8_t group, uint8_t room) {
    view->observer.group = view->observation.group = group;
    view->observer.room = view->observation.room = room;
  }
  // Link in room 0x33, come from room 0x34, whose left image is held or not.
  void came_from_0x34(bool held) {
    keep(0x34);
    view->handoff.kept.valid = held ? 1 : 0;
    stand(0, 0x33);
  }
  // A cache entry holding a room's picture, of this room of group 0.
  kestrin_enhanced_entry &entry_of(uint8_t room) {
    kestrin_enhanced_entry &e = view->cache.entries[5];
    kestrin::test::fill_room(e, 7);
    e.group = 0;
    e.room = room;
    return e;
  }
  // The live capture of the room Link stands in, as the last frame at rest left it.
  void capture_here() {
    const kestrin_ppu_line line{lcdc, 0x10, 0x08, 0, 0};
    ASSERT_EQ(ev_scroll_keep_capture(view, &line, g.fake->bg_palette), 0);
    kestrin_enhanced_view_capture &c = view->capture;
    c.registers = line;
    c.render_pending = 1;
    c.valid = 1;
    c.group = view->observer.group;
    c.room = view->observer.room;
    c.x = (c.room & 15) * 160;
    c.y = (c.room >> 4) * 128;
    c.epoch = view->observation.epoch;
    c.colours = view->colours_built_for;
  }
  void busy(bool on, uint32_t direction = 1) {
    view->observation.not_at_rest = view->observation.in_transition = on ? 1 : 0;
    view->observation.direction = direction;
  }
  // Step 9 as the composition calls it, the band at (x, y).
  void note_busy(int32_t x = 0, int32_t y = 0) {
    ev_note_busy(view, ev_source_is_scroll_source(view), view->capture.group, view->capture.room, x, y);
  }
  // Link leaves `room` by a scroll: its capture becomes the left image.
  void keep(uint8_t room) {
    stand(0, room);
    capture_here();
    busy(true);
    note_busy();
    ASSERT_EQ(view->handoff.kept.valid, 1u);
  }
  kestrin_enhanced_entry &routed_entry() {
    kestrin_enhanced_entry &e = view->cache.entries[3];
    e.in_use = e.routed = 1;
    e.routing_key_length = 0;
    e.group = view->observer.group;
    e.room = 0x50;
    return e;
  }

  FakeGuest g;
  std::unique_ptr<kestrin_ghost_rooms> rooms;
  kestrin_enhanced_view *view = nullptr;
};

TEST(LeftImageTest, TheFirstBusyFrameKeepsTheScrollSourceAsTheLeftImageAndItsEndTeachesTheRouting) {
  struct Case {
    const char *name;
    uint32_t objects;
    bool scroll_source;
    uint8_t group;
    bool kept, routed_dropped, taught;
  };
  const Case cases[] = {
      {"objects on, a scroll source", 1, true, 0, true, true, true},
      {"objects on, no scroll source: nothing remembered", 1, false, 0, false, false, false},
      {"objects off, a scroll source", 0, true, 0, false, true, true},
      {"objects off, no scroll source", 0, false, 0, false, true, false},
      {"objects on, a scroll source in a dungeon group", 1, true, 4, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LeftImageView m;
    m.view->neighbour_objects = c.objects;
    m.rooms->routine[c.group][0x34] = 1;
    m.stand(c.group, 0x34);
    m.capture_here();
    m.view->capture.valid = c.scroll_source ? 1 : 0;
    const kestrin_enhanced_entry &routed = m.routed_entry();
    m.busy(true);
    m.note_busy(100, 60);
    const kestrin_kept_left_image &k = m.view->handoff.kept;
    ASSERT_EQ(k.valid != 0, c.kept);
    EXPECT_EQ(routed.in_use == 0, c.routed_dropped);
    EXPECT_EQ(m.view->composed.source_at_start != 0, c.scroll_source && c.routed_dropped);
    if (c.kept) {
      const kestrin_rgb555_rows area = ev_source_area(m.view);
      EXPECT_EQ(std::memcmp(k.rgb555, area.words, sizeof k.rgb555), 0) << "the source area's picture";
      EXPECT_EQ(k.room, 0x34);
      EXPECT_EQ(k.x, 4 * 160);
      EXPECT_EQ(k.y, 3 * 128);
      EXPECT_EQ(k.epoch, 16u);
      EXPECT_EQ(k.colour_generation, m.view->colours_built_for);
      EXPECT_EQ(std::memcmp(k.vram, m.view->scroll.kept.vram, sizeof k.vram), 0);
      EXPECT_EQ(std::memcmp(k.bg_palettes, m.view->scroll.kept.palettes, sizeof k.bg_palettes), 0);
      EXPECT_EQ(k.registers.scy, 0x10);
    }
    m.note_busy();  // the direction is noted
    m.busy(false);
    m.stand(c.group, 0x72);
    m.note_busy();
    EXPECT_EQ(m.view->map.routing[c.group][0x34] != 0, c.taught);
  }
}

TEST(LeftImageTest, TheBusyPeriodsEndGivesTheLeftImageTheSideItWasLeftBy) {
  struct Case {
    const char *name;
    uint32_t in_transition;
    int scroll_source;
    uint8_t end_room;
    uint8_t before, after;
  };
  const Case cases[] = {
      {"a transition noted its direction (right)", 1, 1, 0x35, 0, 2},
      {"no direction noted", 0, 1, 0x35, 3, 0},
      {"no direction noted, back in the room left", 0, 1, 0x34, 3, 3},
      {"... without a scroll source at the start", 0, 0, 0x34, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LeftImageView m;
    m.view->neighbour_objects = 0;
    m.stand(0, 0x34);
    m.view->composed.left_side = c.before;
    m.view->observation.not_at_rest = 1;
    m.view->observation.in_transition = c.in_transition;
    m.view->observation.direction = 1;
    ev_note_busy(m.view, c.scroll_source, 0, 0x34, 0, 0);
    ev_note_busy(m.view, c.scroll_source, 0, 0x34, 0, 0);
    EXPECT_EQ(m.view->composed.left_side, c.before) << "busy";
    m.busy(false);
    m.stand(0, c.end_room);
    ev_note_busy(m.view, c.scroll_source, 0, c.end_room, 0, 0);
    EXPECT_EQ(m.view->composed.left_side, c.after);
  }
}

TEST(LeftImageTest, NoLeftImageWithoutTheScrollsKeptVideoStateOrWhileTheCameraFollowsTheScroll) {
  LeftImageView m;
  m.stand(0, 0x34);
  m.capture_here();
  m.view->scroll.kept.kept = 0;
  m.busy(true);
  m.note_busy();
  EXPECT_EQ(m.view->handoff.kept.valid, 0u) << "no kept video state";

  LeftImageView n;
  n.stand(0, 0x34);
  n.capture_here();
  n.view->observation.follows_scroll = 1;
  n.busy(true);
  n.note_busy();
  EXPECT_EQ(n.view->handoff.kept.valid, 0u) << "the camera follows the game's scroll";
}

// A camera whose 256x128 band begins `dx` pixels right of room 0x34's left edge (room 0x34 is world (640, 384)).
constexpr int32_t band_x(int32_t dx) { return 640 + dx; }

TEST(LeftImageTest, TheLeftImageIsLetGoWhenItNoLongerBelongsToTheBand) {
  struct Case {
    const char *name;
    int32_t not_at_rest;
    uint8_t room;      // where Link stands
    int32_t camera_x;  // the band's left edge
    int32_t margin;
    uint64_t epoch;
    int32_t colours;  // added to the colour correction
    uint32_t small_rooms;
    bool held;
  };
  const Case cases[] = {
      {"the scroll goes on", 1, 0x34, band_x(100), 0, 16, 0, 1, true},
      {"busy in its room", 1, 0x34, band_x(-50), 0, 16, 0, 1, true},
      {"at rest in its room again", 0, 0x34, band_x(100), 0, 16, 0, 1, false},
      {"at rest in another room of the same serial", 0, 0x35, band_x(100), 0, 16, 0, 1, true},
      {"its rectangle just right of the band", 1, 0x35, band_x(160), 0, 16, 0, 1, false},
      {"... met by the shake margin", 1, 0x35, band_x(160), 1, 16, 0, 1, true},
      {"its rectangle just left of the band", 1, 0x33, band_x(-256), 0, 16, 0, 1, false},
      {"... met by the shake margin", 1, 0x33, band_x(-256), 1, 16, 0, 1, true},
      {"another room serial", 1, 0x34, band_x(100), 0, 24, 0, 1, false},
      {"another colour correction", 1, 0x34, band_x(100), 0, 16, 1, 1, false},
      {"off the map", 1, 0x34, band_x(100), 0, 16, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LeftImageView m;
    m.keep(0x34);
    kestrin_enhanced_observation &o = m.view->observation;
    o.not_at_rest = c.not_at_rest;
    m.stand(0, c.room);
    o.epoch = c.epoch;
    o.small_rooms = c.small_rooms;
    m.view->colours_built_for += c.colours;
    ev_drop_left_image(m.view, c.camera_x, 384, c.margin);
    EXPECT_EQ(m.view->handoff.kept.valid != 0, c.held);
    EXPECT_EQ(ev_scroll_capture(m.view, 1).words != nullptr, c.held);
  }
}

// The areas of the rooms being scrolled away from, as the composition appends them after the neighbours.
struct PlacedView : LeftImageView {
  uint32_t place(int yielded = 0) {
    kestrin_enhanced_view_frame &f = view->composed;
    f.area_count = 0;
    std::memset(f.rooms_drawn, 0, sizeof f.rooms_drawn);
    ev_place_scroll_captures(view, yielded);
    return f.area_count;
  }
  bool drawn(uint8_t room) const { return (view->composed.rooms_drawn[room >> 3] >> (room & 7) & 1) != 0; }
};

TEST(LeftImageTest, TheHeldLeftImageIsAnAreaAtItsPlaceWithItsEdgeSourceAndItsRoomDrawn) {
  PlacedView m;
  m.keep(0x34);
  m.view->capture.valid = 0;  // no scroll source this frame: the left image alone
  ASSERT_EQ(m.place(), 1u);
  const kestrin_enhanced_area &area = m.view->composed.areas[0];
  EXPECT_EQ(area.x, 640);
  EXPECT_EQ(area.y, 384);
  EXPECT_EQ(area.width, 160u);
  EXPECT_EQ(area.height, 128u);
  EXPECT_EQ(area.ready, 0u) << "RGB555, converted when drawn";
  EXPECT_EQ(area.pixels, m.view->handoff.kept.rgb555) << "no animation ran: the image itself";
  EXPECT_TRUE(m.drawn(0x34));
  const kestrin_enhanced_edge_area &edge = m.view->composed.edge_areas[1];
  ASSERT_EQ(edge.tiles, m.view->scroll.pictures.edge_tiles[1]);
  EXPECT_EQ(std::memcmp(edge.tiles + 6144, m.view->handoff.kept.vram + 0x2000, 6144), 0) << "bank 1's tiles";
  EXPECT_EQ(edge.maps, m.view->handoff.kept.vram + 0x1800);
  EXPECT_EQ(edge.scx, 0x08);

  m.stand(1, 0x34);  // the live group is another: drawn, not marked
  EXPECT_EQ(m.place(), 1u);
  EXPECT_FALSE(m.drawn(0x34));
  ev_handoff_forget(m.view);
  EXPECT_EQ(m.place(), 0u);
}

TEST(LeftImageTest, TheScrollSourceAndTheLeftImageMarkTheirRoomsDrawnOutsideDungeonGroups) {
  struct Case {
    const char *name;
    uint8_t group;
    bool left_image;
    uint32_t areas;
    bool marked;
  };
  const Case cases[] = {
      {"the scroll source and the left image", 0, true, 2, true},
      {"the scroll source alone", 0, false, 1, true},
      {"the scroll source in a dungeon group", 4, false, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlacedView m;
    m.stand(c.group, 0x34);
    m.capture_here();
    m.busy(true);
    if (c.left_image) m.note_busy();
    ASSERT_EQ(m.view->handoff.kept.valid != 0, c.left_image);
    ASSERT_EQ(ev_source_is_scroll_source(m.view), 1);
    EXPECT_EQ(m.place(), c.areas);
    EXPECT_EQ(m.view->composed.areas[0].pixels, ev_source_area(m.view).words);
    EXPECT_EQ(m.drawn(0x34), c.marked);
  }
}

TEST(LeftImageTest, FramesAnEntryGaveWayToTheLeftImageAreCountedWithTheirRunAtRest) {
  struct Frame {
    bool held, yielded, busy;
    uint32_t frames, run, longest;
  };
  const Frame frames[] = {
      {true, true, true, 1, 0, 0},     // busy: counted, the run restarts
      {true, true, false, 2, 1, 1},    // at rest
      {true, true, false, 3, 2, 2},    //
      {true, false, false, 3, 0, 2},   // none yielded
      {true, true, false, 4, 1, 2},    //
      {false, true, false, 4, 0, 2},   // no image held
      {true, true, false, 5, 1, 2},    //
      {true, true, false, 6, 2, 2},    //
      {true, true, false, 7, 3, 3},    //
  };
  PlacedView m;
  m.keep(0x34);
  for (const Frame &f : frames) {
    SCOPED_TRACE(f.frames);
    m.view->handoff.kept.valid = f.held ? 1 : 0;
    m.view->observation.not_at_rest = f.busy ? 1 : 0;
    m.place(f.yielded ? 1 : 0);
    uint32_t total = 99, run = 99, longest = 99;
    kestrin_enhanced_view_left_image_counts(m.view, &total, &run, &longest);
    EXPECT_EQ(total, f.frames);
    EXPECT_EQ(run, f.run);
    EXPECT_EQ(longest, f.longest);
  }
}

// Link left room 0x34 for room 0x33 to its left; the cache holds a picture of 0x34.
TEST(LeftImageTest, TheLeftRoomsEntryGivesWayToTheLeftImageWhenItsRefreshIsDueOrItsObjectsWouldPop) {
  struct Case {
    const char *name;
    bool held;
    uint8_t entry_room;
    uint32_t refresh_due, shows_objects;
    uint8_t side_entered;  // 1: from Link's side of it (it lies right of his room)
    uint8_t left_side;     // the left image's side + 1
    int32_t busy;
    bool yields;
  };
  const Case cases[] = {
      {"no left image", false, 0x34, 1, 1, 3, 0, 1, false},
      {"its terrain refresh is due", true, 0x34, 1, 0, 1, 0, 0, true},
      {"it shows objects while Link is busy", true, 0x34, 0, 1, 1, 0, 1, true},
      {"it shows objects, Link at rest", true, 0x34, 0, 1, 1, 0, 0, false},
      {"it shows objects entered by the other side, Link at rest", true, 0x34, 0, 1, 3, 0, 0, true},
      {"it shows objects entered from the left image's side", true, 0x34, 0, 1, 1, 2, 1, false},
      {"no objects, Link busy", true, 0x34, 0, 0, 1, 0, 1, false},
      {"another room's entry", true, 0x32, 1, 1, 3, 0, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LeftImageView m;
    m.came_from_0x34(c.held);
    kestrin_enhanced_entry &e = m.entry_of(c.entry_room);
    e.terrain_refresh_due = c.refresh_due;
    e.shows_objects = c.shows_objects;
    e.side_entered = c.side_entered;
    m.view->composed.left_side = c.left_side;
    m.view->observation.not_at_rest = c.busy;
    m.view->composed.area_count = 0;
    // The band 384..639 shows rooms 0x32 to 0x33 whole and the left edge of 0x34.
    const int yielded = ev_place_neighbours(m.view, 400, 384, 0);
    EXPECT_EQ(yielded != 0, c.yields);
    EXPECT_EQ(m.view->composed.area_count, c.yields ? 0u : 1u);
  }
}

// Link left room 0x34 for room 0x33, which routes its own exits (a routed zone); the cache holds a routed entry
// beside it. A routed entry never gives way to the left image: drawn while its terrain refresh is due, it counts a
// left-stale frame when it is of the left image's room.
TEST(LeftImageTest, ARoutedEntryOfTheLeftRoomDrawnWithItsRefreshDueCountsALeftStaleFrame) {
  struct Case {
    const char *name;
    bool held;
    uint8_t entry_room, direction;
    uint32_t refresh_due;
    uint32_t stale;
  };
  const Case cases[] = {
      {"the left image's room, its refresh due", true, 0x34, 1, 1, 1},
      {"the left image's room, no refresh due", true, 0x34, 1, 0, 0},
      {"no left image", false, 0x34, 1, 1, 0},
      {"another room, its refresh due", true, 0x32, 3, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LeftImageView m;
    m.came_from_0x34(c.held);
    m.rooms->routine[0][0x33] = 1;
    m.view->map.routing[0][0x33] = 1;
    ASSERT_EQ(ev_in_routed_zone(m.view), 1);
    kestrin_enhanced_entry &e = m.entry_of(c.entry_room);
    e.routed = 1;
    e.from_room = 0x33;
    e.direction = c.direction;
    e.terrain_refresh_due = c.refresh_due;
    m.view->observation.not_at_rest = 0;
    m.view->composed.area_count = 0;
    const uint32_t before = kestrin_enhanced_view_left_stale_frames(m.view);
    // The band 400..655 shows the routed places on both sides of Link's room.
    EXPECT_EQ(ev_place_neighbours(m.view, 400, 384, 0), 0) << "a routed entry does not give way";
    EXPECT_EQ(m.view->composed.area_count, 1u);
    EXPECT_EQ(kestrin_enhanced_view_left_stale_frames(m.view) - before, c.stale);
  }
}

// The live screen's sprites drawn across its edge reach up to this many pixels beyond it.
constexpr int32_t live_sprites_edge = 8;

// The surface pixels of the band that show the left image's room beside the live screen, against the image's
// area as the compositor converts it; answers how many were compared, adding the differing ones to `differing`.
// The pixels the live screen's sprites may reach beyond its edge are left out.
uint32_t compare_left_room(const kestrin_enhanced_view *view, int32_t camera_x, int32_t camera_y,
                           const kestrin_enhanced_area &area, uint32_t *differing) {
  const kestrin_enhanced_observation &o = view->observation;
  const uint32_t *colours = view->colours_built_for >= 0 ? view->colours.get() : nullptr;
  constexpr int32_t edge = live_sprites_edge;
  const int32_t left = camera_x + (static_cast<int32_t>(view->width) - view->shown_width) / 2;
  const int32_t upper = camera_y + (static_cast<int32_t>(view->band_height) - view->shown_height) / 2;
  uint32_t compared = 0;
  for (int32_t y = 0; y < 128; ++y) {
    const int32_t world_y = area.y + y, row = world_y - camera_y;
    if (world_y < upper || world_y >= upper + view->shown_height) continue;
    for (int32_t x = 0; x < 160; ++x) {
      const int32_t world_x = area.x + x;
      const bool live = world_x >= o.scroll_x - edge && world_x < o.scroll_x + 160 + edge &&
                        world_y >= o.scroll_y - edge && world_y < o.scroll_y + 128 + edge;
      if (live || world_x < left || world_x >= left + view->shown_width) continue;
      const uint32_t want =
          kestrin_enhanced_faded_pixel(colours, static_cast<uint16_t>(area.pixels[y * 160 + x] & 0x7FFF), view->fade);
      const uint32_t got = view->surface[static_cast<size_t>(row + 16) * view->width + (world_x - camera_x)];
      ++compared;
      *differing += got != want ? 1 : 0;
    }
  }
  return compared;
}

// Link walks right out of room (1, 1) with neighbour objects on and no ghosts: the room left has no cache picture,
// so through the whole scroll the band beside the live screen shows the kept left image, which stays an area at rest
// after it while its rectangle meets the band.
TEST(LeftImageOnTheFixtureWorld, TheRoomLeftStaysInTheBandAsTheLeftImageThroughTheScroll) {
  const WorldStart start = kestrin::test::crossing_start();
  ViewWorld w(start);
  // No ghost runs: a neighbour's picture of the room left, arriving from a worker at a frame that depends on the
  // machine's load, would cover the left image.
  ASSERT_TRUE(w.ready_to_cross(false)) << w.error;
  kestrin_enhanced_view *view = w.view;
  WorldRun &run = w.live;
  ASSERT_EQ(view->capture.valid, 1u);
  EXPECT_EQ(view->handoff.kept.valid, 0u) << "at rest";

  const kestrin_kept_left_image &k = view->handoff.kept;
  bool began = false;
  uint32_t scroll_frames = 0, rest_frames = 0, beside_frames = 0, shown_frames = 0, compared = 0, differing = 0;
  for (int frame = 0; frame < 120 && rest_frames < 10; ++frame) {
    run.frame(began ? 0 : kestrin_key_right);
    int32_t mode = -1, x = 0, y = 0;
    kestrin_enhanced_view_compose(view, &mode, &x, &y);
    const kestrin_enhanced_observation *o = kestrin_enhanced_view_observation(view);
    if (o->not_at_rest && !began) {
      began = true;
      ASSERT_EQ(k.valid, 1u) << "kept at the busy period's first frame";
      EXPECT_EQ(k.room, start.room);
      EXPECT_EQ(k.x, 160);
      EXPECT_EQ(k.y, 128);
    }
    if (!began || mode != 0) continue;
    ++(o->not_at_rest ? scroll_frames : rest_frames);
    ASSERT_EQ(k.valid, 1u) << "the room left still meets the band";
    const kestrin_enhanced_view_frame &f = view->composed;
    const kestrin_enhanced_area *area = nullptr;
    for (uint32_t i = 0; i < f.area_count; ++i) {
      if (f.areas[i].x == k.x && f.areas[i].y == k.y &&
          (f.areas[i].pixels == k.rgb555 || f.areas[i].pixels == view->scroll.pictures.capture[1])) {
        area = &f.areas[i];
      }
    }
    ASSERT_NE(area, nullptr) << "the left image is an area of the frame";
    EXPECT_TRUE(f.rooms_drawn[start.room >> 3] >> (start.room & 7) & 1);
    const uint32_t n = compare_left_room(view, x, y, *area, &differing);
    compared += n;
    shown_frames += n > 0 ? 1 : 0;
    // The live screen has left more of the room's place than its sprites reach across its edge.
    const int32_t left_by = std::max(std::abs(o->scroll_x - k.x), std::abs(o->scroll_y - k.y));
    beside_frames += left_by > live_sprites_edge ? 1 : 0;
  }
  EXPECT_NE(run.room(), start.room);
  EXPECT_GT(scroll_frames, 10u);
  EXPECT_EQ(rest_frames, 10u);
  // The picture scrolls 4 px a frame: the room left shows beside the live screen from 12 px on to the busy
  // period's last frame (156 px), then in every frame at rest, the first one included: its OAM is still the
  // scroll's last (the game's DMA runs in the next vertical blank), with the room left's enemy, which the game
  // clears at the scroll's end, at OAM x 232 and 240, and it is not drawn over the room left.
  EXPECT_EQ(beside_frames, (156 - 12) / 4 + 1 + rest_frames);
  EXPECT_EQ(shown_frames, beside_frames) << "the room left shows beside the live screen";
  EXPECT_GT(compared, 10000u);
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace view_left_image_test
