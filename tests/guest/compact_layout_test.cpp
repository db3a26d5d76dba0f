// Compact text's pure parts: layout, grouping, composition and the reveal arithmetic over a synthetic font.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/guest_text_box.h"

namespace kestrin::test {
namespace {

// Codes of the synthetic font: 'a' 4 pixels of ink from column 0 (advance 5), 'i' 1 pixel at column 2
// (advance 2), 'w' 8 pixels (advance 8), 'm' 6 pixels from column 1 (advance 7), ' ' blank (advance 5).
kestrin_game_font synthetic_font() {
  // Clearing the font matters: codes not set below, such as the control codes 0x02 and 0x03 in the
  // grouping test, have zero width and zero advance.
  kestrin_game_font font{};
  auto set = [&](char code, uint8_t left, uint8_t width, uint8_t advance) {
    const auto c = static_cast<uint8_t>(code);
    font.left[c] = left;
    font.width[c] = width;
    font.advance[c] = advance;
  };
  set('a', 0, 4, 5);
  set('i', 2, 1, 2);
  set('w', 0, 8, 8);
  set('m', 1, 6, 7);
  set(' ', 0, 0, 5);
  return font;
}

// Makes one record per byte of the string. The other fields start at zero, so a test sets just the
// attributes or glyph bytes it needs.
std::vector<kestrin_compact_record> records_of(const std::string &codes) {
  std::vector<kestrin_compact_record> records(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    records[i].code = static_cast<uint8_t>(codes[i]);
  }
  return records;
}

// Group i covers the records from order[i] up to, but not including, order[i + 1]. The one extra
// entry read here is the end of the last group.
std::vector<uint32_t> order_of(const kestrin_compact_layout &l) {
  return std::vector<uint32_t>(l.order, l.order + l.groups + 1);
}

// Both ends are included: counting(0, 16) gives 17 entries, the order of 16 groups of one
// character each.
std::vector<uint32_t> counting(uint32_t from, uint32_t to) {
  std::vector<uint32_t> out;
  for (uint32_t i = from; i <= to; ++i) {
    out.push_back(i);
  }
  return out;
}

TEST(CompactLayoutTest, PlacesInTheFontsWidthsAndGroupsSixteenOrFewerOneEach) {
  const kestrin_game_font font = synthetic_font();
  const auto records = records_of(std::string(16, 'a'));
  kestrin_compact_layout l;
  kestrin_guest_compact_layout(records.data(), 16, &font, &l);
  EXPECT_EQ(l.placed, 16u);
  EXPECT_EQ(l.left_over, 0u);
  // Each 'a' advances 5, so the last starts at 15 * 5 = 75 and leaves the pen at 80.
  EXPECT_EQ(l.x[15], 75u);
  EXPECT_EQ(l.pen, 80u);
  EXPECT_EQ(l.columns, 10u);  // ink ends at 79
  EXPECT_EQ(order_of(l), counting(0, 16));
  // A group's boundary is where the next group starts; the last group has no successor and takes
  // the pen, 80.
  EXPECT_EQ(kestrin_guest_compact_boundary(&l, 0), 5u);
  EXPECT_EQ(kestrin_guest_compact_boundary(&l, 14), 75u);
  EXPECT_EQ(kestrin_guest_compact_boundary(&l, 15), 80u);
  // Boundary 75 fills nine whole columns and 3 pixels of a tenth, which is not counted; boundary
  // 80 fills exactly ten.
  EXPECT_EQ(kestrin_guest_compact_shown(&l, 14), 9u);
  EXPECT_EQ(kestrin_guest_compact_shown(&l, 15), 10u);
}

TEST(CompactLayoutTest, GroupsAsTheRulesMerge) {
  const kestrin_game_font font = synthetic_font();
  struct Case {
    const char *name;
    std::string codes;
    uint32_t width;
    std::vector<uint32_t> order;
  };
  std::string control_second = "w";
  control_second += '\x03';
  control_second += std::string(15, 'w');
  std::vector<uint32_t> control_kept = {0, 1};
  for (uint32_t i = 3; i <= 17; ++i) {
    control_kept.push_back(i);
  }
  // Leaving out 1 makes the first group span records 0 and 1; the remaining 15 records keep a
  // group each.
  std::vector<uint32_t> first_pair = {0};
  for (uint32_t i = 2; i <= 17; ++i) {
    first_pair.push_back(i);
  }
  std::vector<uint32_t> blank_joins = counting(0, 7);
  for (uint32_t i = 9; i <= 17; ++i) {
    blank_joins.push_back(i);
  }
  // Each row has 17 codes for 16 groups, so exactly one merge is needed. In the second row the
  // blank is record 8 and joins record 7, so 8 is missing from the order. In the third the control
  // code at 1 takes in the 'w' at 2, so 2 is missing and the group still starts at 1.
  const Case cases[] = {
      {"17 equal spans: the first pair merges", std::string(17, 'a'), 128, first_pair},
      {"a blank joins the group before it", "aaaaaaaa aaaaaaaa", 128, blank_joins},
      {"a control code keeps its group's start", control_second, 256, control_kept},
      {"only control codes: the first pair merges", std::string(17, '\x02'), 256, first_pair},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = records_of(c.codes);
    kestrin_compact_layout l;
    kestrin_guest_compact_layout_at(records.data(), static_cast<uint32_t>(records.size()), &font, c.width, &l);
    EXPECT_EQ(l.placed, 17u);
    EXPECT_EQ(l.groups, 16u);
    EXPECT_EQ(order_of(l), c.order);
  }
}

TEST(CompactLayoutTest, CharactersPastTheWidthAreLeftOver) {
  const kestrin_game_font font = synthetic_font();
  kestrin_compact_layout l;
  const auto wide = records_of(std::string(30, 'w'));
  kestrin_guest_compact_layout(wide.data(), 30, &font, &l);
  EXPECT_EQ(l.placed, 16u);  // the 17th would start at 128
  EXPECT_EQ(l.left_over, 14u);
  EXPECT_EQ(l.pen, 128u);
  EXPECT_EQ(l.columns, 16u);
  kestrin_guest_compact_layout_at(wide.data(), 30, &font, 192, &l);
  EXPECT_EQ(l.placed, 24u);
  EXPECT_EQ(l.columns, 24u);
  // The width raises the number of characters placed but not the limit of 16 groups, so 24
  // characters have to share them.
  EXPECT_EQ(l.groups, 16u);
  EXPECT_EQ(kestrin_guest_compact_boundary(&l, 15), 192u);

  const auto ems = records_of(std::string(20, 'm'));  // x = 7k: the 19th would end at 132
  kestrin_guest_compact_layout(ems.data(), 20, &font, &l);
  EXPECT_EQ(l.placed, 18u);
  EXPECT_EQ(l.left_over, 2u);
  // The pen at 126 is still inside the 128 pixels: a character is refused when its ink would cross
  // the edge, even if its start fits.
  EXPECT_EQ(l.pen, 126u);

  // More than 64 records are not read.
  const auto many = records_of(std::string(80, 'i'));
  // 64 characters of 2 pixels reach 128, well inside 256, so the stop comes from the record limit.
  // The 16 records beyond it are not counted as left over either.
  kestrin_guest_compact_layout_at(many.data(), 80, &font, 256, &l);
  EXPECT_EQ(l.placed, 64u);
  EXPECT_EQ(l.left_over, 0u);
}

TEST(CompactLayoutTest, AttributesFollowTheCharactersThatStartInAColumn) {
  const kestrin_game_font font = synthetic_font();
  auto records = records_of("wwaaa");
  records[1].attribute = 2;
  records[2].attribute = 2;
  records[3].attribute = records[4].attribute = 5;  // another palette starts a cell of its own
  kestrin_compact_layout l;
  kestrin_guest_compact_layout(records.data(), 5, &font, &l);
  // The pen stands at 16 + 5 = 21 after the first 'a'; the change from attribute 2 to 5 moves the
  // next character up to the column boundary at 24.
  EXPECT_EQ(l.x[3], 24u);
  EXPECT_EQ(l.attributes[0], 0);
  EXPECT_EQ(l.attributes[1], 2);
  EXPECT_EQ(l.attributes[2], 2);
  EXPECT_EQ(l.attributes[3], 5);
  // The last 'a' starts at 29, in column 3, so no character starts in column 4 or later; those
  // columns carry on the last attribute.
  EXPECT_EQ(l.attributes[4], 5);
  EXPECT_EQ(l.attributes[15], 5);
}

TEST(CompactComposeTest, CopiesEachGlyphsPixelsToItsPlaceOnPaper) {
  const kestrin_game_font font = synthetic_font();
  auto records = records_of("ami");
  // Glyph rows: 'a' colour 0 in columns 0-3 of row 0; 'm' colour 1 in columns 1-6 of row 9; 'i' colour 2 at
  // column 2 of row 15.
  std::memset(records[0].glyph, 0xFF, 32);
  std::memset(records[1].glyph, 0xFF, 32);
  std::memset(records[2].glyph, 0xFF, 32);
  // A glyph row is two bytes, plane 0 then plane 1, with the leftmost pixel in bit 7. Clearing the
  // high four bits of both planes gives colour 0 in columns 0-3.
  records[0].glyph[0] = records[0].glyph[1] = 0x0F;
  records[1].glyph[18] = 0x81;  // plane 0 set only at the edges: colour 2 in columns 1-6
  records[2].glyph[31] = 0xDF;  // plane 1 clear at column 2: colour 1
  kestrin_compact_layout l;
  kestrin_guest_compact_layout(records.data(), 3, &font, &l);
  ASSERT_EQ(l.x[1], 5u);
  ASSERT_EQ(l.x[2], 12u);
  // The buffer starts at colour 0, not paper, so the loop below also proves that compose writes
  // paper (colour 3) wherever there is no ink, out to pixel 127.
  std::vector<uint8_t> tiles(16 * 32, 0);
  kestrin_guest_compact_compose(&l, records.data(), tiles.data());
  // Tiles are stored by column: 32 bytes for 8 pixels by 16 rows, two bytes a row. Pixel 12 of row
  // 15 is in column 1, bytes 62 and 63, bit 3.
  auto pixel = [&](uint32_t x, uint32_t row) {
    const uint8_t *column = tiles.data() + x / 8 * 32;
    const uint32_t shift = 7 - x % 8;
    return (column[2 * row] >> shift & 1) | (column[2 * row + 1] >> shift & 1) << 1;
  };
  for (uint32_t x = 0; x < 128; ++x) {
    for (uint32_t row = 0; row < 16; ++row) {
      // Ink lands at the character's x with its left offset removed: column 1 of 'm' goes to pixel
      // 5, and column 2 of 'i' to pixel 12.
      int want = 3;
      if (row == 0 && x < 4) {
        want = 0;
      } else if (row == 9 && x >= 5 && x < 11) {
        want = 2;
      } else if (row == 15 && x == 12) {
        want = 1;
      }
      ASSERT_EQ(pixel(x, row), want) << "x " << x << " row " << row;
    }
  }
}

TEST(CompactRevealTest, StepColumnsAndMask) {
  struct Case {
    uint8_t boundary;
    int whole;
    uint32_t columns, shown;
  };
  std::vector<uint32_t> blank_joins = counting(0, 7);
  for (uint32_t i = 9; i <= 17; ++i) {
    blank_joins.push_back(i);
  }
  // The low seven bits are the boundary in pixels. 0x95 holds 21: two whole columns, three when
  // the partial one is included. With whole set, columns is rounded up as well, so 0xFF (127)
  // gives 16 instead of 15.
  const Case cases[] = {{0x95, 0, 2, 3}, {0x95, 1, 3, 3}, {0xFF, 0, 15, 16}, {0xFF, 1, 16, 16}, {0x80, 0, 0, 0}};
  for (const Case &c : cases) {
    // Starting at 99, which no case expects, shows up an output the call fails to write.
    uint32_t columns = 99, shown = 99;
    kestrin_guest_compact_step_columns(c.boundary, c.whole, &columns, &shown);
    EXPECT_EQ(columns, c.columns) << int{c.boundary};
    EXPECT_EQ(shown, c.shown) << int{c.boundary};
  }
  uint8_t tile[32], out[32];
  for (uint32_t i = 0; i < 32; ++i) {
    tile[i] = static_cast<uint8_t>(i * 7);
  }
  // Keeping 3 pixels leaves the top three bits of each byte and sets the lower five in both
  // planes, which is paper; keeping 0 turns the whole column to paper.
  kestrin_guest_compact_mask(tile, 3, out);
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(out[i], tile[i] | 0x1F);
  }
  kestrin_guest_compact_mask(tile, 0, out);
  EXPECT_EQ(out[5], 0xFF);
}

}  // namespace
}  // namespace kestrin::test

namespace kestrin::test {
namespace {

TEST(TextBoxPureTest, RevealPixelsWalkTheGroupsCharactersByTheirDelays) {
  kestrin_text_box_line line{};
  line.groups = 2;
  line.placed = 4;
  // Characters 0-2 form the first group and character 3 the second.
  const uint8_t order[] = {0, 3, 4};
  std::copy(order, order + 3, line.order);
  line.boundaries[0] = 20;
  line.boundaries[1] = 28;
  const uint16_t xs[] = {0, 6, 12, 20};
  const uint8_t delays[] = {2, 3, 1, 4};
  for (uint32_t i = 0; i < 4; ++i) {
    line.characters[i].x = xs[i];
    line.characters[i].delay = delays[i];
  }
  struct Case {
    uint32_t position, progress, pixels;
  };
  // At position 1 the first group's delays 2, 3 and 1 are walked. Progress 0 and 1 show up to the
  // second character's x, 6; from 2 the limit is 12; from 2 + 3 = 5 it is the group's boundary,
  // 20, and stays there. Position 0 shows nothing, while positions 2 and 3 give 0xFFFF.
  const Case cases[] = {{0, 9, 0},  {1, 0, 6},   {1, 1, 6},      {1, 2, 12},    {1, 4, 12},
                        {1, 5, 20}, {1, 99, 20}, {2, 0, 0xFFFF}, {3, 0, 0xFFFF}};
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_guest_text_box_reveal_pixels(&line, c.position, c.progress), c.pixels)
        << c.position << " " << c.progress;
  }
}

TEST(TextBoxPureTest, PagesFontAndBlockSizes) {
  // Each pair is a start and an end that is itself outside: 0x1FF is in the first range, 0x200 is
  // not, and the last range holds the single offset 0x9000.
  const uint32_t pairs[] = {0x100, 0x200, 0x4000, 0x4800, 0x9000, 0x9001};
  struct Case {
    uint32_t offset;
    int inside;
  };
  const Case cases[] = {{0xFF, 0}, {0x100, 1}, {0x1FF, 1}, {0x200, 0}, {0x47FF, 1}, {0x9000, 1}, {0x9001, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_guest_text_box_in_pages(pairs, 3, c.offset), c.inside) << c.offset;
  }
  EXPECT_EQ(kestrin_guest_text_box_in_pages(pairs, 0, 0x100), 0);
  kestrin_game_font font;
  kestrin_guest_text_box_fixed_font(&font);
  EXPECT_EQ(font.width[15], 0);
  EXPECT_EQ(font.width[16], 8);
  EXPECT_EQ(font.advance[255], 8);
  EXPECT_EQ(font.left[200], 0);
  // The size is a 7-byte head and three line slots of 566 + 33 * columns bytes: 3289 bytes for 16
  // columns, 4873 for 32.
  EXPECT_EQ(kestrin_guest_text_box_state_size(128), 1705u + 99u * 16);
  EXPECT_EQ(kestrin_guest_text_box_state_size(256), 1705u + 99u * 32);
  // Zero marks a width that is refused: 132 is not a multiple of 8, and 264 is, but lies above
  // 256.
  EXPECT_EQ(kestrin_guest_text_box_state_size(132), 0u);
  EXPECT_EQ(kestrin_guest_text_box_state_size(264), 0u);
}

}  // namespace
}  // namespace kestrin::test
