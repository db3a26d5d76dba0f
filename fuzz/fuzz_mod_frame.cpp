// Fuzz target: mods beside a game whose memory the input writes. A mod's files from the input load (under the
// sandbox and its budgets) and run frame by frame on a fake core with the synthetic game's tables and the
// released games' names: keys, game texts shown (event 16), savestate resets and writes to the variables the mods
// read all come from the input. The overlay is laid over a picture of an input size and the fingerprint taken
// each frame. The game gets no key while a conversation runs, and never a key that was not pressed; no load and
// no frame runs past the processor-time backstop (here 50 ms a call, with room for the last instruction and the
// fault's report).
//
// A stall is a finding: each input has a time limit of its own (libFuzzer's -timeout, 2 s, where a whole input
// of the loads and 64 frames runs in far less), and the library's names are the target's dictionary. Options
// given on the command line come later and win.
//
// Compiling the prelude was most of an input's time: the mods' seam keeps one Lua state from input to input,
// emptied when the mod is freed and given a new sandbox by the prelude it compiled once (its libraries opened
// afresh), so each input's mod still meets a sandbox no input before it touched.
//
// Input: byte 0 the game (bit 0: Seasons), byte 1 the frames (at most 64), a 16-bit length and that many bytes of
// main.lua, Link's object (in use, facing, y, x); then per frame a keys byte, a flags byte (bit 0: a text shown,
// bit 1: a savestate load, bit 2: a write follows, bits 4-7: the picture's extra height) and, with bit 2, a
// variable (by its number below) and a value. What follows gives up to 32 more files of the mod, each a name of
// (byte % 64) bytes, a 16-bit length and its text.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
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
  const uint32_t variables[] = {t.active_group,
                                t.active_room,
                                t.text_state,
                                t.seed_byte,
                                t.rupees,
                                t.menu_state,
                                t.game_state,
                                t.global_flags,
                                t.obtained_treasures,
                                kestrin_guest_address(synthetic_obtained + 3, 0),
                                kestrin_guest_address(synthetic_obtained + 5, 0),
                                kestrin_guest_address(synthetic_rupees + 1, 0)};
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

// The bytes of the frames, skipped to reach the files after them.
void skip_frames(kestrin::fuzz::input_reader &in, uint32_t frames) {
  for (uint32_t frame = 0; frame < frames; ++frame) {
    in.byte();
    if (in.byte() & 4) {
      in.byte();
      in.byte();
    }
  }
}

struct fuzz_file {
  std::string name;
  std::vector<uint8_t> text;
};

constexpr uint32_t backstop_us = 50000;
constexpr double longest_call_ms = 1000;  // the backstop, the last instruction and a fault's report

double thread_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

constexpr const char *input_time_limit = "-timeout=2";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static std::vector<char *> arguments;
  static std::string timeout = input_time_limit;
  static std::string dictionary = std::string("-dict=") + KESTRIN_FUZZ_DICTIONARY;
  arguments.assign(*argv, *argv + *argc);
  arguments.insert(arguments.begin() + 1, {timeout.data(), dictionary.data()});
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
  kestrin_mod_seam_keep_states(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz_game games[2] = {fuzz_game(1), fuzz_game(2)};
  kestrin_mod_seam_backstop_us(backstop_us);
  kestrin::fuzz::input_reader in{data, size};
  const int32_t family = (in.byte() & 1) ? 2 : 1;
  const kestrin_guest_table_set &tables = games[family - 1].game.tables;
  const uint32_t frames = in.byte() % 65;
  std::vector<fuzz_file> files(1);
  files[0].name = "main.lua";
  files[0].text = in.bytes(in.word());
  uint8_t link_bytes[4];
  in.fill(link_bytes, sizeof link_bytes);
  kestrin::fuzz::input_reader frame_in = in;
  skip_frames(in, frames);
  while (in.more() && files.size() < 33) {
    fuzz_file file;
    const std::vector<uint8_t> name = in.bytes(in.byte() % 64);
    file.name.assign(name.begin(), name.end());
    file.text = in.bytes(in.word());
    files.push_back(std::move(file));
  }
  std::vector<kestrin_mod_source> sources;
  for (const fuzz_file &file : files) {
    sources.push_back({file.name.c_str(), reinterpret_cast<const char *>(file.text.data()), file.text.size()});
  }
  std::vector<uint8_t> image(0x8000, 0);
  kestrin_core *core = kestrin_fake_core_create(image.data(), image.size(), nullptr, 0);
  if (!core) return 0;
  kestrin_guest *guest = kestrin_guest_reader(core, &games[family - 1].game.compat);
  char message[512];
  double before = thread_ms();
  kestrin_mod *mod = kestrin_mod_load("fuzz", sources.data(), static_cast<uint32_t>(sources.size()), family, nullptr, 0,
                                      message, sizeof message);
  if (thread_ms() - before > longest_call_ms) __builtin_trap();
  uint8_t *link = guest ? kestrin_guest_object(guest, 0, 0) : nullptr;
  if (mod && link) {
    in_play(guest, tables);
    link[0] = link_bytes[0];
    link[8] = link_bytes[1];
    link[11] = link_bytes[2];
    link[13] = link_bytes[3];
    mod_attach(mod, guest);
    static const std::vector<uint32_t> picture(256 * 160, 0xFF808080);  // once: 160 KiB mapped per input
    kestrin_guest_event text{};
    text.type = kestrin_guest_event_text;
    for (uint32_t frame = 0; frame < frames; ++frame) {
      const uint8_t keys = frame_in.byte();
      const uint8_t flags = frame_in.byte();
      if (flags & 1) mod_on_event(mod, &text);
      if (flags & 2) kestrin_mod_reset(mod);
      if (flags & 4) {
        const uint32_t address = variable(tables, frame_in.byte());
        put(guest, address, frame_in.byte());
      }
      before = thread_ms();
      const uint32_t passed = kestrin_mod_frame(mod, frame, keys);
      if (thread_ms() - before > longest_call_ms) __builtin_trap();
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
