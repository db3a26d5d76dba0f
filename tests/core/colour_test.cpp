#include "core/colour.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ColourTest, GoldenValues) {
  struct Case {
    uint16_t colour;
    int correct;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x7FFF, 0, 0xFFFFFFFF},
      {0x7FFF, 1, 0xFFFFFFFF},
      {0x0000, 0, 0xFF000000},
      {0x0000, 1, 0xFF000000},
      {0x001F, 0, 0xFFFF0000},
      {0x03E0, 0, 0xFF00FF00},
      {0x7C00, 0, 0xFF0000FF},
      {0x0421, 0, 0xFF080808},
      {0xFFFF, 0, 0xFFFFFFFF},  // bit 15 is not part of the colour
      // Red alone follows the curve: 31 -> 255, 16 -> 161, 1 -> 6.
      {0x001F, 1, 0xFFFF0000},
      {0x0010, 1, 0xFFA10000},
      {0x0001, 1, 0xFF060000},
      // Green and blue equal on the curve: green unchanged.
      {0x4210, 1, 0xFFA1A1A1},
      // Pure green 31 (255) with blue 0: round(255 * (3/4)^0.625) = 213.
      {0x03E0, 1, 0xFF00D500},
      // Pure blue 31: green 0 becomes round(255 * (1/4)^0.625) = 107.
      {0x7C00, 1, 0xFF006BFF},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_colour_convert(c.colour, c.correct), c.expected)
        << std::hex << c.colour << " correct " << c.correct;
  }
}

TEST(ColourTest, FillMatchesConvert) {
  std::vector<uint32_t> table(kestrin_colour_count);
  for (int correct : {0, 1}) {
    kestrin_colour_fill(table.data(), correct);
    for (int c = 0; c < kestrin_colour_count; c += 97) {
      ASSERT_EQ(table[c], kestrin_colour_convert(static_cast<uint16_t>(c), correct)) << c;
    }
    EXPECT_EQ(table[0x7FFF], 0xFFFFFFFFu);
  }
}

}  // namespace
