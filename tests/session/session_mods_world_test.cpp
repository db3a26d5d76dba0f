// Everything on at once over the fixture world, windowless on the fake backend: the Enhanced view with neighbour
// objects and the sub-pixel camera, the item hotkeys and a mod take the guest's four listeners between them, and
// each does its work; the mod's overlay is screen-fixed on the frames it was drawn.
#include "session_mods.h"
#include "session_world.h"

#include "engine/mods/mod_session.h"
#include "guest/guest.h"
#include "support/fake_backend.h"
#include "view/view.h"
#include "world/objects.h"

#include <gtest/gtest.h>

#include <array>

namespace kestrin::test {
namespace {

constexpr uint32_t key_right = 1, key_down = 8;
// The world's first whole frame comes at about frame 70: Link walks from 80, the conversation runs from 130 to 170.
constexpr uint32_t walk_from = 80, talk_from = 130, talk_until = 170, run_frames = 200;

WorldStart everything() {
  WorldStart start;
  start.status_bar = true;
  start.items = true;
  start.objects = true;
  start.speed = 0x60;
  start.x = 0x40;
  start.y = 0x30;
  return start;
}

void ignore_event(void *, const kestrin_guest_event *) {}

class SessionModsWorldTest : public SessionWorldTest {
 protected:
  SessionModsWorldTest() : SessionWorldTest(everything()) {}
};

TEST_F(SessionModsWorldTest, TheViewTheHotkeysAndAModShareTheGuestsFourListeners) {
  // The mods watch the game's file routine and keep the file in play.
  kestrin_guest_table_set &t = world.game.tables;
  t.file_routine = world.game.guest_address(synthetic_routine_name(Routine::save));
  t.active_file = kestrin_guest_address(mods_active_file, 0);
  const std::string guide = write_mod(dir.file("mods"), "guide",
                                      "mod.npc('guide', { existing = { ages = '0/00' } }, function(talk)\n"
                                      "  talk:say('Welcome')\n"
                                      "end)\n");
  SessionRun run(path);
  run.options.enhanced = 1;
  run.options.item_hotkeys = "use";
  run.options.mods[0] = guide.c_str();
  run.options.mod_count = 1;
  run.options.frames = run_frames;
  run.settings->subpixel_camera = 1;
  run.settings->hotkey_slots[0][0] = {1, world_item_stored, 0xFF, 0};  // the first key takes the harp onto B

  kestrin_fake_backend fake;
  for (uint32_t key : {key_right, key_down}) fake.events.push_back({walk_from, {kestrin_event_button, key, 1, 0}});
  // The first item hotkey pressed and let go.
  fake.events.push_back({walk_from + 20, {kestrin_event_command, 0, 0, kestrin_command_hotkey_first + 1}});
  fake.events.push_back({walk_from + 22, {kestrin_event_command, 0, 0, kestrin_command_hotkey_first}});
  fake.events.push_back({talk_until, {kestrin_event_button, mods_key_a, 1, 0}});
  fake.events.push_back({talk_until + 2, {kestrin_event_button, mods_key_a, 0, 0}});
  kestrin_backend backend = kestrin_fake_backend_table(&fake);
  kestrin_session_seam_backend(&backend);

  FrameScript script;
  int fifth_listener = 0;
  uint32_t tracked = 0;
  int talking = -1;
  script.at[walk_from + 30] = [&](kestrin_session *s) {
    fifth_listener = kestrin_guest_add_event_listener(s->guest, ignore_event, nullptr);
    std::array<kestrin_object_snapshot, 16> records{};
    tracked = s->view && s->view->live_objects ? kestrin_objects_snapshot(s->view->live_objects, records.data(),
                                                                          static_cast<uint32_t>(records.size()))
                                               : 0;
  };
  // The guide's conversation waits as it does once one of the game's texts closed in its room.
  script.at[talk_from] = [](kestrin_session *s) { kestrin_mod_set_mod(s->mods->set, 0)->pending_npc = 0; };
  script.at[talk_from + 10] = [&](kestrin_session *s) { talking = kestrin_mod_session_busy(s->mods); };
  kestrin_session_seam_frame(FrameScript::call, &script);
  ASSERT_EQ(run.run(), 0) << run.err;

  EXPECT_TRUE(run.lines_starting("kestrin: WARNING").empty()) << run.err;
  EXPECT_EQ(fifth_listener, -1);
  EXPECT_GT(tracked, 0u);
  EXPECT_EQ(run.lines_starting("kestrin: item hotkeys: 1 key press,").size(), 1u) << run.err;
  EXPECT_EQ(talking, 1);
  EXPECT_EQ(
      run.lines_starting("kestrin: mod guide: frame " + std::to_string(talk_from) + ", guide's conversation").size(),
      1u)
      << run.err;

  // The overlay's centred block among the screen-fixed rectangles on the frames the guide drew, and on no other.
  ASSERT_EQ(fake.presents.size(), run_frames);
  const kestrin_backend_frame &first = fake.presents.front().frame;
  const kestrin_frame_rect block{first.width / 2 - 80, first.height / 2 - 72, 160, 144};
  uint32_t shifted = 0, with_block = 0, block_outside = 0;
  for (uint32_t i = 0; i < fake.presents.size(); ++i) {
    const kestrin_fake_present &present = fake.presents[i];
    if (!present.has_subpixel) continue;
    ++shifted;
    bool listed = false;
    for (uint32_t k = 0; k < present.subpixel.fixed_count; ++k) {
      const kestrin_frame_rect &r = present.subpixel.fixed[k];
      listed = listed || (r.x == block.x && r.y == block.y && r.width == block.width && r.height == block.height);
    }
    const bool drawn = i >= talk_from && i < talk_until;
    if (listed && drawn) ++with_block;
    if (listed && !drawn) ++block_outside;
  }
  EXPECT_GT(shifted, 20u);
  EXPECT_GT(with_block, 10u);
  EXPECT_EQ(block_outside, 0u);
}

}  // namespace
}  // namespace kestrin::test
