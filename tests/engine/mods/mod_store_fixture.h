// A mod's storage from the tests' side: a loaded mod whose `mod.storage` a test fills and reads with Lua, and
// its codec operations with their messages as strings.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdlib>
#include <string>

#include "engine/mods/mod.h"
#include "engine/mods/mod_store.h"
#include "tests/engine/mods/mod_fixture.h"

namespace mod_store_fixture {

using namespace mod_fixture;

inline mod_ptr storage_mod(const char *name = "test") {
  load_result loaded = load_files({{"main.lua", "mod.description('keeps things')\n"}}, 1, nullptr, name);
  EXPECT_TRUE(loaded.mod) << loaded.message;
  return std::move(loaded.mod);
}

// Runs `code` in the mod's state with `s` bound to its `mod.storage`; answers what it returns, through tostring,
// or "error: " and the message. The stack is left as it was.
inline std::string lua(kestrin_mod *mod, const std::string &code) {
  lua_State *L = mod->lua;
  const int top = lua_gettop(L);
  const int32_t budget = mod->budget;
  mod->budget = 1 << 30;
  std::string result;
  const std::string chunk = "local s = ...\n" + code;
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK) {
    result = std::string("error: ") + lua_tostring(L, -1);
  } else {
    lua_rawgeti(L, LUA_REGISTRYINDEX, mod->storage_ref);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      result = std::string("error: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
    } else if (!lua_isnil(L, -1)) {
      size_t length = 0;
      const char *text = luaL_tolstring(L, -1, &length);
      result.assign(text, length);
    }
  }
  mod->budget = budget;
  lua_settop(L, top);
  return result;
}

struct outcome {
  int result;
  std::string bytes;    // what was written
  std::string message;  // the refusal
};

inline outcome encode(kestrin_mod *mod) {
  char message[256] = "";
  size_t length = 0;
  uint8_t *bytes = mod_store_encode_live(mod, &length, message, sizeof message);
  outcome out{bytes ? 0 : -1, bytes ? std::string(reinterpret_cast<char *>(bytes), length) : "", message};
  std::free(bytes);
  return out;
}

inline outcome decode(kestrin_mod *mod, const std::string &bytes) {
  char message[256] = "";
  const int result = mod_store_decode_live(mod, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), message,
                                           sizeof message);
  return {result, "", result == 0 ? "" : message};
}

inline outcome check(kestrin_mod *mod, const std::string &bytes) {
  char message[256] = "";
  const int result =
      mod_store_check(mod, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), message, sizeof message);
  return {result, "", result == 0 ? "" : message};
}

inline std::string slot(const kestrin_mod *mod, uint32_t file) {
  const kestrin_mod_slot &s = mod->slots[file];
  return s.length ? std::string(reinterpret_cast<const char *>(s.bytes), s.length) : "";
}

inline void set_slot(kestrin_mod *mod, uint32_t file, const std::string &bytes) {
  char message[256] = "";
  ASSERT_EQ(mod_store_set_slot(mod, file, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), message,
                               sizeof message),
            0)
      << message;
}

}  // namespace mod_store_fixture
