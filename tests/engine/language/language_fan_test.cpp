/*
 * Builds US and fan game images, derives a language pack for the fan game from the US game's base
 * pack, and checks the result. Fan texts are matched to US texts by content, so the expected
 * source and translation follow from which US identifier holds the equal text. The shared fixture
 * holds both images and the base pack; build() has to run before derive(), because it makes the
 * images and ties the base pack to the US digest. Tests of bad input damage an image before
 * build() or its tables after it, and expect a null pack with an exact message.
 */
#include "engine/language/language_fan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/language.h"
#include "engine/language/language_gfx.h"
#include "engine/language/language_pack.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"

namespace language_fan_test {
namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::GameImage;

// Plain uint32_t values from 0 to 7, so that they can be passed to language_pack_add and compared
// with kestrin_language_pack_source_of without casts. Inserting or reordering a name changes the
// numbers the tests send and expect.
enum : uint32_t { same, moved, adapted, own, kept, refused, missing, fan };

// Forty characters, the length of a SHA-1 in hex. It goes into the base pack as its source and is
// expected back from the derived pack.
const std::string european(40, 'e');

bytes t(const std::string &characters) { return kestrin::test::zero_ended(characters); }

using pack_ptr = kestrin::test::language_pack_ptr;

// Puts the language number into the text, "Hallo" and 3 giving "Hallo3", so that a text taken from
// the wrong language fails the comparison.
std::string language_word(const char *word, uint32_t language) { return word + std::to_string(language); }

// The US Oracle of Ages, a fan game made on it and the base pack of the US image: in every language TX_0300 is
// "same", TX_0301 "moved", TX_0302 "kept" and TX_0303 "same"; glyphs 0x20 and 0x41; one graphic.
struct fan_world {
  GameImage us{1, 1};
  GameImage fan{1, 3};
  pack_ptr base;

  // Fills in the texts but builds nothing, which leaves a test free to alter either image before
  // build(). TX_0303 and TX_0304 are equal on purpose: the fan game's TX_0305 then has two
  // candidates.
  fan_world() {
    us.texts.texts = {{0x0300, t("Hello")},
                      {0x0301, t("World")},
                      {0x0302, t("Bye")},
                      {0x0303, t("Same twice")},
                      {0x0304, t("Same twice")}};
    fan.texts.texts = {{0x0300, t("Hello")},     {0x0301, t("World")}, {0x0302, t("Hello")},
                       {0x0303, t("Brand new")}, {0x0304, t("Bye")},   {0x0305, t("Same twice")}};
    // A glyph takes 16 bytes, so this is byte 0x412 of the font. The XOR makes it differ whatever
    // the font held there.
    fan.font[16 * 0x41 + 2] ^= 0xFF;  // the fan game redraws 'A'
  }

  // Not part of the constructor, because the ASSERT macros need a function that returns void. A
  // failed one only leaves this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  void build() {
    ASSERT_TRUE(us.build()) << us.error;
    ASSERT_TRUE(fan.build()) << fan.error;
    base.reset(language_pack_new(1, european.c_str(), us.game.digest.c_str()));
    ASSERT_TRUE(base);
    for (uint32_t n = 1; n <= 5; ++n) {
      const bytes hello = t(language_word("Hallo", n)), world = t(language_word("Welt", n)), twice = t("Zweimal");
      ASSERT_EQ(language_pack_add(base.get(), n, 0x0300, same, hello.data(), hello.size()), 0);
      ASSERT_EQ(language_pack_add(base.get(), n, 0x0301, moved, world.data(), world.size()), 0);
      ASSERT_EQ(language_pack_add(base.get(), n, 0x0302, kept, nullptr, 0), 0);
      // TX_0304 gets no entry although its US text is the same, so "Zweimal" can only be reached
      // through TX_0303.
      ASSERT_EQ(language_pack_add(base.get(), n, 0x0303, same, twice.data(), twice.size()), 0);
    }
    uint8_t tile[16] = {1, 2, 3};
    ASSERT_EQ(language_pack_add_glyph(base.get(), 0x20, tile), 0);
    ASSERT_EQ(language_pack_add_glyph(base.get(), 0x41, tile), 0);
    const bytes data(16, 0x5A);
    uint8_t compressed[16];
    uint32_t mode = 0;
    const size_t length = language_gfx_compress(data.data(), data.size(), compressed, sizeof compressed, &mode);
    const kestrin_language_graphic graphic{
        0x31, 0x4000, 0, static_cast<uint8_t>(mode), static_cast<uint16_t>(length), compressed};
    // The graphic goes in under 2, which makes the later count of 0 for n = 2 a real check that
    // derivation leaves the base pack's graphics out.
    ASSERT_EQ(language_pack_add_graphic(base.get(), 2, &graphic), 0);
  }

  // Returns null on failure. The message is replaced on every call and stays empty when the
  // derivation writes none.
  pack_ptr derive(const bytes &us_image, const bytes &fan_image, std::string *message) const {
    char text[256] = "";
    pack_ptr out(kestrin_language_pack_derive(base.get(), us_image.data(), us_image.size(), fan_image.data(),
                                              fan_image.size(), text, sizeof text));
    *message = text;
    return out;
  }
};

// A null text becomes an empty vector, which is what the tests compare with for entries that have
// no translation.
bytes text_of(const kestrin_language_pack *pack, uint32_t language, uint32_t identifier) {
  size_t length = 0;
  const uint8_t *text = kestrin_language_pack_text(pack, language, identifier, &length);
  return text ? bytes(text, text + length) : bytes{};
}

TEST(LanguageFan, FanTextsAreRecognisedAmongTheUsTexts) {
  fan_world w;
  ASSERT_NO_FATAL_FAILURE(w.build());
  std::string message;
  const pack_ptr pack = w.derive(w.us.image, w.fan.image, &message);
  ASSERT_TRUE(pack) << message;
  EXPECT_EQ(std::string(kestrin_language_pack_image(pack.get())), w.fan.game.digest);
  EXPECT_EQ(std::string(kestrin_language_pack_source(pack.get())), european);
  struct expected_entry {
    uint32_t identifier;
    uint32_t source;
    const char *word;  // the base text's word, the language's number after it; none for no text
    bool numbered = true;
  };
  const expected_entry entries[] = {
      {0x0300, same, "Hallo"},            // its own identifier's US text: the base pack's source and text
      {0x0301, moved, "Welt"},            // the base pack's source of its own identifier
      {0x0302, moved, "Hallo"},           // the US text of another identifier
      {0x0303, fan, nullptr},             // no US text
      {0x0304, kept, nullptr},            // a US text the base pack keeps in English
      {0x0305, moved, "Zweimal", false},  // the first of two equal US texts
  };
  for (uint32_t n = 1; n <= 5; ++n) {
    // 0x60 - 4 is 92 groups of two texts, 184 in all; TX_03xx has four more than two, which gives
    // 188.
    EXPECT_EQ(kestrin_language_pack_count(pack.get(), n), 2u * (0x60 - 4) + 4);  // groups 4 to 0x5f, TX_03xx six
    for (const expected_entry &e : entries) {
      SCOPED_TRACE(testing::Message() << n << " TX_" << std::hex << e.identifier);
      EXPECT_EQ(kestrin_language_pack_source_of(pack.get(), n, e.identifier), e.source);
      const bytes text = e.word == nullptr ? bytes{} : t(e.numbered ? language_word(e.word, n) : e.word);
      EXPECT_EQ(text_of(pack.get(), n, e.identifier), text);
    }
    EXPECT_EQ(kestrin_language_pack_graphic_count(pack.get(), n), 0u);
  }
  const uint8_t *codes = nullptr;
  const uint8_t(*tiles)[16] = nullptr;
  // An ASSERT, since codes[0] and tiles[0] below may be read only when there is a glyph.
  ASSERT_EQ(kestrin_language_pack_glyphs(pack.get(), &codes, &tiles), 1u) << "the redrawn 'A' is left out";
  EXPECT_EQ(codes[0], 0x20);
  EXPECT_EQ(tiles[0][1], 2);
}

TEST(LanguageFan, RefusalsNameTheGameAndTheImage) {
  fan_world w;
  GameImage seasons_fan(2, 4);
  // Both builds come before the table below, whose messages include the finished digests.
  ASSERT_TRUE(seasons_fan.build()) << seasons_fan.error;
  ASSERT_NO_FATAL_FAILURE(w.build());
  struct refusal {
    const char *what;
    const bytes *us, *fan;
    std::string message;
  };
  // The first row pairs a good fan image with a wrong US image; the other two pair the right US
  // image with a wrong game. Each message can therefore come from one cause only.
  const refusal refusals[] = {
      {"another US ROM", &w.fan.image, &w.fan.image,
       "the US ROM is not the one the language pack of Oracle of Ages translates"},
      {"the US game as the fan game", &w.us.image, &w.us.image,
       "not a fan game made on Oracle of Ages whose texts the port knows (SHA-1 " + w.us.game.digest + ")"},
      {"a fan game made on Seasons", &w.us.image, &seasons_fan.image,
       "not a fan game made on Oracle of Ages whose texts the port knows (SHA-1 " + seasons_fan.game.digest + ")"},
  };
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    std::string message;
    EXPECT_FALSE(w.derive(*r.us, *r.fan, &message));
    EXPECT_EQ(message, r.message);
  }
  std::string message;
  // Sixteen bytes end long before the cartridge header at 0x100, and the size has its own message
  // instead of the one for an unknown game.
  const bytes tiny(16, 0);
  EXPECT_FALSE(w.derive(w.us.image, tiny, &message));
  EXPECT_EQ(message, "the file is too small to be a Game Boy ROM");
}

TEST(LanguageFan, UnreadableTextsFailWithTheirSentence) {
  struct failure {
    const char *what;
    void (*before)(GameImage &us, GameImage &fan);  // before the images are built
    void (*after)(GameImage &us, GameImage &fan);   // once they are counted
    const char *message;
  };
  // The first and last rows both break the fan game but expect different sentences: one for tables
  // that point outside the image, one for texts that cannot be read through them.
  const failure failures[] = {
      {"the fan game's texts point past its image", nullptr,
       [](GameImage &, GameImage &f) { f.game.tables.text_second_point = kestrin_guest_address(0x4000, 0x40); },
       "the texts' tables of Synthetic game cannot be read"},
      {"a US text that cannot be decoded",
       [](GameImage &u, GameImage &) {
         // A text that expands to itself has no finite decoding, so the derivation must give up
         // with a message.
         u.texts.texts[0x0001] = {0x02, 0x00, 0};  // dictionary 0's text 0 is itself
         u.place(0x20, 0x4000 + 2 * 0x60, {0x01, 0x00});
       },
       nullptr, "the US texts cannot be read"},
      {"a fan game without groups",
       [](GameImage &, GameImage &f) {
         f.place(0x20, 0x4000, {0x00, 0x00});
       },
       nullptr, "the fan game's texts cannot be read"},
  };
  for (const failure &f : failures) {
    SCOPED_TRACE(f.what);
    // A new world for each row keeps one row's damage out of the next.
    fan_world w;
    if (f.before) f.before(w.us, w.fan);
    ASSERT_NO_FATAL_FAILURE(w.build());
    if (f.after) f.after(w.us, w.fan);
    std::string message;
    EXPECT_FALSE(w.derive(w.us.image, w.fan.image, &message));
    EXPECT_EQ(message, f.message);
  }
}

TEST(LanguageFan, NineThousandDistinctUsTextsDerive) {
  GameImage us(1, 1), fan(1, 5);
  // 9000 texts at 250 to a group fill 36 groups, which come after the first four.
  us.texts.groups = 4 + 36;
  // Writes the number as two base-240 digits, each raised by 0x10, so no byte before the final
  // zero is below 0x10 and no two numbers share a text. 8999 is 37 * 240 + 119 and gives 0x35,
  // 0x87, 0.
  const auto text_number = [](uint32_t i) {
    return bytes{static_cast<uint8_t>(0x10 + i / 240), static_cast<uint8_t>(0x10 + i % 240), 0};
  };
  // 8999 gives 35 and 249, identifier 0x23F9.
  const auto identifier = [](uint32_t i) { return (i / 250) << 8 | (i % 250); };
  for (uint32_t i = 0; i < 9000; ++i) us.texts.texts[identifier(i)] = text_number(i);
  fan.texts.texts[0x0000] = text_number(8999);
  ASSERT_TRUE(us.build()) << us.error;
  ASSERT_TRUE(fan.build()) << fan.error;
  pack_ptr base(language_pack_new(1, european.c_str(), us.game.digest.c_str()));
  const bytes last = t("Letzter");
  // The base pack translates just the last US text, and in language 1 alone.
  ASSERT_EQ(language_pack_add(base.get(), 1, identifier(8999), same, last.data(), last.size()), 0);
  char message[256] = "";
  pack_ptr pack(kestrin_language_pack_derive(base.get(), us.image.data(), us.image.size(), fan.image.data(),
                                             fan.image.size(), message, sizeof message));
  ASSERT_TRUE(pack) << message;
  // The base entry is "same", but the text was found under another identifier, so the derived
  // source becomes "moved".
  EXPECT_EQ(kestrin_language_pack_source_of(pack.get(), 1, 0x0000), moved) << "found among 9000 texts";
  EXPECT_EQ(text_of(pack.get(), 1, 0x0000), last);
  // The base pack has nothing for this text in language 2, so it stays in English.
  EXPECT_EQ(kestrin_language_pack_source_of(pack.get(), 2, 0x0000), kept);
}

}  // namespace
}  // namespace language_fan_test
