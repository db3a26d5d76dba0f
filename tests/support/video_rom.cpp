/*
 * Emits SM83 code that fills video memory from ROM. load_video() calls its routines by label, so
 * add_video_routines() must add them to the same Asm.
 */
#include "support/video_rom.h"

#include <random>

namespace kestrin::test {

namespace {

enum : uint8_t { io_vbk = 0x4F, io_bcpd = 0x69, io_ocpd = 0x6B };
constexpr uint16_t vram_bank_size = 0x2000;
constexpr uint16_t oam_address = 0xFE00, oam_size = 160;

}  // namespace

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t &b : bytes) {
    b = static_cast<uint8_t>(random());
  }
  return bytes;
}

void add_video_routines(Asm &a) {
  // DEC BC sets no flags, so B OR C is what tests for zero. The test follows the copy, so a BC of
  // 0 would copy 65536 bytes.
  a.label("copy").ld_a_hli().ld_at_a(R16::DE).inc(R16::DE).dec(R16::BC).ld(R8::A, R8::B).or_(R8::C);
  a.jr(Cond::NZ, "copy").ret();
  a.label("palettes").ld(R8::B, 64).ld(R8::A, 0x80).dec(R8::C).ldh_c_a().inc(R8::C);
  a.label("palettes_loop").ld_a_hli().ldh_c_a().dec(R8::B).jr(Cond::NZ, "palettes_loop").ret();
}

void load_video(Asm &a, const VideoData &data) {
  a.ld(R16::HL, data.vram).ld(R16::DE, 0x8000).ld(R16::BC, vram_bank_size).call("copy");
  a.ld(R8::A, 1).ldh_a8_a(io_vbk);
  a.ld(R16::HL, static_cast<uint16_t>(data.vram + vram_bank_size)).ld(R16::DE, 0x8000).ld(R16::BC, vram_bank_size);
  a.call("copy");
  a.xor_(R8::A).ldh_a8_a(io_vbk);
  a.ld(R16::HL, data.objects).ld(R16::DE, oam_address).ld(R16::BC, oam_size).call("copy");
  a.ld(R16::HL, data.palettes).ld(R8::C, io_bcpd).call("palettes");
  // HL is not reloaded: the first call left it 64 bytes on, at the object palettes.
  a.ld(R8::C, io_ocpd).call("palettes");
}

}  // namespace kestrin::test
