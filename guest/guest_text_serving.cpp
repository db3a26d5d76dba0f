// Language serving and instant text: the text aids in the guest's language slot (guest/guest_text_box.h).
#include "guest/guest_text_box.h"

#include <cstring>
#include <span>

#include "core/core.h"
#include "game/bytes.h"
#include "guest/guest_call.h"
#include "guest/guest_text_kit.h"

namespace {

using kestrin::game::le16;
using namespace kestrin::guest_text;

// The array has no terminating zero, so sizeof is exactly 16 and the header check compares exactly
// these bytes. The version byte follows directly at offset 16.
constexpr char language_magic[16] = {'K', 'E', 'S', 'T', 'R', 'I', 'N', ' ', 'L', 'A', 'N', 'G', 'U', 'A', 'G', 'E'};
constexpr size_t language_version_at = 16;
constexpr size_t language_groups_at = 17;
constexpr size_t language_code_at = 18;
constexpr size_t language_code_size = 8;
constexpr uint32_t first_text_group = 4;  // groups 0..3 are the game's dictionaries
constexpr uint32_t entry_size = 3;
constexpr size_t skip_loop_positions = 96;

// Replaces the high byte of AF and keeps the low byte, the flags, because the game's code
// continues from the hook with them.
void set_register_a(kestrin_core_register_set &r, uint8_t a) { r.af = static_cast<uint16_t>(a << 8 | (r.af & 0xFF)); }

// Whether a guest address names a byte of WRAM bank 7.
bool in_wram7(uint32_t guest_address) {
  const uint16_t address = kestrin_guest_address_of(guest_address);
  return kestrin_guest_present(guest_address) && kestrin_guest_bank_of(guest_address) == 7 && address >= 0xD000 &&
         address < 0xE000;
}

// The guest address `offset` bytes after `base`, in its bank.
uint32_t at_offset(uint32_t base, uint32_t offset) {
  // The sum is cut to 16 bits and the bank is carried over unchanged, so an offset past the end of
  // a bank does not move on to the next one.
  return kestrin_guest_address(static_cast<uint16_t>(kestrin_guest_address_of(base) + offset),
                               kestrin_guest_bank_of(base));
}

// The bank's bytes when the image holds all of it; empty otherwise (bank 0 has no language).
std::span<const uint8_t> whole_bank(std::span<const uint8_t> rom, uint32_t bank) {
  // The product is taken in 64 bits: bank 0x40000 times 0x4000 would be 0 in 32 bits and would
  // pass the size test with the wrong bytes.
  const uint64_t start = uint64_t{bank} * bank_size;
  if (bank == 0 || start + bank_size > rom.size()) {
    return {};
  }
  return rom.subspan(static_cast<size_t>(start), bank_size);
}

// ---- The language slot: language serving and instant text

struct language_state {
  // Both text aids share this state but arm separately: `armed` guards language serving,
  // `instant_armed` and `instant_on` guard instant text. Either can be live while the other is
  // not, so test the flag that belongs to the aid at hand.
  bool armed;
  uint32_t bank;
  char code[language_code_size];
  uint32_t served, kept, missed, laid_out;
  bool instant_on, instant_armed;
  uint32_t presses, waits;
};

language_state *language_of(const kestrin_guest *g) {
  return static_cast<language_state *>(kestrin_guest_feature_state(g, kestrin_guest_slot_language));
}

// Every event except the text lookup goes on to the skip point with its type; that function does
// nothing for a type it does not know.
int language_event(void *, kestrin_guest *g, const kestrin_guest_site *site) {
  if (site->type == kestrin_guest_event_text_looked_up) {
    kestrin_guest_serve_text(g);
  } else {
    kestrin_guest_text_skip_point(g, site->type);
  }
  return 1;
}

language_state *take_language(kestrin_guest *g) {
  return kestrin_guest_take_feature<language_state>(
      g, kestrin_guest_slot_language, {language_event, nullptr, nullptr, nullptr, nullptr, nullptr},
      {kestrin_guest_event_text_looked_up, kestrin_guest_event_text_skip_test, kestrin_guest_event_text_skip_loop});
}

}  // namespace

// ---- Language serving

int kestrin_guest_language_header(std::span<const uint8_t> rom, uint32_t bank, char *code) {
  // The code is cleared before any check, so a failing header leaves an empty string. The copy
  // further down takes 7 of the 8 bytes, which keeps the last one zero as terminator even when the
  // header fills the whole field.
  if (code) {
    std::memset(code, 0, language_code_size);
  }
  const std::span<const uint8_t> bytes = whole_bank(rom, bank);
  if (bytes.empty() || std::memcmp(bytes.data(), language_magic, sizeof language_magic) != 0) {
    return 0;
  }
  // A known magic with another version gives -1, while no header at all gives 0. Arming hands both
  // results on, so its caller can tell an unusable language from an absent one.
  if (bytes[language_version_at] != kestrin_language_version) {
    return -1;
  }
  if (code) {
    std::memcpy(code, bytes.data() + language_code_at, language_code_size - 1);
  }
  return 1;
}

// Walks from the header to the group's 4-byte record (offset of the entries, count) and from there
// to a 3-byte entry (bank, 16-bit value). The verdict starts as missed, so each early return for a
// bad table reports a miss without further work.
kestrin_language_text kestrin_guest_language_lookup(std::span<const uint8_t> rom, uint32_t bank, uint32_t group,
                                                    uint32_t index) {
  kestrin_language_text text{kestrin_language_missed, 0, 0, 0};
  if (group < first_text_group) {
    text.verdict = kestrin_language_unchanged;
    return text;
  }
  const std::span<const uint8_t> bytes = whole_bank(rom, bank);
  if (bytes.empty() || group >= bytes[language_groups_at]) {
    return text;
  }
  const uint8_t *record = bytes.data() + kestrin_language_header_size + 4 * group;  // inside: group < 256
  const uint32_t entries = le16(record);
  const uint32_t count = le16(record + 2);
  // Offset and count are 16-bit values, so the sum stays far below the 32-bit limit. A table may
  // end exactly at the bank's end: entries at 0x3FFA with a count of 2 give 0x4000 and pass, a
  // count of 3 does not.
  if (index >= count || entries + entry_size * count > bank_size) {
    return text;
  }
  const uint8_t *entry = bytes.data() + entries + entry_size * index;
  const uint8_t text_bank = entry[0];
  const uint16_t value = le16(entry + 1);
  // Bank 0 cannot hold served text, so it marks a special entry: value 1 means the game's text is
  // kept on purpose, another value counts as a miss.
  if (text_bank == 0) {
    text.verdict = value == 1 ? kestrin_language_kept : kestrin_language_missed;
    return text;
  }
  // Bit 15 is the laid-out flag and the low 15 bits are the address. Bytes 30 34 C1 give bank 0x30
  // and value 0xC134, so address 0x4134 with laid_out 1. An address below 0x4000 leaves the text
  // unchanged, and a bank beyond the image stays a miss.
  const uint16_t address = value & 0x7FFF;
  if (address < bank_size) {
    text.verdict = kestrin_language_unchanged;
  } else if (text_bank < rom.size() / bank_size) {
    text = {kestrin_language_served, text_bank, address, static_cast<uint8_t>(value >> 15)};
  }
  return text;
}

// Arming reads and checks everything before it takes the slot, and sets `armed` last. When a later
// step fails, the state may exist but `armed` is still false, and serving returns at once. A
// second call after success returns 0 without adding another hook.
int kestrin_guest_arm_language(kestrin_guest *guest) {
  if (!guest) {
    return -1;
  }
  if (const language_state *l = language_of(guest); l && l->armed) {
    return 0;
  }
  const uint32_t bank = kestrin_compat_language_bank(kestrin_guest_profile(guest));
  char code[language_code_size];
  const int header = kestrin_guest_language_header(kestrin_guest_rom(guest), bank, code);
  if (header <= 0) {
    return header;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  if (!kestrin_guest_present(t.text_lookup_routine) || !in_wram7(t.text_bank)) {
    return -1;
  }
  language_state *l = take_language(guest);
  if (!l || kestrin_guest_add_hook(guest, t.text_lookup_routine, 0, kestrin_guest_event_text_looked_up) != 0) {
    return -1;
  }
  l->armed = true;
  l->bank = bank;
  std::memcpy(l->code, code, sizeof code);
  return 0;
}

const char *kestrin_guest_language(const kestrin_guest *guest) {
  const language_state *l = language_of(guest);
  return l && l->armed ? l->code : "";
}

void kestrin_guest_language_counts(const kestrin_guest *guest, uint32_t *served, uint32_t *kept, uint32_t *missed) {
  const language_state *l = language_of(guest);
  if (served) {
    *served = l ? l->served : 0;
  }
  if (kept) {
    *kept = l ? l->kept : 0;
  }
  if (missed) {
    *missed = l ? l->missed : 0;
  }
}

uint32_t kestrin_guest_language_laid_out(const kestrin_guest *guest) {
  const language_state *l = language_of(guest);
  return l ? l->laid_out : 0;
}

// Runs at the hook in the game's lookup routine: takes the group and index the game asked for,
// looks them up in the language bank and, for a served text, replaces the game's result, which is
// the bank variable, HL and A.
void kestrin_guest_serve_text(kestrin_guest *guest) {
  language_state *l = language_of(guest);
  if (!l || !l->armed) {
    return;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  const kestrin_language_text text =
      kestrin_guest_language_lookup(kestrin_guest_rom(guest), l->bank, kestrin_guest_read8(guest, t.text_group),
                                    kestrin_guest_read8(guest, t.text_index));
  switch (text.verdict) {
    case kestrin_language_kept:
      ++l->kept;
      return;
    case kestrin_language_missed:
      ++l->missed;
      return;
    case kestrin_language_served:
      break;
    default:
      return;
  }
  uint8_t *text_bank = kestrin_guest_ptr(guest, t.text_bank, 1);
  // Tested before the first write, so the bank variable and the registers change together or not
  // at all; a new bank with the old address would send the game to unrelated bytes.
  if (!text_bank || !kestrin_guest_wram_writable(guest, 7)) {
    return;
  }
  *text_bank = text.bank;
  kestrin_core_register_set r = registers_of(guest);
  r.hl = text.address;
  set_register_a(r, text.bank);
  kestrin_core_set_registers(kestrin_guest_core(guest), &r);
  ++l->served;
  l->laid_out += text.laid_out;
}

// ---- Instant text

int kestrin_guest_text_skip_press(uint8_t a) { return (a & 3) == 0; }

// With a voice, bit 0 is cleared, so A = 3 becomes 2; without one, A comes back as it was, which
// the caller reads as nothing to do.
uint8_t kestrin_guest_text_skip_flags(uint8_t a, uint8_t voice) {
  return voice != 0 ? static_cast<uint8_t>(a & ~1u) : a;
}

uint16_t kestrin_guest_find_text_skip_test(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t length) {
  if (!tables || !kestrin_guest_present(tables->text_joypad)) {
    return 0;
  }
  const uint16_t joypad = kestrin_guest_address_of(tables->text_joypad);
  // LD A,(joypad); AND 3, with the address low byte first. The hook point is 3 bytes in, on the
  // AND: A is loaded by then and can still be changed before the test.
  const uint8_t pattern[] = {0xFA, static_cast<uint8_t>(joypad), static_cast<uint8_t>(joypad >> 8), 0xE6, 0x03};
  return point_in(rom, length, tables->text_wait_routine, pattern, skip_test_positions, 3);
}

uint16_t kestrin_guest_find_text_skip_loop(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t length) {
  if (!tables || !kestrin_guest_present(tables->text_loop_variable)) {
    return 0;
  }
  const uint8_t low = static_cast<uint8_t>(kestrin_guest_address_of(tables->text_loop_variable));
  // LD E,low; LD A,(DE); BIT 0,A. The pattern holds just the low byte of the address because D is
  // not set here. The hook point at offset 3 is the BIT, after A has been loaded.
  const uint8_t pattern[] = {0x1E, low, 0x1A, 0xCB, 0x47};
  return point_in(rom, length, tables->text_loop_routine, pattern, skip_loop_positions, 3);
}

int kestrin_guest_set_text_instant(kestrin_guest *guest, int on) {
  if (!guest) {
    return -1;
  }
  language_state *present = language_of(guest);
  // Switching off, or on again once armed, changes the switch alone, so the hooks are not added
  // twice. Switching off without any state is already done and succeeds.
  if (!on || (present && present->instant_armed)) {
    if (present) {
      present->instant_on = on != 0;
    }
    return 0;
  }
  const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
  if (!kestrin_compat_text_instant(kestrin_guest_profile(guest)) || !kestrin_guest_present(t.text_wait_routine) ||
      !kestrin_guest_present(t.text_loop_routine) || !kestrin_guest_present(t.text_positions) ||
      !kestrin_guest_present(t.text_reveal_position)) {
    return -1;
  }
  const std::span<const uint8_t> rom = kestrin_guest_rom(guest);
  // Both points are looked up before a hook is added, so a routine that lacks one of them gets no
  // hook. If adding a hook fails, `instant_armed` stays false and the skip point does nothing.
  const uint16_t test = kestrin_guest_find_text_skip_test(&t, rom.data(), rom.size());
  const uint16_t loop = kestrin_guest_find_text_skip_loop(&t, rom.data(), rom.size());
  language_state *l = take_language(guest);
  if (!l || test == 0 || loop == 0 ||
      kestrin_guest_add_hook(guest, kestrin_guest_address(test, kestrin_guest_bank_of(t.text_wait_routine)),
                             kestrin_guest_event_text_skip_test, 0) != 0 ||
      kestrin_guest_add_hook(guest, kestrin_guest_address(loop, kestrin_guest_bank_of(t.text_loop_routine)),
                             kestrin_guest_event_text_skip_loop, 0) != 0) {
    return -1;
  }
  l->instant_armed = true;
  l->instant_on = true;
  return 0;
}

int kestrin_guest_text_instant(const kestrin_guest *guest) {
  const language_state *l = language_of(guest);
  return l && l->instant_on;
}

int kestrin_guest_text_instant_armed(const kestrin_guest *guest) {
  const language_state *l = language_of(guest);
  return l && l->instant_armed;
}

void kestrin_guest_text_instant_counts(const kestrin_guest *guest, uint32_t *presses, uint32_t *waits) {
  const language_state *l = language_of(guest);
  if (presses) {
    *presses = l ? l->presses : 0;
  }
  if (waits) {
    *waits = l ? l->waits : 0;
  }
}

void kestrin_guest_text_skip_point(kestrin_guest *guest, uint32_t event) {
  language_state *l = language_of(guest);
  if (!l || !l->instant_armed || !l->instant_on) {
    return;
  }
  kestrin_core_register_set r = registers_of(guest);
  const uint8_t a = register_a(r);
  if (event == kestrin_guest_event_text_skip_test) {
    // When neither of the two tested bits is set, bit 0 is set, so the game's AND 3 sees a press:
    // A = 0x40 becomes 0x41. A real press is left alone and not counted.
    if (!kestrin_guest_text_skip_press(a)) {
      return;
    }
    set_register_a(r, static_cast<uint8_t>(a | 1));
    ++l->presses;
  } else if (event == kestrin_guest_event_text_skip_loop) {
    if (!(a & 1)) {
      return;
    }
    const kestrin_guest_table_set &t = *kestrin_guest_tables(guest);
    const uint8_t position = kestrin_guest_read8(guest, t.text_reveal_position);
    // The voice belongs to the position before the reveal position, taken within 16: position 5
    // reads offset 64 + 4, and position 0 wraps to 15, the array's last byte.
    const uint8_t voice = kestrin_guest_read8(guest, at_offset(t.text_positions, voice_array + ((position - 1u) & 15)));
    if (kestrin_guest_text_skip_flags(a, voice) == a) {
      return;
    }
    set_register_a(r, kestrin_guest_text_skip_flags(a, voice));
    ++l->waits;
  } else {
    return;
  }
  kestrin_core_set_registers(kestrin_guest_core(guest), &r);
}
