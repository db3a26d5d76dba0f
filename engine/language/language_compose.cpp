#include "engine/language/language_compose.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/message.h"
#include "engine/language/language_gfx.h"
#include "engine/language/language_pack.h"
#include "engine/language/language_rom.h"
#include "engine/language/language_wrap.h"
#include "game/rom.h"
#include "game/sha1.h"
#include "guest/profile.h"

namespace {

constexpr char bank_magic[] = "KESTRIN LANGUAGE";
constexpr uint8_t bank_version = 2;
constexpr uint64_t bank_size = 0x4000;
constexpr uint64_t header_size = 32;
constexpr uint64_t code_field = 14;
constexpr uint64_t entry_size = 3;
constexpr uint64_t mib = uint64_t{1} << 20;
constexpr uint32_t first_group = 4;
constexpr uint32_t item_names = 13;  // TX_09xx: never laid out again
constexpr uint32_t slot_count = 8192;
constexpr uint32_t pages_per_text = 64;
constexpr uint32_t inline_max = 64;
constexpr uint32_t source_missing = 6;
constexpr uint16_t entry_lacking = 0, entry_kept = 1;

struct free_deleter {
  void operator()(uint8_t *bytes) const { std::free(bytes); }
};
struct wrap_deleter {
  void operator()(kestrin_language_wrap *wrap) const { language_wrap_free(wrap); }
};
struct keep_deleter {
  void operator()(kestrin_language_keep *keep) const { language_keep_free(keep); }
};

// Where a composition's image goes: a new image handed over in *image (room none), or the caller's room of
// room_size bytes; its size goes to *size.
struct output {
  uint8_t **image;
  uint8_t *room;
  size_t room_size;
  size_t *size;
};

// One composition's working state; lives for one call.
struct composition {
  const kestrin_language_pack *pack;  // none for English
  uint32_t language;
  const kestrin_language_target *target;
  const kestrin_text_layout *layout;  // none without a layout
  kestrin_language_counts *counts;
  char *message;
  size_t message_size;

  uint8_t *out = nullptr;                          // the composed image: owned's, or the caller's room
  std::unique_ptr<uint8_t, free_deleter> owned{};  // a new image
  size_t size = 0;
  uint64_t bank_start = 0;
  uint64_t cursor = 0;  // the next free byte for a text
  kestrin_text_tables source{};
  uint32_t groups = 0;
  std::vector<uint32_t> text_counts{};          // per group; 0 for groups 0 to 3 and unreadable lists
  std::vector<language_slot> slots{};           // texts stored, keyed by their bytes
  std::vector<std::array<uint64_t, 4>> held{};  // per group: the texts another text continues with or shows
  std::unique_ptr<kestrin_language_wrap, wrap_deleter> wrap{};
  std::unique_ptr<kestrin_language_keep, keep_deleter> keep{};
  std::array<uint8_t, language_text_max> decoded{};
  std::array<uint8_t, language_wrap_text_max> laid{};
  std::array<uint32_t, pages_per_text> page_starts{}, page_ends{};
  uint32_t page_count = 0;

  kestrin_rom_image rom() const { return {out, size}; }
  const char *code() const { return kestrin_language_code(language); }
  const char *name() const { return target->name ? target->name : "?"; }
};

// 1. The output's size: 2 MiB for a released game's image of 1 or 2 MiB; a fan game's own size when the image is
// the target and holds 2 MiB.
int output_size(composition &c, const uint8_t *image, size_t size) {
  if (c.target->original) {
    if (size != mib && size != 2 * mib)
      return kestrin_message_refuse(c.message, c.message_size, "a language plays on the US ROM only");
    c.size = 2 * mib;
    return 0;
  }
  char sha1[41];
  kestrin_sha1_hex(image, size, sha1);
  if (size < 2 * mib || std::strcmp(sha1, c.target->sha1) != 0) {
    return kestrin_message_refuse(c.message, c.message_size, "the pack's language plays on %s only", c.name());
  }
  c.size = size;
  return 0;
}

// 2. Every byte from the language bank's start to the image's end, at most to 2 MiB, is 0.
bool banks_free(const uint8_t *image, size_t size, uint64_t bank_start) {
  const uint64_t end = size < language_compose_text_end ? size : language_compose_text_end;
  for (uint64_t at = bank_start; at < end; ++at) {
    if (image[at] != 0) return false;
  }
  return true;
}

// 4. The text tables of the output: G groups and their counts, whose header, group table and entries fit the
// header's bank.
int read_tables(composition &c) {
  const kestrin_rom_image rom = c.rom();
  const int groups =
      language_source_tables(&rom, c.target->tables, &c.source) == 0 ? kestrin_text_groups(&rom, &c.source) : 0;
  uint64_t entries = 0;
  if (groups >= 1 && groups <= 255) {
    c.groups = static_cast<uint32_t>(groups);
    c.text_counts.assign(c.groups, 0);
    for (uint32_t g = first_group; g < c.groups; ++g) {
      const int count = kestrin_text_count(&rom, &c.source, g);
      c.text_counts[g] = count > 0 ? static_cast<uint32_t>(count) : 0;
      entries += c.text_counts[g];
    }
  }
  const uint64_t header = header_size + 4 * uint64_t{c.groups} + entry_size * entries;
  if (c.groups == 0 || header > bank_size) {
    return kestrin_message_refuse(c.message, c.message_size, "the image's text tables are not those of %s", c.name());
  }
  c.cursor = c.bank_start + header;
  return 0;
}

// 5. The pack's glyphs over the font.
int place_glyphs(composition &c) {
  if (c.pack == nullptr) return 0;
  const uint8_t *codes = nullptr;
  const uint8_t(*tiles)[16] = nullptr;
  const uint32_t count = kestrin_language_pack_glyphs(c.pack, &codes, &tiles);
  const uint64_t font = language_point_offset(c.target->tables->font);
  for (uint32_t n = 0; n < count; ++n) {
    const uint64_t at = font + 16 * uint64_t{codes[n]};
    if (at + 16 > c.size) {
      return kestrin_message_refuse(c.message, c.message_size, "the image's text tables are not those of %s", c.name());
    }
    std::memcpy(c.out + at, tiles[n], 16);
  }
  return 0;
}

// The text the bank holds for text `index` of group g as it stands before any layout: the pack's text of the
// language, or the image's own English text; none when there is none or it does not decode.
const uint8_t *held_text(composition &c, uint32_t g, uint32_t index, size_t *length) {
  if (c.pack != nullptr) {
    return kestrin_language_pack_text(c.pack, c.language, language_text_identifier(g, index), length);
  }
  const kestrin_rom_image rom = c.rom();
  if (kestrin_text_decode(&rom, &c.source, g, index, c.decoded.data(), c.decoded.size(), length) != 0) return nullptr;
  return c.decoded.data();
}

bool marked(const composition &c, uint32_t g, uint32_t index) { return (c.held[g][index >> 6] >> (index & 63)) & 1; }

// 6. The line breaker over the output's font, the kind's kept texts, the words of every text the bank will hold
// and the texts shown inline or continued with.
int prepare_layout(composition &c) {
  const kestrin_text_layout &layout = *c.layout;
  const kestrin_rom_image rom = c.rom();
  kestrin_game_font font{};
  const bool readable = kestrin_text_font(&rom, language_point_offset(c.target->tables->font), &font) == 0;
  if (readable && layout.classic) {
    const kestrin_game_font proportional = font;
    kestrin_text_font_fixed(&proportional, &font);
  }
  if (readable && (layout.lines == 0 || layout.lines == 2)) {
    c.wrap.reset(language_wrap_new(&font, layout.pixels, c.language));
  }
  if (!c.wrap) {
    return kestrin_message_refuse(c.message, c.message_size,
                                  "the compact text's layout of %u pixels a line cannot be made", layout.pixels);
  }
  c.keep.reset(language_keep_load(c.target->kind, c.message, c.message_size));
  if (!c.keep) return -1;
  c.held.assign(c.groups, {});
  for (uint32_t g = first_group; g < c.groups; ++g) {
    for (uint32_t i = 0; i < c.text_counts[g]; ++i) {
      size_t length = 0;
      const uint8_t *text = held_text(c, g, i, &length);
      if (text == nullptr) continue;
      language_wrap_learn(c.wrap.get(), text, length);
      uint8_t targets[inline_max];
      const uint32_t count = language_text_inline_targets(text, length, targets, inline_max);
      for (uint32_t n = 0; n < count; ++n) c.held[g][targets[n] >> 6] |= uint64_t{1} << (targets[n] & 63);
    }
  }
  return 0;
}

// 7. Magic, version, G and the code padded with zeros.
void write_header(composition &c) {
  uint8_t *bank = c.out + c.bank_start;
  std::memcpy(bank, bank_magic, 16);
  bank[16] = bank_version;
  bank[17] = static_cast<uint8_t>(c.groups);
  const char *code = c.code();
  std::memcpy(bank + 18, code, std::min<size_t>(std::strlen(code), code_field));
}

void put16(uint8_t *at, uint64_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Stores a text's bytes, or finds them stored: 0 with their image offset (and whether they were stored now), or
// -1 when they do not fit below the text area's end.
int store(composition &c, const uint8_t *text, size_t length, uint64_t *offset, bool *fresh) {
  const uint32_t slot = language_slot_of(c.slots.data(), slot_count, c.out, text, length);
  // At most (0x4000 - 32 - 4 G) / 3 texts reach the bank, fewer than the slots: the index never fills.
  if (slot != language_slot_full && c.slots[slot].length != 0) {
    *offset = c.slots[slot].offset;
    *fresh = false;
    return 0;
  }
  if (c.cursor % bank_size + length > bank_size) c.cursor = (c.cursor / bank_size + 1) * bank_size;
  if (c.cursor + length > language_compose_text_end) {
    return kestrin_message_refuse(c.message, c.message_size, "the %s texts do not fit the image's language banks",
                                  c.code());
  }
  std::memcpy(c.out + c.cursor, text, length);
  if (slot != language_slot_full) {
    c.slots[slot] = {static_cast<uint32_t>(c.cursor), static_cast<uint16_t>(length), 0};
  }
  *offset = c.cursor;
  *fresh = true;
  c.cursor += length;
  c.counts->text_bytes += static_cast<uint32_t>(length);
  return 0;
}

// The pages of the text laid out last, stored at offset, into the session's laid pages.
void add_pages(composition &c, uint64_t offset) {
  kestrin_laid_pages *pages = c.layout->pages;
  if (pages == nullptr) return;
  const uint32_t recorded = c.page_count < pages_per_text ? c.page_count : pages_per_text;
  pages->dropped += c.page_count - recorded;
  for (uint32_t n = 0; n < recorded; ++n) {
    if (pages->pairs == nullptr || pages->count >= pages->capacity) {
      ++pages->dropped;
      continue;
    }
    pages->pairs[2 * pages->count] = static_cast<uint32_t>(offset + c.page_starts[n]);
    pages->pairs[2 * pages->count + 1] = static_cast<uint32_t>(offset + c.page_ends[n]);
    ++pages->count;
  }
}

// With a layout: whether the text is laid out again (then *text and *length take the new text) or kept, with
// the counts of both and the boxes.
bool lay_out(composition &c, uint32_t g, uint32_t index, const uint8_t **text, size_t *length) {
  kestrin_language_counts &counts = *c.counts;
  const uint32_t before = language_text_boxes(*text, *length);
  counts.boxes_before += before;
  if (language_keep_has(c.keep.get(), c.language, language_text_identifier(g, index)) || marked(c, g, index)) {
    ++counts.texts_layout_kept;
    counts.boxes_after += before;
    return false;
  }
  size_t laid_length = 0;
  const int answer = language_wrap_text_pages(c.wrap.get(), *text, *length, c.laid.data(), c.laid.size(), &laid_length,
                                              c.page_starts.data(), c.page_ends.data(), pages_per_text, &c.page_count);
  if (answer != language_wrap_laid_out) {
    counts.texts_not_held += answer == language_wrap_not_held;
    counts.boxes_after += before;
    return false;
  }
  ++counts.texts_laid_out;
  counts.boxes_after += language_text_boxes(c.laid.data(), laid_length);
  *text = c.laid.data();
  *length = laid_length;
  return true;
}

void put_entry(uint8_t *entry, uint64_t bank, uint16_t address) {
  entry[0] = static_cast<uint8_t>(bank);
  put16(entry + 1, address);
}

// 8. The entries of group g at image offset `entries`, each text stored or found.
int compose_group(composition &c, uint32_t g, uint64_t entries) {
  kestrin_language_counts &counts = *c.counts;
  for (uint32_t i = 0; i < c.text_counts[g]; ++i) {
    uint8_t *entry = c.out + entries + entry_size * i;
    size_t length = 0;
    const uint8_t *text = held_text(c, g, i, &length);
    const bool translated = c.pack != nullptr;
    if (text == nullptr && translated &&
        kestrin_language_pack_source_of(c.pack, c.language, language_text_identifier(g, i)) == source_missing) {
      put_entry(entry, 0, entry_lacking);
      ++counts.texts_lacking;
      continue;
    }
    const bool laid = text != nullptr && c.layout != nullptr && g != item_names && lay_out(c, g, i, &text, &length);
    if (text == nullptr || (!translated && !laid)) {
      put_entry(entry, 0, entry_kept);
      ++counts.texts_kept;
      continue;
    }
    uint64_t offset = 0;
    bool fresh = false;
    if (store(c, text, length, &offset, &fresh) != 0) return -1;
    if (laid && fresh) add_pages(c, offset);
    put_entry(entry, offset / bank_size, static_cast<uint16_t>(0x4000 | (offset % bank_size) | (laid ? 0x8000 : 0)));
    ++counts.texts_composed;
  }
  return 0;
}

// 3. The output: the image, then zeros up to the output's size. A new image is zeroed by the allocator: one of 2 MiB
// comes as fresh pages, and clearing its room past the US image (a MiB) by hand touched every one of them. A room
// smaller than the output is memory the composition lacks.
int take_output(composition &c, const uint8_t *image, size_t size, const output &to) {
  if (to.room == nullptr) {
    c.owned.reset(static_cast<uint8_t *>(std::calloc(c.size, 1)));
    c.out = c.owned.get();
  } else if (to.room_size >= c.size) {
    c.out = to.room;
    std::memset(c.out + size, 0, c.size - size);
  }
  if (c.out == nullptr) return kestrin_message_refuse(c.message, c.message_size, "out of memory");
  std::memcpy(c.out, image, size);
  return 0;
}

// Steps 1 to 10 on a composition whose pack, language, target and layout are set.
int compose(composition &c, const uint8_t *image, size_t size, const output &to) {
  if (output_size(c, image, size) != 0) return -1;
  c.bank_start = uint64_t{c.target->language_bank} * bank_size;
  if (c.bank_start < size && !banks_free(image, size, c.bank_start)) {
    return kestrin_message_refuse(c.message, c.message_size, "the image's language banks are taken");
  }
  if (take_output(c, image, size, to) != 0) return -1;
  c.slots.assign(slot_count, language_slot{0, 0, 0});
  if (read_tables(c) != 0 || place_glyphs(c) != 0) return -1;
  if (c.layout != nullptr && prepare_layout(c) != 0) return -1;
  write_header(c);
  uint64_t entries = c.bank_start + header_size + 4 * uint64_t{c.groups};
  for (uint32_t g = first_group; g < c.groups; ++g) {
    if (c.text_counts[g] == 0) continue;
    uint8_t *slot = c.out + c.bank_start + header_size + 4 * g;
    put16(slot, entries - c.bank_start);
    put16(slot + 2, c.text_counts[g]);
    if (compose_group(c, g, entries) != 0) return -1;
    entries += entry_size * c.text_counts[g];
  }
  if (c.pack != nullptr && c.target->original &&
      language_gfx_compose(c.pack, c.language, c.out, c.size, c.counts, c.message, c.message_size) != 0) {
    return -1;
  }
  kestrin_image_finish(c.out, c.size);
  *to.size = c.size;
  if (to.image != nullptr) *to.image = c.owned.release();
  return 0;
}

// Runs a composition with the caller's outputs made ready and cleaned up after a failure.
int run(const kestrin_language_pack *pack, uint32_t language, const kestrin_language_target &target,
        const uint8_t *image, size_t size, const kestrin_text_layout *layout, const output &to,
        kestrin_language_counts *counts, char *message, size_t message_size) {
  kestrin_language_counts scratch{};
  int result = -1;
  if (image == nullptr || to.size == nullptr || (to.image == nullptr && to.room == nullptr)) {
    result = kestrin_message_refuse(message, message_size, "a language plays on the US ROM only");
  } else {
    try {
      composition c{pack, language, &target, layout, counts ? counts : &scratch, message, message_size};
      result = compose(c, image, size, to);
    } catch (const std::bad_alloc &) {
      result = kestrin_message_refuse(message, message_size, "out of memory");
    }
  }
  if (result != 0 && layout != nullptr && layout->pages != nullptr) layout->pages->count = layout->pages->dropped = 0;
  return result;
}

const kestrin_text_layout *given_layout(const kestrin_text_layout *layout) {
  return layout != nullptr && layout->pixels != 0 ? layout : nullptr;
}

void clear_outputs(const kestrin_text_layout *layout, const output &to, kestrin_language_counts *counts) {
  if (layout != nullptr && layout->pages != nullptr) layout->pages->count = layout->pages->dropped = 0;
  if (to.image) *to.image = nullptr;
  if (to.size) *to.size = 0;
  if (counts) *counts = kestrin_language_counts{};
}

int compose_pack(const kestrin_language_pack *pack, uint32_t language, const uint8_t *image, size_t size,
                 const kestrin_text_layout *layout, const output &to, kestrin_language_counts *counts, char *message,
                 size_t message_size) {
  clear_outputs(layout, to, counts);
  kestrin_language_target target{};
  const char *sha1 = pack != nullptr ? kestrin_language_pack_image(pack) : "";
  if (pack == nullptr || language_target_of(sha1, &target) != 0 || target.family != kestrin_language_pack_game(pack)) {
    return kestrin_message_refuse(message, message_size,
                                  "the pack translates an image the port does not know (SHA-1 %s)", sha1);
  }
  if (language < 1 || language >= kestrin_language_count || kestrin_language_pack_count(pack, language) == 0) {
    return kestrin_message_refuse(message, message_size, "the pack has no %s text", kestrin_language_code(language));
  }
  layout = given_layout(layout);
  if (layout != nullptr && !target.original) {
    return kestrin_message_refuse(message, message_size,
                                  "the compact text lays out a fan game's texts in its English alone");
  }
  return run(pack, language, target, image, size, layout, to, counts, message, message_size);
}

int compose_english(const char *image_sha1, const uint8_t *image, size_t size, const kestrin_text_layout *layout,
                    const output &to, kestrin_language_counts *counts, char *message, size_t message_size) {
  clear_outputs(layout, to, counts);
  kestrin_language_target target{};
  if (language_target_of(image_sha1, &target) != 0) {
    return kestrin_message_refuse(message, message_size,
                                  "the compact text lays out the texts of the US ROM of Ages or Seasons, or of a fan "
                                  "game the port binds the texts of");
  }
  if (given_layout(layout) == nullptr) {
    return kestrin_message_refuse(message, message_size, "English (US) is composed only laid out again");
  }
  return run(nullptr, 0, target, image, size, layout, to, counts, message, message_size);
}

}  // namespace

int kestrin_language_compose(const kestrin_language_pack *pack, uint32_t language, const uint8_t *image, size_t size,
                             const kestrin_text_layout *layout, uint8_t **out_image, size_t *out_size,
                             kestrin_language_counts *counts, char *message, size_t message_size) {
  return compose_pack(pack, language, image, size, layout, {out_image, nullptr, 0, out_size}, counts, message,
                      message_size);
}

int kestrin_language_compose_into(const kestrin_language_pack *pack, uint32_t language, const uint8_t *image,
                                  size_t size, const kestrin_text_layout *layout, uint8_t *room, size_t room_size,
                                  size_t *out_size, kestrin_language_counts *counts, char *message,
                                  size_t message_size) {
  return compose_pack(pack, language, image, size, layout, {nullptr, room, room_size, out_size}, counts, message,
                      message_size);
}

int kestrin_language_compose_english(const char *image_sha1, const uint8_t *image, size_t size,
                                     const kestrin_text_layout *layout, uint8_t **out_image, size_t *out_size,
                                     kestrin_language_counts *counts, char *message, size_t message_size) {
  return compose_english(image_sha1, image, size, layout, {out_image, nullptr, 0, out_size}, counts, message,
                         message_size);
}

int kestrin_language_compose_english_into(const char *image_sha1, const uint8_t *image, size_t size,
                                          const kestrin_text_layout *layout, uint8_t *room, size_t room_size,
                                          size_t *out_size, kestrin_language_counts *counts, char *message,
                                          size_t message_size) {
  return compose_english(image_sha1, image, size, layout, {nullptr, room, room_size, out_size}, counts, message,
                         message_size);
}
