// Languages: a language pack extracted from a European ROM beside the US ROM of the same game.
//
// Every US text gets, for each of the five European languages, its translation and the source of it: the
// European text of the same identifier ("same"), of another identifier the table of exceptions names ("moved"),
// the same one adapted to the US code by a rule ("adapted"), the program's own text ("own"), or no text: the US
// English stays ("kept"), the translation does not fit the US code or the classic box ("refused") or the European
// ROM has none ("missing"). A European text serves only with the US text's commands and lines of at most 16
// cells; the corrections then apply where the corrected text still fits. The font glyphs the European font draws
// differently are gathered too. Both ROMs may be hostile: every read is bounds-checked, and a failure answers
// none with one sentence, never a partial pack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/text.h"

struct kestrin_language_pack;
struct kestrin_language_table;
struct kestrin_language_correction_set;

// Identifies the European ROM, loads the corrections and the table of exceptions of its game and extracts with
// them; none with the first failing step's sentence.
kestrin_language_pack *kestrin_language_pack_extract(const uint8_t *european, size_t european_size, const uint8_t *us,
                                                     size_t us_size, char *message, size_t message_size);

// The extraction with the table of exceptions and the corrections given (corrections may be none). The
// European ROM must be a known European release, the US ROM the same game as released, the table pinned to the
// European ROM's digest. Every refused correction is counted in the corrections.
kestrin_language_pack *language_pack_extract_with(const kestrin_rom_image *european, const kestrin_rom_image *us,
                                                  const kestrin_language_table *table,
                                                  kestrin_language_correction_set *corrections, char *message,
                                                  size_t message_size);
// The same with the images' SHA-1 digests (40 lowercase digits) already known, as a caller that keeps them gives
// them (none: that image is hashed): neither image is hashed again.
kestrin_language_pack *language_pack_extract_digests(const kestrin_rom_image *european, const char *european_sha1,
                                                     const kestrin_rom_image *us, const char *us_sha1,
                                                     const kestrin_language_table *table,
                                                     kestrin_language_correction_set *corrections, char *message,
                                                     size_t message_size);
