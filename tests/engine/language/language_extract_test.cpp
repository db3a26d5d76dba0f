/*
 * Extracts language packs from synthetic pairs of a US and a European ROM, then checks the source
 * and text of entries, the glyphs, the corrections and the failure messages. A test fills a
 * LanguagePair with texts, font bytes or raw data, calls build(), and only then passes the images
 * to the extraction, so changes to the contents must come before build(). Most tests go through
 * extract(), which pairs the images with a table of exceptions made for them; expect_entry() then
 * compares one language's entry with what the test put in.
 */
#include "engine/language/language_extract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/language.h"
#include "engine/language/language_corrections.h"
#include "engine/language/language_own.h"
#include "engine/language/language_pack.h"
#include "engine/language/language_rom.h"
#include "engine/language/language_table.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"

namespace language_extract_test {
namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::LanguagePair;

// Numbering starts at 1, so arrays indexed by language below carry an unused element 0.
enum : uint32_t { en_eu = 1, fr, de, it, es };
// The order matters: expect_entry compares these values directly with the numbers that
// kestrin_language_pack_source_of returns.
enum : uint32_t { same, moved, adapted, own, kept, refused, missing };

// Command bytes, each followed by one argument byte in the texts below: 0x0C 0x21 stands before
// "Hi", 0x0E 0x05 before "P".
constexpr uint8_t placement = 0x0C, sound = 0x0E;

bytes t(const std::string &characters) { return kestrin::test::zero_ended(characters); }

using pack_ptr = kestrin::test::language_pack_ptr;
// Lets the smart pointer free the table through the library's own function, also when a failed
// ASSERT leaves the test early.
struct table_deleter {
  void operator()(kestrin_language_table *table) const { language_table_free(table); }
};
using table_ptr = std::unique_ptr<kestrin_language_table, table_deleter>;
struct corrections_deleter {
  void operator()(kestrin_language_correction_set *set) const { language_corrections_free(set); }
};
using corrections_ptr = std::unique_ptr<kestrin_language_correction_set, corrections_deleter>;

// An extraction of a built pair with its game's table (pinned to the pair's European image, with extra rows)
// and corrections; the message of a failure.
struct extracted {
  pack_ptr pack;
  // Kept beside the pack because the extraction counts applied and refused corrections in this
  // set, and a test reads them afterwards.
  corrections_ptr corrections;
  std::string message;
};

extracted extract(const LanguagePair &pair, const std::string &extra_rows = "",
                  const kestrin_rom_image *us_override = nullptr) {
  extracted out;
  char message[256] = "";
  table_ptr table(language_table_parse(pair.exceptions(extra_rows).c_str(), message, sizeof message));
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns an object.
  EXPECT_TRUE(table) << message;
  out.corrections.reset(language_corrections_load(pair.game, message, sizeof message));
  EXPECT_TRUE(out.corrections) << message;
  const kestrin_rom_image european = pair.european_image();
  // The override replaces only the US image; the table of exceptions still belongs to the given
  // pair, so a mismatch of the two ROMs can be tested alone.
  const kestrin_rom_image us = us_override ? *us_override : pair.us_image();
  out.pack.reset(
      language_pack_extract_with(&european, &us, table.get(), out.corrections.get(), message, sizeof message));
  out.message = message;
  return out;
}

// The length counts the ending zero, so a present but empty text gives {0}, while an entry without
// text gives an empty vector.
bytes text_of(const kestrin_language_pack *pack, uint32_t language, uint32_t identifier) {
  size_t length = 0;
  const uint8_t *text = kestrin_language_pack_text(pack, language, identifier, &length);
  return text ? bytes(text, text + length) : bytes{};
}

// The source and text every language got for one identifier.
void expect_entry(const kestrin_language_pack *pack, uint32_t language, uint32_t identifier, uint32_t source,
                  const bytes &text = {}) {
  // Failures are reported at the lines below whoever the caller is, so the trace adds the language
  // and the identifier in hex.
  SCOPED_TRACE(testing::Message() << kestrin_language_code(language) << " TX_" << std::hex << identifier);
  EXPECT_EQ(kestrin_language_pack_source_of(pack, language, identifier), source);
  EXPECT_EQ(text_of(pack, language, identifier), text);
}

// The Ages pair of every source: see the test below.
void fill_ages(LanguagePair &pair, bytes *own_french) {
  auto &us = pair.us_texts.texts;
  auto &eu = pair.eu_texts;
  // same
  us[0x0300] = t("Hello");
  const char *hellos[] = {"", "Hello!", "Salut", "Hallo", "Ciao", "Hola"};
  for (uint32_t n = 1; n <= 5; ++n) eu[n].texts[0x0300] = t(hellos[n]);
  // moved: the European ROM keeps TX_0a53's text at TX_0a51
  us[0x0a53] = t("A secret");
  for (uint32_t n = 1; n <= 5; ++n) {
    // The two European texts differ on purpose: if the extraction read TX_0a53 at its own place,
    // "Another text" would show up instead of the secret.
    eu[n].texts[0x0a51] = t(std::string("Secret ") + hellos[n]);
    eu[n].texts[0x0a53] = t("Another text");
  }
  // adapted in German and Spanish by "lead", none in French
  us[0x2106] = {placement, 0x21, 'H', 'i', 0};
  // German and Spanish lack the US text's leading command 0x0C 0x21, which the extraction has to
  // put in front; French already has it and must pass unchanged.
  eu[de].texts[0x2106] = t("Hallo");
  eu[es].texts[0x2106] = t("Hola");
  eu[fr].texts[0x2106] = {placement, 0x21, 'S', 'a', 'l', 'u', 't', 0};
  // own: the US text carries the own text's commands
  own_french->assign(language_text_max, 0);
  size_t length = 0;
  ASSERT_EQ(language_own_text("biggoron-forge", fr, own_french->data(), own_french->size(), &length), 0);
  own_french->resize(length);
  us[0x4d28] = *own_french;
  // refused: a line of 17 cells with the same commands; other commands
  us[0x0200] = t("Short");
  // Seventeen cells with the space, one more than the 16 that the corrections test shows to fit.
  eu[en_eu].texts[0x0200] = t("Seventeen letters");
  us[0x0201] = t("Plain");
  eu[en_eu].texts[0x0201] = {sound, 0x05, 'P', 0};
  // missing: TX_0105 lies past the European group's last text (two), group 0x5f is not in the European tables
  us[0x0105] = t("Far");
  // Table groups run four ahead of an identifier's high byte: 0x5b + 4 = 0x5f. A European count of
  // 0x5F groups ends at 0x5e, so this text has no counterpart.
  us[0x5b01] = t("Beyond");
  for (uint32_t n = 1; n <= 5; ++n) eu[n].groups = 0x5F;
}

TEST(LanguageExtract, AnAgesPairGivesEverySourceInFiveLanguages) {
  LanguagePair pair(1);
  bytes own_french;
  fill_ages(pair, &own_french);
  ASSERT_TRUE(pair.build()) << pair.error;
  // The extra row keeps TX_0100 in English for all languages; its entries then have the source
  // kept and no text.
  const extracted x = extract(pair, "0100\tall\tenglish\ta test row\r\n");
  ASSERT_TRUE(x.pack) << x.message;
  const kestrin_language_pack *pack = x.pack.get();
  EXPECT_EQ(kestrin_language_pack_game(pack), 1u);
  EXPECT_EQ(std::string(kestrin_language_pack_source(pack)), pair.european_digest);
  EXPECT_EQ(std::string(kestrin_language_pack_image(pack)), pair.us_game.digest);

  const char *hellos[] = {"", "Hello!", "Salut", "Hallo", "Ciao", "Hola"};
  // The number of entries follows the US ROM and is the same for each language: 92 groups of two
  // give 184, then TX_0a53, TX_2106, TX_4d28 and TX_0105 stretch their groups by 82, 5, 39 and 4,
  // which makes 314.
  for (uint32_t n = 1; n <= 5; ++n) {
    expect_entry(pack, n, 0x0300, same, t(hellos[n]));
    expect_entry(pack, n, 0x0a53, moved, t(std::string("Secret ") + hellos[n]));
    expect_entry(pack, n, 0x0100, kept);
    expect_entry(pack, n, 0x0105, missing);
    expect_entry(pack, n, 0x5b01, missing);
    // fill_ages never sets TX_5b00, but the US group holds two texts at least, so it has an entry
    // too.
    expect_entry(pack, n, 0x5b00, missing);
    // Every US text has its entry: groups 4 to 0x5f, two texts each, more where an identifier asks.
    EXPECT_EQ(kestrin_language_pack_count(pack, n), 2u * 92 + (0x54 - 2) + (7 - 2) + (0x29 - 2) + (6 - 2));
  }
  expect_entry(pack, de, 0x2106, adapted, {placement, 0x21, 'H', 'a', 'l', 'l', 'o', 0});
  expect_entry(pack, es, 0x2106, adapted, {placement, 0x21, 'H', 'o', 'l', 'a', 0});
  expect_entry(pack, fr, 0x2106, same, {placement, 0x21, 'S', 'a', 'l', 'u', 't', 0});
  expect_entry(pack, it, 0x2106, missing);  // the Italian group holds two texts
  expect_entry(pack, fr, 0x4d28, own, own_french);
  expect_entry(pack, de, 0x4d28, missing);
  // A refused entry carries no text, which the default argument of expect_entry checks.
  expect_entry(pack, en_eu, 0x0200, refused);
  expect_entry(pack, en_eu, 0x0201, refused);
  expect_entry(pack, fr, 0x0200, same, {0});  // the empty European text serves a text without commands
}

TEST(LanguageExtract, SeasonsEmptyGroupsTakeTheEuropeanTx0900ExceptInEnglish) {
  LanguagePair pair(2);
  pair.us_texts.texts[0x0400] = t("Empty");
  pair.us_texts.texts[0x2d00] = t("Also");
  for (uint32_t n = 1; n <= 5; ++n) {
    pair.eu_texts[n].texts[0x0900] = t("Vide" + std::to_string(n));
    // Each language also has a text of its own at both identifiers, so the result shows which of
    // the two places was read.
    pair.eu_texts[n].texts[0x0400] = t("Own" + std::to_string(n));
    pair.eu_texts[n].texts[0x2d00] = t("Own" + std::to_string(n));
  }
  ASSERT_TRUE(pair.build()) << pair.error;
  const extracted x = extract(pair);
  ASSERT_TRUE(x.pack) << x.message;
  for (uint32_t identifier : {0x0400u, 0x2d00u}) {
    // Starts at fr because English is the exception: it keeps its own text, checked after the
    // loop.
    for (uint32_t n = fr; n <= es; ++n) expect_entry(x.pack.get(), n, identifier, moved, t("Vide" + std::to_string(n)));
    expect_entry(x.pack.get(), en_eu, identifier, same, t("Own1"));
  }
}

TEST(LanguageExtract, CorrectionsApplyWhereTheTextStillFitsAndAreCountedWhereNot) {
  LanguagePair pair(2);
  pair.us_texts.texts[0x4c11] = t("I undertand");
  pair.us_texts.texts[0x4c12] = t("I undertand");
  pair.eu_texts[en_eu].texts[0x4c11] = t("I undertand");
  pair.eu_texts[en_eu].texts[0x4c12] = t("Now I undertand!");  // 16 cells, 17 corrected
  ASSERT_TRUE(pair.build()) << pair.error;
  const extracted x = extract(pair);
  ASSERT_TRUE(x.pack) << x.message;
  expect_entry(x.pack.get(), en_eu, 0x4c11, same, t("I understand"));
  // The refused correction leaves the European text as it was, and its source is still same.
  expect_entry(x.pack.get(), en_eu, 0x4c12, same, t("Now I undertand!"));
  EXPECT_EQ(language_corrections_refused(x.corrections.get()), 1u);
  // A row counts as applied once it changes the text, before the fit is judged, so the text of 17
  // cells adds to both counters: 2 applied, 1 refused.
  uint32_t applied = 0;
  for (uint32_t row = 0; row < language_corrections_count(x.corrections.get()); ++row) {
    applied += language_corrections_applied(x.corrections.get(), row);
  }
  EXPECT_EQ(applied, 2u) << "both texts were corrected, one correction refused";
}

TEST(LanguageExtract, GlyphsAreTheCodesWhoseEuropeanTilesDiffer) {
  struct glyph_case {
    const char *what;
    std::vector<uint32_t> changed;  // codes whose European tile differs
    std::vector<uint32_t> expected;
    bool us_font_cut = false;
  };
  std::vector<uint32_t> all;
  for (uint32_t code = 0; code < 256; ++code) all.push_back(code);
  // Codes below 16 are never taken as glyphs, even when their tiles differ, so 240 of the 256
  // remain.
  std::vector<uint32_t> from16(all.begin() + 16, all.end());
  const glyph_case cases[] = {
      {"three codes, one below 16", {0x41, 5, 0x20}, {0x20, 0x41}},
      {"every code", all, from16},
      {"none", {}, {}},
      {"the US font cut short by its image's end", {0x41}, {}, true},
  };
  for (const glyph_case &c : cases) {
    SCOPED_TRACE(c.what);
    LanguagePair pair(1);
    // A tile is 16 bytes, so code 0x41 is changed at byte 16 * 65 + 3 = 1043. Flipping all bits of
    // one byte is enough to make the tile differ.
    for (uint32_t code : c.changed) pair.eu_font[16 * code + 3] ^= 0xFF;
    if (c.us_font_cut) {
      // From 0x7800 only 0x800 bytes remain before the bank ends at 0x8000, while 256 tiles need
      // 0x1000. The tile of 0x41 would lie within reach at offset 0x410, yet no glyph is expected:
      // a font that is not whole is not compared at all.
      pair.us_game.tables.font = kestrin_guest_address(0x7800, 0x3F);
      pair.us_font.clear();
    }
    ASSERT_TRUE(pair.build()) << pair.error;
    const extracted x = extract(pair);
    ASSERT_TRUE(x.pack) << x.message;
    const uint8_t *codes = nullptr;
    const uint8_t(*tiles)[16] = nullptr;
    const uint32_t count = kestrin_language_pack_glyphs(x.pack.get(), &codes, &tiles);
    // Fatal, because the loop indexes the expected codes by the same count.
    ASSERT_EQ(count, c.expected.size());
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(codes[i], c.expected[i]);
      // The pack's tiles are dense and in ascending order of code, while the font is indexed by
      // code: in the first case tiles[0] belongs to code 0x20, at byte 512 of the font.
      EXPECT_EQ(0, std::memcmp(tiles[i], pair.eu_font.data() + 16 * codes[i], 16));
    }
  }
}

TEST(LanguageExtract, FailuresSayWhichStepFailed) {
  struct failure {
    const char *what;
    // Runs before build(), so what it writes becomes part of the images and of their digests.
    void (*change)(LanguagePair &);
    std::string expected;  // with %E for the European digest, %U for the US digest
    int us = 0;  // 1: the US image of a Seasons pair; 2: the European image as the US one; 3: the US one as both
    void (*after)(LanguagePair &) = nullptr;  // a change of the US table set once the images are counted
  };
  const failure failures[] = {
      {"not a European ROM", nullptr, "not a European ROM the port knows (SHA-1 %U)", 3},
      {"the US ROM of the other game", nullptr,
       "the European ROM of Oracle of Ages needs the US ROM of the same game beside it", 1},
      {"the European ROM as the US one", nullptr,
       "the European ROM of Oracle of Ages needs the US ROM of the same game beside it", 2},
      {"French tables past the image", [](LanguagePair &p) { p.eu_data(0x3F, 0x5015 + 3 * 1 + 2, {0x80}); },
       "the fr texts' tables cannot be read"},
      {"Spanish bank base past the image", [](LanguagePair &p) { p.eu_data(0x3F, 0x5001 + 4 * 4, {0x80}); },
       "the es texts' tables cannot be read"},
      {"the US texts' points past the image", nullptr, "the US texts' tables cannot be read", 0,
       [](LanguagePair &p) { p.us_game.tables.text_second_point = kestrin_guest_address(0x4000, 0x40); }},
      {"a US group whose count cannot be read",
       [](LanguagePair &p) {
         // Group pointers take two bytes, low byte first, so group 5f, the one the message names,
         // now points to 0x3FF0.
         p.us_data(0x20, 0x4000 + 2 * 0x5F, {0xF0, 0x3F});
       },
       "the US texts' group 5f cannot be read"},
      {"a US text that cannot be decoded",
       [](LanguagePair &p) {
         // The first text stored after the empty one (offset 1) is also dictionary 0's text 0, which it names.
         p.us_texts.texts[0x0001] = {0x02, 0x00, 0};
         p.us_data(0x20, 0x4000 + 2 * 0x60, {0x01, 0x00});
       },
       "the US text TX_0001 cannot be decoded"},
      {"a language without any entry", [](LanguagePair &p) { p.us_texts.groups = 4; },
       "no US text to translate in en-eu"},
      {"an unreadable US graphics header",
       [](LanguagePair &p) {
         // Entry 30 of a table of two-byte pointers becomes 0x3F00, below the 0x4000 where a
         // switched bank begins.
         p.us_data(0x16, 0x4000 + 2 * 30, {0x00, 0x3F});
       },
       "the graphics of the European ROM cannot be read"},
  };
  for (const failure &f : failures) {
    SCOPED_TRACE(f.what);
    // Fresh pairs for each case, so that one case's damage does not reach the next.
    LanguagePair pair(1);
    LanguagePair seasons(2);
    if (f.change) f.change(pair);
    seasons.us_texts.texts[0x0300] = t("Seasons");
    ASSERT_TRUE(pair.build()) << pair.error;
    // Alters only the addresses in the US table set, after build(), so the images and their
    // digests stay as built.
    if (f.after) f.after(pair);
    ASSERT_TRUE(seasons.build()) << seasons.error;
    kestrin_rom_image us = pair.us_image();
    if (f.us == 1) us = seasons.us_image();
    if (f.us == 2) us = pair.european_image();
    extracted x;
    // extract() takes the European image from the pair, so this case has to call the extraction
    // itself. It needs no corrections, as it fails when the ROM is recognised.
    if (f.us == 3) {
      // The US image given as the European one.
      char message[256] = "";
      table_ptr table(language_table_parse(pair.exceptions().c_str(), message, sizeof message));
      const kestrin_rom_image rom = pair.us_image();
      x.pack.reset(language_pack_extract_with(&rom, &rom, table.get(), nullptr, message, sizeof message));
      x.message = message;
    } else {
      x = extract(pair, "", &us);
    }
    EXPECT_FALSE(x.pack);
    std::string expected = f.expected;
    // The digest is known only after build(), so the case holds a two-character mark that is
    // replaced here.
    if (const size_t at = expected.find("%U"); at != std::string::npos) expected.replace(at, 2, pair.us_game.digest);
    EXPECT_EQ(x.message, expected);
  }
}

TEST(LanguageExtract, TheTableMustBePinnedToTheEuropeanRom) {
  LanguagePair pair(1);
  ASSERT_TRUE(pair.build()) << pair.error;
  char message[256] = "";
  // Unlike the tables made by extract(), the compiled one names the digest of a real release,
  // which a synthetic image cannot match.
  table_ptr table(language_table_load(1, message, sizeof message));
  ASSERT_TRUE(table) << message;
  const kestrin_rom_image european = pair.european_image(), us = pair.us_image();
  EXPECT_EQ(language_pack_extract_with(&european, &us, table.get(), nullptr, message, sizeof message), nullptr);
  EXPECT_EQ(std::string(message),
            "the table of exceptions of Oracle of Ages was measured on the European ROM "
            "9f2dff3c46406839f839a8d535353dfc1e3e8670, not " +
                pair.european_digest);
  // The program's entry loads the compiled table, pinned to the real release: a synthetic image meets the same.
  std::string entry(256, '\0');
  EXPECT_EQ(kestrin_language_pack_extract(pair.european.data(), pair.european.size(), pair.us.data(), pair.us.size(),
                                          entry.data(), entry.size()),
            nullptr);
  // The message still holds the failure of the direct call, so both ways in must report the same
  // words. The string stays 256 characters long, hence the comparison up to the terminator.
  EXPECT_STREQ(entry.c_str(), message);
  // A Game Boy header ends at 0x14F, beyond these 100 bytes; the size is judged before the digest,
  // so this message replaces the one about the table.
  EXPECT_EQ(
      kestrin_language_pack_extract(pair.us.data(), 100, pair.us.data(), pair.us.size(), entry.data(), entry.size()),
      nullptr);
  EXPECT_STREQ(entry.c_str(), "the file is too small to be a Game Boy ROM");
}

}  // namespace
}  // namespace language_extract_test
