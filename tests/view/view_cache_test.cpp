// The neighbour cache on a view over the fake core: its allocation, the slots and the victim choice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace {

using kestrin::test::FakeGuest;

struct CacheView {
  CacheView() { view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0); }
  ~CacheView() { kestrin_enhanced_view_stop(view); }
  kestrin_enhanced_entry &at(uint32_t i) { return view->cache.entries[i]; }
  // Every slot in use by a room of group 9 wanted long ago: candidates that lose to any older one.
  void fill() {
    for (uint32_t i = 0; i < view->cache_capacity; ++i) {
      kestrin_enhanced_entry &e = at(i);
      e.in_use = 1;
      e.group = 9;
      e.room = static_cast<uint8_t>(i);
      e.last_touched = 1000;
    }
  }
  FakeGuest g;
  kestrin_enhanced_view *view = nullptr;
};

bool all_free(const kestrin_enhanced_view *view) {
  for (uint32_t i = 0; i < view->cache_capacity; ++i)
    if (view->cache.entries[i].in_use || view->cache.entries[i].has_picture) return false;
  return true;
}

TEST(ViewCacheTest, AllocatedZeroedWithTheViewAndOnEveryResize) {
  CacheView v;
  ASSERT_NE(v.view, nullptr);
  ASSERT_NE(v.view->cache.entries, nullptr);
  EXPECT_EQ(v.view->cache_capacity, 48u);
  EXPECT_TRUE(all_free(v.view));
  v.at(47).in_use = 1;
  v.at(47).has_picture = 1;
  kestrin_enhanced_view_set_size(v.view, uint64_t{270} << 32 | 480);
  EXPECT_EQ(v.view->cache_capacity, 56u);
  EXPECT_TRUE(all_free(v.view)) << "a resize loses every entry";
  v.at(55).in_use = 1;
  kestrin_enhanced_view_set_size(v.view, uint64_t{100} << 32 | 100);
  EXPECT_EQ(v.at(55).in_use, 1u) << "a size outside the table keeps the cache";
  kestrin_enhanced_view_set_size(v.view, uint64_t{160} << 32 | 213);
  EXPECT_EQ(v.view->cache_capacity, 48u);
  EXPECT_TRUE(all_free(v.view));
}

// A victim chosen among slots 0..3 set by the case, every other slot an old candidate (last wanted 1000).
struct Slot {
  uint32_t in_use, kept, last_touched, pending;
  uint8_t group, room;
  uint32_t routed;
  uint8_t from_room;
};

TEST(ViewCacheTest, VictimChoice) {
  struct Case {
    const char *name;
    std::vector<Slot> slots;
    bool others_pending;  // every slot past the case's holds a job
    const uint8_t *wanted;
    uint32_t wanted_count;
    int expected;  // slot index, -1 none
  };
  static const uint8_t wanted_5[] = {5};
  // clang-format off
  const Case cases[] = {
      {"a free slot after used ones, older used ones first",
       {{1, 0, 1, 0, 0, 1, 0, 0}, {1, 0, 2, 0, 0, 2, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}, false, nullptr, 0, 2},
      {"a routed older candidate loses to an unrouted one",
       {{1, 1, 1, 0, 0, 1, 0, 0}, {1, 0, 5, 0, 0, 2, 0, 0}}, true, nullptr, 0, 1},
      {"two routed slots: the older", {{1, 1, 7, 0, 0, 1, 1, 3}, {1, 1, 4, 0, 0, 2, 1, 4}}, true, nullptr, 0, 1},
      {"two unrouted: the older", {{1, 0, 7, 0, 0, 1, 0, 0}, {1, 0, 4, 0, 0, 2, 0, 0}}, true, nullptr, 0, 1},
      {"a tie: the earlier", {{1, 0, 4, 0, 0, 1, 0, 0}, {1, 0, 4, 0, 0, 2, 0, 0}}, true, nullptr, 0, 0},
      {"the oldest over every slot", {{1, 0, 4, 0, 0, 1, 0, 0}, {1, 0, 2, 0, 0, 2, 0, 0}}, false, nullptr, 0, 1},
      {"only pending entries: none", {{1, 0, 1, 1, 0, 1, 0, 0}}, true, nullptr, 0, -1},
      {"a pending older entry is passed over", {{1, 0, 1, 1, 0, 1, 0, 0}, {1, 0, 9, 0, 0, 2, 0, 0}}, true, nullptr, 0, 1},
      {"a wanted room of the group is passed over",
       {{1, 0, 1, 0, 0, 5, 0, 0}, {1, 0, 9, 0, 0, 2, 0, 0}}, true, wanted_5, 1, 1},
      {"the same room of another group is not protected",
       {{1, 0, 1, 0, 3, 5, 0, 0}, {1, 0, 9, 0, 0, 2, 0, 0}}, true, wanted_5, 1, 0},
      {"a routed entry of the same from-room is passed over",
       {{1, 1, 1, 0, 0, 7, 1, 0x20}, {1, 1, 9, 0, 0, 2, 1, 0x21}}, true, nullptr, 0, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CacheView v;
    v.fill();
    for (uint32_t i = static_cast<uint32_t>(c.slots.size()); i < v.view->cache_capacity; ++i)
      v.at(i).job_pending = c.others_pending ? 1 : 0;
    for (size_t i = 0; i < c.slots.size(); ++i) {
      const Slot &s = c.slots[i];
      kestrin_enhanced_entry &e = v.at(static_cast<uint32_t>(i));
      ev_clear_entry(&e);
      e.in_use = s.in_use;
      e.kept = s.kept;
      e.last_touched = s.last_touched;
      e.job_pending = s.pending;
      e.group = s.group;
      e.room = s.room;
      e.routed = s.routed;
      e.from_room = s.from_room;
    }
    kestrin_enhanced_entry *taken = c.slots[0].routed
                                        ? ev_take_routed_slot(v.view, 0, 0x20, 1, c.wanted, c.wanted_count)
                                        : ev_take_slot(v.view, 0, 0x40, c.wanted, c.wanted_count);
    EXPECT_EQ(ev_entry_index(v.view, taken), c.expected);
  }
}

TEST(ViewCacheTest, TheFramesWantedRoomsAreProtected) {
  CacheView v;
  v.fill();
  for (uint32_t i = 2; i < v.view->cache_capacity; ++i) v.at(i).job_pending = 1;
  ev_clear_entry(&v.at(0));
  v.at(0).in_use = 1;
  v.at(0).group = 2;
  v.at(0).room = 0x33;
  v.at(0).last_touched = 1;
  v.view->cache.wanted_group = 2;
  v.view->cache.wanted_rooms[0] = 0x11;
  v.view->cache.wanted_rooms[1] = 0x33;
  v.view->cache.wanted_count = 2;
  EXPECT_EQ(ev_entry_index(v.view, ev_take_slot(v.view, 0, 0x40, nullptr, 0)), 1);
  v.view->cache.wanted_count = 1;
  v.at(1).job_pending = 0;
  EXPECT_EQ(ev_entry_index(v.view, ev_take_slot(v.view, 0, 0x41, nullptr, 0)), 1) << "the room is found again";
  v.at(1).last_touched = 1000;
  EXPECT_EQ(ev_entry_index(v.view, ev_take_slot(v.view, 0, 0x42, nullptr, 0)), 0) << "past the wanted count";
}

TEST(ViewCacheTest, AVictimIsClearedWhollyButItsSettledBuffer) {
  CacheView v;
  v.fill();
  v.view->live_state_size = 64;  // as a view with a ghost keeps it
  kestrin_enhanced_entry &e = v.at(3);
  e.last_touched = 1;
  e.has_picture = 1;
  e.key_length = 12;
  e.tracked_count = 5;
  e.kept = 1;
  uint8_t *buffer = ev_entry_settled_buffer(v.view, &e);
  ASSERT_NE(buffer, nullptr);
  e.settled_length = 64;
  for (uint32_t i = 0; i < v.view->cache_capacity; ++i) v.at(i).kept = 1;
  kestrin_enhanced_entry *taken = ev_take_slot(v.view, 1, 0x12, nullptr, 0);
  ASSERT_EQ(taken, &e);
  EXPECT_EQ(e.in_use, 1u);
  EXPECT_EQ(e.group, 1);
  EXPECT_EQ(e.room, 0x12);
  EXPECT_EQ(e.has_picture, 0u);
  EXPECT_EQ(e.key_length, 0u);
  EXPECT_EQ(e.tracked_count, 0u);
  EXPECT_EQ(e.kept, 0u);
  EXPECT_EQ(e.settled_state, buffer) << "the buffer stays with the slot";
  EXPECT_EQ(e.settled_length, 0u) << "no stale state is handed to a ghost";
  EXPECT_EQ(ev_entry_settled_buffer(v.view, &e), buffer) << "allocated once per slot";
  EXPECT_EQ(ev_entry_index(v.view, ev_find_entry(v.view, 1, 0x12)), 3);
}

TEST(ViewCacheTest, ExistingEntriesAreReturnedUntouched) {
  CacheView v;
  kestrin_enhanced_entry *plain = ev_take_slot(v.view, 0, 0x21, nullptr, 0);
  ASSERT_NE(plain, nullptr);
  plain->has_picture = 1;
  EXPECT_EQ(ev_take_slot(v.view, 0, 0x21, nullptr, 0), plain);
  EXPECT_EQ(plain->has_picture, 1u);
  EXPECT_EQ(ev_find_entry(v.view, 0, 0x21), plain);
  EXPECT_EQ(ev_find_entry(v.view, 1, 0x21), nullptr);

  kestrin_enhanced_entry *routed = ev_take_routed_slot(v.view, 0, 0x21, 3, nullptr, 0);
  ASSERT_NE(routed, nullptr);
  EXPECT_NE(routed, plain);
  EXPECT_EQ(routed->routed, 1u);
  EXPECT_EQ(routed->kept, 1u);
  EXPECT_EQ(routed->room, 0x21);
  EXPECT_EQ(routed->from_room, 0x21);
  EXPECT_EQ(routed->direction, 3);
  routed->room = 0x50;  // where the ghost arrived
  EXPECT_EQ(ev_find_routed_entry(v.view, 0, 0x21, 3), routed);
  EXPECT_EQ(ev_find_routed_entry(v.view, 0, 0x21, 1), nullptr);
  EXPECT_EQ(ev_take_routed_slot(v.view, 0, 0x21, 3, nullptr, 0), routed);
  EXPECT_EQ(routed->room, 0x50);
  EXPECT_EQ(ev_find_entry(v.view, 0, 0x50), nullptr) << "a routed entry is not a plain one";
  EXPECT_EQ(ev_find_entry(nullptr, 0, 0x21), nullptr);
  EXPECT_EQ(ev_take_slot(nullptr, 0, 0x21, nullptr, 0), nullptr);
}

}  // namespace
