/*
 * Assembles small SM83 programs into ROM images, and runs cores on them to compare what they show.
 * The code is laid out with Asm and placed by TestRom; when finish fails, the builder returns an
 * empty image. Twins steps two cores of one image together, and its frames_in_step compares their
 * FrameRecords to find the first frame where they part.
 */
#include "support/core_fixtures.h"

#include "support/test_rom.h"

#include <algorithm>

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
  // When H reaches 98h, L has just wrapped to 0, so setting H alone brings the write address back
  // to 8000h.
  main.ld(R8::A, R8::H).cp(0x98).jr(Cond::NZ, "vram_ok").ld(R8::H, 0x80).label("vram_ok");
  main.ld(R8::A, R8::L).ldh_a8_a(0x18);  // channel 2 pitch, low byte
  // Only E is raised: it wraps from FFh to 00h without a carry into D, which keeps the writes
  // inside the 256-byte window.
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

namespace {

// A 32 KiB image of `main`, whose interrupt at `vector` only returns; empty when it could not be built.
std::vector<uint8_t> image_with_interrupt(const Asm &main, uint16_t vector) {
  Asm handler(vector);
  // reti also turns interrupts on again, so the next round's halt can be left the same way.
  handler.reti();
  TestRom rom(Game::ages, rom_size_small);
  rom.main(main).interrupt(handler);
  if (!rom.finish()) {
    return {};
  }
  return rom.image;
}

}  // namespace

std::vector<uint8_t> dma_rom() {
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0);
  main.ld(R8::A, 0x05).ldh_a8_a(0x07).ld(R8::A, 0x04).ldh_a8_a(0xFF).ei();  // timer at 262144 Hz, its interrupt
  main.label("loop");
  main.ld(R8::A, 0xC0).ldh_a8_a(0x51).xor_(R8::A).ldh_a8_a(0x52);
  main.ld(R8::A, 0x80).ldh_a8_a(0x53).xor_(R8::A).ldh_a8_a(0x54);
  // Bit 7 chooses the horizontal blank mode and the low seven bits hold the number of blocks less
  // one: 07h is 8 blocks, 128 bytes.
  main.ld(R8::A, 0x87).ldh_a8_a(0x55);  // eight blocks of 16 bytes, one each horizontal blank
  // The register reads FFh once the last block is done.
  main.label("dma").ldh_a_a8(0x55).cp(0xFF).jr(Cond::NZ, "dma");
  main.ld(R8::A, 0xC1).ldh_a8_a(0x46);  // the OAM DMA, 160 M-cycles
  // Forty turns of 4 M-cycles, 1 for dec and 3 for a taken jump, cover the length of the OAM DMA.
  main.ld(R8::B, 0x28).label("oam").dec(R8::B).jr(Cond::NZ, "oam");
  main.halt();
  main.ld(R8::A, 0x01).ldh_a8_a(0x4D).stop();  // the other CPU speed
  main.lcd_off().lcd_on(0x91);
  main.jr("loop");
  return image_with_interrupt(main, vector_timer);
}

std::vector<uint8_t> link_rom(LinkWait wait) {
  constexpr uint8_t io_sb = 0x01, io_sc = 0x02, io_if = 0x0F, io_key1 = 0x4D, io_ie = 0xFF;
  constexpr uint16_t count = 0xC000, received = 0xC001;
  constexpr uint8_t serial_interrupt = 0x08;
  Asm main(rom_main);
  main.ld(R16::SP, 0xDFF0).xor_(R8::A).ld_a16_a(count);
  if (wait == LinkWait::sleep) {
    // The request flags are cleared before ei, so a request left from earlier cannot end the first
    // halt before a transfer has finished.
    main.ld(R8::A, serial_interrupt).ldh_a8_a(io_ie).xor_(R8::A).ldh_a8_a(io_if).ei();
  }
  main.label("round").ld_a_a16(count).ldh_a8_a(io_sb);
  // Bit 7 starts the transfer and bit 0 selects this machine's own clock; bit 1 adds the fast
  // rate.
  main.ld(R8::A, wait == LinkWait::fast_clock ? 0x83 : 0x81).ldh_a8_a(io_sc);
  if (wait == LinkWait::sleep) {
    main.halt();
  } else {
    main.label("busy").ldh_a_a8(io_sc).and_(0x80).jr(Cond::NZ, "busy");
  }
  main.ldh_a_a8(io_sb).ld_a16_a(received);
  main.ld_a_a16(count).inc(R8::A).ld_a16_a(count);
  // The pause comes from the new count's low four bits plus one: 05h gives 6 turns, 0Fh gives 16.
  // The added one also keeps B from starting at 0, which dec would turn into 256 turns.
  main.and_(0x0F).inc(R8::A).ld(R8::B, R8::A).label("pause").dec(R8::B).jr(Cond::NZ, "pause");
  if (wait == LinkWait::fast_clock) {
    // or sets the zero flag only when the count has wrapped, so the speed switch below is reached
    // once in 256 rounds.
    main.ld_a_a16(count).or_(R8::A).jr(Cond::NZ, "round");
    main.ld(R8::A, 0x01).ldh_a8_a(io_key1).stop();
  }
  main.jr("round");
  return image_with_interrupt(main, vector_serial);
}

CorePtr make_core(const std::vector<uint8_t> &rom, int32_t kind, uint32_t sample_rate) {
  const kestrin_core_options options{sample_rate, 0, kind, 0};
  return CorePtr(kestrin_core_create(rom.data(), rom.size(), &options));
}

std::vector<uint8_t> green_rom() {
  Asm main(rom_main);
  main.label("wait").ldh_a_a8(0x44).cp(144).jr(Cond::NZ, "wait");
  // 80h selects palette byte 0 with auto-increment, so E0h and 03h land as the low and high bytes
  // of 03E0h.
  main.ld(R8::A, 0x80).ldh_a8_a(0x68).ld(R8::A, 0xE0).ldh_a8_a(0x69).ld(R8::A, 0x03).ldh_a8_a(0x69);
  main.label("spin").jr("spin");
  TestRom rom(Game::ages, rom_size_small);
  rom.main(main);
  if (!rom.finish()) {
    return {};
  }
  return rom.image;
}

void add_wait_vblank(Asm &code) {
  code.label("wait_vblank");
  code.label("leave").ldh_a_a8(0x44).cp(144).jr(Cond::Z, "leave");
  code.label("enter").ldh_a_a8(0x44).cp(144).jr(Cond::NZ, "enter");
  code.ret();
}

void set_red_background(Asm &code) {
  code.ld(R8::A, 0x80).ldh_a8_a(0x68).ld(R8::A, 0x1F).ldh_a8_a(0x69).ld(R8::A, 0x00).ldh_a8_a(0x69);
}

std::vector<uint8_t> recartridged(std::vector<uint8_t> image, uint8_t type, uint8_t ram_code) {
  image[0x147] = type;
  image[0x149] = ram_code;
  uint8_t sum = 0;
  // The type and RAM code lie inside this range, so they have to be in place before the sum is
  // made. Each step takes off the byte and one more, in 8 bits: 25 zero bytes would give E7h.
  for (size_t i = 0x134; i <= 0x14C; ++i) {
    sum = static_cast<uint8_t>(sum - image[i] - 1);
  }
  image[0x14D] = sum;
  return image;
}

std::vector<uint32_t> picture(kestrin_core *core) {
  const uint32_t *pixels = kestrin_core_pixels(core);
  return std::vector<uint32_t>(pixels, pixels + kestrin_core_width * kestrin_core_height);
}

std::vector<uint8_t> region(kestrin_core *core, int index) {
  uint64_t size = 0;
  const uint8_t *bytes = kestrin_core_memory(core, index, &size, nullptr);
  // A null pointer from the core becomes an empty vector, so the size is used only with a region
  // that exists.
  return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}

bool all_of_colour(kestrin_core *core, uint32_t colour) {
  const std::vector<uint32_t> p = picture(core);
  return std::all_of(p.begin(), p.end(), [colour](uint32_t c) { return c == colour; });
}

bool run_past_boot(kestrin_core *core) {
  kestrin_core_register_set registers{};
  for (int frame = 0; frame < 30; ++frame) {
    kestrin_core_run_frame(core);
    if (kestrin_core_registers(&registers, core)->pc >= 0x0100) {
      return true;
    }
  }
  return false;
}

bool FrameRecord::operator==(const FrameRecord &other) const {
  return pixels == other.pixels && wram == other.wram && vram == other.vram && registers.af == other.registers.af &&
         registers.pc == other.registers.pc && registers.sp == other.registers.sp && registers.hl == other.registers.hl;
}

FrameRecord run_and_record(kestrin_core *core) {
  kestrin_core_run_frame(core);
  FrameRecord record{picture(core), region(core, kestrin_core_region_wram), region(core, kestrin_core_region_vram), {}};
  kestrin_core_registers(&record.registers, core);
  return record;
}

Twins::Twins(const std::vector<uint8_t> &image, int32_t kind)
    : core(make_core(image, kind)), twin(make_core(image, kind)) {}

void Twins::run(int frames) {
  for (int frame = 0; frame < frames; ++frame) {
    kestrin_core_run_frame(core.get());
    kestrin_core_run_frame(twin.get());
  }
}

std::vector<uint8_t> Twins::state() {
  std::vector<uint8_t> bytes(kestrin_core_state_size(core.get()));
  if (kestrin_core_save_state(core.get(), bytes.data(), bytes.size()) != 0) {
    bytes.clear();
  }
  return bytes;
}

int Twins::frames_in_step(int frames) {
  for (int frame = 0; frame < frames; ++frame) {
    // Both cores run the frame before the comparison, so after a mismatch they have each run one
    // frame more than the number returned; 0 means the very first frame differed.
    if (!(run_and_record(core.get()) == run_and_record(twin.get()))) {
      return frame;
    }
  }
  return frames;
}

}  // namespace kestrin::test
