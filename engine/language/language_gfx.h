// Languages: the games' graphics codec and graphics headers.
//
// The games load compressed pictures through graphics headers; a language replaces some of them. The codec is
// the games' own, four modes, each decompressing into a known number of bytes:
//   0 raw: the bytes as they are.
//   1 short-distance LZ: a flag byte before each group of eight items, read from its high bit down; 0 a literal
//     byte, 1 a reference byte c: distance (c & 0x1F) + 1, length (c >> 5) + 1, or when c >> 5 is 0 a length
//     byte (0 meaning 256). A reference copies byte by byte, so it may overlap what it writes.
//   2 masked blocks: per 16 output bytes a 16-bit mask, high byte first. A mask of 0 is followed by 16 literal
//     bytes; otherwise by a common byte, which stands at every output byte i whose mask bit 15 - i is set, the
//     other bytes following as literals in order.
//   3 long-distance LZ: as mode 1 with references of two bytes lo, hi: distance ((hi & 7) << 8 | lo) + 1,
//     length (hi >> 3) + 2, or when hi >> 3 is 0 a length byte (0 meaning 256).
// A graphics header is a list of at most 64 entries, reached through a table of 16-bit pointers (0x4000 to
// 0x7FFF) into the table's own bank; see kestrin_gfx_header_entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/text.h"

struct kestrin_language_pack;
struct kestrin_language_counts;

// The largest graphic the codec compresses, in bytes.
inline constexpr size_t language_gfx_max = 2048;

// Compresses size bytes (a multiple of 16, 1 to 2048, at most capacity) into out in the mode that gives the
// fewest bytes (0, 1, 2, 3 tried in turn, a later one taken only when strictly shorter): the compressed length
// with the mode in *mode, or 0 for another size or when no work memory can be had.
size_t language_gfx_compress(const uint8_t *bytes, size_t size, uint8_t *out, size_t capacity, uint32_t *mode);

// Decompresses from offset start of source (whose bytes end at offset end) until exactly size bytes are in out;
// an item that would pass size stops there. 0 with the source bytes consumed (from start to after the last
// item) in *consumed; -1 for a mode above 3, a read at or past end, or a reference before the output's start.
int language_gfx_decompress(const uint8_t *source, size_t end, size_t start, uint32_t mode, uint8_t *out, size_t size,
                            size_t *consumed);

// Mode 2's encoding of one block of 16 bytes into out (at most 18 bytes): its length. The most frequent byte
// (the smaller at equal counts) is the common byte when it occurs twice or more.
size_t language_gfx_block(const uint8_t *block, uint8_t *out);

// One entry of a graphics header as read.
struct kestrin_gfx_header_entry {
  uint32_t bank;         // of the compressed source
  uint32_t source;       // its 16-bit address
  uint32_t mode;         // 0 to 3
  uint32_t destination;  // a video or work memory address, a multiple of 16, with a memory bank in its low 4 bits
  uint32_t tiles;        // tiles less one, 0 to 127
  uint64_t position;     // image offset of the entry's first byte
};

inline constexpr uint32_t language_gfx_header_entries_max = 64;

// Reads header `number` of the header table at image offset `table` into at most 64 entries: their count, or
// -1 when its pointer lies outside the image or outside 0x4000 to 0x7FFF, or the list runs past 64 entries or
// past the image (an entry is read only when 19 bytes from its start lie inside the image, whatever its form).
// Entries of the European ROMs' language form (first byte 0, 19 bytes: five triples of bank-and-mode byte and
// big-endian source, one per European language 1 to 5, then the destination and the tile byte) are read with
// triple `triple` (0 to 4); the plain form is 6 bytes.
int language_gfx_header_entries(const uint8_t *rom, uint64_t size, uint64_t table, uint32_t number, uint32_t triple,
                                kestrin_gfx_header_entry *entries);

// Adds to the pack, for each European language, the picture data that differs from the US ROM's, keyed by the US
// source it replaces: for every header whose European counterpart holds language-form entries, the bytes each
// language's entries leave in video memory at the positions a US entry wrote last, laid over the US source's data.
// A source loaded with two modes, or by a header without a language form in the European ROM, is left out, as is
// one whose languages write two values to one byte. The US headers are the pack's target's, the European ones the
// release's. 0, or -1 with "the graphics of the European ROM cannot be read" (an unreadable header, data that does
// not decompress or falls outside video memory, or a graphic the pack refuses): the graphics added before the
// failure stay, and the caller discards the pack.
int language_gfx_extract(kestrin_language_pack *pack, const kestrin_rom_image *european, const kestrin_rom_image *us,
                         char *message, size_t message_size);

// Places language 1 to 5's graphics into an image of the pack's target and points the image's header entries that
// load the replaced US sources at them. The US data they replace, and the game's free bank ends that still hold
// their fill byte, are the free space, cut at every bank end; the graphics go longest first into the first range
// that holds them. Adds the graphics composed and their bytes to the counts (which may be none). 0, also when the
// language has no graphics; -1 with "the image's graphics headers are not the US ROM's", "the image's graphics
// headers do not load the US graphic %02x:%04x", "the image keeps a graphic at %06zx among those the language
// replaces", "the %s graphics do not fit the image" or "out of memory", the image then partly written.
int language_gfx_compose(const kestrin_language_pack *pack, uint32_t language, uint8_t *image, size_t image_size,
                         kestrin_language_counts *counts, char *message, size_t message_size);
