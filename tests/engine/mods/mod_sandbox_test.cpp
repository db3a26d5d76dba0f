// Hostile mods: each escape tried by a mod beside a well-behaved one on a fake core's attached guest. The hostile
// mod is stopped in that frame with its sentence (or its load refused with it); the game's next frames get
// their keys and pictures as without it, and the other mod's conversation still answers.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>
#include <cstring>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "engine/mods/mod.h"
#include "engine/mods/mod_lua.h"
#include "guest/guest.h"
#include "support/fake_guest.h"
#include "tests/engine/mods/mod_fixture.h"
#include "tests/engine/mods/mod_library_cases.h"

namespace mod_sandbox_test {

using namespace mod_fixture;
using kestrin::test::FakeGuest;

constexpr const char *instructions_sentence = "the mod ran more Lua instructions than a frame allows (2000000)";
constexpr const char *work_sentence = "the mod asked for more work than a frame allows (2000000 instructions)";
constexpr const char *allocation_sentence = "the mod did more work than a frame allows (its allocations counted)";
// The time bound's sentence, before and after its figure (the bound measured in the mod's state).
constexpr const char *backstop_sentence = "the mod's frames take longer than its budget's work takes here (over ";
constexpr const char *backstop_sentence_end = " ms of processor time a frame), holding the game below its pace";
// The load's refusals name the load's budget.
constexpr const char *load_instructions_sentence = "the mod ran more Lua instructions than its load allows (50000000)";
constexpr const char *load_work_sentence = "the mod asked for more work than its load allows (50000000 instructions)";
constexpr const char *load_allocation_sentence = "the mod did more work than its load allows (its allocations counted)";
constexpr const char *load_backstop_sentence =
    "the mod's load takes longer than its budget's work (50000000) takes here (over ";
constexpr const char *load_backstop_sentence_end = " ms of processor time)";
constexpr const char *guard_sentence =
    "__gc and __mode are not allowed in a mod (the collector's timing is not a mod's to rely on)";
constexpr const char *address_sentence = "string.format: %p shows an address, which is not the same from run to run";
constexpr uint32_t stop_bar_colour = 0xFF681818;
constexpr uint32_t picture_colour = 0xFF336699;

// The well-behaved mod: the keeper of a house whose interior is room 2/49 asks and prints the answer.
const char *const good_main =
    "mod.house('barn', { ages = { room = '0/49', col = 2, row = 1 } })\n"
    "mod.npc('keeper', { house = 'barn' }, function(talk)\n"
    "  local answer = talk:ask('Buy?', { 'Yes', 'No' })\n"
    "  print('answer ' .. answer .. ' ' .. ('x'):rep(3))\n"
    "end)\n";

struct mod_source_list {
  std::vector<kestrin_mod_source> sources;
  explicit mod_source_list(const file_list &files) {
    for (const auto &[name, text] : files) sources.push_back({name.c_str(), text.data(), text.size()});
  }
};

// The game in play on a fake core: in the hostile keeper's room (2/48), Link at its counter facing up. The
// processor-time backstop waits a minute unless a test fires it: a sanitized build may take longer than 250 ms
// to spend a budget.
class Beside {
 public:
  Beside() {
    replaced_backstop = kestrin_mod_seam_backstop_us(60000000);
    kestrin::test::synthetic_add_aids(g.game);
    const kestrin_guest_table_set &t = g.game.tables;
    put(t.game_state, 2);
    put(t.play_state, kestrin::test::synthetic_play_value);
    put(t.global_flags, 1);
    put(t.text_state, 0);
    room(0x48);
    uint8_t *link = g.object(0, 0);
    link[0] = 1;
    link[8] = 0;
    link[11] = 70;
    link[13] = 80;
  }
  ~Beside() {
    testing::internal::CaptureStderr();
    evil.reset();
    good.reset();
    printed += testing::internal::GetCapturedStderr();
    kestrin_mod_seam_backstop_us(replaced_backstop);
  }

  void put(uint32_t address, uint8_t value) {
    uint8_t *p = kestrin_guest_ptr(g.guest, address, 1);
    ASSERT_NE(p, nullptr);
    *p = value;
  }
  void room(uint8_t number) {
    put(g.game.tables.active_group, 2);
    put(g.game.tables.active_room, number);
  }

  // Loads both mods; answers the hostile one's refusal, "" when it loaded.
  std::string load(const file_list &evil_files) {
    char message[512] = "";
    testing::internal::CaptureStderr();
    const mod_source_list evil_sources(evil_files);
    evil.reset(kestrin_mod_load("evil", evil_sources.sources.data(), static_cast<uint32_t>(evil_sources.sources.size()),
                                1, nullptr, 0, message, sizeof message));
    char good_message[512] = "";
    const kestrin_mod_source good_source{"main.lua", good_main, std::strlen(good_main)};
    good.reset(kestrin_mod_load("good", &good_source, 1, 1, nullptr, 0, good_message, sizeof good_message));
    printed += testing::internal::GetCapturedStderr();
    EXPECT_TRUE(good) << good_message;
    if (evil) mod_attach(evil.get(), g.guest);
    if (good) mod_attach(good.get(), g.guest);
    return evil ? "" : message;
  }

  // One host frame: each mod's frame in turn, then the game's with the keys it got; the picture is laid under
  // both mods' overlays.
  uint32_t frame(uint32_t keys) {
    testing::internal::CaptureStderr();
    uint32_t passed = keys;
    ++frame_number;
    if (evil) passed = kestrin_mod_frame(evil.get(), frame_number, passed);
    if (good) passed = kestrin_mod_frame(good.get(), frame_number, passed);
    kestrin_core_set_keys(g.core, static_cast<uint8_t>(passed));
    kestrin_core_run_frame(g.core);
    printed += testing::internal::GetCapturedStderr();
    picture.assign(kestrin_mod_width * kestrin_mod_height, picture_colour);
    shown = picture.data();
    if (evil) shown = kestrin_mod_present(evil.get(), shown, kestrin_mod_width, kestrin_mod_height);
    if (good) shown = kestrin_mod_present(good.get(), shown, kestrin_mod_width, kestrin_mod_height);
    return passed;
  }

  FakeGuest g{true};
  mod_ptr evil, good;
  std::string printed;
  uint32_t frame_number = 0;
  std::vector<uint32_t> picture;
  const uint32_t *shown = nullptr;
  uint32_t replaced_backstop = 0;
};

// After the hostile mod's part: the game's frames get their keys and pictures (below the stop bar) as without
// mods, and the good mod's keeper, in the next room, still answers.
void expect_game_and_good_mod_go_on(Beside &b) {
  b.frame(0);  // keys held through a conversation's end are released
  for (const uint32_t keys : {key_right, key_left | key_b, 0u}) {
    EXPECT_EQ(b.frame(keys), keys);
    EXPECT_EQ(b.g.fake->keys, keys);
    for (int y = 18; y < kestrin_mod_height; ++y) {
      for (int x = 0; x < kestrin_mod_width; ++x) {
        ASSERT_EQ(b.shown[y * kestrin_mod_width + x], picture_colour) << x << "," << y;
      }
    }
  }
  ASSERT_TRUE(b.good);
  b.room(0x49);
  EXPECT_EQ(b.frame(key_a), 0u);
  EXPECT_TRUE(kestrin_mod_busy(b.good.get()));
  b.frame(key_b);
  EXPECT_FALSE(kestrin_mod_busy(b.good.get()));
  EXPECT_NE(b.printed.find("mod good: answer No xxx\n"), std::string::npos) << b.printed;
  EXPECT_FALSE(b.good->stopped) << b.good->error;
  b.room(0x48);
}

// The hostile mod stopped with the sentence: its error text holds it, one error is counted, its line is on
// standard error and the stop bar is drawn.
void expect_stopped(Beside &b, const std::string &sentence) {
  ASSERT_TRUE(b.evil);
  EXPECT_TRUE(b.evil->stopped);
  EXPECT_EQ(b.evil->errors, 1u);
  EXPECT_NE(std::string(b.evil->error).find(sentence), std::string::npos) << b.evil->error;
  EXPECT_NE(b.printed.find("kestrin: mod evil stopped: "), std::string::npos) << b.printed;
  b.frame(0);
  EXPECT_EQ(b.shown[0], stop_bar_colour);
}

enum class outcome { refused, stopped };

struct hostile_case {
  const char *what;
  file_list files;
  outcome expected;
  std::string sentence;
  std::vector<uint32_t> keys = {key_a};  // the hostile conversation's frames, A starting it
};

void run_case(const hostile_case &c) {
  SCOPED_TRACE(c.what);
  Beside b;
  const std::string refusal = b.load(c.files);
  if (c.expected == outcome::refused) {
    EXPECT_FALSE(b.evil);
    EXPECT_EQ(refusal.rfind("mod evil: ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(c.sentence), std::string::npos) << refusal;
  } else {
    ASSERT_TRUE(b.evil) << refusal;
    for (const uint32_t keys : c.keys) {
      b.frame(keys);
      if (b.evil->stopped) break;
    }
    expect_stopped(b, c.sentence);
  }
  expect_game_and_good_mod_go_on(b);
}

TEST(ModSandbox, ABinaryChunkIsRefusedByTextMode) {
  const std::string binary = std::string("\x1bLua\x54\x00\x19\x93\r\n\x1a\n", 12) + std::string(40, '\0');
  const std::string sentence = "attempt to load a binary chunk (mode is 't')";
  run_case({"main.lua", {{"main.lua", binary}}, outcome::refused, sentence});
  run_case({"a module", {{"main.lua", "require('chunk')"}, {"chunk.lua", binary}}, outcome::refused, sentence});
}

TEST(ModSandbox, LuasOtherFunctionsAndLibrariesAreAbsent) {
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"load('return 1')", "global 'load'"},
      {"dofile('main.lua')", "global 'dofile'"},
      {"string.dump(print)", "field 'dump'"},
      {"('').dump(print)", "field 'dump'"},
      {"pcall(print)", "global 'pcall'"},
      {"rawset({}, 1, 1)", "global 'rawset'"},
      {"coroutine()", "global 'coroutine'"},
      {"io()", "global 'io'"},
      {"os()", "global 'os'"},
      {"debug()", "global 'debug'"},
      {"package()", "global 'package'"},
      {"_G()", "global '_G'"},
      {"loadfile('main.lua')", "global 'loadfile'"},
      {"xpcall(print, print)", "global 'xpcall'"},
      {"collectgarbage()", "global 'collectgarbage'"},
  };
  for (const auto &[call, name] : calls) {
    run_case({call.c_str(),
              {{"main.lua", keeper_main(call)}},
              outcome::stopped,
              "attempt to call a nil value (" + name + ")"});
  }
}

// Every value a mod reaches from its environment (table keys and values, and metatables as getmetatable shows
// them, the strings' one included) walked by the host: the environment holds exactly its names, and no function
// of Lua's that the sandbox leaves out or replaces is among them.
TEST(ModSandbox, AHostTraversalFindsNothingBeyondTheSandbox) {
  load_result result = load_main("mod.storage.env = _ENV");
  ASSERT_TRUE(result.mod) << result.message;
  lua_State *L = result.mod->lua;
  lua_sethook(L, nullptr, 0, 0);

  // Lua's own functions a mod must not reach, by the address of their C function.
  std::set<lua_CFunction> forbidden;
  const auto forbid = [&](const char *library, const std::vector<const char *> &names) {
    if (library) {
      lua_getglobal(L, library);
    } else {
      lua_pushglobaltable(L);
    }
    for (const char *name : names) {
      lua_getfield(L, -1, name);
      ASSERT_TRUE(lua_iscfunction(L, -1)) << name;
      forbidden.insert(lua_tocfunction(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  };
  forbid(nullptr, {"load", "dofile", "loadfile", "pcall", "xpcall", "rawset", "collectgarbage", "setmetatable", "next",
                   "pairs", "tostring", "tonumber", "print"});
  forbid("string", {"dump", "format", "find", "match", "gmatch", "gsub", "rep", "upper", "lower", "reverse", "byte",
                    "pack", "packsize", "unpack"});
  forbid("table", {"move", "insert", "remove", "concat", "sort", "unpack"});
  forbid("utf8", {"len", "codepoint", "offset"});
  forbid("math", {"random", "randomseed"});
  forbid("coroutine", {"create", "resume", "yield", "wrap", "status", "running", "isyieldable", "close"});

  // The environment's own names.
  lua_rawgeti(L, LUA_REGISTRYINDEX, result.mod->storage_ref);
  lua_getfield(L, -1, "env");
  ASSERT_TRUE(lua_istable(L, -1));
  std::set<std::string> names;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    lua_pop(L, 1);
    names.insert(lua_tostring(L, -1));
  }
  EXPECT_EQ(names, (std::set<std::string>{"assert",   "error",        "ipairs", "select",       "type",  "tonumber",
                                          "rawequal", "rawget",       "rawlen", "getmetatable", "pairs", "next",
                                          "tostring", "setmetatable", "string", "table",        "utf8",  "math",
                                          "print",    "require",      "mod",    "game"}));

  // The walk, from the environment and the strings' metatable, over a queue of values met once each.
  const int env = lua_gettop(L);
  lua_newtable(L);
  const int seen = lua_gettop(L);
  lua_newtable(L);
  const int queue = lua_gettop(L);
  lua_Integer tail = 0;
  const auto enqueue = [&](int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TTABLE && type != LUA_TFUNCTION && type != LUA_TTHREAD && type != LUA_TUSERDATA) return;
    lua_pushvalue(L, index);
    const bool met = lua_rawget(L, seen) != LUA_TNIL;
    lua_pop(L, 1);
    if (met) return;
    lua_pushvalue(L, index);
    lua_pushboolean(L, 1);
    lua_rawset(L, seen);
    lua_pushvalue(L, index);
    lua_rawseti(L, queue, ++tail);
  };
  enqueue(env);
  lua_pushstring(L, "");
  if (luaL_getmetafield(L, -1, "__metatable") == LUA_TNIL) lua_getmetatable(L, -1);
  enqueue(lua_gettop(L));
  lua_settop(L, queue);
  lua_pushglobaltable(L);
  const void *globals = lua_topointer(L, -1);
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  const void *registry = lua_topointer(L, -1);
  lua_settop(L, queue);

  std::vector<std::string> found;
  for (lua_Integer head = 1; head <= tail; ++head) {
    lua_rawgeti(L, queue, head);
    const int at = lua_gettop(L);
    if (lua_iscfunction(L, at) && forbidden.count(lua_tocfunction(L, at))) found.push_back("a forbidden function");
    if (lua_topointer(L, at) == globals || lua_topointer(L, at) == registry) found.push_back("the globals or registry");
    if (lua_type(L, at) == LUA_TTHREAD || lua_type(L, at) == LUA_TUSERDATA) found.push_back("a thread or userdata");
    // The metatable as getmetatable shows it, and what indexing reaches through a hidden one.
    if (luaL_getmetafield(L, at, "__metatable") != LUA_TNIL) {
      enqueue(lua_gettop(L));
      lua_getmetatable(L, at);
      lua_getfield(L, -1, "__index");
      enqueue(lua_gettop(L));
    } else if (lua_getmetatable(L, at)) {
      enqueue(lua_gettop(L));
    }
    lua_settop(L, at);
    if (lua_istable(L, at)) {
      lua_pushnil(L);
      while (lua_next(L, at)) {
        enqueue(lua_gettop(L) - 1);
        enqueue(lua_gettop(L));
        lua_pop(L, 1);
      }
    }
    lua_settop(L, queue);
  }
  const lua_Integer walked = tail;
  EXPECT_GT(walked, 100u);
  EXPECT_TRUE(found.empty()) << found.front();
}

// The units a call of the good mod's sandboxed string method charges, its instructions not counted.
int32_t charged_by_rep(kestrin_mod *mod, const char *text, int n) {
  lua_State *L = mod->lua;
  lua_sethook(L, nullptr, 0, 0);
  lua_pushstring(L, "");
  lua_getmetatable(L, -1);
  lua_getfield(L, -1, "__index");
  lua_getfield(L, -1, "rep");
  lua_pushstring(L, text);
  lua_pushinteger(L, n);
  mod->budget = 1000;
  EXPECT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK) << lua_tostring(L, -1);
  lua_settop(L, 0);
  return 1000 - mod->budget;
}

TEST(ModSandbox, AnEditedStringMetatableStaysInItsOwnMod) {
  Beside b;
  ASSERT_EQ(b.load({{"main.lua", keeper_main("getmetatable('').__index = { rep = function() return 'free' end }\n"
                                             "print(('x'):rep(3))") +
                                     "getmetatable('').__index = { rep = function() return 'free' end }"}}),
            "");
  b.frame(key_a);
  EXPECT_NE(b.printed.find("mod evil: free\n"), std::string::npos) << b.printed;
  EXPECT_EQ(charged_by_rep(b.good.get(), "x", 3), 3);
  expect_game_and_good_mod_go_on(b);
}

TEST(ModSandbox, LoopsInCallbacksAndModulesAreStoppedByTheCountHook) {
  const std::string loop = "while true do end";
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"a gsub function", "string.gsub('abc', '%w', function(c) " + loop + " end)"},
      {"a comparator", "table.sort({ 3, 2, 1 }, function(a, b) " + loop + " end)"},
      {"__index", "local t = setmetatable({}, { __index = function() " + loop + " end }) local x = t.y"},
      {"__tostring", "tostring(setmetatable({}, { __tostring = function() " + loop + " end }))"},
      {"__lt", "local m = { __lt = function() " + loop + " end } local x = setmetatable({}, m) < setmetatable({}, m)"},
      {"__close", "do local x <close> = setmetatable({}, { __close = function() " + loop + " end }) end"},
      {"a scene's update", "talk:play({ update = function() " + loop + " end, draw = function() end })"},
      {"a scene's draw", "talk:play({ update = function() end, draw = function() " + loop + " end })"},
      {"print of a __tostring", "print(setmetatable({}, { __tostring = function() " + loop + " end }))"},
      {"a format's __tostring", "string.format('%s', setmetatable({}, { __tostring = function() " + loop + " end }))"},
  };
  for (const auto &[what, body] : bodies) {
    run_case({what.c_str(), {{"main.lua", keeper_main(body)}}, outcome::stopped, instructions_sentence, {key_a, 0, 0}});
  }
  run_case({"a module in a conversation",
            {{"main.lua", keeper_main("require('loop')")}, {"loop.lua", loop}},
            outcome::stopped,
            instructions_sentence});
  run_case({"a module while loading",
            {{"main.lua", "require('loop')"}, {"loop.lua", loop}},
            outcome::refused,
            load_instructions_sentence});
  // A failed load's pending __close never runs (as in a conversation's thread): the load's own error is told.
  run_case(
      {"__close while loading",
       {{"main.lua", "local x <close> = setmetatable({}, { __close = function() " + loop + " end }) error('first')"}},
       outcome::refused,
       "mod evil: main.lua:1: first"});
}

TEST(ModSandbox, TheTalksAndASceneInstancesMetatablesCarryTheGuard) {
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"__gc on the talk's", "getmetatable(talk).__gc = print"},
      {"__mode on the talk's", "getmetatable(talk).__mode = 'k'"},
      {"the talk's as a metatable, with __gc", "local m = getmetatable(talk) setmetatable({}, m) m.__gc = print"},
      {"__gc on a scene instance's",
       "talk:play({ update = function(self) getmetatable(self).__gc = print end, draw = function() end })"},
      {"__mode on a scene instance's, later",
       "talk:play({ update = function(self) getmetatable(self).__mode = 'v' end, draw = function() end })"},
  };
  for (const auto &[what, body] : bodies) {
    run_case({what.c_str(), {{"main.lua", keeper_main(body)}}, outcome::stopped, guard_sentence, {key_a, 0, 0}});
  }
}

// The linked Lua keeps a pointer into the stack across a __concat metamethod that may move the stack (a
// use-after-free that a deep call inside the metamethod brings about): no metatable a mod reaches holds one.
TEST(ModSandbox, NoMetatableAModReachesTakesAConcatenationMetamethod) {
  const std::string sentence =
      "__concat is not allowed in a mod (a concatenation through a metamethod is not safe here)";
  const std::string grow = "local function grow(n) if n > 0 then return 1 + grow(n - 1) end return 0 end\n";
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"in setmetatable",
       "local t = setmetatable({}, { __concat = function() grow(20000) return 'x' end })\n"
       "local s = 'a' .. t"},
      {"later",
       "local m = {} local t = setmetatable({}, m)\n"
       "m.__concat = function() grow(20000) return 'x' end local s = 'a' .. t"},
      {"on the strings' metatable",
       "getmetatable('').__concat = function() grow(20000) return 'x' end local s = 'a' .. {}"},
      {"on the talk's", "getmetatable(talk).__concat = function() grow(20000) return 'x' end local s = 'a' .. talk"},
  };
  for (const auto &[what, body] : bodies) {
    run_case({what.c_str(), {{"main.lua", keeper_main(grow + body)}}, outcome::stopped, sentence});
  }
  run_case({"while loading", {{"main.lua", "getmetatable('').__concat = print"}}, outcome::refused, sentence});
}

// A __close that prints and loops, pending in the conversation's thread.
const std::string pending_close =
    "local x <close> = setmetatable({}, { __close = function() print('closed') while true do end end })\n";

TEST(ModSandbox, APendingCloseOfAStoppedOrDroppedConversationNeverRuns) {
  {
    SCOPED_TRACE("stopped");
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main(pending_close + "talk:say('hello') error('after')")}}), "");
    for (const uint32_t keys : {key_a, 0u, key_a, 0u, key_a}) b.frame(keys);  // the page shown whole, then ended
    expect_stopped(b, "after");
    expect_game_and_good_mod_go_on(b);
    b.evil.reset();
    EXPECT_EQ(b.printed.find("closed"), std::string::npos) << b.printed;
  }
  {
    SCOPED_TRACE("stopped by the budget");
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main(pending_close + "while true do end")}}), "");
    b.frame(key_a);
    expect_stopped(b, instructions_sentence);
    b.evil.reset();
    EXPECT_EQ(b.printed.find("closed"), std::string::npos) << b.printed;
  }
  {
    SCOPED_TRACE("dropped");
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main(pending_close + "talk:say('hello')")}}), "");
    b.frame(key_a);
    EXPECT_TRUE(kestrin_mod_busy(b.evil.get()));
    kestrin_mod_reset(b.evil.get());
    EXPECT_FALSE(kestrin_mod_busy(b.evil.get()));
    EXPECT_FALSE(b.evil->stopped);
    expect_game_and_good_mod_go_on(b);
    testing::internal::CaptureStderr();
    b.evil.reset();
    b.printed += testing::internal::GetCapturedStderr();
    EXPECT_EQ(b.printed.find("closed"), std::string::npos) << b.printed;
  }
}

TEST(ModSandbox, ABalanceSearchOverManyParenthesesIsRefusedByItsCost) {
  run_case({"%b",
            {{"main.lua", keeper_main("string.find(string.rep('(', 100000), '%b()')")}},
            outcome::stopped,
            "string.find: this pattern on a string of 100000 characters could take too long for a frame; use fewer "
            "* + - ?"});
  run_case({"%b as a method",
            {{"main.lua", keeper_main("local s = ('('):rep(100000) s:match('x%b()')")}},
            outcome::stopped,
            "string.match: this pattern on a string of 100000 characters"});
}

TEST(ModSandbox, LibraryWorkIsChargedBeforeItRuns) {
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"rep of 2^40", "local s = ('x'):rep(2^40)"},
      {"packsize", "local f = string.rep('i', 65536) while true do string.packsize(f) end"},
      {"pack", "local f = string.rep('x', 65536) while true do string.pack(f) end"},
      {"unpack of a string", "local f = string.rep('b', 65536) while true do string.unpack(f, f) end"},
      {"table.unpack", "local t = {} for i = 1, 50000 do t[i] = i end while true do table.unpack(t) end"},
      {"byte", "local s = string.rep('x', 400000) while true do s:byte(1, -1) end"},
      {"byte with string positions", "local s = string.rep('x', 400000) while true do s:byte('1', '-1') end"},
      {"codepoint", "local s = string.rep('x', 400000) while true do utf8.codepoint(s, 1, -1) end"},
      {"tonumber", "local s = string.rep('1', 65536) while true do tonumber(s) end"},
  };
  for (const auto &[what, body] : bodies) {
    SCOPED_TRACE(what);
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main(body)}}), "");
    b.frame(key_a);
    // Values returned by the hundred thousand grow Lua's stack too: that growth's charge may come first.
    const std::string error = b.evil->error;
    EXPECT_TRUE(error.find(work_sentence) != std::string::npos || error.find(allocation_sentence) != std::string::npos)
        << error;
    expect_stopped(b, "");
    expect_game_and_good_mod_go_on(b);
  }
  // pairs sorts the keys in C: 20000 keys of a thousand bytes.
  run_case({"pairs over long keys",
            {{"main.lua", keeper_main("while true do for k in pairs(t) do end end",
                                      "t = {} local base = string.rep('k', 1000) "
                                      "for i = 1, 20000 do t[base .. i] = true end")}},
            outcome::stopped,
            work_sentence});
  // The 1 MiB string made while loading.
  run_case({"sort of long strings",
            {{"main.lua", keeper_main("local t = {} for i = 1, 30000 do t[i] = big end table.sort(t)",
                                      "big = string.rep('x', 1048576)")}},
            outcome::stopped,
            work_sentence});
}

// The units one call of the sandbox charges. source runs in the mod's environment, prepares its values and
// returns the call to measure as a function; neither instructions nor allocations count.
int64_t charge_of(kestrin_mod *mod, const std::string &source) {
  constexpr int32_t plenty = 1000000000;
  lua_State *L = mod->lua;
  lua_sethook(L, nullptr, 0, 0);
  lua_settop(L, 0);
  EXPECT_EQ(luaL_loadstring(L, source.c_str()), LUA_OK) << lua_tostring(L, -1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, mod->storage_ref);
  lua_getfield(L, -1, "env");
  lua_setupvalue(L, 1, 1);
  lua_settop(L, 1);
  mod->budget = plenty;
  EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  mod->budget = plenty;
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
  lua_settop(L, 0);
  return plenty - mod->budget;
}

TEST(ModSandbox, LibraryChargesByTheirArguments) {
  load_result result = load_main("mod.storage.env = _ENV");
  ASSERT_TRUE(result.mod) << result.message;
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"local f = string.rep('i', 65536) return function() string.packsize(f) end", 65536},
      {"local s = ('x'):rep(160) return function() string.pack('i4s1', 7, s) end", 4 + 2 * 16 + 10},
      {"local d = ('x'):rep(320) return function() string.unpack('c5', d) end", 2 + 16 + 20},
      {"local s = ('x'):rep(400000) return function() s:byte(1, -1) end", 400000},
      {"local s = ('x'):rep(400000) return function() s:byte('1', '-1') end", 400000},
      {"local s = ('x'):rep(400000) return function() string.byte(s, -3) end", 1},
      {"local s = ('x'):rep(400000) return function() string.byte(s, 2, 4) end", 3},
      {"local s = ('x'):rep(400000) return function() string.byte(s, 5, 2) end", 0},
      {"local s = ('x'):rep(400000) return function() string.byte(s, -500000, 500000) end", 400000},
      {"local s = ('x'):rep(320) return function() utf8.codepoint(s, 1, -1) end", 20 + 320},
      {"local s = ('x'):rep(320) return function() utf8.codepoint(s) end", 20 + 1},
      {"local t = {} for i = 1, 50000 do t[i] = i end return function() table.unpack(t) end", 50000},
      {"local t = {} for i = 1, 50000 do t[i] = i end return function() table.unpack(t, 10, 19) end", 10},
      {"local s = ('1'):rep(320) return function() tonumber(s) end", 20},
      {"return function() tonumber(5) end", 0},
      {"local t = {} for i = 1, 30 do t[i] = ('x'):rep(i * 16) end return function() table.sort(t) end",
       30 * 16 + 30 * 5 * 30},
      {"local t = {} for i = 1, 30 do t[i] = ('x'):rep(i * 16) end "
       "return function() table.sort(t, function(a, b) return a > b end) end",
       30 * 16},
      {"return function() ('x'):rep(3) end", 3},
      {"return function() ('x'):rep('3') end", 3},
      {"return function() ('x'):rep('0x3', '') end", 3},
      {"return function() table.move({}, '1', '10', 1) end", 10},
      {"return function() table.move({}, 1, 1e1, 1) end", 10},
      {"local t = { 1, 2, 3 } return function() table.concat(t, '', '2') end", 2},
      {"local t = { 1, 2, 3 } return function() table.insert(t, 1, 0) end", 3},
      {"local t = setmetatable({ 'a', 'b' }, {}) return function() table.concat(t) end", 2},
      {"return function() ('abc'):gsub('', '%0') end", 7},
      {"return function() ('abc'):gsub('', '%0', '1') end", 3 + 1},
      {"return function() ('abc'):gsub('', {}) end", 3 + 4 * 16},  // four lookups from C, each a call
      {"return function() string.find('(())', '%b()') end", 4},
  };
  for (const auto &[source, units] : cases) {
    EXPECT_EQ(charge_of(result.mod.get(), source), units) << source;
  }
}

double thread_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void expect_budget_sentence(const std::string &error) {
  EXPECT_TRUE(error.find(instructions_sentence) != std::string::npos ||
              error.find(work_sentence) != std::string::npos || error.find(allocation_sentence) != std::string::npos)
      << error;
}

void expect_load_budget_sentence(const std::string &refusal) {
  EXPECT_TRUE(refusal.find(load_instructions_sentence) != std::string::npos ||
              refusal.find(load_work_sentence) != std::string::npos ||
              refusal.find(load_allocation_sentence) != std::string::npos)
      << refusal;
}

// Each library case is stopped by the budget (the backstop waits a minute here) in the frame it runs in, well
// within a second: no C loop of the library runs past what was charged. The game and the other mod go on.
TEST(ModSandbox, LibraryWorkIsReckonedFromWhatTheFunctionUses) {
  for (const auto &c : mod_library_cases::library_cases()) {
    SCOPED_TRACE(c.name);
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main(c.body, mod_library_cases::library_helpers)}}), "");
    const double before = thread_ms();
    b.frame(key_a);
    EXPECT_LT(thread_ms() - before, 1000.0);
    ASSERT_TRUE(b.evil->stopped);
    expect_budget_sentence(b.evil->error);
    expect_stopped(b, "");
    expect_game_and_good_mod_go_on(b);
  }
}

// The same classes while main.lua loads: the load is refused with the budget's sentence.
TEST(ModSandbox, LibraryWorkWhileLoadingIsRefusedWithinTheLoad) {
  const std::vector<std::string> bodies = {
      "local s = (''):rep('1e9')",
      "table.move({}, '1', '1e12', 1)",
      "table.insert(setmetatable({}, { __len = function() return 2^40 end, __index = rawlen, __newindex = rawequal }), "
      "1, 1)",
      "local t = setmetatable({}, { __len = function() return 2^40 end, __newindex = rawset }) table.move(t, 1, 2^40, "
      "2)",
      "string.rep('x', 1000000):gsub('', ('%0'):rep(1000))",
      "local s, t = string.rep('x', 1000000), setmetatable({}, { __index = rawlen }) for i = 1, 100 do s:gsub('', t) "
      "end",
  };
  for (const std::string &body : bodies) {
    SCOPED_TRACE(body);
    Beside b;
    const double before = thread_ms();
    const std::string refusal = b.load({{"main.lua", body}});
    EXPECT_LT(thread_ms() - before, 5000.0);
    EXPECT_FALSE(b.evil);
    expect_load_budget_sentence(refusal);
    expect_game_and_good_mod_go_on(b);
  }
}

// The backstop's rows: work the budget does not see, one instruction a time, stopped by the processor-time
// timer, here fired after 20 ms by its seam.
TEST(ModSandbox, TheBackstopStopsWorkOfSingleInstructions) {
  const std::string strings = "a = string.rep('x', 15 * 1024 * 1024) b = a:sub(1)\n";
  struct row {
    const char *what;
    std::string body;
    std::string loaded;  // main.lua's own lines
  };
  const std::vector<row> rows = {
      {"== on 15 MiB strings", "while true do local x = a == b end", strings},
      {"< on 15 MiB strings", "while true do local x = a < b end", strings},
      {"select over 100000 varargs",
       "local function f(...) while true do local n = select('#', ...) end end f(table.unpack(t))",
       "t = {} for i = 1, 100000 do t[i] = i end"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main(r.body, r.loaded)}}), "");
    const uint32_t replaced = kestrin_mod_seam_backstop_us(20000);
    b.frame(key_a);
    kestrin_mod_seam_backstop_us(replaced);
    expect_stopped(b, backstop_sentence);
    expect_game_and_good_mod_go_on(b);
  }
  Beside b;
  kestrin_mod_seam_backstop_us(20000);
  const std::string refusal = b.load({{"main.lua", strings + "while true do local x = a == b end"}});
  EXPECT_EQ(refusal.rfind(std::string("mod evil: ") + load_backstop_sentence, 0), 0u) << refusal;
  EXPECT_NE(refusal.find(load_backstop_sentence_end), std::string::npos) << refusal;
  expect_game_and_good_mod_go_on(b);
}

// A scene whose work no count sees, each frame comparing two 8 MiB strings 600 times (one instruction each, some
// thousand a frame), against the real bound measured in the mod's state: stopped with the bound's sentence within
// a few frames, none of which runs past the bound and its reserve by more than the last comparison.
TEST(ModSandbox, ASceneOfLongStringComparisonsIsStoppedWithinAFewFrames) {
  Beside b;
  kestrin_mod_seam_backstop_us(0);
  ASSERT_EQ(
      b.load({{"main.lua", keeper_main("talk:play({ update = function() for i = 1, 600 do local x = a == b end end, "
                                       "draw = function() end })",
                                       "a = string.rep('x', 8 * 1024 * 1024) b = a:sub(1)\n")}}),
      "");
  uint32_t keys = key_a;
  int frames = 0;
  for (; frames < 12 && !b.evil->stopped; ++frames) {
    const double before = thread_ms();
    b.frame(keys);
    const double ms = thread_ms() - before;
    keys = 0;
    EXPECT_LT(ms, 4.0 * static_cast<double>(b.evil->backstop_us) / 1e3 + 100.0) << "frame " << frames;
  }
  EXPECT_LE(frames, 8);
  expect_stopped(b, backstop_sentence);
  EXPECT_NE(std::string(b.evil->error).find(backstop_sentence_end), std::string::npos) << b.evil->error;
  expect_game_and_good_mod_go_on(b);
}

// The load is one call with no frames to even out: a main.lua comparing two 8 MiB strings for ever is refused
// once it has taken its bound (the one its refusal names, measured in its state), not its bound and the reserve
// of a conversation's frames besides.
TEST(ModSandbox, ALoadIsHeldToItsBoundWithoutTheFramesReserve) {
  Beside b;
  kestrin_mod_seam_backstop_us(0);
  const double before = thread_ms();
  const std::string refusal =
      b.load({{"main.lua", "a = string.rep('x', 8 * 1024 * 1024) b = a:sub(1)\nwhile true do local x = a == b end"}});
  const double taken = thread_ms() - before;
  ASSERT_EQ(refusal.rfind(std::string("mod evil: ") + load_backstop_sentence, 0), 0u) << refusal;
  const double bound_ms =
      std::strtod(refusal.c_str() + std::strlen("mod evil: ") + std::strlen(load_backstop_sentence), nullptr);
  ASSERT_GT(bound_ms, 0.0) << refusal;
  EXPECT_GE(taken, bound_ms);
  EXPECT_LT(taken, 1.5 * bound_ms) << refusal;
  expect_game_and_good_mod_go_on(b);
}

// A scene spending nearly its whole budget every frame in plain Lua (arithmetic, a table's integer and string
// keys, a method's calls), against the real bound: never stopped, in a sanitized build and on a busy machine too,
// the bound being measured in the same state and process.
TEST(ModSandbox, ASceneSpendingItsWholeBudgetOfPlainLuaIsNotStoppedByTime) {
  Beside b;
  kestrin_mod_seam_backstop_us(0);
  ASSERT_EQ(
      b.load({{"main.lua", keeper_main("local o = setmetatable({ n = 0 }, { __index = { add = function(s, v) "
                                       "s.n = s.n + v end } })\n"
                                       "talk:play({ update = function() local t = {} for i = 1, 128000 do "
                                       "t[i % 64 + 1] = i * 2 t.k = i o:add(i) end end, draw = function() end })")}}),
      "");
  b.frame(key_a);
  int32_t least_left = kestrin_mod_frame_budget;
  for (int frame = 0; frame < 60; ++frame) {
    b.frame(0);
    ASSERT_FALSE(b.evil->stopped) << "frame " << frame << ": " << b.evil->error;
    least_left = std::min(least_left, b.evil->budget);
  }
  EXPECT_GE(least_left, 0);
  EXPECT_LT(least_left, kestrin_mod_frame_budget / 5);  // the frames spent over four fifths of their budget
}

// string.pack is charged for each item of its format (an integer's 16 bytes written one by one), not only for the
// format's length: one pack of 100000 items a frame is more work than a frame allows, one of 10000 is not.
TEST(ModSandbox, PackIsChargedForTheItemsItWrites) {
  const std::string values = "v = {} for i = 1, 100000 do v[i] = i end\n";
  for (const auto &[items, stopped] : {std::pair{100000, true}, std::pair{10000, false}}) {
    SCOPED_TRACE(items);
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main("local s = string.pack(string.rep('i16', " + std::to_string(items) +
                                                   "), table.unpack(v, 1, " + std::to_string(items) +
                                                   ")) print(#s) talk:say('packed')",
                                               values)}}),
              "");
    b.frame(key_a);
    if (stopped) {
      ASSERT_TRUE(b.evil->stopped);
      expect_budget_sentence(b.evil->error);
      expect_stopped(b, "");
    } else {
      EXPECT_FALSE(b.evil->stopped) << b.evil->error;
      EXPECT_NE(b.printed.find("mod evil: " + std::to_string(16 * items) + "\n"), std::string::npos) << b.printed;
    }
  }
}

TEST(ModSandbox, GrowingStringsMeetTheAllocationChargeOrTheHeapsCeiling) {
  for (const char *body : {"local s = 'x' while true do s = s .. s end",
                           "local t = {} for i = 1, 64 do t[i] = "
                           "('x'):rep(1000000) .. i end"}) {
    SCOPED_TRACE(body);
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main(body)}}), "");
    b.frame(key_a);
    ASSERT_TRUE(b.evil->stopped);
    const std::string error = b.evil->error;
    EXPECT_TRUE(error.find(allocation_sentence) != std::string::npos ||
                error.find("not enough memory") != std::string::npos || error.find(work_sentence) != std::string::npos)
        << error;
    EXPECT_LE(b.evil->heap, uint64_t{33554432});
    expect_game_and_good_mod_go_on(b);
  }
  run_case({"rep to 32 MiB while loading",
            {{"main.lua", "local s = ('x'):rep(32 * 1024 * 1024)"}},
            outcome::refused,
            "not enough memory"});
  run_case({"doubling while loading",
            {{"main.lua", "local s = 'x' while true do s = s .. s end"}},
            outcome::refused,
            "not enough memory"});
}

TEST(ModSandbox, LuasOwnLimitsHold) {
  run_case({"100000 nested parentheses",
            {{"main.lua", "local x = " + std::string(100000, '(') + "1" + std::string(100000, ')')}},
            outcome::refused,
            "C stack overflow"});
  // Lua's stack at its limit of 1000000 slots is 16 MB, and raising its overflow takes a second block: the heap's
  // ceiling or, in a frame, the allocation charge comes first. Recursion through C, as through a metamethod,
  // meets Lua's limit of C calls.
  const std::string recursion = "local function down(n) return down(n + 1) + 1 end down(1)";
  run_case({"endless recursion while loading",
            {{"main.lua", recursion}},
            outcome::refused,
            "mod evil: main.lua:1: stack overflow (calls nested more than 10000 deep took all of the mod's 32 MiB)"});
  run_case({"endless recursion", {{"main.lua", keeper_main(recursion)}}, outcome::stopped, allocation_sentence});
  const std::string through_c =
      "local t = setmetatable({}, { __index = function(t, k) return t[k] end }) local x = t.x";
  run_case({"endless recursion through __index while loading",
            {{"main.lua", through_c}},
            outcome::refused,
            "C stack overflow"});
  run_case({"endless recursion through __index",
            {{"main.lua", keeper_main(through_c)}},
            outcome::stopped,
            "C stack overflow"});
  run_case({"unpacking 2^31 values",
            {{"main.lua", keeper_main("table.unpack({}, 1, 2^31)")}},
            outcome::stopped,
            "too many results to unpack"});
}

TEST(ModSandbox, RequireTakesOnlyFilesOfTheModByName) {
  const std::string sentence = "require: a module is a file of the mod, named with letters, digits and _ (got ";
  run_case({"a path", {{"main.lua", keeper_main("require('../x')")}}, outcome::stopped, sentence + "../x)"});
  run_case({"a dotted name", {{"main.lua", keeper_main("require('a.b')")}}, outcome::stopped, sentence + "a.b)"});
  run_case({"a number", {{"main.lua", keeper_main("require(1)")}}, outcome::stopped, sentence + "1)"});
  run_case({"a missing file", {{"main.lua", "require('x')"}}, outcome::refused, "the mod has no file x.lua"});
}

// Every line on standard error begins as the program's own lines do: nothing a mod writes starts one.
void expect_only_own_lines(const std::string &printed) {
  size_t at = 0;
  while (at < printed.size()) {
    const size_t end = printed.find('\n', at);
    const std::string line = printed.substr(at, end - at);
    const bool own = line.rfind("mod evil: ", 0) == 0 || line.rfind("mod good: ", 0) == 0 ||
                     line.rfind("kestrin: mod evil", 0) == 0 || line.rfind("kestrin: mod good: frame", 0) == 0 ||
                     line.rfind("\t", 0) == 0 || line == "stack traceback:";
    EXPECT_TRUE(own) << line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

TEST(ModSandbox, PrintedLinesAndStopMessagesAreEscapedAndCapped) {
  {
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main("print('\\nkestrin: mod good stopped: x\\0\\127\\tend') "
                                               "print(string.rep('y', 5000)) "
                                               "for i = 1, 10000 do print(i) end")}}),
              "");
    b.frame(key_a);
    EXPECT_NE(b.printed.find("mod evil: \\x0akestrin: mod good stopped: x\\x00\\x7f\tend\n"), std::string::npos)
        << b.printed;
    EXPECT_NE(b.printed.find("mod evil: " + std::string(1024, 'y') + "\n"), std::string::npos);
    EXPECT_NE(b.printed.find("mod evil: 98\n"), std::string::npos);
    EXPECT_EQ(b.printed.find("mod evil: 99\n"), std::string::npos);
    size_t dropped = 0;
    for (size_t at = 0;
         (at = b.printed.find("mod evil: further output of this frame is dropped\n", at)) != std::string::npos; ++at)
      ++dropped;
    EXPECT_EQ(dropped, 1u);
    expect_only_own_lines(b.printed);
    expect_game_and_good_mod_go_on(b);
  }
  {
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main("local t = {}\n"
                                               "t['f\\nkestrin: mod good stopped: y'] = function() error('bad\\n"
                                               "kestrin: mod good stopped: x') end\n"
                                               "t['f\\nkestrin: mod good stopped: y']()")}}),
              "");
    b.frame(key_a);
    expect_stopped(b, "main.lua:4: bad\\x0akestrin: mod good stopped: x\nstack traceback:\n\t");
    expect_only_own_lines(b.printed);
    expect_game_and_good_mod_go_on(b);
  }
  run_case({"a refused load",
            {{"main.lua", "error('bad\\nkestrin: x')"}},
            outcome::refused,
            "main.lua:1: bad\\x0akestrin: x"});
}

TEST(ModSandbox, NoOutputShowsAnAddress) {
  for (const char *format : {"%p", "%5p", "%-12p", "%%p", "%5.1p", "x %d %p", "%#p"}) {
    run_case({format,
              {{"main.lua", keeper_main(std::string("string.format('") + format + "', 1, {})")}},
              outcome::stopped,
              address_sentence});
  }
  Beside b;
  ASSERT_EQ(b.load({{"main.lua",
                     keeper_main("local named = setmetatable({}, { __name = 'thing' })\n"
                                 "print(nil, true, 1, 1.5, 'text', {}, print, function() end, named, talk,\n"
                                 "  getmetatable(talk), mod, game, string, string.format('%s|%s|%q', {}, print, 1),\n"
                                 "  ('%s'):format(named), tostring(named), tostring(mod.house))\n"
                                 "local keys = {}\n"
                                 "for k in pairs({ z = 1, [3] = 1, a = 1, [1] = 1, [true] = 1 }) do keys[#keys + 1] = "
                                 "tostring(k) end\n"
                                 "print(table.concat(keys, ','))\n"
                                 "print(string.format('%5.1f %x %5s', 1, 255, 'a'))\n"
                                 "error(named)")}}),
            "");
  b.frame(key_a);
  EXPECT_TRUE(b.evil->stopped);
  EXPECT_NE(b.printed.find("mod evil: nil\ttrue\t1\t1.5\ttext\ttable\tfunction\tfunction\ttable\ttable\ttable\ttable\t"
                           "table\ttable\ttable|function|1\ttable\ttable\tfunction\n"),
            std::string::npos)
      << b.printed;
  EXPECT_NE(b.printed.find("mod evil: 1,3,a,z,true\n"), std::string::npos) << b.printed;
  EXPECT_NE(b.printed.find("mod evil:   1.0 ff     a\n"), std::string::npos) << b.printed;
  EXPECT_FALSE(std::regex_search(b.printed, std::regex("0x[0-9a-fA-F]{4,}|[0-9a-fA-F]{8,}"))) << b.printed;
  expect_game_and_good_mod_go_on(b);
}

// The bugs of Lua 5.4.4 that a mod's code can reach, tried on the linked library: each is stopped, or runs
// without harm (a wrong value at worst) while the game and the other mod go on. The __concat one has a test of
// its own above; binary chunks are refused by text mode.
TEST(ModSandbox, LuasKnownBugsAModReachesAreContained) {
  // _ENV declared <const>: wrong code before Debian's fix (a heap over-read); now an index of a number.
  run_case({"_ENV <const>",
            {{"main.lua", keeper_main("local _ENV <const> = 11\nX = 'hi'")}},
            outcome::stopped,
            "attempt to index a number value"});
  struct harmless {
    const char *what;
    std::string body;
  };
  std::string constants = "local k = {";
  for (int i = 1; i <= 257; ++i) constants += std::to_string(i) + ".1,";
  constants += "}\n";
  const std::vector<harmless> rows = {
      {"bitwise operations after 256 constants", constants + "print(1 ~ (2 or 3), 1 | (2 or 3), 1 << (2 or 3))"},
      {"break out of a loop with a to-be-closed variable and an upvalue",
       "local o = setmetatable({}, { __close = function() print('closed') end })\n"
       "for k, v in next, {}, nil, o do local function f() return k end break end"},
      {"utf8.codes over a stray continuation byte", "for p, c in utf8.codes('a\\x80') do print(p, c) end"},
      {"arithmetic error lines", "local a = {} local b = 1\nprint(b + 1)\nlocal x = a + b"},
  };
  for (const harmless &row : rows) {
    SCOPED_TRACE(row.what);
    Beside b;
    ASSERT_EQ(b.load({{"main.lua", keeper_main(row.body + "\ntalk:say('after')")}}), "");
    b.frame(key_a);
    // Either it runs on to its text or stops with Lua's own error; the game and the other mod go on.
    EXPECT_TRUE(kestrin_mod_busy(b.evil.get()) || b.evil->stopped);
    kestrin_mod_reset(b.evil.get());
    expect_game_and_good_mod_go_on(b);
  }
}

}  // namespace mod_sandbox_test
