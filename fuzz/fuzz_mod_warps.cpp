// Fuzz target: the warp table edits over bank 4's bytes from the input, in a synthetic 1 MiB image with the
// released data tables of either game.
//
// Input: byte 0 bit 0 the game (clear Oracle of Ages, set Oracle of Seasons), bit 1 no edits; byte 1 the door's
// town room, 2 the door's position, 3 the interior group (low 3 bits), 4 the interior room, 5 the exit's edge bits
// (low 4 bits); then the bank's bytes from the warp destination table to the bank's end (the rest of the image is
// zero; a short input leaves zeros).
// Properties checked: a model that opens gives, committed without edits, the bank back byte for byte; a refused
// commit writes nothing; the edits of a house (two destinations, a door, an exit) are looked up and checked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/mods/mod_warps.h"
#include "fuzz/input_reader.h"
#include "game/data_tables.h"
#include "guest/profile.h"

namespace {

constexpr size_t bank_offset = 4 * 0x4000;  // image offset of bank 4's window address 0x4000

struct house_input {
  uint8_t room, position, group, interior, edges;
};

// The house's edits, as the composer makes them; -1 when one is refused.
int edit(kestrin_mod_warps *warps, const house_input &h, int *door) {
  const uint8_t inside[3] = {h.interior, 0xFF, 0x93};
  const uint8_t outside[3] = {h.room, h.position, 0x01};
  uint32_t inside_index = 0;
  uint32_t outside_index = 0;
  if (mod_warps_destination(warps, h.group, inside, &inside_index) != 0 ||
      mod_warps_destination(warps, 0, outside, &outside_index) != 0) {
    return -1;
  }
  const uint8_t entry[4] = {0x00, h.position, static_cast<uint8_t>(inside_index),
                            static_cast<uint8_t>(h.group * 16 + 4)};
  *door = mod_warps_door(warps, h.room, entry);
  const uint8_t exit[4] = {h.edges, h.interior, static_cast<uint8_t>(outside_index), 0x03};
  return *door < 0 || mod_warps_append(warps, h.group, exit) != 0 ? -1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin::fuzz::input_reader in{data, size};
  const uint8_t flags = in.byte();
  house_input house{};
  house.room = in.byte();
  house.position = in.byte();
  house.group = in.byte() & 7;
  house.interior = in.byte();
  house.edges = in.byte() & 0x0F;
  const bool ages = !(flags & 1);
  const kestrin_data_tables &tables = ages ? kestrin_tables_ages : kestrin_tables_seasons;
  const uint32_t table = tables.entries[kestrin_data_warp_destinations].address;
  // Only bank 4 is read or written: the rest of the image stays zero from one input to the next.
  static std::vector<uint8_t> image(size_t{1} << 20, 0);
  std::fill(image.begin() + bank_offset, image.begin() + bank_offset + 0x4000, 0);
  in.fill(image.data() + bank_offset + table - 0x4000, 0x8000 - table);
  const auto bank = [&] {
    return std::vector<uint8_t>(image.begin() + bank_offset, image.begin() + bank_offset + 0x4000);
  };
  const std::vector<uint8_t> opened_bank = bank();

  kestrin_mod_warps *warps = nullptr;
  char msg[256];
  if (mod_warps_open(&warps, image.data(), image.size(), &tables, ages, msg, sizeof msg) != 0) {
    if (warps) __builtin_trap();
    return 0;
  }
  mod_warps_is_destination(warps, house.group, house.interior);
  mod_warps_has_sources(warps, 0, house.room);
  if (flags & 2) {
    if (mod_warps_commit(warps, msg, sizeof msg) != 0 || bank() != opened_bank) __builtin_trap();
  } else {
    int door = 0;
    const bool edited = edit(warps, house, &door) == 0;
    if (mod_warps_commit(warps, msg, sizeof msg) != 0) {
      if (bank() != opened_bank) __builtin_trap();
    } else if (edited) {
      const kestrin_mod_warps_house record = {house.room, house.position, house.interior, 0, door == 1 ? 1u : 0u};
      mod_warps_check_opened(warps, &record, 1, house.group, house.edges, msg, sizeof msg);
    }
  }
  mod_warps_close(warps);
  return 0;
}
