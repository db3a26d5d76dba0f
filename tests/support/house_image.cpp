/*
 * Builds a synthetic game image by laying tables over a test ROM's bytes at the places the
 * program's own data tables name. The constructor writes layout groups, tilesets, per-room arrays,
 * object lists and warps in that order, and the setters then change single entries. Offsets of
 * rooms are found by reading the pointer words back from the image, so setters follow whatever the
 * image says at that moment and the pointer words have to be written before the rooms. New layouts
 * are appended behind each group's data, with data_end_ keeping the next free offset.
 */
#include "support/house_image.h"

#include <algorithm>
#include <cstring>

#include "guest/profile.h"

namespace kestrin::test {

namespace {

constexpr uint32_t table_layout_groups = 0;
constexpr uint32_t table_tilesets = 1;
constexpr uint32_t table_room_tilesets = 9;

// Small-room layout group g: its pointer table at 08:4000 + 0x200 x g, its data at bank 0x09 + g, 0x4000 (all below
// the objects' banks, so that an image cut after them still holds every layout).
constexpr uint32_t pointer_bank = 0x08;
constexpr uint32_t data_bank_base = 0x09;
// Five arrays of 0x100 bytes fill 0x5400 to 0x58FF, the five model arrays 0x5900 to 0x5DFF, and
// the seasonal entries follow at 0x5E00. Growing one of them moves the others.
constexpr uint16_t per_room_arrays = 0x5400;  // room tilesets; model-room bytes at +0x500
constexpr uint16_t model_arrays = 0x5900;
constexpr uint16_t seasonal_entries = 0x5E00;
constexpr uint8_t town_tileset = 0x00;
constexpr uint8_t other_layout_group = 1;

uint64_t location(const kestrin_data_table_entry &entry) { return kestrin_rom_location(entry.bank, entry.address); }

// The array of per-room bytes of a map group: groups 4-7 share the fifth.
uint16_t array_of(uint16_t base, uint32_t group) { return static_cast<uint16_t>(base + 0x100 * std::min(group, 4u)); }

// Where the two games differ. The object arrays take 8 x 0x200 bytes, so in Seasons they run from
// 0x5C00 to 0x6BFF and the empty list follows directly at 0x6C00 in the same bank.
struct game_places {
  uint32_t small_groups;  // small-room layout groups 0..n-1; two large-room groups follow
  uint32_t tilesets;
  uint16_t object_arrays;  // in the room objects' table's bank
  uint16_t empty_list;     // in the objects' bank
};

game_places places(Game game) {
  return game == Game::ages ? game_places{4, 103, 0x4400, 0x4000} : game_places{5, 215, 0x5C00, 0x6C00};
}

}  // namespace

// Since 5 and 0x60 have no common factor, the 80 tiles all differ and lie in 0x20 to 0x7F. The
// group shifts the start: group 0 begins with 0x20, group 1 with 0x23.
room_tiles HouseImage::default_layout(uint32_t layout_group) {
  room_tiles tiles{};
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(0x20 + (i * 5 + layout_group * 3) % 0x60);
  return tiles;
}

// Each block becomes its flag bits (low byte first), the fill byte if a flag is set, then the
// tiles that are not the fill, in order. The tiles 5 5 7 5 9 5 5 5 in a block of 8 give EB 05 07
// 09. The 80 tiles divide evenly into 10 blocks of 8 or 5 of 16.
std::vector<uint8_t> encode_room_blocks(const room_tiles &tiles, uint32_t encoding) {
  const size_t block = encoding == 1 ? 8 : 16;
  std::vector<uint8_t> out;
  for (size_t start = 0; start < tiles.size(); start += block) {
    const auto first = tiles.begin() + static_cast<long>(start);
    uint8_t fill = *first;
    long most = 0;
    for (auto t = first; t != first + static_cast<long>(block); ++t) {
      const long count = std::count(first, first + static_cast<long>(block), *t);
      // The strict comparison keeps the earliest tile when several are equally common.
      if (count > most) most = count, fill = *t;
    }
    unsigned flags = 0;
    // A block without a repeated tile keeps its flags at 0, so it has no fill byte and all its
    // tiles follow as they are.
    for (size_t i = 0; most >= 2 && i < block; ++i) flags |= (first[static_cast<long>(i)] == fill ? 1u : 0u) << i;
    out.push_back(static_cast<uint8_t>(flags));
    if (block == 16) out.push_back(static_cast<uint8_t>(flags >> 8));
    if (flags != 0) out.push_back(fill);
    for (size_t i = 0; i < block; ++i)
      if ((flags & (1u << i)) == 0) out.push_back(first[static_cast<long>(i)]);
  }
  return out;
}

// Overwrites in place and never grows the image, so the whole range must lie inside it.
void HouseImage::put(uint64_t at, std::span<const uint8_t> data) {
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(at));
}

void HouseImage::word(uint64_t at, uint16_t value) {
  const uint8_t pair[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  put(at, pair);
}

uint64_t HouseImage::table_at(uint32_t index) const { return location(tables.entries[index]); }

HouseImage::HouseImage(Game game_)
    : game(game_), tables(game_ == Game::ages ? kestrin_tables_ages : kestrin_tables_seasons) {
  TestRom rom(game);
  (void)rom.finish();
  bytes = std::move(rom.image);
  const game_places p = places(game);

  // Layout groups: small-room groups with their pointer tables and one raw layout each, then two large ones.
  for (uint32_t g = 0; g < p.small_groups + 2; ++g) {
    const uint8_t small = g < p.small_groups ? 1 : 0;
    const uint16_t table = static_cast<uint16_t>(0x4000 + 0x200 * g);
    // Addresses are stored low byte first. Group 2 gives 01 08 00 44 0B 00 40 00: small, pointers
    // at 08:4400, data at 0B:4000.
    const uint8_t entry[8] = {small,
                              pointer_bank,
                              static_cast<uint8_t>(table),
                              static_cast<uint8_t>(table >> 8),
                              static_cast<uint8_t>(data_bank_base + g),
                              0x00,
                              0x40,
                              0x00};
    put(table_at(table_layout_groups) + 8 * g, entry);
    // Large groups get their table entry alone, with neither a layout nor a data end.
    if (small == 0) continue;
    const room_tiles tiles = default_layout(g);
    // The pointer table is left alone here: a zero word already means offset 0, stored raw, which
    // is this layout.
    put(kestrin_rom_location(data_bank_base + g, 0x4000), tiles);
    data_end_[g] = static_cast<uint16_t>(tiles.size());
  }

  // Tilesets: byte 6 the layout group.
  for (uint32_t t = 0; t < p.tilesets; ++t) tileset_layout_group(t, other_layout_group);
  // The town and interior tilesets replace the value the loop gave every tileset, so these calls
  // must come after it.
  tileset_layout_group(town_tileset, 0);
  tileset_layout_group(interior_tileset(), static_cast<uint8_t>(interior_layout_group()));
  if (game == Game::seasons) {
    const uint8_t seasonal[8] = {0xFF, static_cast<uint8_t>(seasonal_entries), seasonal_entries >> 8, 0, 0, 0, 0, 0};
    // Replaces the whole town entry, including the layout group just set in byte 6. Bytes 1 and 2
    // are the address of the four seasonal entries, whose own byte 6 is the season and thus layout
    // group 0 to 3.
    put(table_at(table_tilesets) + 8 * town_tileset, seasonal);
    for (uint8_t season = 0; season < 4; ++season) {
      const uint8_t entry[8] = {0x10, 0, 0, 0, 0, 0, season, 0};
      put(kestrin_rom_location(4, seasonal_entries) + 8u * season, entry);
    }
  }

  // Per-group tables of room tilesets and model-room bytes.
  for (uint32_t g = 0; g < 8; ++g) {
    word(table_at(table_room_tilesets) + 2 * g, array_of(per_room_arrays, g));
    word(table_at(kestrin_data_model_room_bytes) + 2 * g, array_of(model_arrays, g));
  }
  // The five arrays are filled with defaults before room_tileset sets single rooms through the
  // pointer words above. A model byte depends on the room alone: room 0x48 has 0x12 in every
  // array.
  for (uint32_t room = 0; room < 256; ++room) {
    for (uint32_t k = 0; k < 5; ++k) {
      bytes[kestrin_rom_location(4, array_of(per_room_arrays, k)) + room] = 0x01;
      bytes[kestrin_rom_location(4, array_of(model_arrays, k)) + room] = static_cast<uint8_t>(room ^ 0x5A);
    }
    room_tileset(0, room, room >= 0x80 && room < 0x90 ? town_tileset | 0x80 : town_tileset);
    if (game == Game::ages) room_tileset(2, room, 0x28);
    if (game == Game::seasons) room_tileset(3, room, room >= 0xC0 ? 0x2C : 0x10);
  }

  // Room objects: every room's list is the empty one.
  const kestrin_data_table_entry objects = tables.entries[kestrin_data_room_objects];
  const kestrin_data_table_entry objects_bank = tables.entries[kestrin_data_objects_bank];
  for (uint32_t g = 0; g < 8; ++g) {
    // 256 words take 0x200 bytes, and here all eight groups have an array of their own, unlike the
    // room tilesets.
    const uint16_t array = static_cast<uint16_t>(p.object_arrays + 0x200 * g);
    word(location(objects) + 2 * g, array);
    for (uint32_t room = 0; room < 256; ++room)
      word(kestrin_rom_location(objects.bank, array + 2u * room), p.empty_list);
  }
  // The leading 0xFF ends the list at once. The list of one object lies 16 bytes further on, where
  // objects() points rooms.
  const uint8_t lists[16] = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put(kestrin_rom_location(objects_bank.bank, p.empty_list), lists);
  const uint8_t one_object[6] = {0xF2, 0x10, 0x00, 0x40, 0x40, 0xFF};
  put(kestrin_rom_location(objects_bank.bank, p.empty_list + 16u), one_object);

  warps = default_warps(game);
  (void)write_warps();
}

// In warp_plain the second argument is an index into the destinations of the group given third.
// Room 0x31 thus reaches both entries of group 1, while room 0x60 and the interior room 0x10 lead
// to each other through entry 0 of their lists.
warp_tables HouseImage::default_warps(Game game) {
  const uint8_t m = game == Game::ages ? 2 : 3;
  warp_tables w;
  w.destinations[0] = {{0x60, 0x57, 0x01}};
  w.destinations[1] = {{0x77, 0x22, 0x00}, {0x78, 0x23, 0x00}};
  w.destinations[m] = {{0x10, 0xFF, 0x93}};
  // Unused destinations fill the space up to the source table, spread over the groups as in the games, so that
  // every group's list is a piece that can move.
  const kestrin_data_tables &tables = game == Game::ages ? kestrin_tables_ages : kestrin_tables_seasons;
  // Destinations take 3 bytes each, and 16 bytes are held back, two for each of the eight groups.
  // In Ages 0x759E - 0x6F5B - 16 = 1587 bytes make room for 529: 67 in group 0 and 66 in each
  // other group. Resizing keeps the real destinations set above at the front.
  const uint32_t room_for = (tables.entries[kestrin_data_warp_sources].address -
                             tables.entries[kestrin_data_warp_destinations].address - 16) /
                            3;
  w.pad_groups = {};
  for (uint32_t g = 0; g < 8; ++g)
    w.destinations[g].resize(room_for / 8 + (g < room_for % 8 ? 1 : 0), {0x00, 0x00, 0x00});
  w.sources[0] = {warp_plain(0x31, 0, 1), warp_plain(0x31, 1, 1, 0x04), warp_pointer(0x52, 0),
                  warp_plain(0x60, 0, m, 0x03), warp_end};
  w.sources[m] = {warp_plain(0x10, 0, 0, 0x04), warp_end};
  // Groups without warps still need the end entry, so that no source list is left without one.
  for (auto &list : w.sources)
    if (list.empty()) list.push_back(warp_end);
  w.positions = {{warp_plain(0x45, 1, 1), {0x80, 0x00, 0x00, 0x11}}};
  return w;
}

bool HouseImage::write_warps() { return write_warp_tables(bytes, tables, warps); }

void HouseImage::layout_pointer(uint32_t layout_group, uint32_t room, uint16_t pointer) {
  word(kestrin_rom_location(pointer_bank, 0x4000 + 0x200 * layout_group) + 2 * room, pointer);
}

// Appends the data and moves only the room's pointer; the bytes it pointed at before stay. The
// first layout added after construction lands at offset 0x50, so with encoding 2 its pointer is
// 0x8050. Offsets must stay below 0x4000, as the encoding takes the top two bits.
void HouseImage::layout_bytes(uint32_t layout_group, uint32_t room, uint32_t encoding, std::span<const uint8_t> data) {
  const uint16_t offset = data_end_[layout_group];
  put(kestrin_rom_location(data_bank_base + layout_group, 0x4000) + offset, data);
  data_end_[layout_group] = static_cast<uint16_t>(offset + data.size());
  layout_pointer(layout_group, room, static_cast<uint16_t>(offset | (encoding << 14)));
}

void HouseImage::layout(uint32_t layout_group, uint32_t room, uint32_t encoding, const room_tiles &tiles) {
  if (encoding == 0) return layout_bytes(layout_group, room, 0, tiles);
  layout_bytes(layout_group, room, encoding, encode_room_blocks(tiles, encoding));
}

// Writes into the array the group's pointer leads to, so a room set in group 5 changes in groups 4
// to 7 alike.
void HouseImage::room_tileset(uint32_t group, uint32_t room, uint8_t tileset) {
  bytes[room_tileset_at(group, room)] = tileset;
}

void HouseImage::tileset_layout_group(uint32_t tileset, uint8_t layout_group) {
  bytes[table_at(table_tilesets) + 8 * tileset + 6] = layout_group;
}

// Changes the pointer word alone. Afterwards a room set through either group changes in both, and
// the group's former array keeps its bytes.
void HouseImage::share_room_tilesets(uint32_t group, uint32_t with) {
  word(table_at(table_room_tilesets) + 2 * group, array_of(per_room_arrays, with));
}

// Every room given an object points at the same single list, so changing that list's bytes changes
// them all.
void HouseImage::objects(uint32_t group, uint32_t room) {
  word(object_pointer_at(group, room), static_cast<uint16_t>(places(game).empty_list + 16));
}

// Reads the address from the image instead of working it out, so that shared arrays are followed.
// Ages group 2 holds 0x5600, which puts room 0x48 at 4:5648.
uint64_t HouseImage::room_tileset_at(uint32_t group, uint32_t room) const {
  const uint64_t at = table_at(table_room_tilesets) + 2 * group;
  return kestrin_rom_location(4, static_cast<uint64_t>(bytes[at] | (bytes[at + 1] << 8)) + room);
}

uint64_t HouseImage::model_byte_at(uint32_t group, uint32_t room) const {
  const uint64_t at = table_at(kestrin_data_model_room_bytes) + 2 * group;
  return kestrin_rom_location(4, static_cast<uint64_t>(bytes[at] | (bytes[at + 1] << 8)) + room);
}

uint64_t HouseImage::object_pointer_at(uint32_t group, uint32_t room) const {
  const kestrin_data_table_entry objects = tables.entries[kestrin_data_room_objects];
  const uint64_t at = location(objects) + 2 * group;
  return kestrin_rom_location(objects.bank, static_cast<uint64_t>(bytes[at] | (bytes[at + 1] << 8)) + 2u * room);
}

// Sizes follow the constructor's writes and must change with them. The free tail's range starts 16
// bytes before it to cover its border, and the last range runs from the warp destinations to the
// end of bank 4.
std::vector<HouseImage::region> HouseImage::table_regions() const {
  const game_places p = places(game);
  const kestrin_data_table_entry objects = tables.entries[kestrin_data_room_objects];
  const uint32_t objects_bank = tables.entries[kestrin_data_objects_bank].bank;
  return {
      {table_at(table_layout_groups), 8 * (p.small_groups + 2)},
      {kestrin_rom_location(pointer_bank, 0x4000), 0x200 * p.small_groups},
      {kestrin_rom_location(data_bank_base, 0x4000), 0x4000 * p.small_groups},
      {table_at(table_tilesets), 8 * p.tilesets},
      {kestrin_rom_location(4, seasonal_entries), 32},
      {table_at(table_room_tilesets), 16},
      {kestrin_rom_location(4, per_room_arrays), 0x500},
      {table_at(kestrin_data_model_room_bytes), 16},
      {kestrin_rom_location(4, model_arrays), 0x500},
      {location(objects), 16},
      {kestrin_rom_location(objects.bank, p.object_arrays), 0x1000},
      {kestrin_rom_location(objects_bank, p.empty_list), 32},
      {free_tail_at() - 16, 32},
      {table_at(kestrin_data_warp_destinations),
       kestrin_rom_location(4, 0x8000) - table_at(kestrin_data_warp_destinations)},
  };
}

uint64_t HouseImage::free_tail_at() const { return location(tables.entries[kestrin_data_objects_free_tail]); }
uint16_t HouseImage::free_tail_address() const {
  return static_cast<uint16_t>(tables.entries[kestrin_data_objects_free_tail].address);
}

}  // namespace kestrin::test
