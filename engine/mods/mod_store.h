// A mod's storage: the value codec of its `mod.storage` table, its three slots (one per save file of the game)
// and the game's file operations that move bytes between the table and the slots.
//
// Contract in short:
// - Storage bytes are one table written as tokens: "i<decimal>;" integers, "d<16 hex digits>;" the bits of a
//   finite double, "s<length>:<bytes>" strings, "t"/"f" booleans, "{" key value ... "}" tables whose integer
//   keys come first (ascending, signed) and then string keys (ascending by bytes). An empty input reads as an
//   empty table. Limits: 16384 bytes written, tables 16 levels deep at most (the storage itself is level 0, a
//   table at level 16 is refused), 4096 keys a table (the writer). Metatables play no part.
// - The reader never reads beyond its input; a number takes at most 31 characters and "-" negates it (the 64
//   bits for "d"); a decimal outside the 64-bit range and a double that is not finite are bad numbers.
// - Codec operations run in the mod's own state in one protected call, under a frame's budget (the mod's budget
//   put back after); a refusal leaves the slots, the live table and the Lua stack as they were.
// - File operations stop the mod (mod_fault) on failure and keep its slots as they were.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_mod;

inline constexpr size_t kestrin_mod_storage_limit = 16384;  // bytes of one written storage
inline constexpr int kestrin_mod_storage_depth = 16;        // the first refused table level
inline constexpr int kestrin_mod_storage_keys = 4096;       // keys of one table

// The game's file operations, as register C gives them at its file routine.
enum : uint32_t {
  kestrin_mod_file_new = 0,
  kestrin_mod_file_save = 1,
  kestrin_mod_file_load = 2,
  kestrin_mod_file_erase = 3,
};

// 0 when the bytes are one storage table (read into a scratch table; `mod.storage` untouched), else -1 and the
// reader's message. Also -1 ("out of memory") for a mod without a state.
int mod_store_check(kestrin_mod *mod, const uint8_t *bytes, size_t length, char *msg, size_t msg_size);

// `mod.storage` written: a new buffer of kestrin_mod_storage_limit bytes (the caller frees it) and its length,
// or none with the writer's message ("out of memory" without a state or a buffer).
uint8_t *mod_store_encode_live(kestrin_mod *mod, size_t *length, char *msg, size_t msg_size);

// Replaces the contents of `mod.storage` in place (the table keeps its identity) by the decoded table. 0, or -1
// with the message and the table as it was.
int mod_store_decode_live(kestrin_mod *mod, const uint8_t *bytes, size_t length, char *msg, size_t msg_size);

// Copies the bytes into the file's slot (length 0 empties it) and recomputes the slots hash; counts no change.
// -1 with "no file %u" (file + 1) for a file above 2, "the storage of file %u is over %u bytes" or "out of memory",
// the slot as it was.
int mod_store_set_slot(kestrin_mod *mod, uint32_t file, const uint8_t *bytes, size_t length, char *msg,
                       size_t msg_size);

// Follows one of the game's file operations on file 0..2 (nothing for a file above 2, an operation above 3 or a
// mod without a state). A change of a slot adds one to the storage change counter and recomputes the slots hash.
void mod_store_file_operation(kestrin_mod *mod, uint32_t operation, uint32_t file);

// Frees the three slots and leaves them empty (the slots hash is not touched).
void mod_store_free(kestrin_mod *mod);

// FNV-1a 64 over the slots in order: each one's length as 4 bytes little-endian (its low 32 bits), then its bytes.
uint64_t mod_store_slots_hash(const kestrin_mod *mod);
