// The composition of a language into the image: the composed bank byte for byte on a synthetic 1 MiB US image,
// its refusals, and what the guest's lookup reads of it.
#include "engine/language/language_compose.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/language.h"
#include "engine/language/language_pack.h"
#include "guest/guest_text_box.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"

namespace language_compose_test {
namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::GameImage;
using kestrin::test::language_pack_ptr;

enum : uint32_t { same, moved, adapted, own, kept, refused, missing, fan };
enum : uint32_t { en, en_eu, fr, de, it, es };

constexpr uint64_t mib = uint64_t{1} << 20;
constexpr uint64_t bank_start = 0x70 * 0x4000;
constexpr uint32_t groups = 0x12;  // groups 4 to 17: TX_00xx to TX_0Dxx

bytes t(const std::string &characters) { return kestrin::test::zero_ended(characters); }

struct image_deleter {
  void operator()(uint8_t *image) const { std::free(image); }
};

// What one composition answered.
struct composed {
  int result = -1;
  std::unique_ptr<uint8_t, image_deleter> image;
  size_t size = 0;
  kestrin_language_counts counts{};
  std::string message;

  const uint8_t *at(uint64_t offset) const { return image.get() + offset; }
  uint32_t word(uint64_t offset) const { return at(offset)[0] | uint32_t{at(offset)[1]} << 8; }
  // The entry of text `index` of group g: bank and address.
  std::pair<uint32_t, uint32_t> entry(uint32_t g, uint32_t index) const {
    const uint64_t e = bank_start + word(bank_start + 32 + 4 * g) + 3 * uint64_t{index};
    return {at(e)[0], word(e + 1)};
  }
  // The image offset the entry points at.
  uint64_t offset_of(uint32_t g, uint32_t index) const {
    const auto [bank, address] = entry(g, index);
    return uint64_t{bank} * 0x4000 + (address & 0x3FFF);
  }
  bytes text(uint32_t g, uint32_t index) const {
    const uint64_t start = offset_of(g, index);
    const uint8_t *end = static_cast<const uint8_t *>(std::memchr(at(start), 0, size - start));
    return bytes(at(start), end + 1);
  }
  kestrin_language_text lookup(uint32_t g, uint32_t index) const {
    return kestrin_guest_language_lookup(std::span<const uint8_t>(image.get(), size), 0x70, g, index);
  }
};

// The US Oracle of Ages as released, 1 MiB, and a pack of its texts: French TX_0000 "Bonjour" (same), TX_0001
// kept, TX_0100 "Bonjour" (moved: the same bytes), TX_0101 absent (missing), TX_0102 refused, TX_0900 "Epee".
struct world {
  GameImage us{1, 1};
  language_pack_ptr pack;

  world() {
    us.texts.groups = groups;
    us.texts.texts = {{0x0000, t("Hello")}, {0x0001, t("Bye")},  {0x0100, t("Hi")},
                      {0x0101, t("Gone")},  {0x0102, t("Nope")}, {0x0900, t("Sword")}};
  }

  void build() {
    ASSERT_TRUE(us.build()) << us.error;
    pack.reset(language_pack_new(1, std::string(40, 'e').c_str(), us.game.digest.c_str()));
    ASSERT_TRUE(pack);
    add(0x0000, same, "Bonjour");
    add(0x0001, kept, "");
    add(0x0100, moved, "Bonjour");
    add(0x0102, refused, "");
    add(0x0900, same, "Epee");
  }

  void add(uint32_t identifier, uint32_t source, const std::string &text) {
    const bytes b = t(text);
    const bool has_text = source < kept;
    ASSERT_EQ(
        language_pack_add(pack.get(), fr, identifier, source, has_text ? b.data() : nullptr, has_text ? b.size() : 0),
        0);
  }

  composed compose(const bytes &image, const kestrin_text_layout *layout = nullptr) const {
    composed out;
    uint8_t *made = nullptr;
    char message[256] = "";
    out.result = kestrin_language_compose(pack.get(), fr, image.data(), image.size(), layout, &made, &out.size,
                                          &out.counts, message, sizeof message);
    out.image.reset(made);
    out.message = message;
    return out;
  }
};

TEST(LanguageCompose, FrenchIntoTheUsImageByteForByte) {
  world w;
  ASSERT_NO_FATAL_FAILURE(w.build());
  const composed c = w.compose(w.us.image);
  ASSERT_EQ(c.result, 0) << c.message;
  ASSERT_EQ(c.size, 2 * mib);
  // The US image stands as it was up to its end but for the header's checksums; the rest up to the bank is 0.
  EXPECT_EQ(std::memcmp(c.at(0x150), w.us.image.data() + 0x150, mib - 0x150), 0);
  // Header: magic, version 2, G, the code and zeros.
  EXPECT_EQ(std::memcmp(c.at(bank_start), "KESTRIN LANGUAGE", 16), 0);
  EXPECT_EQ(c.at(bank_start)[16], 2);
  EXPECT_EQ(c.at(bank_start)[17], groups);
  const uint8_t code[14] = {'f', 'r'};
  EXPECT_EQ(std::memcmp(c.at(bank_start + 18), code, sizeof code), 0);
  // Group table: groups 0 to 3 empty; the others' entries follow each other from 32 + 4 G.
  for (uint32_t g = 0; g < 4; ++g) EXPECT_EQ(c.word(bank_start + 32 + 4 * g) | c.word(bank_start + 34 + 4 * g), 0u);
  uint32_t expected = 32 + 4 * groups;
  for (uint32_t g = 4; g < groups; ++g) {
    EXPECT_EQ(c.word(bank_start + 32 + 4 * g), expected) << g;
    const uint32_t count = g == 5 ? 3 : 2;
    EXPECT_EQ(c.word(bank_start + 34 + 4 * g), count) << g;
    expected += 3 * count;
  }
  // Entries: the translated text, kept, the shared text, lacking, refused (kept), the item name.
  EXPECT_EQ(c.text(4, 0), t("Bonjour"));
  EXPECT_EQ(c.offset_of(4, 0), bank_start + expected);  // the first text right after the entries
  EXPECT_EQ(c.entry(4, 0), std::make_pair(0x70u, 0x4000u + expected));
  EXPECT_EQ(c.entry(4, 1), std::make_pair(0u, 1u));
  EXPECT_EQ(c.entry(5, 0), c.entry(4, 0));
  EXPECT_EQ(c.entry(5, 1), std::make_pair(0u, 0u));
  EXPECT_EQ(c.entry(5, 2), std::make_pair(0u, 1u));
  EXPECT_EQ(c.text(13, 0), t("Epee"));
  EXPECT_EQ(c.offset_of(13, 0), bank_start + expected + 8);
  EXPECT_EQ(c.counts.texts_composed, 3u);
  EXPECT_EQ(c.counts.texts_kept, 2u);
  EXPECT_EQ(c.counts.texts_lacking, 2u * (groups - 4) + 1 - 3 - 2);
  EXPECT_EQ(c.counts.text_bytes, 8u + 5u);  // "Bonjour" once
  // Every entry reads back through the guest's lookup with the verdict meant.
  EXPECT_EQ(c.lookup(4, 0).verdict, kestrin_language_served);
  EXPECT_EQ(c.lookup(4, 0).laid_out, 0);
  EXPECT_EQ(c.lookup(4, 1).verdict, kestrin_language_kept);
  EXPECT_EQ(c.lookup(5, 1).verdict, kestrin_language_missed);
  char read[8];
  EXPECT_EQ(kestrin_guest_language_header(std::span<const uint8_t>(c.image.get(), c.size), 0x70, read), 1);
  EXPECT_STREQ(read, "fr");
}

TEST(LanguageCompose, RefusesAOneAndAHalfMebibyteImage) {
  world w;
  ASSERT_NO_FATAL_FAILURE(w.build());
  bytes image = w.us.image;
  image.resize(mib + mib / 2);
  const composed c = w.compose(image);
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.message, "a language plays on the US ROM only");
  EXPECT_EQ(c.image, nullptr);
}

}  // namespace
}  // namespace language_compose_test
