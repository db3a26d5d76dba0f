/*
 * Assembles ROM images, BPS patches and zip archives in memory. Patches and archives grow by
 * appending to one vector through little-endian helpers, so a field's place follows from the order
 * of the calls, and offsets and checksums are taken from the vector as it stands at that moment.
 * Only known_releases keeps state between calls: the digests it registered, which its destructor
 * withdraws.
 */
#include "support/game_files.h"

#include <cstring>

#include "game/rom.h"
#include "game/sha1.h"
#include "game/zip.h"

namespace kestrin::test {
namespace {

constexpr uint32_t kFontBank = 0x1C;
constexpr uint16_t kFontAddress = 0x4720;
constexpr size_t kVariantOffset = 0x8000;  // bank 2, away from the header and the font

void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// BPS numbers: seven bits a byte, the last one marked, each continuation less one.
void number(std::vector<uint8_t> &out, uint64_t v) {
  for (;;) {
    const auto low = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
    if (v == 0) {
      out.push_back(0x80 | low);
      return;
    }
    out.push_back(low);
    // Two-byte numbers start at 128, so each value has one encoding: 128 gives 00 80 and 300 gives
    // 2C 81. The zero test above keeps this from wrapping.
    --v;
  }
}

}  // namespace

uint8_t oracle_font_byte(uint32_t code, uint32_t row) {
  if (code == 0x20 || row < 2 || row > 13) return 0xFF;
  // Ink is the zero bits. left + width is at most 7, so the shift stays positive: code 0x41 has
  // left 2 and width 1, giving ink 0x20 and byte 0xDF.
  const uint32_t left = code % 3, width = 1 + code % 5;
  const uint32_t ink = (0xFFu >> (8 - width)) << (8 - width - left);
  return static_cast<uint8_t>(~ink);
}

std::vector<uint8_t> oracle_rom(Game game, uint8_t variant) {
  TestRom rom(game);
  std::vector<uint8_t> font(4096);
  for (uint32_t code = 0; code < 256; ++code)
    for (uint32_t row = 0; row < 16; ++row) font[code * 16 + row] = oracle_font_byte(code, row);
  rom.place(kFontBank, kFontAddress, font);
  rom.image[kVariantOffset] = variant;
  if (!rom.finish()) return {};
  return rom.image;
}

known_releases::~known_releases() {
  for (const std::string &digest : digests_) kestrin_rom_seam_remove_known(digest.c_str());
}

void known_releases::add(const std::vector<uint8_t> &image, uint32_t family, uint32_t kind) {
  char digest[41];
  kestrin_sha1_hex(image.data(), image.size(), digest);
  // Only digests for which the seam returned 0 are kept, so the destructor removes no others.
  if (kestrin_rom_seam_add_known(digest, family, kind) == 0) digests_.emplace_back(digest);
}

std::vector<uint8_t> bps_patch(const std::vector<uint8_t> &source, const std::vector<uint8_t> &target) {
  std::vector<uint8_t> out{'B', 'P', 'S', '1'};
  number(out, source.size());
  number(out, target.size());
  // No metadata follows.
  number(out, 0);
  size_t at = 0;
  while (at < target.size()) {
    // Past the source's end nothing counts as same, so a longer target's tail is carried in the
    // patch.
    const bool same = at < source.size() && source[at] == target[at];
    size_t end = at + 1;
    while (end < target.size() && (end < source.size() && source[end] == target[end]) == same) ++end;
    // Runs are never empty, so the length less one is stored: one changed byte gives the number 1,
    // written 81, then the byte itself.
    number(out, (end - at - 1) << 2 | (same ? 0u : 1u));  // source read, or target read with the bytes
    if (!same) out.insert(out.end(), target.begin() + static_cast<long>(at), target.begin() + static_cast<long>(end));
    at = end;
  }
  put32(out, kestrin_crc32(source.data(), source.size()));
  put32(out, kestrin_crc32(target.data(), target.size()));
  // Covers all bytes so far, the two checksums above included, so it must come last.
  put32(out, kestrin_crc32(out.data(), out.size()));
  return out;
}

std::vector<uint8_t> zip_of(const std::string &name, const std::vector<uint8_t> &data) {
  const uint32_t crc = kestrin_crc32(data.data(), data.size());
  const auto size = static_cast<uint32_t>(data.size());
  const auto name_length = static_cast<uint32_t>(name.size());
  std::vector<uint8_t> out;
  put32(out, 0x04034B50);  // local header
  put16(out, 20);
  put16(out, 0);
  put16(out, 0);  // stored
  put32(out, 0);
  put32(out, crc);
  put32(out, size);
  put32(out, size);
  put16(out, name_length);
  put16(out, 0);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), data.begin(), data.end());
  // Taken before the entry is appended: a 5-byte name and 10 data bytes give 30 + 5 + 10 = 45.
  const auto directory = static_cast<uint32_t>(out.size());
  put32(out, 0x02014B50);  // central directory entry
  put16(out, 20);
  put16(out, 20);
  put16(out, 0);
  put16(out, 0);
  put32(out, 0);
  put32(out, crc);
  put32(out, size);
  put32(out, size);
  put16(out, name_length);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put32(out, 0);
  put32(out, 0);  // the local header's offset
  out.insert(out.end(), name.begin(), name.end());
  // Measured before the end record goes in, which must not count.
  const auto directory_size = static_cast<uint32_t>(out.size()) - directory;
  put32(out, 0x06054B50);  // end record
  put16(out, 0);
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  put32(out, directory_size);
  put32(out, directory);
  put16(out, 0);
  return out;
}

}  // namespace kestrin::test
