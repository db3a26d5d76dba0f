// Battery saves for tests: 8192 bytes whose chosen copies carry a family's signature, a language byte and sealed
// checksums, the other copies garbage of the same pattern.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "game/save.h"

namespace kestrin::test {

// Copies whose bit is set in `copies` are valid for the family (1 Ages, 2 Seasons); the progress bytes differ
// from copy to copy and with `progress`, so that two saves of one family can differ.
inline std::vector<uint8_t> make_save(uint32_t family, uint32_t copies, uint8_t language = 0, uint8_t progress = 0) {
  std::vector<uint8_t> save(kestrin_save_size, 0x55);
  for (size_t k = 0; k < kestrin_save_copy_count; ++k) {
    const size_t at = kestrin_save_copy_offset(k);
    for (size_t i = 2; i < kestrin_save_copy_size; ++i) save[at + i] = static_cast<uint8_t>(i * 31 + k * 7 + progress);
    if ((copies & (1u << k)) == 0) continue;
    std::memcpy(&save[at + 2], family == 1 ? "Z21216-0" : "Z11216-0", 8);
    save[at + kestrin_save_language] = language;
    kestrin_save_seal(save.data(), at);
  }
  return save;
}

// The time the save tests date their imports with: 20:40 on 13 December 2026 in UTC, the zone use_utc() sets.
inline constexpr time_t import_time = 1797194400;

// Local time is UTC from now on in this process, so that dated names do not depend on the machine's zone.
inline void use_utc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// A small file's content: the text's bytes.
inline std::vector<uint8_t> bytes_of(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace kestrin::test
