// The neighbour slots' shown flags of a world composition: each side whose scheduler slot holds an entry is shown
// unless the entry's room is hidden (the unvisited rooms kept dark).
#include "view/view_schedule.h"

#include <gtest/gtest.h>

#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_hidden.h"

namespace view_neighbour_slots_test {
namespace {

using kestrin::test::FakeGuest;
using kestrin::test::synthetic_room_flags;

constexpr uint8_t link_room = 0x33;
constexpr uint8_t visited_bit = 0x10;

int shown(const kestrin_enhanced_view *view, uint32_t side) {
  uint32_t flag = 9;
  kestrin_enhanced_view_neighbour(view, side, &flag, nullptr);
  return static_cast<int>(flag);
}

TEST(NeighbourSlotsTest, ASideIsShownWhenItsSlotHoldsAnEntryWhoseRoomIsNotHidden) {
  FakeGuest g;
  g.game.compat.map_width = g.game.compat.map_height = 8;
  kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  ASSERT_NE(view, nullptr);
  view->observer.started = 1;
  view->observer.group = view->observation.group = 0;
  view->observer.room = view->observation.room = link_room;
  view->observation.small_rooms = 1;
  view->observation.playing = 1;
  *g.at(static_cast<uint16_t>(synthetic_room_flags + 0x23)) |= visited_bit;
  // Up: the visited room 0x23; right: the unvisited 0x34; down: no entry; left: the unvisited 0x32.
  const uint8_t rooms[4] = {0x23, 0x34, 0, 0x32};
  const uint32_t slots[4] = {4, 5, kestrin_enhanced_large_cache, 6};
  for (uint32_t side = 0; side < 4; ++side) {
    view->schedule.toward[side] = slots[side];
    if (slots[side] >= kestrin_enhanced_large_cache) continue;
    kestrin_enhanced_entry &e = view->cache.entries[slots[side]];
    e.in_use = 1;
    e.group = 0;
    e.room = rooms[side];
  }
  struct Case {
    const char *name;
    int hidden;
    int shown[4];
  };
  const Case cases[] = {
      {"every room shown", 0, {1, 1, 0, 1}},
      {"the unvisited rooms hidden", 1, {1, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kestrin_enhanced_view_set_unvisited_hidden(view, c.hidden);
    ++view->frame;
    ev_hidden_begin(view);
    ev_mark_neighbour_slots(view);
    ev_hidden_end(view);
    for (uint32_t side = 0; side < 4; ++side) EXPECT_EQ(shown(view, side), c.shown[side]);
  }
  EXPECT_EQ(shown(view, 4), 0);
  EXPECT_EQ(shown(nullptr, 0), 0);
  kestrin_enhanced_view_stop(view);
}

}  // namespace
}  // namespace view_neighbour_slots_test
