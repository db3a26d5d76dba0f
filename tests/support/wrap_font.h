// A synthetic proportional font for the compact text's line breaker, and synthetic game texts laid out as the
// games lay them out (16 cells a line, two lines a box), for the tests, the fuzz target and the benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "game/text.h"

namespace kestrin::test {

// Lower-case letters ink 4 columns and advance 5 ('m' and 'w' 6 and 7), capitals 5 and 6 ('M' and 'W' 6 and 7),
// digits 5 and 6, the space advances 3 with no ink, ".,!:;'" ink 1 and advance 2, '-' ink 3 and advance 4, '?' 4
// and 5; every other code from 16 inks 5 and advances 6. The widest letter is 'M', the widest digit '0'.
kestrin_game_font wrap_font();

// The same font as the game's 256 tiles of 16 bytes (4096 bytes), for an image whose font the ROM reader measures:
// each glyph inks its columns from 0 in every row (the space is blank, which the reader advances 5).
std::vector<uint8_t> wrap_font_tiles();

// A text of two or three pages of words (names, numbers, colours and hyphenated compounds among them) broken
// every 16 cells and boxed every two lines, ending with its 0x00; the same seed gives the same text.
std::vector<uint8_t> wrap_synthetic_text(uint64_t seed);

}  // namespace kestrin::test
