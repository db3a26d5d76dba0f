#include "view/hotbar.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace hotbar_test {
namespace {

// Style colours that read back as characters of a picture: '.' background, '#' ink, 'd' dim, 'b' badge,
// 'l' badge letter, 'f' flash.
constexpr kestrin_hotbar_style style{0xFF00002E, 0xFF000023, 0xFF000064, 0xFF000062,
                                     0xFF00006C, 0xFF000066, nullptr,    nullptr};

struct Strip {
  uint32_t width;
  std::vector<uint32_t> pixels;
  explicit Strip(uint32_t w) : width(w), pixels(size_t{w} * 16, 0xFF00003F) {}  // '?' where nothing was drawn
  char at(uint32_t x, uint32_t y) const { return static_cast<char>(pixels[y * width + x] & 0xFF); }
  // Rows of the columns [x, x + n) as characters.
  std::vector<std::string> art(uint32_t x, uint32_t n) const {
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < 16; ++y) {
      std::string row;
      for (uint32_t i = 0; i < n; ++i) {
        row += at(x + i, y);
      }
      rows.push_back(row);
    }
    return rows;
  }
};

Strip one_slot(int look, const kestrin_hotbar_slot &slot) {
  Strip s(look == 1 ? 42 : 24);
  kestrin_hotbar_slot slots[4] = {slot, slot, slot, slot};
  kestrin_hotbar_draw_at(s.pixels.data(), s.width, look == 1 ? -4 : 0, look, slots, &style);
  return s;
}

TEST(Hotbar, LayoutAnswersAndSlotPositions) {
  EXPECT_EQ(kestrin_hotbar_slot_width(1), 38u);
  EXPECT_EQ(kestrin_hotbar_slot_width(0), 24u);
  EXPECT_EQ(kestrin_hotbar_width(1), 156u);
  EXPECT_EQ(kestrin_hotbar_width(2), 96u);
  EXPECT_EQ(kestrin_hotbar_fits(255, 160), 0);
  EXPECT_EQ(kestrin_hotbar_fits(256, 160), 1);
  EXPECT_EQ(kestrin_hotbar_gutter_look(319, 160), 0);
  EXPECT_EQ(kestrin_hotbar_gutter_look(320, 160), 1);
  struct Case {
    uint32_t view;
    int32_t x[4];
  };
  const Case cases[] = {{256, {0, 24, 208, 232}}, {320, {4, 42, 244, 282}}, {480, {84, 122, 324, 362}}};
  for (const Case &c : cases) {
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(kestrin_hotbar_slot_x(i, c.view, 160), c.x[i]) << c.view << " " << i;
    }
  }
  const kestrin_hotbar_slot slots[4] = {};
  Strip narrow(255);
  kestrin_hotbar_draw(narrow.pixels.data(), 255, 160, 1, slots, &style);
  EXPECT_EQ(narrow.pixels, Strip(255).pixels) << "255 wide: no hotbar";
  Strip compact(256);
  kestrin_hotbar_draw(compact.pixels.data(), 256, 160, 1, slots, &style);
  for (uint32_t x = 0; x < 256; ++x) {
    EXPECT_EQ(compact.at(x, 7), x < 48 || x >= 208 ? '.' : '?') << x;
  }
  for (int unchanged : {0, 1}) {
    Strip game(320);
    kestrin_hotbar_draw(game.pixels.data(), 320, 160, unchanged, slots, &style);
    for (uint32_t x = 0; x < 320; ++x) {
      const bool slot = (x >= 4 && x < 80) || x >= 244;
      const bool gap = unchanged && x >= 240 && x < 244;
      EXPECT_EQ(game.at(x, 0), slot || gap ? '.' : '?') << x << " unchanged " << unchanged;
    }
  }
}

TEST(Hotbar, DrawAtClipsToTheStrip) {
  kestrin_hotbar_slot slots[4] = {};
  slots[0].state = 2;
  for (int32_t x : {-200, -30, -1, 150, 190, INT32_MIN, INT32_MAX}) {
    for (int look : {0, 1}) {
      Strip s(200);
      kestrin_hotbar_draw_at(s.pixels.data(), 200, x, look, slots, &style);
      const int64_t first = int64_t{x}, end = first + (look == 1 ? 156 : 96);
      for (uint32_t c = 0; c < 200; ++c) {
        EXPECT_EQ(s.at(c, 5) == '?', c < first || c >= end) << x << " look " << look << " column " << c;
      }
    }
  }
}

TEST(Hotbar, CompactSlotGolden) {
  kestrin_hotbar_slot slot{};
  slot.text = "3F";
  slot.label = "LB";
  slot.letter = 'A';
  const std::vector<std::string> expected = {
      "........................",  //
      ".................#...##.",  //
      ".................#...#.#",  //
      ".................#...##.",  //
      ".................#...#.#",  //
      ".###.###.........###.##.",  //
      "...#.#..................",  //
      "..##.##.................",  //
      "...#.#...........bbbbbbb",  //
      ".###.#...........bbblbbb",  //
      ".................bblblbb",  //
      ".................bblllbb",  //
      ".................bblblbb",  //
      ".................bblblbb",  //
      ".................bbbbbbb",  //
      "........................",  //
  };
  EXPECT_EQ(one_slot(0, slot).art(0, 24), expected);
  // States: 1 a dotted frame in the dim colour (every second pixel from the corner), 2 solid ink, 3 solid flash.
  for (uint32_t state : {1u, 2u, 3u}) {
    slot.state = state;
    const Strip s = one_slot(0, slot);
    const char colour = state == 1 ? 'd' : state == 2 ? '#' : 'f';
    for (uint32_t i = 0; i < 16; ++i) {
      // Dotted: the even positions of each side, so (15, 0) and (0, 15) are drawn and (15, 15) is not.
      const char even = state != 1 || i % 2 == 0 ? colour : '.';
      const char even_or_end = state != 1 || i % 2 == 0 || i == 15 ? colour : '.';
      EXPECT_EQ(s.at(i, 0), even_or_end) << state << " " << i;
      EXPECT_EQ(s.at(0, i), even_or_end) << state << " " << i;
      EXPECT_EQ(s.at(15, i), even) << state << " " << i;
      EXPECT_EQ(s.at(i, 15), even) << state << " " << i;
    }
    EXPECT_EQ(s.at(16, 0), '.');
  }
}

TEST(Hotbar, GameStyleSlotGoldenAndLbCase) {
  kestrin_hotbar_slot slot{};
  slot.label = "LB";
  slot.text = "3F";
  slot.pending = 1;
  const std::vector<std::string> expected = {
      "......................................",  //
      ".#....##........................##....",  //
      ".#....#..........................#....",  //
      ".#....#..........................#....",  //
      ".#....#..........................#....",  //
      ".#....#..###.###.................#....",  //
      ".#....#....#.#...................#....",  //
      ".####.#...##.##..................#....",  //
      "......#....#.#...................#....",  //
      "......#..###.#...................#....",  //
      ".##...#..........................#....",  //
      ".#.#..#..........................#....",  //
      ".##...#..........................#....",  //
      ".#.#..#..........................#....",  //
      ".##...##........................##....",  //
      "........################..............",  //
  };
  const Strip plain = one_slot(1, slot);
  EXPECT_EQ(plain.art(0, 38), expected);
  EXPECT_EQ(kestrin_hotbar_game_bracket("LB"), 6u);
  EXPECT_EQ(kestrin_hotbar_game_letter_middle("LB"), 2u);
  // With a button letter the badge covers columns 0..3 of rows 9..15 and the 'B' is not drawn.
  slot.letter = 'B';
  const Strip lettered = one_slot(1, slot);
  for (uint32_t y = 9; y < 16; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_TRUE(lettered.at(x, y) == 'b' || lettered.at(x, y) == 'l') << x << "," << y;
    }
    EXPECT_EQ(lettered.at(4, y), '.');
  }
  EXPECT_EQ(lettered.art(0, 4)[10], "bllb");
  EXPECT_EQ(lettered.art(0, 4)[11], "blbl");
  // States: dotted dim brackets, ink, flash; the ticks one column inward at rows 1 and 14.
  for (uint32_t state : {1u, 2u, 3u}) {
    slot.state = state;
    const Strip s = one_slot(1, slot);
    const char colour = state == 1 ? 'd' : state == 3 ? 'f' : '#';
    for (uint32_t y = 1; y <= 14; ++y) {
      const char expected_at = state != 1 || y % 2 == 1 ? colour : '.';
      EXPECT_EQ(s.at(6, y), expected_at) << state << " " << y;
      EXPECT_EQ(s.at(33, y), expected_at) << state << " " << y;
    }
    for (uint32_t y : {1u, 14u}) {
      EXPECT_EQ(s.at(7, y), colour);
      EXPECT_EQ(s.at(32, y), colour);
    }
  }
  // A narrow first character keeps the bracket at 6; "M" (5 wide) moves it to 7.
  EXPECT_EQ(kestrin_hotbar_game_bracket("1"), 6u);
  EXPECT_EQ(kestrin_hotbar_game_bracket("M"), 7u);
  EXPECT_EQ(kestrin_hotbar_game_bracket(nullptr), 6u);
  EXPECT_EQ(kestrin_hotbar_game_bracket(""), 6u);
  EXPECT_EQ(kestrin_hotbar_game_letter_middle(nullptr), 2u);
  EXPECT_EQ(kestrin_hotbar_game_letter_middle("M"), 3u);
  EXPECT_EQ(kestrin_hotbar_game_letter_middle("I"), 2u);
}

// Every glyph of both fonts is drawn as the hotbar's own tables give it, lower case as upper case, a space as nothing
// and any other character as the question mark.
TEST(Hotbar, EveryGlyphOfBothFonts) {
  // The 3x5 font as the label of a compact slot at (17, 1).
  struct Small {
    char c;
    uint16_t bits;
  };
  std::vector<Small> small;
  for (int i = 0; i < 36; ++i) {
    const char c = static_cast<char>(i < 10 ? '0' + i : 'A' + i - 10);
    small.push_back({c, kestrin_hotbar_small_glyphs[i]});
    if (i >= 10) small.push_back({static_cast<char>(c - 'A' + 'a'), kestrin_hotbar_small_glyphs[i]});
  }
  small.insert(small.end(), {{'-', kestrin_hotbar_small_minus},
                             {' ', 0},
                             {'!', kestrin_hotbar_small_question},
                             {'~', kestrin_hotbar_small_question}});
  for (const Small &g : small) {
    const char label[2] = {g.c, 0};
    kestrin_hotbar_slot slot{};
    slot.label = label;
    const Strip s = one_slot(0, slot);
    for (uint32_t i = 0; i < 15; ++i) {
      EXPECT_EQ(s.at(17 + i % 3, 1 + i / 3), g.bits >> (14 - i) & 1 ? '#' : '.') << g.c << " " << i;
    }
  }
  // The 5x7 font as a game-style label at (1, 1).
  const kestrin_hotbar_letter &question = kestrin_hotbar_letters[kestrin_hotbar_question_letter];
  ASSERT_EQ(question.c, '?');
  std::vector<kestrin_hotbar_letter> large(std::begin(kestrin_hotbar_letters), std::end(kestrin_hotbar_letters));
  kestrin_hotbar_letter lower = kestrin_hotbar_letters[std::size(kestrin_hotbar_letters) - 2];  // 'Y'
  ASSERT_EQ(lower.c, 'Y');
  lower.c = 'y';
  kestrin_hotbar_letter other = question;
  other.c = '%';
  large.insert(large.end(), {lower, other, {' ', question.width, {0, 0, 0, 0, 0, 0, 0}}});
  for (const kestrin_hotbar_letter &g : large) {
    const char label[2] = {g.c, 0};
    kestrin_hotbar_slot slot{};
    slot.label = label;
    const Strip s = one_slot(1, slot);
    for (uint32_t row = 0; row < 7; ++row) {
      for (uint32_t column = 0; column < 5; ++column) {
        EXPECT_EQ(s.at(1 + column, 1 + row), g.rows[row] & (0x10 >> column) ? '#' : '.')
            << g.c << " row " << row << " column " << column;
      }
    }
    EXPECT_EQ(kestrin_hotbar_game_bracket(label), g.width >= 4 ? uint32_t{g.width} + 2 : 6u) << g.c;
  }
}

// FNV-1a 64 over the two fonts' tables as bytes: each small glyph word low byte first (the 36 glyphs, then '-' and
// the question mark), then each letter's character, width and seven rows.
uint64_t fnv1a(uint64_t hash, uint8_t byte) { return (hash ^ byte) * 0x100000001b3ull; }

uint64_t small_font_digest() {
  uint64_t hash = 0xcbf29ce484222325ull;
  std::vector<uint16_t> words(std::begin(kestrin_hotbar_small_glyphs), std::end(kestrin_hotbar_small_glyphs));
  words.push_back(kestrin_hotbar_small_minus);
  words.push_back(kestrin_hotbar_small_question);
  for (const uint16_t w : words) hash = fnv1a(fnv1a(hash, static_cast<uint8_t>(w)), static_cast<uint8_t>(w >> 8));
  return hash;
}

uint64_t letters_digest() {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const kestrin_hotbar_letter &l : kestrin_hotbar_letters) {
    hash = fnv1a(fnv1a(hash, static_cast<uint8_t>(l.c)), l.width);
    for (const uint8_t row : l.rows) hash = fnv1a(hash, row);
  }
  return hash;
}

// The glyph test above takes its expected bits from the tables themselves: an edit of a glyph is seen here, by the
// tables' digests pinned as they were drawn and looked at, and by a few glyphs drawn by hand. An intended change of a
// glyph updates the digest with it.
TEST(Hotbar, TheFontTablesAreTheOnesLookedAt) {
  EXPECT_EQ(small_font_digest(), 0x08cafed0126ef097ull);
  EXPECT_EQ(letters_digest(), 0xd55039d1ba50554cull);
  struct by_hand {
    int look;
    char c;
    std::vector<std::string> rows;  // from (17, 1) in the compact look, (1, 1) in the game look
  };
  const by_hand glyphs[] = {
      {0, '0', {"###", "#.#", "#.#", "#.#", "###"}},
      {0, 'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
      {0, '-', {"...", "...", "###", "...", "..."}},
      {0, '%', {"###", "..#", ".#.", "...", ".#."}},
      {1, 'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
      {1, 'S', {".###.", "#....", "#....", ".##..", "...#.", "...#.", "###.."}},
  };
  for (const by_hand &g : glyphs) {
    const char label[2] = {g.c, 0};
    kestrin_hotbar_slot slot{};
    slot.label = label;
    const Strip s = one_slot(g.look, slot);
    const uint32_t x = g.look == 1 ? 1 : 17, width = static_cast<uint32_t>(g.rows[0].size());
    const std::vector<std::string> art = s.art(x, width);
    EXPECT_EQ(std::vector<std::string>(art.begin() + 1, art.begin() + 1 + static_cast<std::ptrdiff_t>(g.rows.size())),
              g.rows)
        << g.c;
  }
}

TEST(Hotbar, IconsPicturesAndDimming) {
  std::vector<uint16_t> icon(256, 0);
  icon[0] = 0x8000 | 0x001F;  // red at (0, 0)
  icon[17] = 0x0010;          // no bit 15: transparent
  std::vector<uint16_t> picture(384, 0);
  picture[23 + 24 * 15] = 0x8000 | 0x7C00;  // blue at (23, 15)
  kestrin_hotbar_style s = style;
  s.background = 0xFF306090;
  kestrin_hotbar_slot slot{};
  slot.icon = icon.data();
  slot.text = "XX";
  Strip compact(24);
  kestrin_hotbar_slot slots[4] = {slot, slot, slot, slot};
  kestrin_hotbar_draw_at(compact.pixels.data(), 24, 0, 0, slots, &s);
  EXPECT_EQ(compact.pixels[0], 0xFFFF0000u);
  EXPECT_EQ(compact.pixels[1 * 24 + 1], 0xFF306090u) << "transparent word";
  EXPECT_EQ(compact.pixels[5 * 24 + 1], 0xFF306090u) << "the text is not drawn with an icon";
  for (auto &one : slots) {
    one.dimmed = 1;
  }
  kestrin_hotbar_draw_at(compact.pixels.data(), 24, 0, 0, slots, &s);
  EXPECT_EQ(compact.pixels[0], 0xFF000000u | ((2 * 0x30 + 0xFF) / 3) << 16 | (2 * 0x60 / 3) << 8 | (2 * 0x90 / 3));
  // A colour function is used when given.
  s.colour = [](void *user, uint16_t colour) { return *static_cast<uint32_t *>(user) + colour; };
  uint32_t base = 0xFF000000;
  s.user = &base;
  for (auto &one : slots) {
    one.dimmed = 0;
    one.picture = picture.data();
  }
  Strip game(42);
  kestrin_hotbar_draw_at(game.pixels.data(), 42, -4, 1, slots, &s);
  EXPECT_EQ(game.pixels[15 * 42 + 8 + 23], 0xFF007C00u) << "the picture at the bracket + 2";
  EXPECT_EQ(game.pixels[0 * 42 + 8], 0xFF306090u) << "the icon is not drawn with a picture";
  // Dimmed text uses the dim colour.
  kestrin_hotbar_slot text_slot{};
  text_slot.text = "3f";
  text_slot.dimmed = 1;
  kestrin_hotbar_slot text_slots[4] = {text_slot, text_slot, text_slot, text_slot};
  Strip dim(24);
  kestrin_hotbar_draw_at(dim.pixels.data(), 24, 0, 0, text_slots, &style);
  EXPECT_EQ(dim.at(1, 5), 'd');
  EXPECT_EQ(dim.at(5, 5), 'd');
  EXPECT_EQ(dim.at(8, 5), '.');
}

}  // namespace
}  // namespace hotbar_test
