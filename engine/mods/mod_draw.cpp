// The mods' overlay drawing and the surface methods. The lua_CFunctions here hold nothing with a destructor:
// a raising call leaves them by longjmp.
#include "engine/mods/mod_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/mods/mod.h"
#include "engine/mods/mod_lua.h"
#include "engine/mods/mod_text.h"

namespace {

// Turns a mod's Lua drawing calls into pixels of the overlay stored in the mod. The surface
// methods take their arguments from index 2 on, check them and pass plain values to the mod_draw
// routines, which clip and write. Colours are 0xAARRGGBB; pixels are stored without blending, and
// drawing with an alpha of 0 changes nothing. Text reads mod->font, so mod_font_load has to run
// before it.
constexpr uint32_t default_clear = 0xFF000000;
constexpr uint32_t default_rect = 0xFFFFFFFF;
constexpr uint32_t default_text = 0xFFF8F8F8;
constexpr int glyph_width = 8;
constexpr int glyph_height = 16;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void put(kestrin_mod *mod, int x, int y, uint32_t colour) {
  // Tested before the index is formed: x = -1 in row 5 would otherwise land on the last pixel of
  // row 4.
  if (x < 0 || y < 0 || x >= kestrin_mod_width || y >= kestrin_mod_height) return;
  mod->overlay[y * kestrin_mod_width + x] = colour;
  mod->overlay_drawn = 1;
}

// A coordinate given by a mod: clamped to -1024..1024, rounded down, NaN as -1024.
int coordinate(lua_State *L, int index) {
  const double value = static_cast<double>(luaL_checknumber(L, index));
  // NaN has to go first, because std::clamp passes it through and casting it to int is undefined.
  // The floor takes -0.5 to -1, where a bare cast would give 0.
  if (std::isnan(value)) return -1024;
  return static_cast<int>(std::floor(std::clamp(value, -1024.0, 1024.0)));
}

// The optional colour at index: the default when absent or nil.
uint32_t colour_argument(lua_State *L, int index, uint32_t fallback) {
  if (lua_isnoneornil(L, index)) return fallback;
  uint32_t colour = 0;
  size_t length = 0;
  // The type is tested first because lua_tolstring would also accept a number and turn the stack
  // value into a string.
  const char *text = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
  if (!text || length != 7 || mod_parse_colour(text, &colour) != 0) {
    mod_raise(L, "a colour is written \"#rrggbb\"");
  }
  return colour;
}

int g_clear(lua_State *L) {
  const uint32_t colour = colour_argument(L, 2, default_clear);
  mod_draw_rect(mod_of(L), 0, 0, kestrin_mod_width, kestrin_mod_height, colour);
  return 0;
}

int g_rect(lua_State *L) {
  const uint32_t colour = colour_argument(L, 6, default_rect);
  const int x = coordinate(L, 2);
  const int y = coordinate(L, 3);
  // Sizes pass through the same clamp, so x + width stays within -2048..2048; a negative size
  // draws nothing.
  const int width = coordinate(L, 4);
  const int height = coordinate(L, 5);
  mod_draw_rect(mod_of(L), x, y, width, height, colour);
  return 0;
}

int g_sprite(lua_State *L) {
  kestrin_mod *mod = mod_of(L);
  const char *name = luaL_checkstring(L, 2);
  const int sprite = mod_find_named(mod->sprites, mod->sprite_count, name);
  if (sprite < 0) mod_raise(L, "g:sprite: no sprite %s (mod.sprite declares them)", name);
  const int x = coordinate(L, 3);
  const int y = coordinate(L, 4);
  mod_draw_sprite(mod, &mod->sprites[sprite], x, y, lua_toboolean(L, 5) != 0);
  return 0;
}

int g_text(lua_State *L) {
  size_t length = 0;
  const char *text = luaL_checklstring(L, 2, &length);
  // Charged before the drawing loop, whose work grows with the length: 1 for every 16 whole bytes,
  // so 40 bytes charge 2 and 15 charge 0.
  mod_charge(L, static_cast<double>(length >> 4));
  const uint32_t colour = colour_argument(L, 5, default_text);
  const int x = coordinate(L, 3);
  const int y = coordinate(L, 4);
  char character[16];
  if (mod_draw_text(mod_of(L), text, length, x, y, colour, character, sizeof character) != 0) {
    mod_raise(L, "g:text: the game's font has no '%s'", character);
  }
  return 0;
}

}  // namespace

void mod_draw_clear(kestrin_mod *mod) { std::memset(mod->overlay, 0, sizeof mod->overlay); }

void mod_draw_rect(kestrin_mod *mod, int x, int y, int width, int height, uint32_t colour) {
  if ((colour >> 24) == 0) return;
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  // The right and bottom edges are exclusive: x = -10 with width 30 gives left 0 and right 20, so
  // 20 pixels a row.
  const int right = std::min(x + width, kestrin_mod_width);
  const int bottom = std::min(y + height, kestrin_mod_height);
  if (left >= right || top >= bottom) return;
  for (int row = top; row < bottom; ++row) {
    std::fill_n(mod->overlay + row * kestrin_mod_width + left, right - left, colour);
  }
  mod->overlay_drawn = 1;
}

void mod_draw_sprite(kestrin_mod *mod, const kestrin_mod_sprite *sprite, int x, int y, bool flip) {
  for (int row = 0; row < sprite->height; ++row) {
    for (int column = 0; column < sprite->width; ++column) {
      const int source = flip ? sprite->width - 1 - column : column;
      const uint32_t pixel = sprite->pixels[row * sprite->width + source];
      if (pixel >> 24) put(mod, x + column, y + row, pixel);
    }
  }
}

int mod_draw_text(kestrin_mod *mod, const char *text, size_t length, int x, int y, uint32_t colour, char *msg,
                  size_t msg_size) {
  const char *end = text + length;
  for (const char *cursor = text; cursor < end; x += glyph_width) {
    const char *at = cursor;
    const int code = mod_font_char(&cursor, end);
    if (code < 0) {
      // Moves the cursor past the refused character, so that cursor - at is its length in bytes
      // for the message.
      mod_text_skip(&cursor, end);
      std::snprintf(msg, msg_size, "%.*s", static_cast<int>(cursor - at), at);
      return -1;
    }
    // Goes on instead of returning, so a missing character is still reported when it lies off the
    // overlay or the colour is invisible.
    if (x >= kestrin_mod_width || (colour >> 24) == 0) continue;
    const uint8_t *glyph = mod->font + code * glyph_height;
    for (int row = 0; row < glyph_height; ++row) {
      for (int column = 0; column < glyph_width; ++column) {
        // A clear bit is ink and bit 7 is the leftmost column: a row byte of 0x7F draws only the
        // left pixel.
        if (!((glyph[row] >> (7 - column)) & 1)) put(mod, x + column, y + row, colour);
      }
    }
  }
  return 0;
}

int mod_parse_colour(const char *text, uint32_t *out) {
  if (std::strlen(text) != 7 || text[0] != '#') return -1;
  uint32_t value = 0;
  for (int i = 1; i < 7; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *out = 0xFF000000u | value;
  return 0;
}

void mod_font_load(kestrin_mod *mod, const uint8_t *rom, size_t rom_size, uint32_t bank, uint32_t address) {
  std::memset(mod->font, 0xFF, sizeof mod->font);
  // Below 0x4000 the address is the offset and the bank is ignored; above, bank 2 with address
  // 0x4100 gives 0x8100.
  const uint64_t offset = address >= 0x4000 ? uint64_t{bank} * 0x4000 + address - 0x4000 : address;
  // The offset is compared first, since rom_size - offset would wrap for an offset past the end.
  if (rom && offset <= rom_size && rom_size - offset >= sizeof mod->font) {
    std::memcpy(mod->font, rom + offset, sizeof mod->font);
  }
}

const luaL_Reg mod_surface_methods[] = {
    {"clear", g_clear}, {"rect", g_rect}, {"sprite", g_sprite}, {"text", g_text}, {nullptr, nullptr},
};
