/*
 * Holds the checksum, validity and language routines to a save of 8192 bytes with six copies of
 * 1360 bytes, the first at byte 16. The cases build a buffer, change some bytes and compare the
 * returned value or a six-bit mask in which bit k stands for copy k. A copy counts as valid when
 * its checksum matches and its signature fits the family asked for, so a changed copy has to be
 * sealed before it reads as valid again.
 */
#include "game/save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/game_save.h"

namespace {

using bytes = std::vector<uint8_t>;

using kestrin::test::make_save;

TEST(SaveTest, CopyOffsets) {
  const size_t expected[] = {16, 1376, 2736, 4096, 5456, 6816};
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(kestrin_save_copy_offset(k), expected[k]);
}

TEST(SaveTest, ChecksumSumsWordsAfterItself) {
  bytes save(kestrin_save_size, 0);
  // The first two bytes of a copy hold its checksum, so 1358 bytes are left to sum: 679 words of
  // 0xFFFF. Each adds -1 modulo 65536, which gives 65536 - 679 = 64857, or 0xFD59.
  std::memset(&save[16 + 2], 0xFF, kestrin_save_copy_size - 2);
  save[16] = save[17] = 0x12;  // not summed
  EXPECT_EQ(kestrin_save_checksum(save.data(), 16), 0xFD59);
  // Little-endian words: a byte at an even offset counts once, at an odd offset 256 times.
  bytes one(kestrin_save_size, 0);
  one[16 + 2] = 1;
  one[16 + 5] = 1;
  one[16 + 1359] = 2;
  EXPECT_EQ(kestrin_save_checksum(one.data(), 16), 1 + 256 + 512);
  // 769 is 0x0301, stored low byte first.
  EXPECT_EQ(kestrin_save_seal(one.data(), 16), 769);
  EXPECT_EQ(one[16], 0x01);
  EXPECT_EQ(one[17], 0x03);
}

TEST(SaveTest, ValidityMask) {
  const bytes ages = make_save(1, 0b001001);
  EXPECT_EQ(kestrin_save_valid(ages.data(), ages.size(), 1), 9u);
  EXPECT_EQ(kestrin_save_valid(ages.data(), ages.size(), 2), 0u);  // checksums right, signature not
  EXPECT_EQ(kestrin_save_valid(ages.data(), ages.size(), 0), 0u);
  EXPECT_EQ(kestrin_save_valid(ages.data(), ages.size(), 3), 0u);
  const bytes seasons = make_save(2, 0b111111);
  EXPECT_EQ(kestrin_save_valid(seasons.data(), seasons.size(), 2), 63u);
  for (size_t size : {size_t{8191}, size_t{8193}}) {
    bytes resized = seasons;
    resized.resize(size);
    EXPECT_EQ(kestrin_save_valid(resized.data(), resized.size(), 2), 0u) << size;
  }
  EXPECT_EQ(kestrin_save_valid(nullptr, 8192, 1), 0u);
}

TEST(SaveTest, ProgressChangeBreaksTheCopyUntilSealed) {
  bytes save = make_save(1, 63);
  save[kestrin_save_copy_offset(4) + 700] ^= 1;
  // Copy 4 begins at 5456; the flipped bit changes its sum by one and clears bit 4 alone, so 63
  // becomes 47.
  EXPECT_EQ(kestrin_save_valid(save.data(), save.size(), 1), 63u & ~(1u << 4));
  kestrin_save_seal(save.data(), kestrin_save_copy_offset(4));
  EXPECT_EQ(kestrin_save_valid(save.data(), save.size(), 1), 63u);
  // Bytes outside the six copies are not read.
  for (size_t at : {size_t{0}, size_t{15}, size_t{8176}, size_t{8191}}) save[at] ^= 0xFF;
  EXPECT_EQ(kestrin_save_valid(save.data(), save.size(), 1), 63u);
}

TEST(SaveTest, CopyOffsetOutsideTheSaveIsRefused) {
  bytes save = make_save(1, 63);
  const bytes before = save;
  // 8192 - 1360 + 1 = 6833, where a copy would end one byte past the save. SIZE_MAX covers a bound
  // check done by addition: SIZE_MAX + 1360 wraps to 1359.
  const size_t beyond = kestrin_save_size - kestrin_save_copy_size + 1;
  EXPECT_EQ(kestrin_save_checksum(save.data(), beyond), 0);
  EXPECT_EQ(kestrin_save_copy_valid(save.data(), beyond, 1), 0);
  EXPECT_EQ(kestrin_save_seal(save.data(), beyond), 0);
  EXPECT_EQ(kestrin_save_seal(save.data(), SIZE_MAX), 0);
  EXPECT_EQ(save, before);
}

TEST(SaveTest, SetEnglish) {
  bytes english = make_save(2, 63, 0);
  const bytes before = english;
  EXPECT_EQ(kestrin_save_set_english(english.data(), english.size(), 2), 0u);
  EXPECT_EQ(english, before);

  bytes french = make_save(2, 63, 2);
  EXPECT_EQ(kestrin_save_set_english(french.data(), french.size(), 2), 63u);
  EXPECT_EQ(kestrin_save_valid(french.data(), french.size(), 2), 63u);
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(french[kestrin_save_copy_offset(k) + kestrin_save_language], 0) << k;
  EXPECT_EQ(french, make_save(2, 63, 0));

  // A damaged copy stays damaged; the wrong family or size changes nothing.
  bytes mixed = make_save(1, 0b000111, 3);
  mixed[kestrin_save_copy_offset(1) + 500] ^= 1;
  const bytes damaged = mixed;
  EXPECT_EQ(kestrin_save_set_english(mixed.data(), mixed.size(), 2), 0u);
  EXPECT_EQ(kestrin_save_set_english(mixed.data(), 8191, 1), 0u);
  EXPECT_EQ(mixed, damaged);
  // Copies 0 and 2 are rewritten. Sealing copy 1 as well would give it a matching checksum and
  // pass its damage off as valid.
  EXPECT_EQ(kestrin_save_set_english(mixed.data(), mixed.size(), 1), 0b101u);
  EXPECT_EQ(mixed[kestrin_save_copy_offset(1) + kestrin_save_language], 3);
  EXPECT_EQ(bytes(mixed.begin() + 1376, mixed.begin() + 2736), bytes(damaged.begin() + 1376, damaged.begin() + 2736));
  EXPECT_EQ(kestrin_save_valid(mixed.data(), mixed.size(), 1), 0b101u);
}

}  // namespace
