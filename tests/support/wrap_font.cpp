/*
 * Makes repeatable input for line-breaking tests: glyph metrics, tiles that match them, and texts
 * with control bytes. The tiles take their widths from wrap_font, so a change there carries over
 * to them. A text depends on its seed and on the order of the random draws, so adding or moving a
 * draw changes what follows it.
 */
#include "support/wrap_font.h"

#include <string>

namespace kestrin::test {

namespace {

// Ink starts at column 0, which wrap_font_tiles relies on when it fills rows from the left edge.
void set(kestrin_game_font &font, uint8_t code, uint8_t ink, uint8_t advance) {
  font.left[code] = 0;
  font.width[code] = ink;
  font.advance[code] = advance;
}

// A small generator of its own, so the texts do not change with the standard library.
struct rng {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 31 bits, because the low bits of a generator of this kind repeat after short
    // periods.
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

const char *const words[] = {"the",    "of",   "a",       "and",     "to",    "you",   "is",    "in",    "it",
                             "that",   "Link", "sword",   "shield",  "Maku",  "tree",  "time",  "seeds", "harp",
                             "power",  "ring", "great",   "dungeon", "key",   "heart", "piece", "Nayru", "Ralph",
                             "ages",   "past", "present", "island",  "water", "Zora",  "king",  "queen", "gold",
                             "please", "come", "back",    "soon",    "hurry", "Goron", "dance", "shop",  "buy"};
const char *const compounds[] = {"Tokay-Glasauge", "well-known", "seaside", "under-water", "after-life"};

}  // namespace

kestrin_game_font wrap_font() {
  kestrin_game_font font{};
  // Sets the default first; the calls below override it for single characters. Codes under 16 keep
  // zero metrics.
  for (uint32_t code = 16; code < 256; ++code) set(font, static_cast<uint8_t>(code), 5, 6);
  for (uint8_t c = 'a'; c <= 'z'; ++c) set(font, c, 4, 5);
  for (uint8_t c = 'A'; c <= 'Z'; ++c) set(font, c, 5, 6);
  for (uint8_t c = '0'; c <= '9'; ++c) set(font, c, 5, 6);
  set(font, 'm', 6, 7);
  set(font, 'w', 6, 7);
  set(font, 'M', 6, 7);
  set(font, 'W', 6, 7);
  set(font, ' ', 0, 3);
  for (uint8_t c : {'.', ',', '!', ':', ';', '\''}) set(font, c, 1, 2);
  set(font, '-', 3, 4);
  set(font, '?', 4, 5);
  return font;
}

std::vector<uint8_t> wrap_font_tiles() {
  const kestrin_game_font font = wrap_font();
  std::vector<uint8_t> tiles(4096, 0xFF);  // paper is colour 3
  for (uint32_t code = 16; code < 256; ++code) {
    // A width of 4 gives 0x0FF0, whose low byte 0xF0 marks the four leftmost columns; the inverted
    // 0x0F is stored. Width 0 stores 0xFF, a blank row.
    const uint8_t ink = static_cast<uint8_t>(0xFF00u >> font.width[code]);
    for (uint32_t row = 0; row < 16; ++row) tiles[16 * code + row] = static_cast<uint8_t>(~ink);
  }
  return tiles;
}

std::vector<uint8_t> wrap_synthetic_text(uint64_t seed) {
  // The odd multiplier keeps different seeds on different states even though the product wraps at
  // 64 bits.
  rng random{seed * 0x9E3779B97F4A7C15ull + 1};
  std::vector<uint8_t> text;
  const uint32_t pages = 2 + random.below(2);
  for (uint32_t page = 0; page < pages; ++page) {
    uint32_t lines = 0, cells = 0;
    const uint32_t words_in_page = 5 + random.below(8);
    for (uint32_t w = 0; w < words_in_page; ++w) {
      std::vector<uint8_t> word;
      uint32_t word_cells = 0;
      const uint32_t pick = random.below(40);
      if (pick == 0) {  // a name the game fills in
        word = {0x0A, 0x00};
        // word_cells counts shown cells, not bytes: these two bytes stand for five cells, while
        // the colour codes below count as none.
        word_cells = 5;
      } else if (pick == 1) {  // a number
        word = {0x0C, 0x08};
        word_cells = 3;
      } else if (pick == 2) {  // a coloured word
        const std::string body = words[random.below(std::size(words))];
        word = {0x09, 0x01};
        word.insert(word.end(), body.begin(), body.end());
        word.insert(word.end(), {0x09, 0x00});
        word_cells = static_cast<uint32_t>(body.size());
      } else {
        const std::string body =
            pick == 3 ? compounds[random.below(std::size(compounds))] : words[random.below(std::size(words))];
        word.assign(body.begin(), body.end());
        word_cells = static_cast<uint32_t>(body.size());
      }
      if (random.below(6) == 0) {
        word.push_back(".,!?"[random.below(4)]);
        ++word_cells;
      }
      // The 1 is the space before the word. After 10 cells a word of 5 still fits (16), but one of
      // 6 starts a new line, and the break then replaces the space. The longest compound with a
      // mark takes 15 cells, so a word alone fits on a line.
      if (cells != 0 && cells + 1 + word_cells > 16) {
        text.push_back(0x01);
        ++lines;
        cells = 0;
      } else if (cells != 0) {
        text.push_back(' ');
        ++cells;
      }
      text.insert(text.end(), word.begin(), word.end());
      cells += word_cells;
    }
    // lines counts the breaks in this page, so an even count means the page ended on the first
    // line of a box.
    if (lines % 2 == 0 && random.below(2) == 0) {  // pad the box's second line as the games do with a short word
      text.push_back(0x01);
      text.insert(text.end(), {'s', 'o', '.'});
    }
    if (page + 1 < pages) text.insert(text.end(), {0x0C, 0x18, 0x01});
  }
  // 0x00 also occurs as the second byte of the name and colour codes, so a reader must step over
  // those arguments to find the end.
  text.push_back(0x00);
  return text;
}

}  // namespace kestrin::test
