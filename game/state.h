// The savestate container: the magic "KESTRINST", format version 1 (32-bit little-endian), then ten fields,
// each a 32-bit little-endian length and that many bytes:
//   1 core version, 2 game, 3 ROM digest, 4 set of mods and gameplay options (texts without a zero),
//   5 core state, 6 host state (the view's block), 7 mods storage, 8 transition, 9 compact text, 10 text box.
// No field is longer than 64 MiB: the writer refuses a longer one and every reader treats such a length as a
// broken file. A file that ends cleanly after field 6 (or after any later field) is whole; its absent fields
// read as empty, and what follows the tenth is not read. A file cut inside a field or inside a field's length is
// damaged, not shorter: it loads nowhere ("the savestate is truncated") and no finder of a block answers for it.
//
// The container knows nothing of the blocks' contents. Loading compares fields 1 to 4 with the running core
// and game before the core is touched: every refusal but the core's own leaves the running game as it was.
// Operations that can fail for the user write one sentence into msg (when msg and msg_size are given).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/core.h"

inline constexpr uint64_t kestrin_state_field_limit = 67108864;  // 64 MiB

// What the writer puts in each field at most, for the cores built in and the session's blocks, each with room to spare
// over the largest its owner writes: a text (fields 1 to 4; the longest, the set of mods and options, is at most 1100
// bytes), the core's state (field 5; mGBA's 163858 bytes with the picture it shows and SameBoy's about 84 KiB, each with the
// cartridge RAM of at most 128 KiB beside: at most about 290 KiB), the mods' storage (field 7; at most 8 mods of three slots and a live
// value of 16 KiB each, about 520 KiB with their record lines) and each other block (fields 6 and 8 to 10; each at most
// 5 KiB). The writer refuses a field over its bound, so that whatever it writes the readers take.
inline constexpr uint64_t kestrin_state_text_limit = 4096;
inline constexpr uint64_t kestrin_state_core_limit = 1048576;
inline constexpr uint64_t kestrin_state_mods_limit = 1048576;
inline constexpr uint64_t kestrin_state_block_limit = 65536;
// The longest savestate the writer makes: the magic and version, then the ten fields at their bounds (about
// 2.3 MiB). A longer file is refused by its size before it is read.
inline constexpr uint64_t kestrin_state_file_limit = 13 + 10 * 4 + 4 * kestrin_state_text_limit +
                                                     kestrin_state_core_limit + kestrin_state_mods_limit +
                                                     4 * kestrin_state_block_limit;

// Why every reader of a savestate refuses a longer file, the limit named: "it is longer than a savestate can be
// (at most N bytes)". Built from the limit when compiled, so that the sentence follows the bound.
struct kestrin_state_sentence {
  char text[80];
};
constexpr kestrin_state_sentence kestrin_state_too_long_sentence() {
  kestrin_state_sentence out{};
  size_t n = 0;
  for (const char *c = "it is longer than a savestate can be (at most "; *c != '\0'; ++c) out.text[n++] = *c;
  char digits[20] = {};
  size_t count = 0;
  for (uint64_t value = kestrin_state_file_limit; value > 0; value /= 10)
    digits[count++] = static_cast<char>('0' + value % 10);
  while (count > 0) out.text[n++] = digits[--count];
  for (const char *c = " bytes)"; *c != '\0'; ++c) out.text[n++] = *c;
  return out;
}
inline constexpr kestrin_state_sentence kestrin_state_too_long = kestrin_state_too_long_sentence();

// The readers' sentence for a savestate that is not whole, which a load also gives for a damaged block it cannot
// do without.
inline constexpr const char *kestrin_state_damaged = "the savestate is truncated";
// The readers' sentence for a savestate whose core state the core refuses.
inline constexpr const char *kestrin_state_core_refused = "the core refused the guest state";

// What the session hands the writer and the reader; the caller owns everything it points to. Texts are
// zero-terminated (none reads as empty). A block of length 0 needs no pointer.
struct kestrin_state_parts {
  const char *game;
  const char *rom;
  const char *mods;  // the set of mods and gameplay options the savestate needs
  const uint8_t *host_state;
  uint64_t host_state_size;
  const uint8_t *mods_storage;
  uint64_t mods_storage_size;
  const uint8_t *transition;
  uint64_t transition_size;
  const uint8_t *compact_text;
  uint64_t compact_text_size;
  const uint8_t *text_box;
  uint64_t text_box_size;
};

// A new savestate of the core and the parts (malloc, freed by the caller) in *out and its size: 0, or -1 with
// a sentence and no buffer.
int kestrin_state_serialize(kestrin_core *core, const kestrin_state_parts *parts, uint8_t **out, size_t *size_out,
                            char *msg, size_t msg_size);

// Checks the savestate (whole) against the running core and the parts' three texts, loads its core state into the
// core and answers 0 with a copy of the host state (malloc, one zero byte after its bytes, freed by the
// caller; none when the field is empty) and its length; -1 with a sentence otherwise. Only the core's own
// refusal of the state can follow a change to the core.
int kestrin_state_deserialize(kestrin_core *core, const kestrin_state_parts *parts, const uint8_t *bytes, size_t size,
                              uint8_t **host_out, size_t *host_size_out, char *msg, size_t msg_size);

// The container's checks that need no core, for a load to run before anything changes: the header, every
// field whole (else "the savestate is truncated"), and the game and ROM (fields 2 and 3) equal to the parts'
// (else the difference sentence of kestrin_state_deserialize). 0 when they pass, else -1 with the sentence.
int kestrin_state_check(const uint8_t *bytes, size_t size, const kestrin_state_parts *parts, char *msg,
                        size_t msg_size);
// The savestate's core state (field 5) loaded by a core of `kind` made for the check on the ROM image, as a
// background core is made (rendering off, no audio), then destroyed: the running game is not touched. Loading
// is the check, not a look at the state's fields: a core may refuse a state only once its own loader read it.
// 1 when that core takes it, 0 when it refuses it (or the savestate is not whole), -1 when no core of that
// kind can be made here (not in this build, the image refused, memory).
int kestrin_state_core_loads(const uint8_t *bytes, size_t size, int32_t kind, const uint8_t *rom, size_t rom_size);
// The difference sentence of a saved text and the running one, compared up to a zero byte: 0 when they are
// equal, else -1 with "the savestate was made with another WHAT (SAVED, now RUNNING)", each "none" when empty.
int kestrin_state_text_differs(const char *what, const char *saved, const char *running, char *msg, size_t msg_size);

// Finders: pointers into the savestate, -1 when the savestate is not whole (its header broken, or cut inside a
// field). Fields 5 and 6: 0 with the field (none when empty).
int kestrin_state_core_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length);
int kestrin_state_host_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length);
// Fields 7 to 10: 0 with the field when it is present and not empty, else with none and length 0.
int kestrin_state_mods_storage(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length);
int kestrin_state_transition_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length);
int kestrin_state_compact_text_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length);
int kestrin_state_text_box_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length);

// Copying readers of the texts, each zero-terminated into its output, which holds a text of length below its
// capacity. Outputs start empty (capacity not 0). -1 when the header or a field up to the one read is broken,
// or a text does not fit; kestrin_state_game also when either capacity is 0.
int kestrin_state_core_version(const uint8_t *bytes, size_t size, char *out, size_t capacity);
int kestrin_state_game(const uint8_t *bytes, size_t size, char *game, size_t game_capacity, char *rom,
                       size_t rom_capacity);
int kestrin_state_mods(const uint8_t *bytes, size_t size, char *out, size_t capacity);
