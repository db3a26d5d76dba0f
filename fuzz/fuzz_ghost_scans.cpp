// Fuzz target: the ghosts' ROM room scans (fixed-season areas, open water, map rooms, self-routed rooms) and
// their lookups over arbitrary images, data tables and table-set locations.
//
// Input: a header of fixed size (bytes past the input's end read 0), then the image. The
// image is handed over in a buffer exactly its size, so any read past it is reported.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "world/ghost_keys.h"

namespace {

// The data-table entries the scans read: layouts, tilesets, room tilesets, expanded tilesets and the rest
// the readers they call may reach.
constexpr uint32_t kEntries[] = {0, 1, 2, 3, 4, 5, 6, 9, 32};

// The header: rules, map geometry (6), two table-set locations (3 each), the entries (3 each).
constexpr size_t kHeader = 1 + 6 + 6 + 3 * std::size(kEntries);

uint32_t location(const uint8_t *at) { return kestrin_guest_address(static_cast<uint16_t>(at[1] | at[2] << 8), at[0]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t header[kHeader] = {};
  const size_t taken = std::min(size, kHeader);
  if (taken != 0) std::memcpy(header, data, taken);
  const uint8_t rules = header[0];
  kestrin_compat compat{};
  kestrin_guest_table_set tables{};
  kestrin_data_tables data_tables{};
  compat.guest_tables = &tables;
  compat.data_tables = (rules & 0x10) != 0 ? nullptr : &data_tables;
  compat.seasons_rules = rules & 1;
  compat.open_water_rules = (rules >> 1) & 1;
  compat.tileset_map_rules = (rules >> 2) & 1;
  compat.map_x = header[1];
  compat.map_y = header[2];
  compat.map_width = header[3];
  compat.map_height = header[4];
  compat.group1_map_width = header[5];
  compat.group1_map_height = header[6];
  tables.season_areas = location(header + 7);
  tables.self_routed_rooms = location(header + 10);
  const uint8_t *entry_bytes = header + 13;
  for (const uint32_t entry : kEntries) {
    data_tables.entries[entry] = {entry_bytes[0], static_cast<uint32_t>(entry_bytes[1] | entry_bytes[2] << 8)};
    entry_bytes += 3;
  }
  const std::vector<uint8_t> image(data + taken, data + size);
  auto rooms = std::make_unique<kestrin_ghost_rooms>();
  const uint8_t *rom = image.empty() ? nullptr : image.data();
  kestrin_ghost_find_fixed_seasons(rooms.get(), &compat, rom, image.size());
  kestrin_ghost_find_open_water_rooms(rooms.get(), &compat, rom, image.size());
  kestrin_ghost_find_map_rooms(rooms.get(), &compat, rom, image.size());
  kestrin_ghost_find_self_routed_rooms(rooms.get(), &compat, rom, image.size());
  unsigned sum = 0;
  for (uint32_t group = 0; group < 9; ++group) {
    uint8_t box[4] = {};
    if (kestrin_ghost_open_water_extent(rooms.get(), group, box) && (box[2] == 0 || box[3] == 0)) __builtin_trap();
    for (uint32_t room = 0; room < 257; ++room) {
      sum += static_cast<unsigned>(kestrin_ghost_room_open_water(rooms.get(), group, room) +
                                   kestrin_ghost_room_on_map(rooms.get(), group, room) +
                                   kestrin_ghost_room_self_routed(rooms.get(), group, room) +
                                   kestrin_ghost_room_routine(rooms.get(), group, room));
    }
  }
  for (uint32_t area = 0; area < 257; ++area)
    sum += static_cast<unsigned>(kestrin_ghost_area_holds_season(rooms.get(), area));
  if (kestrin_ghost_area_holds_season(rooms.get(), 0) != 1 || kestrin_ghost_area_holds_season(rooms.get(), 0xF0) != 0)
    __builtin_trap();
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
