// Drawing for mods: the 160x144 overlay of a mod, its routines (also used by the mod's own stop bar), the
// colour notation "#rrggbb", the game's font, and the surface methods behind the prelude's drawing context.
//
// Every routine clips to the overlay; a routine that writes a pixel sets the mod's overlay-drawn flag.
// Coordinates a mod gives are clamped to -1024..1024 and rounded down (NaN: -1024) before they arrive here.
#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

struct kestrin_mod;
struct kestrin_mod_sprite;

// The whole overlay transparent; the drawn flag is left as it is.
void mod_draw_clear(kestrin_mod *mod);
// Fills the part of the rectangle inside the overlay; nothing for an empty part or a colour of alpha 0.
void mod_draw_rect(kestrin_mod *mod, int x, int y, int width, int height, uint32_t colour);
// Copies the sprite's pixels of nonzero alpha with its upper-left corner at x, y; flip mirrors left to right.
void mod_draw_sprite(kestrin_mod *mod, const kestrin_mod_sprite *sprite, int x, int y, bool flip);
// Draws text[0, length) in the game's font, characters 8 pixels apart, skipping those whose left edge is at
// 160 or beyond. 0, or -1 at a character the font lacks (those before it drawn), its bytes in the message.
int mod_draw_text(kestrin_mod *mod, const char *text, size_t length, int x, int y, uint32_t colour, char *msg,
                  size_t msg_size);
// "#rrggbb" (exactly 7 characters, either case) as 0xFFrrggbb: 0, or -1 for anything else.
int mod_parse_colour(const char *text, uint32_t *out);
// The 4096 font bytes at bank:address of the ROM image (address 4000-7FFF in the bank's window); a blank font
// (all 0xFF, which draws nothing) when the image does not hold them.
void mod_font_load(kestrin_mod *mod, const uint8_t *rom, size_t rom_size, uint32_t bank, uint32_t address);

// clear, rect, sprite and text; the first argument is the surface table, which they ignore.
extern const luaL_Reg mod_surface_methods[];
