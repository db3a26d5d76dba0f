// Bank 4's warp tables of a synthetic Oracle of Ages or Seasons image, written at the locations the game's data
// tables give: the destination table with each group's destinations, the source table with each group's source
// list, the position lists, and unclaimed bytes up to the end of the warp data (the bank is free after it).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct kestrin_data_tables;

using warp_destination = std::array<uint8_t, 3>;  // room, position, parameter
using warp_entry = std::array<uint8_t, 4>;

// The tables to write. A pointer entry (bit 6 of byte 0 set, byte 0 not 0xFF) holds in byte 2 the number of its
// position list; the builder writes that list's address into bytes 2-3. Lists are laid out in order from the end
// of the source table: the source lists of groups 0-7, then the position lists, each after gaps[i] unclaimed bytes
// (sources 0-7, then positions; missing gaps are 0). The destinations of the groups in pad_groups (in that order)
// are padded with unused (0, 0, 0) destinations up to 255 each, so that group 7's destinations end where the
// source table begins.
struct warp_tables {
  std::array<std::vector<warp_destination>, 8> destinations;
  std::array<std::vector<warp_entry>, 8> sources;
  std::vector<std::vector<warp_entry>> positions;
  std::vector<uint32_t> gaps;
  std::vector<uint32_t> pad_groups = {4, 5, 6, 7};
  uint32_t destination_gap = 0;
};

// Where the builder put the lists (window addresses in bank 4).
struct warp_layout {
  std::array<uint32_t, 8> destination_lists{};
  std::array<uint32_t, 8> source_lists{};
  std::vector<uint32_t> position_lists;
  uint32_t lists_end = 0;  // the first byte after the last list
};

// Plain entries and the list end: a plain entry for a room (edge bits 0 for the whole room), a pointer entry to
// position list `list`, and the end entry 0xFF.
warp_entry warp_plain(uint8_t room, uint8_t index, uint8_t group, uint8_t edges = 0, uint8_t low = 1);
warp_entry warp_pointer(uint8_t room, uint8_t list);
inline constexpr warp_entry warp_end = {0xFF, 0xFF, 0xFF, 0xFF};

// Writes the tables into bank 4 of the image (at least 0x14000 bytes), at the tables' warp entries. False when
// they do not fit (destinations past the source table, lists past the end of the warp data).
bool write_warp_tables(std::vector<uint8_t> &image, const kestrin_data_tables &tables, const warp_tables &plan,
                       warp_layout *layout = nullptr);

// A zeroed 1 MiB image holding the tables at the released locations of the family (1 Ages, 2 Seasons); empty
// when they do not fit.
std::vector<uint8_t> warp_image(uint32_t family, const warp_tables &plan, warp_layout *layout = nullptr);

// The released data tables of the family (1 Ages, 2 Seasons).
const kestrin_data_tables &warp_game_tables(uint32_t family);
