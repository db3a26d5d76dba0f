// The language tests write their decoded texts in the tables' syntax (\n a line break, \xNN any byte, so a
// command and its parameter) and turn them into the game font's bytes with the program's own encoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/language/language_own.h"

namespace kestrin::test {

// The encoded text with its final 0x00.
inline std::vector<uint8_t> syntax_text(std::string_view syntax) {
  std::vector<uint8_t> out(4096);
  size_t length = 0;
  EXPECT_EQ(language_text_encode(syntax.data(), syntax.size(), out.data(), out.size(), &length), 0) << syntax;
  out.resize(length);
  return out;
}

}  // namespace kestrin::test
