/*
 * Turns a warp plan into bank bytes. Destination lists are written as their addresses are handed
 * out, but source and position lists all get addresses first, since a pointer entry refers to a
 * list that lies further on. The work stops with false at the first part that does not fit, so a
 * failed call can leave the destinations already written. warp_image runs it on a zeroed buffer
 * and drops that buffer on failure.
 */
#include "support/warp_image.h"

#include <algorithm>

#include "game/data_tables.h"
#include "guest/profile.h"

namespace {

constexpr uint32_t window_start = 0x4000;

struct bank_writer {
  std::vector<uint8_t> &image;
  uint32_t base;  // image offset of window address 0x4000
  // For bank 4 the base is 0x10000, so window address 0x4123 lands on image byte 0x10123.
  uint8_t &at(uint32_t address) { return image[base + address - window_start]; }
  void word(uint32_t address, uint32_t value) {
    at(address) = static_cast<uint8_t>(value);
    at(address + 1) = static_cast<uint8_t>(value >> 8);
  }
};

}  // namespace

warp_entry warp_plain(uint8_t room, uint8_t index, uint8_t group, uint8_t edges, uint8_t low) {
  // Masking edges to four bits keeps bit 6 clear, so write_list cannot take the entry for a
  // pointer. Group 5 with low 1 gives 0x51.
  return {static_cast<uint8_t>(edges & 0x0F), room, index, static_cast<uint8_t>((group & 7) << 4 | (low & 0x0F))};
}

warp_entry warp_pointer(uint8_t room, uint8_t list) { return {0x40, room, list, 0}; }

bool write_warp_tables(std::vector<uint8_t> &image, const kestrin_data_tables &tables, const warp_tables &plan,
                       warp_layout *layout) {
  const kestrin_data_table_entry sources = tables.entries[kestrin_data_warp_sources];
  const kestrin_data_table_entry destinations = tables.entries[kestrin_data_warp_destinations];
  const kestrin_data_table_entry end = tables.entries[kestrin_data_warp_end];
  bank_writer bank{image, sources.bank * 0x4000};
  if (image.size() < bank.base + 0x4000) {
    return false;
  }
  warp_layout at;
  // Destinations, padded up to the source table.
  std::array<std::vector<warp_destination>, 8> lists = plan.destinations;
  size_t total = 0;
  for (const auto &list : lists) {
    total += list.size();
  }
  // The 16 bytes are the eight group pointers, and each destination takes 3 bytes.
  const uint32_t room_for = (sources.address - destinations.address - 16 - plan.destination_gap) / 3;
  for (uint32_t g : plan.pad_groups) {
    while (total < room_for && lists[g & 7].size() < 255) {
      lists[g & 7].push_back({0, 0, 0});
      ++total;
    }
  }
  // The fit must be exact. With tables 1024 bytes apart and no gap, 336 destinations fill the
  // space; with a gap of 1, padding stops at 335 and the 2 bytes left over fail here.
  if (total * 3 + destinations.address + 16 + plan.destination_gap != sources.address) {
    return false;
  }
  uint32_t address = destinations.address + 16 + plan.destination_gap;
  for (uint32_t g = 0; g < 8; ++g) {
    at.destination_lists[g] = address;
    bank.word(destinations.address + 2 * g, address);
    for (const warp_destination &d : lists[g]) {
      std::copy(d.begin(), d.end(), &bank.at(address));
      address += 3;
    }
  }
  // Lists: first their places, then their bytes (pointer entries need the position lists' addresses).
  const auto gap = [&](size_t i) { return i < plan.gaps.size() ? plan.gaps[i] : 0u; };
  address = sources.address + 16;
  for (uint32_t g = 0; g < 8; ++g) {
    address += gap(g);
    at.source_lists[g] = address;
    address += static_cast<uint32_t>(plan.sources[g].size() * 4);
  }
  for (size_t i = 0; i < plan.positions.size(); ++i) {
    address += gap(8 + i);
    at.position_lists.push_back(address);
    address += static_cast<uint32_t>(plan.positions[i].size() * 4);
  }
  at.lists_end = address;
  // Lists ending exactly at the end address still fit. The test comes before any source or
  // position byte is written.
  if (address > end.address) {
    return false;
  }
  const auto write_list = [&](uint32_t start, const std::vector<warp_entry> &entries) {
    for (const warp_entry &e : entries) {
      std::copy(e.begin(), e.end(), &bank.at(start));
      // The end entry 0xFF also has bit 6 set, so it is ruled out first. A list number out of
      // range leaves bytes 2-3 as the plan gave them.
      if (e[0] != 0xFF && (e[0] & 0x40) && e[2] < at.position_lists.size()) {
        bank.word(start + 2, at.position_lists[e[2]]);
      }
      start += 4;
    }
  };
  for (uint32_t g = 0; g < 8; ++g) {
    bank.word(sources.address + 2 * g, at.source_lists[g]);
    write_list(at.source_lists[g], plan.sources[g]);
  }
  for (size_t i = 0; i < plan.positions.size(); ++i) {
    write_list(at.position_lists[i], plan.positions[i]);
  }
  if (layout) {
    *layout = at;
  }
  return true;
}

const kestrin_data_tables &warp_game_tables(uint32_t family) {
  return family == 1 ? kestrin_tables_ages : kestrin_tables_seasons;
}

std::vector<uint8_t> warp_image(uint32_t family, const warp_tables &plan, warp_layout *layout) {
  std::vector<uint8_t> image(1u << 20, 0);
  if (!write_warp_tables(image, warp_game_tables(family), plan, layout)) {
    return {};
  }
  return image;
}
