// Dark rooms on a view over the fake guest: the hidden rooms' veils and fades, the not-visited count, the
// camera's dark limits, the hidden places, and the measure of black by cause with its log and statistics.
#include "view/view_hidden.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "room_entry.h"
#include "support/fake_guest.h"
#include "view/compositor.h"
#include "view/view.h"
#include "view/view_cache.h"
#include "view/view_dark.h"
#include "view/view_compose.h"
#include "view/view_map.h"
#include "view/view_render.h"

namespace view_hidden_test {
namespace {

using kestrin::test::FakeGuest;
using kestrin::test::fill_room;
using kestrin::test::synthetic_room_flags;

constexpr uint8_t link_room = 0x33;  // column 3, row 3: world (480, 384)
// The veil code tests this bit in a room's flag byte. It has to agree with the visited mask in the
// fake guest's tables, or `visit` would reveal nothing.
constexpr uint8_t visited_bit = 0x10;

// A view started on the fake guest whose observation is filled in by hand: no game runs, so a test
// moves Link, the epoch and the frame number itself and calls the view's inner steps directly.
// Rooms count as not visited until `visit` sets their flag, and hiding is off until a test
// switches it on.
struct DarkView {
  explicit DarkView(uint8_t map_size = 8) {
    g.game.compat.map_width = g.game.compat.map_height = map_size;
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    view->observer.started = 1;
    stand(0, link_room);
    view->observation.playing = 1;
    view->observation.epoch = 8;
  }
  ~DarkView() {
    // Some tests put a pointer here that is no ghost. It is cleared before the stop so that the
    // view's teardown does not take it for a ghost of its own.
    view->lanes[0].ghost = nullptr;
    kestrin_enhanced_view_stop(view);
  }
  // Observer and observation must name the same group and room, and the scroll must be that room's
  // top left corner in world pixels: room 0x33 gives x = 3 * 160 = 480 and y = 3 * 128 = 384. The
  // epoch is left alone, so standing elsewhere does not by itself count as a new epoch.
  void stand(uint8_t group, uint8_t room) {
    view->observer.group = view->observation.group = group;
    view->observer.room = view->observation.room = room;
    view->observation.small_rooms = 1;
    view->observation.scroll_x = (room & 15) * 160;
    view->observation.scroll_y = (room >> 4) * 128;
  }
  void visit(uint8_t room, uint8_t group = 0) {
    *g.at(static_cast<uint16_t>(synthetic_room_flags + group * 256 + room)) |= visited_bit;
  }
  // One composition's hidden steps with the rooms given as neighbour areas: their veils.
  std::vector<uint32_t> frame(const std::vector<uint8_t> &rooms) {
    // The frame number moves on before the hidden steps because the fades advance with it. Veils
    // are asked for between begin and end, and in the order given, which decides who gets the last
    // free place in the reveal list.
    ++view->frame;
    ev_hidden_begin(view);
    std::vector<uint32_t> veils;
    for (uint8_t room : rooms) veils.push_back(ev_room_veil(view, room));
    ev_hidden_end(view);
    return veils;
  }
  uint32_t frame(uint8_t room) { return frame(std::vector<uint8_t>{room})[0]; }
  // A camera with the shown band centred on Link's room (256 x 128 of a 256 x 144 view).
  int32_t camera_x() const { return (link_room & 15) * 160 - 48; }
  // The band is 128 rows high, just one room, so with this camera no room above or below Link's is
  // met.
  int32_t camera_y() const { return (link_room >> 4) * 128; }
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

// A veil of 256 is fully dark and 0 is clear. The first frame after the visit already gives 256 -
// 16 = 240, the 15th gives 16 and the 16th gives 0, so fifteen frames are partly veiled.
TEST(ViewHiddenTest, ARoomMarkedVisitedFadesInOverFifteenFrames) {
  DarkView d;
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  const std::vector<uint32_t> dark = {256, 0};  // Link's room is never hidden
  EXPECT_EQ(d.frame({0x34, link_room}), dark);
  EXPECT_EQ(d.frame({0x34, link_room}), dark);
  d.visit(0x34);
  for (uint32_t n = 1; n <= 15; ++n) EXPECT_EQ(d.frame(0x34), 256 - 16 * n) << "frame " << n;
  EXPECT_EQ(d.frame(0x34), 0u) << "clear from its 16th frame";
  EXPECT_EQ(d.frame(0x34), 0u);
  kestrin_enhanced_unvisited_counts counts{};
  kestrin_enhanced_view_unvisited_counts(d.view, &counts);
  EXPECT_EQ(counts.reveals, 1u);
  // The two frames before the visit count as hidden; the fading frames after it do not.
  EXPECT_EQ(counts.frames_hidden, 2u);
  EXPECT_EQ(counts.most_hidden, 1u);
  // This function counts from the other end of the same fade: n = 0 is still 256, n = 15 is 16,
  // and from n = 16 on it stays 0 and does not wrap below it.
  for (uint32_t n = 0; n < 20; ++n) EXPECT_EQ(kestrin_enhanced_reveal_veil(n), n < 16 ? 256 - 16 * n : 0);
}

// The reveal list holds eight rooms. A room that becomes visited while all eight places are fading
// goes from 256 to 0 in one frame, with no steps between.
TEST(ViewHiddenTest, ANinthRevealWithinFifteenFramesShowsAtOnce) {
  DarkView d;
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  const std::vector<uint8_t> rooms = {0x22, 0x23, 0x24, 0x32, 0x34, 0x42, 0x43, 0x44, 0x25};
  EXPECT_EQ(d.frame(rooms), std::vector<uint32_t>(9, 256));
  for (uint32_t i = 0; i < 8; ++i) d.visit(rooms[i]);
  // Eight rooms are in their first fading frame at 240; the ninth is not yet visited and stays at
  // 256.
  std::vector<uint32_t> fading(9, 240);
  fading[8] = 256;
  EXPECT_EQ(d.frame(rooms), fading);
  d.visit(rooms[8]);
  const std::vector<uint32_t> veils = d.frame(rooms);
  EXPECT_EQ(veils[0], 224u);
  EXPECT_EQ(veils[8], 0u) << "the reveal list is full";
  // The ninth room's arrival must not disturb the fades under way: the first room goes on from 224
  // in its second frame to 208 in its third, and down to 16 in its 15th.
  for (uint32_t n = 3; n <= 15; ++n) EXPECT_EQ(d.frame(rooms)[0], 256 - 16 * n);
  EXPECT_EQ(d.frame(rooms), std::vector<uint32_t>(9, 0));
}

// A fade needs a room that was seen hidden earlier in the same epoch and with hiding on all the
// while. Each half of the test breaks one of these conditions, and the visited room is then clear
// at once.
TEST(ViewHiddenTest, HidingSwitchedOnMidGameResetsAndNothingFades) {
  DarkView d;
  EXPECT_EQ(d.frame(0x34), 0u) << "hiding off";
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  EXPECT_EQ(d.frame(0x34), 256u);
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 0);
  EXPECT_EQ(d.frame(0x34), 0u);
  // The visit happens while hiding is off. Had the dark frame before it been remembered, the next
  // veil would be 240 instead of 0.
  d.visit(0x34);
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  EXPECT_EQ(d.frame(0x34), 0u) << "switching on forgets the rooms hidden before";
  kestrin_enhanced_unvisited_counts counts{};
  kestrin_enhanced_view_unvisited_counts(d.view, &counts);
  EXPECT_EQ(counts.reveals, 0u);
  // A new room (epoch) forgets what was hidden in the last one.
  EXPECT_EQ(d.frame(0x35), 256u);
  // Only the epoch changes here, not Link's room, so the epoch alone must drop the remembered
  // rooms. Without the change 0x35 would start its fade at 240.
  d.view->observation.epoch += 8;
  d.visit(0x35);
  EXPECT_EQ(d.frame(0x35), 0u);
}

TEST(ViewHiddenTest, WithoutTheVisitedBitInTheTablesNoRoomIsHidden) {
  DarkView d;
  // With a mask of 0 a bit test would find every room unvisited and darken the whole map, so a
  // zero mask has to mean that nothing is known and nothing is hidden.
  d.g.game.tables.visited_mask = 0;
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  EXPECT_EQ(d.frame(0x34), 0u);
}

// Link's own room should carry the visited bit after he has been in it for a while. The first
// eight frames of a stay are let pass, and each later frame without the bit adds one.
TEST(ViewHiddenTest, TheNotVisitedCountRisesFromTheNinthFrameInPlay) {
  DarkView d;
  // The first step runs at frame 101 and the ninth at 109. The recorded number is one lower, 108,
  // since it is counted from 0.
  d.view->frame = 100;
  const auto step = [&] {
    ++d.view->frame;
    ev_check_reference_visited(d.view);
  };
  kestrin_enhanced_unvisited_counts counts{};
  for (uint32_t i = 0; i < 8; ++i) step();
  kestrin_enhanced_view_unvisited_counts(d.view, &counts);
  EXPECT_EQ(counts.not_visited, 0u);
  step();
  step();
  kestrin_enhanced_view_unvisited_counts(d.view, &counts);
  EXPECT_EQ(counts.not_visited, 2u);
  EXPECT_EQ(counts.first_frame, 108u) << "the 9th frame, counted from 0";
  EXPECT_EQ(counts.first_group, 0u);
  EXPECT_EQ(counts.first_room, link_room);
  // One step inside a transition is enough to restart the eight frames of grace: in the new room
  // the next eight steps add nothing and the ninth brings the count from 2 to 3.
  d.view->observation.in_transition = 1;
  step();
  d.view->observation.in_transition = 0;
  d.stand(0, 0x44);
  for (uint32_t i = 0; i < 8; ++i) step();
  kestrin_enhanced_view_unvisited_counts(d.view, &counts);
  EXPECT_EQ(counts.not_visited, 2u) << "a transition starts the stay again";
  step();
  kestrin_enhanced_view_unvisited_counts(d.view, &counts);
  EXPECT_EQ(counts.not_visited, 3u);
  EXPECT_EQ(counts.first_room, link_room) << "the first time is kept";
  d.visit(0x44);
  step();
  kestrin_enhanced_view_unvisited_counts(d.view, &counts);
  EXPECT_EQ(counts.not_visited, 3u);
}

// A fake ghost pointer makes the view behave as if ghost cores run; it is never dereferenced by the limits.
kestrin_ghost *fake_ghost() {
  // A static object gives an address that is not null and stays valid for the whole run; its value
  // is of no interest.
  static int any;
  return reinterpret_cast<kestrin_ghost *>(&any);
}

// The limits bound the camera's top left corner so that the band does not slide over a room still
// being prepared. INT32_MIN and INT32_MAX stand for no limit on that side.
TEST(ViewHiddenTest, TheCameraIsHeldAtTheCoveredRoomsEdgeWhileANeighbourIsPrepared) {
  struct Case {
    const char *name;
    uint8_t room;
    uint32_t has_picture, pending, queue_failed;
    uint32_t transition;
    // Bit 2 stands for the right side and bit 4 for the top: with 2 | 4 the camera may go no
    // further right than the last x, 400, and no further up than the last y, 300.
    uint32_t sides;  // the previous composition's uncovered sides
    bool ghost;
    uint8_t map;
    // A right limit is the waiting column's left edge less the band's width: column 5 starts at
    // 800, so x may reach 800 - 256 = 544. A left limit is the right edge of the waiting column:
    // column 1 ends where column 2 starts, at 320. Rows work alike with 128.
    kestrin_enhanced_camera_limits expected;
  };
  constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
  // The shown band 432..687 x 384..511 covers columns 2..4 of row 3.
  const Case cases[] = {
      {"pending to the right", 0x35, 0, 1, 0, 0, 0, true, 8, {lo, 5 * 160 - 256, lo, hi}},
      {"failed queue to the left", 0x31, 0, 0, 1, 0, 0, true, 8, {2 * 160, hi, lo, hi}},
      {"pending below", 0x44, 0, 1, 0, 0, 0, true, 8, {lo, hi, lo, 4 * 128 - 128}},
      {"a picture is ready", 0x35, 1, 1, 0, 0, 0, true, 8, {lo, hi, lo, hi}},
      {"no job", 0x35, 0, 0, 0, 0, 0, true, 8, {lo, hi, lo, hi}},
      {"a corner room", 0x25, 0, 1, 0, 0, 0, true, 8, {lo, 5 * 160 - 256, 3 * 128, hi}},
      {"no ghost cores", 0x35, 0, 1, 0, 0, 0, false, 8, {lo, hi, lo, hi}},
      {"uncovered last frame", 0x35, 0, 1, 0, 0, 2 | 4, true, 8, {lo, 400, 300, hi}},
      {"past the map", 0x35, 0, 1, 0, 0, 0, true, 5, {lo, hi, lo, hi}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DarkView d(c.map);
    d.view->lanes[0].ghost = c.ghost ? fake_ghost() : nullptr;
    // The limits start from where the previous composition had its camera, so a case must pretend
    // there was one and that it showed the world.
    d.view->composed.last_world = 1;
    d.view->composed.last_x = c.sides ? 400 : d.camera_x();
    d.view->composed.last_y = c.sides ? 300 : d.camera_y();
    d.view->composed.uncovered_sides = c.sides;
    // The slot number is arbitrary: the entry is to be found by its room, not by its place in the
    // cache.
    kestrin_enhanced_entry &e = d.view->cache.entries[3];
    e.in_use = 1;
    e.room = c.room;
    e.has_picture = c.has_picture;
    e.job_pending = c.pending;
    e.queue_failed = c.queue_failed;
    kestrin_enhanced_camera_limits limits{};
    ev_dark_limits(d.view, &limits);
    EXPECT_EQ(limits.x_min, c.expected.x_min);
    EXPECT_EQ(limits.x_max, c.expected.x_max);
    EXPECT_EQ(limits.y_min, c.expected.y_min);
    EXPECT_EQ(limits.y_max, c.expected.y_max);
  }
  // During a transition a corner room without an entry counts as waiting.
  DarkView d;
  d.view->lanes[0].ghost = fake_ghost();
  d.view->composed.last_world = 1;
  d.view->composed.last_x = d.camera_x();
  d.view->composed.last_y = d.camera_y();
  // The cache is empty here, so the four limits come from the corner rooms alone: 0x21, 0x25, 0x41
  // and 0x45 lie diagonally beyond columns 2..4 of row 3. The lowest and highest y are both 384,
  // which pins the camera vertically.
  d.view->observation.in_transition = 1;
  kestrin_enhanced_camera_limits limits{};
  ev_dark_limits(d.view, &limits);
  EXPECT_EQ(limits.x_min, 2 * 160);
  EXPECT_EQ(limits.x_max, 5 * 160 - 256);
  EXPECT_EQ(limits.y_min, 3 * 128);
  EXPECT_EQ(limits.y_max, 4 * 128 - 128);
}

// Hidden places fill the parts of the band that belong to hidden rooms without an area of their
// own. The call appends after the areas already present and returns the new total, so a caller can
// chain it; Link's room, visited rooms and rooms marked drawn are left out.
TEST(ViewHiddenTest, HiddenPlacesAreDarkAreasOfTheHiddenRoomsInTheBand) {
  DarkView d;
  kestrin_enhanced_area areas[64] = {};
  EXPECT_EQ(ev_add_hidden_places(d.view, areas, 0, 56, d.camera_x(), d.camera_y(), 0), 0u) << "hiding off";
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  d.visit(0x32);
  ++d.view->frame;
  ev_hidden_begin(d.view);
  ev_mark_room_drawn(d.view, 0x24);
  // The band 432..687 x 384..511 meets columns 2..4 of row 3; 0x32 is visited and 0x24 has its area.
  const uint32_t count = ev_add_hidden_places(d.view, areas, 1, 56, d.camera_x(), d.camera_y(), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(areas[1].x, 4 * 160);
  EXPECT_EQ(areas[1].y, 3 * 128);
  EXPECT_EQ(areas[1].pixels, nullptr);
  EXPECT_EQ(areas[1].width, 160u);
  EXPECT_EQ(areas[1].veil, 256u);
  EXPECT_EQ(areas[1].edge_veil, 0u);
  // A margin widens the band by a row above and below.
  const uint32_t widened = ev_add_hidden_places(d.view, areas, count, 56, d.camera_x(), d.camera_y(), 4);
  // The margin of 4 makes the band 380..515, which touches rows 2 and 4. Room 0x34, added by the
  // first call, is not added a second time.
  EXPECT_EQ(widened, count + 5) << "0x23, 0x22 above (0x24 drawn), 0x42, 0x43 and 0x44 below";
  EXPECT_EQ(ev_add_hidden_places(d.view, areas, 56, 56, d.camera_x(), d.camera_y(), 4), 56u) << "the cap";
  ev_hidden_end(d.view);
  // The group starts as 9 so that reading 0 afterwards proves it was written.
  uint8_t group = 9, hidden[32] = {}, shown[32] = {};
  ASSERT_EQ(kestrin_enhanced_view_drawn_rooms(d.view, &group, hidden, shown), 1);
  EXPECT_EQ(group, 0u);
  // The rooms are a bitmap of 256 bits, eight to a byte: 0x34 is 52, so byte 6, bit 4.
  EXPECT_TRUE(hidden[0x34 >> 3] >> (0x34 & 7) & 1);
  EXPECT_FALSE(hidden[0x32 >> 3] >> (0x32 & 7) & 1);
  uint8_t room = 0;
  // Side 1 is the right and 3 the left. Side 4 is out of range and must give 0.
  ASSERT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 1, &room), 1);
  EXPECT_EQ(room, 0x34);
  EXPECT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 3, &room), 0) << "0x32 was visited";
  EXPECT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 4, &room), 0);
  // An area of a room that was a dark place gets an edge fading in once it has a picture.
  ++d.view->frame;
  ev_hidden_begin(d.view);
  EXPECT_EQ(ev_room_veil(d.view, 0x34), 256u);
  // The two veils are separate: the room is still not visited, so its picture stays at 256, while
  // its edge starts to fade because the frame before showed a plain dark place there.
  EXPECT_EQ(ev_room_edge_veil(d.view, 0x34), 240u);
  ev_hidden_end(d.view);
  ++d.view->frame;
  ev_hidden_begin(d.view);
  EXPECT_EQ(ev_room_edge_veil(d.view, 0x34), 224u);
  ev_hidden_end(d.view);
  kestrin_enhanced_unvisited_counts counts{};
  kestrin_enhanced_view_unvisited_counts(d.view, &counts);
  // The count goes up once when an edge starts to fade, not on each frame of it.
  EXPECT_EQ(counts.edge_reveals, 1u);
}

// A drawable cache entry of the room right of Link's, whose capture reads as blank (the plain shown frames).
kestrin_enhanced_entry &right_entry(DarkView &d) {
  kestrin_enhanced_entry &e = d.view->cache.entries[5];
  fill_room(e, 7);
  e.group = 0;
  e.room = 0x34;
  // With both palette sets equal the entry holds no difference between them, which is part of what
  // makes its capture read as blank.
  std::memcpy(e.second_palettes, e.background_palettes, sizeof e.second_palettes);
  e.palette_flag = 10;
  return e;
}

// One world frame's areas: the cache's neighbours, then the hidden places.
uint32_t place_areas(DarkView &d) {
  kestrin_enhanced_view_frame &f = d.view->composed;
  ++d.view->frame;
  // The list and the drawn marks belong to one frame and must both be emptied first. A mark left
  // from the last frame would keep a hidden room from getting its dark place.
  f.area_count = 0;
  std::memset(f.rooms_drawn, 0, sizeof f.rooms_drawn);
  ev_hidden_begin(d.view);
  // Neighbours go first because they mark their rooms as drawn; the hidden places then fill only
  // what is left. In the other order a room with a picture could get a dark area as well.
  ev_place_neighbours(d.view, d.camera_x(), d.camera_y(), 0);
  f.area_count = ev_add_hidden_places(d.view, f.areas, f.area_count, 56, d.camera_x(), d.camera_y(), 0);
  ev_hidden_end(d.view);
  return f.area_count;
}

// Unlike a dark place, a hidden room with a cache entry keeps its pixels under a full veil. Its
// edge can therefore follow the picture from the start, and no separate edge fade is needed when
// the room is visited.
TEST(ViewHiddenTest, AVeiledCacheEntryIsDarkWithItsPictureAndFadesInOnceVisited) {
  DarkView d;
  kestrin_enhanced_entry &e = right_entry(d);
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  const kestrin_enhanced_area *areas = d.view->composed.areas;
  // The band 432..687 x 384..511 meets rooms 0x32, 0x33 and 0x34; 0x32 is a dark place, 0x34 the entry.
  ASSERT_EQ(place_areas(d), 2u);
  EXPECT_EQ(areas[0].x, 4 * 160);
  EXPECT_EQ(areas[0].y, 3 * 128);
  EXPECT_EQ(areas[0].pixels, ev_neighbour_pixels(d.view, &e));
  EXPECT_EQ(areas[0].veil, 256u);
  EXPECT_EQ(areas[0].edge_veil, 0u) << "never a dark place";
  EXPECT_EQ(areas[1].x, 2 * 160);
  EXPECT_EQ(areas[1].pixels, nullptr);
  EXPECT_EQ(d.view->counters.plain_shown_frames, 0u) << "a veiled picture is not shown plain";
  uint8_t room = 0;
  ASSERT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 1, &room), 1);
  EXPECT_EQ(room, 0x34);

  // Composed with ragged edges, the veiled picture stays dark but along the live screen.
  kestrin_enhanced_composition c{};
  c.width = 256;
  c.height = 144;
  c.camera_x = d.camera_x();
  c.camera_y = d.camera_y();
  c.screen_x = 3 * 160;
  c.screen_y = 3 * 128;
  c.areas = areas;
  c.area_count = 2;
  c.edge = 1;
  // The live screen is a plain light grey, so it cannot be mistaken for veiled black or for the
  // neighbour's picture.
  const std::vector<uint32_t> core(160 * 144, 0xFFC0C0C0u);
  std::vector<uint32_t> picture(256 * 144);
  kestrin_enhanced_compose(core.data(), &c, picture.data());
  // World rows start at row 16 of the composed picture, below the status bar. World point (640,
  // 448) is therefore row 16 + 64 = 80, column 640 - 432 = 208.
  const auto at = [&](int32_t x, int32_t y) { return picture[(16 + y - c.camera_y) * 256 + (x - c.camera_x)]; };
  EXPECT_EQ(at(640 + 20, 384 + 64), 0xFF000000u);
  // The live screen ends at x = 639, so x = 640 is the neighbour's first column: row 64, column 0
  // of its picture, shown unveiled.
  EXPECT_EQ(at(640, 384 + 64), e.rendered_picture[64 * 160]) << "its edge beside the live screen";
  EXPECT_EQ(kestrin_enhanced_dark_lit(&c, picture.data()), 0u);
  EXPECT_EQ(kestrin_enhanced_dark_stray(&c, picture.data()), 0u);

  d.visit(0x34);
  ASSERT_EQ(place_areas(d), 2u);
  EXPECT_EQ(areas[0].veil, 240u);
  EXPECT_EQ(areas[0].edge_veil, 0u);
  EXPECT_EQ(d.view->counters.plain_shown_frames, 1u);
  // A room counts as dark only while it is hidden; once its fade has begun, even at 240, the
  // answer is 0.
  EXPECT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 1, &room), 0);
  for (uint32_t n = 2; n <= 16; ++n) {
    place_areas(d);
    EXPECT_EQ(areas[0].veil, n < 16 ? 256 - 16 * n : 0u) << "frame " << n;
  }
}

TEST(ViewHiddenTest, AnEntryArrivingWhereADarkPlaceWasFadesItsEdgeIn) {
  DarkView d;
  kestrin_enhanced_entry &e = right_entry(d);
  // Taking the entry out of use keeps its picture but makes the view treat the room as having
  // none.
  e.in_use = 0;
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  const kestrin_enhanced_area *areas = d.view->composed.areas;
  ASSERT_EQ(place_areas(d), 2u);
  EXPECT_EQ(areas[0].x, 2 * 160);
  EXPECT_EQ(areas[1].x, 4 * 160) << "the entry's room is a dark place";
  EXPECT_EQ(areas[1].pixels, nullptr);
  e.in_use = 1;
  // The entry now comes first in the list, ahead of the dark place 0x32. The room is never
  // visited, so the veil stays at 256 throughout, and only the edge runs from 240 down to 0 at the
  // 16th frame.
  for (uint32_t n = 1; n <= 16; ++n) {
    ASSERT_EQ(place_areas(d), 2u);
    EXPECT_EQ(areas[0].pixels, e.rendered_picture);
    EXPECT_EQ(areas[0].veil, 256u);
    EXPECT_EQ(areas[0].edge_veil, n < 16 ? 256 - 16 * n : 0u) << "frame " << n;
  }
}

TEST(ViewHiddenTest, TheNeighbourDarkTakesTheSchedulersSlotBeforeTheMap) {
  DarkView d;
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  d.visit(0x34);
  kestrin_enhanced_entry &routed = d.view->cache.entries[7];
  routed.in_use = routed.routed = 1;
  routed.group = 0;
  routed.room = 0x36;  // where the exit toward the right led
  // 0x36 is hidden and 0x34 is visited. The answer for the right side can then be 1 only if it is
  // taken from the scheduler's slot and not from the map.
  d.frame({0x36, 0x34});
  uint8_t room = 0;
  EXPECT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 1, &room), 0) << "no slot: the map's 0x34 was visited";
  d.view->schedule.toward[1] = 7;
  ASSERT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 1, &room), 1);
  EXPECT_EQ(room, 0x36);
  routed.group = 1;
  EXPECT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 1, &room), 0) << "another group's entry";
  routed.group = 0;
  routed.in_use = 0;
  EXPECT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 1, &room), 0) << "a slot of a dropped entry";
  // The slot number is used as an index into the cache, so one beyond its end must be refused
  // before any entry is read.
  d.view->schedule.toward[1] = 999;
  EXPECT_EQ(kestrin_enhanced_view_neighbour_dark(d.view, 1, &room), 0);
  EXPECT_EQ(kestrin_enhanced_view_neighbour_dark(nullptr, 1, &room), 0);
  EXPECT_EQ(d.view->schedule.toward[0], kestrin_schedule_no_entry) << "a new view's slots hold no entry";
}

TEST(ViewHiddenTest, AWaitingFrameNeedsAShownRoomNotHiddenWithoutADrawableEntry) {
  DarkView d;
  // The band 432..687 x 384..511 meets 0x32 and 0x34 beside Link's room, no room above, below or diagonal.
  const auto counted = [&] {
    // The counter runs on through the whole test, so each call reports only what it added: 1 for a
    // waiting frame, 0 otherwise.
    const uint32_t before = d.view->counters.waiting_frames;
    ev_count_waiting(d.view, d.camera_x(), d.camera_y());
    return d.view->counters.waiting_frames - before;
  };
  EXPECT_EQ(counted(), 1u) << "nothing drawn beside Link";
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  EXPECT_EQ(counted(), 0u) << "both rooms hidden";
  d.visit(0x34);
  EXPECT_EQ(counted(), 1u);
  kestrin_enhanced_entry &e = right_entry(d);
  EXPECT_EQ(counted(), 0u) << "0x34 drawable, 0x32 hidden";
  e.has_picture = 0;
  EXPECT_EQ(counted(), 1u) << "an entry still being prepared";
  d.stand(4, link_room);
  EXPECT_EQ(counted(), 0u) << "a dungeon group";
  d.stand(0, link_room);
  // A routed zone: the routed places, each by its routed entry.
  kestrin_ghost_rooms scans{};
  // Both the scan and the routing table must say that Link's room routes its exits; the assertion
  // below makes sure the routed branch is the one being tested.
  scans.routine[0][link_room] = 1;  // Link's room routes its own exits
  d.view->map.rooms = &scans;
  d.view->map.routing[0][link_room] = 2;
  ASSERT_EQ(ev_in_routed_zone(d.view), 1);
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 0);
  EXPECT_EQ(counted(), 1u);
  for (uint32_t side : {1u, 3u}) {
    kestrin_enhanced_entry &routed = d.view->cache.entries[10 + side];
    routed.in_use = routed.has_picture = routed.routed = 1;
    routed.group = 0;
    routed.from_room = link_room;
    // These are not the rooms beside 0x33 on the map, so the places count as drawn only if the
    // entries are matched by the room they lead from and their direction.
    routed.room = static_cast<uint8_t>(side == 1 ? 0x74 : 0x70);
    routed.direction = static_cast<uint8_t>(side);
  }
  EXPECT_EQ(counted(), 0u) << "both shown places drawn";
  d.view->cache.entries[11].has_picture = 0;
  EXPECT_EQ(counted(), 1u);
  // The scans are declared after the view and so are destroyed before it. The pointer is cleared
  // so that the view's stop does not find it dangling.
  d.view->map.rooms = nullptr;
}

// The band reaches into column -1 and row -1. Masked to four bits, column -1 would become column
// 15 and darken a room from the far side of the map; both have to be dropped as outside the grid.
TEST(ViewHiddenTest, NegativeColumnsAreNeverGridRooms) {
  DarkView d;
  d.stand(0, 0x00);
  kestrin_enhanced_view_set_unvisited_hidden(d.view, 1);
  kestrin_enhanced_area areas[64] = {};
  ++d.view->frame;
  ev_hidden_begin(d.view);
  // The band -48..207 x -64..63: only room 0x01 of the grid lies in it beside Link's.
  const uint32_t count = ev_add_hidden_places(d.view, areas, 0, 56, -48, -64, 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(areas[0].x, 160);
  EXPECT_EQ(areas[0].y, 0);
}

// ---- Black.

struct BlackView : DarkView {
  BlackView() : DarkView(8) {
    // The size packs the height into the upper 32 bits and the width into the lower. The band is
    // the 270 rows less the 16 of the status bar, 254, which is why a camera at y = 400 shows rows
    // 400..653.
    kestrin_enhanced_view_set_size(view, uint64_t{270} << 32 | 480);
    view->shown_width = 480;
    view->shown_height = static_cast<int32_t>(view->band_height);
  }
  // Frames of world compositions with `black` uncovered pixels; every room but `keep` has an area.
  void run(uint32_t frames, uint32_t black, int32_t x, int32_t y, int keep = -1) {
    // Leaving out `keep` makes that room the only place to blame for the black pixels, if the band
    // meets it. With -1 every room has an area and the black has no place at all.
    for (uint32_t i = 0; i < frames; ++i) {
      ++view->frame;
      std::memset(view->composed.rooms_drawn, 0, sizeof view->composed.rooms_drawn);
      for (uint32_t room = 0; room < 256; ++room)
        if (static_cast<int>(room) != keep) ev_mark_room_drawn(view, static_cast<uint8_t>(room));
      view->composed.uncovered = black;
      ev_measure_black(view, 0, x, y);
    }
  }
  // The copy closes whatever is still running as if it ended now, while the view's own episodes
  // and runs go on; reading the statistics in mid-episode changes nothing.
  kestrin_enhanced_black_stats stats() const {
    kestrin_enhanced_black_stats s{};
    kestrin_enhanced_view_black(view, &s);
    return s;
  }
};

TEST(ViewHiddenTest, ACornerPlaceGoneAfterFortyFramesIsLogged) {
  BlackView b;
  // The band 400..879 x 400..653 meets room 0x55 (800, 640), two rooms from Link's diagonally.
  b.run(300, 0, 400, 400, 0x55);
  // The 300 clear frames before this take the place out of the cold period. The first black frame
  // is the 301st, number 300 counted from 0, hence "300+40". An episode enters the log only when
  // it ends, so the log is still empty after these 40 frames.
  b.run(40, 1000, 400, 400, 0x55);
  EXPECT_STREQ(kestrin_enhanced_view_black_log(b.view), "");
  kestrin_enhanced_black_stats running = b.stats();
  EXPECT_EQ(running.causes[0].episodes, 1u) << "the copy ends the place";
  EXPECT_EQ(running.causes[0].longest, 40u);
  b.run(1, 0, 400, 400, 0x55);
  EXPECT_STREQ(kestrin_enhanced_view_black_log(b.view), "c 0:55 300+40");
  const kestrin_enhanced_black_stats s = b.stats();
  EXPECT_EQ(s.causes[0].episodes, 1u);
  EXPECT_EQ(s.causes[0].frames, 40u);
  EXPECT_EQ(s.causes[0].longest, 40u);
  EXPECT_EQ(s.causes[0].in_transition, 0u);
  EXPECT_EQ(s.started, 1u);
  EXPECT_EQ(s.first_world_frame, 0u);
  EXPECT_EQ(s.first_full_frame, 0u);
  // 300 clear, 40 black and 1 clear frame; the pixels are 40 * 1000.
  EXPECT_EQ(s.world_frames, 341u);
  EXPECT_EQ(s.pixels, 40000u);
  EXPECT_EQ(s.most_pixels, 1000u);
  // A place within 300 frames of a cold reference is "cold", not logged; a neighbour is "n".
  b.view->black.cold_forced = 1;
  b.run(5, 1000, 400, 400, 0x54);
  b.run(1, 0, 400, 400);
  EXPECT_EQ(b.stats().causes[2].episodes, 1u);
  EXPECT_EQ(b.stats().causes[2].longest, 5u);
  EXPECT_STREQ(kestrin_enhanced_view_black_log(b.view), "c 0:55 300+40");
  // The frames so far are 341 + 5 + 1 + 300 = 647, so the next black frame is number 647, and the
  // cold period is over again. The "t" marks an episode in a transition.
  b.run(300, 0, 400, 400);
  b.view->observation.in_transition = 1;
  b.run(2, 1000, 400, 400, 0x54);
  b.view->observation.in_transition = 0;
  b.run(1, 0, 400, 400);
  EXPECT_STREQ(kestrin_enhanced_view_black_log(b.view), "c 0:55 300+40, n 0:54 647+2t");
}

// A single room's black run is listed only when it is longer than 120 frames. The clear frame at
// the start makes the run begin at frame 1.
TEST(ViewHiddenTest, ATrackedRoomCountsPastOneHundredAndTwentyFrames) {
  struct Case {
    uint32_t frames, counted;
  };
  for (const Case c : {Case{120, 0}, Case{121, 1}}) {
    SCOPED_TRACE(c.frames);
    BlackView b;
    b.run(1, 0, 400, 400);
    b.run(c.frames, 1000, 400, 400, 0x55);
    EXPECT_EQ(b.stats().black_rooms, c.counted) << "the copy closes the run";
    b.run(1, 0, 400, 400);
    const kestrin_enhanced_black_stats s = b.stats();
    EXPECT_EQ(s.black_rooms, c.counted);
    ASSERT_EQ(s.run_count, c.counted);
    if (c.counted) {
      EXPECT_EQ(s.longest[0].room, 0x55);
      EXPECT_EQ(s.longest[0].first, 1u);
      EXPECT_EQ(s.longest[0].frames, c.frames);
    }
  }
  // The eight longest, longest first; a run as long as one listed goes after it.
  BlackView b;
  // Ten runs compete for eight places, each closed by a clear frame. All ten are counted, but the
  // two shortest, 121 and 122, drop off the list.
  for (uint32_t frames : {130u, 150u, 121u, 150u, 140u, 200u, 125u, 160u, 170u, 122u}) {
    b.run(frames, 1000, 400, 400, 0x55);
    b.run(1, 0, 400, 400);
  }
  const kestrin_enhanced_black_stats s = b.stats();
  EXPECT_EQ(s.black_rooms, 10u);
  ASSERT_EQ(s.run_count, 8u);
  const uint32_t expected[8] = {200, 170, 160, 150, 150, 140, 130, 125};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(s.longest[i].frames, expected[i]) << i;
  EXPECT_LT(s.longest[3].first, s.longest[4].first) << "the later run of 150 after the earlier";
}

TEST(ViewHiddenTest, BlackPastTheMapsLastColumnIsEdge) {
  BlackView b;
  // The narrower shown band lies in the middle of the 480 view, (480 - 256) / 2 = 112 pixels in.
  // To show 432 onward the camera has to stand at 432 - 112 = 320.
  b.view->shown_width = 256;  // the band 432..687 of a 480 view: columns 2..4
  // With four columns the map ends at x = 640, so the band's column 4, 640..687, lies outside it
  // and no room can ever fill it.
  b.g.game.compat.map_width = 4;
  b.run(10, 500, 432 - 112, 384);
  kestrin_enhanced_black_stats s = b.stats();
  EXPECT_EQ(s.causes[3].frames, 10u);
  EXPECT_EQ(s.causes[3].episodes, 1u);
  EXPECT_EQ(s.causes[3].longest, 10u);
  for (uint32_t kind : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(s.causes[kind].frames, 0u) << kind;
  b.run(1, 0, 432 - 112, 384);
  s = b.stats();
  EXPECT_EQ(s.causes[3].episodes, 1u);
  EXPECT_EQ(s.causes[3].longest, 10u);
  EXPECT_STREQ(kestrin_enhanced_black_kind_name(3), "edge");
  EXPECT_STREQ(kestrin_enhanced_black_kind_name(7), "?");
}

TEST(ViewHiddenTest, BlackWithoutAPlaceIsRippleOrOther) {
  BlackView b;
  // A change of cause ends an episode: 3 frames of "other", 2 of ripple while the lines differ,
  // then 1 of "other" again make two episodes of 4 frames, the longest 3.
  b.run(3, 500, 400, 400);
  b.view->mode.lines_differ = 1;
  b.run(2, 500, 400, 400);
  b.view->mode.lines_differ = 0;
  b.run(1, 500, 400, 400);
  b.run(1, 0, 400, 400);
  const kestrin_enhanced_black_stats s = b.stats();
  EXPECT_EQ(s.causes[6].episodes, 2u);
  EXPECT_EQ(s.causes[6].frames, 4u);
  EXPECT_EQ(s.causes[6].longest, 3u);
  EXPECT_EQ(s.causes[4].episodes, 1u);
  EXPECT_EQ(s.causes[4].frames, 2u);
  // A framed frame ends every episode and is not counted.
  b.run(2, 500, 400, 400);
  // The second argument of 1 says the frame was framed. Counting starts at the first frame without
  // black, so the total is that frame and the two black ones after it: 3.
  ++b.view->frame;
  ev_measure_black(b.view, 1, 400, 400);
  EXPECT_EQ(b.stats().causes[6].episodes, 3u);
  EXPECT_EQ(b.stats().world_frames, 3u) << "counted from the first full frame";
}

TEST(ViewHiddenTest, ALogOfTenDigitFramesNeverPassesFiveHundredAndElevenCharacters) {
  BlackView b;
  b.view->observer.group = b.view->observation.group = 249;  // an overworld group with three digits
  // The reference is set to Link's present group and room so that the episodes are logged as
  // neighbours and not set aside as cold.
  b.view->black.cold_known = 1;
  b.view->black.cold_group = 249;
  b.view->black.cold_room = link_room;
  b.view->observation.in_transition = 1;
  for (uint32_t i = 0; i < 20; ++i) {
    // The length of an episode is the distance between frame numbers, not the number of
    // compositions: one black frame at 1000000001 ended at 2000000001 is logged as 1000000000
    // long.
    b.view->frame = 1000000000;
    b.run(1, 1000, 400, 400, 0x54);
    b.view->frame = 2000000000;
    b.run(1, 0, 400, 400);
  }
  const std::string log = kestrin_enhanced_view_black_log(b.view);
  EXPECT_LE(log.size(), 511u);
  const std::string entry = "n 249:54 1000000000+1000000000t";
  // An entry that would pass the limit is left out whole, never cut. Each takes 31 characters and
  // 2 for the separator: fifteen make 15 * 33 - 2 = 493, and a sixteenth would make 526.
  std::string expected = entry;
  while (expected.size() + 2 + entry.size() <= 511) expected += ", " + entry;
  EXPECT_EQ(log, expected);
  EXPECT_EQ(log.size(), 15 * 33u - 2);
}

TEST(ViewHiddenTest, TheForgettingForcesAColdReference) {
  BlackView b;
  // 400 clear frames are well past the cold period, so without the forgetting the black at 0x55
  // would be a corner place and would be logged.
  b.run(400, 0, 400, 400);
  kestrin_enhanced_view_set_unvisited_hidden(b.view, 1);
  b.frame(0x34);
  ev_hidden_forget(b.view);
  EXPECT_EQ(b.view->hidden.valid, 0u);
  b.run(1, 1000, 400, 400, 0x55);
  b.run(1, 0, 400, 400);
  EXPECT_EQ(b.stats().causes[2].episodes, 1u) << "cold after the load";
  EXPECT_STREQ(kestrin_enhanced_view_black_log(b.view), "");
}

}  // namespace
}  // namespace view_hidden_test
