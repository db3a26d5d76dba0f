#include "support/core_fixtures.h"

#include "support/test_rom.h"

namespace kestrin::test {

Asm busy_main() {
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0);
  // Sound on, both sides at full volume; channel 2 square wave, volume 15, triggered.
  main.ld(R8::A, 0x80).ldh_a8_a(0x26).ld(R8::A, 0x77).ldh_a8_a(0x24).ld(R8::A, 0xFF).ldh_a8_a(0x25);
  main.ld(R8::A, 0x80).ldh_a8_a(0x16).ld(R8::A, 0xF0).ldh_a8_a(0x17).ld(R8::A, 0x00).ldh_a8_a(0x18);
  main.ld(R8::A, 0x87).ldh_a8_a(0x19);
  main.ld(R16::HL, 0x8000).ld(R16::DE, 0xC000);
  main.label("loop");
  main.ld(R8::A, R8::L).ld_hli_a();  // VRAM (dropped while the PPU reads it)
  main.ld(R8::A, R8::H).cp(0x98).jr(Cond::NZ, "vram_ok").ld(R8::H, 0x80).label("vram_ok");
  main.ld(R8::A, R8::L).ldh_a8_a(0x18);  // channel 2 pitch, low byte
  main.ld_at_a(R16::DE).inc(R8::E);      // WRAM C000-C0FF
  main.jr("loop");
  return main;
}

std::vector<uint8_t> busy_rom() {
  TestRom rom(Game::ages, rom_size_small);
  rom.main(busy_main());
  if (!rom.finish()) {
    return {};
  }
  return rom.image;
}

CorePtr make_core(const std::vector<uint8_t> &rom, int32_t kind, uint32_t sample_rate) {
  const kestrin_core_options options{sample_rate, 0, kind, 0};
  return CorePtr(kestrin_core_create(rom.data(), rom.size(), &options));
}

}  // namespace kestrin::test
