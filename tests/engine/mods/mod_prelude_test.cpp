/*
 * Runs small Lua mods written as strings and checks what they print, which message refuses them
 * and what reaches the host's structures. The load tests compare whole messages, file and line
 * included, because a refused load leaves no mod to inspect. The conversation tests start a
 * keeper, then step it with one set of keys a frame: 1 means the conversation goes on, 0 that it
 * has ended, normally or by an error. They read pixels of the text box, drawn with a font whose
 * glyphs fill their 8-pixel cells, so the edges of a text give its length.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "engine/mods/mod.h"
#include "engine/mods/mod_lua.h"
#include "tests/engine/mods/mod_fixture.h"

namespace mod_prelude_test {

using namespace mod_fixture;
using message_case_list = std::vector<std::pair<std::string, std::string>>;

// What main.lua printed, as the lines "mod test: ..." without their prefix, joined by "|".
std::string printed_by(const std::string &main) {
  const load_result result = load_main(main);
  // Not fatal: a refused load is reported here with its message, and whatever was printed before
  // the refusal is still returned for the caller's comparison.
  EXPECT_TRUE(result.mod) << result.message;
  std::string lines;
  size_t at = 0;
  while (at < result.printed.size()) {
    const size_t end = result.printed.find('\n', at);
    std::string line = result.printed.substr(at, end - at);
    // The prefix is 10 bytes, hence substr(10); a line without it is dropped. An empty first line
    // leaves the result empty, so no "|" marks it.
    if (line.rfind("mod test: ", 0) == 0) lines += (lines.empty() ? "" : "|") + line.substr(10);
    // A last line without a line feed must end the loop here: npos + 1 would wrap to 0 and start
    // the scan again.
    at = end == std::string::npos ? result.printed.size() : end + 1;
  }
  return lines;
}

TEST(ModPrelude, PairsAndNextVisitKeysInOneFixedOrder) {
  // The keys are written out of order on purpose. Numbers come first, then strings, then false
  // before true, and the walk by next must agree with the one by pairs.
  const std::string order =
      "local t = { [2] = 'b', x = 'c', [1] = 'a', [true] = 1, [false] = 0 } "
      "local s = {} for k in pairs(t) do s[#s + 1] = tostring(k) end print(table.concat(s, ',')) "
      "local n, k = {}, next(t) while k ~= nil do n[#n + 1] = tostring(k) k = next(t, k) end "
      "print(table.concat(n, ','))";
  EXPECT_EQ(printed_by(order), "1,2,x,false,true|1,2,x,false,true");
  EXPECT_EQ(load_main("local t = { a = 1, [{}] = 2 }\nfor k in pairs(t) do end").message,
            "mod test: main.lua:2: pairs: a table keyed by a table has no fixed order; key it by numbers or strings");
}

TEST(ModPrelude, ValuesShowNoAddresses) {
  // The last value calls format as a method of a string, a path through the strings' metatable
  // rather than the global string table.
  EXPECT_EQ(printed_by("print(tostring({}), tostring(print), string.format('%s', {}), ('%d'):format(3))"),
            "table\tfunction\ttable\t3");
  EXPECT_EQ(printed_by("print(tostring(setmetatable({}, { __tostring = function() return 'me' end })))"), "me");
  // In Lua's format "%%p" is an escaped percent sign followed by a p and shows no address, yet it
  // is refused with the same message as "%p".
  for (const char *format : {"%p", "%%p"}) {
    EXPECT_EQ(load_main(std::string("local s = string.format('") + format + "', {})").message,
              "mod test: main.lua:1: string.format: %p shows an address, which is not the same from run to run");
  }
}

TEST(ModPrelude, TheSandboxHoldsOnlyItsOwnNames) {
  // Sixteen names, sixteen nils. Without pcall, xpcall and coroutine a mod lacks standard Lua's
  // own ways to catch an error and carry on. The string and math tables themselves must exist, or
  // reading a field of them would raise instead of giving nil.
  EXPECT_EQ(printed_by("print(load, dofile, loadfile, pcall, xpcall, rawset, collectgarbage, coroutine, io, os, "
                       "debug, package, _G, string.dump, math.random, math.randomseed)"),
            "nil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil");
  EXPECT_EQ(printed_by("print(type(assert), type(string.rep), ('ab'):rep(2), math.max(1, 2), utf8.len('é'))"),
            "function\tfunction\tabab\t2\t1");
}

TEST(ModPrelude, RepeatingOneCharacterThreeTimesChargesThreeUnits) {
  load_result result = load_main("");
  ASSERT_TRUE(result.mod) << result.message;
  kestrin_mod *mod = result.mod.get();
  lua_State *L = mod->lua;
  lua_sethook(L, nullptr, 0, 0);  // no instructions counted: the charge alone moves the budget
  lua_pushstring(L, "");
  // All strings share one metatable, so any string leads to the rep that a mod's ('a'):rep(3)
  // would call. The C API reads the real metatable, whatever a mod is shown.
  ASSERT_TRUE(lua_getmetatable(L, -1));
  lua_getfield(L, -1, "__index");
  lua_getfield(L, -1, "rep");
  lua_pushstring(L, "a");
  lua_pushinteger(L, 3);
  // Set after the lookups and just before the call, so that the difference is the call's own: 100
  // - 1 byte x 3 = 97.
  mod->budget = 100;
  ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_STREQ(lua_tostring(L, -1), "aaa");
  EXPECT_EQ(mod->budget, 97);
  lua_settop(L, 0);
}

TEST(ModPrelude, MetatableGuardRefusesFinalizersAndWeakTables) {
  const std::string why = "__gc and __mode are not allowed in a mod (the collector's timing is not a mod's to rely on)";
  EXPECT_EQ(load_main("setmetatable({}, { __gc = print })").message, "mod test: main.lua:1: setmetatable: " + why);
  EXPECT_EQ(load_main("local m = {}\nsetmetatable({}, m)\nm.__index = m\nm.__mode = 'k'").message,
            "mod test: main.lua:4: " + why);
  // Inheritance: a metatable whose metatable is guarded is guarded through it.
  EXPECT_EQ(load_main("local Base = {} Base.__index = Base\n"
                      "local Derived = setmetatable({}, Base) Derived.__index = Derived\n"
                      "local object = setmetatable({}, Derived)\n"
                      "Derived.__gc = print")
                .message,
            "mod test: main.lua:4: " + why);
  // In standard Lua nil would mean that there is no metatable; false admits that there is one
  // without handing it over.
  EXPECT_EQ(printed_by("local m = {} setmetatable({}, m) print(getmetatable(m), getmetatable(mod))"), "false\tfalse");
  EXPECT_EQ(load_main("setmetatable({}, 3)").message, "mod test: main.lua:1: setmetatable: a metatable is a table");
}

TEST(ModPrelude, RequireLoadsAFileOfTheModOnce) {
  const file_list files = {
      {"main.lua", "print(require('empty'), require('value'), require('value'))"},
      {"empty.lua", "local x = 1"},
      {"value.lua", "print('loading value') return 7"},
  };
  const load_result result = load_files(files);
  ASSERT_TRUE(result.mod) << result.message;
  // The module's line comes first and once, since both calls of require run before the outer
  // print. A file that returns nothing gives true.
  EXPECT_EQ(result.printed, "mod test: loading value\nmod test: true\t7\t7\n");
  EXPECT_EQ(load_main("require('a.b')").message,
            "mod test: main.lua:1: require: a module is a file of the mod, named with letters, digits and _ (got a.b)");
  // The digit would do in a name, but the argument is a number and not a string.
  EXPECT_EQ(load_main("require(5)").message,
            "mod test: main.lua:1: require: a module is a file of the mod, named with letters, digits and _ (got 5)");
  EXPECT_EQ(load_files({{"main.lua", "require('loop')"}, {"loop.lua", "\nrequire('loop')"}}).message,
            "mod test: loop.lua:2: require: loop requires itself");
}

TEST(ModPrelude, InterfaceChecksNameTheModsFileAndLine) {
  // Cases of several lines rely on the earlier ones being accepted. A house with an empty table
  // passes and its name counts as declared, which lets the second declaration, or the second
  // keeper, be what is refused.
  const message_case_list cases = {
      {"mod.description(3)", "main.lua:1: mod.description: give the mod's description, a string"},
      {"mod.house('')", "main.lua:1: mod.house: the first argument is the house's name"},
      {"mod.house('h', 3)",
       "main.lua:1: mod.house: h: give { ages = { room = \"0/RR\", col = C, row = R } } (or seasons = ...)"},
      {"mod.house('h', { ages = { room = '1/10', col = 1, row = 1 } })",
       "main.lua:1: mod.house: h: a house stands in an overworld room, written 0/RR in hexadecimal"},
      {"mod.house('h', { seasons = {} })\nmod.house('h', {})", "main.lua:2: mod.house: h is declared twice"},
      {"mod.npc('n', {}, print)",
       "main.lua:1: mod.npc: n: give { house = \"name\" } or { existing = { ages = \"G/RR\", seasons = \"G/RR\" } }"},
      {"mod.npc('n', { house = 'h' }, 3)",
       "main.lua:1: mod.npc: n: the third argument is its conversation, a function"},
      {"mod.npc('n', { house = 'h' }, print)", "main.lua:1: mod.npc: n: no house h (mod.house declares it first)"},
      {"mod.house('h', {})\nmod.npc('a', { house = 'h' }, print)\nmod.npc('b', { house = 'h' }, print)",
       "main.lua:3: mod.npc: b: the house h has a keeper already, a"},
      {"mod.npc('n', { existing = { ages = '3f8' } }, print)",
       "main.lua:1: mod.npc: n: a room is written G/RR in hexadecimal, as 3/f8"},
      {"mod.sprite('s', {})", "main.lua:1: mod.sprite: give a name and { palette = { ... }, pixels = [[ ... ]] }"},
      {"mod.sprite('s', { palette = {}, pixels = '\\n  \\n' })", "main.lua:1: mod.sprite: s has no pixels"},
      {"mod.sprite('s', { palette = {}, pixels = [[\n  ...\n  ..\n]] })",
       "main.lua:1: mod.sprite: s: row 2 is 2 pixels wide, the first 3"},
      {"mod.storage = {}", "main.lua:1: mod.storage: keep this table and change what it holds"},
  };
  for (const auto &[main, message] : cases) {
    EXPECT_EQ(load_main(main).message, "mod test: " + message) << main;
  }
  // Writing into the storage table and adding a field to mod are both accepted; the last case
  // above refuses replacing the table.
  load_result kept = load_main("mod.storage.visits = 1 mod.note = 2");
  EXPECT_TRUE(kept.mod) << kept.message;
}

TEST(ModPrelude, SpritesAreRowsOfPaletteKeysBetweenLineFeeds) {
  // Lua drops the line feed right after [[, and the spaces around a row are trimmed, so "   .r.  "
  // counts as 3 pixels and not 8.
  load_result result = load_main(
      "local s = mod.sprite('arrow', { palette = { r = '#FF0000', g = '#00ff00' }, pixels = [[\n"
      "   .r.  \n"
      "   rgr\n"
      "]] })\n"
      "print(s.width, s.height)");
  ASSERT_TRUE(result.mod) << result.message;
  EXPECT_EQ(result.printed, "mod test: 3\t2\n");
  const kestrin_mod_sprite &sprite = result.mod->sprites[0];
  // Row by row without padding, as 0xAARRGGBB: a dot is 0, fully transparent, and a colour gets
  // alpha FF. Index 4 is row 1, column 1, the green g.
  const uint32_t expected[] = {0, 0xFFFF0000, 0, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sprite.pixels[i], expected[i]) << i;
}

TEST(ModPrelude, AHouseForTheOtherGameReachesTheHostNeitherWithItsKeeper) {
  // One source serves both loads. With game 1 the house has no entry, and its keeper is dropped
  // quietly instead of being refused for naming an unknown house.
  const std::string main =
      "mod.house('shop', { seasons = { room = '0/48', col = 2, row = 1 } })\n"
      "mod.npc('keeper', { house = 'shop' }, function(talk) talk:say('hi') end)";
  load_result ages = load_main(main, 1);
  ASSERT_TRUE(ages.mod) << ages.message;
  EXPECT_EQ(ages.mod->house_count, 0u);
  EXPECT_EQ(ages.mod->npc_count, 0u);
  // With no keeper to talk to, start answers -1; that is not a fault, so the mod stays unstopped.
  EXPECT_EQ(start(ages.mod.get()), -1);
  EXPECT_FALSE(ages.mod->stopped);

  load_result seasons = load_main(main, 2);
  ASSERT_TRUE(seasons.mod) << seasons.message;
  ASSERT_EQ(seasons.mod->house_count, 1u);
  EXPECT_EQ(seasons.mod->houses[0].room, 0x48);
  EXPECT_EQ(seasons.mod->houses[0].interior_group, 3);
  ASSERT_EQ(seasons.mod->npc_count, 1u);
  EXPECT_EQ(seasons.mod->npcs[0].house, 0);
  EXPECT_EQ(start(seasons.mod.get()), 0);
}

// The text box's rows: ink of the solid font at y 104..119 (first line) and 120..135 (second line).
constexpr uint32_t ink = 0xFFF8F8F8;
constexpr uint32_t inside = 0xFF101010;

TEST(ModPrelude, AskShowsTheOptionsOnTheSecondLineAndBAnswersTheLast) {
  const std::vector<uint8_t> rom = solid_font_rom();
  load_result result = start_keeper("print(talk:ask('Well?', { 'Yes', 'No' }))", &rom);
  ASSERT_TRUE(result.mod);
  kestrin_mod *mod = result.mod.get();
  // The A held on the opening frame does not count as an answer: the question is shown and the
  // conversation goes on.
  EXPECT_EQ(frame(mod, key_a), 1);
  EXPECT_EQ(pixel(mod, 4, 100), ink);  // the frame
  EXPECT_EQ(pixel(mod, 5, 101), inside);
  EXPECT_EQ(pixel(mod, 12, 104), ink);  // the question, whole at once
  EXPECT_EQ(pixel(mod, 51, 110), ink);
  EXPECT_EQ(pixel(mod, 52, 110), inside);
  // A row inside the second line. Its cells from x = 12 are ">" (12..19), Yes (20..43), a blank
  // (44..51), the cursor's place before No (52..59) and No (60..75).
  const int y = 125;
  EXPECT_EQ(pixel(mod, 11, y), inside);
  EXPECT_EQ(pixel(mod, 12, y), ink);  // ">" before Yes
  EXPECT_EQ(pixel(mod, 20, y), ink);  // Yes: 20..43
  EXPECT_EQ(pixel(mod, 43, y), ink);
  EXPECT_EQ(pixel(mod, 44, y), inside);
  EXPECT_EQ(pixel(mod, 59, y), inside);
  EXPECT_EQ(pixel(mod, 60, y), ink);  // No: 60..75
  EXPECT_EQ(pixel(mod, 75, y), ink);
  EXPECT_EQ(pixel(mod, 76, y), inside);
  // Right moves the cursor to No; B answers No.
  EXPECT_EQ(frame(mod, key_right), 1);
  EXPECT_EQ(pixel(mod, 12, y), inside);
  EXPECT_EQ(pixel(mod, 52, y), ink);
  testing::internal::CaptureStderr();
  EXPECT_EQ(frame(mod, key_b), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mod test: No\n");

  // Both options are short enough alone; it is their sum on one line that is refused, when
  // talk:ask runs and not at load.
  load_result wide = start_keeper("talk:ask('Pick', { 'Yesterday', 'Tomorrow' })", &rom);
  ASSERT_TRUE(wide.mod);
  testing::internal::CaptureStderr();
  EXPECT_EQ(frame(wide.mod.get(), key_a), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(wide.mod->overlay_drawn, 0);
  // rfind(text, 0) == 0 tests for a beginning, which leaves the rest of the traceback free to
  // change.
  EXPECT_EQ(std::string(wide.mod->error)
                .rfind("main.lua:3: talk:ask: the options take 19 characters with their spaces, a line of the box "
                       "holds 16\nstack traceback:",
                       0),
            0u)
      << wide.mod->error;
}

TEST(ModPrelude, SayOfThreeLinesShowsTwoPagesOneCharacterAFrame) {
  const std::vector<uint8_t> rom = solid_font_rom();
  // The doubled backslash leaves \n for Lua to turn into line feeds. The text is three lines and
  // the box holds two, so "three" goes to a page of its own.
  load_result result = start_keeper("talk:say('one\\ntwo\\nthree') print('done')", &rom);
  ASSERT_TRUE(result.mod);
  kestrin_mod *mod = result.mod.get();
  EXPECT_EQ(frame(mod, key_a), 1);  // the box, nothing revealed
  EXPECT_EQ(pixel(mod, 12, 110), inside);
  EXPECT_EQ(frame(mod, 0), 1);  // one character
  EXPECT_EQ(pixel(mod, 19, 110), ink);
  EXPECT_EQ(pixel(mod, 20, 110), inside);
  EXPECT_EQ(frame(mod, key_a), 1);  // everything: "one" and "two"
  EXPECT_EQ(pixel(mod, 35, 110), ink);
  EXPECT_EQ(pixel(mod, 35, 125), ink);
  // A frame without keys releases A; held on, it would not be a new press and the page would not
  // turn.
  EXPECT_EQ(frame(mod, 0), 1);
  EXPECT_EQ(frame(mod, key_a), 1);  // the second page: "three" alone, not yet revealed
  EXPECT_EQ(pixel(mod, 12, 110), inside);
  EXPECT_EQ(frame(mod, 0), 1);
  EXPECT_EQ(frame(mod, key_a), 1);
  // "three" is 5 cells of 8 pixels from x = 12, so its last pixel is 51 and 52 is background.
  EXPECT_EQ(pixel(mod, 12 + 5 * 8 - 1, 110), ink);
  EXPECT_EQ(pixel(mod, 12 + 5 * 8, 110), inside);
  // The second line is blank again: nothing of "two" is left from the first page.
  EXPECT_EQ(pixel(mod, 12, 125), inside);
  EXPECT_EQ(frame(mod, 0), 1);
  testing::internal::CaptureStderr();
  // Closing the last page resumes the script in the same frame, so print runs and the conversation
  // ends before frame returns.
  EXPECT_EQ(frame(mod, key_a), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mod test: done\n");
}

}  // namespace mod_prelude_test
