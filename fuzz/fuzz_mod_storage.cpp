// Fuzz target: the mods' storage file read into a set of two loaded mods ("alpha" and "bravo"), with or without
// live values, then written and read back. A storage that reads is written; what is written reads again (the
// writer may refuse only a live value beyond its byte or key limits) and is written once more to the same
// bytes. The Lua stacks stay empty throughout.
//
// Input: byte 0 bit 0 with live values; the rest is the storage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "engine/mods/mod.h"
#include "engine/mods/mod_set.h"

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
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static kestrin_mod_set *set = make_set();
  if (size == 0) return 0;
  const int live = data[0] & 1;
  char message[512];
  const int result = kestrin_mod_set_storage_load(set, data + 1, size - 1, live, message, sizeof message);
  stacks_empty(set);
  if (result != 0) return 0;
  size_t length = 0;
  uint8_t *written = kestrin_mod_set_storage_save(set, live, &length, message, sizeof message);
  stacks_empty(set);
  if (!written) {
    if (!live || !writer_limit(message)) __builtin_trap();
    return 0;
  }
  if (kestrin_mod_set_storage_load(set, written, length, live, message, sizeof message) != 0) __builtin_trap();
  size_t again_length = 0;
  uint8_t *again = kestrin_mod_set_storage_save(set, live, &again_length, message, sizeof message);
  stacks_empty(set);
  if (!again || again_length != length || std::memcmp(again, written, length) != 0) __builtin_trap();
  std::free(again);
  std::free(written);
  return 0;
}
