// Colour conversion of game colours (RGB555, red in bits 0-4) into pixels 0xFFRRGGBB, plain or with the
// colour correction that approximates a Game Boy Color screen. Pure functions; no state.
#pragma once

#include <cstdint>

inline constexpr int kestrin_colour_count = 32768;

// One colour; bit 15 is ignored. `correct` non-zero = with correction.
uint32_t kestrin_colour_convert(uint16_t colour, int correct);
// table[c] = kestrin_colour_convert(c, correct) for every c in 0..32767; the table holds 32768 entries.
void kestrin_colour_fill(uint32_t *table, int correct);
