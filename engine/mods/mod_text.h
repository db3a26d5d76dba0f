// Text for mods: the game font's characters of a UTF-8 text, and the text primitives the prelude is given
// (wrap into the text box's lines, length and prefix in font characters).
//
// Font characters: the bytes 0x20-0x7E are the characters of those codes; 34 accented letters (À ... Ü at
// 128-144, à ... ü at 160-176) are theirs; anything else is not in the font and, when counted or cut, spans its
// first byte and the continuation bytes (0x80-0xBF) after it. A newline counts as one character.
#pragma once

#include <cstddef>

#include <lua.hpp>

inline constexpr int kestrin_mod_line_characters = 16;  // characters a line of the text box holds

// The font code of the character at *cursor (before end) and *cursor moved past it; -1 with the cursor
// unmoved for a character the font lacks (or at the end).
int mod_font_char(const char **cursor, const char *end);

// Moves *cursor past one character, whether the font has it or not (none at the end).
void mod_text_skip(const char **cursor, const char *end);

// The number of characters of text[0, length).
size_t mod_text_length(const char *text, size_t length);

// wrap, length and prefix; each first takes its text's byte length / 16 from the budget.
extern const luaL_Reg mod_text_primitives[];
