/*
 * Computes, checks and rewrites the checksums of the copies in a battery save, in place.
 * Validation tests the family's signature first and then runs the same checksum routine that
 * sealing uses, so both agree on the bytes covered. The language change takes the mask of valid
 * copies, edits only those and reseals each one, so a damaged copy is not given a checksum that
 * would make it pass.
 */
#include "game/save.h"

#include <cstring>

namespace {

constexpr size_t signature_offset = 2;
constexpr size_t signature_length = 8;
constexpr size_t summed_from = 2;  // the checksum covers the copy after itself

// The bound is 8192 - 1360 = 6832; the last copy starts at 16 + 5 x 1360 = 6816 and so fits.
bool copy_fits(size_t copy_offset) { return copy_offset <= kestrin_save_size - kestrin_save_copy_size; }

const char *signature(uint32_t family) {
  switch (family) {
    case 1:
      return "Z21216-0";
    case 2:
      return "Z11216-0";
    default:
      return nullptr;
  }
}

}  // namespace

uint16_t kestrin_save_checksum(const uint8_t *save, size_t copy_offset) {
  if (save == nullptr || !copy_fits(copy_offset)) return 0;
  const uint8_t *copy = save + copy_offset;
  uint16_t sum = 0;
  // The bytes 0x34, 0x12 add 0x1234, and the cast drops carries past 16 bits.
  for (size_t i = summed_from; i < kestrin_save_copy_size; i += 2)
    sum = static_cast<uint16_t>(sum + (copy[i] | copy[i + 1] << 8));
  return sum;
}

int kestrin_save_copy_valid(const uint8_t *save, size_t copy_offset, uint32_t family) {
  const char *wanted = signature(family);
  if (save == nullptr || wanted == nullptr || !copy_fits(copy_offset)) return 0;
  const uint8_t *copy = save + copy_offset;
  if (std::memcmp(copy + signature_offset, wanted, signature_length) != 0) return 0;
  const auto stored = static_cast<uint16_t>(copy[0] | copy[1] << 8);
  return stored == kestrin_save_checksum(save, copy_offset) ? 1 : 0;
}

uint16_t kestrin_save_seal(uint8_t *save, size_t copy_offset) {
  if (save == nullptr || !copy_fits(copy_offset)) return 0;
  const uint16_t sum = kestrin_save_checksum(save, copy_offset);
  save[copy_offset] = static_cast<uint8_t>(sum);
  save[copy_offset + 1] = static_cast<uint8_t>(sum >> 8);
  return sum;
}

uint32_t kestrin_save_valid(const uint8_t *save, size_t size, uint32_t family) {
  if (save == nullptr || size != kestrin_save_size || signature(family) == nullptr) return 0;
  uint32_t mask = 0;
  // Valid copies 0 and 3 give the mask 1 + 8 = 9.
  for (size_t copy = 0; copy < kestrin_save_copy_count; ++copy)
    if (kestrin_save_copy_valid(save, kestrin_save_copy_offset(copy), family)) mask |= 1u << copy;
  return mask;
}

uint32_t kestrin_save_set_english(uint8_t *save, size_t size, uint32_t family) {
  const uint32_t valid = kestrin_save_valid(save, size, family);
  uint32_t changed = 0;
  for (size_t copy = 0; copy < kestrin_save_copy_count; ++copy) {
    const size_t offset = kestrin_save_copy_offset(copy);
    // A null or wrongly sized save gives an empty mask, so the left test skips each copy before
    // save is read.
    if ((valid & (1u << copy)) == 0 || save[offset + kestrin_save_language] == 0) continue;
    save[offset + kestrin_save_language] = 0;
    kestrin_save_seal(save, offset);
    changed |= 1u << copy;
  }
  return changed;
}
