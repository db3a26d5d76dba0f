#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>

#include "engine/mods/mod.h"
#include "engine/mods/mod_lua.h"
#include "game/sha1.h"
#include "tests/engine/mods/mod_fixture.h"

namespace mod_runtime_test {

using namespace mod_fixture;

constexpr const char *allocation_message = "the mod did more work than a frame allows (its allocations counted)";

TEST(ModRuntime, LoadBudgetIsFiftyMillionInstructionsAndItsRefusalNamesTheLoadsBudget) {
  // About 40 and 60 million instructions: two to a turn of the loop.
  EXPECT_TRUE(load_main("local x = 0 for i = 1, 20000000 do x = x + i end").mod);
  const load_result endless = load_main("while true do end");
  EXPECT_FALSE(endless.mod);
  EXPECT_EQ(endless.message, "mod test: the mod ran more Lua instructions than its load allows (50000000)");
  const load_result long_loop = load_main("local x = 0 for i = 1, 30000000 do x = x + i end");
  EXPECT_EQ(long_loop.message, endless.message);
}

// Errors at load that Lua gives no place (its memory error) are placed at the innermost line of the mod's files
// that ran; an error raised again at every level of a recursion keeps its place once and its reason whole.
TEST(ModRuntime, AnErrorAtLoadNamesItsFileAndLineAndKeepsItsReason) {
  struct error_case {
    const char *what;
    std::string main;
    std::string message;
  };
  const error_case cases[] = {
      {"an endless recursion",
       "mod.description('deep')\n\nlocal function down(n)\n  return down(n + 1) + 1\nend\ndown(1)\n",
       "mod test: main.lua:4: stack overflow (calls nested more than 10000 deep took all of the mod's 32 MiB)"},
      {"a recursive gsub callback",
       "mod.description('gsub')\n\nlocal f\nf = function(s)\n  -- each level through gsub\n  return (s:gsub('.', f))\n"
       "end\nf('abc')\n",
       "mod test: main.lua:6: C stack overflow"},
  };
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.what);
    const load_result result = load_main(c.main);
    EXPECT_FALSE(result.mod);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST(ModRuntime, GrowingAllocationsOverAFrameStopTheModAndAHeapOver32MiBIsLuasMemoryError) {
  // 100 KB a concatenation, collected as it goes: 16 x 2000000 bytes pass after some 320 of them, while the
  // instructions stay far below the budget.
  load_result result = load_main(
      keeper_main("local base = string.rep('x', 100000) for i = 1, 1000 do local s = base .. i end talk:say('never')"));
  ASSERT_TRUE(result.mod) << result.message;
  kestrin_mod *mod = result.mod.get();
  ASSERT_EQ(start(mod), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(frame(mod, key_a), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(mod->error).rfind(allocation_message, 0), 0u) << mod->error;
  EXPECT_TRUE(mod->stopped);

  // The load's budget is larger than 32 MiB of allocations: there the heap's ceiling is met first.
  const load_result heap =
      load_main("local s, t = string.rep('x', 1000), {} for i = 1, 64 do t[i] = string.rep(s, 1000) .. i end");
  EXPECT_FALSE(heap.mod);
  EXPECT_NE(heap.message.find("not enough memory"), std::string::npos) << heap.message;
}

TEST(ModRuntime, AConversationThatReturnsOnItsFirstResumeEndsThatFrame) {
  load_result result = start_keeper("local x = 1");
  ASSERT_TRUE(result.mod);
  kestrin_mod *mod = result.mod.get();
  EXPECT_NE(mod->thread, nullptr);
  EXPECT_EQ(frame(mod, key_a), 0);
  EXPECT_EQ(mod->thread, nullptr);
  EXPECT_EQ(mod->thread_ref, LUA_NOREF);
  EXPECT_EQ(frame(mod, 0), 0);
  EXPECT_FALSE(mod->stopped);
  EXPECT_EQ(mod->errors, 0u);
  mod_lua_close(mod);
  EXPECT_EQ(mod->heap, 0u);  // every block of the state given back
}

TEST(ModRuntime, AnErrorInAConversationStopsTheModWithItsTracebackCutAt511Bytes) {
  load_result result = load_main(
      keeper_main("talk:say('Hello')\n"
                  "local function down(n) if n == 0 then error('boom ' .. string.rep('y', 300)) end down(n - 1) end\n"
                  "down(40)"));
  ASSERT_TRUE(result.mod) << result.message;
  kestrin_mod *mod = result.mod.get();
  ASSERT_EQ(start(mod), 0);
  EXPECT_EQ(frame(mod, key_a), 1);
  testing::internal::CaptureStderr();
  // Two presses of A: the page shows whole, then ends; the error follows in the same frame.
  EXPECT_EQ(frame(mod, 0), 1);
  EXPECT_EQ(frame(mod, key_a), 1);
  EXPECT_EQ(frame(mod, 0), 1);
  EXPECT_EQ(frame(mod, key_a), 0);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(mod->error).rfind("main.lua:4: boom yyy", 0), 0u) << mod->error;
  EXPECT_NE(std::string(mod->error).find("stack traceback:"), std::string::npos);
  EXPECT_EQ(std::strlen(mod->error), 511u);
  EXPECT_EQ(printed, "kestrin: mod test stopped: " + std::string(mod->error) + "\n");
  EXPECT_EQ(mod->errors, 1u);
  EXPECT_TRUE(mod->stopped);
  EXPECT_EQ(mod->stop_bar_frames, 240);
  EXPECT_EQ(mod->thread, nullptr);
  // Stopped: no conversation starts again, no frame runs Lua.
  EXPECT_EQ(start(mod), -1);
  EXPECT_EQ(frame(mod, key_a), 0);
  EXPECT_EQ(mod->errors, 1u);
}

// The input a conversation's thread is resumed with, seen by a thread of the test's own that keeps it.
TEST(ModRuntime, TheFirstFrameSeesNoNewPressOfTheKeyThatStartedIt) {
  load_result result = load_main(keeper_main(""));
  ASSERT_TRUE(result.mod) << result.message;
  kestrin_mod *mod = result.mod.get();
  lua_State *L = mod->lua;
  lua_State *thread = lua_newthread(L);
  mod->thread_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  mod->thread = thread;
  ASSERT_EQ(luaL_loadstring(thread,
                            "local seen, input = {}, ... "
                            "while true do "
                            "  local s = '' "
                            "  for _, k in ipairs({'right','left','up','down','a','b','select','start'}) do "
                            "    s = s .. (input.held[k] and 'h' or '-') .. (input.pressed[k] and 'p' or '-') "
                            "      .. (input.released[k] and 'r' or '-') .. ' ' "
                            "  end "
                            "  seen[#seen + 1] = s "
                            "  kept = table.concat(seen, '|') "
                            "  input = coroutine.yield() "
                            "end"),
            LUA_OK);
  mod->previous_keys = key_a;  // the keys of the frame the conversation started on
  EXPECT_EQ(frame(mod, key_a), 1);
  EXPECT_EQ(frame(mod, key_b), 1);
  lua_getglobal(L, "kept");
  EXPECT_STREQ(lua_tostring(L, -1),
               "--- --- --- --- h-- --- --- --- |"
               "--- --- --- --- --r hp- --- --- ");
  lua_pop(L, 1);
}

TEST(ModRuntime, DescriptionAndSpriteSizesAtTheirBounds) {
  const std::string hundred(100, 'd');
  load_result taken = load_main("mod.description('" + hundred + "')");
  ASSERT_TRUE(taken.mod) << taken.message;
  EXPECT_EQ(std::string(taken.mod->description), hundred);
  EXPECT_EQ(load_main("mod.description('" + hundred + "d')").message,
            "mod test: main.lua:1: mod.description: one line of 100 bytes at most");
  EXPECT_EQ(load_main("mod.description('two\\nlines')").message,
            "mod test: main.lua:1: mod.description: one line of 100 bytes at most");

  const std::string full =
      "mod.sprite('full', { palette = { x = '#102030' }, pixels = string.rep(string.rep('x', "
      "160) .. '\\n', 144) })";
  load_result sprite = load_main(full);
  ASSERT_TRUE(sprite.mod) << sprite.message;
  ASSERT_EQ(sprite.mod->sprite_count, 1u);
  EXPECT_EQ(sprite.mod->sprites[0].width, 160);
  EXPECT_EQ(sprite.mod->sprites[0].height, 144);
  EXPECT_EQ(sprite.mod->sprites[0].pixels[160 * 144 - 1], 0xFF102030u);
  EXPECT_EQ(load_main("mod.sprite('wide', { palette = {}, pixels = string.rep('.', 161) })").message,
            "mod test: main.lua:1: mod.sprite: wide: 161x1 pixels do not fit the screen");
}

struct message_case {
  const char *main;
  const char *message;
};

TEST(ModRuntime, EachPrimitiveRefusesWithItsMessageAtTheModsLine) {
  const std::string long_name(64, 'n');
  const std::string house = "mod.house('h', { ages = { room = '0/10', col = 1, row = 1 } })\n";
  const message_case cases[] = {
      {"mod.description('a')\nmod.description('b')", "main.lua:2: mod.description: a mod has one description"},
      {"for i = 1, 5 do mod.house('h' .. i, { ages = { room = '0/10', col = 1, row = 1 } }) end",
       "main.lua:1: mod.house: a mod has 4 houses at most"},
      {"mod.house('h', { ages = { room = '0/10', col = 8, row = 1 } })",
       "main.lua:1: mod.house: h: the facade is three by three metatiles, with its door's front inside the room "
       "(col 0 to 7, row 0 to 4)"},
      {"for i = 1, 9 do mod.npc('n' .. i, { existing = { ages = '3/f8' } }, print) end",
       "main.lua:1: mod.npc: a mod has 8 NPCs at most"},
      {"mod.npc('n', { existing = { ages = '8/0a' } }, print)", "main.lua:1: mod.npc: n: no room 8/0a"},
      {"for i = 1, 65 do mod.sprite('s' .. i, { palette = {}, pixels = '.' }) end",
       "main.lua:1: mod.sprite: a mod has 64 sprites at most"},
      {"mod.sprite('s', { palette = {}, pixels = '.' })\nmod.sprite('s', { palette = {}, pixels = '.' })",
       "main.lua:2: mod.sprite: s is declared twice"},
      {"mod.sprite('s', { palette = { x = 'red' }, pixels = '.x' })",
       "main.lua:1: mod.sprite: s: the palette gives no colour \"#rrggbb\" to 'x'"},
      {"require('absent')", "main.lua:1: the mod has no file absent.lua"},
      {"local s = string.rep('a', 1000000000)",
       "main.lua:1: the mod asked for more work than its load allows (50000000 instructions)"},
  };
  for (const message_case &c : cases) {
    EXPECT_EQ(load_main(c.main).message, "mod test: " + std::string(c.message)) << c.main;
  }
  // Names over 63 bytes are refused where they are declared, not cut.
  const std::string names[] = {
      "mod.house('" + long_name + "', { ages = { room = '0/10', col = 1, row = 1 } })",
      house + "mod.npc('" + long_name + "', { house = 'h' }, print)",
      "mod.sprite('" + long_name + "', { palette = {}, pixels = '.' })",
  };
  const char *interfaces[] = {"mod.house", "mod.npc", "mod.sprite"};
  for (int i = 0; i < 3; ++i) {
    const int line = i == 1 ? 2 : 1;
    EXPECT_EQ(load_main(names[i]).message,
              "mod test: main.lua:" + std::to_string(line) + ": " + interfaces[i] + ": a name is at most 63 bytes");
  }
  EXPECT_TRUE(
      load_main("mod.house('" + long_name.substr(1) + "', { ages = { room = '0/10', col = 1, row = 1 } })").mod);
}

TEST(ModRuntime, AllocatorGrantsEveryShrinkAndNoGrowthOnceTheBudgetRanOut) {
  load_result result = load_main("");
  ASSERT_TRUE(result.mod) << result.message;
  kestrin_mod *mod = result.mod.get();
  void *user = nullptr;
  const lua_Alloc allocate = lua_getallocf(mod->lua, &user);
  const uint64_t heap = mod->heap;

  // A heap above the ceiling after a fault report: a shrink is still granted.
  void *block = allocate(user, nullptr, LUA_TSTRING, 64);
  ASSERT_NE(block, nullptr);
  mod->heap = 33554432 + 1000;
  block = allocate(user, block, 64, 32);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(allocate(user, block, 32, 48), nullptr);  // a growth is not
  EXPECT_EQ(mod->heap, 33554432u + 1000 - 32);
  mod->heap = heap + 32;

  // Charging with the over-budget mark set: no growth, however small and whatever the budget says now.
  mod->charging = 1;
  mod->over_budget = 1;
  mod->budget = 1000;
  EXPECT_EQ(allocate(user, nullptr, LUA_TTABLE, 16), nullptr);
  EXPECT_EQ(allocate(user, block, 32, 40), nullptr);
  mod->over_budget = 0;
  block = allocate(user, block, 32, 40);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mod->budget, 1000);  // 8 bytes cost nothing at one unit per 16
  // A growth that takes the budget below zero sets the mark and is refused.
  mod->budget = 1;
  EXPECT_EQ(allocate(user, block, 40, 40 + 64), nullptr);
  EXPECT_EQ(mod->over_budget, 1);
  mod->charging = 0;
  mod->over_budget = 0;

  // While a fault is reported the ceiling is 33 MiB and nothing is charged, even with charging on.
  mod->fault_report = 1;
  mod->charging = 1;
  mod->budget = 0;
  mod->heap = 33554432 + 1000;
  void *report = allocate(user, nullptr, LUA_TSTRING, 4096);
  EXPECT_NE(report, nullptr);
  EXPECT_EQ(mod->budget, 0);
  mod->heap = 34603008 - 100;
  EXPECT_EQ(allocate(user, nullptr, LUA_TSTRING, 4096), nullptr);
  mod->fault_report = 0;
  mod->charging = 0;
  mod->heap = heap + 40 + 4096;
  allocate(user, report, 4096, 0);
  allocate(user, block, 40, 0);
  EXPECT_EQ(mod->heap, heap);
}

TEST(ModRuntime, ModStorageIsTheTableTheHostKeeps) {
  load_result result = load_main("mod.storage.visits = 3");
  ASSERT_TRUE(result.mod) << result.message;
  lua_State *L = result.mod->lua;
  ASSERT_EQ(lua_rawgeti(L, LUA_REGISTRYINDEX, result.mod->storage_ref), LUA_TTABLE);
  lua_getfield(L, -1, "visits");
  EXPECT_EQ(lua_tointeger(L, -1), 3);
  lua_settop(L, 0);
}

// The seam's kept state: a mod that writes into what the whole state shares (the strings' metatable, the string
// functions, its globals) leaves nothing of it to the loads after it, a refused load leaves the state usable, and
// a load in the kept state skips compiling the prelude (far fewer allocations) to the same mod as a fresh state.
TEST(ModRuntime, AKeptStateGivesEachLoadAnUntouchedSandboxWithoutCompilingThePrelude) {
  const std::string observe =
      "local meta = getmetatable('')\n"
      "mod.description(tostring(meta.marker) .. ' ' .. tostring(string.marker) .. ' ' .. tostring(marker) .. ' ' ..\n"
      "  tostring(meta.__call ~= nil))\n";
  const std::string touch =
      "getmetatable('').marker = 1 getmetatable('').__call = print string.marker = 2 marker = 3\n";
  const int replaced = kestrin_mod_seam_keep_states(1);
  kestrin_mod_seam_fail_allocation(0);
  load_result first = load_main(touch + observe);
  const uint64_t fresh_allocations = kestrin_mod_seam_fail_allocation(0);
  ASSERT_TRUE(first.mod) << first.message;
  EXPECT_STREQ(first.mod->description, "1 2 3 true");
  first.mod.reset();
  EXPECT_EQ(load_main("error('no')").message, "mod test: main.lua:1: no");
  load_result kept = load_main(observe);
  const uint64_t kept_allocations = kestrin_mod_seam_fail_allocation(0);
  kestrin_mod_seam_keep_states(replaced);
  ASSERT_TRUE(kept.mod) << kept.message;
  EXPECT_STREQ(kept.mod->description, "nil nil nil false");
  EXPECT_LT(kept_allocations, fresh_allocations / 2);
  load_result fresh = load_main(observe);
  ASSERT_TRUE(fresh.mod) << fresh.message;
  EXPECT_STREQ(fresh.mod->description, kept.mod->description);
  EXPECT_STREQ(fresh.mod->identity, kept.mod->identity);
}

TEST(ModLoad, NamesAndFileRules) {
  EXPECT_EQ(load_files({{"main.lua", ""}}, 1, nullptr, "My-Mod").message,
            "a mod's directory is named with a-z, 0-9, - and _ (My-Mod)");
  EXPECT_TRUE(load_files({{"main.lua", ""}}, 1, nullptr, "my_mod-2").mod);
  file_list many = {{"main.lua", ""}};
  for (int i = 0; i < 32; ++i) many.push_back({"m" + std::to_string(i) + ".lua", ""});
  EXPECT_EQ(load_files(many).message, "mod test: a mod has at most 32 files");
  many.pop_back();
  EXPECT_TRUE(load_files(many).mod);
  EXPECT_EQ(load_files({{"util.lua", ""}}).message, "mod test has no main.lua");
  EXPECT_EQ(load_files({{"main.lua", ""}, {"notes.txt", ""}}).message,
            "mod test: notes.txt is not a Lua file of a name under 64 characters and a size under 1 MiB");
}

TEST(ModLoad, IdentityIsTheSha1OfNamesAndTextsTheSameForCrLf) {
  const std::string text = "-- hello\nmod.description('hi')\n";
  load_result lf = load_files({{"main.lua", text}, {"a.lua", "return 1\n"}});
  ASSERT_TRUE(lf.mod) << lf.message;
  std::string bytes = std::string("a.lua") + '\0' + "return 1\n" + '\0' + "main.lua" + '\0' + text + '\0';
  char digits[41];
  kestrin_sha1_hex(bytes.data(), bytes.size(), digits);
  EXPECT_EQ(std::string(lf.mod->identity), std::string("test@") + digits);
  EXPECT_STREQ(lf.mod->files[0].name, "a.lua");

  load_result crlf = load_files({{"main.lua", "-- hello\r\nmod.description('hi')\r\n"}, {"a.lua", "return 1\r\n"}});
  ASSERT_TRUE(crlf.mod) << crlf.message;
  EXPECT_STREQ(crlf.mod->identity, lf.mod->identity);
  load_result other = load_files({{"main.lua", text}, {"a.lua", "return 1\n"}}, 1, nullptr, "other");
  ASSERT_TRUE(other.mod);
  EXPECT_STREQ(other.mod->identity + 6, lf.mod->identity + 5);  // the same files...
  EXPECT_STRNE(other.mod->identity, lf.mod->identity);          // ...under another name
}

}  // namespace mod_runtime_test
