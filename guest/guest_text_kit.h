// What the guest's two text files share (guest_text_serving.cpp, guest_text_box.cpp): the per-position arrays of
// the game's text work area, register A, and hook points found by pattern inside the game's routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/guest_call.h"

namespace kestrin::guest_text {

inline constexpr uint32_t bank_size = 0x4000;
// Positions searched from a text routine's start for its key test.
inline constexpr size_t skip_test_positions = 64;
// The per-position arrays of the work area, 16 bytes apart.
inline constexpr uint32_t boundary_array = 0, attribute_array = 16, delay_array = 32, style_array = 48,
                          voice_array = 64;
inline constexpr uint32_t position_bytes = 80;

inline kestrin_core_register_set registers_of(kestrin_guest *g) {
  kestrin_core_register_set r{};
  kestrin_core_registers(&r, kestrin_guest_core(g));
  return r;
}

inline uint8_t register_a(const kestrin_core_register_set &r) { return static_cast<uint8_t>(r.af >> 8); }

// A pattern's hook point `offset` bytes into its match; 0 when not found or when the point wraps to 0.
inline uint16_t point_in(const uint8_t *rom, size_t length, uint32_t routine, std::span<const uint8_t> pattern,
                         size_t starts, uint16_t offset) {
  const uint16_t match =
      kestrin_guest_find_in_routine_within(rom, length, routine, pattern.data(), pattern.size(), starts);
  return match ? static_cast<uint16_t>(match + offset) : 0;
}

}  // namespace kestrin::guest_text
