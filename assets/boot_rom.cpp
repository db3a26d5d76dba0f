// The boot program, hand-assembled. Addresses are boot ROM addresses; everything not placed below is zero
// (NOP), including 0100-01FF, where the cartridge header shows through while the boot ROM is mapped.
#include "assets/boot_rom.h"

namespace {

using image_t = std::array<uint8_t, kestrin_cgb_boot_rom_size>;

// 0000: entry.
constexpr uint8_t entry[] = {
    0x31, 0xFE, 0xFF,  // 0000 ld sp,$FFFE
    0xAF,              // 0003 xor a
    0xE0, 0x40,        // 0004 ldh (LCDC),a        LCD off, so that VRAM takes writes at any time
    0x3E, 0x01,        // 0006 ld a,$01
    0xE0, 0x4F,        // 0008 ldh (VBK),a         VRAM bank 1
    0x21, 0x00, 0x80,  // 000A ld hl,$8000
    0xCD, 0x80, 0x00,  // 000D call clear_vram
    0xAF,              // 0010 xor a
    0xE0, 0x4F,        // 0011 ldh (VBK),a         VRAM bank 0 (left selected for the game)
    0x21, 0x00, 0x80,  // 0013 ld hl,$8000
    0xCD, 0x80, 0x00,  // 0016 call clear_vram
    0x3E, 0x80,        // 0019 ld a,$80            palette index 0, auto-increment
    0xE0, 0x68,        // 001B ldh (BCPS),a
    0xE0, 0x6A,        // 001D ldh (OCPS),a
    0x06, 0x20,        // 001F ld b,32             32 colours of each kind, all white ($7FFF)
    0x3E, 0xFF,        // 0021 .palette: ld a,$FF  low byte first
    0xE0, 0x69,        // 0023 ldh (BCPD),a
    0xE0, 0x6B,        // 0025 ldh (OCPD),a
    0x3E, 0x7F,        // 0027 ld a,$7F
    0xE0, 0x69,        // 0029 ldh (BCPD),a
    0xE0, 0x6B,        // 002B ldh (OCPD),a
    0x05,              // 002D dec b
    0x20, 0xF1,        // 002E jr nz,.palette
    0xFA, 0x43, 0x01,  // 0030 ld a,($0143)        the cartridge's colour flag
    0xE0, 0x4C,        // 0033 ldh (KEY0),a        bit 7 set = CGB mode, clear = compatibility mode
    0x21, 0x00, 0x02,  // 0035 ld hl,register_table
    0x2A,              // 0038 .next: ld a,(hl+)   register (FF00 + a); 0 ends the table
    0xB7,              // 0039 or a
    0x28, 0x05,        // 003A jr z,.done
    0x4F,              // 003C ld c,a
    0x2A,              // 003D ld a,(hl+)          its value
    0xE2,              // 003E ld ($FF00+c),a
    0x18, 0xF7,        // 003F jr .next
    0x01, 0x80, 0x11,  // 0041 .done: ld bc,$1180
    0xC5,              // 0044 push bc
    0xF1,              // 0045 pop af              A = $11 (a CGB), F = $80
    0x01, 0x00, 0x00,  // 0046 ld bc,$0000
    0x11, 0x56, 0xFF,  // 0049 ld de,$FF56
    0x21, 0x0D, 0x00,  // 004C ld hl,$000D
    0xC3, 0xFE, 0x00,  // 004F jp hand_over         SP is $FFFE again after the push and pop
};

// 0080: clear_vram: zero from HL up to $9FFF in the selected bank.
constexpr uint8_t clear_vram[] = {
    0xAF,        // 0080 xor a
    0x22,        // 0081 .loop: ld (hl+),a
    0xCB, 0x6C,  // 0082 bit 5,h                  H becomes $A0 after $9FFF
    0x28, 0xFB,  // 0084 jr z,.loop
    0xC9,        // 0086 ret
};

// 00FE: hand_over: unmap the boot ROM; the next instruction is the cartridge's at 0100.
constexpr uint8_t hand_over[] = {
    0xE0, 0x50,  // 00FE ldh (BANK),a
};

// 0200: register_table: (register, value) pairs written in order, as after the official boot. Sound on
// first, LCD on last.
constexpr uint8_t register_table[] = {
    0x26, 0xF1,  // NR52 sound on
    0x14, 0x3F,  // NR14
    0x10, 0x80,  // NR10
    0x11, 0xBF,  // NR11
    0x12, 0xF3,  // NR12
    0x13, 0xF3,  // NR13
    0x19, 0x3F,  // NR24
    0x16, 0x3F,  // NR21
    0x17, 0x00,  // NR22
    0x1E, 0x3F,  // NR34
    0x1A, 0x7F,  // NR30
    0x1B, 0xFF,  // NR31
    0x1C, 0x9F,  // NR32
    0x23, 0x3F,  // NR44
    0x20, 0xFF,  // NR41
    0x21, 0x00,  // NR42
    0x22, 0x00,  // NR43
    0x24, 0x77,  // NR50
    0x25, 0xF3,  // NR51
    0x42, 0x00,  // SCY
    0x43, 0x00,  // SCX
    0x4A, 0x00,  // WY
    0x4B, 0x00,  // WX
    0x47, 0xFC,  // BGP
    0x48, 0xFF,  // OBP0
    0x49, 0xFF,  // OBP1
    0x40, 0x91,  // LCDC: LCD on, background on, tiles at $8000
    0x00,        // end
};

// 08FC: four bytes that no code reads, chosen so that the image's CRC-32 is kestrin_cgb_boot_rom_crc32.
constexpr uint8_t crc_adjust[] = {0x82, 0x0A, 0xD4, 0xBB};

template <size_t N>
constexpr void place(image_t &image, size_t at, const uint8_t (&bytes)[N]) {
  for (size_t i = 0; i < N; ++i) {
    image[at + i] = bytes[i];
  }
}

constexpr image_t build() {
  image_t image{};
  place(image, 0x0000, entry);
  place(image, 0x0080, clear_vram);
  place(image, 0x00FE, hand_over);
  place(image, 0x0200, register_table);
  place(image, 0x08FC, crc_adjust);
  return image;
}

static_assert(sizeof entry <= 0x80 && sizeof clear_vram <= 0xFE - 0x80, "boot program sections overlap");

}  // namespace

const std::array<uint8_t, kestrin_cgb_boot_rom_mgba_size> kestrin_cgb_boot_rom_mgba = build();
const std::array<uint8_t, kestrin_cgb_boot_rom_size> &kestrin_cgb_boot_rom = kestrin_cgb_boot_rom_mgba;
