#include "game/rom.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/message.h"
#include "game/sha1.h"
#include "game/zip.h"

#if KESTRIN_TEST_SEAMS
#include <mutex>
#endif

namespace {

struct known_rom {
  std::string_view sha1;  // empty: a release whose digest is not established; never matches
  uint32_t family;
  uint32_t kind;
};

// The known releases, in kind order. The fan games' patched images (kinds 3 to 5) have no digest we can
// establish; their rows keep their place and are skipped by the lookup.
constexpr std::array<known_rom, 7> known_roms{{
    {"880374fb978b18af4aa529e2e32f7ffb4d7dd2f4", 1, 1},  // Oracle of Ages, USA
    {"ba1268290fb2b1b70505d2d7b5825fc8a4816a4b", 2, 2},  // Oracle of Seasons, USA
    {"", 1, 3},                                          // Moonrise Regalia 1.0.6
    {"", 2, 4},                                          // Temple of Seasons 1.073
    {"", 1, 5},                                          // Gifts of Kinomi 1.1.2
    {"9f2dff3c46406839f839a8d535353dfc1e3e8670", 1, 6},  // Oracle of Ages, Europe
    {"360b9408e569ba826212eac1ebea1b09573cb48c", 2, 7},  // Oracle of Seasons, Europe
}};

constexpr size_t header_end = 0x150;  // first byte after the cartridge header
constexpr size_t title_offset = 0x134;
constexpr size_t title_length = 11;
constexpr size_t colour_flag_offset = 0x143;
constexpr size_t cartridge_type_offset = 0x147;
constexpr size_t size_code_offset = 0x148;
constexpr size_t header_checksum_offset = 0x14D;
constexpr size_t global_checksum_offset = 0x14E;
constexpr size_t smallest_identified = 336;  // an image ending before the header does is refused

// The sum of the eight bytes of a word: byte pairs into 16-bit lanes, then lane pairs, then the two halves.
uint64_t byte_sum(uint64_t word) {
  word = (word & 0x00FF00FF00FF00FFu) + (word >> 8 & 0x00FF00FF00FF00FFu);
  word = (word & 0x0000FFFF0000FFFFu) + (word >> 16 & 0x0000FFFF0000FFFFu);
  return (word & 0xFFFFFFFFu) + (word >> 32);
}

void take_row(const known_rom &row, kestrin_rom_identity *identity) {
  identity->family = row.family;
  identity->kind = row.kind;
  identity->known = 1;
}

#if KESTRIN_TEST_SEAMS
struct synthetic_rom {
  char sha1[41];
  uint32_t family;
  uint32_t kind;
};
std::mutex synthetic_lock;
std::array<synthetic_rom, 16> synthetic_roms;
size_t synthetic_count = 0;

bool find_synthetic(std::string_view digest, known_rom *row) {
  std::lock_guard<std::mutex> hold(synthetic_lock);
  for (size_t i = 0; i < synthetic_count; ++i) {
    if (digest == synthetic_roms[i].sha1) {
      *row = {synthetic_roms[i].sha1, synthetic_roms[i].family, synthetic_roms[i].kind};
      return true;
    }
  }
  return false;
}
#endif

// The known row of a digest, or false.
bool find_known(std::string_view digest, known_rom *row) {
  for (const known_rom &candidate : known_roms) {
    if (!candidate.sha1.empty() && candidate.sha1 == digest) {
      *row = candidate;
      return true;
    }
  }
#if KESTRIN_TEST_SEAMS
  return find_synthetic(digest, row);
#else
  return false;
#endif
}

// A refusal of the image: its subject ("the header title"), the image's name after the joint (" of ") when it has
// one, then the rest of the sentence; -1.
int refuse(char *msg, size_t msg_size, const char *name, const char *subject, const char *joint, const char *rest) {
  return kestrin_message_refuse(msg, msg_size, "%s%s%s %s", subject, name != nullptr ? joint : "",
                                name != nullptr ? name : "", rest);
}

// The header road: family from the title, then colour flag, cartridge type and size, first failure wins.
int check_header(const uint8_t *image, size_t size, kestrin_rom_identity *identity, const char *name, char *msg,
                 size_t msg_size) {
  const std::string_view title(identity->title, title_length);
  if (title == "ZELDA NAYRU") {
    identity->family = 1;
  } else if (title.substr(0, 9) == "ZELDA DIN") {
    identity->family = 2;
  } else {
    return refuse(msg, msg_size, name, "the header title", " of ", "is not that of an Oracle game");
  }
  if ((image[colour_flag_offset] & 0x80) == 0) {
    return refuse(msg, msg_size, name, "the header", " of ", "has no Game Boy Color flag");
  }
  const uint8_t type = image[cartridge_type_offset];
  if (type != 0x1B && type != 0x1E) {
    return refuse(msg, msg_size, name, "the cartridge type", " of ", "is not MBC5 with battery");
  }
  if (size != 1048576 && size != 2097152 && size != 4194304 && size != 8388608)
    return refuse(msg, msg_size, name, "the ROM size", " of ", "is not a power of two between 1 and 8 MiB");
  return 0;
}

// Identification: the known releases by digest, any other image by its header; refusals name the image when
// it has a name.
int identify(const uint8_t *image, size_t size, const char *digest, const char *name, kestrin_rom_identity *identity,
             char *msg, size_t msg_size) {
  *identity = kestrin_rom_identity{};
  identity->size = size;
  if (image == nullptr || size < smallest_identified)
    return refuse(msg, msg_size, name, "the file", " ", "is too small to be a Game Boy ROM");
  std::memcpy(identity->title, image + title_offset, title_length);
  identity->title[title_length] = '\0';
  std::snprintf(identity->sha1, sizeof identity->sha1, "%.40s", digest != nullptr ? digest : "");

  known_rom row{};
  if (find_known(identity->sha1, &row)) {
    take_row(row, identity);
    return 0;
  }
  return check_header(image, size, identity, name, msg, msg_size);
}

int identify_hashing(const uint8_t *image, size_t size, const char *name, kestrin_rom_identity *identity, char *msg,
                     size_t msg_size) {
  char digest[41] = "";
  if (image != nullptr && size >= smallest_identified) kestrin_sha1_hex(image, size, digest);
  return identify(image, size, digest, name, identity, msg, msg_size);
}

}  // namespace

uint8_t *kestrin_rom_read_file(const char *path, size_t *size_out, char *msg, size_t msg_size) {
  return kestrin_zip_read_file(path, kestrin_zip_kind_rom, kestrin_zip_rom_limit, size_out, msg, msg_size);
}

int kestrin_rom_identify(const uint8_t *image, size_t size, kestrin_rom_identity *identity, char *msg,
                         size_t msg_size) {
  return identify_hashing(image, size, nullptr, identity, msg, msg_size);
}

int kestrin_rom_identify_named(const uint8_t *image, size_t size, const char *name, kestrin_rom_identity *identity,
                               char *msg, size_t msg_size) {
  return identify_hashing(image, size, name, identity, msg, msg_size);
}

int kestrin_rom_identify_digest(const uint8_t *image, size_t size, const char *digest, kestrin_rom_identity *identity,
                                char *msg, size_t msg_size) {
  return identify(image, size, digest, nullptr, identity, msg, msg_size);
}

int kestrin_rom_known(const char *digest, kestrin_rom_identity *identity) {
  known_rom row{};
  if (digest == nullptr || !find_known(digest, &row)) return -1;
  take_row(row, identity);
  return 0;
}

int kestrin_rom_is_original(const kestrin_rom_identity *identity) {
  return identity != nullptr && identity->known == 1 && (identity->kind == 1 || identity->kind == 2) ? 1 : 0;
}

const char *kestrin_game_name(uint32_t family) {
  switch (family) {
    case 1:
      return "Oracle of Ages";
    case 2:
      return "Oracle of Seasons";
    default:
      return "unknown";
  }
}

void kestrin_image_finish(uint8_t *image, size_t size) {
  if (image == nullptr || size < header_end) return;

  // Smallest n with 32 KiB << n >= size; n stays below 64 for any size_t.
  uint8_t code = 0;
  while (code < 63 && (uint64_t{32768} << code) < uint64_t{size}) ++code;
  image[size_code_offset] = code;

  uint8_t header_sum = 0;
  for (size_t i = title_offset; i < header_checksum_offset; ++i)
    header_sum = static_cast<uint8_t>(header_sum - image[i] - 1);
  image[header_checksum_offset] = header_sum;

  // Every byte but the checksum's own two, summed modulo 2^16: the whole sum less those two. Eight bytes are read
  // a step as one word (a checked build checks one read, not eight); the sum fits 64 bits for any image.
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, image + i, sizeof word);
    sum += byte_sum(word);
  }
  for (; i < size; ++i) sum += image[i];
  const auto global_sum =
      static_cast<uint16_t>(sum - image[global_checksum_offset] - image[global_checksum_offset + 1]);
  image[global_checksum_offset] = static_cast<uint8_t>(global_sum >> 8);
  image[global_checksum_offset + 1] = static_cast<uint8_t>(global_sum);
}

#if KESTRIN_TEST_SEAMS
int kestrin_rom_seam_add_known(const char *digest, uint32_t family, uint32_t kind) {
  std::lock_guard<std::mutex> hold(synthetic_lock);
  if (digest == nullptr || std::strlen(digest) != 40 || synthetic_count == synthetic_roms.size()) return -1;
  synthetic_rom &row = synthetic_roms[synthetic_count++];
  std::memcpy(row.sha1, digest, 41);
  row.family = family;
  row.kind = kind;
  return 0;
}

void kestrin_rom_seam_remove_known(const char *digest) {
  std::lock_guard<std::mutex> hold(synthetic_lock);
  for (size_t i = synthetic_count; digest != nullptr && i-- > 0;) {
    if (std::strncmp(digest, synthetic_roms[i].sha1, 41) == 0) {
      std::copy(synthetic_roms.begin() + static_cast<std::ptrdiff_t>(i + 1),
                synthetic_roms.begin() + static_cast<std::ptrdiff_t>(synthetic_count),
                synthetic_roms.begin() + static_cast<std::ptrdiff_t>(i));
      --synthetic_count;
      return;
    }
  }
}

void kestrin_rom_seam_clear_known() {
  std::lock_guard<std::mutex> hold(synthetic_lock);
  synthetic_count = 0;
}
#endif
