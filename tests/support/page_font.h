// A hand-made game font for the launcher's tests: the 95 glyphs of a game record (characters 32..126) as the
// games host keeps them, so that the Display page's text preview can be drawn without a ROM.
#pragma once

#include "pages/home.h"

namespace kestrin::test {

// Each glyph is 16 rows of one byte, the leftmost pixel in the highest bit, a set bit ink: a box outline of its
// ink width (lower-case 4 columns from row 6, capitals and digits 5 from row 3, punctuation 1 on rows 10..12)
// with a middle bar, starting at ink column 1; the advance is the ink width + 1, the space's 3 with no ink.
// Sets font_present.
void page_font(kestrin_home_game_state *game);

}  // namespace kestrin::test
