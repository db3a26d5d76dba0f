// Small pieces shared by the game file readers: little-endian fields and the malloc'd buffers they hand to
// callers (who free them with free()).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kestrin::game {

inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t le32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void put_le32(uint8_t *p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

struct free_deleter {
  void operator()(uint8_t *p) const { std::free(p); }
};
using buffer = std::unique_ptr<uint8_t, free_deleter>;

}  // namespace kestrin::game
