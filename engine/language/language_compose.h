// Languages: the composition of a language into a ROM image before the core starts.
//
// The output is a new image, or one written into the caller's room: the input copied, the pack's glyphs written over
// the font, the texts written into the free banks from the profile's language bank on behind a bank header, the pack's
// graphics composed (for the two games as released) and the header finished. The bank, all integers little-endian:
//   0   16 bytes  "KESTRIN LANGUAGE"
//   16  1         version 2
//   17  1         G, the image's text group count (1 to 255)
//   18  14        the language code, then zeros
//   32  4 G       per group from 0: the offset of its entries from the bank's start and its text count (16-bit
//                 each); 0 and 0 for groups 0 to 3 and groups without texts
//   then 3 T      the entries of groups 4 to G - 1, text after text: a bank and a 16-bit address. Bank 0 with
//                 address 0: the language lacks the text; bank 0 with address 1: kept in English; else the text
//                 lies at bank * 0x4000 + (address & 0x3FFF), the address being 0x4000 + that in-bank offset, with
//                 0x8000 added for a text the compact text laid out again.
//   then          the texts' bytes, in this bank and the banks after it up to 2 MiB; no text crosses a bank's
//                 end, and texts of equal bytes are stored once.
// The header, group table and entries always lie inside the header's bank. The guest serves the bank
// (guest/guest_text_box.h). Every failure is one sentence and -1 with no output: the input is never changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/language/language.h"
#include "engine/language/language_keep.h"

struct kestrin_language_pack;

// The pages of the texts one composition laid out again, as image offsets of the composed image (start, end),
// in ascending order: the wide text box centres every other page. Owned by the language session, which
// allocates `pairs` (2 * capacity words); a composition resets count and dropped and fills them.
struct kestrin_laid_pages {
  uint32_t *pairs;
  uint32_t capacity;  // in pairs
  uint32_t count;     // pairs written
  uint32_t dropped;   // pages past the capacity, or past a text's 64th
};
inline constexpr uint32_t kestrin_laid_pages_capacity = 16384;

// The end of the text area: texts are stored below 2 MiB whatever the image's size.
inline constexpr uint64_t language_compose_text_end = 0x200000;

// Composes language 1 to 5 of a pack into a copy of `image`: 0 with a new image (malloc'd, freed by the caller
// with free()) and its size, or -1 with none and a sentence. With a layout whose pixels are not 0 the texts are
// laid out again for the compact text and their pages go to layout->pages (when given). `counts` (optional) is
// cleared first. Refuses, in order: a pack whose target does not resolve to its game ("the pack translates an
// image the port does not know (SHA-1 %s)"), a language with no entry ("the pack has no %s text"), a layout on
// a fan game's target ("the compact text lays out a fan game's texts in its English alone"); then the
// composition's own refusals:
//   "a language plays on the US ROM only"             a released game's image of neither 1 MiB nor 2 MiB
//   "the pack's language plays on %s only"            a fan game's image that is not the target, or under 2 MiB
//   "the image's language banks are taken"            a byte other than 0 from the language bank on
//   "the image's text tables are not those of %s"     tables that do not read, 0 or 256 groups, entries past
//                                                     the header's bank, or a glyph past the image
//   "the compact text's layout of %u pixels a line cannot be made"   no font, lines other than 0 or 2, no wrap
//   "the %s texts do not fit the image's language banks"
//   the kept texts' or the graphics' sentence, or "out of memory".
// On failure layout->pages is left empty (count and dropped 0).
int kestrin_language_compose(const kestrin_language_pack *pack, uint32_t language, const uint8_t *image, size_t size,
                             const kestrin_text_layout *layout, uint8_t **out_image, size_t *out_size,
                             kestrin_language_counts *counts, char *message, size_t message_size);

// kestrin_language_compose into the caller's room of room_size bytes (which a caller composing again and again
// keeps) instead of a new image: 0 with the image written there and its size in *out_size, or -1 with *out_size 0,
// the room's bytes undefined and the same sentences; a room smaller than the output is refused as "out of memory".
int kestrin_language_compose_into(const kestrin_language_pack *pack, uint32_t language, const uint8_t *image,
                                  size_t size, const kestrin_text_layout *layout, uint8_t *room, size_t room_size,
                                  size_t *out_size, kestrin_language_counts *counts, char *message,
                                  size_t message_size);

// The English texts of the image whose SHA-1 is given, laid out again for the compact text without a pack: only
// texts the layout changed go into the bank, every other text gets the kept entry. Refuses a digest that does
// not resolve ("the compact text lays out the texts of the US ROM of Ages or Seasons, or of a fan game the port
// binds the texts of") and a missing layout or one of 0 pixels ("English (US) is composed only laid out again"),
// then as kestrin_language_compose.
int kestrin_language_compose_english(const char *image_sha1, const uint8_t *image, size_t size,
                                     const kestrin_text_layout *layout, uint8_t **out_image, size_t *out_size,
                                     kestrin_language_counts *counts, char *message, size_t message_size);

// kestrin_language_compose_english into the caller's room, as kestrin_language_compose_into.
int kestrin_language_compose_english_into(const char *image_sha1, const uint8_t *image, size_t size,
                                          const kestrin_text_layout *layout, uint8_t *room, size_t room_size,
                                          size_t *out_size, kestrin_language_counts *counts, char *message,
                                          size_t message_size);
