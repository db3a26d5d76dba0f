// Test-ROM builder: cartridge images that pass the header road of ROM identification, with code and data
// placed at chosen ROM locations, for tests that need a game image (no real one is available).
//
//   kestrin::test::Asm main(kestrin::test::rom_main);
//   main.lcd_on(0x91).label("spin").jr("spin");
//   kestrin::test::TestRom rom;                    // "ZELDA NAYRU", 1 MiB
//   rom.main(main).place(2, 0x4000, data);
//   ASSERT_TRUE(rom.finish()) << rom.error;        // rom.image is the finished image
//
// A new image is all zero bytes except the header: title, colour flag 0x80 (0x143), cartridge type 0x1B
// (0x147, MBC5 with RAM and battery), RAM size code 0x02 (0x149, one 8 KiB bank); an entry at 0x100 (NOP;
// JP 0x150) and a main at 0x150 that spins (JR to itself) until a test places its own. finish() writes the ROM
// size code and both checksums through kestrin_image_finish.
//
// A ROM location is a bank and a CPU address: bank 0 at 0x0000-0x3FFF, any other bank at 0x4000-0x7FFF
// (image offset bank x 0x4000 + address - 0x4000). Placements are checked: a range must stay inside its bank
// window and the image, must not touch the header (0x104-0x14F) and must not overlap an earlier placement
// (the default entry and main may be overwritten). A refused call changes nothing; the first refusal is kept
// in `error` and makes finish() answer false. Headers a test wants broken are written into `image` directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/sm83.h"

namespace kestrin::test {

inline constexpr size_t rom_size_default = size_t{1} << 20;  // the smallest size the header road accepts
inline constexpr size_t rom_size_small = 0x8000;             // 32 KiB, the smallest image a core runs
inline constexpr size_t rom_size_max = size_t{8} << 20;
inline constexpr uint16_t rom_entry = 0x0100;
inline constexpr uint16_t rom_main = 0x0150;
// Interrupt vectors, 8 bytes each.
inline constexpr uint16_t vector_vblank = 0x40, vector_stat = 0x48, vector_timer = 0x50, vector_serial = 0x58,
                          vector_joypad = 0x60;

enum class Game { ages, seasons };  // titles "ZELDA NAYRU" and "ZELDA DIN"

struct TestRom {
  // size: a whole number of 16 KiB banks from 32 KiB to 8 MiB; another size is refused and leaves the image
  // empty.
  explicit TestRom(Game game = Game::ages, size_t size = rom_size_default);

  // The header title at 0x134, at most 11 bytes, padded with zeros.
  TestRom &title(std::string_view text);
  TestRom &place(uint32_t bank, uint16_t address, std::span<const uint8_t> bytes);
  // Code at its origin in the bank; refused when the code is not ok().
  TestRom &place(uint32_t bank, const Asm &code);
  // Code whose origin is rom_main, in bank 0.
  TestRom &main(const Asm &code);
  // An interrupt handler of at most 8 bytes whose origin is one of the vectors (a longer one is placed
  // elsewhere and reached by a JP at the vector).
  TestRom &interrupt(const Asm &code);
  // Writes the ROM size code and the checksums; false when a call was refused (see `error`).
  [[nodiscard]] bool finish();

  std::vector<uint8_t> image;
  std::string error;  // the first refusal, empty while none

 private:
  struct Range {
    uint64_t begin, end;  // image offsets, end exclusive
  };
  void refuse(std::string message);
  std::vector<Range> placed_;
};

}  // namespace kestrin::test
