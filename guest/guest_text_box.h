// The text aids on the game's own text routines.
//
// Language serving: a composed language bank in the ROM image ("KESTRIN LANGUAGE", version 2, at the start of
// the profile's language bank) holds, per text group from 4 on, one 3-byte entry per text: a bank byte and a
// word (bits 0-14 the text's address in that bank, bit 15 set when the language laid the text out itself).
// When the game's text lookup routine returns, the guest points A, HL and the game's text bank at the entry's
// text. An entry of bank 0 and value 1 leaves the game's own text; any other unusable entry is a miss.
//
// Instant text: while on, the game's wait for the player reads A as pressed, and its reveal loop does not stop
// after a voiced position.
//
// Both live in the guest's language slot (events 41, 54, 55). Guest addresses are those of guest/profile.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "guest/guest.h"

// Event types of the text aids.
enum : uint32_t {
  kestrin_guest_event_text_looked_up = 41,  // return of the text lookup routine
  kestrin_guest_event_text_skip_test = 54,  // the wait routine tests the new keys
  kestrin_guest_event_text_skip_loop = 55,  // the reveal loop tests its byte's bit 0
};

// ---- Language serving

inline constexpr size_t kestrin_language_header_size = 32;
inline constexpr uint32_t kestrin_language_version = 2;

// What the language bank says of one text.
enum : uint32_t {
  kestrin_language_unchanged = 0,  // group below 4, or an entry whose address lies below 0x4000
  kestrin_language_served = 1,
  kestrin_language_kept = 2,  // bank 0 and value 1: the game's own text
  kestrin_language_missed = 3,
};

struct kestrin_language_text {
  uint32_t verdict;  // one of the four above
  uint8_t bank;      // served: the text's bank and address, and whether the language laid it out
  uint16_t address;
  uint8_t laid_out;
};

// Whether the image holds a composed language in `bank`: 1 with its code (8 bytes, the eighth 0) when the magic
// and version 2 are there, 0 without a language (bank 0, an image too short to hold the bank, no magic), -1
// for another version. `code` may be none.
int kestrin_guest_language_header(std::span<const uint8_t> rom, uint32_t bank, char *code);
// Looks text (group, index) up in the language bank of the image: groups below 4 are unchanged; a group not
// below the bank's count, an index not below its group's, a group whose entries pass the bank's end, or an
// entry naming a bank the image does not hold is missed. Never reads outside the image.
kestrin_language_text kestrin_guest_language_lookup(std::span<const uint8_t> rom, uint32_t bank, uint32_t group,
                                                    uint32_t index);

// 0 when there is no composed language, and when armed; -1 when the bank's version is not 2, the lookup
// routine is absent, the text bank variable is not in WRAM bank 7, or the hook (event 41) is refused.
int kestrin_guest_arm_language(kestrin_guest *guest);
// The language code once armed, else "".
const char *kestrin_guest_language(const kestrin_guest *guest);
// Texts served, kept as the game has them and missed; outputs optional, 0 without a guest or language.
void kestrin_guest_language_counts(const kestrin_guest *guest, uint32_t *served, uint32_t *kept, uint32_t *missed);
// Served texts the language laid out itself.
uint32_t kestrin_guest_language_laid_out(const kestrin_guest *guest);
// The work at event 41.
void kestrin_guest_serve_text(kestrin_guest *guest);

// ---- Instant text

// Switching off, or on once armed, sets the flag (0). The first switch-on needs the profile's text_instant
// flag, the two text routines, the per-position bytes and the reveal position, finds both hook points and installs
// them (events 54, 55); -1 on any failure (instant text then stays unarmed). -1 without a guest.
int kestrin_guest_set_text_instant(kestrin_guest *guest, int on);
int kestrin_guest_text_instant(const kestrin_guest *guest);
int kestrin_guest_text_instant_armed(const kestrin_guest *guest);
// A presses added and waits let go; 0 without a guest.
void kestrin_guest_text_instant_counts(const kestrin_guest *guest, uint32_t *presses, uint32_t *waits);
// The work at events 54 and 55.
void kestrin_guest_text_skip_point(kestrin_guest *guest, uint32_t event);

// The two decisions: a press is added when A & 3 is 0; after a voiced position (voice byte not 0) the loop's
// bit 0 is cleared.
int kestrin_guest_text_skip_press(uint8_t a);
uint8_t kestrin_guest_text_skip_flags(uint8_t a, uint8_t voice);
// The hook points: LD A,(joypad); AND 3 in the first 64 positions of the wait routine (at the AND), and
// LD E,loop variable; LD A,(DE); BIT 0,A in the first 96 of the loop routine (at the BIT); 0 when not found
// exactly once.
uint16_t kestrin_guest_find_text_skip_test(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t length);
uint16_t kestrin_guest_find_text_skip_loop(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t length);
