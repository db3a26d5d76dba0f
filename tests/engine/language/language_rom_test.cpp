/*
 * Checks how text tables, fonts and language targets are located in game ROM images. The source
 * tests fill a zeroed byte vector with small bank-and-address pointers, wrap it as a
 * kestrin_rom_image and compare the resolved file offsets with ones worked out by hand. Refusal
 * cases start from input that resolves and change one thing, so a failure points at a single rule.
 * The later tests look games up by digest in lists that outlast a single call, so an entry a test
 * adds directly is removed again once checked.
 */
#include "engine/language/language_rom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/rom.h"
#include "game/sha1.h"
#include "guest/profile.h"
#include "support/synthetic_profile.h"

namespace language_rom_test {
namespace {

constexpr uint64_t mib = 1024 * 1024;

// Turns a banked address into a file offset. Banks are 0x4000 bytes and switched banks are seen
// from 0x4000 up, so 10:5000 is 0x10 * 0x4000 + 0x1000 = 0x41000.
uint64_t at(uint8_t bank, uint16_t address) { return kestrin_rom_location(bank, address); }

// Overwrites in place and does not grow the vector or check bounds: offset plus the byte count
// must stay within the image.
void put(std::vector<uint8_t> &image, uint64_t offset, std::initializer_list<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The result borrows the vector's storage, so the vector must outlive it and must not reallocate.
// Later writes to existing bytes show through it.
kestrin_rom_image image_of(const std::vector<uint8_t> &bytes) { return {bytes.data(), bytes.size()}; }

// A US image of Oracle of Ages' points: the texts table at 10:5000, the bank bases at 11:6000 and 12:5234.
std::vector<uint8_t> us_image(uint64_t size = mib) {
  std::vector<uint8_t> image(size, 0);
  const kestrin_guest_table_set &t = kestrin_guest_tables_ages;
  const auto offset = [](uint32_t point) { return at(kestrin_guest_bank_of(point), kestrin_guest_address_of(point)); };
  put(image, offset(t.text_table_point), {0x00, 0x50, 0x10});  // address low, high, bank
  put(image, offset(t.text_second_point), {0x11, 0x00, 0x60});  // bank, address low, high
  put(image, offset(t.text_third_point), {0x12, 0x34, 0x52});
  return image;
}

TEST(LanguageRom, TheUsSourceIsReadAtTheTableSetsThreePoints) {
  const std::vector<uint8_t> bytes = us_image();
  const kestrin_rom_image rom = image_of(bytes);
  kestrin_text_tables source{};
  ASSERT_EQ(language_source_us(&rom, 1, &source), 0);
  EXPECT_EQ(source.table, 0x10 * 0x4000u + 0x1000u);
  EXPECT_EQ(source.base0, 0x11 * 0x4000u + 0x2000u);
  EXPECT_EQ(source.base1, 0x12 * 0x4000u + 0x1234u);
  // The US image names two bases, so the third repeats the second. The second threshold, 256, is
  // one above the largest value a byte can hold.
  EXPECT_EQ(source.base2, source.base1);
  EXPECT_EQ(source.threshold1, 0x2Cu);
  EXPECT_EQ(source.threshold2, 256u);
  for (uint32_t game : {0u, 3u, 7u}) EXPECT_EQ(language_source_us(&rom, game, &source), -1) << game;
}

TEST(LanguageRom, AnyTableSetServesAndAbsentPointsOrReadsPastTheImageFail) {
  kestrin_guest_table_set tables;
  // Here the address comes first and the bank second, the reverse of at(). In bank 1 the file
  // offset equals the address, which is why the bytes below go in at 0x4100 and 0x4200.
  tables.text_table_point = kestrin_guest_address(0x4100, 1);
  tables.text_second_point = kestrin_guest_address(0x4200, 1);
  tables.text_third_point = kestrin_guest_address(0x0150, 0);  // bank 0: the address itself
  tables.text_split_group = 0x30;
  // 0x10000 bytes hold exactly banks 0 to 3, so anything in bank 4 lies past the end.
  std::vector<uint8_t> bytes(0x10000, 0);
  put(bytes, 0x4100, {0x00, 0x44, 0x02});
  put(bytes, 0x4200, {0x03, 0x10, 0x40});
  put(bytes, 0x0150, {0x03, 0x20, 0x7F});
  kestrin_rom_image rom = image_of(bytes);
  kestrin_text_tables source{};
  ASSERT_EQ(language_source_tables(&rom, &tables, &source), 0);
  // Pointer 02:4400 gives 2 * 0x4000 + 0x400. The bases follow in the same way: 03:4010 gives
  // 0xC010 and 03:7F20 gives 0xFF20.
  EXPECT_EQ(source.table, 0x8400u);
  EXPECT_EQ(source.base0, 0xC010u);
  EXPECT_EQ(source.base1, 0xFF20u);
  EXPECT_EQ(source.threshold1, 0x30u);

  struct refusal {
    const char *why;
    // Takes both the table set and the bytes, so a case can break either the point or what is
    // stored there.
    void (*change)(kestrin_guest_table_set &, std::vector<uint8_t> &);
  };
  // The edges, worked out: 04:4000 is offset 0x10000, the image's size, and is already refused. A
  // point at 03:7FFE starts at 0xFFFE, so its third byte would be at 0x10000. Bank 4 in the texts
  // pointer moves the table to 0x10400.
  const refusal refusals[] = {
      {"no texts point", [](kestrin_guest_table_set &t, std::vector<uint8_t> &) { t.text_table_point = kestrin_guest_absent; }},
      {"no second point", [](kestrin_guest_table_set &t, std::vector<uint8_t> &) { t.text_second_point = kestrin_guest_absent; }},
      {"no third point", [](kestrin_guest_table_set &t, std::vector<uint8_t> &) { t.text_third_point = kestrin_guest_absent; }},
      {"a point past the image", [](kestrin_guest_table_set &t, std::vector<uint8_t> &) { t.text_third_point = kestrin_guest_address(0x4000, 4); }},
      {"a point's last byte past the image", [](kestrin_guest_table_set &t, std::vector<uint8_t> &) { t.text_third_point = kestrin_guest_address(0x7FFE, 3); }},
      {"a table past the image", [](kestrin_guest_table_set &, std::vector<uint8_t> &b) { b[0x4102] = 0x04; }},
      {"a base at the image's end", [](kestrin_guest_table_set &, std::vector<uint8_t> &b) { put(b, 0x4200, {0x04, 0x00, 0x40}); }},
  };
  for (const refusal &r : refusals) {
    // Fresh copies for each case keep one change from hiding the effect of the next.
    kestrin_guest_table_set changed = tables;
    std::vector<uint8_t> changed_bytes = bytes;
    r.change(changed, changed_bytes);
    rom = image_of(changed_bytes);
    EXPECT_EQ(language_source_tables(&rom, &changed, &source), -1) << r.why;
  }
  EXPECT_EQ(language_source_tables(&rom, nullptr, &source), -1);
}

// A 2 MiB European image with each language's tables: language index i has its texts table at bank 0x20 + i,
// address 0x4000 + i, and bank bases at banks 0x30 + 3 i + n.
std::vector<uint8_t> european_image(uint32_t game) {
  std::vector<uint8_t> image(2 * mib, 0);
  const language_european *release = language_europeans(game);
  const auto offset = [](uint32_t point) { return at(kestrin_guest_bank_of(point), kestrin_guest_address_of(point)); };
  for (uint8_t i = 0; i < 5; ++i) {
    // Texts pointers are packed three bytes apart, address first and then bank. Language index 4
    // gets 24:4004.
    put(image, offset(release->texts) + 3u * i, {i, 0x40, static_cast<uint8_t>(0x20 + i)});
    for (uint8_t n = 0; n < 3; ++n) {
      // Base entries are four bytes apart though three are written, bank first; the fourth byte
      // stays 0. Index 4 with n = 2 gets bank 0x30 + 12 + 2 = 0x3E.
      put(image, offset(release->bases[n]) + 4u * i, {static_cast<uint8_t>(0x30 + 3 * i + n), 0x10, 0x60});
    }
  }
  return image;
}

TEST(LanguageRom, EuropeanSourcesAreReadPerLanguageAtTheReleasesPoints) {
  for (uint32_t game : {1u, 2u}) {
    SCOPED_TRACE(game);
    std::vector<uint8_t> bytes = european_image(game);
    kestrin_rom_image rom = image_of(bytes);
    for (uint32_t language = 0; language < 6; ++language) {
      // Languages 0 and 1 both read the first entry, and language 5 reads index 4, the last one
      // planted.
      const uint32_t i = language == 0 ? 0 : language - 1;
      kestrin_text_tables source{};
      ASSERT_EQ(language_source_european(&rom, game, language, &source), 0) << language;
      EXPECT_EQ(source.table, (0x20u + i) * 0x4000u + i);
      // The planted address 0x6010 lies 0x2010 bytes into its bank; the three bases differ only in
      // bank.
      EXPECT_EQ(source.base0, (0x30u + 3 * i) * 0x4000u + 0x2010u);
      EXPECT_EQ(source.base1, (0x31u + 3 * i) * 0x4000u + 0x2010u);
      EXPECT_EQ(source.base2, (0x32u + 3 * i) * 0x4000u + 0x2010u);
      EXPECT_EQ(source.threshold1, 0x1Au);
      EXPECT_EQ(source.threshold2, 0x34u);
    }
    kestrin_text_tables source{};
    EXPECT_EQ(language_source_european(&rom, game, 6, &source), -1);
    EXPECT_EQ(language_source_european(&rom, 3, 1, &source), -1);
    // Language 5's third base in bank 0x80: at the image's end.
    const language_european *release = language_europeans(game);
    // Index 4 starts 4 * 4 = 16 bytes into the third base list, and its first byte is the bank. A
    // 2 MiB image has banks 0 to 0x7F.
    bytes[at(0x3F, kestrin_guest_address_of(release->bases[2])) + 16] = 0x80;
    rom = image_of(bytes);
    EXPECT_EQ(language_source_european(&rom, game, 5, &source), -1);
    // Language 4 reads index 3, so the broken entry next to it must not affect the result.
    EXPECT_EQ(language_source_european(&rom, game, 4, &source), 0);
    // An image that ends before the points.
    rom.size = 0xFC000;
    // 0xFC000 is 0x3F * 0x4000, which cuts off bank 0x3F. Language 1's table and bases, in banks
    // 0x20 and 0x30 to 0x32, are still inside, so the refusal comes from the points themselves.
    EXPECT_EQ(language_source_european(&rom, game, 1, &source), -1);
  }
}

TEST(LanguageRom, FontAndGraphicsHeaderOffsets) {
  // These are file offsets: 0x6C720 is 0x720 bytes into bank 0x1B, one bank below the US font.
  EXPECT_EQ(language_font_european(1), 0x6C720u);
  EXPECT_EQ(language_font_european(2), 0x6C720u);
  EXPECT_EQ(language_gfx_headers_european(1), 0x5C51Eu);
  EXPECT_EQ(language_gfx_headers_european(2), 0x58000u);
  EXPECT_EQ(language_font_us(1), 0x1C * 0x4000u + 0x720u);
  EXPECT_EQ(language_font_us(2), 0x1C * 0x4000u + 0x720u);
  EXPECT_EQ(language_gfx_headers_us(1), 0x69DAu);
  EXPECT_EQ(language_gfx_headers_us(2), 0x6926u);
  // An unsupported game is reported as offset 0 here, not as -1, so callers must test for 0.
  for (uint32_t game : {0u, 3u}) {
    EXPECT_EQ(language_font_european(game), 0u);
    EXPECT_EQ(language_gfx_headers_european(game), 0u);
    EXPECT_EQ(language_font_us(game), 0u);
    EXPECT_EQ(language_gfx_headers_us(game), 0u);
  }
}

// A text table of 8 groups at 0x100: dictionaries 0-3 of one text each, group 4 of two texts, groups 5-7 of one
// each; every text at base 0x200 plus its pointer.
struct text_rom {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x400, 0);
  // The table is at 0x100 and all three bases are 0x122, so the thresholds cannot change where a
  // text is found. 0x122 is where the pointer lists end: 0x110 plus nine pointers of two bytes.
  kestrin_text_tables source{0x100, 0x122, 0x122, 0x122, 0x100, 0x100};

  text_rom() {
    // List offsets count from the table's start. The first, 16, is 8 groups times 2 bytes; group 4
    // spans 24 to 28, which makes two pointers.
    const uint16_t lists[8] = {16, 18, 20, 22, 24, 28, 30, 32};
    for (int g = 0; g < 8; ++g) put(bytes, 0x100 + 2u * g, {static_cast<uint8_t>(lists[g]), 0});
    // Lists: dictionaries at 0x10, group 4's two texts at 0x20 and 0x30, groups 5 to 7 at 0x40, 0x50, 0x60.
    const uint8_t pointers[] = {0x10, 0, 0x10, 0, 0x10, 0, 0x10, 0, 0x20, 0, 0x30, 0, 0x40, 0, 0x50, 0, 0x60, 0};
    std::copy(std::begin(pointers), std::end(pointers), bytes.begin() + 0x110);
    // All four dictionary groups point at this one string.
    put(bytes, 0x122 + 0x10, {'x', 0});
    put(bytes, 0x122 + 0x20, {'H', 'i', 0x01, 'A', 0});
    put(bytes, 0x122 + 0x30, {'B', 0});
    put(bytes, 0x122 + 0x40, {'C', 0});
    put(bytes, 0x122 + 0x50, {'D', 0});
    // Group 7's text runs to the image's end without its 0.
    std::fill(bytes.begin() + 0x122 + 0x60, bytes.end(), 'Z');
  }
};

TEST(LanguageRom, TextOfChecksGroupIndexAndDecoding) {
  text_rom t;
  const kestrin_rom_image rom = image_of(t.bytes);
  ASSERT_EQ(kestrin_text_groups(&rom, &t.source), 8);
  uint8_t buffer[language_text_max];
  size_t length = 0;
  // The identifier's high byte plus 4 is the group, skipping the dictionaries, and its low byte is
  // the index: 0x0000 is group 4's first text, 0x0100 group 5's.
  ASSERT_EQ(language_text_of(&rom, &t.source, 8, 0x0000, buffer, &length), 0);
  // The literal is split because A is a hex digit and would otherwise join the \x01 escape. The
  // returned length counts the closing 0, five bytes here.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), length), std::string("Hi\x01" "A", 4) + '\0');
  ASSERT_EQ(language_text_of(&rom, &t.source, 8, 0x0001, buffer, &length), 0);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(language_text_of(&rom, &t.source, 8, 0x0100, buffer, &length), 0);
  struct refusal {
    const char *why;
    uint32_t group_count;
    uint32_t identifier;
  };
  // Group 4 has indexes 0 and 1, so 0x0002 is one too far. 0x0200 is group 6, refused when the
  // count is 6, and 0x0400 is group 8. 0x0300 is group 7, whose text has no end. 0x10000 cut to 16
  // bits would be the valid 0x0000.
  for (const refusal &r : {refusal{"an index past the group's texts", 8, 0x0002},
                           refusal{"a group at the count given", 6, 0x0200},
                           refusal{"a group past the table", 9, 0x0400},
                           refusal{"a text that does not decode", 8, 0x0300},
                           refusal{"an identifier past 16 bits", 8, 0x10000}}) {
    EXPECT_EQ(language_text_of(&rom, &t.source, r.group_count, r.identifier, buffer, &length), -1) << r.why;
  }
  EXPECT_EQ(language_text_of(&rom, &t.source, 8, 0x0200, buffer, &length), 0) << "group 6 with a count of 8";
}

TEST(LanguageRom, SourceGameNamesOnlyTheEuropeanReleases) {
  for (uint32_t kind = 0; kind <= 8; ++kind) {
    for (uint32_t family = 1; family <= 2; ++family) {
      kestrin_rom_identity identity{};
      identity.family = family;
      identity.kind = kind;
      identity.known = 1;
      // Kind and family must agree: kind 6 with family 2, or kind 7 with family 1, gives 0.
      const uint32_t expected = (kind == 6 && family == 1) ? 1 : (kind == 7 && family == 2) ? 2 : 0;
      EXPECT_EQ(kestrin_language_source_game(&identity), expected) << kind << " " << family;
      identity.known = 0;
      EXPECT_EQ(kestrin_language_source_game(&identity), 0u) << "unknown " << kind;
    }
  }
  EXPECT_EQ(kestrin_language_source_game(nullptr), 0u);
  kestrin_rom_identity identity{};
  ASSERT_EQ(kestrin_rom_known("9f2dff3c46406839f839a8d535353dfc1e3e8670", &identity), 0);
  EXPECT_EQ(kestrin_language_source_game(&identity), 1u);
  ASSERT_EQ(kestrin_rom_known("360b9408e569ba826212eac1ebea1b09573cb48c", &identity), 0);
  EXPECT_EQ(kestrin_language_source_game(&identity), 2u);
}

// A synthetic US game of kind 1 (or a fan game of kind 3) whose table set names the text lookup and the font.
struct synthetic_target {
  kestrin::test::SyntheticGame game;
  std::vector<uint8_t> image;

  // Leaves enrolling to the test, so that fields can be changed first. A different fill gives
  // different image bytes, which keeps the digests of several games apart.
  explicit synthetic_target(uint32_t kind, uint8_t fill = 0x5A) : image(0x8000, fill) {
    game.compat.kind = kind;
    game.tables.text_lookup_routine = kestrin_guest_address(0x4F59, 0x3F);
    game.tables.font = kestrin_guest_address(0x4720, 0x1C);
  }
};

TEST(LanguageRom, TargetOfResolvesEnrolledGamesAndRefusesTheRest) {
  synthetic_target us(1, 0x11);
  ASSERT_EQ(us.game.enroll(us.image), 0);
  kestrin_language_target target{};
  ASSERT_EQ(language_target_of(us.game.digest.c_str(), &target), 0);
  EXPECT_EQ(target.family, 1u);
  EXPECT_EQ(target.kind, 1u);
  // The target points at the game's own table set, not a copy, so the game must outlive any use of
  // target.tables.
  EXPECT_EQ(target.tables, &us.game.tables);
  EXPECT_EQ(target.language_bank, 0x70u);
  EXPECT_EQ(target.original, 1u);
  EXPECT_EQ(std::string(target.sha1), us.game.digest);
  EXPECT_STREQ(target.name, "Synthetic game");

  synthetic_target fan(3, 0x22);
  ASSERT_EQ(fan.game.enroll(fan.image), 0);
  ASSERT_EQ(language_target_of(fan.game.digest.c_str(), &target), 0);
  EXPECT_EQ(target.kind, 3u);
  EXPECT_EQ(target.original, 0u);

  EXPECT_EQ(language_target_of("0123456789012345678901234567890123456789", &target), -1) << "unknown";
  // The earlier success left family 1 in the record, so 0 shows that a failed lookup wipes it.
  EXPECT_EQ(target.family, 0u) << "the record is cleared";
  EXPECT_EQ(language_target_of(nullptr, &target), -1);
  const std::string european(40, 'e');
  ASSERT_EQ(kestrin_rom_seam_add_known(european.c_str(), 1, 6), 0);
  EXPECT_EQ(language_target_of(european.c_str(), &target), -1) << "a European release has no profile";
  kestrin_rom_seam_remove_known(european.c_str());

  struct refusal {
    const char *why;
    void (*change)(kestrin::test::SyntheticGame &);
  };
  const refusal refusals[] = {
      {"language bank 0", [](kestrin::test::SyntheticGame &g) { g.compat.language_bank = 0; }},
      {"language bank 128", [](kestrin::test::SyntheticGame &g) { g.compat.language_bank = 128; }},
      {"no text lookup", [](kestrin::test::SyntheticGame &g) { g.tables.text_lookup_routine = kestrin_guest_absent; }},
      {"no font", [](kestrin::test::SyntheticGame &g) { g.tables.font = kestrin_guest_absent; }},
      {"no table set", [](kestrin::test::SyntheticGame &g) { g.compat.guest_tables = nullptr; }},
  };
  // Counts up from 0x30, giving each refused game and the edge case its own image, distinct from
  // the 0x11 and 0x22 ones above.
  uint8_t fill = 0x30;
  for (const refusal &r : refusals) {
    synthetic_target refused(1, fill++);
    r.change(refused.game);
    // Enrolling must succeed even with the field broken, so that the -1 below comes from
    // language_target_of.
    ASSERT_EQ(refused.game.enroll(refused.image), 0);
    EXPECT_EQ(language_target_of(refused.game.digest.c_str(), &target), -1) << r.why;
  }
  synthetic_target edge(1, fill++);
  // With 128 refused above, this fixes 127 as the highest bank accepted.
  edge.game.compat.language_bank = 127;
  ASSERT_EQ(edge.game.enroll(edge.image), 0);
  EXPECT_EQ(language_target_of(edge.game.digest.c_str(), &target), 0) << "language bank 127";
}

TEST(LanguageRom, TheReleasedGamesResolveAndTheFanGamesDoNot) {
  kestrin_language_target target{};
  ASSERT_EQ(language_target_of("880374fb978b18af4aa529e2e32f7ffb4d7dd2f4", &target), 0);
  EXPECT_EQ(target.family, 1u);
  EXPECT_EQ(target.original, 1u);
  EXPECT_EQ(target.tables, &kestrin_guest_tables_ages);
  ASSERT_EQ(language_target_of("ba1268290fb2b1b70505d2d7b5825fc8a4816a4b", &target), 0);
  EXPECT_EQ(target.family, 2u);
  EXPECT_EQ(target.tables, &kestrin_guest_tables_seasons);
  // The fan games' profiles (kinds 3 to 5) hold no text entry: their digests, once known, never resolve.
  const uint32_t fans[3][2] = {{1, 3}, {2, 4}, {1, 5}};
  for (const auto &fan : fans) {
    // Kinds 3, 4 and 5 give d, e and f, all hex digits, repeated to the 40 characters of a SHA-1.
    const std::string digest(40, static_cast<char>('a' + fan[1]));
    ASSERT_EQ(kestrin_rom_seam_add_known(digest.c_str(), fan[0], fan[1]), 0);
    EXPECT_EQ(language_target_of(digest.c_str(), &target), -1) << fan[1];
    // Kind 4's digest is the same string of e's that an earlier test registers as a European
    // release, so both tests must remove their entry.
    kestrin_rom_seam_remove_known(digest.c_str());
  }
}

}  // namespace
}  // namespace language_rom_test
