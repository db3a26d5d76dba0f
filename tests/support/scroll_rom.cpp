#include "support/scroll_rom.h"

#include <algorithm>

#include "support/video_rom.h"

namespace kestrin::test {

namespace {

enum : uint8_t {
  io_if = 0x0F,
  io_lcdc = 0x40,
  io_stat = 0x41,
  io_scy = 0x42,
  io_scx = 0x43,
  io_lyc = 0x45,
  io_wy = 0x4A,
  io_wx = 0x4B,
  io_key1 = 0x4D,
  io_ie = 0xFF,
};

// HRAM variables.
constexpr uint8_t frame = 0x80;          // n
constexpr uint8_t step = 0x81;           // m
constexpr uint8_t phase = 0x82;          // counts the times m came back to 0
constexpr uint8_t speed_request = 0x83;  // non-zero: the main loop switches the CPU's speed

// LCD on, window map 9C00, tile data 8000, background map 9800, 8x8 objects shown, background on; with or
// without the window.
constexpr uint8_t lcdc_window = 0xF3, lcdc_no_window = 0xD3;
constexpr uint8_t stat_lyc = 0x40;    // the STAT interrupt at LY = LYC only: nothing in the horizontal blanks
constexpr uint8_t interrupts = 0x03;  // vertical blank and STAT
constexpr uint8_t window_top = 48;
constexpr uint8_t scroll_jump = 3;
constexpr uint8_t objects_shown = 11, object_spacing = 14;
constexpr uint32_t lcd_off_cycles = 20000;  // about a frame at single speed, half of one at double
constexpr VideoData video_data{0x4000, 0x1000, 0x10A0};
constexpr uint16_t oam_x = 0xFE01, oam_entry = 4;

void setup(Asm &a) {
  a.di().ld(R16::SP, 0xDFF0).lcd_off();
  load_video(a, video_data);
  a.xor_(R8::A).ldh_a8_a(frame).ldh_a8_a(step).ldh_a8_a(phase).ldh_a8_a(speed_request);
  a.ldh_a8_a(io_scx).ldh_a8_a(io_scy).ldh_a8_a(io_lyc);
  a.ld(R8::A, window_top).ldh_a8_a(io_wy).ld(R8::A, 7).ldh_a8_a(io_wx);
  a.ld(R8::A, stat_lyc).ldh_a8_a(io_stat);
  a.lcd_on(lcdc_window).xor_(R8::A).ldh_a8_a(io_if).ld(R8::A, interrupts).ldh_a8_a(io_ie).ei();
}

// Sleeps; wakes for the speed switch the vertical blank asked for.
void main_loop(Asm &a) {
  a.label("sleep").halt().ldh_a_a8(speed_request).and_(R8::A).jr(Cond::Z, "sleep");
  a.xor_(R8::A).ldh_a8_a(speed_request).ld(R8::A, 1).ldh_a8_a(io_key1).stop().jr("sleep");
}

// The objects first: OAM takes writes only while the LCD is in its vertical blank, and the next phase may switch
// it off and on.
void vblank_handler(Asm &a) {
  a.label("vblank").push(R16::AF).push(R16::BC).push(R16::HL);
  a.ld(R16::HL, oam_x).ld(R8::B, objects_shown);
  a.label("move").inc(R8::AtHL).ld(R8::A, R8::L).add(oam_entry).ld(R8::L, R8::A).dec(R8::B).jr(Cond::NZ, "move");
  a.ldh_a_a8(frame).inc(R8::A).ldh_a8_a(frame).ldh_a8_a(io_scx).ldh_a8_a(io_scy);
  a.ldh_a_a8(step).inc(R8::A).cp(scroll_phase_frames).jr(Cond::C, "same_phase").xor_(R8::A);
  a.label("same_phase").ldh_a8_a(step).ldh_a8_a(io_lyc).add(7).ldh_a8_a(io_wx);
  a.cp(7).call(Cond::Z, "next_phase");
  a.pop(R16::HL).pop(R16::BC).pop(R16::AF).reti();
}

// The LCD off and on again, the window shown in even phases, a speed switch asked for at each even phase but 0.
void next_phase(Asm &a) {
  a.label("next_phase").lcd_off().delay(lcd_off_cycles);
  a.ldh_a_a8(phase).inc(R8::A).ldh_a8_a(phase).ld(R8::B, lcdc_no_window).bit(0, R8::A).jr(Cond::NZ, "window_set");
  a.ld(R8::B, lcdc_window).ldh_a8_a(speed_request);
  a.label("window_set").ld(R8::A, R8::B).ldh_a8_a(io_lcdc).ret();
}

void stat_handler(Asm &a) {
  a.label("stat").push(R16::AF).ldh_a_a8(io_scx).add(scroll_jump).ldh_a8_a(io_scx).pop(R16::AF).reti();
}

// A tile that looks different flipped (an "F" in colour 3, on colour 0), last of each VRAM bank's tiles at 8000.
constexpr uint8_t glyph_tile = 0xFF;
constexpr uint8_t glyph_rows[8] = {0xFC, 0x80, 0x80, 0xF8, 0x80, 0x80, 0x80, 0x00};
constexpr size_t vram_bank_bytes = 0x2000, window_map = 0x1C00, map_bytes = 0x400;

// Random tiles, background map and attributes (palette, VRAM bank, flips, priority); the window's map all of the
// glyph in palette 0, so that a person sees where it starts.
std::vector<uint8_t> video_memory() {
  std::vector<uint8_t> vram = random_bytes(2 * vram_bank_bytes, 23);
  for (size_t bank : {size_t{0}, vram_bank_bytes}) {
    for (size_t row = 0; row < 8; ++row) {
      vram[bank + 16 * glyph_tile + 2 * row] = glyph_rows[row];
      vram[bank + 16 * glyph_tile + 2 * row + 1] = glyph_rows[row];
    }
  }
  std::fill_n(vram.begin() + window_map, map_bytes, glyph_tile);
  std::fill_n(vram.begin() + vram_bank_bytes + window_map, map_bytes, uint8_t{0});
  return vram;
}

// Eleven objects of the glyph one above the other, 14 lines apart down to the last line, 15 pixels apart across;
// their attributes (palette, VRAM bank, flips, priority) at random. The others stay above the screen.
std::vector<uint8_t> objects() {
  std::vector<uint8_t> oam = random_bytes(160, 21);
  for (uint8_t i = 0; i < 40; ++i) {
    oam[oam_entry * i] = i < objects_shown ? static_cast<uint8_t>(16 + object_spacing * i) : 0;
    oam[oam_entry * i + 1] = static_cast<uint8_t>(8 + 15 * i);
    oam[oam_entry * i + 2] = glyph_tile;
  }
  return oam;
}

}  // namespace

std::vector<uint8_t> scroll_rom(size_t size) {
  Asm program(rom_main);
  setup(program);
  main_loop(program);
  vblank_handler(program);
  next_phase(program);
  stat_handler(program);
  add_video_routines(program);
  Asm vblank(vector_vblank);
  Asm stat(vector_stat);
  vblank.jp(static_cast<uint16_t>(program.address_of("vblank")));
  stat.jp(static_cast<uint16_t>(program.address_of("stat")));
  TestRom rom(Game::ages, size);
  rom.main(program).interrupt(vblank).interrupt(stat);
  rom.place(0, video_data.objects, objects());
  rom.place(0, video_data.palettes, random_bytes(128, 22));
  rom.place(1, video_data.vram, video_memory());
  if (!rom.finish()) {
    return {};
  }
  return rom.image;
}

}  // namespace kestrin::test
