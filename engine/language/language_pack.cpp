/*
 * Holds the texts, graphics and glyphs of one game's languages in memory and turns them into a
 * file and back. Entries keep offsets into one shared byte store, so the store may move as it
 * grows. The add functions check each entry and demand rising order; the parser fills a pack
 * through the same functions, so files obey the same rules and the binary search can rely on the
 * order. Parsing checks magic, format, checksum and header before the body. The fingerprint ties a
 * pack to the tables built into the program, and the file's last 40 bytes are the SHA-1 of all
 * before them.
 */
#include "engine/language/language_pack.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/language/language.h"
#include "engine/language/language_config.h"
#include "engine/language/language_gfx.h"
#include "engine/language/language_rom.h"
#include "game/rom.h"
#include "game/sha1.h"
#include "game/whole_file.h"
#include "guest/profile.h"

namespace {

constexpr char magic[] = "KESTRIN LANGPACK";
// The 16 characters without the terminator that the array also holds.
constexpr size_t magic_length = 16;
constexpr size_t digest_length = 40;
// 16 + 2 + 1 + 3 * 40 = 139, which is also where the body's reader starts.
constexpr size_t header_length = 139;  // magic, format, game and the three digests
// Languages 1 to 5 go into the file, each even when it holds nothing; the add functions and the
// parser refuse language 0.
constexpr uint32_t written_languages = 5;
constexpr uint64_t first_growth = 0x40000;

void say(char *message, size_t size, const char *format, ...) {
  if (message == nullptr || size == 0) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, size, format, arguments);
  va_end(arguments);
}

void copy_digest(char *out, const char *digest) {
  // Anything but exactly 40 characters, null included, leaves the empty string.
  out[0] = 0;
  if (digest != nullptr && std::strlen(digest) == digest_length) std::memcpy(out, digest, digest_length + 1);
}

// An entry array grows when its count is 0 or a power of two, to twice the count (one entry at first).
template <typename T>
bool grow_entries(T **entries, uint32_t count) {
  // No capacity is stored, because the count tells it: an array of 4 is full at 4 and grows to 8,
  // while counts 5, 6 and 7 return here at once.
  if (count != 0 && (count & (count - 1)) != 0) return true;
  if (count >= 0x80000000u) return false;
  const size_t wanted = count == 0 ? 1 : 2 * static_cast<size_t>(count);
  T *grown = static_cast<T *>(std::realloc(*entries, wanted * sizeof(T)));
  if (grown == nullptr) return false;
  *entries = grown;
  return true;
}

// Copies a piece into the byte store, growing it to the piece's length plus twice the capacity (plus 0x40000 at
// first); its offset, or -1 when memory runs out or the store would pass 32-bit offsets.
int64_t store_piece(kestrin_language_pack *pack, const uint8_t *bytes, size_t length) {
  // Comparing with the room left avoids a sum that could overflow, and keeps each offset within 32
  // bits.
  if (length > 0xFFFFFFFFu - pack->store_used) return -1;
  if (pack->store_used + length > pack->store_capacity) {
    // A first piece of 100 bytes gives 100 + 262,144. The bytes used never pass the old capacity,
    // so adding the length to twice that capacity is enough for the new piece.
    const uint64_t capacity = length + (pack->store_capacity == 0 ? first_growth : 2 * pack->store_capacity);
    uint8_t *grown = static_cast<uint8_t *>(std::realloc(pack->store, capacity));
    if (grown == nullptr) return -1;
    // The store may have moved, so pointers handed out earlier by the text and graphic getters are
    // no longer valid, and `bytes` must not point into the store itself.
    pack->store = grown;
    pack->store_capacity = capacity;
  }
  const uint64_t offset = pack->store_used;
  if (length != 0) std::memcpy(pack->store + offset, bytes, length);
  pack->store_used += length;
  return static_cast<int64_t>(offset);
}

const language_pack_text *find_text(const kestrin_language_pack *pack, uint32_t language, uint32_t identifier) {
  if (pack == nullptr || language >= kestrin_language_count) return nullptr;
  const language_pack_text *entries = pack->texts[language];
  // The search keeps to low <= index < high and needs strictly rising identifiers, which
  // language_pack_add enforces. A language without texts has a count of 0, so its null array is
  // not read.
  uint32_t low = 0, high = pack->text_count[language];
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (entries[middle].identifier == identifier) return &entries[middle];
    if (entries[middle].identifier < identifier) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

// ---- The file's bytes.

// A growing buffer of the serialiser; any failure makes it fail for good.
struct writer {
  uint8_t *bytes = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  bool failed = false;

  // Whoever hands the buffer on must set bytes to null first, or it is freed here as well.
  ~writer() { std::free(bytes); }
  void put(const void *data, size_t length) {
    // After a failure further puts do nothing, so callers can write a whole file and look at
    // failed once at the end.
    if (failed || length == 0) return;
    if (length > capacity - used) {
      // Starts at 4,096 and doubles until the data fits: 5,000 bytes into an empty buffer make it
      // 8,192.
      size_t wanted = capacity == 0 ? 4096 : capacity;
      while (wanted - used < length) wanted *= 2;
      uint8_t *grown = static_cast<uint8_t *>(std::realloc(bytes, wanted));
      if (grown == nullptr) {
        // The old buffer stays in bytes, where the destructor frees it.
        failed = true;
        return;
      }
      bytes = grown;
      capacity = wanted;
    }
    std::memcpy(bytes + used, data, length);
    used += length;
  }
  void put8(uint32_t value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    put(&byte, 1);
  }
  void put16(uint32_t value) {
    // Low byte first, as get16 reads it: 0x1234 is written as 34 12.
    const uint8_t pair[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8 & 0xFF)};
    put(pair, 2);
  }
};

void put_digest(writer &out, const char *digest) {
  char field[digest_length];
  // The field has a fixed width and no terminator: a shorter digest is filled up with '0' on the
  // right, so the header keeps its 139 bytes.
  std::memset(field, '0', sizeof field);
  std::memcpy(field, digest, std::min(std::strlen(digest), digest_length));
  out.put(field, sizeof field);
}

void put_language(writer &out, const kestrin_language_pack *pack, uint32_t language) {
  // A language is its code with a length byte, then the texts, then the graphics. Each of these is
  // a count, a table of fixed-size entries and then all their bytes. parse_language reads in
  // exactly this order, so a change here needs one there and a new format number.
  const char *code = kestrin_language_code(language);
  out.put8(static_cast<uint32_t>(std::strlen(code)));
  out.put(code, std::strlen(code));
  const uint32_t texts = pack->text_count[language];
  out.put16(texts);
  for (uint32_t n = 0; n < texts; ++n) {
    const language_pack_text &entry = pack->texts[language][n];
    out.put16(entry.identifier);
    out.put8(entry.source);
    out.put16(entry.length);
  }
  // A second pass in the same order as the table. No offset is written, since the reader finds
  // each text by adding up the lengths before it.
  for (uint32_t n = 0; n < texts; ++n) {
    const language_pack_text &entry = pack->texts[language][n];
    out.put(pack->store + entry.offset, entry.length);
  }
  const uint32_t graphics = pack->graphic_count[language];
  out.put16(graphics);
  for (uint32_t n = 0; n < graphics; ++n) {
    const language_pack_graphic &graphic = pack->graphics[language][n];
    out.put8(graphic.bank);
    out.put16(graphic.address);
    out.put8(graphic.tiles);
    out.put8(graphic.mode);
    out.put16(graphic.length);
  }
  for (uint32_t n = 0; n < graphics; ++n) {
    const language_pack_graphic &graphic = pack->graphics[language][n];
    out.put(pack->store + graphic.offset, graphic.length);
  }
}

// The file's bytes as they are read: every read is checked against the end (the trailer's start).
struct reader {
  const uint8_t *bytes;
  size_t end;
  size_t at;

  bool take(size_t length, const uint8_t **out) {
    // `at` never passes `end`, so the subtraction cannot wrap, and a refused read leaves the
    // position where it was.
    if (length > end - at) return false;
    *out = bytes + at;
    at += length;
    return true;
  }
  bool get8(uint32_t *out) {
    const uint8_t *p = nullptr;
    if (!take(1, &p)) return false;
    *out = p[0];
    return true;
  }
  bool get16(uint32_t *out) {
    const uint8_t *p = nullptr;
    if (!take(2, &p)) return false;
    *out = static_cast<uint32_t>(p[1]) << 8 | p[0];
    return true;
  }
};

bool parse_glyphs(reader &in, kestrin_language_pack *pack) {
  uint32_t count = 0;
  if (!in.get8(&count) || count > language_glyphs_max) return false;
  for (uint32_t n = 0; n < count; ++n) {
    const uint8_t *glyph = nullptr;
    // 17 bytes a glyph: its code and then the 16 bytes of its tile.
    if (!in.take(17, &glyph) || language_pack_add_glyph(pack, glyph[0], glyph + 1) != 0) return false;
  }
  return true;
}

bool parse_texts(reader &in, kestrin_language_pack *pack, uint32_t language) {
  uint32_t count = 0;
  const uint8_t *table = nullptr;
  // An entry is 5 bytes: identifier (2), source (1) and length (2). Taking the table whole leaves
  // the reader at the first text, and the loop then takes the texts one after another.
  if (!in.get16(&count) || !in.take(5 * static_cast<size_t>(count), &table)) return false;
  for (uint32_t n = 0; n < count; ++n) {
    const uint8_t *entry = table + 5 * static_cast<size_t>(n);
    const uint32_t identifier = static_cast<uint32_t>(entry[1]) << 8 | entry[0];
    const uint32_t source = entry[2];
    const size_t length = static_cast<size_t>(entry[4]) << 8 | entry[3];
    const uint8_t *text = nullptr;
    // The order of identifiers, the final 0x00 and which sources may have bytes are left to
    // language_pack_add. It is given null for length 0.
    if (source > 7 || !in.take(length, &text) ||
        language_pack_add(pack, language, identifier, source, length ? text : nullptr, length) != 0) {
      return false;
    }
  }
  return true;
}

bool parse_graphics(reader &in, kestrin_language_pack *pack, uint32_t language) {
  uint32_t count = 0;
  const uint8_t *table = nullptr;
  // An entry is 7 bytes: bank (1), address (2), tiles (1), mode (1) and length (2), with the
  // pictures' bytes after the whole table.
  if (!in.get16(&count) || !in.take(7 * static_cast<size_t>(count), &table)) return false;
  for (uint32_t n = 0; n < count; ++n) {
    const uint8_t *entry = table + 7 * static_cast<size_t>(n);
    kestrin_language_graphic graphic{};
    graphic.bank = entry[0];
    graphic.address = static_cast<uint16_t>(entry[2] << 8 | entry[1]);
    graphic.tiles = entry[3];
    graphic.mode = entry[4];
    graphic.length = static_cast<uint16_t>(entry[6] << 8 | entry[5]);
    // graphic.bytes points into the file's buffer only until language_pack_add_graphic copies it
    // into the store, so the pack outlives the file.
    if (!in.take(graphic.length, &graphic.bytes) || language_pack_add_graphic(pack, language, &graphic) != 0) {
      return false;
    }
  }
  return true;
}

bool parse_language(reader &in, kestrin_language_pack *pack, uint32_t *seen) {
  uint32_t code_length = 0;
  const uint8_t *code = nullptr;
  if (!in.get8(&code_length) || code_length >= 8 || !in.take(code_length, &code)) return false;
  uint32_t language = 0;
  const std::string_view text(reinterpret_cast<const char *>(code), code_length);
  // `seen` has a bit for each language already read, so a second block for the same language is
  // refused. The code is parsed first, because the shift needs its result.
  if (language_code_parse(text, &language) != 0 || language == 0 || (*seen >> language & 1) != 0) return false;
  *seen |= 1u << language;
  return parse_texts(in, pack, language) && parse_graphics(in, pack, language);
}

bool parse_body(reader &in, kestrin_language_pack *pack) {
  uint32_t languages = 0, seen = 0;
  if (!parse_glyphs(in, pack) || !in.get8(&languages)) return false;
  for (uint32_t n = 0; n < languages; ++n) {
    if (!parse_language(in, pack, &seen)) return false;
  }
  // The content must end exactly where the trailer starts; bytes left over are refused. The number
  // of languages is not fixed, so a file with fewer than five still parses.
  return in.at == in.end;
}

// Checks 4 to 6 of the parse: the European ROM, the target and the fingerprint; 0 or -1 with the sentence.
int check_header(const uint8_t *bytes, const char *name, char *message, size_t size, uint32_t *game,
                 char (*digests)[41]) {
  // The three digests start at bytes 19, 59 and 99, after magic, format and game: source ROM,
  // target image and fingerprint. The caller must have made sure of 139 bytes.
  for (int n = 0; n < 3; ++n) {
    std::memcpy(digests[n], bytes + 19 + digest_length * n, digest_length);
    digests[n][digest_length] = 0;
  }
  kestrin_rom_identity identity{};
  *game = bytes[18];
  // The identity is filled by the first test and used by the last, so the order matters. Game 0 is
  // refused by itself, so that it cannot match a source lookup that gives 0.
  if (kestrin_rom_known(digests[0], &identity) != 0 || *game == 0 ||
      kestrin_language_source_game(&identity) != *game) {
    say(message, size, "%s was not extracted from a European ROM the port knows", name);
    return -1;
  }
  kestrin_language_target target{};
  if (language_target_of(digests[1], &target) != 0 || target.family != *game) {
    say(message, size, "%s is not the language pack of a game the port knows", name);
    return -1;
  }
  char fingerprint[41];
  // Computed anew from the tables in this program, so a pack made when any of their texts differed
  // fails the comparison below.
  language_fingerprint(&target, fingerprint);
  if (std::memcmp(fingerprint, digests[2], digest_length) != 0) {
    say(message, size, "%s was made by another version of the port or from other tables: extract it again from the "
        "European ROM", name);
    return -1;
  }
  return 0;
}

unsigned bank(uint32_t point) { return kestrin_guest_bank_of(point); }
unsigned address(uint32_t point) { return kestrin_guest_address_of(point); }

kestrin_language_pack *empty_pack(uint32_t game, const char *source_sha1, const char *image_sha1) {
  // Zeroed memory is the valid empty state: null arrays and counts of 0 are what grow_entries,
  // store_piece and kestrin_language_pack_free start from.
  auto *pack = static_cast<kestrin_language_pack *>(std::calloc(1, sizeof(kestrin_language_pack)));
  if (pack == nullptr) return nullptr;
  pack->game = game;
  copy_digest(pack->source, source_sha1);
  copy_digest(pack->image, image_sha1);
  return pack;
}

// FNV-1a of 32 bits.
uint32_t fnv32(const uint8_t *bytes, size_t length) {
  uint32_t hash = 0x811C9DC5u;
  for (size_t n = 0; n < length; ++n) hash = (hash ^ bytes[n]) * 16777619u;
  return hash;
}

// The file counts a language's texts and graphics in 16 bits: a pack holding all 65,536 identifiers of one
// language has no file form.
bool counts_fit_the_file(const kestrin_language_pack *pack) {
  for (uint32_t language = 1; language <= written_languages; ++language) {
    if (pack->text_count[language] > 0xFFFF || pack->graphic_count[language] > 0xFFFF) return false;
  }
  return true;
}

}  // namespace

kestrin_language_pack *language_pack_new(uint32_t game, const char *source_sha1, const char *image_sha1) {
  kestrin_language_pack *pack = empty_pack(game, source_sha1, image_sha1);
  kestrin_language_target target{};
  // An image that is no known target still gives a pack, only with an empty fingerprint.
  if (pack != nullptr && language_target_of(pack->image, &target) == 0) language_fingerprint(&target, pack->fingerprint);
  return pack;
}

void kestrin_language_pack_free(kestrin_language_pack *pack) {
  if (pack == nullptr) return;
  // Runs over all languages, filled or not, as free accepts the null arrays.
  for (uint32_t language = 0; language < kestrin_language_count; ++language) {
    std::free(pack->texts[language]);
    std::free(pack->graphics[language]);
  }
  std::free(pack->store);
  std::free(pack);
}

int language_pack_add(kestrin_language_pack *pack, uint32_t language, uint32_t identifier, uint32_t source,
                      const uint8_t *bytes, size_t length) {
  if (pack == nullptr || language < 1 || language >= kestrin_language_count || source > 7 || identifier > 0xFFFF) {
    return -1;
  }
  const uint32_t count = pack->text_count[language];
  // Strictly rising, so a duplicate is refused as well: after 0x0105 the next may be 0x0106 or
  // above. Callers must add in order; nothing is sorted later.
  if (count != 0 && identifier <= pack->texts[language][count - 1].identifier) return -1;
  // Sources 0 to 3 come with a text that ends in 0x00; sources 4 to 7 are entries without bytes,
  // for which length must be 0.
  const bool carries_text = source <= 3;
  // The length is tested before bytes[length - 1] is read, so 0 does not index before the start.
  if (carries_text && (bytes == nullptr || length < 1 || length > language_text_max || bytes[length - 1] != 0)) {
    return -1;
  }
  if (!carries_text && length != 0) return -1;
  if (!grow_entries(&pack->texts[language], count)) return -1;
  const int64_t offset = carries_text ? store_piece(pack, bytes, length) : 0;
  if (offset < 0) return -1;
  pack->texts[language][count] = {static_cast<uint16_t>(identifier), static_cast<uint8_t>(source),
                                  static_cast<uint16_t>(length), static_cast<uint32_t>(offset)};
  // The count goes up last. If growing or storing fails above, the pack still shows the entries it
  // had, and the same add may be tried again.
  pack->text_count[language] = count + 1;
  return 0;
}

int language_pack_add_graphic(kestrin_language_pack *pack, uint32_t language, const kestrin_language_graphic *graphic) {
  if (pack == nullptr || graphic == nullptr || language < 1 || language >= kestrin_language_count) return -1;
  const kestrin_language_graphic &g = *graphic;
  // The limit of 127 for tiles also protects the buffer below: (127 + 1) * 16 is its 2,048 bytes.
  if (g.address < 0x4000 || g.address > 0x7FFF || g.bank == 0 || g.bank > 63 || g.tiles > 127 || g.mode > 3 ||
      g.length == 0 || g.length > language_gfx_max || g.bytes == nullptr) {
    return -1;
  }
  const uint32_t count = pack->graphic_count[language];
  if (count != 0) {
    const language_pack_graphic &last = pack->graphics[language][count - 1];
    // Bank and address form one rising key: bank 2 at 0x7FF0 gives 0x027FF0, which comes before
    // bank 3 at 0x4000, 0x034000.
    if ((static_cast<uint32_t>(g.bank) << 16 | g.address) <= (static_cast<uint32_t>(last.bank) << 16 | last.address)) {
      return -1;
    }
  }
  uint8_t picture[128 * 16];
  size_t consumed = 0;
  // A trial run whose picture is thrown away: the data must unpack to tiles + 1 tiles of 16 bytes
  // and be used up to its last byte. A graphic that would not unpack therefore never enters a
  // pack.
  if (language_gfx_decompress(g.bytes, g.length, 0, g.mode, picture, (g.tiles + 1u) * 16u, &consumed) != 0 ||
      consumed != g.length) {
    return -1;
  }
  if (!grow_entries(&pack->graphics[language], count)) return -1;
  const int64_t offset = store_piece(pack, g.bytes, g.length);
  if (offset < 0) return -1;
  // This struct has tiles and mode before the address, unlike kestrin_language_graphic, so the
  // values cannot be copied across in the same order.
  pack->graphics[language][count] = {g.bank, g.tiles, g.mode, g.address, g.length, static_cast<uint32_t>(offset)};
  pack->graphic_count[language] = count + 1;
  return 0;
}

int language_pack_add_glyph(kestrin_language_pack *pack, uint32_t code, const uint8_t *tile) {
  // Codes are not compared with those already held, so they may come in any order and may repeat.
  if (pack == nullptr || tile == nullptr || code < 16 || code > 255 || pack->glyph_count >= language_glyphs_max) {
    return -1;
  }
  pack->glyph_codes[pack->glyph_count] = static_cast<uint8_t>(code);
  std::memcpy(pack->glyph_tiles[pack->glyph_count], tile, 16);
  ++pack->glyph_count;
  return 0;
}

uint32_t kestrin_language_pack_game(const kestrin_language_pack *pack) { return pack ? pack->game : 0; }
const char *kestrin_language_pack_source(const kestrin_language_pack *pack) { return pack ? pack->source : ""; }
const char *kestrin_language_pack_image(const kestrin_language_pack *pack) { return pack ? pack->image : ""; }

uint32_t kestrin_language_pack_count(const kestrin_language_pack *pack, uint32_t language) {
  return pack && language < kestrin_language_count ? pack->text_count[language] : 0;
}

const uint8_t *kestrin_language_pack_text(const kestrin_language_pack *pack, uint32_t language, uint32_t identifier,
                                          size_t *length) {
  const language_pack_text *entry = find_text(pack, language, identifier);
  // Null stands both for a missing text and for an entry without bytes, and *length is then left
  // alone; kestrin_language_pack_source_of gives the entry's source. The pointer lasts until the
  // next add or the free.
  if (entry == nullptr || entry->length == 0) return nullptr;
  if (length) *length = entry->length;
  return pack->store + entry->offset;
}

uint32_t kestrin_language_pack_source_of(const kestrin_language_pack *pack, uint32_t language, uint32_t identifier) {
  const language_pack_text *entry = find_text(pack, language, identifier);
  // A missing text answers 6, which an entry may also hold, so 6 alone does not prove that there
  // is none.
  return entry ? entry->source : 6;
}

const uint8_t *kestrin_language_pack_nth(const kestrin_language_pack *pack, uint32_t language, uint32_t n,
                                         uint32_t *identifier, uint32_t *source, size_t *length) {
  if (pack == nullptr || language >= kestrin_language_count || n >= pack->text_count[language]) return nullptr;
  const language_pack_text &entry = pack->texts[language][n];
  if (identifier) *identifier = entry.identifier;
  if (source) *source = entry.source;
  if (length) *length = entry.length;
  // An entry without bytes also returns null, though its identifier and source are set. Loop up to
  // kestrin_language_pack_count, not until the first null.
  return entry.length ? pack->store + entry.offset : nullptr;
}

void kestrin_language_pack_tally(const kestrin_language_pack *pack, uint32_t language, uint32_t *counts) {
  if (counts == nullptr) return;
  // `counts` needs room for eight numbers, one for each source 0 to 7, and is cleared even when
  // there is no pack.
  std::memset(counts, 0, 8 * sizeof *counts);
  if (pack == nullptr || language >= kestrin_language_count) return;
  for (uint32_t n = 0; n < pack->text_count[language]; ++n) ++counts[pack->texts[language][n].source & 7];
}

uint32_t kestrin_language_pack_glyphs(const kestrin_language_pack *pack, const uint8_t **codes,
                                      const uint8_t (**tiles)[16]) {
  if (pack == nullptr) return 0;
  // The pointers go to the pack's own arrays and last as long as it does; without a pack they are
  // not set.
  if (codes) *codes = pack->glyph_codes;
  if (tiles) *tiles = pack->glyph_tiles;
  return pack->glyph_count;
}

uint32_t kestrin_language_pack_graphic_count(const kestrin_language_pack *pack, uint32_t language) {
  return pack && language < kestrin_language_count ? pack->graphic_count[language] : 0;
}

int kestrin_language_pack_graphic(const kestrin_language_pack *pack, uint32_t language, uint32_t n,
                                  kestrin_language_graphic *graphic) {
  if (pack == nullptr || graphic == nullptr || language >= kestrin_language_count || n >= pack->graphic_count[language]) {
    return -1;
  }
  const language_pack_graphic &g = pack->graphics[language][n];
  *graphic = {g.bank, g.address, g.tiles, g.mode, g.length, pack->store + g.offset};
  return 0;
}

uint8_t *language_pack_serialise(const kestrin_language_pack *pack, size_t *size) {
  if (pack == nullptr || size == nullptr || !counts_fit_the_file(pack)) return nullptr;
  writer out;
  out.put(magic, magic_length);
  out.put16(language_pack_format);
  out.put8(pack->game);
  put_digest(out, pack->source);
  put_digest(out, pack->image);
  put_digest(out, pack->fingerprint);
  out.put8(pack->glyph_count);
  for (uint32_t n = 0; n < pack->glyph_count; ++n) {
    out.put8(pack->glyph_codes[n]);
    out.put(pack->glyph_tiles[n], 16);
  }
  out.put8(written_languages);
  for (uint32_t language = 1; language <= written_languages; ++language) put_language(out, pack, language);
  char trailer[41];
  // Hashes all that was written so far. The trailer itself is outside the hash, as
  // language_pack_parse expects.
  kestrin_sha1_hex(out.bytes, out.used, trailer);
  out.put(trailer, digest_length);
  if (out.failed) return nullptr;
  *size = out.used;
  uint8_t *bytes = out.bytes;
  // Passes the buffer to the caller, who releases it with std::free; otherwise the writer's
  // destructor would free it on return.
  out.bytes = nullptr;
  return bytes;
}

kestrin_language_pack *language_pack_parse(const uint8_t *bytes, size_t size, const char *name, char *message,
                                           size_t message_size) {
  if (name == nullptr) name = "the language pack";
  if (bytes == nullptr || size < magic_length || std::memcmp(bytes, magic, magic_length) != 0) {
    say(message, message_size, "%s is not a language pack", name);
    return nullptr;
  }
  // Low byte first; a file too short to have the two bytes counts as format 0. The format is
  // looked at before the checksum, so a pack of another format is named as that and not as
  // damaged.
  const uint32_t format = size < magic_length + 2 ? 0 : static_cast<uint32_t>(bytes[17]) << 8 | bytes[16];
  if (format != language_pack_format) {
    say(message, message_size, "%s is a language pack of format %u, this version reads %u: extract it again from the "
        "European ROM", name, format, language_pack_format);
    return nullptr;
  }
  char trailer[41];
  if (size >= magic_length + 2 + digest_length) kestrin_sha1_hex(bytes, size - digest_length, trailer);
  // The size is tested again so that the trailer is compared only when it was computed above.
  if (size < magic_length + 2 + digest_length || std::memcmp(trailer, bytes + size - digest_length, digest_length) != 0) {
    say(message, message_size, "%s is a damaged language pack (its checksum is not its content's): extract it again "
        "from the European ROM", name);
    return nullptr;
  }
  const size_t body = size - digest_length;
  uint32_t game = 0;
  char digests[3][41] = {};
  // The checksum can match on a file too short for its header; check_header would then copy
  // digests from beyond the body.
  if (body < header_length) {
    say(message, message_size, "%s was not extracted from a European ROM the port knows", name);
    return nullptr;
  }
  if (check_header(bytes, name, message, message_size, &game, digests) != 0) return nullptr;
  // The fingerprint was checked to be the target's.
  kestrin_language_pack *pack = empty_pack(game, digests[0], digests[1]);
  if (pack != nullptr) copy_digest(pack->fingerprint, digests[2]);
  if (pack == nullptr) {
    say(message, message_size, "out of memory");
    return nullptr;
  }
  // Ends at the trailer, so the checksum's digits cannot be read as content.
  reader in{bytes, body, header_length};
  if (!parse_body(in, pack)) {
    // Entries added before the fault are dropped with the pack; a caller never gets a part of one.
    kestrin_language_pack_free(pack);
    say(message, message_size, "%s is a damaged language pack: extract it again from the European ROM", name);
    return nullptr;
  }
  return pack;
}

kestrin_language_pack *kestrin_language_pack_read(const char *path, char *message, size_t message_size) {
  if (path == nullptr) {
    say(message, message_size, "cannot read the language pack : %s", std::strerror(ENOENT));
    return nullptr;
  }
  const kestrin_file_held file = kestrin_file_hold(path, kestrin_language_pack_file_limit);
  // The sentence has its figure written out, so a change of kestrin_language_pack_file_limit has
  // to be made here too. An empty file is no read error and is told by its length.
  const char *reason = file.error == EFBIG ? "it holds more than 8 MiB"
                       : file.error != 0   ? kestrin_file_read_reason(file.error)
                       : file.length == 0  ? "it is empty"
                                           : nullptr;
  if (reason != nullptr) {
    say(message, message_size, "cannot read the language pack %s: %s", path, reason);
    return nullptr;
  }
  // The file's bytes are released on return, which is fine because the pack has its own copies.
  return language_pack_parse(file.bytes.get(), file.length, path, message, message_size);
}

int language_pack_write_with(const kestrin_file_ops *ops, const kestrin_language_pack *pack, const char *path,
                             char *message, size_t message_size) {
  // Tested here for the sake of its own sentence: language_pack_serialise returns null for this as
  // it does for lack of memory.
  if (pack != nullptr && !counts_fit_the_file(pack)) {
    say(message, message_size, "cannot write %s: a language pack holds at most 65,535 texts of a language",
        path ? path : "");
    return -1;
  }
  size_t size = 0;
  uint8_t *bytes = language_pack_serialise(pack, &size);
  if (bytes == nullptr) {
    say(message, message_size, "out of memory");
    return -1;
  }
  const int written = kestrin_file_write_whole(ops, path, ".tmp", bytes, size);
  // Taken at once, before a later call can change errno.
  const int failure = errno;
  std::free(bytes);
  if (written != 1) {
    say(message, message_size, "cannot write %s: %s", path ? path : "", kestrin_file_write_reason(failure));
    return -1;
  }
  return 0;
}

int kestrin_language_pack_write(const kestrin_language_pack *pack, const char *path, char *message,
                                size_t message_size) {
  return language_pack_write_with(&kestrin_file_ops_system, pack, path, message, message_size);
}

void kestrin_language_pack_digest(const kestrin_language_pack *pack, char *out) {
  if (out == nullptr) return;
  out[0] = 0;
  size_t size = 0;
  uint8_t *bytes = language_pack_serialise(pack, &size);
  if (bytes == nullptr) return;
  // The trailer is already the SHA-1 of the content, so it is copied and not computed again. This
  // is the same digest that the written file ends with; `out` needs 41 bytes.
  std::memcpy(out, bytes + size - digest_length, digest_length);
  out[digest_length] = 0;
  std::free(bytes);
}

void language_fingerprint_tables(uint32_t family, language_fingerprint_table *tables) {
  // Family 1 takes the first exceptions table and any other family, 0 included, the second. The
  // order of the three is part of the fingerprint.
  const char *texts[3] = {family == 1 ? kestrin_language_exceptions_ages : kestrin_language_exceptions_seasons,
                          kestrin_language_own_texts, kestrin_language_corrections};
  for (int n = 0; n < 3; ++n) tables[n] = {texts[n], std::strlen(texts[n])};
}

size_t language_fingerprint_text(const kestrin_language_target *target, uint32_t revision,
                                 const language_fingerprint_table *tables, size_t count, char **text) {
  *text = nullptr;
  if (target == nullptr || target->tables == nullptr) return 0;
  const kestrin_guest_table_set &t = *target->tables;
  char head[160];
  const int head_length = std::snprintf(
      head, sizeof head, "revision %u\ntexts %02x:%04x %02x:%04x %02x:%04x split %02x font %02x:%04x\n", revision,
      bank(t.text_table_point), address(t.text_table_point), bank(t.text_second_point), address(t.text_second_point),
      bank(t.text_third_point), address(t.text_third_point), static_cast<unsigned>(t.text_split_group), bank(t.font),
      address(t.font));
  writer out;
  out.put(head, static_cast<size_t>(head_length));
  for (size_t n = 0; n < count; ++n) {
    char line[48];
    // The length before each table keeps their borders in the hash: without it "ab" and "c" would
    // give the same text as "a" and "bc".
    const int line_length = std::snprintf(line, sizeof line, "table %zu\n", tables[n].length);
    out.put(line, static_cast<size_t>(line_length));
    out.put(tables[n].text, tables[n].length);
  }
  // Lets the text be read as a string; the returned length leaves this byte out, so it is not
  // hashed.
  out.put8(0);
  if (out.failed) return 0;
  *text = reinterpret_cast<char *>(out.bytes);
  // The caller now owns the text and releases it with std::free, as language_fingerprint_of does.
  out.bytes = nullptr;
  return out.used - 1;
}

void language_fingerprint_of(const kestrin_language_target *target, uint32_t revision,
                             const language_fingerprint_table *tables, size_t count, char *out) {
  char *text = nullptr;
  const size_t length = language_fingerprint_text(target, revision, tables, count, &text);
  if (text == nullptr) {
    // Without a target or memory the result is still 40 digits and a terminator.
    std::memset(out, '0', digest_length);
    out[digest_length] = 0;
    return;
  }
  kestrin_sha1_hex(text, length, out);
  std::free(text);
}

void language_fingerprint(const kestrin_language_target *target, char *out) {
  language_fingerprint_table tables[3];
  language_fingerprint_tables(target ? target->family : 0, tables);
  // A higher revision than 1 would change each fingerprint, and check_header would then refuse the
  // packs written before it.
  language_fingerprint_of(target, 1, tables, 3, out);
}

uint32_t language_slot_of(const language_slot *slots, uint32_t n, const uint8_t *store, const uint8_t *bytes,
                          size_t length) {
  // n must be a power of two, because & (n - 1) stands in for the remainder; any other n is
  // answered like a full table.
  if (slots == nullptr || n == 0 || (n & (n - 1)) != 0) return language_slot_full;
  const uint32_t first = fnv32(bytes, length) & (n - 1);
  for (uint32_t probe = 0; probe < n; ++probe) {
    // Goes on to the next slot and wraps at the end: with n = 8 and a first slot of 6 it tries 6,
    // 7, 0, 1 and so on.
    const uint32_t slot = (first + probe) & (n - 1);
    const language_slot &s = slots[slot];
    // Gives the slot with the same bytes or the first free one; the caller tells them apart by a
    // length of 0. As the search stops at a free slot, emptying one could hide entries placed
    // after it.
    if (s.length == 0 || (s.length == length && std::memcmp(store + s.offset, bytes, length) == 0)) return slot;
  }
  return language_slot_full;
}
