// The warp tests' world: a small set of warp tables built into a synthetic image, and the model opened on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/mods/mod_warps.h"
#include "game/data_tables.h"
#include "support/warp_image.h"

namespace mod_warps_fixture {

inline constexpr uint32_t ages = 1;
inline constexpr uint32_t seasons = 2;
inline constexpr uint32_t bank_offset = 4 * 0x4000;  // image offset of bank 4's window address 0x4000

inline std::string game_name(const testing::TestParamInfo<uint32_t> &game) {
  return game.param == ages ? "Ages" : "Seasons";
}

// Three destinations in group 0, two in groups 1-3 and one in groups 4-7 (with the builder's unused padding);
// group 0's sources hold a whole-room warp (room 10), a pointer entry (room 20) to a two-entry position list, an
// edge warp (room 30) and the end; group 1 a whole-room warp (room 05); groups 2-7 only the end.
inline warp_tables small_world() {
  warp_tables t;
  t.destinations[0] = {{{0x10, 0x55, 0x01}, {0x20, 0x66, 0x02}, {0x30, 0x77, 0x03}}};
  for (uint32_t g = 1; g < 4; ++g) {
    t.destinations[g] = {{{static_cast<uint8_t>(0x40 + g), 0x22, 0x00}, {static_cast<uint8_t>(0x50 + g), 0x33, 0x01}}};
  }
  for (uint32_t g = 4; g < 8; ++g) {
    t.destinations[g] = {{{static_cast<uint8_t>(0x60 + g), 0x44, 0x02}}};
  }
  t.sources[0] = {warp_plain(0x10, 0, 1), warp_pointer(0x20, 0), warp_plain(0x30, 1, 0, 0x5), warp_end};
  t.sources[1] = {warp_plain(0x05, 0, 0), warp_end};
  for (uint32_t g = 2; g < 8; ++g) {
    t.sources[g] = {warp_end};
  }
  t.positions = {{warp_entry{0x00, 0x34, 1, 0x21}, warp_entry{0x80, 0x56, 0, 0x31}}};
  return t;
}

// A synthetic image holding the tables, and the model opened on it with the game's 0xFF rule.
struct opened {
  std::vector<uint8_t> image;
  kestrin_mod_warps *warps = nullptr;
  std::string message;
  warp_layout layout;
  uint32_t family;

  opened(uint32_t game, const warp_tables &plan, const kestrin_data_tables *tables = nullptr) : family(game) {
    image = warp_image(family, plan, &layout);
    EXPECT_FALSE(image.empty()) << "the tables do not fit the bank";
    open(tables);
  }
  ~opened() { mod_warps_close(warps); }
  opened(const opened &) = delete;
  opened &operator=(const opened &) = delete;

  // Opens the image (again: a model opened before is closed first).
  int open(const kestrin_data_tables *tables = nullptr) {
    mod_warps_close(warps);
    warps = nullptr;
    char msg[256] = "";
    const int result = mod_warps_open(&warps, image.data(), image.size(), tables ? tables : &this->tables(),
                                      family == ages, msg, sizeof msg);
    message = msg;
    return result;
  }
  const kestrin_data_tables &tables() const { return warp_game_tables(family); }
  std::vector<uint8_t> bank() const { return {image.begin() + bank_offset, image.begin() + bank_offset + 0x4000}; }
  uint8_t &at(uint32_t address) { return image[bank_offset + address - 0x4000]; }
  uint32_t word_at(uint32_t address) { return static_cast<uint32_t>(at(address) | at(address + 1) << 8); }
  void word(uint32_t address, uint32_t value) {
    at(address) = static_cast<uint8_t>(value);
    at(address + 1) = static_cast<uint8_t>(value >> 8);
  }
};

}  // namespace mod_warps_fixture
