#include "core/colour.h"

#include <array>
#include <cmath>

namespace {

// 5-bit channel to 8 bits along the screen's response: dark steps are compressed, light ones stretched.
constexpr std::array<uint8_t, 32> curve = {0,   6,   12,  20,  28,  36,  45,  56,  66,  76,  88,
                                           100, 113, 125, 137, 149, 161, 172, 182, 192, 202, 210,
                                           218, 225, 232, 238, 243, 247, 250, 252, 254, 255};

constexpr uint32_t widen(uint32_t channel) { return channel << 3 | channel >> 2; }

// Green bleeds into blue on the real screen: green is mixed with a quarter of blue in a gamma-1.6 space.
uint32_t mixed_green(uint32_t green, uint32_t blue) {
  const double g = std::pow(green / 255.0, 1.6);
  const double b = std::pow(blue / 255.0, 1.6);
  return static_cast<uint32_t>(std::lround(255.0 * std::pow((b + 3.0 * g) / 4.0, 0.625)));
}

}  // namespace

uint32_t kestrin_colour_convert(uint16_t colour, int correct) {
  const uint32_t r5 = colour & 0x1Fu;
  const uint32_t g5 = (colour >> 5) & 0x1Fu;
  const uint32_t b5 = (colour >> 10) & 0x1Fu;
  uint32_t r = 0;
  uint32_t g = 0;
  uint32_t b = 0;
  if (correct) {
    r = curve[r5];
    g = curve[g5];
    b = curve[b5];
    if (g != b) {
      g = mixed_green(g, b);
    }
  } else {
    r = widen(r5);
    g = widen(g5);
    b = widen(b5);
  }
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void kestrin_colour_fill(uint32_t *table, int correct) {
  for (int c = 0; c < kestrin_colour_count; ++c) {
    table[c] = kestrin_colour_convert(static_cast<uint16_t>(c), correct);
  }
}
