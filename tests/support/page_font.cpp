/*
 * Draws every glyph but the space as a box with a middle bar into a cleared game record, and sets
 * its ink and advance to match.
 */
#include "support/page_font.h"

#include <cstring>

namespace kestrin::test {

void page_font(kestrin_home_game_state *game) {
  game->font_present = 1;
  std::memset(game->glyphs, 0, sizeof game->glyphs);
  for (int index = 0; index < kestrin_home_font_glyphs; ++index) {
    const char c = static_cast<char>(index + 32);
    int width = 5, top = 3, bottom = 12;
    if (c >= 'a' && c <= 'z') {
      width = 4;
      top = 6;
    } else if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) {
      width = 1;
      top = 10;
    }
    if (c == ' ') width = 0;
    game->ink_left[index] = width > 0 ? 1 : 0;
    game->ink_width[index] = static_cast<uint8_t>(width);
    game->advance[index] = static_cast<uint8_t>(width > 0 ? width + 1 : 3);
    if (width == 0) continue;
    // Ink starts at bit 6, one pixel in from the left. Width 5 gives 0x7C for full rows and 0x44
    // for sides; width 1 gives 0x40 for both.
    const unsigned full = (0xFFu << (8 - width) & 0xFFu) >> 1;  // columns 1 .. width
    const unsigned sides = width > 1 ? (0x40u | 0x80u >> width) : 0x40u;
    for (int row = top; row <= bottom; ++row) {
      const bool edge = row == top || row == bottom || row == (top + bottom) / 2;
      game->glyphs[index][row] = static_cast<uint8_t>(edge ? full : sides);
    }
  }
}

}  // namespace kestrin::test
