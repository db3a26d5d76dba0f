// The game interface for mods on a running fixture game (mGBA, the real guest and its call queue).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "engine/mods/mod_game.h"
#include "tests/engine/mods/mod_game_fixture.h"

namespace mod_game_test {

using namespace mod_game_fixture;
using Entry = std::array<uint8_t, 3>;  // (A, C, call type) as a call target logged it

// Runs the expressions in order inside one conversation frame, so a payment made by an earlier one
// shows in a later rupee count. An error in the mod ends the printing and shortens the list. After
// a failed load, which load has already reported, the empty list makes the caller's comparison
// fail too.
std::vector<std::string> values(ModRun &run, const std::vector<std::string> &expressions) {
  if (!run.load(keeper_main(printing(expressions)))) return {};
  return printed_values(run.converse());
}

// The error that stopped the mod when its conversation ran `body` ("" when it did not stop).
std::string stop_message(ModRun &run, const std::string &body) {
  if (!run.load(keeper_main(body))) return "";
  // The printed text is dropped here; the message comes from the mod's own error record, which
  // outlives the conversation.
  run.converse();
  const char *error = kestrin_mod_error(run.mod.get());
  return error ? error : "";
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The game's call site is not run in this test, so the rupees in game memory stay at 15. The 5
// that the mod reads is that count less its pending payment of 10, and the second payment is
// judged against this 5.
TEST(ModGame, APaymentIsDeductedAtOnceAndASecondOneThatLinkCannotAffordIsRefused) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  // The count is BCD, so 0x0015 is fifteen rupees and not twenty-one.
  run.set_rupees(0x0015);
  EXPECT_EQ(values(run, {"game.pay(10)", "game.rupees()", "game.pay(10)", "game.rupees()"}),
            (std::vector<std::string>{"true", "5", "false", "5"}));
  EXPECT_EQ(run.mod->calls_queued, 1u);
  // calls_refused counts requests the call queue turned down. A payment that fails for want of
  // rupees is answered before that and leaves it at 0.
  EXPECT_EQ(run.mod->calls_refused, 0u);
  EXPECT_EQ(run.mod->payment_count, 1u);
}

TEST(ModGame, ThePrizesQueueTheGamesOwnRoutineWithTheirParameters) {
  struct Case {
    const char *expression;
    uint8_t owned;  // a treasure Link has first, 0 none
    const char *result;
    std::vector<Entry> log;
  };
  // The logged C is the parameter in the game's own form. Seeds go in as BCD, so 10 becomes 0x10;
  // a heart refill is 64 quarters, sixteen hearts; 100 rupees become 3, an index into the rupee
  // values; armor_ring_l2 becomes 5, its index in ring_names. Seeds need the satchel and rings
  // need the ring box, otherwise the answer is false and nothing is logged.
  const Case cases[] = {
      {"game.give('seeds', 10)", 0, "false", {}},
      {"game.give('seeds', 10)", satchel, "true", {{ember_seeds, 0x10, 1}}},
      {"game.give('seeds', 99)", satchel, "true", {{ember_seeds, 0x99, 1}}},
      {"game.give('heart')", 0, "true", {{heart_refill, 64, 1}}},
      {"game.give('rupees', 100)", 0, "true", {{rupees_id, 3, 1}}},
      {"game.give('gasha_seed')", 0, "true", {{gasha_seed, 1, 1}}},
      {"game.give('ring', 'armor_ring_l2')", 0, "false", {}},
      {"game.give('ring', 'armor_ring_l2')", ring_box, "true", {{ring, 5, 1}}},
      {"game.give_treasure('plain')", 0, "true", {{kind_0, 0, 1}}},
      {"game.lose_treasure('plain')", 0, "true", {{kind_0, 0, 2}}},
      {"game.play_sound('snd_getseed')", 0, "true", {{0x5E, 0, 4}}},
      {"game.set_flag('beat_ganon')", 0, "true", {{2, 0, 5}}},
      {"game.unset_flag('beat_ganon')", 0, "true", {{2, 0, 6}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expression);
    // A new run for each case keeps obtained treasures, queued calls and the log from carrying
    // over to the next.
    ModRun run;
    ASSERT_TRUE(run.start_game());
    if (c.owned) run.obtain(c.owned);
    EXPECT_EQ(values(run, {c.expression}), std::vector<std::string>{c.result});
    // Before the call site runs, an accepted request is still waiting in the queue, while a
    // request answered false must have left nothing there.
    EXPECT_EQ(kestrin_guest_calls_pending(run.guest), c.log.size());
    // Running the call site makes the game perform the queued calls, and the call targets then
    // write the log compared below.
    ASSERT_TRUE(run.call("call_site"));
    EXPECT_EQ(run.log(), c.log);
  }
}

TEST(ModGame, NamesAreTheGamesIdentifiersWithoutTheirTreasureAndFlagPrefixes) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  // Sets the bit that game.has reads: id 0x29 is 41, so byte 5, bit 1 of the obtained array. The
  // plain treasure, id 6, keeps its bit clear and answers false.
  run.obtain(heart_refill);
  run.poke(synthetic_global_flags, 0x05);  // flags 0 and 2
  EXPECT_EQ(values(run, {"game.has('heart_refill')", "game.has('plain')", "game.flag('beat_ganon')",
                         "game.flag('intro_done')", "game.sound('snd_getseed')", "game.treasure('ring_box')"}),
            (std::vector<std::string>{"true", "false", "true", "true", "snd_getseed", "ring_box"}));

  const struct {
    const char *body;
    const char *message;
  } refused[] = {
      {"game.has('treasure_heart_refill')",
       "game.has: no treasure named treasure_heart_refill (the names of constants/common/treasure.s, lower case, "
       "without TREASURE_)"},
      {"game.has('none')", "game.has: no treasure named none"},  // the entry at index 0
      {"game.play_sound('mus_none')",
       "game.play_sound: no sound named mus_none (constants/common/music.s, lower case: snd_... or mus_...)"},
      {"game.flag('globalflag_beat_ganon')",
       "game.flag: no global flag named globalflag_beat_ganon (constants/common/globalFlags.s, lower case, without "
       "GLOBALFLAG_)"},
      {"game.give('ring', 'power_ring')",
       "game.give: no ring named power_ring (the names of constants/common/rings.s, lower case)"},
      {"game.give('bombs')",
       "game.give: no prize bombs; rupees, heart, seeds, gasha_seed or ring (game.give_treasure gives any treasure)"},
      {"game.give('seeds', 100)", "game.give: 1 to 99 seeds"},
      {"game.give('rupees', 7)", "game.give: the game has no rupee value of 7 (rupeeValues.s)"},
      {"game.pay(7)", "game.pay: the game has no rupee value of 7 (rupeeValues.s)"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.body);
    ModRun each;
    ASSERT_TRUE(each.start_game());
    const std::string message = stop_message(each, c.body);
    // The conversation body begins on the third line of the generated main.lua, hence the line
    // number. The match is on a part of the message, so an expected text may stop before the hint
    // at its end.
    EXPECT_TRUE(contains(message, std::string("main.lua:3: ") + c.message)) << message;
  }
}

// The bodies run at the top level of main.lua, with no guest attached. game.pay(7) and
// game.give('bombs') have bad arguments yet report the missing game, so they look for the game
// first. The treasure, sound and flag functions report a bad name first, and give_treasure also
// rejects 256 before it needs the game, while 64 passes on to that check.
TEST(ModGame, NamesAreCheckedBeforeTheGameRunsAsThePartsTableOrdersThem) {
  const std::string not_running = ": the game is not running yet (call it in a conversation, not while main.lua declares)";
  // Unknown names: the functions that look a name up before they need the game say so first.
  const struct {
    const char *body;
    const char *message;
  } cases[] = {
      {"game.rupees()", "game.rupees"},
      {"game.pay(7)", "game.pay"},
      {"game.give('bombs')", "game.give"},
      {"game.has('nope')", "game.has: no treasure named nope"},
      {"game.has('heart_refill')", "game.has"},
      {"game.give_treasure('nope')", "game.give_treasure: no treasure named nope"},
      {"game.give_treasure('heart_refill', 256)", "game.give_treasure: a parameter is 0 to 255"},
      {"game.give_treasure('heart_refill', 64)", "game.give_treasure"},
      {"game.lose_treasure('nope')", "game.lose_treasure: no treasure named nope"},
      {"game.lose_treasure('heart_refill')", "game.lose_treasure"},
      {"game.play_sound('nope')", "game.play_sound: no sound named nope"},
      {"game.play_sound('snd_getseed')", "game.play_sound"},
      {"game.flag('nope')", "game.flag: no global flag named nope"},
      {"game.flag('beat_ganon')", "game.flag"},
      {"game.set_flag('nope')", "game.set_flag: no global flag named nope"},
      {"game.set_flag('beat_ganon')", "game.set_flag"},
      {"game.unset_flag('nope')", "game.unset_flag: no global flag named nope"},
      {"game.unset_flag('beat_ganon')", "game.unset_flag"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    const load_result loaded = load_main(c.body);
    // A message with a colon and space is complete as written. A bare function name stands for the
    // not-running error, so "game.rupees" is expected as "game.rupees: the game is not running
    // yet" and so on.
    const bool unknown = contains(c.message, ": ");
    const std::string expected = std::string("mod test: main.lua:1: ") + c.message + (unknown ? "" : not_running);
    EXPECT_TRUE(contains(loaded.message, expected)) << loaded.message;
  }
  // The three checks of names need no game: main.lua checks its names while it declares.
  const load_result checked = load_main(
      "print(game.sound('snd_getseed'), game.treasure('heart_refill'), game.global_flag('beat_ganon'), game.name)");
  ASSERT_TRUE(checked.mod) << checked.message;
  // The checking functions return the name they were given, which lets a mod keep the result for
  // later use. Lua's print puts the tabs between the values.
  EXPECT_EQ(checked.printed, "mod test: snd_getseed\theart_refill\tbeat_ganon\tages\n");
  const load_result misspelt = load_main("local a = 1\ngame.sound('snd_getsed')");
  EXPECT_TRUE(contains(misspelt.message, "main.lua:2: game.sound: no sound named snd_getsed")) << misspelt.message;
}

// The reason follows the mode that treasure_table gives the treasure: 2 counted, 5 set as given, 6
// and 7 the dungeon keys, 10 the heart container. The plain treasure has mode 0 and is refused for
// its parameter 3, though it can be given with 0. A parameter left out is reported as 0.
TEST(ModGame, TheGameRefusingAGiftSaysWhyByTheTreasuresKind) {
  const struct {
    const char *body;
    const char *message;
  } cases[] = {
      {"game.give_treasure('counted', 1)",
       "game.give_treasure: the game refuses to give treasure_counted with 1: its count has no bound in the game"},
      {"game.give_treasure('set_as_given', 2)",
       "game.give_treasure: the game refuses to give treasure_set_as_given with 2: the game sets it to the parameter "
       "as given"},
      {"game.give_treasure('small_key', 1)",
       "game.give_treasure: the game refuses to give treasure_small_key with 1: it belongs to a dungeon"},
      {"game.give_treasure('boss_key')",
       "game.give_treasure: the game refuses to give treasure_boss_key with 0: it belongs to a dungeon"},
      {"game.give_treasure('heart_container', 4)",
       "game.give_treasure: the game refuses to give treasure_heart_container with 4: it raises the maximum health"},
      {"game.give_treasure('plain', 3)",
       "game.give_treasure: the game refuses to give treasure_plain with 3: the parameter is out of its range (see "
       "the guide)"},
      {"game.lose_treasure('small_key')", "game.lose_treasure: the game refuses this call"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    ModRun run;
    ASSERT_TRUE(run.start_game());
    const std::string message = stop_message(run, c.body);
    EXPECT_TRUE(contains(message, std::string("main.lua:3: ") + c.message)) << message;
    // A refused gift stops the mod with an error instead of answering false, and it must not leave
    // a call behind in the queue.
    EXPECT_EQ(kestrin_guest_calls_pending(run.guest), 0u);
  }
}

TEST(ModGame, AFullQueueOrUnarmedCallsAnswerFalseAndCountARefusedCall) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  // One request more than the queue holds, made within a single frame. The call site does not run
  // in between, so no place is freed and the last request is the one refused.
  std::vector<std::string> sounds(kestrin_guest_max_calls + 1, "game.play_sound('snd_getseed')");
  std::vector<std::string> expected(kestrin_guest_max_calls, "true");
  expected.push_back("false");
  EXPECT_EQ(values(run, sounds), expected);
  EXPECT_EQ(run.mod->calls_queued, kestrin_guest_max_calls);
  EXPECT_EQ(run.mod->calls_refused, 1u);

  ModRun unarmed;
  // Without arming, the queue takes no calls but game memory can still be read. The payment is
  // therefore refused without being deducted, and the count stays at 15.
  ASSERT_TRUE(unarmed.start_game(false));
  unarmed.set_rupees(0x0015);
  EXPECT_EQ(values(unarmed, {"game.play_sound('snd_getseed')", "game.pay(10)", "game.rupees()"}),
            (std::vector<std::string>{"false", "false", "15"}));
  // The sound and the payment were both turned down by the queue; reading the rupees makes no
  // request.
  EXPECT_EQ(unarmed.mod->calls_refused, 2u);
  EXPECT_EQ(unarmed.mod->payment_count, 0u);
}

TEST(ModGame, TheSeventeenthPendingPaymentIsRefusedBeforeTheQueueIsAsked) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  // BCD for 100 rupees, ample for seventeen payments of 1, so lack of money cannot cause the
  // refusal. Sixteen go through and leave 84. The test relies on the queue having room for at
  // least sixteen calls; with less, the queue would refuse first and calls_refused would rise.
  run.set_rupees(0x0100);
  std::vector<std::string> payments(17, "game.pay(1)");
  payments.push_back("game.rupees()");
  std::vector<std::string> expected(16, "true");
  expected.push_back("false");
  expected.push_back("84");
  EXPECT_EQ(values(run, payments), expected);
  EXPECT_EQ(run.mod->calls_refused, 0u);  // the queue was never asked
}

TEST(ModGame, APaymentIsCountedOnceBeforeAndAfterItsCallRunsAndNotAfterASavestateLoad) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  run.set_rupees(0x0015);
  // step is a Lua global, so it lasts from one conversation to the next while the mod stays
  // loaded. The first conversation pays, and later ones just read the count.
  const std::string body =
      "step = (step or 0) + 1\n"
      "if step == 1 then print(game.pay(10), game.rupees()) else print(game.rupees()) end";
  ASSERT_TRUE(run.load(keeper_main(body)));
  EXPECT_EQ(printed_values(run.converse()), std::vector<std::string>{"true\t5"});
  ASSERT_TRUE(run.call("call_site"));  // the game's pay routine takes the rupees
  EXPECT_EQ(run.rupees(), 0x0005);
  // The game's own count has now fallen to 5. Were the payment still held as pending, the 10 would
  // be taken off a second time.
  EXPECT_EQ(printed_values(run.converse()), std::vector<std::string>{"5"});
  EXPECT_EQ(run.mod->payment_count, 0u);

  // Saved after the payment has run, so the state holds 5 rupees and no waiting call.
  std::vector<uint8_t> state(kestrin_core_state_size(run.core));
  ASSERT_EQ(kestrin_core_save_state(run.core, state.data(), state.size()), 0);
  run.set_rupees(0x0015);
  // Loading again replaces the mod, so step starts from nothing and this conversation pays once
  // more.
  ASSERT_TRUE(run.load(keeper_main(body)));
  EXPECT_EQ(printed_values(run.converse()), std::vector<std::string>{"true\t5"});
  // The load takes the game back to 5 rupees and empties the queue; the payment would never run.
  ASSERT_EQ(kestrin_core_load_state(run.core, state.data(), state.size()), 0);
  // Restoring the core does not by itself bring the guest's and the mod's host-side records into
  // line. The guest is reset first, then the mod, which must forget a payment whose call is gone.
  // step survives the mod's reset: the next conversation prints the count alone, without trying to
  // pay.
  kestrin_guest_reset_execution_state(run.guest);
  kestrin_mod_reset(run.mod.get());
  EXPECT_EQ(printed_values(run.converse()), std::vector<std::string>{"5"});
}

// The generator as its seeding and draws are defined, for comparison.
std::vector<uint32_t> draws(uint32_t frame, uint8_t seed, uint32_t n, int count) {
  // Unsigned arithmetic wraps modulo 2 to the 32, as the seeding requires. The seed byte lands in
  // bits 8 to 15, so 0x37 enters as 0x3700. Each draw advances x and maps it to 1 through n. A
  // seed of zero is not replaced here, so the comparison needs a frame and byte that do not cancel
  // out.
  uint32_t x = (frame * 0x9E3779B1u) ^ (uint32_t{seed} << 8) ^ 0x9E3779B9u;
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(x % n + 1);
  }
  return out;
}

TEST(ModGame, TheConversationsGeneratorDependsOnItsStartFrameAndTheSeedByteOnly) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  run.poke(seed_byte, 0x37);
  // Prints three lines: six draws joined by commas, the number of ones among fifty draws with n of
  // 1, and a draw made through ctx.random when the played game starts.
  const std::string body =
      "local t = {} for i = 1, 6 do t[i] = talk:random(1000) end print(table.concat(t, ','))\n"
      "local ones = 0 for i = 1, 50 do if talk:random(1) == 1 then ones = ones + 1 end end print(ones)\n"
      "talk:play({ start = function(self, ctx) print(ctx.random(6)) end, update = function() return 1 end,"
      " draw = function() end })";
  ASSERT_TRUE(run.load(keeper_main(body)));
  const auto run_from = [&run](uint32_t frame) {
    // Seeding before each conversation puts the generator back to a known point; otherwise a
    // repeat would continue from where the previous draws ended.
    mod_game_seed(run.mod.get(), frame);
    return printed_values(run.converse());
  };
  std::vector<uint32_t> expected = draws(300, 0x37, 1000, 6);
  std::string joined;
  for (uint32_t value : expected) joined += (joined.empty() ? "" : ",") + std::to_string(value);
  const std::vector<std::string> first = run_from(300);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], joined);
  // Any value modulo 1 is 0, and adding 1 gives 1 every time.
  EXPECT_EQ(first[1], "50");
  EXPECT_EQ(run_from(300), first);
  // Compares the six draws up to 1000 and not the whole output, since the fifty ones are equal for
  // any seed and a single draw up to 6 can easily coincide.
  EXPECT_NE(run_from(301)[0], first[0]);
  run.poke(seed_byte, 0x38);
  EXPECT_NE(run_from(300)[0], first[0]);
}

TEST(ModGame, RandomTakesAWholeNumberFromOneTo4294967295) {
  const struct {
    const char *body;
    const char *message;  // "" when it draws
  } cases[] = {
      {"talk:random(0)", "main.lua:3: random: n is 1 or more"},
      {"talk:random(-5)", "main.lua:3: random: n is 1 or more"},
      {"talk:random(4294967296)", "main.lua:3: random: n is at most 4294967295"},
      {"talk:random(4294967295)", ""},
      {"talk:random(2.5)", "number has no integer representation"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    // No game is attached here: the range check and the draw work on a mod that has only been
    // loaded.
    load_result loaded = load_main(keeper_main(c.body));
    ASSERT_TRUE(loaded.mod) << loaded.message;
    testing::internal::CaptureStderr();
    ASSERT_EQ(start(loaded.mod.get()), 0);
    frame(loaded.mod.get(), 0);
    testing::internal::GetCapturedStderr();
    const char *error = kestrin_mod_error(loaded.mod.get());
    if (*c.message == 0) {
      EXPECT_EQ(error, nullptr) << error;
    } else {
      ASSERT_NE(error, nullptr);
      EXPECT_TRUE(contains(error, c.message)) << error;
    }
  }
}

TEST(ModGame, ASeedOfZeroBecomesOne) {
  // The frame whose product with the multiplier cancels the constants exactly (the multiplier is odd, so it has an
  // inverse modulo 2 to the 32).
  const uint32_t multiplier = 0x9E3779B1u;
  uint32_t inverse = multiplier;
  // Newton's iteration for an inverse modulo a power of two. An odd number is its own inverse
  // modulo 8, so the start is right in 3 bits, and each round doubles that: 6, 12, 24, 48. Four
  // rounds already cover 32 bits, so five are enough.
  for (int i = 0; i < 5; ++i) inverse *= 2 - multiplier * inverse;
  // Multiplied by the multiplier, this frame gives back 0x9E3779B9, and the exclusive or with the
  // same constant leaves 0. That needs a seed byte of 0, which the empty record without a guest
  // supplies.
  const uint32_t frame = 0x9E3779B9u * inverse;
  kestrin_mod record{};
  mod_game_seed(&record, frame);
  // Zero must not be kept as a state, because shifts and exclusive ors of zero give zero and every
  // draw would then be 1.
  EXPECT_EQ(record.random_state, 1u);
  // One frame later the product grows by the multiplier to 0x3C6EF36A, and the exclusive or gives
  // 0xA2598AD3, so the replacement does not apply.
  mod_game_seed(&record, frame + 1);
  EXPECT_NE(record.random_state, 1u);
}

}  // namespace mod_game_test
