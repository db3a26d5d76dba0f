// Fuzz target: the ROM data readers (texts, font, character placement, room layouts, tilesets) over random
// images with random tables.
//
// Input: a 50-byte header, then the image's bytes. Header (16-bit values little-endian):
//   0  image size in 16-byte units (0: the payload's own size); a larger image repeats the payload
//   2  text table, 4 base0, 6 base1, 8 base2, 10 threshold1, 11 threshold2, 12 group, 13 index
//   14 decode capacity (low 10 bits), 16 font offset
//   18 nine data-table entries (bank byte, address word): entries 0, 1, 2, 3, 4, 5, 6, 9, 32
//   45 room group, 46 room, 47 tileset, 48 season, 49 flags (bit 0 metatiles, bit 1 collisions, bit 2 kept)
// Every buffer is exactly as large as the readers are told, so any access past it is reported.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/layout.h"
#include "game/text.h"
#include "game/tileset.h"

namespace {

constexpr size_t kHeaderSize = 50;
constexpr uint32_t kEntries[] = {0, 1, 2, 3, 4, 5, 6, 9, 32};

uint16_t word_at(const uint8_t *data, size_t at) { return static_cast<uint16_t>(data[at] | (data[at + 1] << 8)); }

std::vector<uint8_t> build_image(const uint8_t *payload, size_t payload_size, uint16_t units) {
  const size_t size = units == 0 ? payload_size : size_t{units & 0x1FFFu} * 16;  // at most 128 KiB
  std::vector<uint8_t> image(size, 0);
  if (payload_size != 0)
    for (size_t i = 0; i < size; ++i) image[i] = payload[i % payload_size];
  return image;
}

void exercise_texts(const kestrin_rom_image &image, const uint8_t *header) {
  const kestrin_text_tables tables{word_at(header, 2), word_at(header, 4), word_at(header, 6),
                                   word_at(header, 8), header[10],         header[11]};
  const uint32_t group = header[12];
  const uint32_t index = header[13];
  const size_t capacity = word_at(header, 14) & 0x3FFu;
  kestrin_text_groups(&image, &tables);
  kestrin_text_count(&image, &tables, group);
  kestrin_text_address(&image, &tables, group, index);

  std::vector<uint8_t> first(capacity), second(capacity);
  size_t first_length = 0, second_length = 0;
  kestrin_text_decode(&image, &tables, group, index, first.data(), first.size(), &first_length);
  kestrin_text_decode(&image, &tables, group, index + 1, second.data(), second.size(), &second_length);
  if (first_length > capacity || second_length > capacity) __builtin_trap();
  kestrin_text_same_commands(first.data(), first_length, second.data(), second_length);
  kestrin_text_longest_line(first.data(), first_length);

  kestrin_game_font font{}, fixed{};
  kestrin_text_font(&image, word_at(header, 16), &font);
  kestrin_text_font_fixed(&font, &fixed);
  kestrin_text_pen pen{};
  const bool kept = (header[49] & 4) != 0;
  for (size_t i = 0; i < first_length; ++i) {
    uint32_t x = 0, column = 0, width = 0;
    kestrin_text_place(&pen, (i & 1) != 0 ? &fixed : &font, first[i], second_length > i ? second[i] : 0,
                       kept && (i % 3 == 0), &x, &column, &width);
    if (column + width > 8) __builtin_trap();  // a glyph never has more than its 8 columns
  }
}

void exercise_rooms(const kestrin_rom_image &image, const uint8_t *header) {
  kestrin_data_tables tables{};
  for (size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i)
    tables.entries[kEntries[i]] = {header[18 + 3 * i], word_at(header, 19 + 3 * i)};
  const uint32_t group = header[45] & 0x0Fu;  // 8 to 15 are refused
  const uint32_t room = header[46];
  const uint32_t tileset = header[47];
  const uint32_t season = header[48];
  const uint8_t flags = header[49];

  uint8_t tileset_byte = 0;
  kestrin_room_tileset(&image, &tables, group, room, &tileset_byte);
  std::vector<uint8_t> layout(kestrin_room_layout_size);
  int large = 0;
  kestrin_decode_room_layout(&image, &tables, group, room, layout.data(), &large);

  kestrin_tileset record{};
  kestrin_read_tileset(&image, &tables, tileset, season, &record);
  std::vector<uint8_t> metatiles(kestrin_tileset_metatiles_size), collisions(kestrin_tileset_collisions_size);
  int metatiles_found = 0, collisions_found = 0;
  kestrin_decode_tileset_layout(&image, &tables, tileset, (flags & 1) != 0 ? metatiles.data() : nullptr,
                                (flags & 2) != 0 ? collisions.data() : nullptr, &metatiles_found, &collisions_found);
  int varies = 0;
  kestrin_expanded_tileset_collisions(&image, &tables, tileset, season, collisions.data(), &varies);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeaderSize) return 0;
  const std::vector<uint8_t> bytes = build_image(data + kHeaderSize, size - kHeaderSize, word_at(data, 0));
  const kestrin_rom_image image{bytes.data(), bytes.size()};
  exercise_texts(image, data);
  exercise_rooms(image, data);
  return 0;
}
