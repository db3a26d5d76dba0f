// The next-room prediction on a small synthetic ROM: one small room per group, an expanded tileset's
// collision table and the game's lists of layout changes, each placed by the test-ROM builder and changed
// in place by the cases.
#include "world/room_predict.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "support/test_rom.h"
#include "world/predict_fixture.h"

namespace room_predict_test {
namespace {

using namespace predict_fixture;

// Checks the next-room prediction by placing tables in a synthetic ROM, changing one condition and
// comparing the verdict or the tiles that come out. Three entry points are driven: predict() for
// the whole prediction, substitute() for the tile replacement step alone, and beside() for the
// room next to the present one in a given direction. The snapshot points into the World it was
// taken from, so later writes to the World are seen through an older snapshot, and the World has
// to outlive it. The same verdict numbers run through all three, with 0 for success.
TEST(RoomPredict, VerdictNames) {
  EXPECT_STREQ(kestrin_room_predict_verdict_name(0), "predicted");
  EXPECT_STREQ(kestrin_room_predict_verdict_name(7), "a table unreadable");
  EXPECT_STREQ(kestrin_room_predict_verdict_name(9), "objects that may take the controls");
  EXPECT_STREQ(kestrin_room_predict_verdict_name(10), "?");
  EXPECT_STREQ(kestrin_room_predict_verdict_name(-1), "?");
}

// Each case starts from a setup that predicts cleanly and changes only what its row names, so the
// verdict can be put down to that change. Verdicts 8 and 9 do not occur here; RefusedCrossings
// gets them from the prediction of a neighbour.
TEST(RoomPredict, OneCasePerVerdict) {
  struct Case {
    const char *what;
    std::function<void(PredictRom &, World &, kestrin_transition_snapshot &)> change;
    int verdict;
  };
  const Case cases[] = {
      {"plain", [](PredictRom &, World &, kestrin_transition_snapshot &) {}, 0},
      {"no room-code table",
       [](PredictRom &r, World &, kestrin_transition_snapshot &) { r.tables.entries[kestrin_data_room_codes] = {}; },
       1},
      {"family", [](PredictRom &, World &, kestrin_transition_snapshot &s) { s.family = 3; }, 1},
      {"scroll mode", [](PredictRom &, World &, kestrin_transition_snapshot &s) { s.scroll_mode = 4; }, 2},
      {"dungeon group", [](PredictRom &, World &, kestrin_transition_snapshot &s) { s.group = 4; }, 3},
      {"unknown room code", [](PredictRom &r, World &, kestrin_transition_snapshot &) { r.code(0, room, 0x99); }, 4},
      {"code of another room", [](PredictRom &r, World &, kestrin_transition_snapshot &) { r.code(0, room, 0x09); }, 4},
      {"after graphics",
       [](PredictRom &r, World &, kestrin_transition_snapshot &s) {
         r.after(0, room, 0);
         s.room_flag = 0x80;
       },
       5},
      {"after graphics passes", [](PredictRom &r, World &, kestrin_transition_snapshot &) { r.after(0, room, 3); }, 0},
      {"flagged room set",
       [](PredictRom &r, World &w, kestrin_transition_snapshot &) {
         // The room stands at index 1 of the list, after 0x22, and the page byte has bit 1 (0x02)
         // set. The next case keeps the same lookup but leaves the room out of the list, which
         // gives 7 and not a pass.
         r.after(0, room, 8);
         r.poke(4, flagged_at, {0x22, room});
         w.page141[0] = 0x02;
       },
       5},
      {"flagged room missing",
       [](PredictRom &r, World &, kestrin_transition_snapshot &) {
         r.after(0, room, 8);
         r.poke(4, flagged_at, {0x22, 0x23});
       },
       7},
      {"other layout",
       [](PredictRom &, World &w, kestrin_transition_snapshot &s) {
         // All three parts are needed: family 2, a room inside the affected block (0x15) and the
         // rule flag set. Global flag 5 is bit 5 of byte 0, hence 0x20.
         s.family = 2;
         s.room = 0x15;
         s.table_constants_16[0] = 0x05FF;  // rule flag 3 is global flag 5
         w.global[0] = 0x20;
       },
       6},
      {"position beyond the room",
       [](PredictRom &r, World &, kestrin_transition_snapshot &s) {
         // The room flag shares the entry's condition bit, so the entry applies. Its position,
         // 200, lies past the last of the 176 cells (175), and the prediction gives up with 7
         // instead of writing there.
         r.flag_tiles(0, {room, 0x01, 200, 0x55, 0, 0, 0, 0});
         s.room_flag = 0x01;
       },
       7},
      {"layout group above 7", [](PredictRom &, World &, kestrin_transition_snapshot &s) { s.input_43 = 0x08; }, 0},
      {"no rule tile", [](PredictRom &, World &, kestrin_transition_snapshot &s) { s.table_constant = 0xFFFFFFFF; }, 7},
      {"tileset not found",
       [](PredictRom &r, World &, kestrin_transition_snapshot &) {
         r.tables.entries[32] = {2, 0x7FF0};
       },
       7},
  };
  for (const Case &c : cases) {
    PredictRom rom;
    World world;
    // The snapshot comes before the change. Cases that write to the World still take effect
    // because the snapshot holds pointers to its arrays, while cases that change plain fields must
    // write to s itself.
    auto s = world.snapshot();
    c.change(rom, world, s);
    EXPECT_EQ(predict(rom, s).verdict, c.verdict) << c.what;
  }
}

TEST(RoomPredict, PlainRoomTilesAndBorderMarks) {
  PredictRom rom;
  World world;
  auto s = world.snapshot();
  const Prediction p = predict(rom, s);
  ASSERT_EQ(p.verdict, 0);
  // The grid is 11 rows of 16 cells, and a small room fills only the first 8 rows and 10 columns.
  // Cell 25 is row 1, column 9 and belongs to the room; cell 26 is column 10 and holds tile 0.
  for (int i = 0; i < 176; ++i) {
    const int row = i / 16, column = i % 16;
    const bool inside = row < 8 && column < 10;
    EXPECT_EQ(p.tiles[i], inside ? base_tile : 0) << i;
    // The four single indexes are columns 10 and 15 of rows 9 and 10: 9 * 16 + 10 = 154 and 10 *
    // 16 + 15 = 175. Together with the first two terms they mark both columns down the whole grid
    // and all of row 8.
    const bool border =
        (row < 8 && (column == 10 || column == 15)) || row == 8 || i == 154 || i == 159 || i == 170 || i == 175;
    EXPECT_EQ(p.collisions[i], border ? 0xFF : inside ? 0 : 0) << i;  // tile 0 and tile 1 both collide 0
  }
}

TEST(RoomPredict, SeasonsRoomsThatTakeAnotherLayout) {
  for (int r = 0x10; r < 0x30; ++r) {
    PredictRom rom;
    World world;
    auto s = world.snapshot(2);
    s.room = static_cast<uint8_t>(r);
    s.table_constants_16[0] = 0x05FF;
    world.global[0] = 0x20;
    // Two rows of four rooms are affected. The loop runs from 0x10 to 0x2F so that the rooms right
    // beside the block, such as 0x13 and 0x18, are shown to keep their own layout.
    const bool scrambled = (r >= 0x14 && r <= 0x17) || (r >= 0x24 && r <= 0x27);
    EXPECT_EQ(predict(rom, s).verdict, scrambled ? 6 : 0) << r;
    world.global[0] = 0;
    EXPECT_EQ(predict(rom, s).verdict, 0) << r;
    s.table_constants_16[0] = 0xFFFF;  // an absent rule flag counts as set
    EXPECT_EQ(predict(rom, s).verdict, scrambled ? 6 : 0) << r;
  }
}

// The substitution alone, on a room of base tiles, with the collision table tile / 2.
struct Substituted {
  // 0 when the substitution went through, otherwise a verdict number: the cases below see 4 for a
  // room code that cannot be applied and 7 for a list that cannot be followed.
  int result;
  std::array<uint8_t, 176> tiles;
};

Substituted substitute(const PredictRom &rom, const kestrin_transition_snapshot &s, bool with_table = true) {
  Substituted out{};
  // Every cell starts as the base tile, so a cell that differs afterwards was written by the
  // substitution.
  out.tiles.fill(base_tile);
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i / 2);
  const auto image = rom.image();
  out.result =
      kestrin_room_predict_substitute(&image, &rom.tables, &s, with_table ? table.data() : nullptr, out.tiles.data());
  return out;
}

TEST(RoomPredictPatches, EachKindOfConditionTrueAndFalse) {
  struct Case {
    const char *what;
    uint32_t family;
    uint8_t group, r, code;
    std::function<void(World &, kestrin_transition_snapshot &)> make_true;
    int position;
    uint8_t tile;
  };
  const Case cases[] = {
      {"room flag bit", 1, 1, 0x38, 0x09, [](World &, auto &s) { s.room_flag = 0x80; }, 116, 0xF9},
      {"global flag", 1, 0, 0x38, 0x08, [](World &w, auto &) { w.global[2] = 0x04; }, 118, 0xF9},
      {"room flags byte", 1, 0, 0x0B, 0x26, [](World &w, auto &) { w.all_flags[0x0A] = 0x40; }, 67, 0xDD},
      {"group page", 1, 1, 0x27, 0x28, [](World &w, auto &) { w.group_flags[0x35] = 0x80; }, 69, 0x02},
      {"six byte", 1, 0, 0xE0, 0x30, [](World &, auto &s) { s.six_bytes[2] = 0x10; }, 70, 0xDD},
      {"entry 220 page", 1, 0, 0x98, 0x35, [](World &w, auto &) { w.page220[9] = 0x01; }, 36, 0x3A},
      {"season", 2, 0, 0x7F, 0x11, [](World &, auto &s) { s.state_modifier = 3; }, 71, 0xEA},
      {"not bit 7", 2, 0, 0x0D, 0x18, [](World &, auto &s) { s.room_flag = 0; }, 100, 0xFF},
      {"vine", 1, 0, 0x2C, 0x19, [](World &w, auto &) { w.all_flags[0x1F0] = 0x17; }, 6, 0x5D},
      {"vine top", 1, 0, 0x61, 0x21, [](World &w, auto &) { w.all_flags[0x1F1] = 0x22; }, 1, 0x56},
      {"destroyed or ruined", 2, 0, 0x6F, 0x20,
       [](World &w, auto &s) {
         s.room_flag = 0x40;
         w.global[2] = 0x04;
       },
       54, 0xA8},
  };
  for (const Case &c : cases) {
    // The false case matters as much as the true one: it shows that the patch depends on its
    // condition and is not applied whenever the room code matches.
    for (const bool holds : {false, true}) {
      PredictRom rom;
      World world;
      auto s = world.snapshot(c.family);
      s.group = c.group;
      s.room = c.r;
      if (c.family == 2 && c.code == 0x18) s.room_flag = 0x80;  // the false case of "not bit 7"
      if (c.code == 0x35) s.six_bytes[1] = 0x01;                // ... and of "bit 0 of six 2 clear or ..."
      // This has to follow the two lines above, since a true case may overwrite what they set:
      // "not bit 7" clears the room flag again. For code 0x35 the six byte stays set, so the page
      // 220 bit alone makes the condition hold.
      if (holds) c.make_true(world, s);
      rom.code(c.group, c.r, c.code);
      const Substituted out = substitute(rom, s);
      EXPECT_EQ(out.result, 0) << c.what;
      EXPECT_EQ(out.tiles[c.position], holds ? c.tile : base_tile) << c.what << (holds ? " holds" : " fails");
    }
  }
}

TEST(RoomPredictPatches, UnknownCodesAndShortPages) {
  PredictRom rom;
  World world;
  auto s = world.snapshot();
  s.room = 0x0B;
  rom.code(0, 0x0B, 0x26);
  EXPECT_EQ(substitute(rom, s).result, 0);
  s.room_flags_length = 10;  // rflag 0A needs 11 bytes: the code is unknown, not unreadable
  EXPECT_EQ(substitute(rom, s).result, 4);
  s.room_flags_length = 11;
  EXPECT_EQ(substitute(rom, s).result, 0);
  // The length is back at 11, which passed just above, so the 4 comes from the replay switch
  // alone. It is turned on again before the global flag check for the same reason.
  s.room_code_replay = 0;
  EXPECT_EQ(substitute(rom, s).result, 4);
  s.room_code_replay = 1;
  s.room = 0x38;
  rom.code(0, 0x38, 0x08);
  s.global_flags_length = 2;  // global flag 12 lies in byte 2; the row also needs more than 5 bytes
  EXPECT_EQ(substitute(rom, s).result, 4);
  // A known code that the patch table lacks.
  s.global_flags_length = 8;
  s.room = 0x5C;
  rom.code(0, 0x5C, 0x14);
  EXPECT_EQ(substitute(rom, s).result, 0);
  // Room and flags stay as they were for the call before; only the code differs, and it alone
  // turns the result from 0 to 4.
  rom.code(0, 0x5C, 0x27);
  EXPECT_EQ(substitute(rom, s).result, 4);
}

TEST(RoomPredictPatches, VineFallbackPositions) {
  struct Case {
    uint8_t byte;
    int position;
    uint8_t tile;
  };
  // Byte 20 is used directly as the position. Byte 200 lies beyond cell 175, so nothing is written
  // and the result is still 0. Byte 0x17 is 23, but its tile lands at 6: it has a position of its
  // own and does not take the fallback.
  const Case cases[] = {{20, 20, 0x8C}, {200, -1, 0}, {0x17, 6, 0x5D}};
  for (const Case &c : cases) {
    PredictRom rom;
    World world;
    auto s = world.snapshot();
    s.room = 0x2C;
    rom.code(0, 0x2C, 0x19);
    world.all_flags[0x1F0] = c.byte;
    const Substituted out = substitute(rom, s);
    EXPECT_EQ(out.result, 0) << int{c.byte};
    for (int i = 0; i < 176; ++i) {
      if (i == c.position) {
        EXPECT_EQ(out.tiles[i], c.tile) << int{c.byte};
      } else if (c.position < 0) {
        EXPECT_EQ(out.tiles[i], base_tile) << int{c.byte} << " at " << i;
      }
    }
  }
  // Without a collision table the fallback cannot tell a free tile.
  PredictRom rom;
  World world;
  auto s = world.snapshot();
  s.room = 0x2C;
  rom.code(0, 0x2C, 0x19);
  // The same byte succeeded above with a table, so the missing table is what gives 4.
  world.all_flags[0x1F0] = 20;
  EXPECT_EQ(substitute(rom, s, false).result, 4);
}

TEST(RoomPredictLists, FlagDependentTiles) {
  PredictRom rom;
  World world;
  auto s = world.snapshot();
  s.room_flag = 0x02;
  // The word holds two rule flags, flag 2 in the low byte and flag 3 in the high byte, with FF for
  // an absent one. Here 03 names global flag 3, which is bit 0x08 of byte 0.
  s.table_constants_16[0] = 0xFF03;  // rule flag 2 is global flag 3
  // An entry whose condition shares a bit, one that does not, another room's, an F2 entry whose flag is clear
  // (ending the list), and one after it that would hold.
  rom.flag_tiles(0, {room, 0x02, 5, 0x61, room, 0x04, 6, 0x62, 0x11, 0x02, 7, 0x63,
                     room, 0xF2, 8, 0x64, room, 0x02, 9, 0x65, 0,    0,    0, 0});
  Substituted out = substitute(rom, s);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.tiles[5], 0x61);
  EXPECT_EQ(out.tiles[6], base_tile);
  EXPECT_EQ(out.tiles[7], base_tile);
  EXPECT_EQ(out.tiles[8], base_tile);
  EXPECT_EQ(out.tiles[9], base_tile);  // after the F2 entry: not applied
  world.global[0] = 0x08;              // the flag set: F2 applies and the list goes on
  // substitute() starts again from a grid of base tiles, so nothing written by the first call can
  // make these checks pass.
  out = substitute(rom, s);
  EXPECT_EQ(out.tiles[8], 0x64);
  EXPECT_EQ(out.tiles[9], 0x65);
  // An F2 entry whose rule flag is absent cannot be decided, so the result is 7. This differs from
  // rule flag 3 in the Seasons rooms, where an absent flag counts as set.
  s.table_constants_16[0] = 0xFFFF;  // no rule flag 2
  EXPECT_EQ(substitute(rom, s).result, 7);
}

TEST(RoomPredictLists, RoomFlagTileAndKeys) {
  PredictRom rom;
  World world;
  auto s = world.snapshot();
  s.room_flag = 0x40;  // shares the rule mask
  // Position comes before room in this list. The entry for this room stands behind another room's
  // entry and two zero bytes and is still found, so zeros do not end the search.
  rom.poke(4, PredictRom::positions_list(0), {0x21, 0x11, 0, 0, 0x33, room, 0, 0, 0xFF});
  Substituted out = substitute(rom, s);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.tiles[0x33], 0x99);
  // Replace by key at the position named by entry 124's byte less 1.
  rom.poke(4, keys2_at, {0x07, 0x70, base_tile, 0x71, 0});
  s.input_49 = 41;
  out = substitute(rom, s);
  EXPECT_EQ(out.tiles[40], 0x71);
  // Cell 199 does not exist, and here that fails with 7, whereas the vine byte 200 is passed over
  // with result 0.
  s.input_49 = 200;  // a position beyond the room
  EXPECT_EQ(substitute(rom, s).result, 7);
}

struct Beside {
  int verdict;
  uint8_t room, collision_set;
  std::array<uint8_t, 176> tiles, collisions;
};

// A callback answers nonzero for a room that must not take part. A null callback is not read as
// "no exclusions": the crossing is then refused with 8.
int exclude_none(const kestrin_transition_snapshot *, uint8_t, void *) { return 0; }
int exclude_0x11(const kestrin_transition_snapshot *, uint8_t r, void *) { return r == 0x11 ? 1 : 0; }

Beside beside(const PredictRom &rom, const kestrin_transition_snapshot &s, int direction,
              kestrin_room_exclusion_fn exclude = exclude_none) {
  Beside b{};
  const auto image = rom.image();
  b.verdict = kestrin_room_predict_beside(&image, &rom.tables, &s, direction, exclude, nullptr, &b.room, b.tiles.data(),
                                          b.collisions.data(), &b.collision_set);
  return b;
}

// Adds object memory and the map fields a crossing needs to the plain World. The snapshot from
// around() points at this object's arrays, so it must not be used after the object is gone.
struct Neighbourhood : World {
  // 16 slots of 256 bytes. Within a slot the cases place interactions at 64, enemies at 128 and
  // parts at 192; there byte 0 says the object is in use, byte 1 is its kind and byte 2 its subid.
  std::array<uint8_t, 4096> objects{};

  kestrin_transition_snapshot around(uint32_t family = 1) {
    auto s = snapshot(family);
    s.room = 0x11;  // row 1, column 1
    s.link_flags = 0x01;
    s.map_width = s.map_height = 16;
    // Bank, then address, of the region table, with one byte per room: the cases change room
    // 0x12's region at 0x4012. Bank 0xFF stands for an absent table.
    s.rom_addresses[2][0] = 5;
    s.rom_addresses[2][1] = 0x4000;
    s.rom_addresses[3][0] = 5;
    s.rom_addresses[3][1] = 0x4700;  // five excluded rooms: 0 0 0 0 0
    s.tileset_override_rules = 1;
    s.link_object = objects.data();
    return s;
  }
};

TEST(RoomPredictBeside, PlainCrossingPredictsTheNeighbour) {
  PredictRom rom;
  Neighbourhood world;
  const auto s = world.around();
  const Beside b = beside(rom, s, 1);
  ASSERT_EQ(b.verdict, 0);
  EXPECT_EQ(b.room, 0x12);
  EXPECT_EQ(b.collision_set, 2);
  EXPECT_EQ(b.tiles[0], base_tile);
  EXPECT_EQ(b.collisions[10], 0xFF);
  // Directions run up, right, down, left, so from 0x11 they lead to 0x01, 0x12, 0x21 and 0x10: a
  // row is 16 rooms, a column is 1.
  for (int d = 0; d < 4; ++d) EXPECT_EQ(beside(rom, s, d).verdict, 0) << d;
  EXPECT_EQ(beside(rom, s, 0).room, 0x01);
  EXPECT_EQ(beside(rom, s, 3).room, 0x10);
}

TEST(RoomPredictBeside, RefusedCrossings) {
  struct Case {
    const char *what;
    std::function<void(PredictRom &, Neighbourhood &, kestrin_transition_snapshot &)> change;
    int direction, verdict;
  };
  using R = PredictRom;
  using N = Neighbourhood;
  using S = kestrin_transition_snapshot;
  // The map limits are tested on both sides. Link's room is row 1, column 1: going down enters row
  // 2, which a height of 2 refuses and a height of 3 allows, and going up is refused once map_y
  // makes row 1 the first.
  const Case cases[] = {
      {"up beyond the first row", [](R &, N &, S &s) { s.map_y = 1; }, 0, 8},
      {"up inside", [](R &, N &, S &s) { s.map_y = 0; }, 0, 0},
      {"left beyond the first column", [](R &, N &, S &s) { s.map_x = 1; }, 3, 8},
      {"down at the height", [](R &, N &, S &s) { s.map_height = 2; }, 2, 8},
      {"down below the height", [](R &, N &, S &s) { s.map_height = 3; }, 2, 0},
      {"right at the width", [](R &, N &, S &s) { s.map_width = 2; }, 1, 8},
      {"region differs", [](R &r, N &, S &) { r.poke(5, 0x4012, {0x05}); }, 1, 8},
      {"region above 7E (expanded tilesets)", [](R &r, N &, S &) { r.poke(5, 0x4012, {0x80}); }, 1, 8},
      {"region closed", [](R &r, N &, S &) { r.poke(5, 0x4012, {0x7F}); }, 1, 8},
      {"enemy 70",
       [](R &, N &w, S &) {
         // An enemy in slot 3, so the search has to go past the first slot. The row after it sets
         // only the kind and passes, because an object not in use is ignored.
         w.objects[3 * 256 + 128] = 1;
         w.objects[3 * 256 + 129] = 0x70;
       },
       1, 9},
      {"enemy 70 not in use", [](R &, N &w, S &) { w.objects[3 * 256 + 129] = 0x70; }, 1, 0},
      {"interaction by subid",
       [](R &, N &w, S &) {
         w.objects[64] = 1;
         w.objects[65] = 0x31;
         w.objects[66] = 7;
       },
       1, 9},
      {"interaction of another subid",
       [](R &, N &w, S &) {
         w.objects[64] = 1;
         w.objects[65] = 0x31;
         w.objects[66] = 6;
       },
       1, 0},
      {"no object memory", [](R &, N &, S &s) { s.link_object = nullptr; }, 1, 2},
      {"no room flags", [](R &, N &, S &s) { s.room_flags = nullptr; }, 1, 8},
      {"not a map area", [](R &, N &, S &s) { s.link_flags = 0; }, 1, 8},
      {"area bit 3", [](R &, N &, S &s) { s.link_flags = 0x09; }, 1, 8},
      {"no region table", [](R &, N &, S &s) { s.rom_addresses[2][0] = 0xFF; }, 1, 1},
      {"override rules off", [](R &, N &, S &s) { s.tileset_override_rules = 0; }, 1, 1},
      {"scroll mode", [](R &, N &, S &s) { s.scroll_mode = 1; }, 1, 2},
      {"tileset flags", [](R &r, N &, S &) { r.poke(6, 0x4000 + 8 * 3 + 1, {0x09}); }, 1, 8},
      {"group 2", [](R &, N &, S &s) { s.group = 2; }, 1, 8},
  };
  for (const Case &c : cases) {
    PredictRom rom;
    Neighbourhood world;
    auto s = world.around();
    c.change(rom, world, s);
    EXPECT_EQ(beside(rom, s, c.direction).verdict, c.verdict) << c.what;
  }
  PredictRom rom;
  Neighbourhood world;
  const auto s = world.around();
  EXPECT_EQ(beside(rom, s, 1, exclude_0x11).verdict, 8);  // the present room excluded
  EXPECT_EQ(beside(rom, s, 1, nullptr).verdict, 8);
  EXPECT_EQ(beside(rom, s, 4).verdict, 1);
}

TEST(RoomPredictBeside, SeasonsExcludedRoomsAndEqualRegions) {
  PredictRom rom;
  Neighbourhood world;
  auto s = world.around(2);
  rom.tables.entries[32] = {};              // Seasons reads collisions through the tileset layouts
  EXPECT_EQ(beside(rom, s, 1).verdict, 1);  // neither tileset layouts nor expanded tilesets: not qualified
  // Room 0x12, the one being entered, is now on the excluded list. The verdict moves from 1 to 8
  // although the tileset layouts are still absent, so exclusion is judged before that
  // qualification.
  rom.poke(5, 0x4700, {0x33, 0x12});
  EXPECT_EQ(beside(rom, s, 1).verdict, 8);
  // Takes room 0x12 off the list again, so that the 8 below comes from its region byte and not
  // from the exclusion.
  rom.poke(5, 0x4700, {0x33, 0x34});
  rom.poke(5, 0x4012, {0x80});
  EXPECT_EQ(beside(rom, s, 1).verdict, 8);
}

TEST(RoomPredictScene, ObjectMemory) {
  std::array<uint8_t, 4096> objects{};
  const auto *ages = kestrin_room_scene_tables_of(1);
  EXPECT_EQ(kestrin_room_predict_scene(ages, nullptr), -1);
  EXPECT_EQ(kestrin_room_predict_scene(nullptr, objects.data()), 1);
  EXPECT_EQ(kestrin_room_predict_scene(ages, objects.data()), 0);
  // The offset is 4032, the last 64-byte block of the memory, so a search that stopped one slot
  // early would miss it.
  objects[15 * 256 + 192] = 1;  // a part of kind 0x55 in the last slot
  objects[15 * 256 + 193] = 0x55;
  EXPECT_EQ(kestrin_room_predict_scene(ages, objects.data()), 1);
  EXPECT_EQ(kestrin_room_predict_scene(kestrin_room_scene_tables_of(2), objects.data()), 0);
  // Clearing the in-use byte is enough to retire the part; its kind stays behind and must not
  // count.
  objects[15 * 256 + 192] = 0;
  objects[64] = 1;  // an interaction of a listed kind with a subid above 63
  objects[65] = 0x6C;
  // A subid above 63 counts as one that may take the controls, while subid 2 of the same kind does
  // not.
  objects[66] = 64;
  EXPECT_EQ(kestrin_room_predict_scene(ages, objects.data()), 1);
  objects[66] = 2;
  EXPECT_EQ(kestrin_room_predict_scene(ages, objects.data()), 0);
  EXPECT_EQ(kestrin_room_scene_tables_of(3), nullptr);
}

}  // namespace
}  // namespace room_predict_test
