// Fuzz target: the guest's readers of the game's own tables and code (treasure modes and parameter lists
// through the request checks, rupee amounts, the pattern finder, the call site and cheat points, item icons
// and the tiles drawn over them) on random images with random table locations and random work RAM.
//
// Input: a 64-byte header, then the payload, which fills the image (repeated to the size asked) and work RAM.
// Header (guest addresses are a 16-bit address then a bank byte):
//   0  image size in 16 KiB banks (2..8)    1  family (bit 0: Seasons)
//   2  treasure table   5  parameter table   8  end of the parameter lists   11 rupee value table
//   14 item icon table  17 graphics table    20 item tiles                    23 call site
//   26 call hook        29 finder routine    32 damage routine                35 ammo routine
//   38 pay routine      41 subtract routine
//   44 treasure count  45 parameter count  46 rupee value count  47 mode-9 limit  48 treasure limit
//   49 finder positions (0..255)  50 pattern length (0..8)  51..58 pattern  59 item  60 variant
//   61 variant items' base kind  62 level page high byte  63 damage variable low byte
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_inventory.h"
#include "support/fake_core.h"

namespace {

constexpr size_t header_size = 64;
constexpr size_t bank_size = 0x4000;

uint32_t guest_at(const uint8_t *header, size_t at) {
  return kestrin_guest_address(static_cast<uint16_t>(header[at] | header[at + 1] << 8), header[at + 2]);
}

template <size_t N>
constexpr std::array<const char *, N> all_named() {
  std::array<const char *, N> names{};
  names.fill("name");
  return names;
}

constexpr auto treasure_names = all_named<kestrin_treasure_name_count>();
constexpr auto sound_names = all_named<kestrin_sound_name_count>();
constexpr auto flag_names = all_named<kestrin_flag_name_count>();

kestrin_guest_table_set tables_from(const uint8_t *h) {
  kestrin_guest_table_set t;
  t.treasure_table = guest_at(h, 2);
  t.treasure_parameter_table = guest_at(h, 5);
  t.treasure_parameter_lists_end = guest_at(h, 8);
  t.rupee_value_table = guest_at(h, 11);
  t.item_icon_table = guest_at(h, 14);
  t.item_graphics_table = guest_at(h, 17);
  t.item_tiles = guest_at(h, 20);
  t.call_site_routine = guest_at(h, 23);
  t.call_hook_routine = guest_at(h, 26);
  t.damage_routine = guest_at(h, 32);
  t.ammo_routine = guest_at(h, 35);
  t.pay_routine = guest_at(h, 38);
  t.subtract_routine = guest_at(h, 41);
  t.treasure_count = h[44];
  t.treasure_parameter_count = h[45];
  t.rupee_value_count = h[46];
  t.mode9_limit = h[47];
  t.treasure_limit = h[48];
  t.variant_items[0] = h[61];
  t.variant_items[1] = static_cast<uint8_t>(h[61] + 1);
  t.variant_items[2] = static_cast<uint8_t>(h[61] + 2);
  t.item_variants[0] = kestrin_guest_address(0xC010, 0);
  t.item_variants[1] = kestrin_guest_address(0xC011, 0);
  t.item_variants[2] = kestrin_guest_address(0xC012, 0);
  t.item_level_page = kestrin_guest_address(static_cast<uint16_t>(h[62] << 8), 0);
  t.item_icon_alternative = kestrin_guest_address(0xC013, 0);
  t.item_extra_seeds = kestrin_guest_address(0xC014, 0);
  t.item_extra_second = kestrin_guest_address(0xC015, 0);
  t.obtained_treasures = kestrin_guest_address(0xC020, 0);
  t.damage = kestrin_guest_address(static_cast<uint16_t>(0xD000 | h[63]), 1);
  t.rupees = kestrin_guest_address(0xC030, 0);
  t.treasure_names = &treasure_names;
  t.sound_names = &sound_names;
  t.flag_names = &flag_names;
  return t;
}

void exercise_rom(const kestrin_guest_table_set &t, std::span<const uint8_t> rom, const uint8_t *h) {
  for (uint32_t id = 0; id < 256; ++id) {
    kestrin_guest_treasure_mode(&t, rom, id);
    kestrin_guest_rupee_amount(&t, rom, id);
  }
  // A few values of one treasure, each walking its parameter list; the other types once each.
  const uint8_t treasure = h[59];
  for (uint8_t value : {h[60], static_cast<uint8_t>(h[60] + 1), uint8_t{0}, uint8_t{15}, uint8_t{0x99}, uint8_t{81}}) {
    const kestrin_guest_call give{kestrin_call_give_treasure, treasure, value, 0, 0};
    kestrin_guest_call_allowed(&t, rom, &give);
  }
  for (uint32_t type = 0; type <= 7; ++type) {
    const kestrin_guest_call call{type, h[60], 0, 1, 0};
    kestrin_guest_call_allowed(&t, rom, &call);
  }
  const size_t length = h[50] % 9;
  kestrin_guest_find_in_routine_within(rom.data(), rom.size(), guest_at(h, 29), h + 51, length, h[49]);
  kestrin_guest_find_in_routine(rom.data(), rom.size(), guest_at(h, 29), h + 51, length);
  kestrin_guest_find_call_site(&t, rom);
  for (uint32_t cheat : {kestrin_cheat_no_damage, kestrin_cheat_ammo, kestrin_cheat_rupees}) {
    kestrin_guest_find_cheat_point(&t, rom.data(), rom.size(), cheat);
  }
}

void exercise_icons(kestrin_guest *guest, const uint8_t *h) {
  kestrin_item_icon icon{};
  kestrin_item_extra_tile tiles[4];
  for (uint8_t variant : {h[60], uint8_t{0xFF}}) {
    if (kestrin_guest_item_sprites(guest, h[59], variant, &icon) && (icon.count < 1 || icon.count > 2)) {
      __builtin_trap();
    }
    if (kestrin_guest_item_extra_tiles(guest, &icon, tiles) > 4) {
      __builtin_trap();
    }
  }
  for (uint8_t type = 0; type < 6; ++type) {
    const kestrin_item_icon asked{1, {}, 0, type, h[59], {}};
    if (kestrin_guest_item_extra_tiles(guest, &asked, tiles) > 4) {
      __builtin_trap();
    }
  }
}

// One fake core for the process, its state put back for each input: a core record (picture and sound ring), a
// fake of 50 KiB and an image made and zeroed for every input took most of an input's time under the sanitizers
// (fresh pages each time), for state the readers see the same way in a core reused.
kestrin_core *the_core() {
  static kestrin_core *core =
      kestrin_fake_core_create(std::vector<uint8_t>(2 * bank_size, 0).data(), 2 * bank_size, nullptr, 0);
  if (!core) std::abort();
  return core;
}

// The fake as created, with the input's image and work RAM. Left out of the coverage: its byte loops over 160 KiB,
// every comparison traced, took a third of an input's time and tell nothing of the readers.
__attribute__((no_sanitize("coverage"))) void set_core(kestrin_fake_core *fake, const uint8_t *payload,
                                                       size_t payload_size, size_t image_size) {
  fake->rom.assign(image_size, 0);
  for (size_t i = 0; payload_size && i < image_size; ++i) fake->rom[i] = payload[i % payload_size];
  for (size_t i = 0; i < sizeof fake->wram; ++i) fake->wram[i] = payload_size ? payload[(i * 7) % payload_size] : 0;
  std::memset(fake->vram, 0, sizeof fake->vram);
  std::memset(fake->oam, 0, sizeof fake->oam);
  std::memset(fake->hram, 0, sizeof fake->hram);
  std::memset(fake->io, 0, sizeof fake->io);
  std::memset(fake->bg_palette, 0, sizeof fake->bg_palette);
  std::memset(fake->obj_palette, 0, sizeof fake->obj_palette);
  fake->ie = 0;
  fake->registers = {0x1180, 0x0000, 0xFF56, 0x000D, 0xFFFE, 0x0100};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < header_size) {
    return 0;
  }
  const uint8_t *h = data;
  kestrin_core *core = the_core();
  kestrin_fake_core *fake = kestrin_fake_core_of(core);
  set_core(fake, data + header_size, size - header_size, std::clamp<size_t>(h[0], 2, 8) * bank_size);
  const kestrin_guest_table_set tables = tables_from(h);
  kestrin_compat profile{};
  profile.family = (h[1] & 1) ? 2 : 1;
  profile.guest_tables = &tables;
  kestrin_guest *guest = kestrin_guest_reader(core, &profile);
  exercise_rom(tables, kestrin_guest_rom(guest), h);
  exercise_icons(guest, h);
  kestrin_guest_detach(guest);
  return 0;
}
