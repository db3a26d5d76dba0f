// Languages: the language pack of a fan game, derived from the pack of the game it was made on.
//
// A fan game keeps many of its base game's texts, often under other identifiers. Each fan text is recognised by
// its decoded bytes among the US texts: the US text of its own identifier first, else the first US text with
// the same bytes. A recognised text takes the base pack's translation (under another identifier as "moved"),
// one the base pack does not translate stays English ("kept"), and a text of the fan game's own is "fan". The
// base pack's glyphs are kept where the fan font draws the code as the US font does; the derived pack holds no
// graphics. Both ROMs may be hostile: every read is bounds-checked and a failure answers none with one sentence.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_language_pack;

// The pack of the fan game `fan`, derived from `base` (the pack of the US ROM `us`); none with a sentence: "the
// US ROM is not the one the language pack of %s translates", the fan ROM's identification, "not a fan game made on
// %s whose texts the port knows (SHA-1 %s)", "the texts' tables of %s cannot be read", "the US texts cannot be
// read", "the fan game's texts cannot be read" or "out of memory".
kestrin_language_pack *kestrin_language_pack_derive(const kestrin_language_pack *base, const uint8_t *us,
                                                    size_t us_size, const uint8_t *fan, size_t fan_size, char *message,
                                                    size_t message_size);
