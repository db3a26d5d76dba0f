// Game files for the launcher's tests: fixture ROMs of the two Oracles carrying a game font where their table
// sets look for it, counted as known releases of a chosen kind through the ROM identification's test seam,
// hand-made BPS patches between two images, and zip archives of one stored entry.
//
//   kestrin::test::known_releases known;
//   const auto ages = kestrin::test::oracle_rom(kestrin::test::Game::ages, 1);
//   known.add(ages, 1, 1);                                   // identifies as Oracle of Ages as released
//   auto fan = ages; fan[0x8000] = 1; known.add(fan, 1, 3);  // a Moonrise Regalia image
//   const auto patch = kestrin::test::bps_patch(ages, fan);
//
// The registrations last until the known_releases record goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_rom.h"

namespace kestrin::test {

// A 1 MiB image with the game's header and, at bank 0x1C address 0x4720, a font of 256 glyphs: glyph c's 16
// bytes are each ~(c & 0x7F) except the rows past its ink, so each glyph has a left column and width of its
// own. variant changes one byte away from the font and the header, so that variants have digests of their own.
std::vector<uint8_t> oracle_rom(Game game, uint8_t variant);

// The glyph byte at row of character code c in the font oracle_rom places (before the launcher inverts it).
uint8_t oracle_font_byte(uint32_t code, uint32_t row);

// Counts images as known releases (family, kind) while it lives.
struct known_releases {
  known_releases() = default;
  known_releases(const known_releases &) = delete;
  known_releases &operator=(const known_releases &) = delete;
  ~known_releases();
  void add(const std::vector<uint8_t> &image, uint32_t family, uint32_t kind);

 private:
  std::vector<std::string> digests_;
};

// A BPS patch that makes target out of source (runs of equal bytes copied from the source).
std::vector<uint8_t> bps_patch(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target);

// A zip archive holding one stored entry.
std::vector<uint8_t> zip_of(const std::string &name, const std::vector<uint8_t> &data);

}  // namespace kestrin::test
