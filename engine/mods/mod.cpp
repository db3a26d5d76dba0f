// One mod: loading from files in memory, and freeing.
#include "engine/mods/mod.h"
#include "core/log.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "core/message.h"
#include "engine/mods/mod_draw.h"
#include "engine/mods/mod_game.h"
#include "engine/mods/mod_lua.h"
#include "engine/mods/mod_store.h"
#include "game/sha1.h"
#include "guest/guest.h"
#include "guest/guest_inventory.h"
#include "guest/profile.h"

namespace {

// Accepts 1 to 63 bytes of a-z, 0-9, - and _. The limit also keeps the identity whole: 63 bytes of
// name, the @, 40 digits and the terminator make 105 bytes, within the 128 of mod->identity.
bool name_allowed(const char *name) {
  const size_t length = std::strlen(name);
  if (length == 0 || length >= kestrin_mod_name_size) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

// A missing name counts as length 0 and fails the first test, so name + length - 4 never points
// before the string. A missing text is accepted only with length 0, which copy_text turns into an
// empty string.
bool file_allowed(const kestrin_mod_source &file) {
  const size_t length = file.name ? std::strlen(file.name) : 0;
  return length >= 4 && length < kestrin_mod_name_size && std::strcmp(file.name + length - 4, ".lua") == 0 &&
         file.length <= kestrin_mod_file_size_limit && (file.text || file.length == 0);
}

// The text with every carriage return that directly precedes a line feed dropped, zero-terminated; none when
// memory runs out.
char *copy_text(const char *text, size_t length, size_t *copied) {
  // The extra byte holds the terminator and keeps the request above zero for an empty file, so a
  // null result here can only mean that memory ran out.
  auto *out = static_cast<char *>(std::malloc(length + 1));
  if (!out) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    // Only the carriage return touching the line feed goes: "a\r\r\nb" becomes "a\r\nb". The bound
    // on i + 1 comes first because the source need not be zero-terminated; a carriage return as
    // the last byte stays.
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
      // The + 1 here and on the text takes in the terminators, which mark where a name or a text
      // ends: without them, moving a byte from a name to its text would give the same digest. The
      // text is the one copy_text made, so a change of line endings between CRLF and LF leaves the
      // identity alone.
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
    // file_count rises only once the slot owns its text, so a refusal at a later file leaves
    // kestrin_mod_free exactly the copied ones to free.
    kestrin_mod_file &file = mod->files[mod->file_count];
    file.text = copy_text(files[i].text, files[i].length, &file.length);
    if (!file.text) return kestrin_message_refuse(msg, msg_size, "out of memory");
    std::snprintf(file.name, sizeof file.name, "%s", files[i].name);
    ++mod->file_count;
  }
  // Makes the identity independent of the order in which the caller listed the files. Whole
  // records are swapped, so each text pointer travels with its name.
  std::sort(mod->files, mod->files + mod->file_count,
            [](const kestrin_mod_file &a, const kestrin_mod_file &b) { return std::strcmp(a.name, b.name) < 0; });
  if (!has_main(mod)) return kestrin_message_refuse(msg, msg_size, "mod %s has no main.lua", mod->name);
  return 0;
}

// Game 1 reads the Ages tables, any other value the Seasons ones. A table set without a font
// address is handled like a load without a ROM.
void load_font(kestrin_mod *mod, const uint8_t *rom, size_t rom_size) {
  const kestrin_guest_table_set &tables = mod->game == 1 ? kestrin_guest_tables_ages : kestrin_guest_tables_seasons;
  if (!kestrin_guest_present(tables.font)) {
    mod_font_load(mod, nullptr, 0, 0, 0);
    return;
  }
  mod_font_load(mod, rom, rom_size, kestrin_guest_bank_of(tables.font), kestrin_guest_address_of(tables.font));
}

// Ends a failed load: the message must be written first, since it may quote mod->name, and the
// record is gone afterwards.
kestrin_mod *refuse(kestrin_mod *mod) {
  kestrin_mod_free(mod);
  return nullptr;
}

// ---- Beside the running game

constexpr uint32_t key_a = 16;
constexpr uint32_t stop_bar_colour = 0xFF681818;
constexpr uint32_t stop_text_colour = 0xFFF8F8F8;
// The counter of a mod's house: where the player's object stands to talk to the keeper (pixels).
constexpr uint8_t counter_top = 64, counter_bottom = 79, counter_left = 48, counter_right = 111;
// Bytes of the player's object.
constexpr size_t object_in_use = 0, object_facing = 8, object_y = 11, object_x = 13;

// Reads the guest without checking it, so a guest must be attached; kestrin_mod_frame and
// mod_on_event both test that before they get here. A byte that can't be read counts as 0xFF.
bool in_room(kestrin_mod *mod, const kestrin_mod_npc &npc) {
  const kestrin_guest_table_set &t = *kestrin_guest_tables(mod->guest);
  return kestrin_guest_read8_or(mod->guest, t.active_group, 0xFF) == npc.group &&
         kestrin_guest_read8_or(mod->guest, t.active_room, 0xFF) == npc.room;
}

// No text of the game shows (an absent text byte counts as one showing) and the game is in free play.
bool game_at_rest(kestrin_mod *mod) {
  if (kestrin_guest_read8_or(mod->guest, kestrin_guest_tables(mod->guest)->text_state, 0xFF) != 0) return false;
  kestrin_inventory_state snapshot{};
  kestrin_guest_inventory_state(mod->guest, &snapshot);
  return kestrin_guest_inventory_refusal(&snapshot) == 0;
}

// previous_keys takes the current keys, so the first resume sees no difference between the two and
// the A that opened the conversation is no new press in it. When the start fails, nothing is
// counted or logged.
void start_conversation(kestrin_mod *mod, uint32_t npc, uint32_t keys) {
  mod->previous_keys = keys;
  mod_game_seed(mod, mod->frame);
  if (mod_lua_start_conversation(mod, npc) != 0) return;
  ++mod->conversations;
  kestrin_log("kestrin: mod %s: frame %u, %s's conversation\n", mod->name, mod->frame, mod->npcs[npc].name);
}

// A press of A at a house's counter, facing up: the first keeper of the room whose conversation may start, or -1.
int keeper_at_counter(kestrin_mod *mod) {
  const uint8_t *player = kestrin_guest_object(mod->guest, 0, 0);
  if (!player || player[object_in_use] == 0 || mod->npc_count == 0) return -1;
  // Both ends belong to the counter: a spot 64 pixels wide (48 to 111) and 16 high (64 to 79).
  if (player[object_y] < counter_top || player[object_y] > counter_bottom || player[object_x] < counter_left ||
      player[object_x] > counter_right || player[object_facing] != 0) {
    return -1;
  }
  // The first keeper found in the room decides alone: if the game is not at rest the answer is -1,
  // and no later NPC is tried.
  for (uint32_t i = 0; i < mod->npc_count; ++i) {
    if (mod->npcs[i].house >= 0 && in_room(mod, mod->npcs[i])) return game_at_rest(mod) ? static_cast<int>(i) : -1;
  }
  return -1;
}

// The pending NPC's conversation starts once the game's text has closed, in its room; another room forgets it.
int pending_to_start(kestrin_mod *mod) {
  if (mod->pending_npc < 0) return -1;
  const int npc = mod->pending_npc;
  // The room is tested before the rest state, so walking out drops the request even while a text
  // still shows. In the right room a busy game only delays it, and the next frame asks again.
  if (!in_room(mod, mod->npcs[npc])) {
    mod->pending_npc = -1;
    return -1;
  }
  if (!game_at_rest(mod)) return -1;
  // Cleared before the start is tried, so a conversation that fails to start is not tried again on
  // every frame.
  mod->pending_npc = -1;
  return npc;
}

// One resume of the running conversation; the game gets no key.
uint32_t conversation_frame(kestrin_mod *mod, uint32_t keys) {
  // Each resume begins on a cleared overlay, so the conversation has to draw its whole picture
  // anew every frame.
  mod_draw_clear(mod);
  const int going_on = mod_lua_conversation_frame(mod, keys);
  ++mod->frames_held;
  mod->previous_keys = keys;
  // On the last frame the keys still down are noted for free_frame to withhold, and the drawn flag
  // is dropped so that kestrin_mod_present shows the game's picture at once.
  if (!going_on) {
    mod->held_mask = keys;
    mod->overlay_drawn = 0;
  }
  return 0;
}

void draw_stop_bar(kestrin_mod *mod) {
  --mod->stop_bar_frames;
  mod_draw_clear(mod);
  mod_draw_rect(mod, 0, 0, kestrin_mod_width, 18, stop_bar_colour);
  char text[32];
  // At most 10 characters of the name and the 8 of " stopped" make 18, so the text is never cut
  // and length is what the buffer really holds.
  const int length = std::snprintf(text, sizeof text, "%.10s stopped", mod->name);
  char unused[64];
  mod_draw_text(mod, text, static_cast<size_t>(length), 4, 1, stop_text_colour, unused, sizeof unused);
}

// Not talking: the stop bar while it lasts; keys held since a conversation ended stay from the game.
uint32_t free_frame(kestrin_mod *mod, uint32_t keys) {
  if (mod->stop_bar_frames > 0) draw_stop_bar(mod);
  // If A (16) was down at the end, held_mask is 16: keys of 20 (A and up) pass as 4. Once A is
  // released the mask falls to 0, and the next press of A reaches the game.
  const uint32_t passed = keys & ~mod->held_mask;
  mod->held_mask &= keys;
  return passed;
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
  // calloc has zeroed the record, but 0 is a valid NPC and file index and not the mark for an
  // absent Lua reference. These fields get their "none" values before the first refusal can hand
  // the record to kestrin_mod_free.
  mod->entry_ref = mod->surface_ref = mod->thread_ref = mod->storage_ref = LUA_NOREF;
  mod->pending_npc = -1;
  mod->current_file = -1;
  // Empty slots hash as they do after an empty storage was read: the fingerprint of a session without a storage
  // file is that of one whose file holds none.
  mod->slots_hash = mod_store_slots_hash(mod);
  load_font(mod, rom, rom_size);
  if (!name || !name_allowed(name)) {
    kestrin_message_set(msg, msg_size, "a mod's directory is named with a-z, 0-9, - and _ (%s)", name ? name : "");
    return refuse(mod);
  }
  // The name is stored before the files are taken because take_files quotes it in its messages and
  // make_identity builds on it.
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

// Also serves a half-loaded mod: the counts bound the loops, so only what was taken is freed. The
// Lua state closes first, while the record is still whole; the guest is not owned and stays.
void kestrin_mod_free(kestrin_mod *mod) {
  if (!mod) return;
  mod_lua_close(mod);
  for (uint32_t i = 0; i < mod->file_count; ++i) std::free(mod->files[i].text);
  for (uint32_t i = 0; i < mod->sprite_count; ++i) std::free(mod->sprites[i].pixels);
  mod_store_free(mod);
  std::free(mod->present);
  std::free(mod);
}

void mod_attach(kestrin_mod *mod, kestrin_guest *guest) {
  if (mod) mod->guest = guest;
}

void mod_on_event(kestrin_mod *mod, const kestrin_guest_event *event) {
  if (!mod || !mod->guest || !event || event->type != kestrin_guest_event_text || mod->thread || mod->stopped) return;
  // Runs from the last NPC to the first, which lets the last one declared for a room win. With no
  // NPCs the test fails at once, before the wrapped index is used. A later text replaces the
  // pending NPC.
  for (uint32_t i = mod->npc_count; i-- > 0;) {
    if (in_room(mod, mod->npcs[i])) {
      mod->pending_npc = static_cast<int32_t>(i);
      return;
    }
  }
}

uint32_t kestrin_mod_frame(kestrin_mod *mod, uint32_t frame, uint32_t keys) {
  if (!mod) return keys;
  mod->frame = frame;
  mod->overlay_drawn = 0;
  if (!mod->guest) return keys;
  // last_keys is updated before any branch, during conversations too, so an A held through one
  // doesn't count as a new press at the counter afterwards.
  const uint32_t last = mod->last_keys;
  mod->last_keys = keys;
  if (mod->thread) return conversation_frame(mod, keys);
  if (mod->stopped) return free_frame(mod, keys);
  // Only the frame on which A goes down counts: 16 after 0 is a press, 16 after 16 is not. A
  // keeper at the counter comes before a pending NPC.
  int npc = (keys & key_a) && !(last & key_a) ? keeper_at_counter(mod) : -1;
  if (npc < 0) npc = pending_to_start(mod);
  if (npc >= 0) {
    start_conversation(mod, static_cast<uint32_t>(npc), keys);
    // A start that left no thread falls through to free_frame, and the game keeps its keys.
    // Otherwise the first resume runs on this same frame, so the game never sees the A that opened
    // the conversation.
    if (mod->thread) return conversation_frame(mod, keys);
  }
  return free_frame(mod, keys);
}

void mod_idle_frame(kestrin_mod *mod, uint32_t frame, uint32_t keys) {
  if (!mod) return;
  // Keys released during the wait leave the mask, and last_keys follows along, so a key pressed in
  // the other mod's conversation is no fresh press for this one.
  mod->held_mask &= keys;
  mod->frame = frame;
  mod->overlay_drawn = 0;
  mod->last_keys = keys;
}

const uint32_t *kestrin_mod_present(kestrin_mod *mod, const uint32_t *picture, int width, int height) {
  if (!mod || !picture || !mod->overlay_drawn || width < kestrin_mod_width || height < kestrin_mod_height) return picture;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (mod->present_count < count) {
    auto *grown = static_cast<uint32_t *>(std::realloc(mod->present, count * sizeof(uint32_t)));
    // A failed realloc leaves the old block valid, so mod->present and its count stay as they were
    // and a later frame can try again.
    if (!grown) return picture;
    mod->present = grown;
    mod->present_count = count;
  }
  const bool opaque = std::all_of(mod->overlay, mod->overlay + kestrin_mod_width * kestrin_mod_height,
                                  [](uint32_t pixel) { return (pixel >> 24) != 0; });
  if (opaque) {
    // Quarters all three channels in one shift; the mask removes the bits that slid in from the
    // neighbouring channel. 0xFF80FF40 becomes 0xFF203F10.
    for (size_t i = 0; i < count; ++i) mod->present[i] = (picture[i] >> 2 & 0x3F3F3F) | 0xFF000000;
  } else {
    std::memcpy(mod->present, picture, count * sizeof(uint32_t));
  }
  // A 256x224 picture gives left 48 and top 40. The size test above keeps both from going
  // negative.
  const int left = width / 2 - kestrin_mod_width / 2;
  const int top = height / 2 - kestrin_mod_height / 2;
  for (int y = 0; y < kestrin_mod_height; ++y) {
    const uint32_t *from = mod->overlay + y * kestrin_mod_width;
    uint32_t *to = mod->present + static_cast<size_t>(top + y) * static_cast<size_t>(width) + left;
    for (int x = 0; x < kestrin_mod_width; ++x) {
      if (from[x] >> 24) to[x] = from[x];
    }
  }
  return mod->present;
}

void kestrin_mod_reset(kestrin_mod *mod) {
  if (!mod) return;
  // last_keys is not cleared here, so an A held down across the load does not count as a new
  // press.
  mod_lua_drop_conversation(mod);
  mod->pending_npc = -1;
  mod->previous_keys = 0;
  mod->held_mask = 0;
  // The guest's queue is emptied by the load while its count of calls run is kept: payments queued before it
  // would never run, and would be deducted for ever.
  mod->payment_count = 0;
}

int kestrin_mod_busy(const kestrin_mod *mod) { return mod && mod->thread ? 1 : 0; }

uint64_t kestrin_mod_fingerprint(const kestrin_mod *mod) {
  if (!mod) return kestrin_guest_hash_basis;
  static_assert(std::endian::native == std::endian::little, "the fingerprint hashes values as they lie in memory");
  // The + 1 turns the -1 of "none" into 0 and index 0 into 1. Nine values of one type lie without
  // padding, so no stray bytes enter the hash.
  const uint32_t values[9] = {
      mod->thread ? 1u : 0u,
      static_cast<uint32_t>(mod->pending_npc + 1),
      mod->held_mask,
      mod->random_state,
      static_cast<uint32_t>(mod->overlay_drawn),
      mod->calls_queued,
      mod->calls_refused,
      static_cast<uint32_t>(mod->stopped),
      static_cast<uint32_t>(mod->current_file + 1),
  };
  uint64_t hash = kestrin_guest_hash(values, sizeof values, kestrin_guest_hash_basis);
  hash = kestrin_guest_hash(&mod->slots_hash, sizeof mod->slots_hash, hash);
  // Each call continues from the hash before it, so the order is part of the result. Without the
  // flag the overlay may still hold an earlier frame's pixels, which must not count.
  if (mod->overlay_drawn) hash = kestrin_guest_hash(mod->overlay, sizeof mod->overlay, hash);
  return hash;
}

void kestrin_mod_summary(const kestrin_mod *mod, FILE *file) {
  if (!mod || !file) return;
  const char *name = mod->name;
  const std::pair<const char *, uint32_t> counts[] = {{"conversations", mod->conversations},
                                                      {"frames_held", mod->frames_held},
                                                      {"calls_queued", mod->calls_queued},
                                                      {"calls_refused", mod->calls_refused},
                                                      {"errors", mod->errors}};
  // name_allowed lets no dot or equals sign into a name, so a reader can split these lines at
  // them.
  for (const auto &[key, count] : counts) kestrin_log_to(file, "mod.%s.%s=%u\n", name, key, count);
  if (mod->stopped) kestrin_log_to(file, "mod.%s.error=%s\n", name, mod->error);
}

const char *kestrin_mod_identity(const kestrin_mod *mod) { return mod ? mod->identity : ""; }
const char *kestrin_mod_description(const kestrin_mod *mod) { return mod ? mod->description : ""; }
uint32_t kestrin_mod_house_count(const kestrin_mod *mod) { return mod ? mod->house_count : 0; }
uint32_t kestrin_mod_npc_count(const kestrin_mod *mod) { return mod ? mod->npc_count : 0; }
// Answers null, not "", for a running mod, so the result alone tells whether it was stopped. The
// text lies in the record and ends with kestrin_mod_free.
const char *kestrin_mod_error(const kestrin_mod *mod) { return mod && mod->stopped ? mod->error : nullptr; }
