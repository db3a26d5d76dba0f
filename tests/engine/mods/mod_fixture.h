// Mods as files in memory for the mods' tests: loading one, running its conversations frame by frame, a ROM
// image that holds the game's font, and a look at the overlay.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/mods/mod.h"
#include "engine/mods/mod_draw.h"
#include "engine/mods/mod_lua.h"

namespace mod_fixture {

// What the mods' tests measure are the budgets of work; the processor-time backstop behind them waits a minute
// in every test, so that a sanitized or busy build's slower work meets its budget first. The backstop's own tests
// set theirs and put this one back.
class backstop_waits_a_minute : public testing::Environment {
 public:
  void SetUp() override { kestrin_mod_seam_backstop_us(60000000); }
};
inline testing::Environment *const backstop_environment =
    testing::AddGlobalTestEnvironment(new backstop_waits_a_minute);

struct mod_free {
  void operator()(kestrin_mod *mod) const { kestrin_mod_free(mod); }
};
using mod_ptr = std::unique_ptr<kestrin_mod, mod_free>;

using file_list = std::vector<std::pair<std::string, std::string>>;

struct load_result {
  mod_ptr mod;
  std::string message;  // the refusal, when there is no mod
  std::string printed;  // what the load wrote to standard error
};

inline constexpr uint32_t key_a = 16;
inline constexpr uint32_t key_b = 32;
inline constexpr uint32_t key_left = 2;
inline constexpr uint32_t key_right = 1;

// The font's place in the released games: bank 0x1C, address 0x4720.
inline constexpr size_t font_offset = 0x1C * 0x4000 + 0x4720 - 0x4000;

// A ROM image of 512 KiB whose font is solid ink: every character an 8x16 block.
inline std::vector<uint8_t> solid_font_rom() {
  std::vector<uint8_t> rom(512 * 1024, 0xFF);
  std::fill(rom.begin() + font_offset, rom.begin() + font_offset + kestrin_mod_font_size, 0x00);
  return rom;
}

inline load_result load_files(const file_list &files, int32_t game = 1, const std::vector<uint8_t> *rom = nullptr,
                              const char *name = "test") {
  std::vector<kestrin_mod_source> sources;
  for (const auto &[file_name, text] : files) sources.push_back({file_name.c_str(), text.data(), text.size()});
  char message[512] = "";
  testing::internal::CaptureStderr();
  kestrin_mod *mod = kestrin_mod_load(name, sources.data(), static_cast<uint32_t>(sources.size()), game,
                                      rom ? rom->data() : nullptr, rom ? rom->size() : 0, message, sizeof message);
  load_result result{mod_ptr(mod), message, testing::internal::GetCapturedStderr()};
  return result;
}

inline load_result load_main(const std::string &main, int32_t game = 1, const std::vector<uint8_t> *rom = nullptr) {
  return load_files({{"main.lua", main}}, game, rom);
}

// main.lua declaring one house with a keeper (NPC 0) whose conversation is the given body of
// `function(talk) ... end`; more declarations may follow in extra.
inline std::string keeper_main(const std::string &body, const std::string &extra = "") {
  return "mod.house('shop', { ages = { room = '0/48', col = 2, row = 1 } })\n"
         "mod.npc('keeper', { house = 'shop' }, function(talk)\n" +
         body + "\nend)\n" + extra;
}

// Starts NPC 0's conversation as the frame does on an A press: the start's keys become the previous keys.
inline int start(kestrin_mod *mod, uint32_t keys = key_a) {
  mod->previous_keys = keys;
  return mod_lua_start_conversation(mod, 0);
}

// Loads a mod whose keeper's conversation is body (see keeper_main) and starts it.
inline load_result start_keeper(const std::string &body, const std::vector<uint8_t> *rom = nullptr,
                                const std::string &extra = "") {
  load_result result = load_main(keeper_main(body, extra), 1, rom);
  EXPECT_TRUE(result.mod) << result.message;
  if (result.mod) {
    EXPECT_EQ(start(result.mod.get()), 0);
  }
  return result;
}

// One conversation frame as the mod's frame runs it: the overlay cleared, one resume, the keys kept.
inline int frame(kestrin_mod *mod, uint32_t keys) {
  mod_draw_clear(mod);
  mod->overlay_drawn = 0;
  const int going_on = mod_lua_conversation_frame(mod, keys);
  mod->previous_keys = keys;
  return going_on;
}

inline uint32_t pixel(const kestrin_mod *mod, int x, int y) { return mod->overlay[y * kestrin_mod_width + x]; }

}  // namespace mod_fixture
