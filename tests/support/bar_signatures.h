// The status bar layouts' signatures as the games write them into their bar buffers: per layout 1..3, its four
// signature cells (row, column, tile number, attributes).
#pragma once

#include <cstdint>

namespace kestrin::test {

// clang-format off
inline constexpr uint8_t bar_signatures[3][4][4] = {
    {{0, 4, 0x06, 0xE0}, {1, 4, 0x06, 0xA0}, {0, 9, 0x06, 0xE0}, {1, 9, 0x06, 0xA0}},
    {{0, 4, 0x07, 0xC0}, {1, 4, 0x07, 0x80}, {0, 8, 0x08, 0xA0}, {1, 8, 0x06, 0xA0}},
    {{0, 1, 0x05, 0x80}, {1, 1, 0x06, 0x80}, {0, 7, 0x08, 0xA0}, {1, 7, 0x06, 0xA0}},
};
// clang-format on

}  // namespace kestrin::test
