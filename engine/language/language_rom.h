// Languages: the facts of the ROMs the languages read.
//
// Where the texts, the font and the graphics headers lie in a US ROM (named by its profile's table set) and in
// the two European releases (the table `europeans`), which games a European ROM is the source of, and what the
// digest of an image a language is composed into resolves to. Every value read at a point of the image is
// bounds-checked: a point is a bank and a 16-bit address, its image offset bank * 0x4000 + (address - 0x4000)
// (the address itself in bank 0); a value read there becomes bank * 0x4000 + (address & 0x3FFF) and must lie
// inside the image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/text.h"

struct kestrin_rom_identity;
struct kestrin_guest_table_set;

// A text of a pack or of a ROM decodes into at most this many bytes, its final 0 counted.
inline constexpr size_t language_text_max = 4096;

// The facts of one European release.
struct language_european {
  uint32_t game;       // 1 Ages, 2 Seasons
  uint32_t kind;       // the ROM kind of the release: 6 or 7
  uint32_t texts;      // point of the texts tables: address low, high, bank; 3 bytes a language
  uint32_t bases[3];   // points of the first, second and third bank bases: bank, address low, high; 4 bytes a language
  uint32_t splits[2];  // the first and second split groups
  uint64_t font;       // image offset of the font
  uint64_t gfx_headers;  // image offset of the graphics header table
};

// The release of game 1 or 2; none for another game.
const language_european *language_europeans(uint32_t game);

// 1 or 2 when the identity is the European release of Oracle of Ages or Oracle of Seasons (kinds 6 and 7 of a
// known ROM); 0 for any other identity, an unknown ROM or none.
uint32_t kestrin_language_source_game(const kestrin_rom_identity *identity);

// The text source of a US ROM, from the game's own table set (game 1 or 2) or from any profile's table set:
// 0, or -1 when a game other than 1 or 2 is asked, the tables are none, any of the three text points is absent
// or a read or an offset read falls outside the image.
int language_source_us(const kestrin_rom_image *rom, uint32_t game, kestrin_text_tables *out);
int language_source_tables(const kestrin_rom_image *rom, const kestrin_guest_table_set *tables,
                           kestrin_text_tables *out);

// The text source of language 0 to 5 of a European ROM of game 1 or 2: 0, or -1 for another game or language
// and for a read or an offset at or past the image's end.
int language_source_european(const kestrin_rom_image *rom, uint32_t game, uint32_t language, kestrin_text_tables *out);

// Image offsets of the font (256 tiles of 16 bytes) and of the graphics header table: of the game's US ROM
// from its table set, of its European release from `europeans`; 0 for a game other than 1 or 2 or an absent
// point.
uint64_t language_font_us(uint32_t game);
uint64_t language_font_european(uint32_t game);
uint64_t language_gfx_headers_us(uint32_t game);
uint64_t language_gfx_headers_european(uint32_t game);
// The image offset of a table-set point (font, graphics headers); 0 when the point is absent.
uint64_t language_point_offset(uint32_t point);

// What the digest of an image a language is composed into resolves to.
struct kestrin_language_target {
  uint32_t family;  // 1 Ages, 2 Seasons
  uint32_t kind;    // 1 to 5
  const kestrin_guest_table_set *tables;
  uint32_t language_bank;
  uint32_t original;  // 1 for one of the two games as released
  char sha1[41];
  const char *name;  // the profile's display name
};

// Clears *out and fills it: 0, or -1 when the digest is none or not a known ROM with a profile, or the
// profile's language bank is not 1 to 127, or its table set is missing or has no text lookup point or no font.
int language_target_of(const char *sha1, kestrin_language_target *out);

// A text of a ROM by its identifier (its group less 4 in the high byte, its index in the low): its group must be
// below group_count, its index below the group's text count and it must decode into the buffer of
// language_text_max bytes. 0 with the length, the final 0 counted; -1 otherwise.
int language_text_of(const kestrin_rom_image *rom, const kestrin_text_tables *source, uint32_t group_count,
                     uint32_t identifier, uint8_t *buffer, size_t *length);
