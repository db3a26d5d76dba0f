/*
 * Builds small sets of warp tables into a synthetic image, opens the warp model on them and
 * compares its pieces, counts and answers with what the tables hold, once for each of the two
 * games. One table of rows damages an image that has just opened well and gives the sentence with
 * which opening it again must fail. Another gives layouts whose bank a commit without edits must
 * leave byte for byte the same. The other tests push the piece and reference counts past their
 * limits and try edits on lists in fixed pieces.
 */
#include "engine/mods/mod_warps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/data_tables.h"
#include "support/warp_image.h"
#include "tests/engine/mods/mod_warps_fixture.h"

namespace mod_warps_test {

using namespace mod_warps_fixture;

class ModWarpsTest : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Games, ModWarpsTest, testing::Values(ages, seasons), game_name);

// ---- Opening ----

TEST_P(ModWarpsTest, OpensTheBuiltTablesIntoPieces) {
  opened o(GetParam(), small_world());
  ASSERT_NE(o.warps, nullptr) << o.message;
  // Touching lists are pieces of their own: 8 destination lists, 8 source lists, 1 position list, all movable; the
  // unclaimed bytes after the last list up to the end of the warp data make a last, fixed piece.
  ASSERT_EQ(o.warps->piece_count, 18u);
  for (uint32_t i = 0; i < 17; ++i) {
    EXPECT_FALSE(o.warps->pieces[i].fixed) << i;
  }
  EXPECT_TRUE(o.warps->pieces[17].fixed);
  EXPECT_EQ(o.warps->pieces[17].address, o.layout.lists_end);
  EXPECT_EQ(o.warps->pieces[0].capacity, o.warps->pieces[0].length + 64);
  // The 17 regions match the 17 lists: the leftover bytes count as a piece but not as a region.
  // The one reference is room 20's pointer entry, and the one list is the position list it leads
  // to.
  EXPECT_EQ(o.warps->region_count, 17u);
  EXPECT_EQ(o.warps->reference_count, 1u);
  EXPECT_EQ(o.warps->list_count, 1u);
  EXPECT_EQ(o.warps->destination_count[0], 3u);
  EXPECT_EQ(o.warps->destination_count[1], 2u);
  // Used: group 1's 0 (room 10), group 0's 1 (the edge warp and the position list's first), group 3's 0 (the
  // position list's last), group 0's 0 (room 05 in group 1); group 0's 2 and group 1's 1 are unused.
  EXPECT_TRUE(o.warps->used[1][0]);
  EXPECT_TRUE(o.warps->used[0][1]);
  EXPECT_TRUE(o.warps->used[0][0]);
  // These two come from the position list, whose entries end in 1, 0x21 and in 0, 0x31: the third
  // byte is the index and the high half of the fourth is the group, giving group 2's index 1 and
  // group 3's index 0.
  EXPECT_TRUE(o.warps->used[2][1]);
  EXPECT_TRUE(o.warps->used[3][0]);
  EXPECT_FALSE(o.warps->used[0][2]);
  EXPECT_FALSE(o.warps->used[1][1]);
  EXPECT_EQ(mod_warps_has_sources(o.warps, 0, 0x20), 1);
  EXPECT_EQ(mod_warps_has_sources(o.warps, 0, 0x30), 1);
  EXPECT_EQ(mod_warps_has_sources(o.warps, 0, 0x31), 0);
  EXPECT_EQ(mod_warps_has_sources(o.warps, 1, 0x05), 1);
  EXPECT_EQ(mod_warps_is_destination(o.warps, 0, 0x10), 1);
  EXPECT_EQ(mod_warps_is_destination(o.warps, 0, 0x30), 0);  // index 2 is unused
  // Room 51 does stand in group 1's table, at index 1, but no source leads there, so it does not
  // count as a destination.
  EXPECT_EQ(mod_warps_is_destination(o.warps, 1, 0x51), 0);
}

// One way to spoil a world that opens. The damage may write into the image through o or change the
// table entries in tables; a null message means that the sentence contains an address, which the
// test fills in.
struct refusal {
  const char *name;
  void (*damage)(opened &o, kestrin_data_tables &tables);
  const char *message;
};

const refusal refusals[] = {
    {"tables in two banks", [](opened &, kestrin_data_tables &t) { t.entries[kestrin_data_warp_end].bank = 5; },
     "the warp tables are not in one bank"},
    {"a bank beyond the image",
     [](opened &, kestrin_data_tables &t) {
       // All three entries move together, so they still agree on one bank and the refusal must
       // come from the image's size: bank 0x40 would begin at 0x40 * 0x4000 = 0x100000.
       for (uint32_t e : {kestrin_data_warp_sources, kestrin_data_warp_destinations, kestrin_data_warp_end}) {
         t.entries[e].bank = 0x40;
       }
     },
     "the warp tables are not in one bank"},
    {"an absent entry", [](opened &, kestrin_data_tables &t) { t.entries[kestrin_data_warp_sources] = {}; },
     "the warp tables are not in one bank"},
    {"a destination list of no size",
     [](opened &o, kestrin_data_tables &t) {
       // A group's destinations reach up to where the next group's begin. Pointing group 3 at
       // group 2's start therefore leaves group 2 a span of 0 bytes, and the sentence names group
       // 2 although group 3's pointer was changed.
       const uint32_t d = t.entries[kestrin_data_warp_destinations].address;
       o.word(d + 2 * 3, o.layout.destination_lists[2]);
     },
     "the warp destinations of group 2 have no size"},
    {"a destination span not of 3 bytes",
     [](opened &o, kestrin_data_tables &t) {
       // Moving group 5's start up by one byte makes group 4's span one more than a multiple of 3,
       // so it no longer divides into whole destinations.
       const uint32_t d = t.entries[kestrin_data_warp_destinations].address;
       o.word(d + 2 * 5, o.layout.destination_lists[5] + 1);
     },
     "the warp destinations of group 4 have no size"},
    {"a source list with no end",
     [](opened &o, kestrin_data_tables &t) {
       o.word(t.entries[kestrin_data_warp_sources].address + 2 * 3, o.layout.lists_end);  // zeros follow
     },
     "the warp sources of group 3 have no end"},
    {"a source list outside the window",
     [](opened &o, kestrin_data_tables &t) { o.word(t.entries[kestrin_data_warp_sources].address + 2, 0x3FFC); },
     "the warp sources of group 1 have no end"},
    {"a position list with no end",
     [](opened &o, kestrin_data_tables &) { o.at(o.layout.position_lists[0] + 4) = 0x00; },
     "a warp's list of positions has no end"},
    {"a position list pointing further",
     [](opened &o, kestrin_data_tables &) { o.at(o.layout.position_lists[0]) = 0x40; },
     nullptr},  // the message names the entry's address: checked below
    {"a list beyond the end of the warp data",
     [](opened &o, kestrin_data_tables &t) {
       const uint32_t end = t.entries[kestrin_data_warp_end].address;
       o.word(t.entries[kestrin_data_warp_sources].address + 2 * 4, end);
       // The 0xFF gives the list an end of its own, so the refusal is about where the list lies
       // and not about a missing end.
       o.at(end) = 0xFF;
     },
     nullptr},
};

TEST_P(ModWarpsTest, OpeningRefusesDamagedTablesWithItsSentences) {
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    // The damage stays in the image, so each row needs a new one. It opens well first, which shows
    // that the later refusal is due to the damage.
    opened o(GetParam(), small_world());
    ASSERT_NE(o.warps, nullptr) << o.message;
    // This is a copy, because a row may change the entries and the game's shared tables must stay
    // as they are for the next row.
    kestrin_data_tables tables = warp_game_tables(GetParam());
    r.damage(o, tables);
    EXPECT_EQ(o.open(&tables), -1);
    EXPECT_EQ(o.warps, nullptr);
    char expected[128];
    if (r.message) {
      std::snprintf(expected, sizeof expected, "%s", r.message);
    } else if (std::string(r.name) == "a list beyond the end of the warp data") {
      std::snprintf(expected, sizeof expected, "bank 04's warp data overlaps at %04x",
                    tables.entries[kestrin_data_warp_end].address);
    } else {
      std::snprintf(expected, sizeof expected, "a warp's list of positions points further, at %04x",
                    o.layout.position_lists[0]);
    }
    EXPECT_EQ(o.message, expected);
  }
}

TEST_P(ModWarpsTest, OpeningRefusesThe161stPieceAndThe193rdReference) {
  // 150 position lists, each after a gap, make 8 + 8 + 150 pieces: more than 160.
  warp_tables many = small_world();
  many.positions.clear();
  many.sources[2].clear();
  for (uint32_t i = 0; i < 150; ++i) {
    // Entry i leads to position list i, so each of the 150 lists is claimed by a source and
    // becomes a piece rather than unclaimed bytes.
    many.sources[2].push_back(warp_pointer(static_cast<uint8_t>(i), static_cast<uint8_t>(i)));
    many.positions.push_back({warp_entry{0x80, 0x00, 0, 0x01}});
  }
  many.sources[2].push_back(warp_end);
  many.sources[0] = {warp_end};
  many.gaps.assign(8 + 150, 1);
  {
    opened o(GetParam(), many);
    EXPECT_EQ(o.warps, nullptr);
    EXPECT_EQ(o.message, "bank 04's warp data has more than 160 pieces");
  }
  // 193 pointer entries sharing one position list give 193 references.
  warp_tables shared = small_world();
  shared.positions = {{warp_entry{0x80, 0x00, 0, 0x01}}};
  shared.sources[2].clear();
  // Group 0's own pointer entry has to go, or it would be counted as a 194th reference.
  shared.sources[0] = {warp_end};
  for (uint32_t i = 0; i < 193; ++i) {
    // Even numbers go to group 2 and odd ones to group 3, 97 and 96 entries. Inserting at the
    // front keeps group 3's end marker last; group 2 was emptied, so its end is added after the
    // loop.
    shared.sources[2 + i % 2].insert(shared.sources[2 + i % 2].begin(), warp_pointer(static_cast<uint8_t>(i), 0));
  }
  shared.sources[2].push_back(warp_end);
  {
    opened o(GetParam(), shared);
    EXPECT_EQ(o.warps, nullptr);
    EXPECT_EQ(o.message, "too many warps' lists of positions");
  }
  shared.sources[3].erase(shared.sources[3].begin());  // 192 references are taken
  {
    opened o(GetParam(), shared);
    ASSERT_NE(o.warps, nullptr) << o.message;
    EXPECT_EQ(o.warps->reference_count, 192u);
  }
}

// ---- Commit after no edits ----

struct layout_case {
  // A named set of tables, made anew by a function for each run so that no case sees another's
  // changes.
  const char *name;
  warp_tables (*make)();
};

const layout_case layouts[] = {
    {"touching lists", small_world},
    {"a source list after unclaimed bytes (a fixed piece)",
     [] {
       warp_tables t = small_world();
       // The gaps are counted in the order of the source lists and then the position lists, so the
       // third one lies before group 2's sources.
       t.gaps = {0, 0, 6};
       return t;
     }},
    {"unclaimed bytes before the destinations",
     [] {
       warp_tables t = small_world();
       t.destination_gap = 9;
       return t;
     }},
    {"a position list shared by two pointer entries",
     [] {
       warp_tables t = small_world();
       // Position list 0 now has pointer entries in groups 0, 1 and 2, while room 08 leads to the
       // new list 1. The gap at index 9 comes after those of the 8 source lists and of list 0, so
       // its 4 bytes lie before list 1.
       t.sources[1] = {warp_pointer(0x07, 0), warp_plain(0x05, 0, 0), warp_pointer(0x08, 1), warp_end};
       t.sources[2] = {warp_pointer(0x09, 0), warp_end};
       t.positions.push_back({warp_entry{0x80, 0x11, 1, 0x31}});
       t.gaps = {0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
       return t;
     }},
};

TEST_P(ModWarpsTest, CommitAfterNoEditsLeavesTheBankAsItWas) {
  for (const layout_case &c : layouts) {
    SCOPED_TRACE(c.name);
    opened o(GetParam(), c.make());
    ASSERT_NE(o.warps, nullptr) << o.message;
    const std::vector<uint8_t> before = o.bank();
    char msg[256] = "";
    ASSERT_EQ(mod_warps_commit(o.warps, msg, sizeof msg), 0) << msg;
    EXPECT_EQ(o.bank(), before);
    const uint32_t end = warp_game_tables(GetParam()).entries[kestrin_data_warp_end].address;
    // Free space runs from the end of the warp data to the top of the bank's window at 0x8000. The
    // spare capacity of the pieces must not be taken from it while nothing has grown.
    EXPECT_EQ(mod_warps_free_bytes(o.warps), 0x8000 - end);
    for (uint32_t i = 0; i < o.warps->piece_count; ++i) {
      EXPECT_EQ(o.warps->pieces[i].placed, o.warps->pieces[i].address) << i;
    }
  }
}

TEST_P(ModWarpsTest, FixedPiecesRefuseInsertionsSoADestinationCanOnlyReuseAnIndex) {
  warp_tables t = small_world();
  t.destination_gap = 9;  // group 0's destinations begin after unclaimed bytes
  t.gaps = {0, 0, 6};     // so does group 2's source list
  opened o(GetParam(), t);
  ASSERT_NE(o.warps, nullptr) << o.message;
  const uint8_t entry[4] = {0x04, 0x33, 0x00, 0x01};
  // Group 2's list cannot take another entry where it is, while group 3's list touches its
  // neighbour, is movable and accepts the same four bytes.
  EXPECT_EQ(mod_warps_append(o.warps, 2, entry), -1);
  EXPECT_EQ(mod_warps_append(o.warps, 3, entry), 0);
  const uint8_t destination[3] = {0x99, 0x88, 0x77};
  uint32_t index = 99;
  ASSERT_EQ(mod_warps_destination(o.warps, 0, destination, &index), 0);  // index 2 is unused
  EXPECT_EQ(index, 2u);
  // The call before has claimed index 2 although no source leads to it yet, so the same bytes
  // asked for again find no free index. The count below stays 3 because reuse overwrites an entry
  // and adds none.
  EXPECT_EQ(mod_warps_destination(o.warps, 0, destination, &index), -1);  // all used, the piece is fixed
  EXPECT_EQ(o.warps->destination_count[0], 3u);
}

}  // namespace mod_warps_test
