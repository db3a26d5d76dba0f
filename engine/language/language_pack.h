// Languages: the language pack, in memory and in its file.
//
// A pack holds, for one game, the texts of the five languages of a European ROM (each with the source of its
// translation), the font glyphs that differ from the US font and the graphics that differ from the US ROM's,
// tied by SHA-1 to the European ROM it was made from and to the image it translates, and by a fingerprint to
// the program's own tables and the ROM points it was read with. Nothing changes a complete pack.
//
// The file, all integers little-endian: the magic "KESTRIN LANGPACK", the format (16-bit, 7), the game byte,
// the European ROM's SHA-1, the target's SHA-1 and the fingerprint (40 hexadecimal digits each), the glyph count
// (at most 240) and its glyphs (a code from 16, then its 16-byte tile), the language count and as many language
// blocks (code length under 8 and the code; text count (16-bit), entries of identifier (16-bit), source and
// length (16-bit), then the texts' bytes; graphic count (16-bit), entries of bank, address (16-bit), tiles less
// one, mode and length (16-bit), then the graphics' bytes), and a trailer: the SHA-1 of every byte before it in
// 40 hexadecimal digits. The file may be hostile: the parser checks every read and refuses with one sentence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/whole_file.h"

struct kestrin_language_target;

inline constexpr uint32_t language_pack_format = 7;
inline constexpr uint32_t language_glyphs_max = 240;

// One text entry: its bytes lie at offset in the pack's byte store (none for sources 4 to 7).
struct language_pack_text {
  uint16_t identifier;
  uint8_t source;
  uint16_t length;
  uint32_t offset;
};

// One graphic as the pack keeps it.
struct language_pack_graphic {
  uint8_t bank;
  uint8_t tiles;  // tiles less one
  uint8_t mode;
  uint16_t address;
  uint16_t length;
  uint32_t offset;
};

// A graphic as passed in and out; its decompressed size is (tiles + 1) * 16 bytes.
struct kestrin_language_graphic {
  uint8_t bank;
  uint16_t address;
  uint8_t tiles;  // tiles less one
  uint8_t mode;
  uint16_t length;
  const uint8_t *bytes;
};

// Owned by whoever created or read it; freed by kestrin_language_pack_free.
struct kestrin_language_pack {
  uint32_t game;
  char source[41];  // SHA-1 of the European ROM
  char image[41];   // SHA-1 of the target image
  char fingerprint[41];
  uint32_t text_count[6];
  language_pack_text *texts[6];  // strictly ascending identifiers; language 0 holds none
  uint32_t graphic_count[6];
  language_pack_graphic *graphics[6];  // strictly ascending bank, then address
  uint8_t *store;                      // texts' and graphics' bytes
  uint64_t store_used;
  uint64_t store_capacity;
  uint32_t glyph_count;
  uint8_t glyph_codes[language_glyphs_max];
  uint8_t glyph_tiles[language_glyphs_max][16];
};

// An empty pack for a game with the two digests, with the fingerprint of the image's target when it resolves
// (else empty); none when out of memory.
kestrin_language_pack *language_pack_new(uint32_t game, const char *source_sha1, const char *image_sha1);
void kestrin_language_pack_free(kestrin_language_pack *pack);  // accepts null

// Adds a text entry to language 1 to 5: 0, or -1 for another language, a source above 7, an identifier above
// 0xFFFF or not above the language's last, for sources 0 to 3 no bytes, a length outside 1 to 4096 or a last
// byte other than 0, for sources 4 to 7 a length other than 0, or memory exhausted. The bytes are copied.
int language_pack_add(kestrin_language_pack *pack, uint32_t language, uint32_t identifier, uint32_t source,
                      const uint8_t *bytes, size_t length);
// Adds a graphic to language 1 to 5: 0, or -1 for another language, an address outside 0x4000 to 0x7FFF, a bank
// of 0 or above 63, tiles above 127, a mode above 3, a length of 0 or above 2048, no bytes, a bank and address
// not above the language's last graphic's, bytes that do not decompress into (tiles + 1) * 16 bytes consuming
// exactly the length, or memory exhausted. The bytes are copied.
int language_pack_add_graphic(kestrin_language_pack *pack, uint32_t language, const kestrin_language_graphic *graphic);
// Adds the European font's tile of a character code from 16: 0, or -1 for a code below 16 or a 241st glyph.
int language_pack_add_glyph(kestrin_language_pack *pack, uint32_t code, const uint8_t *tile);

uint32_t kestrin_language_pack_game(const kestrin_language_pack *pack);
const char *kestrin_language_pack_source(const kestrin_language_pack *pack);  // the European ROM's SHA-1
const char *kestrin_language_pack_image(const kestrin_language_pack *pack);   // the target's SHA-1
// Text entries of a language; 0 above 5.
uint32_t kestrin_language_pack_count(const kestrin_language_pack *pack, uint32_t language);
// The text's bytes and length; none for a language above 5, an absent identifier or an entry without text.
const uint8_t *kestrin_language_pack_text(const kestrin_language_pack *pack, uint32_t language, uint32_t identifier,
                                          size_t *length);
// The entry's source; 6 ("missing") for an absent identifier or a language above 5.
uint32_t kestrin_language_pack_source_of(const kestrin_language_pack *pack, uint32_t language, uint32_t identifier);
// The n-th entry with its bytes (none when it holds no text); none and nothing written when n or the language is
// out of range.
const uint8_t *kestrin_language_pack_nth(const kestrin_language_pack *pack, uint32_t language, uint32_t n,
                                         uint32_t *identifier, uint32_t *source, size_t *length);
// The language's entries counted by source (counts[8]); all 0 for a language above 5.
void kestrin_language_pack_tally(const kestrin_language_pack *pack, uint32_t language, uint32_t *counts);
// The glyph count, with the codes and the tiles.
uint32_t kestrin_language_pack_glyphs(const kestrin_language_pack *pack, const uint8_t **codes,
                                      const uint8_t (**tiles)[16]);
uint32_t kestrin_language_pack_graphic_count(const kestrin_language_pack *pack, uint32_t language);  // 0 above 5
// 0 with the n-th graphic (its bytes point into the pack), or -1 out of range.
int kestrin_language_pack_graphic(const kestrin_language_pack *pack, uint32_t language, uint32_t n,
                                  kestrin_language_graphic *graphic);

// The pack in its file's bytes (malloc'd, freed by the caller) with their count; none when out of memory or a
// language holds more entries than the file counts.
uint8_t *language_pack_serialise(const kestrin_language_pack *pack, size_t *size);
// The pack a file's bytes hold, checked in the file's order; none with one sentence naming `name`.
kestrin_language_pack *language_pack_parse(const uint8_t *bytes, size_t size, const char *name, char *message,
                                           size_t message_size);
// The largest language pack file read.
inline constexpr size_t kestrin_language_pack_file_limit = 8388608;
// Reads and parses the plain file at path (at most 8 MiB, refused by its size before it is read; a FIFO or a
// device is refused without waiting on it); none with "cannot read the language pack %s: %s" (the path and why:
// the system's reason, "it is empty", "it is a folder", "it is not a plain file", "it holds more than 8 MiB") or
// the parser's sentence.
kestrin_language_pack *kestrin_language_pack_read(const char *path, char *message, size_t message_size);
// Writes the pack whole to path through its temporary "%s.tmp": 0, or -1 with "out of memory" or "cannot write
// %s: %s" (the path and the system's reason). A failure before the rename leaves the old file as it was; after a
// failed folder sync the new file is in place whole but the answer is -1.
int kestrin_language_pack_write(const kestrin_language_pack *pack, const char *path, char *message,
                                size_t message_size);
// The same through the given file operations.
int language_pack_write_with(const kestrin_file_ops *ops, const kestrin_language_pack *pack, const char *path,
                             char *message, size_t message_size);
// The pack's digest, its file's trailer (40 digits and a terminator into out[41]); empty when out of memory.
void kestrin_language_pack_digest(const kestrin_language_pack *pack, char *out);

// One table text of the fingerprint: its bytes and their number.
struct language_fingerprint_table {
  const char *text;
  size_t length;
};

// The three tables of a game's fingerprint: the exceptions of its family (Ages for 1, Seasons otherwise), the
// own texts and the corrections.
void language_fingerprint_tables(uint32_t family, language_fingerprint_table *tables);
// The SHA-1 (40 digits into out[41]) of "revision %u\ntexts %02x:%04x %02x:%04x %02x:%04x split %02x font
// %02x:%04x\n" (the target's texts point, second and third bank points, split group and font point), then for each
// table "table %zu\n" and its text; forty "0" digits when no memory can be had.
void language_fingerprint_of(const kestrin_language_target *target, uint32_t revision,
                             const language_fingerprint_table *tables, size_t count, char *out);
// Revision 1 with the target's family's three tables.
void language_fingerprint(const kestrin_language_target *target, char *out);
// The fingerprint's text itself, as language_fingerprint_of hashes it; empty when no memory can be had.
size_t language_fingerprint_text(const kestrin_language_target *target, uint32_t revision,
                                 const language_fingerprint_table *tables, size_t count, char **text);

// A slot of the open-addressed table of byte strings that finds equal texts.
struct language_slot {
  uint32_t offset;  // into the store
  uint16_t length;  // 0 for an empty slot
  uint16_t tag;
};
inline constexpr uint32_t language_slot_full = 0xFFFFFFFFu;
// The slot of a byte string in a table of n slots (a power of two): the first slot, from FNV-1a 32 of the bytes
// masked to n - 1 and on in turn (wrapping), that is empty or holds the same bytes; language_slot_full after n
// probes.
uint32_t language_slot_of(const language_slot *slots, uint32_t n, const uint8_t *store, const uint8_t *bytes,
                          size_t length);
