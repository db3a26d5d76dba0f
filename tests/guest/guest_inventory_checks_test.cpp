// Inventory verdicts, item buttons and thrown items as tables over synthetic snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "aid_fixture.h"

namespace {

using kestrin::test::inventory_swap;

// playing() copies these kinds into the snapshot's own fields (variant_item_1 to variant_item_3,
// biggoron, throwable_1, throwable_2), so a row that puts one into a slot or an item object
// matches what the snapshot names. They are all below the item limit 0x40 set there; a kind at the
// limit is refused with 12.
constexpr uint8_t satchel = 0x19, shooter = 0x0F, harp = 0x25, biggoron = 0x30, boomerang = 0x06, bomb = 0x03;

// Everything allowed: Ages in play, B sword (1), A shield (2), storage 3, 4, 5, then empty; seeds and tunes
// all owned; the satchel holds seed 0, the shooter seed 0, the harp tune 1.
kestrin_inventory_state playing() {
  // Zeroing leaves the gates, the item objects and the blocking flags (menu, text, death, scroll
  // and so on) clear, and variant_1 and variant_2 at seed 0. A row therefore sets just the bytes
  // it is about.
  kestrin_inventory_state s{};
  s.family = 1;
  s.game_state = 2;
  // Being in play depends on play_state matching one of the three values below: 1 passes here, 9
  // passes in Seasons (family 2) but gives verdict 2 in Ages, and 7 passes while a scroll is
  // running.
  s.play_state = 1;
  s.play_value = 1;
  s.play_value_seasons = 9;
  s.scroll_play_value = 7;
  s.intro_done = 1;
  // Index 0 is B, index 1 is A and index 2 onwards is storage, so storage n sits at index n + 2.
  // Repeated zeros are empty slots and do not count as an item held twice.
  const uint8_t slots[18] = {1, 2, 3, 4, satchel, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(s.slots, slots, sizeof slots);
  s.variant_3 = 1;
  // Bit n stands for seed n, counted from 0: 0x1F owns seeds 0 to 4, and the row with 0x1B clears
  // bit 2 and so loses seed 2.
  s.seeds_owned = 0x1F;
  // Tunes count from 1, so bit n - 1 stands for tune n: 7 owns tunes 1 to 3, and 5 (binary 101)
  // lacks tune 2.
  s.tunes_owned = 7;
  s.item_limit = 0x40;
  s.biggoron = biggoron;
  s.variant_item_1 = satchel;
  s.variant_item_2 = shooter;
  s.variant_item_3 = harp;
  s.throwable_1 = boomerang;
  s.throwable_2 = bomb;
  // These are bit numbers, not masks: 0 matches 0x01 in gate 8 and 1 matches 0x02. A value of 0xFF
  // means there is no such bit.
  s.button_bit = 0;
  s.button_bit_2 = 1;
  s.object_kind = 0x50;
  s.object_kind_ages = 0x51;
  return s;
}

constexpr auto swap = inventory_swap;

// The operation stays zeroed apart from the variant, so it asks for no swap. That differs from
// swap(0, 0), which does ask for one: the table expects 1 for a zeroed operation but 12 for a slot
// swapped with itself.
kestrin_inventory_operation variant(uint8_t which, uint8_t value) {
  kestrin_inventory_operation op{};
  op.variant = which;
  op.variant_value = value;
  return op;
}

using Change = std::function<void(kestrin_inventory_state &)>;
const Change unchanged = [](kestrin_inventory_state &) {};

// The verdict numbers are the indexes into the name list in ConsistencyNamesAndVariants, for
// example 2 for "not-in-play" and 19 for "item-in-use". A row passes when its single change to the
// allowed state gives that number.
TEST(InventoryCheckTest, VerdictTable) {
  struct Case {
    const char *what;
    Change change;
    kestrin_inventory_operation op;
    int verdict;
  };
  // The expectation names what the two slots must hold before the swap: item 1 in slot 0 and item
  // 3 in slot 2, as playing() sets them. The copy below expects item 4 in slot 2 and must get 13.
  kestrin_inventory_operation expecting = swap(0, 2);
  expecting.expect = 1;
  expecting.item_1 = 1;
  expecting.item_2 = 3;
  kestrin_inventory_operation expecting_wrong = expecting;
  expecting_wrong.item_2 = 4;
  // Slot 6 is empty and seed 0 is already loaded. Once its row also empties slot 0, neither half
  // of the operation would change anything, which makes the whole of it 1 and not 0.
  kestrin_inventory_operation both = swap(0, 6);
  both.variant = 1;
  both.variant_value = 0;
  const Case cases[] = {
      {"swap B with storage 0", unchanged, swap(0, 2), 0},
      {"swap A with B", unchanged, swap(1, 0), 0},
      {"swap with an empty slot", unchanged, swap(0, 6), 0},
      {"the expected items", unchanged, expecting, 0},
      {"a new seed", unchanged, variant(1, 3), 0},
      {"a new tune", unchanged, variant(3, 3), 0},
      {"no operation", unchanged, kestrin_inventory_operation{}, 1},
      {"the seed already loaded", unchanged, variant(2, 0), 1},
      {"two empty slots and the same seed", [](auto &s) { s.slots[0] = 0; }, both, 1},
      {"not in play: game state", [](auto &s) { s.game_state = 1; }, swap(0, 2), 2},
      {"not in play: sub-state", [](auto &s) { s.play_state = 9; }, swap(0, 2), 2},
      {"Seasons' second play value",
       [](auto &s) {
         // The sub-state 9 equals play_value_seasons, which counts in family 2. The row with the
         // same 9 in family 1 is refused with 2.
         s.family = 2;
         s.play_state = 9;
       },
       swap(0, 2), 0},
      {"a scroll sub-state without a scroll", [](auto &s) { s.play_state = 7; }, swap(0, 2), 2},
      {"a scroll sub-state while scrolling (bit 2)",
       [](auto &s) {
         // With scroll bit 2 set, sub-state 7 is accepted as play, and the scroll itself then
         // gives 15. The difference matters to a caller, since 15 postpones the operation while 2
         // does not.
         s.play_state = 7;
         s.scroll = 0x04;
       },
       swap(0, 2), 15},
      {"menu open", [](auto &s) { s.menu = 1; }, swap(0, 2), 3},
      {"B with storage 5 while a text is shown", [](auto &s) { s.text = 1; }, swap(0, 7), 4},
      {"death", [](auto &s) { s.death = 1; }, swap(0, 2), 5},
      {"intro not done", [](auto &s) { s.intro_done = 0; }, swap(0, 2), 6},
      {"simulated input other than bit 1", [](auto &s) { s.simulated_input = 1; }, swap(0, 2), 7},
      {"simulated input bit 1", [](auto &s) { s.simulated_input = 2; }, swap(0, 2), 0},
      {"minigame", [](auto &s) { s.minigame = 1; }, swap(0, 2), 8},
      {"boxing", [](auto &s) { s.boxing = 1; }, swap(0, 2), 9},
      {"biggoron on B, whatever the operation", [](auto &s) { s.slots[0] = biggoron; }, swap(3, 3), 10},
      {"biggoron on A", [](auto &s) { s.slots[1] = biggoron; }, variant(1, 3), 10},
      {"biggoron moved from storage", [](auto &s) { s.slots[9] = biggoron; }, swap(0, 9), 10},
      {"an item twice", [](auto &s) { s.slots[10] = 3; }, swap(0, 2), 11},
      {"two storage slots", unchanged, swap(2, 3), 12},
      {"one slot with itself", unchanged, swap(0, 0), 12},
      {"slot 18", unchanged, swap(0, 18), 12},
      {"slot 18 first", unchanged, swap(18, 0), 12},
      {"an item kind at the limit", [](auto &s) { s.slots[2] = 0x40; }, swap(0, 2), 12},
      {"variant 4", unchanged, variant(4, 1), 12},
      {"other items than expected", unchanged, expecting_wrong, 13},
      {"seed 5", unchanged, variant(1, 5), 14},
      {"a seed not owned", [](auto &s) { s.seeds_owned = 0x1B; }, variant(1, 2), 14},
      {"no harp", [](auto &s) { s.variant_3 = 0xFF; }, variant(3, 2), 14},
      {"tune 0", unchanged, variant(3, 0), 14},
      {"tune 4", unchanged, variant(3, 4), 14},
      {"a tune not owned", [](auto &s) { s.tunes_owned = 5; }, variant(3, 2), 14},
      {"scrolling", [](auto &s) { s.scroll = 0x02; }, swap(0, 2), 15},
      {"menu disabled", [](auto &s) { s.menu_disabled = 1; }, swap(0, 2), 16},
      {"collisions disabled", [](auto &s) { s.collisions_disabled = 1; }, swap(0, 2), 17},
      {"instrument", [](auto &s) { s.instrument = 1; }, swap(0, 2), 18},
      {"B's item object in use",
       [](auto &s) {
         // An item object's bytes are: in use, kind, button bits, state. The kind stays 0 here, so
         // the B bit alone blocks a swap that touches slot 0.
         s.item_objects[2][0] = 1;
         s.item_objects[2][2] = 2;  // the B button
       },
       swap(0, 2), 19},
      {"A's item object in use",
       [](auto &s) {
         // This is the fifth object, which the inventory check does look at, unlike the throw
         // check further down.
         s.item_objects[4][0] = 1;
         s.item_objects[4][2] = 1;  // the A button
       },
       swap(1, 2), 19},
      {"A's object does not hold B",
       [](auto &s) {
         // The object belongs to A, and the swap moves B and storage 0, so it does not block.
         s.item_objects[0][0] = 1;
         s.item_objects[0][2] = 1;
       },
       swap(0, 2), 0},
      {"the stored item is in use",
       [](auto &s) {
         // No button bit is set: the match is by kind, because item 3 lies in storage 0, the other
         // slot of the swap.
         s.item_objects[1][0] = 1;
         s.item_objects[1][1] = 3;
       },
       swap(0, 2), 19},
      {"an object not in use is skipped", [](auto &s) { s.item_objects[1][1] = 3; }, swap(0, 2), 0},
      {"the satchel in use while its seed changes",
       [](auto &s) {
         // A variant change moves no slot, so what blocks it is an object of the item whose
         // variant changes, here the satchel's.
         s.item_objects[3][0] = 1;
         s.item_objects[3][1] = satchel;
       },
       variant(1, 2), 19},
      {"another item in use while a seed changes",
       [](auto &s) {
         // The sword's object carries both button bits, yet the seed may change, as the satchel
         // itself is not in use.
         s.item_objects[3][0] = 1;
         s.item_objects[3][1] = 1;
         s.item_objects[3][2] = 3;
       },
       variant(1, 2), 0},
      {"status bar hidden", [](auto &s) { s.status_bar_hidden = 1; }, swap(0, 2), 20},
      {"status bar hidden, nothing to change", [](auto &s) { s.status_bar_hidden = 1; }, variant(2, 0), 20},
  };
  for (const Case &c : cases) {
    // A fresh state for each row keeps one row's change from leaking into the next.
    kestrin_inventory_state s = playing();
    c.change(s);
    EXPECT_EQ(kestrin_guest_inventory_check(&s, &c.op), c.verdict) << c.what;
  }
  // A missing state or operation counts as nothing to do (1), whereas the refusal function answers
  // 2 for a missing state.
  const kestrin_inventory_operation op = swap(0, 2);
  EXPECT_EQ(kestrin_guest_inventory_check(nullptr, &op), 1);
  const kestrin_inventory_state s = playing();
  EXPECT_EQ(kestrin_guest_inventory_check(&s, nullptr), 1);
}

// Conditions pile up without being cleared, and each new one ranks before the last: 9 gives way to
// 4, then 3, then 2. Reordering the checks in the policy would change the verdict that is
// reported.
TEST(InventoryCheckTest, RefusalsComeInOrder) {
  kestrin_inventory_state s = playing();
  EXPECT_EQ(kestrin_guest_inventory_refusal(&s), 0);
  s.boxing = 1;
  EXPECT_EQ(kestrin_guest_inventory_refusal(&s), 9);
  s.text = 1;
  EXPECT_EQ(kestrin_guest_inventory_refusal(&s), 4);
  s.menu = 1;
  EXPECT_EQ(kestrin_guest_inventory_refusal(&s), 3);
  s.game_state = 0;
  EXPECT_EQ(kestrin_guest_inventory_refusal(&s), 2);
  EXPECT_EQ(kestrin_guest_inventory_refusal(nullptr), 2);
  // Unreadable slots (all 0xFF) repeat a kind: refused as inconsistent.
  s = playing();
  // The state is rebuilt first, because the game state 0 left from above would win with 2. The
  // running-game test finds these same 0xFF bytes when the inventory cannot be read as one run.
  std::memset(s.slots, 0xFF, sizeof s.slots);
  EXPECT_EQ(kestrin_guest_inventory_refusal(&s), 11);
}

TEST(InventoryCheckTest, ConsistencyNamesAndVariants) {
  uint8_t slots[18] = {1, 2, 0, 0, 3};
  EXPECT_EQ(kestrin_guest_inventory_consistent(slots), 1);
  // The repeat sits in the very last slot, so the scan has to reach index 17 to find it.
  slots[17] = 2;
  EXPECT_EQ(kestrin_guest_inventory_consistent(slots), 0);
  EXPECT_EQ(kestrin_guest_inventory_consistent(nullptr), 0);
  const char *const names[] = {
      "applied",    "nothing",         "not-in-play",       "menu-open", "text",          "death",
      "intro",      "simulated-input", "minigame",          "boxing",    "biggoron",      "inconsistent",
      "operation",  "expectation",     "variant",           "scroll",    "menu-disabled", "collisions-disabled",
      "instrument", "item-in-use",     "status-bar-hidden", "no-button"};
  for (int n = 0; n < 22; ++n) {
    EXPECT_STREQ(kestrin_guest_inventory_verdict_name(n), names[n]);
    // Verdicts from 15 ("scroll") up postpone the operation; those below are final answers, 0
    // included.
    EXPECT_EQ(kestrin_guest_inventory_verdict_postpones(n), n >= 15 ? 1 : 0) << n;
  }
  EXPECT_STREQ(kestrin_guest_inventory_verdict_name(22), "?");
  EXPECT_STREQ(kestrin_guest_inventory_verdict_name(-1), "?");
  kestrin_inventory_state s = playing();
  // The three variants get different values (the harp keeps 1 from playing()), so a result shows
  // which field was read. An empty slot or an item without variants gives -1.
  s.variant_1 = 2;
  s.variant_2 = 3;
  EXPECT_EQ(kestrin_guest_item_variant(&s, satchel), 2);
  EXPECT_EQ(kestrin_guest_item_variant(&s, shooter), 3);
  EXPECT_EQ(kestrin_guest_item_variant(&s, harp), 1);
  EXPECT_EQ(kestrin_guest_item_variant(&s, 0), -1);
  EXPECT_EQ(kestrin_guest_item_variant(&s, boomerang), -1);
}

// Gates are numbered from 1 as the game's tests name them.
void gate(kestrin_inventory_state &s, int n, uint8_t value) { s.gates[n - 1] = value; }

// The result is a mask: 3 means both buttons, 1 or 2 a single one, and 0 none.
TEST(ItemButtonsTest, ButtonTable) {
  struct Case {
    const char *what;
    Change change;
    int expected;
  };
  const Case cases[] = {
      {"nothing pressed, gate 9 clear: both buttons", unchanged, 3},
      {"nothing pressed, gate 9 set: none", [](auto &s) { gate(s, 9, 1); }, 0},
      {"gate 11 bit 0", [](auto &s) { gate(s, 11, 0x01); }, 0},
      {"gate 11 bit 7", [](auto &s) { gate(s, 11, 0x80); }, 0},
      {"scrolling", [](auto &s) { s.scroll = 0x08; }, 0},
      {"gate 14", [](auto &s) { gate(s, 14, 1); }, 0},
      {"gate 12 with the object kind",
       [](auto &s) {
         // Gate 12 makes the kind in gate 13 matter. 0x50 is object_kind and passes; the next rows
         // show that 0x51 passes in Ages alone and 0x52 in neither role.
         gate(s, 12, 1);
         gate(s, 13, 0x50);
       },
       3},
      {"gate 12 with Ages' kind in Ages",
       [](auto &s) {
         gate(s, 12, 1);
         gate(s, 13, 0x51);
       },
       3},
      {"gate 12 with Ages' kind in Seasons",
       [](auto &s) {
         s.family = 2;
         gate(s, 12, 1);
         gate(s, 13, 0x51);
       },
       0},
      {"gate 12 with another kind",
       [](auto &s) {
         gate(s, 12, 1);
         gate(s, 13, 0x52);
       },
       0},
      {"another kind without gate 12", [](auto &s) { gate(s, 13, 0x52); }, 3},
      {"gate 1 bit 7", [](auto &s) { gate(s, 1, 0x80); }, 0},
      {"gate 1 bit 6", [](auto &s) { gate(s, 1, 0x40); }, 3},
      {"gate 2", [](auto &s) { gate(s, 2, 1); }, 0},
      {"gate 3 bit 7", [](auto &s) { gate(s, 3, 0x80); }, 0},
      {"gate 4 bit 7", [](auto &s) { gate(s, 4, 0x80); }, 0},
      {"gate 5", [](auto &s) { gate(s, 5, 1); }, 0},
      {"gate 6", [](auto &s) { gate(s, 6, 1); }, 0},
      {"gate 7 0xFF", [](auto &s) { gate(s, 7, 0xFF); }, 0},
      {"button bit, gate 9 clear", [](auto &s) { gate(s, 8, 0x01); }, 3},
      {"button bit, Seasons",
       [](auto &s) {
         // Gate 9 takes away the free pass for both buttons, so gate 8 decides. Gate 10 bit 7 is
         // ignored in Seasons, leaving 2, while the same gates in Ages give 3.
         s.family = 2;
         gate(s, 8, 0x01);
         gate(s, 9, 1);
         gate(s, 10, 0x80);
       },
       2},
      {"button bit, Ages, gate 10 bit 7",
       [](auto &s) {
         gate(s, 8, 0x01);
         gate(s, 9, 1);
         gate(s, 10, 0x80);
       },
       3},
      {"button bit, Ages, gate 10 clear",
       [](auto &s) {
         gate(s, 8, 0x01);
         gate(s, 9, 1);
       },
       2},
      {"second button bit",
       [](auto &s) {
         // Mask 0x02 is bit number 1, which is button_bit_2, and that yields the other button.
         gate(s, 8, 0x02);
         gate(s, 9, 1);
       },
       1},
      {"no second button bit",
       [](auto &s) {
         // With no second bit, the same press matches nothing and no button is left.
         s.button_bit_2 = 0xFF;
         gate(s, 8, 0x02);
         gate(s, 9, 1);
       },
       0},
  };
  for (const Case &c : cases) {
    kestrin_inventory_state s = playing();
    c.change(s);
    EXPECT_EQ(kestrin_guest_item_buttons(&s), c.expected) << c.what;
  }
  EXPECT_EQ(kestrin_guest_item_buttons(nullptr), 0);
}

TEST(ItemButtonsTest, ThrowTable) {
  // A boomerang thrown with the A button: item object 1 in use, state 3.
  const auto thrown = [](kestrin_inventory_state &s, int object, uint8_t kind, uint8_t buttons) {
    // The bytes go in the order in use, kind, button bits, state. A row that needs one of them
    // different overwrites it after this call.
    s.item_objects[object][0] = 1;
    s.item_objects[object][1] = kind;
    s.item_objects[object][2] = buttons;
    s.item_objects[object][3] = 3;
  };
  struct Case {
    const char *what;
    Change change;
    int expected;
  };
  // A result of 1 needs the button bits to be exactly 1; 2, 3 and 0 all give 2.
  const Case cases[] = {
      {"nothing thrown", unchanged, 0},
      {"the A button's", [&](auto &s) { thrown(s, 0, boomerang, 1); }, 1},
      {"the B button's", [&](auto &s) { thrown(s, 0, boomerang, 2); }, 2},
      {"both bits", [&](auto &s) { thrown(s, 0, boomerang, 3); }, 2},
      {"no bit", [&](auto &s) { thrown(s, 0, boomerang, 0); }, 2},
      {"the second throwable in object 4", [&](auto &s) { thrown(s, 3, bomb, 1); }, 1},
      {"the fifth object is not looked at", [&](auto &s) { thrown(s, 4, bomb, 1); }, 0},
      {"another item", [&](auto &s) { thrown(s, 0, 1, 1); }, 0},
      {"another state",
       [&](auto &s) {
         thrown(s, 0, boomerang, 1);
         s.item_objects[0][3] = 2;
       },
       0},
      {"not in use",
       [&](auto &s) {
         thrown(s, 0, boomerang, 1);
         s.item_objects[0][0] = 0;
       },
       0},
      {"the first of two",
       [&](auto &s) {
         // Both objects qualify, and the lower index wins: object 1 gives 2 although object 2
         // would give 1.
         thrown(s, 1, boomerang, 2);
         thrown(s, 2, bomb, 1);
       },
       2},
      {"gate 6 not 0x83",
       [&](auto &s) {
         // Gate 6 is compared as a whole byte, so 0x82 fails although bit 7 is still set.
         thrown(s, 0, boomerang, 1);
         gate(s, 6, 0x82);
       },
       0},
      {"gate 2",
       [&](auto &s) {
         thrown(s, 0, boomerang, 1);
         gate(s, 2, 1);
       },
       0},
      {"gate 3 bit 7",
       [&](auto &s) {
         thrown(s, 0, boomerang, 1);
         gate(s, 3, 0x80);
       },
       0},
      {"gate 14",
       [&](auto &s) {
         thrown(s, 0, boomerang, 1);
         gate(s, 14, 1);
       },
       0},
  };
  for (const Case &c : cases) {
    kestrin_inventory_state s = playing();
    // A throw needs 0x83 in gate 6, which playing() leaves at 0. It is set before the row's change
    // so that a row can still override it.
    gate(s, 6, 0x83);
    c.change(s);
    EXPECT_EQ(kestrin_guest_item_throw(&s), c.expected) << c.what;
  }
  EXPECT_EQ(kestrin_guest_item_throw(nullptr), 0);
}

}  // namespace
