/*
 * Derives a fan game's pack by matching its decoded texts byte for byte with the US texts and
 * taking over the translations of those that match. Both ROMs are identified first, then all US
 * texts are hashed, and only then can the fan texts be looked up one by one. For each,
 * us_identifier answers a US identifier or -1, which derive_text turns into one entry per
 * language. The fan_context holds the tables, the hash and two decode buffers that each lookup
 * overwrites. Memory failures surface either as answers or as std::bad_alloc, and both end in the
 * same sentence.
 */
#include "engine/language/language_fan.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/message.h"
#include "engine/language/language.h"
#include "engine/language/language_pack.h"
#include "engine/language/language_rom.h"
#include "game/rom.h"
#include "game/text.h"
#include "guest/profile.h"

namespace {

// Both the US and the fan walk start at this group, so a fan text in groups 0 to 3 gets no entry.
constexpr uint32_t first_group = 4;
constexpr uint32_t first_slots = 8192;
constexpr uint64_t first_store = 0x40000;

// Values stored as an entry's source. 1 and 4 must stay equal to moved and kept in the extraction,
// because derived entries can also carry a source copied straight from the base pack.
enum : uint32_t { moved = 1, kept = 4, fan_text = 7 };

struct pack_deleter {
  void operator()(kestrin_language_pack *pack) const { kestrin_language_pack_free(pack); }
};
using pack_ptr = std::unique_ptr<kestrin_language_pack, pack_deleter>;

// A decoded text, its final 0 counted.
struct text {
  uint8_t bytes[language_text_max];
  size_t length = 0;
};

// The US texts by their bytes: each distinct text once, tagged with the first identifier that has it. The table
// doubles its slots when half full, so any number of texts fits.
struct text_hash {
  // All distinct texts lie here end to end. Slots refer to them by offset rather than by pointer,
  // so they stay valid when the vector moves its memory.
  std::vector<uint8_t> store;
  std::vector<language_slot> slots = std::vector<language_slot>(first_slots);
  // The number of occupied slots. A slot of length 0 is free, which works because a stored text
  // counts its final 0 and so is at least 1 long.
  uint32_t used = 0;

  // A text's slot depends on the table's size, so each occupied slot is placed anew in the larger
  // table. The stored bytes and their offsets do not change.
  void grow() {
    std::vector<language_slot> larger(slots.size() * 2);
    const auto n = static_cast<uint32_t>(larger.size());
    for (const language_slot &slot : slots) {
      if (slot.length == 0) continue;
      larger[language_slot_of(larger.data(), n, store.data(), store.data() + slot.offset, slot.length)] = slot;
    }
    slots.swap(larger);
  }

  // Adds a text unless its bytes are there already. Throws std::bad_alloc when memory runs out.
  void add(const text &t, uint32_t identifier) {
    // Growing comes before the search, as it would make a slot index found earlier worthless. With
    // 8192 slots, 4096 texts fit; the next call sees 2 * 4097 = 8194 and doubles the table.
    if (2 * (used + 1) > slots.size()) grow();
    const uint32_t at = find(t);
    // The bytes are known already, so the earlier identifier keeps the slot. Since texts are added
    // in group and index order, this is what makes the tag the first identifier.
    if (slots[at].length != 0) return;
    // Room is made before the slot is filled, so running out of memory cannot leave a slot that
    // points to bytes never stored. The first text reserves 0x40000 bytes plus its own length;
    // later the capacity at least doubles.
    if (store.capacity() - store.size() < t.length)
      store.reserve(store.empty() ? first_store + t.length : 2 * store.capacity() + t.length);
    slots[at] = {static_cast<uint32_t>(store.size()), static_cast<uint16_t>(t.length),
                 static_cast<uint16_t>(identifier)};
    store.insert(store.end(), t.bytes, t.bytes + t.length);
    ++used;
  }

  // Answers the slot holding these bytes or, if they are absent, the free slot where they would
  // go. The caller tells the two apart by the slot's length.
  uint32_t find(const text &t) const {
    return language_slot_of(slots.data(), static_cast<uint32_t>(slots.size()), store.data(), t.bytes, t.length);
  }
};

// What the derivation reads.
struct fan_context {
  fan_context(const kestrin_rom_image *us_rom, const kestrin_rom_image *fan_rom) : us(us_rom), fan(fan_rom) {}

  const kestrin_rom_image *us;
  const kestrin_rom_image *fan;
  kestrin_text_tables us_source{};
  kestrin_text_tables fan_source{};
  uint32_t us_groups = 0;
  text_hash hash;
  std::unique_ptr<text> fan_text = std::make_unique<text>();
  std::unique_ptr<text> us_text = std::make_unique<text>();
};

// Every US text into the hash; false when a group's count or a text cannot be read.
bool hash_us_texts(fan_context &c) {
  for (uint32_t group = first_group; group < c.us_groups; ++group) {
    const int count = kestrin_text_count(c.us, &c.us_source, group);
    // A US text left out here would make its fan copy look like the fan game's own, so a read
    // failure ends the derivation instead of being skipped.
    if (count < 0) return false;
    for (uint32_t index = 0; index < static_cast<uint32_t>(count); ++index) {
      if (kestrin_text_decode(c.us, &c.us_source, group, index, c.us_text->bytes, sizeof c.us_text->bytes,
                              &c.us_text->length) != 0) {
        return false;
      }
      c.hash.add(*c.us_text, language_text_identifier(group, index));
    }
  }
  return true;
}

// The US identifier whose text the fan text of `group` and `index` (identifier `identifier`) is: the same
// identifier when its US text has the same bytes, else the first US text with them; -1 for none, or a fan text
// that does not decode.
int64_t us_identifier(fan_context &c, uint32_t group, uint32_t index, uint32_t identifier) {
  text &fan = *c.fan_text;
  if (kestrin_text_decode(c.fan, &c.fan_source, group, index, fan.bytes, sizeof fan.bytes, &fan.length) != 0) return -1;
  text &us = *c.us_text;
  // The own identifier is tried first because several US texts may share the same bytes while the
  // hash knows only the first. If 0x1005 and 0x2005 read alike, the hash answers 0x1005, yet a fan
  // text 0x2005 should keep the translation of 0x2005.
  if (language_text_of(c.us, &c.us_source, c.us_groups, identifier, us.bytes, &us.length) == 0 &&
      us.length == fan.length && std::memcmp(us.bytes, fan.bytes, fan.length) == 0) {
    return identifier;
  }
  const uint32_t at = c.hash.find(fan);
  // language_slot_full is no index, so it has to be ruled out before the slot is read.
  if (at == language_slot_full || c.hash.slots[at].length == 0) return -1;
  return c.hash.slots[at].tag;
}

// One fan text's entries in the five languages; false when the pack refuses one.
bool derive_text(const kestrin_language_pack *base, kestrin_language_pack *pack, uint32_t identifier, int64_t answer) {
  for (uint32_t language = 1; language < kestrin_language_count; ++language) {
    size_t length = 0;
    const uint8_t *translation =
        answer < 0 ? nullptr : kestrin_language_pack_text(base, language, static_cast<uint32_t>(answer), &length);
    uint32_t source = fan_text;
    if (answer >= 0) {
      // Without a translation the entry is kept, whatever reason the base pack had. With one it is
      // moved if the US identifier differs; otherwise the base pack's source is carried over, so
      // an adapted text stays adapted. A negative answer never gets here and stays fan_text.
      source = translation == nullptr ? kept
               : answer != static_cast<int64_t>(identifier)
                   ? moved
                   : kestrin_language_pack_source_of(base, language, identifier);
    }
    if (translation == nullptr) length = 0;
    if (language_pack_add(pack, language, identifier, source, translation, length) != 0) return false;
  }
  return true;
}

// The base pack's glyphs the fan font draws as the US font does.
void keep_glyphs(const kestrin_language_pack *base, kestrin_language_pack *pack, const kestrin_rom_image *us,
                 uint64_t us_font, const kestrin_rom_image *fan, uint64_t fan_font) {
  const uint8_t *codes = nullptr;
  const uint8_t(*tiles)[16] = nullptr;
  // Only codes listed in the base pack are looked at; for others the fan font is not compared.
  const uint32_t count = kestrin_language_pack_glyphs(base, &codes, &tiles);
  for (uint32_t g = 0; g < count; ++g) {
    uint8_t us_tile[16], fan_tile[16];
    // A tile that cannot be read in either font counts as different, so its glyph is left out and
    // the rest go on.
    if (kestrin_rom_read_bytes(us, us_font + 16u * codes[g], us_tile, 16) != 0 ||
        kestrin_rom_read_bytes(fan, fan_font + 16u * codes[g], fan_tile, 16) != 0 ||
        std::memcmp(us_tile, fan_tile, 16) != 0) {
      continue;
    }
    language_pack_add_glyph(pack, codes[g], tiles[g]);
  }
}

// Resolves both ROMs' targets; -1 with the sentence.
int targets(const kestrin_language_pack *base, const kestrin_rom_image *us, const kestrin_rom_image *fan,
            kestrin_language_target *us_target, kestrin_language_target *fan_target, char *message, size_t size) {
  const char *game = kestrin_game_name(base->game);
  kestrin_rom_identity identity{};
  if (kestrin_rom_identify(us->data, us->size, &identity, message, size) != 0) return -1;
  // base->image is the digest of the US ROM the pack was made for. Any other ROM could hold other
  // texts under the same identifiers, so the digests must match exactly.
  if (std::strcmp(identity.sha1, base->image) != 0 || language_target_of(identity.sha1, us_target) != 0) {
    return kestrin_message_refuse(message, size, "the US ROM is not the one the language pack of %s translates", game);
  }
  if (kestrin_rom_identify(fan->data, fan->size, &identity, message, size) != 0) return -1;
  // The fan ROM needs a known target that is not an original release and belongs to the base
  // pack's game.
  if (language_target_of(identity.sha1, fan_target) != 0 || fan_target->original != 0 ||
      fan_target->family != base->game) {
    return kestrin_message_refuse(message, size, "not a fan game made on %s whose texts the port knows (SHA-1 %s)",
                                  game, identity.sha1);
  }
  return 0;
}

// Expects both targets resolved by targets. The US texts must all be hashed before the first fan
// text is looked up, or later ones would go unrecognised.
kestrin_language_pack *derive(const kestrin_language_pack *base, fan_context &c,
                              const kestrin_language_target &us_target, const kestrin_language_target &fan_target,
                              char *message, size_t size) {
  if (language_source_tables(c.us, us_target.tables, &c.us_source) != 0 ||
      language_source_tables(c.fan, fan_target.tables, &c.fan_source) != 0) {
    kestrin_message_set(message, size, "the texts' tables of %s cannot be read", fan_target.name);
    return nullptr;
  }
  c.us_groups = static_cast<uint32_t>(kestrin_text_groups(c.us, &c.us_source));
  if (!hash_us_texts(c)) {
    kestrin_message_set(message, size, "the US texts cannot be read");
    return nullptr;
  }
  const auto fan_groups = static_cast<uint32_t>(kestrin_text_groups(c.fan, &c.fan_source));
  if (fan_groups == 0) {
    kestrin_message_set(message, size, "the fan game's texts cannot be read");
    return nullptr;
  }
  // The new pack keeps the base pack's game and European source but is tied to the fan ROM's
  // digest.
  pack_ptr pack(language_pack_new(base->game, base->source, fan_target.sha1));
  if (!pack) {
    kestrin_message_set(message, size, "out of memory");
    return nullptr;
  }
  for (uint32_t group = first_group; group < fan_groups; ++group) {
    const int count = kestrin_text_count(c.fan, &c.fan_source, group);
    // A fan group with a negative or zero count is passed over and gets no entries, while an
    // unreadable US group ends the derivation.
    for (uint32_t index = 0; count > 0 && index < static_cast<uint32_t>(count); ++index) {
      const uint32_t identifier = language_text_identifier(group, index);
      if (!derive_text(base, pack.get(), identifier, us_identifier(c, group, index, identifier))) {
        kestrin_message_set(message, size, "out of memory");
        return nullptr;
      }
    }
  }
  keep_glyphs(base, pack.get(), c.us, language_point_offset(us_target.tables->font), c.fan,
              language_point_offset(fan_target.tables->font));
  return pack.release();
}

}  // namespace

kestrin_language_pack *kestrin_language_pack_derive(const kestrin_language_pack *base, const uint8_t *us,
                                                    size_t us_size, const uint8_t *fan, size_t fan_size, char *message,
                                                    size_t message_size) {
  const kestrin_rom_image us_rom{us, us_size}, fan_rom{fan, fan_size};
  kestrin_language_target us_target{}, fan_target{};
  if (base == nullptr) {
    kestrin_message_set(message, message_size, "out of memory");
    return nullptr;
  }
  if (targets(base, &us_rom, &fan_rom, &us_target, &fan_target, message, message_size) != 0) return nullptr;
  // The hash and the buffers throw when memory runs out. Unwinding frees the context and the
  // unfinished pack, and the exception becomes a sentence here.
  try {
    auto c = std::make_unique<fan_context>(&us_rom, &fan_rom);
    return derive(base, *c, us_target, fan_target, message, message_size);
  } catch (const std::bad_alloc &) {
    kestrin_message_set(message, message_size, "out of memory");
    return nullptr;
  }
}
