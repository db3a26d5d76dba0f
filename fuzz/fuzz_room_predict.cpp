// Fuzz target: the next-room prediction (the room entered and the room beside), the substitution and the
// tile-type reader over random images, data tables and snapshots.
//
// Input: the header's fields read one after another (a byte past the input's end reads 0), then the image.
// Every buffer handed over is exactly as large as its length says, and the outputs are exactly 176 bytes, so
// any access past one is reported.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/room_predict.h"
#include "fuzz/input_reader.h"
#include "world/room_transition.h"

namespace {

using reader = kestrin::fuzz::input_reader;

// The order is part of the input format: each entry takes three header bytes, a bank and then an
// address word, so the 22 entries take 66 bytes. Reordering or inserting one changes what saved
// inputs mean. Entries not listed stay zero.
constexpr uint32_t kEntries[] = {0, 1, 2, 3, 4, 5, 6, 9, 32, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

// Decides by the room's low bit alone, so a changed room number is enough to reach both answers.
int exclude_odd(const kestrin_transition_snapshot *, uint8_t room, void *) { return room & 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reader in{data, size};
  kestrin_transition_snapshot s{};
  // Bit 0 picks the family, bit 1 fixes the scroll mode, bit 2 hands over a collision table and
  // bits 6-7 choose the side. With 0xC3: family 2, scroll mode 8, no table, side 3.
  const uint8_t pick = in.byte();
  s.family = 1u + (pick & 1);
  s.group = in.byte();
  s.room = in.byte();
  // With bit 1 set no byte is read here, so every later field starts one byte earlier in the
  // input.
  s.scroll_mode = (pick & 2) != 0 ? 8 : in.byte();
  s.link_flags = in.byte();
  s.input_30 = in.byte();
  s.input_42 = in.byte();
  s.input_43 = in.byte();
  s.input_44 = in.byte();
  s.room_flag = in.byte();
  s.state_modifier = in.byte();
  s.input_45 = in.byte();
  for (auto &b : s.input_46) b = in.byte();
  s.input_47 = in.byte();
  s.input_48 = in.byte();
  s.input_49 = in.byte();
  for (auto &b : s.six_bytes) b = in.byte();
  s.six_bytes_read = in.byte();
  s.room_code_replay = in.byte() & 1;
  s.tileset_override_rules = in.byte() & 1;
  s.map_width = in.byte();
  s.map_height = in.byte();
  s.map_x = in.byte();
  s.map_y = in.byte();
  s.table_constant = uint32_t{in.word()} | uint32_t{in.word()} << 16;
  s.table_constants_16[0] = in.word();
  s.table_constants_16[1] = in.word();
  s.table_address_bank = in.byte();
  s.table_address = in.word();
  // Rows 0 and 1 stay zero during the predictions; row 1 is filled only before the last call.
  for (int i = 2; i < 4; ++i) {
    s.rom_addresses[i][0] = in.byte();
    s.rom_addresses[i][1] = in.word();
  }
  kestrin_data_tables tables{};
  for (const uint32_t entry : kEntries) {
    tables.entries[entry].bank = in.byte();
    tables.entries[entry].address = in.word();
  }
  const uint8_t present = in.byte();
  // All six are read whatever the presence bits say, so those bits change only the pointers, never
  // where the later bytes fall. The snapshot borrows this memory, so the vectors must outlive
  // every call below.
  std::vector<uint8_t> global = in.bytes(in.byte() & 0x3F), page141 = in.bytes(in.byte() & 0x0F),
                       page220 = in.bytes(in.byte() & 0x0F), all_flags = in.bytes(in.word() & 0x3FF),
                       group_flags = in.bytes(256), objects = in.bytes(4096);
  if ((present & 1) != 0) {
    s.global_flags = global.data();
    s.global_flags_length = static_cast<uint16_t>(global.size());
  }
  if ((present & 2) != 0) {
    s.flags_c = page141.data();
    s.flags_c_length = static_cast<uint16_t>(page141.size());
  }
  if ((present & 4) != 0) {
    s.flags_d = page220.data();
    s.flags_d_length = static_cast<uint16_t>(page220.size());
  }
  if ((present & 8) != 0) {
    s.room_flags_all = all_flags.data();
    s.room_flags_length = static_cast<uint16_t>(all_flags.size());
  }
  // These two carry no length in the snapshot, hence their fixed sizes of 256 and 4096 bytes.
  if ((present & 16) != 0) s.room_flags = group_flags.data();
  if ((present & 32) != 0) s.link_object = objects.data();
  const std::vector<uint8_t> image_bytes(data + in.at, data + size);
  const kestrin_rom_image image{image_bytes.data(), image_bytes.size()};

  std::vector<uint8_t> tiles(kestrin_room_predict_size), collisions(kestrin_room_predict_size);
  const int verdict = kestrin_room_predict(&image, &tables, &s, tiles.data(), collisions.data());
  if (verdict < 0 || verdict > 9) __builtin_trap();
  uint8_t room = 0, set = 0;
  // The same output buffers serve again, so what the first prediction wrote may be overwritten.
  const int beside = kestrin_room_predict_beside(&image, &tables, &s, pick >> 6, exclude_odd, nullptr, &room,
                                                 tiles.data(), collisions.data(), &set);
  if (beside < 0 || beside > 9) __builtin_trap();
  std::vector<uint8_t> collision_table(256, 0);
  // Works on whatever tiles the two predictions left.
  kestrin_room_predict_substitute(&image, &tables, &s, (pick & 4) != 0 ? collision_table.data() : nullptr,
                                  tiles.data());
  kestrin_room_predict_excluded(&image, &tables, &s);
  for (uint32_t k = 0; k < 9; ++k)
    kestrin_room_transition_tile_type(&image, s.table_address_bank, s.table_address, k, s.room);
  // Row 1 borrows row 2's address, which gives the last call input-driven values there without
  // more header bytes.
  s.rom_addresses[1][0] = s.rom_addresses[2][0];
  s.rom_addresses[1][1] = s.rom_addresses[2][1];
  kestrin_room_transition_special_room(image.data, image.size, &s, s.group, s.room);
  return 0;
}
