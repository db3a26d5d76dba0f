#include "game/layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t untouched = 0xAA;

// A 64 KiB image (banks 0 to 3) with the room layout groups at 0x0100 (entry 0) and the room tileset words
// at bank 1:0x4000 (entry 9). Groups are added by the tests.
struct RoomRom {
  RoomRom() : bytes(0x10000, 0) {
    tables.entries[0] = {0, 0x0100};
    tables.entries[9] = {1, 0x4000};
  }

  void put(uint64_t at, const Bytes &data) {
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(at));
  }
  void word(uint64_t at, uint16_t value) { put(at, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); }

  // A layout group: kind, then the pointer table and the data as bank and address.
  void group(uint32_t g, uint8_t kind, uint8_t table_bank, uint16_t table, uint8_t data_bank, uint16_t data) {
    put(0x100 + 8 * g, {kind, table_bank, static_cast<uint8_t>(table), static_cast<uint8_t>(table >> 8), data_bank,
                        static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8), 0x99});
  }

  kestrin_rom_image image() const { return {bytes.data(), bytes.size()}; }

  Bytes bytes;
  kestrin_data_tables tables{};
};

struct Room {
  int result;
  int large;
  Bytes layout;
};

Room decode(const RoomRom &rom, uint32_t group, uint32_t room, uint64_t image_size = 0) {
  const kestrin_rom_image image{rom.bytes.data(), image_size != 0 ? image_size : rom.bytes.size()};
  Room r{0, -1, Bytes(kestrin_room_layout_size, untouched)};
  r.result = kestrin_decode_room_layout(&image, &rom.tables, group, room, r.layout.data(), &r.large);
  return r;
}

// The 176-byte layout of a small room whose 80 tiles are given row by row; the rest stays untouched.
Bytes small_layout(const Bytes &tiles) {
  Bytes layout(kestrin_room_layout_size, untouched);
  for (size_t i = 0; i < tiles.size(); ++i) layout[16 * (i / 10) + i % 10] = tiles[i];
  return layout;
}

TEST(RoomTileset, ReadsTheGroupsTableInItsBank) {
  RoomRom rom;
  rom.word(0x4000 + 2 * 3, 0x4800);
  rom.put(0x4800 + 0x42, {0xC5});
  rom.word(0x4000 + 2 * 7, 0x7FFF);  // group 7's rooms run past bank 1 into bank 2
  rom.put(0x7FFF + 0xFF, {0x17});
  const kestrin_rom_image image = rom.image();
  uint8_t tileset = 0;
  EXPECT_EQ(kestrin_room_tileset(&image, &rom.tables, 3, 0x42, &tileset), 0);
  EXPECT_EQ(tileset, 0xC5);
  EXPECT_EQ(kestrin_room_tileset(&image, &rom.tables, 7, 0xFF, &tileset), 0);
  EXPECT_EQ(tileset, 0x17);

  rom.word(0x4000 + 2 * 1, 0xFFFF);  // bank 1:0xFFFF is past the 64 KiB image
  EXPECT_EQ(kestrin_room_tileset(&image, &rom.tables, 1, 0x10, &tileset), -1);
  rom.tables.entries[9] = {};
  EXPECT_EQ(kestrin_room_tileset(&image, &rom.tables, 3, 0x42, &tileset), -2);
  EXPECT_EQ(kestrin_room_tileset(&image, nullptr, 3, 0x42, &tileset), -2);
}

TEST(RoomReaders, GroupEightAndRoom256AreRefused) {
  RoomRom rom;
  rom.group(0, 1, 0, 0x1000, 0, 0x2000);
  const kestrin_rom_image image = rom.image();
  uint8_t tileset = 0x5A;
  for (const auto &[group, room] : {std::pair{8u, 0u}, std::pair{0u, 256u}, std::pair{0xFFFFFFFFu, 0u}}) {
    EXPECT_EQ(kestrin_room_tileset(&image, &rom.tables, group, room, &tileset), -2);
    const Room r = decode(rom, group, room);
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.layout, Bytes(kestrin_room_layout_size, untouched));
  }
  EXPECT_EQ(tileset, 0x5A);
  EXPECT_EQ(decode(rom, 0, 255).result, 0);
}

TEST(RoomLayout, SmallRoomModeZeroIsStoredPlain) {
  RoomRom rom;
  rom.group(2, 1, 0, 0x1000, 1, 0x5000);
  rom.word(0x1000 + 2 * 9, 0x0123);  // mode 0 at data + 0x123
  Bytes tiles;
  for (uint8_t i = 0; i < 80; ++i) tiles.push_back(static_cast<uint8_t>(0x40 + i));
  rom.put(0x5123, tiles);
  const Room r = decode(rom, 2, 9);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.large, 0);
  EXPECT_EQ(r.layout, small_layout(tiles));
}

// Mode 1: groups of 8 with a flag byte; the data end at the image's end, so any byte read past what the
// format needs would fail.
TEST(RoomLayout, SmallRoomModeOneReadsOnlyWhatItsFlagsNeed) {
  RoomRom rom;
  rom.group(1, 1, 0, 0x1000, 0, 0x2000);
  rom.word(0x1000, 0x4000);                         // room 0, mode 1 at data + 0
  Bytes data = {0x00, 1,    2, 3,  4,  5, 6, 7, 8,  // no common byte, eight literals
                0xA5, 0x33, 9, 10, 11, 12};         // bits 0, 2, 5, 7 common
  for (uint8_t g = 2; g < 10; ++g) data.insert(data.end(), {0xFF, static_cast<uint8_t>(0x60 + g)});
  rom.put(0x2000, data);
  Bytes tiles = {1, 2, 3, 4, 5, 6, 7, 8, 0x33, 9, 0x33, 10, 11, 0x33, 12, 0x33};
  for (uint8_t g = 2; g < 10; ++g) tiles.insert(tiles.end(), 8, static_cast<uint8_t>(0x60 + g));
  const Room r = decode(rom, 1, 0, 0x2000 + data.size());
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.layout, small_layout(tiles));
  EXPECT_EQ(decode(rom, 1, 0, 0x2000 + data.size() - 1).result, -1);

  // All flags 0xFF: ten flag bytes and ten common bytes.
  Bytes all_common;
  for (uint8_t g = 0; g < 10; ++g) all_common.insert(all_common.end(), {0xFF, g});
  rom.put(0x2000, all_common);
  Bytes expected;
  for (uint8_t g = 0; g < 10; ++g) expected.insert(expected.end(), 8, g);
  const Room common = decode(rom, 1, 0, 0x2000 + 20);
  EXPECT_EQ(common.result, 0);
  EXPECT_EQ(common.layout, small_layout(expected));
}

TEST(RoomLayout, SmallRoomModeTwoUsesSixteenBitFlags) {
  RoomRom rom;
  rom.group(4, 1, 1, 0x4000, 1, 0x6000);
  rom.word(0x4000 + 2 * 200, 0x8000 | 0x10);  // room 200, mode 2 at data + 0x10
  Bytes data = {0x00, 0x00};                  // flag word 0: no common byte, 16 literals
  for (uint8_t i = 0; i < 16; ++i) data.push_back(static_cast<uint8_t>(0x80 + i));
  data.insert(data.end(), {0x01, 0x80, 0x5C});  // bits 0 and 15 common
  for (uint8_t i = 0; i < 14; ++i) data.push_back(static_cast<uint8_t>(0x90 + i));
  for (uint8_t g = 2; g < 5; ++g) data.insert(data.end(), {0xFF, 0xFF, static_cast<uint8_t>(g)});
  rom.put(0x6010, data);
  Bytes tiles;
  for (uint8_t i = 0; i < 16; ++i) tiles.push_back(static_cast<uint8_t>(0x80 + i));
  tiles.push_back(0x5C);
  for (uint8_t i = 0; i < 14; ++i) tiles.push_back(static_cast<uint8_t>(0x90 + i));
  tiles.push_back(0x5C);
  for (uint8_t g = 2; g < 5; ++g) tiles.insert(tiles.end(), 16, g);
  const Room r = decode(rom, 4, 200, 0x6010 + data.size());
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.large, 0);
  EXPECT_EQ(r.layout, small_layout(tiles));
}

TEST(RoomLayout, SmallRoomModeThreeIsRefused) {
  RoomRom rom;
  rom.group(0, 1, 0, 0x1000, 0, 0x2000);
  rom.word(0x1000, 0xC000);
  const Room r = decode(rom, 0, 0);
  EXPECT_EQ(r.result, -2);
  EXPECT_EQ(r.large, -1);
  EXPECT_EQ(r.layout, Bytes(kestrin_room_layout_size, untouched));
}

// The small-room decoder on its own: encoding 3 reads as blocks of 16 (for a caller that accepts it), and an image
// cut at the source's bound stops it there.
TEST(SmallRoomDecoder, EncodingsAndABoundedSource) {
  RoomRom rom;
  Bytes blocks;
  Bytes tiles;
  for (uint8_t block = 0; block < 5; ++block) {
    blocks.insert(blocks.end(), {0xFE, 0xFF, static_cast<uint8_t>(0x40 + block), static_cast<uint8_t>(block)});
    tiles.push_back(block);
    tiles.insert(tiles.end(), 15, static_cast<uint8_t>(0x40 + block));
  }
  rom.put(0x3000, blocks);
  const kestrin_rom_image image = rom.image();
  for (uint32_t encoding : {2u, 3u}) {
    Bytes out(kestrin_small_room_size, untouched);
    EXPECT_EQ(kestrin_decode_small_room(&image, 0x3000, encoding, out.data()), 0) << encoding;
    EXPECT_EQ(out, tiles) << encoding;
  }
  const kestrin_rom_image cut{rom.bytes.data(), 0x3000 + blocks.size() - 1};
  Bytes out(kestrin_small_room_size);
  EXPECT_EQ(kestrin_decode_small_room(&cut, 0x3000, 3, out.data()), -1);
  EXPECT_EQ(kestrin_decode_small_room(&image, 0x3000, 4, out.data()), -2);

  Bytes raw(kestrin_small_room_size);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 3);
  rom.put(0x3100, raw);
  EXPECT_EQ(kestrin_decode_small_room(&image, 0x3100, 0, out.data()), 0);
  EXPECT_EQ(out, raw);
  const kestrin_rom_image raw_cut{rom.bytes.data(), 0x3100 + raw.size() - 1};
  EXPECT_EQ(kestrin_decode_small_room(&raw_cut, 0x3100, 0, out.data()), -1);
}

// Large rooms without expanded tilesets: the pointer table follows a 4096-byte dictionary at T; pointers
// count from 512.
struct LargeRoomRom : RoomRom {
  static constexpr uint16_t table = 0x4000;  // bank 1
  static constexpr uint16_t data = 0x4000;   // bank 2: offset 0x8000
  LargeRoomRom() {
    group(5, 0, 1, table, 2, data);
    for (uint16_t i = 0; i < 4096; ++i) bytes[table + i] = static_cast<uint8_t>(i * 7 + i / 256);
  }
  uint8_t dictionary(size_t offset) const { return bytes[table + offset]; }
};

TEST(RoomLayout, LargeRoomIsDecompressedFromTheSharedDictionary) {
  LargeRoomRom rom;
  rom.word(LargeRoomRom::table + 4096 + 2 * 17, 512 + 0x40);
  // Flags 0b0000'0110: a literal, a reference of 3 at 0x123, one of 18 at 0xFFE (running to the dictionary's
  // end at 0xFFF and on into the pointer table), then five literals.
  Bytes compressed = {0x06, 0xEE, 0x23, 0x01, 0xFE, 0xFF, 1, 2, 3, 4, 5};
  Bytes expected = {0xEE, rom.dictionary(0x123), rom.dictionary(0x124), rom.dictionary(0x125)};
  for (size_t i = 0; i < 18; ++i) expected.push_back(rom.dictionary(0xFFE + i));
  expected.insert(expected.end(), {1, 2, 3, 4, 5});
  // Then references of 18 from offset 0 until 176 bytes are out; the last stops within its reference.
  size_t offset = 0;
  while (expected.size() < kestrin_room_layout_size) {
    compressed.push_back(0xFF);
    for (int bit = 0; bit < 8 && expected.size() < kestrin_room_layout_size; ++bit, offset += 18) {
      compressed.insert(compressed.end(), {static_cast<uint8_t>(offset), static_cast<uint8_t>(0xF0 | (offset >> 8))});
      for (size_t i = 0; i < 18 && expected.size() < kestrin_room_layout_size; ++i)
        expected.push_back(rom.dictionary(offset + i));
    }
  }
  ASSERT_EQ((kestrin_room_layout_size - 27) % 18, 5u);  // the last reference is cut after 5 of its 18 bytes
  rom.put(0x8000 + 0x40, compressed);
  const Room r = decode(rom, 5, 17, 0x8040 + compressed.size());
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.large, 1);
  EXPECT_EQ(r.layout, expected);
  EXPECT_EQ(decode(rom, 5, 17, 0x8040 + compressed.size() - 1).result, -1);
}

TEST(RoomLayout, LargeRoomPointerBelow512IsRefused) {
  for (const bool expanded : {false, true}) {
    LargeRoomRom rom;
    if (expanded) rom.tables.entries[32] = {1, 0x7000};
    const uint64_t pointers = LargeRoomRom::table + (expanded ? 0 : 4096);
    rom.word(pointers + 2 * 3, 511);
    rom.word(pointers + 2 * 4, 512);
    rom.put(0x8000, {0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68});
    EXPECT_EQ(decode(rom, 5, 3).result, -2) << expanded;
    const Room r = decode(rom, 5, 4);
    EXPECT_EQ(r.result, 0) << expanded;
    EXPECT_EQ(r.large, 1);
    // Pointer 512 starts at the data's first byte: a flag byte of literals, or the first stored tile.
    const Bytes first = expanded ? Bytes{0x00, 0x61, 0x62} : Bytes{0x61, 0x62, 0x63};
    EXPECT_EQ(Bytes(r.layout.begin(), r.layout.begin() + 3), first) << expanded;
  }
}

TEST(RoomLayout, LargeRoomOfExpandedTilesetsIsStoredPlain) {
  LargeRoomRom rom;
  rom.tables.entries[32] = {5, 0x4000};  // any address marks expanded tilesets
  rom.word(LargeRoomRom::table + 2 * 255, 512 + 0x300);
  Bytes tiles;
  for (size_t i = 0; i < kestrin_room_layout_size; ++i) tiles.push_back(static_cast<uint8_t>(255 - i));
  rom.put(0x8300, tiles);
  const Room r = decode(rom, 5, 255);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.large, 1);
  EXPECT_EQ(r.layout, tiles);
  EXPECT_EQ(decode(rom, 5, 255, 0x8300 + kestrin_room_layout_size - 1).result, -1);
}

TEST(RoomLayout, BadGroupsAreRefused) {
  RoomRom rom;
  rom.group(0, 2, 0, 0x1000, 0, 0x2000);
  EXPECT_EQ(decode(rom, 0, 0).result, -2);  // kind 2
  rom.group(1, 1, 3, 0xFFFF, 0, 0x2000);    // pointer table past the image
  EXPECT_EQ(decode(rom, 1, 0).result, -1);
  EXPECT_EQ(decode(rom, 1, 0, 0x100 + 8).result, -1);  // the group entry itself cut off
  rom.tables.entries[0] = {};
  EXPECT_EQ(decode(rom, 0, 0).result, -2);
  Bytes layout(kestrin_room_layout_size, untouched);
  const kestrin_rom_image image = rom.image();
  EXPECT_EQ(kestrin_decode_room_layout(&image, nullptr, 0, 0, layout.data(), nullptr), -2);
}

// The group entry's last byte is never read: an entry whose byte 7 lies past the image's end still decodes.
TEST(RoomLayout, GroupEntryNeedsOnlyItsFirstSevenBytes) {
  RoomRom rom;
  rom.group(7, 1, 0, 0x0010, 0, 0x0020);  // entry at 0x138 to 0x13F
  Bytes tiles;
  for (uint8_t i = 0; i < 80; ++i) tiles.push_back(static_cast<uint8_t>(0x80 + i));
  rom.put(0x0020, tiles);  // room 0: pointer 0, mode 0 at the data's start
  const Room r = decode(rom, 7, 0, 0x100 + 8 * 7 + 7);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.layout, small_layout(tiles));
  EXPECT_EQ(decode(rom, 7, 0, 0x100 + 8 * 7 + 6).result, -1);  // byte 6 (the data's address) cut off
}

TEST(RoomLayout, LargeIsOptional) {
  RoomRom rom;
  rom.group(0, 1, 0, 0x1000, 0, 0x2000);
  const kestrin_rom_image image = rom.image();
  Bytes layout(kestrin_room_layout_size, untouched);
  EXPECT_EQ(kestrin_decode_room_layout(&image, &rom.tables, 0, 0, layout.data(), nullptr), 0);
  EXPECT_EQ(layout, small_layout(Bytes(80, 0)));
}

}  // namespace
