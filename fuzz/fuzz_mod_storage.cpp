// Fuzz target: the mods' storage file read into a set of two loaded mods ("alpha" and "bravo"), with or without
// live values, then the game's file operations, then written and read back. A storage that reads is written;
// what is written reads again (the writer may refuse only a live value beyond its byte or key limits) and is
// written once more to the same bytes. The slots hashes stay those of the slots and the Lua stacks stay empty.
// Each input starts from empty slots, live tables and kept slots; a set with a stopped mod is made afresh.
//
// Input: byte 0: bit 0 with live values, bits 1-3 the number of file operations; that many bytes, each an
// operation (bits 0-1: new, save, load, erase) on a file (bits 2-3, 3 being none); the rest is the storage.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "engine/mods/mod.h"
#include "engine/mods/mod_set.h"
#include "engine/mods/mod_store.h"

namespace {

kestrin_mod *load_mod(const char *name) {
  static const char main[] = "mod.description('keeps things')\n";
  const kestrin_mod_source source{"main.lua", main, sizeof main - 1};
  char message[512];
  kestrin_mod *mod = kestrin_mod_load(name, &source, 1, 1, nullptr, 0, message, sizeof message);
  if (!mod) __builtin_trap();
  return mod;
}

kestrin_mod_set *make_set() {
  kestrin_mod *mods[2] = {load_mod("bravo"), load_mod("alpha")};
  char message[512];
  kestrin_mod_set *set = kestrin_mod_set_create(mods, 2, message, sizeof message);
  if (!set) __builtin_trap();
  return set;
}

bool writer_limit(const char *message) {
  return std::strstr(message, "mod.storage holds more than 16384 bytes once saved") ||
         std::strstr(message, "a table of mod.storage has more than 4096 keys");
}

void stacks_empty(const kestrin_mod_set *set) {
  for (uint32_t i = 0; i < set->mod_count; ++i) {
    if (lua_gettop(set->mods[i]->lua) != 0) __builtin_trap();
    if (set->mods[i]->slots_hash != mod_store_slots_hash(set->mods[i])) __builtin_trap();
  }
}

bool any_stopped(const kestrin_mod_set *set) {
  for (uint32_t i = 0; i < set->mod_count; ++i) {
    if (set->mods[i]->stopped) return true;
  }
  return false;
}

// Empty slots, live tables and kept slots, no current files.
void start_afresh(kestrin_mod_set *set) {
  static const char file[] = "kestrin-mod-storage 1\n";
  static const char part[] = "kestrin-mod-storage 1\nlive alpha -1 0\n\nlive bravo -1 0\n\n";
  char message[512];
  if (kestrin_mod_set_storage_load(set, reinterpret_cast<const uint8_t *>(file), sizeof file - 1, 0, message,
                                   sizeof message) != 0 ||
      kestrin_mod_set_storage_load(set, reinterpret_cast<const uint8_t *>(part), sizeof part - 1, 1, message,
                                   sizeof message) != 0) {
    __builtin_trap();
  }
  set->kept_current_file = -1;
}

void run(kestrin_mod_set *set, const uint8_t *data, size_t size) {
  const int live = data[0] & 1;
  const size_t operations = std::min<size_t>((data[0] >> 1) & 7, size - 1);
  const uint8_t *storage = data + 1 + operations;
  char message[512];
  const int result = kestrin_mod_set_storage_load(set, storage, size - 1 - operations, live, message, sizeof message);
  stacks_empty(set);
  if (result != 0) return;
  for (size_t i = 0; i < operations; ++i) {
    mod_set_file_operation(set, data[1 + i] & 3, (data[1 + i] >> 2) & 3);
    stacks_empty(set);
  }
  size_t length = 0;
  uint8_t *written = kestrin_mod_set_storage_save(set, live, &length, message, sizeof message);
  stacks_empty(set);
  if (!written) {
    if (!live || !writer_limit(message)) __builtin_trap();
    return;
  }
  if (kestrin_mod_set_storage_load(set, written, length, live, message, sizeof message) != 0) __builtin_trap();
  size_t again_length = 0;
  uint8_t *again = kestrin_mod_set_storage_save(set, live, &again_length, message, sizeof message);
  stacks_empty(set);
  if (!again || again_length != length || std::memcmp(again, written, length) != 0) __builtin_trap();
  std::free(again);
  std::free(written);
}

// A full collection of every mod's state after each input: what the input made and dropped is freed before the
// next. Left to the incremental collector, an input's frees trail its allocations, and libFuzzer takes every
// input with new coverage for a possible leak and scans the whole heap for it.
void collect(const kestrin_mod_set *set) {
  for (uint32_t i = 0; i < set->mod_count; ++i) lua_gc(set->mods[i]->lua, LUA_GCCOLLECT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static kestrin_mod_set *set = make_set();
  if (size == 0) return 0;
  start_afresh(set);
  run(set, data, size);
  if (any_stopped(set)) {
    kestrin_mod_set_free(set);
    set = make_set();
  }
  collect(set);
  return 0;
}
