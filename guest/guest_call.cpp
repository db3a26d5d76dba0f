#include "guest/guest_call.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/core.h"
#include "game/bytes.h"

namespace {

using kestrin::game::le16;

constexpr size_t finder_positions = 64;
constexpr uint32_t treasure_entry_size = 3;
constexpr uint32_t parameter_record_size = 4;
constexpr uint32_t identified_limit = 128;  // treasures and flags with identifiers

constexpr std::array<std::string_view, kestrin_cheat_count> cheat_names{"no-damage", "ammo", "rupees"};

bool in_bank0(uint32_t guest_address) {
  return kestrin_guest_present(guest_address) && kestrin_guest_bank_of(guest_address) == 0 &&
         kestrin_guest_address_of(guest_address) < 0x4000;
}

// ---- Tables

// Entry `index` of `size` bytes of a ROM table; none when it leaves the address space or the ROM.
const uint8_t *table_entry(std::span<const uint8_t> rom, uint32_t table, uint32_t index, uint32_t size) {
  const uint32_t address = kestrin_guest_address_of(table) + index * size;
  if (!kestrin_guest_present(table) || address > 0xFFFF) {
    return nullptr;
  }
  return kestrin_guest_rom_at(rom, kestrin_guest_address(static_cast<uint16_t>(address), kestrin_guest_bank_of(table)),
                              size);
}

// ---- Treasure parameters

// Whether `value` is listed for a mode-8 treasure in the parameter table: a record whose byte 0 has bit 7
// clear allows only its byte 1; with bit 7 set, bytes 1-2 point at a list of 4-byte records (second byte the
// value) that ends where the next list of any record begins, or at the end of all lists.
bool parameter_listed(const kestrin_guest_table_set &t, std::span<const uint8_t> rom, uint32_t treasure,
                      uint8_t value) {
  if (treasure >= t.treasure_parameter_count) {
    return false;
  }
  const uint8_t *record = table_entry(rom, t.treasure_parameter_table, treasure, parameter_record_size);
  if (!record) {
    return false;
  }
  if (!(record[0] & 0x80)) {
    return record[1] == value;
  }
  if (!kestrin_guest_present(t.treasure_parameter_lists_end)) {
    return false;
  }
  const uint32_t start = le16(record + 1);
  uint32_t end = kestrin_guest_address_of(t.treasure_parameter_lists_end);
  const uint8_t *records =
      kestrin_guest_rom_at(rom, t.treasure_parameter_table, parameter_record_size * t.treasure_parameter_count);
  if (!records) {
    return false;
  }
  for (uint32_t i = 0; i < t.treasure_parameter_count; ++i) {
    const uint8_t *other = records + parameter_record_size * i;
    const uint32_t other_start = le16(other + 1);
    if ((other[0] & 0x80) && other_start > start && other_start < end) {
      end = other_start;
    }
  }
  const uint32_t list =
      kestrin_guest_address(static_cast<uint16_t>(start), kestrin_guest_bank_of(t.treasure_parameter_lists_end));
  for (uint32_t i = 0; start + parameter_record_size * (i + 1) <= end; ++i) {
    const uint8_t *entry = table_entry(rom, list, i, parameter_record_size);
    if (!entry) {
      return false;
    }
    if (entry[1] == value) {
      return true;
    }
  }
  return false;
}

bool is_bcd_parameter(uint8_t value) { return value >= 1 && value <= 159 && (value & 0x0F) <= 9; }

bool value_fits_mode(const kestrin_guest_table_set &t, std::span<const uint8_t> rom, uint32_t treasure, uint8_t value) {
  switch (kestrin_guest_treasure_mode(&t, rom, treasure)) {
    case 0:
      return value == 0;
    case 1:
    case 11:
      return value < 8;
    case 4:
    case 13:
    case 15:
      return is_bcd_parameter(value);
    case 8:
      return value <= 15 && parameter_listed(t, rom, treasure, value);
    case 9:
      return value < t.mode9_limit;
    case 12:
      return value <= 80;
    case 14:
      return value < t.rupee_value_count;
    default:  // 2, 3, 5, 6, 7, 10, or no mode
      return false;
  }
}

bool treasure_identified(const kestrin_guest_table_set &t, uint32_t treasure) {
  return treasure < identified_limit && treasure < t.treasure_count &&
         kestrin_guest_named(kestrin_guest_name(t.treasure_names, treasure));
}

// ---- Finder

// The routine's start offset and the offset where its bank ends; false when it has none.
bool routine_bounds(uint32_t routine, size_t &start, size_t &bank_end) {
  if (!kestrin_guest_present(routine) || (routine & 0x80000000u)) {
    return false;
  }
  const uint32_t address = kestrin_guest_address_of(routine);
  if (address < 0x4000) {
    start = address;
    bank_end = 0x4000;
  } else {
    start = size_t{kestrin_guest_bank_of(routine)} * 0x4000 + (address - 0x4000);
    bank_end = start + (0x8000 - address);
  }
  return true;
}

// ---- Cheat lists

bool names_cheat(std::string_view rest, uint32_t &mask) {
  for (uint32_t i = 0; i < kestrin_cheat_count; ++i) {
    if (rest == cheat_names[i]) {
      mask |= 1u << i;
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- ROM readers

std::span<const uint8_t> kestrin_guest_rom(kestrin_guest *guest) {
  kestrin_core *core = kestrin_guest_core(guest);
  if (!core) {
    return {};
  }
  uint64_t size = 0;
  const uint8_t *rom = kestrin_core_memory(core, kestrin_core_region_rom, &size, nullptr);
  return rom ? std::span<const uint8_t>(rom, static_cast<size_t>(size)) : std::span<const uint8_t>();
}

const uint8_t *kestrin_guest_rom_at(std::span<const uint8_t> rom, uint32_t guest_address, size_t length) {
  if (!kestrin_guest_present(guest_address)) {
    return nullptr;
  }
  const uint32_t address = kestrin_guest_address_of(guest_address);
  const uint32_t bank = kestrin_guest_bank_of(guest_address);
  size_t offset = 0;
  if (bank == 0) {
    if (address > 0x3FFF) {
      return nullptr;
    }
    offset = address;
  } else {
    if (address < 0x4000 || address > 0x7FFF) {
      return nullptr;
    }
    offset = size_t{bank} * 0x4000 + (address - 0x4000);
  }
  if (offset > rom.size() || length > rom.size() - offset) {
    return nullptr;
  }
  return rom.data() + offset;
}

int kestrin_guest_treasure_mode(const kestrin_guest_table_set *tables, std::span<const uint8_t> rom,
                                uint32_t treasure) {
  if (!tables || treasure >= tables->treasure_count) {
    return -1;
  }
  const uint8_t *entry = table_entry(rom, tables->treasure_table, treasure, treasure_entry_size);
  return entry ? entry[1] & 0x0F : -1;
}

int32_t kestrin_guest_rupee_amount(const kestrin_guest_table_set *tables, std::span<const uint8_t> rom, uint32_t id) {
  if (!tables || id >= tables->rupee_value_count) {
    return -1;
  }
  const uint8_t *entry = table_entry(rom, tables->rupee_value_table, id, 2);
  if (!entry) {
    return -1;
  }
  const uint16_t word = le16(entry);
  int32_t amount = 0;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int32_t digit = word >> shift & 0x0F;
    if (digit > 9) {
      return -1;
    }
    amount = amount * 10 + digit;
  }
  return amount;
}

int kestrin_guest_call_allowed(const kestrin_guest_table_set *tables, std::span<const uint8_t> rom,
                               const kestrin_guest_call *call) {
  if (!tables || !call) {
    return 0;
  }
  const kestrin_guest_table_set &t = *tables;
  switch (call->type) {
    case kestrin_call_give_treasure:
      return treasure_identified(t, call->id) && value_fits_mode(t, rom, call->id, call->value);
    case kestrin_call_lose_treasure: {
      const int mode = kestrin_guest_treasure_mode(tables, rom, call->id);
      return treasure_identified(t, call->id) && mode != 6 && mode != 7;
    }
    case kestrin_call_pay:
      return call->id < t.rupee_value_count;
    case kestrin_call_play_sound:
      return call->id != 0 && kestrin_guest_named(kestrin_guest_name(t.sound_names, call->id));
    case kestrin_call_set_flag:
    case kestrin_call_unset_flag:
      return call->id < identified_limit && kestrin_guest_named(kestrin_guest_name(t.flag_names, call->id));
    default:
      return 0;
  }
}

// ---- Finder

uint16_t kestrin_guest_find_in_routine(const uint8_t *rom, size_t rom_length, uint32_t routine, const uint8_t *pattern,
                                       size_t pattern_length) {
  return kestrin_guest_find_in_routine_within(rom, rom_length, routine, pattern, pattern_length, finder_positions);
}

uint16_t kestrin_guest_find_in_routine_within(const uint8_t *rom, size_t rom_length, uint32_t routine,
                                              const uint8_t *pattern, size_t pattern_length, size_t positions) {
  size_t start = 0;
  size_t bank_end = 0;
  if (!rom || !pattern || pattern_length == 0 || !routine_bounds(routine, start, bank_end)) {
    return 0;
  }
  const size_t limit = std::min(rom_length, bank_end);  // the pattern's last byte stays below this
  size_t found = 0;
  uint32_t matches = 0;
  for (size_t i = 0; i < positions; ++i) {
    const size_t at = start + i;
    if (at >= limit || pattern_length > limit - at) {
      break;
    }
    if (std::memcmp(rom + at, pattern, pattern_length) == 0) {
      found = i;
      if (++matches > 1) {
        return 0;
      }
    }
  }
  return matches == 1 ? static_cast<uint16_t>(kestrin_guest_address_of(routine) + found) : 0;
}

// ---- Cheat lists

const char *kestrin_cheat_name(uint32_t index) {
  return index < kestrin_cheat_count ? cheat_names[index].data() : nullptr;
}

int kestrin_cheats_parse(const char *text, const char *prefix, uint32_t *mask) {
  uint32_t found = 0;
  bool refused = false;
  std::string_view rest = text ? text : "";
  const std::string_view lead = prefix ? prefix : "";
  if (!rest.empty()) {
    if (rest.back() == ',') {
      rest.remove_suffix(1);  // one trailing comma ends the list
    }
    while (true) {
      const size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      if (item.starts_with(lead) && !names_cheat(item.substr(lead.size()), found)) {
        refused = true;
      }
      if (comma == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(comma + 1);
    }
  }
  if (mask) {
    *mask = found;
  }
  return refused ? -1 : 0;
}

char *kestrin_cheats_format(uint32_t mask, const char *prefix, char *buffer, size_t size) {
  if (!buffer || size == 0) {
    return buffer;
  }
  const char *lead = prefix ? prefix : "";
  buffer[0] = '\0';
  size_t used = 0;
  for (uint32_t i = 0; i < kestrin_cheat_count; ++i) {
    if (!(mask >> i & 1)) {
      continue;
    }
    const int written =
        std::snprintf(buffer + used, size - used, "%s%s%s", used ? "," : "", lead, cheat_names[i].data());
    if (written < 0 || static_cast<size_t>(written) >= size - used) {
      break;  // cut: the buffer holds what fitted
    }
    used += static_cast<size_t>(written);
  }
  return buffer;
}

uint16_t kestrin_guest_find_cheat_point(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t rom_length,
                                        uint32_t cheat) {
  if (!tables) {
    return 0;
  }
  const kestrin_guest_table_set &t = *tables;
  switch (cheat) {
    case kestrin_cheat_no_damage: {
      if (!kestrin_guest_present(t.damage)) {
        return 0;
      }
      // LD H,D; LD L,damage; LD A,(HL); LD (HL),0; OR A: the hook sits at the OR, A holding the damage taken.
      const uint8_t low = static_cast<uint8_t>(kestrin_guest_address_of(t.damage));
      const uint8_t pattern[] = {0x62, 0x2E, low, 0x7E, 0x36, 0x00, 0xB7};
      const uint16_t match = kestrin_guest_find_in_routine(rom, rom_length, t.damage_routine, pattern, sizeof pattern);
      return match ? static_cast<uint16_t>(match + 6) : 0;
    }
    case kestrin_cheat_ammo: {
      // LD A,(HL); SUB 1; DAA; LD (HL),A; OR H; RET: the hook sits at the store of the lowered count.
      static constexpr uint8_t pattern[] = {0x7E, 0xD6, 0x01, 0x27, 0x77, 0xB4, 0xC9};
      const uint16_t match = kestrin_guest_find_in_routine(rom, rom_length, t.ammo_routine, pattern, sizeof pattern);
      return match ? static_cast<uint16_t>(match + 4) : 0;
    }
    case kestrin_cheat_rupees: {
      if (!kestrin_guest_present(t.rupees) || !in_bank0(t.subtract_routine)) {
        return 0;
      }
      // LD HL,rupees; CALL subtract: the hook sits at the CALL, A holding the rupee value id.
      const uint16_t count = kestrin_guest_address_of(t.rupees);
      const uint16_t subtract = kestrin_guest_address_of(t.subtract_routine);
      const uint8_t pattern[] = {0x21, static_cast<uint8_t>(count),    static_cast<uint8_t>(count >> 8),
                                 0xCD, static_cast<uint8_t>(subtract), static_cast<uint8_t>(subtract >> 8)};
      const uint16_t match = kestrin_guest_find_in_routine(rom, rom_length, t.pay_routine, pattern, sizeof pattern);
      return match ? static_cast<uint16_t>(match + 3) : 0;
    }
    default:
      return 0;
  }
}
