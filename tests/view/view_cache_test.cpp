// The neighbour cache on a view over the fake core: its allocation, the slots and the victim choice.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/fake_guest.h"
#include "view/view.h"
#include "view/view_cache.h"

namespace view_cache_test {
namespace {

using kestrin::test::FakeGuest;
using kestrin::test::synthetic_flags_a;
using kestrin::test::synthetic_flags_c;

// The fixture behind every test here. The guest g is a member, so it exists before the constructor
// body starts the view on its core, and it outlives the destructor body, which stops the view
// while that core is still there.
struct CacheView {
  CacheView() { view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0); }
  ~CacheView() { kestrin_enhanced_view_stop(view); }
  kestrin_enhanced_entry &at(uint32_t i) { return view->cache.entries[i]; }
  // Every slot in use by a room of group 9 wanted long ago: candidates that lose to any older one.
  void fill() {
    // Slots are told apart by room number: i fits in a byte because the capacities seen here are
    // 48 and 56. With in_use set everywhere no slot is free, so a take has to pick a victim. A
    // test then gives its own slots an age below 1000 to make them win.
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

// Looks at both marks because they are independent: a dropped entry can lose has_picture and keep
// in_use, so neither alone shows that a slot is as it was when allocated.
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
  // Marks the last of the 48 slots, so that a resize which carried old entries over would be
  // caught by all_free, which walks the whole new capacity.
  v.at(47).in_use = 1;
  v.at(47).has_picture = 1;
  // The two dimensions travel in one 64-bit value, here 270 in the high half and 480 in the low.
  // The uint64_t is needed before the shift, since shifting a 32-bit value by 32 is undefined.
  kestrin_enhanced_view_set_size(v.view, uint64_t{270} << 32 | 480);
  EXPECT_EQ(v.view->cache_capacity, 56u);
  EXPECT_TRUE(all_free(v.view)) << "a resize loses every entry";
  // Index 55 exists only with the larger capacity of 56. The mark has to survive the refused size
  // that follows; after the next accepted size the capacity is 48 again and this slot must not be
  // read.
  v.at(55).in_use = 1;
  kestrin_enhanced_view_set_size(v.view, uint64_t{100} << 32 | 100);
  EXPECT_EQ(v.at(55).in_use, 1u) << "a size outside the table keeps the cache";
  kestrin_enhanced_view_set_size(v.view, uint64_t{160} << 32 | 213);
  EXPECT_EQ(v.view->cache_capacity, 48u);
  EXPECT_TRUE(all_free(v.view));
}

// A victim chosen among slots 0..3 set by the case, every other slot an old candidate (last wanted 1000).
struct Slot {
  // The rows below fill these fields by position, so their order here is the meaning of the eight
  // numbers: {1, 0, 5, 0, 0, 2, 0, 0} is in use, not kept, last touched at 5, no job, group 0,
  // room 2, not routed, from-room 0.
  uint32_t in_use, kept, last_touched, pending;
  uint8_t group, room;
  uint32_t routed;
  uint8_t from_room;
};

// The rows fix the order of choice: a free slot first, then the oldest entry that is not kept,
// then the oldest kept one. In the second row slot 0 is kept with age 1 and slot 1 is not kept
// with age 5, and slot 1 is taken, so kept weighs more than age. Pending and protected entries are
// not candidates at all.
TEST(ViewCacheTest, VictimChoice) {
  struct Case {
    const char *name;
    std::vector<Slot> slots;
    bool others_pending;  // every slot past the case's holds a job
    const uint8_t *wanted;
    uint32_t wanted_count;
    int expected;  // slot index, -1 none
  };
  // The caller's list names rooms without a group; they belong to the group of the room asked for,
  // 0 here. Room 5 of group 0 is therefore passed over although its age is 1, while room 5 of
  // group 3 with the same age is taken.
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
    // A pending job takes the remaining slots out of the choice, so that just the row's own slots
    // compete. Without it the row that expects no slot would get one of the filled ones at age
    // 1000.
    for (uint32_t i = static_cast<uint32_t>(c.slots.size()); i < v.view->cache_capacity; ++i)
      v.at(i).job_pending = c.others_pending ? 1 : 0;
    for (size_t i = 0; i < c.slots.size(); ++i) {
      const Slot &s = c.slots[i];
      kestrin_enhanced_entry &e = v.at(static_cast<uint32_t>(i));
      // Removes what fill() left, so a field that the row does not name cannot sway the choice.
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
    // The first slot decides which kind of slot is asked for. Room 0x40 is in no row and fill()
    // stops at 0x2F, so the request cannot hit an existing entry. The routed request comes from
    // room 0x20 in direction 1: in the last row slot 0 has that from-room but direction 0, so it
    // is not the entry asked for, yet it is spared and slot 1 is taken.
    kestrin_enhanced_entry *taken = c.slots[0].routed
                                        ? ev_take_routed_slot(v.view, 0, 0x20, 1, c.wanted, c.wanted_count)
                                        : ev_take_slot(v.view, 0, 0x40, c.wanted, c.wanted_count);
    EXPECT_EQ(ev_entry_index(v.view, taken), c.expected);
  }
}

TEST(ViewCacheTest, TheFramesWantedRoomsAreProtected) {
  CacheView v;
  v.fill();
  // Leaves slots 0 and 1 as the sole candidates, with ages 1 and 1000 after the lines below, so by
  // age alone slot 0 would be the victim.
  for (uint32_t i = 2; i < v.view->cache_capacity; ++i) v.at(i).job_pending = 1;
  ev_clear_entry(&v.at(0));
  v.at(0).in_use = 1;
  v.at(0).group = 2;
  v.at(0).room = 0x33;
  v.at(0).last_touched = 1;
  // The view's own list carries its group with it, unlike the list passed as an argument. It
  // protects room 0x33 of group 2 although the slot is wanted for a room of group 0, and the
  // younger slot 1 goes instead.
  v.view->cache.wanted_group = 2;
  v.view->cache.wanted_rooms[0] = 0x11;
  v.view->cache.wanted_rooms[1] = 0x33;
  v.view->cache.wanted_count = 2;
  EXPECT_EQ(ev_entry_index(v.view, ev_take_slot(v.view, 0, 0x40, nullptr, 0)), 1);
  v.view->cache.wanted_count = 1;
  v.at(1).job_pending = 0;
  EXPECT_EQ(ev_entry_index(v.view, ev_take_slot(v.view, 0, 0x41, nullptr, 0)), 1) << "the room is found again";
  // Makes slot 1 the younger again, 1000 against 1. Room 0x33 still stands at index 1 of the list,
  // but with a count of 1 that place is not read, so slot 0 has lost its protection and is the
  // older one.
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
  // Asks for the buffer before the slot is taken over, so that the pointer can be compared
  // afterwards: the entry's contents go with the victim, the allocation does not.
  uint8_t *buffer = ev_entry_settled_buffer(v.view, &e);
  ASSERT_NE(buffer, nullptr);
  e.settled_length = 64;
  // Evens out kept over all slots. Slot 3 is kept, and if the others were not, one of them would
  // be taken before it in spite of their age of 1000; with all kept, age decides and slot 3 wins
  // at 1.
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

// Taking a room that already has an entry is a lookup, not a replacement. The test marks the entry
// between two takes, so a take that cleared it would show as a lost picture.
TEST(ViewCacheTest, ExistingEntriesAreReturnedUntouched) {
  CacheView v;
  kestrin_enhanced_entry *plain = ev_take_slot(v.view, 0, 0x21, nullptr, 0);
  ASSERT_NE(plain, nullptr);
  plain->has_picture = 1;
  EXPECT_EQ(ev_take_slot(v.view, 0, 0x21, nullptr, 0), plain);
  EXPECT_EQ(plain->has_picture, 1u);
  EXPECT_EQ(ev_find_entry(v.view, 0, 0x21), plain);
  EXPECT_EQ(ev_find_entry(v.view, 1, 0x21), nullptr);

  // A routed entry is identified by group, from-room and direction, and its room field is free to
  // change. That is why the same room 0x21 gets a second slot next to the plain one, why the
  // lookup still works after room becomes 0x50, and why another take leaves 0x50 in place.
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

// ---- Keys and invalidation over fake live memory. The key: C500..C507 (the pair at C500 and C501-C502, the
// zero-gated byte at C503), then the four pages of room flags from C700; the group and room variables' ranges
// are left out of it.
constexpr uint16_t pair_group = 0xC500, pair_room = 0xC501, zero_gated = 0xC503, plain_byte = 0xC505;
// The killed list at C600 lies between the two key ranges and outside both, so a change there is
// not a change of the key and needs a check of its own.
constexpr uint16_t flags = 0xC700, killed = 0xC600;
// A room-flag byte going from 0x01 to 0x81 differs in this bit alone and counts as unchanged.
constexpr uint8_t ignored_bits = 0x80;

uint32_t wram0(uint16_t address) { return kestrin_guest_address(address, 0); }

// Adds a known key and a live room to the started view. The view is already running when the
// tables are filled in here, and some tests change them again later, so the results depend on the
// view looking at the guest's tables at the time of each call.
struct KeyedView : CacheView {
  KeyedView() {
    kestrin_guest_table_set &t = g.game.tables;
    t.paired_group = wram0(pair_group);
    t.paired_room = wram0(pair_room);
    t.zero_gated = wram0(zero_gated);
    t.room_flag_ignored = ignored_bits;
    t.room_flags = wram0(flags);
    t.killed_enemies = wram0(killed);
    view->key_ranges[0] = {kestrin_guest_address_of(t.active_group), 1};
    view->key_ranges[1] = {kestrin_guest_address_of(t.active_room), 1};
    // With the two one-byte ranges above left out, C500 is position 0 of the key and C507 position
    // 7. The room flags follow from position 8, which makes the key 8 + 0x400 = 1032 bytes long.
    view->key_ranges[2] = {0xC500, 8};
    view->key_ranges[3] = {flags, 0x400};
    view->key_range_count = 4;
    // In play and at rest in room 0x11 of group 0, the view's last composition a world one around it.
    view->observation.playing = 1;
    view->observer.group = 0;
    view->observer.room = 0x11;
    view->observation.group = 0;
    view->observation.room = 0x11;
    // A frame other than 0 is needed because stale_since uses 0 for an entry that is not stale;
    // the first drop must record something that can be told from that.
    view->frame = 1000;
  }
  // A drawn entry of group 0 in slot i that tracked the reads given with their live values.
  kestrin_enhanced_entry &drawn(uint32_t i, uint8_t room, std::initializer_list<uint16_t> reads = {}) {
    kestrin_enhanced_entry &e = at(i);
    // The clear sets tracked_count to 0, where the loop below starts to append. The saved values
    // are read from guest memory at this moment, so a test writes the old values first, calls
    // drawn(), and changes memory afterwards.
    ev_clear_entry(&e);
    e.in_use = e.has_picture = 1;
    e.room = room;
    for (uint16_t address : reads) {
      e.tracked_addresses[e.tracked_count] = address;
      e.tracked_values[e.tracked_count++] = *g.at(address);
    }
    return e;
  }
};

TEST(ViewCacheKeyTest, KeyPositionsLeaveTheGroupAndRoomOut) {
  KeyedView v;
  const kestrin_guest_table_set &t = v.g.game.tables;
  EXPECT_EQ(ev_key_offset(v.view, 0xC500), 0);
  EXPECT_EQ(ev_key_offset(v.view, 0xC507), 7);
  // The second range starts after the eight bytes of the first, so the flag of room 0x23 of group
  // 1, on page 1, is at 8 + 0x123.
  EXPECT_EQ(ev_key_offset(v.view, flags + 0x123), 8 + 0x123);
  EXPECT_EQ(ev_key_offset(v.view, 0xC508), -1);
  EXPECT_EQ(ev_key_offset(v.view, kestrin_guest_address_of(t.active_room)), -1);
  EXPECT_EQ(ev_tracked_read(v.view, kestrin_guest_address_of(t.active_group)), 0);
  EXPECT_EQ(ev_tracked_read(v.view, kestrin_guest_address_of(t.active_room)), 0);
  EXPECT_EQ(ev_tracked_read(v.view, 0xC503), 1);
  EXPECT_EQ(ev_tracked_read(v.view, 0xC4FF), 0);
  // Groups 0 and 1 keep their rooms' flags on pages 0 and 1 of the synthetic game.
  EXPECT_EQ(ev_room_flags_address(v.view, 0, 0x21), flags + 0x21);
  EXPECT_EQ(ev_room_flags_address(v.view, 1, 0x21), flags + 0x121);
  // Group 5 uses page 3 in the synthetic game: 0x300 + 0xFF is the last byte of the four pages,
  // and so the last byte of the key range.
  EXPECT_EQ(ev_room_flags_address(v.view, 5, 0xFF), flags + 0x3FF);
  *v.g.at(0xC504) = 7;
  // ev_read_key is given no buffer size, so the buffer must have room for the longest key there
  // can be.
  uint8_t key[kestrin_ghost_max_key];
  const uint32_t length = ev_read_key(v.view, key);
  ASSERT_GT(length, 8u) << "the synthetic game's own key ranges";
}

// Whether a differing key byte is exempt, for an entry of group 2 room 0x34: one row per case of the pair's
// positions (A, B, B + 1), the zero-gated byte and the rest.
TEST(ViewCacheKeyTest, ExemptKeyBytes) {
  // The rows for A, B and B + 1 follow one rule: the difference counts if the saved pair named the
  // entry's room or the live pair names it now, and is exempt otherwise. For room 0x34 of group 2,
  // saved (3, 0x34) against live (2, 0x35) is exempt, while live (2, 0x34) is not. The zero-gated
  // byte is exempt when its saved value is 0.
  struct Case {
    const char *name;
    int32_t position;
    uint8_t saved_a, saved_b, live_a, live_b, saved_z;
    int exempt;
  };
  // clang-format off
  const Case cases[] = {
      {"A: saved pair is the room, live A the group",       0, 2, 0x34, 2, 0x34, 0, 0},
      {"A: saved pair is the room, live names another",     0, 2, 0x34, 2, 0x35, 0, 0},
      {"A: saved pair is the room, live A another group",   0, 2, 0x34, 3, 0x34, 0, 0},
      {"A: saved pair not the room, live A the group, live B the room", 0, 3, 0x34, 2, 0x34, 0, 0},
      {"A: saved pair not the room, live A the group, live B another",  0, 3, 0x34, 2, 0x35, 0, 1},
      {"A: saved pair not the room, live A another group", 0, 3, 0x34, 4, 0x34, 0, 1},
      {"B: saved B another room, live names the room",      1, 2, 0x30, 2, 0x34, 0, 0},
      {"B: saved B another room, live names another",       1, 2, 0x30, 2, 0x36, 0, 1},
      {"B: saved names the room, live names another",       1, 2, 0x34, 2, 0x36, 0, 0},
      {"B + 1 follows B's rule: held",                      2, 2, 0x34, 1, 0x34, 0, 0},
      {"B + 1 follows B's rule: neither",                   2, 1, 0x30, 1, 0x30, 0, 1},
      {"Z saved 0",                                         3, 2, 0x34, 2, 0x34, 0, 1},
      {"Z saved not 0",                                     3, 2, 0x34, 2, 0x34, 5, 0},
      {"any other byte",                                    5, 3, 0x30, 3, 0x30, 0, 0},
      {"past the key's length",                             2000, 3, 0x30, 3, 0x30, 0, 0},
      {"before the key",                                    -1, 3, 0x30, 3, 0x30, 0, 0},
  };
  // clang-format on
  KeyedView v;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The arrays hold 16 bytes and that length is passed along, so positions 2000 and -1 have to
    // be answered without reading either array. Both give 0, which makes such a difference count.
    uint8_t saved[16] = {}, live[16] = {};
    saved[0] = c.saved_a;
    saved[1] = c.saved_b;
    saved[3] = c.saved_z;
    live[0] = c.live_a;
    live[1] = c.live_b;
    // One more than the saved value, so the zero-gated byte differs in each row and the answer
    // hangs on the saved value: 0 to 1 is exempt, 5 to 6 is not.
    live[3] = static_cast<uint8_t>(c.saved_z + 1);
    EXPECT_EQ(ev_key_byte_exempt(v.view, c.position, saved, live, 16, 2, 0x34), c.exempt);
  }
  // The saved and live pairs are all zero here and name another room than 0x34 of group 2, which
  // would make position 0 exempt. With the pair absent from the tables the byte is compared like
  // any other.
  v.g.game.tables.paired_group = kestrin_guest_absent;
  uint8_t saved[16] = {}, live[16] = {};
  EXPECT_EQ(ev_key_byte_exempt(v.view, 0, saved, live, 16, 2, 0x34), 0) << "without the pair its bytes count";
  v.g.game.tables.zero_gated = kestrin_guest_absent;
  EXPECT_EQ(ev_key_byte_exempt(v.view, 3, saved, live, 16, 2, 0x34), 0) << "without Z";
}

// Whether a tracked read's change at the pair counts for the entry of group 2, room 0x34.
TEST(ViewCacheKeyTest, PairChangesCountForTheirOwnRoom) {
  // A change counts when the saved pair or the live pair is (2, 0x34) as a whole. In {2, 0x30, 3,
  // 0x34} the group stands in one pair and the room in the other, so neither names the entry's
  // room and the result is 0.
  struct Case {
    uint8_t saved_a, saved_b, live_a, live_b;
    int counts;
  };
  // clang-format off
  const Case cases[] = {
      {2, 0x34, 2, 0x35, 1},  // saved A the group, live A the group, saved B the room
      {2, 0x30, 2, 0x34, 1},  // ... live B the room
      {2, 0x30, 2, 0x35, 0},  // ... neither B the room
      {2, 0x34, 3, 0x34, 1},  // saved A the group, live A another, saved B the room
      {2, 0x30, 3, 0x34, 0},  // ... saved B another
      {3, 0x30, 2, 0x34, 1},  // saved A another group: live A the group and live B the room
      {3, 0x34, 2, 0x35, 0},  // ... live B another
      {3, 0x34, 3, 0x34, 0},  // ... live A another
  };
  // clang-format on
  for (const Case &c : cases) {
    // The casts to int make the trace print numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << int{c.saved_a} << " " << int{c.saved_b} << " " << int{c.live_a} << " "
                                      << int{c.live_b});
    EXPECT_EQ(ev_pair_change_counts(c.saved_a, c.saved_b, c.live_a, c.live_b, 2, 0x34), c.counts);
  }
}

TEST(ViewCacheKeyTest, WholeKeyCurrent) {
  KeyedView v;
  kestrin_enhanced_entry &e = v.drawn(0, 0x21);
  // The saved key is all zero after drawn() and has the full length, so each byte set in live
  // below is exactly one difference.
  e.key_length = 8 + 0x400;
  uint8_t live[8 + 0x400] = {};
  EXPECT_EQ(ev_entry_key_current(v.view, &e, live, 8 + 0x400, 0, 0x21, nullptr), 1);
  EXPECT_EQ(ev_entry_key_current(v.view, &e, live, 8, 0, 0x21, nullptr), 0) << "another length";
  live[8 + 0x21] = ignored_bits;
  EXPECT_EQ(ev_entry_key_current(v.view, &e, live, 8 + 0x400, 0, 0x21, nullptr), 1) << "ignored bits of its flag";
  live[8 + 0x21] = 1;
  EXPECT_EQ(ev_entry_key_current(v.view, &e, live, 8 + 0x400, 0, 0x21, nullptr), 0) << "its own flag";
  live[8 + 0x21] = 0;
  live[8 + 0x22] = 1;
  EXPECT_EQ(ev_entry_key_current(v.view, &e, live, 8 + 0x400, 0, 0x21, nullptr), 0) << "another room's flag";
  // The out value changes the answer, not just the detail: with a pointer, a difference in another
  // room's flag leaves the entry current and is reported through it; with nullptr the same
  // difference makes the entry outdated.
  int out = 0;
  EXPECT_EQ(ev_entry_key_current(v.view, &e, live, 8 + 0x400, 0, 0x21, &out), 1);
  EXPECT_EQ(out, 1) << "told apart when asked";
  live[8 + 0x22] = 0;
  live[3] = 4;  // the zero-gated byte, saved 0
  EXPECT_EQ(ev_entry_key_current(v.view, &e, live, 8 + 0x400, 0, 0x21, nullptr), 1);
  // The difference at position 3 is still there and was just accepted, so position 5, which no
  // rule exempts, is what turns the result to 0.
  live[5] = 4;
  EXPECT_EQ(ev_entry_key_current(v.view, &e, live, 8 + 0x400, 0, 0x21, nullptr), 0);
  uint8_t a[2] = {1, 2}, b[2] = {1, 2};
  EXPECT_EQ(kestrin_enhanced_parent_key_current(a, b, 0, -1, 0, -1, 0, nullptr), 1) << "length 0";
  b[1] = 3;
  // The second bytes are 2 and 3, which differ in bit 0. Ignoring mask 0x01 at position 1 hides
  // that difference; ignoring 0x02 does not.
  EXPECT_EQ(kestrin_enhanced_parent_key_current(a, b, 2, -1, 0, 1, 0x01, nullptr), 1);
  EXPECT_EQ(kestrin_enhanced_parent_key_current(a, b, 2, -1, 0, 1, 0x02, nullptr), 0);
}

TEST(ViewCacheInvalidateTest, TrackedReads) {
  KeyedView v;
  *v.g.at(plain_byte) = 1;
  *v.g.at(flags + 0x21) = 0x01;
  kestrin_enhanced_entry &masked = v.drawn(0, 0x21, {flags + 0x21});
  // Reads the masked flag as well as the plain byte. The flag's change must not be taken for the
  // cause, which is why the log at the end names c505 and no flag address.
  kestrin_enhanced_entry &changed = v.drawn(1, 0x22, {flags + 0x21, plain_byte});
  kestrin_enhanced_entry &overflowed = v.drawn(2, 0x23, {plain_byte});
  // The overflow mark takes the place of the count, so the read stored by drawn() no longer says
  // anything about the entry, even though its byte changes below.
  overflowed.tracked_count = kestrin_enhanced_tracked_overflow;
  kestrin_enhanced_entry &own = v.drawn(3, 0x11, {plain_byte});  // the live room's own entry
  *v.g.at(flags + 0x21) = 0x81;                                  // only an ignored bit
  *v.g.at(plain_byte) = 2;
  // One changed byte has two outcomes. A neighbour keeps its outdated picture and waits for a
  // terrain refresh, with the current frame as stale_since. The live room's own entry loses its
  // picture but keeps its slot. Both are logged, giving c505 a count of 2, while terrain_refreshes
  // counts just the neighbour.
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(masked.refresh_pending, 0u) << "a change only in an ignored room-flag bit";
  EXPECT_EQ(changed.refresh_pending, 1u);
  EXPECT_EQ(changed.terrain_refresh_due, 1u);
  EXPECT_EQ(changed.objects_only, 0u);
  EXPECT_EQ(changed.drops, 1u);
  EXPECT_EQ(changed.stale_since, 1000u);
  EXPECT_EQ(changed.has_picture, 1u);
  EXPECT_EQ(overflowed.refresh_pending, 0u) << "an overflowed entry is not tested by its reads";
  EXPECT_EQ(overflowed.has_picture, 1u);
  EXPECT_EQ(own.has_picture, 0u) << "the live room's own entry is dropped at once";
  EXPECT_EQ(own.in_use, 1u);
  EXPECT_EQ(v.view->cache.counters.terrain_refreshes, 1u);
  char log[256];
  EXPECT_EQ(kestrin_enhanced_view_drop_log(v.view, log, sizeof log), 2u);
  EXPECT_STREQ(log, "c505:2");
}

TEST(ViewCacheInvalidateTest, PairAndZeroGatedReads) {
  struct Case {
    const char *name;
    uint16_t address;
    uint8_t saved, live;
    int due;
  };
  // Entry of group 0 room 0x22; the pair's saved values (when tracked) are group 0 room 0x30 unless changed.
  const Case cases[] = {
      {"Z saved 0", zero_gated, 0, 1, 0},
      {"Z saved 1", zero_gated, 1, 2, 1},
      {"B: another room to another room", pair_room, 0x30, 0x31, 0},
      {"B: another room to this room", pair_room, 0x30, 0x22, 1},
      {"B + 1 with the pair elsewhere", pair_room + 1, 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new view for each row, so that no drop count or pending refresh of an earlier row can
    // reach the next one.
    KeyedView v;
    *v.g.at(pair_group) = 0;
    *v.g.at(pair_room) = 0x30;
    *v.g.at(c.address) = c.saved;
    // The entry saves the pair together with the tested byte, because a change in the pair is
    // judged by whole pairs. From room 0x30 to 0x31 the pair names room 0x22 neither before nor
    // after, so nothing is due; from 0x30 to 0x22 it names it now, and a refresh is.
    kestrin_enhanced_entry &e = v.drawn(0, 0x22, {pair_group, pair_room, c.address});
    *v.g.at(c.address) = c.live;
    ev_invalidate_by_reads(v.view);
    EXPECT_EQ(e.terrain_refresh_due, static_cast<uint32_t>(c.due));
  }
}

TEST(ViewCacheInvalidateTest, DropsWithin300FramesAndTheGiveUp) {
  KeyedView v;
  kestrin_enhanced_entry &e = v.drawn(0, 0x22, {plain_byte});
  for (uint32_t drop = 1; drop <= 4; ++drop) {
    // The test plays the refresh itself: it clears the due mark here and saves the new value after
    // the call, so each round brings one new change. The drops fall on frames 1100, 1200, 1300 and
    // 1400.
    e.terrain_refresh_due = 0;
    *v.g.at(plain_byte) = static_cast<uint8_t>(drop);
    v.view->frame += 100;
    ev_invalidate_by_reads(v.view);
    e.tracked_values[0] = static_cast<uint8_t>(drop);
    EXPECT_EQ(e.drops, drop);
  }
  EXPECT_EQ(e.stale_since, 1100u) << "kept from the first drop";
  // The last drop was in this very frame, so the distance is 0. Waiting takes both more than three
  // drops and a distance under 300, as the next two checks show.
  EXPECT_EQ(kestrin_enhanced_terrain_refresh_waits(e.drops, v.view->frame - e.last_drop_frame), 1)
      << "a fourth drop within 300 frames waits";
  EXPECT_EQ(kestrin_enhanced_terrain_refresh_waits(e.drops, 300), 0);
  EXPECT_EQ(kestrin_enhanced_terrain_refresh_waits(3, 0), 0);
  e.terrain_refresh_due = 0;
  e.stale_since = 0;  // refreshed meanwhile
  *v.g.at(plain_byte) = 9;
  // From the drop at 1400 to frame 1700 is exactly 300, which starts the count again at 1. The
  // next change comes at 1999, 299 later, and makes it 2. The boundary itself therefore belongs to
  // the new count.
  v.view->frame += 300;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(e.drops, 1u) << "300 compositions after the last drop the count starts again";
  e.terrain_refresh_due = 0;
  e.tracked_values[0] = 9;
  *v.g.at(plain_byte) = 10;
  v.view->frame += 299;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(e.drops, 2u) << "299 compositions after it the count goes on";
  e.stale_since = v.view->frame - 299;

  // The give-up is measured from stale_since, 1700 here, not from the last drop: at 2299 the old
  // picture still stands, at 2300 it is dropped and the refresh marks are cleared with it.
  v.view->frame = e.stale_since + 599;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(e.has_picture, 1u);
  v.view->frame = e.stale_since + 600;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(e.has_picture, 0u) << "a give-up after 600 compositions";
  EXPECT_EQ(e.refresh_pending, 0u);
  EXPECT_EQ(e.stale_since, 0u);
  EXPECT_EQ(v.view->cache.counters.terrain_given_up, 1u);
}

TEST(ViewCacheInvalidateTest, SecondFailedRefreshes) {
  KeyedView v;
  *v.g.at(plain_byte) = 4;
  kestrin_enhanced_entry &objects = v.drawn(0, 0x22);
  // An objects refresh over sound terrain. Its second failure costs the entry its objects alone,
  // and the live value 4 replaces the saved 1, so that the same difference does not ask for yet
  // another refresh.
  objects.refresh_pending = objects.objects_only = objects.shows_objects = 1;
  objects.object_count = 3;
  objects.tag_count = objects.tag_count_before = 2;
  objects.object_read_count = 1;
  objects.object_read_addresses[0] = plain_byte;
  objects.object_read_values[0] = 1;
  ev_refresh_failed(v.view, &objects);
  EXPECT_EQ(objects.refresh_pending, 1u) << "the first failure runs the refresh again";
  EXPECT_EQ(objects.object_count, 3u);
  ev_refresh_failed(v.view, &objects);
  EXPECT_EQ(objects.has_picture, 1u) << "the terrain is kept";
  EXPECT_EQ(objects.object_count, 0u);
  EXPECT_EQ(objects.tag_count + objects.tag_count_before, 0u);
  EXPECT_EQ(objects.object_read_values[0], 4) << "the live value becomes the saved one";
  EXPECT_EQ(objects.shows_objects + objects.refresh_pending + objects.objects_only + objects.refresh_failures, 0u);
  EXPECT_EQ(v.view->cache.counters.objects_story_dropped, 1u);

  kestrin_enhanced_entry &terrain = v.drawn(1, 0x23);
  // The refresh is marked objects_only here too, but terrain_stale decides: the picture itself is
  // outdated, so after the second failure it is not kept, as the terrain of the entry above was.
  terrain.refresh_pending = terrain.objects_only = terrain.terrain_stale = 1;
  terrain.terrain_refresh_due = 1;
  ev_refresh_failed(v.view, &terrain);
  ev_refresh_failed(v.view, &terrain);
  EXPECT_EQ(terrain.has_picture, 0u) << "a stale terrain's refresh is given up";
  EXPECT_EQ(terrain.refresh_pending + terrain.terrain_refresh_due, 0u);
  EXPECT_EQ(v.view->cache.counters.refresh_given_up, 1u);

  kestrin_enhanced_entry &idle = v.drawn(2, 0x24);
  ev_refresh_failed(v.view, &idle);
  EXPECT_EQ(idle.refresh_failures, 0u) << "nothing without a pending refresh";
}

TEST(ViewCacheInvalidateTest, CoarseChangesDropAllRoomsOrOne) {
  KeyedView v;
  kestrin_guest_table_set &t = v.g.game.tables;
  t.coarse_flags[4] = 9;  // byte 1 bit 1 of the global flags
  t.coarse_special_room = 0x23;
  kestrin_enhanced_entry &a = v.drawn(0, 0x22);
  kestrin_enhanced_entry &b = v.drawn(1, 0x23);
  // The first call has no earlier flags to compare with and just records them. Without it, the
  // change made next would itself become the starting point and go unnoticed.
  ev_invalidate_by_reads(v.view);  // the first snapshot
  EXPECT_EQ(a.has_picture + b.has_picture, 2u);
  *v.g.at(synthetic_flags_a + 1) = 0x02;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(a.has_picture, 1u);
  EXPECT_EQ(b.has_picture, 0u) << "the special flag drops its room alone";
  EXPECT_EQ(v.view->cache.counters.coarse_drops, 0u);
  const uint32_t generation = v.view->cache.generation;
  *v.g.at(synthetic_flags_c) = 1;
  // A change seen while busy is put off, not lost: the flag stays set, and the first call at rest
  // still finds the difference and drops the rooms.
  v.view->observation.not_at_rest = 1;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(a.has_picture, 1u) << "not while busy";
  v.view->observation.not_at_rest = 0;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(a.has_picture, 0u) << "a general change drops every room";
  EXPECT_EQ(a.in_use, 1u);
  EXPECT_EQ(v.view->cache.counters.coarse_drops, 1u);
  EXPECT_EQ(v.view->cache.generation, generation + 1);
  // A null buffer of size 0 is allowed and still returns the total number of drops.
  EXPECT_EQ(kestrin_enhanced_view_drop_log(v.view, nullptr, 0), 2u);
}

TEST(ViewCacheInvalidateTest, SeasonAndKilledEnemies) {
  KeyedView v;
  kestrin_guest_table_set &t = v.g.game.tables;
  *v.g.at(kestrin_guest_address_of(t.state_modifier)) = 1;
  kestrin_enhanced_entry &season = v.drawn(0, 0x22);
  season.follows_season = 1;
  season.season = 1;
  kestrin_enhanced_entry &other = v.drawn(1, 0x23);
  // Has the same saved season as the first entry but does not follow it, so the later change from
  // 1 to 2 must pass it by.
  other.season = 1;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(season.refresh_pending, 0u);
  *v.g.at(kestrin_guest_address_of(t.state_modifier)) = 2;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(season.refresh_pending, 1u);
  EXPECT_EQ(season.terrain_stale, 1u);
  EXPECT_EQ(season.objects_only, 0u);
  EXPECT_EQ(other.refresh_pending, 0u) << "a picture that does not follow the season";

  // Switches on the checks of neighbours' objects, which the killed-enemy comparison below belongs
  // to.
  v.view->neighbour_objects = 1;
  kestrin_enhanced_entry &enemies = v.drawn(2, 0x24);
  enemies.killed_list[0] = 0x24;
  enemies.killed_list[1] = 0x01;
  enemies.tag_count = enemies.tag_count_before = enemies.object_read_count = 2;
  // Points straight into the fake guest's memory, so the writes through list are live at the next
  // call. The entry's saved bytes 0x24, 0x01 match at first; when the second becomes 0x03, the
  // tags and object reads are cleared at once, before a refresh has run.
  uint8_t *list = v.g.at(killed);
  list[0] = 0x24;
  list[1] = 0x01;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(enemies.refresh_pending, 0u);
  list[1] = 0x03;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(enemies.refresh_pending, 1u);
  EXPECT_EQ(enemies.tag_count + enemies.tag_count_before + enemies.object_read_count, 0u);
  EXPECT_EQ(v.view->cache.counters.objects_outdated, 1u);
}

// The watched byte changes in each composition, so without a limit a refresh would start every
// time. The limit is per 300 compositions: three starts by n = 299 and six after 600.
TEST(ViewCacheInvalidateTest, AtMostThreeObjectsRefreshesIn300Compositions) {
  KeyedView v;
  v.view->neighbour_objects = 1;
  kestrin_enhanced_entry &e = v.drawn(0, 0x22);
  e.object_read_count = 1;
  e.object_read_addresses[0] = plain_byte;
  uint32_t started = 0;
  for (uint32_t n = 0; n < 600; ++n) {
    ++v.view->frame;
    *v.g.at(plain_byte) = static_cast<uint8_t>(n + 1);
    // The counter is compared around the call because refresh_pending alone would not tell a start
    // in this composition from one still waiting.
    const uint32_t before = v.view->cache.counters.story_refreshes;
    ev_invalidate_by_reads(v.view);
    if (v.view->cache.counters.story_refreshes != before) {
      ++started;
      EXPECT_EQ(e.objects_only, 1u);
      EXPECT_EQ(e.objects_story, 1u);
      // Stands in for the finished refresh. Left pending, or with the old value still saved, the
      // entry would not be ready for a new start caused by a new change.
      e.refresh_pending = 0;  // the refresh ran
      e.objects_only = 0;
      e.object_read_values[0] = static_cast<uint8_t>(n + 1);
    }
    if (n == 299) {
      EXPECT_EQ(started, 3u) << "in the first 300 compositions";
    }
  }
  EXPECT_EQ(started, 6u);
}

TEST(ViewCacheInvalidateTest, TheDropLogsSixteenSlots) {
  KeyedView v;
  // Addresses C000 to C010 are 17 different ones for 16 slots. The later C003 still finds its own
  // slot, the fourth, although the log is full. The total is 17 + 1 = 18, so it also counts the
  // drop that got no slot.
  for (uint16_t i = 0; i < 17; ++i) ev_log_drop(v.view, static_cast<uint16_t>(0xC000 + i));
  ev_log_drop(v.view, 0xC003);
  EXPECT_EQ(v.view->cache.drop_log[3].drops, 2u);
  char log[512];
  EXPECT_EQ(kestrin_enhanced_view_drop_log(v.view, log, sizeof log), 18u) << "the total counts the 17th";
  EXPECT_EQ(std::string(log).find("c010"), std::string::npos) << "with 16 slots taken the 17th is not logged";
  EXPECT_EQ(std::string(log).rfind("c000:1 c001:1 c002:1 c003:2", 0), 0u);
  // Each item is 6 characters, so two with a space between take 13, and the terminating zero fills
  // the 14 bytes exactly. A third item is left out whole, not cut short.
  char small[14];
  kestrin_enhanced_view_drop_log(v.view, small, sizeof small);
  EXPECT_STREQ(small, "c000:1 c001:1") << "items written whole";
}

TEST(ViewCacheInvalidateTest, RoutedEntriesWithoutAKeyGoWhenBusyBegins) {
  KeyedView v;
  // The two entries share group and from-room and differ in direction, so they get separate slots.
  // What separates their fate is routing_key_length: 0 frees the slot entirely, any recorded key
  // keeps it.
  kestrin_enhanced_entry *keyless = ev_take_routed_slot(v.view, 0, 0x11, 1, nullptr, 0);
  ASSERT_NE(keyless, nullptr);
  kestrin_enhanced_entry *keyed = ev_take_routed_slot(v.view, 0, 0x11, 3, nullptr, 0);
  keyed->routing_key_length = 1;
  ev_drop_routed_entries(v.view);
  EXPECT_EQ(keyless->in_use, 0u);
  EXPECT_EQ(keyed->in_use, 1u);
}

TEST(ViewCacheRulesTest, PureRules) {
  // The first argument selects the waiting time: 60 when it is 1, and 1 when it is 0. The checks
  // sit on either side of each limit.
  EXPECT_EQ(kestrin_enhanced_objects_refresh_may_start(1, 59), 0);
  EXPECT_EQ(kestrin_enhanced_objects_refresh_may_start(1, 60), 1);
  EXPECT_EQ(kestrin_enhanced_objects_refresh_may_start(0, 0), 0);
  EXPECT_EQ(kestrin_enhanced_objects_refresh_may_start(0, 1), 1);
  EXPECT_EQ(kestrin_enhanced_objects_refresh_put_off(0), 1);
  EXPECT_EQ(kestrin_enhanced_objects_refresh_put_off(1), 0);
  // The result is 1 when the first argument is set, the third differs from the second, and at
  // least one of the last two is set. Of (1, 2, 1, 0, 0) and (1, 2, 1, 0, 1) just the latter meets
  // all three.
  EXPECT_EQ(kestrin_enhanced_left_entry_yields(1, 2, -1, 1, 0), 1);
  EXPECT_EQ(kestrin_enhanced_left_entry_yields(1, 2, 2, 1, 1), 0) << "entered from the left image's side";
  EXPECT_EQ(kestrin_enhanced_left_entry_yields(1, 2, 1, 0, 0), 0) << "neither busy nor the other side";
  EXPECT_EQ(kestrin_enhanced_left_entry_yields(1, 2, 1, 0, 1), 1);
  EXPECT_EQ(kestrin_enhanced_left_entry_yields(0, 2, -1, 1, 1), 0);
  EXPECT_EQ(kestrin_enhanced_entry_side_holds(0, 1, 2), 1);
  EXPECT_EQ(kestrin_enhanced_entry_side_holds(1, 1, 2), 0);
  EXPECT_EQ(kestrin_enhanced_entry_side_holds(1, 2, 2), 1);
  // A side of -1 is where the two side rules part: this one holds for it, while the left-entry
  // rule below does not. Both hold for equal sides and when the first argument is 0.
  EXPECT_EQ(kestrin_enhanced_entry_side_holds(1, 1, -1), 1);
  EXPECT_EQ(kestrin_enhanced_left_entry_side_holds(1, 1, -1), 0);
  EXPECT_EQ(kestrin_enhanced_left_entry_side_holds(1, 2, 2), 1);
  EXPECT_EQ(kestrin_enhanced_left_entry_side_holds(0, 1, -1), 1);
  EXPECT_EQ(kestrin_enhanced_parent_mark_lifts(1, 1), 1);
  EXPECT_EQ(kestrin_enhanced_parent_mark_lifts(1, 0), 0);
  // The ignored mask 0x80 applies to the 0x100 bytes from C700. C705 is inside, so 0x01 to 0x81
  // holds; C800 is the first address past the range, so the same change there does not.
  const uint16_t addresses[2] = {0xC705, 0xC800};
  const uint8_t saved[2] = {1, 1}, masked[2] = {0x81, 1}, changed[2] = {1, 0x81};
  EXPECT_EQ(kestrin_enhanced_object_reads_hold(2, addresses, saved, masked, 0xC700, 0x100, 0x80), 1);
  EXPECT_EQ(kestrin_enhanced_object_reads_hold(2, addresses, saved, changed, 0xC700, 0x100, 0x80), 0);
}

TEST(ViewCacheInvalidateTest, OverflowedEntriesAreTestedByTheirWholeKey) {
  KeyedView v;
  kestrin_enhanced_entry &kept = v.drawn(0, 0x22);
  kestrin_enhanced_entry &dropped = v.drawn(1, 0x23);
  // Has its reads tracked and a key length of 0, which no live key would match. It keeps its
  // picture because the whole-key comparison is reserved for overflowed entries.
  kestrin_enhanced_entry &traced = v.drawn(2, 0x24);
  kept.tracked_count = dropped.tracked_count = kestrin_enhanced_tracked_overflow;
  kept.key_length = ev_read_key(v.view, kept.key);
  ASSERT_GT(kept.key_length, 0u);
  dropped.key_length = kept.key_length;
  std::memcpy(dropped.key, kept.key, kept.key_length);
  dropped.key[5] ^= 1;  // a byte no rule leaves out
  ev_cache_update(v.view);
  EXPECT_EQ(kept.has_picture, 1u);
  EXPECT_EQ(dropped.has_picture, 0u);
  EXPECT_EQ(traced.has_picture, 1u) << "an entry with its reads is not tested by its key";
  EXPECT_EQ(v.view->cache.live_key_length, kept.key_length);
}

TEST(ViewCacheInvalidateTest, ColoursRebuiltWhenTheCorrectionChanges) {
  KeyedView v;
  kestrin_enhanced_entry &e = v.drawn(0, 0x22);
  e.colours_valid = 1;
  // The first call builds the colour table for the core's current correction and withdraws
  // colours_valid from the entries, whose colours came from the old table. 0x7FFF is the last of
  // the 15-bit colour values, so the check reaches the table's end.
  ev_refresh_colours(v.view);
  EXPECT_EQ(v.view->colours_built_for, kestrin_core_colour_correction(v.g.core));
  EXPECT_EQ(v.view->colours[0x7FFF], kestrin_core_convert_rgb555(v.g.core, 0x7FFF));
  EXPECT_EQ(e.colours_valid, 0u);
  e.colours_valid = 1;
  ev_refresh_colours(v.view);
  EXPECT_EQ(e.colours_valid, 1u) << "the same correction keeps them";
}

TEST(ViewCacheInvalidateTest, ObjectReadsOfKeyAddresses) {
  KeyedView v;
  kestrin_enhanced_entry &e = v.drawn(0, 0x22);
  auto result = std::make_unique<kestrin_ghost_result>();
  // One read of each kind: C502 is position 2, inside the key; the active room is left out of
  // keys; C4FF is in no range; flags + 10 is position 18, past the 16 bytes of this job's key. The
  // recorded value comes from the job's key, not from live memory.
  const uint16_t reads[] = {0xC502, kestrin_guest_address_of(v.g.game.tables.active_room), 0xC4FF, flags + 10};
  for (uint16_t address : reads) result->watches.addresses[result->watches.count++] = address;
  uint8_t key[16] = {};
  key[2] = 0x42;
  ev_record_object_reads(v.view, &e, result.get(), key, sizeof key);
  ASSERT_EQ(e.object_read_count, 1u) << "key addresses inside the job's key only";
  EXPECT_EQ(e.object_read_addresses[0], 0xC502);
  EXPECT_EQ(e.object_read_values[0], 0x42);
  result->watches.count = 32;
  for (uint16_t i = 0; i < 32; ++i) result->watches.addresses[i] = static_cast<uint16_t>(flags + i);
  // With the full key length the 32 flag reads fall on positions 8 to 39 and are all accepted. The
  // count is 32 and not 33, so recording replaces the earlier list.
  uint8_t long_key[8 + 0x400] = {};
  ev_record_object_reads(v.view, &e, result.get(), long_key, sizeof long_key);
  EXPECT_EQ(e.object_read_count, 32u);
}

TEST(ViewCacheInvalidateTest, SidesOfTheCurrentRoom) {
  KeyedView v;
  // Room 0x11 has 0x01 above, 0x12 right, 0x21 below, 0x10 left.
  EXPECT_EQ(ev_beside_ref(v.view, 0, 0x12), 1);
  EXPECT_EQ(ev_beside_ref(v.view, 0, 0x01), 1);
  EXPECT_EQ(ev_beside_ref(v.view, 0, 0x22), 0) << "a diagonal room";
  EXPECT_EQ(ev_beside_ref(v.view, 1, 0x12), 0) << "another group";

  // Room 0x12 lies to the right of 0x11, which is side 1. Entered from side 1 its objects fit;
  // from side 3 they do not, provided that it shows objects at all.
  kestrin_enhanced_entry &e = v.drawn(0, 0x12);
  e.shows_objects = 1;
  e.side_entered = 1;
  EXPECT_EQ(ev_entered_by_other_side(v.view, &e), 0) << "entered from the side it lies on";
  e.side_entered = 3;
  EXPECT_EQ(ev_entered_by_other_side(v.view, &e), 1);
  e.shows_objects = 0;
  EXPECT_EQ(ev_entered_by_other_side(v.view, &e), 0) << "without objects";

  // Three entries for two conditions: a mark is lifted when the entry asks for it and lies beside
  // the live room. Room 0x21 meets both, 0x33 is too far off, and 0x10 is beside but does not ask.
  // Lifting also requests a parent run and notes the current frame.
  kestrin_enhanced_entry &marked = v.drawn(1, 0x21);
  marked.parent_mark = marked.lift_when_beside = 1;
  kestrin_enhanced_entry &far = v.drawn(2, 0x33);
  far.parent_mark = far.lift_when_beside = 1;
  kestrin_enhanced_entry &unlifted = v.drawn(3, 0x10);
  unlifted.parent_mark = 1;
  ev_lift_parent_marks(v.view);
  EXPECT_EQ(marked.parent_mark + marked.lift_when_beside, 0u);
  EXPECT_EQ(marked.parent_run_wanted, 1u);
  EXPECT_EQ(marked.parent_run_frame, 1000u);
  EXPECT_EQ(far.parent_mark, 1u) << "not beside";
  EXPECT_EQ(unlifted.parent_mark, 1u) << "not to be lifted";
}

TEST(ViewCacheInvalidateTest, ObjectsRefreshOfAnEntryEnteredFromTheOtherSide) {
  KeyedView v;
  v.view->neighbour_objects = 1;
  kestrin_enhanced_entry &e = v.drawn(0, 0x12);
  e.shows_objects = 1;
  e.side_entered = 3;
  // No tracked byte has changed; the side alone starts this refresh. It is counted in
  // side_refreshes and leaves objects_story at 0, which tells it from a refresh caused by object
  // reads.
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(e.refresh_pending, 1u);
  EXPECT_EQ(e.objects_only, 1u);
  EXPECT_EQ(e.objects_story, 0u);
  EXPECT_EQ(v.view->cache.counters.side_refreshes, 1u);
  v.view->neighbour_objects = 0;
  // Room 0x10 lies to the left and is marked as entered from side 2, so it too was entered from
  // another side. The switched-off neighbour objects are what keeps the refresh from starting.
  kestrin_enhanced_entry &plain = v.drawn(1, 0x10);
  plain.shows_objects = 1;
  plain.side_entered = 2;
  ev_invalidate_by_reads(v.view);
  EXPECT_EQ(plain.refresh_pending, 0u) << "without neighbour objects";
}

TEST(ViewCacheInvalidateTest, RoutingKeysThatNoLongerHold) {
  KeyedView v;
  kestrin_enhanced_entry *e = ev_take_routed_slot(v.view, 0, 0x11, 1, nullptr, 0);
  ASSERT_NE(e, nullptr);
  e->routing_key_length = 2;  // the synthetic game has no self-routed rooms: no routing key can be taken now
  // An entry whose routing key no longer holds gives up its slot altogether, where a plain entry
  // of the live room that is outdated by a read loses just its picture.
  ev_check_routing_keys(v.view);
  EXPECT_EQ(e->in_use, 0u) << "a key of another length";
}

TEST(ViewCacheRulesTest, CountAccessors) {
  CacheView v;
  using C = kestrin_enhanced_cache_counters;
  using Accessor = uint32_t (*)(const kestrin_enhanced_view *);
  struct Row {
    // A pointer to member ties each counter to its accessor, so a new counter needs one more row
    // and no further code.
    uint32_t C::*field;
    Accessor accessor;
  };
  const Row rows[] = {
      {&C::coarse_drops, kestrin_enhanced_view_coarse_drops},
      {&C::objects_outdated, kestrin_enhanced_view_objects_outdated},
      {&C::story_refreshes, kestrin_enhanced_view_objects_story_refreshes},
      {&C::objects_story_dropped, kestrin_enhanced_view_objects_story_dropped},
      {&C::objects_stale_frames, kestrin_enhanced_view_objects_stale_frames},
      {&C::side_refreshes, kestrin_enhanced_view_objects_side_refreshes},
      {&C::terrain_refreshes, kestrin_enhanced_view_terrain_refreshes},
      {&C::terrain_stale_frames, kestrin_enhanced_view_terrain_stale_frames},
      {&C::terrain_given_up, kestrin_enhanced_view_terrain_given_up},
      {&C::refresh_given_up, kestrin_enhanced_view_refresh_given_up},
  };
  // The ten counters get ten different values, 11 to 20, all written before the first is read. An
  // accessor that returned a neighbouring field would show a wrong number.
  uint32_t value = 11;
  for (const Row &row : rows) v.view->cache.counters.*row.field = value++;
  value = 11;
  for (const Row &row : rows) {
    // The increment inside the macro is sound because EXPECT_EQ evaluates each argument once. The
    // rows are walked in the same order as above, which keeps value in step.
    EXPECT_EQ(row.accessor(v.view), value++);
    EXPECT_EQ(row.accessor(nullptr), 0u);
  }
}

}  // namespace
}  // namespace view_cache_test
