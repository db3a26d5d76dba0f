/*
 * Takes snapshots of the running game's inventory, judges whether an exchange of two item slots or
 * a new item variant may be written, and writes it into game memory. Setting a policy finds the
 * call site and installs hooks. After that, each write-point event goes through on_event to apply,
 * which takes a snapshot, asks the policy's decide callback, checks the answer, writes and reports
 * a verdict. The checks and button tests work from the snapshot alone, so they need no guest, but
 * the snapshot has to be filled first. The rest reads the inventory cursor and builds item icons
 * from tables in the ROM, starting from the same profile tables.
 */
#include "guest/guest_inventory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "guest/guest.h"
#include "guest/guest_call.h"

namespace {

constexpr uint32_t slot_count = 18;  // B, A, storage 0..15
constexpr uint32_t object_slots = 16;
constexpr uint32_t icon_record_size = 3;
// Bounds the search of the icon table, so a table without an end record cannot lead it further
// through the ROM.
constexpr uint32_t icon_records_searched = 32;
constexpr uint32_t graphics_record_size = 7;
constexpr uint32_t tile_data_size = 32;         // two 8x8 tiles
constexpr uint16_t last_tile_address = 0x7FE0;  // the last address whose 32 bytes stay in the bank
constexpr uint8_t extra_tile_attribute = 0x80;

// Indexed directly by the verdict's value, so the order has to follow the verdict constants:
// "applied" is 0 and "scroll" to "no-button" are 15 to 21. A new verdict needs its name at the
// same place here.
constexpr std::array<const char *, 22> verdict_names{
    "applied",    "nothing",         "not-in-play",       "menu-open", "text",          "death",
    "intro",      "simulated-input", "minigame",          "boxing",    "biggoron",      "inconsistent",
    "operation",  "expectation",     "variant",           "scroll",    "menu-disabled", "collisions-disabled",
    "instrument", "item-in-use",     "status-bar-hidden", "no-button"};

// The state kept in the guest's inventory feature slot. Clearing the policy empties only the
// callbacks and `user`, and a reset only calls `reset`, so the two counters and the write point
// outlive both.
struct inventory_policy {
  kestrin_inventory_decide_fn decide;
  kestrin_inventory_report_fn report;
  kestrin_inventory_reset_fn reset;
  void *user;
  uint16_t write_point;  // the call site's return address; 0 while not found
  uint32_t applied;
  uint32_t inconsistent;
};

// Family 1 is Ages; the places that test for family 2 mean Seasons.
bool ages(const kestrin_inventory_state &s) { return s.family == 1; }

// A bit number of 8 or more counts as not set, so an out-of-range value in a variant request or in
// the tables never matches.
bool bit_set(uint8_t byte, uint8_t bit) { return bit < 8 && (byte >> bit & 1); }

// The guest address `offset` bytes after `base`, in its bank.
uint32_t after(uint32_t base, uint32_t offset) {
  // The sum is cut to 16 bits and the bank is kept, so an offset never carries into the next bank.
  // Bank 0, C680 plus 2 gives bank 0, C682.
  return kestrin_guest_address(static_cast<uint16_t>(kestrin_guest_address_of(base) + offset),
                               kestrin_guest_bank_of(base));
}

// Bit `index` of a bit array in game memory (bit index & 7 of byte index >> 3); 0 when unreadable.
uint8_t game_bit(kestrin_guest *g, uint32_t array, uint32_t index) {
  if (!kestrin_guest_present(array)) {
    return 0;
  }
  // Index 43, for example, is bit 3 of byte 5: 43 >> 3 = 5 and 43 & 7 = 3.
  return static_cast<uint8_t>(kestrin_guest_read8(g, after(array, index >> 3)) >> (index & 7) & 1);
}

// A byte of the page of item levels and counts: (the page's high byte, `low`) in the page's bank.
uint8_t level_page_byte(kestrin_guest *g, uint8_t low) {
  const uint32_t page = g ? kestrin_guest_tables(g)->item_level_page : kestrin_guest_absent;
  // Only the high byte of the page's address counts. With a page at C600, `low` 23 (hex) reads
  // C623.
  const uint16_t address = static_cast<uint16_t>((kestrin_guest_address_of(page) & 0xFF00) | low);
  return kestrin_guest_read8(g, kestrin_guest_address(address, kestrin_guest_bank_of(page)));
}

// `length` writable bytes at a guest address in WRAM bank 0 (C000-CFFF) only; none otherwise.
uint8_t *bank0_bytes(kestrin_guest *g, uint32_t guest_address, uint32_t length) {
  // The sum is made in 32 bits, so it cannot wrap past FFFF and slip under the limit. The 18
  // inventory bytes may start at CFEE at the latest, as CFEE + 12 (hex) = D000.
  const uint32_t address = kestrin_guest_address_of(guest_address);
  if (!kestrin_guest_present(guest_address) || kestrin_guest_bank_of(guest_address) != 0 || address < 0xC000 ||
      address + length > 0xD000) {
    return nullptr;
  }
  return kestrin_guest_ptr(g, guest_address, length);
}

// The 18 inventory bytes when B, A and storage follow each other in one area; none otherwise.
uint8_t *inventory_bytes(kestrin_guest *g, const kestrin_guest_table_set &t) {
  // Slot numbers index this block directly: 0 is B, 1 is A and 2..17 are storage 0..15. That holds
  // only when the three addresses are consecutive, so any other layout is refused.
  if (t.item_a != after(t.item_b, 1) || t.item_storage != after(t.item_b, 2)) {
    return nullptr;
  }
  return kestrin_guest_ptr(g, t.item_b, slot_count);
}

// ---- Snapshot

void read_owned(kestrin_guest *g, const kestrin_guest_table_set &t, kestrin_inventory_state &s) {
  // First seed treasure 0 means the tables do not give one. Both masks then stay 0, and
  // check_variant refuses every variant request.
  if (t.first_seed_treasure == 0) {
    return;
  }
  // Bit i of the mask stands for seed i, the same number that a request for variant 1 or 2 carries
  // as its value.
  for (uint32_t i = 0; i < 5; ++i) {
    s.seeds_owned =
        static_cast<uint8_t>(s.seeds_owned | game_bit(g, t.obtained_treasures, t.first_seed_treasure + i) << i);
  }
  // The tunes are read only when their treasures directly follow the five seeds, for example seeds
  // from 20 and tunes from 25 (hex). Otherwise the mask stays 0 and no value of variant 3 passes
  // the check.
  if (t.second_variant_treasure == t.first_seed_treasure + 5) {
    for (uint32_t i = 0; i < 3; ++i) {
      s.tunes_owned =
          static_cast<uint8_t>(s.tunes_owned | game_bit(g, t.obtained_treasures, t.second_variant_treasure + i) << i);
    }
  }
}

uint8_t read_minigame(kestrin_guest *g, const kestrin_guest_table_set &t, uint32_t family) {
  const uint8_t kind = family == 1 ? t.minigame_kind_ages : t.minigame_kind_seasons;
  // Kind 0 means there is nothing to look for. Without this exit an object whose kind byte is 0
  // would be taken for a minigame.
  if (kind == 0) {
    return 0;
  }
  for (uint32_t slot = 0; slot < object_slots; ++slot) {
    // Byte 0 of an object is not 0 while the slot is in use, and byte 1 is its kind. The kind is
    // compared only for slots in use, as a free slot may still hold an old kind.
    const uint8_t *part = kestrin_guest_object(g, slot, 1);
    if (part && part[0] != 0 && part[1] == kind) {
      return 1;
    }
  }
  return 0;
}

void read_item_objects(kestrin_guest *g, const kestrin_guest_table_set &t, kestrin_inventory_state &s) {
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t slot = t.item_objects[i];
    // An absent object keeps the zeros of the cleared snapshot. Its first byte 0 makes item_in_use
    // and the throw test pass over it.
    if (!kestrin_guest_present(slot)) {
      continue;
    }
    s.item_objects[i][0] = kestrin_guest_read8(g, slot);
    s.item_objects[i][1] = kestrin_guest_read8(g, after(slot, t.item_object_kind_offset));
    s.item_objects[i][2] = kestrin_guest_read8(g, after(slot, t.item_object_buttons_offset));
    s.item_objects[i][3] = kestrin_guest_read8(g, after(slot, t.item_object_state_offset));
  }
}

// Puts the profile's constants into the snapshot, so that the checks can be made later from the
// snapshot alone, without the guest or its tables.
void copy_constants(const kestrin_guest_table_set &t, kestrin_inventory_state &s) {
  s.item_limit = t.item_limit;
  s.biggoron = t.biggoron_item;
  s.variant_item_1 = t.variant_items[0];
  s.variant_item_2 = t.variant_items[1];
  s.variant_item_3 = t.variant_items[2];
  s.play_value = t.play_value;
  s.play_value_seasons = t.play_value_seasons;
  s.throwable_1 = t.throwable_items[0];
  s.throwable_2 = t.throwable_items[1];
}

// ---- Checks

bool duplicated(const uint8_t *slots) {
  // An empty slot is 0 and may repeat. The FF that fills the slots of an unreadable inventory does
  // count as a duplicate, so such a snapshot cannot pass as consistent.
  for (uint32_t i = 0; i < slot_count; ++i) {
    for (uint32_t j = i + 1; j < slot_count; ++j) {
      if (slots[i] != 0 && slots[i] == slots[j]) {
        return true;
      }
    }
  }
  return false;
}

bool in_play(const kestrin_inventory_state &s) {
  if (s.game_state != 2) {
    return false;
  }
  // The scrolling play state counts as in play only while bit 2 or 3 of the scroll state is set.
  // The same bits are in the mask 0E of the postponing scroll test, so a request made then can be
  // told to wait instead of being refused as not in play.
  return s.play_state == s.play_value || (s.family == 2 && s.play_state == s.play_value_seasons) ||
         (s.play_state == s.scroll_play_value && (s.scroll & 0x0C));
}

// A constant of 0 means no such item; without the first test every empty slot would match it.
bool is_biggoron(const kestrin_inventory_state &s, uint8_t item) { return s.biggoron != 0 && item == s.biggoron; }

// The slot-exchange part of the check: a verdict, or -1 to go on; `changed` grows.
int check_slots(const kestrin_inventory_state &s, const kestrin_inventory_operation &op, bool &changed) {
  // At least one of the two slots must be a button (0 or 1). Exchanging 0 with 5 is allowed, 4
  // with 5 is not.
  if (op.slot_1 >= slot_count || op.slot_2 >= slot_count || op.slot_1 == op.slot_2 ||
      (op.slot_1 > 1 && op.slot_2 > 1)) {
    return kestrin_inventory_bad_operation;
  }
  const uint8_t x = s.slots[op.slot_1];
  const uint8_t y = s.slots[op.slot_2];
  // Testing the larger of the two covers both items, and also the FF of an unreadable inventory as
  // long as the limit is not above FF.
  if (std::max(x, y) >= s.item_limit) {
    return kestrin_inventory_bad_operation;
  }
  if (is_biggoron(s, x) || is_biggoron(s, y)) {
    return kestrin_inventory_biggoron;
  }
  // Lets the policy name the items it believes are in the slots, in the order slot_1, slot_2. The
  // exchange is refused when the game holds something else.
  if (op.expect && (x != op.item_1 || y != op.item_2)) {
    return kestrin_inventory_expectation;
  }
  // Duplicates were refused earlier, so equal items here can only be two empty slots. Exchanging
  // those changes nothing.
  changed = changed || x != y;
  return -1;
}

int check_variant(const kestrin_inventory_state &s, const kestrin_inventory_operation &op, bool &changed) {
  const uint8_t value = op.variant_value;
  if (op.variant > 3) {
    return kestrin_inventory_bad_operation;
  }
  if (op.variant == 3) {
    // Variant 3 counts from 1, so value 1 is tested at bit 0 of the tunes and value 3 at bit 2. A
    // current value of FF means the game has no such variable.
    if (s.variant_3 == 0xFF || value < 1 || value > 3 || !bit_set(s.tunes_owned, static_cast<uint8_t>(value - 1))) {
      return kestrin_inventory_bad_variant;
    }
    changed = changed || s.variant_3 != value;
    return -1;
  }
  // Variants 1 and 2 both choose among the five seeds and count from 0, so the value is the bit
  // number itself.
  if (value > 4 || !bit_set(s.seeds_owned, value)) {
    return kestrin_inventory_bad_variant;
  }
  changed = changed || (op.variant == 1 ? s.variant_1 : s.variant_2) != value;
  return -1;
}

bool item_in_use(const kestrin_inventory_state &s, const kestrin_inventory_operation &op) {
  const uint8_t variant_items[4] = {0, s.variant_item_1, s.variant_item_2, s.variant_item_3};
  // Stays 0 when no variant is changed, which the test for `v` below takes as nothing to look for.
  const uint8_t v = op.variant >= 1 && op.variant <= 3 ? variant_items[op.variant] : 0;
  for (const auto &object : s.item_objects) {
    const uint8_t kind = object[1];
    const uint8_t buttons = object[2];
    if (object[0] == 0) {
      continue;
    }
    if (v != 0 && kind == v) {
      return true;
    }
    if (!op.has_slots) {
      continue;
    }
    // An object blocks the exchange when it was started by the button of a slot involved (bit 1
    // for B, slot 0; bit 0 for A, slot 1), or when its kind is the item in either slot. The second
    // test also catches an active item that sits in storage.
    for (const uint8_t slot : {op.slot_1, op.slot_2}) {
      if ((slot == 0 && (buttons & 2)) || (slot == 1 && (buttons & 1)) ||
          (s.slots[slot] != 0 && s.slots[slot] == kind)) {
        return true;
      }
    }
  }
  return false;
}

// Steps 1 and 2 of the item-button tests: states in which neither button can act.
bool buttons_blocked(const kestrin_inventory_state &s) {
  const uint8_t *gate = s.gates - 1;  // gate[n] is gate n
  if ((gate[11] & 0x81) || (s.scroll & 0x0E) || gate[14] != 0) {
    return true;
  }
  // Gate 13 is the kind byte of the object in slot 1. When bit 0 of gate 12 is set, the buttons
  // stay blocked unless that object is of an allowed kind; the second kind counts in Ages only.
  const bool kind_allowed = gate[13] == s.object_kind || (ages(s) && gate[13] == s.object_kind_ages);
  return (gate[12] & 1) && !kind_allowed;
}

// ---- Write point

void apply(kestrin_guest *g, inventory_policy &p) {
  // Snapshot, decision, check and write follow each other in one call, so the state that was
  // checked is the state that is changed.
  kestrin_inventory_state snapshot;
  kestrin_guest_inventory_state(g, &snapshot);
  kestrin_inventory_operation op{};
  p.decide(p.user, &snapshot, &op);
  if (!op.has_slots && !op.variant) {
    return;
  }
  // Hands over the snapshot taken before the write, also for an applied operation, so the receiver
  // sees the old slots and variants.
  const auto report = [&](int verdict) {
    if (p.report) {
      p.report(p.user, &snapshot, &op, verdict);
    }
  };
  const int verdict = kestrin_guest_inventory_check(&snapshot, &op);
  if (verdict != kestrin_inventory_applied) {
    report(verdict);
    return;
  }
  // Every address is checked before a byte is written: an operation is written whole or not at all.
  const kestrin_guest_table_set &t = *kestrin_guest_tables(g);
  // The comparison with inventory_bytes below confirms that B, A and storage are consecutive,
  // which indexing by slot number depends on. An address outside C000-CFFF ends as a bad
  // operation.
  uint8_t *inventory = bank0_bytes(g, t.item_b, slot_count);
  uint8_t *refresh = bank0_bytes(g, t.inventory_refresh, 1);
  uint8_t *variant = op.variant ? bank0_bytes(g, t.item_variants[op.variant - 1], 1) : nullptr;
  if (!inventory || inventory != inventory_bytes(g, t) || !refresh || (op.variant && !variant)) {
    report(kestrin_inventory_bad_operation);
    return;
  }
  if (op.has_slots) {
    // Exchanging two bytes in place keeps the set of items the same: none is lost or doubled, even
    // when one of the slots is empty.
    std::swap(inventory[op.slot_1], inventory[op.slot_2]);
  }
  if (variant) {
    *variant = op.variant_value;
  }
  *refresh = static_cast<uint8_t>(*refresh | 1);
  ++p.applied;
  // Looks at the game's live bytes after the write, not at the snapshot, and only counts a
  // duplicate; the write stands.
  if (!kestrin_guest_inventory_consistent(inventory)) {
    ++p.inconsistent;
  }
  report(kestrin_inventory_applied);
}

// Event 35 is the write point only when the call-hook routine returns to the call site.
int on_event(void *state, kestrin_guest *g, const kestrin_guest_site *site) {
  auto &p = *static_cast<inventory_policy *>(state);
  if (site->type != kestrin_guest_event_write_point) {
    return 1;
  }
  // The call-hook routine can return to other places too. Only a return to the address found when
  // the policy was set counts, and 0 there means none was found.
  if (p.write_point == 0 || site->address != p.write_point) {
    return 0;
  }
  if (p.decide) {
    apply(g, p);
  }
  return 1;
}

void on_reset(void *state, kestrin_guest *) {
  auto &p = *static_cast<inventory_policy *>(state);
  if (p.reset) {
    p.reset(p.user);
  }
}

inventory_policy *policy_of(const kestrin_guest *g) {
  return static_cast<inventory_policy *>(kestrin_guest_feature_state(g, kestrin_guest_slot_inventory));
}

inventory_policy *take_slot(kestrin_guest *g) {
  return kestrin_guest_take_feature<inventory_policy>(g, kestrin_guest_slot_inventory,
                                                      {on_event, nullptr, nullptr, on_reset, nullptr, nullptr},
                                                      {kestrin_guest_event_write_point});
}

// ---- Icons

const uint8_t *tile_data(kestrin_guest *g, uint32_t tiles, uint16_t address) {
  if (address > last_tile_address) {
    return nullptr;
  }
  return kestrin_guest_rom_at(kestrin_guest_rom(g), kestrin_guest_address(address, kestrin_guest_bank_of(tiles)),
                              tile_data_size);
}

// The icon table's record for `item`: the item's own, else the end record (kind 0), else the 32nd.
const uint8_t *find_icon_record(kestrin_guest *g, const kestrin_guest_table_set &t, uint8_t item, uint32_t family) {
  const std::span<const uint8_t> rom = kestrin_guest_rom(g);
  const uint8_t *record = nullptr;
  uint32_t index = 0;
  for (; index < icon_records_searched; ++index) {
    // Each record has three bytes: the item, the level byte and the number of its graphics list.
    // The loop ends at the item's own record or at the end record, whichever comes first.
    record = kestrin_guest_rom_at(rom, after(t.item_icon_table, icon_record_size * index), icon_record_size);
    if (!record) {
      return nullptr;
    }
    if (record[0] == item || record[0] == 0) {
      break;
    }
  }
  // In Seasons the second variant item has two records in a row. The second is used when the
  // game's alternative byte reads 2.
  if (record && family == 2 && record[0] != 0 && record[0] == t.variant_items[1] &&
      kestrin_guest_read8(g, t.item_icon_alternative) == 2) {
    record = kestrin_guest_rom_at(rom, after(t.item_icon_table, icon_record_size * (index + 1)), icon_record_size);
  }
  return record;
}

uint8_t icon_level(kestrin_guest *g, const kestrin_guest_table_set &t, uint8_t item, uint8_t variant,
                   uint8_t level_byte) {
  // For the three variant items the variant itself picks the graphics, so each seed or tune has
  // its own picture. FF means no variant is given, and the ordinary level is used.
  const bool variant_item = item == t.variant_items[0] || item == t.variant_items[1] || item == t.variant_items[2];
  if (variant_item && variant != 0xFF) {
    return variant;
  }
  // A level byte of 0 makes the item number the index into the graphics list; any other value is
  // the low address byte of the item's level in game memory.
  return level_byte == 0 ? item : level_page_byte(g, level_byte);
}

const uint8_t *graphics_record(kestrin_guest *g, const kestrin_guest_table_set &t, uint8_t index, uint8_t level) {
  const std::span<const uint8_t> rom = kestrin_guest_rom(g);
  const uint8_t *pointer = kestrin_guest_rom_at(rom, after(t.item_graphics_table, 2u * index), 2);
  if (!pointer) {
    return nullptr;
  }
  // The table holds little-endian addresses of lists with 7-byte records. Bytes 34 52 and level 2
  // give 5234 + 14 = 5242 (hex). The sum is tested before it is cut to 16 bits, as it would
  // otherwise wrap to a wrong record.
  const uint32_t at = static_cast<uint32_t>(pointer[0] | pointer[1] << 8) + graphics_record_size * level;
  if (at > 0xFFFF) {
    return nullptr;
  }
  return kestrin_guest_rom_at(
      rom, kestrin_guest_address(static_cast<uint16_t>(at), kestrin_guest_bank_of(t.item_graphics_table)),
      graphics_record_size);
}

// A sprite's tile address: Ages numbers tiles in 16-byte steps (with a gap of 4 over tile 162), Seasons the
// first sprite in 32-byte steps.
uint32_t sprite_tiles(uint16_t base, uint8_t tile, bool ages_game, bool first) {
  if (first && !ages_game) {
    return base + 32u * (tile & 0x7F);
  }
  // Doubling and masking with FF drops the tile's bit 7, as the mask 7F does above. With base 4000
  // (hex), tile 133 gives (266 & 255) x 16 = 160, so 40A0 both ways. In Ages tile 163 gives ((326
  // + 4) & 255) x 16 = 1184, so 44A0.
  return base + 16u * ((tile * 2u + (ages_game && tile > 162 ? 4u : 0u)) & 0xFF);
}

int fill_icon(kestrin_guest *g, uint8_t item, uint8_t variant, kestrin_item_icon &icon) {
  const kestrin_guest_table_set &t = *kestrin_guest_tables(g);
  if (item == 0 || !kestrin_guest_present(t.item_icon_table) || !kestrin_guest_present(t.item_graphics_table) ||
      !kestrin_guest_present(t.item_level_page) || !kestrin_guest_present(t.item_tiles)) {
    return 0;
  }
  const uint32_t family = kestrin_compat_family(kestrin_guest_profile(g));
  const bool ages_game = family == 1;
  const uint8_t *record = find_icon_record(g, t, item, family);
  if (!record) {
    return 0;
  }
  const uint8_t *graphics = graphics_record(g, t, record[2], icon_level(g, t, item, variant, record[1]));
  // Bit 7 of the first tile number marks a record that has a picture; without it there is no icon.
  if (!graphics || !(graphics[1] & 0x80)) {
    return 0;
  }
  const uint16_t base = kestrin_guest_address_of(t.item_tiles);
  const uint32_t first_address = sprite_tiles(base, graphics[1], ages_game, true);
  const uint8_t *first =
      first_address > 0xFFFF ? nullptr : tile_data(g, t.item_tiles, static_cast<uint16_t>(first_address));
  // Bit 7 is known to be set here, so this means tiles 128..131 in Ages and 128..133 in Seasons.
  const bool adjusted = ages_game ? graphics[1] < 132 : graphics[1] <= 133;
  if (!first) {
    return 0;
  }
  icon.count = 1;
  std::memcpy(icon.tiles[0], first, tile_data_size);
  // The adjusted attribute is lowered by 3 and made odd: 4 becomes 1 and 5 becomes 3.
  icon.attributes[0] = adjusted ? static_cast<uint8_t>((graphics[2] - 3) | 1) : graphics[2];
  // Second tile 0 means the icon is a single sprite. If a second one is named but cannot be read,
  // the whole icon fails, and kestrin_guest_item_sprites clears the half that was filled.
  if (graphics[3] != 0) {
    const uint32_t second_address = sprite_tiles(base, graphics[3], ages_game, false);
    const uint8_t *second =
        second_address > 0xFFFF ? nullptr : tile_data(g, t.item_tiles, static_cast<uint16_t>(second_address));
    if (!second) {
      return 0;
    }
    icon.count = 2;
    std::memcpy(icon.tiles[1], second, tile_data_size);
    icon.attributes[1] = graphics[4];
  }
  icon.shift = ages_game && item == t.variant_items[2] && item != 0 ? 8 : 0;
  icon.extra_type = graphics[5];
  icon.counted_treasure = graphics[0];
  return 1;
}

// The BCD count shown over an icon; -1 when the counted treasure is not one the player has.
int treasure_count_shown(kestrin_guest *g, const kestrin_guest_table_set &t, uint8_t treasure) {
  // Treasure 0 means nothing is counted. It answers 0 and not -1, so tiles that need no count are
  // still drawn.
  if (treasure == 0) {
    return 0;
  }
  if (treasure >= t.treasure_limit || !game_bit(g, t.obtained_treasures, treasure)) {
    return -1;
  }
  const uint8_t *entry = kestrin_guest_rom_at(kestrin_guest_rom(g), after(t.treasure_table, 3u * treasure), 3);
  if (!entry) {
    return -1;
  }
  // The entry's first byte is the low address byte of the count on the level page; 0 means the
  // treasure has no count.
  return entry[0] == 0 ? 0 : level_page_byte(g, entry[0]);
}

}  // namespace

// ---- Snapshots

void kestrin_guest_inventory_state(kestrin_guest *guest, kestrin_inventory_state *snapshot) {
  if (!snapshot) {
    return;
  }
  *snapshot = {};
  // Without tables the slots and variant 3 read FF and the rest 0. Game state 0 then makes every
  // check answer "not in play".
  const kestrin_guest_table_set *tables = kestrin_guest_tables(guest);
  if (!tables) {
    std::memset(snapshot->slots, 0xFF, slot_count);
    snapshot->variant_3 = 0xFF;
    return;
  }
  const kestrin_guest_table_set &t = *tables;
  kestrin_inventory_state &s = *snapshot;
  s.family = kestrin_compat_family(kestrin_guest_profile(guest));
  s.frame = kestrin_guest_frame(guest);
  if (const uint8_t *inventory = inventory_bytes(guest, t)) {
    std::memcpy(s.slots, inventory, slot_count);
  } else {
    std::memset(s.slots, 0xFF, slot_count);
  }
  s.variant_1 = kestrin_guest_read8(guest, t.item_variants[0]);
  s.variant_2 = kestrin_guest_read8(guest, t.item_variants[1]);
  // FF keeps an absent variable apart from a real value of 0, and check_variant refuses it.
  s.variant_3 = kestrin_guest_read8_or(guest, t.item_variants[2], 0xFF);
  read_owned(guest, t, s);
  s.game_state = kestrin_guest_read8(guest, t.game_state);
  s.play_state = kestrin_guest_read8(guest, t.play_state);
  s.menu = kestrin_guest_read8(guest, t.menu_state);
  s.text = kestrin_guest_read8(guest, t.text_state);
  s.death = kestrin_guest_read8(guest, t.death_state);
  // Flag FFFF means the tables name no intro flag. The intro then counts as not done, so nothing
  // is written to such a game.
  s.intro_done = t.intro_flag == 0xFFFF ? 0 : game_bit(guest, t.global_flags, t.intro_flag);
  s.simulated_input = kestrin_guest_read8(guest, t.simulated_input);
  s.boxing = kestrin_guest_read8(guest, t.boxing);
  s.minigame = read_minigame(guest, t, s.family);
  s.scroll = kestrin_guest_read8(guest, t.scroll_state);
  s.menu_disabled = kestrin_guest_read8(guest, t.menu_disabled);
  s.collisions_disabled = kestrin_guest_read8(guest, t.collisions_disabled);
  s.instrument = kestrin_guest_read8(guest, t.instrument);
  s.status_bar_hidden = kestrin_guest_read8(guest, t.status_bar_hidden);
  s.refresh = kestrin_guest_read8(guest, t.inventory_refresh);
  read_item_objects(guest, t, s);
  copy_constants(t, s);
  kestrin_guest_item_buttons_state(guest, snapshot);
}

// Refreshes only the fields used by the button tests and leaves the others as they were, so it can
// be called alone. It sets the family itself for that reason. kestrin_guest_item_throw also needs
// the item objects, which only the full snapshot reads.
void kestrin_guest_item_buttons_state(kestrin_guest *guest, kestrin_inventory_state *snapshot) {
  const kestrin_guest_table_set *tables = kestrin_guest_tables(guest);
  if (!snapshot || !tables) {
    return;
  }
  const kestrin_guest_table_set &t = *tables;
  kestrin_inventory_state &s = *snapshot;
  s.family = kestrin_compat_family(kestrin_guest_profile(guest));
  for (uint32_t i = 0; i < 14; ++i) {
    s.gates[i] = kestrin_guest_read8(guest, t.item_button_gates[i]);
  }
  const uint8_t *link = kestrin_guest_object(guest, 0, 0);
  const uint8_t *slot1 = kestrin_guest_object(guest, 1, 0);
  // Gates 10 and 13 come from object bytes, not from fixed addresses. They have to be set after
  // the loop, which fills all 14 places.
  s.gates[9] = link ? link[47] : 0;
  s.gates[12] = slot1 ? slot1[1] : 0;
  s.button_bit = t.button_bit;
  s.button_bit_2 = t.button_bit_2;
  s.inventory_menu = t.inventory_menu;
  s.object_kind = t.object_kind;
  s.object_kind_ages = t.object_kind_ages;
  s.scroll_play_value = t.scroll_play_value;
  s.spare = 0;
}

// ---- Checks

int kestrin_guest_inventory_refusal(const kestrin_inventory_state *snapshot) {
  if (!snapshot) {
    return kestrin_inventory_not_in_play;
  }
  const kestrin_inventory_state &s = *snapshot;
  if (!in_play(s)) {
    return kestrin_inventory_not_in_play;
  }
  // The first test that holds gives the verdict, so the order decides what is reported when
  // several apply. Simulated input passes for 0 and 2, as bit 1 is masked out.
  const std::array<std::pair<bool, int>, 7> tests{{
      {s.menu != 0, kestrin_inventory_menu_open},
      {s.text != 0, kestrin_inventory_text},
      {s.death != 0, kestrin_inventory_death},
      {s.intro_done == 0, kestrin_inventory_intro},
      {(s.simulated_input & ~2) != 0, kestrin_inventory_simulated_input},
      {s.minigame != 0, kestrin_inventory_minigame},
      {s.boxing != 0, kestrin_inventory_boxing},
  }};
  for (const auto &[refused, verdict] : tests) {
    if (refused) {
      return verdict;
    }
  }
  // Such an item on either button refuses every operation, also one that only changes a variant.
  if (is_biggoron(s, s.slots[0]) || is_biggoron(s, s.slots[1])) {
    return kestrin_inventory_biggoron;
  }
  return duplicated(s.slots) ? kestrin_inventory_inconsistent : 0;
}

int kestrin_guest_inventory_check(const kestrin_inventory_state *snapshot, const kestrin_inventory_operation *op) {
  if (!snapshot || !op || (!op->has_slots && !op->variant)) {
    return kestrin_inventory_nothing;
  }
  const kestrin_inventory_state &s = *snapshot;
  if (const int refusal = kestrin_guest_inventory_refusal(snapshot)) {
    return refusal;
  }
  bool changed = false;
  // The slots must be checked before the postponing tests are built: item_in_use runs while that
  // array is filled and indexes the snapshot with the slot numbers.
  if (op->has_slots) {
    if (const int verdict = check_slots(s, *op, changed); verdict >= 0) {
      return verdict;
    }
  }
  if (op->variant) {
    if (const int verdict = check_variant(s, *op, changed); verdict >= 0) {
      return verdict;
    }
  }
  // These come after the checks of the operation itself, so a caller is told to wait only for an
  // operation that is valid in the present state.
  const std::array<std::pair<bool, int>, 6> postponed{{
      {(s.scroll & 0x0E) != 0, kestrin_inventory_scroll},
      {s.menu_disabled != 0, kestrin_inventory_menu_disabled},
      {s.collisions_disabled != 0, kestrin_inventory_collisions_disabled},
      {s.instrument != 0, kestrin_inventory_instrument},
      {item_in_use(s, *op), kestrin_inventory_item_in_use},
      {s.status_bar_hidden != 0, kestrin_inventory_status_bar_hidden},
  }};
  for (const auto &[waits, verdict] : postponed) {
    if (waits) {
      return verdict;
    }
  }
  // A valid operation that would leave everything as it is counts as nothing, and apply then
  // writes no byte and does not mark the inventory for refresh.
  return changed ? kestrin_inventory_applied : kestrin_inventory_nothing;
}

int kestrin_guest_inventory_consistent(const uint8_t slots[18]) { return slots && !duplicated(slots) ? 1 : 0; }

const char *kestrin_guest_inventory_verdict_name(int verdict) {
  return verdict >= 0 && static_cast<size_t>(verdict) < verdict_names.size() ? verdict_names[verdict] : "?";
}

int kestrin_guest_inventory_verdict_postpones(int verdict) {
  // Relies on the postponing verdicts being numbered without a gap from scroll to no-button.
  return verdict >= kestrin_inventory_scroll && verdict <= kestrin_inventory_no_button ? 1 : 0;
}

// ---- Policy

int kestrin_guest_set_inventory_policy(kestrin_guest *guest, kestrin_inventory_decide_fn decide,
                                       kestrin_inventory_report_fn report, kestrin_inventory_reset_fn reset,
                                       void *user) {
  // Clearing the policy leaves the hooks and the feature slot in place. The event still comes, but
  // on_event does nothing without a decide callback.
  if (!decide) {
    if (inventory_policy *p = policy_of(guest)) {
      p->decide = nullptr;
      p->report = nullptr;
      p->reset = nullptr;
      p->user = nullptr;
    }
    return 0;
  }
  if (!guest || !kestrin_compat_item_hotkeys(kestrin_guest_profile(guest))) {
    return -1;
  }
  inventory_policy *p = take_slot(guest);
  if (!p) {
    return -1;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  p->write_point = kestrin_guest_find_call_site(&t, kestrin_guest_rom(guest));
  if (p->write_point == 0) {
    return -1;
  }
  // The callbacks are stored only after all four hooks are in, so a failed call leaves any earlier
  // callbacks as they were.
  const bool hooked =
      kestrin_guest_add_hook(guest, t.call_hook_routine, 0, kestrin_guest_event_write_point) == 0 &&
      kestrin_guest_add_hook(guest, t.inventory_change_routine, kestrin_guest_event_inventory_change, 0) == 0 &&
      kestrin_guest_add_hook(guest, t.item_use_routines[0], kestrin_guest_event_item_use, 0) == 0 &&
      kestrin_guest_add_hook(guest, t.item_use_routines[1], kestrin_guest_event_item_use_2, 0) == 0;
  if (!hooked) {
    return -1;
  }
  p->decide = decide;
  p->report = report;
  p->reset = reset;
  p->user = user;
  return 0;
}

void kestrin_guest_apply_inventory_policy(kestrin_guest *guest) {
  // Runs the policy at once, without the write-point test of on_event, so the caller has to choose
  // a moment when the game is not itself working on the inventory.
  inventory_policy *p = policy_of(guest);
  if (p && p->decide) {
    apply(guest, *p);
  }
}

void kestrin_guest_inventory_counts(const kestrin_guest *guest, uint32_t *applied, uint32_t *inconsistent) {
  const inventory_policy *p = policy_of(guest);
  if (applied) {
    *applied = p ? p->applied : 0;
  }
  if (inconsistent) {
    *inconsistent = p ? p->inconsistent : 0;
  }
}

// ---- Item buttons

int kestrin_guest_item_buttons(const kestrin_inventory_state *snapshot) {
  if (!snapshot || buttons_blocked(*snapshot)) {
    return 0;
  }
  const kestrin_inventory_state &s = *snapshot;
  const uint8_t *gate = s.gates - 1;
  // Any one of these gates stops both buttons. Gate 7 does so only with the value FF.
  if ((gate[1] & 0x80) || gate[2] != 0 || ((gate[3] | gate[4]) & 0x80) || (gate[5] | gate[6]) != 0 || gate[7] == 0xFF) {
    return 0;
  }
  // With the first bit set, gate 9 at 0 gives 3. Otherwise the answer is 2, except in Ages with
  // bit 7 of gate 10 set, where it is 3 again. With button bit 5, gate 8 = 20 (hex) and gate 9 =
  // 1, Seasons answers 2.
  if (bit_set(gate[8], s.button_bit)) {
    if (gate[9] == 0) {
      return 3;
    }
    return ages(s) && (gate[10] & 0x80) ? 3 : 2;
  }
  if (bit_set(gate[8], s.button_bit_2)) {
    return 1;
  }
  return gate[9] == 0 ? 3 : 0;
}

int kestrin_guest_item_throw(const kestrin_inventory_state *snapshot) {
  if (!snapshot || buttons_blocked(*snapshot)) {
    return 0;
  }
  const kestrin_inventory_state &s = *snapshot;
  const uint8_t *gate = s.gates - 1;
  // Gate 6 must be exactly 83 (hex) here, while kestrin_guest_item_buttons needs it to be 0. One
  // snapshot therefore never gives an answer other than 0 from both.
  if (gate[2] != 0 || (gate[3] & 0x80) || gate[6] != 0x83) {
    return 0;
  }
  for (uint32_t i = 0; i < 4; ++i) {  // the fifth item object never holds a thrown item
    const uint8_t *object = s.item_objects[i];
    const bool throwable =
        (s.throwable_1 != 0 && object[1] == s.throwable_1) || (s.throwable_2 != 0 && object[1] == s.throwable_2);
    if (object[0] != 0 && object[3] == 3 && throwable) {
      // Only button bit 0 alone gives 1; any other pattern, both bits included, gives 2.
      return (object[2] & 3) == 1 ? 1 : 2;
    }
  }
  return 0;
}

int kestrin_guest_item_variant(const kestrin_inventory_state *snapshot, uint8_t item) {
  // Item 0 must be refused first, as a variant item missing from the tables is also 0 and would
  // match.
  if (!snapshot || item == 0) {
    return -1;
  }
  const kestrin_inventory_state &s = *snapshot;
  if (item == s.variant_item_1) {
    return s.variant_1;
  }
  if (item == s.variant_item_2) {
    return s.variant_2;
  }
  if (item == s.variant_item_3) {
    return s.variant_3;
  }
  return -1;
}

int kestrin_guest_inventory_cursor(kestrin_guest *guest, uint32_t *slot) {
  const kestrin_guest_table_set *tables = kestrin_guest_tables(guest);
  if (!tables || tables->inventory_menu == 0) {
    return 0;
  }
  const kestrin_guest_table_set &t = *tables;
  const auto present = [](uint32_t address) { return kestrin_guest_present(address); };
  // Two of the tests below expect the value 0, so an absent address is ruled out here instead of
  // being read and perhaps taken for a match.
  if (!present(t.menu_state) || !present(t.inventory_pages[0]) || !present(t.inventory_pages[1]) ||
      !present(t.inventory_pages[2]) || !present(t.item_button_gates[13]) || !present(t.inventory_cursor)) {
    return 0;
  }
  const uint8_t cursor = kestrin_guest_read8(guest, t.inventory_cursor);
  // The cursor means a storage slot only while the inventory menu is open and the page bytes read
  // 1, 1 and 0 with gate 14 at 0.
  if (kestrin_guest_read8(guest, t.menu_state) != t.inventory_menu ||
      kestrin_guest_read8(guest, t.inventory_pages[0]) != 1 || kestrin_guest_read8(guest, t.inventory_pages[1]) != 1 ||
      kestrin_guest_read8(guest, t.inventory_pages[2]) != 0 ||
      kestrin_guest_read8(guest, t.item_button_gates[13]) != 0 || cursor > 15) {
    return 0;
  }
  // Storage comes after the two buttons, so cursor 3 is slot 5 and cursor 15 is slot 17.
  if (slot) {
    *slot = cursor + 2u;
  }
  return 1;
}

// ---- Icons

int kestrin_guest_item_sprites(kestrin_guest *guest, uint8_t item, uint8_t variant, kestrin_item_icon *icon) {
  if (!icon) {
    return 0;
  }
  *icon = {};
  // The icon is cleared again on failure, since fill_icon may have stored the first sprite before
  // the second one failed.
  if (!guest || !fill_icon(guest, item, variant, *icon)) {
    *icon = {};
    return 0;
  }
  return 1;
}

int kestrin_guest_item_extra_tiles(kestrin_guest *guest, const kestrin_item_icon *icon,
                                   kestrin_item_extra_tile tiles[4]) {
  const kestrin_guest_table_set *tables = kestrin_guest_tables(guest);
  // Bit 7 of the extra type means the icon has no extra tiles. An icon with count 0 is one that
  // kestrin_guest_item_sprites could not fill.
  if (!icon || !tiles || !tables || icon->count == 0 || (icon->extra_type & 0x80) ||
      !kestrin_guest_present(tables->treasure_table)) {
    return 0;
  }
  const kestrin_guest_table_set &t = *tables;
  const int count = treasure_count_shown(guest, t, icon->counted_treasure);
  if (count < 0) {
    return 0;
  }
  // Digit tiles start at 10 (hex) and only the low four bits are used. The BCD count 37 gives tile
  // 13 for its tens, after a shift by 4, and tile 17 for its ones.
  const auto digit = [](int value) { return static_cast<uint8_t>(0x10 + (value & 0x0F)); };
  const bool seasons = kestrin_compat_family(kestrin_guest_profile(guest)) == 2;
  int n = 0;
  const auto add = [&](uint8_t tile, uint8_t column, uint8_t row) {
    tiles[n++] = {tile, extra_tile_attribute, column, row};
  };
  // No case adds more than four tiles, which is the size of the caller's array; a new case has to
  // keep to that. Types not listed add none.
  switch (icon->extra_type) {
    case 0:
      add(0x1A, 2, 1);
      add(digit(count), 3, 1);
      break;
    case 1:
      add(digit(count >> 4), 2, 1);
      add(digit(count), 3, 1);
      break;
    case 2:
      if (!seasons) {
        add(0x1C, 1, 0);
        add(0x1E, 2, 0);
        add(0x1D, 1, 1);
        add(0x1F, 2, 1);
      } else if (kestrin_guest_present(t.item_extra_seeds)) {
        static constexpr kestrin_item_extra_tile seeds[4] = {{0x1C, extra_tile_attribute, 2, 1},
                                                             {0x1D, extra_tile_attribute, 2, 0},
                                                             {0x1E, extra_tile_attribute, 3, 0},
                                                             {0x1F, extra_tile_attribute, 3, 1}};
        const uint8_t owned = kestrin_guest_read8(guest, t.item_extra_seeds);
        // Each of the low four bits adds its own tile at a fixed place, so the tiles are packed in
        // bit order. The value 5 gives tiles 1C and 1E.
        for (uint32_t bit = 0; bit < 4; ++bit) {
          if (owned >> bit & 1) {
            tiles[n++] = seeds[bit];
          }
        }
      }
      break;
    case 3:
      if (seasons && kestrin_guest_present(t.item_extra_second) &&
          (kestrin_guest_read8(guest, t.item_extra_second) & 1)) {
        add(0x0A, 2, 1);
      }
      break;
    case 4:
      add(0x1B, 2, 1);
      add(digit(count), 3, 1);
      break;
    default:
      break;
  }
  return n;
}
