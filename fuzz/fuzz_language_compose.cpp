// Fuzz target: the composition of a language into a hostile image. The harness builds a synthetic 1 MiB US Oracle of
// Ages (texts of groups 4 to 17 from 0x80000, the synthetic points, the wrap font's tiles) and a fixed French pack
// of its game (texts of two or three pages, kept, refused and lacking entries, an inline call, an item name, two
// glyphs). The input is laid over the image by XOR, so that an input of zeros composes the image as built:
//   byte 0       bit 7 no layout; else the layout: bit 0 classic, bits 2-4 the pixels a line (128, 192, 160,
//                136, 8, 256, 96, 0), bit 5 lines 0 instead of 2, bit 6 lines 3; bit 1 English instead of French
//   bytes 1-9    over the three text points (three bytes each)
//   bytes 10-11  n, the number of bytes laid over the text tables from 0x80000 (at most 64 KiB)
//   then         n bytes over the tables, then at most 4096 bytes over the font.
// No fault; a refusal says something and gives no image; a composed image is 2 MiB with the bank's header, its
// counts add up to the image's texts, every entry reads back through the guest's lookup as the count says, and the
// laid pages lie inside the text area in ascending order. The image is composed into one room of 2 MiB kept from
// input to input (a new image per input was most of an input's time).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/language/language_compose.h"
#include "engine/language/language_pack.h"
#include "game/text.h"
#include "guest/guest_text_box.h"
#include "input_reader.h"
#include "support/language_pack_kit.h"
#include "support/language_roms.h"
#include "support/wrap_font.h"

namespace {

constexpr uint64_t tables_at = 0x80000, tables_room = 0x10000;
constexpr uint32_t bank = 0x70;
constexpr uint32_t pixel_choices[8] = {128, 192, 160, 136, 8, 256, 96, 0};

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "language compose: %s\n", what);
    std::abort();
  }
}

uint64_t offset_of(uint32_t point) {
  return kestrin_rom_location(kestrin_guest_bank_of(point), kestrin_guest_address_of(point));
}

// The image and the pack, made once.
struct world {
  kestrin::test::GameImage us{1, 1};
  kestrin::test::language_pack_ptr pack;

  world() {
    us.texts.groups = 0x12;
    us.font = kestrin::test::wrap_font_tiles();
    for (uint32_t i = 0; i < 24; ++i) us.texts.texts[i] = kestrin::test::wrap_synthetic_text(i);
    us.texts.texts[0x0900] = kestrin::test::zero_ended("Sword");
    check(us.build(), "the synthetic image cannot be built");
    pack.reset(language_pack_new(1, "e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0", us.game.digest.c_str()));
    check(pack != nullptr, "no pack");
    std::vector<uint8_t> calling = kestrin::test::zero_ended("Look: ");
    calling.insert(calling.end() - 1, {0x0F, 0x05});
    add(0x0000, 0, calling);
    for (uint32_t i = 1; i < 20; ++i) add(i, i % 7 == 3 ? 1 : 0, kestrin::test::wrap_synthetic_text(100 + i));
    add(20, 4, {});
    add(21, 5, {});
    add(23, 0, kestrin::test::wrap_synthetic_text(101));  // TX_0001's bytes again
    add(0x0900, 0, kestrin::test::wrap_synthetic_text(102));
    const uint8_t tile[16] = {0x0F, 0x0F, 0x0F, 0x0F};
    check(language_pack_add_glyph(pack.get(), 0x41, tile) == 0 && language_pack_add_glyph(pack.get(), 0xE0, tile) == 0,
          "the glyphs");
  }

  void add(uint32_t identifier, uint32_t source, const std::vector<uint8_t> &text) {
    check(language_pack_add(pack.get(), 2, identifier, source, text.empty() ? nullptr : text.data(), text.size()) == 0,
          "a pack text");
  }
};

// The texts the composed bank counts: groups 4 to G - 1 of its table.
uint32_t bank_texts(const uint8_t *image) {
  const uint8_t *header = image + uint64_t{bank} * 0x4000;
  uint32_t texts = 0;
  for (uint32_t g = 4; g < header[17]; ++g) texts += header[34 + 4 * g] | uint32_t{header[35 + 4 * g]} << 8;
  return texts;
}

void check_composed(const uint8_t *image, size_t size, const kestrin_language_counts &counts,
                    const kestrin_laid_pages &pages, const char *code) {
  check(size == 0x200000, "the output is not 2 MiB");
  char read[8];
  const std::span<const uint8_t> rom(image, size);
  check(kestrin_guest_language_header(rom, bank, read) == 1 && std::strcmp(read, code) == 0, "the header");
  check(counts.texts_composed + counts.texts_kept + counts.texts_lacking == bank_texts(image), "the counts");
  uint32_t served = 0, kept = 0, missed = 0;
  const uint8_t *header = image + uint64_t{bank} * 0x4000;
  for (uint32_t g = 4; g < header[17]; ++g) {
    const uint32_t count = header[34 + 4 * g] | uint32_t{header[35 + 4 * g]} << 8;
    for (uint32_t i = 0; i < count; ++i) {
      const kestrin_language_text text = kestrin_guest_language_lookup(rom, bank, g, i);
      served += text.verdict == kestrin_language_served;
      kept += text.verdict == kestrin_language_kept;
      missed += text.verdict == kestrin_language_missed;
    }
  }
  check(served == counts.texts_composed && kept == counts.texts_kept && missed == counts.texts_lacking,
        "an entry reads back otherwise than it was counted");
  for (uint32_t p = 0; p < pages.count; ++p) {
    const uint32_t start = pages.pairs[2 * p], end = pages.pairs[2 * p + 1];
    check(start < end && end <= 0x200000 && start >= uint64_t{bank} * 0x4000, "a laid page outside the text area");
    check(p == 0 || pages.pairs[2 * p - 1] <= start, "the laid pages out of order");
  }
}

world &the_world() {
  static world *w = new world;  // lives as long as the process: its image stays enrolled
  return *w;
}

// The input's bytes from its second laid over the points, the tables and the font by XOR.
void lay_over(std::vector<uint8_t> &image, kestrin::fuzz::input_reader &in) {
  const kestrin_guest_table_set &tables = the_world().us.game.tables;
  for (uint32_t point : {tables.text_table_point, tables.text_second_point, tables.text_third_point}) {
    for (uint64_t i = 0; i < 3; ++i) image[offset_of(point) + i] ^= in.byte();
  }
  const uint64_t over_tables = in.word() % (tables_room + 1);
  for (uint64_t i = 0; i < over_tables && in.more(); ++i) image[tables_at + i] ^= in.byte();
  const uint64_t font = offset_of(tables.font);
  for (uint64_t i = 0; i < 4096 && in.more(); ++i) image[font + i] ^= in.byte();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  world *w = &the_world();
  static std::vector<uint32_t> pairs(2 * kestrin_laid_pages_capacity);
  static std::vector<uint8_t> room(0x200000);
  std::vector<uint8_t> &image = w->us.image;
  kestrin::fuzz::input_reader in{data, size};
  const uint8_t flags = in.byte();
  lay_over(image, in);

  kestrin_laid_pages pages{pairs.data(), kestrin_laid_pages_capacity, 7, 7};
  const kestrin_text_layout layout{pixel_choices[(flags >> 2) & 7], flags & 1u,
                                   (flags & 0x40)   ? 3u
                                   : (flags & 0x20) ? 0u
                                                    : 2u,
                                   &pages};
  const kestrin_text_layout *given = (flags & 0x80) ? nullptr : &layout;
  const bool english = (flags & 2) != 0;
  size_t out_size = 0;
  kestrin_language_counts counts{};
  char message[256] = "";
  const int result =
      english
          ? kestrin_language_compose_english_into(w->us.game.digest.c_str(), image.data(), image.size(), given,
                                                  room.data(), room.size(), &out_size, &counts, message, sizeof message)
          : kestrin_language_compose_into(w->pack.get(), 2, image.data(), image.size(), given, room.data(), room.size(),
                                          &out_size, &counts, message, sizeof message);
  // The input laid over again takes itself off: the image is as built for the next input.
  in.at = 1;
  lay_over(image, in);
  if (result != 0) {
    check(message[0] != '\0' && out_size == 0, "a refusal says nothing or leaves an image");
    check(given == nullptr || (pages.count == 0 && pages.dropped == 0), "a refusal leaves laid pages");
    return 0;
  }
  if (given == nullptr) pages.count = 0;  // not the composition's
  check_composed(room.data(), out_size, counts, pages, english ? "en" : "fr");
  return 0;
}
