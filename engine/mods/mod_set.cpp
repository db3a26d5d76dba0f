// The mods of one session: creation and checks, attachment, frames, the kept slots and the storage file.
#include "engine/mods/mod_set.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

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

// Drops the kept slots of a file in one pass, keeping the others' order (a storage may hold very many).
void drop_kept_of_file(kestrin_mod_set *set, int32_t file) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < set->kept_count; ++i) {
    if (set->kept[i].file == file) {
      std::free(set->kept[i].bytes);
      ++set->changes;
    } else {
      set->kept[kept++] = set->kept[i];
    }
  }
  set->kept_count = kept;
}

void drop_all_kept(kestrin_mod_set *set) {
  for (uint32_t i = 0; i < set->kept_count; ++i) std::free(set->kept[i].bytes);
  set->kept_count = 0;
}

// Appends a kept slot with a copy of the bytes. false when memory runs out (nothing added).
bool add_kept(kestrin_mod_set *set, const char *name, int32_t file, const uint8_t *bytes, size_t length) {
  if (set->kept_count == set->kept_capacity) {
    const uint32_t capacity = set->kept_capacity ? set->kept_capacity * 2 : 16;
    auto *grown =
        static_cast<kestrin_mod_kept_slot *>(std::realloc(set->kept, capacity * sizeof(kestrin_mod_kept_slot)));
    if (!grown) return false;
    set->kept = grown;
    set->kept_capacity = capacity;
  }
  uint8_t *copy = nullptr;
  if (length != 0) {
    copy = static_cast<uint8_t *>(std::malloc(length));
    if (!copy) return false;
    std::memcpy(copy, bytes, length);
  }
  kestrin_mod_kept_slot &slot = set->kept[set->kept_count++];
  std::snprintf(slot.name, sizeof slot.name, "%s", name);
  slot.file = file;
  slot.bytes = copy;
  slot.length = length;
  return true;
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
      const uint32_t count = set->kept_count;
      for (uint32_t i = 0; i < count; ++i) {
        const kestrin_mod_kept_slot from = set->kept[i];  // a copy: adding may move the array
        if (from.file == current && add_kept(set, from.name, file, from.bytes, from.length)) ++set->changes;
      }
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

// The first pass: every record well formed and, with live values, every live value of a running mod one table.
int check_records(const kestrin_mod_set *set, const uint8_t *bytes, size_t length, bool live, char *msg,
                  size_t msg_size) {
  for (size_t at = header_size; at < length;) {
    record r{};
    if (next_record(bytes, length, &at, &r, msg, msg_size) != 0) return -1;
    kestrin_mod *mod = live && r.live ? loaded_mod(set, r.name) : nullptr;
    if (!mod || mod->stopped) continue;
    char inner[inner_message_size];
    if (mod_store_check(mod, r.bytes, r.length, inner, sizeof inner) != 0) {
      return kestrin_message_refuse(msg, msg_size, "mod %s: %s", mod->name, inner);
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
// for the same slot keeps one (memory within a small multiple of the file's size), and the written-back file
// holds each slot once.
using kept_index = std::unordered_map<std::string, uint32_t>;

// A kept slot from a record of a mod not loaded: the last record of a (mod, file) wins, in the place of the first;
// an empty value keeps nothing (an empty slot is no slot: the file is written without it). false when memory
// runs out.
bool keep_record(kestrin_mod_set *set, kept_index &index, const record &r) {
  try {
    std::string key = std::string(r.name) + '/' + static_cast<char>('0' + r.file);
    const auto found = index.find(key);
    if (found == index.end()) {
      if (r.length == 0) return true;
      if (!add_kept(set, r.name, r.file, r.bytes, r.length)) return false;
      index.emplace(std::move(key), set->kept_count - 1);
      return true;
    }
    kestrin_mod_kept_slot &slot = set->kept[found->second];
    uint8_t *copy = nullptr;
    if (r.length != 0) {
      copy = static_cast<uint8_t *>(std::malloc(r.length));
      if (!copy) return false;
      std::memcpy(copy, r.bytes, r.length);
    }
    std::free(slot.bytes);
    slot.bytes = copy;
    slot.length = r.length;
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// After a read: drops the kept slots a later empty record emptied, keeping the others' order, and gives back
// the room the array's doubling left unused.
void settle_kept(kestrin_mod_set *set) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < set->kept_count; ++i) {
    if (set->kept[i].length != 0) set->kept[kept++] = set->kept[i];
  }
  set->kept_count = kept;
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
  std::fprintf(file, "mod.identity=%s\n", set->identity);
  for (uint32_t i = 0; i < set->mod_count; ++i) kestrin_mod_summary(set->mods[i], file);
  std::fprintf(file, "mod.calls_run=%u\n", set->guest ? kestrin_guest_calls_done(set->guest) : 0u);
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
    if (!live || mod->stopped) continue;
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
    const kestrin_mod_kept_slot &slot = set->kept[i];
    append_record(out, "slot", slot.name, slot.file, slot.bytes, slot.length);
  }
  if (out.failed) {
    std::free(out.bytes);
    kestrin_message_set(msg, msg_size, "out of memory");
    return nullptr;
  }
  if (length) *length = out.length;
  return out.bytes;
}

int kestrin_mod_set_storage_load(kestrin_mod_set *set, const uint8_t *bytes, size_t length, int live, char *msg,
                                 size_t msg_size) {
  if (!bytes || length < header_size || std::memcmp(bytes, header, header_size) != 0) {
    return kestrin_message_refuse(msg, msg_size, "not a storage of mods (kestrin-mod-storage 1)");
  }
  if (check_records(set, bytes, length, live != 0, msg, msg_size) != 0) return -1;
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
