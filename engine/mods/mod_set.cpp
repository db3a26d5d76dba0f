// The mods of one session: creation and checks, attachment, frames, the kept slots and the storage file.
#include "engine/mods/mod_set.h"
#include "core/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/message.h"
#include "engine/mods/mod_compose.h"
#include "engine/mods/mod_lua.h"
#include "engine/mods/mod_store.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/profile.h"

namespace {

constexpr char header[] = "kestrin-mod-storage 1\n";
constexpr size_t header_size = sizeof header - 1;  // 22
constexpr size_t line_limit = 159;                 // bytes of a record's line before its line feed
constexpr size_t inner_message_size = 256;

kestrin_mod_set *refuse_create(kestrin_mod *const *mods, uint32_t count, kestrin_mod_set *set) {
  if (set) {
    kestrin_mod_set_free(set);
  } else {
    for (uint32_t i = 0; i < count; ++i) kestrin_mod_free(mods[i]);
  }
  return nullptr;
}

// The first pair of mods that cannot play together, as the message; 0 when there is none.
int check_pairs(const kestrin_mod_set *set, char *msg, size_t msg_size) {
  for (uint32_t later = 1; later < set->mod_count; ++later) {
    for (uint32_t earlier = 0; earlier < later; ++earlier) {
      const kestrin_mod *a = set->mods[earlier];
      const kestrin_mod *b = set->mods[later];
      const bool same_name = std::strcmp(a->name, b->name) == 0;
      for (uint32_t i = 0; i < a->npc_count; ++i) {
        const kestrin_mod_npc &first = a->npcs[i];
        if (first.house >= 0) continue;  // a house's keeper lives in the mod's own room
        for (uint32_t j = 0; j < b->npc_count; ++j) {
          const kestrin_mod_npc &second = b->npcs[j];
          if (second.house >= 0 || second.group != first.group || second.room != first.room) continue;
          if (same_name) return kestrin_message_refuse(msg, msg_size, "two mods are named %s", a->name);
          return kestrin_message_refuse(msg, msg_size, "mods %s and %s both talk as the NPC of %u/%02x (%s and %s)",
                                        a->name, b->name, first.group, first.room, first.name, second.name);
        }
      }
      if (same_name) return kestrin_message_refuse(msg, msg_size, "two mods are named %s", a->name);
    }
  }
  return 0;
}

void make_identity(kestrin_mod_set *set) {
  size_t used = 0;
  for (uint32_t i = 0; i < set->mod_count && used < sizeof set->identity - 1; ++i) {
    const int written =
        std::snprintf(set->identity + used, sizeof set->identity - used, "%s%s", i ? "," : "", set->mods[i]->identity);
    used = std::min(used + static_cast<size_t>(written), sizeof set->identity - 1);
  }
}

// ---- Kept slots

static_assert(kestrin_mod_storage_limit <= UINT16_MAX && kestrin_mod_name_size <= UINT8_MAX + 1);

kestrin_mod_kept_view kept_view(const kestrin_mod_set *set, const kestrin_mod_kept_slot &slot) {
  const uint8_t *name = set->kept_bytes + slot.at;
  return {reinterpret_cast<const char *>(name), slot.name_length, slot.file, name + slot.name_length, slot.length};
}

// Room for `slots` more kept slots and `bytes` more kept bytes, so that adding them moves nothing (offsets stay
// within 32 bits). false when memory runs out (nothing changed).
bool reserve_kept(kestrin_mod_set *set, size_t slots, size_t bytes) {
  constexpr size_t offset_limit = UINT32_MAX;
  if (slots > set->kept_capacity - set->kept_count) {
    if (slots > offset_limit - set->kept_count) return false;
    const size_t capacity = std::min(
        offset_limit, std::max<size_t>(set->kept_capacity ? set->kept_capacity * size_t{2} : 16, set->kept_count + slots));
    auto *grown =
        static_cast<kestrin_mod_kept_slot *>(std::realloc(set->kept, capacity * sizeof(kestrin_mod_kept_slot)));
    if (!grown) return false;
    set->kept = grown;
    set->kept_capacity = static_cast<uint32_t>(capacity);
  }
  if (bytes > set->kept_bytes_capacity - set->kept_bytes_used) {
    if (bytes > offset_limit - set->kept_bytes_used) return false;
    const size_t capacity = std::min(offset_limit, std::max(set->kept_bytes_capacity ? set->kept_bytes_capacity * 2 : 4096,
                                                            set->kept_bytes_used + bytes));
    auto *grown = static_cast<uint8_t *>(std::realloc(set->kept_bytes, capacity));
    if (!grown) return false;
    set->kept_bytes = grown;
    set->kept_bytes_capacity = capacity;
  }
  return true;
}

// Copies a name and a value to the end of the kept bytes, which must have room (reserve_kept); answers where.
uint32_t append_kept_bytes(kestrin_mod_set *set, const char *name, size_t name_length, const uint8_t *bytes,
                           size_t length) {
  const size_t at = set->kept_bytes_used;
  std::memmove(set->kept_bytes + at, name, name_length);
  if (length != 0) std::memmove(set->kept_bytes + at + name_length, bytes, length);
  set->kept_bytes_used += name_length + length;
  return static_cast<uint32_t>(at);
}

// Gives back the kept bytes no slot points at: always with `now`, else once they are half of those used. When
// memory runs out they stay (nothing is lost).
void compact_kept(kestrin_mod_set *set, bool now) {
  const size_t dead = set->kept_bytes_dead;
  if (dead == 0 || (!now && dead * 2 < set->kept_bytes_used)) return;
  const size_t live = set->kept_bytes_used - dead;
  uint8_t *fresh = live != 0 ? static_cast<uint8_t *>(std::malloc(live)) : nullptr;
  if (live != 0 && !fresh) return;
  size_t at = 0;
  for (uint32_t i = 0; i < set->kept_count; ++i) {
    kestrin_mod_kept_slot &slot = set->kept[i];
    const size_t size = size_t{slot.name_length} + slot.length;
    std::memcpy(fresh + at, set->kept_bytes + slot.at, size);
    slot.at = static_cast<uint32_t>(at);
    at += size;
  }
  std::free(set->kept_bytes);
  set->kept_bytes = fresh;
  set->kept_bytes_used = set->kept_bytes_capacity = live;
  set->kept_bytes_dead = 0;
}

// Drops the kept slots of a file in one pass, keeping the others' order (a storage may hold very many).
void drop_kept_of_file(kestrin_mod_set *set, int32_t file) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < set->kept_count; ++i) {
    const kestrin_mod_kept_slot &slot = set->kept[i];
    if (slot.file == file) {
      set->kept_bytes_dead += size_t{slot.name_length} + slot.length;
      ++set->changes;
    } else {
      set->kept[kept++] = slot;
    }
  }
  set->kept_count = kept;
  compact_kept(set, false);
}

void drop_all_kept(kestrin_mod_set *set) {
  set->kept_count = 0;
  std::free(set->kept_bytes);
  set->kept_bytes = nullptr;
  set->kept_bytes_used = set->kept_bytes_capacity = set->kept_bytes_dead = 0;
}

// Appends a kept slot with a copy of the name and the bytes. false when memory runs out (nothing added).
bool add_kept(kestrin_mod_set *set, const char *name, size_t name_length, int32_t file, const uint8_t *bytes,
              size_t length) {
  if (!reserve_kept(set, 1, name_length + length)) return false;
  kestrin_mod_kept_slot &slot = set->kept[set->kept_count++];
  slot.at = append_kept_bytes(set, name, name_length, bytes, length);
  slot.length = static_cast<uint16_t>(length);
  slot.name_length = static_cast<uint8_t>(name_length);
  slot.file = static_cast<uint8_t>(file);
  return true;
}

// Gives a kept slot a new value, in place when it fits. false when memory runs out (the slot unchanged).
bool replace_kept(kestrin_mod_set *set, kestrin_mod_kept_slot &slot, const uint8_t *bytes, size_t length) {
  if (length <= slot.length) {
    if (length != 0) std::memcpy(set->kept_bytes + slot.at + slot.name_length, bytes, length);
    set->kept_bytes_dead += slot.length - length;
    slot.length = static_cast<uint16_t>(length);
    return true;
  }
  if (!reserve_kept(set, 0, size_t{slot.name_length} + length)) return false;
  set->kept_bytes_dead += size_t{slot.name_length} + slot.length;
  const kestrin_mod_kept_view old = kept_view(set, slot);  // after reserving: the bytes may have moved
  slot.at = append_kept_bytes(set, old.name, old.name_length, bytes, length);
  slot.length = static_cast<uint16_t>(length);
  return true;
}

// Copies the kept slots of one file to another (whose own were dropped): all of them, or none when memory runs
// out.
void copy_kept(kestrin_mod_set *set, int32_t from, int32_t to) {
  const uint32_t count = set->kept_count;
  size_t slots = 0, bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (set->kept[i].file != from) continue;
    ++slots;
    bytes += size_t{set->kept[i].name_length} + set->kept[i].length;
  }
  if (!reserve_kept(set, slots, bytes)) return;  // from here on nothing moves
  for (uint32_t i = 0; i < count; ++i) {
    if (set->kept[i].file != from) continue;
    const kestrin_mod_kept_view slot = kept_view(set, set->kept[i]);
    add_kept(set, slot.name, slot.name_length, to, slot.bytes, slot.length);
    ++set->changes;
  }
}

void kept_file_operation(kestrin_mod_set *set, uint32_t operation, int32_t file) {
  switch (operation) {
    case kestrin_mod_file_new:
      drop_kept_of_file(set, file);
      set->kept_current_file = file;
      return;
    case kestrin_mod_file_save: {
      const int32_t current = set->kept_current_file;
      if (current < 0 || current == file) return;
      drop_kept_of_file(set, file);
      copy_kept(set, current, file);
      return;
    }
    case kestrin_mod_file_load:
      set->kept_current_file = file;
      return;
    default:
      drop_kept_of_file(set, file);
  }
}

void on_event(void *user, const kestrin_guest_event *event) {
  auto *set = static_cast<kestrin_mod_set *>(user);
  if (event->type != kestrin_mod_file_event) {
    for (uint32_t i = 0; i < set->mod_count; ++i) mod_on_event(set->mods[i], event);
    return;
  }
  const uint8_t file = kestrin_guest_read8_or(set->guest, kestrin_guest_tables(set->guest)->active_file, 0xFF);
  mod_set_file_operation(set, event->bc[1], file);
}

// ---- The storage file

// A growing buffer; `failed` once an allocation was refused (nothing more is written).
struct output {
  uint8_t *bytes = nullptr;
  size_t length = 0, capacity = 0;
  bool failed = false;
};

void append(output &out, const void *bytes, size_t count) {
  if (out.failed || count == 0) return;
  if (count > out.capacity - out.length) {
    size_t capacity = out.capacity ? out.capacity : 4096;
    while (count > capacity - out.length) capacity *= 2;
    auto *grown = static_cast<uint8_t *>(std::realloc(out.bytes, capacity));
    if (!grown) {
      out.failed = true;
      return;
    }
    out.bytes = grown;
    out.capacity = capacity;
  }
  std::memcpy(out.bytes + out.length, bytes, count);
  out.length += count;
}

void append_record(output &out, const char *kind, const char *name, int32_t file, const uint8_t *bytes, size_t length) {
  char line[line_limit + 1];
  const int written = std::snprintf(line, sizeof line, "%s %s %d %zu\n", kind, name, file, length);
  append(out, line, static_cast<size_t>(written));
  append(out, bytes, length);
  append(out, "\n", 1);
}

struct record {
  bool live;
  char name[kestrin_mod_name_size];
  int32_t file;
  const uint8_t *bytes;
  size_t length;
};

bool name_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// A whole decimal number, optionally negative, within [low, high], and nothing else.
bool whole_number(const char *text, int64_t low, int64_t high, int64_t *value) {
  const bool negative = *text == '-';
  if (negative) ++text;
  if (*text == 0) return false;
  int64_t magnitude = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > 1000000) return false;  // beyond any field's range
  }
  *value = negative ? -magnitude : magnitude;
  return *value >= low && *value <= high;
}

// The next space-separated field of a line (exactly one space between fields), terminated in place.
char *next_field(char **cursor) {
  char *field = *cursor;
  if (!field) return nullptr;
  char *space = std::strchr(field, ' ');
  if (space) {
    *space = 0;
    *cursor = space + 1;
  } else {
    *cursor = nullptr;
  }
  return field;
}

// Parses a record's line (terminated, without its line feed): "slot NAME 0..2 LENGTH" or "live NAME -1..2
// LENGTH", the name 1 to 63 characters of a mod's name, the numbers whole, the length at most 16384.
bool parse_line(char *line, record *out) {
  char *cursor = line;
  const char *kind = next_field(&cursor);
  const char *name = next_field(&cursor);
  const char *file = next_field(&cursor);
  const char *length = next_field(&cursor);
  if (!length || cursor) return false;
  out->live = std::strcmp(kind, "live") == 0;
  if (!out->live && std::strcmp(kind, "slot") != 0) return false;
  const size_t name_length = std::strlen(name);
  if (name_length == 0 || name_length >= kestrin_mod_name_size ||
      !std::all_of(name, name + name_length, name_character)) {
    return false;
  }
  std::memcpy(out->name, name, name_length + 1);
  int64_t file_value = 0, length_value = 0;
  if (!whole_number(file, out->live ? -1 : 0, 2, &file_value) || length[0] == '-' ||
      !whole_number(length, 0, static_cast<int64_t>(kestrin_mod_storage_limit), &length_value)) {
    return false;
  }
  out->file = static_cast<int32_t>(file_value);
  out->length = static_cast<size_t>(length_value);
  return true;
}

// Reads the record at `at` (advanced past it). 0, or -1 with the message.
int next_record(const uint8_t *bytes, size_t size, size_t *at, record *out, char *msg, size_t msg_size) {
  const size_t start = *at;
  const auto *feed =
      static_cast<const uint8_t *>(std::memchr(bytes + start, '\n', std::min(size - start, line_limit + 1)));
  if (!feed) {
    return kestrin_message_refuse(msg, msg_size, "a line of the storage is cut short");
  }
  const size_t line_length = static_cast<size_t>(feed - (bytes + start));
  char line[line_limit + 1];
  std::memcpy(line, bytes + start, line_length);
  line[line_length] = 0;
  char shown[line_limit + 1];
  std::memcpy(shown, line, line_length + 1);
  const size_t value = start + line_length + 1;
  if (std::memchr(line, 0, line_length) || !parse_line(line, out) || out->length >= size - value ||
      bytes[value + out->length] != '\n') {
    return kestrin_message_refuse(msg, msg_size, "the storage has a bad line: %s", shown);
  }
  out->bytes = bytes + value;
  *at = value + out->length + 1;
  return 0;
}

kestrin_mod *loaded_mod(const kestrin_mod_set *set, const char *name) {
  for (uint32_t i = 0; i < set->mod_count; ++i) {
    if (std::strcmp(set->mods[i]->name, name) == 0) return set->mods[i];
  }
  return nullptr;
}

uint32_t index_of(const kestrin_mod_set *set, const kestrin_mod *mod) {
  uint32_t i = 0;
  while (set->mods[i] != mod) ++i;
  return i;
}

// What a savestate's part (live values) holds of each loaded mod: a bit for each file's slot, one for its live
// record.
constexpr uint32_t live_bit = 1u << kestrin_mod_slot_count;

// A savestate's part is what the writer makes of the same mods (the savestate's set of mods is the session's):
// records of loaded mods only, each slot and live record once, every slot value (the data of one of the game's
// files) one storage table, and a live record for every mod that runs (its value one table too). 0, or -1 with
// why not.
int check_live_record(const kestrin_mod_set *set, const record &r, uint32_t *seen, char *msg, size_t msg_size) {
  kestrin_mod *mod = loaded_mod(set, r.name);
  if (!mod) return kestrin_message_refuse(msg, msg_size, "the storage has a record of a mod not loaded: %s", r.name);
  uint32_t &bits = seen[index_of(set, mod)];
  const uint32_t bit = r.live ? live_bit : 1u << r.file;
  if ((bits & bit) != 0) {
    return r.live ? kestrin_message_refuse(msg, msg_size, "mod %s: the storage has two live values", mod->name)
                  : kestrin_message_refuse(msg, msg_size, "mod %s: the storage has two values of file %d", mod->name,
                                           r.file + 1);
  }
  bits |= bit;
  if (r.live && mod->stopped) return 0;
  char inner[inner_message_size];
  if (mod_store_check(mod, r.bytes, r.length, inner, sizeof inner) == 0) return 0;
  return r.live ? kestrin_message_refuse(msg, msg_size, "mod %s: %s", mod->name, inner)
                : kestrin_message_refuse(msg, msg_size, "mod %s: the storage of file %d cannot be read: %s", mod->name,
                                         r.file + 1, inner);
}

// The first pass, nothing changed: every record well formed; with live values (a savestate's part) as
// check_live_record says, and every running mod's live record there.
int check_records(const kestrin_mod_set *set, const uint8_t *bytes, size_t length, bool live, char *msg,
                  size_t msg_size) {
  uint32_t seen[kestrin_mod_set_limit] = {};
  for (size_t at = header_size; at < length;) {
    record r{};
    if (next_record(bytes, length, &at, &r, msg, msg_size) != 0) return -1;
    if (live && check_live_record(set, r, seen, msg, msg_size) != 0) return -1;
  }
  for (uint32_t i = 0; live && i < set->mod_count; ++i) {
    if (!set->mods[i]->stopped && (seen[i] & live_bit) == 0) {
      return kestrin_message_refuse(msg, msg_size, "mod %s: the storage has no live value", set->mods[i]->name);
    }
  }
  return 0;
}

// Keeps the first failure's message; later ones only make the result -1.
struct failures {
  char *msg;
  size_t msg_size;
  int result = 0;
  [[gnu::format(printf, 2, 3)]] void add(const char *format, ...) {
    if (result == 0 && msg && msg_size) {
      va_list arguments;
      va_start(arguments, format);
      std::vsnprintf(msg, msg_size, format, arguments);
      va_end(arguments);
    }
    result = -1;
  }
};

void empty_loaded(kestrin_mod_set *set, bool live, failures &failed) {
  for (uint32_t i = 0; i < set->mod_count; ++i) {
    kestrin_mod *mod = set->mods[i];
    char inner[inner_message_size];
    for (uint32_t file = 0; file < kestrin_mod_slot_count; ++file)
      mod_store_set_slot(mod, file, nullptr, 0, nullptr, 0);
    if (live && !mod->stopped && mod_store_decode_live(mod, nullptr, 0, inner, sizeof inner) != 0) {
      failed.add("mod %s: %s", mod->name, inner);
    }
    if (live) mod->current_file = -1;
  }
}

// The kept slots a storage read fills, by mod name and file: one slot each, so that a storage of many records
// for the same slot keeps one, and the written-back file holds each slot once. Open addressing over the slots'
// numbers (4 bytes a cell, at most half full); the slots' names are the keys.
constexpr uint32_t no_slot = UINT32_MAX;

struct kept_index {
  std::vector<uint32_t> cells;
  uint32_t used = 0;
};

uint64_t kept_hash(const char *name, size_t name_length, int32_t file) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < name_length; ++i) hash = (hash ^ static_cast<uint8_t>(name[i])) * 1099511628211ull;
  return (hash ^ static_cast<uint8_t>(file)) * 1099511628211ull;
}

// The index's cell of a name and file: the one holding its slot, or the empty one where it goes.
uint32_t &kept_cell(const kestrin_mod_set *set, kept_index &index, const char *name, size_t name_length,
                    int32_t file) {
  const size_t mask = index.cells.size() - 1;
  for (size_t at = kept_hash(name, name_length, file) & mask;; at = (at + 1) & mask) {
    uint32_t &cell = index.cells[at];
    if (cell == no_slot) return cell;
    const kestrin_mod_kept_view slot = kept_view(set, set->kept[cell]);
    if (slot.file == file && slot.name_length == name_length && std::memcmp(slot.name, name, name_length) == 0) {
      return cell;
    }
  }
}

// Room in the index for one more slot: the table doubled and filled again when half full. false when memory
// runs out.
bool grow_index(const kestrin_mod_set *set, kept_index &index) {
  if ((size_t{index.used} + 1) * 2 <= index.cells.size()) return true;
  try {
    kept_index grown;
    grown.cells.assign(index.cells.empty() ? 64 : index.cells.size() * 2, no_slot);
    for (const uint32_t slot : index.cells) {
      if (slot == no_slot) continue;
      const kestrin_mod_kept_view view = kept_view(set, set->kept[slot]);
      kept_cell(set, grown, view.name, view.name_length, view.file) = slot;
    }
    grown.used = index.used;
    index = std::move(grown);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// A kept slot from a record of a mod not loaded: the last record of a (mod, file) wins, in the place of the first;
// an empty value keeps nothing (an empty slot is no slot: the file is written without it). false when memory
// runs out.
bool keep_record(kestrin_mod_set *set, kept_index &index, const record &r) {
  const size_t name_length = std::strlen(r.name);
  if (!grow_index(set, index)) return false;
  uint32_t &cell = kept_cell(set, index, r.name, name_length, r.file);
  if (cell != no_slot) return replace_kept(set, set->kept[cell], r.bytes, r.length);
  if (r.length == 0) return true;
  if (!add_kept(set, r.name, name_length, r.file, r.bytes, r.length)) return false;
  cell = set->kept_count - 1;
  ++index.used;
  return true;
}

// After a read: drops the kept slots a later empty record emptied, keeping the others' order, and gives back
// the room no slot uses (the buffers fitted to what they hold).
void settle_kept(kestrin_mod_set *set) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < set->kept_count; ++i) {
    const kestrin_mod_kept_slot &slot = set->kept[i];
    if (slot.length != 0) {
      set->kept[kept++] = slot;
    } else {
      set->kept_bytes_dead += slot.name_length;
    }
  }
  set->kept_count = kept;
  compact_kept(set, true);
  if (set->kept_bytes_used != 0 && set->kept_bytes_used < set->kept_bytes_capacity) {
    if (auto *fitted = static_cast<uint8_t *>(std::realloc(set->kept_bytes, set->kept_bytes_used))) {
      set->kept_bytes = fitted;
      set->kept_bytes_capacity = set->kept_bytes_used;
    }
  }
  if (kept == 0 || kept == set->kept_capacity) return;
  auto *fitted = static_cast<kestrin_mod_kept_slot *>(std::realloc(set->kept, kept * sizeof(kestrin_mod_kept_slot)));
  if (!fitted) return;
  set->kept = fitted;
  set->kept_capacity = kept;
}

void install_record(kestrin_mod_set *set, const record &r, bool live, kept_index &index, failures &failed) {
  kestrin_mod *mod = loaded_mod(set, r.name);
  char inner[inner_message_size];
  if (!mod) {
    if (!r.live && !live && !keep_record(set, index, r)) failed.add("out of memory");
    return;
  }
  if (!r.live) {
    if (mod_store_set_slot(mod, static_cast<uint32_t>(r.file), r.bytes, r.length, inner, sizeof inner) != 0) {
      failed.add("mod %s: %s", mod->name, inner);
    }
    return;
  }
  if (!live || mod->stopped) return;
  if (mod_store_decode_live(mod, r.bytes, r.length, inner, sizeof inner) != 0) {
    failed.add("mod %s: %s", mod->name, inner);
    return;
  }
  mod->current_file = r.file;
}

}  // namespace

kestrin_mod_set *kestrin_mod_set_create(kestrin_mod *const *mods, uint32_t count, char *msg, size_t msg_size) {
  if (count > kestrin_mod_set_limit) {
    kestrin_message_set(msg, msg_size, "at most %u mods at once", kestrin_mod_set_limit);
    return refuse_create(mods, count, nullptr);
  }
  auto *set = static_cast<kestrin_mod_set *>(std::calloc(1, sizeof(kestrin_mod_set)));
  if (!set) {
    kestrin_message_set(msg, msg_size, "out of memory");
    return refuse_create(mods, count, nullptr);
  }
  std::copy(mods, mods + count, set->mods);
  set->mod_count = count;
  set->kept_current_file = -1;
  std::stable_sort(set->mods, set->mods + count,
                   [](const kestrin_mod *a, const kestrin_mod *b) { return std::strcmp(a->name, b->name) < 0; });
  if (check_pairs(set, msg, msg_size) != 0) return refuse_create(mods, count, set);
  make_identity(set);
  return set;
}

void kestrin_mod_set_free(kestrin_mod_set *set) {
  if (!set) return;
  if (set->listening) kestrin_guest_remove_event_listener(set->guest, on_event, set);
  for (uint32_t i = 0; i < set->mod_count; ++i) kestrin_mod_free(set->mods[i]);
  drop_all_kept(set);
  std::free(set->kept);
  std::free(set);
}

uint32_t kestrin_mod_set_count(const kestrin_mod_set *set) { return set ? static_cast<uint32_t>(set->mod_count) : 0; }

kestrin_mod *kestrin_mod_set_mod(const kestrin_mod_set *set, uint32_t index) {
  return set && index < set->mod_count ? set->mods[index] : nullptr;
}

const char *kestrin_mod_set_identity(const kestrin_mod_set *set) { return set ? set->identity : ""; }

kestrin_mod_kept_view kestrin_mod_set_kept(const kestrin_mod_set *set, uint32_t index) {
  return kept_view(set, set->kept[index]);
}

uint32_t kestrin_mod_set_house_count(const kestrin_mod_set *set) {
  uint32_t count = 0;
  for (uint32_t i = 0; set && i < set->mod_count; ++i) count += set->mods[i]->house_count;
  return count;
}

int kestrin_mod_set_attach(kestrin_mod_set *set, kestrin_guest *guest, char *msg, size_t msg_size) {
  if (kestrin_guest_arm_calls(guest) != 0) {
    return kestrin_message_refuse(
        msg, msg_size, "mods %s: the game's calls cannot be armed in this ROM (an original US ROM is needed)",
        set->identity);
  }
  // An absent hook point is accepted and ignored by the guest: the table set is asked first.
  const uint32_t routine = kestrin_guest_tables(guest)->file_routine;
  if (!kestrin_guest_present(routine) || kestrin_guest_add_hook(guest, routine, kestrin_mod_file_event, 0) != 0) {
    return kestrin_message_refuse(msg, msg_size, "mods: the game's file operations cannot be watched (mod.storage)");
  }
  if (kestrin_guest_add_event_listener(guest, on_event, set) != 0) {
    return kestrin_message_refuse(msg, msg_size, "mods: the guest has no room for another listener");
  }
  set->listening = 1;
  set->guest = guest;
  for (uint32_t i = 0; i < set->mod_count; ++i) mod_attach(set->mods[i], guest);
  return 0;
}

void mod_set_file_operation(kestrin_mod_set *set, uint32_t operation, uint32_t file) {
  if (!set || operation > kestrin_mod_file_erase || file >= kestrin_mod_slot_count) return;
  kept_file_operation(set, operation, static_cast<int32_t>(file));
  for (uint32_t i = 0; i < set->mod_count; ++i) mod_store_file_operation(set->mods[i], operation, file);
}

uint32_t kestrin_mod_set_frame(kestrin_mod_set *set, uint32_t frame, uint32_t keys) {
  if (!set || set->mod_count == 0) return keys;
  int talking = -1;
  for (uint32_t i = 0; i < set->mod_count; ++i) {
    if (kestrin_mod_busy(set->mods[i])) talking = static_cast<int>(i);
  }
  if (talking >= 0) {
    for (uint32_t i = 0; i < set->mod_count; ++i) {
      if (static_cast<int>(i) != talking) mod_idle_frame(set->mods[i], frame, keys);
    }
    return kestrin_mod_frame(set->mods[talking], frame, keys);
  }
  uint32_t passed = keys;
  for (uint32_t i = 0; i < set->mod_count; ++i) {
    passed &= kestrin_mod_frame(set->mods[i], frame, keys);
    if (!kestrin_mod_busy(set->mods[i])) continue;
    for (uint32_t later = i + 1; later < set->mod_count; ++later) mod_idle_frame(set->mods[later], frame, keys);
    return 0;
  }
  return passed;
}

const uint32_t *kestrin_mod_set_present(kestrin_mod_set *set, const uint32_t *picture, int width, int height) {
  for (uint32_t i = 0; set && i < set->mod_count; ++i)
    picture = kestrin_mod_present(set->mods[i], picture, width, height);
  return picture;
}

int kestrin_mod_set_busy(const kestrin_mod_set *set) {
  for (uint32_t i = 0; set && i < set->mod_count; ++i) {
    if (kestrin_mod_busy(set->mods[i])) return 1;
  }
  return 0;
}

void kestrin_mod_set_reset(kestrin_mod_set *set) {
  for (uint32_t i = 0; set && i < set->mod_count; ++i) kestrin_mod_reset(set->mods[i]);
}

uint64_t kestrin_mod_set_fingerprint(const kestrin_mod_set *set) {
  if (set && set->mod_count == 1) return kestrin_mod_fingerprint(set->mods[0]);
  uint64_t hash = kestrin_guest_hash_basis;
  for (uint32_t i = 0; set && i < set->mod_count; ++i) {
    const uint64_t fingerprint = kestrin_mod_fingerprint(set->mods[i]);
    uint8_t little[8];
    for (int b = 0; b < 8; ++b) little[b] = static_cast<uint8_t>(fingerprint >> (8 * b));
    hash = kestrin_guest_hash(little, sizeof little, hash);
  }
  return hash;
}

void kestrin_mod_set_summary(const kestrin_mod_set *set, FILE *file) {
  if (!set || !file) return;
  kestrin_log_to(file, "mod.identity=%s\n", set->identity);
  for (uint32_t i = 0; i < set->mod_count; ++i) kestrin_mod_summary(set->mods[i], file);
  kestrin_log_to(file, "mod.calls_run=%u\n", set->guest ? kestrin_guest_calls_done(set->guest) : 0u);
}

uint32_t kestrin_mod_set_storage_changes(const kestrin_mod_set *set) {
  if (!set) return 0;
  uint32_t count = set->changes;
  for (uint32_t i = 0; i < set->mod_count; ++i) count += set->mods[i]->storage_changes;
  return count;
}

uint8_t *kestrin_mod_set_storage_save(kestrin_mod_set *set, int live, size_t *length, char *msg, size_t msg_size) {
  output out;
  append(out, header, header_size);
  for (uint32_t i = 0; i < set->mod_count; ++i) {
    kestrin_mod *mod = set->mods[i];
    for (uint32_t file = 0; file < kestrin_mod_slot_count; ++file) {
      const kestrin_mod_slot &slot = mod->slots[file];
      if (slot.length != 0) append_record(out, "slot", mod->name, static_cast<int32_t>(file), slot.bytes, slot.length);
    }
    if (!live) continue;
    if (mod->stopped) {  // its mod.storage is no longer read: an empty one, which a running mod takes as such
      append_record(out, "live", mod->name, mod->current_file, nullptr, 0);
      continue;
    }
    char inner[inner_message_size];
    size_t value_length = 0;
    uint8_t *value = mod_store_encode_live(mod, &value_length, inner, sizeof inner);
    if (!value) {
      std::free(out.bytes);
      kestrin_message_set(msg, msg_size, "mod %s: %s", mod->name, inner);
      return nullptr;
    }
    append_record(out, "live", mod->name, mod->current_file, value, value_length);
    std::free(value);
  }
  for (uint32_t i = 0; !live && i < set->kept_count; ++i) {
    const kestrin_mod_kept_view slot = kept_view(set, set->kept[i]);
    char name[kestrin_mod_name_size];
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(slot.name_length), slot.name);
    append_record(out, "slot", name, slot.file, slot.bytes, slot.length);
  }
  if (out.failed) {
    std::free(out.bytes);
    kestrin_message_set(msg, msg_size, "out of memory");
    return nullptr;
  }
  if (length) *length = out.length;
  return out.bytes;
}

int kestrin_mod_set_storage_check(const kestrin_mod_set *set, const uint8_t *bytes, size_t length, int live, char *msg,
                                  size_t msg_size) {
  if (!bytes || length < header_size || std::memcmp(bytes, header, header_size) != 0) {
    return kestrin_message_refuse(msg, msg_size, "not a storage of mods (kestrin-mod-storage 1)");
  }
  return check_records(set, bytes, length, live != 0, msg, msg_size);
}

int kestrin_mod_set_storage_load(kestrin_mod_set *set, const uint8_t *bytes, size_t length, int live, char *msg,
                                 size_t msg_size) {
  if (kestrin_mod_set_storage_check(set, bytes, length, live, msg, msg_size) != 0) return -1;
  failures failed{msg, msg_size};
  empty_loaded(set, live != 0, failed);
  if (!live) drop_all_kept(set);
  kept_index index;
  for (size_t at = header_size; at < length;) {
    record r{};
    next_record(bytes, length, &at, &r, nullptr, 0);  // checked in the first pass
    install_record(set, r, live != 0, index, failed);
  }
  if (!live) settle_kept(set);
  for (uint32_t i = 0; i < set->mod_count; ++i) ++set->mods[i]->storage_changes;
  return failed.result;
}

int kestrin_mod_set_compose(kestrin_mod_set *set, const uint8_t *rom, size_t rom_size, uint8_t **out, size_t *out_size,
                            char *msg, size_t msg_size) {
  const uint32_t count = set ? static_cast<uint32_t>(set->mod_count) : 0;
  return mod_compose(set ? set->mods : nullptr, count, rom, rom_size, out, out_size, msg, msg_size);
}

int kestrin_mod_set_house_door(const kestrin_mod_set *set, const char *name, uint8_t *room, int32_t *y, int32_t *x,
                               char *msg, size_t msg_size) {
  const char *slash = std::strchr(name, '/');
  const char *house_name = slash ? slash + 1 : name;
  const kestrin_mod_house *found = nullptr;
  uint32_t count = 0;
  for (uint32_t i = 0; set && i < set->mod_count; ++i) {
    const kestrin_mod *mod = set->mods[i];
    if (slash && (std::strlen(mod->name) != static_cast<size_t>(slash - name) ||
                  std::strncmp(mod->name, name, static_cast<size_t>(slash - name)) != 0)) {
      continue;
    }
    const int house = mod_find_named(mod->houses, mod->house_count, house_name);
    if (house < 0) continue;
    found = &mod->houses[house];
    ++count;
  }
  if (count > 1) {
    return kestrin_message_refuse(msg, msg_size, "two mods have a house named %s: name it MOD/%s", name, name);
  }
  if (!found) return kestrin_message_refuse(msg, msg_size, "no mod loaded has a house named %s", name);
  *room = found->room;
  *y = found->row * 16 + 56;
  *x = found->col * 16 + 24;
  return 0;
}
