// Text primitives for mods: the font decoder, wrapping into the text box's lines, length and prefix.
// The lua_CFunctions here hold nothing with a destructor: a raising call leaves them by longjmp.
#include "engine/mods/mod_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/mods/mod_lua.h"

namespace {

// The accented letters of the font in code order: À Â Ä Æ Ç È É Ê Ë Î Ï Ñ Ö Œ Ù Û Ü from 128, and the same in
// lower case from 160, as their UTF-8 sequences.
constexpr unsigned char accents[2][17][2] = {
    {{0xC3, 0x80},
     {0xC3, 0x82},
     {0xC3, 0x84},
     {0xC3, 0x86},
     {0xC3, 0x87},
     {0xC3, 0x88},
     {0xC3, 0x89},
     {0xC3, 0x8A},
     {0xC3, 0x8B},
     {0xC3, 0x8E},
     {0xC3, 0x8F},
     {0xC3, 0x91},
     {0xC3, 0x96},
     {0xC5, 0x92},
     {0xC3, 0x99},
     {0xC3, 0x9B},
     {0xC3, 0x9C}},
    {{0xC3, 0xA0},
     {0xC3, 0xA2},
     {0xC3, 0xA4},
     {0xC3, 0xA6},
     {0xC3, 0xA7},
     {0xC3, 0xA8},
     {0xC3, 0xA9},
     {0xC3, 0xAA},
     {0xC3, 0xAB},
     {0xC3, 0xAE},
     {0xC3, 0xAF},
     {0xC3, 0xB1},
     {0xC3, 0xB6},
     {0xC5, 0x93},
     {0xC3, 0xB9},
     {0xC3, 0xBB},
     {0xC3, 0xBC}},
};
constexpr int accent_codes[2] = {128, 160};

constexpr size_t word_count_limit = 255;  // a word's length is counted on at most its first bytes
constexpr size_t line_bytes = 64;         // 16 characters of at most two bytes, with room to spare

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

bool is_punctuation(char c) { return c == '?' || c == '!' || c == ':' || c == ';'; }

// The bytes of the character at cursor, for a message: at most 15.
void character_bytes(const char *cursor, const char *end, char (&out)[16]) {
  const char *next = cursor;
  mod_text_skip(&next, end);
  const size_t length = std::min<size_t>(static_cast<size_t>(next - cursor), sizeof out - 1);
  std::memcpy(out, cursor, length);
  out[length] = 0;
}

// Raises the font message for the first character other than a newline that the font lacks.
void check_font(lua_State *L, const char *text, const char *end) {
  for (const char *cursor = text; cursor < end;) {
    if (*cursor == '\n') {
      ++cursor;
      continue;
    }
    const char *at = cursor;
    if (mod_font_char(&cursor, end) < 0) {
      char character[16];
      character_bytes(at, end, character);
      mod_raise(L, "the game's font has no '%s' (in \"%s\"); the guide lists its characters", character, text);
    }
  }
}

// The end of the word that starts at text: up to a space, a newline or the end, taking with it spaces followed
// by a run of "?!:;" that itself ends at a space, a newline or the end (French sets a space before them).
const char *word_end(const char *text, const char *end) {
  const char *cursor = text;
  while (cursor < end && *cursor != ' ' && *cursor != '\n') ++cursor;
  for (;;) {
    const char *spaces = cursor;
    while (spaces < end && *spaces == ' ') ++spaces;
    if (spaces == cursor || spaces == end || !is_punctuation(*spaces)) return cursor;
    const char *run = spaces;
    while (run < end && is_punctuation(*run)) ++run;
    if (run != end && *run != ' ' && *run != '\n') return cursor;
    cursor = run;
  }
}

struct line_buffer {
  char bytes[line_bytes];
  size_t length;      // bytes
  size_t characters;  // font characters
};

void append_line(lua_State *L, int table, lua_Integer *count, const line_buffer &line) {
  lua_pushlstring(L, line.bytes, line.length);
  lua_rawseti(L, table, ++*count);
}

// wrap(text): the lines of the text box, at most 16 characters each.
int host_wrap(lua_State *L) {
  size_t length = 0;
  const char *text = luaL_checklstring(L, 1, &length);
  mod_charge(L, static_cast<double>(length >> 4));
  const char *end = text + length;
  check_font(L, text, end);
  lua_createtable(L, 1, 0);
  const int table = lua_gettop(L);
  lua_Integer count = 0;
  line_buffer line{};
  for (const char *cursor = text; cursor < end;) {
    if (*cursor == '\n') {
      append_line(L, table, &count, line);
      line = line_buffer{};
      ++cursor;
      continue;
    }
    if (*cursor == ' ') {
      ++cursor;
      continue;
    }
    const char *stop = word_end(cursor, end);
    const size_t word_length = static_cast<size_t>(stop - cursor);
    const size_t counted = mod_text_length(cursor, std::min(word_length, word_count_limit));
    if (counted > kestrin_mod_line_characters) {
      char word[word_count_limit + 1];
      const size_t shown = std::min(word_length, word_count_limit);
      std::memcpy(word, cursor, shown);
      word[shown] = 0;
      mod_raise(L, "the word \"%s\" is longer than a line of the text box (%u characters)", word,
                static_cast<unsigned>(kestrin_mod_line_characters));
    }
    if (line.characters > 0 && line.characters + 1 + counted > kestrin_mod_line_characters) {
      append_line(L, table, &count, line);
      line = line_buffer{};
    }
    if (line.characters > 0) {
      line.bytes[line.length++] = ' ';
      ++line.characters;
    }
    // A word of at most 16 font characters holds at most 32 bytes: it fits beside the line's.
    std::memcpy(line.bytes + line.length, cursor, word_length);
    line.length += word_length;
    line.characters += counted;
    cursor = stop;
  }
  if (line.characters > 0 || count == 0) append_line(L, table, &count, line);
  return 1;
}

int host_length(lua_State *L) {
  size_t length = 0;
  const char *text = luaL_checklstring(L, 1, &length);
  mod_charge(L, static_cast<double>(length >> 4));
  lua_pushinteger(L, static_cast<lua_Integer>(mod_text_length(text, length)));
  return 1;
}

int host_prefix(lua_State *L) {
  size_t length = 0;
  const char *text = luaL_checklstring(L, 1, &length);
  const lua_Integer n = luaL_checkinteger(L, 2);
  mod_charge(L, static_cast<double>(length >> 4));
  const char *cursor = text;
  const char *end = text + length;
  for (lua_Integer i = 0; i < n && cursor < end; ++i) mod_text_skip(&cursor, end);
  lua_pushlstring(L, text, static_cast<size_t>(cursor - text));
  return 1;
}

}  // namespace

int mod_font_char(const char **cursor, const char *end) {
  const char *at = *cursor;
  if (at >= end) return -1;
  const auto first = static_cast<unsigned char>(at[0]);
  if (first >= 0x20 && first <= 0x7E) {
    *cursor = at + 1;
    return first;
  }
  if (end - at < 2) return -1;
  const auto second = static_cast<unsigned char>(at[1]);
  for (int letter_case = 0; letter_case < 2; ++letter_case) {
    for (int i = 0; i < 17; ++i) {
      if (accents[letter_case][i][0] == first && accents[letter_case][i][1] == second) {
        *cursor = at + 2;
        return accent_codes[letter_case] + i;
      }
    }
  }
  return -1;
}

void mod_text_skip(const char **cursor, const char *end) {
  if (*cursor >= end) return;
  if (mod_font_char(cursor, end) >= 0) return;
  const char *at = *cursor + 1;
  while (at < end && is_continuation(static_cast<unsigned char>(*at))) ++at;
  *cursor = at;
}

size_t mod_text_length(const char *text, size_t length) {
  size_t count = 0;
  const char *end = text + length;
  for (const char *cursor = text; cursor < end; ++count) mod_text_skip(&cursor, end);
  return count;
}

const luaL_Reg mod_text_primitives[] = {
    {"wrap", host_wrap},
    {"length", host_length},
    {"prefix", host_prefix},
    {nullptr, nullptr},
};
