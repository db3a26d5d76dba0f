// The item hotkeys' policy over made-up inventory snapshots (no guest), the operation builders, the session's
// commands and labels, and a mode change that waits for the policy to rest.
#include "session/item_hotkeys.h"

#include "guest/guest.h"
#include "support/fake_guest.h"
#include "view/view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The slots of a snapshot hold these numbers, and the sink writes them in decimal, so a logged 5
// is the sword and a logged 6 the boomerang.
constexpr uint8_t sword = 0x05, boomerang = 0x06, bombs = 0x03, satchel = 0x19, shield = 0x01;
// These are bits of the key byte that goes into the key filter and comes out of it. The hotkey
// calls number the buttons differently: 0 is B and 1 is A.
constexpr uint8_t joypad_a = 0x10, joypad_b = 0x20;

// A game in ordinary play with both item buttons free: the sword on B, the shield on A, bombs in storage
// slot 2, the boomerang in 5, the satchel (a variant item, its seed 0) in 7.
kestrin_inventory_state playing() {
  // Everything not set below is zero, so slots 3, 4, 6 and those after 7 are empty. The snapshot
  // is returned by value, so a test can change one condition, such as a text or a scroll, and see
  // its effect alone.
  kestrin_inventory_state s{};
  s.family = 1;
  s.game_state = 2;
  s.play_state = s.play_value = 1;
  s.intro_done = 1;
  s.item_limit = 0x40;
  s.biggoron = 0x3F;
  s.button_bit = s.button_bit_2 = 0xFF;
  s.variant_item_1 = satchel;
  s.variant_1 = 0;
  s.variant_2 = s.variant_3 = 0xFF;
  s.slots[0] = sword;
  s.slots[1] = shield;
  s.slots[2] = bombs;
  s.slots[5] = boomerang;
  s.slots[7] = satchel;
  return s;
}

// The snapshot after an operation was applied.
kestrin_inventory_state applied(kestrin_inventory_state s, const kestrin_inventory_operation &op) {
  // Exchanging slots 0 and 5 of the starting snapshot puts the boomerang (6) on B and the sword
  // (5) in storage. An operation without slots leaves them as they are.
  if (op.has_slots) std::swap(s.slots[op.slot_1], s.slots[op.slot_2]);
  // Only the first variant is modelled, the one the satchel uses in these snapshots; an operation
  // on another variant would leave the snapshot unchanged here.
  if (op.variant == 1) s.variant_1 = op.variant_value;
  return s;
}

// Keeps the policy's callbacks as lines of text in the order they came, so one comparison checks
// what was reported, how often and in which order.
struct Sink {
  std::vector<std::string> said;
  kestrin_item_hotkeys_sink table() {
    kestrin_item_hotkeys_sink sink{};
    // The callbacks are plain function pointers, so the lambdas capture nothing and find their
    // Sink through the user pointer. The line ends with the verdict, where 0 means applied:
    // "applied 0-5 0".
    sink.applied = [](void *u, const kestrin_inventory_state *, const kestrin_inventory_operation *op, int verdict) {
      static_cast<Sink *>(u)->said.push_back("applied " + std::to_string(op->slot_1) + "-" +
                                             std::to_string(op->slot_2) + " " + std::to_string(verdict));
    };
    sink.use_started = [](void *u, uint32_t frame, uint32_t button, uint8_t item) {
      static_cast<Sink *>(u)->said.push_back("use " + std::to_string(frame) + " " + std::to_string(button) + " " +
                                             std::to_string(item));
    };
    sink.sound = [](void *u, uint32_t frame, uint8_t sound) {
      static_cast<Sink *>(u)->said.push_back("sound " + std::to_string(frame) + " " + std::to_string(sound));
    };
    sink.throw_started = [](void *u, uint32_t frame, uint32_t button) {
      static_cast<Sink *>(u)->said.push_back("throw " + std::to_string(frame) + " " + std::to_string(button));
    };
    // The table points back at this object, so a Sink has to stay at its address for as long as
    // the hotkeys may call it.
    sink.user = this;
    return sink;
  }
};

// Drives one policy by hand, without a guest. Mode 0 is off, 1 uses an item and 2 equips it. A
// test plays the game's part: a key makes a request, a write point decides on it, and the key
// filter then presses the button.
struct Hotkeys {
  explicit Hotkeys(uint32_t mode) : h(kestrin_item_hotkeys_start(nullptr, mode)) {
    const kestrin_item_hotkeys_sink table = sink.table();
    kestrin_item_hotkeys_set_sink(h, &table);
  }
  // The destructor's body runs before the members are destroyed, so the sink still exists while
  // the hotkeys stop.
  ~Hotkeys() { kestrin_item_hotkeys_stop(h); }
  void bind(uint32_t slot, uint8_t item, uint8_t button = 0, uint8_t variant = 0xFF) {
    // The struct takes the variant before the button, the reverse of this function's parameters.
    // 0xFF stands for no variant.
    const kestrin_hotkey_slot value{1, item, variant, button};
    kestrin_item_hotkeys_set_slot(h, slot, &value);
  }
  // One write point: what the policy asks for.
  kestrin_inventory_operation decide(const kestrin_inventory_state &s) {
    // The result is not reported back here. A test that gets an exchange from this call reports it
    // itself through on_result, as step does.
    kestrin_inventory_operation op{};
    kestrin_item_hotkeys_on_write_point(h, &s, &op);
    return op;
  }
  // One write point with the guest's verdict reported back; answers the snapshot after it.
  kestrin_inventory_state step(const kestrin_inventory_state &s, int verdict = -1) {
    const kestrin_inventory_operation op = decide(s);
    // Left at -1, the verdict comes from the guest's own check of the snapshot and operation. A
    // value of 0 or more replaces it, which lets a test force a refusal that the snapshot itself
    // would not cause.
    const int v = verdict >= 0 ? verdict : kestrin_guest_inventory_check(&s, &op);
    kestrin_item_hotkeys_on_result(h, &s, &op, v);
    // Only verdict 0 changes the snapshot; after any other the caller goes on with the same
    // inventory, as if the exchange had not happened.
    return v == 0 ? applied(s, op) : s;
  }
  void event(uint32_t type) {
    kestrin_guest_event e{};
    e.type = type;
    kestrin_item_hotkeys_on_event(h, &e);
  }
  kestrin_item_hotkeys_stats stats() const {
    kestrin_item_hotkeys_stats out{};
    kestrin_item_hotkeys_live_stats(h, &out);
    return out;
  }
  uint32_t drops(uint32_t slot) const {
    uint32_t pending = 0, drops = 0;
    kestrin_item_hotkeys_slot_status(h, slot, &pending, &drops);
    return drops;
  }
  uint32_t pending(uint32_t slot) const {
    uint32_t pending = 0, drops = 0;
    kestrin_item_hotkeys_slot_status(h, slot, &pending, &drops);
    return pending;
  }
  Sink sink;
  kestrin_item_hotkeys *h;
};

// The builders turn a wish into an operation and answer 1, or answer 0 when it cannot be met. The
// same op is passed throughout, so a field expected to be 0 after an earlier 1 also shows that the
// builder cleared it.
TEST(ItemHotkeysTest, BuildersExchangeAndSetVariants) {
  const kestrin_inventory_state s = playing();
  kestrin_inventory_operation op{};
  EXPECT_EQ(kestrin_item_hotkeys_equip(&s, boomerang, 0xFF, 0, &op), 1);
  EXPECT_EQ(op.has_slots, 1);
  EXPECT_EQ(op.slot_1, 0);
  EXPECT_EQ(op.slot_2, 5);
  EXPECT_EQ(kestrin_item_hotkeys_equip(&s, sword, 0xFF, 0, &op), 1);  // already there
  EXPECT_EQ(op.has_slots, 0);
  // Button 1 is A, so the satchel comes from slot 7. Its seed in the snapshot is 0 and 2 is
  // wanted, so the operation also carries a write of the first variant.
  EXPECT_EQ(kestrin_item_hotkeys_equip(&s, satchel, 2, 1, &op), 1);
  EXPECT_EQ(op.slot_2, 7);
  EXPECT_EQ(op.variant, 1);
  EXPECT_EQ(op.variant_value, 2);
  EXPECT_EQ(kestrin_item_hotkeys_equip(&s, satchel, 0, 1, &op), 1);  // the seed already chosen
  EXPECT_EQ(op.variant, 0);
  EXPECT_EQ(kestrin_item_hotkeys_equip(&s, 0x22, 0xFF, 0, &op), 0);  // not in the inventory
  // Zero is what an empty slot holds. A search for it would match slot 3, so it has to be refused
  // as an item.
  EXPECT_EQ(kestrin_item_hotkeys_equip(&s, 0, 0xFF, 0, &op), 0);
  EXPECT_EQ(kestrin_item_hotkeys_equip(&s, bombs, 0xFF, 2, &op), 0);  // no such button

  kestrin_inventory_state after = applied(s, {1, 0, 5, 0, 0, 0, 0, 0});  // the boomerang on B, the sword in 5
  // The arguments are the button, the item expected on it, and the item to bring back. The sword
  // is found in slot 5, so the exchange is 0 with 5 again.
  EXPECT_EQ(kestrin_item_hotkeys_restore(&after, 0, boomerang, sword, 0xFF, &op), 1);
  EXPECT_EQ(op.slot_1, 0);
  EXPECT_EQ(op.slot_2, 5);
  EXPECT_EQ(kestrin_item_hotkeys_restore(&after, 0, boomerang, 0, 0xFF, &op), 1);  // B was empty: first empty slot
  EXPECT_EQ(op.slot_2, 3);
  EXPECT_EQ(kestrin_item_hotkeys_restore(&after, 0, bombs, sword, 0xFF, &op), 0);     // not on the button any more
  EXPECT_EQ(kestrin_item_hotkeys_restore(&after, 0, boomerang, 0x22, 0xFF, &op), 0);  // the old item is gone
  // Gives each empty slot from 2 to 17 a distinct filler, such as 0x23 in slot 3, and keeps the
  // items already there.
  for (int i = 2; i < 18; ++i) after.slots[i] = after.slots[i] ? after.slots[i] : static_cast<uint8_t>(0x20 + i);
  EXPECT_EQ(kestrin_item_hotkeys_restore(&after, 0, boomerang, 0, 0xFF, &op), 0);  // no empty slot
}

// A press becomes a request only if the hotkeys are on and the slot exists and is assigned;
// otherwise it leaves no trace, not even in the press count.
TEST(ItemHotkeysTest, KeysMakeRequestsOnlyForAssignedSlots) {
  Hotkeys off(0);
  off.bind(0, boomerang);
  EXPECT_EQ(kestrin_item_hotkeys_key(off.h, 0, 1, 0), kestrin_hotkey_nothing);
  Hotkeys use(1);
  EXPECT_EQ(kestrin_item_hotkeys_key(use.h, 1, 1, 0), kestrin_hotkey_nothing);  // unassigned
  EXPECT_EQ(use.pending(1), 0u);
  EXPECT_EQ(kestrin_item_hotkeys_key(use.h, 1, 1, 1), kestrin_hotkey_nothing);  // a bind without a guest
  // Slots run from 0 to 3, so 4 is the first number out of range.
  EXPECT_EQ(kestrin_item_hotkeys_key(use.h, 4, 1, 0), kestrin_hotkey_nothing);
  use.bind(1, boomerang);
  EXPECT_EQ(kestrin_item_hotkeys_key(use.h, 1, 1, 0), kestrin_hotkey_request);
  EXPECT_EQ(use.pending(1), 1u);
  // Four presses were made on this object, but the three that were ignored are not counted.
  EXPECT_EQ(use.stats().key_presses, 1u);
  EXPECT_EQ(kestrin_item_hotkeys_idle(use.h), 0);
}

TEST(ItemHotkeysTest, UseModeWithTheItemOnBPressesBWithoutAnExchange) {
  Hotkeys hk(1);
  hk.bind(0, sword);
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  // The press of B does not follow from the key alone: the write point has to accept the request
  // first, and the filter then starts the use.
  const kestrin_inventory_operation op = hk.decide(playing());
  EXPECT_EQ(op.has_slots, 0);
  EXPECT_EQ(op.variant, 0);
  EXPECT_EQ(kestrin_item_hotkeys_filter_keys(hk.h, 7, 0), joypad_b);
  // The policy's button is added to what the player holds, so a direction or another key still
  // gets through during a use.
  EXPECT_EQ(kestrin_item_hotkeys_filter_keys(hk.h, 8, 0x01), joypad_b | 0x01);
  // The fields are frame 7, button 0 (B) and item 5. Two frames were filtered with B down, but the
  // start is reported once.
  EXPECT_EQ(hk.sink.said, std::vector<std::string>{"use 7 0 5"});
  EXPECT_EQ(hk.stats().exchanges, 0u);
  EXPECT_EQ(hk.stats().uses, 1u);
}

// Follows one use from end to end: exchange, press, reaction, release, a quiet spell, and the
// exchange that puts the sword back.
TEST(ItemHotkeysTest, UseModeExchangesThenReturnsAfterThirtyQuietWritePoints) {
  Hotkeys hk(1);
  hk.bind(2, boomerang);
  kestrin_item_hotkeys_key(hk.h, 2, 1, 0);
  kestrin_inventory_state s = hk.step(playing());
  EXPECT_EQ(s.slots[0], boomerang);
  EXPECT_EQ(s.slots[5], sword);
  EXPECT_EQ(kestrin_item_hotkeys_filter_keys(hk.h, 3, 0), joypad_b);
  // The game reads its joypad with B pressed and runs the item's routine: it reacted.
  hk.event(kestrin_guest_event_joypad);
  hk.event(kestrin_guest_event_item_use);
  kestrin_item_hotkeys_key(hk.h, 2, 0, 0);
  EXPECT_EQ(kestrin_item_hotkeys_filter_keys(hk.h, 4, 0), 0);  // the use ended
  EXPECT_EQ(kestrin_item_hotkeys_at_rest(hk.h), 0);            // the return waits
  // Runs 29 quiet write points, one short of what the return needs, so an early return would fail
  // here with its count.
  for (int quiet = 1; quiet < 30; ++quiet) {
    const kestrin_inventory_operation op = hk.decide(s);
    EXPECT_EQ(op.has_slots, 0) << quiet;
  }
  const kestrin_inventory_operation back = hk.decide(s);  // the thirtieth quiet write point
  EXPECT_EQ(back.has_slots, 1);
  EXPECT_EQ(back.slot_1, 0);
  EXPECT_EQ(back.slot_2, 5);
  // The verdict is reported by hand because the operation had to be looked at first. Until it
  // arrives the return is not complete and the hotkeys are not idle.
  kestrin_item_hotkeys_on_result(hk.h, &s, &back, 0);
  EXPECT_EQ(kestrin_item_hotkeys_idle(hk.h), 1);
  const kestrin_item_hotkeys_stats stats = hk.stats();
  // The way out and the way back both count as exchanges; only the second also counts as a return.
  EXPECT_EQ(stats.exchanges, 2u);
  EXPECT_EQ(stats.returns, 1u);
  EXPECT_EQ(stats.uses, 1u);
  EXPECT_EQ(hk.sink.said, (std::vector<std::string>{"applied 0-5 0", "use 3 0 6", "applied 0-5 0"}));
}

TEST(ItemHotkeysTest, AReturnWaitsWhileItsItemIsBusyAndTheMenuGivesItUp) {
  Hotkeys hk(1);
  hk.bind(0, boomerang);
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  kestrin_inventory_state s = hk.step(playing());
  kestrin_item_hotkeys_filter_keys(hk.h, 1, 0);
  hk.event(kestrin_guest_event_joypad);
  hk.event(kestrin_guest_event_item_use);
  kestrin_item_hotkeys_key(hk.h, 0, 0, 0);
  kestrin_item_hotkeys_filter_keys(hk.h, 2, 0);
  // These 29 quiet write points leave the count one short of the return.
  for (int i = 0; i < 29; ++i) hk.decide(s);
  // The boomerang flies: the quiet count starts again.
  kestrin_inventory_state flying = s;
  // A live item object carrying the boomerang's number marks the item as busy, although the slots
  // are the same as before.
  flying.item_objects[0][0] = 1;
  flying.item_objects[0][1] = boomerang;
  EXPECT_EQ(hk.decide(flying).has_slots, 0);
  // Had the count not started again, the first of these would have been the thirtieth and brought
  // the return.
  for (int i = 0; i < 29; ++i) EXPECT_EQ(hk.decide(s).has_slots, 0) << i;
  kestrin_inventory_state menu = s;
  menu.menu = menu.inventory_menu = 2;
  // This would be the thirtieth quiet write point, but the open menu cancels the return for good.
  // The boomerang stays on B, and the write point after the menu asks for nothing.
  hk.decide(menu);
  EXPECT_EQ(hk.stats().returns_given_up, 1u);
  EXPECT_EQ(kestrin_item_hotkeys_idle(hk.h), 1);
  EXPECT_EQ(hk.decide(s).has_slots, 0);
}

TEST(ItemHotkeysTest, ARequestMeetingATextIsRefusedAndAScrollPostponesIt) {
  {
    Hotkeys hk(1);
    hk.bind(0, boomerang);
    kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
    kestrin_inventory_state text = playing();
    text.text = 1;
    // The key is still down, yet the request ends at this first write point: a text refuses it
    // outright, where a scroll would let it wait.
    EXPECT_EQ(hk.decide(text).has_slots, 0);
    EXPECT_EQ(hk.drops(0), 1u);
    EXPECT_EQ(hk.stats().refused, 1u);
    EXPECT_EQ(hk.stats().dropped_by_verdict[kestrin_inventory_text], 1u);
    EXPECT_EQ(hk.pending(0), 0u);
  }
  // A scroll leaves no button to act: the request waits while the key is held, then 30 write points more
  // after its release, and the 31st drops it.
  Hotkeys hk(1);
  hk.bind(0, boomerang);
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  kestrin_inventory_state scroll = playing();
  scroll.scroll = 0x04;
  scroll.play_state = scroll.scroll_play_value = 7;
  for (int i = 0; i < 50; ++i) hk.decide(scroll);  // held: nothing counts
  EXPECT_EQ(hk.pending(0), 1u);
  kestrin_item_hotkeys_key(hk.h, 0, 0, 0);
  for (int i = 0; i < 30; ++i) hk.decide(scroll);
  EXPECT_EQ(hk.pending(0), 1u);
  hk.decide(scroll);
  EXPECT_EQ(hk.pending(0), 0u);
  // A request that ran out of time has its own count, apart from the outright refusals, and is
  // filed under the verdict that last held it up.
  EXPECT_EQ(hk.stats().dropped_after_waiting, 1u);
  EXPECT_EQ(hk.stats().dropped_by_verdict[kestrin_inventory_no_button], 1u);
}

TEST(ItemHotkeysTest, APostponingVerdictWaitsThirtyWritePointsOfAReleasedKey) {
  Hotkeys hk(1);
  hk.bind(0, boomerang);
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  // The key is let go before any write point has come. The request outlives it, and its waiting
  // time counts from the first write point.
  kestrin_item_hotkeys_key(hk.h, 0, 0, 0);
  const kestrin_inventory_state s = playing();
  // The snapshot is one of ordinary play, in which the exchange would be applied, so the verdict
  // has to be forced. It leaves the slots unchanged, and each round starts from the same state.
  for (int i = 0; i < 30; ++i) hk.step(s, kestrin_inventory_instrument);
  EXPECT_EQ(hk.pending(0), 1u);
  hk.step(s, kestrin_inventory_instrument);
  EXPECT_EQ(hk.pending(0), 0u);
  EXPECT_EQ(hk.stats().dropped_by_verdict[kestrin_inventory_instrument], 1u);
}

TEST(ItemHotkeysTest, AUseEndsThirtyOneFramesAfterItsKeyWasLetGoWithoutAReaction) {
  Hotkeys hk(1);
  hk.bind(0, sword);
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  hk.decide(playing());
  kestrin_item_hotkeys_key(hk.h, 0, 0, 0);
  // Frames 0 to 30 are 31 frames with B down. Each is followed by a joypad read but no item
  // routine, so the policy sees the game look at the button without reacting.
  for (int frame = 0; frame <= 30; ++frame) {
    EXPECT_EQ(kestrin_item_hotkeys_filter_keys(hk.h, static_cast<uint32_t>(frame), 0), joypad_b) << frame;
    hk.event(kestrin_guest_event_joypad);
  }
  EXPECT_EQ(kestrin_item_hotkeys_filter_keys(hk.h, 31, 0), 0);
  EXPECT_EQ(kestrin_item_hotkeys_at_rest(hk.h), 1);
}

TEST(ItemHotkeysTest, AButtonAlreadyHeldIsLetGoForAFrameFirst) {
  Hotkeys hk(1);
  hk.bind(0, sword);
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  // The filter runs before the write point so that the policy knows B is already down when the use
  // starts.
  kestrin_item_hotkeys_filter_keys(hk.h, 0, joypad_b);  // the player holds B
  hk.decide(playing());
  // The player's own B is masked out for this frame. Without the gap the button would simply stay
  // down and the game would get no new press.
  EXPECT_EQ(kestrin_item_hotkeys_filter_keys(hk.h, 1, joypad_b), 0);
  // The policy learns from this event that the game has read the joypad with B up; the next frame
  // may press it.
  hk.event(kestrin_guest_event_joypad);
  EXPECT_EQ(kestrin_item_hotkeys_filter_keys(hk.h, 2, joypad_b), joypad_b);
}

// In this mode a press moves the item and leaves it there, and the next press of the same slot
// puts the old one back. The snapshot from each step feeds the next, so the toggle works on the
// inventory it changed itself.
TEST(ItemHotkeysTest, EquipModeTogglesBack) {
  Hotkeys hk(2);
  hk.bind(0, boomerang, 1);  // on A
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  kestrin_inventory_state s = hk.step(playing());
  EXPECT_EQ(s.slots[1], boomerang);
  EXPECT_EQ(s.slots[5], shield);
  EXPECT_EQ(kestrin_item_hotkeys_at_rest(hk.h), 0);  // the sound waits for the filter
  kestrin_item_hotkeys_filter_keys(hk.h, 9, 0);
  // Being at rest means that nothing is in progress; being idle also means that nothing is
  // remembered. The pair differs here because the shield is still known as the item to bring back.
  EXPECT_EQ(kestrin_item_hotkeys_at_rest(hk.h), 1);
  EXPECT_EQ(kestrin_item_hotkeys_idle(hk.h), 0);  // the toggle memory
  kestrin_item_hotkeys_key(hk.h, 0, 0, 0);
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  s = hk.step(s);
  EXPECT_EQ(s.slots[1], shield);
  EXPECT_EQ(s.slots[5], boomerang);
  kestrin_item_hotkeys_key(hk.h, 0, 0, 0);
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  s = hk.step(s);
  EXPECT_EQ(s.slots[1], boomerang);
  // Equip, restore and equip again make three exchanges. No button is pressed for the player in
  // this mode, so the uses stay at 0.
  EXPECT_EQ(hk.stats().exchanges, 3u);
  EXPECT_EQ(hk.stats().uses, 0u);
}

TEST(ItemHotkeysTest, ResetForgetsTheMomentButKeepsSlotsAndCounts) {
  Hotkeys hk(1);
  hk.bind(0, boomerang);
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  // After this step the exchange is done but the use and the return are still to come, which gives
  // the reset something to forget.
  hk.step(playing());
  EXPECT_EQ(kestrin_item_hotkeys_idle(hk.h), 0);
  kestrin_item_hotkeys_reset(hk.h);
  EXPECT_EQ(kestrin_item_hotkeys_idle(hk.h), 1);
  kestrin_hotkey_slot slot{};
  kestrin_item_hotkeys_slot(hk.h, 0, &slot);
  EXPECT_EQ(slot.item, boomerang);
  EXPECT_EQ(hk.stats().exchanges, 1u);
}

// The label is cut from the name of the key or the controller's button, and the second column says
// which kind of name it is. A single letter becomes a capital, and a missing or empty name gives
// an empty label.
TEST(ItemHotkeysTest, HotbarLabels) {
  struct Case {
    const char *name;
    int controller;
    const char *label;
  };
  const Case cases[] = {{"Left Shift", 0, "L"}, {"F1", 0, "F1"},           {"z", 0, "Z"},     {"x", 1, "X"},
                        {"dpup", 1, "DP"},      {"leftshoulder", 1, "LB"}, {"back", 1, "BK"}, {"", 0, ""}};
  Hotkeys hk(1);
  hk.bind(0, boomerang, 1, 2);
  // No write point follows, so the request stays pending and each case below sees it.
  kestrin_item_hotkeys_key(hk.h, 0, 1, 0);
  for (const Case &c : cases) {
    const char *names[4] = {c.name, nullptr, "Q", "Q"};
    kestrin_hotbar_description d{};
    kestrin_hotbar_model(hk.h, names, c.controller, &d);
    EXPECT_STREQ(d.slots[0].label, c.label) << c.name;
    EXPECT_STREQ(d.slots[1].label, "");
    EXPECT_EQ(d.slots[0].assigned, 1);
    EXPECT_EQ(d.slots[0].item, boomerang);
    EXPECT_EQ(d.slots[0].variant, 2);
    EXPECT_EQ(d.slots[0].pending, 1);
    EXPECT_EQ(d.slots[1].assigned, 0);
  }
}

// The session's layer over the same policy: it takes slots and key names from the settings, and
// number-coded commands in place of direct key calls. The settings are a member, so they outlive
// the session, which the destructor stops first.
struct SessionHotkeys {
  explicit SessionHotkeys(uint32_t mode) {
    kestrin_settings_defaults(&settings);
    // The slots are indexed by game and then by slot, while the key and controller names below
    // have one index, the slot.
    settings.hotkey_slots[1][1] = {1, sword, 0xFF, 0};  // Seasons' slot 2
    std::snprintf(settings.hotkey_keys[1], sizeof settings.hotkey_keys[1], "F1");
    std::snprintf(settings.hotkey_pads[1], sizeof settings.hotkey_pads[1], "leftshoulder");
    session = kestrin_hotkeys_session_start(nullptr, 2, mode, &settings, nullptr);
  }
  ~SessionHotkeys() { kestrin_hotkeys_session_stop(session, nullptr); }
  kestrin_hotbar_entry entry(uint32_t slot) const {
    kestrin_hotbar_description d{};
    // The description is built anew on each call, so an entry shows the state of that moment. This
    // has to be an EXPECT, since an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(kestrin_hotkeys_session_hotbar(session, &d), 1);
    return d.slots[slot];
  }
  kestrin_settings settings;
  kestrin_hotkeys_session *session = nullptr;
};

TEST(ItemHotkeysTest, TheViewTakesTheDescriptionEachFrame) {
  SessionHotkeys s(1);
  ASSERT_NE(s.session, nullptr);
  kestrin::test::FakeGuest g;
  kestrin_enhanced_view *view = kestrin_enhanced_view_start(g.core, g.guest, nullptr, 0);
  ASSERT_NE(view, nullptr);
  kestrin_hotkeys_session_frame(s.session, view);
  EXPECT_EQ(view->hotbar.on, 1u);
  EXPECT_EQ(view->hotbar.description.slots[1].item, sword);
  EXPECT_STREQ(view->hotbar.description.slots[1].label, "F1");
  kestrin_hotkeys_session_command(s.session, 256 + 8 * 1 + 1);
  // The view holds a description handed to it, so the press shows up there only after the next
  // frame call.
  kestrin_hotkeys_session_frame(s.session, view);
  EXPECT_EQ(view->hotbar.description.slots[1].pending, 1);
  kestrin_hotkeys_session_frame(nullptr, view);
  EXPECT_EQ(view->hotbar.on, 0u) << "no live hotkeys: the hotbar off";
  kestrin_enhanced_view_stop(view);
}

TEST(ItemHotkeysTest, SessionCommandsAreDecoded) {
  SessionHotkeys s(1);
  ASSERT_NE(s.session, nullptr);
  EXPECT_EQ(s.entry(1).item, sword);  // this game's slots come from the settings
  EXPECT_STREQ(s.entry(1).label, "F1");
  // A hotkey command is 256 plus 8 times the slot plus a code for what happened, so this is 265:
  // slot index 1, code 1 for a press on the keyboard.
  kestrin_hotkeys_session_command(s.session, 256 + 8 * 1 + 1);  // slot 2 pressed
  EXPECT_EQ(s.entry(1).pending, 1);
  kestrin_hotkeys_session_command(s.session, 256 + 8 * 1 + 0);  // released: the request stays
  EXPECT_EQ(s.entry(1).pending, 1);
  // Code 7 also counts as a press, and it switches the labels to the controller's names until the
  // keyboard is used again.
  kestrin_hotkeys_session_command(s.session, 256 + 8 * 1 + 7);  // a controller's press
  EXPECT_STREQ(s.entry(1).label, "LB");
  kestrin_hotkeys_session_command(s.session, 256 + 8 * 1 + 1);  // the keyboard again
  EXPECT_STREQ(s.entry(1).label, "F1");
  // Four slots of 8 codes fill 256 to 287, so 288 and 255 are the nearest numbers on either side.
  // Both are ignored.
  kestrin_hotkeys_session_command(s.session, 288);  // not a hotkey
  kestrin_hotkeys_session_command(s.session, 255);
  kestrin_item_hotkeys_stats stats{};
  kestrin_item_hotkeys_live_stats(kestrin_hotkeys_session_live(s.session), &stats);
  // The two keyboard presses and the controller's press count; the release and the two foreign
  // commands do not.
  EXPECT_EQ(stats.key_presses, 3u);
}

TEST(ItemHotkeysTest, AModeChangeSettlesOnlyAtRest) {
  SessionHotkeys s(1);
  // Settling puts new hotkeys in place of these, so this pointer is used only until settle answers
  // 1.
  kestrin_item_hotkeys *live = kestrin_hotkeys_session_live(s.session);
  kestrin_hotkeys_session_command(s.session, 256 + 8 * 1 + 1);
  kestrin_inventory_operation op{};
  const kestrin_inventory_state state = playing();
  kestrin_item_hotkeys_on_write_point(live, &state, &op);  // the sword's use starts on B
  // The new mode is only noted here, and the use goes on. No release is sent, yet the use now ends
  // on the schedule of a released key: B through frame 30, nothing at frame 31.
  kestrin_hotkeys_session_set_mode(s.session, 2);
  EXPECT_EQ(kestrin_hotkeys_session_next_mode(s.session), 2u);
  char *text = nullptr;
  size_t length = 0;
  FILE *file = open_memstream(&text, &length);
  for (uint32_t frame = 0; frame <= 30; ++frame) {
    EXPECT_EQ(kestrin_hotkeys_session_settle(s.session, file), 0) << frame;
    EXPECT_EQ(kestrin_hotkeys_session_filter(s.session, frame, 0), joypad_b);
    kestrin_guest_event e{};
    e.type = kestrin_guest_event_joypad;
    kestrin_item_hotkeys_on_event(live, &e);
  }
  EXPECT_EQ(kestrin_hotkeys_session_filter(s.session, 31, 0), 0);
  // The use ended in the filter call just before, so the change goes through now. The old hotkeys'
  // totals are written at this point, and the comparison below shows that the 31 earlier calls
  // wrote nothing.
  EXPECT_EQ(kestrin_hotkeys_session_settle(s.session, file), 1);
  // The buffer and length of a memory stream are valid only after a flush or close, so this comes
  // before the text is read. The buffer outlives the stream and is freed separately.
  std::fclose(file);
  EXPECT_EQ(std::string(text, length),
            "kestrin: item hotkeys: 1 key press, 0 exchanges applied, 1 use, 0 returns (0 given up, 0 still "
            "waiting at the end, the latest 0 write points after its quiet spell), 0 requests dropped after "
            "waiting, 0 refused, 0 equip sounds; inventory violations 0\n");
  std::free(text);
  EXPECT_EQ(kestrin_hotkeys_session_mode(s.session), 2u);
  // With the change made there is nothing left to settle, so the answer is 0 again and no stream
  // is needed.
  EXPECT_EQ(kestrin_hotkeys_session_settle(s.session, nullptr), 0);
  EXPECT_EQ(s.entry(1).item, sword);  // the new hotkeys hold the slots again
}

}  // namespace
