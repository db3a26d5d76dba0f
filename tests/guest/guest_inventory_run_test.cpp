// The inventory in a running fixture game on mGBA: the snapshot read from game memory, the policy at the write
// point, the inventory menu's cursor, and item icons with their extra tiles from synthetic ROM tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "aid_fixture.h"
#include "support/item_icons.h"

namespace kestrin::test {
namespace {

// A policy that asks for one operation and records what it was told.
struct Policy {
  // Left zeroed, this asks for nothing; a test fills it before it runs the write point.
  kestrin_inventory_operation ask{};
  int decided = 0;
  std::vector<int> verdicts;
  int resets = 0;

  // The snapshot is ignored on purpose of the test: the answer is fixed in advance, so the verdict
  // comes from the guest's own checks. The user pointer is the one handed over when the policy was
  // installed.
  static void decide(void *user, const kestrin_inventory_state *, kestrin_inventory_operation *op) {
    auto *p = static_cast<Policy *>(user);
    ++p->decided;
    *op = p->ask;
  }
  // Verdicts are kept in order, so a test can check both how many reports came and what each said.
  static void report(void *user, const kestrin_inventory_state *, const kestrin_inventory_operation *, int verdict) {
    static_cast<Policy *>(user)->verdicts.push_back(verdict);
  }
  static void reset(void *user) { ++static_cast<Policy *>(user)->resets; }
};

// B sword (1), A shield (2), storage 0 bombs (3), storage 1 boomerang (6).
void stock(AidRun &run) {
  // The bytes go in slot order from the start of the inventory, so index 0 is B and index 1 is A.
  const uint8_t items[] = {1, 2, 3, 6};
  for (uint16_t i = 0; i < sizeof items; ++i) {
    run.poke(static_cast<uint16_t>(synthetic_inventory + i), items[i]);
  }
}

constexpr auto swap = inventory_swap;

// The guest holds a pointer to the policy member as its user data, so the policy has to live as
// long as the calls made in a test body.
class InventoryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game must be running before its memory is stocked and the policy installed. A failed
    // assertion here also makes GoogleTest skip the test body.
    ASSERT_TRUE(run.start_aids());
    stock(run);
    ASSERT_EQ(kestrin_guest_set_inventory_policy(run.guest, Policy::decide, Policy::report, Policy::reset, &policy), 0);
  }
  uint8_t slot(uint16_t index) { return run.peek(static_cast<uint16_t>(synthetic_inventory + index)); }

  AidRun run;
  Policy policy;
};

TEST_F(InventoryRunTest, TheWritePointSwapsTheSlotsAndAsksForARedraw) {
  policy.ask = swap(0, 2);
  // The expectation holds for the first run (1 on B, 3 in storage 0). After the swap the slots
  // hold 3 and 1, so the same operation fails on the second run.
  policy.ask.expect = 1;
  policy.ask.item_1 = 1;
  policy.ask.item_2 = 3;
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(policy.decided, 1);
  EXPECT_EQ(policy.verdicts, std::vector<int>{0});
  EXPECT_EQ(slot(0), 3);
  EXPECT_EQ(slot(2), 1);
  // Bit 0 of the refresh byte is what asks the game to redraw; without it the slots would change
  // but the picture would not be asked to follow.
  EXPECT_EQ(run.peek(synthetic_refresh) & 1, 1);
  // The odd starting value 9 proves that the call writes the 0 expected below.
  uint32_t applied = 0, inconsistent = 9;
  kestrin_guest_inventory_counts(run.guest, &applied, &inconsistent);
  EXPECT_EQ(applied, 1u);
  EXPECT_EQ(inconsistent, 0u);
  // The same expectation no longer holds: nothing is written.
  run.poke(synthetic_refresh, 0);
  // The refresh byte was cleared just before, so a 0 afterwards shows that the refused operation
  // left it alone.
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(policy.verdicts, (std::vector<int>{0, kestrin_inventory_expectation}));
  EXPECT_EQ(slot(0), 3);
  EXPECT_EQ(run.peek(synthetic_refresh), 0);
  // The call-hook routine returning elsewhere is no write point: the event is dropped and nobody is asked.
  ASSERT_TRUE(run.call("call_hook"));
  EXPECT_EQ(policy.decided, 2);
  // The event carries a return address. A Game Boy CALL is three bytes long, hence call_site + 3,
  // and there are two entries for the two runs of call_site and none for call_hook.
  EXPECT_EQ(run.addresses_of(kestrin_guest_event_write_point),
            (std::vector<uint32_t>{run.game.address("call_site") + 3u, run.game.address("call_site") + 3u}));
  // A reset reaches the policy; removing it stops the asking.
  kestrin_guest_reset_execution_state(run.guest);
  EXPECT_EQ(policy.resets, 1);
  // A null decide callback removes the policy and still counts as success. The count of 2 after
  // another run shows that it is no longer called.
  ASSERT_EQ(kestrin_guest_set_inventory_policy(run.guest, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(policy.decided, 2);
}

TEST_F(InventoryRunTest, AVariantIsWrittenWithTheRedraw) {
  // Obtained treasures are one bit each: 0x22 is 34, which is byte 4 (34 / 8), bit 2 (34 % 8),
  // hence 0x04. Without it the seed would count as not owned.
  run.poke(synthetic_obtained + 4, 0x04);  // seed treasure 0x22 (the satchel's seed 2)
  kestrin_inventory_operation op{};
  op.variant = 1;
  op.variant_value = 2;
  policy.ask = op;
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(policy.verdicts, std::vector<int>{0});
  // The variant bytes lie in order from synthetic_variants, so variant 1 is at offset 0.
  EXPECT_EQ(run.peek(synthetic_variants), 2);
  EXPECT_EQ(run.peek(synthetic_refresh) & 1, 1);
}

TEST_F(InventoryRunTest, AnAddressOutsideWorkRamBankZeroWritesNothingAndIsNoSuccess) {
  // Seed 2 is made available so that the combined operation below can fail because of the address
  // and not because of the seed.
  run.poke(synthetic_obtained + 4, 0x04);
  struct Case {
    const char *what;
    // A pointer to member lets a row choose which table address to spoil, while the loop does the
    // saving and restoring.
    uint32_t kestrin_guest_table_set::*entry;
    uint32_t address;
    kestrin_inventory_operation op;
  };
  kestrin_inventory_operation both = swap(0, 2);
  both.variant = 1;
  both.variant_value = 2;
  const Case cases[] = {
      {"refresh byte in high RAM", &kestrin_guest_table_set::inventory_refresh, kestrin_guest_address(0xFF98, 0),
       swap(0, 2)},
      {"refresh byte in bank 1", &kestrin_guest_table_set::inventory_refresh, kestrin_guest_address(0xD100, 1),
       swap(0, 2)},
      {"refresh byte absent", &kestrin_guest_table_set::inventory_refresh, kestrin_guest_absent, swap(0, 2)},
  };
  for (const Case &c : cases) {
    // The good address is kept and put back, so that each row has a single wrong one.
    const uint32_t kept = run.game.tables.*c.entry;
    run.game.tables.*c.entry = c.address;
    policy.ask = c.op;
    policy.verdicts.clear();
    ASSERT_TRUE(run.call("call_site"));
    // The operation itself is valid, so this verdict comes from the address. It must not be
    // reported as applied when the redraw cannot be requested.
    EXPECT_EQ(policy.verdicts, std::vector<int>{kestrin_inventory_bad_operation}) << c.what;
    EXPECT_EQ(slot(0), 1) << c.what;
    run.game.tables.*c.entry = kept;
  }
  // A variant byte in bank 1: neither the swap nor the variant is written.
  const uint32_t variant = run.game.tables.item_variants[0];
  // The swap's own addresses are good here. The unchanged slot and refresh byte show that the
  // operation is all or nothing: an unusable variant address must be found before the first write.
  run.game.tables.item_variants[0] = kestrin_guest_address(0xD100, 1);
  policy.ask = both;
  policy.verdicts.clear();
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(policy.verdicts, std::vector<int>{kestrin_inventory_bad_operation});
  EXPECT_EQ(slot(0), 1);
  EXPECT_EQ(run.peek(synthetic_refresh), 0);
  run.game.tables.item_variants[0] = variant;
  // Refused operations do not count as applied, and the 9 shows that the 0 is really written. The
  // second counter may be null.
  uint32_t applied = 9;
  kestrin_guest_inventory_counts(run.guest, &applied, nullptr);
  EXPECT_EQ(applied, 0u);
}

TEST_F(InventoryRunTest, TheSnapshotReadsTheGame) {
  // The low five bits become the seeds (0xFF & 0x1F = 0x1F) and the high three become the tunes
  // (0xFF >> 5 = 7).
  run.poke(synthetic_obtained + 4, 0xFF);  // treasures 0x20..0x27: five seeds, three tunes
  run.poke(synthetic_variants + 2, 2);
  // Item objects take four bytes each, so the second starts at offset 4 and appears as
  // item_objects[1].
  run.poke(synthetic_item_objects + 4, 1);  // item object 2 in use, kind 6, B's button, state 3
  run.poke(synthetic_item_objects + 5, 6);
  run.poke(synthetic_item_objects + 6, 2);
  run.poke(synthetic_item_objects + 7, 3);
  run.poke(synthetic_gates + 7, 0x41);                      // gate 8
  // Gates 10 and 13 are read from the object area in work RAM bank 1, not from the block of gate
  // bytes. Object slots are 0x100 bytes apart, so 0x101 is byte 1 of slot 1.
  kestrin_guest_wram_writable(run.guest, 1)[47] = 0x80;     // gate 10: Link's byte 47
  kestrin_guest_wram_writable(run.guest, 1)[0x101] = 0x55;  // gate 13: byte 1 of object slot 1
  kestrin_guest_set_frame(run.guest, 77);
  // The snapshot starts uninitialised, so the fields compared below must be filled by the call.
  kestrin_inventory_state s;
  kestrin_guest_inventory_state(run.guest, &s);
  EXPECT_EQ(s.family, 1u);
  EXPECT_EQ(s.frame, 77u);
  const uint8_t slots[18] = {1, 2, 3, 6};
  EXPECT_EQ(std::memcmp(s.slots, slots, 18), 0);
  EXPECT_EQ(s.seeds_owned, 0x1F);
  EXPECT_EQ(s.tunes_owned, 0x07);
  EXPECT_EQ(s.variant_3, 2);
  EXPECT_EQ(s.game_state, 2);
  EXPECT_EQ(s.play_state, synthetic_play_value);
  EXPECT_EQ(s.intro_done, 1);
  EXPECT_EQ(s.item_objects[1][1], 6);
  EXPECT_EQ(s.item_objects[1][3], 3);
  EXPECT_EQ(s.gates[7], 0x41);
  EXPECT_EQ(s.gates[9], 0x80);
  EXPECT_EQ(s.gates[12], 0x55);
  EXPECT_EQ(s.item_limit, 0x40);
  EXPECT_EQ(s.inventory_menu, synthetic_inventory_menu);
  // A refusal of 0 shows that the general state is fine, so the verdict for the swap below comes
  // from the item object. It matches twice: it has B's bit, and its kind 6 is the item in slot 3.
  EXPECT_EQ(kestrin_guest_inventory_refusal(&s), 0);
  const kestrin_inventory_operation op = swap(0, 3);  // B's object is in use
  EXPECT_EQ(kestrin_guest_inventory_check(&s, &op), kestrin_inventory_item_in_use);
  // The minigame's object in any slot, and an inventory that is not one run of bytes.
  kestrin_guest_object(run.guest, 9, 1)[0] = 1;
  kestrin_guest_object(run.guest, 9, 1)[1] = 0x77;
  run.game.tables.minigame_kind_ages = 0x77;
  // A should lie directly after B, at offset 1. Moved to offset 5, the slots no longer form one
  // run, and all of them read 0xFF, which the refusal check then treats as inconsistent.
  run.game.tables.item_a = kestrin_guest_address(synthetic_inventory + 5, 0);
  kestrin_guest_inventory_state(run.guest, &s);
  EXPECT_EQ(s.minigame, 1);
  EXPECT_EQ(s.slots[0], 0xFF);
  EXPECT_EQ(s.slots[17], 0xFF);
}

TEST_F(InventoryRunTest, TheCursorIsReadOnTheMenusItemPage) {
  uint32_t slot = 99;
  // The menu is not open yet, so there is no cursor to read.
  EXPECT_EQ(kestrin_guest_inventory_cursor(run.guest, &slot), 0);
  run.poke(synthetic_menu, synthetic_inventory_menu);
  // The first two page bytes are set to 1 to show the item page; a nonzero third byte takes the
  // cursor away again further down.
  run.poke(synthetic_inventory_pages, 1);
  run.poke(synthetic_inventory_pages + 1, 1);
  run.poke(synthetic_inventory_cursor, 5);
  EXPECT_EQ(kestrin_guest_inventory_cursor(run.guest, &slot), 1);
  // The cursor counts storage places and the result counts inventory slots, with B and A first: 5
  // + 2 = 7.
  EXPECT_EQ(slot, 7u);
  // Storage has 16 places, 0 to 15, so 16 is already out of range.
  run.poke(synthetic_inventory_cursor, 16);
  EXPECT_EQ(kestrin_guest_inventory_cursor(run.guest, &slot), 0);
  // The cursor goes back into range first, so the next two zeros come from the third page byte and
  // from gate 14. With both cleared, 15 + 2 = 17, the last slot.
  run.poke(synthetic_inventory_cursor, 15);
  run.poke(synthetic_inventory_pages + 2, 1);
  EXPECT_EQ(kestrin_guest_inventory_cursor(run.guest, &slot), 0);
  run.poke(synthetic_inventory_pages + 2, 0);
  run.poke(synthetic_gates + 13, 1);  // gate 14
  EXPECT_EQ(kestrin_guest_inventory_cursor(run.guest, &slot), 0);
  run.poke(synthetic_gates + 13, 0);
  EXPECT_EQ(kestrin_guest_inventory_cursor(run.guest, &slot), 1);
  EXPECT_EQ(slot, 17u);
}

TEST(InventoryPolicyTest, InstallingNeedsTheFlagAndTheCallSite) {
  AidRun run;
  ASSERT_TRUE(run.start_aids());
  Policy policy;
  // Each precondition is broken alone and then repaired, so the -1 can be traced to it: first the
  // compatibility flag, then the call site.
  run.game.compat.item_hotkeys = 0;
  EXPECT_EQ(kestrin_guest_set_inventory_policy(run.guest, Policy::decide, nullptr, nullptr, &policy), -1);
  run.game.compat.item_hotkeys = 1;
  const uint32_t site = run.game.tables.call_site_routine;
  // The address is a real routine but the wrong one, so being present in the tables is not enough.
  run.game.tables.call_site_routine = run.game.guest_address("item_use");
  EXPECT_EQ(kestrin_guest_set_inventory_policy(run.guest, Policy::decide, nullptr, nullptr, &policy), -1);
  run.game.tables.call_site_routine = site;
  // Report and reset are optional: with both null the policy still installs.
  EXPECT_EQ(kestrin_guest_set_inventory_policy(run.guest, Policy::decide, nullptr, nullptr, &policy), 0);
  EXPECT_EQ(kestrin_guest_set_inventory_policy(nullptr, Policy::decide, nullptr, nullptr, &policy), -1);
  // The hooks of events 36 to 38 reach the listeners.
  ASSERT_TRUE(run.call("inventory_change"));
  ASSERT_TRUE(run.call("item_use"));
  ASSERT_TRUE(run.call("item_use_2"));
  EXPECT_EQ(run.addresses_of(kestrin_guest_event_inventory_change).size(), 1u);
  EXPECT_EQ(run.addresses_of(kestrin_guest_event_item_use).size(), 1u);
  EXPECT_EQ(run.addresses_of(kestrin_guest_event_item_use_2).size(), 1u);
}

// ---- Item icons from synthetic ROM tables (the test kit's item_icons.h)

constexpr uint8_t sword = icon_sword, shooter = icon_shooter, harp = icon_harp, unlisted = icon_unlisted;

// The icon tables come from the test kit's ROM, and expected pictures are given as tile addresses,
// which are then compared by content.
class IconTest : public ::testing::Test {
 protected:
  // The base address of the tile graphics and the sword's tile can be moved, which the address
  // limit test uses. The tile is captured by value in the callback that fills the ROM.
  bool start(uint32_t family, uint8_t sword_tile = 0x81, uint16_t base = 0x4000) {
    run.game.compat.family = family;
    name_item_icons(run.game.tables, base);
    return run.start_aids([sword_tile](TestRom &rom) { place_item_icons(rom, sword_tile); });
  }
  // The icon, checked against the tile bytes at the expected addresses.
  void expect_icon(uint8_t item, uint8_t variant, std::vector<uint16_t> addresses, std::vector<uint8_t> attributes,
                   const char *what) {
    kestrin_item_icon icon;
    // The garbage fill makes sure that a failed lookup really clears the whole icon, as compared
    // against a zeroed one below.
    std::memset(&icon, 0xEE, sizeof icon);
    const int found = kestrin_guest_item_sprites(run.guest, item, variant, &icon);
    ASSERT_EQ(found, addresses.empty() ? 0 : 1) << what;
    if (!found) {
      const kestrin_item_icon zero{};
      EXPECT_EQ(std::memcmp(&icon, &zero, sizeof icon), 0) << what;
      return;
    }
    ASSERT_EQ(icon.count, addresses.size()) << what;
    const std::vector<uint8_t> tiles = item_tile_bytes();
    for (size_t i = 0; i < addresses.size(); ++i) {
      // The kit's tile bytes start at address 0x4000, so that is subtracted to get an offset. A
      // sprite is 32 bytes, two 8 by 8 tiles of 16 bytes.
      EXPECT_EQ(std::memcmp(icon.tiles[i], tiles.data() + (addresses[i] - 0x4000), 32), 0) << what << " " << i;
      EXPECT_EQ(icon.attributes[i], attributes[i]) << what << " " << i;
    }
  }
  AidRun run;
};

TEST_F(IconTest, AgesIconsFollowTheTables) {
  ASSERT_TRUE(start(1));
  // Each step from 0x80 is 32 bytes: tile 0x81 gives 0x4000 + 1 x 32 = 0x4020. A variant of 0xFF
  // asks for the game's own level or variant byte.
  expect_icon(sword, 0xFF, {0x4020}, {0x03}, "level 0: tile 0x81, attribute adjusted below 132");
  run.poke(icon_sword_level, 1);
  // Tile 0xA3 is 35 steps, or 0x460, and Ages adds another 0x40 past 162, which gives 0x44A0.
  expect_icon(sword, 0xFF, {0x44A0, 0x4080}, {0x02, 0x06}, "level 1: tile 0xA3 past 162, a second sprite");
  kestrin_item_icon icon{};
  ASSERT_EQ(kestrin_guest_item_sprites(run.guest, sword, 0xFF, &icon), 1);
  EXPECT_EQ(icon.extra_type, 0);
  EXPECT_EQ(icon.counted_treasure, 3);
  EXPECT_EQ(icon.shift, 0);
  run.poke(icon_sword_level, 2);
  expect_icon(sword, 0xFF, {}, {}, "level 2: its record's byte 1 lacks bit 7");
  expect_icon(shooter, 1, {0x4220}, {0x07}, "a variant item's level is the variant asked");
  // The shooter's variant byte is the second one. Going from 1 to 2 moves its picture by one
  // sprite, from 0x4220 to 0x4240.
  run.poke(synthetic_variants + 1, 2);
  expect_icon(shooter, 0xFF, {0x4240}, {0x07}, "... or the game's variant byte");
  expect_icon(unlisted, 0xFF, {0x4340}, {0x05}, "no record: the end record's picture");
  expect_icon(0, 0xFF, {}, {}, "item 0");
  ASSERT_EQ(kestrin_guest_item_sprites(run.guest, harp, 0, &icon), 1);
  EXPECT_EQ(icon.shift, 8);  // the harp's picture is shifted in Ages
  // The address is removed while the game runs and the next lookup already fails, so the tables
  // are consulted on each lookup and not just at the start.
  run.game.tables.item_tiles = kestrin_guest_absent;
  expect_icon(sword, 0xFF, {}, {}, "no tile bank");
}

TEST_F(IconTest, SeasonsIconsTakeTheAlternativeRecordAndTheirOwnTileNumbers) {
  ASSERT_TRUE(start(2));
  // A 2 in this byte swaps the shooter's record for the one after it; a 0 brings its own back.
  run.poke(synthetic_icon_alternative, 2);
  expect_icon(shooter, 1, {0x4320}, {0x07}, "the record after the shooter's");
  run.poke(synthetic_icon_alternative, 0);
  expect_icon(shooter, 1, {0x4220}, {0x07}, "the shooter's own record");
  run.poke(icon_sword_level, 1);
  // The same tile 0xA3 gives 35 x 32 = 0x460 without the 0x40 that Ages adds. The second sprite
  // has the same address in both games.
  expect_icon(sword, 0xFF, {0x4460, 0x4080}, {0x02, 0x06}, "32-byte steps for the first sprite only");
  kestrin_item_icon icon{};
  ASSERT_EQ(kestrin_guest_item_sprites(run.guest, harp, 0, &icon), 1);
  EXPECT_EQ(icon.shift, 0);
}

TEST_F(IconTest, ATileAddressOver7FE0LeavesNoIcon) {
  ASSERT_TRUE(start(1, 0xFD, 0x7010));  // tile 0xFD: 0x7010 + 16 x 254 = 0x7FF0
  // A sprite needs 32 bytes and the switchable ROM area ends at 0x7FFF, so 0x7FE0 is the last
  // address that fits. From 0x7FF0 the sprite would run on to 0x800F.
  expect_icon(sword, 0xFF, {}, {}, "over 0x7FE0");
  AidRun again;
  name_item_icons(again.game.tables, 0x7010);
  ASSERT_TRUE(again.start_aids([](TestRom &rom) { place_item_icons(rom, 0xFB); }));  // 0x7010 + 16 x 250 = 0x7FB0
  kestrin_item_icon icon{};
  EXPECT_EQ(kestrin_guest_item_sprites(again.guest, sword, 0xFF, &icon), 1);
}

TEST_F(IconTest, ExtraTilesShowTheCountedTreasure) {
  ASSERT_TRUE(start(1));
  // Treasure 3 is bit 3 of the first obtained byte, hence 0x08.
  run.poke(synthetic_obtained, 0x08);                 // treasure 3 obtained
  run.poke(0xC6D3, 0x42);                             // its count, BCD
  using Tiles = std::vector<std::array<uint8_t, 3>>;  // (tile, column, row)
  const auto tiles_of = [&](uint8_t marker, uint8_t type, uint8_t treasure) {
    // The request is built by hand with just the marker, the type and the treasure, so types can
    // be tried that the ROM tables do not use. Four tiles are the most that a type gives here, for
    // type 2.
    const kestrin_item_icon request{marker, {}, 0, type, treasure, {}};
    kestrin_item_extra_tile tiles[4];
    const int n = kestrin_guest_item_extra_tiles(run.guest, &request, tiles);
    Tiles out;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(tiles[i].attribute, 0x80);
      out.push_back({tiles[i].tile, tiles[i].column, tiles[i].row});
    }
    return out;
  };
  // A digit's tile is 0x10 plus the digit. The count 0x42 shows its low digit as 0x12 behind the
  // sign 0x1A; type 1 shows both digits, 0x14 and 0x12.
  EXPECT_EQ(tiles_of(1, 0, 3), (Tiles{{0x1A, 2, 1}, {0x12, 3, 1}}));
  EXPECT_EQ(tiles_of(1, 1, 3), (Tiles{{0x14, 2, 1}, {0x12, 3, 1}}));
  // In Ages type 2 is a fixed block of two by two tiles that shows no digit of the count.
  EXPECT_EQ(tiles_of(1, 2, 3), (Tiles{{0x1C, 1, 0}, {0x1E, 2, 0}, {0x1D, 1, 1}, {0x1F, 2, 1}}));
  EXPECT_EQ(tiles_of(1, 3, 3), Tiles{});  // Seasons only
  EXPECT_EQ(tiles_of(1, 4, 3), (Tiles{{0x1B, 2, 1}, {0x12, 3, 1}}));
  EXPECT_EQ(tiles_of(1, 5, 3), Tiles{});
  EXPECT_EQ(tiles_of(1, 0x80, 3), Tiles{});
  EXPECT_EQ(tiles_of(0, 0, 3), Tiles{});                              // no marker
  EXPECT_EQ(tiles_of(1, 0, 0), (Tiles{{0x1A, 2, 1}, {0x10, 3, 1}}));  // nothing counted: 0
  EXPECT_EQ(tiles_of(1, 0, 2), Tiles{});                              // not obtained
  EXPECT_EQ(tiles_of(1, 0, 4), Tiles{});                              // at the treasure limit
  kestrin_item_icon icon{};
  run.poke(icon_sword_level, 1);
  ASSERT_EQ(kestrin_guest_item_sprites(run.guest, sword, 0xFF, &icon), 1);
  kestrin_item_extra_tile tiles[4];
  // The level 1 sword has type 0 and treasure 3, as the Ages test reads them, so it leads to the
  // same two tiles.
  EXPECT_EQ(kestrin_guest_item_extra_tiles(run.guest, &icon, tiles), 2);  // the icon itself asks
  // Without the treasure table there is no way to find the count, so nothing is shown.
  run.game.tables.treasure_table = kestrin_guest_absent;
  EXPECT_EQ(tiles_of(1, 0, 3), Tiles{});
}

TEST_F(IconTest, SeasonsExtraTilesReadTheSeedAndMarkBytes) {
  ASSERT_TRUE(start(2));
  const auto count = [&](uint8_t type) {
    const kestrin_item_icon request{1, {}, 0, type, 0, {}};
    kestrin_item_extra_tile tiles[4];
    return kestrin_guest_item_extra_tiles(run.guest, &request, tiles);
  };
  // 0x05 has bits 0 and 2 set, and two tiles come back, 0x1C and 0x1E, each 0x1C plus its bit
  // number. Ages draws its full block for the same type without reading this byte.
  run.poke(synthetic_extra_seeds, 0x05);
  const kestrin_item_icon request{1, {}, 0, 2, 0, {}};
  kestrin_item_extra_tile tiles[4];
  ASSERT_EQ(kestrin_guest_item_extra_tiles(run.guest, &request, tiles), 2);
  EXPECT_EQ(tiles[0].tile, 0x1C);
  EXPECT_EQ(tiles[0].column, 2);
  EXPECT_EQ(tiles[0].row, 1);
  EXPECT_EQ(tiles[1].tile, 0x1E);
  EXPECT_EQ(tiles[1].column, 3);
  EXPECT_EQ(tiles[1].row, 0);
  EXPECT_EQ(count(3), 0);
  // Type 3 gives a tile once this byte is nonzero, while in Ages the type gives none.
  run.poke(synthetic_extra_second, 1);
  EXPECT_EQ(count(3), 1);
  run.game.tables.item_extra_seeds = kestrin_guest_absent;
  EXPECT_EQ(count(2), 0);
}

}  // namespace
}  // namespace kestrin::test
