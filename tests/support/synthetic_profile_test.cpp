// The synthetic game's layout, its main loop's calls (banks, registers, threads) on mGBA and its enrolment.
#include "support/synthetic_profile.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/rom.h"
#include "guest/profile.h"

namespace kestrin::test {
namespace {

uint16_t word_at(kestrin_core *core, uint16_t address) {
  return static_cast<uint16_t>(kestrin_core_peek(core, address) | kestrin_core_peek(core, address + 1) << 8);
}

// A synthetic game on mGBA running its own main loop.
struct LoopRun {
  ~LoopRun() { kestrin_core_destroy(core); }
  bool start() {
    if (!game.place(rom) || !rom.finish()) {
      ADD_FAILURE() << game.error << rom.error;
      return false;
    }
    const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
    core = kestrin_core_create(rom.image.data(), rom.image.size(), &options);
    return core != nullptr;
  }
  bool call(std::string_view name, const SyntheticRegisters &args = {}, bool on_thread = false) {
    return synthetic_call(core, game.call_number(name), args, on_thread) && synthetic_serve(core, 60, on_thread);
  }
  SyntheticGame game;
  TestRom rom;
  kestrin_core *core = nullptr;
};

// Every variable of the synthetic game in WRAM bank 0 or HRAM has its own bytes.
TEST(SyntheticGameTest, VariablesDoNotOverlap) {
  struct Variable {
    const char *name;
    uint16_t address, length;
  };
  const Variable variables[] = {
      {"slot result", synthetic_slot_result, 1},
      {"text choice", synthetic_text_choice, 1},
      {"transition state", synthetic_transition_state, 1},
      {"scroll mode", synthetic_scroll_mode, 1},
      {"transition direction", synthetic_transition_direction, 1},
      {"keys", synthetic_keys, 1},
      {"link gate", synthetic_link_gate, 1},
      {"thread table", synthetic_thread_table, 32},
      {"flags a", synthetic_flags_a, 16},
      {"flags b", synthetic_flags_b, 8},
      {"room flags", synthetic_room_flags, 4 * 256},
      {"dump buffer", synthetic_dump_buffer, 32},
      {"dump fill", synthetic_dump_fill, 1},
      {"lcd byte", synthetic_lcd_byte, 1},
      {"lcdc copy", synthetic_lcdc_copy, 1},
      {"policy inputs", synthetic_policy_inputs, 0x100},
      {"sprite buffer", synthetic_sprite_buffer, 160},
      {"room tiles", synthetic_room_tiles, 176},
      {"room tiles b", synthetic_room_tiles_b, 176},
      {"flags c", synthetic_flags_c, 16},
      {"flags d", synthetic_flags_d, 16},
      {"hram flags", synthetic_hram_flags, 1},
      {"view", synthetic_view_x, 4},
      {"hram ignored", synthetic_hram_ignored_start, synthetic_hram_ignored_end - synthetic_hram_ignored_start},
      {"wram ignored", synthetic_wram_ignored_start, synthetic_wram_ignored_end - synthetic_wram_ignored_start},
      {"stacks", synthetic_stacks[0][0], synthetic_stacks[4][1] - synthetic_stacks[0][0]},
      {"request", synthetic_request, 1},
      {"thread request", synthetic_thread_request, 1},
      {"calls done", synthetic_calls_done, 1},
      {"current thread", synthetic_current_thread, 1},
      {"main sp", synthetic_main_sp, 2},
      {"call target", synthetic_call_target, 2},
      {"loop ready", synthetic_loop_ready, 1},
      {"call args", synthetic_call_args, 8},
      {"call results", synthetic_call_results, 8},
  };
  for (const Variable &a : variables) {
    for (const Variable &b : variables) {
      if (&a != &b) {
        EXPECT_TRUE(a.address + a.length <= b.address || b.address + b.length <= a.address)
            << a.name << " / " << b.name;
      }
    }
  }
}

TEST(SyntheticGameTest, RoutinesFollowEachOtherByTheirSizeInTheirBanks) {
  SyntheticGame game;
  EXPECT_EQ(game.address(Routine::transition), synthetic_routines_base);
  EXPECT_EQ(game.address(Routine::room_load), synthetic_routines_base + 1);                   // a RET
  EXPECT_EQ(game.address(Routine::enemy_slot), game.address(Routine::interaction_slot) + 5);  // LD A,(a16); OR A; RET
  EXPECT_EQ(game.call_number(synthetic_routine_name(Routine::transition)), 1);
  EXPECT_EQ(game.call_number(synthetic_routine_name(Routine::joypad)), 11);
  EXPECT_EQ(game.call_number("thread_switch"), 12);
  EXPECT_EQ(game.call_number("missing"), 0);
  EXPECT_EQ(game.address("missing"), 0);

  const std::vector<uint8_t> body(40, 0x00);
  EXPECT_EQ(game.routine("long", 0, [&](Asm &a) { a.db(body).ret(); }), 13);
  EXPECT_EQ(game.routine("after", 0, [](Asm &a) { a.call("long").jp("thread_switch"); }), 14);
  EXPECT_EQ(game.address("after"), game.address("long") + 41);
  EXPECT_EQ(game.routine("far", 3, [](Asm &a) { a.call("after").label("far_loop").jr("far_loop"); }), 15);
  EXPECT_EQ(game.routine("farther", 3, [](Asm &a) { a.ret(); }), 16);
  EXPECT_EQ(game.address("far"), 0x4000);
  EXPECT_EQ(game.address("farther"), 0x4005);
  EXPECT_EQ(game.guest_address("farther"), kestrin_guest_address(0x4005, 3));

  // Replacing a built-in routine keeps its number and moves the table set's hook point with it.
  EXPECT_EQ(game.routine(Routine::text, 3, [](Asm &a) { a.nop().ret(); }), 7);
  EXPECT_EQ(game.tables.text_routine, kestrin_guest_address(0x4000, 3));  // added before "far"
  EXPECT_EQ(game.address("far"), 0x4002);
  EXPECT_EQ(game.address(Routine::treasure), game.address(Routine::warp) + 1);
  EXPECT_EQ(game.tables.treasure_routine, kestrin_guest_address(game.address(Routine::treasure), 0));

  TestRom rom;
  ASSERT_TRUE(game.place(rom)) << game.error << rom.error;
  ASSERT_TRUE(rom.finish());
  const size_t far = 3 * 0x4000 + 2;
  EXPECT_EQ(rom.image[far], 0xCD);  // CALL after
  EXPECT_EQ(rom.image[far + 1] | rom.image[far + 2] << 8, game.address("after"));
}

TEST(SyntheticGameTest, ARoutineThatDoesNotAssembleIsReported) {
  SyntheticGame game;
  game.routine("broken", 2, [](Asm &a) { a.jr("nowhere"); });
  TestRom rom;
  EXPECT_FALSE(game.place(rom));
  EXPECT_EQ(game.error, "routines of bank 2: label 'nowhere' is never defined");
}

// Two routines at 4000 of banks 3 and 5: the main loop switches the right one in and passes every register
// both ways.
TEST(SyntheticGameTest, MainLoopCallsBankedRoutinesWithTheRegistersGiven) {
  LoopRun run;
  run.game.routine("sum", 3, [](Asm &a) { a.add(R8::B).ld(R8::C, 0x33).inc(R16::DE).ld(R16::HL, 0xBEEF).scf().ret(); });
  run.game.routine("other", 5, [](Asm &a) { a.ld(R8::A, 0x55).and_(R8::A).ret(); });
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.call("sum", {.a = 5, .b = 7, .d = 1, .e = 0xFF}));
  SyntheticRegisters out = synthetic_results(run.core);
  EXPECT_EQ(out.a, 12);
  EXPECT_EQ(out.f, 0x10);  // carry from SCF only
  EXPECT_EQ(out.b, 7);
  EXPECT_EQ(out.c, 0x33);
  EXPECT_EQ(out.d, 2);
  EXPECT_EQ(out.e, 0);
  EXPECT_EQ(out.h, 0xBE);
  EXPECT_EQ(out.l, 0xEF);
  ASSERT_TRUE(run.call("other", {.a = 1, .f = 0xF0, .h = 9}));
  out = synthetic_results(run.core);
  EXPECT_EQ(out.a, 0x55);
  EXPECT_EQ(out.f, 0x20);  // AND sets H only
  EXPECT_EQ(out.h, 9);
  EXPECT_EQ(kestrin_core_peek(run.core, synthetic_calls_done), 2);
}

// "where" keeps its SP; "yield" lets thread 0 run in the middle of a main-thread call, and thread 0 serves its
// own request meanwhile.
TEST(SyntheticGameTest, ThreadZeroRunsOnItsOwnStackAndTakesTurnsWithTheMainThread) {
  LoopRun run;
  run.game.routine("where", 0, [](Asm &a) { a.ld_a16_sp(0xC060).ret(); });
  run.game.routine("yield", 0,
                   [](Asm &a) { a.ld(R8::A, 1).ld_a16_a(0xC062).call("thread_switch").ld_a16_a(0xC063).ret(); });
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.call("where"));
  const uint16_t main_sp = word_at(run.core, 0xC060);
  EXPECT_GE(main_sp, synthetic_stacks[0][0]);
  EXPECT_LT(main_sp, synthetic_stacks[0][1]);
  const uint16_t saved = word_at(run.core, synthetic_thread_table + 2);  // thread 0 waits in its switch
  EXPECT_GE(saved, synthetic_stacks[1][0]);
  EXPECT_LT(saved, synthetic_stacks[1][1]);

  ASSERT_TRUE(run.call("where", {}, true));
  const uint16_t thread_sp = word_at(run.core, 0xC060);
  EXPECT_GE(thread_sp, synthetic_stacks[1][0]);
  EXPECT_LT(thread_sp, synthetic_stacks[1][1]);

  // Thread 0's request is served between the two halves of "yield": the SP it stores is thread 0's.
  ASSERT_TRUE(synthetic_call(run.core, run.game.call_number("where"), {}, true));
  ASSERT_TRUE(run.call("yield", {.a = 0x77}));
  EXPECT_EQ(kestrin_core_peek(run.core, synthetic_thread_request), 0);
  EXPECT_EQ(word_at(run.core, 0xC060), thread_sp);
  EXPECT_EQ(kestrin_core_peek(run.core, 0xC063), 1);  // A kept across the switch
  EXPECT_EQ(synthetic_results(run.core).a, 1);
}

// Enrolment is process-wide and ends with the game: a second game in the same process enrols the same image
// afresh, and nothing finds a game that is gone.
TEST(SyntheticGameTest, EnrolmentEndsWithTheGame) {
  TestRom rom;
  {
    SyntheticGame probe;
    ASSERT_TRUE(probe.place(rom));
  }
  ASSERT_TRUE(rom.finish());
  kestrin_rom_identity identity{};
  char message[256] = "";
  for (int round = 0; round < 20; ++round) {  // more rounds than either registry has rows
    auto game = std::make_unique<SyntheticGame>();
    ASSERT_EQ(game->enroll(rom.image), 0) << "round " << round;
    ASSERT_EQ(kestrin_rom_identify(rom.image.data(), rom.image.size(), &identity, message, sizeof message), 0);
    EXPECT_EQ(identity.known, 1u);
    EXPECT_EQ(kestrin_compat_find(&identity), &game->compat);
    game.reset();
    ASSERT_EQ(kestrin_rom_identify(rom.image.data(), rom.image.size(), &identity, message, sizeof message), 0);
    EXPECT_EQ(identity.known, 0u);
    identity.known = 1;
    EXPECT_EQ(kestrin_compat_find(&identity), nullptr);
  }
}

}  // namespace
}  // namespace kestrin::test
