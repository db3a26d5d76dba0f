/*
 * Checks how a ROM image is accepted and how its header is finished. An image passes either
 * because its SHA-1 is in a table of known digests, whatever its header holds, or because its
 * header passes a row of checks run in a fixed order. Tests build an image with header_image,
 * spoil single bytes and pass it through identify, which gathers return code, identity and
 * message. The digests added through the seam outlive the call that adds them, so a test that adds
 * some must clear them before it ends. The last tests recompute the size code and both checksums
 * independently of kestrin_image_finish.
 */
#include "game/rom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/sha1.h"
#include "support/test_rom.h"

namespace {

constexpr size_t mib = 1048576;

// An image that passes the header road: Ages title, colour flag, MBC5 with battery, 1 MiB.
std::vector<uint8_t> header_image(size_t size = mib, const char *title = "ZELDA NAYRU") {
  // Below 0x150 bytes the image stays all zero, since the header fields would not fit; callers use
  // this to get past or stop at the size check.
  std::vector<uint8_t> image(size, 0);
  if (size >= 0x150) {
    // At most 11 title bytes are copied, to 0x134 through 0x13E, so a long title cannot run into
    // the flag at 0x143. A shorter one leaves zeros behind it.
    std::memcpy(image.data() + 0x134, title, std::min<size_t>(std::strlen(title), 11));
    image[0x143] = 0x80;
    image[0x147] = 0x1B;
  }
  return image;
}

std::string digest_of(const std::vector<uint8_t> &image) {
  // Forty hex digits and the terminator.
  char out[41];
  kestrin_sha1_hex(image.data(), image.size(), out);
  return out;
}

struct identify_result {
  int rc;
  kestrin_rom_identity identity;
  std::string msg;
};

// The identity starts zeroed, so a field that the call leaves alone reads as 0, and a refused
// image can still be inspected for what was written before the refusal.
identify_result identify(const std::vector<uint8_t> &image) {
  identify_result r{};
  char msg[256] = "";
  r.rc = kestrin_rom_identify(image.data(), image.size(), &r.identity, msg, sizeof msg);
  r.msg = msg;
  return r;
}

TEST(RomTest, HeaderRoadAcceptsBothGamesWithKindZero) {
  const identify_result ages = identify(header_image());
  ASSERT_EQ(ages.rc, 0) << ages.msg;
  EXPECT_EQ(ages.identity.family, 1u);
  EXPECT_EQ(ages.identity.kind, 0u);
  EXPECT_EQ(ages.identity.known, 0u);
  EXPECT_STREQ(ages.identity.title, "ZELDA NAYRU");
  EXPECT_EQ(ages.identity.size, mib);
  // The digest is filled in for an image accepted by its header too, although known stays 0.
  EXPECT_EQ(std::string(ages.identity.sha1), digest_of(header_image()));
  EXPECT_EQ(kestrin_rom_is_original(&ages.identity), 0);

  // Seasons needs only the first nine characters; the last two may hold anything.
  const identify_result seasons = identify(header_image(2 * mib, "ZELDA DIN\x01\xff"));
  ASSERT_EQ(seasons.rc, 0) << seasons.msg;
  EXPECT_EQ(seasons.identity.family, 2u);
  EXPECT_EQ(seasons.identity.kind, 0u);
}

// One row per check, in the order they run: each image fails its own check and passes those before it.
TEST(RomTest, HeaderRoadRefusesInOrder) {
  struct row {
    const char *name;
    std::vector<uint8_t> image;
    const char *sentence;
  };
  std::vector<row> rows;
  // 335 is 0x14F, one byte short of a whole header. The next row's 336 bytes pass the size check
  // and, being all zero, stop at the title.
  rows.push_back({"335 bytes", std::vector<uint8_t>(335, 0), "the file is too small to be a Game Boy ROM"});
  rows.push_back(
      {"336 bytes, bad title", std::vector<uint8_t>(336, 0), "the header title is not that of an Oracle game"});
  rows.push_back(
      {"Ages title short by one", header_image(mib, "ZELDA NAYR"), "the header title is not that of an Oracle game"});
  {
    auto image = header_image();
    image[0x143] = 0x7F;
    image[0x147] = 0;  // a later check failing too must not be the one reported
    rows.push_back({"no colour flag", image, "the header has no Game Boy Color flag"});
  }
  {
    // 3 MiB is also a bad size, so this row shows that the cartridge type is checked before the
    // size.
    auto image = header_image(3 * mib);
    image[0x147] = 0x19;
    rows.push_back({"MBC5 without battery", image, "the cartridge type is not MBC5 with battery"});
  }
  // These sizes fail in different ways: 512 KiB and 336 bytes are too small, 3 MiB is no power of
  // two, and 16 MiB is one but lies above the range.
  for (size_t size : {size_t{512 * 1024}, 3 * mib, 16 * mib, size_t{336}})
    rows.push_back({"bad size", header_image(size), "the ROM size is not a power of two between 1 and 8 MiB"});
  // Given the image's name, each sentence names it where it reads.
  const std::map<std::string, std::string> with_name = {
      {"the file is too small to be a Game Boy ROM", "the file g.zip is too small to be a Game Boy ROM"},
      {"the header title is not that of an Oracle game", "the header title of g.zip is not that of an Oracle game"},
      {"the header has no Game Boy Color flag", "the header of g.zip has no Game Boy Color flag"},
      {"the cartridge type is not MBC5 with battery", "the cartridge type of g.zip is not MBC5 with battery"},
      {"the ROM size is not a power of two between 1 and 8 MiB",
       "the ROM size of g.zip is not a power of two between 1 and 8 MiB"},
  };
  for (const row &r : rows) {
    const identify_result got = identify(r.image);
    EXPECT_EQ(got.rc, -1) << r.name;
    EXPECT_EQ(got.msg, r.sentence) << r.name;
    // Left uninitialised because only the return code and the message are read after a refusal.
    kestrin_rom_identity identity;
    char msg[256] = "";
    EXPECT_EQ(kestrin_rom_identify_named(r.image.data(), r.image.size(), "g.zip", &identity, msg, sizeof msg), -1);
    EXPECT_EQ(msg, with_name.at(r.sentence)) << r.name;
  }
  // A named image that passes is identified as an unnamed one is.
  kestrin_rom_identity identity;
  const auto image = header_image();
  EXPECT_EQ(kestrin_rom_identify_named(image.data(), image.size(), "g.gbc", &identity, nullptr, 0), 0);
  EXPECT_EQ(identity.family, 1u);
}

// Both the colour flag and the cartridge type are wrong here, yet the family is 2: the title check
// has already set it when a later check refuses the image. Callers can thus tell which game a
// refused image claims to be.
TEST(RomTest, HeaderRoadFamilyIsWrittenBeforeLaterChecks) {
  auto image = header_image(mib, "ZELDA DIN");
  image[0x147] = 0x1E;
  image[0x143] = 0;
  const identify_result got = identify(image);
  EXPECT_EQ(got.rc, -1);
  EXPECT_EQ(got.identity.family, 2u);
}

// Type 0x1E is MBC5 with rumble, RAM and battery; header_image sets 0x1B, the same without rumble.
TEST(RomTest, AllFourSizesPassAndRumbleCartridgeCounts) {
  for (size_t size : {mib, 2 * mib, 4 * mib, 8 * mib}) {
    auto image = header_image(size);
    image[0x147] = 0x1E;
    const identify_result got = identify(image);
    EXPECT_EQ(got.rc, 0) << size << ": " << got.msg;
  }
}

TEST(RomTest, NullMessageBufferIsAccepted) {
  std::vector<uint8_t> tiny(10, 0);
  kestrin_rom_identity identity{};
  EXPECT_EQ(kestrin_rom_identify(tiny.data(), tiny.size(), &identity, nullptr, 0), -1);
  // One byte has room for the terminator alone, and the 'x' proves that it is written.
  char one[1] = {'x'};
  EXPECT_EQ(kestrin_rom_identify(tiny.data(), tiny.size(), &identity, one, 1), -1);
  EXPECT_EQ(one[0], '\0');
}

TEST(RomTest, KnownDigestsOfTheReleasedGames) {
  struct row {
    const char *digest;
    uint32_t family, kind;
    int original;
  };
  const row rows[] = {
      {"880374fb978b18af4aa529e2e32f7ffb4d7dd2f4", 1, 1, 1},
      {"ba1268290fb2b1b70505d2d7b5825fc8a4816a4b", 2, 2, 1},
      {"9f2dff3c46406839f839a8d535353dfc1e3e8670", 1, 6, 0},
      {"360b9408e569ba826212eac1ebea1b09573cb48c", 2, 7, 0},
  };
  for (const row &r : rows) {
    kestrin_rom_identity identity{};
    // Marker values: a lookup that cleared or filled the whole struct would lose them.
    std::strcpy(identity.title, "KEPT");
    identity.size = 77;
    ASSERT_EQ(kestrin_rom_known(r.digest, &identity), 0) << r.digest;
    EXPECT_EQ(identity.family, r.family);
    EXPECT_EQ(identity.kind, r.kind);
    EXPECT_EQ(identity.known, 1u);
    EXPECT_EQ(kestrin_rom_is_original(&identity), r.original);
    // Nothing but family, kind and known is written.
    EXPECT_STREQ(identity.title, "KEPT");
    EXPECT_EQ(identity.size, 77u);
    EXPECT_STREQ(identity.sha1, "");
  }
}

TEST(RomTest, UnknownAndEmptyDigestsAreNotKnown) {
  kestrin_rom_identity identity{};
  // 9 is a marker that a failed lookup must leave in place.
  identity.family = 9;
  // The fan games' rows carry no digest; an empty text must not match them.
  const char *digests[] = {"", "0000000000000000000000000000000000000000",
                           "880374fb978b18af4aa529e2e32f7ffb4d7dd2f"};  // one digit short
  for (const char *digest : digests) {
    EXPECT_EQ(kestrin_rom_known(digest, &identity), -1) << digest;
    EXPECT_EQ(identity.family, 9u);
    EXPECT_EQ(identity.known, 0u);
  }
  EXPECT_EQ(kestrin_rom_known(nullptr, &identity), -1);
  EXPECT_EQ(kestrin_rom_is_original(nullptr), 0);
}

TEST(RomTest, GameNames) {
  EXPECT_STREQ(kestrin_game_name(1), "Oracle of Ages");
  EXPECT_STREQ(kestrin_game_name(2), "Oracle of Seasons");
  EXPECT_STREQ(kestrin_game_name(0), "unknown");
  EXPECT_STREQ(kestrin_game_name(3), "unknown");
}

TEST(RomTest, SyntheticKnownDigestIdentifiesWithoutHeader) {
  // A header that fails every check: only the digest can accept it.
  std::vector<uint8_t> image(4096, 0x5A);
  const std::string digest = digest_of(image);
  EXPECT_EQ(identify(image).rc, -1);

  ASSERT_EQ(kestrin_rom_seam_add_known(digest.c_str(), 2, 4), 0);
  const identify_result got = identify(image);
  // Cleared before the assertions, because a failing ASSERT leaves the test at once and the added
  // digest would stay for the tests after it.
  kestrin_rom_seam_clear_known();
  ASSERT_EQ(got.rc, 0) << got.msg;
  EXPECT_EQ(got.identity.family, 2u);
  EXPECT_EQ(got.identity.kind, 4u);
  EXPECT_EQ(got.identity.known, 1u);
  EXPECT_EQ(got.identity.size, 4096u);
  EXPECT_EQ(std::string(got.identity.sha1), digest);

  // With the table cleared the same image is refused again, so the added digest alone had let it
  // in.
  EXPECT_EQ(identify(image).rc, -1);
  EXPECT_EQ(kestrin_rom_seam_add_known("short", 1, 1), -1);
}

TEST(RomTest, SyntheticKnownTableHoldsSixteen) {
  for (int i = 0; i < 16; ++i) {
    std::string digest(40, '0');
    // The first characters run from 'a' to 'p' ('a' + 15), which keeps the sixteen digests
    // distinct. Those past 'f' are not hex digits, so the seam must take them as plain text.
    digest[0] = static_cast<char>('a' + i);
    ASSERT_EQ(kestrin_rom_seam_add_known(digest.c_str(), 1, 1), 0);
  }
  // The seventeenth digest is refused, and the sixteenth, which starts with 'p', must still be
  // found.
  EXPECT_EQ(kestrin_rom_seam_add_known(std::string(40, 'f').c_str(), 1, 1), -1);
  kestrin_rom_identity identity{};
  EXPECT_EQ(kestrin_rom_known(("p" + std::string(39, '0')).c_str(), &identity), 0);
  kestrin_rom_seam_clear_known();
  EXPECT_EQ(kestrin_rom_known(("p" + std::string(39, '0')).c_str(), &identity), -1);
}

TEST(RomTest, ImageFinishWritesSizeCodeAndChecksums) {
  auto image = header_image(mib);
  image[0x1000] = 0xAB;
  image[0x14E] = 0x12;  // the stored global checksum is not part of its own sum
  image[0x14F] = 0x34;
  kestrin_image_finish(image.data(), image.size());
  // The size code counts doublings of 32 KiB: 32 KiB shifted left by 5 is 1 MiB.
  EXPECT_EQ(image[0x148], 5);

  uint8_t header = 0;
  // The range takes in the size code at 0x148, so that has to be written before this checksum.
  // Here the 25 bytes add up to 959, and 0 - 959 - 25 leaves 0x28 in eight bits.
  for (size_t i = 0x134; i <= 0x14C; ++i) header = static_cast<uint8_t>(header - image[i] - 1);
  EXPECT_EQ(image[0x14D], header);
  // Sum by hand: title bytes, 0x80, 0x1B, size code 5, header checksum, 0xAB.
  unsigned sum = 0;
  for (const char c : std::string("ZELDA NAYRU")) sum += static_cast<uint8_t>(c);
  sum += 0x80 + 0x1B + 5 + header + 0xAB;
  // The high byte comes first. The title adds 799, and with 128, 27, 5, 0x28 and 0xAB the sum is
  // 1170, or 0x0492: 0x04 goes here and 0x92 to 0x14F.
  EXPECT_EQ(image[0x14E], static_cast<uint8_t>((sum & 0xFFFF) >> 8));
  EXPECT_EQ(image[0x14F], static_cast<uint8_t>(sum));

  // Finishing twice must change nothing, which holds only if the checksums written the first time
  // do not feed into their own sums.
  const auto once = image;
  kestrin_image_finish(image.data(), image.size());
  EXPECT_EQ(image, once);
}

TEST(RomTest, ImageFinishSizeCodes) {
  // A size between two steps takes the larger code: 32769 bytes give 1, and one byte over 1 MiB
  // gives 6.
  const std::pair<size_t, uint8_t> rows[] = {{0x150, 0},   {32768, 0},   {32769, 1},  {mib, 5},
                                             {mib + 1, 6}, {2 * mib, 6}, {8 * mib, 8}};
  for (const auto &[size, code] : rows) {
    // Filling with 0xFF makes a code of 0 count as written; in a zeroed image it would pass
    // untouched.
    std::vector<uint8_t> image(size, 0xFF);
    kestrin_image_finish(image.data(), image.size());
    EXPECT_EQ(image[0x148], code) << size;
  }
  // Too small for a header: nothing is touched.
  std::vector<uint8_t> small(0x14F, 0xEE);
  kestrin_image_finish(small.data(), small.size());
  EXPECT_EQ(small, std::vector<uint8_t>(0x14F, 0xEE));
}

TEST(RomTest, ImageFinishGlobalChecksumWraps) {
  // A whole number of eight-byte steps, and sizes whose last bytes fall outside them.
  for (const size_t size : {mib, mib + 3, size_t{0x157}}) {
    // The sizes leave 0, 3 and 7 bytes after the last whole step of eight. At 0xFF a byte, even
    // the 343 bytes of the smallest add up to more than 16 bits hold.
    std::vector<uint8_t> image(size, 0xFF);
    // A last byte unlike the rest shows whether the tail is summed with its own values.
    image[size - 1] = 0x5A;
    kestrin_image_finish(image.data(), image.size());
    uint16_t sum = 0;
    // The sum is taken after finishing, so it includes the new size code and header checksum and
    // leaves out the two bytes that store the result.
    for (size_t i = 0; i < image.size(); ++i)
      if (i != 0x14E && i != 0x14F) sum = static_cast<uint16_t>(sum + image[i]);
    EXPECT_EQ(image[0x14E] << 8 | image[0x14F], sum) << size;
  }
}

// The fixture kit's images are finished here and pass the header road as plain games of their family.
TEST(RomTest, TestRomBuilderImagesIdentifyByHeader) {
  using kestrin::test::Game;
  for (const auto &[game, family] : {std::pair{Game::ages, 1u}, std::pair{Game::seasons, 2u}}) {
    kestrin::test::TestRom rom(game);
    ASSERT_TRUE(rom.finish()) << rom.error;
    const identify_result got = identify(rom.image);
    ASSERT_EQ(got.rc, 0) << got.msg;
    EXPECT_EQ(got.identity.family, family);
    EXPECT_EQ(got.identity.kind, 0u);
    EXPECT_EQ(got.identity.known, 0u);
    EXPECT_EQ(rom.image[0x148], 5);
    // A second finish that changes nothing shows that the builder left the same size code and
    // checksums as kestrin_image_finish writes.
    auto again = rom.image;
    kestrin_image_finish(again.data(), again.size());
    EXPECT_EQ(again, rom.image);
  }
}

}  // namespace
