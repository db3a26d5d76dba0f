// One mod: loading from files in memory, and freeing.
#include "engine/mods/mod.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <lua.hpp>

#include "core/message.h"
#include "engine/mods/mod_draw.h"
#include "engine/mods/mod_lua.h"
#include "game/sha1.h"
#include "guest/profile.h"

namespace {

bool name_allowed(const char *name) {
  const size_t length = std::strlen(name);
  if (length == 0 || length >= kestrin_mod_name_size) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

bool file_allowed(const kestrin_mod_source &file) {
  const size_t length = file.name ? std::strlen(file.name) : 0;
  return length >= 4 && length < kestrin_mod_name_size && std::strcmp(file.name + length - 4, ".lua") == 0 &&
         file.length <= kestrin_mod_file_size_limit && (file.text || file.length == 0);
}

// The text with every carriage return that directly precedes a line feed dropped, zero-terminated; none when
// memory runs out.
char *copy_text(const char *text, size_t length, size_t *copied) {
  auto *out = static_cast<char *>(std::malloc(length + 1));
  if (!out) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
    out[n++] = text[i];
  }
  out[n] = 0;
  *copied = n;
  return out;
}

// SHA-1 over each file in name order: its name, a zero byte, its text, a zero byte.
bool make_identity(kestrin_mod *mod) {
  std::vector<char> bytes;
  try {
    for (uint32_t i = 0; i < mod->file_count; ++i) {
      const kestrin_mod_file &file = mod->files[i];
      bytes.insert(bytes.end(), file.name, file.name + std::strlen(file.name) + 1);
      bytes.insert(bytes.end(), file.text, file.text + file.length + 1);
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  char digits[41];
  kestrin_sha1_hex(bytes.data(), bytes.size(), digits);
  std::snprintf(mod->identity, sizeof mod->identity, "%s@%s", mod->name, digits);
  return true;
}

bool has_main(const kestrin_mod *mod) {
  for (uint32_t i = 0; i < mod->file_count; ++i) {
    if (std::strcmp(mod->files[i].name, "main.lua") == 0) return true;
  }
  return false;
}

// Checks and copies the files, in name order. 0, or -1 with the message.
int take_files(kestrin_mod *mod, const kestrin_mod_source *files, uint32_t file_count, char *msg, size_t msg_size) {
  if (file_count > kestrin_mod_file_limit) {
    return kestrin_message_refuse(msg, msg_size, "mod %s: a mod has at most %u files", mod->name,
                                  kestrin_mod_file_limit);
  }
  for (uint32_t i = 0; i < file_count; ++i) {
    if (!file_allowed(files[i])) {
      return kestrin_message_refuse(
          msg, msg_size, "mod %s: %s is not a Lua file of a name under %zu characters and a size under 1 MiB",
          mod->name, files[i].name ? files[i].name : "", kestrin_mod_name_size);
    }
    kestrin_mod_file &file = mod->files[mod->file_count];
    file.text = copy_text(files[i].text, files[i].length, &file.length);
    if (!file.text) return kestrin_message_refuse(msg, msg_size, "out of memory");
    std::snprintf(file.name, sizeof file.name, "%s", files[i].name);
    ++mod->file_count;
  }
  std::sort(mod->files, mod->files + mod->file_count,
            [](const kestrin_mod_file &a, const kestrin_mod_file &b) { return std::strcmp(a.name, b.name) < 0; });
  if (!has_main(mod)) return kestrin_message_refuse(msg, msg_size, "mod %s has no main.lua", mod->name);
  return 0;
}

void load_font(kestrin_mod *mod, const uint8_t *rom, size_t rom_size) {
  const kestrin_guest_table_set &tables = mod->game == 1 ? kestrin_guest_tables_ages : kestrin_guest_tables_seasons;
  if (!kestrin_guest_present(tables.font)) {
    mod_font_load(mod, nullptr, 0, 0, 0);
    return;
  }
  mod_font_load(mod, rom, rom_size, kestrin_guest_bank_of(tables.font), kestrin_guest_address_of(tables.font));
}

kestrin_mod *refuse(kestrin_mod *mod) {
  kestrin_mod_free(mod);
  return nullptr;
}

}  // namespace

kestrin_mod *kestrin_mod_load(const char *name, const kestrin_mod_source *files, uint32_t file_count, int32_t game,
                              const uint8_t *rom, size_t rom_size, char *msg, size_t msg_size) {
  auto *mod = static_cast<kestrin_mod *>(std::calloc(1, sizeof(kestrin_mod)));
  if (!mod) {
    kestrin_message_set(msg, msg_size, "out of memory");
    return nullptr;
  }
  mod->game = game;
  mod->entry_ref = mod->surface_ref = mod->thread_ref = mod->storage_ref = LUA_NOREF;
  mod->pending_npc = -1;
  mod->current_file = -1;
  load_font(mod, rom, rom_size);
  if (!name || !name_allowed(name)) {
    kestrin_message_set(msg, msg_size, "a mod's directory is named with a-z, 0-9, - and _ (%s)", name ? name : "");
    return refuse(mod);
  }
  std::snprintf(mod->name, sizeof mod->name, "%s", name);
  if (take_files(mod, files, file_count, msg, msg_size) != 0) return refuse(mod);
  if (!make_identity(mod)) {
    kestrin_message_set(msg, msg_size, "out of memory");
    return refuse(mod);
  }
  char runtime_message[kestrin_mod_error_size];
  if (mod_lua_open(mod, runtime_message, sizeof runtime_message) != 0) {
    kestrin_message_set(msg, msg_size, "mod %s: %s", mod->name, runtime_message);
    return refuse(mod);
  }
  return mod;
}

void kestrin_mod_free(kestrin_mod *mod) {
  if (!mod) return;
  mod_lua_close(mod);
  for (uint32_t i = 0; i < mod->file_count; ++i) std::free(mod->files[i].text);
  for (uint32_t i = 0; i < mod->sprite_count; ++i) std::free(mod->sprites[i].pixels);
  for (kestrin_mod_slot &slot : mod->slots) std::free(slot.bytes);
  std::free(mod->present);
  std::free(mod);
}
