// The mod runtime: one Lua 5.4 state per mod, bounded and budgeted, running the prelude and the mod's files.
//
// Contract in short:
// - The state opens only the base, coroutine, table, string, math and utf8 libraries; the prelude
//   (engine/mods/mod_prelude.lua) builds the sandbox every file of the mod runs in.
// - Memory: the state's heap never passes 32 MiB (33 MiB while a fault is reported). Work: Lua instructions
//   (counted every 1000) and, during budgeted calls, growing allocations (one unit per 16 bytes) and library
//   work billed by the prelude count down one budget: 50000000 for the load, 2000000 for a conversation start
//   and for each conversation frame. Time: a budgeted call's processor time is bounded at a multiple of what its
//   budget takes as plain Lua in the mod's own state (timed when it opens); the calls of conversations have a
//   reserve besides that slow calls use up and calls under the bound fill again, the load none. Past it the mod
//   is stopped (refused while it loads), holding the game below its pace.
// - Lua errors unwind by longjmp (the C Lua library): the host functions here hold nothing with a destructor
//   across a call that can raise, and every host call into Lua that can raise runs in a protected call.
// - A failure while the mod runs stops that mod alone (mod_fault); a stopped mod runs no Lua again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct kestrin_mod;
struct lua_State;

inline constexpr int32_t kestrin_mod_load_budget = 50000000;
inline constexpr int32_t kestrin_mod_frame_budget = 2000000;

// Opens the mod's state, runs the prelude and main.lua (in a thread of the state, whose calls a failure keeps).
// 0, or -1 with the message: a budget's message names the load's budget; an error Lua gives no place (its memory
// error) is placed at the innermost line of the mod's files that ran, calls nested deeper than 10000 told as a
// stack overflow. On failure the state may stay open, for the caller to close.
int mod_lua_open(kestrin_mod *mod, char *msg, size_t msg_size);

// Closes the state when there is one; the state and the conversation become none.
void mod_lua_close(kestrin_mod *mod);

// Starts the conversation of the mod's NPC npc_index (any running one is dropped first). 0, or -1 after
// stopping the mod (also -1, with nothing done, for a stopped mod or one without a state).
int mod_lua_start_conversation(kestrin_mod *mod, uint32_t npc_index);

// Resumes the conversation once with this frame's keys (and the mod's previous keys): 1 while it goes on, 0
// when there is none, when it ended or when it failed (the mod then stopped).
int mod_lua_conversation_frame(kestrin_mod *mod, uint32_t keys);

// Drops the running conversation without running it; no fault.
void mod_lua_drop_conversation(kestrin_mod *mod);

// Calls the function under `arguments` arguments at the top of the mod's main stack, protected and without
// results, under a frame's budget, the budget before it put back after. Charged (1), growing allocations cost
// budget too. 0, or -1 with the message: the allocation message for a charged call that was refused memory for
// want of budget, else the error value when it is a string, else the fallback. The stack is left as it was
// before the function was pushed.
int mod_lua_budgeted_call(kestrin_mod *mod, int arguments, int charged, const char *fallback, char *msg,
                          size_t msg_size);

// Stops the mod with the formatted message: its error text, one more error, the stop bar, a line on standard
// error, and no conversation.
[[gnu::format(printf, 2, 3)]] void mod_fault(kestrin_mod *mod, const char *format, ...);

// For the primitives of the other mod files: the mod of a state, and helpers that raise Lua errors.
kestrin_mod *mod_of(lua_State *L);
// Formats into a plain buffer (cut at 511 bytes) and raises it as a Lua error without a position.
[[noreturn, gnu::format(printf, 2, 3)]] void mod_raise(lua_State *L, const char *format, ...);
// Takes units of work from the budget; raises the budget's message when they are more than it holds.
void mod_charge(lua_State *L, double units);

// The index of the record called name among the first count records (houses, sprites), or -1.
template <typename Record>
int mod_find_named(const Record *records, uint32_t count, const char *name) {
  for (uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(records[i].name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}
