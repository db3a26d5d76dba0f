/*
 * Builds matched US and European test images, extracts from them the graphics that differ by
 * language into a pack, and composes a pack's graphics into a copy of the US image. Each test
 * describes its headers and data in a LanguagePair through graphic or one_graphic, then calls
 * extract, which builds the pair and fills the pack. The composition tests hand that pack to
 * compose and read the result back through loaded, which follows a header to its data as the
 * composed image stores it. The description has to be finished before extract runs, and compose
 * starts from pair.us, so it comes after extract.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/language/language.h"
#include "engine/language/language_gfx.h"
#include "engine/language/language_pack.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"

namespace language_graphics_test {
namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::GfxEntry;
using kestrin::test::GfxSource;
using kestrin::test::LanguagePair;

using pack_ptr = kestrin::test::language_pack_ptr;

constexpr uint8_t us_bank = 0x31;
// The header that one_graphic fills. By graphic's scheme its European data lies in bank 0x20 + 5 =
// 0x25, so French, language 2, is read from 25:4100.
constexpr uint32_t header = 5;

// 32 bytes (two tiles) of a pattern.
bytes tiles_of(uint8_t seed) {
  bytes out(32);
  // The step of 5 makes neighbouring bytes differ, and two different seeds differ in every byte.
  // tiles_of(1) runs 1, 6, 11 and so on up to 1 + 31 * 5 = 156.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed + i * 5);
  return out;
}

// Header `number` of both images loads tiles + 1 tiles to `destination`: the US from `us` (holding `stored`, in the
// source's mode), each European language n from its own raw source at 0x20 + number : 0x4000 + 0x100 * (n - 1)
// holding its data.
void graphic(LanguagePair &pair, uint32_t number, GfxSource us, const bytes &stored, uint8_t tiles,
             const std::vector<bytes> &languages, uint16_t destination = 0x8800) {
  GfxEntry entry;
  entry.source = us;
  entry.destination = destination;
  entry.tiles = tiles;
  // The US header takes its copy of the entry here, before language_form is set, so the US side
  // keeps a single source. The same entry then goes on to become the European one, with equal
  // destination and tiles.
  pair.us_headers[number] = {entry};
  pair.us_data(us.bank, us.address, stored);
  entry.language_form = true;
  // Index n stands for language n + 1, so languages[0] is English (EU) and languages[1] French.
  // The vector must hold five elements, as nothing here checks its size.
  for (uint32_t n = 0; n < 5; ++n) {
    const auto bank = static_cast<uint8_t>(0x20 + number);
    // Each language has 0x100 bytes to itself, twice the longest data used in these tests, which
    // is 128 bytes.
    const auto address = static_cast<uint16_t>(0x4000 + 0x100 * n);
    entry.languages[n] = {bank, address, 0};
    pair.eu_data(bank, address, languages[n]);
  }
  pair.eu_headers[number] = {entry};
}

// Header 5 loads two tiles from 31:4000 (raw) and the languages' data given.
void one_graphic(LanguagePair &pair, const bytes &us, const std::vector<bytes> &languages) {
  graphic(pair, header, {us_bank, 0x4000, 0}, us, 1, languages);
}

// The graphics extraction of a built pair into an empty pack of its game: the answer and the pack.
struct extracted {
  // Starts as a failure, so an answer of 0 can only have come from the extraction.
  int result = -1;
  pack_ptr pack;
  std::string message;
};

// A failed build is reported with EXPECT_TRUE because the ASSERT forms return from a void function
// and cannot be used in one that returns a value. The calling test then stops at its own check of
// x.result.
extracted extract(LanguagePair &pair) {
  extracted out;
  EXPECT_TRUE(pair.build()) << pair.error;
  out.pack.reset(language_pack_new(pair.game, pair.european_digest.c_str(), pair.us_game.digest.c_str()));
  // Starts empty, so that out.message is an empty string when the extraction writes no message.
  char message[128] = "";
  const kestrin_rom_image european = pair.european_image(), us = pair.us_image();
  out.result = language_gfx_extract(out.pack.get(), &european, &us, message, sizeof message);
  out.message = message;
  return out;
}

// Reads graphic n of a language, leaves its record in g for the caller and returns the
// decompressed tiles. The record's tiles is the count less one, so tiles 1 gives a buffer of 32
// bytes.
bytes graphic_data(const kestrin_language_pack *pack, uint32_t language, uint32_t n, kestrin_language_graphic *g) {
  EXPECT_EQ(kestrin_language_pack_graphic(pack, language, n, g), 0);
  bytes out((g->tiles + 1u) * 16u);
  size_t consumed = 0;
  EXPECT_EQ(language_gfx_decompress(g->bytes, g->length, 0, g->mode, out.data(), out.size(), &consumed), 0);
  // The stored length must be exactly what the decompression reads; a surplus byte at the end
  // would show here and nowhere else.
  EXPECT_EQ(consumed, g->length);
  return out;
}

TEST(LanguageGfxExtract, EachLanguageWhoseDataDiffersGetsTheCompressedGraphic) {
  LanguagePair pair(1);
  const bytes us = tiles_of(1);
  bytes french = us, german = tiles_of(9);
  // A single bit is enough to count as a difference: byte 3 goes from 1 + 3 * 5 = 0x10 to 0x50.
  french[3] ^= 0x40;
  one_graphic(pair, us, {us, french, german, us, us});
  const extracted x = extract(pair);
  ASSERT_EQ(x.result, 0) << x.message;
  // Indexed by language number, so element 0 is only a filler and the loop starts at 1. French and
  // German are 2 and 3.
  const uint32_t expected[6] = {0, 0, 1, 1, 0, 0};
  for (uint32_t n = 1; n <= 5; ++n) {
    ASSERT_EQ(kestrin_language_pack_graphic_count(x.pack.get(), n), expected[n]) << n;
  }
  kestrin_language_graphic g{};
  EXPECT_EQ(graphic_data(x.pack.get(), 2, 0, &g), french);
  // The graphic is filed under the US source 31:4000 that it replaces, although its data was read
  // from the European bank 0x25.
  EXPECT_EQ(g.bank, us_bank);
  EXPECT_EQ(g.address, 0x4000);
  EXPECT_EQ(g.tiles, 1);
  EXPECT_EQ(graphic_data(x.pack.get(), 3, 0, &g), german);
}

TEST(LanguageGfxExtract, SeasonsReadsItsOwnHeaderTable) {
  LanguagePair pair(2);
  const bytes us = tiles_of(1), other = tiles_of(2);
  // Languages 1 and 2 share one set of data, and each still gets its own graphic. Agreement
  // between some languages does not matter as long as the five are not all alike.
  one_graphic(pair, us, {other, other, us, us, us});
  const extracted x = extract(pair);
  ASSERT_EQ(x.result, 0) << x.message;
  EXPECT_EQ(kestrin_language_pack_graphic_count(x.pack.get(), 1), 1u);
  EXPECT_EQ(kestrin_language_pack_graphic_count(x.pack.get(), 2), 1u);
  EXPECT_EQ(kestrin_language_pack_graphic_count(x.pack.get(), 3), 0u);
}

// Leaving a graphic out is not a failure: each case must answer 0 and give no language a graphic.
TEST(LanguageGfxExtract, RecordsLeftOutGiveNoGraphic) {
  struct left_out {
    const char *what;
    void (*change)(LanguagePair &);
  };
  const left_out cases[] = {
      {"five European versions equal to each other, not to the US",
       [](LanguagePair &p) {
         const bytes eu = tiles_of(7);
         // Here the releases differ but the languages do not, so there is nothing for a language
         // pack to carry.
         one_graphic(p, tiles_of(1), {eu, eu, eu, eu, eu});
       }},
      {"a US source loaded with two modes",
       [](LanguagePair &p) {
         one_graphic(p, tiles_of(1), {tiles_of(2), tiles_of(3), tiles_of(4), tiles_of(5), tiles_of(6)});
         GfxEntry other = p.us_headers[header][0];
         other.source.mode = 2;
         p.us_headers[9] = {other};
       }},
      {"a header whose European counterpart has no language form",
       [](LanguagePair &p) {
         one_graphic(p, tiles_of(1), {tiles_of(2), tiles_of(3), tiles_of(4), tiles_of(5), tiles_of(6)});
         // Header 9 loads the same 31:4000 in the US image alone. Replacing the data there would
         // also change what header 9 shows, and the European image has no language data that says
         // so.
         p.us_headers[9] = p.us_headers[header];
       }},
      {"two entries writing different values to one byte",
       [](LanguagePair &p) {
         one_graphic(p, tiles_of(1), {tiles_of(2), tiles_of(3), tiles_of(4), tiles_of(5), tiles_of(6)});
         GfxEntry us = p.us_headers[header][0];
         GfxEntry eu = p.eu_headers[header][0];
         // Both headers now load 31:4000 a second time, to another destination. The second
         // European entry takes French from 25:4800, so one US source would need two French
         // contents. Only French is in conflict, yet no language may get the graphic.
         us.destination = eu.destination = 0x9000;
         eu.languages[1].address = 0x4800;
         // 0x4800 lies past the data of the fifth language, which starts at 0x4400, so the first
         // entry's data stays as it was.
         p.eu_data(0x20 + header, 0x4800, tiles_of(0x33));
         p.us_headers[header].push_back(us);
         p.eu_headers[header].push_back(eu);
       }},
  };
  for (const left_out &c : cases) {
    SCOPED_TRACE(c.what);
    // A new pair for each case keeps one case's changes out of the next.
    LanguagePair pair(1);
    c.change(pair);
    const extracted x = extract(pair);
    ASSERT_EQ(x.result, 0) << x.message;
    for (uint32_t n = 1; n <= 5; ++n) EXPECT_EQ(kestrin_language_pack_graphic_count(x.pack.get(), n), 0u) << n;
  }
}

// Whatever cannot be read, the extraction stops with -1 and the same sentence. One bad header or
// load is enough, even where no graphic was set up at all, as in the first three cases.
TEST(LanguageGfxExtract, AnUnreadableHeaderOrLoadFailsWithOneSentence) {
  struct failure {
    const char *what;
    void (*change)(LanguagePair &);
  };
  const failure failures[] = {
      {"a US header pointer below 0x4000",
       [](LanguagePair &p) {
         // The US header table at 16:4000 holds two-byte pointers, low byte first. This sets
         // pointer 30 to 0x3F00, outside the switched bank's 0x4000-0x7FFF.
         p.us_data(0x16, 0x4000 + 2 * 30, {0x00, 0x3F});
       }},
      {"a European header pointer past the bank",
       [](LanguagePair &p) {
         // Pointer 186 of the table at 17:451E becomes 0x8000, the first address past the bank.
         p.eu_data(0x17, 0x451E + 2 * 186, {0, 0x80});
       }},
      {"a US header running past 64 entries",
       [](LanguagePair &p) {
         GfxEntry entry;
         // One entry more than the 64 that a header may have; loaded sizes its array by the same
         // limit.
         p.us_headers[40] = std::vector<GfxEntry>(65, entry);
       }},
      {"European data that does not decompress",
       [](LanguagePair &p) {
         one_graphic(p, tiles_of(1), {tiles_of(2), tiles_of(3), tiles_of(4), tiles_of(5), tiles_of(6)});
         p.eu_headers[header][0].languages[2] = {0x32, 0x7FF0, 3};  // a reference first, at the bank's end
         // A reference copies bytes already written, and at the start of the output there are
         // none.
         p.eu_data(0x32, 0x7FF0, {0x80, 0x00, 0x00});
       }},
      {"a European source in bank 0",
       [](LanguagePair &p) {
         one_graphic(p, tiles_of(1), {tiles_of(2), tiles_of(3), tiles_of(4), tiles_of(5), tiles_of(6)});
         p.eu_headers[header][0].languages[4] = {0, 0x4000, 0};
       }},
      {"a destination below video memory",
       [](LanguagePair &p) {
         one_graphic(p, tiles_of(1), {tiles_of(2), tiles_of(3), tiles_of(4), tiles_of(5), tiles_of(6)});
         p.eu_headers[header][0].destination = 0x7FF0;
       }},
      {"data reaching past its plane",
       [](LanguagePair &p) {
         one_graphic(p, tiles_of(1), {tiles_of(2), tiles_of(3), tiles_of(4), tiles_of(5), tiles_of(6)});
         // The second tile would run from 0xE000 to 0xE00F.
         p.us_headers[header][0].destination = 0xDFF3;  // plane 3, the second tile past 0xDFFF
       }},
  };
  for (const failure &f : failures) {
    SCOPED_TRACE(f.what);
    LanguagePair pair(1);
    f.change(pair);
    const extracted x = extract(pair);
    EXPECT_EQ(x.result, -1);
    EXPECT_EQ(x.message, "the graphics of the European ROM cannot be read");
  }
}

// ---- Composition

constexpr uint64_t us_headers_at = 0x58000;  // 16:4000

bytes random_bytes(size_t size, uint32_t seed) {
  // The sequence of mt19937 for a given seed is set by the C++ standard, so the data is the same
  // on each platform. Random bytes offer the codec next to nothing to shorten, which the placement
  // tests rely on to have graphics of a known, full length.
  std::mt19937 random(seed);
  bytes out(size);
  for (uint8_t &b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Mode 2's form of tiles of zero bytes: a full mask and the common byte per tile.
bytes zero_tiles_masked(size_t tiles) {
  bytes out;
  // Three bytes stand for a tile of sixteen, so two tiles take only 6 bytes in the image. The
  // tests use this to free a range too small for the new graphic.
  for (size_t t = 0; t < tiles; ++t) out.insert(out.end(), {0xFF, 0xFF, 0x00});
  return out;
}

// A language's composition into a copy of the pair's US image.
struct composed {
  int result = -1;
  bytes image;
  kestrin_language_counts counts{};
  std::string message;
};

// Composes in place on a copy, so pair.us stays unchanged for comparison and for further
// compositions. The optional change spoils the copy before the composition sees it.
composed compose(const LanguagePair &pair, const kestrin_language_pack *pack, uint32_t language,
                 void (*change)(bytes &) = nullptr) {
  composed out;
  out.image = pair.us;
  if (change) change(out.image);
  char message[160] = "";
  out.result =
      language_gfx_compose(pack, language, out.image.data(), out.image.size(), &out.counts, message, sizeof message);
  out.message = message;
  return out;
}

// The data header `number`'s first entry loads from the image, with the entry's source offset.
bytes loaded(const bytes &image, uint32_t number, uint64_t *source = nullptr) {
  kestrin_gfx_header_entry entries[64];
  EXPECT_GT(language_gfx_header_entries(image.data(), image.size(), us_headers_at, number, 0, entries), 0);
  const kestrin_gfx_header_entry &e = entries[0];
  // Turns a bank and address into an offset in the image: 31:4020 gives 0x31 * 0x4000 + 0x20 =
  // 0xC4020.
  const uint64_t start = uint64_t{e.bank} * 0x4000 + (e.source & 0x3FFF);
  bytes out((e.tiles + 1u) * 16u);
  size_t consumed = 0;
  EXPECT_EQ(language_gfx_decompress(image.data(), image.size(), start, e.mode, out.data(), out.size(), &consumed), 0);
  // Compares the banks of the first and the last byte read. A graphic of 32 bytes at 31:7FF0 would
  // end at offset 0xC800F, in bank 0x32, where a load from bank 0x31 cannot follow it.
  EXPECT_EQ(start / 0x4000, (start + consumed - 1) / 0x4000) << "a graphic crosses a bank end";
  if (source) *source = start;
  return out;
}

TEST(LanguageGfxCompose, EveryRewrittenEntryLoadsTheLanguagesData) {
  LanguagePair pair(1);
  const bytes us = tiles_of(1), french = random_bytes(32, 2), german = tiles_of(9);
  one_graphic(pair, us, {us, french, german, us, us});
  // Only French differs at 31:4100, and it has the same bytes as its graphic for 31:4000. Equal
  // content under two sources still makes two graphics.
  graphic(pair, 6, {us_bank, 0x4100, 0}, tiles_of(4), 1, {tiles_of(4), french, tiles_of(4), tiles_of(4), tiles_of(4)});
  pair.us_headers[7] = pair.us_headers[6];  // a second header loading the same source
  pair.eu_headers[7] = pair.eu_headers[6];
  const extracted x = extract(pair);
  ASSERT_EQ(x.result, 0) << x.message;
  // Graphics are counted by US source, not by header: headers 6 and 7 share 31:4100, so three
  // headers give two graphics.
  ASSERT_EQ(kestrin_language_pack_graphic_count(x.pack.get(), 2), 2u);
  const composed french_image = compose(pair, x.pack.get(), 2);
  ASSERT_EQ(french_image.result, 0) << french_image.message;
  EXPECT_EQ(loaded(french_image.image, 5), french);
  EXPECT_EQ(loaded(french_image.image, 6), french);
  EXPECT_EQ(loaded(french_image.image, 7), french);
  // Header 8 is not set up by this test. It loads a tile of zero bytes, and composing French must
  // not alter that.
  EXPECT_EQ(loaded(french_image.image, 8), bytes(16, 0)) << "an entry of another source stays";
  EXPECT_EQ(french_image.counts.graphics_composed, 2u);
  kestrin_language_graphic g{};
  uint32_t lengths = 0;
  // The comma first fetches graphic n into g and then yields its length, so the sum is the
  // compressed size of both.
  for (uint32_t n = 0; n < 2; ++n) lengths += (kestrin_language_pack_graphic(x.pack.get(), 2, n, &g), g.length);
  EXPECT_EQ(french_image.counts.graphic_bytes, lengths);
  const composed german_image = compose(pair, x.pack.get(), 3);
  ASSERT_EQ(german_image.result, 0) << german_image.message;
  EXPECT_EQ(loaded(german_image.image, 5), german);
  EXPECT_EQ(loaded(german_image.image, 6), tiles_of(4)) << "German leaves that source as it is";
  const composed english = compose(pair, x.pack.get(), 1);
  EXPECT_EQ(english.result, 0);
  // The whole image is compared, so a stray write anywhere would show, not just a changed header.
  EXPECT_EQ(english.image, pair.us) << "a language without graphics changes nothing";
  EXPECT_EQ(english.counts.graphics_composed, 0u);
}

TEST(LanguageGfxCompose, TheLongestGraphicGoesFirstIntoTheEarliestRangeThatHoldsIt) {
  LanguagePair pair(1);
  // Two US sources of 128 raw bytes free 32:4000-407F and 32:4200-427F. The first graphic in the pack's order
  // (32:4000, zero bytes) compresses to a few bytes, the second (32:4200, random bytes) to 128: in the pack's
  // order the first would take the earliest range and push the second into the later one.
  // English (EU) keeps the US data, so that the languages differ from each other.
  const bytes zeros(128, 0), noise = random_bytes(128, 4), first_us = random_bytes(128, 5),
                             second_us = random_bytes(128, 6);
  // Tiles 7 means eight tiles, hence 128 raw bytes to free and 128 to fill.
  graphic(pair, 5, {0x32, 0x4000, 0}, first_us, 7, {first_us, zeros, zeros, zeros, zeros});
  graphic(pair, 6, {0x32, 0x4200, 0}, second_us, 7, {second_us, noise, noise, noise, noise});
  const extracted x = extract(pair);
  ASSERT_EQ(x.result, 0) << x.message;
  const composed c = compose(pair, x.pack.get(), 4);
  ASSERT_EQ(c.result, 0) << c.message;
  uint64_t first = 0, second = 0;
  EXPECT_EQ(loaded(c.image, 5, &first), zeros);
  EXPECT_EQ(loaded(c.image, 6, &second), noise);
  // The random graphic fills 32:4000-407F to the last byte, so the few bytes of the other one have
  // to go to 32:4200.
  EXPECT_EQ(second, 0x32u * 0x4000) << "the longest first, into the earliest range";
  EXPECT_EQ(first, 0x32u * 0x4000 + 0x200) << "the next into the first range that still holds it";
}

TEST(LanguageGfxCompose, ATailCountsOnlyWhenItHoldsItsFillByteAlone) {
  // Seasons: the US source (two tiles of zero bytes in mode 2) frees 6 bytes; the French graphic (32 random
  // bytes) needs a tail. Bank 0x1A's tail from 0x70E0 is free when it holds 0x1A alone; bank 0x38's never here
  // (one byte of it is not 0x38).
  struct tail_case {
    const char *what;
    bool fill_1a, spoil_1a;
    const char *message;
    uint64_t place;
  };
  const tail_case cases[] = {
      {"bank 1a filled", true, false, "", 0x1Au * 0x4000 + 0x30E0},
      {"bank 1a with one other byte", true, true, "the fr graphics do not fit the image", 0},
      {"bank 1a not filled", false, false, "the fr graphics do not fit the image", 0},
  };
  const bytes french = random_bytes(32, 7);
  for (const tail_case &t : cases) {
    SCOPED_TRACE(t.what);
    LanguagePair pair(2);
    graphic(pair, 5, {us_bank, 0x4000, 2}, zero_tiles_masked(2), 1,
            {bytes(32, 0), french, bytes(32, 0), bytes(32, 0), bytes(32, 0)});
    if (t.fill_1a) pair.us_data(0x1A, 0x70E0, bytes(0x4000 - 0x30E0, 0x1A));
    // Written after the fill, since it overwrites the last byte of it. A single foreign byte at
    // the far end must make the whole tail count as used.
    if (t.spoil_1a) pair.us_data(0x1A, 0x7FFF, {0x00});
    bytes almost(0x4000 - 0x3E58, 0x38);
    // Spoils 38:7E5D, so bank 0x38 offers no room and each case is decided by bank 0x1A alone.
    almost[5] = 0;
    pair.us_data(0x38, 0x7E58, almost);
    const extracted x = extract(pair);
    ASSERT_EQ(x.result, 0) << x.message;
    const composed c = compose(pair, x.pack.get(), 2);
    EXPECT_EQ(c.message, t.message);
    // A place of 0 marks the cases that must be refused.
    if (t.place == 0) {
      EXPECT_EQ(c.result, -1);
      continue;
    }
    ASSERT_EQ(c.result, 0);
    uint64_t place = 0;
    EXPECT_EQ(loaded(c.image, 5, &place), french);
    EXPECT_EQ(place, t.place);
  }
}

TEST(LanguageGfxCompose, RangesTouchingAtABankEndStayApart) {
  // 31:7FF0-7FFF and 32:4000-400F are freed and touch at the bank end; a 32-byte graphic merged across it would
  // cross into bank 0x32 under an entry naming bank 0x31. It goes to the bank 0x38 tail instead.
  LanguagePair pair(1);
  const bytes a = random_bytes(16, 8), b = random_bytes(16, 9), wide = random_bytes(32, 10);
  const bytes zero16(16, 0), zero32(32, 0);
  // English (EU) keeps the US data, so that the languages differ from each other.
  graphic(pair, 5, {0x31, 0x7FF0, 0}, zero16, 0, {zero16, a, a, a, a});
  graphic(pair, 6, {0x32, 0x4000, 0}, zero16, 0, {zero16, b, b, b, b});
  // Its own six bytes at 33:4000 are freed too, but are too few for the 32 it needs. Being the
  // longest, it is placed first, while both 16-byte ranges are still free, so a merge of the two
  // would be noticed here.
  graphic(pair, 7, {0x33, 0x4000, 2}, zero_tiles_masked(2), 1, {zero32, wide, wide, wide, wide});
  const extracted x = extract(pair);
  ASSERT_EQ(x.result, 0) << x.message;
  const composed c = compose(pair, x.pack.get(), 2);
  ASSERT_EQ(c.result, 0) << c.message;
  uint64_t place = 0;
  EXPECT_EQ(loaded(c.image, 7, &place), wide);
  EXPECT_EQ(place, 0x38u * 0x4000 + 0x2AEC);
  EXPECT_EQ(loaded(c.image, 5, &place), a);
  EXPECT_EQ(place, 0x31u * 0x4000 + 0x3FF0);
  EXPECT_EQ(loaded(c.image, 6, &place), b);
  EXPECT_EQ(place, 0x32u * 0x4000);
}

TEST(LanguageGfxCompose, RefusalsSayWhy) {
  struct refusal {
    const char *what;
    void (*change)(bytes &);
    const char *message;
  };
  // Each change is made to the copy that compose works on, so the pack is good and the image is at
  // fault. The first one sets the high byte of pointer 40 in the header table to 0x3F, which puts
  // the pointer below 0x4000.
  const refusal refusals[] = {
      {"an unreadable header", [](bytes &i) { i[us_headers_at + 2 * 40 + 1] = 0x3F; },
       "the image's graphics headers are not the US ROM's"},
      {"no entry loads the graphic",
       [](bytes &i) {
         kestrin_gfx_header_entry e[64];
         language_gfx_header_entries(i.data(), i.size(), us_headers_at, header, 0, e);
         // An entry starts with its bank, then the source address with the high byte first, so
         // position + 2 is the low byte of the address. The only entry that loaded 31:4000 now
         // loads 31:4020.
         i[e[0].position + 2] = 0x20;  // 31:4020
       },
       "the image's graphics headers do not load the US graphic 31:4000"},
      {"another source inside the freed range",
       [](bytes &i) {
         kestrin_gfx_header_entry e[64];
         language_gfx_header_entries(i.data(), i.size(), us_headers_at, 9, 0, e);
         // Header 9 is turned to 31:4010, in the middle of the 32 bytes at 31:4000-401F that
         // French gives up. Reusing them would destroy what header 9 still loads. The message
         // names the place by image offset: 0x31 * 0x4000 + 0x10 = 0x0C4010.
         i[e[0].position] = us_bank;
         i[e[0].position + 1] = 0x40;
         i[e[0].position + 2] = 0x10;  // 31:4010
       },
       "the image keeps a graphic at 0c4010 among those the language replaces"},
  };
  // One pair and one pack serve all the cases, because compose changes only its own copy of the
  // image.
  LanguagePair pair(1);
  one_graphic(pair, tiles_of(1), {tiles_of(1), random_bytes(32, 11), tiles_of(1), tiles_of(1), tiles_of(1)});
  const extracted x = extract(pair);
  ASSERT_EQ(x.result, 0) << x.message;
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    const composed c = compose(pair, x.pack.get(), 2, r.change);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.message, r.message);
  }
}

}  // namespace
}  // namespace language_graphics_test
