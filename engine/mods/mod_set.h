// The mods of one game session, played together, and their storage file.
//
// Contract in short:
// - A set holds at most 8 mods in name order (bytewise), refuses two of one name and two that take over the
//   same NPC of the game, and has one identity: the mods' identities joined by ",".
// - Attached to the running game's guest it arms the game's calls, watches the game's file routine (event 40,
//   register C the operation: 0 new, 1 save, 2 load, 3 erase; the file is the game's active file) and listens
//   to the guest's events with one listener, which it takes out again when freed.
// - Each frame at most one conversation runs: while one does the other mods idle; otherwise every mod runs and
//   the keys the game gets are ANDed, a conversation starting giving the game none.
// - The storage file: the header "kestrin-mod-storage 1" and a line feed, then records of one line ("%s %s %d
//   %zu\n": kind "slot" or "live", the mod's name, the file, the length), the value's bytes (the storage codec's,
//   at most 16384) and a line feed. Slots of mods not loaded now (kept slots) are kept as they were read, one
//   per mod and file (the last record winning, an empty value keeping none), in the order first read and without
//   a cap (they are the player's data; in memory each costs its name, its value and 8 bytes), follow the game's
//   file operations and are written back after the loaded mods'.
// - Reading a storage refuses before changing anything for a bad header, a bad line or a live value that is not
//   one table; what fails after that (memory) answers -1 with the first message, the rest installed. A
//   savestate's part (live values) is held to what the writer makes of the same mods: records of loaded mods
//   only, each once, every slot value one storage table (the data of one of the game's files, which the disk
//   keeps) and a live record for every mod that runs; a part that is not is refused whole.
// - Main thread only; the listener runs inside the guest's frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/mods/mod.h"

struct kestrin_guest;

inline constexpr uint32_t kestrin_mod_set_limit = 8;
inline constexpr uint32_t kestrin_mod_file_event = 40;  // the guest event of the game's file routine
inline constexpr size_t kestrin_mod_set_identity_size = 1024;

// A storage slot of a mod that is not loaded now: where its name and then its value lie in the set's kept bytes
// (8 bytes a slot, so that a storage of very many small slots stays near the file's size in memory).
struct kestrin_mod_kept_slot {
  uint32_t at;           // the name's offset in kept_bytes, the value right after it
  uint16_t length;       // the value's, at most kestrin_mod_storage_limit
  uint8_t name_length;   // below kestrin_mod_name_size
  uint8_t file;          // 0..2
};

// A kept slot as read: its name (not terminated), file and value, the set's own bytes until the kept slots change.
struct kestrin_mod_kept_view {
  const char *name;
  size_t name_length;
  int32_t file;
  const uint8_t *bytes;
  size_t length;
};

struct kestrin_mod_set {
  kestrin_mod *mods[kestrin_mod_set_limit];  // owned, in name order
  uint64_t mod_count;
  char identity[kestrin_mod_set_identity_size];
  kestrin_guest *guest;         // the running game's once attached, else none
  int32_t listening;            // the set's listener is in the guest
  kestrin_mod_kept_slot *kept;  // owned, in the order read and added
  uint32_t kept_count;
  uint32_t kept_capacity;
  uint8_t *kept_bytes;          // owned: the kept slots' names and values, and room no slot uses any more
  size_t kept_bytes_used;
  size_t kept_bytes_capacity;
  size_t kept_bytes_dead;       // of the used, what no slot points at (given back when it is half)
  int32_t kept_current_file;  // the game's current file for kept slots; -1 until one is created or loaded
  uint32_t changes;           // kept slots dropped or added by file operations
};

// The set of the given mods, which become the set's either way (freed on refusal). None with the message:
// "at most 8 mods at once", "two mods are named %s", "mods %s and %s both talk as the NPC of %u/%02x (%s and %s)",
// "out of memory".
kestrin_mod_set *kestrin_mod_set_create(kestrin_mod *const *mods, uint32_t count, char *msg, size_t msg_size);
// Takes the listener out of the guest when attached (so a set is freed before its guest is detached); frees the
// mods and the kept slots. None is allowed.
void kestrin_mod_set_free(kestrin_mod_set *set);

uint32_t kestrin_mod_set_count(const kestrin_mod_set *set);
kestrin_mod *kestrin_mod_set_mod(const kestrin_mod_set *set, uint32_t index);  // none beyond the count
const char *kestrin_mod_set_identity(const kestrin_mod_set *set);              // "" for none
uint32_t kestrin_mod_set_house_count(const kestrin_mod_set *set);              // all mods' houses
kestrin_mod_kept_view kestrin_mod_set_kept(const kestrin_mod_set *set, uint32_t index);  // index below kept_count

// Builds the mods' houses into a new image of the ROM (engine/mods/mod_compose.h, the mods in name order): 0 with
// *out the new 2 MiB image (the caller frees it with free()) and *out_size, or with *out none when no mod declares
// a house; -1 with the message. The houses and their keepers take the interiors built.
int kestrin_mod_set_compose(kestrin_mod_set *set, const uint8_t *rom, size_t rom_size, uint8_t **out, size_t *out_size,
                            char *msg, size_t msg_size);

// Attaches the set to the running game. 0, or -1 with the message: "mods %s: the game's calls cannot be armed in
// this ROM (an original US ROM is needed)", "mods: the game's file operations cannot be watched (mod.storage)",
// "mods: the guest has no room for another listener"; a refusal leaves no listener of the set behind.
int kestrin_mod_set_attach(kestrin_mod_set *set, kestrin_guest *guest, char *msg, size_t msg_size);

// The mods' frames; answers the keys the game gets (the keys themselves without mods or set).
uint32_t kestrin_mod_set_frame(kestrin_mod_set *set, uint32_t frame, uint32_t keys);
// The picture with every mod's overlay laid over it in name order (see kestrin_mod_present).
const uint32_t *kestrin_mod_set_present(kestrin_mod_set *set, const uint32_t *picture, int width, int height);
int kestrin_mod_set_busy(const kestrin_mod_set *set);  // 1 while a mod runs a conversation
void kestrin_mod_set_reset(kestrin_mod_set *set);      // after a savestate load: each mod reset
// One mod's fingerprint; several: FNV-1a 64 over their fingerprints in name order, 8 bytes little-endian each.
uint64_t kestrin_mod_set_fingerprint(const kestrin_mod_set *set);
// "mod.identity=", each mod's summary lines, "mod.calls_run=" (the game routine calls run; 0 unattached).
void kestrin_mod_set_summary(const kestrin_mod_set *set, FILE *file);
// The set's change counter plus every mod's; it moves whenever the storage file would be written differently.
uint32_t kestrin_mod_set_storage_changes(const kestrin_mod_set *set);

// The storage: for each mod in name order its slots that hold bytes, then, with live values, its `mod.storage`
// as a "live" record with its current file (an empty value for a stopped mod, whose table is no longer read);
// without live values, every kept slot after all mods. A new buffer (the caller frees it) and its length, or none with
// "mod %s: %s" for a live value that cannot be written or "out of memory".
uint8_t *kestrin_mod_set_storage_save(kestrin_mod_set *set, int live, size_t *length, char *msg, size_t msg_size);
// The checks of kestrin_mod_set_storage_load, nothing changed: 0 when it would install the storage, else -1
// with its message.
int kestrin_mod_set_storage_check(const kestrin_mod_set *set, const uint8_t *bytes, size_t length, int live, char *msg,
                                  size_t msg_size);
// Installs a storage (live values: a savestate's mods part; without: the storage file, whose kept slots replace
// the set's). 0, or -1 with the message: "not a storage of mods (kestrin-mod-storage 1)", "a line of the
// storage is cut short", "the storage has a bad line: %s", "mod %s: %s" (a live value that is not one table);
// with live values also "the storage has a record of a mod not loaded: %s", "mod %s: the storage has two live
// values", "mod %s: the storage has two values of file %d", "mod %s: the storage of file %d cannot be read: %s",
// "mod %s: the storage has no live value" (all these before anything changed); "out of memory". Every loaded
// mod's change counter moves by one.
int kestrin_mod_set_storage_load(kestrin_mod_set *set, const uint8_t *bytes, size_t length, int live, char *msg,
                                 size_t msg_size);

// Where Link stands in front of a house's door, named by the house's name or "MOD/HOUSE": the overworld room
// and y, x in room pixels. 0, or -1 with "no mod loaded has a house named %s" or "two mods have a house named %s:
// name it MOD/%s".
int kestrin_mod_set_house_door(const kestrin_mod_set *set, const char *name, uint8_t *room, int32_t *y, int32_t *x,
                               char *msg, size_t msg_size);

// What the listener does when the game's file routine runs: the kept slots and then every mod follow operation
// 0..3 on file 0..2 (nothing for other values).
void mod_set_file_operation(kestrin_mod_set *set, uint32_t operation, uint32_t file);
