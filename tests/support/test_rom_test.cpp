// The test-ROM builder: header fields, placement at bank:address and its refusals.
#include "support/test_rom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/rom.h"

namespace {

using kestrin::test::Asm;
using kestrin::test::Game;
using kestrin::test::TestRom;

// The cartridge header checksum as the boot ROM checks it: x = x - byte - 1 over 0x134-0x14C.
uint8_t header_checksum(const std::vector<uint8_t> &image) {
  // The cast wraps each step modulo 256. The range holds 25 bytes, so if all were zero the result
  // would be 256 - 25 = 0xE7.
  uint8_t x = 0;
  for (size_t i = 0x134; i <= 0x14C; ++i) x = static_cast<uint8_t>(x - image[i] - 1);
  return x;
}

// The global checksum: the 16-bit sum of every byte but the two that hold it.
uint16_t global_checksum(const std::vector<uint8_t> &image) {
  // The sum takes in the header checksum at 0x14D, so that byte has to be final before this one is
  // computed.
  uint16_t sum = 0;
  for (size_t i = 0; i < image.size(); ++i)
    if (i != 0x14E && i != 0x14F) sum = static_cast<uint16_t>(sum + image[i]);
  return sum;
}

void expect_checksums_valid(const std::vector<uint8_t> &image) {
  EXPECT_EQ(image[0x14D], header_checksum(image));
  // The global checksum is stored high byte first, unlike the CPU's own 16-bit words.
  EXPECT_EQ(image[0x14E] << 8 | image[0x14F], global_checksum(image));
}

TEST(TestRomTest, HeaderFieldsOfEachGameAndSize) {
  struct Expect {
    Game game;
    size_t size;
    const char *title;  // 11 bytes, zero padded
    // The code is the number of times 32 KiB is doubled: 0x8000 << 5 is 1 MiB and 0x8000 << 6 is 2
    // MiB.
    uint8_t size_code;
  };
  const Expect cases[] = {
      {Game::ages, 1u << 20, "ZELDA NAYRU", 5},
      {Game::seasons, 1u << 20, "ZELDA DIN\0\0", 5},
      {Game::ages, 0x8000, "ZELDA NAYRU", 0},
      {Game::seasons, 2u << 20, "ZELDA DIN\0\0", 6},
  };
  for (const Expect &c : cases) {
    TestRom rom(c.game, c.size);
    ASSERT_TRUE(rom.finish()) << rom.error;
    const std::vector<uint8_t> &image = rom.image;
    ASSERT_EQ(image.size(), c.size);
    // A comparison of all 11 bytes goes on past the zeros inside the shorter title, so its padding
    // is checked too.
    EXPECT_EQ(std::memcmp(&image[0x134], c.title, 11), 0) << c.title;
    EXPECT_EQ(image[0x143], 0x80);
    EXPECT_EQ(image[0x147], 0x1B);
    EXPECT_EQ(image[0x148], c.size_code);
    EXPECT_EQ(image[0x149], 0x02);
    // The second pointer is exclusive, so this takes the four bytes 0x100-0x103. The jump target
    // 0x0150 is stored low byte first.
    EXPECT_EQ(std::vector<uint8_t>(&image[0x100], &image[0x104]), (std::vector<uint8_t>{0x00, 0xC3, 0x50, 0x01}));
    EXPECT_EQ(std::vector<uint8_t>(&image[0x150], &image[0x152]), (std::vector<uint8_t>{0x18, 0xFE}));
    expect_checksums_valid(image);
  }
}

TEST(TestRomTest, DefaultImagesPassTheHeaderRoad) {
  struct Expect {
    Game game;
    uint32_t family;
  };
  for (const Expect &c : {Expect{Game::ages, 1}, Expect{Game::seasons, 2}}) {
    TestRom rom(c.game);
    ASSERT_TRUE(rom.finish()) << rom.error;
    kestrin_rom_identity identity{};
    char msg[256] = "";
    ASSERT_EQ(kestrin_rom_identify(rom.image.data(), rom.image.size(), &identity, msg, sizeof msg), 0) << msg;
    EXPECT_EQ(identity.family, c.family);
    EXPECT_EQ(identity.kind, 0u);
    EXPECT_EQ(identity.known, 0u);
  }
}

TEST(TestRomTest, PlacedBytesLandAtTheirBankOffsetAndChecksumsFollow) {
  Asm main(kestrin::test::rom_main);
  main.ld(kestrin::test::R16::SP, 0xDFFF).call(0x4000).label("spin").jr("spin");
  Asm routine(0x4000);
  // Two bytes for the load and one for RET, which is why the check below reads 0x4000-0x4002.
  routine.ld(kestrin::test::R8::A, 0x42).ret();
  Asm vblank(kestrin::test::vector_vblank);
  // The instructions take 1 + 2 + 3 + 1 + 1 = 8 bytes, the most a vector holds, so this also
  // covers the upper limit of interrupt().
  vblank.push(kestrin::test::R16::AF).ld(kestrin::test::R8::A, 1).ld_a16_a(0xC000).pop(kestrin::test::R16::AF).reti();
  const uint8_t data[] = {0xAA, 0xBB};
  const uint8_t last[] = {0xEE};

  TestRom rom;
  // Bank 63 is the last of the 64 banks in 1 MiB, so 63:7FFF must land on the image's final byte.
  // The title is set after the placements and before finish(), because the checksums cover it.
  rom.main(main).place(1, routine).interrupt(vblank).place(3, 0x5000, data).place(63, 0x7FFF, last).title("ZELDA TEST");
  ASSERT_TRUE(rom.finish()) << rom.error;
  const std::vector<uint8_t> &image = rom.image;
  EXPECT_EQ(std::vector<uint8_t>(&image[0x150], &image[0x150 + main.code().size()]), main.code());
  EXPECT_EQ(std::vector<uint8_t>(&image[0x4000], &image[0x4003]), routine.code());
  EXPECT_EQ(std::vector<uint8_t>(&image[0x40], &image[0x48]), vblank.code());
  EXPECT_EQ(image[3 * 0x4000 + 0x1000], 0xAA);
  EXPECT_EQ(image[3 * 0x4000 + 0x1001], 0xBB);
  EXPECT_EQ(image[(1u << 20) - 1], 0xEE);
  // Ten letters and one zero make up the 11 bytes of the field.
  EXPECT_EQ(std::memcmp(&image[0x134], "ZELDA TEST\0", 11), 0);
  expect_checksums_valid(image);
}

TEST(TestRomTest, TheDefaultEntryAndMainMayBeReplaced) {
  Asm entry(kestrin::test::rom_entry);
  // DI takes one byte and JP three, so the new entry covers the default one exactly and stops at
  // 0x103. One more byte would touch the header and be refused.
  entry.di().jp(0x0200);
  TestRom rom(Game::ages, kestrin::test::rom_size_small);
  rom.place(0, entry);
  ASSERT_TRUE(rom.finish()) << rom.error;
  EXPECT_EQ(std::vector<uint8_t>(&rom.image[0x100], &rom.image[0x104]), (std::vector<uint8_t>{0xF3, 0xC3, 0x00, 0x02}));
}

TEST(TestRomTest, PlacementsOutsideTheirPlaceAreRefusedAndChangeNothing) {
  const uint8_t two[] = {0x12, 0x34};
  struct Refusal {
    const char *name;
    size_t size;
    // Makes the one call that has to be refused. Some of the lambdas hold `two` by reference,
    // which works because they run inside this test.
    std::function<void(TestRom &)> act;
  };
  const std::vector<Refusal> refusals = {
      {"bank beyond 1 MiB", 1u << 20, [&](TestRom &r) { r.place(64, 0x4000, two); }},
      {"bank 2 of 32 KiB", 0x8000, [&](TestRom &r) { r.place(2, 0x4000, two); }},
      {"bank 1 below its window", 1u << 20, [&](TestRom &r) { r.place(1, 0x3FFF, two); }},
      {"bank 0 above its window", 1u << 20, [&](TestRom &r) { r.place(0, 0x4000, two); }},
      {"bank 0 across 0x4000", 1u << 20, [&](TestRom &r) { r.place(0, 0x3FFF, two); }},
      {"across a bank's end", 1u << 20, [&](TestRom &r) { r.place(5, 0x7FFF, two); }},
      {"over the header", 1u << 20, [&](TestRom &r) { r.place(0, 0x14F, two); }},
      {"over the logo", 1u << 20, [&](TestRom &r) { r.place(0, 0x103, two); }},
      {"over an earlier placement", 1u << 20, [&](TestRom &r) { r.place(1, 0x4001, two); }},
      {"main at another origin", 1u << 20, [](TestRom &r) { r.main(Asm(0x0200).ret()); }},
      {"handler off a vector", 1u << 20, [](TestRom &r) { r.interrupt(Asm(0x0044).reti()); }},
      {"handler at 0x68", 1u << 20, [](TestRom &r) { r.interrupt(Asm(0x0068).reti()); }},
      {"handler of 9 bytes", 1u << 20,
       [](TestRom &r) {
         // Eight data bytes and RETI make nine, one too many. The origin 0x48 is a valid vector,
         // so only the length can cause the refusal.
         r.interrupt(Asm(0x0048).db({0, 0, 0, 0, 0, 0, 0, 0}).reti());
       }},
      {"code with an error", 1u << 20, [](TestRom &r) { r.place(1, Asm(0x4000).jp("nowhere")); }},
      {"title of 12 bytes", 1u << 20, [](TestRom &r) { r.title("ZELDA NAYRU!"); }},
  };
  for (const Refusal &c : refusals) {
    TestRom rom(Game::ages, c.size);
    // It fits both image sizes in the table, as 32 KiB still has a bank 1. It takes 0x4000-0x4001,
    // so the row that places two bytes at 0x4001 collides on one byte.
    rom.place(1, 0x4000, two);  // the earlier placement
    ASSERT_TRUE(rom.error.empty()) << rom.error;
    const std::vector<uint8_t> before = rom.image;
    c.act(rom);
    EXPECT_FALSE(rom.error.empty()) << c.name;
    // This has to come before finish(), which writes the size code and checksums even after a
    // refusal and would make the images differ.
    EXPECT_EQ(rom.image, before) << c.name;
    EXPECT_FALSE(rom.finish()) << c.name;
  }
}

TEST(TestRomTest, RefusalMessagesNameThePlace) {
  const uint8_t two[] = {0x12, 0x34};
  TestRom rom(Game::ages, kestrin::test::rom_size_small);
  // The second call is wrong as well, since 0x3000 lies below bank 1's window. The message
  // expected below is the first call's, which shows that a later refusal does not replace it.
  rom.place(2, 0x4000, two).place(1, 0x3000, two);
  EXPECT_EQ(rom.error, "2 bytes at 2:4000 lie beyond the image's 2 banks");
  TestRom window;
  // Two bytes from 0x7FFF end at 0x8001, one past the window's exclusive end of 0x8000.
  window.place(1, 0x7FFF, two);
  EXPECT_EQ(window.error, "2 bytes at 1:7FFF leave the bank's window 1:4000-1:7FFF");
  TestRom code;
  code.place(1, Asm(0x4000).jp("nowhere"));
  // The builder supplies the place in front of the colon, and the rest is the assembler's own
  // error text.
  EXPECT_EQ(code.error, "code at 1:4000: label 'nowhere' is never defined");
}

TEST(TestRomTest, SizesOtherThanWholeBanksFrom32KiBTo8MiBAreRefused) {
  // The first two sizes are under 32 KiB, 0x9000 leaves 0x1000 bytes over after two banks, and the
  // last two are whole banks but above 8 MiB.
  for (size_t size : {size_t{0}, size_t{0x4000}, size_t{0x9000}, size_t{16} << 20, (size_t{8} << 20) + 0x4000}) {
    TestRom rom(Game::ages, size);
    EXPECT_TRUE(rom.image.empty()) << size;
    EXPECT_FALSE(rom.error.empty()) << size;
    // With no image there is nothing to finish, so this also checks that finish() copes with an
    // empty vector.
    EXPECT_FALSE(rom.finish()) << size;
  }
  // Both limits are accepted, and so is 0xC000: three banks are enough, as the size need not be a
  // power of two.
  for (size_t size : {size_t{0x8000}, size_t{0xC000}, size_t{8} << 20}) {
    TestRom rom(Game::seasons, size);
    EXPECT_TRUE(rom.finish()) << size << ": " << rom.error;
    EXPECT_EQ(rom.image.size(), size);
  }
}

}  // namespace
