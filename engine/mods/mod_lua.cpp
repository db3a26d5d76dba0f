// The mod runtime: the state, its allocator and count hook, the host primitives, and conversations.
//
// Every lua_CFunction here may be left by longjmp at any call that can raise (luaL_error, luaL_check*, any
// allocating lua_ call): none holds an object with a destructor, and messages are formatted into plain buffers
// before they are raised.
#include "engine/mods/mod_lua.h"
#include "core/log.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <ctime>
#if KESTRIN_TEST_SEAMS
#include <mutex>
#endif

#include <lua.hpp>
#include <unistd.h>

#include "engine/mods/mod.h"
#include "engine/mods/mod_draw.h"
#include "engine/mods/mod_game.h"
#include "engine/mods/mod_prelude.h"
#include "engine/mods/mod_text.h"

namespace {

constexpr uint64_t heap_ceiling = 33554432;        // 32 MiB
constexpr uint64_t fault_heap_ceiling = 34603008;  // 33 MiB, while a fault is reported
constexpr int hook_period = 1000;                  // Lua instructions between two counts
// The call whose budget the messages name: "a frame" for a conversation's start, its frames and the calls of the
// game's file operations, "its load" for main.lua and the files it requires.
const char *budget_call(const kestrin_mod *mod) {
  return mod->budget_whole == kestrin_mod_load_budget ? "its load" : "a frame";
}
constexpr uint32_t print_line_limit = 100;  // lines of print in one budgeted call
constexpr size_t print_text_limit = 1024;   // bytes of one printed line, escapes counted
// A budgeted call's processor time is bounded at frame_time_multiple times what its budget's units take as plain
// Lua in its own state: the median of measured_intervals count intervals of a fixed mix of instructions, timed
// when the state opens. The multiple covers mixes of instructions dearer than the measured one and a processor
// shared with other work since (a core's sibling thread busy, caches taken): a frame of the budget's work of
// plain Lua takes well under it. A call may run past its bound into a reserve of debt_multiple bounds, which what
// it takes beyond its bound uses up and what later calls leave under theirs fills again: a lone slow frame (the
// collector's atomic step, a burst of page faults) goes on, a mod whose frames keep taking more is stopped within
// a few. The load is one call with no later frames to even out: it is held to its bound alone, never the
// reserve. The bound is never looser than 1 ms per 8000 units (slowest_interval_ns).
constexpr uint64_t frame_time_multiple = 3;
constexpr uint64_t debt_multiple = 3;
constexpr uint32_t warming_intervals = 16;  // run first and not timed: the state's first pages and the caches
constexpr uint32_t measured_intervals = 48;
constexpr uint64_t slowest_interval_ns = 125000;  // 1000 units at 8000 a millisecond
constexpr uint64_t fastest_interval_ns = 500;     // half a nanosecond an instruction: no machine is faster

#if KESTRIN_TEST_SEAMS
uint32_t seam_backstop_us = 0;  // the backstop timer's processor time in microseconds; 0 the call's allowance
uint64_t seam_fail_at = 0;      // the first growing allocation to refuse, counted from the last arming; 0 none
uint64_t seam_count = 0;
// The kept state: kestrin_mod_free parks its mod's state here emptied, the next kestrin_mod_load takes it.
std::mutex seam_kept_lock;
bool seam_keep_states = false;
lua_State *seam_kept_state = nullptr;
uint64_t seam_kept_heap = 0;  // bytes the kept state holds
// A kept state holds the prelude's function compiled at its first load under this key of its registry.
const char kept_prelude_key = 0;

bool seam_refuses() {
  ++seam_count;
  return seam_fail_at != 0 && seam_count >= seam_fail_at;
}
#endif

// Lua's allocator contract; osize counts only when a block exists. A call that does not grow a block is never
// refused: Lua assumes a shrink cannot fail.
void *bounded_alloc(void *user, void *block, size_t osize, size_t nsize) {
  auto *mod = static_cast<kestrin_mod *>(user);
  const size_t old_size = block ? osize : 0;
  if (nsize == 0) {
    mod->heap -= old_size;
    std::free(block);
    return nullptr;
  }
  if (nsize <= old_size) {
    void *shrunk = std::realloc(block, nsize);
    mod->heap -= old_size - nsize;
    return shrunk ? shrunk : block;
  }
  const uint64_t grown = nsize - old_size;
  if (mod->fault_report) {
    if (mod->heap + grown > fault_heap_ceiling) return nullptr;
  } else {
    if (mod->heap + grown > heap_ceiling) return nullptr;
    if (mod->charging) {
      // Lua retries a refused allocation after an emergency collection: once the mark is set no growth is
      // granted until the budgeted call ends, or the retry would escape the frame's charge.
      if (mod->over_budget) return nullptr;
      if (mod->budget >= 0) {
        mod->budget -= static_cast<int32_t>(grown >> 4);
        if (mod->budget < 0) {
          mod->over_budget = 1;
          return nullptr;
        }
      }
    }
  }
#if KESTRIN_TEST_SEAMS
  if (seam_refuses()) return nullptr;
#endif
  void *grown_block = std::realloc(block, nsize);
  if (grown_block) mod->heap += grown;
  return grown_block;
}

void count_hook(lua_State *L, lua_Debug *) {
  kestrin_mod *mod = mod_of(L);
  if (mod->backstop_fired && mod->budget_whole == kestrin_mod_load_budget) {
    mod_raise(L, "the mod's load takes longer than its budget's work (%d) takes here (over %.1f ms of processor time)",
              mod->budget_whole, static_cast<double>(mod->backstop_us) / 1e3);
  }
  if (mod->backstop_fired) {
    mod_raise(L,
              "the mod's frames take longer than its budget's work takes here (over %.1f ms of processor time a "
              "frame), holding the game below its pace",
              static_cast<double>(mod->backstop_us) / 1e3);
  }
  mod->budget -= hook_period;
  if (mod->budget < 0) {
    mod_raise(L, "the mod ran more Lua instructions than %s allows (%d)", budget_call(mod), mod->budget_whole);
  }
}

// The name at index, checked for the 63 bytes a record holds; where names the interface for the message.
const char *checked_name(lua_State *L, int index, const char *where) {
  size_t length = 0;
  const char *name = luaL_checklstring(L, index, &length);
  if (length >= kestrin_mod_name_size) mod_raise(L, "%s: a name is at most 63 bytes", where);
  return name;
}

void copy_name(char (&out)[kestrin_mod_name_size], const char *name) { std::snprintf(out, sizeof out, "%s", name); }

// Copies text into out (out_size bytes, its terminating zero included) with every byte below 0x20 but tab, and
// 0x7F, written \xNN, so that what a mod writes never begins a line of its own. With traceback_breaks, a line
// feed that begins a line of Lua's traceback (one followed by a tab or by "stack traceback:") stays as it is.
// An escape is never cut.
void escape_text(const char *text, size_t length, char *out, size_t out_size, bool traceback_breaks) {
  static constexpr char heading[] = "stack traceback:";
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool kept_break = traceback_breaks && byte == '\n' && i + 1 < length &&
                            (text[i + 1] == '\t' || (length - i - 1 >= sizeof heading - 1 &&
                                                     std::memcmp(text + i + 1, heading, sizeof heading - 1) == 0));
    if ((byte >= 0x20 && byte != 0x7F) || byte == '\t' || kept_break) {
      if (n + 1 >= out_size) break;
      out[n++] = static_cast<char>(byte);
    } else {
      if (n + 4 >= out_size) break;
      std::snprintf(out + n, 5, "\\x%02x", byte);
      n += 4;
    }
  }
  if (out_size > 0) out[n] = 0;
}

// print(text): one line on standard error, escaped and cut at 1024 bytes; after 100 lines in one budgeted call
// one line says the rest are dropped.
int host_print(lua_State *L) {
  kestrin_mod *mod = mod_of(L);
  size_t length = 0;
  const char *text = lua_tolstring(L, 1, &length);
  if (mod->printed_lines > print_line_limit) return 0;
  if (mod->printed_lines++ == print_line_limit) {
    kestrin_log("mod %s: further output of this frame is dropped\n", mod->name);
    return 0;
  }
  char line[print_text_limit + 1];
  escape_text(text ? text : "", text ? length : 0, line, sizeof line, false);
  kestrin_log("mod %s: %s\n", mod->name, line);
  return 0;
}

const kestrin_mod_file *find_file(const kestrin_mod *mod, const char *name, size_t length) {
  for (uint32_t i = 0; i < mod->file_count; ++i) {
    const kestrin_mod_file &file = mod->files[i];
    if (std::strlen(file.name) == length && std::memcmp(file.name, name, length) == 0) return &file;
  }
  return nullptr;
}

// run_file(file name, environment): loads the file as text, makes the environment its _ENV and runs it.
int host_run_file(lua_State *L) {
  size_t length = 0;
  const char *name = luaL_checklstring(L, 1, &length);
  luaL_checktype(L, 2, LUA_TTABLE);
  const kestrin_mod_file *file = find_file(mod_of(L), name, length);
  if (!file) mod_raise(L, "the mod has no file %s", name);
  char chunk_name[kestrin_mod_name_size + 1];
  std::snprintf(chunk_name, sizeof chunk_name, "@%s", file->name);
  if (luaL_loadbufferx(L, file->text, file->length, chunk_name, "t") != LUA_OK) lua_error(L);
  lua_pushvalue(L, 2);
  lua_setupvalue(L, -2, 1);
  lua_call(L, 0, 1);
  return 1;
}

int host_description(lua_State *L) {
  kestrin_mod *mod = mod_of(L);
  size_t length = 0;
  const char *text = luaL_checklstring(L, 1, &length);
  if (mod->description_given) mod_raise(L, "mod.description: a mod has one description");
  if (length > kestrin_mod_description_limit || std::memchr(text, '\n', length) || std::memchr(text, 0, length)) {
    mod_raise(L, "mod.description: one line of %d bytes at most", static_cast<int>(kestrin_mod_description_limit));
  }
  std::memcpy(mod->description, text, length);
  mod->description[length] = 0;
  mod->description_given = 1;
  return 0;
}

// house(name, room, col, row)
int host_house(lua_State *L) {
  kestrin_mod *mod = mod_of(L);
  if (mod->house_count == kestrin_mod_house_limit) {
    mod_raise(L, "mod.house: a mod has %u houses at most", kestrin_mod_house_limit);
  }
  const char *name = checked_name(L, 1, "mod.house");
  if (mod_find_named(mod->houses, mod->house_count, name) >= 0) mod_raise(L, "mod.house: %s is declared twice", name);
  const lua_Integer room = luaL_checkinteger(L, 2);
  const lua_Integer col = luaL_checkinteger(L, 3);
  const lua_Integer row = luaL_checkinteger(L, 4);
  if (room < 0 || room > 255 || col < 0 || col > 7 || row < 0 || row > 4) {
    mod_raise(L,
              "mod.house: %s: the facade is three by three metatiles, with its door's front inside the room (col 0 "
              "to 7, row 0 to 4)",
              name);
  }
  kestrin_mod_house &house = mod->houses[mod->house_count++];
  copy_name(house.name, name);
  house.room = static_cast<uint8_t>(room);
  house.col = static_cast<uint8_t>(col);
  house.row = static_cast<uint8_t>(row);
  // The composition of houses sets the interior it builds; until then Ages' model is the overworld room's own.
  house.interior_group = mod->game == 1 ? 2 : 3;
  house.interior_room = mod->game == 1 ? house.room : 0;
  return 0;
}

// npc(name, house name) or npc(name, group, room)
int host_npc(lua_State *L) {
  kestrin_mod *mod = mod_of(L);
  if (mod->npc_count == kestrin_mod_npc_limit)
    mod_raise(L, "mod.npc: a mod has %u NPCs at most", kestrin_mod_npc_limit);
  const char *name = checked_name(L, 1, "mod.npc");
  kestrin_mod_npc npc{};
  copy_name(npc.name, name);
  if (lua_type(L, 2) == LUA_TSTRING) {
    const char *house_name = lua_tostring(L, 2);
    const int house = mod_find_named(mod->houses, mod->house_count, house_name);
    if (house < 0) mod_raise(L, "mod.npc: %s: no house %s (mod.house declares it first)", name, house_name);
    npc.house = house;
    npc.group = mod->houses[house].interior_group;
    npc.room = mod->houses[house].interior_room;
  } else {
    const lua_Integer group = luaL_checkinteger(L, 2);
    const lua_Integer room = luaL_checkinteger(L, 3);
    if (group < 0 || group > 7 || room < 0 || room > 255) {
      mod_raise(L, "mod.npc: %s: no room %lld/%02llx", name, static_cast<long long>(group),
                static_cast<unsigned long long>(room));
    }
    npc.house = -1;
    npc.group = static_cast<uint8_t>(group);
    npc.room = static_cast<uint8_t>(room);
  }
  mod->npcs[mod->npc_count++] = npc;
  return 0;
}

// sprite(name, width, height, pixels, palette): every pixel byte is resolved before the pixels are allocated,
// so nothing is held when a check raises.
int host_sprite(lua_State *L) {
  kestrin_mod *mod = mod_of(L);
  if (mod->sprite_count == kestrin_mod_sprite_limit) {
    mod_raise(L, "mod.sprite: a mod has %u sprites at most", kestrin_mod_sprite_limit);
  }
  const char *name = checked_name(L, 1, "mod.sprite");
  if (mod_find_named(mod->sprites, mod->sprite_count, name) >= 0)
    mod_raise(L, "mod.sprite: %s is declared twice", name);
  const lua_Integer width = luaL_checkinteger(L, 2);
  const lua_Integer height = luaL_checkinteger(L, 3);
  size_t length = 0;
  const char *pixels = luaL_checklstring(L, 4, &length);
  luaL_checktype(L, 5, LUA_TTABLE);
  if (width < 1 || width > kestrin_mod_width || height < 1 || height > kestrin_mod_height ||
      length != static_cast<size_t>(width * height)) {
    mod_raise(L, "mod.sprite: %s: %dx%d pixels do not fit the screen", name, static_cast<int>(width),
              static_cast<int>(height));
  }
  uint32_t colours[256];
  bool known[256] = {};
  known[static_cast<unsigned char>('.')] = known[static_cast<unsigned char>(' ')] = true;
  colours[static_cast<unsigned char>('.')] = colours[static_cast<unsigned char>(' ')] = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(pixels[i]);
    if (known[byte]) continue;
    lua_pushlstring(L, pixels + i, 1);
    lua_rawget(L, 5);
    const char *colour = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    if (!colour || mod_parse_colour(colour, &colours[byte]) != 0) {
      const char character[2] = {static_cast<char>(byte), 0};
      mod_raise(L, "mod.sprite: %s: the palette gives no colour \"#rrggbb\" to '%s'", name, character);
    }
    known[byte] = true;
    lua_pop(L, 1);
  }
  auto *argb = static_cast<uint32_t *>(std::malloc(length * sizeof(uint32_t)));
  if (!argb) mod_raise(L, "mod.sprite: out of memory");
  for (size_t i = 0; i < length; ++i) argb[i] = colours[static_cast<unsigned char>(pixels[i])];
  kestrin_mod_sprite &sprite = mod->sprites[mod->sprite_count++];
  copy_name(sprite.name, name);
  sprite.width = static_cast<int32_t>(width);
  sprite.height = static_cast<int32_t>(height);
  sprite.pixels = argb;
  return 0;
}

int host_charge(lua_State *L) {
  mod_charge(L, luaL_checknumber(L, 1));
  return 0;
}

constexpr luaL_Reg primitives[] = {
    {"print", host_print},   {"run_file", host_run_file},       {"npc", host_npc},       {"house", host_house},
    {"sprite", host_sprite}, {"description", host_description}, {"charge", host_charge}, {nullptr, nullptr},
};

constexpr const char *key_names[8] = {"right", "left", "up", "down", "a", "b", "select", "start"};

// The length of the place an error message begins with ("main.lua:6: ", a chunk's name of at most
// place_name_most bytes, a colon, a line number, a colon and a blank), or 0.
constexpr size_t place_name_most = 64;
size_t place_length(const char *text, size_t length) {
  size_t i = 0;
  while (i < length && i < place_name_most && text[i] != ':' && text[i] != '\n') ++i;
  if (i == 0 || i >= length || text[i] != ':') return 0;
  const size_t digits = ++i;
  while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits || i + 1 >= length || text[i] != ':' || text[i + 1] != ' ') return 0;
  return i + 2;
}

// Copies an error message into out as escape_text does, each place of the run of places it begins with that
// repeats one before it left out: an error raised again at every level of a recursion ("main.lua:6: main.lua:6:
// ... C stack overflow") keeps its place once and its reason whole. Bounded buffers only: this runs where
// memory may have run out.
void message_text(const char *text, size_t length, char *out, size_t out_size) {
  char folded[2 * kestrin_mod_error_size];
  size_t n = 0;
  std::string_view kept[8];
  size_t kept_count = 0;
  size_t at = 0;
  for (size_t place = 0; (place = place_length(text + at, length - at)) > 0; at += place) {
    const std::string_view seen(text + at, place);
    if (std::find(kept, kept + kept_count, seen) != kept + kept_count) continue;
    if (kept_count == std::size(kept)) break;
    kept[kept_count++] = seen;
    const size_t copied = std::min(place, sizeof folded - n);
    std::memcpy(folded + n, seen.data(), copied);
    n += copied;
  }
  const size_t rest = std::min(length - at, sizeof folded - n);
  std::memcpy(folded + n, text + at, rest);
  escape_text(folded, n + rest, out, out_size, false);
}

// The error value at the top of L as a message, formatted without asking Lua for memory.
void error_text(lua_State *L, const char *fallback, char *out, size_t out_size) {
  if (lua_type(L, -1) == LUA_TSTRING) {
    size_t length = 0;
    const char *text = lua_tolstring(L, -1, &length);
    message_text(text, length, out, out_size);
  } else if (lua_type(L, -1) == LUA_TNUMBER && lua_isinteger(L, -1)) {
    std::snprintf(out, out_size, "%" PRId64, static_cast<int64_t>(lua_tointeger(L, -1)));
  } else if (lua_type(L, -1) == LUA_TNUMBER) {
    std::snprintf(out, out_size, "%.14g", static_cast<double>(lua_tonumber(L, -1)));
  } else {
    std::snprintf(out, out_size, "%s", fallback);
  }
}

// The message of a failed budgeted call whose error value is at the top of L: the allocation message when an
// allocation was refused for want of budget, else the value (escaped, its places folded) when it is a string,
// else the fallback.
void failure_text(const kestrin_mod *mod, lua_State *L, const char *fallback, char *out, size_t out_size) {
  if (mod->over_budget) {
    std::snprintf(out, out_size, "the mod did more work than %s allows (its allocations counted)", budget_call(mod));
  } else if (lua_type(L, -1) == LUA_TSTRING) {
    size_t length = 0;
    const char *text = lua_tolstring(L, -1, &length);
    message_text(text, length, out, out_size);
  } else {
    std::snprintf(out, out_size, "%s", fallback);
  }
}

// The libraries a mod's state opens: the prelude builds the sandbox from them.
constexpr luaL_Reg libraries[] = {
    {"_G", luaopen_base},
    {LUA_COLIBNAME, luaopen_coroutine},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_UTF8LIBNAME, luaopen_utf8},
};

// Pushes the prelude's function, compiled from its text in text mode (a state kept by the seam: the one it
// compiled at its first load).
void push_prelude(lua_State *L) {
#if KESTRIN_TEST_SEAMS
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kept_prelude_key) == LUA_TFUNCTION) return;
  lua_pop(L, 1);
#endif
  if (luaL_loadbufferx(L, kestrin_mod_prelude, kestrin_mod_prelude_size, "=prelude", "t") != LUA_OK) lua_error(L);
#if KESTRIN_TEST_SEAMS
  if (seam_keep_states) {
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kept_prelude_key);
  }
#endif
}

// Opens the libraries, loads the prelude, builds the host table, runs the prelude and keeps its entry table.
int prepare_protected(lua_State *L) {
  kestrin_mod *mod = mod_of(L);
  for (const luaL_Reg &library : libraries) {
    luaL_requiref(L, library.name, library.func, 1);
    lua_pop(L, 1);
  }
  push_prelude(L);
  lua_createtable(L, 0, 40);
  luaL_setfuncs(L, primitives, 0);
  luaL_setfuncs(L, mod_text_primitives, 0);
  luaL_setfuncs(L, mod_game_primitives, 0);
  lua_pushstring(L, mod->game == 1 ? "ages" : "seasons");
  lua_setfield(L, -2, "game");
  lua_createtable(L, 0, 4);
  luaL_setfuncs(L, mod_surface_methods, 0);
  lua_pushvalue(L, -1);
  mod->surface_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_setfield(L, -2, "surface");
  lua_createtable(L, 0, 0);
  lua_pushvalue(L, -1);
  mod->storage_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_setfield(L, -2, "storage");
  lua_call(L, 1, 1);
  luaL_checktype(L, -1, LUA_TTABLE);
  mod->entry_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

// The body of the load's thread: the prelude, then main.lua with its growing allocations charged (the caller
// clears the charging flag after a failure).
int load_protected(lua_State *L) {
  kestrin_mod *mod = mod_of(L);
  prepare_protected(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, mod->entry_ref);
  lua_getfield(L, -1, "load_main");
  mod->charging = 1;
  lua_call(L, 0, 0);
  mod->charging = 0;
  return 0;
}

// Pushes the thread the load runs in, load_protected its body. A failed thread keeps its calls, so that the
// place of an error that carries none (Lua's memory error) can be read from them.
int load_thread_protected(lua_State *L) {
  lua_State *thread = lua_newthread(L);
  lua_pushcfunction(thread, load_protected);
  return 1;
}

// Calls nested deeper than this in a failed load are told as a recursion (Lua's stack grows 16 bytes a slot and
// each call takes a record of its own: the mod's memory runs out long before Lua's own limit of stack).
constexpr int recursion_depth = 10000;

// The place ("main.lua:6") of the innermost call of the failed thread that runs a file of the mod, from
// Lua's debug records (read without asking for memory); false when no such call is found near the top.
bool failed_place(lua_State *thread, char *out, size_t out_size) {
  lua_Debug call{};
  for (int level = 0; level < 32 && lua_getstack(thread, level, &call) == 1; ++level) {
    if (lua_getinfo(thread, "Sl", &call) != 0 && call.source != nullptr && call.source[0] == '@' &&
        call.currentline > 0) {
      char place[kestrin_mod_error_size];
      std::snprintf(place, sizeof place, "%s:%d", call.short_src, call.currentline);
      escape_text(place, std::strlen(place), out, out_size, false);
      return true;
    }
  }
  return false;
}

// The message of a failed load whose error value is at the top of thread, with status as lua_resume gave it.
// Lua's memory error and its error while handling an error carry no place: the innermost call in the mod's
// files gives it, and a memory error among calls nested deeper than recursion_depth is told as the recursion it
// is.
void load_failure_text(const kestrin_mod *mod, lua_State *thread, int status, char *out, size_t out_size) {
  if (mod->over_budget) {
    failure_text(mod, thread, "an error without a message", out, out_size);
    return;
  }
  error_text(thread, "an error without a message", out, out_size);
  if (status != LUA_ERRMEM && status != LUA_ERRERR) return;
  char place[kestrin_mod_name_size + 16];
  if (!failed_place(thread, place, sizeof place)) return;
  lua_Debug deepest{};
  if (status == LUA_ERRMEM && lua_getstack(thread, recursion_depth, &deepest) == 1) {
    std::snprintf(out, out_size, "%s: stack overflow (calls nested more than %d deep took all of the mod's %d MiB)",
                  place, recursion_depth, static_cast<int>(heap_ceiling >> 20));
    return;
  }
  char reason[kestrin_mod_error_size];
  std::snprintf(reason, sizeof reason, "%s", out);
  std::snprintf(out, out_size, "%s: %s", place, reason);
}

// Takes the NPC record (light userdata); keeps the coroutine its conversation runs in.
int start_protected(lua_State *L) {
  kestrin_mod *mod = mod_of(L);
  const auto *npc = static_cast<const kestrin_mod_npc *>(lua_touserdata(L, 1));
  lua_rawgeti(L, LUA_REGISTRYINDEX, mod->entry_ref);
  lua_getfield(L, -1, "conversation");
  lua_pushstring(L, npc->name);
  lua_call(L, 1, 1);
  lua_State *thread = lua_tothread(L, -1);
  if (!thread) mod_raise(L, "the conversation could not start");
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  mod->thread = thread;
  mod->thread_ref = reference;
  return 0;
}

// Takes the keys and the previous keys; answers { held = ..., pressed = ..., released = ... }.
int input_protected(lua_State *L) {
  const auto keys = static_cast<uint32_t>(luaL_checkinteger(L, 1));
  const auto previous = static_cast<uint32_t>(luaL_checkinteger(L, 2));
  const uint32_t sets[3] = {keys, keys & ~previous, ~keys & previous};
  static constexpr const char *set_names[3] = {"held", "pressed", "released"};
  lua_createtable(L, 0, 3);
  for (int set = 0; set < 3; ++set) {
    lua_createtable(L, 0, 8);
    for (int bit = 0; bit < 8; ++bit) {
      lua_pushboolean(L, (sets[set] >> bit) & 1);
      lua_setfield(L, -2, key_names[bit]);
    }
    lua_setfield(L, -2, set_names[set]);
  }
  return 1;
}

// Takes the failed thread and the message (light userdata); answers the message and the thread's traceback.
int traceback_protected(lua_State *L) {
  auto *thread = static_cast<lua_State *>(lua_touserdata(L, 1));
  const auto *message = static_cast<const char *>(lua_touserdata(L, 2));
  luaL_traceback(L, thread, message, 0);
  return 1;
}

// Releases the conversation's thread as it stands: its stack is never emptied through the API, which would run
// the __close of a to-be-closed variable pending in it outside any budgeted call; the collector frees the
// thread without closing them.
void release_thread(kestrin_mod *mod) {
  if (mod->thread) luaL_unref(mod->lua, LUA_REGISTRYINDEX, mod->thread_ref);
  mod->thread = nullptr;
  mod->thread_ref = LUA_NOREF;
}

// Cleans the Lua side after a failure, then stops the mod with the message.
void report(kestrin_mod *mod, const char *message) {
  char copy[kestrin_mod_error_size];
  std::snprintf(copy, sizeof copy, "%s", message);
  mod->fault_report = 1;
  lua_settop(mod->lua, 0);
  release_thread(mod);
  lua_gc(mod->lua, LUA_GCCOLLECT);
  mod->fault_report = 0;
  mod_fault(mod, "%s", copy);
}

// Runs fn protected on the main stack with the charging flag set: the status, the stack holding its results
// or its error value.
int charged_call(kestrin_mod *mod, int arguments, int results) {
  mod->charging = 1;
  const int status = lua_pcall(mod->lua, arguments, results, 0);
  mod->charging = 0;
  return status;
}

// Sets the budget of a budgeted call; nothing refused or printed in it yet.
void begin_budget(kestrin_mod *mod, int32_t budget) {
  mod->budget = budget;
  mod->budget_whole = budget;
  mod->over_budget = 0;
  mod->printed_lines = 0;
}

// ---- The processor-time bound. Library work that never returns to Lua is charged before it runs; what is left
// (one comparison of long strings, one copy of many varargs: an instruction each, whatever the time it takes) is
// stopped by a timer of the thread's processor time armed for each budgeted call at a multiple of what its
// budget's units take in this state (measure_interval). The timer's signal goes to the thread that armed it; its
// handler only marks the mod and sets the running state's count hook to every instruction (lua_sethook may be
// called from a signal handler; Lua's own interpreter stops a script so), and the hook stops the mod at the next
// instruction.

uint64_t thread_ns() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The plain Lua whose count intervals are timed: arithmetic, a local function's calls, and a table's integer and
// string keys, with no library; it runs until the hook has its marks, allocating nothing once its table is full
// (the collector's work and a heap the mod filled would not change its figure).
constexpr char measured_chunk[] =
    "local t, names, s, i = {}, { 'a', 'b', 'c', 'd' }, 0, 0\n"
    "local function mix(a, b) return a * 3 + b // 2 end\n"
    "while true do\n"
    "  i = i + 1\n"
    "  local k = i % 61 + 1\n"
    "  t[k] = mix(k, s) % 1000003\n"
    "  s = s + (t[(k * 7) % 61 + 1] or 0)\n"
    "  local n = names[i % 4 + 1]\n"
    "  t[n] = (t[n] or 0) + 1\n"
    "  if s > 1000000000 then s = s - 1000000000 end\n"
    "end\n";

void measure_hook(lua_State *L, lua_Debug *) {
  kestrin_mod *mod = mod_of(L);
  if (mod->interval_warming > 0) {
    --mod->interval_warming;
    return;
  }
  mod->interval_marks[mod->interval_mark_count++] = thread_ns();
  if (mod->interval_mark_count == measured_intervals + 1) {
    lua_pushliteral(L, "measured");
    lua_error(L);
  }
}

// The median processor time of one count interval of plain Lua in L, in nanoseconds (slowest_interval_ns when
// the clock fails), kept within what a processor can do. L runs nothing else meanwhile; its garbage is collected.
uint64_t measure_interval(kestrin_mod *mod, lua_State *L) {
  uint64_t marks[measured_intervals + 1] = {};
  mod->interval_marks = marks;
  mod->interval_mark_count = 0;
  mod->interval_warming = warming_intervals;
  lua_sethook(L, measure_hook, LUA_MASKCOUNT, hook_period);
  if (luaL_loadbufferx(L, measured_chunk, sizeof measured_chunk - 1, "=measure", "t") == LUA_OK) {
    lua_pcall(L, 0, 0, 0);
  }
  lua_sethook(L, nullptr, 0, 0);
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT);
  const bool whole = mod->interval_mark_count == measured_intervals + 1 && marks[0] != 0;
  mod->interval_marks = nullptr;
  mod->interval_mark_count = 0;
  if (!whole) return slowest_interval_ns;
  uint64_t intervals[measured_intervals];
  for (uint32_t i = 0; i < measured_intervals; ++i) intervals[i] = marks[i + 1] - marks[i];
  std::nth_element(intervals, intervals + measured_intervals / 2, intervals + measured_intervals);
  return std::clamp(intervals[measured_intervals / 2], fastest_interval_ns, slowest_interval_ns);
}

// The bound of a budgeted call of budget units, in nanoseconds.
uint64_t bound_ns(const kestrin_mod *mod, int32_t budget) {
  const uint64_t intervals = static_cast<uint64_t>(budget) / hook_period;
  return std::max<uint64_t>(1000, intervals * mod->interval_ns * frame_time_multiple);
}

int backstop_signal = 0;                    // the real-time signal the timers send; 0 until the handler is installed
kestrin_mod *volatile armed_mod = nullptr;  // the mod whose call the armed timer watches (a signal's check)

void backstop_handler(int, siginfo_t *info, void *) {
  if (info->si_code != SI_TIMER) return;
  kestrin_mod *mod = armed_mod;
  if (!mod || info->si_value.sival_ptr != mod) return;
  lua_State *running = mod->backstop_state;
  if (!running) return;
  mod->backstop_fired = 1;
  lua_sethook(running, count_hook, LUA_MASKCOUNT, 1);
}

// Takes the highest real-time signal nobody handles (SDL takes free ones from the lowest up) for the timers.
bool backstop_install() {
  if (backstop_signal != 0) return true;
  for (int signal = SIGRTMAX; signal >= SIGRTMIN; --signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
      continue;
    struct sigaction action {};
    action.sa_sigaction = backstop_handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) == 0) {
      backstop_signal = signal;
      return true;
    }
  }
  return false;
}

// Whether a budgeted call may run past its bound into the reserve its mod's frames share.
enum class reserve_use { shared, none };

struct backstop {
  kestrin_mod *mod;
  timer_t timer;
  bool armed;
  reserve_use reserve;
  uint64_t bound_ns;  // the call's bound
  uint64_t start_ns;  // the thread's processor time when it was armed
};

// Arms the backstop of a budgeted call of budget units that runs on running, at its bound and what is left of
// the reserve when it uses one. Without a timer (none free, or no signal) the call runs under its budget alone.
backstop backstop_arm(kestrin_mod *mod, lua_State *running, int32_t budget, reserve_use reserve) {
  backstop b{mod, {}, false, reserve, bound_ns(mod, budget), thread_ns()};
  mod->backstop_us = b.bound_ns / 1000;
  mod->backstop_fired = 0;
  if (!backstop_install()) return b;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = backstop_signal;
  event.sigev_value.sival_ptr = mod;
  event._sigev_un._tid = gettid();
  if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &b.timer) != 0) return b;
  const uint64_t whole_reserve = reserve == reserve_use::shared ? b.bound_ns * debt_multiple : 0;
  uint64_t ns = b.bound_ns + (whole_reserve > mod->pace_debt_ns ? whole_reserve - mod->pace_debt_ns : 0);
#if KESTRIN_TEST_SEAMS
  if (seam_backstop_us != 0) ns = uint64_t{seam_backstop_us} * 1000;
#endif
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  mod->backstop_state = running;
  armed_mod = mod;
  b.armed = timer_settime(b.timer, 0, &when, nullptr) == 0;
  if (!b.armed) timer_delete(b.timer);
  return b;
}

// Disarms it and settles the call's time with the reserve it uses; a signal already sent is handled before
// timer_delete returns. The count hook is put back when the signal changed it.
void backstop_disarm(const backstop &b) {
  if (b.armed) timer_delete(b.timer);
  const uint64_t now = thread_ns();
  if (b.reserve == reserve_use::shared && b.start_ns != 0 && now >= b.start_ns) {
    const uint64_t taken = now - b.start_ns;
    uint64_t &debt = b.mod->pace_debt_ns;
    debt = taken > b.bound_ns ? debt + (taken - b.bound_ns) : debt - std::min(debt, b.bound_ns - taken);
  }
  armed_mod = nullptr;
  lua_State *running = b.mod->backstop_state;
  b.mod->backstop_state = nullptr;
  if (b.mod->backstop_fired && running) lua_sethook(running, count_hook, LUA_MASKCOUNT, hook_period);
  b.mod->backstop_fired = 0;
}

#if KESTRIN_TEST_SEAMS
// ---- The kept state (test seam). A parked state belongs to no mod: it runs nothing, its allocator is a plain
// one (what it holds was counted when it was parked) and its extra space is none.

void *parked_alloc(void *, void *block, size_t, size_t nsize) {
  if (nsize == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, nsize);
}

// The kept state handed to mod, or none.
lua_State *take_kept_state(kestrin_mod *mod) {
  const std::lock_guard<std::mutex> hold(seam_kept_lock);
  lua_State *L = seam_kept_state;
  if (!L) return nullptr;
  seam_kept_state = nullptr;
  lua_setallocf(L, bounded_alloc, mod);
  mod->heap = seam_kept_heap;
  return L;
}

// Drops the libraries from the registry's loaded table and the global table, and the strings' metatable: the
// next load opens them afresh, and nothing a mod reached in them outlives it.
int forget_libraries_protected(lua_State *L) {
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushglobaltable(L);
  for (const luaL_Reg &library : libraries) {
    lua_pushnil(L);
    lua_setfield(L, -3, library.name);
    lua_pushnil(L);
    lua_setfield(L, -2, library.name);
  }
  lua_pushliteral(L, "");
  lua_pushnil(L);
  lua_setmetatable(L, -2);
  return 0;
}

// Empties the mod's state and parks it when the seam keeps states (one at a time: a state parked before is
// closed). Emptied: no stack, no reference of the mod's in the registry, no library (forget_libraries_protected)
// and its garbage collected; what stays is the global table's base functions, the compiled prelude and what Lua
// keeps of its own. False when the seam is off or the state cannot be emptied.
bool park_state(kestrin_mod *mod) {
  const std::lock_guard<std::mutex> hold(seam_kept_lock);
  if (!seam_keep_states) return false;
  lua_State *L = mod->lua;
  lua_settop(L, 0);
  release_thread(mod);
  for (int reference : {mod->entry_ref, mod->surface_ref, mod->storage_ref})
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
  lua_sethook(L, nullptr, 0, 0);
  lua_pushcfunction(L, forget_libraries_protected);
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) return false;
  // Collected until a collection frees nothing more: each one also frees half the call records the state keeps
  // spare, and a state that keeps none of a load's frees all it allocated (a fuzzer's leak check runs an input
  // again when its allocations and frees are not even).
  for (uint64_t held = UINT64_MAX; mod->heap < held;) {
    held = mod->heap;
    lua_gc(L, LUA_GCCOLLECT);
  }
  if (seam_kept_state) lua_close(seam_kept_state);
  seam_kept_heap = mod->heap;
  lua_setallocf(L, parked_alloc, nullptr);
  *static_cast<kestrin_mod **>(lua_getextraspace(L)) = nullptr;
  seam_kept_state = L;
  return true;
}
#endif

}  // namespace

kestrin_mod *mod_of(lua_State *L) { return *static_cast<kestrin_mod **>(lua_getextraspace(L)); }

void mod_raise(lua_State *L, const char *format, ...) {
  char message[kestrin_mod_error_size];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  lua_pushstring(L, message);
  lua_error(L);
  std::abort();  // lua_error does not return
}

void mod_charge(lua_State *L, double units) {
  kestrin_mod *mod = mod_of(L);
  if (units >= 0 && units <= mod->budget) {
    mod->budget -= static_cast<int32_t>(units);
    return;
  }
  mod->budget = -1;
  mod_raise(L, "the mod asked for more work than %s allows (%d instructions)", budget_call(mod), mod->budget_whole);
}

int mod_lua_open(kestrin_mod *mod, char *msg, size_t msg_size) {
  lua_State *L = nullptr;
#if KESTRIN_TEST_SEAMS
  L = take_kept_state(mod);
#endif
  if (!L) L = lua_newstate(bounded_alloc, mod);
  if (!L) {
    std::snprintf(msg, msg_size, "cannot create the Lua state");
    return -1;
  }
  mod->lua = L;
  *static_cast<kestrin_mod **>(lua_getextraspace(L)) = mod;
  mod->interval_ns = measure_interval(mod, L);
  begin_budget(mod, kestrin_mod_load_budget);
  // The load's thread takes the count hook from L when it is made.
  lua_sethook(L, count_hook, LUA_MASKCOUNT, hook_period);
  lua_pushcfunction(L, load_thread_protected);
  int status = lua_pcall(L, 0, 1, 0);
  if (status != LUA_OK) {
    error_text(L, "an error without a message", msg, msg_size);
    lua_settop(L, 0);
    return -1;
  }
  lua_State *thread = lua_tothread(L, -1);
  const backstop b = backstop_arm(mod, thread, kestrin_mod_load_budget, reserve_use::none);
  int results = 0;
  status = lua_resume(thread, L, 0, &results);
  mod->charging = 0;
  backstop_disarm(b);
  if (status == LUA_OK) {
    lua_settop(L, 0);
    return 0;
  }
  // A yield cannot cross the C calls the load runs in: anything but a finished load is a failure.
  load_failure_text(mod, thread, status, msg, msg_size);
  lua_settop(L, 0);
  return -1;
}

void mod_lua_close(kestrin_mod *mod) {
#if KESTRIN_TEST_SEAMS
  if (mod->lua && park_state(mod)) mod->lua = nullptr;
#endif
  if (mod->lua) lua_close(mod->lua);
  mod->lua = nullptr;
  mod->thread = nullptr;
  mod->thread_ref = LUA_NOREF;
}

int mod_lua_start_conversation(kestrin_mod *mod, uint32_t npc_index) {
  if (!mod->lua || mod->stopped || npc_index >= mod->npc_count) return -1;
  mod_lua_drop_conversation(mod);
  lua_State *L = mod->lua;
  begin_budget(mod, kestrin_mod_frame_budget);
  lua_settop(L, 0);
  lua_pushcfunction(L, start_protected);
  lua_pushlightuserdata(L, &mod->npcs[npc_index]);
  const backstop b = backstop_arm(mod, L, kestrin_mod_frame_budget, reserve_use::shared);
  const int status = charged_call(mod, 1, 0);
  backstop_disarm(b);
  if (status != LUA_OK) {
    char message[kestrin_mod_error_size];
    failure_text(mod, L, "the conversation could not start", message, sizeof message);
    report(mod, message);
    return -1;
  }
  lua_settop(L, 0);
  return 0;
}

int mod_lua_conversation_frame(kestrin_mod *mod, uint32_t keys) {
  if (!mod->thread) return 0;
  lua_State *L = mod->lua;
  lua_State *thread = mod->thread;
  begin_budget(mod, kestrin_mod_frame_budget);
  lua_settop(L, 0);
  lua_pushcfunction(L, input_protected);
  lua_pushinteger(L, keys);
  lua_pushinteger(L, mod->previous_keys);
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    report(mod, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "out of memory");
    return 0;
  }
  if (!lua_checkstack(thread, 1)) {
    report(mod, "out of memory");
    return 0;
  }
  lua_xmove(L, thread, 1);
  int results = 0;
  const backstop b = backstop_arm(mod, thread, kestrin_mod_frame_budget, reserve_use::shared);
  mod->charging = 1;
  const int status = lua_resume(thread, L, 1, &results);
  mod->charging = 0;
  backstop_disarm(b);
  if (status == LUA_YIELD) {
    lua_pop(thread, results);
    return 1;
  }
  if (status == LUA_OK) {
    release_thread(mod);
    return 0;
  }
  char message[kestrin_mod_error_size];
  failure_text(mod, thread, "an error without a message", message, sizeof message);
  mod->fault_report = 1;
  lua_settop(L, 0);
  lua_pushcfunction(L, traceback_protected);
  lua_pushlightuserdata(L, thread);
  lua_pushlightuserdata(L, message);
  if (lua_pcall(L, 2, 1, 0) == LUA_OK && lua_type(L, -1) == LUA_TSTRING) {
    // The message is escaped already; so are names in the traceback, its own line breaks kept.
    size_t length = 0;
    const char *traceback = lua_tolstring(L, -1, &length);
    escape_text(traceback, length, message, sizeof message, true);
  }
  report(mod, message);
  return 0;
}

void mod_lua_drop_conversation(kestrin_mod *mod) {
  if (mod->lua) release_thread(mod);
  mod->thread = nullptr;
  mod->thread_ref = LUA_NOREF;
}

int mod_lua_budgeted_call(kestrin_mod *mod, int arguments, int charged, const char *fallback, char *msg,
                          size_t msg_size) {
  lua_State *L = mod->lua;
  const int base = lua_gettop(L) - arguments - 1;
  const int32_t saved_budget = mod->budget, saved_whole = mod->budget_whole;
  mod->budget = mod->budget_whole = kestrin_mod_frame_budget;
  if (charged) mod->over_budget = 0;
  const backstop b = backstop_arm(mod, L, kestrin_mod_frame_budget, reserve_use::shared);
  const int status = charged ? charged_call(mod, arguments, 0) : lua_pcall(L, arguments, 0, 0);
  backstop_disarm(b);
  mod->budget = saved_budget;
  if (status != LUA_OK) {
    if (charged) {
      failure_text(mod, L, fallback, msg, msg_size);
    } else {
      error_text(L, fallback, msg, msg_size);
    }
  }
  mod->budget_whole = saved_whole;
  lua_settop(L, base);
  return status == LUA_OK ? 0 : -1;
}

void mod_fault(kestrin_mod *mod, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(mod->error, sizeof mod->error, format, arguments);
  va_end(arguments);
  ++mod->errors;
  mod->stopped = 1;
  mod->stop_bar_frames = 240;
  // The error's own line breaks (those escape_text keeps, its traceback's) end lines of the log; each line is
  // written whole.
  std::string_view error = mod->error;
  const size_t first = std::min(error.find('\n'), error.size());
  kestrin_log("kestrin: mod %s stopped: %.*s\n", mod->name, static_cast<int>(first), error.data());
  for (size_t at = first; at < error.size();) {
    const size_t end = std::min(error.find('\n', at + 1), error.size());
    kestrin_log("%.*s\n", static_cast<int>(end - at - 1), error.data() + at + 1);
    at = end;
  }
  mod_lua_drop_conversation(mod);
}

#if KESTRIN_TEST_SEAMS
uint32_t kestrin_mod_seam_backstop_us(uint32_t us) {
  const uint32_t replaced = seam_backstop_us;
  seam_backstop_us = us;
  return replaced;
}

int kestrin_mod_seam_keep_states(int keep) {
  const std::lock_guard<std::mutex> hold(seam_kept_lock);
  const int replaced = seam_keep_states ? 1 : 0;
  seam_keep_states = keep != 0;
  if (!seam_keep_states && seam_kept_state) {
    lua_close(seam_kept_state);
    seam_kept_state = nullptr;
  }
  return replaced;
}

uint64_t kestrin_mod_seam_fail_allocation(uint64_t k) {
  const uint64_t asked = seam_count;
  seam_fail_at = k;
  seam_count = 0;
  return asked;
}
#endif
