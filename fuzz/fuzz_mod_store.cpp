// Fuzz target: the storage value codec on any bytes. One mod's state reads the input twice, as a check into a
// scratch table and as a live decode into its `mod.storage`; both must agree, and neither may leave anything on
// the Lua stack. What decodes is written back (the writer may refuse it only for its byte or key limits, which
// the reader does not hold the input to), and the written bytes read again and written once more are the same
// bytes: the writer's form is canonical.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "engine/mods/mod.h"
#include "engine/mods/mod_store.h"

namespace {

kestrin_mod *load_mod() {
  static const char main[] = "mod.description('keeps things')\n";
  const kestrin_mod_source source{"main.lua", main, sizeof main - 1};
  char message[512];
  kestrin_mod *mod = kestrin_mod_load("fuzz", &source, 1, 1, nullptr, 0, message, sizeof message);
  if (!mod) __builtin_trap();
  return mod;
}

bool writer_limit(const char *message) {
  return std::strcmp(message, "mod.storage holds more than 16384 bytes once saved") == 0 ||
         std::strcmp(message, "a table of mod.storage has more than 4096 keys") == 0;
}

// The input's checks; the caller collects the garbage they leave.
void run(kestrin_mod *mod, const uint8_t *data, size_t size) {
  char message[256];
  const int checked = mod_store_check(mod, data, size, message, sizeof message);
  const int decoded = mod_store_decode_live(mod, data, size, message, sizeof message);
  if (checked != decoded || lua_gettop(mod->lua) != 0) __builtin_trap();
  if (decoded != 0) return;
  size_t length = 0;
  uint8_t *written = mod_store_encode_live(mod, &length, message, sizeof message);
  if (!written) {
    if (!writer_limit(message)) __builtin_trap();
    return;
  }
  if (mod_store_decode_live(mod, written, length, message, sizeof message) != 0) __builtin_trap();
  size_t again_length = 0;
  uint8_t *again = mod_store_encode_live(mod, &again_length, message, sizeof message);
  if (!again || again_length != length || std::memcmp(again, written, length) != 0) __builtin_trap();
  std::free(again);
  std::free(written);
}

}  // namespace

// Each input ends with a full collection: what it made and dropped is freed before the next. Left to the
// incremental collector, an input's frees trail its allocations, and libFuzzer takes every input with new coverage
// for a possible leak and scans the whole heap for it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static kestrin_mod *mod = load_mod();
  run(mod, data, size);
  lua_gc(mod->lua, LUA_GCCOLLECT);
  return 0;
}
