#include "engine/language/language_gfx.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace language_gfx_test {
namespace {

using bytes = std::vector<uint8_t>;

// Decompresses a whole compressed piece; fails the test when it does not.
bytes decompressed(const bytes &source, uint32_t mode, size_t size, size_t *consumed = nullptr) {
  bytes out(size, 0xEE);
  size_t used = 0;
  EXPECT_EQ(language_gfx_decompress(source.data(), source.size(), 0, mode, out.data(), size, &used), 0);
  if (consumed) *consumed = used;
  return out;
}

TEST(LanguageGfx, ModeTwoBlocksOfEqualAndOfDifferentBytes) {
  uint8_t block[16], out[18];
  std::fill(std::begin(block), std::end(block), 0x7A);
  ASSERT_EQ(language_gfx_block(block, out), 3u);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x7A);
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(language_gfx_block(block, out), 18u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_TRUE(std::equal(block, block + 16, out + 2));
  // The most frequent byte, the smaller at equal counts: 0x10 and 0x20 twice each, the rest once.
  const uint8_t mixed[16] = {0x20, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x20, 0x10};
  ASSERT_EQ(language_gfx_block(mixed, out), 17u);
  EXPECT_EQ(out[0], 0x40);  // places 1 and 15: bits 14 and 0
  EXPECT_EQ(out[1], 0x01);
  EXPECT_EQ(out[2], 0x10);
  // Round trip through the decompressor.
  bytes encoded(out, out + 17);
  EXPECT_EQ(decompressed(encoded, 2, 16), bytes(mixed, mixed + 16));
}

TEST(LanguageGfx, ModeTwoWinsOnALongerInputOfEqualBlocks) {
  // 64 bytes, each block one byte repeated: mode 2 gives 4 x 3 bytes; the LZ modes reach less far per block.
  bytes input;
  for (int b : {0x11, 0x22, 0x33, 0x44}) input.insert(input.end(), 16, static_cast<uint8_t>(b));
  bytes out(64);
  uint32_t mode = 9;
  const size_t length = language_gfx_compress(input.data(), input.size(), out.data(), out.size(), &mode);
  ASSERT_GT(length, 0u);
  EXPECT_LE(length, 12u);
  out.resize(length);
  EXPECT_EQ(decompressed(out, mode, 64), input);
}

TEST(LanguageGfx, ModeOneReferencesOfLengthNineAndOfLength256) {
  // A literal then a reference of length 9 at distance 1: flag 0x40, the literal, (distance - 1) and the length.
  const bytes nine = {0x40, 0xAB, 0x00, 0x09};
  EXPECT_EQ(decompressed(nine, 1, 10), bytes(10, 0xAB));
  const bytes long_ref = {0x40, 0xCD, 0x00, 0x00};
  size_t consumed = 0;
  EXPECT_EQ(decompressed(long_ref, 1, 257, &consumed), bytes(257, 0xCD));
  EXPECT_EQ(consumed, 4u);
  // The compressor writes one so: nine different bytes, the same nine again, fourteen more different ones.
  bytes input(32);
  for (size_t i = 0; i < 9; ++i) input[i] = input[i + 9] = static_cast<uint8_t>(i + 1);
  for (size_t i = 18; i < 32; ++i) input[i] = static_cast<uint8_t>(100 + i);
  bytes out(32);
  uint32_t mode = 9;
  const size_t length = language_gfx_compress(input.data(), input.size(), out.data(), out.size(), &mode);
  ASSERT_EQ(mode, 1u) << "mode 3 writes the reference in as many bytes and is not taken";
  EXPECT_EQ(length, 28u);
  out.resize(length);
  EXPECT_EQ(out[0], 0x00) << "eight literals";
  EXPECT_EQ(out[9], 0x40) << "a literal then the reference";
  EXPECT_EQ(out[10], 9);
  EXPECT_EQ(out[11], 0x08) << "distance 9 with a length byte";
  EXPECT_EQ(out[12], 9);
  EXPECT_EQ(decompressed(out, 1, 32), input);
}

TEST(LanguageGfx, AReferenceOf256TakesALengthByteOfZero) {
  bytes input(272, 0);
  input[0] = 0x5C;
  std::fill(input.begin() + 1, input.begin() + 257, 0x5C);
  for (size_t i = 257; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7);
  bytes out(272);
  uint32_t mode = 9;
  const size_t length = language_gfx_compress(input.data(), input.size(), out.data(), out.size(), &mode);
  ASSERT_GT(length, 0u);
  ASSERT_TRUE(mode == 1 || mode == 3);
  out.resize(length);
  EXPECT_EQ(out[1], 0x5C);
  if (mode == 1) {
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3], 0x00) << "length 256";
  } else {
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3], 0x00);
    EXPECT_EQ(out[4], 0x00) << "length 256";
  }
  EXPECT_EQ(decompressed(out, mode, input.size()), input);
}

TEST(LanguageGfx, ModeThreeDataBeginningWithAReferenceFails) {
  const bytes first_reference = {0x80, 0x00, 0x08};
  bytes out(16);
  size_t consumed = 0;
  EXPECT_EQ(language_gfx_decompress(first_reference.data(), first_reference.size(), 0, 3, out.data(), 16, &consumed), -1);
  EXPECT_EQ(language_gfx_decompress(first_reference.data(), first_reference.size(), 0, 1, out.data(), 16, &consumed), -1);
}

TEST(LanguageGfx, DecompressionStopsAtItsEndsAndCountsWhatItConsumed) {
  bytes out(64);
  size_t consumed = 99;
  const bytes raw(40, 1);
  struct refusal {
    const char *why;
    bytes source;
    uint32_t mode;
    size_t size;
  };
  const refusal refusals[] = {
      {"raw past the end", raw, 0, 48},
      {"a flag byte at the end", {}, 1, 16},
      {"a literal at the end", {0x00, 1, 2}, 1, 16},
      {"a length byte at the end", {0x40, 1, 0x00}, 1, 16},
      {"a long reference's second byte at the end", {0x40, 1, 0x00}, 3, 16},
      {"a reference before the start", {0x40, 1, 0x21}, 1, 16},
      {"a long reference before the start", {0x40, 1, 0x01, 0x08}, 3, 16},
      {"a mask at the end", {0x00}, 2, 16},
      {"a common byte at the end", {0xFF, 0xFF}, 2, 16},
      {"a block's literals at the end", {0x00, 0x00, 1, 2, 3}, 2, 16},
      {"mode 4", raw, 4, 16},
  };
  for (const refusal &r : refusals) {
    EXPECT_EQ(language_gfx_decompress(r.source.data(), r.source.size(), 0, r.mode, out.data(), r.size, &consumed), -1)
        << r.why;
  }
  EXPECT_EQ(consumed, 99u) << "untouched on failure";
  // From an offset: the count is taken from the start.
  const bytes shifted = {9, 9, 9, 0x40, 0x77, 0x00, 0x0F, 0xEE};
  ASSERT_EQ(language_gfx_decompress(shifted.data(), shifted.size(), 3, 1, out.data(), 16, &consumed), 0);
  EXPECT_EQ(consumed, 4u);
  EXPECT_EQ(bytes(out.begin(), out.begin() + 16), bytes(16, 0x77));
  // A reference that passes the size stops there and counts as consumed: 4 asked of a reference of 9.
  const bytes longer = {0x40, 0x42, 0x00, 0x09, 0xEE};
  ASSERT_EQ(language_gfx_decompress(longer.data(), longer.size(), 0, 1, out.data(), 4, &consumed), 0);
  EXPECT_EQ(consumed, 4u);
  ASSERT_EQ(language_gfx_decompress(raw.data(), raw.size(), 8, 0, out.data(), 32, &consumed), 0);
  EXPECT_EQ(consumed, 32u);
  // Mode 2 in blocks: two blocks consumed.
  const bytes blocks = {0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0x02, 0xEE};
  ASSERT_EQ(language_gfx_decompress(blocks.data(), blocks.size(), 0, 2, out.data(), 32, &consumed), 0);
  EXPECT_EQ(consumed, 6u);
}

TEST(LanguageGfx, CompressionRefusesSizesOutsideItsRange) {
  bytes input(4096, 3), out(4096);
  uint32_t mode = 9;
  EXPECT_EQ(language_gfx_compress(input.data(), 0, out.data(), out.size(), &mode), 0u);
  EXPECT_EQ(language_gfx_compress(input.data(), 24, out.data(), out.size(), &mode), 0u);
  EXPECT_EQ(language_gfx_compress(input.data(), 2064, out.data(), out.size(), &mode), 0u);
  EXPECT_EQ(language_gfx_compress(input.data(), 64, out.data(), 48, &mode), 0u) << "above the capacity";
  EXPECT_EQ(mode, 9u);
  EXPECT_GT(language_gfx_compress(input.data(), 2048, out.data(), 2048, &mode), 0u);
  EXPECT_GT(language_gfx_compress(input.data(), 16, out.data(), 16, &mode), 0u);
}

// The shortest of the four attempts, each tried alone by decompressing what the compressor chose and checking
// no mode is shorter: the chosen length is at most the input's and every mode's own encoding is not shorter.
bytes sample(const char *kind, size_t size, std::mt19937 &random) {
  bytes data(size);
  const std::string k = kind;
  for (size_t i = 0; i < size; ++i) {
    if (k == "random") {
      data[i] = static_cast<uint8_t>(random());
    } else if (k == "repetitive") {
      data[i] = static_cast<uint8_t>((i / 37) % 3 == 0 ? 0xAA : (i % 5));
    } else {  // tile-like: 2-bit planes of a few shapes, mostly empty, with repeats far apart
      const size_t tile = i / 16;
      data[i] = tile % 7 == 0 ? 0 : static_cast<uint8_t>(((tile * 13 + (i % 16) / 2) % 5 == 0 ? 0xFF : 0x18) >> (i % 2));
    }
  }
  return data;
}

TEST(LanguageGfx, EveryMultipleOf16RoundTripsInTheShortestAttempt) {
  std::mt19937 random(46);
  size_t counts[4] = {};
  for (const char *kind : {"random", "repetitive", "tile-like"}) {
    for (size_t size = 16; size <= language_gfx_max; size += 16) {
      SCOPED_TRACE(testing::Message() << kind << " " << size);
      const bytes input = sample(kind, size, random);
      bytes out(size);
      uint32_t mode = 9;
      const size_t length = language_gfx_compress(input.data(), size, out.data(), size, &mode);
      ASSERT_GT(length, 0u);
      ASSERT_LE(length, size);
      ASSERT_LE(mode, 3u);
      ++counts[mode];
      if (mode == 0) {
        EXPECT_EQ(length, size);
      } else {
        EXPECT_LT(length, size) << "a later mode only when strictly shorter";
      }
      out.resize(length);
      size_t consumed = 0;
      ASSERT_EQ(decompressed(out, mode, size, &consumed), input);
      EXPECT_EQ(consumed, length);
    }
  }
  EXPECT_GT(counts[0], 0u) << "random data stays raw";
  EXPECT_GT(counts[1] + counts[3], 0u) << "repeats are referenced";
}

// A header table at 0x4000 of bank 1 (image offset 0x4000): header 0 at 0x4010 in the plain form, header 1 at
// 0x4030 in the language form.
bytes header_rom() {
  bytes rom(0x8000, 0);
  rom[0x4000] = 0x10;
  rom[0x4001] = 0x40;
  rom[0x4002] = 0x30;
  rom[0x4003] = 0x40;
  // Plain: bank 5 mode 1, source 4567, destination 8801, 3 tiles, follow; then bank 6 mode 3, last.
  const uint8_t plain[] = {0x45, 0x45, 0x67, 0x88, 0x01, 0x82, 0xC6, 0x50, 0x00, 0x90, 0x00, 0x7F};
  std::copy(std::begin(plain), std::end(plain), rom.begin() + 0x4010);
  // Language form: five triples, destination 9000, 1 tile, last.
  const uint8_t language[] = {0x00, 0x47, 0x40, 0x00, 0x48, 0x41, 0x00, 0x49, 0x42, 0x00, 0x4A,
                              0x43, 0x00, 0x4B, 0x44, 0x00, 0x90, 0x00, 0x01};
  std::copy(std::begin(language), std::end(language), rom.begin() + 0x4030);
  return rom;
}

TEST(LanguageGfx, HeadersOfBothFormsWithTheirFollowBits) {
  const bytes rom = header_rom();
  kestrin_gfx_header_entry entries[64];
  ASSERT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 0, 0, entries), 2);
  EXPECT_EQ(entries[0].bank, 5u);
  EXPECT_EQ(entries[0].mode, 1u);
  EXPECT_EQ(entries[0].source, 0x4567u);
  EXPECT_EQ(entries[0].destination, 0x8801u);
  EXPECT_EQ(entries[0].tiles, 2u);
  EXPECT_EQ(entries[0].position, 0x4010u);
  EXPECT_EQ(entries[1].bank, 6u);
  EXPECT_EQ(entries[1].mode, 3u);
  EXPECT_EQ(entries[1].tiles, 0x7Fu);
  EXPECT_EQ(entries[1].position, 0x4016u);
  for (uint32_t triple = 0; triple < 5; ++triple) {
    ASSERT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 1, triple, entries), 1);
    EXPECT_EQ(entries[0].bank, 7u + triple);
    EXPECT_EQ(entries[0].mode, 1u);
    EXPECT_EQ(entries[0].source, 0x4000u + 0x100u * triple);
    EXPECT_EQ(entries[0].destination, 0x9000u);
    EXPECT_EQ(entries[0].tiles, 1u);
  }
  EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 1, 5, entries), -1);
}

TEST(LanguageGfx, UnreadableHeadersAreRefused) {
  kestrin_gfx_header_entry entries[64];
  {  // 64 entries that all follow: the list runs past the limit; 64 with the last ending it are read.
    bytes rom = header_rom();
    for (int n = 0; n < 65; ++n) {
      const uint8_t entry[] = {0x45, 0x45, 0x67, 0x88, 0x00, 0x80};
      std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x4100 + 6 * n);
    }
    rom[0x4000] = 0x00;
    rom[0x4001] = 0x41;
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 0, 0, entries), -1);
    rom[0x4100 + 6 * 63 + 5] = 0x00;
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 0, 0, entries), 64);
  }
  {  // Pointers outside 0x4000-0x7FFF.
    bytes rom = header_rom();
    rom[0x4001] = 0x3F;
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 0, 0, entries), -1);
    rom[0x4001] = 0x80;
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 0, 0, entries), -1);
  }
  {  // The pointer itself past the image.
    const bytes rom = header_rom();
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x7FFE, 1, 0, entries), -1);
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x7FFF, 0, 0, entries), -1);
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x9000, 0, 0, entries), -1);
  }
  {  // An entry within 19 bytes of the image's end, in either form; 19 bytes left are enough.
    bytes rom = header_rom();
    const uint8_t plain[] = {0x45, 0x45, 0x67, 0x88, 0x00, 0x00};
    std::copy(std::begin(plain), std::end(plain), rom.end() - 19);
    rom[0x4000] = 0xED;
    rom[0x4001] = 0x7F;
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 0, 0, entries), 1);
    rom.pop_back();
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 0, 0, entries), -1);
  }
  {  // A list that runs past the image: the follow bit of its last entry before the end is set.
    bytes rom = header_rom();
    const uint8_t plain[] = {0x45, 0x45, 0x67, 0x88, 0x00, 0x80};
    std::copy(std::begin(plain), std::end(plain), rom.end() - 24);
    rom[0x4000] = 0xE8;
    rom[0x4001] = 0x7F;
    EXPECT_EQ(language_gfx_header_entries(rom.data(), rom.size(), 0x4000, 0, 0, entries), -1);
  }
}

}  // namespace
}  // namespace language_gfx_test
