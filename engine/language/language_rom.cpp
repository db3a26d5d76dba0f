/*
 * Turns a game number or a ROM digest into places inside a ROM image: text tables, fonts and
 * graphics headers, for US and European releases. US places come from the guest table sets,
 * European ones from a fixed array. In both cases the text pointers are read out of the image
 * itself, so the image passed in must belong to the release asked for. The resulting
 * kestrin_text_tables is what language_text_of needs to decode one text. Separately,
 * language_target_of resolves a digest to a translation target. Nothing here keeps state between
 * calls.
 */
#include "engine/language/language_rom.h"

#include <array>
#include <cstring>

#include "engine/language/language.h"
#include "game/rom.h"
#include "guest/profile.h"

namespace {

// Takes the bank first, the reverse of kestrin_guest_address, so the entries below read as bank
// and address.
constexpr uint32_t point(uint8_t bank, uint16_t address) { return kestrin_guest_address(address, bank); }

// The European releases: the texts tables, then the three bank-base tables, then the font and the graphics
// headers, each a table of five languages (1 to 5) in the bank's order.
constexpr std::array<language_european, 2> europeans = {{
    {1,
     6,
     point(0x3F, 0x5015),
     {point(0x3F, 0x4FD9), point(0x3F, 0x4FED), point(0x3F, 0x5001)},
     {0x1A, 0x34},
     0x6C720,
     0x5C51E},
    {2,
     7,
     point(0x3F, 0x5044),
     {point(0x3F, 0x5008), point(0x3F, 0x501C), point(0x3F, 0x5030)},
     {0x1A, 0x34},
     0x6C720,
     0x58000},
}};

uint64_t point_offset(uint32_t at) {
  return kestrin_rom_location(kestrin_guest_bank_of(at), kestrin_guest_address_of(at));
}

// The offset of a value read at a point: bank * 0x4000 + (address & 0x3FFF); -1 outside the image.
int value_offset(const kestrin_rom_image *rom, uint32_t bank, uint32_t address, uint64_t *out) {
  // The mask drops the address's window bits: bank 0x3F, address 0x5015 gives 0xFC000 + 0x1015 =
  // 0xFD015.
  const uint64_t offset = static_cast<uint64_t>(bank) * 0x4000 + (address & 0x3FFF);
  // Only the first byte is checked; the table that starts there may still run past the end.
  if (offset >= rom->size) return -1;
  *out = offset;
  return 0;
}

// Three bytes at offset: address low, address high, bank.
int read_address_bank(const kestrin_rom_image *rom, uint64_t offset, uint64_t *out) {
  // Bytes 15 50 3F mean address 0x5015 in bank 0x3F; read_bank_address expects the same pointer as
  // 3F 15 50, so the two readers cannot be swapped.
  uint8_t bytes[3];
  if (kestrin_rom_read_bytes(rom, offset, bytes, sizeof bytes) != 0) return -1;
  return value_offset(rom, bytes[2], static_cast<uint32_t>(bytes[1]) << 8 | bytes[0], out);
}

// Three bytes at offset: bank, address low, address high.
int read_bank_address(const kestrin_rom_image *rom, uint64_t offset, uint64_t *out) {
  uint8_t bytes[3];
  if (kestrin_rom_read_bytes(rom, offset, bytes, sizeof bytes) != 0) return -1;
  return value_offset(rom, bytes[0], static_cast<uint32_t>(bytes[2]) << 8 | bytes[1], out);
}

const kestrin_guest_table_set *released_tables(uint32_t game) {
  if (game == 1) return &kestrin_guest_tables_ages;
  if (game == 2) return &kestrin_guest_tables_seasons;
  return nullptr;
}

}  // namespace

const language_european *language_europeans(uint32_t game) {
  // The array must stay in game order, since the game number less one is the index.
  return game == 1 || game == 2 ? &europeans[game - 1] : nullptr;
}

uint32_t kestrin_language_source_game(const kestrin_rom_identity *identity) {
  if (identity == nullptr || identity->known != 1) return 0;
  for (const language_european &release : europeans) {
    // Kind and family must both match, so another release of the same game yields 0.
    if (identity->kind == release.kind && identity->family == release.game) return release.game;
  }
  return 0;
}

int language_source_tables(const kestrin_rom_image *rom, const kestrin_guest_table_set *tables,
                           kestrin_text_tables *out) {
  if (rom == nullptr || tables == nullptr || out == nullptr) return -1;
  if (!kestrin_guest_present(tables->text_table_point) || !kestrin_guest_present(tables->text_second_point) ||
      !kestrin_guest_present(tables->text_third_point)) {
    return -1;
  }
  // Filled locally and copied out only after every read succeeds, so a failure leaves the caller's
  // tables untouched.
  kestrin_text_tables source{};
  if (read_address_bank(rom, point_offset(tables->text_table_point), &source.table) != 0 ||
      read_bank_address(rom, point_offset(tables->text_second_point), &source.base0) != 0 ||
      read_bank_address(rom, point_offset(tables->text_third_point), &source.base1) != 0) {
    return -1;
  }
  // This layout has just two bases. With base2 equal to base1, the second threshold cannot change
  // which base a group gets.
  source.base2 = source.base1;
  source.threshold1 = tables->text_split_group;
  source.threshold2 = 256;
  *out = source;
  return 0;
}

int language_source_us(const kestrin_rom_image *rom, uint32_t game, kestrin_text_tables *out) {
  return language_source_tables(rom, released_tables(game), out);
}

int language_source_european(const kestrin_rom_image *rom, uint32_t game, uint32_t language, kestrin_text_tables *out) {
  const language_european *release = language_europeans(game);
  if (rom == nullptr || out == nullptr || release == nullptr || language >= kestrin_language_count) return -1;
  const uint64_t index = language_european_index(language);
  kestrin_text_tables source{};
  // Pairs each bank-base table with the field it fills, in the same order as release->bases.
  uint64_t *bases[3] = {&source.base0, &source.base1, &source.base2};
  if (read_address_bank(rom, point_offset(release->texts) + 3 * index, &source.table) != 0) return -1;
  for (int n = 0; n < 3; ++n) {
    // Base entries are four bytes apart, of which three are read: five languages take 20 bytes,
    // the distance from 0x4FD9 to 0x4FED. Text entries above are three bytes apart.
    if (read_bank_address(rom, point_offset(release->bases[n]) + 4 * index, bases[n]) != 0) return -1;
  }
  source.threshold1 = release->splits[0];
  source.threshold2 = release->splits[1];
  *out = source;
  return 0;
}

uint64_t language_font_us(uint32_t game) {
  const kestrin_guest_table_set *tables = released_tables(game);
  return tables ? language_point_offset(tables->font) : 0;
}

uint64_t language_font_european(uint32_t game) {
  const language_european *release = language_europeans(game);
  // Already an offset into the image, unlike the US font, which is stored as a guest point and
  // converted.
  return release ? release->font : 0;
}

uint64_t language_gfx_headers_us(uint32_t game) {
  const kestrin_guest_table_set *tables = released_tables(game);
  return tables ? language_point_offset(tables->graphics_header_point) : 0;
}

uint64_t language_gfx_headers_european(uint32_t game) {
  const language_european *release = language_europeans(game);
  return release ? release->gfx_headers : 0;
}

// An absent point gives 0, the same answer the font and header lookups give for an unknown game.
uint64_t language_point_offset(uint32_t point) { return kestrin_guest_present(point) ? point_offset(point) : 0; }

int language_target_of(const char *sha1, kestrin_language_target *out) {
  if (out == nullptr) return -1;
  *out = kestrin_language_target{};
  kestrin_rom_identity identity{};
  // The length check also guarantees that the 41-byte copies below take exactly the digits and the
  // terminator.
  if (sha1 == nullptr || std::strlen(sha1) != 40 || kestrin_rom_known(sha1, &identity) != 0) return -1;
  // The profile is found by the identity's digest too (a synthetic game in tests), so it goes in first.
  std::memcpy(identity.sha1, sha1, 41);
  const kestrin_compat *profile = kestrin_compat_find(&identity);
  const kestrin_guest_table_set *tables = kestrin_compat_guest_tables(profile);
  const uint32_t bank = kestrin_compat_language_bank(profile);
  if (profile == nullptr || bank < 1 || bank > 127 || tables == nullptr ||
      !kestrin_guest_present(tables->text_lookup_routine) || !kestrin_guest_present(tables->font)) {
    return -1;
  }
  out->family = identity.family;
  out->kind = identity.kind;
  out->tables = tables;
  out->language_bank = bank;
  out->original = static_cast<uint32_t>(kestrin_rom_is_original(&identity));
  std::memcpy(out->sha1, sha1, 41);
  out->name = kestrin_compat_name(profile);
  return 0;
}

int language_text_of(const kestrin_rom_image *rom, const kestrin_text_tables *source, uint32_t group_count,
                     uint32_t identifier, uint8_t *buffer, size_t *length) {
  if (rom == nullptr || source == nullptr || buffer == nullptr || length == nullptr || identifier > 0xFFFF) return -1;
  // The high byte counts from group 4 and the low byte is the index: identifier 0x0312 is text
  // 0x12 of group 7.
  const uint32_t group = (identifier >> 8) + 4;
  const uint32_t index = identifier & 0xFF;
  if (group >= group_count) return -1;
  const int count = kestrin_text_count(rom, source, group);
  // The negative test must come first, because a failed count cast to unsigned would be huge and
  // let any index through.
  if (count < 0 || index >= static_cast<uint32_t>(count)) return -1;
  size_t decoded = 0;
  // The buffer must have room for language_text_max bytes; the length is stored only when decoding
  // succeeds.
  if (kestrin_text_decode(rom, source, group, index, buffer, language_text_max, &decoded) != 0) return -1;
  *length = decoded;
  return 0;
}
