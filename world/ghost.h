// Ghost cores: a second core with its own guest on the same ROM image, run from a savestate of the live game
// into a neighbouring room to capture what that room looks like before the player gets there.
//
// What is here so far: the tests a ghost (and the view, of the live game) makes before it may start a
// transition: whether the game can be primed now, or run blind toward such a moment. Both answer 1 or 0 and,
// for 0, put the reason's sentence in *reason (when given); the reason is "" for 1.
#pragma once

#include <cstdint>

struct kestrin_guest;

int kestrin_ghost_primeable(kestrin_guest *guest, const char **reason);
int kestrin_ghost_prerunnable(kestrin_guest *guest, const char **reason);

// 1 when the guest address is present and lies in WRAM bank 0 (C000-CFFF): memory a ghost may write.
int kestrin_ghost_bank0_symbol(uint32_t guest_address);
