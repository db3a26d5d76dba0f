// A fuzz input read field by field: a byte past the input's end reads 0, so every input gives a whole record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrin::fuzz {

struct input_reader {
  const uint8_t *data;
  size_t size, at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint64_t wide() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{byte()} << (8 * i);
    return v;
  }
  void fill(void *to, size_t count) {
    auto *out = static_cast<uint8_t *>(to);
    const size_t taken = at < size ? std::min(count, size - at) : 0;
    if (taken != 0) std::memcpy(out, data + at, taken);
    if (count != taken) std::memset(out + taken, 0, count - taken);  // out may be null when count is 0
    at += taken;
  }
  std::vector<uint8_t> bytes(size_t count) {
    std::vector<uint8_t> out(count);
    fill(out.data(), out.size());
    return out;
  }
};

}  // namespace kestrin::fuzz
