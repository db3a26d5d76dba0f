#include "game/tileset.h"

#include <array>
#include <cstring>

namespace {

// Data-table entries read here.
constexpr uint32_t kTilesetTable = 1;
constexpr uint32_t kTilesetLayouts = 2;
constexpr uint32_t kLayoutDictionaries = 3;  // address only, in entry 2's bank
constexpr uint32_t kMetatileRecords = 4;
constexpr uint32_t kMetatileIndices = 5;     // address only, in entry 4's bank
constexpr uint32_t kMetatileAttributes = 6;  // address only, in entry 4's bank
constexpr uint32_t kExpandedCollisions = 32;

// Where the game unpacks a layout record (address with its low 4 bits cleared).
constexpr uint16_t kMetatileMapDestination = 0xDC00;
constexpr uint16_t kCollisionDestination = 0xDB00;
constexpr size_t kMetatileMapSize = 512;

// An expanded tileset's collision table lies 2048 bytes into its block, and must end inside the bank's
// window (below 0x8000): the block address is 0x4000 to 0x7700.
constexpr uint64_t kBlockCollisionOffset = 2048;
constexpr uint64_t kBankWindowStart = 0x4000;
constexpr uint64_t kBankWindowEnd = 0x8000;
constexpr uint64_t kLastBlockAddress = 0x7700;

// The game reads compressed data and layout chains through one 16 KiB bank window: a stream that needs more
// source bytes, or a chain of more 8-byte records, is no game's and is refused before it can stall a reader.
constexpr uint64_t kMaxCompressedBytes = 0x4000;
constexpr size_t kMaxChainRecords = 0x4000 / 8;

uint64_t entry_offset(const kestrin_data_table_entry &entry) { return kestrin_rom_location(entry.bank, entry.address); }

// Reads a little-endian 16-bit address word and turns it into an image offset in the given bank.
int read_address_in_bank(const kestrin_rom_image *image, uint64_t offset, uint32_t bank, uint64_t *location) {
  uint16_t address = 0;
  if (kestrin_rom_read16le(image, offset, &address) != 0) return -1;
  *location = kestrin_rom_location(bank, address);
  return 0;
}

// A layout record's dictionary: the record number picks a word in the dictionary table (entry 3's address in
// entry 2's bank), which addresses a 3-byte record: bank in bits 0-5 and the long form in bit 7, then the
// dictionary's address high byte first.
int find_dictionary(const kestrin_rom_image *image, const kestrin_data_table_entry &layouts,
                    const kestrin_data_table_entry &dictionaries, uint8_t number, uint64_t *dictionary,
                    int *long_form) {
  uint64_t record = 0;
  const uint64_t word = kestrin_rom_location(layouts.bank, uint64_t{dictionaries.address} + 2u * number);
  if (read_address_in_bank(image, word, layouts.bank, &record) != 0) return -1;
  uint8_t bytes[3];
  if (kestrin_rom_read_bytes(image, record, bytes, sizeof bytes) != 0) return -1;
  *long_form = (bytes[0] & 0x80) != 0 ? 1 : 0;
  *dictionary = kestrin_rom_location(bytes[0] & 0x3Fu, static_cast<uint64_t>((bytes[1] << 8) | bytes[2]));
  return 0;
}

// Expands the metatile map (256 little-endian metatile numbers) into 8 bytes per metatile: the 4 tile
// indices then the 4 attributes of its 3-byte record (o, k, l).
int expand_metatiles(const kestrin_rom_image *image, const kestrin_data_tables *tables, const uint8_t *map,
                     uint8_t *metatiles) {
  kestrin_data_table_entry records{}, indices{}, attributes{};
  if (kestrin_data_table_get(tables, kMetatileRecords, &records) != 0 ||
      kestrin_data_table_get(tables, kMetatileIndices, &indices) != 0 ||
      kestrin_data_table_get(tables, kMetatileAttributes, &attributes) != 0)
    return -2;
  uint16_t index_table = 0, attribute_table = 0;
  if (kestrin_rom_read16le(image, kestrin_rom_location(records.bank, indices.address), &index_table) != 0 ||
      kestrin_rom_read16le(image, kestrin_rom_location(records.bank, attributes.address), &attribute_table) != 0)
    return -1;
  for (size_t i = 0; i < kestrin_tileset_metatiles_size / 8; ++i) {
    const unsigned number = map[2 * i] | (map[2 * i + 1] << 8);
    uint8_t record[3];
    if (kestrin_rom_read_bytes(image, entry_offset(records) + 3u * number, record, sizeof record) != 0) return -1;
    const uint64_t index_address = uint64_t{index_table} + (record[1] >> 4) * 1024u + 4u * record[0];
    const uint64_t attribute_address = uint64_t{attribute_table} + (((record[1] & 0x0Fu) << 8) | record[2]) * 4u;
    if (kestrin_rom_read_bytes(image, kestrin_rom_location(records.bank, index_address), metatiles + 8 * i, 4) != 0 ||
        kestrin_rom_read_bytes(image, kestrin_rom_location(records.bank, attribute_address), metatiles + 8 * i + 4,
                               4) != 0)
      return -1;
  }
  return 0;
}

// The collision table of one 3-byte expanded-tileset entry (block address high byte first, then bank).
int entry_collisions(const kestrin_rom_image *image, const uint8_t *entry, uint8_t *collisions) {
  const uint64_t address = static_cast<uint64_t>((entry[0] << 8) | entry[1]);
  if (address < kBankWindowStart || address > kLastBlockAddress) return -2;
  const uint64_t table = kestrin_rom_location(entry[2], address) + kBlockCollisionOffset;
  return kestrin_rom_read_bytes(image, table, collisions, kestrin_tileset_collisions_size);
}

}  // namespace

int kestrin_data_table_get(const kestrin_data_tables *tables, uint32_t index, kestrin_data_table_entry *entry) {
  if (tables == nullptr || index >= static_cast<uint32_t>(kestrin_data_table_count)) return -2;
  if (tables->entries[index].address == 0) return -2;
  *entry = tables->entries[index];
  return 0;
}

int kestrin_lz_dictionary(const kestrin_rom_image *image, uint64_t source, uint64_t dictionary, int long_form,
                          uint8_t *output, size_t count) {
  const uint64_t start = source;
  const auto next = [&](uint8_t *byte) {
    if (source - start >= kMaxCompressedBytes) return -2;
    return kestrin_rom_next8(image, &source, byte);
  };
  size_t out = 0;
  while (out < count) {
    uint8_t flags = 0;
    if (const int result = next(&flags); result != 0) return result;
    for (unsigned bit = 0; bit < 8 && out < count; ++bit) {
      if ((flags & (1u << bit)) == 0) {
        if (const int result = next(&output[out]); result != 0) return result;
        ++out;
        continue;
      }
      uint8_t a = 0, b = 0;
      if (const int result = next(&a); result != 0) return result;
      if (const int result = next(&b); result != 0) return result;
      uint64_t offset = 0;
      size_t length = 0;
      if (long_form != 0) {
        uint8_t c = 0;
        if (const int result = next(&c); result != 0) return result;
        length = a;
        offset = static_cast<uint64_t>(b | (c << 8));
      } else {
        length = (b >> 4) + 3u;
        offset = static_cast<uint64_t>(((b & 0x0F) << 8) | a);
      }
      for (size_t i = 0; i < length && out < count; ++i, ++out)
        if (kestrin_rom_read8(image, dictionary + offset + i, &output[out]) != 0) return -1;
    }
  }
  return 0;
}

int kestrin_read_tileset(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t tileset,
                         uint32_t season, kestrin_tileset *out) {
  kestrin_data_table_entry table{};
  if (kestrin_data_table_get(tables, kTilesetTable, &table) != 0) return -2;
  uint8_t bytes[8];
  if (kestrin_rom_read_bytes(image, entry_offset(table) + 8u * uint64_t{tileset}, bytes, sizeof bytes) != 0) return -1;
  const bool seasonal = bytes[0] == 0xFF;
  if (seasonal) {
    // A seasonal tileset: four entries, one per season, at the address in bytes 1 and 2.
    const uint64_t seasons = kestrin_rom_location(table.bank, static_cast<uint64_t>(bytes[1] | (bytes[2] << 8)));
    if (kestrin_rom_read_bytes(image, seasons + 8u * (season & 3u), bytes, sizeof bytes) != 0) return -1;
  }
  out->high_nibble = static_cast<uint8_t>(bytes[0] >> 4);
  out->low_nibble = static_cast<uint8_t>(bytes[0] & 0x0F);
  std::memcpy(out->bytes_1_4, bytes + 1, 4);
  std::memcpy(out->bytes_5_6, bytes + 5, 2);
  out->byte_7 = bytes[7];
  out->seasonal = seasonal ? 1 : 0;
  return 0;
}

int kestrin_decode_tileset_layout(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t tileset,
                                  uint8_t *metatiles, uint8_t *collisions, int *metatiles_found,
                                  int *collisions_found) {
  if (metatiles_found != nullptr) *metatiles_found = 0;
  if (collisions_found != nullptr) *collisions_found = 0;
  kestrin_data_table_entry layouts{}, dictionaries{};
  if (kestrin_data_table_get(tables, kTilesetLayouts, &layouts) != 0 ||
      kestrin_data_table_get(tables, kLayoutDictionaries, &dictionaries) != 0)
    return -2;
  uint64_t record = 0;
  if (read_address_in_bank(image, entry_offset(layouts) + 2u * uint64_t{tileset}, layouts.bank, &record) != 0)
    return -1;

  std::array<uint8_t, kestrin_tileset_metatiles_size> expanded{};
  std::array<uint8_t, kestrin_tileset_collisions_size> table{};
  bool found_metatiles = false, found_collisions = false;
  for (size_t records = 0;; ++records, record += 8) {
    if (records == kMaxChainRecords) return -2;
    // Record: dictionary number, bank, address (high first), destination (high first), size (high first,
    // low 15 bits; bit 15 set: another record follows).
    uint8_t bytes[8];
    if (kestrin_rom_read_bytes(image, record, bytes, sizeof bytes) != 0) return -1;
    uint64_t dictionary = 0;
    int long_form = 0;
    if (const int result = find_dictionary(image, layouts, dictionaries, bytes[0], &dictionary, &long_form);
        result != 0)
      return result;
    const uint64_t data = kestrin_rom_location(bytes[1], static_cast<uint64_t>((bytes[2] << 8) | bytes[3]));
    const unsigned destination = ((bytes[4] << 8) | bytes[5]) & 0xFFF0u;
    const size_t size = ((bytes[6] & 0x7Fu) << 8) | bytes[7];
    if (destination == kMetatileMapDestination) {
      if (size != kMetatileMapSize) return -2;
      uint8_t map[kMetatileMapSize];
      if (const int result = kestrin_lz_dictionary(image, data, dictionary, long_form, map, sizeof map); result != 0)
        return result;
      if (metatiles != nullptr) {
        if (const int result = expand_metatiles(image, tables, map, expanded.data()); result != 0) return result;
      }
      found_metatiles = true;
    } else if (destination == kCollisionDestination) {
      if (size != kestrin_tileset_collisions_size) return -2;
      if (collisions != nullptr) {
        const int result = kestrin_lz_dictionary(image, data, dictionary, long_form, table.data(), table.size());
        if (result != 0) return result;
      }
      found_collisions = true;
    } else {
      return -2;
    }
    if ((bytes[6] & 0x80) == 0) break;
  }
  if (metatiles != nullptr && found_metatiles) std::memcpy(metatiles, expanded.data(), expanded.size());
  if (collisions != nullptr && found_collisions) std::memcpy(collisions, table.data(), table.size());
  if (metatiles_found != nullptr) *metatiles_found = found_metatiles ? 1 : 0;
  if (collisions_found != nullptr) *collisions_found = found_collisions ? 1 : 0;
  return 0;
}

int kestrin_expanded_tileset_collisions(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                                        uint32_t tileset, uint32_t season, uint8_t *collisions, int *varies) {
  if (varies != nullptr) *varies = 0;
  kestrin_data_table_entry expanded{};
  if (kestrin_data_table_get(tables, kExpandedCollisions, &expanded) != 0) return -2;
  uint8_t entry[3];
  if (kestrin_rom_read_bytes(image, entry_offset(expanded) + 3u * (tileset & 0x7Fu), entry, sizeof entry) != 0)
    return -1;
  std::array<uint8_t, kestrin_tileset_collisions_size> chosen{};
  if (entry[0] != 0xFF) {
    if (const int result = entry_collisions(image, entry, chosen.data()); result != 0) return result;
    std::memcpy(collisions, chosen.data(), chosen.size());
    return 0;
  }
  // A seasonal tileset: a list of 3-byte entries in entry 32's bank; the chosen one and the first four must
  // lie inside the bank's window.
  const uint64_t list = static_cast<uint64_t>(entry[1] | (entry[2] << 8));
  const uint64_t chosen_address = list + 3u * uint64_t{season};
  if (list < kBankWindowStart || chosen_address + 3 > kBankWindowEnd || list + 12 > kBankWindowEnd) return -2;
  const auto seasonal = [&](uint64_t address, uint8_t *table) {
    uint8_t bytes[3];
    if (kestrin_rom_read_bytes(image, kestrin_rom_location(expanded.bank, address), bytes, sizeof bytes) != 0)
      return -1;
    return entry_collisions(image, bytes, table);
  };
  if (const int result = seasonal(chosen_address, chosen.data()); result != 0) return result;
  int differs = 0;
  if (varies != nullptr && season > 3) {
    differs = 1;
  } else if (varies != nullptr) {
    std::array<uint8_t, kestrin_tileset_collisions_size> other{};
    for (uint64_t s = 0; s < 4 && differs == 0; ++s) {
      if (const int result = seasonal(list + 3 * s, other.data()); result != 0) return result;
      differs = other != chosen ? 1 : 0;
    }
  }
  std::memcpy(collisions, chosen.data(), chosen.size());
  if (varies != nullptr) *varies = differs;
  return 0;
}
