// One mod beside a running fixture game (mGBA, the real guest): talking at a house's counter, a text in a
// taken-over NPC's room, keys held from the game, the stop bar, and the overlay, fingerprint and summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "engine/mods/mod.h"
#include "engine/mods/mod_draw.h"
#include "tests/engine/mods/mod_game_fixture.h"

namespace mod_frame_test {

using namespace mod_game_fixture;

using Entry = std::array<uint8_t, 3>;  // (A, C, call type) as a call target logged it
constexpr const char *saying = "talk:say('Welcome to my shop')";

TEST(ModFrame, APressOfAInFrontOfTheCounterFacingUpStartsTheKeepersConversationThatFrame) {
  struct Case {
    const char *what;
    uint8_t x, y, facing;
    bool starts;
    std::function<void(ModRun &)> change;  // none: the game as start_game leaves it
  };
  const Case cases[] = {
      {"the counter's upper left", 48, 64, 0, true, {}},
      {"the counter's lower right", 111, 79, 0, true, {}},
      {"above the counter", 80, 63, 0, false, {}},
      {"below the counter", 80, 80, 0, false, {}},
      {"left of the counter", 47, 70, 0, false, {}},
      {"right of the counter", 112, 70, 0, false, {}},
      {"facing left", 80, 70, 3, false, {}},
      {"facing down", 80, 70, 2, false, {}},
      {"a text showing", 80, 70, 0, false, [](ModRun &r) { r.set(r.game.tables.text_state, 1); }},
      {"a menu open", 80, 70, 0, false, [](ModRun &r) { r.poke(synthetic_menu, synthetic_inventory_menu); }},
      {"another room", 80, 70, 0, false, [](ModRun &r) { r.set(r.game.tables.active_room, keeper_room + 1); }},
      {"another group", 80, 70, 0, false, [](ModRun &r) { r.set(r.game.tables.active_group, 0); }},
      {"no player object", 80, 70, 0, false, [](ModRun &r) { r.object()[0] = 0; }},
      {"A held while turning up", 80, 70, 0, false,
       [](ModRun &r) {
         r.place_link(80, 70, 3);
         r.mod_frame(key_a);
         r.place_link(80, 70, 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ModRun run;
    ASSERT_TRUE(run.start_game());
    ASSERT_TRUE(run.load(keeper_main(saying)));
    run.place_link(c.x, c.y, c.facing);
    if (c.change) c.change(run);
    const uint32_t passed = run.mod_frame(key_a | 1);
    EXPECT_EQ(kestrin_mod_busy(run.mod.get()), c.starts ? 1 : 0);
    EXPECT_EQ(run.mod->conversations, c.starts ? 1u : 0u);
    if (c.starts) {
      EXPECT_EQ(passed, 0u);  // the game does not see the press
      EXPECT_EQ(run.mod->frames_held, 1u);
      EXPECT_TRUE(run.mod->overlay_drawn);  // the text box, this very frame
      EXPECT_EQ(run.printed, "kestrin: mod test: frame 101, keeper's conversation\n");
    } else {
      EXPECT_EQ(passed, key_a | 1);
    }
  }
}

TEST(ModFrame, TheGameGetsNoKeyDuringAConversationAndAKeyHeldThroughItsEndOnlyOnceReleased) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  ASSERT_TRUE(run.load(keeper_main("print(talk:ask('Buy?', { 'Yes', 'No' }))")));
  run.place_link(80, 70);
  EXPECT_EQ(run.mod_frame(key_a), 0u);
  EXPECT_EQ(run.mod_frame(key_right), 0u);
  EXPECT_EQ(run.mod_frame(key_b | key_right), 0u);  // B answers the last option and ends the conversation
  EXPECT_FALSE(kestrin_mod_busy(run.mod.get()));
  EXPECT_FALSE(run.mod->overlay_drawn);  // the last frame shows no overlay
  EXPECT_NE(run.printed.find("mod test: No\n"), std::string::npos) << run.printed;
  EXPECT_EQ(run.mod->held_mask, key_b | key_right);
  EXPECT_EQ(run.mod_frame(key_b | key_right), 0u);  // still held: neither reaches the game
  EXPECT_EQ(run.mod_frame(key_b), 0u);              // right released
  EXPECT_EQ(run.mod_frame(key_b | key_right), key_right);
  EXPECT_EQ(run.mod_frame(0), 0u);  // B released
  EXPECT_EQ(run.mod_frame(key_b), key_b);
  EXPECT_EQ(run.mod->frames_held, 3u);
}

TEST(ModFrame, AfterAFaultTheRedBarShowsFor240FramesAndNoConversationStartsAgain) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  ASSERT_TRUE(run.load(keeper_main("error('boom')"), "stallkeeper-x"));
  run.place_link(80, 70);
  EXPECT_EQ(run.mod_frame(key_a), 0u);
  EXPECT_TRUE(run.mod->stopped);
  EXPECT_NE(run.printed.find("kestrin: mod stallkeeper-x stopped: main.lua:3: boom"), std::string::npos)
      << run.printed;
  EXPECT_FALSE(run.mod->overlay_drawn);
  kestrin_mod *mod = run.mod.get();
  // The first 10 characters of the name and " stopped": 18 solid characters from x 4.
  for (int i = 0; i < 240; ++i) {
    const uint32_t keys = i % 2 ? key_a : 0;
    ASSERT_EQ(run.mod_frame(keys), keys) << i;
    ASSERT_TRUE(mod->overlay_drawn) << i;
    ASSERT_EQ(pixel(mod, 0, 0), 0xFF681818u);
    ASSERT_EQ(pixel(mod, 159, 17), 0xFF681818u);
    ASSERT_EQ(pixel(mod, 0, 18), 0u);
    ASSERT_EQ(pixel(mod, 4, 1), 0xFFF8F8F8u);
    ASSERT_EQ(pixel(mod, 4 + 18 * 8 - 1, 16), 0xFFF8F8F8u);
    ASSERT_EQ(pixel(mod, 4 + 18 * 8, 1), 0xFF681818u);
    ASSERT_EQ(pixel(mod, 3, 1), 0xFF681818u);
  }
  EXPECT_EQ(run.mod_frame(key_a), key_a);
  EXPECT_FALSE(mod->overlay_drawn);
  EXPECT_EQ(mod->conversations, 1u);  // the one that failed
  EXPECT_EQ(mod->errors, 1u);
}

void deliver(void *user, const kestrin_guest_event *event) { mod_on_event(static_cast<kestrin_mod *>(user), event); }

// Two NPCs of the game taken over in the keeper's room and one elsewhere.
std::string taken_over() {
  return "mod.npc('first', { existing = { ages = '2/48' } }, function(talk) print('first') talk:say('a') end)\n"
         "mod.npc('second', { existing = { ages = '2/48' } }, function(talk) print('second') talk:say('b') end)\n"
         "mod.npc('third', { existing = { ages = '2/49' } }, function(talk) print('third') talk:say('c') end)\n";
}

TEST(ModFrame, AGameTextInATakenOverRoomStartsItsNpcsConversationOnceTheTextHasClosed) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  ASSERT_TRUE(run.load(taken_over()));
  ASSERT_EQ(kestrin_guest_add_event_listener(run.guest, deliver, run.mod.get()), 0);
  run.set(run.game.tables.text_state, 1);
  ASSERT_TRUE(run.call("text"));  // the game shows a text: event 16 at its text routine
  EXPECT_EQ(run.mod->pending_npc, 1);  // the last NPC declared in the room
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run.mod_frame(key_a), key_a);  // the text shows: the game has the keys
    EXPECT_EQ(run.mod->conversations, 0u);
  }
  run.poke(synthetic_menu, synthetic_inventory_menu);
  run.set(run.game.tables.text_state, 0);
  EXPECT_EQ(run.mod_frame(0), 0u);  // the inventory refuses: still waiting
  EXPECT_EQ(run.mod->pending_npc, 1);
  run.poke(synthetic_menu, 0);
  EXPECT_EQ(run.mod_frame(4), 0u);
  EXPECT_TRUE(kestrin_mod_busy(run.mod.get()));
  EXPECT_EQ(run.mod->pending_npc, -1);
  EXPECT_NE(run.printed.find("kestrin: mod test: frame 105, second's conversation\nmod test: second\n"),
            std::string::npos)
      << run.printed;
  kestrin_guest_remove_event_listener(run.guest, deliver, run.mod.get());
}

TEST(ModFrame, LeavingTheRoomForgetsThePendingNpcAndATextElsewhereLeavesItAsItWas) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  ASSERT_TRUE(run.load(taken_over()));
  ASSERT_EQ(kestrin_guest_add_event_listener(run.guest, deliver, run.mod.get()), 0);
  run.set(run.game.tables.text_state, 1);
  ASSERT_TRUE(run.call("text"));
  EXPECT_EQ(run.mod->pending_npc, 1);
  run.set(run.game.tables.active_room, 0x50);  // no NPC of the mod here
  ASSERT_TRUE(run.call("text"));
  EXPECT_EQ(run.mod->pending_npc, 1);
  run.set(run.game.tables.text_state, 0);
  EXPECT_EQ(run.mod_frame(0), 0u);
  EXPECT_EQ(run.mod->pending_npc, -1);
  run.set(run.game.tables.active_room, keeper_room);
  run.mod_frame(0);
  EXPECT_EQ(run.mod->conversations, 0u);
  // A text in the third NPC's room, then back in the keeper's room: the third is forgotten there.
  run.set(run.game.tables.active_room, 0x49);
  ASSERT_TRUE(run.call("text"));
  EXPECT_EQ(run.mod->pending_npc, 2);
  kestrin_guest_remove_event_listener(run.guest, deliver, run.mod.get());
}

TEST(ModFrame, ASavestateLoadDropsTheConversationAndWhatWasPendingWithoutAFault) {
  ModRun run;
  ASSERT_TRUE(run.start_game());
  ASSERT_TRUE(run.load(keeper_main(saying)));
  run.place_link(80, 70);
  run.mod_frame(key_a);
  ASSERT_TRUE(kestrin_mod_busy(run.mod.get()));
  run.mod->held_mask = key_b;
  run.mod->pending_npc = 0;
  run.mod->payment_count = 3;
  kestrin_mod_reset(run.mod.get());
  EXPECT_FALSE(kestrin_mod_busy(run.mod.get()));
  EXPECT_FALSE(run.mod->stopped);
  EXPECT_EQ(run.mod->pending_npc, -1);
  EXPECT_EQ(run.mod->held_mask, 0u);
  EXPECT_EQ(run.mod->previous_keys, 0u);
  EXPECT_EQ(run.mod->payment_count, 0u);
  EXPECT_EQ(run.mod_frame(key_b), key_b);
  kestrin_mod_reset(nullptr);
}

// The fixture game's pad reader: both halves of the joypad register, in the keys byte's bits, ORed into a byte.
constexpr uint16_t pad_seen = 0xC061;
void read_pad(Asm &a) {
  a.ld(R8::A, 0x10).ldh_a8_a(0x00).ldh_a_a8(0x00).ldh_a_a8(0x00).cpl().and_(0x0F).swap(R8::A).ld(R8::B, R8::A);
  a.ld(R8::A, 0x20).ldh_a8_a(0x00).ldh_a_a8(0x00).ldh_a_a8(0x00).cpl().and_(0x0F).or_(R8::B).ld(R8::B, R8::A);
  a.ld_a_a16(pad_seen).or_(R8::B).ld_a16_a(pad_seen).ld(R8::A, 0x30).ldh_a8_a(0x00).ret();
}

TEST(ModFrame, AKeepersSaleEndToEndTheGamePaysAtItsCallSiteAndGetsNoKeyMeanwhile) {
  ModRun run;
  run.game.routine("read_pad", 0, read_pad);
  ASSERT_TRUE(run.start_game());
  run.set_rupees(0x0015);
  ASSERT_TRUE(run.load(keeper_main("talk:say('Fresh bread')\n"
                                   "if talk:ask('Buy one?', { 'Yes', 'No' }) == 'Yes' and game.pay(10) then\n"
                                   "  talk:say('Thank you')\n"
                                   "end")));
  run.place_link(80, 72);
  run.poke(pad_seen, 0);
  // One host frame: the mod's frame gives the keys, the game reads its pad and passes its call site.
  const auto host_frame = [&run](uint32_t keys) {
    const uint32_t passed = run.mod_frame(keys);
    kestrin_core_set_keys(run.core, static_cast<uint8_t>(passed));
    EXPECT_TRUE(run.call("read_pad"));
    EXPECT_TRUE(run.call("call_site"));
    return passed;
  };
  host_frame(key_right);
  ASSERT_EQ(run.peek(pad_seen), key_right);  // the game reads the keys it is given
  host_frame(0);
  run.poke(pad_seen, 0);

  // A starts the conversation; A reveals and ends each page, A takes "Yes".
  const uint32_t script[] = {key_a, 0, key_a, 0, key_a, 0, key_a};
  uint16_t rupees_before_call = 0;
  for (uint32_t keys : script) {
    const uint32_t passed = run.mod_frame(keys);
    EXPECT_EQ(passed, 0u);
    if (kestrin_guest_calls_pending(run.guest) == 1) rupees_before_call = run.rupees();
    kestrin_core_set_keys(run.core, static_cast<uint8_t>(passed));
    ASSERT_TRUE(run.call("read_pad"));
    ASSERT_TRUE(run.call("call_site"));
  }
  EXPECT_TRUE(kestrin_mod_busy(run.mod.get()));  // "Thank you" shows
  EXPECT_EQ(rupees_before_call, 0x0015);
  EXPECT_EQ(run.rupees(), 0x0005);  // the game's pay routine took them at its call site
  EXPECT_EQ(run.log(), (std::vector<Entry>{{2, 0, 3}}));
  int frames = 0;
  for (uint32_t keys = 0; kestrin_mod_busy(run.mod.get()) && frames < 8; keys ^= key_a, ++frames) {
    EXPECT_EQ(host_frame(keys), 0u);
  }
  EXPECT_FALSE(kestrin_mod_busy(run.mod.get()));
  EXPECT_EQ(run.peek(pad_seen), 0);  // no key reached the game during the conversation
  EXPECT_EQ(run.mod->conversations, 1u);
  EXPECT_EQ(run.mod->calls_queued, 1u);
  host_frame(key_right);
  EXPECT_EQ(run.peek(pad_seen), key_right);
}

// ---- Without a game: the overlay over the picture, the fingerprint and the summary.

std::vector<uint32_t> picture(int width, int height, uint32_t colour) {
  return std::vector<uint32_t>(static_cast<size_t>(width) * height, colour);
}

TEST(ModPresent, AnOpaqueOverlayDarkensThePictureAroundTheCentredBlock) {
  load_result loaded = load_main("");
  ASSERT_TRUE(loaded.mod);
  kestrin_mod *mod = loaded.mod.get();
  mod_draw_rect(mod, 0, 0, 160, 144, 0xFF102030);
  const std::vector<uint32_t> game = picture(256, 144, 0xFF808080);
  const uint32_t *shown = kestrin_mod_present(mod, game.data(), 256, 144);
  ASSERT_NE(shown, game.data());
  for (int x = 0; x < 256; ++x) {
    const uint32_t expected = x >= 48 && x < 208 ? 0xFF102030u : 0xFF202020u;
    ASSERT_EQ(shown[x], expected) << x;
    ASSERT_EQ(shown[143 * 256 + x], expected) << x;
  }
  // A partial overlay: the picture as it is around what was drawn.
  mod_draw_clear(mod);
  mod_draw_rect(mod, 0, 0, 10, 10, 0xFF102030);
  const std::vector<uint32_t> tall = picture(160, 200, 0xFF808080);
  shown = kestrin_mod_present(mod, tall.data(), 160, 200);
  EXPECT_EQ(shown[28 * 160], 0xFF102030u);  // the block's upper edge at 200 / 2 - 72
  EXPECT_EQ(shown[27 * 160], 0xFF808080u);
  EXPECT_EQ(shown[28 * 160 + 10], 0xFF808080u);
  EXPECT_EQ(shown[199 * 160 + 159], 0xFF808080u);
}

TEST(ModPresent, ThePictureComesBackItselfWhenNothingWasDrawnOrItIsSmallerThanTheBlock) {
  load_result loaded = load_main("");
  ASSERT_TRUE(loaded.mod);
  kestrin_mod *mod = loaded.mod.get();
  const std::vector<uint32_t> game = picture(256, 144, 0xFF808080);
  EXPECT_EQ(kestrin_mod_present(mod, game.data(), 256, 144), game.data());
  EXPECT_EQ(kestrin_mod_present(nullptr, game.data(), 256, 144), game.data());
  mod_draw_rect(mod, 0, 0, 4, 4, 0xFF102030);
  const std::vector<uint32_t> small = picture(159, 144, 0xFF808080);
  EXPECT_EQ(kestrin_mod_present(mod, small.data(), 159, 144), small.data());
  EXPECT_EQ(kestrin_mod_present(mod, small.data(), 160, 143), small.data());
  EXPECT_EQ(mod->present, nullptr);
  // The buffer grows to the largest picture and is used again for any smaller one.
  const uint32_t *first = kestrin_mod_present(mod, game.data(), 256, 144);
  const std::vector<uint32_t> exact = picture(160, 144, 0xFF808080);
  EXPECT_EQ(kestrin_mod_present(mod, exact.data(), 160, 144), first);
  EXPECT_EQ(kestrin_mod_present(mod, game.data(), 256, 144), first);
  EXPECT_EQ(mod->present_count, 256u * 144u);
}

TEST(ModFingerprint, NineValuesTheSlotsHashAndTheOverlayWhenDrawn) {
  load_result loaded = load_main("");
  ASSERT_TRUE(loaded.mod);
  kestrin_mod *mod = loaded.mod.get();
  mod->pending_npc = 2;
  mod->held_mask = key_b;
  mod->random_state = 0x12345678;
  mod->calls_queued = 5;
  mod->calls_refused = 1;
  mod->current_file = 1;
  mod->slots_hash = 0x0102030405060708ull;
  const uint64_t plain = kestrin_mod_fingerprint(mod);
  EXPECT_EQ(plain, 0xc4d5d46b6ae5a8f8ull);
  mod_draw_rect(mod, 0, 0, 1, 1, 0xFF000000);
  const uint64_t drawn = kestrin_mod_fingerprint(mod);
  EXPECT_EQ(drawn, 0x39be61560348afbcull);
  // The overlay counts only in a frame it was drawn; each of the values counts.
  mod->overlay_drawn = 0;
  EXPECT_EQ(kestrin_mod_fingerprint(mod), plain);
  mod_draw_clear(mod);
  mod->overlay_drawn = 1;
  EXPECT_NE(kestrin_mod_fingerprint(mod), plain);
  EXPECT_NE(kestrin_mod_fingerprint(mod), drawn);
  mod->overlay_drawn = 0;
  uint32_t *fields[] = {&mod->held_mask, &mod->random_state, &mod->calls_queued, &mod->calls_refused};
  for (uint32_t *field : fields) {
    ++*field;
    EXPECT_NE(kestrin_mod_fingerprint(mod), plain);
    --*field;
  }
  ++mod->slots_hash;
  EXPECT_NE(kestrin_mod_fingerprint(mod), plain);
}

TEST(ModSummary, TheCountersAndTheErrorOfAStoppedMod) {
  load_result loaded = load_main("");
  ASSERT_TRUE(loaded.mod);
  kestrin_mod *mod = loaded.mod.get();
  mod->conversations = 2;
  mod->frames_held = 40;
  mod->calls_queued = 3;
  mod->calls_refused = 1;
  char buffer[1024] = "";
  FILE *file = fmemopen(buffer, sizeof buffer, "w");
  ASSERT_NE(file, nullptr);
  kestrin_mod_summary(mod, file);
  testing::internal::CaptureStderr();
  mod_fault(mod, "main.lua:4: boom");
  testing::internal::GetCapturedStderr();
  kestrin_mod_summary(mod, file);
  std::fclose(file);
  const std::string counters =
      "mod.test.conversations=2\nmod.test.frames_held=40\nmod.test.calls_queued=3\nmod.test.calls_refused=1\n";
  EXPECT_EQ(std::string(buffer), counters + "mod.test.errors=0\n" + counters +
                                     "mod.test.errors=1\nmod.test.error=main.lua:4: boom\n");
  EXPECT_STREQ(kestrin_mod_error(mod), "main.lua:4: boom");
  EXPECT_EQ(kestrin_mod_error(nullptr), nullptr);
  EXPECT_STREQ(kestrin_mod_identity(nullptr), "");
  EXPECT_STREQ(kestrin_mod_description(nullptr), "");
  EXPECT_EQ(kestrin_mod_npc_count(nullptr), 0u);
  EXPECT_EQ(kestrin_mod_house_count(nullptr), 0u);
  EXPECT_EQ(kestrin_mod_busy(nullptr), 0);
  EXPECT_EQ(kestrin_mod_frame(nullptr, 1, key_a | key_b), key_a | key_b);
  mod_idle_frame(nullptr, 1, 0);
  EXPECT_EQ(kestrin_mod_fingerprint(nullptr), kestrin_guest_hash_basis);
  kestrin_mod_summary(nullptr, stderr);
}

}  // namespace mod_frame_test
