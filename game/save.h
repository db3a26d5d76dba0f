// The games' battery save: 8192 bytes holding six copies of a game file's block (files 1 to 3, twice), each
// 1360 bytes at 16 + 1360 x copy, each with its own checksum: the 16-bit sum of the 679 little-endian words
// at copy bytes 2 to 1359, stored little-endian in bytes 0 and 1. A copy is valid for a family (1 Ages,
// 2 Seasons) when its signature (bytes 2 to 9) is that family's and its checksum holds.
//
// Everything works in place on the caller's buffer. The per-copy operations assume a buffer of 8192 bytes and
// do nothing (answer 0) for a copy offset whose 1360 bytes do not fit in it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kestrin_save_size = 8192;
inline constexpr size_t kestrin_save_copy_count = 6;
inline constexpr size_t kestrin_save_copy_size = 1360;
inline constexpr size_t kestrin_save_language = 122;  // within a copy: 0 English, else a European language

// The offset of copy 0 to 5 in the save.
constexpr size_t kestrin_save_copy_offset(size_t copy) { return 16 + kestrin_save_copy_size * copy; }

// The checksum the copy at that offset should hold.
uint16_t kestrin_save_checksum(const uint8_t *save, size_t copy_offset);
// 1 when the family is 1 or 2, the copy carries its signature and its stored checksum holds; else 0.
int kestrin_save_copy_valid(const uint8_t *save, size_t copy_offset, uint32_t family);
// Stores the copy's checksum (low byte first) and answers it. Follows every change to a copy's bytes 2-1359.
uint16_t kestrin_save_seal(uint8_t *save, size_t copy_offset);
// Bit k set for each valid copy k; 0 unless size is 8192 and the family 1 or 2.
uint32_t kestrin_save_valid(const uint8_t *save, size_t size, uint32_t family);
// Sets the language byte of every valid copy that is not English to 0 and reseals it; answers the mask of
// the copies changed. Copies that are not valid are left as they are.
uint32_t kestrin_save_set_english(uint8_t *save, size_t size, uint32_t family);
