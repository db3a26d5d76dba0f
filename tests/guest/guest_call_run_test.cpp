// Game-routine calls and cheats in a running fixture game on mGBA.
#include <gtest/gtest.h>

#include <vector>

#include "aid_fixture.h"

namespace kestrin::test {
namespace {

using Entry = std::array<uint8_t, 3>;   // (A, C, call type) as a target logged it
constexpr uint32_t hook_returned = 61;  // the tests' own return event on the call-hook routine

// Types as the table tests use them: 1 gives a treasure, 2 loses one, 3 pays a rupee value, 4
// plays a sound, 5 sets a flag and 6 unsets one. The id picks the treasure, rupee value, sound or
// flag.
kestrin_guest_call request(uint32_t type, uint8_t id, uint8_t value = 0, uint8_t in_menu = 0) {
  return kestrin_guest_call{type, id, value, in_menu, 0};
}

// Returns 0 when the request was queued and -1 when it was refused. The sequence pointer may stay
// null when a test does not need the number.
int queue(AidRun &run, const kestrin_guest_call &call, uint32_t *sequence = nullptr) {
  return kestrin_guest_queue_call(run.guest, &call, sequence);
}

TEST(GuestCallRunTest, AQueuedCallRunsOnceAtTheCallSitesReturnAndGoesBackToItsCaller) {
  AidRun run;
  ASSERT_TRUE(run.start_aids());
  EXPECT_EQ(queue(run, request(1, 3, 0x25)), -1);  // not armed yet
  ASSERT_EQ(kestrin_guest_arm_calls(run.guest), 0);
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, run.game.tables.call_hook_routine, 0, hook_returned), 0);
  // Starts at 99 so that the 0 expected below can only come from the queue writing it.
  uint32_t sequence = 99;
  ASSERT_EQ(queue(run, request(1, 3, 0x25), &sequence), 0);
  EXPECT_EQ(sequence, 0u);
  EXPECT_EQ(kestrin_guest_calls_pending(run.guest), 1u);

  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(run.log(), (std::vector<Entry>{{3, 0x25, 1}}));
  EXPECT_EQ(kestrin_guest_calls_pending(run.guest), 0u);
  EXPECT_EQ(kestrin_guest_calls_done(run.guest), 1u);
  // The call-hook routine's return reached the call site with the stack as before its CALL, and the call
  // site returned to the main loop with the registers the routine left.
  const uint32_t back = run.game.address("call_site") + 3u;
  // A CALL takes three bytes, so the return lands at call_site + 3. The single entry also shows
  // that running the queued routine in between did not make the hook's return fire twice.
  EXPECT_EQ(run.addresses_of(hook_returned), std::vector<uint32_t>{back});
  const SyntheticRegisters after = synthetic_results(run.core);
  EXPECT_EQ(after.a, 3);
  EXPECT_EQ(after.c, 0x25);

  ASSERT_TRUE(run.call("call_site"));  // nothing queued: the call ran once
  EXPECT_EQ(run.log().size(), 1u);
  // The call-hook routine returns on each pass, with or without a queued call, so the second pass
  // adds a return event but no log entry.
  EXPECT_EQ(run.addresses_of(hook_returned).size(), 2u);
  // The call-hook routine entered from elsewhere is no call point.
  ASSERT_EQ(queue(run, request(4, 1)), 0);
  // Entered directly, the routine returns somewhere other than behind the call site's CALL, so the
  // request has to stay pending.
  ASSERT_TRUE(run.call("call_hook"));
  EXPECT_EQ(run.log().size(), 1u);
  EXPECT_EQ(kestrin_guest_calls_pending(run.guest), 1u);
}

TEST(GuestCallRunTest, ConditionalReturnsThatAreNotTakenLeaveTheCallWaiting) {
  AidRun run;
  ASSERT_TRUE(run.start_aids());
  ASSERT_EQ(kestrin_guest_arm_calls(run.guest), 0);
  run.poke(synthetic_hook_mode, 1);  // RET NZ, RET NC, RET Z and RET C pass, then RET
  ASSERT_EQ(queue(run, request(4, 2)), 0);
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(run.log(), (std::vector<Entry>{{2, 0, 4}}));  // A would have been changed after an early start
  // The return that starts a call may itself be conditional, as long as it is taken.
  run.poke(synthetic_hook_mode, 0);                       // a RET Z that is taken
  ASSERT_EQ(queue(run, request(5, 7)), 0);
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(run.log(), (std::vector<Entry>{{2, 0, 4}, {7, 0, 5}}));
}

TEST(GuestCallRunTest, SixteenCallsQueueInOrderWithConsecutiveNumbers) {
  AidRun run;
  ASSERT_TRUE(run.start_aids());
  ASSERT_EQ(kestrin_guest_arm_calls(run.guest), 0);
  std::vector<Entry> expected;
  for (uint8_t i = 0; i < kestrin_guest_max_calls; ++i) {
    // Cycles through sounds, flags and payments: i = 3 plays sound 2, i = 4 sets flag 4, i = 5
    // pays rupee value 1. Mixed types make a swap in the order show up in the log.
    const kestrin_guest_call call = i % 3 == 0   ? request(4, static_cast<uint8_t>(1 + i % 2))
                                    : i % 3 == 1 ? request(5, static_cast<uint8_t>(i % 8))
                                                 : request(3, static_cast<uint8_t>(i % 2));
    uint32_t sequence = 99;
    ASSERT_EQ(queue(run, call, &sequence), 0) << int(i);
    EXPECT_EQ(sequence, i);
    expected.push_back({call.id, 0, static_cast<uint8_t>(call.type)});
  }
  // The queue is full at sixteen, so the seventeenth request is refused.
  EXPECT_EQ(queue(run, request(4, 1)), -1);
  // Five of the sixteen requests are payments (i = 2, 5, 8, 11 and 14), so the count is set to 99
  // in BCD before they run.
  run.poke(synthetic_rupees, 0x99);
  for (uint32_t i = 0; i < kestrin_guest_max_calls; ++i) {
    ASSERT_TRUE(run.call("call_site"));
  }
  EXPECT_EQ(run.log(), expected);
  EXPECT_EQ(kestrin_guest_calls_done(run.guest), 16u);
  uint32_t sequence = 0;
  ASSERT_EQ(queue(run, request(4, 1), &sequence), 0);
  // Numbers go on from 15 to 16: the refused seventeenth request used none up, and draining the
  // queue did not restart them.
  EXPECT_EQ(sequence, 16u);
  // Requests the tables refuse are not queued.
  for (const kestrin_guest_call &refused : {request(0, 1), request(7, 1), request(1, 1, 1), request(4, 3)}) {
    EXPECT_EQ(queue(run, refused), -1);
  }
  // Only the sound queued just before the loop is left, so no refused request took a place.
  EXPECT_EQ(kestrin_guest_calls_pending(run.guest), 1u);
}

TEST(GuestCallRunTest, ACallWaitsWhileAStateRefusesAndASoundMayPlayInTheInventoryMenu) {
  AidRun run;
  ASSERT_TRUE(run.start_aids());
  ASSERT_EQ(kestrin_guest_arm_calls(run.guest), 0);
  run.set(run.game.tables.text_state, 1);  // a text is shown: refusal 4
  // Queueing succeeds although a text is shown: the state is checked when the call would start,
  // not here. The last argument marks the call in_menu, which does not lift the text refusal.
  ASSERT_EQ(queue(run, request(4, 1, 0, 1)), 0);
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_TRUE(run.log().empty());
  run.set(run.game.tables.text_state, 0);
  // The in_menu mark covers the inventory menu alone, so the same request still waits in this one.
  run.poke(synthetic_menu, 2);  // another menu
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_TRUE(run.log().empty());
  run.poke(synthetic_menu, synthetic_inventory_menu);
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(run.log(), (std::vector<Entry>{{1, 0, 4}}));
  // The inventory menu is still open, so this sound waits until the menu value goes back to 0,
  // while the marked one ran.
  ASSERT_EQ(queue(run, request(4, 2)), 0);  // not marked in_menu
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(run.log().size(), 1u);
  run.poke(synthetic_menu, 0);
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(run.log().size(), 2u);
}

TEST(GuestCallRunTest, AStateLoadEmptiesTheQueueAndKeepsTheDoneCount) {
  AidRun run;
  ASSERT_TRUE(run.start_aids());
  ASSERT_EQ(kestrin_guest_arm_calls(run.guest), 0);
  // This call runs before the save, so the done count is already 1 and a reset that cleared it
  // would be noticed.
  ASSERT_EQ(queue(run, request(6, 3)), 0);
  ASSERT_TRUE(run.call("call_site"));
  ASSERT_EQ(queue(run, request(4, 1)), 0);
  ASSERT_EQ(queue(run, request(4, 2)), 0);
  std::vector<uint8_t> state(kestrin_core_state_size(run.core));
  // Both sounds are still pending when the state is saved, so the checks below also show that
  // loading it does not bring them back.
  ASSERT_EQ(kestrin_core_save_state(run.core, state.data(), state.size()), 0);
  ASSERT_EQ(kestrin_core_load_state(run.core, state.data(), state.size()), 0);
  kestrin_guest_reset_execution_state(run.guest);
  EXPECT_EQ(kestrin_guest_calls_pending(run.guest), 0u);
  EXPECT_EQ(kestrin_guest_calls_done(run.guest), 1u);
  // A further pass shows that the dropped sounds never start; the log keeps just the flag call
  // made before the save.
  ASSERT_TRUE(run.call("call_site"));
  EXPECT_EQ(run.log(), (std::vector<Entry>{{3, 0, 6}}));
}

TEST(GuestCallRunTest, ArmingNeedsExactlyOneCallInTheCallSitesFirst126Bytes) {
  AidRun run;
  const auto nops_then_call = [](int nops) {
    // Captures nops by value because the returned builder outlives the outer call's parameter.
    return [nops](Asm &a) {
      for (int i = 0; i < nops; ++i) {
        a.nop();
      }
      a.call("call_hook").ret();
    };
  };
  run.game.routine("site_125", 0, nops_then_call(125));
  run.game.routine("site_126", 0, nops_then_call(126));
  run.game.routine("site_two", 0, [](Asm &a) { a.call("call_hook").call("call_hook").ret(); });
  run.game.routine("site_none", 0, [](Asm &a) { a.ret(); });
  ASSERT_TRUE(run.start_aids());
  // A reference to the live tables: each edit below counts at the next attempt to arm, and a
  // failed attempt does not prevent a later one.
  kestrin_guest_table_set &t = run.game.tables;
  // No CALL, two CALLs, and one CALL whose opcode lies at offset 126, just past the last offset
  // searched, 125.
  for (const char *site : {"site_none", "site_two", "site_126"}) {
    t.call_site_routine = run.game.guest_address(site);
    EXPECT_EQ(kestrin_guest_arm_calls(run.guest), -1) << site;
  }
  t.call_site_routine = run.game.guest_address("site_125");
  const uint32_t pay = t.pay_routine;
  t.pay_routine = run.game.guest_address("damage");  // bank 1: calls run bank-0 routines only
  EXPECT_EQ(kestrin_guest_arm_calls(run.guest), -1);
  t.pay_routine = pay;
  run.game.compat.item_hotkeys = 0;
  EXPECT_EQ(kestrin_guest_arm_calls(run.guest), -1);
  run.game.compat.item_hotkeys = 1;
  EXPECT_EQ(kestrin_guest_arm_calls(run.guest), 0);
  EXPECT_EQ(kestrin_guest_arm_calls(run.guest), 0);  // already armed
  // The result is the address behind the CALL, not the CALL itself: 125 NOPs plus 3 bytes give
  // 128.
  EXPECT_EQ(kestrin_guest_find_call_site(&t, kestrin_guest_rom(run.guest)), run.game.address("site_125") + 128u);
  EXPECT_EQ(kestrin_guest_arm_calls(nullptr), -1);
}

// ---- Cheats

kestrin_cheat_counts counts_of(AidRun &run) {
  kestrin_cheat_counts counts{};
  kestrin_guest_cheat_counts(run.guest, &counts);
  return counts;
}

// Offsets count from 0xD000, so the object on page D0 starts at 0 and the one on page D1 at 0x100.
uint8_t *bank1(AidRun &run) { return kestrin_guest_wram_writable(run.guest, 1); }

TEST(GuestCheatRunTest, NoDamageKeepsLinksHeartsAndLeavesOtherObjects) {
  AidRun run;
  ASSERT_TRUE(run.start_aids());
  ASSERT_EQ(kestrin_guest_set_cheats(run.guest, kestrin_cheat_no_damage), 0);
  EXPECT_EQ(kestrin_guest_cheats(run.guest), kestrin_cheat_no_damage);
  // Damage is stored as a negative number in two's complement: 0xFC is -4, and 0x10 + 0xFC wraps
  // to 0x0C.
  bank1(run)[synthetic_damage_offset] = 0xFC;  // Link takes 4
  bank1(run)[synthetic_health_offset] = 0x10;
  // D holds the page of the object to be damaged, which is how Link (0xD0) is told from the
  // others.
  ASSERT_TRUE(run.call("damage", {.d = 0xD0}));
  EXPECT_EQ(bank1(run)[synthetic_health_offset], 0x10);
  EXPECT_EQ(bank1(run)[synthetic_damage_offset], 0);
  bank1(run)[0x100 + synthetic_damage_offset] = 0xFC;  // an enemy on page D1 takes 4
  bank1(run)[0x100 + synthetic_health_offset] = 0x10;
  ASSERT_TRUE(run.call("damage", {.d = 0xD1}));
  EXPECT_EQ(bank1(run)[0x100 + synthetic_health_offset], 0x0C);
  EXPECT_EQ(counts_of(run).no_damage_hits, 1u);
  EXPECT_EQ(counts_of(run).damage_prevented, 4u);
  // Switched off, the hook stays and does nothing.
  ASSERT_EQ(kestrin_guest_set_cheats(run.guest, 0), 0);
  bank1(run)[synthetic_damage_offset] = 0xFE;
  ASSERT_TRUE(run.call("damage", {.d = 0xD0}));
  // 0x10 - 2 = 0x0E: the damage counts again, and the counters keep their earlier values.
  EXPECT_EQ(bank1(run)[synthetic_health_offset], 0x0E);
  EXPECT_EQ(counts_of(run).no_damage_hits, 1u);
}

TEST(GuestCheatRunTest, AmmoKeepsTheCountExceptThroughTheExceptionRoutine) {
  AidRun run;
  ASSERT_TRUE(run.start_aids());
  ASSERT_EQ(kestrin_guest_set_cheats(run.guest, kestrin_cheat_ammo), 0);
  run.poke(synthetic_ammo, 0x10);
  // The routine takes the address of the count in HL.
  const SyntheticRegisters at_count{.h = synthetic_ammo >> 8, .l = synthetic_ammo & 0xFF};
  ASSERT_TRUE(run.call("ammo", at_count));
  EXPECT_EQ(run.peek(synthetic_ammo), 0x10);
  ASSERT_TRUE(run.call("ammo_exception", at_count));  // bank 2
  // The count is BCD, so 0x10 less one is 0x09, not 0x0F.
  EXPECT_EQ(run.peek(synthetic_ammo), 0x09);
  EXPECT_EQ(counts_of(run).ammo_kept, 1u);
}

TEST(GuestCheatRunTest, RupeesKeepTheCountWhileARequestedPaymentIsCharged) {
  AidRun run;
  ASSERT_TRUE(run.start_aids());
  ASSERT_EQ(kestrin_guest_arm_calls(run.guest), 0);
  ASSERT_EQ(kestrin_guest_set_cheats(run.guest, kestrin_cheat_rupees | kestrin_cheat_ammo), 0);
  run.poke(synthetic_rupees, 0x00);
  // The count is two BCD bytes with the low one first: 0x00, 0x01 reads as 0100.
  run.poke(synthetic_rupees + 1, 0x01);    // 100 rupees
  ASSERT_TRUE(run.call("pay", {.a = 2}));  // the game pays 10
  EXPECT_EQ(run.peek(synthetic_rupees), 0x00);
  EXPECT_EQ(run.peek(synthetic_rupees + 1), 0x01);
  ASSERT_EQ(queue(run, request(3, 2)), 0);  // a requested payment of 10
  ASSERT_TRUE(run.call("call_site"));
  // 100 - 10 = 90. This payment names the same rupee value as the one above, but it came from the
  // queue and is therefore charged.
  EXPECT_EQ(run.peek(synthetic_rupees), 0x90);
  EXPECT_EQ(run.peek(synthetic_rupees + 1), 0x00);
  const kestrin_cheat_counts counts = counts_of(run);
  EXPECT_EQ(counts.rupee_payments, 1u);
  // Amounts are counted in plain binary, not BCD, and only the payment made by the game adds to
  // this one.
  EXPECT_EQ(counts.rupees_kept, 10u);
  EXPECT_EQ(counts.payments_let_through, 1u);
  EXPECT_EQ(counts.no_damage_hits + counts.damage_prevented + counts.ammo_kept, 0u);
}

TEST(GuestCheatRunTest, RefusalsLeaveTheMaskAsItWas) {
  AidRun run;
  // With two CALLs in it, the exception routine no longer has a single CALL to recognise, and the
  // ammo cheat is refused.
  run.game.routine("ammo_exception", 2, [](Asm &a) { a.call("ammo").call("ammo").ret(); });
  ASSERT_TRUE(run.start_aids([](TestRom &rom) {
    rom.image[synthetic_rupee_table] = 0x05;  // rupee value 0 is worth 5 rupees
  }));
  // A mask that is not zero lets the later check tell "left as it was" from "cleared".
  ASSERT_EQ(kestrin_guest_set_cheats(run.guest, kestrin_cheat_no_damage), 0);
  EXPECT_EQ(kestrin_guest_set_cheats(run.guest, kestrin_cheat_rupees), -1);
  EXPECT_EQ(kestrin_guest_set_cheats(run.guest, kestrin_cheat_ammo), -1);  // two CALLs to the ammo routine
  // The three cheats use bits 1, 2 and 4, so 8 is the first value outside them.
  EXPECT_EQ(kestrin_guest_set_cheats(run.guest, 8), -1);
  EXPECT_EQ(kestrin_guest_cheats(run.guest), kestrin_cheat_no_damage);
  run.game.compat.cheats = 0;
  EXPECT_EQ(kestrin_guest_set_cheats(run.guest, kestrin_cheat_no_damage), -1);
  // Switching everything off still works when the game's compat entry no longer permits cheats.
  EXPECT_EQ(kestrin_guest_set_cheats(run.guest, 0), 0);
  EXPECT_EQ(kestrin_guest_cheats(run.guest), 0u);
  EXPECT_EQ(kestrin_guest_set_cheats(nullptr, 0), -1);
  EXPECT_EQ(kestrin_guest_cheats(nullptr), 0u);
}

}  // namespace
}  // namespace kestrin::test
