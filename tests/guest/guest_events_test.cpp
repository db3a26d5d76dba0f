/*
 * Exercises what the guest reports to its host: the journal of video register writes, delivery to
 * the sink and listeners, watched work RAM writes, the position shown at vblank, and feature
 * slots. Every test starts a gated program, which polls a work RAM flag before it runs its body,
 * so the test can set things up while the CPU idles in a known loop. Tests that need the body open
 * the gate and run frames until the done flag reads 1; the others leave it shut and use only the
 * vblanks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest/guest.h"
#include "guest_fixture.h"

namespace kestrin::test {
namespace {

// Both flags lie in C000-CFFF because wram0() and run_until() index bank 0 by address minus C000;
// a WRAM bank switch in a body cannot hide them.
constexpr uint16_t go_flag = 0xC0C0;
constexpr uint16_t done_flag = 0xC0C1;

// The program waits for the test to write 1 at go_flag, runs `body`, writes 1 at done_flag and spins.
Asm gated_program(const std::function<void(Asm &)> &body) {
  Asm a = guest_program();
  a.xor_(R8::A).ld_a16_a(go_flag).ld_a16_a(done_flag);  // work RAM does not start cleared
  // OR A sets Z only when A is 0, so any non-zero byte opens the gate.
  a.label("wait").ld_a_a16(go_flag).or_(R8::A).jr(Cond::Z, "wait");
  body(a);
  // A is loaded afresh, so a body may leave any value in the registers. The endless jump keeps the
  // CPU from running on past the program.
  a.ld(R8::A, 1).ld_a16_a(done_flag).label("spin").jr("spin");
  return a;
}

bool run_gated(GuestRun &run) {
  // Ten frames let the program clear both flags and reach its wait loop; a go flag set earlier
  // would be overwritten by that clearing.
  run.frames(10);
  // Drops what was journaled before the gate opens, so entry 0 is the first journaled write of the
  // body.
  kestrin_guest_journal_clear(run.guest);
  run.wram0()[go_flag - 0xC000] = 1;
  return run.run_until(done_flag, 1);
}

TEST(GuestJournalTest, VideoRegisterWritesWithLyAndModeUpToCapacity) {
  // Three journaled writes come before the fill. With a capacity of N the fill makes N - 2 more, N
  // + 1 in all, so exactly one is dropped.
  constexpr uint16_t fill_writes = kestrin_guest_journal_capacity - 3 + 1;  // one more than fits
  GuestRun run;
  ASSERT_TRUE(run.start(gated_program([](Asm &a) {
    // FF44 holds the current line. The polling loop is much shorter than a scan line, so the write
    // to FF43 lands on the line just seen.
    a.label("line100").ldh_a_a8(0x44).cp(100).jr(Cond::NZ, "line100").ld(R8::A, 0x55).ldh_a8_a(0x43);
    a.label("line145").ldh_a_a8(0x44).cp(145).jr(Cond::NZ, "line145").ld(R8::A, 0x22).ldh_a8_a(0x4A);
    a.ld(R8::A, 0x80).ldh_a8_a(0x68).ld(R8::A, 0x7F).ldh_a8_a(0x69);  // BCPS is not journaled, BCPD is
    a.ld(R8::A, 0).ldh_a8_a(0x4D).ldh_a8_a(0x56);                     // neither are KEY1 and RP
    // DEC BC sets no flags, so B OR C tests for zero, and A is reloaded on each pass because that
    // test overwrites it. A count of 0 would run the loop 65536 times.
    a.ld(R16::BC, fill_writes)
        .label("fill")
        .ld(R8::A, 0x11)
        .ldh_a8_a(0x43)
        .dec(R16::BC)
        .ld(R8::A, R8::B)
        .or_(R8::C)
        .jr(Cond::NZ, "fill");
  })));
  ASSERT_TRUE(run_gated(run));
  size_t count = 0;
  const kestrin_guest_journal_entry *journal = kestrin_guest_journal(run.guest, &count);
  ASSERT_EQ(count, static_cast<size_t>(kestrin_guest_journal_capacity));
  // Entries 0 to 2 still hold the first three writes, so a full journal keeps its oldest entries
  // and drops later ones.
  EXPECT_EQ(kestrin_guest_journal_dropped(run.guest), 1u);
  EXPECT_EQ(journal[0].ly, 100);
  // On a visible line the mode depends on the exact cycle, so this only rules out vblank.
  EXPECT_NE(journal[0].mode, 1);
  EXPECT_EQ(journal[0].reg, 0x43);
  EXPECT_EQ(journal[0].value, 0x55);
  EXPECT_EQ(journal[1].ly, 145);
  EXPECT_EQ(journal[1].mode, 1);
  EXPECT_EQ(journal[1].reg, 0x4A);
  EXPECT_EQ(journal[1].value, 0x22);
  EXPECT_EQ(journal[2].reg, 0x69);
  EXPECT_EQ(journal[2].value, 0x7F);
  EXPECT_EQ(journal[3].reg, 0x43);
  EXPECT_EQ(journal[count - 1].reg, 0x43);
  kestrin_guest_journal_clear(run.guest);
  kestrin_guest_journal(run.guest, &count);
  EXPECT_EQ(count, 0u);
}

TEST(GuestDeliveryTest, SinkThenUpToFourListenersInOrder) {
  GuestRun run;
  ASSERT_TRUE(run.start(gated_program([](Asm &) {})));
  std::string log;
  struct tag {
    std::string *log;
    char name;
  };
  tag sink{&log, 'S'}, tags[5] = {{&log, '1'}, {&log, '2'}, {&log, '3'}, {&log, '4'}, {&log, '5'}};
  // One function serves every receiver, and only the user pointer tells them apart. Other event
  // types are skipped, so each receiver adds one letter per frame.
  const kestrin_guest_event_fn note = [](void *user, const kestrin_guest_event *event) {
    if (event->type == kestrin_guest_event_vblank) {
      auto *t = static_cast<tag *>(user);
      t->log->push_back(t->name);
    }
  };
  kestrin_guest_set_event_sink(run.guest, note, &sink);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(kestrin_guest_add_event_listener(run.guest, note, &tags[i]), 0);
  }
  EXPECT_EQ(kestrin_guest_add_event_listener(run.guest, note, &tags[4]), -1);
  EXPECT_EQ(kestrin_guest_add_event_listener(run.guest, nullptr, &tags[4]), -1);
  EXPECT_EQ(kestrin_guest_add_event_listener(nullptr, note, &tags[4]), -1);
  // The host owns this number: three frames run below and the last check still reads 77.
  kestrin_guest_set_frame(run.guest, 77);
  run.frames(1);
  EXPECT_EQ(log, "S1234");
  kestrin_guest_remove_event_listener(run.guest, note, &tags[4]);  // right function, other user
  kestrin_guest_remove_event_listener(run.guest, note, &tags[1]);
  log.clear();
  run.frames(1);
  EXPECT_EQ(log, "S134");
  // A new listener joins at the end and does not take the place freed by '2', which would give
  // S1534.
  EXPECT_EQ(kestrin_guest_add_event_listener(run.guest, note, &tags[4]), 0);
  log.clear();
  run.frames(1);
  EXPECT_EQ(log, "S1345");
  EXPECT_EQ(kestrin_guest_frame(run.guest), 77u);
}

TEST(GuestWatchTest, WritesToWatchedVariablesRaiseTheirEvents) {
  const auto store = [](Asm &a, uint16_t address, uint8_t value) { a.ld(R8::A, value).ld_a16_a(address); };
  GuestRun run;
  ASSERT_TRUE(run.start(gated_program([&](Asm &a) {
    // Writes to this address raise no event but are counted: the two stores give the 2 polls
    // checked at the end.
    store(a, synthetic_keys, 5);
    store(a, synthetic_keys, 6);
    store(a, synthetic_transition_direction, 2);  // the transition state does not read 3: nothing
    store(a, synthetic_transition_state, 3);
    store(a, synthetic_scroll_mode, 4);
    // The same address as the ignored store above, now with state 3 and scroll mode 4 already
    // written, so it raises type 14. The stores must stay in this order.
    store(a, synthetic_transition_direction, 0x81);
    store(a, synthetic_flags_a + 5, 1);
    store(a, synthetic_flags_b + 7, 1);
    store(a, synthetic_flags_b + 8, 1);  // past the 8 bytes of range B
    store(a, synthetic_text_choice, 2);
    // D000-DFFF shows the selected WRAM bank, so the bank must be set before the stores to D1A9
    // and D2A9.
    a.select_wram_bank(1);
    store(a, 0xD1A9, 5);  // not a 0: nothing
    store(a, 0xD1A9, 0);  // an enemy was killed
    store(a, 0xD1A9, 0);  // the byte already held 0
    // Leaves 9 in bank 1, so the 0 stored next would look like a change from non-zero to 0 if the
    // bank were ignored.
    store(a, 0xD2A9, 9);
    a.select_wram_bank(2);
    store(a, 0xD2A9, 0);  // bank 2 switched in: nothing
    a.select_wram_bank(1);
  })));
  ASSERT_TRUE(run_gated(run));
  struct expected {
    uint32_t type;
    uint16_t value;
    uint8_t extra;
  };
  // Each row gives the event type, the address written and the byte stored, in the order of the
  // stores.
  const expected order[] = {{14, synthetic_transition_direction, 0x81},
                            {18, synthetic_flags_a + 5, 1},
                            {18, synthetic_flags_b + 7, 1},
                            {17, synthetic_text_choice, 2},
                            {23, 0xD1A9, 0}};
  const std::vector<kestrin_guest_event> events = run.hook_events();
  ASSERT_EQ(events.size(), std::size(order));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, order[i].type) << i;
    EXPECT_EQ(events[i].value, order[i].value) << i;
    EXPECT_EQ(events[i].extra, order[i].extra) << i;
    EXPECT_GE(events[i].address, rom_main) << i;  // the PC at the write lies in the program
    EXPECT_LT(events[i].address, 0x0400) << i;
  }
  EXPECT_EQ(kestrin_guest_keys_polls(run.guest), 2u);
}

TEST(GuestVblankTest, LinkPositionShownFromTheSecondVblankWhileTheGateIsOpen) {
  GuestRun run;
  ASSERT_TRUE(run.start(gated_program([](Asm &) {})));
  run.frames(10);
  // Offset 0 of bank 1 is D000. Both coordinates are little-endian, so the bytes 34 12 read as
  // 1234.
  uint8_t *bank1 = kestrin_guest_wram_writable(run.guest, 1);
  bank1[0x0A] = 0x34;  // y at D00A
  bank1[0x0B] = 0x12;
  bank1[0x0C] = 0x78;  // x at D00C
  bank1[0x0D] = 0x56;
  run.wram0()[synthetic_link_gate - 0xC000] = 0xFF;
  // Starts the vblank count again, so the ten frames already run do not count towards the second
  // vblank.
  kestrin_guest_reset_execution_state(run.guest);
  uint16_t x = 0, y = 0;
  run.frames(1);
  EXPECT_FALSE(kestrin_guest_link_shown(run.guest, &x, &y));
  // The second vblank shows what the first one recorded. The changes made here come too late for
  // it, so x reads 5678 and not 5600.
  run.wram0()[synthetic_link_gate - 0xC000] = 0;
  bank1[0x0C] = 0x00;  // gate closed: not recorded
  run.frames(1);
  ASSERT_TRUE(kestrin_guest_link_shown(run.guest, &x, &y));
  EXPECT_EQ(x, 0x5678);
  EXPECT_EQ(y, 0x1234);
  // Either output pointer may be null when only the answer matters.
  EXPECT_TRUE(kestrin_guest_link_shown(run.guest, nullptr, nullptr));
  EXPECT_FALSE(kestrin_guest_link_shown(nullptr, &x, &y));
}

// A feature's record of what the guest asked of it.
struct probe {
  // Shared by all probes, so that the order of calls across features can be read from one list.
  std::vector<std::string> *log;
  std::string name;
  // Non-zero makes the event callback return 0, which keeps the event from later features and the
  // sink.
  int drop = 0;
  int released = 0;
  int executed = 0;
};

kestrin_guest_feature probe_feature(probe *target) {
  kestrin_guest_feature f{};
  f.event = [](void *state, kestrin_guest *, const kestrin_guest_site *site) {
    auto *p = static_cast<probe *>(state);
    p->log->push_back(p->name + " event " + std::to_string(site->type));
    return p->drop ? 0 : 1;
  };
  // Counted, not logged, since it can run many times in a frame and would swamp the order checks.
  f.execute = [](void *state, kestrin_guest *, uint16_t, uint8_t, uint16_t) {
    ++static_cast<probe *>(state)->executed;
  };
  f.vblank = [](void *state, kestrin_guest *, uint32_t) {
    auto *p = static_cast<probe *>(state);
    p->log->push_back(p->name + " vblank");
  };
  f.reset = [](void *state, kestrin_guest *) {
    auto *p = static_cast<probe *>(state);
    p->log->push_back(p->name + " reset");
  };
  f.release = [](void *state) { ++static_cast<probe *>(state)->released; };
  f.state = target;
  return f;
}

TEST(GuestFeatureTest, BoundFeaturesRunBeforeDeliveryAndInTheirOrders) {
  GuestRun run;
  const uint16_t text = run.game.address(Routine::text);
  ASSERT_TRUE(run.start(gated_program([&](Asm &a) { a.call(text); })));
  run.frames(10);
  std::vector<std::string> log;
  const kestrin_guest_slot slots[] = {kestrin_guest_slot_calls, kestrin_guest_slot_compact_text,
                                      kestrin_guest_slot_text_box, kestrin_guest_slot_transition,
                                      kestrin_guest_slot_inventory};
  const char *names[] = {"calls", "compact", "box", "transition", "inventory"};
  probe probes[5];
  for (int i = 0; i < 5; ++i) {
    probes[i].log = &log;
    probes[i].name = names[i];
    const kestrin_guest_feature feature = probe_feature(&probes[i]);
    kestrin_guest_set_feature(run.guest, slots[i], &feature);
  }
  EXPECT_EQ(kestrin_guest_feature_state(run.guest, kestrin_guest_slot_text_box), &probes[2]);
  // Types 0 and 64 are both outside the range that can be bound.
  EXPECT_EQ(kestrin_guest_bind_event(run.guest, 0, kestrin_guest_slot_calls), -1);
  EXPECT_EQ(kestrin_guest_bind_event(run.guest, 64, kestrin_guest_slot_calls), -1);
  // The text box is bound first, yet the compact slot gets the event first below: the slot decides
  // the order, not the order of binding.
  ASSERT_EQ(kestrin_guest_bind_event(run.guest, kestrin_guest_event_text, kestrin_guest_slot_text_box), 0);
  ASSERT_EQ(kestrin_guest_bind_event(run.guest, kestrin_guest_event_text, kestrin_guest_slot_compact_text), 0);
  kestrin_guest_set_vblank_hook(
      run.guest, [](void *user, uint32_t) { static_cast<std::vector<std::string> *>(user)->push_back("hook"); }, &log);

  run.frames(1);
  // The hook precedes the features, and the box runs before the compact slot, the reverse of the
  // reset order below. The calls and inventory slots get no vblank although their callback is set.
  EXPECT_EQ(log, (std::vector<std::string>{"hook", "box vblank", "compact vblank", "transition vblank"}));
  log.clear();
  kestrin_guest_reset_execution_state(run.guest);
  EXPECT_EQ(log, (std::vector<std::string>{"calls reset", "compact reset", "box reset", "transition reset",
                                           "inventory reset"}));

  // The compact text slot comes first and drops the event: the text box never sees it, nor the sink.
  probes[1].drop = 1;
  kestrin_guest_set_vblank_hook(run.guest, nullptr, nullptr);
  // A null feature empties the slot and releases its old state at once.
  kestrin_guest_set_feature(run.guest, kestrin_guest_slot_transition, nullptr);
  EXPECT_EQ(probes[3].released, 1);
  log.clear();
  run.events.clear();
  kestrin_guest_set_feature_busy(run.guest, kestrin_guest_slot_calls, 1);
  // Opened by hand, since run_gated would run ten more frames first; the program has long been in
  // its wait loop.
  run.wram0()[go_flag - 0xC000] = 1;
  ASSERT_TRUE(run.run_until(done_flag, 1));
  EXPECT_EQ(std::count(log.begin(), log.end(), "compact event 16"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "box event 16"), 0);
  EXPECT_TRUE(run.addresses_of(kestrin_guest_event_text).empty());
  EXPECT_GT(probes[0].executed, 0);
  kestrin_guest_set_feature_busy(run.guest, kestrin_guest_slot_calls, 0);
  // With busy cleared, a whole frame must leave this count unchanged.
  const int executed = probes[0].executed;
  run.frames(1);
  EXPECT_EQ(probes[0].executed, executed);

  // Detached while the probes are still alive, as release writes to them. The pointer is then
  // cleared so that the fixture's destructor does not detach the same guest again.
  kestrin_guest_detach(run.guest);
  run.guest = nullptr;
  // Index 3 is left out because its release came earlier; the check after the loop shows that
  // detaching did not release it twice.
  for (int i : {0, 1, 2, 4}) {
    EXPECT_EQ(probes[i].released, 1) << names[i];
  }
  EXPECT_EQ(probes[3].released, 1);
}

}  // namespace
}  // namespace kestrin::test
