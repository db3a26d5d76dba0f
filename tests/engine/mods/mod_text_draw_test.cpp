/*
 * Checks how a mod's text is measured and wrapped, and what its scenes put on the overlay. The
 * text primitives are called directly as C functions on the mod's Lua state, with results and
 * errors both turned into strings. Drawing goes the long way: a script plays a scene, one frame
 * runs, and the tests then read overlay pixels or the mod's error. The last tests cover loading
 * the font from a ROM image and parsing colours.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/mods/mod.h"
#include "engine/mods/mod_draw.h"
#include "engine/mods/mod_lua.h"
#include "engine/mods/mod_text.h"
#include "tests/engine/mods/mod_fixture.h"

namespace mod_text_draw_test {

using namespace mod_fixture;

// Calls the text primitive name with the arguments pushed by push; answers its result (a table's lines joined
// by "|") or its error.
template <typename Push>
std::string call_text(kestrin_mod *mod, const char *name, Push push) {
  lua_State *L = mod->lua;
  // The name has to be in the list, because lua_pcall expects the function to lie on the stack
  // below the arguments that push adds.
  for (const luaL_Reg *primitive = mod_text_primitives; primitive->name; ++primitive) {
    if (std::string(primitive->name) == name) lua_pushcfunction(L, primitive->func);
  }
  const int arguments = push(L);
  // Each call starts with a full frame's budget, so a long table of cases does not use up what one
  // call may spend.
  mod->budget = kestrin_mod_frame_budget;
  std::string out;
  if (lua_pcall(L, arguments, 1, 0) != LUA_OK) {
    out = std::string("error: ") + lua_tostring(L, -1);
  } else if (lua_istable(L, -1)) {
    // The loop ends at the first entry that is not a string, normally the nil after the last line.
    // That value is still on the stack, hence the extra pop after the loop.
    for (lua_Integer i = 1; lua_rawgeti(L, -1, i) == LUA_TSTRING; ++i) {
      out += (i > 1 ? "|" : "") + std::string(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  } else {
    // lua_tostring also converts numbers, so a length comes back as text such as "4".
    out = lua_tostring(L, -1);
  }
  lua_settop(L, 0);
  return out;
}

std::string wrap(kestrin_mod *mod, const std::string &text) {
  return call_text(mod, "wrap", [&](lua_State *L) {
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

TEST(ModText, WrapBreaksTextIntoLinesOfTheBox) {
  load_result result = load_main("");
  ASSERT_TRUE(result.mod) << result.message;
  kestrin_mod *mod = result.mod.get();
  struct wrap_case {
    const char *text;
    const char *lines;
  };
  // A line holds 16 characters: "The quick brown" is 15, so "fox" moves to the next line. Runs of
  // spaces shrink to one, an empty line in the middle is kept, and a final newline adds no line.
  // "Bonjour, ça va ?" fits exactly because characters are counted, not its 17 bytes.
  const wrap_case cases[] = {
      {"", ""},
      {"a\n", "a"},
      {"a\n\nb", "a||b"},
      {"Bonjour, ça va ?", "Bonjour, ça va ?"},
      {"The quick brown fox jumps  over the lazy dog", "The quick brown|fox jumps over|the lazy dog"},
      {"Quoi ?!  Non !\nOui", "Quoi ?! Non !|Oui"},
      {"sixteen-letters! next", "sixteen-letters!|next"},
  };
  for (const wrap_case &c : cases) EXPECT_EQ(wrap(mod, c.text), c.lines) << c.text;
  // The word has 17 letters, one more than a line holds. It is refused, not split.
  EXPECT_EQ(wrap(mod, "abcdefghijklmnopq"),
            "error: the word \"abcdefghijklmnopq\" is longer than a line of the text box (16 characters)");
  EXPECT_EQ(wrap(mod, "prix: 5€"),
            "error: the game's font has no '€' (in \"prix: 5€\"); the guide lists its characters");
}

TEST(ModText, LengthAndPrefixCountFontCharacters) {
  load_result result = load_main("");
  ASSERT_TRUE(result.mod) << result.message;
  kestrin_mod *mod = result.mod.get();
  const auto length = [&](const std::string &text) {
    return call_text(mod, "length", [&](lua_State *L) {
      lua_pushlstring(L, text.data(), text.size());
      return 1;
    });
  };
  const auto prefix = [&](const std::string &text, int n) {
    return call_text(mod, "prefix", [&](lua_State *L) {
      lua_pushlstring(L, text.data(), text.size());
      lua_pushinteger(L, n);
      return 2;
    });
  };
  // The accented letter takes two bytes in UTF-8, so "émeu" is 5 bytes but 4 characters, and a
  // prefix must not cut a character in half. A count past the end answers the whole text.
  EXPECT_EQ(length("émeu"), "4");
  EXPECT_EQ(prefix("émeu", 1), "é");
  EXPECT_EQ(prefix("émeu", 0), "");
  EXPECT_EQ(prefix("émeu", 9), "émeu");
  EXPECT_EQ(length("Bonjour, ça va ?"), "16");
  EXPECT_EQ(length("5€\n"), "3");  // a character outside the font counts one, with its continuation bytes
  EXPECT_EQ(prefix("€x", 1), "€");
  EXPECT_EQ(length("ŒœÀü"), "4");
}

// A conversation that plays one scene drawing with draw (the body of draw(self, g)); its first frame drawn.
load_result scene_frame(const std::string &draw, const std::vector<uint8_t> *rom, const std::string &extra = "") {
  load_result result = start_keeper(
      "talk:play({ update = function() return true end, draw = function(self, g) " + draw + " end })", rom, extra);
  // A failed load is handed back as it is, so callers check result.mod before they read any
  // pixels.
  if (!result.mod) return result;
  testing::internal::CaptureStderr();
  frame(result.mod.get(), key_a);
  testing::internal::GetCapturedStderr();
  return result;
}

int drawn_pixels(const kestrin_mod *mod) {
  int count = 0;
  // An untouched overlay pixel is 0, while drawn colours carry an alpha of 0xFF, so even black,
  // 0xFF000000, counts as drawn.
  for (uint32_t p : mod->overlay) count += p != 0;
  return count;
}

TEST(ModDraw, RectanglesAreClippedAndColoursAreHashedHexadecimal) {
  load_result result = scene_frame("g:rect(-10, -10, 20, 20, '#FF8000')", nullptr);
  ASSERT_TRUE(result.mod) << result.message;
  EXPECT_FALSE(result.mod->stopped) << result.mod->error;
  EXPECT_EQ(pixel(result.mod.get(), 0, 0), 0xFFFF8000u);
  EXPECT_EQ(pixel(result.mod.get(), 9, 9), 0xFFFF8000u);
  // The square covers -10 to 9 on both axes; only 0 to 9 is on the screen, which leaves 10 by 10
  // pixels.
  EXPECT_EQ(drawn_pixels(result.mod.get()), 100);
  EXPECT_TRUE(result.mod->overlay_drawn);

  load_result red = scene_frame("g:rect(0, 0, 4, 4, 'red')", nullptr);
  ASSERT_TRUE(red.mod) << red.message;
  // rfind with position 0 can only match at the start, so this tests the beginning of the error
  // and leaves the rest of its wording free.
  EXPECT_EQ(std::string(red.mod->error).rfind("main.lua:3: a colour is written \"#rrggbb\"", 0), 0u) << red.mod->error;

  // The first rectangle has a NaN for x and only has to raise no error, since the clear paints
  // over it. The second starts at 150.7, which becomes column 150, and its huge width is cut at
  // the last column, 159. With no colour given it is white.
  load_result clamped = scene_frame("g:rect(0 / 0, 150.7, 1e9, 2) g:clear() g:rect(150.7, 0, 1e9, 2)", nullptr);
  ASSERT_TRUE(clamped.mod) << clamped.message;
  EXPECT_EQ(pixel(clamped.mod.get(), 149, 0), 0xFF000000u);  // cleared black
  EXPECT_EQ(pixel(clamped.mod.get(), 150, 0), 0xFFFFFFFFu);  // x rounded down, width clamped
  EXPECT_EQ(pixel(clamped.mod.get(), 159, 1), 0xFFFFFFFFu);
}

TEST(ModDraw, TextUsesTheGamesFontAndClipsAtTheRightEdge) {
  const std::vector<uint8_t> rom = solid_font_rom();
  load_result result = scene_frame("g:text('AB', 156, 10, '#0000ff')", &rom);
  ASSERT_TRUE(result.mod) << result.message;
  // In the solid font the whole glyph cell is drawn, so the text leaves columns 156 to 159 and
  // rows 10 to 25: 4 by 16 pixels.
  EXPECT_EQ(drawn_pixels(result.mod.get()), 4 * 16);
  EXPECT_EQ(pixel(result.mod.get(), 156, 10), 0xFF0000FFu);
  EXPECT_EQ(pixel(result.mod.get(), 159, 25), 0xFF0000FFu);

  load_result euro = scene_frame("g:text('ab€c', 0, 0)", &rom);
  ASSERT_TRUE(euro.mod);
  EXPECT_EQ(std::string(euro.mod->error).rfind("main.lua:3: g:text: the game's font has no '€'", 0), 0u)
      << euro.mod->error;

  // Without a ROM the font is blank: text draws nothing and raises nothing.
  load_result blank = scene_frame("g:text('Hello', 0, 0)", nullptr);
  ASSERT_TRUE(blank.mod);
  EXPECT_FALSE(blank.mod->stopped) << blank.mod->error;
  EXPECT_EQ(drawn_pixels(blank.mod.get()), 0);
}

TEST(ModDraw, SpritesDrawTheirOpaquePixelsAndFlipMirrors) {
  // The dot is a transparent pixel. Flipping mirrors within the sprite's own width of 3, so "rg."
  // becomes ".gr" at the same position and the green pixel stays in the middle.
  const std::string sprite = "mod.sprite('pair', { palette = { r = '#ff0000', g = '#00ff00' }, pixels = 'rg.' })\n";
  for (const bool flip : {false, true}) {
    load_result result =
        scene_frame("g:sprite('pair', 10, 20, " + std::string(flip ? "true" : "false") + ")", nullptr, sprite);
    ASSERT_TRUE(result.mod);
    const kestrin_mod *mod = result.mod.get();
    EXPECT_EQ(pixel(mod, 10, 20), flip ? 0u : 0xFFFF0000u);
    EXPECT_EQ(pixel(mod, 11, 20), 0xFF00FF00u);
    EXPECT_EQ(pixel(mod, 12, 20), flip ? 0xFFFF0000u : 0u);
  }
  load_result missing = scene_frame("g:sprite('ghost', 0, 0)", nullptr);
  ASSERT_TRUE(missing.mod);
  EXPECT_EQ(
      std::string(missing.mod->error).rfind("main.lua:3: g:sprite: no sprite ghost (mod.sprite declares them)", 0), 0u)
      << missing.mod->error;
}

TEST(ModDraw, FontIsReadFromItsPlaceWhenTheImageHoldsIt) {
  std::vector<uint8_t> rom(font_offset + kestrin_mod_font_size);
  // The pattern wraps at 256, so byte 4095 is 28665 modulo 256, or 249. A font read from the wrong
  // offset would be unlikely to match at both checked places.
  for (size_t i = 0; i < kestrin_mod_font_size; ++i) rom[font_offset + i] = static_cast<uint8_t>(i * 7);
  for (const int32_t game : {1, 2}) {
    load_result result = load_main("", game, &rom);
    ASSERT_TRUE(result.mod) << result.message;
    EXPECT_EQ(result.mod->font[0], 0);
    EXPECT_EQ(result.mod->font[4095], static_cast<uint8_t>(4095 * 7));
  }
  // The image ended exactly at the font's last byte. One byte less and the font is not read even
  // in part: each byte is 0xFF.
  rom.pop_back();
  load_result short_image = load_main("", 1, &rom);
  ASSERT_TRUE(short_image.mod);
  for (uint8_t byte : short_image.mod->font) ASSERT_EQ(byte, 0xFF);
}

TEST(ModDraw, ColourNotation) {
  uint32_t colour = 0;
  EXPECT_EQ(mod_parse_colour("#a0B1c2", &colour), 0);
  EXPECT_EQ(colour, 0xFFA0B1C2u);
  // These fail for a missing hash sign, five or seven digits, a letter outside hexadecimal, or no
  // text at all. Accepted colours may mix upper and lower case and get an alpha of 0xFF.
  for (const char *bad : {"red", "#12345", "#1234567", "123456 ", "#12345g", ""}) {
    EXPECT_EQ(mod_parse_colour(bad, &colour), -1) << bad;
  }
}

}  // namespace mod_text_draw_test
