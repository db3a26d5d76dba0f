// The Game Boy Color boot program compiled into the program: 2304 bytes (0000-00FF and 0200-08FF of the boot
// ROM space; 0100-01FF are zero, where the cartridge header shows through). It sets the machine up as games
// expect after boot (post-boot registers, CGB mode from the cartridge's colour flag, white palettes, sound
// and LCD registers) and hands over at 0100 by writing FF50 from 00FE.
// mGBA keeps a boot ROM only when its CRC-32 is one of the official images'; four spare bytes make this one's
// CRC-32 equal to the CGB revision E image's (kestrin_cgb_boot_rom_crc32).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr size_t kestrin_cgb_boot_rom_size = 2304;
inline constexpr size_t kestrin_cgb_boot_rom_mgba_size = 2304;
inline constexpr uint32_t kestrin_cgb_boot_rom_crc32 = 0xE95DC95D;

// The image given to mGBA, and the one given to SameBoy (the same bytes).
extern const std::array<uint8_t, kestrin_cgb_boot_rom_mgba_size> kestrin_cgb_boot_rom_mgba;
extern const std::array<uint8_t, kestrin_cgb_boot_rom_size> &kestrin_cgb_boot_rom;
