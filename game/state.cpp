/*
 * Packs a core's state and its companion data into one savestate buffer, and checks, takes apart
 * and loads such buffers. The layout is a magic, a version and then numbered fields, each a 4-byte
 * little-endian length followed by its bytes. Saving goes through one writer whose first failure
 * is reported at the end; reading checks the header, then steps through the fields with one
 * bounds-checked walker. Loading compares the identifying texts, confirms the structure and copies
 * the host block before it touches the core. The accessors either lend pointers into the caller's
 * bytes or copy text out.
 */
#include "game/state.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "core/message.h"
#include "game/bytes.h"

namespace {

using kestrin::game::buffer;
using kestrin::game::le32;

constexpr std::string_view magic = "KESTRINST";
constexpr uint32_t format_version = 1;
// The 9 characters of the magic and the 4 version bytes; the first field's length starts at offset
// 13.
constexpr uint64_t header_size = 13;  // magic and version
constexpr uint64_t first_capacity = 4096;
constexpr int field_count = 10;
constexpr int last_required_field = 6;  // fields 7 to 10 may be absent

// Turns a null text into an empty one, so that missing names are written as empty fields and
// compared as such.
std::string_view text_of(const char *text) { return text ? std::string_view(text) : std::string_view(); }

// ---------------------------------------------------------------------------------------------------------
// Writing

// Appends fields to a malloc buffer that doubles its capacity as needed. The first failure sticks: nothing
// more is appended and `failure` says why.
struct writer {
  buffer data;
  uint64_t used = 0;
  uint64_t capacity = 0;
  const char *failure = nullptr;

  // Makes room for `more` bytes beyond `used`. Capacity starts at 4096 and doubles: a need of
  // 10000 bytes goes 4096, 8192, 16384.
  bool reserve(uint64_t more) {
    if (used + more <= capacity) return true;
    uint64_t wanted = capacity ? capacity : first_capacity;
    while (wanted < used + more) wanted *= 2;
    // When realloc fails the old block stays valid and still belongs to data, which frees it
    // later.
    auto *grown = static_cast<uint8_t *>(std::realloc(data.get(), wanted));
    if (grown == nullptr) {
      failure = "out of memory";
      return false;
    }
    (void)data.release();
    // The old pointer had to be released first: realloc has already disposed of that block, and
    // reset would free it a second time.
    data.reset(grown);
    capacity = wanted;
    return true;
  }

  void append(const void *bytes, uint64_t length) {
    if (failure || !reserve(length)) return;
    // An empty field may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length != 0) std::memcpy(data.get() + used, bytes, length);
    used += length;
  }

  // Writes the low byte first on any host, so that le32 reads the value back: 1 becomes 01 00 00
  // 00.
  void put_u32(uint32_t value) {
    const uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    append(le, 4);
  }

  // A field of at most `bound` bytes (its bound for the cores built in, below the format's 64 MiB).
  void put_field(const void *bytes, uint64_t length, uint64_t bound) {
    // Only an empty field may have a null pointer; the assertion is gone in builds with NDEBUG.
    assert(length == 0 || bytes != nullptr);
    if (failure) return;
    // Both limits are tested before the length is written, so the cast to 32 bits below cannot cut
    // it and a refused field leaves no bytes behind.
    if (length > kestrin_state_field_limit) {
      failure = "a savestate part is larger than 64 MiB";
      return;
    }
    if (length > bound) {
      failure = "a savestate part is larger than a savestate may hold";
      return;
    }
    put_u32(static_cast<uint32_t>(length));
    append(bytes, length);
  }

  // The text is stored without a terminating zero; its length alone marks the end.
  void put_text(std::string_view text) { put_field(text.data(), text.size(), kestrin_state_text_limit); }
};

// ---------------------------------------------------------------------------------------------------------
// Reading

enum class header_verdict { ok, not_state, truncated, other_version };

// The order of the tests matters: at least 9 bytes are needed before the magic can be compared,
// and 13 before the version can be read. A right magic with only 9 to 12 bytes is therefore
// truncated, while a shorter input is not a savestate at all.
header_verdict check_header(const uint8_t *bytes, uint64_t size) {
  if (bytes == nullptr || size <= 8 || std::memcmp(bytes, magic.data(), magic.size()) != 0)
    return header_verdict::not_state;
  if (size < header_size) return header_verdict::truncated;
  if (le32(bytes + magic.size()) != format_version) return header_verdict::other_version;
  return header_verdict::ok;
}

constexpr const char *truncated = kestrin_state_damaged;

// The header's sentence: 0 when it passes, else -1 with why not.
int refuse_header(const uint8_t *bytes, uint64_t size, char *msg, size_t msg_size) {
  switch (check_header(bytes, size)) {
    case header_verdict::not_state:
      return kestrin_message_refuse(msg, msg_size, "not a savestate of The Kestrin Project");
    case header_verdict::truncated:
      return kestrin_message_refuse(msg, msg_size, truncated);
    case header_verdict::other_version:
      return kestrin_message_refuse(msg, msg_size, "the savestate has another format version");
    case header_verdict::ok:
      break;
  }
  return 0;
}

// Walks the fields after the header; each must have its 4-byte length, a length within the limit and its
// bytes within the file.
struct field_reader {
  // Borrowed, like the spans handed out from it: the caller's buffer must outlive them.
  const uint8_t *bytes;
  uint64_t size;
  uint64_t pos = header_size;

  // Gives the next field and moves past it; on failure neither *field nor pos changes. The header
  // must have passed first: then pos, starting at 13, never exceeds size and the subtraction
  // cannot wrap.
  bool next(std::span<const uint8_t> *field) {
    if (size - pos < 4) return false;
    const uint64_t length = le32(bytes + pos);
    // Compared by subtraction so that a huge length cannot overflow a sum. With size 30 and pos
    // 13, 17 bytes remain, so a length of 13 is the largest accepted.
    if (length > kestrin_state_field_limit || length > size - pos - 4) return false;
    *field = {bytes + pos + 4, static_cast<size_t>(length)};
    pos += 4 + length;
    return true;
  }
};

// The fields of a savestate whose header passes, in order, up to the first broken one.
struct fields_read {
  std::array<std::span<const uint8_t>, field_count> fields{};
  int count = 0;
  // Fields 1 to 6 at least, and either all ten (what follows the tenth is not read) or the last one found ends
  // the file: nothing cut inside a field or inside a field's length.
  bool whole = false;
};

// A header that does not pass gives count 0 and whole false, so callers that skip the header's
// sentence still get a refusal.
fields_read read_fields(const uint8_t *bytes, uint64_t size) {
  fields_read read;
  if (check_header(bytes, size) != header_verdict::ok) return read;
  field_reader reader{bytes, size};
  while (read.count < field_count && reader.next(&read.fields[static_cast<size_t>(read.count)])) ++read.count;
  // Seven fields followed by two stray bytes are not whole, because the walker stops at the
  // seventh with pos short of size. Seven fields ending exactly at size are.
  read.whole = read.count >= last_required_field && (read.count == field_count || reader.pos == size);
  return read;
}

// A text field up to its first zero byte.
std::string_view as_text(std::span<const uint8_t> field) {
  const std::string_view whole(reinterpret_cast<const char *>(field.data()), field.size());
  // Without a zero byte find gives npos, and substr then keeps the whole field.
  return whole.substr(0, whole.find('\0'));
}

// Field n (1-based) of a savestate whose fields 1 to `needed` are whole: 0 with the field, else -1.
int find_field(const uint8_t *bytes, size_t size, int n, int needed, std::span<const uint8_t> *field) {
  const fields_read read = read_fields(bytes, size);
  // Asks only for the leading fields, not a whole savestate, so the names can still be read from a
  // file cut further on.
  if (read.count < needed) return -1;
  *field = n <= read.count ? read.fields[static_cast<size_t>(n - 1)] : std::span<const uint8_t>();
  return 0;
}

// The finders of fields 6 to 10: the savestate whole; an absent or empty field gives none.
int find_block(const uint8_t *bytes, size_t size, int n, const uint8_t **out, size_t *length) {
  *out = nullptr;
  *length = 0;
  const fields_read read = read_fields(bytes, size);
  // Stricter than find_field: a block from a file cut anywhere before its end is not handed out,
  // even when the block itself is complete. The pointer given on success lies inside bytes and is
  // not to be freed.
  if (!read.whole) return -1;
  if (n <= read.count && !read.fields[static_cast<size_t>(n - 1)].empty()) {
    *out = read.fields[static_cast<size_t>(n - 1)].data();
    *length = read.fields[static_cast<size_t>(n - 1)].size();
  }
  return 0;
}

// Copies a text field zero-terminated; false when it does not fit.
bool copy_text(std::span<const uint8_t> field, char *out, size_t capacity) {
  // Equal sizes are refused too, because the zero needs a byte: 8 characters need a capacity of 9.
  // On refusal out is untouched.
  if (field.size() >= capacity) return false;
  if (!field.empty()) std::memcpy(out, field.data(), field.size());
  out[field.size()] = '\0';
  return true;
}

// A text as the difference sentence shows it: "none" when empty, at most 1024 bytes.
std::string_view shown(std::string_view text) { return text.empty() ? "none" : text.substr(0, 1024); }

// Compares a saved text field with the running text, both up to a zero byte; 0, or -1 with the difference
// sentence.
int compare_text(std::string_view what, std::span<const uint8_t> field, std::string_view running, char *msg,
                 size_t msg_size) {
  const std::string_view saved = as_text(field);
  const std::string_view now = running.substr(0, running.find('\0'));
  if (saved == now) return 0;
  // Shortened only for the message, after the full texts were compared, so two long texts that
  // differ late are still refused. The cut also keeps the lengths within the int that %.*s takes.
  const std::string_view a = shown(saved), b = shown(now);
  return kestrin_message_refuse(msg, msg_size, "the savestate was made with another %.*s (%.*s, now %.*s)",
                                static_cast<int>(what.size()), what.data(), static_cast<int>(a.size()), a.data(),
                                static_cast<int>(b.size()), b.data());
}

}  // namespace

int kestrin_state_serialize(kestrin_core *core, const kestrin_state_parts *parts, uint8_t **out, size_t *size_out,
                            char *msg, size_t msg_size) {
  *out = nullptr;
  *size_out = 0;
  const size_t state_size = kestrin_core_state_size(core);
  // malloc(0) may answer null, which would look like a failure here, so at least one byte is asked
  // for.
  buffer state(static_cast<uint8_t *>(std::malloc(state_size ? state_size : 1)));
  if (!state || kestrin_core_save_state(core, state.get(), state_size) != 0)
    return kestrin_message_refuse(msg, msg_size, "the core could not serialise its state");

  writer w;
  w.append(magic.data(), magic.size());
  w.put_u32(format_version);
  // The order of these calls fixes the field numbers the readers use: 1 core version, 2 game, 3
  // ROM, 4 mods, 5 core state, 6 host state, 7 mods storage, 8 transition, 9 compact text, 10 text
  // box. Moving one breaks existing savestates.
  w.put_text(text_of(kestrin_core_version(core)));
  w.put_text(text_of(parts->game));
  w.put_text(text_of(parts->rom));
  w.put_text(text_of(parts->mods));
  w.put_field(state.get(), state_size, kestrin_state_core_limit);
  w.put_field(parts->host_state, parts->host_state_size, kestrin_state_block_limit);
  w.put_field(parts->mods_storage, parts->mods_storage_size, kestrin_state_mods_limit);
  w.put_field(parts->transition, parts->transition_size, kestrin_state_block_limit);
  w.put_field(parts->compact_text, parts->compact_text_size, kestrin_state_block_limit);
  w.put_field(parts->text_box, parts->text_box_size, kestrin_state_block_limit);
  // One test covers all the writes above, since after a failure the writer ignores later ones. The
  // partial buffer is freed with w, and *out stays null. On success the caller receives the
  // buffer, and the size is the bytes used, not the capacity.
  if (w.failure) return kestrin_message_refuse(msg, msg_size, "%s", w.failure);
  *out = w.data.release();
  *size_out = static_cast<size_t>(w.used);
  return 0;
}

int kestrin_state_deserialize(kestrin_core *core, const kestrin_state_parts *parts, const uint8_t *bytes, size_t size,
                              uint8_t **host_out, size_t *host_size_out, char *msg, size_t msg_size) {
  *host_out = nullptr;
  *host_size_out = 0;
  if (refuse_header(bytes, size, msg, msg_size) != 0) return -1;
  struct identity_field {
    std::string_view what;
    std::string_view running;
  };
  // In the order of fields 1 to 4, because the loop below pairs each entry with the next field
  // read.
  const identity_field identities[] = {
      {"core version", text_of(kestrin_core_version(core))},
      {"game", text_of(parts->game)},
      {"ROM", text_of(parts->rom)},
      {"set of mods and gameplay options", text_of(parts->mods)},
  };
  field_reader reader{bytes, size};
  std::span<const uint8_t> field;
  for (const identity_field &identity : identities) {
    if (!reader.next(&field)) return kestrin_message_refuse(msg, msg_size, truncated);
    // The first difference ends the loading, so a file made with another game is reported as such
    // even if it is also cut short later on.
    if (compare_text(identity.what, field, identity.running, msg, msg_size) != 0) return -1;
  }
  std::span<const uint8_t> core_state, host_state;
  // The reader has seen only six fields; read_fields walks again from the start to make sure that
  // the optional ones after them are not cut either.
  if (!reader.next(&core_state) || !reader.next(&host_state) || !read_fields(bytes, size).whole)
    return kestrin_message_refuse(msg, msg_size, truncated);
  // The host copy is made before the core is touched, so that a failed allocation leaves the game as it was.
  buffer host;
  if (!host_state.empty()) {
    // The extra byte holds a zero after the data and is not counted in *host_size_out. An empty
    // host state gives null and size 0, which is still success.
    host.reset(static_cast<uint8_t *>(std::malloc(host_state.size() + 1)));
    if (!host) return kestrin_message_refuse(msg, msg_size, truncated);
    std::memcpy(host.get(), host_state.data(), host_state.size());
    host.get()[host_state.size()] = 0;
  }
  // The last step that can fail. On refusal the host copy is freed on return, and the outputs stay
  // null and 0.
  if (kestrin_core_load_state(core, core_state.data(), core_state.size()) != 0)
    return kestrin_message_refuse(msg, msg_size, "%s", kestrin_state_core_refused);
  *host_out = host.release();
  *host_size_out = host_state.size();
  return 0;
}

int kestrin_state_check(const uint8_t *bytes, size_t size, const kestrin_state_parts *parts, char *msg,
                        size_t msg_size) {
  if (refuse_header(bytes, size, msg, msg_size) != 0) return -1;
  const fields_read read = read_fields(bytes, size);
  if (!read.whole) return kestrin_message_refuse(msg, msg_size, truncated);
  // The array counts from 0, so fields[1] is field 2. Core version and mods are not compared here,
  // so a savestate that passes can still be refused by kestrin_state_deserialize.
  if (compare_text("game", read.fields[1], text_of(parts->game), msg, msg_size) != 0) return -1;
  return compare_text("ROM", read.fields[2], text_of(parts->rom), msg, msg_size);
}

// Tries the saved core state on a temporary core, leaving any running one alone. Answers 1 when it
// loads, 0 when the savestate is not whole or the core refuses the state, and -1 when no core
// could be created from the ROM.
int kestrin_state_core_loads(const uint8_t *bytes, size_t size, int32_t kind, const uint8_t *rom, size_t rom_size) {
  const uint8_t *state = nullptr;
  size_t length = 0;
  if (kestrin_state_core_state(bytes, size, &state, &length) != 0) return 0;
  const kestrin_core_options options{0, 0, kind, 1};
  kestrin_core *core = kestrin_core_create(rom, rom_size, &options);
  if (!core) return -1;
  const int loaded = kestrin_core_load_state(core, state, length) == 0 ? 1 : 0;
  // Reached whether or not the state loaded, so the temporary core does not leak.
  kestrin_core_destroy(core);
  return loaded;
}

int kestrin_state_text_differs(const char *what, const char *saved, const char *running, char *msg, size_t msg_size) {
  const std::string_view text = text_of(saved);
  // Wraps the text as if it were a saved field, so the comparison and its sentence are the same as
  // in loading. A null text counts as empty and shows as "none".
  const std::span<const uint8_t> field(reinterpret_cast<const uint8_t *>(text.data()), text.size());
  return compare_text(text_of(what), field, text_of(running), msg, msg_size);
}

int kestrin_state_core_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length) {
  return find_block(bytes, size, 5, out, length);
}
int kestrin_state_host_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length) {
  return find_block(bytes, size, 6, out, length);
}
int kestrin_state_mods_storage(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length) {
  return find_block(bytes, size, 7, out, length);
}
int kestrin_state_transition_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length) {
  return find_block(bytes, size, 8, out, length);
}
int kestrin_state_compact_text_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length) {
  return find_block(bytes, size, 9, out, length);
}
int kestrin_state_text_box_state(const uint8_t *bytes, size_t size, const uint8_t **out, size_t *length) {
  return find_block(bytes, size, 10, out, length);
}

int kestrin_state_core_version(const uint8_t *bytes, size_t size, char *out, size_t capacity) {
  // Tested before out[0] is written, since a capacity of 0 leaves no room even for the zero.
  if (capacity == 0) return -1;
  out[0] = '\0';
  std::span<const uint8_t> field;
  // Either step may fail without touching out, which then stays the empty text set above.
  return find_field(bytes, size, 1, 1, &field) == 0 && copy_text(field, out, capacity) ? 0 : -1;
}

int kestrin_state_game(const uint8_t *bytes, size_t size, char *game, size_t game_capacity, char *rom,
                       size_t rom_capacity) {
  if (game_capacity == 0 || rom_capacity == 0) return -1;
  game[0] = '\0';
  rom[0] = '\0';
  std::span<const uint8_t> game_field, rom_field;
  // Both searches ask for three whole fields, so a file cut inside the ROM field does not give the
  // game alone.
  if (find_field(bytes, size, 2, 3, &game_field) != 0 || find_field(bytes, size, 3, 3, &rom_field) != 0 ||
      !copy_text(game_field, game, game_capacity) || !copy_text(rom_field, rom, rom_capacity)) {
    // The game may already have been copied when the ROM text turns out not to fit; clearing both
    // keeps a caller from seeing half an answer.
    game[0] = '\0';
    rom[0] = '\0';
    return -1;
  }
  return 0;
}

int kestrin_state_mods(const uint8_t *bytes, size_t size, char *out, size_t capacity) {
  if (capacity == 0) return -1;
  out[0] = '\0';
  std::span<const uint8_t> field;
  // Needs fields 1 to 4 whole; a core state cut short after them does not matter here.
  return find_field(bytes, size, 4, 4, &field) == 0 && copy_text(field, out, capacity) ? 0 : -1;
}
