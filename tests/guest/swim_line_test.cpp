// Swim hold and the continuous line on mGBA: fixture stroke and edge routines holding the game's instruction
// patterns, run by a program that calls the routine the test names with the registers and pixels it sets.
#include <gtest/gtest.h>

#include <vector>

#include "guest/guest.h"
#include "guest/guest_transaction.h"
#include "guest_fixture.h"

namespace kestrin::test {
namespace {

// Checks two guest aids, swim hold and the transition line, by what small assembled routines leave
// in A once an aid is armed. The fixture first names the routines' addresses in the table set,
// then places their code in the ROM and starts the guest. After that a test can arm an aid, write
// key states and pixels into guest memory and call a routine. One test runs the pattern finders on
// a plain byte vector without a guest, and the last shows that arming is refused when a pattern
// occurs twice.
constexpr uint16_t mermaid_routine = 0x0300;
constexpr uint16_t flippers_routine = 0x0320;
constexpr uint16_t edge_routine = 0x4100;  // bank 1

// LD A,(pressed keys); AND mask; RET.
Asm stroke_routine(uint16_t origin, uint16_t pressed, uint8_t mask, bool twice = false) {
  Asm a(origin);
  // LD A,(a16) takes three bytes, so the AND lies at origin + 3. The finder test expects that
  // address: 0x0303 for a routine at 0x0300.
  a.ld_a_a16(pressed).and_(mask);
  // A second copy of the same load and mask makes the pattern ambiguous, which the finder and the
  // arming call must refuse.
  if (twice) {
    a.ld_a_a16(pressed).and_(mask);
  }
  a.ret();
  return a;
}

// Four entry points, one per direction, each comparing the game's threshold with Link's pixel as the game's
// edge routine does; A = 1 when the game would start a transition. The map-edge compares follow as data.
struct EdgeRoutine {
  Asm code{edge_routine};
  // Indexed by direction: 0 up, 1 right, 2 down, 3 left. The addresses include the origin, so they
  // can be called as they are.
  uint16_t entry[4] = {};
};

EdgeRoutine edge_routine_code(uint16_t bound_x, uint16_t bound_y, uint8_t first_edge, uint8_t second_edge,
                              bool map_edges = true) {
  EdgeRoutine r;
  Asm &a = r.code;
  r.entry[0] = a.here();
  // The compare sets carry when A is below the pixel. Up and left load the constant 5 and hit on
  // no carry: a pixel of 3 hits, 6 does not.
  a.ld(R8::H, 0xD0).db({0x2E, 0x0B, 0x3E, 0x05, 0xBE}).jr(Cond::NC, "hit").xor_(R8::A).jr("store");
  r.entry[1] = a.here();
  // Right and down load the bound instead and hit on carry, so the pixel must be greater than the
  // bound: with 0x90, 0x90 itself misses and 0x91 hits.
  a.ld(R8::H, 0xD0).ld(R8::L, 0x0D).ld_a_a16(bound_x).db({0xBE}).jr(Cond::C, "hit").xor_(R8::A).jr("store");
  r.entry[2] = a.here();
  a.ld(R8::H, 0xD0).ld(R8::L, 0x0B).ld_a_a16(bound_y).db({0xBE}).jr(Cond::C, "hit").xor_(R8::A).jr("store");
  r.entry[3] = a.here();
  a.ld(R8::H, 0xD0).db({0x2E, 0x0D, 0x3E, 0x05, 0xBE}).jr(Cond::NC, "hit").xor_(R8::A).jr("store");
  // A hit loads 1 and falls through to the RET; a miss has already cleared A and jumps straight to
  // it.
  a.label("hit").ld(R8::A, 1).label("store").ret();
  if (!map_edges) {
    return r;
  }
  // These 11 bytes lie behind the RET and are never run. The finder test locates them by counting
  // 11 back from the end of the code, so a change in their length must be made there too.
  a.db({0xFE, first_edge, 0x20, 0x04, 0x79, 0xFE, 0x01, 0xC8, 0x7B, 0xFE, second_edge});
  return r;
}

class SwimLineRun : public testing::Test {
 protected:
  bool start(bool mermaid = true) {
    kestrin_guest_table_set &t = run.game.tables;
    if (mermaid) {
      // With false the routine is still placed in the ROM below, but the table does not name it,
      // so a test can call it and see that it runs unhooked.
      t.mermaid_stroke_routine = kestrin_guest_address(mermaid_routine, 0);
    }
    t.flippers_stroke_routine = kestrin_guest_address(flippers_routine, 0);
    t.edge_routine = kestrin_guest_address(edge_routine, 1);
    const uint16_t pressed = kestrin_guest_address_of(t.pressed_keys);
    // Built before the guest starts because the ROM callback places this code, and kept in the
    // fixture because the tests call its entry addresses.
    edge = edge_routine_code(kestrin_guest_address_of(t.bound_x), kestrin_guest_address_of(t.bound_y), 0x0D, 0x70);
    return run.start(routine_caller_program(), [&](TestRom &rom) {
      rom.place(0, stroke_routine(mermaid_routine, pressed, 0xF0));
      rom.place(0, stroke_routine(flippers_routine, pressed, 0x01));
      rom.place(1, edge.code);
    }) && run.run_until(caller_done, 1, 600);
  }
  void set(uint32_t entry, uint8_t value) { *kestrin_guest_ptr(run.guest, entry, 1) = value; }
  uint8_t call(uint16_t address, uint8_t d) { return run.call_routine(address, d); }
  void link_pixel(uint8_t x, uint8_t y) {
    // The edge routine reads the pixel through H = 0xD0 with L = 0x0D for x and 0x0B for y, which
    // are these offsets in WRAM bank 1.
    uint8_t *bank1 = kestrin_guest_wram_writable(run.guest, 1);
    bank1[0x0D] = x;
    bank1[0x0B] = y;
  }

  GuestRun run;
  EdgeRoutine edge;
};

TEST_F(SwimLineRun, SwimHoldAddsHeldKeysWhereTheGameMasksNewOnes) {
  ASSERT_TRUE(start());
  const kestrin_guest_table_set &t = run.game.tables;
  ASSERT_EQ(kestrin_guest_set_swim_hold(run.guest, 1), 0);
  EXPECT_TRUE(kestrin_guest_swim_hold(run.guest));
  constexpr uint8_t link_page = 0xD0;  // the swim variables' page
  // One call each: the key and swim state written before it, the value passed as d, and the
  // expected A. The flippers mask is 0x01, so a held direction such as 0x10 has to arrive as 0x01
  // to survive it.
  struct stroke {
    const char *name;
    uint16_t routine;
    uint8_t pressed, held, steering, swim_4, d, a;
  };
  // clang-format off
  const stroke strokes[] = {
      {"mermaid: a held direction strokes",          mermaid_routine, 0x00, 0x20, 0x00, 0x00, link_page, 0x20},
      {"mermaid: a direction newly pressed anyway",  mermaid_routine, 0x10, 0x20, 0x00, 0x00, link_page, 0x10},
      {"mermaid: no direction held",                 mermaid_routine, 0x00, 0x01, 0x00, 0x00, link_page, 0x00},
      {"mermaid: steering off",                      mermaid_routine, 0x00, 0x20, 0x80, 0x00, link_page, 0x00},
      {"mermaid: a stroke still running",            mermaid_routine, 0x00, 0x20, 0x00, 0x05, link_page, 0x00},
      {"mermaid: the stroke counter from 0x81",      mermaid_routine, 0x00, 0x40, 0x00, 0x81, link_page, 0x40},
      {"mermaid: another object's routine",          mermaid_routine, 0x00, 0x20, 0x00, 0x00, 0xC0,      0x00},
      {"flippers: a held direction strokes",         flippers_routine, 0x00, 0x10, 0x00, 0x00, link_page, 0x01},
      {"flippers: A held",                           flippers_routine, 0x00, 0x01, 0x80, 0x00, link_page, 0x01},
      {"flippers: A newly pressed stays",            flippers_routine, 0x01, 0x01, 0x00, 0x00, link_page, 0x01},
      {"flippers: a direction without steering",     flippers_routine, 0x00, 0x10, 0x80, 0x00, link_page, 0x00},
      {"flippers: another object's routine",         flippers_routine, 0x00, 0x10, 0x00, 0x00, 0xC0,      0x00},
  };
  // clang-format on
  // Link slower than the stroke's maximum: a held direction counts as a press.
  kestrin_guest_object(run.guest, 0, 0)[16] = 0x10;
  set(t.swim_variables[0], 0x20);
  for (const stroke &s : strokes) {
    SCOPED_TRACE(s.name);
    set(t.pressed_keys, s.pressed);
    set(t.held_keys, s.held);
    set(t.steering, s.steering);
    set(t.swim_variables[3], s.swim_4);
    EXPECT_EQ(call(s.routine, s.d), s.a);
  }
  uint32_t mermaid = 0, flippers = 0;
  kestrin_guest_swim_strokes(run.guest, &mermaid, &flippers);
  // Only calls where a held key made the stroke count: the held direction and the 0x81 row here,
  // the held direction and held A for the flippers. Rows with a newly pressed key pass without
  // being counted.
  EXPECT_EQ(mermaid, 2u);
  EXPECT_EQ(flippers, 2u);
  // Off: the hooks stay and do nothing.
  ASSERT_EQ(kestrin_guest_set_swim_hold(run.guest, 0), 0);
  set(t.pressed_keys, 0);
  set(t.held_keys, 0x20);
  set(t.swim_variables[3], 0);
  // The state is that of the first table row, which answered 0x20 while the aid was on.
  EXPECT_EQ(call(mermaid_routine, link_page), 0);
}

TEST_F(SwimLineRun, WithoutTheMermaidRoutineOnlyTheFlippersTestIsArmed) {
  ASSERT_TRUE(start(false));
  const kestrin_guest_table_set &t = run.game.tables;
  const uint32_t hooks = kestrin_guest_hook_count(run.guest);
  ASSERT_EQ(kestrin_guest_set_swim_hold(run.guest, 1), 0);
  // Compared with the count taken after the start, so hooks that the guest already has do not
  // matter.
  EXPECT_EQ(kestrin_guest_hook_count(run.guest), hooks + 1);
  set(t.pressed_keys, 0);
  set(t.held_keys, 0x20);
  set(t.steering, 0);
  set(t.swim_variables[3], 0);
  EXPECT_EQ(call(mermaid_routine, 0xD0), 0) << "the mermaid routine is not hooked";
  EXPECT_EQ(call(flippers_routine, 0xD0), 1);
}

TEST_F(SwimLineRun, TheLineHoldsTheGameBackUntilTheRoomsRealEdge) {
  ASSERT_TRUE(start());
  const kestrin_guest_table_set &t = run.game.tables;
  ASSERT_EQ(kestrin_guest_set_transition_line(run.guest, 1), 0);
  EXPECT_TRUE(kestrin_guest_transition_line(run.guest));
  set(t.bound_x, 0x90);
  set(t.bound_y, 0x70);
  set(t.policy_input_28, 20);
  set(t.policy_input_29, 16);
  for (uint32_t entry :
       {t.link_flags, t.swim_mode, t.policy_input_37, t.policy_input_38, t.simulated_input, t.large_room}) {
    set(entry, 0);  // work RAM does not start cleared
  }
  struct edge_case {
    const char *name;
    uint32_t direction;
    uint8_t x, y;
    uint8_t triggered;
  };
  // The bounds are 0x90 and 0x70, so the fixture's plain compare would hit in the three held-back
  // rows. In the left row it would miss, as 5 is below 0xD8; the 1 there comes from the aid.
  const edge_case cases[] = {
      {"right at 0x92: threshold 0x95, held back", 1, 0x92, 0x40, 0},
      {"right at 0x96: still triggered", 1, 0x96, 0x40, 1},
      {"up at 3: held back", 0, 0x50, 3, 0},
      {"up at 0: triggered", 0, 0x50, 0, 1},
      {"down below the bound and the walk margin", 2, 0x50, 0x75, 0},
      {"down past them", 2, 0x50, 0x77, 1},
      {"left beyond the edge", 3, 0xD8, 0x40, 1},
  };
  for (const edge_case &c : cases) {
    SCOPED_TRACE(c.name);
    link_pixel(c.x, c.y);
    EXPECT_EQ(call(edge.entry[c.direction], 0), c.triggered);
  }
  set(t.large_room, 1);  // the game's own threshold in a large room
  link_pixel(0x92, 0x40);
  // The same pixel was held back in the first row; now 0x92 above the bound 0x90 is enough.
  EXPECT_EQ(call(edge.entry[1], 0), 1);
  uint32_t counts[4];
  kestrin_guest_line_counts(run.guest, counts);
  // Eight calls give nine counts in all, so the four counters are not exclusive.
  EXPECT_EQ(counts[0], 3u) << "held back";
  EXPECT_EQ(counts[1], 4u) << "still triggered";
  EXPECT_EQ(counts[2], 1u) << "from beyond the edge";
  EXPECT_EQ(counts[3], 1u) << "as the game would";
  // Off: the game's own thresholds.
  ASSERT_EQ(kestrin_guest_set_transition_line(run.guest, 0), 0);
  set(t.large_room, 0);
  link_pixel(0x50, 3);
  EXPECT_EQ(call(edge.entry[0], 0), 1);
}

TEST(SwimLineFind, PatternsFoundOnceOnly) {
  SyntheticGame game;
  kestrin_guest_table_set &t = game.tables;
  t.edge_routine = kestrin_guest_address(edge_routine, 1);
  // Two banks of 0x4000 bytes, so a bank 1 address equals its offset in the vector.
  std::vector<uint8_t> rom(0x8000, 0);
  const auto put = [&rom](const Asm &code, uint32_t offset) {
    std::copy(code.code().begin(), code.code().end(), rom.begin() + offset);
  };
  EdgeRoutine edge =
      edge_routine_code(kestrin_guest_address_of(t.bound_x), kestrin_guest_address_of(t.bound_y), 0x0D, 0x70);
  put(edge.code, edge_routine);  // bank 1 at offset 0x4000 + (0x4100 - 0x4000)
  for (uint32_t d = 0; d < 4; ++d) {
    // Up and left have three two-byte loads before the compare, hence 6. Right and down have two
    // of them and a three-byte load, hence 7. For up that is 0x4106.
    const uint16_t compare = static_cast<uint16_t>(edge.entry[d] + (d == 0 || d == 3 ? 6 : 7));
    EXPECT_EQ(kestrin_guest_find_edge_test(&t, rom.data(), rom.size(), d), compare) << d;
  }
  uint8_t first = 0, second = 0;
  kestrin_guest_find_map_edges(&t, rom.data(), rom.size(), &first, &second);
  EXPECT_EQ(first, 0x0D);
  EXPECT_EQ(second, 0x70);
  // In bank 0 the constants are not taken; nor without the compare before the match.
  t.edge_routine = kestrin_guest_address(0x0100, 0);
  std::copy(rom.begin() + 0x4100, rom.begin() + 0x4180, rom.begin() + 0x0100);
  kestrin_guest_find_map_edges(&t, rom.data(), rom.size(), &first, &second);
  // Both variables still held 0x0D and 0x70, so the zeros show that a failed search overwrites its
  // outputs.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  t.edge_routine = kestrin_guest_address(edge_routine, 1);
  const auto map_at = static_cast<size_t>(edge.code.code().size() - 11);
  // Clears the first byte of the 11 data bytes, at 0x4135, and leaves the rest intact.
  rom[0x4100 + map_at] = 0x00;
  kestrin_guest_find_map_edges(&t, rom.data(), rom.size(), &first, nullptr);
  EXPECT_EQ(first, 0);
  // The up pattern twice: no hook address.
  std::copy(rom.begin() + 0x4102, rom.begin() + 0x4108, rom.begin() + 0x4100 + map_at + 2);
  EXPECT_EQ(kestrin_guest_find_edge_test(&t, rom.data(), rom.size(), 0), 0);
  t.bound_x = kestrin_guest_absent;
  // Right is compared with bound_x, so without that address there is no pattern to look for.
  EXPECT_EQ(kestrin_guest_find_edge_test(&t, rom.data(), rom.size(), 1), 0);
  // Stroke tests.
  const uint16_t pressed = kestrin_guest_address_of(t.pressed_keys);
  put(stroke_routine(0x0300, pressed, 0xF0), 0x0300);
  put(stroke_routine(0x0320, pressed, 0x01, true), 0x0320);
  EXPECT_EQ(
      kestrin_guest_find_stroke_test(rom.data(), rom.size(), kestrin_guest_address(0x0300, 0), t.pressed_keys, 0xF0),
      0x0303);
  EXPECT_EQ(
      kestrin_guest_find_stroke_test(rom.data(), rom.size(), kestrin_guest_address(0x0320, 0), t.pressed_keys, 0x01), 0)
      << "twice";
  EXPECT_EQ(kestrin_guest_find_stroke_test(rom.data(), rom.size(), kestrin_guest_address(0x0300, 0),
                                           kestrin_guest_absent, 0xF0),
            0);
}

TEST_F(SwimLineRun, ArmingRefusesAPatternFoundTwice) {
  kestrin_guest_table_set &t = run.game.tables;
  t.flippers_stroke_routine = kestrin_guest_address(flippers_routine, 0);
  t.edge_routine = kestrin_guest_address(edge_routine, 1);
  const uint16_t pressed = kestrin_guest_address_of(t.pressed_keys);
  EdgeRoutine twice =
      edge_routine_code(kestrin_guest_address_of(t.bound_x), kestrin_guest_address_of(t.bound_y), 0, 0, false);
  // Repeats the up pattern behind the RET: it is never run, but a search of the bytes meets it a
  // second time.
  twice.code.ld(R8::H, 0xD0).db({0x2E, 0x0B, 0x3E, 0x05, 0xBE, 0x30, 0x00});
  ASSERT_TRUE(run.start(routine_caller_program(), [&](TestRom &rom) {
    rom.place(0, stroke_routine(flippers_routine, pressed, 0x01, true));
    rom.place(1, twice.code);
  }));
  const uint32_t hooks = kestrin_guest_hook_count(run.guest);
  EXPECT_EQ(kestrin_guest_set_swim_hold(run.guest, 1), -1);
  EXPECT_FALSE(kestrin_guest_swim_hold(run.guest));
  EXPECT_EQ(kestrin_guest_set_transition_line(run.guest, 1), -1);
  EXPECT_FALSE(kestrin_guest_transition_line(run.guest));
  // A refused arming must leave no hook behind, not even one set before the failure.
  EXPECT_EQ(kestrin_guest_hook_count(run.guest), hooks);
  EXPECT_EQ(kestrin_guest_set_swim_hold(nullptr, 1), -1);
  EXPECT_EQ(kestrin_guest_set_transition_line(nullptr, 1), -1);
}

}  // namespace
}  // namespace kestrin::test
