// The composition of a language into the image: the composed bank byte for byte on a synthetic 1 MiB US image,
// the compact text's layout, English laid out again, the graphics, and the refusals.
#include "engine/language/language_compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/language.h"
#include "engine/language/language_gfx.h"
#include "engine/language/language_pack.h"
#include "engine/language/language_wrap.h"
#include "guest/guest_text_box.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"
#include "support/wrap_font.h"

namespace language_compose_test {
namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::GameImage;
using kestrin::test::language_pack_ptr;

// Where a pack's text comes from, by number. The order matters here: world::add hands over text
// bytes for the sources below kept and none for kept and those after it.
enum : uint32_t { same, moved, adapted, own, kept, refused, missing, fan };
// Language numbers in the order of their codes, so fr is 2; the tests also pass 6, one past the
// last.
enum : uint32_t { en, en_eu, fr, de, it, es };

constexpr uint64_t mib = uint64_t{1} << 20;
constexpr uint64_t bank_size = 0x4000;
// 0x70 * 0x4000 is 0x1C0000. The language banks run from here to the end of a 2 MiB image, 16
// banks from 0x70 to 0x7F.
constexpr uint64_t bank_start = 0x70 * bank_size;
constexpr uint64_t font_at = 0x1C * bank_size + 0x720;  // the synthetic US points' font
constexpr uint32_t groups = 0x12;                       // groups 4 to 17: TX_00xx to TX_0Dxx

bytes t(const std::string &characters) { return kestrin::test::zero_ended(characters); }

struct image_deleter {
  void operator()(uint8_t *image) const { std::free(image); }
};

// What one composition answered, with readers of the composed bank.
struct composed {
  // Starts as a failure, so a result that was never filled in cannot pass for a composition.
  int result = -1;
  std::unique_ptr<uint8_t, image_deleter> image;
  size_t size = 0;
  kestrin_language_counts counts{};
  std::string message;
  // Two numbers for each laid page, the image offsets of its start and its end, hence twice the
  // capacity.
  std::vector<uint32_t> pairs = std::vector<uint32_t>(2 * kestrin_laid_pages_capacity);
  // Points into the buffer of pairs above, so pairs must be declared first. The struct can be
  // moved but not copied because of its unique_ptr, and a moved vector keeps its buffer, so the
  // pointer stays good.
  kestrin_laid_pages pages{pairs.data(), kestrin_laid_pages_capacity, 0, 0};

  const uint8_t *at(uint64_t offset) const { return image.get() + offset; }
  // Words in the image are stored low byte first.
  uint32_t word(uint64_t offset) const { return at(offset)[0] | uint32_t{at(offset)[1]} << 8; }
  // The group table starts 32 bytes into the bank with four bytes a group: a word for where the
  // group's entries begin, counted from the bank's start, then a word for how many there are. That
  // second word is why 34 stands here and 32 in entry().
  uint32_t group_count(uint32_t g) const { return word(bank_start + 34 + 4 * g); }
  // The entry of text `index` of group g: bank and address.
  std::pair<uint32_t, uint32_t> entry(uint32_t g, uint32_t index) const {
    // An entry takes three bytes, the bank and then the address as a word. Bank 0 means no text is
    // stored; the address then tells kept (1) from lacking (0).
    const uint64_t e = bank_start + word(bank_start + 32 + 4 * g) + 3 * uint64_t{index};
    return {at(e)[0], word(e + 1)};
  }
  // The image offset the entry points at.
  uint64_t offset_of(uint32_t g, uint32_t index) const {
    const auto [bank, address] = entry(g, index);
    // The mask drops both the 0x4000 of the switchable window and the 0x8000 that marks a text
    // laid out again. Bank 0x71 with address 0x4000 gives 0x71 * 0x4000 = 0x1C4000. The result has
    // meaning only when the bank is not 0.
    return uint64_t{bank} * bank_size + (address & 0x3FFF);
  }
  // The text there up to its 0x00, a command's parameter byte passed over.
  bytes text(uint32_t g, uint32_t index) const {
    bytes out;
    for (uint64_t i = offset_of(g, index); i < size; ++i) {
      out.push_back(at(i)[0]);
      if (at(i)[0] == 0x00) break;
      // A parameter may itself be 0x00, so it is taken together with its command; otherwise the
      // text would seem to end in the middle of a command. 0x01 is outside the range because it
      // takes no parameter.
      if (at(i)[0] >= 0x02 && at(i)[0] <= 0x0F && i + 1 < size) out.push_back(at(++i)[0]);
    }
    return out;
  }
  kestrin_language_text lookup(uint32_t g, uint32_t index) const {
    // Asks the guest's own reader, so that the writer and the reader of the format are held
    // against each other rather than against this struct's arithmetic alone.
    return kestrin_guest_language_lookup(std::span<const uint8_t>(image.get(), size), 0x70, g, index);
  }
};

// A composition: into a new image (room none), or into the room of room_size bytes.
using composer = std::function<int(const uint8_t *, size_t, const kestrin_text_layout *, uint8_t **, uint8_t *, size_t,
                                   size_t *, kestrin_language_counts *, char *, size_t)>;

// Makes one call of the composer. Exactly one of the two destinations is given: the address of a
// pointer for a new image when room is null, or else the room and its size.
composed run_once(const composer &compose, const bytes &image, const kestrin_text_layout *layout, uint8_t *room,
                  size_t room_size) {
  composed out;
  uint8_t *made = nullptr;
  char message[256] = "";
  kestrin_text_layout with_pages{};
  if (layout != nullptr) {
    // The caller's layout is shared and constant, so a copy is made and its pages are pointed at
    // this result's own buffer. Whatever pages the caller set are not used.
    with_pages = *layout;
    with_pages.pages = &out.pages;
  }
  out.result = compose(image.data(), image.size(), layout ? &with_pages : nullptr, room ? nullptr : &made, room,
                       room_size, &out.size, &out.counts, message, sizeof message);
  // Takes ownership of the new image, which is released with std::free. After a refusal, or when
  // composing into a room, made is still null and so is the image.
  out.image.reset(made);
  out.message = message;
  return out;
}

// Composes into a new image, and first into a room of other bytes: both answer alike (result, message, size,
// counts, laid pages and the image).
composed run(const composer &compose, const bytes &image, const kestrin_text_layout *layout) {
  // The room is filled with 0xA5 so that a byte the composition forgets to write, above all a
  // zero, shows up as a difference from the new image. It has at least 2 MiB, the size of a
  // composed image, so no case run through here fails for lack of room.
  bytes room(std::max<size_t>(image.size(), 2 * mib), 0xA5);
  const composed into = run_once(compose, image, layout, room.data(), room.size());
  composed out = run_once(compose, image, layout, nullptr, 0);
  EXPECT_EQ(into.result, out.result);
  EXPECT_EQ(into.message, out.message);
  EXPECT_EQ(into.size, out.size);
  EXPECT_EQ(std::memcmp(&into.counts, &out.counts, sizeof out.counts), 0);
  EXPECT_EQ(into.pages.count, out.pages.count);
  EXPECT_EQ(into.pages.dropped, out.pages.dropped);
  EXPECT_TRUE(into.pairs == out.pairs) << "the laid pages differ";
  // The contents are compared only after a success, as a refusal leaves no image to read.
  if (out.result == 0) {
    EXPECT_EQ(std::memcmp(room.data(), out.image.get(), out.size), 0) << "the room differs";
  }
  return out;
}

// Composes a pack's language both ways through run(). The room's pointer decides which of the two
// functions is called, as run_once passes a null room when a new image is wanted.
composed compose_pack(const kestrin_language_pack *pack, uint32_t language, const bytes &image,
                      const kestrin_text_layout *layout = nullptr) {
  return run(
      [&](const uint8_t *i, size_t s, const kestrin_text_layout *l, uint8_t **o, uint8_t *r, size_t rs, size_t *os,
          kestrin_language_counts *c, char *m, size_t ms) {
        return r ? kestrin_language_compose_into(pack, language, i, s, l, r, rs, os, c, m, ms)
                 : kestrin_language_compose(pack, language, i, s, l, o, os, c, m, ms);
      },
      image, layout);
}

// The same for English, which needs no pack: the digest alone names the game whose texts are laid
// out again.
composed compose_english(const std::string &sha1, const bytes &image, const kestrin_text_layout *layout) {
  return run(
      [&](const uint8_t *i, size_t s, const kestrin_text_layout *l, uint8_t **o, uint8_t *r, size_t rs, size_t *os,
          kestrin_language_counts *c, char *m, size_t ms) {
        return r ? kestrin_language_compose_english_into(sha1.c_str(), i, s, l, r, rs, os, c, m, ms)
                 : kestrin_language_compose_english(sha1.c_str(), i, s, l, o, os, c, m, ms);
      },
      image, layout);
}

// A game image of family 1 and the kind given, with texts of groups 4 to 17, and a pack of its game.
struct world {
  GameImage us;
  language_pack_ptr pack;

  // Family 1 is fixed and the kind is chosen by the test; the fan game tests pass 3. Texts, font
  // and size must be set on us before build(), which makes the image from them.
  explicit world(uint32_t kind = 1) : us(1, kind) { us.texts.groups = groups; }

  // Returns void because the ASSERT macros leave the function by a plain return. That ends only
  // this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void build() {
    ASSERT_TRUE(us.build()) << us.error;
    // The pack is bound to the digest of the image just built, so it can be made only after
    // us.build(). The 40 letters e merely stand in the place of the other digest.
    pack.reset(language_pack_new(1, std::string(40, 'e').c_str(), us.game.digest.c_str()));
    ASSERT_TRUE(pack);
  }

  // Adds one text to the pack, French unless told otherwise. For kept and refused the text is
  // passed as null with size 0, whatever the caller gave.
  void add(uint32_t identifier, uint32_t source, const bytes &text = {}, uint32_t language = fr) {
    const bool has_text = source < kept;
    ASSERT_EQ(language_pack_add(pack.get(), language, identifier, source, has_text ? text.data() : nullptr,
                                has_text ? text.size() : 0),
              0);
  }

  composed compose(const bytes &image, const kestrin_text_layout *layout = nullptr, uint32_t language = fr) const {
    return compose_pack(pack.get(), language, image, layout);
  }
};

// The header's three finishing bytes as kestrin_image_finish writes them.
void expect_finished(const composed &c) {
  EXPECT_EQ(c.at(0x148)[0], 6);  // 32 KiB << 6
  uint8_t header = 0;
  // Starting from 0, each byte from 0x134 to 0x14C and a further 1 are subtracted, modulo 256.
  for (uint64_t i = 0x134; i < 0x14D; ++i) header = static_cast<uint8_t>(header - c.at(i)[0] - 1);
  EXPECT_EQ(c.at(0x14D)[0], header);
  uint16_t global = 0;
  // A 16-bit sum of the whole image without its own two bytes, stored high byte first, unlike the
  // words of the language bank.
  for (uint64_t i = 0; i < c.size; ++i)
    if (i != 0x14E && i != 0x14F) global = static_cast<uint16_t>(global + c.at(i)[0]);
  EXPECT_EQ(c.at(0x14E)[0] << 8 | c.at(0x14F)[0], global);
}

TEST(LanguageCompose, FrenchIntoTheUsImageByteForByte) {
  // Covers each kind of entry in one small image. Group 5 has three texts and the other 13 groups
  // from 4 up have two each, which makes 29 entries; the offsets and counts below follow from
  // that.
  world w;
  w.us.texts.texts = {{0x0000, t("Hello")}, {0x0001, t("Bye")},  {0x0100, t("Hi")},
                      {0x0101, t("Gone")},  {0x0102, t("Nope")}, {0x0900, t("Sword")}};
  ASSERT_NO_FATAL_FAILURE(w.build());
  w.add(0x0000, same, t("Bonjour"));
  w.add(0x0001, kept);
  w.add(0x0100, moved, t("Bonjour"));
  w.add(0x0102, refused);
  w.add(0x0900, same, t("Epee"));
  const uint8_t tile[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(language_pack_add_glyph(w.pack.get(), 0x41, tile), 0);
  const composed c = w.compose(w.us.image);
  ASSERT_EQ(c.result, 0) << c.message;
  ASSERT_EQ(c.size, 2 * mib);
  // The US image stands as it was but for the glyph and the header's finish; the rest up to the bank is 0.
  EXPECT_EQ(std::memcmp(c.at(0x150), w.us.image.data() + 0x150, font_at + 16 * 0x41 - 0x150), 0);
  EXPECT_EQ(std::memcmp(c.at(font_at + 16 * 0x41), tile, 16), 0);
  const uint64_t after_glyph = font_at + 16 * 0x42;
  EXPECT_EQ(std::memcmp(c.at(after_glyph), w.us.image.data() + after_glyph, mib - after_glyph), 0);
  EXPECT_EQ(std::memcmp(c.at(mib), bytes(bank_start - mib).data(), bank_start - mib), 0);
  expect_finished(c);
  // Header: magic, version 2, G, the code and zeros.
  EXPECT_EQ(std::memcmp(c.at(bank_start), "KESTRIN LANGUAGE", 16), 0);
  EXPECT_EQ(c.at(bank_start)[16], 2);
  EXPECT_EQ(c.at(bank_start)[17], groups);
  // The code's field is 14 bytes wide, from 18 to 32, where the group table starts; the array's
  // remaining bytes are zeros and are compared too.
  const uint8_t code[14] = {'f', 'r'};
  EXPECT_EQ(std::memcmp(c.at(bank_start + 18), code, sizeof code), 0);
  // Group table: groups 0 to 3 empty; the others' entries follow each other from 32 + 4 G.
  for (uint32_t g = 0; g < 4; ++g) EXPECT_EQ(c.word(bank_start + 32 + 4 * g) | c.group_count(g), 0u);
  // 32 + 4 * 18 = 104 is where the first entries lie. After 29 entries of three bytes it comes to
  // 191, the place of the first text.
  uint32_t entries = 32 + 4 * groups;
  for (uint32_t g = 4; g < groups; ++g) {
    EXPECT_EQ(c.word(bank_start + 32 + 4 * g), entries) << g;
    EXPECT_EQ(c.group_count(g), g == 5 ? 3u : 2u) << g;
    entries += 3 * c.group_count(g);
  }
  // Entries: the translation, kept, the shared text, lacking, refused (kept), the item name, lacking elsewhere.
  const uint64_t first = bank_start + entries;  // the first text right after the entries
  EXPECT_EQ(c.entry(4, 0), std::make_pair(0x70u, static_cast<uint32_t>(0x4000 + entries)));
  EXPECT_EQ(c.text(4, 0), t("Bonjour"));
  EXPECT_EQ(c.entry(4, 1), std::make_pair(0u, 1u));
  // TX_0100 has the same bytes as TX_0000, so both entries name the one stored copy.
  EXPECT_EQ(c.entry(5, 0), c.entry(4, 0));
  EXPECT_EQ(c.entry(5, 1), std::make_pair(0u, 0u));
  EXPECT_EQ(c.entry(5, 2), std::make_pair(0u, 1u));
  // Bonjour and its zero take 8 bytes, so the next new text lies 8 further on. Epee takes 5, which
  // puts the end of all text at first + 13.
  EXPECT_EQ(c.offset_of(13, 0), first + 8);
  EXPECT_EQ(c.text(13, 0), t("Epee"));
  EXPECT_EQ(std::memcmp(c.at(first + 13), bytes(2 * mib - first - 13).data(), 2 * mib - first - 13), 0);
  EXPECT_EQ(c.counts.texts_composed, 3u);
  EXPECT_EQ(c.counts.texts_kept, 2u);
  // Of the 29 entries, 3 are composed and 2 kept, which leaves 24 lacking.
  EXPECT_EQ(c.counts.texts_lacking, 2u * (groups - 4) + 1 - 5);
  EXPECT_EQ(c.counts.text_bytes, 8u + 5u);  // "Bonjour" once
  EXPECT_EQ(c.counts.graphics_composed, 0u);
  EXPECT_EQ(c.counts.texts_laid_out + c.counts.boxes_before + c.counts.boxes_after, 0u);
  // Every entry reads back through the guest's lookup with the verdict meant.
  for (uint32_t g = 4; g < groups; ++g) {
    for (uint32_t i = 0; i < c.group_count(g); ++i) {
      const auto [bank, address] = c.entry(g, i);
      // Turns the raw entry into the verdict the guest should reach: a bank other than 0 is
      // served, bank 0 is kept with address 1 and missed with address 0.
      const uint32_t meant = bank != 0      ? kestrin_language_served
                             : address == 1 ? kestrin_language_kept
                                            : kestrin_language_missed;
      const kestrin_language_text read = c.lookup(g, i);
      EXPECT_EQ(read.verdict, meant) << g << ":" << i;
      if (meant == kestrin_language_served) {
        EXPECT_EQ(read.bank, bank);
        EXPECT_EQ(read.address, address);
        EXPECT_EQ(read.laid_out, 0);
      }
    }
  }
  char read[8];
  EXPECT_EQ(kestrin_guest_language_header(std::span<const uint8_t>(c.image.get(), c.size), 0x70, read), 1);
  EXPECT_STREQ(read, "fr");
}

TEST(LanguageCompose, ATwoMebibyteImageComposesInPlaceOfItsZeros) {
  world w;
  w.us.size = 2 * mib;
  w.us.texts.texts = {{0x0000, t("Hello")}};
  ASSERT_NO_FATAL_FAILURE(w.build());
  w.add(0x0000, same, t("Salut"));
  const composed c = w.compose(w.us.image);
  ASSERT_EQ(c.result, 0) << c.message;
  // The image already reaches to the end of bank 0x7F, so it is filled in and does not grow.
  EXPECT_EQ(c.size, 2 * mib);
  EXPECT_EQ(c.text(4, 0), t("Salut"));
}

// Texts of 4000 bytes: four fill the header's bank, the fifth starts the next bank.
TEST(LanguageCompose, ATextThatWouldCrossABankEndStartsTheNextBank) {
  // Six texts in a group that holds six.
  world big;
  for (uint32_t i = 0; i < 6; ++i) big.us.texts.texts[0x0300 + i] = t("x");
  ASSERT_NO_FATAL_FAILURE(big.build());
  for (uint32_t i = 0; i < 6; ++i) {
    // Each text is filled with a letter of its own; equal texts would share one stored copy and
    // the banks would not fill.
    bytes text(4000, static_cast<uint8_t>('a' + i));
    text.back() = 0;
    big.add(0x0300 + i, same, text);
  }
  const composed d = big.compose(big.us.image);
  ASSERT_EQ(d.result, 0) << d.message;
  // The entries end at 104 + 3 * 32 = 200. Four texts reach 16200 of the bank's 16384 bytes and a
  // fifth would reach 20200, so 184 bytes are left over, and they must be zero.
  const uint64_t start = d.offset_of(7, 0);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(d.offset_of(7, i), start + 4000 * i) << i;
  ASSERT_GT(start + 5 * 4000, bank_start + bank_size);  // the fifth would cross the bank's end
  EXPECT_EQ(d.offset_of(7, 4), bank_start + bank_size);
  EXPECT_EQ(d.entry(7, 4), std::make_pair(0x71u, 0x4000u));
  EXPECT_EQ(d.offset_of(7, 5), bank_start + bank_size + 4000);
  const uint64_t left = start + 4 * 4000;
  EXPECT_EQ(std::memcmp(d.at(left), bytes(bank_start + bank_size - left).data(), bank_start + bank_size - left), 0);
  // Six times 4000: the bytes skipped at the bank's end are not counted as text.
  EXPECT_EQ(d.counts.text_bytes, 24000u);
}

// The compact text's world: the wrap font's tiles, French texts of two or three pages broken every 16 cells.
struct layout_world : world {
  // The font is part of the built image, so the tiles are set in the constructor, ahead of
  // build().
  layout_world() { us.font = kestrin::test::wrap_font_tiles(); }
};

// 128 pixels a line and two lines, with no page buffer; run_once puts in its own.
constexpr kestrin_text_layout compact{128, 0, 2, nullptr};

TEST(LanguageCompose, TheCompactLayoutLaysTextsOutAgainExceptItemNamesAndInlineTexts) {
  layout_world w;
  for (uint32_t i = 0; i < 8; ++i) w.us.texts.texts[0x0000 + i] = t("x");
  w.us.texts.texts[0x0900] = t("x");
  ASSERT_NO_FATAL_FAILURE(w.build());
  std::vector<bytes> texts;
  for (uint32_t i = 0; i < 6; ++i) texts.push_back(kestrin::test::wrap_synthetic_text(i));
  // TX_0000 shows TX_0005 inline; TX_0001 .. TX_0004 are plain; TX_0006 is TX_0001's bytes again.
  bytes calling = t("Look: ");
  // The ending zero is taken off first so that the call, command 0x0F with parameter 0x05, comes
  // before the end of the text and not after it.
  calling.pop_back();
  calling.insert(calling.end(), {0x0F, 0x05, 0x00});
  w.add(0x0000, same, calling);
  for (uint32_t i = 1; i <= 5; ++i) w.add(i, same, texts[i]);
  w.add(0x0006, same, texts[1]);
  w.add(0x0900, same, texts[0]);  // an item name: never laid out, no boxes
  // The same pack without a layout, to show further down that the layout alone accounts for the
  // differences.
  const composed plain = w.compose(w.us.image);
  ASSERT_EQ(plain.result, 0) << plain.message;
  const composed c = w.compose(w.us.image, &compact);
  ASSERT_EQ(c.result, 0) << c.message;

  kestrin_game_font font{};
  const kestrin_rom_image rom{w.us.image.data(), w.us.image.size()};
  ASSERT_EQ(kestrin_text_font(&rom, font_at, &font), 0);
  // The expected texts come from calling the wrap directly with the image's own font, the same
  // width and the same language. It is taught all the pack's texts before it lays out the first
  // one, since what it has learned may bear on its answers.
  kestrin_language_wrap *wrap = language_wrap_new(&font, 128, fr);
  ASSERT_NE(wrap, nullptr);
  for (const bytes &text : texts) language_wrap_learn(wrap, text.data(), text.size());
  language_wrap_learn(wrap, calling.data(), calling.size());
  uint32_t laid = 0, boxes_before = 0, boxes_after = 0;
  std::vector<uint32_t> expected_pairs;
  // Only the four plain texts go through the wrap here. The caller, the text it shows, the
  // repeated text and the item name are dealt with one by one afterwards.
  for (uint32_t i = 1; i <= 4; ++i) {
    bytes out(4096);
    size_t length = 0;
    uint32_t starts[64], ends[64], pages = 0;
    const int answer = language_wrap_text_pages(wrap, texts[i].data(), texts[i].size(), out.data(), out.size(), &length,
                                                starts, ends, 64, &pages);
    boxes_before += language_text_boxes(texts[i].data(), texts[i].size());
    SCOPED_TRACE(i);
    if (answer == language_wrap_laid_out) {
      ++laid;
      out.resize(length);
      boxes_after += language_text_boxes(out.data(), out.size());
      EXPECT_EQ(c.text(4, i), out);
      // Bit 15 of the entry's address marks a text laid out again; the guest's lookup reports it
      // as laid_out.
      EXPECT_EQ(c.entry(4, i).second & 0x8000, 0x8000u);
      EXPECT_EQ(c.lookup(4, i).laid_out, 1);
      for (uint32_t p = 0; p < pages; ++p) {
        // The wrap gives page starts and ends within the text. The composer reports them as
        // offsets in the image, so the text's own place is added.
        expected_pairs.push_back(static_cast<uint32_t>(c.offset_of(4, i) + starts[p]));
        expected_pairs.push_back(static_cast<uint32_t>(c.offset_of(4, i) + ends[p]));
      }
    } else {
      boxes_after += language_text_boxes(texts[i].data(), texts[i].size());
      EXPECT_EQ(c.text(4, i), texts[i]);
      EXPECT_EQ(c.entry(4, i).second & 0x8000, 0u);
    }
  }
  language_wrap_free(wrap);
  // Without this the test could pass while every text took the other branch and nothing had been
  // laid out.
  ASSERT_GE(laid, 3u) << "the synthetic texts are laid out again";
  // The text shown inline stands as the pack has it, counted as kept by a call; so does its caller, which the
  // layout leaves as it is (one line).
  EXPECT_EQ(c.text(4, 5), texts[5]);
  EXPECT_EQ(c.entry(4, 5).second & 0x8000, 0u);
  EXPECT_EQ(c.counts.texts_layout_kept, 1u);
  // TX_0006 found TX_0001's bytes laid out again: the same entry, no pages of its own.
  EXPECT_EQ(c.entry(4, 6), c.entry(4, 1));
  // The item name keeps its pack text under any layout.
  EXPECT_EQ(c.text(13, 0), texts[0]);
  EXPECT_EQ(c.entry(13, 0).second & 0x8000, 0u);
  // A text that shares an entry is counted again. If TX_0001 was laid out, TX_0006 adds one more
  // although nothing new was stored for it.
  EXPECT_EQ(c.counts.texts_laid_out, laid + (c.entry(4, 1).second & 0x8000 ? 1 : 0));
  // The boxes of the texts outside the loop. TX_0005 and the caller are unchanged and add the same
  // number before and after. TX_0006 adds the pack text's boxes before and those of the stored
  // text after. The item name adds none.
  const uint32_t five = language_text_boxes(texts[5].data(), texts[5].size());
  const uint32_t one = language_text_boxes(calling.data(), calling.size());
  const uint32_t sixth = language_text_boxes(c.text(4, 6).data(), c.text(4, 6).size());
  EXPECT_EQ(c.counts.boxes_before, boxes_before + five + one + language_text_boxes(texts[1].data(), texts[1].size()));
  EXPECT_EQ(c.counts.boxes_after, boxes_after + five + one + sixth);
  // The laid pages: those of the texts stored now, in ascending order.
  ASSERT_EQ(c.pages.count * 2, expected_pairs.size());
  EXPECT_EQ(std::vector<uint32_t>(c.pairs.begin(), c.pairs.begin() + 2 * c.pages.count), expected_pairs);
  // Starts and ends are checked as one run of numbers: no page ends before it starts, and none
  // starts before the one ahead of it has ended.
  for (uint32_t p = 1; p < 2 * c.pages.count; ++p) EXPECT_LE(c.pairs[p - 1], c.pairs[p]);
  EXPECT_EQ(c.pages.dropped, 0u);
  // Without a layout, nothing of it.
  EXPECT_EQ(plain.counts.texts_laid_out + plain.counts.boxes_before, 0u);
  EXPECT_EQ(plain.text(4, 1), texts[1]);
}

// A text of 70 pages, each laid out again into one line, and a buffer of 100 pairs: the text records its first 64
// pages and drops 6; a second such text finds room for 36 and drops 34.
TEST(LanguageCompose, PagesPastATextsSixtyFourthOrTheBufferAreDropped) {
  layout_world w;
  w.us.texts.texts[0x0001] = t("x");
  ASSERT_NO_FATAL_FAILURE(w.build());
  for (uint32_t n = 0; n < 2; ++n) {
    bytes text;
    for (uint32_t page = 0; page < 70; ++page) {
      // The first letter differs between the two texts, giving ab cd and bb cd, so that the second
      // is stored apart and records pages of its own.
      const std::string words = std::string(1, static_cast<char>('a' + n)) + "b cd";
      text.insert(text.end(), words.begin(), words.end());
      text.insert(text.end(), {0x01, 'e', 'f', 0x0C, 0x18, 0x01});
    }
    // Replaces the last page's closing 0x01 with the zero that ends the text.
    text.back() = 0;
    w.add(n, same, text);
  }
  composed c;
  std::vector<uint32_t> few(200);
  // The count and the drops start at 9, so the totals below hold only if the composition sets both
  // to zero first.
  kestrin_laid_pages pages{few.data(), 100, 9, 9};
  const kestrin_text_layout layout{128, 0, 2, &pages};
  uint8_t *made = nullptr;
  char message[256] = "";
  // Called directly and not through compose(), because that would exchange this small buffer for
  // one of full capacity.
  ASSERT_EQ(kestrin_language_compose(w.pack.get(), fr, w.us.image.data(), w.us.image.size(), &layout, &made, &c.size,
                                     &c.counts, message, sizeof message),
            0)
      << message;
  c.image.reset(made);
  ASSERT_EQ(c.counts.texts_laid_out, 2u);
  EXPECT_EQ(pages.count, 100u);
  EXPECT_EQ(pages.dropped, 6u + 34u);
  EXPECT_EQ(few[0], c.offset_of(4, 0));
  // The first text fills pairs 0 to 63, so pair 64, at number 128 of the buffer, is the second
  // text's first page.
  EXPECT_EQ(few[2 * 64], c.offset_of(4, 1));
  for (uint32_t p = 1; p < 200; ++p) EXPECT_LE(few[p - 1], few[p]);
}

TEST(LanguageCompose, EnglishLaidOutAgainKeepsWhatTheLayoutLeaves) {
  layout_world w;
  w.us.texts.texts = {{0x0000, kestrin::test::wrap_synthetic_text(7)},
                      {0x0001, t("Hi")},
                      {0x0002, kestrin::test::wrap_synthetic_text(8)},
                      {0x0a09, kestrin::test::wrap_synthetic_text(9)},  // kept by the Ages table in English
                      {0x0900, kestrin::test::wrap_synthetic_text(10)}};
  ASSERT_NO_FATAL_FAILURE(w.build());
  // The pack built by the world is not used. The texts come from the image itself, found by its
  // digest.
  const composed c = compose_english(w.us.game.digest, w.us.image, &compact);
  ASSERT_EQ(c.result, 0) << c.message;
  EXPECT_EQ(c.size, 2 * mib);
  EXPECT_EQ(std::memcmp(c.at(bank_start + 18), "en\0\0", 4), 0);
  // 0x4000 puts the address in the switchable window and 0x8000 marks the text as laid out again;
  // a stored English text has both.
  EXPECT_EQ(c.entry(4, 0).second & 0xC000, 0xC000u);
  EXPECT_EQ(c.lookup(4, 0).verdict, kestrin_language_served);
  EXPECT_EQ(c.entry(4, 1), std::make_pair(0u, 1u));   // unchanged by the layout
  EXPECT_EQ(c.entry(14, 9), std::make_pair(0u, 1u));  // kept by its table
  EXPECT_EQ(c.entry(13, 0), std::make_pair(0u, 1u));  // an item name
  EXPECT_EQ(c.lookup(4, 1).verdict, kestrin_language_kept);
  // Only the text its table keeps is counted here, not the one the layout left unchanged nor the
  // item name.
  EXPECT_EQ(c.counts.texts_layout_kept, 1u);
  // In English a text is stored only when its layout changed; for the others the entry says kept
  // and the image's own text is shown.
  EXPECT_EQ(c.counts.texts_composed, c.counts.texts_laid_out);
  // Fourteen groups of two make 28 texts. Index 2 adds one to group 4 and index 9 adds eight to
  // group 14, hence the 9 and a total of 37.
  EXPECT_EQ(c.counts.texts_composed + c.counts.texts_kept, 2u * (groups - 4) + 9);
  EXPECT_EQ(c.counts.texts_lacking, 0u);
  EXPECT_GT(c.pages.count, 0u);
}

// A graphic of the pack over the pair's US image: composed for the game as released only.
TEST(LanguageCompose, GraphicsAreComposedForAReleasedGameOnly) {
  kestrin::test::LanguagePair pair(1);
  pair.us_texts.groups = groups;
  pair.us_texts.texts[0x0000] = t("Hello");
  ASSERT_TRUE(pair.build()) << pair.error;
  language_pack_ptr pack(language_pack_new(1, pair.european_digest.c_str(), pair.us_game.digest.c_str()));
  ASSERT_TRUE(pack);
  const bytes hello = t("Salut");
  ASSERT_EQ(language_pack_add(pack.get(), fr, 0x0000, same, hello.data(), hello.size()), 0);
  const bytes data(16, 0x5A);
  uint8_t compressed[32];
  uint32_t mode = 0;
  // Gives the compressed length and, through mode, how the bytes were packed; the graphic has to
  // carry both with the data.
  const size_t length = language_gfx_compress(data.data(), data.size(), compressed, sizeof compressed, &mode);
  const kestrin_language_graphic graphic{
      0x30, 0x4000, 0, static_cast<uint8_t>(mode), static_cast<uint16_t>(length), compressed};
  ASSERT_EQ(language_pack_add_graphic(pack.get(), fr, &graphic), 0);
  const composed c = compose_pack(pack.get(), fr, pair.us);
  ASSERT_EQ(c.result, 0) << c.message;
  EXPECT_EQ(c.counts.graphics_composed, 1u);
  EXPECT_GT(c.counts.graphic_bytes, 0u);

  world f(3);  // a fan game on Ages, 2 MiB
  f.us.size = 2 * mib;
  f.us.texts.texts[0x0000] = t("Hello");
  ASSERT_NO_FATAL_FAILURE(f.build());
  f.add(0x0000, same, t("Salut"));
  // The very graphic that was composed above. On a fan game it is passed over without a refusal,
  // and the text is composed all the same.
  ASSERT_EQ(language_pack_add_graphic(f.pack.get(), fr, &graphic), 0);
  const composed d = f.compose(f.us.image);
  ASSERT_EQ(d.result, 0) << d.message;
  EXPECT_EQ(d.size, 2 * mib);
  EXPECT_EQ(d.text(4, 0), t("Salut"));
  EXPECT_EQ(d.counts.graphics_composed, 0u);
}

// ---- Refusals

struct refusal {
  // One refused composition. make gets a freshly built world, and {digest} in the message stands
  // for that world's digest, which is not known while the table is written.
  const char *name;
  std::function<composed(world &)> make;
  std::string message;
};

// Takes the image by value, so the world's own image stays as built. at() throws if the offset
// lies outside the image instead of writing past it.
bytes with_byte(bytes image, uint64_t at, uint8_t value) {
  image.at(at) = value;
  return image;
}

composed layout_on(world &w, uint32_t pixels, uint32_t lines) {
  const kestrin_text_layout layout{pixels, 0, lines, nullptr};
  return w.compose(w.us.image, &layout);
}

TEST(LanguageCompose, RefusalsAsATable) {
  const refusal cases[] = {
      {"a 1.5 MiB image", [](world &w) { return w.compose(bytes(mib + mib / 2)); },
       "a language plays on the US ROM only"},
      {"a 3 MiB image", [](world &w) { return w.compose(bytes(3 * mib)); }, "a language plays on the US ROM only"},
      {"a taken language bank",
       [](world &w) {
         // The last byte of bank 0x70, long after any text this pack would store. The next case
         // takes the last byte of bank 0x7F, so a check of the header or of the first bank alone
         // would not be enough.
         bytes image = w.us.image;
         image.resize(2 * mib);
         return w.compose(with_byte(image, bank_start + 0x3FFF, 1));
       },
       "the image's language banks are taken"},
      {"a byte at the image's last",
       [](world &w) {
         bytes image = w.us.image;
         image.resize(2 * mib);
         return w.compose(with_byte(image, 2 * mib - 1, 0xFF));
       },
       "the image's language banks are taken"},
      {"text tables out of the image",
       [](world &w) { return w.compose(with_byte(w.us.image, 0x3F * bank_size + 0xFE5, 0xFF)); },
       "the image's text tables are not those of Synthetic game"},
      {"a pack whose target does not resolve",
       [](world &w) {
         language_pack_ptr other(language_pack_new(1, std::string(40, 'e').c_str(), std::string(40, '0').c_str()));
         const bytes text = t("Salut");
         language_pack_add(other.get(), fr, 0, same, text.data(), text.size());
         return compose_pack(other.get(), fr, w.us.image);
       },
       "the pack translates an image the port does not know (SHA-1 0000000000000000000000000000000000000000)"},
      {"a pack of the other game",
       [](world &w) {
         // The digest is that of the world's image, but the pack names game 2. Game and digest
         // have to agree, so the answer is the same as for an unknown image.
         language_pack_ptr other(language_pack_new(2, std::string(40, 'e').c_str(), w.us.game.digest.c_str()));
         const bytes text = t("Salut");
         language_pack_add(other.get(), fr, 0, same, text.data(), text.size());
         return compose_pack(other.get(), fr, w.us.image);
       },
       "the pack translates an image the port does not know (SHA-1 {digest})"},
      {"a language with no text", [](world &w) { return w.compose(w.us.image, nullptr, de); },
       "the pack has no de text"},
      {"language 0", [](world &w) { return w.compose(w.us.image, nullptr, en); }, "the pack has no en text"},
      {"language 6", [](world &w) { return w.compose(w.us.image, nullptr, 6); }, "the pack has no ? text"},
      {"lines 3", [](world &w) { return layout_on(w, 128, 3); },
       "the compact text's layout of 128 pixels a line cannot be made"},
      {"300 pixels a line", [](world &w) { return layout_on(w, 300, 2); },
       "the compact text's layout of 300 pixels a line cannot be made"},
      {"English from an unknown digest",
       [](world &w) { return compose_english(std::string(40, '0'), w.us.image, &compact); },
       "the compact text lays out the texts of the US ROM of Ages or Seasons, or of a fan game the port binds the "
       "texts of"},
      {"English without a layout", [](world &w) { return compose_english(w.us.game.digest, w.us.image, nullptr); },
       "English (US) is composed only laid out again"},
      {"English on 0 pixels",
       [](world &w) {
         // A layout of no width is answered just like no layout at all.
         const kestrin_text_layout none{0, 0, 2, nullptr};
         return compose_english(w.us.game.digest, w.us.image, &none);
       },
       "English (US) is composed only laid out again"},
      {"a room smaller than the output",
       [](world &w) {
         // Calls the function directly, since run() always offers at least 2 MiB. Here the room
         // has 1 MiB and the composed image needs 2 MiB.
         composed out;
         bytes room(mib);
         char message[256] = "";
         out.result =
             kestrin_language_compose_into(w.pack.get(), fr, w.us.image.data(), w.us.image.size(), nullptr, room.data(),
                                           room.size(), &out.size, &out.counts, message, sizeof message);
         out.message = message;
         return out;
       },
       "out of memory"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new world with the same one text, so nothing a case does to it can reach
    // the next.
    world w;
    w.us.texts.texts[0x0000] = t("Hello");
    ASSERT_NO_FATAL_FAILURE(w.build());
    w.add(0x0000, same, t("Salut"));
    const composed out = c.make(w);
    EXPECT_EQ(out.result, -1);
    std::string expected = c.message;
    // Puts the built image's digest in place of the eight characters of {digest}.
    if (const size_t at = expected.find("{digest}"); at != std::string::npos) expected.replace(at, 8, w.us.game.digest);
    EXPECT_EQ(out.message, expected);
    // A refusal hands out nothing: no image, a size of 0 and no laid pages.
    EXPECT_EQ(out.image, nullptr);
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(out.pages.count, 0u);
  }
}

TEST(LanguageCompose, RefusesEntriesPastTheHeadersBankAndTextsPastTwoMebibytes) {
  // 92 groups of 60 texts: 32 + 4 * 96 + 3 * 5520 bytes pass 0x4000.
  world many;
  // 0x60 is 96 groups, of which the first four are empty. The sum comes to 16976 bytes against the
  // bank's 16384; the entries have to fit the header's bank and do not run on into the next.
  many.us.texts.groups = 0x60;
  many.us.texts.min_texts = 60;
  ASSERT_NO_FATAL_FAILURE(many.build());
  many.add(0x0000, same, t("Salut"));
  const composed a = many.compose(many.us.image);
  EXPECT_EQ(a.result, -1);
  EXPECT_EQ(a.message, "the image's text tables are not those of Synthetic game");
  // 59 groups of 59 texts fit: 32 + 4 * 63 + 3 * 3481 = 10727.
  world fits;
  fits.us.texts.groups = 63;
  fits.us.texts.min_texts = 59;
  ASSERT_NO_FATAL_FAILURE(fits.build());
  fits.add(0x0000, same, t("Salut"));
  EXPECT_EQ(fits.compose(fits.us.image).result, 0);

  // 16 banks of four texts of 4000 bytes, and a 65th.
  world full;
  // Every group gets 66 entries, so table and entries take 104 + 3 * 924 = 2876 bytes. That leaves
  // the first bank room for three texts of 4000 and the other fifteen banks hold four each, 63 in
  // all, so 66 cannot fit.
  full.us.texts.min_texts = 66;
  ASSERT_NO_FATAL_FAILURE(full.build());
  for (uint32_t i = 0; i < 66; ++i) {
    // The fill runs from 0x20 to 0x61: each text is different, so none is shared, and no byte
    // falls among the commands below 0x10.
    bytes text(4000, static_cast<uint8_t>(0x20 + i));
    text.back() = 0;
    full.add(i, same, text);
  }
  const composed b = full.compose(full.us.image);
  EXPECT_EQ(b.result, -1);
  EXPECT_EQ(b.message, "the fr texts do not fit the image's language banks");
  EXPECT_EQ(b.image, nullptr);
}

TEST(LanguageCompose, RefusesAFanImageThatIsNotTheTargetOrUnderTwoMebibytes) {
  // The pack is made for this very image, so it is the size alone that leads to the refusal.
  world small(3);  // 1 MiB
  small.us.texts.texts[0x0000] = t("Hello");
  ASSERT_NO_FATAL_FAILURE(small.build());
  small.add(0x0000, same, t("Salut"));
  composed c = small.compose(small.us.image);
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.message, "the pack's language plays on Synthetic game only");

  world other(3);
  other.us.size = 2 * mib;
  other.us.texts.texts[0x0000] = t("Hello");
  ASSERT_NO_FATAL_FAILURE(other.build());
  other.add(0x0000, same, t("Salut"));
  // Here the size is right, but one changed byte gives the image another digest than the pack's
  // target.
  c = other.compose(with_byte(other.us.image, 0x200, 1));
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.message, "the pack's language plays on Synthetic game only");
  // A layout on a fan game's target, and English laid out again on it, which plays.
  c = layout_on(other, 128, 2);
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.message, "the compact text lays out a fan game's texts in its English alone");
  c = compose_english(other.us.game.digest, other.us.image, &compact);
  EXPECT_EQ(c.result, 0) << c.message;
  EXPECT_EQ(c.size, 2 * mib);
}

}  // namespace
}  // namespace language_compose_test
