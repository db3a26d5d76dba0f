/*
 * Runs routines of the emulated game on request, and changes register A at hooked instructions so
 * that damage, ammo use and payments cost nothing. A requested call is checked against ROM tables
 * and queued; when the game reaches its call site, the call point notes the stack address, and the
 * per-instruction step then rewrites stack and registers so that the return enters the wanted
 * routine first. Both features find code by searching the ROM for byte patterns and keep their
 * state in feature slots of the guest. Calls must be armed before any can be queued. The rupee
 * cheat reads the call state, so that a requested payment is still charged.
 */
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

// Start offsets tried by the default search, counted from the routine's first byte: a match
// beginning at offset 64 or later is not seen.
constexpr size_t finder_positions = 64;
constexpr uint32_t call_site_span = 128;     // bytes of the call site the ROM must hold
// 128 - 3 + 1: the last start tried, offset 125, puts a 3-byte CALL on bytes 125 to 127, the end
// of the span.
constexpr size_t call_site_positions = 126;  // start positions searched for its CALL
constexpr uint32_t treasure_entry_size = 3;
constexpr uint32_t parameter_record_size = 4;
constexpr uint32_t identified_limit = 128;  // treasures and flags with identifiers

// The order matters: index i stands for mask bit 1 << i, for entry i in cheat_routine and for the
// event kestrin_guest_event_no_damage + i. Each view covers a whole string literal, so its data()
// ends in a null and can be used as a C string.
constexpr std::array<std::string_view, kestrin_cheat_count> cheat_names{"no-damage", "ammo", "rupees"};

// Code in bank 0 can be reached by a plain 16-bit address, whichever bank is switched in above
// 0x4000. Calls rely on this, as they put no bank on the stack.
bool in_bank0(uint32_t guest_address) {
  return kestrin_guest_present(guest_address) && kestrin_guest_bank_of(guest_address) == 0 &&
         kestrin_guest_address_of(guest_address) < 0x4000;
}

// ---- Tables

// Entry `index` of `size` bytes of a ROM table; none when it leaves the address space or the ROM.
const uint8_t *table_entry(std::span<const uint8_t> rom, uint32_t table, uint32_t index, uint32_t size) {
  // Kept in 32 bits so that running past 0xFFFF shows in the test below instead of wrapping to a
  // low address.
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
  // Bytes 1-2 hold only a 16-bit address; the bank is taken from the end-of-lists address further
  // down.
  const uint32_t start = le16(record + 1);
  uint32_t end = kestrin_guest_address_of(t.treasure_parameter_lists_end);
  const uint8_t *records =
      kestrin_guest_rom_at(rom, t.treasure_parameter_table, parameter_record_size * t.treasure_parameter_count);
  if (!records) {
    return false;
  }
  // Narrows the end to the nearest list start above this one, so the lists need not be in table
  // order. With lists at 0x5000, 0x5010 and 0x5008 and the overall end at 0x5020, the list at
  // 0x5000 ends at 0x5008 and holds two records. Records sharing the same start don't cut each
  // other short, as the comparison is strict.
  for (uint32_t i = 0; i < t.treasure_parameter_count; ++i) {
    const uint8_t *other = records + parameter_record_size * i;
    const uint32_t other_start = le16(other + 1);
    if ((other[0] & 0x80) && other_start > start && other_start < end) {
      end = other_start;
    }
  }
  const uint32_t list =
      kestrin_guest_address(static_cast<uint16_t>(start), kestrin_guest_bank_of(t.treasure_parameter_lists_end));
  // Only whole records below the end are read; a start at or past the end gives an empty list and
  // so no match.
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

// Two packed decimal digits from 01 to 99. The bound 159 is 0x9F, which keeps the high digit at 9
// or less, and the mask checks the low one: 0x10 passes, 0x1A and 0 don't.
bool is_bcd_parameter(uint8_t value) { return value >= 1 && value <= 159 && (value & 0x0F) <= 9; }

// Decides which parameter a treasure can be given with, from the mode in its table entry. A
// treasure without a readable entry has mode -1 and lands in the default, so it is refused.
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
  // Addresses with bit 31 set are refused here, so a search in such a routine reports no match.
  if (!kestrin_guest_present(routine) || (routine & 0x80000000u)) {
    return false;
  }
  const uint32_t address = kestrin_guest_address_of(routine);
  if (address < 0x4000) {
    start = address;
    bank_end = 0x4000;
  } else {
    // Turns bank and address into a ROM offset: bank 2, address 0x4100 gives 0x8100, and the bank
    // ends 0x3F00 bytes later at 0xC000. Stopping there keeps a search from running on into the
    // next bank.
    start = size_t{kestrin_guest_bank_of(routine)} * 0x4000 + (address - 0x4000);
    bank_end = start + (0x8000 - address);
  }
  return true;
}

// ---- Cheat lists

bool names_cheat(std::string_view rest, uint32_t &mask) {
  // Needs the exact name. The bit is ORed in, so a name given twice has the same effect as once.
  for (uint32_t i = 0; i < kestrin_cheat_count; ++i) {
    if (rest == cheat_names[i]) {
      mask |= 1u << i;
      return true;
    }
  }
  return false;
}

// ---- Running game

kestrin_core_register_set registers_of(kestrin_guest *g) {
  kestrin_core_register_set r{};
  kestrin_core_registers(&r, kestrin_guest_core(g));
  return r;
}

// A is the high byte of AF; the flags in the low byte are kept.
void set_a(kestrin_core_register_set &r, uint8_t a) { r.af = static_cast<uint16_t>(a << 8 | (r.af & 0xFF)); }

// The word at a stack address as the CPU sees it in the banks switched in.
uint16_t stack_word(kestrin_guest *g, uint16_t sp) {
  kestrin_core *core = kestrin_guest_core(g);
  // The low byte lies at the lower address. The cast wraps the second address from 0xFFFF to 0.
  return static_cast<uint16_t>(kestrin_core_peek(core, sp) | kestrin_core_peek(core, static_cast<uint16_t>(sp + 1))
                                                                 << 8);
}

// ---- Calls

struct call_state {
  // Set last when arming, after the hook is in place; until then events are ignored and nothing
  // can be queued.
  bool armed;
  uint16_t return_address;  // of the call site's CALL; 0 until found
  // Only the first `pending` entries are valid, oldest first; entry 0 is the next to run.
  std::array<kestrin_guest_call, kestrin_guest_max_calls> queue;
  uint32_t pending;
  // Counts calls started, raised when the return is redirected and so before the routine has run.
  uint32_t done;
  uint16_t waiting;  // the stack address at which the first call waits for a return; 0 none
};

// Null means the feature has no state on this guest; callers take that as nothing armed and
// nothing queued.
call_state *calls_of(const kestrin_guest *g) {
  return static_cast<call_state *>(kestrin_guest_feature_state(g, kestrin_guest_slot_calls));
}

// The waiting address and the busy flag are set together at the call point and must be cleared
// together too.
void stop_waiting(kestrin_guest *g, call_state &c) {
  c.waiting = 0;
  kestrin_guest_set_feature_busy(g, kestrin_guest_slot_calls, 0);
}

// Whether the return instruction about to run will be taken (Z is bit 7 of F, carry bit 4).
bool return_taken(uint8_t opcode, uint8_t f) {
  switch (opcode) {
    case 0xC9:  // RET
    case 0xD9:  // RETI
      return true;
    case 0xC0:
      return !(f & 0x80);  // RET NZ
    case 0xC8:
      return f & 0x80;  // RET Z
    case 0xD0:
      return !(f & 0x10);  // RET NC
    case 0xD8:
      return f & 0x10;  // RET C
    default:
      return false;
  }
}

// Queued calls have passed kestrin_guest_call_allowed, which refuses unknown types, so in practice
// the default is reached only for unsetting a flag.
uint32_t routine_of(const kestrin_guest_table_set &t, uint32_t type) {
  switch (type) {
    case kestrin_call_give_treasure:
      return t.give_treasure_routine;
    case kestrin_call_lose_treasure:
      return t.lose_treasure_routine;
    case kestrin_call_pay:
      return t.pay_routine;
    case kestrin_call_play_sound:
      return t.play_sound_routine;
    case kestrin_call_set_flag:
      return t.set_flag_routine;
    default:  // type 0 and anything over 5
      return t.unset_flag_routine;
  }
}

// The hook sits on the first instruction of the call hook routine, where the stack pointer still
// points at the return address its CALL pushed. That is the word the call point compares.
int calls_event(void *state, kestrin_guest *g, const kestrin_guest_site *site) {
  if (site->type == kestrin_guest_event_call_point && static_cast<call_state *>(state)->armed) {
    kestrin_guest_call_point(g, kestrin_guest_sp(g));
  }
  return 1;
}

void calls_execute(void *, kestrin_guest *g, uint16_t, uint8_t opcode, uint16_t sp) {
  kestrin_guest_call_step(g, sp, opcode);
}

// Drops queued calls without counting them as done and gives up a wait in progress. Arming, the
// return address and the done count survive, so new calls can be queued right away.
void calls_reset(void *state, kestrin_guest *g) {
  auto &c = *static_cast<call_state *>(state);
  c.pending = 0;
  stop_waiting(g, c);
}

call_state *take_calls(kestrin_guest *g) {
  return kestrin_guest_take_feature<call_state>(g, kestrin_guest_slot_calls,
                                                {calls_event, calls_execute, nullptr, calls_reset, nullptr, nullptr},
                                                {kestrin_guest_event_call_point});
}

// ---- Cheats

struct cheat_state {
  // Cheats switched on now. A hook whose bit is clear here still fires but changes nothing.
  uint32_t mask;
  // Cheats whose hook has been added. Bits are never cleared, so switching a cheat off and on
  // again doesn't add a second hook.
  uint32_t installed;
  bool exception_known;           // the ammo exception was looked for
  uint8_t exception_bank = 0xFF;  // none
  // Has meaning only while exception_bank is not 0xFF.
  uint16_t exception_return;
  kestrin_cheat_counts counts;
};

cheat_state *cheats_of(const kestrin_guest *g) {
  return static_cast<cheat_state *>(kestrin_guest_feature_state(g, kestrin_guest_slot_cheats));
}

// The site's type is the event number, from which kestrin_guest_cheat_point works out the cheat's
// bit.
int cheats_event(void *, kestrin_guest *g, const kestrin_guest_site *site) {
  kestrin_guest_cheat_point(g, site->type);
  return 1;
}

cheat_state *take_cheats(kestrin_guest *g) {
  return kestrin_guest_take_feature<cheat_state>(
      g, kestrin_guest_slot_cheats, {cheats_event, nullptr, nullptr, nullptr, nullptr, nullptr},
      {kestrin_guest_event_no_damage, kestrin_guest_event_ammo, kestrin_guest_event_rupees});
}

// The ammo routine's use that must still count: the return address after the exception routine's one CALL to
// it. False when the routine is present but does not CALL it exactly once.
bool find_ammo_exception(const kestrin_guest_table_set &t, std::span<const uint8_t> rom, cheat_state &c) {
  // Without an exception routine the bank stays 0xFF, and in_ammo_exception then answers false for
  // every use.
  if (!kestrin_guest_present(t.ammo_exception_routine)) {
    return true;
  }
  const uint16_t ammo = kestrin_guest_address_of(t.ammo_routine);
  // CALL nn, with the address low byte first.
  const uint8_t call[] = {0xCD, static_cast<uint8_t>(ammo), static_cast<uint8_t>(ammo >> 8)};
  const uint16_t match =
      kestrin_guest_present(t.ammo_routine)
          ? kestrin_guest_find_in_routine(rom.data(), rom.size(), t.ammo_exception_routine, call, sizeof call)
          : 0;
  if (match == 0) {
    return false;
  }
  c.exception_bank = kestrin_guest_bank_of(t.ammo_exception_routine);
  // A CALL is 3 bytes long, so one found at 0x4010 pushes 0x4013; in_ammo_exception looks for that
  // word on the stack.
  c.exception_return = static_cast<uint16_t>(match + 3);
  return true;
}

// The routine whose bank a cheat's hook point takes.
uint32_t cheat_routine(const kestrin_guest_table_set &t, uint32_t index) {
  // Must stay in the order of cheat_names, as both are indexed by the cheat's bit number.
  const uint32_t routines[kestrin_cheat_count] = {t.damage_routine, t.ammo_routine, t.pay_routine};
  return routines[index];
}

// Runs just before the OR A at the hook, when the game has already cleared its damage variable.
// With A set to 0, the OR reports no damage. An A of 0xFC is -4 and adds 4 to the damage
// prevented; zero or positive values pass unchanged.
void no_damage(kestrin_guest *g, cheat_state &c) {
  kestrin_core_register_set r = registers_of(g);
  const uint8_t a = static_cast<uint8_t>(r.af >> 8);
  const uint8_t d = static_cast<uint8_t>(r.de >> 8);
  // Damage is negative; only Link's object (the damage variable's page in D) is spared.
  if (d != kestrin_guest_address_of(kestrin_guest_tables(g)->damage) >> 8 || !(a & 0x80)) {
    return;
  }
  ++c.counts.no_damage_hits;
  c.counts.damage_prevented += static_cast<uint8_t>(-a);
  set_a(r, 0);
  kestrin_core_set_registers(kestrin_guest_core(g), &r);
}

// At the ammo hook the routine has nothing of its own on the stack, as its RET follows shortly, so
// the top word is its caller's return address.
bool in_ammo_exception(kestrin_guest *g, const cheat_state &c, uint16_t sp) {
  if (c.exception_bank == 0xFF || stack_word(g, sp) != c.exception_return) {
    return false;
  }
  if (c.exception_return < 0x4000) {
    return true;  // bank 0 is always mapped
  }
  // From 0x4000 up the same address exists in every switchable bank, so the mapped bank must match
  // too.
  uint16_t bank = 0;
  kestrin_core_memory(kestrin_guest_core(g), kestrin_core_region_rom, nullptr, &bank);
  return (bank & 0xFF) == c.exception_bank;
}

// At the hook A holds the lowered count while memory still holds the old one. With 0x10 in memory,
// SUB 1 and DAA leave 0x09 in A; putting 0x10 back makes the store change nothing.
void ammo(kestrin_guest *g, cheat_state &c) {
  kestrin_core_register_set r = registers_of(g);
  const uint8_t count = kestrin_core_peek(kestrin_guest_core(g), r.hl);
  if (count == static_cast<uint8_t>(r.af >> 8) || in_ammo_exception(g, c, r.sp)) {
    return;
  }
  set_a(r, count);  // the game stores the count it read
  ++c.counts.ammo_kept;
  kestrin_core_set_registers(kestrin_guest_core(g), &r);
}

void rupees(kestrin_guest *g, cheat_state &c) {
  const kestrin_guest_table_set &t = *kestrin_guest_tables(g);
  kestrin_core_register_set r = registers_of(g);
  // The hooked CALL follows LD HL with the rupee variable's address; with any other HL the
  // registers are left alone.
  if (r.hl != kestrin_guest_address_of(t.rupees)) {
    return;
  }
  // A payment started by kestrin_guest_call_step returns straight to the call site, so that
  // address on top of the stack tells it from the game's own payments.
  const call_state *calls = calls_of(g);
  if (calls && calls->armed && stack_word(g, r.sp) == calls->return_address) {
    ++c.counts.payments_let_through;  // a requested payment is charged
    return;
  }
  if (t.rupee_value_count == 0) {
    return;
  }
  // An id past the table is counted as the last value. The amount only feeds the counters and the
  // test below; the register is set to 0 in any case.
  const uint32_t id = std::min<uint32_t>(r.af >> 8, t.rupee_value_count - 1u);
  const int32_t amount = kestrin_guest_rupee_amount(&t, kestrin_guest_rom(g), id);
  // An unreadable amount (-1) or a payment of nothing is left to the game and not counted.
  if (amount <= 0) {
    return;
  }
  set_a(r, 0);  // rupee value 0 costs nothing
  ++c.counts.rupee_payments;
  c.counts.rupees_kept += static_cast<uint32_t>(amount);
  kestrin_core_set_registers(kestrin_guest_core(g), &r);
}

}  // namespace

// ---- ROM readers

std::span<const uint8_t> kestrin_guest_rom(kestrin_guest *guest) {
  // Yields an empty span without a core or a ROM, so the bounds checks in the readers fail instead
  // of a null pointer being read.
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
  // Bank 0 is accepted only at 0x0000-0x3FFF and other banks only at 0x4000-0x7FFF. Bank 3,
  // address 0x4123 becomes offset 0xC123.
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
  // Comparing with the room left, rather than adding offset and length, can't overflow; the first
  // test keeps the subtraction from wrapping.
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
  // The mode is the low four bits of the entry's second byte: 0x48 gives mode 8.
  return entry ? entry[1] & 0x0F : -1;
}

// Reads a two-byte packed decimal amount, low byte first, and returns 0 to 9999, or -1 if it can't
// be read. Bytes 0x20 0x01 form 0x0120, whose digits 0, 1, 2, 0 add up to 120.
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
    // A digit above 9 means the word isn't packed decimal, so the whole amount is refused.
    if (digit > 9) {
      return -1;
    }
    amount = amount * 10 + digit;
  }
  return amount;
}

// Gate for the queue: id and value later go unchanged into registers A and C of a game routine, so
// an id without a name or a value that doesn't fit the mode is stopped here. Payments are checked
// against the size of the rupee table instead of a name.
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
  // The result 0 stands for failure throughout, whether from bad arguments, no match or several
  // matches.
  if (!rom || !pattern || pattern_length == 0 || !routine_bounds(routine, start, bank_end)) {
    return 0;
  }
  const size_t limit = std::min(rom_length, bank_end);  // the pattern's last byte stays below this
  size_t found = 0;
  uint32_t matches = 0;
  for (size_t i = 0; i < positions; ++i) {
    const size_t at = start + i;
    // The first test must come before the subtraction, which would wrap once `at` has passed the
    // limit.
    if (at >= limit || pattern_length > limit - at) {
      break;
    }
    if (std::memcmp(rom + at, pattern, pattern_length) == 0) {
      found = i;
      // A second match makes the place ambiguous, and a hook at the wrong one would change
      // unrelated code, so the search gives up.
      if (++matches > 1) {
        return 0;
      }
    }
  }
  // The result is a guest address, not a ROM offset: a routine at 0x4100 with its match at offset
  // 5 gives 0x4105.
  return matches == 1 ? static_cast<uint16_t>(kestrin_guest_address_of(routine) + found) : 0;
}

// ---- Cheat lists

const char *kestrin_cheat_name(uint32_t index) {
  return index < kestrin_cheat_count ? cheat_names[index].data() : nullptr;
}

// Reads a comma-separated list in which only items starting with the prefix count. With prefix
// "cheat-", the text "cheat-ammo,rupees" gives ammo alone and skips "rupees". An item with the
// prefix but no known name makes the result -1, yet the remaining items are still read and the
// mask receives those that were recognised. With no prefix every item must be a cheat name, so an
// empty item between two commas is refused.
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
      // On the last item `comma` is npos and substr takes all that is left.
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
    // The comma is written only once something precedes it. A mask of 5 without a prefix gives
    // "no-damage,rupees", 16 characters, which needs 17 bytes with the ending null.
    const int written =
        std::snprintf(buffer + used, size - used, "%s%s%s", used ? "," : "", lead, cheat_names[i].data());
    // snprintf returns the length it wanted, without the null, so a result equal to the room left
    // was cut as well.
    if (written < 0 || static_cast<size_t>(written) >= size - used) {
      break;  // cut: the buffer holds what fitted
    }
    used += static_cast<size_t>(written);
  }
  return buffer;
}

// Returns the address to hook within the cheat's routine, or 0. The search covers the whole
// surrounding pattern, not just the hooked instruction, because the hook handlers depend on what
// the earlier instructions leave in the registers.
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
      // The five instructions before the OR take 1 + 2 + 1 + 2 bytes, which puts it 6 bytes into
      // the match.
      return match ? static_cast<uint16_t>(match + 6) : 0;
    }
    case kestrin_cheat_ammo: {
      // LD A,(HL); SUB 1; DAA; LD (HL),A; OR H; RET: the hook sits at the store of the lowered count.
      static constexpr uint8_t pattern[] = {0x7E, 0xD6, 0x01, 0x27, 0x77, 0xB4, 0xC9};
      const uint16_t match = kestrin_guest_find_in_routine(rom, rom_length, t.ammo_routine, pattern, sizeof pattern);
      // Skips LD A,(HL), SUB 1 and DAA, 1 + 2 + 1 bytes.
      return match ? static_cast<uint16_t>(match + 4) : 0;
    }
    case kestrin_cheat_rupees: {
      // A CALL names no bank, so its operand identifies the subtract routine for certain only when
      // that lies in bank 0.
      if (!kestrin_guest_present(t.rupees) || !in_bank0(t.subtract_routine)) {
        return 0;
      }
      // LD HL,rupees; CALL subtract: the hook sits at the CALL, A holding the rupee value id.
      const uint16_t count = kestrin_guest_address_of(t.rupees);
      const uint16_t subtract = kestrin_guest_address_of(t.subtract_routine);
      const uint8_t pattern[] = {0x21, static_cast<uint8_t>(count),    static_cast<uint8_t>(count >> 8),
                                 0xCD, static_cast<uint8_t>(subtract), static_cast<uint8_t>(subtract >> 8)};
      const uint16_t match = kestrin_guest_find_in_routine(rom, rom_length, t.pay_routine, pattern, sizeof pattern);
      // Skips the 3 bytes of LD HL.
      return match ? static_cast<uint16_t>(match + 3) : 0;
    }
    default:
      return 0;
  }
}

// ---- Calls

uint16_t kestrin_guest_find_call_site(const kestrin_guest_table_set *tables, std::span<const uint8_t> rom) {
  // Finds the CALL to the hook routine inside the call site and returns the address after it, the
  // word which that CALL pushes. Both routines must be in bank 0, so that this word means the same
  // place whatever bank is mapped.
  if (!tables || !in_bank0(tables->call_site_routine) || !in_bank0(tables->call_hook_routine)) {
    return 0;
  }
  const uint32_t site = kestrin_guest_address_of(tables->call_site_routine);
  // The full span must fit in bank 0 and in the ROM: a site at 0x3F80 just fits, one at 0x3F81
  // doesn't.
  if (site + call_site_span > 0x4000 || site + call_site_span > rom.size()) {
    return 0;
  }
  const uint16_t hook = kestrin_guest_address_of(tables->call_hook_routine);
  const uint8_t call[] = {0xCD, static_cast<uint8_t>(hook), static_cast<uint8_t>(hook >> 8)};
  const uint16_t match = kestrin_guest_find_in_routine_within(rom.data(), rom.size(), tables->call_site_routine, call,
                                                              sizeof call, call_site_positions);
  return match ? static_cast<uint16_t>(match + sizeof call) : 0;
}

// Prepares the guest for calls and may be repeated: once armed it returns 0 without adding another
// hook. All checks on the ROM come before the feature slot is taken, so a ROM that doesn't suit
// leaves the guest untouched.
int kestrin_guest_arm_calls(kestrin_guest *guest) {
  if (!guest || !kestrin_compat_item_hotkeys(kestrin_guest_profile(guest))) {
    return -1;
  }
  if (const call_state *c = calls_of(guest); c && c->armed) {
    return 0;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  for (uint32_t routine : {t.give_treasure_routine, t.lose_treasure_routine, t.pay_routine, t.play_sound_routine,
                           t.set_flag_routine, t.unset_flag_routine}) {
    // The step puts only a 16-bit address on the stack and switches no bank, so every callable
    // routine has to be in bank 0.
    if (!in_bank0(routine)) {
      return -1;
    }
  }
  const uint16_t return_address = kestrin_guest_find_call_site(&t, kestrin_guest_rom(guest));
  if (return_address == 0) {
    return -1;
  }
  call_state *c = take_calls(guest);
  // The address may remain from an earlier attempt that failed at the hook; a new search has to
  // agree with it.
  if (!c || (c->return_address != 0 && c->return_address != return_address)) {
    return -1;
  }
  c->return_address = return_address;
  if (kestrin_guest_add_hook(guest, t.call_hook_routine, kestrin_guest_event_call_point, 0) != 0) {
    return -1;
  }
  c->armed = true;
  return 0;
}

int kestrin_guest_queue_call(kestrin_guest *guest, const kestrin_guest_call *call, uint32_t *sequence) {
  call_state *c = calls_of(guest);
  if (!c || !call || !c->armed || c->pending == kestrin_guest_max_calls ||
      !kestrin_guest_call_allowed(kestrin_guest_tables(guest), kestrin_guest_rom(guest), call)) {
    return -1;
  }
  // The number of calls accepted before this one. With 3 done and 2 pending it is 5, and the call
  // has started once kestrin_guest_calls_done exceeds 5, provided no reset drops the queue.
  if (sequence) {
    *sequence = c->pending + c->done;
  }
  c->queue[c->pending++] = *call;
  return 0;
}

uint32_t kestrin_guest_calls_pending(const kestrin_guest *guest) {
  const call_state *c = calls_of(guest);
  return c ? c->pending : 0;
}

uint32_t kestrin_guest_calls_done(const kestrin_guest *guest) {
  const call_state *c = calls_of(guest);
  return c ? c->done : 0;
}

// A call may run when the inventory state raises no refusal. A sound with in_menu set may also run
// in the inventory menu, if the open menu is the only obstacle.
int kestrin_guest_call_may_run(const kestrin_inventory_state *snapshot, const kestrin_guest_call *call) {
  if (!snapshot || !call) {
    return 0;
  }
  if (kestrin_guest_inventory_refusal(snapshot) == 0) {
    return 1;
  }
  // Asks the same question on a copy with the menu closed; any refusal that remains has another
  // cause and still blocks the sound.
  kestrin_inventory_state menu_closed = *snapshot;
  menu_closed.menu = 0;
  return call->type == kestrin_call_play_sound && call->in_menu && snapshot->menu != 0 &&
         snapshot->menu == snapshot->inventory_menu && kestrin_guest_inventory_refusal(&menu_closed) == 0;
}

// Picks the moment for a queued call but doesn't start it: the hook routine has only just been
// entered and must finish first. Only one call waits at a time, and the hook routine must have
// been entered from the known call site.
void kestrin_guest_call_point(kestrin_guest *guest, uint16_t sp) {
  call_state *c = calls_of(guest);
  if (!c || !c->armed || c->pending == 0 || c->waiting != 0 || stack_word(guest, sp) != c->return_address) {
    return;
  }
  kestrin_inventory_state snapshot;
  kestrin_guest_inventory_state(guest, &snapshot);
  // A refused call keeps its place at the head of the queue and is tried again at the next call
  // point, holding back those behind it.
  if (!kestrin_guest_call_may_run(&snapshot, &c->queue[0])) {
    return;
  }
  c->waiting = sp;
  kestrin_guest_set_feature_busy(guest, kestrin_guest_slot_calls, 1);
}

// Sees each instruction before it runs and waits for the hook routine's own return, known by the
// stack pointer being back at the noted address and the return being taken. Returns of nested
// calls happen at lower addresses and are passed over.
void kestrin_guest_call_step(kestrin_guest *guest, uint16_t sp, uint8_t opcode) {
  call_state *c = calls_of(guest);
  if (!c || c->waiting == 0) {
    return;
  }
  // The stack grows downwards, so a higher pointer means the return address has already been
  // popped or discarded.
  if (c->waiting < sp) {
    stop_waiting(guest, *c);  // the stack went past the call point without the return
    return;
  }
  kestrin_core_register_set r = registers_of(guest);
  if (sp != c->waiting || !return_taken(opcode, static_cast<uint8_t>(r.af))) {
    return;
  }
  // Ends the wait before the checks, so that a failed one can't leave the guest busy.
  stop_waiting(guest, *c);
  uint8_t *wram = kestrin_guest_wram_writable(guest, 0);
  // The two bytes below sp are written, so they must lie in work RAM at 0xC000-0xCFFF: sp 0xC002
  // writes from 0xC000, and sp 0xD000 writes up to 0xCFFF.
  if (c->pending == 0 || stack_word(guest, sp) != c->return_address || sp < 0xC002 || sp > 0xD000 || !wram) {
    return;  // the call stays pending for the next call point
  }
  const kestrin_guest_call call = c->queue[0];
  const uint16_t routine = kestrin_guest_address_of(routine_of(*kestrin_guest_tables(guest), call.type));
  // The return pops the routine's address; the routine's own return pops the call site's.
  wram[sp - 2 - 0xC000] = static_cast<uint8_t>(routine);
  wram[sp - 1 - 0xC000] = static_cast<uint8_t>(routine >> 8);
  // With sp 0xC0F0 and routine 0x1234, 0x34 goes to 0xC0EE and 0x12 to 0xC0EF. The pending return
  // pops 0x1234 and leaves sp at 0xC0F0, where the untouched call site address awaits the
  // routine's own return.
  r.sp = static_cast<uint16_t>(sp - 2);
  // The flags must survive, as a conditional return has yet to test them.
  set_a(r, call.id);
  // The value goes in C; B is kept.
  r.bc = static_cast<uint16_t>((r.bc & 0xFF00) | call.value);
  kestrin_core_set_registers(kestrin_guest_core(guest), &r);
  // Moves the rest up one place, keeping their order. The check above has ensured at least one
  // entry.
  std::copy(c->queue.begin() + 1, c->queue.begin() + c->pending, c->queue.begin());
  --c->pending;
  ++c->done;
}

// ---- Cheats in the running game

int kestrin_guest_set_cheats(kestrin_guest *guest, uint32_t mask) {
  // Switches on exactly the cheats in the mask, or changes nothing in the active mask and returns
  // -1.
  if (!guest || mask > kestrin_cheats_all) {
    return -1;
  }
  // Switching everything off leaves the hooks in place; kestrin_guest_cheat_point ignores them
  // while their bits are clear.
  if (mask == 0) {
    if (cheat_state *c = cheats_of(guest)) {
      c->mask = 0;
    }
    return 0;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  const std::span<const uint8_t> rom = kestrin_guest_rom(guest);
  // The rupee cheat replaces the id with 0, which is free only if entry 0 of this ROM's table is
  // really 0.
  if (!kestrin_compat_cheats(kestrin_guest_profile(guest)) ||
      ((mask & kestrin_cheat_rupees) && kestrin_guest_rupee_amount(&t, rom, 0) != 0)) {
    return -1;
  }
  cheat_state *c = take_cheats(guest);
  if (!c) {
    return -1;
  }
  // The search runs once per guest; a failed one isn't recorded, so a later request looks again.
  if ((mask & kestrin_cheat_ammo) && !c->exception_known) {
    if (!find_ammo_exception(t, rom, *c)) {
      return -1;
    }
    c->exception_known = true;
  }
  for (uint32_t i = 0; i < kestrin_cheat_count; ++i) {
    const uint32_t bit = 1u << i;
    if (!(mask & bit) || (c->installed & bit)) {
      continue;
    }
    const uint16_t point = kestrin_guest_find_cheat_point(&t, rom.data(), rom.size(), bit);
    const uint32_t at = kestrin_guest_address(point, kestrin_guest_bank_of(cheat_routine(t, i)));
    // Relies on the three cheat events being numbered consecutively in cheat order.
    if (point == 0 || kestrin_guest_add_hook(guest, at, kestrin_guest_event_no_damage + i, 0) != 0) {
      return -1;
    }
    // Recorded hook by hook, so if a later one fails, a retry doesn't add the earlier ones twice.
    c->installed |= bit;
  }
  // Set only once every hook is in place, so a failure above leaves the earlier selection active.
  c->mask = mask;
  return 0;
}

uint32_t kestrin_guest_cheats(const kestrin_guest *guest) {
  const cheat_state *c = cheats_of(guest);
  return c ? c->mask : 0;
}

void kestrin_guest_cheat_counts(const kestrin_guest *guest, kestrin_cheat_counts *counts) {
  if (!counts) {
    return;
  }
  // A guest whose cheats were never taken up reports zero counts.
  const cheat_state *c = cheats_of(guest);
  *counts = c ? c->counts : kestrin_cheat_counts{};
}

void kestrin_guest_cheat_point(kestrin_guest *guest, uint32_t event) {
  cheat_state *c = cheats_of(guest);
  // The range test must come before the shift, which needs a bit number from 0 to 2.
  if (!c || event < kestrin_guest_event_no_damage || event > kestrin_guest_event_rupees) {
    return;
  }
  const uint32_t bit = 1u << (event - kestrin_guest_event_no_damage);
  if (!(c->mask & bit)) {
    return;
  }
  switch (bit) {
    case kestrin_cheat_no_damage:
      no_damage(guest, *c);
      break;
    case kestrin_cheat_ammo:
      ammo(guest, *c);
      break;
    default:
      rupees(guest, *c);
      break;
  }
}
