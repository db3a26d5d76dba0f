// A European image and a US image of one game, built for the language pack's extraction, and fan images for its
// derivation. No game ROM is needed:
//
//   kestrin::test::LanguagePair pair(1);                     // Oracle of Ages
//   pair.us_texts[0x0a53] = {'H', 'i', 0};                    // TX_0a53 of the US image
//   pair.eu_texts[2][0x0a51] = {'S', 'a', 'l', 'u', 't', 0};  // TX_0a51 of the French tables
//   ASSERT_TRUE(pair.build()) << pair.error;                 // both images, counted as known ROMs
//   ... language_pack_extract_with(pair.european_image(), pair.us_image(), ...) ...
//
// The European image (2 MiB) holds the five languages' text tables at the release's points (language n's table
// at 0x100000 + (n - 1) * 0x20000, its three bank bases all its base0), its font at 0x6C720 and its 187 graphics
// headers at the release's table; it is counted as the European release (kind 6 or 7) while the pair lives. The US
// image (1 MiB) holds a synthetic profile's table set (`us_game`: texts at 0x3F:4FE3, 0x3F:4FB3 and 0x3F:4FCB,
// split 0x2C, the text lookup, the font at 0x1C:4720, graphics headers at 0x16:4000), its texts from 0x80000,
// and is enrolled as the game as released (kind 1 or 2). Every group from 4 holds at least `min_texts` texts and
// as many as its highest identifier asks, each dictionary group one; a text never given reads the empty text (a single
// 0). Every header holds one plain entry of 16 zero bytes (bank 0x30, 0x4000, mode 0, to 0x8000) unless the test says
// otherwise. No GoogleTest here: the fuzz build links this kit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/text.h"
#include "guest/profile.h"
#include "support/synthetic_profile.h"

namespace kestrin::test {

inline constexpr uint32_t language_gfx_header_count = 187;

// One source of a graphics header entry.
struct GfxSource {
  uint8_t bank = 0x30;
  uint16_t address = 0x4000;
  uint8_t mode = 0;
};

// One graphics header entry: the plain form, or with `language_form` the European one (a source per language
// 1 to 5).
struct GfxEntry {
  GfxSource source;
  bool language_form = false;
  std::array<GfxSource, 5> languages{};
  uint16_t destination = 0x8000;
  uint8_t tiles = 0;  // less one
};

using GfxHeaders = std::array<std::vector<GfxEntry>, language_gfx_header_count>;

// Texts of one image by identifier, and the text table they make.
struct TextSet {
  std::map<uint32_t, std::vector<uint8_t>> texts;
  uint32_t groups = 0x60;
  uint32_t min_texts = 2;
};

// Writes the text set's table at image offset `at` (a table, then lists, then the texts from base0; every
// entry not given reads the empty text) and answers its base0.
uint64_t place_texts(std::vector<uint8_t> &image, uint64_t at, const TextSet &set);
// Writes the three points of a table set for a table at `table` and texts from `base0`.
void point_texts(std::vector<uint8_t> &image, const kestrin_guest_table_set &tables, uint64_t table, uint64_t base0);
// Writes 187 headers at image offset `table` (their entries following the pointers in the same bank).
void place_gfx_headers(std::vector<uint8_t> &image, uint64_t table, const GfxHeaders &headers);
// The default font's 4096 bytes.
std::vector<uint8_t> language_default_font();
// Points a synthetic game's table set at the US image's places (texts, text lookup, font, graphics headers).
void point_us_tables(kestrin_guest_table_set &tables);

struct LanguagePair {
  explicit LanguagePair(uint32_t game);
  ~LanguagePair();
  LanguagePair(const LanguagePair &) = delete;
  LanguagePair &operator=(const LanguagePair &) = delete;

  // Builds both images and counts them as known ROMs; false with `error` when a placement falls outside an image.
  [[nodiscard]] bool build();

  kestrin_rom_image european_image() const { return {european.data(), european.size()}; }
  kestrin_rom_image us_image() const { return {us.data(), us.size()}; }
  // Places bytes at a bank and address of either image (applied by build()).
  void us_data(uint8_t bank, uint16_t address, const std::vector<uint8_t> &bytes);
  void eu_data(uint8_t bank, uint16_t address, const std::vector<uint8_t> &bytes);
  // The compiled table of exceptions of the game with its "rom" line naming the European image's digest, and
  // extra rows (each ending with "\r\n") after the last one. Call after build().
  std::string exceptions(const std::string &extra_rows = "") const;

  uint32_t game;
  TextSet us_texts;
  std::array<TextSet, 6> eu_texts;  // languages 1 to 5
  std::vector<uint8_t> us_font, eu_font;
  GfxHeaders us_headers, eu_headers;
  SyntheticGame us_game;
  std::vector<uint8_t> european, us;
  std::string european_digest;
  std::string error;

 private:
  struct Placement {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  std::vector<Placement> us_placements_, eu_placements_;
  bool counted_ = false;
};

// A game of family 1 or 2 and its kind (1 or 2 as released, 3 to 5 a fan game): an image of `size` bytes (1 MiB
// unless changed before build()) whose texts, font and table set lie where the pair's US image's do; built and
// enrolled by build().
struct GameImage {
  GameImage(uint32_t family, uint32_t kind);
  [[nodiscard]] bool build();
  // Places bytes at a bank and address after the texts (applied by build()).
  void place(uint8_t bank, uint16_t address, const std::vector<uint8_t> &bytes);

  TextSet texts;
  std::vector<uint8_t> font;
  size_t size = size_t{1} << 20;
  SyntheticGame game;
  std::vector<uint8_t> image;
  std::string error;

 private:
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> placements_;
};

}  // namespace kestrin::test
