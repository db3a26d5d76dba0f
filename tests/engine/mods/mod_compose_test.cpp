// Mod houses composed into synthetic Ages and Seasons images: the houses' checks, the interiors chosen, the layouts
// stamped and copied, the objects and tables of the interiors, the warps, the finished image and every refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/mods/mod_compose.h"
#include "engine/mods/mod_set.h"
#include "engine/mods/mod_warps.h"
#include "game/layout.h"
#include "game/tileset.h"
#include "support/house_image.h"
#include "tests/engine/mods/mod_fixture.h"

namespace mod_compose_test {

using kestrin::test::Game;
using kestrin::test::HouseImage;
using kestrin::test::room_tiles;

// Frees a mod through the engine's own release function, so records made by bare_mod and owned by
// mod_ptr go the same way as the engine's mods. The unique_ptr skips the call when it holds null.
struct mod_free {
  void operator()(kestrin_mod *mod) const { kestrin_mod_free(mod); }
};
using mod_ptr = std::unique_ptr<kestrin_mod, mod_free>;

// A house in a town room of group 0. Column and row place the facade's top left tile, so the door
// is at column + 1, row + 2 and its front one row lower.
struct house_plan {
  const char *name;
  uint8_t room, col, row;
};

// A mod record as the composition reads it: its name, game, houses and one keeper per house.
mod_ptr bare_mod(const char *name, int32_t game, const std::vector<house_plan> &houses) {
  // The zeroed memory matters twice: both counters start at 0, and interior group and room read 0
  // until a composition succeeds, which the refusal tests compare against.
  mod_ptr mod(static_cast<kestrin_mod *>(std::calloc(1, sizeof(kestrin_mod))));
  std::snprintf(mod->name, sizeof mod->name, "%s", name);
  mod->game = game;
  for (const house_plan &h : houses) {
    // The slot is taken here but house_count goes up only at the end of the loop body, so the
    // keeper can still be given this house's index.
    kestrin_mod_house &house = mod->houses[mod->house_count];
    std::snprintf(house.name, sizeof house.name, "%s", h.name);
    house.room = h.room;
    house.col = h.col;
    house.row = h.row;
    kestrin_mod_npc &keeper = mod->npcs[mod->npc_count++];
    std::snprintf(keeper.name, sizeof keeper.name, "keeper of %s", h.name);
    // The old count is this house's index. With two houses the keepers get 0 and 1, and the
    // neighbour added after the loop becomes npcs[2].
    keeper.house = static_cast<int32_t>(mod->house_count++);
  }
  kestrin_mod_npc &other = mod->npcs[mod->npc_count++];  // an NPC of the game stays where it is
  std::snprintf(other.name, sizeof other.name, "neighbour");
  other.group = 1;
  other.room = 0x23;
  // The value must be set by hand, because the 0 left by calloc would tie this NPC to the first
  // house.
  other.house = -1;
  return mod;
}

// What one mod_compose call gave back. The image is empty unless the call returned a buffer;
// image_given tells success with an image from success without one. The log is the standard error
// of the mod_compose call alone.
struct composed {
  int result;
  std::string message;
  std::vector<uint8_t> image;
  bool image_given;
  std::string log;
};

// mod_compose_into, into a room of other bytes, before mod_compose: every case answers both alike.
struct composed_into {
  // The first three are compared with mod_compose's own answers by compose, where the size must be
  // 0 when there is no image.
  int result;
  std::string message;
  size_t size;
  std::vector<uint8_t> room;
};

// Runs the variant that writes into the caller's buffer, which is exactly the size of a composed
// image.
composed_into compose_into(const std::vector<uint8_t> &rom, const std::vector<kestrin_mod *> &mods) {
  // The size of 7 and the fill of 0xA5 are values no right answer has, so a size left unset or a
  // room written without need shows up in compose.
  composed_into c{0, "", 7, std::vector<uint8_t>(kestrin_mod_compose_size, 0xA5)};
  char message[256] = "";
  testing::internal::CaptureStderr();
  c.result = mod_compose_into(mods.data(), static_cast<uint32_t>(mods.size()), rom.data(), rom.size(), c.room.data(),
                              &c.size, message, sizeof message);
  // The capture has to be ended before compose starts its own. The text is dropped, since the
  // tests read the log of the second run.
  testing::internal::GetCapturedStderr();
  c.message = message;
  return c;
}

// Composes the same mods twice, first into a buffer and then into an allocated image, and checks
// that both agree. After a successful first run the records already carry their interiors, so the
// second run also shows that composing again gives the same answer.
composed compose(const std::vector<uint8_t> &rom, const std::vector<kestrin_mod *> &mods) {
  const composed_into into = compose_into(rom, mods);
  char message[256] = "";
  uint8_t *out = reinterpret_cast<uint8_t *>(&message);  // must come back none
  // A stale size, so that the checks below see whether the call really sets it, to the full size
  // with an image and to 0 without one.
  size_t size = 7;
  testing::internal::CaptureStderr();
  const int result = mod_compose(mods.data(), static_cast<uint32_t>(mods.size()), rom.data(), rom.size(), &out, &size,
                                 message, sizeof message);
  // Braces evaluate their parts from left to right, and the last one ends the capture begun above.
  // The image stays empty here until the buffer is known to exist.
  composed c{result, message, {}, out != nullptr, testing::internal::GetCapturedStderr()};
  if (out != nullptr) {
    EXPECT_EQ(size, kestrin_mod_compose_size);
    c.image.assign(out, out + size);
    // The caller owns the returned buffer. It is released once copied; the pointer is compared
    // with null further down but not read through again.
    std::free(out);
  } else {
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(into.result, c.result);
  EXPECT_EQ(into.message, c.message);
  EXPECT_EQ(into.size, size);
  if (out != nullptr) {
    EXPECT_TRUE(into.room == c.image) << "the image composed into the room differs";
  } else if (c.result == 0) {
    // Success without an image must leave the caller's buffer untouched. After a refusal its
    // contents are not checked, so nothing may be relied on there.
    EXPECT_TRUE(into.room == std::vector<uint8_t>(kestrin_mod_compose_size, 0xA5)) << "the room was written";
  }
  return c;
}

composed compose(const HouseImage &rom, const std::vector<kestrin_mod *> &mods) { return compose(rom.bytes, mods); }

// A small room's 80 tiles as the game's reader decodes them from an image's layout group.
room_tiles decoded(const std::vector<uint8_t> &image, const kestrin_data_tables &tables, uint32_t layout_group,
                   uint32_t room) {
  // The view borrows the vector's bytes and holds no copy. The tables come from the HouseImage, so
  // this works only because a composed image keeps its tables at the same places.
  const kestrin_rom_image view{image.data(), image.size()};
  std::vector<uint8_t> layout(kestrin_room_layout_size, 0);
  int large = -1;
  EXPECT_EQ(kestrin_decode_room_layout(&view, &tables, layout_group, room, layout.data(), &large), 0);
  EXPECT_EQ(large, 0);
  room_tiles tiles{};
  // The reader writes rows of 16 bytes, while a small room uses 10 columns and 8 rows. Tile 34 is
  // row 3, column 4, and is read from layout[52].
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = layout[16 * (i / 10) + i % 10];
  return tiles;
}

// Builds the expected town layout independently of the engine. The tiles come in by value, so the
// caller's old layout stays as it was.
room_tiles stamped(room_tiles tiles, Game game, uint32_t col, uint32_t row) {
  static const uint8_t ages[9] = {0x86, 0x87, 0x88, 0x96, 0x97, 0x98, 0xF6, 0xDE, 0xF6};
  static const uint8_t seasons[9] = {0xA3, 0xA4, 0xA5, 0xB3, 0xB4, 0xB5, 0xF6, 0xEA, 0xF6};
  const uint8_t *facade = game == Game::ages ? ages : seasons;
  // At column 7, row 4 the facade fills tiles 47 to 49, 57 to 59 and 67 to 69, the farthest place
  // that still leaves a row for the door's front.
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 3; ++c) tiles[(row + r) * 10 + col + c] = facade[3 * r + c];
  // The tile in front of the door lies below the facade's middle column. For column 7, row 4 that
  // is 7 * 10 + 8 = 78, inside the 80 tiles.
  tiles[(row + 3) * 10 + col + 1] = game == Game::ages ? 0x0C : 0x2B;
  return tiles;
}

// Words in the image are stored low byte first: bytes 34 12 give 0x1234. The byte after the given
// place must exist too.
uint16_t word_at(const std::vector<uint8_t> &image, uint64_t at) {
  return static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
}

// A room layout with a pattern of repeats, so that blocks use their fill bytes.
room_tiles patterned(uint8_t seed) {
  room_tiles tiles{};
  // Every third tile repeats the seed and the others count up, wrapping at a byte. Seed 0x40
  // starts 40 41 42 40 44 45, so a misplaced tile is likely to show.
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(i % 3 == 0 ? seed : seed + i);
  return tiles;
}

// ---- Gathering the houses.

TEST(ModCompose, ModsWithoutHousesLeaveTheImageAsItWas) {
  HouseImage rom(Game::ages);
  mod_ptr plain = bare_mod("plain", 1, {});
  // With no mods at all the list is empty and its count 0, which has to be accepted like a mod
  // without houses.
  const composed none = compose(rom, {});
  EXPECT_EQ(none.result, 0);
  EXPECT_FALSE(none.image_given);
  const composed c = compose(rom, {plain.get()});
  EXPECT_EQ(c.result, 0) << c.message;
  EXPECT_FALSE(c.image_given);
  EXPECT_EQ(c.log, "");
  // Even an image that would be refused: nothing is looked at without a house.
  std::vector<uint8_t> extended(kestrin_mod_compose_size, 0);
  // The same size of image is turned down as already extended once a house is asked for, as
  // RefusalsLeaveNothingBehind shows. Here success proves that the check comes after the houses
  // are counted.
  EXPECT_EQ(compose(extended, {plain.get()}).result, 0);
}

TEST(ModCompose, TheFacadeMustLeaveItsDoorsFrontInsideTheRoom) {
  struct Case {
    uint8_t col, row;
    bool taken;
  };
  // The room has 10 columns and 8 rows. From 7,4 the facade ends at column 9 and the front is row
  // 7, the last. Column 8 would reach column 10, and row 5 would put the front in row 8.
  for (const Case k : {Case{7, 4, true}, Case{0, 0, true}, Case{8, 4, false}, Case{7, 5, false}}) {
    HouseImage rom(Game::ages);
    mod_ptr mod = bare_mod("m", 1, {{"h", 0x48, k.col, k.row}});
    const composed c = compose(rom, {mod.get()});
    if (k.taken) {
      EXPECT_EQ(c.result, 0) << int{k.col} << "," << int{k.row} << ": " << c.message;
    } else {
      EXPECT_EQ(c.result, -1) << int{k.col} << "," << int{k.row};
      EXPECT_EQ(c.message,
                "mod m: house h in 0/48: the facade leaves the room (three by three, the door's front "
                "below it)");
      EXPECT_FALSE(c.image_given);
    }
  }
}

TEST(ModCompose, TwoHousesInOneTownRoomAreRefusedNamingBoth) {
  HouseImage rom(Game::ages);
  // The inn's room clashes with nothing. The shop is the second house of its mod, so the search
  // has to look at every house across the mods and not only at the first ones.
  mod_ptr first = bare_mod("alpha", 1, {{"inn", 0x31, 1, 1}, {"shop", 0x48, 2, 1}});
  mod_ptr second = bare_mod("beta", 1, {{"smithy", 0x48, 5, 2}});
  const composed c = compose(rom, {first.get(), second.get()});
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.message, "mod alpha: house shop and mod beta: house smithy are both in 0/48: one house a room");
  // The inn itself was fine, but its mod's records stay untouched as well: a refusal applies to
  // the whole composition.
  EXPECT_EQ(first->houses[1].interior_room, 0);
}

TEST(ModCompose, ModsForTwoGamesAreRefused) {
  HouseImage rom(Game::ages);
  mod_ptr ages = bare_mod("a", 1, {{"inn", 0x31, 1, 1}});
  // The game 1 mod comes first in the list, and the house named in the refusal is that of the
  // second mod, whose game differs.
  mod_ptr seasons = bare_mod("s", 2, {{"shop", 0x48, 2, 1}});
  const composed c = compose(rom, {ages.get(), seasons.get()});
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.message, "mod s: house shop in 0/48: the mods are for two games");
}

// ---- The interiors.

TEST(ModCompose, AgesTakesTheTownRoomsNumberInGroupTwo) {
  // In Ages the interior is not searched for: town room 0/48 gives 2/48. That is why a taken
  // number is refused in the next test and not replaced by another.
  HouseImage rom(Game::ages);
  mod_ptr mod = bare_mod("m", 1, {{"inn", 0x31, 1, 1}, {"shop", 0x48, 2, 1}});
  const composed c = compose(rom, {mod.get()});
  ASSERT_EQ(c.result, 0) << c.message;
  EXPECT_EQ(mod->houses[0].interior_group, 2);
  EXPECT_EQ(mod->houses[0].interior_room, 0x31);
  EXPECT_EQ(mod->houses[1].interior_group, 2);
  EXPECT_EQ(mod->houses[1].interior_room, 0x48);
  // Each keeper moves into its house; the game's NPC stays.
  EXPECT_EQ(mod->npcs[0].group, 2);
  EXPECT_EQ(mod->npcs[0].room, 0x31);
  EXPECT_EQ(mod->npcs[1].group, 2);
  EXPECT_EQ(mod->npcs[1].room, 0x48);
  EXPECT_EQ(mod->npcs[2].group, 1);
  EXPECT_EQ(mod->npcs[2].room, 0x23);
}

// Each case changes one thing about interior 2/48 in a fresh image. An empty message means that
// the composition must succeed.
TEST(ModCompose, AgesRefusesAnInteriorIndexTheGameUses) {
  const std::string used = "mod m: house shop in 0/48: the interior's index is used by the game (objects or warps)";
  struct Case {
    const char *what;
    void (*change)(HouseImage &);
    std::string message;
  };
  const Case cases[] = {
      {"objects", [](HouseImage &r) { r.objects(2, 0x48); }, used},
      {"objects in a group sharing the room tilesets",
       [](HouseImage &r) {
         // Groups 6 and 2 now use the same room tilesets, so objects in 6/48 count against 2/48.
         // The following case puts the same objects in 6/48 without the sharing, and there the
         // interior is free.
         r.share_room_tilesets(6, 2);
         r.objects(6, 0x48);
       },
       used},
      {"objects in a group with tilesets of its own", [](HouseImage &r) { r.objects(6, 0x48); }, ""},
      {"another tileset", [](HouseImage &r) { r.room_tileset(2, 0x48, 0x29); },
       "mod m: house shop in 0/48: the interior's index has a room of its own (another tileset)"},
  };
  for (const Case &k : cases) {
    HouseImage rom(Game::ages);
    k.change(rom);
    mod_ptr mod = bare_mod("m", 1, {{"shop", 0x48, 2, 1}});
    const composed c = compose(rom, {mod.get()});
    EXPECT_EQ(c.result, k.message.empty() ? 0 : -1) << k.what;
    // For the case that succeeds the comparison is empty against empty, so only its result is
    // tested here.
    EXPECT_EQ(k.message.empty() ? std::string() : c.message, k.message) << k.what;
  }
}

// The search goes up from C0, passes the two unusable rooms and hands out C2, C3 and C4 in the
// order of the mods and of their houses. The rooms given to the first mod must count as taken for
// the second.
TEST(ModCompose, SeasonsTakesTheFirstFreeRoomsOfGroupThreeFromC0) {
  HouseImage rom(Game::seasons);
  rom.objects(3, 0xC0);             // used by the game
  rom.room_tileset(3, 0xC1, 0x2D);  // another tileset than 3/FF's
  mod_ptr first = bare_mod("a", 2, {{"inn", 0x31, 1, 1}});
  mod_ptr second = bare_mod("b", 2, {{"shop", 0x48, 2, 1}, {"mill", 0x52, 0, 0}});
  const composed c = compose(rom, {first.get(), second.get()});
  ASSERT_EQ(c.result, 0) << c.message;
  EXPECT_EQ(first->houses[0].interior_group, 3);
  EXPECT_EQ(first->houses[0].interior_room, 0xC2);
  EXPECT_EQ(second->houses[0].interior_room, 0xC3);
  EXPECT_EQ(second->houses[1].interior_room, 0xC4);
  EXPECT_EQ(second->npcs[1].group, 3);
  EXPECT_EQ(second->npcs[1].room, 0xC4);
  // The last room given out must carry the interior's tileset, the one that made C1 unusable
  // because it had another.
  EXPECT_EQ(c.image[rom.room_tileset_at(3, 0xC4)], 0x2C);
}

TEST(ModCompose, SeasonsRefusesWhenNoInteriorIndexIsLeft) {
  HouseImage rom(Game::seasons);
  // Fills C0 to FE and leaves FF as the single room to give, so that two houses are one more than
  // can be placed.
  for (uint32_t room = 0xC0; room < 0xFF; ++room) rom.objects(3, room);
  mod_ptr mod = bare_mod("a", 2, {{"inn", 0x31, 1, 1}, {"shop", 0x48, 2, 1}});
  const composed one = compose(rom, {mod.get()});
  EXPECT_EQ(one.result, -1);  // 3/FF itself is free: the first house takes it, the second finds none
  EXPECT_EQ(one.message, "mod a: house shop in 0/48: no unused interior index is left");
  EXPECT_EQ(mod->houses[0].interior_room, 0);  // nothing of the mods changes on a refusal
  EXPECT_EQ(mod->npcs[0].group, 0);
}

// ---- Layouts.

TEST(ModCompose, AllHousesShareOneInteriorLayoutWrittenOnce) {
  HouseImage rom(Game::ages);
  mod_ptr mod = bare_mod("m", 1, {{"inn", 0x31, 1, 1}, {"shop", 0x48, 2, 1}, {"mill", 0x52, 0, 0}});
  const composed c = compose(rom, {mod.get()});
  ASSERT_EQ(c.result, 0) << c.message;
  const kestrin_data_tables &tables = rom.tables;
  const room_tiles interior = decoded(c.image, tables, rom.interior_layout_group(), 0x31);
  EXPECT_EQ(interior[0], 0xB8);
  EXPECT_EQ(interior[79], 0xBB);
  EXPECT_EQ(interior[34], 0x8D);
  // The group's table entry now points at its copy; the three rooms share one raw pointer, the first new layout.
  const uint64_t entry = rom.table_at(0) + 8 * rom.interior_layout_group();
  const uint64_t table = kestrin_rom_location(c.image[entry + 1], word_at(c.image, entry + 2));
  // The pointer table has one word for each room, so room 0x31 is at byte 0x62.
  const uint16_t pointer = word_at(c.image, table + 2 * 0x31);
  EXPECT_EQ(word_at(c.image, table + 2 * 0x48), pointer);
  EXPECT_EQ(word_at(c.image, table + 2 * 0x52), pointer);
  // The top two bits of a pointer choose the encoding and the lower 14 are the offset. Zero means
  // that the new layout is stored raw.
  EXPECT_EQ(pointer >> 14, 0);
  EXPECT_EQ(pointer, 176);  // every room of the group shares offset 0: the copy is 176 bytes, then the interior
  // Room 0x53 belongs to no house, so its pointer must come through the copy unchanged.
  EXPECT_EQ(word_at(c.image, table + 2 * 0x53), 0);
}

// The old layout is read in each of the four encodings. Comparing decoded tiles leaves the new
// layout free to be stored differently from the old one.
TEST(ModCompose, TheTownLayoutDecodesToTheOldOneWithTheFacadeStamped) {
  struct Case {
    const char *what;
    uint32_t encoding;
  };
  for (const Case k : {Case{"raw", 0}, Case{"blocks of 8", 1}, Case{"blocks of 16", 2}, Case{"encoding 3", 3}}) {
    HouseImage rom(Game::ages);
    const room_tiles old = patterned(0x40);
    // The repeats of the pattern matter for the packed encodings; a layout of one value or of all
    // different ones would use less of the reader.
    rom.layout(0, 0x48, k.encoding, old);
    mod_ptr mod = bare_mod("m", 1, {{"shop", 0x48, 7, 4}});
    const composed c = compose(rom, {mod.get()});
    ASSERT_EQ(c.result, 0) << k.what << ": " << c.message;
    EXPECT_EQ(decoded(c.image, rom.tables, 0, 0x48), stamped(old, Game::ages, 7, 4)) << k.what;
    // Another room of the group keeps its layout.
    EXPECT_EQ(decoded(c.image, rom.tables, 0, 0x47), HouseImage::default_layout(0)) << k.what;
  }
}

TEST(ModCompose, ASeasonalTownTilesetGetsANewLayoutInEachOfItsFourGroups) {
  HouseImage rom(Game::seasons);
  // Each group gets its own encoding and its own seed, so all four readers are used and a layout
  // written to the wrong group cannot pass for the right one.
  for (uint32_t g = 0; g < 4; ++g) rom.layout(g, 0x48, g, patterned(static_cast<uint8_t>(0x30 + g)));
  mod_ptr mod = bare_mod("m", 2, {{"shop", 0x48, 3, 2}});
  const composed c = compose(rom, {mod.get()});
  ASSERT_EQ(c.result, 0) << c.message;
  for (uint32_t g = 0; g < 4; ++g)
    EXPECT_EQ(decoded(c.image, rom.tables, g, 0x48),
              stamped(patterned(static_cast<uint8_t>(0x30 + g)), Game::seasons, 3, 2))
        << g;
  EXPECT_EQ(decoded(c.image, rom.tables, 4, mod->houses[0].interior_room)[0], 0xB8);
  // The large-room groups and the tileset group of no house stay where they were.
  EXPECT_EQ(std::memcmp(c.image.data() + rom.table_at(0) + 8 * 5, rom.bytes.data() + rom.table_at(0) + 8 * 5, 16), 0);
}

// ---- The result.

TEST(ModCompose, TheResultIsATwoMebibyteImageWithItsHeaderFinished) {
  HouseImage rom(Game::ages);
  mod_ptr mod = bare_mod("m", 1, {{"shop", 0x48, 2, 1}});
  const composed c = compose(rom, {mod.get()});
  ASSERT_EQ(c.result, 0) << c.message;
  ASSERT_EQ(c.image.size(), kestrin_mod_compose_size);
  // In a Game Boy header this byte gives the ROM size, and 6 stands for 2 MiB. It lies in the
  // range summed next, so it must be written before the header checksum.
  EXPECT_EQ(c.image[0x148], 6);
  uint8_t header = 0;
  // The standard header checksum: from 0, subtract each byte of 0x134 to 0x14C and one more,
  // keeping 8 bits.
  for (size_t i = 0x134; i <= 0x14C; ++i) header = static_cast<uint8_t>(header - c.image[i] - 1);
  EXPECT_EQ(c.image[0x14D], header);
  uint16_t sum = 0;
  for (size_t i = 0; i < c.image.size(); ++i)
    if (i != 0x14E && i != 0x14F) sum = static_cast<uint16_t>(sum + c.image[i]);
  EXPECT_EQ(c.image[0x14E], sum >> 8);
  EXPECT_EQ(c.image[0x14F], sum & 0xFF);
  // Past the layout copies the image is zero.
  for (size_t i = 0x140000; i < c.image.size(); ++i) ASSERT_EQ(c.image[i], 0) << i;
}

TEST(ModCompose, TheInteriorGetsItsTilesetModelByteAndObjectList) {
  for (const Game game : {Game::ages, Game::seasons}) {
    HouseImage rom(game);
    mod_ptr mod = bare_mod("m", game == Game::ages ? 1 : 2, {{"shop", 0x48, 2, 1}});
    const composed c = compose(rom, {mod.get()});
    ASSERT_EQ(c.result, 0) << c.message;
    const uint32_t m = rom.interior_group();
    const uint8_t s = mod->houses[0].interior_room;
    // The interior's model byte is taken from a room that differs by game. The expected values are
    // 0xEE ^ 0x5A = 0xB4 for Ages and 0x83 ^ 0x5A = 0xD9 for Seasons.
    const uint8_t model_room = game == Game::ages ? 0xEE : 0x83;
    EXPECT_EQ(c.image[rom.room_tileset_at(m, s)], rom.interior_tileset());
    EXPECT_EQ(c.image[rom.model_byte_at(m, s)], model_room ^ 0x5A);
    // The new object list starts right at the bank's free tail and the room's pointer must lead
    // there. The list is six bytes long with its closing 0xFF.
    EXPECT_EQ(word_at(c.image, rom.object_pointer_at(m, s)), rom.free_tail_address());
    const std::vector<uint8_t> list(c.image.begin() + static_cast<long>(rom.free_tail_at()),
                                    c.image.begin() + static_cast<long>(rom.free_tail_at() + 6));
    EXPECT_EQ(list, game == Game::ages ? (std::vector<uint8_t>{0xF2, 0x3A, 0x03, 0x28, 0x50, 0xFF})
                                       : (std::vector<uint8_t>{0xF2, 0x2C, 0x00, 0x28, 0x50, 0xFF}));
  }
}

// ---- Warps.

struct lookups_free {
  // The lookups are one plain array made by the warp model, so they need the model's own release
  // function. The tests index it through get().
  void operator()(uint64_t *lookups) const { mod_warps_lookups_free(lookups); }
};
using lookups_ptr = std::unique_ptr<uint64_t, lookups_free>;

// The game's warps as the warp model looks them up: opened on the original image, then read with bank 4 as the
// composed image has it (the composed bank uses the space past the end of the warp data, which a model opens only
// on the original; the houses reuse unused destinations, so the destination counts are the original's).
lookups_ptr warps_of(const HouseImage &rom, const std::vector<uint8_t> *composed) {
  // A copy of its own, because bank 4 is overwritten below and the HouseImage must stay the
  // original for later calls.
  std::vector<uint8_t> image = rom.bytes;
  kestrin_mod_warps *warps = nullptr;
  char message[256] = "";
  EXPECT_EQ(mod_warps_open(&warps, image.data(), image.size(), &rom.tables, rom.game == Game::ages ? 1 : 0, message,
                           sizeof message),
            0)
      << message;
  // Bank 4 is the 0x4000 bytes from 0x10000. The copy must come after opening, which reads the
  // original, and before the lookups are made, which read the new bank.
  if (composed != nullptr) std::memcpy(image.data() + 4 * 0x4000, composed->data() + 4 * 0x4000, 0x4000);
  // Null when the model did not open, which the caller has to test. The array is made before the
  // model closes and is still read afterwards by the tests.
  lookups_ptr lookups(warps ? mod_warps_lookups(warps) : nullptr);
  mod_warps_close(warps);
  return lookups;
}

uint64_t tile(const lookups_ptr &l, uint32_t group, uint32_t room, uint32_t position) {
  // Each room has one run of values, ordered by group and then by room. The first 256 are the tile
  // positions, written as row and column in one byte.
  return l.get()[(group * 256 + room) * kestrin_mod_warps_room_values + position];
}
// The edge values follow the 256 positions in the same run, so edge 2 is value 258.
uint64_t edge(const lookups_ptr &l, uint32_t group, uint32_t room, uint32_t e) { return tile(l, group, room, 256 + e); }

// The lookup value expected for a warp into an interior. For interior 2/48 it is the found mark
// plus 0x2448FF93: 0x24 from the group, then the room, then the fixed low word.
uint64_t into(uint32_t m, uint32_t s) {
  return kestrin_mod_warps_found + (uint64_t{m * 16 + 4} << 24) + (s << 16) + 0xFF93;
}

// A town room without an entry in group 0 leads in from every tile; one with a whole-room warp only from the door,
// the rest of the room still leading where it did. The interior's exit edges lead back to the door.
TEST(ModCompose, TheDoorCoversTheRoomOnlyWhereGroupZeroHadNoEntry) {
  for (const Game game : {Game::ages, Game::seasons}) {
    HouseImage rom(game);
    // The inn stands in a room without an entry in group 0 and the shop in one with a whole-room
    // warp, so one composition covers both ways of adding a door.
    mod_ptr mod = bare_mod("m", game == Game::ages ? 1 : 2, {{"inn", 0x48, 2, 1}, {"shop", 0x31, 5, 3}});
    composed c = compose(rom, {mod.get()});
    ASSERT_EQ(c.result, 0) << c.message;
    const lookups_ptr before = warps_of(rom, nullptr);
    const lookups_ptr after = warps_of(rom, &c.image);
    ASSERT_TRUE(before && after);
    const uint32_t m = rom.interior_group();
    const uint8_t inn = mod->houses[0].interior_room, shop = mod->houses[1].interior_room;
    for (uint32_t p = 0; p < 256; ++p) EXPECT_EQ(tile(after, 0, 0x48, p), into(m, inn)) << p;
    const uint8_t door = 0x56;  // row 3 + 2, column 5 + 1
    EXPECT_EQ(tile(after, 0, 0x31, door), into(m, shop));
    const uint64_t old_warp = kestrin_mod_warps_found + (uint64_t{0x11} << 24) + (0x77 << 16) + (0x22 << 8);
    EXPECT_EQ(tile(before, 0, 0x31, 0x00), old_warp);
    EXPECT_EQ(tile(after, 0, 0x31, 0x00), old_warp);
    // The tile right beside the door still leads to the old place, so the new entry covers exactly
    // one position.
    EXPECT_EQ(tile(after, 0, 0x31, door + 1), old_warp);
    EXPECT_EQ(edge(after, 0, 0x31, 2), edge(before, 0, 0x31, 2));  // its edge warp stays
    // One bit for each edge: 0x0C is edges 2 and 3 in Ages, 0x04 is edge 2 alone in Seasons. The
    // other edges must report no warp.
    const uint8_t exit_edges = game == Game::ages ? 0x0C : 0x04;
    for (uint32_t e = 0; e < 4; ++e) {
      // The way back names the town room and the door's position: the found mark plus 0x03315601
      // for the shop's door 56 in room 31.
      const uint64_t back = kestrin_mod_warps_found + (uint64_t{3} << 24) + (0x31 << 16) + (door << 8) + 1;
      EXPECT_EQ(edge(after, m, shop, e), (exit_edges >> e & 1) != 0 ? back : kestrin_mod_warps_no_warp) << e;
    }
  }
}

// Doors are logged as row and column digits: column 2, row 1 gives 33, and column 7, row 4 gives
// 68. Both houses take the next destination in each of the two groups.
TEST(ModCompose, TheLogNamesEachHouseAndTheBanksRoomLeft) {
  HouseImage rom(Game::ages);
  mod_ptr first = bare_mod("alpha", 1, {{"inn", 0x48, 2, 1}});
  mod_ptr second = bare_mod("bravo", 1, {{"shop", 0x31, 7, 4}});
  const composed c = compose(rom, {first.get(), second.get()});
  ASSERT_EQ(c.result, 0) << c.message;
  const std::string lines =
      "kestrin: mod alpha: house inn in 0/48 (door 33), interior 2/48, warp destinations 0:01 and 2:01\n"
      "kestrin: mod bravo: house shop in 0/31 (door 68), interior 2/31, warp destinations 0:02 and 2:02\n"
      "kestrin: 2 houses composed, ";
  // Only the beginning and the end of the last line are compared, since the number of bytes left
  // depends on the image's warp data.
  EXPECT_EQ(c.log.substr(0, lines.size()), lines);
  const std::string end = " bytes of bank 04 left\n";
  EXPECT_EQ(c.log.substr(c.log.size() - end.size()), end) << c.log;
}

// An interior index is the game's when any warp leads to it or from it.
TEST(ModCompose, AnInteriorIndexWithWarpsIsTheGames) {
  struct Case {
    const char *what;
    // Receives the interior to occupy as group and room, so one change serves both games.
    void (*change)(warp_tables &, uint8_t m, uint8_t s);
  };
  const Case cases[] = {
      {"source entry", [](warp_tables &w, uint8_t m,
                          uint8_t s) { w.sources[m].insert(w.sources[m].begin(), warp_plain(s, 0, 0, 0x01)); }},
      {"destination",
       [](warp_tables &w, uint8_t m, uint8_t s) {
         // The destination is paired with an entry in group 1 that leads to it, because
         // destinations without a user are free for the houses to take.
         w.destinations[m][5] = {s, 0x44, 0x00};
         w.sources[1].insert(w.sources[1].begin(), warp_plain(0x05, 5, m));
       }},
  };
  for (const Case &k : cases) {
    HouseImage ages(Game::ages);
    k.change(ages.warps, 2, 0x48);
    // Edits to the warp lists reach the image only through write_warps, so it must run before
    // composing.
    ASSERT_TRUE(ages.write_warps());
    mod_ptr mod = bare_mod("m", 1, {{"shop", 0x48, 2, 1}});
    const composed a = compose(ages, {mod.get()});
    EXPECT_EQ(a.result, -1) << k.what;
    EXPECT_EQ(a.message, "mod m: house shop in 0/48: the interior's index is used by the game (objects or warps)")
        << k.what;

    HouseImage seasons(Game::seasons);
    k.change(seasons.warps, 3, 0xC0);
    ASSERT_TRUE(seasons.write_warps());
    mod_ptr other = bare_mod("m", 2, {{"shop", 0x48, 2, 1}});
    const composed s = compose(seasons, {other.get()});
    ASSERT_EQ(s.result, 0) << k.what << ": " << s.message;
    // The same change that refuses the house in Ages only moves it one room on in Seasons, from C0
    // to C1, because there the interior is searched for.
    EXPECT_EQ(other->houses[0].interior_room, 0xC1) << k.what;
  }
}

// The set hands its mods over in name order: the keepers of loaded mods move into their houses.
TEST(ModCompose, TheSetComposesItsModsInNameOrder) {
  HouseImage rom(Game::ages);
  const std::string zeta =
      "mod.house('mill', { ages = { room = '0/31', col = 1, row = 1 } })\n"
      "mod.npc('miller', { house = 'mill' }, function(talk) end)\n";
  const std::string alpha =
      "mod.house('inn', { ages = { room = '0/48', col = 2, row = 1 } })\n"
      "mod.npc('host', { house = 'inn' }, function(talk) end)\n";
  // Zeta is loaded first and also handed over first, so alpha's place at the head of the log can
  // only come from the set's ordering.
  mod_fixture::load_result z = mod_fixture::load_files({{"main.lua", zeta}}, 1, nullptr, "zeta");
  mod_fixture::load_result a = mod_fixture::load_files({{"main.lua", alpha}}, 1, nullptr, "alpha");
  ASSERT_TRUE(z.mod && a.mod) << z.message << a.message;
  // The smart pointers give the mods up here, and from then on the tests reach them through the
  // set.
  kestrin_mod *mods[2] = {z.mod.release(), a.mod.release()};
  char message[256] = "";
  std::unique_ptr<kestrin_mod_set, void (*)(kestrin_mod_set *)> set(
      kestrin_mod_set_create(mods, 2, message, sizeof message), kestrin_mod_set_free);
  ASSERT_TRUE(set) << message;
  uint8_t *out = nullptr;
  size_t size = 0;
  testing::internal::CaptureStderr();
  const int result =
      kestrin_mod_set_compose(set.get(), rom.bytes.data(), rom.bytes.size(), &out, &size, message, sizeof message);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(result, 0) << message;
  std::free(out);
  EXPECT_EQ(size, kestrin_mod_compose_size);
  EXPECT_EQ(log.substr(0, 40), "kestrin: mod alpha: house inn in 0/48 (d");
  const kestrin_mod *first = kestrin_mod_set_mod(set.get(), 0);
  const kestrin_mod *second = kestrin_mod_set_mod(set.get(), 1);
  // Index 0 is now alpha, whose host moved to 2/48 with the inn; index 1 is zeta with its mill in
  // 2/31.
  EXPECT_EQ(first->npcs[0].group, 2);
  EXPECT_EQ(first->npcs[0].room, 0x48);
  EXPECT_EQ(second->houses[0].interior_room, 0x31);
  EXPECT_EQ(second->npcs[0].room, 0x31);

  std::unique_ptr<kestrin_mod_set, void (*)(kestrin_mod_set *)> empty(
      kestrin_mod_set_create(nullptr, 0, message, sizeof message), kestrin_mod_set_free);
  // A pointer to the test's own bytes, which must be replaced by null. It is borrowed and must not
  // be freed.
  out = rom.bytes.data();
  EXPECT_EQ(
      kestrin_mod_set_compose(empty.get(), rom.bytes.data(), rom.bytes.size(), &out, &size, message, sizeof message),
      0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
}

// ---- Refusals.

struct refusal {
  // One damaged image with the exact message expected. The change works on the HouseImage after
  // its layouts are set and before it is composed.
  const char *what;
  Game game;
  void (*change)(HouseImage &);
  std::string message;
};

TEST(ModCompose, RefusalsLeaveNothingBehind) {
  const std::string unreadable = "the ROM's tables for houses cannot be read";
  // The two cases with pointers 3F00 and 3FFF rest on the 14-bit offset. A group whose highest
  // offset is 0x3F00 ends at 0x3F00 + 176 = 0x3FB0, and one raw layout of 80 bytes then ends at
  // 0x4000, the limit, so one fits. From 0x3FFF none does.
  const refusal cases[] = {
      {"extended", Game::ages, [](HouseImage &r) { r.bytes.resize(kestrin_mod_compose_size); },
       "the ROM is already extended"},
      {"shared layout group", Game::ages, [](HouseImage &r) { r.tileset_layout_group(0x28, 0); },
       "mod m: house shop in 0/48: the town and the interior share a layout group"},
      {"large-room group", Game::ages, [](HouseImage &r) { r.bytes[r.table_at(0)] = 0; },
       "a house's room is not in a small-room layout group"},
      {"layout group above 15", Game::ages, [](HouseImage &r) { r.tileset_layout_group(0, 16); },
       "mod m: house shop in 0/48: the room's layout group is unknown"},
      {"interior layout group above 15", Game::ages, [](HouseImage &r) { r.tileset_layout_group(0x28, 0x40); },
       "mod m: house shop in 0/48: the room's layout group is unknown"},
      {"seasonal interior tileset", Game::seasons,
       [](HouseImage &r) {
         const uint8_t seasonal[3] = {0xFF, 0x00, 0x5E};  // the town tileset's four entries
         std::memcpy(r.bytes.data() + r.table_at(1) + 8 * 0x2C, seasonal, sizeof seasonal);
       },
       "mod m: house shop in 0/48: the room's layout group is unknown"},
      {"no destination left in a fixed list", Game::ages,
       [](HouseImage &r) {
         r.warps.destinations[0].resize(1);  // its one destination is used
         r.warps.pad_groups = {7};
         r.warps.destination_gap = 3;  // unclaimed bytes before group 0's list fix it in place
         // An assertion that fails here leaves only the lambda; the loop goes on with the image as
         // it is and its own checks report the case.
         ASSERT_TRUE(r.write_warps());
       },
       "mod m: house shop in 0/48: the warp destinations do not fit bank 04"},
      {"source list fixed in place", Game::ages,
       [](HouseImage &r) {
         r.warps.gaps = {4};
         // Only the lists' arrangement changes in this case, so the destinations are still
         // available and the refusal comes from the source lists.
         ASSERT_TRUE(r.write_warps());
       },
       "mod m: house shop in 0/48: the warp lists do not fit bank 04"},
      {"town tileset", Game::ages, [](HouseImage &r) { r.room_tileset(0, 0x48, 0x81); },
       "mod m: house shop in 0/48: the facade is drawn for rooms of tileset $00, this room has $01 (its metatiles "
       "would draw something else)"},
      {"full layout group", Game::ages, [](HouseImage &r) { r.layout_pointer(0, 0x10, 0x3F00); },
       "too many houses: the rooms of layout group 0 have room for 1 new layouts, 2 are asked"},
      {"no room at all", Game::ages, [](HouseImage &r) { r.layout_pointer(0, 0x10, 0x3FFF); },
       "too many houses: the rooms of layout group 0 have room for 0 new layouts, 2 are asked"},
      {"image nearly extended", Game::ages, [](HouseImage &r) { r.bytes.resize(kestrin_mod_compose_size - 0x4000); },
       "too many houses: the rooms of layout group 0 have room for 201 new layouts, 2 are asked"},
      {"objects' free tail outside the image", Game::seasons,
       [](HouseImage &r) { r.bytes.resize(r.free_tail_at() + 5); }, "the objects' bank has no free tail"},
      {"layout pointer table outside the image", Game::ages, [](HouseImage &r) { r.bytes[r.table_at(0) + 1] = 0x40; },
       unreadable},
      {"layout data outside the image", Game::ages,
       [](HouseImage &r) {
         // Bytes 4 to 6 of the entry are the bank and address of the group's layout data. Bank 3F,
         // address 7F80 is 0xFFF80 in the image, just 0x80 bytes before that bank ends.
         r.bytes[r.table_at(0) + 4] = 0x3F;
         r.bytes[r.table_at(0) + 5] = 0x80;
         r.bytes[r.table_at(0) + 6] = 0x7F;
       },
       unreadable},
      {"room objects outside the image", Game::ages, [](HouseImage &r) { r.bytes.resize(0x15 * 0x4000); },
       "mod m: house shop in 0/48: " + unreadable},
  };
  for (const refusal &k : cases) {
    HouseImage rom(k.game);
    // Two houses in one layout group, so that a group short of room for two is refused.
    rom.layout(0, 0x48, 0, patterned(1));
    k.change(rom);
    // Taken after the change, so the comparison shows that composing itself wrote nothing to the
    // ROM.
    const std::vector<uint8_t> before = rom.bytes;
    mod_ptr mod = bare_mod("m", k.game == Game::ages ? 1 : 2, {{"shop", 0x48, 2, 1}, {"inn", 0x49, 2, 1}});
    const composed c = compose(rom, {mod.get()});
    EXPECT_EQ(c.result, -1) << k.what;
    EXPECT_EQ(c.message, k.message) << k.what;
    EXPECT_FALSE(c.image_given) << k.what;
    EXPECT_EQ(rom.bytes, before) << k.what;
    EXPECT_EQ(mod->houses[0].interior_group, 0) << k.what;
    EXPECT_EQ(mod->npcs[0].room, 0) << k.what;
  }
}

}  // namespace mod_compose_test
