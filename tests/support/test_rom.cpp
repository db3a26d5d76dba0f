/*
 * Builds a cartridge image in memory and remembers the range of each placement, so that a later
 * one cannot cover it. The calls that take assembled code check the code's own conditions first,
 * then all end in the byte form of place(), which tests the bank window, the image's end, the
 * header and earlier ranges before it writes. Refusals do not throw: the first message is kept and
 * later calls still run, so a chain of calls needs one look at finish() at its end.
 */
#include "support/test_rom.h"

#include <algorithm>
#include <cstdio>

#include "game/rom.h"

namespace kestrin::test {

namespace {

constexpr uint64_t bank_size = 0x4000;
constexpr size_t title_offset = 0x134, title_length = 11;
constexpr uint64_t header_begin = 0x104, header_end = 0x150;  // logo and header, rewritten only by title()

// "1:4000" for a message.
std::string location(uint32_t bank, uint32_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%04X", bank, address);
  return text;
}

void write_header(std::vector<uint8_t> &image) {
  constexpr uint8_t entry[] = {0x00, 0xC3, rom_main & 0xFF, rom_main >> 8};  // NOP; JP main
  // The offset 0xFE is -2, counted from the address after this two-byte instruction, so the jump
  // lands on itself.
  constexpr uint8_t spin[] = {0x18, 0xFE};                                   // JR to itself
  std::copy(std::begin(entry), std::end(entry), image.begin() + rom_entry);
  std::copy(std::begin(spin), std::end(spin), image.begin() + rom_main);
  image[0x143] = 0x80;  // Game Boy Color
  image[0x147] = 0x1B;  // MBC5 with RAM and battery
  image[0x149] = 0x02;  // one 8 KiB RAM bank
}

}  // namespace

TestRom::TestRom(Game game, size_t size) {
  if (size < rom_size_small || size > rom_size_max || size % bank_size != 0) {
    refuse("an image of " + std::to_string(size) + " bytes is not a whole number of 16 KiB banks from 32 KiB to 8 MiB");
    return;
  }
  image.assign(size, 0);
  // These bytes are not recorded in placed_, so a test's own entry or main can cover them without
  // a refusal.
  write_header(image);
  title(game == Game::ages ? "ZELDA NAYRU" : "ZELDA DIN");
}

TestRom &TestRom::title(std::string_view text) {
  if (text.size() > title_length) {
    refuse("the title \"" + std::string(text) + "\" is longer than 11 bytes");
  } else if (!image.empty()) {
    // Clearing the whole field keeps the tail of a longer title from staying: "ZELDA DIN" over
    // "ZELDA NAYRU" would otherwise read "ZELDA DINRU".
    std::fill_n(image.begin() + title_offset, title_length, uint8_t{0});
    std::copy(text.begin(), text.end(), image.begin() + title_offset);
  }
  return *this;
}

TestRom &TestRom::place(uint32_t bank, uint16_t address, std::span<const uint8_t> bytes) {
  if (image.empty()) return *this;
  const uint64_t size = bytes.size();
  const uint64_t window = bank == 0 ? 0 : bank_size;  // first CPU address of the bank's window
  if (address < window || address + size > window + bank_size) {
    refuse(std::to_string(size) + " bytes at " + location(bank, address) + " leave the bank's window " +
           location(bank, static_cast<uint32_t>(window)) + "-" +
           location(bank, static_cast<uint32_t>(window + bank_size - 1)));
    return *this;
  }
  // For 3:5000 this is 3 * 0x4000 + 0x1000 = 0xD000. The 64-bit product keeps a huge bank number
  // from wrapping back into the image.
  const uint64_t offset = uint64_t{bank} * bank_size + (address - window);
  const Range range{offset, offset + size};
  if (range.end > image.size()) {
    refuse(std::to_string(size) + " bytes at " + location(bank, address) + " lie beyond the image's " +
           std::to_string(image.size() / bank_size) + " banks");
    return *this;
  }
  // Ends are exclusive, so ranges that merely touch pass: an entry at 0x100-0x103 ends where the
  // header begins.
  auto overlaps = [&](const Range &other) { return range.begin < other.end && other.begin < range.end; };
  if (size > 0 && overlaps(Range{header_begin, header_end})) {
    refuse(std::to_string(size) + " bytes at " + location(bank, address) + " overlap the cartridge header");
    return *this;
  }
  if (size > 0 && std::any_of(placed_.begin(), placed_.end(), overlaps)) {
    refuse(std::to_string(size) + " bytes at " + location(bank, address) + " overlap an earlier placement");
    return *this;
  }
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(range.begin));
  // An empty range stays out of the list, since one lying inside a later range would count as an
  // overlap.
  if (size > 0) placed_.push_back(range);
  return *this;
}

TestRom &TestRom::place(uint32_t bank, const Asm &code) {
  if (!code.ok()) {
    refuse("code at " + location(bank, code.origin()) + ": " + code.error());
    return *this;
  }
  return place(bank, code.origin(), code.code());
}

TestRom &TestRom::main(const Asm &code) {
  if (code.origin() != rom_main) {
    refuse("main code starts at " + location(0, code.origin()) + ", not 0:0150");
    return *this;
  }
  return place(0, code);
}

TestRom &TestRom::interrupt(const Asm &code) {
  const uint16_t at = code.origin();
  if (at < vector_vblank || at > vector_joypad || at % 8 != 0) {
    refuse("an interrupt handler starts at " + location(0, at) + ", not at a vector 0:0040-0:0060");
    return *this;
  }
  if (code.code().size() > 8) {
    refuse("the interrupt handler at " + location(0, at) + " takes " + std::to_string(code.code().size()) +
           " bytes, more than its vector's 8");
    return *this;
  }
  return place(0, code);
}

bool TestRom::finish() {
  if (!image.empty()) kestrin_image_finish(image.data(), image.size());
  return error.empty();
}

void TestRom::refuse(std::string message) {
  if (error.empty()) error = std::move(message);
}

}  // namespace kestrin::test
