/*
 * Predicts the tiles and collisions of a small room from ROM tables and a snapshot of the game's
 * state, and answers a verdict other than 0 where it cannot settle the result. The main path
 * refuses excluded rooms, decodes the layout, gets the tileset's collision table, changes tiles in
 * a fixed order of steps and maps them to collisions. The path for the room beside checks the
 * crossing and the live objects, builds a snapshot for the neighbour and sends it down the main
 * path. Nothing is kept between calls, and the output buffers may be partly written when a call
 * refuses.
 */
#include "world/room_predict.h"

#include <array>
#include <cstring>
#include <span>

#include "game/layout.h"
#include "game/tileset.h"

namespace {

// 11 rows of 16 cells; a position is 16 x row + column, so 115 is row 7, column 3.
constexpr int grid = 176;
// Bounds the walk over each ROM list, so that a list without its end mark finishes as a failure
// instead of running on.
constexpr uint32_t list_limit = 256;
// Both are negative so that they cannot be mistaken for a value read from a list, which is 0 to
// 255.
constexpr int unknown_code = -1, read_failed = -2;

struct rule_bytes {
  uint8_t tile, room_mask, nibble, flags[5];
};

// The eight rule bytes as the table set hands them: tile, room mask, nibble and rule flag 1 in the 32-bit
// constant (low byte first), rule flags 2 to 5 in the two 16-bit constants.
rule_bytes rules_of(const kestrin_transition_snapshot &s) {
  // For example 0x04030201 gives tile 1, room mask 2, nibble 3 and rule flag 1 equal to 4.
  const uint32_t c = s.table_constant;
  return {static_cast<uint8_t>(c),
          static_cast<uint8_t>(c >> 8),
          static_cast<uint8_t>(c >> 16),
          {static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(s.table_constants_16[0]),
           static_cast<uint8_t>(s.table_constants_16[0] >> 8), static_cast<uint8_t>(s.table_constants_16[1]),
           static_cast<uint8_t>(s.table_constants_16[1] >> 8)}};
}

// A missing page or an index past its end reads as a clear bit. Callers that must tell the two
// apart need to test the length themselves.
bool page_bit(const uint8_t *page, uint32_t length, uint32_t index, int bit) {
  return page != nullptr && index < length && ((page[index] >> bit) & 1) != 0;
}

// Global flag x: 1 set, 0 clear, -1 beyond the flags.
int global_flag(const kestrin_transition_snapshot &s, uint32_t flag) {
  // Flags are packed eight to a byte: flag 0x12 is bit 2 of byte 2, so at least 3 bytes must be
  // present to answer it.
  if (s.global_flags == nullptr || flag / 8 >= s.global_flags_length) return -1;
  return (s.global_flags[flag / 8] >> (flag % 8)) & 1;
}

bool read8(const kestrin_rom_image *image, uint32_t bank, uint32_t address, uint8_t *out) {
  uint64_t at = 0;
  return kestrin_banked_offset(image, bank, address, &at) == 0 && kestrin_rom_read8(image, at, out) == 0;
}

bool read16(const kestrin_rom_image *image, uint32_t bank, uint32_t address, uint16_t *out) {
  uint64_t at = 0;
  return kestrin_banked_offset(image, bank, address, &at) == 0 && kestrin_rom_read16le(image, at, out) == 0;
}

bool entry_of(const kestrin_data_tables *tables, uint32_t index, kestrin_data_table_entry *entry) {
  return kestrin_data_table_get(tables, index, entry) == 0;
}

// The list of a group through a per-group pointer table.
bool group_list(const kestrin_rom_image *image, const kestrin_data_table_entry &table, uint32_t group, uint32_t *list) {
  uint16_t pointer = 0;
  // Pointers are two bytes each, so group 3 is read at the table's address + 6. The list it points
  // to is then read in the table's own bank.
  if (!read16(image, table.bank, table.address + 2 * group, &pointer)) return false;
  *list = pointer;
  return true;
}

// The value of the first (key, value) pair matching key in the group's list; unknown_code when the list
// ends, read_failed on a failed read or a list without its end.
int room_value(const kestrin_rom_image *image, const kestrin_data_table_entry &table, uint32_t group, uint8_t key) {
  uint32_t list = 0;
  if (!group_list(image, table, group, &list)) return read_failed;
  for (uint32_t pair = 0; pair < list_limit; ++pair) {
    // Both bytes of a pair are read before the end mark is looked at, so the byte after the ending
    // 0 must be readable too.
    uint8_t k = 0, v = 0;
    if (!read8(image, table.bank, list + 2 * pair, &k) || !read8(image, table.bank, list + 2 * pair + 1, &v))
      return read_failed;
    // The end mark is tested before the key, so key 0 can never be found: room 0 answers
    // unknown_code.
    if (k == 0) return unknown_code;
    if (k == key) return v;
  }
  return read_failed;
}

// Pairs are (new tile, old tile), ended by a new tile of 0. They apply one after the other to the
// whole grid, so a later pair sees earlier results: (5, 3) then (7, 5) turns a 3 into 7.
bool replace_tiles(const kestrin_rom_image *image, uint32_t bank, uint32_t address, uint8_t *tiles) {
  for (uint32_t pair = 0; pair < list_limit; ++pair) {
    uint8_t replacement = 0, old = 0;
    if (!read8(image, bank, address + 2 * pair, &replacement)) return false;
    if (replacement == 0) return true;
    // Read only after the end test, so a list may end on the last readable byte.
    if (!read8(image, bank, address + 2 * pair + 1, &old)) return false;
    for (int i = 0; i < grid; ++i) {
      if (tiles[i] == old) tiles[i] = replacement;
    }
  }
  // No end mark was found. The tiles have already been changed by then, so the caller must give up
  // on the grid.
  return false;
}

// Looks at a single position and stops at the first matching pair, so a replaced tile is not
// matched again. The pairs are (old, new), the opposite order to replace_tiles.
bool replace_by_key(const kestrin_rom_image *image, const kestrin_data_tables *tables, uint32_t which,
                    uint32_t position, uint8_t *tiles) {
  kestrin_data_table_entry table{};
  if (position >= grid || !entry_of(tables, which, &table)) return false;
  for (uint32_t pair = 0; pair < list_limit; ++pair) {
    uint8_t key = 0, value = 0;
    if (!read8(image, table.bank, table.address + 2 * pair, &key)) return false;
    if (key == 0) return true;
    if (!read8(image, table.bank, table.address + 2 * pair + 1, &value)) return false;
    if (tiles[position] == key) {
      tiles[position] = value;
      return true;
    }
  }
  return false;
}

// A known room code: the first row with the code names this room, and what its patch reads is there.
struct code_row {
  uint8_t code, group, room;
  // What must have been read for the patch to be decided: bit k - 1 of the low byte asks for
  // six-byte k, 0x100 for at least 6 bytes of global flags, 0x200 for at least 10 bytes of
  // flags_d. So 0x202 asks for six-byte 2 and flags_d byte 9.
  uint16_t requirements;
};
// clang-format off
constexpr code_row ages_codes[] = {
    {0x02, 2, 0x7E, 0x010}, {0x08, 0, 0x38, 0x100}, {0x09, 1, 0x38, 0}, {0x14, 0, 0x5C, 0}, {0x15, 2, 0xF7, 0x020},
    {0x16, 0, 0x73, 0}, {0x17, 0, 0x48, 0x100}, {0x18, 0, 0xAC, 0}, {0x19, 0, 0x2C, 0}, {0x1A, 0, 0x1C, 0},
    {0x1B, 0, 0xBA, 0}, {0x1C, 0, 0xAA, 0}, {0x1D, 0, 0xCC, 0}, {0x1E, 0, 0xBC, 0}, {0x1F, 0, 0xDA, 0},
    {0x20, 0, 0xCA, 0}, {0x21, 0, 0x61, 0}, {0x22, 0, 0x51, 0}, {0x23, 0, 0x54, 0}, {0x24, 0, 0x25, 0x100},
    {0x25, 0, 0x3A, 0x100}, {0x26, 0, 0x0B, 0}, {0x28, 1, 0x27, 0}, {0x2B, 2, 0x90, 0}, {0x2C, 1, 0x8C, 0},
    {0x2F, 2, 0x9E, 0}, {0x30, 0, 0xE0, 0x004}, {0x31, 0, 0xE1, 0x004}, {0x32, 0, 0xE2, 0x004},
    {0x34, 1, 0x58, 0x001}, {0x35, 0, 0x98, 0x202}, {0x36, 0, 0x76, 0}, {0x37, 0, 0xA5, 0},
};
// The same code means different rooms and patches in the two families: 0x08 belongs to room 0x38
// in the table above and to room 0xF6 here. A row needs its matching case in seasons_patch.
constexpr code_row seasons_codes[] = {
    {0x00, 0, 0xC5, 0x001}, {0x01, 0, 0xD9, 0}, {0x03, 3, 0xB0, 0x010}, {0x08, 0, 0xF6, 0x100},
    {0x10, 0, 0x54, 0x002}, {0x11, 0, 0x7F, 0}, {0x12, 0, 0x62, 0}, {0x13, 0, 0x60, 0}, {0x14, 0, 0x61, 0},
    {0x15, 0, 0x70, 0}, {0x16, 0, 0x71, 0}, {0x17, 0, 0x81, 0}, {0x18, 0, 0x0D, 0}, {0x19, 0, 0x1D, 0},
    {0x1C, 3, 0xB5, 0}, {0x1D, 0, 0x4B, 0x100}, {0x1E, 0, 0x63, 0}, {0x1F, 0, 0xF4, 0}, {0x20, 0, 0x6F, 0x120},
    {0x21, 0, 0x42, 0}, {0x22, 0, 0xFC, 0}, {0x23, 1, 0x64, 0x100}, {0x24, 1, 0x74, 0x100}, {0x25, 0, 0xEE, 0x100},
    {0x26, 0, 0xE4, 0}, {0x27, 1, 0x35, 0}, {0x28, 0, 0x56, 0x008}, {0x29, 3, 0xA4, 0}, {0x2A, 3, 0xAB, 0},
};
// clang-format on

const code_row *room_code_known(const kestrin_transition_snapshot &s, int code, uint32_t group, uint32_t room) {
  // A null answer makes the caller refuse the room. Negative codes, which are the two failure
  // values of room_value, are turned away here as well.
  if (s.room_code_replay == 0 || code < 0) return nullptr;
  const std::span<const code_row> rows =
      s.family == 1 ? std::span<const code_row>(ages_codes) : std::span<const code_row>(seasons_codes);
  for (const code_row &row : rows) {
    if (row.code != code) continue;
    // The first row with the code decides. The patch was written for that one room, so another
    // room using the code is not known.
    if (row.group != group || row.room != room) return nullptr;
    // Leaves the required six-bytes that the snapshot lacks: a requirement of 0x010 with
    // six_bytes_read 0x0F leaves 0x10, and the code is unknown.
    if ((row.requirements & 0xFF & ~uint32_t{s.six_bytes_read}) != 0) return nullptr;
    if ((row.requirements & 0x100) != 0 && s.global_flags_length <= 5) return nullptr;
    if ((row.requirements & 0x200) != 0 && s.flags_d_length <= 9) return nullptr;
    return &row;
  }
  return nullptr;
}

}  // namespace

// Bank 0 addresses map straight into the image, up to 0x7FFF. Other banks are seen through the
// window 0x4000 to 0x7FFF, so an address below it is refused. The offset is written only on
// success.
int kestrin_banked_offset(const kestrin_rom_image *image, uint32_t bank, uint32_t address, uint64_t *offset) {
  if (image == nullptr || image->data == nullptr || address >= 0x8000 || (bank != 0 && address < 0x4000)) {
    return -1;
  }
  // Bank 2, address 0x4123 gives 0x8000 + 0x123 = 0x8123. The 64-bit product keeps a large bank
  // number from wrapping back into the image.
  const uint64_t at = bank == 0 ? address : uint64_t{bank} * 0x4000 + (address - 0x4000);
  if (at >= image->size) {
    return -1;
  }
  *offset = at;
  return 0;
}

const char *kestrin_room_predict_verdict_name(int verdict) {
  // The position in this array is the verdict's number, so the order must follow the verdict
  // constants.
  static constexpr std::array<const char *, 10> names = {
      "predicted",
      "image not qualified",
      "the room not named yet",
      "a large room or a dungeon's group",
      "the room's own code",
      "its own code after the graphics",
      "another room's layout",
      "a table unreadable",
      "another way out of the room",
      "objects that may take the controls",
  };
  if (verdict < 0 || verdict > 9) {
    return "?";
  }
  return names[static_cast<size_t>(verdict)];
}

namespace {

// These equal verdict_ok and verdict_code, because room_code_patch returns a patch's result
// directly as a verdict.
constexpr int patch_done = 0, patch_unknown = 4;

// One room code's patch on the decoded tiles, with what its conditions read.
struct patch {
  // The snapshot and tiles belong to the caller and must outlive the patch, which changes the
  // tiles in place.
  const kestrin_transition_snapshot &s;
  const uint8_t *collision_table;
  uint8_t *tiles;
  // Sticky: once a helper sets it to unknown nothing sets it back, so a patch can run to its end
  // and report the missing input afterwards.
  int result = patch_done;

  bool bit(int n) const { return ((s.room_flag >> n) & 1) != 0; }
  // k counts from 1: six(3, 4) is bit 4 of six_bytes[2].
  bool six(int k, int n) const { return ((s.six_bytes[k - 1] >> n) & 1) != 0; }
  // A condition read from a page that is missing or too short makes the code unknown.
  bool gflag(uint32_t flag) {
    const int set = global_flag(s, flag);
    if (set < 0) result = patch_unknown;
    // A flag that could not be read answers false, just like a clear one; only result tells them
    // apart.
    return set == 1;
  }
  bool rflag(uint32_t index, int n);
  bool gpage(uint32_t index, int n) {
    if (s.room_flags == nullptr) {
      result = patch_unknown;
      return false;
    }
    // The index stays within one page of 256 flags, whereas rflag takes an index over the flags of
    // all groups.
    return ((s.room_flags[index & 0xFF] >> n) & 1) != 0;
  }
  // Both ends are included, and cells past the grid are dropped. put(115, 118, t) fills row 7,
  // columns 3 to 6. first must not be negative.
  void put(int first, int last, uint8_t tile) {
    for (int p = first; p <= last && p < grid; ++p) tiles[p] = tile;
  }
  void put(int position, uint8_t tile) { put(position, position, tile); }
  // A position taken from a flag byte becomes the mark tile when its tile has no collision.
  void mark_free(uint32_t position) {
    if (collision_table == nullptr) {
      result = patch_unknown;
      return;
    }
    // The position comes from a game byte and can exceed the grid, so it is tested before the tile
    // is looked up.
    if (position < grid && collision_table[tiles[position]] == 0) tiles[position] = 0x8C;
  }
};

// One row per code from 0x19 on: the offset of its flag byte, the value that byte must have, the
// first cell, how many grid rows to write, whether another value marks a cell instead, and the two
// tiles for each grid row.
struct vine_row {
  uint8_t index, expected, first, count, fallback, pairs[2][2];
};
// clang-format off
constexpr vine_row vines[8] = {
    {0, 0x17, 0x06, 1, 1, {{0x5D, 0x60}, {0, 0}}}, {0, 0x17, 0x66, 2, 0, {{0x5B, 0x45}, {0x4D, 0x55}}},
    {2, 0x18, 0x07, 1, 1, {{0x61, 0x60}, {0, 0}}}, {2, 0x18, 0x77, 1, 0, {{0x46, 0x45}, {0, 0}}},
    {3, 0x11, 0x00, 1, 1, {{0x61, 0x5D}, {0, 0}}}, {3, 0x11, 0x70, 1, 0, {{0x46, 0x5C}, {0, 0}}},
    {4, 0x18, 0x07, 1, 1, {{0x61, 0x60}, {0, 0}}}, {4, 0x18, 0x77, 1, 0, {{0x46, 0x45}, {0, 0}}},
};
constexpr uint8_t destroyed_row[9] = {0xFD, 0xFD, 0xFC, 0xFB, 0xFD, 0xFC, 0xFD, 0xFB, 0xFD};
constexpr uint8_t ruined_row[9] = {0xA8, 0xEB, 0xA5, 0xB3, 0xB4, 0xB5, 0xA3, 0xEE, 0xA4};
// clang-format on
constexpr uint32_t vine_flags = 0x1F0, vine_top_flag = 0x1F1;

// The byte of the room flags at index, or none (the code unknown) when the flags are too short.
bool room_flag_byte(patch &p, uint32_t index, uint8_t *byte) {
  // The caller must stop on false, as the byte is then left unwritten.
  if (p.s.room_flags_all == nullptr || index >= p.s.room_flags_length) {
    p.result = patch_unknown;
    return false;
  }
  *byte = p.s.room_flags_all[index];
  return true;
}

bool patch::rflag(uint32_t index, int n) {
  uint8_t byte = 0;
  // Missing flags answer false, so a caller that negates the answer goes on to write tiles; the
  // result already says unknown by then.
  return room_flag_byte(*this, index, &byte) && ((byte >> n) & 1) != 0;
}

// Valid for codes 0x19 to 0x20, the range the default case of ages_patch lets through; others
// would index outside the table.
void ages_vine(patch &p, int code) {
  const vine_row &row = vines[code - 0x19];
  uint8_t byte = 0;
  if (!room_flag_byte(p, vine_flags + row.index, &byte)) return;
  if (byte == row.expected) {
    int position = row.first;
    // Writes two cells with one left between them in each grid row. Code 0x1A starts at 0x66 =
    // 102: 0x5B at 102, 0x45 at 104, then a row down 0x4D at 118 and 0x55 at 120.
    for (int j = 0; j < row.count; ++j, position += 16) {
      p.put(position, row.pairs[j][0]);
      if (position < 174 || position + 2 > 255) p.put((position + 2) & 0xFF, row.pairs[j][1]);
    }
    // One pass swaps three tiles over the whole grid and remembers the last 0xD6, including one
    // that was there before the pass.
    int last_d6 = -1;
    for (int i = 0; i < grid; ++i) {
      const uint8_t t = p.tiles[i];
      p.tiles[i] = t == 0x05 ? 0xD4 : t == 0x8E ? 0xD5 : t == 0x8F ? 0xD6 : t;
      if (p.tiles[i] == 0xD6) last_d6 = i;
    }
    // The cell right below that last tile gets 0x8D, unless it would fall below the bottom row.
    if (last_d6 >= 0 && last_d6 + 16 < grid) p.put(last_d6 + 16, 0x8D);
    if (code == 0x1B) p.put(24, 0x8B);
  } else if (row.fallback != 0) {
    // With another value the byte is itself a position, and that cell is marked when it has no
    // collision.
    p.mark_free(byte);
  }
}

// Two rooms share one flag byte: code 0x21 changes the top rows of its room, code 0x22 the lower
// edge of the other. The values 0x22 and 0x27 compared below are the byte's, not the room code.
void ages_vine_top(patch &p, int code) {
  uint8_t byte = 0;
  if (!room_flag_byte(p, vine_top_flag, &byte)) return;
  if (byte != 0x22 && byte != 0x27) {
    if (code == 0x21) p.mark_free(byte);
    return;
  }
  // One column left of the byte's own, in row 0. For 0x22 the offset 33 lands on 1 + 33 = 34,
  // which is 0x22 again, so the last tile falls on the position the byte names; 6 + 33 = 0x27 does
  // the same.
  const int base = byte == 0x22 ? 1 : 6;
  static constexpr int offsets[7] = {0, 1, 2, 16, 17, 18, 33};
  static constexpr uint8_t top_22[7] = {0x56, 0xD5, 0x4D, 0x61, 0xD6, 0x5D, 0x8D};
  static constexpr uint8_t top_27[7] = {0x4D, 0xD5, 0x55, 0x5D, 0xD6, 0x60, 0x8D};
  static constexpr uint8_t foot_22[3] = {0x46, 0xD4, 0x5C};
  static constexpr uint8_t foot_27[3] = {0x5B, 0xD4, 0x45};
  if (code == 0x21) {
    for (int i = 0; i < 7; ++i) p.put(base + offsets[i], byte == 0x22 ? top_22[i] : top_27[i]);
  } else {
    // 112 moves the base to row 7, so byte 0x22 fills cells 113 to 115.
    for (int i = 0; i < 3; ++i) p.put(base + 112 + i, byte == 0x22 ? foot_22[i] : foot_27[i]);
  }
}

void raised_block(patch &p) {  // Ages code 2, Seasons code 3
  // All four low bits must be set; a partly set nibble changes nothing.
  if ((p.s.six_bytes[4] & 0x0F) != 0x0F) return;
  p.put(19, 24, 0xA0);
  p.put(35, 36, 0xA0);
  p.put(37, 0xF1);
  p.put(38, 0xA0);
  p.put(39, 0xF1);
  p.put(40, 0xA0);
  p.put(50, 56, 0xA0);
}

// Cases write tiles as they go and report a missing input only through the result, so the tiles
// are usable only when patch_done comes back. A code without a case is unknown.
int ages_patch(patch &p, int code) {
  switch (code) {
    case 0x02:
      raised_block(p);
      break;
    case 0x08:
      if (p.gflag(0x12)) p.put(115, 118, 0xF9);
      break;
    case 0x09:
      if (p.bit(7)) p.put(115, 118, 0xF9);
      break;
    case 0x14:
      if (p.bit(7)) {
        p.put(52, 0x3A);
        p.put(67, 69, 0x3A);
      }
      break;
    case 0x15:
      if (p.bit(5)) {
        p.put(20, 0xF0);
        p.put(22, 0xF0);
      } else if (!(p.bit(6) && p.bit(7)) && !(p.bit(6) && p.six(6, 0))) {
        // Reached with bit 5 clear and either bit 6 clear, or both bit 7 and bit 0 of six-byte 6
        // clear.
        p.put(3, 0xB9);
        p.put(4, 6, 0xA7);
        p.put(7, 0xB8);
        p.put(19, 0xB1);
        p.put(20, 22, 0xA7);
        p.put(23, 0xB3);
        p.put(35, 0xB1);
        p.put(36, 38, 0xA7);
        p.put(39, 0xB3);
        p.put(51, 0xB6);
        p.put(52, 54, 0xB0);
        p.put(55, 0xB7);
      }
      break;
    case 0x16:
      if (p.bit(7)) {
        p.put(115, 0x3A);
        p.put(116, 0x10);
        p.put(117, 0x11);
        p.put(118, 0x12);
        p.put(119, 0x3A);
      }
      break;
    case 0x17:
      if (p.gflag(0x12)) p.put(3, 6, 0x3A);
      break;
    case 0x18:
      if (!p.bit(7)) {
        p.put(51, 52, 0xAF);
        p.put(67, 68, 0xAF);
      }
      break;
    case 0x23:
      if (p.bit(6)) {
        p.put(67, 69, 0x1D);
        p.put(83, 85, 0x1E);
        p.put(104, 0x9E);
      }
      break;
    case 0x24:
      if (p.gflag(0x25)) {
        p.put(80, 82, 0x1D);
        p.put(96, 98, 0x1E);
      }
      break;
    case 0x25:
      if (p.gflag(0x0A)) p.put(35, 0xEE);
      break;
    case 0x26:
      if (p.rflag(0x0A, 6)) p.put(67, 0xDD);
      break;
    case 0x28:
      // Four independent flags, each changing one cell of row 3 and a neighbour in its column. The
      // neighbour is alternately below and above: 51 with 67, 52 with 36, 53 with 69, 54 with 38.
      if (p.gpage(0x15, 7)) {
        p.put(51, 0x3A);
        p.put(67, 0x02);
      }
      if (p.gpage(0x17, 7)) {
        p.put(52, 0x3A);
        p.put(36, 0x02);
      }
      if (p.gpage(0x35, 7)) {
        p.put(53, 0x3A);
        p.put(69, 0x02);
      }
      if (p.gpage(0x37, 7)) {
        p.put(54, 0x3A);
        p.put(38, 0x02);
      }
      break;
    case 0x2B:
      if (p.bit(1)) {
        // The first six tiles go to row 4 from column 2, the last six to the same columns of row
        // 5.
        static constexpr uint8_t row[12] = {0xDD, 0xDE, 0xDF, 0xED, 0xEE, 0xEF, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE};
        for (int i = 0; i < 6; ++i) {
          p.put(66 + i, row[i]);
          p.put(82 + i, row[6 + i]);
        }
      }
      break;
    case 0x2C:
      if (p.bit(7)) {
        p.put(4, 0x30);
        p.put(5, 0x32);
        p.put(20, 21, 0x3A);
        p.put(52, 0x02);
        p.put(53, 0x3A);
      }
      break;
    case 0x2F:
      if (p.bit(6)) p.put(19, 24, 0x6D);
      break;
    case 0x30:
      if (p.six(3, 4)) p.put(70, 0xDD);
      break;
    case 0x31:
      if (p.six(3, 0)) p.put(38, 0xDD);
      if (p.six(3, 1)) p.put(83, 0xDD);
      break;
    case 0x32:
      if (p.six(3, 2)) p.put(84, 0xDD);
      break;
    case 0x34:
      if (p.six(1, 7)) p.put(53, 0xDE);
      break;
    case 0x35:
      // The code's requirement 0x202 was met before this runs, so a clear bit here is a bit really
      // read and not a missing page.
      if (!p.six(2, 0) || p.six(2, 5) || page_bit(p.s.flags_d, p.s.flags_d_length, 9, 0)) p.put(36, 0x3A);
      break;
    case 0x36: {
      // Both flags are read before the condition so that flags too short make the code unknown
      // even when input_45 alone would have settled it.
      const bool low = p.rflag(0x90, 6), high = p.rflag(0xBA, 6);
      if (p.s.input_45 != 0 && !low && high) p.put(84, 85, 0xA7);
      break;
    }
    case 0x37:
      if (p.rflag(0x1A5, 7)) {
        p.put(34, 0xEE);
        p.put(35, 0xEF);
      }
      break;
    default:
      // The vine codes have no case of their own; the range tests here also guard the table index
      // in ages_vine.
      if (code >= 0x19 && code <= 0x20)
        ages_vine(p, code);
      else if (code == 0x21 || code == 0x22)
        ages_vine_top(p, code);
      else
        return patch_unknown;
  }
  return p.result;
}

// Works like ages_patch for the other family. Several cases write tiles when a flag is clear, so
// there a flag that cannot be read also writes, and the returned result is what stops the caller.
int seasons_patch(patch &p, int code) {
  const bool winter = p.s.state_modifier == 3;
  switch (code) {
    case 0x00:
      if (p.six(1, 7)) p.put(20, 0xEA);
      break;
    case 0x01:
      if (p.bit(7)) {
        p.put(20, 21, 0xBF);
        p.put(36, 0xA9);
        p.put(37, 0xAA);
      }
      break;
    case 0x03:
      raised_block(p);
      break;
    case 0x08:
      if (p.gflag(0x28)) p.put(51, 0xF2);
      break;
    case 0x10:
      if (p.six(2, 6)) p.put(52, 0xF2);
      break;
    case 0x11:
      if (winter) p.put(71, 0xEA);
      break;
    case 0x12:
      if (!p.rflag(0x1B5, 6)) {
        p.put(38, 0xFA);
        p.put(39, 0xFD);
        p.put(40, 0xFA);
        p.put(54, 56, 0xFA);
      }
      break;
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16: {
      // gpage answers false both for a clear flag and for a missing page; the second test keeps
      // the missing page from being taken as clear.
      if (p.gpage(0x81, 7) || p.result != patch_done) break;
      // One row per code from 0x13 on, as first and last positions; -1 pads the unused places. For
      // code 0x13 the first pair, 36 to 38, is row 2, columns 4 to 6.
      static constexpr int16_t spans[4][6][2] = {{{36, 38}, {52, 54}, {68, 73}, {84, 89}, {100, 105}, {116, 121}},
                                                 {{64, 70}, {80, 86}, {96, 102}, {112, 118}, {-1, -1}, {-1, -1}},
                                                 {{4, 9}, {20, 25}, {36, 41}, {52, 57}, {-1, -1}, {-1, -1}},
                                                 {{0, 6}, {16, 22}, {32, 38}, {48, 54}, {-1, -1}, {-1, -1}}};
      for (const auto &span : spans[code - 0x13]) {
        if (span[0] >= 0) p.put(span[0], span[1], 0xFD);
      }
      // This code fills eight spans, more than the six places a table row has, so the other four
      // are written here.
      if (code == 0x16) {
        p.put(68, 70, 0xFD);
        p.put(84, 86, 0xFD);
        p.put(100, 102, 0xFD);
        p.put(116, 118, 0xFD);
      }
      break;
    }
    case 0x17:
      if (p.bit(7))
        p.put(20, 22, winter ? 0xDC : 0xFA);
      else
        p.put(4, 6, 0xFD);
      break;
    case 0x18:
      if (!p.bit(7)) {
        p.put(98, 100, 0xFF);
        p.put(114, 116, 0xFF);
      }
      break;
    case 0x19:
      if (!p.bit(7)) {
        p.put(2, 4, 0xFF);
        p.put(18, 0xFF);
        p.put(19, 0xFE);
        p.put(20, 0xFF);
        p.put(34, 36, 0xFE);
      }
      break;
    case 0x1C:
      if (!p.bit(6)) p.put(55, 0xFA);
      break;
    case 0x1D:
      if (p.gflag(0x16)) p.put(115, 117, 0x40);
      break;
    case 0x1E:
      if (p.bit(7)) {
        p.put(20, 21, 0xAD);
        p.put(36, 37, 0xAD);
      }
      break;
    case 0x1F:
      if (p.bit(6)) {
        p.put(34, 0x0F);
        p.put(35, 0x11);
        p.put(50, 0x11);
        p.put(51, 0x0F);
        p.put(52, 0x11);
        if (!p.bit(5)) p.put(69, 0xF1);
      }
      break;
    case 0x20:
      if (p.bit(6) || p.bit(7)) {
        // Asks global_flag directly, so only a flag read as set counts. The code's requirement
        // 0x120 has already asked for six bytes of global flags, and flag 0x12 lies in byte 2.
        const bool ruined = global_flag(p.s, 0x12) == 1 || p.six(6, 1);
        // A block of 3 x 3 cells: rows 3 to 5, columns 6 to 8. Both tile rows above are in this
        // same order.
        static constexpr int block[9] = {54, 55, 56, 70, 71, 72, 86, 87, 88};
        for (int i = 0; i < 9; ++i) p.put(block[i], ruined ? ruined_row[i] : destroyed_row[i]);
      }
      break;
    case 0x21:
      // Written whatever the flags say; the two flags then each choose between two neighbouring
      // cells.
      p.put(68, 0x9C);
      if (p.bit(7))
        p.put(85, 0xBC);
      else
        p.put(84, 0xD6);
      if (p.bit(6))
        p.put(101, 0xBC);
      else
        p.put(100, 0xD6);
      break;
    case 0x22:
      if (p.bit(7)) {
        p.put(3, 6, 0xAF);
        p.put(19, 22, 0xAF);
      }
      break;
    case 0x23:
      if (p.gflag(0x17)) {
        // Rows 4 to 7, columns 4 to 8: 68 to 72, then 84 to 88, down to 116 to 120.
        for (int r = 68; r <= 116; r += 16) p.put(r, r + 4, 0x0F);
      }
      break;
    case 0x24:
      if (p.gflag(0x17)) {
        for (int r = 4; r <= 52; r += 16) p.put(r, r + 4, 0x0F);
      }
      break;
    case 0x25:
      if (p.gflag(0x17)) {
        p.put(35, 39, 0xAF);
        p.put(51, 52, 0xAD);
        p.put(53, 54, 0xAE);
        p.put(55, 0xAF);
        p.put(67, 68, 0xAD);
        p.put(69, 70, 0xAE);
        p.put(71, 0xAF);
        p.put(83, 84, 0xBD);
        p.put(85, 86, 0xBE);
        p.put(87, 0xAF);
        p.put(99, 100, 0xBD);
        p.put(101, 102, 0xBE);
        p.put(103, 0xAF);
      }
      break;
    case 0x26:
      if (p.bit(6))
        p.put(119, 0xA1);
      else {
        p.put(101, 102, 0xFD);
        p.put(117, 118, 0xFD);
      }
      break;
    case 0x27:
      if (p.rflag(0x2F9, 2)) p.put(67, 0xE8);
      break;
    case 0x28:
      // The whole byte is compared here, not one bit: with exactly 0x0C the decoded tiles stay as
      // they are.
      if (p.s.six_bytes[3] != 0x0C) {
        if (p.bit(6))
          p.put(102, 0xB0);
        else {
          p.put(67, 68, 0xFD);
          p.put(83, 84, 0xFD);
        }
      }
      break;
    case 0x29:
      if (p.bit(6)) p.put(54, 0x09);
      break;
    case 0x2A:
      if (p.bit(6)) {
        p.put(20, 22, 0x6D);
        p.put(23, 0x6A);
        p.put(39, 0x6A);
        p.put(55, 0x6A);
        p.put(71, 0x6A);
      }
      break;
    default:
      return patch_unknown;
  }
  return p.result;
}

}  // namespace

namespace {

// The numbers index the names in kestrin_room_predict_verdict_name and go out to callers
// unchanged.
constexpr int verdict_ok = 0, verdict_unqualified = 1, verdict_unnamed = 2, verdict_large = 3, verdict_code = 4,
              verdict_after = 5, verdict_other_layout = 6, verdict_unreadable = 7;
constexpr uint8_t rule_absent = 0xFF;

// The entry points accept families 1 and 2 only, so not Ages means family 2 throughout.
bool is_ages(const kestrin_transition_snapshot &s) { return s.family == 1; }

// A rule flag names a global flag; absent (0xFF) or set counts as set where the game would refuse.
bool rule_set(const kestrin_transition_snapshot &s, uint8_t flag) {
  // An absent flag answers false. Where absence has to refuse the room, the caller tests
  // rule_absent itself before asking.
  return flag != rule_absent && global_flag(s, flag) == 1;
}

// What the steps share, built once per call. It refers to the caller's snapshot and must not
// outlive it.
struct inputs {
  const kestrin_rom_image *image;
  const kestrin_data_tables *tables;
  const kestrin_transition_snapshot &s;
  rule_bytes rules;
};

// Step 1 of the substitution: Ages replaces tiles in a map area while rule flag 1 is set.
int area_replacements(const inputs &in, uint8_t *tiles) {
  const auto &s = in.s;
  if (!is_ages(s) || !rule_set(s, in.rules.flags[0]) || (s.link_flags & 0x01) == 0) return verdict_ok;
  kestrin_data_table_entry list{};
  // Bit 6 of the link flags selects the second list; bit 0 has already been required.
  const uint32_t which = (s.link_flags & 0x40) != 0 ? kestrin_data_replacements_2 : kestrin_data_replacements_1;
  if (!entry_of(in.tables, which, &list) || !replace_tiles(in.image, list.bank, list.address, tiles))
    return verdict_unreadable;
  return verdict_ok;
}

// The flag-dependent tile list of the group: 4-byte entries (room, condition, position, tile).
int flag_tiles(const inputs &in, uint8_t *tiles) {
  const auto &s = in.s;
  kestrin_data_table_entry table{};
  uint32_t list = 0;
  if (!entry_of(in.tables, kestrin_data_flag_tiles, &table) || !group_list(in.image, table, s.group, &list))
    return verdict_unreadable;
  for (uint32_t entry = 0; entry < list_limit; ++entry) {
    uint8_t bytes[4];
    // The entry's last byte is mapped first and its first byte second, because the read below
    // needs the start left in this variable.
    uint64_t at = 0;
    // The whole entry must lie in the bank's window.
    if (kestrin_banked_offset(in.image, table.bank, list + 4 * entry + 3, &at) != 0 ||
        kestrin_banked_offset(in.image, table.bank, list + 4 * entry, &at) != 0 ||
        kestrin_rom_read_bytes(in.image, at, bytes, 4) != 0)
      return verdict_unreadable;
    const uint8_t room = bytes[0], condition = bytes[1], position = bytes[2], tile = bytes[3];
    // Condition 0 ends the list whatever the room byte is, so it is tested before the room.
    if (condition == 0) return verdict_ok;
    if (room != s.room) continue;
    // As a plain mask, one shared bit is enough: condition 0x81 applies to room flag 0x01.
    bool applies = (condition & s.room_flag) != 0;
    // In Ages these three values are codes and not masks, so they replace the answer of the mask
    // test above.
    if (is_ages(s) && condition >= 0xF0 && condition <= 0xF2) {
      if (condition == 0xF0) applies = s.input_45 == 0;
      if (condition == 0xF1) applies = s.input_45 != 0;
      if (condition == 0xF2) {
        if (in.rules.flags[1] == rule_absent) return verdict_unreadable;
        if (global_flag(s, in.rules.flags[1]) != 1) return verdict_ok;  // a clear flag ends the list here
        applies = true;
      }
    }
    if (!applies) continue;
    if (position >= grid) return verdict_unreadable;
    // The walk goes on, so a later entry for the same cell wins.
    tiles[position] = tile;
  }
  return verdict_unreadable;
}

// The replacement lists of the room flag bits 0, 1, 2, 3 and 7, per collision set (Ages) or group.
int flag_bit_lists(const inputs &in, uint8_t *tiles) {
  const auto &s = in.s;
  static constexpr int bits[5] = {0, 1, 2, 3, 7};
  const uint32_t count = is_ages(s) ? 6 : 8;
  // The column of the pointer table: Ages chooses by the collision set input_30, the other family
  // by group.
  const uint32_t k = is_ages(s) ? s.input_30 : s.group;
  kestrin_data_table_entry table{};
  if (!entry_of(in.tables, kestrin_data_flag_bit_lists, &table)) return verdict_unreadable;
  for (uint32_t i = 0; i < 5; ++i) {
    if (((s.room_flag >> bits[i]) & 1) == 0) continue;
    // Tested only once a flag bit is set, so a room with none of the five bits passes whatever its
    // set number is.
    if (k >= count) return verdict_unreadable;
    uint16_t list = 0;
    // The table has one row of pointers per flag bit. In Ages, bit 7 is row 4, so set 2 is pointer
    // 6 x 4 + 2 = 26, read 52 bytes into the table.
    if (!read16(in.image, table.bank, table.address + 2 * (count * i + k), &list) ||
        !replace_tiles(in.image, table.bank, list, tiles))
      return verdict_unreadable;
  }
  return verdict_ok;
}

// Whether the room is in the rooms list (bytes ending with 0): 1, 0, or -1 on a failed read.
int in_rooms_list(const inputs &in, uint8_t room) {
  kestrin_data_table_entry list{};
  // Without the table no room counts as listed, which is not a failure.
  if (!entry_of(in.tables, kestrin_data_rooms_list, &list)) return 0;
  for (uint32_t i = 0; i < list_limit; ++i) {
    uint8_t byte = 0;
    if (!read8(in.image, list.bank, list.address + i, &byte)) return -1;
    if (byte == 0) return 0;
    if (byte == room) return 1;
  }
  return -1;
}

// The tile the room flag byte places at the room's own position (from the per-room position list).
int room_flag_tile(const inputs &in, uint8_t *tiles) {
  const auto &s = in.s;
  // Missing rules refuse before the flag is looked at, since without the mask it cannot be told
  // whether a tile is due.
  if (in.rules.tile == rule_absent || in.rules.room_mask == rule_absent) return verdict_unreadable;
  if ((s.room_flag & in.rules.room_mask) == 0) return verdict_ok;
  kestrin_data_table_entry rooms{};
  if (s.group == 0 && entry_of(in.tables, kestrin_data_rooms_list, &rooms)) {
    constexpr uint32_t gate = 288;
    if (s.room_flags_all == nullptr || s.room_flags_length <= gate) return verdict_unreadable;
    // While this bit is clear, the listed rooms of group 0 keep their decoded tile; once it is set
    // the list is not consulted.
    if ((s.room_flags_all[gate] & 1) == 0) {
      const int listed = in_rooms_list(in, s.room);
      if (listed < 0) return verdict_unreadable;
      if (listed == 1) return verdict_ok;
    }
  }
  kestrin_data_table_entry table{};
  uint32_t list = 0;
  if (!entry_of(in.tables, kestrin_data_room_positions, &table) || !group_list(in.image, table, s.group, &list))
    return verdict_unreadable;
  // Entries are 4 bytes apart, with the position first and the room second; the first match ends
  // the search. 0xFF in the position's place ends the list, and a room not found there is left as
  // it is.
  for (uint32_t entry = 0; entry < list_limit; ++entry) {
    uint8_t position = 0, room = 0;
    if (!read8(in.image, table.bank, list + 4 * entry, &position)) return verdict_unreadable;
    if (position == 0xFF) return verdict_ok;
    if (!read8(in.image, table.bank, list + 4 * entry + 1, &room)) return verdict_unreadable;
    if (room == s.room) {
      if (position < grid) tiles[position] = in.rules.tile;
      return verdict_ok;
    }
  }
  return verdict_unreadable;
}

int room_code_patch(const inputs &in, const uint8_t *collision_table, uint8_t *tiles) {
  const auto &s = in.s;
  kestrin_data_table_entry table{};
  if (!entry_of(in.tables, kestrin_data_room_codes, &table)) return verdict_unreadable;
  const int code = room_value(in.image, table, s.group, s.room);
  if (code == read_failed) return verdict_unreadable;
  // A room without a code needs no patch, which is different from a code that is not known.
  if (code == unknown_code) return verdict_ok;
  // Checked before any tile is touched; this also establishes that the six-bytes, global flags and
  // flags_d the patch relies on were read.
  if (room_code_known(s, code, s.group, s.room) == nullptr) return verdict_code;
  patch p{s, collision_table, tiles};
  return is_ages(s) ? ages_patch(p, code) : seasons_patch(p, code);
}

// Ages groups 0 and 1: tiles swapped by key at positions the game keeps in variables.
int key_replacements(const inputs &in, uint8_t *tiles) {
  const auto &s = in.s;
  if (!is_ages(s) || s.group > 1) return verdict_ok;
  // Up to three swaps, each at its own position. After a failed one the following swaps are not
  // tried.
  bool ok = true;
  // input_46 holds group, room and position; the swap applies only in that very room.
  if (s.group == s.input_46[0] && s.room == s.input_46[1])
    ok = ok && replace_by_key(in.image, in.tables, kestrin_data_key_replacements_1, s.input_46[2], tiles);
  if (in.rules.nibble != rule_absent && in.rules.nibble == (s.input_47 & 0x0F))
    ok = ok && replace_by_key(in.image, in.tables, kestrin_data_key_replacements_1, s.input_48, tiles);
  // The value is the position plus 1, so 0 means none and 1 means cell 0.
  if (s.input_49 != 0)
    ok = ok && replace_by_key(in.image, in.tables, kestrin_data_key_replacements_2, s.input_49 - 1u, tiles);
  return ok ? verdict_ok : verdict_unreadable;
}

int substitute(const inputs &in, const uint8_t *collision_table, uint8_t *tiles) {
  // The order is part of the result: each step works on the tiles the former ones left, and the
  // replacement lists match on those tiles. The first verdict other than 0 stops the chain.
  for (auto step : {area_replacements, flag_tiles, flag_bit_lists, room_flag_tile}) {
    if (const int verdict = step(in, tiles); verdict != verdict_ok) return verdict;
  }
  // Groups from 4 up, and group 2 of the other family, take neither a room code patch nor key
  // replacements.
  if (in.s.group >= 4 || (!is_ages(in.s) && in.s.group == 2)) return verdict_ok;
  if (const int verdict = room_code_patch(in, collision_table, tiles); verdict != verdict_ok) return verdict;
  return key_replacements(in, tiles);
}

// The flagged-room test of an after-graphics code 8.
int flagged_room(const inputs &in) {
  const auto &s = in.s;
  kestrin_data_table_entry list{};
  if (!entry_of(in.tables, kestrin_data_flagged_rooms, &list) || s.flags_c == nullptr) return verdict_unreadable;
  // Bit i of flags_c belongs to room i of the list: entry 10 is bit 2 of byte 1. The flags' length
  // therefore limits how much of the list is searched.
  const uint32_t entries = uint32_t{s.flags_c_length} * 8;
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t room = 0;
    if (!read8(in.image, list.bank, list.address + i, &room)) return verdict_unreadable;
    if (room == s.room)
      return page_bit(s.flags_c, s.flags_c_length, i / 8, static_cast<int>(i % 8)) ? verdict_after : verdict_ok;
  }
  return verdict_unreadable;
}

// Sorts the room's after-graphics codes into those that let the prediction stand and those that
// refuse it. Code 8 has the same test in both families; the other numbers differ in meaning.
int after_graphics(const inputs &in, int v) {
  const auto &s = in.s;
  if (v == 8) return flagged_room(in);
  if (is_ages(s)) {
    if (v > 10) return verdict_after;
    if (v == 0) return (s.room_flag & 0x80) != 0 ? verdict_after : verdict_ok;
    // Codes 1 to 4, 7 and 9 pass; 5, 6 and 10 refuse.
    return (v >= 1 && v <= 4) || v == 7 || v == 9 ? verdict_ok : verdict_after;
  }
  if (v > 15) return verdict_after;
  // Refuses unless rule flag 4 is named by the rules and not set.
  if (v == 0 || v == 1)
    return in.rules.flags[3] == rule_absent || rule_set(s, in.rules.flags[3]) ? verdict_after : verdict_ok;
  if (v == 3) return (s.room_flag & 0x40) != 0 ? verdict_ok : verdict_after;
  // The opposite sense to codes 0 and 1: this one passes only when rule flag 5 is set.
  if (v == 14) return in.rules.flags[4] == rule_absent || !rule_set(s, in.rules.flags[4]) ? verdict_after : verdict_ok;
  return v == 2 ? verdict_after : verdict_ok;  // 4 to 7, 9 to 13 and 15 pass
}

// Steps 3 to 5 of the prediction: room code, after-graphics code, rooms that take another layout.
int excluded(const inputs &in) {
  const auto &s = in.s;
  kestrin_data_table_entry codes{}, after{};
  if (!entry_of(in.tables, kestrin_data_room_codes, &codes) ||
      !entry_of(in.tables, kestrin_data_after_graphics, &after))
    return verdict_unqualified;
  // Group 2 of the other family is passed over here just as substitute passes it over, so both
  // agree on which rooms have codes.
  if (is_ages(s) || s.group != 2) {
    const int code = room_value(in.image, codes, s.group, s.room);
    if (code == read_failed) return verdict_unreadable;
    if (code != unknown_code && room_code_known(s, code, s.group, s.room) == nullptr) return verdict_code;
  }
  const int v = room_value(in.image, after, s.group, s.room);
  if (v == read_failed) return verdict_unreadable;
  if (v != unknown_code) {
    if (const int verdict = after_graphics(in, v); verdict != verdict_ok) return verdict;
  }
  // The two tests together pick eight rooms: 0x14 to 0x17 and 0x24 to 0x27.
  const bool scrambled = s.room >= 0x14 && s.room <= 0x27 && (s.room & 0x0F) >= 4 && (s.room & 0x0F) <= 7;
  if (!is_ages(s) && s.group == 0 && scrambled &&
      (in.rules.flags[2] == rule_absent || global_flag(s, in.rules.flags[2]) == 1))
    return verdict_other_layout;
  return verdict_ok;
}

// The layout group to decode, or -1 (unreadable).
int layout_group(const inputs &in) {
  const auto &s = in.s;
  kestrin_data_table_entry table{};
  // Without the table the snapshot's own value is used, cut to its low three bits.
  if (!entry_of(in.tables, kestrin_data_layout_groups, &table)) return s.input_43 & 7;
  uint32_t chosen = s.input_43;
  // 0xFF means the group still has to be looked up; neighbour_snapshot puts it there for an
  // expanded tileset.
  if (chosen == 0xFF) {
    if (!is_ages(s) && s.group == 0) {
      chosen = s.state_modifier;
    } else {
      uint32_t g = s.group;
      // Room flag bit 0 moves Ages group 0 to 2 and group 1 to 3 before the lookup.
      if (is_ages(s) && g <= 1 && (s.room_flag & 1) != 0) g |= 2;
      uint8_t byte = 0;
      if (g > 7 || !read8(in.image, table.bank, table.address + g, &byte)) return -1;
      chosen = byte;
    }
  }
  return chosen > 7 ? -1 : static_cast<int>(chosen);
}

int collision_table_of(const inputs &in, uint8_t *table) {
  const auto &s = in.s;
  kestrin_data_table_entry entry{};
  if (entry_of(in.tables, 32, &entry)) {
    int varies = 0;
    if (kestrin_expanded_tileset_collisions(in.image, in.tables, s.input_42, s.state_modifier, table, &varies) != 0)
      return verdict_unreadable;
    // A table reported as varying is refused only when the tileset equals input_44. For a
    // neighbour, input_44 is the tileset of the room being left.
    return varies != 0 && s.input_42 == s.input_44 ? verdict_unreadable : verdict_ok;
  }
  uint32_t count = 0;
  // This entry's address field is a plain number, the count of tilesets, and not a place in the
  // ROM. A count of 0 switches the range test off.
  if (entry_of(in.tables, kestrin_data_tileset_count, &entry)) count = entry.address;
  int found = 0;
  if ((count != 0 && s.input_42 >= count) ||
      kestrin_decode_tileset_layout(in.image, in.tables, s.input_42, nullptr, table, nullptr, &found) != 0 ||
      found == 0)
    return verdict_unreadable;
  return verdict_ok;
}

// All of the listed tables must be there, plus either table 2 or table 32. A missing table would
// otherwise come out later as an unreadable one.
bool qualified(const kestrin_data_tables *tables) {
  kestrin_data_table_entry e{};
  for (uint32_t needed : {0u, kestrin_data_flag_tiles, kestrin_data_flag_bit_lists, kestrin_data_room_positions,
                          kestrin_data_room_codes, kestrin_data_after_graphics, kestrin_data_flagged_rooms}) {
    if (!entry_of(tables, needed, &e)) return false;
  }
  return entry_of(tables, 2, &e) || entry_of(tables, 32, &e);
}

bool arguments(const kestrin_rom_image *image, const kestrin_data_tables *tables,
               const kestrin_transition_snapshot *snapshot) {
  return image != nullptr && image->data != nullptr && tables != nullptr && snapshot != nullptr &&
         (snapshot->family == 1 || snapshot->family == 2);
}

}  // namespace

void kestrin_room_predict_collisions(const uint8_t *collision_table, const uint8_t *tiles, int small,
                                     uint8_t *collisions) {
  for (int i = 0; i < grid; ++i) collisions[i] = collision_table[tiles[i]];
  // A large room uses 15 of the 16 columns, so the last cell of each row is closed.
  if (small == 0) {
    for (int row = 0; row < 11; ++row) collisions[16 * row + 15] = 0xFF;
    return;
  }
  // A small room is 10 x 8 cells. Its border is column 10 of rows 0 to 7 and all of row 8, closed
  // with 0xFF; columns 10 and 15 are closed in rows 9 and 10 too, as cells 154, 159, 170 and 175.
  // Columns 11 to 14 keep what the table gave.
  for (int row = 0; row < 8; ++row) collisions[16 * row + 10] = collisions[16 * row + 15] = 0xFF;
  std::memset(collisions + 128, 0xFF, 16);
  for (int position : {154, 159, 170, 175}) collisions[position] = 0xFF;
}

int kestrin_room_predict_substitute(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                                    const kestrin_transition_snapshot *snapshot, const uint8_t *collision_table,
                                    uint8_t *tiles) {
  // collision_table is not required: without it, only a patch that has to mark a free cell comes
  // back as an unknown code.
  if (!arguments(image, tables, snapshot) || tiles == nullptr) return verdict_unqualified;
  const inputs in{image, tables, *snapshot, rules_of(*snapshot)};
  return substitute(in, collision_table, tiles);
}

int kestrin_room_predict_excluded(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                                  const kestrin_transition_snapshot *snapshot) {
  if (!arguments(image, tables, snapshot)) return verdict_unqualified;
  // Bit 2 covers groups 4 to 7.
  if ((snapshot->group & 4) != 0) return verdict_large;
  return excluded(inputs{image, tables, *snapshot, rules_of(*snapshot)});
}

// The checks go from cheap to costly, and the tiles are not touched until the room has passed the
// exclusions. After that, a refusal can leave them decoded or partly substituted, so outputs count
// only with verdict 0.
int kestrin_room_predict(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                         const kestrin_transition_snapshot *snapshot, uint8_t *tiles, uint8_t *collisions) {
  if (!arguments(image, tables, snapshot) || tiles == nullptr || collisions == nullptr || !qualified(tables))
    return verdict_unqualified;
  const inputs in{image, tables, *snapshot, rules_of(*snapshot)};
  if (snapshot->scroll_mode != 8) return verdict_unnamed;
  if ((snapshot->group & 4) != 0) return verdict_large;
  if (const int verdict = excluded(in); verdict != verdict_ok) return verdict;
  const int group = layout_group(in);
  if (group < 0) return verdict_unreadable;
  // Cells that the decoder does not write must not keep the caller's old bytes, because the later
  // replacement lists scan the whole grid.
  std::memset(tiles, 0, grid);
  int large = 0;
  if (kestrin_decode_room_layout(image, tables, static_cast<uint32_t>(group), snapshot->room, tiles, &large) != 0)
    return verdict_unreadable;
  if (large != 0) return verdict_large;
  std::array<uint8_t, kestrin_tileset_collisions_size> table{};
  // The table has to be ready before the substitutions, since a room's patch may look up whether a
  // cell is free.
  if (const int verdict = collision_table_of(in, table.data()); verdict != verdict_ok) return verdict;
  if (const int verdict = substitute(in, table.data(), tiles); verdict != verdict_ok) return verdict;
  // Large rooms have been refused above, so the small borders are the right ones.
  kestrin_room_predict_collisions(table.data(), tiles, 1, collisions);
  return verdict_ok;
}

namespace {

constexpr int verdict_other_way = 8, verdict_scene = 9;
constexpr int object_pages = 16, page_size = 256;

// A set has one bit per kind, 32 bytes for all 256: kind 43 is bit 3 of byte 5.
bool in_set(const uint8_t *set, uint8_t kind) { return ((set[kind / 8] >> (kind % 8)) & 1) != 0; }

// The subid list decides an interaction of a listed kind: byte 2 above 63, or its bit in the first entry's
// mask; -1 when the kind is not listed.
int subid_takes_controls(const kestrin_room_scene_subids *subids, uint8_t kind, uint8_t subid) {
  for (const kestrin_room_scene_subids *e = subids; e != nullptr && e->kind != 0; ++e) {
    // The test against 63 comes first and keeps the shift inside the 64 bits a mask can have. A
    // second entry of the same kind is not looked at.
    if (e->kind == kind) return subid > 63 || ((e->mask >> subid) & 1) != 0 ? 1 : 0;
  }
  return -1;
}

bool region_byte(const kestrin_rom_image *image, const kestrin_transition_snapshot &s, uint32_t r, uint8_t *out) {
  // Each group has 256 region bytes, one per room: group 1, room 0x20 lies 0x120 after the table's
  // start.
  return read8(image, s.rom_addresses[2][0], s.rom_addresses[2][1] + 256u * s.group + r, out);
}

// Step 2: the neighbour's number, or -1 when the crossing is not a plain edge crossing.
int neighbour_of(const kestrin_transition_snapshot &s, int direction) {
  const bool ages_inner = s.family == 1 && (s.group == 2 || s.group == 3);
  if (ages_inner) {
    // These inner groups have no map bounds to test; the link flags alone decide, with bit 6 set
    // and bit 3 clear.
    if ((s.link_flags & 0x40) == 0 || (s.link_flags & 0x08) != 0 || s.room_flags == nullptr) return -1;
  } else {
    if (s.room_flags == nullptr || s.group > 1 || s.map_width == 0 || s.map_height == 0) return -1;
    const int row = s.room / 16, column = s.room % 16;
    // Directions are 0 up, 1 right, 2 down and 3 left, and the neighbour must still be on the map.
    const bool on_map = direction == 0   ? row > s.map_y
                        : direction == 2 ? row + 1 < s.map_height
                        : direction == 3 ? column > s.map_x
                                         : column + 1 < s.map_width;
    if (!on_map) return -1;
  }
  static constexpr int steps[4] = {-16, 1, 16, -1};
  // The mask keeps the number a byte: going up from inner room 0x05 gives 0xF5.
  const int n = (s.room + steps[direction]) & 0xFF;
  if (!ages_inner && (s.link_flags & 0x01) == 0) return -1;
  return n;
}

int region_test(const kestrin_rom_image *image, const kestrin_data_tables *tables, const kestrin_transition_snapshot &s,
                uint8_t n) {
  const bool ages = s.family == 1;
  // These groups are not divided into regions, so no region byte is read for them.
  if ((ages && (s.group == 2 || s.group == 3)) || (!ages && s.group == 1)) return verdict_ok;
  uint8_t here = 0, there = 0;
  if (!region_byte(image, s, s.room, &here) || !region_byte(image, s, n, &there)) return verdict_unreadable;
  if (ages) {
    kestrin_data_table_entry expanded{};
    const bool override_rules = entry_of(tables, 32, &expanded) && s.tileset_override_rules != 0;
    // Under the override rules a region byte with bit 7 set is closed as well; without them only
    // 0x7F itself is.
    const bool region_open = override_rules ? there <= 0x7E : there != 0x7F;
    return (here & 0x7F) == (there & 0x7F) && region_open && !(s.group == 0 && n == 0x38) ? verdict_ok
                                                                                          : verdict_other_way;
  }
  if (here != there) return verdict_other_way;
  // A list of fixed length with no end mark: all five rooms are compared.
  for (uint32_t i = 0; i < 5; ++i) {
    uint8_t excluded_room = 0;
    if (!read8(image, s.rom_addresses[3][0], s.rom_addresses[3][1] + i, &excluded_room)) return verdict_unreadable;
    if (excluded_room == n) return verdict_other_way;
  }
  return verdict_ok;
}

// Steps 6 to 8: the snapshot of the neighbour, from its tileset entry.
int neighbour_snapshot(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                       const kestrin_transition_snapshot &s, uint8_t n, kestrin_transition_snapshot *out) {
  const bool ages = s.family == 1;
  kestrin_data_table_entry expanded{};
  const bool is_expanded = entry_of(tables, 32, &expanded);
  // neighbour_of has refused a snapshot without room flags, so the pointer can be used here.
  // Calling this function on its own needs the same check.
  const uint8_t flags_of_n = s.room_flags[n];
  uint32_t group = s.group;
  // Used only to look up the tileset. The snapshot made below keeps the old group, and
  // layout_group applies the flag again for itself.
  if (ages && (flags_of_n & 1) != 0) group |= 2;
  uint8_t room_tileset = 0;
  kestrin_tileset entry{};
  if (kestrin_room_tileset(image, tables, group, n, &room_tileset) != 0 ||
      kestrin_read_tileset(image, tables, room_tileset & 0x7Fu, s.state_modifier, &entry) != 0)
    return verdict_unreadable;
  if (ages && is_expanded) {
    uint8_t first = 0;
    if (!read8(image, expanded.bank, expanded.address + 3u * (room_tileset & 0x7Fu), &first) || first == 0xFF)
      return verdict_other_way;
  }
  const uint8_t flags = entry.bytes_1_4[0];
  const bool ages_inner = ages && (s.group == 2 || s.group == 3);
  // Inner rooms need bit 6 set with bits 5 and 3 clear. Others need bit 0 set with bits 6, 5 and 3
  // clear, so 0x11 passes and 0x41 does not.
  const bool plain = ages_inner ? (flags & 0x68) == 0x40 : (flags & 0x69) == 1 && (ages || entry.low_nibble == 0x0F);
  if (!plain) return verdict_other_way;
  *out = s;
  // From here on, fields copied from the current room are replaced by the neighbour's. Flag pages,
  // group and season stay, since the crossing does not change them.
  out->link_flags = flags;
  out->room = n;
  out->input_30 = ages ? static_cast<uint8_t>(entry.high_nibble & 7) : entry.high_nibble;
  out->room_flag = flags_of_n;
  if (is_expanded) {
    out->input_42 = room_tileset;
    // Makes layout_group look the group up instead of taking the current room's.
    out->input_43 = 0xFF;
    out->input_44 = s.input_42;
  } else {
    out->input_42 = entry.bytes_5_6[0];
    out->input_43 = entry.bytes_5_6[1];
  }
  return verdict_ok;
}

}  // namespace

int kestrin_room_predict_scene(const kestrin_room_scene_tables *tables, const uint8_t *object_memory) {
  // -1 says the objects could not be examined, which the caller reports differently from an object
  // that was found.
  if (object_memory == nullptr) return -1;
  // Without tables to judge by, the answer is the cautious one.
  if (tables == nullptr) return 1;
  for (int page = 0; page < object_pages; ++page) {
    const uint8_t *slot = object_memory + page * page_size;
    const uint8_t *sets[3] = {tables->interactions, tables->enemies, tables->parts};
    for (int c = 1; c <= 3; ++c) {
      // Class c of a slot lies 64 x c into its page, so class 2 of slot 3 is at 0x380. Class 0 is
      // not examined.
      const uint8_t *record = slot + 64 * c;
      if ((record[0] & 1) == 0) continue;
      if (in_set(sets[c - 1], record[1])) return 1;
      // Only a definite 1 counts; an unlisted kind, answered with -1, goes on to the next object
      // like a 0.
      if (c == 1 && subid_takes_controls(tables->subids, record[1], record[2]) == 1) return 1;
    }
  }
  return 0;
}

int kestrin_room_predict_beside(const kestrin_rom_image *image, const kestrin_data_tables *tables,
                                const kestrin_transition_snapshot *snapshot, int direction,
                                kestrin_room_exclusion_fn excluded_room, void *user, uint8_t *room, uint8_t *tiles,
                                uint8_t *collisions, uint8_t *collision_set) {
  if (!arguments(image, tables, snapshot) || room == nullptr || tiles == nullptr || collisions == nullptr ||
      direction < 0 || direction > 3)
    return verdict_unqualified;
  const kestrin_transition_snapshot &s = *snapshot;
  const bool ages = s.family == 1;
  kestrin_data_table_entry e{};
  // A bank of 0xFF marks an address that is not available. Testing these first means region_test
  // need not tell a missing table from a failed read.
  if (s.rom_addresses[2][0] == 0xFF || (!ages && s.rom_addresses[3][0] == 0xFF) || !entry_of(tables, 9, &e) ||
      !entry_of(tables, 1, &e) || (ages && entry_of(tables, 32, &e) && s.tileset_override_rules == 0))
    return verdict_unqualified;
  if (s.scroll_mode != 8) return verdict_unnamed;
  const int neighbour = neighbour_of(s, direction);
  if (neighbour < 0) return verdict_other_way;
  // The room is stored right after this, so a caller learns the neighbour's number even when a
  // later check refuses.
  const auto n = static_cast<uint8_t>(neighbour);
  *room = n;
  // Both the room being left and the one being entered have to pass the caller's test; having no
  // test counts as a refusal.
  if ((s.link_flags & 0x08) != 0 || excluded_room == nullptr || excluded_room(snapshot, s.room, user) != 0 ||
      excluded_room(snapshot, n, user) != 0)
    return verdict_other_way;
  if (const int verdict = region_test(image, tables, s, n); verdict != verdict_ok) return verdict;
  const int scene = kestrin_room_predict_scene(kestrin_room_scene_tables_of(s.family), s.link_object);
  if (scene < 0) return verdict_unnamed;
  if (scene != 0) return verdict_scene;
  kestrin_transition_snapshot beside{};
  if (const int verdict = neighbour_snapshot(image, tables, s, n, &beside); verdict != verdict_ok) return verdict;
  // Stored before the prediction runs, so it is set even if that then refuses.
  if (collision_set != nullptr) *collision_set = beside.input_30;
  if (ages || s.group != 2) {
    kestrin_data_table_entry codes{};
    if (entry_of(tables, kestrin_data_room_codes, &codes)) {
      const int code = room_value(image, codes, s.group, n);
      const code_row *row = room_code_known(beside, code, s.group, n);
      // Such a patch depends on six-byte 6, and the snapshot's copy was taken in the current room,
      // so a neighbour with this requirement is refused. A failed read falls through here and is
      // reported by the prediction below.
      if (row != nullptr && (row->requirements & 0x20) != 0) return verdict_code;
    }
  }
  // The copied scroll mode is still 8, so the call passes that test and goes on to check the
  // neighbour's own exclusions.
  return kestrin_room_predict(image, tables, &beside, tiles, collisions);
}
