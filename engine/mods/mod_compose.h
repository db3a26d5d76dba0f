// Mod houses built into the ROM image: every house that the session's mods declare gets its facade stamped into
// its town room (map group 0), an interior room of its own with the game's house interior, the keeper's object
// list, and a door and a way out in the game's warp tables (engine/mods/mod_warps.h).
//
// Contract in short:
// - The image is the unpatched US ROM of the game the first house's mod is for; its data tables are the
//   program's own (guest/profile.h). Every table is read only after its place has been checked against the
//   image; a table outside it refuses the composition.
// - The result is a 2 MiB image, new or written into the caller's room: the ROM, then copies of the layout groups
//   that gain layouts (each in two fresh banks), the header finished for the size. The given image is never
//   written.
// - On success the houses' interior group and room, and those of the NPCs that keep them, are set; on refusal
//   nothing of the mods or the image changes and everything taken is freed.
// - Refusals about one house read "mod %s: house %s in 0/%02x: %s" (mod, house, town room, reason).
// - Logs one line per house and one for the whole to the standard error stream. Main thread, before the core
//   starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/mods/mod.h"

inline constexpr size_t kestrin_mod_compose_size = 2097152;  // the composed image: 2 MiB

// Composes the houses of at most 8 mods (in the given order, houses in each mod's order; more mods are refused
// with "at most 8 mods at once") into a new image of the ROM. 0 with *out and *out_size set (the caller frees the
// image with free()); 0 with *out none and *out_size 0 when no mod declares a house; -1 with the message, *out
// none. Messages beside the per-house ones: "the ROM is already extended", "a house's room is not in a small-room
// layout group", "too many houses: the rooms of layout group %u have room for %zu new layouts, %u are asked", "the
// objects' bank has no free tail", "the ROM's tables for houses cannot be read", "out of memory" and those of the
// warp model's open, commit and check.
int mod_compose(kestrin_mod *const *mods, uint32_t mod_count, const uint8_t *rom, size_t rom_size, uint8_t **out,
                size_t *out_size, char *msg, size_t msg_size);

// mod_compose into the caller's room of kestrin_mod_compose_size bytes (which a caller composing again and again
// keeps): 0 with *image_size kestrin_mod_compose_size and the image written there, or 0 with *image_size 0 and
// the room untouched when no mod declares a house; -1 with the message (the same refusals, but for the image's
// allocation), *image_size 0 and the room's bytes undefined.
int mod_compose_into(kestrin_mod *const *mods, uint32_t mod_count, const uint8_t *rom, size_t rom_size, uint8_t *image,
                     size_t *image_size, char *msg, size_t msg_size);
