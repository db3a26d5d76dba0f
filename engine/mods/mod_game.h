// The game interface for mods: what a mod's Lua may read and ask of the running game, and the conversation's
// random generator.
//
// Contract in short:
// - The primitives (mod_game_primitives, handed to the prelude) check every value a mod gives before it
//   reaches the game: names are looked up in the game's own name lists, amounts in its rupee value table, and
//   every change goes through the guest's call queue (guest/guest_call.h) as one of the game's own routines,
//   run when the game next returns through the hooked call site. Nothing here writes game memory.
// - Names: a treasure is named by its identifier less "treasure_", a global flag less "globalflag_"; sounds and
//   rings by their whole identifier. Names are checked in the running guest's table set, or before the game
//   runs in the released set of the mod's game.
// - Reading or changing the game needs the attached guest (kestrin_mod::guest); without it the primitives raise
//   "%s: the game is not running yet (...)". Every refusal is a Lua error whose text begins with the function.
// - Payments queued by game.pay are remembered until their call has run, so that the rupees a mod reads count
//   each payment once.
#pragma once

#include <cstdint>

#include <lua.hpp>

struct kestrin_mod;

// rupees, pay, give, has, random, give_treasure, lose_treasure, play_sound, flag, set_flag, unset_flag, sound,
// treasure, global_flag.
extern const luaL_Reg mod_game_primitives[];

// Seeds the conversation's generator for a conversation that starts on host frame `frame`, from the game's seed
// byte (0 when the game has none or no guest is attached).
void mod_game_seed(kestrin_mod *mod, uint32_t frame);
// One draw of the generator: 1 to n (n at least 1).
uint32_t mod_game_random(kestrin_mod *mod, uint32_t n);
// Link's rupees less the payments queued and not yet run; 0 without a guest.
uint32_t mod_game_rupees(kestrin_mod *mod);
