// The view's world map: rooms toward each side on grids and dungeon floors, routing learnt from the game, the
// rooms beyond a routed exit, the order of routed runs and the connection of two rooms' edges.
#include "view/view_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_guest.h"

namespace view_map_test {
namespace {

using kestrin::test::FakeGuest;

constexpr uint16_t dungeon_index_at = 0xC0E0, dungeon_floor_at = 0xC0E1, layout_at = 0xD100;  // layout: bank 2

uint32_t wram0(uint16_t address) { return uint32_t{address} << 16; }

struct MapView {
  explicit MapView(uint8_t map_width = 16, uint8_t map_height = 16) {
    g.game.compat.map_width = map_width;
    g.game.compat.map_height = map_height;
    g.game.tables.dungeon_index = wram0(dungeon_index_at);
    g.game.tables.dungeon_floor = wram0(dungeon_floor_at);
    g.game.tables.dungeon_layout = uint32_t{layout_at} << 16 | 2;
    *g.at(dungeon_index_at) = 0xFF;
    view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
    view->observer.started = 1;
  }
  ~MapView() { kestrin_enhanced_view_stop(view); }
  void stand(uint8_t group, uint8_t room) {
    view->observer.group = view->observation.group = group;
    view->observer.room = view->observation.room = room;
    view->observation.small_rooms = (group & 4) == 0;
    view->observation.large_rooms = (group & 4) != 0;
    view->observation.domain = (group & 6) == 4 ? 2 : 0;
  }
  // A ghost core's scans, self-routed room 0x34 of group 0 among them.
  void scan() {
    rooms = std::make_unique<kestrin_ghost_rooms>();
    rooms->routine[0][0x34] = 1;
    view->map.rooms = rooms.get();
  }
  FakeGuest g;
  std::unique_ptr<kestrin_ghost_rooms> rooms;
  kestrin_enhanced_view *view = nullptr;
};

struct Toward {
  uint8_t map_width;
  uint8_t group, room;
  uint32_t side;
  int found;
  uint8_t expected;
};

TEST(ViewMapTest, RoomsTowardEachSideOnTheGrid) {
  const Toward cases[] = {
      {16, 0, 0x0F, 1, 0, 0},     // the last column of a 16-wide map
      {16, 0, 0x0E, 1, 1, 0x0F},  // right is the next column of the same row
      {16, 0, 0x00, 0, 0, 0},    {16, 0, 0x00, 3, 0, 0},    {16, 0, 0x11, 3, 1, 0x10},  // left keeps the row
      {16, 0, 0x11, 0, 1, 0x01}, {16, 0, 0x11, 2, 1, 0x21}, {16, 0, 0xF1, 2, 0, 0},
      {16, 0, 0x11, 4, 0, 0},    {10, 0, 0x09, 1, 0, 0},                                // a map 10 rooms wide
      {10, 0, 0x19, 1, 0, 0},    {10, 0, 0x08, 1, 1, 0x09}, {10, 2, 0x09, 1, 1, 0x0A},  // off the grid the bound is 16
      {10, 2, 0x0F, 1, 0, 0},
  };
  for (const Toward &c : cases) {
    SCOPED_TRACE(std::to_string(c.map_width) + " wide, group " + std::to_string(c.group) + " room " +
                 std::to_string(c.room) + " side " + std::to_string(c.side));
    MapView m(c.map_width, 16);
    uint8_t out = 0xEE;
    EXPECT_EQ(ev_room_toward_in(m.view, c.group, c.room, c.side, &out), c.found);
    EXPECT_EQ(out, c.found ? c.expected : 0xEE);
  }
}

TEST(ViewMapTest, TheScansKeepTheOverworldOnItsMap) {
  MapView m(16, 16);
  m.scan();
  m.g.game.compat.tileset_map_rules = 1;
  m.rooms->on_map[0][0x11] = m.rooms->on_map[0][0x12] = 1;
  uint8_t out = 0;
  EXPECT_EQ(ev_room_toward_in(m.view, 0, 0x11, 1, &out), 1);
  EXPECT_EQ(ev_room_toward_in(m.view, 0, 0x11, 3, &out), 0);  // 0x10 is off the map
  EXPECT_EQ(ev_off_map(m.view, 0, 0x10), 1);
  EXPECT_EQ(ev_off_map(m.view, 0, 0x11), 0);
  m.view->map.rooms = nullptr;  // without a ghost core nothing is off the map
  EXPECT_EQ(ev_off_map(m.view, 0, 0x10), 0);
  EXPECT_EQ(ev_room_toward_in(m.view, 0, 0x11, 3, &out), 1);
}

TEST(ViewMapTest, DungeonRoomsComeFromTheFloorLayout) {
  MapView m;
  m.stand(4, 0x42);
  *m.g.at(dungeon_index_at) = 3;
  *m.g.at(dungeon_floor_at) = 5;               // floor 1
  uint8_t *floor = m.g.at(layout_at, 2) + 64;  // floor 1's 8 x 8 rooms
  floor[2 * 8 + 3] = 0x42;                     // Link's cell (3, 2)
  floor[2 * 8 + 4] = 0x43;                     // right of it
  floor[1 * 8 + 3] = 0x00;                     // above: no room
  floor[3 * 8 + 3] = 0x52;                     // below
  uint8_t out = 0;
  EXPECT_EQ(ev_room_toward(m.view, 0x42, 1, &out), 0);  // the cell is not known yet
  m.view->observer.place_known = 1;
  m.view->observer.place_group = 4;
  m.view->observer.place_room_of = 0x42;
  m.view->observer.place_room = 0x23;
  ASSERT_EQ(ev_room_toward(m.view, 0x42, 1, &out), 1);
  EXPECT_EQ(out, 0x43);
  ASSERT_EQ(ev_room_toward(m.view, 0x42, 2, &out), 1);
  EXPECT_EQ(out, 0x52);
  EXPECT_EQ(ev_room_toward(m.view, 0x42, 0, &out), 0);  // a layout cell of 0
  EXPECT_EQ(ev_room_toward(m.view, 0x43, 1, &out), 0);  // the cell was read in another room
  m.view->observer.place_room = 0x27;                   // the last column: nothing beyond
  EXPECT_EQ(ev_room_toward(m.view, 0x42, 1, &out), 0);
  *m.g.at(dungeon_index_at) = 0xFF;  // not in a dungeon: the grid of group 4, bound 16
  ASSERT_EQ(ev_room_toward(m.view, 0x42, 1, &out), 1);
  EXPECT_EQ(out, 0x43);
}

TEST(ViewMapTest, RoutingIsLearntFromWhereASelfRoutedExitLed) {
  MapView m;
  m.scan();
  m.stand(0, 0x35);
  m.view->map.routing[0][0x34] = 0xFF;
  ev_note_routing(m.view, 0, 0x34, 1, 0x35);
  EXPECT_EQ(m.view->map.routing[0][0x34], 0xFD);
  m.view->map.routing[0][0x34] = 0;
  EXPECT_EQ(ev_routes_elsewhere(m.view, 0, 0x34), 0);
  ev_note_routing(m.view, 0, 0x34, 1, 0x72);
  EXPECT_EQ(m.view->map.routing[0][0x34], 0x02);
  EXPECT_EQ(ev_routes_elsewhere(m.view, 0, 0x34), 1);
  ev_note_routing(m.view, 0, 0x33, 1, 0x72);  // not self-routed: nothing learnt
  EXPECT_EQ(m.view->map.routing[0][0x33], 0);
  ev_note_routing(m.view, 0, 0x34, 1, 0x35);
  EXPECT_EQ(ev_routes_elsewhere(m.view, 0, 0x34), 0);
  m.g.game.compat.lost_woods_rules = 1;  // under the woods' rules a self-routed room always routes elsewhere
  EXPECT_EQ(ev_routes_elsewhere(m.view, 0, 0x34), 1);
}

TEST(ViewMapTest, TheRoutedZoneNeedsASelfRoutedRoomOnTheMap) {
  MapView m;
  m.scan();
  m.stand(0, 0x34);
  EXPECT_EQ(ev_routed_candidate(m.view), 1);
  EXPECT_EQ(ev_in_routed_zone(m.view), 0);  // nothing learnt yet
  m.view->map.routing[0][0x34] = 4;
  EXPECT_EQ(ev_in_routed_zone(m.view), 1);
  m.stand(0, 0x35);
  EXPECT_EQ(ev_in_routed_zone(m.view), 0);
  m.view->map.rooms = nullptr;
  m.stand(0, 0x34);
  EXPECT_EQ(ev_routed_candidate(m.view), 0);
}

TEST(ViewMapTest, RoomsBeyondARoutedExit) {
  uint8_t rooms[5] = {}, flags[5] = {};
  ASSERT_EQ(kestrin_enhanced_routed_beyond(0x11, 1, 0x12, 0, 16, 16, rooms, flags), 5u);
  EXPECT_EQ(std::vector<uint8_t>(rooms, rooms + 5), (std::vector<uint8_t>{0x13, 0x02, 0x22, 0x03, 0x23}));
  ASSERT_EQ(kestrin_enhanced_routed_beyond(0x22, 0, 0x12, 0, 16, 16, rooms, flags), 5u);
  EXPECT_EQ(std::vector<uint8_t>(rooms, rooms + 5), (std::vector<uint8_t>{0x02, 0x11, 0x13, 0x01, 0x03}));
  EXPECT_EQ(kestrin_enhanced_routed_beyond(0x11, 1, 0x12, 1, 16, 16, rooms, flags), 0u);  // entry self-routed
  EXPECT_EQ(kestrin_enhanced_routed_beyond(0x11, 1, 0x13, 0, 16, 16, rooms, flags), 0u);  // not the neighbour
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 5), (std::vector<uint8_t>(5, 0)));
  // At the map's corner: two steps out is off the map, so are the rooms beside it.
  ASSERT_EQ(kestrin_enhanced_routed_beyond(0x0D, 1, 0x0E, 0, 15, 16, rooms, flags), 1u);
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 5), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
  EXPECT_EQ(rooms[2], 0x1E);
}

TEST(ViewMapTest, RoutedRunsFollowLinksHalfOfTheRoom) {
  struct Case {
    int32_t x, y;  // Link inside room 0x11 (origin 160, 128)
    uint32_t order[4];
  };
  const Case cases[] = {
      {160 + 20, 128 + 20, {3, 1, 0, 2}},
      {160 + 140, 128 + 20, {1, 3, 0, 2}},
      {160 + 20, 128 + 100, {3, 1, 2, 0}},
      {160 + 80, 128 + 64, {1, 3, 2, 0}},  // the middle counts as the right and lower halves
  };
  for (const Case &c : cases) {
    MapView m;
    m.stand(0, 0x11);
    m.view->observation.room_x = 160;
    m.view->observation.room_y = 128;
    m.view->observation.link_x = c.x;
    m.view->observation.link_y = c.y;
    uint32_t sides[4] = {};
    EXPECT_EQ(ev_routed_run_order(m.view, 0x11, sides), 4u);
    EXPECT_EQ(std::vector<uint32_t>(sides, sides + 4), std::vector<uint32_t>(c.order, c.order + 4));
  }
  // Sides without a room go last: room 0x01 has nothing above.
  MapView m;
  m.stand(0, 0x01);
  m.view->observation.room_x = 160;
  m.view->observation.link_x = 170;
  m.view->observation.link_y = 10;
  uint32_t sides[4] = {};
  EXPECT_EQ(ev_routed_run_order(m.view, 0x01, sides), 3u);
  EXPECT_EQ(std::vector<uint32_t>(sides, sides + 4), (std::vector<uint32_t>{3, 1, 2, 0}));
}

TEST(ViewMapTest, EdgesConnectThroughOneCellOpenInBoth) {
  uint8_t reference[176], beside[176];
  std::memset(reference, 0, sizeof reference);
  std::memset(beside, 0x0F, sizeof beside);
  for (uint32_t side = 0; side < 4; ++side) EXPECT_EQ(kestrin_enhanced_edges_connect(reference, beside, side), 0);
  beside[7 * 16 + 4] = 0;  // one open cell on the lower row of the room above
  EXPECT_EQ(kestrin_enhanced_edges_connect(reference, beside, 0), 1);
  reference[0 * 16 + 4] = 0x0F;
  EXPECT_EQ(kestrin_enhanced_edges_connect(reference, beside, 0), 0);
  beside[5 * 16 + 9] = 0;  // the right column of the room on the left
  EXPECT_EQ(kestrin_enhanced_edges_connect(reference, beside, 3), 1);
  EXPECT_EQ(kestrin_enhanced_edges_connect(reference, beside, 1), 0);
  beside[5 * 16 + 0] = 0;
  EXPECT_EQ(kestrin_enhanced_edges_connect(reference, beside, 1), 1);
  beside[0 * 16 + 10] = 0;  // column 10 is outside the room
  EXPECT_EQ(kestrin_enhanced_edges_connect(reference, beside, 2), 0);
}

TEST(ViewMapTest, ReferenceEdgesAndTheRoomLeft) {
  MapView m;
  constexpr uint16_t collisions_at = 0xCE00;
  m.g.game.tables.room_collisions = wram0(collisions_at);
  for (int i = 0; i < 176; ++i) *m.g.at(static_cast<uint16_t>(collisions_at + i)) = static_cast<uint8_t>(i);
  m.stand(2, 0x34);
  m.view->observation.epoch = 80;
  ev_update_reference_edges(m.view);
  EXPECT_EQ(m.view->map.edges_valid, 1u);
  EXPECT_EQ(m.view->map.edges_room, 0x34);
  EXPECT_EQ(m.view->map.edges[175], 175);
  EXPECT_EQ(m.view->map.left_hold, 0u);
  // A transition toward the right: the side is seen, then the observer's room changes in the same serial.
  m.view->observation.in_transition = 1;
  m.view->observation.not_at_rest = 1;
  m.view->observation.direction = 1;
  ev_update_reference_edges(m.view);
  m.view->observer.room = 0x35;
  ev_update_reference_edges(m.view);
  EXPECT_EQ(m.view->map.left_hold, 1u);
  EXPECT_EQ(m.view->map.left_room, 0x34);
  EXPECT_EQ(m.view->map.left_side, 3u);
  EXPECT_EQ(m.view->observer.connected & 8u, 8u);  // interiors open toward the room just left
  // Another group forgets it.
  m.stand(3, 0x35);
  ev_update_reference_edges(m.view);
  EXPECT_EQ(m.view->map.left_hold, 0u);
}

// Which cached rooms are drawn joined to the live one, and on which side.
TEST(ViewMapTest, EntriesConnectByTheKindOfPlace) {
  MapView m;
  kestrin_enhanced_entry &e = m.view->cache.entries[0];
  const auto connected = [&](uint8_t group, uint8_t room, uint32_t *side) {
    e.in_use = e.has_picture = 1;
    e.group = group;
    e.room = room;
    *side = 9;
    return ev_entry_connected(m.view, &e, side);
  };
  uint32_t side = 9;
  // A dungeon: only the room being entered, during the transition.
  m.stand(4, 0x42);
  EXPECT_EQ(connected(4, 0x42, &side), 0);
  m.view->observation.in_transition = 1;
  m.view->observation.direction = 2;
  EXPECT_EQ(connected(4, 0x42, &side), 1);
  EXPECT_EQ(side, 2u);
  EXPECT_EQ(connected(4, 0x43, &side), 0);
  m.view->observation.in_transition = 0;
  // The overworld: every room, or only the map's under the tileset-map rules with the scans.
  m.stand(0, 0x11);
  EXPECT_EQ(connected(0, 0x55, &side), 1);
  m.scan();
  m.g.game.compat.tileset_map_rules = 1;
  m.rooms->on_map[0][0x11] = m.rooms->on_map[0][0x12] = 1;
  EXPECT_EQ(connected(0, 0x12, &side), 1);
  EXPECT_EQ(connected(0, 0x10, &side), 0);
  m.g.game.compat.tileset_map_rules = 0;
  // Interiors: the current room, the room just left, and rooms whose shared edge is open in both.
  m.stand(2, 0x34);
  EXPECT_EQ(connected(2, 0x34, &side), 1);
  EXPECT_EQ(connected(2, 0x35, &side), 0) << "no reference edges";
  m.view->map.edges_valid = 1;
  m.view->map.edges_group = 2;
  m.view->map.edges_room = 0x34;
  std::memset(m.view->map.edges, 0x0F, sizeof m.view->map.edges);
  std::memset(e.collision, 0x0F, sizeof e.collision);
  EXPECT_EQ(connected(2, 0x35, &side), 0) << "walls on both sides";
  m.view->map.edges[3 * 16 + 9] = 0;
  e.collision[3 * 16 + 0] = 0;
  EXPECT_EQ(connected(2, 0x35, &side), 1);
  EXPECT_EQ(side, 1u);
  EXPECT_EQ(connected(2, 0x33, &side), 0) << "the open cell is on the right edge";
  m.view->map.left_hold = 1;
  m.view->map.left_room = 0x33;
  m.view->map.left_side = 3;
  EXPECT_EQ(connected(2, 0x33, &side), 1);
  EXPECT_EQ(side, 3u);
  m.view->map.left_hold = 0;
  // A routed zone: the current room's routed pictures, and the rooms beyond them.
  m.stand(0, 0x34);
  m.view->map.routing[0][0x34] = 2;
  ASSERT_EQ(ev_in_routed_zone(m.view), 1);
  kestrin_enhanced_entry &routed = m.view->cache.entries[1];
  routed.in_use = routed.has_picture = routed.routed = 1;
  routed.group = 0;
  routed.from_room = 0x34;
  routed.room = 0x35;  // where the exit toward the right led: the map's room
  routed.direction = 1;
  EXPECT_EQ(ev_entry_connected(m.view, &routed, &side), 1);
  EXPECT_EQ(side, 1u);
  EXPECT_EQ(connected(0, 0x36, &side), 1) << "two steps beyond the routed picture";
  EXPECT_EQ(side, 1u);
  EXPECT_EQ(connected(0, 0x14, &side), 0);
  routed.from_room = 0x33;
  EXPECT_EQ(ev_entry_connected(m.view, &routed, &side), 0);
  EXPECT_EQ(connected(0, 0x36, &side), 0);
}

}  // namespace
}  // namespace view_map_test
