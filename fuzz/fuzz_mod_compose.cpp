// Fuzz target: mod houses composed into a synthetic Ages or Seasons image whose tables come from the input. The
// image starts as the test kit's house image (tests/support/house_image.h); the input patches the regions that
// hold the tables the composition reads (layout groups, their pointer tables and data, tilesets, room tilesets,
// model-room bytes, room objects and their lists, the objects' free tail, bank 4's warp data) and may cut the
// image short. A fixed set of houses (two mods, three houses) is then composed into one room of 2 MiB kept from
// input to input (a new image per input was most of an input's time). A composition that succeeds gives a 2 MiB
// image whose houses all got interiors; one that fails gives no image and changes no mod.
//
// Input: byte 0: bit 0 Seasons; byte 1: the image is cut by that many 4 KiB steps; then patches, each a region
// byte (taken modulo the regions), a 24-bit little-endian offset (modulo the region's size), a length byte and that
// many bytes, written as far as the region reaches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/mods/mod.h"
#include "engine/mods/mod_compose.h"
#include "input_reader.h"
#include "support/house_image.h"

namespace {

using kestrin::test::Game;
using kestrin::test::HouseImage;

struct house_plan {
  const char *name;
  uint8_t room, col, row;
};

void add_house(kestrin_mod &mod, const house_plan &plan) {
  kestrin_mod_house &house = mod.houses[mod.house_count];
  std::strcpy(house.name, plan.name);
  house.room = plan.room;
  house.col = plan.col;
  house.row = plan.row;
  kestrin_mod_npc &keeper = mod.npcs[mod.npc_count++];
  std::strcpy(keeper.name, "keeper");
  keeper.house = static_cast<int32_t>(mod.house_count++);
}

// The two mods, made once; each input starts them afresh (their houses' interiors and keepers' rooms are written on
// success).
struct mods {
  mods() {
    for (kestrin_mod *&mod : all) {
      mod = static_cast<kestrin_mod *>(std::calloc(1, sizeof(kestrin_mod)));
      if (!mod) __builtin_trap();
    }
    std::strcpy(all[0]->name, "alpha");
    std::strcpy(all[1]->name, "bravo");
  }
  void start(int32_t game) {
    for (kestrin_mod *mod : all) {
      mod->game = game;
      mod->house_count = mod->npc_count = 0;
      std::memset(mod->houses, 0, sizeof mod->houses);
      std::memset(mod->npcs, 0, sizeof mod->npcs);
    }
    add_house(*all[0], {"inn", 0x48, 2, 1});
    add_house(*all[0], {"mill", 0x31, 7, 4});
    add_house(*all[1], {"shop", 0x52, 0, 0});
  }
  kestrin_mod *all[2];
};

// The two house images, patched in place by each input and restored after it (a fresh 1 MiB copy per input would
// cost more than the patches).
HouseImage &image_of(Game game) {
  static HouseImage ages(Game::ages), seasons(Game::seasons);
  return game == Game::ages ? ages : seasons;
}

struct patched_byte {
  uint64_t offset;
  uint8_t before;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin::fuzz::input_reader in{data, size};
  const Game game = (in.byte() & 1) != 0 ? Game::seasons : Game::ages;
  HouseImage &base = image_of(game);
  std::vector<uint8_t> &image = base.bytes;
  const size_t cut = size_t{in.byte()} * 0x1000;
  const std::vector<HouseImage::region> regions = base.table_regions();
  std::vector<patched_byte> patched;
  while (in.more()) {
    const HouseImage::region &r = regions[in.byte() % regions.size()];
    const uint64_t offset = (in.byte() | in.byte() << 8 | uint64_t{in.byte()} << 16) % r.size;
    const size_t length = in.byte();
    for (size_t i = 0; i < length; ++i) {
      const uint8_t byte = in.byte();
      if (offset + i >= r.size) continue;
      patched.push_back({r.offset + offset + i, image[r.offset + offset + i]});
      image[r.offset + offset + i] = byte;
    }
  }

  static mods m;
  static std::vector<uint8_t> room(kestrin_mod_compose_size);
  m.start(game == Game::ages ? 1 : 2);
  size_t out_size = 0;
  char message[256];
  const int result =
      mod_compose_into(m.all, 2, image.data(), image.size() - cut, room.data(), &out_size, message, sizeof message);
  for (auto p = patched.rbegin(); p != patched.rend(); ++p) image[p->offset] = p->before;
  if (result == 0) {
    if (out_size != kestrin_mod_compose_size) __builtin_trap();
    for (const kestrin_mod *mod : m.all)
      for (uint32_t i = 0; i < mod->house_count; ++i)
        if (mod->houses[i].interior_group == 0 || mod->npcs[i].group != mod->houses[i].interior_group ||
            mod->npcs[i].room != mod->houses[i].interior_room)
          __builtin_trap();
  } else {
    if (out_size != 0 || message[0] == '\0') __builtin_trap();
    for (const kestrin_mod *mod : m.all)
      for (uint32_t i = 0; i < mod->house_count; ++i)
        if (mod->houses[i].interior_group != 0 || mod->npcs[i].room != 0) __builtin_trap();
  }
  return 0;
}
