/*
 * Checks the guest's hooks on program addresses: which profiles attach, how many hooks fit, and
 * when entry and return events fire across banks, threads, nested calls, the boot program and
 * interrupts. A hook joins a guest address, made of an address and a bank, to an entry event and a
 * return event, with 0 for the one not wanted. Most tests assemble a small program, start it, add
 * hooks before the first frame so that no call is missed, run frames, and then compare the
 * recorded events or the guest's counters with the calls the program makes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "game/rom.h"
#include "guest/guest.h"
#include "guest_fixture.h"

namespace kestrin::test {
namespace {

constexpr uint32_t bank0(uint16_t address) { return kestrin_guest_address(address, 0); }

TEST(GuestAttachTest, FixtureRomIdentifiesFindsItsProfileAndAttaches) {
  GuestRun run;
  // Started without a guest, so that the test can go through identification, profile lookup and
  // attachment itself.
  ASSERT_TRUE(run.start(guest_program().label("spin").jr("spin"), {}, false));
  kestrin_rom_identity identity{};
  char msg[256] = "";
  ASSERT_EQ(kestrin_rom_identify(run.rom.image.data(), run.rom.image.size(), &identity, msg, sizeof msg), 0) << msg;
  EXPECT_EQ(identity.known, 1u);
  const kestrin_compat *profile = kestrin_compat_find(&identity);
  // The lookup returns the enrolled object itself, not an equal one, so pointers are compared.
  ASSERT_EQ(profile, &run.game.compat);
  kestrin_guest *guest = kestrin_guest_attach(run.core, profile);
  ASSERT_NE(guest, nullptr);
  // These 11 come from the profile alone; the budget test below counts on the same number.
  EXPECT_EQ(kestrin_guest_hook_count(guest), 11u);
  EXPECT_EQ(kestrin_guest_tables(guest), &run.game.tables);
  EXPECT_EQ(kestrin_guest_profile(guest), profile);
  // This guest is not stored in run.guest, so the fixture will not detach it, and it must go
  // before run destroys the core.
  kestrin_guest_detach(guest);
}

TEST(GuestAttachTest, RefusesWithoutProfileOrWithAnAbsentHookPoint) {
  GuestRun run;
  ASSERT_TRUE(run.start(guest_program().label("spin").jr("spin"), {}, false));
  EXPECT_EQ(kestrin_guest_attach(run.core, nullptr), nullptr);
  EXPECT_EQ(kestrin_guest_attach(nullptr, &run.game.compat), nullptr);
  EXPECT_EQ(kestrin_guest_reader(run.core, nullptr), nullptr);

  // The profile's tables are changed in place and read again at each attach. An absent address is
  // refused here, whereas kestrin_guest_add_hook accepts one and adds nothing.
  run.game.tables.save_routine = kestrin_guest_absent;
  EXPECT_EQ(kestrin_guest_attach(run.core, &run.game.compat), nullptr);
  // Two routines at one place: the table is at fault, whatever their events.
  run.game.tables.save_routine = run.game.tables.menu_routine;
  EXPECT_EQ(kestrin_guest_attach(run.core, &run.game.compat), nullptr);
  // The same address in another bank is another place.
  run.game.tables.save_routine = kestrin_guest_address(kestrin_guest_address_of(run.game.tables.menu_routine), 1);
  kestrin_guest *banked = kestrin_guest_attach(run.core, &run.game.compat);
  ASSERT_NE(banked, nullptr);
  EXPECT_EQ(kestrin_guest_hook_count(banked), 11u);
  kestrin_guest_detach(banked);
}

TEST(GuestHookTest, BudgetOfSixtyFourWithDuplicatesAcceptedOnce) {
  GuestRun run;
  ASSERT_TRUE(run.start(guest_program().label("spin").jr("spin")));
  // The profile's 11 hooks plus these 53, at 3000 to 3034, fill the budget of 64 exactly.
  for (uint16_t i = 0; i < 53; ++i) {
    ASSERT_EQ(kestrin_guest_add_hook(run.guest, bank0(static_cast<uint16_t>(0x3000 + i)), 40, 0), 0);
  }
  EXPECT_EQ(kestrin_guest_hook_count(run.guest), 64u);
  EXPECT_EQ(kestrin_guest_add_hook(run.guest, bank0(0x3000), 40, 0), 0);  // already present
  // An absent address counts as success without using a place, so neither the hook count nor the
  // refusals change.
  EXPECT_EQ(kestrin_guest_add_hook(run.guest, kestrin_guest_absent, 40, 0), 0);
  EXPECT_EQ(kestrin_guest_hooks_refused(run.guest), 0u);
  EXPECT_EQ(kestrin_guest_add_hook(run.guest, bank0(0x3000), 41, 0), -1);  // another event: a 65th hook
  // Another bank makes another guest address, so this is no duplicate of the hook at 3000 in bank
  // 0 and is refused for lack of room.
  EXPECT_EQ(kestrin_guest_add_hook(run.guest, kestrin_guest_address(0x3000, 2), 40, 0), -1);
  EXPECT_EQ(kestrin_guest_hook_count(run.guest), 64u);
  EXPECT_EQ(kestrin_guest_hooks_refused(run.guest), 2u);
  // Removes the profile's own hooks too, not only the added ones, so the hook refused above now
  // fits.
  kestrin_guest_clear_hooks(run.guest);
  EXPECT_EQ(kestrin_guest_hook_count(run.guest), 0u);
  EXPECT_EQ(kestrin_guest_add_hook(run.guest, bank0(0x3000), 41, 0), 0);
}

TEST(GuestHookTest, EntryAndReturnEventsInOrderWithZGatedSlots) {
  GuestRun run;
  const auto synthetic_routine = [&](Routine r) { return run.game.address(r); };
  Asm program = guest_program();
  // The slot result starts at 0 for the first round of calls. BC is set once here and must survive
  // up to the text routine, whose event carries it.
  program.xor_(R8::A).ld_a16_a(synthetic_slot_result).ld(R16::BC, 0x1234);
  for (uint32_t i = 0; i < synthetic_routine_count; ++i) {
    // The label after each call marks its return address, which is what a return event reports.
    program.call(synthetic_routine(static_cast<Routine>(i))).label("back" + std::to_string(i));
  }
  // With the result at 1 the slot routines count as failures. The counts of 1, 2 and 1 checked at
  // the end match exactly the four calls below, so the first round adds none.
  program.ld(R8::A, 1).ld_a16_a(synthetic_slot_result);
  program.call(synthetic_routine(Routine::interaction_slot))
      .call(synthetic_routine(Routine::enemy_slot))
      .call(synthetic_routine(Routine::enemy_slot))
      .call(synthetic_routine(Routine::part_slot));
  program.label("spin").jr("spin");
  ASSERT_TRUE(run.start(program));
  run.frames(30);

  const auto back = [&](uint32_t i) { return static_cast<uint16_t>(program.address_of("back" + std::to_string(i))); };
  struct expected {
    uint32_t type;
    uint16_t address;
  };
  // Entry events carry the routine's own address and return events the address after the call. The
  // transition routine raises both: type 1 on entry, then type 27 at back(0).
  const expected order[] = {
      {1, synthetic_routine(Routine::transition)},
      {27, back(0)},
      {2, synthetic_routine(Routine::room_load)},
      {3, back(1)},
      {4, back(2)},
      {5, back(3)},
      {6, back(4)},
      {15, back(5)},
      {16, synthetic_routine(Routine::text)},
      {19, synthetic_routine(Routine::treasure)},
      {20, synthetic_routine(Routine::menu)},
      {21, synthetic_routine(Routine::save)},
      {22, back(10)},
  };
  const std::vector<kestrin_guest_event> events = run.hook_events();
  ASSERT_EQ(events.size(), std::size(order));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, order[i].type) << "event " << i;
    EXPECT_EQ(events[i].address, order[i].address) << "event " << i;
  }
  // Index 8 is the text row of the table above.
  EXPECT_EQ(events[8].bc[0], 0x12);  // the text event carries B, C
  EXPECT_EQ(events[8].bc[1], 0x34);
  EXPECT_EQ(kestrin_guest_slot_failures(run.guest, 0), 1u);
  EXPECT_EQ(kestrin_guest_slot_failures(run.guest, 1), 2u);
  EXPECT_EQ(kestrin_guest_slot_failures(run.guest, 2), 1u);
  // Started at 9 so that the zeros below must have been written by the call.
  uint32_t dropped = 9, stale = 9;
  kestrin_guest_dropped_returns(run.guest, &dropped, &stale);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(stale, 0u);
}

// On the synthetic game's main loop: "leaver" drops its own return address and returns to its caller's caller,
// so its pending return is stale once SP rises above it on the stack it was called on, on either thread.
// "yielder" lets the other thread run (thread 0's stack lies above the main stack, the main stack below
// thread 0's) before it returns: its pending return must survive that and fire when it returns for real.
TEST(GuestHookTest, StaleReturnDiscardedOnItsStackButKeptWhileAnotherThreadRuns) {
  GuestRun run;
  run.game.routine("outer", 0, [](Asm &a) { a.call("leaver").label("in_outer").nop().ret(); });
  // The POP discards the way back into outer, so RET uses outer's own return address and in_outer
  // is never reached.
  run.game.routine("leaver", 0, [](Asm &a) { a.pop(R16::AF).ret(); });
  run.game.routine("yield_outer", 0, [](Asm &a) { a.call("yielder").label("after_yielder").ret(); });
  run.game.routine("yielder", 0, [](Asm &a) { a.call("thread_switch").ret(); });
  ASSERT_TRUE(run.start_main_loop());
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, run.game.guest_address("leaver"), 0, 41), 0);
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, run.game.guest_address("yielder"), 0, 42), 0);
  // CALL takes three bytes and is the first instruction of yield_outer, so yielder returns to its
  // start plus 3.
  const uint32_t after_yielder = run.game.address("yield_outer") + 3u;
  uint32_t stale = 0;
  for (bool on_thread : {false, true}) {
    SCOPED_TRACE(on_thread ? "thread 0" : "main thread");
    // Recorded events are cleared for each pass, but the stale counter is not: it reads 1 after
    // the main thread and 2 after thread 0.
    run.events.clear();
    ASSERT_TRUE(run.call("outer", {}, on_thread));
    ASSERT_TRUE(run.call("yield_outer", {}, on_thread));
    run.frames(2);
    EXPECT_TRUE(run.addresses_of(41).empty());
    EXPECT_EQ(run.addresses_of(42), std::vector<uint32_t>{after_yielder});
    kestrin_guest_dropped_returns(run.guest, nullptr, &stale);
    EXPECT_EQ(stale, on_thread ? 2u : 1u);
  }
}

TEST(GuestHookTest, SeventeenthPendingReturnIsDropped) {
  Asm program = guest_program();
  program.ld(R8::B, 17).call("deep").label("spin").jr("spin");
  // Each entry lowers B and calls again until it reaches 0. Starting from 17 that makes 17
  // entries, all pending at once at the deepest point, so 16 returns are tracked and one is
  // dropped.
  program.label("deep").dec(R8::B).call(Cond::NZ, "deep").ret();
  GuestRun run;
  ASSERT_TRUE(run.start(program));
  // Only the return event is asked for, so the list of type 43 counts returns and not entries.
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, bank0(static_cast<uint16_t>(program.address_of("deep"))), 0, 43), 0);
  run.frames(30);
  uint32_t dropped = 0, stale = 0;
  kestrin_guest_dropped_returns(run.guest, &dropped, &stale);
  EXPECT_EQ(dropped, 1u);
  EXPECT_EQ(stale, 0u);
  EXPECT_EQ(run.addresses_of(43).size(), 16u);
}

TEST(GuestHookTest, BankGatedHooksFireOnlyInTheirRomBank) {
  GuestRun run;
  const uint16_t warp = run.game.address(Routine::warp);
  Asm program = guest_program();
  // Address 4000 is called once in bank 2, twice in bank 3 and once more in bank 2. The hook on
  // bank 2 must fire twice; one that ignored the bank would fire four times.
  program.select_rom_bank(2).call(0x4000).select_rom_bank(3).call(0x4000).call(0x4000);
  program.select_rom_bank(2).call(0x4000).call(warp).label("spin").jr("spin");
  // C9 is RET. Both banks need it at 4000 so that every call comes straight back.
  const uint8_t ret[] = {0xC9};
  ASSERT_TRUE(run.start(program, [&](TestRom &rom) { rom.place(2, 0x4000, ret).place(3, 0x4000, ret); }));
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, kestrin_guest_address(0x4000, 2), 44, 0), 0);
  // Below 4000 the bank plays no part.
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, kestrin_guest_address(warp, 7), 45, 0), 0);
  run.frames(30);
  EXPECT_EQ(run.addresses_of(44).size(), 2u);
  // The warp routine is called while ROM bank 2 is selected, yet the hook that names bank 7 fires.
  EXPECT_EQ(run.addresses_of(45).size(), 1u);
}

// Code copied into work RAM: at D000-DFFF the hook's bank is the WRAM bank, at C000-CFFF it plays no part.
TEST(GuestHookTest, HooksOnCodeInWorkRam) {
  const auto put_ret = [](Asm &a, uint16_t address) { a.ld(R8::A, 0xC9).ld_a16_a(address); };
  Asm program = guest_program();
  put_ret(program, 0xC0E0);
  // D800 is a different byte in each WRAM bank, so the RET has to be written once per bank.
  for (uint8_t bank : {uint8_t{2}, uint8_t{3}}) {
    program.select_wram_bank(bank);
    put_ret(program, 0xD800);
  }
  // ROM bank 5 is selected for this call, and the hook on C0E0 with bank 0 must fire all the same.
  program.select_rom_bank(5).call(0xC0E0);
  // One call in bank 2 and two in bank 3: the hook on bank 3 must fire twice, not three times.
  program.select_wram_bank(2).call(0xD800).select_wram_bank(3).call(0xD800).call(0xD800);
  program.call(0xE0E0);  // the echo of C0E0: no guest address, so its hook never fires
  program.ld(R8::A, 1).ld_a16_a(0xC0E8).label("spin").jr("spin");
  GuestRun run;
  ASSERT_TRUE(run.start(program));
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, kestrin_guest_address(0xD800, 3), 47, 0), 0);
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, kestrin_guest_address(0xC0E0, 0), 48, 0), 0);
  ASSERT_EQ(kestrin_guest_add_hook(run.guest, kestrin_guest_address(0xE0E0, 0), 49, 0), 0);
  ASSERT_TRUE(run.run_until(0xC0E8, 1));
  EXPECT_EQ(run.addresses_of(47).size(), 2u);
  // The call through the echo runs the same byte, but does not count as a hit on C0E0 either.
  EXPECT_EQ(run.addresses_of(48).size(), 1u);
  EXPECT_TRUE(run.addresses_of(49).empty());
}

TEST(GuestHookTest, NothingFiresWhileOurBootProgramRuns) {
  const uint8_t ret[] = {0xC9};
  // RST 0 jumps to 0000, so a RET there brings the program back to its spin loop.
  const auto place_ret = [&](TestRom &rom) { rom.place(0, 0x0000, ret); };
  Asm program = guest_program();
  program.rst(0x00).label("spin").jr("spin");

  // The boot program itself starts at 0000, where the hook below sits.
  GuestRun bare;
  // Runs without a guest, so the core's raw hook can count each time 0000 is executed.
  ASSERT_TRUE(bare.start(program, place_ret, false));
  uint32_t boot_hits = 0;
  const kestrin_core_hooks count_zero{
      [](void *user, uint16_t pc, uint8_t, uint16_t) { *static_cast<uint32_t *>(user) += pc == 0 ? 1 : 0; }, nullptr,
      nullptr, nullptr};
  kestrin_core_set_hooks(bare.core, &count_zero, &boot_hits);
  bare.frames(30);
  kestrin_core_set_hooks(bare.core, nullptr, nullptr);
  // This must hold for the next part to mean anything: the single event expected there shows that
  // the boot program's pass was left out.
  ASSERT_EQ(boot_hits, 2u);  // once by the boot program, once by RST 0

  GuestRun fresh;
  ASSERT_TRUE(fresh.start(program, place_ret));
  ASSERT_EQ(kestrin_guest_add_hook(fresh.guest, bank0(0x0000), 46, 0), 0);
  fresh.frames(30);
  EXPECT_EQ(fresh.addresses_of(46).size(), 1u);

  // Attached to a game that already runs, the guest fires from the first instruction.
  Asm spinner = guest_program();
  spinner.label("spin").jr("spin");
  GuestRun running;
  ASSERT_TRUE(running.start(spinner, {}, false));
  running.frames(30);
  // The 30 frames before this have taken the game past its boot program.
  ASSERT_TRUE(running.attach_guest());
  ASSERT_EQ(kestrin_guest_add_hook(running.guest, bank0(static_cast<uint16_t>(spinner.address_of("spin"))), 46, 0), 0);
  running.frames(1);
  EXPECT_FALSE(running.addresses_of(46).empty());
}

// Interrupt handlers read C0D0, the main loop C0D1. Reads inside a handler are not traced; the main loop's are,
// also after a handler that left without RETI.
TEST(GuestHookTest, InterruptDepthDropsWhenAHandlerLeavesWithoutReti) {
  struct handler_case {
    const char *name;
    bool reti;
  };
  for (const handler_case &c : {handler_case{"reti", true}, handler_case{"ei then ret", false}}) {
    SCOPED_TRACE(c.name);
    Asm handler(vector_vblank);
    handler.ld_a_a16(0xC0D0);
    if (c.reti) {
      handler.reti();
    } else {
      // EI takes effect only after the following instruction, so EI then RET leaves the CPU as
      // RETI would, but no RETI is executed to mark the end of the handler.
      handler.ei().ret();
    }
    Asm program = guest_program();
    // guest_program disabled interrupts and cleared FFFF. The LCD must be on for vblanks to occur,
    // and bit 0 of FFFF lets their interrupt through.
    program.lcd_on(0x91).ld(R8::A, 1).ldh_a8_a(0xFF).ei();
    program.label("loop").ld_a_a16(0xC0D1).ld(R16::HL, 0xC0D2).inc(R8::AtHL).jr("loop");
    GuestRun run;
    ASSERT_TRUE(run.start(program, [&](TestRom &rom) { rom.interrupt(handler); }));
    struct reads {
      uint32_t handler = 0, main = 0;
    } seen;
    kestrin_guest_set_read_trace(
        run.guest,
        [](void *user, uint16_t address, uint16_t) {
          auto *r = static_cast<reads *>(user);
          r->handler += address == 0xC0D0 ? 1 : 0;
          r->main += address == 0xC0D1 ? 1 : 0;
        },
        &seen);
    // Setting the callback and switching the trace on are separate steps.
    kestrin_guest_enable_read_trace(run.guest, 1);
    run.frames(20);
    // The counts start again after 20 frames, so startup plays no part and the handler has already
    // left many times.
    seen = {};
    run.frames(5);
    EXPECT_EQ(seen.handler, 0u);
    // If the depth stayed raised after a handler without RETI, the main loop would count as inside
    // it and this would stay near 0.
    EXPECT_GT(seen.main, 100u);
    // Switching the trace off must silence it although the callback is still set.
    kestrin_guest_enable_read_trace(run.guest, 0);
    seen = {};
    run.frames(2);
    EXPECT_EQ(seen.main, 0u);
  }
}

}  // namespace
}  // namespace kestrin::test
