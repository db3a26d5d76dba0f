/*
 * Builds synthetic ROM images in memory: a European and US pair, or one game's image. A test first
 * fills in texts, fonts and placements; build() then zeroes each image, writes its texts, the
 * points to them, its font and, for the pair, graphics headers, and the test's own placements
 * last. An out_of_range thrown on the way becomes a false return with error set. Only finished
 * images are counted as known ROMs, the European one by its SHA-1.
 */
#include "support/language_roms.h"

#include <algorithm>
#include <stdexcept>

#include "engine/language/language_config.h"
#include "engine/language/language_rom.h"
#include "game/rom.h"
#include "game/sha1.h"
#include "support/text_rom.h"

namespace kestrin::test {

namespace {

constexpr size_t mib = size_t{1} << 20;
constexpr uint64_t us_texts_at = 0x80000;
constexpr uint64_t eu_texts_at = 0x100000;
constexpr uint64_t eu_language_stride = 0x20000;
constexpr uint16_t us_header_address = 0x4000;
constexpr uint8_t us_header_bank = 0x16;

uint64_t offset_of(uint32_t point) {
  return kestrin_rom_location(kestrin_guest_bank_of(point), kestrin_guest_address_of(point));
}

// Offsets split into 16 KiB banks: 0x84123 is bank 0x21, address 0x4123. The address is always in
// 0x4000 to 0x7FFF, even for bank 0.
uint8_t bank_of(uint64_t offset) { return static_cast<uint8_t>(offset >> 14); }
uint16_t address_of(uint64_t offset) { return static_cast<uint16_t>(0x4000 | (offset & 0x3FFF)); }

// The at() on the last byte throws std::out_of_range before anything is copied, so a write past
// the end changes nothing. Empty bytes return first, since size() - 1 would wrap.
void put(std::vector<uint8_t> &image, uint64_t at, const std::vector<uint8_t> &bytes) {
  if (bytes.empty()) return;
  image.at(at + bytes.size() - 1);
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// The mode takes the top two bits over a six-bit bank, then comes the address, high byte first:
// bank 0x30, address 0x4000, mode 1 gives 70 40 00.
void put_source(std::vector<uint8_t> &e, const GfxSource &s) {
  e.push_back(static_cast<uint8_t>((s.bank & 0x3F) | s.mode << 6));
  e.push_back(static_cast<uint8_t>(s.address >> 8));
  e.push_back(static_cast<uint8_t>(s.address & 0xFF));
}

// A plain entry takes 6 bytes, the language form 19, with a leading 0 ahead of its five sources.
// The last byte's top bit says that another entry follows, so tiles keeps only seven bits.
std::vector<uint8_t> entry_bytes(const GfxEntry &entry, bool follows) {
  std::vector<uint8_t> e;
  if (entry.language_form) {
    e.push_back(0);
    for (const GfxSource &s : entry.languages) put_source(e, s);
  } else {
    put_source(e, entry.source);
  }
  e.push_back(static_cast<uint8_t>(entry.destination >> 8));
  e.push_back(static_cast<uint8_t>(entry.destination & 0xFF));
  e.push_back(static_cast<uint8_t>((entry.tiles & 0x7F) | (follows ? 0x80 : 0)));
  return e;
}

}  // namespace

// The counts must be complete before the TextTable is made from them, hence two passes over the
// texts. Identifier 0x0a53 is text 0x53 of group 0x0a + 4 = 14, which then needs at least 0x54
// texts. Identifiers beyond the set's groups are left out without an error.
uint64_t place_texts(std::vector<uint8_t> &image, uint64_t at, const TextSet &set) {
  // The dictionaries (groups 0 to 3) hold one text each: a list starting where group 0's does counts none.
  std::vector<uint32_t> counts(set.groups, 1);
  for (uint32_t g = 4; g < set.groups; ++g) counts[g] = set.min_texts;
  for (const auto &[identifier, bytes] : set.texts) {
    const uint32_t group = (identifier >> 8) + 4;
    if (group < set.groups) counts[group] = std::max(counts[group], (identifier & 0xFF) + 1);
  }
  TextTable table(image, at, counts);
  table.store({0});  // the empty text every entry not given reads (offset 0)
  for (const auto &[identifier, bytes] : set.texts) {
    const uint32_t group = (identifier >> 8) + 4;
    if (group < set.groups) table.text(group, identifier & 0xFF, bytes);
  }
  return table.base0();
}

void point_texts(std::vector<uint8_t> &image, const kestrin_guest_table_set &tables, uint64_t table, uint64_t base0) {
  put(image, offset_of(tables.text_table_point),
      {static_cast<uint8_t>(address_of(table) & 0xFF), static_cast<uint8_t>(address_of(table) >> 8), bank_of(table)});
  // A base has its bank first, while the table's point above ends with it: a table at 0x80000 is
  // written 00 40 20, a base there would be 20 00 40.
  const std::vector<uint8_t> base = {bank_of(base0), static_cast<uint8_t>(address_of(base0) & 0xFF),
                                     static_cast<uint8_t>(address_of(base0) >> 8)};
  put(image, offset_of(tables.text_second_point), base);
  put(image, offset_of(tables.text_third_point), base);
}

void place_gfx_headers(std::vector<uint8_t> &image, uint64_t table, const GfxHeaders &headers) {
  uint64_t at = table + 2 * language_gfx_header_count;
  for (uint32_t n = 0; n < language_gfx_header_count; ++n) {
    const uint16_t pointer = address_of(at);
    put(image, table + 2 * n, {static_cast<uint8_t>(pointer & 0xFF), static_cast<uint8_t>(pointer >> 8)});
    for (size_t i = 0; i < headers[n].size(); ++i) {
      const std::vector<uint8_t> e = entry_bytes(headers[n][i], i + 1 < headers[n].size());
      put(image, at, e);
      at += e.size();
    }
    // The pointers carry no bank, so the entries must stay in the table's own. Here at is the next
    // free byte, so headers that fill the bank exactly are refused too.
    if (bank_of(at) != bank_of(table)) throw std::out_of_range("graphics headers past their bank");
  }
}

std::vector<uint8_t> language_default_font() {
  std::vector<uint8_t> font(4096);
  for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<uint8_t>(i * 7 + 3);
  return font;
}

void point_us_tables(kestrin_guest_table_set &tables) {
  tables.text_table_point = kestrin_guest_address(0x4FE3, 0x3F);
  tables.text_second_point = kestrin_guest_address(0x4FB3, 0x3F);
  tables.text_third_point = kestrin_guest_address(0x4FCB, 0x3F);
  tables.text_split_group = 0x2C;
  tables.font = kestrin_guest_address(0x4720, 0x1C);
  tables.text_lookup_routine = kestrin_guest_address(0x4F59, 0x3F);
  tables.graphics_header_point = kestrin_guest_address(us_header_address, us_header_bank);
}

LanguagePair::LanguagePair(uint32_t which)
    : game(which), us_font(language_default_font()), eu_font(language_default_font()) {
  // Each header starts with one default entry: a test that wants another replaces it, as a
  // push_back would add a second entry behind it.
  for (auto *headers : {&us_headers, &eu_headers}) {
    for (auto &header : *headers) header.push_back(GfxEntry{});
  }
  point_us_tables(us_game.tables);
  us_game.compat.family = game;
  us_game.compat.kind = game;
}

LanguagePair::~LanguagePair() {
  if (counted_) kestrin_rom_seam_remove_known(european_digest.c_str());
}

void LanguagePair::us_data(uint8_t bank, uint16_t address, const std::vector<uint8_t> &bytes) {
  us_placements_.push_back({kestrin_rom_location(bank, address), bytes});
}

void LanguagePair::eu_data(uint8_t bank, uint16_t address, const std::vector<uint8_t> &bytes) {
  eu_placements_.push_back({kestrin_rom_location(bank, address), bytes});
}

bool LanguagePair::build() {
  try {
    european.assign(2 * mib, 0);
    us.assign(mib, 0);
    const language_european *release = language_europeans(game);
    for (uint32_t n = 1; n <= 5; ++n) {
      const uint64_t table = eu_texts_at + (n - 1) * eu_language_stride;
      const uint64_t base0 = place_texts(european, table, eu_texts[n]);
      const uint32_t i = n - 1;
      // The table points lie 3 bytes apart, the bases below 4 apart with the fourth byte left
      // alone. Language 3, with its table at 0x140000, gets 00 40 50 at texts + 6.
      put(european, offset_of(release->texts) + 3 * i,
          {static_cast<uint8_t>(address_of(table) & 0xFF), static_cast<uint8_t>(address_of(table) >> 8),
           bank_of(table)});
      for (uint32_t point : release->bases) {
        put(european, offset_of(point) + 4 * i,
            {bank_of(base0), static_cast<uint8_t>(address_of(base0) & 0xFF),
             static_cast<uint8_t>(address_of(base0) >> 8)});
      }
    }
    // The release's font and gfx_headers are used as image offsets directly, unlike its texts and
    // bases, which go through offset_of().
    put(european, release->font, eu_font);
    place_gfx_headers(european, release->gfx_headers, eu_headers);
    // Placements may overwrite texts, font or headers, and a later one wins over an earlier one.
    for (const Placement &p : eu_placements_) put(european, p.offset, p.bytes);

    point_texts(us, us_game.tables, us_texts_at, place_texts(us, us_texts_at, us_texts));
    put(us, offset_of(us_game.tables.font), us_font);
    place_gfx_headers(us, offset_of(us_game.tables.graphics_header_point), us_headers);
    for (const Placement &p : us_placements_) put(us, p.offset, p.bytes);
  } catch (const std::out_of_range &) {
    error = "a placement falls outside its image";
    return false;
  }
  char sha1[41];
  // Any write to the European image after this would leave it with a digest that is not the
  // registered one.
  kestrin_sha1_hex(european.data(), european.size(), sha1);
  european_digest = sha1;
  if (kestrin_rom_seam_add_known(sha1, game, game == 1 ? 6 : 7) != 0 || us_game.enroll(us) != 0) {
    error = "the known ROMs' registry is full";
    return false;
  }
  counted_ = true;
  return true;
}

std::string LanguagePair::exceptions(const std::string &extra_rows) const {
  std::string table = game == 1 ? kestrin_language_exceptions_ages : kestrin_language_exceptions_seasons;
  const size_t rom = table.find("rom\t");
  // The 40 characters after the tab give way to the digest's 40 hex digits; before build() the
  // digest is empty and they would just vanish.
  if (rom != std::string::npos) table.replace(rom + 4, 40, european_digest);
  return table + extra_rows;
}

GameImage::GameImage(uint32_t family, uint32_t kind) : font(language_default_font()) {
  point_us_tables(game.tables);
  game.compat.family = family;
  game.compat.kind = kind;
}

void GameImage::place(uint8_t bank, uint16_t address, const std::vector<uint8_t> &bytes) {
  placements_.emplace_back(kestrin_rom_location(bank, address), bytes);
}

// Unlike the pair's build(), this writes no graphics headers, though the table set points at them.
// The size must reach into bank 0x3F, where the text points lie.
bool GameImage::build() {
  try {
    image.assign(size, 0);
    point_texts(image, game.tables, us_texts_at, place_texts(image, us_texts_at, texts));
    put(image, offset_of(game.tables.font), font);
    for (const auto &[offset, bytes] : placements_) put(image, offset, bytes);
  } catch (const std::out_of_range &) {
    error = "a placement falls outside the image";
    return false;
  }
  if (game.enroll(image) != 0) {
    error = "the known ROMs' registry is full";
    return false;
  }
  return true;
}

}  // namespace kestrin::test
