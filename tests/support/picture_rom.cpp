#include "support/picture_rom.h"

#include <vector>

#include "support/video_rom.h"

namespace kestrin::test {

namespace {

constexpr uint8_t flag = 0x80;               // HRAM: set by the vblank handler
constexpr uint8_t counter = 0x81;            // HRAM: the frame counter, low then high byte
constexpr uint8_t lcd_byte = 0x9B;           // HRAM: the game's LCD byte
constexpr uint16_t program_origin = 0x0300;  // clear of the synthetic routines (from 0x2000)
constexpr VideoData video_data{0x4000, 0x1000, 0x10A0};

enum : uint8_t {
  io_lcdc = 0x40,
  io_stat = 0x41,
  io_scy = 0x42,
  io_scx = 0x43,
  io_ly = 0x44,
  io_wy = 0x4A,
  io_wx = 0x4B,
  io_bcps = 0x68,
  io_bcpd = 0x69,
  io_ocps = 0x6A,
  io_if = 0x0F,
  io_ie = 0xFF,
};

void setup(Asm &a) {
  a.di().ld(R16::SP, 0xC4F0).lcd_off();
  load_video(a, video_data);
  a.xor_(R8::A).ldh_a8_a(flag).ldh_a8_a(counter).ldh_a8_a(counter + 1).ldh_a8_a(lcd_byte);
  a.ld(R8::A, 0x08).ldh_a8_a(io_stat);  // the STAT interrupt in horizontal blanks
  a.lcd_on(0xE3).xor_(R8::A).ldh_a8_a(io_if).ld(R8::A, 1).ldh_a8_a(io_ie).ei();
}

// Registers of the frame from the counter's low byte in B.
void frame_registers(Asm &a) {
  a.ld(R8::A, R8::B).ldh_a8_a(io_scy).add(R8::A).add(R8::B).ldh_a8_a(io_scx);
  a.ld(R8::A, R8::B).and_(63).add(7).ldh_a8_a(io_wx).ld(R8::A, 100).ldh_a8_a(io_wy);
  a.ld(R8::A, R8::B).and_(0x1D).or_(0xE2).ldh_a8_a(io_lcdc);
  // The LCD byte: 0, 1, 2, 5 for bits 6-7 of n.
  a.ld(R8::A, R8::B).and_(0xC0).ld(R8::C, 0).jr(Cond::Z, "lcd_byte");
  a.ld(R8::C, 1).cp(0x40).jr(Cond::Z, "lcd_byte");
  a.ld(R8::C, 2).cp(0x80).jr(Cond::Z, "lcd_byte");
  a.ld(R8::C, 5);
  a.label("lcd_byte").ld(R8::A, R8::C).ldh_a8_a(lcd_byte);
  // STAT interrupt on with bit 6 of n.
  a.ld(R8::A, R8::B).and_(0x40).ld(R8::A, 1).jr(Cond::Z, "interrupts").ld(R8::A, 3);
  a.label("interrupts").ldh_a8_a(io_ie);
}

void mid_scan_write(Asm &a) {
  a.ld(R8::A, R8::B).and_(63).cp(10).jr(Cond::NZ, "no_palette");
  a.label("line_60").ldh_a_a8(io_ly).cp(60).jr(Cond::NZ, "line_60");
  a.ld(R8::A, 0x82).ldh_a8_a(io_bcps).ld(R8::A, 0x1F).ldh_a8_a(io_bcpd);
  a.label("no_palette");
}

// The LCD off for about two frames' time, then on, at n = 100 (0x0064) and n = 300 (0x012C).
void lcd_cycle(Asm &a) {
  a.ldh_a_a8(counter + 1).ld(R8::D, R8::A).ld(R8::A, R8::B);
  a.cp(100).jr(Cond::NZ, "not_100").ld(R8::A, R8::D).and_(R8::A).jr(Cond::Z, "cycle");
  a.label("not_100").ld(R8::A, R8::B).cp(0x2C).jr(Cond::NZ, "no_cycle").ld(R8::A, R8::D).cp(1);
  a.jr(Cond::NZ, "no_cycle");
  a.label("cycle").lcd_off().ld(R16::BC, 5000);
  a.label("delay").dec(R16::BC).ld(R8::A, R8::B).or_(R8::C).jr(Cond::NZ, "delay");
  a.lcd_on(0xE3);
  a.label("no_cycle");
}

Asm program() {
  Asm a(program_origin);
  setup(a);
  a.label("loop").ldh_a_a8(flag).and_(R8::A).jr(Cond::Z, "loop");
  a.xor_(R8::A).ldh_a8_a(flag);
  a.ldh_a_a8(counter).inc(R8::A).ldh_a8_a(counter).jr(Cond::NZ, "counted");
  a.ldh_a_a8(counter + 1).inc(R8::A).ldh_a8_a(counter + 1);
  a.label("counted").ldh_a_a8(counter).ld(R8::B, R8::A);
  frame_registers(a);
  mid_scan_write(a);
  lcd_cycle(a);
  a.jp("loop");
  add_video_routines(a);
  return a;
}

}  // namespace

void place_picture_program(TestRom &rom) {
  Asm vblank(vector_vblank);
  vblank.push(R16::AF).ld(R8::A, 1).ldh_a8_a(flag).pop(R16::AF).reti();
  // SCX = LY in the horizontal blank: the write lands before the next line is drawn.
  Asm stat(vector_stat);
  stat.push(R16::AF).ldh_a_a8(io_ly).ldh_a8_a(io_scx).pop(R16::AF).reti();
  Asm main(rom_main);
  main.jp(program_origin);
  rom.main(main).place(0, program()).interrupt(vblank).interrupt(stat);
  // A crowd of 16 objects over lines 34-50, so that lines hold more than ten (some of them off screen). Objects
  // behind the background stand apart (lines 124-139, nothing else there): mGBA lets an object show through a
  // lower-numbered one that the background hides, where the hardware shows the background.
  std::vector<uint8_t> objects = random_bytes(160, 11);
  for (uint32_t i = 0; i < 40; ++i) {
    uint8_t &y = objects[4 * i];
    y = static_cast<uint8_t>(i < 16 ? 50 + (i & 3) : y % 104);
    objects[4 * i + 3] &= 0x7F;
  }
  for (uint32_t i = 36; i < 40; ++i) {
    objects[4 * i] = 140;
    objects[4 * i + 1] = static_cast<uint8_t>(20 + 30 * (i - 36));
    objects[4 * i + 3] |= 0x80;
  }
  rom.place(0, video_data.objects, objects);
  rom.place(0, video_data.palettes, random_bytes(128, 12));
  rom.place(1, video_data.vram, random_bytes(0x4000, 13));
}

}  // namespace kestrin::test
