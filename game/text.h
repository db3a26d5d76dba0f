// ROM data readers: bounds-checked access to a ROM image, the game's text format and its font.
//
// Every reader takes the image read-only and never reads at or past its size; offsets are 64-bit image
// offsets. Results: 0 (or a count or an offset) on success, -1 when a read would leave the image (or a text
// index is above 255), -2 for an argument or a structure outside the format, -3 for an output too small.
// Nothing allocates; nothing keeps a pointer after it returns.
#pragma once

#include <cstddef>
#include <cstdint>

// A ROM image as the readers take it: the caller owns the bytes.
struct kestrin_rom_image {
  const uint8_t *data;
  uint64_t size;
};

// Where a game's texts lie in a ROM image (all image offsets). Groups below threshold1 take base0, groups
// below threshold2 take base1, the others base2; base0 also bounds the list of the last group.
struct kestrin_text_tables {
  uint64_t table;
  uint64_t base0;
  uint64_t base1;
  uint64_t base2;
  uint32_t threshold1;
  uint32_t threshold2;
};

// The game font's metrics by character code: the first ink column (0 to 7), the ink width from the first to
// the last ink column (0 for a blank glyph) and the pixels the pen moves. Codes 0 to 15 are all 0.
struct kestrin_game_font {
  uint8_t left[256];
  uint8_t width[256];
  uint8_t advance[256];
};
static_assert(sizeof(kestrin_game_font) == 768);

// One line being laid out in cells of 8 pixels, at most 32 cells (256 pixels). Zero it to start a line.
struct kestrin_text_pen {
  uint32_t x;             // pen position in pixels
  uint32_t right;         // right edge of the last character that put ink
  uint8_t attribute[32];  // per cell: the attribute (palette) of its characters
  uint8_t used[32];       // per cell: 1 when a character put ink in it
  uint8_t touched[32];    // per cell: 1 when it was given an attribute
  uint32_t joined;        // the last character's ink reached its tile's right edge
};

// The image offset of a ROM location: bank * 0x4000 + (address - 0x4000) for a bank other than 0, else the
// address itself. Computed in 64 bits; never fails (the reads that follow check the image).
uint64_t kestrin_rom_location(uint32_t bank, uint64_t address);

// 0 with the value, or -1 when any byte read would be at or past the image's size (or the image is null).
int kestrin_rom_read8(const kestrin_rom_image *image, uint64_t offset, uint8_t *out);
int kestrin_rom_read16le(const kestrin_rom_image *image, uint64_t offset, uint16_t *out);
int kestrin_rom_read16be(const kestrin_rom_image *image, uint64_t offset, uint16_t *out);
// The byte at *offset, moving *offset past it; -1 (offset kept) outside the image. For sequential streams.
int kestrin_rom_next8(const kestrin_rom_image *image, uint64_t *offset, uint8_t *out);
// count bytes from offset into out; -1 (out untouched) when the range leaves the image.
int kestrin_rom_read_bytes(const kestrin_rom_image *image, uint64_t offset, uint8_t *out, size_t count);

// The number of text groups G (4 to 256), or 0 when the table's first word is unreadable, odd, or not from 8
// to 512. Groups 0 to 3 are the dictionaries; texts are in groups 4 to G - 1.
int kestrin_text_groups(const kestrin_rom_image *image, const kestrin_text_tables *tables);

// The number of texts (0 to 256) of a group from 4 to G - 1; -2 for another group or a list that is not
// well formed, -1 for a read outside the image.
int kestrin_text_count(const kestrin_rom_image *image, const kestrin_text_tables *tables, uint32_t group);

// The image offset of a text (groups 0 to 3 are the dictionaries), or -2 (group outside the table, or a
// group list whose start is not a 32-bit offset) or -1 (read outside the image, index above 255, or a text
// offset at or past the image's size).
int64_t kestrin_text_address(const kestrin_rom_image *image, const kestrin_text_tables *tables, uint32_t group,
                             uint32_t index);

// Decodes a text with its dictionary references expanded (nested at most four levels below the text), its
// commands copied with their parameter, ending with one byte 0. 0 with the length (the 0 counted); -3 when
// output lacks room, with the length written so far; -1 or -2 as above (a reference four levels down, or a
// decode that reads more than a mebibyte of source bytes, is -2). Length out is written on every return.
int kestrin_text_decode(const kestrin_rom_image *image, const kestrin_text_tables *tables, uint32_t group,
                        uint32_t index, uint8_t *output, size_t capacity, size_t *length);

// 1 when two decoded texts carry the same meaningful commands in the same order, else 0. Colours
// (command 9), names (10 with parameter 0 or 1) and box ends (12 with parameter 24) are not meaningful;
// a meaningful command 7 or 8 ends its text.
int kestrin_text_same_commands(const uint8_t *a, size_t a_length, const uint8_t *b, size_t b_length);

// The length of a decoded text's longest line in character cells of the game's classic text box.
size_t kestrin_text_longest_line(const uint8_t *text, size_t length);

// Reads the font's 256 glyphs (16 bytes each) at font_offset; -1 and an all-zero font when the image ends
// before font_offset + 4096.
int kestrin_text_font(const kestrin_rom_image *image, uint64_t font_offset, kestrin_game_font *font);

// The fixed-width variant: codes from 16 advance 8 with left 0, width 8 when the glyph has ink, else 0.
void kestrin_text_font_fixed(const kestrin_game_font *font, kestrin_game_font *fixed);

// Places one character (code, attribute) at the pen and moves the pen: its glyph columns from glyph_column
// on, width of them, go to pixels x to x + width - 1. A kept character, and any code below 16, takes a whole
// cell of its own. Two attributes never share a cell; cells past 32 are never marked. The caller decides
// what to do with characters beyond its own width.
void kestrin_text_place(kestrin_text_pen *pen, const kestrin_game_font *font, uint8_t code, uint8_t attribute, int kept,
                        uint32_t *x, uint32_t *glyph_column, uint32_t *width);
