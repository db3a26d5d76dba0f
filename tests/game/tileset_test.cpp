#include "game/tileset.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A 128 KiB image (banks 0 to 7) with data tables filled by the tests.
struct TilesetRom {
  TilesetRom() : bytes(0x20000, 0) {}

  void put(uint64_t at, const Bytes &data) {
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(at));
  }
  void word(uint64_t at, uint16_t value) { put(at, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); }
  kestrin_rom_image image() const { return {bytes.data(), bytes.size()}; }
  uint64_t size() const { return bytes.size(); }

  Bytes bytes;
  kestrin_data_tables tables{};
};

TEST(DataTables, AbsentEntriesAreRefused) {
  kestrin_data_tables tables{};
  tables.entries[3] = {0, 0x1234};
  tables.entries[4] = {7, 0};
  kestrin_data_table_entry entry{};
  EXPECT_EQ(kestrin_data_table_get(&tables, 3, &entry), 0);
  EXPECT_EQ(entry.address, 0x1234u);
  EXPECT_EQ(kestrin_data_table_get(&tables, 4, &entry), -2);
  EXPECT_EQ(kestrin_data_table_get(&tables, 40, &entry), -2);
  EXPECT_EQ(kestrin_data_table_get(nullptr, 3, &entry), -2);
}

TEST(TilesetRecord, EntrySplitsItsFirstByte) {
  TilesetRom rom;
  rom.tables.entries[1] = {1, 0x5000};
  rom.put(0x5000 + 8 * 0x21, {0x3C, 1, 2, 3, 4, 5, 6, 7});
  const kestrin_rom_image image = rom.image();
  kestrin_tileset tileset{};
  ASSERT_EQ(kestrin_read_tileset(&image, &rom.tables, 0x21, 0, &tileset), 0);
  EXPECT_EQ(tileset.high_nibble, 0x3);
  EXPECT_EQ(tileset.low_nibble, 0xC);
  EXPECT_EQ(Bytes(tileset.bytes_1_4, tileset.bytes_1_4 + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(tileset.bytes_5_6, tileset.bytes_5_6 + 2), (Bytes{5, 6}));
  EXPECT_EQ(tileset.byte_7, 7);
  EXPECT_EQ(tileset.seasonal, 0);

  const kestrin_rom_image cut{rom.bytes.data(), 0x5000 + 8 * 0x21 + 7};
  EXPECT_EQ(kestrin_read_tileset(&cut, &rom.tables, 0x21, 0, &tileset), -1);
  rom.tables.entries[1] = {};
  EXPECT_EQ(kestrin_read_tileset(&image, &rom.tables, 0x21, 0, &tileset), -2);
}

TEST(TilesetRecord, SeasonalEntryPicksSeasonModFour) {
  TilesetRom rom;
  rom.tables.entries[1] = {2, 0x4000};          // offset 0x8000
  rom.put(0x8000 + 8 * 5, {0xFF, 0x00, 0x60});  // seasons at bank 2:0x6000
  for (uint8_t season = 0; season < 4; ++season)
    rom.put(0xA000 + 8 * season, {static_cast<uint8_t>(0x10 * season + 1), season, 0, 0, 0, 0, 0, 0x70});
  const kestrin_rom_image image = rom.image();
  struct Case {
    uint32_t season;
    uint8_t high, byte1;
  };
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{3, 3, 3}, Case{5, 1, 1}, Case{0xFFFFFFFF, 3, 3}}) {
    kestrin_tileset tileset{};
    ASSERT_EQ(kestrin_read_tileset(&image, &rom.tables, 5, c.season, &tileset), 0) << c.season;
    EXPECT_EQ(tileset.high_nibble, c.high) << c.season;
    EXPECT_EQ(tileset.low_nibble, 1) << c.season;
    EXPECT_EQ(tileset.bytes_1_4[0], c.byte1) << c.season;
    EXPECT_EQ(tileset.byte_7, 0x70) << c.season;
    EXPECT_EQ(tileset.seasonal, 1) << c.season;
  }
}

TEST(LzDictionary, ShortAndLongReferences) {
  TilesetRom rom;
  for (size_t i = 0; i < 0x1000; ++i) rom.bytes[0x10000 + i] = static_cast<uint8_t>(i ^ (i >> 8));
  auto dict = [&](size_t i) { return rom.bytes[0x10000 + i]; };
  // Short form: literal 0x11, reference of 4 at 0x345, literal 0x22, reference of 18 at 0xFFF cut at 10.
  rom.put(0x100, {0x0A, 0x11, 0x45, 0x13, 0x22, 0xFF, 0xFF});
  Bytes expected = {0x11, dict(0x345), dict(0x346), dict(0x347), dict(0x348), 0x22};
  for (size_t i = 0; i < 4; ++i) expected.push_back(dict(0xFFF + i));
  const kestrin_rom_image image = rom.image();
  Bytes out(10, 0);
  EXPECT_EQ(kestrin_lz_dictionary(&image, 0x100, 0x10000, 0, out.data(), out.size()), 0);
  EXPECT_EQ(out, expected);

  // Long form: length 0 copies nothing, then 300 bytes at 0x0102, then a literal.
  rom.put(0x200, {0x03, 0x00, 0x34, 0x12, 0xFF, 0x02, 0x01, 0x5A});
  Bytes long_expected;
  for (size_t i = 0; i < 255; ++i) long_expected.push_back(dict(0x102 + i));
  long_expected.push_back(0x5A);
  Bytes long_out(256, 0);
  EXPECT_EQ(kestrin_lz_dictionary(&image, 0x200, 0x10000, 1, long_out.data(), long_out.size()), 0);
  EXPECT_EQ(long_out, long_expected);

  // A reference reaching past the image, and compressed data cut short.
  rom.put(0x300, {0x01, 0xFF, 0xFF});
  EXPECT_EQ(kestrin_lz_dictionary(&image, 0x300, rom.size() - 0x100, 0, out.data(), out.size()), -1);
  const kestrin_rom_image cut{rom.bytes.data(), 0x106};
  EXPECT_EQ(kestrin_lz_dictionary(&cut, 0x100, 0, 0, out.data(), out.size()), -1);
}

// Compressed data are read through a 16 KiB bank window: a stream needing more source bytes than that (here
// long-form references of length 0, which copy nothing) is refused.
TEST(LzDictionary, StreamLongerThanABankIsRefused) {
  TilesetRom rom;
  const Bytes nothing = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const kestrin_rom_image image = rom.image();
  for (const auto &[groups, result] : {std::pair{655u, 0}, std::pair{656u, -2}}) {
    Bytes stream;
    for (unsigned g = 0; g < groups; ++g) stream.insert(stream.end(), nothing.begin(), nothing.end());
    stream.insert(stream.end(), {0x00, 0x42});  // one literal: 25 x 655 + 2 = 16377 bytes in all
    rom.put(0x100, stream);
    uint8_t out = 0;
    EXPECT_EQ(kestrin_lz_dictionary(&image, 0x100, 0x10000, 1, &out, 1), result) << groups;
    EXPECT_EQ(out, result == 0 ? 0x42 : 0) << groups;
  }
}

// Tileset 3's layout chain (entry 2 at bank 2:0x4000) holds a metatile map compressed with dictionary 0
// (short form) and a collision table with dictionary 1 (long form). Metatile records: entry 4 at
// bank 4:0x4000, tile index table at bank 4:0x5000 and attribute table at bank 4:0x6000 (words at 0x4800
// and 0x4802, entries 5 and 6).
struct LayoutRom : TilesetRom {
  static constexpr uint64_t chain = 0x8100;
  LayoutRom() {
    tables.entries[2] = {2, 0x4000};
    tables.entries[3] = {0, 0x4200};
    tables.entries[4] = {4, 0x4000};
    tables.entries[5] = {0, 0x4800};
    tables.entries[6] = {0, 0x4802};
    word(0x8000 + 2 * 3, 0x4100);
    word(0x8200, 0x4300);
    word(0x8202, 0x4310);
    put(0x8300, {0x03, 0x40, 0x00});                         // dictionary 0: bank 3:0x4000, short form
    put(0x8310, {0x83, 0x50, 0x00});                         // dictionary 1: bank 3:0x5000, long form
    put(chain, {0, 3, 0x60, 0x00, 0xDC, 0x0F, 0x82, 0x00});  // 512 bytes to 0xDC0F; more follow
    put(chain + 8, {1, 3, 0x70, 0x00, 0xDB, 0x00, 0x01, 0x00});

    // The map: metatile 5 first, 258 last, 0 between. Stored in dictionary 0 and fetched by references of
    // 18 after a literal first byte.
    Bytes map(512, 0);
    map[0] = 5;
    map[510] = 0x02;
    map[511] = 0x01;
    put(0xC000, map);
    Bytes compressed;
    size_t out = 1, offset = 1;
    compressed = {0xFE, 5};
    int bit = 1;
    while (out < 512) {
      if (bit == 8) {
        compressed.push_back(0xFF);
        bit = 0;
      }
      compressed.insert(compressed.end(), {static_cast<uint8_t>(offset), static_cast<uint8_t>(0xF0 | (offset >> 8))});
      offset += 18;
      out += 18;
      ++bit;
    }
    put(0xE000, compressed);

    // Metatile records (o, k, l): 0 -> (0, 0x00, 0), 5 -> (2, 0x13, 0x04), 258 -> (63, 0x20, 0xFF).
    put(0x10000 + 3 * 5, {2, 0x13, 0x04});
    put(0x10000 + 3 * 258, {63, 0x20, 0xFF});
    word(0x10800, 0x5000);
    word(0x10802, 0x6000);
    put(0x11000, {0x01, 0x02, 0x03, 0x04});               // indices of metatile 0
    put(0x11000 + 1024 + 8, {0xA1, 0xA2, 0xA3, 0xA4});    // 0x5000 + 1 x 1024 + 4 x 2
    put(0x11000 + 2048 + 252, {0xC1, 0xC2, 0xC3, 0xC4});  // 0x5000 + 2 x 1024 + 4 x 63
    put(0x12000, {0x05, 0x06, 0x07, 0x08});               // attributes of metatile 0
    put(0x12000 + 0x304 * 4, {0xB1, 0xB2, 0xB3, 0xB4});   // ((0x3 << 8) | 0x04) x 4
    put(0x12000 + 0xFF * 4, {0xD1, 0xD2, 0xD3, 0xD4});

    // Collisions: 200 bytes of dictionary 1 from 0, a literal, a reference of length 0, then 255 bytes
    // from 201 of which 55 are taken.
    for (size_t i = 0; i < 256; ++i) bytes[0xD000 + i] = static_cast<uint8_t>(i ^ 0x5A);
    put(0xF000, {0x0D, 200, 0x00, 0x00, 0x77, 0, 0x10, 0x00, 255, 201, 0x00});
  }

  Bytes expected_collisions() const {
    Bytes c;
    for (size_t i = 0; i < 256; ++i) c.push_back(static_cast<uint8_t>(i ^ 0x5A));
    c[200] = 0x77;
    return c;
  }
};

struct LayoutResult {
  int result;
  Bytes metatiles;
  Bytes collisions;
  int metatiles_found;
  int collisions_found;
};

LayoutResult decode_layout(const TilesetRom &rom, bool want_metatiles = true, bool want_collisions = true) {
  LayoutResult r{0, Bytes(kestrin_tileset_metatiles_size, 0xEE), Bytes(kestrin_tileset_collisions_size, 0xEE), -1, -1};
  const kestrin_rom_image image = rom.image();
  r.result = kestrin_decode_tileset_layout(&image, &rom.tables, 3, want_metatiles ? r.metatiles.data() : nullptr,
                                           want_collisions ? r.collisions.data() : nullptr, &r.metatiles_found,
                                           &r.collisions_found);
  return r;
}

TEST(TilesetLayout, ChainGivesMetatilesAndCollisions) {
  const LayoutRom rom;
  const LayoutResult r = decode_layout(rom);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.metatiles_found, 1);
  EXPECT_EQ(r.collisions_found, 1);
  const Bytes first = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4};
  EXPECT_EQ(Bytes(r.metatiles.begin(), r.metatiles.begin() + 8), first);
  for (size_t m = 1; m < 255; ++m)
    EXPECT_EQ(Bytes(r.metatiles.begin() + 8 * m, r.metatiles.begin() + 8 * m + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}))
        << m;
  EXPECT_EQ(Bytes(r.metatiles.end() - 8, r.metatiles.end()), (Bytes{0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2, 0xD3, 0xD4}));
  EXPECT_EQ(r.collisions, rom.expected_collisions());
}

TEST(TilesetLayout, OutputsAreEachOptional) {
  const LayoutRom rom;
  const LayoutResult collisions_only = decode_layout(rom, false, true);
  EXPECT_EQ(collisions_only.result, 0);
  EXPECT_EQ(collisions_only.metatiles_found, 1);
  EXPECT_EQ(collisions_only.collisions, rom.expected_collisions());
  const LayoutResult metatiles_only = decode_layout(rom, true, false);
  EXPECT_EQ(metatiles_only.result, 0);
  EXPECT_EQ(metatiles_only.collisions_found, 1);
  EXPECT_EQ(metatiles_only.collisions, Bytes(256, 0xEE));

  // Without metatiles asked, the metatile tables need not exist.
  LayoutRom no_records;
  no_records.tables.entries[4] = {};
  EXPECT_EQ(decode_layout(no_records, false, true).result, 0);
  EXPECT_EQ(decode_layout(no_records, true, true).result, -2);
  const kestrin_rom_image image = rom.image();
  EXPECT_EQ(kestrin_decode_tileset_layout(&image, &rom.tables, 3, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(TilesetLayout, ChainWithoutCollisionRecordLeavesItNotFound) {
  LayoutRom rom;
  rom.bytes[LayoutRom::chain + 6] = 0x02;  // the metatile record is the last
  const LayoutResult r = decode_layout(rom);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.metatiles_found, 1);
  EXPECT_EQ(r.collisions_found, 0);
  EXPECT_EQ(r.collisions, Bytes(256, 0xEE));
}

TEST(TilesetLayout, ChainContinuesWhileRecordsSayMoreFollow) {
  LayoutRom rom;
  rom.bytes[LayoutRom::chain + 14] = 0x81;  // the collision record is not the last: a second one follows
  rom.put(LayoutRom::chain + 16, {0, 3, 0x71, 0x00, 0xDB, 0x05, 0x01, 0x00});
  rom.put(0xF100, {0x00, 1, 2, 3, 4, 5, 6, 7, 8});  // eight literals, then zero flags and zero literals
  Bytes expected(256, 0);
  for (uint8_t i = 0; i < 8; ++i) expected[i] = static_cast<uint8_t>(i + 1);
  LayoutResult r = decode_layout(rom);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.collisions, expected);

  rom.bytes[LayoutRom::chain + 22] = 0x81;  // ... and after it an all-zero record
  r = decode_layout(rom);
  EXPECT_EQ(r.result, -2);
  EXPECT_EQ(r.collisions_found, 0);
}

// A chain's records lie in one bank window: 2048 of them at most (16 KiB of 8-byte records).
TEST(TilesetLayout, ChainOfMoreThan2048RecordsIsRefused) {
  for (const auto &[records, result] : {std::pair{2048u, 0}, std::pair{2049u, -2}}) {
    LayoutRom rom;
    rom.word(0x8000 + 2 * 3, 0xF000);  // the chain at bank 2:0xF000 (offset 0x13000)
    for (uint64_t r = 0; r < records; ++r)
      rom.put(0x13000 + 8 * r, {1, 3, 0x70, 0x00, 0xDB, 0x00, static_cast<uint8_t>(r + 1 < records ? 0x81 : 0x01), 0});
    const LayoutResult found = decode_layout(rom, false, false);
    EXPECT_EQ(found.result, result) << records;
    EXPECT_EQ(found.collisions_found, result == 0 ? 1 : 0) << records;
  }
}

TEST(TilesetLayout, BadRecordsAreRefused) {
  struct Case {
    const char *what;
    uint64_t at;
    Bytes values;
    int result;
  };
  const Case cases[] = {
      {"collision record of size 255", LayoutRom::chain + 14, {0x00, 0xFF}, -2},
      {"collision record of size 257", LayoutRom::chain + 14, {0x01, 0x01}, -2},
      {"metatile record of size 511", LayoutRom::chain + 6, {0x81, 0xFF}, -2},
      {"another destination", LayoutRom::chain + 12, {0xDA}, -2},
      {"dictionary in a bank past the image", 0x8310, {0xBF}, -1},
      {"compressed data past the image", LayoutRom::chain + 9, {0x7F}, -1},
  };
  for (const Case &c : cases) {
    LayoutRom rom;
    rom.put(c.at, c.values);
    const LayoutResult r = decode_layout(rom);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.metatiles_found, 0) << c.what;
    EXPECT_EQ(r.metatiles, Bytes(kestrin_tileset_metatiles_size, 0xEE)) << c.what;
    EXPECT_EQ(r.collisions, Bytes(256, 0xEE)) << c.what;
  }
  for (const uint32_t entry : {2u, 3u}) {
    LayoutRom rom;
    rom.tables.entries[entry] = {};
    EXPECT_EQ(decode_layout(rom).result, -2) << entry;
  }
}

// Entry 32 at bank 5:0x4000 (offset 0x14000): tileset 3 plain, tileset 4 seasonal with its list at
// bank 5:0x6000 (offset 0x16000) of entries for seasons 0 to 4 in bank 7.
struct ExpandedRom : TilesetRom {
  ExpandedRom() {
    tables.entries[32] = {5, 0x4000};
    put(0x14000 + 3 * 3, {0x50, 0x00, 0x06});  // block at bank 6:0x5000, table at 0x19800
    put(0x14000 + 3 * 4, {0xFF, 0x00, 0x60});
    const uint8_t blocks[] = {0x50, 0x58, 0x60, 0x68, 0x50};  // season 4 reuses season 0's block
    for (size_t s = 0; s < 5; ++s) put(0x16000 + 3 * s, {blocks[s], 0x00, 0x07});
    for (size_t i = 0; i < 256; ++i) {
      bytes[0x19800 + i] = static_cast<uint8_t>(i);
      for (const uint64_t table : {0x1D800, 0x1E000, 0x1E800, 0x1F000}) bytes[table + i] = static_cast<uint8_t>(~i);
    }
  }
};

struct Collisions {
  int result;
  Bytes table;
  int varies;
};

Collisions expanded(const TilesetRom &rom, uint32_t tileset, uint32_t season, bool want_varies = true) {
  Collisions c{0, Bytes(256, 0xEE), -1};
  const kestrin_rom_image image = rom.image();
  c.result = kestrin_expanded_tileset_collisions(&image, &rom.tables, tileset, season, c.table.data(),
                                                 want_varies ? &c.varies : nullptr);
  return c;
}

Bytes ramp(bool inverted) {
  Bytes b;
  for (size_t i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(inverted ? ~i : i));
  return b;
}

TEST(ExpandedCollisions, PlainTilesetReadsItsBlock) {
  const ExpandedRom rom;
  for (const uint32_t tileset : {3u, 0x83u}) {
    const Collisions c = expanded(rom, tileset, 2);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.table, ramp(false));
    EXPECT_EQ(c.varies, 0);
  }
}

TEST(ExpandedCollisions, SeasonalTilesetVariesWhenATableDiffers) {
  ExpandedRom rom;
  Collisions c = expanded(rom, 4, 1);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.table, ramp(true));
  EXPECT_EQ(c.varies, 0);

  rom.bytes[0x1F000 + 17] ^= 1;  // season 3's table differs
  c = expanded(rom, 4, 1);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.varies, 1);
  c = expanded(rom, 4, 3);
  EXPECT_EQ(c.varies, 1);
  EXPECT_EQ(c.table[17], static_cast<uint8_t>(~17 ^ 1));

  // A season above 3 reads its own entry of the list and always varies.
  c = expanded(rom, 4, 4);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.table, ramp(true));
  EXPECT_EQ(c.varies, 1);
  c = expanded(rom, 4, 4, false);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.varies, -1);
}

TEST(ExpandedCollisions, AddressesOutsideTheBankWindowAreRefused) {
  // Tileset 9's entry; a list at bank 5:address has its entries at offset 0x10000 + address.
  struct Case {
    const char *what;
    Bytes entry;
    uint32_t season;
    uint64_t list_entry;  // where four valid seasonal entries are put, 0 for none
    int result;
  };
  const Case cases[] = {
      {"block at 0x7700", {0x77, 0x00, 0x06}, 0, 0, 0},
      {"block at 0x7701", {0x77, 0x01, 0x06}, 0, 0, -2},
      {"block at 0x3FFF", {0x3F, 0xFF, 0x06}, 0, 0, -2},
      {"block past the image", {0x50, 0x00, 0x08}, 0, 0, -1},
      {"list below the window", {0xFF, 0xFF, 0x3F}, 0, 0x13FFF, -2},
      {"list's first four entries end at 0x8000", {0xFF, 0xF4, 0x7F}, 0, 0x17FF4, 0},
      {"list's first four entries past 0x8000", {0xFF, 0xF5, 0x7F}, 0, 0x17FF5, -2},
      {"season's entry ends at 0x8000", {0xFF, 0x02, 0x60}, 0xAA9, 0x17FFD, 0},
      {"season's entry past 0x8000", {0xFF, 0x02, 0x60}, 0xAAA, 0, -2},
      {"season far above", {0xFF, 0x00, 0x60}, 0xFFFFFFFF, 0, -2},
  };
  for (const Case &c : cases) {
    ExpandedRom rom;
    rom.put(0x14000 + 3 * 9, c.entry);
    if (c.list_entry != 0)
      rom.put(c.list_entry, {0x50, 0x00, 0x06, 0x50, 0x00, 0x06, 0x50, 0x00, 0x06, 0x50, 0x00, 0x06});
    EXPECT_EQ(expanded(rom, 9, c.season).result, c.result) << c.what;
  }
  ExpandedRom rom;
  rom.tables.entries[32] = {};
  EXPECT_EQ(expanded(rom, 3, 0).result, -2);
}

}  // namespace
