#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mods/mod_warps.h"
#include "tests/engine/mods/mod_warps_fixture.h"
#include "game/data_tables.h"
#include "support/warp_image.h"

namespace mod_warps_edit_test {

using namespace mod_warps_fixture;

class ModWarpsEditTest : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Games, ModWarpsEditTest, testing::Values(ages, seasons), game_name);

// The entries of a list in the image, from its address up to and including its last entry.
std::vector<warp_entry> list_at(opened &o, uint32_t address) {
  std::vector<warp_entry> entries;
  for (;; address += 4) {
    entries.push_back({o.at(address), o.at(address + 1), o.at(address + 2), o.at(address + 3)});
    if (o.at(address) & 0x80) {
      return entries;
    }
  }
}

uint32_t source_list(opened &o, uint32_t group) {
  return o.word_at(o.tables().entries[kestrin_data_warp_sources].address + 2 * group);
}
uint32_t destination_list(opened &o, uint32_t group) {
  return o.word_at(o.tables().entries[kestrin_data_warp_destinations].address + 2 * group);
}

// ---- Destinations ----

TEST_P(ModWarpsEditTest, ADestinationReusesTheFirstUnusedIndexElseIsAppended) {
  opened o(GetParam(), small_world());
  ASSERT_NE(o.warps, nullptr) << o.message;
  uint64_t *before = mod_warps_lookups(o.warps);
  ASSERT_NE(before, nullptr);
  const uint8_t first[3] = {0x61, 0x62, 0x63};
  const uint8_t second[3] = {0x71, 0x72, 0x73};
  uint32_t index = 99;
  ASSERT_EQ(mod_warps_destination(o.warps, 1, first, &index), 0);
  EXPECT_EQ(index, 1u);  // index 0 is used, 1 is not
  ASSERT_EQ(mod_warps_destination(o.warps, 1, second, &index), 0);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(o.warps->destination_count[1], 3u);
  EXPECT_EQ(mod_warps_is_destination(o.warps, 1, 0x71), 1);
  char msg[256] = "";
  ASSERT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), 0) << msg;
  // Group 1's list grew in place; the groups after it moved up by 3 and group 7's last list went to free space.
  const uint32_t list = destination_list(o, 1);
  EXPECT_EQ(list, o.layout.destination_lists[1]);
  EXPECT_EQ(o.at(list + 3), 0x61);
  EXPECT_EQ(o.at(list + 6), 0x71);
  EXPECT_EQ(o.at(list + 8), 0x73);
  EXPECT_EQ(destination_list(o, 2), o.layout.destination_lists[2] + 3);
  EXPECT_NE(destination_list(o, 7), o.layout.destination_lists[7] + 3);
  // Nothing names the new destinations: every warp of the game resolves as before, through the moved lists.
  uint64_t *after = mod_warps_lookups(o.warps);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(mod_warps_check(before, after, nullptr, 0, 2, 0, msg, sizeof msg), 0) << msg;
  mod_warps_lookups_free(before);
  mod_warps_lookups_free(after);
}

TEST_P(ModWarpsEditTest, AGroupOf255UsedDestinationsRefusesANewOne) {
  warp_tables t = small_world();
  t.destinations[3].clear();
  t.sources[3].clear();
  for (uint32_t i = 0; i < 255; ++i) {
    t.destinations[3].push_back({static_cast<uint8_t>(i), 0x11, 0x01});
    if (i < 254) {
      t.sources[3].push_back(warp_plain(static_cast<uint8_t>(i), static_cast<uint8_t>(i), 3));
    }
  }
  t.sources[3].push_back(warp_end);
  t.pad_groups = {4, 5, 6};
  {
    opened o(GetParam(), t);
    ASSERT_NE(o.warps, nullptr) << o.message;
    const uint8_t destination[3] = {0x01, 0x02, 0x03};
    uint32_t index = 0;
    ASSERT_EQ(mod_warps_destination(o.warps, 3, destination, &index), 0);
    EXPECT_EQ(index, 254u);  // the one unused index
    EXPECT_EQ(mod_warps_destination(o.warps, 3, destination, &index), -1);
    EXPECT_EQ(o.warps->destination_count[3], 255u);
  }
  t.destinations[3].pop_back();  // 254, all used: the next is appended as the 255th
  t.pad_groups = {4, 5, 6, 7};
  {
    opened o(GetParam(), t);
    ASSERT_NE(o.warps, nullptr) << o.message;
    const uint8_t destination[3] = {0x01, 0x02, 0x03};
    uint32_t index = 0;
    ASSERT_EQ(mod_warps_destination(o.warps, 3, destination, &index), 0);
    EXPECT_EQ(index, 254u);
    EXPECT_EQ(mod_warps_destination(o.warps, 3, destination, &index), -1);
  }
}

// ---- Source entries ----

TEST_P(ModWarpsEditTest, AppendInsertsBeforeTheListsLastEntry) {
  opened o(GetParam(), small_world());
  ASSERT_NE(o.warps, nullptr) << o.message;
  const warp_entry exit = warp_plain(0x66, 1, 0, 0x0C, 3);
  ASSERT_EQ(mod_warps_append(o.warps, 1, exit.data()), 0);
  EXPECT_EQ(mod_warps_has_sources(o.warps, 1, 0x66), 1);
  char msg[256] = "";
  ASSERT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), 0) << msg;
  const std::vector<warp_entry> expected = {warp_plain(0x05, 0, 0), exit, warp_end};
  EXPECT_EQ(list_at(o, source_list(o, 1)), expected);
  EXPECT_EQ(mod_warps_append(o.warps, 8, exit.data()), -1);
}

TEST_P(ModWarpsEditTest, AnInsertionAtTheStartOfAListThatAnotherSharesLeavesTheOtherAsItWas) {
  opened o(GetParam(), small_world());
  // Group 1's whole-room entry becomes a pointer to group 2's source list, whose one entry (the end) is then also a
  // position list: two lists at one address.
  const uint32_t entry = o.layout.source_lists[1];
  o.at(entry) = 0x40;
  o.word(entry + 2, o.layout.source_lists[2]);
  ASSERT_EQ(o.open(), 0) << o.message;
  const warp_entry exit = warp_plain(0x66, 1, 0, 0x0C, 3);
  ASSERT_EQ(mod_warps_append(o.warps, 2, exit.data()), 0);  // before group 2's only entry
  char msg[256] = "";
  ASSERT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), 0) << msg;
  const std::vector<warp_entry> group2 = {exit, warp_end};
  EXPECT_EQ(list_at(o, source_list(o, 2)), group2);
  // The pointer still names the end entry alone, not the entry inserted in front of it.
  EXPECT_EQ(o.word_at(source_list(o, 1) + 2), source_list(o, 2) + 4);
}

// ---- Doors ----

struct door_case {
  const char *name;
  std::vector<warp_entry> sources;  // group 0's
  uint8_t room;
  int result;
  std::vector<warp_entry> sources_after;  // a pointer entry's bytes 2-3 read as 0 0 here
  std::vector<warp_entry> door_list;      // the new position list, empty for none
};

const warp_entry door = {0x00, 0x57, 0x01, 0x24};  // position 57 to destination 1 of group 2

const door_case door_cases[] = {
    {"a room without an entry",
     {warp_plain(0x10, 0, 1), warp_plain(0x44, 1, 0, 0x3), warp_end},
     0x44,
     1,
     {warp_plain(0x10, 0, 1), warp_plain(0x44, 1, 0, 0x3), {0x00, 0x44, 0x01, 0x24}, warp_end},
     {}},
    {"a whole-room entry",
     {warp_plain(0x30, 1, 0), warp_plain(0x10, 0, 1), warp_end},
     0x10,
     0,
     {warp_plain(0x30, 1, 0), {0x40, 0x10, 0, 0}, warp_end},
     {door, {0x80, 0x00, 0x00, 0x11}}},
    {"a last entry's room (the last entry answers every room)",
     {warp_plain(0x30, 1, 0), {0x80, 0x10, 0x00, 0x11}},
     0x10,
     1,
     {warp_plain(0x30, 1, 0), {0x00, 0x10, 0x01, 0x24}, {0x80, 0x10, 0x00, 0x11}},
     {}},
    {"a pointer entry",
     {warp_pointer(0x20, 0), warp_end},
     0x20,
     0,
     {{0x40, 0x20, 0, 0}, warp_end},
     {door, {0x00, 0x34, 1, 0x21}, {0x80, 0x56, 0, 0x31}}},
    {"a whole-room entry followed by two of its edge entries",
     {warp_plain(0x10, 0, 1), warp_plain(0x10, 2, 0, 0x1), warp_pointer(0x20, 0), warp_plain(0x11, 1, 0, 0x4),
      warp_plain(0x10, 1, 0, 0xA), warp_end},
     0x10,
     0,
     {warp_plain(0x10, 2, 0, 0x1),
      warp_plain(0x10, 1, 0, 0xA),
      {0x40, 0x10, 0, 0},
      {0x40, 0x20, 0, 0},
      warp_plain(0x11, 1, 0, 0x4),
      warp_end},
     {door, {0x80, 0x00, 0x00, 0x11}}},
    {"a pointer entry followed by its room's edge entry (edge walks never reached it: it stays)",
     {warp_pointer(0x20, 0), warp_plain(0x20, 1, 0, 0x1), warp_end},
     0x20,
     0,
     {{0x40, 0x20, 0, 0}, warp_plain(0x20, 1, 0, 0x1), warp_end},
     {door, {0x00, 0x34, 1, 0x21}, {0x80, 0x56, 0, 0x31}}},
    {"a whole-room entry, an edge entry, a later pointer entry of the room and an edge entry after it",
     {warp_plain(0x10, 0, 1), warp_plain(0x10, 2, 0, 0x1), warp_pointer(0x10, 0), warp_plain(0x10, 1, 0, 0x2),
      warp_end},
     0x10,
     0,
     {warp_plain(0x10, 2, 0, 0x1), {0x40, 0x10, 0, 0}, {0x40, 0x10, 0, 0}, warp_plain(0x10, 1, 0, 0x2), warp_end},
     {door, {0x80, 0x00, 0x00, 0x11}}},
};

// The pointer entries' addresses are the image's; the comparison reads them as 0.
std::vector<warp_entry> without_addresses(std::vector<warp_entry> entries) {
  for (warp_entry &e : entries) {
    if (e[0] != 0xFF && (e[0] & 0x40)) {
      e[2] = e[3] = 0;
    }
  }
  return entries;
}

TEST_P(ModWarpsEditTest, ADoorInEachOfTheThreeCases) {
  for (const door_case &c : door_cases) {
    SCOPED_TRACE(c.name);
    warp_tables t = small_world();
    t.sources[0] = c.sources;
    opened o(GetParam(), t);
    ASSERT_NE(o.warps, nullptr) << o.message;
    uint64_t *before = mod_warps_lookups(o.warps);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(mod_warps_door(o.warps, c.room, door.data()), c.result);
    char msg[256] = "";
    ASSERT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), 0) << msg;
    const std::vector<warp_entry> sources = list_at(o, source_list(o, 0));
    EXPECT_EQ(without_addresses(sources), c.sources_after);
    for (const warp_entry &e : sources) {
      if (e[1] == c.room && e[0] != 0xFF && (e[0] & 0x40)) {
        EXPECT_EQ(list_at(o, e[2] | e[3] << 8), c.door_list);
        break;  // the first of the room's pointer entries is the door's
      }
    }
    // The game now takes the door at its position (every tile of the room for a whole-room door) and every other
    // warp as before. The door's destination is group 2's index 1 (room 0x52 in the small world), so the check
    // runs with an interior whose destination the small world holds.
    uint64_t *after = mod_warps_lookups(o.warps);
    ASSERT_NE(after, nullptr);
    const size_t town = size_t{c.room} * kestrin_mod_warps_room_values;
    const uint64_t door_value = kestrin_mod_warps_found | uint64_t{0x24} << 24 | uint64_t{0x52} << 16 | 0x3301;
    EXPECT_EQ(after[town + 0x57], door_value);
    for (uint32_t p = 0; p < 256; ++p) {
      if (p != 0x57) {
        EXPECT_EQ(after[town + p], c.result == 1 ? door_value : before[town + p]) << p;
      }
      after[town + p] = before[town + p];
    }
    EXPECT_EQ(mod_warps_check(before, after, nullptr, 0, 2, 0, msg, sizeof msg), 0) << msg;
    mod_warps_lookups_free(before);
    mod_warps_lookups_free(after);
  }
}

TEST_P(ModWarpsEditTest, ADoorRefusesWhenTheModelIsFull) {
  warp_tables t = small_world();
  t.sources[0] = {warp_plain(0x10, 0, 1), warp_end};
  opened o(GetParam(), t);
  ASSERT_NE(o.warps, nullptr) << o.message;
  o.warps->reference_count = kestrin_mod_warps_max_references;             // no room for the door's reference
  const uint8_t *list = o.warps->pieces[o.warps->regions[8].piece].bytes;  // group 0's source list
  const std::vector<uint8_t> sources(list, list + 8);
  const uint32_t pieces = o.warps->piece_count;
  EXPECT_EQ(mod_warps_door(o.warps, 0x10, door.data()), -1);
  EXPECT_EQ(std::vector<uint8_t>(list, list + 8), sources);
  EXPECT_EQ(o.warps->piece_count, pieces);
  EXPECT_EQ(o.warps->list_count, 0u);
  o.warps->reference_count = 1;
}

// ---- Commit ----

TEST_P(ModWarpsEditTest, CommitRefusesAFullBankAndAListThatIsGoneWritingNothing) {
  const uint32_t end = warp_game_tables(GetParam()).entries[kestrin_data_warp_end].address;
  const uint32_t free_bytes = 0x8000 - end;
  // Group 7's source list (4 bytes) grows by 4 bytes an entry; it leaves its place when it outgrows its own 4 bytes
  // and the 8 of the position list after it, and then needs free space past the end of the warp data.
  const uint32_t fitting = (free_bytes - 4) / 4;
  for (uint32_t entries : {fitting, fitting + 1}) {
    SCOPED_TRACE(entries);
    opened o(GetParam(), small_world());
    ASSERT_NE(o.warps, nullptr) << o.message;
    for (uint32_t i = 0; i < entries; ++i) {
      const warp_entry e = warp_plain(static_cast<uint8_t>(i), 0, 0, 1);
      ASSERT_EQ(mod_warps_append(o.warps, 7, e.data()), 0);
    }
    const std::vector<uint8_t> bank = o.bank();
    char msg[256] = "";
    if (entries == fitting) {
      ASSERT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), 0) << msg;
      EXPECT_EQ(source_list(o, 7), end);
      EXPECT_EQ(mod_warps_free_bytes(o.warps), free_bytes - (4 + 4 * entries) + 4);
    } else {
      EXPECT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), -1);
      char expected[128];
      std::snprintf(expected, sizeof expected, "bank 04 is full: the warps of the houses need %u bytes more",
                    4 + 4 * entries);
      EXPECT_STREQ(msg, expected);
      EXPECT_EQ(o.bank(), bank);
    }
  }
  opened o(GetParam(), small_world());
  ASSERT_NE(o.warps, nullptr) << o.message;
  const std::vector<uint8_t> bank = o.bank();
  o.warps->references[0].list = 7;  // no such list
  char msg[256] = "";
  EXPECT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), -1);
  EXPECT_STREQ(msg, "a warp points to a list of positions that is gone");
  EXPECT_EQ(o.bank(), bank);
}

TEST_P(ModWarpsEditTest, CommitRewritesThePointersToTheListsNewPlaces) {
  warp_tables t = small_world();
  t.sources[1] = {warp_pointer(0x07, 0), warp_plain(0x05, 0, 0), warp_end};  // a second pointer to list 0
  opened o(GetParam(), t);
  ASSERT_NE(o.warps, nullptr) << o.message;
  // Group 0's source list grows; every list after it moves.
  const warp_entry e = warp_plain(0x01, 0, 0, 2);
  ASSERT_EQ(mod_warps_append(o.warps, 0, e.data()), 0);
  ASSERT_EQ(mod_warps_append(o.warps, 0, e.data()), 0);
  char msg[256] = "";
  ASSERT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), 0) << msg;
  // The position list no longer fits where it was and goes to the free space after the end of the warp data.
  const uint32_t moved = o.tables().entries[kestrin_data_warp_end].address;
  EXPECT_EQ(source_list(o, 1), o.layout.source_lists[1] + 8);
  const std::vector<warp_entry> group0 = list_at(o, source_list(o, 0));
  ASSERT_EQ(group0.size(), 6u);
  EXPECT_EQ(group0[1][2] | group0[1][3] << 8, moved);
  const std::vector<warp_entry> group1 = list_at(o, source_list(o, 1));
  EXPECT_EQ(group1[0][2] | group1[0][3] << 8, moved);
  const std::vector<warp_entry> positions = {{0x00, 0x34, 1, 0x21}, {0x80, 0x56, 0, 0x31}};
  EXPECT_EQ(list_at(o, moved), positions);
  // A second commit after another edit computes the holes anew.
  ASSERT_EQ(mod_warps_append(o.warps, 0, e.data()), 0);
  ASSERT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), 0) << msg;
  EXPECT_EQ(list_at(o, source_list(o, 0)).size(), 7u);
  EXPECT_EQ(list_at(o, o.word_at(source_list(o, 1) + 2)), positions);
}

// ---- Lookups ----

uint64_t value_of(const uint64_t *lookups, uint32_t group, uint32_t room, uint32_t k) {
  return lookups[(size_t{group} * 256 + room) * kestrin_mod_warps_room_values + k];
}

TEST_P(ModWarpsEditTest, LookupsFollowTheGamesRules) {
  warp_tables t = small_world();
  t.sources[1] = {warp_plain(0x05, 0, 0), warp_plain(0x06, 5, 1), warp_plain(0x08, 1, 2, 0x6), warp_pointer(0x09, 0),
                  warp_end};
  opened o(GetParam(), t);
  ASSERT_NE(o.warps, nullptr) << o.message;
  const bool ff_rule = GetParam() == ages;
  // Lookups read the image as it is. At 0x4000 (free in the synthetic image): 1023 edge entries of room EE, then
  // a whole-room entry for room 77. Group 5's sources begin there (room 77 at the 1024th step), group 6's one
  // entry later (the 1023rd step). Group 4's are one entry before the bank's end that is not the last; group 3's
  // lie below the window.
  for (uint32_t i = 0; i < 1023; ++i) {
    const warp_entry filler = warp_plain(0xEE, 0, 0, 1);
    std::memcpy(&o.at(0x4000 + 4 * i), filler.data(), 4);
  }
  const warp_entry seventy_seven = warp_plain(0x77, 1, 0);
  std::memcpy(&o.at(0x4000 + 4 * 1023), seventy_seven.data(), 4);
  const uint32_t sources = o.tables().entries[kestrin_data_warp_sources].address;
  o.word(sources + 2 * 5, 0x4000);
  o.word(sources + 2 * 6, 0x4004);
  o.word(sources + 2 * 4, 0x7FFC);
  o.at(0x7FFC) = 0x01;
  o.word(sources + 2 * 3, 0x3FFE);
  uint64_t *l = mod_warps_lookups(o.warps);
  ASSERT_NE(l, nullptr);
  const uint64_t to_0_0 = kestrin_mod_warps_found | uint64_t{0x01} << 24 | 0x105501;  // 0/00: room 10, 55, 01
  const uint64_t to_0_1 = kestrin_mod_warps_found | uint64_t{0x01} << 24 | 0x206602;
  // Whole-room warp: every tile; a room without an entry: the end entry (0 by the 0xFF rule, else its own value,
  // index FF of group 7: a destination the group lacks).
  for (uint32_t p : {0u, 0x57u, 0xFFu}) {
    EXPECT_EQ(value_of(l, 1, 0x05, p), to_0_0);
    EXPECT_EQ(value_of(l, 1, 0x30, p), ff_rule ? kestrin_mod_warps_no_warp : kestrin_mod_warps_missing);
  }
  EXPECT_EQ(value_of(l, 1, 0x06, 0x12), kestrin_mod_warps_missing);  // index 5 of group 1, which has 2
  // A pointer to a position list: its positions, then its last entry for every other position.
  const uint64_t to_2_1 = kestrin_mod_warps_found | uint64_t{0x21} << 24 | uint64_t{0x52} << 16 | 0x3301;
  const uint64_t to_3_0 = kestrin_mod_warps_found | uint64_t{0x31} << 24 | uint64_t{0x43} << 16 | 0x2200;
  EXPECT_EQ(value_of(l, 1, 0x09, 0x34), to_2_1);
  EXPECT_EQ(value_of(l, 1, 0x09, 0x35), to_3_0);
  // Edges: an edge entry gives its edges; a last entry gives none.
  const uint64_t edge_to_2_1 = kestrin_mod_warps_found | uint64_t{0x21} << 24 | uint64_t{0x52} << 16 | 0x3301;
  EXPECT_EQ(value_of(l, 1, 0x08, 256 + 0), kestrin_mod_warps_no_warp);
  EXPECT_EQ(value_of(l, 1, 0x08, 256 + 1), edge_to_2_1);
  EXPECT_EQ(value_of(l, 1, 0x08, 256 + 2), edge_to_2_1);
  EXPECT_EQ(value_of(l, 1, 0x08, 256 + 3), kestrin_mod_warps_no_warp);
  EXPECT_EQ(value_of(l, 1, 0x08, 0x00), ff_rule ? kestrin_mod_warps_no_warp : kestrin_mod_warps_missing);
  EXPECT_EQ(value_of(l, 0, 0x30, 256 + 0), to_0_1);  // the small world's edge entry, bits 0 and 2
  EXPECT_EQ(value_of(l, 0, 0x30, 256 + 2), to_0_1);
  // 1023 steps reach room 77's entry, 1024 do not; a walk past the bank's end is broken.
  EXPECT_EQ(value_of(l, 6, 0x77, 0x40), to_0_1);
  EXPECT_EQ(value_of(l, 5, 0x77, 0x40), kestrin_mod_warps_broken);
  EXPECT_EQ(value_of(l, 4, 0x00, 0x40), kestrin_mod_warps_broken);
  EXPECT_EQ(value_of(l, 4, 0x00, 256 + 1), kestrin_mod_warps_broken);
  for (uint32_t k : {0u, 0x80u, 256u, 259u}) {
    EXPECT_EQ(value_of(l, 3, 0x12, k), kestrin_mod_warps_broken);
  }
  mod_warps_lookups_free(l);
}

TEST_P(ModWarpsEditTest, APointerEntryThatPointsToItselfWalksAt1023Steps) {
  opened o(GetParam(), small_world());
  ASSERT_NE(o.warps, nullptr) << o.message;
  const uint32_t list = o.layout.source_lists[2];  // group 2's end entry becomes a pointer to itself, room 3A
  o.at(list) = 0x40;
  o.at(list + 1) = 0x3A;
  o.word(list + 2, list);
  uint64_t *l = mod_warps_lookups(o.warps);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(value_of(l, 2, 0x3A, 256), kestrin_mod_warps_broken);   // edges go round
  EXPECT_EQ(value_of(l, 2, 0x3A, 0x3A), kestrin_mod_warps_broken);  // so does position 3A's tile walk
  mod_warps_lookups_free(l);
}

// The lookup rules walked one value at a time, as the game does: the model the lookups' passes must match.
struct reference_walker {
  opened &o;
  bool ff_rule;
  uint64_t found(const uint8_t *e) {
    const uint32_t group = (e[3] >> 4) & 7;
    if (e[2] >= o.warps->destination_count[group]) {
      return kestrin_mod_warps_missing;
    }
    const uint32_t at = destination_list(o, group) + 3u * e[2];
    if (destination_list(o, group) < 0x4000 || at + 3 > 0x8000) {
      return kestrin_mod_warps_broken;
    }
    return kestrin_mod_warps_found | uint64_t{e[3]} << 24 | uint64_t{o.at(at)} << 16 | uint64_t{o.at(at + 1)} << 8 |
           o.at(at + 2);
  }
  uint64_t value(uint32_t group, uint32_t room, uint32_t k) {
    uint32_t address = source_list(o, group);
    uint32_t seek = room;
    for (uint32_t steps = 0; steps < 1023; ++steps) {
      if (address < 0x4000 || address + 4 > 0x8000) {
        return kestrin_mod_warps_broken;
      }
      const uint8_t e[4] = {o.at(address), o.at(address + 1), o.at(address + 2), o.at(address + 3)};
      const uint32_t next = static_cast<uint32_t>(e[2] | e[3] << 8);
      if (k < 256) {
        if (ff_rule && e[0] == 0xFF) {
          return kestrin_mod_warps_no_warp;
        }
        if (e[0] & 0x80) {
          return found(e);
        }
        if ((e[0] & 0x40) && e[1] == seek) {
          address = next;
          seek = k;
          continue;
        }
        if (!(e[0] & 0x0F) && e[1] == seek) {
          return found(e);
        }
      } else {
        if (e[0] & 0x80) {
          return kestrin_mod_warps_no_warp;
        }
        if (e[1] == room && (e[0] & 0x40)) {
          address = next;
          continue;
        }
        if (e[1] == room && (e[0] & (1u << (k - 256)))) {
          return found(e);
        }
      }
      address += 4;
    }
    return kestrin_mod_warps_broken;
  }
};

TEST_P(ModWarpsEditTest, LookupsMatchTheRulesWalkedOneValueAtATime) {
  // The small world's lists, then random entries over them: rooms and positions 0-7, pointers to entries of the
  // same stretch (chains, loops), few last entries.
  uint32_t seed = 12345 + GetParam();
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    opened o(GetParam(), small_world());
    ASSERT_NE(o.warps, nullptr) << o.message;
    const uint32_t first = o.tables().entries[kestrin_data_warp_sources].address + 16;
    const uint32_t entries = round == 0 ? 0 : 96;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t at = first + 4 * i;
      const uint32_t kind = next() % 8;
      o.at(at) = static_cast<uint8_t>(kind == 0   ? 0x80 | (next() & 0x4F)
                                      : kind == 1 ? 0xFF
                                      : kind < 4  ? 0x40
                                                  : next() & 0x0F);
      o.at(at + 1) = static_cast<uint8_t>(next() % 8);
      if (o.at(at) & 0x40) {
        o.word(at + 2, first + 4 * (next() % entries));
      } else {
        o.at(at + 2) = static_cast<uint8_t>(next() % 4);
        o.at(at + 3) = static_cast<uint8_t>(next() & 0x3F);
      }
    }
    uint64_t *l = mod_warps_lookups(o.warps);
    ASSERT_NE(l, nullptr);
    reference_walker reference{o, GetParam() == ages};
    for (uint32_t g = 0; g < 8; ++g) {
      for (uint32_t r : {0u, 1u, 2u, 3u, 5u, 7u, 0x10u, 0x20u, 0x30u, 0xFFu}) {
        for (uint32_t k = 0; k < kestrin_mod_warps_room_values; ++k) {
          if (k >= 9 && k < 0x34) {
            k = 0x34;  // no entry seeks positions 9 to 0x33: they go as position 8 does
          }
          ASSERT_EQ(value_of(l, g, r, k), reference.value(g, r, k)) << g << " " << r << " " << k;
        }
      }
    }
    mod_warps_lookups_free(l);
  }
}

// ---- The check ----

TEST_P(ModWarpsEditTest, TheCheckPassesAfterAHousesEditsAndNamesTheFirstDifference) {
  opened o(GetParam(), small_world());
  ASSERT_NE(o.warps, nullptr) << o.message;
  uint64_t *before = mod_warps_lookups(o.warps);
  ASSERT_NE(before, nullptr);
  // A house in 0/10 (a whole-room warp there) with its door at 57 and its interior 3/E0, exits on edges 2 and 3.
  const uint32_t interior_group = 3;
  const uint8_t interior[3] = {0xE0, 0xFF, 0x93};
  const uint8_t outside[3] = {0x10, 0x57, 0x01};
  uint32_t inside_index = 0;
  uint32_t outside_index = 0;
  ASSERT_EQ(mod_warps_destination(o.warps, interior_group, interior, &inside_index), 0);
  ASSERT_EQ(mod_warps_destination(o.warps, 0, outside, &outside_index), 0);
  const uint8_t entry[4] = {0x00, 0x57, static_cast<uint8_t>(inside_index), interior_group * 16 + 4};
  const int whole_room = mod_warps_door(o.warps, 0x10, entry);
  ASSERT_EQ(whole_room, 0);
  const uint8_t exit[4] = {0x0C, 0xE0, static_cast<uint8_t>(outside_index), 0x03};
  ASSERT_EQ(mod_warps_append(o.warps, interior_group, exit), 0);
  char msg[256] = "";
  ASSERT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), 0) << msg;
  uint64_t *after = mod_warps_lookups(o.warps);
  ASSERT_NE(after, nullptr);
  const kestrin_mod_warps_house house = {0x10, 0x57, 0xE0, 0, static_cast<uint32_t>(whole_room)};
  EXPECT_EQ(mod_warps_check(before, after, &house, 1, interior_group, 0x0C, msg, sizeof msg), 0) << msg;
  // Without the house the door is a difference.
  EXPECT_EQ(mod_warps_check(before, after, nullptr, 0, interior_group, 0x0C, msg, sizeof msg), -1);
  EXPECT_STREQ(msg,
               "the composed warps of 0/10 differ from the game's at the tile 57 (10034e0ff93, expected 10011412200)");
  // The check against the bank as opened, a group at a time, answers the same.
  EXPECT_EQ(mod_warps_check_opened(o.warps, &house, 1, interior_group, 0x0C, msg, sizeof msg), 0) << msg;
  EXPECT_EQ(mod_warps_check_opened(o.warps, nullptr, 0, interior_group, 0x0C, msg, sizeof msg), -1);
  EXPECT_STREQ(msg,
               "the composed warps of 0/10 differ from the game's at the tile 57 (10034e0ff93, expected 10011412200)");
  // One tampered byte: group 0's destination 0 (room 10) now leads to room 11; group 1's room 05 takes it.
  mod_warps_lookups_free(after);
  o.at(destination_list(o, 0)) = 0x11;
  after = mod_warps_lookups(o.warps);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(mod_warps_check(before, after, &house, 1, interior_group, 0x0C, msg, sizeof msg), -1);
  EXPECT_STREQ(msg,
               "the composed warps of 1/05 differ from the game's at the tile 00 (10001115501, expected 10001105501)");
  EXPECT_EQ(mod_warps_check_opened(o.warps, &house, 1, interior_group, 0x0C, msg, sizeof msg), -1);
  EXPECT_STREQ(msg,
               "the composed warps of 1/05 differ from the game's at the tile 00 (10001115501, expected 10001105501)");
  mod_warps_lookups_free(before);
  mod_warps_lookups_free(after);
}

// The check against the bank as opened compares rooms whose tiles hold one value by that value alone: it answers
// as the check of whole tables for every byte of the tables and source lists changed in turn, with and without a
// house whose door and exits are in the changed lists.
TEST_P(ModWarpsEditTest, TheCheckAgainstTheOpenedBankAnswersAsTheWholeTablesForEveryChangedByte) {
  opened o(GetParam(), small_world());
  ASSERT_NE(o.warps, nullptr) << o.message;
  uint64_t *before = mod_warps_lookups(o.warps);
  ASSERT_NE(before, nullptr);
  std::vector<uint32_t> addresses;
  for (const uint32_t table : {o.tables().entries[kestrin_data_warp_sources].address,
                               o.tables().entries[kestrin_data_warp_destinations].address}) {
    for (uint32_t i = 0; i < 16; ++i) addresses.push_back(table + i);
  }
  for (uint32_t g = 0; g < kestrin_mod_warps_groups; ++g) {
    const uint32_t list = source_list(o, g);
    for (uint32_t i = 0; i < 4 * list_at(o, list).size(); ++i) addresses.push_back(list + i);
  }
  const kestrin_mod_warps_house house = {0x10, 0x57, 0xE0, 0, 1};
  constexpr uint8_t flips[4] = {0x80, 0x41, 0x0F, 0x01};
  uint32_t differences = 0;
  for (size_t n = 0; n < addresses.size(); ++n) {
    const uint8_t flip = flips[n % 4];
    o.at(addresses[n]) ^= flip;
    uint64_t *after = mod_warps_lookups(o.warps);
    ASSERT_NE(after, nullptr);
    for (const kestrin_mod_warps_house *houses : {static_cast<const kestrin_mod_warps_house *>(nullptr), &house}) {
      const uint32_t count = houses ? 1 : 0;
      char whole[256] = "", brief[256] = "";
      const int whole_result = mod_warps_check(before, after, houses, count, 3, 0x0C, whole, sizeof whole);
      EXPECT_EQ(mod_warps_check_opened(o.warps, houses, count, 3, 0x0C, brief, sizeof brief), whole_result)
          << std::hex << addresses[n];
      EXPECT_STREQ(brief, whole) << std::hex << addresses[n];
      differences += whole_result != 0;
    }
    mod_warps_lookups_free(after);
    o.at(addresses[n]) ^= flip;
  }
  EXPECT_GT(differences, addresses.size());  // most changes are differences, some only with the house
  mod_warps_lookups_free(before);
}

}  // namespace mod_warps_edit_test
