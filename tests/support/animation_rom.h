// A synthetic ROM for the game's tile animation: stream scripts and the image table in bank 1, tile images in
// bank 2, image i writing one tile to tile i of VRAM bank 0 (images i and i + 128 share a source), and records
// built by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "guest/profile.h"
#include "world/animation.h"

namespace kestrin::test {

inline constexpr uint16_t animation_scripts_at = 0x4100, animation_images_at = 0x7000;

// A 64 KiB image: scripts and the image table in bank 1, tile images in bank 2 (image i's tile is 16 bytes of
// the value i + 1 at 0x4000 + 16 i).
struct AnimationRom {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
  kestrin_guest_table_set tables;
  AnimationRom() {
    tables.animation_scripts = kestrin_guest_address(animation_scripts_at, 1);
    tables.animation_images = kestrin_guest_address(animation_images_at, 1);
    for (uint32_t i = 0; i < 256; ++i) {
      if (i < 128) image(static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1));
      uint8_t *entry = at(1, static_cast<uint16_t>(animation_images_at + 6 * i));
      const uint16_t source = static_cast<uint16_t>(0x4000 + 16 * (i % 128));
      const uint16_t destination = static_cast<uint16_t>(0x8000 + 16 * i);
      const uint8_t e[6] = {2,
                            static_cast<uint8_t>(source >> 8),
                            static_cast<uint8_t>(source & 0xFF),
                            static_cast<uint8_t>(destination >> 8),
                            static_cast<uint8_t>(destination & 0xFF),
                            0};
      std::memcpy(entry, e, 6);
    }
  }
  uint8_t *at(uint32_t bank, uint16_t address) { return &rom[bank * 0x4000 + address - 0x4000]; }
  // Image i shows a tile of `value` bytes (images i and i + 128 share their source).
  void image(uint8_t i, uint8_t value) {
    std::memset(at(2, static_cast<uint16_t>(0x4000 + 16 * (i % 128))), value, 16);
  }
  // A script of (image, delay) steps from `start` whose last step jumps back to start.
  void cycle(uint16_t start, const std::vector<std::pair<uint8_t, uint8_t>> &steps) {
    *at(1, static_cast<uint16_t>(start - 1)) = steps.back().second;
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
      *at(1, static_cast<uint16_t>(start + 2 * k)) = steps[k].first;
      *at(1, static_cast<uint16_t>(start + 2 * k + 1)) = steps[k].second;
    }
    const auto last = static_cast<uint16_t>(start + 2 * (steps.size() - 1));
    *at(1, last) = steps.back().first;
    *at(1, static_cast<uint16_t>(last + 1)) = 0xFF;
    *at(1, static_cast<uint16_t>(last + 2)) = static_cast<uint8_t>(start - 1 - last + 254);
  }
  int step(kestrin_animation &r, uint8_t *buffer, uint8_t *bitmap = nullptr) {
    return kestrin_animation_step(&r, &tables, rom.data(), rom.size(), buffer, bitmap);
  }
  uint32_t period(const kestrin_animation &r, uint32_t stream) {
    return kestrin_animation_stream_period(&r, stream, &tables, rom.data(), rom.size());
  }
  uint32_t gap(const kestrin_animation &a, const kestrin_animation &b) {
    return kestrin_animation_gap(&a, &b, &tables, rom.data(), rom.size());
  }
};

// Script places the tests use.
inline constexpr uint16_t water = 0x4101, lava = 0x4201, flowers = 0x4301;

// A record of animation index 3 with those flags and streams.
inline kestrin_animation animation_record(uint8_t flags, std::initializer_list<kestrin_animation_stream> streams) {
  kestrin_animation r{};
  r.index = 3;
  r.flags = flags;
  size_t s = 0;
  for (const kestrin_animation_stream &st : streams) r.streams[s++] = st;
  return r;
}

}  // namespace kestrin::test
