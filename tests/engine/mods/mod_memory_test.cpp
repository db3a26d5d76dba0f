#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/mods/mod.h"
#include "engine/mods/mod_lua.h"
#include "tests/engine/mods/mod_fixture.h"

namespace mod_memory_test {

using namespace mod_fixture;

const file_list memory_mod = {
    {"main.lua",
     "local colours = require('colours')\n"
     "mod.description('A shop that talks')\n"
     "mod.house('shop', { ages = { room = '0/48', col = 2, row = 1 } })\n"
     "mod.house('barn', { ages = { room = '0/49', col = 3, row = 2 } })\n"
     "local arrow = mod.sprite('arrow', { palette = colours, pixels = [[\n  .r.\n  rgr\n]] })\n"
     "mod.npc('keeper', { house = 'shop' }, function(talk)\n"
     "  talk:say('Hello there!')\n"
     "  local answer = talk:ask('Look around?', { 'Yes', 'No' })\n"
     "  local got = talk:play({\n"
     "    start = function(self, ctx) self.frames = 0 end,\n"
     "    update = function(self, input) self.frames = self.frames + 1 if self.frames > 1 then return answer end end,\n"
     "    draw = function(self, g) g:clear('#000000') g:rect(10, 10, 20, 20, '#ffffff')\n"
     "      g:sprite('arrow', 40, 40, self.frames % 2 == 0) g:text('Frame ' .. self.frames, 8, 60) end,\n"
     "  })\n"
     "  mod.storage.answer = got\n"
     "end)\n"},
    {"colours.lua", "return { r = '#ff0000', g = '#00ff00' }\n"},
};

// Keys of the ten frames: A starts the conversation, the page is revealed and closed, Yes is answered, the
// scene runs.
constexpr uint32_t frame_keys[10] = {key_a, 0, key_a, 0, key_a, 0, key_a, 0, 0, 0};

// Lua's memory-error test in our form: the mod's state's growing allocations fail from the k-th on, for k = 1, 2, ...
// until a whole run no longer reaches k. Every run ends in success or in a clean failure.
TEST(ModMemory, EachAllocationFailingInTurnEndsInARefusalOrAStop) {
  const std::vector<uint8_t> rom = solid_font_rom();
  uint64_t k = 1;
  int refused = 0, stopped = 0, whole = 0;
  for (;; ++k) {
    kestrin_mod_seam_fail_allocation(k);
    load_result result = load_files(memory_mod, 1, &rom);
    if (!result.mod) {
      EXPECT_EQ(result.message.rfind("mod test: ", 0), 0u) << k << ": " << result.message;
      ++refused;
    } else {
      kestrin_mod *mod = result.mod.get();
      testing::internal::CaptureStderr();
      int going_on = start(mod);
      for (uint32_t keys : frame_keys) {
        if (going_on < 0 || mod->stopped) break;
        going_on = frame(mod, keys);
      }
      testing::internal::GetCapturedStderr();
      if (mod->stopped) {
        ++stopped;
        EXPECT_EQ(mod->thread, nullptr) << k;
        EXPECT_EQ(mod->thread_ref, LUA_NOREF) << k;
        EXPECT_EQ(mod->errors, 1u) << k;
        EXPECT_NE(mod->error[0], 0) << k;
      } else {
        ++whole;
      }
    }
    if (kestrin_mod_seam_fail_allocation(0) < k) break;
  }
  EXPECT_GT(k, 1000u);  // the prelude alone allocates more than this
  EXPECT_GT(refused, 0);
  EXPECT_GT(stopped, 0);
  EXPECT_GE(whole, 1);
  // The run without a failure finished its conversation.
  load_result clean = load_files(memory_mod, 1, &rom);
  ASSERT_TRUE(clean.mod) << clean.message;
  testing::internal::CaptureStderr();
  int going_on = start(clean.mod.get());
  for (uint32_t keys : frame_keys) going_on = frame(clean.mod.get(), keys);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(going_on, 0);
  EXPECT_FALSE(clean.mod->stopped) << clean.mod->error;
}

}  // namespace mod_memory_test
