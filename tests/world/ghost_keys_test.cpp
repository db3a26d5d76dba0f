// Ghost keys, coarse and routing snapshots and the read trace on the fake core's memory; the ROM room scans on
// a hand-built image.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "guest/guest.h"
#include "predict_fixture.h"
#include "support/fake_core.h"
#include "world/ghost_keys.h"

namespace ghost_keys_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Ranges = std::vector<std::pair<uint16_t, uint16_t>>;

constexpr uint32_t w(uint16_t address) { return kestrin_guest_address(address, 0); }

// The room tiles at C600 to C6FF lie inside the room flags' 0x400 bytes (C400 to C7FF), so moving
// either address changes which reads the trace tests expect in the read list and which they expect
// to be left out.
constexpr uint16_t group_at = 0xC100, room_at = 0xC101, season_at = 0xC109, direction_at = 0xC116;
constexpr uint16_t global_at = 0xC200, room_flags_at = 0xC400, tiles_at = 0xC600;

// A table set naming every variable the keys, the coarse test, the routing keys and the trace read.
kestrin_guest_table_set key_tables() {
  kestrin_guest_table_set t{};
  // The guest's built-in hook sites must be present and distinct for an attached guest.
  uint32_t *sites[] = {&t.transition_routine, &t.room_load_routine, &t.interaction_slot_routine,
                       &t.enemy_slot_routine, &t.part_slot_routine, &t.warp_routine,
                       &t.text_routine,       &t.treasure_routine,  &t.menu_routine,
                       &t.save_routine,       &t.joypad_routine,    &t.file_routine};
  uint16_t site = 0x0200;
  // The step is added before the address is taken, so the twelve sites run from 0204 to 0230, four
  // bytes apart, and none repeats.
  for (uint32_t *s : sites) *s = w(site += 4);
  t.active_group = w(group_at);
  t.active_room = w(room_at);
  // The seven variables sit at C102 to C108 in index order, but the key takes them in another
  // order and puts other fields between them. A range list that merely followed the addresses
  // would therefore fail against full_key.
  for (int i = 0; i < 7; ++i) t.key_variables[i] = w(static_cast<uint16_t>(0xC102 + i));
  t.state_modifier = w(season_at);
  t.policy_input_49 = w(0xC10A);
  // This field covers three bytes of the key, C10B to C10D, which is why the next variable is
  // placed at C10E.
  t.policy_input_46 = w(0xC10B);
  t.policy_input_45 = w(0xC10E);
  t.flag_ranges[0] = {w(global_at), 16};
  t.six_bytes[4] = w(0xC10F);
  t.six_bytes[5] = w(0xC110);
  t.six_bytes[1] = w(0xC111);
  t.six_bytes[2] = w(0xC112);
  t.flags_d = {w(0xC300), 8};
  t.six_bytes[3] = w(0xC113);
  t.flag_ranges[1] = {w(room_flags_at), 0x400};
  t.flags_c = {w(0xC800), 2};
  t.coarse_variables[0] = w(0xC114);
  t.coarse_variables[1] = w(0xC415);  // inside the room flags
  // Flag n is bit n % 8 of the byte n / 8 after the first flag range's start: 3 and 5 are bits of
  // C200, 12 is bit 4 of C201 and 40 is bit 0 of C205. Entry 3 stays zero and names no flag, since
  // the change test expects bit 0 of C200 to be ignored.
  t.coarse_flags[0] = 3;
  t.coarse_flags[1] = 5;
  t.coarse_flags[2] = 12;
  t.coarse_flags[4] = 40;  // the special flag
  t.coarse_special_room = 0x25;
  t.coarse_room_flag_mask = 0x10;
  t.routing_variables[0] = w(0xC117);
  t.routing_variables[1] = w(0xC118);
  t.transition_direction = w(direction_at);
  t.room_tiles = w(tiles_at);
  // Stacks 0 and 1 meet at CE80, and entries 2 and 3 stay empty, so CF00 to CF7F belongs to no
  // stack. The stack window test needs both the shared border and the gap.
  t.stacks[0] = {w(0xCE00), w(0xCE80)};
  t.stacks[1] = {w(0xCE80), w(0xCF00)};
  t.stacks[4] = {w(0xCF80), w(0xD000)};
  t.entry_tiles[0] = 0x40;
  t.entry_tiles[1] = 0x4F;
  return t;
}

// Turns the first n ranges into address and length pairs, so that a whole list, its order
// included, is compared in one assertion. n must not exceed the ranges the callee wrote, because
// the rest of the array is uninitialised.
Ranges listed(const kestrin_ghost_key_range *ranges, int n) {
  Ranges out;
  for (int i = 0; i < n; ++i) out.emplace_back(ranges[i].address, ranges[i].length);
  return out;
}

// Builds a fake core with a guest attached over a table set the fixture owns. compat holds a
// pointer to that set rather than a copy, so a test can change an entry after SetUp and expect the
// next call to follow it. The guest is attached to the core, so it is detached before the core is
// destroyed.
struct GhostKeys : ::testing::Test {
  void SetUp() override {
    compat.guest_tables = &tables;
    compat.seasons_rules = 1;
    compat.lost_woods_rules = 1;
    const std::vector<uint8_t> rom = kestrin_fake_core_rom();
    const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
    core = kestrin_fake_core_create(rom.data(), rom.size(), &options, 0);
    ASSERT_NE(core, nullptr);
    fake = kestrin_fake_core_of(core);
    guest = kestrin_guest_attach(core, &compat);
    ASSERT_NE(guest, nullptr);
  }
  void TearDown() override {
    kestrin_guest_detach(guest);
    kestrin_core_destroy(core);
  }
  // Valid from C000 upwards only; a lower address would give a negative index into the array.
  uint8_t &at(uint16_t address) { return fake->wram[address - 0xC000]; }
  Ranges key_ranges() {
    kestrin_ghost_key_range r[kestrin_ghost_max_ranges];
    return listed(r, kestrin_ghost_key_ranges(&compat, r, kestrin_ghost_max_ranges));
  }

  kestrin_guest_table_set tables = key_tables();
  kestrin_compat compat{};
  kestrin_core *core = nullptr;
  kestrin_fake_core *fake = nullptr;
  kestrin_guest *guest = nullptr;
};

// The expected key in order: entries 0 and 1 are the group and room, entry 5 is the season and
// entry 19 is key_variables[6]. Other tests use these positions, so an inserted entry means
// adjusting their indices too. Without group and room the lengths add up to 1066 bytes.
const Ranges full_key = {{0xC100, 1}, {0xC101, 1}, {0xC102, 1},    {0xC103, 1}, {0xC104, 1}, {0xC109, 1},
                         {0xC105, 1}, {0xC106, 1}, {0xC10A, 1},    {0xC10B, 3}, {0xC10E, 1}, {0xC200, 16},
                         {0xC10F, 1}, {0xC107, 1}, {0xC110, 1},    {0xC111, 1}, {0xC112, 1}, {0xC300, 8},
                         {0xC113, 1}, {0xC108, 1}, {0xC400, 0x400}};

TEST_F(GhostKeys, KeyRangesInOrderWithoutAbsentEntriesAndTheSeasonOnlyWithSeasonRules) {
  EXPECT_EQ(key_ranges(), full_key);
  compat.seasons_rules = 0;
  tables.key_variables[6] = kestrin_guest_absent;
  Ranges expected = full_key;
  // The later entry is erased first; erasing entry 5 first would shift C108 from index 19 to 18
  // and the wrong range would go.
  expected.erase(expected.begin() + 19);
  expected.erase(expected.begin() + 5);
  EXPECT_EQ(key_ranges(), expected);
  // With room for four ranges the call returns four, the number written and not the number that
  // exist. A null compat and one without guest tables both give an empty list.
  kestrin_ghost_key_range r[4];
  EXPECT_EQ(kestrin_ghost_key_ranges(&compat, r, 4), 4);
  EXPECT_EQ(kestrin_ghost_key_ranges(nullptr, r, 4), 0);
  kestrin_compat bare{};
  EXPECT_EQ(kestrin_ghost_key_ranges(&bare, r, 4), 0);
}

TEST_F(GhostKeys, SnapshotLeavesOutGroupAndRoomAndRefusesUnreadableOrOversizedKeys) {
  at(group_at) = 0x11;
  at(room_at) = 0x22;
  at(0xC102) = 0xA1;
  at(season_at) = 3;
  at(room_flags_at + 0x3FF) = 0x5A;
  uint8_t key[kestrin_ghost_max_key];
  const size_t n = kestrin_ghost_key_snapshot(guest, key, sizeof key);
  size_t expected = 0;
  // Starts at 2 because the snapshot has no bytes for group and room, which makes the expected
  // size 1066.
  for (size_t i = 2; i < full_key.size(); ++i) expected += full_key[i].second;
  ASSERT_EQ(n, expected);
  EXPECT_EQ(key[0], 0xA1);  // the first byte is the one after group and room
  // Offsets 0 to 2 hold C102, C103 and C104, and the season follows them at offset 3.
  EXPECT_EQ(key[3], 3);     // the season
  EXPECT_EQ(key[n - 1], 0x5A);
  // A buffer one byte too small yields 0, not a shortened key, so a caller can't mistake a partial
  // key for a whole one.
  EXPECT_EQ(kestrin_ghost_key_snapshot(guest, key, n - 1), 0u);
  // A key of exactly 2048 bytes fits, one more does not.
  tables.flag_ranges[1].length = static_cast<uint16_t>(0x400 + kestrin_ghost_max_key - n);
  // The last range has grown by 2048 - 1066 = 982 bytes to 2006 and now ends at CBD5, still in
  // work RAM, so only the size limit is tested here.
  EXPECT_EQ(kestrin_ghost_key_snapshot(guest, key, sizeof key), kestrin_ghost_max_key);
  tables.flag_ranges[1].length++;
  EXPECT_EQ(kestrin_ghost_key_snapshot(guest, key, sizeof key), 0u);
  // The length goes back to its old value first, so that the final 0 can come only from the range
  // that cannot be read.
  tables.flag_ranges[1].length = 0x400;
  tables.flags_d.start = kestrin_guest_address(0xA000, 0);  // cartridge RAM the game lacks
  EXPECT_EQ(kestrin_ghost_key_snapshot(guest, key, sizeof key), 0u);
}

TEST_F(GhostKeys, ObjectWatchAndExemptRanges) {
  kestrin_ghost_key_range r[kestrin_ghost_max_ranges];
  // The watched ranges are the key from its fifth entry on: group, room, C102 and C103 are left
  // out, while C104 and the season stay in.
  Ranges watch(full_key.begin() + 4, full_key.end());
  EXPECT_EQ(listed(r, kestrin_ghost_object_watch_ranges(&compat, r, kestrin_ghost_max_ranges)), watch);

  tables.link_flags = w(0xC900);
  tables.policy_input_30 = w(0xC901);
  tables.policy_input_47 = w(0xC902);
  tables.scroll_mode = w(0xC904);
  tables.exempt_variables[0] = w(0xC905);
  tables.six_bytes[0] = w(0xC906);
  tables.exempt_range = {w(0xC910), w(0xC918)};
  tables.policy_input_43 = w(0xC907);
  tables.exempt_area = w(0xCA00);
  tables.exempt_variables[5] = w(0xC908);
  tables.interaction_page = 0xDD;
  // The direction byte comes from key_tables, and the four bytes at D00A from no field set here.
  // The range C910 to C918 has an exclusive end and so counts 8 bytes, and the interaction page DD
  // gives offset 40 in each page from DD to DF. The exempt variables left at zero add no entry.
  const Ranges exempt = {{0xC900, 1},   {0xC901, 1}, {0xC902, 1}, {0xC904, 1}, {direction_at, 1},
                         {0xD00A, 4},   {0xC905, 1}, {0xC906, 1}, {0xC910, 8}, {0xC907, 1},
                         {0xCA00, 256}, {0xC908, 1}, {0xDD40, 1}, {0xDE40, 1}, {0xDF40, 1}};
  EXPECT_EQ(listed(r, kestrin_ghost_key_exempt_ranges(&compat, r, kestrin_ghost_max_ranges)), exempt);
}

TEST_F(GhostKeys, CoarseRangesTakeEachFlagByteOnce) {
  kestrin_ghost_key_range r[kestrin_ghost_max_ranges];
  // Flags 3 and 5 share C200, which is listed once. The lengths add up to 9 bytes, with C205 at
  // snapshot offset 2 and C415 at offset 8, and the offsets in the change test rely on this
  // layout.
  const Ranges coarse = {{0xC200, 1}, {0xC201, 1}, {0xC205, 1}, {0xC113, 1},
                         {0xC10E, 1}, {0xC800, 2}, {0xC114, 1}, {0xC415, 1}};
  EXPECT_EQ(listed(r, kestrin_ghost_key_coarse_ranges(&tables, r, kestrin_ghost_max_ranges)), coarse);
  at(0xC205) = 0x77;
  at(0xC415) = 0x99;
  uint8_t snapshot[16];
  ASSERT_EQ(kestrin_ghost_coarse_snapshot(guest, snapshot, sizeof snapshot), 9u);
  EXPECT_EQ(snapshot[2], 0x77);
  EXPECT_EQ(snapshot[8], 0x99);
  EXPECT_EQ(kestrin_ghost_coarse_snapshot(guest, snapshot, 8), 0u);
}

TEST_F(GhostKeys, CoarseChangeTest) {
  // Snapshot offsets: 0 C200 (flags 3, 5), 1 C201 (flag 12), 2 C205 (flag 40, special), 3 C113, 4 C10E,
  // 5-6 C800, 7 C114, 8 C415 (a room-flag byte).
  struct Case {
    // Each case starts from two equal snapshots and flips bits in the second. A room of -1 means
    // the change is general; otherwise it is the one room concerned. The address is compared only
    // when a change is expected.
    const char *what;
    std::vector<std::pair<int, uint8_t>> flips;  // (offset, bits)
    size_t length;
    int changed;
    uint16_t address;
    int32_t room;
  };
  // The special flag counts as a change for its own room only while nothing else coarse differs:
  // with C113 also changed, that address is reported and the room is -1, although C205 comes
  // earlier in the snapshot. In a room-flag byte the masked bit 0x10 is ignored, so 0x11 is a
  // change through bit 0 alone.
  const Case cases[] = {
      {"nothing", {}, 9, 0, 0, -1},
      {"another flag's bit", {{0, 0x01}, {1, 0xEF}}, 9, 0, 0, -1},
      {"a coarse flag", {{0, 0x08}}, 9, 1, 0xC200, -1},
      {"flag 12", {{1, 0x10}}, 9, 1, 0xC201, -1},
      {"the special flag alone", {{2, 0x01}}, 9, 1, 0xC205, 0x25},
      {"the special flag and a bit of no coarse flag", {{2, 0x03}}, 9, 1, 0xC205, 0x25},
      {"the special flag with a world byte", {{2, 0x01}, {3, 0x80}}, 9, 1, 0xC113, -1},
      {"room flag bit 4", {{8, 0x10}}, 9, 0, 0, -1},
      {"room flag bit 0", {{8, 0x11}}, 9, 1, 0xC415, -1},
      {"past the length", {{8, 0x01}}, 8, 0, 0, -1},
      {"a short page byte", {{6, 0x40}}, 9, 1, 0xC801, -1},
  };
  for (const Case &c : cases) {
    uint8_t before[9] = {}, after[9] = {};
    for (auto [offset, bits] : c.flips) after[offset] ^= bits;
    // Neither start value is a valid answer in the table, so a result that was not written shows
    // up. The room must be written even when nothing changed.
    uint16_t address = 0xFFFF;
    int32_t room = 7;
    EXPECT_EQ(kestrin_ghost_coarse_changed(&tables, before, after, c.length, &address, &room), c.changed) << c.what;
    EXPECT_EQ(room, c.room) << c.what;
    if (c.changed) {
      EXPECT_EQ(address, c.address) << c.what;
    }
  }
  // Without the special flag's room every change is general.
  tables.coarse_special_room = 0xFF;
  uint8_t before[9] = {}, after[9] = {};
  after[2] = 0x01;
  int32_t room = 0;
  // The address result is optional: null is passed and the room is still written.
  EXPECT_EQ(kestrin_ghost_coarse_changed(&tables, before, after, 9, nullptr, &room), 1);
  EXPECT_EQ(room, -1);
  // No coarse ranges: nothing changes.
  kestrin_guest_table_set none{};
  EXPECT_EQ(kestrin_ghost_coarse_changed(&none, before, after, 9, nullptr, &room), 0);
  EXPECT_EQ(room, -1);
}

TEST_F(GhostKeys, RoutingKeysOnlyForRoutineZeroWithLostWoodsRules) {
  kestrin_ghost_key_range r[8];
  // The routing key is the two routing variables followed by the season, three bytes in all. Other
  // routines get no ranges, and their snapshot has length 0.
  EXPECT_EQ(listed(r, kestrin_ghost_routing_key_ranges(&compat, 0, r, 8)),
            (Ranges{{0xC117, 1}, {0xC118, 1}, {season_at, 1}}));
  EXPECT_EQ(kestrin_ghost_routing_key_ranges(&compat, 1, r, 8), 0);
  at(0xC117) = 4;
  at(0xC118) = 5;
  at(season_at) = 2;
  uint8_t key[4] = {};
  ASSERT_EQ(kestrin_ghost_routing_key_snapshot(guest, 0, key, 4), 3u);
  EXPECT_EQ(key[0], 4);
  EXPECT_EQ(key[2], 2);
  EXPECT_EQ(kestrin_ghost_routing_key_snapshot(guest, 2, key, 4), 0u);
  compat.lost_woods_rules = 0;
  EXPECT_EQ(kestrin_ghost_routing_key_ranges(&compat, 0, r, 8), 0);
}

TEST_F(GhostKeys, EntryDependentTiles) {
  EXPECT_EQ(kestrin_ghost_entry_dependent_tile(&tables, 0x3F), 0);
  EXPECT_EQ(kestrin_ghost_entry_dependent_tile(&tables, 0x40), 1);
  EXPECT_EQ(kestrin_ghost_entry_dependent_tile(&tables, 0x4F), 1);
  EXPECT_EQ(kestrin_ghost_entry_dependent_tile(&tables, 0x50), 0);
  const kestrin_guest_table_set none{};
  // An empty table set has both tile bounds at zero. The loop includes tile 0 because a plain
  // range test from 0 to 0 would wrongly accept it.
  for (uint32_t tile = 0; tile < 256; ++tile) EXPECT_EQ(kestrin_ghost_entry_dependent_tile(&none, tile), 0);
}

// ---- The read trace.

struct Trace : GhostKeys {
  // Runs the base fixture first, since the trace needs the attached guest. The probe is put in
  // after the trace is switched on, and trace_begin then points the trace at this fixture's own
  // lists, which the tests read directly.
  void SetUp() override {
    GhostKeys::SetUp();
    kestrin_ghost_trace_setup(&trace, guest);
    ASSERT_EQ(kestrin_ghost_set_trace(&trace, 1), 0);
    // Reads the guest delivers are counted here before the trace takes them.
    kestrin_guest_set_read_trace(guest, probe, this);
    kestrin_ghost_trace_begin(&trace, &reads, &watches);
  }
  // Counts a delivered read and hands it on to the trace. Without the second call the lists and
  // counters would stay empty, whatever was delivered.
  static void probe(void *user, uint16_t address, uint16_t sp) {
    auto *self = static_cast<Trace *>(user);
    ++self->delivered;
    kestrin_ghost_on_read(&self->trace, address, sp);
  }
  void read(uint16_t address, uint16_t sp = 0xCE40) {
    fake->registers.sp = sp;
    kestrin_fake_core_read(core, address);
  }
  // Tells whether delivery is on by making one real read and looking for a change in the counter.
  // The read has side effects: it enters the read list while the traced routine runs and raises
  // the load counters. C050 is in no watched range, so the watch list is not touched.
  bool delivers() {
    const uint32_t before = delivered;
    read(0xC050);
    return delivered != before;
  }
  // The stack pointer must be set before the event, because the trace takes its stack window from
  // the value at the routine's entry.
  void enter_traced(uint16_t sp = 0xCE40) {
    fake->registers.sp = sp;
    kestrin_ghost_trace_event(&trace, kestrin_ghost_event_traced);
  }

  kestrin_ghost_trace trace;
  kestrin_ghost_read_list reads{};
  kestrin_ghost_watch_list watches{};
  uint32_t delivered = 0;
};

TEST_F(Trace, ReadListTakesDistinctGameMemoryUpTo256) {
  enter_traced();
  EXPECT_EQ(trace.window_low, 0xCE00);
  EXPECT_EQ(trace.window_high, 0xCE80);
  for (uint16_t i = 0; i < 300; ++i) read(static_cast<uint16_t>(0xC000 + i));
  read(0xC000);
  read(0xC001);
  // The loop reads 300 different addresses: 256 fill the list and 44 are refused. The two repeats
  // are neither listed nor refused again, but they do count as traced, which makes 302.
  EXPECT_EQ(reads.count, 256u);
  EXPECT_EQ(reads.refused, 44u);
  EXPECT_EQ(reads.addresses[0], 0xC000);
  EXPECT_EQ(reads.addresses[255], 0xC0FF);
  EXPECT_EQ(trace.reads_traced, 302u);
  EXPECT_EQ(kestrin_ghost_read_counts(&trace)[0xC000], 2u);
}

TEST_F(Trace, ReadsOutsideTheListedMemoryAndOnAnotherStack) {
  enter_traced();
  for (uint16_t a : {uint16_t{0x4000}, uint16_t{0xA000}, uint16_t{0xE100}, uint16_t{0xFF00}, uint16_t{tiles_at},
                     uint16_t{tiles_at + 255}, uint16_t{0xCE10}, uint16_t{0xCFF0}})
    read(a);
  // Being traced and being listed are separate: all eight reads are counted, but ROM, cartridge
  // RAM, echo RAM, an I/O register, both ends of the room tiles and two stack addresses stay off
  // the list. High RAM and the first byte after the tiles are accepted.
  EXPECT_EQ(reads.count, 0u);
  EXPECT_EQ(trace.reads_traced, 8u);
  read(0xFF90);
  read(tiles_at + 256);
  ASSERT_EQ(reads.count, 2u);
  EXPECT_EQ(reads.addresses[0], 0xFF90);
  EXPECT_EQ(reads.addresses[1], tiles_at + 256);
  // Another game thread's stack: counted as outside, neither traced nor listed.
  read(0xC777, 0xCEC0);
  EXPECT_EQ(reads.outside_stack, 1u);
  EXPECT_EQ(trace.reads_traced, 10u);
  EXPECT_EQ(kestrin_ghost_read_counts(&trace)[0xC777], 0u);
  // The untraced routine's reads are not counted.
  kestrin_ghost_trace_event(&trace, kestrin_ghost_event_untraced);
  // The untraced event has switched delivery off, so it is forced on again here. The read then
  // reaches the trace, which must itself refuse to count it.
  kestrin_guest_enable_read_trace(guest, 1);
  read(0xC778);
  EXPECT_EQ(trace.reads_traced, 10u);
}

TEST_F(Trace, StackWindowIsTheLastStackHoldingTheStackPointer) {
  fake->registers.sp = 0xCE80;  // the end of stack 0 and the start of stack 1
  EXPECT_EQ(kestrin_ghost_trace_stack_of_entry(&trace), 1);
  EXPECT_EQ(trace.window_low, 0xCE80);
  // CF40 lies in the gap between the stacks, so no window is found and both bounds are cleared
  // instead of keeping the previous stack's.
  fake->registers.sp = 0xCF40;
  EXPECT_EQ(kestrin_ghost_trace_stack_of_entry(&trace), 0);
  EXPECT_EQ(trace.window_low | trace.window_high, 0);
}

TEST_F(Trace, ObjectWatchReadsDuringTheLoad) {
  // The load must begin before the watch event; a watched routine that starts outside a load
  // delivers no reads.
  kestrin_ghost_trace_load_begins(&trace);
  kestrin_ghost_trace_event(&trace, kestrin_ghost_event_watch);
  EXPECT_TRUE(delivers());
  read(0xC105);
  read(0xC105);
  read(group_at);  // not watched
  read(0xC103);    // not watched
  // The direction byte is in no watched range, so its read sets a mark of its own and takes no
  // place in the list.
  read(direction_at);
  EXPECT_EQ(watches.count, 1u);
  EXPECT_EQ(watches.addresses[0], 0xC105);
  EXPECT_EQ(watches.direction_read, 1);
  EXPECT_EQ(reads.count, 0u);
  watches.direction_read = 0;
  // After this event a read of the direction byte no longer sets the mark, while key addresses are
  // still listed, as the loop below shows.
  kestrin_ghost_trace_event(&trace, 7);
  read(direction_at);
  EXPECT_EQ(watches.direction_read, 0);
  // 32 addresses at most.
  for (uint16_t a = 0; a < 40; ++a) read(static_cast<uint16_t>(room_flags_at + a));
  // C105 already holds one place, so 31 of the 40 new addresses fit and nine are refused. Reading
  // the last refused address again must not raise that number.
  read(room_flags_at + 39);
  EXPECT_EQ(watches.count, 32u);
  EXPECT_EQ(watches.refused, 9u);
}

TEST_F(Trace, DeliveryFollowsTheRunsEvents) {
  struct Step {
    const char *what;
    std::function<void(kestrin_ghost_trace *)> act;
    bool delivered;
  };
  const auto event = [](uint32_t type) {
    return [type](kestrin_ghost_trace *t) { kestrin_ghost_trace_event(t, type); };
  };
  // The steps form one continuous run, each starting from the state the previous one left, so they
  // can't be reordered or removed singly. Watched routines nest, and delivery goes on until the
  // outermost returns. After the late capture the traced routine alone keeps it on, so its return
  // must stop it.
  const Step steps[] = {
      {"begin", [](kestrin_ghost_trace *) {}, false},
      {"primed without load counts", kestrin_ghost_trace_primed, false},
      {"traced routine starts", event(kestrin_ghost_event_traced), true},
      {"untraced routine starts", event(kestrin_ghost_event_untraced), false},
      {"untraced routine returns", event(kestrin_ghost_event_untraced_return), true},
      {"traced routine returns", event(kestrin_ghost_event_traced_return), false},
      {"watched routine outside the load", event(kestrin_ghost_event_watch), false},
      {"its return", event(kestrin_ghost_event_watch_return), false},
      {"load begins", kestrin_ghost_trace_load_begins, false},
      {"watched routine in the load", event(kestrin_ghost_event_watch), true},
      {"a nested one", event(kestrin_ghost_event_watch), true},
      {"the nested one returns", event(kestrin_ghost_event_watch_return), true},
      {"untraced routine while watching", event(kestrin_ghost_event_untraced), true},
      {"its return outside the traced routine", event(kestrin_ghost_event_untraced_return), true},
      {"the watched routine returns", event(kestrin_ghost_event_watch_return), false},
      {"traced routine starts", event(kestrin_ghost_event_traced), true},
      {"watched again", event(kestrin_ghost_event_watch), true},
      {"late capture ends the watch", event(kestrin_ghost_event_late_capture), true},
      {"traced routine returns", event(kestrin_ghost_event_traced_return), false},
      {"capture", kestrin_ghost_trace_capture, false},
  };
  for (const Step &s : steps) {
    s.act(&trace);
    EXPECT_EQ(delivers(), s.delivered) << s.what;
  }
  EXPECT_EQ(trace.depth, 0);

  // With load counters every read of a primed run is delivered and counted.
  ASSERT_EQ(kestrin_ghost_set_trace_load(&trace, 1), 0);
  // Begins a second run, so the primed state has to be set again; until then the load counters
  // cause no delivery.
  kestrin_ghost_trace_begin(&trace, &reads, &watches);
  EXPECT_FALSE(delivers());
  kestrin_ghost_trace_primed(&trace);
  EXPECT_TRUE(delivers());
  kestrin_ghost_trace_event(&trace, kestrin_ghost_event_untraced);
  EXPECT_TRUE(delivers());
  kestrin_ghost_trace_event(&trace, kestrin_ghost_event_traced_return);
  EXPECT_TRUE(delivers());
  kestrin_ghost_trace_capture(&trace);
  EXPECT_TRUE(delivers());
  // Each of the four successful checks since priming read C050 once; the check before priming was
  // not delivered and does not count.
  EXPECT_EQ(kestrin_ghost_load_read_counts(&trace)[0xC050], 4u);
  ASSERT_EQ(kestrin_ghost_set_trace_load(&trace, 0), 0);
  EXPECT_EQ(kestrin_ghost_load_read_counts(&trace), nullptr);

  // Off: the function is removed and nothing is delivered.
  ASSERT_EQ(kestrin_ghost_set_trace(&trace, 0), 0);
  // Delivery is forced on so that only the removed function can explain why the counter stands
  // still.
  kestrin_guest_enable_read_trace(guest, 1);
  const uint32_t before = delivered;
  read(0xC050);
  EXPECT_EQ(delivered, before);
}

// ---- ROM scans.

using predict_fixture::PredictRom;

constexpr uint16_t areas_at = 0x6000, routed_at = 0x6200;  // bank 6, after the tileset lists

// The scans read the ROM image directly, so no core or guest is needed. One rooms object serves
// several scans within a test, and the assertions rely on each scan replacing the results of the
// one before.
struct Scans : ::testing::Test {
  void SetUp() override {
    tables.season_areas = kestrin_guest_address(areas_at, 6);
    tables.self_routed_rooms = kestrin_guest_address(routed_at, 6);
    compat.guest_tables = &tables;
    compat.data_tables = &p.tables;
  }
  const uint8_t *rom() const { return p.rom.image.data(); }
  size_t size() const { return p.rom.image.size(); }

  PredictRom p;
  kestrin_guest_table_set tables{};
  kestrin_compat compat{};
  kestrin_ghost_rooms rooms{};
};

TEST_F(Scans, FixedSeasonAreas) {
  // Rooms 0-15 area 1, 16-31 area 2 (room 17 draws the seasonal tile), the rest area 0.
  Bytes areas(256, 0);
  for (int r = 0; r < 32; ++r) areas[r] = r < 16 ? 1 : 2;
  p.poke(6, areas_at, areas);
  Bytes seasonal(80, predict_fixture::base_tile);
  seasonal[7 * 10 + 9] = 0x20;  // the last tile of the eighth row
  p.poke(1, 0x4450, seasonal);
  // Layout entries are two bytes, low byte first. Room 17's is at 4100 + 34 = 4122 and holds 0050,
  // which leads to the 80 tiles, eight rows of ten, placed at 4450.
  p.poke(1, 0x4100 + 2 * 17, {0x50, 0x00});
  compat.seasons_rules = 1;
  kestrin_ghost_find_fixed_seasons(&rooms, &compat, rom(), size());
  // Zero means the area's season is fixed. Area 1 qualifies because none of its rooms draws a
  // seasonal tile, while the single tile in room 17 is enough to rule out area 2. Area 5, which no
  // room uses, is not fixed either.
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 1), 0);
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 2), 1);
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 0), 1);
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 5), 1);
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 0xF0), 0);
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 0xFF), 0);
  EXPECT_EQ(rooms.room_area[17], 2);

  // Without season rules only the areas from F0 are fixed.
  compat.seasons_rules = 0;
  kestrin_ghost_find_fixed_seasons(&rooms, &compat, rom(), size());
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 1), 1);
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 0xF3), 0);

  // A layout that cannot be read ends the scan: the areas read so far stay, none is fixed below F0.
  compat.seasons_rules = 1;
  // Room 20's entry at 4128 becomes C000, with both top bits set. Its area is still recorded, so
  // the area is stored before the layout is read. Area 1's sixteen rooms were read by then, yet an
  // incomplete scan does not call it fixed.
  p.poke(1, 0x4100 + 2 * 20, {0x00, 0xC0});  // the unused fourth mode
  kestrin_ghost_find_fixed_seasons(&rooms, &compat, rom(), size());
  EXPECT_EQ(rooms.room_area[20], 2);
  EXPECT_EQ(rooms.room_area[0], 1);
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 1), 1);
  EXPECT_EQ(kestrin_ghost_area_holds_season(&rooms, 0xF0), 0);
}

TEST_F(Scans, OpenWaterRoomsAndTheirExtent) {
  // Group 2's rooms take their tileset bytes from a list of their own: rooms 0x23 and 0x45 use tileset 5,
  // whose flags under 0x55 read 0x41.
  Bytes list(256, 3);
  list[0x23] = 5;
  list[0x45] = 0x85;  // bit 7 is stripped
  p.poke(6, 0x5300, list);
  p.poke(6, 0x5000 + 2 * 2, {0x00, 0x53});
  // Tileset records are 8 bytes long and the flags are byte 1, so tileset 5's are at 4029. The
  // extra bit in 0x43 disappears under the mask: 0x43 & 0x55 = 0x41.
  p.poke(6, 0x4000 + 8 * 5 + 1, {0x43});
  compat.open_water_rules = 1;
  kestrin_ghost_find_open_water_rooms(&rooms, &compat, rom(), size());
  EXPECT_EQ(kestrin_ghost_room_open_water(&rooms, 2, 0x23), 1);
  EXPECT_EQ(kestrin_ghost_room_open_water(&rooms, 10, 0x45), 1);  // groups modulo 8
  EXPECT_EQ(kestrin_ghost_room_open_water(&rooms, 2, 0x24), 0);
  EXPECT_EQ(kestrin_ghost_room_open_water(&rooms, 0, 0x23), 0);
  uint8_t box[4] = {};
  ASSERT_EQ(kestrin_ghost_open_water_extent(&rooms, 2, box), 1);
  // The box is left column, top row, width and height. Rooms 0x23 and 0x45 are at column 3, row 2
  // and column 5, row 4, which gives 5 - 3 + 1 = 3 and 4 - 2 + 1 = 3.
  EXPECT_EQ(Bytes(box, box + 4), (Bytes{3, 2, 3, 3}));
  EXPECT_EQ(kestrin_ghost_open_water_extent(&rooms, 0, box), 0);
  compat.open_water_rules = 0;
  kestrin_ghost_find_open_water_rooms(&rooms, &compat, rom(), size());
  EXPECT_EQ(kestrin_ghost_room_open_water(&rooms, 2, 0x23), 0);
}

TEST_F(Scans, MapRooms) {
  compat.map_x = 1;
  compat.map_y = 1;
  // Width and height act as exclusive limits on column and row, not as counts from the first ones.
  // With these values columns 1 to 3 and rows 1 and 2 are on the map.
  compat.map_width = 4;
  compat.map_height = 3;
  Bytes list(256, 3);
  list[0x12] = 6;  // a tileset whose flags lack bit 0
  p.poke(6, 0x5300, list);
  p.poke(6, 0x5000, {0x00, 0x53});
  p.poke(6, 0x4000 + 8 * 6 + 1, {0x40});
  kestrin_ghost_find_map_rooms(&rooms, &compat, rom(), size());
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 0, 0x00), 1);  // without the rules every room is on the map
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 2, 0x11), 0);  // groups other than 0 and 1
  compat.tileset_map_rules = 1;
  kestrin_ghost_find_map_rooms(&rooms, &compat, rom(), size());
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 0, 0x11), 1);
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 0, 0x23), 1);
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 0, 0x12), 0);  // its tileset is off the map
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 0, 0x00), 0);  // left of the first column
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 0, 0x14), 0);  // column 4 is not below the width
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 0, 0x31), 0);  // row 3 is not below the height
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 1, 0x11), 1);
  EXPECT_EQ(kestrin_ghost_room_on_map(&rooms, 9, 0x11), 1);  // group 9 is group 1
}

TEST_F(Scans, SelfRoutedRooms) {
  Bytes pointers;
  for (int g = 0; g < 8; ++g) pointers.insert(pointers.end(), {0x40, 0x62});  // every group: an empty list
  pointers[0] = 0x10;                                                         // group 0
  pointers[2] = 0x20;                                                         // group 1
  // The pointers are stored low byte first, so changing the low byte turns 6240 into 6210 for
  // group 0 and 6220 for group 1.
  p.poke(6, routed_at, pointers);
  // A list is pairs of room and routine, ended by a room of 0. Room 0x11 has routine 0, which is a
  // valid routine, so "none" has to be -1 and a test for non-zero would miss this room.
  p.poke(6, routed_at + 0x10, {0x11, 0x00, 0x22, 0x03, 0x00, 0x33, 0x01});
  p.poke(6, routed_at + 0x20, {0x00, 0x05, 0x44, 0x02});
  p.poke(6, routed_at + 0x40, {0x00});
  kestrin_ghost_find_self_routed_rooms(&rooms, &compat, rom(), size());
  EXPECT_EQ(kestrin_ghost_room_routine(&rooms, 0, 0x11), 0);
  EXPECT_EQ(kestrin_ghost_room_self_routed(&rooms, 0, 0x11), 1);
  EXPECT_EQ(kestrin_ghost_room_routine(&rooms, 0, 0x22), 3);
  EXPECT_EQ(kestrin_ghost_room_routine(&rooms, 0, 0x33), -1);  // after the list's end
  EXPECT_EQ(kestrin_ghost_room_self_routed(&rooms, 0, 0x33), 0);
  EXPECT_EQ(kestrin_ghost_room_routine(&rooms, 1, 0x44), -1);  // a list starting with room 0 marks nothing
  EXPECT_EQ(kestrin_ghost_room_routine(&rooms, 8, 0x22), 3);   // groups modulo 8
  // A pointer table past the image's end ends the whole scan with nothing marked.
  tables.self_routed_rooms = kestrin_guest_address(0x7FFF, 7);
  kestrin_ghost_find_self_routed_rooms(&rooms, &compat, rom(), size());
  // Room 0x22 had routine 3 after the previous scan, so -1 shows that old marks are cleared even
  // when the scan ends at once.
  EXPECT_EQ(kestrin_ghost_room_routine(&rooms, 0, 0x22), -1);
}

}  // namespace
}  // namespace ghost_keys_test
