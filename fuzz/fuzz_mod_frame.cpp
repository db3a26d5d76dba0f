// Fuzz target: one mod beside a game whose memory the input writes. A main.lua from the input loads (under the
// sandbox and its budgets) and runs frame by frame on a fake core with the synthetic game's tables and the
// released games' names: keys, game texts shown (event 16), savestate resets and writes to the variables the mods
// read all come from the input. The overlay is laid over a picture of an input size and the fingerprint taken
// each frame. The game gets no key while a conversation runs, and never a key that was not pressed.
//
// Input: byte 0 the game (bit 0: Seasons), byte 1 the frames (at most 64), a 16-bit length and that many bytes of
// main.lua, Link's object (in use, facing, y, x); then per frame a keys byte, a flags byte (bit 0: a text shown,
// bit 1: a savestate load, bit 2: a write follows, bits 4-7: the picture's extra height) and, with bit 2, a
// variable (by its number below) and a value.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/mods/mod.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "input_reader.h"
#include "support/fake_core.h"
#include "support/synthetic_profile.h"

namespace {

using namespace kestrin::test;

struct fuzz_game {
  explicit fuzz_game(int32_t family) {
    synthetic_add_aids(game);
    const kestrin_guest_table_set &released = family == 1 ? kestrin_guest_tables_ages : kestrin_guest_tables_seasons;
    kestrin_guest_table_set &t = game.tables;
    t.treasure_names = released.treasure_names;
    t.sound_names = released.sound_names;
    t.flag_names = released.flag_names;
    t.ring_names = released.ring_names;
    t.obtained_treasures_size = 16;
    t.seed_byte = kestrin_guest_address(0xC060, 0);
    t.rupees_treasure = released.rupees_treasure;
    t.heart_refill_treasure = released.heart_refill_treasure;
    t.ring_treasure = released.ring_treasure;
    t.ring_box_treasure = released.ring_box_treasure;
    t.gasha_seed_treasure = released.gasha_seed_treasure;
    t.seed_satchel_treasure = released.seed_satchel_treasure;
    t.ember_seeds_treasure = released.ember_seeds_treasure;
    game.compat.family = static_cast<uint32_t>(family);
  }
  SyntheticGame game;
};

// The variables the input may write, by number.
uint32_t variable(const kestrin_guest_table_set &t, uint8_t number) {
  const uint32_t variables[] = {t.active_group,   t.active_room,  t.text_state, t.seed_byte,
                                t.rupees,         t.menu_state,   t.game_state, t.global_flags,
                                t.obtained_treasures, kestrin_guest_address(synthetic_obtained + 3, 0),
                                kestrin_guest_address(synthetic_obtained + 5, 0), kestrin_guest_address(synthetic_rupees + 1, 0)};
  return variables[number % (sizeof variables / sizeof variables[0])];
}

void put(kestrin_guest *guest, uint32_t address, uint8_t value) {
  if (uint8_t *p = kestrin_guest_ptr(guest, address, 1)) *p = value;
}

// The game in play: what the inventory's checks ask of a game a conversation may start in.
void in_play(kestrin_guest *guest, const kestrin_guest_table_set &t) {
  put(guest, t.game_state, 2);
  put(guest, t.play_state, synthetic_play_value);
  put(guest, t.global_flags, 1);  // the intro is done
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz_game games[2] = {fuzz_game(1), fuzz_game(2)};
  kestrin::fuzz::input_reader in{data, size};
  const int32_t family = (in.byte() & 1) ? 2 : 1;
  const kestrin_guest_table_set &tables = games[family - 1].game.tables;
  const uint32_t frames = in.byte() % 65;
  const std::vector<uint8_t> main = in.bytes(in.word());
  std::vector<uint8_t> image(0x8000, 0);
  kestrin_core *core = kestrin_fake_core_create(image.data(), image.size(), nullptr, 0);
  if (!core) return 0;
  kestrin_guest *guest = kestrin_guest_reader(core, &games[family - 1].game.compat);
  const kestrin_mod_source source{"main.lua", reinterpret_cast<const char *>(main.data()), main.size()};
  char message[512];
  kestrin_mod *mod = kestrin_mod_load("fuzz", &source, 1, family, nullptr, 0, message, sizeof message);
  uint8_t *link = guest ? kestrin_guest_object(guest, 0, 0) : nullptr;
  if (mod && link) {
    in_play(guest, tables);
    link[0] = in.byte();
    link[8] = in.byte();
    link[11] = in.byte();
    link[13] = in.byte();
    mod_attach(mod, guest);
    std::vector<uint32_t> picture(256 * 160, 0xFF808080);
    kestrin_guest_event text{};
    text.type = kestrin_guest_event_text;
    for (uint32_t frame = 0; frame < frames; ++frame) {
      const uint8_t keys = in.byte();
      const uint8_t flags = in.byte();
      if (flags & 1) mod_on_event(mod, &text);
      if (flags & 2) kestrin_mod_reset(mod);
      if (flags & 4) {
        const uint32_t address = variable(tables, in.byte());
        put(guest, address, in.byte());
      }
      const uint32_t passed = kestrin_mod_frame(mod, frame, keys);
      if (kestrin_mod_busy(mod) && passed != 0) __builtin_trap();
      if (passed & ~uint32_t{keys}) __builtin_trap();
      kestrin_mod_present(mod, picture.data(), 160 + (keys & 0x60), 144 + (flags >> 4));
      kestrin_mod_fingerprint(mod);
    }
  }
  kestrin_mod_free(mod);
  kestrin_guest_detach(guest);
  kestrin_core_destroy(core);
  return 0;
}
